// Kind 0: data movement that is not arithmetic: message loads and scratch
// writes, register moves, transfers between general and flag registers,
// index vectors, broadcasts, packing and unpacking, indirect reads and
// address tables. The generic class holds the message parameters, sets up
// the operands, answers the queries, propagates constants through moves and
// encodes; the family classes set up the family's message opcodes.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/simplify_context.h"

class NativeCodeEmitter;
class NativeInstructionWriter;

// What the load passes read of a message's surface access at a fixed or
// indexed place, with the run-time surface index when it has one.
struct ConstantLoadDescription {
    uint32_t surface = 0;
    uint8_t indexed = 0;
    uint32_t offsetRegister = 0;
    uint8_t channel = 0;
    uint8_t trailing = 0;
    uint32_t trailingRegister = 0;
    uint32_t trailingElement = 0;
    uint32_t extraIndex = 0;
    uint32_t last = 0;
};

class Kind0Instruction : public IRInstruction {
  public:
    Kind0Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, 0, simdWidth, opcode) {}

    // ---- Root operations ----
    bool HasSideEffects() override;
    bool IsKind0Opcode10To12() override { return opcode >= 10 && opcode <= 12; }
    uint32_t GetMarkFlag() override { return markFlag; }
    bool IsFlowInstruction() override { return opcode == 40; }
    bool IsOpcodeGroup10() override;
    bool IsOpcodeGroup11() override;
    bool IsKind0Opcode31() override { return opcode == 31; }
    bool IsKind0Opcode30() override { return opcode == 30; }
    bool IsKind0Opcode20() override { return opcode == 20; }
    bool IsKind0Opcode22To24() override { return opcode == 22 || opcode == 24; }
    uint32_t HasImplicitDestinationRead() override { return implicitRead; }
    bool IsKind0Opcode6To8() override;
    bool IsKind0Opcode6Or9() override { return opcode == 6 || opcode == 9 || opcode == 104; }
    bool IsKind0Opcode4Counted() override;
    bool HasSourceDestinationOverlap() override;
    bool IsOpcodeGroup52() override { return opcode == 6 || opcode == 104; }
    bool HasMultipleDestinations() override;
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    bool ReadsOldDestinationValue() override;
    uint32_t FindTiedSource(uint32_t i, uint32_t c, uint32_t* source, uint32_t* offset) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t half) override;
    uint32_t GetSourceDataType(uint32_t i) override;
    uint32_t GetResultDataType() override;
    bool IsHalfRegisterMove(IROperandRef ref, bool flag) override;
    bool IsNonCopyInstruction() override;
    uint32_t GetLeadingRegisterCount() override { return opcode >= 3 && opcode <= 17 ? 1 : 0; }
    void AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set, uint32_t* changed) override;
    bool IsPlainComputation() override;
    uint32_t GetEmitDestinationRegister() override;

    // ---- Operations the kind adds, in slot order ----
    virtual bool HasPayloadDestination() { return false; }
    virtual void DescribeSurfaceAccess(const void* context, ConstantLoadDescription* out,
                                       uint32_t* constantIndex);
    virtual void DescribeMessageAccess(const void* context, ConstantLoadDescription* out,
                                       uint32_t* constantIndex);
    virtual CompilerStatus SetupKind(uint32_t n, uint32_t a2, uint32_t a3);
    virtual uint32_t GetMessageTarget(NativeCodeEmitter* emitter);
    virtual uint32_t GetScratchWriteTableRow() { return 6; }
    virtual uint32_t GetScratchWriteFunction() { return 5; }

    // ---- Accessors ----
    void SetWordA(uint32_t v) { wordA = v; }
    uint32_t GetWordA() const { return wordA; }
    void SetWordB(uint32_t v) { wordB = v; }
    uint32_t GetWordB() const { return wordB; }
    void SetWordC(uint32_t v) { wordC = v; }
    void SetWordD(uint32_t v) { wordD = v; }
    void SetMarkFlag(uint8_t v) { markFlag = v; }
    // The element size of the gathers and scatters (110-112): 1, 2 or 4
    // bytes; other codes are ignored.
    void SetSizeCode(uint32_t code) {
        if (code == 1 || code == 2 || code == 4) sizeCode = code;
    }
    void SetByteOffset(uint32_t offset) { byteOffset = offset; }
    void SetSignExtend(uint8_t on) { signExtend = on; }
    bool IsOpcode8() const { return opcode == 8; }
    void ForceSingleRegisterForm();

    uint32_t wordA = 0;
    uint32_t wordB = 0;
    uint32_t blockRegisterCount = 0;
    uint32_t wordC = 0;
    uint32_t wordD = 0;
    uint32_t wordE = 0;
    uint8_t markFlag = 0;
    uint8_t implicitRead = 0;
    uint8_t dualOffset = 0;
    uint8_t mergeSlot = 255;
    // Set on the loads the load merging creates: the load combining leaves
    // them alone. The components a merged load returns (low four bits at
    // its first offset, high four at the second).
    uint8_t combiningExcluded = 0;
    uint8_t componentMask = 0;
    // 110 and 111 read their elements as signed.
    uint8_t signExtend = 0;
    uint32_t sizeCode = 4;
    // Added to the block's address by 110-112.
    uint32_t byteOffset = 0;
    // Read by the alternative block-write layout of the family classes.
    uint32_t parameterWord = 0;
    // Only compared by the family classes' IsSameOperation.
    uint32_t reservedWord = 0;

  private:
    // Set by Encode: scratch messages use the stateless surface 255 below
    // core family 11, 253 from it on.
    bool platformFamilyBelow11 = false;
    CompilerStatus EncodeMove(NativeCodeEmitter* emitter);
    CompilerStatus EncodeFlagTransfer(NativeCodeEmitter* emitter);
    CompilerStatus EncodeValuesToFlag(NativeCodeEmitter* emitter);
    CompilerStatus EncodeChannelVector(NativeCodeEmitter* emitter);
    CompilerStatus EncodeBroadcast(NativeCodeEmitter* emitter);
    CompilerStatus EncodeAddressTable(NativeCodeEmitter* emitter);
    CompilerStatus EncodeIndirectRead(NativeCodeEmitter* emitter);
    CompilerStatus EncodePackOrUnpack(NativeCodeEmitter* emitter);
    CompilerStatus EncodeEnableMask(NativeCodeEmitter* emitter);
    CompilerStatus EncodeBlockWrite(NativeCodeEmitter* emitter);
    CompilerStatus EncodeScatteredWrite(NativeCodeEmitter* emitter);
    CompilerStatus EncodeDualBlockWrite(NativeCodeEmitter* emitter);
    CompilerStatus EncodeHeaderBlockRead(NativeCodeEmitter* emitter);
    CompilerStatus EncodeScratchRead(NativeCodeEmitter* emitter);
    CompilerStatus EncodeSamplerBufferLoad(NativeCodeEmitter* emitter);
    CompilerStatus EncodeScatteredConstantRead(NativeCodeEmitter* emitter);
    CompilerStatus EncodeSingleBlockRead(NativeCodeEmitter* emitter);
    CompilerStatus EncodeIndexedBlockRead(NativeCodeEmitter* emitter);
    CompilerStatus EncodeVectorConstantRead(NativeCodeEmitter* emitter);
    CompilerStatus EncodeSamplerTransposedLoad(NativeCodeEmitter* emitter);
    CompilerStatus EncodeSamplerRegisterLoads(NativeCodeEmitter* emitter);
    // The offset payload of 6 and 104: ADD (or MOV) of source m plus offset
    // into register of the payload, or the two dual-offset halves.
    CompilerStatus EmitOffsetPayload(NativeCodeEmitter* emitter, uint32_t reg, int32_t offset,
                                     bool allowMove);
    // The address-register ADD of a repeated SEND after a descriptor set-up.
    CompilerStatus EmitDescriptorDelta(NativeCodeEmitter* emitter, uint32_t descriptor,
                                       uint32_t previous);
    // The header copy of the message sequence: one move of the width from
    // source 0 (at element) to the payload's first register.
    CompilerStatus EmitHeaderCopy(NativeCodeEmitter* emitter, uint32_t width, uint32_t type,
                                  uint32_t element, const IROperand& source);
    // One SEND of the payload: destination (null register when destination
    // is null) and the descriptor or, after a descriptor set-up, the address
    // register.
    // A repeated SEND of one instruction finds its descriptor already in the
    // address register (moved on by EmitDescriptorDelta).
    CompilerStatus EmitSend(NativeCodeEmitter* emitter, uint32_t descriptor, uint32_t execCode,
                            uint32_t maskMode, uint32_t channel, int32_t target, uint32_t function,
                            const IROperand* destination, uint32_t offset, uint32_t type,
                            uint32_t payloadOffset = 0, bool repeated = false);
};

