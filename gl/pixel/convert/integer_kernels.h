// The integer-format conversion kernels: integer values carried from end to
// end, saturated to the destination's range, never normalised.
#pragma once

#include <cstddef>

#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/convert/normalised_kernels.h"

#define INTEGER_KERNEL(name, source, destination)                                   \
    void name(PixelContext* context, const PixelImageDescriptor* sourceImage,       \
              const PixelImageDescriptor* destinationImage, const void* parameters, \
              uint32_t clampFlag);
#include "gl/pixel/convert/integer_kernels.def"
#undef INTEGER_KERNEL

// Every integer-format kernel, in the order of the table.
extern const NamedPixelKernel IntegerKernelRegistry[];
extern const size_t IntegerKernelCount;
