#include "os/command_buffer.h"

#include <syslog.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "dri/settings.h"
#include "os/allocation.h"
#include "os/libdrm_functions.h"

namespace {

constexpr const char* kBatchObjectName = "osklCmdBuff";
// Bytes of the batch CPU copy that submission clears: the header and the
// emitter's batch start.
constexpr uint32_t kClearedStartBytes = kBatchHeaderBytes + kBatchStartBytes;

void LogMessage(const char* message) {
    syslog(LOG_USER | LOG_DEBUG, "%s", message);
}

// Zeroed: a submission uploads the used range whole, alignment gaps
// between the pieces written included.
uint8_t* AllocateCopy(uint64_t bytes) {
    void* block = nullptr;
    if (posix_memalign(&block, kBatchAlignment, bytes) != 0) return nullptr;
    std::memset(block, 0, bytes);
    return static_cast<uint8_t*>(block);
}

void DropBo(drm_intel_bo*& bo) {
    if (bo != nullptr) GetLibdrmFunctions().boUnreference(bo);
    bo = nullptr;
}

void Store32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, sizeof(value));
}

uint32_t Load32(const uint8_t* at) {
    uint32_t value;
    std::memcpy(&value, at, sizeof(value));
    return value;
}

// A new buffer object of `objectBytes` with a CPU copy behind it that holds
// at least `capacity` bytes; the copy is reallocated (to `objectBytes`) only
// when it is missing or too small. Null when either allocation fails.
drm_intel_bo* AllocateBoWithCopy(CommandBuffer* buffer, uint64_t objectBytes, uint32_t capacity,
                                 uint8_t*& copy, uint32_t& copyCapacity) {
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    drm_intel_bo* bo =
        drm.boAlloc(buffer->device->bufmgr, kBatchObjectName, objectBytes, kBatchAlignment);
    if (bo == nullptr) return nullptr;
    if (copy == nullptr || capacity > copyCapacity) {
        std::free(copy);
        copy = AllocateCopy(objectBytes);
        if (copy == nullptr) {
            drm.boUnreference(bo);
            return nullptr;
        }
        copyCapacity = capacity;
    }
    return bo;
}

void ClearStateArea(CommandBuffer* buffer) {
    buffer->stateArea = nullptr;
    buffer->stateSize = 0;
    buffer->stateUsed = 0;
}

// Create step 6 and the end of every successful submission.
void ResetBatch(CommandBuffer* buffer) {
    buffer->position = 0;
    buffer->pendingLength = 0;
    ClearStateArea(buffer);
    buffer->relocationCount = 0;
    buffer->remaining = buffer->batchSize;
    if (buffer->batchBo != nullptr) GetLibdrmFunctions().gemBoClearRelocs(buffer->batchBo, 0);
}

// Counts one executed batch and waits for the first batch of the in-flight
// group when the group reaches the limit.
void TrackInFlight(CommandBuffer* buffer) {
    ++buffer->submittedCount;
    if (buffer->inFlightCount == 1) {
        DropBo(buffer->groupFirst);
        buffer->groupFirst = buffer->lastSubmitted;
    } else {
        DropBo(buffer->lastSubmitted);
    }
    GetLibdrmFunctions().boReference(buffer->batchBo);
    buffer->lastSubmitted = buffer->batchBo;
    if (++buffer->inFlightCount >= buffer->inFlightLimit) {
        if (buffer->groupFirst != nullptr) {
            WaitForBufferObjectIdle(buffer->groupFirst);
            DropBo(buffer->groupFirst);
        }
        buffer->inFlightCount = 0;
    }
}

