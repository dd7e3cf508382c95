// GLSL programs whose code generation the differential fuzzer found at
// fault, each run as IL, as optimised IL and as native code of every family
// and width, and compared with the results GLSL's rules give, computed on
// the host.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>

#include "tests/fuzz/program_results.h"

namespace glsl_fuzz {
namespace {

using Words4 = std::array<uint32_t, 4>;

const float kU[4] = {1.5f, -2.0f, 0.25f, 3.0f};
const std::vector<Uniform> kVec4 = {UniformOf(
    "u", "vec4", {FloatBits(kU[0]), FloatBits(kU[1]), FloatBits(kU[2]), FloatBits(kU[3])})};

// The body's four words h0 to h3 are stored for each lane.
GeneratedProgram StoredWords(const std::vector<std::string>& body,
                             const std::vector<std::string>& declarations = {},
                             std::vector<Uniform> uniforms = {}) {
    std::vector<std::string> lines = body;
    lines.push_back("  o[lane * 4] = h0; o[lane * 4 + 1] = h1;");
    lines.push_back("  o[lane * 4 + 2] = h2; o[lane * 4 + 3] = h3;");
    return ComputeLanes(declarations, lines, std::move(uniforms));
}

// d = dvec4(u) + lane / 2, then the body, whose four words h0 to h3 are
// stored for each lane.
GeneratedProgram Stored(const std::vector<std::string>& body) {
    std::vector<std::string> lines = {"  dvec4 d = dvec4(u) + double(lane) * 0.5lf;"};
    lines.insert(lines.end(), body.begin(), body.end());
    return StoredWords(lines, {"uniform vec4 u;"}, kVec4);
}

// Double k of d at the lane, as the program computes it (exactly).
double D(uint32_t lane, int k) {
    return static_cast<double>(kU[k]) + lane * 0.5;
}

uint32_t Int(double v) {
    return static_cast<uint32_t>(static_cast<int32_t>(v));
}

// The doubles of a dvec3 or dvec4's second register (z and w) converted to
// a 32-bit type or compared to a scalar bool, alone, in vectors and mixed
// with the first register's.
TEST(GlslProgramResults, DoublesOfTheSecondRegisterConvertAndCompare) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<Words4(uint32_t lane)> expected;
    };
    const Case cases[] = {
        {"ivec4",
         {"  ivec4 i = ivec4(d);",
          "  uint h0 = uint(i.x), h1 = uint(i.y), h2 = uint(i.z), "
          "h3 = uint(i.w);"},
         [](uint32_t l) {
             return Words4{Int(D(l, 0)), Int(D(l, 1)), Int(D(l, 2)), Int(D(l, 3))};
         }},
        {"int and uint scalars",
         {"  uint h0 = uint(int(d.z)), h1 = uint(d.w), h2 = uint(int(d.w) * 100 + int(d.z));",
          "  uint h3 = uint(int(d.x) + int(d.w));"},
         [](uint32_t l) {
             return Words4{Int(D(l, 2)), static_cast<uint32_t>(D(l, 3)),
                           Int(D(l, 3)) * 100 + Int(D(l, 2)), Int(D(l, 0)) + Int(D(l, 3))};
         }},
        {"uvec2 and ivec2 across the registers",
         {"  uvec2 a = uvec2(d.zw);", "  ivec2 b = ivec2(d.wy);",
          "  uint h0 = a.x, h1 = a.y, h2 = uint(b.x), h3 = uint(b.y);"},
         [](uint32_t l) {
             return Words4{static_cast<uint32_t>(D(l, 2)), static_cast<uint32_t>(D(l, 3)),
                           Int(D(l, 3)), Int(D(l, 1))};
         }},
        {"bool and bvec4",
         {"  bvec4 b = bvec4(d - dvec4(u));",
          "  uint h0 = uint(bool(d.z)), h1 = uint(b.z), h2 = uint(b.w), h3 = uint(b.x);"},
         [](uint32_t l) {
             const uint32_t on = l != 0 ? 1 : 0;
             return Words4{1, on, on, on};
         }},
        {"dvec3",
         {"  dvec3 e = d.xyz;", "  uint h0 = uint(int(e.z * 8.0lf)), h1 = uint(bool(e.z));",
          "  uint h2 = uint(e.z == d.z), h3 = uint(e.z != d.z);"},
         [](uint32_t l) {
             return Words4{Int(D(l, 2) * 8.0), 1, 1, 0};
         }},
        {"scalar == and !=",
         {"  uint h0 = uint(d.w == 3.0lf + 0.5lf * double(lane));", "  uint h1 = uint(d.w == d.x);",
          "  uint h2 = uint(d.z != d.w);", "  uint h3 = uint(d.z != 0.25lf);"},
         [](uint32_t l) {
             return Words4{1, 0, 1, l != 0 ? 1u : 0u};
         }},
        {"sign",
         {"  dvec4 s = sign(d - 1.0lf);", "  uint h0 = uint(int(s.z)), h1 = uint(int(s.w));",
          "  uint h2 = uint(int(s.x)), h3 = uint(int(s.y));"},
         [](uint32_t l) {
             const auto sign = [](double v) { return static_cast<uint32_t>((v > 0) - (v < 0)); };
             return Words4{sign(D(l, 2) - 1), sign(D(l, 3) - 1), sign(D(l, 0) - 1),
                           sign(D(l, 1) - 1)};
         }},
    };
    for (const Case& c : cases) ExpectEveryForm(c.name, Stored(c.body), c.expected);
}

// A literal vector or matrix indexed at run time: every component of the
// literal is there to be chosen, and a chosen column can be swizzled.
TEST(GlslProgramResults, LiteralsIndexedAtRunTimeKeepEveryComponent) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<Words4(uint32_t lane)> expected;
    };
    const float v[4] = {1.0f, 2.0f, 3.0f, 4.0f};
    const Case cases[] = {
        {"vec4",
         {"  uint h0 = floatBitsToUint(vec4(1.0, 2.0, 3.0, 4.0)[lane & 3]);",
          "  uint h1 = floatBitsToUint(vec4(1.0, 2.0, 3.0, 4.0).wzyx[lane & 3]);",
          "  uint h2 = floatBitsToUint(vec2(-1.5, 6.0)[lane & 1]);",
          "  uint h3 = floatBitsToUint(vec3(7.0, 8.0, 9.0)[lane % 3]);"},
         [&](uint32_t l) {
             const float two[2] = {-1.5f, 6.0f}, three[3] = {7.0f, 8.0f, 9.0f};
             return Words4{FloatBits(v[l & 3]), FloatBits(v[3 - (l & 3)]), FloatBits(two[l & 1]),
                           FloatBits(three[l % 3])};
         }},
        {"ivec4, uvec3 and bvec2",
         {"  uint h0 = uint(ivec4(-3, 5, -7, 9)[lane & 3]);",
          "  uint h1 = uvec3(10u, 20u, 30u)[lane % 3];",
          "  uint h2 = uint(bvec2(true, false)[lane & 1]);",
          "  uint h3 = uint(ivec2(11, 12).yx[lane & 1]);"},
         [](uint32_t l) {
             const int32_t i4[4] = {-3, 5, -7, 9};
             const uint32_t u3[3] = {10, 20, 30};
             return Words4{static_cast<uint32_t>(i4[l & 3]), u3[l % 3], (l & 1) == 0 ? 1u : 0u,
                           (l & 1) == 0 ? 12u : 11u};
         }},
        {"a matrix column, swizzled",
         {"  uint h0 = floatBitsToUint(mat2(1.0, 2.0, 3.0, 4.0)[lane & 1].x);",
          "  uint h1 = floatBitsToUint(mat2(1.0, 2.0, 3.0, 4.0)[lane & 1].yx.x);",
          "  uint h2 = floatBitsToUint(mat3(2.0)[lane % 3].z);",
          "  uint h3 = floatBitsToUint(mat2(1.0, 2.0, 3.0, 4.0)[lane & 1].yx.yx[1] + 1.0);"},
         [&](uint32_t l) {
             const uint32_t c = l & 1;
             return Words4{FloatBits(v[2 * c]), FloatBits(v[2 * c + 1]),
                           FloatBits(l % 3 == 2 ? 2.0f : 0.0f), FloatBits(v[2 * c + 1] + 1.0f)};
         }},
        {"a matrix column, swizzled and indexed",
         {"  const mat3 m = mat3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);",
          "  uint h0 = floatBitsToUint(m[lane % 3].zx[1]);",
          "  uint h1 = floatBitsToUint(m[lane % 3].zyx.y);",
          "  uint h2 = floatBitsToUint(m[lane % 3].zyx.xz[0]);",
          "  uint h3 = floatBitsToUint(dot(m[lane % 3].zy, vec2(1.0, 10.0)));"},
         [](uint32_t l) {
             const float c = 3.0f * static_cast<float>(l % 3);
             return Words4{FloatBits(c + 1), FloatBits(c + 2), FloatBits(c + 3),
                           FloatBits((c + 3) + 10 * (c + 2))};
         }},
        {"a matrix column, swizzled, indexed and given to a built-in",
         {"  const mat3 m = mat3(1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0, 9.0);",
          "  uint h0 = floatBitsToUint(dot(m[lane % 3].yz, vec2(1.0, 10.0)));",
          "  uint h1 = floatBitsToUint(dot(m[lane % 3].yx, vec2(1.0, 10.0)));",
          "  uint h2 = floatBitsToUint(dot(m[lane % 3].zxy, vec3(1.0, 10.0, 100.0)));",
          "  uint h3 = floatBitsToUint(max(m[lane % 3].yz, vec2(0.0)).x);"},
         [](uint32_t l) {
             const float c = 3.0f * static_cast<float>(l % 3);
             return Words4{FloatBits((c + 2) + 10 * (c + 3)), FloatBits((c + 2) + 10 * (c + 1)),
                           FloatBits((c + 3) + 100 * (c + 2) + 10 * (c + 1)), FloatBits(c + 2)};
         }},
    };
    for (const Case& c : cases) ExpectEveryForm(c.name, StoredWords(c.body), c.expected);
}

// Matrices and vectors computed at run time, not named, indexed at run
// time: a column or an element of any shape, both indexes chosen at run
// time, a constant column with a run-time element, products and transposes.
TEST(GlslProgramResults, ComputedValuesIndexedAtRunTimeReadTheChosenElement) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<Words4(uint32_t lane)> expected;
    };
    const auto& u = kU;
    const auto f = [](float v) { return FloatBits(v); };
    const Case cases[] = {
        {"both indexes at run time",
         {"  float x = float(lane);",
          "  uint h0 = floatBitsToUint(mat2(u.x, u.y, u.z, x)[lane & 1][(lane >> 1) & 1]);",
          "  uint h1 = floatBitsToUint(mat3(u.xyz, u.yzw, vec3(x))[lane % 3][(lane + 1) % 3]);",
          "  uint h2 = floatBitsToUint(mat2x3(u.xyz, u.wzy)[lane & 1][lane % 3]);",
          "  uint h3 = floatBitsToUint(mat4x2(u.xy, u.zw, u.yx, vec2(x))[lane & 3][1 - (lane & "
          "1)]);"},
         [&](uint32_t l) {
             const float x = static_cast<float>(l);
             const float m2[2][2] = {{u[0], u[1]}, {u[2], x}};
             const float m3[3][3] = {{u[0], u[1], u[2]}, {u[1], u[2], u[3]}, {x, x, x}};
             const float m23[2][3] = {{u[0], u[1], u[2]}, {u[3], u[2], u[1]}};
             const float m42[4][2] = {{u[0], u[1]}, {u[2], u[3]}, {u[1], u[0]}, {x, x}};
             return Words4{f(m2[l & 1][(l >> 1) & 1]), f(m3[l % 3][(l + 1) % 3]),
                           f(m23[l & 1][l % 3]), f(m42[l & 3][1 - (l & 1)])};
         }},
        {"a column at run time, a constant column's element at run time",
         {"  float x = float(lane);",
          "  uint h0 = floatBitsToUint(mat3(u.xyz, u.yzw, vec3(x))[lane % 3].z);",
          "  uint h1 = floatBitsToUint(dot(mat2(u.xy, u.zw)[lane & 1], vec2(1.0, 10.0)));",
          "  uint h2 = floatBitsToUint(mat4(u, u.yzwx, u.zwxy, vec4(x))[lane & 3].w);",
          "  uint h3 = floatBitsToUint(mat2(u.xy, x, u.w)[1][lane & 1]);"},
         [&](uint32_t l) {
             const float x = static_cast<float>(l);
             const float m3z[3] = {u[2], u[3], x};
             const float m4w[4] = {u[3], u[0], u[1], x};
             const float c1[2] = {x, u[3]};
             return Words4{f(m3z[l % 3]), f(u[2 * (l & 1)] + 10.0f * u[2 * (l & 1) + 1]),
                           f(m4w[l & 3]), f(c1[l & 1])};
         }},
        {"a product, a transpose and constructed vectors",
         {"  float x = float(lane);",
          "  uint h0 = floatBitsToUint((mat2(u.xy, u.zw) * mat2(x))[lane & 1][(lane >> 1) & 1]);",
          "  uint h1 = floatBitsToUint(transpose(mat2(u.xy, u.zw))[(lane >> 1) & 1][lane & 1]);",
          "  uint h2 = floatBitsToUint(vec4(u.w, u.z, x, u.x)[lane & 3]);",
          "  uint h3 = uint(ivec3(lane, -lane, 7)[lane % 3]);"},
         [&](uint32_t l) {
             const float x = static_cast<float>(l);
             const float v4[4] = {u[3], u[2], x, u[0]};
             const int32_t i3[3] = {static_cast<int32_t>(l), -static_cast<int32_t>(l), 7};
             return Words4{f(u[2 * (l & 1) + ((l >> 1) & 1)] * x),
                           f(u[2 * (l & 1) + ((l >> 1) & 1)]), f(v4[l & 3]),
                           static_cast<uint32_t>(i3[l % 3])};
         }},
    };
    for (const Case& c : cases)
        ExpectEveryForm(c.name, StoredWords(c.body, {"uniform vec4 u;"}, kVec4), c.expected);
}

