// The instruction combiner: the dispatcher's rule table, the replacement
// protocol and the shift and mask rules, with values kept.
#include "compiler/passes/combine/instruction_combiner.h"

#include <gtest/gtest.h>

#include "compiler/ir/ir_join_kinds.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace instruction_combiner_test {

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

TEST(CombineDispatcher, RuleTable) {
    CombineConditions plain;
    CombineConditions late = plain;
    late.late = true;
    CombineConditions flagged = plain;
    flagged.unflagged = false;
    CombineConditions fuse = plain;
    fuse.fuseInPlace = true;
    CombineConditions fuseImplicit = fuse;
    fuseImplicit.implicitRead = true;
    CombineConditions noPower = plain;
    noPower.powerFusionDisabled = true;
    CombineConditions store = late;
    store.smallProgram = true;
    store.productFamily = 17;
    CombineConditions branchMode = plain;
    branchMode.kind3ModeByte = 1;
    const struct {
        uint8_t kind;
        uint32_t opcode;
        const CombineConditions& c;
        CombineRule rule;
    } rows[] = {
        {0, 71, plain, kRuleForwardElementMove},
        {0, 18, plain, kRuleNone},
        {3, 51, plain, kRuleCombineBranchConditionWithCompare},
        {3, 51, branchMode, kRuleNone},
        {8, 135, plain, kRuleFuseVectorPowerFromExpLog},
        {8, 135, noPower, kRuleNone},
        {8, 135, flagged, kRuleNone},
        {8, 138, plain, kRuleFoldVectorReciprocalOfRoot},
        {8, 187, flagged, kRuleFoldVectorMinMaxOfMinMax},
        {8, 192, plain, kRuleFoldVectorMinMaxOfMinMax},
        {8, 166, plain, kRuleFoldVectorMultiplyOfQuotient},
        {8, 247, plain, kRuleFoldVectorQuotientOfProduct},
        {8, 180, plain, kRuleFuseVectorLinearInterpolation},
        {8, 180, flagged, kRuleNone},
        {8, 162, plain, kRuleFoldVectorShiftPairToMask},
        {8, 169, plain, kRuleFoldDotProductConstants},
        {8, 172, plain, kRuleNone},
        {8, 165, plain, kRuleNone},
        {8, 165, fuse, kRuleFuseVectorMultiplyAddInPlace},
        {8, 165, fuseImplicit, kRuleNone},
        {8, 216, fuse, kRuleFuseVectorMultiplyAddInPlace216},
        {9, 1, plain, kRuleCombineReplicatedCompareChain},
        {16, 308, plain, kRuleFusePowerFromExpLog},
        {16, 308, noPower, kRuleNone},
        {16, 311, plain, kRuleFoldReciprocalOfRoot},
        {16, 374, plain, kRuleCombineSelectWithCompare},
        {16, 395, flagged, kRuleFoldMinMaxOfMinMax},
        {16, 339, plain, kRuleFoldShiftOfInsertToMask},
        {16, 342, plain, kRuleFoldMultiplyOfQuotient},
        {16, 422, plain, kRuleFoldSelectOfEqualOperands},
        {16, 381, plain, kRuleFoldQuotientOfProduct},
        {16, 363, plain, kRuleFuseLinearInterpolation},
        {16, 363, flagged, kRuleNone},
        {16, 338, plain, kRuleFoldShiftPairToMask},
        {16, 334, plain, kRuleNone},
        {16, 334, late, kRuleFoldShiftAndMaskToExtract},
        {16, 656, plain, kRuleNarrowWideAddition},
        {16, 617, plain, kRuleFoldBitfieldPair},
        {16, 341, fuse, kRuleFuseMultiplyAddInPlace},
        {16, 579, fuse, kRuleFuseMultiplyAddInPlace579},
        {16, 579, plain, kRuleNone},
        {17, 322, plain, kRuleCombineCompare},
        {18, 402, store, kRuleFoldMessageIntoStore},
        {18, 402, late, kRuleNone},
        {18, 420, store, kRuleNone},
        {21, 89, plain, kRuleForwardRecombinedValue},
        {22, 1, plain, kRuleNone},
    };
    for (const auto& row : rows)
        EXPECT_EQ(SelectCombineRule(row.kind, row.opcode, row.c), row.rule)
            << int{row.kind} << "/" << row.opcode;
}

