// The native scheduler's view of encoded instructions: the opcode property
// table, the latency figures and the decoded operand records.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "compiler/backend/block_scheduler.h"
#include "compiler/backend/decoded_instruction.h"
#include "compiler/backend/native_opcode_properties.h"
#include "compiler/backend/native_scheduler.h"
#include "compiler/backend/scheduling_latency_table.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/native/native_instruction.h"
#include "compiler/native/native_instruction_reader.h"

namespace {

PlatformRecord Platform(uint32_t family) {
    PlatformRecord record{};
    record.words[0] = family == 9 || family == 10 ? 13 : 16;
    record.words[2] = record.words[3] = family;
    return record;
}

// A block scheduler of one family over a fresh arena.
struct Bench {
    explicit Bench(uint32_t family) {
        EXPECT_TRUE(BuildSchedulerArena(&arena));
        FillSchedulingLatencyTable(&latencies, Platform(family), 128);
        EXPECT_EQ(CreateScheduledBlock(&arena, &latencies, nullptr, 0, &block), kStatusOk);
        EXPECT_EQ(CreateBlockScheduler(&arena, block, &scheduler), kStatusOk);
        EXPECT_EQ(CreateInstructionReader(&scheduler->reader, Platform(family)), kStatusOk);
    }
    ~Bench() {
        ReleaseAll();
        SchedulerObject::Release(&scheduler);
        SchedulerObject::Release(&block);
    }
    DecodedInstruction* Decode(const uint8_t* bytes, CompilerStatus* status = nullptr) {
        DecodedInstruction* record = nullptr;
        const CompilerStatus s = CreateDecodedInstruction(&arena, bytes, scheduler, &record);
        if (status != nullptr) *status = s;
        if (record != nullptr) held.push_back(record);
        return record;
    }
    void ReleaseAll() {
        for (DecodedInstruction*& record : held) SchedulerObject::Release(&record);
        held.clear();
    }

