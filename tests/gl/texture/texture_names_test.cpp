// Texture and sampler names: generation, bind-to-create, targets, deletion,
// residency and sampler units; the level-0 summary and buffer textures.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "dri/settings.h"
#include "gl/core/buffer_object.h"
#include "gl/core/debug_output.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/state/state_entry_points.h"
#include "gl/state/texture_env.h"
#include "gl/texture/sampler_object.h"
#include "gl/texture/storage/level_residency.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_fallbacks.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_object_operations.h"
#include "tests/gl/state/state_fixture.h"
#include "tests/gl/texture/texture_context_fixture.h"

namespace {

class TextureNamesTest : public TextureContextTest {
  protected:
    TextureObject* Bound(int32_t unit, int32_t index) {
        return BoundTexture(context_.get(), unit, index);
    }
    std::vector<GLuint> Gen(GLsizei n) {
        std::vector<GLuint> names(static_cast<size_t>(n));
        gl::glGenTextures(n, names.data());
        return names;
    }
};

TEST_F(TextureNamesTest, NamesAreFirstFit) {
    EXPECT_EQ(Gen(3), (std::vector<GLuint>{1, 2, 3}));
    const GLuint two = 2;
    gl::glDeleteTextures(1, &two);
    EXPECT_EQ(Gen(1), (std::vector<GLuint>{2}));
    gl::glDeleteTextures(1, &two);
    EXPECT_EQ(Gen(2), (std::vector<GLuint>{4, 5}));
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    gl::glGenTextures(-1, nullptr);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
}

TEST_F(TextureNamesTest, BindCreatesAndKeepsItsTarget) {
    const GLuint name = Gen(1)[0];
    EXPECT_EQ(gl::glIsTexture(name), GL_FALSE);
    gl::glBindTexture(GL_TEXTURE_2D_ARRAY, name);
    EXPECT_EQ(gl::glIsTexture(name), GL_TRUE);
    TextureObject* texture = Bound(0, 7);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->name, name);
    EXPECT_EQ(texture->targetIndex, 7);
    EXPECT_EQ(texture->bindCount, 1u);
    EXPECT_EQ(texture->references, 2);  // the namespace and unit 0

    DebugOutputState& debug = context_->debugOutput;
    std::string message;
    debug.enabled = 1;
    debug.callback = [](GLenum, GLenum, GLuint, GLenum, GLsizei, const GLchar* text,
                        const void* user) {
        *static_cast<std::string*>(const_cast<void*>(user)) = text;
    };
    debug.userParam = &message;
    gl::glBindTexture(GL_TEXTURE_2D, name);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(Bound(0, 1), context_->textureBindings.defaults[1]);
    EXPECT_EQ(texture->references, 2);
    EXPECT_NE(message.find("texture 1, \"\" is already bound to another target"), std::string::npos)
        << message;
    debug.enabled = 0;
    debug.callback = nullptr;

    // A cube texture laid out as a 2D array still binds to the cube target.
    texture->aliasTargetIndex = 4;
    gl::glBindTexture(GL_TEXTURE_CUBE_MAP, name);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(Bound(0, 4), texture);

    gl::glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(Bound(0, 1), context_->textureBindings.defaults[1]);
    gl::glBindTexture(0x1234, name);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(gl::glIsTexture(0), GL_FALSE);
}

