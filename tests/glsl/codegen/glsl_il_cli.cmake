# pelo7-glsl --il prints the IL of a fragment shader compiled alone.
file(WRITE ${WORK}/il_cli.frag
  "#version 130\nuniform vec4 u;\nout vec4 color;\n"
  "void main() { color = u.x > 0.0 ? u * 2.0 : -u; }\n")
execute_process(COMMAND ${CLI} --il ${WORK}/il_cli.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "pelo7-glsl --il failed (${rc}):\n${out}")
endif()
foreach(expected "il216 cmp1" "il227 ctl2" "il38 " "il228" "il229" "il450")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${expected}\" in the listing:\n${out}")
  endif()
endforeach()
