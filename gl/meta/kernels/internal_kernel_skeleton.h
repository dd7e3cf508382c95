// The common frame of the internal kernel builders: the fragment container
// they write into, their declarations, and the close that appends the end
// of the program and hands the container over, or abandons it on failure.
#pragma once

#include <cstdint>

#include "gl/meta/kernels/il_builder.h"

struct ShaderContainerHandle;

// IL opcodes of the internal kernels.
enum InternalKernelOpcode : uint32_t {
    kIlMove = 1,
    kIlCompareSelect = 5,
    kIlMultiplyAdd = 35,
    kIlIntegerAdd = 82,
    kIlSignedDivide = 83,
    kIlIntegerMultiplyAdd = 84,
    kIlSignedMaximum = 85,
    kIlSignedMultiply = 87,
    kIlUnsignedAdd = 89,
    kIlIntegerSubtract = 90,
    kIlUnsignedDivide = 91,
    kIlFloatToInteger = 144,
    kIlAnd = 209,
    kIlShiftRightArithmetic = 212,
    kIlShiftLeft = 213,
    kIlShiftRightLogical = 214,
    kIlIf = 227,
    kIlElse = 228,
    kIlEndIf = 229,
    kIlLoadTexel = 259,
    kIlSample = 260,
    kIlLoadSample = 285,
    kIlEnd = 450,
};

// Declaration codes of the internal kernels.
inline constexpr uint32_t kKernelUsageTexCoord = 9;
inline constexpr uint32_t kKernelUsageSampleNumber = 28;
inline constexpr uint32_t kKernelUsageColour = 13;
inline constexpr uint32_t kKernelUsageDepth = 3;
inline constexpr uint32_t kKernelInputTexCoord = 1;
inline constexpr uint32_t kKernelInputSampleNumber = 6;
// Resource kinds and return types.
inline constexpr uint32_t kResource2D = 4;
inline constexpr uint32_t kResource2DArray = 5;
inline constexpr uint32_t kResource3D = 6;
inline constexpr uint32_t kResourceCube = 7;
inline constexpr uint32_t kReturnFloat = 1;
inline constexpr uint32_t kReturnUnsigned = 4;

struct InternalKernelFrame {
    ShaderContainerHandle* handle;
    ILBuilder builder;
};

// Creates the fragment container (source kind 1 or 3) and starts the
// builder on it; false when the container cannot be made (the handle is
// freed).
bool BeginInternalKernel(InternalKernelFrame* frame, int32_t sourceKind);
// The texture-coordinate input (register 1, usage 9, mode 3) with a mask.
void DeclareKernelTexCoord(InternalKernelFrame* frame, uint32_t mask);
// The sample-number input (register 6, usage 28, mask x, mode 2).
void DeclareKernelSampleNumber(InternalKernelFrame* frame);
// Texture resource 0 and, when asked, sampler 0 (mode 0).
void DeclareKernelSource(InternalKernelFrame* frame, uint32_t kind, uint32_t returnType,
                         bool sampler);
// Output 0: colour with the mask, or depth with mask x.
void DeclareKernelOutput(InternalKernelFrame* frame, bool depth, uint32_t mask);
void DeclareKernelTemporaries(InternalKernelFrame* frame, uint32_t count);
// Appends the end of the program (and, with finish, finishes the
// container), destroys the builder's instruction and returns the handle;
// null, with the container abandoned, when any append failed.
ShaderContainerHandle* EndInternalKernel(InternalKernelFrame* frame, bool finish = false);

// Instruction shorthands over the frame's builder: the opcode with its
// destination; sources follow with the Src helpers; Emit appends.
void KernelOp(InternalKernelFrame* frame, uint32_t opcode, uint32_t file, uint32_t number,
              uint32_t maskCode, uint32_t flags = 0, uint32_t compareKind = 0);
void KernelSecondDestination(InternalKernelFrame* frame, uint32_t file, uint32_t number,
                             uint32_t maskCode);
void KernelSrc(InternalKernelFrame* frame, uint32_t file, uint32_t number,
               uint32_t swizzleCode = kSwXYZW, uint32_t flags = 0);
void KernelScalar(InternalKernelFrame* frame, uint32_t value);
void KernelVector(InternalKernelFrame* frame, uint32_t x, uint32_t y, uint32_t z, uint32_t w);
void KernelEmit(InternalKernelFrame* frame);
