// Rule families of the instruction combiner over channels: partial-write
// merging and the dot-product rules on four-component instructions,
// element gathering and reassociation on SIMD lanes; each rewrite is run
// before and after on seeded inputs.
#include <gtest/gtest.h>

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/compiler/passes/lane_evaluator.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Plain;
using ir_kit::Reg;
using ir_kit::Vector;
using V = std::vector<uint32_t>;

constexpr uint8_t kXYXY = 0x44;  // x, y, x, y
constexpr uint8_t kZWZW = 0xEE;  // z, w, z, w

CompilerStatus Combine(Kit& kit, bool late, uint32_t* changes = nullptr) {
    InstructionCombiner* pass = nullptr;
    EXPECT_EQ(CreateInstructionCombiner(kit.program, late ? 1 : 0, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(false, true, late, false, late);
    if (changes != nullptr) *changes = pass->changeCount;
    ReleaseInstructionCombiner(&pass);
    return status;
}

KitInstruction* VectorConstant(Kit& kit, IRBlock* b, uint32_t d, uint8_t mask, float value,
                               uint32_t tied = 0, uint8_t tiedChannels = 0) {
    const Imm immediate{lanes::U(value)};
    return Vector(kit, b, 118, d, mask, {{0, kIdentitySwizzle}}, tied, tiedChannels, &immediate);
}

KitInstruction* VectorStore(Kit& kit, IRBlock* b, uint32_t r) {
    return ir_kit::VectorStore(kit, b, lanes::kStore, r);
}

uint32_t Count(IRBlock* b, uint32_t opcode) {
    uint32_t n = 0;
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
        n += p->instruction->opcode == opcode;
    return n;
}

IRInstruction* Find(IRBlock* b, uint32_t opcode) {
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
        if (p->instruction->opcode == opcode) return p->instruction;
    return nullptr;
}

// ---- Partial-write merging ----

TEST(PartialWriteMerging, ComplementaryWritesBecomeOne) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    // d.xy = r1.xyxy + r2.xyxy (old value r9); e.z = r1.zwzw + r2.zwzw (rest d).
    Vector(kit, b, 165, 10, 0x3, {{1, kXYXY}, {2, kXYXY}}, 9, 0xC);
    KitInstruction* second = Vector(kit, b, 165, 11, 0x4, {{1, kZWZW}, {2, kZWZW}}, 10, 0xB);
    VectorStore(kit, b, 11);
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    uint32_t changes = 0;
    EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(Kit::Opcodes(b), (V{165, lanes::kStore}));
    EXPECT_EQ(second->Destination(0).channel & 0xF, 0x7);
    // x, y from the first instruction's selects, z from the second's.
    EXPECT_EQ(second->Source(0).channel, 0xE4);
    EXPECT_EQ(second->Source(2).channel, 0x8);
    EXPECT_EQ(second->Source(2).value, 9u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
}

TEST(PartialWriteMerging, ShapesThatDoNotMerge) {
    enum Variant { kFullMask, kOverlap, kOtherOpcode, kNotNext, kInterpolationNotReplicated };
    for (Variant v : {kFullMask, kOverlap, kOtherOpcode, kNotNext, kInterpolationNotReplicated}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        const uint32_t opcode = v == kInterpolationNotReplicated ? 180 : 165;
        std::vector<std::pair<uint32_t, uint8_t>> first = {{1, kXYXY}, {2, kXYXY}};
        std::vector<std::pair<uint32_t, uint8_t>> second = {{1, kZWZW}, {2, kZWZW}};
        if (opcode == 180) {
            first.push_back({3, kXYXY});
            second.push_back({3, kZWZW});
        }
        KitInstruction* a = Vector(kit, b, opcode, 10, v == kFullMask ? 0xF : 0x3, first);
        if (v == kInterpolationNotReplicated) a->Source(0).flags = kOperandReplicated;
        if (v == kNotNext) VectorStore(kit, b, 10);
        KitInstruction* p = Vector(kit, b, v == kOtherOpcode ? 166 : opcode, 11,
                                   v == kOverlap ? 0x5 : 0x4, second, 10, 0xB);
        if (v == kInterpolationNotReplicated) p->Source(0).flags = kOperandReplicated;
        VectorStore(kit, b, 11);
        if (v == kNotNext) VectorStore(kit, b, 10);
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
        EXPECT_EQ(changes, 0u) << v;
        EXPECT_EQ(Count(b, opcode), v == kOtherOpcode ? 1u : 2u) << v;
    }
}

TEST(PartialWriteMerging, TwoUsersMergeWithTheNextInstruction) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    Vector(kit, b, 166, 10, 0x3, {{1, kXYXY}, {2, kXYXY}});
    KitInstruction* second = Vector(kit, b, 166, 11, 0xC, {{1, kZWZW}, {2, kZWZW}}, 10, 0x3);
    KitInstruction* reader = Vector(kit, b, 132, 12, 0x3, {{10, kIdentitySwizzle}});
    VectorStore(kit, b, 11);
    VectorStore(kit, b, 12);
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    uint32_t changes = 0;
    EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(second->Destination(0).channel & 0xF, 0xF);
    // Every other reader of the first result reads the merged one.
    EXPECT_EQ(reader->Source(0).value, 11u);
    EXPECT_EQ(Count(b, 166), 1u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
}

// A partial write whose other channels were never given a value (no tied
// source, or an absent one) merged into its only reader: the channels that
// neither writes stay without a value, and nothing reads the first write's
// register any more, which goes. Were the reader to keep them from that
// register, it would read channels nothing defines once the first write is
// removed as unread.
TEST(PartialWriteMerging, ChannelsNeitherWriteKeepNoUndefinedOldValue) {
    for (const bool absentTie : {false, true}) {
        SCOPED_TRACE(absentTie ? "absent tied source" : "no tied source");
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* first = VectorConstant(kit, b, 10, 0x8, 0.0f, absentTie ? 9 : 0, 0x7);
        KitInstruction* second = VectorConstant(kit, b, 11, 0x5, 0.0f, 10, 0xA);
        VectorStore(kit, b, 11);
        kit.Finish();
        if (absentTie) {
            ASSERT_EQ(first->UnregisterFromUseDefTable(kit.program->useDefTable), kStatusOk);
            IROperand& t = first->Source(first->FirstTiedSource());
            t.registerCount = 0;
            t.channel = 0;
            t.value = 0;
            ASSERT_EQ(first->RegisterInUseDefTable(kit.program->useDefTable), kStatusOk);
        }
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
        EXPECT_EQ(changes, 1u);
        EXPECT_EQ(second->Destination(0).channel & 0xF, 0xD);
        const IROperand& tied = second->Source(second->FirstTiedSource());
        EXPECT_EQ(tied.registerCount, 0u);
        EXPECT_EQ(tied.channel, 0u);
        EXPECT_EQ(kit.program->useDefTable->CountUses(10), 0u);
        EXPECT_EQ(Count(b, 118), 1u);
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

TEST(PartialWriteMerging, MergeOfTwoEqualLoadsIsTheKeptValue) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    const Imm address{77};
    Vector(kit, b, lanes::kCopy, 1, 0xF, {{0, kIdentitySwizzle}}, 0, 0, &address);
    Vector(kit, b, lanes::kCopy, 2, 0xF, {{0, kIdentitySwizzle}}, 0, 0, &address);
    Vector(kit, b, 132, 10, 0x3, {{1, kIdentitySwizzle}}, 2, 0xC);
    KitInstruction* reader = VectorStore(kit, b, 10);
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    uint32_t changes = 0;
    EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
    EXPECT_EQ(changes, 1u);
    EXPECT_EQ(reader->Source(0).value, 2u);
    EXPECT_EQ(Count(b, 132), 0u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
}

// ---- Dot products ----

struct DotCase {
    const char* name;
    uint32_t opcode;
    // Channels of r2 (the second factor) known to be 0.0, and of r1 known
    // to be 1.0.
    uint8_t zeroIn2, oneIn1, oneIn2;
    uint32_t expected;
    uint8_t select0, select1;
    bool swapped;
};

TEST(DotProductRules, KnownZerosAndOnes) {
    const DotCase cases[] = {
        // dot3 with b.y = 0: z's selects move into y.
        {"dot3-y", 170, 0x2, 0, 0, 169, 0xF8, 0xF8, false},
        {"dot2-both", 169, 0x3, 0, 0, 132, 0, 0, false},
        {"dot4-three", 171, 0xB, 0, 0, 166, 0xAA, 0xAA, false},
        // dot4 with a.y = 1: selects y and w exchange in both sources.
        {"dot4-one-a", 171, 0, 0x2, 0, 172, 0x6C, 0x6C, false},
        {"dot4-one-b", 171, 0, 0, 0x2, 172, 0x6C, 0x6C, true},
        {"dot4-none", 171, 0, 0, 0, 171, 0xE4, 0xE4, false},
    };
    for (const DotCase& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        // r1 and r2: loaded values, with the constant channels on top.
        Vector(kit, b, lanes::kCopy, 3, 0xF, {{50, kIdentitySwizzle}});
        Vector(kit, b, lanes::kCopy, 4, 0xF, {{60, kIdentitySwizzle}});
        if (c.oneIn1 != 0)
            VectorConstant(kit, b, 1, c.oneIn1, 1.0f, 3, static_cast<uint8_t>(~c.oneIn1 & 0xF));
        else
            Vector(kit, b, 132, 1, 0xF, {{3, kIdentitySwizzle}});
        if (c.zeroIn2 != 0)
            VectorConstant(kit, b, 2, c.zeroIn2, 0.0f, 4, static_cast<uint8_t>(~c.zeroIn2 & 0xF));
        else if (c.oneIn2 != 0)
            VectorConstant(kit, b, 2, c.oneIn2, 1.0f, 4, static_cast<uint8_t>(~c.oneIn2 & 0xF));
        else
            Vector(kit, b, 132, 2, 0xF, {{4, kIdentitySwizzle}});
        KitInstruction* dot =
            Vector(kit, b, c.opcode, 10, 0x1, {{1, kIdentitySwizzle}, {2, kIdentitySwizzle}});
        dot->kindScratchWord = 5;
        VectorStore(kit, b, 10);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, false), kStatusOk) << c.name;
        IRInstruction* now = Find(b, c.expected);
        ASSERT_NE(now, nullptr) << c.name;
        EXPECT_EQ(now->Destination(0).value, 10u);
        if (c.expected == 132) {
            EXPECT_TRUE(now->Source(0).IsImmediate()) << c.name;
            EXPECT_EQ(now->Source(0).value, 0u);
        } else {
            EXPECT_EQ(now->kindScratchWord, 5u) << c.name;
            EXPECT_EQ(now->Source(0).value, c.swapped ? 2u : 1u) << c.name;
            EXPECT_EQ(now->Source(0).channel, c.select0) << c.name;
            EXPECT_EQ(now->Source(1).channel, c.select1) << c.name;
        }
        EXPECT_TRUE(kit.UseDefConsistent()) << c.name;
        // Dropped products of 0.0 may change the sign of a zero sum.
        EXPECT_TRUE(lanes::NearlyEqual(lanes::OutputsForSeeds(b), before)) << c.name;
    }
}

TEST(DotProductRules, ThreeComponentProductPlusOperandBecomesFourComponent) {
    for (bool partnerIsOne : {true, false}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Vector(kit, b, lanes::kCopy, 3, 0xF, {{50, kIdentitySwizzle}});
        // r2.w = 1.0 (or 2.0) over loaded values.
        VectorConstant(kit, b, 2, 0x8, partnerIsOne ? 1.0f : 2.0f, 3, 0x7);
        Vector(kit, b, lanes::kCopy, 1, 0xF, {{60, kIdentitySwizzle}});
        // dot3(r1.xyzx, r2) + r1.x: the fourth product r1.x * r2.w.
        Vector(kit, b, 170, 10, 0x1, {{1, 0x24}, {2, kIdentitySwizzle}});
        KitInstruction* add = Vector(kit, b, 165, 11, 0x1, {{10, 0x00}, {1, 0x40}});
        VectorStore(kit, b, 11);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, false), kStatusOk);
        IRInstruction* fused = Find(b, 171);
        if (!partnerIsOne) {
            EXPECT_EQ(fused, nullptr);
            EXPECT_EQ(Find(b, 165), add);
            continue;
        }
        ASSERT_NE(fused, nullptr);
        EXPECT_EQ(fused->Destination(0).value, 11u);
        EXPECT_EQ(Find(b, 165), nullptr);
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    }
}

