// GLSL programs that the differential fuzzer found compiled wrong, each run
// as IL, as optimised IL and as native code of every family and width, and
// compared with the results GLSL's rules give, computed on the host.
#include "tests/fuzz/program_results.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>

namespace glsl_fuzz {
namespace {

using Words4 = std::array<uint32_t, 4>;

const std::vector<Uniform> kVec4 = {
    UniformOf("u", "vec4", {FloatBits(1.5f), FloatBits(-2.0f), FloatBits(0.25f), FloatBits(3.0f)})};
const float kU[4] = {1.5f, -2.0f, 0.25f, 3.0f};

// A 64-bit constant operand after a join (the two halves known, turned into
// one constant load) keeps its write mask and so its value: each double
// operation, scalar and vector, with the value assigned on some lanes only.
TEST(ProgramResults, DoubleConstantsAfterAConditionalAssignmentKeepTheirValue) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<uint32_t(uint32_t lane)> h;
    };
    const auto value = [](uint32_t lane, double scale) {
        double c = kU[2];
        if (lane > 4) c = c + c;
        return c * scale;
    };
    const Case cases[] = {
        {"multiply",
         {"  double c = double(u.z);", "  if (lane > 4) c = c + c;", "  uint h = uint(c * 8.0lf);"},
         [&](uint32_t lane) { return static_cast<uint32_t>(value(lane, 8.0)); }},
        {"not taken on any lane",
         {"  double c = double(u.z);", "  if (lane > 100) c = c + c;",
          "  uint h = uint(c * 8.0lf);"},
         [&](uint32_t) { return 2u; }},
        {"add",
         {"  double c = double(u.z);", "  if (lane > 4) c = c + c;", "  uint h = uint(c + 6.0lf);"},
         [&](uint32_t lane) { return static_cast<uint32_t>(value(lane, 1.0) + 6.0); }},
        {"a literal start",
         {"  double c = 0.25lf;", "  if (lane > 4) c = c + c;", "  uint h = uint(c * 8.0lf);"},
         [&](uint32_t lane) { return static_cast<uint32_t>(value(lane, 8.0)); }},
        {"dvec2",
         {"  dvec2 c = dvec2(u.zw);", "  if (lane > 4) c = c + c;",
          "  dvec2 d = c * dvec2(8.0lf, 2.0lf);", "  uint h = uint(d.x) * 100u + uint(d.y);"},
         [&](uint32_t lane) {
             const double w = lane > 4 ? 6.0 : 3.0;
             return static_cast<uint32_t>(value(lane, 8.0)) * 100u + static_cast<uint32_t>(w * 2.0);
         }},
        {"dvec4",
         {"  dvec4 c = dvec4(u);", "  if (lane > 4) c = c + c;",
          "  dvec4 d = c * dvec4(2.0lf, -1.0lf, 8.0lf, 4.0lf);",
          "  uint h = uint(int(d.x + d.y) * 1000 + int(d.z) * 100 + int(d.w));"},
         [&](uint32_t lane) {
             const double k = lane > 4 ? 2.0 : 1.0;
             const double x = 1.5 * k * 2.0, y = -2.0 * k * -1.0, z = 0.25 * k * 8.0,
                          w = 3.0 * k * 4.0;
             return static_cast<uint32_t>(static_cast<int>(x + y) * 1000 +
                                          static_cast<int>(z) * 100 + static_cast<int>(w));
         }},
    };
    for (const Case& c : cases) {
        std::vector<std::string> body = c.body;
        body.push_back("  o[lane * 4] = h; o[lane * 4 + 1] = uint(lane);");
        body.push_back("  o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;");
        ExpectEveryForm(c.name, ComputeLanes({"uniform vec4 u;"}, body, kVec4), [&](uint32_t lane) {
            return Words4{c.h(lane), lane, 0, 0};
        });
    }
}

// Per-channel reads of a uniform array at a run-time index merged into one
// block read keep the read (its register is written whole), ahead of
// control flow: each component, the vector and the swizzled forms.
TEST(ProgramResults, MergedUniformReadsAtARunTimeIndexKeepTheirValues) {
    std::vector<uint32_t> words;
    for (uint32_t e = 0; e < 3; ++e)
        for (uint32_t c = 0; c < 4; ++c)
            words.push_back(FloatBits(static_cast<float>(e * 4 + c) + 0.5f));
    const std::vector<Uniform> uniforms = {UniformOf("a", "vec4", words, 3),
                                           UniformOf("k", "ivec4", {0, 1, 2, 9})};
    const auto element = [&](uint32_t e, uint32_t c) { return words[(e > 2 ? 2 : e) * 4 + c]; };
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<Words4(uint32_t lane)> expected;
    };
    const Case cases[] = {
        {"the vector, then an if",
         {"  vec4 x = a[clamp(k.w, 0, 2)];", "  uint h = 0u;", "  if (lane > 2) h = 5u;",
          "  o[lane * 4] = floatBitsToUint(x.x) + h; o[lane * 4 + 1] = floatBitsToUint(x.y);",
          "  o[lane * 4 + 2] = floatBitsToUint(x.z); o[lane * 4 + 3] = floatBitsToUint(x.w);"},
         [&](uint32_t l) {
             return Words4{element(2, 0) + (l > 2 ? 5u : 0u), element(2, 1), element(2, 2),
                           element(2, 3)};
         }},
        {"a swizzle and scalars, then a loop",
         {"  vec4 x = a[clamp(k.z - lane, 0, 2)].wzyx;", "  float y = a[k.y].z;", "  uint h = 0u;",
          "  for (int i = 0; i < lane; ++i) h += 3u;",
          "  o[lane * 4] = floatBitsToUint(x.x); o[lane * 4 + 1] = floatBitsToUint(x.w) + h;",
          "  o[lane * 4 + 2] = floatBitsToUint(x.y); o[lane * 4 + 3] = floatBitsToUint(y);"},
         [&](uint32_t l) {
             const uint32_t e = l >= 2 ? 0 : 2 - l;
             return Words4{element(e, 3), element(e, 0) + 3 * l, element(e, 2), element(1, 2)};
         }},
    };
    for (const Case& c : cases)
        ExpectEveryForm(c.name,
                        ComputeLanes({"uniform vec4 a[3];", "uniform ivec4 k;"}, c.body, uniforms),
                        c.expected);
    // A fragment stage reads the array from its uniform surface.
    ExpectEveryForm("a fragment stage",
                    FragmentLanes({"uniform vec4 a[3];", "uniform ivec4 k;"},
                                  {"  vec4 x = a[clamp(lane - 30, 0, 2)].wzyx;",
                                   "  if (lane > 34) x.y = 0.5;", "  color = x;"},
                                  uniforms),
                    [&](uint32_t l) {
                        const uint32_t e = l < 30 ? 0 : std::min(l - 30, 2u);
                        return Words4{element(e, 3), l > 34 ? FloatBits(0.5f) : element(e, 2),
                                      element(e, 1), element(e, 0)};
                    });
}

