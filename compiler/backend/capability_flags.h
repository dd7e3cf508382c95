// Capability bits of the devices of platforms 13 and 14 (core families 9 and
// 10). Each function sets the bits its device has and leaves the others.
#pragma once

#include <cstdint>

struct BackendContext;

void SetCapabilitiesPlatform14A(uint8_t* area, const BackendContext* context, uint16_t revision,
                                uint16_t secondDeviceNumber);
void SetCapabilitiesPlatform14B(uint8_t* area, const BackendContext* context, uint16_t revision,
                                uint16_t secondDeviceNumber);
void SetCapabilitiesPlatform13A(uint8_t* area, const BackendContext* context, uint16_t revision,
                                uint16_t secondDeviceNumber);
void SetCapabilitiesPlatform13B(uint8_t* area, const BackendContext* context, uint16_t revision,
                                uint16_t secondDeviceNumber);