// ---- Multiply-add and interpolation fusion, vector mode ----

CompilerStatus FuseInPlace(Kit& kit) {
    InstructionCombiner* pass = nullptr;
    EXPECT_EQ(CreateInstructionCombiner(kit.program, 0, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(true, true, false, false, false);
    ReleaseInstructionCombiner(&pass);
    return status;
}

TEST(VectorFusion, ProductReadThroughSelectsBecomesAMultiplyAdd) {
    for (bool sharedProduct : {false, true}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Vector(kit, b, 166, 3, 0xF, {{1, kIdentitySwizzle}, {2, 0x1B}});
        KitInstruction* add = Vector(kit, b, 165, 5, 0xF, {{4, kIdentitySwizzle}, {3, 0xB1}});
        add->Source(1).flags = kOperandNegate;
        VectorStore(kit, b, 5);
        if (sharedProduct) VectorStore(kit, b, 3);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(FuseInPlace(kit), kStatusOk);
        EXPECT_EQ(add->opcode, sharedProduct ? 165u : 180u);
        if (!sharedProduct) {
            EXPECT_EQ(add->Source(0).value, 1u);
            EXPECT_EQ(add->Source(1).value, 2u);
            EXPECT_EQ(add->Source(2).value, 4u);
            // y, x, w, z of (x, y, z, w) and of (w, z, y, x).
            EXPECT_EQ(add->Source(0).channel, 0xB1);
            EXPECT_EQ(add->Source(1).channel, 0x4E);
            EXPECT_TRUE(add->Source(0).IsNegated());
        }
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    }
}

TEST(VectorFusion, MultiplyAddOfADifferenceBecomesAnInterpolation) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    // t = z + (-c); m = t * y + c  ->  lrp(y, z, c)
    KitInstruction* difference =
        Vector(kit, b, 165, 4, 0xF, {{1, kIdentitySwizzle}, {3, kIdentitySwizzle}});
    difference->Source(1).flags = kOperandNegate;
    KitInstruction* m = Vector(
        kit, b, 180, 5, 0xF, {{4, kIdentitySwizzle}, {2, kIdentitySwizzle}, {3, kIdentitySwizzle}});
    VectorStore(kit, b, 5);
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    EXPECT_EQ(FuseInPlace(kit), kStatusOk);
    EXPECT_EQ(m->opcode, 206u);
    EXPECT_EQ(m->Source(0).value, 2u);
    EXPECT_EQ(m->Source(1).value, 1u);
    EXPECT_EQ(m->Source(2).value, 3u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
}

// A factor that reads the difference z + (-c) through a swizzle reads c in
// that order: an interpolation only when the addend reads c in it too.
TEST(VectorFusion, ASwizzledDifferenceIsAnInterpolationOnlyOfTheSameSwizzle) {
    constexpr uint8_t kXwzy = 0x6C;
    struct Case {
        const char* name;
        uint8_t factor, addend;  // the multiply-add's selects of t and of c
        uint32_t opcode;         // after the combiner
    };
    const Case cases[] = {
        {"t.xwzy * y + c", kXwzy, kIdentitySwizzle, 180},
        {"t.xwzy * y + c.xwzy", kXwzy, kXwzy, 206},
        {"t.wzyx * y + c.xwzy", 0x1B, kXwzy, 180},
    };
    for (const Case& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* difference =
            Vector(kit, b, 165, 4, 0xF, {{1, kIdentitySwizzle}, {3, kIdentitySwizzle}});
        difference->Source(1).flags = kOperandNegate;
        KitInstruction* m =
            Vector(kit, b, 180, 5, 0xF, {{4, c.factor}, {2, kIdentitySwizzle}, {3, c.addend}});
        VectorStore(kit, b, 5);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(FuseInPlace(kit), kStatusOk) << c.name;
        EXPECT_EQ(m->opcode, c.opcode) << c.name;
        if (c.opcode == 206) {
            EXPECT_EQ(m->Source(1).value, 1u) << c.name;
            EXPECT_EQ(m->Source(1).channel, kXwzy) << c.name;
            EXPECT_EQ(m->Source(2).value, 3u) << c.name;
            EXPECT_EQ(m->Source(2).channel, kXwzy) << c.name;
        }
        EXPECT_TRUE(kit.UseDefConsistent()) << c.name;
        EXPECT_EQ(lanes::OutputsForSeeds(b), before) << c.name;
    }
}

// ---- Element gathering ----

TEST(ElementGathering, UniformOperationsOnElementsBecomeOneSimd8Operation) {
    Kit kit;
    kit.layout->registersAfterPayload = 100;
    IRBlock* b = kit.Blocks(1)[0];
    std::vector<KitInstruction*> members;
    for (uint8_t e : {0, 1, 2}) {
        KitInstruction* m = kit.Op(b, 342, Reg{10u + e}, Reg{1}, Imm{lanes::U(2.0f)});
        m->Source(0).subRegister = e;
        members.push_back(m);
    }
    // A copy keeps reading the member's own result.
    IRInstruction* copy = kit.Move(b, 14, 10);
    std::vector<KitInstruction*> stores;
    for (uint32_t r : {10u, 11u, 12u, 14u}) stores.push_back(kit.Store(b, Reg{r}));
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    uint32_t changes = 0;
    EXPECT_EQ(Combine(kit, true, &changes), kStatusOk);
    EXPECT_EQ(changes, 1u);
    IRInstruction* gathered = b->Begin()->instruction;
    EXPECT_EQ(gathered->opcode, 342u);
    EXPECT_EQ(gathered->Destination(0).value, 100u);
    EXPECT_FALSE(gathered->Source(0).IsScalar());
    EXPECT_EQ(gathered->Source(0).value, 1u);
    for (uint8_t e = 0; e < 3; ++e) {
        EXPECT_EQ(stores[e]->Source(0).value, 100u);
        EXPECT_EQ(stores[e]->Source(0).subRegister, e);
    }
    EXPECT_EQ(copy->Source(0).value, 10u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
}

TEST(ElementGathering, ASingleOrUnlikeCandidateFormsNoGroup) {
    // Alone; another opcode; another immediate; the same element twice.
    for (int variant = 0; variant < 4; ++variant) {
        Kit kit;
        kit.layout->registersAfterPayload = 100;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* first = kit.Op(b, 342, Reg{10}, Reg{1}, Imm{lanes::U(2.0f)});
        if (variant != 0) {
            KitInstruction* other = kit.Op(b, variant == 1 ? 341 : 342, Reg{11}, Reg{1},
                                           Imm{lanes::U(variant == 2 ? 3.0f : 2.0f)});
            other->Source(0).subRegister = variant == 3 ? 0 : 1;
            kit.Store(b, Reg{11});
        }
        kit.Store(b, Reg{10});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, true, &changes), kStatusOk);
        EXPECT_EQ(changes, 0u) << variant;
        EXPECT_EQ(b->Begin()->instruction, first);
    }
}

// ---- Reassociation ----

TEST(Reassociation, SharedOperandsAreCombinedOnce) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    // (x + s) + u and (y + s) + u.
    Plain(kit.Op(b, 341, Reg{10}, Reg{1}, Reg{3}));
    Plain(kit.Op(b, 341, Reg{11}, Reg{2}, Reg{3}));
    Plain(kit.Op(b, 341, Reg{12}, Reg{10}, Reg{4}));
    Plain(kit.Op(b, 341, Reg{13}, Reg{11}, Reg{4}));
    kit.Store(b, Reg{12});
    kit.Store(b, Reg{13});
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    uint32_t changes = 0;
    EXPECT_EQ(Combine(kit, true, &changes), kStatusOk);
    EXPECT_GE(changes, 1u);
    // N = s + u into the first member's register, before the first final
    // add; each final add reads N.
    ASSERT_EQ(Kit::Opcodes(b), (V{341, 341, 341, ir_kit::kStore, ir_kit::kStore}));
    IRInstruction* n = b->Begin()->instruction;
    EXPECT_EQ(n->Source(0).value, 3u);
    EXPECT_EQ(n->Source(1).value, 4u);
    EXPECT_EQ(n->Destination(0).value, 10u);
    IRInstruction* r0 = b->Begin()->next->instruction;
    EXPECT_EQ(r0->Source(0).value, 1u);
    EXPECT_EQ(r0->Source(1).value, 10u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
}

TEST(Reassociation, ImmediateFactorsFoldAndAMultiplyAddGetsAMove) {
    for (bool withMultiplyAdd : {false, true}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        const uint32_t two = lanes::U(2.0f), three = lanes::U(3.0f);
        Plain(kit.Op(b, 342, Reg{10}, Reg{1}, Imm{two}));
        Plain(kit.Op(b, 342, Reg{11}, Reg{2}, Imm{two}));
        Plain(kit.Op(b, 342, Reg{12}, Reg{10}, Imm{three}));
        if (withMultiplyAdd)
            Plain(kit.Op(b, 363, Reg{13}, Reg{11}, Imm{three}, Reg{5}));
        else
            Plain(kit.Op(b, 342, Reg{13}, Reg{11}, Imm{three}));
        kit.Store(b, Reg{12});
        kit.Store(b, Reg{13});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, true), kStatusOk);
        const uint32_t six = lanes::U(6.0f);
        if (withMultiplyAdd) {
            IRInstruction* move = Find(b, 306);
            ASSERT_NE(move, nullptr);
            EXPECT_EQ(move->Source(0).value, six);
            EXPECT_EQ(move->Destination(0).value, 10u);
        } else {
            EXPECT_EQ(Kit::Opcodes(b), (V{342, 342, ir_kit::kStore, ir_kit::kStore}));
            for (IRPosition p = b->Begin(); p->instruction->opcode == 342; p = p->next)
                EXPECT_EQ(p->instruction->Source(1).value, six);
        }
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before) << withMultiplyAdd;
    }
}

