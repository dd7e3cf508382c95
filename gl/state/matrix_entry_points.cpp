// The matrix entry points: mode, load, multiply, rotate, scale, translate,
// frustum, ortho, push and pop.
#include <GL/gl.h>
#include <GL/glext.h>

#include <cmath>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/matrix_entry_points.h"
#include "gl/state/state_entry.h"
#include "hw/hw_context.h"

namespace {

// The prologue of every matrix operation but glMatrixMode: the current
// stack, or null with the error recorded.
MatrixStack* EnterMatrix(GLContext* context) {
    if (!EnterState(context)) return nullptr;
    MatrixStack* stack = context->glState.matrices.current;
    if (stack == nullptr || stack->top == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    return stack;
}

uint32_t ModeParameterGroups(GLenum mode) {
    switch (mode) {
        case GL_MODELVIEW:
            return 0x82800;
        case GL_PROJECTION:
            return 0x3000;
        case GL_TEXTURE:
            return 0x4000;
        default:
            return mode >= GL_MATRIX0_ARB && mode <= GL_MATRIX7_ARB ? 0x10000 : 0;
    }
}

void MarkStack(GLContext* context, const MatrixStack& stack) {
    ContextGLState& gl = context->glState;
    context->stateWord |= kMatrixDerivedChanged;
    gl.matrices.changeMask |= stack.changeBit;
    const uint32_t groups = ModeParameterGroups(gl.matrixMode);
    gl.fixedVertexParamDirty |= groups;
    gl.fixedFragmentParamDirty |= groups;
    context->stateWord |= kVertexParamsChanged | kFragmentParamsChanged;
    // Without a GLSL vertex stage the user clip planes reach the kernel
    // through the inverse projection.
    if (&stack == &gl.matrices.projection) context->device.hw.dirty |= kHwDirtyClip;
}

bool WstnOptimisations() {
    return GetIntSetting(Setting::ZIV_enableWstnOptimizations) == 1;
}

// top = top x factor, both held column by column.
void MultiplyTop(MatrixRecord& top, const float* factor) {
    MultiplyMatrix4x4(top.m, factor, top.m);
}

template <typename T>
void FromColumns(float* out, const T* m) {
    for (int i = 0; i < 16; ++i) out[i] = static_cast<float>(m[i]);
}

template <typename T>
void FromRows(float* out, const T* m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) MatrixAt(out, r, c) = static_cast<float>(m[4 * r + c]);
    }
}

void FromFixed(float* out, const GLfixed* m) {
    for (int i = 0; i < 16; ++i) out[i] = FixedToFloat(m[i]);
}

void Load(const float* matrix) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    MatrixStack* stack = EnterMatrix(context);
    if (stack == nullptr) return;
    MarkStack(context, *stack);
    std::memcpy(stack->top->m, matrix, sizeof(stack->top->m));
    ClassifyMatrix(stack->top);
}

template <typename T>
bool IsIdentityBits(const T* m, T one) {
    T identity[16] = {};
    for (int i = 0; i < 16; i += 5) identity[i] = one;
    return std::memcmp(m, identity, sizeof(identity)) == 0;
}

void Multiply(const float* matrix, bool identity) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    MatrixStack* stack = EnterMatrix(context);
    if (stack == nullptr) return;
    if (identity && WstnOptimisations()) return;
    MarkStack(context, *stack);
    MultiplyTop(*stack->top, matrix);
    ClassifyMatrix(stack->top);
}

void Scale(float x, float y, float z) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    MatrixStack* stack = EnterMatrix(context);
    if (stack == nullptr) return;
    MarkStack(context, *stack);
    MatrixRecord& top = *stack->top;
    top.typeFlags |= kMatrixScaled;
    const float factors[3] = {x, y, z};
    for (int c = 0; c < 3; ++c) {
        for (int r = 0; r < 4; ++r) MatrixAt(top.m, r, c) *= factors[c];
    }
}

void Translate(float x, float y, float z) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || EnterMatrix(context) == nullptr) return;
    TranslateCurrentMatrix(context, x, y, z);
}

void Rotate(float angle, float x, float y, float z) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || EnterMatrix(context) == nullptr) return;
    RotateCurrentMatrix(context, angle, x, y, z);
}

}  // namespace

void TranslateCurrentMatrix(GLContext* context, float x, float y, float z) {
    MatrixStack* stack = context->glState.matrices.current;
    if (stack == nullptr || stack->top == nullptr) return;
    MarkStack(context, *stack);
    MatrixRecord& top = *stack->top;
    top.typeFlags |= kMatrixTranslated;
    for (int r = 0; r < 4; ++r) {
        MatrixAt(top.m, r, 3) = MatrixAt(top.m, r, 0) * x + MatrixAt(top.m, r, 1) * y +
                                MatrixAt(top.m, r, 2) * z + MatrixAt(top.m, r, 3);
    }
}

