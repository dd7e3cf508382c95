// The decoded instruction record: reset values, indexing, copies and
// modifiers.
#include "compiler/il/il_instruction.h"

#include <gtest/gtest.h>

#include <cstring>

namespace il_instruction_test {

namespace {

struct Record {
    Record() { r.Init(); }
    ~Record() { r.Destroy(); }
    ILInstruction r;
};

uint32_t FloatBits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

constexpr ILOperand kFloatImmediate4 = 0x390900000004ull;

TEST(ILInstructionRecord, ResetValues) {
    Record rec;
    ILInstruction& r = rec.r;
    EXPECT_EQ(ILOperandWriteMask(r.GetDestination(0)), 0xFu);
    EXPECT_EQ(ILOperandSwizzle(r.GetSource(3)), 0xE4u);
    EXPECT_EQ(r.GetSourceTagValue(2), -1);
    EXPECT_EQ(r.GetId(), -1);
    EXPECT_EQ(r.GetDestinationCapacity(), 4u);
    EXPECT_EQ(r.GetSourceCapacity(), 7u);

    r.SetExtraWord(42);
    EXPECT_TRUE(ILTokenBit(r.Token(), 21));
    r.Reset();
    EXPECT_EQ(r.GetExtraWord(), 42u);
    EXPECT_FALSE(ILTokenBit(r.Token(), 21));
}

// Every per-operand field of the inline slots, read and written through the
// accessors, with its reset value.
struct OperandField {
    const char* name;
    bool destination;
    int64_t (*get)(const ILInstruction&, uint32_t);
    void (*set)(ILInstruction&, uint32_t, int64_t);
    int64_t reset;
};

const OperandField kOperandFields[] = {
    {"destination", true,
     [](const ILInstruction& r, uint32_t i) -> int64_t { return r.GetDestination(i); },
     [](ILInstruction& r, uint32_t i, int64_t v) { r.SetDestination(i, v); },
     static_cast<int64_t>(kILDefaultDestination)},
    {"destination relative", true,
     [](const ILInstruction& r, uint32_t i) -> int64_t { return r.GetDestinationRelativeIndex(i); },
     [](ILInstruction& r, uint32_t i, int64_t v) { r.SetDestinationRelativeIndex(i, v); },
     static_cast<int64_t>(kILDefaultSource)},
    {"destination relative constant", true,
     [](const ILInstruction& r, uint32_t i) { return r.GetDestinationRelativeIndexOffset(i); },
     [](ILInstruction& r, uint32_t i, int64_t v) { r.SetDestinationRelativeIndexOffset(i, v); }, 0},
    {"destination offset", true,
     [](const ILInstruction& r, uint32_t i) { return r.GetDestinationOffset(i); },
     [](ILInstruction& r, uint32_t i, int64_t v) { r.SetDestinationOffset(i, v); }, 0},
    {"source", false, [](const ILInstruction& r, uint32_t s) -> int64_t { return r.GetSource(s); },
     [](ILInstruction& r, uint32_t s, int64_t v) { r.SetSource(s, v); },
     static_cast<int64_t>(kILDefaultSource)},
    {"literal 2", false,
     [](const ILInstruction& r, uint32_t s) -> int64_t { return r.GetSourceLiteral(s, 2); },
     [](ILInstruction& r, uint32_t s, int64_t v) {
         r.SetSourceLiteral(s, 2, static_cast<uint32_t>(v));
     },
     0},
    {"source relative", false,
     [](const ILInstruction& r, uint32_t s) -> int64_t { return r.GetSourceRelativeIndex(s); },
     [](ILInstruction& r, uint32_t s, int64_t v) { r.SetSourceRelativeIndex(s, v); },
     static_cast<int64_t>(kILDefaultSource)},
    {"source relative constant", false,
     [](const ILInstruction& r, uint32_t s) { return r.GetSourceRelativeIndexOffset(s); },
     [](ILInstruction& r, uint32_t s, int64_t v) { r.SetSourceRelativeIndexOffset(s, v); }, 0},
    {"source offset", false,
     [](const ILInstruction& r, uint32_t s) { return r.GetSourceOffset(s); },
     [](ILInstruction& r, uint32_t s, int64_t v) { r.SetSourceOffset(s, v); }, 0},
    {"second index", false,
     [](const ILInstruction& r, uint32_t s) -> int64_t { return r.GetSourceSecondIndex(s); },
     [](ILInstruction& r, uint32_t s, int64_t v) { r.SetSourceSecondIndex(s, v); },
     static_cast<int64_t>(kILDefaultSource)},
    {"second index constant", false,
     [](const ILInstruction& r, uint32_t s) { return r.GetSourceSecondIndexOffset(s); },
     [](ILInstruction& r, uint32_t s, int64_t v) { r.SetSourceSecondIndexOffset(s, v); }, 0},
    {"second offset", false,
     [](const ILInstruction& r, uint32_t s) { return r.GetSourceSecondOffset(s); },
     [](ILInstruction& r, uint32_t s, int64_t v) { r.SetSourceSecondOffset(s, v); }, 0},
    {"tag", false, [](const ILInstruction& r, uint32_t s) -> int64_t { return r.GetSourceTag(s); },
     [](ILInstruction& r, uint32_t s, int64_t v) { r.SetSourceTag(s, static_cast<uint32_t>(v)); },
     0},
    {"tag value", false, [](const ILInstruction& r, uint32_t s) { return r.GetSourceTagValue(s); },
     [](ILInstruction& r, uint32_t s, int64_t v) { r.SetSourceTagValue(s, v); }, -1},
};

uint32_t InlineSlots(const OperandField& f) {
    return f.destination ? ILInstruction::kInlineDestinations : ILInstruction::kInlineSources;
}

// Every inline field other than (skip, skipSlot) reads its reset value.
void ExpectOperandsReset(const ILInstruction& r, const OperandField* skip = nullptr,
                         uint32_t skipSlot = 0) {
    for (const OperandField& f : kOperandFields) {
        for (uint32_t i = 0; i < InlineSlots(f); ++i) {
            if (&f == skip && i == skipSlot) continue;
            EXPECT_EQ(f.get(r, i), f.reset) << f.name << " " << i;
        }
    }
}

void SetEveryOperand(ILInstruction& r) {
    for (const OperandField& f : kOperandFields)
        for (uint32_t i = 0; i < InlineSlots(f); ++i) f.set(r, i, 0x5A5A0000 + i);
}

// Fresh memory holding stale bytes, and a record reused after every field
// was written: Init and Reset leave no value behind, and writing one field
// of a slot leaves the slot's other fields at their reset values.
TEST(ILInstructionRecord, ResetLeavesNoOperandValueBehind) {
    alignas(ILInstruction) unsigned char storage[sizeof(ILInstruction)];
    memset(storage, 0xA5, sizeof storage);
    auto* r = reinterpret_cast<ILInstruction*>(storage);
    r->Init();
    ExpectOperandsReset(*r);
    for (const OperandField& f : kOperandFields) {
        SetEveryOperand(*r);
        r->Reset();
        ExpectOperandsReset(*r);
        const uint32_t slot = InlineSlots(f) - 1;
        f.set(*r, slot, 77);
        EXPECT_EQ(f.get(*r, slot), 77) << f.name;
        ExpectOperandsReset(*r, &f, slot);
    }
    // A writable reference reaches a slot whose value is still the reset one.
    r->Reset();
    EXPECT_EQ(r->MutableSourceSecondIndex(5), kILDefaultSource);
    EXPECT_EQ(r->MutableDestinationRelativeIndex(2), kILDefaultSource);
    r->Destroy();
}

TEST(ILInstructionRecord, OutOfRangeIndices) {
    Record rec;
    ILInstruction& r = rec.r;
    r.SetSource(0, 0x390100000001ull);
    EXPECT_EQ(r.GetSource(7), kILDefaultSource);
    EXPECT_EQ(&r.MutableSource(7), &r.MutableSource(0));
    r.SetSource(7, 0x1234);
    EXPECT_EQ(r.GetSource(0), 0x390100000001ull);
    EXPECT_EQ(r.GetSourceLiteral(7, 0), 0u);
    EXPECT_EQ(r.GetSourceLiteral(0, 4), 0u);
    EXPECT_EQ(r.GetDestination(4), kILDefaultDestination);
}

TEST(ILInstructionRecord, OverflowSourcesAndInlineDestinations) {
    Record rec;
    ILInstruction& r = rec.r;
    ASSERT_EQ(r.SetOperandCapacity(2, 9), kStatusOk);
    r.SetSourceLiteral(8, 3, 0xAAAA);
    r.SetSourceLiteral(7, 0, 0xBBBB);
    EXPECT_EQ(r.GetSourceLiteral(8, 3), 0xAAAAu);
    EXPECT_EQ(r.GetSourceLiteral(7, 0), 0xBBBBu);
    EXPECT_EQ(r.GetSourceTagValue(8), -1);
    EXPECT_EQ(r.GetSource(8), kILDefaultSource);
    EXPECT_EQ(r.GetSource(9), kILDefaultSource);
    r.SetDestination(3, 0x3C100000009ull);
    EXPECT_EQ(r.GetDestination(3), 0x3C100000009ull);
}

TEST(ILInstructionRecord, TripleSetsBit48OfSourceZero) {
    Record rec;
    ILInstruction& r = rec.r;
    r.SetTriple(0, 5, 0);
    EXPECT_TRUE(ILBit(r.GetSource(0), 48));
    r.SetTriple(0, 0, 0);
    EXPECT_FALSE(ILBit(r.GetSource(0), 48));
}

TEST(ILInstructionRecord, Modifiers) {
    Record rec;
    ILInstruction& r = rec.r;
    r.SetToken(1);  // move: float sources
    r.SetSource(0, kFloatImmediate4);
    r.SetSourceLiteral(0, 0, FloatBits(1.0f));
    r.SetSourceLiteral(0, 1, FloatBits(-2.0f));
    r.NegateSource(0);
    EXPECT_EQ(r.GetSourceLiteral(0, 0), FloatBits(-1.0f));
    EXPECT_EQ(r.GetSourceLiteral(0, 1), FloatBits(2.0f));

    r.SetToken(2);  // integer sources
    r.SetSourceLiteral(0, 0, 5);
    r.NegateSource(0);
    EXPECT_EQ(static_cast<int32_t>(r.GetSourceLiteral(0, 0)), -5);
    r.SetSourceLiteral(0, 0, static_cast<uint32_t>(-7));
    r.NegAbsSource(0);
    EXPECT_EQ(static_cast<int32_t>(r.GetSourceLiteral(0, 0)), -7);
    r.SetSourceLiteral(0, 0, 7);
    r.NegAbsSource(0);
    EXPECT_EQ(static_cast<int32_t>(r.GetSourceLiteral(0, 0)), -7);
    r.SetSourceLiteral(0, 0, static_cast<uint32_t>(-9));
    r.AbsSource(0);
    EXPECT_EQ(r.GetSourceLiteral(0, 0), 9u);

    r.SetSource(1, 0x390100000002ull | 1ull << 46);
    r.AbsSource(1);
    EXPECT_TRUE(ILBit(r.GetSource(1), 47));
    EXPECT_FALSE(ILBit(r.GetSource(1), 46));
    // Out of range: the modifiers of a register source 0 change.
    r.SetSource(0, 0x390100000002ull);
    r.NegateSource(9);
    EXPECT_TRUE(ILBit(r.GetSource(0), 46));
}

TEST(ILInstructionRecord, CopyFromCopiesFlaggedFieldsOnly) {
    Record src;
    ILInstruction& a = src.r;
    a.SetToken(12 | 1u << 15);
    a.SetDestination(0, 0x3C100000002ull | 1ull << 44);
    a.SetDestinationOffset(0, 11);
    a.SetPredicate(0x400800000000ull);
    a.SetSource(0, 0x390200000001ull | 1ull << 49);
    a.SetSourceRelativeIndex(0, 0x100000000ull | 1ull << 50);
    a.SetSourceRelativeIndexOffset(0, 4);
    a.SetSource(1, 0x390100000003ull);
    a.SetSourceOffset(1, 99);  // bit 50 clear: not copied
    a.SetTrailerWord(3);
    a.SetId(8);
    Record dst;
    ILInstruction& b = dst.r;
    ASSERT_EQ(b.CopyFrom(a), kStatusOk);
    EXPECT_EQ(b.Token(), a.Token());
    EXPECT_EQ(b.GetDestinationOffset(0), 11);
    EXPECT_EQ(b.GetPredicate(), a.GetPredicate());
    EXPECT_EQ(b.GetSourceRelativeIndexOffset(0), 4);
    EXPECT_EQ(b.GetSourceOffset(1), 0);
    EXPECT_EQ(b.GetTrailerWord(), 3u);
    EXPECT_EQ(b.GetId(), 8);
    EXPECT_EQ(b.Hash(), a.Hash());
}

TEST(ILInstructionRecord, ClearOperandMarks) {
    Record rec;
    ILInstruction& r = rec.r;
    r.SetToken(1 | 1u << 15);
    r.SetDestination(0, 0x3C100000002ull | 3ull << 45 | 1ull << 43);
    r.SetDestinationRelativeIndex(0, 0x100000000ull | 3ull << 53);
    r.SetSource(0, 0x390100000003ull | 3ull << 53);
    r.SetPredicate(0x000800000000ull | 3ull << 53);
    r.ClearOperandMarks();
    EXPECT_EQ(ILField(r.GetDestination(0), 45, 2), 0u);
    EXPECT_EQ(ILField(r.GetDestinationRelativeIndex(0), 53, 2), 0u);
    EXPECT_EQ(ILField(r.GetSource(0), 53, 2), 0u);
    EXPECT_EQ(ILField(r.GetPredicate(), 53, 2), 0u);
}

}  // namespace

}  // namespace il_instruction_test
