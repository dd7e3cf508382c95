// GLSL programs end to end: a vertex and a fragment shader compiled by the
// GLSL compiler and linked, each stage's IL compiled by the back end for a
// device of a core family as the driver compiles it, run on the EU
// interpreter and compared with the IL interpreter on the same inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/shader_container.h"
#include "compiler/translate/program/patch_entry_layout.h"
#include "sim/glsl/driver_extension_names.h"
#include "sim/glsl/glsl_il.h"
#include "sim/glsl/glsl_link.h"
#include "sim/glsl/glsl_native.h"
#include "sim/glsl/glsl_pixel_payload.h"
#include "sim/glsl/glsl_session.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

using eu_run::ForEachInstruction;
using eu_run::RunKernel;
using Vec4 = sim_il::Vec4;

constexpr int32_t kVertexStage = 0, kTessControlStage = 1, kTessEvalStage = 2, kGeometryStage = 3,
                  kFragmentStage = 4, kComputeStage = 5;

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}
float Float(uint32_t u) {
    return std::bit_cast<float>(u);
}

// One linked stage: its IL decoded and its native code for the family.
struct LinkedStage {
    bool present = false;
    sim_il::DecodedProgram il;
    GlslNativeOutput native;
    // The usage of each declared output register's x.
    std::map<uint32_t, uint32_t> outputUsages;
    // The usage of each declared input register's x.
    std::map<uint32_t, uint32_t> inputUsages;
    // The usage of each declared component of each patch output register.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> patchOutputUsages;
};

constexpr uint32_t kPositionUsage = 1;
// The IL synchronisation opcode (barrier()).
constexpr uint32_t kILBarrier = 360;

// Links the shaders as one program (compatibility API, the driver's
// extensions) and compiles each linked stage for the family into the entry
// of its stage index (0 vertex to 4 fragment). The vertex-and-fragment-only
// hint follows the program's stages unless `hint` gives it.
bool LinkStages(const std::vector<GlslLinkShader>& shaders, uint32_t family, LinkedStage* stages,
                std::string* log, std::optional<bool> hint = std::nullopt) {
    GlslSession session(CompatApi(), DriverExtensionNames(CliApi::kCompat));
    const bool vertexFragmentOnly = hint.value_or(VertexAndFragmentOnly(shaders));
    const GlslStageVisit visit = [&](int32_t stage, const ShaderContainer& container,
                                     std::string*) {
        if (stage < kVertexStage || stage > kFragmentStage) return;
        LinkedStage& s = stages[stage];
        s.present = true;
        s.il = sim_il::DecodeContainer(container);
        s.native = CompileNativeStage(container, family, vertexFragmentOnly);
        for (uint32_t reg = 0; reg < 32; ++reg) {
            if (const DeclComponentRecord* r = container.outputs.ComponentRecords(reg))
                s.outputUsages[reg] = r[0].word1;
            if (const DeclComponentRecord* r = container.inputs.ComponentRecords(reg))
                s.inputUsages[reg] = r[0].word1;
            if (const DeclComponentRecord* r = container.patchOutputs.ComponentRecords(reg))
                for (uint32_t k = 0; k < 4; ++k)
                    if ((GetComponentMask(&container.patchOutputs, reg) >> k) & 1)
                        s.patchOutputUsages[{reg, k}] = r[k].word1;
        }
    };
    const GlslLinkOutput out = LinkShaders(&session, shaders, true, visit);
    *log = out.programLog;
    for (const std::string& s : out.shaderLogs) *log += s;
    *log += out.listing;
    return out.linked;
}

// Links the vertex and fragment shaders as one program (no vertex shader
// when it is empty): stages[0] the vertex stage, stages[1] the fragment.
bool LinkProgram(const std::string& vertex, const std::string& fragment, uint32_t family,
                 LinkedStage* stages, std::string* log, std::optional<bool> hint = std::nullopt) {
    std::vector<GlslLinkShader> shaders = {{kFragmentStage, fragment}};
    if (!vertex.empty()) shaders.insert(shaders.begin(), {kVertexStage, vertex});
    LinkedStage linked[kFragmentStage + 1];
    const bool ok = LinkStages(shaders, family, linked, log, hint);
    stages[0] = std::move(linked[kVertexStage]);
    stages[1] = std::move(linked[kFragmentStage]);
    return ok;
}

// What a fragment kernel gets for its interpolated inputs: component k of
// input m is u + 4m + k + 1 at every pixel (k stands for 4m + k below),
// where u is the channel's coordinate (channel % 5 minus 2) and the plane's
// b is 0.
float InputComponent(uint32_t channel, uint32_t k) {
    return static_cast<float>(channel % 5) - 2.0f + static_cast<float>(k + 1);
}

// Fills the attribute planes the kernel's plane instructions read (each
// component's (a, b, -, c) in 16 bytes, two components a register, four an
// input, from the lowest plane register on) and the coordinates they read.
void SetUpInterpolation(uint32_t family, const std::vector<uint8_t>& code, uint32_t channels,
                        EuInterpreter* eu) {
    uint32_t base = ~0u, highest = 0, coordinates = 0;
    ForEachInstruction(family, code, [&](NativeInstructionReader* r) {
        if (r->Opcode() != kOpPlane) return;
        base = std::min(base, r->GetSourceRegister(0));
        highest = std::max(highest, r->GetSourceRegister(0));
        coordinates = r->GetSourceRegister(1);
    });
    if (base == ~0u) return;
    const uint32_t components = std::max(4u, 2 * (highest - base + 1));
    for (uint32_t k = 0; k < components; ++k) {
        const uint32_t reg = base + k / 2, first = 4 * (k % 2);
        eu->Write<float>(reg, first + 0, 1.0f);
        eu->Write<float>(reg, first + 1, 0.0f);
        eu->Write<float>(reg, first + 2, 0.0f);
        eu->Write<float>(reg, first + 3, static_cast<float>(k + 1));
    }
    const uint32_t registers = channels / 8;
    for (uint32_t ch = 0; ch < channels; ++ch) {
        eu->Write<float>(coordinates + ch / 8, ch % 8, InputComponent(ch, 0) - 1.0f);
        eu->Write<float>(coordinates + registers + ch / 8, ch % 8, 0.0f);
    }
}

// Constant buffer 0 of the cases that declare uniforms: the vec4 u, then
// w where a case declares it.
const std::vector<Vec4> kUniforms = {{Bits(0.5f), Bits(-1.5f), Bits(2.0f), Bits(3.25f)},
                                     {Bits(-0.75f), Bits(4.0f), Bits(1.25f), Bits(-2.5f)}};

struct Corpus {
    const char* name;
    const char* vertex;
    const char* fragment;
    // The stage under test declares uniforms: they are pushed into the
    // payload before the inputs (constants go in pairs, a register a pair).
    bool uniform = false;
};

// Links the case's program for the family; stage `which` (0 vertex, 1
// fragment) must have its IL and native code.
void LinkAndCompile(const Corpus& c, uint32_t family, uint32_t which, LinkedStage stages[2],
                    std::optional<bool> hint = std::nullopt) {
    std::string log;
    ASSERT_TRUE(
        LinkProgram(c.vertex != nullptr ? c.vertex : "", c.fragment, family, stages, &log, hint))
        << log;
    const LinkedStage& stage = stages[which];
    ASSERT_TRUE(stage.present);
    ASSERT_TRUE(stage.il.error.empty()) << stage.il.error;
    ASSERT_TRUE(stage.native.compiled) << stage.native.error << "\n" << log;
}

// Links the shaders as one program for the family; stage `which` must
// have its IL and native code.
void LinkAndCompileStage(const std::vector<GlslLinkShader>& shaders, uint32_t family, int32_t which,
                         LinkedStage* stages) {
    std::string log;
    ASSERT_TRUE(LinkStages(shaders, family, stages, &log)) << log;
    const LinkedStage& stage = stages[which];
    ASSERT_TRUE(stage.present);
    ASSERT_TRUE(stage.il.error.empty()) << stage.il.error;
    ASSERT_TRUE(stage.native.compiled) << stage.native.error << "\n" << log;
}

// Writes the pushed constants from register `first` on as the stage's slot
// map lays them out (one pushed component for each component an entry
// takes, eight a register); the registers written.
uint32_t WriteUniforms(const Corpus& c, const GlslNativeOutput& native, uint32_t first,
                       EuInterpreter* eu) {
    EXPECT_EQ(native.pushedConstants.empty(), !c.uniform);
    uint32_t at = 0;
    for (const uint16_t entry : native.pushedConstants) {
        const uint32_t buffer = entry & 0xF, mask = (entry >> 4) & 0xF, vec4 = entry >> 8;
        if (mask != 0 && (buffer != 0 || vec4 >= kUniforms.size())) {
            ADD_FAILURE() << "a pushed constant from buffer " << buffer << " vec4 " << vec4;
            return 0;
        }
        for (uint32_t k = 0; k < 4; ++k)
            if ((mask >> k) & 1) {
                eu->Write<uint32_t>(first + at / 8, at % 8, kUniforms[vec4][k]);
                ++at;
            }
    }
    return (at + 7) / 8;
}

// One step of a fragment case on one kernel: (case, linked fragment stage,
// kernel, family, interpreter).
using FragmentStep = std::function<void(const Corpus&, const LinkedStage&, const GlslNativeKernel&,
                                        uint32_t, EuInterpreter*)>;

// Links each case for families 9 to 12 and runs its fragment kernel of each
// width the compile accepted on the EU interpreter, every channel lit (the
// row payload header names them all): `setUp` fills the payload before the
// run, `check` reads what the kernel wrote.
template <size_t N>
void RunFragmentCases(const Corpus (&cases)[N], const FragmentStep& setUp,
                      const FragmentStep& check) {
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const Corpus& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << family);
            LinkedStage stages[2];
            ASSERT_NO_FATAL_FAILURE(LinkAndCompile(c, family, 1, stages));
            const LinkedStage& fragment = stages[1];
            for (const GlslNativeKernel& kernel : fragment.native.kernels) {
                SCOPED_TRACE(testing::Message() << "SIMD" << kernel.channels);
                EuInterpreter eu(static_cast<int32_t>(family));
                ASSERT_NO_FATAL_FAILURE(setUp(c, fragment, kernel, family, &eu));
                const uint32_t lit = kernel.channels == 32 ? ~0u : (1u << kernel.channels) - 1;
                eu.Write<uint32_t>(1, 7, lit);
                ASSERT_TRUE(RunKernel(family, kernel.code, &eu, lit)) << eu.Error();
                EXPECT_TRUE(eu.Ended());
                check(c, fragment, kernel, family, &eu);
            }
        }
}

// The vertex shader of the fragment cases: one vec4 varying.
constexpr const char* kPassVertex =
    "#version 130\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; gl_Position = p; }\n";

