// Derived-state validation: state setters mark dirty groups in the context
// state word; these functions recompute what depends on them just before a
// draw, glBegin, a pixel operation or a compute dispatch.
#pragma once

#include <GL/gl.h>

#include <atomic>
#include <cstdint>

struct GLContext;
struct ValidationState;

// Bytes left in the batch at or below which validation submits it first.
inline constexpr uint32_t kBatchSubmitThreshold = 10240;

// Masks and pipeline mode of a new context.
void InitValidationState(ValidationState* state);

// False only when the fixed-function vertex program cannot be obtained; the
// caller then draws nothing.
bool ValidateDerivedStateForDraw(GLContext* context);
// The GLSL side's validation of the current program's stages before a
// draw (their variants for the draw's state and their kernels' binding),
// installed when a program is first made current. True without one; false
// refuses the draw.
using ProgramStageDrawValidator = bool (*)(GLContext* context);
void SetProgramStageDrawValidator(ProgramStageDrawValidator validator);
// Read inline by every draw.
extern std::atomic<ProgramStageDrawValidator> g_programStageDrawValidator;
inline bool ValidateProgramStagesForDraw(GLContext* context) {
    const ProgramStageDrawValidator validator =
        g_programStageDrawValidator.load(std::memory_order_acquire);
    return validator == nullptr || validator(context);
}
bool ValidateDerivedStateForDrawES(GLContext* context);
// The GLSL side's preparation of the current program's compute stage
// before a dispatch (its instance for the context, constants and buffer
// bindings), installed with the draw validator.
using ProgramComputeDispatchValidator = void (*)(GLContext* context);
void SetProgramComputeDispatchValidator(ProgramComputeDispatchValidator validator);
// Nothing unless the state word meets the dispatch mask; then the compute
// stage's preparation and a pending pipeline flush.
void ValidateDerivedStateForDispatch(GLContext* context);

void UpdateFixedFunctionMode(GLContext* context);
void UpdateStateGroupMasks(GLContext* context);
void InvalidateProgramDependentState(GLContext* context);
void UpdatePointRasterState(GLContext* context, GLenum mode);
// The points-need-attenuation flag of the fixed-function vertex path.
void UpdatePointAttenuation(GLContext* context);

// Matrix-dependent state in full (fixed-function vertex path), or limited to
// what the ARB vertex program references.
void UpdateMatrixDerivedState(GLContext* context);
void UpdateProgramMatrixState(GLContext* context);
void UpdateLightingProducts(GLContext* context);
void ComputeEffectivePointSize(GLContext* context);
void UpdateTwoSidedColorSelect(GLContext* context);
// The hardware viewports against the draw framebuffer.
void UpdateViewportState(GLContext* context);
// The internal viewport takes the draw framebuffer's size (at least 1 x 1).
void ResetViewportToDrawFramebuffer(GLContext* context);
void UpdateDrawBufferHwState(GLContext* context);
// The program form ORs each changed unit's mask in; the fixed-function form
// replaces it and keeps the vertex-input requirement word.
void UpdateTextureCoordinateMasks(GLContext* context, bool programForm);
void UpdateVertexInputMasks(GLContext* context, bool fixedForm);

// A 4x4 matrix with its derived copies.
struct MatrixRecord {
    float m[16];         // column-major
    uint32_t typeFlags;  // 0 identity, bit 4 general, anything else affine
    float transposedInverse[16];
    int32_t transposedInverseCount;
    float transposed[16];
    int32_t transposedCount;
    float inverse[16];
};
inline constexpr uint32_t kMatrixGeneral = 1u << 4;

// out = A x B.
void MultiplyMatrix4x4(float* out, const float* b, const float* a);
void TransformVector4(float* out, const float* vector, const MatrixRecord& matrix);
// Leaves the previous inverse in place for a singular matrix.
void InvertMatrixRecord(float* inverse, const MatrixRecord& matrix);
void RefreshMatrixCopies(MatrixRecord* matrix);
// The sample positions the hardware is given and the queries answer;
// writes nothing for sample counts other than 2, 4 and 8.
void LookupSamplePosition(uint32_t index, uint32_t count, float* x, float* y);
