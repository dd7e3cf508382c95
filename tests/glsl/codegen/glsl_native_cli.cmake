# pelo7-glsl --native prints, after the IL listing, the native code the back
# end compiles from it for the family --family names (9 when none does).
file(WRITE ${WORK}/native_cli.frag
  "#version 130\nuniform vec4 u;\nout vec4 color;\n"
  "void main() { color = u.x > 0.0 ? u * 2.0 : -u; }\n")
file(WRITE ${WORK}/native_cli.vert
  "#version 130\nin vec4 p;\nin vec4 q;\nout vec4 v;\n"
  "void main() { v = p + q.yxwz; gl_Position = p * 2.0; }\n")
file(WRITE ${WORK}/native_cli_link.frag
  "#version 130\nin vec4 v;\nout vec4 color;\nvoid main() { color = v * 0.5; }\n")

include(${CMAKE_CURRENT_LIST_DIR}/../../cli_expect.cmake)

foreach(family "" 9 10 11 12)
  set(option "")
  set(shown ${family})
  if(family STREQUAL "")
    set(shown 9)
  else()
    set(option --family ${family})
  endif()
  execute_process(COMMAND ${CLI} --native ${option} ${WORK}/native_cli.frag
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "pelo7-glsl --native ${option} failed (${rc}):\n${out}")
  endif()
  # The IL first, then the SIMD8 kernel's first instruction at offset 0.
  string(FIND "${out}" "il450" il)
  string(FIND "${out}" "native code (family ${shown}, SIMD8): " native)
  if(il EQUAL -1 OR native EQUAL -1 OR native LESS il)
    message(FATAL_ERROR "no IL then SIMD8 code for family ${shown}:\n${out}")
  endif()
  if(NOT out MATCHES "\n000000: [0-9a-f]+ [0-9a-f]+ [^\n]*op 0x[0-9a-f][0-9a-f]")
    message(FATAL_ERROR "no decoded instruction at offset 0 for family ${shown}:\n${out}")
  endif()
endforeach()

# A linked program: each stage's native code after its listing; every
# family compiles the vertex stage.
foreach(family 10 12)
  execute_process(COMMAND ${CLI} --native --family ${family} ${WORK}/native_cli.vert
                          ${WORK}/native_cli_link.frag
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  string(FIND "${out}" "; fragment shader\n" fragment)
  string(SUBSTRING "${out}" 0 ${fragment} vertex)
  string(SUBSTRING "${out}" ${fragment} -1 fragment)
  expect_in("${fragment}" "native code (family ${family}, SIMD8): ")
  expect_in("${vertex}" "native code (family ${family}, SIMD8): ")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "family ${family}: exit ${rc}, not 0:\n${out}")
  endif()
endforeach()

# A geometry shader reading the primitive and invocation ids compiles for
# families 9 and 10, the two with a geometry compile driver.
file(WRITE ${WORK}/native_cli.geom
  "#version 400\nlayout(points, invocations = 2) in;\n"
  "layout(triangle_strip, max_vertices = 3) out;\nflat out ivec2 ids;\n"
  "void main() {\n  for (int i = 0; i < 3; ++i) {\n"
  "    gl_Position = gl_in[0].gl_Position + vec4(float(i));\n"
  "    ids = ivec2(gl_PrimitiveIDIn, gl_InvocationID);\n    EmitVertex();\n  }\n"
  "  EndPrimitive();\n}\n")
foreach(family 9 10)
  execute_process(COMMAND ${CLI} --stage geom --api core --native --family ${family}
                          ${WORK}/native_cli.geom
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0 OR NOT out MATCHES "native code \\(family ${family}\\): [0-9]+ bytes\n")
    message(FATAL_ERROR "the geometry shader for family ${family} (exit ${rc}):\n${out}")
  endif()
endforeach()

# A family outside 9 to 12 is a usage error.
execute_process(COMMAND ${CLI} --native --family 8 ${WORK}/native_cli.frag
                OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 2)
  message(FATAL_ERROR "--family 8 exited ${rc}:\n${err}")
endif()
expect_in("${err}" "unknown family 8")

# No native code is never silent: a fragment stage compiled alone reads
# inputs no stage before it writes, so it has no IL; a program that does not
# link has none either. Each says so and exits 1.
file(WRITE ${WORK}/native_cli_input.frag
  "#version 330\nin vec3 n;\nout vec4 color;\nvoid main() { color = vec4(n, 1.0); }\n")
