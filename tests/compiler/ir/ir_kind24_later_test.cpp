// The kind-24 and kind-25 classes of core families 11, 12 and next: the
// factories' choice, the flag bytes and the family-12 operand layouts of the
// read 575, the write 576 and the atomics 712-720.
#include <gtest/gtest.h>

#include <string>

#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_kind25.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind24_later_test {

namespace {

constexpr uint32_t kFragment = 2, kVertex = 1;

IRInstruction* Make24(KindKit& k, uint32_t opcode, uint32_t units, uint32_t programType) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(
        CreateKind24Instruction(&k.arena.arena, opcode, 8, units, 0, programType, k.platform, &i),
        kStatusOk)
        << opcode;
    return k.Hold(i);
}

TEST(Kind24Later, FactoriesChooseTheFamilyClasses) {
    for (uint32_t family : {10u, 11u, 12u, kNextCoreFamily}) {
        KindKit k(family);
        auto* i = static_cast<Kind24Instruction*>(Make24(k, 450, 1, kVertex));
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(dynamic_cast<Kind24Instruction11*>(i) != nullptr,
                  family == 11 || family == kNextCoreFamily)
            << family;
        EXPECT_EQ(dynamic_cast<Kind24Instruction12*>(i) != nullptr, family == 12) << family;
        EXPECT_EQ(i->setupFlag, family == 11 || family == kNextCoreFamily ? 1 : 0)
            << family;
        // 450 sends its header alone: no sources outside fragment programs,
        // one destination for payload and response.
        EXPECT_EQ(i->sourceCount, 0) << family;
        ASSERT_EQ(i->destinationCount, 1) << family;
        EXPECT_EQ(i->Destination(0).registerCount, 1) << family;
    }
    KindKit k(12);
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind25Instruction(&k.arena.arena, 712, 8, 1, 0, kVertex, k.platform, 0, &i),
              kStatusOk);
    k.Hold(i);
    EXPECT_NE(dynamic_cast<Kind25Instruction12*>(i), nullptr);
    EXPECT_TRUE(i->HasSideEffects());
}

// From family 10 on the counter atomics 450 and 451 are a header-only
// message into their one destination; a fragment program copies its mask
// source into the header, another program fills it. Neither is lowered to
// one channel (no operand source).
TEST(Kind24Later, CounterAtomicsSendTheirHeaderAlone) {
    struct Row {
        uint32_t family, opcode, programType, units;
        uint8_t sources;
        uint32_t operation;
    };
    const Row rows[] = {
        {10, 450, kVertex, 1, 0, 5},
        {10, 451, kFragment, 1, 1, 15},
        {11, 450, kFragment, 2, 1, 5},
        {12, 451, kVertex, 1, 0, 15},
    };
    for (const Row& r : rows) {
        KindKit k(r.family, 8);
        IRInstruction* made = nullptr;
        ASSERT_EQ(CreateKind24Instruction(&k.arena.arena, r.opcode, 8, r.units, 0, r.programType,
                                          k.platform, &made),
                  kStatusOk);
        auto* i = static_cast<Kind24Instruction*>(k.Hold(made));
        const std::string at = std::to_string(r.family) + "/" + std::to_string(r.opcode);
        ASSERT_EQ(i->sourceCount, r.sources) << at;
        ASSERT_EQ(i->destinationCount, 1) << at;
        EXPECT_EQ(i->Destination(0).registerCount, r.units) << at;
        EXPECT_EQ(i->GetLeadingRegisterCount(), 1u) << at;
        EXPECT_EQ(i->GetCounterSourceCount(), 0u) << at;
        EXPECT_EQ(i->GetOperandSourceIndex(), 0u) << at;
        SetRegister(i->Destination(0), 40);
        if (r.sources != 0) SetRegister(i->Source(0), 12);
        i->SetResourceClass(kResourceClassRangeB);
        EXPECT_EQ(i->GetEmitDestinationRegister(), 40u) << at;
        SingleChannelLoweringCounters counters;
        counters.registerCount = 100;
        IRInstruction *a = nullptr, *b = nullptr, *m = nullptr;
        ASSERT_EQ(i->LowerToSingleChannel(&counters, &a, &b, &m, k.platform), kStatusOk);
        EXPECT_EQ(a, nullptr) << at;
        ASSERT_EQ(k.Encode(i), kStatusOk) << at;
        ASSERT_EQ(k.InstructionCount(), 2u) << at;
        NativeInstructionReader* header = k.Emitter()->Reader();
        header->instruction = k.At(0);
        header->DecodeOpcode();
        EXPECT_EQ(header->GetDestinationRegister(), 40u) << at;
        if (r.sources != 0) {
            EXPECT_EQ(header->GetSourceRegister(0), 12u) << at;
        } else {
            EXPECT_EQ(header->GetSourceRegisterFile(0), uint32_t{kFileImmediate}) << at;
            EXPECT_EQ(header->GetImmediate(), 0xFFu) << at;
        }
        NativeInstructionReader* send = k.Emitter()->Reader();
        send->instruction = k.At(1);
        send->DecodeOpcode();
        EXPECT_EQ(send->GetDestinationRegister(), 40u) << at;
        EXPECT_EQ(send->GetSourceRegister(0), 40u) << at;
        EXPECT_EQ(send->GetMessageTarget(), 12u) << at;
        const DataPortDescriptor d{send->GetImmediate()};
        EXPECT_EQ(d.Length(), 1u) << at;
        EXPECT_EQ(d.Header(), 1u) << at;
        EXPECT_EQ(d.Response(), r.units) << at;
        EXPECT_EQ(d.Control(), r.operation | 0x30) << at;
    }
}

