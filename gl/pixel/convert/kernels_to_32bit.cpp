// The normalised kernels of kernels_to_32bit.def.
#define PIXEL_KERNEL_TABLE "gl/pixel/convert/kernels_to_32bit.def"
#include "gl/pixel/convert/kernel_instances.h"
