// The execbuffer request: checks, GPU addresses, relocation, recording.
#pragma once

#include <libdrm/i915_drm.h>

#include "sim/kernel/sim_state.h"

namespace simk {

// Caller holds the lock. Returns 0 or a positive errno.
int execute_buffer(Device& dev, unsigned long request, drm_i915_gem_execbuffer2* args);

// The lasting GPU address of an object on a device, given on first use.
uint64_t gpu_address(Device& dev, const Object& obj, uint64_t alignment);

}  // namespace simk
