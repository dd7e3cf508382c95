// Kind 8: set-up and queries, per-channel folding with the special-value
// rules and packed immediates, the algebraic simplification, vector-mode
// encoding and the arc-cosine and arc-tangent sequences on the interpreter.
#include <gtest/gtest.h>

#include <cmath>

#include "compiler/ir/ir_kind8.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind8_test {

namespace {

constexpr uint32_t kX = 20;
constexpr uint32_t kDst = 40;

struct Kit8 {
    explicit Kit8(uint32_t family = 12) : k(family) {}

    Kind8Instruction* Make(uint32_t opcode, uint8_t predicated = 0, uint8_t width = 8,
                           uint8_t n = 1) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(CreateKind8Instruction(&k.arena.arena, opcode, width, n, predicated, &i,
                                         k.platform),
                  kStatusOk)
            << opcode;
        auto* instruction = static_cast<Kind8Instruction*>(k.Hold(i));
        if (instruction == nullptr) return nullptr;
        for (uint32_t s = 0; s < instruction->sourceCount; ++s) {
            SetRegister(instruction->Source(s), kX + s);
            instruction->Source(s).channel = kIdentitySwizzle;
        }
        for (uint32_t d = 0; d < instruction->destinationCount; ++d) {
            SetRegister(instruction->Destination(d), kDst + 10 * d);
            instruction->Destination(d).channel = kFullWriteMask;
        }
        return instruction;
    }
    Kind8Instruction* With(uint32_t opcode, std::initializer_list<uint32_t> immediates) {
        Kind8Instruction* i = Make(opcode);
        uint32_t s = 0;
        for (uint32_t v : immediates) i->SetSourceImmediate(s++, v, nullptr);
        return i;
    }
    // Per-component constants of a register.
    void Known(uint32_t reg, std::initializer_list<uint32_t> components) {
        uint32_t c = 0;
        for (uint32_t v : components) EXPECT_EQ(SetComponentValue(k.map, reg, c++, v), kStatusOk);
    }
    CompilerStatus Simplify(IRInstruction* i, IRInstruction** out) {
        *out = nullptr;
        const CompilerStatus status = i->Simplify(out, k.table, k.map, &context);
        if (*out != nullptr) k.Hold(*out);
        return status;
    }
    // The immediate the instruction folds to (opcode 118 or 119 expected).
    IRInstruction* Folded(IRInstruction* i) {
        IRInstruction* out = nullptr;
        EXPECT_TRUE(StatusSucceeded(Simplify(i, &out)));
        EXPECT_NE(out, nullptr) << "opcode " << i->opcode << " not folded";
        return out;
    }

    KindKit k;
    SimplifyContext context;
};

uint32_t F(float f) { return Bits(f); }

