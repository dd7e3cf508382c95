#pragma once

// Reads a 24- or 32-bit uncompressed bitmap file into the splash area as
// rows of red, green, blue bytes, top row first.

#include <cstdint>
#include <span>
#include <string>

namespace pelo7::converter {

// Returns true when a picture was read. On any refusal the splash area is
// left as it was; a picture that is read first clears the whole area, so a
// short file leaves its missing pixels zero.
bool read_splash_bitmap(std::span<std::uint8_t> splash_area, const std::string& path);

}  // namespace pelo7::converter
