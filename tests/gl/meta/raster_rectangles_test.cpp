// Raster-position rectangles in the batch: bitmap tiles of at most 32 x 32
// with their stipple patterns and the unpack skips stepped and restored,
// pixel rectangles placed by the zoom with their source coordinates, the
// scissor of an empty intersection, and every state group dirty afterwards.
#include "gl/meta/variants/raster_rectangles.h"

#include <GL/gl.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/internal_operations.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/state/enables.h"
#include "gl/state/fragment_state.h"
#include "gl/state/raster_state.h"
#include "gl/state/viewports.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/stage_kernel.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

class RasterRectanglesTest : public HwTest {
  protected:
    void Prepare() {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        gl::glReadBuffer(GL_COLOR_ATTACHMENT0);
        gl::glViewport(0, 0, 64, 32);
        Draw3();
        ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
        RasterPositionState& raster = context_->glState.rasterPosition;
        raster.valid = 1;
        raster.position[0] = 7.75f;
        raster.position[1] = 3.5f;
        raster.position[2] = 0.25f;
        const float colour[4] = {0.5f, 0.25f, 1.0f, 0.75f};
        std::memcpy(raster.color, colour, sizeof(colour));
    }
    // The n-th rectangle's four 45-float vertices.
    std::vector<float> Vertices(const DecodedBatch& written, size_t n) {
        const BatchCommand* buffers = written.Find("vertex-buffers", n);
        EXPECT_NE(buffers, nullptr);
        if (buffers == nullptr) return {};
        EXPECT_EQ(buffers->Field(1, 0, 12), 180u);
        const uint32_t start =
            (*buffers)[2] - static_cast<uint32_t>(Batch()->internalVertexBuffer->bo->offset64);
        std::vector<float> out(4 * kRasterVertexFloats);
        std::memcpy(out.data(), Batch()->internalVertexMapping + start, 720);
        return out;
    }
    // The scissor rectangle words the n-th pointer command names.
    std::vector<uint32_t> Scissor(const DecodedBatch& written, size_t n) {
        const BatchCommand* pointer = written.Find("scissor-state-pointer", n);
        EXPECT_NE(pointer, nullptr);
        if (pointer == nullptr) return {};
        const auto* words = reinterpret_cast<const uint32_t*>(
            Batch()->heap[kHeapDynamicState].mapping + ((*pointer)[1] & ~0x1Fu));
        return {words[0], words[1]};
    }
    void ExpectCorners(const std::vector<float>& v, const float corners[4][2]) {
        ASSERT_EQ(v.size(), 4 * kRasterVertexFloats);
        for (int i = 0; i < 4; ++i) {
            EXPECT_FLOAT_EQ(v[i * kRasterVertexFloats + 0], corners[i][0]) << "vertex " << i;
            EXPECT_FLOAT_EQ(v[i * kRasterVertexFloats + 1], corners[i][1]) << "vertex " << i;
            EXPECT_FLOAT_EQ(v[i * kRasterVertexFloats + 2], 0.25f);
            EXPECT_FLOAT_EQ(v[i * kRasterVertexFloats + 3], 1.0f);
        }
    }
};

