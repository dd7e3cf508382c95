// The named normalised conversion kernels (the lines of the kernels_*.def
// tables), and a registry of them by name.
#pragma once

#include <cstddef>

#include "gl/pixel/convert/conversion_pipeline.h"

#define PIXEL_KERNEL(name, decoder, variant, clamp, encoder)                   \
    void name(PixelContext* context, const PixelImageDescriptor* source,       \
              const PixelImageDescriptor* destination, const void* parameters, \
              uint32_t clampFlag);
#include "gl/pixel/convert/kernels_to_16bit.def"
#include "gl/pixel/convert/kernels_to_32bit.def"
#include "gl/pixel/convert/kernels_to_8bit.def"
#include "gl/pixel/convert/kernels_to_float.def"
#include "gl/pixel/convert/kernels_to_packed.def"
#undef PIXEL_KERNEL

struct NamedPixelKernel {
    const char* name;
    PixelConversionKernel kernel;
};

// Every named normalised kernel, in the order of the tables.
extern const NamedPixelKernel NormalisedKernelRegistry[];
extern const size_t NormalisedKernelCount;