// Fragment shaders of one interpolated input and one colour output, run
// for families 9 to 12 at every width the compile accepted: each pixel's
// colour is what the IL interpreter computes from the pixel's input.
TEST(GlslEndToEnd, FragmentShadersMatchTheILInterpreter) {
    const Corpus cases[] = {
        {"arithmetic and swizzles", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() { color = v * vec4(1.0, 2.0, 3.0, 4.0) + v.wzyx - v.yyxx * 0.5; }\n"},
        {"a constant colour", kPassVertex,
         "#version 130\nout vec4 color;\nvoid main() { color = vec4(0.25, 0.5, 0.75, 1.0); }\n"},
        {"control flow", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  vec4 c = v;\n"
         "  if (v.x > 1.5) c = c * 2.0; else c.yz = -c.zy;\n"
         "  color = v.y < 2.5 ? c : c.wzyx;\n"
         "}\n"},
        {"a loop", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  vec4 c = vec4(0.0);\n"
         "  for (int i = 0; i < 3; ++i) c = c * 0.5 + v.yzwx;\n"
         "  color = c;\n"
         "}\n"},
        // Each pixel runs its own count of iterations (1 to 5).
        {"a loop of a varying count", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  vec4 c = v;\n"
         "  int n = int(v.x + 2.0);\n"
         "  for (int i = 0; i < n; ++i) c = c + v.wzyx * float(i);\n"
         "  color = c;\n"
         "}\n"},
        {"integer arithmetic", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  ivec4 i = ivec4(v * 3.0);\n"
         "  color = vec4(((i * 5 + 7) & 12) ^ (i >> 1)) + vec4(-i.wzyx);\n"
         "}\n"},
        {"built-in functions", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() { color = vec4(abs(v.x - 2.0), min(v.y, 1.0), max(v.z, 3.5), floor(v.w * "
         "0.5)); }\n"},
        // Selects of several components, each on its own condition: the
        // signs of i differ between components of one pixel.
        {"per-component selects", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  ivec4 i = ivec4(v) - 3;\n"
         "  color = vec4(abs(i)) + mix(vec4(-1.0), v.wzyx, greaterThan(v, vec4(2.5)));\n"
         "}\n"},
        {"per-component signs", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() { color = sign(v - 2.5) + vec4(sign(ivec4(v) - 3)) * 2.0; }\n"},
        {"per-component selects in a loop", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  vec4 c = vec4(0.0);\n"
         "  for (int k = 0; k < int(v.y); ++k) c += vec4(abs(ivec4(v) - 3 - k));\n"
         "  color = c;\n"
         "}\n"},
        {"a uniform", kPassVertex,
         "#version 130\nuniform vec4 u;\nin vec4 v;\nout vec4 color;\n"
         "void main() { color = v * u + u.wzyx; }\n",
         true},
        // Moves of uniform components straight into the colour: every
        // component, a replicated one, each modifier.
        {"a uniform as it stands", kPassVertex,
         "#version 130\nuniform vec4 u;\nout vec4 color;\nvoid main() { color = u; }\n", true},
        {"a uniform's components reordered", kPassVertex,
         "#version 130\nuniform vec4 u;\nout vec4 color;\nvoid main() { color = u.wzyx; }\n", true},
        {"one uniform component replicated", kPassVertex,
         "#version 130\nuniform vec4 u;\nout vec4 color;\nvoid main() { color = vec4(u.y); }\n",
         true},
        {"a negated uniform", kPassVertex,
         "#version 130\nuniform vec4 u;\nout vec4 color;\nvoid main() { color = -u; }\n", true},
        {"the absolute value of a uniform", kPassVertex,
         "#version 130\nuniform vec4 u;\nout vec4 color;\nvoid main() { color = abs(u); }\n", true},
        {"components of two uniforms", kPassVertex,
         "#version 130\nuniform vec4 u;\nuniform vec4 w;\nout vec4 color;\n"
         "void main() { color = vec4(w.z, u.x, -w.w, u.w); }\n",
         true},
        {"separate float uniforms", kPassVertex,
         "#version 130\nuniform float a;\nuniform float b;\nout vec4 color;\n"
         "void main() { color = vec4(b, a, a, b); }\n",
         true},
        {"two uniforms in one register", kPassVertex,
         "#version 130\nuniform vec4 u;\nuniform vec4 w;\nin vec4 v;\nout vec4 color;\n"
         "void main() { color = v * u + w.wzyx; }\n",
         true},
        // Local arrays: constant indexes only, then elements read and
        // written at indexes that differ per pixel.
        {"a local array of constant indexes", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  float a[3];\n"
         "  a[0] = v.x; a[1] = v.y * 2.0; a[2] = a[0] + a[1];\n"
         "  color = vec4(a[2], a[1], a[0], 1.0);\n"
         "}\n"},
        {"a local array filled in a loop, read at a per-pixel index", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  float a[4];\n"
         "  for (int i = 0; i < 4; ++i) a[i] = v[i] * float(i);\n"
         "  color = vec4(a[int(v.x) & 3], a[1], a[2], a[3]);\n"
         "}\n"},
        // Small enough to be kept in registers where the family allows a
        // relatively written array there.
        {"a local float array written at a per-pixel index", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  float a[4];\n"
         "  a[0] = v.x; a[1] = v.y; a[2] = v.z; a[3] = v.w;\n"
         "  a[int(v.x + 2.0) & 3] = v.y * 5.0;\n"
         "  color = vec4(a[0], a[1], a[2], a[3]);\n"
         "}\n"},
        {"a local vec2 array written at a per-pixel index", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  vec2 a[2];\n"
         "  a[0] = v.xy; a[1] = v.zw;\n"
         "  int i = int(v.x + 2.0) & 1;\n"
         "  a[i].y = v.x * 7.0;\n"
         "  a[1 - i] = a[i].yx;\n"
         "  color = vec4(a[0], a[1]);\n"
         "}\n"},
        {"a local vec3 array written in a loop of a per-pixel count", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  vec3 a[2];\n"
         "  a[0] = v.xyz; a[1] = v.wzy;\n"
         "  int n = int(v.x + 2.0);\n"
         "  for (int i = 0; i < n; ++i) a[i & 1].z += float(i);\n"
         "  color = vec4(a[0].xz, a[1].yz);\n"
         "}\n"},
        // A local matrix is laid out by rows here: its row picked by a
        // per-pixel index is addressed at run time, under a constant column
        // too.
        {"a local matrix element written at a per-pixel row", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  mat3 t = mat3(v.xyz, v.yzw, v.zwx);\n"
         "  int k = int(v.x + 2.0) % 3;\n"
         "  t[k][k] = v.w * 5.0;\n"
         "  t[1][k] += 2.0;\n"
         "  color = vec4(t[0] + t[1] + t[2], t[2][k]);\n"
         "}\n"},
        {"a local array indexed by the function it is passed to", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void put(inout float a[4], int i, float x) { a[i] = x; }\n"
         "void main() {\n"
         "  float a[4];\n"
         "  a[0] = v.x; a[1] = v.y; a[2] = v.z; a[3] = v.w;\n"
         "  put(a, int(v.x + 2.0) & 3, v.y * 5.0);\n"
         "  color = vec4(a[0], a[1], a[2], a[3]);\n"
         "}\n"},
        {"a local vec4 array written at a per-pixel index", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  vec4 a[3];\n"
         "  a[0] = v; a[1] = v.wzyx; a[2] = vec4(0.5);\n"
         "  a[int(v.x + 2.0) % 3] = v * 3.0;\n"
         "  color = a[0] + a[1] * 2.0 + a[2] * 4.0;\n"
         "}\n"},
        // A loop of a per-pixel count that skips one iteration and leaves
        // at a per-pixel point.
        {"a loop with continue and break", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  vec4 c = vec4(0.0);\n"
         "  int n = int(v.x) + 3;\n"
         "  for (int i = 0; i < n; ++i) {\n"
         "    if (i == 1) continue;\n"
         "    if (float(i) > v.y + 1.0) break;\n"
         "    c += vec4(float(i), v.z, 1.0, float(n));\n"
         "  }\n"
         "  color = c;\n"
         "}\n"},
        {"nested functions with out and inout parameters", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void f(float x, out float y, inout vec2 z) { y = x * 2.0; z += vec2(y, -y); }\n"
         "void g(inout vec2 z, out float w) { float y; f(z.x, y, z); z.y += y; w = y + z.x; }\n"
         "void main() {\n"
         "  vec2 z = v.zw;\n"
         "  float w;\n"
         "  g(z, w);\n"
         "  color = vec4(z, w, v.x);\n"
         "}\n"},
        {"a local array of structures", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "struct S { vec2 a; int b; };\n"
         "void main() {\n"
         "  S s[3];\n"
         "  for (int i = 0; i < 3; ++i) { s[i].a = v.xy * float(i + 1); s[i].b = i * 2 + 1; }\n"
         "  int k = int(v.x + 2.0) % 3;\n"
         "  s[k].b += 10;\n"
         "  color = vec4(s[k].a, float(s[0].b + s[1].b), float(s[2].b));\n"
         "}\n"},
        {"matrices built from matrices", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  mat3 m3 = mat3(v.xyz, v.yzw, v.zwx);\n"
         "  mat2 m2 = mat2(m3);\n"
         "  mat4 m4 = mat4(m3);\n"
         "  mat3 b = mat3(m4 * 2.0);\n"
         "  mat4x2 r = mat4x2(m3);\n"
         "  color = vec4(m2[1], m4[3].zw) + vec4(b[2], m4[2].w) + vec4(r[2], r[3]);\n"
         "}\n"},
        {"bit-field and carry functions", kPassVertex,
         "#version 400\nin vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  ivec4 i = ivec4(v * 7.0) - 9;\n"
         "  uvec4 u = uvec4(ivec4(v * 5.0) + 8);\n"
         "  int e = bitfieldExtract(i.x, 1, 3);\n"
         "  uint f = bitfieldExtract(u.y * 0x11u, 2, 4);\n"
         "  int n = bitfieldInsert(i.z, i.w, 2, 5);\n"
         "  uint c, hi, lo;\n"
         "  uint s = uaddCarry(u.x * 0x40000000u, u.y * 0x50000000u, c);\n"
         "  umulExtended(u.z * 0x10000001u, u.w * 0x7000003u, hi, lo);\n"
         "  color = vec4(float(e), float(f), float(n), float(c)) +\n"
         "          vec4(float(s >> 20), float(hi), float(lo & 0xFFFFu), float(lo >> 24));\n"
         "}\n"},
        {"packing functions", kPassVertex,
         "#version 400\n#extension GL_ARB_shading_language_packing : enable\n"
         "in vec4 v;\nout vec4 color;\n"
         "void main() {\n"
         "  uint h = packHalf2x16(v.xy * 0.75);\n"
         "  uint g = packHalf2x16(v.zw - 2.5);\n"
         "  color = vec4(float(h & 0xFFFFu), float(h >> 16), float(g & 0xFFFFu), float(g >> 16));\n"
         "}\n"},
    };
    RunFragmentCases(
        cases,
        [](const Corpus& c, const LinkedStage& fragment, const GlslNativeKernel& kernel,
           uint32_t family, EuInterpreter* eu) {
            ASSERT_EQ(fragment.native.kernels[0].channels, 8u);
            SetUpInterpolation(family, kernel.code, kernel.channels, eu);
            // No single-register items here: the constants start the
            // registers after the fixed payload.
            WriteUniforms(c, fragment.native, kernel.startRegister, eu);
        },
        [](const Corpus&, const LinkedStage& fragment, const GlslNativeKernel& kernel, uint32_t,
           EuInterpreter* eu) {
            const uint32_t lit = kernel.channels == 32 ? ~0u : (1u << kernel.channels) - 1;
            // Colour output 0 goes to the default rows' first render
            // target; the last target's write ends the thread.
            ASSERT_FALSE(eu->RenderTargetWrites().empty());
            EXPECT_TRUE(eu->RenderTargetWrites().back().last);
            const EuInterpreter::RenderTargetWrite& w = eu->RenderTargetWrites()[0];
            EXPECT_EQ(w.binding, 32u);
            EXPECT_EQ(w.enabled, lit);
            for (uint32_t ch = 0; ch < kernel.channels; ++ch) {
                sim_il::Interpreter il;
                il.constantBuffers[0] = kUniforms;
                for (uint32_t k = 0; k < 4; ++k) il.inputs[0][k] = Bits(InputComponent(ch, k));
                ASSERT_TRUE(il.Run(fragment.il.instructions)) << il.Error();
                const Vec4 expected = il.outputs[0];
                for (uint32_t k = 0; k < 4; ++k)
                    EXPECT_EQ(Float(w.colour[k][ch]), Float(expected[k]))
                        << "channel " << ch << " component " << k;
            }
        });
}

// What GLSL gives for the four colour components from the pixel's input v.
using HostColour = std::function<std::array<float, 4>(const std::array<float, 4>& v)>;

struct HostCase {
    const char* fragment;
    HostColour expected;
    // The largest difference from the host's value; 0 asks for the same bits.
    float tolerance = 0.0f;
};

// Fragment shaders whose colours GLSL's rules fix, compiled for families 9
// to 12 and run at every width the compile accepted: each pixel's colour is
// the value computed on the host from the pixel's input.
TEST(GlslEndToEnd, FragmentShadersGiveTheValuesOfGlslsRules) {
    const std::map<std::string, HostCase> cases = {
        // +0.0 and -0.0 are equal in every comparison of every width.
        {"zero against negative zero",
         {"#version 130\nin vec4 v;\nout vec4 color;\n"
          "void main() {\n"
          "  vec4 z = v - v;\n  vec4 n = -z;\n"
          "  color = vec4(float(z == n) + 2.0 * float(z.xy == n.xy),\n"
          "               float(z != n) + 2.0 * float(z.xyz != n.xyz),\n"
          "               float(z.x == n.y) + 2.0 * float(z.w != n.z),\n"
          "               float(all(equal(z, n))) + 2.0 * float(any(notEqual(z.xy, n.xy))));\n"
          "}\n",
          [](const std::array<float, 4>&) {
              return std::array<float, 4>{3.0f, 0.0f, 1.0f, 1.0f};
          }}},
        // sign(-x) != -sign(y) where both are zero vectors or of the same sign.
        {"signs of negated vectors",
         {"#version 130\nin vec4 v;\nout vec4 color;\n"
          "void main() {\n"
          "  vec4 a0 = vec4(-5.0, 5.0, 0.0, 0.0) * (v.x * v.x + 1.0);\n"
          "  vec4 a1 = vec4(-2.0, 2.0, 0.0, 0.0) * (v.y * v.y + 1.0);\n"
          "  color = vec4(float(sign(-a0) != -sign(a1)), float(sign(-a0.z) == -sign(a1.w)),\n"
          "               float(sign(-a0.zw) == -sign(a1.zw)), float(-a0.z == a1.z));\n"
          "}\n",
          [](const std::array<float, 4>&) {
              return std::array<float, 4>{0.0f, 1.0f, 1.0f, 1.0f};
          }}},
        // One-argument atan of a vector whose components lie on both sides of
        // 1, where the sequence takes the reciprocal for some only.
        {"arc tangents of a vector",
         {"#version 130\nin vec4 v;\nout vec4 color;\n"
          "void main() { color = atan(v * vec4(0.125, 0.25, -0.0625, 2.0)); }\n",
          [](const std::array<float, 4>& v) {
              return std::array<float, 4>{std::atan(v[0] * 0.125f), std::atan(v[1] * 0.25f),
                                          std::atan(v[2] * -0.0625f), std::atan(v[3] * 2.0f)};
          },
          1e-3f}},
        // atan(y, x) in every quadrant.
        {"arc tangents of quotients",
         {"#version 130\nin vec4 v;\nout vec4 color;\n"
          "void main() {\n"
          "  color = vec4(atan(v.x + 0.5, -v.z), atan(-v.yw, vec2(v.z, -v.w)),\n"
          "               atan(-v.w, v.x + 2.5));\n"
          "}\n",
          [](const std::array<float, 4>& v) {
              return std::array<float, 4>{std::atan2(v[0] + 0.5f, -v[2]), std::atan2(-v[1], v[2]),
                                          std::atan2(-v[3], -v[3]), std::atan2(-v[3], v[0] + 2.5f)};
          },
          1e-3f}},
    };
    std::vector<Corpus> corpus;
    for (const auto& [name, c] : cases) corpus.push_back({name.c_str(), kPassVertex, c.fragment});
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const Corpus& c : corpus) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << family);
            const HostCase& host = cases.at(c.name);
            LinkedStage stages[2];
            ASSERT_NO_FATAL_FAILURE(LinkAndCompile(c, family, 1, stages));
            for (const GlslNativeKernel& kernel : stages[1].native.kernels) {
                SCOPED_TRACE(testing::Message() << "SIMD" << kernel.channels);
                EuInterpreter eu(static_cast<int32_t>(family));
                SetUpInterpolation(family, kernel.code, kernel.channels, &eu);
                const uint32_t lit = kernel.channels == 32 ? ~0u : (1u << kernel.channels) - 1;
                eu.Write<uint32_t>(1, 7, lit);
                ASSERT_TRUE(RunKernel(family, kernel.code, &eu, lit)) << eu.Error();
                ASSERT_FALSE(eu.RenderTargetWrites().empty());
                const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
                for (uint32_t ch = 0; ch < w.channels; ++ch) {
                    std::array<float, 4> v;
                    for (uint32_t k = 0; k < 4; ++k) v[k] = InputComponent(ch, k);
                    const std::array<float, 4> expected = host.expected(v);
                    for (uint32_t k = 0; k < 4; ++k) {
                        if (host.tolerance > 0.0f)
                            EXPECT_NEAR(Float(w.colour[k][ch]), expected[k], host.tolerance)
                                << "channel " << ch << " component " << k;
                        else
                            EXPECT_EQ(Float(w.colour[k][ch]), expected[k])
                                << "channel " << ch << " component " << k;
                    }
                }
            }
        }
}

// Fragment shaders that read their input arrays, vectors of every width and
// matrices, at a per-pixel index give what the IL interpreter gives from the
// same inputs, families 9 to 12 at every width the compile accepted: the
// element at each index, not always the first.
TEST(GlslEndToEnd, FragmentInputArraysAtARunTimeIndexMatchTheILInterpreter) {
    struct Shape {
        const char* declaration;  // the varying, without its qualifier
        const char* zero;         // a value of its element type
        int elements;
        const char* colour;  // from i (per pixel, 0 up to the last element) and a
    };
    const Shape shapes[] = {
        {"float a[4]", "0.0", 4, "vec4(a[i], a[3 - i], a[i] * 2.0, a[0])"},
        {"vec2 a[3]", "vec2(0.0)", 3, "vec4(a[i], a[2 - i])"},
        {"vec3 a[2]", "vec3(0.0)", 2, "vec4(a[i], a[1 - i].y)"},
        {"vec4 a[3]", "vec4(0.0)", 3, "a[i] + a[2 - i].wzyx"},
        {"mat2 a[2]", "mat2(0.0)", 2, "vec4(a[i][1 - i], a[1 - i][i].y, a[i][i][1 - i])"},
        {"mat3 a[1]", "mat3(0.0)", 3, "vec4(a[0][i], a[0][2 - i][i])"},
        {"mat4 a[1]", "mat4(0.0)", 4, "a[0][i] - a[0][3 - i].wzyx * a[0][i][3 - i]"},
    };
    std::vector<std::string> texts;
    for (const Shape& shape : shapes) {
        const std::string n = std::to_string(shape.elements - 1);
        texts.push_back(shape.declaration);
        texts.push_back(
            std::string("#version 120\nvarying ") + shape.declaration +
            ";\nvoid main() {\n  gl_Position = gl_Vertex;\n"
            "  for (int k = 0; k < " +
            std::to_string(std::string(shape.declaration).find("mat") == 0 &&
                                   std::string(shape.declaration).find("[1]") != std::string::npos
                               ? 1
                               : shape.elements) +
            "; ++k) a[k] = " + shape.zero + ";\n}\n");
        // The first input's x is u + 1 with u from -2 to 2: every index of
        // the array is met across the channels.
        texts.push_back(std::string("#version 120\nvarying ") + shape.declaration +
                        ";\nvoid main() {\n"
                        "  int i = int(clamp(float(a[0]" +
                        (std::string(shape.declaration).find("mat") == 0   ? "[0][0]"
                         : std::string(shape.declaration).find("vec") == 0 ? ".x"
                                                                           : "") +
                        ") + 1.0, 0.0, " + n + ".0));\n  gl_FragColor = " + shape.colour +
                        ";\n}\n");
    }
    std::vector<Corpus> cases;
    for (size_t k = 0; k + 2 < texts.size(); k += 3)
        cases.push_back({texts[k].c_str(), texts[k + 1].c_str(), texts[k + 2].c_str()});
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const Corpus& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << family);
            LinkedStage stages[2];
            ASSERT_NO_FATAL_FAILURE(LinkAndCompile(c, family, 1, stages));
            for (const GlslNativeKernel& kernel : stages[1].native.kernels) {
                SCOPED_TRACE(testing::Message() << "SIMD" << kernel.channels);
                EuInterpreter eu(static_cast<int32_t>(family));
                SetUpInterpolation(family, kernel.code, kernel.channels, &eu);
                const uint32_t lit = kernel.channels == 32 ? ~0u : (1u << kernel.channels) - 1;
                eu.Write<uint32_t>(1, 7, lit);
                ASSERT_TRUE(RunKernel(family, kernel.code, &eu, lit)) << eu.Error();
                ASSERT_FALSE(eu.RenderTargetWrites().empty());
                const EuInterpreter::RenderTargetWrite& w = eu.RenderTargetWrites()[0];
                for (uint32_t ch = 0; ch < kernel.channels; ++ch) {
                    sim_il::Interpreter il;
                    for (uint32_t m = 0; m < 4; ++m)
                        for (uint32_t k = 0; k < 4; ++k)
                            il.inputs[m][k] = Bits(InputComponent(ch, 4 * m + k));
                    ASSERT_TRUE(il.Run(stages[1].il.instructions)) << il.Error();
                    const Vec4 expected = il.outputs[0];
                    for (uint32_t k = 0; k < 4; ++k)
                        EXPECT_EQ(Float(w.colour[k][ch]), Float(expected[k]))
                            << "channel " << ch << " component " << k;
                }
            }
        }
}

