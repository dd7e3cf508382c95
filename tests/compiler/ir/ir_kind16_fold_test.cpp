// Kind-16 folding and simplification through a small driver in the calling
// form of the passes: Simplify with the function's use-def table, constant
// map and pass context, the replacement put in place of the instruction.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <limits>

#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind16.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind16_fold_test {

namespace {

constexpr uint32_t kX = 20;  // a register whose value is unknown
constexpr uint32_t kDst = 40;

struct Folder {
    explicit Folder(uint32_t family = 12) : k(family) {}

    Kind16Instruction* Make(uint32_t opcode, uint8_t predicated = 0, uint8_t width = 8) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(CreateKind16Instruction(&k.arena.arena, opcode, width, 1, predicated, &i,
                                          k.platform),
                  kStatusOk)
            << opcode;
        auto* instruction = static_cast<Kind16Instruction*>(i);
        if (instruction == nullptr) return nullptr;
        for (uint32_t s = 0; s < instruction->sourceCount; ++s)
            SetRegister(instruction->Source(s), kX + s);
        SetRegister(instruction->Destination(0), kDst);
        if (instruction->destinationCount > 1) SetRegister(instruction->Destination(1), kDst + 1);
        return k.Hold(instruction);
    }
    // A kind-16 instruction whose sources are the given immediates (or
    // unknown registers for the missing ones).
    Kind16Instruction* With(uint32_t opcode, std::initializer_list<uint32_t> immediates) {
        Kind16Instruction* i = Make(opcode);
        uint32_t s = 0;
        for (uint32_t v : immediates) i->SetSourceImmediate(s++, v, nullptr);
        return i;
    }

    // Runs the simplification as a pass does; the replacement is held.
    CompilerStatus Simplify(IRInstruction* i, IRInstruction** replacement = nullptr) {
        IRInstruction* out = nullptr;
        const CompilerStatus status = i->Simplify(&out, k.table, k.map, &context);
        if (out != nullptr) k.Hold(out);
        if (replacement != nullptr) *replacement = out;
        return status;
    }

    // The folded constant: the replacement must be a typed move of an
    // immediate.
    uint32_t Folded(IRInstruction* i) {
        IRInstruction* out = nullptr;
        EXPECT_TRUE(StatusSucceeded(Simplify(i, &out)));
        if (out == nullptr) {
            ADD_FAILURE() << "opcode " << i->opcode << " not folded";
            return 0xDEADBEEF;
        }
        EXPECT_TRUE(out->IsImmediateLoad()) << out->opcode;
        EXPECT_EQ(out->Destination(0).value, i->Destination(0).value);
        return out->Source(0).value;
    }

    KindKit k;
    SimplifyContext context;
};

uint32_t F(float f) { return Bits(f); }

struct FoldCase {
    uint32_t opcode;
    std::vector<uint32_t> sources;
    uint32_t expected;
};

