// GLSL programs whose code generation the differential fuzzer found at
// fault, each run as IL, as optimised IL and as native code of every family
// and width, and compared with the results GLSL's rules give, computed on
// the host.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/fuzz/program_results.h"

namespace glsl_fuzz {
namespace {

using Words4 = std::array<uint32_t, 4>;

const float kU[4] = {1.5f, -2.0f, 0.25f, 3.0f};
const std::vector<Uniform> kVec4 = {UniformOf(
    "u", "vec4", {FloatBits(kU[0]), FloatBits(kU[1]), FloatBits(kU[2]), FloatBits(kU[3])})};

// The body's four words h0 to h3 are stored for each lane.
GeneratedProgram Stored(const std::vector<std::string>& body) {
    std::vector<std::string> lines = {"  dvec4 d = dvec4(u) + double(lane) * 0.5lf;"};
    lines.insert(lines.end(), body.begin(), body.end());
    lines.push_back("  o[lane * 4] = h0; o[lane * 4 + 1] = h1;");
    lines.push_back("  o[lane * 4 + 2] = h2; o[lane * 4 + 3] = h3;");
    return ComputeLanes({"uniform vec4 u;"}, lines, kVec4);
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

}  // namespace
}  // namespace glsl_fuzz
