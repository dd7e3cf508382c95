// The IR instruction classes of kinds 3 (structured control flow) and 4
// (subroutine calls, register branches, entry points) with their core-family
// classes. Their encoders write label ids into the jump fields; jump
// resolution turns them into distances.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/native/control_flow_encoding.h"

class SimdOperand;

inline constexpr uint32_t kIrOpcode61 = 61;
inline constexpr uint32_t kIrRegisterBranchA = 85;
inline constexpr uint32_t kIrRegisterBranchB = 86;
inline constexpr uint32_t kIrEntryPoint = 88;

class ControlFlowInstruction : public Kind3Instruction {
  public:
    ControlFlowInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t vectorMode)
        : Kind3Instruction(arena, 3, simdWidth, opcode), vectorMode(vectorMode) {}

    bool HasSideEffects() override { return false; }
    bool IsControlFlowInstruction() override { return true; }
    bool HasSourceDestinationOverlap() override { return false; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction*) override { return false; }
    bool SupportsIndirectAddressing() override { return true; }

    virtual bool IsIf() { return opcode == kIrIf; }
    virtual bool IsElse() { return opcode == kIrElse; }
    virtual bool IsEndIf() { return opcode == kIrEndIf; }
    virtual bool IsLoopBegin() { return opcode == kIrLoopBegin; }
    virtual bool IsLoopEnd() { return opcode == kIrLoopEnd || opcode == kIrLoopEndIf; }
    virtual bool IsBreak() { return opcode == kIrBreak || opcode == kIrBreakIf; }
    virtual bool IsContinue() { return opcode == kIrContinue || opcode == kIrContinueIf; }
    virtual bool IsOpcode61() { return opcode == kIrOpcode61; }
    virtual bool IsHalt() { return opcode == kIrHalt; }
    virtual bool ReservedControlFlowQuery() { return false; }
    virtual bool IsGotoOrJoin() { return false; }
    virtual bool IsJoin() { return false; }
    // False for the unconditional jumps: else, loop end, continue, break.
    virtual bool HasFallThrough();
    // 1 for the instructions that end a block with a jump.
    virtual uint32_t IsJumpInstruction();
    virtual uint8_t GetBranchControlFlag() { return 0; }
    virtual void SetBranchControlFlag() {}
    virtual uint32_t GetJumpTargetLabel();
    virtual CompilerStatus SetupControlFlowOperands(uint32_t size);
    // Labels the instruction jumps to: 1 for 51, 52, 55-60 and 62, else 0;
    // label i is the jump-target label whatever i is.
    virtual uint32_t GetLabelCount();
    virtual uint32_t GetLabel(uint32_t i);
    virtual uint8_t GetMarkByte() { return 0; }
    virtual void SetMarkByte() {}

    // Makes the translators' operand the condition: its first-half register
    // of component 0 (through the swizzle) goes to the condition source.
    // Answers that register, or at width 32 the operand's second-half
    // register; -1, changing nothing, when the operand has no register yet.
    int32_t SetConditionFromOperand(const SimdOperand& operand, uint32_t width);

    void SetAllChannelsFlag(uint8_t b) { allChannels = b; }
    uint8_t GetAllChannelsFlag() const { return allChannels; }
    uint8_t GetVectorMode() const { return vectorMode; }
    uint32_t GetConditionModifier() const { return ControlFlowConditionModifier(compareKind); }
    uint32_t GetChannelHalf() const;

    // The control word the translators give a flow instruction; the
    // encoders do not read it.
    void SetControlWord(uint32_t w) { controlWord = w; }
    uint32_t GetControlWord() const { return controlWord; }

    uint8_t allChannels = 0;
    uint8_t vectorMode;
    uint32_t compareKind = 0;
    uint32_t controlWord = 0;

  protected:
    // The fields of this instruction as the native encoder takes them.
    ControlFlowRecord Record(NativeCodeEmitter* emitter);
};

// Core families 9 and 10 (and the vector-mode class of every family): its own
// set-up, and the encoder of if, else, end if and the loop ends.
class ControlFlowInstruction9 : public ControlFlowInstruction {
  public:
    using ControlFlowInstruction::ControlFlowInstruction;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetupControlFlowOperands(uint32_t size) override;
};

