// A stage instance's texture pass at draw time, on a simulated device: a
// texture bound to a unit and an instance with one sampler entry reading
// it. The pass sets the entry's hidden texture uniforms, records the
// texture's swizzle in the stage key and builds the unit's hardware state;
// a unit that cannot be built fails the stage with GL_INVALID_OPERATION; a
// failed texture check of the current program keeps the fragment stage
// from drawing.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/program/variable_descriptor.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"
#include "OpenGL/source/core/resources/internal_uniforms.h"
#include "gl/arb/texture_unit_helpers.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/context_gl_state.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "hw/hw_state_shadow.h"
#include "tests/glsl/stage/sampled_texture_fixture.h"
#include "tests/hw/hw_fixture.h"

namespace stage_texture_validation_test {

namespace {

constexpr uint32_t kUnit = 3;
constexpr int32_t kTarget2D = 1;
constexpr uint64_t kTextureChanged = uint64_t{1} << 40;

class StageTextureValidationTest : public HwTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        builtins_ = static_cast<UniformManager*>(context_->uniformManager);
        ASSERT_NE(builtins_, nullptr);
        set_.uniformManager = &program_;
        instance_ = std::make_unique<StageInstance>(context_, &set_);
        instance_->stage = 4;  // fragment
        instance_->programType = ProgramTypeOfStage(4);

        // A 16x8 texture of three levels with storage, bound to unit 3.
        texture_ = CreateTextureObject(1, GL_TEXTURE_2D);
        ASSERT_NE(texture_, nullptr);
        SetTextureTarget(texture_, kTarget2D);
        ASSERT_NO_FATAL_FAILURE(DefineTextureLevels(texture_, 16, 8, 3, GL_RGB10_A2UI));
        tenBitFormat_ = *FindSurfaceFormatDescriptor(GL_RGB10_A2UI);
        tenBitFormat_.formatToken = kTenBitBorderFormat;
        texture_->images[0][0]->format = &tenBitFormat_;
        ASSERT_NO_FATAL_FAILURE(AttachTextureStorage(context_, texture_, 16, 8, 3));
        slot_ = TextureBinding(context_, kUnit, kTarget2D);
        ASSERT_NE(slot_, nullptr);
        std::swap(slot_->texture, texture_);  // the slot holds the test's texture
        slot_->levelMask = 0b111;

        SamplerState& s = slot_->texture->samplerState;
        s.lodBias = 0.5f;
        s.minLod = -2.0f;
        s.maxLod = 1000.0f;
        s.wrapS = kWrapClampToEdge;
        s.wrapT = kWrapRepeat;
        s.wrapR = kWrapClampToEdge;
        const uint32_t border[4] = {2000, 5, 1023, 9};
        std::memcpy(s.borderColor, border, sizeof(border));
        context_->glState.textures.env[kUnit].lodBias = 0.25f;

        // One sampler element on unit 3 with every hidden family of the unit.
        StageUniformInfo info;
        info.uniformIndices = {kFirstProgramUniformIndex};
        info.elementCount = info.elementsPerLocation = 1;
        info.target = kTarget2D;
        info.bindingSlots = {kUnit};
        info.hasHiddenUniforms = 1;
        info.hiddenUniforms.emplace_back();
        const HiddenUniformFamily* families = HiddenUniformFamilies();
        for (int32_t k = 0; k < kHiddenFamilyCount; ++k) {
            const HiddenUniformFamily& f = families[k];
            const int32_t index = f.firstIndex + static_cast<int32_t>(kUnit);
            VariableDescriptor d;
            d.componentType = f.componentType;
            d.vectorSize = f.components;
            d.rows = 1;
            d.elementCount = 1;
            d.outerCount = 1;
            char name[32];
            std::snprintf(name, sizeof(name), f.nameFormat, static_cast<int>(kUnit));
            ASSERT_TRUE(builtins_->AddUniform(4, name, index, d, f.componentType));
            program_.stateIds.insert(index);
            info.hiddenUniforms[0].push_back(index);
        }
        instance_->AddSamplerEntries(info);
        entry_ = instance_->samplerEntries.At(0);
        ASSERT_NE(entry_, nullptr);
        entry_->unit = kUnit;
    }

