// Kind 42: messages that read, write or change in place a surface of the
// binding table, and a surface query. The generic class fixes the parameters,
// the operand layout of IR opcodes 818-832 and how the passes see the
// instruction; the family classes add their opcodes and the encoders.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;
class NativeInstructionWriter;

inline constexpr uint32_t kIROpcodeSurfaceQuery = 818;
inline constexpr uint32_t kIROpcodeSurfaceReadMessage = 819;
inline constexpr uint32_t kIROpcodeSurfaceWriteMessage = 820;
inline constexpr uint32_t kIROpcodeSurfaceUpdateFirst = 821;
inline constexpr uint32_t kIROpcodeSurfaceUpdateLast = 832;

// The element-size code of the scattered and element-size messages: 0, 4
// or 8 for 1, 2 or 4 bytes; false for any other size.
inline bool SurfaceElementSizeCode(uint32_t bytes, uint32_t* code) {
    if (bytes != 1 && bytes != 2 && bytes != 4) return false;
    *code = bytes == 1 ? 0 : bytes == 2 ? 4 : 8;
    return true;
}

class Kind42Instruction : public IRInstruction {
  public:
    Kind42Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t headerFlag,
                      uint8_t extraSources, uint32_t wordA, uint32_t wordC)
        : IRInstruction(arena, 42, simdWidth, opcode),
          headerFlag(headerFlag),
          extraSources(extraSources),
          wordA(wordA),
          wordC(wordC) {}

    bool HasSideEffects() override {
        return opcode >= kIROpcodeSurfaceWriteMessage && opcode <= kIROpcodeSurfaceUpdateLast;
    }
    uint32_t HasImplicitDestinationRead() override { return 0; }
    bool IsKind42Opcode819() override { return opcode == kIROpcodeSurfaceReadMessage; }
    bool IsKind42Opcode820() override { return opcode == kIROpcodeSurfaceWriteMessage; }
    bool IsKind42OpcodeGroup() override {
        return opcode >= kIROpcodeSurfaceQuery && opcode <= kIROpcodeSurfaceUpdateLast;
    }
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsPureComputation() override { return false; }
    bool IsPureFullWriteComputation() override { return false; }
    bool IsSameOperation(IRInstruction*) override { return true; }
    void PropagateRegisterSet(BitSet* set, uint32_t* changed) override;
    bool IsPlainComputation() override { return false; }
    uint32_t GetMessageParamA() override { return 26; }
    uint32_t GetMessageParamB() override { return messageParamB; }
    void SetMessageParamB(uint32_t v) override { messageParamB = v; }

    // 819, 820: the flag becomes 1 unless source 2 is a register of the set;
    // 2 for other opcodes.
    virtual CompilerStatus MarkFlagUnlessSourceInSet(const BitSet& set);
    virtual bool IsReadModifyWrite() {
        return opcode >= kIROpcodeSurfaceUpdateFirst && opcode <= kIROpcodeSurfaceUpdateLast;
    }
    virtual CompilerStatus SetupSurfaceOperands(uint32_t size, uint32_t);

    // Rewrites the instruction to run once for all channels: single-register
    // operands, source registers other than keepRegister as plain registers.
    void ConvertToScalar(uint32_t keepRegister);

    uint32_t GetWordA() const { return wordA; }
    uint32_t GetWordB() const { return wordB; }
    void SetWordB(uint32_t v) { wordB = v; }
    uint32_t GetWordC() const { return wordC; }
    void SetWordC(uint32_t v) { wordC = v; }
    uint32_t GetWordD() const { return wordD; }
    uint8_t GetFlag() const { return flag; }
    void SetFlag(uint8_t b) { flag = b; }
    // The channels of word C.
    uint32_t ChannelCount() const;

    uint8_t headerFlag;
    uint8_t extraSources;
    uint8_t flag = 0;
    // The surface index is a value the program computed that simplification
    // made an immediate: the lowering still clamps it to the binding table.
    uint8_t surfaceFromProgram = 0;
    uint32_t wordA;  // binding-table index
    uint32_t wordB = 4;
    uint32_t wordC;  // channel mask
    uint32_t wordD = 0;
    uint32_t messageParamB = 0;
};

