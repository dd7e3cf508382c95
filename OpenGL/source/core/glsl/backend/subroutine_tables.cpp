#include <memory>

#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_preliminary.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "compiler/backend/shader_container.h"

namespace {

std::string NameOf(const GlslAggregateNode* node) {
    return std::string(node->name.data(), node->name.size());
}

UniformManager* ProgramUniforms(RegisterManager** manager) {
    return manager != nullptr && *manager != nullptr ? (*manager)->setup.uniformStorage : nullptr;
}

SubroutineFunctionEntry* FunctionByIndex(StageSubroutineArea* area, int32_t index) {
    for (auto& function : area->functions) {
        if (function->functionIndex == index) return function.get();
    }
    return nullptr;
}

}  // namespace

void SubroutineTables::Build() {
    UniformManager* uniforms = ProgramUniforms(registerManager);
    if (uniforms == nullptr) return;
    const int32_t stage = (*registerManager)->GetStageKind();
    StageSubroutineArea* area = &uniforms->subroutineAreas[stage];
    stageArea = area;
    if (types.empty() || !area->functions.empty() || !area->types.empty() ||
        !area->uniforms.empty()) {
        return;
    }
    try {
        int32_t typeIndex = 0, totalFunctions = 0, slotCount = 0;
        std::vector<SubroutineTypeEntry*> typeEntries;
        for (auto& [name, type] : types) {
            if (!type.called) continue;
            totalFunctions += static_cast<int32_t>(type.implementations.size());
            auto entry = std::make_unique<SubroutineTypeEntry>();
            entry->name = name;
            entry->typeIndex = typeIndex;
            entry->compatibleFunctions.assign(static_cast<size_t>(totalFunctions), 0);
            entry->firstSlot = slotCount;
            for (const auto& [uniformName, use] : type.uniformUse) {
                const int32_t n = use.elementCount != 0 ? use.elementCount : 1;
                auto uniform = std::make_unique<SubroutineUniformEntry>();
                uniform->name = uniformName;
                uniform->firstSlot = slotCount;
                uniform->elementCount = n;
                uniform->type = entry.get();
                uniform->isArray = use.elementCount != 0;
                uniforms->AddSubroutineUniform(stage, std::move(uniform), use.arraySizes);
                slotCount += n;
            }
            typeEntries.push_back(entry.get());
            area->types.push_back(std::move(entry));
            ++typeIndex;
        }
        int32_t next = 0;
        size_t t = 0;
        for (auto& [name, type] : types) {
            if (!type.called) continue;
            SubroutineTypeEntry* typeEntry = typeEntries[t++];
            for (GlslAggregateNode* implementation : type.implementations) {
                const std::string function = NameOf(implementation);
                const int32_t found = uniforms->FindSubroutineFunction(stage, function);
                if (found >= 0) {
                    typeEntry->AddFunction(found);
                    if (SubroutineFunctionEntry* entry = FunctionByIndex(area, found)) {
                        entry->types.push_back(typeEntry->typeIndex);
                    }
                    continue;
                }
                typeEntry->AddFunction(next);
                auto entry = std::make_unique<SubroutineFunctionEntry>();
                entry->name = function;
                entry->functionIndex = next;
                entry->types = {typeEntry->typeIndex};
                entry->slotTable.assign(static_cast<size_t>(slotCount), 0xFFFFFFFFu);
                area->functions.push_back(std::move(entry));
                area->functionNames.Add(function, next, false);
                ++next;
            }
        }
    } catch (const std::bad_alloc&) {
        // What was built stays; the stage's subroutines are incomplete.
    }
}

int32_t SubroutineTables::CheckTypes(std::string* message) const {
    for (const auto& [name, type] : types) {
        if (type.called && !type.uniformUse.empty() && type.implementations.empty()) {
            *message = "Subroutine call has type that has no subroutine definitions: " +
                       type.uniformUse.begin()->first;
            return 1;
        }
    }
    return 0;
}

void SubroutineTables::AssignIndices() {
    UniformManager* uniforms = ProgramUniforms(registerManager);
    if (uniforms == nullptr || stageArea == nullptr) return;
    const int32_t stage = (*registerManager)->GetStageKind();
    int32_t tableId = -1, bodyId = 0;
    for (auto& uniform : stageArea->uniforms) {
        if (uniform->type == nullptr) continue;
        SubroutineUniformUse& use = types[uniform->type->name].uniformUse[uniform->name];
        SubroutineInterfaceRecord local;
        local.interfaceId = uniform->firstSlot;
        local.callSiteCount = use.callCount;
        local.arraySize = use.elementCount != 0 ? use.elementCount : 1;
        local.tableIds.clear();
        const size_t first = static_cast<size_t>(uniform->firstSlot);
        for (int32_t f : uniform->type->functions) {
            SubroutineFunctionEntry* function = FunctionByIndex(stageArea, f);
            if (function == nullptr || first >= function->slotTable.size()) continue;
            if (uniform->elementIndex > 0) {
                const size_t slot = first + static_cast<size_t>(uniform->elementIndex);
                if (slot < function->slotTable.size())
                    function->slotTable[slot] = function->slotTable[first];
                continue;
            }
            const int32_t table = ++tableId;
            function->slotTable[first] = static_cast<uint32_t>(table);
            local.tableIds.push_back(table);
            SubroutineFunctionTableRecord record;
            record.tableId = table;
            for (int32_t k = 0; k < use.callCount; ++k) record.bodyIds.push_back(bodyId++);
            functionTables.push_back(std::move(record));
        }
        interfaces.push_back(uniform->elementIndex == 0 ? local : SubroutineInterfaceRecord{});
    }
    interfaceSlots.resize(interfaces.size(), 0);
    for (auto& [definition, state] : implementations) {
        const int32_t f = uniforms->FindSubroutineFunction(stage, NameOf(definition));
        SubroutineFunctionEntry* function = f >= 0 ? FunctionByIndex(stageArea, f) : nullptr;
        if (function == nullptr) continue;
        for (uint32_t table : function->slotTable) {
            if (table == 0xFFFFFFFFu) continue;
            for (const SubroutineFunctionTableRecord& record : functionTables) {
                if (record.tableId != static_cast<int32_t>(table)) continue;
                state.bodyIds.insert(record.bodyIds.begin(), record.bodyIds.end());
            }
        }
    }
    UniformManager::SetDefaultSubroutineSelections(stageArea);
}

void SubroutineTables::Declare(ShaderContainer* container) const {
    if (container == nullptr) return;
    for (const SubroutineFunctionTableRecord& table : functionTables) {
        std::vector<uint32_t> bodies(table.bodyIds.begin(), table.bodyIds.end());
        for (uint32_t body : bodies) DeclareSubroutineBody(container, body);
        DeclareSubroutineTable(container, static_cast<uint32_t>(table.tableId),
                               static_cast<uint32_t>(bodies.size()), bodies.data());
    }
    for (const SubroutineInterfaceRecord& interface : interfaces) {
        if (interface.interfaceId == -1) continue;
        std::vector<uint32_t> tables(interface.tableIds.begin(), interface.tableIds.end());
        DeclareSubroutineInterface(container, static_cast<uint32_t>(interface.interfaceId),
                                   static_cast<uint32_t>(interface.arraySize),
                                   static_cast<uint32_t>(interface.callSiteCount),
                                   static_cast<uint32_t>(tables.size()), tables.data());
    }
}