// The components of one uniform register moved one by one (negated) and
// gathered into one move by the combiner: the gathered move writes its
// destination, so a program of several blocks keeps it. Unsigned min and
// max, vector and scalar, ahead of a loop.
TEST(ProgramResults, GatheredMovesOfAUniformKeepTheirValues) {
    const uint32_t k[4] = {21, 17, 36, 9}, u[4] = {18, 14, 8, 1};
    const std::vector<Uniform> uniforms = {UniformOf("a", "uvec4", {u[0], u[1], u[2], u[3]})};
    struct Case {
        const char* name;
        const char* value;
        std::function<uint32_t(uint32_t c)> component;
    };
    const Case cases[] = {
        {"min", "min(uvec4(21u, 17u, 36u, 9u), -a)",
         [&](uint32_t c) { return std::min(k[c], 0u - u[c]); }},
        {"max", "max(uvec4(21u, 17u, 36u, 9u), -a)",
         [&](uint32_t c) { return std::max(k[c], 0u - u[c]); }},
        {"scalars", "uvec4(min(21u, -a.x), max(17u, -a.y), -a.z, a.w * 3u)",
         [&](uint32_t c) {
             return c == 0   ? std::min(21u, 0u - u[0])
                    : c == 1 ? std::max(17u, 0u - u[1])
                    : c == 2 ? 0u - u[2]
                             : u[3] * 3u;
         }},
    };
    // Float minimums of swizzled uniforms, gathered by a family opcode, read
    // under selects.
    const float f[4] = {2.625f, 1.75f, -1.625f, -2.25f}, g[4] = {-2.25f, -4.75f, 0.0f, -0.625f};
    std::vector<uint32_t> fw, gw;
    for (uint32_t c = 0; c < 4; ++c) {
        fw.push_back(FloatBits(f[c]));
        gw.push_back(FloatBits(g[c]));
    }
    ExpectEveryForm(
        "float minimums under selects",
        ComputeLanes({"uniform vec4 f;", "uniform vec4 g;"},
                     {"  vec4 p = f;", "  p.xzw = p.wxx;", "  vec3 m = min(vec3(p.wzw), g.ywx);",
                      "  o[lane * 4] = m.x == 0.0 ? 0u : floatBitsToUint(m.x);",
                      "  o[lane * 4 + 1] = isnan(m.y) ? 1u : floatBitsToUint(m.y);",
                      "  o[lane * 4 + 2] = floatBitsToUint(m.z); o[lane * 4 + 3] = 0u;"},
                     {UniformOf("f", "vec4", fw), UniformOf("g", "vec4", gw)}),
        [&](uint32_t) {
            const float p[4] = {f[3], f[1], f[0], f[0]};
            return Words4{FloatBits(std::min(p[3], g[1])), FloatBits(std::min(p[2], g[3])),
                          FloatBits(std::min(p[3], g[0])), 0};
        });
    for (const Case& c : cases) {
        const std::vector<std::string> body = {std::string("  uvec4 p = ") + c.value + ";",
                                               "  uint v = 0u;",
                                               "  int d = 0;",
                                               "  do { d++; v += p.w; } while (d < 3);",
                                               "  o[lane * 4] = p.x; o[lane * 4 + 1] = p.y;",
                                               "  o[lane * 4 + 2] = p.z; o[lane * 4 + 3] = v;"};
        ExpectEveryForm(c.name, ComputeLanes({"uniform uvec4 a;"}, body, uniforms), [&](uint32_t) {
            return Words4{c.component(0), c.component(1), c.component(2), 3 * c.component(3)};
        });
    }
}

// A uniform array element read in a loop at an index computed from the
// uniforms, then a loop whose trip count differs by lane: the merged block
// read's address, split into its registers at SIMD16, keeps the index.
TEST(ProgramResults, AUniformIndexedByAUniformInALoopReadsItsElement) {
    const int32_t k[4][4] = {{10, 1, 2, 3}, {20, -6, 5, 6}, {30, 7, 8, 9}, {40, 11, 12, 13}};
    std::vector<uint32_t> words;
    for (const auto& e : k)
        for (int32_t c : e) words.push_back(static_cast<uint32_t>(c));
    const std::vector<Uniform> uniforms = {UniformOf("k", "ivec4", {5, 6, 7, 8}),
                                           UniformOf("u", "ivec4", words, 4)};
    const std::vector<std::string> body = {"  ivec4 p = k;",
                                           "  int w = 0;",
                                           "  while (w < 2) { w++; p.x = u[(-3 - u[1].y) & 3].x; }",
                                           "  int x = p.x;",
                                           "  uint h = 0u;",
                                           "  for (int i = 0; i < (lane & 3) + 1; ++i) h += 2u;"};
    const uint32_t x = static_cast<uint32_t>(k[(-3 - k[1][1]) & 3][0]);
    const auto expected = [&](uint32_t l) { return Words4{x, 2 * ((l & 3) + 1), 0, 0}; };
    std::vector<std::string> fragment = body;
    fragment.push_back("  color = vec4(float(x), float(h), 0.0, 0.0);");
    ExpectEveryForm("fragment",
                    FragmentLanes({"uniform ivec4 k;", "uniform ivec4 u[4];"}, fragment, uniforms),
                    [&](uint32_t l) {
                        const Words4 w = expected(l);
                        return Words4{FloatBits(static_cast<float>(w[0])),
                                      FloatBits(static_cast<float>(w[1])), 0, 0};
                    });
    std::vector<std::string> compute = body;
    compute.push_back("  o[lane * 4] = uint(x); o[lane * 4 + 1] = h;");
    compute.push_back("  o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;");
    ExpectEveryForm("compute",
                    ComputeLanes({"uniform ivec4 k;", "uniform ivec4 u[4];"}, compute, uniforms),
                    expected);
}

