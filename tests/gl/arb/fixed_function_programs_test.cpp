// The generated fixed-function programs on a context: the vertex key of the
// GL state and its cache, every text of random keys compiling, the vertex
// programs and the texture-environment programs run on the IL interpreter
// against GL's fixed-function rules computed here.
#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compiler/backend/shader_container.h"
#include "gl/arb/arb_compile.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_translator.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "gl/core/object_kinds.h"
#include "gl/core/gl_error.h"
#include "gl/draw/material_entries.h"
#include "gl/feedback/render_mode.h"
#include "gl/state/enables.h"
#include "gl/state/lights.h"
#include "gl/state/matrix_entry_points.h"
#include "gl/state/raster_state.h"
#include "gl/state/texture_env.h"
#include "gl/state/texture_parameters.h"
#include "gl/texture/texture_completeness.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_storage.h"
#include "os/os_device.h"
#include "sim/il/il_interpreter.h"
#include "sim/il/il_listing.h"
#include "tests/hw/hw_fixture.h"

namespace {

using V = std::array<float, 4>;
using V3 = std::array<float, 3>;
using sim_il::AsFloat;
using sim_il::AsWord;

sim_il::Vec4 Words(const V& v) {
    return {AsWord(v[0]), AsWord(v[1]), AsWord(v[2]), AsWord(v[3])};
}
V ToFloats(const sim_il::Vec4& w) {
    return {AsFloat(w[0]), AsFloat(w[1]), AsFloat(w[2]), AsFloat(w[3])};
}
float Dot(const V3& a, const V3& b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}
V3 Normalize(const V3& a) {
    const float l = std::sqrt(Dot(a, a));
    return {a[0] / l, a[1] / l, a[2] / l};
}

void ExpectNear(const V& got, const V& want, const std::string& what, uint32_t mask = 0xF,
                float tolerance = 1e-4f) {
    for (int c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        EXPECT_NEAR(got[c], want[c], tolerance * std::max(1.0f, std::fabs(want[c])))
            << what << " component " << c;
    }
}

class FixedFunctionProgramsTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    void TearDown() override {
        if (owned_ != nullptr) DestroyArbProgram(context_, owned_);
        if (container_ != nullptr) DestroyShaderContainer(&container_);
        HwTest::TearDown();
    }

    ArbProgram* CurrentVertexProgram() {
        return context_->arbProgramState.programs[kArbCurrentSlot + 0];
    }

    // Translates `program` into a fresh container, decodes it and loads its
    // constants from the program's state values.
    void Translate(ArbProgram* program) {
        if (container_ != nullptr) DestroyShaderContainer(&container_);
        const bool vertex = program->kind == 0;
        const uint32_t made = vertex ? CreateVertexShaderContainer(2, &container_)
                                     : CreateFragmentShaderContainer(2, &container_);
        ASSERT_EQ(made & 1, 1u);
        const ArbTranslationState state = ReadArbTranslationState(context_);
        const uint32_t status = vertex ? static_cast<ArbVertexTranslator*>(program->translator)
                                             ->PrepareAndTranslate(state, container_)
                                       : static_cast<ArbFragmentTranslator*>(program->translator)
                                             ->PrepareAndTranslate(state, container_);
        ASSERT_EQ(status, 0u);
        il_ = sim_il::DecodeContainer(*container_);
        ASSERT_EQ(il_.error, "");
        interpreter_ = sim_il::Interpreter();
        ArbProgramTranslator& t = *program->translator;
        const bool buffer = t.limits.constantType == kArbConstantBufferStorage;
        std::vector<sim_il::Vec4>& cb = interpreter_.constantBuffers[0];
        cb.assign(std::max<uint32_t>(t.limits.parameters, program->parameterCount), sim_il::Vec4{});
        // Vertex programs keep values for their parameters only, fragment
        // programs also for the rectangle scales after them.
        const uint32_t values =
            program->parameterCount + (vertex ? 0 : program->extraConstantCount);
        for (uint32_t slot = 0; slot < t.limits.parameters; ++slot) {
            const ArbRegisterMapEntry& e = t.parameterMap[slot];
            if (e.used == 0) continue;
            const auto index = static_cast<uint32_t>(e.index);
            V value{};
            if (index < values && program->stateValues != nullptr) {
                for (int c = 0; c < 4; ++c) value[c] = program->stateValues[index].value[c];
            }
            if (!buffer) {
                interpreter_.constants[slot] = Words(value);
            } else {
                cb[vertex ? index : slot] = Words(value);
            }
        }
    }
    void Run() {
        ASSERT_TRUE(interpreter_.Run(il_.instructions)) << interpreter_.Error() << "\n"
                                                        << sim_il::FormatListing(il_.instructions);
    }
    V Output(uint32_t reg) { return ToFloats(interpreter_.outputs[reg]); }

    ArbProgram* owned_ = nullptr;
    ShaderContainer* container_ = nullptr;
    sim_il::DecodedProgram il_;
    sim_il::Interpreter interpreter_;
};

// IL registers of the generated vertex programs.
constexpr uint32_t kInPosition = 0, kInColor = 2, kInNormal = 15;
constexpr uint32_t kOutFrontPrimary = 2, kOutFrontSecondary = 4, kOutBackPrimary = 3,
                   kOutTexcoord0 = 7;

// A random key the generator accepts: dependent bits only with the bits
// they depend on, generation modes 1-5 for the enabled coordinates.
FixedFunctionVertexKey RandomKey(std::mt19937& random) {
    FixedFunctionVertexKey key{};
    auto bit = [&](int one_in) { return random() % one_in == 0; };
    if (bit(2)) {
        key.SetBit(0, kKeyLighting, true);
        key.SetBit(0, kKeyLocalViewer, bit(3));
        key.SetBit(0, kKeyTwoSide, bit(3));
        key.SetBit(0, kKeySeparateSpec, bit(3));
        const auto lights = static_cast<uint8_t>(random() & 0xFF);
        key.bytes[5] = lights;
        key.bytes[6] = static_cast<uint8_t>(random() & lights);
        key.bytes[7] = static_cast<uint8_t>(random() & lights);
        if (bit(2)) {
            key.SetBit(1, kKeyColorMaterial, true);
            key.SetBit(1, kKeyMaterialFront, bit(2));
            key.SetBit(1, kKeyMaterialBack, bit(2));
            key.bytes[3] = static_cast<uint8_t>(random() % 5);
        }
    } else {
        key.SetBit(1, kKeySecondary, bit(2));
    }
    if (bit(2)) {
        key.SetBit(0, kKeyFog, true);
        key.SetBit(0, kKeyFogFromCoord, bit(2));
    }
    key.SetBit(0, kKeyNormalize, bit(3));
    key.SetBit(1, kKeyPerVertex, bit(2));
    // The point size array of OpenGL ES 1 contexts is left out: the ARB
    // vertex program language has no vertex.pointsize binding to read.
    key.SetBit(2, kKeyPointAttenuate, bit(3));
    uint32_t word0 = key.Word(0);
    for (int u = 0; u < 8; ++u) {
        if (!bit(3)) continue;
        const uint32_t enables = random() & 0xF;
        key.SetWord(2, key.Word(2) | enables << (4 * u));
        key.SetWord(3, key.Word(3) | (random() & 0xF) << (4 * u));
        for (int c = 0; c < 4; ++c) {
            if (((enables >> c) & 1) == 0) continue;
            key.SetWord(4 + c, key.Word(4 + c) | (1 + random() % 5) << (4 * u));
        }
        if (bit(2)) word0 |= 1u << (14 + u);
    }
    key.SetWord(0, word0 | (key.Word(0) & ~0x3FC000u));
    return key;
}

// The temporaries a text declares, and those of them its instructions use.
size_t DeclaredTemporaries(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("TEMP "); at != std::string::npos; at = text.find("TEMP ", at + 1))
        ++n;
    return n;
}
size_t UsedTemporaries(const std::string& text) {
    size_t n = 0;
    for (size_t at = text.find("TEMP "); at != std::string::npos; at = text.find("TEMP ", at + 1)) {
        const size_t end = text.find(';', at);
        const std::string name = text.substr(at + 5, end - at - 5);
        for (size_t use = text.find(name); use != std::string::npos;
             use = text.find(name, use + 1)) {
            const bool declaration = use == at + 5;
            const char after = use + name.size() < text.size() ? text[use + name.size()] : ' ';
            const char before = use > 0 ? text[use - 1] : ' ';
            const auto identifier = [](char c) {
                return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
            };
            if (!declaration && !identifier(after) && !identifier(before)) {
                ++n;
                break;
            }
        }
    }
    return n;
}

