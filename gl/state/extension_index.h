// The extension table's index of an extension name, found at compile time:
// a name the table lacks does not compile.
#pragma once

#include <iterator>
#include <string_view>

namespace extension_index_detail {
inline constexpr const char* kNames[] = {
#define EXTENSION(index, name) name,
#include "dri/extension_names.inc"
#undef EXTENSION
};
}  // namespace extension_index_detail

consteval int Ext(std::string_view name) {
    for (int i = 0; i < static_cast<int>(std::size(extension_index_detail::kNames)); ++i) {
        if (name == extension_index_detail::kNames[i]) return i;
    }
    throw "unknown extension";
}
