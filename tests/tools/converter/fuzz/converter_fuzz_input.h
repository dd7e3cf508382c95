// The converter's text and bitmap parsers run over one fuzz input each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace converter_fuzz {

// A configuration text parsed into a block; "" when the block keeps both
// markers and every other check holds.
std::string RunTextInput(const uint8_t* data, size_t size);
// A bitmap file read into a splash area; "" when a refused file leaves the
// area as it was.
std::string RunImageInput(const uint8_t* data, size_t size);

}  // namespace converter_fuzz
