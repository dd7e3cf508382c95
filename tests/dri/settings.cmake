# Settings and memory-copy tests. The loading tests use two copies of the
# settings sources, one configured with an expected user-name sum and one
# without, so that both states of the override check are covered.
set(PELO7_TEST_USERNAME_SUM 1000)
get_target_property(pelo7_settings_sources pelo7_settings SOURCES)

add_library(pelo7_settings_with_sum STATIC ${pelo7_settings_sources})
target_include_directories(pelo7_settings_with_sum PUBLIC ${CMAKE_SOURCE_DIR})
target_compile_definitions(pelo7_settings_with_sum PRIVATE
  PELO7_USERNAME_SUM=${PELO7_TEST_USERNAME_SUM}ULL)

add_library(pelo7_settings_without_sum STATIC ${pelo7_settings_sources})
target_include_directories(pelo7_settings_without_sum PUBLIC ${CMAKE_SOURCE_DIR})

pelo7_add_test(settings_table_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_table_test.cpp
  LIBS pelo7_settings)
pelo7_add_test(settings_screen_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_screen_test.cpp
  LIBS pelo7_settings)
pelo7_add_test(settings_load_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_load_test.cpp
  LIBS pelo7_settings_with_sum)
target_compile_definitions(settings_load_test PRIVATE
  PELO7_TEST_USERNAME_SUM=${PELO7_TEST_USERNAME_SUM})
pelo7_add_test(settings_unconfigured_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_unconfigured_test.cpp
  LIBS pelo7_settings_without_sum)
pelo7_add_test(copy_memory_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/copy_memory_test.cpp
  LIBS pelo7_settings)
