// Depth and stencil clears and hierarchical-depth operations: the operation
// lists the plans make, the commands each operation writes and the depth
// clear values, decoded from the batch; and the synchronisation of separate
// depth resources and blit resolves that run around them.
#include "hw/clear_depth_stencil.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/meta/hiz_record.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/aux_surface_sync.h"
#include "hw/clear_color.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"
#include "tests/hw/hw_fixture.h"
#include "tests/support/stored_attachment.h"
#include "tests/support/written_internal_draws.h"

namespace {

using Op = DecodedDepthOp;
constexpr uint32_t kClearOp = 1u << 30;
constexpr uint32_t kDepthResolveOp = 1u << 28;
constexpr uint32_t kHizResolveOp = 1u << 27;

class DepthStencilClearTest : public HwTest {
  protected:
    void Open(const Family& family) {
        ASSERT_NO_FATAL_FAILURE(HwTest::Open(family));
        BindClearFramebuffer(context_, &framebuffer_, 1000, 600);
        framebuffer_.format.stencilBits = 8;
        context_->glState.stencil.faces[kStencilFront].writeMask = 0xFF;
    }
    void TearDown() override {
        CloseFamily();
        HwTest::TearDown();
    }
    void CloseFamily() {
        if (context_ != nullptr) {
            for (int slot : {kDepthSlot, kStencilSlot}) {
                DetachStoredBuffer(context_, &framebuffer_, slot);
            }
            context_->drawFramebuffer = nullptr;
        }
        Close();
    }

    // A depth buffer; its storage gets a hierarchical-depth record unless
    // `hiz` is false ("ZIV_disableHiZ" set while it is made).
    FramebufferAttachment* Depth(int32_t width, int32_t height, int32_t samples = 1,
                                 bool hiz = true) {
        if (!hiz) SetIntSetting(Setting::ZIV_disableHiZ, 1);
        FramebufferAttachment* d = AttachStoredBuffer(&framebuffer_, kDepthSlot,
                                                      GL_DEPTH_COMPONENT24, width, height, samples);
        SetIntSetting(Setting::ZIV_disableHiZ, 0);
        return d;
    }
    FramebufferAttachment* Stencil(int32_t width, int32_t height, bool hiz) {
        FramebufferAttachment* s =
            AttachStoredBuffer(&framebuffer_, kStencilSlot, GL_STENCIL_INDEX8, width, height);
        if (s != nullptr && hiz) GiveHiz(s);
        return s;
    }
    // Stencil-only storage gets no hierarchical depth of its own: the tests
    // of stencil clears through one give it a record.
    void GiveHiz(FramebufferAttachment* attachment) {
        RenderImageRecord* image = attachment->surface->GetImage();
        ASSERT_NE(image, nullptr);
        ASSERT_EQ(image->hizRecord, nullptr);
        image->hizRecord = HierDepthRecord::Create(CreateLinearBuffer(Batch()->device, 4096, 0));
        ASSERT_NE(image->hizRecord, nullptr);
    }

    std::vector<Op> Ops() const { return DepthStencilOperations(Written()); }

    // The depth-stencil state the n-th depth-stencil pointer points at.
    std::vector<uint32_t> DepthStencilState(const DecodedBatch& batch, size_t n = 0) {
        const BatchCommand* pointer = batch.Find("depth-stencil-state-pointer", n);
        std::vector<uint32_t> state(3);
        const BatchHeap& heap = Batch()->heap[kHeapDynamicState];
        if (pointer == nullptr || heap.mapping == nullptr) return state;
        std::memcpy(state.data(), heap.mapping + ((*pointer)[1] & ~63u), 12);
        return state;
    }

