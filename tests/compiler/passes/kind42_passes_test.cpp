// The passes over kind-42 messages: the lowering that hands them to the
// translator's hooks, and the multiple-of-four tagging.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/passes/kind42_lowering_pass.h"
#include "compiler/passes/multiple_of_four_tagging_pass.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;

// A kind-42 message: opcode 819 is the first form, 820 the second, every
// opcode from 818 to 832 is in the group. Its flag is set when source 2 is
// not a register that may hold a non-multiple of 4.
class Message42 : public ir_kit::KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    bool IsKind42Opcode819() override { return opcode == 819; }
    bool IsKind42Opcode820() override { return opcode == 820; }
    bool IsKind42OpcodeGroup() override { return opcode >= 818 && opcode <= 832; }
    bool HasSideEffects() override { return true; }
    CompilerStatus MarkMultipleOfFour(const BitSet* notMultiple) override {
        const IROperand& s = Source(2);
        flag = !(s.registerCount != 0 && !s.IsImmediate() && notMultiple->TestBit(s.value));
        return failMark ? kStatusFailed : kStatusOk;
    }
    uint8_t flag = 0;
    bool failMark = false;
};

// A constant whose destination may be a non-multiple of 4 when its
// immediate is one; an add whose destination may be one when a source may.
class Arithmetic : public ir_kit::KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    void AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set, uint32_t* changed) override {
        bool any = false;
        for (uint32_t s = 0; s < sourceCount; ++s) {
            const IROperand& o = Source(s);
            any = any || (o.IsImmediate() ? o.value % divisor != 0 : set->TestBit(o.value));
        }
        const uint32_t r = Destination(0).value;
        if (any && !set->TestBit(r)) {
            set->SetBit(r);
            *changed = 1;
        }
    }
};

Message42* AddMessage(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t tested = 0) {
    Message42* m = kit.Make<Message42>(42, opcode, 0, 3);
    Kit::SetSource(m, 0, Imm{0});
    Kit::SetSource(m, 1, Imm{0});
    Kit::SetSource(m, 2, Reg{tested});
    kit.Append(b, m);
    return m;
}

// Lowers each message into a store of its opcode inserted after it (which
// the phase must not visit), and records the calls.
class LoweringTranslator : public ir_kit::Translator {
  public:
    explicit LoweringTranslator(Kit* kit) : kit(kit) {}
    CompilerStatus Lower(char hook, IRInstructionListNode** position, IRBlock* block,
                         uint8_t* changed) {
        IRInstruction* at = (*position)->instruction;
        calls += hook + std::to_string(at->opcode) + " ";
        IRInstruction* store = kit->Make(16, ir_kit::kStore, 0, 1);
        Kit::SetSource(store, 0, Imm{at->opcode});
        IRPosition after = *position;
        EXPECT_EQ(block->InsertInstructionAfter(&after, store), kStatusOk);
        if (at->opcode == 821) *changed = 1;
        return at->opcode == 830 ? kStatusFailed : kStatusOk;
    }
    CompilerStatus LowerInstructionA(IRInstructionListNode** p, RegisterLayout*, IRBlock* b,
                                     uint8_t* changed) override {
        return Lower('A', p, b, changed);
    }
    CompilerStatus LowerInstructionB(IRInstructionListNode** p, RegisterLayout*, IRBlock* b,
                                     uint8_t* changed) override {
        return Lower('B', p, b, changed);
    }
    CompilerStatus LowerInstructionC(IRInstructionListNode** p, IRUseDefTable*, RegisterLayout*,
                                     IRBlock* b, uint8_t* changed) override {
        return Lower('C', p, b, changed);
    }
    Kit* kit;
    std::string calls;
};

TEST(Kind42Lowering, HooksSeeEachInstructionOnceAndTheGroupIsErased) {
    Kit kit;
    LoweringTranslator lowering(&kit);
    kit.program->translator = &lowering;
    IRBlock* b = kit.Blocks(1)[0];
    AddMessage(kit, b, 819);
    AddMessage(kit, b, 820);
    AddMessage(kit, b, 821);
    kit.Store(b, Imm{1});
    kit.Finish();
    uint8_t changed = 0;
    ASSERT_EQ(RunKind42Lowering(kit.program, &changed), kStatusOk);
    // Pair phase: 819 and 820; group phase: all three, each erased after
    // its hook; the stores the hooks inserted stay, unvisited.
    EXPECT_EQ(lowering.calls, "A819 B820 C819 C820 C821 ");
    EXPECT_EQ(Kit::Opcodes(b), (std::vector<uint32_t>(6, ir_kit::kStore)));
    EXPECT_EQ(changed, 1);
    kit.program->translator = &kit.translator;
}

