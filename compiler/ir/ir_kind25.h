// Kind 25: one data-port message that writes a buffer or image, or performs
// an atomic whose result is not returned (IR opcodes 515-720). Destination 0
// is the payload; the SEND writes the null register. The family-9 class is
// the base of the kind.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_surface_message.h"

class NativeCodeEmitter;

class Kind25Instruction : public SurfaceMessageInstruction {
  public:
    Kind25Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t indexSource,
                      uint32_t programType)
        : SurfaceMessageInstruction(arena, 25, opcode, simdWidth, indexSource, programType) {}

    // ---- Root operations ----
    bool HasSideEffects() override { return (opcode >= 515 && opcode <= 574) || opcode == 576; }
    bool IsPureComputation() override { return false; }
    bool IsFixedRegisterDestination(uint32_t) override { return true; }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source, uint32_t* reg) override;
    uint32_t GetEmitDestinationRegister() override { return Destination(0).value; }
    uint32_t GetDestinationRegisterClass(uint32_t, uint32_t c) override {
        return MessageRegisterClass(true, c);
    }
    uint32_t GetLeadingRegisterCount() override { return header != 0 || programType == 2 ? 1 : 0; }
    bool IsPlainComputation() override;

    // ---- Operations of the kind ----
    uint32_t GetOperandSourceIndex() override;
    // Lowers an atomic to one channel: A reduces the operand over the
    // active channels and the atomic runs once on the reduction; in a
    // fragment program M is the channel index vector the masked reduction
    // reads. Nothing is lowered (both null) for an atomic without an
    // operand to reduce. The caller inserts M and A before the atomic.
    virtual CompilerStatus LowerToSingleChannel(SingleChannelLoweringCounters* counters,
                                                IRInstruction** a, IRInstruction** m,
                                                CompilerPlatformRecord platform);
    // Undoes a lowering to one channel: the operand source takes the
    // immediate value, or the register of the reduction a's source 0.
    virtual void RestoreFromSingleChannel(IRInstruction* a, bool immediate, uint32_t value);
    virtual CompilerStatus Setup(uint32_t registersPerComponent, uint32_t dataCount);
    // The coordinate (or address) sources of an atomic, 521-526.
    virtual uint32_t GetCoordinateCount();
    uint32_t GetAtomicSharedFunction() override;
    uint32_t GetAtomicTargetHint() override { return 0; }

    // ---- Encoders ----
    CompilerStatus EncodeUntypedWrite(bool second, bool extended, NativeCodeEmitter* emitter);
    CompilerStatus EncodeTypedWrite(uint32_t coordinates, NativeCodeEmitter* emitter);
    CompilerStatus EncodeUntypedAtomic(uint32_t operation, bool second, NativeCodeEmitter* emitter);
    CompilerStatus EncodeTypedAtomic(uint32_t operation, uint32_t coordinates,
                                     NativeCodeEmitter* emitter);

    // The data source of the later families' surface messages (0 here).
    virtual uint32_t GetDataSourceIndex() { return 0; }

    // Data sources the set-up laid out (bounds the component-mask walk).
    uint32_t dataSources = 0;

  protected:
    uint32_t ResourceIndexLimit() override;

  private:
    bool BindingIndex(NativeCodeEmitter* emitter, uint32_t* index) const;
    // The typed messages sent once per channel under the serialized option.
    CompilerStatus SendPerChannel(NativeCodeEmitter* emitter, const uint8_t* send, uint32_t passes);
};

class Kind25Instruction10 : public Kind25Instruction {
  public:
    using Kind25Instruction::Kind25Instruction;
    // Every message of the later families goes to the second data cache.
    uint32_t GetAtomicSharedFunction() override { return 12; }
    uint32_t GetTypedControlBits(uint32_t mask) override { return LaterTypedControlBits(mask); }
};

// Core family 12: the writes 576 and the atomics 712-720 with their own
// operand layouts.
class Kind25Instruction12 : public Kind25Instruction10 {
  public:
    using Kind25Instruction10::Kind25Instruction10;
    bool HasSideEffects() override {
        return Kind25Instruction10::HasSideEffects() || (opcode >= 712 && opcode <= 720);
    }
    // 576: the untyped write with its offset in the extended descriptor.
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Setup(uint32_t registersPerComponent, uint32_t dataCount) override;
    uint32_t GetDataSourceIndex() override;
    uint32_t GetAtomicSharedFunction() override { return opcode == 576 ? 4 : 12; }
    uint32_t GetAtomicTargetHint() override { return opcode == 576 ? 5 : 4; }
};

// The class of the core family with one reference, set up for registers per
// component and the data count; 6 for an unsupported family, 4 without
// memory, the set-up's status with bit 0 clear when it fails.
CompilerStatus CreateKind25Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerComponent, uint8_t indexSource,
                                       uint32_t programType, CompilerPlatformRecord platform,
                                       uint32_t dataCount, IRInstruction** out);
