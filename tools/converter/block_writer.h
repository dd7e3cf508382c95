#pragma once

// Finds the configuration block an image carries and writes a new block over
// it in place; every other byte of the image stays as it was.

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>

namespace pelo7::converter {

// Searches image for the first offset f holding the start marker with the end
// marker at f + block size - 8, the block lying wholly inside the file.
// When found, leaves the file positioned at f and returns true.
bool locate_block(std::FILE* image, std::span<const std::uint8_t> block);

// Writes block over the block carried by the image at output_path. Returns
// 0 on success, 2 (with an "ERROR: " line) when the file cannot be opened,
// carries no block, or the write fails.
int write_block(const std::string& output_path, std::span<const std::uint8_t> block);

}  // namespace pelo7::converter