TEST(Kind42Lowering, AFailingHookEndsThePassAfterErasingItsInstruction) {
    Kit kit;
    LoweringTranslator lowering(&kit);
    kit.program->translator = &lowering;
    IRBlock* b = kit.Blocks(1)[0];
    AddMessage(kit, b, 830);
    AddMessage(kit, b, 831);
    kit.Finish();
    uint8_t changed = 0;
    Kind42LoweringPass* pass = nullptr;
    ASSERT_EQ(CreateKind42LoweringPass(kit.program, &pass), kStatusOk);
    EXPECT_EQ(pass->Run(&changed), kStatusFailed);
    EXPECT_EQ(pass->changeCount, 1u);
    ReleaseKind42LoweringPass(&pass);
    EXPECT_EQ(pass, nullptr);
    EXPECT_EQ(Kit::Opcodes(b), (std::vector<uint32_t>{ir_kit::kStore, 831}));
    kit.program->translator = &kit.translator;
}

TEST(Kind42Lowering, TheRootTranslatorLowersNothing) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Store(b, Imm{1});
    kit.Finish();
    uint8_t changed = 0;
    EXPECT_EQ(RunKind42Lowering(kit.program, &changed), kStatusOk);
    EXPECT_EQ(changed, 0);
    AddMessage(kit, b, 825);
    EXPECT_EQ(RunKind42Lowering(kit.program, &changed), kStatusFailed);
}

class MultipleOfFour : public ::testing::Test {
  protected:
    void SetUp() override {
        program = new BackEndProgram(nullptr, 2, 0);
        program->referenceCount = 1;
        kit.program->program = program;
    }
    void TearDown() override {
        kit.program->program = nullptr;
        BackEndProgram::Release(&program);
    }
    void Options(uint8_t b31, uint8_t b52, uint8_t b53) {
        program->GetCompileOptions()[kEnablePayloadRegisterPass] = b31;
        program->GetCompileOptions()[kEnablePayloadRegisterPassFirst] = b52;
        program->GetCompileOptions()[kEnablePayloadRegisterPassSecond] = b53;
    }
    Arithmetic* Op(IRBlock* b, uint32_t d, uint32_t s0, bool immediate = false) {
        Arithmetic* i = kit.Make<Arithmetic>(16, ir_kit::kIntegerAdd, 1, 1);
        i->Destination(0).value = d;
        i->Destination(0).registerCount = 1;
        if (immediate)
            Kit::SetSource(i, 0, Imm{s0});
        else
            Kit::SetSource(i, 0, Reg{s0});
        kit.Append(b, i);
        return i;
    }
    Kit kit{8};  // registers 0-7 are the IL registers
    BackEndProgram* program = nullptr;
};

TEST_F(MultipleOfFour, TagsByGroupSwitchAndKnownMultiples) {
    kit.layout->registersAfterPayload = 8;  // registers 8-15 were created
    std::vector<IRBlock*> b = kit.Blocks(2);
    Kit::Edge(b[0], b[1]);
    // r9 and r11 stay multiples (an immediate 8; a chain reaching forward
    // into a later block); r10 follows the IL register r3, r12 the
    // immediate 6; r13 follows r12 from a later block.
    Op(b[0], 9, 8, true);
    Op(b[0], 10, 3);
    Op(b[0], 13, 14);
    Op(b[1], 11, 9);
    Op(b[1], 14, 12);
    Op(b[1], 12, 6, true);
    struct Case {
        uint8_t b31, b52, b53;
        bool a, b;
    };
    for (const Case c : {Case{0, 0, 0, false, false}, Case{1, 0, 0, true, true},
                         Case{0, 1, 0, true, false}, Case{0, 0, 1, false, true}}) {
        Options(c.b31, c.b52, c.b53);
        std::vector<Message42*> a, s;
        for (uint32_t r : {9u, 11u, 10u, 12u, 13u, 2u}) {
            a.push_back(AddMessage(kit, b[1], 819, r));
            s.push_back(AddMessage(kit, b[1], 820, r));
        }
        kit.Finish();
        ASSERT_EQ(RunMultipleOfFourTagging(kit.program), kStatusOk);
        for (uint32_t k = 0; k < a.size(); ++k) {
            const bool multiple = k < 2;
            EXPECT_EQ(a[k]->flag, c.a && multiple) << k;
            EXPECT_EQ(s[k]->flag, c.b && multiple) << k;
        }
        // The messages go again before the next case.
        for (IRPosition n = b[1]->Begin(); n != b[1]->End();) {
            const IRPosition next = n->next;
            if (n->instruction->kindId == 42) {
                EXPECT_EQ(b[1]->EraseInstruction(n), kStatusOk);
            }
            n = next;
        }
    }
}

TEST_F(MultipleOfFour, AFailedFlagOperationEndsTheSweep) {
    Options(1, 0, 0);
    IRBlock* b = kit.Blocks(1)[0];
    Message42* first = AddMessage(kit, b, 819, 20);
    first->failMark = true;
    Message42* second = AddMessage(kit, b, 819, 20);
    kit.Finish();
    EXPECT_EQ(RunMultipleOfFourTagging(kit.program), kStatusFailed);
    EXPECT_EQ(first->flag, 1);
    EXPECT_EQ(second->flag, 0);
}

}  // namespace