// The key of nearly every feature declares more temporaries than an
// application program may (31) but uses fewer: its program compiles and is
// made current, while an application's program of the same text is
// refused.
TEST_F(FixedFunctionProgramsTest, AKeyDeclaringMoreTemporariesThanTheLimitDraws) {
    gl::glEnable(GL_LIGHTING);
    gl::glEnable(GL_LIGHT0);
    gl::glEnable(GL_LIGHT1);
    const float cutoff = 45;
    const float positional[4] = {1, 1, 1, 1};
    gl::glLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, &cutoff);
    gl::glLightfv(GL_LIGHT1, GL_POSITION, positional);
    gl::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    gl::glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SEPARATE_SPECULAR_COLOR);
    gl::glEnable(GL_COLOR_MATERIAL);
    gl::glEnable(GL_NORMALIZE);
    gl::glEnable(GL_FOG);
    gl::glEnable(GL_TEXTURE_2D);
    gl::glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    gl::glEnable(GL_TEXTURE_GEN_S);
    context_->draw.record.arraysSourced = 0;  // per-vertex materials
    ASSERT_TRUE(ValidateDerivedStateForDraw(context_));
    FixedFunctionVertexKey key;
    BuildFixedFunctionVertexKey(context_, &key);
    VertexProgramTextBuilder builder;
    const std::string& text = GenerateVertexProgramText(key, &builder);
    EXPECT_GT(DeclaredTemporaries(text), 31u) << text;
    EXPECT_LE(UsedTemporaries(text), 31u);
    ArbProgram* program = CurrentVertexProgram();
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->valid, 1);
    EXPECT_EQ(std::string(program->source), text);
    owned_ = CreateArbProgram(context_, 0, 0, GetArbProgramKind());
    ASSERT_NE(owned_, nullptr);
    EXPECT_FALSE(CompileArbProgram(context_, 0, GL_PROGRAM_FORMAT_ASCII_ARB,
                                   static_cast<int32_t>(text.size()), text.c_str(), owned_));
    EXPECT_NE(std::strstr(context_->arbProgramState.compile.errorString,
                          "temporaries binding limit exceeded"),
              nullptr);
}

TEST_F(FixedFunctionProgramsTest, EveryTextOfRandomValidKeysCompiles) {
    std::mt19937 random(67);
    int compiled = 0;
    for (int i = 0; i < 80; ++i) {
        const FixedFunctionVertexKey key = RandomKey(random);
        VertexProgramTextBuilder builder;
        const std::string& text = GenerateVertexProgramText(key, &builder);
        // The translator has 31 temporary registers; texts that use more
        // are left out.
        if (UsedTemporaries(text) > 31) continue;
        ++compiled;
        ArbProgram* program = CreateArbProgram(context_, 0, 0, GetArbProgramKind());
        ASSERT_NE(program, nullptr);
        // Compiled as the driver compiles the texts it generates.
        context_->arbProgramState.compile.generatedText = 1;
        EXPECT_TRUE(CompileArbProgram(context_, 0, GL_PROGRAM_FORMAT_ASCII_ARB,
                                      static_cast<int32_t>(text.size()), text.c_str(), program))
            << context_->arbProgramState.compile.errorString << "\n"
            << text;
        context_->arbProgramState.compile.generatedText = 0;
        EXPECT_EQ(program->valid, 1);
        DestroyArbProgram(context_, program);
    }
    EXPECT_GT(compiled, 60);
}

TEST_F(FixedFunctionProgramsTest, TheKeyFollowsTheLightingTextureAndDrawState) {
    const GLfloat spot[1] = {45.0f};
    const GLfloat positional[4] = {1, 2, 3, 1};
    gl::glLightfv(GL_LIGHT0, GL_SPOT_CUTOFF, spot);
    gl::glLightfv(GL_LIGHT1, GL_SPOT_CUTOFF, spot);
    gl::glLightfv(GL_LIGHT0, GL_POSITION, positional);
    gl::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, 1);
    gl::glEnable(GL_LIGHT0);
    gl::glEnable(GL_COLOR_MATERIAL);
    FixedFunctionVertexKey key;
    BuildFixedFunctionVertexKey(context_, &key);
    // Lighting off: nothing of the lights, materials or light model.
    EXPECT_EQ(key.bytes[5] | key.bytes[6] | key.bytes[7] | key.bytes[3], 0);
    EXPECT_EQ(key.bytes[1] & 0xE, 0);
    EXPECT_EQ(key.bytes[0] & 0xF, 0);
    gl::glEnable(GL_LIGHTING);
    BuildFixedFunctionVertexKey(context_, &key);
    EXPECT_EQ(key.bytes[0] & 0xF, 0x5);  // lighting, two-sided
    EXPECT_EQ(key.bytes[5], 0x1);
    EXPECT_EQ(key.bytes[6], 0x1);  // the disabled spot light 1 is not examined
    EXPECT_EQ(key.bytes[7], 0x1);
    EXPECT_EQ(key.bytes[1] & 0xE, 0xE);  // colour material on both faces
    EXPECT_EQ(key.bytes[3], 4);          // GL_AMBIENT_AND_DIFFUSE
    // Texture matrices start as the identity; a loaded one on unit 3 clears
    // its bit.
    EXPECT_EQ((key.Word(0) >> 14) & 0xFF, 0xFFu);
    const GLfloat scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    gl::glActiveTexture(GL_TEXTURE3);
    gl::glMatrixMode(GL_TEXTURE);
    gl::glLoadMatrixf(scale);
    gl::glActiveTexture(GL_TEXTURE0);
    BuildFixedFunctionVertexKey(context_, &key);
    EXPECT_EQ((key.Word(0) >> 14) & 0xFF, 0xF7u);
    // glBegin/glEnd drawing keys per-vertex materials, array drawing not.
    context_->draw.record.arraysSourced = 0;
    BuildFixedFunctionVertexKey(context_, &key);
    EXPECT_TRUE(key.Bit(1, kKeyPerVertex));
    context_->draw.record.arraysSourced = 1;
    BuildFixedFunctionVertexKey(context_, &key);
    EXPECT_FALSE(key.Bit(1, kKeyPerVertex));
}

