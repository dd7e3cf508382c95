// The daemon's own request parsing called directly, without a server or
// its namespaces: the decoding of the path and of query values, the asset
// path's resolution, the xrandr command built from request values and a
// listing, and the checks of numbers, values and control-entry names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace webcfg_fuzz {

// Runs one input: fields split at NUL bytes, in order the request path,
// the eight xrandr request values (a field of the single byte 0x01 is a
// value the request leaves out), the xrandr listing, a number or value
// text and a scale byte. "" when every check holds, else what failed.
std::string RunParserInput(const uint8_t* data, size_t size);

}  // namespace webcfg_fuzz
