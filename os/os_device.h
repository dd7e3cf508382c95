// The driver's handle on one GPU behind one DRM file descriptor.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/libdrm_functions.h"
#include "os/platform_types.h"

// What a screen hands to device creation: its DRM file descriptor and the
// description record that creation fills. The device never closes the fd.
struct OsDeviceScreen {
    int32_t fd;
    HardwareDescription* hardware;
};

// Entry points of the performance-metrics support, installed by that support
// when it starts; until then device creation skips the platform hand-over and
// the perf-query mode switch reports failure.
struct PerfQueryState;
struct DeviceMetricsHooks {
    bool (*setMetricsPlatform)(int32_t productFamily, const FeatureTable* features);
    bool (*enableMetricsSupport)(bool on);
    // Fills the query's register configuration from the platform's lists.
    bool (*fillRegisterConfiguration)(PerfQueryState* query);
    // True when the query's configuration word differs from *last, which it
    // then updates; false when metrics are unavailable.
    bool (*configurationDiffers)(PerfQueryState* query, uint32_t* last, void* record);
};
void SetDeviceMetricsHooks(const DeviceMetricsHooks* hooks);
const DeviceMetricsHooks& GetDeviceMetricsHooks();

// GL reset statuses answered by OsDevice::QueryResetStatus.
inline constexpr uint32_t kResetNone = 0;           // GL_NO_ERROR
inline constexpr uint32_t kResetGuilty = 0x8253;    // GL_GUILTY_CONTEXT_RESET
inline constexpr uint32_t kResetInnocent = 0x8254;  // GL_INNOCENT_CONTEXT_RESET
inline constexpr uint32_t kResetUnknown = 0x8255;   // GL_UNKNOWN_CONTEXT_RESET

inline constexpr int64_t kInitialMemoryBudget = 0x3FFFFFFF;
inline constexpr uint32_t kGpuTimestampRegister = 0x2358;
inline constexpr int kRendererNameSize = 250;

// The buffer classes of a device, by OsBuffer's imported flag: buffers the
// device allocated (0) and buffers opened by a global name (1), each with
// the totals it is counted in.
inline constexpr int kBufferClassCount = 2;
struct BufferClassTotals {
    std::atomic<int64_t>* count;
    std::atomic<int64_t>* bytes;
};

struct CommandBuffer;
struct OsBuffer;
struct SurfaceLayoutParams;
struct WindowBufferSlot;

struct OsDevice {
    char* rendererName;  // kRendererNameSize bytes
    uint8_t perfConfigChanged;
    uint8_t perfStateReset;
    PlatformRecord platform;
    FeatureTable features;
    WorkaroundTable workarounds;
    int32_t fd;
    drm_intel_bufmgr* bufmgr;
    // Totals of the buffers this device allocated and of those opened by a
    // global name. Threads of several contexts update them: relaxed atomics.
    std::atomic<int64_t> resourceBytes;
    std::atomic<int64_t> resourceCount;
    int64_t memoryBudget;  // most resource bytes in use when a buffer is allocated
    std::atomic<int64_t> importedCount;
    std::atomic<int64_t> importedBytes;
    BufferClassTotals bufferClasses[kBufferClassCount];
    int32_t useCount;  // changed only through AddDeviceUse / ReleaseDeviceUse
    uint32_t lastResetCount;

    // Creates and identifies a device; null on failure. The process id must
    // not be 0. The new device has use count 0: the caller adds its own use.
    static OsDevice* Create(const OsDeviceScreen* screen, int32_t processId);
    // The body of creation. Ends the process with status 1 when the hardware
    // cannot be identified.
    static void Initialize(OsDevice* device, const OsDeviceScreen* screen);
    // Frees the device and its buffer manager; null is ignored.
    static void Destroy(OsDevice* device);

    // Whether the GPU was reset for a command buffer's hardware context.
    // Without a command buffer the answer is kResetNone.
    static uint32_t QueryResetStatus(OsDevice* device, bool haveCommandBuffer,
                                     drm_intel_context* hardwareContext);
    // The GPU timestamp register, or 0 when it cannot be read.
    static uint64_t ReadGpuTimestamp(OsDevice* device);
    static int64_t GetMemoryBudget(const OsDevice* device) { return device->memoryBudget; }
    static int64_t GetResourceBytes(const OsDevice* device) {
        return device->resourceBytes.load(std::memory_order_relaxed);
    }

