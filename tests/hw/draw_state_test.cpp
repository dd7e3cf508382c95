// Draw-state emission: the full state of a batch's first draw, the
// primitive-only second draw, submit-and-re-emit, the geometry and
// tessellation configurations, and the draws that are dropped.
#include <functional>

#include "dri/settings.h"
#include "gl/core/debug_output.h"
#include "gl/draw/tessellation_state.h"
#include "gl/state/enables.h"
#include "gl/state/raster_state.h"
#include "hw/buffer_surface_state.h"
#include "hw/draw_state_emitter.h"
#include "hw/hw_draw.h"
#include "hw/hw_emit.h"
#include "os/gpu_resource.h"
#include "tests/hw/hw_fixture.h"

namespace {

using DrawStateTest = HwTest;

// Commands every full emission of the vertex-and-fragment stages writes.
const char* const kFullStateCommands[] = {
    "vertex-shader",
    "tess-control-shader",
    "tessellator",
    "tess-eval-shader",
    "geometry-shader",
    "stream-output",
    "fragment-binding-table-pointer",
    "vertex-push-constants",
    "tess-control-push-constants",
    "tess-eval-push-constants",
    "geometry-push-constants",
    "fragment-push-constants",
    "windower",
    "clip",
    "fragment-shader",
    "drawing-rectangle",
    "fragment-sampler-state-pointer",
    "viewport-state-pointer",
    "color-calc-viewport-pointer",
    "scissor-state-pointer",
    "color-calc-state-pointer",
    "blend-state-pointer",
    "depth-stencil-state-pointer",
    "depth-buffer",
    "stencil-buffer",
    "hierarchical-depth-buffer",
    "clear-parameters",
    "setup",
    "attribute-setup",
    "aa-line-parameters",
    "sample-mask",
    "multisample",
    "line-stipple",
    "polygon-stipple",
    "vertex-entry-allocation",
    "geometry-entry-allocation",
};

// A draw that changes nothing after the vertex-and-fragment emitter ran
// once: its primitive, and on some families the clip dword's triangle
// tracking or the register toggle.
void ExpectPrimitiveAndTrackedStateOnly(const DecodedBatch& written) {
    for (const BatchCommand& c : written.commands) {
        const std::string name = c.name;
        EXPECT_TRUE(name == "primitive" || name == "clip" || name == "register-immediate") << name;
    }
}

TEST_F(DrawStateTest, FirstDrawWritesTheFullStateSecondOnlyThePrimitive) {
    FOR_EACH_FAMILY({
        Mark();
        Draw3();
        const DecodedBatch first = Written();
        ASSERT_EQ(first.error, "");
        for (const char* name : kFullStateCommands) EXPECT_EQ(first.Count(name), 1u) << name;
        ASSERT_EQ(first.Count("primitive"), 1u);
        EXPECT_STREQ(first.commands.back().name, "primitive");
        const BatchCommand& primitive = first.commands.back();
        EXPECT_EQ(primitive.Field(1, 0, 6), 4u);  // triangle list
        EXPECT_EQ(primitive.Field(1, 8, 1), 0u);  // sequential
        EXPECT_EQ(primitive[2], 3u);
        EXPECT_EQ(primitive[4], 1u);
        // The disabled forms of the stages without a kernel.
        const BatchCommand* tc = first.Find("tess-control-shader");
        ASSERT_NE(tc, nullptr);
        EXPECT_EQ(tc->dwords, (std::vector<uint32_t>{0x781B0005, 0, 0, 0, 0, 0, 0}));
        EXPECT_EQ(first.Find("tessellator")->dwords,
                  (std::vector<uint32_t>{0x781C0002, 0, 0x427C0000, 0x42800000}));
        EXPECT_EQ(first.Find("geometry-shader")->dwords,
                  (std::vector<uint32_t>{0x78110005, 0, 0, 0, 0x00020000, 0, 0}));
        // The null depth, stencil and hierarchical-depth buffers.
        EXPECT_EQ((*first.Find("depth-buffer"))[1], 0xE00C0000u);
        EXPECT_EQ((*first.Find("stencil-buffer"))[1], 0x04000000u);
        EXPECT_EQ(Hw()->dirty, 0u);
        EXPECT_EQ(Hw()->stageGroupMask, 0u);

        // The next draw takes the vertex-and-fragment emitter: on families
        // with triangle tracking or the register 0xB034 toggle it rewrites
        // those; from then on an identical draw writes the primitive only.
        Mark();
        Draw3();
        const DecodedBatch second = Written();
        ASSERT_EQ(second.error, "");
        ExpectPrimitiveAndTrackedStateOnly(second);
        Mark();
        Draw3();
        EXPECT_EQ(Written().Summary(), "primitive");
        EXPECT_EQ(Hw()->droppedDraws, 0u);
    });
}

// A fixed-function draw with fog sends the fog colour that glFogfv set
// last in its fragment constants, and a colour changed between two draws
// reaches the second one.
TEST_F(DrawStateTest, TheFogColourOfGlFogReachesTheNextDraw) {
    const float colours[2][4] = {{0.25f, 0.5f, 0.75f, 1.0f}, {1.0f, 0.125f, 0.0f, 0.5f}};
    FOR_EACH_FAMILY({
        gl::glEnable(GL_FOG);
        gl::glFogi(GL_FOG_MODE, GL_LINEAR);
        for (const auto& colour : colours) {
            gl::glFogfv(GL_FOG_COLOR, colour);
            Mark();
            Draw3();
            const DecodedBatch written = Written();
            ASSERT_EQ(written.error, "");
            const BatchCommand* constants = written.Find("fragment-push-constants", 0);
            ASSERT_NE(constants, nullptr);
            ASSERT_GE(constants->Field(1, 0, 16), 1u);
            const auto* block = reinterpret_cast<const float*>(
                Batch()->heap[kHeapDynamicState].mapping + ((*constants)[3] & ~0x1Fu));
            for (int i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(block[i], colour[i]) << i;
        }
    });
}

TEST_F(DrawStateTest, TheRegister0xB034ToggleFollowsTheConfiguration) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));  // a family with the toggle
    Draw3();                                      // full state: the register holds 0
    EXPECT_EQ(Batch()->register0xB034Toggle, 1);
    Mark();
    Hw()->dirty |= kHwDirtyWindower;
    Draw3();  // the vertex-and-fragment emitter writes 0x08000000 once
    const DecodedBatch vsfs = Written();
    const BatchCommand* reg = vsfs.Find("register-immediate");
    ASSERT_NE(reg, nullptr);
    EXPECT_EQ((*reg)[1], 0xB034u);
    EXPECT_EQ((*reg)[2], 0x08000000u);
    Mark();
    Hw()->dirty |= kHwDirtyWindower;
    Draw3();
    EXPECT_EQ(Written().Count("register-immediate"), 0u);
}

