// Kinds 51 and 52: buffer and image reads, writes and atomics of the
// vector-mode programs: set-up, payload moves, descriptors and the run-time
// surface offset; and the generic kind-42 surface message.
#include <gtest/gtest.h>

#include "compiler/native/data_port_instructions.h"
#include "compiler/native/surface_message_instruction.h"
#include "tests/compiler/native/message_kind_support.h"

namespace {

template <typename T>
T* Prepare(KindEncodeKit& k, T* i) {
    k.Hold(i);
    for (uint32_t d = 0; d < i->destinationCount; ++d) i->Destination(d).value = 20 + 10 * d;
    i->Destination(0).channel = 0xf;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        i->Source(s).value = 60 + s;
        i->Source(s).flags = 0;
        i->Source(s).channel = kIdentitySwizzle;
    }
    i->SetResourceClass(kResourceClassBuffer);
    i->SetSurfaceIndex(3);
    return i;
}

Kind51Instruction* Returning(KindEncodeKit& k, uint32_t opcode, uint8_t width = 8,
                             uint8_t offset = 0) {
    Kind51Instruction* i = nullptr;
    EXPECT_EQ(CreateKind51Instruction(&k.arena.arena, opcode, width, 1, 0, offset, 0, &i), 1u)
        << opcode;
    return i != nullptr ? Prepare(k, i) : nullptr;
}

Kind52Instruction* Writing(KindEncodeKit& k, uint32_t opcode, uint8_t width = 8) {
    Kind52Instruction* i = nullptr;
    EXPECT_EQ(CreateKind52Instruction(&k.arena.arena, opcode, width, 1, 0, 0, &i), 1u) << opcode;
    return i != nullptr ? Prepare(k, i) : nullptr;
}

uint32_t LastDescriptor(KindEncodeKit& k) {
    return k.At(k.Count() - 1)->GetImmediate();
}

TEST(DataPortKinds, SetUpCounts) {
    KindEncodeKit k(10);
    Kind51Instruction* i = nullptr;
    ASSERT_EQ(CreateKind51Instruction(&k.arena.arena, 895, 8, 1, 0, 1, 0, &i), 1u);
    EXPECT_EQ(k.Hold(i)->sourceCount, 2);
    ASSERT_EQ(CreateKind51Instruction(&k.arena.arena, 898, 8, 1, 0, 1, 0, &i), 1u);
    EXPECT_EQ(k.Hold(i)->sourceCount, 2);
    ASSERT_EQ(CreateKind51Instruction(&k.arena.arena, 905, 8, 1, 0, 0, 0, &i), 1u);
    EXPECT_EQ(k.Hold(i)->Destination(1).registerCount, 2);
    ASSERT_EQ(CreateKind51Instruction(&k.arena.arena, 905, 4, 1, 0, 0, 0, &i), 1u);
    EXPECT_EQ(k.Hold(i)->Destination(1).registerCount, 1);
    ASSERT_EQ(CreateKind51Instruction(&k.arena.arena, 956, 8, 2, 0, 0, 0, &i), 1u);
    EXPECT_EQ(k.Hold(i)->Destination(1).registerCount, 8);
    EXPECT_EQ(i->GetLeadingRegisterCount(), 1u);
    EXPECT_TRUE(i->HasSideEffects());
    EXPECT_EQ(CreateKind51Instruction(&k.arena.arena, 957, 8, 1, 0, 0, 0, &i), 2u);
    Kind52Instruction* w = nullptr;
    ASSERT_EQ(CreateKind52Instruction(&k.arena.arena, 991, 8, 1, 0, 1, &w), 1u);
    EXPECT_EQ(k.Hold(w)->sourceCount, 3);
    EXPECT_EQ(w->Destination(0).registerCount, 4);

    Kind51Instruction* read = Returning(k, 895);
    read->SetSurfaceIndex(256);
    EXPECT_EQ(read->GetSurfaceIndex(), 3u);
    Kind52Instruction* write = Writing(k, 957);
    write->SetSurfaceIndex(128);
    EXPECT_EQ(write->GetSurfaceIndex(), 3u);
    Kind51Instruction* other = Returning(k, 895);
    other->SetDataFormat(4);
    EXPECT_TRUE(read->IsSameOperation(other));
}

