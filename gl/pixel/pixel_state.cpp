#include "gl/pixel/pixel_state.h"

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

uint64_t ComputeClientImageSize(const PixelStoreState& store, int32_t width, int32_t height,
                                int32_t depth, uint32_t bytesPerPixel) {
    if (width <= 0 || height <= 0 || depth <= 0) return 0;
    const auto bytes = [bytesPerPixel](uint64_t pixels) {
        return bytesPerPixel == 0 ? (pixels + 7) / 8 : pixels * bytesPerPixel;
    };
    const uint64_t rowPixels = store.rowLength > 0 ? static_cast<uint64_t>(store.rowLength) : width;
    const uint64_t alignment = store.alignment > 0 ? static_cast<uint64_t>(store.alignment) : 1;
    const uint64_t rowStride = (bytes(rowPixels) + alignment - 1) / alignment * alignment;
    const uint64_t imageRows =
        store.imageHeight > 0 ? static_cast<uint64_t>(store.imageHeight) : height;
    const uint64_t skipImages = store.skipImages > 0 ? static_cast<uint64_t>(store.skipImages) : 0;
    const uint64_t skipRows = store.skipRows > 0 ? static_cast<uint64_t>(store.skipRows) : 0;
    const uint64_t skipPixels = store.skipPixels > 0 ? static_cast<uint64_t>(store.skipPixels) : 0;
    return (skipImages + depth - 1) * imageRows * rowStride + (skipRows + height - 1) * rowStride +
           bytes(skipPixels + width);
}

void UnpackBitmapRows(const PixelStoreState& store, int32_t rows, const uint8_t* source,
                      uint32_t* destination) {
    constexpr int32_t kWidth = 32;
    const uint64_t rowPixels = store.rowLength > 0 ? static_cast<uint64_t>(store.rowLength) : kWidth;
    const uint64_t alignment = store.alignment > 0 ? static_cast<uint64_t>(store.alignment) : 1;
    const uint64_t rowStride = ((rowPixels + 7) / 8 + alignment - 1) / alignment * alignment;
    const uint64_t skipRows = store.skipRows > 0 ? static_cast<uint64_t>(store.skipRows) : 0;
    const uint64_t skipPixels = store.skipPixels > 0 ? static_cast<uint64_t>(store.skipPixels) : 0;
    for (int32_t r = 0; r < rows; ++r) {
        const uint8_t* row = source + (skipRows + static_cast<uint64_t>(r)) * rowStride;
        uint32_t word = 0;
        for (int32_t x = 0; x < kWidth; ++x) {
            const uint64_t p = skipPixels + static_cast<uint64_t>(x);
            const int bit = store.lsbFirst != 0 ? static_cast<int>(p % 8) : 7 - static_cast<int>(p % 8);
            if (((row[p / 8] >> bit) & 1) != 0) word |= 1u << (31 - x);
        }
        destination[r] = word;
    }
}
