// Texture and sampler parameters: the values each form stores, the target
// and context restrictions, the stamps and what a change invalidates.
#include "gl/state/texture_parameters.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/state/attrib_stack.h"
#include "gl/state/color_tables.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_extensions.h"
#include "gl/state/texture_env.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "tests/gl/state/state_fixture.h"

namespace {

constexpr GLenum kAnisotropy = 0x84FE;
constexpr GLenum kSrgbDecode = 0x8A48;
constexpr GLenum kSkipDecode = 0x8A4A;
constexpr GLenum kMemoryLayout = 0x83FF;

class TextureParametersTest : public StateSettersErrors {
  protected:
    void SetUp() override {
        ManageObjectKinds(1);
        StateSettersErrors::SetUp();
        AddNamespaces();
    }
    void TearDown() override {
        DropNamespaces();
        StateSettersErrors::TearDown();
        ManageObjectKinds(0);
    }
    void Recreate(const Api& api) {
        DropNamespaces();
        MakeCurrent(api);
        AddNamespaces();
    }
    void AddNamespaces() {
        context_->textures = ObjectNamespace::Create(&TextureNamespaceKind(), 64);
        context_->samplers = ObjectNamespace::Create(&SamplerNamespaceKind(), 64);
    }
    // Unbinds everything first: the bindings hold references the namespace
    // release must not see dangling.
    void DropNamespaces() {
        if (!context_) return;
        ReleaseTextureUnitBindings(context_.get());
        ReleaseTextureUnitObjects(context_.get());
        InitTextureBindings(context_.get());
        ObjectNamespace::Release(context_->textures, context_.get());
        ObjectNamespace::Release(context_->samplers, context_.get());
        context_->textures = context_->samplers = nullptr;
    }
    TextureObject* Bound(int index = 1) {
        return BoundTexture(context_.get(), Gl().textures.activeTextureUnit, index);
    }
    SamplerObject* NewSampler(GLuint name) {
        EXPECT_TRUE(ObjectNamespace::InsertNew(context_->samplers, context_.get(),
                                               GetSamplerKindDescriptor(), name));
        return LookupSamplerObject(context_->samplers, name);
    }
    static float AsFloat(uint32_t bits) {
        float value;
        std::memcpy(&value, &bits, sizeof(value));
        return value;
    }
};

TEST_F(TextureParametersTest, ErrorsFollowTheRules) {
    const GLint swizzleBad[4] = {GL_RED, GL_GREEN, GL_BLUE, GL_LUMINANCE};
    const GLint crop[4] = {1, 2, 3, 4};
    context_->extensionEnables[kExtArbTextureRectangle] = 0;
    context_->extensionEnables[kExtExtTextureRectangle] = 0;
    context_->extensionEnables[kExtQueltMapTexture] = 1;
    ExpectErrors({
        {"multisample target",
         [] { gl::glTexParameteri(GL_TEXTURE_2D_MULTISAMPLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
         GL_INVALID_ENUM},
        {"buffer target", [] { gl::glTexParameteri(GL_TEXTURE_BUFFER, GL_TEXTURE_MIN_FILTER, 0); },
         GL_INVALID_ENUM},
        {"rectangle without its extension",
         [] { gl::glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
         GL_INVALID_ENUM},
        {"unknown pname", [] { gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WIDTH, 1); },
         GL_INVALID_ENUM},
        {"scalar border colour",
         [] { gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, 1.0f); },
         GL_INVALID_ENUM},
        {"scalar swizzle list",
         [] { gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, GL_RED); },
         GL_INVALID_ENUM},
        {"bad filter", [] { gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_REPEAT); },
         GL_INVALID_ENUM},
        {"mipmap magnification",
         [] { gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR_MIPMAP_LINEAR); },
         GL_INVALID_ENUM},
        {"border clamp without its extension",
         [this] {
             context_->extensionEnables[kExtArbTextureBorderClamp] = 0;
             gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_BORDER);
             context_->extensionEnables[kExtArbTextureBorderClamp] = 1;
         },
         GL_INVALID_ENUM},
        {"anisotropy below one", [] { gl::glTexParameterf(GL_TEXTURE_2D, kAnisotropy, 0.5f); },
         GL_INVALID_VALUE},
        {"negative base level",
         [] { gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, -0.1f); },
         GL_INVALID_VALUE},
        {"NaN max level",
         [] {
             gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL,
                                 std::numeric_limits<float>::quiet_NaN());
         },
         GL_INVALID_VALUE},
        {"bad compare func",
         [] { gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_COMPARE_FUNC, GL_NEVER - 1); },
         GL_INVALID_ENUM},
        {"bad swizzle", [] { gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_RGBA); },
         GL_INVALID_ENUM},
        {"bad swizzle list",
         [&] { gl::glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzleBad); },
         GL_INVALID_ENUM},
        {"crop rectangle outside ES 1",
         [&] { gl::glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop); },
         GL_INVALID_ENUM},
        {"memory layout out of range", [] { gl::glTexParameteri(GL_TEXTURE_2D, kMemoryLayout, 3); },
         GL_INVALID_ENUM},
        {"memory layout", [] { gl::glTexParameteri(GL_TEXTURE_2D, kMemoryLayout, 2); },
         GL_NO_ERROR},
        {"inside begin/end",
         [this] {
             context_->stateWord |= kStateBeginEnd;
             gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
             context_->stateWord &= ~kStateBeginEnd;
         },
         GL_INVALID_OPERATION},
    });
    TextureObject* texture = Bound();
    EXPECT_EQ(texture->swizzle[3], GL_ALPHA);  // the refused list stored nothing
    EXPECT_EQ(texture->memoryLayout, 2);
    EXPECT_EQ(texture->samplerState.minFilter, kFilterNearestMipmapLinear);
}

