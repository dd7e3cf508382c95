# Process-wide settings and the fast memory copy.
set(PELO7_USERNAME_SUM "" CACHE STRING
  "Expected byte sum of the ZIV_userName value that enables the settings key table (empty: never)")
if(NOT PELO7_USERNAME_SUM STREQUAL "" AND NOT PELO7_USERNAME_SUM MATCHES "^[0-9]+$")
  message(FATAL_ERROR "PELO7_USERNAME_SUM must be a decimal number or empty")
endif()

add_library(pelo7_settings STATIC
  ${CMAKE_CURRENT_LIST_DIR}/copy_memory.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_load.cpp
  ${CMAKE_CURRENT_LIST_DIR}/settings_screen.cpp
)
target_include_directories(pelo7_settings PUBLIC ${CMAKE_SOURCE_DIR})
# Built as part of pelo7_dri.so: no RTTI, symbols hidden.
target_compile_options(pelo7_settings PRIVATE -fno-rtti -fvisibility=hidden)
if(NOT PELO7_USERNAME_SUM STREQUAL "")
  target_compile_definitions(pelo7_settings PRIVATE PELO7_USERNAME_SUM=${PELO7_USERNAME_SUM}ULL)
endif()
