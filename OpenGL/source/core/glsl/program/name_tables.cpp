#include "OpenGL/source/core/glsl/program/name_tables.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

namespace {

constexpr char kDelimiters[] = " \t\r\n";

bool IsDelimiter(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// One integer in the manner of "%i" (sign, 0x hex, 0 octal): false when
// nothing converts; `fits` tells whether the value is a 32-bit one.
bool ScanInteger(const char* text, int32_t* value, const char** end, bool* fits) {
    errno = 0;
    char* stop = nullptr;
    const long parsed = std::strtol(text, &stop, 0);
    if (stop == text) return false;
    *end = stop;
    *fits = errno != ERANGE && parsed >= INT32_MIN && parsed <= INT32_MAX;
    *value = *fits ? static_cast<int32_t>(parsed) : 0;
    return true;
}

uint32_t MaskOfElements(int32_t n) {
    if (n <= 0) return 1;
    if (n >= 32) return 0xFFFFFFFFu;
    return (1u << n) - 1;
}

// Whether any bit of [first, first + count) is set in the mask.
bool AnyBit(uint32_t mask, int64_t first, int64_t count) {
    for (int64_t b = first; b < first + count; ++b) {
        if (b >= 0 && b < 32 && ((mask >> b) & 1)) return true;
    }
    return false;
}

void Grow(std::vector<uint32_t>* v, size_t index) {
    if (v->size() <= index) v->resize(index + 1, 0);
}

int32_t FindInRecords(const std::vector<InputNameRecord>& records, const char* name) {
    for (const InputNameRecord& r : records) {
        if (r.name == name) return r.index;
    }
    return -1;
}

}  // namespace

void NameIndexMap::Insert(const std::string& name, int32_t index, bool isArray) {
    std::string key = isArray ? name + "[0]" : name;
    indexByName.emplace(key, index);
    maxNameLength = std::max<uint32_t>(maxNameLength, static_cast<uint32_t>(key.size() + 1));
    lastKey = std::move(key);
}

int32_t NameIndexMap::FindExact(const char* name, int32_t length) const {
    if (name == nullptr) return -1;
    const std::string key = length < 0 ? std::string(name) : std::string(name, length);
    auto found = indexByName.find(key);
    return found != indexByName.end() ? found->second : -1;
}

int32_t ParseArraySubscript(char* name, int32_t* index) {
    char* open = std::strrchr(name, '[');
    if (open == nullptr) return kSubscriptNone;
    char* close = std::strrchr(open, ']');
    if (close == nullptr) return kSubscriptMalformed;
    for (const char* c = close + 1; *c != '\0'; ++c) {
        if (!IsDelimiter(*c)) return kSubscriptMalformed;
    }
    *open = ' ';
    *close = '\0';
    // The base name is the first token; it must start before the "[".
    const size_t baseStart = std::strspn(name, kDelimiters);
    if (name + baseStart >= open) return kSubscriptMalformed;
    const size_t baseLength = std::strcspn(name + baseStart, kDelimiters);
    // The subscript is the next token, when there is one.
    char* rest = name + baseStart + baseLength;
    rest += std::strspn(rest, kDelimiters);
    int32_t value = 0;
    if (*rest != '\0') {
        const size_t tokenLength = std::strcspn(rest, kDelimiters);
        const std::string token(rest, tokenLength);
        // Exactly one integer, and one that fits.
        const char* end = nullptr;
        const char* secondEnd = nullptr;
        int32_t second = 0;
        bool fits = false, secondFits = false;
        if (!ScanInteger(token.c_str(), &value, &end, &fits) || !fits ||
            ScanInteger(end, &second, &secondEnd, &secondFits)) {
            return kSubscriptMalformed;
        }
    }
    std::memmove(name, name + baseStart, baseLength);
    name[baseLength] = '\0';
    *index = value;
    return kSubscriptOk;
}

bool IsDoubleGlType(uint32_t type) {
    return type == 0x140A || (type >= 0x8FFC && type <= 0x8FFE) ||
           (type >= 0x8F46 && type <= 0x8F4E);
}

int32_t AttribRecord::ElementCount() const {
    return IsDoubleGlType(type) ? arraySize / 2 : arraySize;
}

void AttribLocationTable::MapInputSlots(int32_t firstSlot, int32_t location, int32_t count,
                                        uint8_t twoSlots, bool isDouble) {
    if (isDouble) hasDouble = 1;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t perLocation = twoSlots ? 2 : 1;
        for (int32_t k = 0; k < perLocation; ++k) {
            const int64_t slot = int64_t{firstSlot} + int64_t{perLocation} * i + k;
            if (slot < 0) continue;
            const auto s = static_cast<size_t>(slot);
            Grow(&slotLocation, s);
            Grow(&slotTwoSlots, s);
            Grow(&slotIsDouble, s);
            slotLocation[s] = static_cast<uint32_t>(location + i);
            slotTwoSlots[s] = twoSlots ? 1 : 0;
            slotIsDouble[s] = isDouble ? 1 : 0;
        }
    }
}