TEST_F(DrawStateTest, ADrawPastTheUseLimitSubmitsAndReemitsTheState) {
    FOR_EACH_FAMILY({
        Draw3();
        // Fill the batch up to its use limit.
        const uint32_t noop = 0;
        while (BatchBuffer::WriteOffset(Batch()) < Batch()->useLimit) {
            ASSERT_TRUE(BatchBuffer::Emit(Batch(), &noop, 1));
        }
        const size_t before = simk_batch_count(fd_);
        Draw3();
        EXPECT_EQ(simk_batch_count(fd_), before + 1);
        const DecodedBatch next =
            DecodeBatch(Batch()->batchStart, BatchBuffer::WriteOffset(Batch()));
        ASSERT_EQ(next.error, "");
        EXPECT_EQ(next.Count("primitive"), 1u);
        // The new batch holds nothing of the old one: its first draw carries
        // every state group again, each once.
        for (const char* name : kFullStateCommands) EXPECT_EQ(next.Count(name), 1u) << name;
        EXPECT_STREQ(next.commands.back().name, "primitive");
        EXPECT_EQ(Hw()->droppedDraws, 0u);
        // The draw after it in the same batch writes no state again.
        Mark();
        Draw3();
        const DecodedBatch after = Written();
        ASSERT_EQ(after.error, "");
        ExpectPrimitiveAndTrackedStateOnly(after);
        EXPECT_EQ(after.Count("primitive"), 1u);
    });
}

TEST_F(DrawStateTest, APrimitiveWithoutRoomSubmitsFirst) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    Draw3();
    Batch()->useLimit = Batch()->commandAreaSize;  // only the 4,096-byte rule applies
    const uint32_t noop = 0;
    while (BatchBuffer::FreeBytes(Batch()) > 4096)
        ASSERT_TRUE(BatchBuffer::Emit(Batch(), &noop, 1));
    ASSERT_EQ(BatchBuffer::FreeBytes(Batch()), 4096u);
    Hw()->dirty = 0;
    const size_t before = simk_batch_count(fd_);
    // With exactly 4,096 bytes left the primitive also submits.
    uint32_t* words = EmitPrimitiveCommand(context_, 4);
    ASSERT_NE(words, nullptr);
    EXPECT_EQ(simk_batch_count(fd_), before + 1);
    EXPECT_EQ(Hw()->dirty, 0u);  // the full state was re-emitted
}

TEST_F(DrawStateTest, AFreshBatchWithoutRoomDropsTheDrawOnce) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Draw3();
    // A dynamic-state heap no larger than its margin: no batch has room.
    BatchHeap& heap = Batch()->heap[kHeapDynamicState];
    heap.capacity = kEmitDynamicStateMargin;
    const size_t before = simk_batch_count(fd_);
    Hw()->dirty |= kHwDirtyWindower;
    Draw3();
    EXPECT_EQ(Hw()->droppedDraws, 1u);
    EXPECT_LE(simk_batch_count(fd_), before + 1);
    heap.capacity = heap.size;
}

TEST_F(DrawStateTest, AnEmissionThatDoesNotFitIsUndoneAndRetriedInANewBatch) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    Draw3();
    // Sixteen textures and sixteen buffers in both stages need more than the
    // 48 relocation entries every emission reserves.
    HwStateShadow* s = Hw()->shadow;
    static const uint32_t kState[8] = {0x20000000, 0, 0, 0, 0, 0, 0, 0};
    for (HwStage stage : {kHwStageVertex, kHwStageFragment}) {
        StageKernel* kernel = stage == kHwStageVertex ? Hw()->vertexKernel : Hw()->fragmentKernel;
        kernel->info.textureUnitCount = 16;
        kernel->info.textureUnitUsedMask = 0xFFFF;
        kernel->info.bufferBindingCount = 16;
        for (uint8_t i = 0; i < 16; ++i) {
            kernel->info.bufferBindings[i] = i;
            s->textures[stage][i] = {Batch()->stampBuffer, kState, nullptr, nullptr, 0, 0};
            s->buffers[stage][i].buffer = Batch()->stampBuffer;
        }
        s->textureSlotMask[stage] = ~0u;
        s->bufferSlotMask[stage] = ~0u;
    }
    Hw()->dirty |= HwDirty('D', 2) | HwDirty('D', 6);
    CommandBuffer* buffer = Batch()->commandBuffer;
    buffer->relocationCount = buffer->relocationCapacity - kEmitRelocationMargin;
    // What the first draw left in the batch: the undone emission must add
    // nothing to it.
    const DecodedBatch written =
        DecodeBatch(Batch()->batchStart, BatchBuffer::WriteOffset(Batch()));
    ASSERT_EQ(written.error, "");
    const size_t before = simk_batch_count(fd_);
    Draw3();
    EXPECT_EQ(simk_batch_count(fd_), before + 1);
    EXPECT_EQ(Hw()->droppedDraws, 0u);
    // The submitted batch ends where the undone emission started.
    const DecodedBatch submitted = Captured(before);
    ASSERT_EQ(submitted.error, "");
    EXPECT_EQ(submitted.Count("primitive"), written.Count("primitive"));
    EXPECT_EQ(submitted.Count("vertex-binding-table-pointer"),
              written.Count("vertex-binding-table-pointer"));
    EXPECT_EQ(submitted.Count("fragment-binding-table-pointer"),
              written.Count("fragment-binding-table-pointer"));
    const DecodedBatch next = DecodeBatch(Batch()->batchStart, BatchBuffer::WriteOffset(Batch()));
    ASSERT_EQ(next.error, "");
    EXPECT_EQ(next.Count("primitive"), 1u);
    EXPECT_EQ(next.Count("vertex-binding-table-pointer"), 1u);
    EXPECT_EQ(next.Count("fragment-binding-table-pointer"), 1u);
    for (HwStage stage : {kHwStageVertex, kHwStageFragment}) {
        for (auto& slot : s->textures[stage]) slot = {};
        for (auto& record : s->buffers[stage]) record.buffer = nullptr;
    }
}

TEST_F(DrawStateTest, AKernelThatCannotCompileSkipsOnlyThatPrimitive) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    Draw3();
    StageKernel* kernel = StageKernel::Create(kHwStageFragment);
    kernel->program = Hw()->defaultFragmentKernel->program;
    kernel->compileFails = 1;
    HwContext::BindFragmentKernel(Hw(), context_, kernel);
    StageKernel::Release(kernel, context_);
    Mark();
    Draw3();
    EXPECT_EQ(Hw()->droppedDraws, 1u);
    EXPECT_EQ(Written().Count("primitive"), 0u);
    // The batch keeps the earlier draw and is submitted.
    const size_t before = simk_batch_count(fd_);
    FlushBatch(context_, 4);
    ASSERT_EQ(simk_batch_count(fd_), before + 1);
    EXPECT_EQ(Captured(before).Count("primitive"), 1u);
    HwContext::BindFragmentKernel(Hw(), context_, Hw()->defaultFragmentKernel);
    Draw3();
    EXPECT_EQ(Hw()->droppedDraws, 1u);
}

