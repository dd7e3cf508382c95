// The internal-kernel runner on simulated devices: the commands of one
// rectangle draw in their order, the destination bound in the format it
// renders as, the refusals that emit nothing, depth kernels, the cache
// flushes the surfaces' stamps call for, the room a draw needs and the
// application state it leaves dirty.
#include "gl/meta/internal_kernel_runner.h"

#include <GL/gl.h>

#include <cstring>
#include <string>
#include <vector>

#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/surfaces/internal_draw_blocks.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/batch_buffer.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/hw_state_shadow.h"
#include "hw/relocated_address.h"
#include "os/command_buffer.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

constexpr uint32_t kFormatRgba8 = 0xC7;  // renders as itself

class InternalKernelRunnerTest : public HwTest {
  protected:
    // A colour renderbuffer of 64 x 32 and a second one as the source.
    void Prepare(const Family& family) {
        ASSERT_NO_FATAL_FAILURE(Open(family));
        ASSERT_NO_FATAL_FAILURE(Bind(0, 0));
        Framebuffer* framebuffer = ContextDrawFramebuffer(context_);
        target_ = framebuffer->attachments[0]->surface;
        ASSERT_NE(target_, nullptr);
        ASSERT_NE(target_->GetOsBuffer(), nullptr);
        ASSERT_NO_FATAL_FAILURE(Attach(GL_RGBA8, GL_COLOR_ATTACHMENT1));
        source_ = framebuffer->attachments[1]->surface;
        ASSERT_NE(source_, nullptr);
        ASSERT_NE(source_->GetOsBuffer(), nullptr);
    }
    // A kernel-0 copy of the whole 64 x 32 source into the target.
    InternalKernelRun Copy(uint32_t destinationFormat = kFormatRgba8) {
        InternalKernelRun run{};
        run.source = source_->GetOsBuffer();
        run.destination = target_->GetOsBuffer();
        EXPECT_TRUE(BuildPlainSurfaceState(run.source, kFormatRgba8, run.sourceState));
        EXPECT_TRUE(
            BuildPlainSurfaceState(run.destination, destinationFormat, run.destinationState));
        const InternalRectVertices corners = {
            {64, 32, 1, 1, 0, 1}, {0, 32, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}};
        std::memcpy(run.corners, corners, sizeof(corners));
        run.filter = GL_NEAREST;
        run.kernel = 0;
        return run;
    }
    // The names of the written commands without the synchronisation and
    // register commands that depend on the device.
    static std::vector<std::string> Steps(const DecodedBatch& batch) {
        std::vector<std::string> out;
        for (const BatchCommand& c : batch.commands) {
            const std::string name = c.name;
            if (name == "pipeline-sync" || name.rfind("register", 0) == 0 || name == "noop" ||
                name == "arbitration-check") {
                continue;
            }
            out.push_back(name);
        }
        return out;
    }
    const uint32_t* Surface(uint32_t offset) {
        return reinterpret_cast<const uint32_t*>(
            BatchBuffer::Address(Batch(), offset | kSurfaceStateOffsetTag));
    }
    const uint32_t* Dynamic(uint32_t offset) {
        return reinterpret_cast<const uint32_t*>(Batch()->heap[kHeapDynamicState].mapping + offset);
    }
    // The stamps of both surfaces as if the last submission used them.
    void ForgetUses() {
        for (RenderSurface* s : {source_, target_}) {
            s->GetOsBuffer()->firstBatchStamp = 0;
            s->GetOsBuffer()->secondBatchStamp = 0;
        }
        Batch()->submittedStamp = Batch()->commandStamp;
    }
    RenderSurface* target_ = nullptr;
    RenderSurface* source_ = nullptr;
};

