#include "gl/core/state_validation.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "dri/drawable.h"
#include "gl/arb/arb_draw_refresh.h"
#include "gl/arb/fixed_function/fixed_function_vertex_program.h"
#include "gl/arb/fixed_function/tex_env_program.h"
#include "gl/core/context_state_word.h"
#include "gl/core/gl_context.h"
#include "gl/texture/texture_completeness.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"

namespace {

// Bits that step 1 of draw validation keeps outside the active groups
// (the dispatch's among them).
constexpr uint64_t kKeptOutsideActive =
    StateBits(0, 17) | StateBits(25, 27) | StateBits(31, 34) | StateBit(38) | kDispatchGroups;
constexpr uint64_t kProgramConstantBits = StateBit(43);
// The groups a current program's graphics stages add to the active ones.
constexpr uint64_t kProgramGraphicsGroups = StateBit(39) | StateBits(41, 49);
constexpr uint64_t kClearedAfterFixedPath = StateBits(42, 43) | StateBits(45, 47);
// The array changes that may change the vertex kernel's attribute
// conversions: an enable, a format or a vertex array object.
constexpr uint64_t kArrayConversionBits =
    kDirtyVertexInputs | kDirtyVertexArrays | kDirtyVertexLayout;

// Handled when the GPU's batch room runs low: at most the threshold left.
void SubmitBatchWhenLow(GLContext* context) {
    const BatchBuffer& batch = context->device.batch;
    const uint32_t end = BatchBuffer::EndOffset(&batch);
    const uint32_t used = BatchBuffer::UsedOffset(&batch);
    const bool low =
        batch.commandBuffer != nullptr && uint64_t{end} <= uint64_t{used} + kBatchSubmitThreshold;
    context->validation.batchSubmittedEarly = low ? 1 : 0;
    if (low) HwContext::SubmitBatch(&context->device.hw, context);
}

void RunPipelineFlush(GLContext* context) {
    if (context->validation.pipelineFlushPending != 1) return;
    HwContext::FlushPipelineCaches(&context->device.hw, context);
    context->validation.pipelineFlushPending = 0;
}

void HandlePointRaster(GLContext* context) {
    UpdatePointRasterState(context,
                           static_cast<GLenum>(context->stateWord & kStatePrimitiveModeMask));
    UpdateHwPointSpriteState(context);
}

// The fixed-function vertex path; the vertex program cache always has a
// program for the fixed-function state.
bool ValidateFixedFunctionVertexStage(GLContext* context) {
    uint64_t& word = context->stateWord;
    if ((word & kDirtyPointRaster) != 0) {
        UpdatePointRasterState(context,
                               static_cast<GLenum>(context->stateWord & kStatePrimitiveModeMask));
        UpdatePointAttenuation(context);
        UpdateHwPointSpriteState(context);
        word &= ~kDirtyPointRaster;
    }
    if ((word & kDirtyMatrices) != 0) {
        UpdateMatrixDerivedState(context);
        word &= ~kDirtyMatrices;
    }
    if ((word & kDirtyTexCoordMasks) != 0) {
        UpdateTextureCoordinateMasks(context, false);
        word &= ~kDirtyTexCoordMasks;
    }
    uint64_t m = word & context->validation.activeGroupMask;
    const PipelineInputs& in = context->validation.inputs;
    if ((m & kDirtyTextures) != 0 &&
        (in.programHasFragmentStage != 0 || in.arbFragmentEnabled == 0)) {
        word &= ~kDirtyTextures;
    }
    if ((m & kDirtyLights) != 0) {
        word &= ~kDirtyLights;
        m |= kDirtyVertexInputs;
    }
    if ((m & kDirtyVertexInputs) != 0) {
        UpdateVertexInputMasks(context, true);
        word &= ~kDirtyVertexInputs;
    }
    return UpdateFixedFunctionVertexProgram(context);
}

void ValidateFixedFunctionState(GLContext* context) {
    uint64_t& word = context->stateWord;
    if ((word & kDirtyPointRaster) != 0) {
        HandlePointRaster(context);
        word &= ~kDirtyPointRaster;
    }
    if ((word & kDirtyPointSize) != 0) {
        UpdateHwPointSize(context);
        word &= ~kDirtyPointSize;
    }
    if ((word & kDirtyArbVertex) != 0) word = (word & ~kDirtyArbVertex) | kDirtyVertexInputs;
    if ((word & kDirtyProgramMatrices) != 0) {
        UpdateProgramMatrixState(context);
        UpdateLightingProducts(context);
        word = (word & ~kDirtyProgramMatrices) | kDirtyVertexInputs;
    }
    if ((word & kDirtyTexCoordMasks) != 0) {
        UpdateTextureCoordinateMasks(context, true);
        word &= ~kDirtyTexCoordMasks;
    }
    uint64_t m = word & context->validation.activeGroupMask;
    // Another ARB fragment program may carry another fog option: a bind
    // marks the program changed but not the fog.
    if ((m & kDirtyArbFragment) != 0) m |= kDirtyFog;
    if ((m & kDirtyMatrixFog) != 0) {
        m |= kDirtyFog;
        word &= ~kDirtyMatrixFog;
    }
    if ((m & kDirtyFog) != 0) {
        m |= kDirtyVertexInputs;
        UpdateHwFogFlag(context);
        word &= ~kDirtyFog;
    }
    const PipelineInputs& in = context->validation.inputs;
    if ((m & kDirtyTextures) != 0) {
        if (in.programHasFragmentStage == 0 && in.arbFragmentEnabled != 0) {
            m |= kDirtyArbFragment;
        } else {
            word &= ~kDirtyTextures;
        }
    }
    if ((m & kDirtyArbFragment) != 0) {
        word &= ~(kDirtyArbFragment | kDirtyTextures);
        m |= kDirtyVertexInputs | (word & kDirtyViewportLighting);
    }
    if ((m & kDirtyViewportLighting) != 0) {
        UpdateLightingProducts(context);
        word &= ~kDirtyViewportLighting;
    }
    if ((m & kDirtyDepthOffset) != 0) {
        UpdateHwDepthOffsetEnables(context);
        word &= ~kDirtyDepthOffset;
    }
    if ((m & kDirtyVertexInputs) != 0) {
        UpdateVertexInputMasks(context, true);
        word &= ~kDirtyVertexInputs;
    }
}

bool Validate(GLContext* context) {
    ValidationState& state = context->validation;
    uint64_t& word = context->stateWord;
    // Taken before the inactive groups are dropped: the program stages
    // upload their constants whatever path the draw validates.
    state.programConstantBits |= word & kProgramConstantBits;
    word &= state.activeGroupMask | kKeptOutsideActive;
    state.programTextureBits |= word & kDirtyTextures;
    // Taken before any path clears the group: the texture environments'
    // key is built again at the next fixed-function texture check.
    if ((word & kDirtyTextures) != 0) context->device.texEnvUnitKey.built = 0;
    // Every submission sets the window-system refresh bit; when it is the
    // only group to validate, the derived state stays as the last
    // validation left it.
    const bool refreshOnly = (word & state.activeGroupMask) == kDirtyDrawBuffers;
    if ((word & kDirtyDrawBuffers) != 0) {
        RefreshWindowFramebuffer(context);
        word &= ~kDirtyDrawBuffers;
    }
    SubmitBatchWhenLow(context);

    if (state.pipelineMode == kPipelineGlsl) {
        if ((word & kDirtyFog) != 0) UpdateHwFogFlag(context);
        if ((word & kDirtyPointRaster) != 0) HandlePointRaster(context);
        if ((word & kDirtyPointSize) != 0) UpdateHwPointSize(context);
        if ((word & kDirtyDepthOffset) != 0) UpdateHwDepthOffsetEnables(context);
        if ((word & state.activeGroupMask & kDirtyVertexInputs) != 0) {
            UpdateVertexInputMasks(context, false);
        }
        RunPipelineFlush(context);
        word &= kStateLowBits | kStateDrawPathBits | kDispatchGroups;
        return true;
    }

    // A refresh that found the buffers changed marked their groups.
    if (refreshOnly && (word & state.activeGroupMask) == 0) {
        RunPipelineFlush(context);
        return true;
    }
    const PipelineInputs& in = state.inputs;
    const bool arraysChanged = (word & kArrayConversionBits) != 0;
    if (in.arbVertexEnabled == 0 && in.programHasVertexStage == 0) {
        if (!ValidateFixedFunctionVertexStage(context)) return false;
    }
    // The ARB programs' groups are cleared with the fixed-function ones.
    uint64_t arb = word & (kDirtyArbVertex | kDirtyArbFragment | kDirtyProgramMatrices |
                           kDirtyViewportLighting | kDirtyTextures);
    // Arrays whose conversions changed select another variant of the ARB or
    // fixed-function vertex kernel.
    if (arraysChanged && in.programHasVertexStage == 0 && (arb & kDirtyArbVertex) == 0 &&
        UpdateVertexAttributeConversions(context)) {
        arb |= kDirtyArbVertex;
    }
    if (arb != 0) ValidateArbProgramsForDraw(context, arb);
    // Without a program's fragment stage the texture environments draw
    // through their generated program.
    if (!ProgramStageInUse(context, kProgramFragmentStage) && in.arbFragmentEnabled == 0 &&
        !ValidateTextureUnitsForDraw(context)) {
        return false;
    }
    ValidateFixedFunctionState(context);
    word &= ~kClearedAfterFixedPath;
    RunPipelineFlush(context);
    return true;
}

}  // namespace

