#include "hw/hw_context.h"

#include <cstring>

#include "compiler/backend/system_thread_routine.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/command_encoders.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "os/allocation.h"
#include "os/cache_policy.h"
#include "os/command_buffer.h"
#include "os/gpu_resource.h"
#include "os/libdrm_functions.h"
#include "os/os_buffer.h"

namespace {

constexpr uint8_t kInitialMode = 3;
// The system routine's address command and the usages of its buffers.
constexpr uint32_t kUsageSystemRoutine = 39;
constexpr uint32_t kUsageSystemDebug = 1;
constexpr uint32_t kRegisterMaskedControl = 0x20C0;

// A 16-byte-aligned zeroed block; the allocation's own pointer is stored in
// the word before the aligned start.
void* AllocateAligned(size_t bytes) {
    void* block = AllocateMemoryNoThrow(bytes + 16 + sizeof(void*), kNoThrow);
    if (block == nullptr) return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(block) + sizeof(void*);
    start = (start + 15) & ~uintptr_t{15};
    std::memcpy(reinterpret_cast<void*>(start - sizeof(void*)), &block, sizeof(void*));
    std::memset(reinterpret_cast<void*>(start), 0, bytes);
    return reinterpret_cast<void*>(start);
}

void FreeAligned(void* start) {
    if (start == nullptr) return;
    void* block = nullptr;
    std::memcpy(&block, static_cast<uint8_t*>(start) - sizeof(void*), sizeof(void*));
    FreeMemory(block);
}

void EmitZeroVertexPrimitive(BatchBuffer* batch, uint32_t topology) {
    uint32_t words[7];
    CopyCommand(words, CommandTemplates().primitive);
    words[1] = topology;
    HwAppend(batch, words, sizeof(words));
}

}  // namespace

int32_t HwGpuClass(const HardwareFeatureRecord& f) {
    if (f.classBits[0] != 0) return 1;
    if (f.classBits[1] != 0) return 0;
    if (f.classBits[2] != 0) return 2;
    if (f.classBits[3] != 0) return 3;
    return 0;
}

void InitHwContextEarly(HwContext* hw) {
    *hw = HwContext{};
    hw->mode = kInitialMode;
}

void MarkAllHwStateDirty(HwContext* hw) {
    hw->dirty = kHwDirtyAllBytes;
    hw->dirtyI = ~uint64_t{0};
}

void MarkHwStateDirtyForNewBatch(HwContext* hw) {
    hw->stageGroupMask = 0x00000FFF;
    const bool full = (hw->dirty & kHwFullStateRequired) != 0;
    hw->dirty = (kHwDirtyAllBytes & ~kHwFullStateRequired) | (full ? kHwFullStateRequired : 0);
    hw->dirtyI = (hw->dirtyI & 1) | 0x7E;
    if (HwStateShadow* s = hw->shadow) {
        for (int i = 0; i < kHwStages; ++i) {
            s->bufferSlotMask[i] = ~0u;
            s->imageSlotMask[i] = ~0u;
            s->textureSlotMask[i] = ~0u;
        }
        for (auto& edit : s->bindingTableEdit) edit[1] = (edit[1] & 0xFFFF) | (31u << 16);
        s->gatherPreceding = 0;
        s->renderTargetFlag = 0;
    }
}