TEST(Kind24Later, Family12ReadLayout) {
    struct Row {
        uint32_t programType, units;
        uint8_t sources, payload, dataSource;
    };
    // Without a header (vertex program) the payload is the units; a fragment
    // program adds the header register and the mask source.
    const Row rows[] = {{kVertex, 1, 3, 1, 2}, {kVertex, 2, 3, 2, 2}, {kFragment, 2, 4, 3, 2}};
    for (const Row& r : rows) {
        KindKit k(12);
        auto* i = static_cast<Kind24Instruction*>(Make24(k, 575, r.units, r.programType));
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->fragmentHeader, 1);
        EXPECT_EQ(i->setupFlag, 0);
        ASSERT_EQ(i->sourceCount, r.sources);
        EXPECT_EQ(i->Source(0).registerCount, r.units);
        EXPECT_EQ(i->Source(1).registerCount, r.units);
        EXPECT_EQ(i->Source(2).registerCount, 1);
        EXPECT_EQ(i->Destination(0).registerCount, 4 * r.units);
        EXPECT_EQ(i->Destination(1).registerCount, r.payload);
        EXPECT_EQ(i->GetDataSourceIndex(), r.dataSource);
    }
    // No run-time surface index: the layout has no source for one.
    {
        KindKit k(12);
        IRInstruction* made = nullptr;
        ASSERT_EQ(CreateKind24Instruction(&k.arena.arena, 575, 8, 1, 1, kVertex, k.platform, &made),
                  kStatusOk);
        k.Hold(made);
        EXPECT_EQ(made->sourceCount, 3);
        EXPECT_FALSE(made->NeedsPreSendSetup());
    }
    // 575 stays refused where it is not a family opcode.
    KindKit k(11);
    IRInstruction* i = nullptr;
    EXPECT_NE(CreateKind24Instruction(&k.arena.arena, 575, 8, 1, 0, kVertex, k.platform, &i),
              kStatusOk);
    EXPECT_EQ(i, nullptr);
}