void InitValidationState(ValidationState* state) {
    *state = ValidationState{};
    state->inputs.renderMode = GL_RENDER;
    state->inputs.programVertexValid = 1;
    state->inputs.programFragmentValid = 1;
    state->inputs.vertexProgramValid = 1;
    state->inputs.fragmentProgramValid = 1;
    state->activeGroupMask = kInitialActiveGroups;
    state->drawCheckMask = kInitialActiveGroups | kStateBeginEnd | kStateImmediateVertices;
    state->beginCheckMask = kInitialActiveGroups | kStateBeginEnd | kStateVertexArraysTouched;
    state->dispatchMask = kDispatchGroups;
    state->pipelineMode = kPipelineFixedFunction;
}

bool ValidateDerivedStateForDraw(GLContext* context) {
    return Validate(context);
}

bool ValidateDerivedStateForDrawES(GLContext* context) {
    return Validate(context);
}

namespace {
std::atomic<ProgramComputeDispatchValidator> programComputeDispatchValidator{nullptr};
}  // namespace

void SetProgramComputeDispatchValidator(ProgramComputeDispatchValidator validator) {
    programComputeDispatchValidator.store(validator, std::memory_order_release);
}

void ValidateDerivedStateForDispatch(GLContext* context) {
    if ((context->stateWord & context->validation.dispatchMask) == 0) return;
    const ProgramComputeDispatchValidator validator =
        programComputeDispatchValidator.load(std::memory_order_acquire);
    if (validator != nullptr) validator(context);
    RunPipelineFlush(context);
}

