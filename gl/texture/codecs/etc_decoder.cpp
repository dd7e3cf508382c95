#include "gl/texture/codecs/etc_decoder.h"

#include <GL/glext.h>

#include <array>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kIntensityModifiers[8][4] = {
    {2, 8, -2, -8},     {5, 17, -5, -17},   {9, 29, -9, -29},     {13, 42, -13, -42},
    {18, 60, -18, -60}, {24, 80, -24, -80}, {33, 106, -33, -106}, {47, 183, -47, -183}};
constexpr int32_t kDistances[8] = {3, 6, 11, 16, 23, 32, 41, 64};
constexpr int32_t kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

// Multiplier x modifier of the 8-bit alpha block, by its second byte and
// the texel's code.
constexpr std::array<std::array<int16_t, 8>, 256> BuildAlphaProducts() {
    std::array<std::array<int16_t, 8>, 256> t{};
    for (int b = 0; b < 256; ++b)
        for (int code = 0; code < 8; ++code)
            t[b][code] = int16_t((b >> 4) * kEacModifiers[b & 15][code]);
    return t;
}
constexpr auto kAlphaProducts = BuildAlphaProducts();

// Where and how one block writes its texels.
struct BlockTarget {
    uint8_t* origin;  // texel (0, 0) of the block
    size_t rowBytes;
    int32_t pixelBytes;
    uint8_t* At(int x, int y) const {
        return origin + size_t(y) * rowBytes + size_t(x) * pixelBytes;
    }
};

uint64_t LoadBe64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

uint32_t Bits(uint64_t v, int high, int low) {
    return uint32_t(v >> low & ((uint64_t(1) << (high - low + 1)) - 1));
}

uint8_t Clamp255(int32_t v) {
    return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v);
}

int32_t Extend4(uint32_t v) {
    return int32_t(v << 4 | v);
}
int32_t Extend5(uint32_t v) {
    return int32_t(v << 3 | v >> 2);
}
int32_t Extend6(uint32_t v) {
    return int32_t(v << 2 | v >> 4);
}
int32_t Extend7(uint32_t v) {
    return int32_t(v << 1 | v >> 6);
}

// The 2-bit pixel index of texel (x, y) (texels numbered column by column).
uint32_t PixelIndex(uint64_t block, int x, int y) {
    const int i = x * 4 + y;
    return uint32_t(block >> (16 + i) & 1) << 1 | uint32_t(block >> i & 1);
}

void WriteRgb(const BlockTarget& t, int x, int y, const int32_t* rgb, int alpha) {
    uint8_t* p = t.At(x, y);
    if (alpha == 0) {
        std::memset(p, 0, 4);
        return;
    }
    p[0] = Clamp255(rgb[0]);
    p[1] = Clamp255(rgb[1]);
    p[2] = Clamp255(rgb[2]);
    if (alpha > 0) p[3] = uint8_t(alpha);
}

// Individual and differential modes. With punch-through (opaque false)
// index 2 is transparent and index 0 keeps the base colour. alpha < 0: the
// layout has no alpha byte.
void DecodeEtc2DifferentialBlock(uint64_t block, const BlockTarget& t, bool differential,
                                 bool punchThrough, bool opaque, int alpha) {
    int32_t base[2][3];
    if (differential) {
        for (int c = 0; c < 3; ++c) {
            const int high = 63 - 8 * c;
            const uint32_t v = Bits(block, high, high - 4);
            int32_t d = int32_t(Bits(block, high - 5, high - 7));
            if (d >= 4) d -= 8;
            base[0][c] = Extend5(v);
            base[1][c] = Extend5(uint32_t(int32_t(v) + d) & 31);
        }
    } else {
        for (int c = 0; c < 3; ++c) {
            const int high = 63 - 8 * c;
            base[0][c] = Extend4(Bits(block, high, high - 3));
            base[1][c] = Extend4(Bits(block, high - 4, high - 7));
        }
    }
    const uint32_t tables[2] = {Bits(block, 39, 37), Bits(block, 36, 34)};
    const bool flip = (block >> 32 & 1) != 0;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const int sub = flip ? (y >= 2) : (x >= 2);
            const uint32_t index = PixelIndex(block, x, y);
            int32_t modifier = kIntensityModifiers[tables[sub]][index];
            if (punchThrough && !opaque) {
                if (index == 2) {
                    WriteRgb(t, x, y, nullptr, 0);
                    continue;
                }
                if (index == 0) modifier = 0;
            }
            const int32_t rgb[3] = {base[sub][0] + modifier, base[sub][1] + modifier,
                                    base[sub][2] + modifier};
            WriteRgb(t, x, y, rgb, alpha);
        }
    }
}

