# pelo7_add_test(<name> SOURCES <files...> [LIBS <targets...>] [SIMKERNEL]
#                [LABELS <labels...>])
#
# Defines a GoogleTest executable and registers its tests with CTest. With
# SIMKERNEL the executable carries the simulated GPU kernel as a needed
# library ahead of libc, so its ioctl/close/open interposers take effect,
# and a test during which the simulated GPU stopped a batch fails.
#
# Tests carry the CTest labels given here and, for executables named in
# PELO7_THREAD_TESTS (tests/CMakeLists.txt), the label "threads": the tests
# that exercise several threads, which the ThreadSanitizer build runs
# (scripts/test --tsan). Executables labelled "threads" are also built by the
# target pelo7_thread_tests.
# The test framework's and the standard library's headers are a third of a
# test source's compile. One precompiled header of them is made once and
# reused by every test executable: by pelo7_test_pch, or by
# pelo7_test_pch_nortti for the executables built without RTTI (a header
# precompiled with other code-generation options would not be used). Both
# are small executables, so that their code model is the tests'.
option(PELO7_TEST_PCH "Test executables share one precompiled header" ON)
# Under the sanitizers most of a test source's compile is instrumenting and
# optimising the test bodies themselves (three to four times an unsanitized
# -O2 compile): the test command compiles the sources under tests/ without
# optimisation, while the libraries they test keep the build type's flags.
# UndefinedBehaviorSanitizer's checks are the larger part of what is left
# (at -O0 a test source compiles in 0.64 of the time without them): the
# tests' own code keeps AddressSanitizer, the libraries both sanitizers.
option(PELO7_TEST_SOURCES_O0
  "Compile the sources under tests/ at -O0 and, with PELO7_SANITIZE, without UBSan (the libraries keep the build's flags)" OFF)
set(PELO7_TEST_SOURCE_OPTIONS -O0)
if(PELO7_SANITIZE)
  list(APPEND PELO7_TEST_SOURCE_OPTIONS -fno-sanitize=undefined)
endif()
# Unity builds of the test executables (PELO7_TEST_UNITY_BUILD, for the
# sanitizer build): the sources of a test executable with several are
# compiled in batches of PELO7_TEST_UNITY_BATCH_SIZE. At -O0 under the
# sanitizers much of a test source's compile is loading the precompiled
# header and instantiating and emitting the test framework's templates,
# which a batch does once: the 340 sources of those executables compile in
# about half the CPU time. The sources of a batch share a translation unit,
# as a unity folder's do (cmake/Pelo7Build.cmake). A test source whose
# file-scope helpers would clash with another's keeps them in a namespace
# named after the file; one that cannot is listed in PELO7_TEST_UNITY_SKIP
# and compiled alone.
option(PELO7_TEST_UNITY_BUILD "Unity builds of the test executables with several sources" OFF)
set(PELO7_TEST_UNITY_BATCH_SIZE 16 CACHE STRING "Test sources per unity-build batch")
set(PELO7_TEST_UNITY_SKIP
  # Each names a helper after one that another source of its executable
  # declares at file scope.
  tests/compiler/regalloc/interval_allocator_test.cpp
  tests/glsl/stage/uniform_binding_test.cpp
)
set(PELO7_TEST_PCH_HEADERS
  <gtest/gtest.h> <algorithm> <array> <cmath> <cstdint> <cstring> <functional> <map> <memory>
  <set> <string> <vector>)
if(PELO7_TEST_PCH AND NOT TARGET pelo7_test_pch)
  foreach(pch pelo7_test_pch pelo7_test_pch_nortti)
    add_executable(${pch} ${CMAKE_SOURCE_DIR}/tests/support/precompiled_headers.cpp)
    target_link_libraries(${pch} PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
    target_precompile_headers(${pch} PRIVATE ${PELO7_TEST_PCH_HEADERS})
  endforeach()
  target_compile_options(pelo7_test_pch_nortti PRIVATE -fno-rtti)
  # A precompiled header is used only by compiles with its own options.
  if(PELO7_TEST_SOURCES_O0)
    target_compile_options(pelo7_test_pch PRIVATE ${PELO7_TEST_SOURCE_OPTIONS})
    target_compile_options(pelo7_test_pch_nortti PRIVATE ${PELO7_TEST_SOURCE_OPTIONS})
  endif()
endif()

# Called once after every folder (cmake/Pelo7Build.cmake): each test
# executable takes the precompiled header made with its RTTI setting.
function(pelo7_apply_test_pch)
  if(NOT PELO7_TEST_PCH)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY PELO7_TEST_TARGETS)
  foreach(test IN LISTS tests)
    # A library whose users get _FILE_OFFSET_BITS changes what the standard
    # headers declare: its tests parse the headers themselves.
    get_target_property(libraries ${test} LINK_LIBRARIES)
    set(own_headers OFF)
    foreach(library IN LISTS libraries)
      if(TARGET ${library})
        get_target_property(definitions ${library} INTERFACE_COMPILE_DEFINITIONS)
        if(definitions MATCHES "_FILE_OFFSET_BITS")
          set(own_headers ON)
        endif()
      endif()
    endforeach()
    if(own_headers)
      continue()
    endif()
    get_target_property(options ${test} COMPILE_OPTIONS)
    if("-fno-rtti" IN_LIST options)
      target_precompile_headers(${test} REUSE_FROM pelo7_test_pch_nortti)
    else()
      target_precompile_headers(${test} REUSE_FROM pelo7_test_pch)
    endif()
  endforeach()
