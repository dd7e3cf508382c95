#include "tools/webcfg/page_template.h"

#include <vector>

namespace webcfg {

std::string fillTemplate(std::string_view text, std::initializer_list<std::string_view> values) {
    const std::vector<std::string_view> v(values);
    size_t size = text.size();
    for (std::string_view s : v) size += s.size();
    std::string out;
    out.reserve(size);
    size_t pos = 0;
    while (pos < text.size()) {
        const size_t open = text.find("{{", pos);
        if (open == std::string_view::npos) break;
        const size_t close = text.find("}}", open + 2);
        if (close == std::string_view::npos) break;
        size_t n = 0;
        bool digits = close > open + 2;
        for (size_t i = open + 2; i < close && digits; ++i) {
            const char c = text[i];
            digits = c >= '0' && c <= '9';
            n = n * 10 + static_cast<size_t>(c - '0');
        }
        out.append(text.substr(pos, open - pos));
        if (digits && n >= 1 && n <= v.size()) {
            out.append(v[n - 1]);
        } else {
            out.append(text.substr(open, close + 2 - open));
        }
        pos = close + 2;
    }
    out.append(text.substr(pos));
    return out;
}

}  // namespace webcfg
