#include "gl/pixel/client_image.h"

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/pixel/format_tokens.h"
#include "gl/state/pixel_buffer_source.h"

namespace {

const PixelStoreState& StoreFor(GLContext* context, int32_t direction) {
    const PixelContext& pixel = context->pixelStore;
    if (pixel.current != nullptr) return *pixel.current;
    return direction == kPackDirection ? pixel.pack : pixel.unpack;
}

// The client token of a pair, kNoToken outside the table.
uint32_t PairToken(uint32_t typeIndex, uint32_t formatIndex) {
    if (typeIndex >= kTypeIndexCount || formatIndex >= kFormatIndexCount) return kNoToken;
    return ClientToken(formatIndex, typeIndex);
}

// Bytes per pixel of a client layout for the extent rules: 0 for bitmaps.
uint32_t ExtentPixelBytes(uint32_t token, uint32_t typeIndex) {
    return typeIndex == kTypeBitmap ? 0 : TokenLayoutTable[token].bytesPerPixel;
}

constexpr uint8_t kOffsetAlignment[kTypeIndexCount] = {1, 1, 2, 2, 4, 4, 2, 4, 1, 1, 2, 2, 2,
                                                       4, 4, 1, 2, 2, 2, 4, 4, 4, 4, 4, 8, 4};

}  // namespace

uint64_t ComputeClientImageSize(GLContext* context, int32_t direction, int32_t width,
                                int32_t height, int32_t depth, uint32_t typeIndex,
                                uint32_t formatIndex) {
    const uint32_t token = PairToken(typeIndex, formatIndex);
    if (token == kNoToken) return kUnboundedExtent;
    return ClientImageExtent(StoreFor(context, direction), width, height, depth,
                             ExtentPixelBytes(token, typeIndex));
}

uint32_t PixelBufferOffsetAlignment(uint32_t typeIndex) {
    return typeIndex < kTypeIndexCount ? kOffsetAlignment[typeIndex] : 1;
}

GLenum ResolveClientImageBuffer(GLContext* context, uint32_t bindingIndex, int32_t direction,
                                int32_t width, int32_t height, uint32_t typeIndex,
                                uint32_t formatIndex, bool checkAlignment, const void** data) {
    const uint64_t need =
        ComputeClientImageSize(context, direction, width, height, 1, typeIndex, formatIndex);
    const uint32_t alignment = checkAlignment ? PixelBufferOffsetAlignment(typeIndex) : 1;
    return ResolvePixelBufferSource(context, bindingIndex, need, alignment, data);
}

bool DescribeClientPixelImage(GLContext* context, PixelImageDescriptor* descriptor, int32_t width,
                              int32_t height, uint32_t typeIndex, uint32_t formatIndex,
                              const PixelStoreState* store, const void* base) {
    const uint32_t token = PairToken(typeIndex, formatIndex);
    if (token == kNoToken) return false;
    if (store == nullptr) store = &StoreFor(context, kUnpackDirection);
    const uint32_t bytes = ExtentPixelBytes(token, typeIndex);
    const uint64_t stride = ClientRowStride(*store, width, bytes);
    if (stride > INT32_MAX) return false;
    const auto nonNegative = [](int32_t v) { return v > 0 ? static_cast<uint64_t>(v) : 0; };
    const uint64_t imageRows =
        store->imageHeight > 0 ? nonNegative(store->imageHeight) : nonNegative(height);
    const uint64_t skipPixels = nonNegative(store->skipPixels);
    uint64_t rows = 0, offset = 0;
    if (__builtin_mul_overflow(nonNegative(store->skipImages), imageRows, &rows) ||
        __builtin_add_overflow(rows, nonNegative(store->skipRows), &rows) ||
        __builtin_mul_overflow(rows, stride, &offset) ||
        __builtin_add_overflow(offset, bytes == 0 ? skipPixels / 8 : skipPixels * bytes, &offset) ||
        offset > static_cast<uint64_t>(INT64_MAX))
        return false;
    descriptor->formatToken = token;
    descriptor->width = width;
    descriptor->height = height;
    descriptor->rowStride =
        store->invertRows != 0 ? -static_cast<int32_t>(stride) : static_cast<int32_t>(stride);
    descriptor->pixelStep = static_cast<int32_t>(TokenLayoutTable[token].bytesPerPixel);
    descriptor->srgbEncode = 0;
    // In integers: the base may be null (no client data, or an offset into a
    // pixel buffer), and an offset added to a null pointer is undefined.
    descriptor->pixels = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(base) + offset);
    return true;
}

void UnpackBitmapRows(GLContext* context, int32_t width, int32_t rows, const void* source,
                      void* destination) {
    const PixelStoreState& store = StoreFor(context, kUnpackDirection);
    UnpackBitmapRowsFromStore(store, width, rows, static_cast<const uint8_t*>(source),
                              static_cast<uint8_t*>(destination));
}

void PackBitmapRows(GLContext* context, int32_t width, int32_t rows, uint64_t clientSize,
                    const void* source, void* destination) {
    const PixelStoreState& store = StoreFor(context, kPackDirection);
    if (!PackBitmapRowsToStore(store, width, rows, clientSize, static_cast<const uint8_t*>(source),
                               static_cast<uint8_t*>(destination)))
        RecordGLError(context, GL_INVALID_OPERATION);
}
