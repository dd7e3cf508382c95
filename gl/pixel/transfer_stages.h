// Pixel-transfer stage kernels and the component converters through the two
// hub types, unsigned 16-bit and 32-bit float, that the depth chains use.
#pragma once

#include "gl/pixel/conversion_pipeline.h"
#include "gl/pixel/convert/conversion_kernels.h"

// Rows of floats: float j becomes float j x scale[j mod 4] + bias[j mod 4]
// (parameters: four scales, then four biases), unclamped / clamped to [0, 1].
PIXEL_KERNEL_DECLARE(ScaleBiasFloats);
PIXEL_KERNEL_DECLARE(ScaleBiasClampFloats);

// Component converters of one component per pixel (the depth layouts).
PIXEL_KERNEL_DECLARE(name);
PIXEL_KERNEL_DECLARE(ComponentByteToUshort);
PIXEL_KERNEL_DECLARE(ComponentUbyteToUshort);
PIXEL_KERNEL_DECLARE(ComponentShortToUshort);
PIXEL_KERNEL_DECLARE(ComponentIntToUshort);
PIXEL_KERNEL_DECLARE(ComponentUintToUshort);
PIXEL_KERNEL_DECLARE(ComponentHalfToUshort);
PIXEL_KERNEL_DECLARE(ComponentFloatToUshort);
PIXEL_KERNEL_DECLARE(ComponentUshortToByte);
PIXEL_KERNEL_DECLARE(ComponentUshortToUbyte);
PIXEL_KERNEL_DECLARE(ComponentUshortToShort);
PIXEL_KERNEL_DECLARE(ComponentUshortToInt);
PIXEL_KERNEL_DECLARE(ComponentUshortToUint);
PIXEL_KERNEL_DECLARE(ComponentUshortToHalf);
PIXEL_KERNEL_DECLARE(ComponentUshortToFloat);
PIXEL_KERNEL_DECLARE(ComponentByteToFloat);
PIXEL_KERNEL_DECLARE(ComponentUbyteToFloat);
PIXEL_KERNEL_DECLARE(ComponentShortToFloat);
PIXEL_KERNEL_DECLARE(ComponentIntToFloat);
PIXEL_KERNEL_DECLARE(ComponentUintToFloat);
PIXEL_KERNEL_DECLARE(ComponentHalfToFloat);
PIXEL_KERNEL_DECLARE(ComponentFloatToByte);
PIXEL_KERNEL_DECLARE(ComponentFloatToUbyte);
PIXEL_KERNEL_DECLARE(ComponentFloatToShort);
PIXEL_KERNEL_DECLARE(ComponentFloatToInt);
PIXEL_KERNEL_DECLARE(ComponentFloatToUint);
PIXEL_KERNEL_DECLARE(ComponentFloatToHalf);

// Component converters by type index (slots 0-7: BYTE, UNSIGNED_BYTE, SHORT,
// UNSIGNED_SHORT, INT, UNSIGNED_INT, HALF_FLOAT, FLOAT); the hub slot holds
// CopyPixelRows, other slots are null.
extern const PixelConversionKernel ComponentsToUshort[8];
extern const PixelConversionKernel ComponentsFromUshort[8];
extern const PixelConversionKernel ComponentsToFloat[8];
extern const PixelConversionKernel ComponentsFromFloat[8];