void UpdateStateGroupMasks(GLContext* context) {
    ValidationState& state = context->validation;
    const PipelineInputs& in = state.inputs;
    uint64_t mask = state.activeGroupMask;
    // The program groups leave with the last graphics stage: a draw without
    // one neither validates them nor is kept from its quiet form by them.
    // The dispatch's own (50-58) are never among them: a draw leaves them
    // to the next dispatch.
    mask &= ~(StateBit(17) | StateBit(24) | StateBit(27) | kProgramGraphicsGroups);
    mask |= StateBit(19) | StateBit(21) | StateBit(22) | StateBit(23) | StateBit(25) |
            StateBit(40);
    if (in.programHasGraphicsStage != 0) mask |= kProgramGraphicsGroups;
    if (in.arbFragmentEnabled != 0 || in.programHasFragmentStage != 0) {
        mask |= StateBit(19) | StateBit(24) | StateBit(27);
    }
    state.activeGroupMask = mask;
    state.drawCheckMask = mask | kStateBeginEnd | kStateImmediateVertices;
    state.beginCheckMask = mask | kStateBeginEnd | kStateVertexArraysTouched;
}

void UpdateFixedFunctionMode(GLContext* context) {
    ValidationState& state = context->validation;
    const PipelineInputs& in = state.inputs;
    const int32_t oldMode = state.pipelineMode;
    int32_t mode = kPipelineMixed;
    if (in.renderMode == GL_RENDER) {
        if (in.programHasFragmentStage != 0) {
            mode = in.programHasVertexStage != 0 && in.programFixedPathFlags == 0 ? kPipelineGlsl
                                                                                  : kPipelineMixed;
        } else if (in.programHasVertexStage != 0) {
            mode = kPipelineMixed;
        } else {
            mode = in.arbFragmentEnabled == 0 &&
                           (in.programHasVertexStage != 0 || in.arbVertexEnabled == 0)
                       ? kPipelineFixedFunction
                       : kPipelineMixed;
        }
    }
    state.pipelineMode = mode;
    const uint64_t oldMask = state.activeGroupMask;
    UpdateStateGroupMasks(context);
    const uint64_t newMask = state.activeGroupMask;
    // The groups that changed are marked; the primitive-mode and
    // immediate-mode bits (0-16) are never part of that.
    constexpr uint64_t kGroupBits = ~kStateLowBits;
    if (newMask != oldMask) context->stateWord |= (oldMask ^ newMask) & kGroupBits;
    if (oldMode == kPipelineGlsl && mode != kPipelineGlsl) {
        context->stateWord |= newMask & kGroupBits;
    }
}

