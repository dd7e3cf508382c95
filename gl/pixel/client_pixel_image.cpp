#include "gl/pixel/client_pixel_image.h"

#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/pixel_state.h"

namespace {

constexpr int32_t kBitmapType = 8;

uint64_t Positive(int32_t value) {
    return value > 0 ? static_cast<uint64_t>(value) : 0;
}

}  // namespace

void DescribeClientPixelImage(const GLContext*, PixelImageDescriptor* image, int32_t width,
                              int32_t height, int32_t typeIndex, int32_t formatIndex,
                              const PixelStoreState& store, const void* base) {
    const uint32_t token =
        ClientToken(static_cast<uint32_t>(formatIndex), static_cast<uint32_t>(typeIndex));
    const uint32_t bytesPerPixel =
        token < kFormatTokenCount ? TokenLayoutTable[token].bytesPerPixel : 0;
    const bool bitmap = typeIndex == kBitmapType;
    const uint64_t rowPixels = store.rowLength > 0 ? Positive(store.rowLength) : Positive(width);
    uint64_t stride = bytesPerPixel * rowPixels;
    if (bitmap) stride = (stride + 7) / 8;
    const uint64_t alignment = store.alignment > 0 ? Positive(store.alignment) : 1;
    stride = (stride + alignment - 1) / alignment * alignment;
    const uint64_t imageRows =
        store.imageHeight > 0 ? Positive(store.imageHeight) : Positive(height);
    uint64_t skipBytes = bytesPerPixel * Positive(store.skipPixels);
    if (bitmap) skipBytes /= 8;
    const uint64_t offset =
        skipBytes + stride * (imageRows * Positive(store.skipImages) + Positive(store.skipRows));
    image->formatToken = token;
    image->width = width;
    image->height = height;
    image->rowStride = static_cast<int32_t>(store.invertRows != 0 ? -static_cast<int64_t>(stride)
                                                                  : static_cast<int64_t>(stride));
    image->pixelStep = static_cast<int32_t>(bytesPerPixel);
    image->srgbEncode = 0;
    image->pixels = const_cast<uint8_t*>(static_cast<const uint8_t*>(base)) + offset;
}

int32_t ReadStipplePattern(const GLContext* context, int32_t width, int32_t rows, const void* base,
                           uint32_t pattern[32]) {
    const PixelStoreState& unpack = context->pixelStore.unpack;
    const uint64_t rowPixels = unpack.rowLength > 0 ? Positive(unpack.rowLength) : Positive(width);
    const uint64_t alignment = unpack.alignment > 0 ? Positive(unpack.alignment) : 1;
    const uint64_t stride = alignment * ((rowPixels + alignment * 8 - 1) / (alignment * 8));
    if (rows > 32) rows = 32;
    // The bitmap row reader takes the skips (skip pixels to the bit, with the
    // bit order of GL_UNPACK_LSB_FIRST) and this stride.
    PixelStoreState store = unpack;
    store.rowLength = static_cast<int32_t>(rowPixels);
    uint32_t words[32] = {};
    UnpackBitmapRows(store, rows, static_cast<const uint8_t*>(base), words);
    // The pattern keeps whole bytes of each row, left-justified.
    const uint64_t rowBits = ((Positive(width) + 7) / 8) * 8;
    const uint32_t mask = rowBits >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> rowBits);
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    const bool windowSystem = draw == nullptr || draw->name == 0;
    for (int32_t i = 0; i < rows; ++i) pattern[windowSystem ? 31 - i : i] = words[i] & mask;
    return static_cast<int32_t>(stride);
}