// Each piece of state the vertex key condenses, one at a time from the
// default state: what the fragment side reads (the fog and colour-sum enables,
// or an enabled ARB fragment program's own reads), the edge-flag, normalise,
// clip-plane, point-attenuation and antialiasing bits, the texture
// coordinates by render mode, the depth-texture R component and the
// generation modes of units with an enabled target. Expected words are those
// GL's state gives under the key's layout; every other word stays as the
// default state leaves it.
TEST_F(FixedFunctionProgramsTest, EachPieceOfStateSetsItsKeyBits) {
    context_->draw.record.arraysSourced = 1;
    FixedFunctionVertexKey base;
    BuildFixedFunctionVertexKey(context_, &base);
    // The default state: no fragment-side reads, no lighting, identity texture
    // matrices (word 0 bits 14-21) and nothing else.
    EXPECT_EQ(base.Word(0), 0xFFu << 14);
    for (int w = 1; w < 8; ++w) EXPECT_EQ(base.Word(w), 0u) << "word " << w;
    GLuint depth = 0;
    gl::glGenTextures(1, &depth);
    auto* fragment =
        static_cast<ArbFragmentProgram*>(CreateArbProgram(context_, 1, 0, GetArbProgramKind()));
    ASSERT_NE(fragment, nullptr);
    ArbProgram*& fragmentSlot = context_->arbProgramState.programs[kArbCurrentSlot + 1];
    GLfloat feedback[64];
    const struct {
        const char* name;
        std::function<void()> set, undo;
        // The words the state changes (index, value); the others stay the
        // base's.
        std::vector<std::pair<int, uint32_t>> words;
    } cases[] = {
        {"fog",
         [] { gl::glEnable(GL_FOG); },
         [] { gl::glDisable(GL_FOG); },
         {{0, 0xFFu << 14 | 1u << kKeyFog}}},
        {"fog from the coordinate",
         [] {
             gl::glEnable(GL_FOG);
             gl::glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
         },
         [] {
             gl::glDisable(GL_FOG);
             gl::glFogi(GL_FOG_COORD_SRC, GL_FRAGMENT_DEPTH);
         },
         {{0, 0xFFu << 14 | 1u << kKeyFog | 1u << kKeyFogFromCoord}}},
        {"colour sum, unlit",
         [] { gl::glEnable(GL_COLOR_SUM); },
         [] { gl::glDisable(GL_COLOR_SUM); },
         {{0, 0xFFu << 14 | 1u << (8 + kKeySecondary)}}},
        {"colour sum, lit (the lighting computes the secondary colour)",
         [] {
             gl::glEnable(GL_COLOR_SUM);
             gl::glEnable(GL_LIGHTING);
         },
         [] {
             gl::glDisable(GL_COLOR_SUM);
             gl::glDisable(GL_LIGHTING);
         },
         {{0, 0xFFu << 14 | 1u << kKeyLighting}}},
        {"an ARB fragment program reading fog and the secondary colour, GL_FOG off",
         [&] {
             fragment->fogRead = 1;
             fragment->secondaryColorRead = 1;
             fragmentSlot = fragment;
             context_->validation.inputs.arbFragmentEnabled = 1;
         },
         [&] {
             fragmentSlot = nullptr;
             context_->validation.inputs.arbFragmentEnabled = 0;
         },
         {{0, 0xFFu << 14 | 1u << kKeyFog | 1u << (8 + kKeySecondary)}}},
        {"an ARB fragment program reading neither, GL_FOG and GL_COLOR_SUM on",
         [&] {
             fragment->fogRead = 0;
             fragment->fogEnabled = 0;
             fragment->secondaryColorRead = 0;
             fragmentSlot = fragment;
             context_->validation.inputs.arbFragmentEnabled = 1;
             gl::glEnable(GL_FOG);
             gl::glEnable(GL_COLOR_SUM);
         },
         [&] {
             fragmentSlot = nullptr;
             context_->validation.inputs.arbFragmentEnabled = 0;
             gl::glDisable(GL_FOG);
             gl::glDisable(GL_COLOR_SUM);
         },
         {{0, 0xFFu << 14}}},
        {"polygons drawn as lines",
         [] { gl::glPolygonMode(GL_FRONT_AND_BACK, GL_LINE); },
         [] { gl::glPolygonMode(GL_FRONT_AND_BACK, GL_FILL); },
         {{0, 0xFFu << 14 | 1u << kKeyEdgeFlags}}},
        {"GL_NORMALIZE",
         [] { gl::glEnable(GL_NORMALIZE); },
         [] { gl::glDisable(GL_NORMALIZE); },
         {{0, 0xFFu << 14 | 1u << kKeyNormalize}}},
        {"GL_RESCALE_NORMAL",
         [] { gl::glEnable(GL_RESCALE_NORMAL); },
         [] { gl::glDisable(GL_RESCALE_NORMAL); },
         {{0, 0xFFu << 14 | 1u << kKeyNormalize}}},
        {"point attenuation",
         [&] { context_->fixedState.pointsNeedAttenuation = 1; },
         [&] { context_->fixedState.pointsNeedAttenuation = 0; },
         {{0, 0xFFu << 14 | 1u << (16 + kKeyPointAttenuate)}}},
        {"antialiasing mode 2",
         [&] { context_->device.hw.pointAntialiasMode = 2; },
         [&] { context_->device.hw.pointAntialiasMode = 0; },
         {{0, 0xFFu << 14 | 1u << (8 + kKeyAntialias2)}}},
        {"clip planes 2 and 5",
         [] {
             gl::glEnable(GL_CLIP_PLANE2);
             gl::glEnable(GL_CLIP_PLANE5);
         },
         [] {
             gl::glDisable(GL_CLIP_PLANE2);
             gl::glDisable(GL_CLIP_PLANE5);
         },
         {{1, 0x24}}},
        {"the needed coordinates in GL_RENDER",
         [&] { context_->fixedState.texCoordComponentMask = 0x31; },
         [&] { context_->fixedState.texCoordComponentMask = 0; },
         {{3, 0x31}}},
        {"feedback of texture coordinates: all of unit 0",
         [&] {
             gl::glFeedbackBuffer(64, GL_4D_COLOR_TEXTURE, feedback);
             gl::glRenderMode(GL_FEEDBACK);
             context_->fixedState.texCoordComponentMask = 0x31;
         },
         [&] {
             gl::glRenderMode(GL_RENDER);
             context_->fixedState.texCoordComponentMask = 0;
         },
         {{3, 0xF}}},
        {"feedback without texture coordinates: none",
         [&] {
             gl::glFeedbackBuffer(64, GL_3D_COLOR, feedback);
             gl::glRenderMode(GL_FEEDBACK);
             context_->fixedState.texCoordComponentMask = 0x31;
         },
         [&] {
             gl::glRenderMode(GL_RENDER);
             context_->fixedState.texCoordComponentMask = 0;
         },
         {{3, 0}}},
        {"generation of S on unit 0 without an enabled target: enables only",
         [] {
             gl::glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
             gl::glEnable(GL_TEXTURE_GEN_S);
         },
         [] { gl::glDisable(GL_TEXTURE_GEN_S); },
         {{2, 0x1}}},
        {"sphere-map S of unit 0 with GL_TEXTURE_2D enabled: the mode code 3",
         [] {
             gl::glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
             gl::glEnable(GL_TEXTURE_GEN_S);
             gl::glEnable(GL_TEXTURE_2D);
         },
         [] {
             gl::glDisable(GL_TEXTURE_GEN_S);
             gl::glDisable(GL_TEXTURE_2D);
         },
         {{2, 0x1}, {4, 3}}},
        {"a depth texture on the enabled unit 0: its R component",
         [&] {
             gl::glBindTexture(GL_TEXTURE_2D, depth);
             const uint16_t texel = 0x8000;
             gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 1, 1, 0, GL_DEPTH_COMPONENT,
                              GL_UNSIGNED_SHORT, &texel);
             gl::glEnable(GL_TEXTURE_2D);
         },
         [] {
             gl::glDisable(GL_TEXTURE_2D);
             gl::glBindTexture(GL_TEXTURE_2D, 0);
         },
         {{3, 0x4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.set();
        FixedFunctionVertexKey key;
        BuildFixedFunctionVertexKey(context_, &key);
        c.undo();
        for (int w = 0; w < 8; ++w) {
            uint32_t want = base.Word(w);
            for (const auto& [at, value] : c.words)
                if (at == w) want = value;
            EXPECT_EQ(key.Word(w), want) << "word " << w;
        }
        FixedFunctionVertexKey after;
        BuildFixedFunctionVertexKey(context_, &after);
        EXPECT_EQ(std::memcmp(after.bytes, base.bytes, sizeof base.bytes), 0) << "undone";
    }
    DestroyArbProgram(context_, fragment);
    gl::glDeleteTextures(1, &depth);
}

TEST_F(FixedFunctionProgramsTest, AProgramPerKeyIsCachedAndMadeCurrent) {
    FixedFunctionVertexProgramCache& cache = context_->device.fixedVertexCache;
    cache.Clear(context_);
    context_->draw.record.arraysSourced = 1;
    ASSERT_TRUE(UpdateFixedFunctionVertexProgram(context_));
    ArbProgram* unlit = CurrentVertexProgram();
    ASSERT_NE(unlit, nullptr);
    EXPECT_EQ(unlit->valid, 1);
    EXPECT_EQ(cache.Size(), 1u);
    // The same state finds the same program; only the dirty marks of a
    // change of program are set.
    context_->stateWord &= ~(kDirtyArbVertex | kDirtyProgramMatrices);
    ASSERT_TRUE(UpdateFixedFunctionVertexProgram(context_));
    EXPECT_EQ(CurrentVertexProgram(), unlit);
    EXPECT_EQ(context_->stateWord & kDirtyArbVertex, 0u);
    gl::glEnable(GL_LIGHTING);
    ASSERT_TRUE(UpdateFixedFunctionVertexProgram(context_));
    ArbProgram* lit = CurrentVertexProgram();
    EXPECT_NE(lit, unlit);
    EXPECT_EQ(cache.Size(), 2u);
    EXPECT_NE(context_->stateWord & kDirtyArbVertex, 0u);
    gl::glDisable(GL_LIGHTING);
    ASSERT_TRUE(UpdateFixedFunctionVertexProgram(context_));
    EXPECT_EQ(CurrentVertexProgram(), unlit);
    EXPECT_EQ(cache.Size(), 2u);
}

// GL's lighting of one light for a vertex at `p` with unit normal `n`, an
// infinite viewer and state materials: the ambient, diffuse and specular
// terms with attenuation and spot factor.
struct HostLight {
    V ambient, diffuse, specular, position;
    float attenuation[3];
    V3 spotDirection;
    float spotExponent, spotCutoff;
};
struct HostMaterial {
    V ambient, diffuse, specular, emission;
    float shininess;
};
void AddLight(const HostLight& l, const HostMaterial& m, const V3& p, const V3& n, V3* primary,
              V3* secondary, bool separate) {
    V3 dir;
    float factor = 1.0f;
    if (l.position[3] != 0) {
        const V3 d = {l.position[0] / l.position[3] - p[0], l.position[1] / l.position[3] - p[1],
                      l.position[2] / l.position[3] - p[2]};
        const float dist = std::sqrt(Dot(d, d));
        dir = Normalize(d);
        factor =
            1.0f / (l.attenuation[0] + l.attenuation[1] * dist + l.attenuation[2] * dist * dist);
    } else {
        dir = Normalize({l.position[0], l.position[1], l.position[2]});
    }
    if (l.spotCutoff != 180.0f) {
        const float cosine = -Dot(dir, Normalize(l.spotDirection));
        factor *= cosine >= std::cos(l.spotCutoff * 3.14159265f / 180.0f)
                      ? std::pow(std::max(cosine, 0.0f), l.spotExponent)
                      : 0.0f;
    }
    const V3 half = Normalize({dir[0], dir[1], dir[2] + 1.0f});
    const float nl = Dot(n, dir);
    const float diffuse = std::max(nl, 0.0f);
    const float specular = nl > 0 ? std::pow(std::max(Dot(n, half), 0.0f), m.shininess) : 0.0f;
    for (int c = 0; c < 3; ++c) {
        (*primary)[c] +=
            factor * (m.ambient[c] * l.ambient[c] + diffuse * m.diffuse[c] * l.diffuse[c]);
        (separate ? (*secondary)[c] : (*primary)[c]) +=
            factor * specular * m.specular[c] * l.specular[c];
    }
}

void SetLight(GLenum light, const HostLight& l) {
    gl::glLightfv(light, GL_AMBIENT, l.ambient.data());
    gl::glLightfv(light, GL_DIFFUSE, l.diffuse.data());
    gl::glLightfv(light, GL_SPECULAR, l.specular.data());
    gl::glLightfv(light, GL_POSITION, l.position.data());
    gl::glLightfv(light, GL_CONSTANT_ATTENUATION, &l.attenuation[0]);
    gl::glLightfv(light, GL_LINEAR_ATTENUATION, &l.attenuation[1]);
    gl::glLightfv(light, GL_QUADRATIC_ATTENUATION, &l.attenuation[2]);
    gl::glLightfv(light, GL_SPOT_DIRECTION, l.spotDirection.data());
    gl::glLightfv(light, GL_SPOT_EXPONENT, &l.spotExponent);
    gl::glLightfv(light, GL_SPOT_CUTOFF, &l.spotCutoff);
    gl::glEnable(light);
}

TEST_F(FixedFunctionProgramsTest, LitVerticesAgreeWithTheLightingEquation) {
    const HostMaterial material = {{0.2f, 0.3f, 0.1f, 1},
                                   {0.6f, 0.5f, 0.4f, 0.75f},
                                   {0.5f, 0.6f, 0.7f, 1},
                                   {0.05f, 0.1f, 0.0f, 1},
                                   12.0f};
    const V sceneAmbient = {0.3f, 0.2f, 0.25f, 1};
    const HostLight directional = {{0.1f, 0.2f, 0.3f, 1},
                                   {0.9f, 0.8f, 0.7f, 1},
                                   {0.6f, 0.7f, 0.8f, 1},
                                   {0.3f, 0.5f, 0.8f, 0},
                                   {1, 0, 0},
                                   {0, 0, -1},
                                   0,
                                   180};
    const HostLight spot = {
        {0.2f, 0.1f, 0.1f, 1}, {0.5f, 0.6f, 0.9f, 1}, {1, 1, 1, 1}, {0.5f, 1.0f, 1.0f, 1},
        {0.5f, 0.25f, 0.125f}, {-0.2f, -0.5f, -1.0f}, 3.0f,         60.0f};
    const V3 p = {0.2f, -0.1f, -1.5f};
    const V3 n = Normalize({0.1f, 0.3f, 0.9f});
    const struct {
        const char* what;
        bool second, separate, twoSided;
    } cases[] = {{"one directional light", false, false, false},
                 {"with a positional spot light", true, false, false},
                 {"separate specular", true, true, false},
                 {"two-sided", true, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (GLenum face : {GL_FRONT_AND_BACK}) {
            gl::glMaterialfv(face, GL_AMBIENT, material.ambient.data());
            gl::glMaterialfv(face, GL_DIFFUSE, material.diffuse.data());
            gl::glMaterialfv(face, GL_SPECULAR, material.specular.data());
            gl::glMaterialfv(face, GL_EMISSION, material.emission.data());
            gl::glMaterialfv(face, GL_SHININESS, &material.shininess);
        }
        gl::glLightModelfv(GL_LIGHT_MODEL_AMBIENT, sceneAmbient.data());
        gl::glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL,
                          c.separate ? GL_SEPARATE_SPECULAR_COLOR : GL_SINGLE_COLOR);
        gl::glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, c.twoSided ? 1 : 0);
        SetLight(GL_LIGHT0, directional);
        if (c.second) SetLight(GL_LIGHT1, spot);
        gl::glEnable(GL_LIGHTING);
        context_->draw.record.arraysSourced = 1;
        ASSERT_TRUE(ValidateDerivedStateForDraw(context_));
        ArbProgram* program = CurrentVertexProgram();
        ASSERT_NE(program, nullptr);
        ASSERT_NO_FATAL_FAILURE(Translate(program));
        interpreter_.inputs[kInPosition] = Words({p[0], p[1], p[2], 1});
        interpreter_.inputs[kInNormal] = Words({n[0], n[1], n[2], 0});
        interpreter_.inputs[kInColor] = Words({1, 1, 1, 1});
        ASSERT_NO_FATAL_FAILURE(Run());
        V3 primary{}, secondary{};
        for (int i = 0; i < 3; ++i)
            primary[i] = material.emission[i] + material.ambient[i] * sceneAmbient[i];
        AddLight(directional, material, p, n, &primary, &secondary, c.separate);
        if (c.second) AddLight(spot, material, p, n, &primary, &secondary, c.separate);
        ExpectNear(Output(kOutFrontPrimary), {primary[0], primary[1], primary[2], 0.75f},
                   "primary");
        if (c.twoSided) {
            // The back face is lit with the reversed normal.
            V3 back{}, unused{};
            const V3 reversed = {-n[0], -n[1], -n[2]};
            for (int i = 0; i < 3; ++i)
                back[i] = material.emission[i] + material.ambient[i] * sceneAmbient[i];
            AddLight(directional, material, p, reversed, &back, &unused, false);
            AddLight(spot, material, p, reversed, &back, &unused, false);
            ExpectNear(Output(kOutBackPrimary), {back[0], back[1], back[2], 0.75f}, "back");
        }
        if (c.separate) {
            ExpectNear(Output(kOutFrontSecondary), {secondary[0], secondary[1], secondary[2], 0},
                       "secondary", 0x7);
        }
    }
}

TEST_F(FixedFunctionProgramsTest, GeneratedCoordinatesAgreeWithTheirModes) {
    const V3 p = {0.4f, -0.3f, -2.0f};
    const V3 n = Normalize({0.2f, 0.5f, 0.8f});
    const V plane = {0.5f, -1.0f, 2.0f, 0.25f};
    const V3 u = Normalize(p);
    const float nu = Dot(n, u);
    const V3 r = {u[0] - 2 * nu * n[0], u[1] - 2 * nu * n[1], u[2] - 2 * nu * n[2]};
    const float m = 2.0f * std::sqrt(r[0] * r[0] + r[1] * r[1] + (r[2] + 1) * (r[2] + 1));
    const float planeDot = plane[0] * p[0] + plane[1] * p[1] + plane[2] * p[2] + plane[3];
    const struct {
        GLint mode;
        V3 expected;  // s, t, r
    } cases[] = {
        {GL_OBJECT_LINEAR, {planeDot, planeDot, planeDot}},
        {GL_EYE_LINEAR, {planeDot, planeDot, planeDot}},
        {GL_SPHERE_MAP, {r[0] / m + 0.5f, r[1] / m + 0.5f, 0}},
        {GL_NORMAL_MAP, {n[0], n[1], n[2]}},
        {GL_REFLECTION_MAP, {r[0], r[1], r[2]}},
    };
    gl::glEnable(GL_TEXTURE_2D);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        const int coords = c.mode == GL_SPHERE_MAP ? 2 : 3;
        for (int i = 0; i < coords; ++i) {
            const GLenum coord = GL_S + static_cast<GLenum>(i);
            gl::glTexGeni(coord, GL_TEXTURE_GEN_MODE, c.mode);
            gl::glTexGenfv(coord, GL_OBJECT_PLANE, plane.data());
            gl::glTexGenfv(coord, GL_EYE_PLANE, plane.data());
            gl::glEnable(GL_TEXTURE_GEN_S + static_cast<GLenum>(i));
        }
        context_->draw.record.arraysSourced = 1;
        ASSERT_TRUE(ValidateDerivedStateForDraw(context_));
        ASSERT_NO_FATAL_FAILURE(Translate(CurrentVertexProgram()));
        interpreter_.inputs[kInPosition] = Words({p[0], p[1], p[2], 1});
        interpreter_.inputs[kInNormal] = Words({n[0], n[1], n[2], 0});
        interpreter_.inputs[7] = Words({7, 8, 9, 10});  // vertex.texcoord[0]
        ASSERT_NO_FATAL_FAILURE(Run());
        const V got = Output(kOutTexcoord0);
        const V want = {c.expected[0], c.expected[1], coords == 3 ? c.expected[2] : 9.0f, 10.0f};
        ExpectNear(got, want, "texcoord");
        for (int i = 0; i < 3; ++i) gl::glDisable(GL_TEXTURE_GEN_S + static_cast<GLenum>(i));
    }
}

