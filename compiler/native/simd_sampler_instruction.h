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

// How a parameter-list message is laid out: its message type and parameter
// count, whether a 16-channel instruction goes out as 8 channels, whether it
// always carries a header, the type of the payload moves, the source of the
// header (-1: the one after the parameters and index sources) and the last
// payload slot that is always sent.
struct SamplerMessageForm {
    uint32_t messageType = 0;
    uint32_t parameters = 0;
    bool split = false;
    bool forceHeader = false;
    uint32_t moveType = 0;
    int32_t headerSource = -1;
    uint32_t minimumLast = 0;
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
    // Queries of response trimming and store folding: whether the channel
    // mask cannot be sent, whether the response must stay as it is, and the
    // two message options of the later families (ignored before them).
    virtual bool RejectsChannelMask(uint32_t mask) { return mask != 15; }
    virtual bool KeepsResponse() { return false; }
    virtual void SetMessageOptionA(uint8_t) {}
    virtual void SetMessageOptionB(uint8_t) {}
    // Whether the message can carry data of native type code t; *flag is set
    // to 1 where the type needs the family's own handling (else 0).
    virtual bool CheckTypeCode(uint32_t t, uint8_t* flag) {
        *flag = 0;
        return t != 15;
    }
    bool HasHeader() const { return headerFlag != 0; }
    void SetChannelMask(uint8_t mask) { channelMask = mask; }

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

  protected:
    // The payload moves, the header, the pre-send set-up and the SEND of a
    // parameter-list message.
    CompilerStatus EncodeSamplerMessageForm(NativeCodeEmitter* native,
                                            const SamplerMessageForm& form);

  private:
    CompilerStatus EncodeSizeQuery(NativeCodeEmitter* native);
    CompilerStatus EncodeParameterList(NativeCodeEmitter* native);
};

// Which sources of a family-9 sampler message carry dynamic indices, and the
// gather component.
struct SamplerSourceFlags {
    uint8_t surfaceIndexSource = 0;
    uint8_t samplerIndexSource = 0;
    uint8_t gatherComponentFlag = 0;
    uint32_t gatherComponent = 0;
};

// The sampler-message class of core families 9 and 10: the parameter layout
// of every opcode, the operand set-up with the payload as destination 1, the
// encoders of its own opcode groups, the header control word and the
// pre-send set-up of dynamic surface and sampler indices.
class Kind18Instruction9 : public Kind18Instruction {
  public:
    Kind18Instruction9(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                       const SimdSamplerArguments& arguments, const SamplerSourceFlags& sources,
                       const CompilerPlatformRecord& platform)
        : Kind18Instruction(arena, opcode, simdWidth, arguments, platform),
          gatherComponent(sources.gatherComponent),
          surfaceIndexSource(sources.surfaceIndexSource),
          samplerIndexSource(sources.samplerIndexSource),
          gatherComponentFlag(sources.gatherComponentFlag) {}

    bool IsOpcodeGroup9() override {
        return opcode == 439 || opcode == 440 || Kind18Instruction::IsOpcodeGroup9();
    }
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsPureComputation() override { return true; }
    bool IsFixedRegisterDestination(uint32_t d) override { return d == 1; }
    bool NeedsPreSendSetup() override { return surfaceIndexSource != 0 || samplerIndexSource != 0; }
    CompilerStatus EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                    uint32_t limit) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    bool ReadsOldDestinationValue() override { return !AllChannels(); }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source, uint32_t* reg) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 1 ? Destination(1).value : 0;
    }
    bool IsNonCopyInstruction() override { return false; }
    uint32_t GetAuxWord() override { return kindScratchWord; }
    void SetAuxWord(uint32_t w) override { kindScratchWord = w; }
    uint8_t GetAuxByte() override { return kindScratchByte; }
    void SetAuxByte(uint8_t b) override { kindScratchByte = b; }

    bool HasDynamicSurfaceIndex() override { return HasSurfaceIndexSource(); }
    bool HasDynamicSamplerIndex() override { return HasSamplerIndexSource(); }
    bool UsesLayoutBaseB() override { return layoutBaseB != 0; }
    void SetUsesLayoutBaseB(uint8_t flag) override { layoutBaseB = flag; }
    bool HasGatherChannel() override { return HasGatherComponent(); }
    uint32_t GetGatherChannel() override { return GetGatherComponent(); }
    CompilerStatus Setup(uint32_t registersPerComponent) override;
    uint32_t GetHeaderWord2(IREmitter* emitter) override { return GetHeaderControlWord(emitter); }

    virtual bool HasSurfaceIndexSource() { return surfaceIndexSource != 0; }
    virtual bool HasSamplerIndexSource() { return samplerIndexSource != 0; }
    virtual uint8_t GetExtraFlag() { return extraFlag; }
    virtual void SetExtraFlag(uint8_t v) { extraFlag = v; }
    virtual bool HasGatherComponent() { return gatherComponentFlag != 0; }
    virtual uint32_t GetGatherComponent() { return gatherComponent; }
    // Element 2 of the header: the texel offsets, the components the mask
    // leaves out (unless every component is returned anyway) and the gather
    // component.
    virtual uint32_t GetHeaderControlWord(IREmitter* emitter);
    virtual uint32_t GetLastParameterSourceIndex();

    // Two destinations (the response, the payload of h + d x R registers)
    // and the b parameter sources of R registers, the index sources and the
    // header source.
    CompilerStatus AllocateMessageOperands(uint32_t r, uint32_t b, uint32_t c, uint32_t d);
    CompilerStatus EncodeSamplerMessage(NativeCodeEmitter* native, uint32_t messageType,
                                        uint32_t parameters, bool header);

    uint32_t gatherComponent;
    uint8_t surfaceIndexSource;
    uint8_t samplerIndexSource;
    uint8_t extraFlag = 0;
    uint8_t gatherComponentFlag;
    uint8_t layoutBaseB = 0;
};

