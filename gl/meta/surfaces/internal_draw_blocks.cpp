#include "gl/meta/surfaces/internal_draw_blocks.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/variant_compile.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/hiz_record.h"
#include "gl/meta/internal_operations.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/batch_buffer.h"
#include "hw/clear_pipeline.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "hw/render_target_states.h"
#include "hw/stage_kernel.h"
#include "os/gpu_resource.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

constexpr uint32_t kUsageVertexData = 9;
constexpr uint32_t kUsageFirstSource = 346;
constexpr uint32_t kUsageSecondSource = 347;
constexpr uint32_t kUsageRenderTarget = 338;
constexpr uint32_t kUsageAuxiliary = 1178;
constexpr uint32_t kUsageKernelSlot[3] = {42, 43, 44};
constexpr uint32_t kUsageScratch = 45;
constexpr uint32_t kSyncStallAtScoreboard = 1u << 1;
constexpr uint32_t kSyncEveryFourth = 1u << 20;

constexpr int32_t kScissorMax = 16383;
constexpr uint32_t kRectVertexPitch = 24;
constexpr uint32_t kInternalBindingTableEntries = 76;

void StatePointer(BatchBuffer* batch, uint32_t header, uint32_t dword1) {
    const uint32_t words[2] = {header, dword1};
    HwAppendWords(batch, words, 2);
}

// One scissor axis: the inclusive range [low, high] of `start` + `size`
// pixels inside [0, 16383]; false when no pixel is left.
bool ScissorAxis(int32_t start, int32_t size, uint32_t* low, uint32_t* high) {
    if (size <= 0) return false;
    const int64_t first = start;
    const int64_t last = first + size - 1;
    if (last < 0 || first > kScissorMax) return false;
    *low = static_cast<uint32_t>(std::max<int64_t>(first, 0));
    *high = static_cast<uint32_t>(std::min<int64_t>(last, kScissorMax));
    return true;
}

}  // namespace

void EmitRasterVertexElements(GLContext* context) {
    // Element words: buffer 0, valid (bit 25), format (bits 24-16), source
    // offset; component controls 1 store, 2 zero.
    constexpr uint32_t kValid = 1u << 25;
    constexpr uint32_t kFourFloats = 0x11110000, kOneFloat = 0x10000000;
    uint32_t words[27] = {0x78090019, kValid, 0x22220000};
    uint32_t* element = words + 3;
    auto add = [&element](uint32_t format, uint32_t offset, uint32_t controls) {
        element[0] = kValid | format << 16 | offset;
        element[1] = controls;
        element += 2;
    };
    for (uint32_t offset : {0u, 16u, 32u}) add(0, offset, kFourFloats);
    add(0xD8, 48, kOneFloat);
    for (uint32_t i = 0; i < 8; ++i) add(0, 52 + 16 * i, kFourFloats);
    HwAppendWords(Batch(context), words, 27);
}

void EmitInternalScissor(GLContext* context, const int32_t* rectangle) {
    BatchBuffer* batch = Batch(context);
    uint32_t words[2] = {0, 0xFFFFFFFF};
    if (rectangle != nullptr) {
        uint32_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
        if (ScissorAxis(rectangle[0], rectangle[2], &x0, &x1) &&
            ScissorAxis(rectangle[1], rectangle[3], &y0, &y1)) {
            words[0] = x0 | y0 << 16;
            words[1] = x1 | y1 << 16;
        } else {
            // Minimum above maximum: no pixel passes.
            words[0] = 1u | 1u << 16;
            words[1] = 0;
        }
    }
    uint32_t offset = 0;
    if (!HwPlaceDynamicState(batch, words, sizeof(words), 32, &offset)) return;
    StatePointer(batch, 0x780F0000, offset);
}

