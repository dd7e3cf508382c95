// Kinds 9, 10 and 17: set-up, the in-place simplifications (relation
// mirroring, flag recording) and the compare encodings on the interpreter.
#include <gtest/gtest.h>

#include <cmath>

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind16.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_compare_kinds_test {

namespace {

constexpr uint32_t kX = 20;
uint32_t F(float f) { return Bits(f); }

Kind17Instruction* Compare(KindKit& k, uint32_t opcode, uint8_t writes = 0, uint8_t width = 8,
                           uint32_t condition = 0) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind17Instruction(&k.arena.arena, opcode, width, width / 8, writes, &i,
                                      k.platform),
              kStatusOk);
    auto* c = static_cast<Kind17Instruction*>(k.Hold(i));
    for (uint32_t s = 0; s < c->sourceCount; ++s) SetRegister(c->Source(s), kX + 2 * s);
    if (c->extraDestinationCount != 0) c->ExtraDestination(0).value = 0;
    if (c->destinationCount != 0) SetRegister(c->Destination(0), 40);
    c->SetConditionIfNonZero(condition);
    return c;
}

TEST(Kind17Compares, SetUpAndQueries) {
    KindKit k(12);
    Kind17Instruction* plain = Compare(k, 324);
    EXPECT_EQ(plain->GetCondition(), 5u);
    plain->SetConditionIfNonZero(0);
    EXPECT_EQ(plain->GetCondition(), 5u);
    EXPECT_EQ(plain->destinationCount, 0);
    EXPECT_EQ(plain->extraDestinationCount, 1);
    EXPECT_EQ(Compare(k, 324, 1)->destinationCount, 1);
    Kind17Instruction* mask = Compare(k, 331, 0, 16);
    EXPECT_EQ(mask->Source(0).registerCount, 2);
    EXPECT_EQ(mask->Source(2).registerCount, 1);
    EXPECT_TRUE(mask->HasSourceDestinationOverlap());
    EXPECT_FALSE(mask->HasMultipleDestinations());
    Kind17Instruction* inverse = Compare(k, 640);
    EXPECT_TRUE(inverse->IsFixedRegisterDestination(1));
    EXPECT_FALSE(inverse->IsFixedRegisterDestination(0));
    EXPECT_EQ(inverse->GetMaskWordIndex(), 14u);
    EXPECT_TRUE(Compare(k, 328)->CanSwapSources());
    EXPECT_FALSE(Compare(k, 328)->IsCommutative());
    EXPECT_FALSE(Compare(k, 323)->IsCommutative());
    IRInstruction* none = nullptr;
    EXPECT_EQ(CreateKind17Instruction(&k.arena.arena, 321, 8, 1, 0, &none, k.platform), 2u);
    EXPECT_EQ(CreateKind17Instruction(&k.arena.arena, 322, 8, 1, 0, &none,
                                      MakeCompilerPlatformRecord(13)),
              4u);
    // Float comparisons are ordered, except inequality.
    Kind17Instruction* f = Compare(k, 322, 0, 8, 2);
    EXPECT_FALSE(f->EvaluateCondition(0x7FC00000, 0x7FC00000));
    f->condition = 5;
    EXPECT_TRUE(f->EvaluateCondition(0x7FC00000, F(1.0f)));
    f->condition = 4;
    EXPECT_TRUE(f->EvaluateCondition(F(-1.0f), F(1.0f)));
    Kind17Instruction* u = Compare(k, 325, 0, 8, 1);
    EXPECT_TRUE(u->EvaluateCondition(0xFFFFFFFF, 1));
    Kind17Instruction* d = Compare(k, 324, 0, 8, 1);
    EXPECT_FALSE(d->EvaluateCondition(0xFFFFFFFF, 1));
}