TEST_F(TextureParametersTest, TargetRestrictionsOfRectangleAndExternalTextures) {
    context_->extensionEnables[kExtArbTextureRectangle] = 1;
    context_->extensionEnables[kExtOesEglImageExternal] = 1;
    ExpectErrors({
        {"rectangle mipmap filter",
         [] {
             gl::glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MIN_FILTER,
                                 GL_LINEAR_MIPMAP_LINEAR);
         },
         GL_INVALID_ENUM},
        {"rectangle repeat S",
         [] { gl::glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_S, GL_REPEAT); },
         GL_INVALID_ENUM},
        {"rectangle repeat R",
         [] { gl::glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_R, GL_REPEAT); },
         GL_INVALID_ENUM},
        {"rectangle clamp",
         [] { gl::glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_WRAP_T, GL_CLAMP); },
         GL_NO_ERROR},
        {"rectangle base level 1",
         [] { gl::glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BASE_LEVEL, 1); },
         GL_INVALID_OPERATION},
        {"rectangle base level 0.6",
         [] { gl::glTexParameterf(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BASE_LEVEL, 0.6f); },
         GL_INVALID_OPERATION},
        {"rectangle base level 0.4 rounds to 0",
         [] { gl::glTexParameterf(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BASE_LEVEL, 0.4f); },
         GL_NO_ERROR},
        {"rectangle negative base level",
         [] { gl::glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_BASE_LEVEL, -1); },
         GL_INVALID_VALUE},
        {"rectangle max level 3",
         [] { gl::glTexParameteri(GL_TEXTURE_RECTANGLE, GL_TEXTURE_MAX_LEVEL, 3); }, GL_NO_ERROR},
        {"external clamp S",
         [] { gl::glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_WRAP_S, GL_CLAMP); },
         GL_INVALID_ENUM},
        {"external clamp R",
         [] { gl::glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_TEXTURE_WRAP_R, GL_CLAMP); },
         GL_NO_ERROR},
        {"external generate mipmap",
         [] { gl::glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_GENERATE_MIPMAP, 1); },
         GL_INVALID_ENUM},
        {"external no mipmap generation",
         [] { gl::glTexParameteri(GL_TEXTURE_EXTERNAL_OES, GL_GENERATE_MIPMAP, 0); }, GL_NO_ERROR},
    });
    EXPECT_EQ(Bound(2)->samplerState.wrapT, kWrapClamp);
    EXPECT_EQ(Bound(2)->samplerState.minFilter, kFilterLinear);  // the rectangle default
    EXPECT_EQ(Bound(5)->samplerState.wrapR, kWrapClamp);
}

