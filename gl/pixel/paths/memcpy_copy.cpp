#include "gl/pixel/paths/memcpy_copy.h"

#include <cstddef>
#include <cstring>

#include "dri/copy_memory.h"
#include "dri/drawable.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/pixel/convert/conversion_tables.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/pixel_operation.h"

namespace {

bool IsBitmap(uint32_t token) {
    return token < static_cast<uint32_t>(kFormatTokenCount) &&
           TokenLayoutTable[token].typeIndex == kTypeBitmap;
}

int32_t PixelBytes(uint32_t token) {
    return token < static_cast<uint32_t>(kFormatTokenCount) ? TokenLayoutTable[token].bytesPerPixel
                                                            : 0;
}

// Copies n bytes reversing every element of `size` bytes.
template <int kSize>
void SwapCopy(uint8_t* to, const uint8_t* from, size_t n) {
    for (size_t i = 0; i + kSize <= n; i += kSize)
        for (int b = 0; b < kSize; ++b) to[i + b] = from[i + kSize - 1 - b];
}

void MoveBytes(uint8_t* to, const uint8_t* from, size_t n, int32_t swapSize) {
    if (swapSize == 2)
        SwapCopy<2>(to, from, n);
    else if (swapSize == 4)
        SwapCopy<4>(to, from, n);
    else
        CopyMemory(to, from, n);
}

// A short row of a strided copy is one C library copy, which moves it with
// the processor's widest vector registers; long rows keep the driver's
// copy, as the library's string moves for long copies are slow on some
// processors.
void CopyRow(uint8_t* to, const uint8_t* from, size_t n) {
    if (n < 4096)
        std::memcpy(to, from, n);
    else
        CopyMemory(to, from, n);
}

// Moves the rows with one move function, chosen once for the whole copy.
template <void (*Move)(uint8_t*, const uint8_t*, size_t)>
void MoveRows(uint8_t* to, const uint8_t* from, size_t rowBytes, int32_t rows, int32_t toStride,
              int32_t fromStride) {
    for (int32_t r = 0; r < rows; ++r, to += toStride, from += fromStride) Move(to, from, rowBytes);
}

}  // namespace

int32_t TokenSwapSize(uint32_t token) {
    const FormatTokenDescriptor* d = DescribeFormatToken(token);
    return d == nullptr ? 0 : static_cast<int32_t>(d->swapSize);
}

MemcpyPixelCopy::MemcpyPixelCopy(GLContext* context)
    : context(context),
      width(0),
      rows(0),
      swapSize(0),
      sourceToken(kNoToken),
      sourcePixelBytes(0),
      sourceStride(0),
      source(nullptr),
      destinationToken(kNoToken),
      destinationPixelBytes(0),
      destinationStride(0),
      destination(nullptr) {}

uint64_t MemcpyPixelCopy::DescribeClient(int32_t w, int32_t h, uint32_t token, int32_t m,
                                         void* base, uint32_t* clientToken, int32_t* pixelBytes,
                                         int32_t* stride, uint8_t** address) {
    const PixelContext& pixel = context->pixelStore;
    const PixelStoreState& p = pixel.current != nullptr ? *pixel.current : pixel.unpack;
    width = m == 1 ? w : w * m;
    int64_t rowLength = m == 1 ? p.rowLength : int64_t{p.rowLength} * m;
    const int64_t skipPixels = m == 1 ? p.skipPixels : int64_t{p.skipPixels} * m;
    rows = h;
    swapSize = p.swapBytes != 0 ? TokenSwapSize(token) : 0;
    *clientToken = token;
    const int64_t b = PixelBytes(token);
    *pixelBytes = static_cast<int32_t>(b);
    if (rowLength == 0) rowLength = width;
    const bool bitmap = IsBitmap(token);
    int64_t rowStride = bitmap ? (b * rowLength + 7) >> 3 : b * rowLength;
    const int64_t a = p.alignment > 0 ? p.alignment : 1;
    rowStride = (rowStride + a - 1) / a * a;
    // The skips are the application's own values: their offsets are taken
    // modulo 2^64, as the address they give, so that values whose product
    // passes 64 bits name a wrong address instead of overflowing.
    const uint64_t imageStride =
        static_cast<uint64_t>(rowStride) *
        static_cast<uint64_t>(int64_t{p.imageHeight != 0 ? p.imageHeight : h});
    const uint64_t skipImagesOffset = imageStride * static_cast<uint64_t>(int64_t{p.skipImages});
    const uint64_t offset =
        static_cast<uint64_t>(bitmap ? (skipPixels * b) >> 3 : skipPixels * b) +
        static_cast<uint64_t>(rowStride) * static_cast<uint64_t>(int64_t{p.skipRows}) +
        skipImagesOffset;
    *address = reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(base) + offset);
    *stride = static_cast<int32_t>(p.invertRows != 0 ? -rowStride : rowStride);
    return skipImagesOffset;
}