// Core-profile contexts (3.2 and later) and forward-compatible 3.0+ ones
// refuse to bind a name glGenTextures never returned and create nothing;
// other contexts create the object on the first bind.
TEST_F(TextureNamesTest, OnlyGeneratedNamesBindInCoreAndForwardCompatibleContexts) {
    struct Case {
        const char* what;
        uint8_t core32, core33, forward30;
        GLenum error;
    };
    const Case cases[] = {
        {"core 3.2", 1, 0, 0, GL_INVALID_OPERATION},
        {"core 3.3", 1, 1, 0, GL_INVALID_OPERATION},
        {"forward-compatible 3.0", 0, 0, 1, GL_INVALID_OPERATION},
        {"compatibility", 0, 0, 0, GL_NO_ERROR},
    };
    GLuint name = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ContextRequest& request = context_->request;
        const ContextRequest kept = request;
        request.core32OrLater = c.core32;
        request.core33OrLater = c.core33;
        request.forwardCompatible30OrLater = c.forward30;
        ++name;
        gl::glBindTexture(GL_TEXTURE_2D, name);
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(gl::glIsTexture(name), c.error == GL_NO_ERROR ? GL_TRUE : GL_FALSE);
        // A generated name binds everywhere.
        const GLuint generated = Gen(1)[0];
        gl::glBindTexture(GL_TEXTURE_2D, generated);
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
        EXPECT_EQ(Bound(0, 1)->name, generated);
        gl::glBindTexture(GL_TEXTURE_2D, 0);
        request = kept;
    }
}

TEST_F(TextureNamesTest, DefaultsPerTarget) {
    const GLuint names[3] = {7, 8, 9};
    gl::glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, names[0]);
    gl::glBindTexture(GL_TEXTURE_RECTANGLE, names[1]);
    gl::glBindTexture(GL_TEXTURE_2D, names[2]);
    const SamplerState& ms = Bound(0, 9)->samplerState;
    EXPECT_EQ(ms.minFilter, kFilterNearest);
    EXPECT_EQ(ms.magFilter, kFilterNearest);
    EXPECT_EQ(ms.minLod, 0.0f);
    EXPECT_EQ(ms.maxLod, 0.0f);
    EXPECT_EQ(ms.wrapS, kWrapRepeat);
    const SamplerState& rect = Bound(0, 2)->samplerState;
    EXPECT_EQ(rect.minFilter, kFilterLinear);
    EXPECT_EQ(rect.wrapT, kWrapClampToEdge);
    const SamplerState& plain = Bound(0, 1)->samplerState;
    EXPECT_EQ(plain.minFilter, kFilterNearestMipmapLinear);
    EXPECT_EQ(plain.magFilter, kFilterLinear);
    EXPECT_EQ(plain.minLod, -1000.0f);
    // Every target index, proxies included, has its default texture.
    for (int32_t index = 0; index < kTextureTargetCount; ++index) {
        ASSERT_NE(context_->textureBindings.defaults[index], nullptr);
        EXPECT_EQ(context_->textureBindings.defaults[index]->targetIndex, index);
        EXPECT_EQ(context_->textureBindings.defaults[index]->name, 0u);
        EXPECT_EQ(Bound(95, index), context_->textureBindings.defaults[index]);
    }
}