CompilerStatus Combine(Kit& kit, bool late, uint32_t* changes = nullptr) {
    InstructionCombiner* pass = nullptr;
    EXPECT_EQ(CreateInstructionCombiner(kit.program, late ? 1 : 0, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(false, true, late, false, late);
    if (changes != nullptr) *changes = pass->changeCount;
    ReleaseInstructionCombiner(&pass);
    return status;
}

std::vector<std::vector<uint32_t>> Outputs(Kit& kit) {
    return ir_kit::OutputsForSeeds(kit.program, 16);
}

TEST(InstructionCombiner, EmptyProgramChangesNothing) {
    Kit kit;
    kit.Blocks(1);
    kit.Finish();
    uint32_t changes = 9;
    EXPECT_EQ(Combine(kit, true, &changes), kStatusOk);
    EXPECT_EQ(changes, 0u);
}

// (x >> n) << n with the given shift amounts.
TEST(ShiftAndMask, ShiftPairBecomesAMask) {
    const struct {
        uint32_t inner, outer;
        bool folds;
    } cases[] = {{4, 4, true}, {0, 0, true}, {4, 5, false}};
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* inner = kit.Op(b, ir_kit::kShiftRight, Reg{2}, Reg{1}, Imm{c.inner});
        inner->dataType = kIRTypeU32;
        KitInstruction* outer = kit.Op(b, ir_kit::kShiftLeft, Reg{3}, Reg{2}, Imm{c.outer});
        outer->dataType = kIRTypeU32;
        kit.Store(b, Reg{3});
        kit.Finish();
        const auto before = Outputs(kit);
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
        EXPECT_EQ(changes, c.folds ? 1u : 0u);
        if (c.folds) {
            // The unread inner shift goes with the clean-up.
            EXPECT_EQ(Kit::Opcodes(b), (V{334, ir_kit::kStore}));
            EXPECT_EQ(b->Begin()->instruction->Source(1).value, ~0u << c.inner);
        }
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(Outputs(kit), before);
    }
}

TEST(ShiftAndMask, ModifiersTagsAndRegisterAmountsKeepThePair) {
    for (int variant = 0; variant < 3; ++variant) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* inner = kit.Op(b, ir_kit::kShiftRight, Reg{2}, Reg{1}, Imm{4});
        KitInstruction* outer = kit.Op(b, ir_kit::kShiftLeft, Reg{3}, Reg{2}, Imm{4});
        if (variant == 0) outer->Source(0).flags |= kOperandNegate;
        if (variant == 1) inner->kindScratchWord = 7;
        if (variant == 2) Kit::SetSource(outer, 1, Reg{9});
        kit.Store(b, Reg{3});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
        EXPECT_EQ(changes, 0u) << variant;
    }
}

TEST(ShiftAndMask, ShiftAndMaskBecomesAnExtract) {
    const struct {
        uint32_t shift, mask;
        uint32_t opcode;
        uint8_t element;
    } cases[] = {{24, 255, 290, 3}, {8, 255, 290, 1}, {16, 65535, 288, 1}, {4, 255, 0, 0},
                 {0, 255, 0, 0},    {8, 65535, 0, 0}, {32, 255, 0, 0}};
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        // Plain per-lane sources: no element or value flag.
        kit.Op(b, ir_kit::kShiftRight, Reg{2}, Reg{1}, Imm{c.shift})->Source(0).flags = 0;
        kit.Op(b, ir_kit::kAnd, Reg{3}, Reg{2}, Imm{c.mask})->Source(0).flags = 0;
        kit.Store(b, Reg{3});
        kit.Finish();
        const auto before = Outputs(kit);
        EXPECT_EQ(Combine(kit, true), kStatusOk);
        IRInstruction* first = b->Begin()->instruction;
        if (c.opcode != 0) {
            EXPECT_EQ(Kit::Opcodes(b), (V{c.opcode, ir_kit::kStore})) << c.shift;
            EXPECT_EQ(first->Source(0).value, 1u);
            EXPECT_EQ(first->Source(0).subRegister, c.element);
            if (first->opcode == c.opcode) {
                EXPECT_EQ(static_cast<Kind16Instruction*>(first)->unscaledSubRegister, 1);
            }
        } else {
            EXPECT_EQ(b->InstructionCount(), 3u) << c.shift << " " << c.mask;
        }
        EXPECT_EQ(Outputs(kit), before);
        EXPECT_TRUE(kit.UseDefConsistent());
    }
    {  // the early run does not extract
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Op(b, ir_kit::kShiftRight, Reg{2}, Reg{1}, Imm{24})->Source(0).flags = 0;
        kit.Op(b, ir_kit::kAnd, Reg{3}, Reg{2}, Imm{255})->Source(0).flags = 0;
        kit.Store(b, Reg{3});
        kit.Finish();
        EXPECT_EQ(Combine(kit, false), kStatusOk);
        EXPECT_EQ(b->InstructionCount(), 3u);
    }
}