    IRArena arena;
    SchedulingLatencyTable latencies;
    ScheduledBlock* block = nullptr;
    BlockScheduler* scheduler = nullptr;
    std::vector<DecodedInstruction*> held;
};

// A family-9/10 instruction: opcode, execution size, general-register
// destination and sources with <8;8,1> regions, float types.
struct Encoded {
    uint8_t bytes[16] = {};
    explicit Encoded(uint32_t opcode, uint32_t channels = 8) {
        SetBits(bytes, 6, 0, opcode);
        SetBits(bytes, 23, 21, ExecutionSizeCode(channels));
        SetBits(bytes, 33, 32, kFileGeneral);
        SetBits(bytes, 36, 34, kTypeF);
        SetBits(bytes, 38, 37, kFileGeneral);
        SetBits(bytes, 41, 39, kTypeF);
        SetBits(bytes, 43, 42, kFileGeneral);
        SetBits(bytes, 46, 44, kTypeF);
        SetBits(bytes, 62, 61, 1);  // destination stride 1
        for (uint32_t base : {64u, 96u}) {
            SetBits(bytes, base + 17, base + 16, 1);  // horizontal stride 1
            SetBits(bytes, base + 20, base + 18, 3);  // width 8
            SetBits(bytes, base + 24, base + 21, 4);  // vertical stride 8
        }
    }
    Encoded& Destination(uint32_t reg) {
        SetBits(bytes, 60, 53, reg);
        return *this;
    }
    Encoded& Source(uint32_t s, uint32_t reg) {
        SetBits(bytes, s == 0 ? 76 : 108, s == 0 ? 69 : 101, reg);
        return *this;
    }
    Encoded& ImmediateSource1(uint32_t value) {
        SetBits(bytes, 43, 42, kFileImmediate);
        SetBits(bytes, 127, 96, value);
        return *this;
    }
};

TEST(NativeOpcodeProperties, LayersGiveEachFamilysRows) {
    NativeOpcodePropertyTable f9, f10, f11;
    BuildFamily9OpcodeProperties(&f9);
    BuildFamily10OpcodeProperties(&f10);
    BuildFamily11OpcodeProperties(&f11);
    auto row = [](const NativeOpcodePropertyTable& t, uint32_t op) {
        std::vector<int> bytes;
        for (uint32_t i = 0; i < kOpcodePropertySlots; ++i) bytes.push_back(t.rows[op][i]);
        return bytes;
    };
    using Row = std::vector<int>;
    EXPECT_EQ(row(f9, 0x40), (Row{1, 1, 0, 1, 0, 1, 0}));
    EXPECT_EQ(row(f11, 0x48), (Row{1, 1, 0, 1, 0, 1, 1}));
    EXPECT_EQ(row(f9, 0x0A), (Row{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row(f10, 0x0A), (Row{0, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(row(f11, 0x0A), (Row{1, 0, 0, 1, 0, 0, 0}));
    EXPECT_EQ(row(f10, 0x5D), (Row{0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(row(f11, 0x5D), (Row{1, 1, 1, 1, 0, 0, 0}));
    EXPECT_EQ(row(f11, 0x33), (Row{1, 1, 0, 1, 0, 0, 0}));
    EXPECT_EQ(row(f11, 0x7E), (Row{0, 0, 0, 0, 0, 0, 0}));
    // Of the 66 opcodes with a row, family 9 leaves seven without operands and
    // family 10 five.
    auto used = [](const NativeOpcodePropertyTable& t) {
        int n = 0;
        for (uint32_t op = 0; op < kNativeOpcodes; ++op)
            for (uint32_t i = 0; i < kOpcodePropertySlots; ++i)
                if (t.rows[op][i]) {
                    ++n;
                    break;
                }
        return n;
    };
    EXPECT_EQ(used(f9), 59);
    EXPECT_EQ(used(f10), 61);
    EXPECT_EQ(used(f11), 66);
    // No row takes slot 4.
    for (uint32_t op = 0; op < kNativeOpcodes; ++op) EXPECT_EQ(f11.rows[op][kPropertySlot4], 0);
}

// Runs first in this executable: two threads decoding their first
// instruction at once both see the finished family-11 table.
TEST(NativeOpcodeProperties, BuiltOnceUnderConcurrentFirstDecodes) {
    Bench a(11), b(11);
    uint8_t mov[16] = {};
    SetBits(mov, 6, 0, 0x5D);
    bool seen[2] = {};
    std::thread first([&] {
        DecodedInstruction* r = a.Decode(mov);
        seen[0] = r != nullptr && OpcodeUsesSlot(*r, 0x5D, kPropertySource2);
    });
    std::thread second([&] {
        DecodedInstruction* r = b.Decode(mov);
        seen[1] = r != nullptr && OpcodeUsesSlot(*r, 0x5D, kPropertySource2);
    });
    first.join();
    second.join();
    EXPECT_TRUE(seen[0]);
    EXPECT_TRUE(seen[1]);
    a.ReleaseAll();
    b.ReleaseAll();
}

// One process compiling for several families: records of each family read
// their own rows, whichever family decoded first. Opcode 0x0A writes no
// operand on family 9; from family 11 on it writes its destination, so an
// indirect one keeps the block in program order.
TEST(NativeOpcodeProperties, EachFamilyDecodesWithItsOwnRows) {
    Encoded move(0x0A);
    move.Destination(20).Source(0, 4).ImmediateSource1(1);
    SetBits(move.bytes, 63, 63, 1);  // destination addressed indirectly
    for (const uint32_t family : {9u, 10u, 11u, 12u, 9u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        Bench bench(family);
        DecodedInstruction* r = bench.Decode(move.bytes);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(OpcodeUsesSlot(*r, 0x0A, kPropertyDestination), family != 9);
        EXPECT_EQ(OpcodeUsesSlot(*r, 0x0A, kPropertySource0), family >= 11);
        EXPECT_EQ(r->unschedulable != 0, family != 9);
    }
}

TEST(SchedulingLatencies, FamilyFiguresAndEdgeLatencies) {
    SchedulingLatencyTable f9, f10, other;
    FillSchedulingLatencyTable(&f9, Platform(9), 128);
    FillSchedulingLatencyTable(&f10, Platform(10), 128);
    FillSchedulingLatencyTable(&other, Platform(8), 128);
    EXPECT_EQ(f9.sendLatency[4], 400u);
    EXPECT_EQ(f10.sendLatency[4], 200u);
    EXPECT_EQ(f9.sendLatency[9], 60u);
    EXPECT_EQ(f10.sendLatency[9], 200u);
    EXPECT_EQ(other.sendLatency[4], 400u);
    EXPECT_EQ(other.otherTrackers, 13u);
    EXPECT_EQ(f10.otherTrackers, 14u);

    Bench bench(9);
    uint8_t send[16] = {};
    SetBits(send, 6, 0, 0x31);
    SetBits(send, 27, 24, 2);  // target 2
    SetBits(send, 43, 42, kFileImmediate);
    SetBits(send, 127, 96, 0x02100000u);  // response length 1
    DecodedInstruction* toTarget2 = bench.Decode(send);
    ASSERT_NE(toTarget2, nullptr);
    EXPECT_EQ(EdgeLatency(f9, *toTarget2, kDependReadAfterWrite, kTrackGeneral), 300u);
    EXPECT_EQ(EdgeLatency(f9, *toTarget2, kDependWriteAfterRead, kTrackGeneral), 40u);
    SetBits(send, 27, 24, 0);
    DecodedInstruction* toTarget0 = bench.Decode(send);
    ASSERT_NE(toTarget0, nullptr);
    EXPECT_EQ(EdgeLatency(f9, *toTarget0, kDependReadAfterWrite, kTrackGeneral), 20u);
    EXPECT_EQ(EdgeLatency(f10, *toTarget0, kDependWriteAfterWrite, kTrackGeneral), 19u);

    DecodedInstruction* add = bench.Decode(Encoded(0x40).Destination(4).bytes);
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(EdgeLatency(f9, *add, kDependOrder, kTrackGeneral), 0u);
    EXPECT_EQ(EdgeLatency(f9, *add, kDependReadAfterWrite, kTrackGeneral), 16u);
    EXPECT_EQ(EdgeLatency(f9, *add, kDependReadAfterWrite, kTrackAccumulator), 4u);
    EXPECT_EQ(EdgeLatency(f9, *add, kDependReadAfterWrite, kTrackNone), 2u);
    EXPECT_EQ(EdgeLatency(f9, *add, kDependWriteAfterRead, kTrackGeneral), 2u);
    EXPECT_EQ(EdgeLatency(f9, *add, 7, kTrackGeneral), 2u);
    bench.ReleaseAll();
}

TEST(DecodedInstructions, OperandsMasksAndRanges) {
    Bench bench(9);
    DecodedInstruction* add16 =
        bench.Decode(Encoded(0x40, 16).Destination(10).Source(0, 20).Source(1, 30).bytes);
    ASSERT_NE(add16, nullptr);
    EXPECT_EQ(add16->executionSize, 16u);
    EXPECT_EQ(add16->accessWidth, 1u);
    EXPECT_FALSE(add16->unschedulable);
    const OperandRecord& d = add16->operands[kSlotDestination];
    EXPECT_TRUE(d.present);
    EXPECT_EQ(d.registerFile, kRegisterFileGeneral);
    EXPECT_EQ(d.reg, 10u);
    EXPECT_EQ(d.channelMask, 0xFFFFFFFFu);
    EXPECT_EQ(d.range.first, 10u);
    EXPECT_EQ(d.range.count, 2u);
    EXPECT_EQ(add16->operands[kSlotSource0].reg, 20u);
    EXPECT_EQ(add16->operands[kSlotSource1].reg, 30u);
    EXPECT_FALSE(add16->operands[kSlotSource2].present);
    // No accumulator write control: the implicit write is absent.
    EXPECT_FALSE(add16->operands[kSlotAccumulatorWrite].present);

    DecodedInstruction* add8 = bench.Decode(Encoded(0x40, 8).Destination(3).bytes);
    ASSERT_NE(add8, nullptr);
    EXPECT_EQ(add8->operands[kSlotDestination].channelMask, 0xFFFFu);
    DecodedInstruction* add32 = bench.Decode(Encoded(0x40, 32).Destination(3).bytes);
    ASSERT_NE(add32, nullptr);
    EXPECT_EQ(add32->operands[kSlotDestination].channelMask, 0xFFFFu);

    // A destination range that would pass the last general register is cut.
    DecodedInstruction* last = bench.Decode(Encoded(0x40, 16).Destination(127).bytes);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->operands[kSlotDestination].range.count, 1u);

    // An immediate source 1 has no range; marked indirect it still schedules.
    Encoded immediate(0x40, 8);
    immediate.ImmediateSource1(0x3F800000u);
    SetBit(immediate.bytes, 111, 1);
    DecodedInstruction* withImmediate = bench.Decode(immediate.bytes);
    ASSERT_NE(withImmediate, nullptr);
    EXPECT_EQ(withImmediate->operands[kSlotSource1].trackerClass, kTrackNone);
    EXPECT_FALSE(withImmediate->unschedulable);
    // An indirect general destination does not.
    Encoded indirect(0x40, 8);
    SetBit(indirect.bytes, 63, 1);
    DecodedInstruction* indirectRecord = bench.Decode(indirect.bytes);
    ASSERT_NE(indirectRecord, nullptr);
    EXPECT_TRUE(indirectRecord->unschedulable);

    // Execution-size field 6 fails the decode.
    Encoded bad(0x40, 8);
    SetBits(bad.bytes, 23, 21, 6);
    CompilerStatus status = 0;
    EXPECT_EQ(bench.Decode(bad.bytes, &status), nullptr);
    EXPECT_EQ(status, kStatusFailed);
    bench.ReleaseAll();
}

TEST(DecodedInstructions, SendsAndTheirMessages) {
    Bench bench(9);
    // Descriptor 0 and a register source 1: no message information.
    Encoded noDescriptor(0x31, 8);
    DecodedInstruction* a = bench.Decode(noDescriptor.bytes);
    ASSERT_NE(a, nullptr);
    EXPECT_TRUE(a->send);
    EXPECT_TRUE(a->unschedulable);
    EXPECT_FALSE(a->messageInfo->valid);
    // Target 14: its latency is taken, the record is unschedulable.
    Encoded target14(0x31, 8);
    target14.ImmediateSource1(0x04200000u);
    SetBits(target14.bytes, 27, 24, 14);
    DecodedInstruction* b = bench.Decode(target14.bytes);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->sendLatency, 200u);
    EXPECT_TRUE(b->unschedulable);
    EXPECT_EQ(b->messageInfo->responseLength, 2u);
    EXPECT_EQ(b->messageInfo->messageLength, 2u);
    // End of thread from bit 127.
    Encoded eot(0x31, 8);
    eot.ImmediateSource1(0x82100000u);
    SetBits(eot.bytes, 27, 24, 5);
    DecodedInstruction* c = bench.Decode(eot.bytes);
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->messageInfo->endOfThread);
    EXPECT_FALSE(c->unschedulable);
    EXPECT_EQ(c->sendLatency, 2u);
    bench.ReleaseAll();

    // Memory access of data-port messages by family: (target, message type).
    struct Case {
        uint32_t family, target, type;
        bool reads, writes;
    };
    const Case cases[] = {
        {9, 10, 8, false, true},  {9, 10, 6, true, true},     {9, 10, 1, true, false},
        {9, 12, 9, false, false}, {10, 12, 9, false, true},   {10, 12, 3, true, true},
        {10, 12, 4, true, false}, {11, 12, 16, true, false},  {11, 12, 25, false, true},
        {11, 12, 18, true, true}, {11, 12, 30, false, false}, {12, 6, 0, false, false},
    };
    for (const Case& k : cases) {
        SendMessageInfo* info = nullptr;
        IRArena arena;
        const uint32_t sizes[] = {static_cast<uint32_t>(sizeof(SendMessageInfo11))};
        ASSERT_TRUE(arena.Setup(sizes, 1));
        ASSERT_EQ(CreateSendMessageInfo(&arena, 0x02100000u | (k.type << 14), k.target, &info,
                                        Platform(k.family)),
                  kStatusOk);
        EXPECT_EQ(info->readsMemory != 0, k.reads) << k.family << " " << k.target << " " << k.type;
        EXPECT_EQ(info->writesMemory != 0, k.writes)
            << k.family << " " << k.target << " " << k.type;
        EXPECT_EQ(info->target6Message != 0, k.target == 6);
        SchedulerObject::Release(&info);
    }
    SendMessageInfo* none = nullptr;
    IRArena arena;
    const uint32_t sizes[] = {64};
    ASSERT_TRUE(arena.Setup(sizes, 1));
    EXPECT_EQ(CreateSendMessageInfo(&arena, 1, 0, &none, Platform(8)), kStatusOutOfMemory);
    EXPECT_EQ(none, nullptr);
}

TEST(DecodedInstructions, ImplicitFlagRanges) {
    Bench bench(9);
    struct Case {
        uint32_t channels, quarter, flag;
        RegisterRange expected;
    };
    const Case cases[] = {
        {8, 1, 0, {kTrackFlag, 1, 0, 1, 1}},  {8, 0, 3, {kTrackFlag, 6, 0, 1, 1}},
        {16, 2, 1, {kTrackFlag, 4, 1, 2, 1}}, {16, 0, 0, {kTrackFlag, 0, 1, 2, 1}},
        {32, 0, 2, {kTrackFlag, 4, 1, 4, 1}},
    };
    for (const Case& c : cases) {
        Encoded in(0x40, c.channels);
        SetBits(in.bytes, 13, 12, c.quarter);
        SetBits(in.bytes, 90, 89, c.flag);
        SetBits(in.bytes, 19, 16, 1);  // predicated
        DecodedInstruction* record = bench.Decode(in.bytes);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->predicated);
        const RegisterRange r = ImplicitFlagRange(*record, true);
        EXPECT_EQ(r.first, c.expected.first) << c.channels << " " << c.quarter;
        EXPECT_EQ(r.step, c.expected.step);
        EXPECT_EQ(r.count, c.expected.count);
        EXPECT_EQ(ImplicitFlagRange(*record, false).count, 0u);
    }
    bench.ReleaseAll();
}

}  // namespace
