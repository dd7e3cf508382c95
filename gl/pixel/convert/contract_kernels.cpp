// The empty kernel, the row copy and the RGBX byte kernels.
#include "dri/copy_memory.h"
#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/kernel_frame.h"
#include "gl/pixel/format_tokens.h"

using pixel_convert::Load;
using pixel_convert::RowAddress;
using pixel_convert::Store;

void NoConversion(PixelContext*, const PixelImageDescriptor*, const PixelImageDescriptor*,
                  const void*, uint32_t) {}

void CopyPixelRows(PixelContext* context, const PixelImageDescriptor* source,
                   const PixelImageDescriptor* destination, const void*, uint32_t) {
    if (source->height <= 0 || source->width <= 0) return;
    const TokenLayout& layout = context->tokenLayout[source->formatToken];
    const size_t rowBytes = layout.typeIndex == kTypeBitmap
                                ? (static_cast<size_t>(source->width) + 7) / 8
                                : static_cast<size_t>(layout.bytesPerPixel) * source->width;
    for (int32_t row = 0; row < source->height; ++row) {
        CopyMemory(RowAddress(destination->pixels, destination->rowStride, row),
                   RowAddress(source->pixels, source->rowStride, row), rowBytes);
    }
}

void ConvertUbyteToPacked32Rgbx(PixelContext* context, const PixelImageDescriptor* source,
                                const PixelImageDescriptor* destination, const void* parameters,
                                uint32_t clampFlag) {
    using namespace pixel_convert;
    if (destination->srgbEncode == 1) {
        // Through the working colour and the packed writer.
        NormalisedKernel<DecodeUNorm8, Variant::None, ClampStep::Never, EncodePacked32>(
            context, source, destination, parameters, clampFlag);
        return;
    }
    if (source->height <= 0) return;
    for (int32_t row = 0; row < source->height; ++row) {
        const uint8_t* sp = RowAddress(source->pixels, source->rowStride, row);
        uint8_t* dp = RowAddress(destination->pixels, destination->rowStride, row);
        for (int32_t x = 0; x < source->width;
             ++x, sp += source->pixelStep, dp += destination->pixelStep) {
            Store<uint32_t>(dp, 0xFF000000u | uint32_t(sp[2]) << 16 | uint32_t(sp[1]) << 8 | sp[0]);
        }
    }
}

void ConvertRgba8ToBgra8(PixelContext*, const PixelImageDescriptor* source,
                         const PixelImageDescriptor* destination, const void*, uint32_t) {
    pixel_convert::ConvertEachPixel<uint32_t, uint32_t>(source, destination, [](uint32_t v) {
        return (v & 0xFF00FF00u) | (v >> 16 & 0xFFu) | (v & 0xFFu) << 16;
    });
}
