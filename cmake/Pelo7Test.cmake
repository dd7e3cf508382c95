# pelo7_add_test(<name> SOURCES <files...> [LIBS <targets...>] [SIMKERNEL])
#
# Defines a GoogleTest executable and registers its tests with CTest. With
# SIMKERNEL the executable carries the simulated GPU kernel as a needed
# library ahead of libc, so its ioctl/close/open interposers take effect.
function(pelo7_add_test name)
  cmake_parse_arguments(ARG "SIMKERNEL" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  if(ARG_SIMKERNEL)
    target_link_libraries(${name} PRIVATE simkernel_client)
    target_link_options(${name} PRIVATE -Wl,--no-as-needed $<TARGET_FILE:simkernel> -Wl,--as-needed)
    add_dependencies(${name} simkernel)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
