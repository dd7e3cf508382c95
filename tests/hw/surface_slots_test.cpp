// The per-stage buffer and image surface slots (compare on resource and
// words, changed masks, binding-table dirty groups, the written-resource
// flush) and the attachment format question of framebuffer completeness.
#include "hw/surface_slots.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/compute_dispatch.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/meta/stage_buffer_binding.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/attachment_format_support.h"
#include "hw/buffer_surface_state.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

constexpr uint64_t kFragmentBindingTable = HwDirty('D', 6);

SurfaceStateRecord StateWith(uint32_t marker) {
    SurfaceStateRecord state{};
    state.dwords[7] = marker;
    return state;
}

class SurfaceSlotsTest : public HwTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        holder_.resource = &resource_;
        other_.resource = &otherResource_;
    }
    void Clean() {
        Hw()->dirty = 0;
        Hw()->computeDirty = 0;
        HwStateShadow* s = Hw()->shadow;
        std::fill(std::begin(s->bufferSlotMask), std::end(s->bufferSlotMask), 0u);
        std::fill(std::begin(s->imageSlotMask), std::end(s->imageSlotMask), 0u);
        Hw()->computeBlock->bufferMask = 0;
        Hw()->computeBlock->imageMask = 0;
    }

    GpuBufferResource resource_;
    GpuBufferResource otherResource_;
    UploadBuffer holder_{};
    UploadBuffer other_{};
};

TEST_F(SurfaceSlotsTest, FirstRangeComparesResourceAndWordsOnly) {
    Clean();
    const SurfaceStateRecord a = StateWith(0xA);
    BindHwStageBufferSurface(context_, kHwStageFragment, &a, 64, &holder_, 7, 3);
    HwSurfaceRecord& slot = Hw()->shadow->buffers[kHwStageFragment][3];
    EXPECT_EQ(slot.resource, &resource_);
    EXPECT_EQ(slot.delta, 64u);
    EXPECT_EQ(slot.wordB, 7u);
    EXPECT_EQ(slot.state[7], 0xAu);
    EXPECT_EQ(Hw()->shadow->bufferSlotMask[kHwStageFragment], 1u << 3);
    EXPECT_EQ(Hw()->dirty, kFragmentBindingTable);

    // The same resource and words with another state: nothing changes.
    Clean();
    const SurfaceStateRecord b = StateWith(0xB);
    BindHwStageBufferSurface(context_, kHwStageFragment, &b, 64, &holder_, 7, 3);
    EXPECT_EQ(slot.state[7], 0xAu);
    EXPECT_EQ(Hw()->shadow->bufferSlotMask[kHwStageFragment], 0u);
    EXPECT_EQ(Hw()->dirty, 0u);

    // Any of resource, A or B differing binds again.
    struct Case {
        UploadBuffer* holder;
        uint32_t a, b;
    };
    for (const Case& c : {Case{&other_, 64, 7}, Case{&other_, 128, 7}, Case{&other_, 128, 8},
                          Case{nullptr, 128, 8}}) {
        Clean();
        BindHwStageBufferSurface(context_, kHwStageFragment, &b, c.a, c.holder, c.b, 3);
        EXPECT_EQ(Hw()->dirty, kFragmentBindingTable);
        EXPECT_EQ(slot.resource, c.holder != nullptr ? c.holder->resource : nullptr);
    }
    // Each graphics stage marks its own binding table; other stages and slots
    // beyond the range mark nothing.
    const uint64_t tables[kHwGraphicsStages] = {HwDirty('D', 2), HwDirty('D', 5), HwDirty('D', 6),
                                                HwDirty('D', 3), HwDirty('D', 4)};
    for (int stage = 0; stage < kHwGraphicsStages; ++stage) {
        Clean();
        BindHwStageBufferSurface(context_, stage, &a, 4, &holder_, 1, 0);
        EXPECT_EQ(Hw()->dirty, tables[stage]) << stage;
    }
    Clean();
    BindHwStageBufferSurface(context_, kHwStageCompute, &a, 8, &holder_, 1, 0);
    BindHwStageBufferSurface(context_, kHwStageVertex, &a, 8, &holder_, 1, kStageSlots);
    EXPECT_EQ(Hw()->dirty, 0u);

    Clean();
    HwComputeBlock* block = BindHwComputeBufferSurface(context_, &a, 16, &holder_, 2, 15);
    ASSERT_EQ(block, Hw()->computeBlock);
    EXPECT_EQ(block->bufferMask, 1u << 15);
    EXPECT_EQ(Hw()->computeDirty, kComputeDirtySurfaces);
    EXPECT_EQ(Hw()->dirty, 0u);
}