// Narrow varyings packed into the components of shared registers: the
// vertex IL run on the IL interpreter with two attributes, its outputs
// handed register for register to the fragment IL, give the colour and the
// position GLSL computes on the host, packed outputs read back included.
TEST(GlslEndToEnd, PackedVaryingsKeepTheirComponents) {
    using V4 = std::array<float, 4>;
    struct Case {
        const char* name;
        const char* vertex;
        const char* fragment;
        std::function<V4(const V4&p, const V4&q)> colour, position;
    };
    const Case cases[] = {
        {"two floats",
         "#version 130\nin vec4 p;\nin vec4 q;\nout float a;\nout float b;\n"
         "void main() { a = p.x; b = q.y * 2.0; gl_Position = p; }\n",
         "#version 130\nin float a;\nin float b;\nout vec4 color;\n"
         "void main() { color = vec4(b, a, b - a, 1.0); }\n",
         [](const V4& p, const V4& q) {
             return V4{q[1] * 2.0f, p[0], q[1] * 2.0f - p[0], 1.0f};
         },
         [](const V4& p, const V4&) { return p; }},
        {"floats and a vec2, read back",
         "#version 130\nin vec4 p;\nin vec4 q;\nout float a;\nout float b;\nout vec2 c;\n"
         "void main() {\n"
         "  a = p.x; b = p.y * 2.0; c = q.zw; c.y += b;\n"
         "  gl_Position = vec4(b, a, c);\n"
         "}\n",
         "#version 130\nin float a;\nin float b;\nin vec2 c;\nout vec4 color;\n"
         "void main() { color = vec4(b, c.y, a, c.x); }\n",
         [](const V4& p, const V4& q) {
             return V4{p[1] * 2.0f, q[3] + p[1] * 2.0f, p[0], q[2]};
         },
         [](const V4& p, const V4& q) {
             return V4{p[1] * 2.0f, p[0], q[2], q[3] + p[1] * 2.0f};
         }},
        {"a vec3 and a float",
         "#version 130\nin vec4 p;\nin vec4 q;\nout vec3 a;\nout float b;\n"
         "void main() { a = p.xyz + q.xyz; b = q.w; gl_Position = vec4(a.zx, b, a.y); }\n",
         "#version 130\nin vec3 a;\nin float b;\nout vec4 color;\n"
         "void main() { color = vec4(b, a.zyx) * vec4(1.0, 2.0, 3.0, 4.0); }\n",
         [](const V4& p, const V4& q) {
             return V4{q[3], 2.0f * (p[2] + q[2]), 3.0f * (p[1] + q[1]), 4.0f * (p[0] + q[0])};
         },
         [](const V4& p, const V4& q) {
             return V4{p[2] + q[2], p[0] + q[0], q[3], p[1] + q[1]};
         }},
    };
    const V4 p = {1.5f, 2.5f, -3.0f, 4.0f}, q = {0.25f, -1.75f, 8.5f, 3.0f};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedStage stages[2];
        std::string log;
        ASSERT_TRUE(LinkProgram(c.vertex, c.fragment, 9, stages, &log)) << log;
        ASSERT_TRUE(stages[0].il.error.empty() && stages[1].il.error.empty()) << log;
        sim_il::Interpreter vertex;
        for (uint32_t k = 0; k < 4; ++k) {
            vertex.inputs[0][k] = Bits(p[k]);
            vertex.inputs[1][k] = Bits(q[k]);
        }
        ASSERT_TRUE(vertex.Run(stages[0].il.instructions)) << vertex.Error();
        sim_il::Interpreter fragment;
        bool positioned = false;
        for (const auto& [reg, value] : vertex.outputs) {
            if (stages[0].outputUsages.at(reg) != kPositionUsage) {
                fragment.inputs[reg] = value;
                continue;
            }
            positioned = true;
            const V4 expected = c.position(p, q);
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(Float(value[k]), expected[k]) << "position component " << k;
        }
        EXPECT_TRUE(positioned);
        ASSERT_TRUE(fragment.Run(stages[1].il.instructions)) << fragment.Error();
        ASSERT_EQ(fragment.outputs.size(), 1u);
        const V4 expected = c.colour(p, q);
        for (uint32_t k = 0; k < 4; ++k)
            EXPECT_EQ(Float(fragment.outputs.begin()->second[k]), expected[k])
                << "colour component " << k;
    }
}

// Constant arrays of structures that hold arrays, and their copies indexed
// at run time, compile for every family: each member array of an element
// is filled from the element's start instead of reopening its index.
TEST(GlslEndToEnd, ConstantArraysOfStructuresOfArraysCompile) {
    const char* const fragments[] = {
        "#version 120\nvarying vec4 v;\nstruct S { vec4 v[1]; };\n"
        "const S colors[1] = S[1](S(vec4[1](vec4(0.0, 1.0, 0.0, 1.0))));\n"
        "void main() { int zero = int(v.x - v.x); S c = colors[zero]; gl_FragColor = c.v[zero]; "
        "}\n",
        "#version 120\nvarying vec4 v;\nstruct S { int i; float f; vec4 v[2]; };\n"
        "const S s[2] = S[2](S(9, 33.5, vec4[2](vec4(1, 2, 3, 4), vec4(9, 8, 7, 6))),\n"
        "                    S(7, 22.25, vec4[2](vec4(5, 6, 7, 8), vec4(3, 2, 1, 0))));\n"
        "void main() { int k = int(mod(v.y, 2.0)); S e = s[k];\n"
        "  gl_FragColor = vec4(float(e.i), e.f, e.v[1 - k].y, e.v[k].w); }\n",
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const char* fragment : fragments) {
            SCOPED_TRACE(testing::Message() << fragment << "family " << family);
            LinkedStage stages[2];
            ASSERT_NO_FATAL_FAILURE(
                LinkAndCompile({"structures", kPassVertex, fragment}, family, 1, stages));
        }
}

// An offset sample whose coordinate is a uniform read straight from the
// constant buffer compiles in every stage that samples: the offset rides on
// the coordinate source, so that read is not turned into a pushed constant
// register (which cannot carry it). Geometry kernels exist on families 9
// and 10 only.
TEST(GlslEndToEnd, OffsetSamplesOfAUniformCoordinateCompile) {
    constexpr const char* kDeclarations = "uniform sampler2D t;\nuniform vec2 u;\n";
    constexpr const char* kLookup = "textureOffset(t, u, ivec2(1, -1))";
    const std::string vertex = std::string("#version 130\n") + kDeclarations +
                               "out vec4 v;\nvoid main() { v = " + kLookup +
                               "; gl_Position = vec4(0.0); }\n";
    const std::string fragment = std::string("#version 130\n") + kDeclarations +
                                 "out vec4 c;\nvoid main() { c = " + kLookup + "; }\n";
    const std::string geometry =
        std::string("#version 150\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n") +
        kDeclarations + "out vec4 v;\nvoid main() { v = " + kLookup +
        "; gl_Position = vec4(0.0); EmitVertex(); }\n";
    const std::string passFragment =
        "#version 150\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n";
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        LinkedStage stages[kFragmentStage + 1];
        ASSERT_NO_FATAL_FAILURE(LinkAndCompileStage(
            {{kVertexStage, vertex},
             {kFragmentStage, "#version 130\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n"}},
            family, kVertexStage,
            stages));
        LinkedStage fragmentStages[kFragmentStage + 1];
        ASSERT_NO_FATAL_FAILURE(
            LinkAndCompileStage({{kFragmentStage, fragment}}, family, kFragmentStage,
                                fragmentStages));
        if (family > 10) continue;
        LinkedStage geometryStages[kFragmentStage + 1];
        ASSERT_NO_FATAL_FAILURE(LinkAndCompileStage(
            {{kVertexStage, "#version 150\nvoid main() { gl_Position = vec4(0.0); }\n"},
             {kGeometryStage, geometry},
             {kFragmentStage, passFragment}},
            family, kGeometryStage, geometryStages));
    }
}

using glsl_pixel::PixelPosition;
using glsl_pixel::SetUpPixelPayload;

// What gl_FragCoord reads at the pixel of channel ch: its centre, or its
// corner for a shader that asks for integer pixel centres; the payload's
// depth; and the reciprocal of the payload's source w.
Vec4 FragCoord(uint32_t ch, const char* shader) {
    Vec4 p = PixelPosition(ch);
    if (std::strstr(shader, "pixel_center_integer") == nullptr)
        for (uint32_t k = 0; k < 2; ++k) p[k] = Bits(Float(p[k]) + 0.5f);
    p[3] = Bits(1.0f / Float(p[3]));
    return p;
}

// Fragment shaders that read the pixel position, alone or with a varying,
// run for families 9 to 12 at every width the compile accepted: the
// position comes from the payload as the hardware delivers it, and each
// pixel's colour is what the IL interpreter computes from the pixel's
// position and input. The kernel writes the render target of its one
// colour output and those of its colour mask, one write per half each.
TEST(GlslEndToEnd, FragmentPositionMatchesTheILInterpreter) {
    const Corpus cases[] = {
        {"the position alone", "#version 130\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
         "#version 130\nout vec4 c;\nvoid main() { c = gl_FragCoord * 0.5; }\n"},
        {"x and y", "#version 130\nin vec4 p;\nvoid main() { gl_Position = p; }\n",
         "#version 130\nout vec4 c;\n"
         "void main() { c = vec4(gl_FragCoord.yx - vec2(1.0, 2.0), 0.0, 1.0); }\n"},
        {"the position and a varying", kPassVertex,
         "#version 130\nin vec4 v;\nout vec4 c;\n"
         "void main() { c = gl_FragCoord.wzyx + v * gl_FragCoord.x; }\n"},
        {"no vertex shader", nullptr,
         "#version 130\nout vec4 c;\nvoid main() { c = gl_FragCoord - vec4(0.5); }\n"},
        // The position is not written before it: it must not read the
        // varying's register.
        {"a vertex shader that writes no position",
         "#version 140\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; }\n",
         "#version 140\nin vec4 v;\nout vec4 c;\nvoid main() { c = gl_FragCoord + v; }\n"},
        // Pixel corners where the shader asks for integer centres.
        {"integer pixel centres", nullptr,
         "#version 150\nlayout(pixel_center_integer) in vec4 gl_FragCoord;\nout vec4 c;\n"
         "void main() { c = vec4(gl_FragCoord.yx - vec2(1.0, 2.0), gl_FragCoord.zw); }\n"},
    };
    RunFragmentCases(
        cases,
        [](const Corpus&, const LinkedStage& fragment, const GlslNativeKernel& kernel,
           uint32_t family, EuInterpreter* eu) {
            // The position is an input of its own.
            ASSERT_EQ(std::count_if(fragment.inputUsages.begin(), fragment.inputUsages.end(),
                                    [](const auto& u) { return u.second == kPositionUsage; }),
                      1);
            EXPECT_EQ(SetUpPixelPayload(fragment.native.fragmentPayload, kernel.channels, eu),
                      kernel.startRegister);
            SetUpInterpolation(family, kernel.code, kernel.channels, eu);
        },
        [](const Corpus& c, const LinkedStage& fragment, const GlslNativeKernel& kernel, uint32_t,
           EuInterpreter* eu) {
            // Render target 0 gets the colour, then the mask's other
            // targets in order; the last target's writes end the thread.
            const uint32_t halves = kernel.channels == 32 ? 2 : 1;
            std::vector<uint32_t> targets;
            for (uint32_t t = 0; t < 8; ++t)
                if (t == 0 || ((fragment.native.colourMask >> t) & 1) != 0) targets.push_back(t);
            const auto& writes = eu->RenderTargetWrites();
            ASSERT_EQ(writes.size(), targets.size() * halves);
            for (uint32_t i = 0; i < writes.size(); ++i) {
                EXPECT_EQ(writes[i].binding, 32 + targets[i / halves]);
                EXPECT_EQ(writes[i].last, i / halves == targets.size() - 1);
            }
            for (uint32_t ch = 0; ch < kernel.channels; ++ch) {
                sim_il::Interpreter il;
                for (const auto& [reg, usage] : fragment.inputUsages)
                    for (uint32_t k = 0; k < 4; ++k)
                        il.inputs[reg][k] = usage == kPositionUsage ? FragCoord(ch, c.fragment)[k]
                                                                    : Bits(InputComponent(ch, k));
                ASSERT_TRUE(il.Run(fragment.il.instructions)) << il.Error();
                const EuInterpreter::RenderTargetWrite& w = writes[ch * halves / kernel.channels];
                for (uint32_t k = 0; k < 4; ++k)
                    EXPECT_EQ(Float(w.colour[k][ch % (kernel.channels / halves)]),
                              Float(il.outputs[0][k]))
                        << "channel " << ch << " component " << k;
            }
        });
}

// The kernels here are compiled for rows that are not inverted (a
// framebuffer object): the upper-left origin flips y against the drawable's
// height, which the kernel asks the payload for; the lower-left origin
// reads the rows as they are and needs no height.
TEST(GlslEndToEnd, FragmentPositionFlipTakesTheDrawableHeightFromThePayload) {
    const struct {
        const char* fragment;
        bool height;
    } cases[] = {
        {"#version 150\nlayout(origin_upper_left) in vec4 gl_FragCoord;\nout vec4 c;\n"
         "void main() { c = gl_FragCoord; }\n",
         true},
        {"#version 150\nlayout(origin_upper_left, pixel_center_integer) in vec4 gl_FragCoord;\n"
         "out vec4 c;\nvoid main() { c = gl_FragCoord; }\n",
         true},
        {"#version 150\nout vec4 c;\nvoid main() { c = gl_FragCoord; }\n", false},
    };
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.fragment << "family " << family);
            LinkedStage stages[2];
            ASSERT_NO_FATAL_FAILURE(LinkAndCompile({"position", nullptr, c.fragment}, family, 1,
                                                   stages));
            EXPECT_EQ(stages[1].native.fragmentPayload.drawableHeight, c.height);
        }
}

// The barycentric sets a fragment kernel asks the payload for follow the
// interpolation of its inputs: smooth (the default, gl_Color,
// gl_SecondaryColor and gl_TexCoord included) is perspective-correct,
// noperspective takes the linear sets, centroid and sample their own kind,
// and flat inputs need no set at all. Sets in order: perspective pixel,
// centroid, sample, then linear pixel, centroid, sample.
TEST(GlslEndToEnd, FragmentInputsAskForTheBarycentricSetsOfTheirInterpolation) {
    using Sets = std::array<bool, 6>;
    constexpr Sets kPerspective = {true, false, false, false, false, false};
    struct Case {
        const char* version;
        const char* qualifier;  // null: a built-in input, read by `read`
        const char* read;
        Sets sets;
    } cases[] = {
        {"130", "", "v", kPerspective},
        {"130", "smooth ", "v", kPerspective},
        {"130", "noperspective ", "v", {false, false, false, true, false, false}},
        {"130", "flat ", "v", {}},
        {"130", "centroid ", "v", {false, true, false, false, false, false}},
        {"130", "noperspective centroid ", "v", {false, false, false, false, true, false}},
        {"400", "sample ", "v", {false, false, true, false, false, false}},
        {"400", "noperspective sample ", "v", {false, false, false, false, false, true}},
        {"120", nullptr, "gl_Color", kPerspective},
        {"120", nullptr, "gl_SecondaryColor", kPerspective},
        {"120", nullptr, "gl_TexCoord[0]", kPerspective},
        {"120", nullptr, "gl_Color + gl_SecondaryColor + gl_TexCoord[1]", kPerspective},
    };
    for (const Case& c : cases) {
        const std::string head = std::string("#version ") + c.version + "\n";
        std::string vertex, fragment;
        if (c.qualifier != nullptr) {
            vertex = head + c.qualifier + "out vec4 v;\nin vec4 p;\n" +
                     "void main() { gl_Position = p; v = p * 2.0; }\n";
            fragment = head + c.qualifier + "in vec4 v;\nout vec4 o;\n" +
                       "void main() { o = " + c.read + "; }\n";
        } else {
            fragment = head + "void main() { gl_FragColor = " + c.read + "; }\n";
        }
        for (uint32_t family : {9u, 10u, 11u, 12u}) {
            SCOPED_TRACE(std::string(c.qualifier != nullptr ? c.qualifier : "") + c.read +
                         " family " + std::to_string(family));
            const Corpus corpus{"interpolation", vertex.empty() ? nullptr : vertex.c_str(),
                                fragment.c_str()};
            LinkedStage stages[2];
            LinkAndCompile(corpus, family, 1, stages);
            const GlslFragmentPayload& payload = stages[1].native.fragmentPayload;
            for (uint32_t k = 0; k < 6; ++k)
                EXPECT_EQ(payload.barycentric[k], c.sets[k]) << "set " << k;
        }
    }
}

// The vertex shader of the vertex cases reads two vec4 inputs p and q; the
// fragment shader passes the varying on.
constexpr const char* kPassFragment =
    "#version 130\nin vec4 v;\nout vec4 color;\nvoid main() { color = v; }\n";

// Each input register's value for the two vertices of a thread.
using VertexInputs = std::vector<std::array<Vec4, 2>>;

// The inputs p and q of a thread's two vertices.
VertexInputs TwoVerticesPAndQ() {
    const float values[2][2][4] = {{{1.5f, 2.5f, -3.0f, 4.0f}, {0.25f, -1.75f, 8.5f, 3.0f}},
                                   {{5.0f, -6.5f, 7.0f, 8.25f}, {-2.5f, 9.75f, 0.5f, -4.0f}}};
    VertexInputs inputs(2);
    for (uint32_t n = 0; n < 2; ++n)
        for (uint32_t i = 0; i < 2; ++i)
            for (uint32_t k = 0; k < 4; ++k) inputs[i][n][k] = Bits(values[n][i][k]);
    return inputs;
}