// Writes the four paint colours by pixel index; index 2 is transparent in a
// non-opaque punch-through block.
void WritePaintColours(uint64_t block, const BlockTarget& t, const int32_t paint[4][3],
                       bool transparentTwo, int alpha) {
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const uint32_t index = PixelIndex(block, x, y);
            WriteRgb(t, x, y, paint[index], transparentTwo && index == 2 ? 0 : alpha);
        }
    }
}

void DecodeEtc2TBlock(uint64_t block, const BlockTarget& t, bool transparentTwo, int alpha) {
    const int32_t c1[3] = {Extend4(Bits(block, 60, 59) << 2 | Bits(block, 57, 56)),
                           Extend4(Bits(block, 55, 52)), Extend4(Bits(block, 51, 48))};
    const int32_t c2[3] = {Extend4(Bits(block, 47, 44)), Extend4(Bits(block, 43, 40)),
                           Extend4(Bits(block, 39, 36))};
    const int32_t d = kDistances[Bits(block, 35, 34) << 1 | Bits(block, 32, 32)];
    int32_t paint[4][3];
    for (int c = 0; c < 3; ++c) {
        paint[0][c] = c1[c];
        paint[1][c] = Clamp255(c2[c] + d);
        paint[2][c] = c2[c];
        paint[3][c] = Clamp255(c2[c] - d);
    }
    WritePaintColours(block, t, paint, transparentTwo, alpha);
}

void DecodeEtc2HBlock(uint64_t block, const BlockTarget& t, bool transparentTwo, int alpha) {
    const uint32_t r1 = Bits(block, 62, 59), g1 = Bits(block, 58, 56) << 1 | Bits(block, 52, 52);
    const uint32_t b1 = Bits(block, 51, 51) << 3 | Bits(block, 49, 47);
    const uint32_t r2 = Bits(block, 46, 43), g2 = Bits(block, 42, 39), b2 = Bits(block, 38, 35);
    const uint32_t order = (r1 << 8 | g1 << 4 | b1) >= (r2 << 8 | g2 << 4 | b2) ? 1 : 0;
    const int32_t d = kDistances[Bits(block, 34, 34) << 2 | Bits(block, 32, 32) << 1 | order];
    const int32_t c1[3] = {Extend4(r1), Extend4(g1), Extend4(b1)};
    const int32_t c2[3] = {Extend4(r2), Extend4(g2), Extend4(b2)};
    int32_t paint[4][3];
    for (int c = 0; c < 3; ++c) {
        paint[0][c] = Clamp255(c1[c] + d);
        paint[1][c] = Clamp255(c1[c] - d);
        paint[2][c] = Clamp255(c2[c] + d);
        paint[3][c] = Clamp255(c2[c] - d);
    }
    WritePaintColours(block, t, paint, transparentTwo, alpha);
}

void DecodeEtc2PlanarBlock(uint64_t block, const BlockTarget& t, int alpha) {
    const int32_t o[3] = {
        Extend6(Bits(block, 62, 57)), Extend7(Bits(block, 56, 56) << 6 | Bits(block, 54, 49)),
        Extend6(Bits(block, 48, 48) << 5 | Bits(block, 44, 43) << 3 | Bits(block, 41, 39))};
    const int32_t h[3] = {Extend6(Bits(block, 38, 34) << 1 | Bits(block, 32, 32)),
                          Extend7(Bits(block, 31, 25)), Extend6(Bits(block, 24, 19))};
    const int32_t v[3] = {Extend6(Bits(block, 18, 13)), Extend7(Bits(block, 12, 6)),
                          Extend6(Bits(block, 5, 0))};
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            int32_t rgb[3];
            for (int c = 0; c < 3; ++c)
                rgb[c] = (x * (h[c] - o[c]) + y * (v[c] - o[c]) + 4 * o[c] + 2) >> 2;
            WriteRgb(t, x, y, rgb, alpha);
        }
    }
}