// The family-9 class: the family opcodes 833-850 that the lowering pass
// makes of the generic ones (buffer size, scattered and untyped reads and
// writes, the block read and the untyped atomics), their operand layout with
// the payload as the last destination, and their encoders.
class Kind42Instruction9 : public Kind42Instruction {
  public:
    Kind42Instruction9(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t headerFlag,
                       uint8_t extraSources, const CompilerPlatformRecord& platform, uint32_t wordA,
                       uint32_t wordC)
        : Kind42Instruction(arena, opcode, simdWidth, headerFlag, extraSources, wordA, wordC),
          platform(platform) {}

    bool HasSideEffects() override {
        return (opcode >= 837 && opcode <= 850) || Kind42Instruction::HasSideEffects();
    }
    bool IsOpcodeGroup10() override {
        return opcode == kIROpcodeSurfaceReadMessage && HasImplicitDestinationRead() == 0;
    }
    bool IsOpcodeGroup11() override {
        return (opcode == kIROpcodeSurfaceReadMessage || opcode == kIROpcodeSurfaceWriteMessage) &&
               HasImplicitDestinationRead() == 0;
    }
    // The payload block, the last destination, is placed before the SEND.
    bool IsFixedRegisterDestination(uint32_t i) override {
        return operandSize != 0 && destinationCount != 0 && i + 1 == destinationCount;
    }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    bool ReadsOldDestinationValue() override {
        return opcode == 834 || opcode == 835 || (opcode >= 837 && opcode <= 850);
    }
    bool FindNaturallyTiedSource(uint32_t i, uint32_t k, uint32_t* source, uint32_t* reg) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount != 0 ? Destination(destinationCount - 1u).value : 0;
    }
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t k) override;
    uint32_t GetLeadingRegisterCount() override;
    bool IsReadModifyWrite() override {
        return (opcode >= 839 && opcode <= 850) || Kind42Instruction::IsReadModifyWrite();
    }
    CompilerStatus SetupSurfaceOperands(uint32_t size, uint32_t unused) override;

    virtual uint32_t GetMessageTargetIndex() { return 0; }
    virtual uint32_t GetAtomicMessageType() { return 6; }
    virtual uint32_t GetSharedFunctionId() { return 10; }

    CompilerPlatformRecord platform;

  private:
    CompilerStatus EncodeBufferSize(NativeCodeEmitter* native);
    CompilerStatus EncodeRead(NativeCodeEmitter* native);
    CompilerStatus EncodeBlockRead(NativeCodeEmitter* native);
    CompilerStatus EncodeWrite(NativeCodeEmitter* native);
    CompilerStatus EncodeAtomic(NativeCodeEmitter* native);
};

// Family 10 sends the buffer-size query (835) and the untyped atomics and
// writes of 838-850 to the second data cache (message target 12).
class Kind42Instruction10 : public Kind42Instruction9 {
  public:
    using Kind42Instruction9::Kind42Instruction9;
    uint32_t GetMessageTargetIndex() override { return opcode == 835 ? 4 : 0; }
    uint32_t GetSharedFunctionId() override {
        return opcode == 835 || (opcode >= 838 && opcode <= 850) ? 12 : 10;
    }
};

// Family 11 (and the next family) adds the 64-bit-address messages 851-867:
// reads and writes by element size (853, 855) or channel mask (854, 856)
// and the read-modify-write operations 857-867 of SIMD8.
class Kind42Instruction11 : public Kind42Instruction10 {
  public:
    using Kind42Instruction10::Kind42Instruction10;

