#include "OpenGL/source/core/glsl/program/link_tables.h"


#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

uint32_t VaryingEntry::GetNameLength(bool isOutput, int32_t stage) const {
    const size_t first = name.find(';');
    if (first == std::string::npos) return static_cast<uint32_t>(name.size()) + 1;
    bool blockQualified = true;
    if (name.find(";gl_") != std::string::npos) {
        // Built-in blocks: the tessellation control outputs and the
        // tessellation evaluation and geometry inputs keep their block.
        blockQualified = stage == 1 ? isOutput : (stage == 2 || stage == 3) && !isOutput;
    }
    // Block-qualified: the part after the first ';' (the next shown as
    // '.'); member: the part after the last ';'.
    const size_t cut = blockQualified ? first : name.rfind(';');
    return static_cast<uint32_t>(name.size() - cut);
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