TEST(Kind17Compares, SimplificationMirrorsAndRecords) {
    // A known first source goes last with the mirrored condition.
    KindKit k(12);
    k.map->InsertValue(kX, 7);
    Kind17Instruction* c = Compare(k, 324, 0, 8, 3);
    IRInstruction* out = nullptr;
    EXPECT_EQ(c->Simplify(&out, k.table, k.map, nullptr), kStatusOk);
    EXPECT_EQ(out, nullptr);
    EXPECT_TRUE(c->Source(1).IsImmediate());
    EXPECT_EQ(c->Source(1).value, 7u);
    EXPECT_EQ(c->Source(0).value, kX + 2);
    EXPECT_EQ(c->GetCondition(), 6u);
    // The NaN-aware compare only takes a known second source.
    Kind17Instruction* n = Compare(k, 323, 0, 8, 1);
    EXPECT_EQ(n->Simplify(&out, k.table, k.map, nullptr), kStatusOk);
    EXPECT_FALSE(n->Source(0).IsImmediate() || n->Source(1).IsImmediate());
    // Known sources 3 and 5: the flag is recorded only for a marked reader
    // and a true comparison.
    for (uint32_t condition : {4u, 1u}) {
        for (bool marked : {false, true}) {
            KindKit g(12);
            g.map->InsertValue(kX, 3);
            g.map->InsertValue(kX + 2, 5);
            Kind17Instruction* both = Compare(g, 324, 0, 8, condition);
            both->ExtraDestination(0).value = 6;
            IRInstruction* reader = nullptr;
            ASSERT_EQ(CreateKind16Instruction(&g.arena.arena, 345, 8, 1, 1, &reader, g.platform),
                      kStatusOk);
            g.Hold(reader);
            reader->ExtraSource(0).value = 6;
            reader->ExtraSource(0).registerCount = 1;
            if (marked) reader->SetKind16Word(1);
            ASSERT_EQ(reader->RegisterInUseDefTable(g.table), kStatusOk);
            EXPECT_EQ(both->Simplify(&out, g.table, g.map, nullptr), kStatusOk);
            uint32_t found = 0, value = 0;
            g.map->FindValue(6, &found, &value);
            EXPECT_EQ(found, marked && condition == 4 ? 1u : 0u) << condition << marked;
            EXPECT_TRUE(both->Source(1).IsImmediate());
        }
    }
}

TEST(Kind17Compares, EncodingsRunOnTheInterpreter) {
    for (uint8_t width : {8, 16}) {
        KindKit k(12);
        Kind17Instruction* c = Compare(k, 324, 1, width, 4);  // less
        ASSERT_EQ(k.Encode(c), kStatusOk);
        EuInterpreter eu(12);
        for (uint32_t ch = 0; ch < width; ++ch) {
            eu.Write<int32_t>(kX + ch / 8, ch % 8, int32_t(ch) - 4);
            eu.Write<int32_t>(kX + 2 + ch / 8, ch % 8, 0);
        }
        ASSERT_TRUE(k.Run(&eu));
        EXPECT_EQ(eu.state().flags[0] & 0xFFFF, 0x000Fu);
        for (uint32_t ch = 0; ch < width; ++ch)
            EXPECT_EQ(eu.Read<int32_t>(40 + ch / 8, ch % 8), ch < 4 ? -1 : 0);
    }
    // Without a result register: the null destination, only the flag.
    KindKit k(12);
    Kind17Instruction* c = Compare(k, 322, 0, 8, 2);
    c->SetSourceImmediate(1, F(1.0f), nullptr);
    ASSERT_EQ(k.Encode(c), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 1u);
    EuInterpreter eu(12);
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<float>(kX, ch, ch == 3 ? 1.0f : 0.0f);
    ASSERT_TRUE(k.Run(&eu));
    EXPECT_EQ(eu.state().flags[0] & 0xFF, 0x08u);
    // The mask compare keeps exactly the channels that are disabled or fail.
    KindKit m(12);
    Kind17Instruction* mc = Compare(m, 331, 0, 8, 4);
    SetRegister(mc->Source(2), 30);
    SetRegister(mc->Destination(0), 31);
    ASSERT_EQ(m.Encode(mc), kStatusOk);
    EXPECT_EQ(m.InstructionCount(), 4u);
}

// A packed source (packing 1) holds each channel's value in the low word of
// its dword, as the strided destination setter writes it; the upper words
// hold other bits. The compare reads the words, signed: against an
// immediate, and against an unpacked register, on every family and width.
TEST(Kind17Compares, PackedSourcesAreReadAsTheirWords) {
    const int16_t kWords[16] = {5, -3, 0, 5, 7, -32768, 5, 4, -1, 5, 6, 5, 32767, -5, 5, 2};
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (uint8_t width : {8, 16}) {
            for (const bool immediate : {true, false}) {
                SCOPED_TRACE(testing::Message() << "family " << family << " SIMD" << int(width)
                                                << (immediate ? " immediate" : " register"));
                KindKit k(family);
                // Equal to 5 against the immediate; less than the register's 0.
                Kind17Instruction* c = Compare(k, 324, 1, width, immediate ? 2 : 4);
                c->Source(0).SetPacking(1);
                if (immediate) c->SetSourceImmediate(1, 5, nullptr);
                ASSERT_EQ(k.Encode(c), kStatusOk);
                EuInterpreter eu(static_cast<int32_t>(family));
                uint32_t expected = 0;
                for (uint32_t ch = 0; ch < width; ++ch) {
                    const uint32_t high = ch % 2 ? 0x8000u : 0x1234u;
                    eu.Write<uint32_t>(kX + ch / 8, ch % 8,
                                       high << 16 | static_cast<uint16_t>(kWords[ch]));
                    eu.Write<int32_t>(kX + 2 + ch / 8, ch % 8, 0);
                    if (immediate ? kWords[ch] == 5 : kWords[ch] < 0) expected |= 1u << ch;
                }
                ASSERT_TRUE(k.Run(&eu));
                EXPECT_EQ(eu.state().flags[0] & 0xFFFF, expected);
            }
        }
    }
}

