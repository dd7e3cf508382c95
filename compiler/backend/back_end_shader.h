// Back-end shaders: the per-stage object built once from a finished shader
// container (or a shader blob). Building creates the program object of the
// program type, hands it every declaration and IL instruction of the
// container, and keeps the container, the program and the build state.
//
// The builders reach the program objects through the two interfaces below,
// which the program objects implement: the creation of a program of a type
// (offered by the device's IL optimiser) and the declaration, IL and stage
// parameter operations of one program.
#pragma once

#include <cstdint>
#include <mutex>

#include "compiler/backend/shader_container.h"
#include "compiler/backend/variant_compile_options.h"
#include "compiler/ir/compiler_status.h"

class ILInstruction;
class BackEndProgramCompileTarget;

// Stage parameters handed from the container to the program.
enum class StageParameter : uint32_t {
    kGeometryInputPrimitive,
    kGeometryOutputPrimitive,
    kGeometryMaxVertices,
    kGeometryInvocations,
    kGeometryFlagA,
    kGeometryFlagB,
    kFragmentFlagB,
    kFragmentFlagA,
    kFragmentMode,
    kFragmentUsage50,
    kTessControlPassThrough,
    kTessControlCountA,
    kTessControlCountB,
    kTessControlFlagA,
    kTessEvalDomain,
    kTessEvalPartitioning,
    kTessEvalOutputTopology,
    kTessEvalPatchVertexCount,
    kTessEvalParameter,
    kTessEvalFlag,
};

class BackEndProgramBuildTarget {
  public:
    virtual ~BackEndProgramBuildTarget() = default;
    // Drops the builder's reference.
    virtual void Release() = 0;

    // Inputs: vertex (register, usage, value, mask), fragment (..., mode),
    // the other types (register, usage, mask).
    virtual void DeclareVertexInput(uint32_t reg, uint32_t usage, uint32_t value,
                                    uint32_t mask) = 0;
    virtual void DeclareFragmentInput(uint32_t reg, uint32_t usage, uint32_t value, uint32_t mask,
                                      uint32_t mode) = 0;
    virtual void DeclareInput(uint32_t reg, uint32_t usage, uint32_t mask) = 0;
    virtual void DeclareIndexedInputRange(uint32_t first, uint32_t last) = 0;
    virtual void DeclareOutput(uint32_t reg, uint32_t usage, uint32_t value, uint32_t mask) = 0;
    virtual void MarkOutputFlag(uint32_t reg) = 0;
    virtual void DeclareIndexedOutputRange(uint32_t first, uint32_t last) = 0;
    virtual void DeclareTemporary(uint32_t reg) = 0;
    virtual void DeclareIndexedTemporaryArray(uint32_t index, uint32_t registerCount) = 0;
    virtual void DeclareTexture(uint32_t index, uint32_t kind, uint32_t second) = 0;
    virtual void DeclareImage(uint32_t index, uint32_t kind, uint32_t format, uint32_t access,
                              uint32_t second, uint32_t flag) = 0;
    virtual void DeclareBufferImage(uint32_t index, uint32_t flag) = 0;
    virtual void DeclareSampler(uint32_t index, uint32_t mode) = 0;
    virtual void DeclareRegisterType7(uint32_t index) = 0;
    // Also sets bit index of the program's register type 6 mask.
    virtual void DeclareRegisterType6(uint32_t index) = 0;
    virtual void DeclareInputUsage(uint32_t reg, uint32_t value, uint32_t mask) = 0;
    virtual void DeclareOutputUsage(uint32_t reg, uint32_t value, uint32_t mask) = 0;
    virtual void SetOption(uint32_t which, uint32_t value) = 0;
    virtual void DeclareSubroutineBody(uint32_t id) = 0;
    virtual void DeclareFunctionTable(uint32_t id, uint32_t count, const uint32_t* ids) = 0;
    virtual void DeclareInterface(uint32_t id, uint32_t arraySize, uint32_t callSites,
                                  uint32_t tableCount, const uint32_t* ids) = 0;
    // Tessellation stages.
    virtual void DeclarePatchInput(uint32_t reg, uint32_t usage, uint32_t mask, uint32_t flag) = 0;
    virtual void DeclareIndexedPatchInputRange(uint32_t first, uint32_t last) = 0;
    virtual void DeclareSecondPatchInput(uint32_t reg, uint32_t usage, uint32_t mask) = 0;
    virtual void DeclareIndexedSecondPatchInputRange(uint32_t first, uint32_t last) = 0;
    virtual void DeclarePatchOutputComponent(uint32_t reg, uint32_t usage,
                                             uint32_t componentBit) = 0;
    virtual void DeclarePatchInputUsage(uint32_t reg, uint32_t value, uint32_t mask) = 0;
    virtual void DeclarePatchOutputUsage(uint32_t reg, uint32_t value, uint32_t mask) = 0;
    virtual void SetupTessControlPhases() = 0;
    // Compute.
    virtual void DeclareComputePair(uint32_t index, uint32_t first, uint32_t second) = 0;
    virtual void SetWorkGroupSize(uint32_t x, uint32_t y, uint32_t z) = 0;
    // Fragment outputs: each declared output in order, the colour outputs, and
    // the counts after the walk.
    virtual void RecordFragmentOutput(uint32_t reg) = 0;
    virtual void RecordColourOutput(uint32_t reg) = 0;
    virtual void SetFragmentOutputCounts(uint32_t outputs, uint32_t colours, uint32_t extras) = 0;
    virtual void SetStageParameter(StageParameter which, uint32_t value) = 0;

