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
# gl_SamplePosition is computed from gl_SampleID: the position query on the
# program's own surface (register type 12) with the sample number, a move
# that exchanges its x and y, and an add of one half; the native code of
# every family compiles from it.
file(WRITE ${WORK}/il_cli_sample_position.frag
  "#version 400\nout vec4 c;\nvoid main() { c = vec4(gl_SamplePosition, 0.0, 1.0); }\n")
execute_process(COMMAND ${CLI} --il ${WORK}/il_cli_sample_position.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the gl_SamplePosition shader did not compile (${rc}):\n${out}")
endif()
string(REGEX MATCH "il284 (t[0-9]+)\\.xyzw, r12:0\\.xyzw, in[0-9]+\\.xxxx\n" query "${out}")
if(query STREQUAL "")
  message(FATAL_ERROR "no position query of the sample number in the listing:\n${out}")
endif()
set(position ${CMAKE_MATCH_1})
string(REGEX MATCH "il1 (t[0-9]+)\\.xyzw, ${position}\\.yxzw\n" swap "${out}")
if(swap STREQUAL "")
  message(FATAL_ERROR "no move exchanging x and y of ${position}:\n${out}")
endif()
set(swapped ${CMAKE_MATCH_1})
string(FIND "${out}" "${swapped}.xyzw, l(0x3f000000,0x3f000000,0x3f000000,0x3f000000)" half)
if(half EQUAL -1)
  message(FATAL_ERROR "no add of one half to ${swapped}:\n${out}")
endif()
foreach(family 9 10 11 12)
  execute_process(COMMAND ${CLI} --native --family ${family} ${WORK}/il_cli_sample_position.frag
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "gl_SamplePosition did not compile for family ${family} (${rc}):\n${out}")
  endif()
endforeach()
# A program whose fragment shader calls through a subroutine uniform links,
# and the fragment stage calls one of the two bodies it lists.
file(WRITE ${WORK}/il_cli_subroutine.vert
  "#version 400\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n")
file(WRITE ${WORK}/il_cli_subroutine.frag
  "#version 400\nsubroutine vec4 colorFn(vec4 c);\n"
  "subroutine(colorFn) vec4 red(vec4 c) { return vec4(1.0, 0.0, 0.0, 1.0); }\n"
  "subroutine(colorFn) vec4 keep(vec4 c) { return c; }\n"
  "subroutine uniform colorFn pick;\nin vec4 v;\nout vec4 color;\n"
  "void main() { color = pick(v); }\n")
execute_process(COMMAND ${CLI} --il ${WORK}/il_cli_subroutine.vert ${WORK}/il_cli_subroutine.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the subroutine program did not link (${rc}):\n${out}")
endif()
string(FIND "${out}" "; fragment shader\n" fragment)
string(SUBSTRING "${out}" ${fragment} -1 out)
foreach(expected "il255 " "il256\n" "il256 #1\n" "il257\n")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${expected}\" in the fragment listing:\n${out}")
  endif()
endforeach()
# A fragment shader that loads from an image links with its vertex shader,
# and the load reads the image's binding-table slot.
file(WRITE ${WORK}/il_cli_image.frag
  "#version 420\nlayout(rgba8) uniform readonly image2D img;\nin vec4 v;\nout vec4 color;\n"
  "void main() { color = imageLoad(img, ivec2(1, 2)) + v; }\n")
execute_process(COMMAND ${CLI} --il ${WORK}/il_cli_subroutine.vert ${WORK}/il_cli_image.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the image program did not link (${rc}):\n${out}")
endif()
string(FIND "${out}" "il307 t" at)
string(FIND "${out}" "l(0x1,0x2,0x0,0x0), r19:0" slot)
if(at EQUAL -1 OR slot EQUAL -1)
  message(FATAL_ERROR "no image load of slot 0 in the listing:\n${out}")
endif()
# A control stage writing one of 30 patch floats at a run-time index: one
# register per element does not fit beside the six levels, so the inner
# levels share register 0, the outer ones register 1, the floats share
# registers 2 to 9 four to a register, and each case of the element switch
# writes its element's register and component from the value's first
# component.
file(WRITE ${WORK}/il_cli_patch.vert "#version 150\nin vec4 p;\nvoid main() { gl_Position = p; }\n")
file(WRITE ${WORK}/il_cli_patch.tesc
  "#version 150\n#extension GL_ARB_tessellation_shader : require\n"
  "layout(vertices = 1) out;\nuniform int k;\npatch out float m[30];\n"
  "void main() {\n  m[k] = 2.0;\n"
  "  gl_TessLevelOuter = float[4](1.0, 1.0, 1.0, 1.0);\n"
  "  gl_TessLevelInner = float[2](1.0, 1.0);\n}\n")
file(WRITE ${WORK}/il_cli_patch.tese
  "#version 150\n#extension GL_ARB_tessellation_shader : require\n"
  "layout(quads) in;\npatch in float m[30];\nout float v;\n"
  "void main() { v = m[29]; gl_Position = vec4(gl_TessCoord.xy, 0.0, 1.0); }\n")
file(WRITE ${WORK}/il_cli_patch.frag
  "#version 150\nin float v;\nout vec4 c;\nvoid main() { c = vec4(v); }\n")
execute_process(COMMAND ${CLI} --il ${WORK}/il_cli_patch.vert ${WORK}/il_cli_patch.tesc
                        ${WORK}/il_cli_patch.tese ${WORK}/il_cli_patch.frag
                OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the patch-array program did not link (${rc}):\n${out}")
endif()
string(FIND "${out}" "; tessellation control shader\n" control)
string(FIND "${out}" "; tessellation evaluation shader\n" evaluation)
math(EXPR length "${evaluation} - ${control}")
string(SUBSTRING "${out}" ${control} ${length} out)
foreach(expected "r30:2.x___, t0.xyzw" "r30:3._y__, t0.wxyz" "r30:5.___w, t0.yzwx"
                 "r30:9._y__, t0.wxyz" "r30:0._y__, l(0x3f800000)" "r30:1.___w, l(0x3f800000)")
  string(FIND "${out}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "no \"${expected}\" in the control listing:\n${out}")
  endif()
endforeach()
foreach(absent "r30:9.__z_" "r30:10." "r30:0.__z_")
  string(FIND "${out}" "${absent}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "\"${absent}\" in the control listing:\n${out}")
  endif()
endforeach()