void MemcpyPixelCopy::Copy(uint32_t clientToken, int32_t clientBytes) {
    if (source == nullptr || destination == nullptr || rows <= 0 || width <= 0) return;
    const bool bitmap = IsBitmap(clientToken);
    const int64_t packedRow = int64_t{width} * clientBytes;
    const size_t rowBytes =
        bitmap ? static_cast<size_t>((width + 7) >> 3) : static_cast<size_t>(packedRow);
    // Tight rows in both layouts: one move for the whole image.
    if (!bitmap && packedRow == sourceStride && sourceStride == destinationStride) {
        MoveBytes(destination, source, rowBytes * static_cast<size_t>(rows), swapSize);
        return;
    }
    const auto rowMove = swapSize == 2   ? MoveRows<SwapCopy<2>>
                         : swapSize == 4 ? MoveRows<SwapCopy<4>>
                                         : MoveRows<CopyRow>;
    rowMove(destination, source, rowBytes, rows, destinationStride, sourceStride);
}

uint64_t MemcpyUnpackCopy::SetClientImage(int32_t w, int32_t h, uint32_t token, int32_t m,
                                          void* base) {
    return DescribeClient(w, h, token, m, base, &sourceToken, &sourcePixelBytes, &sourceStride,
                          &source);
}

void MemcpyUnpackCopy::SetPackedImage(uint32_t token, int32_t pitch, void* address) {
    destinationToken = token;
    destinationPixelBytes = PixelBytes(token);
    destinationStride = IsBitmap(token) ? (pitch + 7) >> 3 : pitch;
    destination = static_cast<uint8_t*>(address);
}

void MemcpyUnpackCopy::CopyRows() {
    Copy(sourceToken, sourcePixelBytes);
}

uint64_t MemcpyPackCopy::SetClientImage(int32_t w, int32_t h, uint32_t token, int32_t m,
                                        void* base) {
    return DescribeClient(w, h, token, m, base, &destinationToken, &destinationPixelBytes,
                          &destinationStride, &destination);
}

void MemcpyPackCopy::SetPackedImage(uint32_t token, int32_t pitch, void* address) {
    sourceToken = token;
    sourcePixelBytes = PixelBytes(token);
    sourceStride = IsBitmap(token) ? (pitch + 7) >> 3 : pitch;
    source = static_cast<uint8_t*>(address);
}

void MemcpyPackCopy::CopyRows() {
    Copy(destinationToken, destinationPixelBytes);
}

int MemcpyPackCopy::ClipClientToSurface(const FramebufferAttachment* attachment, int32_t x,
                                        int32_t y, int32_t w, int32_t h, int32_t m,
                                        int32_t out[4]) {
    const int32_t in[4] = {x, y, x + w, y + h};
    const int clip = ClipRectToSurface(attachment->width, attachment->height, in, out);
    if (clip == 1) {
        width = (out[2] - out[0]) * (m == 1 ? 1 : m);
        rows = out[3] - out[1];
        destination += static_cast<ptrdiff_t>(out[0] - x) * destinationPixelBytes * m +
                       static_cast<ptrdiff_t>(out[1] - y) * destinationStride;
    }
    return clip;
}

int MemcpyPackCopy::SetUpFromSurface(int32_t x, int32_t y, int32_t w, int32_t h, uint32_t token,
                                     int32_t m, void* clientAddress,
                                     const FramebufferAttachment* attachment) {
    SetClientImage(w, h, token, m, clientAddress);
    int32_t out[4] = {};
    const int clip = ClipClientToSurface(attachment, x, y, w, h, m, out);
    if (clip == 2) return 2;
    // Window-system surfaces run top-down: GL row y is surface row
    // height - 1 - y, and the pitch runs backwards.
    int32_t row = out[1];
    int32_t pitch = attachment->pitch;
    const int32_t magnitude = pitch < 0 ? -pitch : pitch;
    if (attachment->isWindowSystem != 0) {
        row = attachment->height - 1 - out[1];
        pitch = -pitch;
    }
    auto* base = reinterpret_cast<uint8_t*>(attachment->mappedLayerAddress);
    const uint32_t surfaceToken = AttachmentFormatToken(attachment);
    SetPackedImage(surfaceToken != kNoToken ? surfaceToken : token, pitch,
                   base + static_cast<ptrdiff_t>(row) * magnitude +
                       static_cast<ptrdiff_t>(out[0]) * PixelBytes(token));
    return clip;
}

int MemcpyPackCopy::ClipJobRectangle(PixelOperation* job, uint32_t token, int32_t m) {
    SetClientImage(job->width, job->height, token, m,
                   reinterpret_cast<void*>(static_cast<uintptr_t>(job->clientData)));
    // Without a read surface nothing can be read.
    if (job->attachment == nullptr) return 2;
    int32_t out[4] = {};
    const int clip =
        ClipClientToSurface(job->attachment, job->x, job->y, job->width, job->height, m, out);
    if (clip == 1) {
        job->x = out[0];
        job->y = out[1];
        job->width = out[2] - out[0];
        job->height = out[3] - out[1];
    }
    return clip;
}
