// Kind 24: one data-port message that reads a buffer or image, or performs
// a returning atomic on it (IR opcodes 442-575). The family-9 class is the
// base of the kind: it lays out the payload sources, answers the passes'
// and the allocator's queries and encodes the payload moves, the pre-send
// set-up and the SEND; the later families replace a few operations.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_surface_message.h"

class NativeCodeEmitter;

// Atomic operation codes of the data-port messages.
enum SurfaceAtomicOperation : uint32_t {
    kAtomicAnd = 1,
    kAtomicOr = 2,
    kAtomicXor = 3,
    kAtomicExchange = 4,
    kAtomicIncrement = 5,
    kAtomicAdd = 7,
    kAtomicSignedMax = 10,
    kAtomicSignedMin = 11,
    kAtomicUnsignedMax = 12,
    kAtomicUnsignedMin = 13,
    kAtomicCompareExchange = 14,
    kAtomicPreDecrement = 15,
};

// Resource classes: the binding range the resource index is added to.
inline constexpr uint32_t kResourceClassRangeG = 5;
inline constexpr uint32_t kResourceClassRangeB = 19;
inline constexpr uint32_t kResourceClassValueF = 20;

class Kind24Instruction : public SurfaceMessageInstruction {
  public:
    Kind24Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t indexSource,
                      uint32_t programType)
        : SurfaceMessageInstruction(arena, 24, opcode, simdWidth, indexSource, programType),
          varyingResult(opcode >= 450 && opcode <= 514 ? 1 : 0) {}

    // ---- Root operations ----
    bool HasSideEffects() override { return opcode >= 450 && opcode <= 514; }
    bool IsPureComputation() override { return pure != 0; }
    bool IsFixedRegisterDestination(uint32_t d) override { return d == 1; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source, uint32_t* reg) override;
    uint32_t GetEmitDestinationRegister() override { return Destination(1).value; }
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t c) override {
        return MessageRegisterClass(d == 1, c);
    }
    bool IsNonCopyInstruction() override { return false; }
    uint32_t GetLeadingRegisterCount() override;
    bool IsPlainComputation() override;
    bool HasMessageParamB() override { return true; }

    // ---- Operations of the kind ----
    virtual uint32_t GetCounterSourceCount();
    virtual uint8_t GetFragmentHeaderFlag() { return fragmentHeader; }
    virtual uint8_t GetPayloadFromMaskFlag() { return maskPayload; }
    uint32_t GetOperandSourceIndex() override;
    // Lowers an atomic whose per-channel results can be rebuilt from one
    // atomic: A reduces the operand over the active channels, the atomic
    // runs once on the reduction and B rebuilds each channel's result from
    // the value it returns into the old destination 0; in a fragment
    // program M is the channel index vector the masked reduction reads.
    // Nothing is lowered (all three null) for an atomic without an operand
    // to reduce. The caller inserts A, M before and B after the atomic.
    virtual CompilerStatus LowerToSingleChannel(SingleChannelLoweringCounters* counters,
                                                IRInstruction** a, IRInstruction** b,
                                                IRInstruction** m, CompilerPlatformRecord platform);
    // Undoes a lowering to one channel: the operand source takes the
    // immediate value, or the register of the reduction a's source 0; the
    // response goes to the combination b's destination.
    virtual void RestoreFromSingleChannel(IRInstruction* a, IRInstruction* b, bool immediate,
                                          uint32_t value);
    virtual uint32_t GetAtomicMessageColumn() { return 11; }
    virtual void SetWaitFlag(uint8_t on) { wait = on; }
    virtual CompilerStatus Setup(uint32_t registersPerComponent);
    virtual uint32_t GetMessageTargetIndex();
    uint32_t GetAtomicTargetHint() override { return 6; }
    uint32_t GetAtomicSharedFunction() override;

    void SetAlternateRange(uint8_t on) { alternateRange = on; }
    // Whether the access asks to be lowered to one channel whatever its
    // coordinates (the alternate-range byte).
    uint8_t IsSplitRequested() const { return alternateRange; }
    // The coordinate (or address) sources of an atomic, 450-457.
    virtual uint32_t GetCoordinateCount();

    // ---- Encoders ----
    CompilerStatus EncodeUntypedRead(bool second, bool extended, NativeCodeEmitter* emitter);
    CompilerStatus EncodeTypedRead(uint32_t coordinates, NativeCodeEmitter* emitter);
    CompilerStatus EncodeUntypedAtomic(uint32_t operation, bool second, NativeCodeEmitter* emitter);
    CompilerStatus EncodeTypedAtomic(uint32_t operation, uint32_t coordinates,
                                     NativeCodeEmitter* emitter);

    // The data source of the later families' surface messages (0 here).
    virtual uint32_t GetDataSourceIndex() { return 0; }

    uint8_t pure = 0;
    uint8_t fragmentHeader = 0;
    // The set-up flag: set by the family-11 set-up, cleared by the family-12
    // set-up of 575.
    uint8_t setupFlag = 0;
    // The payload needs no moves of tied sources (the family-10 classes and
    // later answer so); no set-up sets it.
    uint8_t noTiedSourceMoves = 0;
    uint8_t alternateRange = 0;
    uint8_t maskPayload = 0;
    uint8_t wait = 0;
    // The result differs per channel whatever the operands: the old values
    // an atomic returns, one per channel.
    uint8_t varyingResult = 0;

    bool IsVaryingResult() const { return varyingResult != 0; }

  protected:
    uint32_t ResourceIndexLimit() override;

  private:
    // The binding index of the resource, false for a class the message
    // cannot use.
    bool BindingIndex(NativeCodeEmitter* emitter, bool atomic, bool read, uint32_t* index) const;
};

