#include "gl/arb/arb_parameters.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/arb/arb_entry_points.h"
#include "gl/arb/arb_program.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/state/state_entry.h"

namespace {

constexpr uint32_t kLimitWordsPerKind = 10;
constexpr uint32_t kLocalLimitWord = 8;
constexpr uint32_t kEnvLimitWord = 9;

uint32_t Limit(const GLContext* context, uint32_t kind, uint32_t word) {
    return context->limits.arbProgramLimits[kind * kLimitWordsPerKind + word];
}

uint32_t EnvLimit(const GLContext* context, uint32_t kind) {
    const uint32_t size = kind == 0 ? kArbVertexEnvParameters : kArbFragmentEnvParameters;
    return std::min(Limit(context, kind, kEnvLimitWord), size);
}

uint32_t LocalLimit(const GLContext* context, const ArbProgram* program, uint32_t kind) {
    return std::min(Limit(context, kind, kLocalLimitWord), program->localParameterCount);
}

// Stores (x, y, z, w) into `slot` when a component's bits differ (so -0.0
// replaces +0.0) or is a NaN; then raises the kind's `group` bit and its
// program dirty flag.
void Store(GLContext* context, uint32_t kind, float* slot, const float value[4], uint32_t group) {
    bool same = true;
    for (int c = 0; c < 4; ++c) {
        same =
            same && std::memcmp(&slot[c], &value[c], sizeof(float)) == 0 && !std::isnan(value[c]);
    }
    if (same) return;
    for (int c = 0; c < 4; ++c) slot[c] = value[c];
    if (kind == 0) {
        context->glState.fixedVertexParamDirty |= group;
        context->stateWord |= kVertexParamsChanged;
    } else {
        context->glState.fixedFragmentParamDirty |= group;
        context->stateWord |= kFragmentParamsChanged;
    }
}

float (*EnvArray(GLContext* context, uint32_t kind))[4] {
    ArbStateVectors& v = context->arbProgramState.compile.vectors;
    return kind == 0 ? v.vertexEnv : v.fragmentEnv;
}

// The entry sequence: a negative count (plural forms), then the target,
// then the state-change prologue. The kind, or -1 after an error.
int Enter(GLContext** out, GLenum target, GLsizei count = 0) {
    GLContext* context = GetCurrentContext();
    *out = context;
    if (context == nullptr) return -1;
    if (count < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return -1;
    }
    const int kind = target == GL_VERTEX_PROGRAM_ARB     ? 0
                     : target == GL_FRAGMENT_PROGRAM_ARB ? 1
                                                         : -1;
    if (kind < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return -1;
    }
    if (!StateEntryPrologue(context)) return -1;
    return kind;
}

// Vectors index .. index + count - 1 below `limit` through `set`; one
// GL_INVALID_VALUE when the range (computed in 64 bits) passes the limit.
template <typename Set>
void ForEachVector(GLContext* context, uint32_t limit, GLuint index, GLsizei count,
                   const GLfloat* params, Set set) {
    const uint64_t end = uint64_t{index} + static_cast<uint32_t>(count);
    const uint64_t stop = std::min<uint64_t>(end, limit);
    for (uint64_t i = index; i < stop && params != nullptr; ++i) {
        const GLfloat* p = params + 4 * (i - index);
        set(static_cast<GLuint>(i), p[0], p[1], p[2], p[3]);
    }
    if (end > limit) RecordGLError(context, GL_INVALID_VALUE);
}

ArbProgram* BoundProgram(GLContext* context, int kind) {
    return context->arbProgramState.programs[kArbBoundSlot + kind];
}

void SetLocal(GLContext* context, int kind, GLuint index, float x, float y, float z, float w) {
    SetProgramLocalParameter(context, BoundProgram(context, kind), static_cast<uint32_t>(kind),
                             index, x, y, z, w);
}

void SetEnv(GLContext* context, int kind, GLuint index, float x, float y, float z, float w) {
    SetProgramEnvParameter(context, static_cast<uint32_t>(kind), index, x, y, z, w);
}

// The named forms: the program is looked up (or made) under the namespace
// lock and held until the vectors are stored.
void SetNamed(GLuint name, GLenum target, GLuint index, GLsizei count, const GLfloat* params) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target, count);
    if (kind < 0) return;
    DriverLockGuard lock;
    ArbProgram* program = LookupOrCreateArbProgram(context, static_cast<uint32_t>(kind), name);
    if (program == nullptr) return;
    ForEachVector(context, LocalLimit(context, program, static_cast<uint32_t>(kind)), index, count,
                  params, [&](GLuint i, float x, float y, float z, float w) {
                      SetProgramLocalParameter(context, program, static_cast<uint32_t>(kind), i, x,
                                               y, z, w);
                  });
    if (name != 0) DropArbProgramReference(context, program);
}

}  // namespace