// Stage kernels for the geometry and tessellation configurations.
StageKernel* MakeKernel(HwStage stage, GLContext* context) {
    StageKernel* kernel = CreateBuiltInStageKernel(stage);
    CompiledStageProgram& p = kernel->program;
    p.threadCount = 5;
    p.scratchSize = 2048;
    for (uint32_t i = 0; i < 24; ++i) p.values[i] = i;
    p.tessellator[1] = 2;
    p.tessellator[2] = 3;
    p.tessellator[3] = 1;
    (void)context;
    return kernel;
}

TEST_F(DrawStateTest, GeometryAndTessellationStagesWriteTheirLayouts) {
    FOR_EACH_FAMILY({
        Draw3();
        StageKernel* gs = MakeKernel(kHwStageGeometry, context_);
        StageKernel* tc = MakeKernel(kHwStageTessControl, context_);
        StageKernel* te = MakeKernel(kHwStageTessEval, context_);
        HwContext::BindGeometryKernel(Hw(), context_, gs);
        HwContext::BindTessControlKernel(Hw(), context_, tc);
        HwContext::BindTessEvalKernel(Hw(), context_, te);
        HwContext::SetPipelineConfiguration(Hw(), context_, 3);
        HwContext::SetPatchVertexCount(Hw(), 3);
        // As a program with a tessellation stage in use would: patches only.
        auto* tess = static_cast<TessellationState*>(context_->tessellationState);
        tess->tessellationActive = 1;
        tess->allowedModeMask = TessellationState::ComputeAllowedPrimitiveModes(tess);
        context_->allowedPrimitiveMask = tess->allowedModeMask;
        Mark();
        gl::glDrawArrays(0x000E, 0, 3);  // GL_PATCHES of 3 vertices
        const DecodedBatch batch = Written();
        ASSERT_EQ(batch.error, "");
        const BatchCommand* primitive = batch.Find("primitive");
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(primitive->Field(1, 0, 6), 34u);
        const BatchCommand* g = batch.Find("geometry-shader");
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->Field(5, 0, 1), 1u);  // enabled
        EXPECT_EQ(g->Field(5, 10, 1), 1u);
        EXPECT_EQ(g->Field(5, 25, 7), 5u);      // thread count
        EXPECT_EQ(g->Field(3, 0, 4), 1u);       // 2,048 bytes of scratch
        EXPECT_EQ(g->Field(4, 23, 6), 5u - 1);  // G5 - 1
        EXPECT_EQ(g->Field(2, 18, 8), 3u);      // G3
        const BatchCommand* h = batch.Find("tess-control-shader");
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->Field(1, 0, 7), 5u);
        EXPECT_EQ(h->Field(2, 0, 8), 3u - 1);
        EXPECT_EQ(h->Field(2, 29, 1), 1u);
        EXPECT_EQ(h->Field(2, 31, 1), 1u);
        EXPECT_EQ(h->Field(6, 0, 12), 0x040u);
        const BatchCommand* t = batch.Find("tessellator");
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(t->Field(1, 0, 1), 1u);
        EXPECT_EQ(t->Field(1, 4, 2), 2u);
        EXPECT_EQ(t->Field(1, 12, 2), 2u);  // T2 = 3
        EXPECT_EQ(t->Field(1, 8, 2), 1u);
        const BatchCommand* e = batch.Find("tess-eval-shader");
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->Field(5, 0, 1), 1u);
        EXPECT_EQ(e->Field(5, 25, 7), 5u);
        // A change of the geometry enable is preceded by the stall.
        const size_t gsIndex = static_cast<size_t>(g - batch.commands.data());
        ASSERT_GT(gsIndex, 0u);
        EXPECT_STREQ(batch.commands[gsIndex - 1].name, "pipeline-sync");
        EXPECT_EQ(batch.commands[gsIndex - 1][1], 0x01100012u);
        // The stages' resources: push constants of every stage.
        EXPECT_EQ(batch.Count("geometry-push-constants"), 1u);
        EXPECT_EQ(batch.Count("tess-control-push-constants"), 1u);
        EXPECT_EQ(batch.Count("tess-eval-push-constants"), 1u);
        EXPECT_EQ(batch.Count("geometry-entry-allocation"), 1u);

        // A second identical draw writes the primitive only.
        Mark();
        gl::glDrawArrays(0x000E, 0, 3);
        EXPECT_EQ(Written().Summary(), "primitive");

        // Back to vertex and fragment: full state with the disabled forms.
        HwContext::BindGeometryKernel(Hw(), context_, nullptr);
        HwContext::BindTessControlKernel(Hw(), context_, nullptr);
        HwContext::BindTessEvalKernel(Hw(), context_, nullptr);
        HwContext::SetPipelineConfiguration(Hw(), context_, 0);
        EXPECT_NE(Hw()->dirty & kHwFullStateRequired, 0u);
        tess->tessellationActive = 0;
        tess->allowedModeMask = TessellationState::ComputeAllowedPrimitiveModes(tess);
        context_->allowedPrimitiveMask = tess->allowedModeMask;
        Mark();
        Draw3();
        const DecodedBatch back = Written();
        EXPECT_EQ(back.Find("geometry-shader")->dwords,
                  (std::vector<uint32_t>{0x78110005, 0, 0, 0, 0x00020000, 0, 0}));
        EXPECT_EQ(back.Find("tess-control-shader")->dwords,
                  (std::vector<uint32_t>{0x781B0005, 0, 0, 0, 0, 0, 0}));
        StageKernel::Release(gs, context_);
        StageKernel::Release(tc, context_);
        StageKernel::Release(te, context_);
    });
}

TEST_F(DrawStateTest, GeometryEntryBufferEntries) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    StageKernel* gs = MakeKernel(kHwStageGeometry, context_);
    // (G13 + (G5 x G20 + 1) / 2 + 1) / 2 = 5 is raised to 6.
    std::memset(gs->program.values, 0, sizeof(gs->program.values));
    gs->program.values[13] = 6;
    gs->program.values[5] = 5;
    gs->program.values[20] = 1;
    HwVariantKey key{};
    bool inserted = false;
    StageVariant* v = StageKernel::Select(gs, context_, key, &inserted);
    ASSERT_NE(v, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(v->entries[0][0], 0u);
    EXPECT_EQ(v->entries[2][0], 0u);
    EXPECT_EQ(v->entries[1][0], 6u);
    EXPECT_EQ(v->entries[3][0], 6u);
    EXPECT_EQ(v->entries[1][1] % 8, 0u);
    // The same key selects the same variant without a compile.
    EXPECT_EQ(StageKernel::Select(gs, context_, key, &inserted), v);
    EXPECT_FALSE(inserted);
    // Keys differing in the extra word only matter with head bit 2.
    key.extra = 7;
    EXPECT_EQ(StageKernel::Select(gs, context_, key, &inserted), v);
    key.head = 4;
    EXPECT_NE(StageKernel::Select(gs, context_, key, &inserted), v);
    EXPECT_TRUE(inserted);
    StageKernel::Release(gs, context_);
}