// A graphics buffer slot of the same resource and words whose storage was
// replaced (new data for the buffer) binds again: the slot and the push
// constants gathered through it must not keep the released storage.
TEST_F(SurfaceSlotsTest, FirstRangeBindsAgainWhenTheResourcesStorageMoved) {
    OsBuffer first{}, second{};
    resource_.buffer = &first;
    const SurfaceStateRecord a = StateWith(0xD);
    BindHwStageBufferSurface(context_, kHwStageVertex, &a, 0, &holder_, 1, 0);
    HwSurfaceRecord& slot = Hw()->shadow->buffers[kHwStageVertex][0];
    EXPECT_EQ(slot.buffer, &first);
    Clean();
    BindHwStageBufferSurface(context_, kHwStageVertex, &a, 0, &holder_, 1, 0);
    EXPECT_EQ(Hw()->dirty, 0u);

    resource_.buffer = &second;
    BindHwStageBufferSurface(context_, kHwStageVertex, &a, 0, &holder_, 1, 0);
    EXPECT_EQ(slot.buffer, &second);
    EXPECT_EQ(Hw()->shadow->bufferSlotMask[kHwStageVertex], 1u);
    EXPECT_EQ(Hw()->dirty, HwDirty('D', 2));

    // Storage released and not yet replaced: the slot holds none.
    resource_.buffer = nullptr;
    BindHwStageBufferSurface(context_, kHwStageVertex, &a, 0, &holder_, 1, 0);
    EXPECT_EQ(slot.buffer, nullptr);
}

// A compute buffer slot whose resource moved to other storage takes the
// new storage and is written again; slots that did not move, and empty
// ones, stay as they are.
TEST_F(SurfaceSlotsTest, ComputeBufferSlotsFollowTheirResourcesStorage) {
    OsBuffer first{}, second{};
    resource_.buffer = &first;
    otherResource_.buffer = &first;
    const SurfaceStateRecord a = StateWith(0xC);
    BindHwComputeBufferSurface(context_, &a, 0, &holder_, 1, 2);
    BindHwComputeBufferSurface(context_, &a, 0, &other_, 1, 9);
    HwComputeBlock* block = Hw()->computeBlock;
    Clean();
    RefreshComputeBufferSurface(context_);
    EXPECT_EQ(Hw()->computeDirty, 0u);
    EXPECT_EQ(block->bufferMask, 0u);

    resource_.buffer = &second;
    RefreshComputeBufferSurface(context_);
    EXPECT_EQ(block->buffers[2].buffer, &second);
    EXPECT_EQ(block->buffers[9].buffer, &first);
    EXPECT_EQ(block->buffers[2].state[7], 0xCu);
    EXPECT_EQ(block->bufferMask, 1u << 2);
    EXPECT_EQ(Hw()->computeDirty, kComputeDirtySurfaces);
    EXPECT_EQ(Hw()->dirty, 0u);

    Clean();
    RefreshComputeBufferSurface(context_);
    EXPECT_EQ(Hw()->computeDirty, 0u);
    resource_.buffer = nullptr;
    otherResource_.buffer = nullptr;
}

