// The execbuffer request: checks, GPU addresses, relocation, recording.
#pragma once

#include <libdrm/i915_drm.h>

#include "sim/kernel/sim_state.h"

namespace simk {

// Caller holds the lock. Returns 0 or a positive errno.
int execute_buffer(Device& dev, unsigned long request, drm_i915_gem_execbuffer2* args);

// Deferred execution (caller holds the lock). Each runs the unexecuted
// batches in submission order, from the oldest through the last one that
// lists obj, that dev submitted, or that is record index of dev.
bool is_pending(const Object& obj);
void run_pending_for(const Object& obj);
void run_pending_of(const Device& dev);
void run_pending_through_record(const Device& dev, size_t index);

// The lasting GPU address of an object on a device, given on first use.
uint64_t gpu_address(Device& dev, const Object& obj, uint64_t alignment);

}  // namespace simk
