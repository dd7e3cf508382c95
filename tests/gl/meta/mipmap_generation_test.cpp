// Mipmap generation on the GPU: one linear-filtered rectangle per level,
// sampling the level above and rendering into the level, both in the
// texture's own storage.
#include <GL/gl.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "gl/meta/texture_copies.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/batch_buffer.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

class MipmapGenerationTest : public HwTest {
  protected:
    const uint32_t* SurfaceArea(uint32_t offset) {
        return reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), offset | kSurfaceStateOffsetTag));
    }
};

TEST_F(MipmapGenerationTest, OneRectanglePerLevelDownToOnePixel) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    GLuint name = 0;
    gl::glGenTextures(1, &name);
    gl::glBindTexture(GL_TEXTURE_2D, name);
    // A 1 x 8 texture with its whole chain defined.
    std::vector<uint32_t> texels(8, 0xFF204080);
    for (int level = 0, h = 8; h >= 1; ++level, h /= 2) {
        gl::glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, 1, h, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         texels.data());
    }
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    TextureObject* texture = BoundTexture(context_, 0, 1);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(EnsureTextureStorage(context_, texture, 0xF));
    ASSERT_NE(GetTextureStorage(texture), nullptr);
    const OsBuffer* storage = GetTextureStorage(texture)->buffer;
    Mark();
    ASSERT_EQ(DrawMipmapChainOnGpu(context_, texture, 0, 0, 4), 1);
    const DecodedBatch written = Written();
    ASSERT_EQ(written.error, "");
    ASSERT_EQ(written.Count("primitive"), 3u);
    for (uint32_t level = 1; level <= 3; ++level) {
        SCOPED_TRACE(level);
        const size_t n = level - 1;
        // 1 pixel wide, 8 >> level high, coordinates over the whole level.
        const BatchCommand* buffers = written.Find("vertex-buffers", n);
        const uint32_t start =
            (*buffers)[2] - static_cast<uint32_t>(Batch()->internalVertexBuffer->bo->offset64);
        float corners[18];
        std::memcpy(corners, Batch()->internalVertexMapping + start, sizeof(corners));
        const float h = static_cast<float>(8 >> level);
        const float expected[18] = {1, h, 1, 1, 0, 1, 0, h, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1};
        for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(corners[i], expected[i]) << i;
        // Linear filtering.
        const BatchCommand* sampler = written.Find("fragment-sampler-state-pointer", n);
        EXPECT_EQ(reinterpret_cast<const uint32_t*>(Batch()->heap[kHeapDynamicState].mapping +
                                                    (*sampler)[1])[0],
                  0x00024000u);
        // The level above is sampled, this level rendered.
        const BatchCommand* table = written.Find("fragment-binding-table-pointer", n);
        const uint32_t* entries = SurfaceArea((*table)[1]);
        const uint32_t* source = SurfaceArea(entries[16]);
        const uint32_t* target = SurfaceArea(entries[32]);
        EXPECT_EQ((source[5] >> 4) & 0xF, level - 1);
        EXPECT_EQ(target[5] & 0xF, level);
        // Both are the texture's storage.
        const uint32_t address = static_cast<uint32_t>(storage->bo->offset64);
        EXPECT_EQ(source[1], address);
        EXPECT_EQ(target[1], address);
    }
}

}  // namespace
