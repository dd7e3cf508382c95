// Depth and depth-stencil conversion kernels, the depth stage tables and the
// depth chain selectors.
#pragma once

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/conversion_pipeline.h"

// 24-bit layout word (depth in bits 0-23, stencil in 24-31) to client types.
PIXEL_KERNEL_DECLARE(ConvertDepth24ToUbyte);
PIXEL_KERNEL_DECLARE(ConvertDepth24ToByte);
PIXEL_KERNEL_DECLARE(ConvertDepth24ToUshort);
PIXEL_KERNEL_DECLARE(ConvertDepth24ToShort);
PIXEL_KERNEL_DECLARE(ConvertDepth24ToUint);
PIXEL_KERNEL_DECLARE(ConvertDepth24ToInt);
PIXEL_KERNEL_DECLARE(ConvertDepth24ToFloat);
PIXEL_KERNEL_DECLARE(ConvertDepth24ToHalf);
// Client types into the depth bits of the 24-bit layout; the stencil byte of
// the destination word is kept.
PIXEL_KERNEL_DECLARE(ConvertUbyteToDepth24);
PIXEL_KERNEL_DECLARE(ConvertByteToDepth24);
PIXEL_KERNEL_DECLARE(ConvertUshortToDepth24);
PIXEL_KERNEL_DECLARE(ConvertShortToDepth24);
PIXEL_KERNEL_DECLARE(ConvertUintToDepth24);
PIXEL_KERNEL_DECLARE(ConvertIntToDepth24);
PIXEL_KERNEL_DECLARE(ConvertHalfToDepth24);
PIXEL_KERNEL_DECLARE(ConvertFloatToDepth24);
// Float depth copied (clamped to [0, 1] with the clamp flag 1); the
// stencil word of 8-byte pixels copied unchanged.
PIXEL_KERNEL_DECLARE(ConvertFloatDepth);
PIXEL_KERNEL_DECLARE(ConvertFloatDepthStencil);
// Client depth-stencil pixels into the 24-bit layout or the float layout
// with stencil, and back, chosen per call by the two pixel steps.
PIXEL_KERNEL_DECLARE(ConvertDepthStencilToDepth24);
// The depth scale and bias (parameters: scale, then bias 4 floats on) of
// the internal depth-stencil layouts, each stencil kept: a 24-bit depth in
// the word's low bits clamped to [0, 1], a float depth before its word.
PIXEL_KERNEL_DECLARE(ScaleBiasDepthStencil);
PIXEL_KERNEL_DECLARE(ConvertDepth24ToDepthStencil);
// The depth of UNSIGNED_INT_24_8 words (bits 8-31) into the 24-bit layout,
// its stencil byte kept: the depth part of a depth-stencil draw.
PIXEL_KERNEL_DECLARE(ConvertDepthStencilWordToDepth24);
// UNSIGNED_INT_24_8 words (depth in bits 8-31) into 16-bit and float depth.
PIXEL_KERNEL_DECLARE(ConvertDepthStencilToUshort);
PIXEL_KERNEL_DECLARE(ConvertDepthStencilToFloat);

// Stage tables by client type index: client type into the layout
// (DepthUnpackKernels) and the layout into the client type (DepthPackKernels),
// for 16-bit depth, 24-bit depth with stencil, float depth and float depth
// with stencil. Null cells are not converted.
enum DepthLayout : int {
    kDepthLayout16,
    kDepthLayout24,
    kDepthLayoutFloat,
    kDepthLayoutFloatStencil
};
extern const PixelConversionKernel DepthUnpackKernels[4][28];
extern const PixelConversionKernel DepthPackKernels[4][28];

// Chain selectors: each empties and refills the context's pipeline and
// installs its runner.
void SelectDepthUnpackConversion(PixelContext* context, const PixelImageDescriptor* client,
                                 const PixelImageDescriptor* internal);
void SelectDepthPackConversion(PixelContext* context, const PixelImageDescriptor* internal,
                               const PixelImageDescriptor* client);
void SelectDepthStencilPackConversion(PixelContext* context, const PixelImageDescriptor* internal,
                                      const PixelImageDescriptor* client);
void SelectDepthDrawConversion(PixelContext* context, const PixelImageDescriptor* client,
                               const PixelImageDescriptor* destination, uint32_t perFragment);
void SelectDepthStencilDrawConversion(PixelContext* context, const PixelImageDescriptor* client,
                                      const PixelImageDescriptor* destination);