// Runs the linked vertex stage's kernel on the EU interpreter for the two
// vertices of a thread and expects each vertex's entry to hold what the IL
// interpreter computes from the same inputs: the thread header names the
// vertices' entries 1 and 2 (dwords 0 and 1), an entry holds the vertex
// header, the position and then the outputs in order (16 bytes each), where
// the position, when it is the highest output, is left out only with the
// vertex-and-fragment-only hint; input i is payload register i after the
// dispatch start and the pushed constants, x to w of the first vertex in
// elements 0-3, the second's in 4-7. Answers the IL outputs of each vertex.
std::vector<std::map<uint32_t, Vec4>> ExpectVertexKernelMatchesIL(const Corpus& c,
                                                                  const LinkedStage& vertex,
                                                                  uint32_t family, bool hint,
                                                                  const VertexInputs& inputs) {
    std::vector<std::map<uint32_t, Vec4>> outputs;
    EuInterpreter eu(static_cast<int32_t>(family));
    // A thread of two vertices, as the vertex stage dispatches it.
    eu.SetVertexPairs(true);
    const uint32_t first = vertex.native.payloadStartRegister +
                           WriteUniforms(c, vertex.native, vertex.native.payloadStartRegister, &eu);
    eu.Write<uint32_t>(0, 0, 1);
    eu.Write<uint32_t>(0, 1, 2);
    for (uint32_t i = 0; i < inputs.size(); ++i)
        for (uint32_t n = 0; n < 2; ++n)
            for (uint32_t k = 0; k < 4; ++k)
                eu.Write<uint32_t>(first + i, 4 * n + k, inputs[i][n][k]);
    if (!RunKernel(family, vertex.native.kernels[0].code, &eu)) {
        ADD_FAILURE() << eu.Error();
        return outputs;
    }
    EXPECT_TRUE(eu.Ended());
    for (uint32_t n = 0; n < 2; ++n) {
        sim_il::Interpreter il;
        il.constantBuffers[0] = kUniforms;
        for (uint32_t i = 0; i < inputs.size(); ++i) il.inputs[i] = inputs[i][n];
        if (!il.Run(vertex.il.instructions)) {
            ADD_FAILURE() << il.Error();
            return outputs;
        }
        const std::vector<uint8_t>& entry = eu.Entries()[1 + n];
        const bool positionLast =
            hint && vertex.outputUsages.at(il.outputs.rbegin()->first) == kPositionUsage;
        EXPECT_EQ(entry.size(), 16 * (2 + il.outputs.size() - (positionLast ? 1 : 0)));
        outputs.push_back(il.outputs);
        uint32_t slot = 2;
        for (const auto& [o, expected] : il.outputs) {
            std::vector<uint32_t> at;
            if (vertex.outputUsages.at(o) == kPositionUsage) at.push_back(1);
            if (at.empty() || !positionLast) at.push_back(slot++);
            for (const uint32_t a : at) {
                if (entry.size() < 16 * (a + 1)) continue;
                Vec4 got{};
                memcpy(got.data(), entry.data() + 16 * a, 16);
                for (uint32_t k = 0; k < 4; ++k)
                    EXPECT_EQ(Float(got[k]), Float(expected[k]))
                        << "vertex " << n << " output " << o << " slot " << a << " component " << k;
            }
        }
    }
    return outputs;
}

// Vertex shaders compiled for families 9 and 10 give on the EU interpreter
// what the IL interpreter gives for each of the two vertices of a thread,
// with and without the vertex-and-fragment-only hint.
TEST(GlslEndToEnd, VertexShadersMatchTheILInterpreter) {
    const Corpus cases[] = {
        {"arithmetic and swizzles",
         "#version 130\nin vec4 p;\nin vec4 q;\nout vec4 v;\n"
         "void main() { v = p * q.wzyx + p.xxyy; gl_Position = p - q; }\n",
         kPassFragment},
        {"control flow",
         "#version 130\nin vec4 p;\nin vec4 q;\nout vec4 v;\n"
         "void main() {\n"
         "  v = p.x > q.y ? p : q;\n"
         "  if (p.z < 0.0) v.w = -v.w;\n"
         "  gl_Position = vec4(p.xy, 0.0, 1.0);\n"
         "}\n",
         kPassFragment},
        {"a loop",
         "#version 130\nin vec4 p;\nin vec4 q;\nout vec4 v;\n"
         "void main() {\n"
         "  v = q;\n"
         "  for (int i = 0; i < 4; ++i) v = v * p.x - q.wzyx;\n"
         "  gl_Position = p;\n"
         "}\n",
         kPassFragment},
        {"built-in functions",
         "#version 130\nin vec4 p;\nin vec4 q;\nout vec4 v;\n"
         "void main() {\n"
         "  v = vec4(dot(p, q), dot(p.xy, q.zw), max(p.x, q.y), abs(q.z) - floor(p.w));\n"
         "  gl_Position = min(p, q);\n"
         "}\n",
         kPassFragment},
        {"a local array read at a run-time index",
         "#version 130\nin vec4 p;\nin vec4 q;\nout vec4 v;\n"
         "void main() {\n"
         "  vec4 a[3];\n"
         "  a[0] = p;\n  a[1] = q;\n  a[2] = p * q;\n"
         "  int i = int(clamp(p.x, 0.0, 2.0));\n"
         "  v = a[i] + a[2 - i];\n"
         "  gl_Position = p;\n"
         "}\n",
         kPassFragment},
        {"a uniform",
         "#version 130\nuniform vec4 u;\nin vec4 p;\nin vec4 q;\nout vec4 v;\n"
         "void main() { v = q * u.x; gl_Position = p + u; }\n",
         kPassFragment, true},
        {"two uniforms",
         "#version 130\nuniform vec4 u;\nuniform vec4 w;\nin vec4 p;\nin vec4 q;\nout vec4 v;\n"
         "void main() { v = q * u.x + w.wzyx; gl_Position = p + u * w.y; }\n",
         kPassFragment, true},
    };
    const VertexInputs inputs = TwoVerticesPAndQ();
    for (uint32_t family : {9u, 10u})
        for (const Corpus& c : cases)
            for (const bool hint : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", family " << family << ", hint " << hint);
                LinkedStage stages[2];
                ASSERT_NO_FATAL_FAILURE(LinkAndCompile(c, family, 0, stages, hint));
                ExpectVertexKernelMatchesIL(c, stages[0], family, hint, inputs);
            }
}

// Vertex shaders that write and read their output arrays at a run-time
// index, of every width and as matrix columns and elements, give what the IL
// interpreter gives for each vertex, families 9 and 10. The index differs
// between the two vertices of the thread (p.x is 1.5 and 5.0).
TEST(GlslEndToEnd, VertexOutputArraysAtARunTimeIndexMatchTheILInterpreter) {
    struct Shape {
        const char* type;
        const char* fromVec4;  // the expression that makes a value of the type from vec4 x
        const char* sum;       // the fragment colour from the four elements a[0..3]
    };
    const Shape shapes[] = {
        {"float", "x.x", "vec4(a[0], a[1], a[2], a[3])"},
        {"vec2", "x.xy", "vec4(a[0] + a[1], a[2] - a[3])"},
        {"vec3", "x.xyz", "vec4(a[0] + a[1] - a[2] * a[3], 1.0)"},
        {"vec4", "x", "a[0] + a[1] - a[2] * a[3]"},
    };
    std::vector<std::string> texts;
    std::vector<Corpus> cases;
    auto add = [&](std::string name, std::string vertex, std::string fragment) {
        texts.push_back(std::move(name));
        texts.push_back(std::move(vertex));
        texts.push_back(std::move(fragment));
        cases.push_back({nullptr, nullptr, nullptr});
    };
    for (const Shape& shape : shapes) {
        const std::string t = shape.type;
        const std::string make = std::string("#define MAKE(x) ") + shape.fromVec4 + "\n";
        add(t + " array written and read at a run-time index",
            "#version 130\n" + make + "in vec4 p;\nin vec4 q;\nout " + t +
                " a[4];\n"
                "void main() {\n"
                "  vec4 x = p;\n  a[0] = MAKE(x);\n  x = q;\n  a[1] = MAKE(x);\n"
                "  x = p * q;\n  a[2] = MAKE(x);\n  x = p - q;\n  a[3] = MAKE(x);\n"
                "  int i = int(clamp(p.x, 0.0, 3.0));\n"
                "  x = q.wzyx;\n  a[i] = MAKE(x);\n"
                "  x = p.yxwz;\n  a[3 - i] += MAKE(x);\n"
                "  gl_Position = vec4(a[i] == a[3 - i] ? 1.0 : 0.0, p.yzw);\n"
                "}\n",
            "#version 130\nin " + t +
                " a[4];\nout vec4 color;\nvoid main() { color = " + shape.sum + "; }\n");
    }
    // Written through run-time indexes only: every element is still an
    // output of the vertex.
    add("vec4 array written only at run-time indexes",
        "#version 130\nin vec4 p;\nin vec4 q;\nout vec4 a[4];\n"
        "void main() {\n"
        "  for (int k = 0; k < 4; ++k) a[k] = p * float(k);\n"
        "  int n = int(clamp(q.w, 0.0, 4.0));\n"
        "  for (int k = 0; k < n; ++k) a[k] = q + float(k);\n"
        "  gl_Position = p;\n"
        "}\n",
        "#version 130\nin vec4 a[4];\nout vec4 color;\n"
        "void main() { color = a[0] + a[1] - a[2] * a[3]; }\n");
    for (int n = 2; n <= 4; ++n) {
        const std::string mat = "mat" + std::to_string(n), vec = "vec" + std::to_string(n);
        const std::string last = std::to_string(n - 1);
        add(mat + " array columns and elements written at run-time indexes",
            "#version 130\nin vec4 p;\nin vec4 q;\nout " + mat +
                " m[2];\n"
                "void main() {\n"
                "  m[0] = " +
                mat + "(p.x);\n  m[1] = " + mat +
                "(q.y);\n"
                "  int i = int(clamp(p.x - 1.0, 0.0, 1.0));\n"
                "  int j = int(clamp(q.w, 0.0, " +
                last +
                ".0));\n"
                "  m[i][j] = " +
                vec +
                "(q.wzyx);\n"
                "  m[1 - i][" +
                last +
                " - j][i] = p.z;\n"
                "  gl_Position = p;\n"
                "}\n",
            "#version 130\nin " + mat +
                " m[2];\nout vec4 color;\n"
                "void main() { color = vec4(m[0][0][0], m[1][1][1], m[0][" +
                last + "][0], m[1][0][" + last + "]); }\n");
    }
    for (size_t k = 0; k < cases.size(); ++k)
        cases[k] = {texts[3 * k].c_str(), texts[3 * k + 1].c_str(), texts[3 * k + 2].c_str()};
    const VertexInputs inputs = TwoVerticesPAndQ();
    for (uint32_t family : {9u, 10u})
        for (const Corpus& c : cases)
            for (const bool hint : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", family " << family << ", hint " << hint);
                LinkedStage stages[2];
                ASSERT_NO_FATAL_FAILURE(LinkAndCompile(c, family, 0, stages, hint));
                ExpectVertexKernelMatchesIL(c, stages[0], family, hint, inputs);
            }
}

// Double inputs of every shape, each location of a dvec3 or dvec4 based
// one two input registers, and a dvec2 input after them: the kernel reads
// every double of every register (both words) as the IL interpreter does,
// families 9 and 10; families 11 and 12 compile them. A double A + B * 2^-40
// of whole A and B goes out as the float B + 4096 A, one output component
// each.
TEST(GlslEndToEnd, DoubleInputsOfEveryShapeMatchTheILInterpreter) {
    const struct {
        const char* type;
        uint32_t columns;  // 0: not a matrix
        uint32_t rows;
    } shapes[] = {
        {"double", 0, 1}, {"dvec2", 0, 2},   {"dvec3", 0, 3},   {"dvec4", 0, 4},   {"dmat2", 2, 2},
        {"dmat2x3", 2, 3}, {"dmat2x4", 2, 4}, {"dmat3x2", 3, 2}, {"dmat3", 3, 3},   {"dmat3x4", 3, 4},
        {"dmat4x2", 4, 2}, {"dmat4x3", 4, 3}, {"dmat4", 4, 4},
    };
    const auto wholes = [](const std::string& e) {
        return "float(fract(" + e + " * 1048576.0) * 1048576.0) + 4096.0 * float(floor(" + e +
               "))";
    };
    for (const auto& shape : shapes) {
        std::string writes;
        uint32_t i = 0;
        for (uint32_t c = 0; c < std::max(shape.columns, 1u); ++c)
            for (uint32_t r = 0; r < shape.rows; ++r, ++i) {
                std::string e = "d";
                if (shape.columns != 0) e += "[" + std::to_string(c) + "]";
                if (shape.columns != 0 || shape.rows > 1) e += "[" + std::to_string(r) + "]";
                writes += "  v[" + std::to_string(i / 4) + "][" + std::to_string(i % 4) +
                          "] = " + wholes(e) + ";\n";
            }
        const std::string vertex =
            std::string("#version 150\n#extension GL_ARB_gpu_shader_fp64 : require\n"
                        "#extension GL_ARB_vertex_attrib_64bit : require\n"
                        "in ") +
            shape.type +
            " d;\nin dvec2 q;\nout vec4 v[5];\n"
            "void main() {\n  for (int k = 0; k < 5; ++k) v[k] = vec4(0.0);\n" +
            writes + "  v[4].xy = vec2(" + wholes("q.x") + ", " + wholes("q.y") +
            ");\n  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n}\n";
        const Corpus c = {shape.type, vertex.c_str(),
                          "#version 150\nin vec4 v[5];\nout vec4 color;\n"
                          "void main() { color = v[0] + v[1] + v[2] + v[3] + v[4]; }\n"};
        // Registers: two per location of a dvec3 or dvec4 based input, one
        // otherwise, then q's. Double j of register r of vertex n is
        // (2r + j + 1) + (37n + 2r + j + 1) * 2^-40, its low word in
        // component 2j.
        const uint32_t registers = std::max(shape.columns, 1u) * (shape.rows > 2 ? 2 : 1) + 1;
        VertexInputs inputs(registers);
        for (uint32_t r = 0; r < registers; ++r)
            for (uint32_t n = 0; n < 2; ++n)
                for (uint32_t j = 0; j < 2; ++j) {
                    const double value =
                        (2.0 * r + j + 1) + std::ldexp(37.0 * n + 2.0 * r + j + 1, -40);
                    const uint64_t bits = std::bit_cast<uint64_t>(value);
                    inputs[r][n][2 * j] = static_cast<uint32_t>(bits);
                    inputs[r][n][2 * j + 1] = static_cast<uint32_t>(bits >> 32);
                }
        for (uint32_t family : {9u, 10u, 11u, 12u})
            for (const bool hint : {true, false}) {
                SCOPED_TRACE(testing::Message()
                             << shape.type << ", family " << family << ", hint " << hint);
                LinkedStage stages[2];
                ASSERT_NO_FATAL_FAILURE(LinkAndCompile(c, family, 0, stages, hint));
                if (family <= 10) ExpectVertexKernelMatchesIL(c, stages[0], family, hint, inputs);
            }
    }
}

// Double multiply-adds (a fused three-source instruction on doubles) give
// both vertices of a thread what the IL interpreter gives, families 9 and
// 10; each result goes out as its whole part and its part below 2^-20.
// Every product is exact, so fused and separate forms agree.
TEST(GlslEndToEnd, DoubleMultiplyAddsMatchTheILInterpreter) {
    const auto wholes = [](const std::string& e) {
        return "float(fract(" + e + " * 1048576.0) * 1048576.0) + 4096.0 * float(floor(" + e +
               "))";
    };
    const char* const sums[] = {"d.x * 3.0 + q.y", "d * 1048576.0 + d", "d * k - k",
                                "-d.y * 0.5 + d.x"};
    for (const char* sum : sums) {
        const std::string vertex =
            std::string("#version 150\n#extension GL_ARB_gpu_shader_fp64 : require\n"
                        "#extension GL_ARB_vertex_attrib_64bit : require\n"
                        "in dvec2 d;\nin dvec2 q;\nout vec4 v;\n"
                        "void main() {\n  const double k = 5.0;\n  dvec2 r = dvec2(") +
            sum + ");\n  v = vec4(" + wholes("r.x") + ", " + wholes("r.y") +
            ", 0.0, 1.0);\n  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n}\n";
        const Corpus c = {sum, vertex.c_str(),
                          "#version 150\nin vec4 v;\nout vec4 color;\n"
                          "void main() { color = v; }\n"};
        // Double j of input r of vertex n: (2r + j + 1 + 5n) + (37n + 2r + j + 1) * 2^-40.
        VertexInputs inputs(2);
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t n = 0; n < 2; ++n)
                for (uint32_t j = 0; j < 2; ++j) {
                    const double value =
                        (2.0 * r + j + 1 + 5 * n) + std::ldexp(37.0 * n + 2.0 * r + j + 1, -40);
                    const uint64_t bits = std::bit_cast<uint64_t>(value);
                    inputs[r][n][2 * j] = static_cast<uint32_t>(bits);
                    inputs[r][n][2 * j + 1] = static_cast<uint32_t>(bits >> 32);
                }
        for (uint32_t family : {9u, 10u})
            for (const bool hint : {true, false}) {
                SCOPED_TRACE(testing::Message() << sum << ", family " << family << ", hint "
                                                << hint);
                LinkedStage stages[2];
                ASSERT_NO_FATAL_FAILURE(LinkAndCompile(c, family, 0, stages, hint));
                const auto outputs =
                    ExpectVertexKernelMatchesIL(c, stages[0], family, hint, inputs);
                // The two vertices differ, so a vertex given the other's (or
                // no) results cannot pass.
                ASSERT_EQ(outputs.size(), 2u);
                EXPECT_NE(outputs[0], outputs[1]);
            }
    }
}