// The fog coordinate: the absolute eye-space z without the division by w,
// or the vertex's own fog coordinate.
TEST_F(FixedFunctionProgramsTest, FogCoordinatesFromDepthOrTheAttribute) {
    const GLfloat modelview[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0.5f, 0, 2, 0, 0, 0, -3, 1};
    gl::glMatrixMode(GL_MODELVIEW);
    gl::glLoadMatrixf(modelview);
    gl::glEnable(GL_FOG);
    const V p = {0.5f, 1.0f, 0.25f, 2.0f};
    for (GLint source : {GL_FRAGMENT_DEPTH, GL_FOG_COORD}) {
        SCOPED_TRACE(source);
        gl::glFogi(GL_FOG_COORD_SRC, source);
        context_->draw.record.arraysSourced = 1;
        ASSERT_TRUE(ValidateDerivedStateForDraw(context_));
        ASSERT_NO_FATAL_FAILURE(Translate(CurrentVertexProgram()));
        interpreter_.inputs[kInPosition] = Words(p);
        interpreter_.inputs[6] = Words({0.375f, 0, 0, 1});  // vertex.fogcoord
        ASSERT_NO_FATAL_FAILURE(Run());
        // Eye z = row 2 of the modelview times the position: 2 * 0.25 - 3 * 2.
        const float z = 2.0f * p[2] - 3.0f * p[3];
        const V want = source == GL_FOG_COORD ? V{0.375f, 0, 0, 1} : V{std::fabs(z), 0, 0, 1};
        ExpectNear(Output(6), want, "fog coordinate", source == GL_FOG_COORD ? 0x1 : 0xF);
    }
}