    bool HasSideEffects() override {
        return opcode == 852 || Between(855, 867) || Kind42Instruction10::HasSideEffects();
    }
    bool IsKind42Opcode819() override { return opcode == 819 || opcode == 851; }
    bool IsKind42Opcode820() override { return opcode == 820 || opcode == 852; }
    bool IsKind42OpcodeGroup() override {
        return opcode == 851 || opcode == 852 || Kind42Instruction10::IsKind42OpcodeGroup();
    }
    bool ReadsOldDestinationValue() override {
        return opcode == 854 || Between(856, 867) ||
               Kind42Instruction10::ReadsOldDestinationValue();
    }
    bool IsReadModifyWrite() override {
        return Between(857, 867) || Kind42Instruction10::IsReadModifyWrite();
    }
    uint32_t GetLeadingRegisterCount() override {
        return Between(851, 867) ? 0 : Kind42Instruction10::GetLeadingRegisterCount();
    }
    uint32_t GetMessageTargetIndex() override {
        return opcode == 853 || opcode == 854 ? 4 : Kind42Instruction10::GetMessageTargetIndex();
    }
    uint32_t GetSharedFunctionId() override {
        return Between(855, 867) ? 12 : Kind42Instruction10::GetSharedFunctionId();
    }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t r, uint32_t* source, uint32_t* reg) override;
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t r) override;
    CompilerStatus SetupSurfaceOperands(uint32_t unit, uint32_t unused) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    // The atomics fold known data; an add of the constant 1 comes back as a
    // new increment.
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    // 851, 852: the flag becomes 1 unless an address source is in the set.
    CompilerStatus MarkFlagUnlessSourceInSet(const BitSet& set) override;

    // Whether payload register r of destination d holds the address.
    virtual bool IsAddressPayloadPosition(uint32_t d, uint32_t r);

  protected:
    bool Between(uint32_t first, uint32_t last) const { return opcode >= first && opcode <= last; }
    CompilerStatus EncodeWideAddressUpdate(NativeCodeEmitter* native);

  private:
    CompilerStatus EncodeWideAddressMessage(NativeCodeEmitter* native);
};

// Family 12 adds the forms with a message header (876-885: the header, the
// 32-bit offsets and the data; 874, 875, 880 and 881 are not encoded here),
// the typed messages 886-888 and the read-modify-write operations 889-891.
class Kind42Instruction12 : public Kind42Instruction11 {
  public:
    using Kind42Instruction11::Kind42Instruction11;

    bool HasSideEffects() override {
        return opcode == 875 || opcode == 877 || opcode == 879 || opcode == 881 || opcode == 883 ||
               Between(885, 891) || Kind42Instruction11::HasSideEffects();
    }
    bool IsKind42Opcode819() override {
        return opcode == 874 || opcode == 880 || Kind42Instruction11::IsKind42Opcode819();
    }
    bool IsKind42Opcode820() override {
        return opcode == 875 || opcode == 881 || Kind42Instruction11::IsKind42Opcode820();
    }
    bool IsKind42OpcodeGroup() override {
        return opcode == 874 || opcode == 875 || opcode == 880 || opcode == 881 ||
               Kind42Instruction11::IsKind42OpcodeGroup();
    }
    bool ReadsOldDestinationValue() override {
        return Between(876, 879) || Between(882, 891) ||
               Kind42Instruction11::ReadsOldDestinationValue();
    }
    bool IsReadModifyWrite() override {
        return Between(886, 891) || Kind42Instruction11::IsReadModifyWrite();
    }
    uint32_t GetLeadingRegisterCount() override;
    uint32_t GetMessageTargetIndex() override {
        return opcode == 876 || opcode == 878 || opcode == 882 || opcode == 884
                   ? 5
                   : Kind42Instruction11::GetMessageTargetIndex();
    }
    uint32_t GetAtomicMessageType() override;
    uint32_t GetSharedFunctionId() override {
        if (opcode == 877 || opcode == 879 || opcode == 883 || opcode == 885) return 4;
        return Between(886, 891) ? 12 : Kind42Instruction11::GetSharedFunctionId();
    }
    uint32_t LacksContiguousTiedSources(uint32_t first, uint32_t n) override;
    bool FindNaturallyTiedSource(uint32_t d, uint32_t r, uint32_t* source, uint32_t* reg) override;
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t r) override;
    bool IsAddressPayloadPosition(uint32_t d, uint32_t r) override;
    CompilerStatus SetupSurfaceOperands(uint32_t unit, uint32_t unused) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    CompilerStatus MarkFlagUnlessSourceInSet(const BitSet& set) override;
    CompilerStatus Encode(IREmitter* emitter) override;

  private:
    bool HasHeaderForm() const { return Between(876, 879) || Between(882, 885); }
    CompilerStatus EncodeHeaderMessage(NativeCodeEmitter* native);
    CompilerStatus EncodeTyped(NativeCodeEmitter* native);
};

// The class of the core family (9; 10, 11, 12 and next the family-10 class)
// with one reference, set up for the registers per value; 2 for another
// family, 4 without memory, the set-up's status with bit 0 clear when it
// fails (*out null on failure).
CompilerStatus CreateKind42Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerValue, uint8_t headerFlag,
                                       uint8_t extraSources, CompilerPlatformRecord platform,
                                       uint32_t wordA, uint32_t wordC, Kind42Instruction** out);
