#include "OpenGL/source/core/glsl/current_program_manager.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <unordered_map>

#include "OpenGL/source/core/glsl/program_context_records.h"
#include "gl/core/shader_program_object.h"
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
    }
    auto* previous = static_cast<ShaderProgramObject*>(state->program);
    state->program = program;
    ShaderProgramObject::Release(previous, context);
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

void CurrentProgramManager::ReleaseAll(CurrentProgramState* state, GLContext* context) {
    if (state == nullptr) return;
    auto* program = static_cast<ShaderProgramObject*>(state->program);
    state->program = nullptr;
    ShaderProgramObject::Release(program, context);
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