// Closes, uploads and executes the current batch. A refused batch is put
// back exactly as it was, so that it can be retried or discarded.
bool ExecuteBatch(CommandBuffer* buffer) {
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    uint8_t savedStart[kClearedStartBytes];
    std::memcpy(savedStart, buffer->batchCopy, sizeof(savedStart));
    const uint32_t savedPosition = buffer->position;
    const uint32_t savedStateUsed = buffer->stateUsed;
    const uint32_t savedEnd = Load32(buffer->commandArea + savedPosition);
    const int savedRelocations = drm.gemBoGetRelocCount != nullptr
                                     ? drm.gemBoGetRelocCount(buffer->batchBo)
                                     : static_cast<int>(buffer->relocationCount);

    buffer->stateUsed += Load32(buffer->commandArea + 4) & kBatchStateUsedMask;
    // Never upload more than the state buffer holds.
    buffer->stateUsed = std::min(buffer->stateUsed, buffer->stateSize);
    Store32(buffer->commandArea + buffer->position, kBatchEndWord);
    buffer->position += 4;
    std::memset(buffer->batchCopy, 0, kClearedStartBytes);
    Store32(buffer->batchCopy, kBatchHeaderWord);
    buffer->position += kBatchHeaderBytes;

    int result = 0;
    if (buffer->stateBo != nullptr) {
        Store32(buffer->batchCopy + kStateRelocationOffset,
                static_cast<uint32_t>(buffer->stateBo->offset64 + kStateRelocationDelta));
        result = drm.boEmitReloc(buffer->batchBo, kStateRelocationOffset, buffer->stateBo,
                                 kStateRelocationDelta, kStateRelocationReadDomains, 0);
    }
    if (GetBoolSetting(Setting::ZIV_nullHardware)) Store32(buffer->batchCopy, kBatchEndWord);

    if (result == 0)
        result = drm.boSubdata(buffer->batchBo, 0, buffer->position, buffer->batchCopy);
    if (result == 0 && buffer->stateBo != nullptr && buffer->stateUsed != 0) {
        result = drm.boSubdata(buffer->stateBo, 0, buffer->stateUsed, buffer->stateCopy);
    }
    const int used = static_cast<int>((buffer->position + 7) & ~7u);
    if (result == 0) {
        result = buffer->hardwareContext != nullptr
                     ? drm.gemBoContextExec(buffer->batchBo, buffer->hardwareContext, used, 0)
                     : drm.boExec(buffer->batchBo, used, nullptr, 0, 0);
    }
    if (result != 0) {
        // Only the state relocation made above goes; the emitter's stay.
        drm.gemBoClearRelocs(buffer->batchBo, savedRelocations);
        std::memcpy(buffer->batchCopy, savedStart, sizeof(savedStart));
        Store32(buffer->commandArea + savedPosition, savedEnd);
        buffer->position = savedPosition;
        buffer->stateUsed = savedStateUsed;
        return false;
    }
    buffer->position = static_cast<uint32_t>(used);
    drm.gemBoClearRelocs(buffer->batchBo, 0);
    TrackInFlight(buffer);
    return true;
}

uint32_t BatchBytes(uint32_t size) {
    return size != 0 ? size : kDefaultBatchSize;
}

uint64_t BatchObjectBytes(uint32_t bytes) {
    return uint64_t{bytes} + kBatchExtraBytes;
}

// The fields of a current batch of `bytes` whose buffer object is set and
// whose CPU copy holds at least `bytes`.
void SetCurrentBatch(CommandBuffer* buffer, uint32_t bytes) {
    buffer->batchSize = bytes;
    buffer->remaining = bytes;
    buffer->position = 0;
    buffer->commandArea = buffer->batchCopy + kBatchHeaderBytes;
    buffer->relocationCapacity = BatchRelocationCapacity(bytes);
}

bool HeldElsewhere(const CommandBuffer* buffer, const drm_intel_bo* bo) {
    if (bo == buffer->lastSubmitted || bo == buffer->groupFirst) return true;
    if (buffer->throttleRing == nullptr) return false;
    for (uint32_t slot = 0; slot < buffer->ringSlotCount; ++slot) {
        if (buffer->throttleRing[slot] == bo) return true;
    }
    // A fence polls or waits on its batch's object until it retires.
    PlainLockGuard listGuard(buffer->fences.lock);
    for (const OsFence* fence = buffer->fences.first; fence != nullptr; fence = fence->next) {
        PlainLockGuard guard(fence->lock);
        if (fence->batch == bo) return true;
    }
    return false;
}

