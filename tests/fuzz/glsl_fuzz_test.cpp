// The program generator of pelo7-glsl-fuzz (determinism, validity, the
// constructs it covers), its oracles on hand-written programs and the
// reducer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "sim/glsl/glsl_fuzz_oracle.h"
#include "sim/glsl/glsl_pixel_payload.h"
#include "tests/fuzz/glsl_generator.h"
#include "tests/fuzz/hand_written_programs.h"

namespace glsl_fuzz {
namespace {

constexpr FuzzStage kStages[] = {FuzzStage::kCompute,  FuzzStage::kFragment,
                                 FuzzStage::kVertex,   FuzzStage::kGeometry,
                                 FuzzStage::kTessEval, FuzzStage::kTessControl};
// The stages of the hand-written programs below.
constexpr FuzzStage kComputeAndFragment[] = {FuzzStage::kCompute, FuzzStage::kFragment};

// Uniforms() and u2 = vec4[3] of distinct values.
std::vector<Uniform> UniformsWithArray() {
    std::vector<Uniform> u = Uniforms();
    Uniform a{"u2", "vec4", 3, {}, {}};
    for (uint32_t e = 0; e < 3; ++e) {
        std::string literal = "vec4(";
        for (uint32_t c = 0; c < 4; ++c) {
            const float v = static_cast<float>(e * 4 + c) + 0.5f;
            a.words.push_back(Bits(v));
            literal += std::to_string(v) + (c < 3 ? ", " : ")");
        }
        a.literals.push_back(literal);
    }
    u.push_back(a);
    return u;
}

// Every form of a program on every family gives each of its invocations
// (a compute or vertex program's eight, a geometry program's points, an
// evaluation program's domain points) the words `expected` computes for it.
void ExpectInvocations(const GeneratedProgram& p,
                       const std::function<std::array<uint32_t, 4>(uint32_t)>& expected) {
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, {9, 10, 11, 12}, &runs, &error)) << error;
    const uint32_t invocations = Invocations(p);
    for (const ProgramRun& run : runs) {
        ASSERT_EQ(run.words.size(), 4u * invocations) << run.what << ", family " << run.family;
        for (uint32_t l = 0; l < invocations; ++l)
            EXPECT_EQ((std::array<uint32_t, 4>{run.words[4 * l], run.words[4 * l + 1],
                                               run.words[4 * l + 2], run.words[4 * l + 3]}),
                      expected(l))
                << StageWord(p.stage) << ", " << run.what << ", family " << run.family
                << ", invocation " << l;
    }
}

TEST(GlslGenerator, OneSeedGivesOneProgram) {
    for (FuzzStage stage : kStages) {
        EXPECT_EQ(Generate(42, stage).Source(), Generate(42, stage).Source());
        EXPECT_NE(Generate(42, stage).Source(), Generate(43, stage).Source());
    }
}

// The folded form declares each uniform as a constant of its value, and
// reads it by the same name.
TEST(GlslGenerator, TheFoldedFormDeclaresConstants) {
    const GeneratedProgram p = Generate(7, FuzzStage::kCompute);
    const std::string run = p.Source(), folded = p.Source(true);
    ASSERT_FALSE(p.uniforms.empty());
    for (const Uniform& u : p.uniforms) {
        EXPECT_NE(run.find("uniform " + u.type + " " + u.name), std::string::npos) << u.name;
        EXPECT_NE(folded.find("const " + u.type + " " + u.name), std::string::npos) << u.name;
        EXPECT_EQ(u.words.size(), 4u * std::max(u.elements, 1u)) << u.name;
    }
    EXPECT_EQ(folded.find("uniform "), std::string::npos);
    EXPECT_EQ(run.find('\x01'), std::string::npos);
}

// Every construct of the generator's list that the stage takes appears in
// the first thousand seeds of each stage, and no other.
TEST(GlslGenerator, TheFirstThousandSeedsCoverEveryConstruct) {
    for (FuzzStage stage : kStages) {
        uint64_t covered = 0;
        for (uint64_t seed = 1; seed <= 1000; ++seed) covered |= Generate(seed, stage).covered;
        for (uint32_t c = 0; c < kConstructCount; ++c)
            EXPECT_EQ((covered >> c) & 1, StageTakes(stage, c) ? 1u : 0u)
                << ConstructName(c) << ", stage " << StageWord(stage);
    }
}

// Each seed's straight-line programs come from a stream of their own (its
// other programs stay as they were) and hold nothing that branches: no if,
// loop, switch, ternary, short-circuit operator or early return, their
// functions included. Over the first thousand seeds they cover every
// construct they take, and the other programs every construct too.
TEST(GlslGenerator, StraightLineProgramsBranchNowhere) {
    static const char* const kBranches[] = {"if (", "for (", "while (", "do {",     "switch", " ? ",
                                            "&&",   "||",    "break",   "continue", "return"};
    for (FuzzStage stage : kStages) {
        uint64_t covered = 0;
        for (uint64_t seed = 1; seed <= 1000; ++seed) {
            const GeneratedProgram p = Generate(seed, stage, true);
            ASSERT_TRUE(p.straightLine);
            EXPECT_FALSE(Generate(seed, stage).straightLine);
            covered |= p.covered;
            if (seed > 200) continue;
            // A function's one return is its last statement.
            std::string text = p.Source();
            for (size_t at = 0; (at = text.find("\n  return ", at)) != std::string::npos;) {
                const size_t end = text.find('\n', at + 1);
                ASSERT_EQ(text.compare(end, 3, "\n}\n"), 0) << "seed " << seed << "\n" << text;
                text.erase(at + 1, end - at - 1);
            }
            for (const char* branch : kBranches)
                EXPECT_EQ(text.find(branch), std::string::npos)
                    << branch << ", seed " << seed << ", stage " << StageWord(stage) << "\n"
                    << text;
            EXPECT_NE(p.Source(), Generate(seed, stage).Source()) << seed;
        }
        for (uint32_t c = 0; c < kConstructCount; ++c)
            EXPECT_EQ((covered >> c) & 1, ProgramTakes(stage, true, c) ? 1u : 0u)
                << ConstructName(c) << ", stage " << ProgramWord(stage, true);
    }
}

// Generated programs are valid: the front end and the code generator take
// them.
TEST(GlslGenerator, ProgramsCompile) {
    for (FuzzStage stage : kStages)
        for (uint64_t seed = 1; seed <= 25; ++seed)
            for (const bool straightLine : {false, true})
                EXPECT_TRUE(CompileProgramOnly(Generate(seed, stage, straightLine)))
                    << "seed " << seed << "\n"
                    << Generate(seed, stage, straightLine).Source();
}

// A program of exact integer and float arithmetic, a loop of a per-lane
// count and a run-time index agrees on every family and in its folded form.
TEST(GlslFuzzOracle, AnExactProgramRunsClean) {
    const GeneratedProgram p = Program(
        FuzzStage::kCompute,
        ComputeProgram({"  int a[4] = int[4](p1.x, p1.y, p1.z, p1.w);",
                        "  for (int i = 0; i < (lane & 3) + 1; ++i) a[i & 3] += i * u1.y;",
                        "  h = uint(a[lane & 3]) * 31u + floatBitsToUint(u0.x * u0.y + u0.z);"}),
        Uniforms());
    const Finding f = CheckProgram(p, {9, 10, 11, 12});
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
}

// A vertex program through every form on every family (its uniforms first
// read in an order other than their declarations'): each vertex's position
// holds what its index and the uniforms give, a uniform array read at a
// run-time index (a sampler load of the default block in the native code)
// included; the oracle finds nothing, the folded form agreeing.
TEST(GlslFuzzOracle, VertexProgramsPutTheirWordsInThePosition) {
    const GeneratedProgram p = Program(
        FuzzStage::kVertex,
        {"#version 430", "layout(location = 0) in ivec4 vertexLane;", "uniform vec4 u0;",
         "uniform ivec4 u1;", "uniform vec4 u2[3];", "void main() {", "  ivec4 p1 = u1;",
         "  vec4 p0 = u0;", "  int lane = vertexLane.x;",
         "  vec4 a = u2[lane % 3] * float(lane) + p0;", "~  int i = p1[lane & 3] * lane;",
         "  gl_Position = vec4(a.x, a.w, float(i), intBitsToFloat(lane + 0x3F800000));", "}"},
        UniformsWithArray());
    const float u0[4] = {1.5f, -2.0f, 0.25f, 3.0f};
    const int32_t u1[4] = {3, -7, 12, 5};
    ExpectInvocations(p, [&](uint32_t l) {
        const float e = static_cast<float>(4 * (l % 3));
        return std::array<uint32_t, 4>{
            Bits((e + 0.5f) * static_cast<float>(l) + u0[0]),
            Bits((e + 3.5f) * static_cast<float>(l) + u0[3]),
            Bits(static_cast<float>(u1[l & 3] * static_cast<int32_t>(l))), 0x3F800000u + l};
    });
    const Finding f = CheckProgram(p, {9, 10, 11, 12});
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
}

// A geometry program's IL, optimised or not, on every family: each
// emitted point's position holds the words GL's rules give it (its
// primitive's vertices in order, its invocation id, the branch its trip
// takes), point by point in the order they are emitted, invocation by
// invocation; and the oracle finds nothing, the folded form agreeing.
TEST(GlslFuzzOracle, GeometryProgramsEmitTheirPointsInOrder) {
    const GeneratedProgram p = GeometryPointsProgram();
    ASSERT_EQ(Invocations(p), 12u);
    ExpectInvocations(p, [](uint32_t i) { return GeometryPointsWords(i); });
    const Finding f = CheckProgram(p, {9, 10, 11, 12});
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
}

// A tessellation-evaluation program's domain points are those GL's rules
// give its levels (the simulated GPU's tessellator makes them); its IL,
// optimised or not, on every family gives each the words of its
// coordinates and its patch's control points, and the oracle finds
// nothing.
TEST(GlslFuzzOracle, EvaluationProgramsRunAtTheirDomainPoints) {
    for (const DomainCase& c : kDomainCases) {
        SCOPED_TRACE(c.name);
        const GeneratedProgram p = DomainPointsProgram(c);
        std::vector<TessCoord> sorted = p.domainPoints, expected = c.points;
        std::sort(sorted.begin(), sorted.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sorted, expected);
        ASSERT_EQ(Invocations(p), c.points.size());
        ExpectInvocations(p, [&](uint32_t i) { return DomainPointWords(p.domainPoints[i]); });
        const Finding f = CheckProgram(p, {9, 10, 11, 12});
        EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
    }
}

// A tessellation-control program's invocations run together, in phases
// split at its barriers: after barrier() each reads the vertices the
// others wrote before it (run one at a time, it would read zeros), for one
// to four output vertices; its IL gives each vertex the words GL's rules
// give, the oracle finds nothing, and its native code compiles on
// families 9 and 10 (the driver's draws run it).
TEST(GlslFuzzOracle, ControlInvocationsReadEachOthersVerticesAfterABarrier) {
    for (const uint32_t vertices : {1u, 2u, 3u, 4u}) {
        SCOPED_TRACE(std::to_string(vertices) + " vertices");
        const GeneratedProgram p = NeighbourControlProgram(vertices);
        ASSERT_EQ(Invocations(p), vertices);
        ExpectInvocations(p, [&](uint32_t i) { return NeighbourControlWords(i, vertices); });
        const Finding f = CheckProgram(p, {9, 10, 11, 12});
        EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
    }
}

// Generated control programs take patches of one to four input points,
// one to four output vertices and every shift that reads another
// invocation's vertex; their isoline has a domain point for each vertex
// and one more, and each vertex reaches a domain point.
TEST(GlslGenerator, ControlProgramsReadOtherInvocationsVertices) {
    std::vector<bool> patches(5, false), vertices(5, false);
    std::vector<std::vector<bool>> shifts(5, std::vector<bool>(4, false));
    for (uint64_t seed = 1; seed <= 200; ++seed)
        for (const bool straightLine : {false, true}) {
            const GeneratedProgram p = Generate(seed, FuzzStage::kTessControl, straightLine);
            const uint32_t n = p.controlVertices;
            for (const auto& [count, seen] :
                 {std::pair{p.patchVertices, &patches}, std::pair{n, &vertices}}) {
                ASSERT_TRUE(count >= 1 && count <= 4) << count;
                (*seen)[count] = true;
            }
            ASSERT_LT(p.controlShifts[0], n);
            ASSERT_LT(p.controlShifts[1], n);
            if (n > 1) EXPECT_NE(p.controlShifts[0], 0u);
            shifts[n][p.controlShifts[0]] = true;
            EXPECT_EQ(Invocations(p), n);
            ASSERT_EQ(p.domainPoints.size(), n + 1u);
            std::vector<bool> reached(n, false);
            for (const TessCoord& at : p.domainPoints) reached[ControlVertexAt(p, at[0])] = true;
            EXPECT_EQ(reached, std::vector<bool>(n, true));
            EXPECT_NE(p.Source().find("barrier();"), std::string::npos);
        }
    EXPECT_EQ(patches, (std::vector<bool>{false, true, true, true, true}));
    EXPECT_EQ(vertices, (std::vector<bool>{false, true, true, true, true}));
    for (uint32_t n = 2; n <= 4; ++n)
        for (uint32_t k = 1; k < n; ++k) EXPECT_TRUE(shifts[n][k]) << n << " vertices, shift " << k;
}

// Generated evaluation programs take every domain and spacing, patches of
// one to four control points, and levels within GL's range; their domain
// points are the tessellator's for their levels.
TEST(GlslGenerator, EvaluationProgramsTakeEveryDomainAndSpacing) {
    std::vector<bool> domains(3, false), spacings(3, false), patches(5, false);
    for (uint64_t seed = 1; seed <= 200; ++seed)
        for (const bool straightLine : {false, true}) {
            const GeneratedProgram p = Generate(seed, FuzzStage::kTessEval, straightLine);
            domains[static_cast<size_t>(p.tessDomain)] = true;
            spacings[static_cast<size_t>(p.tessSpacing)] = true;
            ASSERT_GE(p.patchVertices, 1u);
            ASSERT_LE(p.patchVertices, 4u);
            patches[p.patchVertices] = true;
            for (const float level : p.tessOuter) EXPECT_TRUE(level >= 1 && level <= 64) << level;
            for (const float level : p.tessInner) EXPECT_TRUE(level >= 1 && level <= 64) << level;
            EXPECT_FALSE(p.domainPoints.empty());
            EXPECT_EQ(p.domainPoints, DomainPoints(p));
        }
    EXPECT_EQ(domains, std::vector<bool>(3, true));
    EXPECT_EQ(spacings, std::vector<bool>(3, true));
    EXPECT_EQ(patches, (std::vector<bool>{false, true, true, true, true}));
}