void EmitInternalSamplerState(GLContext* context, uint32_t filter) {
    BatchBuffer* batch = Batch(context);
    const uint32_t state[4] = {filter == GL_LINEAR ? 0x00024000u : 0u, 2, 0, 0x92};
    uint32_t offset = 0;
    if (!HwPlaceDynamicState(batch, state, sizeof(state), 32, &offset)) return;
    const uint32_t words[10] = {0x782F0000, offset,     0x782B0000, 0,          0x782E0000,
                                0,          0x782C0000, 0,          0x782D0000, 0};
    HwAppendWords(batch, words, 10);
}

void EmitInternalBlendAndDepthState(GLContext* context, bool alphaOff, bool redOff, bool greenOff,
                                    bool blueOff, bool depthKernel) {
    BatchBuffer* batch = Batch(context);
    const uint32_t blend[2] = {0x00108021, 0x00000F0Bu | uint32_t{alphaOff} << 27 |
                                               uint32_t{redOff} << 26 | uint32_t{greenOff} << 25 |
                                               uint32_t{blueOff} << 24};
    // Depth test with function ALWAYS and depth writes for depth kernels.
    const uint32_t depth[3] = {0, 0, depthKernel ? 0x84000000u : 0u};
    const uint32_t colorCalc[6] = {1, 0, 0, 0, 0, 0};
    uint32_t blendAt = 0, depthAt = 0, colorCalcAt = 0;
    if (!HwPlaceDynamicState(batch, blend, sizeof(blend), 64, &blendAt) ||
        !HwPlaceDynamicState(batch, depth, sizeof(depth), 64, &depthAt) ||
        !HwPlaceDynamicState(batch, colorCalc, sizeof(colorCalc), 64, &colorCalcAt)) {
        return;
    }
    const uint32_t words[8] = {0x780E0000, colorCalcAt | 1, 0x78240000, blendAt | 1,
                               0x78250000, depthAt | 1,     0x78180000, 0xFF};
    HwAppendWords(batch, words, 8);
}

void EmitTessellationOffState(GLContext* context) {
    static constexpr uint32_t kWords[] = {
        0x781B0005, 0, 0,          0,          0, 0, 0,   // hull stage
        0x06800000,                                       // topology filter: every topology
        0x78190005, 0, 0,          3,          0, 0, 0,   // hull constants
        0x781C0002, 0, 0x427C0000, 0x42800000,            // tessellator
        0x781D0004, 0, 0,          0,          0, 0,      // domain stage
        0x781A0005, 0, 0,          3,          0, 0, 0};  // domain constants
    HwAppendWords(Batch(context), kWords, sizeof(kWords) / 4);
}

void EmitClipViewport(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    uint32_t offset = 0;
    if (!HwPlaceDynamicState(batch, kUnitClipViewport, sizeof(kUnitClipViewport), 64, &offset))
        return;
    StatePointer(batch, 0x78210000, offset);
}

void EmitInternalRasterSetup(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    uint32_t words[25] = {0x78120002, 0x00150000, 0x00000226, 0x0003FFE0,           // clip
                          0x78130005, 0x00003001, 0xA0010800, 0x4C004808, 0, 0, 0,  // setup
                          0x781F000C, 0x00400810};                                  // setup backend
    if (GetBoolSetting(Setting::ZIV_cullAtCL)) words[2] = 0x80006226;
    if (batch->features.triangleTracking != 0) words[1] &= ~(1u << 18);
    // The identity attribute swizzle, then four zero dwords.
    for (uint32_t i = 0; i < 8; ++i) words[13 + i] = (2 * i + 1) << 16 | 2 * i;
    HwAppendWords(batch, words, 25);
}

void EmitRectVertexBuffer(GLContext* context, const InternalRectVertices vertices) {
    EmitRasterVertexBuffer(context, &vertices[0][0], kRectVertexBytes, kRectVertexPitch);
}

