// The per-block payload reuse marking over finished code.
#include <gtest/gtest.h>

#include "tests/compiler/native/message_kind_support.h"

namespace {

void Send(ProgramBuilder& b, uint32_t target, uint32_t payload, uint32_t length, uint32_t response,
          uint32_t responseLength) {
    NativeInstructionWriter* w = b.emitter->RegionWriter();
    w->ResetToSend();
    w->SetExecutionSize(3);
    w->SetConditionOrFunction(target);
    if (responseLength != 0)
        w->SetDestinationRegister(kFileGeneral, response, 0, kTypeUD);
    else
        w->SetDestinationRegister(kFileArchitecture, 0, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, payload, 0, kTypeUD);
    w->SetSourceImmediate(1, (length << 25) | (responseLength << 20), kTypeUD);
    b.Append(w);
}

bool Marked(KindEncodeKit& k, uint32_t i) {
    return (k.Bytes(i)[3] & 0x10) != 0;
}

TEST(PayloadReuseMarking, SameTargetAndPayloadInOneBlock) {
    for (int32_t family : {9, 10, 11, 12}) {
        KindEncodeKit k(family);
        WordArrayWithList blocks;
        k.b.emitter->currentBlockBoundaries = &blocks;
        Send(k.b, 10, 40, 2, 60, 1);  // 0: reused by 1
        Send(k.b, 10, 40, 2, 61, 1);  // 1
        Send(k.b, 5, 40, 1, 62, 1);   // 2: another shared function: no mark on 1
        k.b.MovImm(41, 0);            // 3: payload written
        Send(k.b, 10, 41, 1, 63, 1);  // 4
        k.b.emitter->MarkBlockBoundary();
        Send(k.b, 10, 41, 1, 64, 1);   // 5: another block
        Send(k.b, 10, 50, 1, 50, 1);   // 6: its response overwrites its payload
        Send(k.b, 10, 50, 1, 51, 1);   // 7
        Send(k.b, 10, 127, 2, 52, 1);  // 8: beyond the register file
        Send(k.b, 10, 127, 1, 53, 1);  // 9
        ASSERT_EQ(k.b.emitter->RunPerBlockPass(), 1u);
        const bool expected[] = {true,  false, false, false, false,
                                 false, false, false, true,  false};
        for (uint32_t i = 0; i < 10; ++i)
            EXPECT_EQ(Marked(k, i), expected[i]) << family << " " << i;
        k.b.emitter->currentBlockBoundaries = nullptr;
    }
}

TEST(PayloadReuseMarking, IndirectDestinationsLeaveTheCodeAlone) {
    KindEncodeKit k(10);
    Send(k.b, 10, 40, 1, 60, 1);
    Send(k.b, 10, 40, 1, 61, 1);
    NativeInstructionWriter* w = k.b.Begin(kOpMove, 8);
    w->SetDestinationIndirectAddress(kFileGeneral, 0, 0, kTypeUD);
    w->SetSourceImmediate(0, 1, kTypeUD);
    k.b.Append(w);
    const std::string before = k.Listing();
    ASSERT_EQ(k.b.emitter->RunPerBlockPass(), 1u);
    EXPECT_EQ(k.Listing(), before);

    KindEncodeKit empty(10);
    EXPECT_EQ(empty.b.emitter->RunPerBlockPass(), 4u);
}

}  // namespace
