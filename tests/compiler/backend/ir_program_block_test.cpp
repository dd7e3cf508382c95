#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_use_def_table.h"
#include "tests/compiler/ir/ir_test_support.h"
#include "tests/support/ir_dump.h"

namespace {

class MessageInstruction : public TestInstruction {
  public:
    using TestInstruction::TestInstruction;
    uint32_t GetAuxWord() override { return aux; }
    void SetAuxByte(uint8_t b) override { marked = b; }
    uint32_t aux = 0;
    uint8_t marked = 0;
};

class IRBlockTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateIRUseDefTable(64, &table), kStatusOk);
        table->SetEnabled(true);
        ASSERT_EQ(CreateIRBlock(&a.arena, nullptr, 0, 0, 0, 0, MakeCompilerPlatformRecord(12),
                                table, &block),
                  kStatusOk);
    }
    void TearDown() override {
        ReleaseIRBlock(&block);
        ReleaseUseDefTableReference(&table);
    }
    TestInstruction* Op(uint32_t opcode, uint32_t dst, uint32_t src) {
        TestInstruction* i = MakeInstruction(&a.arena, 16, opcode, 8, 1, 1);
        i->Destination(0).value = dst;
        i->SetSourceRegister(0, src, 0);
        return i;
    }
    std::vector<uint32_t> Opcodes() {
        std::vector<uint32_t> out;
        for (IRPosition n = block->Begin(); n != block->End(); n = n->next)
            out.push_back(n->instruction->opcode);
        return out;
    }

    DefaultArena a;
    IRUseDefTable* table = nullptr;
    IRBlock* block = nullptr;
};

TEST_F(IRBlockTest, PlacementKeepsOwnersCountsAndUseDef) {
    TestInstruction* first = Op(1, 10, 3);
    ASSERT_EQ(block->AppendInstruction(first), kStatusOk);
    EXPECT_EQ(first->block, block);
    EXPECT_EQ(table->GetDefiningInstruction(10), first);
    EXPECT_TRUE(table->ContainsUse(3, first));
    IRPosition at = block->Begin();
    ASSERT_EQ(block->InsertInstructionAfter(&at, Op(2, 11, 10)), kStatusOk);
    EXPECT_EQ(at, block->End()) << "inserting after the last node leaves the position at the end";
    ASSERT_EQ(block->InsertInstructionBefore(block->Begin(), Op(3, 12, 10)), kStatusOk);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{3, 1, 2}));
    EXPECT_EQ(block->InstructionCount(), 3u);
    EXPECT_EQ(table->CountUses(10), 2u);
    EXPECT_FALSE(IsInMarkedBlock(first));
    block->markerWords[1] = 1;
    EXPECT_TRUE(IsInMarkedBlock(first));
    EXPECT_EQ(block->GetLastInstructionSource0Register(), 10u);
    block->EraseInstruction(block->Begin()->next);
    EXPECT_EQ(table->GetDefiningInstruction(10), nullptr);
    EXPECT_EQ(block->EraseInstruction(block->End()), kStatusOk)
        << "erasing at the end does nothing";
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{3, 2}));
}

TEST_F(IRBlockTest, ErasedNodesAreRecycled) {
    for (int k = 0; k < 40; ++k) block->AppendInstruction(Op(1, 20 + k, 1));
    while (block->InstructionCount() != 0) block->EraseInstruction(block->Begin());
    EXPECT_EQ(block->instructions.spareCount, 33u);
    for (int k = 0; k < 33; ++k) block->AppendInstruction(Op(1, 20 + k, 1));
    EXPECT_EQ(block->instructions.spareCount, 0u) << "33 insertions allocate no node";
}

TEST_F(IRBlockTest, EraseMarkedRuns) {
    for (uint32_t k = 0; k < 6; ++k) block->AppendInstruction(Op(100 + k, 30 + k, 1));
    std::vector<IRInstruction*> all;
    for (IRPosition n = block->Begin(); n != block->End(); n = n->next)
        all.push_back(n->instruction);
    all[1]->removed = all[2]->removed = all[3]->removed = 1;
    all[0]->removed = 1;
    IRPosition second = block->Begin()->next;
    EXPECT_EQ(IRBlock::EraseMarkedAndRetreat(block, block->Begin()), block->Begin())
        << "the first node stays";
    IRPosition next = IRBlock::EraseMarkedAndAdvance(block, second);
    EXPECT_EQ(next->instruction, all[4]);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{100, 104, 105}));
    EXPECT_EQ(IRBlock::EraseMarkedAndAdvance(block, next)->instruction, all[5])
        << "unflagged: just the next";
    all[5]->removed = 1;
    all[4]->removed = 1;
    EXPECT_EQ(IRBlock::EraseMarkedAndRetreat(block, block->End()->previous), block->Begin());
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{100}));
    block->RemoveMarkedInstructions();
    EXPECT_EQ(block->InstructionCount(), 0u);
}