void EmitRasterVertexBuffer(GLContext* context, const float* vertices, uint32_t bytes,
                            uint32_t pitch) {
    BatchBuffer* batch = Batch(context);
    OsBuffer* area = batch->internalVertexBuffer;
    const uint32_t at = batch->internalVertexUsed;
    if (uint64_t{at} + bytes > batch->internalVertexSize) {
        // The reservation failed to make room: drop the batch rather than
        // point the GPU past the area.
        batch->batchValid = 0;
    } else if (batch->internalVertexMapping != nullptr) {
        std::memcpy(batch->internalVertexMapping + at, vertices, bytes);
    }
    batch->internalVertexUsed += bytes;
    // The area's cache-control value never sets bit 20, which marks
    // per-instance data: every corner would read the first.
    const uint32_t control = area != nullptr && area->cachePolicy > 0
                                 ? (static_cast<uint32_t>(area->cachePolicy) << 16) & ~(1u << 20)
                                 : 0;
    const uint32_t words[5] = {0x78080003, pitch | control, 0, 0, 0};
    const uint32_t command = HwAppend(batch, words, sizeof(words));
    if (command == kNoOffset) return;
    WriteRelocatedAddress(batch, command + 8, area, at, kUsageVertexData, false);
    WriteRelocatedAddress(batch, command + 12, area, at + bytes - 1, kUsageVertexData, false);
}

void WriteSurfaceStateToHeap(GLContext* context, uint32_t usage, bool write,
                             const InternalSurfaceBinding& surface, uint32_t* offset) {
    BatchBuffer* batch = Batch(context);
    *offset = HwPlaceSurfaceState(batch, surface.state, surface.buffer, usage, write);
    if (*offset == 0 || (surface.state[6] & 1u) == 0) return;
    WriteRelocatedAddress(batch, (*offset | kSurfaceStateOffsetTag) + 24, surface.auxiliary,
                          surface.state[6], kUsageAuxiliary, false);
}

namespace {

// Writes the binding table with the three entries (0: not bound), its
// pointer and, on devices that need it, the render-target class register.
void PlaceInternalBindingTable(GLContext* context, const uint32_t offsets[3],
                               const uint32_t* destinationState) {
    BatchBuffer* batch = Batch(context);
    uint32_t table[kInternalBindingTableEntries] = {};
    table[16] = offsets[0] & ~0x1Fu;
    table[17] = offsets[1] & ~0x1Fu;
    table[32] = offsets[2] & ~0x1Fu;
    uint32_t tableAt = 0;
    if (!BatchBuffer::AllocateSurfaceState(batch, sizeof(table), 32, &tableAt)) return;
    if (uint8_t* at = BatchBuffer::Address(batch, tableAt)) std::memcpy(at, table, sizeof(table));
    StatePointer(batch, 0x782A0000, tableAt & ~kSurfaceStateOffsetTag);
    if (batch->features.renderTargetRegister != 0) {
        HwRegisterWrite(batch, 0x7010, (destinationState[0] >> 29) == 2 ? 0x20002000 : 0x20000000);
    }
}

}  // namespace

void EmitInternalBindingTable(GLContext* context, const InternalSurfaceBinding& first,
                              const InternalSurfaceBinding& second,
                              const InternalSurfaceBinding& destination) {
    uint32_t offsets[3] = {};
    WriteSurfaceStateToHeap(context, kUsageFirstSource, false, first, &offsets[0]);
    WriteSurfaceStateToHeap(context, kUsageSecondSource, false, second, &offsets[1]);
    WriteSurfaceStateToHeap(context, kUsageRenderTarget, true, destination, &offsets[2]);
    PlaceInternalBindingTable(context, offsets, destination.state);
}

void EmitInternalSourceBindingTable(GLContext* context, const InternalSurfaceBinding& source,
                                    const InternalSurfaceBinding& destination,
                                    bool bindDestination) {
    uint32_t offsets[3] = {};
    WriteSurfaceStateToHeap(context, kUsageFirstSource, false, source, &offsets[0]);
    if (bindDestination) {
        WriteSurfaceStateToHeap(context, kUsageRenderTarget, true, destination, &offsets[2]);
    }
    PlaceInternalBindingTable(context, offsets, destination.state);
}

