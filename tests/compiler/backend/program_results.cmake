# GLSL programs whose native code once differed from their IL, run through
# every form against host-computed results.
if(TARGET pelo7_glsl_fuzz)
  pelo7_add_test(pelo7_compiler_program_results_tests
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/program_results_test.cpp
    LIBS pelo7_program_results)
endif()
