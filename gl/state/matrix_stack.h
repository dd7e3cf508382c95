// Matrix stacks of a context. An entry is a MatrixRecord: the matrix, its
// inverse transpose, transpose and inverse (the three copies filled by
// derived-state validation). Matrices are held column by column as GL passes
// them; every operation computes the same products as the row-by-row form.
#pragma once

#include <cstdint>

#include "gl/core/state_validation.h"

struct GLContext;

using MatrixStackEntry = MatrixRecord;

struct MatrixStack {
    MatrixStackEntry* top;
    MatrixStackEntry* base;
    uint32_t changeBit;
    int32_t stride;
    int32_t depth;
};

// Bits of the matrix change mask.
inline constexpr uint32_t kMatrixModelviewChanged = 1u << 0;
inline constexpr uint32_t kMatrixProjectionChanged = 1u << 1;
inline constexpr uint32_t kMatrixCombinedStale = 1u << 2;
inline constexpr uint32_t kMatrixLightPositionsStale = 1u << 3;
constexpr uint32_t ProgramMatrixChanged(int i) {
    return 1u << (4 + i);
}
constexpr uint32_t TextureMatrixChanged(int i) {
    return 1u << (16 + i);
}

// Matrix type bits.
inline constexpr uint32_t kMatrixScaled = 1;
inline constexpr uint32_t kMatrixTranslated = 2;
inline constexpr uint32_t kMatrixRotatedZ = 4;
inline constexpr uint32_t kMatrixAffine = 8;
inline constexpr uint32_t kMatrixProjective = 16;

struct MatrixStacks {
    MatrixStack modelview;
    MatrixStack projection;
    MatrixStack program[8];
    MatrixStack texture[8];
    MatrixStack combined;
    MatrixStack* current;  // null: GL_TEXTURE with an active unit above 7
    uint32_t changeMask;
};

// Element [row][column] of a matrix held column by column.
inline float& MatrixAt(float* m, int row, int column) {
    return m[4 * column + row];
}
inline float MatrixAt(const float* m, int row, int column) {
    return m[4 * column + row];
}

// out[r] = sum over c of m[4r + c] x in[c]: with the inverse of a matrix held
// column by column this is the plane rule p x M^-1.
void TransformVec4ByMatrix(float* out, const float* in, const float* m);
void ClassifyMatrix(MatrixRecord* matrix);
// Allocates depth entries; records GL_OUT_OF_MEMORY and leaves the stack
// empty on failure.
void CreateMatrixStack(GLContext* context, MatrixStack* stack, int32_t depth, uint32_t changeBit);
void FreeMatrixStack(MatrixStack* stack);
void TranslateCurrentMatrix(GLContext* context, float x, float y, float z);
void RotateCurrentMatrix(GLContext* context, float angle, float x, float y, float z);
// The entry answered for a stack whose allocation failed.
inline MatrixRecord& UnallocatedStackEntry() {
    static MatrixRecord entry{};
    return entry;
}
// The current entry of a stack.
inline const MatrixRecord& StackTop(const MatrixStack& stack) {
    return stack.top != nullptr ? *stack.top : UnallocatedStackEntry();
}
inline MatrixRecord& StackTop(MatrixStack& stack) {
    return stack.top != nullptr ? *stack.top : UnallocatedStackEntry();
}
