#include "OpenGL/source/core/glsl/current_program_manager.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <unordered_map>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "gl/core/program_namespace.h"
#include "gl/core/shader_program_object.h"
#include "gl/core/state_validation.h"
#include "hw/l3_config.h"
#include "os/allocation.h"

// Names of the programs made current, with the object each name held then.
struct CurrentProgramNameMap {
    std::unordered_map<uint32_t, const ShaderProgramObject*> names;
};

namespace {
constexpr uint32_t kBinaryFormats[] = {1};

CurrentProgramNameMap* EnsureMap(CurrentProgramState* state) {
    if (state->names != nullptr) return state->names;
    void* memory = AllocateMemoryNoThrow(sizeof(CurrentProgramNameMap), kNoThrow);
    if (memory == nullptr) return nullptr;
    state->names = new (memory) CurrentProgramNameMap();
    return state->names;
}
}  // namespace

bool CurrentProgramManager::UseProgram(CurrentProgramState* state, GLContext* context,
                                       ShaderProgramObject* program) {
    if (program != nullptr) {
        CurrentProgramNameMap* map = EnsureMap(state);
        if (map == nullptr) return false;
        try {
            map->names[program->name] = program;
        } catch (const std::bad_alloc&) {
            return false;
        }
        ++program->references;
        // From the first program on, draws validate the current program's
        // stages.
        SetProgramStageDrawValidator(ValidateCurrentProgramStagesForDraw);
    }
    auto* previous = static_cast<ShaderProgramObject*>(state->program);
    state->program = program;
    ShaderProgramObject::Release(previous, context);
    // A program in use selects the 3D pipeline's L3 cache partition.
    if (program != nullptr && context != nullptr) SelectHwL3LayoutForProgram(context, false);
    // Without a program the built-in kernels draw again.
    if (program == nullptr && ContextCompilesStageKernels(context)) {
        for (uint32_t stage = 0; stage < 5; ++stage)
            BindStageInstanceKernel(context, stage, nullptr);
    }
    return true;
}

ShaderProgramObject* CurrentProgramManager::Current(const CurrentProgramState* state) {
    return static_cast<ShaderProgramObject*>(state->program);
}

void CurrentProgramManager::EraseName(CurrentProgramState* state, uint32_t name) {
    if (state == nullptr || state->names == nullptr) return;
    state->names->names.erase(name);
}

bool CurrentProgramManager::HasName(const CurrentProgramState* state, uint32_t name) {
    return state != nullptr && state->names != nullptr && state->names->names.count(name) != 0;
}

namespace {

StageInstance*& Slot(CurrentProgramState* state, int32_t stage) {
    return reinterpret_cast<StageInstance*&>(state->stages[stage]);
}

void ReleaseSlot(CurrentProgramState* state, int32_t stage) {
    ShaderSetObject::ReleaseInstance(Slot(state, stage));
    Slot(state, stage) = nullptr;
}

// Slot `stage` takes the context's instance of the stage set (null: none).
bool UpdateSlot(CurrentProgramState* state, int32_t stage, ShaderSetObject* set, GLContext* context,
                const CompileContext& compile, const StageCompileTables& tables) {
    const ContextStageKernels kernels(context);
    StageInstance* instance =
        set != nullptr ? set->GetInstanceForContext(context, compile, tables, kernels.Get())
                       : nullptr;
    if (instance == Slot(state, stage)) return false;
    if (instance != nullptr) ++instance->references;
    ReleaseSlot(state, stage);
    Slot(state, stage) = instance;
    return true;
}

ProgramObject* LinkedCurrentProgram(const CurrentProgramState* state) {
    auto* object = static_cast<ShaderProgramObject*>(state->program);
    if (object == nullptr || !object->IsProgram()) return nullptr;
    auto* program = static_cast<ProgramObject*>(object);
    return program->linkStatus ? program : nullptr;
}

}  // namespace