    Framebuffer framebuffer_{};
};

bool Same(const Op& a, const Op& b) {
    return a.windowerOp == b.windowerOp && a.x1 == b.x1 && a.x2 == b.x2 && a.y1 == b.y1 &&
           a.y2 == b.y2;
}

TEST_F(DepthStencilClearTest, HierarchicalDepthClearsTheAlignedInteriorAndWritesTheMargins) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        FramebufferAttachment* d = Depth(1000, 600);
        ASSERT_NE(d, nullptr);
        struct Case {
            int32_t x, y, width, height;
            std::vector<Op> ops;
        } cases[] = {
            // Both edges aligned to 8 x 4: one hierarchical-depth clear.
            {0, 0, 1000, 600, {{kClearOp, 0, 1000, 0, 600}}},
            // x 3 to 997: the interior and the two side strips.
            {3,
             0,
             994,
             600,
             {{kClearOp, 8, 992, 0, 600}, {0, 3, 8, 0, 600}, {0, 992, 997, 0, 600}}},
            // No aligned interior: one plain write.
            {1, 1, 6, 3, {{0, 1, 7, 1, 4}}},
            // All four margins.
            {3,
             1,
             20,
             10,
             {{kClearOp, 8, 16, 4, 8},
              {0, 3, 8, 1, 11},
              {0, 16, 23, 1, 11},
              {0, 8, 16, 1, 4},
              {0, 8, 16, 8, 11}}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " " << c.width);
            Mark();
            PlanDepthStencilClear(context_, GL_DEPTH_BUFFER_BIT, c.x, c.y, c.width, c.height, 0.5,
                                  0);
            const DecodedBatch batch = Written();
            ASSERT_EQ(batch.error, "");
            const std::vector<Op> ops = DepthStencilOperations(batch);
            ASSERT_EQ(ops.size(), c.ops.size());
            for (size_t i = 0; i < ops.size(); ++i) EXPECT_TRUE(Same(ops[i], c.ops[i])) << i;
            // The windower changes only with the operation type.
            size_t changes = 1;
            for (size_t i = 1; i < c.ops.size(); ++i)
                changes += c.ops[i].windowerOp != c.ops[i - 1].windowerOp;
            EXPECT_EQ(batch.Count("windower"), changes);
            EXPECT_EQ(batch.Count("primitive"), c.ops.size());
            // Depth writes are framed by depth stalls.
            EXPECT_EQ(batch.Count("vertex-fetch-statistics"), 2u);
            const std::vector<uint32_t> ds = DepthStencilState(batch);
            EXPECT_EQ(ds[2], 1u << 26);  // depth written, no test, no stencil
            EXPECT_EQ(ds[0], 0u);
        }
        // The hierarchical-depth clears left their value: the depth buffer
        // command names the buffer and the clear parameters carry 0.5.
        Mark();
        PlanDepthStencilClear(context_, GL_DEPTH_BUFFER_BIT, 0, 0, 1000, 600, 0.5, 0);
        const DecodedBatch batch = Written();
        const BatchCommand* depthBuffer = batch.Find("depth-buffer");
        ASSERT_NE(depthBuffer, nullptr);
        EXPECT_EQ(depthBuffer->Field(1, 28, 1), 1u);
        EXPECT_EQ(depthBuffer->Field(1, 22, 1), 1u);
        EXPECT_EQ(depthBuffer->Field(1, 18, 3), 3u);  // 24-bit depth
        const BatchCommand* hiz = batch.Find("hierarchical-depth-buffer");
        ASSERT_NE(hiz, nullptr);
        EXPECT_EQ(hiz->Field(1, 0, 17), d->surface->GetImage()->hizRecord->buffer->pitch - 1);
        EXPECT_EQ(Batch()->batchValid, 1);  // every relocation found its buffer
        const BatchCommand* clearValue = batch.Find("clear-parameters");
        ASSERT_NE(clearValue, nullptr);
        EXPECT_EQ((*clearValue)[1], 0x800000u);
        EXPECT_EQ((*clearValue)[2], 1u);
        EXPECT_EQ(d->surface->GetImage()->clearParameters[1], 0x800000u);
        EXPECT_EQ(Hw()->stageGroupMask, 0x00000FFFu);
        EXPECT_EQ(Hw()->stateEmittedSinceDraw, 1);
        CloseFamily();
    }
}

TEST_F(DepthStencilClearTest, PathsWithoutAHierarchicalDepthClear) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    // 16 samples have no alignment; a second depth differing while the
    // texture level is rendered to is refused.
    FramebufferAttachment* d = Depth(64, 64, 16);
    ASSERT_NE(d, nullptr);
    Mark();
    PlanDepthStencilClear(context_, GL_DEPTH_BUFFER_BIT, 0, 0, 64, 64, 1.0, 0);
    std::vector<Op> ops = Ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].windowerOp, 0u);
    DetachStoredBuffer(context_, &framebuffer_, kDepthSlot);

    Depth(64, 64);
    SetBoolSetting(Setting::ZIV_disableHizFastClear, true);
    Mark();
    PlanDepthStencilClear(context_, GL_DEPTH_BUFFER_BIT, 0, 0, 64, 64, 1.0, 0);
    SetBoolSetting(Setting::ZIV_disableHizFastClear, false);
    ops = Ops();
    ASSERT_EQ(ops.size(), 1u);
    EXPECT_EQ(ops[0].windowerOp, 0u);
    // Without a depth buffer to clear nothing is written.
    DetachStoredBuffer(context_, &framebuffer_, kDepthSlot);
    Mark();
    PlanDepthStencilClear(context_, GL_DEPTH_BUFFER_BIT, 0, 0, 64, 64, 1.0, 0);
    EXPECT_TRUE(Written().commands.empty());
}

TEST_F(DepthStencilClearTest, StencilClearsUseTheWindowerClearOnlyWithAFullWriteMask) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        ASSERT_NE(Stencil(64, 64, true), nullptr);
        struct Case {
            uint32_t writeMask;
            int32_t width;
            uint32_t op;
            uint32_t writeByte;
        } cases[] = {
            {0xFF, 64, kClearOp, 0xFF},
            {0x7F, 64, 0, 0x7F},
            {0xFF, 60, 0, 0xFF},  // width not a multiple of 8
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.writeMask);
            context_->glState.stencil.faces[kStencilFront].writeMask =
                static_cast<int32_t>(c.writeMask);
            Mark();
            PlanDepthStencilClear(context_, GL_STENCIL_BUFFER_BIT, 0, 0, c.width, 64, 0.0, 0x1A5);
            const DecodedBatch batch = Written();
            ASSERT_EQ(batch.error, "");
            const std::vector<Op> ops = DepthStencilOperations(batch);
            ASSERT_EQ(ops.size(), 1u);
            EXPECT_EQ(ops[0].windowerOp, c.op);
            // Stencil written with the write byte; no depth buffer, sized
            // from the stencil buffer; no depth stalls around the draw.
            const std::vector<uint32_t> ds = DepthStencilState(batch);
            EXPECT_EQ(ds[0], (1u << 31) | (5u << 18));
            EXPECT_EQ(ds[1], c.writeByte << 16);
            EXPECT_EQ(ds[2], 0u);
            const BatchCommand* depthBuffer = batch.Find("depth-buffer");
            ASSERT_NE(depthBuffer, nullptr);
            EXPECT_EQ((*depthBuffer)[1], 0x200C0000u | (1u << 27));
            EXPECT_EQ(depthBuffer->Field(3, 4, 14), 63u);
            const BatchCommand* stencil = batch.Find("stencil-buffer");
            ASSERT_NE(stencil, nullptr);
            EXPECT_EQ(Batch()->batchValid, 1);
            EXPECT_EQ(batch.Count("hierarchical-depth-buffer"), 1u);
        }
        CloseFamily();
    }
}

