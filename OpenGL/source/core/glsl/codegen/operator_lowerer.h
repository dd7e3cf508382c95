// The generator's second object: lowers texture sampling and fetching into
// the IL sampling instructions. It holds a pool of immediate constants and
// scratch values, and the flags of every sampling operation code.
#pragma once

#include <cstdint>
#include <vector>

#include "OpenGL/source/core/glsl/codegen/codegen_value.h"

class ShaderCodeGenerator;
class StageProgramResources;
class RegisterRecord;

// What the code emission pass passes with a sampling call.
struct SamplingCallInfo {
    uint8_t hasConstantOffset = 0;
    const void* offsetsOperand = nullptr;  // textureGatherOffsets' offsets node
};

// Flags of one sampling operation code; bytes 7 and 8 are set per call.
struct SamplingOperationFlags {
    uint8_t rectangle = 0;
    uint8_t projective = 0;
    uint8_t lod = 0;
    uint8_t bias = 0;
    uint8_t cube = 0;
    uint8_t shadow = 0;
    uint8_t gradients = 0;
    uint8_t array = 0;
    uint8_t oneDimensional = 0;
};

inline constexpr int32_t kFirstSamplingCode = 143;
inline constexpr int32_t kSamplingCodeCount = 72;

class OperatorLowerer {
  public:
    OperatorLowerer(ShaderCodeGenerator* generator, StageProgramResources* resources);
    virtual ~OperatorLowerer() = default;

    // Lowers one sampling call (codes 143-214); 0, or the first failing
    // step's status with nothing of the call appended.
    virtual int32_t LowerSampling(int32_t code, const SamplingCallInfo* info,
                                  CodegenValue* destination, CodegenValueList* arguments);

    // textureSize of a buffer sampler: a copy of its size parameter
    // register (block 9 of its parameter registers).
    virtual int32_t LowerBufferTextureSize(CodegenValue* destination, CodegenValueList* arguments,
                                           ILOperandDesc* descs);

    // Image loads, stores and atomics (codes 257-280): one instruction;
    // 5 for any other code or missing arguments.
    virtual int32_t LowerImageOperation(int32_t code, CodegenValue* destination,
                                        CodegenValueList* arguments);

    void InitSamplingFlags();
    // Takes the constant texel offset out of the argument vector; false
    // when the code's offset position lies beyond the arguments.
    bool ExtractConstantOffset(int32_t code, CodegenValueList* arguments, int32_t offset[3]);
    // Reshapes the arguments into the extra-operand list of the sampling
    // instruction and emits the auxiliary IL; may change the opcode.
    int32_t PrepareSamplingOperands(int32_t code, int32_t* opcode,
                                    const SamplingOperationFlags& flags,
                                    CodegenValueList* arguments, CodegenValueList* extra,
                                    int32_t indexKind, ILOperandDesc* descs);
    int32_t AssembleSampling(int32_t opcode, const SamplingOperationFlags& flags,
                             CodegenValue* destination, CodegenValueList* extra,
                             ILOperandDesc* descs, const int32_t* offset,
                             const int32_t* swizzleOverride);
    int32_t AssembleIndexedSampling(int32_t opcode, const SamplingOperationFlags& flags,
                                    CodegenValue* destination, CodegenValueList* extra,
                                    ILOperandDesc* descs, const int32_t* offset,
                                    const int32_t* swizzleOverride);

    // textureGatherOffsets: one gather per written component at its own
    // offset, each keeping its texel at the offset (the gathered w).
    int32_t AssembleGatherOffsets(int32_t opcode, const SamplingOperationFlags& flags,
                                  CodegenValue* destination, CodegenValueList* extra,
                                  int32_t indexKind, ILOperandDesc* descs,
                                  const int32_t offsets[4][3]);
    // The four offsets of the call's constant offsets operand; false when
    // it has none.
    static bool ConstantGatherOffsets(const SamplingCallInfo* info, int32_t out[4][3]);

    // Integer samplers sampled in the shader ("ZIV_glslIntTexSample" 0):
    // the call becomes a texel fetch (the opcode is set to 259) of a
    // coordinate computed from the sampler's parameter registers, with the
    // wrap modes applied; `guards` receives a guard that is non-zero where
    // the border colour (its second entry) replaces the fetch. A constant
    // offset is applied here and `offset` cleared.
    int32_t PrepareIntegerSampling(int32_t code, int32_t* opcode,
                                   const SamplingOperationFlags& flags, CodegenValueList* arguments,
                                   CodegenValueList* extra, int32_t indexKind, ILOperandDesc* descs,
                                   const int32_t** offset, CodegenValueList* guards);
    // One such sampling of a sampler (or of a constant element of a
    // sampler array): the texel fetch, or the border colour where the
    // guard says so.
    int32_t EmulateIntegerSampling(int32_t code, int32_t opcode,
                                   const SamplingOperationFlags& flags, CodegenValueList arguments,
                                   int32_t indexKind, ILOperandDesc* descs, const int32_t* offset,
                                   CodegenValue* destination);
    // The level-of-detail query on such samplers: (clamped, rounded and
    // scaled level, biased level) from screen-space derivatives.
    int32_t LowerIntegerLodQuery(CodegenValueList* arguments, CodegenValue* destination,
                                 int32_t indexKind, ILOperandDesc* descs);
    // Points the parameter slots 19-30 at the sampler element's parameter
    // registers; 3 when the element lacks one of them.
    int32_t BindSamplerParameters(const CodegenValueList& arguments, const ILOperandDesc& sampler,
                                  int32_t indexKind);
    int32_t EmitSingleSourceInstruction(int32_t opcode, const CodegenValue& destination,
                                        const CodegenValue& source);

    const SamplingOperationFlags& Flags(int32_t code) const {
        return samplingFlags[code - kFirstSamplingCode];
    }
    const CodegenValue& Constant(uint32_t slot) const { return values[slot]; }

    ShaderCodeGenerator* generator;
    StageProgramResources* resources;
    CodegenValue values[32];
    SamplingOperationFlags samplingFlags[kSamplingCodeCount];

  private:
    RegisterRecord* SamplerRecord(const ILOperandDesc& sampler) const;
    int32_t EmitShadowSampling(struct PendingInstruction* p, int32_t opcode,
                               const SamplingOperationFlags& flags, CodegenValueList* extra,
                               ILOperandDesc* descs, int32_t samplerType);
};

// The units the constant element indexes of a sampler argument move its
// unit by, through its levels; false when an element lies beyond its
// level's elements.
bool ConstantSamplerOffset(const class RegisterManager* manager, const CodegenValue& sampler,
                           uint32_t* offset);

// The sampler index kind of a sampler argument: 0 constant element index,
// 1 element index in a register, 2 and 3 the same for a component index,
// 4 none.
int32_t SamplerIndexKind(const CodegenValue& sampler);
