// Kind 13: reads and writes of the return buffer (message target 6), through
// which the vertex, geometry and tessellation programs hand their per-thread
// entries to the next stage. Each instruction becomes moves that assemble the
// header and data in the payload registers, an optional header fix-up or
// address-register set-up, and one send.
#pragma once

#include <cstdint>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

inline constexpr uint32_t kIROpcodeEntryWrite = 1007;
inline constexpr uint32_t kIROpcodeEntryWriteOne = 1008;
inline constexpr uint32_t kIROpcodeEntryRead = 1010;
inline constexpr uint32_t kIROpcodeEntryMessage = 1011;
inline constexpr uint32_t kIROpcodeEntryMessageNoResponse = 1012;

// The fields a translator gives a return-buffer message.
struct ReturnBufferMessage {
    uint32_t messageOffset = 0;  // first payload register inside the entry
    uint32_t layout = 1;         // 0 half-register layout, else whole-register
    uint8_t slotOffset = 0;
    uint8_t endOfThread = 0;
    uint8_t sideEffect = 0;  // 1010 only
};

class Kind13Instruction : public IRInstruction {
  public:
    Kind13Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                      const ReturnBufferMessage& message)
        : IRInstruction(arena, 13, simdWidth, opcode), message(message) {}

    bool HasSideEffects() override;
    bool TestIndexBit(uint32_t i) override { return positionBits.TestBit(i); }
    uint32_t GetKindAttribute40() override { return message.endOfThread; }
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsOpcodeGroup51(uint32_t = 0, uint32_t = 0) override { return false; }
    bool IsPureComputation() override { return false; }
    bool IsFixedRegisterDestination(uint32_t d) override { return d + 1u == destinationCount; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    bool ReadsOldDestinationValue() override { return true; }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                 uint32_t* component) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 0 ? Destination(destinationCount - 1u).value : 0;
    }
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t c) override;
    bool IsNonCopyInstruction() override { return false; }
    uint32_t GetLeadingRegisterCount() override { return 1; }
    virtual CompilerStatus Setup(uint32_t sources, uint32_t extraDestinations, uint32_t layout);

    void SetNoInterleave() { noInterleave = 1; }
    bool WholeLayout() const { return message.layout != 0; }
    // Payload slots of the header: one register either way, two half slots
    // in the half-register layout.
    uint32_t HeaderSlots() const { return WholeLayout() ? 1 : 2; }

    ReturnBufferMessage message;
    uint8_t headerBit16 = 0;
    uint8_t noInterleave = 0;
    // One bit per payload position, filled by the translators.
    BitSet positionBits;

  private:
    bool IsHandled() const;
    bool Interleave() const { return noInterleave == 0 && WholeLayout(); }
    CompilerStatus EncodeEntryWrite(NativeCodeEmitter* native);
    CompilerStatus EncodeEntryWriteOne(NativeCodeEmitter* native);
    CompilerStatus EncodeEntryRead(NativeCodeEmitter* native);
    CompilerStatus EncodeEntryMessage(NativeCodeEmitter* native);
    // Sets bit 16 of dword 5 of header (or clears it).
    CompilerStatus AppendHeaderBit16(NativeCodeEmitter* native, const IROperand& header, bool set);
    // The header into the payload; in the half layout through the header copy
    // of destination copyIndex with bit 16 of its dword 5 set or cleared.
    CompilerStatus PlaceHeader(NativeCodeEmitter* native, uint32_t copyIndex, bool bit16);
    CompilerStatus AppendSend(NativeCodeEmitter* native, uint32_t descriptor, bool maskOff);
};

// Core families 9-12 and next (else 4, out null). n sources (the header
// first), e extra destinations before the payload.
CompilerStatus CreateKind13Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t sources, uint32_t extraDestinations,
                                       const ReturnBufferMessage& message, Kind13Instruction** out,
                                       CompilerPlatformRecord platform);
