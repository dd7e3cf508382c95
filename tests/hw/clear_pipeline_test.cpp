// The clears' own pipeline: kernels uploaded once, the fragment stage's
// fields, blend write masks, depth-flush stalls, render-target binding and
// the fixed state blocks, on simulated devices of each family.
#include "hw/clear_pipeline.h"

#include <cstring>

#include "dri/settings.h"
#include "hw/hw_emit.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "tests/hw/hw_fixture.h"

namespace {

using ClearPipelineTest = HwTest;

TEST_F(ClearPipelineTest, KernelsAreUploadedOnceAndTheStageFollowsItsArguments) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Mark();
    EmitClearFragmentStage(context_, kClearKernelColor, false, 1);
    GpuResource* first = Batch()->clearKernelBuffers[kClearKernelColor];
    ASSERT_NE(first, nullptr);
    EmitClearFragmentStage(context_, kClearKernelColor, false, 1);
    EXPECT_EQ(Batch()->clearKernelBuffers[kClearKernelColor], first);
    EmitClearFragmentStage(context_, kClearKernelFastClear, true, 4);
    const DecodedBatch batch = Written();
    ASSERT_EQ(batch.error, "");
    std::vector<const BatchCommand*> fragment;
    std::vector<const BatchCommand*> windower;
    for (const BatchCommand& c : batch.commands) {
        if (std::string(c.name) == "fragment-shader") fragment.push_back(&c);
        if (std::string(c.name) == "windower") windower.push_back(&c);
    }
    ASSERT_EQ(fragment.size(), 3u);
    ASSERT_EQ(windower.size(), 3u);
    // Colour kernel: dword 4 bit 10, 47 threads on a class-0 device.
    EXPECT_EQ(fragment[0]->Field(4, 10, 1), 1u);
    EXPECT_EQ(fragment[0]->Field(4, 24, 8), 47u);
    EXPECT_EQ(fragment[0]->Field(2, 31, 1), 1u);
    EXPECT_EQ(fragment[0]->Field(5, 16, 7), 4u);
    // The thread limit changed once: one stall before the first stage only.
    EXPECT_EQ(Hw()->shadow->lastFragmentThreadLimit, 47u);
    EXPECT_EQ(batch.Count("pipeline-sync"), 1u);
    // Resolve on the fast-clear kernel: bit 6 set, bit 8 clear; 4 samples.
    EXPECT_EQ(fragment[2]->Field(4, 10, 1), 0u);
    EXPECT_EQ(fragment[2]->Field(4, 6, 1), 1u);
    EXPECT_EQ(fragment[2]->Field(4, 8, 1), 0u);
    EXPECT_EQ(windower[2]->Field(1, 0, 2), 2u);
    EXPECT_EQ(windower[2]->Field(2, 31, 1), 1u);
    EXPECT_EQ(windower[0]->Field(1, 0, 2), 0u);
    EXPECT_NE(Batch()->clearKernelBuffers[kClearKernelFastClear], nullptr);
}

TEST_F(ClearPipelineTest, ThreadClampedDevicesRunEightThreads) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));  // class 1: limit 172, clamped
    Mark();
    EmitClearFragmentStage(context_, kClearKernelMaskedColor, false, 1);
    const DecodedBatch batch = Written();
    const BatchCommand* fragment = batch.Find("fragment-shader");
    ASSERT_NE(fragment, nullptr);
    EXPECT_EQ(fragment->Field(4, 24, 8), 7u);
}

TEST_F(ClearPipelineTest, BlendWriteMasks) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    uint8_t any = 9;
    EmitClearBlendState(context_, 0, true, &any);
    EXPECT_EQ(any, 0);
    context_->glState.colorMask.channels[0][0] = 0;  // red off
    EmitClearBlendState(context_, 3, false, &any);    // not set by glDrawBuffers: buffer 0
    EXPECT_EQ(any, 1);
    const BatchHeap& heap = Batch()->heap[kHeapDynamicState];
    Mark();
    EmitClearBlendState(context_, 0, false, &any);
    const DecodedBatch batch = Written();
    const BatchCommand* pointer = batch.Find("blend-state-pointer");
    ASSERT_NE(pointer, nullptr);
    uint32_t blend[2];
    std::memcpy(blend, heap.mapping + ((*pointer)[1] & ~0x3Fu), 8);
    EXPECT_EQ((blend[1] >> 24) & 0xF, 4u);  // bit 26: red
    SetBoolSetting(Setting::ZIV_cullAtCC, true);
    EmitClearBlendState(context_, 0, true, &any);
    SetBoolSetting(Setting::ZIV_cullAtCC, false);
    EXPECT_EQ(any, 1);
}

