// Kind 24: one data-port message that reads a buffer or image, or performs
// a returning atomic on it (IR opcodes 442-575). The family-9 class is the
// base of the kind: it lays out the payload sources, answers the passes'
// and the allocator's queries and encodes the payload moves, the pre-send
// set-up and the SEND; the later families replace a few operations.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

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

class Kind24Instruction : public IRInstruction {
  public:
    Kind24Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t indexSource,
                      uint32_t programType);

    // ---- Root operations ----
    bool HasSideEffects() override { return opcode >= 450 && opcode <= 514; }
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsPureComputation() override { return pure != 0; }
    bool IsFixedRegisterDestination(uint32_t d) override { return d == 1; }
    bool NeedsPreSendSetup() override { return indexSourceFlag != 0; }
    CompilerStatus EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                    uint32_t limit) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    bool ReadsOldDestinationValue() override { return singleChannel == 0; }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source, uint32_t* reg) override;
    uint32_t GetEmitDestinationRegister() override { return Destination(1).value; }
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t c) override;
    bool IsNonCopyInstruction() override { return false; }
    uint32_t GetLeadingRegisterCount() override;
    bool IsPlainComputation() override;
    uint32_t GetSurfaceIndex() override { return resourceIndex; }
    uint32_t GetMessageParamA() override { return resourceClass; }
    uint32_t GetMessageParamB() override { return messageParamB; }
    void SetMessageParamB(uint32_t value) override { messageParamB = value; }
    bool HasMessageParamB() override { return true; }

    // ---- Operations of the kind ----
    virtual bool NeedsMaskSource();
    virtual uint32_t GetTypedControlBits(uint32_t mask);
    virtual uint32_t GetCounterSourceCount();
    virtual uint8_t GetFragmentHeaderFlag() { return fragmentHeader; }
    virtual uint8_t GetPayloadFromMaskFlag() { return maskPayload; }
    virtual uint32_t GetOperandSourceIndex();
    // Undoes a lowering to one channel: the operand source takes the
    // immediate value, or the register of the reduction a's source 0; the
    // response goes to the combination b's destination.
    virtual void RestoreFromSingleChannel(IRInstruction* a, IRInstruction* b, bool immediate,
                                          uint32_t value);
    virtual uint32_t GetAtomicMessageColumn() { return 11; }
    virtual bool HasIndexSource() { return indexSourceFlag != 0; }
    virtual void SetWaitFlag(uint8_t on) { wait = on; }
    virtual CompilerStatus Setup(uint32_t registersPerComponent);
    virtual uint32_t GetMessageTargetIndex();
    virtual uint32_t GetAtomicTargetHint() { return 6; }
    virtual uint32_t GetAtomicSharedFunction();
    virtual uint32_t GetExtendedSourceIndex() { return 0; }

    // ---- Setters ----
    void SetBoundedCount(uint32_t index);
    void SetResourceClass(uint32_t value);
    void SetResourceSlot(uint32_t mask) { componentMask = mask; }
    uint32_t GetResourceSlot() const { return componentMask; }
    void SetDataFormat(uint32_t code);
    void SetAlternateRange(uint8_t on) { alternateRange = on; }
    void SetFlagByte(uint8_t on) { sendConditional = on; }
    uint8_t GetFlagByte() const { return sendConditional; }
    uint32_t GetProgramType() const { return programType; }
    void SetSingleChannel(uint8_t on) { singleChannel = on; }

    // ---- Encoders ----
    CompilerStatus EncodeUntypedRead(bool second, bool extended, NativeCodeEmitter* emitter);
    CompilerStatus EncodeTypedRead(uint32_t coordinates, NativeCodeEmitter* emitter);
    CompilerStatus EncodeUntypedAtomic(uint32_t operation, bool second, NativeCodeEmitter* emitter);
    CompilerStatus EncodeTypedAtomic(uint32_t operation, uint32_t coordinates,
                                     NativeCodeEmitter* emitter);

    uint32_t registersPerComponent = 0;
    uint32_t resourceIndex = 0;
    uint32_t componentMask = 15;
    uint32_t resourceClass = 0;
    uint32_t dataFormat = 8;
    uint8_t header = 0;
    uint8_t pure = 0;
    uint8_t fragmentHeader = 0;
    uint8_t singleChannel = 0;
    uint8_t alternateRange = 0;
    uint8_t sendConditional = 0;
    uint32_t programType;
    uint8_t indexSourceFlag;
    uint8_t maskPayload = 0;
    uint32_t messageParamB = 0;
    uint8_t wait = 0;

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
