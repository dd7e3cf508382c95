#include "gl/state/matrix_stack.h"

#include <GL/gl.h>

#include <cstring>

#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "os/allocation.h"

namespace {

void SetIdentity(MatrixRecord* matrix) {
    *matrix = MatrixRecord{};
    for (int i = 0; i < 16; i += 5) {
        matrix->m[i] = 1.0f;
        matrix->inverse[i] = 1.0f;
        matrix->transposed[i] = 1.0f;
        matrix->transposedInverse[i] = 1.0f;
    }
    matrix->transposedCount = 16;
    matrix->transposedInverseCount = 16;
}

}  // namespace

void TransformVec4ByMatrix(float* out, const float* in, const float* m) {
    float result[4];
    for (int r = 0; r < 4; ++r) {
        result[r] = m[4 * r] * in[0] + m[4 * r + 1] * in[1] + m[4 * r + 2] * in[2] +
                    m[4 * r + 3] * in[3];
    }
    std::memcpy(out, result, sizeof(result));
}

void ClassifyMatrix(MatrixRecord* matrix) {
    const float* m = matrix->m;
    auto diff = [](float value, float expected) {
        const float d = value - expected;
        return d != d ? 1.0f : (d < 0 ? -d : d);  // NaN counts as a difference
    };
    float a = 0;
    for (int c = 0; c < 4; ++c) a += diff(MatrixAt(m, 3, c), c == 3 ? 1.0f : 0.0f);
    if (a != 0) {
        matrix->typeFlags = kMatrixProjective;
        return;
    }
    float b = a;
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) b += diff(MatrixAt(m, r, c), r == c ? 1.0f : 0.0f);
    }
    matrix->typeFlags = b != 0 ? kMatrixAffine : 0;
}

void CreateMatrixStack(GLContext* context, MatrixStack* stack, int32_t depth, uint32_t changeBit) {
    *stack = MatrixStack{};
    stack->changeBit = changeBit;
    context->glState.matrices.changeMask |= changeBit;
    auto* entries = static_cast<MatrixStackEntry*>(
        AllocateArray(sizeof(MatrixStackEntry) * static_cast<size_t>(depth)));
    if (entries == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    std::memset(static_cast<void*>(entries), 0, sizeof(MatrixStackEntry) * static_cast<size_t>(depth));
    stack->depth = depth;
    stack->stride = static_cast<int32_t>(sizeof(MatrixStackEntry));
    stack->base = entries;
    stack->top = entries;
    SetIdentity(entries);
}

void FreeMatrixStack(MatrixStack* stack) {
    FreeArray(stack->base);
    stack->base = nullptr;
    stack->top = nullptr;
    stack->depth = 0;
}
