#include "os/os_buffer.h"

#include <atomic>
#include <cstdio>

#include "dri/settings.h"
#include "os/allocation.h"
#include "os/cache_policy.h"
#include "os/hardware_info.h"

namespace {

constexpr int kErrorOutOfMemory = -12;
constexpr int kErrorTimedOut = -62;
constexpr int64_t kIdleWaitNanoseconds = 100000000;
constexpr uint32_t kDiscardExtraBytes = 4096;
constexpr uint64_t kLargestForcedGttMap = 0xFFFFFF;

constexpr uint32_t kTilingNone = 0;
constexpr uint32_t kTilingX = 1;
constexpr uint32_t kTilingY = 2;

// Cache usages of imported and drawable buffers.
constexpr uint32_t kUsageSharedApi = 32;
constexpr uint32_t kUsageImported = 47;

std::atomic<SurfaceFormatForCodeFunction> g_surfaceFormatForCode{nullptr};

const LibdrmFunctions& Drm() {
    return GetLibdrmFunctions();
}

void AddTotal(std::atomic<int64_t>& total, int64_t value) {
    total.fetch_add(value, std::memory_order_relaxed);
}

// Subtracts without taking the total below 0.
void SubtractTotal(std::atomic<int64_t>& total, int64_t value) {
    int64_t current = total.load(std::memory_order_relaxed);
    while (!total.compare_exchange_weak(current, current > value ? current - value : 0,
                                        std::memory_order_relaxed)) {
    }
}

void CountIn(OsDevice* device, const drm_intel_bo* bo, bool imported) {
    const BufferClassTotals& totals = device->bufferClasses[imported ? 1 : 0];
    AddTotal(*totals.count, 1);
    AddTotal(*totals.bytes, static_cast<int64_t>(bo->size));
}

void CountOut(OsDevice* device, const drm_intel_bo* bo, bool imported) {
    const BufferClassTotals& totals = device->bufferClasses[imported ? 1 : 0];
    SubtractTotal(*totals.count, 1);
    SubtractTotal(*totals.bytes, static_cast<int64_t>(bo->size));
}

// Undoes an allocation or an import whose buffer object is counted.
void DropCounted(OsDevice* device, drm_intel_bo* bo, bool imported, SurfaceLayout* layout) {
    CountOut(device, bo, imported);
    Drm().boUnreference(bo);
    DestroySurfaceLayout(layout);
}

// Kernel tiling mode of a finished layout: Y 2, X 1, else 0.
uint32_t TilingOf(const SurfaceLayout* layout) {
    if (layout->desc.B(24)) return kTilingY;
    if (layout->desc.B(23)) return kTilingX;
    return kTilingNone;
}

bool IsLinear(const SurfaceLayout* layout) {
    return layout->desc.B(14);
}

OsBuffer* NewBuffer(OsDevice* device, SurfaceLayout* layout, drm_intel_bo* bo, bool imported,
                    int32_t sharingKind) {
    auto* buffer = static_cast<OsBuffer*>(AllocateMemoryNoThrow(sizeof(OsBuffer), kNoThrow));
    if (!buffer) return nullptr;
    buffer->device = device;
    buffer->layout = layout;
    buffer->pitch = layout->desc.pitch;
    buffer->pitchCopy = layout->desc.pitch;
    buffer->mappingMarker = 0;
    buffer->firstBatchStamp = 0;
    buffer->secondBatchStamp = 0;
    buffer->cachePolicy = -1;
    buffer->sharingKind = sharingKind;
    buffer->bo = bo;
    buffer->imported = imported ? 1 : 0;
    AddDeviceUse(device);
    return buffer;
}

// Pads the width of a two-field surface (format 354) for its X-tiled
// layout; the 1,280 step is that of the converted format 371.
uint32_t PadFieldWidth(uint32_t width, bool with1280Step) {
    if (width <= 512) return 512;
    if (width <= 1024) return 1024;
    if (with1280Step && width <= 1280) return 1280;
    return static_cast<uint32_t>(AlignUp(width, 2048));
}

void WaitIdle(drm_intel_bo* bo) {
    const LibdrmFunctions& drm = Drm();
    if (drm.gemBoWait) {
        while (drm.gemBoWait(bo, kIdleWaitNanoseconds) == kErrorTimedOut) {
        }
    } else {
        drm.boWaitRendering(bo);
    }
}

// Gives the buffer a fresh buffer object of its layout; on failure the old
// one is unmapped and kept.
void DiscardStorage(OsBuffer* buffer) {
    const LibdrmFunctions& drm = Drm();
    OsDevice* device = buffer->device;
    SurfaceLayout* layout = buffer->layout;
    drm_intel_bo* fresh =
        drm.boAlloc(device->bufmgr, "fixme_discarded",
                    static_cast<unsigned long>(layout->desc.size) + kDiscardExtraBytes,
                    layout->desc.baseAlignment);
    if (!fresh) {
        if (drm.boUnmap(buffer->bo) == 0) buffer->mappingMarker = 0;
        return;
    }
    const bool imported = buffer->imported != 0;
    CountIn(device, fresh, imported);
    if (!IsLinear(layout)) {
        uint32_t tiling = TilingOf(layout);
        drm.boSetTiling(fresh, &tiling, layout->desc.pitch);
    }
    CountOut(device, buffer->bo, imported);
    drm.boUnreference(buffer->bo);
    buffer->bo = fresh;
}

int MapStatus(int result) {
    return result == kErrorOutOfMemory ? kMapOutOfMemory : kMapOther;
}

}  // namespace