TEST_F(TextureParametersTest, DeprecatedParametersAreRefusedInCoreContexts) {
    Recreate(kCore33);
    ExpectErrors({
        {"clamp R", [] { gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_R, GL_CLAMP); },
         GL_INVALID_ENUM},
        {"depth texture mode",
         [] { gl::glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_LUMINANCE); },
         GL_INVALID_ENUM},
        {"priority", [] { gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.5f); },
         GL_INVALID_ENUM},
        {"min lod", [] { gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 10496.0f); },
         GL_NO_ERROR},
    });
    EXPECT_EQ(Bound()->samplerState.minLod, 10496.0f);
}

TEST_F(TextureParametersTest, FormsConvertTheirValues) {
    TextureObject* texture = Bound();
    gl::glTexParameterf(GL_TEXTURE_2D, kAnisotropy, 32.0f);
    EXPECT_EQ(texture->samplerState.maxAnisotropy, 16.0f);
    const GLint ints[4] = {1, 2, 3, 4};
    gl::glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, ints);
    EXPECT_EQ(texture->samplerState.borderColor[2], 3u);  // bit patterns
    const GLfloat floats[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    gl::glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, floats);
    EXPECT_EQ(AsFloat(texture->samplerState.borderColor[1]), 0.5f);
    gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, 9729.9f);  // GL_LINEAR truncated
    EXPECT_EQ(texture->samplerState.minFilter, kFilterLinear);
    gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_LOD_BIAS, 20.0f);
    EXPECT_EQ(texture->samplerState.lodBiasFixed, 3840);
    gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, -3.0f);
    EXPECT_EQ(texture->priority, 0.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    struct LevelCase {
        float value;
        int32_t stored;
    };
    for (const LevelCase& c : {LevelCase{2.5f, 3}, {2.4f, 2}, {3.0e9f, 2147483647}, {0.0f, 0}}) {
        gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, c.value);
        EXPECT_EQ(texture->baseLevel, c.stored) << c.value;
    }
    texture->immutable = 1;
    texture->immutableLevels = 4;
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 7);
    EXPECT_EQ(texture->baseLevel, 3);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 2);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1);
    EXPECT_EQ(texture->maxLevel, 2);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 9);
    EXPECT_EQ(texture->maxLevel, 3);
    const GLuint big = 0x80000000u;
    gl::glTexParameterIuiv(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, &big);  // unsigned: no error
    EXPECT_EQ(texture->maxLevel, 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureParametersTest, FixedPointFormsInOpenGlEs1) {
    Recreate(kEs11);
    TextureObject* texture = Bound();
    const GLfixed list[4] = {GL_RED << 16, GL_RED << 16, GL_ZERO << 16, GL_ONE << 16};
    gl::glTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, list);
    EXPECT_EQ(texture->swizzle[1], GL_RED);
    EXPECT_EQ(texture->swizzle[3], GL_ONE);
    gl::glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_GREEN);  // raw enum
    EXPECT_EQ(texture->swizzle[0], GL_GREEN);
    gl::glTexParameterx(GL_TEXTURE_2D, GL_TEXTURE_MIN_LOD, 0x28000);
    EXPECT_EQ(texture->samplerState.minLod, 2.5f);
    const GLfixed crop[4] = {1 << 16, 2 << 16, 30 << 16, 40 << 16};
    gl::glTexParameterxv(GL_TEXTURE_2D, GL_TEXTURE_CROP_RECT_OES, crop);
    EXPECT_EQ(texture->cropRect[3], 40);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureParametersTest, StampsInvalidationAndDerivedValues) {
    TextureObject* texture = Bound();
    SamplerState& s = texture->samplerState;
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST_MIPMAP_LINEAR);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    EXPECT_EQ(texture->minMagSwitchPoint, 0.5f);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(texture->minMagSwitchPoint, 0.0f);

    // The same filter again: no stamp, but the completeness cache resets.
    const uint32_t stamp = s.stamp;
    texture->completeness = 2;
    texture->completeStamp = 7;
    context_->stateWord &= ~kProgramKeyChanged;
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
    EXPECT_EQ(s.stamp, stamp);
    EXPECT_EQ(texture->completeness, 0);
    EXPECT_EQ(texture->completeStamp, -1);
    EXPECT_EQ(context_->stateWord & kProgramKeyChanged, kProgramKeyChanged);
    // The border colour is stamped on every call; the sRGB decode never.
    const GLfloat border[4] = {0, 0, 0, 0};
    gl::glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    const uint32_t borderStamp = s.stamp;
    EXPECT_NE(borderStamp, stamp);
    gl::glTexParameterfv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, border);
    EXPECT_NE(s.stamp, borderStamp);
    const uint32_t before = s.stamp;
    gl::glTexParameteri(GL_TEXTURE_2D, kSrgbDecode, kSkipDecode);
    EXPECT_EQ(s.stamp, before);
    EXPECT_EQ(s.srgbDecode, 0);
    // Level and depth-mode changes force the surface state to be rebuilt.
    texture->surfaceStateBuilt = 1;
    gl::glTexParameteri(GL_TEXTURE_2D, GL_DEPTH_TEXTURE_MODE, GL_INTENSITY);
    EXPECT_EQ(texture->surfaceStateBuilt, 0);
    // The priority marks nothing.
    context_->stateWord &= ~kProgramKeyChanged;
    gl::glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_PRIORITY, 0.25f);
    EXPECT_EQ(context_->stateWord & kProgramKeyChanged, 0u);

    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_RED);
    EXPECT_EQ(texture->swizzleActive, 1);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
    EXPECT_EQ(texture->swizzleActive, 0);
    texture->format = StorageFormatRow(56);  // GL_COMPRESSED_RGB_S3TC_DXT1_EXT
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_GREEN);
    EXPECT_EQ(texture->swizzleActive, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureParametersTest, IntegerBorderColourIsStoredBeforeTheSharedPath) {
    TextureObject* texture = Bound();
    const GLint colour[4] = {-1, 2, 3, 4};
    gl::glTexParameterIiv(GL_TEXTURE_2D, GL_TEXTURE_BORDER_COLOR, colour);
    EXPECT_EQ(texture->samplerState.borderColor[0], 0xFFFFFFFFu);
    EXPECT_EQ(texture->samplerState.borderColor[3], 4u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureParametersTest, NamedTextureParameterCreatesAndChecksTheTarget) {
    gl::glTextureParameteriEXT(5, GL_TEXTURE_3D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    auto* texture = static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, 5));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->targetIndex, 3);
    EXPECT_EQ(texture->samplerState.wrapS, kWrapClampToEdge);
    EXPECT_EQ(texture->references, 1);  // the lookup's reference went after the change
    gl::glTextureParameteriEXT(5, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(texture->samplerState.wrapS, kWrapClampToEdge);
    // Name 0 is the target's default texture.
    gl::glTextureParameteriEXT(0, GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    EXPECT_EQ(Bound()->samplerState.magFilter, kFilterNearest);
    // Core contexts take only generated names.
    Recreate(kCore33);
    gl::glTextureParameteriEXT(6, GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(ObjectNamespace::Lookup(context_->textures, 6), nullptr);
}

TEST_F(TextureParametersTest, BindingByNameMovesReferences) {
    BindTextureToUnit(context_.get(), 1, 9, 3);
    auto* texture = static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, 9));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(BoundTexture(context_.get(), 3, 1), texture);
    EXPECT_EQ(texture->references, 2);
    BindTextureToUnit(context_.get(), 1, 0, 3);
    EXPECT_EQ(texture->references, 1);
    EXPECT_EQ(BoundTexture(context_.get(), 3, 1), context_->textureBindings.defaults[1]);
}

