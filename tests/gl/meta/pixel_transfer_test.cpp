// Hardware pixel transfers: the kernel of each kernel class and conversion
// kind, and the draws of a texture upload from a staging surface and of a
// generic surface-to-surface transfer (rectangle, level, format overrides,
// write disables, the kernel that runs).
#include <GL/gl.h>

#include <cstring>
#include <vector>

#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/meta/hw_pixel_transfer.h"
#include "gl/meta/kernels/internal_kernel_table.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_name_entry_points.h"
#include "gl/texture/texture_object.h"
#include "hw/batch_buffer.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

TEST(TransferKernel, ByClassConversionKindAndFamily) {
    const struct {
        int32_t kernelClass, kind;
        bool second;
        int32_t kernel, kindAfter;
    } cases[] = {
        {1, 0, false, 6, 0},  {1, 3, true, 6, 3},   {1, 5, false, 7, 0},    {3, 2, false, 76, 2},
        {0, 0, false, 0, 0},  {0, 0, true, 1, 0},   {2, 11, false, 0, 11},  {0, 1, false, 14, 1},
        {0, 4, false, 17, 4}, {0, 5, false, 19, 5}, {2, 10, false, 24, 10}, {0, 1, true, 25, 1},
        {0, 4, true, 28, 4},  {0, 5, true, 29, 5},  {0, 7, true, 31, 7},    {0, 10, true, 34, 10},
    };
    for (const auto& c : cases) {
        HwPixelTransfer t;
        t.kernelClass = c.kernelClass;
        t.conversionKind = c.kind;
        t.variantFlag = c.second ? 1 : 0;
        EXPECT_EQ(HwPixelTransfer::ChooseTransferKernel(&t), c.kernel)
            << c.kernelClass << " " << c.kind << " " << c.second;
        EXPECT_EQ(t.conversionKind, c.kindAfter);
    }
}

class PixelTransferTest : public HwTest {
  protected:
    // A 64 x 32 colour renderbuffer serves as the staging surface.
    void Prepare() {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        RenderSurface* surface = ContextDrawFramebuffer(context_)->attachments[0]->surface;
        ASSERT_NE(surface, nullptr);
        staging_ = {surface->GetOsBuffer(), 0xC7};
        ASSERT_NE(staging_.buffer, nullptr);
    }
    const uint32_t* SurfaceArea(uint32_t offset) {
        return reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), offset | kSurfaceStateOffsetTag));
    }
    const uint32_t* Dynamic(uint32_t offset) {
        return reinterpret_cast<const uint32_t*>(Batch()->heap[kHeapDynamicState].mapping + offset);
    }
    std::vector<float> Corners(const DecodedBatch& written) {
        const BatchCommand* buffers = written.Find("vertex-buffers");
        const uint32_t start =
            (*buffers)[2] - static_cast<uint32_t>(Batch()->internalVertexBuffer->bo->offset64);
        std::vector<float> out(18);
        std::memcpy(out.data(), Batch()->internalVertexMapping + start, 72);
        return out;
    }
    // The GPU address of an internal kernel's first program.
    uint32_t KernelAddress(int32_t id) {
        FragmentKernel* kernel = nullptr;
        FragmentVariantResult* compiled = nullptr;
        FragmentVariantRecord* variant = nullptr;
        EXPECT_EQ(GetInternalKernel(context_, id, &kernel, &compiled, &variant), 1);
        if (variant == nullptr || variant->gpu.code == nullptr) return 0;
        return static_cast<uint32_t>(variant->gpu.code->buffer->bo->offset64) +
               variant->programOffsets[0];
    }
    StagingSurface staging_{};
};