bool HwContext::Init(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const HardwareFeatureRecord& features = batch->features;
    hw->shadow = static_cast<HwStateShadow*>(AllocateAligned(sizeof(HwStateShadow)));
    hw->shadowBlock = hw->shadow;
    if (hw->shadow == nullptr) return false;
    hw->rectangleShadow = static_cast<HwStateShadow*>(AllocateAligned(sizeof(HwStateShadow)));
    if (hw->rectangleShadow == nullptr) {
        Destroy(hw, context);
        return false;
    }
    hw->computeBlock = static_cast<HwComputeBlock*>(AllocateAligned(sizeof(HwComputeBlock)));
    if (hw->computeBlock == nullptr) {
        Destroy(hw, context);
        return false;
    }
    const int32_t gpuClass = HwGpuClass(features);
    ChooseL3Config3D(GetIntSetting(Setting::ZIV_l3CacheLayout3dOverride),
                     GetIntSetting(Setting::ZIV_l3CacheDCLayout3dOverride), gpuClass);
    ChooseL3ConfigCompute(GetIntSetting(Setting::ZIV_l3CacheLayoutComputeOverride), gpuClass);
    static constexpr int32_t kPolicyUsages[8] = {34, 35, 36, 37, 38, 39, 40, 30};
    uint32_t policies[8];
    for (int i = 0; i < 8; ++i) policies[i] = GetResourceCachePolicy(nullptr, kPolicyUsages[i]) & 7;
    ApplyTemplateCacheControl(policies);

    hw->stagingBlock = AllocateAligned(kConstantStagingBytes * kHwStages);
    hw->smallBlock = static_cast<uint8_t*>(AllocateAligned(64));
    hw->constantResource = new GpuBufferResource();
    if (hw->stagingBlock == nullptr || hw->smallBlock == nullptr ||
        hw->constantResource == nullptr) {
        Destroy(hw, context);
        return false;
    }
    // Laid out vertex, tessellation control, tessellation evaluation,
    // geometry, fragment, compute.
    uint8_t* staging = static_cast<uint8_t*>(hw->stagingBlock);
    static constexpr int kLayout[kHwStages] = {kHwStageVertex,   kHwStageTessControl,
                                               kHwStageTessEval, kHwStageGeometry,
                                               kHwStageFragment, kHwStageCompute};
    for (int i = 0; i < kHwStages; ++i) {
        hw->constantStaging[kLayout[i]] =
            reinterpret_cast<uint32_t*>(staging + i * kConstantStagingBytes);
    }
    hw->maskedControl = 0;
    InitHwStateShadow(hw->shadow, gpuClass, ChosenL3Configs().index3d);
    InitEntryBufferLimits(hw, context);
    InitEntryBufferShares(hw, context);
    hw->stampRegister =
        (gpuClass == 2 || gpuClass == 3) && features.registerChoice == 0 ? 0xB038 : 0x42008;
    hw->config0Control |= 1u << 2;
    hw->interpolationNibble = kInterpolationSmooth;
    hw->dirty = kHwDirtyAllBytes;
    hw->dirtyI = 0x7E;
    hw->pipelineMode = 0;
    hw->pipelineConfiguration = 0;
    hw->currentProgram = nullptr;
    hw->submittedBatchCounter = 0;
    hw->batchStartByte = 0;
    hw->drawScratch = 0;
    hw->batchStartWord = features.registerPreservingHwContext;
    hw->stageGroupMask = 0x00000FFF;
    for (int k = 0; k < 8; ++k) hw->renderTargetMap[k] = k;
    hw->renderTargetCount = 1;
    hw->destinationReadMask = hw->alphaTestMask = hw->logicOpMask = 0;

    // The first batch.
    EmitBatchStartState(hw, context);
    HwAppend(batch, hw->shadow->register7008, 12);
    EmitStateBaseAddress(hw, context);
    const int32_t cb2cr = GetIntSetting(Setting::ZIV_cb2cr);
    const uint8_t streamer = GetBoolSetting(Setting::ZIV_disableResourceStreamer) ? 0 : 1;
    uint8_t* sw = batch->constantSwitch;
    std::memset(sw, 0, sizeof(batch->constantSwitch));
    switch (cb2cr) {
        case -1:
        case 1:
            sw[1] = 1, sw[5] = 1;
            break;
        case 2:
            sw[1] = 1;
            break;
        case 3:
            sw[1] = 1, sw[6] = streamer;
            break;
        case 4:
            sw[1] = 1, sw[6] = streamer, sw[7] = streamer;
            break;
        case 5:
            sw[1] = 1, sw[6] = streamer, sw[2] = streamer;
            break;
        default:
            break;
    }
    sw[3] = (sw[5] != 0 || sw[2] != 0) ? 1 : 0;
    sw[4] = 1;
    HwAppend(batch, hw->shadow->partition->commands, 40);
    HwWriteBatchNullSurface(batch);
    EmitSystemRoutineSetup(hw, context);
    hw->dirty |= kHwFullStateRequired | kHwDirtyPushConstantsAll;

    // The built-in kernels draw while no program provides stages.
    hw->defaultVertexKernel = CreateBuiltInStageKernel(kHwStageVertex);
    hw->defaultFragmentKernel = CreateBuiltInStageKernel(kHwStageFragment);
    if (hw->defaultVertexKernel == nullptr || hw->defaultFragmentKernel == nullptr) {
        Destroy(hw, context);
        return false;
    }
    BindVertexKernel(hw, context, hw->defaultVertexKernel);
    BindFragmentKernel(hw, context, hw->defaultFragmentKernel);
    hw->initialized = 1;
    return true;
}