// Fragment selection: the override bit, the fast check over the program's
// texture units only, the properties a new variant takes from its kernel and
// the extra binding slots it hands to the binding tables.
TEST_F(DrawStateTest, FragmentVariantSelection) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    StageKernel* fs = StageKernel::Create(kHwStageFragment);
    fs->program = Hw()->defaultFragmentKernel->program;
    fs->info.textureUnitCount = 2;  // the fast check compares 4 bytes of unit entries
    fs->modeWord = 8;
    fs->clearProperty10 = 1;
    fs->program.properties[10] = 5;
    fs->program.properties[11] = 9;
    fs->program.extraBindingSlots[1][0] = 33;
    fs->program.extraBindingSlots[15][1] = 47;
    VariantKey key{};
    SetVariantKeyHead(&key, uint64_t{0x80 | 0x20} << 32);  // swizzles and the first block compared
    bool inserted = false;
    StageVariant* first = StageKernel::Select(fs, context_, key, &inserted);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(first->program.properties[11], 2u);
    EXPECT_EQ(first->program.properties[10], 0u);
    EXPECT_EQ(fs->info.extraBindingSlots[1][0], 33u);
    EXPECT_EQ(fs->info.extraBindingSlots[15][1], 47u);
    // Entries beyond the program's units pass the fast check ...
    VariantKey beyond = key;
    beyond.bytes[kVariantKeySwizzles + 4] = 1;
    EXPECT_EQ(StageKernel::Select(fs, context_, beyond, &inserted), first);
    EXPECT_FALSE(inserted);
    // ... one inside does not ...
    VariantKey inside = key;
    inside.bytes[kVariantKeySwizzles + 3] = 1;
    StageVariant* second = StageKernel::Select(fs, context_, inside, &inserted);
    EXPECT_NE(second, first);
    EXPECT_TRUE(inserted);
    // ... and the map tells the two apart by all 32 bytes.
    EXPECT_NE(StageKernel::Select(fs, context_, beyond, &inserted), first);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(fs->fragmentVariants.size(), 3u);
    StageKernel::Select(fs, context_, inside, &inserted);
    EXPECT_EQ(StageKernel::Select(fs, context_, key, &inserted), first);
    // The override bit follows the context's flag only for a kernel that uses it.
    VariantKey plain = key;
    SetVariantKeyHeadBits(&plain, 0x10, 0x10);
    Hw()->overrideFlag = 1;
    EXPECT_EQ(StageKernel::Select(fs, context_, plain, &inserted), first);
    fs->useOverride = 1;
    StageVariant* overridden = StageKernel::Select(fs, context_, key, &inserted);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(VariantKeyHead(overridden->fragmentKey) & 0x10, 0x10u);
    Hw()->overrideFlag = 0;
    EXPECT_EQ(StageKernel::Select(fs, context_, plain, &inserted), first);
    // Without the first-block flag the slots are not copied; other mode words
    // leave property 11.
    fs->modeWord = 3;
    fs->info.extraBindingSlots[1][0] = 0;
    VariantKey other{};
    SetVariantKeyHead(&other, uint64_t{0x80} << 32);
    StageVariant* third = StageKernel::Select(fs, context_, other, &inserted);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(third->program.properties[11], 9u);
    EXPECT_EQ(fs->info.extraBindingSlots[1][0], 0u);
    StageKernel::Release(fs, context_);
}

// The read range of the fragment inputs: the kernel's own when it has one
// (the fallback's marker bits left as they were), else the fallback's mode
// and length + 1 with marker 3 in bits 17-20, unless skipped.
TEST(StageOutputReadRange, WritesTheKernelsRangeOrTheFallbacks) {
    struct Case {
        const char* name;
        uint8_t hasRange, length, mode;  // the kernel
        uint8_t fallbackLength, fallbackMode;
        bool skip;
        uint32_t before, after;
        bool answer;
    };
    const Case cases[] = {
        {"own range", 1, 21, 2, 9, 3, false, 0xFFFFFFFFu, 0xFFFF57FFu, true},
        {"own range, skip set", 1, 3, 1, 9, 3, true, 0x00000000u, 0x00008C00u, true},
        {"skipped", 0, 21, 2, 9, 3, true, 0x12345678u, 0x12345678u, false},
        {"fallback of length 0", 0, 21, 2, 0, 1, false, 0x00000000u, 0x00068000u, false},
        {"fallback of length 7", 0, 21, 2, 7, 3, false, 0xFFFFFFFFu, 0xFFE7A3FFu, false},
    };
    for (const Case& c : cases) {
        StageProgramInfo kernel{};
        kernel.hasReadRange = c.hasRange;
        kernel.readLength = c.length;
        kernel.readMode = c.mode;
        StageProgramInfo fallback{};
        fallback.readLength = c.fallbackLength;
        fallback.readMode = c.fallbackMode;
        uint32_t word = c.before;
        EXPECT_EQ(HwContext::ApplyStageOutputReadRange(&word, kernel, &fallback, c.skip), c.answer)
            << c.name;
        EXPECT_EQ(word, c.after) << c.name;
    }
}

// Selection writes the range into the output description only for keys with
// the auxiliary constants and interpolated evaluation (byte 1 bits 0-1 = 2).
TEST_F(DrawStateTest, FragmentSelectionAppliesTheReadRangeUnderItsKeyCondition) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    StageKernel* fs = StageKernel::Create(kHwStageFragment);
    fs->program = Hw()->defaultFragmentKernel->program;
    fs->info.hasReadRange = 1;
    fs->info.readLength = 5;
    fs->info.readMode = 1;
    StageKernel* previous = LastPreRasterKernel(Hw());
    ASSERT_NE(previous, nullptr);
    previous->info.readLength = 3;
    previous->info.readMode = 2;
    struct Case {
        uint64_t head;
        uint32_t word;
    };
    const Case cases[] = {
        {0x20 | 0x200, 0x9400},  // 5 << 10 | 1 << 15
        {0x20 | 0x300, 0},       // other evaluation
        {0x20 | 0x100, 0},
        {0x200, 0},  // no auxiliary constants
    };
    bool inserted = false;
    for (const Case& c : cases) {
        Hw()->outputDescription.words[0] = 0;
        VariantKey key{};
        SetVariantKeyHead(&key, c.head);
        ASSERT_NE(StageKernel::Select(fs, context_, key, &inserted), nullptr);
        EXPECT_EQ(Hw()->outputDescription.words[0], c.word) << std::hex << c.head;
    }
    // Without a range of its own the kernel takes the previous stage's.
    fs->info.hasReadRange = 0;
    Hw()->outputDescription.words[0] = 0;
    VariantKey key{};
    SetVariantKeyHead(&key, 0x20 | 0x200);
    ASSERT_NE(StageKernel::Select(fs, context_, key, &inserted), nullptr);
    EXPECT_EQ(Hw()->outputDescription.words[0], 0x71000u);  // 4 << 10 | 2 << 15 | 3 << 17
    StageKernel::Release(fs, context_);
}

