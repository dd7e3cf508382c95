// The read-buffer rectangle copied into a temporary surface on the
// simulated GPU: every texel of the temporary holds the read buffer's pixel
// at the rectangle's offset; a read buffer of none copies nothing.
#include "gl/meta/read_rectangle_copy.h"

#include <GL/gl.h>
#include <intel_bufmgr.h>

#include <array>
#include <vector>

#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/state/draw_buffer_state.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

using Rgba = std::array<uint8_t, 4>;

// Boxes (x, y, width, height) over a background; later boxes win.
struct Box {
    int32_t x, y, w, h;
    Rgba colour;
};
const Box kBoxes[] = {{0, 0, 64, 32, {10, 20, 30, 40}},
                      {8, 4, 16, 8, {200, 0, 0, 255}},
                      {30, 10, 20, 16, {0, 150, 0, 255}},
                      {2, 20, 6, 3, {0, 0, 220, 128}}};

// The colour of GL pixel (x, y).
Rgba Expected(int32_t x, int32_t y) {
    Rgba out{};
    for (const Box& b : kBoxes) {
        if (x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h) out = b.colour;
    }
    return out;
}

class ReadRectangleCopyTest : public HwTest {
  protected:
    // The boxes written into the read buffer's storage, which the
    // simulated GPU keeps in linear order, row y at y x pitch.
    void Paint() {
        const OsBuffer* buffer =
            ContextReadFramebuffer(context_)->attachments[0]->surface->GetOsBuffer();
        ASSERT_NE(buffer, nullptr);
        std::vector<uint8_t> bytes(size_t(buffer->pitch) * 32);
        for (int32_t y = 0; y < 32; ++y) {
            for (int32_t x = 0; x < 64; ++x) {
                const Rgba c = Expected(x, y);
                std::memcpy(&bytes[size_t(y) * buffer->pitch + 4 * size_t(x)], c.data(), 4);
            }
        }
        ASSERT_EQ(simk_bo_write(fd_, buffer->bo->handle, 0, bytes.data(), bytes.size()), 0);
    }

    // The temporary's texel (i, j), row j as stored.
    Rgba Texel(const OsBuffer* buffer, int32_t i, int32_t j) {
        Rgba out{};
        const uint64_t at = uint64_t(j) * buffer->pitch + 4 * uint64_t(i);
        EXPECT_EQ(simk_bo_read(fd_, buffer->bo->handle, at, out.data(), 4), 0);
        return out;
    }

    void ExpectCopy(int32_t x, int32_t y, int32_t w, int32_t h) {
        FramebufferAttachment temporary{};
        ASSERT_NE(CreateRenderSurface(&temporary, kSurfaceColor), 0);
        ASSERT_TRUE(AllocateSurfaceResource(context_, temporary.surface, w, h, 32));
        EXPECT_EQ(CopyReadRectangleToTemporary(context_, temporary.surface, x, y, w, h), 1);
        gl::glFlush();
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }
        const OsBuffer* buffer = temporary.surface->GetOsBuffer();
        int wrong = 0;
        for (int32_t j = 0; j < h; ++j) {
            for (int32_t i = 0; i < w; ++i) {
                const Rgba want = Expected(x + i, y + j);
                const Rgba got = Texel(buffer, i, j);
                if (got != want && ++wrong <= 4) {
                    ADD_FAILURE() << "texel " << i << ", " << j << ": " << int(got[0]) << " "
                                  << int(got[1]) << " " << int(got[2]) << " " << int(got[3]);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        ReleaseSurfaceResource(temporary.surface);
        FramebufferAttachment::ResetSurface(&temporary);
    }
};

TEST_F(ReadRectangleCopyTest, TheTemporaryHoldsTheReadRectangle) {
    for (const Family& family : {kFamilies[0], kFamilies[1]}) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        gl::glReadBuffer(GL_COLOR_ATTACHMENT0);
        ASSERT_NO_FATAL_FAILURE(Paint());
        ASSERT_NO_FATAL_FAILURE(ExpectCopy(4, 2, 40, 24));
        ASSERT_NO_FATAL_FAILURE(ExpectCopy(0, 0, 64, 32));
        Close();
    }
}

// A read buffer without storage gives the runner nothing to sample.
TEST_F(ReadRectangleCopyTest, NoReadStorageCopiesNothing) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
    FramebufferAttachment temporary{};
    ASSERT_NE(CreateRenderSurface(&temporary, kSurfaceColor), 0);
    ASSERT_TRUE(AllocateSurfaceResource(context_, temporary.surface, 8, 8, 32));
    gl::glReadBuffer(GL_NONE);
    Mark();
    EXPECT_EQ(CopyReadRectangleToTemporary(context_, temporary.surface, 0, 0, 8, 8), 0);
    EXPECT_EQ(Written().Count("primitive"), 0u);
    EXPECT_EQ(CopyReadRectangleToTemporary(context_, nullptr, 0, 0, 8, 8), 0);
    ReleaseSurfaceResource(temporary.surface);
    FramebufferAttachment::ResetSurface(&temporary);
}

}  // namespace
