#include "gl/pixel/pixel_state.h"

namespace {

// Saturating 64-bit arithmetic: an overflow gives kUnboundedExtent.
uint64_t Multiply(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_mul_overflow(a, b, &r) ? kUnboundedExtent : r;
}
uint64_t Add(uint64_t a, uint64_t b) {
    uint64_t r = 0;
    return __builtin_add_overflow(a, b, &r) ? kUnboundedExtent : r;
}

uint64_t NonNegative(int32_t v) {
    return v > 0 ? static_cast<uint64_t>(v) : 0;
}

// Bytes of `pixels` pixels; bitmaps hold eight a byte.
uint64_t PixelBytes(uint64_t pixels, uint32_t bytesPerPixel) {
    return bytesPerPixel == 0 ? pixels / 8 + (pixels % 8 != 0) : Multiply(pixels, bytesPerPixel);
}

constexpr uint8_t Reverse(uint32_t b) {
    uint8_t r = 0;
    for (int i = 0; i < 8; ++i)
        if ((b >> i) & 1) r |= static_cast<uint8_t>(0x80u >> i);
    return r;
}

struct BitTables {
    uint8_t identity[256];
    uint8_t reversal[256];
};

constexpr BitTables MakeBitTables() {
    BitTables t{};
    for (uint32_t i = 0; i < 256; ++i) {
        t.identity[i] = static_cast<uint8_t>(i);
        t.reversal[i] = Reverse(i);
    }
    return t;
}

constexpr BitTables kBitTables = MakeBitTables();

// Source row step of a bitmap: ceil(L / 8) rounded up to the alignment, L the
// row length or the width.
uint64_t BitmapRowStep(const PixelStoreState& store, int32_t width) {
    return ClientRowStride(store, width, 0);
}

}  // namespace

const uint8_t kBitmapIdentityTable[256] = {
#define R(i) kBitTables.identity[i]
#define R4(i) R(i), R(i + 1), R(i + 2), R(i + 3)
#define R16(i) R4(i), R4(i + 4), R4(i + 8), R4(i + 12)
#define R64(i) R16(i), R16(i + 16), R16(i + 32), R16(i + 48)
    R64(0), R64(64), R64(128), R64(192)
#undef R
};
const uint8_t kBitmapReversalTable[256] = {
#define R(i) kBitTables.reversal[i]
    R64(0), R64(64), R64(128), R64(192)
#undef R
#undef R4
#undef R16
#undef R64
};

PixelStoreState DefaultPixelStoreState() {
    PixelStoreState s{};
    s.alignment = 4;
    s.blockWidthUnusable = s.blockHeightUnusable = 1;
    s.blockWidthUnusableCopy = s.blockHeightUnusableCopy = 1;
    s.blockDepthUnusable = 1;
    return s;
}

PixelTransferState DefaultPixelTransferState() {
    PixelTransferState t{};
    for (int i = 0; i < 4; ++i) t.colorScale[i] = t.depthScale[i] = 1.0f;
    t.zoomX = t.zoomY = 1.0f;
    return t;
}

uint64_t ClientRowStride(const PixelStoreState& store, int32_t width, uint32_t bytesPerPixel) {
    const uint64_t rowPixels =
        store.rowLength > 0 ? NonNegative(store.rowLength) : NonNegative(width);
    const uint64_t alignment = store.alignment > 0 ? static_cast<uint64_t>(store.alignment) : 1;
    const uint64_t bytes = PixelBytes(rowPixels, bytesPerPixel);
    if (bytes == kUnboundedExtent) return bytes;
    const uint64_t rest = bytes % alignment;
    return rest == 0 ? bytes : Add(bytes, alignment - rest);
}

