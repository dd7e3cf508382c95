// Pixel-transfer stage kernels and the component converters through the two
// hub types, unsigned 16-bit and 32-bit float, that the depth chains use.
#pragma once

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/conversion_pipeline.h"

// Rows of floats: float j becomes float j x scale[j mod 4] + bias[j mod 4]
// (parameters: four scales, then four biases), unclamped / clamped to [0, 1].
PIXEL_KERNEL_DECLARE(ScaleBiasFloats);
PIXEL_KERNEL_DECLARE(ScaleBiasClampFloats);

// Copies the floats of each row, clamped to [0, 1] when the clamp flag is 1.
PIXEL_KERNEL_DECLARE(CopyFloatsClamped);

// Index stages over 32-bit indices (parameters: the index shift, then the
// offset): offset + (index << shift mod 32), and offset + (index >>
// (-shift) mod 32) for shifts of 0 and below, in unsigned arithmetic.
PIXEL_KERNEL_DECLARE(IndexShiftLeftOffset);
PIXEL_KERNEL_DECLARE(IndexShiftRightOffset);
// 32-bit indices through one integer pixel map (parameters: the PixelMap):
// entries[(size - 1) AND index]; an empty map gives 0.
PIXEL_KERNEL_DECLARE(LookupIndexMap);
// RGBA floats through the R_TO_R..A_TO_A maps (parameters: the ten maps):
// each channel clamped to [0, 1] (NaN to 0) indexes its map at
// round(v x (size - 1)) AND 0xFFFF; an empty map gives 0.
PIXEL_KERNEL_DECLARE(LookupColourMaps);
// Stencil bytes under a write mask (parameters: the uint8 mask): the masked
// bits come from the source, the others keep the destination's.
PIXEL_KERNEL_DECLARE(WriteStencilMasked);
// The first byte of every source pixel into the first byte of every
// destination pixel.
PIXEL_KERNEL_DECLARE(CopyFirstBytes);

// Component converters of one component per pixel (the depth layouts).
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