TEST(Kind16Folding, EveryFoldedOpcodeGivesItsConstant) {
    const uint32_t nan = 0x7FC00000;
    const FoldCase cases[] = {
        // one source
        {251, {1}, 31},
        {251, {0}, 32},
        {252, {F(-7.9f)}, uint32_t(-7)},
        // Float to integer saturates to the type; NaN gives 0.
        {252, {nan}, 0},
        {253, {uint32_t(-3)}, F(-3.0f)},
        {257, {F(7.9f)}, 7},
        {258, {0xFFFFFFFF}, F(4294967296.0f)},
        {262, {F(-70000.0f)}, 0xFFFF8000},
        {263, {0x8000}, F(-32768.0f)},
        {266, {F(65537.0f)}, 0xFFFF},
        {267, {0xFFFF}, F(65535.0f)},
        {270, {0x80000001}, 0x80000001},
        {271, {uint32_t(-5)}, uint32_t(-5)},
        {276, {0x12345}, 0x2345},
        {281, {0x12345}, 0x2345},
        {284, {0x18000}, 0xFFFF8000},
        {286, {0x1FF}, 0xFFFFFFFF},
        {291, {0x1234}, 0x34},
        {307, {0}, F(1.0f)},
        {308, {F(3.0f)}, F(8.0f)},
        {309, {F(-1.25f)}, F(0.75f)},
        {310, {F(1000.0f)}, F(std::log10(1000.0f) / 0.30103f)},
        {311, {0}, 0x7F800000},
        {313, {F(-1.5f)}, F(-2.0f)},
        {314, {F(-1.5f)}, F(-1.0f)},
        {315, {F(-1.5f)}, F(-1.0f)},
        {316, {F(4.0f)}, F(0.5f)},
        {317, {0}, 0},
        {318, {F(9.0f)}, F(3.0f)},
        {319, {F(5.0f)}, 0},
        {321, {0x0F0F0F0F}, 0xF0F0F0F0},
        // Float to half rounds toward zero.
        {605, {F(65520.0f)}, 0x7BFF},
        {605, {F(70000.0f)}, 0x7C00},
        {605, {F(-1.00146484375f)}, 0xBC01},
        {605, {0x7F800001}, 0x7E00},
        {609, {0x0001}, 0x33800000},
        {609, {0x7C01}, 0x7F802000},
        {612, {1}, 31},
        {612, {0}, 0xFFFFFFFF},
        {613, {8}, 3},
        {614, {0xFFFFFFFE}, 31},
        {614, {0xFFFFFFFF}, 0xFFFFFFFF},
        {619, {0x1FF}, 8},
        {620, {0x1FFFF}, 16},
        {621, {0xF0F0F0F0}, 16},
        {622, {1}, 0x80000000},
        // two sources
        {334, {0xFF00FF00, 0x0FF00FF0}, 0x0F000F00},
        {336, {0xF0, 0x0F}, 0xFF},
        {340, {0xFF, 0x0F}, 0xF0},
        {337, {0x80000000, 33}, 0xC0000000},
        {616, {0x80000000, 4}, 0xF8000000},
        {338, {1, 35}, 8},
        {615, {3, 1}, 6},
        {339, {0x80000000, 31}, 1},
        {341, {0, 0x80000000}, 0},
        {341, {0x80000000, 0x80000000}, 0x80000000},
        {341, {F(1.5f), F(2.25f)}, F(3.75f)},
        {341, {0x7F800000, 0xFF800000}, 0x7FFFFFFF},
        {342, {F(-2.0f), 0}, 0x80000000},
        {342, {F(1.5f), F(4.0f)}, F(6.0f)},
        {343, {F(2.0f), F(10.0f)}, F(1024.0f)},
        {344, {0xFFFFFFFF, 2}, 1},
        {345, {5, 7}, 12},
        {396, {5, 7}, 12},
        {347, {0xFFFF, 0x0002}, 1},
        {348, {0x1FFFF, 1}, 0x10000},
        {350, {0xFF, 0xFF}, 0xFFFFFFFE},
        {351, {0xFF, 0xFF}, 0x1FE},
        {353, {0xFFFF, 3}, uint32_t(-3)},
        {354, {0xFFFF, 3}, 0x2FFFD},
        {355, {0x80, 2}, uint32_t(-256)},
        {356, {0x80, 2}, 0x100},
        {359, {0, 7}, 0xFFFFFFFF},
        {359, {0, uint32_t(-7)}, 0},
        {361, {0, 7}, 0xFFFFFFFF},
        {361, {0, uint32_t(-7)}, 0xFFFFFFFF},
        {359, {uint32_t(-4), 7}, uint32_t(-1)},
        {360, {uint32_t(-4), uint32_t(-7)}, uint32_t(-3)},
        {361, {4, 7}, 1},
        {362, {4, 7}, 3},
        {373, {F(2.0f), F(2.0f)}, F(2.0f)},
        {381, {F(1.0f), F(4.0f)}, F(0.25f)},
        {381, {0, 0}, 0x7FFFFFFF},
        {382, {nan, F(1.0f)}, F(1.0f)},
        {382, {F(1.0f), nan}, F(1.0f)},
        {382, {F(-3.0f), F(2.0f)}, F(2.0f)},
        {389, {0x80000000, 0}, 0x80000000},
        {389, {F(-3.0f), F(2.0f)}, F(-3.0f)},
        {383, {uint32_t(-1), 1}, 1},
        {384, {uint32_t(-1), 1}, 0xFFFFFFFF},
        {385, {0xFFFF, 1}, 1},
        {386, {0xFFFF, 1}, 0xFFFF},
        {387, {0xFF, 1}, 1},
        {388, {0xFF, 1}, 0xFF},
        {390, {uint32_t(-1), 1}, 0xFFFFFFFF},
        {391, {uint32_t(-1), 1}, 1},
        {392, {0xFFFF, 1}, 0xFFFFFFFF},
        {393, {0xFFFF, 1}, 1},
        {394, {0xFF, 1}, 0xFFFFFFFF},
        {395, {0xFF, 1}, 1},
        // three and four sources
        {363, {F(2.0f), F(3.0f), F(1.0f)}, F(7.0f)},
        {364, {uint32_t(-2), 3, 10}, 4},
        {366, {0x10000, 0x10000, 5}, 5},
        {623, {8, 4, 0xAB, 0xFFFFFFFF}, 0xFFFFFABF},
    };
    for (const FoldCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode);
        Folder f;
        Kind16Instruction* i = f.Make(c.opcode);
        for (uint32_t s = 0; s < c.sources.size(); ++s) i->SetSourceImmediate(s, c.sources[s], nullptr);
        // Rounding up and toward zero fold only without their increment flag.
        if (c.opcode == 314 || c.opcode == 315) i->extraDestinationCount = 0;
        EXPECT_EQ(f.Folded(i), c.expected);
    }
}

