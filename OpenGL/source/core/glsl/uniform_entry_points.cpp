// The uniform setter entry points: each finds its program (the active
// program, or the named one for the glProgramUniform* forms), ignores
// location -1, runs the state-entry prologue and hands the values to the
// typed setter of its value type and shape.
#include "OpenGL/source/core/glsl/uniform_entry_points.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/program_entry_checks.h"
#include "OpenGL/source/core/glsl/uniform_setters.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/program_namespace.h"
#include "gl/draw/immediate_vertex_store.h"

namespace {

// The common steps: no program is GL_INVALID_OPERATION, location -1 does
// nothing, then the draw flushes and the glBegin/glEnd check.
template <typename Set>
void Run(GLContext* context, ProgramObject* program, GLint location, Set set) {
    if (program == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (location == -1 || !StateEntryPrologue(context)) return;
    set(program, context);
}

template <typename Set>
void ForActiveProgram(GLint location, Set set) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    Run(context,
        CurrentProgramManager::ActiveProgram(
            static_cast<CurrentProgramState*>(context->currentProgramState)),
        location, set);
}

template <typename Set>
void ForNamedProgram(GLuint name, GLint location, Set set) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, name);
    Run(context,
        object != nullptr && object->type == kProgramObjectType
            ? static_cast<ProgramObject*>(object)
            : nullptr,
        location, set);
}

}  // namespace

#define PELO7_ARGS_1(T) T v0
#define PELO7_ARGS_2(T) T v0, T v1
#define PELO7_ARGS_3(T) T v0, T v1, T v2
#define PELO7_ARGS_4(T) T v0, T v1, T v2, T v3
#define PELO7_VALUES_1 v0
#define PELO7_VALUES_2 v0, v1
#define PELO7_VALUES_3 v0, v1, v2
#define PELO7_VALUES_4 v0, v1, v2, v3