// The texture-environment programs: one unit sampling a 1x1 texture whose
// texel is what the sampler returns for its base format, against GL's
// environment functions.
class TexEnvProgramTest : public FixedFunctionProgramsTest {
  protected:
    // Builds the program of `key` (constants of unit 0 from `envColor`),
    // runs it with primary colour `primary` and texel `texel`.
    V RunKey(TexEnvProgramKey key, const V& envColor, const V& texel, const V& primary) {
        for (int c = 0; c < 4; ++c) context_->glState.textures.env[0].color[c] = envColor[c];
        AssignTexEnvConstantSlots(context_, &key);
        if (owned_ != nullptr) DestroyArbProgram(context_, owned_);
        owned_ = CreateArbProgram(context_, 1, 0, GetArbProgramKind());
        auto* program = static_cast<ArbFragmentProgram*>(owned_);
        if (!PrepareTexEnvProgram(context_, program)) {
            owned_ = nullptr;
            ADD_FAILURE() << "prepare";
            return {};
        }
        BuildTexEnvProgram(program, key, (key.flags & kTexEnvColorSum) != 0, 1);
        LoadTexEnvConstants(context_, program, key);
        Translate(program);
        sim_il::Texture texture;
        texture.width = texture.height = 1;
        texture.Resize();
        texture.At(0, 0, 0) = Words(texel);
        interpreter_.textures[0] = texture;
        interpreter_.inputs[7] = Words({0.5f, 0.5f, 0, 1});  // texture coordinate set 0
        interpreter_.inputs[2] = Words(primary);
        interpreter_.inputs[4] = Words({0.25f, 0.5f, 0.125f, 0.5f});  // secondary colour
        Run();
        return Output(0);
    }
};

TexEnvProgramKey OneUnit(uint32_t mode, uint32_t baseFormat) {
    TexEnvProgramKey key{};
    key.enabledUnits = key.fetchedUnits = 1;
    key.mode = 1;
    key.flags = kTexEnvTexturing | kTexEnvClamp;
    SetUnitField(&key, 0, kUnitMode, mode);
    SetUnitField(&key, 0, kUnitBaseFormat, baseFormat);
    SetUnitField(&key, 0, kUnitTarget, 1);
    if (mode == kEnvBlend && baseFormat != 4) key.constantMask = 1;
    return key;
}

float Clamp(float x) {
    return std::clamp(x, 0.0f, 1.0f);
}