// Generated geometry programs take every input primitive, one to four
// invocations and one to four points an invocation; each IL invocation is
// one point, and a program whose paths emit other counts is an IL error.
TEST(GlslGenerator, GeometryProgramsEmitTheSamePointsOnEveryPath) {
    std::vector<bool> inputs(5, false), invocations(5, false), points(5, false);
    for (uint64_t seed = 1; seed <= 200; ++seed)
        for (const bool straightLine : {false, true}) {
            const GeneratedProgram p = Generate(seed, FuzzStage::kGeometry, straightLine);
            inputs[static_cast<size_t>(p.geometryInput)] = true;
            ASSERT_GE(p.geometryInvocations, 1u);
            ASSERT_LE(p.geometryInvocations, 4u);
            ASSERT_GE(p.geometryVertices, 1u);
            ASSERT_LE(p.geometryVertices, 4u);
            invocations[p.geometryInvocations] = true;
            points[p.geometryVertices] = true;
            EXPECT_EQ(Invocations(p),
                      kGeometryPrimitives * p.geometryInvocations * p.geometryVertices);
        }
    EXPECT_EQ(inputs, std::vector<bool>(5, true));
    EXPECT_EQ(invocations, (std::vector<bool>{false, true, true, true, true}));
    EXPECT_EQ(points, (std::vector<bool>{false, true, true, true, true}));
    GeneratedProgram p = GeometryPointsProgram();
    p.geometryVertices = 2;
    std::vector<ProgramRun> runs;
    std::string error;
    EXPECT_FALSE(RunEveryForm(p, {}, &runs, &error));
    EXPECT_NE(error.find("emits 3 points, not 2"), std::string::npos) << error;
}

// A vertex kernel loads the uniform vectors beside the one it reads at a
// run-time index; past the last uniform those loads read zeros, as the
// GPU's bounds-checked buffer reads do, and the words stay those of the
// elements read.
TEST(GlslFuzzOracle, VertexLoadsPastTheLastUniformReadZeros) {
    std::vector<Uniform> uniforms = {
        {"u0",
         "vec4",
         2,
         {Bits(1.0f), Bits(2.5f), Bits(3.0f), Bits(4.5f), Bits(5.0f), Bits(6.0f), Bits(7.0f),
          Bits(8.5f)},
         {"vec4(1.0, 2.5, 3.0, 4.5)", "vec4(5.0, 6.0, 7.0, 8.5)"}},
        {"u1", "ivec4", 2, {1, 0, 0, 0, 3, 0, 0, 0}, {"ivec4(1, 0, 0, 0)", "ivec4(3, 0, 0, 0)"}},
        {"u2", "uvec4", 0, {24, 5, 7, 9}, {"uvec4(24u, 5u, 7u, 9u)"}},
    };
    const GeneratedProgram p =
        Program(FuzzStage::kVertex,
                {"#version 430", "layout(location = 0) in ivec4 vertexLane;", "uniform vec4 u0[2];",
                 "uniform ivec4 u1[2];", "uniform uvec4 u2;", "void main() {", "  uvec4 p2 = u2;",
                 "  vec4 p0[2] = u0;", "  ivec4 p1[2] = u1;", "  int lane = vertexLane.x;",
                 "  float a = roundEven(u0[u1[1].x & 1].w);",
                 "  float b = u0[0].y * p0[u1[u1[1].x & 1].x & 1].w;",
                 "  gl_Position = vec4(a, b, float(lane), 1.0);", "}"},
                uniforms);
    // u1[1].x = 3: a = roundEven(u0[1].w) = 8.0; u1[1].x & 1 = 1 again, so
    // b = u0[0].y * u0[1].w.
    ExpectInvocations(p, [&](uint32_t l) {
        return std::array<uint32_t, 4>{Bits(8.0f), Bits(2.5f * 8.5f), Bits(static_cast<float>(l)),
                                       Bits(1.0f)};
    });
}

// Components of two uniform arrays read at one uniform index: family 9
// loads the pair of vectors with one sampler message, which the oracle
// answers from the default block's surface as it does for vertex kernels;
// every form gives the elements' values.
TEST(GlslFuzzOracle, UniformVectorPairsReadAtOneIndexGiveTheirElements) {
    std::vector<Uniform> uniforms = UniformsWithArray();
    const int32_t u3[2][4] = {{101, -202, 303, 404}, {-505, 606, 707, -808}};
    Uniform array{"u3", "ivec4", 2, {}, {}};
    for (const auto& e : u3)
        for (int32_t c : e) array.words.push_back(static_cast<uint32_t>(c));
    uniforms.push_back(array);
    // u1 = (3, -7, 12, 5); u2[e][c] = 4e + c + 0.5. Each program reads u2
    // before u3, the order of their declarations.
    const auto u2 = [](int32_t e, int32_t c) { return Bits(static_cast<float>(4 * e + c) + 0.5f); };
    struct Case {
        const char* name;
        std::vector<std::string> body;
        uint32_t h;
    };
    const Case cases[] = {
        {"x of one, w of the other",
         {"  int i = p1.x & 1;", "  h = floatBitsToUint(u2[i].x) * 3u + uint(u3[i].w);"},
         u2(1, 0) * 3u + static_cast<uint32_t>(u3[1][3])},
        {"the index of a clamp",
         {"  int i = clamp(u1.w - 5, 0, 1);",
          "  h = (floatBitsToUint(u2[i].z) >> 3) ^ uint(u3[i].y);"},
         (u2(0, 2) >> 3) ^ static_cast<uint32_t>(u3[0][1])},
        {"in a loop of a uniform count",
         {"  for (int w = 0; w < p1.x; ++w) {", "    int i = (w * p1.w) & 1;",
          "    h = h * 7u + floatBitsToUint(u2[i].y) + uint(u3[i].z);", "  }"},
         [&] {
             uint32_t h = 0;
             for (int32_t w = 0; w < 3; ++w) {
                 const int32_t i = (w * 5) & 1;
                 h = h * 7u + u2(i, 1) + static_cast<uint32_t>(u3[i][2]);
             }
             return h;
         }()},
    };
    for (FuzzStage stage : kComputeAndFragment)
        for (const Case& c : cases) {
            std::vector<std::string> lines = stage == FuzzStage::kCompute
                                                 ? ComputeProgram(c.body, true)
                                                 : FragmentProgram(c.body);
            lines.insert(std::find(lines.begin(), lines.end(), "void main() {"),
                         "uniform ivec4 u3[2];");
            const GeneratedProgram p = Program(stage, lines, uniforms);
            std::vector<ProgramRun> runs;
            std::string error;
            ASSERT_TRUE(RunEveryForm(p, {9, 10, 11, 12}, &runs, &error))
                << c.name << ", " << StageWord(stage) << ": " << error << "\n"
                << p.Source();
            const bool fragment = stage == FuzzStage::kFragment;
            for (const ProgramRun& run : runs)
                for (size_t i = 0; i * 4 < run.words.size(); ++i)
                    ASSERT_EQ(run.words[i * 4], fragment ? (c.h & 0x3FFFFFFFu) | 0x00800000u : c.h)
                        << c.name << ", " << StageWord(stage) << ", " << run.what << ", family "
                        << run.family << ", invocation " << i;
        }
}

// A product that underflows to a denormal, then scaled back up, compared and
// hashed: GLSL lets denormals be flushed, and the native kernels count them
// as zero, so the IL runs in their float mode and every form agrees.
TEST(GlslFuzzOracle, DenormalResultsFollowTheKernelsFloatMode) {
    const std::vector<std::string> body = {
        "  float d = u0.z * (1.0e-38 + float(lane) * 1.0e-40);",
        "  h = floatBitsToUint(d * (u0.w * 1.0e30)) * 7u + uint(d > 0.0) + uint(d != 0.0) * 2u;",
        "  h = h * 31u + uint(d * 1.0e30 > 1.0e-9) + uint(max(d, 0.0) > 0.0) * 2u;"};
    for (const FuzzStage stage : kComputeAndFragment) {
        const GeneratedProgram p = Program(
            stage, stage == FuzzStage::kCompute ? ComputeProgram(body) : FragmentProgram(body),
            UniformsWithArray());
        const Finding f = CheckProgram(p, {9, 10, 11, 12});
        EXPECT_EQ(f.kind, Finding::kNone) << StageWord(stage) << ": " << f.what << "\n"
                                          << f.expected << "\n"
                                          << f.actual;
    }
}

// A sum of a program without inexact values that one form gives as plus
// zero and another as minus zero (the IL adds 0.0 and -0.0, the native code
// drops the add of zero): GLSL need not keep the sign of a zero, so the
// oracle takes both as one value.
TEST(GlslFuzzOracle, TheSumsTakeBothZerosAsOne) {
    const GeneratedProgram p =
        Program(FuzzStage::kCompute,
                {"#version 430", "layout(local_size_x = 8) in;",
                 "layout(std430, binding = 0) buffer Out { uint o[]; };", "void main() {",
                 "  int lane = int(gl_LocalInvocationID.x);", "  double d = -(double(false));",
                 "  float fs = 0.0;", "  fs += float(d);", "  o[lane * 4 + 0] = uint(lane);",
                 "  o[lane * 4 + 1] = 0u;", "  o[lane * 4 + 2] = floatBitsToUint(fs);",
                 "  o[lane * 4 + 3] = 0u;", "}"},
                {});
    const Finding f = CheckProgram(p, {9, 10, 11, 12});
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
}

// Members of a std140 uniform block and a std430 storage buffer, vectors and
// arrays of scalars at constant and run-time indexes, read the values the
// layouts place: every form of each stage agrees with the host, so the
// oracle hands each form the buffers where its code reads them.
TEST(GlslFuzzOracle, BlockMembersReadTheirLayoutsValues) {
    const auto member = [](const std::string& name, const std::string& type, uint32_t elements,
                           UniformBlock block, std::vector<uint32_t> values) {
        Uniform u{name, type, elements, {}, {}, block};
        const bool scalar = type.find("vec") == std::string::npos;
        for (uint32_t v : values) {
            u.words.push_back(v);
            if (scalar) u.words.insert(u.words.end(), 3, 0);
        }
        return u;
    };
    std::vector<Uniform> uniforms = Uniforms();
    uniforms.push_back(member("b0", "int", 3, UniformBlock::kUniformBlock, {5, 7, 11}));
    uniforms.push_back(member("b1", "ivec4", 0, UniformBlock::kUniformBlock, {13, 17, 19, 23}));
    uniforms.push_back(member("s0", "uint", 3, UniformBlock::kStorageBuffer, {29, 31, 37}));
    uniforms.push_back(member("s1", "uint", 2, UniformBlock::kStorageBuffer, {41, 43}));
    uniforms.push_back(member("s2", "uvec4", 0, UniformBlock::kStorageBuffer, {47, 53, 59, 61}));
    // The storage buffer in either layout (its arrays of scalars take a
    // word per element in std430, a register in std140).
    const auto blocks = [](bool std140) {
        return std::vector<std::string>{
            "layout(std140, binding = 1) uniform B0 { int b0[3]; ivec4 b1; };",
            std::string("layout(") + (std140 ? "std140" : "std430") +
                ", binding = 1) buffer B1 { uint s0[3]; uint s1[2]; uvec4 s2; };"};
    };
    const std::vector<std::string> body = {
        "  uint a = uint(b0[lane % 3] + b1.z) * 100u + uint(b0[2]);",
        "  uint b = s0[lane % 3] * 10000u + s1[lane & 1] * 100u + s2.w + s0[1];"};
    const auto expected = [](uint32_t lane) {
        const uint32_t b0[3] = {5, 7, 11}, s0[3] = {29, 31, 37}, s1[2] = {41, 43};
        return std::array<uint32_t, 2>{(b0[lane % 3] + 19) * 100 + 11,
                                       s0[lane % 3] * 10000 + s1[lane & 1] * 100 + 61 + 31};
    };
    for (const bool std140 : {false, true})
        for (FuzzStage stage : kComputeAndFragment) {
            std::vector<std::string> reads = body;
            reads.push_back("  h = a ^ (b << 12);");
            std::vector<ProgramRun> runs;
            std::string error;
            GeneratedProgram p =
                Program(stage, ProgramWithBlocks(stage, blocks(std140), reads), uniforms);
            p.storageStd140 = std140;
            ASSERT_TRUE(RunEveryForm(p, {9, 10, 11, 12}, &runs, &error)) << error << "\n"
                                                                         << p.Source();
            // A fragment program's colour holds h and the lane as floats with
            // bit 23 set.
            const bool fragment = stage == FuzzStage::kFragment;
            for (const ProgramRun& run : runs)
                for (size_t i = 0; i * 4 < run.words.size(); ++i) {
                    const uint32_t lane = run.words[i * 4 + 1] & (fragment ? ~0x00800000u : ~0u);
                    const std::array<uint32_t, 2> w = expected(lane);
                    const uint32_t h = w[0] ^ (w[1] << 12);
                    ASSERT_EQ(run.words[i * 4], fragment ? (h & 0x3FFFFFFFu) | 0x00800000u : h)
                        << (std140 ? "std140" : "std430") << ", " << StageWord(stage) << ", "
                        << run.what << ", family " << run.family << ", lane " << lane;
                }
        }
}

// Floats of a storage buffer's vec4 after an ivec4[2], converted to doubles
// that lie in the upper half of a register, in both halves or in a second
// register: the conversion reads, for each double, the float its own
// swizzle names (the load of the member once wrote only the double's
// channels, which the conversion does not read, and the upper double took
// 0). Every form gives the high words the host's conversions give, in
// either layout.
TEST(GlslFuzzOracle, StorageFloatsConvertToTheDoublesTheirSwizzlesName) {
    const float* s8 = kDoubleStoreBuffer;
    const std::vector<Uniform> uniforms = DoubleStoreUniforms();
    const auto high = [](float f) {
        return static_cast<uint32_t>(std::bit_cast<uint64_t>(static_cast<double>(f)) >> 32);
    };
    const auto rotate = [](uint32_t x, int n) { return (x << n) | (x >> (32 - n)); };
    const uint32_t expected = high(s8[2]) ^ rotate(high(s8[1]), 7) ^ rotate(high(s8[3]), 13) ^
                              rotate(high(s8[0]), 19) ^ static_cast<uint32_t>(7 + 12);
    const std::vector<std::string> reads = {
        "  dvec2 d = dvec2(0.0lf);",
        "  d.y = double(s8.z);",
        "  dvec3 e = dvec3(s8.wzy);",
        "  dvec2 g = dvec2(s8.wx);",
        "  uint x = unpackDouble2x32(e.z).y;",
        "  uint y = unpackDouble2x32(g.x).y;",
        "  uint z = unpackDouble2x32(g.y).y;",
        "  h = unpackDouble2x32(d.y).y ^ ((x << 7) | (x >> 25)) ^ ((y << 13) | (y >> 19)) ^",
        "      ((z << 19) | (z >> 13)) ^ uint(s7[0].z + s7[1].x);"};
    for (const bool std140 : {false, true})
        for (FuzzStage stage : kComputeAndFragment) {
            const std::vector<std::string> declared = {
                std::string("layout(") + (std140 ? "std140" : "std430") +
                ", binding = 1) buffer B1 { ivec4 s7[2]; vec4 s8; };"};
            GeneratedProgram p =
                Program(stage, ProgramWithBlocks(stage, declared, reads), uniforms);
            p.storageStd140 = std140;
            std::vector<ProgramRun> runs;
            std::string error;
            ASSERT_TRUE(RunEveryForm(p, {9, 10, 11, 12}, &runs, &error)) << error << "\n"
                                                                         << p.Source();
            const bool fragment = stage == FuzzStage::kFragment;
            const uint32_t h = fragment ? (expected & 0x3FFFFFFFu) | 0x00800000u : expected;
            for (const ProgramRun& run : runs)
                for (size_t i = 0; i * 4 < run.words.size(); ++i)
                    ASSERT_EQ(run.words[i * 4], h)
                        << (std140 ? "std140" : "std430") << ", " << StageWord(stage) << ", "
                        << run.what << ", family " << run.family << ", invocation " << i;
        }
}