void EmitInternalUrbConfiguration(GLContext* context) {
    EmitEntryBufferLayout(context, 0);
}

void EmitRasterUrbConfiguration(GLContext* context) {
    // The vertex row of the shadow's limits: start, entry count, maximum,
    // entry size.
    const uint32_t size = context->device.hw.shadow->entryBufferLimits[5];
    EmitEntryBufferLayout(context, size > 0 ? size - 1 : 0);
}

void EmitInternalFragmentStage(GLContext* context, const uint32_t* destination,
                               const FragmentVariantResult* compiled,
                               const FragmentVariantRecord* variant, uint32_t sampleCode,
                               const uint32_t* uberConstants) {
    BatchBuffer* batch = Batch(context);
    HwStateShadow* shadow = context->device.hw.shadow;
    const auto* k = reinterpret_cast<const FragmentCompiledKernel*>(compiled->kernel);
    // 1. The thread limit; a change stalls at the scoreboard first.
    uint32_t threads = k->maxThreadIndex;
    if (threads == 0xFFFFFFFFu) threads = ClearFragmentThreadLimit(shadow->gpuClass) - 1;
    if (batch->features.threadClamp != 0) threads = std::min<uint32_t>(threads, 7);
    threads &= 0xFF;
    if (threads != shadow->lastFragmentThreadLimit) {
        shadow->lastFragmentThreadLimit = threads;
        HwPipelineSync(batch, PipelineSyncDefaults() | kSyncStallAtScoreboard |
                                  HwEveryFourth(batch, kSyncEveryFourth));
    }
    // 2. The fragment-shader command. Every internal kernel reads its
    // interpolated coordinates (bit 10); bit 11 says push constants follow.
    // The kernel reads per-sample data (the sample number): one dispatch
    // per sample of a multisampled destination.
    const bool perSample = k->usage28Or29Flag != 0;
    // A kernel that reads the sample number on families 9 and 10 asks for
    // the index block (payload item 0x01) among its push constants.
    const bool indexBlock = (k->payloadItemMask & 0x01u) != 0;
    const bool constants = k->hasConstants != 0 || indexBlock;
    const uint32_t destinationCode = (destination[4] >> 3) & 7;
    uint32_t enables = (k->kernelPresent[0] != 0 ? 1u : 0u) | (k->kernelPresent[1] != 0 ? 2u : 0u) |
                       (k->kernelPresent[2] != 0 ? 4u : 0u);
    if ((destinationCode == 0 || perSample) && sampleCode != 0 && (enables & 1u) != 0) enables = 1;
    uint32_t command[8] = {0x78200006, 0, 0x04000000, 0, 0x07000000, 0, 0, 0};
    command[1] = variant->programOffsets[0];
    command[2] |= (k->bindingTableSize & 0xFF) << 18 | (k->samplerGroups & 7) << 27 |
                  (k->driverFlag != 0 ? 1u << 31 : 0u);
    command[3] = ScratchSizeCode(k->scratchSize);
    command[4] = enables | (k->driverModeA & 3) << 3 | (k->hasInputs != 0 ? 1u << 9 : 0u) |
                 1u << 10 | (constants ? 1u << 11 : 0u) | threads << 24;
    command[5] = (k->startValue[2] & 0x7F) | (k->startValue[1] & 0x7F) << 8 |
                 (k->startValue[0] & 0x7F) << 16;
    command[6] = variant->programOffsets[1];
    command[7] = variant->programOffsets[2];
    // 3. The windower: barycentric modes, depth output, thread dispatch and
    // per-pixel dispatch of a multisampled target.
    uint32_t windower[3] = {0x78140001, 0x20000184, 0};
    for (uint32_t i = 0; i < 6; ++i) {
        if (k->interpolationFlags[i] != 0) windower[1] |= 1u << (11 + i);
    }
    windower[1] |= (k->depthMode & 3) << 23;
    if (sampleCode != 0 && !perSample) windower[2] |= 1u << 31;
    GpuResource* code = variant->gpu.code;
    GpuResource* scratch = variant->gpu.scratch;
    const uint32_t at = HwAppend(batch, command, sizeof(command));
    if (at != kNoOffset) {
        OsBuffer* codeBuffer = code != nullptr ? code->buffer : nullptr;
        WriteRelocatedAddress(batch, at + 4, codeBuffer, command[1], kUsageKernelSlot[0], false);
        if (scratch != nullptr) {
            WriteRelocatedAddress(batch, at + 12, scratch->buffer, command[3], kUsageScratch, true);
        }
        for (int slot : {1, 2}) {
            if (command[5 + slot] == 0) continue;
            WriteRelocatedAddress(batch, at + 4 * (5 + slot), codeBuffer, command[5 + slot],
                                  kUsageKernelSlot[slot], false);
        }
    }
    HwAppendWords(batch, windower, 3);
    // 4. The constants the kernel reads.
    uint32_t constantCommand[7] = {0x78170005, 0, 0, 3, 0, 0, 0};
    if (constants) {
        // The index block, first when the kernel asks for it, then the
        // operation's own constants. The block gives the sample of each of
        // a thread's slots: 0, 1, 2, 3 in a dispatch per sample of a
        // multisampled destination; into a single-sampled one every slot is
        // a pixel of its own and shades sample 0.
        static constexpr uint32_t kPerSampleSlots[8] = {0x03020100, 0, 0, 0, 0, 0, 0, 0};
        static constexpr uint32_t kPixelSlots[8] = {};
        const uint32_t* indices = indexBlock && sampleCode == 0 ? kPixelSlots : kPerSampleSlots;
        uint32_t both[8 * 11] = {};
        const uint32_t* block = uberConstants != nullptr ? uberConstants : indices;
        uint32_t registers = uberConstants != nullptr ? 10 : 1;
        if (indexBlock && uberConstants != nullptr) {
            std::copy(indices, indices + 8, both);
            std::copy(uberConstants, uberConstants + 8 * 10, both + 8);
            block = both;
            registers = 11;
        }
        uint32_t offset = 0;
        if (HwPlaceDynamicState(batch, block, 32 * registers, 32, &offset)) {
            constantCommand[1] = registers;
            constantCommand[3] = offset | 3;
        }
    }
    HwAppendWords(batch, constantCommand, 7);
}

