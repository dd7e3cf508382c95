#include "OpenGL/source/core/glsl/program/link_tables.h"

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"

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