TEST_F(TexEnvProgramTest, TextureFunctionsAgreeWithGl) {
    const V f = {0.8f, 0.4f, 0.2f, 0.6f};  // primary colour
    const V c = {0.1f, 0.9f, 0.5f, 0.3f};  // environment colour
    const V rgba = {0.5f, 0.25f, 0.75f, 0.4f};
    enum Format { kRgb = 5, kRgbaF = 7, kAlphaF = 4, kLum = 22, kInt = 21, kLumA = 23 };
    // What the sampler returns for each base format of the texel values.
    auto texel = [&](int format) -> V {
        switch (format) {
            case kRgb:
                return {rgba[0], rgba[1], rgba[2], 1};
            case kAlphaF:
                return {0, 0, 0, rgba[3]};
            case kLum:
                return {rgba[0], rgba[0], rgba[0], 1};
            case kInt:
                return {rgba[0], rgba[0], rgba[0], rgba[0]};
            case kLumA:
                return {rgba[0], rgba[0], rgba[0], rgba[3]};
            default:
                return rgba;
        }
    };
    using Fn = std::function<V(const V& t)>;
    auto each = [](const std::function<float(int)>& g) { return V{g(0), g(1), g(2), g(3)}; };
    const struct {
        uint32_t mode;
        int format;
        Fn gl;
    } cases[] = {
        {kEnvReplace, kRgb,
         [&](const V& t) {
             return V{t[0], t[1], t[2], f[3]};
         }},
        {kEnvReplace, kRgbaF, [&](const V& t) { return t; }},
        {kEnvReplace, kAlphaF,
         [&](const V& t) {
             return V{f[0], f[1], f[2], t[3]};
         }},
        {kEnvReplace, kLum,
         [&](const V& t) {
             return V{t[0], t[1], t[2], f[3]};
         }},
        {kEnvReplace, kInt, [&](const V& t) { return t; }},
        {kEnvModulate, kRgb,
         [&](const V& t) {
             return V{f[0] * t[0], f[1] * t[1], f[2] * t[2], f[3]};
         }},
        {kEnvModulate, kRgbaF,
         [&](const V& t) { return each([&](int i) { return f[i] * t[i]; }); }},
        {kEnvModulate, kAlphaF,
         [&](const V& t) {
             return V{f[0], f[1], f[2], f[3] * t[3]};
         }},
        {kEnvModulate, kLumA, [&](const V& t) { return each([&](int i) { return f[i] * t[i]; }); }},
        {kEnvDecal, kRgb,
         [&](const V& t) {
             return V{t[0], t[1], t[2], f[3]};
         }},
        {kEnvDecal, kRgbaF,
         [&](const V& t) {
             return each([&](int i) { return i < 3 ? f[i] * (1 - t[3]) + t[i] * t[3] : f[3]; });
         }},
        {kEnvBlend, kRgb,
         [&](const V& t) {
             return each([&](int i) { return i < 3 ? f[i] * (1 - t[i]) + c[i] * t[i] : f[3]; });
         }},
        {kEnvBlend, kRgbaF,
         [&](const V& t) {
             return each(
                 [&](int i) { return i < 3 ? f[i] * (1 - t[i]) + c[i] * t[i] : f[3] * t[3]; });
         }},
        {kEnvBlend, kAlphaF,
         [&](const V& t) {
             return V{f[0], f[1], f[2], f[3] * t[3]};
         }},
        {kEnvBlend, kInt,
         [&](const V& t) { return each([&](int i) { return f[i] * (1 - t[i]) + c[i] * t[i]; }); }},
        {kEnvAdd, kRgb,
         [&](const V& t) {
             return each([&](int i) { return i < 3 ? Clamp(f[i] + t[i]) : f[3]; });
         }},
        {kEnvAdd, kRgbaF,
         [&](const V& t) {
             return each([&](int i) { return i < 3 ? Clamp(f[i] + t[i]) : f[3] * t[3]; });
         }},
        {kEnvAdd, kAlphaF,
         [&](const V& t) {
             return V{f[0], f[1], f[2], f[3] * t[3]};
         }},
        {kEnvAdd, kInt,
         [&](const V& t) { return each([&](int i) { return Clamp(f[i] + t[i]); }); }},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE("mode " + std::to_string(k.mode) + " format " + std::to_string(k.format));
        const V t = texel(k.format);
        ExpectNear(RunKey(OneUnit(k.mode, static_cast<uint32_t>(k.format)), c, t, f), k.gl(t),
                   "colour");
    }
    // Colour sum adds the secondary colour to red, green and blue.
    TexEnvProgramKey sum = OneUnit(kEnvReplace, kRgbaF);
    sum.flags |= kTexEnvColorSum;
    ExpectNear(RunKey(sum, c, rgba, f),
               {Clamp(rgba[0] + 0.25f), Clamp(rgba[1] + 0.5f), Clamp(rgba[2] + 0.125f), rgba[3]},
               "colour sum");
}

TEST_F(TexEnvProgramTest, CombineFunctionsAgreeWithGl) {
    const V f = {0.8f, 0.4f, 0.2f, 0.6f};
    const V c = {0.1f, 0.9f, 0.5f, 0.3f};
    const V t = {0.5f, 0.25f, 0.75f, 0.4f};
    // Arguments: a0 the texture, a1 the primary colour, a2 the constant;
    // the RGB operands of each case, the alpha ones plain.
    struct Case {
        uint32_t function;
        uint32_t operands[3];
        uint32_t rgbScale;
    };
    const Case cases[] = {
        {kCombineReplace, {2, 2, 2}, 0},     {kCombineModulate, {2, 2, 2}, 0},
        {kCombineAdd, {2, 2, 2}, 0},         {kCombineAddSigned, {2, 2, 2}, 0},
        {kCombineInterpolate, {2, 2, 2}, 0}, {kCombineSubtract, {2, 2, 2}, 0},
        {kCombineDot3Rgb, {2, 2, 2}, 0},     {kCombineDot3Rgba, {2, 2, 2}, 0},
        {kCombineModulate, {3, 0, 2}, 0},    {kCombineInterpolate, {2, 1, 3}, 0},
        {kCombineModulate, {2, 2, 2}, 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("function " + std::to_string(k.function) + " operands " +
                     std::to_string(k.operands[0]) + std::to_string(k.operands[1]) +
                     std::to_string(k.operands[2]) + " scale " + std::to_string(k.rgbScale));
        TexEnvProgramKey key = OneUnit(kEnvCombine, 28);
        const uint32_t sources[3] = {kSourceTexture, kSourcePrimary, kSourceConstant};
        for (int j = 0; j < 3; ++j) {
            SetUnitField(&key, 0, kUnitRgbSource[j], sources[j]);
            SetUnitField(&key, 0, kUnitAlphaSource[j], sources[j]);
            SetUnitField(&key, 0, kUnitRgbOperand[j], k.operands[j]);
            SetUnitField(&key, 0, kUnitAlphaOperand[j], 0);
        }
        SetUnitField(&key, 0, kUnitCombineRgb, k.function);
        const uint32_t alphaFunction =
            k.function >= kCombineDot3Rgb ? kCombineModulate : k.function;
        SetUnitField(&key, 0, kUnitCombineAlpha, alphaFunction);
        SetUnitField(&key, 0, kUnitRgbScale, k.rgbScale);
        // The constant source: plain operands need the colour, one-minus
        // ones its complement.
        const uint32_t count = CombineArgumentCount(k.function);
        if (count > 2) {
            const bool oneMinus = k.operands[2] == 1 || k.operands[2] == 3;
            key.constantMask = 1;  // the alpha operand is plain
            if (oneMinus) key.oneMinusMask = 1;
        }
        const V* values[3] = {&t, &f, &c};
        auto argument = [&](int j, int i, uint32_t operand) {
            const V& v = *values[j];
            const float x = operand <= 1 ? v[3] : v[i];
            return operand == 1 || operand == 3 ? 1 - x : x;
        };
        auto apply = [&](uint32_t function, int i, bool alpha) {
            auto a = [&](int j) { return argument(j, i, alpha ? 0 : k.operands[j]); };
            switch (function) {
                case kCombineReplace:
                    return a(0);
                case kCombineModulate:
                    return a(0) * a(1);
                case kCombineAdd:
                    return a(0) + a(1);
                case kCombineAddSigned:
                    return a(0) + a(1) - 0.5f;
                case kCombineInterpolate:
                    return a(0) * a(2) + a(1) * (1 - a(2));
                case kCombineSubtract:
                    return a(0) - a(1);
                default: {
                    float dot = 0;
                    for (int m = 0; m < 3; ++m) {
                        dot += (argument(0, m, k.operands[0]) - 0.5f) *
                               (argument(1, m, k.operands[1]) - 0.5f);
                    }
                    return 4 * dot;
                }
            }
        };
        const float scales[3] = {1, 2, 4};
        V want{};
        for (int i = 0; i < 4; ++i) {
            const bool alpha = i == 3;
            const uint32_t function =
                alpha && k.function != kCombineDot3Rgba ? alphaFunction : k.function;
            const float scale = alpha ? 1.0f : scales[k.rgbScale];
            want[i] =
                Clamp(Clamp(apply(function, i, alpha && function != kCombineDot3Rgba)) * scale);
        }
        ExpectNear(RunKey(key, c, t, f), want, "colour");
    }
}

// The key of the GL state: GL_BLEND needs the environment colour except on
// a GL_ALPHA texture; a changed environment colour reuses the program and
// changes only its constants.
TEST_F(TexEnvProgramTest, TheKeyOfBoundTexturesAndTheirEnvironment) {
    GLuint name = 0;
    gl::glGenTextures(1, &name);
    gl::glBindTexture(GL_TEXTURE_2D, name);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    const uint8_t texel[4] = {255, 128, 0, 64};
    gl::glEnable(GL_TEXTURE_2D);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_BLEND);
    const struct {
        GLenum format;
        uint32_t code;
        uint32_t constantMask;
    } cases[] = {{GL_RGB, 5, 1}, {GL_RGBA, 7, 1}, {GL_ALPHA, 4, 0}, {GL_LUMINANCE, 22, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        gl::glTexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(c.format), 1, 1, 0, c.format,
                         GL_UNSIGNED_BYTE, texel);
        ASSERT_TRUE(ValidateTextureUnitsForDraw(context_));
        TexEnvProgramKey key;
        BuildTexEnvProgramKey(context_, &key);
        EXPECT_EQ(key.enabledUnits, 1);
        EXPECT_EQ(key.fetchedUnits, 1);
        EXPECT_EQ(key.flags & kTexEnvTexturing, kTexEnvTexturing);
        EXPECT_EQ(GetUnitField(key, 0, kUnitMode), kEnvBlend);
        EXPECT_EQ(GetUnitField(key, 0, kUnitBaseFormat), c.code);
        EXPECT_EQ(GetUnitField(key, 0, kUnitTarget), 1u);
        EXPECT_EQ(key.constantMask, c.constantMask);
        EXPECT_EQ(key.slotCount, static_cast<int32_t>(c.constantMask));
    }
    TextureEnvironmentProgramCache& cache = context_->device.texEnvCache;
    ASSERT_TRUE(UpdateTexEnvProgram(context_));
    const size_t programs = cache.Size();
    auto* program = static_cast<ArbFragmentProgram*>(context_->programSlots.fixedFragment);
    ASSERT_NE(program, nullptr);
    const GLfloat colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    gl::glTexEnvfv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, colour);
    ASSERT_TRUE(UpdateTexEnvProgram(context_));
    EXPECT_EQ(context_->programSlots.fixedFragment, program);
    EXPECT_EQ(cache.Size(), programs);
    ExpectNear({program->stateValues[0].value[0], program->stateValues[0].value[1],
                program->stateValues[0].value[2], program->stateValues[0].value[3]},
               {0.25f, 0.5f, 0.75f, 1.0f}, "environment colour");
    // Without an enabled unit the untextured program colours the fragment.
    gl::glDisable(GL_TEXTURE_2D);
    ASSERT_TRUE(ValidateTextureUnitsForDraw(context_));
    TexEnvProgramKey none;
    BuildTexEnvProgramKey(context_, &none);
    EXPECT_EQ(none.enabledUnits, 0);
    EXPECT_EQ(none.flags & kTexEnvTexturing, 0);
    gl::glDeleteTextures(1, &name);
}

