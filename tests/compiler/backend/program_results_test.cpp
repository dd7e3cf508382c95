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

// Sums of uniform elements gathered into one SIMD-8 instruction, whose
// element k each reader takes, compared with zero or a constant: a compare
// that folds the sum in keeps reading the element, not the whole register.
TEST(ProgramResults, ComparesOfGatheredSumsReadTheirElement) {
    const float u[4] = {1.5f, -2.0f, 0.25f, 3.0f};
    const int32_t k[4] = {0, 1, 2, 9};
    const std::vector<Uniform> uniforms = {
        UniformOf("u", "vec4",
                  {FloatBits(u[0]), FloatBits(u[1]), FloatBits(u[2]), FloatBits(u[3])}),
        UniformOf("k", "ivec4", {0, 1, 2, 9})};
    struct Case {
        const char* name;
        std::vector<std::string> body;
        uint32_t h;
    };
    const float fa = (3.25f - u[0]) - 3.25f, fb = (3.25f - u[2]) - 3.25f;
    const int32_t ia = (7 - k[0]) - 7, ib = (7 - k[2]) - 7;
    const Case cases[] = {
        {"float sums against constants and zero",
         {"  float a = (3.25 - u.x) - 3.25;", "  float b = (3.25 - u.z) - 3.25;",
          "  uint h = (a == -1.5 ? 1u : 0u) | (b == -0.25 ? 2u : 0u) | (a == 0.0 ? 4u : 0u) |",
          "           (b == 0.0 ? 8u : 0u);"},
         (fa == -1.5f ? 1u : 0u) | (fb == -0.25f ? 2u : 0u) | (fa == 0.0f ? 4u : 0u) |
             (fb == 0.0f ? 8u : 0u)},
        {"integer sums",
         {"  int a = (7 - k.x) - 7;", "  int b = (7 - k.z) - 7;",
          "  uint h = (a == 0 ? 1u : 0u) | (b == -2 ? 2u : 0u) | (a == 5 ? 4u : 0u) |",
          "           (b == 0 ? 8u : 0u);"},
         (ia == 0 ? 1u : 0u) | (ib == -2 ? 2u : 0u) | (ia == 5 ? 4u : 0u) | (ib == 0 ? 8u : 0u)},
    };
    const std::vector<std::string> declarations = {"uniform vec4 u;", "uniform ivec4 k;"};
    for (const Case& c : cases) {
        std::vector<std::string> fragment = {"  vec4 v = u;", "  ivec4 w = k;"};
        fragment.insert(fragment.end(), c.body.begin(), c.body.end());
        // The exponent bit keeps the word a normal float.
        fragment.push_back(
            "  color = vec4(uintBitsToFloat(h | 0x00800000u), float(lane), 0.0, 0.0);");
        ExpectEveryForm(c.name, FragmentLanes(declarations, fragment, uniforms), [&](uint32_t l) {
            return Words4{c.h | 0x00800000u, FloatBits(static_cast<float>(l)), 0, 0};
        });
        std::vector<std::string> compute = {"  vec4 v = u;", "  ivec4 w = k;"};
        compute.insert(compute.end(), c.body.begin(), c.body.end());
        compute.push_back("  o[lane * 4] = h; o[lane * 4 + 1] = uint(lane);");
        compute.push_back("  o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;");
        ExpectEveryForm(c.name, ComputeLanes(declarations, compute, uniforms), [&](uint32_t l) {
            return Words4{c.h, l, 0, 0};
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

// A body that computes the uint h, in a compute program (h and the lane as
// words), a fragment and a vertex program (both as floats): every form of
// each gives h(lane).
void ExpectEveryStage(const std::string& name, const std::vector<std::string>& body,
                      const std::function<uint32_t(uint32_t lane)>& h) {
    std::vector<std::string> compute = body;
    compute.push_back("  o[lane * 4] = h; o[lane * 4 + 1] = uint(lane);");
    compute.push_back("  o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;");
    ExpectEveryForm(name, ComputeLanes({}, compute, {}),
                    [&](uint32_t l) { return Words4{h(l), l, 0, 0}; });
    const auto asFloats = [&](uint32_t l) {
        return Words4{FloatBits(static_cast<float>(h(l))), FloatBits(static_cast<float>(l)), 0,
                      FloatBits(1.0f)};
    };
    std::vector<std::string> fragment = body;
    fragment.push_back("  color = vec4(float(h), float(lane), 0.0, 1.0);");
    ExpectEveryForm(name, FragmentLanes({}, fragment, {}), asFloats);
    std::vector<std::string> vertex = body;
    vertex.push_back("  gl_Position = vec4(float(h), float(lane), 0.0, 1.0);");
    ExpectEveryForm(name, VertexLanes({}, vertex, {}), asFloats);
}

// A continue that ends a loop's body once an if around it is folded away
// (or that ends it as written): the block before the loop's end then ends
// in that continue, and the loop-carried values keep their values through
// it, alone and beside an earlier continue, in while, do-while and for
// loops whose trip count differs by invocation, in every stage.
TEST(ProgramResults, AContinueThatEndsALoopsBodyKeepsTheLoopsValues) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<uint32_t(uint32_t lane)> h;
    };
    // h = h * 3 + lane per trip, n = (lane & 3) + 1 trips; the second form
    // adds 5 in place of the step on the trip where i is 2.
    const auto steps = [](uint32_t lane, bool skipSecond) {
        uint32_t h = 1;
        for (uint32_t i = 1; i <= (lane & 3) + 1; ++i)
            h = skipSecond && i == 2 ? h + 5 : h * 3 + lane;
        return h;
    };
    const Case cases[] = {
        {"while, a folded if",
         {"  int i = 0;", "  while (i < n) {", "    ++i;", "    h = h * 3u + uint(lane);",
          "    if ((false || true) || b) continue;", "  }"},
         [&](uint32_t l) { return steps(l, false); }},
        {"while, a folded if after an earlier continue",
         {"  int i = 0;", "  while (i < n) {", "    ++i;", "    if (i == 2) { h += 5u; continue; }",
          "    h = h * 3u + uint(lane);", "    if ((false || true) || b) continue;", "  }"},
         [&](uint32_t l) { return steps(l, true); }},
        {"do-while, a folded if",
         {"  int i = 0;", "  do {", "    ++i;", "    h = h * 3u + uint(lane);",
          "    if ((true && true) || b) continue;", "  } while (i < n);"},
         [&](uint32_t l) { return steps(l, false); }},
        {"for, a folded if",
         {"  for (int i = 1; i <= n; ++i) {", "    if (i == 2) { h += 5u; continue; }",
          "    h = h * 3u + uint(lane);", "    if ((false || true) || b) continue;", "  }"},
         [&](uint32_t l) { return steps(l, true); }},
        {"while, as written",
         {"  int i = 0;", "  while (i < n) {", "    ++i;", "    h = h * 3u + uint(lane);",
          "    continue;", "  }"},
         [&](uint32_t l) { return steps(l, false); }},
        // The loop's end is reached only through the continue.
        {"while in a switch's case, a folded if",
         {"  switch (lane & 3) {", "    case 0: {", "      int i = 0;", "      while (i < n) {",
          "        ++i;", "        h = h * 3u + uint(lane);",
          "        if (!((false && b))) continue;", "      }", "    } break;",
          "    default: {", "      h += 2u;", "    } break;", "  }"},
         [&](uint32_t l) { return (l & 3) == 0 ? steps(l, false) : 3u; }},
        {"a vector set in a loop of a switch's case, a folded if",
         {"  bvec3 v = bvec3(false);", "  switch (lane & 3) {", "    case 0: {", "      int w = 0;",
          "      while (w < 4) {", "        w++;", "        v = bvec3(true, false, true);",
          "        if (!((false && v.x))) continue;", "      }", "    } break;",
          "    default: {", "    } break;", "  }", "  h = v.x ? 7u : 3u;"},
         [&](uint32_t l) { return (l & 3) == 0 ? 7u : 3u; }},
        {"a switch in the body, then a folded if",
         {"  int i = 0;", "  while (i < n) {", "    ++i;", "    switch (lane & 3) {",
          "      case 1: {", "        h += 1u;", "      } break;", "      default: {",
          "        h = h * 3u + uint(lane);", "      } break;", "    }",
          "    if ((false || true) || b) continue;", "  }"},
         [&](uint32_t l) { return (l & 3) == 1 ? 1 + (l & 3) + 1 : steps(l, false); }},
    };
    const std::vector<std::string> head = {"  uint h = 1u;", "  int n = (lane & 3) + 1;",
                                           "  bool b = lane > 100;"};
    for (const Case& c : cases) {
        std::vector<std::string> body = head;
        body.insert(body.end(), c.body.begin(), c.body.end());
        ExpectEveryStage(c.name, body, c.h);
    }
}

// A uniform block array read at an index that joins the values of the
// paths of a switch on uniforms (a case that breaks, a nested switch that
// falls through): the thread passes the code after the last break with no
// channel on, which must not overwrite the joined index the read takes.
TEST(ProgramResults, AUniformReadAtAJoinedIndexReadsItsElement) {
    const int32_t k[4] = {-9, 0, 3, 11}, m[4] = {1, 2, 5, -1}, b[4] = {-9, 4, -7, 0};
    const int32_t a[5] = {11, 3, 8, -5, 2};
    std::vector<uint32_t> elements;
    for (int32_t e : a) elements.insert(elements.end(), {static_cast<uint32_t>(e), 0, 0, 0});
    const auto words = [](const int32_t* v) { return std::vector<uint32_t>(v, v + 4); };
    std::vector<Uniform> uniforms = {
        UniformOf("k", "ivec4", words(k)), UniformOf("m", "ivec4", words(m)),
        UniformOf("b", "ivec4", words(b)), UniformOf("a", "int", elements, 5)};
    uniforms[2].block = uniforms[3].block = UniformBlock::kUniformBlock;
    const std::vector<std::string> declarations = {
        "uniform ivec4 k;", "uniform ivec4 m;",
        "layout(std140, binding = 1) uniform B { ivec4 b; int a[5]; };"};
    const std::vector<std::string> body = {"  ivec4 p0 = k;",
                                           "  ivec4 p2 = m;",
                                           "  ivec4 p = b;",
                                           "  int q[5] = a;",
                                           "  switch ((p.w * 18) & 3) {",
                                           "    case 0: {",
                                           "    }",
                                           "    case 1: {",
                                           "    } break;",
                                           "    case 2: {",
                                           "      switch (bitfieldInsert(17, b.w, 31, 1) & 3) {",
                                           "        case 0: {",
                                           "          p.yzwx = k * 17;",
                                           "        }",
                                           "        default: {",
                                           "        } break;",
                                           "      }",
                                           "    }",
                                           "    default: {",
                                           "      q[2] = m.w;",
                                           "    } break;",
                                           "  }",
                                           "  if (a[clamp(p.y, 0, 4)] == 2) {",
                                           "    p0 = ivec4(1);",
                                           "  }",
                                           "  color = vec4(float(p.y), float(p.x), 0.0, 0.0);"};
    // b.w 0 and 1 take the first cases, 3 the nested switch (whose
    // selector is 1: its default) and the default; p keeps b on each path.
    for (const int32_t w : {0, 1, 3}) {
        std::vector<Uniform> u = uniforms;
        u[2].words[3] = static_cast<uint32_t>(w);
        ExpectEveryForm("b.w = " + std::to_string(w), FragmentLanes(declarations, body, u),
                        [&](uint32_t) {
                            return Words4{FloatBits(static_cast<float>(b[1])),
                                          FloatBits(static_cast<float>(b[0])), 0, 0};
                        });
    }
}

// A sine of a local array element read at a run-time index, beside compare
// results that wait across it: the range reduction's rounding writes a flag
// of its own, neither register 0 (the header the array's reads send) nor a
// flag that holds a compare result.
TEST(ProgramResults, ASineBesideLiveComparesKeepsTheirFlags) {
    const float a[2][4] = {{-0.25f, -2.5f, -3.75f, -5.75f}, {-1.375f, -1.25f, -5.625f, 4.625f}};
    const float b[4] = {-0.625f, 4.875f, 1.625f, -5.625f};
    std::vector<uint32_t> words;
    for (const auto& e : a)
        for (float f : e) words.push_back(FloatBits(f));
    struct Case {
        const char* name;
        int32_t k[4];
    };
    // -2046097542 * -635572545 is 6 modulo 2^32.
    const Case cases[] = {{"no product is 6", {-7, 1124855733, 2, -8}},
                          {"k.z's product is 6", {2, 1, -2046097542, -8}},
                          {"k.y's product is 6", {4, -2046097542, 3, 5}}};
    for (const Case& c : cases) {
        // Declared in the order the program first reads them.
        const std::vector<Uniform> uniforms = {
            UniformOf("a", "vec4", words, 2),
            UniformOf("k", "ivec4",
                      {static_cast<uint32_t>(c.k[0]), static_cast<uint32_t>(c.k[1]),
                       static_cast<uint32_t>(c.k[2]), static_cast<uint32_t>(c.k[3])}),
            UniformOf("b", "vec4",
                      {FloatBits(b[0]), FloatBits(b[1]), FloatBits(b[2]), FloatBits(b[3])})};
        const auto six = [&](int32_t v) {
            return static_cast<uint32_t>(v) * static_cast<uint32_t>(-635572545) == 6u ? 1u : 0u;
        };
        const uint32_t h = six(c.k[2]) | six(c.k[1]) << 1;
        const std::vector<std::string> body = {
            "  vec4 p[2] = a;",
            "  for (int i = 0; i < clamp(k.x, 1, 4); ++i)",
            "    p[(k.w + 20) & 1] = reflect(a[0], b.wxyz - b.xzzy);",
            "  float s = 0.0;",
            "  p[1].yxw = b.xzw * cross(vec3(lane), b.yww);",
            "  bvec3 e = equal(k.zzy * -635572545, ivec3(6));",
            "  if (true) s -= -sin(clamp(p[k.y & 1].z, -6.0, 6.0));",
            "  uint n = p[0].x == 0.0 ? 0u : isnan(p[0].x) ? 2143289344u : 1u;",
            "  uint h = uint(e.x) | uint(e.z) << 1 | (s > 2.0 ? 4u : 0u);"};
        std::vector<std::string> fragment = body;
        fragment.push_back("  color = vec4(float(h), float(lane), 0.0, 0.0);");
        const std::vector<std::string> declarations = {"uniform vec4 a[2];", "uniform ivec4 k;",
                                                       "uniform vec4 b;"};
        ExpectEveryForm(c.name, FragmentLanes(declarations, fragment, uniforms), [&](uint32_t l) {
            return Words4{FloatBits(static_cast<float>(h)), FloatBits(static_cast<float>(l)), 0, 0};
        });
        std::vector<std::string> compute = body;
        compute.push_back("  o[lane * 4] = h; o[lane * 4 + 1] = uint(lane);");
        compute.push_back("  o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;");
        ExpectEveryForm(c.name, ComputeLanes(declarations, compute, uniforms), [&](uint32_t l) {
            return Words4{h, l, 0, 0};
        });
    }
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

// A uniform array read at an index that a storage buffer gives, on the
// side of a branch that leaves lane 0 out: the one-channel read takes its
// index from channel 0, so the copies of the buffer's words that the index
// is computed from run on every channel (they read another element when
// they ran under the branch's mask).
TEST(ProgramResults, AUniformReadAtABufferIndexInABranchReadsItsElement) {
    const int32_t a[12] = {10, 20, 30, 40, -9, 5, 6, 7, -5, 1, 2, 3};
    std::vector<uint32_t> words(std::begin(a), std::end(a));
    std::vector<Uniform> uniforms = {
        UniformOf("a", "ivec4", words, 3),
        UniformOf("s6", "ivec4", {uint32_t(-6), uint32_t(-5), uint32_t(-7), 1000}),
        UniformOf("s7", "ivec4", {7, 0, 1, 11})};
    uniforms[1].block = uniforms[2].block = UniformBlock::kStorageBuffer;
    struct Case {
        const char* name;
        const char* laneZero;
    };
    const Case cases[] = {
        {"an if and an else", "p.zxyw = min(ivec4(lane), a[clamp(lane, 0, 2)].wwxw);"},
        {"a loop in the if",
         "{ int d = 0; do { d++; p.zxyw = min(ivec4(lane), a[clamp(lane, 0, 2)].wwxw); } "
         "while (d < 3); }"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {"  o[lane * 4] = 0u;",
                                               "  ivec4 p = s6.zywy + a[clamp(s7.z, 0, 2)].x;",
                                               std::string("  if (lane == 0) ") + c.laneZero,
                                               "  else { for (int i = 0; i < 3; ++i) { } }",
                                               "  o[lane * 4 + 0] = uint(p.z);",
                                               "  o[lane * 4 + 1] = uint(p.x);",
                                               "  o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;"};
        ExpectEveryForm(
            c.name,
            ComputeLanes({"uniform ivec4 a[3];",
                          "layout(std430, binding = 1) buffer B1 { ivec4 s6; ivec4 s7; };"},
                         body, uniforms),
            [&](uint32_t l) {
                // Lane 0: min(0, a[0].w) and min(0, a[0].w); the
                // others: s6.w and s6.z plus a[clamp(1, 0, 2)].x.
                if (l == 0) return Words4{0, 0, 0, 0};
                return Words4{static_cast<uint32_t>(1000 + a[4]), static_cast<uint32_t>(-7 + a[4]),
                              0, 0};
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

// A storage-buffer or uniform-block vector that every pixel of a
// sixteen-wide fragment program reads whole and by one component: the read
// narrowed to eight lanes gives each component back through its own copy,
// and the whole vector's readers read all four copies, also where only one
// of its components is used after a split.
TEST(ProgramResults, AVectorEveryPixelReadsWholeAndByAComponentKeepsItsWords) {
    struct Case {
        const char* name;
        const char* declaration;
        UniformBlock block;
        const char* type;
    };
    const Case cases[] = {
        {"a buffer's uvec4", "layout(std430, binding = 1) buffer B { uvec4 u5; };",
         UniformBlock::kStorageBuffer, "uvec4"},
        {"a buffer's vec4", "layout(std430, binding = 1) buffer B { vec4 u5; };",
         UniformBlock::kStorageBuffer, "vec4"},
        {"a uniform block's uvec4", "layout(std140, binding = 1) uniform B { uvec4 u5; };",
         UniformBlock::kUniformBlock, "uvec4"},
    };
    const uint32_t u[4] = {9, 1, 17, 14};
    for (const Case& c : cases) {
        const bool isFloat = std::string(c.type) == "vec4";
        std::vector<uint32_t> words;
        for (uint32_t v : u) words.push_back(isFloat ? FloatBits(static_cast<float>(v)) : v);
        std::vector<Uniform> uniforms = {UniformOf("u5", c.type, words)};
        uniforms[0].block = c.block;
        const std::string t = c.type;
        const std::vector<std::string> forms[] = {
            // the whole vector, then one component of it, in a compare
            {"  " + t + " p = u5;", "  float f = p.w != u5.x ? 1.0 : 0.0;",
             "  color = vec4(f, 0.0, 0.0, 1.0);"},
            // every component of the whole vector, and one read alone
            {"  " + t + " p = u5;", "  float x = float(u5.x);", "  if (lane > 3) x += 100.0;",
             "  color = vec4(float(p.y) + x, float(p.z), float(p.w), float(p.x));"},
        };
        const Words4 expected[] = {
            {FloatBits(1.0f), 0, 0, FloatBits(1.0f)},
            {0, FloatBits(17.0f), FloatBits(14.0f), FloatBits(9.0f)},
        };
        for (uint32_t f = 0; f < 2; ++f)
            ExpectEveryForm(c.name, FragmentLanes({c.declaration}, forms[f], uniforms),
                            [&](uint32_t l) {
                                Words4 w = expected[f];
                                if (f == 1) w[0] = FloatBits(1.0f + 9.0f + (l > 3 ? 100.0f : 0.0f));
                                return w;
                            });
    }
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

// A vertex program's value r, computed by a case's body, in the position's
// x beside the vertex's index: every form gives the expected r of each
// vertex.
struct VertexValue {
    const char* name;
    const char* body;  // declares and computes the float r
    std::function<float(int lane)> expected;
};

void ExpectVertexValues(const std::vector<VertexValue>& cases,
                        const std::vector<std::string>& declarations = {},
                        const std::vector<Uniform>& uniforms = {}) {
    for (const VertexValue& c : cases) {
        const std::vector<std::string> body = {std::string("  ") + c.body,
                                               "  gl_Position = vec4(r, float(lane), 0.0, 1.0);"};
        ExpectEveryForm(c.name, VertexLanes(declarations, body, uniforms), [&](uint32_t l) {
            return Words4{FloatBits(c.expected(static_cast<int>(l))),
                          FloatBits(static_cast<float>(l)), 0, FloatBits(1.0f)};
        });
    }
}

// Conversions of a dvec2 to 32 bits in a vertex program pack the two
// results into the first two written channels: a program that reads only
// the later one still reads the second component, of each type, whichever
// channels the conversion writes.
TEST(ProgramResults, AConvertedDoubleVectorReadInItsLaterComponentKeepsIt) {
    ExpectVertexValues({
        {"float, y", "vec2 a = vec2(dvec2(lane, 2 * lane + 1)); float r = a.y + 0.5;",
         [](int l) { return 2.0f * l + 1.5f; }},
        {"uint, y", "uvec2 a = uvec2(dvec2(lane, 3 * lane + 2)); float r = float(a.y);",
         [](int l) { return 3.0f * l + 2.0f; }},
        {"int, y", "ivec2 a = ivec2(dvec2(lane, -lane - 4)); float r = float(a.y);",
         [](int l) { return -l - 4.0f; }},
        {"float, w of z and w",
         "vec4 a = vec4(lane); a.zw = vec2(dvec2(lane + 1, lane + 7)); float r = a.w;",
         [](int l) { return l + 7.0f; }},
        {"float, z of a dvec3", "vec3 a = vec3(dvec3(lane, 2, lane + 5)); float r = a.z;",
         [](int l) { return l + 5.0f; }},
        {"float, y of a dvec3", "vec3 a = vec3(dvec3(lane, lane + 2, 5)); float r = a.y * 2.0;",
         [](int l) { return 2.0f * l + 4.0f; }},
    });
}

// A double vector built by moves, then read by a conversion through a
// swizzle: forwarding the moves into the conversion renames the selects of
// every double it reads (a conversion to 32 bits reads two doubles for its
// first two written channels, a conversion to double two 32-bit values),
// not only those of the channels it writes.
TEST(ProgramResults, AConversionOfAMovedDoubleVectorReadsTheMovedComponents) {
    const std::string v = "dvec2 v = dvec2(double(lane) + 1.0lf, double(lane) * 3.0lf); ";
    const std::string toFloat = v + "float r = float(v.y);";
    const std::string toInt = v + "float r = float(int(v.y));";
    const std::string toUint = v + "float r = float(uint(v.y));";
    ExpectVertexValues({
        {"to float", toFloat.c_str(), [](int l) { return 3.0f * l; }},
        {"to int", toInt.c_str(), [](int l) { return 3.0f * l; }},
        {"to uint", toUint.c_str(), [](int l) { return 3.0f * l; }},
        {"minimum and maximum",
         "dvec2 v = dvec2(max(-6.25lf, double(lane)), min(double(lane), 4.25lf)); "
         "float r = float(v.y);",
         [](int l) { return std::min(static_cast<float>(l), 4.25f); }},
        {"from a swizzled float vector",
         "vec4 g = vec4(lane, 3 * lane, 5 * lane, 1).wzyx; dvec2 v = dvec2(g.yz); "
         "float r = float(v.y);",
         [](int l) { return 3.0f * l; }},
        {"dvec4 from a swizzled float vector",
         "vec4 g = vec4(lane, 3 * lane, 5 * lane, 1).wzyx; dvec4 v = dvec4(g); "
         "float r = float(v.w + v.z * 10.0lf);",
         [](int l) { return 31.0f * l; }},
        {"dvec3 to a swizzled vec3",
         "dvec3 v = dvec3(double(lane) + 1.0lf, double(lane) * 3.0lf, double(lane) - 2.0lf); "
         "vec3 f = vec3(v.zyx); float r = f.y + f.x * 100.0;",
         [](int l) { return 103.0f * l - 200.0f; }},
    });
}

// u = (1.5, -2.0, 0.25, 3.0) and k = (-3, 8, -7, 2), for the minima and
// maxima of a constant vector below.
const std::vector<std::string> kUAndK = {"uniform vec4 u;", "uniform ivec4 k;"};
const std::vector<Uniform> kUAndKValues = {
    kVec4[0],
    UniformOf("k", "ivec4", {static_cast<uint32_t>(-3), 8, static_cast<uint32_t>(-7), 2})};

// The absolute value of a maximum of a uniform and a constant vector whose
// components differ in sign: the maximum is non-negative only where the
// constant's own component is, so the absolute value of the other
// components stays. Each case reads a component whose maximum is negative
// beside one whose constant is positive.
TEST(ProgramResults, TheAbsoluteOfAMaximumWithAMixedSignConstantStays) {
    ExpectVertexValues(
        {
            {"y of a vec3",
             "vec3 v = max(vec3(4.125, -4.75, 0.75), u.xyz); float r = abs(v.y) + v.x + v.z;",
             [](int) { return 2.0f + 4.125f + 0.75f; }},
            {"x of a vec4",
             "vec4 v = max(vec4(-4.75, 0.75, 4.125, 1.0), u.yxzw); float r = abs(v.x) + v.z;",
             [](int) { return 2.0f + 4.125f; }},
            {"a negated constant",
             "vec2 v = max(-vec2(-4.0, 5.0), u.xy); float r = abs(v.y) + v.x;",
             [](int) { return 2.0f + 4.0f; }},
            {"ivec3", "ivec3 v = max(ivec3(5, -9, 1), k.xzw); float r = float(abs(v.y) + v.x);",
             [](int) { return 7.0f + 5.0f; }},
        },
        kUAndK, kUAndKValues);
}

// A minimum or maximum of a constant vector built one component at a time
// (its components differ), then a second one with a constant: folding the
// two constants takes, for each channel, that channel's own constant, not
// the one the last component write loaded.
TEST(ProgramResults, NestedMinimaAndMaximaOfAComponentWiseConstantKeepEachComponent) {
    ExpectVertexValues(
        {
            {"maximum, then a clamp",
             "vec2 v = max(vec2(4.875, 2.75), u.yy); vec2 c = clamp(v, -6.0, 6.0); "
             "float r = c.x + v.y * 10.0;",
             [](int) { return 4.875f + 27.5f; }},
            {"minimum of a minimum",
             "vec2 v = min(vec2(-4.875, 2.75), u.ww); vec2 c = min(v, 5.0); "
             "float r = c.x + v.y * 10.0;",
             [](int) { return -4.875f + 27.5f; }},
            {"integer maximum, then a clamp",
             "ivec2 v = max(ivec2(7, 3), k.xx); ivec2 c = clamp(v, -6, 6); "
             "float r = float(c.x + v.y * 10);",
             [](int) { return 36.0f; }},
        },
        kUAndK, kUAndKValues);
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


// Twelve vectors changed on every path of a switch (a loop whose cases all
// break) need more registers than there are, so some are spilled. The
// stores after the copies at the loop's end run when every channel has
// broken out, with no channel on: they must leave the slots the channels
// stored on their way out as they are.
TEST(ProgramResults, SpilledValuesOfAllChannelsThatLeftASwitchKeepTheirSlots) {
    constexpr int kVectors = 12;
    std::vector<std::string> body;
    std::string add = "      case 0: {", sub = "      case 1: {", flip = "      default: {";
    for (int j = 0; j < kVectors; ++j) {
        const std::string v = "v" + std::to_string(j);
        body.push_back("  ivec4 " + v + " = k[" + std::to_string(j % 3) + "] * (lane + " +
                       std::to_string(j) + ") + ivec4(" + std::to_string(j) + ");");
        add += " " + v + " += " + std::to_string(j + 1) + ";";
        sub += " " + v + ".yx -= ivec2(" + std::to_string(j + 2) + ");";
        flip += " " + v + " ^= ivec4(" + std::to_string(j + 3) + ");";
    }
    body.insert(body.end(), {"  switch (lane & 3) {", add + " } break;", sub + " } break;",
                             flip + " } break;", "  }", "  int s = 0;"});
    for (int j = 0; j < kVectors; ++j) {
        const std::string v = "v" + std::to_string(j);
        body.push_back("  s = (s ^ " + v + ".x ^ " + v + ".y ^ " + v + ".z ^ " + v + ".w) * 3;");
    }
    body.insert(body.end(), {"  o[lane * 4 + 0] = uint(s);", "  o[lane * 4 + 1] = uint(v0.x);",
                             "  o[lane * 4 + 2] = uint(v11.y);", "  o[lane * 4 + 3] = uint(v6.z);"});
    const int32_t k[3][4] = {{3, -5, 7, 2}, {-4, 6, 1, -9}, {8, -2, 5, 11}};
    std::vector<uint32_t> words;
    for (const auto& e : k)
        for (int32_t c : e) words.push_back(static_cast<uint32_t>(c));
    const auto expected = [&](uint32_t lane) {
        uint32_t v[kVectors][4];
        for (int j = 0; j < kVectors; ++j)
            for (int c = 0; c < 4; ++c) {
                uint32_t x = static_cast<uint32_t>(k[j % 3][c]) * (lane + j) + j;
                if ((lane & 3) == 0) x += j + 1;
                else if ((lane & 3) == 1) x -= c < 2 ? j + 2 : 0;
                else x ^= j + 3;
                v[j][c] = x;
            }
        uint32_t h = 0;
        for (const auto& e : v) h = (h ^ e[0] ^ e[1] ^ e[2] ^ e[3]) * 3;
        return Words4{h, v[0][0], v[11][1], v[6][2]};
    };
    ExpectEveryForm("spilled switch values",
                    ComputeLanes({"uniform ivec4 k[3];"}, body, {UniformOf("k", "ivec4", words, 3)}),
                    expected);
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


// A uniform vector stepped by constants, one component compared with a
// constant and another read too (so that the vector's steps run on its
// components side by side, one a lane): the compare, folded into a compare
// of the step's source, reads the component in every lane, not each lane's
// own element of that source.
TEST(ProgramResults, ACompareOfAStepOfAUniformReadsItsComponent) {
    // Components 1-3 are what a lane's own element would be compared with.
    const float f[4] = {2.75f, 0.75f, 0.75f, 0.75f};
    const Uniform fu = UniformOf("f", "vec4", {FloatBits(f[0]), FloatBits(f[1]), FloatBits(f[2]),
                                               FloatBits(f[3])});
    const Uniform ku = UniformOf("k", "ivec4", {9, 6, 6, 6});
    const Uniform cu = UniformOf("c", "uvec4", {7, 0, 0, 0});
    struct Case {
        const char* name;
        const Uniform& uniform;
        std::vector<std::string> body;  // sets h and g
        uint32_t h, g;
    };
    const Case cases[] = {
        {"float, equal to zero",
         fu,
         {"  vec4 p = f;", "  for (int i = 0; i < 2; ++i) p.yxw += vec3(-0.375);",
          "  uint h = p.x == 0.0 ? 0u : floatBitsToUint(p.x);", "  uint g = floatBitsToUint(p.w);"},
         FloatBits(f[0] - 0.375f - 0.375f), FloatBits(f[3] - 0.375f - 0.375f)},
        {"float, less than a constant",
         fu,
         {"  vec4 p = f;", "  for (int i = 0; i < 2; ++i) p.xzw += vec3(-0.375);",
          "  uint h = p.x < 1.0 ? 1u : 2u;", "  uint g = floatBitsToUint(p.z);"},
         2u, FloatBits(f[2] - 0.375f - 0.375f)},
        {"int, equal to zero",
         ku,
         {"  ivec4 p = k;", "  for (int i = 0; i < 2; ++i) p.yxw += ivec3(-3);",
          "  uint h = p.x == 0 ? 0u : uint(p.x);", "  uint g = uint(p.y);"},
         3u, 0u},
        {"uint, not equal to a constant",
         cu,
         {"  uvec4 p = c;", "  for (int i = 0; i < 2; ++i) p.xyw += uvec3(3u);",
          "  uint h = p.x != 13u ? 8u : 9u;", "  uint g = p.y;"},
         9u, 6u},
    };
    for (const Case& t : cases) {
        std::vector<std::string> body = t.body;
        body.push_back("  o[lane * 4] = h; o[lane * 4 + 1] = g;");
        body.push_back("  o[lane * 4 + 2] = uint(lane); o[lane * 4 + 3] = 0u;");
        const std::string declaration = "uniform " + t.uniform.type + " " + t.uniform.name + ";";
        ExpectEveryForm(t.name, ComputeLanes({declaration}, body, {t.uniform}),
                        [&](uint32_t lane) { return Words4{t.h, t.g, lane, 0}; });
    }
}

// A bool kept in a flag across control flow and a rounding (ceil,
// roundEven, trunc), then hashed: the rounding writes its round-increment
// flag into a flag of its own, so the bool, true and false, keeps its value.
TEST(ProgramResults, ABoolKeptInAFlagSurvivesARounding) {
    const float u0[2][4] = {{0.625f, -2.5f, 4.75f, 5.75f}, {-2.125f, 5.125f, -3.5f, -2.5f}};
    std::vector<uint32_t> u0Words;
    for (const auto& e : u0)
        for (float x : e) u0Words.push_back(FloatBits(x));
    struct Case {
        const char* call;
        float (*round)(float);
        uint32_t w;  // u2.w; u2 = (2, 22, 10, w)
    };
    const Case cases[] = {
        {"ceil", [](float x) { return std::ceil(x); }, 3315449934u},
        {"ceil", [](float x) { return std::ceil(x); }, 5u},
        {"roundEven", [](float x) { return std::nearbyint(x); }, 3315449934u},
        {"trunc", [](float x) { return std::trunc(x); }, 3315449934u},
    };
    const auto fnv = [](uint32_t h, uint32_t v) { return (h ^ v) * 16777619u; };
    const auto bitsOrZero = [](float x) { return x == 0.0f ? 0u : FloatBits(x); };
    for (const Case& c : cases) {
        const std::vector<Uniform> uniforms = {UniformOf("u0", "vec4", u0Words, 2),
                                               UniformOf("u1", "int", {2, 0, 0, 0}),
                                               UniformOf("u2", "uvec4", {2, 22, 10, c.w})};
        const auto hash = [](const char* x) {
            return std::string("  h1 = (h1 ^ ((") + x + " == 0.0 ? 0u : isnan(" + x +
                   ") ? 2143289344u : floatBitsToUint(" + x + ")) >> 7)) * 16777619u;";
        };
        const std::vector<std::string> body = {
            "  vec4 p0[2] = u0;",
            "  int p1 = u1;",
            "  uvec4 p2 = u2;",
            "  bool v0 = ((p2.w - p2.x) <= 9u);",
            "  if (v0) {",
            "    p2.xyw = (min((v0 ? p2.xwy : uvec3(29u, 11u, 22u)), u2.xzx) * "
            "uint((p1 >> (lane & 31))));",
            "  }",
            "  for (int i1 = 0; i1 < 2; ++i1) {",
            "    if ((clamp(u2.zx, min(uvec2(lane), p2.wx), max(uvec2(lane), p2.wx)) == "
            "uvec2(uvec2(lane)))) {",
            "    }",
            "    vec3 v3[2] = vec3[2](p0[1].wwz, p0[(-(lane)) & 1].wxz);",
            "  }",
            std::string("  float v4 = ") + c.call + "(u0[(bitfieldReverse(u1)) & 1].x);",
            "  uint h0 = 2166136261u;",
            "  uint h1 = 84696351u;",
            "  uint g1 = 84696351u;",
            hash("p0[0].x"),
            "  h0 = (h0 ^ uint(v0)) * 16777619u;",
            hash("v4"),
            "  h1 = (h1 & 0x7FFFu) | ((g1 & 0x7FFFu) << 15);",
            "  o[lane * 4] = h0; o[lane * 4 + 1] = h1;",
            "  o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;"};
        const bool v0 = c.w - 2u <= 9u;
        // bitfieldReverse(2) & 1 is 0: v4 rounds u0[0].x.
        const float v4 = c.round(u0[0][0]);
        const uint32_t h0 = fnv(2166136261u, v0 ? 1 : 0);
        const uint32_t h1 = fnv(fnv(84696351u, bitsOrZero(u0[0][0]) >> 7), bitsOrZero(v4) >> 7);
        const uint32_t h = (h1 & 0x7FFFu) | ((84696351u & 0x7FFFu) << 15);
        ExpectEveryForm(std::string(c.call) + (v0 ? ", true" : ", false"),
                        ComputeLanes({"uniform vec4 u0[2];", "uniform int u1;", "uniform uvec4 u2;"},
                                     body, uniforms),
                        [&](uint32_t) { return Words4{h0, h, 0, 0}; });
    }
}

// A buffer vector read whole and one of its words read again, both loads
// combined into one: the readers of the word's load read the combined
// load's word, and the values numbered after that load's register (here
// the results of the multiply that reads the word) keep their readers.
TEST(ProgramResults, CombinedBufferLoadsLeaveTheValuesAfterThemAlone) {
    const int32_t s[4] = {-12, -819093436, 11, -9};
    const int32_t k[4] = {0, 11, 1683090446, -5};
    std::vector<Uniform> uniforms = {
        UniformOf("k", "ivec4", {0, 11, 1683090446u, static_cast<uint32_t>(-5)}),
        UniformOf("s", "ivec4",
                  {static_cast<uint32_t>(s[0]), static_cast<uint32_t>(s[1]), 11,
                   static_cast<uint32_t>(s[3])})};
    uniforms[1].block = UniformBlock::kStorageBuffer;
    const auto u = [](int32_t v) { return static_cast<uint32_t>(v); };
    struct Case {
        const char* name;
        const char* product;
        uint32_t expected;
    };
    const int32_t z = k[2] + s[3];
    const Case cases[] = {
        {"int", "uint(z * s.x)", u(z) * u(s[0])},
        {"uint", "uint(z) * uint(s.x)", u(z) * u(s[0])},
        {"int, clamped", "uint(clamp(z * s.y, 0, 2))",
         static_cast<int32_t>(u(z) * u(s[1])) < 0 ? 0u
         : static_cast<int32_t>(u(z) * u(s[1])) > 2 ? 2u
                                                     : u(z) * u(s[1])},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {
            "  o[lane * 4] = 0u;",
            "  ivec4 p = s;",
            "  int z = k.z + p.w;",
            std::string("  o[lane * 4] = ") + c.product + ";",
            "  o[lane * 4 + 1] = 0u; o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;"};
        ExpectEveryForm(c.name,
                        ComputeLanes({"uniform ivec4 k;",
                                      "layout(std430, binding = 1) buffer B { ivec4 s; };"},
                                     body, uniforms),
                        [&](uint32_t) { return Words4{c.expected, 0, 0, 0}; });
    }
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

// A loop that writes two components of a vector in a vertex program, x
// from one operation on the old x and y from the old x: each vertex keeps
// the components the loop leaves alone, whichever register the operation's
// result is given (the operation's own encoding then brings the old value
// of the other components into it). One case per encoding of the vertex
// stage's operations.
TEST(ProgramResults, ALoopWritingTwoComponentsKeepsTheOthersOfEachVertex) {
    const float kFloats[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    const uint32_t kUints[4] = {0x12345678u, 0x3C004000u, 3, 0x80000001u};
    const std::vector<Uniform> uniforms = {
        UniformOf("u2", "vec4",
                  {FloatBits(kFloats[0]), FloatBits(kFloats[1]), FloatBits(kFloats[2]),
                   FloatBits(kFloats[3])}),
        UniformOf("u4", "uvec4", {kUints[0], kUints[1], kUints[2], kUints[3]})};
    struct Case {
        const char* name;
        bool integer;  // the vector is a uvec4 of u4, else a vec4 of u2
        const char* value;
        std::function<uint32_t(uint32_t x)> f;  // the value's bits from the old x's
    };
    const auto real = [](uint32_t x) { return std::bit_cast<float>(x); };
    const Case cases[] = {
        // The low half 0x4000 is 2.0.
        {"unpackHalf2x16", false, "unpackHalf2x16(u4.y).x",
         [](uint32_t) { return FloatBits(2.0f); }},
        {"min", false, "min(p.x * 2.0, u2.w)",
         [&](uint32_t x) { return FloatBits(std::min(real(x) * 2.0f, kFloats[3])); }},
        {"max", false, "max(p.x * 3.0, u2.y)",
         [&](uint32_t x) { return FloatBits(std::max(real(x) * 3.0f, kFloats[1])); }},
        // Exact products: fused or not, the same sums.
        {"fma", false, "fma(p.x, u2.y, u2.z)",
         [&](uint32_t x) { return FloatBits(real(x) * kFloats[1] + kFloats[2]); }},
        // Half of 8.0 is 0x4800, of 0.0 is 0, of 2.0 is 0x4000.
        {"packHalf2x16", true, "packHalf2x16(vec2(float(p.x & 15u), 2.0))",
         [](uint32_t x) { return ((x & 15u) == 8 ? 0x4800u : 0u) | 0x40000000u; }},
        {"bitfieldExtract", true, "bitfieldExtract(p.x, 4, 8)",
         [](uint32_t x) { return (x >> 4) & 0xFFu; }},
        {"bitfieldInsert", true, "bitfieldInsert(p.x, p.x >> 4, 0, 4)",
         [](uint32_t x) { return (x & ~0xFu) | ((x >> 4) & 0xFu); }},
        {"uaddCarry", true, "uaddCarry(p.x, u4.w, c)", [&](uint32_t x) { return x + kUints[3]; }},
        {"usubBorrow", true, "usubBorrow(p.x, u4.w, c)", [&](uint32_t x) { return x - kUints[3]; }},
        {"min of uints", true, "min(p.x * 3u, u4.y)",
         [&](uint32_t x) { return std::min(x * 3u, kUints[1]); }},
        {"findMSB", true, "uint(findMSB(p.x))",
         [](uint32_t x) { return static_cast<uint32_t>(31 - std::countl_zero(x)); }},
    };
    for (const Case& c : cases) {
        const std::string type = c.integer ? "uvec" : "vec";
        // Both uniforms read in their declaration order, so that they take
        // the registers of that order.
        const std::vector<std::string> body = {
            "  uint c = 0u;",
            "  vec4 a = u2;",
            "  uvec4 b = u4;",
            "  " + type + "4 p = " + (c.integer ? "b" : "a") + ";",
            "  for (int i = 0; i < 2; ++i)",
            "    p.xy = " + type + "2(" + c.value + ", p.x);",
            std::string("  gl_Position = ") + (c.integer ? "uintBitsToFloat(p)" : "p") + ";"};
        Words4 want;
        for (int k = 0; k < 4; ++k) want[k] = c.integer ? kUints[k] : FloatBits(kFloats[k]);
        want[1] = c.f(want[0]);
        want[0] = c.f(want[1]);
        ExpectEveryForm(c.name,
                        VertexLanes({"uniform vec4 u2;", "uniform uvec4 u4;"}, body, uniforms),
                        [&](uint32_t) { return want; });
    }
}

// A matrix product in a vertex program: each column is four dot products
// whose results are moved into one vector channel by channel, each from
// another chain of partial writes. Merging those moves keeps every
// channel's own product (a merged move reads the register both values
// trace to, not one of the two copies).
TEST(ProgramResults, AMatrixProductKeepsEveryComponentOfEachColumn) {
    const float u[4] = {3.875f, 5.125f, 6.0f, -1.75f};
    const float m[4][4] = {{-0.5f, 3.375f, 0.375f, -4.625f},
                           {-4.5f, 3.625f, 4.25f, 4.75f},
                           {-0.625f, 4.625f, -0.25f, -1.25f},
                           {-3.25f, -2.25f, -4.375f, 2.375f}};
    const std::vector<Uniform> uniforms = {UniformOf(
        "u", "vec4", {FloatBits(u[0]), FloatBits(u[1]), FloatBits(u[2]), FloatBits(u[3])})};
    // Column k of the left matrix is u rotated left by k.
    const auto left = [&](int column, int row) { return u[(row + column) % 4]; };
    for (int column = 0; column < 4; ++column) {
        const std::vector<std::string> body = {
            "  mat4 a = mat4(u, u.yzwx, u.zwxy, u.wxyz);",
            "  mat4 t = a * mat4(-0.5, 3.375, 0.375, -4.625, -4.5, 3.625, 4.25, 4.75, -0.625, "
            "4.625, -0.25, -1.25, -3.25, -2.25, -4.375, 2.375);",
            "  gl_Position = t[" + std::to_string(column) + "];"};
        // Every product and partial sum is exact, in any order.
        Words4 want;
        for (int row = 0; row < 4; ++row) {
            float sum = 0;
            for (int k = 0; k < 4; ++k) sum += left(k, row) * m[column][k];
            want[row] = FloatBits(sum);
        }
        ExpectEveryForm("column " + std::to_string(column),
                        VertexLanes({"uniform vec4 u;"}, body, uniforms),
                        [&](uint32_t) { return want; });
    }
}

// Three-source operations in a vertex program with a uniform operand: the
// uniform is one value for both vertices of a thread, read replicated for
// each written channel; each vertex gets its own result from the operands
// of its own index.
TEST(ProgramResults, ThreeSourceOperationsReadAUniformForBothVerticesOfAThread) {
    const float u[4] = {1.5f, -2.0f, 0.25f, 3.0f};
    const uint32_t k[4] = {0x12345678u, 0xF0F0F0F0u, 0x0000FF00u, 0x80000001u};
    const std::vector<Uniform> uniforms = {
        UniformOf("u", "vec4",
                  {FloatBits(u[0]), FloatBits(u[1]), FloatBits(u[2]), FloatBits(u[3])}),
        UniformOf("k", "uvec4", {k[0], k[1], k[2], k[3]})};
    struct Case {
        const char* name;
        const char* value;  // a vec4 or uvec4 from f (the vertex's float) and n (its index)
        std::function<Words4(uint32_t lane)> want;
    };
    const auto each = [](const std::function<uint32_t(int c)>& f) {
        return Words4{f(0), f(1), f(2), f(3)};
    };
    // Small exact values: fused or not, the same results.
    const Case cases[] = {
        {"multiply-add, one component of the uniform", "vec4(f) * a.y + vec4(f, 1.0, 2.0, f)",
         [&](uint32_t l) {
             const float f = static_cast<float>(l);
             const float add[4] = {f, 1.0f, 2.0f, f};
             return each([&](int c) { return FloatBits(f * u[1] + add[c]); });
         }},
        {"multiply-add, the uniform's own components", "vec4(f) * a + vec4(f)",
         [&](uint32_t l) {
             const float f = static_cast<float>(l);
             return each([&](int c) { return FloatBits(f * u[c] + f); });
         }},
        {"multiply-add, two components", "vec4(vec2(f) * a.zw + vec2(1.0), f, 0.0)",
         [&](uint32_t l) {
             const float f = static_cast<float>(l);
             return Words4{FloatBits(f * u[2] + 1.0f), FloatBits(f * u[3] + 1.0f), FloatBits(f), 0};
         }},
        {"mix", "mix(vec4(f), vec4(-f, f, 2.0, 1.0), a.z)",
         [&](uint32_t l) {
             const float f = static_cast<float>(l);
             const float b[4] = {-f, f, 2.0f, 1.0f};
             return each([&](int c) { return FloatBits(f + (b[c] - f) * u[2]); });
         }},
        {"bitfieldExtract of the uniform", "uintBitsToFloat(bitfieldExtract(b, int(n), 4))",
         [&](uint32_t l) { return each([&](int c) { return (k[c] >> l) & 0xFu; }); }},
        {"bitfieldInsert into the uniform", "uintBitsToFloat(bitfieldInsert(b, uvec4(n), 8, 4))",
         [&](uint32_t l) {
             return each([&](int c) { return (k[c] & ~0xF00u) | ((l & 0xFu) << 8); });
         }},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {"  vec4 a = u;", "  uvec4 b = k;",
                                               "  uint n = uint(lane);", "  float f = float(lane);",
                                               std::string("  gl_Position = ") + c.value + ";"};
        ExpectEveryForm(
            c.name, VertexLanes({"uniform vec4 u;", "uniform uvec4 k;"}, body, uniforms), c.want);
    }
}

// A multiply-add of a float uniform alone, written to one component of a
// vertex program's position, beside an array of the default block copied,
// written and read at a uniform index: the uniform's component is read
// replicated for the written channel, the same value for both vertices.
TEST(ProgramResults, AMultiplyAddOfAUniformIntoOneComponentReadsItForBothVertices) {
    const float u0 = -2.5f;
    const std::vector<Uniform> uniforms = {
        UniformOf("u0", "float", {FloatBits(u0), 0, 0, 0}),
        UniformOf("u2", "uvec4", {5, 14, 21, 17, 1108576831u, 583327943u, 2, 6}, 2),
        UniformOf("u3", "uvec4", {24, 4, 5, 7})};
    const std::vector<std::string> body = {"  float p0 = u0;",
                                           "  uvec4 p2[2] = u2;",
                                           "  float v1 = (p0 * p0) - -p0;",
                                           "  p2[1] = uvec4(ivec4(-10, -8, -5, -11) + lane);",
                                           "  uint v2 = p2[(int(findMSB(u3.w))) & 1].x;",
                                           "  gl_Position = vec4(0.0, 0.0, v1, 0.0);"};
    ExpectEveryForm("multiply-add",
                    VertexLanes({"uniform float u0;", "uniform uvec4 u2[2];", "uniform uvec4 u3;"},
                                body, uniforms),
                    [&](uint32_t) {
                        return Words4{0, 0, FloatBits(u0 * u0 + u0), 0};
                    });
}

// A math-unit operation that writes one component of a vector in one path
// of a switch, then an operation on the other components: the result,
// given another register than the old vector, gets the components it does
// not write from it on that path. One case per kind of math operation.
TEST(ProgramResults, AMathResultInOneComponentKeepsTheOtherComponents) {
    const uint32_t k[4] = {21, 3, 12, 10};
    const std::vector<Uniform> uniforms = {UniformOf("k", "uvec4", {k[0], k[1], k[2], k[3]}),
                                           UniformOf("n", "int", {uint32_t(-11), 0, 0, 0})};
    struct Case {
        const char* name;
        const char* value;  // of p (the vector) and k
        uint32_t x;         // the value
    };
    const Case cases[] = {
        {"uint remainder", "k.y % (p.x + 1u)", 3u % 22u},
        {"uint quotient", "(k.w * 9u) / (p.x + 1u)", 90u / 22u},
        {"int remainder", "uint(-int(k.w) % int(p.x + 1u))", uint32_t(-10 % 22)},
        {"int quotient", "uint(-int(k.z * 5u) / int(p.x + 1u))", uint32_t(-60 / 22)},
        {"square root", "uint(sqrt(float(p.x * 4u + 16u)))", 10u},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {
            "  uvec4 p = k;",
            "  switch (n & 3) {",
            "    case 2: break;",
            std::string("    default: p.x = ") + c.value + "; break;",
            "  }",
            "  p.xzw ^= uvec3(17u) - p.y;",
            "  gl_Position = uintBitsToFloat(p);"};
        // n & 3 is 1: the default path runs.
        const uint32_t y = k[1], keep = 17u - y;
        const Words4 want = {c.x ^ keep, y, k[2] ^ keep, k[3] ^ keep};
        ExpectEveryForm(c.name, VertexLanes({"uniform uvec4 k;", "uniform int n;"}, body, uniforms),
                        [&](uint32_t) { return want; });
    }
}

// An element of an array written at a uniform index in an if that one
// vertex of the thread skips: the array written is given other registers
// than the array read, which the vertex that skips the if still holds
// (its else keeps it), so the copy of the array runs under the channel mask.
TEST(ProgramResults, AnArrayWrittenInAnIfKeepsItsElementsInTheVertexThatSkipsIt) {
    const uint32_t a[5] = {20, 15, 1, 16, 16};
    std::vector<uint32_t> words;
    for (uint32_t v : a) words.insert(words.end(), {v, 0, 0, 0});
    const std::vector<Uniform> uniforms = {UniformOf("a", "uint", words, 5),
                                           UniformOf("k", "ivec4", {0, 1, 0, 0})};
    const std::vector<std::string> body = {"  uint p0;",
                                           "  uint p6[5] = a;",
                                           "  vec4 p7 = vec4(0.0);",
                                           "  p0 = p6[k.x & 3];",
                                           "  if (lane > 0) {",
                                           "    p6[k.y & 3] |= (p0 & p6[1]);",
                                           "  } else {",
                                           "    p7 = vec4(3.625);",
                                           "  }",
                                           "  uint v0 = p6[lane & 3];",
                                           "  gl_Position = vec4(float(p6[0]), 0.0, 0.0, 0.0);"};
    // p6[1] |= 20 & 15 leaves it 15; p6[0] stays 20 on every vertex.
    ExpectEveryForm("array written in an if",
                    VertexLanes({"uniform uint a[5];", "uniform ivec4 k;"}, body, uniforms),
                    [&](uint32_t) {
                        return Words4{FloatBits(20.0f), 0, 0, 0};
                    });
}

// A compare into some components of a bool vector (v3.wzx), its other
// component from a register of its own: the move of that component after
// the compare writes that component alone, and v3.w keeps the compare's
// true (the arrays beside it take the registers that make the two differ).
TEST(ProgramResults, ACompareIntoSomeComponentsKeepsThemBesideTheOthers) {
    const std::vector<Uniform> uniforms = {
        UniformOf("u0", "vec4",
                  {FloatBits(-1.75f), FloatBits(0.375f), FloatBits(-3.875f), FloatBits(5.125f),
                   FloatBits(3.125f), FloatBits(2.75f), FloatBits(2.375f), FloatBits(3.625f),
                   FloatBits(2.625f), FloatBits(3.75f), FloatBits(4.875f), FloatBits(-2.75f)},
                  3),
        UniformOf("u2", "uvec4", {14, 11, 1939818723u, 5}),
        UniformOf(
            "u5", "uvec4",
            {134122120u, 2, 14, 438029012u, 3350150508u, 21, 6, 1, 3300074090u, 3711045892u, 3, 24},
            3),
        UniformOf("u6", "ivec4", {10, 1657282420u, uint32_t(-6), uint32_t(-5)})};
    const std::vector<std::string> body = {
        "  uvec4 p2 = u2;",
        "  uvec4 p5[3];",
        "  ivec4 p6 = u6;",
        "  bvec2 v0 = bvec2(false);",
        "  bvec4 v3 = bvec4(false);",
        "  v3.wzx = bvec3(u6.zzz);",
        "  p5[0] = (u2 | (uvec4(v3.yyyw) << 15));",
        "  {",
        "    {",
        "      bvec3 v4[4][2] = bvec3[4][2](bvec3[2](v3.zyw, bvec3(true, true, false)), "
        "bvec3[2](bvec3(true), bvec3(false)), bvec3[2](bvec3(true), bvec3(false)), "
        "bvec3[2](bvec3(true), bvec3(false)));",
        "      vec4 v6[1][2] = vec4[1][2](vec4[2]((v4[u2.w & 3][0].z ? u0[0] : u0[1]), "
        "vec4(0.0)));",
        "    }",
        "  }",
        "  switch ((u6.z) & 3) {",
        "    case 1: {",
        "      v0.yx = bvec2((p6.zy + abs(u6.zy)));",
        "    } break;",
        "  }",
        "  gl_Position = vec4(float(p5[0].w), float(v0.x), 0.0, 0.0);"};
    // u6.z (-6) is not zero: v3.w is true, p5[0].w = 5 | 1 << 15; -6 & 3 is
    // 2, so v0 stays false.
    ExpectEveryForm("compare into v3.wzx",
                    VertexLanes({"uniform vec4 u0[3];", "uniform uvec4 u2;", "uniform uvec4 u5[3];",
                                 "uniform ivec4 u6;"},
                                body, uniforms),
                    [](uint32_t) {
                        return Words4{FloatBits(32773.0f), 0, 0, 0};
                    });
}

// A constant vector returned by a function, one component of it added to
// two components (p.wy += r.xx): the constant, loaded packed, folds into
// the move that spreads its x, and both components read x (-3.5).
TEST(ProgramResults, AConstantComponentSpreadToTwoComponentsKeepsItsValue) {
    const float u[4] = {-1.75f, 5.125f, 4.375f, 6.0f};
    const std::vector<Uniform> uniforms = {UniformOf(
        "u2", "vec4", {FloatBits(u[0]), FloatBits(u[1]), FloatBits(u[2]), FloatBits(u[3])})};
    const std::vector<std::string> declarations = {
        "uniform vec4 u2;", "vec2 f1(in bvec4 a, out float b, inout bvec4 c) {",
        "  return vec2(-3.5, -4.25);", "}"};
    const std::vector<std::string> body = {
        "  vec4 p2 = u2;",
        "  float b9 = 0.0;",
        "  bvec4 c10 = bvec4(false);",
        "  vec2 res11 = f1(bvec4(ivec4(1, -1, -16, 8)), b9, c10);",
        "  p2.wy += vec2(vec2(res11.xx));",
        "  gl_Position = p2;"};
    ExpectEveryForm("p.wy += r.xx", VertexLanes(declarations, body, uniforms), [&](uint32_t) {
        return Words4{FloatBits(u[0]), FloatBits(u[1] - 3.5f), FloatBits(u[2]),
                      FloatBits(u[3] - 3.5f)};
    });
}

}  // namespace
}  // namespace glsl_fuzz

namespace glsl_fuzz {
namespace {

// A rounding (truncate, round to even, ceiling, and the truncate of the
// sine's range reduction) writes a round-increment flag of its own: a
// compare whose flag a later select reads keeps its value across it, in the
// scalar and the vector forms.
TEST(ProgramResults, ARoundingKeepsTheFlagOfACompareLiveAcrossIt) {
    struct Case {
        const char* name;
        const char* rounding;  // defines float r from x = u.x * lane
        std::function<float(float x)> r;
    };
    const Case cases[] = {
        {"truncate", "float r = trunc(x);", [](float x) { return std::trunc(x); }},
        {"round to even", "float r = roundEven(x);",
         [](float x) { return std::nearbyint(x); }},
        {"ceiling", "float r = ceil(-x);", [](float x) { return std::ceil(-x); }},
        {"truncate, vector", "vec2 v = trunc(vec2(x, -x)); float r = v.x - v.y;",
         [](float x) { return std::trunc(x) - std::trunc(-x); }},
        // sin(x / 4) > 0.6 from lane 3 on (sin 1.125 = 0.90, sin 0.75 = 0.68,
        // sin 0.375 = 0.37): a margin the sine's precision keeps.
        {"sine", "float r = step(0.6, sin(x * 0.25));",
         [](float x) { return std::sin(x * 0.25f) > 0.6f ? 1.0f : 0.0f; }},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {
            "  bvec2 b = equal(ivec2(lane * 3, lane * 5), ivec2(6, 15));",
            "  float x = u.x * float(lane);",
            std::string("  ") + c.rounding,
            "  o[lane * 4 + 0] = uint(b.x);",
            "  o[lane * 4 + 1] = uint(b.y);",
            "  o[lane * 4 + 2] = uint(int(r) + 100);",
            "  o[lane * 4 + 3] = 0u;"};
        ExpectEveryForm(c.name, ComputeLanes({"uniform vec4 u;"}, body, kVec4),
                        [&](uint32_t lane) {
                            const float x = kU[0] * static_cast<float>(lane);
                            return Words4{lane == 2 ? 1u : 0u, lane == 3 ? 1u : 0u,
                                          static_cast<uint32_t>(static_cast<int>(c.r(x)) + 100),
                                          0};
                        });
    }
}

}  // namespace
}  // namespace glsl_fuzz

namespace glsl_fuzz {
namespace {

// A divergent if/else whose else-part reads a uniform that the then-part
// leaves alone: the then-part runs first for its channels, and its writes
// (the copies of a local array indexed at run time) must not take the
// uniform's register, which the else-part's channels still read.
TEST(ProgramResults, AUniformReadInTheElsePartSurvivesTheThenPart) {
    GeneratedProgram p;
    p.stage = FuzzStage::kCompute;
    const int32_t a[12] = {1025590376, 1651662472, -534247062, 5,  1936786091, -1052011189,
                           0,          -6,         -11,         11, -3,         -11};
    std::vector<uint32_t> aWords(a, a + 12);
    for (uint32_t& w : aWords) w = static_cast<uint32_t>(static_cast<int32_t>(w));
    std::vector<uint32_t> bufferWords;
    for (const float f : {5.625f, -0.25f, 4.5f, -0.125f})
        bufferWords.insert(bufferWords.end(), {FloatBits(f), 0, 0, 0});
    p.uniforms = {UniformOf("u0", "ivec4", aWords, 3),
                  UniformOf("u1", "vec4", {FloatBits(0.5f), FloatBits(-3.125f), 0, 0}),
                  UniformOf("u2", "uvec4", {21, 15, 21, 0}),
                  UniformOf("u3", "float", bufferWords, 4)};
    p.uniforms[3].block = UniformBlock::kStorageBuffer;
    for (const char* l : {"#version 430",
                          "layout(local_size_x = 8) in;",
                          "layout(std430, binding = 0) buffer Out { uint o[]; };",
                          "uniform ivec4 u0[3];",
                          "uniform vec4 u1;",
                          "uniform uvec4 u2;",
                          "layout(std430, binding = 1) buffer B1 { float u3[4]; };",
                          "void main() {",
                          "  o[gl_LocalInvocationID.x * 4u + 1u] = 0u;",
                          "  ivec4 p0[3] = u0;",
                          "  vec4 p1 = u1;",
                          "  uvec4 p2 = u2;",
                          "  float p3[4] = float[4](0.5, 1.5, 2.5, 3.5);",
                          "  int lane = int(gl_LocalInvocationID.x);",
                          "  int z = 0;",
                          "  if (lane > 0) {",
                          "    p2 = uvec4(5u);",
                          "    p0[0].ywxz = bitfieldInsert(p0[clamp(z, 0, 2)], p0[0].wzwy, 24, 5);",
                          "  } else {",
                          "    p2.x = 1u;",
                          "  }",
                          "  p3[lane & 3] = p3[p0[lane & 1].y & 3];",
                          "  o[lane * 4 + 0] = p2.y;",
                          "  o[lane * 4 + 1] = floatBitsToUint(p3[3]);",
                          "  o[lane * 4 + 2] = 0u;",
                          "  o[lane * 4 + 3] = floatBitsToUint(p1.x);",
                          "}"})
        p.lines.push_back({Line::kPinned, l, 0, ""});
    const float p3[4] = {0.5f, 1.5f, 2.5f, 3.5f};
    ExpectEveryForm("else-part uniform", p, [&](uint32_t lane) {
        // Lanes 3 and 7 store into p3[3] the element p0[1].y & 3 picks
        // (p0[1] is never written); p0[0] only feeds the even lanes.
        const float last = (lane & 3) == 3 ? p3[static_cast<uint32_t>(a[5]) & 3] : p3[3];
        return Words4{lane == 0 ? 15u : 5u, FloatBits(last), 0, FloatBits(0.5f)};
    });
}

}  // namespace
}  // namespace glsl_fuzz

namespace glsl_fuzz {
namespace {

// The negation of a 32-bit integer wraps: -(-2^31) is -2^31, and the
// negation of an unsigned value is 2^32 minus it, also where the native code
// reads the operand negated in a compare, a minimum or a maximum.
TEST(ProgramResults, NegatedIntegersWrapInComparesMinimaAndMaxima) {
    constexpr int32_t kMin = INT32_MIN;
    const std::vector<Uniform> uniforms = {
        UniformOf("u", "ivec4", {0x80000000u, static_cast<uint32_t>(-5), 7, 3})};
    // x is u.x (-2^31) on odd lanes, the lane on even ones; w is uint(u.w).
    struct Case {
        const char* expression;  // an int
        std::function<int32_t(int32_t x)> value;
    };
    const auto neg = [](int32_t v) { return static_cast<int32_t>(0u - static_cast<uint32_t>(v)); };
    const Case cases[] = {
        {"clamp(-x, u.y, u.z)", [&](int32_t x) { return std::clamp(neg(x), -5, 7); }},
        {"max(-x, u.y)", [&](int32_t x) { return std::max(neg(x), -5); }},
        {"min(-x, u.z)", [&](int32_t x) { return std::min(neg(x), 7); }},
        {"int(-x < u.y)", [&](int32_t x) { return neg(x) < -5 ? 1 : 0; }},
        {"int(-w > 5u)", [](int32_t) { return (0u - 3u) > 5u ? 1 : 0; }},
        {"int(max(-w, 5u) == 4294967293u)", [](int32_t) { return 1; }},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {
            "  int x = (lane & 1) != 0 ? u.x : lane;",
            "  uint w = uint(u.w);",
            std::string("  o[lane * 4 + 0] = uint(") + c.expression + ");",
            "  o[lane * 4 + 1] = uint(lane);",
            "  o[lane * 4 + 2] = 0u;",
            "  o[lane * 4 + 3] = 0u;"};
        ExpectEveryForm(c.expression, ComputeLanes({"uniform ivec4 u;", "uniform vec4 f;"}, body, uniforms),
                        [&](uint32_t lane) {
                            const int32_t x = (lane & 1) != 0 ? kMin : static_cast<int32_t>(lane);
                            return Words4{static_cast<uint32_t>(c.value(x)), lane, 0, 0};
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

// Products of the uniform's elements that are gathered into one operation
// over the uniform's register (each element's product in its own channel)
// and then read one element each: an add or a subtraction of such an element
// keeps the element's value in every channel instead of taking each channel's
// own product.
TEST(ProgramResults, AGatheredProductReadAsOneElementKeepsItsValue) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<Words4(uint32_t lane)> expected;
    };
    const float y = kU[1] * kU[3], w = kU[3] * kU[3];
    const auto element = [&](uint32_t lane) {
        return (lane & 1) != 0 ? static_cast<float>(lane) : w;
    };
    const Case cases[] = {
        {"an add",
         {"  vec4 a[2] = vec4[2](u * u.w, vec4(lane));", "  float r = a[0].y - u.x;",
          "  o[lane * 4] = floatBitsToUint(r);",
          "  o[lane * 4 + 1] = floatBitsToUint(a[lane & 1].w);",
          "  o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;"},
         [&](uint32_t lane) {
             return Words4{FloatBits(y - kU[0]), FloatBits(element(lane)), 0, 0};
         }},
        {"a multiply-add of it, at a run-time index",
         {"  vec4 a[2] = vec4[2](u * u.w, -vec4(lane));",
          "  float r = u.z - (a[0].y - u.x) * u.w;",
          "  float s = u.w - (a[int(u.z * 4.0) & 1].w + 3.375) * u.x;",
          "  o[lane * 4] = floatBitsToUint(r); o[lane * 4 + 1] = floatBitsToUint(s);",
          "  o[lane * 4 + 2] = 0u; o[lane * 4 + 3] = 0u;"},
         [&](uint32_t lane) {
             // u.z * 4.0 is 1: the second element, -lane.
             return Words4{FloatBits(kU[2] - (y - kU[0]) * kU[3]),
                           FloatBits(kU[3] - (3.375f - static_cast<float>(lane)) * kU[0]), 0, 0};
         }},
    };
    for (const Case& c : cases)
        ExpectEveryForm(c.name, ComputeLanes({"uniform vec4 u;"}, c.body, kVec4), c.expected);
}

// Storage-buffer reads at the indexes k.y & 3, m & 3 and k.w & 3: the
// uniforms' elements are gathered into one register, and its elements 1, 4
// and 3 are three addresses. Taken for one address, the reads became one
// read of s[3].
TEST(ProgramResults, ReadsAddressedByElementsOfOneRegisterReadTheirOwnWords) {
    const float s[4] = {5.875f, 3.875f, -5.0f, -0.625f};
    Uniform buffer{"s", "float", 4, {}, {}, UniformBlock::kStorageBuffer};
    for (float f : s) buffer.words.insert(buffer.words.end(), {FloatBits(f), 0, 0, 0});
    const std::vector<Uniform> uniforms = {
        UniformOf("k", "ivec4", {0x6b8a40eau, 3, static_cast<uint32_t>(-1), 9}),
        UniformOf("m", "uint", {24, 0, 0, 0}), buffer};
    const std::vector<std::string> declarations = {
        "uniform ivec4 k;", "uniform uint m;",
        "layout(std430, binding = 1) buffer B1 { float s[4]; };"};
    const std::vector<std::string> body = {
        "  o[lane * 4] = 0u;",
        "  float a = -(s[k.y & 3]);",
        "  float b = s[int(m) & 3];",
        "  float c = s[k.w & 3];",
        "  o[lane * 4 + 0] = floatBitsToUint(a);",
        "  o[lane * 4 + 1] = floatBitsToUint(b);",
        "  o[lane * 4 + 2] = floatBitsToUint(c);",
        "  o[lane * 4 + 3] = 0u;"};
    ExpectEveryForm("compute", ComputeLanes(declarations, body, uniforms), [&](uint32_t) {
        return Words4{FloatBits(-s[3]), FloatBits(s[0]), FloatBits(s[1]), 0};
    });
}

// A minimum or maximum of another one with a constant each, whose inner
// result is read negated or absolute: the modifier keeps the two apart
// (max(-max(x, 20), 0) is 0, not max(x, 20)). Integer, float and vector
// forms, in compute and vertex programs.
TEST(ProgramResults, MinMaxOfAModifiedMinMaxKeepsBothOperations) {
    const std::vector<std::string> body = {
        "  int a = max(-max(20, lane + 1), 0);",
        "  int b = min(-min(lane - 30, -20), 5);",
        "  float c = max(-max(2.0, u.x + float(lane)), 0.0);",
        "  float d = max(abs(min(float(lane) - 10.0, -3.0)), 1.0);",
        "  vec2 e = max(-max(vec2(2.0), u.xw + vec2(float(lane))), vec2(-100.0));",
        "  vec4 r = vec4(float(a) + 10.0 * float(b), c, d, e.x + e.y);"};
    const auto expected = [](uint32_t l) {
        const float lane = static_cast<float>(l);
        const float e = -std::max(2.0f, kU[0] + lane) - std::max(2.0f, kU[3] + lane);
        return Words4{FloatBits(50.0f), FloatBits(0.0f), FloatBits(10.0f - lane), FloatBits(e)};
    };
    std::vector<std::string> compute = body;
    compute.push_back("  o[lane * 4] = floatBitsToUint(r.x); o[lane * 4 + 1] = floatBitsToUint(r.y);");
    compute.push_back(
        "  o[lane * 4 + 2] = floatBitsToUint(r.z); o[lane * 4 + 3] = floatBitsToUint(r.w);");
    ExpectEveryForm("compute", ComputeLanes({"uniform vec4 u;"}, compute, kVec4), expected);
    std::vector<std::string> vertex = body;
    vertex.push_back("  gl_Position = r;");
    ExpectEveryForm("vertex", VertexLanes({"uniform vec4 u;"}, vertex, kVec4), expected);
}

// Storage-buffer elements converted to doubles: an element of an array of
// two floats or of two vec4 reads its own words. Such an element's index
// was taken for the index of the structure the member belongs to, and the
// conversion read element 0.
TEST(ProgramResults, ConversionsToDoubleOfBufferElementsReadTheirOwnElement) {
    const float s[2] = {5.125f, -3.25f};
    const float t[2][4] = {{-1.0f, 1.5f, -3.625f, 1.375f}, {-2.0f, 2.125f, -1.875f, 2.75f}};
    Uniform us{"s", "float", 2, {}, {}, UniformBlock::kStorageBuffer};
    for (float f : s) us.words.insert(us.words.end(), {FloatBits(f), 0, 0, 0});
    Uniform ut{"t", "vec4", 2, {}, {}, UniformBlock::kStorageBuffer};
    for (const auto& e : t)
        for (float f : e) ut.words.push_back(FloatBits(f));
    const std::vector<Uniform> uniforms = {us, ut};
    const std::vector<std::string> declarations = {
        "layout(std430, binding = 1) buffer B1 { float s[2]; vec4 t[2]; };"};
    const std::vector<std::string> common = {
        "  double a = double(s[1]);",     "  double b = double(s[lane & 1]);",
        "  dvec2 c = dvec2(t[1].zx);",    "  double e = double(t[1].y);",
        "  float fa = float(a);",         "  float fb = float(b);",
        "  float fc = float(c.x - c.y);", "  float fe = float(e) + float(double(s[1]) * 4.0lf);"};
    std::vector<std::string> compute = common;
    compute.insert(compute.begin(), "  o[lane * 4] = 0u;");
    compute.insert(
        compute.end(),
        {"  o[lane * 4 + 0] = floatBitsToUint(fa);", "  o[lane * 4 + 1] = floatBitsToUint(fb);",
         "  o[lane * 4 + 2] = floatBitsToUint(fc);", "  o[lane * 4 + 3] = floatBitsToUint(fe);"});
    std::vector<std::string> fragment = common;
    fragment.push_back("  color = vec4(fa, fb, fc, fe);");
    const auto expected = [&](uint32_t l) {
        return Words4{FloatBits(s[1]), FloatBits(s[l & 1]), FloatBits(t[1][2] - t[1][0]),
                      FloatBits(t[1][1] + s[1] * 4.0f)};
    };
    ExpectEveryForm("compute", ComputeLanes(declarations, compute, uniforms), expected);
    ExpectEveryForm("fragment", FragmentLanes(declarations, fragment, uniforms), expected);
}

// A branch that some invocations take, around a test's work: its name, the
// lines that open it and the line that closes it.
struct BranchForm {
    const char* name;
    const char* open;
    const char* close;
};

// Extracts of extracts in a branch only some invocations take: the two
// fields become one extract, whose width and offset are constants read
// from a register's first channel. Those constants are written in every
// channel: written under the branch's mask, they were missing for an
// invocation whose channel is not the first taken, and its field was
// wrong. Signed and unsigned fields, through a loop that extracts its own
// value and in one expression, in a switch case falling through and in an
// if.
TEST(ProgramResults, MergedBitfieldExtractsInABranchReadTheirConstants) {
    const int32_t u[4] = {-6, -3, 0x12345678, -10};
    const uint32_t w = 0xDEADBEEFu;
    const auto field = [](uint32_t x, uint32_t offset, uint32_t bits, bool sign) {
        // bits > 0 and offset + bits <= 32 in every call below.
        const uint32_t up = x << (32 - offset - bits);
        return sign ? static_cast<uint32_t>(static_cast<int32_t>(up) >> (32 - bits))
                    : up >> (32 - bits);
    };
    const std::vector<Uniform> uniforms = {
        UniformOf("u1", "ivec4",
                  {static_cast<uint32_t>(u[0]), static_cast<uint32_t>(u[1]),
                   static_cast<uint32_t>(u[2]), static_cast<uint32_t>(u[3])}),
        UniformOf("u2", "uint", {w, 0, 0, 0})};
    const std::vector<std::string> work = {
        "      for (int i = 0; i < 3; ++i) p.xyz = bitfieldExtract(p.zyx, 13, 13);",
        "      q = bitfieldExtract(bitfieldExtract(q, 4, 16), 2, 8);",
        "      p.w = bitfieldExtract(bitfieldExtract(u1.z, 3, 20), 5, 9);"};
    const BranchForm forms[] = {
        {"switch case falling through", "  switch (lane & 3) { case 2: {",
         "  } default: { } break; }"},
        {"if", "  if ((lane & 3) == 2) {", "  }"},
    };
    for (const BranchForm& f : forms) {
        std::vector<std::string> body = {"  o[lane * 4] = 0u;", "  ivec4 p = u1;", "  uint q = u2;",
                                         f.open};
        body.insert(body.end(), work.begin(), work.end());
        body.insert(body.end(),
                    {f.close, "  o[lane * 4 + 0] = uint(p.x);", "  o[lane * 4 + 1] = uint(p.z);",
                     "  o[lane * 4 + 2] = q;", "  o[lane * 4 + 3] = uint(p.w);"});
        ExpectEveryForm(
            f.name, ComputeLanes({"uniform ivec4 u1;", "uniform uint u2;"}, body, uniforms),
            [&](uint32_t l) {
                if ((l & 3) != 2)
                    return Words4{static_cast<uint32_t>(u[0]), static_cast<uint32_t>(u[2]), w,
                                  static_cast<uint32_t>(u[3])};
                uint32_t p[3] = {static_cast<uint32_t>(u[0]), static_cast<uint32_t>(u[1]),
                                 static_cast<uint32_t>(u[2])};
                for (int i = 0; i < 3; ++i) {
                    const uint32_t n[3] = {field(p[2], 13, 13, true), field(p[1], 13, 13, true),
                                           field(p[0], 13, 13, true)};
                    for (int k = 0; k < 3; ++k) p[k] = n[k];
                }
                return Words4{p[0], p[2], field(field(w, 4, 16, false), 2, 8, false),
                              field(field(static_cast<uint32_t>(u[2]), 3, 20, true), 5, 9, true)};
            });
    }
}

// A loop whose body runs an inner loop and then copies the inner loop's
// result into another variable before a continue: both variables hold one
// value at the loop's end, and the loop's head still keeps each in a
// register of its own (the copy must not read the inner loop's start
// value). Outer while, do-while and for loops; a continue and a break in
// the inner and the outer loop.
TEST(ProgramResults, ACopyOfAnInnerLoopsValueBeforeAContinueKeepsBothVariables) {
    struct Case {
        const char* name;
        std::vector<std::string> body;
        std::function<uint32_t(uint32_t lane)> h;
    };
    const auto pack = [](uint32_t a, uint32_t b) { return ((a & 4095u) << 12) | (b & 4095u); };
    const Case cases[] = {
        {"while, an inner for that breaks, a continue at the end",
         {"  int w = 0;", "  while (w < 2) {", "    w++;",
          "    for (int i = 0; i < 4; ++i) {", "      b = a * 2u + 1u;", "      break;", "    }",
          "    a = b;", "    if (lane == 100) continue;", "  }"},
         [&](uint32_t l) {
             uint32_t a = l + 5, b = l * 3 + 1;
             for (int w = 0; w < 2; ++w) {
                 b = a * 2 + 1;
                 a = b;
             }
             return pack(a, b);
         }},
        {"do-while, an inner while with a continue and a break, a continue on some lanes",
         {"  uint c = 0u;", "  int w = 0;", "  do {", "    int i = 0;", "    while (i < 3) {",
          "      ++i;", "      if (i == 1) continue;", "      b = b + a;",
          "      if ((lane & 1) == 1) break;", "    }", "    a = b;", "    ++w;",
          "    if (lane > 5) continue;", "    c = c + 1u;", "  } while (w < 2);", "  b = b + c;"},
         [&](uint32_t l) {
             uint32_t a = l + 5, b = l * 3 + 1, c = 0;
             int w = 0;
             do {
                 for (int i = 1; i <= 3; ++i) {
                     if (i == 1) continue;
                     b = b + a;
                     if ((l & 1) == 1) break;
                 }
                 a = b;
                 ++w;
                 if (l > 5) continue;
                 c = c + 1;
             } while (w < 2);
             b = b + c;
             return pack(a, b);
         }},
        {"for, an inner do-while that breaks, a break and a continue after the copy",
         {"  for (int w = 0; w < 3; ++w) {", "    int i = 0;", "    do {",
          "      b = b * 3u + a;", "      if (i == lane) break;", "      b = b + 1u;", "      ++i;",
          "    } while (i < 2);", "    a = b;", "    if (w == 1 && lane == 3) break;",
          "    if (lane == 6) continue;", "  }"},
         [&](uint32_t l) {
             uint32_t a = l + 5, b = l * 3 + 1;
             for (int w = 0; w < 3; ++w) {
                 int i = 0;
                 do {
                     b = b * 3 + a;
                     if (i == static_cast<int>(l)) break;
                     b = b + 1;
                     ++i;
                 } while (i < 2);
                 a = b;
                 if (w == 1 && l == 3) break;
                 if (l == 6) continue;
             }
             return pack(a, b);
         }},
        {"while, two copies of an inner loop's value, then a continue",
         {"  uint c = 9u;", "  int w = 0;", "  while (w < 2) {", "    w++;",
          "    for (int i = 0; i < 2; ++i) {", "      b = b + a + c;", "      if (i == 0) break;",
          "    }", "    a = b;", "    c = b;", "    if (lane < 4) continue;", "  }",
          "  b = b + c * 7u;"},
         [&](uint32_t l) {
             uint32_t a = l + 5, b = l * 3 + 1, c = 9;
             for (int w = 0; w < 2; ++w) {
                 b = b + a + c;
                 a = b;
                 c = b;
             }
             b = b + c * 7;
             return pack(a, b);
         }},
        {"while, the copy on both paths of an if that continues",
         {"  int w = 0;", "  while (w < 2) {", "    w++;",
          "    for (int i = 0; i < 2; ++i) {", "      b = b + a;", "      if (i == 0) break;",
          "    }", "    if ((lane & 2) == 2) {", "      b = b + 3u;", "      a = b;",
          "      continue;", "    }", "    b = b * 2u;", "    a = b;", "  }"},
         [&](uint32_t l) {
             uint32_t a = l + 5, b = l * 3 + 1;
             for (int w = 0; w < 2; ++w) {
                 b = b + a;
                 if ((l & 2) == 2) {
                     b = b + 3;
                     a = b;
                     continue;
                 }
                 b = b * 2;
                 a = b;
             }
             return pack(a, b);
         }},
    };
    const std::vector<std::string> head = {"  uint a = uint(lane) + 5u;",
                                           "  uint b = uint(lane) * 3u + 1u;"};
    for (const Case& c : cases) {
        std::vector<std::string> body = head;
        body.insert(body.end(), c.body.begin(), c.body.end());
        body.push_back("  uint h = ((a & 4095u) << 12) | (b & 4095u);");
        ExpectEveryStage(c.name, body, c.h);
    }
}

// The generated program of the case above in its vector form: the inner
// loop writes a swizzle of p3 from p0, the copy p0 = p3 sits in an if with
// a continue; p0 and p3 start from uniforms.
TEST(ProgramResults, ACopyOfAnInnerLoopsVectorBeforeAContinueReadsTheInnerLoopsResult) {
    const std::vector<std::string> declarations = {"uniform vec4 u0;", "uniform vec4 u1;",
                                                   "uniform vec4 u3;"};
    const std::vector<Uniform> uniforms = {
        UniformOf("u0", "vec4",
                  {FloatBits(5.625f), FloatBits(-0.25f), FloatBits(1.375f), FloatBits(0.25f)}),
        UniformOf("u1", "vec4",
                  {FloatBits(5.375f), FloatBits(2.125f), FloatBits(3.25f), FloatBits(-2.375f)}),
        UniformOf("u3", "vec4",
                  {FloatBits(-0.875f), FloatBits(3.5f), FloatBits(-6.0f), FloatBits(-4.875f)})};
    const std::vector<std::string> body = {
        "  vec4 p0 = u0 + vec4(float(lane));",
        "  vec4 p3 = u3;",
        "  int w = 0;",
        "  while (w < 1) {",
        "    w++;",
        "    for (int i = 0; i < 4; ++i) {",
        "      p3.wyxz = u1 + vec4(p0.yx, -1.0, 3.125);",
        "      if (any(bvec4(true))) break;",
        "    }",
        "    if (true) {",
        "      p0 = p3;",
        "      if ((p3.x == p0.w) ^^ (-9 == w)) continue;",
        "    }",
        "  }"};
    // p3.w = u1.x + p0.y, p3.y = u1.y + p0.x, p3.x = u1.z - 1, p3.z = u1.w + 3.125.
    const auto expected = [](uint32_t l) {
        const float f = static_cast<float>(l);
        return Words4{FloatBits(2.25f), FloatBits(2.125f + (5.625f + f)), FloatBits(0.75f),
                      FloatBits(5.375f + (-0.25f + f))};
    };
    std::vector<std::string> compute = body;
    compute.push_back("  for (int k = 0; k < 4; ++k) o[lane * 4 + k] = floatBitsToUint(p0[k]);");
    ExpectEveryForm("compute", ComputeLanes(declarations, compute, uniforms), expected);
    std::vector<std::string> fragment = body;
    fragment.push_back("  color = p0;");
    ExpectEveryForm("fragment", FragmentLanes(declarations, fragment, uniforms), expected);
    std::vector<std::string> vertex = body;
    vertex.push_back("  gl_Position = p0;");
    ExpectEveryForm("vertex", VertexLanes(declarations, vertex, uniforms), expected);
}

// A double compare whose result goes to a bool vector's y alone compares the
// second double of its sources (channels z-w): a constant operand is loaded
// for those channels, not for x-y (which left the compare reading 0.0). Each
// compare kind with the constant on either side, and vector compares whose
// results go to some components (each is compiled as one compare a
// component).
TEST(ProgramResults, ADoubleCompareIntoTheSecondComponentReadsItsConstant) {
    const std::vector<Uniform> uniforms = {
        UniformOf("k", "ivec4", {static_cast<uint32_t>(-7), 0, 2, static_cast<uint32_t>(-2)})};
    const auto bits = [](bool x, bool y) { return (x ? 1.0f : 0.0f) + (y ? 2.0f : 0.0f); };
    struct Kind {
        const char* op;
        std::function<bool(double, double)> holds;
    };
    const Kind kinds[] = {
        {"<", [](double a, double b) { return a < b; }},
        {"<=", [](double a, double b) { return a <= b; }},
        {">", [](double a, double b) { return a > b; }},
        {">=", [](double a, double b) { return a >= b; }},
        {"==", [](double a, double b) { return a == b; }},
        {"!=", [](double a, double b) { return a != b; }},
    };
    std::vector<std::string> names, bodies;
    std::vector<VertexValue> cases;
    names.reserve(2 * std::size(kinds));
    bodies.reserve(2 * std::size(kinds));
    for (const Kind& kind : kinds) {
        // x compares lane with 1.25, y lane with 3.25 (the constant on the
        // right, then on the left): 0.0 in place of 3.25 changes y at some
        // lane for every kind. Neither constant's high word is a packed
        // vector immediate, which would load all four channels.
        for (const bool constantLeft : {false, true}) {
            const std::string y = constantLeft ? std::string("3.25lf ") + kind.op + " double(lane)"
                                               : std::string("double(lane) ") + kind.op + " 3.25lf";
            bodies.push_back(std::string("bvec2 b = bvec2(false); b.y = ") + y +
                             "; b.x = double(lane) " + kind.op +
                             " 1.25lf; float r = float(b.x) + 2.0 * float(b.y);");
            names.push_back(std::string(kind.op) +
                            (constantLeft ? ", constant on the left" : ", constant on the right"));
            const Kind* k = &kind;
            cases.push_back({names.back().c_str(), bodies.back().c_str(), [=](int l) {
                                 const bool yHolds =
                                     constantLeft ? k->holds(3.25, l) : k->holds(l, 3.25);
                                 return bits(k->holds(l, 1.25), yHolds);
                             }});
        }
    }
    cases.push_back({"uniform >= constant into y",
                     "bvec2 b = bvec2(false); b.y = double(k.z) >= 18.75lf; "
                     "float r = float(b.x) + 2.0 * float(b.y);",
                     [&](int) { return bits(false, 2.0 >= 18.75); }});
    cases.push_back({"equal into yw",
                     "dvec2 z = dvec2(double(k.y)); bvec4 res = bvec4(false); "
                     "res.yw = equal(dvec2(5.0lf, 7.25lf), z.yx); "
                     "float r = float(res.w) + 2.0 * float(res.y) + 4.0 * float(res.x);",
                     [](int) { return 0.0f; }});
    cases.push_back({"lessThan into wy",
                     "bvec4 res = bvec4(false); "
                     "res.wy = lessThan(dvec2(lane, 7 - lane), dvec2(2.5lf, 4.5lf)); "
                     "float r = float(res.w) + 2.0 * float(res.y) + 4.0 * float(res.x);",
                     [](int l) { return (l < 2.5 ? 1.0f : 0.0f) + (7 - l < 4.5 ? 2.0f : 0.0f); }});
    cases.push_back({"greaterThan into xwyz",
                     "bvec4 res = bvec4(false); "
                     "res.xwyz = greaterThan(dvec4(lane, -lane, 2 * lane, 3), "
                     "dvec4(1.5lf, -2.5lf, 4.5lf, 2.0lf)); "
                     "float r = float(res.x) + 2.0 * float(res.y) + 4.0 * float(res.z) + "
                     "8.0 * float(res.w);",
                     [](int l) {
                         return (l > 1.5 ? 1.0f : 0.0f) + (2 * l > 4.5 ? 2.0f : 0.0f) +
                                (3 > 2.0 ? 4.0f : 0.0f) + (-l > -2.5 ? 8.0f : 0.0f);
                     }});
    ExpectVertexValues(cases, {"uniform ivec4 k;"}, uniforms);
}

// Extracts of the elements of one uniform in a branch only some invocations
// take, merged from extracts of extracts and read by a non-copy operation,
// become one extract of the whole register whose elements later reads take:
// that extract runs with no channel mask, so that every element is written,
// not only those of the channels the branch takes. Signed and unsigned
// fields, in a switch case and in an if, in compute and fragment programs.
TEST(ProgramResults, GatheredBitfieldExtractsInABranchWriteEveryElement) {
    const uint32_t s[4] = {0x0003F000u, 0x00015000u, 0x12345678u, 0x000AB000u};
    const uint32_t u[4] = {0xDEADBEEFu, 0x01234567u, 0x89ABCDEFu, 0xCAFEF00Du};
    const auto field = [](uint32_t x, uint32_t offset, uint32_t bits, bool sign) {
        const uint32_t up = x << (32 - offset - bits);
        return sign ? static_cast<uint32_t>(static_cast<int32_t>(up) >> (32 - bits))
                    : up >> (32 - bits);
    };
    const std::vector<Uniform> uniforms = {UniformOf("s", "ivec4", {s[0], s[1], s[2], s[3]}),
                                           UniformOf("u", "uvec4", {u[0], u[1], u[2], u[3]})};
    const std::vector<std::string> declarations = {"uniform ivec4 s;", "uniform uvec4 u;"};
    const std::vector<std::string> work = {
        "    p.zyw = bitfieldExtract(bitfieldExtract(s.wyz, 10, 8), 2, 13) - ivec3(1);",
        "    q.xyz = bitfieldExtract(bitfieldExtract(u.yzx, 4, 16), 2, 8) + uvec3(3u);"};
    const BranchForm forms[] = {
        {"switch case", "  switch (lane & 3) { case 1: {", "  } break; default: { } break; }"},
        {"if", "  if ((lane & 3) == 1) {", "  }"},
    };
    // p.yzw and q.xyz of an invocation.
    const auto values = [&](uint32_t l, uint32_t p[3], uint32_t q[3]) {
        const bool taken = (l & 3) == 1;
        const uint32_t from[3] = {s[1], s[3], s[2]};  // p.y, p.z, p.w read s.y, s.w, s.z
        for (int k = 0; k < 3; ++k) {
            p[k] = taken ? field(from[k], 12, 6, true) - 1u : s[k + 1];
            q[k] = taken ? field(u[(k + 1) % 3], 6, 8, false) + 3u : u[k];
        }
    };
    for (const BranchForm& f : forms) {
        std::vector<std::string> body = {"  ivec4 p = s;", "  uvec4 q = u;", f.open};
        body.insert(body.end(), work.begin(), work.end());
        body.push_back(f.close);
        std::vector<std::string> compute = body;
        compute.insert(compute.end(),
                       {"  o[lane * 4 + 0] = uint(p.y); o[lane * 4 + 1] = uint(p.z);",
                        "  o[lane * 4 + 2] = uint(p.w);",
                        "  o[lane * 4 + 3] = q.x ^ (q.y << 10) ^ (q.z << 20);"});
        ExpectEveryForm(std::string("compute, ") + f.name,
                        ComputeLanes(declarations, compute, uniforms), [&](uint32_t l) {
                            uint32_t p[3], q[3];
                            values(l, p, q);
                            return Words4{p[0], p[1], p[2], q[0] ^ (q[1] << 10) ^ (q[2] << 20)};
                        });
        std::vector<std::string> fragment = body;
        fragment.push_back(
            "  color = vec4(float(p.y), float(p.z), float(p.w), float(q.x + q.y + q.z));");
        ExpectEveryForm(std::string("fragment, ") + f.name,
                        FragmentLanes(declarations, fragment, uniforms), [&](uint32_t l) {
                            uint32_t p[3], q[3];
                            values(l, p, q);
                            return Words4{
                                FloatBits(static_cast<float>(static_cast<int32_t>(p[0]))),
                                FloatBits(static_cast<float>(static_cast<int32_t>(p[1]))),
                                FloatBits(static_cast<float>(static_cast<int32_t>(p[2]))),
                                FloatBits(static_cast<float>(q[0] + q[1] + q[2]))};
                        });
    }
}

// A double constant keeps every bit of its low word in compute and fragment
// programs, from both allocators: -812627781.0 has bit 25 of its low word
// set, which the 64-bit immediate move cleared on family 11 and 12. The
// constant as the seed made it (0.0 - abs(double(-812627781)), folded) and
// added to a run-time value.
TEST(ProgramResults, ADoubleConstantKeepsTheBitsOfItsLowWord) {
    const double k = -812627781.0;
    const std::vector<std::string> work = {
        "  double r = 0.0lf;", "  r -= abs(double(-812627781));",
        "  double s = double(lane) + double(-812627781);",
        "  uvec4 w = uvec4(unpackDouble2x32(r), unpackDouble2x32(s));"};
    const auto words = [&](uint32_t l) {
        const uint64_t r = std::bit_cast<uint64_t>(k);
        const uint64_t s = std::bit_cast<uint64_t>(static_cast<double>(l) + k);
        return Words4{static_cast<uint32_t>(r), static_cast<uint32_t>(r >> 32),
                      static_cast<uint32_t>(s), static_cast<uint32_t>(s >> 32)};
    };
    // A normal float of the same low 30 bits (bits 25 and 26 among them).
    const auto normal = [](uint32_t x) { return (x & 0x3FFFFFFFu) | 0x00800000u; };
    for (const bool straightLine : {false, true}) {
        const std::string form = straightLine ? ", straight line" : "";
        std::vector<std::string> compute = work;
        compute.push_back("  o[lane * 4 + 0] = w.x; o[lane * 4 + 1] = w.y; "
                          "o[lane * 4 + 2] = w.z; o[lane * 4 + 3] = w.w;");
        GeneratedProgram c = ComputeLanes({}, compute, {});
        c.straightLine = straightLine;
        ExpectEveryForm("compute" + form, c, words);
        std::vector<std::string> fragment = work;
        fragment.push_back(
            "  w = (w & uvec4(0x3FFFFFFFu)) | uvec4(0x00800000u); color = uintBitsToFloat(w);");
        GeneratedProgram f = FragmentLanes({}, fragment, {});
        f.straightLine = straightLine;
        ExpectEveryForm("fragment" + form, f, [&](uint32_t l) {
            const Words4 w = words(l);
            return Words4{normal(w[0]), normal(w[1]), normal(w[2]), normal(w[3])};
        });
    }
}

// A minimum or maximum of another one with a constant, of uniform values:
// the back end computes the inner operation once over the uniform vectors'
// elements, and the outer one reads one element of that result in each
// channel. Folding the pair into one operation on the inner source must
// keep reading that element (it read the first element as a full region,
// so that every channel but x of lane 0 took another uniform's value).
TEST(ProgramResults, AFoldedMinMaxOfUniformsReadsEachChannelsOwnElement) {
    const float u1[4] = {5.75f, 0.375f, 0.25f, 5.0f};
    const float u2[4] = {-5.625f, 2.0f, -4.375f, 3.875f};
    const std::vector<Uniform> uniforms = {
        UniformOf("u1", "vec4",
                  {FloatBits(u1[0]), FloatBits(u1[1]), FloatBits(u1[2]), FloatBits(u1[3])}),
        UniformOf("u2", "vec4",
                  {FloatBits(u2[0]), FloatBits(u2[1]), FloatBits(u2[2]), FloatBits(u2[3])})};
    struct Case {
        const char* name;
        const char* line;
        std::array<float, 4> want;
    };
    // p = u1 + op(vec4(c0, c1, u2.z, u2.y) * 1.125, op(u1, k)), on the host.
    const auto expect = [&](bool isMax, float c0, float c1, float k) {
        const float a[4] = {c0 * 1.125f, c1 * 1.125f, u2[2] * 1.125f, u2[1] * 1.125f};
        std::array<float, 4> r{};
        for (int c = 0; c < 4; ++c) {
            const float inner = isMax ? std::max(u1[c], k) : std::min(u1[c], k);
            r[c] = u1[c] + (isMax ? std::max(a[c], inner) : std::min(a[c], inner));
        }
        return r;
    };
    const Case cases[] = {
        {"max", "  p += max((vec4(vec2(-2.375, -0.875), u2.zy) * 1.125), max(p, vec4(-4.25)));",
         expect(true, -2.375f, -0.875f, -4.25f)},
        {"min", "  p += min((vec4(vec2(2.5, 1.25), u2.zy) * 1.125), min(p, vec4(8.0)));",
         expect(false, 2.5f, 1.25f, 8.0f)},
    };
    for (const Case& k : cases) {
        const std::vector<std::string> declarations = {"uniform vec4 u1;", "uniform vec4 u2;"};
        const Words4 words{FloatBits(k.want[0]), FloatBits(k.want[1]), FloatBits(k.want[2]),
                           FloatBits(k.want[3])};
        GeneratedProgram c = ComputeLanes(
            declarations,
            {"  vec4 p = u1;", k.line,
             "  o[lane * 4 + 0] = floatBitsToUint(p.x); o[lane * 4 + 1] = floatBitsToUint(p.y);",
             "  o[lane * 4 + 2] = floatBitsToUint(p.z); o[lane * 4 + 3] = floatBitsToUint(p.w);"},
            uniforms);
        ExpectEveryForm(std::string("compute ") + k.name, c, [&](uint32_t) { return words; });
        GeneratedProgram f =
            FragmentLanes(declarations, {"  vec4 p = u1;", k.line, "  color = p;"}, uniforms);
        ExpectEveryForm(std::string("fragment ") + k.name, f, [&](uint32_t) { return words; });
    }
}

// A switch on a constant that selects its default, in a loop: the case the
// selector does not reach runs none of its code, neither its leading break
// (an if on true folded) nor the assignment after it, and the default's
// break inside an if keeps the switch. p stays the uniform.
TEST(ProgramResults, ACaseTheConstantSelectorMissesRunsNothing) {
    const std::vector<std::string> body = {
        "  ivec4 p = u;",
        "  int w = 0;",
        "  while (w < 3) {",
        "    w++;",
        "    switch ((3 | -(4)) & 3) {",
        "      case 1: {",
        "        if (((false ^^ true) && (true ^^ false))) break;",
        "        p = (!(!(true)) ? ((u.ywxx * u.zwyx) * (u.yxyx + u.yyzx))",
        "                        : ivec4(-19, 4, 6, -17));",
        "      } break;",
        "      default: {",
        "        if ((dot(f.yx, f.zw) >= min(f.z, f.x))) break;",
        "      } break;",
        "    }",
        "  }",
    };
    const std::vector<Uniform> uniforms = {
        UniformOf("u", "ivec4", {static_cast<uint32_t>(-2), 7u, 5u, 3u}),
        UniformOf("f", "vec4",
                  {FloatBits(0.125f), FloatBits(3.625f), FloatBits(0.375f), FloatBits(6.0f)})};
    const std::vector<std::string> declarations = {"uniform ivec4 u;", "uniform vec4 f;"};
    std::vector<std::string> compute = body;
    compute.push_back("  o[lane * 4 + 0] = uint(p.x); o[lane * 4 + 1] = uint(p.y);");
    compute.push_back("  o[lane * 4 + 2] = uint(w); o[lane * 4 + 3] = 0u;");
    ExpectEveryForm("compute", ComputeLanes(declarations, compute, uniforms),
                    [](uint32_t) { return Words4{static_cast<uint32_t>(-2), 7u, 3u, 0u}; });
    std::vector<std::string> fragment = body;
    fragment.push_back("  color = vec4(float(p.x), float(p.y), float(w), 0.0);");
    ExpectEveryForm("fragment", FragmentLanes(declarations, fragment, uniforms), [](uint32_t) {
        return Words4{FloatBits(-2.0f), FloatBits(7.0f), FloatBits(3.0f), FloatBits(0.0f)};
    });
}

// A swizzled compound assignment p.s += c * (vec4(lane) - p.r) in a loop:
// an add of -p read back through the assignment's swizzle is an
// interpolation towards p only where r reads p in the order s writes it;
// elsewhere each channel still adds its product to its own old value.
TEST(ProgramResults, ASwizzledCompoundAssignmentAddsToEachChannelsOwnValue) {
    struct Case {
        const char* name;
        const char* line;
        int dst[4];  // the channel of p that channel i of the right side adds to
        int src[4];  // the channel of p that channel i of the right side reads
        float c[4];
    };
    const Case cases[] = {
        {"xwzy, p read in order, a uniform beside a zero",
         "p.xwzy += (vec4(0.0, u.xyy) * (vec4(lane) - p));", {0, 3, 2, 1}, {0, 1, 2, 3},
         {0.0f, kU[0], kU[1], kU[1]}},
        {"xwzy, p read in order, constants",
         "p.xwzy += (vec4(1.0, 1.5, -2.0, -2.0) * (vec4(lane) - p));", {0, 3, 2, 1},
         {0, 1, 2, 3}, {1.0f, 1.5f, -2.0f, -2.0f}},
        {"yx of two components", "p.yx += (vec4(u.xy, 0.0, 0.0) * (vec4(lane) - p)).xy;",
         {1, 0, 2, 3}, {0, 1, 2, 3}, {kU[0], kU[1], 0.0f, 0.0f}},
        // Interpolations towards p: the read follows the written order.
        {"xwzy, p read through the same swizzle",
         "p.xwzy += (vec4(1.0, 1.5, -2.0, 0.25) * (vec4(lane) - p.xwzy));", {0, 3, 2, 1},
         {0, 3, 2, 1}, {1.0f, 1.5f, -2.0f, 0.25f}},
        {"no swizzle", "p += (vec4(1.0, 1.5, -2.0, 0.25) * (vec4(lane) - p));", {0, 1, 2, 3},
         {0, 1, 2, 3}, {1.0f, 1.5f, -2.0f, 0.25f}},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> body = {"  vec4 p = u;", "  int d = 0;", "  do {",
                                               "    d++;", std::string("    ") + c.line,
                                               "  } while (d < 4);", "  gl_Position = p;"};
        ExpectEveryForm(c.name, VertexLanes({"uniform vec4 u;"}, body, kVec4), [&](uint32_t l) {
            float p[4] = {kU[0], kU[1], kU[2], kU[3]};
            for (int trip = 0; trip < 4; ++trip) {
                float next[4];
                std::copy(p, p + 4, next);
                for (int i = 0; i < 4; ++i)
                    next[c.dst[i]] = p[c.dst[i]] + c.c[i] * (static_cast<float>(l) - p[c.src[i]]);
                std::copy(next, next + 4, p);
            }
            return Words4{FloatBits(p[0]), FloatBits(p[1]), FloatBits(p[2]), FloatBits(p[3])};
        });
    }
}

// A four-component dot product with a constant operand whose channel is
// 1.0 takes the homogeneous form only where that operand reads it as 1.0:
// negated (a vector negated after its constant was built) the channel's
// product is the other factor's negation, and the whole product stays.
TEST(ProgramResults, ADotProductOfANegatedConstantKeepsEveryProduct) {
    const char* n = "vec4 n = vec4(1.0, 2.0, 3.0, 4.0); n = -n; ";
    const std::string self = std::string(n) + "float r = dot(n, n);";
    const std::string swizzled = std::string(n) + "float r = dot(n, n.wyzz);";
    const std::string second =
        std::string(n) + "float r = dot(vec4(lane) + vec4(2.0, 1.0, 3.0, 5.0), n);";
    const std::string absolute =
        std::string(n) + "float r = dot(abs(n), vec4(lane, 1.0, 2.0, 3.0));";
    ExpectVertexValues({
        {"a negated constant with itself", self.c_str(), [](int) { return 30.0f; }},
        {"a negated constant with its own swizzle", swizzled.c_str(), [](int) { return 29.0f; }},
        {"a negated constant as the second factor", second.c_str(),
         [](int l) { return -(10.0f * l + 2.0f + 2.0f + 9.0f + 20.0f); }},
        {"the absolute value of a negated constant", absolute.c_str(),
         [](int l) { return static_cast<float>(l) + 2.0f + 6.0f + 12.0f; }},
        {"a reflection about a negated constant",
         "vec4 m = vec4(1.0, 1.0, 1.0, -1.0); m = -m; float r = reflect(m.wyzz, m).x;",
         [](int) { return 1.0f; }},
        {"a constant whose w is 1.0", "float r = dot(vec4(lane), vec4(2.0, 3.0, 4.0, 1.0));",
         [](int l) { return 10.0f * l; }},
        {"a constant whose x is 1.0",
         "float r = dot(vec4(lane, 1.0, 2.0, 3.0), vec4(1.0, 3.0, 4.0, 2.0));",
         [](int l) { return l + 3.0f + 8.0f + 6.0f; }},
    });
}

// A minimum or maximum of a constant and the same operation of another
// constant folds to one operation with the folded constant, which goes into
// source 1 (the only source an immediate can take) even where the outer
// constant was source 0: vertex kernels (vector and scalar forms) and a
// compute kernel, unsigned, signed and float.
TEST(ProgramResults, NestedMinimumAndMaximumWithTheConstantFirstKeepTheOperand) {
    const uint32_t u3[16] = {19u, 24u, 13u, 24u, 8u, 6u, 16u, 21u, 14u, 2475134030u, 7u, 570812099u, 1u, 8u, 11u, 2599189631u};
    const std::vector<Uniform> uniforms = {
        UniformOf("u3", "uvec4", std::vector<uint32_t>(u3, u3 + 16), 4),
        UniformOf("u4", "ivec4", {8u, static_cast<uint32_t>(-5), 3u, static_cast<uint32_t>(-4)})};
    const std::vector<std::string> decl = {"uniform uvec4 u3[4];", "uniform ivec4 u4;",
        "struct S { vec4 a; int b; float c[2]; };",
        "void f1(in int a, inout uvec4 c) {",
        "  if (!(any(bvec2(true, false)))) {",
        "    ivec4 v6 = ivec4(0);",
        "  } else {",
        "    c.xyz = clamp(c.zwx, min(uvec3(0xC0300000u, 0xC0280000u, 0xC0980000u), min(c.yyz, uvec3(32u))), max(uvec3(0xC0300000u, 0xC0280000u, 0xC0980000u), min(c.yyz, uvec3(32u))));",
        "  }",
        "  if ((!(true) && (a != -339622068))) {",
        "    S v8 = S(vec4(0.0), 0, float[2](0.0, 0.0));",
        "  } else {",
        "    uvec3 v10 = (false ? uvec3(22u) : uvec3(32u));",
        "  }",
        "}"};
    const std::vector<std::string> body = {
        "  uvec4 c = u3[(u4.y + lane) & 3];",
        "  uvec4 v = c;",
        "  f1(u4.x, v);",
        "  uint a = min(0xC0300000u, min(c.y, 32u));",
        "  int b = max(-1000, max(int(c.w & 255u) - 200, -3));",
        "  float f = min(8.5, min(float(c.x), 12.0));",
        "  gl_Position = vec4(uintBitsToFloat(v.x), uintBitsToFloat(a), intBitsToFloat(b), f);"};
    const auto expected = [&](uint32_t l) {
        const uint32_t* c = u3 + 4 * ((l - 5) & 3);
        const int32_t b = std::max(-1000, std::max(static_cast<int32_t>(c[3] & 255u) - 200, -3));
        return Words4{std::max(c[2], std::min(c[1], 32u)), std::min(0xC0300000u, std::min(c[1], 32u)),
                      static_cast<uint32_t>(b),
                      FloatBits(std::min(8.5f, std::min(static_cast<float>(c[0]), 12.0f)))};
    };
    ExpectEveryForm("vertex", VertexLanes(decl, body, uniforms), expected);
    std::vector<std::string> computeBody = body;
    computeBody.back() =
        "  o[lane * 4] = v.x; o[lane * 4 + 1] = a; o[lane * 4 + 2] = uint(b); o[lane * 4 + 3] = floatBitsToUint(f);";
    ExpectEveryForm("compute", ComputeLanes(decl, computeBody, uniforms), expected);
}

}  // namespace
}  // namespace glsl_fuzz