// An ETC1/ETC2 colour block; the differential overflow of a channel selects
// the T (red), H (green) or planar (blue) mode.
void DecodeEtc2ColourBlock(uint64_t block, const BlockTarget& t, bool punchThrough, int alpha) {
    const bool differentialBit = (block >> 33 & 1) != 0;
    const bool opaque = !punchThrough || differentialBit;
    if (!punchThrough && !differentialBit) {
        DecodeEtc2DifferentialBlock(block, t, false, false, true, alpha);
        return;
    }
    auto overflows = [&](int high) {
        int32_t d = int32_t(Bits(block, high - 5, high - 7));
        if (d >= 4) d -= 8;
        const int32_t sum = int32_t(Bits(block, high, high - 4)) + d;
        return sum < 0 || sum > 31;
    };
    if (overflows(63))
        DecodeEtc2TBlock(block, t, !opaque, alpha);
    else if (overflows(55))
        DecodeEtc2HBlock(block, t, !opaque, alpha);
    else if (overflows(47))
        DecodeEtc2PlanarBlock(block, t, alpha);
    else
        DecodeEtc2DifferentialBlock(block, t, true, punchThrough, opaque, alpha);
}

// One 11-bit channel block into 16-bit values at byte `offset` of each
// pixel.
void DecodeEac11Block(const uint8_t* data, const BlockTarget& t, int offset, bool isSigned) {
    const uint64_t block = LoadBe64(data);
    const int32_t multiplier = int32_t(Bits(block, 55, 52));
    const uint32_t table = Bits(block, 51, 48);
    int32_t base = isSigned ? int32_t(int8_t(data[0])) : int32_t(data[0]);
    if (isSigned && base == -128) base = -127;
    for (int x = 0; x < 4; ++x) {
        for (int y = 0; y < 4; ++y) {
            const int i = x * 4 + y;
            const int32_t e = kEacModifiers[table][Bits(block, 47 - 3 * i, 45 - 3 * i)];
            const int32_t step = multiplier == 0 ? e : e * 8 * multiplier;
            uint16_t stored;
            if (isSigned) {
                const int32_t v = 8 * base + step;
                int32_t s;
                if (v >= 1024) {
                    s = 32767;
                } else if (v < -1023) {
                    s = -32767;
                } else {
                    const int32_t m = v < 0 ? -v : v;
                    s = (m << 5) + (m >> 5);
                    if (v < 0) s = -s;
                }
                stored = uint16_t(s);
            } else {
                int32_t v = 8 * base + 4 + step;
                v = v < 0 ? 0 : v > 2047 ? 2047 : v;
                stored = uint16_t(v << 5 | v >> 6);
            }
            uint8_t* p = t.At(x, y) + offset;
            p[0] = uint8_t(stored);
            p[1] = uint8_t(stored >> 8);
        }
    }
}

void DecodeEacAlphaBlock(const uint8_t* data, const BlockTarget& t) {
    const uint64_t block = LoadBe64(data);
    const int32_t base = data[0];
    const auto& products = kAlphaProducts[data[1]];
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y) {
            const int i = x * 4 + y;
            t.At(x, y)[3] = Clamp255(base + products[Bits(block, 47 - 3 * i, 45 - 3 * i)]);
        }
}

int32_t BlockBytes(GLenum format) {
    switch (format) {
        case GL_COMPRESSED_RG11_EAC:
        case GL_COMPRESSED_SIGNED_RG11_EAC:
        case GL_COMPRESSED_RGBA8_ETC2_EAC:
        case GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC:
            return 16;
        default:
            return 8;
    }
}

}  // namespace

