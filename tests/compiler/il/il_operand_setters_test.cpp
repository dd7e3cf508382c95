// Operand setters and the swizzle mask filter.
#include "compiler/il/il_operand_setters.h"

#include <gtest/gtest.h>

namespace il_operand_setters_test {

namespace {

struct Record {
    Record() { r.Init(); }
    ~Record() { r.Destroy(); }
    ILInstruction r;
};

TEST(SwizzleMaskFilter, TableCases) {
    const uint32_t cases[][4] = {
        {0xF, 0xE4, 8, 0x7},  {0xF, 0x00, 8, 0xF}, {0xF, 0xE4, 3, 0x8},
        {0x5, 0xE4, 11, 0x5}, {0xF, 0xFF, 0, 0x0},
    };
    for (const auto& c : cases) EXPECT_EQ(SwizzleMaskFilter(c[0], c[1], c[2]), c[3]);
}

TEST(ILOperandSetters, DestinationsAndSources) {
    Record rec;
    ILInstruction& r = rec.r;
    r.SetToken(12);
    TemporaryDestinationSetter dst;
    dst.registerIndex = 4;
    dst.setSwizzleOrMask = 1;
    dst.swizzleOrMask = 0x3;
    dst.Apply(r, 0);
    EXPECT_EQ(ILOperandIndex(r.GetDestination(0)), 4u);
    EXPECT_EQ(ILOperandType(r.GetDestination(0)), 1u);
    EXPECT_EQ(ILOperandWriteMask(r.GetDestination(0)), 0x3u);

    TemporarySourceSetter src;
    src.registerIndex = 2;
    src.setSwizzleOrMask = 1;
    src.swizzleOrMask = 0x55;
    src.applyModifiers = 1;
    src.modifiers = 3;
    src.Apply(r, 1);
    const ILOperand w = r.GetSource(1);
    EXPECT_EQ(ILOperandType(w), 1u);
    EXPECT_EQ(ILOperandSwizzle(w), 0x55u);
    EXPECT_TRUE(ILBit(w, 46));
    EXPECT_TRUE(ILBit(w, 47));

    ImmediateSourceSetter imm;
    imm.registerIndex = 1;
    imm.literals[0] = 0x3F800000;
    imm.applyModifiers = 1;
    imm.modifiers = 2;
    imm.Apply(r, 0);
    EXPECT_EQ(ILOperandType(r.GetSource(0)), 9u);
    EXPECT_EQ(r.GetSourceLiteral(0, 0), 0x3F800000u);  // negate marks the word only
    EXPECT_TRUE(ILBit(r.GetSource(0), 46));

    Record copy;
    CopiedSourceSetter copied;
    copied.other = &r;
    copied.otherIndex = 0;
    copied.registerIndex = 1;
    copied.Apply(copy.r, 2);
    EXPECT_EQ(copy.r.GetSource(2), r.GetSource(0));
    EXPECT_EQ(copy.r.GetSourceLiteral(2, 0), 0x3F800000u);
}

TEST(ILOperandSetters, Predicates) {
    Record target, unpredicated;
    CopiedPredicateSetter copied;
    copied.other = &unpredicated.r;
    copied.Apply(target.r);
    EXPECT_FALSE(ILTokenBit(target.r.Token(), 15));

    PredicateSetter set;
    set.predicateRegister = 3;
    set.flags = 2;
    Record predicated;
    set.Apply(predicated.r);
    EXPECT_TRUE(ILTokenBit(predicated.r.Token(), 15));
    EXPECT_EQ(ILOperandType(predicated.r.GetPredicate()), 8u);
    EXPECT_TRUE(ILBit(predicated.r.GetPredicate(), 46));

    copied.other = &predicated.r;
    copied.flags = 2;
    copied.Apply(target.r);
    EXPECT_TRUE(ILTokenBit(target.r.Token(), 15));
    EXPECT_EQ(ILOperandIndex(target.r.GetPredicate()), 3u);
    EXPECT_FALSE(ILBit(target.r.GetPredicate(), 46));
}

}  // namespace

}  // namespace il_operand_setters_test