// A whole structure element of an output or local structure array written
// at a run-time index: the members of every element are indexed ranges.
// Families 9 and 12 compile it; family 9's kernel gives the IL's values.
TEST(GlslEndToEnd, StructureArraysWrittenAtARunTimeIndexCompile) {
    // The index: 1 for the first vertex, 2 for the second.
    const std::string head = "#version 150\nin vec4 p;\nin vec4 q;\n";
    const std::string index = "  int k = int(clamp(p.x, 0.0, 2.0));\n";
    const std::string vertices[] = {
        head + "struct S { float a; vec2 b; };\nout S s[3];\nvoid main() {\n"
               "  for (int i = 0; i < 3; ++i) s[i] = S(float(i), vec2(p.z, float(i)));\n" +
            index + "  s[k] = S(q.x, q.yz);\n  gl_Position = p;\n}\n",
        head + "struct S { vec4 c; float w; };\nout S s[2];\nvoid main() {\n"
               "  s[0] = S(p, p.w); s[1] = S(q, q.w);\n" +
            index + "  s[k - 1] = S(p * q, q.x);\n  gl_Position = p;\n}\n",
        head + "struct S { float a; float b; };\nout S s[3];\nvoid main() {\n"
               "  s[0] = S(p.x, p.y); s[1] = s[0]; s[2] = S(p.z, p.w);\n" +
            index + "  s[k] = S(q.z, q.w);\n  gl_Position = p;\n}\n",
        head + "struct I { float x; vec3 y; };\nstruct S { I i; float n; };\n"
               "out vec4 o;\nvoid main() {\n  S s[3];\n"
               "  for (int i = 0; i < 3; ++i) s[i] = S(I(float(i), p.xyz), q.w);\n" +
            index + "  s[k] = S(I(q.x, q.yzw), p.y);\n"
                    "  o = vec4(s[0].i.x + s[1].i.y.z, s[2].i.x, s[1].n, s[2].i.y.y - s[2].n);\n"
                    "  gl_Position = p;\n}\n",
    };
    const std::string fragments[] = {
        "#version 150\nstruct S { float a; vec2 b; };\nin S s[3];\nout vec4 c;\n"
        "void main() { c = vec4(s[0].a + s[1].b.x, s[1].a, s[2].b); }\n",
        "#version 150\nstruct S { vec4 c; float w; };\nin S s[2];\nout vec4 c;\n"
        "void main() { c = s[0].c * s[1].w + s[1].c * s[0].w; }\n",
        "#version 150\nstruct S { float a; float b; };\nin S s[3];\nout vec4 c;\n"
        "void main() { c = vec4(s[0].a, s[1].b, s[2].a, s[2].b); }\n",
        "#version 150\nin vec4 o;\nout vec4 c;\nvoid main() { c = o; }\n",
    };
    const VertexInputs inputs = TwoVerticesPAndQ();
    for (uint32_t family : {9u, 12u})
        for (size_t shape = 0; shape < std::size(vertices); ++shape) {
            SCOPED_TRACE(testing::Message() << "shape " << shape << ", family " << family);
            const Corpus c{"structure array", vertices[shape].c_str(), fragments[shape].c_str()};
            LinkedStage stages[2];
            ASSERT_NO_FATAL_FAILURE(LinkAndCompile(c, family, 0, stages, true));
            if (family == 9) ExpectVertexKernelMatchesIL(c, stages[0], family, true, inputs);
        }
}

// gl_VertexID and gl_InstanceID are inputs of their own after the
// attributes, declared with the usages the vertex fetch answers with the
// vertex and the instance index (25 and 27) in x: the kernel reads them
// from their payload registers.
TEST(GlslEndToEnd, VertexShadersReadTheVertexAndInstanceIds) {
    constexpr uint32_t kVertexIdUsage = 25, kInstanceIdUsage = 27;
    struct IdCase {
        Corpus corpus;
        std::vector<uint32_t> idUsages;  // of input registers 1, 2, ...
    };
    const IdCase cases[] = {
        {{"the vertex id",
          "#version 330\nin vec4 p;\nflat out int id;\n"
          "void main() { id = gl_VertexID * 3 + 1; gl_Position = p; }\n",
          "#version 330\nflat in int id;\nout vec4 c;\nvoid main() { c = vec4(id); }\n"},
         {kVertexIdUsage}},
        {{"the instance id",
          "#version 330\nin vec4 p;\nflat out int id;\n"
          "void main() { id = gl_InstanceID - 2; gl_Position = p; }\n",
          "#version 330\nflat in int id;\nout vec4 c;\nvoid main() { c = vec4(id); }\n"},
         {kInstanceIdUsage}},
        {{"both ids",
          "#version 330\nin vec4 p;\nflat out ivec2 id;\n"
          "void main() { id = ivec2(gl_VertexID, gl_InstanceID); gl_Position = p; }\n",
          "#version 330\nflat in ivec2 id;\nout vec4 c;\nvoid main() { c = vec4(id, 0, 1); }\n"},
         {kVertexIdUsage, kInstanceIdUsage}},
    };
    const uint32_t ids[2][2] = {{7, 3}, {12, 5}};  // per vertex: vertex id, instance id
    for (uint32_t family : {9u, 10u})
        for (const IdCase& c : cases) {
            SCOPED_TRACE(testing::Message() << c.corpus.name << ", family " << family);
            LinkedStage stages[2];
            ASSERT_NO_FATAL_FAILURE(LinkAndCompile(c.corpus, family, 0, stages));
            const LinkedStage& vertex = stages[0];
            VertexInputs inputs(1 + c.idUsages.size());
            for (uint32_t n = 0; n < 2; ++n) {
                inputs[0][n] = {Bits(0.5f), Bits(-0.5f), Bits(0.0f), Bits(1.0f)};
                for (uint32_t i = 0; i < c.idUsages.size(); ++i) {
                    EXPECT_EQ(vertex.inputUsages.count(1 + i) ? vertex.inputUsages.at(1 + i) : 0,
                              c.idUsages[i])
                        << "input " << 1 + i;
                    inputs[1 + i][n] = {ids[n][c.idUsages[i] == kVertexIdUsage ? 0 : 1], 0, 0, 0};
                }
            }
            const std::vector<std::map<uint32_t, Vec4>> outputs =
                ExpectVertexKernelMatchesIL(c.corpus, vertex, family, true, inputs);
            ASSERT_EQ(outputs.size(), 2u);
            for (uint32_t n = 0; n < 2; ++n) {
                // The one output besides the position.
                ASSERT_EQ(outputs[n].size(), 2u);
                const auto id = std::find_if(outputs[n].begin(), outputs[n].end(), [&](auto& o) {
                    return vertex.outputUsages.at(o.first) != kPositionUsage;
                });
                ASSERT_NE(id, outputs[n].end());
                if (c.idUsages.size() == 2) {
                    EXPECT_EQ(id->second[0], ids[n][0]);
                    EXPECT_EQ(id->second[1], ids[n][1]);
                } else {
                    EXPECT_EQ(id->second[0],
                              c.idUsages[0] == kVertexIdUsage ? ids[n][0] * 3 + 1 : ids[n][1] - 2);
                }
            }
        }
}

// A program of four stages: the control stage passes each control point's
// position through and sets the tessellation levels; the evaluation stage
// weights the three positions of its triangle by the tessellation
// coordinate.
constexpr const char* kTessVertex = "#version 400\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
constexpr const char* kTessControl =
    "#version 400\nlayout(vertices = 3) out;\nvoid main() {\n"
    "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
    "  gl_TessLevelOuter[0] = 2.0;\n  gl_TessLevelOuter[1] = 2.0;\n"
    "  gl_TessLevelOuter[2] = 2.0;\n  gl_TessLevelInner[0] = 3.0;\n}\n";
constexpr const char* kTessEval =
    "#version 400\nlayout(triangles) in;\nvoid main() {\n"
    "  gl_Position = gl_in[0].gl_Position * gl_TessCoord.x +\n"
    "                gl_in[1].gl_Position * gl_TessCoord.y +\n"
    "                gl_in[2].gl_Position * gl_TessCoord.z;\n}\n";
constexpr const char* kTessFragment = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

// The program's control stage compiles for families 9 to 12 and its
// evaluation stage for 9 and 10, each with the payload its driver lays out:
// the evaluation stage's payload starts after the thread header and the
// dispatch payload (which carries the tessellation coordinate) and pushes
// the three registers of its six tessellation levels (gl_TessLevelOuter[4]
// and gl_TessLevelInner[2], each level a patch value of its own, two a
// register) and one register for each of the 3 control points the control
// stage writes (an unsized gl_in[] has the control stage's output vertices).
TEST(GlslEndToEnd, TessellationStagesCompile) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        LinkedStage stages[kFragmentStage + 1];
        std::string log;
        ASSERT_TRUE(LinkStages({{kVertexStage, kTessVertex},
                                {kTessControlStage, kTessControl},
                                {kTessEvalStage, kTessEval},
                                {kFragmentStage, kTessFragment}},
                               family, stages, &log))
            << log;
        const GlslNativeOutput& control = stages[kTessControlStage].native;
        ASSERT_TRUE(control.compiled) << control.error << "\n" << log;
        EXPECT_EQ(control.payloadStartRegister, 1u);
        // The one per-vertex input, the position.
        EXPECT_EQ(control.inputReadLength, 1u);
        EXPECT_EQ(control.outputEntryLength, 1u);
        if (family > 10) continue;

        const GlslNativeOutput& eval = stages[kTessEvalStage].native;
        ASSERT_TRUE(eval.compiled) << eval.error << "\n" << log;
        ASSERT_EQ(eval.kernels.size(), 1u);
        EXPECT_FALSE(eval.kernels[0].code.empty());
        EXPECT_EQ(eval.payloadStartRegister, 2u);
        EXPECT_EQ(eval.inputReadLength, 3u + 3u);
        // (1 output - 2 + 5) / 2: the position goes with the vertex header.
        EXPECT_EQ(eval.outputEntryLength, 2u);
    }
}

// Five outputs of each vertex and a control stage that passes them on: 32
// input points of five inputs (three pairs) do not fit the payload.
constexpr const char* kPulledVertex =
    "#version 400\nin vec4 p;\nout vec4 a;\nout vec4 b;\nout vec4 c;\nout vec4 d;\n"
    "void main() {\n  gl_Position = p;\n  a = p.yzwx;\n  b = p * 2.0;\n  c = -p;\n"
    "  d = p + vec4(1.0);\n}\n";
constexpr const char* kPulledControl =
    "#version 400\nlayout(vertices = 3) out;\nin vec4 a[];\nin vec4 b[];\nin vec4 c[];\n"
    "in vec4 d[];\nout vec4 ta[];\nout vec4 tb[];\nout vec4 tc[];\nout vec4 td[];\n"
    "void main() {\n"
    "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
    "  ta[gl_InvocationID] = a[gl_InvocationID];\n  tb[gl_InvocationID] = b[gl_InvocationID];\n"
    "  tc[gl_InvocationID] = c[gl_InvocationID];\n  td[gl_InvocationID] = d[gl_InvocationID];\n"
    "  gl_TessLevelOuter[0] = 2.0;\n  gl_TessLevelOuter[1] = 2.0;\n"
    "  gl_TessLevelOuter[2] = 2.0;\n  gl_TessLevelInner[0] = 3.0;\n}\n";

