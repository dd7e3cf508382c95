#include "OpenGL/source/core/glsl/program/link_tables.h"

#include <charconv>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

namespace {

// Splits "name[i]" into the name and i; false without a well-formed suffix.
bool SplitIndex(const std::string& name, std::string* base, int32_t* index) {
    if (name.empty() || name.back() != ']') return false;
    const size_t open = name.rfind('[');
    if (open == std::string::npos || open == 0) return false;
    const char* first = name.data() + open + 1;
    const char* last = name.data() + name.size() - 1;
    if (first == last) return false;
    auto [end, error] = std::from_chars(first, last, *index);
    if (error != std::errc() || end != last || *index < 0) return false;
    *base = name.substr(0, open);
    return true;
}

}  // namespace

int32_t AttribLocationTable::GetLocation(const std::string& name) const {
    auto found = locations_.find(name);
    if (found != locations_.end()) return found->second;
    found = locations_.find(name + "[0]");
    if (found != locations_.end()) return found->second;
    std::string base;
    int32_t index = 0;
    if (SplitIndex(name, &base, &index)) {
        found = locations_.find(base);
        if (found != locations_.end() && found->second >= 0) return found->second + index;
    }
    return -1;
}

void ActiveAttributeTable::AddAttribute(const std::string& name, int32_t elementCount,
                                        uint8_t isArray, int32_t mask, int32_t locationCount,
                                        int32_t glType, int32_t location, int32_t inputSlot,
                                        int32_t builtinNumber, uint8_t doubleSlot) {
    // GL_DOUBLE, the double matrices and GL_DOUBLE_VEC2..4.
    const bool isDouble = glType == 0x140A || (glType >= 0x8F46 && glType <= 0x8F4E) ||
                          (glType >= 0x8FFC && glType <= 0x8FFE);
    if (mask == -1) {
        mask = elementCount >= 32 ? -1 : static_cast<int32_t>((1u << elementCount) - 1);
    }
    entries.push_back({name, elementCount, isArray, mask, locationCount, glType, location,
                       inputSlot, builtinNumber, doubleSlot, static_cast<uint8_t>(isDouble)});
}

void FragDataLocationTable::Bind(const std::string& name, int32_t location, int32_t index) {
    entries.push_back({name, 1, 0, location, index, 0, 0});
}

const FragDataLocationTable::Entry* FragDataLocationTable::Find(const std::string& name) const {
    for (const Entry& entry : entries) {
        if (entry.name == name) return &entry;
    }
    return nullptr;
}

int32_t FragDataLocationTable::GetLocation(const std::string& name) const {
    if (const Entry* entry = Find(name)) return entry->pending ? -1 : entry->location;
    std::string base;
    int32_t index = 0;
    if (SplitIndex(name, &base, &index)) {
        const Entry* entry = Find(base);
        if (entry != nullptr && !entry->pending && entry->location >= 0 &&
            index < entry->elementCount) {
            return entry->location + index;
        }
    }
    return -1;
}

int32_t FragDataLocationTable::GetIndex(const std::string& name) const {
    if (const Entry* entry = Find(name)) return entry->pending ? -1 : entry->index;
    std::string base;
    int32_t index = 0;
    if (SplitIndex(name, &base, &index)) {
        if (const Entry* entry = Find(base)) return entry->pending ? -1 : entry->index;
    }
    return -1;
}

// A placed output must fit the locations and overlap no other output of the
// same colour index.
int32_t FragDataLocationTable::Place(Entry* entry) {
    const int32_t count = entry->elementCount < 1 ? 1 : entry->elementCount;
    if (entry->location < 0) {
        // The lowest run of free locations of this index.
        for (int32_t first = 0; first + count <= kLocationCount; ++first) {
            entry->location = first;
            if (Place(entry) == 0) return 0;
        }
        entry->location = -1;
        return 6;
    }
    if (entry->location > kLocationCount - count) return 6;
    for (const Entry& other : entries) {
        if (&other == entry || other.pending || other.index != entry->index) continue;
        const int32_t otherCount = other.elementCount < 1 ? 1 : other.elementCount;
        if (other.location < entry->location + count &&
            entry->location < other.location + otherCount) {
            return 2;
        }
    }
    return 0;
}

int32_t FragDataLocationTable::AddOutput(const std::string& name, int32_t elementCount,
                                         uint8_t isArray, int32_t location, int32_t index,
                                         int32_t glType) {
    Entry* entry = nullptr;
    for (Entry& existing : entries) {
        if (existing.name == name) entry = &existing;
    }
    if (entry == nullptr) {
        entries.push_back({name, elementCount, isArray, location, index, glType, 0});
        entry = &entries.back();
    }
    entry->elementCount = elementCount;
    entry->isArray = isArray;
    entry->location = location;
    entry->index = index < 0 ? 0 : index;
    entry->glType = glType;
    if (location < 0) {
        entry->pending = 1;
        return 0;
    }
    entry->pending = 0;
    return Place(entry);
}

int32_t FragDataLocationTable::ResolvePending() {
    int32_t result = 0;
    for (Entry& entry : entries) {
        if (!entry.pending) continue;
        entry.pending = 0;
        entry.location = -1;
        const int32_t code = Place(&entry);
        if (code != 0 && result == 0) result = code;
    }
    return result;
}