TEST(Kind25Later, Family12WriteAndAtomicLayouts) {
    struct Row {
        uint32_t opcode, programType, units, dataCount;
        uint8_t sources, payload;
    };
    // A vertex program has no header; a fragment program has the header and
    // the one-register mask source last.
    const Row rows[] = {
        {576, kVertex, 1, 2, 5, 3},   {576, kFragment, 2, 1, 5, 5}, {712, kVertex, 1, 0, 2, 2},
        {714, kFragment, 2, 0, 3, 5}, {716, kVertex, 2, 0, 3, 6},   {719, kFragment, 1, 0, 5, 5},
    };
    for (const Row& r : rows) {
        KindKit k(12);
        IRInstruction* made = nullptr;
        ASSERT_EQ(CreateKind25Instruction(&k.arena.arena, r.opcode, 8, r.units, 0, r.programType,
                                          k.platform, r.dataCount, &made),
                  kStatusOk)
            << r.opcode;
        auto* i = static_cast<Kind25Instruction*>(k.Hold(made));
        const bool header = r.programType == kFragment;
        ASSERT_EQ(i->sourceCount, r.sources) << r.opcode;
        for (uint32_t s = 0; s + 1 < i->sourceCount; ++s)
            EXPECT_EQ(i->Source(s).registerCount, r.units) << r.opcode;
        EXPECT_EQ(i->Source(i->sourceCount - 1).registerCount, header ? 1 : r.units);
        ASSERT_EQ(i->destinationCount, 1);
        EXPECT_EQ(i->Destination(0).registerCount, r.payload) << r.opcode;
        EXPECT_EQ(i->GetDataSourceIndex(), r.sources - (header ? 2u : 1u));
    }
}

TEST(Kind24Later, Family12MessageTargets) {
    KindKit k(12);
    auto* read = static_cast<Kind24Instruction*>(Make24(k, 575, 1, kVertex));
    auto* atomic = static_cast<Kind24Instruction*>(Make24(k, 452, 1, kVertex));
    EXPECT_EQ(read->GetMessageTargetIndex(), 5u);
    EXPECT_EQ(atomic->GetMessageTargetIndex(), 4u);
    EXPECT_EQ(atomic->GetAtomicTargetHint(), 4u);
    EXPECT_EQ(atomic->GetAtomicSharedFunction(), 12u);
    struct Row {
        uint32_t opcode, function, target;
    };
    for (const Row& r : {Row{576, 4, 5}, Row{712, 12, 4}, Row{515, 12, 4}}) {
        IRInstruction* made = nullptr;
        ASSERT_EQ(CreateKind25Instruction(&k.arena.arena, r.opcode, 8, 1, 0, kVertex, k.platform, 1,
                                          &made),
                  kStatusOk);
        auto* i = static_cast<Kind25Instruction*>(k.Hold(made));
        EXPECT_EQ(i->GetAtomicSharedFunction(), r.function) << r.opcode;
        EXPECT_EQ(i->GetAtomicTargetHint(), r.target) << r.opcode;
    }
}