// Fallback textures: one per target index 0-11 (a 1D texture in the buffer
// slot), named 0xBAAAAAAD, one black opaque texel in level 0 of each face
// (none for the multisample indices, which without a device get no level);
// none with "ZIV_disableInvalidTextures".
TEST_F(TextureNamesTest, FallbackTexturesHoldOneBlackOpaqueTexel) {
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    TextureBindings& b = context_->textureBindings;
    for (int32_t index = 0; index < kFallbackTextureCount; ++index) {
        SCOPED_TRACE(index);
        TextureObject* t = b.fallbacks[index];
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->name, kFallbackTextureName);
        EXPECT_EQ(t->targetIndex, index == 8 ? 0 : index);
        EXPECT_EQ(t->baseWidth, 1);
        const int faces = index == 4 ? 6 : 1;
        for (int face = 0; face < kTextureMaxFaces; ++face) {
            TextureImage* image = GetTextureImage(t, face, 0);
            if (face >= faces) {
                EXPECT_EQ(image, nullptr);
                continue;
            }
            ASSERT_NE(image, nullptr);
            if (index == 9 || index == 10) continue;
            EXPECT_EQ(image->width, 1);
            ASSERT_TRUE(MapTextureLevel(context_.get(), t, image, 1));
            const uint8_t* texel = CurrentSliceAddress(image, 0);
            ASSERT_NE(texel, nullptr);
            const uint8_t black[4] = {0, 0, 0, 255};
            EXPECT_EQ(std::memcmp(texel, black, 4), 0) << face;
            UnmapTextureLevel(context_.get(), t, image);
        }
    }
    EXPECT_EQ(b.fallbacks[9]->baseSamples, 4);
    // The integer set holds (0, 0, 0, 1) as GL_RGBA8UI.
    if (context_->extensionEnables[103] != 0) {
        TextureObject* t = b.integerFallbacks[1];
        ASSERT_NE(t, nullptr);
        TextureImage* image = GetTextureImage(t, 0, 0);
        EXPECT_EQ(image->internalFormat, static_cast<uint32_t>(GL_RGBA8UI));
        ASSERT_TRUE(MapTextureLevel(context_.get(), t, image, 1));
        const uint8_t one[4] = {0, 0, 0, 1};
        EXPECT_EQ(std::memcmp(CurrentSliceAddress(image, 0), one, 4), 0);
        UnmapTextureLevel(context_.get(), t, image);
    }
    SetBoolSetting(Setting::ZIV_disableInvalidTextures, true);
    EXPECT_EQ(CreateFallbackTexture(context_.get(), 1, kClientFormatRgba, 7), nullptr);
    SetBoolSetting(Setting::ZIV_disableInvalidTextures, false);
}

TEST_F(TextureNamesTest, DepthTextureModeFollowsTheProfile) {
    gl::glBindTexture(GL_TEXTURE_2D, 1);
    EXPECT_EQ(Bound(0, 1)->depthTextureMode, GL_LUMINANCE);
    context_->request.forwardCompatible = 1;
    gl::glBindTexture(GL_TEXTURE_2D, 2);
    EXPECT_EQ(Bound(0, 1)->depthTextureMode, GL_RED);
    context_->request.forwardCompatible = 0;
    context_->request.profile = kProfileCore;
    gl::glBindTexture(GL_TEXTURE_2D, 3);
    EXPECT_EQ(Bound(0, 1)->depthTextureMode, GL_RED);
}

TEST_F(TextureNamesTest, DeletingUnbindsEverywhereAndKeepsTheActiveUnit) {
    const GLuint name = 3;
    gl::glActiveTexture(GL_TEXTURE5);
    gl::glBindTexture(GL_TEXTURE_2D, name);
    gl::glBindMultiTextureEXT(GL_TEXTURE9, GL_TEXTURE_2D, name);
    TextureObject* texture = Bound(5, 1);
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(Bound(9, 1), texture);
    EXPECT_EQ(texture->references, 3);
    gl::glActiveTexture(GL_TEXTURE2);
    gl::glDeleteTextures(1, &name);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(Bound(5, 1), context_->textureBindings.defaults[1]);
    EXPECT_EQ(Bound(9, 1), context_->textureBindings.defaults[1]);
    EXPECT_EQ(Gl().textures.activeTextureUnit, 2);
    EXPECT_EQ(gl::glIsTexture(name), GL_FALSE);

    // Units compare unsigned: below GL_TEXTURE0 wraps past the last unit.
    gl::glBindMultiTextureEXT(GL_TEXTURE0 - 1, GL_TEXTURE_2D, 4);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    gl::glBindMultiTextureEXT(GL_TEXTURE0 + 96, GL_TEXTURE_2D, 4);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_ENUM});
    EXPECT_EQ(gl::glIsTexture(4), GL_FALSE);
}