execute_process(COMMAND ${CLI} --native ${WORK}/native_cli_input.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
expect_in("${out}" "uses varying n" "native code (family 9): none, the stage's IL failed (code ")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "a lone fragment stage with inputs exited ${rc}:\n${out}")
endif()
execute_process(COMMAND ${CLI} --native --family 10 ${WORK}/native_cli.vert
                        ${WORK}/native_cli_input.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
expect_in("${out}" "native code (family 10): none, the program did not link")
if(NOT rc EQUAL 1)
  message(FATAL_ERROR "a program that does not link exited ${rc}:\n${out}")
endif()

# A linked pair that must compile in both stages for every family.
function(expect_both_stages_compile what vert frag)
  foreach(family 9 10 11 12)
    execute_process(COMMAND ${CLI} --native --family ${family} ${vert} ${frag}
                    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${what}, family ${family}: exit ${rc}:\n${out}\n${err}")
    endif()
    string(FIND "${out}" "; fragment shader\n" fragment)
    string(SUBSTRING "${out}" 0 ${fragment} vertex)
    string(SUBSTRING "${out}" ${fragment} -1 fragment)
    expect_in("${vertex}" "native code (family ${family}, SIMD8): ")
    expect_in("${fragment}" "native code (family ${family}, SIMD8): ")
  endforeach()
endfunction()

# A block array indexed at run time, written by the vertex stage and read
# by the fragment stage.
file(WRITE ${WORK}/native_cli_blocks.vert
  "#version 150\nout B { vec4 a[2]; } b[2];\nuniform int j;\n"
  "void main() { b[0].a[0] = vec4(1.0); b[0].a[1] = vec4(2.0); b[1].a[0] = vec4(3.0);\n"
  "  b[1].a[1] = vec4(4.0); b[j].a[1 - j] = vec4(5.0); gl_Position = vec4(0.0); }\n")
file(WRITE ${WORK}/native_cli_blocks.frag
  "#version 150\nin B { vec4 a[2]; } b[2];\nuniform int i;\nout vec4 o;\n"
  "void main() { o = b[i].a[1] + b[1 - i].a[i]; }\n")
expect_both_stages_compile("block arrays" ${WORK}/native_cli_blocks.vert
                           ${WORK}/native_cli_blocks.frag)

# Arrays of arrays inside a block array, indexed at run time at every level.
file(WRITE ${WORK}/native_cli_nested.vert
  "#version 430\nout B { vec4 g[2][3]; float f[2][2]; } b[2];\nuniform int j;\n"
  "void main() { b[j].g[1 - j][j + 1] = vec4(1.0); b[1].g[0][2] = vec4(2.0);\n"
  "  b[j].f[j][1 - j] = 3.0; gl_Position = vec4(0.0); }\n")
file(WRITE ${WORK}/native_cli_nested.frag
  "#version 430\nin B { vec4 g[2][3]; float f[2][2]; } b[2];\nuniform int i;\nout vec4 o;\n"
  "void main() { o = b[i].g[1 - i][i + 1] + vec4(b[1 - i].f[i][i]); }\n")
expect_both_stages_compile("arrays of arrays in block arrays" ${WORK}/native_cli_nested.vert
                           ${WORK}/native_cli_nested.frag)

# Calls through subroutine uniforms in both stages.
file(WRITE ${WORK}/native_cli_subroutines.vert
  "#version 400\nsubroutine vec4 Move(vec4 p);\n"
  "subroutine(Move) vec4 same(vec4 p) { return p; }\n"
  "subroutine(Move) vec4 halved(vec4 p) { return p * 0.5; }\n"
  "subroutine uniform Move move;\nin vec4 position;\n"
  "void main() { gl_Position = move(position); }\n")
file(WRITE ${WORK}/native_cli_subroutines.frag
  "#version 400\nsubroutine vec4 Colour(vec4 c);\n"
  "subroutine(Colour) vec4 red(vec4 c) { return vec4(c.x, 0.0, 0.0, 1.0); }\n"
  "subroutine(Colour) vec4 green(vec4 c) { return vec4(0.0, c.y, 0.0, 1.0); }\n"
  "subroutine uniform Colour pick;\nuniform vec4 u;\nout vec4 o;\n"
  "void main() { o = pick(u); }\n")
expect_both_stages_compile("subroutines" ${WORK}/native_cli_subroutines.vert
                           ${WORK}/native_cli_subroutines.frag)

# A fragment stage reading gl_SampleMaskIn and writing gl_SampleMask.
file(WRITE ${WORK}/native_cli_mask.vert
  "#version 400\nin vec4 p;\nvoid main() { gl_Position = p; }\n")
file(WRITE ${WORK}/native_cli_mask.frag
  "#version 400\nout vec4 o;\n"
  "void main() { o = vec4(float(gl_SampleMaskIn[0] & 15) / 15.0);\n"
  "  gl_SampleMask[0] = gl_SampleMaskIn[0] & 5; }\n")
expect_both_stages_compile("gl_SampleMaskIn" ${WORK}/native_cli_mask.vert
                           ${WORK}/native_cli_mask.frag)

