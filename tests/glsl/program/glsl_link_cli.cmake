# pelo7-glsl links a vertex and a fragment shader given together and prints
# the program's log; a failed link exits 1 with the linker's entry.
file(WRITE ${WORK}/link_cli.vert
  "#version 330\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n")
file(WRITE ${WORK}/link_cli.frag
  "#version 330\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n")
file(WRITE ${WORK}/link_cli_undefined.frag
  "#version 330\nout vec4 c;\nvoid f();\nvoid main() { f(); c = vec4(1.0); }\n")
execute_process(COMMAND ${CLI} --il ${WORK}/link_cli.vert ${WORK}/link_cli.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "linking failed (${rc}):\n${out}")
endif()
foreach(expected "; vertex shader\n" "; fragment shader\n" "il450")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${expected}\" in the output:\n${out}")
  endif()
endforeach()
execute_process(COMMAND ${CLI} ${WORK}/link_cli.vert ${WORK}/link_cli_undefined.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out STREQUAL "ERROR: Undefined function call: \"f()\".  Function not found.\n")
  message(FATAL_ERROR "expected the undefined-call entry and exit 1, got ${rc}:\n${out}")
endif()
