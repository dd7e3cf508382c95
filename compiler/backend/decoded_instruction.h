// Native instructions of a block decoded once for the scheduler: opcode,
// execution size, flag use, message information of sends and, per operand
// slot, the register file, register, subregister, channel mask and the
// register range the dependency trackers walk.
#pragma once

#include <cstdint>
#include <new>

#include "compiler/backend/native_opcode_properties.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_arena.h"

class BlockScheduler;
class IRArena;
struct PlatformRecord;

// Registers first, first + step, ... (count of them) of one tracker class.
// Register numbers and counts of the native encoding fit 16 bits; the record
// is kept small since a block holds seven of them per instruction.
struct RegisterRange {
    RegisterRange() = default;
    constexpr RegisterRange(uint32_t tracker, uint32_t firstRegister, uint32_t registerStep,
                            uint32_t registerCount, uint8_t isValid)
        : first(static_cast<uint16_t>(firstRegister)),
          step(static_cast<uint16_t>(registerStep)),
          count(static_cast<uint16_t>(registerCount)),
          trackerClass(static_cast<uint8_t>(tracker)),
          valid(isValid) {}

    uint16_t first = 0;
    uint16_t step = 0;
    uint16_t count = 0;
    uint8_t trackerClass = 0;
    uint8_t valid = 0;

    // Writes the next register and advances; false when none is left.
    bool Next(uint32_t* out) {
        if (count == 0) return false;
        *out = first;
        --count;
        first = static_cast<uint16_t>(first + step);
        return true;
    }
};

// Register files of operand records.
enum SchedulerRegisterFile : uint32_t {
    kRegisterFileArchitecture = 0,
    kRegisterFileGeneral = 1,
    kRegisterFileMessage = 2,
    kRegisterFileImmediate = 3,
};
inline constexpr uint32_t kArchAccumulator = 0x20;
inline constexpr uint32_t kArchFlag = 0x30;

struct OperandRecord {
    uint32_t channelMask = 0;
    uint16_t reg = 0;
    uint16_t subregister = 0;
    uint16_t maskRegister = 0;
    uint8_t present = 0;
    uint8_t indirect = 0;
    uint8_t registerFile = 0;
    uint8_t architectureKind = 0;
    uint8_t trackerClass = 0;
    uint8_t maskValid = 0;
    RegisterRange range;
};

// Objects of the scheduler live in its arena with a reference count.
struct SchedulerObject {
    explicit SchedulerObject(IRArena* owner) : arena(owner) {}
    virtual ~SchedulerObject() = default;
    SchedulerObject(const SchedulerObject&) = delete;
    SchedulerObject& operator=(const SchedulerObject&) = delete;

    void AddReference() { ++referenceCount; }
    // Drops one reference held in *slot (destroying the object and giving its
    // storage back to the arena at zero) and clears the slot.
    template <typename T>
    static void Release(T** slot) {
        if (*slot == nullptr) return;
        SchedulerObject* object = *slot;
        *slot = nullptr;
        if (--object->referenceCount == 0) object->Destroy();
    }

    uint64_t referenceCount = 0;
    IRArena* arena;

  private:
    void Destroy();
};

// A new object of the arena holding one reference; null without storage.
template <typename T, typename... Args>
T* NewSchedulerObject(IRArena* arena, Args... args) {
    if (arena == nullptr) return nullptr;
    void* storage = arena->Allocate(sizeof(T));
    if (storage == nullptr) return nullptr;
    T* object = new (storage) T(arena, args...);
    object->AddReference();
    return object;
}

// What a send's descriptors say about its message.
struct SendMessageInfo : SchedulerObject {
    SendMessageInfo(IRArena* owner, uint32_t descriptorWord, uint32_t extendedWord)
        : SchedulerObject(owner), descriptor(descriptorWord), extendedDescriptor(extendedWord) {}
    virtual void Decode();

    uint8_t valid = 0;
    uint8_t endOfThread = 0;
    uint8_t readsMemory = 0;
    uint8_t writesMemory = 0;
    uint8_t target6Message = 0;
    uint8_t target3Message = 0;
    uint8_t decoded = 0;
    // Shared-function number; 14 means no target.
    uint32_t target = 14;
    uint32_t responseLength = 0xFFFFFFFFu;
    uint32_t messageLength = 0xFFFFFFFFu;
    uint32_t descriptor;
    uint32_t extendedDescriptor;
};
struct SendMessageInfo9 : SendMessageInfo {
    using SendMessageInfo::SendMessageInfo;
};
struct SendMessageInfo10 : SendMessageInfo9 {
    using SendMessageInfo9::SendMessageInfo9;
    void Decode() override;
};
struct SendMessageInfo11 : SendMessageInfo10 {
    using SendMessageInfo10::SendMessageInfo10;
    void Decode() override;
};