// A local array copied from a uniform array, written at a run-time index
// from reads at run-time indexes, then read at constant positions under a
// selection: the combined uniform load is split into its registers before
// the first element's move reads them, on every form of the write.
TEST(ProgramResults, ALocalArrayFromAUniformArrayKeepsItsFirstElement) {
    const float a[4][4] = {{4.75f, 3.625f, 5.25f, -1.875f},
                           {-4.5f, -0.875f, 0.5f, -0.25f},
                           {-5.625f, -3.0f, -1.5f, 5.75f},
                           {-2.125f, 0.375f, -5.375f, 4.5f}};
    const int32_t k[4] = {-237924293, -10, -10, 3};
    std::vector<uint32_t> words;
    for (const auto& e : a)
        for (float c : e) words.push_back(FloatBits(c));
    std::vector<uint32_t> kw;
    for (int32_t c : k) kw.push_back(static_cast<uint32_t>(c));
    const std::vector<Uniform> uniforms = {UniformOf("a", "vec4", words, 4),
                                           UniformOf("k", "ivec4", kw)};
    struct Case {
        const char* name;
        const char* write;
        std::function<float(const float* x, const float* y, uint32_t c)> value;
    };
    const Case cases[] = {
        {"max", "max(p[k.z & 3], p[k.w & 3])",
         [](const float* x, const float* y, uint32_t c) { return std::max(x[c], y[c]); }},
        {"min", "min(p[k.z & 3], p[k.w & 3])",
         [](const float* x, const float* y, uint32_t c) { return std::min(x[c], y[c]); }},
        {"add", "p[k.z & 3] + p[k.w & 3]",
         [](const float* x, const float* y, uint32_t c) { return x[c] + y[c]; }},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {
            "  vec4 p[4] = a;",
            std::string("  p[lane & 3] = ") + c.write + ";",
            "  o[lane * 4] = p[0].x == 0.0 ? 0u : floatBitsToUint(p[0].x);",
            "  o[lane * 4 + 1] = floatBitsToUint(p[0].w);",
            "  o[lane * 4 + 2] = floatBitsToUint(p[1].y);",
            "  o[lane * 4 + 3] = floatBitsToUint(p[3].z);"};
        ExpectEveryForm(
            c.name, ComputeLanes({"uniform vec4 a[4];", "uniform ivec4 k;"}, body, uniforms),
            [&](uint32_t l) {
                float p[4][4];
                std::copy(&a[0][0], &a[0][0] + 16, &p[0][0]);
                for (uint32_t j = 0; j < 4; ++j) p[l & 3][j] = c.value(a[k[2] & 3], a[k[3] & 3], j);
                return Words4{p[0][0] == 0.0f ? 0u : FloatBits(p[0][0]), FloatBits(p[0][3]),
                              FloatBits(p[1][1]), FloatBits(p[3][2])};
            });
    }
}

// Double conversions and arithmetic of a lane's value in a fragment program
// of several blocks: at SIMD16 the halves the double instructions are split
// into read the value through a split written whole, so the value is kept.
TEST(ProgramResults, SplitDoubleInstructionsAfterABranchKeepTheirSources) {
    const std::vector<Uniform> uniforms = {UniformOf("k", "ivec4", {0, 4, 2, 7})};
    struct Case {
        const char* name;
        const char* value;
        std::function<float(uint32_t lane)> expected;
    };
    const Case cases[] = {
        {"float", "vec2(dvec2(vec2(lane))).y", [](uint32_t l) { return static_cast<float>(l); }},
        {"int", "float(int(double(lane) * 3.0lf))",
         [](uint32_t l) { return static_cast<float>(3 * l); }},
        {"uint", "float(uint(double(uint(lane)) + 5.0lf))",
         [](uint32_t l) { return static_cast<float>(l + 5); }},
        {"double multiply-add", "float(fma(double(lane), 2.0lf, double(k.y)))",
         [](uint32_t l) { return static_cast<float>(2 * l + 4); }},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {
            "  int w = 0;", "  while (w < clamp(k.x, 1, 4)) w++;",
            std::string("  float v = ") + c.value + ";", "  color = vec4(v, float(w), 0.0, 0.0);"};
        ExpectEveryForm(c.name, FragmentLanes({"uniform ivec4 k;"}, body, uniforms),
                        [&](uint32_t l) {
                            return Words4{FloatBits(c.expected(l)), FloatBits(1.0f), 0, 0};
                        });
    }
}

// An operation split into halves at SIMD16 whose result a whole-width
// instruction reads gets a join rebuilding the value after both halves, and
// the join's write is seen by the liveness of a program of several blocks:
// the sum of a double conversion's components, after loops of each form.
TEST(ProgramResults, AJoinAfterSplitHalvesKeepsTheValueForWholeReaders) {
    const std::vector<Uniform> uniforms = {UniformOf("k", "ivec4", {0, 4, 2, 7})};
    // Each form and the w it leaves (k.x = 0, k.y = 4).
    const struct {
        const char* name;
        const char* loop;
        float w;
    } loops[] = {
        {"a loop", "  int w = 0; while (w < clamp(k.x, 1, 4)) w++;", 1.0f},
        {"nested loops",
         "  int w = 0; while (w < 2) { w++; int x = 0; while (x < clamp(k.x, 1, 4)) x++; }", 2.0f},
        {"an if", "  int w = 5; if (k.y > 3) w = k.x + 3;", 3.0f},
    };
    for (const auto& [name, loop, w] : loops) {
        const std::vector<std::string> body = {loop, "  vec2 v = vec2(dvec2(vec2(lane)));",
                                               "  float s = 0.0; s += v.x; s += v.y;",
                                               "  color = vec4(v.x, v.y, s, float(w));"};
        ExpectEveryForm(name, FragmentLanes({"uniform ivec4 k;"}, body, uniforms), [&](uint32_t l) {
            const float v = static_cast<float>(l);
            return Words4{FloatBits(v), FloatBits(v), FloatBits(v + v), FloatBits(w)};
        });
    }
}

// A local array too large for the register file lives in scratch memory,
// and its accesses stay inside the scratch space the kernel asks for: the
// native forms run with that space as their bound.
TEST(ProgramResults, ALocalArrayInScratchStaysInsideTheKernelsScratchSpace) {
    const std::vector<std::string> body = {
        "  uint a[192];",
        "  for (int i = 0; i < 192; ++i) a[i] = uint(i * 3 + lane);",
        "  uint s = 0u;",
        "  for (int i = 0; i < 4; ++i) s += a[(lane * 37 + int(k.x) * i) % 192];",
        "  o[lane * 4 + 0] = s;",
        "  o[lane * 4 + 1] = a[191 - lane];",
        "  o[lane * 4 + 2] = 0u;",
        "  o[lane * 4 + 3] = 0u;"};
    const uint32_t k = 11;
    ExpectEveryForm(
        "an array of 192",
        ComputeLanes({"uniform uvec4 k;"}, body, {UniformOf("k", "uvec4", {k, 0, 0, 0})}),
        [&](uint32_t l) {
            uint32_t s = 0;
            for (uint32_t i = 0; i < 4; ++i) s += ((l * 37 + k * i) % 192) * 3 + l;
            return Words4{s, (191 - l) * 3 + l, 0, 0};
        });
}