void AttribLocationTable::AddAttribute(const std::string& name, int32_t arraySize, bool isArray,
                                       int32_t activeMask, int32_t locationCount, uint32_t type,
                                       int32_t location, int32_t firstSlot, int32_t builtinKind,
                                       uint8_t twoSlotsPerLocation) {
    const bool isDouble = IsDoubleGlType(type);
    MapInputSlots(firstSlot, location, locationCount, twoSlotsPerLocation, isDouble);
    Insert(name, static_cast<int32_t>(records.size()), isArray);
    AttribRecord record;
    record.type = type;
    record.arraySize = arraySize;
    record.activeMask = activeMask == -1
                            ? MaskOfElements(isDouble ? arraySize / 2 : arraySize)
                            : static_cast<uint32_t>(activeMask);
    record.name = lastKey;
    record.location = location;
    record.firstSlot = firstSlot;
    record.locationCount = locationCount;
    record.twoSlotsPerLocation = twoSlotsPerLocation;
    record.builtinKind = builtinKind;
    records.push_back(std::move(record));
}

void AttribLocationTable::Bind(int32_t location, const char* name) {
    const int32_t found = FindExact(name);
    if (found >= 0 && static_cast<size_t>(found) < records.size()) {
        records[found].location = location;
        return;
    }
    AddAttribute(name, 0, false, -1, 0, 0, location, location, 30, 0);
}

int32_t AttribLocationTable::GetLocation(const std::string& name) const {
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back('\0');
    int32_t element = 0;
    const int32_t parsed = ParseArraySubscript(copy.data(), &element);
    if (parsed == kSubscriptMalformed) return -1;
    std::string first, second;
    if (parsed == kSubscriptOk) {
        first = std::string(copy.data()) + "[0]";
        second = copy.data();
    } else {
        element = 0;
        first = name;
        second = name + "[0]";
    }
    int32_t index = FindExact(first.c_str());
    if (index < 0) index = FindExact(second.c_str());
    if (index < 0 || static_cast<size_t>(index) >= records.size()) return -1;
    const AttribRecord& r = records[index];
    if (element < 0 || element > 31 || ((r.activeMask >> element) & 1) == 0) return -1;
    const int32_t elements = r.ElementCount();
    const uint32_t step = elements == 0 ? 0
                                        : static_cast<uint32_t>(r.locationCount) /
                                              static_cast<uint32_t>(elements);
    return r.location + element * static_cast<int32_t>(step);
}

uint32_t AttribLocationTable::GetActiveAttribute(uint32_t index, int32_t bufSize, int32_t* length,
                                                 int32_t* size, uint32_t* type,
                                                 char* name) const {
    if (index >= records.size() || bufSize < 0) return kNameTableInvalidValue;
    const AttribRecord& r = records[index];
    if (size != nullptr) *size = r.ElementCount();
    if (type != nullptr) *type = r.type;
    if (bufSize == 0) return 0;
    CopyNameOut(r.name, bufSize, length, name);
    return 0;
}