int32_t EtcDecodedPixelBytes(GLenum internalFormat) {
    switch (internalFormat) {
        case GL_ETC1_RGB8_OES:
        case GL_COMPRESSED_RGB8_ETC2:
        case GL_COMPRESSED_SRGB8_ETC2:
            return 3;
        case GL_COMPRESSED_R11_EAC:
            return 2;
        case GL_COMPRESSED_SIGNED_R11_EAC:
        case GL_COMPRESSED_SIGNED_RG11_EAC:
            return 6;
        case GL_COMPRESSED_RG11_EAC:
        case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
        case GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2:
        case GL_COMPRESSED_RGBA8_ETC2_EAC:
        case GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC:
            return 4;
        default:
            return 0;
    }
}

uint8_t* DecodeEtcImage(int32_t width, int32_t height, const void* data, size_t dataSize,
                        GLenum internalFormat, size_t* size, int32_t* paddedWidth,
                        int32_t* paddedHeight) {
    const int64_t pw = (int64_t(width < 0 ? 0 : width) + 3) / 4 * 4;
    const int64_t ph = (int64_t(height < 0 ? 0 : height) + 3) / 4 * 4;
    *paddedWidth = int32_t(pw > INT32_MAX ? INT32_MAX - 3 : pw);
    *paddedHeight = int32_t(ph > INT32_MAX ? INT32_MAX - 3 : ph);
    const int32_t pixelBytes = EtcDecodedPixelBytes(internalFormat);
    if (pixelBytes == 0) return nullptr;
    const uint64_t rowBytes = uint64_t(pw) * uint64_t(pixelBytes);
    if (ph != 0 && rowBytes > SIZE_MAX / uint64_t(ph)) return nullptr;
    const size_t bytes = size_t(rowBytes * uint64_t(ph));
    auto* buffer = static_cast<uint8_t*>(std::calloc(bytes == 0 ? 1 : bytes, 1));
    if (buffer == nullptr) return nullptr;
    *size = bytes;
    const auto* in = static_cast<const uint8_t*>(data);
    const size_t blockBytes = size_t(BlockBytes(internalFormat));
    size_t offset = 0;
    for (int64_t by = 0; by < ph / 4; ++by) {
        for (int64_t bx = 0; bx < pw / 4; ++bx, offset += blockBytes) {
            if (in == nullptr || dataSize < blockBytes || offset > dataSize - blockBytes)
                return buffer;
            const uint8_t* b = in + offset;
            const BlockTarget t{buffer + size_t(by) * 4 * rowBytes + size_t(bx) * 4 * pixelBytes,
                                size_t(rowBytes), pixelBytes};
            switch (internalFormat) {
                case GL_COMPRESSED_R11_EAC:
                case GL_COMPRESSED_SIGNED_R11_EAC:
                    DecodeEac11Block(b, t, 0, internalFormat == GL_COMPRESSED_SIGNED_R11_EAC);
                    break;
                case GL_COMPRESSED_RG11_EAC:
                case GL_COMPRESSED_SIGNED_RG11_EAC: {
                    const bool isSigned = internalFormat == GL_COMPRESSED_SIGNED_RG11_EAC;
                    DecodeEac11Block(b, t, 0, isSigned);
                    DecodeEac11Block(b + 8, t, 2, isSigned);
                    break;
                }
                case GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2:
                case GL_COMPRESSED_SRGB8_PUNCHTHROUGH_ALPHA1_ETC2:
                    DecodeEtc2ColourBlock(LoadBe64(b), t, true, 255);
                    break;
                case GL_COMPRESSED_RGBA8_ETC2_EAC:
                case GL_COMPRESSED_SRGB8_ALPHA8_ETC2_EAC:
                    DecodeEacAlphaBlock(b, t);
                    DecodeEtc2ColourBlock(LoadBe64(b + 8), t, false, -1);
                    break;
                default:
                    DecodeEtc2ColourBlock(LoadBe64(b), t, false, -1);
            }
        }
    }
    return buffer;
}
