// Translator streams for the graph tests, written as short scripts of
// ordinary instructions, labels, control flow, branches and calls.
#pragma once

#include <vector>

#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_root_kinds.h"
#include "tests/compiler/ir/ir_test_support.h"

class FlowInstruction : public TestInstruction {
  public:
    using TestInstruction::TestInstruction;
    bool IsControlFlowInstruction() override { return true; }
};

// A kind-4 branch (IR opcode 68) whose target is source 0.
class BranchInstruction : public Kind4Instruction {
  public:
    BranchInstruction(IRArena* arena) : Kind4Instruction(arena, 4, 8, 68) {}
    bool IsBranchOpcode67() override { return false; }
    bool IsBranchInstruction() override { return true; }
};

// A call that may reach any of its subroutines (IR opcode 85).
class MultiTargetCall : public Kind4Instruction {
  public:
    MultiTargetCall(IRArena* arena) : Kind4Instruction(arena, 4, 8, 85) {}
    bool IsBranchOpcode67() override { return false; }
    bool IsBranchOpcode85To86() override { return true; }
    CompilerStatus GetBranchTarget(uint32_t* word, const uint32_t** reference) override {
        *word = static_cast<uint32_t>(targets.size());
        *reference = targets.data();
        return targets.empty() ? kStatusFailed : kStatusOk;
    }
    std::vector<uint32_t> targets;
};

// Builds a translator stream from a short script.
class Script {
  public:
    explicit Script(IRArena* arena) : arena(arena) { CreateIRInstructionStream(arena, &stream); }
    ~Script() { ReleaseStreamReference(&stream); }

    Script& Op(uint32_t dst = 1) {
        TestInstruction* i = MakeInstruction(arena, 16, 334, 8, 1, 1);
        i->Destination(0).value = dst;
        stream->Append(i);
        return *this;
    }
    Script& Label(uint32_t id) {
        TestInstruction* i = MakeInstruction(arena, 32, 7, 8, 0, 1);
        i->Source(0).value = id;
        stream->Append(i);
        return *this;
    }
    // A control-flow instruction with its target label in source 0 or 1.
    Script& Flow(uint32_t opcode, uint32_t target = 0) {
        FlowInstruction* i =
            NewArenaInstruction<FlowInstruction>(arena, uint8_t{3}, uint8_t{8}, opcode);
        i->sourceCount = 2;
        i->AllocateOperands();
        const uint32_t slot = (opcode >= 56 && opcode <= 59) || opcode == 62 ? 1 : 0;
        i->Source(slot).value = target;
        i->Source(slot).registerCount = 1;
        stream->Append(i);
        return *this;
    }

    // A branch to the immediate label in source 0.
    Script& Branch(uint32_t label = 0) {
        auto* i = NewArenaInstruction<BranchInstruction>(arena);
        i->sourceCount = 1;
        i->AllocateOperands();
        i->SetSourceImmediate(0, label, nullptr);
        stream->Append(i);
        return *this;
    }
    Script& Call(std::vector<uint32_t> targets) {
        auto* i = NewArenaInstruction<MultiTargetCall>(arena);
        i->AllocateOperands();
        i->targets = std::move(targets);
        stream->Append(i);
        return *this;
    }

    IRArena* arena;
    IRInstructionStream* stream = nullptr;
};