// A storage-buffer member read in a branch after a read of the same
// register before it: the repeated read gives way to the first, and the
// operation reading it keeps its own result. A clamped index into a local
// array in scratch stays inside the array.
TEST(ProgramResults, AnIndexFromARepeatedBufferReadKeepsItsClamp) {
    std::vector<uint32_t> a;
    for (uint32_t i = 0; i < 12; ++i) a.push_back(FloatBits(static_cast<float>(i + 1)));
    struct Case {
        const char* name;
        int32_t x;
        const char* index;
        int32_t expected;
    };
    const Case cases[] = {
        {"clamp below", -6, "clamp(u6.x, 0, 2)", 0}, {"clamp above", 9, "clamp(u6.x, 0, 2)", 2},
        {"maximum", -6, "max(u6.x, 1)", 1},          {"minimum", 9, "min(u6.x, 2)", 2},
        {"remainder", 7, "(u6.x + 8) % 3", 0},
    };
    for (const Case& c : cases) {
        std::vector<Uniform> uniforms = {
            UniformOf("u5", "vec4", a, 3),
            UniformOf("u6", "ivec4", {static_cast<uint32_t>(c.x), 0, 0, 5})};
        for (Uniform& m : uniforms) m.block = UniformBlock::kStorageBuffer;
        const std::vector<std::string> body = {
            "  o[lane * 4] = 0u;",
            "  vec4 p5[3] = u5;",
            std::string("  if (any(bvec2(u6.xw))) p5[") + c.index + "] = vec4(lane);",
            "  o[lane * 4 + 0] = floatBitsToUint(p5[0].x);",
            "  o[lane * 4 + 1] = floatBitsToUint(p5[1].y);",
            "  o[lane * 4 + 2] = floatBitsToUint(p5[2].z);",
            "  o[lane * 4 + 3] = floatBitsToUint(p5[0].w);"};
        ExpectEveryForm(
            c.name,
            ComputeLanes({"layout(std430, binding = 1) buffer B { vec4 u5[3]; ivec4 u6; };"}, body,
                         uniforms),
            [&](uint32_t l) {
                float p[3][4];
                for (uint32_t e = 0; e < 3; ++e)
                    for (uint32_t k = 0; k < 4; ++k) p[e][k] = static_cast<float>(e * 4 + k + 1);
                for (uint32_t k = 0; k < 4; ++k) p[c.expected][k] = static_cast<float>(l);
                return Words4{FloatBits(p[0][0]), FloatBits(p[1][1]), FloatBits(p[2][2]),
                              FloatBits(p[0][3])};
            });
    }
}

// One vector of a storage buffer read whole into a local array, by a single
// component and by a swizzle of other components: each read keeps its own
// words when the reads are merged into one message and when that message
// is coalesced with the others.
TEST(ProgramResults, ReadsOfABufferVectorWholeAndInPartsKeepTheirWords) {
    std::vector<uint32_t> a;
    for (uint32_t i = 0; i < 12; ++i) a.push_back(FloatBits(static_cast<float>(i + 1)));
    std::vector<Uniform> uniforms = {UniformOf("u5", "vec4", a, 3)};
    uniforms[0].block = UniformBlock::kStorageBuffer;
    const std::vector<std::string> body = {"  o[lane * 4] = 0u;",
                                           "  vec4 p5[3] = u5;",
                                           "  vec3 v = u5[0].zzw - (float(lane) + u5[0].x);",
                                           "  o[lane * 4 + 0] = floatBitsToUint(v.x);",
                                           "  o[lane * 4 + 1] = floatBitsToUint(v.z);",
                                           "  o[lane * 4 + 2] = floatBitsToUint(p5[0].x);",
                                           "  o[lane * 4 + 3] = floatBitsToUint(p5[lane & 1].y);"};
    ExpectEveryForm(
        "whole and in parts",
        ComputeLanes({"layout(std430, binding = 1) buffer B { vec4 u5[3]; };"}, body, uniforms),
        [&](uint32_t l) {
            const float lane = static_cast<float>(l);
            return Words4{FloatBits(3.0f - (lane + 1.0f)), FloatBits(4.0f - (lane + 1.0f)),
                          FloatBits(1.0f), FloatBits((l & 1) != 0 ? 6.0f : 2.0f)};
        });
}

// Storage-buffer words read by every pixel of a sixteen-wide fragment
// program of several blocks: the reads become one read at an address vector
// joined from two halves, and that vector stays live.
TEST(ProgramResults, BufferReadsOfAProgramOfSeveralBlocksKeepTheirAddresses) {
    const float a[16] = {-2.0f,   2.0f,   5.375f, 5.625f, 1.25f,  -0.375f, 5.25f, 5.875f,
                         -5.875f, 4.875f, 3.0f,   2.125f, -4.25f, 0.0f,    3.0f,  0.5f};
    std::vector<uint32_t> words;
    for (float f : a) words.push_back(FloatBits(f));
    std::vector<Uniform> uniforms = {
        UniformOf("u3", "vec4", {words.begin(), words.begin() + 8}, 2),
        UniformOf("u4", "vec4", {words.begin() + 8, words.begin() + 12}),
        UniformOf("u5", "vec4", {words.begin() + 12, words.end()})};
    for (Uniform& m : uniforms) m.block = UniformBlock::kStorageBuffer;
    const std::vector<std::string> body = {
        "  uint h = u3[0].z == 0.0 ? 0u : floatBitsToUint(u3[0].z);",
        "  uint g = u4.y == 0.0 ? 0u : floatBitsToUint(u4.y);",
        "  uint f = u5.y == 0.0 ? 7u : floatBitsToUint(u5.y);",
        "  color = vec4(uintBitsToFloat(h), uintBitsToFloat(g), uintBitsToFloat(f), u5.w);"};
    ExpectEveryForm(
        "selects of buffer words",
        FragmentLanes({"layout(std430, binding = 1) buffer B { vec4 u3[2]; vec4 u4; vec4 u5; };"},
                      body, uniforms),
        [&](uint32_t) {
            return Words4{FloatBits(a[2]), FloatBits(a[9]), 7u, FloatBits(a[15])};
        });
}