// The previous batch's buffer object for the next batch of `nextSize`, taken
// from the previous-batch slot, when it has the next batch's size, the GPU
// is done with it and nothing else here (the in-flight group, the frame
// throttle, a fence) holds it; null otherwise. Reused,
// it keeps the relocation lists it already has.
drm_intel_bo* TakeReusableBatch(CommandBuffer* buffer, uint32_t nextSize) {
    drm_intel_bo* bo = buffer->previousBatch;
    const uint32_t bytes = BatchBytes(nextSize);
    const LibdrmFunctions& drm = GetLibdrmFunctions();
    if (bo == nullptr || buffer->previousBatchBytes != BatchObjectBytes(bytes) ||
        bytes > buffer->batchCopyCapacity || drm.boBusy == nullptr || HeldElsewhere(buffer, bo) ||
        drm.boBusy(bo) != 0) {
        return nullptr;
    }
    buffer->previousBatch = nullptr;
    return bo;
}

}  // namespace

uint32_t BatchRelocationCapacity(uint32_t size) {
    uint64_t capacity = (uint64_t{size} + kBatchExtraBytes) / 8 - 3;
    return static_cast<uint32_t>(std::min<uint64_t>(capacity, kMaxBatchRelocations - 1));
}

CommandBuffer* CommandBuffer::Create(OsDevice* device) {
    if (device == nullptr) return nullptr;
    auto* buffer =
        static_cast<CommandBuffer*>(AllocateMemoryNoThrow(sizeof(CommandBuffer), kNoThrow));
    if (buffer == nullptr) return nullptr;
    std::memset(static_cast<void*>(buffer), 0, sizeof(CommandBuffer));
    buffer->device = device;
    buffer->fences.lock = CreatePlainLock();

    const int32_t frames = GetIntSetting(Setting::ZIV_throttleFrameLimit);
    buffer->ringSlotCount = static_cast<uint32_t>(frames > 0 ? frames : kDefaultThrottleFrames);
    const size_t ringBytes = sizeof(drm_intel_bo*) * buffer->ringSlotCount;
    buffer->throttleRing = static_cast<drm_intel_bo**>(AllocateArrayNoThrow(ringBytes, kNoThrow));
    if (buffer->throttleRing != nullptr) std::memset(buffer->throttleRing, 0, ringBytes);
    const int32_t limit = GetIntSetting(Setting::ZIV_throttleCmdBufLimit);
    buffer->inFlightLimit = static_cast<uint32_t>(limit > 0 ? limit : kDefaultInFlightLimit);
    AddDeviceUse(device);
    if (buffer->throttleRing == nullptr) {
        Release(buffer);
        FreeMemory(buffer);
        return nullptr;
    }

    const LibdrmFunctions& drm = GetLibdrmFunctions();
    if (drm.gemContextCreate != nullptr && drm.gemContextDestroy != nullptr &&
        drm.gemBoContextExec != nullptr) {
        buffer->hardwareContext = drm.gemContextCreate(device->bufmgr);
        if (buffer->hardwareContext == nullptr) LogMessage("KMD context support not available");
    } else {
        LogMessage("Libdrm context support not available");
    }

    if (!AllocateBatch(buffer, kDefaultBatchSize)) {
        Destroy(device, buffer);
        return nullptr;
    }
    ResetBatch(buffer);
    return buffer;
}

