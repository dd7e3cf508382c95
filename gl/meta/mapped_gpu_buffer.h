// A small GPU buffer that stays mapped for the CPU: the driver's own
// records that the GPU writes and the CPU reads (and the other way round).
#pragma once

#include <cstdint>

struct GLContext;
class GpuResource;

// Creates a linear GPU buffer of size bytes and maps it; the CPU pointer, or
// null with the resource released and *resource null.
void* CreateMappedGpuBuffer(GLContext* context, GpuResource** resource, uint32_t size);