TEST_F(PixelTransferTest, TextureUploadDrawsIntoTheLevelAtItsOffset) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    GLuint name = 0;
    gl::glGenTextures(1, &name);
    gl::glBindTexture(GL_TEXTURE_2D, name);
    std::vector<uint32_t> texels(16 * 8, 0);
    gl::glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 16, 8, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     texels.data());
    gl::glTexImage2D(GL_TEXTURE_2D, 1, GL_RGBA8, 8, 4, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    TextureObject* texture = BoundTexture(context_, 0, 1);
    ASSERT_NE(texture, nullptr);
    ASSERT_TRUE(EnsureTextureStorage(context_, texture, 0x3));
    const struct {
        int32_t level, x, y, w, h, kind;
        uint8_t disable[4];  // red, green, blue, alpha
        uint32_t blend1;
        int32_t kernel;
    } cases[] = {
        {0, 4, 2, 8, 4, 0, {0, 0, 0, 0}, 0x00000F0B, 0},
        {1, 2, 1, 3, 2, 5, {1, 0, 0, 1}, 0x0C000F0B, 19},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.level);
        HwPixelTransfer t;
        t.operationKind = HwPixelTransfer::kTextureUpload;
        t.context = context_;
        t.texture = texture;
        t.level = c.level;
        t.x = c.x;
        t.y = c.y;
        t.width = c.w;
        t.height = c.h;
        t.conversionKind = c.kind;
        std::memcpy(t.writeDisable, c.disable, 4);
        const uint32_t kernelAddress = KernelAddress(c.kernel);
        Mark();
        ASSERT_EQ(HwPixelTransfer::WriteTextureLevel(&t, staging_), 1);
        const DecodedBatch written = Written();
        ASSERT_EQ(written.Count("primitive"), 1u);
        // Positions in the level, the whole staging surface read, the level
        // as the sixth value.
        const float x0 = static_cast<float>(c.x), y0 = static_cast<float>(c.y);
        const float x1 = x0 + static_cast<float>(c.w), y1 = y0 + static_cast<float>(c.h);
        const float q = static_cast<float>(c.level);
        const float expected[18] = {x1, y1, 1, 1, 0, q, x0, y1, 0, 1, 0, q, x0, y0, 0, 0, 0, q};
        const std::vector<float> corners = Corners(written);
        for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(corners[i], expected[i]) << i;
        // The texture's storage in its level's format, rendering the level.
        const uint32_t* entries =
            SurfaceArea(written.Find("fragment-binding-table-pointer")->dwords[1]);
        const uint32_t* target = SurfaceArea(entries[32]);
        EXPECT_EQ(target[5] & 0xF, static_cast<uint32_t>(c.level));
        EXPECT_EQ((target[0] >> 18) & 0x3FF,
                  static_cast<uint32_t>(GetTextureImage(texture, 0, c.level)->format->hwFormat));
        EXPECT_EQ(SurfaceArea(entries[16])[0] >> 18 & 0x3FF, 0xC7u);
        // Write disables reach the blend state as alpha, red, green, blue.
        EXPECT_EQ(Dynamic(written.Find("blend-state-pointer")->dwords[1] & ~1u)[1], c.blend1);
        // The chosen kernel runs.
        EXPECT_EQ(written.Find("fragment-shader")->dwords[1], kernelAddress);
        EXPECT_EQ(texture->surfaceStateBuilt, 0);
    }
}

TEST_F(PixelTransferTest, GenericTransferAndFormatOverrides) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Attach(GL_RGBA8, GL_COLOR_ATTACHMENT1));
    const StagingSurface other{
        ContextDrawFramebuffer(context_)->attachments[1]->surface->GetOsBuffer(), 0xC7};
    const struct {
        uint32_t sourceOverride, destinationOverride, sourceFormat, destinationFormat;
    } cases[] = {{kNoFormatOverride, kNoFormatOverride, 0xC7, 0xC7}, {203, 2, 203, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sourceOverride);
        HwPixelTransfer t;
        t.context = context_;
        t.x = 5;  // not used by the generic path
        t.width = 10;
        t.height = 3;
        t.sourceOverride = c.sourceOverride;
        t.destinationOverride = c.destinationOverride;
        t.writeDisable[0] = 1;  // ignored: the generic path writes every channel
        Mark();
        ASSERT_EQ(HwPixelTransfer::RunKernelPath(&t, staging_, other), 1);
        const DecodedBatch written = Written();
        const float expected[18] = {10, 3, 1, 1, 0, 0, 0, 3, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0};
        const std::vector<float> corners = Corners(written);
        for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(corners[i], expected[i]) << i;
        const uint32_t* entries =
            SurfaceArea(written.Find("fragment-binding-table-pointer")->dwords[1]);
        EXPECT_EQ(SurfaceArea(entries[16])[0] >> 18 & 0x3FF, c.sourceFormat);
        EXPECT_EQ(SurfaceArea(entries[32])[0] >> 18 & 0x3FF,
                  HwSurfaceFormatRenderCode(static_cast<int32_t>(c.destinationFormat)));
        EXPECT_EQ(Dynamic(written.Find("blend-state-pointer")->dwords[1] & ~1u)[1], 0x00000F0Bu);
    }
}

TEST_F(PixelTransferTest, ColourReadsComeInGlRowOrder) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    ASSERT_NO_FATAL_FAILURE(Attach(GL_RGBA8, GL_COLOR_ATTACHMENT1));
    FramebufferAttachment* read = ContextDrawFramebuffer(context_)->attachments[1];
    // (8, 4) to (24, 12) of the 64 x 32 attachment; a window-system buffer
    // is read with t mirrored.
    const struct {
        bool windowSystem;
        float t0, t1;
    } cases[] = {{false, 0.125f, 0.375f}, {true, 0.875f, 0.625f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.windowSystem);
        read->isWindowSystem = c.windowSystem ? 1 : 0;
        HwPixelTransfer t;
        t.operationKind = HwPixelTransfer::kReadPixels;
        t.context = context_;
        t.attachment = read;
        t.x = 8;
        t.y = 4;
        t.width = 16;
        t.height = 8;
        t.writeDisable[1] = 1;  // ignored: reads write every channel
        Mark();
        ASSERT_EQ(HwPixelTransfer::ReadColorPixels(&t, staging_), 1);
        const DecodedBatch written = Written();
        const float expected[18] = {16,   8, 0.375f, c.t1, 0, 0,      0,    8, 0.125f,
                                    c.t1, 0, 0,      0,    0, 0.125f, c.t0, 0, 0};
        const std::vector<float> corners = Corners(written);
        for (int i = 0; i < 18; ++i) EXPECT_FLOAT_EQ(corners[i], expected[i]) << i;
        EXPECT_EQ(Dynamic(written.Find("blend-state-pointer")->dwords[1] & ~1u)[1], 0x00000F0Bu);
    }
    read->isWindowSystem = 0;
}

}  // namespace
