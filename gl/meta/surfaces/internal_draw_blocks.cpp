#include "gl/meta/surfaces/internal_draw_blocks.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "os/os_buffer.h"

namespace {

constexpr uint32_t kUsageVertexData = 9;
constexpr uint32_t kUsageFirstSource = 346;
constexpr uint32_t kUsageSecondSource = 347;
constexpr uint32_t kUsageRenderTarget = 338;
constexpr uint32_t kUsageAuxiliary = 1178;
constexpr int32_t kScissorMax = 16383;
constexpr uint32_t kRectVertexBytes = 72;
constexpr uint32_t kRectVertexPitch = 24;
constexpr uint32_t kInternalBindingTableEntries = 76;

void Append(BatchBuffer* batch, const uint32_t* words, uint32_t count) {
    HwAppend(batch, words, count * 4);
}

void StatePointer(BatchBuffer* batch, uint32_t header, uint32_t dword1) {
    const uint32_t words[2] = {header, dword1};
    Append(batch, words, 2);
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
    Append(Batch(context), words, 27);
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
    Append(batch, words, 10);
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
    Append(batch, words, 8);
}

void EmitTessellationOffState(GLContext* context) {
    static constexpr uint32_t kWords[] = {
        0x781B0005, 0, 0,          0,          0, 0, 0,   // hull stage
        0x06800000,                                       // topology filter: every topology
        0x78190005, 0, 0,          3,          0, 0, 0,   // hull constants
        0x781C0002, 0, 0x427C0000, 0x42800000,            // tessellator
        0x781D0004, 0, 0,          0,          0, 0,      // domain stage
        0x781A0005, 0, 0,          3,          0, 0, 0};  // domain constants
    Append(Batch(context), kWords, sizeof(kWords) / 4);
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
    Append(batch, words, 25);
}

void EmitRectVertexBuffer(GLContext* context, const float vertices[18]) {
    BatchBuffer* batch = Batch(context);
    OsBuffer* area = batch->internalVertexBuffer;
    const uint32_t at = batch->internalVertexUsed;
    if (uint64_t{at} + kRectVertexBytes > batch->internalVertexSize) {
        // The reservation failed to make room: drop the batch rather than
        // point the GPU past the area.
        batch->batchValid = 0;
    } else if (batch->internalVertexMapping != nullptr) {
        std::memcpy(batch->internalVertexMapping + at, vertices, kRectVertexBytes);
    }
    batch->internalVertexUsed += kRectVertexBytes;
    const uint32_t control = area != nullptr && area->cachePolicy > 0
                                 ? static_cast<uint32_t>(area->cachePolicy) << 16
                                 : 0;
    const uint32_t words[5] = {0x78080003, kRectVertexPitch | control, 0, 0, 0};
    const uint32_t command = HwAppend(batch, words, sizeof(words));
    if (command == kNoOffset) return;
    WriteRelocatedAddress(batch, command + 8, area, at, kUsageVertexData, false);
    WriteRelocatedAddress(batch, command + 12, area, at + kRectVertexBytes - 1, kUsageVertexData,
                          false);
}

void WriteSurfaceStateToHeap(GLContext* context, uint32_t usage, bool write,
                             const InternalSurfaceBinding& surface, uint32_t* offset) {
    BatchBuffer* batch = Batch(context);
    *offset = HwPlaceSurfaceState(batch, surface.state, surface.buffer, usage, write);
    if (*offset == 0 || (surface.state[6] & 1u) == 0) return;
    WriteRelocatedAddress(batch, (*offset | kSurfaceStateOffsetTag) + 24, surface.auxiliary,
                          surface.state[6], kUsageAuxiliary, false);
}

void EmitInternalBindingTable(GLContext* context, const InternalSurfaceBinding& first,
                              const InternalSurfaceBinding& second,
                              const InternalSurfaceBinding& destination) {
    BatchBuffer* batch = Batch(context);
    uint32_t offsets[3] = {};
    WriteSurfaceStateToHeap(context, kUsageFirstSource, false, first, &offsets[0]);
    WriteSurfaceStateToHeap(context, kUsageSecondSource, false, second, &offsets[1]);
    WriteSurfaceStateToHeap(context, kUsageRenderTarget, true, destination, &offsets[2]);
    uint32_t table[kInternalBindingTableEntries] = {};
    table[16] = offsets[0] & ~0x1Fu;
    table[17] = offsets[1] & ~0x1Fu;
    table[32] = offsets[2] & ~0x1Fu;
    uint32_t tableAt = 0;
    if (!BatchBuffer::AllocateSurfaceState(batch, sizeof(table), 32, &tableAt)) return;
    if (uint8_t* at = BatchBuffer::Address(batch, tableAt)) std::memcpy(at, table, sizeof(table));
    StatePointer(batch, 0x782A0000, tableAt & ~kSurfaceStateOffsetTag);
    if (batch->features.renderTargetRegister != 0) {
        HwRegisterWrite(batch, 0x7010, (destination.state[0] >> 29) == 2 ? 0x20002000 : 0x20000000);
    }
}