// 33 x 2 pixels: two tiles, the second one pixel wide; x snaps to the
// truncated raster x, the near y keeps its fraction; each tile's pattern starts at
// its own column, skip pixels moves by 32 between them and every unpack
// field is back afterwards.
TEST_F(RasterRectanglesTest, ABitmapOfThirtyThreeColumnsDrawsTwoTiles) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // Rows of 5 bytes: bit 0 of each row's first byte and its 33rd bit set.
    const uint8_t bitmap[10] = {0x80, 0, 0, 0, 0x80, 0xC0, 0, 0, 0x01, 0x80};
    context_->pixelStore.unpack.alignment = 1;
    Mark();
    DrawBitmapAtRasterPos(context_, 33, 2, bitmap);
    const DecodedBatch written = Written();
    ASSERT_EQ(written.Count("primitive"), 2u);
    EXPECT_EQ(written.Find("primitive", 0)->Field(1, 0, 6), 5u);  // strip
    EXPECT_EQ((*written.Find("primitive", 0))[2], 4u);
    // The far y is the truncated raster y plus the height.
    const float first[4][2] = {{7, 3.5f}, {39, 3.5f}, {7, 5}, {39, 5}};
    const float second[4][2] = {{39, 3.5f}, {40, 3.5f}, {39, 5}, {40, 5}};
    ExpectCorners(Vertices(written, 0), first);
    ExpectCorners(Vertices(written, 1), second);
    // The raster colour in attribute 1.
    const std::vector<float> v = Vertices(written, 0);
    EXPECT_FLOAT_EQ(v[4], 0.5f);
    EXPECT_FLOAT_EQ(v[7], 0.75f);
    // Patterns: the first tile's rows hold pixel 0, then pixels 0, 1 and
    // 31; the second tile's one column is pixel 32 of each row.
    const BatchCommand* a = written.Find("polygon-stipple", 0);
    const BatchCommand* b = written.Find("polygon-stipple", 1);
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // Pattern rows of a user framebuffer run bottom-up, pixels from bit 31.
    const uint32_t wantA[32] = {0x80000000u, 0xC0000001u};
    const uint32_t wantB[32] = {0x80000000u, 0x80000000u};
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ((*a)[1 + i], wantA[i]) << "row " << i;
        EXPECT_EQ((*b)[1 + i], wantB[i]) << "row " << i;
    }
    const PixelStoreState& unpack = context_->pixelStore.unpack;
    EXPECT_EQ(unpack.rowLength, 0);
    EXPECT_EQ(unpack.skipPixels, 0);
    EXPECT_EQ(unpack.skipRows, 0);
    // Stipple offset: (-7) mod 32 = 25 in x, (-3) mod 32 = 29 in y.
    const BatchCommand* offset = written.Find("polygon-stipple-offset", 0);
    ASSERT_NE(offset, nullptr);
    EXPECT_EQ(offset->Field(1, 8, 5), 25u);
    EXPECT_EQ(offset->Field(1, 0, 5), 29u);
    // The windower enables the stipple.
    EXPECT_EQ(written.Find("windower", 0)->Field(1, 4, 1), 1u);
}

// An empty bitmap is drawn (as nothing); without the state shadow the
// hardware declines and emits nothing, so that the CPU path draws.
TEST_F(RasterRectanglesTest, AnEmptyBitmapDrawsNothing) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const uint8_t bitmap[4] = {0xFF, 0xFF, 0xFF, 0xFF};
    Mark();
    EXPECT_EQ(DrawBitmapAtRasterPos(context_, 0, 4, bitmap), 1);
    EXPECT_EQ(DrawBitmapAtRasterPos(context_, 4, -1, bitmap), 1);
    HwStateShadow* const shadow = context_->device.hw.shadow;
    context_->device.hw.shadow = nullptr;
    EXPECT_EQ(DrawBitmapAtRasterPos(context_, 4, 4, bitmap), 0);
    context_->device.hw.shadow = shadow;
    EXPECT_EQ(Written().Count("primitive"), 0u);
}

// Zoom (2, -1): a 10 x 10 rectangle at raster (5, 20) covers x 5 to 25 and
// y 20 down to 10, and samples a given surface from its corner; a surface
// without storage, or a zoom that is not finite, draws nothing.
TEST_F(RasterRectanglesTest, APixelRectangleIsScaledByTheZoom) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    RasterPositionState& raster = context_->glState.rasterPosition;
    raster.position[0] = 5;
    raster.position[1] = 20;
    context_->pixelStore.transfer.zoomX = 2;
    context_->pixelStore.transfer.zoomY = -1;
    FramebufferAttachment temporary{};
    ASSERT_NE(CreateRenderSurface(&temporary, kSurfaceColor), 0);
    temporary.surface->SetFormat(
        ContextDrawFramebuffer(context_)->attachments[0]->surface->GetFormat());
    Mark();
    EXPECT_EQ(DrawPixelRectangleOnGpu(context_, kPixelRectangleFromSurface, temporary.surface, 10,
                                      10, 0, 0),
              0);
    EXPECT_EQ(Written().Count("primitive"), 0u);
    ASSERT_TRUE(AllocateSurfaceResource(context_, temporary.surface, 10, 10, 32));
    Mark();
    EXPECT_EQ(DrawPixelRectangleOnGpu(context_, kPixelRectangleFromSurface, temporary.surface, 10,
                                      10, 0, 0),
              1);
    const DecodedBatch written = Written();
    ASSERT_EQ(written.Count("primitive"), 1u);
    const float corners[4][2] = {{5, 20}, {25, 20}, {5, 10}, {25, 10}};
    const std::vector<float> v = Vertices(written, 0);
    ExpectCorners(v, corners);
    const float st[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i * kRasterVertexFloats + 4], st[i][0]);
        EXPECT_FLOAT_EQ(v[i * kRasterVertexFloats + 5], st[i][1]);
    }
    // The rectangle program reads one input: attribute 1, the source's
    // coordinates.
    const BatchCommand* setup = written.Find("attribute-setup", 0);
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->Field(1, 22, 6), 1u);
    EXPECT_EQ(setup->Field(2, 0, 5), 0u);
    EXPECT_EQ(context_->pixelRectangleKind, 0);
    for (float zoom : {std::numeric_limits<float>::infinity(), std::nanf("")}) {
        context_->pixelStore.transfer.zoomX = zoom;
        Mark();
        EXPECT_EQ(DrawPixelRectangleOnGpu(context_, kPixelRectangleFromSurface, temporary.surface,
                                          10, 10, 0, 0),
                  0);
        EXPECT_EQ(Written().Count("primitive"), 0u);
    }
    ReleaseSurfaceResource(temporary.surface);
    FramebufferAttachment::ResetSurface(&temporary);
}