class Kind18Instruction11 : public Kind18Instruction9 {
  public:
    using Kind18Instruction9::Kind18Instruction9;

    // A message set to deliver its result itself keeps its response, and
    // writes memory instead of a register.
    bool HasSideEffects() override { return optionA != 0; }
    uint32_t GetKindAttribute40() override { return optionB; }
    bool KeepsResponse() override { return optionA != 0; }
    void SetMessageOptionA(uint8_t v) override { optionA = v; }
    void SetMessageOptionB(uint8_t v) override { optionB = v; }
    // The messages with a built header (643-650) always need their header.
    bool NeedsHeader() override;
    CompilerStatus Setup(uint32_t registersPerComponent) override;
    CompilerStatus Encode(IREmitter* emitter) override;

    uint8_t optionA = 0;
    uint8_t optionB = 0;
    // Element 3 of the header carries the layout's binding index.
    uint8_t headerBinding = 0;

  protected:
    static bool HasBuiltHeader(uint32_t op) { return op >= 643 && op <= 650; }
    // The header control word of product 17 and of family 12: the offsets,
    // the components the mask leaves out, the gather component and the
    // binding index.
    uint32_t LaterHeaderControlWord(IREmitter* emitter);

  private:
    CompilerStatus EncodeBuiltHeaderMessage(NativeCodeEmitter* native);
};

class Kind18Instruction11Product17 : public Kind18Instruction11 {
  public:
    using Kind18Instruction11::Kind18Instruction11;

    uint32_t GetHeaderControlWord(IREmitter* emitter) override {
        return LaterHeaderControlWord(emitter);
    }
};

class Kind18Instruction12 : public Kind18Instruction11 {
  public:
    using Kind18Instruction11::Kind18Instruction11;

    // The leading channels alone can be returned.
    bool RejectsChannelMask(uint32_t mask) override {
        return mask != 1 && mask != 3 && mask != 7 && mask != 15;
    }
    uint32_t GetHeaderControlWord(IREmitter* emitter) override {
        return LaterHeaderControlWord(emitter);
    }
    // Neither float nor the signed 32- and 16-bit types; the signed 16-bit
    // type is marked.
    bool CheckTypeCode(uint32_t t, uint8_t* flag) override {
        *flag = t == 3 ? 1 : 0;
        return t != 7 && t != 15 && t != 1 && t != 3;
    }
    // Two destination groups drop two registers per component left out,
    // unless the context asks for the full response.
    void AdjustResponseLength(IREmitter* emitter, uint32_t* length) override;
    // 400 and the level-zero forms 424-429 lay out their parameters here.
    CompilerStatus Setup(uint32_t registersPerComponent) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    // Besides folding known sources: a 400, 405 or 410 whose level is the
    // immediate 0 comes back as a new 426, 424 or 425.
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;

  private:
    CompilerStatus RebuildAtLevelZero(uint32_t newOpcode, uint32_t level,
                                      IRInstruction** replacement);
};

// Families 9 and 10: Kind18Instruction9; 11 and 12 their classes; another
// family 4. One reference, then the set-up for the registers per component;
// a failed set-up releases the instruction (*out null).
CompilerStatus CreateKind18Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       const SimdSamplerArguments& arguments,
                                       const SamplerSourceFlags& sources,
                                       uint32_t registersPerComponent,
                                       CompilerPlatformRecord platform, Kind18Instruction** out);