// A kernel without a back-end source gives each new key its program
// record, with the kernel's property rules, once; while its compiles fail a
// new key's entry has no program, leaves the kernel unusable and is not
// made again.
TEST_F(DrawStateTest, FragmentVariantsOfNewKeysAreMadeOnce) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    StageKernel* fs = StageKernel::Create(kHwStageFragment);
    fs->program = Hw()->defaultFragmentKernel->program;
    fs->program.threadCount = 41;
    fs->modeWord = 10;
    VariantKey key{};
    SetVariantKeyHead(&key, 0x3);
    bool inserted = false;
    StageVariant* first = StageKernel::Select(fs, context_, key, &inserted);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(first->program.threadCount, 41u);
    EXPECT_EQ(first->program.properties[11], 1u);  // mode word 10
    EXPECT_EQ(fs->usable, 1);
    VariantKey fogged = key;
    SetVariantKeyHeadBits(&fogged, 0x20, 0x20);
    StageVariant* second = StageKernel::Select(fs, context_, fogged, &inserted);
    EXPECT_TRUE(inserted);
    EXPECT_NE(second, first);
    EXPECT_EQ(VariantKeyHead(second->fragmentKey), VariantKeyHead(fogged));
    EXPECT_EQ(StageKernel::Select(fs, context_, key, &inserted), first);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(StageKernel::Select(fs, context_, fogged, &inserted), second);
    EXPECT_FALSE(inserted);
    fs->compileFails = 1;
    VariantKey refused = key;
    SetVariantKeyHeadBits(&refused, 0x100, 0x100);
    StageVariant* failed = StageKernel::Select(fs, context_, refused, &inserted);
    ASSERT_NE(failed, nullptr);
    EXPECT_TRUE(inserted);
    EXPECT_EQ(failed->holder, nullptr);
    EXPECT_EQ(fs->usable, 0);
    EXPECT_EQ(StageKernel::Select(fs, context_, refused, &inserted), failed);
    EXPECT_FALSE(inserted);
    EXPECT_EQ(fs->fragmentVariants.size(), 3u);
    StageKernel::Release(fs, context_);
}

// The fragment map is keyed by the fragment key: each field of it makes a
// variant of its own (made once), the variant of each key is reused,
// and the two keys are told apart from then on. Bytes of a block whose
// flag is clear, byte 41 and the compile-state bytes make no variant.
TEST_F(DrawStateTest, FragmentVariantsAreMadeReusedAndToldApartByEachKeyField) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    const auto head = [](uint64_t mask, uint64_t value) {
        return [=](VariantKey* k) { SetVariantKeyHeadBits(k, mask, value); };
    };
    const auto byte = [](uint32_t at, uint8_t value) {
        return [=](VariantKey* k) { k->bytes[at] = value; };
    };
    const auto flagged = [](uint8_t flag, uint32_t at, uint8_t value) {
        return [=](VariantKey* k) {
            k->bytes[kVariantKeyFlagsByte] |= flag;
            k->bytes[at] = value;
        };
    };
    using Change = std::function<void(VariantKey*)>;
    const auto none = [](VariantKey*) {};
    struct Row {
        const char* field;
        Change base, changed;
        bool distinct;
        bool drawBuffers = false;  // the kernel keys the draw-buffer byte
    };
    const Row rows[] = {
        {"colour interpolation", head(0xF, 3), head(0xF, 2), true},
        {"fog in use", none, head(0x20, 0x20), true},
        {"fog mode", head(0xE0, 0xE0), head(0xE0, 0x60), true},
        {"fog evaluation", none, head(0x300, 0x200), true},
        {"colour clamp", none, head(uint64_t{1} << 21, uint64_t{1} << 21), true},
        {"floating-point targets", none, head(uint64_t{0xFF} << 22, uint64_t{0x05} << 22), true},
        {"quad", none, head(uint64_t{1} << 30, uint64_t{1} << 30), true},
        {"special sampler", none, head(uint64_t{0x1F} << 31, uint64_t{0x0B} << 31), true},
        {"y direction", none, head(uint64_t{1} << 40, uint64_t{1} << 40), true},
        {"draw buffers", byte(kVariantKeyDrawBuffers, 1), byte(kVariantKeyDrawBuffers, 3), true,
         true},
        {"external-image flags", flagged(kVariantKeyHasExternalFlags, kVariantKeyExternalFlags, 0),
         flagged(kVariantKeyHasExternalFlags, kVariantKeyExternalFlags + 3, 1), true},
        {"external-image codes", flagged(kVariantKeyHasExternalCodes, kVariantKeyExternalCodes, 0),
         flagged(kVariantKeyHasExternalCodes, kVariantKeyExternalCodes + 5, 2), true},
        {"swizzles", flagged(kVariantKeyHasSwizzles, kVariantKeySwizzles, 0),
         flagged(kVariantKeyHasSwizzles, kVariantKeySwizzles + 1, 0x10), true},
        {"draw buffers without the kernel's flag", none, byte(kVariantKeyDrawBuffers, 3), false},
        {"external-image flags without bit 38", none, byte(kVariantKeyExternalFlags + 3, 1),
         false},
        {"external-image codes without bit 37", none, byte(kVariantKeyExternalCodes + 5, 2),
         false},
        {"swizzles without bit 39", none, byte(kVariantKeySwizzles + 1, 0x10), false},
        {"byte 41", none, byte(41, 9), false},
        {"compile state", none, byte(kVariantKeyCompileState + 3, 9), false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.field);
        StageKernel* fs = StageKernel::Create(kHwStageFragment);
        fs->program = Hw()->defaultFragmentKernel->program;
        fs->info.textureUnitCount = 16;
        fs->keysDrawBuffers = row.drawBuffers ? 1 : 0;
        VariantKey base{}, changed{};
        row.base(&base);
        changed = base;
        row.changed(&changed);
        bool inserted = false;
        StageVariant* first = StageKernel::Select(fs, context_, base, &inserted);
        ASSERT_NE(first, nullptr);
        EXPECT_TRUE(inserted);
        StageVariant* second = StageKernel::Select(fs, context_, changed, &inserted);
        EXPECT_EQ(inserted, row.distinct);
        EXPECT_EQ(second != first, row.distinct);
        for (int pass = 0; pass < 2; ++pass) {
            EXPECT_EQ(StageKernel::Select(fs, context_, base, &inserted), first);
            EXPECT_FALSE(inserted);
            EXPECT_EQ(StageKernel::Select(fs, context_, changed, &inserted), second);
            EXPECT_FALSE(inserted);
        }
        EXPECT_EQ(fs->fragmentVariants.size(), row.distinct ? 2u : 1u);
        EXPECT_TRUE(fs->variants.empty());
        StageKernel::Release(fs, context_);
    }
}