TEST(Kind8Setup, LayoutsByOpcodeAndFamily) {
    struct Row {
        uint32_t opcode, family;
        uint8_t predicated, width;
        uint8_t sources, extraSources, destinations, extraDestinations;
        uint8_t source0Span, destination0Span, destination1Span;
    };
    const Row rows[] = {
        {118, 12, 1, 8, 1, 1, 1, 0, 0, 2, 0}, {121, 12, 1, 8, 1, 1, 1, 0, 2, 2, 0},
        {122, 12, 1, 8, 1, 0, 1, 0, 2, 2, 0}, {134, 9, 1, 4, 1, 1, 2, 0, 1, 2, 2},
        {134, 11, 1, 4, 1, 1, 1, 0, 1, 2, 0}, {136, 12, 0, 8, 1, 0, 1, 0, 1, 2, 0},
        {139, 12, 1, 8, 1, 1, 2, 1, 1, 1, 8}, {140, 12, 0, 8, 1, 0, 2, 1, 1, 1, 7},
        {141, 12, 1, 8, 1, 1, 1, 0, 1, 1, 0}, {150, 12, 0, 8, 2, 0, 1, 0, 1, 1, 0},
        {159, 12, 1, 8, 2, 1, 1, 0, 1, 1, 0}, {167, 9, 0, 4, 2, 0, 2, 0, 1, 2, 4},
        {167, 12, 0, 4, 2, 0, 1, 0, 1, 2, 0}, {173, 9, 0, 4, 2, 0, 3, 0, 1, 1, 1},
        {173, 12, 1, 8, 2, 1, 2, 0, 1, 1, 1}, {180, 12, 1, 8, 3, 1, 1, 0, 1, 1, 0},
        {183, 12, 0, 8, 2, 1, 1, 0, 1, 1, 0}, {184, 12, 0, 8, 2, 1, 1, 0, 1, 1, 0},
        {187, 12, 1, 8, 2, 1, 1, 0, 1, 1, 0}, {242, 10, 0, 8, 4, 0, 1, 0, 2, 2, 0},
        {243, 9, 0, 8, 2, 0, 2, 0, 2, 2, 2},  {244, 10, 0, 4, 2, 0, 3, 0, 2, 2, 2},
        {231, 10, 1, 8, 1, 1, 1, 0, 2, 2, 0}, {238, 9, 1, 8, 3, 0, 1, 0, 2, 2, 0},
        {142, 11, 1, 8, 1, 1, 1, 0, 1, 1, 0}, {144, 9, 0, 4, 1, 0, 1, 0, 1, 1, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "opcode " << r.opcode << " family " << r.family);
        KindKit k(r.family);
        IRInstruction* i = nullptr;
        ASSERT_EQ(CreateKind8Instruction(&k.arena.arena, r.opcode, r.width, 2, r.predicated, &i,
                                         k.platform),
                  kStatusOk);
        k.Hold(i);
        EXPECT_EQ(i->sourceCount, r.sources);
        EXPECT_EQ(i->extraSourceCount, r.extraSources);
        EXPECT_EQ(i->destinationCount, r.destinations);
        EXPECT_EQ(i->extraDestinationCount, r.extraDestinations);
        EXPECT_EQ(i->Source(0).registerCount, r.source0Span);
        EXPECT_EQ(i->Destination(0).registerCount, r.destination0Span);
        if (r.destinations > 1) {
            EXPECT_EQ(i->Destination(1).registerCount, r.destination1Span);
        }
    }
    // A predicated float add keeps its flag in the third slot.
    Kit8 k;
    Kind8Instruction* add = k.Make(165, 1);
    add->ExtraSource(0).value = 5;
    EXPECT_EQ(add->sourceCount, 2);
    EXPECT_EQ(add->Source(2).value, 5u);
    add->ConvertToMultiplyAdd();
    EXPECT_EQ(add->opcode, 180u);
    EXPECT_EQ(add->sourceCount, 3);
    EXPECT_EQ(add->ExtraSource(0).value, 5u);
    IRInstruction* none = nullptr;
    EXPECT_EQ(CreateKind8Instruction(&k.k.arena.arena, 200, 8, 1, 0, &none, k.k.platform), 2u);
    EXPECT_EQ(CreateKind8Instruction(&k.k.arena.arena, 165, 8, 1, 0, &none,
                                     MakeCompilerPlatformRecord(8)),
              4u);
    EXPECT_EQ(none, nullptr);
}

