// Kind 25: one data-port message that writes a buffer or image, or performs
// an atomic whose result is not returned (IR opcodes 515-720). Destination 0
// is the payload; the SEND writes the null register. The family-9 class is
// the base of the kind.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

class Kind25Instruction : public IRInstruction {
  public:
    Kind25Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t indexSource,
                      uint32_t programType);

    // ---- Root operations ----
    bool HasSideEffects() override { return (opcode >= 515 && opcode <= 574) || opcode == 576; }
    bool HasSourceDestinationOverlap() override { return true; }
    bool IsPureComputation() override { return false; }
    bool IsFixedRegisterDestination(uint32_t) override { return true; }
    bool NeedsPreSendSetup() override { return indexSourceFlag != 0; }
    CompilerStatus EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                    uint32_t limit) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    bool ReadsOldDestinationValue() override { return singleChannel == 0; }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source, uint32_t* reg) override;
    uint32_t GetEmitDestinationRegister() override { return Destination(0).value; }
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t c) override;
    uint32_t GetLeadingRegisterCount() override { return header != 0 || programType == 2 ? 1 : 0; }
    bool IsPlainComputation() override;
    uint32_t GetSurfaceIndex() override { return resourceIndex; }
    uint32_t GetMessageParamA() override { return resourceClass; }
    uint32_t GetMessageParamB() override { return messageParamB; }
    void SetMessageParamB(uint32_t value) override { messageParamB = value; }

    // ---- Operations of the kind ----
    virtual uint32_t GetTypedControlBits(uint32_t mask);
    virtual uint32_t GetOperandSourceIndex();
    // Undoes a lowering to one channel: the operand source takes the
    // immediate value, or the register of the reduction a's source 0.
    virtual void RestoreFromSingleChannel(IRInstruction* a, bool immediate, uint32_t value);
    virtual uint32_t GetExtendedSourceIndex() { return 0; }
    virtual bool HasIndexSource() { return indexSourceFlag != 0; }
    virtual CompilerStatus Setup(uint32_t registersPerComponent, uint32_t dataCount);
    virtual uint32_t GetAtomicSharedFunction();
    virtual uint32_t GetAtomicTargetHint() { return 0; }

    // ---- Setters ----
    void SetBoundedCount(uint32_t index);
    void SetResourceClass(uint32_t value);
    void SetResourceSlot(uint32_t mask) { componentMask = mask; }
    void SetDataFormat(uint32_t code);
    void SetFlagByte(uint8_t on) { sendConditional = on; }
    void SetSingleChannel(uint8_t on) { singleChannel = on; }
    uint32_t GetRegistersPerComponent() const { return registersPerComponent; }

    // ---- Encoders ----
    CompilerStatus EncodeUntypedWrite(bool second, bool extended, NativeCodeEmitter* emitter);
    CompilerStatus EncodeTypedWrite(uint32_t coordinates, NativeCodeEmitter* emitter);
    CompilerStatus EncodeUntypedAtomic(uint32_t operation, bool second, NativeCodeEmitter* emitter);
    CompilerStatus EncodeTypedAtomic(uint32_t operation, uint32_t coordinates,
                                     NativeCodeEmitter* emitter);

    uint32_t registersPerComponent = 0;
    uint32_t resourceIndex = 0;
    uint32_t componentMask = 15;
    uint32_t resourceClass = 0;
    uint32_t dataFormat = 8;
    uint8_t header = 0;
    uint8_t singleChannel = 0;
    uint8_t sendConditional = 0;
    uint32_t programType;
    uint32_t messageParamB = 0;
    uint8_t indexSourceFlag;
    // Data sources the set-up laid out (bounds the component-mask walk).
    uint32_t dataSources = 0;

  private:
    bool BindingIndex(NativeCodeEmitter* emitter, uint32_t* index) const;
    // The typed messages sent once per channel under the serialized option.
    CompilerStatus SendPerChannel(NativeCodeEmitter* emitter, const uint8_t* send, uint32_t passes);
};

class Kind25Instruction10 : public Kind25Instruction {
  public:
    using Kind25Instruction::Kind25Instruction;
};

// The class of the core family with one reference, set up for registers per
// component and the data count; 6 for an unsupported family, 4 without
// memory, the set-up's status with bit 0 clear when it fails.
CompilerStatus CreateKind25Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerComponent, uint8_t indexSource,
                                       uint32_t programType, CompilerPlatformRecord platform,
                                       uint32_t dataCount, IRInstruction** out);
