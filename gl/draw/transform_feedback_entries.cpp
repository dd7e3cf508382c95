#include "gl/draw/transform_feedback_entries.h"

#include <GL/glext.h>

#include <string_view>
#include <unordered_map>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "dri/version_tables.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_labels.h"
#include "gl/core/object_namespace.h"
#include "gl/core/program_namespace.h"
#include "gl/draw/array_element.h"
#include "gl/draw/evaluators.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/indirect_draw.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "hw/hw_draw.h"

namespace {

constexpr int kTransformFeedback3Extension = 146;  // GL_ARB_transform_feedback3

bool SpecialNamesRecognised(const GLContext* context) {
    return context->extensionEnables[kTransformFeedback3Extension] != 0 ||
           (context->request.es == 0 && GetContextMajorVersion(context) >= 4);
}

// A program object of the name, or null after recording GL_INVALID_VALUE
// (no object) or GL_INVALID_OPERATION (a shader object).
ProgramObject* ProgramOfName(GLContext* context, GLuint name) {
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, name);
    if (object == nullptr || object->type != kProgramObjectType) {
        const bool shader = object != nullptr && object->type == kShaderObjectType;
        RecordGLError(context, shader ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
        return nullptr;
    }
    return static_cast<ProgramObject*>(object);
}

TransformFeedbackObject* LookupObject(GLContext* context, uint32_t name) {
    if (context->transformFeedbacks == nullptr) return nullptr;
    return static_cast<TransformFeedbackObject*>(
        ObjectNamespace::Lookup(context->transformFeedbacks, name));
}

const char* Label(const char* label) {
    return label != nullptr ? label : "";
}

// Binds an object after the entry's checks; the error to record, or 0.
GLenum BindObject(GLContext* context, uint32_t id) {
    ObjectNamespace* ns = context->transformFeedbacks;
    if (ns == nullptr) return GL_OUT_OF_MEMORY;
    TransformFeedbackObject* object = LookupObject(context, id);
    if (id != 0) {
        if (object == nullptr) {
            if (!ObjectNamespace::IsGenerated(ns, id)) return GL_INVALID_OPERATION;
            ObjectNamespace::InsertNew(ns, context, GetTransformFeedbackKind(), id);
            object = LookupObject(context, id);
            if (object == nullptr) return GL_OUT_OF_MEMORY;
        }
        ++object->refCount;
    }
    if (object == nullptr) return GL_OUT_OF_MEMORY;
    TransformFeedbackObject* old = context->boundTransformFeedback;
    context->boundTransformFeedback = object;
    ForgetQuietDraw(context->draw);
    // A paused object bound away stays paused.
    if (old != nullptr && old->name != 0) TransformFeedbackObject::Release(old);
    RecomputeContextModeMask(context);
    return 0;
}

// The name and label of the program and pipeline in use, for the resume
// mismatch message.
void RecordResumeMismatch(GLContext* context, const TransformFeedbackObject* object,
                          const ProgramObject* active) {
    if (context->debugOutput.enabled == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const uint32_t activeName = active != nullptr ? active->name : 0;
    const uint32_t capturedName = object->program != nullptr ? object->program->name : 0;
    RecordGLErrorFormatted(
        context, GL_INVALID_OPERATION,
        "resuming transform feedback %d, \"%s\", active program object %d, \"%s\" doesn't "
        "match xfb program object %d, \"%s\" using pipeline %d, \"%s\"",
        object->name, Label(object->label), activeName,
        Label(GetProgramObjectLabel(context, activeName)), capturedName,
        Label(GetProgramObjectLabel(context, capturedName)), 0, "");
}

}  // namespace

namespace gl {

void glGenTransformFeedbacks(GLsizei n, GLuint* ids) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (n < 1) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (context->transformFeedbacks == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    const uint32_t first =
        ObjectNamespace::GenNames(context->transformFeedbacks, static_cast<uint32_t>(n));
    if (first == 0) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    if (ids == nullptr) return;
    for (GLsizei i = 0; i < n; ++i) ids[i] = first + static_cast<uint32_t>(i);
}

void glDeleteTransformFeedbacks(GLsizei n, const GLuint* ids) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (n < 1) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (ids == nullptr || context->transformFeedbacks == nullptr) return;
    for (GLsizei i = 0; i < n; ++i) {
        if (ids[i] == 0) continue;
        const TransformFeedbackObject* object = LookupObject(context, ids[i]);
        if (object == nullptr || object->state == kXfbInactive) continue;
        if (context->debugOutput.enabled != 0) {
            RecordGLErrorFormatted(context, GL_INVALID_OPERATION,
                                   "deleting active transform feedback %d, \"%s\"", object->name,
                                   Label(object->label));
        } else {
            RecordGLError(context, GL_INVALID_OPERATION);
        }
        return;
    }
    for (GLsizei i = 0; i < n; ++i) {
        // Zero names the default object, which is never deleted.
        if (ids[i] == 0) continue;
        const TransformFeedbackObject* bound = context->boundTransformFeedback;
        if (bound != nullptr && bound->name == ids[i]) BindObject(context, 0);
        ObjectNamespace::DeleteNames(context->transformFeedbacks, context, ids[i], 1);
    }
}

void glBindTransformFeedback(GLenum target, GLuint id) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (target != GL_TRANSFORM_FEEDBACK) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (CapturingTransformFeedback(context) != nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const GLenum error = BindObject(context, id);
    if (error != 0) RecordGLError(context, error);
}

GLboolean glIsTransformFeedback(GLuint id) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return GL_FALSE;
    return LookupObject(context, id) != nullptr ? GL_TRUE : GL_FALSE;
}

