#include "tools/webcfg/number_text.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace webcfg {

unsigned long strtolong(const std::optional<std::string>& text, unsigned long fallback) {
    if (!text || text->empty()) return fallback;
    // strtoul accepts leading blanks and a sign (negating the value); a file
    // value with either is not a number here.
    const char first = (*text)[0];
    if (first == '-' || first == '+' || first == ' ' || first == '\t') return fallback;
    errno = 0;
    char* end = nullptr;
    const unsigned long v = std::strtoul(text->c_str(), &end, 0);
    if (errno == ERANGE || end == text->c_str() || *end != '\0') return fallback;
    return v;
}

long strtoindex(const std::optional<std::string>& text, int scale) {
    if (!text || text->empty()) return -1;
    const char* s = text->c_str();
    char* end = nullptr;
    errno = 0;
    long result;
    if (scale == 0 || scale == 1) {
        result = std::strtol(s, &end, 10);
        if (errno == ERANGE || end == s || *end != '\0') return -1;
    } else {
        const double d = std::strtod(s, &end);
        if (errno == ERANGE || end == s || *end != '\0') return -1;
        const double scaled = std::trunc(d * scale);
        // Outside this range the conversion to long would be undefined.
        if (!std::isfinite(scaled) || scaled < -2147483648.0 || scaled > 2147483647.0) return -1;
        result = static_cast<long>(scaled);
    }
    return result < 0 ? -1 : result;
}

}  // namespace webcfg
