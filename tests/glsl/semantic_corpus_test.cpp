// A corpus of small shaders with their expected result and log lines:
// overload resolution under the 1.20 and 4.00 rules, implicit conversion
// and operand promotion, constructor argument checks and the built-in
// function table's stages, versions and extensions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/glsl/glsl_test_support.h"

namespace semantic_corpus_test {

namespace {

// kEs offers no extension; kEs31 those of a desktop context.
enum Api { kCompat, kCore, kEs, kEs31 };

struct CorpusCase {
    const char* name;
    Api api;
    int32_t stage;
    const char* source;
    int result;                            // 0 compiles, else fails
    std::vector<const char*> logLines;     // each must occur in the log
    std::vector<const char*> treeLines;    // each must occur in the tree
    int countedLine = 0;                   // how often logLines[0] occurs (0: any)
};

// A case prints as its name (the default printer dumps the record's bytes,
// padding included).
void PrintTo(const CorpusCase& c, std::ostream* os) {
    *os << c.name;
}

constexpr int32_t kVert = 0, kTesc = 1, kTese = 2, kFrag = 4, kComp = 5;

const CorpusCase kCases[] = {
    // Overload resolution.
    {"NoConversionIn110", kCompat, kFrag,
     "#version 110\nfloat f(float x) { return x; }\nvoid main() { float y = f(1); }\n", 1,
     {"ERROR: 0:3: 'f' : no matching overloaded function found - implicit conversion not allowed"}, {}},
    // The lenient profile resolves by the 4.00 rules; the argument's
    // conversion warns.
    {"LenientProfileWarnsAndResolves", kCompat, kFrag,
     "float f(float x) { return x; }\nvoid main() { float y = f(1); }\n", 0,
     {"WARNING: 0:2: 'assign' : implicit type conversion allowed from GLSL 1.20"},
     {"FunctionCall f(f1;"}},
    // An element of a parameter (whose type named itself for the function's
    // signature) is a value of the element type: the call matches exactly.
    {"ElementOfAnArrayParameterMatchesExactly", kCompat, kFrag,
     "#version 110\nfloat g(float x) { return x; }\n"
     "float h(float f[4]) { return g(f[3]); }\nvoid main() { float a[4]; h(a); }\n",
     0, {}, {"FunctionCall g(f1;"}},
    {"ComponentOfAVectorParameterMatchesExactly", kCompat, kFrag,
     "#version 110\nfloat g(float x) { return x; }\n"
     "float h(vec4 v) { return g(v[1]); }\nvoid main() { h(vec4(1.0)); }\n",
     0, {}, {"FunctionCall g(f1;"}},
    {"EsRefusesEveryConversion", kEs, kFrag,
     "precision mediump float;\nfloat f(float x) { return x; }\nvoid main() { float y = f(1); }\n",
     1, {"no matching overloaded function found - implicit conversion not allowed"}, {}},
    {"Ambiguous120", kCompat, kFrag,
     "#version 120\nvoid f(float a, int b) {}\nvoid f(int a, float b) {}\nvoid main() { f(1, 1); }\n",
     1, {"'f' : ambiguous result of function search using implicit conversion"}, {}},
    {"Ambiguous400", kCompat, kFrag,
     "#version 400\nvoid f(float a, int b) {}\nvoid f(int a, float b) {}\nvoid main() { f(1, 1); }\n",
     1, {"'f' : ambiguous result of function search using implicit conversion"}, {}},
    {"FloatBeatsDouble", kCompat, kFrag,
     "#version 400\nvoid f(float a) {}\nvoid f(double a) {}\nvoid main() { f(1); }\n", 0, {},
     {"FunctionCall f(f1;"}},
    {"BetterOnTheFirstArgument", kCompat, kFrag,
     "#version 400\nvoid f(float a, double b) {}\nvoid f(double a, float b) {}\n"
     "void main() { f(1, 1); }\n",
     0, {}, {"FunctionCall f(f1;d1;"}},
    {"UndeclaredUnder400", kCompat, kFrag, "#version 400\nvoid main() { g(1.0); }\n", 1,
     {"'g' : function name expected"}, {}},
    {"UndeclaredUnder120", kCompat, kFrag, "#version 120\nvoid main() { g(1.0); }\n", 1,
     {"'g' : no matching overloaded function found (using implicit conversion)"}, {}},
    {"InoutNeverConvertsUnder120", kCompat, kFrag,
     "#version 120\nvoid f(inout float a) {}\nvoid main() { int i = 1; f(i); }\n", 1,
     {"no matching overloaded function found (using implicit conversion)"}, {}},
    // Only a converted argument needs the conversion rules: an inout one of
    // the parameter's own type still matches.
    {"InoutOfItsOwnTypeBesideAConvertedOut120", kCompat, kFrag,
     "#version 120\nvoid f(inout int i, out int x) { x = i; i = 0; }\n"
     "void main() { int i = 1; vec4 v; f(i, v[i]); }\n",
     0, {}, {"CallCopyBack", "FunctionCall f(i1;i1;", "ConvIntToFloat"}},
    {"OutThroughATemporary", kCompat, kFrag,
     "#version 400\nvoid f(out int a) { a = 1; }\nvoid main() { float x; f(x); }\n", 0, {},
     {"CallCopyBack", "FunctionCall f(i1;", "ConvIntToFloat"}},
    {"ConstantToOut", kCompat, kFrag,
     "#version 400\nvoid f(out float a) { a = 1.0; }\nvoid main() { f(2.0); }\n", 1,
     {"Constant value cannot be passed for 'out' parameters."}, {}},
    {"ImageAtomicNeedsR32", kCompat, kFrag,
     "#version 430\nlayout(rgba8ui) uniform uimage2D img;\n"
     "void main() { imageAtomicAdd(img, ivec2(0), 1u); }\n",
     1, {"imageAtomic* functions can only operate on r32u or r32ui image formats."}, {}},
    {"ImageLoadNeedsAFormat", kCompat, kFrag,
     "#version 430\nwriteonly uniform image2D img;\nout vec4 c;\n"
     "void main() { c = imageLoad(img, ivec2(0)); }\n",
     1, {"imageLoad function cannot access the image defined without layout format qualifier"}, {}},
    {"ModfIntoAConstant", kCompat, kFrag,
     "#version 400\nvoid main() { float f = modf(1.5, 2.0); }\n", 1,
     {"'Error' : Constant value cannot be passed for 'out' parameters."}, {}},
    {"CarryIntoAConstant", kCompat, kFrag,
     "#version 400\nvoid main() { uint s = uaddCarry(1u, 2u, 3u); }\n", 1,
     {"Constant value cannot be passed for 'out' parameters."}, {}},
    {"OutArgumentsOfBuiltIns", kCompat, kFrag,
     "#version 400\nvoid main() { float i; float f = modf(1.5, i); uint c; uint s = "
     "uaddCarry(1u, 2u, c); int e; float m = frexp(8.0, e); }\n",
     0, {}, {"Modf (float)", "UaddCarry (uint)", "Frexp (float)"}},
    {"AtomicOnALocal", kCompat, kComp,
     "#version 430\nlayout(local_size_x = 1) in;\nvoid main() { int l = 0; atomicAdd(l, 1); }\n", 1,
     {"'atomicAdd' : first argument should be shared or buffer"}, {}},
    {"AtomicOnSharedAndBufferStorage", kCompat, kComp,
     "#version 430\nlayout(local_size_x = 1) in;\nshared int s[2];\nbuffer B { int x; } b;\n"
     "buffer C { uint y; };\n"
     "void main() { atomicAdd(s[1], 1); atomicMax(b.x, 1); atomicCompSwap(y, 1u, 2u); }\n",
     0, {}, {}},
    // Implicit conversion and promotion.
    {"NoImplicitConversionIn110", kCompat, kFrag,
     "#version 110\nvoid main() { float x = 1 + 2.0; }\n", 1,
     {"'assign' : implicit conversion between types not allowed in ES 2.0"}, {}, 2},
    {"SumFoldsIn120", kCompat, kFrag, "#version 120\nvoid main() { float x = 1 + 2.0; }\n", 0,
     {}, {"Constant 3 (const float)"}},
    {"IntVariableConverts", kCompat, kFrag,
     "#version 120\nvoid main() { int i = 1; float x = i + 2.0; }\n", 0, {}, {"ConvIntToFloat"}},
    {"LenientWarnsOnConversion", kCompat, kFrag, "void main() { float x = 1 + 2.0; }\n", 0,
     {"WARNING: 0:1: 'assign' : implicit type conversion allowed from GLSL 1.20"}, {}},
    {"Es300RefusesIntToFloat", kEs, kFrag,
     "#version 300 es\nprecision mediump float;\nvoid main() { float x = 1 + 2.0; }\n", 1,
     {"implicit conversion between types not allowed in ES 2.0"}, {}},
    {"IntToUintRefusedAt330", kCompat, kFrag,
     "#version 330\nvoid main() { int i = 1; uint u = 2u; uint s = u + i; }\n", 1, {}, {}},
    {"IntToUintWithGpuShader5", kCompat, kFrag,
     "#version 330\n#extension GL_ARB_gpu_shader5 : enable\n"
     "void main() { int i = 1; uint u = 2u; uint s = u + i; }\n",
     0, {}, {"ConvIntToUint"}},
    {"IntToUintAt400", kCompat, kFrag,
     "#version 400\nvoid main() { int i = 1; uint u = 2u; uint s = u + i; }\n", 0, {}, {}},
    {"FloatToDoubleAt400", kCompat, kFrag,
     "#version 400\nvoid main() { float f = 1.0; double d = f; }\n", 0, {},
     {"ConvFloatToDouble"}},
    {"UintToIntNever", kCompat, kFrag, "#version 430\nvoid main() { uint u = 1u; int i = u; }\n",
     1, {}, {}},
    {"ShiftCountConverts", kCompat, kFrag,
     "#version 130\nvoid main() { uint x = 1u; uint y = x << 2; }\n", 0, {}, {}},
    {"VectorTimesMatrix", kCompat, kFrag,
     "#version 120\nuniform mat3 m;\nuniform vec3 v;\nvoid main() { vec3 r = v * m; }\n", 0, {},
     {"VectorTimesMatrix (3-component vector of float)"}},
    {"MatrixTimesVector", kCompat, kFrag,
     "#version 120\nuniform mat2x3 m;\nuniform vec2 v;\nvoid main() { vec3 r = m * v; }\n", 0, {},
     {"MatrixTimesVector (3-component vector of float)"}},
    {"MatrixShapesMismatch", kCompat, kFrag,
     "#version 120\nuniform mat3 a;\nuniform mat2 b;\nvoid main() { mat3 r = a * b; }\n", 1, {}, {}},
    {"VectorTimesMatrixAssign", kCompat, kFrag,
     "#version 120\nuniform mat3 m;\nvoid main() { vec3 v = vec3(1.0); v *= m; }\n", 0, {},
     {"VectorTimesMatrixAssign"}},
    {"ScalarTimesVectorAssign", kCompat, kFrag,
     "#version 120\nvoid main() { float f = 1.0; f *= vec3(1.0); }\n", 1, {}, {}},
    {"Mat4TimesMat3Assign", kCompat, kFrag,
     "#version 120\nvoid main() { mat4 a = mat4(1.0); a *= mat3(1.0); }\n", 1, {}, {}},
    {"FloatToIntAssignment", kCompat, kFrag,
     "#version 430\nvoid main() { float b = 1.0; int a; a = b; }\n", 1, {}, {}},
    {"VectorsOfTwoSizes", kCompat, kFrag,
     "#version 430\nvoid main() { vec3 a = vec3(1.0) + vec2(1.0); }\n", 1, {}, {}},
    // Field selection.
    {"SwizzleOutOfRange", kCompat, kFrag,
     "#version 120\nvoid main() { vec3 v = vec3(1.0); vec4 w = v.xyzw; }\n", 1,
     {"'xyzw' : vector field selection out of range"}, {}},
    {"SwizzleOfTwoSets", kCompat, kFrag,
     "#version 120\nvoid main() { vec3 v = vec3(1.0); vec2 w = v.xg; }\n", 1,
     {"'xg' : illegal - vector component fields not from the same set"}, {}},
    {"SwizzleTooLong", kCompat, kFrag,
     "#version 120\nvoid main() { vec4 v = vec4(1.0); vec4 w = v.xyzwx; }\n", 1,
     {"'xyzwx' : illegal vector field selection"}, {}},
    {"ScalarSwizzleAt420", kCompat, kFrag,
     "#version 420\nvoid main() { float f = 1.0; float g = f.x; }\n", 0, {}, {"IndexDirect (float)"}},
    {"ScalarSwizzleAt330", kCompat, kFrag,
     "#version 330\nvoid main() { float f = 1.0; float g = f.x; }\n", 1,
     {"'x' :  field selection requires structure, vector, or matrix on left hand side"}, {}},
    {"LengthNeedsTheExtensionIn110", kCompat, kFrag,
     "#version 110\nvoid main() { float a[2]; int n = a.length(); }\n", 1,
     {"'GL_3DL_array_objects' :  extension is disabled or not available"}, {}},
    {"LengthOfASizedArray", kCompat, kFrag,
     "#version 430\nvoid main() { float a[3]; int n = a.length(); }\n", 0, {},
     {"Constant 3 (const int)"}},
    {"ArrayTakesOnlyLength", kCompat, kFrag,
     "#version 430\nvoid main() { float a[3]; int n = a.foo; }\n", 1,
     {"'.' : dot operator to an array only takes length()"}, {}},
    {"ConstantSwizzleFolds", kCompat, kFrag,
     "#version 120\nvoid main() { const vec4 c = vec4(1.0, 2.0, 3.0, 4.0); vec2 v = c.zy; }\n", 0,
     {}, {"Constant 3 2 (const 2-component vector of float)"}},
    {"MatrixColumnField", kCompat, kFrag,
     "#version 120\nvoid main() { mat2 m = mat2(1.0); float a = m._1; }\n", 1,
     {"'.' :  non-scalar fields not implemented yet"}, {}},
    {"MatrixFieldOfOtherCharacters", kCompat, kFrag,
     "#version 120\nvoid main() { mat2 m = mat2(1.0); float a = m.x1; }\n", 1,
     {"'x1' : illegal matrix field selection"}, {}},
    {"SubroutineArrayWithoutIndex", kCompat, kFrag,
     "#version 400\nsubroutine float F(float);\nsubroutine (F) float one(float v) { return v; }\n"
     "subroutine uniform F subs[2];\nvoid main() { float x = subs(1.0); }\n",
     1, {"'subs' : array requires index to make call"}, {}},
    {"SubroutineArrayElementCall", kCompat, kFrag,
     "#version 400\nsubroutine float F(float);\nsubroutine (F) float one(float v) { return v; }\n"
     "subroutine uniform F subs[2];\nvoid main() { float x = subs[1](1.0); }\n",
     0, {}, {"SubroutineCall"}},
    {"SubroutineArrayOfArraysElementCall", kCompat, kFrag,
     "#version 430\nsubroutine float F(float);\nsubroutine (F) float one(float v) { return v; }\n"
     "subroutine uniform F subs[2][3];\nuniform uint k;\n"
     "void main() { float x = subs[1][2](1.0) + subs[k][k](2.0); }\n",
     0, {}, {"SubroutineCall"}},
    {"SubroutineArrayOfArraysOuterElementCall", kCompat, kFrag,
     "#version 430\nsubroutine float F(float);\nsubroutine (F) float one(float v) { return v; }\n"
     "subroutine uniform F subs[2][3];\nvoid main() { float x = subs[1](1.0); }\n",
     1, {"binary-expression function call can only be subroutine array dereference"}, {}},
    {"CallOfASwizzle", kCompat, kFrag,
     "#version 420\nvoid main() { vec2 v = vec2(1.0); float q = v.x(1.0); }\n", 1,
     {"binary-expression function call can only be subroutine array dereference"}, {}},
    {"NoSuchField", kCompat, kFrag,
     "#version 120\nstruct S { float a; };\nvoid main() { S s = S(1.0); float b = s.b; }\n", 1,
     {"'b' :  no such field in structure"}, {}},
    // Buffer members.
    {"WriteonlyMemberRead", kCompat, kFrag,
     "#version 430\nbuffer B { writeonly float x; float y; } b;\nvoid main() { b.y = b.x; }\n", 1,
     {"'x' : writeonly buffer member cant be read during assign"}, {}},
    {"ReadonlyMemberWritten", kCompat, kFrag,
     "#version 430\nbuffer B { readonly float x; } b;\nvoid main() { b.x = 1.0; }\n", 1,
     {"'x' : readonly buffer member cant be l-value for assign"}, {}},
    // L-values, case labels and scope checks.
    {"UniformIsNoLValue", kCompat, kFrag,
     "#version 120\nuniform float u;\nvoid main() { u = 1.0; }\n", 1,
     {"ERROR: 0:3: 'assign' :  l-value required \"u\" (can't modify a uniform)"}, {}},
    {"DuplicateSwizzleComponents", kCompat, kFrag,
     "#version 120\nvoid main() { vec4 v; v.xy = vec2(1.0); v.xx = vec2(1.0); }\n", 1,
     {"'assign' :  l-value of swizzle cannot have duplicate components"}, {}, 1},
    {"ElementOfALocalArray", kCompat, kFrag,
     "#version 120\nvoid main() { vec4 a[2]; int i = 1; a[i].x = 1.0; }\n", 0, {}, {}},
    {"ElementOfAUniformArray", kCompat, kFrag,
     "#version 120\nuniform vec4 a[2];\nvoid main() { int i = 1; a[i].x = 1.0; }\n", 1,
     {"l-value required \"a\" (can't modify a uniform)"}, {}},
    {"SumIsNoLValue", kCompat, kFrag,
     "#version 120\nvoid main() { float a, b, c; (a + b) = c; }\n", 1,
     {"'assign' :  l-value required \n"}, {}},
    {"IncrementOfAnInput", kCompat, kFrag, "#version 130\nin float x;\nvoid main() { x++; }\n", 1,
     {"'++' :  l-value required \"x\" (can't modify a varying)"}, {}},
    {"AttributeIsNoLValue", kCompat, kVert,
     "#version 120\nattribute vec4 a;\nvoid main() { a = vec4(0.0); gl_Position = a; }\n", 1,
     {"l-value required \"a\" (can't modify an attribute)"}, {}},
    {"FragCoordIsNoLValue", kCompat, kFrag,
     "#version 120\nvoid main() { gl_FragCoord = vec4(0.0); }\n", 1,
     {"l-value required \"gl_FragCoord\" (can't modify gl_FragCoord)"}, {}},
    {"SamplerParameterIsNoLValue", kCompat, kFrag,
     "#version 120\nvoid f(sampler2D s) { s = s; }\nvoid main() {}\n", 1,
     {"l-value required \"s\" (can't modify a sampler)"}, {}},
    {"FoldedConstantIsNoLValue", kCompat, kFrag,
     "#version 120\nvoid main() { const float k = 1.0; k = 2.0; }\n", 1,
     {"'assign' :  l-value required (can't modify a const)"}, {}},
    {"InParameterIsWritable", kCompat, kFrag,
     "#version 120\nvoid f(in float x) { x = 1.0; }\nvoid main() {}\n", 0, {}, {}},
    {"TwoDefaultLabels", kCompat, kFrag,
     "#version 130\nvoid main() { int x = 1; switch (x) { default: break; default: break; } }\n", 1,
     {"'default' : Duplicated label statement"}, {}, 1},
    {"TwoEqualCaseLabels", kCompat, kFrag,
     "#version 130\nvoid main() { int x = 1; switch (x) { case 1: break; case 2: break; case 1: "
     "break; } }\n",
     1, {"'case' : Duplicated label statement"}, {}, 1},
    {"CaseInANestedBlock", kCompat, kFrag,
     "#version 130\nvoid main() { int x = 1; switch (x) { case 2: { case 3: break; } } }\n", 1,
     {"'case' : Label not inside Switch scope"}, {}},
    {"CaseLabelsOfASwitch", kCompat, kFrag,
     "#version 130\nvoid main() { int x = 1; switch (x) { case 1: break; case 2: break; default: "
     "break; } }\n",
     0, {}, {}},
    {"UniformInsideAFunction", kCompat, kFrag,
     "#version 130\nvoid main() { uniform float q; }\n", 1,
     {"'uniform' : only allowed at global scope"}, {}},
    {"AttributeInAFragmentShader", kCompat, kFrag,
     "#version 120\nattribute vec4 a;\nvoid main() {}\n", 1,
     {"'attribute' :  supported in vertex shaders only "}, {}},
    {"SharedOutsideCompute", kCompat, kFrag, "#version 430\nshared float s;\nvoid main() {}\n", 1,
     {"'shared' :  supported in compute shaders only "}, {}},
    {"VaryingInEs300", kEs31, kFrag,
     "#version 300 es\nprecision mediump float;\nvarying vec4 v;\nvoid main() {}\n", 1,
     {"'varying' : not available in current GLSL version 11"}, {}},
    {"VaryingInDesktop140", kCore, kFrag,
     "#version 140\nvarying vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n", 0, {}, {}},
    {"InvariantInsideAFunction", kCompat, kVert,
     "#version 130\nvoid main() { invariant gl_Position; }\n", 1,
     {"'invariant' : only allowed at global scope"}, {}},
    {"InvariantOutputAndInput", kCompat, kFrag,
     "#version 130\nin vec4 v;\ninvariant v;\nvoid main() { gl_FragColor = v; }\n", 0, {}, {}},
    {"InvariantUniform", kCompat, kFrag,
     "#version 130\nuniform vec4 u;\ninvariant u;\nvoid main() {}\n", 1,
     {"'u' : redeclaration allowed only for built-in or user-defined output invariant"}, {}},
    {"InvariantBuiltInOutput", kCompat, kVert,
     "#version 130\ninvariant gl_Position;\nvoid main() { gl_Position = vec4(0.0); }\n", 0, {},
     {}},
    {"VoidStructMember", kCompat, kFrag, "#version 120\nstruct S { void v; };\nvoid main() {}\n",
     1, {"'v' : illegal use of type 'void'"}, {}},
    {"IntegerIndexRequired", kCompat, kFrag,
     "#version 120\nvoid main() { float a[2]; float i = 0.0; float b = a[i]; }\n", 1,
     {"'[]' : integer expression required"}, {}},
    {"BoolConditionRequired", kCompat, kFrag,
     "#version 120\nvoid main() { bvec2 b = bvec2(true); if (b) {} }\n", 1,
     {"boolean expression expected"}, {}},
    {"InterpolateAtALocal", kCompat, kFrag,
     "#version 400\nout vec4 c;\nvoid main() { vec4 v = vec4(0.0); c = interpolateAtCentroid(v); }\n",
     1,
     {"interpolation function only accepts an input variable or an input variable array element"},
     {}},
    {"InterpolateAtAnInputElement", kCompat, kFrag,
     "#version 400\nin vec4 v[2];\nout vec4 c;\nvoid main() { c = interpolateAtCentroid(v[1]); }\n",
     0, {}, {}},
    {"InterpolateAtAnElementOfAnArrayOfArrays", kCompat, kFrag,
     "#version 430\nin vec4 v[2][3];\nuniform int i;\nout vec4 c;\n"
     "void main() { c = interpolateAtSample(v[i][2], 0) + interpolateAtCentroid(v[1][i]); }\n",
     0, {}, {}},
    {"InterpolateAtAnElementOfALocalArrayOfArrays", kCompat, kFrag,
     "#version 430\nout vec4 c;\n"
     "void main() { vec4 v[2][2]; v[1][1] = vec4(0.0); c = interpolateAtCentroid(v[1][1]); }\n",
     1,
     {"interpolation function only accepts an input variable or an input variable array element"},
     {}},
    // Array dimensions and .length().
    {"ArraysOfArraysAt330", kCompat, kFrag, "#version 330\nvoid main() { float a[2][3]; }\n", 1,
     {"arrays of arrays supported with GLSL 4.3 or GLSL ES 3.1 or GL_ARB_arrays_of_arrays enabled"},
     {}},
    {"ArraysOfArraysAt430", kCompat, kFrag, "#version 430\nvoid main() { float a[2][3]; }\n", 0, {},
     {}},
    {"SamplerArrayTooBig", kCompat, kFrag, "#version 330\nuniform sampler2D s[17];\nvoid main() {}\n",
     1, {"array size too big"}, {}},
    {"SamplerArrayOf16", kCompat, kFrag, "#version 330\nuniform sampler2D s[16];\nvoid main() {}\n",
     0, {}, {}},
    {"LengthOfAVector", kCompat, kFrag,
     "#version 430\nvoid main() { vec3 v = vec3(1.0); mat2x4 m = mat2x4(1.0); int n = v.length() + m.length(); }\n",
     0, {}, {"Constant 5 (const int)"}},
    {"GeometryLengthNeedsTheInputLayout", kCompat, 3,
     "#version 430\nin vec4 p[];\nvoid main() { int n = p.length(); }\n", 1,
     {"missing \"layout in\" qualifier before input unsized array usage"}, {}},
    {"GeometryLengthFromTheLayout", kCompat, 3,
     "#version 430\nlayout(triangles) in;\nin vec4 p[];\nvoid main() { int n = p.length(); }\n", 0,
     {}, {"Constant 3 (const int)"}},
    {"GeometryLengthOfAnArrayInsideAVertex", kCompat, 3,
     "#version 430\nlayout(lines_adjacency) in;\nin Blk { float a[5]; } v[];\n"
     "void main() { int n = v[0].a.length() * 10 + v.length(); }\n",
     0, {}, {"Constant 54 (const int)"}},
    {"FloatArraySize", kCompat, kFrag, "#version 120\nvoid main() { float a[1.5]; }\n", 1,
     {"array size must be a constant integer expression"}, {}},
    {"ZeroArraySizeDeclaresOne", kCompat, kFrag,
     "#version 120\nvoid main() { float a[0]; a[0] = 1.0; }\n", 1,
     {"array size must be a positive integer"}, {}},
    {"InnerDimensionUnsized", kCompat, kFrag, "#version 430\nfloat a[2][];\nvoid main() {}\n", 1,
     {"only the outermost array dimension can be unsized"}, {}},
    {"TexCoordBeyondItsLimit", kCompat, kFrag,
     "#version 130\nvoid main() { gl_FragColor = gl_TexCoord[8]; }\n", 1,
     {"'[' :  gl_TexCoord can only have a max array size of up to gl_MaxTextureCoords"}, {}},
    {"TexCoordWithinItsLimit", kCompat, kFrag,
     "#version 130\nvoid main() { gl_FragColor = gl_TexCoord[7]; }\n", 0, {}, {}},
    {"GeometryInputSizeAgainstTheLayout", kCompat, 3,
     "#version 150\nlayout(lines) in;\nin vec4 p[3];\nvoid main() {}\n", 1,
     {"input array sizes have to be same as derived from layout  ( size=3 != 2 from layout)"}, {}},
    {"GeometryInputSizeGivesThePrimitive", kCompat, 3,
     "#version 150\nin vec4 p[6];\nvoid main() { int n = p.length(); }\n", 0, {},
     {"Constant 6 (const int)"}},
    {"GeometryLayoutAfterAnInferredPrimitive", kCompat, 3,
     "#version 150\nin vec4 p[3];\nlayout(lines) in;\nvoid main() {}\n", 1,
     {"Geometry shader input layout qualifier must match previous declaration (direct or inferred "
      "from input array size)"},
     {}},
    {"GeometryInputOfAnOddSize", kCompat, 3, "#version 150\nin vec4 p[5];\nvoid main() {}\n", 1,
     {"( size=5 != -1 from layout)"}, {}},
    {"GeometryIndirectIndexBeforeTheLayout", kCompat, 3,
     "#version 150\nin vec4 q[];\nvoid main() { int i = 0; gl_Position = q[i]; }\n", 1,
     {"layout must be declared before indexing unsized varying input array with a variable"}, {}},
    {"GeometryInputsArePerVertex", kCompat, 3,
     "#version 150\nlayout(triangles) in;\nin vec4 q[];\nvoid main() { int i = 0; gl_Position = "
     "q[i] + gl_in[i].gl_Position; }\n",
     0, {}, {"(varying unknown-sized array of verticies of 4-component vector of float)",
             "IndexIndirect (varying 4-component vector of float)"}},
    {"TessControlOutputSizeAgainstTheLayout", kCompat, kTesc,
     "#version 400\nlayout(vertices = 3) out;\nout vec4 o[4];\nvoid main() {}\n", 1,
     {"output array sizes have to be same as derived from layout  (size=4 != 3 from layout)"}, {}},
    {"TessControlLengths", kCompat, kTesc,
     "#version 400\nlayout(vertices = 3) out;\nout vec4 o[];\nin vec4 v[];\n"
     "void main() { int n = o.length() + v.length(); o[gl_InvocationID] = v[2]; }\n",
     0, {}, {"Constant 35 (const int)", "3-element array of verticies of 4-component vector"}},
    // The tessellation levels are arrays of 4 and 2: written and read
    // whole, compared, their lengths constant, a constant index past the
    // end refused. An unsized gl_ClipDistance takes no whole array until it
    // is redeclared with a size.
    {"TessLevelsWrittenWhole", kCompat, kTesc,
     "#version 400\nlayout(vertices = 3) out;\nvoid main() {\n"
     "gl_TessLevelOuter = float[4](1.0, 2.0, 3.0, 4.0);\n"
     "gl_TessLevelInner = float[2](5.0, 6.0);\n"
     "float o[4] = gl_TessLevelOuter; gl_TessLevelOuter = o; }\n",
     0, {}, {"Symbol gl_TessLevelOuter #2000000001 (out TessLevelOuter 4-element array of float)",
             "(out TessLevelInner 2-element array of float)"}},
    {"TessLevelsReadWhole", kCompat, kTese,
     "#version 400\nlayout(triangles) in;\nvoid main() {\n"
     "float o[4] = gl_TessLevelOuter; float i[2] = gl_TessLevelInner;\n"
     "bool e = gl_TessLevelInner == float[2](1.0, 1.0) && gl_TessLevelOuter != o;\n"
     "int n = gl_TessLevelOuter.length() * 10 + gl_TessLevelInner.length(); }\n",
     0, {}, {"Constant 42 (const int)", "(in TessLevelInner 2-element array of float)"}},
    {"TessLevelInnerPastItsSize", kCompat, kTesc,
     "#version 400\nlayout(vertices = 3) out;\nvoid main() { gl_TessLevelInner[2] = 1.0; }\n",
     1, {"array index out of range '2'"}, {}},
    {"TessLevelOuterOfAnotherSize", kCompat, kTesc,
     "#version 400\nlayout(vertices = 3) out;\n"
     "void main() { gl_TessLevelOuter = float[3](1.0, 2.0, 3.0); }\n",
     1, {"cannot convert from 'const 3-element array of float' to 'out TessLevelOuter 4-element "
         "array of float'"}, {}},
    {"ClipDistanceWholeOnceSized", kCompat, kVert,
     "#version 150\nout float gl_ClipDistance[2];\n"
     "void main() { gl_ClipDistance = float[2](1.0, -1.0); }\n", 0, {}, {}},
    {"ClipDistanceUnsizedTakesNoWholeArray", kCompat, kVert,
     "#version 150\nvoid main() { gl_ClipDistance = float[2](1.0, -1.0); }\n", 1,
     {"cannot convert from 'const 2-element array of float' to 'ClipDistanceOut unknown-sized "
      "array of float'"}, {}},
    {"LengthOfAnUnsizedGlobalIsDeferred", kCompat, kFrag,
     "#version 430\nfloat a[];\nvoid main() { int n = a.length(); a[2] = 1.0; }\n", 0, {},
     {"ArrayLength a (const int)"}},
    // A scalar has no length: from 4.20 the name is read as a swizzle.
    {"LengthOfAFloat", kCompat, kFrag,
     "#version 430\nvoid main() { float f = 1.0; int n = f.length(); }\n", 1,
     {"'length' : illegal vector field selection"}, {}},
    // Constant sub-values.
    {"ConstantArrayElementFolds", kCompat, kFrag,
     "#version 430\nvoid main() { const float a[2] = float[2](1.0, 2.0); float b = a[1]; }\n", 0,
     {}, {"Constant 2 (const float)"}},
    {"ConstantMatrixColumnFolds", kCompat, kFrag,
     "#version 120\nvoid main() { const mat2 m = mat2(1.0, 2.0, 3.0, 4.0); vec2 d = m[1]; }\n",
     0, {}, {"Constant 3 4 (const 2-component vector of float)"}},
    {"ConstantVectorComponentFolds", kCompat, kFrag,
     "#version 120\nvoid main() { const vec3 v = vec3(1.0, 2.0, 3.0); float c = v[2]; }\n", 0,
     {}, {"Constant 3 (const float)"}},
    {"ConstantArrayIndexedByAVariable", kCompat, kFrag,
     "#version 430\nvoid main() { int i = 1; const float a[2] = float[2](1.0, 2.0); float b = a[i]; "
     "}\n",
     0, {},
     {"IndexIndirect (float)\n          0:2 Symbol _hc;a #4 (2-element array of float)"}},
    {"ConstantArrayIndexPastTheEnd", kCompat, kFrag,
     "#version 430\nvoid main() { const float a[2] = float[2](1.0, 2.0); float b = a[2]; }\n", 1,
     {"'[' :  array field selection out of range '2'"}, {}},
    {"ConstantArrayIndexBelowZero", kCompat, kFrag,
     "#version 430\nvoid main() { const float a[2] = float[2](1.0, 2.0); float b = a[-1]; }\n",
     1, {"'[' :  array field selection out of range '-1'"}, {}},
    {"ConstantMatrixColumnPastTheEnd", kCompat, kFrag,
     "#version 120\nvoid main() { const mat2 m = mat2(1.0); vec2 d = m[2]; }\n", 1,
     {"'[' :  matrix field selection out of range '2'"}, {}},
    {"ConstantVectorComponentPastTheEnd", kCompat, kFrag,
     "#version 120\nvoid main() { const vec3 v = vec3(1.0); float c = v[3]; }\n", 1,
     {"'[' :  vector field selection out of range '3'"}, {}},
    // Constructors.
    {"TooManyArguments", kCompat, kFrag,
     "#version 120\nvoid main() { vec3 v = vec3(1.0, 2.0, 3.0, 4.0); }\n", 1,
     {"'constructor' : too many arguments"}, {}},
    {"NotEnoughData", kCompat, kFrag, "#version 120\nvoid main() { vec4 v = vec4(1.0, 2.0); }\n",
     1, {"'constructor' : not enough data provided for construction"}, {}},
    {"OneScalarIsEnough", kCompat, kFrag, "#version 120\nvoid main() { vec4 v = vec4(1.0); }\n",
     0, {}, {}},
    {"MatrixFromMatrixAlone", kCompat, kFrag,
     "#version 120\nvoid main() { mat2 m = mat2(mat3(1.0), 1.0); }\n", 1,
     {"matrix constructor from other matrix cannot use any other elements"}, {}},
    {"MatrixFromMatrixIn110", kCompat, kFrag,
     "#version 110\nvoid main() { mat2 m = mat2(mat3(1.0)); }\n", 1,
     {"'constructor' : constructing matrix from matrix (reserved in GLSL 1.10)"}, {}},
    {"StructFieldCount", kCompat, kFrag,
     "#version 120\nstruct S { float a; float b; float c; };\n"
     "void main() { S s = S(1.0, 2.0); }\n",
     1, {"Number of constructor parameters does not match the number of structure fields"}, {}},
    {"SamplerHasNoConstructor", kCompat, kFrag,
     "#version 120\nvoid main() { float f = sampler2D(1); }\n", 1,
     {"'sampler2D' : cannot construct this type"}, {}},
    {"IntConstantsFold", kCompat, kFrag, "#version 130\nvoid main() { vec2 v = vec2(1, 2); }\n",
     0, {}, {"Constant 1 2 (const 2-component vector of float)"}},
    {"Mat2OfAConstantVector", kCompat, kFrag,
     "#version 120\nvoid main() { mat2 m = mat2(vec4(1.0, 2.0, 3.0, 4.0)); }\n", 0, {},
     {"Constant 1 2 3 4 (const 2X2"}},
    // Declaration qualifier checks.
    {"EsIntegerOutputNeedsFlat", kEs31, kVert, "#version 300 es\nout int i;\nvoid main() { i = 1; }\n", 1,
     {"'ES3.0' : Integer vertex shader output must be qualified 'flat'"}, {}},
    {"EsFlatIntegerOutput", kEs31, kVert, "#version 300 es\nflat out int i;\nvoid main() { i = 1; }\n", 0,
     {}, {}},
    {"IndexNeedsLocation", kCompat, kFrag,
     "#version 330\nlayout(index = 1) out vec4 c;\nvoid main() { c = vec4(0.0); }\n", 1,
     {"'index layout qualifier' :  location is also required if index is provided"}, {}},
    {"SamplerArrayBindingLimit", kCompat, kFrag,
     "#version 420\nlayout(binding = 93) uniform sampler2D s[4];\nvoid main() {}\n", 1,
     {"sampler binding value must be less than GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS"}, {}},
    {"SamplerArrayWithinTheLimit", kCompat, kFrag,
     "#version 420\nlayout(binding = 92) uniform sampler2D s[4];\nvoid main() {}\n", 0, {}, {}},
    // Each element of an array of arrays takes a binding (96 units, 70
    // uniform blocks); the elements of a counter array share one binding
    // (8 counter buffer bindings).
    {"SamplerArrayOfArraysBindingLimit", kCompat, kFrag,
     "#version 430\nlayout(binding = 93) uniform sampler2D s[2][2];\nvoid main() {}\n", 1,
     {"sampler binding value must be less than GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS"}, {}},
    {"SamplerArrayOfArraysWithinTheLimit", kCompat, kFrag,
     "#version 430\nlayout(binding = 92) uniform sampler2D s[2][2];\nvoid main() {}\n", 0, {},
     {}},
    {"BlockArrayOfArraysBindingLimit", kCompat, kVert,
     "#version 430\nlayout(binding = 67) uniform B { float a; } i[2][2];\n"
     "void main() { gl_Position = vec4(i[1][1].a); }\n",
     1, {"ubo array binding value must be less than GL_MAX_UNIFORM_BUFFER_BINDING"}, {}},
    {"BlockArrayOfArraysWithinTheLimit", kCompat, kVert,
     "#version 430\nlayout(binding = 66) uniform B { float a; } i[2][2];\n"
     "void main() { gl_Position = vec4(i[1][1].a); }\n",
     0, {}, {}},
    {"CounterBindingLimit", kCompat, kFrag,
     "#version 430\nlayout(binding = 8) uniform atomic_uint x;\nvoid main() {}\n", 1,
     {"atomic counter binding must be less than GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS"}, {}},
    {"CounterArrayBindingLimit", kCompat, kFrag,
     "#version 430\nlayout(binding = 8) uniform atomic_uint x[2][2];\nvoid main() {}\n", 1,
     {"atomic counter binding must be less than GL_MAX_ATOMIC_COUNTER_BUFFER_BINDINGS"}, {}},
    {"CounterArrayOnTheLastBinding", kCompat, kFrag,
     "#version 430\nlayout(binding = 7) uniform atomic_uint x[2][2];\nvoid main() {}\n", 0, {},
     {}},
    {"BlockMemberStorage", kCompat, kFrag, "#version 330\nuniform B { in vec4 x; };\nvoid main() {}\n",
     1, {"inconsistent storage qualifiers in block uniform vs in"}, {}},
    // An element of an array of arrays of blocks is one row-major index
    // into its members' single dimension: [1][0][2] of [2][2][3] is 8, and
    // a run-time subscript is scaled by the elements under it.
    {"ThreeDeepBlockArrayElementIsOneIndex", kCompat, kVert,
     "#version 430\nout B { vec4 a; } i[2][2][3];\nvoid main() { i[1][0][2].a = vec4(1.0); }\n",
     0, {}, {"Symbol _O;B;a #3 (varying 12-element array of 4-component vector of float)",
             "Constant 8 (const int)"}},
    {"RunTimeBlockArraySubscriptBeforeAMemberArray", kCompat, kVert,
     "#version 430\nout B { vec4 a[2]; } i[2][5];\nuniform int x;\n"
     "void main() { i[1][x].a[1] = vec4(1.0); }\n",
     0, {},
     {"Symbol _O;B;a #3 (varying 10-element block array of 2-element array of 4-component "
      "vector of float)",
      "Add (uniform int)", "Constant 5 (const int)"}},
    // The fields of two structure members of an unnamed block share a name:
    // each is reached through its member, neither is named directly.
    {"FieldsOfStructureMembersOfAnUnnamedBlock", kCompat, kVert,
     "#version 150\nstruct A { float b[2]; };\nout Block { A a; A aa[2]; };\n"
     "void main() { a.b[1] = 1.0; aa[1].b[0] = 2.0; }\n",
     0, {}, {"Symbol _O;Block;a;b", "Symbol _O;Block;aa;b"}},
    {"FieldOfAStructureMemberIsNotNamedDirectly", kCompat, kVert,
     "#version 150\nstruct A { float b; };\nout Block { A a; };\nvoid main() { b = 1.0; }\n",
     1, {"'b' : undeclared identifier"}, {}},
    {"ConstArrayIn120", kCompat, kFrag, "#version 120\nvoid main() { const float a[2]; }\n", 1,
     {"variables with qualifier 'const' must be initialized"}, {}},
    {"BoolVertexInput", kCompat, kVert, "#version 330\nin bool b;\nvoid main() {}\n", 1,
     {"cannot be bool"}, {}},
    {"ComputeHasNoUserInputs", kCompat, kComp,
     "#version 430\nlayout(local_size_x = 1) in;\nin vec4 v;\nvoid main() {}\n", 1,
     {"'in' : user defined input is not allowed in compute shader"}, {}},
    // Qualifier merging.
    {"InconsistentLocationLastWins", kCompat, kFrag,
     "#version 330\nlayout(location = 1, location = 2) out vec4 c;\nvoid main() { c = vec4(0.0); }\n",
     0, {"WARNING: 0:2: 'location' : inconsistent location layout qualifier; using the last specified one"},
     {}},
    {"RedundantLocation", kCompat, kFrag,
     "#version 330\nlayout(location = 1, location = 1) out vec4 c;\nvoid main() { c = vec4(0.0); }\n",
     0, {"'location' : redundant location layout qualifier"}, {}},
    {"PrimitiveModeTwice", kCompat, 2, "#version 400\nlayout(triangles, triangles) in;\nvoid main() {}\n",
     1, {"inconsistent qualifiers: primitive mode"}, {}},
    {"TwoInterpolations", kCompat, kFrag,
     "#version 330\nsmooth flat in vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n", 1,
     {"inconsistent qualifiers: there are 2 interpolation qualifiers (smooth, flat) in declaration "
      "while only one is allowed"},
     {}},
    {"TwoStorages", kCompat, kFrag, "#version 330\nin out float x;\nvoid main() {}\n", 1,
     {"inconsistent qualifiers: storage"}, {}},
    {"RedundantMemoryQualifier", kCompat, kFrag,
     "#version 430\nlayout(r32f) readonly readonly uniform image2D img;\nvoid main() {}\n", 0,
     {"'readonly' : redundant memory qualifier"}, {}},
    {"TwoImageFormats", kCompat, kFrag,
     "#version 430\nlayout(rgba8) layout(r32f) uniform image2D img;\nvoid main() {}\n", 1,
     {"'r32f' : inconsistent layout format qualifier; using the last specified one"}, {}},
    {"EsInvariantInput", kEs, kFrag,
     "#version 300 es\nprecision mediump float;\ninvariant in vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n",
     1, {"'ES3.0' : inputs cannot be declared invariant"}, {}},
    // Initializers.
    {"ConstFloatFromInt", kCompat, kFrag,
     "#version 120\nvoid main() { const float f = 1; float g = f + 0.5; }\n", 0, {},
     {"Constant 1.5 (const float)"}},
    {"EsConstNeedsMatchingTypes", kEs, kFrag,
     "precision mediump float;\nvoid main() { const float f = 1; }\n", 1,
     {"'const' :  non-matching types for const initializer"}, {}},
    {"ConstUintRetagsTheBits", kCompat, kFrag,
     "#version 130\nvoid main() { const uint u = -1; uint v = u + 0u; }\n", 0, {},
     {"Constant 4294967295u (const uint)"}},
    {"ConstArrayKeepsAHiddenCopy", kCompat, kFrag,
     "#version 430\nvoid main() { const float a[2] = float[2](1.0, 2.0); }\n", 0, {},
     {"_hc;a"}},
    {"UniformInitializerIn120", kCompat, kFrag, "#version 120\nuniform float u = 1.0;\nvoid main() {}\n",
     0, {}, {}},
    {"UniformInitializerIn110", kCompat, kFrag, "#version 110\nuniform float u = 1.0;\nvoid main() {}\n",
     1, {" cannot initialize this type of qualifier "}, {}},
    {"InputInitializer", kCompat, kFrag,
     "#version 130\nin vec4 v = vec4(0.0);\nvoid main() {}\n", 1,
     {" cannot initialize this type of qualifier "}, {}},
    {"BraceListBuildsAConstructor", kCompat, kFrag,
     "#version 420\nvoid main() { vec2 v = {1, 2}; }\n", 0, {},
     {"Constant 1 2 (const 2-component vector of float)"}},
    {"BraceListColumns", kCompat, kFrag,
     "#version 420\nvoid main() { mat2 m = {vec2(1), vec2(2), vec2(3)}; }\n", 1,
     {"'=' :  number of expected columns (2) does not match received (3)"}, {}},
    {"BraceListOfAScalar", kCompat, kFrag, "#version 420\nvoid main() { float f = {1.0}; }\n", 1,
     {"'=' :  initialized variable is not an aggregate"}, {}},
    {"BraceListStructFields", kCompat, kFrag,
     "#version 420\nstruct S { float a; int b; };\nvoid main() { S s = {1.0}; }\n", 1,
     {"number of fields in struct (2) does not match number of initializers (1)"}, {}},
    // Built-in functions by stage, version and extension.
    {"BiasInTheFragmentStage", kCompat, kFrag,
     "#version 110\nuniform sampler2D s;\nvoid main() { gl_FragColor = texture2D(s, vec2(0.5), 1.0); }\n",
     0, {}, {}},
    {"BiasInTheVertexStage", kCompat, kVert,
     "#version 110\nuniform sampler2D s;\nvoid main() { gl_Position = texture2D(s, vec2(0.5), 1.0); }\n",
     0, {}, {}},
    {"LodInTheVertexStage", kCompat, kVert,
     "#version 110\nuniform sampler2D s;\n"
     "void main() { gl_Position = texture2DLod(s, vec2(0.5), 1.0); }\n",
     0, {}, {}},
    {"QueryLodNeedsVersion400", kCompat, kFrag,
     "#version 330\nuniform sampler2D s;\nout vec2 c;\nvoid main() { c = textureQueryLod(s, vec2(0.5)); }\n",
     1, {}, {}},
    {"QueryLODAt400", kCompat, kFrag,
     "#version 400\nuniform sampler2D s;\nout vec2 c;\n"
     "void main() { c = textureQueryLOD(s, vec2(0.5)); }\n",
     0, {}, {}},
    {"QueryLodAt400", kCompat, kFrag,
     "#version 400\nuniform sampler2D s;\nout vec2 c;\nvoid main() { c = textureQueryLod(s, vec2(0.5)); }\n",
     0, {}, {}},
    {"BarrierInTessControl", kCompat, kTesc,
     "#version 400\nlayout(vertices = 3) out;\nvoid main() { barrier(); }\n", 0, {}, {}},
    {"BarrierInCompute", kCompat, kComp,
     "#version 430\nlayout(local_size_x = 1) in;\nvoid main() { barrier(); memoryBarrierShared(); "
     "groupMemoryBarrier(); }\n",
     0, {}, {}},
    {"ImagesOnlyInFragmentAndCompute", kCompat, kVert,
     "#version 430\nlayout(r32f) uniform image2D img;\n"
     "void main() { gl_Position = imageLoad(img, ivec2(0)); }\n",
     1, {}, {}},
    {"NoiseOnDesktop", kCompat, kFrag, "#version 120\nvoid main() { float n = noise1(1.0); }\n", 0,
     {}, {}},
    {"NoNoiseInEs", kEs, kFrag,
     "precision mediump float;\nvoid main() { float n = noise1(1.0); }\n", 1, {}, {}},
    {"BitFunctionsAt400", kCompat, kFrag,
     "#version 400\nvoid main() { int n = bitCount(7) + findMSB(8u); uint r = bitfieldReverse(1u); }\n",
     0, {}, {}},
    {"GatherWithComponent", kCompat, kFrag,
     "#version 400\nuniform sampler2D s;\nout vec4 c;\nvoid main() { c = textureGather(s, vec2(0.5), 1); }\n",
     0, {}, {}},
    {"EsCompute31", kEs31, kComp,
     "#version 310 es\nlayout(local_size_x = 1) in;\nvoid main() { barrier(); }\n", 0, {}, {}},
};

class SemanticCorpus : public ::testing::TestWithParam<CorpusCase> {};

TEST_P(SemanticCorpus, GivesItsResultAndLogLines) {
    const CorpusCase& c = GetParam();
    const ContextApiInfo api =
        c.api >= kEs ? EsApi() : c.api == kCore ? CoreApi() : CompatApi();
    GlslSession session(api, c.api == kEs ? std::set<std::string>{} : DesktopExtensions());
    const GlslCompileOutput out = session.Compile({c.source}, c.stage, !c.treeLines.empty());
    EXPECT_EQ(out.result != 0 ? 1 : 0, c.result) << out.infoLog;
    for (const char* line : c.logLines) {
        EXPECT_NE(out.infoLog.find(line), std::string::npos) << line << "\n" << out.infoLog;
    }
    if (c.countedLine != 0) {
        EXPECT_EQ(CountLines(out.infoLog, c.logLines[0]), c.countedLine) << out.infoLog;
    }
    for (const char* line : c.treeLines) {
        EXPECT_NE(out.tree.find(line), std::string::npos) << line << "\n" << out.tree << out.infoLog;
    }
}

INSTANTIATE_TEST_SUITE_P(Shaders, SemanticCorpus, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<CorpusCase>& info) {
                             return std::string(info.param.name);
                         });

// The call node of the first call of `name` in the tree, or null.
GlslAggregateNode* FindCall(GlslNode* node, const std::string& name) {
    if (node == nullptr) return nullptr;
    if (GlslAggregateNode* a = node->AsAggregate()) {
        if (a->op == EOpFunctionCall &&
            std::string(a->name.data(), a->name.size()).rfind(name + "(", 0) == 0) {
            return a;
        }
        for (GlslNode* child : a->children) {
            if (GlslAggregateNode* found = FindCall(child, name)) return found;
        }
    } else if (GlslBinaryNode* b = node->AsBinary()) {
        if (GlslAggregateNode* found = FindCall(b->left, name)) return found;
        return FindCall(b->right, name);
    } else if (GlslUnaryNode* u = node->AsUnary()) {
        return FindCall(u->operand, name);
    }
    return nullptr;
}

// A sampling call takes the precision of its sampler, not the highest of
// its arguments.
TEST(FunctionCalls, SamplingTakesThePrecisionOfTheSampler) {
    GlslSession session(EsApi(), DesktopExtensions());
    const GlslCompileOutput out = session.Compile(
        {"#version 300 es\nprecision highp float;\nuniform lowp sampler2D s;\nin vec2 uv;\n"
         "out vec4 c;\nvoid main() { c = texture(s, uv) + vec4(dot(uv, uv)); }\n"},
        kFrag);
    ASSERT_EQ(out.result, 0) << out.infoLog;
    GlslAggregateNode* texture = FindCall(session.ir->root, "texture");
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(texture->children.size(), 2u);
    const int32_t sampler = texture->children[0]->AsTyped()->type.precision;
    const int32_t coordinate = texture->children[1]->AsTyped()->type.precision;
    ASSERT_NE(sampler, coordinate);
    EXPECT_EQ(texture->type.precision, sampler);
}

// The first node of operator `op` in the tree, or null.
GlslTypedNode* FindOperator(GlslNode* node, int32_t op) {
    if (node == nullptr) return nullptr;
    if (GlslAggregateNode* a = node->AsAggregate()) {
        if (a->op == op) return a;
        for (GlslNode* child : a->children) {
            if (GlslTypedNode* found = FindOperator(child, op)) return found;
        }
    } else if (GlslBinaryNode* b = node->AsBinary()) {
        if (b->op == op) return b;
        if (GlslTypedNode* found = FindOperator(b->left, op)) return found;
        return FindOperator(b->right, op);
    } else if (GlslUnaryNode* u = node->AsUnary()) {
        if (u->op == op) return u;
        return FindOperator(u->operand, op);
    } else if (GlslSelectionNode* s = node->AsSelection()) {
        for (GlslNode* part : {s->condition, s->trueBranch, s->falseBranch}) {
            if (GlslTypedNode* found = FindOperator(part, op)) return found;
        }
    }
    return nullptr;
}

// A built-in with an operator, called inside a comparison or a condition,
// takes the highest precision of its arguments (mediump 2, highp 3), as a
// user function's call does: with none of its own, the compiler gave it
// the precision of what encloses it, and a highp dot product in a
// condition was computed at a lower precision.
TEST(FunctionCalls, BuiltInOperatorsTakeTheHighestPrecisionOfTheirArguments) {
    const struct {
        const char* expression;
        int32_t op;
        int32_t precision;
    } cases[] = {
        {"dot(a, a) == 1.0", EOpDot, 3},
        {"sqrt(dot(a, m)) < 0.00001", EOpSqrt, 3},
        {"sqrt(dot(a, m)) < 0.00001", EOpDot, 3},
        {"length(m) < 1.0", EOpLength, 2},
        {"distance(a, m) < 1.0", EOpDistance, 3},
        {"unpackSnorm2x16(u) == a", EOpUnpackSnorm2x16, 3},
        {"mix(m.x, m.y, a.x) > 0.5", EOpMix, 3},
        {"mix(m.x, m.y, 0.5) > 0.5", EOpMix, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        GlslSession session(EsApi(), DesktopExtensions());
        const std::string source =
            std::string("#version 300 es\nprecision mediump float;\nuniform highp vec2 a;\n"
                        "uniform mediump vec2 m;\nuniform highp uint u;\nout vec4 c;\n"
                        "void main() { if (") +
            c.expression + ") c = vec4(1.0); else c = vec4(0.0); }\n";
        const GlslCompileOutput out = session.Compile({source.c_str()}, kFrag);
        ASSERT_EQ(out.result, 0) << out.infoLog;
        GlslTypedNode* call = FindOperator(session.ir->root, c.op);
        ASSERT_NE(call, nullptr);
        EXPECT_EQ(call->type.precision, c.precision);
    }
}


// A multi-argument constructor has the highest precision of its arguments
// (mediump 2, highp 3), as a single argument gives its own; with none, a
// comparison around it handed it the boolean's lowp, and highp components
// were assembled at low precision.
TEST(Constructors, TakeTheHighestPrecisionOfTheirArguments) {
    const struct {
        const char* expression;
        int32_t op;
        int32_t precision;
    } cases[] = {
        {"distance(vec4(a.x, a.y, a.x, a.y), vec4(1.0)) > 0.5", EOpConstructVec4, 3},
        {"vec2(m.x, m.y) == vec2(1.0)", EOpConstructVec2, 2},
        {"vec2(m.x, a.y) == vec2(1.0)", EOpConstructVec2, 3},
        {"vec3(m, a.x).z > 0.5", EOpConstructVec3, 3},
        {"vec2(m) == vec2(1.0)", EOpConstructVec2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expression);
        GlslSession session(EsApi(), DesktopExtensions());
        const std::string source =
            std::string("#version 300 es\nprecision mediump float;\nuniform highp vec2 a;\n"
                        "uniform mediump vec2 m;\nout vec4 c;\n"
                        "void main() { if (") +
            c.expression + ") c = vec4(1.0); else c = vec4(0.0); }\n";
        const GlslCompileOutput out = session.Compile({source.c_str()}, kFrag);
        ASSERT_EQ(out.result, 0) << out.infoLog;
        GlslTypedNode* constructor = FindOperator(session.ir->root, c.op);
        ASSERT_NE(constructor, nullptr);
        EXPECT_EQ(constructor->type.precision, c.precision);
    }
}

// The global variable `name` of the last compile, or null.
const GlslVariable* GlobalVariable(const GlslSession& session, const char* name) {
    for (GlslSymbol* symbol : session.ir->globalSymbols) {
        const GlslVariable* variable = symbol->AsVariable();
        if (variable != nullptr && *variable->name == name) return variable;
    }
    return nullptr;
}

// A structure or block member declared without a precision takes the
// default in scope where the structure is declared (lowp 1, mediump 2,
// highp 3), as a variable does; an explicit one stays. A varying
// structure's members are varyings of their own ("_I;s;a"), and with no
// precision a highp fragment input was interpolated at low precision.
TEST(StructureMembers, TakeTheDefaultPrecisionWhereTheirStructureIsDeclared) {
    const struct {
        int32_t stage;
        const char* declarations;
        const char* variable;  // the member's varying, or a structure variable
        int32_t precision;     // of the varying, or of the structure's first member
    } cases[] = {
        {kFrag, "precision highp float;\nstruct S { mat4 a; float g; };\nin S s;\n", "_I;s;a", 3},
        {kFrag, "precision highp float;\nstruct S { mat4 a; float g; };\nin S s;\n", "_I;s;g", 3},
        {kFrag, "precision mediump float;\nstruct S { vec4 a; };\nin S s;\n", "_I;s;a", 2},
        {kFrag, "precision mediump float;\nstruct S { highp vec4 a; };\nin S s;\n", "_I;s;a", 3},
        {kFrag, "precision highp float;\nstruct S { vec4 a; };\nprecision lowp float;\nin S s;\n",
         "_I;s;a", 3},
        {kVert, "struct S { vec4 a; };\nout S s;\n", "_O;s;a", 3},
        {kFrag, "precision lowp float;\nstruct S { vec2 a; };\nuniform S u;\n", "u", 1},
        {kFrag, "precision mediump int;\nprecision highp float;\nstruct S { ivec2 a; };\n"
                "uniform S u;\n",
         "u", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.declarations);
        GlslSession session(EsApi(), DesktopExtensions());
        const std::string output = c.stage == kFrag ? "out highp vec4 c;\n" : "";
        const std::string source = std::string("#version 300 es\n") + c.declarations + output +
                                   "void main() {}\n";
        const GlslCompileOutput out = session.Compile({source.c_str()}, c.stage);
        ASSERT_EQ(out.result, 0) << out.infoLog;
        const GlslVariable* variable = GlobalVariable(session, c.variable);
        ASSERT_NE(variable, nullptr);
        const GlslType& type = variable->type;
        if (type.members != nullptr) {
            ASSERT_FALSE(type.members->empty());
            EXPECT_EQ((*type.members)[0]->precision, c.precision);
        } else {
            EXPECT_EQ(type.precision, c.precision);
        }
    }
}

}  // namespace

}  // namespace semantic_corpus_test