const std::vector<std::string> kRectangleSteps = {
    "vertex-fetch-statistics",  // off
    "vertex-elements",
    "vertex-shader",
    "vertex-push-constants",
    "tess-control-shader",
    "control",
    "tess-control-push-constants",
    "tessellator",
    "tess-eval-shader",
    "tess-eval-push-constants",
    "geometry-shader",
    "geometry-push-constants",
    "stream-output",
    "clip",
    "setup",
    "attribute-setup",
    "drawing-rectangle",
    "scissor-state-pointer",
    "viewport-state-pointer",
    "color-calc-viewport-pointer",
    "fragment-shader",
    "windower",
    "fragment-push-constants",
    "fragment-sampler-state-pointer",
    "vertex-sampler-state-pointer",
    "geometry-sampler-state-pointer",
    "tess-control-sampler-state-pointer",
    "tess-eval-sampler-state-pointer",
    "depth-buffer",
    "stencil-buffer",
    "hierarchical-depth-buffer",
    "clear-parameters",
    "color-calc-state-pointer",
    "blend-state-pointer",
    "depth-stencil-state-pointer",
    "sample-mask",
    "vertex-entry-allocation",
    "tess-control-entry-allocation",
    "tess-eval-entry-allocation",
    "geometry-entry-allocation",
    "vertex-buffers",
    "fragment-binding-table-pointer",
    "multisample",
    "primitive",
    "vertex-fetch-statistics",  // on
};

TEST_F(InternalKernelRunnerTest, OneRectangleInTheOrderOfItsSteps) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Prepare(family));
        InternalKernelRun run = Copy();
        run.options[1] = 1;  // red kept
        ForgetUses();
        const uint32_t stamp = static_cast<uint32_t>(Batch()->commandStamp);
        Mark();
        ASSERT_EQ(RunInternalKernel(context_, run), 1);
        const DecodedBatch written = Written();
        ASSERT_EQ(written.error, "");
        EXPECT_EQ(Steps(written), kRectangleSteps);
        EXPECT_EQ(written.Find("vertex-fetch-statistics", 0)->dwords[0], 0x680B0000u);
        EXPECT_EQ(written.Find("vertex-fetch-statistics", 1)->dwords[0], 0x680B0001u);
        // The rectangle: 3 vertices of a rectangle list, behind it a fence.
        const BatchCommand* primitive = written.Find("primitive");
        EXPECT_EQ(primitive->Field(1, 0, 6), 15u);
        EXPECT_EQ((*primitive)[2], 3u);
        size_t last = written.commands.size();
        while (last > 0 && std::string(written.commands[last - 1].name).rfind("register", 0) == 0) {
            --last;
        }
        ASSERT_GT(last, 0u);
        EXPECT_EQ(written.commands[last - 1].name, std::string("pipeline-sync"));
        // The draw and the fence each advance the command stamp.
        EXPECT_GE(Batch()->commandStamp, stamp + 2u);
        // Three vertex elements: header zeros, (x, y, 0, 1), (s, t, r, q).
        const BatchCommand* elements = written.Find("vertex-elements");
        const std::vector<uint32_t> expectedElements = {
            0x78090005, 0x02000000, 0x22220000, 0x02850000, 0x11230000, 0x02000008, 0x11110000};
        EXPECT_EQ(elements->dwords, expectedElements);
        // The vertex entries start and count from the shadow, no entry size.
        const uint32_t* limits = Hw()->shadow->entryBufferLimits;
        EXPECT_EQ(written.Find("vertex-entry-allocation")->dwords[1],
                  (limits[2] & 0x1F) << 25 | (limits[3] & 0xFFFF));
        // The blend state keeps red.
        const BatchCommand* blend = written.Find("blend-state-pointer");
        EXPECT_EQ(Dynamic(blend->dwords[1] & ~1u)[1], 0x04000F0Bu);
        // Entry 16 is the source, entry 32 the destination, the others empty.
        const BatchCommand* table = written.Find("fragment-binding-table-pointer");
        const uint32_t* entries = Surface(table->dwords[1]);
        for (int i = 0; i < 76; ++i) {
            if (i == 16 || i == 32) {
                EXPECT_NE(entries[i], 0u) << i;
            } else {
                EXPECT_EQ(entries[i], 0u) << i;
            }
        }
        EXPECT_EQ(Surface(entries[16])[0], run.sourceState[0]);
        EXPECT_EQ(Surface(entries[32])[0], run.destinationState[0]);
        // No depth buffer, default clear parameters.
        // The null depth buffer: surface type 7.
        EXPECT_EQ(written.Find("depth-buffer")->Field(1, 29, 3), 7u);
        const std::vector<uint32_t> defaultClear = {0x78040001, 0, 0};
        EXPECT_EQ(written.Find("clear-parameters")->dwords, defaultClear);
        Close();
    }
}

