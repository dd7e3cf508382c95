#include "hw/hw_context_setup.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/meta/surfaces/upload_buffer.h"
#include "gl/query/perf_counter_sets.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/shadow_updates.h"
#include "os/allocation.h"
#include "os/command_buffer.h"
#include "os/hardware_info.h"
#include "os/os_device.h"
#include "os/surface_layout_limits.h"

namespace {

// The device's sample count (8), lowered to the largest count whose samples
// of a 16-byte pixel the family's layouts hold: GL_RGBA32F and the 32-bit
// integer RGBA formats must take up to GL_MAX_SAMPLES (and the per-type
// maxima), so no larger count may be answered (4 before family 12).
constexpr int32_t kDeviceMaxSamples = 8;
constexpr uint32_t kWidestColorElementBits = 128;

int32_t ContextMaxSamples() {
    const HardwareInfo* device = GetHardwareInfo();
    int32_t samples = kDeviceMaxSamples;
    while (device != nullptr && samples > 4 &&
           !SampleBitsFit(samples, kWidestColorElementBits, device->CoreFamily())) {
        samples /= 2;
    }
    return samples;
}

// Stage-group bit of the fragment constants, set when the fragment variant
// key changes.
constexpr uint32_t kGroupFragmentConstants = 1u << 6;

// Sets `count` bits of the key's byte `byte` from `low`; a change marks the
// fragment constants.
void SetKeyBits(HwContext& hw, int byte, int low, int count, uint32_t value) {
    const int shift = 8 * byte + low;
    const uint64_t mask = ((uint64_t{1} << count) - 1) << shift;
    if (!SetVariantKeyHeadBits(&hw.fragmentKey, mask, uint64_t{value} << shift)) return;
    hw.stageKeyChanged = 1;
    hw.stageGroupMask |= kGroupFragmentConstants;
}

}  // namespace

UploadBufferFactory* UploadBufferFactory::New() {
    void* memory = AllocateMemoryNoThrow(sizeof(UploadBufferFactory), kNoThrow);
    return memory != nullptr ? new (memory) UploadBufferFactory() : nullptr;
}

void UploadBufferFactory::Delete() {
    this->~UploadBufferFactory();
    FreeMemory(this);
}

UploadBuffer* UploadBufferFactory::Create() {
    auto* buffer =
        static_cast<UploadBuffer*>(AllocateMemoryNoThrow(sizeof(UploadBuffer), kNoThrow));
    if (buffer != nullptr) Initialise(buffer);
    return buffer;
}

void UploadBufferFactory::Destroy(UploadBuffer* buffer) {
    FreeMemory(buffer);
}

void UploadBufferFactory::Initialise(UploadBuffer* buffer) {
    std::memset(static_cast<void*>(buffer), 0, sizeof(*buffer));
    buffer->persistentMapping = 1;
    buffer->storageOption = 1;
}

int InitHwContextLimits(GLContext* context) {
    ContextGLState& gl = context->glState;
    // Line widths: granularity 0.5, smooth 0 to 7.9921875 - 1, aliased up to
    // 7; points: aliased 1 (0.125 rounded up) to 255 (255.875 rounded down).
    gl.limits = RasterLimits{
        255, 1.0f, 1.0f, 255.0f, 0.125f, 7, 0.0f, 7.9921875f - 1.0f, 0.5f, ContextMaxSamples()};
    gl.textures.fixedUnitCount = std::clamp(GetIntSetting(Setting::ZIV_maxTextureUnits), 0, 8);
    ContextDeviceBlock& device = context->device;
    device.bufferClassTable = device.device != nullptr ? device.device->bufferClasses : nullptr;
    device.bufferClassWord = 0;
    device.uploadFactory = UploadBufferFactory::New();
    if (device.uploadFactory == nullptr) return 0;
    SetKeyBits(device.hw, 0, 0, 4, 2);
    HwContext& hw = device.hw;
    hw.sendStatePerPrimitive = GetBoolSetting(Setting::ZIV_sendStatePerPrimitive) ? 1 : 0;
    hw.flushCachesPerPrimitive = GetBoolSetting(Setting::ZIV_flushGPUCachesPerPrimitive) ? 1 : 0;
    hw.flushBatchPerPrimitive = GetBoolSetting(Setting::ZIV_flushCommandBufferPerPrimitive) ? 1 : 0;
    hw.finishPerPrimitive = GetBoolSetting(Setting::ZIV_finishPerPrimitive) ? 1 : 0;
    void* memory = AllocateMemoryNoThrow(sizeof(PerformanceQueryRegistry), kNoThrow);
    if (memory == nullptr) return 0;
    device.perfRegistry = new (memory) PerformanceQueryRegistry();
    FillPerformanceQueryRegistry(device.perfRegistry, device.platform.ProductFamily());
    return 1;
}

void InitHwFixedFunctionState(GLContext* context) {
    HwContext& hw = context->device.hw;
    hw.stateEmittedSinceDraw = 1;
    UpdateHwDitherEnable(context);  // GL_DITHER is on by default
    LoadHwRenderTargetMap(context);
    UpdateHwCullState(context);  // no culling, counter-clockwise front faces
    // The line stipple of GL's defaults (factor 1, pattern 0xFFFF): the
    // command's template holds a repeat count of 0 and an empty pattern,
    // which a draw that enables the stipple without setting it would send.
    UpdateHwLineStipple(context);
    context->glState.blend.indexMask = 255;
    SetKeyBits(hw, 0, 0, 4, 3);
    SetKeyBits(hw, 0, 5, 1, 0);  // fog not in use
    SetKeyBits(hw, 0, 6, 2, 0);
    SetKeyBits(hw, 2, 1, 4, 3);
    SetKeyBits(hw, 1, 0, 2, 2);
    // The fog factors for density 1, start 0 and end 1; fog is not in use,
    // so nothing is marked.
    if (auto* aux = reinterpret_cast<float*>(hw.smallBlock)) {
        static constexpr float kFogFactors[8] = {0.0f, 0.0f, 0.0f,       0.0f,
                                                 1.0f, 1.0f, 1.442695f, 1.2011224f};
        std::memcpy(aux, kFogFactors, sizeof(kFogFactors));
    }
}

void ReleaseHwContextRecords(GLContext* context) {
    ContextDeviceBlock& block = context->device;
    if (block.perfRegistry != nullptr) {
        block.perfRegistry->~PerformanceQueryRegistry();
        FreeMemory(block.perfRegistry);
        block.perfRegistry = nullptr;
    }
    if (block.uploadFactory != nullptr) {
        block.uploadFactory->Delete();
        block.uploadFactory = nullptr;
    }
}

int TeardownHwContext(GLContext* context) {
    ContextDeviceBlock& block = context->device;
    ReleaseHwContextRecords(context);
    block.fixedVertexCache.Clear(context);
    block.texEnvCache.Clear(context);
    HwContext::Destroy(&block.hw, context);
    BatchBuffer::Release(&block.batch);
    if (block.commandBuffer != nullptr) {
        CommandBuffer::Destroy(block.device, block.commandBuffer);
        block.commandBuffer = nullptr;
    }
    if (block.device != nullptr) {
        ReleaseDeviceUse(block.device);
        block.device = nullptr;
    }
    return 1;
}