TEST_F(TextureParametersTest, SamplerParametersAreTheLooserRuleSet) {
    Recreate(kCore33);
    SamplerObject* sampler = NewSampler(3);
    ASSERT_NE(sampler, nullptr);
    SamplerState& s = sampler->samplerState;
    const GLint badFilter[1] = {0x2704};
    ExpectErrors({
        {"name 0", [] { gl::glSamplerParameteri(0, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
         GL_INVALID_OPERATION},
        {"never generated", [] { gl::glSamplerParameteri(9, GL_TEXTURE_MIN_FILTER, GL_LINEAR); },
         GL_INVALID_OPERATION},
        {"clamp in a core context", [] { gl::glSamplerParameteri(3, GL_TEXTURE_WRAP_S, GL_CLAMP); },
         GL_NO_ERROR},
        {"scalar border colour", [] { gl::glSamplerParameterf(3, GL_TEXTURE_BORDER_COLOR, 1.0f); },
         GL_INVALID_ENUM},
        {"bad filter", [&] { gl::glSamplerParameteriv(3, GL_TEXTURE_MIN_FILTER, badFilter); },
         GL_INVALID_ENUM},
        {"NaN anisotropy",
         [] { gl::glSamplerParameterf(3, kAnisotropy, std::numeric_limits<float>::quiet_NaN()); },
         GL_INVALID_VALUE},
        {"anisotropy unclamped", [] { gl::glSamplerParameterf(3, kAnisotropy, 64.0f); },
         GL_NO_ERROR},
        {"base level is a texture parameter",
         [] { gl::glSamplerParameteri(3, GL_TEXTURE_BASE_LEVEL, 1); }, GL_INVALID_ENUM},
    });
    EXPECT_EQ(s.wrapS, kWrapClamp);
    EXPECT_EQ(s.maxAnisotropy, 64.0f);

    // The bias recomputes its fixed-point form on every call, stamps on change.
    gl::glSamplerParameterf(3, GL_TEXTURE_LOD_BIAS, -20.0f);
    EXPECT_EQ(s.lodBiasFixed, -4096);
    const uint32_t stamp = s.stamp;
    s.lodBiasFixed = 0;
    gl::glSamplerParameterf(3, GL_TEXTURE_LOD_BIAS, -20.0f);
    EXPECT_EQ(s.stamp, stamp);
    EXPECT_EQ(s.lodBiasFixed, -4096);
    // The sRGB decode is stamped, once per change.
    gl::glSamplerParameteri(3, kSrgbDecode, kSkipDecode);
    const uint32_t decodeStamp = s.stamp;
    EXPECT_NE(decodeStamp, stamp);
    gl::glSamplerParameteri(3, kSrgbDecode, kSkipDecode);
    EXPECT_EQ(s.stamp, decodeStamp);
    const GLuint colour[4] = {7, 8, 9, 0xFFFFFFFFu};
    gl::glSamplerParameterIuiv(3, GL_TEXTURE_BORDER_COLOR, colour);
    EXPECT_EQ(s.borderColor[3], 0xFFFFFFFFu);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(TextureParametersTest, TextureBitRestoresBindingsAndSamplerParameters) {
    BindTextureToUnit(context_.get(), 1, 9, 2);
    auto* nine = static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, 9));
    ASSERT_NE(nine, nullptr);
    gl::glActiveTexture(GL_TEXTURE0 + 2);
    gl::glPushAttrib(GL_TEXTURE_BIT);
    gl::glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl::glActiveTexture(GL_TEXTURE0 + 5);
    BindTextureToUnit(context_.get(), 3, 11, 5);
    nine->hwStateKeys[0] = 77;
    gl::glPopAttrib();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Gl().textures.activeTextureUnit, 2);
    EXPECT_EQ(BoundTexture(context_.get(), 2, 1), nine);
    EXPECT_EQ(nine->samplerState.wrapS, kWrapRepeat);
    EXPECT_EQ(nine->hwStateKeys[0], -1);
    EXPECT_EQ(BoundTexture(context_.get(), 5, 3), context_->textureBindings.defaults[3]);
}

