// The uncompressed staging chain of compressed mipmaps: its working layout
// by family and the rows, slices and sizes it lays out.
#include "gl/texture/storage/compressed_mip_staging.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <climits>

#include "gl/core/gl_error.h"
#include "gl/texture/codecs/software_mipmaps.h"
#include "gl/texture/codecs/texel_kernels.h"
#include "tests/gl/texture/texture_context_fixture.h"

namespace {

class CompressedMipStagingTest : public TextureContextTest {};

TextureImage Base(uint32_t internalFormat, int32_t width, int32_t height, int32_t layers) {
    TextureImage image{};
    image.internalFormat = internalFormat;
    image.width = width;
    image.height = height;
    image.layerCount = layers;
    return image;
}

// S3TC, FXT1 and BPTC unorm stage four bytes per texel, sRGB S3TC and sRGB
// BPTC four sRGB bytes, RGTC and BPTC float four floats; a 16 x 8 base with 5 levels stages 8 + 4 +
// 2 + 1 + 1 rows per slice, at the base's row pitch.
TEST_F(CompressedMipStagingTest, LayoutByFamily) {
    const struct {
        GLenum format;
        uint32_t bytes;
        bool averagesBytes;
    } cases[] = {
        {GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 4, true},
        {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 4, true},
        {GL_COMPRESSED_RGB_FXT1_3DFX, 4, true},
        {GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT, 4, false},
        {GL_COMPRESSED_RED_RGTC1, 16, false},
        {GL_COMPRESSED_SIGNED_RG_RGTC2, 16, false},
        {GL_COMPRESSED_RGBA_BPTC_UNORM, 4, true},
        {GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM, 4, false},
        {GL_COMPRESSED_RGB_BPTC_SIGNED_FLOAT, 16, false},
        {GL_COMPRESSED_RGB_BPTC_UNSIGNED_FLOAT, 16, false},
    };
    for (const auto& c : cases) {
        const TextureImage base = Base(c.format, 16, 8, 1);
        UncompressedMipChain chain;
        ASSERT_TRUE(BuildUncompressedMipChain(context_.get(), &chain, &base, false, 1, 5, 0))
            << c.format;
        EXPECT_EQ(chain.bytesPerTexel, c.bytes) << c.format;
        EXPECT_EQ(chain.conversion.averageBytes, c.averagesBytes) << c.format;
        if (c.format == GL_COMPRESSED_SRGB_ALPHA_S3TC_DXT5_EXT ||
            c.format == GL_COMPRESSED_SRGB_ALPHA_BPTC_UNORM) {
            // The sRGB RGBA8 layout (token 330), averaged in linear light.
            EXPECT_EQ(chain.conversion.filter, &SrgbBoxFilterSamples);
            EXPECT_EQ(chain.conversion.unpack, TexelKernelsForToken(330).unpack);
            EXPECT_EQ(chain.conversion.pack, TexelKernelsForToken(330).pack);
        }
        EXPECT_EQ(chain.rows, 16) << c.format;
        EXPECT_EQ(chain.rowPitch, 16 * c.bytes) << c.format;
        EXPECT_EQ(chain.sliceBytes, size_t{16} * 16 * c.bytes) << c.format;
        const int32_t firstRows[5] = {0, 8, 12, 14, 15};
        for (int i = 0; i < 5; ++i) EXPECT_EQ(chain.firstRow[i], firstRows[i]) << i;
        FreeUncompressedMipChain(&chain);
    }
    EXPECT_TRUE(CanStageCompressedFormat(GL_COMPRESSED_RGB_FXT1_3DFX));
    EXPECT_TRUE(CanStageCompressedFormat(GL_COMPRESSED_RGBA_BPTC_UNORM));
    EXPECT_FALSE(CanStageCompressedFormat(GL_COMPRESSED_RGBA8_ETC2_EAC));
}

// An array keeps its 6 layers at every level; a 3D chain halves its slices.
TEST_F(CompressedMipStagingTest, SlicesPerLevel) {
    const TextureImage base = Base(GL_COMPRESSED_RGB_S3TC_DXT1_EXT, 8, 8, 6);
    UncompressedMipChain chain;
    ASSERT_TRUE(BuildUncompressedMipChain(context_.get(), &chain, &base, false, 6, 4, 0));
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chain.levelSlices[i], 6) << i;
    FreeUncompressedMipChain(&chain);
    ASSERT_TRUE(BuildUncompressedMipChain(context_.get(), &chain, &base, true, 6, 4, 0));
    const int32_t slices[4] = {6, 3, 1, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(chain.levelSlices[i], slices[i]) << i;
    FreeUncompressedMipChain(&chain);
}

// A chain whose size does not fit records GL_OUT_OF_MEMORY and leaves
// nothing allocated.
TEST_F(CompressedMipStagingTest, OversizedChainIsOutOfMemory) {
    const TextureImage base = Base(GL_COMPRESSED_RED_RGTC1, INT_MAX, INT_MAX, 1);
    UncompressedMipChain chain;
    EXPECT_FALSE(BuildUncompressedMipChain(context_.get(), &chain, &base, false, INT_MAX, 15, 0));
    EXPECT_EQ(chain.block, nullptr);
    EXPECT_EQ(gl::glGetError(), GLenum(GL_OUT_OF_MEMORY));
}

}  // namespace