uint64_t ClientImageExtent(const PixelStoreState& store, int32_t width, int32_t height,
                           int32_t depth, uint32_t bytesPerPixel) {
    if (width <= 0 || height <= 0 || depth <= 0) return 0;
    const uint64_t stride = ClientRowStride(store, width, bytesPerPixel);
    const uint64_t imageRows =
        store.imageHeight > 0 ? NonNegative(store.imageHeight) : NonNegative(height);
    const uint64_t images =
        Multiply(Multiply(NonNegative(store.skipImages) + depth - 1, imageRows), stride);
    const uint64_t rows = Multiply(NonNegative(store.skipRows) + height - 1, stride);
    const uint64_t last = PixelBytes(NonNegative(store.skipPixels) + width, bytesPerPixel);
    return Add(Add(images, rows), last);
}

void UnpackBitmapRowsFromStore(const PixelStoreState& store, int32_t width, int32_t rows,
                               const uint8_t* source, uint8_t* destination) {
    if (width <= 0 || rows <= 0) return;
    const int s = static_cast<int>(NonNegative(store.skipPixels) % 8);
    const uint64_t step = BitmapRowStep(store, width);
    const uint8_t* t = store.lsbFirst != 0 ? kBitmapReversalTable : kBitmapIdentityTable;
    const int32_t outBytes = (width + 7) / 8;
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* in = source + static_cast<uint64_t>(row) * step;
        uint8_t* out = destination + static_cast<uint64_t>(row) * outBytes;
        for (int32_t k = 0; k < outBytes; ++k) {
            const int32_t remaining = width - 8 * k;
            uint32_t v = static_cast<uint32_t>(t[in[k]]) << s;
            // The next source byte holds the rest of this output byte.
            if (s != 0 && 8 - s < remaining) v |= t[in[k + 1]] >> (8 - s);
            out[k] = static_cast<uint8_t>(v);
        }
    }
}

bool PackBitmapRowsToStore(const PixelStoreState& store, int32_t width, int32_t rows,
                           uint64_t clientSize, const uint8_t* source, uint8_t* destination) {
    if (width <= 0 || rows <= 0) return true;
    const int s = static_cast<int>(NonNegative(store.skipPixels) % 8);
    const uint64_t step = BitmapRowStep(store, width);
    const int32_t inBytes = (width + 7) / 8;
    // The bytes a row touches: from the one holding the skip position to the
    // one holding the last pixel.
    const int32_t lastByte = static_cast<int32_t>((static_cast<int64_t>(s) + width - 1) / 8);
    if (step == kUnboundedExtent) return false;
    const uint64_t need =
        Add(Multiply(static_cast<uint64_t>(rows - 1), step), static_cast<uint64_t>(lastByte) + 1);
    if (clientSize < need) return false;
    const uint8_t* t = store.lsbFirst != 0 ? kBitmapReversalTable : kBitmapIdentityTable;
    // Bits of the last byte that lie past the row keep their values.
    const int tail = static_cast<int>((static_cast<int64_t>(s) + width) % 8);
    const uint8_t keepAfter = tail == 0 ? 0 : t[static_cast<uint8_t>(0xFFu >> tail)];
    const uint8_t keepBefore = t[static_cast<uint8_t>(0xFFu << (8 - s))];
    for (int32_t row = 0; row < rows; ++row) {
        const uint8_t* in = source + static_cast<uint64_t>(row) * inBytes;
        uint8_t* out = destination + static_cast<uint64_t>(row) * step;
        const uint8_t oldFirst = out[0];
        const uint8_t oldLast = out[lastByte];
        for (int32_t k = 0; k <= lastByte; ++k) {
            uint32_t v = 0;
            if (k < inBytes) v |= static_cast<uint32_t>(in[k]) >> s;
            if (s != 0 && k > 0) v |= static_cast<uint32_t>(in[k - 1]) << (8 - s);
            out[k] = t[static_cast<uint8_t>(v)];
        }
        if (s != 0) out[0] = static_cast<uint8_t>((keepBefore & oldFirst) | (~keepBefore & out[0]));
        if (keepAfter != 0)
            out[lastByte] =
                static_cast<uint8_t>((keepAfter & oldLast) | (~keepAfter & out[lastByte]));
    }
    return true;
}