TEST(Reassociation, RunsThatDoNotQualifyStay) {
    enum Variant { kNoSharedSource, kReciprocalFactor, kProductFeedsAdd };
    for (Variant v : {kNoSharedSource, kReciprocalFactor, kProductFeedsAdd}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        const uint32_t opcode = v == kProductFeedsAdd ? 341 : 342;
        if (v == kReciprocalFactor) Plain(kit.Op(b, 311, Reg{3}, Reg{6}));
        Plain(kit.Op(b, 342, Reg{10}, Reg{1}, Reg{3}));
        Plain(kit.Op(b, 342, Reg{11}, Reg{2}, Reg{v == kNoSharedSource ? 7u : 3u}));
        Plain(kit.Op(b, opcode, Reg{12}, Reg{10}, Reg{4}));
        Plain(kit.Op(b, opcode, Reg{13}, Reg{11}, Reg{4}));
        kit.Store(b, Reg{12});
        kit.Store(b, Reg{13});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, true, &changes), kStatusOk);
        EXPECT_EQ(changes, 0u) << v;
    }
}

TEST(Reassociation, SecondFormSharesTheProductOfBothSharedOperands) {
    Kit kit;
    IRBlock* b = kit.Blocks(1)[0];
    // (t_i + s) + (w_i + v) for i = 0, 1.
    Plain(kit.Op(b, 341, Reg{10}, Reg{1}, Reg{5}));
    Plain(kit.Op(b, 341, Reg{11}, Reg{2}, Reg{5}));
    Plain(kit.Op(b, 341, Reg{20}, Reg{3}, Reg{6}));
    Plain(kit.Op(b, 341, Reg{21}, Reg{4}, Reg{6}));
    Plain(kit.Op(b, 341, Reg{30}, Reg{10}, Reg{20}));
    Plain(kit.Op(b, 341, Reg{31}, Reg{11}, Reg{21}));
    kit.Store(b, Reg{30});
    kit.Store(b, Reg{31});
    kit.Finish();
    const auto before = lanes::OutputsForSeeds(b);
    uint32_t changes = 0;
    EXPECT_EQ(Combine(kit, true, &changes), kStatusOk);
    EXPECT_GE(changes, 1u);
    // N = s + v sits before the first inner add.
    IRInstruction* n = nullptr;
    for (IRPosition p = b->Begin(); p != b->End(); p = p->next)
        if (p->instruction->Source(0).value == 5u && p->instruction->Source(1).value == 6u)
            n = p->instruction;
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->Destination(0).value, 10u);
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(lanes::OutputsForSeeds(b), before);
}

}  // namespace

namespace {

TEST(CombineProtection, ProducersAndTheGuardingBranchAreProtected) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(4);
    Kit::Edge(b[0], b[1]);
    Kit::Edge(b[0], b[2]);
    Kit::Edge(b[1], b[3]);
    Kit::Edge(b[2], b[3]);
    KitInstruction* one = kit.Constant(b[0], 1, 5);
    KitInstruction* condition = kit.Constant(b[0], 9, 1);
    ir_kit::KitFlow* branch = kit.Make<ir_kit::KitFlow>(3, 51, 0, 1);
    Kit::SetSource(branch, 0, Reg{9});
    kit.Append(b[0], branch);
    KitInstruction* sum = kit.Op(b[1], 341, Reg{2}, Reg{1}, Reg{1});
    KitInstruction* other = kit.Op(b[2], 341, Reg{3}, Reg{1}, Reg{1});
    kit.Store(b[3], Reg{2}, Reg{3});
    kit.Finish();
    InstructionCombiner* pass = nullptr;
    ASSERT_EQ(CreateInstructionCombiner(kit.program, 0, &pass), kStatusOk);
    pass->MarkProtectedProducers(2);
    ReleaseInstructionCombiner(&pass);
    constexpr uint8_t kProtected = 0x04;
    for (IRInstruction* i : std::initializer_list<IRInstruction*>{sum, one, branch, condition})
        EXPECT_NE(i->flags & kProtected, 0) << i->opcode;
    EXPECT_EQ(other->flags & kProtected, 0);
}

TEST(CombineProtection, ProtectedInstructionsSkipTheUnflaggedRules) {
    for (bool protect : {false, true}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Plain(kit.Op(b, 342, Reg{3}, Reg{1}, Reg{2}));
        KitInstruction* add = Plain(kit.Op(b, 341, Reg{5}, Reg{4}, Reg{3}));
        if (protect) add->flags |= 0x04;
        kit.Store(b, Reg{5});
        kit.Finish();
        EXPECT_EQ(FuseInPlace(kit), kStatusOk);
        EXPECT_EQ(add->opcode, protect ? 341u : 363u);
    }
}

}  // namespace

// ---- Minimum and maximum ----

namespace {

// Host model of the choice by class: denormals count as zero, a NaN loses
// (two NaNs give b); ties go to a for the maximum and to b for the
// minimum, but -0.0 against +0.0 is below it.
uint32_t HostChoice(uint32_t a, uint32_t b, bool maximum) {
    const auto isNaN = [](uint32_t v) { return std::isnan(lanes::F(v)); };
    if (isNaN(a)) return b;
    if (isNaN(b)) return a;
    const auto flush = [](uint32_t v) {
        return std::fpclassify(lanes::F(v)) == FP_SUBNORMAL ? 0.0f : lanes::F(v);
    };
    const float x = flush(a), y = flush(b);
    if (x != y) return (x > y) == maximum ? a : b;
    if (a == 0x80000000u && b == 0) return maximum ? b : a;
    if (ClassifyFloat(a) == kFloatNegativeNormal || ClassifyFloat(a) == kFloatPositiveNormal)
        return b;  // equal normals: one value
    return maximum ? a : b;
}

TEST(MinMaxRules, ChoiceByClassAgreesWithHostArithmetic) {
    // One pattern of each class, in class order, and a second normal of each
    // sign.
    const uint32_t samples[] = {0xFF800000u, lanes::U(-2.5f), 0x80000003u,    0x80000000u,
                                0u,          0x00000005u,     lanes::U(3.0f), 0x7F800000u,
                                0x7FC00001u, lanes::U(-7.0f), lanes::U(0.5f)};
    for (uint32_t c = 0; c < 9; ++c) EXPECT_EQ(ClassifyFloat(samples[c]), c);
    for (uint32_t a : samples) {
        for (uint32_t b : samples) {
            EXPECT_EQ(FloatMaximumByClass(a, b), HostChoice(a, b, true))
                << std::hex << a << " " << b;
            EXPECT_EQ(FloatMinimumByClass(a, b), HostChoice(a, b, false))
                << std::hex << a << " " << b;
        }
    }
    EXPECT_EQ(FloatMaximumByClass(0u, 5u), 0u);
    EXPECT_EQ(FloatMaximumByClass(0x80000000u, 0u), 0u);
    EXPECT_EQ(FloatMinimumByClass(0x7FC00000u, lanes::U(2.0f)), lanes::U(2.0f));
}

TEST(MinMaxRules, NarrowFoldsCompareTheLowBits) {
    EXPECT_EQ(FoldScalarMinMax(387, 240, 16), 16u);
    EXPECT_EQ(FoldScalarMinMax(388, 240, 16), 240u);
    EXPECT_EQ(FoldScalarMinMax(392, 65535, 1), 0xFFFFFFFFu);
    EXPECT_EQ(FoldScalarMinMax(383, static_cast<uint32_t>(-3), 2), 2u);
    EXPECT_EQ(FoldScalarMinMax(384, static_cast<uint32_t>(-3), 2), static_cast<uint32_t>(-3));
    EXPECT_EQ(FoldScalarMinMax(500, 1, 2), 0u);
}

KitInstruction* Typed(KitInstruction* i, uint32_t type) {
    i->dataType = type;
    i->resultType = type;
    return i;
}

TEST(MinMaxRules, NestedOperationsWithConstantsFold) {
    const struct {
        uint32_t opcode, inner, outer, folded;
        bool constantsBoth;
    } cases[] = {{383, 2, 5, 5, false},
                 {390, static_cast<uint32_t>(-1), 3, static_cast<uint32_t>(-1), false},
                 {383, 2, 5, 0, true}};
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Typed(Plain(kit.Op(b, c.opcode, Reg{10}, Reg{1}, Imm{c.inner})), kIRTypeS32);
        KitInstruction* outer =
            Typed(Plain(kit.Op(b, c.opcode, Reg{11}, Reg{10}, Imm{c.outer})), kIRTypeS32);
        if (c.constantsBoth) Kit::SetSource(outer, 0, Imm{7});
        kit.Store(b, Reg{11});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
        if (c.constantsBoth) {
            EXPECT_EQ(changes, 0u);
            continue;
        }
        EXPECT_EQ(changes, 1u);
        EXPECT_EQ(outer->Source(0).value, 1u);
        EXPECT_EQ(outer->Source(1).value, c.folded);
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    }
}