TEST_F(TextureNamesTest, BindCountsFollowTheUnits) {
    gl::glBindTexture(GL_TEXTURE_2D, 1);
    TextureObject* texture = Bound(0, 1);
    gl::glBindMultiTextureEXT(GL_TEXTURE1, GL_TEXTURE_2D, 1);
    EXPECT_EQ(texture->bindCount, 2u);
    // Unit 1 lets go while unit 0 still holds it: the count stays.
    gl::glBindMultiTextureEXT(GL_TEXTURE1, GL_TEXTURE_2D, 0);
    EXPECT_EQ(texture->bindCount, 2u);
    // Only the namespace and unit 0 hold it: the count goes down.
    gl::glBindTexture(GL_TEXTURE_2D, 0);
    EXPECT_EQ(texture->bindCount, 1u);
    // A framebuffer-examined texture makes the next draw validate the
    // textures again when bound.
    texture->usageState = 2;
    context_->stateWord &= ~(kDirtyTextures | kDirtyComputeTextures);
    gl::glBindTexture(GL_TEXTURE_2D, 1);
    EXPECT_EQ(texture->usageState, 1);
    EXPECT_EQ(context_->stateWord & (kDirtyTextures | kDirtyComputeTextures),
              kDirtyTextures | kDirtyComputeTextures);
}

TEST_F(TextureNamesTest, PrioritiesAndResidency) {
    gl::glBindTexture(GL_TEXTURE_2D, 1);
    gl::glBindTexture(GL_TEXTURE_3D, 2);
    const GLuint names[3] = {1, 2, 3};
    const GLclampf priorities[3] = {-1.0f, 2.0f, 0.5f};
    gl::glPrioritizeTextures(3, names, priorities);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    EXPECT_EQ(Bound(0, 1)->priority, 0.0f);
    EXPECT_EQ(Bound(0, 3)->priority, 1.0f);
    GLboolean resident[3] = {GL_FALSE, GL_FALSE, GL_FALSE};
    EXPECT_EQ(gl::glAreTexturesResident(2, names, resident), GL_TRUE);
    EXPECT_EQ(resident[1], GL_TRUE);
    EXPECT_EQ(gl::glAreTexturesResident(3, names, resident), GL_FALSE);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    gl::glPrioritizeTextures(-1, names, priorities);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
}

TEST_F(TextureNamesTest, Samplers) {
    GLuint samplers[2] = {};
    gl::glGenSamplers(2, samplers);
    EXPECT_EQ(samplers[0], 1u);
    EXPECT_EQ(gl::glIsSampler(samplers[1]), GL_TRUE);
    gl::glBindSampler(3, samplers[0]);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    SamplerObject* sampler = context_->textureBindings.samplers[3];
    ASSERT_NE(sampler, nullptr);
    EXPECT_EQ(sampler->references, 2);
    gl::glBindSampler(96, samplers[0]);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    gl::glBindSampler(4, 77);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    EXPECT_EQ(context_->textureBindings.samplers[4], nullptr);
    gl::glBindSampler(3, 0);
    EXPECT_EQ(context_->textureBindings.samplers[3], nullptr);
    EXPECT_EQ(sampler->references, 1);
    gl::glBindSampler(6, samplers[1]);
    gl::glDeleteSamplers(1, &samplers[1]);
    EXPECT_EQ(context_->textureBindings.samplers[6], nullptr);
    EXPECT_EQ(gl::glIsSampler(samplers[1]), GL_FALSE);
    gl::glBindSampler(6, samplers[1]);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
}

