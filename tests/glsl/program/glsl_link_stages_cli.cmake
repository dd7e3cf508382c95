# pelo7-glsl links programs with tessellation and geometry stages: the
# control shader writes its own vertex and reads the invocation's input,
# a geometry shader after the vertex stage reads the vertex outputs, and a
# stage that cannot be generated says so in the program log.
file(WRITE ${WORK}/stages_cli.vert
  "#version 400\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n")
file(WRITE ${WORK}/stages_cli.tesc
  "#version 400\nlayout(vertices = 3) out;\nin vec4 v[];\nout vec4 w[];\n"
  "void main() {\n  w[gl_InvocationID] = v[gl_InvocationID];\n"
  "  gl_TessLevelOuter[0] = 2.0;\n  gl_TessLevelInner[0] = 3.0;\n}\n")
file(WRITE ${WORK}/stages_cli.tese
  "#version 400\nlayout(triangles) in;\nin vec4 w[];\nout vec4 x;\n"
  "void main() { x = w[0] * gl_TessCoord.x; gl_Position = gl_in[0].gl_Position; }\n")
file(WRITE ${WORK}/stages_cli.frag
  "#version 400\nin vec4 x;\nout vec4 c;\nvoid main() { c = x; }\n")
file(WRITE ${WORK}/stages_cli.geom
  "#version 400\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
  "in vec4 v[];\nout vec4 x;\n"
  "void main() { x = v[1]; gl_Position = gl_in[1].gl_Position; EmitVertex(); }\n")
file(WRITE ${WORK}/stages_cli_other_vertex.tesc
  "#version 400\nlayout(vertices = 3) out;\nout vec4 w[];\n"
  "void main() { w[1] = vec4(1.0); }\n")

execute_process(COMMAND ${CLI} --il ${WORK}/stages_cli.vert ${WORK}/stages_cli.tesc
                        ${WORK}/stages_cli.tese ${WORK}/stages_cli.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the tessellation program did not link (${rc}):\n${out}")
endif()
foreach(expected "; tessellation control shader\nil1 t0.x___, r15:0.xxxx\nil1 out0.xyzw, in0[t0].xyzw\n"
                 "r30:" "; tessellation evaluation shader\n" "; fragment shader\n")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${expected}\" in the output:\n${out}")
  endif()
endforeach()

execute_process(COMMAND ${CLI} --il ${WORK}/stages_cli.vert ${WORK}/stages_cli.geom
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
string(FIND "${out}" "; geometry shader\n" geometry)
string(FIND "${out}" "in0[1].xyzw" input)
if(NOT rc EQUAL 0 OR geometry EQUAL -1 OR input LESS geometry)
  message(FATAL_ERROR "the geometry shader does not read the vertex output (${rc}):\n${out}")
endif()

execute_process(COMMAND ${CLI} ${WORK}/stages_cli.vert ${WORK}/stages_cli_other_vertex.tesc
                        ${WORK}/stages_cli.tese ${WORK}/stages_cli.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 1 OR NOT out STREQUAL
   "Code generation of the tessellation control shader failed with status 3.\n")
  message(FATAL_ERROR "expected the code generation entry and exit 1, got ${rc}:\n${out}")
endif()