// Double values in a vertex program: conversions to and from each type,
// arithmetic, compares (as flags and as boolean results), selects, the bit
// views, and swizzles and write masks of each vector size, written to the
// position.
TEST(ProgramResults, DoublesInAVertexProgramKeepTheirValues) {
    struct Case {
        const char* name;
        const char* setup;
        const char* value;
        std::function<double(uint32_t lane)> expected;
    };
    auto bits = [](double d) { return std::bit_cast<uint64_t>(d); };
    const Case cases[] = {
        {"float", "", "float(double(float(lane)))", [](uint32_t l) { return l; }},
        {"int", "", "float(int(double(lane - 3)))",
         [](uint32_t l) { return static_cast<int>(l) - 3; }},
        {"uint", "", "float(uint(double(uint(lane)) + 5.0lf))", [](uint32_t l) { return l + 5; }},
        {"add and multiply", "", "float((double(lane) + 0.5lf) * double(lane))",
         [](uint32_t l) { return (l + 0.5) * l; }},
        {"multiply-add", "", "float(fma(double(lane), 2.0lf, 0.25lf))",
         [](uint32_t l) { return 2.0 * l + 0.25; }},
        {"dvec2 multiply-add",
         "dvec2 f = fma(dvec2(lane, 2 * lane), dvec2(0.5lf, 3.0lf), dvec2(1.0lf, lane));",
         "float(f.x + 10.0lf * f.y)", [](uint32_t l) { return 70.5 * l + 1.0; }},
        {"minimum and maximum", "", "float(max(min(double(lane), 5.0lf), 2.0lf))",
         [](uint32_t l) { return std::clamp(static_cast<double>(l), 2.0, 5.0); }},
        {"compare", "", "double(lane) < 3.5lf ? 1.0 : -1.0",
         [](uint32_t l) { return l < 3.5 ? 1.0 : -1.0; }},
        {"dvec2", "", "float(dot(dvec2(lane, 1), dvec2(2.0lf, 3.0lf)))",
         [](uint32_t l) { return 2.0 * l + 3.0; }},
        {"boolean results", "bvec2 b = lessThan(dvec2(lane, 7 - lane), dvec2(3.5lf));",
         "float(b.x) + 2.0 * float(b.y)",
         [](uint32_t l) { return (l < 3.5 ? 1 : 0) + ((7.0 - l) < 3.5 ? 2 : 0); }},
        {"equal and not equal", "dvec2 d = dvec2(lane, 4);",
         "float(d.x == d.y) + 2.0 * float(d.x != 2.0lf)",
         [](uint32_t l) { return (l == 4 ? 1 : 0) + (l != 2 ? 2 : 0); }},
        {"select", "", "float(mix(double(lane) + 1.0lf, double(lane) * 0.5lf, lane > 3))",
         [](uint32_t l) { return l > 3 ? l * 0.5 : l + 1.0; }},
        {"negate and absolute", "", "float(abs(2.0lf - double(lane)) - double(-lane))",
         [](uint32_t l) { return std::fabs(2.0 - l) + l; }},
        {"unpack", "uvec2 u = unpackDouble2x32(double(lane) + 0.5lf);",
         "float(u.y >> 16u) + float(u.x)",
         [&](uint32_t l) {
             const uint64_t b = bits(l + 0.5);
             return static_cast<double>(b >> 48) + static_cast<double>(b & 0xFFFFFFFFu);
         }},
        {"pack", "", "float(packDouble2x32(uvec2(0u, 0x3FF00000u + uint(lane) * 0x100000u)))",
         [](uint32_t l) { return std::ldexp(1.0, static_cast<int>(l)); }},
        {"dvec3 swizzles and write masks",
         "dvec3 d = dvec3(lane, 2, 3); d.yz = d.zy * double(lane);",
         "float(d.x - d.y + 10.0lf * d.z)", [](uint32_t l) { return 18.0 * l; }},
        {"dvec4 swizzles and write masks",
         "dvec4 d = dvec4(lane, 2 * lane, 3 * lane, 1); d.wx = d.xw + 0.5lf; d.z = -d.y;",
         "float(d.x + 10.0lf * d.y + 100.0lf * d.z + 1000.0lf * d.w)",
         [](uint32_t l) { return 501.5 + 820.0 * l; }},
        {"compare in a loop whose vertices part",
         "int acc = 0; int d = 0; do { d++; bool c = double(lane) - 2.5lf <= 0.25lf; "
         "acc += c ? 1 : 10; } while (d < ((lane & 3) + 1));",
         "float(acc)", [](uint32_t l) { return ((l & 3) + 1) * (l - 2.5 <= 0.25 ? 1 : 10); }},
        {"division and square root", "",
         "float(double(lane + 1) / 4.0lf + sqrt(double(lane * lane)))",
         [](uint32_t l) { return (l + 1) / 4.0 + l; }},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {std::string("  ") + c.setup,
                                               std::string("  float v = ") + c.value + ";",
                                               "  gl_Position = vec4(v, float(lane), 0.0, 1.0);"};
        ExpectEveryForm(c.name, VertexLanes({}, body, {}), [&](uint32_t l) {
            return Words4{FloatBits(static_cast<float>(c.expected(l))),
                          FloatBits(static_cast<float>(l)), 0, FloatBits(1.0f)};
        });
    }
}

// A double compare inside a loop whose vertices part, then another after
// it: the compare's scratch register may be one that holds a value of the
// vertex that left the loop first, which the scratch must not overwrite.
TEST(ProgramResults, ADoubleCompareInALoopKeepsTheValuesOfVerticesThatLeftIt) {
    const std::vector<std::string> declarations = {
        "uniform ivec4 u0;",
        "uniform ivec4 u1;",
        "uniform vec4 u2;",
        "uniform uvec4 u3;",
        "vec2 f0(in double a, out uint b, inout bvec3 c) {",
        "  if (((a <= 0.25lf) || c.x)) {",
        "    return vec2(2.125);",
        "  }",
        "}"};
    const std::vector<std::string> body = {
        "  ivec4 p0 = u0;",
        "  ivec4 p1 = u1;",
        "  vec4 p2 = u2;",
        "  uvec4 p3 = u3;",
        "  int d2 = 0;",
        "  do {",
        "    d2++;",
        "    p1 = ((ivec4(-2, 19, 1, 511704268) + u1.wyyx) * p1.z);",
        "    uint b4 = 0u;",
        "    bvec3 c5 = bvec3(false);",
        "    vec2 res6 = f0(-9.75lf, b4, c5);",
        "  } while (d2 < ((lane & 3) + 1));",
        "  int w7 = 0;",
        "  while (w7 < 3) {",
        "    w7++;",
        "    if (any(greaterThan(p3, u3))) {",
        "      p1 += ((u0.yyzw * ivec4(lane)) + ivec4(lane));",
        "      p1.xzyw |= ~(ivec4(-5, -808249954, 6, 13));",
        "    }",
        "    switch ((((true || false) ? u1.y : -306617380)) & 3) {",
        "      case 0: {",
        "        p1 = (ivec4(3, -6, -4, 386204899) + int(clamp(dot(p2.wx, u2.yw), -1000.0, "
        "1000.0)));",
        "        p0.zwyx -= ivec4(u0.xxz, lane);",
        "      }",
        "      case 2: {",
        "        p1 ^= p1;",
        "      } break;",
        "      default: {",
        "        p1 = ((ivec4(lane) - p1.yyxz) * ivec4(u3));",
        "      } break;",
        "    }",
        "  }",
        "  uint b13 = 0u;",
        "  bvec3 c14 = bvec3(false);",
        "  vec2 res15 = f0(abs((false ? -9.25lf : -7.0lf)), b13, c14);",
        "  gl_Position = vec4(float(p0.x), float(p1.x & 0xffff), float(p1.x >> 16), 0.0);"};
    const std::vector<Uniform> uniforms = {
        UniformOf("u0", "ivec4", {10, 12, 6, 2}),
        UniformOf("u1", "ivec4", {3, 4, static_cast<uint32_t>(-1802279321), 3}),
        UniformOf("u2", "vec4",
                  {FloatBits(-2.5f), FloatBits(-3.25f), FloatBits(4.625f), FloatBits(-0.125f)}),
        UniformOf("u3", "uvec4", {8, 6, 3, 10})};
    // p3 equals u3, so the if never runs; u1.y & 3 is 0: case 0 falls into
    // case 2, which clears p1, and takes lane from p0.x three times.
    ExpectEveryForm("scratch", VertexLanes(declarations, body, uniforms), [](uint32_t l) {
        return Words4{FloatBits(10.0f - 3.0f * static_cast<float>(l)), 0, 0, 0};
    });
}

