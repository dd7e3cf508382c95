// Escaping of outside text (request values, module files, xrandr output) for
// the places of a page where it is inserted.
#pragma once

#include <string>
#include <string_view>

namespace webcfg {

// Replaces &, <, >, ' and " by character references.
std::string html_escape(std::string_view text);

// Escapes text for a single- or double-quoted JavaScript string inside a
// script element: quotes, backslash, the HTML specials and control bytes
// become \xHH, so neither the string nor the script element can be closed.
std::string js_escape(std::string_view text);

}  // namespace webcfg
