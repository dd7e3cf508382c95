// The integer-format conversion kernels: integer values carried from end to
// end, saturated to the destination's range, never normalised.
#pragma once

#include "gl/pixel/conversion_pipeline.h"

#define INTEGER_KERNEL(name, source, destination)                                   \
    void name(PixelContext* context, const PixelImageDescriptor* sourceImage,       \
              const PixelImageDescriptor* destinationImage, const void* parameters, \
              uint32_t clampFlag);
#include "gl/pixel/convert/integer_kernels.def"
#undef INTEGER_KERNEL