// Control shaders compiled for families 9 to 12 run their control points
// in pairs in one thread, each point in one half: on the EU interpreter
// each output control point writes what the IL interpreter gives for its
// invocation. Dword 0 of the thread header names the patch entry (dword 1
// holds what the kernel must not use); the pushed inputs of the 32 input
// control points follow the header. The entry holds the patch header row
// (words 2-7 the tessellation levels, each where its usage puts it), the
// patch constants (a slot for each register up to the highest, in whole
// rows, one row at least) and then each control point's outputs, a 16-byte
// slot per output register index rounded up to whole 32-byte rows. A count
// of points that is odd leaves the second half of the last pair idle: the
// entry ends with the last point's outputs. A shader with a barrier runs a
// thread per pair instead, its number in bits 22-16 (family 9) or 23-17 of
// header dword 2, the patch's barrier id below it (bits 15-12, or 16-13):
// the threads run one after the other here, and every barrier message names
// the id and counts the patch's threads.
TEST(GlslEndToEnd, TessellationControlPointsMatchTheILInterpreter) {
    struct Case {
        const char* name;
        const char* control;
        uint32_t points;
        uint32_t threads;
        const char* vertex = kTessVertex;
    };
    const Case cases[] = {
        {"constants into three points",
         "#version 400\nlayout(vertices = 3) out;\nvoid main() {\n"
         "  gl_out[gl_InvocationID].gl_Position = vec4(1.5, -2.0, 3.0, 0.25) * 2.0;\n}\n",
         3, 1},
        {"a loop and two outputs into four points",
         "#version 400\nlayout(vertices = 4) out;\nout vec4 w[];\nvoid main() {\n"
         "  vec4 s = vec4(0.5);\n"
         "  for (int i = 0; i < 3; ++i) s = s * 2.0 + vec4(float(i), 1.0, -1.0, 0.0);\n"
         "  w[gl_InvocationID] = s.wzyx - vec4(1.0, 2.0, 3.0, 4.0);\n"
         "  gl_out[gl_InvocationID].gl_Position = s;\n}\n",
         4, 1},
        {"a branch into five points",
         "#version 400\nlayout(vertices = 5) out;\nout vec4 w[];\nvoid main() {\n"
         "  vec4 s = vec4(3.0, -1.0, 0.5, 2.0);\n"
         "  if (s.x > s.w) s = s.yxwz * 4.0; else s = -s;\n"
         "  w[gl_InvocationID] = s + vec4(0.25);\n"
         "  gl_out[gl_InvocationID].gl_Position = s * s;\n}\n",
         5, 1},
        {"a barrier between two outputs of four points",
         "#version 400\nlayout(vertices = 4) out;\nout vec4 w[];\nvoid main() {\n"
         "  w[gl_InvocationID] = vec4(1.0, 2.0, 3.0, 4.0) * 0.5;\n  barrier();\n"
         "  gl_out[gl_InvocationID].gl_Position = vec4(5.0, 6.0, 7.0, 8.0) - 1.0;\n}\n",
         4, 2},
        // Every point reads point 0's output back after the barrier (the
        // kernel sends entry reads).
        {"a barrier, then every point reads point 0's output",
         "#version 400\nlayout(vertices = 4) out;\nout vec4 w[];\nvoid main() {\n"
         "  gl_out[gl_InvocationID].gl_Position = vec4(1.0, 2.0, 3.0, 4.0) * 2.0;\n"
         "  barrier();\n  w[gl_InvocationID] = gl_out[0].gl_Position.wzyx + vec4(1.0);\n}\n",
         4, 2},
        {"a barrier in three points",
         "#version 400\nlayout(vertices = 3) out;\nvoid main() {\n  barrier();\n"
         "  gl_out[gl_InvocationID].gl_Position = vec4(-5.0, 6.0, 0.5, 8.0) * 3.0;\n}\n",
         3, 2},
        {"each point's invocation id",
         "#version 400\nlayout(vertices = 4) out;\nout vec4 w[];\nvoid main() {\n"
         "  w[gl_InvocationID] = vec4(float(gl_InvocationID) * 2.0 + 1.0);\n"
         "  gl_out[gl_InvocationID].gl_Position = vec4(float(gl_InvocationID), 1.0, -2.0, 0.5);\n"
         "}\n",
         4, 1},
        {"patch constants and tessellation levels from three points",
         "#version 400\nlayout(vertices = 3) out;\npatch out vec4 pc;\npatch out vec2 pd;\n"
         "void main() {\n"
         "  gl_out[gl_InvocationID].gl_Position = vec4(1.0, 2.0, 3.0, 4.0);\n"
         "  gl_TessLevelOuter[0] = 2.0;\n  gl_TessLevelOuter[1] = 3.0;\n"
         "  gl_TessLevelOuter[2] = 4.0;\n  gl_TessLevelInner[0] = 5.0;\n"
         "  pc = vec4(0.5, 1.5, 2.5, 3.5);\n  pd = vec2(-1.0, 6.0);\n}\n",
         3, 1},
        {"inputs 0 and 2 into three points",
         "#version 400\nlayout(vertices = 3) out;\nout vec4 w[];\nvoid main() {\n"
         "  w[gl_InvocationID] = gl_in[0].gl_Position.yzwx * float(gl_InvocationID);\n"
         "  gl_out[gl_InvocationID].gl_Position = gl_in[2].gl_Position * 2.0 - "
         "gl_in[0].gl_Position;\n"
         "}\n",
         3, 1},
        {"each of five points passes its own input through",
         "#version 400\nlayout(vertices = 5) out;\nout vec4 w[];\nvoid main() {\n"
         "  w[gl_InvocationID] = gl_in[gl_InvocationID].gl_Position.wzyx;\n"
         "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n}\n",
         5, 1},
        {"a barrier, then each of four points reads its own input",
         "#version 400\nlayout(vertices = 4) out;\nout vec4 w[];\nvoid main() {\n"
         "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
         "  barrier();\n  w[gl_InvocationID] = gl_in[gl_InvocationID].gl_Position.wzyx;\n}\n",
         4, 2},
        {"a barrier, then patch constants and tessellation levels from three points",
         "#version 400\nlayout(vertices = 3) out;\npatch out vec4 pc;\nvoid main() {\n"
         "  gl_out[gl_InvocationID].gl_Position = vec4(1.0, 2.0, 3.0, 4.0);\n  barrier();\n"
         "  gl_TessLevelOuter[0] = 2.0;\n  gl_TessLevelOuter[1] = 3.0;\n"
         "  gl_TessLevelOuter[2] = 4.0;\n  gl_TessLevelInner[0] = 5.0;\n"
         "  pc = vec4(0.5, 1.5, 2.5, 3.5);\n}\n",
         3, 2},
        {"five pulled inputs of each point into three points", kPulledControl, 3, 1, kPulledVertex},
    };
    // Element k of input register r of input control point i; the pushed
    // inputs follow the thread header, a register for each input pair of
    // each input control point, the pair's first register in elements 0-3.
    // Pulled inputs stay in the vertices' entries (vertex i's is entry
    // 100 + i, input register r in 16-byte slot 2 + r, after the vertex
    // header): the registers after the thread header hold the entries'
    // handles, input point i's in dword i % 8 of register 1 + i / 8.
    auto input = [](uint32_t i, uint32_t r, uint32_t k) {
        return static_cast<float>(i * 8 + r * 4 + k) * 0.75f - 5.0f;
    };
    constexpr uint32_t kBarrierId = 5, kVertexEntry = 100;
    // An unsized gl_in[] has the largest patch.
    constexpr uint32_t kPatchPoints = 32;
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << family);
            LinkedStage stages[kFragmentStage + 1];
            ASSERT_NO_FATAL_FAILURE(LinkAndCompileStage({{kVertexStage, c.vertex},
                                                         {kTessControlStage, c.control},
                                                         {kTessEvalStage, kTessEval},
                                                         {kFragmentStage, kTessFragment}},
                                                        family, kTessControlStage, stages));
            const LinkedStage& control = stages[kTessControlStage];
            ASSERT_EQ(control.native.kernels.size(), 1u);
            const bool pulled = control.native.payloadStartRegister != 1;
            if (pulled) {
                ASSERT_EQ(control.native.payloadStartRegister, 1 + kPatchPoints / 8);
            }
            const uint32_t pairs = pulled ? (control.inputUsages.rbegin()->first + 2) / 2
                                          : control.native.inputReadLength;
            std::map<uint32_t, std::vector<uint8_t>> entries;
            for (uint32_t i = 0; pulled && i < kPatchPoints; ++i) {
                std::vector<uint8_t>& vertex = entries[kVertexEntry + i];
                vertex.assign(32 * (1 + pairs), 0xEE);
                for (uint32_t r = 0; r < 2 * pairs; ++r)
                    for (uint32_t k = 0; k < 4; ++k) {
                        const float v = input(i, r, k);
                        memcpy(vertex.data() + 16 * (2 + r) + 4 * k, &v, 4);
                    }
            }
            const std::map<uint32_t, std::vector<uint8_t>> vertexEntries = entries;
            for (uint32_t k = 0; k < c.threads; ++k) {
                SCOPED_TRACE(testing::Message() << "thread " << k);
                EuInterpreter eu(static_cast<int32_t>(family));
                eu.SetVertexPairs(true);  // as the stage dispatches the thread
                const uint32_t shift = family == 9 ? 16 : 17;
                const uint32_t number = k << shift | kBarrierId << (shift - 4);
                const uint32_t header[8] = {7, 0x99, number, 0x44, 0x55, 0x66, 0x77, 0x88};
                for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(0, e, header[e]);
                for (uint32_t i = 0; i < kPatchPoints; ++i)
                    if (pulled)
                        eu.Write<uint32_t>(1 + i / 8, i % 8, kVertexEntry + i);
                    else
                        for (uint32_t p = 0; p < pairs; ++p)
                            for (uint32_t e = 0; e < 8; ++e)
                                eu.Write<float>(1 + i * pairs + p, e,
                                                input(i, 2 * p + e / 4, e % 4));
                eu.Entries() = entries;
                ASSERT_TRUE(RunKernel(family, control.native.kernels[0].code, &eu))
                    << eu.Error() << "\n"
                    << FormatNativeCode(family, control.native.kernels[0].code);
                EXPECT_TRUE(eu.Ended());
                EXPECT_EQ(eu.Barriers().empty(), c.threads == 1);
                for (const EuInterpreter::Barrier& b : eu.Barriers()) {
                    EXPECT_EQ(b.id, kBarrierId);
                    EXPECT_TRUE(b.counted);
                    EXPECT_EQ(b.threads, c.threads);
                }
                entries = eu.Entries();
            }
            const std::vector<uint8_t> entry = entries[7];
            entries.erase(7);
            EXPECT_EQ(entries, vertexEntries);
            // A barrier orders nothing for one invocation alone.
            std::vector<const ILInstruction*> program;
            for (const ILInstruction* in : control.il.instructions)
                if (in->Opcode() != kILBarrier) program.push_back(in);
            // The patch-constant area: a slot for each register up to the
            // highest declared, in whole rows, one row at least.
            const uint32_t patchRows =
                control.patchOutputUsages.empty()
                    ? 1
                    : control.patchOutputUsages.rbegin()->first.first / 2 + 1;
            // Point n run on the IL interpreter; what it reads of another
            // point's outputs is `published`.
            using Published = std::map<std::pair<uint32_t, uint32_t>, Vec4>;
            auto run = [&](uint32_t n, const Published& published, sim_il::Interpreter* il) {
                il->invocationId = n;
                il->vertexOutputs = published;
                for (uint32_t i = 0; i < kPatchPoints; ++i)
                    for (uint32_t r = 0; r < 2 * pairs; ++r)
                        for (uint32_t k = 0; k < 4; ++k)
                            il->vertexInputs[{i, r}][k] = Bits(input(i, r, k));
                return il->Run(program);
            };
            // What the points publish: what each wrote, from a first run of
            // every point (the cases read only outputs written before their
            // barrier, and never write them again).
            Published published;
            for (uint32_t n = 0; n < c.points; ++n) {
                sim_il::Interpreter il;
                ASSERT_TRUE(run(n, {}, &il)) << il.Error();
                for (const auto& [o, value] : il.outputs) published[{n, o}] = value;
            }
            uint32_t end = 0;
            for (uint32_t n = 0; n < c.points; ++n) {
                sim_il::Interpreter il;
                ASSERT_TRUE(run(n, published, &il)) << il.Error();
                ASSERT_FALSE(il.outputs.empty());
                const uint32_t rows = il.outputs.rbegin()->first / 2 + 1;
                const uint32_t first = 32 * (1 + patchRows + n * rows);
                // Every point writes the same patch constants; the header
                // words 2-7 carry the tessellation levels by their usage.
                uint32_t header[8] = {};
                ASSERT_GE(entry.size(), 32u);
                for (const auto& [at, usage] : control.patchOutputUsages) {
                    const auto [r, k] = at;
                    ASSERT_GE(entry.size(), 32 + 16 * (r + 1)) << "patch constant " << r;
                    uint32_t got = 0;
                    memcpy(&got, entry.data() + 32 + 16 * r + 4 * k, 4);
                    EXPECT_EQ(Float(got), Float(il.patchOutputs[r][k]))
                        << "point " << n << " patch constant " << r << " component " << k;
                    const uint32_t word = PatchHeaderFactorWord(usage);
                    if (word != 0) header[word] = il.patchOutputs[r][k];
                }
                for (uint32_t w = 0; w < 8; ++w) {
                    uint32_t got = 0;
                    memcpy(&got, entry.data() + 4 * w, 4);
                    EXPECT_EQ(Float(got), Float(header[w]))
                        << "point " << n << " header word " << w;
                }
                for (const auto& [o, expected] : il.outputs) {
                    const uint32_t at = first + 16 * o;
                    ASSERT_GE(entry.size(), at + 16) << "point " << n << " output " << o;
                    Vec4 got{};
                    memcpy(got.data(), entry.data() + at, 16);
                    for (uint32_t k = 0; k < 4; ++k)
                        EXPECT_EQ(Float(got[k]), Float(expected[k]))
                            << "point " << n << " output " << o << " component " << k;
                    end = at + 16;
                }
            }
            EXPECT_EQ(entry.size(), end);
        }
}

// The register types of the stage's reads of values the hardware gives
// (types 10, 15, 18 and 27), in IL order.
std::vector<uint32_t> SystemValueReads(const LinkedStage& stage) {
    std::vector<uint32_t> types;
    for (const ILInstruction* in : stage.il.instructions)
        for (uint32_t s = 0; s < in->SourceCount(); ++s) {
            const uint32_t type = ILOperandType(in->GetSource(s));
            if (type == 10 || type == 15 || type == 18 || type == 27) types.push_back(type);
        }
    return types;
}

// The entry evaluation vertex n wrote holds what the IL interpreter gives:
// the vertex header (0 here), the position and then the outputs in index
// order, the position among them again, 16 bytes each.
void ExpectEvaluationEntry(const LinkedStage& eval, const sim_il::Interpreter& il,
                           const std::vector<uint8_t>& entry, uint32_t n) {
    ASSERT_EQ(entry.size(), 16 * (2 + il.outputs.size()));
    std::vector<uint32_t> words(entry.size() / 4);
    memcpy(words.data(), entry.data(), entry.size());
    EXPECT_EQ(std::vector<uint32_t>(words.begin(), words.begin() + 4), std::vector<uint32_t>(4, 0));
    uint32_t slot = 2;
    for (const auto& [o, expected] : il.outputs) {
        std::vector<uint32_t> at = {slot++};
        if (eval.outputUsages.at(o) == kPositionUsage) at.push_back(1);
        for (const uint32_t place : at)
            for (uint32_t k = 0; k < 4; ++k)
                EXPECT_EQ(Float(words[4 * place + k]), Float(expected[k]))
                    << "vertex " << n << " output " << o << " slot " << place << " component " << k;
    }
}