// The family classes: they carry the payload as the last destination and set
// up the block writes to scratch memory.
class Kind0Instruction9 : public Kind0Instruction {
  public:
    Kind0Instruction9(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint8_t parameter)
        : Kind0Instruction(arena, simdWidth, opcode), parameter(parameter) {}
    // The form that also takes the word the alternative set-up of 16 reads.
    Kind0Instruction9(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint8_t parameter,
                      uint32_t parameterWord)
        : Kind0Instruction(arena, simdWidth, opcode), parameter(parameter) {
        this->parameterWord = parameterWord;
    }
    bool HasPayloadDestination() override { return true; }
    uint32_t GetScratchWriteFunction() override { return 10; }
    uint32_t GetMessageTarget(NativeCodeEmitter* emitter) override;
    CompilerStatus SetupKind(uint32_t n, uint32_t a2, uint32_t a3) override;
    // The generic descriptions, then the run-time surface index.
    void DescribeSurfaceAccess(const void* context, ConstantLoadDescription* out,
                               uint32_t* constantIndex) override;
    void DescribeMessageAccess(const void* context, ConstantLoadDescription* out,
                               uint32_t* constantIndex) override;
    uint32_t GetLeadingRegisterCount() override;
    bool IsOpcodeGroup13() override { return opcode >= 78 && opcode <= 81; }
    bool IsOpcodeGroup24() override { return opcode >= 78 && opcode <= 84; }
    // The first live channel (70), the dynamically indexed register read
    // (71), the control-register field writes (78-84), the per-channel
    // gathers (110, 111) and scatter (112) through the address register and
    // the interpolation at a run-time sample (638, 639); every other opcode
    // goes to the generic encoder.
    CompilerStatus Encode(IREmitter* emitter) override;