    void TearDown() override {
        if (slot_ != nullptr) {
            std::swap(slot_->texture, texture_);
            DetachTextureStorage(texture_);
            texture_->images[0][0]->format = FindSurfaceFormatDescriptor(GL_RGB10_A2UI);
            DeleteTextureObject(context_, texture_);
        }
        instance_.reset();
        HwTest::TearDown();
    }

    // The four words of a hidden uniform's value slot.
    const uint32_t* Hidden(int32_t family) {
        const int32_t index =
            HiddenUniformFamilies()[family].firstIndex + static_cast<int32_t>(kUnit);
        const UniformStorageSlot* slot = RecordValueSlots(builtins_, builtins_->Record(index));
        return slot != nullptr ? slot->current : nullptr;
    }

    UniformManager* builtins_ = nullptr;
    UniformManager program_;
    ShaderSetObject set_;
    std::unique_ptr<StageInstance> instance_;
    SamplerEntry* entry_ = nullptr;
    TextureObject* texture_ = nullptr;
    TextureBindingSlot* slot_ = nullptr;
    SurfaceFormatDescriptor tenBitFormat_{};
};

TEST_F(StageTextureValidationTest, HiddenUniformsTakeTheTexturesValues) {
    ASSERT_EQ(ValidateStageInstanceForDraw(context_, instance_.get(), kTextureChanged), 1);
    struct Case {
        int32_t family;
        bool floats;
        int components;
        float f[4];
        int32_t i[4];
    } cases[] = {
        {0, true, 4, {1.0f / 16, 1.0f / 8, 1, 1}, {}},  // :TI_RSF
        {1, true, 3, {16, 8, 1}, {}},                   // :TI_SF
        {2, true, 3, {32, 16, 2}, {}},                  // :TI_SMul2F
        {3, false, 3, {}, {16, 8, 1}},                  // :TI_SI
        {4, true, 4, {15, 7, 0, 0}, {}},                // :TI_SM1F, mipmapped
        {5, false, 3, {}, {15, 7, 0}},                  // :TI_SM1I
        {6, true, 4, {0.5f, 0.25f, 0, 2}, {}},          // :TI_PF, levels 0b111
        {7, false, 4, {}, {1023, 5, 1023, 3}},          // :TI_BCI, ten-bit format
        {8, false, 3, {}, {0, 1, 0}},                   // :TI_CWF
        {9, false, 1, {}, {0}},                         // :TBI_SI, no buffer
    };
    for (const Case& c : cases) {
        const uint32_t* words = Hidden(c.family);
        ASSERT_NE(words, nullptr) << c.family;
        for (int k = 0; k < c.components; ++k) {
            if (c.floats) {
                float f = 0;
                std::memcpy(&f, &words[k], 4);
                EXPECT_EQ(f, c.f[k]) << "family " << c.family << " component " << k;
            } else {
                EXPECT_EQ(static_cast<int32_t>(words[k]), c.i[k])
                    << "family " << c.family << " component " << k;
            }
        }
    }
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    // Nearest minification samples the base level alone: the last level
    // of :TI_PF stays the texture's, the mipmap flag of :TI_SM1F follows
    // the filter.
    slot_->texture->samplerState.minFilter = kFilterNearestMipmapNearest;
    ASSERT_EQ(ValidateStageInstanceForDraw(context_, instance_.get(), kTextureChanged), 1);
    float flag = 0;
    std::memcpy(&flag, &Hidden(4)[3], 4);
    EXPECT_EQ(flag, 1.0f);
}