int CommandBuffer::Destroy(OsDevice* /*device*/, CommandBuffer* buffer) {
    if (buffer == nullptr) return 1;
    DropBo(buffer->lastSubmitted);
    DropBo(buffer->groupFirst);
    DropBo(buffer->previousBatch);
    if (buffer->throttleRing != nullptr) {
        for (uint32_t slot = 0; slot < buffer->ringSlotCount; ++slot) {
            DropBo(buffer->throttleRing[slot]);
        }
    }
    buffer->ringIndex = 0;
    buffer->inFlightCount = 0;
    if (buffer->hardwareContext != nullptr) {
        GetLibdrmFunctions().gemContextDestroy(buffer->hardwareContext);
        buffer->hardwareContext = nullptr;
    }
    std::free(buffer->batchCopy);
    std::free(buffer->stateCopy);
    buffer->batchCopy = nullptr;
    buffer->stateCopy = nullptr;
    DropBo(buffer->batchBo);
    DropBo(buffer->stateBo);
    Release(buffer);
    FreeMemory(buffer);
    return 1;
}

void CommandBuffer::Release(CommandBuffer* buffer) {
    RetireAllFences(buffer);
    if (buffer->device != nullptr) ReleaseDeviceUse(buffer->device);
    buffer->device = nullptr;
    FreeArray(buffer->throttleRing);
    buffer->throttleRing = nullptr;
    DestroyPlainLock(buffer->fences.lock);
    buffer->fences.lock = nullptr;
}

bool CommandBuffer::AllocateBatch(CommandBuffer* buffer, uint32_t size) {
    const uint32_t bytes = BatchBytes(size);
    DropBo(buffer->batchBo);
    const uint64_t objectBytes = BatchObjectBytes(bytes);
    drm_intel_bo* bo = AllocateBoWithCopy(buffer, objectBytes, bytes, buffer->batchCopy,
                                          buffer->batchCopyCapacity);
    if (bo == nullptr) {
        std::free(buffer->batchCopy);
        buffer->batchCopy = nullptr;
        buffer->batchCopyCapacity = 0;
        buffer->commandArea = nullptr;
        buffer->batchSize = 0;
        buffer->remaining = 0;
        buffer->position = 0;
        buffer->relocationCapacity = 0;
        return false;
    }
    buffer->batchBo = bo;
    SetCurrentBatch(buffer, bytes);
    return true;
}

uint8_t* CommandBuffer::AllocateStateBuffer(CommandBuffer* buffer, uint32_t size) {
    if (buffer->batchBo == nullptr) return nullptr;
    // A second state buffer for the same batch replaces the first.
    if (buffer->stateBo != nullptr) {
        DropBo(buffer->stateBo);
        buffer->remaining += buffer->stateSize;
        ClearStateArea(buffer);
    }
    if (size == 0 || size > buffer->remaining) return nullptr;
    drm_intel_bo* bo =
        AllocateBoWithCopy(buffer, size, size, buffer->stateCopy, buffer->stateCopyCapacity);
    if (bo == nullptr) {
        std::free(buffer->stateCopy);
        buffer->stateCopy = nullptr;
        buffer->stateCopyCapacity = 0;
        buffer->stateArea = nullptr;
        return nullptr;
    }
    buffer->stateBo = bo;
    buffer->stateArea = buffer->stateCopy;
    buffer->remaining -= size;
    buffer->stateSize = size;
    buffer->stateUsed = 0;
    return buffer->stateArea;
}

void CommandBuffer::DiscardBatch(CommandBuffer* buffer) {
    ResetBatch(buffer);
    DropBo(buffer->stateBo);
}

bool CommandBuffer::Submit(CommandBuffer* buffer, uint32_t /*ignoredA*/, uint32_t /*ignoredB*/,
                           uint32_t nextSize) {
    if (buffer->position != 0 && buffer->batchBo != nullptr && !ExecuteBatch(buffer)) {
        return false;
    }
    drm_intel_bo* reusable = TakeReusableBatch(buffer, nextSize);
    DropBo(buffer->previousBatch);
    buffer->previousBatch = buffer->batchBo;
    buffer->previousBatchBytes = BatchObjectBytes(buffer->batchSize);
    buffer->batchBo = nullptr;
    DropBo(buffer->stateBo);
    SignalFences(buffer);
    ClearStateArea(buffer);
    if (reusable != nullptr) {
        buffer->batchBo = reusable;
        SetCurrentBatch(buffer, BatchBytes(nextSize));
    } else if (!AllocateBatch(buffer, nextSize)) {
        return false;
    }
    ResetBatch(buffer);
    return true;
}

