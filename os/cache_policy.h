// Cache-control values of the resource usages, per GPU generation.
#pragma once

#include <cstdint>

struct HardwareInfo;

// Fills info's cache-policy table from its core family, product family and
// table copies; run after the surface tables have stored the platform record.
void FillCachePolicyTable(HardwareInfo& info);

// The cache-control value of a resource usage (0-180) of the published record.
// Every caller passes a null description.
uint32_t GetResourceCachePolicy(const void* resourceDescription, int32_t resourceUsage);
