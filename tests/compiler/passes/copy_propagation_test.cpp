// Copy propagation: forwarding of typed moves with merged modifiers, the
// redundant-abs tests, retargeting of producers, and values kept.
#include "compiler/passes/copy_propagation_pass.h"

#include <gtest/gtest.h>

#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

uint32_t FloatBits(float f) {
    uint32_t v;
    memcpy(&v, &f, 4);
    return v;
}

// Per-lane sources: no register flag.
template <typename T>
T* Lane(T* i) {
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s)
        if (!i->Source(s).IsImmediate()) i->Source(s).flags = 0;
    return i;
}

CompilerStatus RunPass(Kit& kit, uint32_t* changes = nullptr) {
    CopyPropagationPass* pass = nullptr;
    EXPECT_EQ(CreateCopyPropagationPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(false);
    if (changes != nullptr) *changes = pass->changeCount;
    ReleaseCopyPropagationPass(&pass);
    return status;
}

std::vector<std::vector<uint32_t>> Outputs(Kit& kit) {
    std::vector<std::vector<uint32_t>> all;
    for (uint32_t seed = 0; seed < 6; ++seed) all.push_back(ir_kit::Evaluator(kit.program, seed).Run());
    return all;
}

TEST(CopyPropagation, ForwardsAMoveAndErasesItWhenUnread) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Op(b, ir_kit::kFloatAdd, Reg{1}, Reg{8}, Reg{9});
    // Opcode 652 is forwarded but never retargeted.
    Lane(kit.Op(b, 652, Reg{2}, Reg{1}));
    KitInstruction* user = Lane(kit.Op(b, ir_kit::kFloatMultiply, Reg{3}, Reg{2}, Reg{2}));
    Lane(kit.Op(b, 652, Reg{4}, Reg{1}));
    KitInstruction* second = Lane(kit.Op(b, ir_kit::kFloatMultiply, Reg{5}, Reg{4}, Imm{0}));
    kit.Store(b, Reg{3}, Reg{5}, Reg{4});
    kit.Finish();
    const auto before = Outputs(kit);
    EXPECT_EQ(RunPass(kit), kStatusOk);
    EXPECT_EQ(user->Source(0).value, 1u);
    EXPECT_EQ(user->Source(1).value, 1u);
    EXPECT_EQ(second->Source(0).value, 1u);
    // The first move is gone; the second is still read by the store.
    EXPECT_EQ(Kit::Opcodes(b), (V{341, 342, 652, 342, ir_kit::kStore}));
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(Outputs(kit), before);
}

TEST(CopyPropagation, ModifiersMergeOnlyWhereTheUserAbsorbsThem) {
    const struct {
        bool absorb;
        uint8_t userModifiers, moveModifiers;
        bool forwarded;
        uint8_t expected;
    } cases[] = {
        {true, kOperandAbsolute | kOperandNegate, kOperandNegate, true,
         kOperandAbsolute | kOperandNegate},
        {true, kOperandNegate, kOperandAbsolute | kOperandNegate, true, kOperandAbsolute},
        {true, 0, kOperandAbsolute, true, kOperandAbsolute},
        {false, 0, kOperandNegate, false, 0},
        {false, kOperandNegate, 0, true, kOperandNegate},
    };
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Op(b, ir_kit::kFloatAdd, Reg{1}, Reg{8}, Reg{9});
        KitInstruction* move = Lane(kit.Op(b, 652, Reg{2}, Reg{1}));
        move->Source(0).flags |= c.moveModifiers;
        KitInstruction* user = Lane(kit.Op(b, ir_kit::kFloatAdd, Reg{3}, Reg{2}, Imm{0}));
        user->Source(0).flags |= c.userModifiers;
        user->allowsModifiers = c.absorb;
        kit.Store(b, Reg{3});
        kit.Finish();
        const auto before = Outputs(kit);
        EXPECT_EQ(RunPass(kit), kStatusOk);
        EXPECT_EQ(user->Source(0).value, c.forwarded ? 1u : 2u);
        if (c.forwarded) {
            EXPECT_EQ(user->Source(0).flags & (kOperandAbsolute | kOperandNegate), c.expected);
        }
        EXPECT_EQ(Outputs(kit), before);
    }
}