    // IL.
    virtual CompilerStatus NewInstruction(ILInstruction** out) = 0;
    virtual void AppendInstruction(ILInstruction* instruction) = 0;
    // Tessellation control: a copy of the instruction goes in.
    virtual CompilerStatus InsertInstruction(const ILInstruction& instruction) = 0;
    // Constant offset of a subroutine call site; 0 for a call site at or
    // beyond the interface's call-site count.
    virtual CompilerStatus GetCallSiteOffset(uint32_t interfaceId, uint32_t callSite,
                                             uint32_t* offset) = 0;
    virtual void SetInstructionFlag() = 0;
    virtual void SetContentHash(uint64_t hash) = 0;
    // The compile-time side of the same program.
    virtual BackEndProgramCompileTarget* CompileTarget() = 0;
    // A clone of the program (one reference); 2 and no clone when it cannot
    // be made.
    virtual CompilerStatus CloneProgram(BackEndProgramBuildTarget** out) {
        *out = nullptr;
        return 2;
    }
    // Re-emits this clone's IL from source's with the sampler units' texture
    // state applied: per unit the enabled flag, four channel selects, codes
    // A-C and the four-word record. The rewriter's status word.
    virtual CompilerStatus RewriteTextures(BackEndProgramBuildTarget* /*source*/,
                                           const uint8_t /*enabled*/[16],
                                           const uint8_t /*selects*/[16][4],
                                           const uint32_t /*codes*/[16][3],
                                           const uint32_t /*words*/[16][4]) {
        return 2;
    }
};

// The device-level side: creates the program object of a program type.
class BackEndProgramSource {
  public:
    virtual ~BackEndProgramSource() = default;
    virtual CompilerStatus CreateProgram(uint32_t programType, uint32_t sourceKind,
                                         BackEndProgramBuildTarget** out) = 0;
    virtual uint32_t CoreFamily() const = 0;
};

struct FragmentVariantResult;

struct BackEndShader {
    uint32_t programType = 0;
    // The program type's VariantCompileOptions record, zero without one.
    alignas(8) uint8_t buildState[sizeof(FragmentVariantCompileOptions)] = {};
    BackEndProgramSource* optimizer = nullptr;
    BackEndProgramBuildTarget* program = nullptr;
    ShaderContainer* container = nullptr;
    // Serialises variant compiles of one shader shared by two contexts.
    std::mutex compileLock;
    // Fragment shaders of core family 9: the alternative results compiled
    // with a patchable comparison, the options they were compiled with, and
    // whether an attempt failed (none is made again).
    uint8_t alternativeFailed = 0;
    FragmentVariantResult* alternativeA = nullptr;
    FragmentVariantResult* alternativeB = nullptr;
    FragmentVariantCompileOptions* savedAlternativeOptions = nullptr;
};

// Builds the back-end shader of the container's program type: 1 with the
// shader (which then owns the container), 0 when the container or the
// source is missing, the program cannot be created, the container lost
// declarations, or its IL could not all be handed over (the container stays
// with the caller).
uint32_t BuildBackEndShader(ShaderContainer* container, const void* buildState,
                            BackEndProgramSource* optimizer, uint32_t programType,
                            BackEndShader** out);
uint32_t BuildVertexBackEndShader(ShaderContainer* c, const VertexVariantCompileOptions* state,
                                  BackEndProgramSource* optimizer, BackEndShader** out);
uint32_t BuildGeometryBackEndShader(ShaderContainer* c, const GeometryVariantCompileOptions* state,
                                    BackEndProgramSource* optimizer, BackEndShader** out);
uint32_t BuildFragmentBackEndShader(ShaderContainer* c, const FragmentVariantCompileOptions* state,
                                    BackEndProgramSource* optimizer, BackEndShader** out);
uint32_t BuildTessControlBackEndShader(ShaderContainer* c,
                                       const TessControlVariantCompileOptions* state,
                                       BackEndProgramSource* optimizer, BackEndShader** out);
uint32_t BuildTessEvalBackEndShader(ShaderContainer* c, const TessEvalVariantCompileOptions* state,
                                    BackEndProgramSource* optimizer, BackEndShader** out);
uint32_t BuildComputeBackEndShader(ShaderContainer* c, const ComputeVariantCompileOptions* state,
                                   BackEndProgramSource* optimizer, BackEndShader** out);
// Releases the program reference, destroys the container, frees the shader
// and clears the pointer; null does nothing.
void DestroyBackEndShader(BackEndShader** shader);

// Shader blobs of back-end shaders.
uint32_t SerializeBackEndShader(const BackEndShader* shader, uint32_t programType, uint8_t* buffer,
                                uint32_t capacity);
uint32_t GetSerializedBackEndShaderSize(const BackEndShader* shader, uint32_t programType,
                                        uint32_t* size);
// Reads a blob of the program type and builds its shader; 1 or 0 (nothing
// remains on failure).
uint32_t CreateBackEndShaderFromBinary(const uint8_t* blob, uint32_t size, uint32_t programType,
                                       BackEndProgramSource* optimizer, BackEndShader** out);