TEST_F(ClearPipelineTest, DepthFlushSequenceKeepsTheEveryFourthStall) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));  // periodic-stall device
    Batch()->everyFourthCounter = 2;
    Mark();
    EmitDepthFlushSequence(context_);
    const DecodedBatch batch = Written();
    std::vector<uint32_t> syncs;
    for (const BatchCommand& c : batch.commands) syncs.push_back(c[1]);
    ASSERT_EQ(syncs.size(), 3u);
    EXPECT_EQ(syncs[0], 0x01000000u | (1u << 13));
    EXPECT_EQ(syncs[1], 0x01000000u | 1u | (1u << 20));
    EXPECT_EQ(syncs[2], 0x01000000u | (1u << 13) | (1u << 20));
    EXPECT_EQ(Batch()->everyFourthCounter, 5u);
}

TEST_F(ClearPipelineTest, RenderTargetBindingAndFixedBlocks) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));  // render-target register device
    GpuResource* storage = nullptr;
    ASSERT_TRUE(CreateInitializedGpuBuffer(&storage, Batch(), 4096, nullptr));
    uint32_t state[8] = {2u << 29, 0x40, 0, 0, 0, 0, 0, 0};
    Mark();
    BindClearRenderTarget(context_, storage->buffer, nullptr, state, 5);
    EmitClearEntryBufferLayout(context_);
    EmitClearRasterState(context_, 3, 2);
    EmitClearVertexElements(context_, 2, false);
    EmitClearStateBlocks(context_);
    EmitClearViewports(context_);
    EmitClearScissor(context_);
    EmitTessellationStagesOff(context_);
    const DecodedBatch batch = Written();
    ASSERT_EQ(batch.error, "");
    EXPECT_EQ((state[4] >> 18) & 0x7FF, 5u);
    const BatchCommand* reg = batch.Find("register-immediate");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ((*reg)[1], 0x7010u);
    EXPECT_EQ((*reg)[2], 0x20002000u);
    EXPECT_EQ(batch.Count("fragment-binding-table-pointer"), 1u);
    const BatchCommand* vertexEntries = batch.Find("vertex-entry-allocation");
    ASSERT_NE(vertexEntries, nullptr);
    const uint32_t* limits = Hw()->shadow->entryBufferLimits;
    EXPECT_EQ((*vertexEntries)[1],
              ((limits[2] & 0x1F) << 25) | (1u << 16) | (limits[3] & 0xFFFF));
    const BatchCommand* setup = batch.Find("setup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->Field(1, 12, 3), 3u);
    EXPECT_EQ(setup->Field(1, 1, 1), 0u);
    const BatchCommand* attributes = batch.Find("attribute-setup");
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(attributes->Field(1, 22, 6), 2u);
    EXPECT_EQ((*attributes)[2], 0x00010000u);
    EXPECT_EQ((*attributes)[9], 0x000F000Eu);
    EXPECT_EQ((*attributes)[11], 3u);
    const BatchCommand* elements = batch.Find("vertex-elements");
    ASSERT_NE(elements, nullptr);
    EXPECT_EQ((*elements)[0], 0x78090003u);
    EXPECT_EQ(elements->dwords.size(), 5u);
    const BatchCommand* tessellator = batch.Find("tessellator");
    ASSERT_NE(tessellator, nullptr);
    EXPECT_EQ((*tessellator)[2], 0x427C0000u);
    EXPECT_EQ((*tessellator)[3], 0x42800000u);
    EXPECT_EQ(batch.Count("sample-mask"), 1u);
    EXPECT_EQ(batch.Count("viewport-state-pointer"), 1u);
    EXPECT_EQ(batch.Count("color-calc-viewport-pointer"), 1u);
    EXPECT_EQ(batch.Count("scissor-state-pointer"), 1u);
    EXPECT_EQ(batch.Count("control"), 1u);
    GpuResource::ReleaseAndDelete(storage, nullptr, nullptr);
}

// The clear vertices are per-vertex data whatever the buffer's cache-control
// value: bit 20 (per-instance) stays clear, the value joins bits 16-23 and an
// unset value (-1) adds nothing.
TEST_F(ClearPipelineTest, ClearVerticesAreNeverPerInstance) {
    const struct {
        int32_t policy;
        uint32_t dword1;
    } cases[] = {{-1, 0x00034010u},
                 {0, 0x00034010u},
                 {4, 0x00074010u},
                 {0x7b, 0x006b4010u},
                 {0x1ff, 0x00ef4010u}};
    FOR_EACH_FAMILY({
        OsBuffer* vertices = Batch()->internalVertexBuffer;
        ASSERT_NE(vertices, nullptr);
        const int32_t own = vertices->cachePolicy;
        for (const auto& c : cases) {
            SCOPED_TRACE(c.policy);
            vertices->cachePolicy = c.policy;
            Mark();
            EmitClearRectangleVertices(context_, 0, 4, 0, 2, 1.0f);
            const DecodedBatch batch = Written();
            const BatchCommand* buffers = batch.Find("vertex-buffers");
            ASSERT_NE(buffers, nullptr);
            EXPECT_EQ(buffers->dwords[1], c.dword1);
        }
        vertices->cachePolicy = own;
    });
}

}  // namespace