// A signed compare (157) of kX greater than kX + 1 into flag 0, in the
// channels of mask, with a result register when asked.
Kind9Instruction* SignedGreater(KindKit& k, uint32_t result, uint8_t mask) {
    IRInstruction* i = nullptr;
    if (CreateKind9Instruction(&k.arena.arena, 157, 8, &i, result, k.platform) != kStatusOk)
        return nullptr;
    auto* cmp = static_cast<Kind9Instruction*>(k.Hold(i));
    cmp->SetModeIfSet(1);  // greater
    SetRegister(cmp->Source(0), kX);
    SetRegister(cmp->Source(1), kX + 1);
    cmp->Source(0).channel = cmp->Source(1).channel = kIdentitySwizzle;
    cmp->ExtraDestination(0).value = 0;
    cmp->ExtraDestination(0).channel = mask;
    return cmp;
}

TEST(Kind9Compares, SetUpSimplifyAndEncode) {
    KindKit k(12);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind9Instruction(&k.arena.arena, 155, 8, &i, 0, k.platform), kStatusOk);
    auto* c = static_cast<Kind9Instruction*>(k.Hold(i));
    EXPECT_EQ(c->GetRelation(), 5u);
    c->SetModeIfSet(0);
    EXPECT_EQ(c->GetRelation(), 5u);
    c->SetModeIfSet(1);
    EXPECT_EQ(c->destinationCount, 0);
    SetRegister(c->Source(0), kX);
    SetRegister(c->Source(1), kX + 1);
    c->Source(0).channel = c->Source(1).channel = kIdentitySwizzle;
    c->ExtraDestination(0).value = 0;
    c->ExtraDestination(0).channel = kFullWriteMask;
    for (uint32_t ch = 0; ch < 4; ++ch) SetComponentValue(k.map, kX, ch, F(2.0f));
    IRInstruction* out = nullptr;
    EXPECT_EQ(c->Simplify(&out, k.table, k.map, nullptr), kStatusOk);
    EXPECT_EQ(c->Source(0).value, kX + 1);
    EXPECT_TRUE(c->Source(1).IsImmediate());
    EXPECT_EQ(c->Source(1).value, F(2.0f));
    EXPECT_EQ(c->GetRelation(), 4u);
    // Mixed channels pack on the float compare only.
    for (uint32_t opcode : {155u, 157u, 156u}) {
        KindKit g(12);
        ASSERT_EQ(CreateKind9Instruction(&g.arena.arena, opcode, 8, &i, 1, g.platform), kStatusOk);
        auto* m = static_cast<Kind9Instruction*>(g.Hold(i));
        SetRegister(m->Source(0), kX);
        SetRegister(m->Source(1), kX + 1);
        m->Source(0).channel = m->Source(1).channel = kIdentitySwizzle;
        m->ExtraDestination(0).channel = kFullWriteMask;
        const float values[4] = {0.5f, 1.0f, 2.0f, 4.0f};
        for (uint32_t ch = 0; ch < 4; ++ch) SetComponentValue(g.map, kX + 1, ch, F(values[ch]));
        EXPECT_EQ(m->Simplify(&out, g.table, g.map, nullptr), kStatusOk);
        EXPECT_EQ(m->opcode, opcode == 155 ? 149u : opcode);
        EXPECT_EQ(m->Source(1).IsImmediate(), opcode == 155);
        if (opcode == 155) {
            EXPECT_EQ(m->Source(1).value, 0x50403020u);
        }
    }
    // The encoding compares per channel into the flag.
    KindKit e(12);
    Kind9Instruction* cmp = SignedGreater(e, 0, kFullWriteMask);
    ASSERT_NE(cmp, nullptr);
    ASSERT_EQ(e.Encode(cmp), kStatusOk);
    EuInterpreter eu(12);
    for (uint32_t ch = 0; ch < 8; ++ch) {
        eu.Write<int32_t>(kX, ch, int32_t(ch));
        eu.Write<int32_t>(kX + 1, ch, 4);
    }
    ASSERT_TRUE(e.Run(&eu));
    EXPECT_EQ(eu.state().flags[0] & 0xFF, 0xE0u);
    cmp->relation = 7;
    EXPECT_EQ(e.Encode(cmp), kStatusFailed);
}