void HwContext::Destroy(HwContext* hw, GLContext* context) {
    StageKernel** kernels[] = {&hw->vertexKernel,        &hw->tessControlKernel,
                               &hw->tessEvalKernel,      &hw->geometryKernel,
                               &hw->fragmentKernel,      &hw->computeKernel,
                               &hw->defaultVertexKernel, &hw->defaultFragmentKernel};
    for (StageKernel** kernel : kernels) {
        StageKernel::Release(*kernel, context);
        *kernel = nullptr;
    }
    // The fetch reads the bound vertex kernel's input layout: not past it.
    if (context != nullptr) context->vertexFetch.inputLayout = nullptr;
    FreeAligned(hw->shadowBlock);
    hw->shadowBlock = nullptr;
    hw->shadow = nullptr;
    FreeAligned(hw->rectangleShadow);
    hw->rectangleShadow = nullptr;
    FreeAligned(hw->computeBlock);
    hw->computeBlock = nullptr;
    hw->lastComputeVariant = nullptr;
    FreeAligned(hw->stagingBlock);
    hw->stagingBlock = nullptr;
    for (auto& staging : hw->constantStaging) staging = nullptr;
    FreeAligned(hw->smallBlock);
    hw->smallBlock = nullptr;
    GpuResource::ReleaseAndDelete(hw->constantResource, nullptr, &hw->constantResource);
    if (hw->stageKernelContext != nullptr) hw->releaseStageKernelContext(hw->stageKernelContext);
    hw->stageKernelContext = nullptr;
    hw->initialized = 0;
}

void HwContext::EmitBatchStartState(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    batch->headerFlagA = hw->batchStartByte;
    batch->headerWord = static_cast<uint32_t>(hw->batchStartWord);
    HwAppend(batch, CommandTemplates().pipelineSelect3D, 4);
    if (batch->features.zeroVertexDraw != 0) EmitZeroVertexPrimitive(batch, 1);
    uint32_t aaLine[3];
    CopyCommand(aaLine, CommandTemplates().antialiasedLine);
    HwAppend(batch, aaLine, sizeof(aaLine));
    EmitL3Config3D(hw, context);
    if (batch->features.batchStartMark != 0 && hw->shadow != nullptr) {
        hw->shadow->batchStartMark = 1;
    }
    const uint32_t statistics = VertexFetchStatisticsCommand(true);
    HwAppend(batch, &statistics, 4);
    const CommandBuffer* buffer = batch->commandBuffer;
    if (buffer != nullptr && buffer->hardwareContext == nullptr) {
        HwRegisterWrite(batch, kRegisterMaskedControl,
                        hw->maskedControl != 0 ? 0x001C001C : 0x001C0000);
    }
}

namespace {

void EmitL3Config(HwContext* hw, GLContext* context, int32_t index) {
    BatchBuffer* batch = &context->device.batch;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    static constexpr uint32_t kRegisters[3] = {0xB010, 0xB020, 0xB024};
    for (int i = 0; i < 3; ++i) {
        s->registerImages[1 + i][1] = (s->registerImages[1 + i][1] & 3u) | kRegisters[i];
    }
    s->registerImages[1][2] = L3FirstRegisterValue(index, batch->features.alternateL3 != 0);
    s->registerImages[2][2] = L3Config(index).reg0xB020;
    s->registerImages[3][2] = L3Config(index).reg0xB024;
    HwPipelineSync(batch, PipelineSyncDefaults() | (1u << 1) | (1u << 20));
    if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
    for (int i = 1; i <= 3; ++i) HwAppend(batch, s->registerImages[i], 12);
}

}  // namespace

