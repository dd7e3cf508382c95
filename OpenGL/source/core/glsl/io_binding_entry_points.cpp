// The attribute and fragment output entry points: the entry checks in their
// order, then the program's binding tables (before a link) or its linked
// tables (after one).
#include "OpenGL/source/core/glsl/io_binding_entry_points.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstring>
#include <iterator>

#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/program_entry_checks.h"
#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "gl/core/current_context.h"

using namespace program_entry;

namespace {

constexpr GLuint kMaxAttributeIndex = 15;
constexpr int32_t kBindBadNumber = 6;
constexpr int32_t kBindBadName = 3;

bool IsBuiltinName(const GLchar* name) {
    return name != nullptr && std::strncmp(name, "gl_", 3) == 0;
}

void RecordBindStatus(GLContext* context, int32_t status) {
    if (status == kBindBadNumber) RecordGLError(context, GL_INVALID_VALUE);
    if (status == kBindBadName) RecordGLError(context, GL_INVALID_OPERATION);
}

bool NameAccepted(GLContext* context, const GLchar* name) {
    return name != nullptr && (IsCompatibilityProfile(context) || UniformNameSyntaxAccepted(name));
}

// The linked program of glGetFragDataLocation and glGetFragDataIndex after
// their checks (from the object check on); null after them.
ProgramObject* FragmentOutputsOf(GLContext* context, GLuint program, const GLchar* name) {
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr || !NameAccepted(context, name)) return nullptr;
    if (p->stageSets[4] == nullptr || !p->linkStatus) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    return p;
}

}  // namespace

namespace gl_io_binding {

void glBindAttribLocation(GLuint program, GLuint index, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    if (IsBuiltinName(name)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (index > kMaxAttributeIndex) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (name != nullptr) p->attribBindings.Bind(static_cast<int32_t>(index), name);
}

GLint glGetAttribLocation(GLuint program, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return -1;
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, program);
    if (object == nullptr) {
        // OpenGL ES: name 0 is a bad value, any other unknown name a bad operation.
        const bool es = context->request.es != 0;
        RecordGLError(context, es && program != 0 ? GL_INVALID_OPERATION : GL_INVALID_VALUE);
        return -1;
    }
    if (object->type != kProgramObjectType) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return -1;
    }
    if (!NameAccepted(context, name)) return -1;
    return static_cast<ProgramObject*>(object)->GetAttribLocation(context, name);
}

void glGetActiveAttrib(GLuint program, GLuint index, GLsizei bufSize, GLsizei* length, GLint* size,
                       GLenum* type, GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    p->GetActiveAttribute(context, index, bufSize, length, size, type, name);
}

void glBindFragDataLocation(GLuint program, GLuint color, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    RecordBindStatus(context, p->fragDataBindings.Bind(color, name));
}

void glBindFragDataLocationIndexed(GLuint program, GLuint color, GLuint index, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ProgramObject* p = ExpectProgram(context, program);
    if (p == nullptr) return;
    RecordBindStatus(context, p->fragDataBindings.BindIndexed(color, index, name));
}

GLint glGetFragDataLocation(GLuint program, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || InsideBeginEnd(context)) return -1;
    ProgramObject* p = FragmentOutputsOf(context, program, name);
    return p != nullptr ? p->fragDataLocations.GetLocation(name) : -1;
}

GLint glGetFragDataIndex(GLuint program, const GLchar* name) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return -1;
    ProgramObject* p = FragmentOutputsOf(context, program, name);
    return p != nullptr ? p->fragDataLocations.GetIndex(name) : -1;
}

}  // namespace gl_io_binding

namespace {

using namespace gl_io_binding;

// Sorted by name.
const NamedEntry kEntries[] = {
    {"glBindAttribLocation", Entry(&glBindAttribLocation)},
    {"glBindAttribLocationARB", Entry(&glBindAttribLocation)},
    {"glBindFragDataLocation", Entry(&glBindFragDataLocation)},
    {"glBindFragDataLocationEXT", Entry(&glBindFragDataLocation)},
    {"glBindFragDataLocationIndexed", Entry(&glBindFragDataLocationIndexed)},
    {"glGetActiveAttrib", Entry(&glGetActiveAttrib)},
    {"glGetActiveAttribARB", Entry(&glGetActiveAttrib)},
    {"glGetAttribLocation", Entry(&glGetAttribLocation)},
    {"glGetAttribLocationARB", Entry(&glGetAttribLocation)},
    {"glGetFragDataIndex", Entry(&glGetFragDataIndex)},
    {"glGetFragDataLocation", Entry(&glGetFragDataLocation)},
    {"glGetFragDataLocationEXT", Entry(&glGetFragDataLocation)},
};

}  // namespace

void (*FindIoBindingEntryPoint(const char* name))() {
    return FindNamedEntry(std::begin(kEntries), std::end(kEntries), name);
}