TEST(DataPortKinds, BufferAtomicAddWithReturn) {
    for (int32_t family : {10, 11}) {
        KindEncodeKit k(family);
        Kind51Instruction* i = Returning(k, 906);
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 3u);
        EXPECT_EQ(k.At(0)->GetDestinationRegister(), 30u);
        EXPECT_EQ(GetBits(k.Bytes(0), 51, 48), 1u);
        EXPECT_EQ(k.At(1)->GetDestinationRegister(), 31u);
        NativeInstructionReader* send = k.At(2);
        EXPECT_EQ(send->GetMessageTarget(), 12u);
        EXPECT_EQ(send->GetDestinationRegister(), 20u);
        const uint32_t d = send->GetImmediate();
        EXPECT_EQ((d >> 25) & 15, 2u);
        EXPECT_EQ((d >> 20) & 31, 1u);
        EXPECT_EQ((d >> 8) & 0x3f, 0x27u);
        EXPECT_EQ((d >> 14) & 15, 3u);
        EXPECT_EQ(d & 0xff, 40u + 3u);
    }
}

TEST(DataPortKinds, CounterIncrementAndRangeC) {
    KindEncodeKit k(10);
    k.row.baseC = 90;
    Kind51Instruction* i = Returning(k, 902);
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 2u);
    uint32_t d = LastDescriptor(k);
    EXPECT_EQ((d >> 25) & 15, 1u);
    EXPECT_EQ((d >> 19) & 1, 1u);
    EXPECT_EQ((d >> 8) & 0x3f, 0x25u);
    i->SetCounterLayout(1);
    ASSERT_EQ(k.Encode(i), 1u);
    d = LastDescriptor(k);
    EXPECT_EQ(d & 0xff, 93u);
    EXPECT_EQ((d >> 14) & 15, 12u);
}

TEST(DataPortKinds, ImageCompareExchangeAndWidth4Replication) {
    KindEncodeKit k(11, 4);
    Kind51Instruction* i = Returning(k, 956, 4);
    ASSERT_EQ(k.Encode(i), 1u);
    // header zero, coordinates zero, coordinates, compare value, new value, send.
    ASSERT_EQ(k.Count(), 6u);
    EXPECT_EQ(GetBits(k.Bytes(2), 51, 48), 0x7u);
    EXPECT_EQ(k.At(3)->GetDestinationRegister(), 32u);
    EXPECT_EQ(GetBits(k.Bytes(3), 51, 48), 0x1u);
    EXPECT_EQ(GetBits(k.Bytes(4), 51, 48), 0x2u);
    for (uint32_t n : {2u, 3u, 4u}) EXPECT_EQ(GetBits(k.Bytes(n), 88, 85), 0u) << n;
    EXPECT_EQ((LastDescriptor(k) >> 25) & 15, 3u);
    EXPECT_EQ((LastDescriptor(k) >> 14) & 15, 7u);
}

TEST(DataPortKinds, BufferReadDisablesUnwrittenChannels) {
    KindEncodeKit k(10);
    Kind51Instruction* i = Returning(k, 896);
    i->Destination(0).channel = 0x5;
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 3u);
    EXPECT_EQ(GetBits(k.Bytes(1), 51, 48), 0x2u);
    const uint32_t d = LastDescriptor(k);
    EXPECT_EQ((d >> 8) & 0xf, 0xau);
    EXPECT_EQ((d >> 14) & 15, 1u);
    EXPECT_EQ(k.At(2)->GetMessageTarget(), 12u);
    // An unknown resource class: the moves stay, no send.
    KindEncodeKit u(10);
    Kind51Instruction* bad = Returning(u, 895);
    bad->resourceClass = 0;
    bad->SetResourceClass(7);
    EXPECT_EQ(u.Encode(bad), 2u);
    EXPECT_EQ(u.Count(), 1u);
}