TEST_F(SurfaceSlotsTest, AResourceTheBatchWritesEndsTheBatchFirst) {
    BatchBuffer* batch = Batch();
    const SurfaceStateRecord a = StateWith(1);
    const uint32_t filler[2] = {0, 0};
    ASSERT_TRUE(BatchBuffer::Emit(batch, filler, 2));
    resource_.writeBatch = batch->batchCount + 1;
    // Without write tracking the batch stays open.
    BindHwStageBufferSurface(context_, kHwStageVertex, &a, 0, &holder_, 1, 0);
    EXPECT_EQ(batch->batchCount + 1, resource_.writeBatch);
    batch->tracksWrittenResources = 1;
    ASSERT_TRUE(BatchBuffer::Emit(batch, filler, 2));
    BindHwStageBufferSurface(context_, kHwStageVertex, &a, 0, &holder_, 2, 1);
    EXPECT_EQ(batch->batchCount, resource_.writeBatch);
    // Second-range slots do not look at the hazard.
    resource_.writeBatch = batch->batchCount + 1;
    ASSERT_TRUE(BatchBuffer::Emit(batch, filler, 2));
    BindHwStageSecondSurfaceAt(context_, kHwStageVertex, &a, 0, &holder_, 2, 1);
    EXPECT_EQ(batch->batchCount + 1, resource_.writeBatch);
    batch->tracksWrittenResources = 0;
}

TEST_F(SurfaceSlotsTest, SecondRangeAtBaseOrAtTheSlot) {
    Clean();
    const SurfaceStateRecord a = StateWith(5);
    BindHwStageSecondSurface(context_, kHwStageGeometry, &a, 0, &holder_, 1, 4, 20);
    BindHwStageSecondSurfaceAt(context_, kHwStageGeometry, &a, 0, &holder_, 1, 2);
    EXPECT_EQ(Hw()->shadow->imageSlotMask[kHwStageGeometry], (1u << 24) | (1u << 2));
    EXPECT_EQ(Hw()->shadow->images[kHwStageGeometry][24].resource, &resource_);
    EXPECT_EQ(Hw()->dirty, HwDirty('D', 5));
    // Past the 32 slots: nothing.
    Clean();
    BindHwStageSecondSurface(context_, kHwStageGeometry, &a, 0, &holder_, 1, 12, 20);
    EXPECT_EQ(Hw()->dirty, 0u);
    BindHwComputeSecondSurface(context_, &a, 0, &holder_, 1, 1, 30);
    BindHwComputeSecondSurfaceAt(context_, &a, 0, &holder_, 1, 0);
    EXPECT_EQ(Hw()->computeBlock->imageMask, (1u << 31) | 1u);
    EXPECT_EQ(Hw()->computeDirty, kComputeDirtySurfaces);
}

