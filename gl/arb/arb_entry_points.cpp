#include "gl/arb/arb_entry_points.h"

#include <GL/glext.h>

#include "gl/arb/arb_compile.h"
#include "gl/arb/arb_program.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/state/state_entry.h"

namespace {

constexpr uint64_t kVertexBindDirty = 0x2800000;
constexpr uint64_t kFragmentBindDirty = 0x9000000;

// 0 vertex, 1 fragment, -1 no ARB program target.
int KindOf(GLenum target) {
    if (target == GL_VERTEX_PROGRAM_ARB) return 0;
    if (target == GL_FRAGMENT_PROGRAM_ARB) return 1;
    return -1;
}

void ReleaseProgram(GLContext* context, void* object) {
    DropArbProgramReference(context, static_cast<ArbProgram*>(object));
}

char** ProgramLabelSlot(void* object) {
    return &static_cast<ArbProgram*>(object)->label;
}

bool InsideBeginEnd(GLContext* context) {
    if ((context->stateWord & kStateInsideBeginEnd) == 0) return false;
    RecordGLError(context, GL_INVALID_OPERATION);
    return true;
}

}  // namespace

void DropArbProgramReference(GLContext* context, ArbProgram* program) {
    if (--program->references == 0) DestroyArbProgram(context, program);
}

const ObjectNamespaceKind& ArbProgramNamespaceKind() {
    static constexpr ObjectNamespaceKind kind = {ReleaseProgram, ProgramLabelSlot};
    return kind;
}

ArbProgram* LookupOrCreateArbProgram(GLContext* context, uint32_t kind, uint32_t name) {
    ArbProgramState& arb = context->arbProgramState;
    if (name == 0) return arb.programs[kArbDefaultSlot + kind];
    ObjectNamespace* ns = context->arbPrograms;
    if (ns == nullptr) return nullptr;
    auto* program = static_cast<ArbProgram*>(ObjectNamespace::Lookup(ns, name));
    if (program == nullptr) {
        // A core-profile context creates objects only for generated names.
        if (context->request.core32OrLater != 0 && !ObjectNamespace::IsGenerated(ns, name)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return nullptr;
        }
        arb.creationKind = kind;
        ObjectNamespace::InsertNew(ns, context, GetArbProgramKind(), name);
        program = static_cast<ArbProgram*>(ObjectNamespace::Lookup(ns, name));
        if (program == nullptr) return nullptr;
    }
    ++program->references;
    if (program->kind == kind) return program;
    DropArbProgramReference(context, program);
    RecordGLError(context, GL_INVALID_OPERATION);
    return nullptr;
}

void BindArbProgram(GLContext* context, uint32_t kind, uint32_t name) {
    ArbProgramState& arb = context->arbProgramState;
    arb.creationKind = kind;
    ArbProgram* program = LookupOrCreateArbProgram(context, kind, name);
    if (program == nullptr) return;
    ArbProgram* previous = arb.programs[kArbBoundSlot + kind];
    arb.programs[kArbCurrentSlot + kind] = program;
    arb.programs[kArbBoundSlot + kind] = program;
    if (kind == 0) {
        context->glState.fixedVertexParamDirty |= kAllVertexParams;
        context->stateWord |= kVertexBindDirty;
    } else {
        context->fixedState.textureUnitChangeMask |= kAllTextureUnitsChanged;
        context->glState.fixedFragmentParamDirty |= kAllFragmentParams;
        context->stateWord |= kFragmentBindDirty;
    }
    if (previous != nullptr && previous->name != 0) DropArbProgramReference(context, previous);
}

namespace gl {

void glProgramStringARB(GLenum target, GLenum format, GLsizei len, const void* string) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !StateEntryPrologue(context)) return;
    if (format != GL_PROGRAM_FORMAT_ASCII_ARB) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const int kind = KindOf(target);
    if (kind < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    ArbProgram* program = context->arbProgramState.programs[kArbBoundSlot + kind];
    if (!CompileArbProgram(context, static_cast<uint32_t>(kind), format, len,
                           static_cast<const char*>(string), program)) {
        RecordGLError(context, GL_INVALID_OPERATION);
    }
}

void glBindProgramARB(GLenum target, GLuint program) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !StateEntryPrologue(context)) return;
    const int kind = KindOf(target);
    if (kind < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    DriverLockGuard lock;
    BindArbProgram(context, static_cast<uint32_t>(kind), program);
}

void glGenProgramsARB(GLsizei n, GLuint* programs) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    if (n == 0) return;
    DriverLockGuard lock;
    GenerateNamesForEntry(context, context->arbPrograms, n, programs);
}

void glDeleteProgramsARB(GLsizei n, const GLuint* programs) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !StateEntryPrologue(context)) return;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ObjectNamespace* ns = context->arbPrograms;
    if (n == 0 || ns == nullptr) return;
    DriverLockGuard lock;
    ArbProgramState& arb = context->arbProgramState;
    for (GLsizei i = 0; i < n; ++i) {
        const GLuint name = programs[i];
        if (name == 0) continue;
        if (auto* program = static_cast<ArbProgram*>(ObjectNamespace::Lookup(ns, name))) {
            program->deletePending = 1;
        }
        for (uint32_t kind = 0; kind < 2; ++kind) {
            const ArbProgram* bound = arb.programs[kArbBoundSlot + kind];
            if (bound != nullptr && bound->name == name) BindArbProgram(context, kind, 0);
        }
    }
    for (GLsizei i = 0; i < n; ++i) {
        if (programs[i] != 0) ObjectNamespace::DeleteNames(ns, context, programs[i], 1);
    }
}

GLboolean glIsProgramARB(GLuint program) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return GL_FALSE;
    if (program == 0 || context->arbPrograms == nullptr) return GL_FALSE;
    DriverLockGuard lock;
    return ObjectNamespace::Lookup(context->arbPrograms, program) != nullptr ? GL_TRUE : GL_FALSE;
}

}  // namespace gl