TEST(DataPortKinds, CounterDecrementAtWidth4) {
    KindEncodeKit k(10, 4);
    Kind51Instruction* i = Returning(k, 905, 4);
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 4u);
    EXPECT_EQ(k.At(1)->GetImmediate(), 0xffffffffu);
    EXPECT_EQ(k.At(2)->GetImmediate() & 7, 6u);  // selector 2
    EXPECT_EQ(k.At(2)->GetMessageTarget(), 6u);
    EXPECT_EQ(k.At(3)->Opcode(), uint32_t(kOpAdd));
    EXPECT_EQ(k.At(3)->GetDestinationRegister(), 20u);

    KindEncodeKit w(10, 8);
    Kind51Instruction* wide = Returning(w, 904, 8);
    ASSERT_EQ(w.Encode(wide), 1u);
    // header value, zero, +1 in the enabled channels, count, send, three adds.
    EXPECT_EQ(w.Count(), 7u);
}

TEST(DataPortKinds, WritesSendWithoutResponse) {
    KindEncodeKit k(11);
    Kind52Instruction* i = Writing(k, 957);
    i->SetChannelMask(3);
    ASSERT_EQ(k.Encode(i), 1u);
    ASSERT_EQ(k.Count(), 3u);
    EXPECT_EQ(GetBits(k.Bytes(1), 51, 48), 0x3u);
    NativeInstructionReader* send = k.At(2);
    EXPECT_EQ(send->GetDestinationRegisterFile(), uint32_t(kFileArchitecture));
    const uint32_t d = send->GetImmediate();
    EXPECT_EQ((d >> 20) & 31, 0u);
    EXPECT_EQ((d >> 8) & 0xf, 0xcu);
    EXPECT_EQ((d >> 14) & 15, 9u);

    KindEncodeKit f(11);
    Kind52Instruction* image = Writing(f, 960);
    EXPECT_EQ(f.Encode(image), 2u);  // no data format
    image->SetDataFormat(3);
    ASSERT_EQ(f.Encode(image), 1u);
    EXPECT_EQ(f.At(f.Count() - 2)->GetDestinationType(), uint32_t(kTypeD));
    EXPECT_EQ((LastDescriptor(f) >> 14) & 15, 13u);
}

TEST(DataPortKinds, OffsetSourceClampsIntoTheLowByte) {
    KindEncodeKit k(10);
    Kind51Instruction* i = Returning(k, 895, 8, 1);
    i->Source(1).flags = kOperandImmediate;
    i->Source(1).value = 9;
    ASSERT_EQ(i->EmitPreSendSetup(k.b.emitter, 0x123456feu, 4), 1u);
    ASSERT_EQ(k.Count(), 1u);
    EXPECT_EQ(k.At(0)->GetImmediate(), 0x12345602u);
    // In a register: select the smaller, add the descriptor; run it.
    i->Source(1).flags = 0;
    i->Source(1).value = 61;
    ASSERT_EQ(i->EmitPreSendSetup(k.b.emitter, 0x100u, 4), 1u);
    ASSERT_EQ(k.Count(), 3u);
    for (uint32_t offset : {2u, 9u}) {
        EuInterpreter eu(10);
        eu.Write<uint32_t>(61, 0, offset);
        std::vector<uint8_t> code = k.b.Code();
        std::vector<uint8_t> setup(code.begin() + 16, code.end());
        ASSERT_TRUE(eu.Run(setup.data(), uint32_t(setup.size()))) << eu.Error();
        uint32_t a0;
        memcpy(&a0, eu.state().address, 4);
        EXPECT_EQ(a0, 0x100u + (offset < 4 ? offset : 4u));
    }
    // The read's send then takes a0.
    ASSERT_EQ(k.Encode(i), 1u);
    EXPECT_EQ(k.At(k.Count() - 1)->GetSourceRegisterFile(1), uint32_t(kFileArchitecture));
}

}  // namespace

