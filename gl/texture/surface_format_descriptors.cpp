#include "gl/texture/surface_format_descriptors.h"

#include <GL/glext.h>

#include <array>
#include <cstddef>

#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

namespace {

constexpr SurfaceFormatDescriptor kTable[kStorageFormatCount] = {
#define STORAGE_FORMAT(row, base, type, renderable, compressed, r, g, b, e, a, l, i, d, s, bits, \
                       flags, bw, bh, token, hw, hwLinear)                                       \
    {base, type, renderable, compressed, r,  g,  b,     e,  a,        l, i,                      \
     d,    s,    bits,       flags,      bw, bh, token, hw, hwLinear, {}},
#include "gl/texture/storage/storage_format_table.inc"
#undef STORAGE_FORMAT
};

std::array<uint32_t, kSurfaceFormatCodeCount> g_hwFormats = {
#include "gl/texture/storage/hw_surface_format_table.inc"
};

}  // namespace

const SurfaceFormatDescriptor* StorageFormatTable() {
    return kTable;
}

const SurfaceFormatDescriptor* StorageFormatRow(int row) {
    return row >= 0 && row < kStorageFormatCount ? &kTable[row] : nullptr;
}

const SurfaceFormatDescriptor* StorageFormatOfToken(int32_t token) {
    for (const SurfaceFormatDescriptor& f : kTable) {
        if (f.formatToken == token) return &f;
    }
    return nullptr;
}

int StorageFormatRowIndex(const SurfaceFormatDescriptor* format) {
    for (int row = 0; row < kStorageFormatCount; ++row) {
        if (format == &kTable[row]) return row;
    }
    return -1;
}

const SurfaceFormatDescriptor* NoFormatDescriptor() {
    return &kTable[kNoFormatRow];
}

uint32_t* SurfaceFormatCapabilityTable() {
    return g_hwFormats.data();
}

uint32_t HwSurfaceFormatCapability(int32_t code) {
    if (code < 0 || code >= kSurfaceFormatCodeCount) return kSurfaceFormatUnsupported;
    return g_hwFormats[static_cast<size_t>(code)];
}

uint32_t HwSurfaceFormatRenderCode(int32_t code) {
    return (HwSurfaceFormatCapability(code) >> 22) & 0x1FF;
}

uint32_t HwSurfaceFormatBytes(int32_t code) {
    return (HwSurfaceFormatCapability(code) >> 16) & 0x3F;
}

const SurfaceFormatDescriptor* PackedDepthOnlyDescriptor(int32_t packedFormatId) {
    if (packedFormatId == kFormatIdDepth24Stencil8) return &kTable[150];
    if (packedFormatId == kFormatIdDepth32FStencil8) return &kTable[152];
    return nullptr;
}

const SurfaceFormatDescriptor* PackedStencilOnlyDescriptor(int32_t packedFormatId) {
    if (packedFormatId == kFormatIdDepth24Stencil8 || packedFormatId == kFormatIdDepth32FStencil8) {
        return &kTable[148];
    }
    return nullptr;
}

const SurfaceFormatDescriptor* WindowBufferDescriptorForBits(int32_t bits) {
    // R8, RGB565, packed RGB8, RGBA8, packed RGB16, RGBA16F, packed RGB32F, RGBA32F.
    static constexpr int32_t kLimits[7] = {8, 16, 24, 32, 48, 64, 96};
    static constexpr int kRows[8] = {136, 129, 138, 140, 145, 70, 73, 75};
    for (int i = 0; i < 7; ++i) {
        if (bits <= kLimits[i]) return &kTable[kRows[i]];
    }
    return &kTable[kRows[7]];
}