TEST_F(DepthStencilClearTest, SeparateOrPartlyWrittenBuffersClearAsTwoOperations) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    Depth(32, 32, 1, false);
    Stencil(32, 32, false);
    Mark();
    ClearDepthStencilBuffers(context_, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 0, 0, 32, 32,
                             0.25, 3);
    const DecodedBatch batch = Written();
    ASSERT_EQ(DepthStencilOperations(batch).size(), 2u);
    // Depth first, then stencil.
    EXPECT_EQ(DepthStencilState(batch, 0)[2], 1u << 26);
    EXPECT_EQ(DepthStencilState(batch, 0)[0], 0u);
    EXPECT_EQ(DepthStencilState(batch, 1)[2], 0u);
    EXPECT_NE(DepthStencilState(batch, 1)[0], 0u);
}

TEST_F(DepthStencilClearTest, LayeredAttachmentsRunTheListOncePerLayer) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    FramebufferAttachment* d = Depth(64, 64, 1, false);
    ASSERT_NE(d, nullptr);
    AttachmentImageRef ref{};
    ref.layered = 1;
    ref.firstLayer = 2;
    ref.layerBound = 5;
    d->imageRef = &ref;
    Mark();
    PlanDepthStencilClear(context_, GL_DEPTH_BUFFER_BIT, 0, 0, 64, 64, 1.0, 0);
    const DecodedBatch batch = Written();
    d->imageRef = nullptr;
    const std::vector<Op> ops = DepthStencilOperations(batch);
    ASSERT_EQ(ops.size(), 4u);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(ops[i].layer, i + 2);
    // One pass: the state blocks once, the windower once.
    EXPECT_EQ(batch.Count("depth-stencil-state-pointer"), 1u);
    EXPECT_EQ(batch.Count("windower"), 1u);
}

TEST_F(DepthStencilClearTest, ResolvesCoverTheWholeSurface) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        Depth(1001, 603);
        for (bool rebuild : {false, true}) {
            SCOPED_TRACE(rebuild);
            Mark();
            ResolveDepthSurface(context_, framebuffer_.attachments[kDepthSlot], rebuild);
            const DecodedBatch batch = Written();
            const std::vector<Op> ops = DepthStencilOperations(batch);
            ASSERT_EQ(ops.size(), 1u);
            EXPECT_EQ(ops[0].windowerOp, rebuild ? kHizResolveOp : kDepthResolveOp);
            // Family 9 resolves the aligned interior only.
            EXPECT_EQ(ops[0].x2, family.core == 9 ? 1000u : 1001u);
            EXPECT_EQ(ops[0].y2, family.core == 9 ? 600u : 603u);
            const std::vector<uint32_t> ds = DepthStencilState(batch);
            EXPECT_EQ(ds[2], rebuild ? 1u << 26 : (1u << 31) | (1u << 27) | (1u << 26));
            EXPECT_EQ(batch.Count("pipeline-sync") > 0, true);
        }
        CloseFamily();
    }
}

TEST(DepthClearParameterValueTest, ConvertsByTheDepthFormat) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case {
        uint32_t code;
        float depth;
        uint32_t value;
        bool valid;
    } cases[] = {
        {1, 0.5f, 0x3F000000, true}, {0, -2.0f, 0xC0000000, true}, {3, 1.5f, 0xFFFFFF, true},
        {3, -0.5f, 0, true},         {2, 0.5f, 0x800000, true},    {3, nan, 0, true},
        {3, inf, 0xFFFFFF, true},    {3, -inf, 0, true},           {3, 1.0f, 0xFFFFFF, true},
        {5, 1.0f, 0xFFFF, true},     {5, 0.25f, 0x4000, true},     {4, 0.5f, 0, false},
        {6, 0.5f, 0, false},         {7, 1.0f, 0, false},
    };
    for (const Case& c : cases) {
        bool valid = !c.valid;
        EXPECT_EQ(DepthClearParameterValue(c.code, c.depth, &valid), c.value)
            << c.code << " " << c.depth;
        EXPECT_EQ(valid, c.valid) << c.code;
    }
}

TEST(HierDepthRecordTest, AcceptsAClearValueByItsStateAndUse) {
    FramebufferAttachment attachment{};
    AttachmentImageRef ref{};
    HierDepthRecord record{};
    EXPECT_TRUE(HierDepthRecord::CheckClearValue(&record, false, &attachment, 0.5));
    EXPECT_EQ(record.clearState, kHizClearValueRenderbuffer);
    attachment.linkedForRendering = 1;
    EXPECT_FALSE(
        HierDepthRecord::CheckClearValue(&record, true, &attachment, 0.75));  // partial, differs
    EXPECT_TRUE(
        HierDepthRecord::CheckClearValue(&record, false, &attachment, 0.75));  // whole surface
    EXPECT_EQ(record.clearDepth, 0.75);

    record = HierDepthRecord{};
    attachment.imageRef = &ref;
    EXPECT_TRUE(HierDepthRecord::CheckClearValue(&record, false, &attachment, 0.5));
    EXPECT_EQ(record.clearState, kHizClearValueTextureLevel);
    EXPECT_FALSE(HierDepthRecord::CheckClearValue(&record, false, &attachment, 0.25));
    EXPECT_TRUE(HierDepthRecord::CheckClearValue(&record, false, &attachment, 0.5));
    attachment.linkedForRendering = 0;
    EXPECT_TRUE(HierDepthRecord::CheckClearValue(&record, true, &attachment, 0.25));
    EXPECT_EQ(record.clearDepth, 0.25);
    record.clearState = 3;
    EXPECT_FALSE(HierDepthRecord::CheckClearValue(&record, false, &attachment, 0.25));
}

