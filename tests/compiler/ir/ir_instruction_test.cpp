#include "compiler/ir/ir_instruction.h"

#include <gtest/gtest.h>

#include "compiler/ir/ir_instruction_list.h"
#include "tests/compiler/ir/ir_test_support.h"
#include "tests/support/ir_dump.h"

namespace {

class IRInstructionTest : public ::testing::Test {
  protected:
    DefaultArena a;
    IRArena* arena = &a.arena;
};

TEST_F(IRInstructionTest, FreshOperandBlockDefaults) {
    TestInstruction* i = MakeInstruction(arena, 16, 334, 8, 2, 3, 1, 2);
    ASSERT_NE(i, nullptr);
    EXPECT_EQ(i->referenceCount, 1);
    EXPECT_EQ(i->streamNumber, -1);
    EXPECT_EQ(i->sources, i->destinations + 3);
    EXPECT_EQ(i->OperandCapacity(), 3u + 2u + 2u * 3u);
    for (uint32_t d = 0; d < 3; ++d) {
        EXPECT_EQ(i->destinations[d].value, 0u);
        EXPECT_EQ(i->destinations[d].registerCount, 1u);
    }
    for (uint32_t s = 0; s < 3; ++s) EXPECT_FALSE(i->Source(s).IsPresent());
    for (uint32_t s = 0; s < 2; ++s) EXPECT_EQ(i->ExtraSource(s).registerCount, 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(i) % 8, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(i->destinations) % 8, 0u);
    Release(i);
}

TEST_F(IRInstructionTest, CopyOperandsAreBoundsChecked) {
    TestInstruction* from = MakeInstruction(arena, 16, 334, 8, 1, 2, 0, 1);
    TestInstruction* to = MakeInstruction(arena, 16, 334, 8, 1, 2, 0, 1);
    from->SetSourceRegister(1, 42, 3);
    EXPECT_EQ(to->CopySourceFrom(from, 1, 0), kStatusOk);
    EXPECT_EQ(to->Source(0).value, 42u);
    EXPECT_EQ(to->Source(0).subRegister, 3u);
    EXPECT_TRUE(to->Source(0).IsScalar());
    const IROperand before = to->ExtraSource(0);
    EXPECT_EQ(to->CopySourceFrom(from, 0, 3), kStatusFailed);  // j = sources + extra sources
    EXPECT_EQ(to->CopySourceFrom(from, 3, 0), kStatusFailed);
    EXPECT_EQ(to->CopySourceFrom(nullptr, 0, 0), kStatusFailed);
    EXPECT_TRUE(to->ExtraSource(0) == before);
    EXPECT_EQ(to->CopyDestinationFrom(from, 1, 0), kStatusFailed);
    EXPECT_EQ(to->CopyDestinationFrom(from, 0, 0), kStatusOk);
    Release(from);
    Release(to);
}

TEST_F(IRInstructionTest, MultipleDestinations) {
    struct Case {
        uint8_t regular, extra;
        bool expected;
    };
    for (const Case& c :
         {Case{1, 0, false}, Case{1, 1, false}, Case{2, 1, true}, Case{0, 2, true}}) {
        TestInstruction* i = MakeInstruction(arena, 16, 1, 8, c.regular, 1, c.extra);
        EXPECT_EQ(i->HasMultipleDestinations(), c.expected)
            << int(c.regular) << "," << int(c.extra);
        Release(i);
    }
}

TEST_F(IRInstructionTest, MoveRegisterToFirstSourceSwapsCommutativeSources) {
    TestInstruction* i = MakeInstruction(arena, 16, 334, 8, 1, 2);
    i->commutative = true;
    i->SetSourceRegister(0, 5, 0);
    i->SetSourceRegister(1, 9, 0);
    EXPECT_TRUE(i->MoveRegisterToFirstSource(9));
    EXPECT_EQ(i->Source(0).value, 9u);
    EXPECT_EQ(i->Source(1).value, 5u);
    EXPECT_TRUE(i->MoveRegisterToFirstSource(9));  // already first
    i->SetSourceRegister(1, 9, 0);
    EXPECT_FALSE(i->MoveRegisterToFirstSource(9));  // both read it
    i->commutative = false;
    i->SetSourceRegister(0, 1, 0);
    EXPECT_FALSE(i->MoveRegisterToFirstSource(9));
    i->specialSource[1] = 1;
    i->SetSourceRegister(0, 9, 0);
    i->SetSourceRegister(1, 2, 0);
    EXPECT_FALSE(i->MoveRegisterToFirstSource(9)) << "a special-register source blocks the move";
    Release(i);
}

TEST_F(IRInstructionTest, DestinationRegisterClasses) {
    struct Case {
        uint8_t width, group;
        bool half;
        uint32_t upper, expected;
    };
    const Case cases[] = {
        {16, 0, true, 0, 10}, {16, 1, true, 0, 1},  {16, 2, true, 0, 11}, {16, 3, true, 0, 1},
        {16, 0, false, 1, 3}, {16, 2, false, 0, 4}, {16, 2, false, 1, 5}, {16, 1, false, 0, 1},
        {32, 0, false, 0, 1}, {8, 0, false, 0, 2},  {8, 3, false, 0, 5},  {8, 1, true, 0, 7},
        {4, 0, false, 0, 2},
    };
    for (const Case& c : cases) {
        TestInstruction* i = MakeInstruction(arena, 16, 334, c.width, 1, 1);
        i->channelGroup = c.group;
        i->Destination(0).SetHalf(c.half);
        EXPECT_EQ(i->GetDestinationRegisterClass(0, c.upper), c.expected)
            << int(c.width) << " g" << int(c.group) << " h" << c.half;
        i->flags |= kInstructionAllChannels;
        EXPECT_EQ(i->GetDestinationRegisterClass(0, c.upper), 1u);
        Release(i);
    }
}

TEST_F(IRInstructionTest, ChannelControl) {
    struct Case {
        uint8_t code, width, group;
        uint32_t upper, quarter;
    };
    const Case cases[] = {{4, 16, 0, 1, 2}, {4, 16, 3, 1, 2}, {4, 16, 1, 0, 1},
                          {5, 32, 1, 1, 1}, {3, 16, 0, 1, 1}, {3, 16, 2, 1, 3},
                          {3, 16, 1, 1, 1}, {3, 8, 2, 1, 2},  {0, 1, 3, 1, 3}};
    for (const Case& c : cases) {
        TestInstruction* i = MakeInstruction(arena, 16, 334, c.width, 1, 1);
        i->channelGroup = c.group;
        RecordingWriter writer;
        writer.SetExecutionSizeCode(c.code);
        i->EncodeChannelControl(&writer, c.upper);
        EXPECT_EQ(writer.quarter, c.quarter) << int(c.code) << " g" << int(c.group);
        Release(i);
    }
}

TEST_F(IRInstructionTest, TiedSourceOfTheFirstExtraDestination) {
    TestInstruction* i = MakeInstruction(arena, 16, 334, 8, 1, 1, 2, 0);
    i->Destination(0).value = 10;
    i->ExtraDestination(0).value = 20;
    i->ExtraDestination(0).channel = 0x3;
    i->ExtraDestination(1).value = 21;
    i->ExtraDestination(1).channel = kFullWriteMask;
    i->AddPreservedDestinationSources();
    ASSERT_EQ(i->tiedExtraSourceCount, 2u);
    uint32_t source = 0;
    uint32_t offset = 0;
    EXPECT_EQ(i->FindTiedSource(1, 2, &source, &offset), 132u);
    EXPECT_EQ(source, i->FirstTiedExtraSource());
    EXPECT_EQ(offset, 2u);
    EXPECT_EQ(i->sources[source].value, 20u);
    EXPECT_EQ(i->sources[source].channel, 0xCu);
    Release(i);
}

TEST_F(IRInstructionTest, RedundantCopies) {
    TestInstruction* move = MakeInstruction(arena, 0, kIROpcodeMove, 8, 1, 1);
    move->Destination(0).value = 7;
    move->SetSourceRegister(0, 7, 0);
    EXPECT_TRUE(move->IsRedundantCopy(nullptr));
    move->Source(0).value = 8;
    EXPECT_FALSE(move->IsRedundantCopy(nullptr));
    uint32_t parents[10] = {0, 1, 2, 3, 4, 5, 6, 6, 7, 9};  // 8 -> 7 -> 6
    RegisterCoalescingMap map{parents, 10};
    EXPECT_TRUE(move->IsRedundantCopy(&map));
    EXPECT_EQ(parents[8], 6u) << "lookups shorten the path";
    TestInstruction* add = MakeInstruction(arena, 16, 334, 8, 1, 1);
    add->Destination(0).value = 3;
    add->SetSourceRegister(0, 3, 0);
    EXPECT_FALSE(add->IsRedundantCopy(nullptr));
    Release(move);
    Release(add);
}

TEST_F(IRInstructionTest, HeapOperandBlocksAndLiveInstructionsAtTeardown) {
    // 1025 bytes and more of operands come from the heap.
    TestInstruction* big = MakeInstruction(arena, 16, 334, 8, 40, 60, 0, 0);
    ASSERT_NE(big, nullptr);
    EXPECT_EQ(IRArena::TagOf(big->destinations), kArenaHeapTag);
    Release(big);
    // Still linked at teardown: the heap block and the large register set
    // must be released with the arena (LSan reports them otherwise).
    auto* owner = new IRArena();
    owner->Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount);
    TestInstruction* live = MakeInstruction(owner, 16, 334, 8, 40, 60, 0, 0);
    ASSERT_NE(live, nullptr);
    live->registerSet.SetBit(500);
    TestInstruction* small = MakeInstruction(owner, 16, 334, 8, 1, 1);
    small->registerSet.SetBit(300);
    TestInstruction* released = MakeInstruction(owner, 16, 334, 8, 1, 1);
    Release(released);
    delete owner;
}

TEST_F(IRInstructionTest, GoldenDump) {
    TestInstruction* i = MakeInstruction(arena, 16, 334, 8, 1, 3, 0, 1);
    i->Destination(0).value = 10;
    i->Destination(0).channel = 0x3;
    i->Destination(0).subRegister = kOperandSaturate;
    i->SetSourceRegister(0, 3, 0);
    i->Source(0).channel = kIdentitySwizzle;
    i->Source(1).value = 4;
    i->Source(1).registerCount = 2;
    i->Source(1).channel = 0x00;
    i->Source(1).flags = kOperandAbsolute | kOperandNegate;
    i->SetSourceImmediate(2, 0x3f800000, nullptr);
    i->ExtraSource(0).value = 5;
    i->ExtraSource(0).channel = kIdentitySwizzle;
    i->AddPreservedDestinationSources();
    i->flags = kInstructionAllChannels | 0x08;
    i->channelGroup = 2;
    EXPECT_EQ(DumpIRInstruction(*i),
              "k16 op334 w8 g2 all f=0x08 dst=r10.xy:sat src=r3:s,-|r4<2>.xxxx|,#0x3f800000;r5 "
              "tied=r10.zw");
    Release(i);
}

}  // namespace
