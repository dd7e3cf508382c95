// The per-context maps from GLSL built-in variable names to fixed numbers:
// compatibility-profile uniform state with the driver's texture-information
// uniforms, vertex attributes, tessellation levels, fragment outputs and
// vertex system values.
#pragma once

#include <cstdint>
#include <map>
#include <string>

using BuiltinNameMap = std::map<std::string, int32_t>;

struct BuiltinNameMaps {
    BuiltinNameMap uniforms;
    BuiltinNameMap attributes;
    BuiltinNameMap tessLevels;
    BuiltinNameMap fragmentOutputs;
    BuiltinNameMap systemValues;
};

inline constexpr int kBuiltinLightCount = 8;
inline constexpr int kBuiltinLightStride = 18;
inline constexpr int kBuiltinLightBase = 155;
inline constexpr int kBuiltinTextureUnitCount = 96;
inline constexpr int kBuiltinTextureStride = 96;
inline constexpr int kBuiltinTextureBase = 300;

// Fills the five maps (they are expected empty). False when memory ran out;
// the maps then hold what was inserted so far.
bool InitBuiltinNameMaps(BuiltinNameMaps* maps);

// Empties the maps in reverse order.
void ClearBuiltinNameMaps(BuiltinNameMaps* maps);

// The number of a name in a map, or -1 when it is not a built-in of that kind.
int32_t LookupBuiltinName(const BuiltinNameMap& map, const std::string& name);
