// Kind 50: the kernel instrumentation. The translators place these
// instructions (IR opcodes 90-103) at the program start, at marked positions
// and at the program end when the program carries an instrumentation record;
// their encoders read the timestamp and state registers, keep per-thread
// values in reserved registers and write records to the instrumentation
// surface.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;
class NativeInstructionWriter;

// The instrumentation record: 66 words copied as one block.
inline constexpr uint32_t kInstrumentationRecordWords = 66;
namespace instrumentation_word {
inline constexpr uint32_t kMode = 0;
inline constexpr uint32_t kTag = 1;
inline constexpr uint32_t kGuardEnable = 55;
inline constexpr uint32_t kGroupLimit = 56;
inline constexpr uint32_t kUnitMask = 57;
inline constexpr uint32_t kThreadLimit = 58;
inline constexpr uint32_t kAppendFlag = 60;
}  // namespace instrumentation_word

// The core-family-9 class and the base of the later ones.
class Kind50Instruction : public IRInstruction {
  public:
    Kind50Instruction(IRArena* arena, uint32_t opcode, uint32_t clientMode, uint8_t simdWidth,
                      uint8_t creatorFlag, uint8_t topRegistersFlag)
        : IRInstruction(arena, 50, simdWidth, opcode),
          topRegistersFlag(topRegistersFlag),
          creatorFlag(creatorFlag),
          clientMode(clientMode) {}

    bool HasSideEffects() override { return IsInstrumentationOpcode(); }
    bool IsOpcodeGroup21() override { return IsInstrumentationOpcode(); }
    bool IsOpcodeGroup24() override { return IsInstrumentationOpcode(); }
    uint32_t GetKindAttribute40() override { return 0; }
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsSameOperation(IRInstruction*) override { return false; }
    bool IsFixedRegisterDestination(uint32_t i) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount != 0 ? Destination(0).value : 0;
    }
    uint32_t GetLeadingRegisterCount() override { return 0; }

    virtual void SetEntryIndex(uint32_t index) { entryIndex = index; }
    // Copies the 66 words of the record (nothing without one); always 1.
    virtual CompilerStatus SetInstrumentationRecord(const void* record);
    // Operand counts of the opcode; 2 for an opcode outside 90-103.
    virtual CompilerStatus Setup(uint32_t argument);
    // The operation, message target and write-descriptor target of the
    // instrumentation surface messages.
    virtual uint32_t GetSurfaceOperation() { return 11; }
    virtual uint32_t GetDataPortTarget() { return 10; }
    virtual uint32_t GetWriteTargetIndex() { return 6; }
    // Atomic increment of the record counter: destination.0 receives the
    // counter before the increment, address is the payload it fills.
    virtual CompilerStatus EmitCounterIncrement(uint32_t destination, uint32_t address,
                                                NativeCodeEmitter* emitter,
                                                NativeInstructionWriter* writer);

    bool IsInstrumentationOpcode() const { return opcode >= 90 && opcode <= 103; }
    uint32_t RecordWord(uint32_t word) const { return record[word]; }

    uint32_t entryIndex = 0;
    uint8_t topRegistersFlag;
    uint8_t creatorFlag;
    uint32_t clientMode;
    uint32_t record[kInstrumentationRecordWords] = {};
};

// Core families 10, 11 and next: the later surface operation and target, and
// the counter increment chosen by the client mode.
class Kind50Instruction10 : public Kind50Instruction {
  public:
    using Kind50Instruction::Kind50Instruction;
    uint32_t GetSurfaceOperation() override { return clientMode == 3 ? 11 : 14; }
    uint32_t GetDataPortTarget() override { return 12; }
    CompilerStatus EmitCounterIncrement(uint32_t destination, uint32_t address,
                                        NativeCodeEmitter* emitter,
                                        NativeInstructionWriter* writer) override;
    virtual CompilerStatus EmitCounterIncrementWithHeader(uint32_t destination, uint32_t address,
                                                          NativeCodeEmitter* emitter,
                                                          NativeInstructionWriter* writer);
    // The counter on the return-buffer unit; 2 without emitting for a client
    // mode other than 0 and 1.
    virtual CompilerStatus EmitReturnBufferAtomic(uint32_t destination, uint32_t address,
                                                  NativeCodeEmitter* emitter,
                                                  NativeInstructionWriter* writer);
};

// Core family 12: the family's write-descriptor target.
class Kind50Instruction12 : public Kind50Instruction10 {
  public:
    using Kind50Instruction10::Kind50Instruction10;
    uint32_t GetWriteTargetIndex() override { return 4; }
};

// The class of the platform's core family, set up; 6 for another family, 4
// without memory, the set-up's status (bit 0 clear) when it fails. The
// set-up argument is not used.
CompilerStatus CreateKind50Instruction(IRArena* arena, uint32_t opcode, uint32_t clientMode,
                                       uint8_t simdWidth, uint8_t setupArgument,
                                       uint8_t creatorFlag, CompilerPlatformRecord platform,
                                       uint8_t topRegistersFlag, Kind50Instruction** out);