// Colour tables: no table format exists, so only the argument checks show.
TEST_F(TextureParametersTest, ColourTableEntryPointsFollowTheirErrorTable) {
    const GLubyte data[1024] = {};
    GLubyte out[16] = {};
    ExpectErrors({
        {"no table format",
         [&] { gl::glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 256, GL_RGBA, GL_UNSIGNED_BYTE, data); },
         GL_INVALID_ENUM},
        {"width not a power of two",
         [&] { gl::glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 100, GL_RGBA, GL_UNSIGNED_BYTE, data); },
         GL_INVALID_VALUE},
        {"colour index",
         [&] {
             gl::glColorTableEXT(GL_TEXTURE_2D, GL_RGBA, 256, GL_COLOR_INDEX, GL_UNSIGNED_BYTE,
                                 data);
         },
         GL_INVALID_OPERATION},
        {"3D target",
         [&] { gl::glColorTableEXT(GL_TEXTURE_3D, GL_RGBA, 256, GL_RGBA, GL_UNSIGNED_BYTE, data); },
         GL_INVALID_ENUM},
        {"bad type",
         [&] { gl::glColorTableEXT(GL_TEXTURE_1D, GL_RGBA, 16, GL_RGBA, GL_RGBA, data); },
         GL_INVALID_ENUM},
        {"sub-table past the width",
         [&] { gl::glColorSubTableEXT(GL_TEXTURE_2D, 0, 1, GL_RGBA, GL_UNSIGNED_BYTE, data); },
         GL_INVALID_VALUE},
        {"negative start",
         [&] { gl::glColorSubTableEXT(GL_TEXTURE_2D, -1, 0, GL_RGBA, GL_UNSIGNED_BYTE, data); },
         GL_INVALID_VALUE},
        {"proxy sub-table",
         [&] {
             gl::glColorSubTableEXT(GL_PROXY_TEXTURE_2D, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
         },
         GL_INVALID_ENUM},
        {"empty sub-table",
         [&] { gl::glColorSubTableEXT(GL_TEXTURE_2D, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, data); },
         GL_NO_ERROR},
        {"empty sub-table without data",
         [] { gl::glColorSubTableEXT(GL_TEXTURE_2D, 0, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr); },
         GL_INVALID_VALUE},
        {"start + count in 64 bits",
         [&] {
             gl::glColorSubTableEXT(GL_TEXTURE_2D, 0x7FFFFFFF, 0x7FFFFFFF, GL_RGBA,
                                    GL_UNSIGNED_BYTE, data);
         },
         GL_INVALID_VALUE},
        {"read back a proxy",
         [&] { gl::glGetColorTableEXT(GL_PROXY_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, out); },
         GL_INVALID_ENUM},
        {"negative buffer size",
         [&] { gl::glGetnColorTableARB(GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, -1, out); },
         GL_INVALID_VALUE},
        {"read back", [&] { gl::glGetnColorTableARB(GL_TEXTURE_2D, GL_RGBA, GL_FLOAT, 0, out); },
         GL_NO_ERROR},
        {"inside begin/end",
         [&] {
             context_->stateWord |= kStateBeginEnd;
             gl::glGetColorTableEXT(GL_TEXTURE_2D, GL_RGBA, GL_UNSIGNED_BYTE, out);
             context_->stateWord &= ~kStateBeginEnd;
         },
         GL_INVALID_OPERATION},
    });
}

}  // namespace