void HwContext::EmitL3Config3D(HwContext* hw, GLContext* context) {
    EmitL3Config(hw, context, hw->shadow != nullptr ? hw->shadow->l3ConfigIndex : 0);
}

void HwContext::EmitL3ConfigCompute(HwContext* hw, GLContext* context) {
    EmitL3Config(hw, context, ChosenL3Configs().indexCompute);
}

void HwContext::EmitStateBaseAddress(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    if (hw->shadow == nullptr) return;
    if (batch->features.stampedStall != 0) WriteStampedStall(hw, context);
    const uint32_t at = HwAppend(batch, hw->shadow->stateBaseAddress, 40);
    if (at == kNoOffset) return;
    const BatchHeap& heap = batch->heap[kHeapDynamicState];
    if (heap.buffer == nullptr) {
        batch->batchValid = 0;
        return;
    }
    const uint32_t* image = hw->shadow->stateBaseAddress;
    WriteRelocatedAddress(batch, at + 12, heap.buffer, image[3], 35, false);
    WriteRelocatedAddress(batch, at + 28, heap.buffer, heap.size + image[7], 35, false);
}

void HwContext::EnterRenderPipeline(HwContext* hw, GLContext* context) {
    if (hw->pipelineMode == 0) return;
    hw->pipelineMode = 0;
    WriteFenceStamp(hw, context);
    EmitInvalidateSequence(hw, context);
    BatchBuffer* batch = Batch(context);
    HwAppend(batch, CommandTemplates().pipelineSelect3D, 4);
    if (batch->features.zeroVertexDraw != 0) EmitZeroVertexPrimitive(batch, 4);
    EmitL3Config3D(hw, context);
    EmitStateBaseAddress(hw, context);
}

void HwContext::EnterComputePipeline(HwContext* hw, GLContext* context, bool force) {
    if (hw->pipelineMode == 2 && !force) return;
    BatchBuffer* batch = Batch(context);
    if (BatchBuffer::FreeBytes(batch) < kEmitCommandMargin) {
        batch->nearlyFull = 1;
        SubmitBatch(hw, context);
    }
    hw->pipelineMode = 2;
    WriteFenceStamp(hw, context);
    EmitInvalidateSequence(hw, context);
    HwAppend(batch, CommandTemplates().pipelineSelectCompute, 4);
    EmitL3ConfigCompute(hw, context);
    EmitStateBaseAddress(hw, context);
}

void HwContext::SetMaskedControlBits(HwContext* hw, GLContext* context, bool on) {
    hw->maskedControl = on ? 1 : 0;
    HwRegisterWrite(Batch(context), kRegisterMaskedControl, on ? 0x001C001C : 0x001C0000);
}

void HwContext::InitEntryBufferLimits(HwContext* hw, GLContext* /*context*/) {
    HwStateShadow* s = hw->shadow;
    const int32_t gt = s->gpuClass >= 0 && s->gpuClass < 4 ? s->gpuClass : 0;
    const uint32_t u = GetL3EntryBufferSize(gt, s->l3ConfigIndex);
    static constexpr uint32_t kA[4] = {512, 704, 512, 512};
    static constexpr uint32_t kB[4] = {32, 64, 32, 32};
    static constexpr uint32_t kC[4] = {288, 448, 288, 288};
    static constexpr uint32_t kD[4] = {192, 320, 192, 192};
    const uint32_t beyond = u > 16384 ? u - 16384 : 0;
    const uint32_t words[20] = {beyond >> 6, beyond >> 13,
                                2,           32,
                                kA[gt],      1,
                                10,          0,
                                kB[gt],      1,
                                512,         0,
                                kC[gt],      1,
                                10,          0,
                                kD[gt],      1,
                                512,         (u > 8192 ? u - 8192 : 0) >> 13};
    std::memcpy(s->entryBufferLimits, words, sizeof(words));
}

