// Fixed page texts with numbered insertion points.
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

namespace webcfg {

// Replaces each marker "{{N}}" of the text by the N-th value (counted from
// 1); the values are inserted as they are.
std::string fillTemplate(std::string_view text, std::initializer_list<std::string_view> values);

}  // namespace webcfg
