// Surface accesses at constant coordinates lowered to one channel: the
// reduction before and the rebuilding after the access, only for constant
// coordinates, for the opcodes and program kinds that allow it.
#include <gtest/gtest.h>

#include "compiler/ir/ir_kind24.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/passes/surface_message_split_pass.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Reg;

class KillingTranslator : public ir_kit::Translator {
  public:
    bool HasKillInstruction(uint32_t, uint8_t, uint32_t, const void*, uint32_t) override {
        return true;
    }
};

// An atomic of the opcode adding r2 at the address r1 into r40.
Kind24Instruction* Atomic(Kit& kit, IRBlock* b, uint32_t opcode) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind24Instruction(&kit.program->arena, opcode, 8, 1, 0, 0, kit.platform, &i),
              kStatusOk);
    for (uint32_t s = 0; s < i->sourceCount; ++s) Kit::SetSource(i, s, Reg{1 + s});
    i->Destination(0).value = 40;
    i->Destination(1).value = 60;
    kit.Append(b, i);
    return static_cast<Kind24Instruction*>(i);
}

uint32_t Split(Kit& kit, uint32_t* changes = nullptr) {
    SurfaceMessageSplitPass* pass = nullptr;
    EXPECT_EQ(CreateSurfaceMessageSplitPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run();
    if (changes != nullptr) *changes = pass->changeCount;
    ReleaseSurfaceMessageSplitPass(&pass);
    return status;
}

// An atomic at an address loaded as a constant runs once: the reduction
// of its operand before it and the rebuilding of each channel's result
// after it, reading what the atomic returns; a tagged constant producer is
// marked visited.
TEST(SurfaceMessageSplit, AnAtomicAtAConstantAddressRunsOnce) {
    Kit kit(0, 9);
    kit.layout->registersAfterPayload = 100;
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* address = kit.Constant(b, 1, 64);
    address->kindScratchWord = 5;
    Kind24Instruction* atomic = Atomic(kit, b, 452);
    kit.Store(b, Reg{40});
    kit.Finish();
    uint32_t changes = 0;
    ASSERT_EQ(Split(kit, &changes), kStatusOk);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(Kit::Opcodes(b),
              (std::vector<uint32_t>{ir_kit::kConstant, 631, 452, 633, ir_kit::kStore}));
    EXPECT_EQ(atomic->singleChannel, 1);
    IRInstruction* rebuild = PositionOf(b, atomic)->next->instruction;
    EXPECT_EQ(rebuild->Destination(0).value, 40u);
    EXPECT_GE(atomic->Destination(0).value, 100u);
    EXPECT_GE(kit.layout->registersAfterPayload, 101u);
    EXPECT_NE(address->flags & kVisitedFlag, 0);
    EXPECT_TRUE(kit.UseDefConsistent());
}

// What stays: an address from a computation or from a built (tag -1)
// constant; opcode 450 on family 11; a read without coordinates counted;
// any access in a program with a kill; a program without accesses.
TEST(SurfaceMessageSplit, AccessesThatStay) {
    enum Case { kComputed, kBuiltConstant, kFamily11Counter, kRead, kKill, kNone };
    for (Case c : {kComputed, kBuiltConstant, kFamily11Counter, kRead, kKill, kNone}) {
        Kit kit(0, c == kFamily11Counter ? 11 : 9);
        KillingTranslator killing;
        if (c == kKill) kit.program->translator = &killing;
        IRBlock* b = kit.Blocks(1)[0];
        if (c == kComputed)
            kit.Op(b, ir_kit::kIntegerAdd, Reg{1}, Reg{5}, Imm{4});
        else
            kit.Constant(b, 1, 64)->kindScratchWord = c == kBuiltConstant ? 0xFFFFFFFFu : 0;
        if (c != kNone) Atomic(kit, b, c == kFamily11Counter ? 450 : c == kRead ? 442 : 452);
        kit.Store(b, Reg{40});
        kit.Finish();
        const std::vector<uint32_t> before = Kit::Opcodes(b);
        uint32_t changes = 0;
        EXPECT_EQ(Split(kit, &changes), kStatusOk) << c;
        EXPECT_EQ(changes, 0u) << c;
        EXPECT_EQ(Kit::Opcodes(b), before) << c;
        kit.program->translator = &kit.translator;
    }
}

}  // namespace