namespace gl_uniform {

#define PELO7_UNIFORM_SCALAR(name, suffix, T, n)                         \
    void name(GLint location, PELO7_ARGS_##n(T)) {                       \
        const T values[n] = {PELO7_VALUES_##n};                          \
        ForActiveProgram(location, [&](ProgramObject* p, GLContext* c) { \
            SetUniform##suffix(p, c, location, values, 1);               \
        });                                                              \
    }
#define PELO7_UNIFORM_VECTOR(name, suffix, T, n)                         \
    void name(GLint location, GLsizei count, const T* values) {          \
        ForActiveProgram(location, [&](ProgramObject* p, GLContext* c) { \
            SetUniform##suffix(p, c, location, values, count);           \
        });                                                              \
    }
#define PELO7_UNIFORM_MATRIX(name, suffix, T, rows)                                   \
    void name(GLint location, GLsizei count, GLboolean transpose, const T* values) {  \
        ForActiveProgram(location, [&](ProgramObject* p, GLContext* c) {              \
            SetUniformMatrix##suffix(p, c, location, rows, count, transpose, values); \
        });                                                                           \
    }
#define PELO7_UNIFORM_PROGRAM_SCALAR(name, suffix, T, n)                         \
    void name(GLuint program, GLint location, PELO7_ARGS_##n(T)) {               \
        const T values[n] = {PELO7_VALUES_##n};                                  \
        ForNamedProgram(program, location, [&](ProgramObject* p, GLContext* c) { \
            SetProgramUniform##suffix(p, c, location, values, 1);                \
        });                                                                      \
    }
#define PELO7_UNIFORM_PROGRAM_VECTOR(name, suffix, T, n)                         \
    void name(GLuint program, GLint location, GLsizei count, const T* values) {  \
        ForNamedProgram(program, location, [&](ProgramObject* p, GLContext* c) { \
            SetProgramUniform##suffix(p, c, location, values, count);            \
        });                                                                      \
    }
#define PELO7_UNIFORM_PROGRAM_MATRIX(name, suffix, T, rows)                           \
    void name(GLuint program, GLint location, GLsizei count, GLboolean transpose,     \
              const T* values) {                                                      \
        ForNamedProgram(program, location, [&](ProgramObject* p, GLContext* c) {      \
            SetUniformMatrix##suffix(p, c, location, rows, count, transpose, values); \
        });                                                                           \
    }
#define PELO7_UNIFORM_ALIAS(name, target)
#include "OpenGL/source/core/glsl/uniform_entry_points.inc"
#undef PELO7_UNIFORM_SCALAR
#undef PELO7_UNIFORM_VECTOR
#undef PELO7_UNIFORM_MATRIX
#undef PELO7_UNIFORM_PROGRAM_SCALAR
#undef PELO7_UNIFORM_PROGRAM_VECTOR
#undef PELO7_UNIFORM_PROGRAM_MATRIX
#undef PELO7_UNIFORM_ALIAS

}  // namespace gl_uniform

namespace {

using program_entry::Entry;
using program_entry::NamedEntry;

#define PELO7_COMMAND(name) {#name, Entry(&gl_uniform::name)},
#define PELO7_UNIFORM_SCALAR(name, suffix, T, n) PELO7_COMMAND(name)
#define PELO7_UNIFORM_VECTOR(name, suffix, T, n) PELO7_COMMAND(name)
#define PELO7_UNIFORM_MATRIX(name, suffix, T, rows) PELO7_COMMAND(name)
#define PELO7_UNIFORM_PROGRAM_SCALAR(name, suffix, T, n) PELO7_COMMAND(name)
#define PELO7_UNIFORM_PROGRAM_VECTOR(name, suffix, T, n) PELO7_COMMAND(name)
#define PELO7_UNIFORM_PROGRAM_MATRIX(name, suffix, T, rows) PELO7_COMMAND(name)
#define PELO7_UNIFORM_ALIAS(name, target)
const NamedEntry kCommands[] = {
#include "OpenGL/source/core/glsl/uniform_entry_points.inc"
};
#undef PELO7_UNIFORM_ALIAS
#define PELO7_UNIFORM_ALIAS(name, target) {#name, Entry(&gl_uniform::target)},
#undef PELO7_COMMAND
#define PELO7_COMMAND(name)
const NamedEntry kAliases[] = {
#include "OpenGL/source/core/glsl/uniform_entry_points.inc"
};
#undef PELO7_COMMAND
#undef PELO7_UNIFORM_SCALAR
#undef PELO7_UNIFORM_VECTOR
#undef PELO7_UNIFORM_MATRIX
#undef PELO7_UNIFORM_PROGRAM_SCALAR
#undef PELO7_UNIFORM_PROGRAM_VECTOR
#undef PELO7_UNIFORM_PROGRAM_MATRIX
#undef PELO7_UNIFORM_ALIAS

bool NameLess(const NamedEntry& a, const NamedEntry& b) {
    return std::strcmp(a.name, b.name) < 0;
}

// Every name, sorted once.
const std::vector<NamedEntry>& SortedEntries() {
    static const std::vector<NamedEntry> sorted = [] {
        std::vector<NamedEntry> rows(std::begin(kCommands), std::end(kCommands));
        rows.insert(rows.end(), std::begin(kAliases), std::end(kAliases));
        std::sort(rows.begin(), rows.end(), NameLess);
        return rows;
    }();
    return sorted;
}

}  // namespace

void (*FindUniformEntryPoint(const char* name))() {
    const std::vector<NamedEntry>& rows = SortedEntries();
    const NamedEntry key{name, nullptr};
    const auto found = std::lower_bound(rows.begin(), rows.end(), key, NameLess);
    if (found == rows.end() || std::strcmp(found->name, name) != 0) return nullptr;
    return found->entry;
}

int UniformEntryPointCount() {
    return static_cast<int>(std::size(kCommands));
}