TEST(MinMaxRules, FullRangeClampsBecomeSaturatingMoves) {
    const uint32_t one = lanes::U(1.0f), zero = 0;
    const struct {
        const char* name;
        uint32_t inner, outer, innerConstant, outerConstant, type;
        uint32_t move;  // 0: no rewrite
        // The evaluator's registers are 32 bits wide: an 8-bit clamp of a
        // wider pattern is not the 8-bit value it stands for.
        bool values = true;
    } cases[] = {
        {"float", 382, 389, zero, one, kIRTypeFloat, 306},
        {"float reversed", 389, 382, one, zero, kIRTypeFloat, 306},
        {"float wrong bounds", 382, 389, one, zero, kIRTypeFloat, 0},
        {"signed", 383, 390, 0x80000000u, 0x7FFFFFFFu, kIRTypeS32, 300},
        {"unsigned 8 high bits", 388, 395, 0x1200, 0x34FF, 2, 301, false},
        {"no typed move", 382, 389, zero, one, 0, 0},
    };
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Typed(Plain(kit.Op(b, c.inner, Reg{10}, Reg{1}, Imm{c.innerConstant})), c.type);
        Typed(Plain(kit.Op(b, c.outer, Reg{11}, Reg{10}, Imm{c.outerConstant})), c.type);
        kit.Store(b, Reg{11});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, true), kStatusOk) << c.name;
        IRInstruction* first = b->Begin()->instruction;
        if (c.move == 0) {
            EXPECT_EQ(b->InstructionCount(), 3u) << c.name;
            continue;
        }
        ASSERT_EQ(Kit::Opcodes(b), (V{c.move, ir_kit::kStore})) << c.name;
        EXPECT_TRUE(first->Destination(0).IsSaturated()) << c.name;
        EXPECT_EQ(first->Source(0).value, 1u);
        EXPECT_EQ(first->Destination(0).value, 11u);
        EXPECT_TRUE(kit.UseDefConsistent());
        if (c.values) {
            EXPECT_EQ(lanes::OutputsForSeeds(b), before) << c.name;
        }
    }
    {  // a saturated inner operation blocks the rule
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Plain(kit.Op(b, 382, Reg{10}, Reg{1}, Imm{zero}))->Destination(0).subRegister =
            kOperandSaturate;
        Plain(kit.Op(b, 389, Reg{11}, Reg{10}, Imm{one}));
        kit.Store(b, Reg{11});
        kit.Finish();
        EXPECT_EQ(Combine(kit, true), kStatusOk);
        EXPECT_EQ(b->InstructionCount(), 3u);
    }
}

TEST(MinMaxRules, VectorFoldWritesDifferingChannelsBackIntoThePackedMove) {
    for (bool representable : {true, false}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        // Packed 1.0, 2.0, 0.5, 31.0 and, inside, 2.0 in every channel.
        const uint32_t packed = representable ? 0x7F204030u : 0x7F204031u;
        const Imm word{packed};
        Vector(kit, b, 119, 5, 0xF, {{0, kIdentitySwizzle}}, 0, 0, &word);
        const Imm two{lanes::U(2.0f)};
        KitInstruction* inner = kit.Make(8, 187, 1, 2);
        inner->Destination(0).value = 10;
        Kit::SetSource(inner, 0, Reg{1});
        inner->Source(0).flags = 0;
        Kit::SetSource(inner, 1, two);
        kit.Append(b, inner);
        KitInstruction* outer =
            Vector(kit, b, 187, 11, 0xF, {{10, kIdentitySwizzle}, {5, kIdentitySwizzle}});
        VectorStore(kit, b, 11);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
        EXPECT_TRUE(kit.UseDefConsistent());
        if (!representable) {
            // 1.0625 folds against 2.0 to 2.0 and stays representable; the
            // rewrite is made only when every channel's result encodes.
            continue;
        }
        EXPECT_EQ(changes, 1u);
        EXPECT_EQ(outer->Source(0).value, 1u);
        // max(1, 2), max(2, 2), max(0.5, 2), max(31, 2) = 2, 2, 2, 31.
        EXPECT_EQ(Find(b, 119)->Source(0).value, 0x7F404040u);
    }
}

// ---- Bitfield, mask and select ----

TEST(BitfieldRules, NestedExtractsBecomeOne) {
    // The signed extract (618) of an outer field above the inner one is the
    // inner field's sign bit (bit 31 when the inner field reaches past it).
    const struct {
        uint32_t innerWidth, innerOffset, outerWidth, outerOffset, width, offset, signedWidth,
            signedOffset;
    } cases[] = {{16, 8, 8, 4, 8, 12, 8, 12},
                 {8, 4, 8, 4, 4, 8, 4, 8},
                 {8, 30, 8, 8, 0, 32, 1, 31},
                 {13, 18, 13, 18, 0, 32, 1, 30}};
    for (const auto& c : cases) {
        for (uint32_t opcode : {617u, 618u}) {
            const uint32_t width = opcode == 618 ? c.signedWidth : c.width;
            const uint32_t offset = opcode == 618 ? c.signedOffset : c.offset;
            Kit kit;
            kit.layout->registersAfterPayload = 100;
            IRBlock* b = kit.Blocks(1)[0];
            Typed(Plain(kit.Op(b, opcode, Reg{10}, Imm{c.innerWidth}, Imm{c.innerOffset}, Reg{1})),
                  kIRTypeU32);
            KitInstruction* outer = Typed(
                Plain(kit.Op(b, opcode, Reg{11}, Imm{c.outerWidth}, Imm{c.outerOffset}, Reg{10})),
                kIRTypeU32);
            kit.Store(b, Reg{11});
            kit.Finish();
            const auto before = lanes::OutputsForSeeds(b);
            uint32_t changes = 0;
            EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
            EXPECT_EQ(changes, 1u);
            ASSERT_EQ(Kit::Opcodes(b), (V{opcode == 617 ? 301u : 300u, opcode == 617 ? 301u : 300u,
                                          opcode, ir_kit::kStore}));
            EXPECT_EQ(b->Begin()->instruction->Source(0).value, width);
            EXPECT_EQ(b->Begin()->next->instruction->Source(0).value, offset);
            // The extract reads the constants as scalars: every channel has them.
            EXPECT_TRUE(b->Begin()->instruction->AllChannels());
            EXPECT_TRUE(b->Begin()->next->instruction->AllChannels());
            EXPECT_EQ(outer->Source(2).value, 1u);
            EXPECT_TRUE(kit.UseDefConsistent());
            if (offset < 32) {
                EXPECT_EQ(lanes::OutputsForSeeds(b), before);
            }
        }
    }
}

TEST(BitfieldRules, ShiftOfAnInsertIntoZeroBecomesAMask) {
    // Width, then the mask of the rewrite (0: none, the field does not fit
    // above the shift of 4 or is empty).
    const struct { uint32_t width, mask; } cases[] = {{8, 0xFF}, {28, 0x0FFFFFFF}, {32, 0}, {0, 0}};
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        // The base is a register known to hold 0.
        kit.Constant(b, 3, 0);
        Typed(Plain(kit.Op(b, 623, Reg{10}, Imm{c.width}, Imm{4}, Reg{1}, Reg{3})), kIRTypeU32);
        Typed(Plain(kit.Op(b, 339, Reg{11}, Reg{10}, Imm{4})), kIRTypeU32);
        kit.Store(b, Reg{11});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
        EXPECT_EQ(changes, c.mask != 0 ? 1u : 0u) << c.width;
        if (c.mask != 0) {
            ASSERT_EQ(Kit::Opcodes(b), (V{334, ir_kit::kStore}));
            EXPECT_EQ(b->Begin()->instruction->Source(1).value, c.mask);
            EXPECT_TRUE(kit.UseDefConsistent());
        }
        EXPECT_EQ(lanes::OutputsForSeeds(b), before) << c.width;
    }
}