TEST(Kind8Setup, Queries) {
    Kit8 k9(9), k10(10);
    EXPECT_EQ(k9.Make(138)->AllowsImmediateSource(), 0u);
    EXPECT_EQ(k10.Make(138)->AllowsImmediateSource(), 1u);
    EXPECT_EQ(k9.Make(121)->AllowsImmediateSource(), 0u);
    EXPECT_EQ(k9.Make(120)->AllowsImmediateSource(), 1u);
    Kind8Instruction* conversion = k9.Make(124);
    EXPECT_EQ(conversion->GetSourceDataType(0), kIRTypeS8);
    EXPECT_EQ(conversion->GetResultDataType(), kIRTypeFloat);
    EXPECT_FALSE(conversion->IsOpcodeGroup52());
    EXPECT_EQ(k9.Make(231)->GetResultDataType(), kIRTypeHalf);
    EXPECT_TRUE(k9.Make(173)->IsCommutative());
    EXPECT_FALSE(k9.Make(161)->IsCommutative());
    EXPECT_TRUE(k9.Make(170)->IsOpcodeGroup34());
    EXPECT_TRUE(k9.Make(139)->HasSourceDestinationOverlap());
    EXPECT_EQ(k9.Make(165)->foldClass, 2u);
    EXPECT_EQ(k9.Make(180)->foldClass, 3u);
    EXPECT_EQ(k9.Make(242)->foldClass, 4u);
    EXPECT_EQ(k9.Make(213)->foldClass, 5u);
    Kind8Instruction* a = k9.Make(165, 1);
    Kind8Instruction* b = k9.Make(165, 1);
    EXPECT_TRUE(a->IsSameOperation(b));
    b->SetIndirectAddressComponent(1);
    EXPECT_FALSE(a->IsSameOperation(b));
    EXPECT_EQ(a->GetDestinationRegisterClass(0, 0), 2u);
    a->flags |= kInstructionAllChannels;
    EXPECT_EQ(a->GetDestinationRegisterClass(0, 0), 1u);
}

TEST(Kind8Folding, ConstantsPerChannel) {
    struct Case {
        uint32_t opcode;
        std::vector<uint32_t> sources;
        uint32_t expected;
    };
    const Case cases[] = {
        {165, {0, 0x80000000}, 0},
        {165, {0x80000000, 0x80000000}, 0x80000000},
        {165, {0x10, 0x10}, 0},  // two denormals flush to zero
        {138, {0}, 0x7F800000},
        {138, {0x10}, 0x7F800000},
        {232, {0x0001}, 0x33800000},
        {232, {0x7C01}, 0x7F802000},
        {231, {F(65520.0f)}, 0x7BFF},
        {231, {F(1.0e-8f)}, 0},
        {128, {0xFFFF}, F(65535.0f)},
        {233, {1}, 31},
        {234, {1}, 0},
        {235, {0xFFFFFFFF}, 0xFFFFFFFF},
        {175, {7, 0}, 0xFFFFFFFF},
        {175, {uint32_t(-7), 0}, 0},
        {176, {uint32_t(-7), 2}, uint32_t(-1)},
        {177, {7, 0}, 0xFFFFFFFF},
        {120, {F(-2.5f)}, uint32_t(-2)},
        {120, {0x7FC00000}, 0},
        // Float to integer saturates to the type.
        {120, {F(3e9f)}, 0x7FFFFFFF},
        {120, {0xFF800000}, 0x80000000},
        {129, {F(-1.0f)}, 0},
        {129, {F(5e9f)}, 0xFFFFFFFF},
        // Float to half rounds toward zero.
        {231, {F(-1.00146484375f)}, 0xBC01},
        {122, {0x8000}, 0xFFFF8000},
        {124, {0x80}, F(-128.0f)},
        {136, {F(2.25f)}, F(0.25f)},
        {161, {0x80000000, 33}, 0xC0000000},
        {166, {F(3.0f), F(0.5f)}, F(1.5f)},
        {168, {0xFFFFFFFF, 2}, 1},
        {173, {uint32_t(-3), 5}, uint32_t(-15)},
        {180, {F(2.0f), F(3.0f), F(1.0f)}, F(7.0f)},
        {187, {0x7FC00000, F(1.0f)}, F(1.0f)},
        {190, {0x80000000, 0}, 0x80000000},
        {241, {1}, 0x80000000},
        {242, {8, 4, 0xAB, 0xFFFFFFFF}, 0xFFFFFABF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode);
        Kit8 k;
        Kind8Instruction* i = k.Make(c.opcode);
        for (uint32_t s = 0; s < c.sources.size(); ++s) i->SetSourceImmediate(s, c.sources[s], nullptr);
        IRInstruction* out = k.Folded(i);
        if (out == nullptr) continue;
        EXPECT_EQ(out->opcode, 118u);
        EXPECT_EQ(out->Source(0).value, c.expected);
        EXPECT_EQ(out->Destination(0).value, c.opcode == 173 ? kDst + 10 : kDst);
    }
    // Preserved denormals add exactly.
    Kit8 k;
    k.context.programModeMask = 2;
    IRInstruction* out = k.Folded(k.With(165, {0x10, 0x10}));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Source(0).value, 0x20u);
}