int32_t CurrentProgramManager::SelectStageInstances(CurrentProgramState* state, GLContext* context,
                                                    const CompileContext& compile,
                                                    const StageCompileTables& tables) {
    ProgramObject* program = LinkedCurrentProgram(state);
    if (program == nullptr) return 0;
    int32_t changed = 0;
    auto update = [&](int32_t stage) {
        changed += UpdateSlot(state, stage, program->stageSets[stage], context, compile, tables);
    };
    update(0);
    switch (program->pipelineConfiguration) {
        case 0:
            for (int32_t stage : {1, 2, 3}) {
                changed += Slot(state, stage) != nullptr;
                ReleaseSlot(state, stage);
            }
            break;
        case 1:
            update(3);
            break;
        default:
            update(1);
            update(2);
            if (program->pipelineConfiguration == 3) update(3);
            break;
    }
    update(4);
    if (ContextCompilesStageKernels(context)) {
        for (int32_t stage = 0; stage < 5; ++stage) {
            BindStageInstanceKernel(context, static_cast<uint32_t>(stage), Slot(state, stage));
        }
    }
    if (changed != 0) program->Revalidate(context);
    return changed;
}

StageInstance* CurrentProgramManager::SelectComputeInstance(CurrentProgramState* state,
                                                            GLContext* context,
                                                            const CompileContext& compile,
                                                            const StageCompileTables& tables) {
    ProgramObject* program = LinkedCurrentProgram(state);
    UpdateSlot(state, 5, program != nullptr ? program->stageSets[5] : nullptr, context, compile,
               tables);
    return Slot(state, 5);
}

void CurrentProgramManager::UpdateL3Config(const CurrentProgramState* state, GLContext* context) {
    const ShaderProgramObject* current = Current(state);
    if (current == nullptr || !current->IsProgram()) return;
    // The counter-buffer flag and the opaque bindings of the uniform
    // manager join the test once the manager keeps them.
    const auto* program = static_cast<const ProgramObject*>(current);
    SelectHwL3LayoutForProgram(context, program->bufferBlockTable.inUse != 0);
}

StageInstance* CurrentProgramManager::StageSlot(const CurrentProgramState* state, int32_t stage) {
    return stage >= 0 && stage < 6 ? static_cast<StageInstance*>(state->stages[stage]) : nullptr;
}

void CurrentProgramManager::ReleaseAll(CurrentProgramState* state, GLContext* context) {
    if (state == nullptr) return;
    auto* program = static_cast<ShaderProgramObject*>(state->program);
    state->program = nullptr;
    ShaderProgramObject::Release(program, context);
    for (int32_t stage = 0; stage < 6; ++stage) ReleaseSlot(state, stage);
    if (state->names != nullptr && context != nullptr) {
        for (const auto& [name, object] : state->names->names) {
            ShaderProgramObject* found = ProgramNamespace::Lookup(context, name);
            if (found == nullptr || found != object || !found->IsProgram()) continue;
            for (ShaderSetObject* set : static_cast<ProgramObject*>(found)->stageSets) {
                if (set != nullptr) set->ReleaseContextInstances(context);
            }
        }
    }
    if (state->names != nullptr) {
        state->names->~CurrentProgramNameMap();
        FreeMemory(state->names);
        state->names = nullptr;
    }
}

int32_t CurrentProgramManager::GetNumBinaryFormats() {
    return static_cast<int32_t>(std::size(kBinaryFormats));
}

uint32_t CurrentProgramManager::GetBinaryFormat(int32_t index) {
    return index >= 0 && index < GetNumBinaryFormats() ? kBinaryFormats[index] : 0xFFFFFFFFu;
}

bool CurrentProgramManager::IsBinaryFormatSupported(uint32_t format) {
    return std::find(std::begin(kBinaryFormats), std::end(kBinaryFormats), format) !=
           std::end(kBinaryFormats);
}
