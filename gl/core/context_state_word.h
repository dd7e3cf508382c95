// The bits of the context state word and the masks that decide which dirty
// groups derived-state validation looks at.
#pragma once

#include <GL/gl.h>

#include <cstdint>

constexpr uint64_t StateBit(int bit) {
    return uint64_t{1} << bit;
}
// Bits first..last, both included.
constexpr uint64_t StateBits(int first, int last) {
    return (last >= 63 ? ~uint64_t{0} : (StateBit(last + 1) - 1)) & ~(StateBit(first) - 1);
}

inline constexpr uint64_t kStatePrimitiveModeMask = 0xFF;  // bits 0-7
inline constexpr uint64_t kStateSplitPrimitive = StateBit(9);
inline constexpr uint64_t kStateBeginEnd = StateBit(13);
inline constexpr uint64_t kStatePrimitivesPending = StateBit(14);
inline constexpr uint64_t kStateImmediateVertices = StateBit(15);
inline constexpr uint64_t kStateVertexArraysTouched = StateBit(16);
// Bits 0-16: primitive mode and immediate-mode flags, never touched by
// validation.
inline constexpr uint64_t kStateLowBits = StateBits(0, 16);

// Dirty groups.
inline constexpr uint64_t kDirtyMatrices = StateBit(18);
inline constexpr uint64_t kDirtyLights = StateBit(19);
inline constexpr uint64_t kDirtyVertexInputs = StateBit(20);
inline constexpr uint64_t kDirtyFog = StateBit(21);
inline constexpr uint64_t kDirtyMatrixFog = StateBit(22);
inline constexpr uint64_t kDirtyArbVertex = StateBit(23);
inline constexpr uint64_t kDirtyArbFragment = StateBit(24);
inline constexpr uint64_t kDirtyProgramMatrices = StateBit(25);
inline constexpr uint64_t kDirtyDepthOffset = StateBit(26);
inline constexpr uint64_t kDirtyViewportLighting = StateBit(27);
inline constexpr uint64_t kDirtyPointRaster = StateBit(28);
inline constexpr uint64_t kDirtyDrawBuffers = StateBit(29);
inline constexpr uint64_t kDirtyTexCoordMasks = StateBit(30);
inline constexpr uint64_t kDirtyDrawFramebuffer = StateBit(31);
inline constexpr uint64_t kDirtyReadFramebuffer = StateBit(32);
inline constexpr uint64_t kDirtyVertexArrays = StateBit(33);
inline constexpr uint64_t kDirtyIndexBuffer = StateBit(34);
inline constexpr uint64_t kDirtyPointSize = StateBit(35);
inline constexpr uint64_t kDirtyDepthStencilSync = StateBit(36);
inline constexpr uint64_t kDirtyVertexLayout = StateBit(38);
inline constexpr uint64_t kDirtyTextures = StateBit(40);
inline constexpr uint64_t kDirtyComputeTextures = StateBit(50);
// The groups the draw path owns: they survive validation.
inline constexpr uint64_t kStateDrawPathBits = StateBits(31, 34) | StateBit(38);

// Active groups of a new context.
inline constexpr uint64_t kInitialActiveGroups =
    StateBits(18, 22) | StateBit(26) | StateBits(28, 30) | StateBit(35) | StateBit(40);
// Groups of the compute dispatch: a draw's validation neither tests nor
// clears them, so they stay marked for the next dispatch.
inline constexpr uint64_t kDispatchGroups = StateBits(50, 58);

// PipelineMode values.
inline constexpr int32_t kPipelineGlsl = 0;
inline constexpr int32_t kPipelineFixedFunction = 1;
inline constexpr int32_t kPipelineMixed = 2;

// Program and render-mode facts that select the pipeline; kept by the state
// setters and the program binding.
struct PipelineInputs {
    GLenum renderMode;  // GL_RENDER, GL_SELECT or GL_FEEDBACK
    uint8_t programHasVertexStage;
    uint8_t programHasFragmentStage;
    uint8_t programHasGraphicsStage;
    uint8_t programFixedPathFlags;  // either of the program's two fixed-function-path flags
    uint8_t arbVertexEnabled;
    uint8_t arbFragmentEnabled;
    // Whether draws may run: the vertex and fragment stages of the program
    // in use, and the current vertex and fragment program records (the ARB
    // program when enabled, else the generated fixed-function one). Set by
    // program use and program generation; 1 in a new context.
    uint8_t programVertexValid;
    uint8_t programFragmentValid;
    uint8_t vertexProgramValid;
    uint8_t fragmentProgramValid;
};

// The validation state of a context.
struct ValidationState {
    uint64_t activeGroupMask;
    uint64_t drawCheckMask;   // active groups plus bits 13 and 15
    uint64_t beginCheckMask;  // active groups plus bits 13 and 16
    uint64_t dispatchMask;
    int32_t pipelineMode;
    uint8_t batchSubmittedEarly;   // the last validation submitted the batch
    uint8_t pipelineFlushPending;  // a pipeline cache flush is due before the next draw
    uint8_t pointsDrawn;
    uint8_t pointValue;
    PipelineInputs inputs;
    // The texture group (bit 40) the last draw validation found
    // dirty: it clears them before the current program's checks run, which
    // take them from here.
    uint64_t programTextureBits;
    // The same for the uniform constant group (bit 43): the program
    // stages upload their constant storage after the draw validation.
    uint64_t programConstantBits;
};