// Operand slots of a decoded instruction.
enum DecodedOperandSlot : uint32_t {
    kSlotSource0 = 0,
    kSlotSource1 = 1,
    kSlotSource2 = 2,
    kSlotDestination = 3,
    kSlotFour = 4,
    kSlotAccumulatorWrite = 5,
    kSlotAccumulatorRead = 6,
    kOperandSlots = 7,
};

struct DecodedInstruction : SchedulerObject {
    DecodedInstruction(IRArena* owner, const uint8_t* bytes, BlockScheduler* scheduler)
        : SchedulerObject(owner), instruction(bytes), blockScheduler(scheduler) {}
    ~DecodedInstruction() override;

    // f0.0 = 0, f0.1 = 1, f1.0 = 2, f1.1 = 3.
    virtual uint32_t FlagSubRegisterIndex(uint32_t reg, uint32_t subregister) const {
        return 2 * reg + subregister;
    }
    virtual void BuildOpcodePropertyTable(NativeOpcodePropertyTable* table) const {
        BuildCommonOpcodeProperties(table);
    }
    // Which of the opcode property tables the builder fills.
    virtual uint32_t OpcodePropertyTableKind() const { return 0; }
    virtual bool IsSend() const { return opcode == 0x31 || opcode == 0x32; }
    virtual bool IsSplitSend() const = 0;
    virtual bool IsMath() const { return opcode == 0x38; }
    virtual bool IsControlFlow() const = 0;
    virtual bool WritesAccumulator() const;
    CompilerStatus DecodeMessageInfo();

    // 1; 2 for an execution size of 0 or an operand slot the table cannot
    // handle; 4 when the message information cannot be made.
    CompilerStatus Decode();

    const uint8_t* instruction;
    SendMessageInfo* messageInfo = nullptr;
    BlockScheduler* blockScheduler;
    uint32_t opcode = 0;
    uint32_t executionSize = 0;
    uint32_t accessWidth = 0;
    uint32_t descriptor = 0;
    uint32_t sendLatency = 0;
    OperandRecord operands[kOperandSlots];
    uint8_t unschedulable = 0;
    uint8_t predicated = 0;
    uint8_t writesFlag = 0;
    uint8_t writesAccumulator = 0;
    uint8_t send = 0;
    uint8_t controlFlow = 0;

  protected:
    bool IsControlFlow9() const {
        return (opcode >= 0x20 && opcode <= 0x25) || (opcode >= 0x27 && opcode <= 0x2A) ||
               opcode == 0x2C || opcode == 0x2D;
    }

  private:
    CompilerStatus DecodeSend();
    void DecodeOperand(uint32_t slot);
    void ComputeChannelMask(uint32_t slot, bool threeSource);
    void ComputeOperandRange(uint32_t slot);
};

struct DecodedInstruction9 : DecodedInstruction {
    using DecodedInstruction::DecodedInstruction;
    void BuildOpcodePropertyTable(NativeOpcodePropertyTable* table) const override {
        BuildFamily9OpcodeProperties(table);
    }
    uint32_t OpcodePropertyTableKind() const override { return 1; }
    bool IsSplitSend() const override { return false; }
    bool IsControlFlow() const override { return IsControlFlow9(); }
};
struct DecodedInstruction10 : DecodedInstruction9 {
    using DecodedInstruction9::DecodedInstruction9;
    void BuildOpcodePropertyTable(NativeOpcodePropertyTable* table) const override {
        BuildFamily10OpcodeProperties(table);
    }
    uint32_t OpcodePropertyTableKind() const override { return 2; }
};
struct DecodedInstruction11 : DecodedInstruction9 {
    using DecodedInstruction9::DecodedInstruction9;
    void BuildOpcodePropertyTable(NativeOpcodePropertyTable* table) const override {
        BuildFamily11OpcodeProperties(table);
    }
    uint32_t OpcodePropertyTableKind() const override { return 3; }
    bool IsSplitSend() const override { return opcode == 0x33 || opcode == 0x34; }
    bool IsControlFlow() const override {
        return IsControlFlow9() || opcode == 0x2E || opcode == 0x2F;
    }
};

// Decodes the 16 bytes at instruction for the block scheduler's core family;
// the record holds one reference. On failure *out is null.
CompilerStatus CreateDecodedInstruction(IRArena* arena, const uint8_t* instruction,
                                        BlockScheduler* scheduler, DecodedInstruction** out);
CompilerStatus CreateSendMessageInfo(IRArena* arena, uint32_t descriptor,
                                     uint32_t extendedDescriptor, SendMessageInfo** out,
                                     const PlatformRecord& platform);

// The flag range a predicate or condition modifier of record covers: one
// tracker entry per 8 channels of a flag subregister.
RegisterRange ImplicitFlagRange(const DecodedInstruction& record, bool used);
// 1 when the operand's registers can be compared: not indirect, or its mask
// is valid.
uint32_t RegionsComparable(const OperandRecord& operand);