// The copies and resolves around the depth and stencil operations, by
// the internal rectangles they write into the batch: each rectangle's
// kernel, source and destination views, unwritten channels and corners.
class SurfaceSyncTest : public DepthStencilClearTest {
  protected:
    void TearDown() override {
        SetIntSetting(Setting::ZIV_disableResolveMask, 0);
        DepthStencilClearTest::TearDown();
    }
    std::vector<WrittenInternalDraw> Draws() {
        return WrittenInternalDraws(Batch(), mark_, Written());
    }
    // The draws written since Mark, submitted, with the objects their
    // relocations name.
    std::vector<WrittenInternalDraw> SubmittedDraws() {
        std::vector<WrittenInternalDraw> draws = Draws();
        gl::glFlush();
        const size_t count = simk_batch_count(fd_);
        EXPECT_GT(count, 0u);
        if (count > 0) ResolveSubmittedObjects(simk_get_batch(fd_, count - 1), &draws);
        return draws;
    }
    // The object holding internal kernel `id`'s code, from a run of it
    // between two scratch buffers at colour slots 2 and 3.
    uint32_t KernelObject(int id) {
        FramebufferAttachment* from = AttachStoredBuffer(&framebuffer_, 2, GL_RGBA8, 4, 4);
        FramebufferAttachment* to = AttachStoredBuffer(&framebuffer_, 3, GL_RGBA8, 4, 4);
        uint32_t object = 0;
        if (from != nullptr && to != nullptr)
            object = InternalKernelObject(context_, fd_, id, from->surface->GetOsBuffer(),
                                          to->surface->GetOsBuffer());
        DetachStoredBuffer(context_, &framebuffer_, 2);
        DetachStoredBuffer(context_, &framebuffer_, 3);
        EXPECT_NE(object, 0u) << "kernel " << id;
        return object;
    }
    static uint32_t Handle(const OsBuffer* buffer) { return buffer->bo->handle; }
    // Takes away the vertex-data room: the next internal rectangle cannot
    // be drawn (its draw is dropped after a submission).
    void NoRectangleRoom() {
        savedVertexSize_ = Batch()->internalVertexSize;
        Batch()->internalVertexSize = 0;
    }
    void RectangleRoom() { Batch()->internalVertexSize = savedVertexSize_; }
    uint32_t savedVertexSize_ = 0;
};

// A 32-bit float depth with 8-bit stencil buffer (64-bit texels: the float,
// then the stencil) keeps its depth in a separate 32-bit resource while it
// is rendered to: the kernel copies run around its hierarchical-depth
// resolves.
TEST_F(SurfaceSyncTest, SeparateDepthCopiesRunAroundTheHierarchicalDepthResolves) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    FramebufferAttachment* d =
        AttachStoredBuffer(&framebuffer_, kDepthSlot, GL_DEPTH32F_STENCIL8, 64, 32);
    ASSERT_NE(d, nullptr);
    RenderImageRecord* image = d->surface->GetImage();
    ASSERT_NE(image, nullptr);
    ASSERT_NE(image->hizRecord, nullptr);
    OsBuffer* own = image->separateDepth;
    // The resolve operations written since Mark, by their windower
    // commands, each of the direction's kind.
    const auto resolves = [&](int direction) {
        size_t count = 0;
        for (const BatchCommand& c : Written().commands) {
            if (std::string(c.name) != "windower" || !IsDepthOpWindower(c)) continue;
            const uint32_t op = c[1] & (0xFu << 27);
            if (op != kHizResolveOp && op != kDepthResolveOp) continue;
            ++count;
            EXPECT_EQ(op, direction == 1 ? kHizResolveOp : kDepthResolveOp);
        }
        return count;
    };
    // A record but no separate resource: only the resolves.
    image->separateDepth = nullptr;
    for (int direction : {1, 0}) {
        SCOPED_TRACE(direction);
        Mark();
        SyncSeparateDepthResource(context_, d, direction);
        EXPECT_EQ(resolves(direction), 1u);
        EXPECT_TRUE(Draws().empty());
    }
    // With the separate resource: the kernel copies, depth surface view
    // 0x85 (two 32-bit floats) and separate view 0xD8 (one), out before the
    // rebuild, back after the resolve.
    FramebufferAttachment* scratch = AttachStoredBuffer(&framebuffer_, 0, GL_RGBA8, 64, 32);
    ASSERT_NE(scratch, nullptr);
    image->separateDepth = scratch->surface->GetOsBuffer();
    const uint32_t plainCopy = KernelObject(0);
    for (int direction : {1, 0}) {
        SCOPED_TRACE(direction);
        Mark();
        SyncSeparateDepthResource(context_, d, direction);
        EXPECT_EQ(resolves(direction), 1u);
        const std::vector<WrittenInternalDraw> draws = SubmittedDraws();
        ASSERT_EQ(draws.size(), 1u);
        const WrittenInternalDraw& draw = draws[0];
        EXPECT_EQ(draw.kernel, plainCopy);
        const OsBuffer* from = direction == 1 ? d->surface->GetOsBuffer() : image->separateDepth;
        const OsBuffer* to = direction == 1 ? image->separateDepth : d->surface->GetOsBuffer();
        EXPECT_EQ(draw.sourceObject, Handle(from));
        EXPECT_EQ(draw.destinationObject, Handle(to));
        EXPECT_EQ((draw.source[0] >> 18) & 0x3FF, direction == 1 ? 0x85u : 0xD8u);
        EXPECT_EQ((draw.destination[0] >> 18) & 0x3FF, direction == 1 ? 0xD8u : 0x85u);
        EXPECT_EQ(draw.source[0] >> 29, 1u);
        EXPECT_EQ(draw.corners[0][0], 64.0f);
        EXPECT_EQ(draw.corners[0][1], 32.0f);
        EXPECT_EQ(draw.corners[0][2], 1.0f);
        EXPECT_EQ(draw.options[0], 1u);
        EXPECT_EQ(draw.options[1], 0u);
    }
    image->separateDepth = own;
    // Switched off by bit 1.
    SetIntSetting(Setting::ZIV_disableResolveMask, 2);
    Mark();
    SyncSeparateDepthResource(context_, d, 0);
    EXPECT_TRUE(Written().commands.empty());
    DetachStoredBuffer(context_, &framebuffer_, 0);
}