// A sampler response split into four parts that go whole, in order, to a
// store: the message delivers its result itself and the splitter and the
// store go. A store taking the parts in another order, a part read
// elsewhere, an early run or a product of family 16 leave all three.
TEST(MessageRules, AMessageSplitIntoAStoreDeliversItsResult) {
    enum Case { kFolds, kOtherOrder, kPartReadElsewhere, kEarly, kOldProduct };
    for (Case c : {kFolds, kOtherOrder, kPartReadElsewhere, kEarly, kOldProduct}) {
        Kit kit;
        kit.program->platform.words[0] = c == kOldProduct ? 16 : 17;
        IRBlock* b = kit.Blocks(1)[0];
        SimdSamplerArguments arguments;
        arguments.coordinateCount = 2;
        Kind18Instruction* a = nullptr;
        ASSERT_EQ(CreateKind18Instruction(&kit.program->arena, 402, 8, arguments, {}, 1,
                                          kit.platform, &a),
                  kStatusOk);
        for (uint32_t s = 0; s < a->sourceCount; ++s) Kit::SetSource(a, s, Reg{1});
        a->Destination(0).value = 10;
        a->Destination(1).value = 100;
        kit.Append(b, a);
        IRInstruction* q = nullptr;
        ASSERT_EQ(CreateKind2Instruction(&kit.program->arena, 49, 8, 4, 1, &q, kit.platform),
                  kStatusOk);
        q->Source(0).value = 10;
        for (uint32_t k = 0; k < 4; ++k) q->Destination(k).value = 20 + k;
        kit.Append(b, q);
        KitInstruction* r = kit.Make(16, 755, 0, 4);
        r->sideEffects = true;
        for (uint32_t k = 0; k < 4; ++k)
            Kit::SetSource(r, k, Reg{c == kOtherOrder ? 23 - k : 20 + k});
        kit.Append(b, r);
        if (c == kPartReadElsewhere) kit.Store(b, Reg{22});
        kit.Finish();
        InstructionCombiner* pass = nullptr;
        ASSERT_EQ(CreateInstructionCombiner(kit.program, 1, &pass), kStatusOk);
        const bool late = c != kEarly;
        EXPECT_EQ(pass->Run(false, false, false, true, late), kStatusOk);
        const uint32_t changes = pass->changeCount;
        ReleaseInstructionCombiner(&pass);
        const auto* options = static_cast<Kind18Instruction11*>(a);
        if (c == kFolds) {
            EXPECT_EQ(changes, 1u);
            EXPECT_EQ(Kit::Opcodes(b), (V{402}));
            EXPECT_EQ(a->Destination(0).registerCount, 0);
            EXPECT_EQ(options->optionA, 1);
            EXPECT_EQ(options->optionB, 1);
        } else {
            EXPECT_EQ(changes, 0u) << c;
            EXPECT_EQ(Count(b, 755), 1u) << c;
            EXPECT_EQ(a->Destination(0).registerCount, 4) << c;
            EXPECT_EQ(options->optionA, 0) << c;
        }
        EXPECT_TRUE(kit.UseDefConsistent()) << c;
    }
}

TEST(BitfieldRules, InterpolationBetweenEqualOperandsIsAMove) {
    for (bool sameSelects : {true, false}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* lrp = Plain(kit.Op(b, 422, Reg{10}, Reg{1}, Reg{2}, Reg{2}));
        if (!sameSelects) lrp->Source(2).channel = 0x00;
        kit.Store(b, Reg{10});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, false), kStatusOk);
        EXPECT_EQ(Kit::Opcodes(b), (V{sameSelects ? 306u : 422u, ir_kit::kStore}));
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    }
}

}  // namespace

// ---- Math functions ----

namespace {

TEST(MathRules, ExponentialOfAScaledLogarithmBecomesAPower) {
    enum Variant {
        kImmediateFactor,
        kLogarithmSecond,
        kNegatedFactor,
        kAbsoluteLog,
        kSaturated,
        kNegatedExp
    };
    for (Variant v : {kImmediateFactor, kLogarithmSecond, kNegatedFactor, kAbsoluteLog, kSaturated,
                      kNegatedExp}) {
        Kit kit;
        kit.layout->registersAfterPayload = 100;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* log = Plain(kit.Op(b, 310, Reg{10}, Reg{1}));
        if (v == kAbsoluteLog) log->Source(0).flags |= kOperandAbsolute;
        KitInstruction* multiply =
            v == kImmediateFactor   ? Plain(kit.Op(b, 342, Reg{11}, Reg{10}, Imm{lanes::U(2.0f)}))
            : v == kLogarithmSecond ? Plain(kit.Op(b, 342, Reg{11}, Reg{2}, Reg{10}))
                                    : Plain(kit.Op(b, 342, Reg{11}, Reg{10}, Reg{2}));
        if (v == kNegatedFactor) multiply->Source(1).flags |= kOperandNegate;
        if (v == kSaturated) multiply->Destination(0).subRegister = kOperandSaturate;
        KitInstruction* exp = Plain(kit.Op(b, 308, Reg{12}, Reg{11}));
        if (v == kNegatedExp) exp->Source(0).flags |= kOperandNegate;
        kit.Store(b, Reg{12});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, false), kStatusOk) << v;
        IRInstruction* power = Find(b, 343);
        if (v == kSaturated || v == kNegatedExp) {
            EXPECT_EQ(power, nullptr) << v;
            continue;
        }
        ASSERT_NE(power, nullptr) << v;
        EXPECT_EQ(power->Source(0).value, 1u);
        EXPECT_EQ(power->Source(0).IsAbsolute(), v == kAbsoluteLog);
        const bool moved = v == kImmediateFactor || v == kNegatedFactor;
        EXPECT_EQ(power->Source(1).value, moved ? 100u : 2u) << v;
        EXPECT_EQ(Count(b, 306), moved ? 1u : 0u) << v;
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before) << v;
    }
}

// The four-component form: exp2(log2(x) * y) becomes pow(x, y) only when the
// logarithm factor carries no modifier (exp2(-log2(x) * y) is pow(x, -y)).
TEST(MathRules, VectorExponentialOfAScaledLogarithmBecomesAPower) {
    enum Variant {
        kPlain,
        kLogarithmSecond,
        kImmediateFactor,
        kNegatedFactor,
        kNegatedLogFactor,
        kAbsoluteLogFactor,
        kNegatedLogSecond,
        kAbsoluteLogSecond
    };
    for (Variant v : {kPlain, kLogarithmSecond, kImmediateFactor, kNegatedFactor, kNegatedLogFactor,
                      kAbsoluteLogFactor, kNegatedLogSecond, kAbsoluteLogSecond}) {
        Kit kit;
        kit.layout->registersAfterPayload = 100;
        IRBlock* b = kit.Blocks(1)[0];
        Vector(kit, b, 137, 10, 0xF, {{1, 0x1B}});
        const bool second = v == kLogarithmSecond || v == kNegatedLogSecond ||
                            v == kAbsoluteLogSecond || v == kImmediateFactor;
        const Imm two{lanes::U(2.0f)};
        KitInstruction* multiply =
            v == kImmediateFactor
                ? Vector(kit, b, 166, 11, 0xF, {{0, kIdentitySwizzle}, {10, kIdentitySwizzle}}, 0,
                         0, &two)
            : second ? Vector(kit, b, 166, 11, 0xF, {{2, 0x4E}, {10, kIdentitySwizzle}})
                     : Vector(kit, b, 166, 11, 0xF, {{10, kIdentitySwizzle}, {2, 0x4E}});
        IROperand& logFactor = multiply->Source(second ? 1 : 0);
        if (v == kNegatedLogFactor || v == kNegatedLogSecond) logFactor.flags |= kOperandNegate;
        if (v == kAbsoluteLogFactor || v == kAbsoluteLogSecond) logFactor.flags |= kOperandAbsolute;
        if (v == kNegatedFactor) multiply->Source(1).flags |= kOperandNegate;
        Vector(kit, b, 135, 12, 0xF, {{11, 0xB1}});
        VectorStore(kit, b, 12);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, false), kStatusOk) << v;
        const bool modified = v == kNegatedLogFactor || v == kAbsoluteLogFactor ||
                              v == kNegatedLogSecond || v == kAbsoluteLogSecond;
        EXPECT_EQ(Find(b, 167) != nullptr, !modified) << v;
        EXPECT_TRUE(kit.UseDefConsistent()) << v;
        EXPECT_EQ(lanes::OutputsForSeeds(b), before) << v;
    }
}

TEST(MathRules, ReciprocalOfARootIsTheOtherRoot) {
    for (uint32_t root : {318u, 316u}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* r = Plain(kit.Op(b, root, Reg{10}, Reg{1}));
        r->Source(0).flags |= kOperandAbsolute;
        Plain(kit.Op(b, 311, Reg{11}, Reg{10}));
        kit.Store(b, Reg{11});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, false), kStatusOk);
        ASSERT_EQ(Kit::Opcodes(b), (V{root == 318 ? 316u : 318u, ir_kit::kStore}));
        EXPECT_TRUE(b->Begin()->instruction->Source(0).IsAbsolute());
        EXPECT_TRUE(lanes::NearlyEqual(lanes::OutputsForSeeds(b), before));
    }
    {  // vector: selects compose; an immediate reciprocal source stays
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Vector(kit, b, 147, 10, 0xF, {{1, 0x1B}});
        Vector(kit, b, 138, 11, 0xF, {{10, 0xB1}});
        VectorStore(kit, b, 11);
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, false), kStatusOk);
        IRInstruction* n = Find(b, 145);
        ASSERT_NE(n, nullptr);
        EXPECT_EQ(n->Source(0).channel, 0x4E);
        EXPECT_TRUE(lanes::NearlyEqual(lanes::OutputsForSeeds(b), before));
    }
}