// A GL_COMBINE unit's environment as the texture-environment calls set it:
// the key's unit record takes its sources, operands, functions and scales
// in the codes of the key (base format 28), the constant and one-minus masks
// come from the arguments the functions read, the projective bit from the
// needed Q coordinate and the depth-compare bit from a depth texture that
// compares; the slots follow the masks.
TEST_F(TexEnvProgramTest, TheKeyOfACombineUnitFollowsItsEnvironment) {
    GLuint names[2] = {};
    gl::glGenTextures(2, names);
    const uint8_t texel[4] = {255, 128, 0, 64};
    for (GLenum unit : {GLenum{GL_TEXTURE0}, GLenum{GL_TEXTURE1}}) {
        gl::glActiveTexture(unit);
        gl::glBindTexture(GL_TEXTURE_2D, names[unit - GL_TEXTURE0]);
        gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        gl::glEnable(GL_TEXTURE_2D);
    }
    gl::glActiveTexture(GL_TEXTURE0);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, texel);
    // Unit 0: interpolate between the texture and one minus the constant
    // colour by the primary alpha; alpha: the previous minus the constant
    // alpha; RGB scale 2, alpha scale 4.
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_COMBINE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_RGB, GL_INTERPOLATE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_RGB, GL_TEXTURE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_RGB, GL_ONE_MINUS_SRC_COLOR);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE2_RGB, GL_PRIMARY_COLOR);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND2_RGB, GL_SRC_ALPHA);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_SUBTRACT);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE0_ALPHA, GL_PREVIOUS);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_ALPHA, GL_CONSTANT);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, GL_SRC_ALPHA);
    gl::glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2.0f);
    gl::glTexEnvf(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 4.0f);
    // Unit 1: a comparing depth texture modulated, its Q coordinate needed.
    gl::glActiveTexture(GL_TEXTURE1);
    const uint16_t depth = 0x8000;
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH_COMPONENT16, 1, 1, 0, GL_DEPTH_COMPONENT,
                     GL_UNSIGNED_SHORT, &depth);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    gl::glActiveTexture(GL_TEXTURE0);
    ASSERT_EQ(gl::glGetError(), GLenum{GL_NO_ERROR});
    context_->fixedState.texCoordComponentMask = 0x80;  // Q of unit 1
    ASSERT_TRUE(ValidateTextureUnitsForDraw(context_));
    TexEnvProgramKey key;
    BuildTexEnvProgramKey(context_, &key);
    EXPECT_EQ(key.enabledUnits, 3);
    EXPECT_EQ(key.flags & kTexEnvTexturing, kTexEnvTexturing);
    const struct {
        const char* name;
        TexEnvUnitField field;
        uint32_t value;
    } unit0[] = {
        {"mode", kUnitMode, kEnvCombine},
        {"RGB function", kUnitCombineRgb, kCombineInterpolate},
        {"alpha function", kUnitCombineAlpha, kCombineSubtract},
        {"RGB source 0", kUnitRgbSource[0], kSourceTexture},
        {"RGB source 1", kUnitRgbSource[1], kSourceConstant},
        {"RGB source 2", kUnitRgbSource[2], kSourcePrimary},
        {"RGB operand 0", kUnitRgbOperand[0], 2},
        {"RGB operand 1", kUnitRgbOperand[1], 3},
        {"RGB operand 2", kUnitRgbOperand[2], 0},
        {"alpha source 0", kUnitAlphaSource[0], kSourcePrevious},
        {"alpha source 1", kUnitAlphaSource[1], kSourceConstant},
        {"alpha operand 1", kUnitAlphaOperand[1], 0},
        {"RGB scale", kUnitRgbScale, 1},
        {"alpha scale", kUnitAlphaScale, 2},
        {"base format", kUnitBaseFormat, 28},
        {"projective", kUnitProjective, 0},
        {"depth compare", kUnitDepthCompare, 0},
        {"target", kUnitTarget, 1},
    };
    for (const auto& f : unit0) EXPECT_EQ(GetUnitField(key, 0, f.field), f.value) << f.name;
    EXPECT_EQ(GetUnitField(key, 1, kUnitMode), kEnvModulate);
    EXPECT_EQ(GetUnitField(key, 1, kUnitProjective), 1u);
    EXPECT_EQ(GetUnitField(key, 1, kUnitDepthCompare), 1u);
    EXPECT_EQ(GetUnitField(key, 1, kUnitCombineRgb), 0u);  // written for combine units only
    // The constant is read plain (alpha argument 1) and one minus it (RGB
    // argument 1): both masks of unit 0; then the slots: the colour, its
    // complement, and record 16 for the scales.
    EXPECT_EQ(key.constantMask, 1u);
    EXPECT_EQ(key.oneMinusMask, 1u);
    EXPECT_EQ(key.slotCount, 3);
    EXPECT_EQ(key.slots[0].slot, 0);
    EXPECT_EQ(key.slots[kTexEnvOneMinusRecord].slot, 1);
    EXPECT_EQ(key.slots[kTexEnvScaleRecord].slot, 2);
    context_->fixedState.texCoordComponentMask = 0;
    gl::glDeleteTextures(2, names);
}