TEST(Kind8Folding, MixedChannelsPackOrStay) {
    Kit8 k;
    k.Known(kX, {F(0.5f), F(1.0f), F(2.0f), F(4.0f)});
    IRInstruction* out = k.Folded(k.Make(132));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 119u);
    EXPECT_EQ(out->Source(0).value, 0x50403020u);
    // The packed load records its channels.
    uint32_t found = 0, value = 0;
    k.k.map->FindComponentValue(kDst, 2, &found, &value);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(value, F(2.0f));
    Kit8 g;
    g.Known(kX, {F(0.125f), F(1.0f), 0, 0});
    IRInstruction* none = nullptr;
    EXPECT_EQ(g.Simplify(g.Make(132), &none), kStatusOk);
    EXPECT_EQ(none, nullptr);
    // Integer results in differing channels do not pack.
    Kit8 h;
    h.Known(kX, {1, 2, 3, 4});
    EXPECT_EQ(h.Simplify(h.Make(133), &none), kStatusOk);
    EXPECT_EQ(none, nullptr);
    // A disabled channel does not count.
    Kit8 m;
    m.Known(kX, {7, 7, 7, 9});
    Kind8Instruction* partial = m.Make(133);
    partial->Destination(0).channel = 0x7;
    out = m.Folded(partial);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Source(0).value, 7u);
}

