# pelo7_add_test(<name> SOURCES <files...> [LIBS <targets...>] [SIMKERNEL]
#                [LABELS <labels...>])
#
# Defines a GoogleTest executable and registers its tests with CTest. With
# SIMKERNEL the executable carries the simulated GPU kernel as a needed
# library ahead of libc, so its ioctl/close/open interposers take effect.
#
# Tests carry the CTest labels given here and, for executables named in
# PELO7_THREAD_TESTS (tests/CMakeLists.txt), the label "threads": the tests
# that exercise several threads, which the ThreadSanitizer build runs
# (scripts/test --tsan). Executables labelled "threads" are also built by the
# target pelo7_thread_tests.
function(pelo7_add_test name)
  cmake_parse_arguments(ARG "SIMKERNEL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # Every test executable carries the whole driver: linked position-dependent
  # (the relocations of its pointer tables made up a third of its size) and
  # with compressed line tables, a build tree of them fits on a small disk.
  # ThreadSanitizer's memory layout wants position-independent executables.
  if(NOT PELO7_TSAN)
    target_link_options(${name} PRIVATE -no-pie -Wl,--compress-debug-sections=zlib)
  endif()
  if(ARG_SIMKERNEL)
    target_link_libraries(${name} PRIVATE simkernel_client)
    target_link_options(${name} PRIVATE -Wl,--no-as-needed $<TARGET_FILE:simkernel> -Wl,--as-needed)
    add_dependencies(${name} simkernel)
  endif()
  set(labels ${ARG_LABELS})
  if(name IN_LIST PELO7_THREAD_TESTS)
    list(APPEND labels threads)
  endif()
  list(REMOVE_DUPLICATES labels)
  if("threads" IN_LIST labels)
    set_property(GLOBAL APPEND PROPERTY PELO7_THREAD_TEST_TARGETS ${name})
  endif()
  # One CTest test per executable: its GoogleTest cases run in one process,
  # so the suite's cost follows the number of executables, not of cases (a
  # sanitizer process start costs more than most cases). Select cases with
  # --gtest_filter on the executable.
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES TIMEOUT 1200 LABELS "${labels}")
endfunction()
