# pelo7-glsl --arb compiles a program text as glProgramStringARB does and
# prints the error position and string; --il adds the IL and --native the
# native code. Exit codes: 0 compiled, 1 refused, 2 usage.
file(WRITE ${WORK}/arb_cli_ok.fp
  "!!ARBfp1.0\nTEMP t;\nMUL t, fragment.color, {0.5, 2, 1, 1};\nMOV result.color, t;\nEND\n")
file(WRITE ${WORK}/arb_cli_ok.vp
  "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.color;\nEND\n")
file(WRITE ${WORK}/arb_cli_bad.vp
  "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, vertex.nonsense;\nEND\n")
# A fragment header under the vertex kind.
file(WRITE ${WORK}/arb_cli_kind.vp "!!ARBfp1.0\nMOV result.color, fragment.color;\nEND\n")

function(expect_run rc expected_rc args)
  separate_arguments(argv UNIX_COMMAND "${args}")
  execute_process(COMMAND ${CLI} ${argv} OUTPUT_VARIABLE out ERROR_VARIABLE err
                  RESULT_VARIABLE got)
  if(NOT got EQUAL expected_rc)
    message(FATAL_ERROR "pelo7-glsl ${args}: exit ${got}, not ${expected_rc}\n${out}\n${err}")
  endif()
  set(${rc} "${out}${err}" PARENT_SCOPE)
endfunction()

include(${CMAKE_CURRENT_LIST_DIR}/../../cli_expect.cmake)

# Compiled texts: no error position and an empty string, no listing
# without --il.
foreach(kind fp vp)
  expect_run(out 0 "--arb ${kind} ${WORK}/arb_cli_ok.${kind}")
  expect_in("${out}" "error position: -1\nerror string: \n")
  expect_not_in("${out}" "out0")
endforeach()

# Refused texts: a position and the compiler's message.
expect_run(out 1 "--arb vp ${WORK}/arb_cli_bad.vp")
expect_in("${out}" "error string: Error, line 3: invalid source register.")
expect_not_in("${out}" "error position: -1")
expect_run(out 1 "--arb vp ${WORK}/arb_cli_kind.vp")
expect_not_in("${out}" "error position: -1")

# --il: the fragment program multiplies the colour input into a temporary
# and moves that to colour output 0; the vertex program moves its inputs
# to the position and colour outputs.
expect_run(out 0 "--arb fp --il ${WORK}/arb_cli_ok.fp")
expect_in("${out}" " t0.xyzw, in" "out0.xyzw, t0.xyzw\n")
expect_not_in("${out}" "native code")
expect_run(out 0 "--arb vp --il ${WORK}/arb_cli_ok.vp")
expect_in("${out}" "out0.xyzw, in0.xyzw\n")

# --native on every family: fragment and vertex kernels compile on each.
foreach(family 9 10 11 12)
  expect_run(out 0 "--arb fp --native --family ${family} ${WORK}/arb_cli_ok.fp")
  expect_in("${out}" "out0.xyzw, t0.xyzw\n" "native code (family ${family}, SIMD")
  expect_run(out 0 "--arb vp --native --family ${family} ${WORK}/arb_cli_ok.vp")
  expect_in("${out}" "native code (family ${family}")
  expect_not_in("${out}" "compile failed")
endforeach()

# Usage errors.
expect_run(out 2 "--arb xx ${WORK}/arb_cli_ok.fp")
expect_in("${out}" "unknown program kind xx")
expect_run(out 2 "--arb fp ${WORK}/arb_cli_ok.fp ${WORK}/arb_cli_ok.vp")
expect_in("${out}" "--arb takes one program text")
expect_run(out 2 "--arb fp --link ${WORK}/arb_cli_ok.fp")
expect_run(out 2 "--arb")
expect_run(out 2 "--arb fp ${WORK}/arb_cli_missing.fp")
expect_in("${out}" "cannot read")