TEST_F(TextureNamesTest, LevelZeroSummary) {
    gl::glBindTexture(GL_TEXTURE_2D, 1);
    TextureObject* texture = Bound(0, 1);
    TextureImage image{};
    image.level = 3;
    image.width = 16;
    image.height = 8;
    image.layerCount = 1;
    image.samples = 1;
    image.internalFormat = GL_RGBA8;
    image.clientType = -1;
    RecordLevelZeroSummary(texture, &image);
    EXPECT_EQ(texture->baseWidth, 128);
    EXPECT_EQ(texture->baseHeight, 64);
    EXPECT_EQ(texture->baseDepth, 1);
    EXPECT_EQ(texture->baseBlockHeight, 64);
    EXPECT_EQ(texture->baseInternalFormat, GLenum{GL_RGBA8});
    gl::glBindTexture(GL_TEXTURE_2D_ARRAY, 2);
    texture = Bound(0, 7);
    image.level = 2;
    image.width = image.height = 8;
    image.layerCount = 6;
    RecordLevelZeroSummary(texture, &image);
    EXPECT_EQ(texture->baseWidth, 32);
    EXPECT_EQ(texture->baseDepth, 6);
    gl::glBindTexture(GL_TEXTURE_3D, 3);
    texture = Bound(0, 3);
    RecordLevelZeroSummary(texture, &image);
    EXPECT_EQ(texture->baseDepth, 24);
}

TEST_F(TextureNamesTest, BufferTextureCountsAndRanges) {
    ASSERT_TRUE(ObjectNamespace::InsertNew(context_->buffers, context_.get(), GetBufferKind(), 5));
    auto* buffer = static_cast<BufferObject*>(ObjectNamespace::Lookup(context_->buffers, 5));
    ASSERT_NE(buffer, nullptr);
    gl::glBindTexture(GL_TEXTURE_BUFFER, 2);
    TextureObject* texture = Bound(0, 8);
    // Only the sizes are read: the buffer holds no storage here.
    const struct {
        int64_t bufferSize;
        uint32_t format;
        int64_t offset, size;
        uint32_t texels;
    } cases[] = {
        {int64_t{256} << 20, GL_RGBA32F, 0, 0, 4194304u},
        {int64_t{1} << 20, GL_RGBA32F, 0, 0, 65536u},
        {int64_t{1} << 20, GL_R8, 0, 1024, 1024u},
        {int64_t{1} << 20, GL_R8, 512, 0, 1048576u},
    };
    for (const auto& c : cases) {
        buffer->size = c.bufferSize;
        BindTextureBuffer(context_.get(), c.format, 5, c.offset, c.size);
        EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
        EXPECT_EQ(texture->bufferElementCount, c.texels);
        EXPECT_EQ(texture->bufferByteOffset, static_cast<uint32_t>(c.offset));
        EXPECT_EQ(texture->textureBuffer, buffer);
    }
    // Rebinding keeps one reference: the namespace's and the binding's.
    EXPECT_EQ(buffer->references, 2);
    EXPECT_EQ(texture->format, StorageFormatRow(136));
    // Ranges compare unsigned, and the offset must fit 32 bits.
    buffer->size = int64_t{1} << 33;
    const int64_t bad[][2] = {{int64_t{1} << 32, 16}, {(int64_t{1} << 33) - 8, 16}, {-16, 32}};
    for (const auto& b : bad) {
        BindTextureBuffer(context_.get(), GL_R8, 5, b[0], b[1]);
        EXPECT_EQ(Error(), GLenum{GL_INVALID_VALUE});
    }
    EXPECT_EQ(buffer->references, 2);
    BindTextureBuffer(context_.get(), GL_R8, 9, 0, 0);
    EXPECT_EQ(Error(), GLenum{GL_INVALID_OPERATION});
    // Buffer 0 detaches.
    BindTextureBuffer(context_.get(), GL_R8, 0, 0, 0);
    EXPECT_EQ(texture->textureBuffer, nullptr);
    EXPECT_EQ(buffer->references, 1);
    BindTextureBuffer(context_.get(), GL_R8, 0, 0, 0);
    EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
    // Deleting the texture lets go of a bound buffer.
    BindTextureBuffer(context_.get(), GL_R8, 5, 0, 0);
    EXPECT_EQ(buffer->references, 2);
    const GLuint name = 2;
    gl::glDeleteTextures(1, &name);
    EXPECT_EQ(buffer->references, 1);
}

}  // namespace