// Every form of the program on every family gives each invocation's first
// word the hash `expected` computes for its lane; the first lane that
// differs is reported, of each form.
void ExpectHashes(const GeneratedProgram& p, const std::function<uint32_t(uint32_t)>& expected,
                  const std::string& what) {
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, {9, 10, 11, 12}, &runs, &error)) << error << "\n" << p.Source();
    const bool fragment = p.stage == FuzzStage::kFragment;
    for (const ProgramRun& run : runs)
        for (size_t i = 0; i * 4 < run.words.size(); ++i) {
            const uint32_t lane = run.words[i * 4 + 1] & (fragment ? ~0x00800000u : ~0u);
            const uint32_t h = expected(lane);
            const uint32_t want = fragment ? (h & 0x3FFFFFFFu) | 0x00800000u : h;
            EXPECT_EQ(run.words[i * 4], want)
                << what << ", " << StageWord(p.stage) << ", " << run.what << ", family "
                << run.family << ", lane " << lane;
            if (run.words[i * 4] != want) break;
        }
}

// Conversions into the doubles of a dvec3 or dvec4 (the second register's
// too, where a double result goes register by register), and from them:
// every form of each stage on every family gives the words of the host's
// conversions, each component taking the source component its swizzle
// names (the third double once read the source's .z whatever it named).
TEST(GlslFuzzOracle, ConversionsIntoASecondRegisterReadTheNamedComponents) {
    for (const DoubleStoreCase& c : kDoubleStoreCases)
        for (const bool std140 : {false, true}) {
            // The layout matters only to the storage buffer's source.
            if (std140 && std::string(c.source).rfind("s8", 0) != 0) continue;
            for (FuzzStage stage : kComputeAndFragment)
                ExpectHashes(
                    DoubleStoreProgram(stage, c, std140),
                    [&](uint32_t lane) { return DoubleStoreHash(c, lane); },
                    std::string("e.") + c.target + " = " + c.source + " (dvec" +
                        std::to_string(c.width) + ", " + (std140 ? "std140" : "std430") + ")");
        }
    for (const DoubleLoadCase& c : kDoubleLoadCases)
        for (FuzzStage stage : kComputeAndFragment)
            ExpectHashes(
                DoubleLoadProgram(stage, c), [&](uint32_t lane) { return DoubleLoadHash(c, lane); },
                std::string(c.type) + " r." + c.target + " = e." + c.source);
}

// An r32ui or r32i image read at a computed texel of row 0, written and read
// back at the invocation's own texel of row 1, and changed by each atomic
// operation at its own texel of row 2 (returning the texel's first value):
// every form on every family gives what GLSL's rules give on the host,
// with the image after the output buffer (binding-table entry 1) or after
// the storage buffer of binding 1 too (entry 2).
TEST(GlslFuzzOracle, ImageTexelsAreReadWrittenAndChangedAtomically) {
    const int32_t row0[8] = {-5, 7, INT32_MIN, 100, -1, 3, 2000000000, -9};
    const int32_t row2[8] = {3, -4, 9, -10, 0, 77, INT32_MIN, INT32_MAX};
    struct Case {
        const char* atomic;
        bool sign;
        bool storage;
    };
    const Case cases[] = {{"Add", false, false}, {"Min", false, true},      {"Max", false, false},
                          {"Min", true, false},  {"Max", true, true},       {"And", true, false},
                          {"Or", false, false},  {"Xor", true, false},      {"Exchange", false, true},
                          {"CompSwap", true, false}};
    for (const Case& c : cases) {
        const std::string t = c.sign ? "int" : "uint", v4 = c.sign ? "ivec4" : "uvec4";
        const std::string operand = t + "(lane + 5)";
        // CompSwap swaps where the compared value is the texel's: lanes 1 and 2.
        const std::string arguments =
            std::string(c.atomic) == "CompSwap"
                ? t + "(lane == 1 ? -4 : lane == 2 ? 9 : 12345), " + operand
                : operand;
        std::vector<std::string> body = {
            "  " + t + " a = imageLoad(fuzz_image, ivec2((lane * 3) % 8, 0)).x;",
            "  imageStore(fuzz_image, ivec2(lane, 1), " + v4 + "(a ^ " + t + "(lane)));",
            "  " + t + " b = imageLoad(fuzz_image, ivec2(lane, 1)).x;",
            "  " + t + " c = imageAtomic" + c.atomic + "(fuzz_image, ivec2(lane, 2), " +
                arguments + ");",
            "  " + t + " d = imageLoad(fuzz_image, ivec2(lane, 2)).x;",
            "  h = uint(a) ^ (uint(b) * 3u) ^ (uint(c) * 977u) ^ (uint(d) * 65537u);"};
        if (c.storage) body.push_back("  h ^= s0[lane & 1];");
        std::vector<std::string> lines = ComputeProgram(body);
        const auto main = std::find(lines.begin(), lines.end(), "void main() {");
        std::vector<std::string> declared;
        if (c.storage) declared.push_back("layout(std430, binding = 1) buffer B1 { uint s0[2]; };");
        declared.push_back(std::string("layout(binding = 0, ") + (c.sign ? "r32i" : "r32ui") +
                           ") uniform " + (c.sign ? "iimage2D" : "uimage2D") + " fuzz_image;");
        lines.insert(main, declared.begin(), declared.end());
        if (c.storage)
            lines.insert(std::find(lines.begin(), lines.end(), "void main() {") + 1,
                         "  o[gl_LocalInvocationID.x * 4u] = 0u;");
        std::vector<Uniform> uniforms = Uniforms();
        if (c.storage)
            uniforms.push_back(
                {"s0", "uint", 2, {1000, 0, 0, 0, 3000, 0, 0, 0}, {"1000u", "3000u"},
                 UniformBlock::kStorageBuffer});
        GeneratedProgram p = Program(FuzzStage::kCompute, lines, uniforms);
        p.image = c.sign ? ImageFormat::kR32i : ImageFormat::kR32ui;
        p.imageTexels.assign(kImageWidth * kImageRows, 0);
        for (uint32_t x = 0; x < kImageWidth; ++x) {
            p.imageTexels[x] = static_cast<uint32_t>(row0[x]);
            p.imageTexels[2 * kImageWidth + x] = static_cast<uint32_t>(row2[x]);
        }
        const std::string op = c.atomic;
        SCOPED_TRACE(op + (c.sign ? ", r32i" : ", r32ui") + (c.storage ? ", storage buffer" : ""));
        // The lane's first read, its store and its texel of row 2 after the
        // atomic operation.
        const auto texels = [&](uint32_t lane) {
            const uint32_t a = static_cast<uint32_t>(row0[(lane * 3) % 8]);
            const uint32_t old = static_cast<uint32_t>(row2[lane]), v = lane + 5;
            const auto si = [](uint32_t w) { return static_cast<int32_t>(w); };
            uint32_t d = 0;
            if (op == "Add") d = old + v;
            if (op == "Min") d = c.sign ? static_cast<uint32_t>(std::min(si(old), si(v))) : std::min(old, v);
            if (op == "Max") d = c.sign ? static_cast<uint32_t>(std::max(si(old), si(v))) : std::max(old, v);
            if (op == "And") d = old & v;
            if (op == "Or") d = old | v;
            if (op == "Xor") d = old ^ v;
            if (op == "Exchange") d = v;
            if (op == "CompSwap") d = lane == 1 || lane == 2 ? v : old;
            return std::array<uint32_t, 3>{a, a ^ lane, d};
        };
        ExpectInvocations(p, [&](uint32_t lane) {
            const auto [a, b, d] = texels(lane);
            const uint32_t old = static_cast<uint32_t>(row2[lane]);
            uint32_t h = a ^ (b * 3u) ^ (old * 977u) ^ (d * 65537u);
            if (c.storage) h ^= (lane & 1) != 0 ? 3000u : 1000u;
            return std::array<uint32_t, 4>{h, lane, 0, 0};
        });
        // Every form leaves the image as the host's rules do: row 0 as it
        // was, each invocation's stored and changed texels in rows 1 and 2.
        std::vector<uint32_t> image(kImageWidth * kImageRows);
        for (uint32_t x = 0; x < kImageWidth; ++x) {
            image[x] = static_cast<uint32_t>(row0[x]);
            image[kImageWidth + x] = texels(x)[1];
            image[2 * kImageWidth + x] = texels(x)[2];
        }
        std::vector<ProgramRun> runs;
        std::string error;
        ASSERT_TRUE(RunEveryForm(p, {9, 10, 11, 12}, &runs, &error)) << error;
        for (const ProgramRun& run : runs)
            EXPECT_EQ(run.image, image) << run.what << ", family " << run.family;
    }
}