void HwContext::InitEntryBufferShares(HwContext* hw, GLContext* /*context*/) {
    HwStateShadow* s = hw->shadow;
    const uint32_t total = s->entryBufferLimits[1];
    const float f = static_cast<float>(total);
    const auto part = [f](float share) { return static_cast<uint32_t>(share * f); };
    const uint32_t shares[16] = {total,
                                 0,
                                 0,
                                 0,  // configuration 0
                                 part(0.4f),
                                 0,
                                 0,
                                 total - part(0.4f),
                                 part(0.2f),
                                 part(0.3f),
                                 total - part(0.2f) - part(0.3f),
                                 0,
                                 part(0.1f),
                                 part(0.3f),
                                 part(0.2f),
                                 total - part(0.1f) - part(0.3f) - part(0.2f)};
    std::memcpy(s->entryBufferShares, shares, sizeof(shares));
}

void HwContext::EmitSystemRoutineSetup(HwContext* hw, GLContext* context) {
    BatchBuffer* batch = Batch(context);
    const SystemRoutineRecord* record = BatchBuffer::GetSystemRoutine(batch);
    if (GetIntSetting(Setting::ZIV_enableSystemThread) != 1 || record == nullptr ||
        hw->shadow == nullptr) {
        return;
    }
    HwRegisterWrite(batch, 0x20C0, 0x00100010);
    HwRegisterWrite(batch, 0xE400, 0x00000010);
    HwRegisterWrite(batch, 0xF400, 0x00000010);
    if (record->code != nullptr && record->code->buffer != nullptr) {
        uint32_t address[2];
        CopyCommand(address, CommandTemplates().systemRoutinePointer);
        const uint32_t at = HwAppend(batch, address, sizeof(address));
        if (at != kNoOffset) {
            WriteRelocatedAddress(batch, at + 4, record->code->buffer, 0, kUsageSystemRoutine,
                                  false);
        }
    }
    // The routine writes its save area through the binding-table slot given
    // to it: a buffer surface of N entries (the save area's bytes) from the
    // null-surface template.
    OsBuffer* debug = record->save != nullptr ? record->save->buffer : nullptr;
    const uint32_t entries = record->descriptor != nullptr ? record->descriptor->saveBufferSize : 0;
    if (debug == nullptr || entries == 0) return;
    const uint32_t m = entries - 1;
    uint32_t state[8];
    std::memcpy(state, CommandTemplates().bufferSurface, sizeof(state));
    const uint32_t upper = (((state[0] >> 16) & 0xF003u) | 0x0360u) & 0x1FFFu;
    state[0] = (4u << 29) | (upper << 16) | (state[0] & 0xFFFFu);
    state[2] = (m & 0x7F) | (((m >> 7) & 0x3FFF) << 16);
    state[3] = (((m >> 21) & 0x3FF) << 21) | 3u;
    HwStateShadow* s = hw->shadow;
    for (int stage = 0; stage < kHwGraphicsStages; ++stage) {
        uint32_t surface = 0;
        if (!BatchBuffer::AllocateSurfaceState(batch, 32, 32, &surface)) return;
        if (uint8_t* at = BatchBuffer::Address(batch, surface)) std::memcpy(at, state, 32);
        WriteRelocatedAddress(batch, surface + 4, debug, 0, kUsageSystemDebug, true);
        uint32_t& pool = s->poolRecords[stage];
        pool = (pool & 0x1Fu) | ((surface & ~kSurfaceStateOffsetTag) & ~0x1Fu);
        uint32_t table = 0;
        if (!BatchBuffer::AllocateSurfaceState(batch, 4, 32, &table)) return;
        if (uint8_t* at = BatchBuffer::Address(batch, table)) std::memcpy(at, &pool, 4);
        uint32_t* pointer = s->bindingTablePointers[stage];
        pointer[1] = (pointer[1] & 0x1Fu) | ((table & ~kSurfaceStateOffsetTag) & ~0x1Fu);
        HwAppend(batch, pointer, 8);
    }
}
