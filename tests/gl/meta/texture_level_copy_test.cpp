// One texture level copied on the GPU between two storage objects of the
// texture (the re-lay of a linear storage into its final layout), and
// level 0 of each face or layer copied into storage grown for the chain:
// every level reads back as it was defined.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dri/settings.h"
#include "gl/core/object_namespace.h"
#include "gl/meta/texture_copies.h"
#include "gl/texture/compressed_image_entry_points.h"
#include "gl/texture/storage/texture_surface.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/texture_surface_state.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"
#include "tests/gl/core/framebuffer_fixture.h"

namespace {

constexpr uint32_t kTilingLinear = 3;

class TextureLevelCopyTest : public FramebufferContextTest {
  protected:
    void TearDown() override {
        SetIntSetting(Setting::ZIV_enableNotLockableTextures, setting_);
        FramebufferContextTest::TearDown();
    }
    TextureObject* Bind() {
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(GL_TEXTURE_2D, name);
        return static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, name));
    }
    // The texture's storage replaced by a new one in its final layout,
    // each level copied across; false when a copy was refused.
    bool Relay(TextureObject* texture, int levels, int32_t width, int32_t height) {
        TextureSurface* old = GetTextureStorage(texture);
        if (old == nullptr || EnsureTextureSurfaceState(context_, texture) == 0) return false;
        uint32_t from[8];
        std::memcpy(from, texture->hwPrimaryState, sizeof(from));
        texture->storage = nullptr;
        texture->storageLayoutCurrent = 1;
        texture->storageReallocating = 1;
        int status = 0;
        TextureSurface* fresh = CreateTextureStorage(context_, texture, nullptr, &status);
        texture->storageReallocating = 0;
        if (fresh == nullptr || EnsureTextureSurfaceState(context_, texture) == 0) return false;
        uint32_t to[8];
        std::memcpy(to, texture->hwPrimaryState, sizeof(to));
        bool copied = true;
        for (int level = 0; level < levels && copied; ++level) {
            copied = CopyTextureLevel(context_, texture, level, std::max(width >> level, 1),
                                      std::max(height >> level, 1), old, fresh, from, to) == 1;
        }
        ++texture->imageGeneration;
        DestroyTextureStorage(context_->device.device, old);
        return copied;
    }
    static uint32_t Tiling(const TextureObject* texture) {
        const TextureSurface* s = GetTextureStorage(texture);
        return SurfaceLayout::GetTilingMode(s->buffer->layout);
    }
    int32_t setting_ = GetIntSetting(Setting::ZIV_enableNotLockableTextures);
};

TEST_F(TextureLevelCopyTest, LevelsReadBackAfterTheStorageIsLaidOutAgain) {
    struct Case {
        const char* what;
        int32_t linearFirst;  // the storage starts linear
        GLenum format, type;
        int levels;
        uint32_t bytes;  // per texel
    };
    const Case cases[] = {
        {"linear RGBA8", 1, GL_RGBA, GL_UNSIGNED_BYTE, 1, 4},
        {"tiled RGBA8 chain", 0, GL_RGBA, GL_UNSIGNED_BYTE, 3, 4},
        {"tiled depth chain", 0, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, 2, 4},
    };
    const int32_t w = 16, h = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetIntSetting(Setting::ZIV_enableNotLockableTextures, c.linearFirst);
        TextureObject* texture = Bind();
        ASSERT_NE(texture, nullptr);
        const GLint internal = c.format == GL_DEPTH_COMPONENT ? GL_DEPTH_COMPONENT32 : GL_RGBA8;
        std::vector<std::vector<uint8_t>> defined;
        for (int level = 0; level < c.levels; ++level) {
            const size_t size = c.bytes * size_t(std::max(w >> level, 1)) * std::max(h >> level, 1);
            std::vector<uint8_t> data(size);
            for (size_t i = 0; i < size; ++i) data[i] = uint8_t(i * 29 + level * 7 + 3);
            gl::glTexImage2D(GL_TEXTURE_2D, level, internal, std::max(w >> level, 1),
                             std::max(h >> level, 1), 0, c.format, c.type, data.data());
            defined.push_back(data);
        }
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_NE(GetTextureStorage(texture), nullptr);
        ASSERT_EQ(texture->faces[0].gpuLevels, (1u << c.levels) - 1);
        // Linear-first storage was laid out again as the upload mapped it.
        EXPECT_NE(Tiling(texture), kTilingLinear);
        // The levels as stored: RGBA8 exactly as defined; depth words
        // through the storage's depth bits.
        auto read = [&](int level) {
            std::vector<uint8_t> back(defined[level].size(), 0);
            gl::glGetTexImage(GL_TEXTURE_2D, level, c.format, c.type, back.data());
            return back;
        };
        std::vector<std::vector<uint8_t>> stored;
        for (int level = 0; level < c.levels; ++level) {
            stored.push_back(read(level));
            if (c.format == GL_RGBA) {
                EXPECT_EQ(stored.back(), defined[level]) << level;
            }
        }
        ASSERT_TRUE(Relay(texture, c.levels, w, h));
        EXPECT_NE(Tiling(texture), kTilingLinear);
        for (int level = 0; level < c.levels; ++level)
            EXPECT_EQ(read(level), stored[level]) << level;
    }
}