void EmitInternalDepthTargetState(GLContext* context, const RenderImageRecord* image,
                                  OsBuffer* destination, bool depthKernel) {
    BatchBuffer* batch = Batch(context);
    const HierDepthRecord* hiz = image != nullptr ? image->hizRecord : nullptr;
    if (!depthKernel || image == nullptr) {
        const HwCommandTemplates& t = CommandTemplates();
        HwAppendWords(batch, t.depthBuffer, 7);
        HwAppendWords(batch, t.stencilBuffer, 3);
        HwAppendWords(batch, t.hizBuffer, 3);
        return;
    }
    uint32_t depth[7];
    std::memcpy(depth, image->depthBufferCommand, sizeof(depth));
    depth[0] = 0x78050005;
    depth[1] = (depth[1] & ~(3u << 27) & ~(1u << 22)) | 2u << 27 | (hiz != nullptr ? 1u << 22 : 0u);
    if (destination != nullptr && destination->cachePolicy > 0) {
        depth[4] |= static_cast<uint32_t>(destination->cachePolicy);
    }
    const uint32_t at = HwAppend(batch, depth, sizeof(depth));
    if (at != kNoOffset) {
        WriteRelocatedAddress(batch, at + 8, destination, depth[2], kUsageRenderTarget, true);
    }
    const uint32_t stencil[3] = {0x78060001, 0, 0};
    HwAppendWords(batch, stencil, 3);
    uint32_t hizCommand[3] = {0x78070001, 0, 0};
    if (hiz != nullptr && hiz->buffer != nullptr) {
        hizCommand[1] = (hiz->buffer->pitch - 1) & 0x1FFFF;
        const uint32_t hizAt = HwAppend(batch, hizCommand, sizeof(hizCommand));
        if (hizAt != kNoOffset) {
            WriteRelocatedAddress(batch, hizAt + 8, hiz->buffer, 0, kUsageRenderTarget, true);
        }
    } else {
        HwAppendWords(batch, hizCommand, 3);
    }
}

