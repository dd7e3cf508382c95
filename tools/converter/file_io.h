#pragma once

// Byte-file helpers with 64-bit offsets on every build.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace pelo7::converter {

bool seek_to(std::FILE* file, std::uint64_t offset);

// Size of an open file in bytes; leaves the position at the end.
std::optional<std::uint64_t> file_size(std::FILE* file);

// Writes one message and a line end to standard output and flushes it.
void print_line(std::string_view text);

}  // namespace pelo7::converter