TEST_F(SurfaceSlotsTest, ImageSlotsFollowTheBindingStamp) {
    HwImageBinding image{};
    image.typedState[7] = 0x7;
    image.rawState[7] = 0x8;
    image.valid = 1;
    image.stamp = 11;
    image.resource = &resource_;
    image.buffer = nullptr;
    Clean();
    BindHwStageImageSurfaces(context_, kHwStageFragment, &image, 1, 9, 4);
    HwSurfaceRecord* slots = Hw()->shadow->images[kHwStageFragment];
    EXPECT_EQ(slots[5].state[7], 0x7u);  // base + typed slot
    EXPECT_EQ(slots[9].state[7], 0x8u);  // the raw slot without the base
    EXPECT_EQ(slots[5].resource, &resource_);
    EXPECT_EQ(Hw()->shadow->imageSlotMask[kHwStageFragment], (1u << 5) | (1u << 9));
    EXPECT_EQ(Hw()->dirty, kFragmentBindingTable);

    // The same stamp: nothing, whatever the states say.
    Clean();
    image.typedState[7] = 0x70;
    BindHwStageImageSurfaces(context_, kHwStageFragment, &image, 1, 9, 4);
    EXPECT_EQ(Hw()->dirty, 0u);
    EXPECT_EQ(slots[5].state[7], 0x7u);

    // An invalid binding keeps the old state bytes but loses the resource.
    Clean();
    image.valid = 0;
    image.stamp = 12;
    BindHwStageImageSurfaces(context_, kHwStageFragment, &image, 1, -1, 4);
    EXPECT_EQ(slots[5].state[7], 0x7u);
    EXPECT_EQ(slots[5].resource, nullptr);
    EXPECT_EQ(slots[9].resource, &resource_);  // no raw slot asked for
    EXPECT_EQ(Hw()->shadow->imageSlotMask[kHwStageFragment], 1u << 5);

    // No binding: a slot with a resource is cleared, an empty one is left.
    Clean();
    BindHwStageImageSurfaces(context_, kHwStageFragment, nullptr, 1, 9, 4);
    EXPECT_EQ(slots[9].resource, nullptr);
    EXPECT_EQ(slots[9].wordB, 0u);
    EXPECT_EQ(Hw()->shadow->imageSlotMask[kHwStageFragment], 1u << 9);
    Clean();
    BindHwStageImageSurfaces(context_, kHwStageFragment, nullptr, 1, 9, 4);
    EXPECT_EQ(Hw()->dirty, 0u);

    image.valid = 1;
    image.stamp = 13;
    BindHwComputeImageSurfaces(context_, &image, 0, -1, 0);
    EXPECT_EQ(Hw()->computeBlock->images[0].resource, &resource_);
    EXPECT_EQ(Hw()->computeDirty, kComputeDirtySurfaces);
}

TEST_F(SurfaceSlotsTest, DispatchIndirectSlotIsARawBuffer) {
    GLuint name = 0;
    gl::glGenBuffers(1, &name);
    gl::glBindBuffer(GL_DISPATCH_INDIRECT_BUFFER, name);
    gl::glBufferData(GL_DISPATCH_INDIRECT_BUFFER, 1000, nullptr, GL_STATIC_DRAW);
    ContextDispatchParameters(context_)->indirectOffset = 12;
    Hw()->computeDirty = 0;
    BindHwDispatchIndirectSurface(context_);
    const HwComputeBlock* block = Hw()->computeBlock;
    EXPECT_EQ(block->indirectPresent, 1);
    EXPECT_EQ(block->indirect.delta, 12u);
    EXPECT_EQ(block->indirect.state[0] >> 29, kSurfaceTypeBuffer);
    EXPECT_EQ((block->indirect.state[0] >> 18) & 0x1FF, 0x1FFu);
    const uint32_t e = 999;
    EXPECT_EQ(block->indirect.state[2] & 0x7F, e & 0x7F);
    EXPECT_EQ((block->indirect.state[2] >> 16) & 0x3FFF, e >> 7);
    EXPECT_EQ(block->indirect.state[3] & 0x3FFFF, 0u);
    EXPECT_EQ(Hw()->computeDirty, kComputeDirtySurfaces);
    // Same resource and offset: nothing.
    Hw()->computeDirty = 0;
    BindHwDispatchIndirectSurface(context_);
    EXPECT_EQ(Hw()->computeDirty, 0);
    ContextDispatchParameters(context_)->indirectOffset = 24;
    BindHwDispatchIndirectSurface(context_);
    EXPECT_EQ(Hw()->computeDirty, kComputeDirtySurfaces);
    gl::glDeleteBuffers(1, &name);
}

// The capability word of a format: renderable bit, sample-count mask and
// substitute format.
uint32_t Capability(bool renderable, uint32_t samples, uint32_t substitute = 0x1FD) {
    return (renderable ? 0x10u : 0u) | (samples << 8) | (substitute << 22);
}