void SetProgramEnvParameter(GLContext* context, uint32_t kind, uint32_t index, float x, float y,
                            float z, float w) {
    if (kind > 1) return;
    if (index >= EnvLimit(context, kind)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const float value[4] = {x, y, z, w};
    Store(context, kind, EnvArray(context, kind)[index], value, kArbEnvParameterGroup);
}

void SetProgramLocalParameter(GLContext* context, ArbProgram* program, uint32_t kind,
                              uint32_t index, float x, float y, float z, float w) {
    if (kind > 1 || program == nullptr) return;
    if (index >= LocalLimit(context, program, kind)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const float value[4] = {x, y, z, w};
    Store(context, kind, program->localParameters[index], value, kArbLocalParameterGroup);
}

const float (*ArbEnvParameters(const GLContext* context, uint32_t kind))[4] {
    const ArbStateVectors& v = context->arbProgramState.compile.vectors;
    return kind == 0 ? v.vertexEnv : v.fragmentEnv;
}

namespace gl {

void glProgramEnvParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                GLfloat w) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target);
    if (kind >= 0) SetEnv(context, kind, index, x, y, z, w);
}

void glProgramEnvParameter4fvARB(GLenum target, GLuint index, const GLfloat* params) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target);
    if (kind >= 0 && params != nullptr)
        SetEnv(context, kind, index, params[0], params[1], params[2], params[3]);
}

void glProgramEnvParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z,
                                GLdouble w) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target);
    if (kind >= 0)
        SetEnv(context, kind, index, static_cast<float>(x), static_cast<float>(y),
               static_cast<float>(z), static_cast<float>(w));
}

void glProgramEnvParameter4dvARB(GLenum target, GLuint index, const GLdouble* params) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target);
    if (kind >= 0 && params != nullptr)
        SetEnv(context, kind, index, static_cast<float>(params[0]), static_cast<float>(params[1]),
               static_cast<float>(params[2]), static_cast<float>(params[3]));
}

void glProgramEnvParameters4fvEXT(GLenum target, GLuint index, GLsizei count,
                                  const GLfloat* params) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target, count);
    if (kind < 0) return;
    ForEachVector(context, EnvLimit(context, static_cast<uint32_t>(kind)), index, count, params,
                  [&](GLuint i, float x, float y, float z, float w) {
                      SetEnv(context, kind, i, x, y, z, w);
                  });
}

void glProgramLocalParameter4fARB(GLenum target, GLuint index, GLfloat x, GLfloat y, GLfloat z,
                                  GLfloat w) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target);
    if (kind >= 0) SetLocal(context, kind, index, x, y, z, w);
}

void glProgramLocalParameter4fvARB(GLenum target, GLuint index, const GLfloat* params) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target);
    if (kind >= 0 && params != nullptr)
        SetLocal(context, kind, index, params[0], params[1], params[2], params[3]);
}

void glProgramLocalParameter4dARB(GLenum target, GLuint index, GLdouble x, GLdouble y, GLdouble z,
                                  GLdouble w) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target);
    if (kind >= 0)
        SetLocal(context, kind, index, static_cast<float>(x), static_cast<float>(y),
                 static_cast<float>(z), static_cast<float>(w));
}

void glProgramLocalParameter4dvARB(GLenum target, GLuint index, const GLdouble* params) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target);
    if (kind >= 0 && params != nullptr)
        SetLocal(context, kind, index, static_cast<float>(params[0]), static_cast<float>(params[1]),
                 static_cast<float>(params[2]), static_cast<float>(params[3]));
}

void glProgramLocalParameters4fvEXT(GLenum target, GLuint index, GLsizei count,
                                    const GLfloat* params) {
    GLContext* context = nullptr;
    const int kind = Enter(&context, target, count);
    if (kind < 0) return;
    ArbProgram* program = BoundProgram(context, kind);
    if (program == nullptr) return;
    ForEachVector(context, LocalLimit(context, program, static_cast<uint32_t>(kind)), index, count,
                  params, [&](GLuint i, float x, float y, float z, float w) {
                      SetLocal(context, kind, i, x, y, z, w);
                  });
}

void glNamedProgramLocalParameter4fvEXT(GLuint program, GLenum target, GLuint index,
                                        const GLfloat* params) {
    SetNamed(program, target, index, 1, params);
}

void glNamedProgramLocalParameters4fvEXT(GLuint program, GLenum target, GLuint index, GLsizei count,
                                         const GLfloat* params) {
    SetNamed(program, target, index, count, params);
}

}  // namespace gl