TEST(ShiftAndMask, ReplacementTakesTheStreamNumberOfTheReplacedInstruction) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    kit.Op(b, ir_kit::kShiftRight, Reg{2}, Reg{1}, Imm{16})->Source(0).flags = 0;
    KitInstruction* mask = kit.Op(b, ir_kit::kAnd, Reg{3}, Reg{2}, Imm{65535});
    mask->Source(0).flags = 0;
    mask->streamNumber = 41;
    kit.Store(b, Reg{3});
    kit.Finish();
    EXPECT_EQ(Combine(kit, true), kStatusOk);
    EXPECT_EQ(b->Begin()->instruction->streamNumber, 41);
}

}  // namespace

namespace {

CompilerStatus Fuse(Kit& kit, uint32_t* changes = nullptr) {
    InstructionCombiner* pass = nullptr;
    EXPECT_EQ(CreateInstructionCombiner(kit.program, 0, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(true, true, false, false, false);
    if (changes != nullptr) *changes = pass->changeCount;
    ReleaseInstructionCombiner(&pass);
    return status;
}

KitInstruction* Float(KitInstruction* i) {
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s)
        if (!i->Source(s).IsImmediate()) i->Source(s).flags = 0;
    return i;
}

TEST(MultiplyAddFusion, AnOnlyReadProductFusesWithModifiersCarried) {
    const struct {
        uint8_t productModifiers;
        uint8_t factor0, factor1;
    } cases[] = {
        {0, 0, 0},
        {kOperandNegate, kOperandNegate, 0},
        {kOperandAbsolute, kOperandAbsolute, kOperandAbsolute},
        {kOperandAbsolute | kOperandNegate, kOperandAbsolute | kOperandNegate, kOperandAbsolute}};
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Float(kit.Op(b, ir_kit::kFloatMultiply, Reg{3}, Reg{1}, Reg{2}));
        KitInstruction* add = Float(kit.Op(b, ir_kit::kFloatAdd, Reg{5}, Reg{4}, Reg{3}));
        add->Source(1).flags |= c.productModifiers;
        kit.Store(b, Reg{5});
        kit.Finish();
        const auto before = Outputs(kit);
        uint32_t changes = 0;
        EXPECT_EQ(Fuse(kit, &changes), kStatusOk);
        EXPECT_EQ(changes, 1u);
        EXPECT_EQ(Kit::Opcodes(b), (V{363, ir_kit::kStore}));
        EXPECT_EQ(add->Source(0).value, 1u);
        EXPECT_EQ(add->Source(1).value, 2u);
        EXPECT_EQ(add->Source(2).value, 4u);
        EXPECT_EQ(add->Source(0).flags & (kOperandAbsolute | kOperandNegate), c.factor0);
        EXPECT_EQ(add->Source(1).flags & (kOperandAbsolute | kOperandNegate), c.factor1);
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(Outputs(kit), before);
    }
}

TEST(MultiplyAddFusion, SharedProductsSameRegistersAndImmediatesStay) {
    for (int variant = 0; variant < 3; ++variant) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Float(kit.Op(b, ir_kit::kFloatMultiply, Reg{3}, Reg{1}, Reg{2}));
        KitInstruction* add = Float(kit.Op(b, ir_kit::kFloatAdd, Reg{5}, Reg{4}, Reg{3}));
        if (variant == 1) Kit::SetSource(add, 0, Reg{3});
        if (variant == 2) Kit::SetSource(add, 0, Imm{ir_kit::FloatBits(1.0f)});
        kit.Store(b, Reg{5});
        if (variant == 0) kit.Store(b, Reg{3});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Fuse(kit, &changes), kStatusOk);
        EXPECT_EQ(changes, 0u) << variant;
        EXPECT_EQ(add->opcode, 341u);
    }
}

// An add that reads one element (register flag and sub-register) of a
// product computed per channel cannot take the product's factors: the
// multiply-add would give each channel its own product, not element k.
// A product of elements alone is the same in every channel and fuses.
TEST(MultiplyAddFusion, AnElementReadOfAPerChannelProductStays) {
    const struct {
        const char* name;
        bool wholeFactor;  // the multiply reads all of r1, one element per channel
        bool fuses;
    } cases[] = {
        {"element read of a per-channel product", true, false},
        {"element read of a product of elements", false, true},
    };
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* multiply = kit.Op(b, ir_kit::kFloatMultiply, Reg{3}, Reg{1}, Reg{2});
        multiply->Source(1).subRegister = 3;
        if (c.wholeFactor) multiply->Source(0).flags = 0;
        KitInstruction* add = kit.Op(b, ir_kit::kFloatAdd, Reg{5}, Reg{3}, Reg{4});
        add->Source(0).subRegister = 1;
        kit.Store(b, Reg{5});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Fuse(kit, &changes), kStatusOk) << c.name;
        EXPECT_EQ(add->opcode, c.fuses ? 363u : 341u) << c.name;
        EXPECT_EQ(changes, c.fuses ? 1u : 0u) << c.name;
        if (c.fuses) {
            EXPECT_EQ(add->Source(0).value, 1u);
            EXPECT_EQ(add->Source(1).value, 2u);
            EXPECT_EQ(add->Source(1).subRegister, 3u);
        }
        EXPECT_TRUE(kit.UseDefConsistent()) << c.name;
    }
}

