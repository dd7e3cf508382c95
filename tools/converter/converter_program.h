#pragma once

// The converter's whole run: parse the text into a fresh block, finish it and
// write it into the image.

#include <cstddef>
#include <string>

namespace pelo7::converter {

// Converts input_path into a block with a splash area of splash_bytes and
// writes it into output_path. Returns the exit status: 0 or 2.
int convert_config(const std::string& input_path, const std::string& output_path,
                   std::size_t splash_bytes);

}  // namespace pelo7::converter
