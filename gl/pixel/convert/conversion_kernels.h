// The conversion kernels that belong to no generated family: the empty
// kernel, the row copy, and the hand-written kernels of the index, bitmap,
// byte-swap, half-float index and depth families.
#pragma once

#include "gl/pixel/convert/conversion_pipeline.h"

#define PIXEL_KERNEL_DECLARE(name)                                       \
    void name(PixelContext* context, const PixelImageDescriptor* source, \
              const PixelImageDescriptor* destination, const void* parameters, uint32_t clampFlag)

// Leaves the destination unchanged.
PIXEL_KERNEL_DECLARE(NoConversion);
// Copies the rows of two identical layouts (whole bytes for bitmaps).
PIXEL_KERNEL_DECLARE(CopyPixelRows);
// RGB bytes into the 4-byte RGBX layout with X = 255 (sRGB: through the
// working colour, X taking the encoded red).
PIXEL_KERNEL_DECLARE(ConvertUbyteToPacked32Rgbx);
// Bytes 0 and 2 of every 32-bit pixel exchanged.
PIXEL_KERNEL_DECLARE(ConvertRgba8ToBgra8);

// Colour indices (values copied to the destination width, masked).
PIXEL_KERNEL_DECLARE(ConvertColorIndexByteToUint);
PIXEL_KERNEL_DECLARE(ConvertColorIndexShortToUint);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUbyteToUint);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUshortToUint);
PIXEL_KERNEL_DECLARE(ConvertColorIndexFloatToUint);
PIXEL_KERNEL_DECLARE(ConvertColorIndexFloatToUbyte);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUintToUbyte);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUshortToUbyte);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUbyteToUshort);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUbyteToByte);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUbyteToFloat);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUintToByte);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUintToShort);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUintToUshort);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUintToInt);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUintToFloat);
PIXEL_KERNEL_DECLARE(ConvertColorIndexToRgbaFloat);
PIXEL_KERNEL_DECLARE(ConvertColorIndexBitmapToUint);
PIXEL_KERNEL_DECLARE(ConvertColorIndexBitmapToUbyte);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUintToBitmap);
PIXEL_KERNEL_DECLARE(ConvertColorIndexUbyteToBitmap);

// Byte-swap stages: 2-byte units, 4-byte units, both words of 8-byte pixels.
PIXEL_KERNEL_DECLARE(SwapBytes16);
PIXEL_KERNEL_DECLARE(SwapBytes32);
PIXEL_KERNEL_DECLARE(SwapBytes32Pairs);
// Swap stage by client type index (null: no step).
extern const PixelConversionKernel SwapKernelTable[28];

// Half-float indices and stencil values.
PIXEL_KERNEL_DECLARE(ConvertUInt8ToFloat16);
PIXEL_KERNEL_DECLARE(ConvertUInt32ToFloat16);
PIXEL_KERNEL_DECLARE(ConvertFloat16ToUInt32);
PIXEL_KERNEL_DECLARE(ConvertFloat16ToUInt8);
// A plain copy of one-component half-float rows where nothing changes,
// otherwise ConvertFloat16ToFloat16.
PIXEL_KERNEL_DECLARE(ConvertFloat16ToFloat16Copy);
