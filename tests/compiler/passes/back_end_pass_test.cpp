// The pass frame: the dead-code sweep, the producer and constant queries and
// the use redirection.
#include "compiler/passes/back_end_pass.h"

#include <gtest/gtest.h>

#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;

using ir_kit::FloatBits;
struct PassFixture {
    explicit PassFixture(Kit& kit) { CreateDeadCodeEliminationPass(kit.program, &pass); }
    ~PassFixture() { ReleaseDeadCodeEliminationPass(&pass); }
    DeadCodeEliminationPass* pass = nullptr;
};

TEST(DeadCodeElimination, EmptyProgramAndEmptyOrdersChangeNothing) {
    Kit kit;
    kit.Blocks(1);
    PassFixture p(kit);
    // No order computed yet: the post-order list is empty.
    EXPECT_EQ(p.pass->Run(), kStatusOk);
    EXPECT_EQ(p.pass->referenceCount, 1u);
}

TEST(DeadCodeElimination, ChainDiesInOneSweepAndSideEffectsStay) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Constant(b, 1, 7);                                   // A
    kit.Move(b, 2, 1);                                       // B
    kit.Op(b, ir_kit::kIntegerAdd, Reg{3}, Reg{2}, Imm{1});  // C, unused
    kit.Constant(b, 4, 9);
    kit.Store(b, Reg{4});
    kit.Finish();
    const std::vector<uint32_t> before = ir_kit::Evaluator(kit.program, 1).Run();
    PassFixture p(kit);
    EXPECT_EQ(p.pass->Run(), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b), (std::vector<uint32_t>{ir_kit::kConstant, ir_kit::kStore}));
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(ir_kit::Evaluator(kit.program, 1).Run(), before);
}

TEST(DeadCodeElimination, RemovalFlagAndRegisterlessDestinations) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    ir_kit::KitInstruction* plain = kit.Make(16, 500, 0, 0);  // no destination, no flag
    kit.Append(b, plain);
    ir_kit::KitInstruction* flagged = kit.Make(16, 501, 0, 0);
    flagged->removed = 1;
    kit.Append(b, flagged);
    ir_kit::KitInstruction* used = kit.Constant(b, 5, 1);
    used->removed = 1;  // flagged, but register 5 is still read
    kit.Store(b, Reg{5});
    ir_kit::KitInstruction* empty = kit.Make(16, 502, 1, 0);
    empty->Destination(0).registerCount = 0;
    kit.Append(b, empty);
    kit.Finish();
    PassFixture p(kit);
    EXPECT_EQ(p.pass->Run(), kStatusOk);
    EXPECT_EQ(Kit::Opcodes(b), (std::vector<uint32_t>{500, ir_kit::kConstant, ir_kit::kStore}));
}

TEST(DeadCodeElimination, FunctionWithoutGraphIsStatusTwo) {
    Kit kit;
    kit.Blocks(1);
    kit.Finish();
    ControlFlowGraph* g = kit.Main()->graph;
    kit.Main()->graph = nullptr;
    PassFixture p(kit);
    EXPECT_EQ(p.pass->Run(), kStatusFailed);
    kit.Main()->graph = g;
}

TEST(PassFrame, LookThroughMovesFollowsOneChannelGroup) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    ir_kit::KitInstruction* producer = kit.Constant(b, 1, 3);
    kit.Move(b, 2, 1);
    kit.Move(b, 3, 2);
    IRInstruction* last = kit.Move(b, 4, 3);
    PassFixture p(kit);
    EXPECT_EQ(p.pass->LookThroughMoves(last, 0), producer);
    EXPECT_EQ(p.pass->LookThroughMoves(last, 1), nullptr);
    EXPECT_EQ(p.pass->LookThroughMoves(producer, 1), producer);
    EXPECT_EQ(p.pass->LookThroughMoves(nullptr, 0), nullptr);
}

TEST(PassFrame, FindSourceProducerComposesSwizzlesThroughFloatMoves) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    ir_kit::KitInstruction* q = kit.Make(8, 165, 1, 2);
    q->Destination(0).value = 1;
    kit.Append(b, q);
    ir_kit::KitInstruction* move = kit.Make(8, 132, 1, 1);
    move->Destination(0).value = 2;
    move->Source(0).value = 1;
    move->Source(0).channel = 0x1B;
    kit.Append(b, move);
    ir_kit::KitInstruction* user = kit.Make(8, 165, 1, 1);
    user->Destination(0).value = 3;
    user->Source(0).value = 2;
    kit.Append(b, user);
    PassFixture p(kit);
    uint8_t swizzle = 0xE4;
    EXPECT_EQ(p.pass->FindSourceProducer(user, 0, &swizzle, false), q);
    EXPECT_EQ(swizzle, 0x1B);

    // Exact: only x is written by the user but the producer writes xyzw.
    user->Destination(0).channel = 0x1;
    move->Source(0).channel = kIdentitySwizzle;
    swizzle = 0xE4;
    EXPECT_EQ(p.pass->FindSourceProducer(user, 0, &swizzle, true), nullptr);
    // A saturating float move is not looked through.
    user->Destination(0).channel = 0xF;
    move->Destination(0).subRegister = kOperandSaturate;
    swizzle = 0xE4;
    EXPECT_EQ(p.pass->FindSourceProducer(user, 0, &swizzle, false), nullptr);
}