endfunction()

# The executables that run longest, each with its wall seconds in a
# sanitizer run (a 15-core run, under load). CTest starts the tests of
# highest COST first; a fresh tree has no timings of its own yet, and a long
# test started last would leave the other cores idle while it runs alone.
# The later runs of the same tree (the deferred execution's) use the
# timings CTest recorded.
set(PELO7_LONG_TESTS
  pelo7_glsl_fuzz_driver_tests 127
  pelo7_glsl_fuzz_tests 95
  sim_gpu_depth_texture_levels_test 70
  gl_meta_layout_kernels_test 55
  sim_gpu_tessellation_test 53
  sim_gpu_long_draw_test 53
  gl_texture_draw_loader_test 46
  gl_meta_blit_loader_test 42
  gl_compressed_mipmap_draw_loader_test 41
  sim_gpu_sampler_test 34
  sim_gpu_internal_draws_test 33
  gl_texture_target_copy_loader_test 30
  pelo7_glsl_codegen_tests 29
  sim_gpu_multisample_test 24
  sim_gpu_geometry_test 24
  pelo7_glsl_program_results_tests 24
  sim_gpu_output_merger_test 23
  gl_arb_program_draw_test 23
  pelo7_glsl_tests 21
  pelo7_compiler_program_results_tests 19
  pelo7_glsl_codegen_allocation_tests 18
  gl_pixel_gpu_jobs_test 18
  sim_gpu_stage_pairing_test 17
  sim_gpu_attribute_setup_test 17
  shader_runner_run_test 17
  sim_gpu_draw_buffers_test 16
  dri_context_test 16
  sim_gpu_image_test 15
  gl_pixel_commands_loader_test 15
  gl_call_fuzz_test 15
  webcfg_daemon_test 14
  pelo7_glsl_stage_tests 14
  gl_arb_fixed_function_counts_test 14
  pelo7_glsl_end_to_end_tests 13
  gl_meta_internal_kernel_table_test 13
  pelo7_end_to_end_tests 12)

function(pelo7_add_test name)
  cmake_parse_arguments(ARG "SIMKERNEL" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  set_property(GLOBAL APPEND PROPERTY PELO7_TEST_TARGETS ${name})
  # Every test executable carries the whole driver: linked position-dependent
  # (the relocations of its pointer tables made up a third of its size) and
  # with compressed line tables, a build tree of them fits on a small disk.
  # ThreadSanitizer's memory layout wants position-independent executables.
  if(NOT PELO7_TSAN)
    target_link_options(${name} PRIVATE -no-pie -Wl,--compress-debug-sections=zlib)
  endif()
  if(ARG_SIMKERNEL)
    # A stopped batch fails the test that submitted it (tests/support/batch_stops.h).
    target_link_libraries(${name} PRIVATE simkernel_client pelo7_test_batch_stops)
    target_link_options(${name} PRIVATE -Wl,--no-as-needed $<TARGET_FILE:simkernel> -Wl,--as-needed)
    add_dependencies(${name} simkernel)
  endif()
  set(labels ${ARG_LABELS})
  # The executables on the simulated kernel also run with its deferred
  # execution (scripts/test runs the label with PELO7_SIM_DEFERRED=1).
  if(ARG_SIMKERNEL)
    list(APPEND labels simkernel)
  endif()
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
  # The simulated kernel records under this name whether the test submitted
  # a batch (sim/kernel/sim_exec.cpp); a test that set its own environment
  # appends to it.
  set_property(TEST ${name} APPEND PROPERTY ENVIRONMENT PELO7_SIM_TEST_NAME=${name})
  list(FIND PELO7_LONG_TESTS ${name} index)
  if(index GREATER_EQUAL 0)
    math(EXPR index "${index} + 1")
    list(GET PELO7_LONG_TESTS ${index} seconds)
    set_tests_properties(${name} PROPERTIES COST ${seconds})
  endif()
endfunction()

# Called once after every folder (cmake/Pelo7Build.cmake): the test
# executables with several sources become unity builds.
function(pelo7_apply_test_unity)
  if(NOT PELO7_TEST_UNITY_BUILD)
    return()
  endif()
  get_property(tests GLOBAL PROPERTY PELO7_TEST_TARGETS)
  set(unity_tests)
  foreach(test IN LISTS tests)
    get_target_property(sources ${test} SOURCES)
    list(FILTER sources INCLUDE REGEX "\\.cpp$")
    list(LENGTH sources count)
    if(count GREATER 1)
      list(APPEND unity_tests ${test})
    endif()
  endforeach()
  pelo7_make_unity_batches(${PELO7_TEST_UNITY_BATCH_SIZE} TARGETS ${unity_tests}
    SKIP ${PELO7_TEST_UNITY_SKIP})
endfunction()