// Evaluation shaders compiled for families 9 and 10 give on the EU
// interpreter what the IL interpreter gives for each of the two vertices
// of a thread. The thread header names the vertices' entries 1 and 2
// (dwords 0 and 1; its other dwords hold what the kernel must not keep:
// dwords 3 and 4 are the per-slot offsets of the write); the dispatch
// payload holds each vertex's tessellation coordinate (elements 0-2 and
// 4-6); control point i is elements 0-3 of its register after the patch
// data (the tessellation levels and the patch constants).
TEST(GlslEndToEnd, TessellationEvaluationMatchesTheILInterpreter) {
    constexpr const char* kQuadControl =
        "#version 400\nlayout(vertices = 4) out;\nvoid main() {\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
        "  gl_TessLevelOuter[0] = 2.0;\n  gl_TessLevelOuter[1] = 2.0;\n"
        "  gl_TessLevelOuter[2] = 2.0;\n  gl_TessLevelOuter[3] = 2.0;\n"
        "  gl_TessLevelInner[0] = 3.0;\n  gl_TessLevelInner[1] = 3.0;\n}\n";
    constexpr const char* kVaryingFragment =
        "#version 400\nin vec4 x;\nout vec4 c;\nvoid main() { c = x; }\n";
    struct Case {
        const char* name;
        const char* control;
        const char* eval;
        const char* fragment;
        uint32_t controlPoints;
    };
    const Case cases[] = {
        {"a weighted triangle", kTessControl, kTessEval, kTessFragment, 3},
        {"a bilinear quad and an output", kQuadControl,
         "#version 400\nlayout(quads) in;\nout vec4 x;\nvoid main() {\n"
         "  vec4 a = mix(gl_in[0].gl_Position, gl_in[1].gl_Position, gl_TessCoord.x);\n"
         "  vec4 b = mix(gl_in[3].gl_Position, gl_in[2].gl_Position, gl_TessCoord.x);\n"
         "  gl_Position = mix(a, b, gl_TessCoord.y);\n"
         "  x = gl_in[2].gl_Position.wzyx * gl_TessCoord.y - vec4(gl_TessCoord.xy, 1.0, 2.0);\n"
         "}\n",
         kVaryingFragment, 4},
    };
    const float coordinates[2][3] = {{0.25f, 0.5f, 0.25f}, {0.125f, 0.75f, 0.125f}};
    auto point = [](uint32_t i, uint32_t k) { return static_cast<float>(i * 4 + k) * 1.5f - 3.0f; };
    for (uint32_t family : {9u, 10u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << family);
            LinkedStage stages[kFragmentStage + 1];
            ASSERT_NO_FATAL_FAILURE(LinkAndCompileStage({{kVertexStage, kTessVertex},
                                                         {kTessControlStage, c.control},
                                                         {kTessEvalStage, c.eval},
                                                         {kFragmentStage, c.fragment}},
                                                        family, kTessEvalStage, stages));
            const LinkedStage& eval = stages[kTessEvalStage];
            ASSERT_EQ(eval.native.payloadStartRegister, 2u);
            // The control stage's output vertices come last in the pushed
            // inputs.
            ASSERT_GT(eval.native.inputReadLength, c.controlPoints);
            const uint32_t points = 2 + eval.native.inputReadLength - c.controlPoints;
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetVertexPairs(true);  // as the stage dispatches the thread
            const uint32_t header[8] = {1, 2, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
            for (uint32_t e = 0; e < 8; ++e) {
                eu.Write<uint32_t>(0, e, header[e]);
                eu.Write<float>(1, e, e % 4 == 3 ? 9.0f : coordinates[e / 4][e % 4]);
                for (uint32_t i = 0; i < c.controlPoints; ++i)
                    eu.Write<float>(points + i, e,
                                    e < 4 ? point(i, e) : 100.0f + static_cast<float>(e));
            }
            ASSERT_TRUE(RunKernel(family, eval.native.kernels[0].code, &eu)) << eu.Error();
            EXPECT_TRUE(eu.Ended());
            for (uint32_t n = 0; n < 2; ++n) {
                sim_il::Interpreter il;
                for (uint32_t k = 0; k < 3; ++k) il.tessCoord[k] = Bits(coordinates[n][k]);
                for (uint32_t i = 0; i < c.controlPoints; ++i)
                    for (uint32_t k = 0; k < 4; ++k) il.vertexInputs[{i, 0}][k] = Bits(point(i, k));
                ASSERT_TRUE(il.Run(eval.il.instructions)) << il.Error();
                ExpectEvaluationEntry(eval, il, eu.Entries()[1 + n], n);
            }
        }
}

// Evaluation shaders whose control points do not fit the payload (32
// points of five inputs take 192 registers, more than 128) read them from
// the patch entry the control stage writes: element 3 of the dispatch
// payload names the entry; after its header row and the patch constants
// (in whole rows), input register r of control point i is in 16-byte slot
// r of the point's whole rows. Each vertex of the thread gives what the IL
// interpreter gives.
TEST(GlslEndToEnd, TessellationEvaluationReadsPulledInputs) {
    constexpr const char* kEval =
        "#version 400\nlayout(triangles) in;\nin vec4 ta[];\nin vec4 tb[];\nin vec4 tc[];\n"
        "in vec4 td[];\nout vec4 x;\nvoid main() {\n"
        "  gl_Position = gl_in[0].gl_Position * gl_TessCoord.x + ta[1] * gl_TessCoord.y +\n"
        "                tb[2] * gl_TessCoord.z;\n"
        "  x = tc[0] - td[2].wzyx * gl_TessCoord.x;\n}\n";
    constexpr const char* kFragment =
        "#version 400\nin vec4 x;\nout vec4 c;\nvoid main() { c = x; }\n";
    constexpr uint32_t kPatchEntry = 7, kPoints = 32;
    const float coordinates[2][3] = {{0.25f, 0.5f, 0.25f}, {0.125f, 0.75f, 0.125f}};
    auto input = [](uint32_t i, uint32_t r, uint32_t k) {
        return static_cast<float>(i * 24 + r * 4 + k) * 0.5f - 7.0f;
    };
    for (uint32_t family : {9u, 10u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        LinkedStage stages[kFragmentStage + 1];
        // A control stage of 32 output vertices.
        std::string control32 = kPulledControl;
        control32.replace(control32.find("vertices = 3"), 12, "vertices = 32");
        ASSERT_NO_FATAL_FAILURE(LinkAndCompileStage({{kVertexStage, kPulledVertex},
                                                     {kTessControlStage, control32.c_str()},
                                                     {kTessEvalStage, kEval},
                                                     {kFragmentStage, kFragment}},
                                                    family, kTessEvalStage, stages));
        const LinkedStage& eval = stages[kTessEvalStage];
        const LinkedStage& control = stages[kTessControlStage];
        // The control stage's entry: six tessellation levels (three rows),
        // then five outputs a point (three rows).
        ASSERT_EQ(control.patchOutputUsages.rbegin()->first.first, 5u);
        ASSERT_EQ(control.outputUsages.rbegin()->first, 4u);
        constexpr uint32_t kFirst = 2 + 6, kStride = 6;
        ASSERT_EQ(eval.inputUsages.size(), 5u);
        // Nothing of the control points is pushed.
        ASSERT_LT(eval.native.inputReadLength, kPoints);
        EuInterpreter eu(static_cast<int32_t>(family));
        eu.SetVertexPairs(true);  // as the stage dispatches the thread
        const uint32_t header[8] = {1, 2, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
        for (uint32_t e = 0; e < 8; ++e) {
            eu.Write<uint32_t>(0, e, header[e]);
            if (e % 4 == 3)
                eu.Write<uint32_t>(1, e, kPatchEntry);
            else
                eu.Write<float>(1, e, coordinates[e / 4][e % 4]);
        }
        std::vector<uint8_t>& patch = eu.Entries()[kPatchEntry];
        patch.assign(16 * (kFirst + kPoints * kStride), 0xEE);
        for (uint32_t i = 0; i < kPoints; ++i)
            for (uint32_t r = 0; r < kStride; ++r)
                for (uint32_t k = 0; k < 4; ++k) {
                    const float v = input(i, r, k);
                    memcpy(patch.data() + 16 * (kFirst + i * kStride + r) + 4 * k, &v, 4);
                }
        ASSERT_TRUE(RunKernel(family, eval.native.kernels[0].code, &eu))
            << eu.Error() << "\n"
            << FormatNativeCode(family, eval.native.kernels[0].code);
        EXPECT_TRUE(eu.Ended());
        for (uint32_t n = 0; n < 2; ++n) {
            sim_il::Interpreter il;
            for (uint32_t k = 0; k < 3; ++k) il.tessCoord[k] = Bits(coordinates[n][k]);
            for (uint32_t i = 0; i < kPoints; ++i)
                for (uint32_t r = 0; r < kStride; ++r)
                    for (uint32_t k = 0; k < 4; ++k)
                        il.vertexInputs[{i, r}][k] = Bits(input(i, r, k));
            ASSERT_TRUE(il.Run(eval.il.instructions)) << il.Error();
            ExpectEvaluationEntry(eval, il, eu.Entries()[1 + n], n);
        }
    }
}

// Geometry shaders compiled for families 9 and 10 run two instances in a
// thread: on the EU interpreter each instance's emitted vertices are what
// the IL interpreter emits. The thread header names the instances' entries
// 1 and 2 (dwords 0 and 1); the register after it holds the primitive id of
// each instance (dwords 0 and 4); input vertex i is register 2 + 2i (the
// position; 3 + 2i pads it), the first instance's in elements 0-3, the
// second's in 4-7. Emitted vertex v takes the entry's units from v x its
// size on: the vertex header, the position slot, then the outputs in index
// order, 16 bytes each, rounded up to whole 32-byte units.
//
// Every case runs twice: as delivered, and with the primitive delivered
// rotated (the header's dword 2 carries the rotation field of the input
// kind and the primitive id is odd). The kernel then puts the vertices back
// in order: a triangle's vertices are the delivered 2, 0, 1, those of a
// triangle with adjacency the delivered 4, 5, 0, 1, 2, 3.
struct GeometryCase {
    const char* name;
    const char* geometry;
    const char* fragment;
    uint32_t vertices = 3;  // 6 for triangles with adjacency
};

void ExpectGeometryMatchesTheILInterpreter(const std::vector<GeometryCase>& cases) {
    using Case = GeometryCase;
    auto input = [](uint32_t n, uint32_t i, uint32_t k) {
        return static_cast<float>((n * 6 + i) * 4 + k) * 0.75f - 5.0f;
    };
    for (uint32_t family : {9u, 10u})
        for (const Case& c : cases)
            for (const bool rotated : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << c.name << ", family " << family << (rotated ? ", rotated" : ""));
                LinkedStage stages[kFragmentStage + 1];
                ASSERT_NO_FATAL_FAILURE(LinkAndCompileStage({{kVertexStage, kTessVertex},
                                                             {kGeometryStage, c.geometry},
                                                             {kFragmentStage, c.fragment}},
                                                            family, kGeometryStage, stages));
                const LinkedStage& geometry = stages[kGeometryStage];
                ASSERT_EQ(geometry.native.payloadStartRegister, 2u);
                const uint32_t shift = c.vertices == 6 ? 2 : 1;
                EuInterpreter eu(static_cast<int32_t>(family));
                eu.SetVertexPairs(true);  // as the stage dispatches the thread
                eu.Write<uint32_t>(0, 0, 1);
                eu.Write<uint32_t>(0, 1, 2);
                eu.Write<uint32_t>(0, 2, c.vertices == 6 ? 0xC0000 : 0x50000);
                for (uint32_t e = 0; e < 8; ++e)
                    eu.Write<uint32_t>(1, e, 0x40 + 2 * e + (rotated ? 1 : 0));
                for (uint32_t i = 0; i < c.vertices; ++i)
                    for (uint32_t e = 0; e < 8; ++e) {
                        eu.Write<float>(2 + 2 * i, e, input(e / 4, i, e % 4));
                        eu.Write<float>(3 + 2 * i, e, 200.0f + static_cast<float>(e));
                    }
                ASSERT_TRUE(RunKernel(family, geometry.native.kernels[0].code, &eu)) << eu.Error();
                EXPECT_TRUE(eu.Ended());
                for (uint32_t n = 0; n < 2; ++n) {
                    sim_il::Interpreter il;
                    for (uint32_t i = 0; i < c.vertices; ++i) {
                        const uint32_t delivered =
                            rotated ? (i + c.vertices - shift) % c.vertices : i;
                        for (uint32_t k = 0; k < 4; ++k)
                            il.vertexInputs[{i, 0}][k] = Bits(input(n, delivered, k));
                    }
                    ASSERT_TRUE(il.Run(geometry.il.instructions)) << il.Error();
                    ASSERT_FALSE(il.emittedVertices.empty());
                    const std::vector<uint8_t>& entry = eu.Entries()[1 + n];
                    for (uint32_t v = 0; v < il.emittedVertices.size(); ++v) {
                        const std::map<uint32_t, Vec4>& outputs = il.emittedVertices[v];
                        const uint32_t first = 32 * v * ((2 + outputs.size() + 1) / 2);
                        ASSERT_GE(entry.size(), first + 16 * (2 + outputs.size()));
                        uint32_t slot = 2;
                        for (const auto& [o, expected] : outputs) {
                            Vec4 got{};
                            memcpy(got.data(), entry.data() + first + 16 * slot++, 16);
                            for (uint32_t k = 0; k < 4; ++k)
                                EXPECT_EQ(Float(got[k]), Float(expected[k]))
                                    << "instance " << n << " vertex " << v << " output " << o
                                    << " component " << k;
                        }
                    }
                }
            }
}

TEST(GlslEndToEnd, GeometryShadersMatchTheILInterpreter) {
    ExpectGeometryMatchesTheILInterpreter({
        {"two points",
         "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 2) out;\n"
         "void main() {\n"
         "  gl_Position = gl_in[0].gl_Position + gl_in[1].gl_Position; EmitVertex();\n"
         "  gl_Position = gl_in[2].gl_Position * 2.0; EmitVertex();\n}\n",
         kTessFragment},
        {"a line with an output",
         "#version 150\nlayout(triangles) in;\nlayout(line_strip, max_vertices = 2) out;\n"
         "out vec4 x;\nvoid main() {\n"
         "  x = gl_in[1].gl_Position.wzyx * 0.5;\n"
         "  gl_Position = gl_in[0].gl_Position - gl_in[2].gl_Position; EmitVertex();\n"
         "  x = gl_in[2].gl_Position + vec4(1.0, 2.0, 3.0, 4.0);\n"
         "  gl_Position = gl_in[1].gl_Position.yxwz; EmitVertex();\n}\n",
         "#version 150\nin vec4 x;\nout vec4 c;\nvoid main() { c = x; }\n"},
        // The loop is unrolled, but gl_in[2 - i] stays a run-time vertex
        // index: each vertex's registers are addressed at its stride.
        {"vertices indexed at run time",
         "#version 150\nlayout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
         "out vec4 x;\nvoid main() {\n"
         "  for (int i = 0; i < 3; ++i) {\n"
         "    x = gl_in[i].gl_Position.wzyx * float(i + 1);\n"
         "    gl_Position = gl_in[i].gl_Position - gl_in[2 - i].gl_Position;\n"
         "    EmitVertex();\n  }\n}\n",
         "#version 150\nin vec4 x;\nout vec4 c;\nvoid main() { c = x; }\n"},
        // Six input vertices; the rotated delivery moves each by two.
        {"triangles with adjacency",
         "#version 150\nlayout(triangles_adjacency) in;\n"
         "layout(triangle_strip, max_vertices = 3) out;\nout vec4 x;\nvoid main() {\n"
         "  x = gl_in[1].gl_Position + gl_in[4].gl_Position.yxwz;\n"
         "  gl_Position = gl_in[0].gl_Position; EmitVertex();\n"
         "  x = gl_in[3].gl_Position * 2.0;\n"
         "  gl_Position = gl_in[2].gl_Position - gl_in[5].gl_Position; EmitVertex();\n"
         "  x = gl_in[5].gl_Position;\n"
         "  gl_Position = gl_in[4].gl_Position; EmitVertex();\n}\n",
         "#version 150\nin vec4 x;\nout vec4 c;\nvoid main() { c = x; }\n", 6},
        // The index is 0 in the first instance and 2 in the second: the
        // writes address the outputs themselves.
        {"an output array written at a run-time index",
         "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 2) out;\n"
         "out vec4 a[3];\nvoid main() {\n"
         "  int i = int(clamp(gl_in[0].gl_Position.x, 0.0, 2.0));\n"
         "  a[0] = gl_in[0].gl_Position;\n  a[1] = gl_in[1].gl_Position;\n"
         "  a[2] = gl_in[2].gl_Position;\n"
         "  a[i] = gl_in[2].gl_Position.wzyx;\n"
         "  gl_Position = gl_in[1].gl_Position; EmitVertex();\n"
         "  a[2 - i] += gl_in[0].gl_Position;\n"
         "  gl_Position = a[i]; EmitVertex();\n}\n",
         "#version 150\nin vec4 a[3];\nout vec4 c;\nvoid main() { c = a[0] + a[1] * a[2]; }\n"},
    });
}

// Emits under run-time control flow take the run-time vertex count: each
// vertex goes to the per-slot offset its instance has reached.
TEST(GlslEndToEnd, GeometryShadersWithRunTimeCountsMatchTheILInterpreter) {
    ExpectGeometryMatchesTheILInterpreter({
        // Emits the compiler cannot count: the first instance skips the
        // middle vertex, so the last one must land in the second slot.
        {"an emit under an if",
         "#version 150\nlayout(triangles) in;\nlayout(points, max_vertices = 3) out;\n"
         "void main() {\n"
         "  gl_Position = gl_in[0].gl_Position; EmitVertex();\n"
         "  if (gl_in[0].gl_Position.x > 0.0) {\n"
         "    gl_Position = gl_in[1].gl_Position * 3.0; EmitVertex();\n  }\n"
         "  gl_Position = gl_in[2].gl_Position; EmitVertex();\n}\n",
         kTessFragment},
        {"a loop of a run-time count",
         "#version 150\nlayout(triangles) in;\nlayout(line_strip, max_vertices = 3) out;\n"
         "out vec4 x;\nvoid main() {\n"
         "  int n = gl_in[0].gl_Position.x > 0.0 ? 3 : 2;\n"
         "  for (int i = 0; i < n; ++i) {\n"
         "    x = gl_in[i].gl_Position.zwxy + float(i);\n"
         "    gl_Position = gl_in[i].gl_Position; EmitVertex();\n  }\n}\n",
         "#version 150\nin vec4 x;\nout vec4 c;\nvoid main() { c = x; }\n"},
    });
}

// The values a stage gets from the hardware rather than from the stage
// before it are read through register types of their own; the
// tessellation stages reading them compile, the values coming with the
// dispatch payload.
TEST(GlslEndToEnd, SystemValuesHaveTheirOwnRegisterTypes) {
    constexpr const char* kEvalPrimitive =
        "#version 400\nlayout(triangles) in;\nout vec4 x;\n"
        "void main() { x = vec4(float(gl_PrimitiveID)); gl_Position = gl_in[0].gl_Position; }\n";
    constexpr const char* kControlPrimitive =
        "#version 400\nlayout(vertices = 3) out;\nout vec4 w[];\nvoid main() {\n"
        "  w[gl_InvocationID] = vec4(float(gl_PrimitiveID));\n"
        "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n}\n";
    constexpr const char* kPassEval =
        "#version 400\nlayout(triangles) in;\nin vec4 w[];\nout vec4 x;\n"
        "void main() { x = w[0]; gl_Position = gl_in[0].gl_Position; }\n";
    constexpr const char* kVaryingFragment =
        "#version 400\nin vec4 x;\nout vec4 c;\nvoid main() { c = x; }\n";
    struct Case {
        const char* name;
        std::vector<GlslLinkShader> shaders;
        int32_t stage;
        std::vector<uint32_t> registerTypes;  // of the value reads, in order
        // The first register after the header and the dispatch payload that
        // carries the values (the primitive id takes no register of its
        // own, unlike in a geometry stage).
        uint32_t payloadStart;
    };
    const Case cases[] = {
        {"tessellation coordinate",
         {{kVertexStage, kTessVertex},
          {kTessControlStage, kTessControl},
          {kTessEvalStage, kTessEval},
          {kFragmentStage, kTessFragment}},
         kTessEvalStage,
         {18, 18, 18},
         2},
        {"evaluation primitive id",
         {{kVertexStage, kTessVertex},
          {kTessControlStage, kTessControl},
          {kTessEvalStage, kEvalPrimitive},
          {kFragmentStage, kVaryingFragment}},
         kTessEvalStage,
         {10},
         2},
        {"control primitive id",
         {{kVertexStage, kTessVertex},
          {kTessControlStage, kControlPrimitive},
          {kTessEvalStage, kPassEval},
          {kFragmentStage, kVaryingFragment}},
         kTessControlStage,
         {10, 15},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LinkedStage stages[kFragmentStage + 1];
        std::string log;
        ASSERT_TRUE(LinkStages(c.shaders, 9, stages, &log)) << log;
        const LinkedStage& stage = stages[c.stage];
        ASSERT_TRUE(stage.present);
        ASSERT_TRUE(stage.il.error.empty()) << stage.il.error;
        EXPECT_EQ(SystemValueReads(stage), c.registerTypes)
            << sim_il::FormatListing(stage.il.instructions);
        for (uint32_t family : {9u, 10u}) {
            LinkedStage linked[kFragmentStage + 1];
            ASSERT_TRUE(LinkStages(c.shaders, family, linked, &log)) << log;
            EXPECT_TRUE(linked[c.stage].native.compiled)
                << "family " << family << ": " << linked[c.stage].native.error;
            EXPECT_EQ(linked[c.stage].native.payloadStartRegister, c.payloadStart)
                << "family " << family;
        }
    }
}

// A geometry stage reads the primitive id (register type 10) from the
// register the hardware delivers after the thread header, and the
// invocation id (register type 27) from bits 27-31 of the header's dwords 0
// and 1, one per instance of a two-instance thread. Each case emits three
// vertices of a triangle strip from a point; every vertex carries
// 0x5000 + the primitive id and 0x6000 + the invocation id (the bare
// constants where the shader reads no such value).
TEST(GlslEndToEnd, GeometrySystemValuesComeFromThePayload) {
    constexpr const char* kFlatFragment =
        "#version 400\nflat in ivec2 ids;\nout vec4 c;\nvoid main() { c = vec4(ids, 0, 1); }\n";
    struct Case {
        const char* name;
        const char* version;
        const char* invocations;  // added to the input layout
        const char* primitive;    // the first id's expression
        const char* invocation;   // the second id's expression
        std::vector<uint32_t> registerTypes;
    };
    const Case cases[] = {
        {"no system value", "150", "", "0x5000", "0x6000", {}},
        {"primitive id", "150", "", "0x5000 + gl_PrimitiveIDIn", "0x6000", {10}},
        {"invocation id", "400", ", invocations = 2", "0x5000", "0x6000 + gl_InvocationID", {27}},
        {"both ids",
         "400",
         ", invocations = 2",
         "0x5000 + gl_PrimitiveIDIn",
         "0x6000 + gl_InvocationID",
         {10, 27}},
    };
    // The thread's payload, per half (the entry of each half): the entry
    // handle, the instance id (reversed, so that a read of the other half's
    // dword or of a header with its top bits cleared shows) and the
    // primitive id.
    constexpr uint32_t kHandles[2] = {3, 4}, kInstances[2] = {1, 0}, kPrimitives[2] = {0x21, 0x22};
    for (const Case& c : cases) {
        const bool readsPrimitive =
            std::find(c.registerTypes.begin(), c.registerTypes.end(), 10) != c.registerTypes.end();
        const bool readsInvocation =
            std::find(c.registerTypes.begin(), c.registerTypes.end(), 27) != c.registerTypes.end();
        const std::string geometry =
            std::string("#version ") + c.version + "\nlayout(points" + c.invocations +
            ") in;\nlayout(triangle_strip, max_vertices = 3) out;\nflat out ivec2 ids;\n"
            "void main() {\n  for (int i = 0; i < 3; ++i) {\n"
            "    gl_Position = gl_in[0].gl_Position + vec4(float(i));\n"
            "    ids = ivec2(" +
            c.primitive + ", " + c.invocation +
            ");\n"
            "    EmitVertex();\n  }\n  EndPrimitive();\n}\n";
        for (uint32_t family : {9u, 10u}) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << family);
            LinkedStage stages[kFragmentStage + 1];
            std::string log;
            ASSERT_TRUE(LinkStages({{kVertexStage, kTessVertex},
                                    {kGeometryStage, geometry},
                                    {kFragmentStage, kFlatFragment}},
                                   family, stages, &log))
                << log;
            const LinkedStage& stage = stages[kGeometryStage];
            ASSERT_TRUE(stage.il.error.empty()) << stage.il.error;
            EXPECT_EQ(SystemValueReads(stage), c.registerTypes)
                << sim_il::FormatListing(stage.il.instructions);
            const GlslNativeOutput& native = stage.native;
            ASSERT_TRUE(native.compiled) << native.error << "\n" << log;
            // The driver asks for the primitive id, which moves the payload
            // (the inputs) one register on.
            EXPECT_EQ(native.primitiveIdDelivered, readsPrimitive);
            EXPECT_EQ(native.payloadStartRegister, readsPrimitive ? 2u : 1u);

            EuInterpreter eu(static_cast<int32_t>(family));
            eu.SetVertexPairs(true);  // as the stage dispatches the thread
            // The thread header names each half's entry in dwords 0 and 1,
            // the instance ids in their bits 27-31.
            eu.Write<uint32_t>(0, 0, kHandles[0] | kInstances[0] << 27);
            eu.Write<uint32_t>(0, 1, kHandles[1] | kInstances[1] << 27);
            eu.Write<uint32_t>(1, 0, kPrimitives[0]);
            eu.Write<uint32_t>(1, 4, kPrimitives[1]);
            ASSERT_TRUE(RunKernel(family, native.kernels[0].code, &eu)) << eu.Error();
            EXPECT_TRUE(eu.Ended());
            // Four channels write one entry, eight channels (two instances,
            // or two primitives) both.
            const uint32_t halves = native.geometryDispatchMode == 0 ? 1 : 2;
            ASSERT_EQ(eu.Entries().size(), halves);
            for (uint32_t h = 0; h < halves; ++h) {
                SCOPED_TRACE(testing::Message() << "half " << h);
                const std::vector<uint8_t>& entry = eu.Entries()[kHandles[h]];
                const uint32_t ids[2] = {0x5000 + (readsPrimitive ? kPrimitives[h] : 0),
                                         0x6000 + (readsInvocation ? kInstances[h] : 0)};
                uint32_t vertices = 0;
                for (size_t at = 0; at + 8 <= entry.size(); at += 16)
                    vertices += memcmp(entry.data() + at, ids, 8) == 0 ? 1 : 0;
                EXPECT_EQ(vertices, 3u);
            }
        }
    }
}

// Compute shaders of local size 8 that store a uniform times their global
// invocation id into a storage buffer, compiled for families 9 to 12 and
// run on the EU interpreter as the dispatch runs one thread of group g: the
// thread header names the group, the kernel's own payload gives the local
// ids, the storage buffer is binding-table entry 0 and the default uniform
// block entry 40 (where the compute binding table holds constant buffer 0).
// Element id of the buffer holds scale * id in each of its components for
// the group's ids; a kernel that loses the uniform read, the stored data or
// the element stride leaves other values. The thread ends with the
// spawner's message sending back the thread header as dispatched (the
// interpreter refuses any other payload): a store or read whose message is
// assembled over register 0 loses it.
// Compiles one compute shader through the GLSL compiler and the back end
// for `family` into *native, which must hold one SIMD8 kernel.
void CompileComputeKernel8(const std::string& source, uint32_t family, GlslNativeOutput* native) {
    GlslSession session(CompatApi(), DriverExtensionNames(CliApi::kCompat));
    const GlslCompileOutput compiled = session.Compile({source}, kComputeStage);
    ASSERT_EQ(compiled.result, 0) << compiled.infoLog;
    GlslIlOutput generated;
    std::unique_ptr<KernelRecord> record = GenerateStageRecord(&session, kComputeStage, &generated);
    ASSERT_EQ(generated.result, 0) << generated.log;
    ASSERT_TRUE(record != nullptr && record->containerHandle != nullptr);
    *native = CompileNativeStage(*record->containerHandle->container, family);
    ASSERT_TRUE(native->compiled) << native->error;
    ASSERT_EQ(native->kernels.size(), 1u);
    ASSERT_EQ(native->kernels[0].channels, 8u);
}

TEST(GlslEndToEnd, ComputeKernelsStoreTheirUniformTimesTheirId) {
    const struct {
        const char* name;
        const char* source;
        uint32_t components;  // of an element, one element a channel
        // What invocation `id` stores when not the uniform times its id.
        float (*expected)(uint32_t id, float scale) = nullptr;
        // Reads shared memory, whose read message of families 10 and
        // later the EU interpreter does not run.
        bool readsShared = false;
    } cases[] = {
        {"a sized array",
         "#version 430\nlayout(local_size_x = 8) in;\nuniform float scale;\n"
         "layout(std430, binding = 0) buffer Out { float v[16]; };\n"
         "void main() { v[gl_GlobalInvocationID.x] = scale * float(gl_GlobalInvocationID.x); }\n",
         1},
        {"an array sized by the buffer",
         "#version 430\nlayout(local_size_x = 8) in;\nuniform float scale;\n"
         "layout(std430, binding = 0) buffer Out { float v[]; };\n"
         "void main() { v[gl_GlobalInvocationID.x] = scale * float(gl_GlobalInvocationID.x); }\n",
         1},
        {"vec4 elements of an array sized by the buffer",
         "#version 430\nlayout(local_size_x = 8) in;\nuniform float scale;\n"
         "layout(std430, binding = 0) buffer Out { vec4 v[]; };\n"
         "void main() { v[gl_GlobalInvocationID.x] = vec4(scale * "
         "float(gl_GlobalInvocationID.x)); }\n",
         4},
        // The barrier splits the kernel into blocks: the uniform read before
        // it stays live across them.
        {"a uniform read before a barrier",
         "#version 430\nlayout(local_size_x = 8) in;\nuniform float scale;\n"
         "layout(std430, binding = 0) buffer Out { float v[]; };\n"
         "void main() {\n"
         "  float s = scale;\n"
         "  barrier();\n"
         "  v[gl_GlobalInvocationID.x] = s * float(gl_GlobalInvocationID.x);\n"
         "}\n",
         1},
        // Each invocation reads the structure its neighbour wrote, and the
        // uniform across the barrier.
        {"a shared array of structures",
         "#version 430\nlayout(local_size_x = 8) in;\nuniform float scale;\n"
         "struct S { vec2 a; float b; };\nshared S sh[8];\n"
         "layout(std430, binding = 0) buffer Out { float v[]; };\n"
         "void main() {\n"
         "  uint l = gl_LocalInvocationID.x;\n"
         "  sh[l].a = vec2(float(l), float(l) * 2.0);\n"
         "  sh[l].b = float(l) * 3.0;\n"
         "  memoryBarrierShared();\n"
         "  barrier();\n"
         "  S o = sh[(l + 1u) & 7u];\n"
         "  v[gl_GlobalInvocationID.x] = (o.b + o.a.x * o.a.y) * scale;\n"
         "}\n",
         1,
         [](uint32_t id, float scale) {
             const float m = static_cast<float>((id + 1) & 7);
             return (m * 3.0f + m * m * 2.0f) * scale;
         },
         true},
    };
    constexpr uint32_t kStorageEntry = 0, kUniformEntry = 40, kGroup = 1;
    constexpr float kScale = 2.5f;
    for (uint32_t family : {9u, 10u, 11u, 12u})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << family);
            if (c.readsShared && family != 9) continue;
            GlslNativeOutput native;
            ASSERT_NO_FATAL_FAILURE(CompileComputeKernel8(c.source, family, &native));
            const GlslNativeKernel& kernel = native.kernels[0];
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.Write<uint32_t>(0, 1, kGroup);
            // Thread 0's local ids follow the constant block in the payload.
            const uint32_t first = native.computeConstantPairs * 32;
            ASSERT_GE(native.computePayload.size(), first + native.computePayloadRegisters * 32);
            for (uint32_t r = 0; r < native.computePayloadRegisters; ++r)
                for (uint32_t e = 0; e < 8; ++e) {
                    uint32_t word = 0;
                    memcpy(&word, native.computePayload.data() + first + r * 32 + e * 4, 4);
                    eu.Write<uint32_t>(1 + r, e, word);
                }
            std::vector<uint8_t>& uniforms = eu.Surfaces()[kUniformEntry];
            uniforms.assign(64, 0);
            memcpy(uniforms.data(), &kScale, 4);
            ASSERT_TRUE(RunKernel(family, kernel.code, &eu))
                << eu.Error() << "\n"
                << FormatNativeCode(family, kernel.code);
            EXPECT_TRUE(eu.Ended());
            const std::vector<uint8_t>& stored = eu.Surfaces()[kStorageEntry];
            const uint32_t element = 4 * c.components;
            ASSERT_EQ(stored.size(), element * 8 * (kGroup + 1));
            for (uint32_t id = 8 * kGroup; id < 8 * (kGroup + 1); ++id)
                for (uint32_t k = 0; k < c.components; ++k) {
                    float value = 0;
                    memcpy(&value, stored.data() + element * id + 4 * k, 4);
                    EXPECT_EQ(value, c.expected != nullptr ? c.expected(id, kScale)
                                                           : kScale * static_cast<float>(id))
                        << "id " << id << " component " << k;
                }
        }
}