TEST_F(InternalKernelRunnerTest, RefusalsEmitNothing) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kFamilies[0]));
    // A hardware format that cannot be a render target, and one that is no
    // format, as the surface-format table marks them.
    int32_t notRenderable = -1, notFormat = -1;
    for (int32_t code = 0; code < 512; ++code) {
        const uint32_t as = HwSurfaceFormatRenderCode(code);
        if (as == kHwRenderCodeNotRenderable && notRenderable < 0) notRenderable = code;
        if (as == kHwRenderCodeNotFormat && notFormat < 0) notFormat = code;
    }
    ASSERT_GE(notRenderable, 0);
    ASSERT_GE(notFormat, 0);
    const uint64_t batches = simk_batch_count(fd_);
    const uint32_t dropped = Hw()->droppedDraws;
    for (int32_t format : {notRenderable, notFormat}) {
        Mark();
        EXPECT_EQ(RunInternalKernel(context_, Copy(static_cast<uint32_t>(format))), 0) << format;
        EXPECT_TRUE(Written().commands.empty()) << format;
    }
    // Ids without a kernel (56-59) and past the table.
    for (int32_t id : {56, 59, 77, -1}) {
        InternalKernelRun run = Copy();
        run.kernel = id;
        Mark();
        EXPECT_EQ(RunInternalKernel(context_, run), 0) << id;
        EXPECT_EQ(RunInternalKernelTwoSources(context_, run), 0) << id;
        EXPECT_TRUE(Written().commands.empty()) << id;
    }
    EXPECT_EQ(simk_batch_count(fd_), batches);
    EXPECT_EQ(Hw()->droppedDraws, dropped);
}

TEST_F(InternalKernelRunnerTest, TheDestinationIsBoundInTheFormatItRendersAs) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kFamilies[0]));
    // A renderable format whose render code differs from itself.
    int32_t sibling = -1;
    for (int32_t code = 0; code < 512 && sibling < 0; ++code) {
        const uint32_t as = HwSurfaceFormatRenderCode(code);
        if (as < kHwRenderCodeNotRenderable && as != static_cast<uint32_t>(code)) sibling = code;
    }
    ASSERT_GE(sibling, 0);
    const InternalKernelRun run = Copy(static_cast<uint32_t>(sibling));
    const size_t batches = simk_batch_count(fd_);
    Mark();
    ASSERT_EQ(RunInternalKernel(context_, run), 1);
    ASSERT_EQ(simk_batch_count(fd_), batches);
    const DecodedBatch written = Written();
    const BatchCommand* table = written.Find("fragment-binding-table-pointer");
    const uint32_t* bound = Surface(Surface(table->dwords[1])[32]);
    EXPECT_EQ((bound[0] >> 18) & 0x3FF, HwSurfaceFormatRenderCode(sibling));
    // The caller's state is left as it was.
    EXPECT_EQ((run.destinationState[0] >> 18) & 0x3FF, static_cast<uint32_t>(sibling));
}

