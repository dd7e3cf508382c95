#include "gl/core/object_labels.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "OpenGL/source/core/glsl/pipeline_namespace.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/program_namespace.h"
#include "os/allocation.h"

namespace {

// Where the labels of one identifier live.
struct LabelTarget {
    enum Kind { kRefused, kNamespace, kPrograms, kPipelines } kind;
    ObjectNamespace* ns;  // kNamespace only; null when the namespace is missing
};

struct NamespaceRow {
    GLenum identifier;
    ObjectNamespace* GLContext::*member;
};

constexpr NamespaceRow kNamespaceRows[] = {
    {GL_TEXTURE, &GLContext::textures},
    {GL_VERTEX_ARRAY, &GLContext::vertexArrays},
    {GL_BUFFER, &GLContext::buffers},
    {GL_QUERY, &GLContext::queries},
    {GL_SAMPLER, &GLContext::samplers},
    {GL_FRAMEBUFFER, &GLContext::framebuffers},
    {GL_RENDERBUFFER, &GLContext::renderbuffers},
    {GL_TRANSFORM_FEEDBACK, &GLContext::transformFeedbacks},
};

bool IsCompatibilityContext(const GLContext* context) {
    return context->request.es == 0 && context->request.profile == kProfileCompatibility;
}

LabelTarget SelectTarget(GLContext* context, GLenum identifier) {
    switch (identifier) {
        case GL_SHADER:
        case GL_PROGRAM:
            return {LabelTarget::kPrograms, nullptr};
        case GL_PROGRAM_PIPELINE:
            return {LabelTarget::kPipelines, nullptr};
        case GL_DISPLAY_LIST:
            if (!IsCompatibilityContext(context)) return {LabelTarget::kRefused, nullptr};
            return {LabelTarget::kNamespace, context->displayLists};
        default:
            break;
    }
    for (const NamespaceRow& row : kNamespaceRows) {
        if (row.identifier == identifier) return {LabelTarget::kNamespace, context->*row.member};
    }
    return {LabelTarget::kRefused, nullptr};
}

PipelineNamespaceHolder* Pipelines(GLContext* context) {
    return static_cast<PipelineNamespaceHolder*>(context->pipelineNamespaceHolder);
}

const char* GetTargetLabel(GLContext* context, const LabelTarget& target, uint32_t name) {
    switch (target.kind) {
        case LabelTarget::kPrograms:
            return GetProgramObjectLabel(context, name);
        case LabelTarget::kPipelines:
            return PipelineNamespace::GetLabel(Pipelines(context), name);
        case LabelTarget::kNamespace:
            return target.ns == nullptr ? nullptr : ObjectNamespace::GetLabel(target.ns, name);
        case LabelTarget::kRefused:
            break;
    }
    return nullptr;
}

bool SetTargetLabel(GLContext* context, const LabelTarget& target, uint32_t name, char* text) {
    switch (target.kind) {
        case LabelTarget::kPrograms:
            return SetProgramObjectLabel(context, name, text);
        case LabelTarget::kPipelines:
            return PipelineNamespace::SetLabel(Pipelines(context), name, text);
        case LabelTarget::kNamespace:
            return target.ns != nullptr && ObjectNamespace::SetLabel(target.ns, name, text);
        case LabelTarget::kRefused:
            break;
    }
    return false;
}

// The owned copy of a label for glObjectLabel and glObjectPtrLabel (null
// when the label is removed); false after recording the error. `present` is
// false for name 0 or a null pointer.
bool CopyLabel(GLContext* context, bool present, GLsizei length, const GLchar* label, char** copy) {
    *copy = nullptr;
    // A null text removes the label whatever the length says.
    if (label == nullptr) {
        length = 0;
    } else if (length < 0) {
        length = static_cast<GLsizei>(strnlen(label, kMaxLabelLength));
    }
    if (length > kMaxLabelLength - 1 || !present) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    if (length == 0) return true;
    *copy = static_cast<char*>(AllocateMemoryNoThrow(static_cast<size_t>(length) + 1, kNoThrow));
    if (*copy == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return false;
    }
    std::memcpy(*copy, label, static_cast<size_t>(length));
    (*copy)[length] = '\0';
    return true;
}

void StoreLabel(GLContext* context, const LabelTarget& target, uint32_t name, char* copy) {
    if (target.kind == LabelTarget::kRefused) {
        FreeMemory(copy);
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (!SetTargetLabel(context, target, name, copy)) {
        FreeMemory(copy);
        RecordGLError(context, GL_INVALID_VALUE);
    }
}

// glGetObjectLabel and glGetObjectPtrLabel.
void ReadLabel(GLContext* context, const LabelTarget& target, bool present, uint32_t name,
               GLsizei bufSize, GLsizei* length, GLchar* label) {
    if ((label != nullptr && bufSize < 0) || !present) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (target.kind == LabelTarget::kRefused) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    // The text is only valid while nobody can change it.
    DriverLockGuard lock;
    const char* text = GetTargetLabel(context, target, name);
    if (text == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const size_t full = std::strlen(text);
    size_t written = full;
    if (label != nullptr) {
        written = 0;
        if (bufSize >= 1) {
            written = std::min(full, static_cast<size_t>(bufSize) - 1);
            std::memcpy(label, text, written);
            label[written] = '\0';
        }
    }
    if (length != nullptr) *length = static_cast<GLsizei>(written);
}

// The sync namespace's name of a sync handle.
uint32_t SyncName(const void* ptr) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ptr));
}

LabelTarget SyncTarget(GLContext* context) {
    return {LabelTarget::kNamespace, context->syncs};
}

}  // namespace

namespace gl {

void glObjectLabel(GLenum identifier, GLuint name, GLsizei length, const GLchar* label) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    char* copy = nullptr;
    if (!CopyLabel(context, name != 0, length, label, &copy)) return;
    StoreLabel(context, SelectTarget(context, identifier), name, copy);
}

void glGetObjectLabel(GLenum identifier, GLuint name, GLsizei bufSize, GLsizei* length,
                      GLchar* label) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ReadLabel(context, SelectTarget(context, identifier), name != 0, name, bufSize, length, label);
}

void glObjectPtrLabel(const void* ptr, GLsizei length, const GLchar* label) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    char* copy = nullptr;
    if (!CopyLabel(context, ptr != nullptr, length, label, &copy)) return;
    StoreLabel(context, SyncTarget(context), SyncName(ptr), copy);
}

void glGetObjectPtrLabel(const void* ptr, GLsizei bufSize, GLsizei* length, GLchar* label) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ReadLabel(context, SyncTarget(context), ptr != nullptr, SyncName(ptr), bufSize, length, label);
}

}  // namespace gl
