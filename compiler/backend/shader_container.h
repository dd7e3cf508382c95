// The record in which a producer of IL describes one shader program to the
// back end: per-type parameters, the declared interface in sparse tables and
// the IL token stream. It knows nothing of hardware registers.
#pragma once

#include <cstdint>

#include "compiler/backend/program_type.h"
#include "compiler/il/decl_table.h"
#include "compiler/ir/compiler_status.h"

class ILInstruction;

struct ShaderContainer {
    ShaderContainer();

    uint32_t sourceKind = 0;
    uint32_t programType = 0;
    uint64_t contentHash = 0;
    DeclTable inputs{DeclSlotForm::kComponentRecords};
    DeclTable patchInputs{DeclSlotForm::kComponentPairs};
    DeclTable secondPatchInputs{DeclSlotForm::kComponentPairs};
    DeclTable outputs{DeclSlotForm::kComponentRecords};
    DeclTable patchOutputs{DeclSlotForm::kComponentPairs};
    DeclTable temporaries{DeclSlotForm::kBytes};
    DeclTable indexedTemporaryArrays{DeclSlotForm::kHalfWords};
    DeclTable textures{DeclSlotForm::kResourceRecord};
    DeclTable images{DeclSlotForm::kResourceRecord};
    DeclTable samplers{DeclSlotForm::kWordRecord};
    DeclTable computePairs{DeclSlotForm::kWordPairRecord};
    DeclTable registerType7{DeclSlotForm::kBytes};
    DeclTable registerType6{DeclSlotForm::kBytes};
    DeclTable inputUsage{DeclSlotForm::kComponentPairs};
    DeclTable patchInputUsage{DeclSlotForm::kComponentPairs};
    DeclTable outputUsage{DeclSlotForm::kComponentPairs};
    DeclTable patchOutputUsage{DeclSlotForm::kComponentPairs};
    DeclTable subroutineBodies{DeclSlotForm::kBytes};
    DeclTable subroutineTables{DeclSlotForm::kListRecord};
    DeclTable subroutineInterfaces{DeclSlotForm::kListRecord};
    uint32_t options[3] = {0, 0, 0};
    uint32_t ilLength = 0;
    uint32_t ilCapacity = 0;
    uint8_t* il = nullptr;
    int32_t instructionCount = 0;
    uint8_t instructionFlag = 0;
    uint32_t parameters[6] = {0, 0, 0, 0, 0, 0};
    // Set when a declaration or an append was lost to out of memory; a build
    // of such a container fails instead of compiling a truncated program.
    uint8_t lostDeclarations = 0;

    ~ShaderContainer();
};

// Readable names of the parameter positions, per program type.
namespace container_parameter {
inline constexpr uint32_t kGeometryMaxVertices = 0, kGeometryInvocations = 1,
                          kGeometryOutputPrimitive = 2, kGeometryInputPrimitive = 3,
                          kGeometryFlags = 4;
inline constexpr uint32_t kFragmentFlags = 0, kFragmentMode = 1, kFragmentUsage50 = 2;
inline constexpr uint32_t kTessControlCountA = 0, kTessControlCountB = 1, kTessControlFlags = 2;
inline constexpr uint32_t kTessEvalPatchVertices = 0, kTessEvalDomain = 1, kTessEvalParameter = 2,
                          kTessEvalPartitioning = 3, kTessEvalTopology = 4, kTessEvalFlag = 5;
}  // namespace container_parameter

// Creation, one per program type: 1 with the container, 2 and null when out
// of memory.
uint32_t CreateVertexShaderContainer(int32_t sourceKind, ShaderContainer** out);
uint32_t CreateGeometryShaderContainer(int32_t sourceKind, ShaderContainer** out);
uint32_t CreateFragmentShaderContainer(int32_t sourceKind, ShaderContainer** out);
uint32_t CreateTessControlShaderContainer(int32_t sourceKind, ShaderContainer** out);
uint32_t CreateTessEvalShaderContainer(int32_t sourceKind, ShaderContainer** out);
uint32_t CreateComputeShaderContainer(int32_t sourceKind, ShaderContainer** out);
// An empty zeroed container with nothing set (the blob readers fill it).
ShaderContainer* CreateEmptyShaderContainer();
void DestroyShaderContainer(ShaderContainer** container);

