// One texture level copied on the GPU between two storage objects of the
// texture (the re-lay of a linear storage into its final layout): every
// level reads back as it was defined.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "dri/settings.h"
#include "gl/core/object_namespace.h"
#include "gl/meta/texture_copies.h"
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

}  // namespace
