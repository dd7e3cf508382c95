// The checks the program API entry points share, in their fixed order: the
// glBegin/glEnd flag, then the name, then the object kind.
#pragma once

#include <GL/gl.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/frontend/glsl_host.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/program_namespace.h"
#include "gl/core/shader_program_object.h"

namespace program_entry {

inline CurrentProgramState* StateOf(GLContext* context) {
    return static_cast<CurrentProgramState*>(context->currentProgramState);
}

// GL_INVALID_OPERATION between glBegin and glEnd (true).
inline bool InsideBeginEnd(GLContext* context) {
    if ((context->stateWord & kStateInsideBeginEnd) == 0) return false;
    RecordGLError(context, GL_INVALID_OPERATION);
    return true;
}

inline bool IsVisibleShader(const ShaderProgramObject* object) {
    return object != nullptr && object->type == kShaderObjectType && !object->internal;
}

// The object of a name that must be of `type`: null after GL_INVALID_VALUE
// (no object) or GL_INVALID_OPERATION (another kind; with `visibleOnly` a
// linker-generated shader too).
inline ShaderProgramObject* Expect(GLContext* context, uint32_t name, uint32_t type,
                                   bool visibleOnly = false) {
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, name);
    if (object == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    if (object->type != type || (visibleOnly && object->internal)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    return object;
}

inline ProgramObject* ExpectProgram(GLContext* context, uint32_t name) {
    return static_cast<ProgramObject*>(Expect(context, name, kProgramObjectType));
}

// The context's API profile as its GLSL host reports it (desktop versions
// up to 3.1 carry compatibility).
inline bool IsCompatibilityProfile(GLContext* context) {
    ProgramCompileInputs inputs{};
    if (CurrentProgramManager::CompileInputs(context, &inputs)) {
        return inputs.host->ApiInfo().profile == 1;
    }
    return context->request.profile == kProfileCompatibility;
}

// One row of an entry table: a GL name and its entry.
struct NamedEntry {
    const char* name;
    void (*entry)();
};

template <typename Fn>
void (*Entry(Fn* function))() {
    return reinterpret_cast<void (*)()>(function);
}

// The entry of `name` in rows sorted by name, or null.
inline void (*FindNamedEntry(const NamedEntry* begin, const NamedEntry* end, const char* name))() {
    const NamedEntry* found = std::lower_bound(
        begin, end, name,
        [](const NamedEntry& entry, const char* key) { return std::strcmp(entry.name, key) < 0; });
    return found != end && std::strcmp(found->name, name) == 0 ? found->entry : nullptr;
}

}  // namespace program_entry