    // The block write at a fixed slot (16) with the payload the parameter
    // word asks for: one register more at eight or more channels when the
    // word is 1 or 2. Status 2 for any other opcode.
    virtual CompilerStatus SetUpAlternate(uint32_t n);
    // Opcodes 78-81: the and that clears bits 5:4 of the control register,
    // then (not 81) the or of the mode.
    virtual CompilerStatus EncodeModeFieldWrite(NativeCodeEmitter* emitter);
    // Opcodes 83 and 84: clear or set the control bits that source 0's
    // register number selects.
    virtual CompilerStatus EncodeControlBits(NativeCodeEmitter* emitter);
    // Opcode 82: the state register's word 2 from r0 word 1.
    virtual CompilerStatus EncodeStateWordCopy(NativeCodeEmitter* emitter);

    bool ReadsOldDestinationValue() override {
        return opcode == 112 || Kind0Instruction::ReadsOldDestinationValue();
    }
    // The answers for the opcodes only this class encodes; the others keep
    // the generic ones.
    bool IsPureComputation() override;
    bool IsPureFullWriteComputation() override;
    bool IsFixedRegisterDestination(uint32_t i) override;
    bool HasSourceDestinationOverlap() override;
    uint32_t FindTiedSource(uint32_t i, uint32_t c, uint32_t* source, uint32_t* offset) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t half) override;
    // Bit 0: the predicate of a sample interpolation with the implicit read
    // is inverted.
    void SetIndirectAddressComponent(uint8_t v) override { indirectAddressComponent = v; }
    uint8_t GetIndirectAddressComponent() override { return indirectAddressComponent; }

    // The element settings take part: gathers of other sizes or places are
    // other operations.
    bool IsSameOperation(IRInstruction* other) override;

    // A message with the parameter byte set carries a run-time surface index
    // as its last regular source; the pre-send set-up adds it, clamped, to
    // the binding index of the descriptor in the address register.
    uint32_t HasTrailingParameterSource() override;
    // The last regular source: the tied sources that carry the old
    // destination values stand behind it.
    uint32_t GetTrailingParameterSourceIndex() override {
        return FirstTiedSource() != 0 ? FirstTiedSource() - 1u : 0;
    }
    bool NeedsPreSendSetup() override { return HasTrailingParameterSource() != 0; }
    CompilerStatus EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                    uint32_t bound) override;

    uint8_t parameter;

  private:
    // The header, data and slot of the block writes 14 and 16 with a payload
    // of length registers.
    CompilerStatus SetUpBlockWrite(uint32_t n, uint32_t length);
    // The last destination takes the payload, an even count at four channels.
    void SetPayloadLength(uint32_t length);
    CompilerStatus EncodeFirstLiveChannel(NativeCodeEmitter* emitter);
    CompilerStatus EncodeIndexedRead(NativeCodeEmitter* emitter);
    CompilerStatus EncodeGatherRead(NativeCodeEmitter* emitter);
    CompilerStatus EncodeScatterWrite(NativeCodeEmitter* emitter);
    CompilerStatus EncodeSampleInterpolation(NativeCodeEmitter* emitter);
};
class Kind0Instruction10 : public Kind0Instruction9 {
  public:
    // Family 10 has no parameter word.
    Kind0Instruction10(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint8_t parameter)
        : Kind0Instruction9(arena, simdWidth, opcode, parameter) {}
    // The index of the lowest enabled channel into element 0 of destination
    // 0, from the channel-enable register.
    virtual CompilerStatus EmitFirstEnabledChannel(NativeCodeEmitter* emitter);
};
// Family 11 adds the indexed write into a register block (113), two tables
// of packed 4-bit constants (114, 115) and the control-register read (116)
// and write (117). The implicit-read byte doubles as the pair flag of 113: a
// second destination and a flag register that predicates its address.
class Kind0Instruction11 : public Kind0Instruction10 {
  public:
    Kind0Instruction11(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint8_t parameter,
                       uint32_t secondCount = 0)
        : Kind0Instruction10(arena, simdWidth, opcode, parameter), secondCount(secondCount) {}