// Seed 1102744 (frag-line, every family), reduced: an image load, a store to
// the pixel's own texel, a load back, an atomic Or and a load. The SIMD16
// kernel splits the rows' payload headers (r1, r2) in place before the
// stores, which take their pixel mask from r1; the interval allocator
// started r1's interval at that split and so handed r0 to r3 to the earlier
// loads' payloads, leaving the stores a mask of two pixels. Every form must
// leave the image as the host's rules give: each pixel's texel of row 1 + y
// is lane ^ row0[lane], that of row 33 + y its old value | u5.w.
TEST(GlslFuzzOracle, ImageStoresInAStraightLineFragmentKeepThePixelMask) {
    const std::vector<std::string> lines = {
        "#version 430",
        "layout(location = 0) out vec4 color;",
        "uniform vec4 u0;",
        "uniform uvec4 u1;",
        "uniform uvec4 u2;",
        "uniform vec4 u3;",
        "uniform uvec4 u4[2];",
        "uniform ivec4 u5;",
        "layout(binding = 0, r32i) uniform iimage2D fuzz_image;",
        "struct S { vec4 a; int b; float c[2]; };",
        "dvec2 f0(in vec3 a, out vec4 b, inout vec2 c) {",
        "  b = (vec4(1.375, -1.375, 4.0, 0.125) - (vec4(2.0, -3.75, -3.75, 2.75) - u3.x));",
        "  uint v0 = 0u;",
        "  c = (mat2(1.25, 2.625, -3.5, 5.0) * c);",
        "  return ((dvec2(-7.5lf, -7.75lf) * 0.5lf) - abs(dvec2(-6.5lf)));",
        "}",
        "void main() {",
        "  uvec4 p2 = u2;",
        "  uvec4 p4[2] = u4;",
        "  vec4 p0 = u0;",
        "  ivec4 p5 = u5;",
        "  vec4 p3 = u3;",
        "  uvec4 p1 = u1;",
        "  int lane = int(gl_FragCoord.x) + 2 * int(gl_FragCoord.y);",
        "  vec4 v1 = (u3 + p3);",
        "  vec4 v2[4][2] = vec4[4][2](vec4[2](p0.xzxw, exp(clamp(vec4(lane), -4.0, 4.0))), vec4[2](max(v1, vec4(-2.875, -1.125, -2.875, 1.75)), (vec4(-1.75, -1.875, 0.25, 2.25) - vec4(-3.875))), vec4[2]((v1 - float(lane)), intBitsToFloat(((p5.yzxy) & 0x7F) << 16 | 0x3F800000)), vec4[2](vec4(-4.5), (vec4(-1.375, -0.875, 3.25, 3.5) * p3)));",
        "  vec4 b3 = vec4(0.0);",
        "  vec2 c4 = vec2(clamp(p0.w, min(u0.w, 3.0), max(u0.w, 3.0)), 3.25);",
        "  dvec2 res5 = f0(cross(max(p3.zwx, vec3(3.125, 3.875, -3.375)), vec3(-4.875, -4.875, -2.875)), b3, c4);",
        "  res5.y = (1.5lf * res5.x);",
        "  p4[0] = ((uvec4(2738096254u, 17u, 11u, 29u) & p1.xzyz) + clamp(uvec4(33u, 3u, 17u, 34u), min(uvec4(11u, 31u, 24u, 25u), uvec4(271834278u, 31u, 10u, 36u)), max(uvec4(11u, 31u, 24u, 25u), uvec4(271834278u, 31u, 10u, 36u))));",
        "  int image0 = imageLoad(fuzz_image, ivec2(int(uint(int(lane)) % 32u), 0)).x;",
        "  imageStore(fuzz_image, ivec2(gl_FragCoord.xy) + ivec2(0, 1), ivec4(int(lane) ^ image0));",
        "  int image1 = imageLoad(fuzz_image, ivec2(gl_FragCoord.xy) + ivec2(0, 1)).x;",
        "  int image2 = imageAtomicOr(fuzz_image, ivec2(gl_FragCoord.xy) + ivec2(0, 33), int(p5.w));",
        "  int image3 = imageLoad(fuzz_image, ivec2(gl_FragCoord.xy) + ivec2(0, 33)).x;",
        "  uint h0 = 2166136261u;",
        "  uint h1 = 84696351u;",
        "  uint g1 = 84696351u;",
        "  float fs = 0.0;",
        "  float fm = 0.0;",
        "  h0 = (h0 ^ p2.x) * 16777619u;",
        "  h0 = (h0 ^ p4[0].x) * 16777619u;",
        "  h0 = (h0 ^ p4[0].y) * 16777619u;",
        "  h0 = (h0 ^ p4[0].z) * 16777619u;",
        "  h0 = (h0 ^ p4[0].w) * 16777619u;",
        "  h0 = (h0 ^ p4[1].x) * 16777619u;",
        "  h0 = (h0 ^ p4[1].y) * 16777619u;",
        "  h0 = (h0 ^ p4[1].z) * 16777619u;",
        "  h0 = (h0 ^ p4[1].w) * 16777619u;",
        "  h0 = (h0 ^ uint(lane)) * 16777619u;",
        "  h1 = (h1 ^ ((floatBitsToUint(v1.x) * uint(v1.x != 0.0) * (1u - uint(isnan(v1.x))) + 2143289344u * uint(isnan(v1.x))) >> 7)) * 16777619u;",
        "  h1 = (h1 ^ ((floatBitsToUint(v1.y) * uint(v1.y != 0.0) * (1u - uint(isnan(v1.y))) + 2143289344u * uint(isnan(v1.y))) >> 7)) * 16777619u;",
        "  h1 = (h1 ^ ((floatBitsToUint(v1.z) * uint(v1.z != 0.0) * (1u - uint(isnan(v1.z))) + 2143289344u * uint(isnan(v1.z))) >> 7)) * 16777619u;",
        "  g1 = (g1 ^ (((floatBitsToUint(v1.w) * uint(v1.w != 0.0) * (1u - uint(isnan(v1.w))) + 2143289344u * uint(isnan(v1.w))) + 64u) >> 7)) * 16777619u;",
        "  fm += abs(v2[0][0].x);",
        "  fs += v2[0][1].x;",
        "  fs += v2[1][0].x;",
        "  fs += v2[1][0].y;",
        "  fs += v2[1][0].z;",
        "  fs += v2[1][0].w;",
        "  fs += v2[1][1].x;",
        "  fs += v2[1][1].y;",
        "  fs += v2[1][1].z;",
        "  fs += v2[2][0].x;",
        "  fs += v2[2][0].y;",
        "  fs += v2[2][0].z;",
        "  fs += v2[2][0].w;",
        "  fs += v2[3][1].x;",
        "  fs += v2[3][1].y;",
        "  fs += v2[3][1].z;",
        "  fs += v2[3][1].w;",
        "  h1 = (h1 ^ ((floatBitsToUint(b3.x) * uint(b3.x != 0.0) * (1u - uint(isnan(b3.x))) + 2143289344u * uint(isnan(b3.x))) >> 7)) * 16777619u;",
        "  h1 = (h1 ^ ((floatBitsToUint(b3.y) * uint(b3.y != 0.0) * (1u - uint(isnan(b3.y))) + 2143289344u * uint(isnan(b3.y))) >> 7)) * 16777619u;",
        "  h1 = (h1 ^ ((floatBitsToUint(b3.z) * uint(b3.z != 0.0) * (1u - uint(isnan(b3.z))) + 2143289344u * uint(isnan(b3.z))) >> 7)) * 16777619u;",
        "  h1 = (h1 ^ ((floatBitsToUint(b3.w) * uint(b3.w != 0.0) * (1u - uint(isnan(b3.w))) + 2143289344u * uint(isnan(b3.w))) >> 7)) * 16777619u;",
        "  h1 = (h1 ^ ((floatBitsToUint(c4.x) * uint(c4.x != 0.0) * (1u - uint(isnan(c4.x))) + 2143289344u * uint(isnan(c4.x))) >> 7)) * 16777619u;",
        "  g1 = (g1 ^ (((floatBitsToUint(c4.x) * uint(c4.x != 0.0) * (1u - uint(isnan(c4.x))) + 2143289344u * uint(isnan(c4.x))) + 64u) >> 7)) * 16777619u;",
        "  g1 = (g1 ^ (((floatBitsToUint(c4.y) * uint(c4.y != 0.0) * (1u - uint(isnan(c4.y))) + 2143289344u * uint(isnan(c4.y))) + 64u) >> 7)) * 16777619u;",
        "  h1 = (h1 ^ ((unpackDouble2x32(res5.y).x ^ unpackDouble2x32(res5.y).y) * uint(res5.y != 0.0lf))) * 16777619u;",
        "  g1 = (g1 ^ ((unpackDouble2x32(res5.y).x ^ unpackDouble2x32(res5.y).y) * uint(res5.y != 0.0lf))) * 16777619u;",
        "  h0 = (h0 ^ uint(image1)) * 16777619u;",
        "  h0 = (h0 ^ uint(image3)) * 16777619u;",
        "  h1 = (h1 >> 17) | ((g1 >> 17) << 15);",
        "  color = vec4(uintBitsToFloat((h0 & 0x3FFFFFFFu) | 0x00800000u), uintBitsToFloat((h1 & 0x3FFFFFFFu) | 0x00800000u), fs, fm);",
        "}"};
    const auto words = [](std::initializer_list<uint32_t> w) { return std::vector<uint32_t>(w); };
    const std::vector<Uniform> uniforms = {
        {"u0", "vec4", 1, words({std::bit_cast<uint32_t>(-3.25f), std::bit_cast<uint32_t>(-5.125f), std::bit_cast<uint32_t>(-5.125f), std::bit_cast<uint32_t>(5.75f)}),
         {"vec4(-3.25, -5.125, -5.125, 5.75)"}},
        {"u1", "uvec4", 1, words({7u, 931128817u, 17u, 11u}), {"uvec4(7u, 931128817u, 17u, 11u)"}},
        {"u2", "uvec4", 1, words({19u, 1u, 14u, 266642565u}), {"uvec4(19u, 1u, 14u, 266642565u)"}},
        {"u3", "vec4", 1, words({std::bit_cast<uint32_t>(-0.375f), std::bit_cast<uint32_t>(-3.25f), std::bit_cast<uint32_t>(-0.75f), std::bit_cast<uint32_t>(-0.625f)}),
         {"vec4(-0.375, -3.25, -0.75, -0.625)"}},
        {"u4", "uvec4", 2, words({0u, 16u, 3413140842u, 1u, 8u, 4u, 23u, 2202045962u}),
         {"uvec4(0u, 16u, 3413140842u, 1u)", "uvec4(8u, 4u, 23u, 2202045962u)"}},
        {"u5", "ivec4", 1, words({static_cast<uint32_t>(-609350632), static_cast<uint32_t>(-6),
                                  static_cast<uint32_t>(-7), static_cast<uint32_t>(-10)}),
         {"ivec4(-609350632, -6, -7, -10)"}}};
    GeneratedProgram p = Program(FuzzStage::kFragment, lines, uniforms);
    p.image = ImageFormat::kR32i;
    p.imageTexels.assign(kFragmentImageWidth * kFragmentImageRows, 0);
    for (uint32_t x = 0; x < kFragmentImageWidth; ++x) {
        p.imageTexels[x] = 1000 + 37 * x;
        for (uint32_t y = 0; y < 32; ++y) p.imageTexels[(33 + y) * kFragmentImageWidth + x] = x << 8;
    }
    // The image a run of n channels leaves. Channel ch's pixel: subspan
    // ch / 4 at (4 + 2 s, 10 + 2 (s % 3)), the channel (c & 1, c >> 1) in it.
    const auto imageAfter = [&](size_t n) {
        std::vector<uint32_t> image = p.imageTexels;
        for (uint32_t ch = 0; ch < n; ++ch) {
            const uint32_t s = ch / 4, c = ch % 4;
            const uint32_t x = 4 + 2 * s + (c & 1), y = 10 + 2 * (s % 3) + (c >> 1);
            const uint32_t lane = x + 2 * y;
            image[OwnTexel(FuzzStage::kFragment, x, y, 1)] = lane ^ p.imageTexels[lane % 32];
            image[OwnTexel(FuzzStage::kFragment, x, y, 2)] |= static_cast<uint32_t>(-10);
        }
        return image;
    };
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, {9, 10, 11, 12}, &runs, &error)) << error;
    for (const ProgramRun& run : runs) {
        const std::vector<uint32_t> image = imageAfter(run.words.size() / 4);
        ASSERT_EQ(run.image.size(), image.size()) << run.what << ", family " << run.family;
        for (size_t t = 0; t < image.size(); ++t)
            EXPECT_EQ(run.image[t], image[t]) << run.what << ", family " << run.family << ", row "
                                              << t / kFragmentImageWidth << ", x "
                                              << t % kFragmentImageWidth;
    }
}

// Seed 1012856 (vert-line, every family): the second row of the transpose of
// mat4(s, s.zxwz, s, c), s = sign(u5.wxzy), next to a read of a uniform array
// at a run-time index. The row's channels are partial-write moves of s (a
// predicated sign sequence) and of s.zxwz; merging two of them traced their
// sources to the predicated producer and dropped the selects read on the way
// (the moves' .y and the zxwz), so the native code gave (s.x, s.y, s.y, c.y).
TEST(GlslFuzzOracle, ATransposedRowBesideAnIndexedUniformArray) {
    const auto iv = [](std::vector<int32_t> v) {
        return std::vector<uint32_t>(v.begin(), v.end());
    };
    const std::vector<Uniform> uniforms = {
        {"u0",
         "ivec4",
         4,
         iv({9, 1593572175, 7, 6, -2, 6, 1, -10, -10, 0, 9, -2, 2, 7, 745202334, 9}),
         {"ivec4(9, 1593572175, 7, 6)", "ivec4(-2, 6, 1, -10)", "ivec4(-10, 0, 9, -2)",
          "ivec4(2, 7, 745202334, 9)"}},
        {"u1", "ivec4", 0, iv({0, 6, -3, -11}), {"ivec4(0, 6, -3, -11)"}},
        {"u4", "ivec4", 0, iv({-742404636, 8, -2, -10}), {"ivec4(-742404636, 8, -2, -10)"}},
        {"u5",
         "vec4",
         0,
         {Bits(1.125f), Bits(-4.625f), Bits(-0.25f), Bits(-1.375f)},
         {"vec4(1.125, -4.625, -0.25, -1.375)"}}};
    const GeneratedProgram p = Program(
        FuzzStage::kVertex,
        {"#version 430", "layout(location = 0) in ivec4 vertexLane;", "uniform ivec4 u0[4];",
         "uniform ivec4 u1;", "uniform ivec4 u4;", "uniform vec4 u5;", "void main() {",
         "  ivec4 p1 = u1;", "  ivec4 p0[4] = u0;", "  vec4 p5 = sign(u5.wxzy);",
         "  p5 = (transpose(mat4(p5, p5.zxwz, p5, vec4(-4.5, 2.125, 0.75, -1.25))))[1];",
         "  p1 = p0[3] * (ivec4(-11, 14, 14, 859543610) + p0[u4.x & 3].w);",
         "  gl_Position = vec4(p5.xyz, p5.w + float(p1.x & 1));", "}"},
        uniforms);
    // sign(u5.wxzy) = (-1, 1, -1, -1); p1.x = 2 * (-11 + 6) is even.
    ExpectInvocations(p, [](uint32_t) {
        return std::array<uint32_t, 4>{Bits(1.0f), Bits(-1.0f), Bits(1.0f), Bits(2.125f)};
    });
}

// A folded form whose constant differs from the uniform's value is a
// disagreement of the run against the folded run; the reducer deletes the
// statements that do not take part in it and keeps the finding.
TEST(GlslFuzzOracle, TheReducerKeepsTheFinding) {
    const GeneratedProgram p =
        Program(FuzzStage::kCompute,
                ComputeProgram({"~  h += uint(lane) * 3u;", "~  h ^= uint(u1.w);",
                                "~  h += floatBitsToUint(u0.y);", "~  h *= 7u;"}),
                Uniforms("ivec4(3, -7, 12, 6)"));
    const Finding f = CheckProgram(p, {});
    ASSERT_EQ(f.kind, Finding::kMismatch);
    EXPECT_EQ(f.what, "IL run / IL folded");
    const GeneratedProgram reduced = ReduceProgram(p, f);
    EXPECT_EQ(CheckProgram(reduced, {}), f);
    std::vector<std::string> kept;
    for (const Line& l : reduced.lines)
        if (l.kind == Line::kStatement) kept.push_back(l.text);
    EXPECT_EQ(kept, std::vector<std::string>{"  h ^= uint(u1.w);"});
}

// Programs that the generator once found wrong: each agrees on every family,
// at every width, and with its folded form.
TEST(GlslFuzzOracle, FoundProgramsRunClean) {
    struct Case {
        const char* name;
        FuzzStage stage;
        std::vector<std::string> body;
    };
    const Case cases[] = {
        {"a double assigned in an if",
         FuzzStage::kFragment,
         {"  double c = 0.0lf;", "  if (u0.x == 1.5) c = c + c;",
          "  h = floatBitsToUint(float(c));"}},
        {"a uniform array at a run-time index, then an if",
         FuzzStage::kCompute,
         {"  vec4 x = u2[clamp(u1.w - lane, 0, 2)];",
          "  if (lane > 2) h = floatBitsToUint(x.x) ^ floatBitsToUint(x.w);"}},
        {"continue in a switch in a loop",
         FuzzStage::kCompute,
         {"  for (int i = 0; i < 4; ++i) {", "    switch ((lane + i) & 3) {",
          "      case 1: continue;", "      case 2: h += 7u; break;",
          "      default: h += uint(i) * 3u;", "    }", "    h = h * 5u + 1u;", "  }"}},
        {"a conditional continue in a switch in a loop",
         FuzzStage::kFragment,
         {"  int i = 0;", "  while (i < 4) {", "    ++i;", "    switch ((lane + i) & 3) {",
          "      case 0: if (p1.x > 2) continue;", "      case 3: h += 7u; break;",
          "      default: h += 1u;", "    }", "    h = h * 5u + uint(i);", "  }"}},
        {"continue in a switch in a switch in a loop",
         FuzzStage::kCompute,
         {"  for (int i = 0; i < 4; ++i) {", "    switch ((lane + i) & 3) {",
          "      case 3: h += 7u; break;", "      default: switch (i) { case 2: continue; }",
          "    }", "    h = h * 5u + uint(i);", "  }"}},
        {"an array constructor at a run-time index",
         FuzzStage::kCompute,
         {"  h = floatBitsToUint(vec4[3](p0, p0 * 2.0, vec4(p1))[clamp(lane - 3, 0, 2)].y);"}},
        {"an array constructor at a run-time index",
         FuzzStage::kFragment,
         {"  h = uint(int[3](p1.x, p1.y, lane)[clamp(lane, 0, 2)]);"}},
        {"a constant array constructor at a run-time index",
         FuzzStage::kCompute,
         {"  h = floatBitsToUint(vec4[3](vec4(1.5), vec4(-2.0, 3.0, 4.0, 5.0), "
          "vec4(7.0))[clamp(lane - 3, 0, 2)].y);",
          "  h ^= uint(int[3](4, -9, 11)[lane % 3]) * 3u;"}},
        {"a constant array constructor at a run-time index",
         FuzzStage::kFragment,
         {"  h = uint[2](7u, 19u)[lane & 1] + floatBitsToUint(float[3](0.5, 2.5, -1.0)[lane % "
          "3]);"}},
    };
    for (const Case& c : cases) {
        const GeneratedProgram p = Program(
            c.stage,
            c.stage == FuzzStage::kCompute ? ComputeProgram(c.body, true) : FragmentProgram(c.body),
            UniformsWithArray());
        const Finding f = CheckProgram(p, {9, 10, 11, 12});
        EXPECT_EQ(f.kind, Finding::kNone)
            << c.name << ", stage " << StageWord(c.stage) << ": " << f.what << "\n"
            << f.expected << "\n"
            << f.actual;
    }
}

