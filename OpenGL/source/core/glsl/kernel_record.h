// What a stage's back-end compile hands on: the container handle the code
// generator fills, and the kernel record that takes the container and the
// stage resources when the generator is done.
#pragma once

#include <cstdint>

class RegisterManager;
class StageProgramResources;
struct ShaderContainer;

struct ShaderContainerHandle {
    uint32_t tag = 0;
    ShaderContainer* container = nullptr;
};

// Allocates a handle and, without an existing container, a new one of
// program type 0-5: bit 0 set on success, 2 when out of memory, 0 with no
// container for any other program type.
uint32_t CreateShaderContainerHandle(uint32_t tag, int32_t sourceKind, uint32_t programType,
                                     ShaderContainer* existing, ShaderContainerHandle** out);
// Does nothing; the caller frees the handle.
inline void ReleaseShaderContainerHandle(ShaderContainerHandle*) {}
// Frees the handle and the container it holds.
void DestroyShaderContainerHandle(ShaderContainerHandle* handle);

// The tessellation values a stage compiles against: the patch vertex
// count, whether a hidden pass-through control stage is in use, the
// evaluation primitive mode and spacing (values A and B) and the slots a
// pass-through control stage copies. The link keeps them per program.
struct TessellationCompileState {
    int32_t patchVertexCount = 3;
    uint8_t passThrough = 0;
    int32_t valueA = 0;
    int32_t valueB = 0;
    int32_t attributeCount = 0;

    // The output control-point count of a control stage that declares
    // `declared` vertices (-1 when unset): the declared count, or the patch
    // vertex count when none is declared. A control stage runs one
    // invocation per output point, so a count above the declared one would
    // run invocations GL does not have, whose patch writes overwrite those
    // of the real ones.
    int32_t ControlOutputCount(int32_t declared) const {
        return declared > 0 ? declared : patchVertexCount;
    }
};

// The most control points a patch has; an unset input count stands for it.
inline constexpr int32_t kMaxPatchControlPoints = 32;

// A stage's input control-point count; an unset count (-1) takes the
// largest patch, so the inputs of any draw's patches fit.
inline uint32_t InputControlPointCount(int32_t declared) {
    return static_cast<uint32_t>(declared < 1 ? kMaxPatchControlPoints : declared);
}

struct KernelRecord {
    KernelRecord() = default;
    KernelRecord(const KernelRecord&) = delete;
    KernelRecord& operator=(const KernelRecord&) = delete;
    ~KernelRecord();

    ShaderContainerHandle* containerHandle = nullptr;
    StageProgramResources* stageResources = nullptr;
    RegisterManager* registerManager = nullptr;
    uint8_t fragmentDerivative = 0;
    uint8_t fragmentResource = 0;
    // Fragment: the inputs moved above the previous stage's registers (the
    // register manager's move).
    uint32_t inputMoveFirst = 0;
    uint32_t inputMoveCount = 0;
    int32_t tessValueA = -1;
    int32_t tessValueB = -1;
    uint8_t singlePatch = 0;
    int32_t inputVertexCount = 0;
    int32_t outputVertexCount = 0;
    uint8_t outputKind = 0;
    // The stage writes gl_ClipDistance (the register manager saw it).
    uint8_t writesClipDistances = 0;
    uint8_t vertexResource = 0;
    uint8_t passThrough = 0;
};