// Per-type parameter setters: plain stores, flags set to 1.
void SetGeometryMaxVertices(ShaderContainer* c, uint32_t v);
void SetGeometryInvocations(ShaderContainer* c, uint32_t v);
void SetGeometryOutputPrimitive(ShaderContainer* c, uint32_t v);
void SetGeometryInputPrimitive(ShaderContainer* c, uint32_t v);
void SetGeometryFlagA(ShaderContainer* c);
void SetGeometryFlagB(ShaderContainer* c);
void SetFragmentFlagA(ShaderContainer* c);
void SetFragmentFlagB(ShaderContainer* c);
// Tessellation control: count A is the input control-point count, count B
// the output control-point count (the back end's stage values A and B).
void SetTessControlCountA(ShaderContainer* c, uint32_t v);
void SetTessControlCountB(ShaderContainer* c, uint32_t v);
void SetTessControlFlagA(ShaderContainer* c);
void SetTessControlPassThrough(ShaderContainer* c);
void SetTessEvalPatchVertexCount(ShaderContainer* c, uint32_t v);
void SetTessEvalDomain(ShaderContainer* c, uint32_t v);
void SetTessEvalParameter(ShaderContainer* c, uint32_t v);
void SetTessEvalPartitioning(ShaderContainer* c, uint32_t v);
void SetTessEvalOutputTopology(ShaderContainer* c, uint32_t v);
void SetTessEvalFlag(ShaderContainer* c);
void SetComputeWorkGroupSize(ShaderContainer* c, uint32_t x, uint32_t y, uint32_t z);

// First and second byte of a parameter position.
inline uint8_t ParameterByte(const ShaderContainer* c, uint32_t position, uint32_t byte) {
    return static_cast<uint8_t>(c->parameters[position] >> (8 * byte));
}

// Declarations; a null container is ignored.
void DeclareInput(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t mask);
void DeclareInputInterpolated(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t value,
                              uint32_t mask, uint32_t mode);
void DeclareInputUsage(ShaderContainer* c, uint32_t reg, uint32_t value, uint32_t mask);
void DeclarePatchInput(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t mask);
void DeclarePatchInputUsage(ShaderContainer* c, uint32_t reg, uint32_t value, uint32_t mask);
void DeclareOutput(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t value, uint32_t mask);
void DeclareOutputUsage(ShaderContainer* c, uint32_t reg, uint32_t value, uint32_t mask);
void DeclarePatchOutput(ShaderContainer* c, uint32_t reg, uint32_t usage, uint32_t mask);
void DeclarePatchOutputUsage(ShaderContainer* c, uint32_t reg, uint32_t value, uint32_t mask);
void MarkInputRangeIndexed(ShaderContainer* c, uint32_t first, uint32_t last);
void MarkOutputRangeIndexed(ShaderContainer* c, uint32_t first, uint32_t last);
// Patch inputs read at a run-time index.
void MarkPatchInputRangeIndexed(ShaderContainer* c, uint32_t first, uint32_t last);
void DeclareTemporary(ShaderContainer* c, uint32_t reg);
void DeclareTemporaries(ShaderContainer* c, uint32_t count);
// Records the size of indexed temporary array `index` (four per register);
// 6, with nothing recorded, for a size beyond the 16 bits of its entry.
int32_t DeclareIndexedTemporaryArray(ShaderContainer* c, uint32_t index, uint32_t registerCount);
void DeclareTextureResource(ShaderContainer* c, uint32_t index, uint32_t kind, uint32_t second);
void DeclareImageResource(ShaderContainer* c, uint32_t index, uint32_t kind, uint32_t format,
                          uint32_t access, uint32_t second, uint32_t flag);
void DeclareBufferImage(ShaderContainer* c, uint32_t index, uint32_t flag);
void DeclareSampler(ShaderContainer* c, uint32_t index, uint32_t mode);
void DeclareComputePair(ShaderContainer* c, uint32_t index, uint32_t first, uint32_t second);
void DeclareRegisterType7(ShaderContainer* c, uint32_t index);
void DeclareRegisterType6(ShaderContainer* c, uint32_t index);
void DeclareSubroutineBody(ShaderContainer* c, uint32_t id);
void DeclareSubroutineTable(ShaderContainer* c, uint32_t id, uint32_t bodyCount,
                            const uint32_t* bodies);
void DeclareSubroutineInterface(ShaderContainer* c, uint32_t id, uint32_t arraySize,
                                uint32_t callSites, uint32_t tableCount, const uint32_t* tables);
void SetInstructionFlag(ShaderContainer* c, uint8_t value);

// Readers of a declaration table.
uint32_t GetEntryCount(const DeclTable* t);
uint32_t GetHighestIndex(const DeclTable* t);
bool HasEntry(const DeclTable* t, uint32_t i);
uint32_t GetComponentMask(const DeclTable* t, uint32_t reg);
uint32_t GetComponentUsage(const DeclTable* t, uint32_t reg, uint32_t c);
uint32_t GetComponentValue(const DeclTable* t, uint32_t reg, uint32_t c);
// Index of the highest used component of a register's set (0 when none).
uint32_t HighestUsedComponent(const DeclTable* t, uint32_t reg);
uint32_t HasFrontColorOutput(const ShaderContainer* c, uint32_t row);

// Appends one IL instruction to the token stream; the size status with bit 0
// replaced by the append's success.
CompilerStatus AppendInstruction(ShaderContainer* c, ILInstruction* instruction);
inline uint32_t Finish(ShaderContainer*) {
    return 1;
}
// 64-bit hash of the IL token stream and the instruction flag, cached.
uint64_t ComputeContentHash(ShaderContainer* c);
