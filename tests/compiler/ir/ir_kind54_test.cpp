// Kind 54: the return-buffer payload messages of families 11 and later, their
// layout, answers, folding of known sources and encoding.
#include "compiler/ir/ir_kind54.h"

#include <gtest/gtest.h>

#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind54_test {

namespace {

constexpr uint32_t kPayload = 60, kResponse = 40;
constexpr uint32_t kSources[3] = {10, 12, 14};

Kind54Instruction* Make(KindKit& k, uint32_t opcode, uint32_t c, uint32_t v) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(
        CreateKind54Instruction(&k.arena.arena, opcode, 8, c, v, 0x123, k.platform, 1, 0, 1, 9, &i),
        kStatusOk);
    auto* m = static_cast<Kind54Instruction*>(k.Hold(i));
    if (m == nullptr) return nullptr;
    for (uint32_t s = 0; s < c; ++s) SetRegister(m->Source(s), kSources[s]);
    SetRegister(m->Destination(m->destinationCount - 1u), kPayload);
    if (m->destinationCount == 2) SetRegister(m->Destination(0), kResponse);
    return m;
}

TEST(Kind54, WriteMovesOnlyTheSourcesNotInPlace) {
    KindKit k(11);
    Kind54Instruction* w = Make(k, 641, 3, 0);
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->HasSideEffects());
    EXPECT_FALSE(w->IsPureComputation());
    EXPECT_TRUE(w->IsFixedRegisterDestination(0));
    EXPECT_EQ(w->GetKindAttribute40(), 1u);
    // Source 1 already sits in payload register 1.
    SetRegister(w->Source(1), kPayload + 1);
    ASSERT_EQ(k.Encode(w), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 3u);
    EXPECT_EQ(GetBits(k.At(0), 60, 53), kPayload);
    EXPECT_EQ(GetBits(k.At(1), 60, 53), kPayload + 2);
    NativeInstructionReader* r = k.Emitter()->Reader();
    r->instruction = const_cast<uint8_t*>(k.At(2));
    r->DecodeOpcode();
    EXPECT_EQ(r->Opcode(), uint32_t{kOpSend});
    EXPECT_EQ(r->GetMessageTarget(), 6u);
    const uint32_t d = r->GetImmediate();
    EXPECT_EQ(d & 15, 7u);
    EXPECT_EQ((d >> 4) & 0x7FF, 0x123u);
    EXPECT_EQ((d >> 15) & 1, 0u);  // per slot
    EXPECT_EQ((d >> 17) & 1, 1u);  // channel mask
    EXPECT_EQ((d >> 19) & 1, 1u);
    EXPECT_EQ((d >> 20) & 31, 0u);
    EXPECT_EQ((d >> 25) & 15, 3u);
    EXPECT_EQ(d >> 31, 1u);
}

TEST(Kind54, ReadAnswersItsResponseAndFoldsKnownSources) {
    KindKit k(12);
    Kind54Instruction* read = Make(k, 642, 2, 4);
    ASSERT_NE(read, nullptr);
    EXPECT_TRUE(read->IsPureComputation());
    EXPECT_FALSE(read->IsFixedRegisterDestination(0));
    EXPECT_TRUE(read->IsFixedRegisterDestination(1));
    EXPECT_EQ(read->Destination(0).registerCount, 4);
    EXPECT_EQ(read->Destination(1).registerCount, 2);
    // A known first source becomes an immediate; the unknown second stops the walk.
    ASSERT_EQ(k.map->InsertValue(kSources[0], 77), kStatusOk);
    IRInstruction* replacement = nullptr;
    ASSERT_EQ(read->Simplify(&replacement, nullptr, k.map, nullptr), kStatusOk);
    EXPECT_EQ(replacement, nullptr);
    EXPECT_TRUE(read->Source(0).IsImmediate());
    EXPECT_EQ(read->Source(0).value, 77u);
    EXPECT_FALSE(read->Source(1).IsImmediate());
    ASSERT_EQ(k.Encode(read), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 3u);
    EXPECT_EQ(GetBits(k.At(0), 127, 96), 77u);
    NativeInstructionReader* r = k.Emitter()->Reader();
    r->instruction = const_cast<uint8_t*>(k.At(2));
    r->DecodeOpcode();
    EXPECT_EQ(r->GetImmediate() & 15, 8u);
    EXPECT_EQ((r->GetImmediate() >> 20) & 31, 4u);
    EXPECT_EQ(r->GetDestinationRegister(), kResponse);
}

TEST(Kind54, OnlyTheLaterFamiliesAndItsOwnOpcodes) {
    for (uint32_t family : {9u, 10u}) {
        KindKit k(family);
        IRInstruction* i = reinterpret_cast<IRInstruction*>(1);
        EXPECT_EQ(
            CreateKind54Instruction(&k.arena.arena, 641, 8, 1, 0, 0, k.platform, 0, 0, 0, 0, &i),
            kStatusOutOfMemory);
        EXPECT_EQ(i, nullptr);
    }
    KindKit k(11);
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind54Instruction(&k.arena.arena, 640, 8, 1, 0, 0, k.platform, 0, 0, 0, 0, &i),
              kStatusFailed);
    EXPECT_EQ(i, nullptr);
}

}  // namespace

}  // namespace ir_kind54_test
