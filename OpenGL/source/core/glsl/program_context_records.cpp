#include "OpenGL/source/core/glsl/program_context_records.h"

#include <cstring>
#include <new>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_namespace.h"
#include "gl/core/program_namespace.h"
#include "os/allocation.h"

ProgramBindingRecord* CreateProgramBindingRecord() {
    auto* record = static_cast<ProgramBindingRecord*>(
        AllocateMemoryNoThrow(sizeof(ProgramBindingRecord), kNoThrow));
    if (record != nullptr) std::memset(record, 0, sizeof(*record));
    return record;
}

void FreeProgramBindingRecord(GLContext*, ProgramBindingRecord** slot) {
    FreeMemory(*slot);
    *slot = nullptr;
}

CurrentProgramState* CreateCurrentProgramState() {
    auto* state = static_cast<CurrentProgramState*>(
        AllocateMemoryNoThrow(sizeof(CurrentProgramState), kNoThrow));
    if (state != nullptr) std::memset(state, 0, sizeof(*state));
    return state;
}

void DestroyCurrentProgramState(GLContext* context, CurrentProgramState** slot) {
    CurrentProgramManager::ReleaseAll(*slot, context);
    FreeMemory(*slot);
    *slot = nullptr;
}

PipelineNamespaceHolder* CreatePipelineNamespace(uint32_t directSize, GLContext*,
                                                 bool* outOfMemory) {
    auto* holder = static_cast<PipelineNamespaceHolder*>(
        AllocateMemoryNoThrow(sizeof(PipelineNamespaceHolder), kNoThrow));
    if (holder == nullptr) return nullptr;
    std::memset(holder, 0, sizeof(*holder));
    // Pipelines are program objects: the namespace releases them as such.
    holder->pipelines = ObjectNamespace::Create(&ProgramNamespaceKind(), directSize);
    if (holder->pipelines == nullptr) *outOfMemory = true;
    return holder;
}

void ReleasePipelineNamespace(GLContext* context, PipelineNamespaceHolder** slot) {
    if (*slot == nullptr) return;
    ObjectNamespace::Release((*slot)->pipelines, context);
    FreeMemory(*slot);
    *slot = nullptr;
}

UniformManager* CreateContextUniformManager(GLContext* context) {
    try {
        auto* manager = new UniformManager;
        InitBuiltinManager(manager, context);
        return manager;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void DestroyContextUniformManager(UniformManager* manager) {
    delete manager;
}

UniformManager* ContextUniformManagerOf(const GLContext* context) {
    return context != nullptr ? static_cast<UniformManager*>(context->uniformManager) : nullptr;
}