TEST_F(StageTextureValidationTest, SwizzleKeyAndUnitStateFollowTheTexture) {
    TextureObject* tex = slot_->texture;
    const int32_t swizzle[4] = {GL_GREEN, GL_RED, GL_BLUE, GL_ALPHA};
    std::copy(std::begin(swizzle), std::end(swizzle), tex->swizzle);
    tex->swizzleActive = 1;
    StageVariantKeys* keys = ContextStageKeys(context_);
    ASSERT_NE(keys, nullptr);
    keys->vertex.head |= 1u << 4;  // a vertex swizzle recorded earlier
    HwStateShadow* shadow = Hw()->shadow;
    shadow->textureSlotMask[kHwStageFragment] = 0;
    Hw()->dirty = 0;

    // No texture state change: neither the keys nor the unit are touched.
    ASSERT_EQ(ValidateStageInstanceForDraw(context_, instance_.get(), 0), 1);
    EXPECT_NE(keys->vertex.head & (1u << 4), 0u);
    EXPECT_EQ(shadow->textures[kHwStageFragment][kUnit].texture, nullptr);

    ASSERT_EQ(ValidateStageInstanceForDraw(context_, instance_.get(), uint64_t{1} << 50), 1);
    EXPECT_EQ(keys->vertex.head & (1u << 4), 0u);
    EXPECT_NE(VariantKeyFlags(*keys->fragment) & 0x80, 0);
    uint16_t entry = 0;
    std::memcpy(&entry, keys->fragment->bytes + kVariantKeySwizzles + 2 * kUnit, 2);
    EXPECT_EQ(entry, SwizzleEntry(swizzle));
    // The unit's slot takes the texture, with its binding-table and
    // sampler groups dirty.
    EXPECT_EQ(shadow->textures[kHwStageFragment][kUnit].texture, tex);
    EXPECT_EQ(shadow->textureSlotMask[kHwStageFragment], 1u << kUnit);
    EXPECT_EQ(Hw()->dirty & (HwDirty('D', 6) | HwDirty('E', 3)), HwDirty('D', 6) | HwDirty('E', 3));

    // An alpha-as-one format reads GL_ALPHA as GL_ONE.
    const SurfaceFormatDescriptor* format = tex->format;
    tex->format = StorageFormatRow(56);  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    ASSERT_EQ(ValidateStageInstanceForDraw(context_, instance_.get(), kTextureChanged), 1);
    const int32_t one[4] = {GL_GREEN, GL_RED, GL_BLUE, GL_ONE};
    std::memcpy(&entry, keys->fragment->bytes + kVariantKeySwizzles + 2 * kUnit, 2);
    EXPECT_EQ(entry, SwizzleEntry(one));
    tex->format = format;

    // A unit with nothing bound at the entry's target is skipped.
    entry_->target = 99;
    Hw()->dirty = 0;
    EXPECT_EQ(ValidateStageInstanceForDraw(context_, instance_.get(), kTextureChanged), 1);
    EXPECT_EQ(Hw()->dirty, 0u);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StageTextureValidationTest, AUnitThatCannotBeBuiltFailsTheStage) {
    // The stage has 16 hardware units; a texture without storage has
    // nothing to sample.
    TextureObject* tex = slot_->texture;
    struct Case {
        uint32_t bindingSlot;
        bool withStorage;
    } cases[] = {{16, true}, {kUnit, false}};
    for (const Case& c : cases) {
        entry_->bindingSlot = c.bindingSlot;
        void* storage = tex->storage;
        if (!c.withStorage) tex->storage = nullptr;
        Hw()->dirty = 0;
        EXPECT_EQ(ValidateStageInstanceForDraw(context_, instance_.get(), kTextureChanged), 0)
            << c.bindingSlot;
        tex->storage = storage;
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
        // The fragment kernel's state is sent again.
        EXPECT_NE(Hw()->dirty & HwDirty('D', 1), 0u);
        EXPECT_EQ(Hw()->shadow->textures[kHwStageFragment][kUnit].texture, nullptr);
    }
}

TEST_F(StageTextureValidationTest, AFailedTextureCheckKeepsTheFragmentStageFromDrawing) {
    auto* state = static_cast<CurrentProgramState*>(context_->currentProgramState);
    ASSERT_NE(state, nullptr);
    ProgramObject program(1, nullptr);
    state->program = &program;
    struct Case {
        uint32_t stage;
        uint8_t failed, pending;
        int32_t answer;
    } cases[] = {
        {4, 1, 0, 0},  // failed, no new check asked for
        {4, 1, 1, 1},  // a new check is pending
        {4, 0, 0, 1},
        {0, 1, 0, 1},  // other stages draw
    };
    for (const Case& c : cases) {
        program.textureValidationFailed = c.failed;
        program.revalidationPending = c.pending;
        instance_->stage = c.stage;
        EXPECT_EQ(ValidateStageInstanceForDraw(context_, instance_.get(), 0), c.answer)
            << c.stage << " " << int(c.failed) << int(c.pending);
    }
    state->program = nullptr;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

}  // namespace stage_texture_validation_test