// The fog-coordinate fields of a fragment key: the register (bits 10-14)
// and component (bits 15-16) of the fragment kernel's own fog input, else
// of the previous stage's fog output with bits 17-20 = 3; only while fog is
// in use (bit 5) and interpolated (bits 8-9 = 2).
TEST(FogCoordinateKey, CompletesTheFogFieldsFromTheStageThatHasTheCoordinate) {
    StageProgramInfo none{}, vertex{}, fragment{};
    vertex.hasFogCoordinate = 1;
    vertex.fogCoordinateRegister = 6;
    vertex.fogCoordinateComponent = 0;
    fragment.hasFogCoordinate = 1;
    fragment.fogCoordinateRegister = 9;
    fragment.fogCoordinateComponent = 2;
    constexpr uint64_t kFog = 0x20 | 0xC0 | uint64_t{2} << 8;  // linear, interpolated
    const struct {
        uint64_t head;
        const StageProgramInfo* fragment;
        const StageProgramInfo* previous;
        uint64_t want;
    } cases[] = {
        {kFog, &none, &vertex, kFog | uint64_t{6} << 10 | uint64_t{3} << 17},
        {kFog | uint64_t{0xF} << 17, &none, &vertex, kFog | uint64_t{6} << 10 | uint64_t{3} << 17},
        {kFog | uint64_t{0x7F} << 10, &fragment, &vertex,
         kFog | uint64_t{9} << 10 | uint64_t{2} << 15},
        {kFog, &none, &none, kFog},
        {kFog, &none, nullptr, kFog},
        {kFog & ~uint64_t{0x20}, &none, &vertex, kFog & ~uint64_t{0x20}},
        {(kFog & ~(uint64_t{3} << 8)) | uint64_t{1} << 8, &none, &vertex,
         (kFog & ~(uint64_t{3} << 8)) | uint64_t{1} << 8},
    };
    for (const auto& c : cases) {
        uint64_t head = c.head;
        CompleteFogCoordinateKey(*c.fragment, c.previous, &head);
        EXPECT_EQ(head, c.want) << std::hex << c.head;
    }
}

TEST_F(DrawStateTest, PipelineConfigurationSwitches) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    Draw3();
    const struct {
        int32_t from, to;
        bool full;
    } cases[] = {{0, 1, false}, {1, 3, false}, {3, 2, true}, {2, 3, false}, {3, 1, true},
                 {1, 0, true},  {0, 2, false}, {2, 0, true}, {0, 3, false}, {3, 0, true}};
    for (const auto& c : cases) {
        ASSERT_EQ(Hw()->pipelineConfiguration, c.from);
        Hw()->dirty = 0;
        HwContext::SetPipelineConfiguration(Hw(), context_, c.to);
        EXPECT_EQ((Hw()->dirty & kHwFullStateRequired) != 0, c.full) << c.from << " to " << c.to;
        EXPECT_EQ(Hw()->pipelineConfiguration, c.to);
    }
    // The last-stage enable bit followed the configurations back to 0.
    EXPECT_NE(Hw()->config0Control & 4, 0);
}

// A draw of the vertex and fragment stages after one that selected a
// geometry variant is not taken for an unchanged draw, even with nothing
// marked: the emitter selects again, without the geometry stage; the draw
// after it writes the primitive alone.
TEST_F(DrawStateTest, AVertexAndFragmentDrawAfterAGeometryDrawSelectsAgain) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    Draw3();
    StageKernel* gs = MakeKernel(kHwStageGeometry, context_);
    HwContext::BindGeometryKernel(Hw(), context_, gs);
    HwContext::SetPipelineConfiguration(Hw(), context_, 1);
    Draw3();
    ASSERT_EQ(Hw()->selectedKernels[kHwStageGeometry], gs);
    HwContext::SetPipelineConfiguration(Hw(), context_, 0);
    Hw()->dirty = 0;
    Hw()->dirtyI = 0;
    Hw()->stageGroupMask = 0;
    Draw3();
    EXPECT_EQ(Hw()->selectedKernels[kHwStageGeometry], nullptr);
    Mark();
    Draw3();
    EXPECT_EQ(Written().Summary(), "primitive");
    HwContext::BindGeometryKernel(Hw(), context_, nullptr);
    StageKernel::Release(gs, context_);
}

TEST_F(DrawStateTest, RebindingTheBoundKernelMarksNothing) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    Draw3();
    Hw()->dirty = 0;
    Hw()->stageGroupMask = 0;
    HwContext::BindVertexKernel(Hw(), context_, Hw()->vertexKernel);
    HwContext::BindFragmentKernel(Hw(), context_, Hw()->fragmentKernel);
    EXPECT_EQ(Hw()->dirty, 0u);
    EXPECT_EQ(Hw()->stageGroupMask, 0u);
}

// Restart compares a draw's indices with the restart index: a sequential
// draw has none, so a vertex numbered like the index splits nothing, in
// glDrawArrays and in glMultiDrawArrays (which takes the checks in full).
TEST_F(DrawStateTest, PrimitiveRestartLeavesSequentialDrawsWhole) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    Draw3();
    const struct {
        uint8_t enables;
        uint32_t index;
        std::vector<std::pair<uint32_t, uint32_t>> ranges;
    } cases[] = {
        {kRestartEnabled, 4, {{0, 10}}},
        {kRestartEnabled, 0, {{0, 10}}},
        {kRestartEnabled, 9, {{0, 10}}},
        {kRestartFixedIndex, 4, {{0, 10}}},
        {kRestartEnabled | kRestartFixedIndex, 4, {{0, 10}}},
        {0, 4, {{0, 10}}},  // restart off
    };
    const GLint first = 0;
    const GLsizei count = 10;
    const std::pair<const char*, std::function<void()>> draws[] = {
        {"glDrawArrays", [] { gl::glDrawArrays(GL_LINE_STRIP, 0, 10); }},
        {"glMultiDrawArrays", [&] { gl::glMultiDrawArrays(GL_LINE_STRIP, &first, &count, 1); }},
    };
    for (const auto& [name, draw] : draws) {
        for (const auto& c : cases) {
            context_->draw.restart = {c.enables, c.index, c.index};
            Mark();
            draw();
            std::vector<std::pair<uint32_t, uint32_t>> ranges;
            for (const BatchCommand& command : Written().commands) {
                if (std::string(command.name) == "primitive")
                    ranges.push_back({command[3], command[2]});
            }
            EXPECT_EQ(ranges, c.ranges) << name << " " << int(c.enables) << " " << c.index;
        }
    }
    context_->draw.restart = {0, 0, 0};
}

}  // namespace