// A compare that writes some channels of its result register, whose other
// channels come from a tied source in another register: the result keeps
// what the compare wrote, the other channels take the tied source's
// channels, and a channel neither names keeps the register's old value.
TEST(Kind9Compares, TiedSourceFillsOnlyTheChannelsTheCompareLeaves) {
    struct Case {
        uint8_t written, tied;
        bool sameRegister;
    };
    const Case cases[] = {{0xD, 0x2, false}, {0x1, 0xE, false}, {0x5, 0xF, false},
                          {0x3, 0x4, false}, {0xF, 0x0, false}, {0x6, 0x9, true}};
    constexpr uint32_t kResult = 40, kTied = 44;
    for (const Case& c : cases) {
        KindKit e(9);
        Kind9Instruction* cmp = SignedGreater(e, 1, c.written);
        ASSERT_NE(cmp, nullptr);
        SetRegister(cmp->Destination(0), kResult);
        cmp->Destination(0).channel = c.written;
        cmp->InsertTiedRegularSource(1);
        ASSERT_EQ(cmp->tiedSourceCount, 1);
        SetRegister(cmp->Source(2), c.sameRegister ? kResult : kTied);
        cmp->Source(2).channel = c.tied;
        ASSERT_EQ(e.Encode(cmp), kStatusOk);
        EuInterpreter eu(9);
        for (uint32_t ch = 0; ch < 8; ++ch) {
            eu.Write<int32_t>(kX, ch, int32_t(ch));
            eu.Write<int32_t>(kX + 1, ch, 4);
            eu.Write<uint32_t>(kResult, ch, 0xbb00u + ch);
            eu.Write<uint32_t>(kTied, ch, 0xaa00u + ch);
        }
        ASSERT_TRUE(e.Run(&eu));
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const uint32_t bit = 1u << (ch % 4);
            uint32_t want = 0xbb00u + ch;
            if (c.written & bit)
                want = ch > 4 ? 0xffffffffu : 0;
            else if ((c.tied & bit) && !c.sameRegister)
                want = 0xaa00u + ch;
            EXPECT_EQ(eu.Read<uint32_t>(kResult, ch), want)
                << "written " << int(c.written) << " tied " << int(c.tied) << " channel " << ch;
        }
    }
}

TEST(Kind10Sampler, SetUpAndFields) {
    KindKit k(12);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateGenericKind10Instruction(&k.arena.arena, 193, 16, 2, &i, k.platform), kStatusOk);
    auto* sample = static_cast<Kind10Instruction*>(k.Hold(i));
    EXPECT_EQ(sample->Source(0).registerCount, 1);
    EXPECT_EQ(sample->Source(1).registerCount, 2);
    EXPECT_EQ(sample->MessageLength(), 3);
    EXPECT_TRUE(sample->IsKind10Opcode193());
    EXPECT_EQ(sample->GetLeadingRegisterCount(), 1u);
    ASSERT_EQ(CreateGenericKind10Instruction(&k.arena.arena, 200, 16, 2, &i, k.platform), kStatusOk);
    auto* gather = static_cast<Kind10Instruction*>(k.Hold(i));
    EXPECT_EQ(gather->Destination(0).registerCount, 8);
    EXPECT_EQ(gather->MessageLength(), 4);
    ASSERT_EQ(CreateGenericKind10Instruction(&k.arena.arena, 197, 8, 1, &i, k.platform), kStatusOk);
    EXPECT_EQ(static_cast<Kind10Instruction*>(k.Hold(i))->MessageLength(), 4);
    EXPECT_EQ(CreateGenericKind10Instruction(&k.arena.arena, 195, 8, 1, &i, k.platform), 2u);
    EXPECT_EQ(i, nullptr);
    EXPECT_EQ(CreateGenericKind10Instruction(&k.arena.arena, 193, 8, 1, &i,
                                             MakeCompilerPlatformRecord(8)),
              4u);
    sample->SetSurfaceIndex(12);
    sample->SetSurfaceIndex(300);
    EXPECT_EQ(sample->GetSurfaceIndex(), 12u);
    sample->SetSamplerIndex(3);
    sample->SetSamplerIndex(16);
    EXPECT_EQ(sample->samplerIndex, 3u);
    ASSERT_EQ(CreateGenericKind10Instruction(&k.arena.arena, 193, 16, 2, &i, k.platform), kStatusOk);
    auto* other = static_cast<Kind10Instruction*>(k.Hold(i));
    other->SetSurfaceIndex(12);
    other->SetSamplerIndex(3);
    EXPECT_TRUE(sample->IsSameOperation(other));
    other->SetSamplerIndex(4);
    EXPECT_FALSE(sample->IsSameOperation(other));
}

}  // namespace

}  // namespace ir_compare_kinds_test