// Sixteen-wide fragment code that runs out of flag registers saves a flag
// as a dword per channel, two registers: the values live beside the save
// keep theirs (a promoted constant among them, which the two zero outputs
// read).
TEST(ProgramResults, ASavedFlagOfSixteenChannelsKeepsTheRegistersBesideIt) {
    const std::vector<std::string> body = {
        "  vec4 p0 = u0;",
        "  float p2 = u2;",
        "  ivec4 p3 = u3;",
        "  bvec4 v8 = lessThanEqual(u0.yxyw, vec4(0.25));",
        "  ivec4 v9 = abs(p3);",
        "  uint h0 = 2166136261u;",
        "  uint h1 = 84696351u;",
        "  uint g1 = 84696351u;",
        "  float fs = 0.0;",
        "  float fm = 0.0;",
        "  h1 = (h1 ^ ((p0.x == 0.0 ? 0u : isnan(p0.x) ? 2143289344u : floatBitsToUint(p0.x)) >> "
        "7)) * 16777619u;",
        "  g1 = (g1 ^ (((p0.x == 0.0 ? 0u : isnan(p0.x) ? 2143289344u : floatBitsToUint(p0.x)) + "
        "64u) >> 7)) * 16777619u;",
        "  g1 = (g1 ^ (((p0.y == 0.0 ? 0u : isnan(p0.y) ? 2143289344u : floatBitsToUint(p0.y)) + "
        "64u) >> 7)) * 16777619u;",
        "  h1 = (h1 ^ ((p0.z == 0.0 ? 0u : isnan(p0.z) ? 2143289344u : floatBitsToUint(p0.z)) >> "
        "7)) * 16777619u;",
        "  h1 = (h1 ^ ((p0.w == 0.0 ? 0u : isnan(p0.w) ? 2143289344u : floatBitsToUint(p0.w)) >> "
        "7)) * 16777619u;",
        "  h1 = (h1 ^ ((p2 == 0.0 ? 0u : isnan(p2) ? 2143289344u : floatBitsToUint(p2)) >> 7)) * "
        "16777619u;",
        "  h0 = (h0 ^ uint(v8.x)) * 16777619u;",
        "  h0 = (h0 ^ uint(v8.y)) * 16777619u;",
        "  h0 = (h0 ^ uint(v9.x)) * 16777619u;",
        "  h0 = (h0 ^ uint(v9.y)) * 16777619u;",
        "  h0 = (h0 ^ uint(v9.z)) * 16777619u;",
        "  h0 = (h0 ^ uint(v9.w)) * 16777619u;",
        "  h1 = (h1 & 0x7FFFu) | ((g1 & 0x7FFFu) << 15);",
        "  color = vec4(uintBitsToFloat((h0 & 0x3FFFFFFFu) | 0x00800000u), "
        "uintBitsToFloat((h1 & 0x3FFFFFFFu) | 0x00800000u), fs, fm);"};
    const float u0[4] = {-3.25f, 5.375f, 5.375f, 3.375f};
    const float u2 = -4.25f;
    const int32_t u3[4] = {-1068498944, 0, 0, 0};
    const std::vector<Uniform> uniforms = {
        UniformOf("u0", "vec4",
                  {FloatBits(u0[0]), FloatBits(u0[1]), FloatBits(u0[2]), FloatBits(u0[3])}),
        UniformOf("u2", "float", {FloatBits(u2), 0, 0, 0}),
        UniformOf("u3", "ivec4",
                  {static_cast<uint32_t>(u3[0]), static_cast<uint32_t>(u3[1]),
                   static_cast<uint32_t>(u3[2]), static_cast<uint32_t>(u3[3])})};
    // No input is zero or NaN: each key is the float's bits.
    constexpr uint32_t kPrime = 16777619u;
    uint32_t h1 = 84696351u, g1 = 84696351u, h0 = 2166136261u;
    h1 = (h1 ^ (FloatBits(u0[0]) >> 7)) * kPrime;
    g1 = (g1 ^ ((FloatBits(u0[0]) + 64u) >> 7)) * kPrime;
    g1 = (g1 ^ ((FloatBits(u0[1]) + 64u) >> 7)) * kPrime;
    h1 = (h1 ^ (FloatBits(u0[2]) >> 7)) * kPrime;
    h1 = (h1 ^ (FloatBits(u0[3]) >> 7)) * kPrime;
    h1 = (h1 ^ (FloatBits(u2) >> 7)) * kPrime;
    const uint32_t v8[2] = {u0[1] <= 0.25f, u0[0] <= 0.25f};
    for (uint32_t v : v8) h0 = (h0 ^ v) * kPrime;
    for (int32_t v : u3) h0 = (h0 ^ static_cast<uint32_t>(v < 0 ? -int64_t{v} : v)) * kPrime;
    h1 = (h1 & 0x7FFFu) | ((g1 & 0x7FFFu) << 15);
    const Words4 want = {(h0 & 0x3FFFFFFFu) | 0x00800000u, (h1 & 0x3FFFFFFFu) | 0x00800000u, 0, 0};
    ExpectEveryForm("saved flag", FragmentLanes({"uniform vec4 u0;", "uniform float u2;",
                                                 "uniform ivec4 u3;"},
                                                body, uniforms),
                    [&](uint32_t) { return want; });
}

// unpackHalf2x16 in a vertex program: each vertex converts the two halves
// of its own word, whichever component holds it.
TEST(ProgramResults, UnpackHalf2x16InAVertexProgramReadsEachVertexsWord) {
    // Low half 0x3C00 + 2 lane (1 + lane / 512), high half 0x4000 + lane
    // (2 + lane / 512): both exact in a float.
    const char* word = "0x40003C00u + uint(lane) * 0x00010002u";
    const struct {
        const char* name;
        std::string setup;
        const char* source;
    } cases[] = {
        {"a scalar", std::string("  uint w = ") + word + ";", "w"},
        {"the last component of a vector",
         std::string("  uvec4 q = uvec4(7u, uint(lane), 3u, ") + word + ");", "q.w"},
        {"the second component of a vector",
         std::string("  uvec2 q = uvec2(uint(lane), ") + word + ");", "q.y"},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> body = {
            c.setup, std::string("  vec2 h = unpackHalf2x16(") + c.source + ");",
            "  gl_Position = vec4(h.x, h.y, h.y - h.x, float(lane));"};
        ExpectEveryForm(c.name, VertexLanes({}, body, {}), [](uint32_t l) {
            const float low = 1.0f + static_cast<float>(l) / 512.0f;
            const float high = 2.0f + static_cast<float>(l) / 512.0f;
            return Words4{FloatBits(low), FloatBits(high), FloatBits(1.0f),
                          FloatBits(static_cast<float>(l))};
        });
    }
}