TEST_F(IRBlockTest, MergesAtTheHeadAndInTheMergeList) {
    TestInstruction* label = MakeInstruction(&a.arena, 32, 7, 8, 0, 0);
    block->AppendInstruction(label);
    block->AppendInstruction(Op(1, 40, 41));
    TestInstruction* merge = MakeInstruction(&a.arena, 16, kIROpcodeMergeA, 8, 1, 2);
    merge->Destination(0).value = 42;
    ASSERT_EQ(block->InsertAtHead(merge), kStatusOk);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{7, kIROpcodeMergeA, 1})) << "after the label";
    EXPECT_EQ(block->merges.Count(), 1u);
    EXPECT_EQ(IRBlock::FindInsertionPoint(block, true)->instruction->opcode, 1u);
    block->EraseInstruction(block->Begin()->next->next);
    EXPECT_EQ(block->merges.Count(), 1u) << "erasing another instruction leaves the merge list";
    block->EraseInstruction(block->Begin()->next);
    EXPECT_EQ(block->merges.Count(), 0u);
}

TEST_F(IRBlockTest, ClonesShareInstructionsAndSplicesMoveThem) {
    TestInstruction* i = Op(1, 50, 2);
    block->AppendInstruction(i);
    block->loopDepth = 1;
    block->conditionalDepth = 2;
    IRBlock* clone = nullptr;
    ASSERT_EQ(block->Clone(9, 1, 2, &clone), kStatusOk);
    EXPECT_EQ(clone->id, 9u);
    EXPECT_EQ(clone->conditionalDepth, 3u);
    EXPECT_EQ(clone->loopDepth, 3u);
    EXPECT_EQ(i->referenceCount, 2);
    EXPECT_EQ(i->block, clone);
    ReleaseIRBlock(&clone);
    EXPECT_EQ(i->referenceCount, 1);

    IRBlock* other = nullptr;
    ASSERT_EQ(
        CreateIRBlock(&a.arena, nullptr, 1, 0, 0, 0, MakeCompilerPlatformRecord(12), table, &other),
        kStatusOk);
    TestInstruction* merge = MakeInstruction(&a.arena, 16, kIROpcodeMergeB, 8, 1, 2);
    block->InsertAtHead(merge);
    block->AppendInstruction(Op(2, 51, 50));
    ASSERT_EQ(other->SpliceTailFrom(block, block->Begin()), kStatusOk);
    EXPECT_EQ(block->InstructionCount(), 0u);
    EXPECT_EQ(block->merges.Count(), 0u);
    EXPECT_EQ(other->InstructionCount(), 3u);
    EXPECT_EQ(other->merges.Count(), 1u);
    for (IRPosition n = other->Begin(); n != other->End(); n = n->next)
        EXPECT_EQ(n->instruction->block, other);
    EXPECT_EQ(DumpIRList(other->instructions),
              "k16 op1037 w8 g0 dst=r0 src=_,_\nk16 op1 w8 g0 dst=r50 src=r2.xxxx:s\nk16 op2 w8 g0 "
              "dst=r51 "
              "src=r50.xxxx:s\n");
    ReleaseIRBlock(&other);
}

TEST_F(IRBlockTest, EdgesAndDominanceLinks) {
    IRBlock* b[4];
    for (uint32_t k = 0; k < 4; ++k) {
        ASSERT_EQ(CreateIRBlock(&a.arena, nullptr, k + 1, 0, 0, 0, MakeCompilerPlatformRecord(9),
                                table, &b[k]),
                  kStatusOk);
    }
    // b0 -> b1, b0 -> b2; then b3 goes between b0 and its successors.
    b[0]->AddSuccessor(b[1]);
    b[1]->AddPredecessor(b[0]);
    b[0]->AddSuccessor(b[2]);
    b[2]->AddPredecessor(b[0]);
    ASSERT_EQ(b[3]->TakeOverSuccessors(b[0]), kStatusOk);
    ASSERT_EQ(b[0]->successors.count, 1u);
    EXPECT_EQ(b[0]->successors.data[0], b[3]);
    EXPECT_EQ(b[3]->successors.count, 2u);
    EXPECT_EQ(b[1]->predecessors.data[0], b[3]);
    EXPECT_EQ(b[2]->HasPredecessor(b[3]), 1u);
    EXPECT_EQ(b[2]->HasPredecessor(b[0]), 0u);
    EXPECT_EQ(b[3]->HasPredecessor(b[0]), 1u);
    b[0]->AddDominatorChild(b[3]);
    EXPECT_EQ(b[3]->dominatorParent, b[0]);
    b[1]->AddAssociatedBlock(b[2]);
    b[1]->AddAssociatedBlock(b[2]);
    EXPECT_EQ(b[1]->associatedBlocks.count, 1u);
    for (IRBlock*& k : b) ReleaseIRBlock(&k);
}

