// Accumulator forwarding: producers read only by accumulator readers later
// in their block write the accumulator; what stops the rewrite.
#include <gtest/gtest.h>

#include "compiler/passes/accumulator_forwarding_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "tests/support/ir_test_kit.h"

namespace {

using namespace ir_kit;

class AccumulatorOp : public KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    bool IsOpcodeGroup46() override { return producer; }
    bool IsOpcodeGroup47() override { return reader; }
    bool IsOpcodeGroup49() override { return clobber; }
    bool IsCommutative() override { return commutative; }
    bool producer = false, reader = false, clobber = false, commutative = false;
};

struct AccumulatorKit : Kit {
    AccumulatorKit() : block(NewBlock()) {}
    AccumulatorOp* Op(uint32_t d, uint32_t a, uint32_t b, bool producer, bool reader) {
        AccumulatorOp* i = Make<AccumulatorOp>(16, kIntegerAdd, 1, 2);
        i->Destination(0).value = d;
        i->Destination(0).registerCount = 1;
        SetSource(i, 0, Reg{a});
        SetSource(i, 1, Reg{b});
        i->producer = producer;
        i->reader = reader;
        Append(block, i);
        return i;
    }
    uint32_t Run() {
        Finish();
        EXPECT_EQ(Graph()->ComputePostDominators(), kStatusOk);
        AccumulatorForwardingPass* pass = nullptr;
        EXPECT_EQ(CreateAccumulatorForwardingPass(program, &pass), kStatusOk);
        EXPECT_EQ(pass->Run(), kStatusOk);
        const uint32_t changes = pass->changeCount;
        ReleaseAccumulatorForwardingPass(&pass);
        return changes;
    }
    IRBlock* block;
};

TEST(AccumulatorForwarding, ProducerAndReadersMoveToTheAccumulator) {
    AccumulatorKit kit;
    AccumulatorOp* x = kit.Op(10, 1, 2, true, false);
    AccumulatorOp* y = kit.Op(11, 3, 10, false, true);  // reads r10 as source 1
    y->commutative = true;
    kit.Store(kit.block, Reg{11});
    EXPECT_EQ(kit.Run(), 1u);
    EXPECT_EQ(AccumulatorDestination(x), 1);
    EXPECT_EQ(x->Destination(0).registerCount, 0);
    EXPECT_EQ(y->Source(0).value, 10u);  // swapped to source 0
    EXPECT_EQ(y->Source(0).registerCount, 0);
    EXPECT_EQ(AccumulatorSource(y, 0), 1);
    EXPECT_TRUE(y->registerSet.TestBit(10));
    EXPECT_EQ(kit.program->useDefTable->CountUses(10), 0u);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST(AccumulatorForwarding, WhatKeepsAProducerInItsRegister) {
    enum Case { kLiveOut, kClobberingReader, kOtherReader, kNothing };
    for (Case c : {kLiveOut, kClobberingReader, kOtherReader, kNothing}) {
        AccumulatorKit kit;
        AccumulatorOp* x = kit.Op(10, 1, 2, c != kNothing, false);
        AccumulatorOp* y = kit.Op(11, 10, 3, false, true);
        if (c == kClobberingReader) y->clobber = true;
        if (c == kOtherReader) kit.Op(12, 4, 10, false, false);  // second source, not a reader
        if (c == kLiveOut) LiveOutRegular(kit.block).SetBit(10);
        EXPECT_EQ(kit.Run(), 0u) << c;
        EXPECT_EQ(AccumulatorDestination(x), 0) << c;
        EXPECT_EQ(y->Source(0).registerCount, 1) << c;
    }
}

TEST(AccumulatorForwarding, LaterProducerFirstAndTheEarlierOnlyBeforeIt) {
    for (bool readerBeforeLater : {true, false}) {
        AccumulatorKit kit;
        AccumulatorOp* first = kit.Op(10, 1, 2, true, false);
        if (readerBeforeLater) kit.Op(11, 10, 3, false, true);
        AccumulatorOp* second = kit.Op(12, 4, 5, true, false);
        if (!readerBeforeLater) kit.Op(11, 10, 3, false, true);
        kit.Op(13, 12, 6, false, true);
        EXPECT_EQ(kit.Run(), readerBeforeLater ? 2u : 1u);
        EXPECT_EQ(AccumulatorDestination(second), 1);
        EXPECT_EQ(AccumulatorDestination(first), readerBeforeLater ? 1 : 0);
    }
}

}  // namespace