void SetSurfaceFormatForCodeFunction(SurfaceFormatForCodeFunction function) {
    g_surfaceFormatForCode.store(function, std::memory_order_release);
}

int32_t SurfaceFormatForBufferCode(uint32_t code) {
    SurfaceFormatForCodeFunction function = g_surfaceFormatForCode.load(std::memory_order_acquire);
    return function ? function(code) : kUnknownCodeSurfaceFormat;
}

void OsBuffer::SetCachePolicy(OsBuffer* buffer, const int32_t* value) {
    buffer->cachePolicy = *value;
}

uint32_t OsBuffer::GetHandle(const OsBuffer* buffer) {
    return static_cast<uint32_t>(buffer->bo->handle);
}

uint64_t OsBuffer::GetSize(const OsBuffer* buffer) {
    return buffer->bo->size;
}

void* OsBuffer::CurrentMapping(const OsBuffer* buffer) {
    return buffer->bo != nullptr ? buffer->bo->virt : nullptr;
}

OsBuffer* OsDevice::AllocateBuffer(OsDevice* device, const SurfaceLayoutParams* params,
                                   const char* debugName, int* status) {
    int ignored = 0;
    if (!status) status = &ignored;
    *status = kBufferRefused;
    if (device->resourceBytes.load(std::memory_order_relaxed) > device->memoryBudget) {
        *status = kBufferOutOfMemory;
        return nullptr;
    }

    SurfaceLayout* layout = CreateSurfaceLayout(params);
    if (!layout) return nullptr;

    const LibdrmFunctions& drm = Drm();
    drm_intel_bo* bo =
        drm.boAlloc(device->bufmgr, debugName, layout->desc.size, layout->desc.baseAlignment);
    if (!bo) {
        DestroySurfaceLayout(layout);
        *status = kBufferOutOfMemory;
        return nullptr;
    }
    CountIn(device, bo, false);

    uint32_t tiling = TilingOf(layout);
    if (drm.boSetTiling(bo, &tiling, layout->desc.pitch) != 0) {
        DropCounted(device, bo, false, layout);
        return nullptr;
    }

    OsBuffer* buffer = NewBuffer(device, layout, bo, false, kSharingAllocated);
    if (!buffer) {
        DropCounted(device, bo, false, layout);
        *status = kBufferOutOfMemory;
        return nullptr;
    }
    *status = kBufferOk;
    return buffer;
}

