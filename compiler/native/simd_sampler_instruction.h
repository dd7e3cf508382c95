// Kind 18: sampler messages of programs compiled per channel (8 or 16
// channels): sampling, fetch, gather, LOD and size queries, IR opcodes
// 398-441. The message parameters are two lists of parameter ids: which
// source carries which parameter, and the order of the parameters in the
// payload. The family classes fill the lists; this class encodes.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

inline constexpr uint32_t kSamplerParameterSlots = 18;
// Parameter ids.
inline constexpr uint32_t kSamplerParameterReference = 8;
inline constexpr uint32_t kSamplerParameterExtra = 16;
inline constexpr uint32_t kIROpcodeSimdSizeQuery = 423;

// The constructor's arguments besides the root's.
struct SimdSamplerArguments {
    uint32_t coordinateCount = 0;
    uint8_t extraParameter = 0;
    uint8_t arrayFlag = 0;
    uint32_t offsetU = 0, offsetV = 0, offsetR = 0;
    uint8_t auxiliaryByte = 0;
};

class Kind18Instruction : public IRInstruction {
  public:
    Kind18Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                      const SimdSamplerArguments& arguments, const CompilerPlatformRecord& platform)
        : IRInstruction(arena, 18, simdWidth, opcode),
          arrayFlag(arguments.arrayFlag),
          auxiliaryByte(arguments.auxiliaryByte),
          offsetU(arguments.offsetU),
          offsetV(arguments.offsetV),
          offsetR(arguments.offsetR),
          coordinateCount(arguments.coordinateCount),
          extraParameter(arguments.extraParameter),
          platform(platform) {}

    bool HasSideEffects() override { return false; }
    bool IsKind18Instruction() override { return true; }
    bool IsOpcodeGroup9() override;
    uint32_t GetKindAttribute40() override { return 0; }
    bool IsPureFullWriteComputation() override;
    void NoOpHook60() override {}
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext*) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t offset) override;
    uint32_t GetResultDataType() override { return 0; }
    uint32_t GetLeadingRegisterCount() override { return headerFlag; }
    uint32_t GetSurfaceIndex() override { return surfaceIndex; }

    virtual bool HasDynamicSurfaceIndex() = 0;
    virtual bool HasDynamicSamplerIndex() = 0;
    virtual bool UsesLayoutBaseB() = 0;
    virtual void SetUsesLayoutBaseB(uint8_t flag) = 0;
    virtual bool HasGatherChannel() = 0;
    virtual uint32_t GetGatherChannel() = 0;
    virtual void SetConditionalSend(uint8_t) {}
    virtual bool IsConditionalSend() { return false; }
    virtual void SetDescriptorBit31(uint8_t) {}
    virtual bool IsPartialChannelMask(uint32_t mask) { return mask != 15; }
    virtual bool NeedsHeader();
    virtual CompilerStatus Setup(uint32_t registersPerParameter) = 0;
    // Without a full sampler response, a 16-channel message returns only the
    // channels of the channel mask.
    virtual void AdjustResponseLength(IREmitter* emitter, uint32_t* length);
    virtual uint32_t GetHeaderWord2(IREmitter* emitter) = 0;

    void SetFlagA(uint8_t v) { flagA = v; }
    void SetFlagB(uint8_t v) { flagB = v; }
    void SetFlagC(uint8_t v) { flagC = v; }
    void SetFlagD(uint8_t v) { flagD = v; }
    void SetSurfaceIndex(uint32_t index) {
        if (index < 256) surfaceIndex = index;
    }
    void SetSamplerIndex(uint32_t index) {
        if (index < 16) samplerIndex = index;
    }
    uint32_t GetSamplerIndex() const { return samplerIndex; }
    void SetSourceParameterId(uint32_t k, uint32_t id) {
        if (k < kSamplerParameterSlots) sourceIds[k] = id;
    }
    uint32_t GetSourceParameterId(uint32_t k) const {
        return k < kSamplerParameterSlots ? sourceIds[k] : 0;
    }
    void SetPayloadParameterId(uint32_t j, uint32_t id) {
        if (j < kSamplerParameterSlots) payloadIds[j] = id;
    }
    uint32_t GetPayloadParameterId(uint32_t j) const {
        return j < kSamplerParameterSlots ? payloadIds[j] : 0;
    }
    uint8_t GetFlagByte() const { return channelMask; }
    void SetFlagByte(uint8_t v) { channelMask = v; }
    uint32_t GetCoordinateCount() const { return coordinateCount; }
    uint8_t GetExtraParameterFlag() const { return extraParameter; }
    uint32_t GetOffsetU() const { return offsetU; }
    uint32_t GetOffsetV() const { return offsetV; }
    uint32_t GetOffsetR() const { return offsetR; }
    uint8_t GetArrayFlag() const { return arrayFlag; }
    void SetHeaderFlag(uint8_t v) { headerFlag = v; }
    uint32_t CountDestinationGroups() const;

    uint8_t flagA = 0, flagB = 0, flagC = 0, flagD = 0;
    uint8_t arrayFlag;
    uint8_t channelMask = 15;
    uint8_t auxiliaryByte;
    uint32_t surfaceIndex = 0;
    uint32_t samplerIndex = 0;
    uint32_t offsetU, offsetV, offsetR;
    uint32_t sourceIds[kSamplerParameterSlots] = {};
    uint32_t payloadIds[kSamplerParameterSlots] = {};
    uint32_t coordinateCount;
    uint8_t headerFlag = 0;
    uint8_t extraParameter;
    uint8_t conditionalSend = 0;
    uint8_t descriptorBit31 = 0;
    CompilerPlatformRecord platform;

  private:
    CompilerStatus EncodeSizeQuery(NativeCodeEmitter* native);
    CompilerStatus EncodeParameterList(NativeCodeEmitter* native);
};