// The draw-time check of the fixed-function units remembers what it found:
// a texture whose level cannot enter its storage fails the draw (no
// primitive is sent) and stays refused, without another attempt, until it
// changes; with a sampler object bound the answer is kept per sampler
// stamp, so the texture is examined afresh, moves into its storage and
// draws. Each case counts the primitives a draw writes.
TEST_F(TexEnvProgramTest, TextureCompletenessIsRememberedPerTextureOrSamplerStamp) {
    const auto primitives = [&] {
        Mark();
        Draw3();
        size_t n = 0;
        for (const BatchCommand& command : Written().commands) n += command[0] == 0x7B000005u;
        return n;
    };
    GLuint names[2] = {};
    gl::glGenTextures(2, names);
    const uint8_t texels[16] = {255, 128, 0, 64, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    gl::glEnable(GL_TEXTURE_2D);
    // A texture of the same environment draws first, so that the program,
    // the buffers and the surface states of the draw are in place.
    for (const GLuint name : names) {
        gl::glBindTexture(GL_TEXTURE_2D, name);
        gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    }
    gl::glBindTexture(GL_TEXTURE_2D, names[0]);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(primitives(), 1u);
    OsDevice* device = context_->device.device;
    const int64_t budget = device->memoryBudget;
    // No storage can be had: the level lives in system memory, and the
    // draw cannot move it in.
    device->memoryBudget = -1;
    gl::glBindTexture(GL_TEXTURE_2D, names[1]);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    TextureObject* texture = BoundTexture(context_, 0, 1);
    ASSERT_NE(texture, nullptr);
    ASSERT_EQ(GetTextureStorage(texture), nullptr);
    EXPECT_EQ(primitives(), 0u);
    EXPECT_EQ(texture->completeness, 1);
    gl::glGetError();
    // Storage could be had now, but the texture's word still says refused.
    device->memoryBudget = budget;
    EXPECT_EQ(primitives(), 0u);
    EXPECT_EQ(GetTextureStorage(texture), nullptr);
    // A sampler object: examined for its stamp, the level moves in.
    GLuint sampler = 0;
    gl::glGenSamplers(1, &sampler);
    gl::glSamplerParameteri(sampler, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    gl::glBindSampler(0, sampler);
    EXPECT_EQ(primitives(), 1u);
    EXPECT_NE(GetTextureStorage(texture), nullptr);
    EXPECT_EQ(primitives(), 1u);
    // Without it the texture's own word answers again, until the texture
    // is defined anew.
    gl::glBindSampler(0, 0);
    EXPECT_EQ(primitives(), 0u);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    EXPECT_EQ(primitives(), 1u);
    EXPECT_EQ(texture->completeness, 2);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TexEnvProgramTest, ConstantSlotsFollowTheKey) {
    // GL_COMBINE with the constant as source 0 under GL_ONE_MINUS_SRC_COLOR:
    // the complement slot, and the constant slot for the plain alpha
    // operand; a one-minus operand of another source takes record 16.
    TexEnvProgramKey key = OneUnit(kEnvCombine, 28);
    SetUnitField(&key, 0, kUnitRgbSource[0], kSourceConstant);
    SetUnitField(&key, 0, kUnitAlphaSource[0], kSourceConstant);
    SetUnitField(&key, 0, kUnitRgbOperand[0], 3);
    SetUnitField(&key, 0, kUnitRgbSource[1], kSourcePrevious);
    SetUnitField(&key, 0, kUnitRgbOperand[1], 3);
    SetUnitField(&key, 0, kUnitCombineRgb, kCombineModulate);
    key.constantMask = key.oneMinusMask = 1;
    AssignTexEnvConstantSlots(context_, &key);
    EXPECT_EQ(key.slotCount, 3);
    EXPECT_EQ(key.slots[0].slot, 0);
    EXPECT_EQ(key.slots[kTexEnvOneMinusRecord].slot, 1);
    EXPECT_EQ(key.slots[kTexEnvScaleRecord].slot, 2);
    EXPECT_EQ(key.slots[kTexEnvSignedRecord].used, 0);
    // A second unit with the same operand reuses record 16; GL_ADD_SIGNED
    // adds record 17; GL_DOT3_RGBA does not look at its alpha function.
    TexEnvProgramKey two = key;
    two.slotCount = 0;
    for (auto& r : two.slots) r = {};
    two.enabledUnits = two.fetchedUnits = 3;
    std::memcpy(two.units[1], two.units[0], 8);
    SetUnitField(&two, 1, kUnitCombineAlpha, kCombineAddSigned);
    AssignTexEnvConstantSlots(context_, &two);
    EXPECT_EQ(two.slotCount, 4);
    EXPECT_EQ(two.slots[kTexEnvSignedRecord].slot, 3);
    SetUnitField(&two, 1, kUnitCombineRgb, kCombineDot3Rgba);
    two.slotCount = 0;
    for (auto& r : two.slots) r = {};
    AssignTexEnvConstantSlots(context_, &two);
    EXPECT_EQ(two.slots[kTexEnvSignedRecord].used, 0);
}

TEST_F(TexEnvProgramTest, InstructionWordsOfTheKeysCases) {
    auto build = [&](const TexEnvProgramKey& key, bool textured) {
        if (owned_ != nullptr) DestroyArbProgram(context_, owned_);
        owned_ = CreateArbProgram(context_, 1, 0, GetArbProgramKind());
        auto* program = static_cast<ArbFragmentProgram*>(owned_);
        EXPECT_TRUE(PrepareTexEnvProgram(context_, program));
        if (textured) {
            BuildTexEnvProgram(program, key, false, 1);
        } else {
            BuildUntexturedTexEnvProgram(program, key, false, 1);
        }
        // Word 0's running number is left out; the stream is walked by the
        // instructions' lengths.
        std::vector<uint32_t> words(program->instructionWords,
                                    program->instructionWords + program->instructionWordCount);
        for (size_t at = 1; at < words.size() && words[at] != 0x0000FFFFu;) {
            words[at] &= 0xFFFFF;
            const uint32_t length = words[at] & 0xFF;
            if (length == 0) break;
            at += length;
        }
        return words;
    };
    // Register words: temporaries (file 2), attributes (4), results (1).
    constexpr uint32_t kId = 0x688u << 16, kW = 0x6DBu << 16;
    auto t = [](uint32_t i, uint32_t mask) { return i | 2u << 10 | mask << 16; };
    auto ts = [&](uint32_t i, uint32_t swizzle = 0x688u << 16) { return i | 2u << 10 | swizzle; };
    auto attr = [&](uint32_t i) { return i | 4u << 10 | kId; };
    const uint32_t end = 0x0000FFFF;
    // One GL_MODULATE unit with a GL_RGB texture.
    TexEnvProgramKey modulate = OneUnit(kEnvModulate, 5);
    modulate.flags = kTexEnvTexturing;
    EXPECT_EQ(build(modulate, true),
              (std::vector<uint32_t>{0xFFFF0000, 0x13A05, t(0, 15), attr(0), 0, 1, 0x22604, t(9, 7),
                                     attr(9), ts(0), 0x10803, t(9, 8), attr(9), 0x10803,
                                     1u << 10 | 15u << 16, ts(9), end}));
    // Internal rectangle mode 3 without texturing: the unit-13 sample, its
    // alpha test, then the colour.
    TexEnvProgramKey rectangle{};
    rectangle.mode = 1 | 3 << 4;
    EXPECT_EQ(build(rectangle, false),
              (std::vector<uint32_t>{0xFFFF0000, 0x13A05, t(16, 15), attr(13), 13, 1, 0x14002,
                                     ts(16, kW), 0x10803, t(9, 15), ts(16), 0x10803,
                                     1u << 10 | 15u << 16, ts(9), end}));
    // A one-minus operand on GL_PREVIOUS of the second unit goes through
    // temporary 10; GL_RGB_SCALE 4 with alpha scale 1 scales by (z, z, z, x).
    TexEnvProgramKey combine = OneUnit(kEnvModulate, 5);
    combine.enabledUnits = combine.fetchedUnits = 3;
    SetUnitField(&combine, 1, kUnitMode, kEnvCombine);
    SetUnitField(&combine, 1, kUnitTarget, 1);
    SetUnitField(&combine, 1, kUnitCombineRgb, kCombineReplace);
    SetUnitField(&combine, 1, kUnitCombineAlpha, kCombineReplace);
    SetUnitField(&combine, 1, kUnitRgbSource[0], kSourcePrevious);
    SetUnitField(&combine, 1, kUnitRgbOperand[0], 3);
    SetUnitField(&combine, 1, kUnitAlphaSource[0], kSourcePrevious);
    SetUnitField(&combine, 1, kUnitRgbScale, 2);
    AssignTexEnvConstantSlots(context_, &combine);
    const std::vector<uint32_t> words = build(combine, true);
    const uint32_t one = 0 | 3u << 10 | kW;  // record 16 at slot 0, .wwww
    const std::vector<uint32_t> complement = {0x21804, t(10, 15), ts(9) ^ (1u << 28), one, 0x10803,
                                              t(9, 7), ts(10)};
    EXPECT_NE(std::search(words.begin(), words.end(), complement.begin(), complement.end()),
              words.end());
    const std::vector<uint32_t> scale = {0x22704, t(9, 15), ts(9), 0 | 3u << 10 | 0x092u << 16};
    EXPECT_NE(std::search(words.begin(), words.end(), scale.begin(), scale.end()), words.end());
}

}  // namespace