// The fields of a copy's surface state.
struct CopyState {
    uint32_t type, format, width, height, pitch, sampleCode, multisampled, mip;
};
CopyState Fields(const uint32_t* s) {
    return {s[0] >> 29,           (s[0] >> 18) & 0x3FF,
            (s[2] & 0x3FFF) + 1,  ((s[2] >> 16) & 0x3FFF) + 1,
            (s[3] & 0x3FFFF) + 1, (s[4] >> 3) & 7,
            (s[4] >> 6) & 1,      (s[5] >> 4) & 0xF};
}

TEST_F(SurfaceSyncTest, AttachmentCopiesPickTheirKernelsStatesAndRectangles) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    FramebufferAttachment* s = Stencil(64, 32, false);
    FramebufferAttachment* copy = AttachStoredBuffer(&framebuffer_, 0, GL_RGBA8, 48, 24);
    ASSERT_TRUE(s != nullptr && copy != nullptr);
    OsBuffer* r = s->surface->GetOsBuffer();
    OsBuffer* c = copy->surface->GetOsBuffer();
    RenderImageRecord* image = s->surface->GetImage();
    image->attachmentCopy = c;
    const uint32_t kernels[2] = {KernelObject(63), KernelObject(60)};
    // Direction 0 copies the surface into the copy, 1 back; the surface's
    // view has the aligned level-0 size, the copy's its layout size.
    const uint32_t alignedW = SurfaceLayout::GetAlignedLevelWidth(r->layout, 0);
    const uint32_t alignedH = SurfaceLayout::GetAlignedLevelHeight(r->layout, 0);
    for (int direction : {0, 1}) {
        SCOPED_TRACE(direction);
        Mark();
        EXPECT_EQ(SyncAttachmentCopy(context_, s, direction), 0);
        const std::vector<WrittenInternalDraw> draws = SubmittedDraws();
        ASSERT_EQ(draws.size(), 1u);
        const WrittenInternalDraw& run = draws[0];
        EXPECT_EQ(run.kernel, kernels[direction]);
        EXPECT_EQ(run.sourceObject, Handle(direction == 0 ? r : c));
        EXPECT_EQ(run.destinationObject, Handle(direction == 0 ? c : r));
        const CopyState surfaceView =
            Fields(direction == 0 ? run.source : run.destination);
        const CopyState copyView = Fields(direction == 0 ? run.destination : run.source);
        EXPECT_EQ(surfaceView.type, 1u);
        EXPECT_EQ(surfaceView.format, 323u);
        EXPECT_EQ(copyView.format, 323u);
        EXPECT_EQ(surfaceView.width, alignedW);
        EXPECT_EQ(surfaceView.height, alignedH);
        EXPECT_EQ(copyView.width, 48u);
        EXPECT_EQ(copyView.height, 24u);
        EXPECT_EQ(copyView.pitch, SurfaceLayout::GetPitch(c->layout));
        // The rectangle covers the destination.
        const float w = static_cast<float>(direction == 0 ? 48 : alignedW);
        const float h = static_cast<float>(direction == 0 ? 24 : alignedH);
        const InternalRectVertices corners = {
            {w, h, w, h, 0, 0}, {0, h, 0, h, 0, 0}, {0, 0, 0, 0, 0, 0}};
        EXPECT_EQ(std::memcmp(run.corners, corners, sizeof(corners)), 0);
        const uint32_t options[4] = {1, 0, 1, 1};
        EXPECT_EQ(std::memcmp(run.options, options, sizeof(options)), 0);
    }
    // A rectangle that cannot be drawn fails the copy; no copy resource
    // skips it.
    NoRectangleRoom();
    EXPECT_EQ(SyncAttachmentCopy(context_, s, 0), kSyncCopyFailed);
    EXPECT_EQ(SyncAttachmentCopyMultisample(context_, s), kSyncCopyFailed);
    RectangleRoom();
    image->attachmentCopy = nullptr;
    Mark();
    EXPECT_EQ(SyncAttachmentCopy(context_, s, 1), 0);
    EXPECT_TRUE(Draws().empty());
    DetachStoredBuffer(context_, &framebuffer_, 0);
}