// Every operand of the four cancellation forms (x / k then k · q, x · k then
// q / k, scalar and four-component) with each source modifier: the read of
// the inner result, the outer constant, the inner constant and x. The
// values stay those of the uncombined program; a negated read of the inner
// result still cancels (as a negated x), an absolute one keeps the outer
// operation.
TEST(MathRules, CancellationKeepsEverySourceModifier) {
    const uint8_t kModifiers[] = {kOperandNegate, kOperandAbsolute,
                                  kOperandNegate | kOperandAbsolute};
    const char* const kOperands[] = {"inner result", "outer constant", "inner constant", "x"};
    for (const bool vector : {false, true}) {
        for (const bool productOfQuotient : {true, false}) {
            const uint32_t inner =
                productOfQuotient ? (vector ? 247u : 381u) : (vector ? 166u : 342u);
            const uint32_t outer =
                productOfQuotient ? (vector ? 166u : 342u) : (vector ? 247u : 381u);
            // Where the outer operation reads the inner result and its constant.
            const uint32_t readAt = productOfQuotient ? 1 : 0;
            for (uint32_t operand = 0; operand < 4; ++operand) {
                for (const uint8_t modifier : kModifiers) {
                    SCOPED_TRACE(::testing::Message()
                                 << (vector ? "vector " : "scalar ")
                                 << (productOfQuotient ? "k * (x / k)" : "(x * k) / k") << ", "
                                 << kOperands[operand] << " modifier " << int(modifier));
                    Kit kit;
                    kit.layout->registersAfterPayload = 100;
                    IRBlock* b = kit.Blocks(1)[0];
                    KitInstruction* q = nullptr;
                    KitInstruction* i = nullptr;
                    if (vector) {
                        VectorConstant(kit, b, 5, 0xF, 3.0f);
                        VectorConstant(kit, b, 6, 0xF, 3.0f);
                        q = Vector(kit, b, inner, 10, 0xF,
                                   {{1, kIdentitySwizzle}, {5, kIdentitySwizzle}});
                        i = productOfQuotient
                                ? Vector(kit, b, outer, 11, 0xF,
                                         {{6, kIdentitySwizzle}, {10, kIdentitySwizzle}})
                                : Vector(kit, b, outer, 11, 0xF,
                                         {{10, kIdentitySwizzle}, {6, kIdentitySwizzle}});
                        VectorStore(kit, b, 11);
                    } else {
                        kit.Constant(b, 5, lanes::U(3.0f));
                        kit.Constant(b, 6, lanes::U(3.0f));
                        q = Plain(kit.Op(b, inner, Reg{10}, Reg{1}, Reg{5}));
                        i = productOfQuotient ? Plain(kit.Op(b, outer, Reg{11}, Reg{6}, Reg{10}))
                                              : Plain(kit.Op(b, outer, Reg{11}, Reg{10}, Reg{6}));
                        kit.Store(b, Reg{11});
                    }
                    IROperand& modified = operand == 0   ? i->Source(readAt)
                                          : operand == 1 ? i->Source(1 - readAt)
                                          : operand == 2 ? q->Source(1)
                                                         : q->Source(0);
                    modified.flags |= modifier;
                    kit.Finish();
                    const auto before = lanes::OutputsForSeeds(b);
                    uint32_t changes = 0;
                    EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
                    EXPECT_TRUE(kit.UseDefConsistent());
                    EXPECT_TRUE(lanes::NearlyEqual(lanes::OutputsForSeeds(b), before));
                    if (operand == 0) {
                        const bool cancels = modifier == kOperandNegate;
                        EXPECT_EQ(Count(b, outer) == 0, cancels);
                    }
                }
            }
        }
    }
}

TEST(MathRules, MultiplyAndDivideByOneConstantCancel) {
    const uint32_t three = lanes::U(3.0f);
    const struct {
        const char* name;
        uint32_t divisor, factor;
        bool negateDivisor, negateFactor, saturate;
        // 0: nothing; 1: readers redirected; 2: a move.
        int result;
    } cases[] = {
        {"same", three, three, false, false, false, 1},
        {"saturated", three, three, false, false, true, 2},
        {"negated divisor", three, three, true, false, false, 2},
        {"both negated", three, three, true, true, false, 1},
        {"zero", 0, 0, false, false, false, 0},
        {"infinity", 0x7F800000u, 0x7F800000u, false, false, false, 0},
        {"denormal", 3, 3, false, false, false, 0},
        {"different", three, lanes::U(2.0f), false, false, false, 0},
    };
    for (const auto& c : cases) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        // The constants come in registers, so that a negate on the read
        // applies to them.
        kit.Constant(b, 5, c.divisor);
        kit.Constant(b, 6, c.factor);
        KitInstruction* divide = Plain(kit.Op(b, 381, Reg{10}, Reg{1}, Reg{5}));
        if (c.negateDivisor) divide->Source(1).flags |= kOperandNegate;
        // A register source 1 is where the quotient is looked for.
        KitInstruction* multiply = Plain(kit.Op(b, 342, Reg{11}, Reg{6}, Reg{10}));
        if (c.negateFactor) multiply->Source(0).flags |= kOperandNegate;
        if (c.saturate) multiply->Destination(0).subRegister = kOperandSaturate;
        KitInstruction* store = kit.Store(b, Reg{11});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk) << c.name;
        EXPECT_EQ(changes, c.result == 0 ? 0u : 1u) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(store->Source(0).value, 1u) << c.name;
        }
        if (c.result == 2) {
            IRInstruction* move = Find(b, 306);
            ASSERT_NE(move, nullptr) << c.name;
            EXPECT_EQ(move->Source(0).value, 1u);
            EXPECT_EQ(move->Source(0).IsNegated(), c.negateDivisor != c.negateFactor) << c.name;
        }
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_TRUE(lanes::NearlyEqual(lanes::OutputsForSeeds(b), before)) << c.name;
    }
    for (uint32_t factorAt : {0u, 1u}) {  // (x * 2) / 2, the constant in either factor
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        if (factorAt == 1)
            Plain(kit.Op(b, 342, Reg{10}, Reg{1}, Imm{lanes::U(2.0f)}));
        else
            Plain(kit.Op(b, 342, Reg{10}, Imm{lanes::U(2.0f)}, Reg{1}));
        Plain(kit.Op(b, 381, Reg{11}, Reg{10}, Imm{lanes::U(2.0f)}));
        KitInstruction* store = kit.Store(b, Reg{11});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        EXPECT_EQ(Combine(kit, false), kStatusOk);
        EXPECT_EQ(store->Source(0).value, 1u) << factorAt;
        EXPECT_TRUE(lanes::NearlyEqual(lanes::OutputsForSeeds(b), before));
    }
}

}  // namespace

// ---- Value forwarding ----

