#include "gl/texture/surface_format_descriptors.h"

#include <GL/glext.h>

#include <array>
#include <cstddef>
#include <cstring>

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

void FillPaddedAlpha(const SurfaceFormatDescriptor* format, uint8_t* destination, int32_t width,
                     int32_t height, int32_t rowStride) {
    const int32_t channelBytes = format->redBits / 8;
    const int32_t texelBytes = 4 * channelBytes;
    const uint32_t value = (format->formatFlags & kFormatFlagInteger) != 0
                               ? 1u
                               : (1u << (8 * channelBytes - 1)) - 1;
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = destination + static_cast<ptrdiff_t>(y) * rowStride;
        for (int32_t x = 0; x < width; ++x) {
            uint8_t* alpha = row + static_cast<ptrdiff_t>(x) * texelBytes + 3 * channelBytes;
            for (int32_t b = 0; b < channelBytes; ++b)  // little-endian
                alpha[b] = static_cast<uint8_t>(b < 4 ? value >> (8 * b) : 0);
        }
    }
}

bool IsChannelMappedFormat(const SurfaceFormatDescriptor* format) {
    if (format == nullptr || format->depthBits != 0) return false;
    const uint32_t base = format->baseFormat, type = format->componentType;
    const bool legacyBase = base == GL_ALPHA || base == GL_LUMINANCE ||
                            base == GL_LUMINANCE_ALPHA || base == GL_INTENSITY;
    return legacyBase &&
           (type == GL_SIGNED_NORMALIZED || type == GL_INT || type == GL_UNSIGNED_INT);
}

ChannelMap ChannelMappedLayout(const SurfaceFormatDescriptor* format) {
    ChannelMap map{{-1, -1, -1, -1}, -1};
    switch (format->baseFormat) {
        case GL_ALPHA:
            map.stored[3] = 0;
            break;
        case GL_LUMINANCE:
            map.stored[0] = 0;
            if ((format->formatFlags & kFormatFlagInteger) != 0) map.one = 1;
            break;
        case GL_LUMINANCE_ALPHA:
            map.stored[0] = 0;
            map.stored[3] = 1;
            break;
        default:  // intensity
            map.stored[0] = 0;
            break;
    }
    return map;
}

void ChannelMappedSwizzle(const SurfaceFormatDescriptor* format, int32_t swizzle[4]) {
    const ChannelMap map = ChannelMappedLayout(format);
    const bool intensity = format->baseFormat == GL_INTENSITY;
    for (int c = 0; c < 4; ++c) {
        int32_t stored = map.stored[c];
        // Luminance and intensity spread their one channel over red, green
        // and blue (intensity over alpha too).
        if (c > 0 && c < 3 && map.stored[0] >= 0) stored = map.stored[0];
        if (c == 3 && intensity) stored = map.stored[0];
        if (c == 3 && stored < 0) stored = map.one;
        swizzle[c] = stored >= 0 ? static_cast<int32_t>(GL_RED + stored)
                     : c == 3    ? GL_ONE
                                 : GL_ZERO;
    }
}

int32_t ChannelMappedRgbaToken(const SurfaceFormatDescriptor* format) {
    if (!IsChannelMappedFormat(format)) return -1;
    const int32_t bytes = ChannelMappedChannelBytes(format);
    const int size = bytes == 1 ? 0 : bytes == 2 ? 1 : 2;
    switch (format->componentType) {
        case GL_SIGNED_NORMALIZED:
            return size == 0 ? 388 : 384;
        case GL_INT:
            return size == 0 ? 373 : size == 1 ? 363 : 355;
        default:
            return size == 0 ? 374 : size == 1 ? 364 : 356;
    }
}

namespace {

// The value one in a channel of a mapped row's type, little-endian bytes.
void WriteOne(const SurfaceFormatDescriptor* format, uint8_t* channel, int32_t bytes) {
    const uint32_t one = format->componentType == GL_SIGNED_NORMALIZED
                             ? (1u << (8 * bytes - 1)) - 1
                             : 1u;
    for (int32_t b = 0; b < bytes; ++b) channel[b] = static_cast<uint8_t>(one >> (8 * b));
}

int32_t StoredChannels(const SurfaceFormatDescriptor* format) {
    return format->bitsPerTexel / (8 * ChannelMappedChannelBytes(format));
}

}  // namespace

void ChannelMappedToStorage(const SurfaceFormatDescriptor* format, const uint8_t* rgba,
                            int64_t rgbaStride, uint8_t* stored, int64_t storedStride,
                            int32_t width, int32_t height) {
    const ChannelMap map = ChannelMappedLayout(format);
    const int32_t bytes = ChannelMappedChannelBytes(format);
    const int32_t channels = StoredChannels(format);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = rgba + y * rgbaStride;
        uint8_t* to = stored + y * storedStride;
        for (int32_t x = 0; x < width; ++x, from += 4 * bytes, to += channels * bytes) {
            for (int c = 0; c < 4; ++c) {
                if (map.stored[c] >= 0) std::memcpy(to + map.stored[c] * bytes, from + c * bytes, bytes);
            }
            if (map.one >= 0) WriteOne(format, to + map.one * bytes, bytes);
        }
    }
}

void ChannelMappedFromStorage(const SurfaceFormatDescriptor* format, const uint8_t* stored,
                              int64_t storedStride, uint8_t* rgba, int64_t rgbaStride,
                              int32_t width, int32_t height) {
    const ChannelMap map = ChannelMappedLayout(format);
    const int32_t bytes = ChannelMappedChannelBytes(format);
    const int32_t channels = StoredChannels(format);
    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* from = stored + y * storedStride;
        uint8_t* to = rgba + y * rgbaStride;
        for (int32_t x = 0; x < width; ++x, from += channels * bytes, to += 4 * bytes) {
            std::memset(to, 0, 4 * static_cast<size_t>(bytes));
            WriteOne(format, to + 3 * bytes, bytes);
            for (int c = 0; c < 4; ++c) {
                if (map.stored[c] >= 0) std::memcpy(to + c * bytes, from + map.stored[c] * bytes, bytes);
            }
        }
    }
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