TEST_F(SurfaceSyncTest, MultisampledAttachmentCopiesUseTheInterleavedSamples) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    for (int samples : {4, 8}) {
        SCOPED_TRACE(samples);
        FramebufferAttachment* m = AttachStoredBuffer(&framebuffer_, 1, GL_RGBA8, 40, 20, samples);
        FramebufferAttachment* copy = AttachStoredBuffer(&framebuffer_, 0, GL_RGBA8, 96, 36);
        ASSERT_TRUE(m != nullptr && copy != nullptr);
        OsBuffer* r = m->surface->GetOsBuffer();
        OsBuffer* c = copy->surface->GetOsBuffer();
        ASSERT_EQ(SurfaceLayout::GetSampleCount(r->layout), static_cast<uint32_t>(samples));
        m->surface->GetImage()->attachmentCopy = c;
        const uint32_t alignedW = SurfaceLayout::GetAlignedLevelWidth(r->layout, 0);
        const uint32_t alignedH = SurfaceLayout::GetAlignedLevelHeight(r->layout, 0);
        const uint32_t outKernel = KernelObject(samples == 4 ? 64 : 65);
        const uint32_t backKernel = KernelObject(samples == 4 ? 61 : 62);
        Mark();
        EXPECT_EQ(SyncAttachmentCopyMultisample(context_, m), 0);
        EXPECT_EQ(SyncAttachmentCopyMultisampleBack(context_, m), 0);
        const std::vector<WrittenInternalDraw> draws = SubmittedDraws();
        ASSERT_EQ(draws.size(), 2u);
        // Into the copy: the multisampled surface view with its sample code.
        const WrittenInternalDraw& out = draws[0];
        EXPECT_EQ(out.kernel, outKernel);
        EXPECT_EQ(out.sourceObject, Handle(r));
        EXPECT_EQ(out.destinationObject, Handle(c));
        const CopyState source = Fields(out.source);
        EXPECT_EQ(source.width, alignedW);
        EXPECT_EQ(source.sampleCode, samples == 4 ? 2u : 3u);
        EXPECT_EQ(source.multisampled, 1u);
        EXPECT_EQ(Fields(out.destination).width, 96u);
        EXPECT_EQ(out.corners[0][0], 96.0f);
        EXPECT_EQ(out.corners[0][3], 36.0f);
        EXPECT_EQ(out.corners[0][5], 0.0f);
        // Back: the surface as one single-sampled view of its samples.
        const WrittenInternalDraw& back = draws[1];
        EXPECT_EQ(back.kernel, backKernel);
        EXPECT_EQ(back.destinationObject, Handle(r));
        const uint32_t w = alignedW * (samples == 4 ? 2 : 4);
        const uint32_t h = alignedH * 2;
        const CopyState destination = Fields(back.destination);
        EXPECT_EQ(destination.width, w);
        EXPECT_EQ(destination.height, h);
        EXPECT_EQ(destination.sampleCode, 0u);
        EXPECT_EQ(destination.multisampled, 0u);
        EXPECT_EQ(Fields(back.source).multisampled, 1u);
        // The surface's 2 x 2 pixel groups per row in both r and q: the
        // copy's groups are found by the surface's numbering (the copy's
        // width halved, 48, would shift them where the rows are padded).
        const float r0 = static_cast<float>(w / (samples == 4 ? 8 : 16));
        const InternalRectVertices corners = {{float(w), float(h), float(w), float(h), r0, r0},
                                              {0, float(h), 0, float(h), r0, r0},
                                              {0, 0, 0, 0, r0, r0}};
        EXPECT_EQ(std::memcmp(back.corners, corners, sizeof(corners)), 0);
        // The copy is the other attachment's buffer: not the image's to free.
        m->surface->GetImage()->attachmentCopy = nullptr;
        DetachStoredBuffer(context_, &framebuffer_, 0);
        DetachStoredBuffer(context_, &framebuffer_, 1);
    }
}

TEST_F(SurfaceSyncTest, SeparateStencilCopiesByTheAttachmentFormat) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    FramebufferAttachment* s = Stencil(64, 32, false);
    FramebufferAttachment* scratch = AttachStoredBuffer(&framebuffer_, 0, GL_RGBA8, 64, 32);
    ASSERT_TRUE(s != nullptr && scratch != nullptr);
    OsBuffer* r = s->surface->GetOsBuffer();
    OsBuffer* separate = scratch->surface->GetOsBuffer();
    s->surface->GetImage()->separateStencil = separate;
    struct Case {
        int32_t format;
        int direction;
        int kernel;  // -1: no copy
        uint32_t surfaceFormat;
        uint32_t options[4];
    } cases[] = {
        {kFormatIdDepth24Stencil8, 1, 66, 0xDA, {1, 0, 1, 1}},
        {kFormatIdDepth24Stencil8, 0, 69, 0xCB, {0, 1, 1, 1}},
        {kFormatIdStencil8, 1, 66, 0x89, {1, 0, 1, 1}},
        {kFormatIdStencil8, 0, 69, 0x87, {1, 1, 0, 1}},
        {kFormatIdDepth16, 0, -1, 0, {}},
        {kFormatIdDepth24, 1, -1, 0, {}},
        {kFormatIdDepth32F, 0, -1, 0, {}},
    };
    const uint32_t kernels[2] = {KernelObject(66), KernelObject(69)};
    const int32_t saved = s->formatId;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.format << " " << c.direction);
        s->formatId = c.format;
        Mark();
        EXPECT_EQ(SyncSeparateStencilResource(context_, s, c.direction), 0);
        const std::vector<WrittenInternalDraw> draws = SubmittedDraws();
        if (c.kernel < 0) {
            EXPECT_TRUE(draws.empty());
            continue;
        }
        ASSERT_EQ(draws.size(), 1u);
        const WrittenInternalDraw& run = draws[0];
        EXPECT_EQ(run.kernel, kernels[c.kernel == 66 ? 0 : 1]);
        EXPECT_EQ(run.sourceObject, Handle(c.direction == 1 ? r : separate));
        EXPECT_EQ(run.destinationObject, Handle(c.direction == 1 ? separate : r));
        const uint32_t* surfaceState = c.direction == 1 ? run.source : run.destination;
        const uint32_t* separateState = c.direction == 1 ? run.destination : run.source;
        EXPECT_EQ(Fields(surfaceState).format, c.surfaceFormat);
        EXPECT_EQ(Fields(separateState).format, 323u);
        EXPECT_EQ(std::memcmp(run.options, c.options, sizeof(c.options)), 0);
    }
    s->formatId = kFormatIdStencil8;
    // A multisampled surface never copies; bit 0 of the mask switches the
    // stencil and attachment copies off but not the separate depth copy.
    s->surface->sampleCount = 4;
    Mark();
    EXPECT_EQ(SyncSeparateStencilResource(context_, s, 1), 0);
    EXPECT_TRUE(Draws().empty());
    s->surface->sampleCount = 1;
    SetIntSetting(Setting::ZIV_disableResolveMask, 1);
    s->surface->GetImage()->attachmentCopy = separate;
    Mark();
    EXPECT_EQ(SyncSeparateStencilResource(context_, s, 1), 0);
    EXPECT_EQ(SyncAttachmentCopy(context_, s, 0), 0);
    EXPECT_TRUE(Draws().empty());
    FramebufferAttachment* d = Depth(64, 32, 1, false);
    d->surface->GetImage()->separateDepth = separate;
    Mark();
    SyncSeparateDepthResource(context_, d, 1);
    EXPECT_EQ(Draws().size(), 1u);
    s->formatId = saved;
    // The borrowed buffer is the scratch attachment's: the images that own
    // their separate buffers must not release it.
    s->surface->GetImage()->separateStencil = nullptr;
    s->surface->GetImage()->attachmentCopy = nullptr;
    d->surface->GetImage()->separateDepth = nullptr;
    DetachStoredBuffer(context_, &framebuffer_, 0);
}