OsBuffer* OsDevice::AllocatePersistentBuffer(OsDevice* device, CommandBuffer*,
                                             const SurfaceLayoutParams* params, uint32_t* pitch,
                                             int) {
    int status = 0;
    OsBuffer* buffer = AllocateBuffer(device, params, "PersistentBuf", &status);
    if (buffer && pitch) *pitch = buffer->pitch;
    return buffer;
}

OsBuffer* OsDevice::OpenBufferByName(OsDevice* device, uint32_t globalName, const char* debugName,
                                     const SurfaceLayoutParams* params, int32_t sharingKind) {
    const LibdrmFunctions& drm = Drm();
    drm_intel_bo* bo = drm.boGemCreateFromName(device->bufmgr, debugName, globalName);
    if (!bo) {
        printf("Fatal error - failed to open resource %s ( %d ) \n", debugName,
               static_cast<int>(globalName));
        fflush(stdout);
        return nullptr;
    }
    CountIn(device, bo, true);

    uint32_t tiling = kTilingNone;
    uint32_t swizzle = 0;
    const int tilingResult = drm.boGetTiling(bo, &tiling, &swizzle);
    if (tilingResult != 0) {
        DropCounted(device, bo, true, nullptr);
        return nullptr;
    }
    drm.boDisableReuse(bo);

    SurfaceLayoutParams p = *params;
    switch (tiling) {
        case kTilingNone:
            p.flagsB |= SurfaceFlag(14);
            p.flagsB &= ~(SurfaceFlag(23) | SurfaceFlag(24));
            break;
        case kTilingX:
            p.flagsB &= ~(SurfaceFlag(14) | SurfaceFlag(24));
            p.flagsB |= SurfaceFlag(23);
            p.flagsA |= SurfaceFlag(4);
            break;
        case kTilingY:
            p.flagsB &= ~(SurfaceFlag(14) | SurfaceFlag(23));
            p.flagsB |= SurfaceFlag(24);
            break;
        default:
            break;
    }

    const uint32_t width = p.width;
    const uint32_t height = p.height;
    bool padded = false;
    if (p.format == 354 && tiling == kTilingX) {
        p.width = PadFieldWidth(width, false);
        p.height = static_cast<uint32_t>(AlignUp(height, 32));
        padded = true;
    } else if (IsPaddedRowFormat(p.format) || IsPlanarFormat(p.format)) {
        p.flagsB |= SurfaceFlag(14);
    } else if (p.format == 371) {
        p.format = 354;
        p.width = PadFieldWidth(width, true);
        p.height = static_cast<uint32_t>(AlignUp(height, 32));
        padded = true;
    }

    SurfaceLayout* layout = CreateSurfaceLayout(&p);
    if (!layout) {
        DropCounted(device, bo, true, nullptr);
        return nullptr;
    }
    if (padded) {
        layout->desc.width = width;
        layout->desc.height = height;
    }

    if (bo->size < layout->desc.size) {
        DropCounted(device, bo, true, layout);
        return nullptr;
    }

    const int32_t format = layout->desc.format;
    if (IsPaddedRowFormat(format) || IsPlanarFormat(format)) {
        const bool agrees = (tiling == kTilingX && layout->desc.B(23)) ||
                            (tiling == kTilingY && layout->desc.B(24)) ||
                            (tiling == kTilingNone && layout->desc.B(14));
        if (!agrees) {
            DropCounted(device, bo, true, layout);
            return nullptr;
        }
    }

    OsBuffer* buffer = NewBuffer(device, layout, bo, true, sharingKind);
    if (!buffer) {
        DropCounted(device, bo, true, layout);
        return nullptr;
    }
    layout->desc.cacheUsage = (sharingKind == kSharingApi && layout->desc.cacheUsage == 0)
                                  ? kUsageSharedApi
                                  : kUsageImported;
    buffer->cachePolicy = static_cast<int32_t>(
        GetResourceCachePolicy(nullptr, static_cast<int32_t>(layout->desc.cacheUsage)));
    return buffer;
}