// The read buffer as the source: coordinates over its size from the
// offset.
TEST_F(RasterRectanglesTest, TheReadBufferIsSampledFromTheOffset) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    Mark();
    EXPECT_EQ(
        DrawPixelRectangleOnGpu(context_, kPixelRectangleFromReadBuffer, nullptr, 16, 8, 8, 4), 1);
    const std::vector<float> v = Vertices(Written(), 0);
    ASSERT_EQ(v.size(), 4 * kRasterVertexFloats);
    // 64 x 32: s from 8/64 to 24/64, t from 4/32 to 12/32.
    const float st[4][2] = {{0.125f, 0.125f}, {0.375f, 0.125f}, {0.125f, 0.375f}, {0.375f, 0.375f}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(v[i * kRasterVertexFloats + 4], st[i][0]) << i;
        EXPECT_FLOAT_EQ(v[i * kRasterVertexFloats + 5], st[i][1]) << i;
    }
}

// The scissor is the viewport within the scissor box, maxima inclusive;
// with no overlap (1, 1, 0, 0) lets nothing pass, and the primitive is
// still emitted. Afterwards every group is dirty.
TEST_F(RasterRectanglesTest, TheScissorAndTheStateLeftDirty) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    // 8 x 4 pixels, rows 4 bytes apart under the default alignment.
    uint8_t bitmap[16];
    std::memset(bitmap, 0xFF, sizeof(bitmap));
    const struct {
        GLint box[4];
        uint32_t words[2];
    } cases[] = {
        {{4, 2, 10, 6}, {4u | 2u << 16, 13u | 7u << 16}},
        {{60, 30, 100, 100}, {60u | 30u << 16, 63u | 31u << 16}},
        {{100, 100, 5, 5}, {1u | 1u << 16, 0}},
    };
    gl::glEnable(GL_SCISSOR_TEST);
    for (const auto& c : cases) {
        gl::glScissor(c.box[0], c.box[1], c.box[2], c.box[3]);
        Draw3();
        HwContext* hw = Hw();
        hw->stageGroupMask = 0;
        Mark();
        DrawBitmapAtRasterPos(context_, 8, 4, bitmap);
        const DecodedBatch written = Written();
        EXPECT_EQ(written.Count("primitive"), 1u);
        EXPECT_EQ(Scissor(written, 0), std::vector<uint32_t>(c.words, c.words + 2))
            << c.box[0] << " " << c.box[1];
        EXPECT_EQ(hw->stageGroupMask, 0xFFFu);
        EXPECT_EQ(hw->dirty & ~kHwFullStateRequired, kHwDirtyAllBytes & ~kHwFullStateRequired);
    }
}