// The integer bit built-ins on vectors in a vertex program: every
// component of each vertex gets its own result.
TEST(ProgramResults, IntegerBitBuiltInsOnVectorsInAVertexProgram) {
    const auto value = [](uint32_t l, int c) {
        const int32_t v[4] = {static_cast<int32_t>(l), static_cast<int32_t>(l * 37u + 5u),
                              -static_cast<int32_t>(l) - 3, static_cast<int32_t>(l << 20)};
        return v[c];
    };
    const auto msb = [](int32_t v) {
        const uint32_t u = static_cast<uint32_t>(v < 0 ? ~v : v);
        return u == 0 ? -1 : 31 - std::countl_zero(u);
    };
    const std::string setup =
        "  ivec4 a = ivec4(lane, lane * 37 + 5, -lane - 3, lane << 20);";
    const struct {
        const char* name;
        const char* expr;
        std::function<uint32_t(int32_t a, int32_t b)> f;
    } cases[] = {
        {"bitfieldInsert", "bitfieldInsert(a, a.wzyx + 0x1234, 7, 16)",
         [](int32_t a, int32_t b) {
             const uint32_t mask = 0xFFFFu << 7;
             return (static_cast<uint32_t>(a) & ~mask) |
                    ((static_cast<uint32_t>(b + 0x1234) << 7) & mask);
         }},
        {"findMSB", "findMSB(a)",
         [&](int32_t a, int32_t) { return static_cast<uint32_t>(msb(a)); }},
        {"bitCount", "bitCount(a)",
         [](int32_t a, int32_t) {
             return static_cast<uint32_t>(std::popcount(static_cast<uint32_t>(a)));
         }},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> body = {
            setup, std::string("  ivec4 r = ") + c.expr + ";",
            "  gl_Position = intBitsToFloat(r);"};
        ExpectEveryForm(c.name, VertexLanes({}, body, {}), [&](uint32_t l) {
            Words4 w;
            for (int i = 0; i < 4; ++i) w[i] = c.f(value(l, i), value(l, 3 - i));
            return w;
        });
    }
}

// A local array indexed at run time lives in scratch; its messages write
// their payload's header with a copy that ignores the channel mask. The
// value p5 that channels which left the loop early still hold must not
// share a register with that payload.
TEST(ProgramResults, ValuesOfChannelsThatLeftALoopSurviveAScratchPayload) {
    const std::vector<std::string> body = {
        "  float p1 = u1;",
        "  float p2 = u2;",
        "  float p3 = u3;",
        "  ivec4 p5 = u5;",
        "  vec2 v1[4] = vec2[4](vec2(0.0), vec2(0.0), vec2(0.0), vec2(0.0));",
        "  if (((true ? p2 : p3) < -(float(lane)))) {",
        "  }",
        "  for (int i2 = 0; i2 < ((lane & 3) + 1); ++i2) {",
        "    if (all(bvec3(ivec3(lane)))) {",
        "      v1[0].yx -= vec2(u1, p3);",
        "    }",
        "    p5 = u5.yxyx;",
        "    p3 = p1;",
        "  }",
        "  if (all(notEqual(dvec4(3.25lf), dvec4(6.75lf, 1.25lf, 8.0lf, -8.25lf)))) {",
        "    v1[0] += (v1[(int(clamp(u3, -1000.0, 1000.0))) & 3].xy - -2.25);",
        "  }",
        "  p5 -= (bitfieldInsert(-(p5), ivec4(p5.xxww), 5, 10) - -((p5.xyxx + 18)));",
        "  if (((u5.xz * ivec2(2, -7)) != floatBitsToInt(vec2(2.75)))) {",
        "    int d9 = 0;",
        "    do {",
        "      d9++;",
        "      v1[(lane) & 3].xy = vec2(1.875, -1.5);",
        "    } while (d9 < 1);",
        "  }",
        "  uint h0 = 2166136261u;",
        "  h0 = (h0 ^ uint(p5.x)) * 16777619u;",
        "  h0 = (h0 ^ uint(p5.w)) * 16777619u;",
        "  o[lane * 4 + 0] = h0;",
        "  o[lane * 4 + 1] = 0u;",
        "  o[lane * 4 + 2] = 0u;",
        "  o[lane * 4 + 3] = 0u;"};
    const int32_t u5[4] = {3, 4, -1802279321, 3};
    std::vector<Uniform> uniforms = {
        UniformOf("u1", "float", {FloatBits(-2.625f), 0, 0, 0}),
        UniformOf("u2", "float", {FloatBits(-4.625f), 0, 0, 0}),
        UniformOf("u3", "float", {FloatBits(-4.875f), 0, 0, 0}),
        UniformOf("u5", "ivec4",
                  {static_cast<uint32_t>(u5[0]), static_cast<uint32_t>(u5[1]),
                   static_cast<uint32_t>(u5[2]), static_cast<uint32_t>(u5[3])})};
    uniforms[3].block = UniformBlock::kUniformBlock;
    // Every lane runs the loop at least once: p5 is u5.yxyx.
    const int32_t p5[4] = {u5[1], u5[0], u5[1], u5[0]};
    const int32_t inserted[4] = {p5[0], p5[0], p5[3], p5[3]};
    const int32_t added[4] = {p5[0], p5[1], p5[0], p5[0]};
    uint32_t r[4];
    for (int c = 0; c < 4; ++c) {
        const uint32_t field = 0x3FFu << 5;
        const uint32_t bits = (static_cast<uint32_t>(-p5[c]) & ~field) |
                              ((static_cast<uint32_t>(inserted[c]) << 5) & field);
        r[c] = static_cast<uint32_t>(p5[c]) - bits - static_cast<uint32_t>(added[c] + 18);
    }
    const uint32_t h0 = (((2166136261u ^ r[0]) * 16777619u) ^ r[3]) * 16777619u;
    ExpectEveryForm("scratch payload",
                    ComputeLanes({"uniform float u1;", "uniform float u2;", "uniform float u3;",
                                  "layout(std140, binding = 1) uniform B {", "  ivec4 u5;", "};"},
                                 body, uniforms),
                    [&](uint32_t) { return Words4{h0, 0, 0, 0}; });
}


// Nested bitfield extracts with constant fields become one extract: a signed
// outer field that lies above the inner field reads copies of the inner
// field's sign, so it is 0 or -1 as that sign is, and an outer field that
// reaches past the inner one reads its sign (signed) or zeros (unsigned).
TEST(ProgramResults, NestedBitfieldExtractsKeepTheInnerFieldsSign) {
    const std::vector<std::string> body = {
        "  ivec4 p = u0;",
        "  p = bitfieldExtract(p.wyzw, 18, 13);",
        "  p = bitfieldExtract(p.wyzw, 18, 13);",
        "  int x = u0.x + lane * 0x1000;",
        "  int s = bitfieldExtract(bitfieldExtract(x, 4, 12), 8, 8);",
        "  uint q = bitfieldExtract(bitfieldExtract(uint(x), 4, 12), 8, 8);",
        "  o[lane * 4 + 0] = uint(p.x);",
        "  o[lane * 4 + 1] = uint(p.y);",
        "  o[lane * 4 + 2] = uint(s);",
        "  o[lane * 4 + 3] = q;"};
    const uint32_t u0[4] = {0x12347678u, 0xF0F0F0F0u, 0x0ABCDEF1u, 0xFFFFFFFFu};
    const auto sbfe = [](uint32_t v, uint32_t offset, uint32_t bits) {
        return static_cast<uint32_t>(static_cast<int32_t>(v << (32 - offset - bits)) >>
                                     (32 - bits));
    };
    const auto ubfe = [](uint32_t v, uint32_t offset, uint32_t bits) {
        return (v >> offset) & ((1u << bits) - 1);
    };
    ExpectEveryForm("nested bitfield extracts",
                    ComputeLanes({"uniform ivec4 u0;"}, body,
                                 {UniformOf("u0", "ivec4", {u0[0], u0[1], u0[2], u0[3]})}),
                    [&](uint32_t lane) {
                        // p = bfe(p.wyzw) twice: p.x is bfe(bfe(u0.w)), p.y bfe(bfe(u0.y)).
                        const uint32_t x = u0[0] + lane * 0x1000u;
                        return Words4{sbfe(sbfe(u0[3], 18, 13), 18, 13),
                                      sbfe(sbfe(u0[1], 18, 13), 18, 13),
                                      sbfe(sbfe(x, 4, 12), 8, 8), ubfe(ubfe(x, 4, 12), 8, 8)};
                    });
}