// t = z + (-c) into r4 (z = r1, c = r3), then m = t * y + c into r5
// (y = r2), stored: m, before the kit is finished. The sources read the
// registers whole unless `elements`.
KitInstruction* DifferenceTimesYPlusC(Kit& kit, bool elements, KitInstruction** difference) {
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* d = kit.Op(b, ir_kit::kFloatAdd, Reg{4}, Reg{1}, Reg{3});
    KitInstruction* m = kit.Op(b, 363, Reg{5}, Reg{4}, Reg{2}, Reg{3});
    if (!elements) {
        Float(d);
        Float(m);
    }
    d->Source(1).flags |= kOperandNegate;
    kit.Store(b, Reg{5});
    if (difference != nullptr) *difference = d;
    return m;
}

TEST(InterpolationFusion, MultiplyAddOfADifferenceBecomesLrp) {
    // t = z + (-c); m = t * y + c  ->  lrp(y, z, c)
    Kit kit;
    KitInstruction* m = DifferenceTimesYPlusC(kit, false, nullptr);
    kit.Finish();
    uint32_t changes = 0;
    EXPECT_EQ(Fuse(kit, &changes), kStatusOk);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(m->opcode, 422u);
    EXPECT_EQ(m->Source(0).value, 2u);
    EXPECT_EQ(m->Source(1).value, 1u);
    EXPECT_EQ(m->Source(2).value, 3u);
    EXPECT_FALSE(m->Source(2).IsNegated());
    EXPECT_TRUE(kit.UseDefConsistent());
    // A format field that is not 0 keeps the multiply-add.
    Kit other;
    KitInstruction* m2 = DifferenceTimesYPlusC(other, false, nullptr);
    m2->Destination(0).SetPacking(1);
    other.Finish();
    EXPECT_EQ(Fuse(other), kStatusOk);
    EXPECT_EQ(m2->opcode, 363u);
    // A factor that reads one element of a difference computed per channel
    // keeps the multiply-add.
    Kit third;
    KitInstruction* difference = nullptr;
    KitInstruction* m3 = DifferenceTimesYPlusC(third, true, &difference);
    difference->Source(0).flags = 0;  // all of r1, one element per channel
    m3->Source(0).subRegister = 1;
    third.Finish();
    EXPECT_EQ(Fuse(third), kStatusOk);
    EXPECT_EQ(m3->opcode, 363u);
    EXPECT_EQ(m3->Source(0).value, 4u);
    EXPECT_TRUE(third.UseDefConsistent());
}

}  // namespace

namespace {

TEST(ShiftAndMask, VectorPairReachedThroughASwizzlingMoveComposesSelects) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* inner = kit.Make(8, 163, 1, 2);
    inner->Destination(0).value = 2;
    Kit::SetSource(inner, 0, Reg{1});
    inner->Source(0).channel = 0x1B;  // w, z, y, x
    Kit::SetSource(inner, 1, Imm{4});
    kit.Append(b, inner);
    KitInstruction* move = kit.Make(8, 132, 1, 1);
    move->Destination(0).value = 3;
    Kit::SetSource(move, 0, Reg{2});
    move->Source(0).channel = 0xB1;  // y, x, w, z
    kit.Append(b, move);
    KitInstruction* outer = kit.Make(8, 162, 1, 2);
    outer->Destination(0).value = 4;
    Kit::SetSource(outer, 0, Reg{3});
    Kit::SetSource(outer, 1, Imm{4});
    kit.Append(b, outer);
    kit.Store(b, Reg{4});
    kit.Finish();
    EXPECT_EQ(Combine(kit, false), kStatusOk);
    IRInstruction* folded = nullptr;
    for (IRPosition n = b->Begin(); n != b->End(); n = n->next)
        if (n->instruction->opcode == 159) folded = n->instruction;
    ASSERT_NE(folded, nullptr);
    EXPECT_EQ(folded->Source(0).value, 1u);
    // Channel c reads the inner select named by the move's select c:
    // y, x, w, z of w, z, y, x is z, w, x, y.
    EXPECT_EQ(folded->Source(0).channel, 0x4E);
    EXPECT_EQ(folded->Source(1).value, ~0u << 4);
    EXPECT_TRUE(kit.UseDefConsistent());
}

}  // namespace

}  // namespace instruction_combiner_test