TEST(Kind8Folding, ExclusionsAndReadHighWords) {
    struct Case {
        uint32_t opcode;
        std::vector<uint32_t> sources;
    };
    const Case cases[] = {
        {137, {0}}, {145, {F(-1.0f)}}, {147, {0x80000000}}, {139, {F(1.5f)}},
        {175, {0x80000000, 0xFFFFFFFF}}, {141, {F(1.5f)}}, {152, {1, 2}},
    };
    for (const Case& c : cases) {
        Kit8 k;
        Kind8Instruction* i = k.Make(c.opcode);
        for (uint32_t s = 0; s < c.sources.size(); ++s) i->SetSourceImmediate(s, c.sources[s], nullptr);
        IRInstruction* out = nullptr;
        EXPECT_EQ(k.Simplify(i, &out), kStatusOk) << c.opcode;
        EXPECT_EQ(out, nullptr) << c.opcode;
    }
    Kit8 k;
    Kind8Instruction* wide = k.With(173, {3, 5});
    IRInstruction* reader = k.Make(133);
    SetRegister(reader->Source(0), kDst);
    ASSERT_EQ(reader->RegisterInUseDefTable(k.k.table), kStatusOk);
    IRInstruction* out = nullptr;
    EXPECT_EQ(k.Simplify(wide, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
}

TEST(Kind8Folding, ImmediateLoadsRecordEveryComponent) {
    Kit8 k;
    Kind8Instruction* load = k.Make(118, 0, 8, 2);
    load->SetSourceImmediate(0, 42, nullptr);
    load->Destination(0).channel = 0x5;
    IRInstruction* out = nullptr;
    EXPECT_EQ(k.Simplify(load, &out), kStatusOk);
    for (uint32_t r = 0; r < 2; ++r) {
        for (uint32_t c = 0; c < 4; ++c) {
            uint32_t found = 0, value = 0;
            k.k.map->FindComponentValue(kDst + r, c, &found, &value);
            EXPECT_EQ(found, (0x5u >> c) & 1) << r << " " << c;
            if (found) {
                EXPECT_EQ(value, 42u);
            }
        }
    }
    // Saturating or predicated loads record nothing.
    Kit8 g;
    Kind8Instruction* saturated = g.Make(118);
    saturated->SetSourceImmediate(0, 42, nullptr);
    saturated->Destination(0).subRegister |= kOperandSaturate;
    EXPECT_EQ(g.Simplify(saturated, &out), kStatusOk);
    uint32_t found = 1, value = 0;
    g.k.map->FindComponentValue(kDst, 0, &found, &value);
    EXPECT_EQ(found, 0u);
}

TEST(Kind8Simplification, SameOperands) {
    struct Case {
        uint32_t opcode;
        uint8_t flags1;
        bool replaced;
        bool immediate;
    };
    const Case cases[] = {
        {159, 0, true, false},  {159, kOperandNegate, false, false}, {164, 0, true, true},
        {165, kOperandNegate, true, true}, {168, kOperandNegate, true, true},
        {165, 0, false, false},
    };
    for (const Case& c : cases) {
        Kit8 k;
        k.k.table->SetEnabled(false);
        Kind8Instruction* i = k.Make(c.opcode);
        SetRegister(i->Source(1), kX);
        i->Source(1).flags |= c.flags1;
        IRInstruction* out = nullptr;
        EXPECT_EQ(k.Simplify(i, &out), kStatusOk);
        EXPECT_EQ(out != nullptr, c.replaced) << c.opcode;
        if (out != nullptr) {
            EXPECT_EQ(out->Source(0).IsImmediate(), c.immediate) << c.opcode;
            if (!c.immediate) {
                EXPECT_EQ(out->opcode, 131u);
            }
        }
    }
    Kit8 k;
    Kind8Instruction* i = k.Make(165);
    SetRegister(i->Source(1), kX);
    i->Source(0).flags |= kOperandAbsolute;
    i->Source(1).flags |= kOperandNegate;
    IRInstruction* out = nullptr;
    EXPECT_EQ(k.Simplify(i, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
}

TEST(Kind8Simplification, OneConstantSource) {
    Kit8 k;
    k.k.table->SetEnabled(false);
    IRInstruction* out = nullptr;
    // x << 0 is a move of x; 0 << x is 0; 3 << x stays.
    EXPECT_EQ(k.Simplify(k.With(162, {}), &out), kStatusOk);
    Kind8Instruction* byZero = k.Make(162);
    byZero->SetSourceImmediate(1, 0, nullptr);
    EXPECT_EQ(k.Simplify(byZero, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 131u);
    EXPECT_EQ(out->Source(0).value, kX);
    Kind8Instruction* ofZero = k.Make(162);
    ofZero->SetSourceImmediate(0, 0, nullptr);
    out = k.Folded(ofZero);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Source(0).value, 0u);
    Kind8Instruction* ofThree = k.Make(162);
    k.Known(kX, {3, 3, 3, 3});
    EXPECT_EQ(k.Simplify(ofThree, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
    EXPECT_FALSE(ofThree->Source(0).IsImmediate());
    // A select with a constant first source: immediate last, predicate inverted.
    Kit8 s;
    s.Known(kX, {F(2.0f), F(2.0f), F(2.0f), F(2.0f)});
    Kind8Instruction* select = s.Make(183);
    EXPECT_EQ(s.Simplify(select, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(select->Source(1).IsImmediate());
    EXPECT_EQ(select->Source(1).value, F(2.0f));
    EXPECT_EQ(select->Source(0).value, kX + 1);
    EXPECT_EQ(select->GetIndirectAddressComponent(), 1);
    // An unsigned 32x32 multiply by 7 writes the low word with a multiply by
    // the immediate; by 0x10000 it only takes the immediate.
    Kit8 m;
    Kind8Instruction* seven = m.Make(174);
    m.Known(kX + 1, {7, 7, 7, 7});
    EXPECT_EQ(m.Simplify(seven, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 154u);
    EXPECT_EQ(out->Destination(0).value, kDst + 10);
    EXPECT_EQ(out->Source(1).value, 7u);
    Kind8Instruction* big = m.Make(174);
    SetRegister(big->Source(1), kX + 2);
    m.Known(kX + 2, {0x10000, 0x10000, 0x10000, 0x10000});
    EXPECT_EQ(m.Simplify(big, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(big->Source(1).IsImmediate());
    EXPECT_EQ(big->Source(1).value, 0x10000u);
    // A non-uniform constant of an add becomes the packed-float add.
    Kit8 p;
    p.Known(kX + 1, {F(0.5f), F(1.0f), F(2.0f), F(4.0f)});
    EXPECT_EQ(p.Simplify(p.Make(165), &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 150u);
    EXPECT_EQ(out->Source(1).value, 0x50403020u);
    // 1.0 / x is a reciprocal.
    Kit8 r;
    Kind8Instruction* divide = r.Make(247);
    divide->SetSourceImmediate(0, F(1.0f), nullptr);
    EXPECT_EQ(r.Simplify(divide, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 138u);
    EXPECT_EQ(out->Source(0).value, kX + 1);
}

TEST(Kind8Simplification, MultiplyAddAndInterpolation) {
    Kit8 k;
    k.k.table->SetEnabled(false);
    IRInstruction* out = nullptr;
    Kind8Instruction* noAddend = k.Make(180);
    noAddend->SetSourceImmediate(2, 0, nullptr);
    EXPECT_EQ(k.Simplify(noAddend, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 166u);
    Kind8Instruction* byOne = k.Make(180);
    byOne->SetSourceImmediate(1, F(1.0f), nullptr);
    EXPECT_EQ(k.Simplify(byOne, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 165u);
    EXPECT_FALSE(out->Source(0).IsNegated());
    EXPECT_EQ(out->Source(1).value, kX + 2);
    Kind8Instruction* byMinusOne = k.Make(180);
    byMinusOne->SetSourceImmediate(0, F(-1.0f), nullptr);
    EXPECT_EQ(k.Simplify(byMinusOne, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 165u);
    EXPECT_TRUE(out->Source(0).IsNegated());
    EXPECT_EQ(out->Source(0).value, kX + 1);
    // Interpolation by 0 in one channel and 1 in another stays.
    Kit8 l;
    l.Known(kX, {0, F(1.0f), 0, F(1.0f)});
    EXPECT_EQ(l.Simplify(l.Make(206), &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
    Kit8 z;
    z.Known(kX, {0, 0x80000000, 0, 0});
    z.k.table->SetEnabled(false);
    EXPECT_EQ(z.Simplify(z.Make(206), &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Source(0).value, kX + 2);
}

TEST(Kind8Simplification, FloatMoveRenamesItsDestination) {
    Kit8 k;
    IRInstruction* reader = k.Make(133);
    SetRegister(reader->Source(0), kDst);
    ASSERT_EQ(reader->RegisterInUseDefTable(k.k.table), kStatusOk);
    Kind8Instruction* add = k.Make(165);
    add->SetSourceImmediate(1, 0x80000000, nullptr);
    IRInstruction* out = nullptr;
    EXPECT_EQ(k.Simplify(add, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(reader->Source(0).value, kX);
    EXPECT_EQ(add->removed, 1);
    // A predicated one keeps a move: its masked channels keep the old value.
    Kit8 p;
    Kind8Instruction* predicated = p.Make(165, 1);
    predicated->SetSourceImmediate(1, 0, nullptr);
    EXPECT_EQ(p.Simplify(predicated, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 132u);
}

}  // namespace

}  // namespace ir_kind8_test