TEST(CopyPropagation, RedundantAbsOfNonNegativeValuesIsDropped) {
    const struct {
        float constant;
        bool absorb;
        bool forwarded;
        bool keepsAbs;
    } cases[] = {{1.0f, false, true, false}, {-1.0f, false, false, false}, {-1.0f, true, true, true}};
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Constant(b, 7, FloatBits(c.constant));
        kit.Op(b, 382, Reg{1}, Reg{8}, Reg{7});
        KitInstruction* move = Lane(kit.Op(b, 306, Reg{2}, Reg{1}));
        move->Source(0).flags |= kOperandAbsolute;
        KitInstruction* user = Lane(kit.Op(b, ir_kit::kFloatAdd, Reg{3}, Reg{2}, Imm{0}));
        user->allowsModifiers = c.absorb;
        kit.Store(b, Reg{3});
        kit.Finish();
        const auto before = Outputs(kit);
        EXPECT_EQ(RunPass(kit), kStatusOk);
        EXPECT_EQ(user->Source(0).value, c.forwarded ? 1u : 2u) << c.constant;
        if (c.forwarded) {
            EXPECT_EQ(user->Source(0).IsAbsolute(), c.keepsAbs);
        }
        EXPECT_EQ(Outputs(kit), before);
    }
    {  // |x*x + y*y| through a 342 and a 363
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Op(b, ir_kit::kFloatMultiply, Reg{1}, Reg{8}, Reg{8});
        kit.Op(b, 363, Reg{2}, Reg{9}, Reg{9}, Reg{1});
        KitInstruction* move = Lane(kit.Op(b, 306, Reg{3}, Reg{2}));
        move->Source(0).flags |= kOperandAbsolute;
        KitInstruction* user = Lane(kit.Op(b, ir_kit::kFloatAdd, Reg{4}, Reg{3}, Imm{0}));
        kit.Store(b, Reg{4});
        kit.Finish();
        EXPECT_EQ(RunPass(kit), kStatusOk);
        EXPECT_EQ(user->Source(0).value, 2u);
        EXPECT_FALSE(user->Source(0).IsAbsolute());
    }
}

TEST(CopyPropagation, RetargetsTheProducerOfAMovedRegister) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* producer = kit.Op(b, ir_kit::kIntegerAdd, Reg{1}, Reg{8}, Reg{9});
    KitInstruction* move = kit.Op(b, 300, Reg{2}, Reg{1});
    move->Source(0).flags = 0;
    move->Destination(0).subRegister = kOperandSaturate;
    kit.Store(b, Reg{2});
    kit.Finish();
    const auto before = Outputs(kit);
    uint32_t changes = 0;
    EXPECT_EQ(RunPass(kit, &changes), kStatusOk);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(producer->Destination(0).value, 2u);
    EXPECT_TRUE(producer->Destination(0).IsSaturated());
    EXPECT_EQ(Kit::Opcodes(b), (V{ir_kit::kIntegerAdd, ir_kit::kStore}));
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(Outputs(kit), before);
}

TEST(CopyPropagation, RetargetingNeedsUsersOfOneForm) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* producer = kit.Op(b, ir_kit::kIntegerAdd, Reg{1}, Reg{8}, Reg{9});
    KitInstruction* a = kit.Op(b, 300, Reg{2}, Reg{1});
    a->Source(0).flags = 0;
    KitInstruction* negated = kit.Op(b, 300, Reg{3}, Reg{1});
    negated->Source(0).flags = kOperandNegate;
    kit.Store(b, Reg{2}, Reg{3});
    kit.Finish();
    uint32_t changes = 0;
    EXPECT_EQ(RunPass(kit, &changes), kStatusOk);
    EXPECT_EQ(changes, 0u);
    EXPECT_EQ(producer->Destination(0).value, 1u);
    EXPECT_EQ(b->InstructionCount(), 4u);
}

TEST(CopyPropagation, NothingToChangeSkipsTheCleanUp) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Op(b, ir_kit::kIntegerAdd, Reg{1}, Reg{8}, Reg{9});  // unread, but no clean-up runs
    kit.Finish();
    EXPECT_EQ(RunPass(kit), kStatusOk);
    EXPECT_EQ(b->InstructionCount(), 1u);
}

TEST(CopyPropagation, UnpacksVectorFloatImmediates) {
    float x, y, z, w;
    UnpackVectorFloatImmediate(0x80307F00u, &x, &y, &z, &w);
    EXPECT_EQ(FloatBits(x), 0u);
    EXPECT_EQ(y, 31.0f);
    EXPECT_EQ(z, 1.0f);
    EXPECT_EQ(FloatBits(w), 0x80000000u);
}

}  // namespace