// An array of arrays built from inner arrays that are not constants: every
// inner array fills its own run of elements, read at constant and run-time
// indexes.
TEST(GlslProgramResults, ArraysOfArraysTakeEveryElementOfTheirInnerArrays) {
    const std::vector<Uniform> uniforms = {UniformOf("k", "ivec4", {2, 0u - 10, 9, 1040770410})};
    const int32_t k[4] = {2, -10, 9, 1040770410};
    ExpectEveryForm(
        "ivec2[3][2] and float[2][3]",
        StoredWords({"  ivec2 w[2] = ivec2[2](k.yw, ivec2(5));",
                     "  ivec2 v[3][2] = ivec2[3][2](ivec2[2](k.wx, ivec2(10)), w, "
                     "ivec2[2](ivec2(lane), k.zy));",
                     "  float f[2][3] = float[2][3](float[3](1.5, float(lane), 2.5), "
                     "float[3](float(k.x), -4.0, 8.0));",
                     "  uint h0 = uint(v[0][0].x + v[0][1].x * 3 + v[1][1].y * 5);",
                     "  uint h1 = uint(v[1][0].y), h2 = uint(v[2][lane & 1].y);",
                     "  uint h3 = floatBitsToUint(f[lane & 1][(lane >> 1) % 3]);"},
                    {"uniform ivec4 k;"}, uniforms),
        [&](uint32_t l) {
            const float f[2][3] = {{1.5f, static_cast<float>(l), 2.5f}, {2.0f, -4.0f, 8.0f}};
            return Words4{static_cast<uint32_t>(k[3] + 10 * 3 + 5 * 5), static_cast<uint32_t>(k[3]),
                          (l & 1) == 0 ? l : static_cast<uint32_t>(k[1]),
                          FloatBits(f[l & 1][(l >> 1) % 3])};
        });
}