TEST(AttachmentFormatSupport, AnswersFromTheCapabilityTable) {
    uint32_t* table = SurfaceFormatCapabilityTable();
    const uint32_t saved[4] = {table[0x40], table[0x41], table[0xD9], table[0xC7]};
    table[0x40] = Capability(true, 0x4);       // four samples
    table[0x41] = Capability(false, 0, 0xD9);  // substituted by a depth format
    table[0xD9] = Capability(true, 0x8);       // eight samples
    table[0xC7] = Capability(true, 0x1C);

    FramebufferAttachment attachment{};
    ASSERT_NE(CreateRenderSurface(&attachment, kSurfaceColor), 0);
    SurfaceFormatDescriptor format = *NoFormatDescriptor();
    attachment.surface->SetFormat(&format);
    struct Case {
        int32_t hardware, formatId, samples;
        bool depthQuery;
        int expected;
    };
    const Case cases[] = {
        {0x40, 1, 1, false, 1}, {0x40, 1, 4, false, 1},   {0x40, 1, 2, false, 1},
        {0x40, 1, 8, false, 0}, {0x40, 1, 1, true, 0},    {0x41, 1, 1, true, 1},
        {0x41, 1, 8, false, 1}, {0x41, 1, 4, false, 0},   {0x41, 1, 8, true, 1},
        {0x41, -1, 1, true, 0}, {0x41, -1, 16, false, 1}, {0x41, -1, 1, false, 1},
    };
    for (const Case& c : cases) {
        format.hwFormat = c.hardware;
        attachment.formatId = c.formatId;
        attachment.surface->sampleCount = c.samples;
        EXPECT_EQ(QueryAttachmentFormatSupport(&attachment, c.depthQuery, 0), c.expected)
            << std::hex << c.hardware << std::dec << " id " << c.formatId << " samples "
            << c.samples << " depth " << c.depthQuery;
    }
    FramebufferAttachment::ResetSurface(&attachment);
    table[0x40] = saved[0], table[0x41] = saved[1], table[0xD9] = saved[2], table[0xC7] = saved[3];
}

TEST_F(SurfaceSlotsTest, StageBindingsBuildForTheirSizeAndReachTheirRange) {
    StageBufferBinding uniform{};
    StageBufferBinding::Init(&uniform, kStageBindingUniform);
    uniform.stage = kHwStageFragment;
    uniform.slot = 2;
    uniform.wordA = 256;
    uniform.wordB = 9;
    Clean();
    StageBufferBinding::Emit(&uniform, context_, &holder_, 65536, 0);
    const HwSurfaceRecord& first = Hw()->shadow->buffers[kHwStageFragment][2];
    EXPECT_EQ(first.resource, &resource_);
    EXPECT_EQ(first.delta, 256u);
    // 65,536 bytes of 16-byte elements: e = 4095.
    EXPECT_EQ(first.state[2] & 0x7F, 0x7Fu);
    EXPECT_EQ((first.state[2] >> 16) & 0x3FFF, 31u);
    EXPECT_EQ(first.state[3] >> 21, 0u);
    EXPECT_EQ(first.state[3] & 0x3FFFF, 15u);
    EXPECT_EQ(uniform.kind, kStageBindingUniform);

    StageBufferBinding counters{};
    StageBufferBinding::Init(&counters, kStageBindingAtomicCounter);
    counters.stage = kHwStageGeometry;
    counters.slot = 3;
    StageBufferBinding::Emit(&counters, context_, &holder_, 1, 5);
    const HwSurfaceRecord& second = Hw()->shadow->images[kHwStageGeometry][8];
    EXPECT_EQ(second.resource, &resource_);
    EXPECT_EQ((second.state[0] >> 18) & 0x1FF, 0x1FFu);  // raw
    EXPECT_EQ(second.state[2], 0u);                      // one byte: every size field 0
    EXPECT_EQ(second.state[3], 0u);

    StageBufferBinding storage{};
    StageBufferBinding::Init(&storage, kStageBindingShaderStorage);
    storage.stage = kHwStageCompute;
    storage.slot = 4;
    StageBufferBinding::Emit(&storage, context_, &other_, 64, 20);
    EXPECT_EQ(Hw()->computeBlock->images[4].resource, &otherResource_);
    EXPECT_EQ(Hw()->computeBlock->images[4].state[2] & 0x7F, 63u);
}

}  // namespace
