#include "gl/pixel/convert/normalised_kernels.h"

#define PIXEL_KERNEL(name, decoder, variant, clamp, encoder) {#name, name},
const NamedPixelKernel NormalisedKernelRegistry[] = {
#include "gl/pixel/convert/kernels_to_16bit.def"
#include "gl/pixel/convert/kernels_to_32bit.def"
#include "gl/pixel/convert/kernels_to_8bit.def"
#include "gl/pixel/convert/kernels_to_float.def"
#include "gl/pixel/convert/kernels_to_packed.def"
};
#undef PIXEL_KERNEL

const size_t NormalisedKernelCount =
    sizeof(NormalisedKernelRegistry) / sizeof(NormalisedKernelRegistry[0]);