// A producer that keeps its old destination (a predicated write) ends the
// trace with every channel; the selects read before it still compose: the
// user's own select, and those of a move in between.
TEST(PassFrame, FindSourceProducerComposesSelectsUpToAPredicatedProducer) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    ir_kit::KitInstruction* q = kit.Make(8, 165, 1, 2);
    q->Destination(0).value = 1;
    q->implicitRead = 1;
    kit.Append(b, q);
    // Appends `opcode` writing `mask` of `value` from `source` through `selects`.
    const auto append = [&](uint32_t opcode, uint32_t value, uint8_t mask, uint32_t source,
                            uint8_t selects) {
        ir_kit::KitInstruction* i = kit.Make(8, opcode, 1, 1);
        i->Destination(0).value = value;
        i->Destination(0).channel = mask;
        i->Source(0).value = source;
        i->Source(0).channel = selects;
        kit.Append(b, i);
        return i;
    };
    append(132, 2, 0x2, 1, 0xB2);                                   // v2.y = v1.zxwz: v1.x
    ir_kit::KitInstruction* direct = append(165, 3, 0x4, 1, 0x55);  // z from v1.yyyy
    ir_kit::KitInstruction* moved = append(165, 4, 0x1, 2, 0x55);   // x from v2.yyyy
    PassFixture p(kit);
    // The select the trace gives the one channel the user writes.
    const auto selectOf = [&](IRInstruction* user, uint32_t channel) {
        uint8_t swizzle = kIdentitySwizzle;
        EXPECT_EQ(p.pass->FindSourceProducer(user, 0, &swizzle, false), q);
        return (swizzle >> (2 * channel)) & 3;
    };
    EXPECT_EQ(selectOf(direct, 2), 1u);  // z reads v1.y
    EXPECT_EQ(selectOf(moved, 0), 0u);   // x reads v2.y, which is v1.x
    moved->Destination(0).channel = 0x8;
    EXPECT_EQ(selectOf(moved, 3), 0u);  // w reads v2.y, which is v1.x
}

TEST(PassFrame, PackedVectorFloatAndFloatClasses) {
    EXPECT_EQ(DecodePackedVectorFloat(0x00, 0), 0u);
    EXPECT_EQ(DecodePackedVectorFloat(0x80, 0), 0x80000000u);
    EXPECT_EQ(DecodePackedVectorFloat(0x30u << 8, 1), 0x3F800000u);
    EXPECT_EQ(DecodePackedVectorFloat(0xB0u << 24, 3), 0xBF800000u);
    const struct {
        uint32_t bits;
        uint32_t cls;
    } cases[] = {{0xFF800000u, 0}, {0xBF800000u, 1}, {0x80000001u, 2}, {0x80000000u, 3}, {0u, 4},
                 {1u, 5},          {0x3F800000u, 6}, {0x7F800000u, 7}, {0x7FC00000u, 8}};
    Kit kit;
    PassFixture p(kit);
    for (const auto& c : cases) {
        EXPECT_EQ(ClassifyFloat(c.bits), c.cls) << std::hex << c.bits;
        EXPECT_EQ(p.pass->IsNormalFloatClass(c.cls), c.cls == 1 || c.cls == 6);
    }
    EXPECT_TRUE(p.pass->IsNormalFloatClass(9));
}