// Programs of the sweep that once failed, run as the generator makes them
// (the IL interpreter's words are the expected ones). 537285's straight-line
// vertex program: a function's partial writes of an ivec3 whose written
// channels nothing read, read on only through the channel nothing wrote,
// were marked removed yet kept, and took r0 on family 12, so that the
// kernel's entry write went to another vertex's handle. 533345's compute
// program: a uniform-array read at a uniform index in the body of a
// do-while loop that the lanes leave one by one was merged into a block
// read, whose message writes its register in every channel; that register
// held, in the lanes that had left the loop, a value read after it.
// 1224974's compute and fragment programs: their kernels reassociate a sum
// that rounds only in the reordered form (SumsThatRoundOnlyWhenReordered-
// AreNotCompared), which the oracle took for a disagreement.
TEST(GlslFuzzOracle, SweepProgramsRunClean) {
    struct Case {
        uint64_t seed;
        FuzzStage stage;
        bool straightLine;
        std::vector<uint32_t> families;
    };
    const Case cases[] = {{537285, FuzzStage::kVertex, true, {12}},
                          {533345, FuzzStage::kCompute, false, {11, 12}},
                          {1224974, FuzzStage::kCompute, false, {9, 10, 11, 12}},
                          {1224974, FuzzStage::kFragment, false, {9, 10, 11, 12}}};
    for (const Case& c : cases) {
        const Finding f = CheckProgram(Generate(c.seed, c.stage, c.straightLine), c.families);
        EXPECT_EQ(f.kind, Finding::kNone) << "seed " << c.seed << ": " << f.what << "\n"
                                          << f.expected << "\n"
                                          << f.actual;
    }
}

// Conversions to double of a value that dies there, in a straight-line
// fragment program of many live values: the conversion's scratch registers
// are written before the source's upper channels are read, so they never
// take the source's register (here they did, and channels 12 to 15 of the
// SIMD-16 kernel converted the scratch's words).
TEST(GlslFuzzOracle, ConversionsToDoubleKeepTheirSourceApartFromTheirScratch) {
    const auto u = [](const char* name, const char* type, uint32_t elements,
                      std::vector<uint32_t> words, std::vector<std::string> literals,
                      UniformBlock block = UniformBlock::kDefault) {
        return Uniform{name, type, elements, std::move(words), std::move(literals), block};
    };
    const auto i = [](int32_t v) { return static_cast<uint32_t>(v); };
    std::vector<uint32_t> floats;
    std::vector<std::string> floatLiterals;
    for (float f : {-3.5f, -2.375f, 1.25f, -3.75f, -4.0f}) {
        floats.insert(floats.end(), {Bits(f), 0, 0, 0});
        floatLiterals.push_back(std::to_string(f));
    }
    const std::vector<Uniform> uniforms = {
        u("u2", "ivec4", 0, {7, i(-588478008), 694682381, i(-12)},
          {"ivec4(7, -588478008, 694682381, -12)"}),
        u("u3", "float", 0, {Bits(5.375f), 0, 0, 0}, {"5.375"}),
        u("u4", "uvec4", 0, {14, 4, 14, 12}, {"uvec4(14u, 4u, 14u, 12u)"}),
        u("u5", "float", 5, floats, floatLiterals, UniformBlock::kStorageBuffer),
        u("u6", "ivec4", 0, {i(-1), 11, i(-573419410), 10}, {"ivec4(-1, 11, -573419410, 10)"},
          UniformBlock::kStorageBuffer),
        u("u7", "ivec4", 0, {6, 1, 11, i(-10)}, {"ivec4(6, 1, 11, -10)"},
          UniformBlock::kStorageBuffer)};
    GeneratedProgram p = Program(
        FuzzStage::kFragment,
        {"#version 430",
         "layout(location = 0) out vec4 color;",
         "uniform ivec4 u2;",
         "uniform float u3;",
         "uniform uvec4 u4;",
         "layout(std430, binding = 1) buffer B1 {",
         "  float u5[5];",
         "  ivec4 u6;",
         "  ivec4 u7;",
         "};",
         "ivec2 f0(in ivec2 a, out double b, inout vec3 c) {",
         "  b = (max(-10.0lf, -7.25lf) * double(a.x));",
         "  ivec2 v1 = ivec2(0);",
         "  return bitfieldInsert(sign(v1), ivec2(15, 14), 24, 7);",
         "}",
         "void main() {",
         "  uvec4 p4 = u4;",
         "  float p5[5] = u5;",
         "  float p3 = u3;",
         "  ivec4 p6 = u6;",
         "  ivec4 p2 = u2;",
         "  int lane = int(gl_FragCoord.x) + 2 * int(gl_FragCoord.y);",
         "  ivec4 v2 = (-((u7.zywx << (lane & 31))) - ivec4(not(bvec4(false))));",
         "  double b3 = 0.0lf;",
         "  vec3 c4 = vec3(0.0);",
         "  ivec2 res5 = f0(-((u7.yw + v2.x)), b3, c4);",
         "  uint h0 = 2166136261u;",
         "  uint h1 = 84696351u;",
         "  uint g1 = 84696351u;",
         "  float fs = 0.0;",
         "  float fm = 0.0;",
         "  g1 = (g1 ^ (((floatBitsToUint(p5[0]) * uint(p5[0] != 0.0) * (1u - uint(isnan(p5[0]))) "
         "+ 2143289344u * uint(isnan(p5[0]))) + 64u) >> 7)) * 16777619u;",
         "  h1 = (h1 ^ ((floatBitsToUint(p5[1]) * uint(p5[1] != 0.0) * (1u - uint(isnan(p5[1]))) + "
         "2143289344u * uint(isnan(p5[1]))) >> 7)) * 16777619u;",
         "  h1 = (h1 ^ ((floatBitsToUint(p5[2]) * uint(p5[2] != 0.0) * (1u - uint(isnan(p5[2]))) + "
         "2143289344u * uint(isnan(p5[2]))) >> 7)) * 16777619u;",
         "  h1 = (h1 ^ ((floatBitsToUint(p5[3]) * uint(p5[3] != 0.0) * (1u - uint(isnan(p5[3]))) + "
         "2143289344u * uint(isnan(p5[3]))) >> 7)) * 16777619u;",
         "  h1 = (h1 ^ ((floatBitsToUint(p5[4]) * uint(p5[4] != 0.0) * (1u - uint(isnan(p5[4]))) + "
         "2143289344u * uint(isnan(p5[4]))) >> 7)) * 16777619u;",
         "  h0 = (h0 ^ uint(p6.x)) * 16777619u;",
         "  h0 = (h0 ^ uint(p2.x)) * 16777619u;",
         "  h0 = (h0 ^ uint(p2.y)) * 16777619u;",
         "  h0 = (h0 ^ uint(lane)) * 16777619u;",
         "  h0 = (h0 ^ uint(v2.x)) * 16777619u;",
         "  h0 = (h0 ^ uint(v2.y)) * 16777619u;",
         "  h0 = (h0 ^ uint(v2.z)) * 16777619u;",
         "  h0 = (h0 ^ uint(v2.w)) * 16777619u;",
         "  h1 = (h1 ^ ((unpackDouble2x32(b3).x ^ unpackDouble2x32(b3).y) * uint(b3 != 0.0lf))) * "
         "16777619u;",
         "  g1 = (g1 ^ ((unpackDouble2x32(b3).x ^ unpackDouble2x32(b3).y) * uint(b3 != 0.0lf))) * "
         "16777619u;",
         "  h1 = (h1 & 0x7FFFu) | ((g1 & 0x7FFFu) << 15);",
         "  color = vec4(uintBitsToFloat((h0 & 0x3FFFFFFFu) | 0x00800000u), uintBitsToFloat((h1 & "
         "0x3FFFFFFFu) | 0x00800000u), fs, fm);",
         "}"},
        uniforms);
    p.straightLine = true;
    const Finding f = CheckProgram(p, {9, 10, 11, 12});
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
}

// A program of one block reaches the back end's interval allocator, one
// with a loop the general (colouring) one, on every family and stage: the
// compile's allocations counted by allocator.
TEST(GlslFuzzOracle, EachAllocatorTakesItsPrograms) {
    const std::vector<std::string> straight = {"  h = uint(p1.x * lane) ^ floatBitsToUint(p0.y);"};
    const std::vector<std::string> loop = {
        "  for (int i = 0; i < (lane & 3) + 1; ++i) h = h * 3u + uint(i + p1.y);"};
    for (FuzzStage stage : kComputeAndFragment)
        for (const bool withLoop : {false, true}) {
            const std::vector<std::string>& body = withLoop ? loop : straight;
            const GeneratedProgram p = Program(
                stage, stage == FuzzStage::kCompute ? ComputeProgram(body) : FragmentProgram(body),
                UniformsWithArray());
            for (uint32_t family : {9u, 10u, 11u, 12u}) {
                CheckStats stats;
                const Finding f = CheckProgram(p, {family}, &stats);
                EXPECT_EQ(f.kind, Finding::kNone) << f.what << ": " << f.actual;
                EXPECT_EQ(stats.generalAllocations != 0, withLoop)
                    << StageWord(stage) << ", family " << family << ", loop " << withLoop;
                EXPECT_EQ(stats.intervalAllocations != 0, !withLoop)
                    << StageWord(stage) << ", family " << family << ", loop " << withLoop;
            }
        }
}

// The default block's uniforms take registers in the order the code first
// reads them (here u2 and u1 in a function, then u0), not in declaration
// order: every form reads each where its compile placed it, and the words
// are those the uniforms give.
TEST(GlslFuzzOracle, UniformsAreReadWhereTheCompilePlacedThem) {
    struct Form {
        FuzzStage stage;
        const char* interface;
        const char* lane;
        const char* output;
    };
    const Form forms[] = {
        {FuzzStage::kCompute,
         "layout(local_size_x = 8) in;\nlayout(std430, binding = 0) buffer Out { uint o[]; };",
         "int(gl_LocalInvocationID.x)",
         "o[lane * 4] = floatBitsToUint(a); o[lane * 4 + 1] = floatBitsToUint(float(b)); "
         "o[lane * 4 + 2] = floatBitsToUint(c); o[lane * 4 + 3] = 0u;"},
        {FuzzStage::kVertex, "layout(location = 0) in ivec4 vertexLane;", "vertexLane.x",
         "gl_Position = vec4(a, float(b), c, 0.0);"},
        {FuzzStage::kFragment, "layout(location = 0) out vec4 color;",
         "int(gl_FragCoord.x) + 2 * int(gl_FragCoord.y)", "color = vec4(a, float(b), c, 0.0);"},
    };
    const int32_t u1[4] = {3, -7, 12, 5};
    for (const Form& form : forms) {
        const GeneratedProgram p =
            Program(form.stage,
                    {"#version 430", form.interface, "uniform vec4 u0;", "uniform ivec4 u1;",
                     "uniform vec4 u2[3];", "float f(int i) { return u2[i % 3].y + float(u1.z); }",
                     "void main() {", std::string("  int lane = ") + form.lane + ";",
                     "  float a = f(lane);", "  int b = u1[lane & 3] * lane;",
                     "  float c = u0.w - u0.x;", std::string("  ") + form.output, "}"},
                    UniformsWithArray());
        const Finding f = CheckProgram(p, {9, 10, 11, 12});
        EXPECT_EQ(f.kind, Finding::kNone) << StageWord(form.stage) << ": " << f.what << "\n"
                                          << f.expected << "\n"
                                          << f.actual;
        if (form.stage == FuzzStage::kFragment) continue;
        ExpectInvocations(p, [&](uint32_t l) {
            const float a = static_cast<float>(4 * (l % 3)) + 1.5f + 12.0f;
            const float b = static_cast<float>(u1[l & 3] * static_cast<int32_t>(l));
            return std::array<uint32_t, 4>{Bits(a), Bits(b), Bits(1.5f), 0};
        });
    }
}

// Six bools held across thirty-four vectors in one block: the interval
// allocator evicts flag registers in an attempt that then fails and retries
// with compaction; each attempt starts from the block's intervals, so that
// the bools the failed attempt evicted are freed and evicted again as they
// must be, and the compile succeeds on every family.
TEST(GlslFuzzOracle, IntervalAllocationAttemptsStartFromTheBlocksIntervals) {
    std::vector<std::string> body;
    std::string bools = "  bool b[6] = bool[6](";
    for (int k = 0; k < 6; ++k)
        bools += std::string(k ? ", " : "") + "(p0[" + std::to_string(k % 4) + "] * float(lane + " +
                 std::to_string(k) + ") > p0.w)";
    body.push_back(bools + ");");
    for (int k = 0; k < 34; ++k)
        body.push_back("  vec4 v" + std::to_string(k) + " = p0.wzyx * float(lane + " +
                       std::to_string(k) + ") + vec4(p1[" + std::to_string(k % 4) + "]);");
    for (int k = 0; k < 34; ++k) {
        const std::string v = "v" + std::to_string(k);
        body.push_back("  h = (h ^ floatBitsToUint(" + v + ".x + " + v + ".y * " + v + ".z - " + v +
                       ".w)) * 16777619u;");
    }
    for (int k = 0; k < 6; ++k)
        body.push_back("  h = (h ^ uint(b[" + std::to_string(k) + "])) * 16777619u;");
    const GeneratedProgram p = Program(FuzzStage::kCompute, ComputeProgram(body), Uniforms());
    CheckStats stats;
    const Finding f = CheckProgram(p, {9, 10, 11, 12}, &stats);
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
    EXPECT_NE(stats.intervalAllocations, 0u);
}