namespace {

// The recompile message belongs to the compile of a variant's code (the
// GLSL stage kernels'): the built-in kernels' variants all take the
// kernel's program, so a second one compiles nothing and posts nothing,
// with debug output on or off.
TEST_F(DrawStateTest, AVariantThatCompilesNothingPostsNoRecompileMessage) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Draw3();
    const uint32_t before = DebugLoggedMessageCount(context_->debugOutput);
    // Keys are written as their writers do: with the key-changed bit.
    const auto setVertexKey = [&](uint64_t head) {
        Hw()->vertexKey.head = head;
        Hw()->stageKeyChanged = 1;
    };
    for (const uint8_t enabled : {1, 0}) {
        context_->debugOutput.enabled = enabled;
        setVertexKey(enabled != 0 ? 1 : 2);  // a new vertex variant
        Draw3();
        setVertexKey(0);  // the first one again
        Draw3();
        EXPECT_EQ(DebugLoggedMessageCount(context_->debugOutput), before) << int(enabled);
    }
    EXPECT_EQ(Hw()->vertexKernel->variants.size(), 3u);
    EXPECT_EQ(Hw()->droppedDraws, 0u);
}

// A list of more entries than 32 is gathered whole: one entry per
// component (as a matrix's columns give them), 40 entries of registers 0-9.
TEST_F(DrawStateTest, PushConstantGatheringTakesEveryEntryOfALongList) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Draw3();
    std::vector<uint32_t> words(1024);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = i + 1;
    GpuResource* resource = nullptr;
    ASSERT_TRUE(CreateInitializedGpuBuffer(&resource, Batch(), 4096, words.data()));
    StageKernel* kernel = StageKernel::Create(kHwStageFragment);
    kernel->program = Hw()->defaultFragmentKernel->program;
    CompiledStageProgram& p = kernel->program;
    p.pushConstantWord = 1;
    p.pushConstantCount = 40;
    for (uint16_t i = 0; i < 40; ++i)
        p.pushConstantList[i] = static_cast<uint16_t>((i / 4) << 8 | (0x10 << (i % 4)));
    kernel->info.pushConstantUnits = 5;
    Batch()->constantSwitch[1] = Batch()->constantSwitch[5] = 1;
    HwContext::BindFragmentKernel(Hw(), context_, kernel);
    StageKernel::Release(kernel, context_);
    HwSurfaceRecord& record = Hw()->shadow->buffers[kHwStageFragment][0];
    SurfaceStateRecord state{};
    BuildBufferSurfaceState(&state, resource->buffer, 4096);
    std::memcpy(record.state, state.dwords, sizeof(record.state));
    record.buffer = resource->buffer;
    uint32_t* staging = Hw()->constantStaging[kHwStageFragment];
    ASSERT_NE(staging, nullptr);
    std::fill(staging, staging + 40, 0xAAAAAAAAu);
    Hw()->stageGroupMask |= 1u << 8;  // the fragment constants must be gathered
    Draw3();
    std::vector<uint32_t> expected(40);
    for (uint32_t i = 0; i < 40; ++i) expected[i] = i + 1;
    EXPECT_EQ(std::vector<uint32_t>(staging, staging + 40), expected);
    record = HwSurfaceRecord{};
    HwContext::BindFragmentKernel(Hw(), context_, Hw()->defaultFragmentKernel);
    GpuResource::ReleaseAndDelete(resource, nullptr, &resource);
}

// Push constants are gathered only from inside the bound range of the
// uniform buffer and inside the buffer itself; components outside read 0.
TEST_F(DrawStateTest, PushConstantGatheringStaysInsideTheBoundRange) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Draw3();
    std::vector<uint32_t> words(1024);
    for (uint32_t i = 0; i < words.size(); ++i) words[i] = i + 1;
    GpuResource* resource = nullptr;
    ASSERT_TRUE(CreateInitializedGpuBuffer(&resource, Batch(), 4096, words.data()));
    StageKernel* kernel = StageKernel::Create(kHwStageFragment);
    kernel->program = Hw()->defaultFragmentKernel->program;
    CompiledStageProgram& p = kernel->program;
    p.pushConstantWord = 1;
    p.pushConstantCount = 3;
    for (uint16_t r = 0; r < 3; ++r) p.pushConstantList[r] = static_cast<uint16_t>(r << 8 | 0xF0);
    kernel->info.pushConstantUnits = 2;
    Batch()->constantSwitch[1] = Batch()->constantSwitch[5] = 1;
    HwContext::BindFragmentKernel(Hw(), context_, kernel);
    StageKernel::Release(kernel, context_);
    const struct {
        const char* what;
        uint32_t delta, range;
        std::vector<uint32_t> expected;  // the twelve gathered words
    } cases[] = {
        {"two registers of a 32-byte range", 16, 32, {5, 6, 7, 8, 9, 10, 11, 12, 0, 0, 0, 0}},
        {"a range past the buffer's end",
         4080,
         4096,
         {1021, 1022, 1023, 1024, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"a whole buffer", 0, 4096, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
    };
    HwSurfaceRecord& record = Hw()->shadow->buffers[kHwStageFragment][0];
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SurfaceStateRecord state{};
        BuildBufferSurfaceState(&state, resource->buffer, c.range);
        std::memcpy(record.state, state.dwords, sizeof(record.state));
        record.delta = c.delta;
        record.buffer = resource->buffer;
        uint32_t* staging = Hw()->constantStaging[kHwStageFragment];
        ASSERT_NE(staging, nullptr);
        std::fill(staging, staging + 12, 0xAAAAAAAAu);
        Hw()->stageGroupMask |= 1u << 8;  // the fragment constants must be gathered
        Draw3();
        EXPECT_EQ(std::vector<uint32_t>(staging, staging + 12), c.expected);
    }
    record = HwSurfaceRecord{};
    HwContext::BindFragmentKernel(Hw(), context_, Hw()->defaultFragmentKernel);
    GpuResource::ReleaseAndDelete(resource, nullptr, &resource);
}

