// Number reading of the daemon: setting values from the module's files and
// from requests.
#pragma once

#include <optional>
#include <string>

namespace webcfg {

// A file value: the whole text as an unsigned number with a base prefix
// ("0x" hexadecimal, leading 0 octal, else decimal). Gives `fallback` for a
// missing or empty text, left-over characters, a sign or a range error.
unsigned long strtolong(const std::optional<std::string>& text, unsigned long fallback);

// A request value scaled to a setting: with a scale of 0 or 1 a decimal
// integer, else a real number times the scale cut toward zero. Gives -1 for a
// missing or empty text, left-over characters, a non-finite or out-of-range
// number, or a negative result.
long strtoindex(const std::optional<std::string>& text, int scale);

}  // namespace webcfg