TEST_F(InternalKernelRunnerTest, DepthKernelsWriteTheDepthBuffer) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kFamilies[0]));
    RenderImageRecord image{};
    for (int i = 0; i < 7; ++i) image.depthBufferCommand[i] = 0x100u * i;
    image.depthBufferCommand[0] = 0x78050005;
    image.depthBufferCommand[1] = 0x20000000 | 3u << 27 | 1u << 22;  // fields to replace
    const uint32_t clear[3] = {0x78040001, 0x3F800000, 1};
    std::memcpy(image.clearParameters, clear, sizeof(clear));
    for (int32_t id : {2, 51, 74}) {
        SCOPED_TRACE(id);
        InternalKernelRun run = Copy();
        run.kernel = id;
        run.depthImage = &image;
        Mark();
        ASSERT_EQ(RunInternalKernel(context_, run), 1);
        const DecodedBatch written = Written();
        const BatchCommand* depth = written.Find("depth-buffer");
        ASSERT_NE(depth, nullptr);
        // Bits 27-28 = 2, no hierarchical depth, the rest from the image.
        EXPECT_EQ((*depth)[1], 0x20000000u | 2u << 27);
        EXPECT_EQ((*depth)[3], 0x300u);
        EXPECT_EQ(written.Find("stencil-buffer")->dwords[1], 0u);
        EXPECT_EQ(written.Find("hierarchical-depth-buffer")->dwords[1], 0u);
        EXPECT_EQ(written.Find("clear-parameters")->dwords,
                  std::vector<uint32_t>(clear, clear + 3));
        // Depth test ALWAYS with depth writes; the destination is no
        // render target.
        const BatchCommand* depthState = written.Find("depth-stencil-state-pointer");
        EXPECT_EQ(Dynamic((*depthState)[1] & ~1u)[2], 0x84000000u);
        const BatchCommand* table = written.Find("fragment-binding-table-pointer");
        EXPECT_EQ(Surface((*table)[1])[32], 0u);
        EXPECT_NE(Surface((*table)[1])[16], 0u);
    }
    // The two-source runner never writes depth, even for a depth id.
    InternalKernelRun run = Copy();
    run.kernel = 2;
    run.depthImage = &image;
    run.second = run.source;
    std::memcpy(run.secondState, run.sourceState, sizeof(run.secondState));
    Mark();
    ASSERT_EQ(RunInternalKernelTwoSources(context_, run), 1);
    const DecodedBatch written = Written();
    EXPECT_EQ(written.Find("clear-parameters")->dwords, std::vector<uint32_t>({0x78040001, 0, 0}));
    const BatchCommand* depthState = written.Find("depth-stencil-state-pointer");
    EXPECT_EQ(Dynamic((*depthState)[1] & ~1u)[2], 0u);
    const uint32_t* entries = Surface(written.Find("fragment-binding-table-pointer")->dwords[1]);
    EXPECT_NE(entries[16], 0u);
    EXPECT_NE(entries[17], 0u);
    EXPECT_NE(entries[32], 0u);
}

TEST_F(InternalKernelRunnerTest, CacheFlushesFollowTheSurfacesStamps) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kFamilies[1]));
    const InternalKernelRun run = Copy();
    // The commands before the statistics-off command.
    auto leading = [&](void (*use)(OsBuffer*, OsBuffer*, uint64_t)) {
        ForgetUses();
        use(run.source, run.destination, Batch()->commandStamp + 1);
        Mark();
        EXPECT_EQ(RunInternalKernel(context_, run), 1);
        std::vector<uint32_t> syncs;
        const DecodedBatch written = Written();
        for (const BatchCommand& c : written.commands) {
            if (std::string(c.name) == "vertex-fetch-statistics") break;
            if (std::string(c.name) == "pipeline-sync") syncs.push_back(c[1]);
        }
        return syncs;
    };
    constexpr uint32_t kInvalidate = 0x00000C1C;  // bits 2-4, 10, 11
    constexpr uint32_t kRenderFlush = 1u << 12;   // the fence's render-cache flush
    auto has = [](const std::vector<uint32_t>& syncs, uint32_t bits) {
        for (uint32_t s : syncs) {
            if ((s & bits) == bits) return true;
        }
        return false;
    };
    const auto untouched = leading([](OsBuffer*, OsBuffer*, uint64_t) {});
    EXPECT_FALSE(has(untouched, kInvalidate));
    EXPECT_FALSE(has(untouched, kRenderFlush));
    const auto sourceRead =
        leading([](OsBuffer* s, OsBuffer*, uint64_t stamp) { s->firstBatchStamp = stamp; });
    EXPECT_TRUE(has(sourceRead, kInvalidate));
    const auto targetRead =
        leading([](OsBuffer*, OsBuffer* d, uint64_t stamp) { d->firstBatchStamp = stamp; });
    EXPECT_TRUE(has(targetRead, kInvalidate));
    EXPECT_FALSE(has(targetRead, kRenderFlush));
    const auto sourceWritten =
        leading([](OsBuffer* s, OsBuffer*, uint64_t stamp) { s->secondBatchStamp = stamp; });
    EXPECT_TRUE(has(sourceWritten, kRenderFlush));
    EXPECT_FALSE(has(sourceWritten, kInvalidate));
}

