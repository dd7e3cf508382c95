// ARB vertex and fragment programs compiled on a context, translated to IL
// and run on the IL interpreter against values computed here from the ARB
// instruction definitions.
#include <libdrm/i915_drm.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "compiler/backend/shader_container.h"
#include "gl/arb/arb_compile.h"
#include "gl/arb/arb_draw_refresh.h"
#include "gl/arb/arb_parameters.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_state_vectors.h"
#include "gl/arb/arb_translator.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/state/raster_state.h"
#include "hw/buffer_surface_state.h"
#include "hw/hw_state_shadow.h"
#include "os/gpu_resource.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"
#include "sim/kernel/sim_kernel.h"
#include "tests/hw/hw_fixture.h"

namespace {

using V = std::array<float, 4>;
using sim_il::AsFloat;
using sim_il::AsWord;

sim_il::Vec4 Words(const V& v) {
    return {AsWord(v[0]), AsWord(v[1]), AsWord(v[2]), AsWord(v[3])};
}
V ToFloats(const sim_il::Vec4& w) {
    return {AsFloat(w[0]), AsFloat(w[1]), AsFloat(w[2]), AsFloat(w[3])};
}

// The two attribute inputs and the constant of every case.
const V kA = {0.5f, -2.0f, 3.0f, 0.25f};
const V kB = {1.5f, 4.0f, -0.5f, 2.0f};
const V kC = {-1.0f, 0.75f, 2.0f, -3.0f};

V Each(const std::function<float(int)>& f) {
    return {f(0), f(1), f(2), f(3)};
}
V Splat(float x) {
    return {x, x, x, x};
}
float Dot3(const V& a, const V& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// An ARB LIT of s.
V Lit(const V& s) {
    const float x = std::max(s[0], 0.0f), y = std::max(s[1], 0.0f);
    const float w = std::clamp(s[3], -128.0f, 128.0f);
    return {1.0f, x, s[0] > 0 ? std::pow(y, w) : 0.0f, 1.0f};
}

class ArbTranslationTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    void TearDown() override {
        if (program_ != nullptr) DestroyArbProgram(context_, program_);
        if (container_ != nullptr) DestroyShaderContainer(&container_);
        HwTest::TearDown();
    }

    // Compiles `text` as `kind`; true on success.
    bool Compile(uint32_t kind, const std::string& text) {
        if (program_ != nullptr) DestroyArbProgram(context_, program_);
        program_ = CreateArbProgram(context_, kind, 1, GetArbProgramKind());
        if (program_ == nullptr) return false;
        const bool ok = CompileArbProgram(context_, kind, 0x8875, static_cast<int32_t>(text.size()),
                                          text.data(), program_);
        EXPECT_TRUE(ok) << context_->arbProgramState.compile.errorString << "\n" << text;
        return ok;
    }

    // Translates the compiled program for `state` into a fresh container,
    // decodes it and loads the interpreter's inputs and constants.
    uint32_t Translate(const ArbTranslationState& state) {
        if (container_ != nullptr) DestroyShaderContainer(&container_);
        const uint32_t made = program_->kind == 0 ? CreateVertexShaderContainer(2, &container_)
                                                  : CreateFragmentShaderContainer(2, &container_);
        EXPECT_EQ(made & 1, 1u);
        uint32_t status = 0;
        if (program_->kind == 0) {
            status = static_cast<ArbVertexTranslator*>(program_->translator)
                         ->PrepareAndTranslate(state, container_);
        } else {
            status = static_cast<ArbFragmentTranslator*>(program_->translator)
                         ->PrepareAndTranslate(state, container_);
        }
        if (status != 0) return status;
        EXPECT_EQ(container_->lostDeclarations, 0);
        il_ = sim_il::DecodeContainer(*container_);
        EXPECT_EQ(il_.error, "");
        interpreter_ = sim_il::Interpreter();
        LoadConstants();
        return 0;
    }

    ArbProgramTranslator& T() { return *program_->translator; }

    // Parameter values below the program's count from its state values;
    // extra constants from `extras`.
    void LoadConstants() {
        ArbProgramTranslator& t = T();
        const bool buffer = t.limits.constantType == kArbConstantBufferStorage;
        std::vector<sim_il::Vec4>& cb = interpreter_.constantBuffers[0];
        cb.assign(t.limits.parameters, sim_il::Vec4{});
        // A vertex buffer holds the whole parameter array: relative reads
        // reach entries no instruction names.
        if (buffer && program_->kind == 0) {
            for (uint32_t i = 0; i < program_->parameterCount; ++i) {
                cb[i] =
                    Words({program_->stateValues[i].value[0], program_->stateValues[i].value[1],
                           program_->stateValues[i].value[2], program_->stateValues[i].value[3]});
            }
        }
        for (uint32_t slot = 0; slot < t.limits.parameters; ++slot) {
            const ArbRegisterMapEntry& e = t.parameterMap[slot];
            if (e.used == 0) continue;
            const auto index = static_cast<uint32_t>(e.index);
            V value{};
            if (index < program_->parameterCount) {
                for (int c = 0; c < 4; ++c) value[c] = program_->stateValues[index].value[c];
            } else if (extras_.count(index) != 0) {
                value = extras_[index];
            }
            if (!buffer) {
                interpreter_.constants[slot] = Words(value);
            } else {
                // Vertex buffers address by parameter index, fragment ones by
                // slot.
                cb[program_->kind == 0 ? index : slot] = Words(value);
            }
        }
    }

    // Runs the IL with IL inputs 7 and 8 set to kA and kB.
    void Run() {
        interpreter_.inputs[7] = Words(kA);
        interpreter_.inputs[8] = Words(kB);
        ASSERT_TRUE(interpreter_.Run(il_.instructions)) << interpreter_.Error() << "\n"
                                                        << sim_il::FormatListing(il_.instructions);
    }
    std::string Listing() const { return sim_il::FormatListing(il_.instructions); }
    V Output(uint32_t reg) { return ToFloats(interpreter_.outputs[reg]); }

    ArbProgram* program_ = nullptr;
    ShaderContainer* container_ = nullptr;
    sim_il::DecodedProgram il_;
    sim_il::Interpreter interpreter_;
    std::map<uint32_t, V> extras_;
};

void ExpectNear(const V& got, const V& want, const std::string& what, uint32_t mask = 0xF) {
    for (int c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        const float tolerance = 1e-5f * std::max(1.0f, std::fabs(want[c]));
        EXPECT_NEAR(got[c], want[c], tolerance) << what << " component " << c;
    }
}

const std::string kVertexHeader =
    "!!ARBvp1.0\nATTRIB a = vertex.texcoord[0];\nATTRIB b = vertex.texcoord[1];\n"
    "PARAM c = {-1.0, 0.75, 2.0, -3.0};\nPARAM k = {2.5, 8.0, 0.375, 0.0};\nTEMP t;\n";
const std::string kFragmentHeader =
    "!!ARBfp1.0\nATTRIB a = fragment.texcoord[0];\nATTRIB b = fragment.texcoord[1];\n"
    "PARAM c = {-1.0, 0.75, 2.0, -3.0};\nTEMP t;\n";

struct OpCase {
    const char* op;
    std::string sources;
    V expected;
};

// The arithmetic shared by both kinds, with a, b, c as above.
std::vector<OpCase> CommonCases() {
    return {
        {"ABS", "a", Each([](int i) { return std::fabs(kA[i]); })},
        {"ABS", "-a", Each([](int i) { return std::fabs(kA[i]); })},
        {"FLR", "a", Each([](int i) { return std::floor(kA[i]); })},
        {"FRC", "b", Each([](int i) { return kB[i] - std::floor(kB[i]); })},
        {"EX2", "a.x", Splat(std::exp2(kA[0]))},
        {"LG2", "b.y", Splat(2.0f)},
        {"RCP", "b.x", Splat(1.0f / kB[0])},
        {"RSQ", "a.y", Splat(1.0f / std::sqrt(2.0f))},
        {"MOV", "-a.wzyx", {-kA[3], -kA[2], -kA[1], -kA[0]}},
        {"MOV", "a.y", Splat(kA[1])},
        {"POW", "b.y, a.x", Splat(2.0f)},
        {"ADD", "a, b", Each([](int i) { return kA[i] + kB[i]; })},
        {"SUB", "a, -b", Each([](int i) { return kA[i] + kB[i]; })},
        {"SUB", "a, b", Each([](int i) { return kA[i] - kB[i]; })},
        {"MUL", "a, c", Each([](int i) { return kA[i] * kC[i]; })},
        {"MAX", "a, b", Each([](int i) { return std::max(kA[i], kB[i]); })},
        {"MIN", "a, b", Each([](int i) { return std::min(kA[i], kB[i]); })},
        {"DP3", "a, b", Splat(Dot3(kA, kB))},
        {"DP4", "a, b", Splat(Dot3(kA, kB) + kA[3] * kB[3])},
        {"DPH", "a, b", Splat(Dot3(kA, kB) + kB[3])},
        {"XPD",
         "a, b",
         {kA[1] * kB[2] - kA[2] * kB[1], kA[2] * kB[0] - kA[0] * kB[2],
          kA[0] * kB[1] - kA[1] * kB[0], 0.0f}},
        {"SGE", "a, b", Each([](int i) { return kA[i] >= kB[i] ? 1.0f : 0.0f; })},
        {"SLT", "a, b", Each([](int i) { return kA[i] < kB[i] ? 1.0f : 0.0f; })},
        {"MAD", "a, b, c", Each([](int i) { return kA[i] * kB[i] + kC[i]; })},
        {"DST", "a, b", {1.0f, kA[1] * kB[1], kA[2], kB[3]}},
        {"DST", "-a, b", {1.0f, -kA[1] * kB[1], -kA[2], kB[3]}},
        {"LIT", "b", Lit(kB)},
        {"LIT", "a.zxyw", Lit({kA[2], kA[0], kA[1], kA[3]})},
        {"LIT", "c", Lit(kC)},
        {"LIT", "{1.0, 0.5, 0.0, 200.0}", Lit({1.0f, 0.5f, 0.0f, 200.0f})},
        {"SWZ", "a, -x, 0, 1, -w", {-kA[0], 0.0f, 1.0f, -kA[3]}},
        {"SWZ", "a, y, -z, -1, x", {kA[1], -kA[2], -1.0f, kA[0]}},
    };
}

// ARB vertex program results are written to result.texcoord[0] (IL
// output 7).
TEST_F(ArbTranslationTest, VertexOpcodesAgreeWithTheirDefinitions) {
    std::vector<OpCase> cases = CommonCases();
    cases.push_back({"EXP", "a.z", {8.0f, 0.0f, 8.0f, 1.0f}});
    cases.push_back({"EXP", "k.x", {4.0f, 0.5f, std::exp2(2.5f), 1.0f}});
    cases.push_back({"LOG", "k.y", {3.0f, 1.0f, 3.0f, 1.0f}});
    cases.push_back({"LOG", "a.y", {1.0f, 1.0f, 1.0f, 1.0f}});
    cases.push_back({"LOG", "k.z", {-2.0f, 1.5f, std::log2(0.375f), 1.0f}});
    for (const OpCase& c : cases) {
        const std::string text =
            kVertexHeader + c.op + " t, " + c.sources + ";\nMOV result.texcoord[0], t;\nEND\n";
        ASSERT_TRUE(Compile(0, text));
        ASSERT_EQ(Translate({}), 0u) << text;
        ASSERT_NO_FATAL_FAILURE(Run());
        ExpectNear(Output(7), c.expected, text);
    }
}

// A temporary read before any write holds (0, 0, 0, 1): its implicit first
// write reads the constant through a parameter binding, so both kinds pass
// the device compile and give that value, alone and beside other reads.
TEST_F(ArbTranslationTest, TemporariesReadBeforeAnyWriteHoldZeroZeroZeroOne) {
    const struct {
        uint32_t kind;
        std::string text;
        uint32_t output;
        V expected;
    } cases[] = {
        {0, kVertexHeader + "MOV result.texcoord[0], t;\nEND\n", 7, {0, 0, 0, 1}},
        {0, kVertexHeader + "TEMP u;\nADD result.texcoord[0], t, u;\nEND\n", 7, {0, 0, 0, 2}},
        {1, kFragmentHeader + "MOV result.color, t;\nEND\n", 0, {0, 0, 0, 1}},
        {1, kFragmentHeader + "MAD result.color, a, c, t;\nEND\n", 0,
         Each([](int i) { return kA[i] * kC[i] + (i == 3 ? 1.0f : 0.0f); })},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Compile(c.kind, c.text));
        ASSERT_EQ(Translate({}), 0u) << c.text;
        ASSERT_NO_FATAL_FAILURE(Run());
        ExpectNear(Output(c.output), c.expected, c.text);
    }
}