TEST(PassFrame, GetSourceConstantClampsSaturatedFloatsAndAppliesModifiers) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    PassFixture p(kit);
    const struct {
        uint32_t value;
        bool saturate;
        uint8_t modifiers;
        uint32_t type;
        bool found;
        uint32_t expected;
    } cases[] = {
        {FloatBits(2.5f), true, 0, kIRTypeFloat, true, FloatBits(1.0f)},
        {FloatBits(-3.0f), true, 0, kIRTypeFloat, true, 0},
        {0x7FC00000u, true, 0, kIRTypeFloat, true, 0},
        {FloatBits(1.0f), false, kOperandNegate, kIRTypeFloat, true, 0xBF800000u},
        {FloatBits(-2.0f), false, kOperandAbsolute, kIRTypeFloat, true, FloatBits(2.0f)},
        {5, false, kOperandNegate, kIRTypeS32, true, static_cast<uint32_t>(-5)},
        {static_cast<uint32_t>(-7), false, kOperandAbsolute, kIRTypeS32, true, 7},
        {5, false, kOperandNegate, kIRTypeU32, false, 0},
    };
    uint32_t r = 10;
    for (const auto& c : cases) {
        ir_kit::KitInstruction* load = kit.Constant(b, r, c.value);
        if (c.saturate) load->Destination(0).subRegister = kOperandSaturate;
        ir_kit::KitInstruction* user = kit.Op(b, ir_kit::kFloatAdd, Reg{r + 1}, Reg{r}, Reg{r});
        user->Source(0).flags |= c.modifiers;
        user->dataType = c.type;
        uint32_t value = 0;
        EXPECT_EQ(p.pass->GetSourceConstant(user, 0, &value, nullptr), c.found) << r;
        if (c.found) {
            EXPECT_EQ(value, c.expected) << r;
        }
        r += 2;
    }
    // A saturated integer producer is not clamped as a float.
    ir_kit::KitInstruction* integer = kit.Constant(b, 40, 9);
    integer->Destination(0).subRegister = kOperandSaturate;
    integer->resultType = kIRTypeS32;
    ir_kit::KitInstruction* user = kit.Op(b, ir_kit::kIntegerAdd, Reg{41}, Reg{40}, Imm{1});
    user->dataType = kIRTypeS32;
    uint32_t value = 0;
    EXPECT_FALSE(p.pass->GetSourceConstant(user, 0, &value, nullptr));
    // An immediate source is its word, without modifiers.
    EXPECT_TRUE(p.pass->GetSourceConstant(user, 1, &value, nullptr));
    EXPECT_EQ(value, 1u);
}

TEST(PassFrame, UniformSourceConstantNeedsEqualChannels) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    ir_kit::KitInstruction* load = kit.Make(8, 118, 1, 1);
    load->Destination(0).value = 1;
    Kit::SetSource(load, 0, Imm{FloatBits(2.0f)});
    load->Destination(0).channel = 0x1;  // x = 2.0
    kit.Append(b, load);
    ir_kit::KitInstruction* second = kit.Make(8, 118, 1, 2);
    second->Destination(0).value = 2;
    second->Destination(0).channel = 0x2;  // y = 3.0, the rest from r1
    Kit::SetSource(second, 0, Imm{FloatBits(3.0f)});
    Kit::SetSource(second, 1, Reg{1});
    second->Source(1).channel = 0xD;  // supplies x, z, w
    second->tiedSourceCount = 1;
    kit.Append(b, second);
    ir_kit::KitInstruction* user = kit.Make(8, 165, 1, 1);
    user->Destination(0).value = 3;
    user->Destination(0).channel = 0x6;  // y and z
    Kit::SetSource(user, 0, Reg{2});
    kit.Append(b, user);
    PassFixture p(kit);
    float value = 0;
    // y reads 3.0 from the second load, z reads 2.0 through its tied source
    // (the channel is not remapped, so it is z of the first load: x only is
    // written there, so z is unknown).
    EXPECT_FALSE(p.pass->GetUniformSourceConstant(user, 0, 0, &value));
    user->Source(0).channel = 0x54;  // y reads y, z reads y
    EXPECT_TRUE(p.pass->GetUniformSourceConstant(user, 0, 0, &value));
    EXPECT_EQ(value, 3.0f);
    EXPECT_FALSE(p.pass->GetUniformSourceConstant(user, 1, 0, &value));
}

TEST(PassFrame, RedirectRegisterUsesKeepsMovesAndTiedSources) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Constant(b, 1, 4);
    IRInstruction* move = kit.Move(b, 2, 1);
    ir_kit::KitInstruction* add = kit.Op(b, ir_kit::kIntegerAdd, Reg{3}, Reg{1}, Reg{1});
    ir_kit::KitInstruction* tied = kit.Op(b, ir_kit::kIntegerAdd, Reg{4}, Reg{5}, Reg{1});
    tied->tiedSourceCount = 1;
    tied->Destination(0).channel = 0x1;
    kit.Constant(b, 9, 4);
    PassFixture p(kit);
    uint8_t all = 9;
    EXPECT_EQ(p.pass->RedirectRegisterUses(1, 9, 0, false, &all), kStatusOk);
    EXPECT_EQ(all, 0);
    EXPECT_EQ(move->Source(0).value, 1u);
    EXPECT_EQ(add->Source(0).value, 9u);
    EXPECT_EQ(add->Source(1).value, 9u);
    EXPECT_EQ(tied->Source(1).value, 1u);
    EXPECT_TRUE(kit.UseDefConsistent());

    IROperand negated;
    negated.value = 9;
    negated.registerCount = 1;
    negated.flags = kOperandScalar | kOperandNegate;
    negated.channel = kIdentitySwizzle;
    EXPECT_EQ(p.pass->ReplaceUsesWithOperand(9, negated, &all), kStatusOk);
    EXPECT_EQ(all, 0);  // the kit's instructions take no modifiers
}

}  // namespace