namespace {

TEST(ForwardingRules, ReplicatedElementIsReadDirectly) {
    for (bool moveReader : {false, true}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        KitInstruction* replicate = kit.Make(0, 71, 1, 1);
        replicate->Destination(0).value = 10;
        Kit::SetSource(replicate, 0, Reg{1});
        replicate->Source(0).subRegister = 3;
        kit.Append(b, replicate);
        KitInstruction* add = Plain(kit.Op(b, 341, Reg{11}, Reg{10}, Reg{2}));
        if (moveReader) kit.Move(b, 12, 10);
        kit.Store(b, Reg{11}, Reg{moveReader ? 12u : 11u});
        kit.Finish();
        const auto before = lanes::OutputsForSeeds(b);
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
        EXPECT_EQ(changes, 1u);
        EXPECT_EQ(add->Source(0).value, 1u);
        EXPECT_EQ(add->Source(0).subRegister, 3);
        // A move keeps reading the result, which a plain copy now makes.
        EXPECT_EQ(Kit::Opcodes(b).front(), moveReader ? 28u : 341u);
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(lanes::OutputsForSeeds(b), before);
    }
}

// The low and the high half of one split, recombined in that order, are
// the split value; the halves swapped, one half twice or halves of two
// splits are not.
TEST(ForwardingRules, RecombinedHalvesOfOneValueAreItsSource) {
    struct Case {
        const char* what;
        uint32_t first, second;  // registers: 10, 11 the halves of r1, 13 the low half of r2
        bool forwards;
    };
    const Case cases[] = {
        {"low then high", 10, 11, true},
        {"high then low", 11, 10, false},
        {"low twice", 10, 10, false},
        {"halves of two values", 10, 14, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        for (const auto& [low, source] : {std::pair{10u, 1u}, std::pair{13u, 2u}}) {
            KitInstruction* split = kit.Make(16, 603, 2, 1);
            split->Destination(0).value = low;
            split->Destination(1).value = low + 1;
            split->Destination(1).registerCount = 1;
            Kit::SetSource(split, 0, Reg{source});
            kit.Append(b, split);
        }
        KitInstruction* recombine = kit.Make(21, 89, 1, 2);
        recombine->Destination(0).value = 12;
        Kit::SetSource(recombine, 0, Reg{c.first});
        Kit::SetSource(recombine, 1, Reg{c.second});
        // Both halves read whole (no element read in every channel).
        recombine->Source(0).flags = recombine->Source(1).flags = 0;
        kit.Append(b, recombine);
        KitInstruction* store = kit.Store(b, Reg{12});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Combine(kit, false, &changes), kStatusOk);
        EXPECT_EQ(changes, c.forwards ? 1u : 0u);
        EXPECT_EQ(store->Source(0).value, c.forwards ? 1u : 12u);
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

// A wide addition of two recombined values whose split's second part
// nobody reads becomes a 32-bit add of the first parts in the split's place;
// a read second part, or an operand register without a definition, keeps
// it.
TEST(ForwardingRules, AWideAdditionWhoseHighPartIsUnreadNarrows) {
    enum Case { kNarrows, kHighPartRead, kUndefinedOperand };
    for (Case c : {kNarrows, kHighPartRead, kUndefinedOperand}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        const auto combine = [&](uint32_t d, uint32_t low, uint32_t high) {
            KitInstruction* i = kit.Make(21, 89, 1, 2);
            i->Destination(0).value = d;
            Kit::SetSource(i, 0, Reg{low});
            Kit::SetSource(i, 1, Reg{high});
            kit.Append(b, i);
        };
        combine(10, 1, 2);
        if (c != kUndefinedOperand) combine(11, 3, 4);
        KitInstruction* wide = kit.Make(16, 656, 1, 2);
        wide->Destination(0).value = 12;
        Kit::SetSource(wide, 0, Reg{10});
        Kit::SetSource(wide, 1, Reg{11});
        wide->Source(1).flags |= kOperandNegate;
        kit.Append(b, wide);
        KitInstruction* split = kit.Make(22, 90, 2, 1);
        split->Destination(0).value = 13;
        split->Destination(1).value = 14;
        Kit::SetSource(split, 0, Reg{12});
        kit.Append(b, split);
        if (c == kHighPartRead)
            kit.Store(b, Reg{13}, Reg{14});
        else
            kit.Store(b, Reg{13});
        kit.Finish();
        uint32_t changes = 0;
        ASSERT_EQ(Combine(kit, false, &changes), kStatusOk);
        IRInstruction* last = b->End()->previous->previous->instruction;
        if (c == kNarrows) {
            EXPECT_EQ(changes, 1u);
            EXPECT_EQ(last->opcode, 344u);
            EXPECT_EQ(last->simdWidth, 8);
            EXPECT_EQ(last->Destination(0).value, 13u);
            EXPECT_EQ(last->Source(0).value, 1u);
            EXPECT_EQ(last->Source(1).value, 3u);
            EXPECT_TRUE(last->Source(1).IsNegated());
        } else {
            EXPECT_EQ(changes, 0u);
            EXPECT_EQ(last->kindId, 22);
        }
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

// Sixteen lanes of a 64-bit add done as two eight-lane adds whose low parts
// are joined again: with both high parts unread the join becomes one
// 16-lane 32-bit add of the low-part registers. Lanes split from the
// registers in the other order, a join of a split of another value, a read
// high part, or an absolute value leave it.
TEST(ForwardingRules, PairedWideAdditionsWhoseHighPartsAreUnreadNarrow) {
    enum Case { kImmediate, kRegister, kSwappedLanes, kOtherHalf, kHighPartRead, kAbsolute };
    for (Case c : {kImmediate, kRegister, kSwappedLanes, kOtherHalf, kHighPartRead, kAbsolute}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        const auto make = [&](uint8_t kind, uint32_t opcode, std::vector<uint32_t> destinations,
                              std::vector<uint32_t> sources, uint8_t width = 8) {
            KitInstruction* i = kit.Make(kind, opcode, static_cast<uint8_t>(destinations.size()),
                                         static_cast<uint8_t>(sources.size()), 0, 0, width);
            for (uint32_t d = 0; d < destinations.size(); ++d)
                i->Destination(d).value = destinations[d];
            for (uint32_t k = 0; k < sources.size(); ++k) Kit::SetSource(i, k, Reg{sources[k]});
            kit.Append(b, i);
            return i;
        };
        // Low parts in r1-r2 and high parts in r3-r4 for 16 lanes, split
        // into eight-lane halves and combined into one 64-bit value per half.
        const auto operand = [&](uint32_t low, uint32_t high, uint32_t at) {
            KitInstruction* e0 = make(2, 49, {at, at + 1}, {low}, 16);
            e0->Source(0).registerCount = 2;
            KitInstruction* e1 = make(2, 49, {at + 2, at + 3}, {high}, 16);
            e1->Source(0).registerCount = 2;
            if (c == kSwappedLanes)
                make(21, 89, {at + 4}, {at + 1, at + 3});
            else
                make(21, 89, {at + 4}, {at, at + 2});
            make(21, 89, {at + 5}, {at + 1, at + 3});
        };
        operand(1, 3, 20);
        if (c == kRegister) operand(5, 7, 30);
        const auto add = [&](uint32_t d, uint32_t a, uint32_t second) {
            KitInstruction* i = kit.Make(16, 656, 1, 2);
            i->Destination(0).value = d;
            Kit::SetSource(i, 0, Reg{a});
            if (c == kRegister)
                Kit::SetSource(i, 1, Reg{second});
            else
                Kit::SetSource(i, 1, Imm{5});
            if (c == kAbsolute) i->Source(0).flags |= kOperandAbsolute;
            kit.Append(b, i);
        };
        add(40, 24, 34);
        add(41, 25, 35);
        make(22, 90, {42, 43}, {40});
        if (c == kOtherHalf) make(16, ir_kit::kFloatAdd, {44}, {1, 3});
        make(22, 90, {45, 46}, {c == kOtherHalf ? 44u : 41u});
        KitInstruction* join = make(1, 88, {50}, {42, 45}, 16);
        join->Destination(0).registerCount = 2;
        if (c == kHighPartRead)
            kit.Store(b, Reg{50, 2}, Reg{46});
        else
            kit.Store(b, Reg{50, 2});
        kit.Finish();
        uint32_t changes = 0;
        ASSERT_EQ(Combine(kit, false, &changes), kStatusOk);
        IRInstruction* narrow = Find(b, 344);
        if (c == kImmediate || c == kRegister) {
            EXPECT_EQ(changes, 1u) << c;
            ASSERT_NE(narrow, nullptr);
            EXPECT_EQ(narrow->simdWidth, 16);
            EXPECT_EQ(narrow->Destination(0).value, 50u);
            EXPECT_EQ(narrow->Destination(0).registerCount, 2);
            EXPECT_EQ(narrow->Source(0).value, 1u);
            EXPECT_EQ(narrow->Source(0).registerCount, 2);
            if (c == kRegister) {
                EXPECT_EQ(narrow->Source(1).value, 5u);
                EXPECT_EQ(narrow->Source(1).registerCount, 2);
            } else {
                EXPECT_TRUE(narrow->Source(1).IsImmediate());
                EXPECT_EQ(narrow->Source(1).value, 5u);
            }
            EXPECT_EQ(Count(b, 88), 0u);
        } else {
            EXPECT_EQ(changes, 0u) << c;
            EXPECT_EQ(narrow, nullptr) << c;
            EXPECT_EQ(Count(b, 88), 1u) << c;
        }
        EXPECT_TRUE(kit.UseDefConsistent()) << c;
    }
}

// r11 := compare (code) of r10 with an immediate, appended to the block.
IRInstruction* CompareOfR10(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t code,
                            uint32_t immediate) {
    IRInstruction* k = nullptr;
    EXPECT_EQ(CreateKind17Instruction(&kit.program->arena, opcode, 8, 1, 1, &k, kit.platform),
              kStatusOk);
    static_cast<Kind17Instruction*>(k)->condition = code;
    k->Destination(0).value = 11;
    Kit::SetSource(k, 0, Reg{10});
    Kit::SetSource(k, 1, Imm{immediate});
    kit.Append(b, k);
    return k;
}

// (x + 2.0) == 5.0 compares x with 3.0; a signed (x + 2) != 5 compares x
// with 3, but (x + 2) < 5 stays (the sum may wrap).
TEST(CompareRules, ASumComparedWithAConstantComparesItsOperand) {
    struct Case {
        uint32_t compare, sum, code, added, compared;
        bool rewritten;
        uint32_t difference;
    };
    const uint32_t two = ir_kit::FloatBits(2.0f), five = ir_kit::FloatBits(5.0f);
    for (const Case c : {Case{322, 341, 2, two, five, true, ir_kit::FloatBits(3.0f)},
                         Case{324, 344, 5, 2, 5, true, 3}, Case{324, 344, 4, 2, 5, false, 0},
                         Case{322, 341, 2, 0x7F800000u, five, false, 0}}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Op(b, c.sum, Reg{10}, Reg{1}, Imm{c.added});
        IRInstruction* k = CompareOfR10(kit, b, c.compare, c.code, c.compared);
        kit.Store(b, Reg{11});
        kit.Finish();
        ASSERT_EQ(Combine(kit, false), kStatusOk);
        if (c.rewritten) {
            EXPECT_EQ(k->Source(0).value, 1u) << c.compare << " " << c.code;
            EXPECT_TRUE(k->Source(1).IsImmediate());
            EXPECT_EQ(k->Source(1).value, c.difference);
        } else {
            EXPECT_EQ(k->Source(0).value, 10u) << c.compare << " " << c.code;
        }
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

// x + y against zero: (x + y) > 0.0 is x > -y, -(x + y) > 0.0 is -x > y,
// (x + 3.0) > 0.0 is x > -3.0; unsigned (x + y) <= 0 is x == -y, and
// (x + y) >= 0 keeps its meaning reading x.
TEST(CompareRules, ASumComparedWithZeroComparesItsOperands) {
    struct Case {
        uint32_t compare, sum, code;
        bool negated, immediate;
        uint32_t code2;
        bool source1Negated, replaced;
    };
    for (const Case c : {Case{322, 341, 1, false, false, 1, true, true},
                         Case{322, 341, 1, true, false, 1, false, true},
                         Case{322, 341, 1, false, true, 1, false, true},
                         Case{325, 345, 6, false, false, 2, true, true},
                         Case{325, 345, 3, false, false, 3, false, false}}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        if (c.immediate)
            kit.Op(b, c.sum, Reg{10}, Reg{1}, Imm{ir_kit::FloatBits(3.0f)});
        else
            kit.Op(b, c.sum, Reg{10}, Reg{1}, Reg{2});
        IRInstruction* k = CompareOfR10(kit, b, c.compare, c.code, 0);
        if (c.negated) k->Source(0).flags |= kOperandNegate;
        kit.Store(b, Reg{11});
        kit.Finish();
        ASSERT_EQ(Combine(kit, false), kStatusOk);
        const std::vector<IRInstruction*> compares = ir_kit::InstructionsOf(b, 17, c.compare);
        ASSERT_EQ(compares.size(), 1u);
        IRInstruction* now = compares[0];
        EXPECT_EQ(static_cast<Kind17Instruction*>(now)->condition, c.code2) << c.compare;
        EXPECT_EQ(now->Source(0).value, 1u);
        EXPECT_EQ(now->Source(0).IsNegated(), c.negated);
        if (c.replaced) {
            EXPECT_EQ(now->Destination(0).value, 11u);
            if (c.immediate) {
                EXPECT_EQ(now->Source(1).value, ir_kit::FloatBits(-3.0f));
            } else {
                EXPECT_EQ(now->Source(1).value, 2u);
                EXPECT_EQ(now->Source(1).IsNegated(), c.source1Negated);
            }
        } else {
            EXPECT_TRUE(now->Source(1).IsImmediate());
            EXPECT_EQ(now->Source(1).value, 0u);
        }
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

// A flag compare (code) of a with b writing register d (0: none) and flag f.
IRInstruction* FlagCompare(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t code, uint32_t d,
                           uint32_t f, uint32_t a, uint32_t immediate, bool absolute = false) {
    IRInstruction* k = nullptr;
    EXPECT_EQ(CreateKind17Instruction(&kit.program->arena, opcode, 8, 1, d != 0 ? 1 : 0, &k,
                                      kit.platform),
              kStatusOk);
    static_cast<Kind17Instruction*>(k)->condition = code;
    if (d != 0) k->Destination(0).value = d;
    k->ExtraDestination(0).value = f;
    Kit::SetSource(k, 0, Reg{a});
    if (absolute) k->Source(0).flags |= kOperandAbsolute;
    Kit::SetSource(k, 1, Imm{immediate});
    kit.Append(b, k);
    return k;
}

// d := sel(flag f, x, y), inverted when asked.
IRInstruction* Select(Kit& kit, IRBlock* b, uint32_t d, uint32_t f, IROperand x, IROperand y,
                      uint8_t inversion = 0) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind16Instruction(&kit.program->arena, 373, 8, 1, 0, &i, kit.platform),
              kStatusOk);
    i->Destination(0).value = d;
    i->Source(0) = x;
    i->Source(1) = y;
    i->ExtraSource(0).value = f;
    i->SetIndirectAddressComponent(inversion);
    kit.Append(b, i);
    return i;
}

IROperand RegisterOperand(uint32_t r) {
    IROperand o{};
    o.value = r;
    o.registerCount = 1;
    o.flags = kOperandScalar;
    return o;
}

IROperand ImmediateOperand(uint32_t v) {
    IROperand o{};
    o.value = v;
    o.flags = kOperandImmediate;
    return o;
}

// sel(p, 1.0, 0.0) != 0.0 and (p's 0/~0 AND 1) != 0 both test p: their
// flag readers read p's flag, inverted for == 0.
TEST(CompareRules, ReadersOfAConditionsTestReadTheDecidingCompare) {
    const uint32_t one = ir_kit::FloatBits(1.0f);
    for (const bool viaSelect : {true, false})
        for (const uint32_t code : {5u, 2u}) {
            Kit kit;
            IRBlock* b = kit.Blocks(1)[0];
            FlagCompare(kit, b, 322, 1, 20, 5, 1, 0);
            if (viaSelect) {
                Select(kit, b, 10, 5, ImmediateOperand(one), ImmediateOperand(0));
                FlagCompare(kit, b, 322, code, 11, 6, 10, 0);
            } else {
                kit.Op(b, 334, Reg{10}, Reg{20}, Imm{1});
                FlagCompare(kit, b, 324, code, 11, 6, 10, 0);
            }
            IRInstruction* reader = Select(kit, b, 12, 6, RegisterOperand(3), RegisterOperand(4));
            kit.Store(b, Reg{12});
            kit.Finish();
            ASSERT_EQ(Combine(kit, false), kStatusOk);
            EXPECT_EQ(reader->ExtraSource(0).value, 5u) << viaSelect << " " << code;
            EXPECT_EQ(reader->GetIndirectAddressComponent(), code == 2 ? 1 : 0) << viaSelect;
            EXPECT_TRUE(kit.UseDefConsistent());
        }
}

// sel(|x| > 0, |x|, 0) is |x|; inverted, or against another constant, it
// stays.
TEST(CompareRules, ASelectOfAnAbsoluteValueAboveZeroIsTheAbsoluteValue) {
    for (const uint8_t inversion : {0, 1}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        IRInstruction* compare = FlagCompare(kit, b, 322, 1, 0, 5, 1, 0, true);
        Select(kit, b, 10, 5, compare->Source(0), ImmediateOperand(0), inversion);
        IRInstruction* store = kit.Store(b, Reg{10});
        kit.Finish();
        ASSERT_EQ(Combine(kit, false), kStatusOk);
        // The store takes no modifiers: a move of |x| writes the select's
        // register instead.
        EXPECT_EQ(store->Source(0).value, 10u);
        IRInstruction* now = kit.program->useDefTable->GetDefiningInstruction(10);
        ASSERT_NE(now, nullptr);
        EXPECT_EQ(now->opcode, inversion == 0 ? 306u : 373u);
        if (inversion == 0) {
            EXPECT_EQ(now->Source(0).value, 1u);
            EXPECT_TRUE(now->Source(0).IsAbsolute());
        }
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

// A four-component test (r10 != 0) of a compare's 0/~0 result: its flag
// readers read the compare's flag with the test's selects; through a
// partial write whose tied source holds the tested channels, too.
TEST(CompareRules, ATestOfACompareResultReadsTheComparesFlag) {
    for (const bool partial : {false, true}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        IRInstruction* q = nullptr;
        ASSERT_EQ(CreateKind9Instruction(&kit.program->arena, 155, 8, &q, 1, kit.platform),
                  kStatusOk);
        q->Destination(0).value = partial ? 9 : 10;
        q->Destination(0).channel = 0xF;
        q->ExtraDestination(0).value = 5;
        q->ExtraDestination(0).channel = 0xF;
        Kit::SetSource(q, 0, Reg{1});
        Kit::SetSource(q, 1, Reg{2});
        kit.Append(b, q);
        if (partial) {
            // r10.w := r3.w, x, y and z passing through from r9.
            IRInstruction* w = kit.Make(8, 132, 1, 2);
            w->tiedSourceCount = 1;
            w->Destination(0).value = 10;
            w->Destination(0).registerCount = 1;
            w->Destination(0).channel = 0x8;
            Kit::SetSource(w, 0, Reg{3});
            Kit::SetSource(w, 1, Reg{9});
            w->Source(1).channel = 0x7;
            kit.Append(b, w);
        }
        IRInstruction* test = nullptr;
        ASSERT_EQ(CreateKind9Instruction(&kit.program->arena, 155, 8, &test, 0, kit.platform),
                  kStatusOk);
        static_cast<Kind9Instruction*>(test)->relation = 5;
        test->ExtraDestination(0).value = 6;
        test->ExtraDestination(0).channel = 0x1;
        Kit::SetSource(test, 0, Reg{10});
        test->Source(0).channel = 0x00;  // x everywhere
        Kit::SetSource(test, 1, Imm{0});
        kit.Append(b, test);
        IRInstruction* reader = Select(kit, b, 12, 6, RegisterOperand(3), RegisterOperand(4));
        kit.Store(b, Reg{12});
        kit.Finish();
        ASSERT_EQ(Combine(kit, false), kStatusOk);
        EXPECT_EQ(reader->ExtraSource(0).value, 5u) << partial;
        EXPECT_EQ(reader->ExtraSource(0).channel, 0x00) << partial;
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

}  // namespace

namespace {

// A flag reader whose own selects are not the identity keeps them when it
// moves to the deciding compare's flag: channel c of the test's flag tests
// channel s[c] of its source, so the reader's channel c, which read the
// test's flag at r[c], reads the compare's flag at s[r[c]]. Both forms of
// the rule: the four-component test of a kind-9 compare's result and the
// SIMD compare against zero of a compare's 0/~0 result.
TEST(CompareRules, AFlagReaderKeepsItsOwnSelectsReadThroughTheTests) {
    constexpr uint8_t kXXXX = 0x00, kYYYY = 0x55, kZZZZ = 0xAA, kWWWW = 0xFF;
    constexpr uint8_t kWZYX = 0x1B;  // w, z, y, x
    struct Case {
        uint8_t test, reader, expected;
    };
    const Case cases[] = {
        {kIdentitySwizzle, kYYYY, kYYYY},  // if (t.y) with t = (c != 0)
        {kIdentitySwizzle, kWZYX, kWZYX},
        {kIdentitySwizzle, kIdentitySwizzle, kIdentitySwizzle},
        {kXXXX, kZZZZ, kXXXX},  // every channel of t tests c.x
        {kWWWW, kIdentitySwizzle, kWWWW},
    };
    for (const bool vector : {true, false})
        for (const Case& c : cases) {
            Kit kit;
            IRBlock* b = kit.Blocks(1)[0];
            if (vector) {
                IRInstruction* q = nullptr;
                ASSERT_EQ(CreateKind9Instruction(&kit.program->arena, 155, 8, &q, 1, kit.platform),
                          kStatusOk);
                q->Destination(0).value = 10;
                q->Destination(0).channel = 0xF;
                q->ExtraDestination(0).value = 5;
                q->ExtraDestination(0).channel = 0xF;
                Kit::SetSource(q, 0, Reg{1});
                Kit::SetSource(q, 1, Reg{2});
                kit.Append(b, q);
                IRInstruction* test = nullptr;
                ASSERT_EQ(
                    CreateKind9Instruction(&kit.program->arena, 155, 8, &test, 0, kit.platform),
                    kStatusOk);
                static_cast<Kind9Instruction*>(test)->relation = 5;
                test->ExtraDestination(0).value = 6;
                test->ExtraDestination(0).channel = 0xF;
                Kit::SetSource(test, 0, Reg{10});
                test->Source(0).channel = c.test;
                Kit::SetSource(test, 1, Imm{0});
                kit.Append(b, test);
            } else {
                FlagCompare(kit, b, 322, 1, 10, 5, 1, 0);
                IRInstruction* test = FlagCompare(kit, b, 324, 5, 11, 6, 10, 0);
                test->Source(0).channel = c.test;
                kit.Store(b, Reg{11});
            }
            IRInstruction* reader = Select(kit, b, 12, 6, RegisterOperand(3), RegisterOperand(4));
            reader->ExtraSource(0).channel = c.reader;
            kit.Store(b, Reg{12});
            kit.Finish();
            ASSERT_EQ(Combine(kit, false), kStatusOk);
            const std::string where = std::string(vector ? "vector" : "scalar") + " test " +
                                      std::to_string(c.test) + " reader " +
                                      std::to_string(c.reader);
            EXPECT_EQ(reader->ExtraSource(0).value, 5u) << where;
            EXPECT_EQ(reader->ExtraSource(0).channel, c.expected) << where;
            EXPECT_TRUE(kit.UseDefConsistent()) << where;
        }
}

}  // namespace