// gl_NumWorkGroups reaches a compute kernel from its pushed register, the
// first of the constant block that the dispatch pushes after the thread
// header and before the thread's local ids: invocation id stores counts.x
// + 10 counts.y + 100 counts.z + id. Counts read from the thread header
// (where no register is named for them) store other values.
TEST(GlslEndToEnd, ComputeKernelsReadTheirWorkGroupCounts) {
    const char* source =
        "#version 430\nlayout(local_size_x = 8) in;\n"
        "layout(std430, binding = 0) buffer Out { uint v[]; };\n"
        "void main() { uint id = gl_GlobalInvocationID.x;\n"
        "  v[id] = gl_NumWorkGroups.x + 10u * gl_NumWorkGroups.y + 100u * gl_NumWorkGroups.z + id; "
        "}\n";
    constexpr uint32_t kStorageEntry = 0, kGroup = 1, kCounts[3] = {3, 5, 7};
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        GlslNativeOutput native;
        ASSERT_NO_FATAL_FAILURE(CompileComputeKernel8(source, family, &native));
        const GlslNativeKernel& kernel = native.kernels[0];
        // The constant block is the counts' register alone.
        ASSERT_EQ(native.computeConstantPairs, 1u);
        EuInterpreter eu(static_cast<int32_t>(family));
        eu.Write<uint32_t>(0, 1, kGroup);
        for (uint32_t c = 0; c < 3; ++c) eu.Write<uint32_t>(1, c, kCounts[c]);
        // The one thread's local ids x follow the constant block in the
        // payload buffer.
        const uint32_t first = native.computeConstantPairs * 32;
        ASSERT_GE(native.computePayload.size(), first + 32);
        const uint8_t* ids = native.computePayload.data() + first;
        for (uint32_t e = 0; e < 8; ++e) {
            uint32_t word = 0;
            memcpy(&word, ids + e * 4, 4);
            eu.Write<uint32_t>(2, e, word);
        }
        ASSERT_TRUE(RunKernel(family, kernel.code, &eu)) << eu.Error() << "\n"
                                                         << FormatNativeCode(family, kernel.code);
        EXPECT_TRUE(eu.Ended());
        const std::vector<uint8_t>& stored = eu.Surfaces()[kStorageEntry];
        ASSERT_EQ(stored.size(), 4u * 8 * (kGroup + 1));
        for (uint32_t id = 8 * kGroup; id < 8 * (kGroup + 1); ++id) {
            uint32_t value = 0;
            memcpy(&value, stored.data() + 4 * id, 4);
            EXPECT_EQ(value, kCounts[0] + 10 * kCounts[1] + 100 * kCounts[2] + id) << "id " << id;
        }
    }
}

// A stage's back-end compile allocates under a mark on the session's pool:
// it leaves the pool's marks, pages in use and current slot as it found
// them, and the pages it used serve the next compile, which asks the system
// for no more memory and gives the same IL.
TEST(GlslEndToEnd, BackEndCompileWorksUnderAMarkOfTheHostPool) {
    GlslSession session(CompatApi(), DriverExtensionNames(CliApi::kCompat));
    const GlslCompileOutput compiled = session.Compile(
        {"#version 330\nuniform vec4 u[4];\nout vec4 c;\nvoid main() {\n"
         "  vec4 v = gl_FragCoord;\n  for (int i = 0; i < 4; ++i) v = v * u[i] + v.yzwx;\n"
         "  c = normalize(v);\n}\n"},
        kFragmentStage);
    ASSERT_EQ(compiled.result, 0) << compiled.infoLog;
    CompilerPool* pool = session.host.pool;
    auto freePages = [pool] {
        size_t n = 0;
        for (CompilerPoolPage* p = pool->freePages; p != nullptr; p = p->next) ++n;
        return n;
    };
    const size_t freeBefore = freePages();
    int32_t allocations = pool->allocationCount;
    const size_t marks = pool->marks.size();
    CompilerPoolPage* inUse = pool->inUsePages;
    CompilerPool* const current = GetCurrentCompilerPool();
    std::vector<uint8_t> streams[2];
    uint64_t reserved[2] = {};
    for (int k = 0; k < 2; ++k) {
        GlslIlOutput generated;
        std::unique_ptr<KernelRecord> record =
            GenerateStageRecord(&session, kFragmentStage, &generated);
        ASSERT_EQ(generated.result, 0) << generated.log;
        ASSERT_TRUE(record != nullptr && record->containerHandle != nullptr);
        const ShaderContainer* c = record->containerHandle->container;
        streams[k].assign(c->il, c->il + c->ilLength);
        reserved[k] = pool->bytesReserved;
        EXPECT_EQ(pool->marks.size(), marks);
        EXPECT_EQ(pool->inUsePages, inUse);
        // The compile allocated from the host's pool, and its pages are back
        // on the pool's free list.
        EXPECT_GT(pool->allocationCount, allocations);
        allocations = pool->allocationCount;
        EXPECT_GE(freePages(), freeBefore);
        EXPECT_EQ(GetCurrentCompilerPool(), current);
    }
    EXPECT_EQ(reserved[1], reserved[0]);
    EXPECT_FALSE(streams[0].empty());
    EXPECT_EQ(streams[1], streams[0]);
}

}  // namespace