void InvalidateProgramDependentState(GLContext* context) {
    context->programStateDirty[0] |= 0x1FFF9BF;
    context->programStateDirty[1] = 0x7FFFFFFF;
    // Every unit's coordinate masks follow the program now current.
    context->fixedState.textureUnitChangeMask = 0x7FFFFFFF;
    context->programStateDirty[2] |= 0x1C1FBFF;
    context->stateWord |= StateBits(19, 25) | StateBit(27) | StateBit(28) | StateBit(30) |
                          StateBit(35) | StateBit(39) | StateBit(40) | StateBit(49) | StateBit(50);
    UpdateFixedFunctionMode(context);
}

void UpdatePointRasterState(GLContext* context, GLenum mode) {
    ValidationState& state = context->validation;
    const ContextGLState& gl = context->glState;
    uint8_t antialias = 0;
    if (IsEnabled(gl, kEnablePointSprite) || context->request.es != 0) {
        antialias = 0;
    } else if ((gl.enables.multisample & kMultisampleEnable) != 0 &&
               context->framebufferState.multisampleActive == 1) {
        antialias = 1;
    } else if (IsEnabled(gl, kEnablePointSmooth)) {
        antialias = 2;
    }
    bool drawn = false;
    if (mode == GL_POINTS) {
        drawn = true;
    } else if (mode >= GL_TRIANGLES && mode <= GL_POLYGON) {
        // Polygons are drawn as points when the front (else the back) mode says so.
        drawn = gl.polygon.frontMode == 0 || gl.polygon.backMode == 0;
    }
    const uint8_t value = drawn ? antialias : 0;
    context->device.hw.pointAntialiasMode = antialias;
    state.pointsDrawn = drawn ? 1 : 0;
    if (value != state.pointValue) {
        state.pointValue = value;
        context->stateWord |= kDirtyPointSize;
        context->draw.splitContinues = 0;
    }
}

void MultiplyMatrix4x4(float* out, const float* b, const float* a) {
    float result[16];
    for (int j = 0; j < 4; ++j) {
        for (int i = 0; i < 4; ++i) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += a[4 * k + i] * b[4 * j + k];
            result[4 * j + i] = sum;
        }
    }
    std::memcpy(out, result, sizeof(result));
}