    static void NoteContextCurrent(OsDevice* device, void* commandBuffer);
    static void NoteContextReleased(OsDevice* device, void* commandBuffer);
    // Sets both perf flags to on and switches the metrics support; returns
    // the switch's success.
    static bool SetPerfQueryMode(OsDevice* device, bool on);
    static int ReadQuerySample(OsDevice* device);
    static bool EndDeviceQuery(OsDevice* device, uint32_t flag, uint64_t value);
    static int QueryCounterAvailability(OsDevice* device, bool* available);
    static int QueryVendorStateA(OsDevice* device, void* out);
    static int QueryVendorStateB(OsDevice* device, void* out);

    // Buffers of the device (os/os_buffer.cpp). Statuses: allocation 0
    // success, 2 refused, 3 out of memory or over budget; maps 0, 10 out of
    // memory, 7 other failure.
    static OsBuffer* AllocateBuffer(OsDevice* device, const SurfaceLayoutParams* params,
                                    const char* debugName, int* status);
    static OsBuffer* AllocatePersistentBuffer(OsDevice* device, CommandBuffer* commandBuffer,
                                              const SurfaceLayoutParams* params, uint32_t* pitch,
                                              int option);
    static OsBuffer* OpenBufferByName(OsDevice* device, uint32_t globalName, const char* debugName,
                                      const SurfaceLayoutParams* params, int32_t sharingKind);
    static OsBuffer* OpenSharedBuffer(OsDevice* device, uint32_t globalName, const uint32_t* width,
                                      const uint32_t* height, const uint32_t* formatCode,
                                      int32_t surfaceFormat);
    static OsBuffer* CreateDrawableBuffer(OsDevice* device, WindowBufferSlot* slot,
                                          uint32_t requestFlags, uint32_t width, uint32_t height,
                                          uint32_t highestMipLevel, uint32_t arraySize,
                                          uint32_t bitsOrFormatCode, uint32_t sampleCount);
    static int MapBuffer(OsDevice* device, OsBuffer* buffer, uint32_t flags, void** cpuPointer,
                         uint32_t* pitch, CommandBuffer* commandBuffer);
    static int UnmapBuffer(OsDevice* device, OsBuffer* buffer);
    static void WaitBufferIdle(OsDevice* device, OsBuffer* buffer);
    static void FreeBuffer(OsDevice* device, void* context, OsBuffer* buffer);
    static void ReleaseBuffer(OsDevice* device, OsBuffer* buffer);
    static bool GetBufferGlobalName(OsDevice* device, OsBuffer* buffer, uint32_t* name);
    static void NoteBufferUse(OsDevice* device, void* bufferOrCommandBuffer);
    static void* CreateSurfaceRecord(OsDevice* device, void* ownerArea);
    static void FreeSurfaceRecord(OsDevice* device, void* record);

    // Throttles and fences of a command buffer (os/command_buffer.cpp,
    // os/os_fence.cpp). The throttles return 0.
    static int Throttle(OsDevice* device, CommandBuffer* commandBuffer);
    static int ThrottleOnSwap(OsDevice* device, CommandBuffer* commandBuffer);
    static struct OsFenceHandle* CreateFence(OsDevice* device, CommandBuffer* commandBuffer);
    static void ReleaseFence(OsDevice* device, struct OsFenceHandle* handle);
    static uint32_t ClientWaitFence(OsDevice* device, struct OsFenceHandle* handle,
                                    CommandBuffer* commandBuffer, const uint64_t* timeout);
    static void ServerWaitFence(OsDevice* device, struct OsFenceHandle* handle);
};

// Atomically adds one use.
void AddDeviceUse(OsDevice* device);
// Atomically drops one use; the caller that drops the last one destroys the
// device. Returns true when the device was destroyed.
bool ReleaseDeviceUse(OsDevice* device);
// The current use count, read atomically.
int32_t DeviceUseCount(const OsDevice* device);

// The memory budget for a machine of pageCount pages of pageSize bytes (page
// sizes under 4096 count as 4096).
int64_t ComputeMemoryBudget(int64_t pageSize, int64_t pageCount);