TEST(Kind16Folding, ConversionsWithSaturationAndPacking) {
    struct Case {
        uint32_t opcode;
        uint32_t x;
        bool saturate;
        uint8_t sourcePacking, destinationPacking;
        uint32_t expected;
    };
    const Case cases[] = {
        {252, F(3e9f), true, 0, 0, 0x7FFFFFFF},
        {252, F(-3e9f), true, 0, 0, 0x80000000},
        {252, F(2147483648.0f), true, 0, 0, 0x7FFFFFFF},
        // Saturated or not, the conversion clamps to the destination's type.
        {252, F(2147483648.0f), false, 0, 0, 0x7FFFFFFF},
        {252, F(3e9f), false, 0, 0, 0x7FFFFFFF},
        {252, F(-3e9f), false, 0, 0, 0x80000000},
        {252, F(40000.0f), false, 0, 1, 32767},
        {252, F(-1e10f), false, 0, 3, uint32_t(-128)},
        {252, F(40000.0f), true, 0, 1, 32767},
        {252, F(-200.0f), true, 0, 2, uint32_t(-128)},
        {252, F(1.0009765625f), false, 1, 0, 1},
        {252, F(5.0f), false, 2, 0, 0},
        {257, F(70000.0f), false, 0, 1, 0xFFFF},
        {257, F(-5.0f), false, 0, 1, 0},
        {257, F(300.0f), true, 0, 2, 255},
        {257, F(300.0f), false, 0, 2, 255},
        {257, F(-1.0f), false, 0, 0, 0},
        {257, F(5e9f), false, 0, 0, 0xFFFFFFFF},
        {262, F(40000.0f), false, 0, 0, 0x7FFF},
        {268, F(-3.0f), false, 0, 0, 0},
        {262, F(40000.0f), true, 0, 0, 0x7FFF},
        {262, F(-40000.0f), true, 0, 0, 0xFFFF8000},
        {264, F(-200.0f), true, 0, 0, 0xFFFFFF80},
        {268, F(-3.0f), true, 0, 0, 0},
        {268, F(300.0f), true, 0, 0, 0xFF},
        {270, 0x80000000, true, 0, 0, 0x7FFFFFFF},
        {270, 0x9000, true, 0, 1, 0x7FFF},
        {271, uint32_t(-5), true, 0, 0, 0},
        {271, 0x12345, true, 0, 1, 0xFFFF},
        {253, 0xFFFF, false, 1, 0, F(-1.0f)},
        {253, 0x80, false, 2, 0, F(-128.0f)},
        {258, 0x1FFFF, false, 1, 0, F(65535.0f)},
        {251, 0x10000, false, 1, 0, 16},
        {251, 0x100, false, 2, 0, 8},
        {251, 0x80, false, 2, 0, 0},
        {251, 0x2, false, 3, 0, 1},
        {273, 0x9000, true, 0, 0, 0x7FFF},
        {287, uint32_t(-300), true, 0, 0, 0xFFFFFF80},
        {289, 0x10000, true, 0, 0, 0xFFFF},
        {621, 0xFFFF0F0F, false, 1, 0, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " x " << std::hex << c.x);
        Folder f;
        Kind16Instruction* i = f.With(c.opcode, {c.x});
        i->Source(0).SetPacking(c.sourcePacking);
        i->Destination(0).SetPacking(c.destinationPacking);
        if (c.saturate) i->Destination(0).subRegister |= kOperandSaturate;
        EXPECT_EQ(f.Folded(i), c.expected);
    }
}