// Float values the generator sums into the third and fourth words (those it
// may not hash on the grids) come from operations the back end may reorder
// or simplify: a loop of matrix products whose sums round a unit or two
// apart, and a zero added to a negative zero, which the back end's move of
// x + 0.0 keeps negative. Both agree with the IL though no inexact built-in
// widens the program's tolerance.
TEST(GlslFuzzOracle, SumWordsAcceptReorderedRoundingAndTheSignOfZero) {
    const std::vector<std::string> product = {
        "  vec4 q = u0;",
        "  for (int i = 0; i < ((lane & 3) + 1); ++i) {",
        "    q = mat4(q.wwxy * q.zxzw, vec4(-2.5, 1.375, -2.5, 2.0), vec4(lane) - vec4(-3.625, "
        "-4.125, -0.125, -0.375), q + q.zxwy) * vec4(mat3(-4.375, -2.625, 3.375, 2.625, 3.0, "
        "4.125, -4.0, 2.5, -5.0) * u0.wzx, -3.5);",
        "  }",
        "  float fs = 0.0;",
        "  fs += q.x;"};
    const std::vector<std::string> zero = {
        "  vec4 n = faceforward(vec4(lane) * mat4(1.375), vec4(-3.125, 0.375, -3.625, -2.5) - "
        "u0.yxyx, -(u0 + u0.x));",
        "  float fs = 0.0;", "  fs += n.x;"};
    const std::vector<Uniform> uniforms = {
        {"u0",
         "vec4",
         0,
         {Bits(-3.5f), Bits(-3.875f), Bits(2.625f), Bits(-0.25f)},
         {"vec4(-3.5, -3.875, 2.625, -0.25)"}}};
    for (const FuzzStage stage : {FuzzStage::kFragment, FuzzStage::kVertex})
        for (const auto* body : {&product, &zero}) {
            const bool vertex = stage == FuzzStage::kVertex;
            std::vector<std::string> lines = {
                "#version 430",
                vertex ? "layout(location = 0) in ivec4 vertexLane;"
                       : "layout(location = 0) out vec4 color;",
                "uniform vec4 u0;", "void main() {",
                vertex ? "  int lane = vertexLane.x;"
                       : "  int lane = int(gl_FragCoord.x) + 2 * int(gl_FragCoord.y);"};
            lines.insert(lines.end(), body->begin(), body->end());
            lines.push_back(std::string(vertex ? "  gl_Position" : "  color") +
                            " = vec4(1.0, 1.0, fs, abs(fs));");
            lines.push_back("}");
            const Finding f = CheckProgram(Program(stage, lines, uniforms), {9, 10, 11, 12});
            EXPECT_EQ(f.kind, Finding::kNone) << StageWord(stage) << ": " << f.what << "\n"
                                              << f.expected << "\n"
                                              << f.actual;
        }
}

// A program whose floats overflow is not compared: GLSL lets another form
// reorder its operations so that it overflows elsewhere or not at all, and
// an operation on a NaN need not give a NaN. Here x grows to infinities,
// 0 * infinity makes a NaN and min(NaN, 1.0) gives the NaN in the IL and
// 1.0 in the native code (a NaN loses to a number there). The guarded
// forms of the inexact built-ins at zero arguments are no overflow.
TEST(GlslFuzzOracle, ProgramsWhoseFloatsOverflowAreNotCompared) {
    const std::vector<std::string> overflow = {
        "  vec4 x = p0;", "  for (int i = 0; i < (lane & 3) + 6; ++i) x = x * x * x;",
        "  h = floatBitsToUint(min(x.y * 0.0, 1.0) + 5.0);"};
    const std::vector<std::string> zero = {
        "  float z = p0.x - p0.x;",
        "  vec4 g = vec4(sqrt(abs(z)), inversesqrt(abs(z) + 1.0), log2(abs(z) + 0.5), "
        "pow(abs(z) + 0.5, clamp(z - 2.0, -2.0, 2.0)));",
        "  g += normalize(abs(vec4(z)) + 0.25) + length(vec3(z)) + (z / (abs(z) + 1.0));",
        "  h = floatBitsToUint(g.x + g.y + g.z + g.w);"};
    for (const bool overflows : {true, false}) {
        const GeneratedProgram p =
            Program(FuzzStage::kCompute, ComputeProgram(overflows ? overflow : zero), Uniforms());
        std::vector<ProgramRun> runs;
        std::string error;
        ASSERT_TRUE(RunEveryForm(p, {9, 11}, &runs, &error)) << error;
        ASSERT_FALSE(runs.empty());
        EXPECT_EQ(runs[0].overflowed, overflows) << runs[0].what;
        const Finding f = CheckProgram(p, {9, 10, 11, 12});
        EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
    }
}

// The generator's exact floats have few significant bits, but squaring in
// a loop or a chain of matrix products doubles them each time: past 24 bits
// the values round, and a reordering GLSL allows rounds them otherwise (the
// back end's differs from the IL's by more than the float hash's grids
// take). The oracle runs the IL with every float operation rounded up and
// then down: the invocations whose words change are not compared, the others
// are. Even invocations stay exact: 1.5 squared three times is 6561 / 256
// (13 bits); the fourth square needs 3^16, 26 bits. The circulant matrix of
// (1.5, 2, 0.25, 3) has row sums 6.75: its fourth power's entries lie on a
// grid of 2^-8 below 6.75^4 < 2^12 (20 bits, so that no partial sum of any
// order rounds), its eighth power's on 2^-16 below 2^23. All values are
// positive, so that rounding up gives more than the exact value and rounding
// down less wherever the exact value is no float: the host's double
// products (exact to 53 bits) show where.
TEST(GlslFuzzOracle, InvocationsWhoseExactValuesRoundAreNotCompared) {
    using Matrix = std::array<std::array<double, 4>, 4>;
    const double a[4] = {1.5, 2.0, 0.25, 3.0};
    Matrix m{};
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) m[c][r] = a[(r + c) % 4];
    const auto squared = [](const Matrix& x) {
        Matrix y{};
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                for (int k = 0; k < 4; ++k) y[c][r] += x[k][r] * x[c][k];
        return y;
    };
    const auto isFloat = [](double v) { return static_cast<double>(static_cast<float>(v)) == v; };
    const Matrix fourth = squared(squared(m)), eighth = squared(fourth);
    bool fourthExact = true, eighthRounds = false;
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) {
            fourthExact &= isFloat(fourth[c][r]);
            eighthRounds |= !isFloat(eighth[c][r]);
        }
    ASSERT_TRUE(fourthExact);
    ASSERT_TRUE(eighthRounds);
    ASSERT_TRUE(isFloat(std::pow(1.5, 8)));
    ASSERT_FALSE(isFloat(std::pow(1.5, 16)));

    const std::vector<std::string> square = {
        "  float q = abs(p0.x);", "  for (int i = 0; i < (lane & 1) + 3; ++i) q = q * q;",
        "  h = floatBitsToUint(q);"};
    const std::vector<std::string> product = {
        "  vec4 a = abs(p0);", "  mat4 m = mat4(a, a.yzwx, a.zwxy, a.wxyz);",
        "  for (int i = 0; i < (lane & 1) + 2; ++i) m = m * m;",
        "  for (int c = 0; c < 4; ++c) h = (h ^ floatBitsToUint(m[c].x + m[c].y + m[c].z + "
        "m[c].w)) * 16777619u;"};
    for (const auto* body : {&square, &product}) {
        const GeneratedProgram p = Program(FuzzStage::kCompute, ComputeProgram(*body), Uniforms());
        std::vector<ProgramRun> runs;
        std::string error;
        ASSERT_TRUE(RunEveryForm(p, {9}, &runs, &error)) << error;
        ASSERT_FALSE(runs.empty());
        ASSERT_EQ(runs[0].roundingSensitive.size(), 8u);
        for (uint32_t lane = 0; lane < 8; ++lane)
            EXPECT_EQ(runs[0].roundingSensitive[lane], (lane & 1) == 1) << lane;
        const Finding f = CheckProgram(p, {9, 10, 11, 12});
        EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
    }
    // The generator's programs that found the growth: a loop of squares
    // (dot(p, p)) and a loop of mat4 products.
    for (const uint64_t seed : {100228u, 400235u}) {
        const Finding f = CheckProgram(Generate(seed, FuzzStage::kCompute), {9});
        EXPECT_EQ(f.kind, Finding::kNone) << seed << ": " << f.what << "\n"
                                          << f.expected << "\n"
                                          << f.actual;
    }
}

// A comparison of values that round decides as the order of the
// operations rounds them, which GLSL leaves free: 2^24 + 3 rounds to
// 2^24 + 4 (and down to 2^24 + 2), 2^24 + 2 is exact. The compare gives
// true in every rounding mode, so that the words stay; the compared values
// do not, and the odd lanes are not compared. Seed 637158's fragment
// program compared a sum past 2^24 with one of its terms: the native code
// summed the small terms first, and the sum rounded back to that term.
TEST(GlslFuzzOracle, InvocationsWhoseComparedFloatsRoundAreNotCompared) {
    const std::vector<std::string> body = {"  float big = 8388608.0 * abs(p0.y);",
                                           "  float s = big + ((lane & 1) == 1 ? 3.0 : 2.0);",
                                           "  h = uint(s > big);"};
    const GeneratedProgram p = Program(FuzzStage::kCompute, ComputeProgram(body), Uniforms());
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, {9}, &runs, &error)) << error;
    ASSERT_FALSE(runs.empty());
    ASSERT_EQ(runs[0].roundingSensitive.size(), 8u);
    for (uint32_t lane = 0; lane < 8; ++lane) {
        EXPECT_EQ(runs[0].words[4 * lane], 1u) << lane;
        EXPECT_EQ(runs[0].roundingSensitive[lane], (lane & 1) == 1) << lane;
    }
    const Finding f = CheckProgram(Generate(637158, FuzzStage::kFragment), {9});
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
}

// The generator's straight-line program of the seed and stage without the
// statements before its epilogue (declarations keep their zero
// initialisers), with `body` in their place: the prologue copies the
// uniforms into p0, p1, ... and the epilogue hashes every value main holds
// as the generator hashes them.
GeneratedProgram Skeleton(uint64_t seed, FuzzStage stage, const std::vector<std::string>& body) {
    GeneratedProgram p = Generate(seed, stage, true);
    std::vector<Line> lines;
    size_t at = 0;
    for (; at < p.lines.size(); ++at) {
        Line line = p.lines[at];
        if (line.text.find("uint h0 = 2166136261u;") != std::string::npos) break;
        if (line.kind == Line::kStatement) continue;
        if (line.kind == Line::kBlock) {
            at = line.end;
            continue;
        }
        if (line.kind == Line::kDeclaration) line = {Line::kPinned, line.zero, 0, ""};
        lines.push_back(line);
    }
    EXPECT_LT(at, p.lines.size()) << "no epilogue";
    for (const std::string& b : body) lines.push_back({Line::kPinned, b, 0, ""});
    for (; at < p.lines.size(); ++at) lines.push_back(p.lines[at]);
    p.lines = std::move(lines);
    return p;
}

// The float hash's halves keep the top bits of their multiply-and-xor
// hashes, which depend on every bit hashed: the low bits would see only
// the low bits of each float's grid position (its mantissa bits 7 to 21),
// so that floats of one mantissa, such as 2.0, 3.0 and -2.0 (whose bits
// 7 to 21 are all zero), would hash as one value and a changed sign or
// exponent would go unseen. Seed 305105's straight-line programs declare
// `vec4 p4 = u4;`, hashed in their epilogues.
TEST(GlslGenerator, TheFloatHashTellsApartSignsAndExponents) {
    const char* values[] = {"2.0", "3.0", "-2.0", "1.5", "-3.0", "0.75", "0.0"};
    for (const FuzzStage stage : kComputeAndFragment) {
        std::vector<uint32_t> hashes;
        for (const char* v : values) {
            const GeneratedProgram p =
                Skeleton(305105, stage, {std::string("  p4 = vec4(") + v + ");"});
            ASSERT_NE(p.Source().find("vec4 p4 = u4;"), std::string::npos);
            std::vector<ProgramRun> runs;
            std::string error;
            ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
            ASSERT_EQ(runs.size(), 1u);
            ASSERT_GE(runs[0].words.size(), 32u);
            for (size_t at = 1; at < runs[0].words.size(); at += 4)
                ASSERT_EQ(runs[0].words[at], runs[0].words[1]) << v << ", word " << at;
            hashes.push_back(runs[0].words[1]);
        }
        for (size_t a = 0; a < hashes.size(); ++a)
            for (size_t b = a + 1; b < hashes.size(); ++b)
                EXPECT_NE(hashes[a], hashes[b])
                    << StageWord(stage) << ": " << values[a] << " and " << values[b];
    }
}

// A float converted from a large integer is exact, but its sum with a small
// float rounds: the IL rounds -L + 2.75 before it subtracts -L, where the
// native code may reorder the sum (GLSL allows it) and get 2.75. The oracle's
// directed runs see the rounding only through the float hash (above): the
// invocations whose sums round are not compared, the others are. With
// n = lane & 7 an invocation converts L = n << 4n; the sums are exact up to
// n = 4 (2^18 + 2.875 needs 22 bits) and round from n = 5 (5 * 2^20 + 2.75
// needs 25), as the host's doubles show. Both orders of the sum, and the
// generator's program that found it.
TEST(GlslFuzzOracle, InvocationsWhoseConvertedIntegersRoundInASumAreNotCompared) {
    const std::vector<std::vector<std::string>> bodies = {
        {"  p2 = -vec4(ivec4(lane & 7) << ((lane & 7) * 4));", "  p4 = (p2.wyxy + u4) - p2;"},
        {"  p2 = -vec4(ivec4(lane & 7) << ((lane & 7) * 4));", "  p4 = (u4 + p2.wyxy) - p2;"},
        {"  p2 = vec4(uvec4(lane & 7) << uint((lane & 7) * 4));", "  p4 = p2 - (p2.zxwy - u4);"}};
    for (const FuzzStage stage : kComputeAndFragment) {
        for (const auto& body : bodies) {
            const GeneratedProgram p = Skeleton(305105, stage, body);
            const Uniform* u4 = nullptr;
            for (const Uniform& u : p.uniforms)
                if (u.name == "u4") u4 = &u;
            ASSERT_NE(u4, nullptr);
            ASSERT_EQ(u4->type, "vec4");
            std::vector<ProgramRun> runs;
            std::string error;
            ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
            ASSERT_EQ(runs.size(), 1u);
            const uint32_t lanes = stage == FuzzStage::kCompute ? 8 : 32;
            ASSERT_EQ(runs[0].roundingSensitive.size(), lanes);
            for (uint32_t lane = 0; lane < lanes; ++lane) {
                // A fragment invocation's lane is its pixel's x + 2y.
                const sim_il::Vec4 pixel = glsl_pixel::PixelPosition(lane);
                const uint32_t n = (stage == FuzzStage::kCompute
                                        ? lane
                                        : static_cast<uint32_t>(sim_il::AsFloat(pixel[0]) +
                                                                2 * sim_il::AsFloat(pixel[1]))) &
                                   7;
                const double big = static_cast<double>(uint64_t{n} << (n * 4));
                bool rounds = false;
                for (const uint32_t word : u4->words) {
                    const double sum = big - std::bit_cast<float>(word);
                    rounds |= static_cast<double>(static_cast<float>(sum)) != sum;
                }
                EXPECT_EQ(rounds, n >= 5) << lane;
                EXPECT_EQ(runs[0].roundingSensitive[lane], rounds)
                    << StageWord(stage) << ", " << body[1] << ", invocation " << lane;
            }
            const Finding f = CheckProgram(p, {9, 10, 11, 12});
            EXPECT_EQ(f.kind, Finding::kNone) << body[1] << ": " << f.what << "\n"
                                              << f.expected << "\n"
                                              << f.actual;
        }
        const Finding f = CheckProgram(Generate(305105, stage, true), {9, 10, 11, 12});
        EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
    }
}