OsBuffer* OsDevice::OpenSharedBuffer(OsDevice* device, uint32_t globalName, const uint32_t* width,
                                     const uint32_t* height, const uint32_t* formatCode,
                                     int32_t surfaceFormat) {
    SurfaceLayoutParams p{};
    p.resourceType = 2;
    p.format = surfaceFormat != 0 ? surfaceFormat : SurfaceFormatForBufferCode(*formatCode);
    p.flagsA = SurfaceFlag(28);
    p.sampleCount = 1;
    p.width = *width;
    p.height = *height;
    p.depth = 1;
    p.arraySize = 1;
    return OpenBufferByName(device, globalName, "ResourceBuf", &p, kSharingApi);
}

OsBuffer* OsDevice::CreateDrawableBuffer(OsDevice* device, WindowBufferSlot* slot,
                                         uint32_t requestFlags, uint32_t width, uint32_t height,
                                         uint32_t highestMipLevel, uint32_t arraySize,
                                         uint32_t bitsOrFormatCode, uint32_t sampleCount) {
    const auto bit = [requestFlags](int n) { return (requestFlags >> n) & 1u; };
    if (bit(0) && (bit(1) || bit(2))) return nullptr;
    if (!bit(0) && bit(1) && bit(2)) return nullptr;
    if (bit(2) && bit(3)) return nullptr;

    SurfaceLayoutParams p{};
    p.resourceType = 2;
    p.flagsB = SurfaceFlag(24);
    p.carriedWord1 = sampleCount > 1 ? 1 : 0;
    p.sampleCount = sampleCount;
    p.width = width;
    p.height = height;
    p.depth = 1;
    p.highestMipLevel = highestMipLevel;
    p.arraySize = arraySize;
    p.format = SurfaceFormatForBufferCode(bitsOrFormatCode);

    const auto useXTiling = [&p] { p.flagsB = (p.flagsB & ~SurfaceFlag(24)) | SurfaceFlag(23); };
    const auto useYTiling = [&p] { p.flagsB = (p.flagsB & ~SurfaceFlag(23)) | SurfaceFlag(24); };
    if (bit(3)) {
        p.flagsA |= SurfaceFlag(4);
        useXTiling();
    }
    if (bit(2)) {
        p.flagsA |= SurfaceFlag(3);
    } else if (bit(5)) {
        p.flagsA |= SurfaceFlag(3) | SurfaceFlag(6);
        p.format = 330;
    } else if (bit(4)) {
        if (bit(8)) {
            p.flagsA |= SurfaceFlag(17);
            p.format = 107;
        } else {
            p.flagsA |= SurfaceFlag(23);
            p.format = 330;
        }
    } else if (bit(7)) {
        p.flagsA |= SurfaceFlag(10);
        useXTiling();
    } else if (bit(6)) {
        p.flagsA |= SurfaceFlag(10);
        useYTiling();
    } else {
        switch (bitsOrFormatCode) {
            case 8:
                p.format = 107;
                break;
            case 16:
                p.format = 21;
                break;
            case 32:
                p.format = 23;
                break;
            case 64:
                p.format = 172;
                break;
            case 128:
                p.format = 212;
                break;
            default:
                return nullptr;
        }
        p.flagsA |= SurfaceFlag(17);
    }

    uint32_t usage = 46;
    if (bit(2)) {
        usage = 31;
    } else if (bit(4)) {
        usage = 49;
    } else if (bit(5)) {
        usage = 40;
    } else if (bit(6) || bit(7)) {
        usage = 42;
    } else if (bit(0) || bit(16) || bit(17) || bit(18)) {
        usage = 32;
    }
    p.cacheUsage = usage;

    // A window-system buffer shared under a global name is opened, not made.
    uint32_t sharedName = 0xFFFFFFFF;
    int32_t kind = 0;
    if (slot && slot->names) {
        struct Kind {
            int requestBit;
            int presence;
            int name;
        };
        constexpr Kind kKinds[] = {{16, 2, 0}, {17, 0, 1}, {18, 1, 2}};
        for (const Kind& k : kKinds) {
            if (!bit(k.requestBit) || !slot->names->present[k.presence]) continue;
            if (slot->names->names[k.name] == 0xFFFFFFFF) continue;
            sharedName = slot->names->names[k.name];
            kind = static_cast<int32_t>(1u << k.requestBit);
            break;
        }
    }

    OsBuffer* buffer = nullptr;
    if (sharedName != 0xFFFFFFFF) {
        buffer = OpenBufferByName(device, sharedName, "DrawableBuf", &p, kind);
    } else {
        int status = 0;
        buffer = AllocateBuffer(device, &p, "DrawableBuf", &status);
    }
    if (!buffer) return nullptr;
    buffer->cachePolicy =
        static_cast<int32_t>(GetResourceCachePolicy(nullptr, static_cast<int32_t>(usage)));
    if (bit(0) && slot) slot->buffer = buffer;
    return buffer;
}

