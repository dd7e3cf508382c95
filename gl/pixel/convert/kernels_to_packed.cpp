// The normalised kernels of kernels_to_packed.def.
#define PIXEL_KERNEL_TABLE "gl/pixel/convert/kernels_to_packed.def"
#include "gl/pixel/convert/kernel_instances.h"