TEST_F(InternalKernelRunnerTest, TooFewRelocationsSubmitFirst) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kFamilies[0]));
    CommandBuffer* buffer = Batch()->commandBuffer;
    const struct {
        bool twoSources;
        uint32_t free;
        bool submits;
    } cases[] = {{false, 27, true}, {false, 28, false}, {true, 25, true}, {true, 26, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.free);
        InternalKernelRun run = Copy();
        run.second = run.source;
        std::memcpy(run.secondState, run.sourceState, sizeof(run.secondState));
        // Commit what the batch holds, then use relocations (of one store's
        // address) until `free` entries are left.
        gl::glFlush();
        const size_t batches = simk_batch_count(fd_);
        const uint32_t store[4] = {0x10000002, 0, 0, 0};
        const uint32_t at = HwAppend(Batch(), store, sizeof(store));
        ASSERT_NE(at, kNoOffset);
        while (BatchBuffer::FreeRelocations(Batch()) > c.free) {
            WriteRelocatedAddress(Batch(), at + 8, run.source, 0, 346, true);
        }
        Mark();
        const int result = c.twoSources ? RunInternalKernelTwoSources(context_, run)
                                        : RunInternalKernel(context_, run);
        ASSERT_EQ(result, 1);
        EXPECT_EQ(simk_batch_count(fd_), batches + (c.submits ? 1 : 0));
        // A submitted batch leaves the draw's relocations alone in the next.
        if (c.submits) {
            EXPECT_LT(buffer->relocationCount, 100u);
        }
        gl::glFlush();
    }
}

TEST_F(InternalKernelRunnerTest, ApplicationStateIsLeftDirty) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kFamilies[1]));
    Draw3();
    HwContext* hw = Hw();
    hw->dirty = kHwFullStateRequired;
    hw->dirtyI = 0xFF01;
    hw->stageGroupMask = 0;
    ASSERT_EQ(RunInternalKernel(context_, Copy()), 1);
    EXPECT_EQ(hw->dirty, kHwDirtyAllBytes);
    EXPECT_EQ(hw->dirtyI, 0x7Fu);
    EXPECT_EQ(hw->stageGroupMask, 0xFFFu);
    hw->dirty = 0;
    hw->dirtyI = 0;
    ASSERT_EQ(RunInternalKernel(context_, Copy()), 1);
    EXPECT_EQ(hw->dirty, kHwDirtyAllBytes & ~kHwFullStateRequired);
    EXPECT_EQ(hw->dirtyI, 0x7Eu);
    // The next application draw sends its whole pipeline again.
    Mark();
    Draw3();
    const DecodedBatch next = Written();
    for (const char* name :
         {"vertex-elements", "vertex-shader", "fragment-shader", "clip", "blend-state-pointer",
          "fragment-binding-table-pointer", "primitive"}) {
        EXPECT_NE(next.Find(name), nullptr) << name;
    }
}

TEST_F(InternalKernelRunnerTest, ADrawWithoutRoomAfterASubmissionIsDropped) {
    ASSERT_NO_FATAL_FAILURE(Prepare(kFamilies[0]));
    // The vertex-data area has no room, before and after the submission.
    BatchBuffer* batch = Batch();
    const uint32_t size = batch->internalVertexSize;
    const uint32_t dropped = Hw()->droppedDraws;
    const size_t batches = simk_batch_count(fd_);
    batch->internalVertexSize = 0;
    EXPECT_EQ(RunInternalKernel(context_, Copy()), 0);
    EXPECT_EQ(Hw()->droppedDraws, dropped + 1);
    EXPECT_EQ(simk_batch_count(fd_), batches + 1);
    batch->internalVertexSize = size;
    // With room again the next draw runs.
    Mark();
    EXPECT_EQ(RunInternalKernel(context_, Copy()), 1);
    EXPECT_EQ(Written().Count("primitive"), 1u);
}

}  // namespace