// The copy needs both storages.
TEST_F(TextureLevelCopyTest, AMissingSurfaceDeclines) {
    TextureObject* texture = Bind();
    std::vector<uint8_t> data(64, 7);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, data.data());
    TextureSurface* storage = GetTextureStorage(texture);
    ASSERT_NE(storage, nullptr);
    const uint32_t state[8] = {};
    TextureSurface empty;
    EXPECT_EQ(CopyTextureLevel(context_, texture, 0, 4, 4, storage, &empty, state, state), 0);
    EXPECT_EQ(CopyTextureLevel(context_, texture, 0, 4, 4, nullptr, storage, state, state), 0);
}

// Level 0 of every face or layer copied by the GPU from a texture's
// one-level storage into storage laid out for the whole chain, each
// subresource placed by its own surface's layout: the new storage reads
// back every texel (it starts without them). Compressed levels, which
// cannot be rendered, are declined and left to the CPU.
class TextureSubresourceCopyTest : public TextureLevelCopyTest {
  protected:
    TextureObject* Bind(GLenum target) {
        GLuint name = 0;
        gl::glGenTextures(1, &name);
        gl::glBindTexture(target, name);
        return static_cast<TextureObject*>(ObjectNamespace::Lookup(context_->textures, name));
    }
    static SubresourceOffsetRequest Place(const TextureSurface* surface, bool cube, int face,
                                          uint32_t layer) {
        SubresourceOffsetRequest r{};
        r.mode = 3;
        r.cubeFace = cube ? static_cast<uint32_t>(face) : 7;
        r.arrayIndex = layer;
        EXPECT_EQ(SurfaceLayout::GetSubresourceOffset(surface->buffer->layout, &r), 0u);
        return r;
    }
    // New chain storage for the texture, level 0 of each face and layer
    // copied into it; the number of copies the GPU drew.
    int Regrow(TextureObject* texture, int faces, uint32_t layers, int32_t w, int32_t h) {
        TextureSurface* old = GetTextureStorage(texture);
        EXPECT_NE(old, nullptr);
        if (old == nullptr) return -1;
        texture->storage = nullptr;
        texture->storageLevelsPending = 0;
        int status = 0;
        TextureSurface* fresh = CreateTextureStorage(context_, texture, nullptr, &status);
        EXPECT_NE(fresh, nullptr);
        if (fresh == nullptr) return -1;
        EXPECT_NE(fresh->buffer, old->buffer);
        int drawn = 0;
        for (int f = 0; f < faces; ++f) {
            for (uint32_t l = 0; l < layers; ++l) {
                const SubresourceOffsetRequest a = Place(old, faces == 6, f, l);
                const SubresourceOffsetRequest b = Place(fresh, faces == 6, f, l);
                drawn +=
                    CopyTextureSubresource(context_, texture, old, fresh, w, h, a.tileAlignedOffset,
                                           a.tileX, a.tileY, b.tileAlignedOffset, b.tileX, b.tileY);
            }
        }
        EXPECT_EQ(texture->surfaceStateBuilt, 0);
        ++texture->imageGeneration;
        DestroyTextureStorage(context_->device.device, old);
        return drawn;
    }
};

