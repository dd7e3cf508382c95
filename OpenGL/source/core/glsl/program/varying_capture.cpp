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

// A structure member's name, its path of members from the variable (or
// block) on: "s.m", "s[i].m", "s.m[j]", "s[i].m[j]", "s.inner.m",
// "Block.s.m". Gives the entry name ("_O;s;m"), the subscript of the one
// structure array on the path and that of the member (each -1 when
// absent); false for any other form.
bool SplitMemberName(const std::string& name, std::string* qualified, int32_t* element,
                     int32_t* memberElement) {
    if (name.find('.') == std::string::npos) return false;
    *qualified = "_O;";
    *element = -1;
    *memberElement = -1;
    size_t start = 0;
    while (true) {
        const size_t dot = name.find('.', start);
        const bool last = dot == std::string::npos;
        std::string part = name.substr(start, last ? std::string::npos : dot - start);
        int32_t subscript = -1;
        if (!part.empty() && part.back() == ']' && !StripSubscript(&part, &subscript))
            return false;
        if (part.empty() || part.find_first_of("[]") != std::string::npos) return false;
        if (subscript >= 0) {
            int32_t* slot = last ? memberElement : element;
            if (*slot >= 0) return false;
            *slot = subscript;
        }
        *qualified += part;
        if (last) return true;
        *qualified += ';';
        start = dot + 1;
    }
}

// A member of a block without an instance name is captured by its member
// name alone: "m" names the entry "_O;Block;m".
bool IsUnnamedBlockMember(const VaryingEntry& entry, const std::string& name) {
    if ((entry.flags & 2) == 0 || name.empty() || name.find(';') != std::string::npos)
        return false;
    const size_t last = entry.name.rfind(';');
    return last != std::string::npos && entry.name.compare(last + 1, std::string::npos, name) == 0;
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
        if (entry.name != base && !IsUnnamedBlockMember(entry, base)) continue;
        const VariableDescriptor& d = entry.descriptor;
        int32_t count = d.elementCount > 0 ? d.elementCount : 1;
        if (IsDouble(d.componentType) && count > 1) count /= 2;
        // An element of an array of arrays ("v[1][0]"): one element of the
        // flattened array, first * inner + last.
        if (two && d.innerCount > 0 && d.outerCount <= 1) {
            if (last >= d.innerCount || first >= count / d.innerCount) return nullptr;
            *subscript = first * d.innerCount + last;
            *outer = -1;
            *elementCount = count;
            return &entry;
        }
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
    // A structure's members are entries of their own, named "_O;s;m"; an
    // array of structures gives each member its elements (a member that is
    // no array) or an outer dimension (a member array): "s[i].m" names
    // element i or the member array of structure i.
    std::string qualified;
    int32_t element = -1, memberElement = -1;
    if (SplitMemberName(name, &qualified, &element, &memberElement)) {
        for (const VaryingEntry& entry : entries) {
            // A member of a block without an instance name has no
            // block-qualified name.
            if ((entry.flags & 3) != 1 || entry.name != qualified) continue;
            const VariableDescriptor& d = entry.descriptor;
            // A member of an array of structures or blocks (any mark of one
            // around it) is named through one element of that array
            // ("b[1].m"), never the whole array.
            if (element < 0 && d.structArrays != 0) return nullptr;
            int32_t count = d.elementCount > 0 ? d.elementCount : 1;
            if (IsDouble(d.componentType) && count > 1) count /= 2;
            const int32_t outerCount = d.outerCount > 1 ? d.outerCount : 0;
            if (outerCount != 0) {
                // A member array of an array of structures: one structure's
                // array or one of its elements.
                if (element < 0 || element >= outerCount || memberElement >= count)
                    return nullptr;
                *outer = element;
                *subscript = memberElement;
            } else {
                if (element >= 0 && memberElement >= 0) return nullptr;
                const int32_t index = element >= 0 ? element : memberElement;
                if (index >= 0 && (d.isArray == 0 || index >= count)) return nullptr;
                *subscript = index;
            }
            *elementCount = count;
            return &entry;
        }
        return nullptr;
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
