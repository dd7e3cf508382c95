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
# A uniform block array links, in one stage or in both, and each element's
# member is read from its own block's buffer (B[0] in slot 1, B[1] in slot 2)
# at its offset; a block of other members does not link.
file(WRITE ${WORK}/link_cli_blocks.vert
  "#version 150\nuniform B { vec4 x; vec4 y; } b[2];\nin vec4 p;\n"
  "void main() { gl_Position = p + b[0].x; }\n")
file(WRITE ${WORK}/link_cli_blocks.frag
  "#version 150\nuniform B { vec4 x; vec4 y; } b[2];\nout vec4 c;\n"
  "void main() { c = b[1].x + b[0].y; }\n")
file(WRITE ${WORK}/link_cli_other_blocks.frag
  "#version 150\nuniform B { vec4 x; } b[2];\nout vec4 c;\nvoid main() { c = b[1].x; }\n")
foreach(vert link_cli.vert link_cli_blocks.vert)
  execute_process(COMMAND ${CLI} --il ${WORK}/${vert} ${WORK}/link_cli_blocks.frag
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(FIND "${out}" "il12 out0.xyzw, cb2[0].xyzw, cb1[1].xyzw" at)
  if(NOT rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "block array with ${vert} (${rc}):\n${out}")
  endif()
endforeach()
execute_process(COMMAND ${CLI} ${WORK}/link_cli_blocks.vert ${WORK}/link_cli_other_blocks.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out STREQUAL "Block \"B\" has different definition across different shaders.\n")
  message(FATAL_ERROR "expected the block definition entry and exit 1, got ${rc}:\n${out}")
endif()