// With linear fog the fragment constants start with the fog block: the fog
// colour, then end / (end - start) and 1 / (end - start).
TEST_F(RasterRectanglesTest, LinearFogPutsTheFogBlockFirst) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    gl::glEnable(GL_FOG);
    gl::glFogi(GL_FOG_MODE, GL_LINEAR);
    gl::glFogf(GL_FOG_START, 2.0f);
    gl::glFogf(GL_FOG_END, 10.0f);
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    gl::glFogfv(GL_FOG_COLOR, colour);
    Draw3();
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    const uint8_t bitmap[4] = {0xFF};
    Mark();
    DrawBitmapAtRasterPos(context_, 8, 1, bitmap);
    const DecodedBatch written = Written();
    const BatchCommand* constants = written.Find("fragment-push-constants", 0);
    ASSERT_NE(constants, nullptr);
    EXPECT_GE(constants->Field(1, 0, 16), 1u);
    const auto* block = reinterpret_cast<const float*>(Batch()->heap[kHeapDynamicState].mapping +
                                                       ((*constants)[3] & ~0x1Fu));
    for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(block[i], colour[i]) << i;
    EXPECT_FLOAT_EQ(block[4], 1.25f);
    EXPECT_FLOAT_EQ(block[5], 0.125f);
}

// The rectangle bypasses the application's vertex stages, so its fragment
// variant's fog-coordinate fields come from the fragment program alone:
// a bound vertex kernel that writes a fog coordinate (register 6) leaves
// bits 10-20 of the key as the draw state holds them, where the same
// kernel's application draw takes its register with bits 17-20 = 3.
TEST_F(RasterRectanglesTest, TheFogCoordinateOfTheVertexStageTakesNoPart) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    gl::glEnable(GL_FOG);
    gl::glFogi(GL_FOG_MODE, GL_LINEAR);
    Draw3();
    ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    StageKernel* vertex = Hw()->vertexKernel;
    StageKernel* fragment = Hw()->fragmentKernel;
    ASSERT_NE(vertex, nullptr);
    ASSERT_NE(fragment, nullptr);
    ASSERT_EQ(fragment->info.hasFogCoordinate, 0);
    const StageProgramInfo saved = vertex->info;
    vertex->info.hasFogCoordinate = 1;
    vertex->info.fogCoordinateRegister = 6;
    vertex->info.fogCoordinateComponent = 1;
    constexpr uint64_t kFogFields = uint64_t{0x7FF} << 10;
    const uint64_t head = VariantKeyHead(Hw()->fragmentKey);
    ASSERT_EQ((head >> 5) & 1, 1u);
    ASSERT_EQ((head >> 8) & 3, 2u);
    const uint8_t bitmap[4] = {0xFF};
    DrawBitmapAtRasterPos(context_, 8, 1, bitmap);
    ASSERT_NE(fragment->current, nullptr);
    EXPECT_EQ(VariantKeyHead(fragment->current->fragmentKey) & kFogFields, head & kFogFields);
    // The application's draw: register 6, component 1, bits 17-20 = 3.
    bool inserted = false;
    const StageVariant* drawn = StageKernel::Select(fragment, context_, Hw()->fragmentKey, &inserted);
    ASSERT_NE(drawn, nullptr);
    EXPECT_EQ(VariantKeyHead(drawn->fragmentKey) & kFogFields,
              uint64_t{6} << 10 | uint64_t{1} << 15 | uint64_t{3} << 17);
    vertex->info = saved;
}

// A rectangle starts a new batch unless 10,240 bytes of dynamic state and
// 4,096 bytes of surface state are still free; with that room it joins the
// open batch.
TEST_F(RasterRectanglesTest, ARectangleNeedsItsRoomInTheOpenBatch) {
    ASSERT_NO_FATAL_FAILURE(Prepare());
    const uint8_t bitmap[4] = {0xFF};
    const struct {
        int heap;
        uint32_t left;
        bool submits;
    } cases[] = {
        {kHeapDynamicState, 11000, false}, {kHeapDynamicState, 10240, true},
        {kHeapDynamicState, 5000, true},   {kHeapSurfaceState, 5000, false},
        {kHeapSurfaceState, 4096, true},   {kHeapSurfaceState, 2000, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.heap << " " << c.left);
        gl::glFlush();
        BatchHeap& heap = Batch()->heap[c.heap];
        ASSERT_GT(heap.capacity, c.left);
        heap.offset = heap.capacity - c.left;
        const uint32_t start = heap.offset;
        DrawBitmapAtRasterPos(context_, 8, 1, bitmap);
        // A fresh batch starts its heaps again.
        EXPECT_EQ(heap.offset < start, c.submits);
        EXPECT_EQ(Hw()->droppedDraws, 0u);
    }
}

}  // namespace