TEST_F(IRBlockTest, MessageRunsAndEncoding) {
    auto message = [&](uint32_t dst, uint32_t aux) {
        MessageInstruction* m =
            NewArenaInstruction<MessageInstruction>(&a.arena, uint8_t{18}, uint8_t{8}, 400u);
        m->destinationCount = 1;
        m->AllocateOperands();
        m->Destination(0).value = dst;
        m->Destination(0).registerCount = 2;
        m->aux = aux;
        block->AppendInstruction(m);
        return m;
    };
    MessageInstruction* a1 = message(10, 5);
    MessageInstruction* a2 = message(12, 5);
    block->AppendInstruction(Op(1, 60, 1));
    MessageInstruction* b1 = message(20, 6);
    MessageInstruction* b2 = message(21, 6);  // overlaps register 21
    block->MarkMessageRuns();
    EXPECT_EQ(a1->marked, 1u);
    EXPECT_EQ(a2->marked, 1u);
    EXPECT_EQ(b1->marked, 0u);
    EXPECT_EQ(b2->marked, 0u);
    RecordingEmitter emitter;
    EXPECT_EQ(block->EncodeInstructions(&emitter), kStatusFailed)
        << "the first instruction has no encoder";
}

TEST_F(IRBlockTest, InsertedMovesAndDefinitions) {
    block->AppendInstruction(Op(334, 9, 8));
    IRPosition tail = block->Begin();
    IRInstruction* move = nullptr;
    ASSERT_EQ(block->InsertNewMove19(8, 1, 5, 6, tail, &move), kStatusOk);
    ASSERT_EQ(block->InsertNewMove18(16, 1, OperandFormatDescriptor{2, 1}, 7, 0x1234, tail, &move),
              kStatusOk);
    EXPECT_EQ(move->Destination(0).Packing(), 2);
    EXPECT_TRUE(move->Destination(0).HasHalfFlag() && move->Source(0).HasHalfFlag());
    EXPECT_EQ(move->Source(0).Packing(), 2);
    ASSERT_EQ(block->InsertRegisterDefinitionMarker(11, tail, 2), kStatusOk);
    ASSERT_EQ(block->InsertZeroDefinition(12, tail, 2), kStatusOk);
    EXPECT_EQ(Opcodes(), (std::vector<uint32_t>{19, 18, 1035, 301, 334}));
    IRPosition n = block->Begin();
    EXPECT_EQ(n->instruction->kindId, 0);
    EXPECT_EQ(n->instruction->Destination(0).value, 5u);
    EXPECT_EQ(n->instruction->Source(0).value, 6u);
    n = n->next->next;
    EXPECT_EQ(n->instruction->kindId, 31);
    EXPECT_EQ(table->GetDefiningInstruction(11), n->instruction);
    n = n->next;
    EXPECT_EQ(n->instruction->kindId, 16);
    EXPECT_EQ(table->GetDefiningInstruction(12), n->instruction);
    EXPECT_TRUE(n->instruction->Source(0).IsImmediate());
    EXPECT_EQ(n->instruction->Source(0).value, 0u);
    EXPECT_EQ(n->instruction->Source(0).registerCount, 0);
    EXPECT_EQ(n->instruction->Destination(0).registerCount, 2);
    for (IRPosition k = block->Begin(); k != block->End(); k = k->next)
        EXPECT_EQ(k->instruction->block, block);

    // Operand size 0: made and handed back, not inserted.
    ASSERT_EQ(block->InsertNewMove19(8, 0, 1, 2, tail, &move), kStatusOk);
    ASSERT_NE(move, nullptr);
    EXPECT_EQ(block->InstructionCount(), 5u);
    EXPECT_EQ(move->block, nullptr);
    Release(move);
}

// The kind leaves a new move's operands bare; the block's copies move whole
// values, so the liveness sees their destinations written.
TEST_F(IRBlockTest, InsertedMovesCopyWholeValues) {
    block->AppendInstruction(Op(334, 9, 8));
    IRPosition tail = block->Begin();
    IRInstruction* typed = nullptr;
    IRInstruction* extra = nullptr;
    ASSERT_EQ(block->InsertNewMove18(8, 2, OperandFormatDescriptor{0, 0}, 7, 3, tail, &typed),
              kStatusOk);
    ASSERT_EQ(block->InsertNewMove19(8, 1, 5, 6, tail, &extra), kStatusOk);
    for (IRInstruction* move : {typed, extra}) {
        EXPECT_EQ(move->Destination(0).channel, kFullWriteMask) << move->opcode;
        EXPECT_EQ(move->Source(0).channel, kIdentitySwizzle) << move->opcode;
        EXPECT_FALSE(move->HasPartialWrite()) << move->opcode;
    }
    EXPECT_EQ(typed->Destination(0).registerCount, 2);
    EXPECT_EQ(typed->Source(0).registerCount, 2);
    EXPECT_EQ(extra->extraDestinationCount, 1);
    EXPECT_EQ(extra->ExtraDestination(0).value, 5u);
    EXPECT_EQ(extra->ExtraSource(0).value, 6u);
    EXPECT_EQ(extra->ExtraDestination(0).channel, kFullWriteMask);
}

}  // namespace