// Checks the program on every family with `plant` changing each run
// before the oracle compares it; the check's counts go to `*stats`.
Finding CheckPlanted(const GeneratedProgram& p, const std::function<void(ProgramRun&)>& plant,
                     CheckStats* stats) {
    stats->plant = plant;
    return CheckProgram(p, {9, 10, 11, 12}, stats);
}

// The back end optimises a control program's phases one by one: the
// optimised IL of every family runs as the IL does, the patch's
// invocations together (ExpectInvocations above takes its words too), and
// a fault planted in one family's run of it is found there: a changed word
// of a vertex, and an overflow the IL does not make.
TEST(GlslFuzzOracle, AFaultInAControlProgramsOptimisedIlIsFound) {
    const GeneratedProgram p = NeighbourControlProgram(3);
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, {9, 10, 11, 12}, &runs, &error)) << error;
    std::vector<uint32_t> optimised;
    for (const ProgramRun& r : runs)
        if (r.what == "optimised IL") optimised.push_back(r.family);
    EXPECT_EQ(optimised, (std::vector<uint32_t>{9, 10, 11, 12}));
    struct Case {
        const char* what;
        std::function<void(ProgramRun&)> plant;
        const char* found;
        uint32_t family;
    };
    const Case cases[] = {
        {"nothing planted", [](ProgramRun&) {}, nullptr, 0},
        {"a vertex's integer word",
         [](ProgramRun& r) {
             if (r.what == "optimised IL" && r.family == 11) r.words[4 * 1] ^= 0x100u;
         },
         "IL / optimised IL", 11},
        {"an overflow of the last vertex",
         [](ProgramRun& r) {
             if (r.what == "optimised IL" && r.family == 9) r.overflowLanes[2] = true;
         },
         "IL / optimised IL (overflowing invocations)", 9},
    };
    for (const Case& c : cases) {
        CheckStats stats;
        const Finding f = CheckPlanted(p, c.plant, &stats);
        EXPECT_EQ(f.kind, c.found != nullptr ? Finding::kMismatch : Finding::kNone)
            << c.what << ": " << f.what << "\n" << f.actual;
        if (c.found != nullptr) EXPECT_EQ(f.what, c.found) << c.what;
        EXPECT_EQ(f.family, c.family) << c.what;
    }
}

// A word of a compute program's invocation that a planted fault changes
// in the family's SIMD8 kernel, and whether the oracle finds it.
struct PlantedWordFault {
    uint32_t lane, word;
    bool found;
};

// Checks the program once per planted fault: each is found or left out as
// its case says, and the check counts `leftOutWords` of the 32 words left
// out, in the one program.
void ExpectPlantedWordFaults(const GeneratedProgram& p, uint32_t family,
                             const std::vector<PlantedWordFault>& faults, uint64_t leftOutWords) {
    for (const PlantedWordFault& c : faults) {
        CheckStats stats;
        const Finding f = CheckPlanted(
            p,
            [&](ProgramRun& r) {
                if (r.what == "native SIMD8" && r.family == family)
                    r.words[4 * c.lane + c.word] ^= 0x20004000u;
            },
            &stats);
        EXPECT_EQ(f.kind, c.found ? Finding::kMismatch : Finding::kNone)
            << "invocation " << c.lane << ", word " << c.word << ": " << f.what;
        if (c.found) EXPECT_EQ(f.what, "IL / native SIMD8");
        EXPECT_EQ(f.family, c.found ? family : 0u);
        EXPECT_EQ(stats.words, 32u);
        EXPECT_EQ(stats.leftOutWords, leftOutWords);

        EXPECT_EQ(stats.leftOutPrograms, 1u);
    }
}

// The skeleton's sum that rounds in invocations 5 to 7 only (above), moved
// 1000 away from zero: the epilogue's comparisons of it with zero hold in
// any order, so that only those invocations' float word is left out; their
// integer word is compared, as is every word of the others. Planted
// faults: an integer word of invocation 5 (which an oracle that left out
// the whole invocation missed), a float word of invocation 0, and a float
// word of invocation 5 (left out, and counted).
TEST(GlslFuzzOracle, AnIntegerFaultBesideAFloatThatRoundsIsFound) {
    const GeneratedProgram p = Skeleton(305105, FuzzStage::kCompute,
                                        {"  p2 = -vec4(ivec4(lane & 7) << ((lane & 7) * 4));",
                                         "  p4 = (p2.wyxy + u4) - p2 + 1000.0;"});
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
    ASSERT_EQ(runs[0].leftOut.size(), 8u);
    for (uint32_t lane = 0; lane < 8; ++lane)
        EXPECT_EQ(runs[0].leftOut[lane], lane < 5 ? 0 : 2) << lane;
    ExpectPlantedWordFaults(p, 11, {{5, 0, true}, {0, 1, true}, {5, 1, false}}, 3);
}

// Seed 1,224,974's sum (y + c) + (w - x) with w = x a converted integer
// and c an element of a uniform-block array: no operation rounds in the
// program's order, but the back end reassociates it (GLSL lets adds that
// are not `precise` be reordered) into y + ((c + w) - x), where c + w
// rounds when w is large. Even invocations convert 1653526918 (the float
// of c + w loses c), odd ones 1653526918 >> 20 = 1576 (c + w is exact):
// the IL gives the host's value in every invocation, leaves out the even
// invocations' float word alone, and no form disagrees with it on any
// family. Planted faults in family 9's SIMD8 kernel are found in an even
// invocation's integer word and an odd one's float word, not in an even
// one's float word.
TEST(GlslFuzzOracle, SumsThatRoundOnlyWhenReorderedAreNotCompared) {
    const std::vector<std::string> before = {
        "uniform uvec4 u4;",
        "layout(std140, binding = 1) uniform B0 { vec4 u5; float u6[5]; };",
        "void main() {",
        "  vec4 p5 = u5;",
        "  float p6[5] = u6;"};
    const std::vector<std::string> body = {
        "  uvec4 q = (lane & 1) == 0 ? u4 : u4 >> 20u;",
        "  if (lane != -16) {",
        "    switch (int(u4.y) & 3) {",
        "      case 1: { p5.xywz = vec4(q.wxwx); } break;",
        "      default: { } break;",
        "    }",
        "  }",
        "  p5 = ((p5 + p6[0]) + (p5.wwzx - p5.yxxz));",
        // The float hash of p5.y on its two grids, as the generator's.
        "  uint b = floatBitsToUint(p5.y);",
        "  uint h1 = ((84696351u ^ (b >> 7)) * 16777619u) >> 17;",
        "  uint g1 = ((84696351u ^ ((b + 64u) >> 7)) * 16777619u) >> 17;",
        "  uint f1 = h1 | (g1 << 15);"};
    constexpr uint32_t kU4[4] = {16, 1, 7, 1653526918};
    std::vector<Uniform> uniforms = {
        {"u4", "uvec4", 0, {kU4[0], kU4[1], kU4[2], kU4[3]}, {"uvec4(16u, 1u, 7u, 1653526918u)"}},
        {"u5",
         "vec4",
         0,
         {Bits(4.75f), Bits(-2.375f), Bits(0.125f), Bits(3.25f)},
         {},
         UniformBlock::kUniformBlock}};
    Uniform u6{"u6", "float", 5, {}, {}, UniformBlock::kUniformBlock};
    for (const float f : {1.75f, -2.75f, 4.25f, -3.25f, -4.0f}) {
        u6.words.push_back(Bits(f));
        u6.words.insert(u6.words.end(), 3, 0);
    }
    uniforms.push_back(u6);
    // The words of invocation `lane`: its integer word 3 lane + q.z, its
    // float word the hash of p5.y as the host computes it in the program's
    // order; and whether c + w rounds.
    struct Expected {
        uint32_t integer, hash;
        bool reorderedRounds;
    };
    const auto hash = [](uint32_t b) {
        const uint32_t h1 = ((84696351u ^ (b >> 7)) * 16777619u) >> 17;
        const uint32_t g1 = ((84696351u ^ ((b + 64u) >> 7)) * 16777619u) >> 17;
        return h1 | (g1 << 15);
    };
    const auto expected = [&](uint32_t lane) {
        const uint32_t shift = (lane & 1) == 0 ? 0 : 20;
        const float x = static_cast<float>(kU4[0] >> shift), w = static_cast<float>(kU4[3] >> shift);
        const float y = (x + 1.75f) + (w - w);
        const double reordered = 1.75 + static_cast<double>(w);
        return Expected{lane * 3 + (kU4[2] >> shift), hash(Bits(y)),
                        static_cast<double>(static_cast<float>(reordered)) != reordered};
    };
    EXPECT_TRUE(expected(0).reorderedRounds);
    EXPECT_FALSE(expected(1).reorderedRounds);
    for (const FuzzStage stage : kComputeAndFragment) {
        const bool compute = stage == FuzzStage::kCompute;
        std::vector<std::string> lines = {"#version 430"};
        if (compute) {
            lines.push_back("layout(local_size_x = 8) in;");
            lines.push_back("layout(std430, binding = 0) buffer Out { uint o[]; };");
        } else {
            lines.push_back("layout(location = 0) out vec4 color;");
        }
        lines.insert(lines.end(), before.begin(), before.end());
        lines.push_back(compute ? "  int lane = int(gl_LocalInvocationID.x);"
                                : "  int lane = int(gl_FragCoord.x) + 2 * int(gl_FragCoord.y);");
        lines.insert(lines.end(), body.begin(), body.end());
        if (compute) {
            for (const char* l : {"  o[lane * 4 + 0] = uint(lane) * 3u + q.z;",
                                  "  o[lane * 4 + 1] = f1;",
                                  "  o[lane * 4 + 2] = 0u;", "  o[lane * 4 + 3] = 0u;"})
                lines.push_back(l);
        } else {
            // Floats with bit 23 set and the top two clear: no NaN or
            // denormal on the way through the render target.
            lines.push_back(
                "  color = vec4(uintBitsToFloat(uint(lane) * 3u + q.z | 0x00800000u), "
                "uintBitsToFloat((f1 & 0x3FFFFFFFu) | 0x00800000u), 0.0, 0.0);");
        }
        lines.push_back("}");
        const GeneratedProgram p = Program(stage, lines, uniforms);
        std::vector<ProgramRun> runs;
        std::string error;
        ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error << "\n" << p.Source();
        const uint32_t invocations = compute ? 8 : 32;
        ASSERT_EQ(runs[0].words.size(), 4u * invocations);
        ASSERT_EQ(runs[0].leftOut.size(), invocations);
        for (uint32_t i = 0; i < invocations; ++i) {
            const sim_il::Vec4 pixel = glsl_pixel::PixelPosition(i);
            const uint32_t lane = compute ? i
                                          : static_cast<uint32_t>(sim_il::AsFloat(pixel[0]) +
                                                                  2 * sim_il::AsFloat(pixel[1]));
            const Expected e = expected(lane);
            const uint32_t fragmentBits = compute ? 0u : 0x00800000u;
            EXPECT_EQ(runs[0].words[4 * i], e.integer | fragmentBits)
                << StageWord(stage) << ", " << i;
            EXPECT_EQ(runs[0].words[4 * i + 1],
                      compute ? e.hash : (e.hash & 0x3FFFFFFFu) | fragmentBits)
                << StageWord(stage) << ", " << i;
            EXPECT_EQ(runs[0].leftOut[i], e.reorderedRounds ? 2 : 0) << StageWord(stage) << ", " << i;
        }
        const Finding f = CheckProgram(p, {9, 10, 11, 12});
        EXPECT_EQ(f.kind, Finding::kNone) << StageWord(stage) << ": " << f.what << "\n"
                                          << f.expected << "\n"
                                          << f.actual;
        if (compute) ExpectPlantedWordFaults(p, 9, {{0, 0, true}, {1, 1, true}, {0, 1, false}}, 4);
    }
}

// A compute program whose invocation i writes u1.x * (i + 1) (3 * (i + 1)
// with Uniforms()) to its integer word and the top half of `x` twice to its
// float word, where only the odd invocations' float word may be otherwise
// in another form GLSL allows: the IL's words are those, the odd
// invocations' float word alone is left out, and planted faults in family
// 10's SIMD8 kernel are found in the integer word of invocation 3 and the
// float word of invocation 2, but not in the float word of invocation 3.
void ExpectOddInvocationsFloatWordLeftOut(const GeneratedProgram& p, float x) {
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
    ASSERT_EQ(runs[0].leftOut.size(), 8u);
    for (uint32_t lane = 0; lane < 8; ++lane) {
        EXPECT_EQ(runs[0].words[4 * lane], 3u * (lane + 1)) << lane;
        EXPECT_EQ(runs[0].words[4 * lane + 1], (Bits(x) >> 16) * 0x10001u) << lane;
        EXPECT_EQ(runs[0].leftOut[lane], (lane & 1) == 1 ? 2 : 0) << lane;
    }
    ExpectPlantedWordFaults(p, 10, {{3, 0, true}, {2, 1, true}, {3, 1, false}}, 4);
}