// x op t, then op t again and again: each step reads the step before, so the
// steps are one chain and not a run of members that share t; they keep their
// order (adds of a negated value and multiplies, scalar and vector).
TEST(ProgramResults, RepeatedStepsByOneValueKeepTheStartingValue) {
    const std::vector<std::string> body = {
        "  float t = ceil(u.w + float(lane));",
        "  float a = u.y;",
        "  a -= t;",
        "  a -= t;",
        "  a -= t;",
        "  float m = u.x;",
        "  m *= t;",
        "  m *= t;",
        "  m *= t;",
        "  vec4 w = ceil(u.wzyx + float(lane));",
        "  vec4 v = u;",
        "  v -= w;",
        "  v -= w;",
        "  v -= w;",
        "  o[lane * 4 + 0] = floatBitsToUint(a);",
        "  o[lane * 4 + 1] = floatBitsToUint(m);",
        "  o[lane * 4 + 2] = floatBitsToUint(v.y);",
        "  o[lane * 4 + 3] = floatBitsToUint(v.w);"};
    ExpectEveryForm("repeated steps", ComputeLanes({"uniform vec4 u;"}, body, kVec4),
                    [](uint32_t lane) {
                        const float l = static_cast<float>(lane);
                        const float t = std::ceil(kU[3] + l);
                        const float wy = std::ceil(kU[2] + l), ww = std::ceil(kU[0] + l);
                        return Words4{FloatBits(kU[1] - 3 * t), FloatBits(kU[0] * t * t * t),
                                      FloatBits(kU[1] - 3 * wy), FloatBits(kU[3] - 3 * ww)};
                    });
}

}  // namespace
}  // namespace glsl_fuzz

namespace glsl_fuzz {
namespace {

// A vertex program's dot products (the vector-mode dot product
// instructions of families 9 and 10) sum their terms x, then w (or the
// homogeneous w), z, y, as the scalar code and the IL do: terms whose sum
// depends on the order (1e8 + 1 rounds back to 1e8) give one result.
TEST(ProgramResults, VertexDotProductsSumInTheOrderOfTheScalarCode) {
    struct Case {
        const char* expression;
        float a[4], b[4];
        float expected;
    };
    // x + w first cancels; z and y then add to the zero, where x, y, z, w
    // would lose them against 1e8.
    const Case cases[] = {
        {"dot(a, b)", {1e8f, 1, 1, -1e8f}, {1, 1, 1, 1}, 2.0f},
        {"dot(a.xyz, b.xyz)", {1e8f, 1, -1e8f, 0}, {1, 1, 1, 0}, 1.0f},
        {"dot(vec4(a.xyz, 1.0), b)", {1e8f, 1, 1, 0}, {1, 1, 1, -1e8f}, 2.0f},
        {"dot(a.xy, b.xy)", {1e8f, 1, 0, 0}, {1, 1, 0, 0}, 1e8f}};
    for (const Case& c : cases) {
        const std::vector<Uniform> uniforms = {
            UniformOf("a", "vec4",
                      {FloatBits(c.a[0]), FloatBits(c.a[1]), FloatBits(c.a[2]), FloatBits(c.a[3])}),
            UniformOf("b", "vec4",
                      {FloatBits(c.b[0]), FloatBits(c.b[1]), FloatBits(c.b[2]), FloatBits(c.b[3])})};
        const std::vector<std::string> body = {
            std::string("  float d = ") + c.expression + ";",
            "  gl_Position = vec4(d, float(lane), 0.0, 1.0);"};
        ExpectEveryForm(c.expression,
                        VertexLanes({"uniform vec4 a;", "uniform vec4 b;"}, body, uniforms),
                        [&](uint32_t l) {
                            return Words4{FloatBits(c.expected), FloatBits(static_cast<float>(l)),
                                          0, FloatBits(1.0f)};
                        });
    }
}


// The roundings write a round-increment flag as a second destination. Left
// unnamed it redefined register 0, the thread header, so the straight-line
// code's end-of-thread message sent a register nothing wrote (and any other
// read of the header saw it too): compute and fragment programs, each
// rounding, on every family.
TEST(ProgramResults, RoundingsLeaveTheThreadHeaderIntact) {
    const float v[4] = {2.5f, -3.5f, 1.25f, -0.75f};
    const std::vector<Uniform> uniforms = {UniformOf(
        "v", "vec4", {FloatBits(v[0]), FloatBits(v[1]), FloatBits(v[2]), FloatBits(v[3])})};
    const std::vector<std::string> body = {
        "  uint w0 = uint(lane) * 1000u + uint(int(roundEven(v.x)) + 10);",
        "  uint w1 = uint(int(roundEven(v.y)) + 10) + 100u * uint(int(ceil(v.z)) + 10);",
        "  uint w2 = uint(int(trunc(v.w)) + 10) + 100u * uint(int(ceil(v.y)) + 10);",
        "  uint w3 = floatBitsToUint(roundEven(v.zw).x + trunc(v.x) + ceil(v.w) + 0.5);"};
    const auto expected = [&](uint32_t lane) -> Words4 {
        const auto u = [](float f) { return static_cast<uint32_t>(static_cast<int>(f) + 10); };
        return {lane * 1000u + u(std::nearbyint(v[0])),
                u(std::nearbyint(v[1])) + 100u * u(std::ceil(v[2])),
                u(std::trunc(v[3])) + 100u * u(std::ceil(v[1])),
                FloatBits(std::nearbyint(v[2]) + std::trunc(v[0]) + std::ceil(v[3]) + 0.5f)};
    };
    std::vector<std::string> compute = body;
    for (int k = 0; k < 4; ++k)
        compute.push_back("  o[lane * 4 + " + std::to_string(k) + "] = w" + std::to_string(k) + ";");
    ExpectEveryForm("compute", ComputeLanes({"uniform vec4 v;"}, compute, uniforms), expected);
    std::vector<std::string> fragment = body;
    fragment.push_back("  color = uintBitsToFloat(uvec4(w0, w1, w2, w3));");
    ExpectEveryForm("fragment", FragmentLanes({"uniform vec4 v;"}, fragment, uniforms), expected);
}

}  // namespace
}  // namespace glsl_fuzz