// Matrices built from run-time columns and literal or constant vectors:
// each literal column lands in every row, whichever column it fills.
TEST(GlslProgramResults, LiteralColumnsOfAMatrixFillEveryRow) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<std::array<uint32_t, 4>(uint32_t lane)> expected;
    };
    const auto f = [](float v) { return FloatBits(v); };
    const Case cases[] = {
        {"mat2, second column",
         {"  mat2 m = mat2(v.xy, vec2(5.0, 6.0));",
          "  uint h0 = floatBitsToUint(m[1].x), h1 = floatBitsToUint(m[1].y);",
          "  uint h2 = floatBitsToUint(m[0].y), h3 = floatBitsToUint(m[lane & 1].x);"},
         [&](uint32_t l) {
             const float x = static_cast<float>(l);
             return std::array<uint32_t, 4>{f(5), f(6), f(x), f((l & 1) != 0 ? 5.0f : x)};
         }},
        {"mat4, a swizzled constant in the last column",
         {"  const vec4 c = vec4(1.0, 2.0, 3.0, 4.0);", "  mat4 m = mat4(v, v, v, c.yxzw);",
          "  uint h0 = floatBitsToUint(m[3].x), h1 = floatBitsToUint(m[3].y);",
          "  uint h2 = floatBitsToUint(m[3].z), h3 = floatBitsToUint(m[3].w + m[2].w);"},
         [&](uint32_t l) {
             return std::array<uint32_t, 4>{f(2), f(1), f(3), f(4.0f + static_cast<float>(l))};
         }},
        {"mat3x2 and mat2x3, literal middle columns",
         {"  mat3x2 a = mat3x2(v.xy, vec2(7.0, -8.0), v.zw);",
          "  mat2x3 b = mat2x3(v.xyz, vec3(0.5, 1.5, 2.5));",
          "  uint h0 = floatBitsToUint(a[1].x), h1 = floatBitsToUint(a[1].y);",
          "  uint h2 = floatBitsToUint(b[1].y), h3 = floatBitsToUint(b[1].z + a[2].y);"},
         [&](uint32_t l) {
             return std::array<uint32_t, 4>{f(7), f(-8), f(1.5f), f(2.5f + static_cast<float>(l))};
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> body = {"  vec4 v = vec4(float(lane));"};
        body.insert(body.end(), c.body.begin(), c.body.end());
        ExpectEveryForm(c.name, StoredWords(body), c.expected);
    }
}

// A selection stored through a swizzle: each branch's value lands in the
// swizzle's components, whichever branch runs and whatever it reads.
TEST(GlslProgramResults, ASelectionStoresEachBranchThroughTheSwizzle) {
    const int32_t k[4] = {-6, -1, 7, -9};
    const std::vector<Uniform> uniforms = {
        UniformOf("k", "ivec4",
                  {static_cast<uint32_t>(k[0]), static_cast<uint32_t>(k[1]),
                   static_cast<uint32_t>(k[2]), static_cast<uint32_t>(k[3])})};
    ExpectEveryForm(
        "ivec4 and uvec2 destinations",
        StoredWords({"  ivec4 r = ivec4(lane);", "  r.zw = (lane > 3) ? k.yx : k.xx;",
                     "  ivec4 s = ivec4(lane);", "  s.wx = (lane > 3) ? s.yy : (k.zz - s.xy);",
                     "  uvec2 t = uvec2(lane);", "  t.yx = (lane > 3) ? uvec2(k.wz) : uvec2(k.zw);",
                     "  uint h0 = uint(r.z) ^ (uint(r.w) << 8), h1 = uint(s.w) ^ (uint(s.x) << 8);",
                     "  uint h2 = t.x ^ (t.y << 8), h3 = uint(r.x + s.y);"},
                    {"uniform ivec4 k;"}, uniforms),
        [&](uint32_t l) {
            const int32_t lane = static_cast<int32_t>(l);
            const bool high = lane > 3;
            const int32_t rz = high ? k[1] : k[0], rw = high ? k[0] : k[0];
            const int32_t sw = high ? lane : k[2] - lane, sx = high ? lane : k[2] - lane;
            const uint32_t ty = static_cast<uint32_t>(high ? k[3] : k[2]);
            const uint32_t tx = static_cast<uint32_t>(high ? k[2] : k[3]);
            const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
            return Words4{u(rz) ^ (u(rw) << 8), u(sw) ^ (u(sx) << 8), tx ^ (ty << 8),
                          u(lane + lane)};
        });
}

// Doubles converted straight into elements of a storage buffer: each lane's
// value lands at its own index.
TEST(GlslProgramResults, DoublesConvertIntoBufferElementsAtTheirIndex) {
    const double d = 6.0;
    const std::vector<Uniform> uniforms = {UniformOf(
        "d", "double", {0, static_cast<uint32_t>(std::bit_cast<uint64_t>(d) >> 32), 0, 0})};
    ExpectEveryForm("uint(double) stores",
                    ComputeLanes({"uniform double d;"},
                                 {"  double v = d + double(lane);", "  o[lane * 4] = uint(v);",
                                  "  o[lane * 4 + 1] = uint(v * 2.5lf);",
                                  "  o[lane * 4 + 2] = uint(dvec2(v, v + 1.0lf).y);",
                                  "  o[lane * 4 + 3] = uint(v + 4294967040.0lf);"},
                                 uniforms),
                    [&](uint32_t l) {
                        const double v = d + l;
                        return Words4{static_cast<uint32_t>(v), static_cast<uint32_t>(v * 2.5),
                                      static_cast<uint32_t>(v + 1.0),
                                      static_cast<uint32_t>(v + 4294967040.0)};
                    });
}

// A matrix of each shape whose columns and rows differ, changed in place
// by a float with each assignment operator: every element keeps its own
// value (the copy of the row-major matrix taken for the operation has a
// register for each column).
TEST(GlslProgramResults, MatricesOfEveryShapeTakeAssignmentsOfAFloat) {
    for (const auto& [columns, rows] : {std::pair{2, 3}, {2, 4}, {3, 2}, {3, 4}, {4, 2}, {4, 3}}) {
        const std::string type = "mat" + std::to_string(columns) + "x" + std::to_string(rows);
        std::string elements;
        for (int e = 0; e < columns * rows; ++e)
            elements += (e != 0 ? ", " : "") + std::string("u[") + std::to_string(e % 4) +
                        "] + float(e" + std::to_string(e) + ")";
        std::vector<std::string> body;
        for (int e = 0; e < columns * rows; ++e)
            body.push_back("  int e" + std::to_string(e) + " = lane * " + std::to_string(e + 1) +
                           ";");
        body.push_back("  " + type + " m = " + type + "(" + elements + ");");
        body.push_back("  m += 2.0; m *= 0.5; m -= 0.25; m /= 0.5;");
        std::string sum;
        for (int c = 0; c < columns; ++c)
            for (int r = 0; r < rows; ++r)
                sum += (sum.empty() ? "" : " + ") + std::to_string(1 << (c * rows + r)) +
                       ".0 * m[" + std::to_string(c) + "][" + std::to_string(r) + "]";
        body.push_back("  uint h0 = floatBitsToUint(" + sum + ");");
        body.push_back("  uint h1 = floatBitsToUint(m[" + std::to_string(columns - 1) + "][" +
                       std::to_string(rows - 1) + "]), h2 = floatBitsToUint(m[0][" +
                       std::to_string(rows - 1) + "]);");
        body.push_back("  uint h3 = floatBitsToUint(m[" + std::to_string(columns - 1) + "][0]);");
        ExpectEveryForm(type, StoredWords(body, {"uniform vec4 u;"}, kVec4), [&](uint32_t l) {
            const auto element = [&](int c, int r) {
                const int e = c * rows + r;
                const float v = kU[e % 4] + static_cast<float>(l * static_cast<uint32_t>(e + 1));
                return ((v + 2.0f) * 0.5f - 0.25f) / 0.5f;
            };
            float total = 0;
            for (int c = 0; c < columns; ++c)
                for (int r = 0; r < rows; ++r)
                    total += static_cast<float>(1 << (c * rows + r)) * element(c, r);
            return Words4{FloatBits(total), FloatBits(element(columns - 1, rows - 1)),
                          FloatBits(element(0, rows - 1)), FloatBits(element(columns - 1, 0))};
        });
    }
}

// Compound assignments of a vector by a matrix, whose product cannot be
// written into the vector while it is read: the vector takes the product
// of its old value, of each width and through a swizzle.
TEST(GlslProgramResults, VectorsTimesMatricesAssignTheirProducts) {
    // Column c of m: u's components from c on, plus c + 1 + lane.
    const auto column = [](uint32_t l, int c, int k) {
        return kU[(k + c) % 4] + static_cast<float>(c + 1) + static_cast<float>(l);
    };
    for (const int n : {2, 3, 4}) {
        const std::string vec = "vec" + std::to_string(n), mat = "mat" + std::to_string(n);
        const std::string sw = std::string("xyzw").substr(0, n);
        std::vector<std::string> body = {"  " + mat + " m;"};
        for (int c = 0; c < n; ++c) {
            std::string s;
            for (int k = 0; k < n; ++k) s += "xyzw"[(k + c) % 4];
            body.push_back("  m[" + std::to_string(c) + "] = u." + s + " + float(" +
                           std::to_string(c + 1) + " + lane);");
        }
        body.push_back("  " + vec + " v = u." + sw + " * 0.5;");
        body.push_back("  v *= m;");
        body.push_back("  " + vec + " w = u." + sw + ";");
        body.push_back("  w." + std::string("wzyx").substr(4 - n) + " *= m;");
        const std::string pad = n == 4 ? "" : ", vec2(0.0)." + std::string("xy").substr(0, 4 - n);
        body.push_back("  vec4 a = vec4(v" + pad + "), b = vec4(w" + pad + ");");
        body.push_back(
            "  uint h0 = floatBitsToUint(a.x + 4.0 * a.y), h1 = floatBitsToUint(a.z + "
            "4.0 * a.w);");
        body.push_back(
            "  uint h2 = floatBitsToUint(b.x + 4.0 * b.y), h3 = floatBitsToUint(b.z + "
            "4.0 * b.w);");
        ExpectEveryForm(
            vec + " * " + mat, StoredWords(body, {"uniform vec4 u;"}, kVec4), [&](uint32_t l) {
                // (v * m)[c] = dot(v, column c); the swizzled
                // destination reverses the old value and where
                // the product lands.
                float a[4] = {}, b[4] = {};
                for (int c = 0; c < n; ++c) {
                    float dv = 0, dw = 0;
                    for (int k = 0; k < n; ++k) {
                        dv += kU[k] * 0.5f * column(l, c, k);
                        dw += kU[n - 1 - k] * column(l, c, k);
                    }
                    a[c] = dv;
                    b[n - 1 - c] = dw;
                }
                return Words4{FloatBits(a[0] + 4.0f * a[1]), FloatBits(a[2] + 4.0f * a[3]),
                              FloatBits(b[0] + 4.0f * b[1]), FloatBits(b[2] + 4.0f * b[3])};
            });
    }
}

// Branches on conditions the compiler knows, read inverted (a boolean
// compared with false, the short-circuit forms of || and &&): the side the
// condition selects runs and the other goes.
TEST(GlslProgramResults, KnownConditionsReadInvertedKeepTheSideTheySelect) {
    ExpectEveryForm(
        "known conditions",
        StoredWords({"  float a = 0.75;", "  bool b = a >= 0.5;",
                     "  if (b == false) a += 1.0; else a -= 0.5;", "  float c = 0.75;",
                     "  if (c >= 0.5 || ++c >= 0.0) c += 0.125;", "  float d = 0.25;",
                     "  if (d >= 0.5 && ++d >= 0.0) d += 0.125; else d -= 0.125;",
                     "  float e = 0.25;", "  bool f = e >= 0.5;",
                     "  if (!(f == false)) e = 2.0; else e = 3.0;",
                     "  uint h0 = floatBitsToUint(a), h1 = floatBitsToUint(c);",
                     "  uint h2 = floatBitsToUint(d), h3 = floatBitsToUint(e);"}),
        [](uint32_t) {
            return Words4{FloatBits(0.25f), FloatBits(0.875f), FloatBits(0.125f), FloatBits(3.0f)};
        });
}

// ?: of two calls of void functions runs the call its condition selects,
// per invocation.
TEST(GlslProgramResults, VoidOperandsOfTheConditionalRunTheSelectedCall) {
    ExpectEveryForm(
        "void ?: void",
        StoredWords({"  (lane & 1) == 0 ? even() : odd();", "  lane < 3 ? odd() : even();",
                     "  uint h0 = floatBitsToUint(s), h1 = uint(n), h2 = 0u, h3 = 0u;"},
                    {"float s = 0.0;", "int n = 0;", "void even() { s += 1.5; n += 1; }",
                     "void odd() { s -= 0.25; n += 10; }"}),
        [](uint32_t l) {
            float s = 0;
            uint32_t n = 0;
            if ((l & 1) == 0)
                s += 1.5f, n += 1;
            else
                s -= 0.25f, n += 10;
            if (l < 3)
                s -= 0.25f, n += 10;
            else
                s += 1.5f, n += 1;
            return Words4{FloatBits(s), n, 0, 0};
        });
}

// A vector constructor of another basic type than its matrix argument
// converts the matrix and takes its first components in column order: of
// every conversion a constructor makes, of each matrix shape and width.
TEST(GlslProgramResults, VectorsConstructedFromMatricesConvertTheirFirstComponents) {
    // Element k of the matrix, in column order, at the lane: negative and
    // fractional values (truncated toward zero) unless offset up.
    const auto element = [](uint32_t l, int k, float offset) {
        return kU[k % 4] * static_cast<float>(k + 1) - 0.75f * static_cast<float>(l) + offset;
    };
    const auto asInt = [](float v) { return static_cast<uint32_t>(static_cast<int32_t>(v)); };
    const auto asUint = [](float v) { return static_cast<uint32_t>(v); };
    const auto asBool = [](float v) { return v != 0.0f ? 1u : 0u; };
    struct Case {
        const char* matrix;
        int columns, rows;
        const char* vector;  // the constructor
        int components;
        const char* word;  // a component of the vector as a uint
        float offset;
        std::function<uint32_t(float)> convert;
    };
    const Case cases[] = {
        {"mat3", 3, 3, "ivec4", 4, "uint(v[%d])", 0.0f, asInt},
        {"mat2", 2, 2, "ivec3", 3, "uint(v[%d])", 0.0f, asInt},
        {"mat4x2", 4, 2, "ivec2", 2, "uint(v[%d])", 0.0f, asInt},
        {"mat4", 4, 4, "int", 1, "uint(v)", 0.0f, asInt},
        {"mat2x4", 2, 4, "uvec4", 4, "v[%d]", 40.0f, asUint},
        {"mat3x2", 3, 2, "uvec3", 3, "v[%d]", 40.0f, asUint},
        // 1.5 - 0.75 * lane and 0.25 * 3 - 0.75 * lane are 0 at lanes 2
        // and 1.
        {"mat2x3", 2, 3, "bvec4", 4, "uint(v[%d])", 0.0f, asBool},
        {"mat4x3", 4, 3, "bvec2", 2, "uint(v[%d])", 0.0f, asBool},
    };
    for (const Case& c : cases) {
        std::string elements;
        for (int k = 0; k < c.columns * c.rows; ++k) {
            char text[96];
            std::snprintf(text, sizeof text, "%su[%d] * %d.0 - 0.75 * float(lane) + %.1f",
                          k != 0 ? ", " : "", k % 4, k + 1, static_cast<double>(c.offset));
            elements += text;
        }
        std::vector<std::string> body = {
            "  " + std::string(c.matrix) + " m = " + c.matrix + "(" + elements + ");",
            "  " + std::string(c.vector) + " v = " + c.vector + "(m);"};
        for (int i = 0; i < 4; ++i) {
            char text[64];
            if (i < c.components)
                std::snprintf(text, sizeof text, c.word, i);
            else
                std::snprintf(text, sizeof text, "0u");
            body.push_back("  uint h" + std::to_string(i) + " = " + text + ";");
        }
        const std::string name = std::string(c.vector) + "(" + c.matrix + ")";
        const auto expected = [&](uint32_t l) {
            Words4 w{};
            for (int i = 0; i < c.components; ++i) w[i] = c.convert(element(l, i, c.offset));
            return w;
        };
        ExpectEveryForm(name, StoredWords(body, {"uniform vec4 u;"}, kVec4), expected);
        body.push_back("  color = uintBitsToFloat(uvec4(h0, h1, h2, h3));");
        ExpectEveryForm(name + " in a fragment stage",
                        FragmentLanes({"uniform vec4 u;"}, body, kVec4), expected);
    }
}

// Matrix-vector products written straight into a fragment output, whose
// partial sums cannot be read back from the output: matrices of column
// registers (a uniform) and of row registers (a local), whole and through
// a write mask.
TEST(GlslProgramResults, MatrixVectorProductsWriteFragmentOutputs) {
    // Column c, row r of the uniform matrix m.
    const auto element = [](int c, int r) { return 0.5f * static_cast<float>(c * 4 + r) - 3.0f; };
    std::vector<uint32_t> words;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) words.push_back(FloatBits(element(c, r)));
    const std::vector<Uniform> uniforms = {UniformOf("m", "mat4", words), kVec4[0]};
    // v = u + lane, component by component.
    const auto v = [](uint32_t l, int k) { return kU[k] + static_cast<float>(l); };
    // The local l = mat4(u, u.yzwx, u.zwxy, u.wxyz): column c, row r.
    const auto local = [](int c, int r) { return kU[(c + r) % 4]; };
    const auto words4 = [](const float(&f)[4]) {
        return Words4{FloatBits(f[0]), FloatBits(f[1]), FloatBits(f[2]), FloatBits(f[3])};
    };
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<Words4(uint32_t lane)> expected;
    };
    const Case cases[] = {
        {"m * v",
         {"  color = m * v;"},
         [&](uint32_t l) {
             float f[4] = {};
             for (int r = 0; r < 4; ++r)
                 for (int c = 0; c < 4; ++c) f[r] += element(c, r) * v(l, c);
             return words4(f);
         }},
        {"mat2x4(m) * v.xy",
         {"  color = mat2x4(m) * v.xy;"},
         [&](uint32_t l) {
             float f[4] = {};
             for (int r = 0; r < 4; ++r)
                 for (int c = 0; c < 2; ++c) f[r] += element(c, r) * v(l, c);
             return words4(f);
         }},
        {"v * l",
         {"  mat4 l = mat4(u, u.yzwx, u.zwxy, u.wxyz);", "  color = v * l;"},
         [&](uint32_t l) {
             float f[4] = {};
             for (int c = 0; c < 4; ++c)
                 for (int r = 0; r < 4; ++r) f[c] += v(l, r) * local(c, r);
             return words4(f);
         }},
        {"color.yz = v.xyz * mat2x3(l)",
         {"  mat4 l = mat4(u, u.yzwx, u.zwxy, u.wxyz);", "  color = vec4(0.5);",
          "  color.yz = v.xyz * mat2x3(l);"},
         [&](uint32_t l) {
             float f[4] = {0.5f, 0.0f, 0.0f, 0.5f};
             for (int c = 0; c < 2; ++c)
                 for (int r = 0; r < 3; ++r) f[1 + c] += v(l, r) * local(c, r);
             return words4(f);
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> body = {"  vec4 v = u + float(lane);"};
        body.insert(body.end(), c.body.begin(), c.body.end());
        ExpectEveryForm(c.name,
                        FragmentLanes({"uniform mat4 m;", "uniform vec4 u;"}, body, uniforms),
                        c.expected);
    }
}

// Arrays of one structure read at a run-time index (0 here, from the
// uniform): the members are arrays of one element, addressed like any
// other array.
TEST(GlslProgramResults, ArraysOfOneStructureReadAtARunTimeIndex) {
    const std::vector<std::string> declarations = {
        "uniform vec4 u;", "struct S { vec4 v; float f; };", "struct T { S s[1]; int n; };",
        "const S k[1] = S[1](S(vec4(0.5, 1.5, 2.5, 3.5), 4.0));"};
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<Words4(uint32_t lane)> expected;
    };
    const Case cases[] = {
        {"a constant",
         {"  S c = k[i];", "  uint h0 = floatBitsToUint(c.v.y), h1 = floatBitsToUint(c.f);",
          "  uint h2 = floatBitsToUint(k[i].v.w), h3 = floatBitsToUint(k[i].f * c.v.x);"},
         [](uint32_t) {
             return Words4{FloatBits(1.5f), FloatBits(4.0f), FloatBits(3.5f), FloatBits(2.0f)};
         }},
        {"a local written first",
         {"  S a[1];", "  a[0] = S(u + float(lane), 0.25);", "  a[i].f += 1.0;", "  S c = a[i];",
          "  uint h0 = floatBitsToUint(c.v.x), h1 = floatBitsToUint(c.f);",
          "  uint h2 = floatBitsToUint(a[i].v.w), h3 = 0u;"},
         [](uint32_t l) {
             const float f = static_cast<float>(l);
             return Words4{FloatBits(kU[0] + f), FloatBits(1.25f), FloatBits(kU[3] + f), 0};
         }},
        {"a member array of one structure",
         {"  T t;", "  t.s[0] = S(u * float(lane), -1.0);", "  t.n = lane;",
          "  uint h0 = floatBitsToUint(t.s[i].v.z), h1 = floatBitsToUint(t.s[i].f);",
          "  uint h2 = uint(t.n), h3 = floatBitsToUint(t.s[i + t.n - lane].v.y);"},
         [](uint32_t l) {
             const float f = static_cast<float>(l);
             return Words4{FloatBits(kU[2] * f), FloatBits(-1.0f), l, FloatBits(kU[1] * f)};
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> body = {"  int i = int(u.y) + 2;"};
        body.insert(body.end(), c.body.begin(), c.body.end());
        ExpectEveryForm(c.name, StoredWords(body, declarations, kVec4), c.expected);
        body.push_back("  color = uintBitsToFloat(uvec4(h0, h1, h2, h3));");
        ExpectEveryForm(std::string(c.name) + " in a fragment stage",
                        FragmentLanes(declarations, body, kVec4), c.expected);
    }
}

// faceforward of a swizzled N gives -N in the result's components, whatever
// the swizzle, stored whole and through a write mask: N kept on lanes where
// dot(Nref, I) < 0, -N on the others.
TEST(GlslProgramResults, FaceforwardOfASwizzledVectorNegatesEachComponent) {
    struct Case {
        const char* name;
        const char* body;           // sets vec4 r from u (1.5, -2.0, 0.25, 3.0)
        std::array<float, 4> n;     // r where N is kept
        std::array<float, 4> keep;  // 1 where the component is N or -N
    };
    const Case cases[] = {
        {"vec2 of .wy",
         "  vec4 r = vec4(0.0); r.xy = faceforward(u.wy, vec2(1.0), vec2(float(lane) - 3.5));",
         {3.0f, -2.0f, 0, 0},
         {1, 1, 0, 0}},
        {"vec2 of .wy into .yz",
         "  vec4 r = vec4(0.0); r.yz = faceforward(u.wy, vec2(1.0), vec2(float(lane) - 3.5));",
         {0, 3.0f, -2.0f, 0},
         {0, 1, 1, 0}},
        {"vec3 of .zxw",
         "  vec4 r = vec4(0.0); r.xyz = faceforward(u.zxw, vec3(1.0), vec3(float(lane) - 3.5));",
         {0.25f, 1.5f, 3.0f, 0},
         {1, 1, 1, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {
            c.body, "  uint h0 = floatBitsToUint(r.x), h1 = floatBitsToUint(r.y);",
            "  uint h2 = floatBitsToUint(r.z), h3 = floatBitsToUint(r.w);"};
        ExpectEveryForm(c.name, StoredWords(body, {"uniform vec4 u;"}, kVec4), [&](uint32_t l) {
            // dot(Nref, I) = n (lane - 3.5) over the n components.
            const float sign = static_cast<float>(l) - 3.5f < 0 ? 1.0f : -1.0f;
            Words4 w{};
            for (uint32_t k = 0; k < 4; ++k)
                w[k] = FloatBits(c.keep[k] != 0 ? sign * c.n[k] : 0.0f);
            return w;
        });
    }
}

// Products of storage-buffer members read each operand in its own swizzle:
// dot products of swizzled vectors and of single components, and the
// products of a row-major matrix with a swizzled vector on either side.
TEST(GlslProgramResults, ProductsOfStorageBufferMembersKeepTheirSwizzles) {
    const float v[4] = {1.5f, -2.0f, 0.25f, 3.0f};
    const float rows[3][4] = {
        {2.0f, -1.0f, 0.5f, 0}, {3.0f, 0.25f, -4.0f, 0}, {-1.5f, 2.0f, 1.0f, 0}};
    std::vector<uint32_t> vw, mw;
    for (float f : v) vw.push_back(FloatBits(f));
    for (const auto& r : rows)
        for (float f : r) mw.push_back(FloatBits(f));
    std::vector<Uniform> uniforms = {UniformOf("s", "vec4", vw), UniformOf("m", "mat3", mw)};
    for (Uniform& u : uniforms) u.block = UniformBlock::kStorageBuffer;
    const auto dot = [](std::initializer_list<float> a, std::initializer_list<float> b) {
        float sum = 0;
        for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) sum += *x * *y;
        return sum;
    };
    // m * x is the dot of each row with x; x * m sums the rows scaled by x.
    const float x[3] = {v[3], v[0], v[1]};
    float mx[3], xm[3];
    for (uint32_t i = 0; i < 3; ++i) {
        mx[i] = dot({rows[i][0], rows[i][1], rows[i][2]}, {x[0], x[1], x[2]});
        xm[i] = x[0] * rows[0][i] + x[1] * rows[1][i] + x[2] * rows[2][i];
    }
    const std::vector<std::string> body = {
        "  o[lane * 4] = 0u;", "  vec3 a = m * s.wxy, b = s.wxy * m;",
        "  uint h0 = floatBitsToUint(dot(s, s.yzyw)), h1 = floatBitsToUint(dot(s.zx, s.wy));",
        "  uint h2 = floatBitsToUint(dot(s.y, s.w)) ^ floatBitsToUint(a.x + a.y * 2.0 + a.z * "
        "4.0);",
        "  uint h3 = floatBitsToUint(b.x + b.y * 2.0 + b.z * 4.0);"};
    ExpectEveryForm(
        "storage buffer products",
        StoredWords(body,
                    {"layout(std430, binding = 1) buffer B { vec4 s; layout(row_major) mat3 m; };"},
                    uniforms),
        [&](uint32_t) {
            const float d0 = dot({v[0], v[1], v[2], v[3]}, {v[1], v[2], v[1], v[3]});
            const float d1 = dot({v[2], v[0]}, {v[3], v[1]});
            return Words4{FloatBits(d0), FloatBits(d1),
                          FloatBits(v[1] * v[3]) ^ FloatBits(mx[0] + mx[1] * 2.0f + mx[2] * 4.0f),
                          FloatBits(xm[0] + xm[1] * 2.0f + xm[2] * 4.0f)};
        });
}

// A component of a merged buffer load reaches a join through a folded copy
// while the join's other values are constants of one register: the value
// merged there keeps one register, so allocation numbers every register.
TEST(GlslProgramResults, AComponentOfAWideLoadMergedAtAJoinKeepsOneRegister) {
    const float f[4] = {5.375f, -2.875f, 2.875f, 2.5f};
    const uint32_t u[4] = {3141000692u, 2208990695u, 7u, 6u};
    std::vector<uint32_t> fw, uw;
    for (uint32_t k = 0; k < 4; ++k) {
        fw.insert(fw.end(), {FloatBits(f[k]), 0, 0, 0});
        uw.insert(uw.end(), {u[k], 0, 0, 0});
    }
    std::vector<Uniform> uniforms = {UniformOf("f", "float", fw, 4), UniformOf("u", "uint", uw, 4)};
    for (Uniform& m : uniforms) m.block = UniformBlock::kStorageBuffer;
    const std::vector<std::string> body = {
        "  o[lane * 4] = 0u;",
        "  uint p0 = 0u;",
        "  float p6[4] = f;",
        "  int w4 = 0;",
        "  while (w4 < 2) { w4++; p0 = u[0]; }",
        "  uint h0 = p0 ^ 5u;",
        "  uint h1 = p6[0] == 0.0 ? 0u : isnan(p6[0]) ? 1u : floatBitsToUint(p6[0]);",
        "  uint h2 = 0u, h3 = 0u;"};
    ExpectEveryForm(
        "wide load component at a join",
        StoredWords(body, {"layout(std430, binding = 1) buffer B { float f[4]; uint u[4]; };"},
                    uniforms),
        [&](uint32_t) {
            return Words4{u[0] ^ 5u, FloatBits(f[0]), 0, 0};
        });
}

// Two merged reads of a buffer at constant offsets meet at a join that
// merges their whole results: each result stays one value of its four
// registers after the reads are coalesced into one message.
TEST(GlslProgramResults, CoalescedBufferReadsMergedWholeAtAJoinKeepTheirValues) {
    const uint32_t a[5] = {11u, 22u, 33u, 44u, 55u};
    std::vector<uint32_t> words;
    for (uint32_t v : a) words.insert(words.end(), {v, 0, 0, 0});
    std::vector<Uniform> uniforms = {UniformOf("a", "uint", words, 5)};
    uniforms[0].block = UniformBlock::kStorageBuffer;
    const std::vector<std::string> body = {"  o[lane * 4] = 0u;", "  uint p[5] = a;",
                                           "  if (float(lane) > 3.0) p[1] = p[2];",
                                           "  uint h0 = p[1], h1 = 0u, h2 = 0u, h3 = 0u;"};
    ExpectEveryForm(
        "coalesced reads at a join",
        StoredWords(body, {"layout(std430, binding = 1) buffer B { uint a[5]; };"}, uniforms),
        [&](uint32_t lane) {
            return Words4{lane > 3 ? a[2] : a[1], 0, 0, 0};
        });
}


// A component of a swizzled storage-buffer vector picked by an index, at a
// constant or a run-time position: the swizzle names the component read.
// The forms cover a vector at the end of the buffer written into a matrix
// column (one component at a time), a row-major matrix's column, indexes
// into swizzled vectors and swizzled dvec4s, in the buffer and in registers.
TEST(GlslProgramResults, IndexedComponentsOfSwizzledBufferVectorsFollowTheSwizzle) {
    const double dd[4] = {0.5, -1.25, 8.0, 2.75};
    const float rows[3][4] = {
        {2.0f, -1.0f, 0.5f, 0}, {3.0f, 0.25f, -4.0f, 0}, {-1.5f, 2.0f, 1.0f, 0}};
    const float a[2][4] = {{1.5f, -2.0f, 0.25f, 3.0f}, {4.625f, 5.0f, -4.75f, 4.0f}};
    std::vector<uint32_t> dw, rw, aw;
    for (double v : dd) {
        const uint64_t bits = std::bit_cast<uint64_t>(v);
        dw.insert(dw.end(), {static_cast<uint32_t>(bits), static_cast<uint32_t>(bits >> 32)});
    }
    for (const auto& r : rows)
        for (float f : r) rw.push_back(FloatBits(f));
    for (const auto& e : a)
        for (float f : e) aw.push_back(FloatBits(f));
    std::vector<Uniform> uniforms = {UniformOf("dd", "dvec4", dw), UniformOf("r", "mat3", rw),
                                     UniformOf("a", "vec4", aw, 2)};
    for (Uniform& u : uniforms) u.block = UniformBlock::kStorageBuffer;
    const std::vector<std::string> body = {
        "  o[lane * 4] = 0u;",
        "  mat3 m = mat3(0.0);",
        "  m[0] = a[1].yww;",
        "  m[1] = r[1].zxy;",
        "  m[2] = a[lane & 1].wzx;",
        "  float f = a[1].wzy[1] * 8.0 + a[1].wzy[lane % 3] + a[0].wxzy[lane & 3] * 16.0;",
        "  vec3 c = r[2].zyx;",
        "  float g = r[0].zxy[2] + r[2].yzx[lane % 3] * 2.0 + c[1] * 4.0;",
        "  dmat3 dm = dmat3(0.0);",
        "  dm[1] = dd.wzy;",
        "  double e = dd.wzy[1] + dd.wzy[lane % 3] * 2.0lf;",
        "  dvec4 l = dd + double(lane);",
        "  double k = l.wzy[1] + l.xw[1] * 4.0lf;",
        "  uint h0 = floatBitsToUint(m[0][0] + m[0][1] * 2.0 + m[0][2] * 4.0) ^",
        "            floatBitsToUint(m[1][0] + m[1][1] * 2.0 + m[1][2] * 4.0);",
        "  uint h1 = floatBitsToUint(m[2][0] + m[2][1] * 2.0 + m[2][2] * 4.0) ^ uint(int(k * 4.0lf));",
        "  uint h2 = floatBitsToUint(f) ^ floatBitsToUint(g);",
        "  uint h3 = uint(int((dm[1][0] + dm[1][1] * 2.0lf + dm[1][2] * 4.0lf) * 16.0lf)) ^",
        "            (uint(int(e * 16.0lf)) << 16);"};
    ExpectEveryForm(
        "indexed swizzled buffer vectors",
        StoredWords(body,
                    {"layout(std430, binding = 1) buffer B { dvec4 dd; layout(row_major) mat3 r; "
                     "vec4 a[2]; };"},
                    uniforms),
        [&](uint32_t lane) {
            // Swizzles as component lists: yww, wzx, wzy, wxzy, zxy, yzx.
            const float* e = a[lane & 1];
            const int wzy[3] = {3, 2, 1}, wxzy[4] = {3, 0, 2, 1};
            const float m0 = a[1][1] + a[1][3] * 2.0f + a[1][3] * 4.0f;
            // Column 1 of the row-major matrix is its rows' second words.
            const float m1 = rows[2][1] + rows[0][1] * 2.0f + rows[1][1] * 4.0f;
            const float m2 = e[3] + e[2] * 2.0f + e[0] * 4.0f;
            const float f = a[1][2] * 8.0f + a[1][wzy[lane % 3]] + a[0][wxzy[lane & 3]] * 16.0f;
            // Column 2 reversed, then column 2 of zxy, of yzx and of zyx.
            const int zxy[3] = {2, 0, 1}, yzx[3] = {1, 2, 0};
            const float g = rows[zxy[2]][0] + rows[yzx[lane % 3]][2] * 2.0f + rows[1][2] * 4.0f;
            const double dsum = (dd[3] + dd[2] * 2.0 + dd[1] * 4.0) * 16.0;
            const double de = (dd[2] + dd[wzy[lane % 3]] * 2.0) * 16.0;
            const double k = (dd[2] + lane) + (dd[3] + lane) * 4.0;
            return Words4{FloatBits(m0) ^ FloatBits(m1), FloatBits(m2) ^ Int(k * 4.0),
                          FloatBits(f) ^ FloatBits(g),
                          Int(dsum) ^ (Int(de) << 16)};
        });
}


// The geometric built-ins into every write mask of a vec4 (or dvec4), in
// order and rotated, from swizzled operands of a uniform, a local and a
// storage buffer: each program checks every case against the values GLSL's
// formulas give on the host (within the math unit's precision; GLSL asks
// of the double built-ins no more than single precision) and sets a bit for
// each case that differs; the channels outside the mask keep -9.
TEST(GlslProgramResults, GeometricBuiltinsIntoEveryWriteMaskFromSwizzledOperands) {
    using Vec = std::vector<double>;
    const double sources[3][4] = {
        {1.5, -2.0, 0.25, 3.0}, {0.5, 1.25, -0.75, 2.0}, {-1.0, 2.5, 0.75, -1.5}};
    const char* const kSwizzles[] = {"wzyx", "yxwz", "zwxy", "xwyz", "wyxz", "zxwy"};
    const double eta = 0.5;
    const auto dot = [](const Vec& a, const Vec& b) {
        double sum = 0;
        for (size_t k = 0; k < a.size(); ++k) sum += a[k] * b[k];
        return sum;
    };
    const auto scaled = [](const Vec& a, double f) {
        Vec r = a;
        for (double& x : r) x *= f;
        return r;
    };
    const auto minus = [](const Vec& a, const Vec& b) {
        Vec r = a;
        for (size_t k = 0; k < r.size(); ++k) r[k] -= b[k];
        return r;
    };
    struct Builtin {
        const char* name;
        uint32_t operands;
        bool scalarResult;
        std::function<Vec(const std::vector<Vec>&)> value;
    };
    const Builtin builtins[] = {
        {"length", 1, true, [&](const auto& a) { return Vec{std::sqrt(dot(a[0], a[0]))}; }},
        {"distance", 2, true,
         [&](const auto& a) {
             const Vec d = minus(a[0], a[1]);
             return Vec{std::sqrt(dot(d, d))};
         }},
        {"dot", 2, true, [&](const auto& a) { return Vec{dot(a[0], a[1])}; }},
        {"cross", 2, false,
         [](const auto& a) {
             const Vec &x = a[0], &y = a[1];
             return Vec{x[1] * y[2] - y[1] * x[2], x[2] * y[0] - y[2] * x[0],
                        x[0] * y[1] - y[0] * x[1]};
         }},
        {"normalize", 1, false,
         [&](const auto& a) { return scaled(a[0], 1.0 / std::sqrt(dot(a[0], a[0]))); }},
        {"faceforward", 3, false,
         [&](const auto& a) { return dot(a[2], a[1]) < 0 ? a[0] : scaled(a[0], -1.0); }},
        {"reflect", 2, false,
         [&](const auto& a) { return minus(a[0], scaled(a[1], 2.0 * dot(a[1], a[0]))); }},
        {"refract", 2, false,
         [&](const auto& a) {
             const double d = dot(a[1], a[0]);
             const double k = 1.0 - eta * eta * (1.0 - d * d);
             if (k < 0) return Vec(a[0].size(), 0.0);
             return minus(scaled(a[0], eta), scaled(a[1], eta * d + std::sqrt(k)));
         }},
    };
    std::vector<uint32_t> sw;
    for (double v : sources[2]) sw.push_back(FloatBits(static_cast<float>(v)));
    std::vector<uint32_t> uw;
    for (double v : sources[0]) uw.push_back(FloatBits(static_cast<float>(v)));
    for (const bool doubles : {false, true}) {
        for (const Builtin& b : builtins) {
            const std::string vec = doubles ? "dvec" : "vec";
            const std::string suffix = doubles ? "lf" : "";
            std::vector<std::string> body = {"  o[lane * 4] = 0u;",
                                             "  " + vec + "4 w = " + vec +
                                                 "4(0.5, 1.25, -0.75, 2.0) + " + vec +
                                                 "4(float(lane / 8));"};
            if (doubles) {
                body.push_back("  dvec4 du = dvec4(u), ds = dvec4(s);");
            }
            const char* names[3] = {doubles ? "du" : "u", "w", doubles ? "ds" : "s"};
            body.push_back("  uint bad = 0u, cases = 0u;");
            std::vector<std::string> caseLines;
            uint32_t k = 0;
            const auto addCase = [&](const std::string& mask, uint32_t width) {
                std::vector<Vec> values;
                std::string call = std::string(b.name) + "(";
                for (uint32_t i = 0; i < b.operands; ++i) {
                    const uint32_t from = (k + i) % 3;
                    const char* swizzle = kSwizzles[(k + 2 * i) % 6];
                    Vec v;
                    std::string text = std::string(names[from]) + ".";
                    for (uint32_t c = 0; c < width; ++c) {
                        const char ch = swizzle[c];
                        text += ch;
                        v.push_back(sources[from][ch == 'w' ? 3 : ch - 'x']);
                    }
                    values.push_back(v);
                    call += (i == 0 ? "" : ", ") + text;
                }
                if (std::string(b.name) == "refract") call += ", 0.5" + suffix;
                call += ")";
                const Vec r = b.value(values);
                double expected[4] = {-9, -9, -9, -9};
                for (size_t c = 0; c < mask.size(); ++c)
                    expected[mask[c] == 'w' ? 3 : mask[c] - 'x'] = r[c];
                char line[512];
                const std::string r4 = "q" + std::to_string(k);
                std::snprintf(line, sizeof line,
                              "  %s4 %s = %s4(-9.0); %s.%s = %s; if (any(greaterThan(abs(%s - "
                              "%s4(%.17g%s, %.17g%s, %.17g%s, %.17g%s)), %s4(%s)))) bad |= BIT;",
                              vec.c_str(), r4.c_str(), vec.c_str(), r4.c_str(), mask.c_str(),
                              call.c_str(), r4.c_str(), vec.c_str(), expected[0], suffix.c_str(),
                              expected[1], suffix.c_str(), expected[2], suffix.c_str(),
                              expected[3], suffix.c_str(), vec.c_str(),
                              doubles ? "1e-6lf" : "1e-4");
                caseLines.push_back(line);
                ++k;
            };
            const std::string channels = "xyzw";
            for (uint32_t set = 1; set < 16; ++set) {
                std::string mask;
                for (uint32_t c = 0; c < 4; ++c)
                    if (set & (1u << c)) mask += channels[c];
                const uint32_t n = static_cast<uint32_t>(mask.size());
                if (b.scalarResult) {
                    if (n != 1) continue;
                    for (uint32_t width = 1; width <= 4; ++width) addCase(mask, width);
                    continue;
                }
                if (std::string(b.name) == "cross" && n != 3) continue;
                addCase(mask, n);
                if (n > 1) addCase(mask.substr(1) + mask[0], n);
            }
            std::vector<Uniform> uniforms = {UniformOf("u", "vec4", uw), UniformOf("s", "vec4", sw)};
            uniforms[1].block = UniformBlock::kStorageBuffer;
            // Up to 32 cases a program, one bit of `bad` each: a built-in's
            // cases in one program (26 double refracts spill their doubles).
            for (size_t first = 0; first < caseLines.size(); first += 32) {
                std::vector<std::string> lines = body;
                const size_t count = std::min<size_t>(32, caseLines.size() - first);
                for (size_t i = 0; i < count; ++i) {
                    std::string line = caseLines[first + i];
                    line.replace(line.find("BIT"), 3, std::to_string(1u << i) + "u");
                    lines.push_back(line);
                    lines.push_back("  cases++;");
                }
                lines.push_back("  uint h0 = bad, h1 = cases, h2 = 0u, h3 = 0u;");
                ExpectEveryForm(
                    vec + " " + b.name + " from case " + std::to_string(first),
                    StoredWords(lines,
                                {"uniform vec4 u;",
                                 "layout(std430, binding = 1) buffer B { vec4 s; };"},
                                uniforms),
                    [&](uint32_t) {
                        return Words4{0, static_cast<uint32_t>(count), 0, 0};
                    });
            }
        }
    }
}


// Doubles compared with a double literal (or a folded constant expression)
// on the left: every comparison, scalar and vector, and the component-wise
// compare built-ins.
TEST(GlslProgramResults, DoubleComparesWithAConstantOnTheLeft) {
    const std::vector<std::string> body = {
        "  uint h0 = uint(2.5lf < d.x) | (uint(2.5lf <= d.x) << 1) | (uint(2.5lf > d.x) << 2) |",
        "            (uint(2.5lf >= d.x) << 3) | (uint(2.5lf == d.x) << 4) |",
        "            (uint(2.5lf != d.x) << 5);",
        "  uint h1 = uint((3.0lf + 0.5lf) < d.w) | (uint((3.0lf + 0.5lf) <= d.w) << 1) |",
        "            (uint((3.0lf + 0.5lf) > d.w) << 2) | (uint((3.0lf + 0.5lf) >= d.w) << 3) |",
        "            (uint((3.0lf + 0.5lf) == d.w) << 4) | (uint((3.0lf + 0.5lf) != d.w) << 5);",
        "  uint h2 = uint(dvec2(2.5lf, -1.0lf) == d.xy) | (uint(dvec2(2.5lf, -1.0lf) != d.xy) << 1);",
        "  bvec3 b = lessThanEqual(dvec3(2.5lf, -1.0lf, 1.0lf), d.xyz);",
        "  uint h3 = uint(b.x) | (uint(b.y) << 1) | (uint(b.z) << 2);"};
    ExpectEveryForm("double compares, constant first", Stored(body), [](uint32_t l) {
        const auto bits = [](double c, double x) {
            return static_cast<uint32_t>(c < x) | static_cast<uint32_t>(c <= x) << 1 |
                   static_cast<uint32_t>(c > x) << 2 | static_cast<uint32_t>(c >= x) << 3 |
                   static_cast<uint32_t>(c == x) << 4 | static_cast<uint32_t>(c != x) << 5;
        };
        const bool same = 2.5 == D(l, 0) && -1.0 == D(l, 1);
        const uint32_t h3 = static_cast<uint32_t>(2.5 <= D(l, 0)) |
                            static_cast<uint32_t>(-1.0 <= D(l, 1)) << 1 |
                            static_cast<uint32_t>(1.0 <= D(l, 2)) << 2;
        return Words4{bits(2.5, D(l, 0)), bits(3.5, D(l, 3)),
                      static_cast<uint32_t>(same) | static_cast<uint32_t>(!same) << 1, h3};
    });
}

// The built-ins and operators whose result components do not each come
// from the same component of each operand (packing and unpacking, matrix
// products, transposes, determinants, inverses and outer products, any and
// all, out parameters of modf, frexp and the extended integer operations)
// and the per-component ones with scalar operands, each into a swizzled
// destination from swizzled operands. Every case compares each variable it
// writes with the values GLSL's formulas give on the host and sets its bit
// when one differs; the channels outside the masks keep their first value.
TEST(GlslProgramResults, ReorderingBuiltinsIntoSwizzledDestinations) {
    using V = std::vector<double>;
    const float u[4] = {1.5f, -2.0f, 0.25f, 3.0f};
    const float w[4] = {0.5f, 1.25f, -0.75f, 2.0f};
    const uint32_t k[4] = {0x12345678u, 0x9abcdef0u, 0x0f0f00ffu, 0x80000001u};
    const int32_t iv[4] = {-5, 7, 300, -123456};
    const uint32_t m[4] = {0x40090000u, 0u, 0xbff40000u, 0u};
    const auto channel = [](char c) { return c == 'w' ? 3 : c - 'x'; };
    const auto pick = [&](const auto& from, const char* swizzle) {
        V r;
        for (const char* c = swizzle; *c != 0; ++c) r.push_back(static_cast<double>(from[channel(*c)]));
        return r;
    };
    // Matrices as columns; a mat2 and a mat3 made of u's components.
    using M = std::vector<V>;
    const M mm = {{u[0], u[1]}, {u[2], u[3]}};
    const M m3 = {pick(u, "xyz"), pick(u, "yzw"), pick(u, "zwx")};
    const auto times = [](const M& a, const V& v) {  // matrix * column vector
        V r(a[0].size(), 0.0);
        for (size_t j = 0; j < a.size(); ++j)
            for (size_t i = 0; i < r.size(); ++i) r[i] += a[j][i] * v[j];
        return r;
    };
    const auto rowTimes = [](const V& v, const M& a) {  // row vector * matrix
        V r;
        for (const V& column : a) {
            double sum = 0;
            for (size_t i = 0; i < v.size(); ++i) sum += v[i] * column[i];
            r.push_back(sum);
        }
        return r;
    };
    const auto transposed = [](const M& a) {
        M t(a[0].size(), V(a.size()));
        for (size_t j = 0; j < a.size(); ++j)
            for (size_t i = 0; i < a[0].size(); ++i) t[i][j] = a[j][i];
        return t;
    };
    const double det2 = mm[0][0] * mm[1][1] - mm[1][0] * mm[0][1];
    const M inverse2 = {{mm[1][1] / det2, -mm[0][1] / det2}, {-mm[1][0] / det2, mm[0][0] / det2}};
    const auto bits = [](auto f) {
        return [f](uint32_t x) {
            V r;
            for (int b = 0; b < 4; ++b) r.push_back(f((x >> (8 * b)) & 0xffu));
            return r;
        };
    };
    const auto halves = [](auto f) {
        return [f](uint32_t x) { return V{f(x & 0xffffu), f(x >> 16)}; };
    };
    const auto unorm16 = halves([](uint32_t h) { return static_cast<double>(h / 65535.0f); });
    const auto snorm16 = halves([](uint32_t h) {
        return static_cast<double>(std::max(static_cast<int16_t>(h) / 32767.0f, -1.0f));
    });
    const auto unorm8 = bits([](uint32_t b) { return static_cast<double>(b / 255.0f); });
    const auto snorm8 = bits([](uint32_t b) {
        return static_cast<double>(std::max(static_cast<int8_t>(b) / 127.0f, -1.0f));
    });
    const auto half = halves([](uint32_t h) {
        const int exponent = static_cast<int>((h >> 10) & 31u);
        const double mantissa = h & 1023u;
        const double value = exponent == 0 ? std::ldexp(mantissa, -24)
                                           : std::ldexp(1024.0 + mantissa, exponent - 25);
        return (h & 0x8000u) != 0 ? -value : value;
    });
    const auto pack = [](const V& v, double scale, double low, uint32_t width) {
        uint32_t r = 0;
        for (size_t c = 0; c < v.size(); ++c) {
            const float x = std::clamp(static_cast<float>(v[c]), static_cast<float>(low), 1.0f);
            const auto q = static_cast<int32_t>(std::round(x * static_cast<float>(scale)));
            r |= (static_cast<uint32_t>(q) & ((1u << width) - 1)) << (width * c);
        }
        return r;
    };
    const auto scaledU = [&](const char* swizzle, float f) {
        V r;
        for (double x : pick(u, swizzle)) r.push_back(static_cast<float>(x) * f);
        return r;
    };
    const auto extractU = [](uint32_t x, int offset, int count) {
        return static_cast<double>((x >> offset) & ((1u << count) - 1));
    };
    const auto extractI = [](int32_t x, int offset, int count) {
        return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(x)
                                                        << (32 - offset - count)) >>
                                   (32 - count));
    };
    const auto msb = [](int32_t x) {
        const uint32_t y = x < 0 ? ~static_cast<uint32_t>(x) : static_cast<uint32_t>(x);
        return y == 0 ? -1.0 : static_cast<double>(31 - std::countl_zero(y));
    };
    const auto reversed = [](uint32_t x) {
        uint32_t r = 0;
        for (int b = 0; b < 32; ++b) r |= ((x >> b) & 1u) << (31 - b);
        return static_cast<double>(r);
    };
    const auto product = [](auto a, auto b, bool high) {
        const int64_t p = static_cast<int64_t>(a) * static_cast<int64_t>(b);
        const uint64_t q = static_cast<uint64_t>(a) * static_cast<uint64_t>(b);
        const bool isSigned = std::is_signed_v<decltype(a)>;
        const uint64_t bitsOf = isSigned ? static_cast<uint64_t>(p) : q;
        const uint32_t word = static_cast<uint32_t>(high ? bitsOf >> 32 : bitsOf);
        return isSigned ? static_cast<double>(static_cast<int32_t>(word)) : static_cast<double>(word);
    };
    const auto mixed = [](const V& x, const V& y, double a) {
        V r;
        for (size_t c = 0; c < x.size(); ++c)
            r.push_back(static_cast<float>(x[c] * (1 - a) + y[c] * a));
        return r;
    };

    // A variable the case writes: its type, the masks written and the
    // values each mask receives, in the mask's order.
    struct Write {
        std::string mask;
        V values;
    };
    struct Check {
        const char* var;
        const char* type;  // vec4, dvec4, uvec4, ivec4 or bvec4
        std::vector<Write> writes;
    };
    struct Case {
        const char* name;
        std::string statement;
        std::vector<Check> checks;
    };
    const std::vector<Case> cases = {
        {"unpackUnorm2x16", "q.zx = unpackUnorm2x16(k.y);", {{"q", "vec4", {{"zx", unorm16(k[1])}}}}},
        {"unpackSnorm2x16", "q.wy = unpackSnorm2x16(k.w);", {{"q", "vec4", {{"wy", snorm16(k[3])}}}}},
        {"unpackUnorm4x8", "q.yzwx = unpackUnorm4x8(k.x);", {{"q", "vec4", {{"yzwx", unorm8(k[0])}}}}},
        {"unpackSnorm4x8", "q.wzxy = unpackSnorm4x8(k.y);", {{"q", "vec4", {{"wzxy", snorm8(k[1])}}}}},
        {"unpackHalf2x16", "q.wx = unpackHalf2x16(k.x);", {{"q", "vec4", {{"wx", half(k[0])}}}}},
        {"packUnorm2x16 and packSnorm4x8",
         "r.y = packUnorm2x16(u.wz * 0.25); r.w = packSnorm4x8(u.wzyx * 0.3);",
         {{"r", "uvec4",
           {{"y", {static_cast<double>(pack(scaledU("wz", 0.25f), 65535, 0, 16))}},
            {"w", {static_cast<double>(pack(scaledU("wzyx", 0.3f), 127, -1, 8))}}}}}},
        {"packHalf2x16 and packUnorm4x8",
         "r.x = packHalf2x16(u.yw); r.z = packUnorm4x8(u.zxwy * 0.15);",
         {{"r", "uvec4",
           {{"x", {static_cast<double>(0xc000u | 0x4200u << 16)}},
            {"z", {static_cast<double>(pack(scaledU("zxwy", 0.15f), 255, 0, 8))}}}}}},
        {"packSnorm2x16", "r.zx = uvec2(packSnorm2x16(u.zy * 0.5), packSnorm2x16(u.xz * 0.5));",
         {{"r", "uvec4",
           {{"zx",
             {static_cast<double>(pack(scaledU("zy", 0.5f), 32767, -1, 16)),
              static_cast<double>(pack(scaledU("xz", 0.5f), 32767, -1, 16))}}}}}},
        {"packDouble2x32", "e.z = packDouble2x32(m.yx); e.w = packDouble2x32(m.wz);",
         {{"e", "dvec4", {{"zw", {3.125, -1.25}}}}}},
        {"unpackDouble2x32", "double p = packDouble2x32(k.xy); r.wy = unpackDouble2x32(p); "
                             "r.zx = unpackDouble2x32(packDouble2x32(k.wz));",
         {{"r", "uvec4", {{"wy", pick(k, "xy")}, {"zx", pick(k, "wz")}}}}},
        {"any and all",
         "bvec4 bv = greaterThan(u, vec4(0.0)); b.z = any(bv.yw); b.y = all(bv.wzx); "
         "b.w = !all(bv.wyx);",
         {{"b", "bvec4", {{"zyw", {1, 1, 1}}}}}},
        {"vector relations",
         "b.zxw = lessThan(u.wzy, w.xyz); b.y = equal(k.zx, uvec2(k.z, 0u)).x;",
         {{"b", "bvec4", {{"zxwy", {u[3] < w[0] ? 1.0 : 0.0, u[2] < w[1] ? 1.0 : 0.0, u[1] < w[2] ? 1.0 : 0.0, 1}}}}}},
        {"mat2 * vec2 and vec2 * mat2", "q.zx = mm * u.wy; q.wy = u.zx * mm;",
         {{"q", "vec4", {{"zx", times(mm, pick(u, "wy"))}, {"wy", rowTimes(pick(u, "zx"), mm)}}}}},
        {"mat3 * vec3 and vec3 * mat3", "q.wzy = m3 * u.wyx; q.x = (u.zyw * m3).z;",
         {{"q", "vec4",
           {{"wzy", times(m3, pick(u, "wyx"))}, {"x", {rowTimes(pick(u, "zyw"), m3)[2]}}}}}},
        {"transpose", "q.wz = transpose(mm) * u.yx; q.yx = transpose(m3)[1].zx;",
         {{"q", "vec4",
           {{"wz", times(transposed(mm), pick(u, "yx"))},
            {"yx", {transposed(m3)[1][2], transposed(m3)[1][0]}}}}}},
        {"determinant and inverse", "q.y = determinant(mm); q.zx = inverse(mm)[1];",
         {{"q", "vec4", {{"y", {det2}}, {"zx", inverse2[1]}}}}},
        {"outerProduct", "q.xw = outerProduct(u.zw, u.yx)[1]; q.zy = outerProduct(u.wx, u.zy)[0];",
         {{"q", "vec4",
           {{"xw", {u[2] * u[0], u[3] * u[0]}}, {"zy", {u[3] * u[2], u[0] * u[2]}}}}}},
        {"dmat2 products and determinant",
         "dmat2 dm = dmat2(du); e.zx = dm * du.wy; e.wy = du.zx * dm; q.w = float(determinant(dm));",
         {{"e", "dvec4", {{"zx", times(mm, pick(u, "wy"))}, {"wy", rowTimes(pick(u, "zx"), mm)}}},
          {"q", "vec4", {{"w", {det2}}}}}},
        {"modf", "vec4 ip = vec4(-9.0); q.zx = modf(u.zw * 2.5, ip.yw);",
         {{"q", "vec4", {{"zx", {0.625, 0.5}}}}, {"ip", "vec4", {{"yw", {0, 7}}}}}},
        {"double modf", "dvec4 dip = dvec4(-9.0); e.wy = modf(du.zw * 2.5lf, dip.xz);",
         {{"e", "dvec4", {{"wy", {0.625, 0.5}}}}, {"dip", "dvec4", {{"xz", {0, 7}}}}}},
        {"frexp", "ivec4 ex = ivec4(99); q.yw = frexp(u.wz, ex.zx);",
         {{"q", "vec4", {{"yw", {0.75, 0.5}}}}, {"ex", "ivec4", {{"zx", {2, -1}}}}}},
        {"uaddCarry and usubBorrow",
         "uvec4 c = uvec4(99u); r.wy = uaddCarry(k.yx, k.wz, c.zx); "
         "uvec4 s = uvec4(99u); n.xz = ivec2(usubBorrow(k.xw, k.zy, s.yw));",
         {{"r", "uvec4", {{"wy", {static_cast<double>(k[1] + k[3]), static_cast<double>(k[0] + k[2])}}}},
          {"c", "uvec4", {{"zx", {1, 0}}}},
          {"n", "ivec4",
           {{"xz",
             {static_cast<double>(static_cast<int32_t>(k[0] - k[2])),
              static_cast<double>(static_cast<int32_t>(k[3] - k[1]))}}}},
          {"s", "uvec4", {{"yw", {k[0] < k[2] ? 1.0 : 0.0, k[3] < k[1] ? 1.0 : 0.0}}}}}},
        {"umulExtended", "uvec4 hi = uvec4(99u), lo = uvec4(99u); umulExtended(k.yx, k.zw, hi.zx, lo.wy);",
         {{"hi", "uvec4", {{"zx", {product(k[1], k[2], true), product(k[0], k[3], true)}}}},
          {"lo", "uvec4", {{"wy", {product(k[1], k[2], false), product(k[0], k[3], false)}}}}}},
        {"imulExtended", "ivec4 hi = ivec4(99), lo = ivec4(99); imulExtended(i.wz, i.yx, hi.yw, lo.xz);",
         {{"hi", "ivec4", {{"yw", {product(iv[3], iv[1], true), product(iv[2], iv[0], true)}}}},
          {"lo", "ivec4", {{"xz", {product(iv[3], iv[1], false), product(iv[2], iv[0], false)}}}}}},
        {"bitfieldExtract and bitfieldInsert",
         "r.xwz = bitfieldExtract(k.wzy, 4, 12); n.yx = bitfieldExtract(i.wz, 3, 9); "
         "r.y = bitfieldInsert(k.yx, k.zw, 8, 12).y;",
         {{"r", "uvec4",
           {{"xwz", {extractU(k[3], 4, 12), extractU(k[2], 4, 12), extractU(k[1], 4, 12)}},
            {"y", {static_cast<double>((k[0] & ~0xfff00u) | ((k[3] << 8) & 0xfff00u))}}}},
          {"n", "ivec4", {{"yx", {extractI(iv[3], 3, 9), extractI(iv[2], 3, 9)}}}}}},
        {"findMSB, findLSB, bitCount and bitfieldReverse",
         "n.zxw = findMSB(i.xwy); n.y = findLSB(k.wy).y; r.yw = uvec2(bitCount(k.zx)); "
         "r.xz = bitfieldReverse(k.zx);",
         {{"n", "ivec4",
           {{"zxw", {msb(iv[0]), msb(iv[3]), msb(iv[1])}},
            {"y", {static_cast<double>(std::countr_zero(k[1]))}}}},
          {"r", "uvec4",
           {{"yw",
             {static_cast<double>(std::popcount(k[2])), static_cast<double>(std::popcount(k[0]))}},
            {"xz", {reversed(k[2]), reversed(k[0])}}}}}},
        {"mix, clamp, step and smoothstep with scalars",
         "q.yxw = mix(u.wzy, w.xyz, 0.25); q.z = clamp(u.wzyx, -1.0, 1.0).y; "
         "vec4 t = vec4(-9.0); t.xz = step(0.5, u.zw); t.wy = smoothstep(0.0, 4.0, u.wx);",
         {{"q", "vec4", {{"yxw", mixed(pick(u, "wzy"), pick(w, "xyz"), 0.25)}, {"z", {0.25}}}},
          {"t", "vec4", {{"xz", {0, 1}}, {"wy", {0.84375, 0.31640625}}}}}},
        {"mix with a bvec, fma, min and max",
         "q.zx = mix(u.wz, w.xy, bvec2(true, false)); q.yw = fma(u.yw, w.zx, u.xy); "
         "n.xw = min(i.zy, 10); b.wx = greaterThan(max(u.zy, 0.5), vec2(0.4, 0.6));",
         {{"q", "vec4",
           {{"zx", {w[0], u[2]}},
            {"yw", {std::fma(u[1], w[2], u[0]), std::fma(u[3], w[0], u[1])}}}},
          {"n", "ivec4", {{"xw", {10, 7}}}},
          {"b", "bvec4", {{"wx", {1, 0}}}}}},
        {"double clamp and mix with scalars",
         "e.wy = clamp(du.zx, 0.0lf, 1.0lf); e.xz = mix(du.wy, du.zx, 0.5lf);",
         {{"e", "dvec4", {{"wy", {0.25, 1}}, {"xz", {1.625, -0.25}}}}}},
    };
    const auto first = [](const std::string& type) {
        return type == "bvec4" ? std::string("false")
               : type[0] == 'u' ? std::string("99u")
               : type[0] == 'i' ? std::string("99")
                                : std::string("-9.0");
    };
    const auto literal = [](const std::string& type, double v) {
        char text[64];
        if (type == "bvec4") return std::string(v != 0 ? "true" : "false");
        if (type[0] == 'u')
            std::snprintf(text, sizeof text, "%uu", static_cast<uint32_t>(v));
        else if (type[0] == 'i')
            std::snprintf(text, sizeof text, "%d", static_cast<int32_t>(v));
        else
            std::snprintf(text, sizeof text, "%.17g", v);
        std::string s = text;
        if (type[0] == 'v' || type[0] == 'd') {
            if (s.find_first_of(".e") == std::string::npos) s += ".0";
            if (type[0] == 'd') s += "lf";
        }
        return s;
    };
    std::vector<std::string> lines;
    for (const Case& c : cases) {
        std::string line = "  { vec4 q = vec4(-9.0); dvec4 e = dvec4(-9.0); uvec4 r = uvec4(99u); "
                           "ivec4 n = ivec4(99); bvec4 b = bvec4(false); ";
        line += c.statement;
        std::string test;
        for (const Check& check : c.checks) {
            const std::string type = check.type;
            std::string values[4];
            for (std::string& v : values) v = first(type);
            for (const Write& write : check.writes) {
                ASSERT_EQ(write.mask.size(), write.values.size()) << c.name;
                for (size_t i = 0; i < write.mask.size(); ++i)
                    values[channel(write.mask[i])] = literal(type, write.values[i]);
            }
            const std::string expected = type + "(" + values[0] + ", " + values[1] + ", " +
                                         values[2] + ", " + values[3] + ")";
            if (!test.empty()) test += " || ";
            test += type == "vec4" ? "any(greaterThan(abs(" + std::string(check.var) + " - " +
                                         expected + "), vec4(1e-5)))"
                                   : std::string(check.var) + " != " + expected;
        }
        line += " if (" + test + ") bad |= BIT; }";
        lines.push_back(line);
    }
    // Sixteen cases a program, their bits in h0.
    for (size_t from = 0; from < lines.size(); from += 16) {
        const size_t count = std::min<size_t>(16, lines.size() - from);
        // The uniforms first read in an order other than their declarations'.
        std::vector<std::string> body = {"  uint h1 = m.x + uint(i.x) + k.x + uint(u.x);",
                                         "  vec4 w = vec4(0.5, 1.25, -0.75, 2.0) + vec4(float(lane / 8));",
                                         "  dvec4 du = dvec4(u);",
                                         "  mat2 mm = mat2(u.x, u.y, u.z, u.w);",
                                         "  mat3 m3 = mat3(u.xyz, u.yzw, u.zwx);",
                                         "  uint bad = 0u;"};
        for (size_t i = 0; i < count; ++i) {
            std::string line = lines[from + i];
            line.replace(line.rfind("BIT"), 3, std::to_string(1u << i) + "u");
            body.push_back(line);
        }
        body.push_back("  uint h0 = bad, h2 = 0u, h3 = 0u;");
        std::string names;
        for (size_t i = 0; i < count; ++i)
            names += " " + std::to_string(i) + "=" + cases[from + i].name + ";";
        ExpectEveryForm(
            "reordering built-ins, bits:" + names,
            StoredWords(body,
                        {"uniform vec4 u;", "uniform uvec4 k;", "uniform ivec4 i;",
                         "uniform uvec4 m;"},
                        {UniformOf("u", "vec4",
                                   {FloatBits(u[0]), FloatBits(u[1]), FloatBits(u[2]),
                                    FloatBits(u[3])}),
                         UniformOf("k", "uvec4", {k[0], k[1], k[2], k[3]}),
                         UniformOf("i", "ivec4",
                                   {static_cast<uint32_t>(iv[0]), static_cast<uint32_t>(iv[1]),
                                    static_cast<uint32_t>(iv[2]), static_cast<uint32_t>(iv[3])}),
                         UniformOf("m", "uvec4", {m[0], m[1], m[2], m[3]})}),
            [&](uint32_t) {
                return Words4{0, static_cast<uint32_t>(iv[0]) + m[0] + k[0] + 1u, 0, 0};
            });
    }
}

// A built-in's result written to a column of a local matrix (whose columns
// cross the matrix's registers) goes through one vector temporary: the
// column gets the built-in's values and the other columns keep theirs, for
// square and non-square matrices and a column chosen at run time.
TEST(GlslProgramResults, ABuiltInWrittenToAMatrixColumnKeepsItsValues) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<Words4(uint32_t lane)> expected;
    };
    const auto f = [](float x) { return FloatBits(x); };
    const Case cases[] = {
        {"mat2, max",
         {"  mat2 m = mat2(0.0);", "  m[0] = max(u.xy, u.zw);",
          "  uint h0 = floatBitsToUint(m[0][0]), h1 = floatBitsToUint(m[0][1]);",
          "  uint h2 = floatBitsToUint(m[1][0]), h3 = floatBitsToUint(m[1][1]);"},
         [&](uint32_t) {
             return Words4{f(std::max(kU[0], kU[2])), f(std::max(kU[1], kU[3])), 0, 0};
         }},
        {"mat3x2, min",
         {"  mat3x2 m = mat3x2(1.0);", "  m[2] = min(u.xy, u.zw);",
          "  uint h0 = floatBitsToUint(m[2][0]), h1 = floatBitsToUint(m[2][1]);",
          "  uint h2 = floatBitsToUint(m[0][0]), h3 = floatBitsToUint(m[1][0]);"},
         [&](uint32_t) {
             return Words4{f(std::min(kU[0], kU[2])), f(std::min(kU[1], kU[3])), f(1.0f), 0};
         }},
        {"mat2x3, mix with booleans",
         {"  mat2x3 m = mat2x3(0.0);", "  m[1] = mix(u.xyz, u.yzw, bvec3(true, false, true));",
          "  uint h0 = floatBitsToUint(m[1][0]), h1 = floatBitsToUint(m[1][1]);",
          "  uint h2 = floatBitsToUint(m[1][2]), h3 = floatBitsToUint(m[0][2]);"},
         [&](uint32_t) { return Words4{f(kU[1]), f(kU[1]), f(kU[3]), 0}; }},
        {"mat4, clamp, a run-time column",
         {"  mat4 m = mat4(0.0);", "  m[lane & 3] = clamp(u, 0.0, 1.0);",
          "  uint h0 = floatBitsToUint(m[lane & 3][0]), h1 = floatBitsToUint(m[lane & 3][1]);",
          "  uint h2 = floatBitsToUint(m[lane & 3][2]);",
          "  uint h3 = floatBitsToUint(m[(lane + 1) & 3][3]);"},
         [&](uint32_t) { return Words4{f(1.0f), f(0.0f), f(kU[2]), 0}; }},
    };
    for (const Case& c : cases)
        ExpectEveryForm(c.name, StoredWords(c.body, {"uniform vec4 u;"}, kVec4), c.expected);
}

