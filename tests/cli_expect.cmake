# Checks on a command-line tool's output, shared by the CMake script tests.

# Fails unless every further argument stands in out.
function(expect_in out)
  foreach(expected ${ARGN})
    string(FIND "${out}" "${expected}" at)
    if(at EQUAL -1)
      message(FATAL_ERROR "no \"${expected}\" in:\n${out}")
    endif()
  endforeach()
endfunction()

# Fails when unexpected stands in out.
function(expect_not_in out unexpected)
  string(FIND "${out}" "${unexpected}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "\"${unexpected}\" in:\n${out}")
  endif()
endfunction()