void RotateCurrentMatrix(GLContext* context, float angle, float x, float y, float z) {
    MatrixStack* stack = context->glState.matrices.current;
    if (stack == nullptr || stack->top == nullptr) return;
    MarkStack(context, *stack);
    MatrixRecord& top = *stack->top;
    top.typeFlags |= (x != 0.0f || y != 0.0f) ? kMatrixAffine : kMatrixRotatedZ;
    const float s2 = x * x + y * y + z * z;
    if (s2 != 1.0f) {
        if (s2 < 1.1754944e-38f) {
            x = y = z = 0.0f;
        } else {
            const float inverse = 1.0f / std::sqrt(s2);
            x *= inverse;
            y *= inverse;
            z *= inverse;
        }
    }
    float s = 0.0f;
    float c = 0.0f;
    sincosf(angle * 0.017453292f, &s, &c);
    const float t = 1.0f - c;
    float rotation[16] = {};
    MatrixAt(rotation, 0, 0) = x * x * t + c;
    MatrixAt(rotation, 0, 1) = x * y * t - z * s;
    MatrixAt(rotation, 0, 2) = x * z * t + y * s;
    MatrixAt(rotation, 1, 0) = x * y * t + z * s;
    MatrixAt(rotation, 1, 1) = y * y * t + c;
    MatrixAt(rotation, 1, 2) = y * z * t - x * s;
    MatrixAt(rotation, 2, 0) = x * z * t - y * s;
    MatrixAt(rotation, 2, 1) = y * z * t + x * s;
    MatrixAt(rotation, 2, 2) = z * z * t + c;
    MatrixAt(rotation, 3, 3) = 1.0f;
    MultiplyTop(top, rotation);
}