// Core families 11, 12 and next: goto and join (63-65), each one native
// instruction carrying its labels, and the branch-control flag (bit 28 of the
// if, else, end if, loop ends and gotos).
class ControlFlowInstruction11 : public ControlFlowInstruction9 {
  public:
    using ControlFlowInstruction9::ControlFlowInstruction9;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetupControlFlowOperands(uint32_t size) override;
    bool IsGotoOrJoin() override { return opcode >= kIrGotoIf && opcode <= kIrJoin; }
    bool IsJoin() override { return opcode == kIrJoin; }
    uint32_t IsJumpInstruction() override;
    uint8_t GetBranchControlFlag() override { return branchControl; }
    void SetBranchControlFlag() override { branchControl = 1; }
    // Gotos have two labels, the join one; label i is source i.
    uint32_t GetLabelCount() override;
    uint32_t GetLabel(uint32_t i) override;
    uint8_t GetMarkByte() override { return mark; }
    void SetMarkByte() override { mark = 1; }
    uint8_t branchControl = 0;
    uint8_t mark = 0;
};

// Families 9-10: the family-9/10 class; 11, 12, next: the family-11 class.
// 4 for another family, an arena without pools or no memory; a failed set-up
// answers its status with bit 0 clear.
CompilerStatus CreateKind3Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t size, ControlFlowInstruction** out,
                                      CompilerPlatformRecord platform);
// The vector-mode family-9/10 class on every family.
CompilerStatus CreateKind3InstructionSingle(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                            ControlFlowInstruction** out,
                                            CompilerPlatformRecord platform);

class BranchCallInstruction : public Kind4Instruction {
  public:
    BranchCallInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint32_t subroutineId)
        : Kind4Instruction(arena, 4, simdWidth, opcode), subroutineId(subroutineId) {}

    bool HasSideEffects() override { return opcode >= kIrStackSetup && opcode <= kIrReturn; }
    bool IsBranchInstruction() override { return true; }
    bool IsBranchOpcode67() override { return opcode == kIrCall; }
    CompilerStatus Encode(IREmitter* emitter) override;

    virtual uint32_t GetSubroutineId() { return subroutineId; }
    virtual bool IsSubroutineBegin() { return opcode == kIrSubroutineBegin; }
    virtual CompilerStatus SetupBranchOperands(uint32_t size);

    uint32_t subroutineId;
};

// Adds the register branches (85, 86), the two-target branch (87) and the
// entry point (88).
class BranchTargetInstruction : public BranchCallInstruction {
  public:
    using BranchCallInstruction::BranchCallInstruction;

    bool HasSideEffects() override;
    bool IsBranchOpcode85To86() override { return IsRegisterBranch(); }
    bool IsBranchOpcode88() override { return opcode == kIrEntryPoint; }
    bool IsFixedRegisterDestination(uint32_t d) override;
    // The register operand of a register branch (85, 86): a word and a
    // nonzero register reference.
    CompilerStatus SetRegisterBranchTarget(uint32_t word, uint32_t reference);
    CompilerStatus GetRegisterBranchTarget(uint32_t* word, uint32_t* reference);
    // The table a register branch selects from: the element count of one
    // row and the row's elements. A null row answers 2.
    CompilerStatus SetBranchTarget(uint32_t word, const uint32_t* reference) override;
    CompilerStatus GetBranchTarget(uint32_t* word, const uint32_t** reference) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table, ConstantValueMap*,
                            SimplifyContext*) override;
    CompilerStatus SetupBranchOperands(uint32_t size) override;

    CompilerStatus SetDistanceEstimate(uint32_t value) {
        distanceEstimate = value;
        return kStatusOk;
    }

    uint32_t targetWord = 0;
    uint32_t targetReference = 0;  // 0: no target
    uint32_t distanceEstimate = 0;
    uint32_t branchTableWord = 0;
    const uint32_t* branchTable = nullptr;

  private:
    bool IsRegisterBranch() const {
        return opcode == kIrRegisterBranchA || opcode == kIrRegisterBranchB;
    }
};

// The branch-target class on core families 9-12 and next; 4 otherwise.
CompilerStatus CreateKind4Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t size, uint32_t subroutineId,
                                      BranchCallInstruction** out, CompilerPlatformRecord platform);
