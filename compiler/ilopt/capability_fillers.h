// Capability bits of product families 15 to 18, 20 and the next product.
// Each filler only sets bits; run on a zeroed area the result is exactly the
// bits of its device at that revision.
#pragma once

#include <cstdint>

struct BackendContext;

using CapabilityFiller = void (*)(uint8_t* area, const BackendContext* context, uint16_t revision,
                                  uint16_t secondRevision, uint32_t featureWord);

void SetCapabilities15A(uint8_t* area, const BackendContext* context, uint16_t revision,
                        uint16_t secondRevision, uint32_t featureWord);
void SetCapabilities15B(uint8_t* area, const BackendContext* context, uint16_t revision,
                        uint16_t secondRevision, uint32_t featureWord);
void SetCapabilities16(uint8_t* area, const BackendContext* context, uint16_t revision,
                       uint16_t secondRevision, uint32_t featureWord);
void SetCapabilities17(uint8_t* area, const BackendContext* context, uint16_t revision,
                       uint16_t secondRevision, uint32_t featureWord);
void SetCapabilities18A(uint8_t* area, const BackendContext* context, uint16_t revision,
                        uint16_t secondRevision, uint32_t featureWord);
void SetCapabilities18B(uint8_t* area, const BackendContext* context, uint16_t revision,
                        uint16_t secondRevision, uint32_t featureWord);
void SetCapabilities20(uint8_t* area, const BackendContext* context, uint16_t revision,
                       uint16_t secondRevision, uint32_t featureWord);

// Number of rows of the fillers' rule table.
uint32_t CapabilityRuleCount();