TEST_F(SurfaceSyncTest, StencilSurfacesSyncThroughTheAttachmentCopy) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    FramebufferAttachment* s = Stencil(32, 16, false);
    FramebufferAttachment* copy = AttachStoredBuffer(&framebuffer_, 0, GL_RGBA8, 32, 16);
    ASSERT_TRUE(s != nullptr && copy != nullptr);
    s->surface->GetImage()->attachmentCopy = copy->surface->GetOsBuffer();
    struct Case {
        int32_t samples;
        int kernelOut, kernelBack;
    } cases[] = {{1, 63, 60}, {4, 64, 61}, {8, 65, 62}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.samples);
        const uint32_t out = KernelObject(c.kernelOut), back = KernelObject(c.kernelBack);
        s->surface->sampleCount = c.samples;
        s->surface->GetOsBuffer()->layout->desc.sampleCount = static_cast<uint32_t>(c.samples);
        Mark();
        EXPECT_EQ(s->surface->ResolveToImage(context_), 1);
        EXPECT_EQ(s->surface->SyncFromImage(context_), 1);
        const std::vector<WrittenInternalDraw> draws = SubmittedDraws();
        ASSERT_EQ(draws.size(), 2u);
        EXPECT_EQ(draws[0].kernel, out);
        EXPECT_EQ(draws[1].kernel, back);
    }
    s->surface->sampleCount = 1;
    s->surface->GetOsBuffer()->layout->desc.sampleCount = 1;
    NoRectangleRoom();
    EXPECT_EQ(s->surface->ResolveToImage(context_), kSurfaceCopyFailed);
    RectangleRoom();
    // The copy is the other attachment's buffer: not the image's to free.
    s->surface->GetImage()->attachmentCopy = nullptr;
    DetachStoredBuffer(context_, &framebuffer_, 0);
}