class Kind24Instruction10 : public Kind24Instruction {
  public:
    Kind24Instruction10(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t indexSource,
                        uint32_t programType)
        : Kind24Instruction(arena, opcode, simdWidth, indexSource, programType) {
        maskPayload = 1;
    }
    uint32_t GetCoordinateCount() override;
    // Every message of the later families goes to the second data cache.
    uint32_t GetMessageTargetIndex() override { return 4; }
    uint32_t GetAtomicSharedFunction() override { return 12; }
    uint32_t GetAtomicMessageColumn() override { return 14; }
    uint32_t GetTypedControlBits(uint32_t mask) override { return LaterTypedControlBits(mask); }
    // The counter atomics 450 and 451 send their header alone: no address
    // or operand sources, one destination that is payload and response.
    uint32_t GetCounterSourceCount() override { return 0; }
    uint32_t GetOperandSourceIndex() override;
    uint32_t GetEmitDestinationRegister() override {
        return IsCounterAtomic() ? Destination(0).value : Destination(1).value;
    }
    // 513 and 514 add (subtract) source 0 to a counter with a one-register
    // message and answer the counter's value; 450 and 451 have their own
    // layout; the other opcodes are the family-9 class's.
    CompilerStatus Setup(uint32_t registersPerComponent) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetLeadingRegisterCount() override;
    // No payload moves when the set-up says the tied sources need none.
    uint32_t LacksContiguousTiedSources(uint32_t first, uint32_t n) override {
        return noTiedSourceMoves != 0 ? 0 : Kind24Instruction::LacksContiguousTiedSources(first, n);
    }

  private:
    bool IsCounter() const { return opcode == 513 || opcode == 514; }
    bool IsCounterAtomic() const { return opcode == 450 || opcode == 451; }
    CompilerStatus EncodeCounter(NativeCodeEmitter* emitter);
};

// Core families 11 and next: the counter opcodes 450 and 451 through the
// chain's message set-up.
class Kind24Instruction11 : public Kind24Instruction10 {
  public:
    Kind24Instruction11(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t indexSource,
                        uint32_t programType)
        : Kind24Instruction10(arena, opcode, simdWidth, indexSource, programType) {
        setupFlag = 1;
    }
    CompilerStatus Setup(uint32_t registersPerComponent) override;
};

// Core family 12: the read 575 with its own operand layout.
class Kind24Instruction12 : public Kind24Instruction10 {
  public:
    using Kind24Instruction10::Kind24Instruction10;
    // 575: the untyped read with its offset in the extended descriptor and
    // the data source's register in the message control.
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Setup(uint32_t registersPerComponent) override;
    uint32_t GetDataSourceIndex() override;
    uint32_t GetExtendedSourceIndex() override { return GetDataSourceIndex(); }
    uint32_t GetMessageTargetIndex() override { return opcode == 575 ? 5 : 4; }
    uint32_t GetAtomicTargetHint() override { return 4; }
};

// The class of the core family with one reference, set up for registers per
// component; 6 for an unsupported family, 4 without memory, the set-up's
// status with bit 0 clear when it fails (*out null on failure).
CompilerStatus CreateKind24Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerComponent, uint8_t indexSource,
                                       uint32_t programType, CompilerPlatformRecord platform,
                                       IRInstruction** out);

// The factory frame of the message kinds: Family9 for core family 9, Later
// for families 10-12 and next, one reference, then setup(instruction); 6 for
// another family, 4 without memory, the set-up's status with bit 0 clear
// (and *out null) when it fails.
template <typename Family9, typename Later, typename Setup, typename... Args>
CompilerStatus CreateMessageInstruction(IRArena* arena, CompilerPlatformRecord platform,
                                        IRInstruction** out, Setup setup, Args... args) {
    *out = nullptr;
    Family9* instruction = nullptr;
    switch (platform.CoreFamily()) {
        case 9:
            instruction = NewArenaInstruction<Family9>(arena, args...);
            break;
        case 10:
        case 11:
        case 12:
        case kNextCoreFamily:
            instruction = NewArenaInstruction<Later>(arena, args...);
            break;
        default:
            return 6;
    }
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, setup(instruction), out);
}

// Drops one reference of the instruction in *slot and clears the slot.
void ReleasePooledInstructionRef(IRInstruction** slot);