void glBeginTransformFeedback(GLenum primitiveMode) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if ((context->stateWord & kStateBeginEnd) != 0 || context->boundTransformFeedback == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    // Primitives drawn before the capture starts are not captured.
    FlushPendingDraws(context);
    const GLenum error =
        TransformFeedbackObject::Begin(context->boundTransformFeedback, context, primitiveMode);
    if (error != 0) RecordGLError(context, error);
}

void glEndTransformFeedback() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    EndDrawConcatenation(context);
    if ((context->stateWord & kStateBeginEnd) != 0 || context->boundTransformFeedback == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    const GLenum error = TransformFeedbackObject::End(context->boundTransformFeedback, context);
    if (error != 0) RecordGLError(context, error);
}

void glPauseTransformFeedback() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    TransformFeedbackObject* object = CapturingTransformFeedback(context);
    if (object == nullptr || (context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    // The glBegin/glEnd primitives drawn before the pause are captured.
    FlushPendingDraws(context);
    TransformFeedbackObject::Pause(object, context);
}

void glResumeTransformFeedback() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    TransformFeedbackObject* object = context->boundTransformFeedback;
    if (object == nullptr || object->state != kXfbPaused ||
        (context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const ProgramObject* active = ActiveCaptureProgram(context);
    const uint32_t activeName = active != nullptr ? active->name : 0;
    const uint32_t capturedName = object->program != nullptr ? object->program->name : 0;
    if (activeName != capturedName) {
        RecordResumeMismatch(context, object, active);
        return;
    }
    // Primitives drawn while paused are not captured.
    FlushPendingDraws(context);
    TransformFeedbackObject::Resume(object, context);
}

void glTransformFeedbackVaryings(GLuint program, GLsizei count, const GLchar* const* varyings,
                                 GLenum bufferMode) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* object = ProgramOfName(context, program);
    if (object == nullptr) return;
    if (OpenTransformFeedback(context) != nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (object->programXfb == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    const GLenum error = ProgramXfb::SetVaryings(object->programXfb, count, varyings, bufferMode,
                                                 SpecialNamesRecognised(context));
    if (error != 0) RecordGLError(context, error);
}

void glGetTransformFeedbackVarying(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length,
                                   GLsizei* size, GLenum* type, GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* object = ProgramOfName(context, program);
    if (object == nullptr) return;
    if (object->programXfb == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const GLenum error =
        ProgramXfb::GetVarying(object->programXfb, index, bufSize, length, size, type, name);
    if (error != 0) RecordGLError(context, error);
}

}  // namespace gl

namespace {

struct NamedEntry {
    const char* name;
    TransformFeedbackEntry entry;
};

template <typename Fn>
TransformFeedbackEntry Entry(Fn* function) {
    return reinterpret_cast<TransformFeedbackEntry>(function);
}

const NamedEntry kEntries[] = {
    {"glGenTransformFeedbacks", Entry(&gl::glGenTransformFeedbacks)},
    {"glDeleteTransformFeedbacks", Entry(&gl::glDeleteTransformFeedbacks)},
    {"glBindTransformFeedback", Entry(&gl::glBindTransformFeedback)},
    {"glIsTransformFeedback", Entry(&gl::glIsTransformFeedback)},
    {"glBeginTransformFeedback", Entry(&gl::glBeginTransformFeedback)},
    {"glBeginTransformFeedbackEXT", Entry(&gl::glBeginTransformFeedback)},
    {"glEndTransformFeedback", Entry(&gl::glEndTransformFeedback)},
    {"glEndTransformFeedbackEXT", Entry(&gl::glEndTransformFeedback)},
    {"glPauseTransformFeedback", Entry(&gl::glPauseTransformFeedback)},
    {"glResumeTransformFeedback", Entry(&gl::glResumeTransformFeedback)},
    {"glTransformFeedbackVaryings", Entry(&gl::glTransformFeedbackVaryings)},
    {"glTransformFeedbackVaryingsEXT", Entry(&gl::glTransformFeedbackVaryings)},
    {"glGetTransformFeedbackVarying", Entry(&gl::glGetTransformFeedbackVarying)},
    {"glGetTransformFeedbackVaryingEXT", Entry(&gl::glGetTransformFeedbackVarying)},
    {"glDrawArraysIndirect", Entry(&gl::glDrawArraysIndirect)},
    {"glMultiDrawArraysIndirect", Entry(&gl::glMultiDrawArraysIndirect)},
    {"glDrawElementsIndirect", Entry(&gl::glDrawElementsIndirect)},
    {"glMultiDrawElementsIndirect", Entry(&gl::glMultiDrawElementsIndirect)},
    {"glDrawTransformFeedback", Entry(&gl::glDrawTransformFeedback)},
    {"glDrawTransformFeedbackInstanced", Entry(&gl::glDrawTransformFeedbackInstanced)},
    {"glDrawTransformFeedbackStream", Entry(&gl::glDrawTransformFeedbackStream)},
    {"glDrawTransformFeedbackStreamInstanced", Entry(&gl::glDrawTransformFeedbackStreamInstanced)},
    {"glArrayElement", Entry(&gl::glArrayElement)},
    {"glArrayElementEXT", Entry(&gl::glArrayElement)},
    {"glEvalCoord1f", Entry(&gl::glEvalCoord1f)},
    {"glEvalCoord1fv", Entry(&gl::glEvalCoord1fv)},
    {"glEvalCoord1d", Entry(&gl::glEvalCoord1d)},
    {"glEvalCoord1dv", Entry(&gl::glEvalCoord1dv)},
    {"glEvalCoord2f", Entry(&gl::glEvalCoord2f)},
    {"glEvalCoord2fv", Entry(&gl::glEvalCoord2fv)},
    {"glEvalCoord2d", Entry(&gl::glEvalCoord2d)},
    {"glEvalCoord2dv", Entry(&gl::glEvalCoord2dv)},
    {"glEvalPoint1", Entry(&gl::glEvalPoint1)},
    {"glEvalPoint2", Entry(&gl::glEvalPoint2)},
    {"glEvalMesh1", Entry(&gl::glEvalMesh1)},
    {"glEvalMesh2", Entry(&gl::glEvalMesh2)},
};

}  // namespace

TransformFeedbackEntry FindTransformFeedbackEntry(const char* name) {
    static const std::unordered_map<std::string_view, TransformFeedbackEntry> kByName = [] {
        std::unordered_map<std::string_view, TransformFeedbackEntry> map;
        for (const NamedEntry& e : kEntries) map.emplace(e.name, e.entry);
        return map;
    }();
    const auto it = kByName.find(name);
    return it != kByName.end() ? it->second : nullptr;
}
