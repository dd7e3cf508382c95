#pragma once

// Turns a display-configuration text file into a configuration block in
// memory: start values, the three levels of line dispatch, the key handlers
// and the final step that derives the timing fields.

#include <cstdint>
#include <span>
#include <string>

namespace pelo7::converter {

// The block being built. The key tables are constant and shared.
struct ParseRecord {
    std::span<std::uint8_t> block;
};

ParseRecord init_parse_record();

// Zeroes the block, writes both markers and every start value of the
// general, port, panel and serial-bus tables, and records the block.
void init_block(std::span<std::uint8_t> block, ParseRecord& record);

// Reads the text at input_path into the recorded block. Returns 0 when the
// file was read (single lines may have failed), 2 when it cannot be opened.
int parse_config_file(const std::string& input_path, ParseRecord& record);

// Final step: clears the pointer fields, turns the "PortOrder" characters
// into port numbers, fixes general offset 28 and derives the timing fields.
void finish_block(std::span<std::uint8_t> block);

}  // namespace pelo7::converter