namespace {

Kind42Instruction* Surface(DefaultArena& arena, uint32_t opcode, uint32_t mask, uint8_t extra = 0,
                           CompilerStatus expect = 1) {
    Kind42Instruction* i =
        NewArenaInstruction<Kind42Instruction>(&arena.arena, opcode, 16, 1, extra, 5, mask);
    EXPECT_EQ(i->SetupSurfaceOperands(2, 0), expect) << opcode;
    return i;
}

TEST(SurfaceMessageKind, OperandLayoutsByOpcode) {
    DefaultArena arena;
    Kind42Instruction* read = Surface(arena, kIROpcodeSurfaceReadMessage, 0);
    EXPECT_EQ(read->destinationCount, 0);
    Release(read);
    read = Surface(arena, kIROpcodeSurfaceReadMessage, 15, 1);
    EXPECT_EQ(read->destinationCount, 4);
    EXPECT_EQ(read->extraSourceCount, 1);
    EXPECT_EQ(read->Source(0).registerCount, 1);
    EXPECT_EQ(read->Source(2).registerCount, 2);
    EXPECT_FALSE(read->HasSideEffects());
    EXPECT_EQ(read->GetWordD(), 2u);
    Kind42Instruction* write = Surface(arena, kIROpcodeSurfaceWriteMessage, 0x5);
    EXPECT_EQ(write->sourceCount, 5);
    EXPECT_TRUE(write->HasSideEffects());
    EXPECT_TRUE(write->IsSameOperation(read));
    Kind42Instruction* wide = Surface(arena, 825, 3, 0, 2);
    Kind42Instruction* query = Surface(arena, kIROpcodeSurfaceQuery, 1);
    BitSet set;
    EXPECT_EQ(query->MarkFlagUnlessSourceInSet(set), 2u);
    EXPECT_EQ(query->GetFlag(), 0);
    write->Source(2).value = 9;
    set.SetBit(9);
    EXPECT_EQ(write->MarkFlagUnlessSourceInSet(set), 1u);
    EXPECT_EQ(write->GetFlag(), 0);
    write->Source(2).value = 70;
    EXPECT_EQ(write->MarkFlagUnlessSourceInSet(set), 1u);
    EXPECT_EQ(write->GetFlag(), 1);
    for (IRInstruction* i : {static_cast<IRInstruction*>(read), static_cast<IRInstruction*>(write),
                             static_cast<IRInstruction*>(wide), static_cast<IRInstruction*>(query)})
        Release(i);
}

TEST(SurfaceMessageKind, RegisterSetsAndScalarConversion) {
    DefaultArena arena;
    Kind42Instruction* update = Surface(arena, 823, 1);
    for (uint32_t s = 0; s < update->sourceCount; ++s) update->Source(s).value = 10 + s;
    BitSet set;
    for (uint32_t r = 10; r < 15; ++r) set.SetBit(r);
    uint32_t changed = 0;
    update->PropagateRegisterSet(&set, &changed);
    EXPECT_EQ(changed, 1u);
    EXPECT_FALSE(set.TestBit(10));
    EXPECT_TRUE(set.TestBit(11));
    EXPECT_TRUE(set.TestBit(12));
    EXPECT_FALSE(set.TestBit(13));
    EXPECT_FALSE(set.TestBit(14));
    update->ConvertToScalar(10);
    EXPECT_EQ(update->simdWidth, 8);
    EXPECT_EQ(update->GetWordD(), 1u);
    EXPECT_EQ(update->Destination(0).registerCount, 1);
    EXPECT_EQ(update->Source(3).registerCount, 1);
    EXPECT_EQ(update->Source(0).registerCount, 1);
    EXPECT_TRUE(update->AllChannels());
    EXPECT_EQ(update->scalarFlag, 2);
    Release(update);
}

}  // namespace