TEST_F(ArbTranslationTest, FragmentOpcodesAndTheirSaturatingForms) {
    std::vector<OpCase> cases = CommonCases();
    cases.push_back({"COS", "a.z", Splat(std::cos(kA[2]))});
    cases.push_back({"SIN", "b.w", Splat(std::sin(kB[3]))});
    cases.push_back({"CMP", "c, a, b", Each([](int i) { return kC[i] < 0 ? kA[i] : kB[i]; })});
    cases.push_back(
        {"LRP", "a, b, c", Each([](int i) { return kA[i] * kB[i] + (1 - kA[i]) * kC[i]; })});
    for (const OpCase& c : cases) {
        for (const bool saturate : {false, true}) {
            const std::string op = std::string(c.op) + (saturate ? "_SAT" : "");
            const std::string text =
                kFragmentHeader + op + " t, " + c.sources + ";\nMOV result.color, t;\nEND\n";
            ASSERT_TRUE(Compile(1, text));
            ASSERT_EQ(Translate({}), 0u) << text;
            ASSERT_NO_FATAL_FAILURE(Run());
            V want = c.expected;
            if (saturate) want = Each([&](int i) { return std::clamp(want[i], 0.0f, 1.0f); });
            ExpectNear(Output(0), want, text);
        }
    }
    // SCS writes cosine and sine of the scalar into x and y.
    ASSERT_TRUE(Compile(1, kFragmentHeader + "SCS t.xy, a.z;\nMOV result.color, t;\nEND\n"));
    ASSERT_EQ(Translate({}), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectNear(Output(0), {std::cos(kA[2]), std::sin(kA[2]), 0, 0}, "SCS", 0x3);
}

TEST_F(ArbTranslationTest, EveryWriteMaskOfBothKinds) {
    static const char* const kComponents = "xyzw";
    for (uint32_t kind = 0; kind < 2; ++kind) {
        for (uint32_t mask = 1; mask < 16; ++mask) {
            std::string suffix = ".";
            for (uint32_t c = 0; c < 4; ++c)
                if ((mask >> c) & 1) suffix += kComponents[c];
            const std::string text =
                (kind == 0 ? kVertexHeader : kFragmentHeader) + "MOV t, c;\nMOV t" + suffix +
                ", -a;\n" +
                (kind == 0 ? "MOV result.texcoord[0], t;\n" : "MOV result.color, t;\n") + "END\n";
            ASSERT_TRUE(Compile(kind, text));
            ASSERT_EQ(Translate({}), 0u);
            ASSERT_NO_FATAL_FAILURE(Run());
            const V want = Each([&](int i) { return (mask >> i) & 1 ? -kA[i] : kC[i]; });
            ExpectNear(Output(kind == 0 ? 7 : 0), want, text);
        }
    }
}

TEST_F(ArbTranslationTest, VertexRelativeAddressingReadsThroughTheAddressRegister) {
    const std::string text =
        kVertexHeader +
        "PARAM arr[4] = { {1,2,3,4}, {5,6,7,8}, {9,10,11,12}, {13,14,15,16} };\n"
        "ADDRESS A0;\nARL A0.x, b.x;\nMOV result.texcoord[0], arr[A0.x + 2];\n"
        "SWZ result.texcoord[1], arr[A0.x + 1], -w, 1, x, 0;\nEND\n";
    ASSERT_TRUE(Compile(0, text));
    ASSERT_EQ(Translate({}), 0u);
    // A relatively addressed array makes the constants a buffer, indexed by
    // parameter; the address register is temporary 31.
    EXPECT_EQ(T().limits.constantType, kArbConstantBufferStorage);
    EXPECT_NE(Listing().find("t31"), std::string::npos) << Listing();
    ASSERT_NO_FATAL_FAILURE(Run());
    // floor(1.5) = 1: elements 3 and 2.
    ExpectNear(Output(7), {13, 14, 15, 16}, "relative MOV");
    ExpectNear(Output(8), {-12, 1, 9, 0}, "relative SWZ");
}

TEST_F(ArbTranslationTest, VertexPositionDefaultsToTheFirstAttribute) {
    ASSERT_TRUE(Compile(0, kVertexHeader + "MOV result.texcoord[0], a;\nEND\n"));
    ASSERT_EQ(Translate({}), 0u);
    interpreter_.inputs[0] = Words({1, 2, 3, 4});
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectNear(Output(0), {1, 2, 3, 4}, "position");
    // Reading only a.xy marks input 7 with mask 3.
    ASSERT_TRUE(Compile(0, kVertexHeader + "MOV result.texcoord[0], a.xyyx;\nEND\n"));
    ASSERT_EQ(Translate({}), 0u);
    EXPECT_EQ(GetComponentMask(&container_->inputs, 7), 0x3u);
}

TEST_F(ArbTranslationTest, PositionInvariantProgramsAndTheirConstants) {
    const std::string header =
        "!!ARBvp1.0\nOPTION ARB_position_invariant;\n" + kVertexHeader.substr(11);
    const std::string body = "MOV result.texcoord[0], a;\nEND\n";
    std::string params;
    for (int i = 0; i < 58; ++i)
        params += "PARAM p" + std::to_string(i) + " = {" + std::to_string(i) + ".0};\n";
    // c, k and 58 parameters and 4 rows: 64 constants with no clip plane.
    ASSERT_TRUE(Compile(0, header + params + "ADD t, p0, p57;\n" + body));
    ASSERT_EQ(program_->parameterCount, 60u) << "the fixture assumes 60 parameters";
    ASSERT_EQ(Translate({}), 0u);
    EXPECT_EQ(T().limits.constantType, kArbConstantRegisterStorage);
    ArbTranslationState clip;
    clip.clipPlaneMask = 0x4;
    ASSERT_EQ(Translate(clip), 0u);
    EXPECT_EQ(T().limits.constantType, kArbConstantBufferStorage);
    EXPECT_EQ(static_cast<ArbVertexProgram*>(program_)->clipPlaneConstant[2], 64u);

    // The rows after the parameters transform attribute 0; the clip plane
    // gives clip distance 0 (output 15, x).
    ASSERT_TRUE(Compile(0, header + body));
    const uint32_t n = program_->parameterCount;
    extras_ = {{n, {1, 0, 0, 1}},
               {n + 1, {0, 2, 0, 0}},
               {n + 2, {0, 0, 3, 0}},
               {n + 3, {0, 0, 0, 1}},
               {n + 4, {1, 1, 1, 1}}};
    ASSERT_EQ(Translate(clip), 0u);
    interpreter_.inputs[0] = Words({2, 3, 4, 1});
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectNear(Output(0), {3, 6, 12, 1}, "position");
    EXPECT_FLOAT_EQ(Output(15)[0], 10.0f);
}

TEST_F(ArbTranslationTest, SmoothPointsMoveThePointSizeThroughAScratchRegister) {
    ASSERT_TRUE(Compile(0, kVertexHeader + "MOV result.pointsize, b.y;\nEND\n"));
    ArbTranslationState smooth;
    smooth.smoothPoints = 1;
    ASSERT_EQ(Translate(smooth), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());
    const float p = kB[1];
    EXPECT_FLOAT_EQ(Output(1)[0], p);
    ExpectNear(Output(18), {1 / (3 * p), -1 / (3 * p), 0, 0}, "point vector");
    // Without emulation the move writes output 1 directly and output 18 is
    // never written.
    ASSERT_EQ(Translate({}), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_FLOAT_EQ(Output(1)[0], p);
    EXPECT_EQ(interpreter_.outputs.count(18), 0u);
}

TEST_F(ArbTranslationTest, FragmentColourDepthAndDrawBuffers) {
    // A program without a colour write gives opaque black.
    ASSERT_TRUE(Compile(1, kFragmentHeader + "MOV t, a;\nEND\n"));
    ASSERT_EQ(Translate({}), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectNear(Output(0), {0, 0, 0, 1}, "default colour");
    // result.color over three draw buffers; none with no draw buffer.
    ASSERT_TRUE(Compile(1, kFragmentHeader + "MOV result.color, b;\nEND\n"));
    ArbTranslationState three;
    three.drawBufferCount = 3;
    ASSERT_EQ(Translate(three), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());
    for (uint32_t i = 0; i < 3; ++i) ExpectNear(Output(i), kB, "colour " + std::to_string(i));
    ArbTranslationState none;
    none.drawBufferCount = 0;
    ASSERT_EQ(Translate(none), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectNear(Output(0), {0, 0, 0, 1}, "no draw buffer");
    // A depth write without z is dropped; with it only z is written.
    ASSERT_TRUE(Compile(1, kFragmentHeader + "MOV result.depth.x, a;\nEND\n"));
    ASSERT_EQ(Translate({}), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_EQ(interpreter_.outputs.count(8), 0u);
    ASSERT_TRUE(Compile(1, kFragmentHeader + "MOV result.depth, b.w;\nEND\n"));
    ASSERT_EQ(Translate({}), 0u);
    ASSERT_NO_FATAL_FAILURE(Run());
    EXPECT_FLOAT_EQ(Output(8)[2], kB[3]);
    EXPECT_EQ(GetComponentMask(&container_->outputs, 8), 0x4u);
}

TEST_F(ArbTranslationTest, KilDiscardsWhenAnySelectedComponentIsNegative) {
    struct Case {
        std::string source;
        bool discarded;
    } cases[] = {{"a", true},       {"b.xyxy", false}, {"-b.z", false},
                 {"c.yzyz", false}, {"-a.xxxx", true}, {"b", true}};
    for (const Case& c : cases) {
        ASSERT_TRUE(Compile(1, kFragmentHeader + "KIL " + c.source + ";\nEND\n"));
        ASSERT_EQ(Translate({}), 0u);
        ASSERT_NO_FATAL_FAILURE(Run());
        EXPECT_EQ(interpreter_.discarded, c.discarded) << c.source;
    }
}

TEST_F(ArbTranslationTest, SamplingReadsTheBoundUnit) {
    for (const char* op : {"TEX", "TXP", "TXB"}) {
        ASSERT_TRUE(Compile(1, kFragmentHeader + op + " result.color, b, texture[2], 2D;\nEND\n"));
        ASSERT_EQ(Translate({}), 0u);
        sim_il::Texture texture;
        texture.width = texture.height = 2;
        texture.Resize();
        for (uint32_t i = 0; i < 4; ++i)
            texture.At(i % 2, i / 2, 0) = Words({float(i), 0.5f, 0.25f, 1});
        interpreter_.textures[2] = texture;
        interpreter_.samplers[2].wrap[0] = interpreter_.samplers[2].wrap[1] =
            sim_il::SamplerState::kRepeat;
        ASSERT_NO_FATAL_FAILURE(Run());
        // b = (1.5, 4, ...): repeat gives texel (1, 0); TXP divides by w = 2
        // first: (0.75, 2) gives texel (1, 0) as well.
        ExpectNear(Output(0), {1, 0.5f, 0.25f, 1}, op);
    }
    // A plain 2D TEX reads only xy of its coordinate.
    ASSERT_TRUE(Compile(1, kFragmentHeader + "TEX result.color, a, texture[0], 2D;\nEND\n"));
    ASSERT_EQ(Translate({}), 0u);
    EXPECT_EQ(GetComponentMask(&container_->inputs, 7), 0x3u);
    ASSERT_TRUE(Compile(1, kFragmentHeader + "TXP result.color, a, texture[0], 2D;\nEND\n"));
    ASSERT_EQ(Translate({}), 0u);
    EXPECT_EQ(GetComponentMask(&container_->inputs, 7), 0xFu);
}

TEST_F(ArbTranslationTest, PointEmulationModes) {
    ASSERT_TRUE(Compile(1, kFragmentHeader + "MOV result.color, b;\nEND\n"));
    // Mode 1 discards outside the disc around the point's centre.
    ArbTranslationState discard;
    discard.pointEmulationMode = 1;
    for (const auto& [coordinate, out] :
         {std::pair{V{0.5f, 0.6f, 0, 0}, false}, std::pair{V{0.95f, 0.95f, 0, 0}, true}}) {
        ASSERT_EQ(Translate(discard), 0u);
        interpreter_.inputs[17] = Words(coordinate);
        ASSERT_NO_FATAL_FAILURE(Run());
        EXPECT_EQ(interpreter_.discarded, out);
    }
    // Mode 2 scales alpha by the share of nine sub-samples in the disc: at
    // the centre with d = 0.1 all nine are inside.
    ArbTranslationState coverage;
    coverage.pointEmulationMode = 2;
    ASSERT_EQ(Translate(coverage), 0u);
    interpreter_.inputs[17] = Words({0.5f, 0.5f, 0, 0});
    interpreter_.inputs[18] = Words({0.1f, -0.1f, 0, 0});
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectNear(Output(0), {kB[0], kB[1], kB[2], kB[3]}, "centre");
    // At (0.5, 0.95) the row at y + 0.1 falls outside: six of nine.
    ASSERT_EQ(Translate(coverage), 0u);
    interpreter_.inputs[17] = Words({0.5f, 0.95f, 0, 0});
    interpreter_.inputs[18] = Words({0.1f, -0.1f, 0, 0});
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectNear(Output(0), {kB[0], kB[1], kB[2], kB[3] * 6.0f / 9.0f}, "edge");
    coverage.pointEmulationMode = 3;
    EXPECT_EQ(Translate(coverage), kArbTranslateNoMapping);
}

TEST_F(ArbTranslationTest, ConstantRegistersFollowFirstUseAndFogOptionsRecordTheirMode) {
    ASSERT_TRUE(Compile(1, kFragmentHeader +
                               "PARAM p = {5, 5, 5, 5};\nPARAM q = {7, 7, 7, 7};\nADD t, q, p;\n"
                               "MOV result.color, t;\nEND\n"));
    ASSERT_EQ(Translate({}), 0u);
    // q (parameter 2) is read first and takes constant register 0.
    EXPECT_EQ(T().parameterMap[0].index, 2);
    EXPECT_EQ(T().parameterMap[1].index, 1);
    ASSERT_NO_FATAL_FAILURE(Run());
    ExpectNear(Output(0), Splat(12.0f), "sum");
    struct Fog {
        const char* option;
        uint8_t mode;
    } fogs[] = {{"ARB_fog_linear", 0}, {"ARB_fog_exp", 1}, {"ARB_fog_exp2", 2}};
    for (const Fog& f : fogs) {
        ASSERT_TRUE(Compile(1, std::string("!!ARBfp1.0\nOPTION ") + f.option +
                                   ";\nMOV result.color, fragment.color;\nEND\n"));
        auto* fp = static_cast<ArbFragmentProgram*>(program_);
        EXPECT_EQ(fp->fogEnabled, 1);
        EXPECT_EQ(fp->fogMode, f.mode);
        ASSERT_EQ(Translate({}), 0u);
        interpreter_.inputs[2] = Words(kC);
        ASSERT_NO_FATAL_FAILURE(Run());
        ExpectNear(Output(0), kC, f.option);
    }
}

TEST_F(ArbTranslationTest, CompileBuildsAndPublishesCounts) {
    ASSERT_TRUE(
        Compile(1, kFragmentHeader + "TEX t, a, texture[0], 2D;\nMUL result.color, t, c;\nEND\n"));
    auto* fp = static_cast<ArbFragmentProgram*>(program_);
    EXPECT_EQ(fp->valid, 1);
    EXPECT_EQ(fp->countsValid, 1);
    EXPECT_EQ(fp->textureInstructionCount, 1u);
    // The default colour move and the multiply.
    EXPECT_EQ(fp->aluInstructionCount, 2u);
    EXPECT_EQ(fp->textureCoordinateMasks[0], 0x3u);
    EXPECT_EQ(fp->compiledFor, context_);
    EXPECT_NE(static_cast<ArbFragmentTranslator*>(program_->translator)->kernel, nullptr);
    // The vertex program gets its kernel too, on every family.
    DestroyArbProgram(context_, program_);
    program_ = nullptr;
    Close();
    FOR_EACH_FAMILY({
        ASSERT_TRUE(Compile(0, kVertexHeader + "MUL result.position, a, c;\nEND\n"));
        EXPECT_EQ(program_->valid, 1);
        EXPECT_NE(static_cast<ArbVertexTranslator*>(program_->translator)->kernel, nullptr);
        EXPECT_EQ(program_->inputsUsed, 1u);
        DestroyArbProgram(context_, program_);
        program_ = nullptr;
    });
}

}  // namespace

namespace {

TEST_F(ArbTranslationTest, ConstantRegistersTakeChangedParametersOnce) {
    ASSERT_TRUE(Compile(0,
                        "!!ARBvp1.0\nOPTION ARB_position_invariant;\nPARAM e = program.env[3];\n"
                        "PARAM k = {1, 2, 3, 4};\nTEMP t;\nADD t, k, e;\n"
                        "MOV result.texcoord[0], t;\nEND\n"));
    // Translated again for constant registers (this context's kernels
    // read a constant buffer).
    ASSERT_EQ(Translate(ArbTranslationState{}), 0u);
    HwContext& hw = context_->device.hw;
    ASSERT_NE(hw.constantStaging[0], nullptr);
    auto& vt = *static_cast<ArbVertexTranslator*>(program_->translator);
    ASSERT_EQ(vt.limits.constantType, kArbConstantRegisterStorage);
    auto reg = [&](int32_t slot) {
        const float* r = reinterpret_cast<const float*>(hw.constantStaging[0]) + 4 * slot;
        return V{r[0], r[1], r[2], r[3]};
    };
    const int32_t k = vt.ParameterSlot(1), e = vt.ParameterSlot(0);
    ASSERT_GE(k, 0);
    ASSERT_GE(e, 0);
    hw.dirty = 0;
    EXPECT_EQ(vt.UpdateConstantRegisters(context_), 0u);
    EXPECT_EQ(reg(k), (V{1, 2, 3, 4}));
    EXPECT_NE(hw.dirty & kHwDirtyPushConstantsAll, 0u);
    // The identity modelview-projection's rows follow the parameters.
    EXPECT_EQ(reg(vt.ParameterSlot(2)), (V{1, 0, 0, 0}));
    EXPECT_EQ(reg(vt.ParameterSlot(5)), (V{0, 0, 0, 1}));
    // Nothing changed: nothing is marked.
    hw.dirty = 0;
    EXPECT_EQ(vt.UpdateConstantRegisters(context_), 0u);
    EXPECT_EQ(hw.dirty & kHwDirtyPushConstantsAll, 0u);
    // A new environment value reaches its register after the refresh.
    SetProgramEnvParameter(context_, 0, 3, 5, 6, 7, 8);
    EXPECT_TRUE(RefreshArbProgramParameters(context_, program_));
    EXPECT_EQ(vt.UpdateConstantRegisters(context_), 0u);
    EXPECT_EQ(reg(e), (V{5, 6, 7, 8}));
    EXPECT_NE(hw.dirty & kHwDirtyPushConstantsAll, 0u);
}

}  // namespace

namespace {

TEST_F(ArbTranslationTest, DrawRefreshUploadsChangedStateOfTheCurrentProgram) {
    ASSERT_TRUE(Compile(
        0, kVertexHeader + "PARAM f = state.fog.color;\nMOV result.texcoord[0], f;\nEND\n"));
    ASSERT_EQ(Translate(ArbTranslationState{}), 0u);  // constant registers
    ArbProgram*& current = context_->arbProgramState.programs[kArbCurrentSlot];
    ArbProgram* saved = current;
    current = program_;
    auto& vt = *static_cast<ArbVertexTranslator*>(program_->translator);
    const int32_t slot = vt.ParameterSlot(2);  // c, k, then f
    ASSERT_GE(slot, 0);
    const GLfloat fog[4] = {0.5f, 0.25f, 0.125f, 1.0f};
    gl::glFogfv(GL_FOG_COLOR, fog);
    // While a GLSL vertex stage is in use nothing is fetched and the word
    // stays.
    context_->validation.inputs.programHasVertexStage = 1;
    RefreshVertexProgramState(context_);
    EXPECT_NE(context_->glState.fixedVertexParamDirty & 0x80u, 0u);
    context_->validation.inputs.programHasVertexStage = 0;
    RefreshVertexProgramState(context_);
    const float* r =
        reinterpret_cast<const float*>(context_->device.hw.constantStaging[0]) + 4 * slot;
    EXPECT_EQ((V{r[0], r[1], r[2], r[3]}), (V{0.5f, 0.25f, 0.125f, 1.0f}));
    EXPECT_EQ(context_->glState.fixedVertexParamDirty & 0x1FFF9BFu, 0u);
    current = saved;
}

}  // namespace

namespace {

// A vertex program of ten parameters in constant-buffer storage: slices of
// 160 bytes rounded to 192 follow each other in a first storage of 16 KiB
// until the next would reach its end, then the storage is replaced and the
// slices start again at 0; each slice holds the parameter values.
TEST_F(ArbTranslationTest, ConstantBufferSlicesRunThroughTheRingAndWrap) {
    ASSERT_TRUE(Compile(0,
                        "!!ARBvp1.0\nPARAM p[10] = { program.env[0..9] };\nADDRESS a;\n"
                        "ARL a.x, vertex.attrib[1].x;\nMOV result.position, p[a.x];\nEND\n"));
    auto& vt = *static_cast<ArbVertexTranslator*>(program_->translator);
    ASSERT_EQ(vt.limits.constantType, kArbConstantBufferStorage);
    for (uint32_t i = 0; i < 10; ++i) {
        const float f = static_cast<float>(i);
        SetProgramEnvParameter(context_, 0, i, f, f + 0.5f, -f, 2 * f);
    }
    ASSERT_TRUE(RefreshArbProgramParameters(context_, program_));
    ASSERT_GE(vt.parametersUsed, 10u);
    constexpr uint32_t kSlice = 192, kCapacity = 16384;
    // Slice k is taken while k x 192 + 192 stays below the capacity.
    const uint32_t slices = (kCapacity - 1) / kSlice;
    for (uint32_t k = 0; k <= slices; ++k) {
        SCOPED_TRACE("slice " + std::to_string(k));
        ASSERT_EQ(vt.UpdateConstants(context_), 0u);
        ASSERT_NE(vt.uploadResource, nullptr);
        EXPECT_EQ(vt.uploadCapacity, kCapacity);
        EXPECT_EQ(vt.sliceOffset, k == slices ? 0 : k * kSlice);
        EXPECT_EQ(vt.mapped, 0);
    }
    // The values of the last slice, read back from the storage.
    auto* bytes = static_cast<const uint8_t*>(vt.uploadResource->Map(nullptr, 0));
    ASSERT_NE(bytes, nullptr);
    for (uint32_t i = 0; i < 10; ++i) {
        const int32_t slot = vt.ParameterSlot(i);
        ASSERT_GE(slot, 0);
        float v[4];
        std::memcpy(v, bytes + vt.sliceOffset + 16 * slot, 16);
        const float f = static_cast<float>(i);
        EXPECT_EQ((V{v[0], v[1], v[2], v[3]}), (V{f, f + 0.5f, -f, 2 * f})) << i;
    }
    vt.uploadResource->Unmap();
}

// Storage for the first slice cannot be had: with constants pushed from the
// slice the draw goes on with GL_OUT_OF_MEMORY recorded, otherwise the
// upload fails with status 7 and records nothing.
TEST_F(ArbTranslationTest, AFailedConstantUploadIsReported) {
    ASSERT_TRUE(Compile(0,
                        "!!ARBvp1.0\nPARAM p[10] = { program.env[0..9] };\nADDRESS a;\n"
                        "ARL a.x, vertex.attrib[1].x;\nMOV result.position, p[a.x];\nEND\n"));
    auto& vt = *static_cast<ArbVertexTranslator*>(program_->translator);
    ASSERT_EQ(vt.limits.constantType, kArbConstantBufferStorage);
    ASSERT_TRUE(RefreshArbProgramParameters(context_, program_));
    uint8_t& pushed = context_->device.batch.constantSwitch[1];
    const uint8_t saved = pushed;
    for (const uint8_t push : {uint8_t{1}, uint8_t{0}}) {
        SCOPED_TRACE(push != 0 ? "pushed" : "not pushed");
        pushed = push;
        gl::glGetError();
        simk_fail_next(fd_, DRM_IOCTL_I915_GEM_CREATE, 1, ENOMEM);
        const uint32_t status = vt.UpdateConstants(context_);
        simk_fail_next(fd_, DRM_IOCTL_I915_GEM_CREATE, 0, 0);
        EXPECT_EQ(vt.uploadResource, nullptr);
        EXPECT_EQ(status, push != 0 ? 0u : kArbTranslateOutOfMemory);
        const GLenum expected = push != 0 ? GL_OUT_OF_MEMORY : GL_NO_ERROR;
        EXPECT_EQ(gl::glGetError(), expected);
    }
    pushed = saved;
    EXPECT_EQ(vt.UpdateConstants(context_), 0u);
    EXPECT_NE(vt.uploadResource, nullptr);
}

// Each slice is bound as a buffer surface of its own 192 bytes at its
// offset, the second slice too: a surface of the whole storage bound
// there would run past the storage's end.
TEST_F(ArbTranslationTest, EachConstantSliceIsBoundAsASurfaceOfItsOwnSize) {
    ASSERT_TRUE(Compile(0,
                        "!!ARBvp1.0\nPARAM p[10] = { program.env[0..9] };\nADDRESS a;\n"
                        "ARL a.x, vertex.attrib[1].x;\nMOV result.position, p[a.x];\nEND\n"));
    auto& vt = *static_cast<ArbVertexTranslator*>(program_->translator);
    ASSERT_EQ(vt.limits.constantType, kArbConstantBufferStorage);
    ASSERT_TRUE(RefreshArbProgramParameters(context_, program_));
    constexpr uint32_t kSlice = 192;
    for (uint32_t k = 0; k < 2; ++k) {
        SCOPED_TRACE("slice " + std::to_string(k));
        ASSERT_EQ(vt.UpdateConstants(context_), 0u);
        ASSERT_NE(vt.uploadResource, nullptr);
        ASSERT_EQ(vt.sliceOffset, k * kSlice);
        const HwSurfaceRecord& record = context_->device.hw.shadow->buffers[kHwStageVertex][0];
        SurfaceStateRecord expected{};
        BuildBufferSurfaceState(&expected, vt.uploadResource->buffer, kSlice);
        EXPECT_EQ(record.delta, k * kSlice);
        EXPECT_EQ(record.buffer, vt.uploadResource->buffer);
        EXPECT_TRUE(std::equal(std::begin(record.state), std::end(record.state), expected.dwords));
    }
}

}  // namespace

namespace {

// A program that is not the current one of its kind reads its own local
// parameters when its values are loaded and refreshed.
TEST_F(ArbTranslationTest, AProgramNotCurrentReadsItsOwnLocalParameters) {
    for (uint32_t kind : {0u, 1u}) {
        SCOPED_TRACE(kind);
        const std::string text =
            kind == 0 ? "!!ARBvp1.0\nPARAM p = program.local[3];\nMOV result.color, p;\nEND\n"
                      : "!!ARBfp1.0\nPARAM p = program.local[3];\nMOV result.color, p;\nEND\n";
        ASSERT_TRUE(Compile(kind, text));
        ASSERT_NE(context_->arbProgramState.programs[kArbCurrentSlot + kind], program_);
        const V first = {0.25f, -1.5f, 4.0f, 0.5f};
        for (int c = 0; c < 4; ++c) program_->localParameters[3][c] = first[c];
        ASSERT_EQ(ArbProgram::LoadStateParameters(program_, context_), 0);
        ExpectNear({program_->stateValues[0].value[0], program_->stateValues[0].value[1],
                    program_->stateValues[0].value[2], program_->stateValues[0].value[3]},
                   first, "loaded");
        const V second = {-2.0f, 0.125f, 8.0f, 1.0f};
        for (int c = 0; c < 4; ++c) program_->localParameters[3][c] = second[c];
        (kind == 0 ? context_->glState.fixedVertexParamDirty
                   : context_->glState.fixedFragmentParamDirty) |= 0x2;
        EXPECT_TRUE(RefreshArbProgramParameters(context_, program_));
        ExpectNear({program_->stateValues[0].value[0], program_->stateValues[0].value[1],
                    program_->stateValues[0].value[2], program_->stateValues[0].value[3]},
                   second, "refreshed");
        EXPECT_NE(context_->arbProgramState.programs[kArbCurrentSlot + kind], program_);
    }
}

}  // namespace