void AttribLocationTable::KeepActiveAttributes(const uint32_t* usedInputs) {
    if (records.empty()) return;
    AttribLocationTable kept;
    for (const AttribRecord& r : records) {
        const int32_t elements = r.ElementCount();
        const int64_t slots = r.twoSlotsPerLocation ? int64_t{2} * r.locationCount
                                                    : int64_t{r.locationCount};
        const int64_t perElement = elements == 0 ? 0 : slots / elements;
        if (usedInputs == nullptr || !AnyBit(*usedInputs, r.firstSlot, slots)) continue;
        uint32_t mask = 0;
        for (int32_t i = 0; i < elements && i < 32; ++i) {
            if (AnyBit(*usedInputs, r.firstSlot + i * perElement, perElement)) mask |= 1u << i;
        }
        uint8_t two = 0;
        if (r.twoSlotsPerLocation == 1) {
            if (elements <= 0) {
                two = 1;
            } else {
                for (int32_t i = 0; i < elements && two == 0; ++i) {
                    const int64_t start = r.firstSlot + i * perElement;
                    if (AnyBit(*usedInputs, start + perElement / 2,
                               perElement - perElement / 2)) {
                        two = 1;
                    }
                }
            }
        }
        kept.AddAttribute(r.name, r.arraySize, false, static_cast<int32_t>(mask), r.locationCount,
                          r.type, r.location, r.firstSlot, r.builtinKind, two);
    }
    Swap(&kept);
}

void AttribLocationTable::Swap(AttribLocationTable* other) {
    std::swap(maxNameLength, other->maxNameLength);
    indexByName.swap(other->indexByName);
    records.swap(other->records);
    std::swap(genericCount, other->genericCount);
    slotLocation.swap(other->slotLocation);
    slotTwoSlots.swap(other->slotTwoSlots);
    slotIsDouble.swap(other->slotIsDouble);
    std::swap(hasDouble, other->hasDouble);
}

void CopyNameOut(const std::string& name, int32_t bufSize, int32_t* length, char* buffer) {
    if (bufSize <= 0) return;
    const size_t n = std::min(static_cast<size_t>(bufSize) - 1, name.size());
    if (buffer != nullptr) {
        std::memcpy(buffer, name.data(), n);
        buffer[n] = '\0';
    }
    if (length != nullptr) *length = static_cast<int32_t>(n);
}

int32_t VertexInputNameList::FindIndex(const char* name) const {
    return name != nullptr ? FindInRecords(records, name) : -1;
}

void VertexInputNameList::CopyName(size_t record, int32_t bufSize, int32_t* length,
                                   char* buffer) const {
    if (record >= records.size()) return;
    CopyNameOut(records[record].name, bufSize, length, buffer);
}

void FragDataLocationTable::Reset() {
    indexByName.clear();
    records.clear();
    maxNameLength = 0;
    for (auto& location : occupant) location[0] = location[1] = -1;
}

int32_t FragDataLocationTable::BindRecord(uint32_t colour, int32_t colourIndex, const char* name) {
    if (name == nullptr || std::strncmp(name, "gl_", 3) == 0) return 3;
    const int32_t found = FindExact(name);
    if (found >= 0 && static_cast<size_t>(found) < records.size()) {
        records[found].location = static_cast<int32_t>(colour);
        records[found].index = colourIndex;
        return 0;
    }
    Insert(name, static_cast<int32_t>(records.size()), false);
    FragOutputRecord record;
    record.name = name;
    record.location = static_cast<int32_t>(colour);
    record.index = colourIndex;
    records.push_back(std::move(record));
    return 0;
}

int32_t FragDataLocationTable::Bind(uint32_t colour, const char* name) {
    if (colour > 7) return 6;
    return BindRecord(colour, 0, name);
}

int32_t FragDataLocationTable::BindIndexed(uint32_t colour, uint32_t colourIndex,
                                           const char* name) {
    if (colourIndex > 1 || (colourIndex == 0 && colour > 7) || (colourIndex == 1 && colour != 0)) {
        return 6;
    }
    return BindRecord(colour, static_cast<int32_t>(colourIndex), name);
}

