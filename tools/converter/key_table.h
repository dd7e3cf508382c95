#pragma once

// The five key tables of the configuration text and their lookup.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace pelo7::converter {

enum class KeyGroup { General, PortGeneral, Panel, SerialBus, Timing };
enum class KeyKind { Number, Text };

struct KeyRow {
    std::string_view name;
    KeyKind kind;
    std::size_t offset;  // within the group's record
    std::uint32_t start_value;
    std::size_t width;  // bytes
};

// All rows of one group, in table order.
std::span<const KeyRow> key_table(KeyGroup group);

// Block offset of the record a group's offsets are relative to.
std::size_t key_group_base(KeyGroup group);

// The row whose name equals key ignoring ASCII case, or null.
const KeyRow* find_key(KeyGroup group, std::string_view key);

}  // namespace pelo7::converter