// Resolve blits into the draw buffers, by the pixels they leave: a 40 x 20
// source, red in its left half and green in its right, blitted whole into
// each 80 x 60 draw buffer. The call returns the last blit's result; a
// draw buffer without a surface cannot be blitted into.
TEST_F(SurfaceSyncTest, BlitResolvesReturnTheLastBlitsResult) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    static constexpr uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kGrey = 0xFF808080;
    FramebufferAttachment* source = AttachStoredBuffer(&framebuffer_, 5, GL_RGBA8, 40, 20);
    FramebufferAttachment* stored[2] = {AttachStoredBuffer(&framebuffer_, 6, GL_RGBA8, 80, 60),
                                        AttachStoredBuffer(&framebuffer_, 7, GL_RGBA8, 80, 60)};
    ASSERT_TRUE(source != nullptr && stored[0] != nullptr && stored[1] != nullptr);
    const auto fill = [&](const FramebufferAttachment* a, uint32_t (*colour)(int32_t x)) {
        const OsBuffer* buffer = a->surface->GetOsBuffer();
        std::vector<uint8_t> bytes(size_t(buffer->pitch) * a->height);
        for (int32_t y = 0; y < a->height; ++y)
            for (int32_t x = 0; x < a->width; ++x) {
                const uint32_t word = colour(x);
                std::memcpy(&bytes[size_t(y) * buffer->pitch + 4 * size_t(x)], &word, 4);
            }
        ASSERT_EQ(simk_bo_write(fd_, buffer->bo->handle, 0, bytes.data(), bytes.size()), 0);
    };
    // The words of a stored buffer, after the GPU ran everything so far.
    const auto read = [&](const FramebufferAttachment* a) {
        gl::glFlush();
        const OsBuffer* buffer = a->surface->GetOsBuffer();
        std::vector<uint32_t> words(size_t(a->width) * a->height);
        for (int32_t y = 0; y < a->height; ++y)
            EXPECT_EQ(simk_bo_read(fd_, buffer->bo->handle, uint64_t(y) * buffer->pitch,
                                   &words[size_t(y) * a->width], 4 * size_t(a->width)),
                      0);
        return words;
    };
    const auto expectResolved = [&](const FramebufferAttachment* a, bool resolved) {
        const std::vector<uint32_t> words = read(a);
        int wrong = 0;
        for (int32_t y = 0; y < a->height; ++y)
            for (int32_t x = 0; x < a->width; ++x) {
                const uint32_t want = !resolved ? kGrey : x < 40 ? kRed : kGreen;
                if (words[size_t(y) * a->width + x] != want && ++wrong <= 3)
                    ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex
                                  << words[size_t(y) * a->width + x] << " want " << want;
            }
        EXPECT_EQ(wrong, 0);
    };
    ASSERT_NO_FATAL_FAILURE(fill(source, [](int32_t x) { return x < 20 ? kRed : kGreen; }));
    FramebufferAttachment empty{};
    empty.width = 80;
    empty.height = 60;
    context_->drawBufferState.count = 3;
    context_->drawBufferState.slots[0] = 6;
    context_->drawBufferState.slots[1] = -1;  // skipped
    context_->drawBufferState.slots[2] = 7;
    // Which of the two draw buffers has no surface, and the result.
    const struct {
        int emptySlot;
        int expected;
    } cases[] = {{6, 0}, {7, kBlitResolveFailed}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.emptySlot);
        for (FramebufferAttachment* a : stored) ASSERT_NO_FATAL_FAILURE(fill(a, [](int32_t) { return kGrey; }));
        FramebufferAttachment* kept = stored[c.emptySlot == 6 ? 1 : 0];
        framebuffer_.attachments[c.emptySlot] = &empty;
        EXPECT_EQ(ResolveIntoFramebufferBuffers(context_, &framebuffer_, source), c.expected);
        framebuffer_.attachments[c.emptySlot] = stored[c.emptySlot - 6];
        expectResolved(kept, true);
        expectResolved(stored[c.emptySlot - 6], false);
    }
    EXPECT_EQ(ResolveAttachmentToAttachment(context_, source, &empty), kBlitResolveFailed);
    ASSERT_NO_FATAL_FAILURE(fill(stored[0], [](int32_t) { return kGrey; }));
    EXPECT_EQ(ResolveAttachmentToAttachment(context_, source, stored[0]), 0);
    expectResolved(stored[0], true);
    // Bit 2 turns both off.
    SetIntSetting(Setting::ZIV_disableResolveMask, 4);
    for (FramebufferAttachment* a : stored) ASSERT_NO_FATAL_FAILURE(fill(a, [](int32_t) { return kGrey; }));
    Mark();
    EXPECT_EQ(ResolveIntoFramebufferBuffers(context_, &framebuffer_, source), 0);
    EXPECT_EQ(ResolveAttachmentToAttachment(context_, source, stored[0]), 0);
    EXPECT_TRUE(Draws().empty());
    for (FramebufferAttachment* a : stored) expectResolved(a, false);
    for (int slot : {5, 6, 7}) DetachStoredBuffer(context_, &framebuffer_, slot);
}

TEST(CubeFaceCoordinatesTest, WholeFacesGetTheirCornerDirections) {
    // GL face selection: the direction of face coordinate (s, t) in [0, 1].
    const auto direction = [](GLenum face, float s, float t, float out[3]) {
        const float sc = 2 * s - 1, tc = 2 * t - 1;
        switch (face) {
            case GL_TEXTURE_CUBE_MAP_POSITIVE_X:
                out[0] = 1, out[1] = -tc, out[2] = -sc;
                break;
            case GL_TEXTURE_CUBE_MAP_NEGATIVE_X:
                out[0] = -1, out[1] = -tc, out[2] = sc;
                break;
            case GL_TEXTURE_CUBE_MAP_POSITIVE_Y:
                out[0] = sc, out[1] = 1, out[2] = tc;
                break;
            case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y:
                out[0] = sc, out[1] = -1, out[2] = -tc;
                break;
            case GL_TEXTURE_CUBE_MAP_POSITIVE_Z:
                out[0] = sc, out[1] = -tc, out[2] = 1;
                break;
            default:
                out[0] = -sc, out[1] = -tc, out[2] = -1;
                break;
        }
    };
    const float st[3][2] = {{1, 1}, {0, 1}, {0, 0}};
    for (GLenum face = GL_TEXTURE_CUBE_MAP_POSITIVE_X; face <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
         ++face) {
        SCOPED_TRACE(face);
        InternalRectVertices corners = {};
        for (int i = 0; i < 3; ++i) corners[i][2] = st[i][0], corners[i][3] = st[i][1];
        RemapCubeFaceCoordinates(corners, face);
        for (int i = 0; i < 3; ++i) {
            float expected[3];
            direction(face, st[i][0], st[i][1], expected);
            EXPECT_EQ(corners[i][2], expected[0]) << i;
            EXPECT_EQ(corners[i][3], expected[1]) << i;
            EXPECT_EQ(corners[i][4], expected[2]) << i;
        }
    }
    InternalRectVertices corners = {{1, 2, 0.25f, 0.5f, 0, 0}};
    RemapCubeFaceCoordinates(corners, GL_TEXTURE_2D);
    EXPECT_EQ(corners[0][2], 0.25f);
    EXPECT_EQ(corners[0][4], 0.0f);
}

}  // namespace
