// The varying lookup of transform feedback: names with subscripts.
#include "OpenGL/source/core/glsl/program/link_tables.h"

namespace {

// Removes one trailing "[n]"; false when the name does not end in one.
bool StripSubscript(std::string* name, int32_t* value) {
    if (name->size() < 3 || name->back() != ']') return false;
    const size_t open = name->rfind('[');
    if (open == std::string::npos || open == 0) return false;
    const std::string digits = name->substr(open + 1, name->size() - open - 2);
    if (digits.empty() || digits.size() > 9) return false;
    int32_t number = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return false;
        number = number * 10 + (c - '0');
    }
    *value = number;
    name->resize(open);
    return true;
}

bool IsDouble(int32_t type) {
    return type == kTypeGlDouble || type == kTypeDouble;
}

}  // namespace

const VaryingEntry* VaryingTable::FindCaptureVarying(const std::string& name, int32_t* outer,
                                                     int32_t* subscript,
                                                     int32_t* elementCount) const {
    *outer = -1;
    *subscript = -1;
    std::string base = name;
    int32_t last = -1;
    int32_t first = -1;
    const bool one = StripSubscript(&base, &last);
    const bool two = one && StripSubscript(&base, &first);
    for (const VaryingEntry& entry : entries) {
        if (entry.name != base) continue;
        const VariableDescriptor& d = entry.descriptor;
        int32_t count = d.elementCount > 0 ? d.elementCount : 1;
        if (IsDouble(d.componentType) && count > 1) count /= 2;
        if (one) {
            if (d.isArray == 0 && d.elementCount <= 1 && !two) return nullptr;
            if (last >= count) return nullptr;
            if (two && first >= (d.outerCount > 0 ? d.outerCount : 1)) return nullptr;
        }
        *subscript = one ? last : -1;
        *outer = two ? first : -1;
        *elementCount = count;
        return &entry;
    }
    // The last stage keeps a colour pair in one entry (kinds 5 and 6, under
    // the first name written): the front colour its first word, the back
    // colour its second.
    if (!one) {
        const bool back = base == "gl_BackColor" || base == "gl_BackSecondaryColor";
        const int32_t pair = base == "gl_FrontColor" || base == "gl_BackColor" ? 5
                             : base == "gl_FrontSecondaryColor" || back       ? 6
                                                                               : 0;
        const size_t word = back ? 1 : 0;
        for (const VaryingEntry& entry : entries) {
            if (pair == 0 || entry.kind != pair || entry.words.size() <= word) continue;
            *subscript = static_cast<int32_t>(word);
            *elementCount = 1;
            return &entry;
        }
    }
    return nullptr;
}