TEST_F(TextureSubresourceCopyTest, LevelZeroOfEveryFaceAndLayerIsCopied) {
    struct Case {
        const char* what;
        GLenum target;
        GLint internal;
        GLenum format, type;
        uint32_t bytes;  // per texel
    };
    const Case cases[] = {
        {"2D RGBA8", GL_TEXTURE_2D, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {"2D R8", GL_TEXTURE_2D, GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1},
        {"2D RG16", GL_TEXTURE_2D, GL_RG16, GL_RG, GL_UNSIGNED_SHORT, 4},
        {"2D RGBA32F", GL_TEXTURE_2D, GL_RGBA32F, GL_RGBA, GL_FLOAT, 16},
        {"2D RGBA8UI", GL_TEXTURE_2D, GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4},
        {"2D array RGBA8", GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
        {"cube RGBA8", GL_TEXTURE_CUBE_MAP, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4},
    };
    constexpr int32_t kW = 16, kH = 16;
    constexpr uint32_t kLayers = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SetIntSetting(Setting::ZIV_enableNotLockableTextures, 0);
        TextureObject* texture = Bind(c.target);
        ASSERT_NE(texture, nullptr);
        const bool cube = c.target == GL_TEXTURE_CUBE_MAP;
        const int faces = cube ? 6 : 1;
        const uint32_t layers = c.target == GL_TEXTURE_2D_ARRAY ? kLayers : 1;
        const size_t slice = size_t{c.bytes} * kW * kH;
        std::vector<uint8_t> defined(slice * faces * layers);
        for (size_t i = 0; i < defined.size(); ++i) defined[i] = uint8_t(i * 37 + i / 251 + 5);
        // Floats kept finite and exact: small integers.
        if (c.type == GL_FLOAT) {
            auto* f = reinterpret_cast<float*>(defined.data());
            for (size_t i = 0; i < defined.size() / 4; ++i) f[i] = float(i % 97) - 40.0f;
        }
        if (c.target == GL_TEXTURE_2D_ARRAY) {
            gl::glTexImage3D(c.target, 0, c.internal, kW, kH, kLayers, 0, c.format, c.type,
                             defined.data());
        } else {
            for (int f = 0; f < faces; ++f) {
                const GLenum image = cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : c.target;
                gl::glTexImage2D(image, 0, c.internal, kW, kH, 0, c.format, c.type,
                                 defined.data() + slice * f);
            }
        }
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_NE(GetTextureStorage(texture), nullptr);
        ASSERT_EQ(GetTextureStorage(texture)->levelCount, 1u);
        EXPECT_EQ(Regrow(texture, faces, layers, kW, kH), faces * static_cast<int>(layers));
        ASSERT_GE(GetTextureStorage(texture)->levelCount, 5u);
        std::vector<uint8_t> back(defined.size(), 0xEE);
        if (cube) {
            for (int f = 0; f < faces; ++f) {
                gl::glGetTexImage(GL_TEXTURE_CUBE_MAP_POSITIVE_X + f, 0, c.format, c.type,
                                  back.data() + slice * f);
            }
        } else {
            gl::glGetTexImage(c.target, 0, c.format, c.type, back.data());
        }
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        size_t first = 0;
        while (first < back.size() && back[first] == defined[first]) ++first;
        EXPECT_EQ(first, back.size()) << "first difference";
    }
}

TEST_F(TextureSubresourceCopyTest, CompressedLevelsAndMissingSurfacesDecline) {
    SetIntSetting(Setting::ZIV_enableNotLockableTextures, 0);
    TextureObject* compressed = Bind(GL_TEXTURE_2D);
    const std::vector<uint8_t> blocks(8 * 4 * 4, 0x5A);
    gl::glCompressedTexImage2D(GL_TEXTURE_2D, 0, GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 16, 16, 0,
                               static_cast<GLsizei>(blocks.size()), blocks.data());
    ASSERT_NE(GetTextureStorage(compressed), nullptr);
    EXPECT_EQ(Regrow(compressed, 1, 1, 16, 16), 0);

    // Both surfaces are needed.
    TextureObject* plain = Bind(GL_TEXTURE_2D);
    const std::vector<uint8_t> texels(4 * 4 * 4, 9);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 4, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    TextureSurface* storage = GetTextureStorage(plain);
    ASSERT_NE(storage, nullptr);
    TextureSurface empty;
    EXPECT_EQ(CopyTextureSubresource(context_, plain, storage, &empty, 4, 4, 0, 0, 0, 0, 0, 0), 0);
    EXPECT_EQ(CopyTextureSubresource(context_, plain, nullptr, storage, 4, 4, 0, 0, 0, 0, 0, 0), 0);
}

}  // namespace