// A saturated integer result is recorded as the integer the move writes,
// not clamped as a float.
TEST(Kind16Folding, SaturatedIntegerResultsRecordTheirValue) {
    for (const auto& [x, recorded] :
         {std::pair{F(-7.9f), uint32_t(-7)}, std::pair{F(3e9f), 0x7FFFFFFFu},
          std::pair{F(-1073741824.0f), 0xC0000000u}, std::pair{F(1073741824.0f), 0x40000000u}}) {
        Folder f;
        Kind16Instruction* convert = f.With(252, {x});
        convert->Destination(0).subRegister |= kOperandSaturate;
        IRInstruction* out = nullptr;
        EXPECT_EQ(f.Simplify(convert, &out), kStatusOk);
        ASSERT_NE(out, nullptr);
        uint32_t found = 0, value = 0;
        f.k.map->FindValue(kDst, &found, &value);
        EXPECT_EQ(found, 1u);
        EXPECT_EQ(value, recorded);
    }
}

TEST(Kind16Folding, RulesThatDoNotFold) {
    struct Case {
        uint32_t opcode;
        std::vector<uint32_t> sources;
        CompilerStatus status;
    };
    const Case cases[] = {
        {310, {0x80000000}, kStatusOk},      // log of -0
        {316, {F(-1.0f)}, kStatusOk},        // reciprocal square root of a negative
        {318, {0}, kStatusOk},
        {254, {5}, kStatusOk},
        {265, {5}, 3},                       // not folded, bit 1 set
        {359, {0xFFFFFFFF, 0x80000000}, kStatusOk},
        {346, {5, 3}, kStatusOk},            // subtractions are never folded
    };
    for (const Case& c : cases) {
        Folder f;
        Kind16Instruction* i = f.Make(c.opcode);
        for (uint32_t s = 0; s < c.sources.size(); ++s) i->SetSourceImmediate(s, c.sources[s], nullptr);
        IRInstruction* out = nullptr;
        EXPECT_EQ(f.Simplify(i, &out), c.status) << c.opcode;
        EXPECT_EQ(out, nullptr) << c.opcode;
    }
    // Quad differences of an infinity with the exactness flag set.
    Folder f;
    Kind16Instruction* dx = f.With(320, {0x7F800000});
    dx->flags |= 0x02;
    IRInstruction* out = nullptr;
    EXPECT_EQ(f.Simplify(dx, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
    // Rounding with its increment flag only takes the immediate.
    Kind16Instruction* round = f.Make(312);
    f.k.map->InsertValue(kX, F(2.5f));
    EXPECT_EQ(f.Simplify(round, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(round->Source(0).IsImmediate());
    EXPECT_EQ(round->Source(0).value, F(2.5f));
}

TEST(Kind16Folding, ImmediateLoadsRecordTheirValues) {
    struct Case {
        uint32_t value;
        bool saturate;
        uint32_t recorded;
    };
    const Case cases[] = {
        {F(2.5f), true, F(1.0f)},     {F(-0.5f), true, 0},     {0x7FC00001, true, 0},
        {0x80000000, true, 0x80000000}, {F(0.25f), true, F(0.25f)}, {F(-0.5f), false, F(-0.5f)},
    };
    for (const Case& c : cases) {
        Folder f;
        Kind16Instruction* load = f.With(306, {c.value});
        if (c.saturate) load->Destination(0).subRegister |= kOperandSaturate;
        EXPECT_EQ(f.Simplify(load), kStatusOk);
        uint32_t found = 0, value = 0;
        f.k.map->FindValue(kDst, &found, &value);
        EXPECT_EQ(found, 1u);
        EXPECT_EQ(value, c.recorded) << std::hex << c.value;
    }
    // A predicated load records nothing; a folded replacement records its value.
    Folder f;
    Kind16Instruction* predicated = f.Make(301, 1);
    predicated->SetSourceImmediate(0, 7, nullptr);
    EXPECT_EQ(f.Simplify(predicated), kStatusOk);
    uint32_t found = 1, value = 0;
    f.k.map->FindValue(kDst, &found, &value);
    EXPECT_EQ(found, 0u);
    EXPECT_EQ(f.Folded(f.With(344, {2, 3})), 5u);
    f.k.map->FindValue(kDst, &found, &value);
    EXPECT_EQ(value, 5u);
}

TEST(Kind16Folding, KnownRegistersAreLookedUpWithTheirModifiers) {
    Folder f;
    f.k.map->InsertValue(kX, F(2.0f));
    f.k.map->InsertValue(kX + 1, F(3.0f));
    Kind16Instruction* add = f.Make(341);
    add->Source(0).flags |= kOperandNegate;
    EXPECT_EQ(f.Folded(add), F(1.0f));
    // A typed move of a known register narrows it.
    f.k.map->InsertValue(kX + 5, 0x18000);
    Kind16Instruction* narrow = f.Make(302);
    SetRegister(narrow->Source(0), kX + 5);
    EXPECT_EQ(f.Folded(narrow), 0xFFFF8000u);
    // Unsigned sources cannot be negated: the lookup finds nothing.
    Folder g;
    g.k.map->InsertValue(kX, 3);
    g.k.map->InsertValue(kX + 1, 4);
    Kind16Instruction* sum = g.Make(345);
    sum->Source(1).flags |= kOperandNegate;
    IRInstruction* out = nullptr;
    EXPECT_EQ(g.Simplify(sum, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
    // The known source became the immediate, in the last slot.
    EXPECT_EQ(sum->Source(0).value, kX + 1);
    EXPECT_TRUE(sum->Source(0).IsNegated());
    EXPECT_TRUE(sum->Source(1).IsImmediate());
    EXPECT_EQ(sum->Source(1).value, 3u);
}

// A reader of the destination in the use-def table.
IRInstruction* Reader(Folder& f, uint32_t reg) {
    IRInstruction* user = f.Make(301);
    SetRegister(user->Source(0), reg);
    SetRegister(user->Destination(0), 90);
    EXPECT_EQ(user->RegisterInUseDefTable(f.k.table), kStatusOk);
    return user;
}

TEST(Kind16Folding, IdentitiesWithOneKnownSource) {
    // x + 0.0 and x + -0.0 rename x; x * 0.0 is the constant 0.
    for (uint32_t zero : {0u, 0x80000000u}) {
        Folder f;
        IRInstruction* user = Reader(f, kDst);
        Kind16Instruction* add = f.With(341, {});
        add->SetSourceImmediate(1, zero, nullptr);
        ASSERT_EQ(add->RegisterInUseDefTable(f.k.table), kStatusOk);
        IRInstruction* out = nullptr;
        EXPECT_TRUE(StatusSucceeded(f.Simplify(add, &out)));
        EXPECT_EQ(out, nullptr);
        EXPECT_EQ(user->Source(0).value, kX);
    }
    Folder f;
    Kind16Instruction* multiply = f.Make(342);
    multiply->SetSourceImmediate(0, 0x80000000, nullptr);
    EXPECT_EQ(f.Folded(multiply), 0u);
    // x * -1.0 with a scalar source: a typed move of -x.
    Kind16Instruction* negate = f.Make(342);
    negate->Source(0).flags |= kOperandScalar;
    negate->SetSourceImmediate(1, F(-1.0f), nullptr);
    IRInstruction* out = nullptr;
    EXPECT_EQ(f.Simplify(negate, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 306u);
    EXPECT_TRUE(out->Source(0).IsNegated());
    EXPECT_EQ(out->Source(0).value, kX);
    // Without an enabled table the move is emitted instead of a renaming.
    Folder g;
    g.k.table->SetEnabled(false);
    Kind16Instruction* plus = g.Make(344);
    plus->SetSourceImmediate(1, 0, nullptr);
    EXPECT_EQ(g.Simplify(plus, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 300u);
    // A scalar source without modifiers becomes a kind-0 broadcast.
    Kind16Instruction* scalar = g.Make(396);
    scalar->Source(1).flags |= kOperandScalar;
    scalar->SetSourceImmediate(0, 0, nullptr);
    EXPECT_EQ(g.Simplify(scalar, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->kindId, 0);
    EXPECT_EQ(out->opcode, 27u);
}

TEST(Kind16Folding, KnownFirstSourcesMoveToTheLastSlot) {
    Folder f;
    Kind16Instruction* a = f.Make(336);
    a->SetSourceImmediate(0, 0xF0, nullptr);
    EXPECT_EQ(f.Simplify(a), kStatusOk);
    EXPECT_TRUE(a->Source(1).IsImmediate());
    EXPECT_EQ(a->Source(1).value, 0xF0u);
    EXPECT_EQ(a->Source(0).value, kX + 1);
    // A select swaps its sources and inverts its predicate.
    Kind16Instruction* select = f.Make(374);
    select->SetSourceImmediate(0, 9, nullptr);
    EXPECT_EQ(f.Simplify(select), kStatusOk);
    EXPECT_TRUE(select->Source(1).IsImmediate());
    EXPECT_EQ(select->Source(0).value, kX + 1);
    EXPECT_EQ(select->GetIndirectAddressComponent(), 1);
    // A shift by a known count takes it in place; a known value shifted is not
    // commutative and stays.
    Kind16Instruction* shift = f.Make(338);
    shift->SetSourceImmediate(0, 3, nullptr);
    EXPECT_EQ(f.Simplify(shift), kStatusOk);
    EXPECT_TRUE(shift->Source(0).IsImmediate());
    EXPECT_FALSE(shift->Source(1).IsImmediate());
    Kind16Instruction* zeroShift = f.Make(339);
    zeroShift->SetSourceImmediate(0, 0, nullptr);
    EXPECT_EQ(f.Folded(zeroShift), 0u);
}

TEST(Kind16Folding, DivisionsByConstants) {
    Folder f;
    f.k.table->SetEnabled(false);
    IRInstruction* out = nullptr;
    Kind16Instruction* unsignedDivide = f.Make(361);
    unsignedDivide->SetSourceImmediate(0, 16, nullptr);
    EXPECT_EQ(f.Simplify(unsignedDivide, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 339u);
    EXPECT_EQ(out->Source(0).value, kX + 1);
    EXPECT_EQ(out->Source(1).value, 4u);
    // x / -1 is -x; x / -4 needs temporaries for its shift sequence (a lone
    // shift would round -7 / 4 to -2): without a register layout the
    // division stays.
    Kind16Instruction* byMinusOne = f.Make(359);
    byMinusOne->SetSourceImmediate(0, 0xFFFFFFFF, nullptr);
    EXPECT_EQ(f.Simplify(byMinusOne, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_TRUE(out->Source(0).IsNegated());
    Kind16Instruction* byMinusFour = f.Make(359);
    byMinusFour->SetSourceImmediate(0, uint32_t(-4), nullptr);
    EXPECT_EQ(f.Simplify(byMinusFour, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
    Kind16Instruction* zeroDividend = f.Make(359);
    zeroDividend->SetSourceImmediate(1, 0, nullptr);
    EXPECT_EQ(f.Folded(zeroDividend), 0u);
    Kind16Instruction* reciprocal = f.Make(381);
    reciprocal->SetSourceImmediate(0, F(1.0f), nullptr);
    EXPECT_EQ(f.Simplify(reciprocal, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 311u);
    Kind16Instruction* byFour = f.Make(381);
    byFour->SetSourceImmediate(1, F(4.0f), nullptr);
    EXPECT_EQ(f.Simplify(byFour, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 342u);
    EXPECT_EQ(out->Source(1).value, F(0.25f));
    f.context.programModeValue = 3;
    Kind16Instruction* strict = f.Make(381);
    strict->SetSourceImmediate(1, F(4.0f), nullptr);
    EXPECT_EQ(f.Simplify(strict, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
}

TEST(Kind16Folding, EqualSources) {
    struct Case {
        uint32_t opcode;
        uint8_t flags1;  // modifiers of source 1
        bool replaced;
        bool constant;
    };
    const Case cases[] = {
        {334, 0, true, false},  {334, kOperandNegate, false, false}, {340, 0, true, true},
        {341, kOperandNegate, true, true}, {341, 0, false, false},    {344, kOperandNegate, true, true},
        {336, kOperandAbsolute, false, false},
    };
    for (const Case& c : cases) {
        Folder f;
        f.k.table->SetEnabled(false);
        Kind16Instruction* i = f.Make(c.opcode);
        SetRegister(i->Source(1), kX);
        i->Source(1).flags |= c.flags1;
        IRInstruction* out = nullptr;
        EXPECT_TRUE(StatusSucceeded(f.Simplify(i, &out)));
        EXPECT_EQ(out != nullptr, c.replaced) << c.opcode;
        if (out != nullptr) {
            EXPECT_EQ(out->Source(0).IsImmediate(), c.constant) << c.opcode;
        }
    }
    // |x| + -x is not zero.
    Folder f;
    Kind16Instruction* i = f.Make(341);
    SetRegister(i->Source(1), kX);
    i->Source(0).flags |= kOperandAbsolute;
    i->Source(1).flags |= kOperandNegate;
    IRInstruction* out = nullptr;
    EXPECT_EQ(f.Simplify(i, &out), kStatusOk);
    EXPECT_EQ(out, nullptr);
}

TEST(Kind16Folding, MultiplyAddRules) {
    Folder f;
    f.k.table->SetEnabled(false);
    IRInstruction* out = nullptr;
    auto mad = [&](std::initializer_list<int64_t> values) {
        Kind16Instruction* i = f.Make(363);
        uint32_t s = 0;
        for (int64_t v : values) {
            if (v >= 0) i->SetSourceImmediate(s, static_cast<uint32_t>(v), nullptr);
            ++s;
        }
        EXPECT_TRUE(StatusSucceeded(f.Simplify(i, &out)));
        return out;
    };
    // a x 2 + 0 is a multiply; a x 1 + c an add; a x 0 + c the constant c.
    ASSERT_NE(mad({-1, F(2.0f), 0}), nullptr);
    EXPECT_EQ(out->opcode, 342u);
    EXPECT_EQ(out->Source(1).value, F(2.0f));
    ASSERT_NE(mad({-1, F(1.0f), F(5.0f)}), nullptr);
    EXPECT_EQ(out->opcode, 341u);
    EXPECT_EQ(out->Source(1).value, F(5.0f));
    ASSERT_NE(mad({-1, F(-1.0f), F(5.0f)}), nullptr);
    EXPECT_TRUE(out->Source(0).IsNegated());
    ASSERT_NE(mad({0, -1, F(5.0f)}), nullptr);
    EXPECT_EQ(out->Source(0).value, F(5.0f));
    ASSERT_NE(mad({F(2.0f), F(3.0f), -1}), nullptr);
    EXPECT_EQ(out->opcode, 341u);
    EXPECT_EQ(out->Source(1).value, F(6.0f));
    ASSERT_NE(mad({-1, -1, 0x80000000}), nullptr);
    EXPECT_EQ(out->opcode, 342u);
    EXPECT_EQ(mad({-1, F(3.0f), F(5.0f)}), nullptr);
    // One rounding for three known sources.
    const float a = 1.0f + std::ldexp(1.0f, -23);
    const float c = -(1.0f + std::ldexp(1.0f, -22));
    f.context.programModeMask = 2;  // denormals preserved at packing 0
    ASSERT_NE(mad({F(a), F(a), F(c)}), nullptr);
    EXPECT_EQ(out->Source(0).value, F(std::ldexp(1.0f, -46)));
    // Integer multiply-add by a power of two with no addend is a shift.
    Kind16Instruction* imad = f.Make(364);
    imad->SetSourceImmediate(1, 8, nullptr);
    imad->SetSourceImmediate(2, 0, nullptr);
    EXPECT_EQ(f.Simplify(imad, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->opcode, 615u);
    EXPECT_EQ(out->Source(1).value, 3u);
    Kind16Instruction* known0 = f.Make(365);
    known0->SetSourceImmediate(0, 6, nullptr);
    EXPECT_EQ(f.Simplify(known0, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->Source(0).value, kX + 1);
    EXPECT_EQ(out->Source(1).value, 6u);
    EXPECT_EQ(out->Source(2).value, kX + 2);
}

TEST(Kind16Folding, KnownTruePredicateAndCarry) {
    Folder f;
    f.k.map->InsertValue(7, 1);
    Kind16Instruction* i = f.Make(345, 1);
    i->ExtraSource(0).value = 7;
    i->SetKind16Word(1);
    IRInstruction* out = nullptr;
    EXPECT_EQ(f.Simplify(i, &out), kStatusOk);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->HasImplicitDestinationRead(), 0u);
    EXPECT_EQ(out->GetKind16Word(), 1u);
    EXPECT_TRUE(out->Source(1).IsImmediate());
    EXPECT_EQ(f.context.replacementCount, 1u);
    // An add with carry-out whose flag nobody reads folds to its sum.
    Folder g;
    Kind16Instruction* carry = g.With(377, {5, 6});
    carry->ExtraDestination(0).value = 3;
    ASSERT_EQ(carry->RegisterInUseDefTable(g.k.table), kStatusOk);
    EXPECT_EQ(g.Folded(carry), 11u);
    EXPECT_EQ(carry->ExtraDestination(0).registerCount, 0);
}

TEST(Kind16Folding, FoldsDoNotDependOnTheApplicationsFloatMode) {
    Folder f;
    const uint32_t third = F(1.0f / 3.0f);
    const uint32_t expected = FoldFloatAdd(third, F(1.0f), false);
    ASSERT_EQ(fesetround(FE_DOWNWARD), 0);
    const uint32_t got = f.Folded(f.With(341, {third, F(1.0f)}));
    EXPECT_EQ(fegetround(), FE_DOWNWARD);
    fesetround(FE_TONEAREST);
    EXPECT_EQ(got, expected);
}

}  // namespace

}  // namespace ir_kind16_fold_test