// A built-in's result assigned to a column of a local matrix, whose
// registers hold its rows: each component of the column lands in its row,
// the other columns keep their values. u is (1.5, -2.0, 0.25, 3.0).
TEST(GlslProgramResults, BuiltinResultsAssignedToAMatrixColumnFillEachRow) {
    struct Case {
        const char* name;
        std::vector<std::string> body;  // sets vec4 r from the matrix
        std::function<std::array<float, 4>(float lane)> expected;
    };
    const Case cases[] = {
        {"step of a scalar edge into mat3 column 0",
         {"  mat3 m = mat3(0.0);", "  m[0] = step(float(lane), u.zxx);",
          "  vec4 r = vec4(m[0], m[1].x);"},
         [](float l) {
             const float a = 0.25f < l ? 0.0f : 1.0f, b = 1.5f < l ? 0.0f : 1.0f;
             return std::array<float, 4>{a, b, b, 0.0f};
         }},
        {"min into mat4 column 3",
         {"  mat4 m = mat4(5.0);", "  m[3] = min(u, vec4(float(lane)));",
          "  vec4 r = m[3] + vec4(m[0].x, m[1].y, m[2].z, m[2].w);"},
         [](float l) {
             return std::array<float, 4>{std::min(1.5f, l) + 5.0f, std::min(-2.0f, l) + 5.0f,
                                         std::min(0.25f, l) + 5.0f, std::min(3.0f, l)};
         }},
        {"sign into mat2 column 1",
         {"  mat2 m = mat2(2.0);", "  m[1] = sign(u.yw - vec2(float(lane)));",
          "  vec4 r = vec4(m[1], m[0]);"},
         [](float l) {
             const float d = 3.0f - l;
             return std::array<float, 4>{-1.0f, d > 0 ? 1.0f : d < 0 ? -1.0f : 0.0f, 2.0f, 0.0f};
         }},
        {"mix into mat2x3 column 1",
         {"  mat2x3 m = mat2x3(0.0);", "  m[1] = mix(u.xyz, vec3(float(lane)), 0.5);",
          "  vec4 r = vec4(m[1], m[0].y);"},
         [](float l) {
             return std::array<float, 4>{(1.5f + l) * 0.5f, (-2.0f + l) * 0.5f,
                                         (0.25f + l) * 0.5f, 0.0f};
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> body = c.body;
        body.push_back("  uint h0 = floatBitsToUint(r.x), h1 = floatBitsToUint(r.y);");
        body.push_back("  uint h2 = floatBitsToUint(r.z), h3 = floatBitsToUint(r.w);");
        ExpectEveryForm(c.name, StoredWords(body, {"uniform vec4 u;"}, kVec4), [&](uint32_t l) {
            const std::array<float, 4> r = c.expected(static_cast<float>(l));
            return Words4{FloatBits(r[0]), FloatBits(r[1]), FloatBits(r[2]), FloatBits(r[3])};
        });
    }
}

// clamp with the literal bounds 0 and 1: integers are clamped like any other
// bounds (a saturating move would leave them as they are), floats too.
TEST(GlslProgramResults, ClampsOfIntegersBetweenZeroAndOneClampEachComponent) {
    const std::vector<std::string> body = {
        "  int i = clamp(lane - 2, 0, 1);",
        "  uint n = clamp(uint(lane) * 3u, 0u, 1u);",
        "  ivec2 v = clamp(ivec2(lane - 3, 5 - lane), ivec2(0), ivec2(1));",
        "  float f = clamp(float(lane) * 0.25 - 0.5, 0.0, 1.0);",
        "  uint h0 = uint(i), h1 = n, h2 = uint(v.x) | (uint(v.y) << 1),"
        " h3 = floatBitsToUint(f);"};
    ExpectEveryForm("clamp(x, 0, 1)", StoredWords(body), [](uint32_t l) {
        const int32_t lane = static_cast<int32_t>(l);
        const auto unit = [](int32_t x) { return static_cast<uint32_t>(std::clamp(x, 0, 1)); };
        const float f = std::clamp(static_cast<float>(lane) * 0.25f - 0.5f, 0.0f, 1.0f);
        return Words4{unit(lane - 2), std::min(l * 3u, 1u), unit(lane - 3) | (unit(5 - lane) << 1),
                      FloatBits(f)};
    });
}

// A function called more than once that assigns a constant to an in
// parameter after reading it: every call reads its own argument, not the
// constant an earlier call left in the parameter.
TEST(GlslProgramResults, AParameterAssignedAConstantReadsEachCallsArgument) {
    const std::vector<std::string> declarations = {
        "int square(in int a, out int b) {", "  b = a * a;", "  a = 5;", "  return a;", "}",
        "float twice(in float a) {", "  float r = a + a;", "  a = 2.0;", "  return r + a;", "}"};
    const std::vector<std::string> body = {
        "  int b1 = 0, b2 = 0, b3 = 0;",
        "  int five = square(3, b1) + square(lane, b2) + square(lane + 1, b3);",
        "  float f = twice(0.5) + twice(float(lane));",
        "  uint h0 = uint(b1), h1 = uint(b2), h2 = uint(b3) + uint(five) * 1000u,"
        " h3 = floatBitsToUint(f);"};
    ExpectEveryForm("parameters assigned after the read", StoredWords(body, declarations),
                    [](uint32_t l) {
                        const float f = (0.5f + 0.5f + 2.0f) +
                                        (static_cast<float>(l) + static_cast<float>(l) + 2.0f);
                        return Words4{9u, l * l, (l + 1) * (l + 1) + 15u * 1000u, FloatBits(f)};
                    });
}

// A continue inside a switch (and a switch in it) of a do-while goes to
// the loop's condition, and leaves the loop there when it is false; the
// code after the switches is skipped. The outer loop runs the do-while
// again after an exit at such a continue. Each lane takes its own cases, in
// the compute, fragment and vertex stages.
TEST(GlslProgramResults, AContinueInsideASwitchOfADoWhileTestsTheCondition) {
    const std::vector<std::string> body = {
        "  int w = 0, x = 0, z = 0, runs = 0;",
        "  for (int r = 0; r < 2; ++r) {",
        "    int k = 0;",
        "    do {",
        "      ++k; ++w;",
        "      switch ((k + lane + r) % 3) {",
        "        case 0: ++x; break;",
        "        case 1:",
        "          switch (lane & 1) { case 0: continue; default: x += 10; break; }",
        "          x += 1000;",
        "          break;",
        "        default:",
        "          if (k > lane) continue;",
        "          x += 100;",
        "          break;",
        "      }",
        "      ++z;",
        "    } while (k < 4);",
        "    runs += k;",
        "  }",
        "  uint h0 = uint(w), h1 = uint(x), h2 = uint(z), h3 = uint(runs);"};
    // The same statements in C++, whose continue and break mean what GLSL's do.
    const auto expected = [](uint32_t l) {
        const int lane = static_cast<int>(l);
        int w = 0, x = 0, z = 0, runs = 0;
        for (int r = 0; r < 2; ++r) {
            int k = 0;
            do {
                ++k;
                ++w;
                switch ((k + lane + r) % 3) {
                    case 0:
                        ++x;
                        break;
                    case 1:
                        switch (lane & 1) {
                            case 0:
                                continue;
                            default:
                                x += 10;
                                break;
                        }
                        x += 1000;
                        break;
                    default:
                        if (k > lane) continue;
                        x += 100;
                        break;
                }
                ++z;
            } while (k < 4);
            runs += k;
        }
        return Words4{uint32_t(w), uint32_t(x), uint32_t(z), uint32_t(runs)};
    };
    ExpectEveryForm("continue in a switch", StoredWords(body), expected);
    std::vector<std::string> written = body;
    written.push_back("  color = uintBitsToFloat(uvec4(h0, h1, h2, h3));");
    ExpectEveryForm("continue in a switch, fragment stage", FragmentLanes({}, written, {}),
                    expected);
    written.back() = "  gl_Position = uintBitsToFloat(uvec4(h0, h1, h2, h3));";
    ExpectEveryForm("continue in a switch, vertex stage", VertexLanes({}, written, {}), expected);
}

// packHalf2x16 near the half's rounding points, the bit-field built-ins
// with a field of all 32 bits, and ldexp where a
// single power of two 2^e would leave the float or double range though
// the result does not (or where the result leaves it), each lane with its
// own operands, in the compute, fragment and vertex stages.
TEST(GlslProgramResults, BitFieldsAndLdexpAtTheEdgesOfTheirRanges) {
    // Float operands of ldexp and the results on the host: GLSL lets a
    // denormal result be flushed to zero, and the code flushes it with x's
    // sign.
    const uint32_t floats[8] = {0x7F7FFFFFu, 0x3F7FFFFFu, 0xBF000000u, 0x3F000000u,
                                0x3FC00000u, 0x80000000u, 0x3F800000u, 0x7F800000u};
    const int32_t floatExponents[8] = {-128, 128, -125, -127, 3, 100, -150, -200};
    const auto ldexpFloat = [&](uint32_t l) {
        l &= 7;
        const float r = std::ldexp(std::bit_cast<float>(floats[l]), floatExponents[l]);
        return std::fpclassify(r) == FP_SUBNORMAL ? std::copysign(0.0f, r) : r;
    };
    // Double operands (DBL_MAX, DBL_MIN, their negations, ...): every
    // result is a normal double or an exact zero on the host.
    const uint64_t doubles[8] = {0x7FEFFFFFFFFFFFFFull, 0x0010000000000000ull,
                                 0x3FE0000000000000ull, 0xFFEFFFFFFFFFFFFFull,
                                 0x0010000000000000ull, 0x3FEFFFFFFFFFFFFFull,
                                 0x3FF8000000000000ull, 0x8000000000000000ull};
    const int32_t doubleExponents[8] = {-2100, -53, -1078, -1024, 1021, 1024, 3, 5};
    const auto list = [](const auto& values, const char* type, const char* suffix) {
        std::string text = std::string(type) + "[8](";
        for (size_t i = 0; i < 8; ++i) {
            char item[40];
            std::snprintf(item, sizeof item, "%s%lld%s", i ? ", " : "",
                          static_cast<long long>(values[i]), suffix);
            text += item;
        }
        return text + ")";
    };
    uint32_t lows[8], highs[8];
    for (int i = 0; i < 8; ++i) {
        lows[i] = static_cast<uint32_t>(doubles[i]);
        highs[i] = static_cast<uint32_t>(doubles[i] >> 32);
    }
    const std::vector<std::string> declarations = {
        "const uint xf[8] = " + list(floats, "uint", "u") + ";",
        "const int ef[8] = " + list(floatExponents, "int", "") + ";",
        "const uint xl[8] = " + list(lows, "uint", "u") + ";",
        "const uint xh[8] = " + list(highs, "uint", "u") + ";",
        "const int ed[8] = " + list(doubleExponents, "int", "") + ";",
        "const float hf[8] = float[8](65496.0, -65528.0, 65520.0, -65512.0, 1.00048828125, "
        "1.00146484375, 1.00058828125, 65536.0);"};
    // Lanes 0 and 1 (of each eight) take the whole word (offset 0, 32 bits), the others
    // the field of lane + 4 bits at the lane's offset.
    const auto base = [](uint32_t l) { return 0xBEEFCAFEu ^ ((l & 7) * 0x01010101u); };
    const auto extractU = [&](uint32_t l) {
        l &= 7;
        if (l < 2) return base(l);
        return (base(l) >> l) & ((1u << (l + 4)) - 1);
    };
    const auto extractI = [&](uint32_t l) {
        l &= 7;
        if (l < 2) return base(l);
        const uint32_t bits = l + 4;
        return static_cast<uint32_t>(static_cast<int32_t>(base(l) << (32 - l - bits)) >>
                                     (32 - bits));
    };
    const auto insert = [&](uint32_t l) {
        l &= 7;
        if (l < 2) return base(l);
        const uint32_t mask = ((1u << (l + 4)) - 1) << l;
        return (0x12345678u & ~mask) | ((base(l) << l) & mask);
    };
    // packHalf2x16 rounds to the nearest half, ties to even (65520 and
    // above give infinity), as the host's conversion does.
    const float halves[8] = {65496.0f, -65528.0f, 65520.0f,      -65512.0f,
                             1.00048828125f, 1.00146484375f, 1.00058828125f,      65536.0f};
    const auto half = [](float f) {
        return static_cast<uint32_t>(std::bit_cast<uint16_t>(static_cast<_Float16>(f)));
    };
    const auto packHalves = [&](uint32_t a, uint32_t b) {
        return half(halves[a & 7]) | half(halves[b & 7]) << 16;
    };
    struct Case {
        const char* name;
        std::vector<std::string> body;
        LaneWords expected;
    };
    const Case cases[] = {
        {"packHalf2x16",
         {"  lane &= 7;", "  uint h0 = packHalf2x16(vec2(hf[lane], hf[7 - lane]));",
          "  uint h1 = packHalf2x16(vec2(-hf[lane], 0.5)), h2 = 0u, h3 = 0u;"},
         [&](uint32_t l) {
             return Words4{packHalves(l, 7 - (l & 7)), half(-halves[l & 7]) | 0x3800u << 16, 0,
                           0};
         }},
        {"bit fields and float ldexp",
         {"  lane &= 7;", "  uint v = 0xBEEFCAFEu ^ (uint(lane) * 0x01010101u);",
          "  int bits = lane < 2 ? 32 : lane + 4, offset = lane < 2 ? 0 : lane;",
          "  uint h0 = bitfieldExtract(v, offset, bits);",
          "  uint h1 = uint(bitfieldExtract(int(v), offset, bits));",
          "  uint h2 = bitfieldInsert(0x12345678u, v, offset, bits);",
          "  uint h3 = floatBitsToUint(ldexp(uintBitsToFloat(xf[lane]), ef[lane]));"},
         [&](uint32_t l) {
             return Words4{extractU(l), extractI(l), insert(l), FloatBits(ldexpFloat(l))};
         }},
        {"double ldexp",
         {"  lane &= 7;", "  double d = ldexp(packDouble2x32(uvec2(xl[lane], xh[lane])), ed[lane]);",
          "  uvec2 w = unpackDouble2x32(d);", "  uint h0 = w.x, h1 = w.y, h2 = 0u, h3 = 0u;"},
         [&](uint32_t l) {
             l &= 7;
             const uint64_t r = std::bit_cast<uint64_t>(
                 std::ldexp(std::bit_cast<double>(doubles[l]), doubleExponents[l]));
             return Words4{static_cast<uint32_t>(r), static_cast<uint32_t>(r >> 32), 0, 0};
         }},
    };
    for (const Case& c : cases) {
        ExpectEveryForm(c.name, StoredWords(c.body, declarations), c.expected);
        std::vector<std::string> written = c.body;
        written.push_back("  color = uintBitsToFloat(uvec4(h0, h1, h2, h3));");
        ExpectEveryForm(std::string(c.name) + " in a fragment stage",
                        FragmentLanes(declarations, written, {}), c.expected);
        written.back() = "  gl_Position = uintBitsToFloat(uvec4(h0, h1, h2, h3));";
        ExpectEveryForm(std::string(c.name) + " in a vertex stage",
                        VertexLanes(declarations, written, {}), c.expected);
    }
}

}  // namespace
}  // namespace glsl_fuzz
