// Shaders on both sides of language rules that were once misjudged: double
// vertex inputs, array-of-array types and members, integer literals of 32
// bits, uint negation, const arrays, flat structure members of blocks,
// folded asinh, inverse and determinant, the extensions the context
// advertises and the built-ins they bring, the folding groups at their
// version gates, and void operands of ?:. A folded value is checked inside
// the shader: an array sized by `cond ? 1 : -1` compiles only when `cond`
// folds to true.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/glsl/glsl_test_support.h"

namespace language_rules_test {

namespace {

enum Api { kCompat, kEs31 };

struct RuleCase {
    const char* name;
    Api api;
    int32_t stage;
    const char* source;
    int result;                                     // 0 compiles, else fails
    std::vector<const char*> logLines;              // each must occur in the log
    std::vector<const char*> extraExtensions = {};  // enabled beside the desktop set
};

void PrintTo(const RuleCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int32_t kVert = 0, kGeom = 3, kFrag = 4;

const RuleCase kCases[] = {
    // Double vertex inputs need 4.10 or GL_ARB_vertex_attrib_64bit.
    {"DoubleVertexInputAt400",
     kCompat,
     kVert,
     "#version 400\nin dvec2 d;\nvoid main() { gl_Position = vec4(vec2(d), 0.0, 1.0); }\n",
     1,
     {"'d' : vertex shader input cannot be a 64-bit double"}},
    {"DoubleMatrixVertexInputAt400",
     kCompat,
     kVert,
     "#version 400\nin dmat2 m;\nvoid main() { gl_Position = vec4(vec2(m[0]), 0.0, 1.0); }\n",
     1,
     {"vertex shader input cannot be a 64-bit double"}},
    {"DoubleVertexInputAt410",
     kCompat,
     kVert,
     "#version 410\nin dvec2 d;\nvoid main() { gl_Position = vec4(vec2(d), 0.0, 1.0); }\n",
     0,
     {}},
    {"DoubleVertexInputWithTheExtension",
     kCompat,
     kVert,
     "#version 400\n#extension GL_ARB_vertex_attrib_64bit : require\nin double d;\n"
     "void main() { gl_Position = vec4(float(d)); }\n",
     0,
     {},
     {"GL_ARB_vertex_attrib_64bit"}},
    {"DoubleVertexOutputAt400",
     kCompat,
     kVert,
     "#version 400\nout dvec2 o;\nvoid main() { o = dvec2(1.0); gl_Position = vec4(0.0); }\n",
     0,
     {}},
    // Arrays of arrays below 4.30, however they are written.
    {"ArrayOfArraysTypeAt120",
     kCompat,
     kFrag,
     "#version 120\nuniform vec4[2][2] a;\nvoid main() { gl_FragColor = vec4(0.0); }\n",
     1,
     {"arrays of arrays supported with GLSL 4.3"}},
    {"ArrayOfArraysMemberAt120",
     kCompat,
     kFrag,
     "#version 120\nstruct S { vec4 x[2][2]; };\nvoid main() {}\n",
     1,
     {"arrays of arrays supported with GLSL 4.3"}},
    {"ArrayTypeMemberWithASizeAt120",
     kCompat,
     kFrag,
     "#version 120\nstruct S { vec4[2] x[2]; };\nvoid main() {}\n",
     1,
     {"arrays of arrays supported with GLSL 4.3"}},
    {"ArrayOfArraysTypeMemberAt330",
     kCompat,
     kFrag,
     "#version 330\nstruct S { vec4[2][2] x; };\nvoid main() {}\n",
     1,
     {"arrays of arrays supported with GLSL 4.3"}},
    {"ArrayTypesAt120",
     kCompat,
     kFrag,
     "#version 120\nuniform vec4[2] a;\nstruct S { vec4 x[2]; };\nuniform S s;\n"
     "void main() { gl_FragColor = a[1] + s.x[1]; }\n",
     0,
     {}},
    {"ArrayOfArraysAt430",
     kCompat,
     kFrag,
     "#version 430\nuniform vec4[2][2] a;\nstruct S { vec4 x[2][2]; vec4[2] y[3]; };\n"
     "uniform S s;\nout vec4 c;\nvoid main() { c = a[1][0] + s.x[1][1] + s.y[2][1]; }\n",
     0,
     {}},
    // Integer literals: from 1.30 any 32-bit pattern.
    {"WholeWordDecimalsAt130",
     kCompat,
     kFrag,
     "#version 130\nconst int a = 2147483648;\nconst int b = 3000000000;\nconst int c = "
     "4294967295;\n"
     "float x[(a == -2147483647 - 1 && b == -1294967296 && c == -1) ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"WholeWordDecimalsInEs300",
     kEs31,
     kFrag,
     "#version 300 es\nprecision mediump float;\nconst int b = 3000000000;\n"
     "float x[b == -1294967296 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"DecimalBeyond32BitsAt130",
     kCompat,
     kFrag,
     "#version 130\nvoid main() { int a = 4294967296; }\n",
     1,
     {"ERROR___INTEGER_CONST_OVERFLOW"}},
    {"DecimalBeyondIntAt120",
     kCompat,
     kFrag,
     "#version 120\nvoid main() { int a = 2147483648; }\n",
     1,
     {"ERROR___INTEGER_CONST_OVERFLOW"}},
    {"HexOf32BitsAt130",
     kCompat,
     kFrag,
     "#version 130\nconst int a = 0xFFFFFFFF;\nconst uint b = 0x00000000FFFFFFFFu;\n"
     "float x[(a == -1 && b == 4294967295u) ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"HexOf33BitsAt130",
     kCompat,
     kFrag,
     "#version 130\nvoid main() { int a = 0x100000000; }\n",
     1,
     {"ERROR___HEX_CONST_OVERFLOW"}},
    {"UnsignedHexOf33BitsAt130",
     kCompat,
     kFrag,
     "#version 130\nvoid main() { uint a = 0x1FFFFFFFFu; }\n",
     1,
     {"ERROR___HEX_CONST_OVERFLOW"}},
    {"OctalOf32BitsAt130",
     kCompat,
     kFrag,
     "#version 130\nconst uint a = 037777777777u;\nfloat x[a == 4294967295u ? 1 : -1];\n"
     "void main() {}\n",
     0,
     {}},
    {"UnsignedOctalOf33BitsAt130",
     kCompat,
     kFrag,
     "#version 130\nvoid main() { uint a = 040000000000u; }\n",
     1,
     {"ERROR___OCT_CONST_OVERFLOW"}},
    // Unary minus on uint wraps modulo 2^32.
    {"NegatedUintFolds",
     kCompat,
     kFrag,
     "#version 130\nconst uint a = -1u;\nconst uvec2 v = -uvec2(1u, 4294967295u);\n"
     "float x[(a == 4294967295u && v.x == 4294967295u && v.y == 1u && -0u == 0u) ? 1 : -1];\n"
     "void main() {}\n",
     0,
     {}},
    {"NegatedBoolRefused",
     kCompat,
     kFrag,
     "#version 130\nconst bool b = -true;\nvoid main() {}\n",
     1,
     {}},
    // Const arrays from 1.20.
    {"ConstArrayAt120",
     kCompat,
     kFrag,
     "#version 120\nconst float a[2] = float[2](1.0, 2.0);\n"
     "float x[a[1] == 2.0 ? 1 : -1];\nvoid main() { gl_FragColor = vec4(a[1]); }\n",
     0,
     {}},
    {"ConstArrayAt130",
     kCompat,
     kFrag,
     "#version 130\nconst int a[2] = int[2](3, 4);\nvoid main() { gl_FragColor = vec4(a[0]); }\n",
     0,
     {}},
    {"ConstArrayAt140",
     kCompat,
     kFrag,
     "#version 140\nconst vec2 a[2] = vec2[2](vec2(1.0), vec2(2.0));\nout vec4 c;\n"
     "void main() { c = vec4(a[1], 0.0, 1.0); }\n",
     0,
     {}},
    {"ConstArrayAt110",
     kCompat,
     kFrag,
     "#version 110\nconst float a[2];\nvoid main() {}\n",
     1,
     {"cannot declare arrays of this qualifier"}},
    {"ConstArrayInEs100",
     kEs31,
     kFrag,
     "precision mediump float;\nconst float a[2];\nvoid main() {}\n",
     1,
     {"cannot declare arrays of this qualifier"}},
    // A block member's flat applies to the fields of its structure.
    {"FlatStructMemberOfABlock",
     kCompat,
     kFrag,
     "#version 150\nstruct S { int i; uint u; float f; };\nin B { flat S s; } b;\nout vec4 c;\n"
     "void main() { c = vec4(b.s.i, b.s.u, b.s.f, 1.0); }\n",
     0,
     {}},
    {"FlatNestedStructMemberOfAnAnonymousBlock",
     kCompat,
     kFrag,
     "#version 150\nstruct T { int i; };\nstruct S { T t; uint u; };\nin B { flat S s; };\n"
     "out vec4 c;\nvoid main() { c = vec4(s.t.i, s.u, 0.0, 1.0); }\n",
     0,
     {}},
    {"FlatDoubleStructMemberOfABlock",
     kCompat,
     kFrag,
     "#version 400\nstruct S { double d; };\nin B { flat S s; } b;\nout vec4 c;\n"
     "void main() { c = vec4(float(b.s.d)); }\n",
     0,
     {}},
    {"SmoothIntStructMemberOfABlock",
     kCompat,
     kFrag,
     "#version 150\nstruct S { int i; };\nin B { S s; } b;\nout vec4 c;\n"
     "void main() { c = vec4(b.s.i); }\n",
     1,
     {"int/uint/double varying must be flat interpolated"}},
    // asinh is odd: a large negative argument keeps its magnitude.
    {"AsinhOfALargeNegativeArgument",
     kCompat,
     kFrag,
     "#version 130\nconst float a = asinh(-1.0e6);\nconst float b = asinh(-1.0e30);\n"
     "float x[(a < -14.50864 && a > -14.50867 && b < -69.7706 && b > -69.7708) ? 1 : -1];\n"
     "float y[(asinh(-2.0) == -asinh(2.0) && asinh(0.0) == 0.0) ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    // inverse (1.40) and determinant (1.50) fold, in double.
    {"DeterminantFolds",
     kCompat,
     kFrag,
     "#version 150\nconst float d2 = determinant(mat2(1.0, 2.0, 3.0, 4.0));\n"
     "const float d3 = determinant(mat3(2.0, 0.0, 1.0, 1.0, 3.0, 0.0, 4.0, 5.0, 6.0));\n"
     "const float d4 = determinant(mat4(1.0, 0.0, 0.0, 0.0, 5.0, 2.0, 0.0, 0.0,\n"
     "                                  6.0, 7.0, 3.0, 0.0, 8.0, 9.0, 1.0, 4.0));\n"
     "float x[(d2 == -2.0 && d3 == 29.0 && d4 == 24.0) ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"InverseFolds",
     kCompat,
     kFrag,
     "#version 150\nconst mat2 m = inverse(mat2(1.0, 2.0, 3.0, 4.0));\n"
     "const mat3 n = inverse(mat3(2.0, 0.0, 1.0, 1.0, 3.0, 0.0, 4.0, 5.0, 6.0));\n"
     "const mat4 p = inverse(mat4(2.0));\n"
     "float x[(m[0][0] == -2.0 && m[0][1] == 1.0 && m[1][0] == 1.5 && m[1][1] == -0.5) ? 1 : -1];\n"
     "float y[(abs(n[2][0] * 29.0 + 7.0) < 1.0e-4 && abs(n[0][2] * 29.0 + 3.0) < 1.0e-4 &&\n"
     "         abs(n[1][1] * 29.0 - 8.0) < 1.0e-4) ? 1 : -1];\n"
     "float z[(p[3][3] == 0.5 && p[0][1] == 0.0) ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"InverseFoldsAt140",
     kCompat,
     kFrag,
     "#version 140\nconst mat2 m = inverse(mat2(4.0));\nfloat x[m[1][1] == 0.25 ? 1 : -1];\n"
     "void main() {}\n",
     0,
     {}},
    {"DoubleDeterminantAndInverseFold",
     kCompat,
     kFrag,
     "#version 400\nconst double d = determinant(dmat2(1.0lf, 2.0lf, 3.0lf, 4.0lf));\n"
     "const dmat2 m = inverse(dmat2(1.0lf, 2.0lf, 3.0lf, 4.0lf));\n"
     "float x[(d == -2.0lf && m[1][0] == 1.5lf) ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"FoldedValueCheckRefusesAFalseCondition",
     kCompat,
     kFrag,
     "#version 150\nconst float d = determinant(mat2(1.0));\nfloat x[d == 2.0 ? 1 : -1];\n"
     "void main() {}\n",
     1,
     {}},
    // Extensions the context advertises are known, with their macros.
    {"AdvertisedExtensionsAreKnown",
     kCompat,
     kFrag,
     "#version 120\n#extension GL_ARB_draw_buffers : require\n"
     "#extension GL_EXT_texture_array : require\n#extension GL_ARB_shader_precision : require\n"
     "#if !defined(GL_ARB_draw_buffers) || !defined(GL_EXT_texture_array) || "
     "!defined(GL_ARB_shader_precision)\n#error a macro is missing\n#endif\n"
     "uniform sampler2DArray s;\n"
     "void main() { gl_FragData[0] = texture2DArray(s, vec3(0.5), 0.0); }\n",
     0,
     {},
     {"GL_ARB_draw_buffers", "GL_EXT_texture_array", "GL_ARB_shader_precision"}},
    {"UnadvertisedExtensionIsUnknown",
     kCompat,
     kFrag,
     "#version 120\n#extension GL_ARB_shader_precision : require\nvoid main() {}\n",
     1,
     {"'GL_ARB_shader_precision' is not supported"}},
    // GL_ARB_shader_texture_lod is there exactly when the context
    // advertises it: its macro, its directive and its gradient built-ins.
    {"ShaderTextureLodFollowsTheContext",
     kCompat,
     kFrag,
     "#version 120\n#ifdef GL_ARB_shader_texture_lod\n#error the macro is defined\n#endif\n"
     "void main() {}\n",
     0,
     {}},
    {"ShaderTextureLodUnadvertisedIsUnknown",
     kCompat,
     kFrag,
     "#version 120\n#extension GL_ARB_shader_texture_lod : require\nvoid main() {}\n",
     1,
     {"'GL_ARB_shader_texture_lod' is not supported"}},
    {"ShaderTextureLodGradientsNeedTheExtension",
     kCompat,
     kFrag,
     "#version 120\nuniform sampler2D s;\n"
     "void main() { gl_FragColor = texture2DGradARB(s, vec2(0.5), vec2(0.0), vec2(0.0)); }\n",
     1,
     {}},
    {"ShaderTextureLodAdvertised",
     kCompat,
     kFrag,
     "#version 120\n#extension GL_ARB_shader_texture_lod : require\n"
     "#ifndef GL_ARB_shader_texture_lod\n#error the macro is missing\n#endif\n"
     "uniform sampler2D s;\n"
     "void main() { gl_FragColor = texture2DGradARB(s, vec2(0.5), vec2(0.0), vec2(0.0)); }\n",
     0,
     {},
     {"GL_ARB_shader_texture_lod"}},
    // GL_EXT_texture_array's lookups without a bias, in the vertex and the
    // fragment stage, alone or beside GL_EXT_gpu_shader4; the bias stays a
    // fragment form.
    {"TextureArrayLookupsInTheFragmentStage",
     kCompat,
     kFrag,
     "#version 120\n#extension GL_EXT_texture_array : require\n"
     "uniform sampler1DArray a;\nuniform sampler2DArray b;\nuniform sampler1DArrayShadow c;\n"
     "uniform sampler2DArrayShadow d;\n"
     "void main() { gl_FragColor = texture1DArray(a, vec2(0.5)) + texture2DArray(b, vec3(0.5)) +\n"
     "    shadow1DArray(c, vec3(0.5)) + shadow2DArray(d, vec4(0.5)); }\n",
     0,
     {},
     {"GL_EXT_texture_array"}},
    {"TextureArrayLookupsInTheVertexStage",
     kCompat,
     kVert,
     "#version 120\n#extension GL_EXT_texture_array : require\n"
     "uniform sampler2DArray b;\nuniform sampler2DArrayShadow d;\n"
     "void main() { gl_Position = texture2DArray(b, vec3(0.5)) + shadow2DArray(d, vec4(0.5)); }\n",
     0,
     {},
     {"GL_EXT_texture_array"}},
    {"TextureArrayLookupsBesideGpuShader4",
     kCompat,
     kVert,
     "#version 120\n#extension GL_EXT_texture_array : require\n"
     "#extension GL_EXT_gpu_shader4 : require\nuniform sampler2DArray b;\n"
     "void main() { gl_Position = texture2DArray(b, vec3(0.5)); }\n",
     0,
     {},
     {"GL_EXT_texture_array"}},
    {"TextureArrayBiasIsAFragmentForm",
     kCompat,
     kVert,
     "#version 120\n#extension GL_EXT_texture_array : require\nuniform sampler2DArray b;\n"
     "void main() { gl_Position = texture2DArray(b, vec3(0.5), 1.0); }\n",
     1,
     {},
     {"GL_EXT_texture_array"}},
    // Each unary folding group at its version gate: a shader starts at the
    // group of its version and falls back to the older ones. Folded or not is
    // read from an array size, which must be a constant.
    {"FoldGroup1At110", kCompat, kFrag, "#version 110\nfloat a[-(-2)];\nvoid main() {}\n", 0, {}},
    {"FoldGroup2At120",
     kCompat,
     kFrag,
     "#version 120\nfloat a[sin(0.0) == 0.0 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"FoldGroup2NotAt110",
     kCompat,
     kFrag,
     "#version 110\nfloat a[sin(0.0) == 0.0 ? 1 : -1];\nvoid main() {}\n",
     1,
     {"Unary operation not folded into constant"}},
    {"FoldGroup3At130",
     kCompat,
     kFrag,
     "#version 130\nfloat a[trunc(-2.7) == -2.0 && ~1 == -2 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"FoldGroup4At150",
     kCompat,
     kFrag,
     "#version 150\n#extension GL_ARB_gpu_shader5 : enable\n"
     "float a[bitCount(7u) == 3 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"FoldGroup4NotAt140",
     kCompat,
     kFrag,
     "#version 140\n#extension GL_ARB_gpu_shader5 : enable\n"
     "float a[bitCount(7u) == 3 ? 1 : -1];\nvoid main() {}\n",
     1,
     {"Unary operation not folded into constant"}},
    {"FoldGroup5At330",
     kCompat,
     kFrag,
     "#version 330\nfloat a[floatBitsToInt(1.0) == 1065353216 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"FoldGroup5At130WithBitEncoding",
     kCompat,
     kFrag,
     "#version 130\n#extension GL_ARB_shader_bit_encoding : enable\n"
     "float a[floatBitsToInt(1.0) == 1065353216 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"FoldGroup5At150WithGpuShader5",
     kCompat,
     kFrag,
     "#version 150\n#extension GL_ARB_gpu_shader5 : enable\n"
     "float a[floatBitsToInt(1.0) == 1065353216 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"FoldGroup5AtEs300",
     kEs31,
     kFrag,
     "#version 300 es\nprecision mediump float;\n"
     "float a[floatBitsToInt(1.0) == 1065353216 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"FoldInverseAt140",
     kCompat,
     kFrag,
     "#version 140\nconst mat2 m = inverse(mat2(2.0));\nfloat a[m[0][0] == 0.5 ? 1 : -1];\n"
     "void main() {}\n",
     0,
     {}},
    {"FoldDeterminantAt150",
     kCompat,
     kFrag,
     "#version 150\nfloat a[determinant(mat2(2.0)) == 4.0 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    {"FoldBuiltInCallAt120",
     kCompat,
     kFrag,
     "#version 120\nfloat a[clamp(2.0, 0.0, 1.0) == 1.0 ? 1 : -1];\nvoid main() {}\n",
     0,
     {}},
    // ?: takes operands of any one type, void included; void and a value
    // do not match.
    {"VoidOperandsOfTheConditional",
     kCompat,
     kFrag,
     "#version 110\nuniform bool b;\nvoid f() { gl_FragColor = vec4(1.0); }\n"
     "void g() { gl_FragColor = vec4(0.0); }\nvoid main() { b ? f() : g(); }\n",
     0,
     {}},
    {"VoidAndFloatOperandsOfTheConditional",
     kCompat,
     kFrag,
     "#version 110\nuniform bool b;\nvoid f() { gl_FragColor = vec4(1.0); }\n"
     "void main() { b ? f() : 1.0; }\n",
     1,
     {"wrong operand types"}},
    {"FoldBuiltInCallNotAt110",
     kCompat,
     kFrag,
     "#version 110\nfloat a[clamp(2.0, 0.0, 1.0) == 1.0 ? 1 : -1];\nvoid main() {}\n",
     1,
     {}},
    // GL_ARB_gpu_shader5 brings the bit-encoding functions, and their calls
    // on constants fold as with GL_ARB_shader_bit_encoding.
    {"FoldBitEncodingVectorsWithGpuShader5At150",
     kCompat,
     kFrag,
     "#version 150\n#extension GL_ARB_gpu_shader5 : enable\nout vec4 o;\n"
     "float a[floatBitsToInt(vec2(1.0, -0.0)) == ivec2(1065353216, int(0x80000000u)) ? 1 : -1];\n"
     "float b[floatBitsToInt(ldexp(vec2(0.5, -0.5), ivec2(1))) == ivec2(1065353216, -1082130432) ? 1 : -1];\n"
     "void main() { o = vec4(0.0); }\n",
     0,
     {}},
    // A float ldexp below the normal range folds to a zero of its sign.
    {"FoldLdexpFlushesToSignedZero",
     kCompat,
     kFrag,
     "#version 150\n#extension GL_ARB_gpu_shader5 : enable\nout vec4 o;\n"
     "float a[floatBitsToInt(ldexp(vec2(0.5, -0.5), ivec2(-127))) == ivec2(0, int(0x80000000u)) "
     "? 1 : -1];\nvoid main() { o = vec4(0.0); }\n",
     0,
     {}},
    // unpackDouble2x32 of a constant folds: the low word first.
    {"FoldUnpackDouble2x32",
     kCompat,
     kFrag,
     "#version 150\n#extension GL_ARB_gpu_shader_fp64 : enable\nout vec4 o;\n"
     "float a[unpackDouble2x32(1.0lf) == uvec2(0u, 0x3FF00000u) ? 1 : -1];\n"
     "float b[unpackDouble2x32(-0.5lf) == uvec2(0u, 0xBFE00000u) ? 1 : -1];\n"
     "float c[unpackDouble2x32(packDouble2x32(uvec2(7u, 0x40000000u))) == uvec2(7u, 0x40000000u) ? 1 : -1];\n"
     "float d[unpackDouble2x32(-0.0lf) != unpackDouble2x32(0.0lf) ? 1 : -1];\n"
     "void main() { o = vec4(0.0); }\n",
     0,
     {}},
    // A braced list holding one braced list keeps both levels: { { a, b } }
    // initializes a structure whose one member is an array.
    {"NestedInitializerListsOfStructures",
     kCompat,
     kVert,
     "#version 130\n#extension GL_ARB_shading_language_420pack : enable\n"
     "struct S { vec4 v[2]; };\nstruct T { S a[2], b; int c; };\n"
     "const T k = { { { { vec4(1.0), vec4(2.0) } }, { { vec4(3.0), {4.0, 5.0, 6.0, 7.0} } } },\n"
     "  { { vec4(8.0), vec4(9.0) } }, 10 };\n"
     "float x[k.a[1].v[1].y == 5.0 && k.b.v[0].x == 8.0 && k.a[0].v[1].x == 2.0 && k.c == 10 "
     "? 1 : -1];\nvoid main() { gl_Position = vec4(0.0); }\n",
     0,
     {},
     {"GL_ARB_shading_language_420pack"}},
    {"OneBraceLevelTooFewForAStructureOfAnArray",
     kCompat,
     kVert,
     "#version 130\n#extension GL_ARB_shading_language_420pack : enable\n"
     "struct S { vec4 v[2]; };\nvoid main() {\n"
     "  S s = { {1.0, 2.0, 3.0, 4.0}, {5.0, 6.0, 7.0, 8.0} };\n  gl_Position = s.v[0];\n}\n",
     1,
     {"number of fields in struct (1) does not match number of initializers (2)"},
     {"GL_ARB_shading_language_420pack"}},
    // The geometry-shader extensions declare inputs "varying in", arrays of
    // them two-dimensional, and the program's input type sizes them (so a
    // variable may index them before the link).
    {"VaryingInWithGeometryShader4",
     kCompat,
     kGeom,
     "#version 120\n#extension GL_ARB_geometry_shader4 : enable\n"
     "varying in float a[][6];\nvarying in float b[];\nvarying out float c;\n"
     "void main() {\n  float t = 0.0;\n"
     "  for (int i = 0; i < gl_VerticesIn; i++)\n"
     "    for (int j = 0; j < 6; j++) t += a[i][j] + b[i];\n"
     "  c = t;\n  gl_Position = gl_PositionIn[0];\n  EmitVertex();\n}\n",
     0,
     {},
     {"GL_ARB_geometry_shader4"}},
    // With the extension a shader sizes gl_TexCoordIn by redeclaring it (so
    // it may index it with a variable); without it the name stays reserved
    // in 1.10.
    {"TexCoordInRedeclaredWithASize",
     kCompat,
     kGeom,
     "#version 110\n#extension GL_ARB_geometry_shader4 : enable\nuniform int k;\n"
     "varying in vec4 gl_TexCoordIn[][2];\nvarying out vec4 c;\n"
     "void main() {\n  c = gl_TexCoordIn[0][k];\n  gl_Position = gl_PositionIn[0];\n"
     "  EmitVertex();\n}\n",
     0,
     {},
     {"GL_ARB_geometry_shader4"}},
    // A whole per-vertex input is the array of its vertices: the per-vertex
    // dimension is its outermost array dimension wherever the input is used
    // as a value, and only an array of those sizes takes it.
    {"WholeClipDistanceInInitializesAnArrayOfArrays",
     kCompat,
     kGeom,
     "#version 130\n#extension GL_ARB_geometry_shader4 : enable\n"
     "#extension GL_ARB_arrays_of_arrays : enable\n"
     "in float gl_ClipDistanceIn[3][gl_MaxClipDistances];\nflat out int ok;\n"
     "void main() {\n  float c[3][gl_MaxClipDistances] = gl_ClipDistanceIn;\n"
     "  float d[3][gl_MaxClipDistances];\n  d = gl_ClipDistanceIn;\n"
     "  ok = int(c[2][7] + d[1][0]);\n  gl_Position = gl_PositionIn[0];\n  EmitVertex();\n}\n",
     0,
     {},
     {"GL_ARB_geometry_shader4", "GL_ARB_arrays_of_arrays"}},
    {"WholeClipDistanceInIsAnArrayOfArraysArgument",
     kCompat,
     kGeom,
     "#version 130\n#extension GL_ARB_geometry_shader4 : enable\n"
     "#extension GL_ARB_arrays_of_arrays : enable\n"
     "in float gl_ClipDistanceIn[3][gl_MaxClipDistances];\nflat out int ok;\n"
     "bool test(float c[3][gl_MaxClipDistances]) { return c[2][7] == 9.0; }\n"
     "void main() {\n  ok = int(test(gl_ClipDistanceIn));\n"
     "  gl_Position = gl_PositionIn[0];\n  EmitVertex();\n}\n",
     0,
     {},
     {"GL_ARB_geometry_shader4", "GL_ARB_arrays_of_arrays"}},
    {"WholeClipDistanceInDoesNotConvertToOtherVertexCounts",
     kCompat,
     kGeom,
     "#version 130\n#extension GL_ARB_geometry_shader4 : enable\n"
     "#extension GL_ARB_arrays_of_arrays : enable\n"
     "in float gl_ClipDistanceIn[3][gl_MaxClipDistances];\nflat out int ok;\n"
     "void main() {\n  float c[2][gl_MaxClipDistances] = gl_ClipDistanceIn;\n"
     "  ok = int(c[1][7]);\n  gl_Position = gl_PositionIn[0];\n  EmitVertex();\n}\n",
     1,
     {"cannot convert from"},
     {"GL_ARB_geometry_shader4", "GL_ARB_arrays_of_arrays"}},
    {"WholeClipDistanceInMatchesNoParameterOfOtherSizes",
     kCompat,
     kGeom,
     "#version 130\n#extension GL_ARB_geometry_shader4 : enable\n"
     "#extension GL_ARB_arrays_of_arrays : enable\n"
     "in float gl_ClipDistanceIn[3][gl_MaxClipDistances];\nflat out int ok;\n"
     "bool test(float c[gl_MaxClipDistances]) { return c[7] == 9.0; }\n"
     "void main() {\n  ok = int(test(gl_ClipDistanceIn));\n"
     "  gl_Position = gl_PositionIn[0];\n  EmitVertex();\n}\n",
     1,
     {"no matching overloaded function"},
     {"GL_ARB_geometry_shader4", "GL_ARB_arrays_of_arrays"}},
    {"TexCoordInIsReservedWithoutTheExtension",
     kCompat,
     kVert,
     "#version 110\nvarying vec4 gl_TexCoordIn[2];\nvoid main() { gl_Position = vec4(0.0); }\n",
     1,
     {"reserved built-in name"},
     {"GL_ARB_geometry_shader4"}},
    {"VaryingInIsTwoStorageWordsInAVertexShader",
     kCompat,
     kVert,
     "#version 120\n#extension GL_ARB_geometry_shader4 : enable\nvarying in float a;\n"
     "void main() { gl_Position = vec4(a); }\n",
     1,
     {"inconsistent qualifiers: storage"},
     {"GL_ARB_geometry_shader4"}},
    // A const initialized by a run-time value is a read-only variable from
    // 4.20 on and with GL_ARB_shading_language_420pack; it is still no
    // constant expression.
    {"ConstFromUniformAt130",
     kCompat,
     kFrag,
     "#version 130\nuniform vec4 c;\nout vec4 o;\nvoid main() { const vec4 k = c; o = k; }\n",
     1,
     {"assigning non-constant to"}},
    {"ConstFromUniformWith420pack",
     kCompat,
     kFrag,
     "#version 130\n#extension GL_ARB_shading_language_420pack : enable\nuniform vec4 c;\n"
     "out vec4 o;\nvoid main() { const vec4 k = c + vec4(1.0); o = k; }\n",
     0,
     {},
     {"GL_ARB_shading_language_420pack"}},
    {"ConstFromUniformAt420",
     kCompat,
     kFrag,
     "#version 420\nuniform vec4 c;\nout vec4 o;\nvoid main() { const vec4 k = c; o = k; }\n",
     0,
     {}},
    {"RunTimeConstIsNoArraySize",
     kCompat,
     kFrag,
     "#version 130\n#extension GL_ARB_shading_language_420pack : enable\nuniform int n;\n"
     "out vec4 o;\nvoid main() { const int k = n; float a[k]; o = vec4(0.0); }\n",
     1,
     {},
     {"GL_ARB_shading_language_420pack"}},
    {"RunTimeConstIsReadOnly",
     kCompat,
     kFrag,
     "#version 420\nuniform vec4 c;\nout vec4 o;\nvoid main() { const vec4 k = c; k = vec4(0.0); o = k; }\n",
     1,
     {}},
};

class LanguageRules : public ::testing::TestWithParam<RuleCase> {};

TEST_P(LanguageRules, GivesItsResultAndLogLines) {
    const RuleCase& c = GetParam();
    std::set<std::string> extensions = DesktopExtensions();
    extensions.insert(c.extraExtensions.begin(), c.extraExtensions.end());
    GlslSession session(c.api == kEs31 ? EsApi() : CompatApi(), extensions);
    const GlslCompileOutput out = session.Compile({c.source}, c.stage);
    EXPECT_EQ(out.result != 0 ? 1 : 0, c.result) << out.infoLog;
    for (const char* line : c.logLines) {
        EXPECT_NE(out.infoLog.find(line), std::string::npos) << line << "\n" << out.infoLog;
    }
}

INSTANTIATE_TEST_SUITE_P(Shaders, LanguageRules, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<RuleCase>& info) {
                             return std::string(info.param.name);
                         });

// gl_VerticesIn of the geometry extensions without an input layout is the
// vertex count of the program's input type (1, 2, 3, 4 or 6), known at the
// link. Where it must be a constant expression, the compile before the link
// folds it to the first count that makes the shader valid (none: the shader
// does not compile); the link gives its own count. A use that needs no
// constant stays unfolded.
struct VerticesInCase {
    const char* name;
    int32_t given;     // the link's count, -1 before the link
    const char* body;  // declarations and statements of main
    int result;        // 0 compiles
    int32_t folded;    // the count folded to, -1 none
};

void PrintTo(const VerticesInCase& c, std::ostream* os) {
    *os << c.name;
}

const VerticesInCase kVerticesInCases[] = {
    {"ConstInitializer", -1, "const int k = gl_VerticesIn; c = float(k);", 0, 1},
    // An array size must be positive: 4 is the first count above 3.
    {"ArraySizeFirstValidCount", -1, "float a[gl_VerticesIn - 3]; c = float(a.length());", 0, 4},
    {"ArraySizeNoValidCount", -1, "float a[gl_VerticesIn - 6]; c = float(a.length());", 1, -1},
    // A sampler-array index and a texel offset (array size 2n-2 > 0, index
    // 2n-2 < 10, offset 2n-2 <= 7): the first count is 2.
    {"SamplerIndexAndOffset", -1,
     "float a[gl_VerticesIn * 2 - 2]; const int v = gl_VerticesIn * 2 - 2;\n"
     "  c = texture(ts[gl_VerticesIn * 2 - 2], vec2(0.0)).x + a[n] + float(v)\n"
     "    + textureOffset(t, vec2(0.0), ivec2(gl_VerticesIn * 2 - 2)).x;",
     0, 2},
    // A uniform is no constant for any count.
    {"UniformOperandStaysNonConstant", -1, "const int k = gl_VerticesIn + n; c = float(k);", 1, -1},
    {"LoopBoundNeedsNoConstant", -1, "for (int i = 0; i < gl_VerticesIn; i++) c += float(i);", 0,
     -1},
    {"LinkCountThatFits", 3, "int a[gl_VerticesIn == 3 ? 1 : -1]; c = float(a.length());", 0, 3},
    {"LinkCountThatDoesNotFit", 2, "int a[gl_VerticesIn == 3 ? 1 : -1]; c = float(a.length());", 1,
     -1},
};

class VerticesIn : public ::testing::TestWithParam<VerticesInCase> {};

TEST_P(VerticesIn, FoldsToTheLinkCountOrTheFirstValidOne) {
    const VerticesInCase& c = GetParam();
    std::set<std::string> extensions = DesktopExtensions();
    extensions.insert("GL_ARB_geometry_shader4");
    GlslSession session(CompatApi(), extensions);
    session.verticesIn = c.given;
    const std::string source = std::string(
                                   "#version 130\n#extension GL_ARB_geometry_shader4 : enable\n"
                                   "uniform int n;\nuniform sampler2D t;\n"
                                   "uniform sampler2D ts[10];\nvarying out float c;\n"
                                   "void main() {\n  c = 0.0;\n  ") +
                               c.body + "\n  gl_Position = gl_PositionIn[0];\n  EmitVertex();\n}\n";
    const GlslCompileOutput out = session.Compile({source}, kGeom);
    EXPECT_EQ(out.result != 0 ? 1 : 0, c.result) << out.infoLog;
    if (c.result == 0) EXPECT_EQ(session.ir->verticesInFolded, c.folded);
}

INSTANTIATE_TEST_SUITE_P(Shaders, VerticesIn, ::testing::ValuesIn(kVerticesInCases),
                         [](const ::testing::TestParamInfo<VerticesInCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

}  // namespace language_rules_test