void TransformVector4(float* out, const float* vector, const MatrixRecord& matrix) {
    float result[4];
    for (int i = 0; i < 4; ++i) {
        float sum = 0.0f;
        for (int k = 0; k < 4; ++k) sum += matrix.m[4 * k + i] * vector[k];
        result[i] = sum;
    }
    std::memcpy(out, result, sizeof(result));
}

void InvertMatrixRecord(float* inverse, const MatrixRecord& matrix) {
    const float* m = matrix.m;
    if (matrix.typeFlags == 0) {
        for (int i = 0; i < 16; ++i) inverse[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        return;
    }
    if ((matrix.typeFlags & kMatrixGeneral) != 0) {
        float inv[16];
        inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
                 m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
        inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
                 m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
        inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
                 m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
        inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
                  m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
        inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
                 m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
        inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
                 m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
        inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
                 m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
        inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
                  m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
        inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
                 m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
        inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
                 m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
        inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
                  m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
        inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
                  m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
        inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
                 m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
        inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
                 m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
        inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
                  m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
        inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
                  m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
        const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
        if (det == 0.0f) return;
        for (int i = 0; i < 16; ++i) inverse[i] = inv[i] / det;
        return;
    }
    // Affine: invert the upper-left 3x3 block, then the translation.
    const float a = m[0], b = m[4], c = m[8];
    const float d = m[1], e = m[5], f = m[9];
    const float g = m[2], h = m[6], k = m[10];
    const float c00 = e * k - f * h, c01 = -(d * k - f * g), c02 = d * h - e * g;
    const float det = a * c00 + b * c01 + c * c02;
    if (det == 0.0f) return;
    const float r[9] = {c00 / det, -(b * k - c * h) / det, (b * f - c * e) / det,
                        c01 / det, (a * k - c * g) / det,  -(a * f - c * d) / det,
                        c02 / det, -(a * h - b * g) / det, (a * e - b * d) / det};
    // r is row-major: r[3 * row + column].
    float out[16];
    for (int column = 0; column < 3; ++column) {
        for (int row = 0; row < 3; ++row) out[4 * column + row] = r[3 * row + column];
        out[4 * column + 3] = 0.0f;
    }
    for (int row = 0; row < 3; ++row) {
        out[12 + row] = -(r[3 * row] * m[12] + r[3 * row + 1] * m[13] + r[3 * row + 2] * m[14]);
    }
    out[15] = 1.0f;
    std::memcpy(inverse, out, sizeof(out));
}

void RefreshMatrixCopies(MatrixRecord* matrix) {
    InvertMatrixRecord(matrix->inverse, *matrix);
    for (int i = 0; i < 4; ++i) {
        for (int j = 0; j < 4; ++j) {
            matrix->transposed[4 * i + j] = matrix->m[4 * j + i];
            matrix->transposedInverse[4 * i + j] = matrix->inverse[4 * j + i];
        }
    }
    matrix->transposedCount = 16;
    matrix->transposedInverseCount = 16;
}

void LookupSamplePosition(uint32_t index, uint32_t count, float* x, float* y) {
    // The places the multisample command programs, one byte a sample: x in
    // the high nibble, y in the low one, in sixteenths of a pixel. Two
    // samples lie on the pixel's diagonal, a quarter of it from the centre.
    static constexpr uint8_t kTwo[2] = {0xCC, 0x44};
    static constexpr uint8_t kFour[4] = {0x26, 0x6E, 0xA2, 0xEA};
    static constexpr uint8_t kEight[8] = {0x59, 0xB7, 0x9D, 0x35, 0xD3, 0x71, 0xFB, 0x1F};
    const uint8_t* pattern = count == 2   ? kTwo
                             : count == 4 ? kFour
                             : count == 8 ? kEight
                                          : nullptr;
    if (pattern == nullptr || index >= count) return;
    *x = static_cast<float>(pattern[index] >> 4) / 16.0f;
    *y = static_cast<float>(pattern[index] & 15) / 16.0f;
}

std::atomic<ProgramStageDrawValidator> g_programStageDrawValidator{nullptr};

void SetProgramStageDrawValidator(ProgramStageDrawValidator validator) {
    g_programStageDrawValidator.store(validator, std::memory_order_release);
}