int32_t FragDataLocationTable::AssignOutput(const std::string& name, int32_t count, bool isArray,
                                            int32_t location, int32_t index, uint32_t type) {
    if (index < -1 || index > 1) return 6;
    int32_t position = FindExact(name.c_str());
    if (position < 0) {
        Insert(name, static_cast<int32_t>(records.size()), isArray);
        FragOutputRecord record;
        record.name = lastKey;
        record.count = count;
        record.noCount = count <= 0 ? 1 : 0;
        record.type = type;
        position = static_cast<int32_t>(records.size());
        if (location < 0) {
            record.location = -1;
            record.index = 0;
            records.push_back(std::move(record));
            return 0;
        }
        record.location = location;
        record.index = index;
        records.push_back(std::move(record));
    }
    const int32_t column = index == -1 ? 0 : index;
    const int32_t found = FindExact(isArray ? (name + "[0]").c_str() : name.c_str());
    if (found >= 0) position = found;
    if (position < 0 || static_cast<size_t>(position) >= records.size()) return 6;
    FragOutputRecord& r = records[position];
    if (count == 0) {
        r.location = -1;
        r.index = -1;
        return 0;
    }
    if (r.assigned) return 0;
    const int32_t columnEnd = column == 0 ? kLocationCount : 1;
    if (location < 0) {
        int32_t runStart = 0;
        int32_t run = 0;
        for (int32_t l = 0; l < columnEnd; ++l) {
            if (occupant[l][column] != -1) {
                run = 0;
                runStart = l + 1;
                continue;
            }
            if (++run >= count) {
                location = runStart;
                break;
            }
        }
        if (location < 0) return 6;
    }
    r.location = location;
    r.index = column;
    const int64_t end = int64_t{location} + count;
    if (end > columnEnd) return 6;
    for (int32_t l = location; l < end; ++l) {
        if (occupant[l][column] != -1) return 2;
        occupant[l][column] = position;
    }
    r.assigned = 1;
    r.count = count;
    r.type = type;
    return 0;
}

int32_t FragDataLocationTable::AssignPending() {
    for (size_t i = 0; i < records.size(); ++i) {
        const FragOutputRecord r = records[i];
        if (int32_t result = AssignOutput(r.name, r.count, false, r.location, r.index, r.type)) {
            return result;
        }
    }
    return 0;
}

int32_t FragDataLocationTable::Find(const std::string& name, int32_t* element) const {
    std::vector<char> copy(name.begin(), name.end());
    copy.push_back('\0');
    int32_t parsedIndex = 0;
    const int32_t parsed = ParseArraySubscript(copy.data(), &parsedIndex);
    if (parsed == kSubscriptMalformed) return -1;
    if (parsed == kSubscriptNone) {
        const int32_t exact = FindExact(name.c_str());
        if (exact >= 0) return exact;
        return FindExact((name + "[0]").c_str());
    }
    if (element != nullptr) *element = parsedIndex;
    return FindExact((std::string(copy.data()) + "[0]").c_str());
}

int32_t FragDataLocationTable::GetLocation(const std::string& name) const {
    int32_t element = 0;
    const int32_t r = Find(name, &element);
    if (r < 0 || static_cast<size_t>(r) >= records.size()) return -1;
    const FragOutputRecord& record = records[r];
    if (record.location < 0) return -1;
    if (record.count >= 1 && (element < 0 || element >= record.count)) return -1;
    return record.location + element;
}

int32_t FragDataLocationTable::GetIndex(const std::string& name) const {
    int32_t element = 0;
    const int32_t r = Find(name, &element);
    if (r < 0 || static_cast<size_t>(r) >= records.size()) return -1;
    const FragOutputRecord& record = records[r];
    if (record.count >= 1 && (element < 0 || element >= record.count)) return -1;
    return record.index;
}

uint32_t FragDataLocationTable::GetOutputName(size_t record, int32_t bufSize, int32_t* length,
                                              char* buffer) const {
    if (record >= records.size()) return kNameTableInvalidValue;
    CopyNameOut(records[record].name, bufSize, length, buffer);
    return 0;
}

int32_t FragDataLocationTable::GetNameLength(size_t record, uint32_t* error) const {
    if (record >= records.size()) {
        if (error != nullptr) *error = kNameTableInvalidValue;
        return -1;
    }
    return static_cast<int32_t>(records[record].name.size() + 1);
}

int32_t FragDataLocationTable::GetMaxNameLength() const {
    size_t longest = 0;
    for (const FragOutputRecord& r : records) longest = std::max(longest, r.name.size());
    return longest == 0 ? 0 : static_cast<int32_t>(longest + 1);
}

int32_t FragDataLocationTable::GetArraySize(size_t record) const {
    return record < records.size() ? records[record].count : -1;
}

uint32_t FragDataLocationTable::GetType(size_t record) const {
    return record < records.size() ? records[record].type : 0;
}

int32_t FragOutputNameList::FindIndex(const char* name) const {
    if (name == nullptr) return -1;
    for (const OutputNameRecord& r : records) {
        if (r.name == name) return r.index;
    }
    return -1;
}

void FragOutputNameList::CopyName(size_t record, int32_t bufSize, int32_t* length,
                                  char* buffer) const {
    if (record >= records.size()) return;
    CopyNameOut(records[record].name, bufSize, length, buffer);
}