bool BuildPlainSurfaceState(const OsBuffer* buffer, uint32_t format, uint32_t state[8]) {
    if (buffer == nullptr || buffer->layout == nullptr) return false;
    static constexpr uint32_t kTemplate[8] = {0xE31D0000, 0, 0, 0, 0, 0x00030000, 0, 0};
    std::memcpy(state, kTemplate, sizeof(kTemplate));
    BuildSourceSurfaceState(nullptr, nullptr, buffer, buffer->layout, 1, format, false, state);
    // A plain view: no multisampled-view flag.
    SetSurfaceStateField(state, 4, 6, 1, 0);
    return true;
}

void RetargetSurfaceToSubresource(uint32_t state[8], uint32_t base, uint32_t xBytes, uint32_t yRows,
                                  uint32_t bytesPerTexel, float* vertices) {
    const uint32_t x = bytesPerTexel != 0 ? xBytes / bytesPerTexel : 0;
    state[1] = base;
    SetSurfaceStateField(state, 5, 25, 7, x / 4);
    SetSurfaceStateField(state, 5, 20, 4, yRows / 2);
    SetSurfaceStateField(state, 5, 0, 4, 0);
    SetSurfaceStateField(state, 0, 28, 1, 0);
    SetSurfaceStateField(state, 3, 21, 11, 0);
    SetSurfaceStateField(state, 4, 7, 11, 0);
    const uint32_t rx = x % 4;
    const uint32_t ry = yRows % 2;
    if (rx == 0 && ry == 0) return;
    if (vertices != nullptr) {
        for (int v = 0; v < 3; ++v) {
            vertices[6 * v] += static_cast<float>(rx);
            vertices[6 * v + 1] += static_cast<float>(ry);
        }
    }
    SetSurfaceStateField(state, 2, 0, 14, (state[2] & 0x3FFF) + rx);
    SetSurfaceStateField(state, 2, 16, 14, ((state[2] >> 16) & 0x3FFF) + ry);
}

bool RetargetSurfaceToTextureLevel(const TextureObject* texture, int level, int index,
                                   uint32_t state[8], float* vertices) {
    const TextureSurface* storage = GetTextureStorage(texture);
    if (storage == nullptr || storage->buffer == nullptr || storage->buffer->layout == nullptr ||
        level < 0 || index < 0) {
        return false;
    }
    constexpr int32_t kCubeTarget = 4;
    const bool cube = texture->targetIndex == kCubeTarget;
    SubresourceOffsetRequest request{};
    request.mode = 3;
    request.mipLevel = static_cast<uint32_t>(level);
    request.cubeFace = cube ? static_cast<uint32_t>(index) : 7;
    request.arrayIndex = cube ? 0 : static_cast<uint32_t>(index);
    if (SurfaceLayout::GetSubresourceOffset(storage->buffer->layout, &request) != 0) return false;
    RetargetSurfaceToSubresource(state, request.tileAlignedOffset, request.tileX, request.tileY,
                                 storage->bitsPerElement / 8, vertices);
    return true;
}