TEST_F(DrawStateTest, AnImmediateConstantNearTheEndGoesIntoTheNextBatch) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    Draw3();
    Batch()->useLimit = Batch()->commandAreaSize;
    const uint32_t noop = 0;
    while (BatchBuffer::FreeBytes(Batch()) >= 4096)
        ASSERT_TRUE(BatchBuffer::Emit(Batch(), &noop, 1));
    const size_t before = simk_batch_count(fd_);
    const uint32_t value[4] = {1, 2, 3, 4};
    HwContext::EmitVertexConstantUpdate(Hw(), context_, 5, value);
    EXPECT_EQ(simk_batch_count(fd_), before + 1);
    const DecodedBatch next = DecodeBatch(Batch()->batchStart, BatchBuffer::WriteOffset(Batch()));
    const BatchCommand* constant = next.Find("vertex-immediate-constant");
    ASSERT_NE(constant, nullptr);
    EXPECT_EQ(constant->Field(1, 0, 8), 5u);
    EXPECT_EQ(constant->Field(1, 15, 1), 1u);
    EXPECT_EQ((*constant)[5], 4u);
}

}  // namespace

namespace {

// The primitive command of a draw that changes no state, against the words
// its rules give: header (with the predicate bit under conditional
// rendering), topology with the indexed bit, count, start vertex or index,
// instances (at least 1), start instance and, for indexed draws, the base
// vertex, all from the draw record and the vertex fetch. The fetched range
// starts, for every draw the set-up does not run for, at minus the base
// vertex of an indexed draw and at 0 otherwise (a non-indexed draw's base
// vertex field is ignored).
TEST_F(DrawStateTest, APrimitiveCommandFollowsTheDrawRecordAndTheVertexFetch) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    Draw3();
    Draw3();  // the emitter's rewrites of the second draw are done
    const struct {
        GLenum mode;
        uint32_t topology;
        int32_t first, count;
        bool indexed;
        GLenum indexType;
        uint32_t indexOffset;
        int32_t instanceCount;
        uint32_t baseInstance;
        bool reuse, clientOnly, predicate;
    } cases[] = {
        {GL_TRIANGLES, 4, 0, 3, false, 0, 0, 0, 0, false, false, false},
        {GL_LINE_STRIP, 3, 5, 9, false, 0, 4, 6, 6, false, false, false},
        {GL_LINES_ADJACENCY, 9, 2, 4, false, 0, 0, 2, 9, true, false, true},
        {GL_LINES, 2, 7, 8, false, 0, 0, 1, 3, false, true, false},
        {GL_TRIANGLE_FAN, 6, 3, 6, true, GL_UNSIGNED_SHORT, 40, 2, 1, false, false, false},
        {GL_TRIANGLE_STRIP, 5, 1, 4, true, GL_UNSIGNED_INT, 40, 0, 0, true, false, false},
        {GL_LINE_LOOP, 16, 9, 2, true, GL_UNSIGNED_BYTE, 40, 3, 8, false, false, true},
    };
    VertexFetchState& vf = context_->vertexFetch;
    DrawCallRecord& record = context_->draw.record;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.topology);
        vf.fetchFirstVertex = 11;  // the previous draw's
        record.baseVertex = c.indexed ? -2 : 5;
        vf.appendedVertexCount = 7;
        vf.appendedDrawCount = 5;
        vf.reuseVertexBuffers = c.reuse ? 1 : 0;
        vf.clientArraysOnly = c.clientOnly ? 1 : 0;
        record.indexed = c.indexed ? 1 : 0;
        record.indexType = c.indexType;
        record.indexOffset = c.indexOffset;
        record.indexStore = nullptr;
        record.instanceCount = c.instanceCount;
        record.baseInstance = c.baseInstance;
        context_->renderPredicateActive = c.predicate ? 1 : 0;
        Mark();
        HwDrawRange(context_, c.first, c.count, c.mode);
        const DecodedBatch written = Written();
        ASSERT_EQ(written.Summary(), "primitive");
        const uint32_t shift = c.indexType == GL_UNSIGNED_INT     ? 2
                               : c.indexType == GL_UNSIGNED_SHORT ? 1
                                                                  : 0;
        const uint32_t vertexOffset = (c.reuse ? 7u : 0u) - (c.indexed ? 2u : 0u);
        const uint32_t startInstance = c.reuse ? 5 : c.clientOnly ? 0 : c.baseInstance;
        const std::vector<uint32_t> expected = {
            0x7B000005u | (c.predicate ? 1u << 8 : 0u),
            c.topology | (c.indexed ? 1u << 8 : 0u),
            static_cast<uint32_t>(c.count),
            c.indexed ? c.first + (c.indexOffset >> shift) : c.first + vertexOffset,
            c.instanceCount > 0 ? static_cast<uint32_t>(c.instanceCount) : 1u,
            startInstance,
            c.indexed ? vertexOffset : 0u};
        EXPECT_EQ(written.commands[0].dwords, expected);
    }
    EXPECT_EQ(Hw()->droppedDraws, 0u);
}

// A fragment kernel with the quad flag is selected with the quad bit of its
// key while quads are drawn; the bit is cleared after the emission, and the
// next other primitive selects the variant without it again.
TEST_F(DrawStateTest, QuadsSelectTheQuadVariantOfAFlaggedFragmentKernel) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    Draw3();
    Draw3();
    StageKernel* fragment = Hw()->fragmentKernel;
    ASSERT_NE(fragment, nullptr);
    const StageVariant* triangles = fragment->current;
    fragment->quadFlag = 1;
    constexpr uint64_t kQuadBit = uint64_t{1} << 30;
    for (const GLenum mode : {GL_QUADS, GL_QUAD_STRIP}) {
        Mark();
        gl::glDrawArrays(mode, 0, 4);
        EXPECT_EQ(Written().Count("fragment-shader"), 1u);
        ASSERT_NE(fragment->current, nullptr);
        EXPECT_NE(VariantKeyHead(fragment->current->fragmentKey) & kQuadBit, 0u);
        EXPECT_EQ(VariantKeyHead(Hw()->fragmentKey) & kQuadBit, 0u);
        EXPECT_EQ(Hw()->stageKeyChanged, 1);
        EXPECT_NE(Hw()->stageGroupMask & 1u, 0u);
        // Back to triangles: the variant without the bit.
        Mark();
        Draw3();
        EXPECT_EQ(Written().Count("fragment-shader"), 1u);
        EXPECT_EQ(fragment->current, triangles);
    }
    // Without the flag quads take the triangles' variant and write the
    // primitive only.
    fragment->quadFlag = 0;
    Mark();
    gl::glDrawArrays(GL_QUADS, 0, 4);
    EXPECT_EQ(Written().Summary(), "primitive");
    EXPECT_EQ(fragment->current, triangles);
    EXPECT_EQ(Hw()->droppedDraws, 0u);
}

}  // namespace