void CommandBuffer::SignalFences(CommandBuffer* buffer) {
    PlainLockGuard listGuard(buffer->fences.lock);
    OsFence* next = nullptr;
    for (OsFence* fence = buffer->fences.first; fence != nullptr; fence = next) {
        next = fence->next;
        PlainLockGuard guard(fence->lock);
        // A submitted fence stays flushed until a wait or a poll finds its
        // batch finished on the GPU; retired fences leave the list here.
        if (fence->state == kFenceCreated) {
            fence->state = kFenceFlushed;
            pthread_cond_broadcast(&fence->condition);
        }
        if (fence->state == kFenceRetired) OsFence::UnlinkLocked(fence);
    }
}

void CommandBuffer::RetireAllFences(CommandBuffer* buffer) {
    PlainLockGuard listGuard(buffer->fences.lock);
    OsFence* next = nullptr;
    for (OsFence* fence = buffer->fences.first; fence != nullptr; fence = next) {
        next = fence->next;
        PlainLockGuard guard(fence->lock);
        OsFence::RetireLocked(fence);
        pthread_cond_broadcast(&fence->condition);
        OsFence::UnlinkLocked(fence);
    }
}

void CommandBuffer::ThrottleFrame(CommandBuffer* buffer) {
    if (buffer->throttleRing == nullptr || buffer->ringSlotCount == 0) return;
    buffer->ringIndex = (buffer->ringIndex + 1) % buffer->ringSlotCount;
    drm_intel_bo*& slot = buffer->throttleRing[buffer->ringIndex];
    if (slot != nullptr) {
        WaitForBufferObjectIdle(slot);
        DropBo(slot);
    }
    slot = buffer->lastSubmitted;
    buffer->lastSubmitted = nullptr;
    buffer->inFlightCount = 0;
    DropBo(buffer->groupFirst);
}

void CommandBuffer::PreparePerfConfiguration(CommandBuffer* buffer, PerfQueryState* query,
                                             void* configuration) {
    OsDevice* device = buffer->device;
    const DeviceMetricsHooks& hooks = GetDeviceMetricsHooks();
    if (device->perfConfigChanged != 0) {
        if (hooks.fillRegisterConfiguration != nullptr) hooks.fillRegisterConfiguration(query);
        query->carriesRegisterConfiguration = 1;
        device->perfConfigChanged = 0;
    } else {
        query->carriesRegisterConfiguration = 0;
    }
    if (device->perfStateReset != 0) {
        device->perfStateReset = 0;
        buffer->lastPerfConfiguration = 0;
    }
    const bool differs =
        hooks.configurationDiffers != nullptr &&
        hooks.configurationDiffers(query, &buffer->lastPerfConfiguration, configuration);
    if (differs) {
        buffer->perfConfigurationPending = 1;
        query->registerWritesToSend = 1;
    } else {
        query->registerWritesToSend = 0;
    }
}

uint32_t CommandBuffer::GetReportContextTag(const CommandBuffer* /*buffer*/) {
    return kReportContextTag;
}

bool CommandBuffer::IsPerfConfigurationPending(const CommandBuffer* buffer) {
    return buffer->perfConfigurationPending != 0;
}

void CommandBuffer::ClearPerfConfigurationPending(CommandBuffer* buffer) {
    buffer->perfConfigurationPending = 0;
}

void CommandBuffer::NoteBatchStarted(CommandBuffer* /*buffer*/) {}

int OsDevice::Throttle(OsDevice* /*device*/, CommandBuffer* commandBuffer) {
    if (commandBuffer != nullptr) CommandBuffer::ThrottleFrame(commandBuffer);
    return 0;
}

int OsDevice::ThrottleOnSwap(OsDevice* /*device*/, CommandBuffer* commandBuffer) {
    if (commandBuffer != nullptr) CommandBuffer::ThrottleFrame(commandBuffer);
    return 0;
}