// The family-12 read 575 and write 576: the offset (source 1, an immediate)
// rides in the extended descriptor and is not copied into the payload; the
// read also carries its data source's value in the message control.
TEST(Kind24Later, Family12OffsetMessagesUseTheExtendedDescriptor) {
    constexpr uint32_t kOffset = 0x1234, kWord = 3, kPayload = 60, kResponse = 40;
    auto immediate = [](IROperand& o, uint32_t v) {
        o.value = v;
        o.flags = static_cast<uint8_t>(o.flags | kOperandImmediate);
    };
    auto lastSend = [](KindKit& k) {
        NativeInstructionReader* r = k.Emitter()->Reader();
        r->instruction = k.At(k.InstructionCount() - 1);
        r->DecodeOpcode();
        return r;
    };
    {
        KindKit k(12, 8);
        auto* read = static_cast<Kind24Instruction*>(Make24(k, 575, 1, kVertex));
        SetRegister(read->Source(0), 10);
        immediate(read->Source(1), kOffset);
        immediate(read->Source(2), kWord);
        SetRegister(read->Destination(0), kResponse);
        SetRegister(read->Destination(1), kPayload);
        read->SetResourceClass(kResourceClassRangeB);
        read->SetResourceSlot(0b0011);
        ASSERT_EQ(k.Encode(read), kStatusOk);
        // The address move and the send: nothing for the offset.
        ASSERT_EQ(k.InstructionCount(), 2u);
        EXPECT_EQ(k.OpcodeAt(0), uint32_t{kOpMove});
        NativeInstructionReader* send = lastSend(k);
        EXPECT_EQ(send->Opcode(), uint32_t{kOpSend});
        EXPECT_EQ(send->GetExtendedDescriptor(), kOffset);
        const uint32_t control = 0b1100 | 0x20 | kWord << 6;
        EXPECT_EQ(send->GetImmediate(),
                  k.Emitter()->DescriptorBuilder()->BuildDataReadDescriptor(
                      1, 2, 0, 8, control, 0, 5, k.Emitter()->AddLayoutBaseB(0)));
    }
    {
        KindKit k(12, 8);
        IRInstruction* made = nullptr;
        ASSERT_EQ(
            CreateKind25Instruction(&k.arena.arena, 576, 8, 1, 0, kVertex, k.platform, 1, &made),
            kStatusOk);
        auto* write = static_cast<Kind25Instruction*>(k.Hold(made));
        SetRegister(write->Source(0), 10);
        immediate(write->Source(1), kOffset);
        SetRegister(write->Source(2), 14);
        immediate(write->Source(3), kWord);
        SetRegister(write->Destination(0), kPayload);
        write->SetResourceClass(kResourceClassRangeB);
        write->SetResourceSlot(0b0001);
        ASSERT_EQ(k.Encode(write), kStatusOk);
        // The address and the one data component, then the send.
        ASSERT_EQ(k.InstructionCount(), 3u);
        NativeInstructionReader* data = k.Emitter()->Reader();
        data->instruction = k.At(1);
        data->DecodeOpcode();
        EXPECT_EQ(data->GetDestinationRegister(), kPayload + 1);
        EXPECT_EQ(data->GetSourceRegister(0), 14u);
        NativeInstructionReader* send = lastSend(k);
        EXPECT_EQ(send->GetExtendedDescriptor(), kOffset);
        EXPECT_EQ(send->GetMessageTarget(), 4u);
        EXPECT_EQ(DataPortDescriptor{send->GetImmediate()}.Length(), 2u);
    }
    {
        KindKit k(12, 8);
        IRInstruction* made = nullptr;
        ASSERT_EQ(
            CreateKind25Instruction(&k.arena.arena, 576, 8, 1, 1, kVertex, k.platform, 1, &made),
            kStatusOk);
        k.Hold(made);
        EXPECT_EQ(made->sourceCount, 4);
        EXPECT_FALSE(made->NeedsPreSendSetup());
    }
    // The same write on family 11 is no family opcode.
    KindKit k(11, 8);
    IRInstruction* none = nullptr;
    EXPECT_NE(CreateKind25Instruction(&k.arena.arena, 576, 8, 1, 0, kVertex, k.platform, 1, &none),
              kStatusOk);
}

TEST(Kind24Later, ChannelMaskCodeByChannelGroup) {
    struct Row {
        uint32_t family, programType;
        uint8_t group;
        uint32_t code;
    };
    const Row rows[] = {
        {10, kFragment, 0, 12 + 16},
        {10, kFragment, 1, 12 + 32},
        {10, kVertex, 1, 12 + 16},
        {12, kFragment, 3, 12 + 32},
        {11, kFragment, 2, 12 + 16},
        {10, kFragment, 5, 12},
        // Family 9: 32 only for groups 1 and 3 in a fragment program.
        {9, kFragment, 0, 12},
        {9, kFragment, 1, 12 + 32},
    };
    for (const Row& r : rows) {
        KindKit k(r.family);
        auto* i = static_cast<Kind24Instruction*>(Make24(k, 447, 1, r.programType));
        i->channelGroup = r.group;
        EXPECT_EQ(i->GetTypedControlBits(0b0011), r.code) << r.family << " " << int{r.group};
        IRInstruction* made = nullptr;
        ASSERT_EQ(CreateKind25Instruction(&k.arena.arena, 518, 8, 1, 0, r.programType, k.platform,
                                          1, &made),
                  kStatusOk);
        k.Hold(made)->channelGroup = r.group;
        EXPECT_EQ(static_cast<Kind25Instruction*>(made)->GetTypedControlBits(0b0011), r.code);
    }
}

}  // namespace

}  // namespace ir_kind24_later_test