    bool IsOpcodeGroup13() override {
        return opcode == 117 || Kind0Instruction10::IsOpcodeGroup13();
    }
    bool IsOpcodeGroup24() override {
        return opcode == 116 || opcode == 117 || Kind0Instruction10::IsOpcodeGroup24();
    }
    bool HasSourceDestinationOverlap() override;
    bool IsOpcodeGroup51(uint32_t = 0, uint32_t = 0) override { return opcode == 116; }
    bool IsFixedRegisterDestination(uint32_t i) override;
    bool ReadsOldDestinationValue() override {
        return opcode == 113 || Kind0Instruction10::ReadsOldDestinationValue();
    }
    bool FindNaturallyTiedSource(uint32_t i, uint32_t c, uint32_t* source,
                                 uint32_t* offset) override;
    uint32_t GetLeadingRegisterCount() override {
        return IsFamilyOpcode() ? 0 : Kind0Instruction10::GetLeadingRegisterCount();
    }
    bool SupportsIndirectAddressing() override { return true; }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetupKind(uint32_t n, uint32_t a2, uint32_t a3) override;

    // The registers 113 copies from source 0 to destination 0 first.
    uint32_t secondCount;

  private:
    bool IsFamilyOpcode() const { return opcode >= 113 && opcode <= 117; }
    CompilerStatus EncodeIndexedWrite(NativeCodeEmitter* emitter);
    CompilerStatus EncodeConstantTable(NativeCodeEmitter* emitter);
    CompilerStatus EncodeControlRegister(NativeCodeEmitter* emitter);
};
// Family 12 looks its data-port messages up by target row 0.
class Kind0Instruction12 : public Kind0Instruction11 {
  public:
    using Kind0Instruction11::Kind0Instruction11;
    uint32_t GetScratchWriteTableRow() override { return 0; }
};

// Factories: 4 and a null instruction for a core family other than 9-12 (or
// 11, 12 and next for the form with a second count) or without memory; the
// set-up's status when it fails.
CompilerStatus CreateKind0Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, IRInstruction** out,
                                      CompilerPlatformRecord platform);
CompilerStatus CreateKind0InstructionWithImplicitRead(IRArena* arena, uint32_t opcode,
                                                      uint8_t simdWidth, uint8_t registerCount,
                                                      uint8_t implicitRead, IRInstruction** out,
                                                      CompilerPlatformRecord platform);
CompilerStatus CreateKind0InstructionWithParam(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                               uint8_t registerCount, uint8_t parameter,
                                               uint32_t a2, uint32_t a3, IRInstruction** out,
                                               CompilerPlatformRecord platform);
CompilerStatus CreateKind0InstructionWithParams(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                                uint8_t registerCount, uint32_t secondCount,
                                                uint8_t parameter, IRInstruction** out,
                                                CompilerPlatformRecord platform);
void ReleaseKind0InstructionReference(IRInstruction** holder);
