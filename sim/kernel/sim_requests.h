// Answers to the GEM requests of a simulated device.
#pragma once

#include "sim/kernel/sim_state.h"

namespace simk {

// Answers one request on a device (caller holds the lock). Returns 0 or a
// positive errno. *unknown is set when nobody answers the request.
int answer_request(Device& dev, unsigned long request, void* arg, bool* unknown);

// Default get-param answer; false when the parameter is unknown (errno in
// *err).
bool default_param(const Device& dev, int param, int* value, int* err);

}  // namespace simk