// A float comparison that decides on values that round sends another
// order of the float operations down the other way: in the odd invocations
// a.x and a.z lie near 296156864 (32 units apart), so that a.x - a.z is 0
// to nearest but 32 when every operation rounds up or down (exactly 1.75),
// and the comparison with fract(a.y) = 0 decides x. The oracle runs those
// invocations with the comparison inverted: only the word the other way
// changes, x's (word 1, its top half in both halves of the float hash's
// word), is left out, and the integer word, which the
// comparison does not reach, is still compared (an oracle that left out the
// whole invocation missed a fault in it). Even invocations compare 0 with
// 1.75, which does not round. Planted faults: the integer word of
// invocation 3 (found), the float word of invocation 2 (found) and of
// invocation 3 (left out, and counted).
TEST(GlslFuzzOracle, AnIntegerFaultBesideAComparisonThatRoundsIsFound) {
    const GeneratedProgram p =
        Program(FuzzStage::kCompute,
                {"#version 430", "layout(local_size_x = 8) in;",
                 "layout(std430, binding = 0) buffer Out { uint o[]; };", "uniform vec4 u0;",
                 "uniform ivec4 u1;", "void main() {", "  int lane = int(gl_LocalInvocationID.x);",
                 "  float big = (lane & 1) == 1 ? 296156856.0 : 0.0;",
                 "  vec4 a = u0 * vec4(1.0, 1.0, -1.0, 1.0) + big;", "  float x = 1.25;",
                 "  if (fract(a.y) <= a.x - a.z) x = 4.25;",
                 "  o[lane * 4 + 0] = uint(u1.x) * uint(lane + 1);",
                 "  o[lane * 4 + 1] = (floatBitsToUint(x) >> 16) * 0x10001u;",
                 "  o[lane * 4 + 2] = 0u;", "  o[lane * 4 + 3] = 0u;", "}"},
                Uniforms());
    ExpectOddInvocationsFloatWordLeftOut(p, 4.25f);
}
// GLSL lets a multiply and an add that are not `precise` be contracted into
// a multiply-add that rounds once, and the back end folds the multiply-add
// of a cross product's component whose operands are constants so: with
// s = 27.140625 and w = 71.89453125, cross(vec3(s), vec3(w, w, s)).z is
// s * w - s * w, 0 when both products round, but the rounding error of
// s * w (a tie, 2^-14) when one is exact. In the odd invocations a
// comparison of it with 0 (first program) or its sign (second) decides the
// float word, which the oracle leaves out there (its run with fused
// multiply-adds shows it; rounding up or down does not); the integer word
// and the even invocations (1.5 * 2.25 is exact) are compared. Planted
// faults as above. Seed 1,203,477's straight-line programs hash
// sign(cross(p3.yxy, p3.wwy)).z with p3 constant.
TEST(GlslFuzzOracle, AnIntegerFaultBesideAContractionThatDecidesIsFound) {
    const float s = 27.140625f, w = 71.89453125f;
    ASSERT_NE(static_cast<double>(s * w), static_cast<double>(s) * w);
    ASSERT_EQ(s * w - s * w, 0.0f);
    ASSERT_GT(std::fmaf(s, w, -(s * w)), 0.0f);
    ASSERT_EQ(std::fmaf(1.5f, 2.25f, -(1.5f * 2.25f)), 0.0f);
    const std::vector<std::string> decisions[] = {
        {"  float x = 1.25;", "  if (c.z > 0.0) x = 4.25;",
         "  o[lane * 4 + 1] = (floatBitsToUint(x) >> 16) * 0x10001u;"},
        {"  o[lane * 4 + 1] = (floatBitsToUint(sign(c.z) + 1.25) >> 16) * 0x10001u;"}};
    for (const std::vector<std::string>& decision : decisions) {
        std::vector<std::string> lines = {
            "#version 430",
            "layout(local_size_x = 8) in;",
            "layout(std430, binding = 0) buffer Out { uint o[]; };",
            "uniform vec4 u0;",
            "uniform ivec4 u1;",
            "void main() {",
            "  int lane = int(gl_LocalInvocationID.x);",
            "  float s = (lane & 1) == 1 ? 27.140625 : 1.5;",
            "  float w = (lane & 1) == 1 ? 71.89453125 : 2.25;",
            "  vec3 c = cross(vec3(s), vec3(w, w, s));",
            "  o[lane * 4 + 0] = uint(u1.x) * uint(lane + 1);"};
        lines.insert(lines.end(), decision.begin(), decision.end());
        for (const char* tail : {"  o[lane * 4 + 2] = 0u;", "  o[lane * 4 + 3] = 0u;", "}"})
            lines.push_back(tail);
        const GeneratedProgram p = Program(FuzzStage::kCompute, lines, Uniforms());
        ExpectOddInvocationsFloatWordLeftOut(p, 1.25f);
    }
    for (const bool straightLine : {false, true}) {
        const Finding f = CheckProgram(Generate(1203477, FuzzStage::kCompute, straightLine), {9});
        EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
    }
    const Finding f = CheckProgram(Generate(1203477, FuzzStage::kFragment, true), {9});
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
}
// Seeds 1,048,278 and 1,048,283: a function subtracts -98718952 from its
// vec4 argument three times and branches on fract(a.y) <= a.x - a.z, values
// near 2^28 whose difference is 0 (or 64) to nearest and 32 when every
// operation rounds down; the branch decides a double and the float it returns, both in
// the float hash (word 1), and every invocation calls it. The oracle left
// out every word of their programs; it leaves out only word 1 of each
// invocation now, compares the others, and finds nothing.
TEST(GlslFuzzOracle, SeedsWhoseEveryInvocationComparesValuesThatRound) {
    for (const uint64_t seed : {1048278u, 1048283u})
        for (const FuzzStage stage :
             {FuzzStage::kCompute, FuzzStage::kFragment, FuzzStage::kVertex}) {
            const GeneratedProgram p = Generate(seed, stage);
            std::vector<ProgramRun> runs;
            std::string error;
            ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
            for (size_t lane = 0; lane < runs[0].leftOut.size(); ++lane)
                EXPECT_EQ(runs[0].leftOut[lane], 2)
                    << seed << " " << StageWord(stage) << ", invocation " << lane;
            CheckStats stats;
            const Finding f = CheckProgram(p, {9, 12}, &stats);
            EXPECT_EQ(f.kind, Finding::kNone)
                << seed << " " << StageWord(stage) << ": " << f.what << "\n"
                << f.expected << "\n"
                << f.actual;
            EXPECT_EQ(stats.leftOutWords * 4, stats.words) << seed << " " << StageWord(stage);
        }
}
// The image after the run is compared texel by texel with the IL's: a
// planted change of one texel of a native run is found where its words
// all agree (row 0, which no invocation writes, too), but not in the
// texels of an invocation that overflows (odd ones here), whose words
// are all left out.
TEST(GlslFuzzOracle, TheImageAfterTheRunIsCompared) {
    std::vector<std::string> lines = ComputeProgram(
        {"  float g = u0.w * ((lane & 1) != 0 ? 1e30 : 1.0);", "  g = g * g;",
         "  uint a = imageLoad(fuzz_image, ivec2(lane, 0)).x;",
         "  imageStore(fuzz_image, ivec2(lane, 1), uvec4(a + uint(lane)));",
         "  uint c = imageAtomicAdd(fuzz_image, ivec2(lane, 2), 7u);",
         "  h = a ^ (c * 3u) ^ uint(g > 100.0);"});
    lines.insert(std::find(lines.begin(), lines.end(), "void main() {"),
                 "layout(binding = 0, r32ui) uniform uimage2D fuzz_image;");
    GeneratedProgram p = Program(FuzzStage::kCompute, lines, Uniforms());
    p.image = ImageFormat::kR32ui;
    p.imageTexels.assign(kImageWidth * kImageRows, 0);
    for (uint32_t x = 0; x < kImageWidth; ++x) {
        p.imageTexels[x] = 100 + 11 * x;
        p.imageTexels[2 * kImageWidth + x] = 40 - x;
    }
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
    for (uint32_t lane = 0; lane < 8; ++lane)
        EXPECT_EQ(runs[0].overflowLanes[lane], (lane & 1) != 0) << lane;
    struct Case {
        uint32_t x, row;
        bool found;
    };
    for (const Case c : {Case{2, 2, true}, Case{4, 1, true}, Case{5, 0, true}, Case{3, 2, false},
                         Case{7, 1, false}}) {
        CheckStats stats;
        const Finding f = CheckPlanted(
            p,
            [&](ProgramRun& r) {
                if (r.what == "native SIMD8" && r.family == 10)
                    r.image[c.row * kImageWidth + c.x] ^= 0x100u;
            },
            &stats);
        EXPECT_EQ(f.kind, c.found ? Finding::kMismatch : Finding::kNone)
            << "texel " << c.x << ", row " << c.row << ": " << f.what;
        if (c.found) EXPECT_EQ(f.what, "IL / native SIMD8 (image)");
        EXPECT_EQ(f.family, c.found ? 10u : 0u);
    }
}
// The odd invocations cube 1.5 six times, past the float range (3^729 /
// 2^729 is about 10^128); the even ones once, to 3.375. The unoptimised IL
// decides which invocations overflow: theirs are left out, the others
// compared as usual. An optimiser rewrite that makes an infinity where the
// IL has none is found, and so is a native fault in an invocation that
// does not overflow (an oracle that left out every program that
// overflowed anywhere missed both).
TEST(GlslFuzzOracle, TheIlDecidesWhichInvocationsOverflow) {
    const GeneratedProgram p = Program(
        FuzzStage::kCompute,
        ComputeProgram({"  float x = abs(p0.x);",
                        "  for (int i = 0; i < ((lane & 1) == 1 ? 6 : 1); ++i) x = x * x * x;",
                        "  h = floatBitsToUint(min(x, 1.0e30)) + uint(p1.x);"}),
        Uniforms());
    ASSERT_TRUE(std::isinf(std::pow(1.5f, 729.0f)));
    std::vector<ProgramRun> runs;
    std::string error;
    ASSERT_TRUE(RunEveryForm(p, {9}, &runs, &error)) << error;
    ASSERT_EQ(runs[0].overflowLanes.size(), 8u);
    for (uint32_t lane = 0; lane < 8; ++lane)
        EXPECT_EQ(runs[0].overflowLanes[lane], (lane & 1) == 1) << lane;
    EXPECT_EQ(runs[0].words[0], std::bit_cast<uint32_t>(3.375f) + 3u);
    struct Case {
        const char* what;
        std::function<void(ProgramRun&)> plant;
        const char* found;
    };
    const Case cases[] = {

        {"nothing planted", [](ProgramRun&) {}, nullptr},
        {"an infinity in an even invocation's optimised IL",
         [](ProgramRun& r) {
             if (r.what != "optimised IL" || r.family != 10) return;
             r.overflowLanes[2] = true;
             r.words[8] = std::bit_cast<uint32_t>(1.0e30f) + 3u;
         },
         "IL / optimised IL (overflowing invocations)"},
        {"a native fault in an even invocation",
         [](ProgramRun& r) {
             if (r.what == "native SIMD8" && r.family == 12) r.words[4 * 4] ^= 1;
         },
         "IL / native SIMD8"},
        {"a native difference in an odd invocation",
         [](ProgramRun& r) {
             if (r.what == "native SIMD8") r.words[4 * 3] ^= 1;
         },
         nullptr},
    };
    for (const Case& c : cases) {

        CheckStats stats;
        const Finding f = CheckPlanted(p, c.plant, &stats);
        if (c.found == nullptr) {
            EXPECT_EQ(f.kind, Finding::kNone) << c.what << ": " << f.what << "\n" << f.actual;
            EXPECT_EQ(stats.leftOutWords, 16u) << c.what;
        } else {
            EXPECT_EQ(f.kind, Finding::kMismatch) << c.what;
            EXPECT_EQ(f.what, c.found) << c.what;
        }
    }
}

// The folded form's float hash is compared on its grids: a folding fault in
// a float is found, in an invocation with nothing left out.
TEST(GlslFuzzOracle, AFoldingFaultInAFloatIsFound) {
    for (const uint64_t seed : {305105u, 17u}) {
        const GeneratedProgram p = Generate(seed, FuzzStage::kCompute, true);
        std::vector<ProgramRun> runs;
        std::string error;
        ASSERT_TRUE(RunEveryForm(p, {}, &runs, &error)) << error;
        const auto clean = std::find(runs[0].leftOut.begin(), runs[0].leftOut.end(), 0);
        ASSERT_NE(clean, runs[0].leftOut.end()) << seed;
        const size_t lane = static_cast<size_t>(clean - runs[0].leftOut.begin());
        for (const bool planted : {false, true}) {
            CheckStats stats;
            const Finding f = CheckPlanted(
                p,
                [&](ProgramRun& r) {
                    if (planted && r.what == "IL (folded)") r.words[4 * lane + 1] ^= 0x20004000u;
                },
                &stats);
            EXPECT_EQ(f.kind, planted ? Finding::kMismatch : Finding::kNone)
                << seed << ": " << f.what;

            if (planted) EXPECT_EQ(f.what, "IL run / IL folded");
        }
    }
}

// A float the generator reads the bits of may overflow to infinities and
// a NaN, whose bits GLSL leaves undefined (the IL interpreter and the EU
// give different ones): the generator reads zeros in its place. This seed's
// vertex program squares a product into a NaN and reads its bits.
TEST(GlslGenerator, TheBitsOfANaNAreNeverRead) {
    const GeneratedProgram p = Generate(201010, FuzzStage::kVertex);
    const Finding f = CheckProgram(p, {9, 10});
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
}

// The sign of a zero is not kept either: the back end folds x * 0.0 into
// +0.0 whatever the sign of x, where the IL interpreter gives -0.0 for a
// negative x. This seed's vertex program reads the bits of such products:
// the generator reads +0.0 for either zero.
TEST(GlslGenerator, TheBitsOfAZeroAreThoseOfPositiveZero) {
    const GeneratedProgram p = Generate(261799, FuzzStage::kVertex);
    const Finding f = CheckProgram(p, {9});
    EXPECT_EQ(f.kind, Finding::kNone) << f.what << "\n" << f.expected << "\n" << f.actual;
}

// A double constant of run-time arithmetic keeps every bit of its low word on
// every family: the 64-bit immediate move wrote the second source's register
// file after the immediate, and where that file sits in the immediate's
// upper half it cleared bits 25 and 26 of the low word (-867892488.0 became
// -867892480.0).
TEST(GlslFuzzOracle, DoubleConstantsKeepTheirLowWords) {
    for (const char* literal :
         {"-867892488.0", "1.0000000074505806", "1.0000000223517418", "0.1", "-3.0"}) {
        const double k = std::strtod(literal, nullptr);
        for (const bool straightLine : {false, true}) {
            GeneratedProgram p =
                Program(FuzzStage::kCompute,
                        ComputeProgram(
                            {std::string("  double c = double(p1.x + lane) + ") + literal + "lf;",
                             "  h = unpackDouble2x32(c).x + unpackDouble2x32(c).y * 31u;"}),
                        Uniforms());
            p.straightLine = straightLine;
            SCOPED_TRACE(std::string(literal) + (straightLine ? ", straight line" : ""));
            ExpectInvocations(p, [&](uint32_t l) {
                const uint64_t bits = std::bit_cast<uint64_t>(static_cast<double>(3 + l) + k);
                const uint32_t h =
                    static_cast<uint32_t>(bits) + static_cast<uint32_t>(bits >> 32) * 31u;
                return std::array<uint32_t, 4>{h, l, 0, 0};
            });
        }
    }
}

}  // namespace
}  // namespace glsl_fuzz