namespace {

// The read buffer's pixels drawn at the raster position on the simulated
// GPU: from the read buffer itself, and through a temporary copy of the
// rectangle; scaled in y (partly past the target's top edge, and mirrored).
// The rectangle holds the source's texels, the rest of the target stays.
TEST_F(RasterRectanglesTest, APixelRectangleLeavesTheSourcesPixels) {
    auto texel = [](int x, int y) {
        return std::array<uint8_t, 4>{uint8_t(x * 4), uint8_t(y * 8), uint8_t(x ^ y), 255};
    };
    const struct {
        int kind;
        float zoomY;
        int y0, y1;  // rows the rectangle covers
    } cases[] = {{kPixelRectangleFromReadBuffer, 2, 20, 32},
                 {kPixelRectangleFromSurface, -2, 4, 20}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        ASSERT_NO_FATAL_FAILURE(Attach(GL_RGBA8, GL_COLOR_ATTACHMENT1));
        gl::glReadBuffer(GL_COLOR_ATTACHMENT1);
        gl::glDrawBuffer(GL_COLOR_ATTACHMENT0);
        LoadDrawBuffersFromFramebuffer(context_);
        gl::glViewport(0, 0, 64, 32);
        Draw3();
        ASSERT_EQ(context_->drawBufferState.count, 1);
        const Framebuffer* fb = ContextDrawFramebuffer(context_);
        const OsBuffer* source = fb->attachments[1]->surface->GetOsBuffer();
        const OsBuffer* target = fb->attachments[0]->surface->GetOsBuffer();
        // The simulated GPU keeps surfaces in linear order.
        std::vector<uint8_t> bytes(size_t(source->pitch) * 32);
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 64; ++x)
                std::memcpy(&bytes[size_t(y) * source->pitch + 4 * x], texel(x, y).data(), 4);
        ASSERT_EQ(simk_bo_write(fd_, source->bo->handle, 0, bytes.data(), bytes.size()), 0);
        std::vector<uint8_t> zeros(size_t(target->pitch) * 32, 0);
        ASSERT_EQ(simk_bo_write(fd_, target->bo->handle, 0, zeros.data(), zeros.size()), 0);
        RasterPositionState& raster = context_->glState.rasterPosition;
        raster.valid = 1;
        raster.position[0] = 10;
        raster.position[1] = 20;
        raster.position[2] = 0;
        context_->pixelStore.transfer.zoomY = c.zoomY;
        // The 16 x 8 rectangle at (4, 2).
        FramebufferAttachment temporary{};
        if (c.kind == kPixelRectangleFromSurface) {
            ASSERT_NE(CreateRenderSurface(&temporary, kSurfaceColor), 0);
            ASSERT_TRUE(AllocateSurfaceResource(context_, temporary.surface, 16, 8, 32));
            ASSERT_EQ(CopyReadBufferToSurface(context_, temporary.surface, 4, 2, 16, 8), 1);
        }
        ASSERT_EQ(DrawPixelRectangleOnGpu(context_, c.kind, temporary.surface, 16, 8, 4, 2), 1);
        gl::glFlush();
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            EXPECT_TRUE(simk_get_batch(fd_, b)->gpu_ended) << simk_get_batch(fd_, b)->gpu_fault;
        }
        std::vector<uint8_t> out(size_t(target->pitch) * 32);
        ASSERT_EQ(simk_bo_read(fd_, target->bo->handle, 0, out.data(), out.size()), 0);
        int wrong = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 64; ++x) {
                // Each source row covers two target rows, upwards from the
                // raster y or downwards below it.
                const bool inside = x >= 10 && x < 26 && y >= c.y0 && y < c.y1;
                const int row = c.zoomY > 0 ? (y - 20) / 2 : (19 - y) / 2;
                const std::array<uint8_t, 4> want =
                    inside ? texel(x - 10 + 4, row + 2) : std::array<uint8_t, 4>{};
                std::array<uint8_t, 4> got{};
                std::memcpy(got.data(), &out[size_t(y) * target->pitch + 4 * x], 4);
                if (got != want && ++wrong <= 4) {
                    ADD_FAILURE() << x << ", " << y << ": " << int(got[0]) << " " << int(got[1])
                                  << " " << int(got[2]) << " " << int(got[3]) << " want "
                                  << int(want[0]) << " " << int(want[1]) << " " << int(want[2]);
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        if (temporary.surface != nullptr) {
            ReleaseSurfaceResource(temporary.surface);
            FramebufferAttachment::ResetSurface(&temporary);
        }
        Close();
    }
}

}  // namespace