int OsDevice::MapBuffer(OsDevice*, OsBuffer* buffer, uint32_t flags, void** cpuPointer,
                        uint32_t* pitch, CommandBuffer*) {
    const LibdrmFunctions& drm = Drm();
    if (flags & kMapDiscard) DiscardStorage(buffer);

    drm_intel_bo* bo = buffer->bo;
    const SurfaceLayout* layout = buffer->layout;
    int result;
    if ((flags & kMapCombinedNoWait) == kMapCombinedNoWait && drm.gemBoMapUnsynchronized2) {
        result = drm.gemBoMapUnsynchronized2(bo);
    } else if ((flags & kMapNoWait) && drm.gemBoMapUnsynchronized) {
        result = drm.gemBoMapUnsynchronized(bo);
    } else if (IsLinear(layout) && !(GetIntSetting(Setting::ZIV_forceGttResourceMapping) != 0 &&
                                     layout->desc.size <= kLargestForcedGttMap)) {
        result = drm.boMap(bo, 1);
    } else {
        result = drm.gemBoMapGtt(bo);
    }
    if (result != 0) return MapStatus(result);

    if (!(flags & kMapNoWait)) WaitIdle(bo);

    if (cpuPointer) *cpuPointer = bo->virt;
    if (pitch) *pitch = buffer->pitch;
    return kMapOk;
}

int OsDevice::UnmapBuffer(OsDevice*, OsBuffer* buffer) {
    if (Drm().boUnmap(buffer->bo) != 0) return 1;
    buffer->mappingMarker = 0;
    return 0;
}

void OsDevice::WaitBufferIdle(OsDevice*, OsBuffer* buffer) {
    WaitIdle(buffer->bo);
}

void OsDevice::FreeBuffer(OsDevice*, void*, OsBuffer* buffer) {
    if (!buffer) return;
    const LibdrmFunctions& drm = Drm();
    OsDevice* owner = buffer->device;
    if (buffer->bo->virt) drm.boUnmap(buffer->bo);
    CountOut(owner, buffer->bo, buffer->imported != 0);
    drm.boUnreference(buffer->bo);
    ReleaseDeviceUse(owner);
    DestroySurfaceLayout(buffer->layout);
    FreeMemoryNoThrow(buffer, kNoThrow);
}

void OsDevice::ReleaseBuffer(OsDevice* device, OsBuffer* buffer) {
    FreeBuffer(device, nullptr, buffer);
}

bool OsDevice::GetBufferGlobalName(OsDevice*, OsBuffer* buffer, uint32_t* name) {
    uint32_t value = 0;
    if (Drm().boFlink(buffer->bo, &value) != 0) return false;
    *name = value;
    return true;
}

void OsDevice::NoteBufferUse(OsDevice*, void*) {}

void* OsDevice::CreateSurfaceRecord(OsDevice*, void* ownerArea) {
    auto* record =
        static_cast<SurfaceRecord*>(AllocateMemoryNoThrow(sizeof(SurfaceRecord), kNoThrow));
    if (!record) return nullptr;
    record->zero = 0;
    record->ownerArea = ownerArea;
    return record;
}

void OsDevice::FreeSurfaceRecord(OsDevice*, void* record) {
    FreeMemoryNoThrow(record, kNoThrow);
}
