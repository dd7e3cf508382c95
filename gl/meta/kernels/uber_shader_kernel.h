// The pixel paths' uber shader (internal kernel 76): one fragment kernel
// that fetches a source texel, unpacks it, arranges its channels, applies
// the pixel-transfer operations, clamps, arranges the channels for the
// destination and packs them. Each of the six steps is a subroutine
// interface; a run selects one body per interface, so one compiled kernel
// serves every pair of layouts and every transfer state.
#pragma once

#include <cstdint>

struct ShaderContainerHandle;

inline constexpr uint32_t kUberShaderInterfaceCount = 6;
inline constexpr uint32_t kUberShaderBodyCount = 104;
inline constexpr uint32_t kUberShaderConstantCount = 14;
inline constexpr uint32_t kUberShaderTemporaryCount = 264;

// The bodies interface i may select, in the kernel's declared order.
struct UberShaderInterfaceTables {
    const uint32_t* tables;
    uint32_t count;
};
UberShaderInterfaceTables UberShaderInterface(uint32_t interface);

// The bodies in the order the kernel writes them (all 104).
const uint32_t* UberShaderBodyOrder();

// Builds the kernel's IL; null when the container cannot be made or an
// instruction cannot be appended.
ShaderContainerHandle* BuildUberShaderKernel();