namespace gl {

void glMatrixMode(GLenum mode) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if ((context->stateWord & kStateBeginEnd) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    ContextGLState& gl = context->glState;
    MatrixStacks& stacks = gl.matrices;
    MatrixStack* stack = nullptr;
    if (mode == GL_MODELVIEW) {
        stack = &stacks.modelview;
    } else if (mode == GL_PROJECTION) {
        stack = &stacks.projection;
    } else if (mode == GL_TEXTURE) {
        const int unit = gl.textures.activeTextureUnit;
        stack = unit <= 7 ? &stacks.texture[unit] : nullptr;
    } else if (mode >= GL_MATRIX0_ARB && mode <= GL_MATRIX7_ARB) {
        stack = &stacks.program[mode - GL_MATRIX0_ARB];
    } else {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    gl.matrixMode = mode;
    stacks.current = stack;
}

void glLoadIdentity() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    MatrixStack* stack = EnterMatrix(context);
    if (stack == nullptr) return;
    MarkStack(context, *stack);
    float* m = stack->top->m;
    for (int i = 0; i < 16; ++i) m[i] = i % 5 == 0 ? 1.0f : 0.0f;
    stack->top->typeFlags = 0;
}

void glLoadMatrixf(const GLfloat* m) {
    float matrix[16];
    FromColumns(matrix, m);
    Load(matrix);
}
void glLoadMatrixd(const GLdouble* m) {
    float matrix[16];
    FromColumns(matrix, m);
    Load(matrix);
}
void glLoadMatrixx(const GLfixed* m) {
    float matrix[16];
    FromFixed(matrix, m);
    Load(matrix);
}
void glLoadTransposeMatrixf(const GLfloat* m) {
    float matrix[16];
    FromRows(matrix, m);
    Load(matrix);
}
void glLoadTransposeMatrixd(const GLdouble* m) {
    float matrix[16];
    FromRows(matrix, m);
    Load(matrix);
}
void glMultMatrixf(const GLfloat* m) {
    float matrix[16];
    FromColumns(matrix, m);
    Multiply(matrix, IsIdentityBits<GLfloat>(m, 1.0f));
}
void glMultMatrixd(const GLdouble* m) {
    float matrix[16];
    FromColumns(matrix, m);
    Multiply(matrix, IsIdentityBits<GLdouble>(m, 1.0));
}
void glMultMatrixx(const GLfixed* m) {
    float matrix[16];
    FromFixed(matrix, m);
    Multiply(matrix, IsIdentityBits<GLfixed>(m, 0x10000));
}
void glMultTransposeMatrixf(const GLfloat* m) {
    float matrix[16];
    FromRows(matrix, m);
    Multiply(matrix, false);
}
void glMultTransposeMatrixd(const GLdouble* m) {
    float matrix[16];
    FromRows(matrix, m);
    Multiply(matrix, false);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    Rotate(angle, x, y, z);
}
void glRotated(GLdouble angle, GLdouble x, GLdouble y, GLdouble z) {
    Rotate(static_cast<float>(angle), static_cast<float>(x), static_cast<float>(y),
           static_cast<float>(z));
}
void glRotatex(GLfixed angle, GLfixed x, GLfixed y, GLfixed z) {
    Rotate(FixedToFloat(angle), FixedToFloat(x), FixedToFloat(y), FixedToFloat(z));
}
void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    Scale(x, y, z);
}
void glScaled(GLdouble x, GLdouble y, GLdouble z) {
    Scale(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
void glScalex(GLfixed x, GLfixed y, GLfixed z) {
    Scale(FixedToFloat(x), FixedToFloat(y), FixedToFloat(z));
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    Translate(x, y, z);
}
void glTranslated(GLdouble x, GLdouble y, GLdouble z) {
    Translate(static_cast<float>(x), static_cast<float>(y), static_cast<float>(z));
}
void glTranslatex(GLfixed x, GLfixed y, GLfixed z) {
    Translate(FixedToFloat(x), FixedToFloat(y), FixedToFloat(z));
}

void glFrustum(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    MatrixStack* stack = EnterMatrix(context);
    if (stack == nullptr) return;
    MarkStack(context, *stack);
    MatrixRecord& top = *stack->top;
    top.typeFlags = kMatrixProjective;
    const float width = static_cast<float>(r - l);
    const float height = static_cast<float>(t - b);
    const float depth = static_cast<float>(f - n);
    if (n <= 0.0 || f <= 0.0 || width == 0.0f || height == 0.0f || depth == 0.0f) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const float ir = 1.0f / width;
    const float it = 1.0f / height;
    const float id = 1.0f / depth;
    float frustum[16] = {};
    MatrixAt(frustum, 0, 0) = static_cast<float>(2.0 * n * ir);
    MatrixAt(frustum, 0, 2) = static_cast<float>((r + l) * ir);
    MatrixAt(frustum, 1, 1) = static_cast<float>(2.0 * n * it);
    MatrixAt(frustum, 1, 2) = static_cast<float>((t + b) * it);
    MatrixAt(frustum, 2, 2) = static_cast<float>(-(f + n) * id);
    MatrixAt(frustum, 2, 3) = static_cast<float>(-2.0 * n * f * id);
    MatrixAt(frustum, 3, 2) = -1.0f;
    MultiplyTop(top, frustum);
}

void glFrustumf(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
    glFrustum(l, r, b, t, n, f);
}
void glFrustumx(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
    glFrustum(FixedToFloat(l), FixedToFloat(r), FixedToFloat(b), FixedToFloat(t), FixedToFloat(n),
              FixedToFloat(f));
}

void glOrtho(GLdouble l, GLdouble r, GLdouble b, GLdouble t, GLdouble n, GLdouble f) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    MatrixStack* stack = EnterMatrix(context);
    if (stack == nullptr) return;
    MarkStack(context, *stack);
    MatrixRecord& top = *stack->top;
    top.typeFlags |= kMatrixScaled | kMatrixTranslated;
    const float width = static_cast<float>(r - l);
    const float height = static_cast<float>(t - b);
    const float depth = static_cast<float>(f - n);
    if (width == 0.0f || height == 0.0f || depth == 0.0f) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const float ir = 1.0f / width;
    const float it = 1.0f / height;
    const float id = 1.0f / depth;
    TranslateCurrentMatrix(context, static_cast<float>(-(r + l) * ir),
                           static_cast<float>(-(t + b) * it), static_cast<float>(-(f + n) * id));
    MarkStack(context, *stack);
    top.typeFlags |= kMatrixScaled;
    const float factors[3] = {2.0f * ir, 2.0f * it, -2.0f * id};
    for (int c = 0; c < 3; ++c) {
        for (int row = 0; row < 4; ++row) MatrixAt(top.m, row, c) *= factors[c];
    }
}

void glOrthof(GLfloat l, GLfloat r, GLfloat b, GLfloat t, GLfloat n, GLfloat f) {
    glOrtho(l, r, b, t, n, f);
}
void glOrthox(GLfixed l, GLfixed r, GLfixed b, GLfixed t, GLfixed n, GLfixed f) {
    glOrtho(FixedToFloat(l), FixedToFloat(r), FixedToFloat(b), FixedToFloat(t), FixedToFloat(n),
            FixedToFloat(f));
}

void glPushMatrix() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    MatrixStack* stack = EnterMatrix(context);
    if (stack == nullptr) return;
    if (stack->top + 1 >= stack->base + stack->depth) {
        RecordGLError(context, GL_STACK_OVERFLOW);
        return;
    }
    std::memcpy(static_cast<void*>(stack->top + 1), stack->top, sizeof(MatrixStackEntry));
    ++stack->top;
}

void glPopMatrix() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    MatrixStack* stack = EnterMatrix(context);
    if (stack == nullptr) return;
    if (stack->top == stack->base) {
        RecordGLError(context, GL_STACK_UNDERFLOW);
        return;
    }
    float popped[16];
    std::memcpy(popped, stack->top->m, sizeof(popped));
    --stack->top;
    if (WstnOptimisations() && std::memcmp(popped, stack->top->m, sizeof(popped)) == 0) {
        context->glState.matrices.changeMask |= stack->changeBit;
        return;
    }
    MarkStack(context, *stack);
}

}  // namespace gl