void VaryingTable::Reset() {
    entries.clear();
    highestRegister = 0;
    highestComponent = 0;
}

void VaryingTable::AddOrUpdate(const std::string& name, const VariableDescriptor& descriptor,
                               int32_t element, uint32_t word, int32_t kind, int32_t tag, bool,
                               int32_t, bool) {
    VaryingEntry* entry = nullptr;
    for (VaryingEntry& existing : entries) {
        if (kind == 1 ? existing.name == name : existing.kind == kind) entry = &existing;
    }
    if (entry == nullptr) {
        entries.push_back({name, descriptor, {}, kind, tag});
        entry = &entries.back();
    }
    entry->descriptor = descriptor;
    entry->kind = kind;
    entry->tag = tag;
    if (element < 0) return;
    if (entry->words.size() <= static_cast<size_t>(element)) entry->words.resize(element + 1, 0);
    entry->words[element] = word;
}

VaryingEntry* VaryingTable::FindByName(const std::string& name, int32_t* index) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].name == name) {
            if (index != nullptr) *index = static_cast<int32_t>(i);
            return &entries[i];
        }
    }
    return nullptr;
}

VaryingEntry* VaryingTable::FindByLocation(int32_t location, int32_t* index) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].descriptor.location == location) {
            if (index != nullptr) *index = static_cast<int32_t>(i);
            return &entries[i];
        }
    }
    return nullptr;
}

VaryingEntry* VaryingTable::FindBuiltin(int32_t kind, int32_t* index, bool) {
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].kind == kind) {
            if (index != nullptr) *index = static_cast<int32_t>(i);
            return &entries[i];
        }
    }
    return nullptr;
}

static int32_t Lookup(const std::map<std::string, int32_t>& map, const std::string& name,
                      int32_t absent) {
    auto found = map.find(name);
    return found != map.end() ? found->second : absent;
}

int32_t BuiltinVariableMaps::AttributeNumber(const std::string& name) const {
    return Lookup(attributeNumbers, name, 30);
}
int32_t BuiltinVariableMaps::VaryingKind(const std::string& name) const {
    return Lookup(varyingKinds, name, 1);
}
int32_t BuiltinVariableMaps::FragmentOutputKind(const std::string& name) const {
    return Lookup(fragmentOutputKinds, name, -1);
}
int32_t BuiltinVariableMaps::SystemValueKind(const std::string& name) const {
    return Lookup(systemValueKinds, name, 0);
}

BuiltinVariableMaps BuiltinVariableMaps::Standard() {
    BuiltinVariableMaps maps;
    maps.attributeNumbers = {
        {"gl_Vertex", 0},          {"gl_Normal", 17},         {"gl_Color", 18},
        {"gl_SecondaryColor", 19}, {"gl_FogCoord", 20},       {"gl_MultiTexCoord0", 21},
        {"gl_MultiTexCoord1", 22}, {"gl_MultiTexCoord2", 23}, {"gl_MultiTexCoord3", 24},
        {"gl_MultiTexCoord4", 25}, {"gl_MultiTexCoord5", 26}, {"gl_MultiTexCoord6", 27},
        {"gl_MultiTexCoord7", 28}};
    maps.varyingKinds = {{"gl_TessLevelInner", 22}, {"gl_TessLevelOuter", 23}};
    maps.fragmentOutputKinds = {{"gl_FragColor", 1},
                                {"gl_FragDepth", 2},
                                {"gl_FragDepthEXT", 2},
                                {"gl_SampleMask", 3},
                                {"gl_FragData", 4}};
    maps.systemValueKinds = {{"gl_VertexID", 1}, {"gl_InstanceID", 2}, {"gl_InstanceIDARB", 2}};
    return maps;
}

// Whole registers in order after what the stage already holds.
int32_t VaryingPacker::Pack(std::vector<StageVariableRecord>* records, uint32_t,
                            uint32_t* highestWord, int32_t stageKind, bool, bool fixedFunction) {
    if (stageKind < 0 || stageKind > 5) return 5;
    constexpr uint32_t kRegisterCount = 32;
    bool taken[kRegisterCount] = {};
    if (fixedFunction) {
        for (const StageVariableRecord& record : *records) {
            if (record.varyingKind == 1) continue;
            for (uint32_t word : record.assignmentWords) {
                if (WordRegister(word) < kRegisterCount) taken[WordRegister(word)] = true;
            }
        }
    }
    uint32_t next = 0;
    for (StageVariableRecord& record : *records) {
        if (fixedFunction && record.varyingKind != 1) continue;
        const VariableDescriptor& d = record.descriptor;
        const int64_t rows = int64_t{RegistersPerElement(d)} *
                             (d.elementCount < 1 ? 1 : d.elementCount) *
                             (d.outerCount < 1 ? 1 : d.outerCount);
        record.assignmentWords.clear();
        for (int64_t k = 0; k < rows; ++k) {
            while (next < kRegisterCount && taken[next]) ++next;
            if (next >= kRegisterCount) return 6;
            taken[next] = true;
            record.assignmentWords.push_back(AssignmentWord(next, 0));
        }
        record.placed = 1;
    }
    uint32_t highest = 0;
    for (uint32_t r = 0; r < kRegisterCount; ++r) {
        if (taken[r]) highest = r + 1;
    }
    *highestWord = AssignmentWord(highest, 0);
    return 0;
}
