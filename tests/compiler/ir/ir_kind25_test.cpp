// Kind 25, family 9: operand layouts, answers and the encodings of writes
// and no-return atomics: payload moves, descriptors read back field by
// field, the null destination and the per-channel serialized form.
#include "compiler/ir/ir_kind25.h"

#include <gtest/gtest.h>

#include "compiler/ir/backend_compile_options.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind25_test {

namespace {

constexpr uint32_t kPayload = 60;

Kind25Instruction* Make(KindKit& k, uint32_t opcode, uint8_t width, uint32_t dataCount = 0,
                        uint8_t index = 0, uint32_t programType = 0) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind25Instruction(&k.arena.arena, opcode, width, width == 16 ? 2 : 1, index,
                                      programType, k.platform, dataCount, &i),
              kStatusOk)
        << opcode;
    auto* m = static_cast<Kind25Instruction*>(k.Hold(i));
    if (m == nullptr) return nullptr;
    for (uint32_t s = 0; s < m->sourceCount; ++s) SetRegister(m->Source(s), 10 + 2 * s);
    SetRegister(m->Destination(0), kPayload);
    m->SetResourceClass(19);
    return m;
}

struct Send {
    uint32_t descriptor = 0, function = 0, destinationFile = 0, type = 0, count = 0;
    uint32_t Control() const { return (descriptor >> 8) & 0x3F; }
    uint32_t MessageType() const { return (descriptor >> 14) & 0xF; }
    uint32_t Length() const { return (descriptor >> 25) & 0xF; }
    uint32_t Response() const { return (descriptor >> 20) & 0x1F; }
};

Send LastSend(KindKit& k) {
    Send s;
    const std::vector<uint8_t> code = k.Code();
    NativeInstructionReader* r = k.builder.emitter->Reader();
    for (uint32_t n = 0; n < code.size() / 16; ++n) {
        r->instruction = code.data() + 16 * n;
        r->DecodeOpcode();
        if (r->Opcode() != kOpSend) continue;
        ++s.count;
        s.descriptor = r->GetImmediate();
        s.function = r->GetMessageTarget();
        s.destinationFile = r->GetDestinationRegisterFile();
        s.type = r->GetDestinationType();
    }
    return s;
}

TEST(Kind25, OperandLayouts) {
    KindKit k(9);
    Kind25Instruction* write = Make(k, 515, 16, 2, 1);
    EXPECT_EQ(write->sourceCount, 4);  // address, two data, the index
    EXPECT_EQ(write->Destination(0).registerCount, 6);
    EXPECT_EQ(write->destinationCount, 1);
    Kind25Instruction* typed = Make(k, 530, 8, 0, 0, 2);
    EXPECT_EQ(typed->GetLeadingRegisterCount(), 1u);
    EXPECT_EQ(typed->sourceCount, 3);  // coordinate, operand, mask
    EXPECT_EQ(typed->Source(2).registerCount, 1);
    EXPECT_EQ(typed->Destination(0).registerCount, 3);
    EXPECT_EQ(Make(k, 556, 8)->Destination(0).registerCount, 6);  // header, 3 + 2
    EXPECT_EQ(Make(k, 552, 16)->Destination(0).registerCount, 8);
    EXPECT_FALSE(Make(k, 516, 8, 1, 1)->HasIndexSource());
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind25Instruction(&k.arena.arena, 576, 8, 1, 0, 0, k.platform, 0, &i), 2u);
    EXPECT_EQ(i, nullptr);
    Kind25Instruction* bare =
        NewArenaInstruction<Kind25Instruction>(&k.arena.arena, 575u, uint8_t{8}, uint8_t{0}, 0u);
    k.Hold(bare);
    EXPECT_FALSE(bare->HasSideEffects());
    bare->opcode = 576;
    EXPECT_TRUE(bare->HasSideEffects());
    EXPECT_TRUE(write->IsFixedRegisterDestination(0));
    EXPECT_EQ(Make(k, 524, 8)->GetAtomicSharedFunction(), 5u);
    EXPECT_EQ(Make(k, 522, 8)->GetOperandSourceIndex(), 2u);
}

TEST(Kind25, WritesAndAtomicsEncode) {
    {
        KindKit k(9);
        Kind25Instruction* write = Make(k, 515, 8, 2);
        write->SetResourceSlot(0b0011);
        ASSERT_EQ(k.Encode(write), kStatusOk);
        EXPECT_EQ(k.InstructionCount(), 4u);  // address, two data, SEND
        const Send s = LastSend(k);
        EXPECT_EQ(s.Length(), 3u);
        EXPECT_EQ(s.Response(), 0u);
        EXPECT_EQ(s.MessageType(), 13u);
        EXPECT_EQ(s.Control(), 0x2Cu);
        EXPECT_EQ(s.function, 10u);
        EXPECT_EQ(s.destinationFile, uint32_t{kFileArchitecture});
        // The data reach the payload on the interpreter.
        EuInterpreter eu(9);
        for (uint32_t ch = 0; ch < 8; ++ch) {
            eu.Write<uint32_t>(10, ch, ch);
            eu.Write<uint32_t>(12, ch, 100 + ch);
            eu.Write<uint32_t>(14, ch, 200 + ch);
        }
        const std::vector<uint8_t> code = k.Code();
        ASSERT_TRUE(eu.Run(code.data(), 48)) << eu.Error();
        for (uint32_t ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(eu.Read<uint32_t>(kPayload, ch), ch);
            EXPECT_EQ(eu.Read<uint32_t>(kPayload + 2, ch), 200 + ch);
        }
    }
    {
        // Signed maximum, two addresses, SIMD16.
        KindKit k(9);
        ASSERT_EQ(k.Encode(Make(k, 528, 16)), kStatusOk);
        const Send s = LastSend(k);
        EXPECT_EQ(s.Control(), 10u);
        EXPECT_EQ(s.type, uint32_t{kTypeW});
        EXPECT_EQ(s.Length(), 6u);
        EXPECT_EQ(s.MessageType(), 6u);
    }
}

TEST(Kind25, TypedWritesTakeTheirDataFormat) {
    struct Case {
        uint32_t format;
        CompilerStatus status;
        uint32_t type;
    };
    for (const Case c :
         {Case{3, kStatusOk, kTypeD}, Case{1, kStatusOk, kTypeF}, Case{6, 2u, 0}, Case{8, 2u, 0}}) {
        KindKit k(9);
        Kind25Instruction* write = Make(k, 519, 8, 1);
        write->SetResourceSlot(0b0001);
        write->SetDataFormat(c.format);
        ASSERT_EQ(k.Encode(write), c.status) << c.format;
        if (c.status != kStatusOk) continue;
        // Header fill, two coordinates, the data, the SEND.
        ASSERT_EQ(k.InstructionCount(), 5u);
        const std::vector<uint8_t> code = k.Code();
        NativeInstructionReader* r = k.builder.emitter->Reader();
        r->instruction = code.data() + 48;
        r->DecodeOpcode();
        EXPECT_EQ(r->GetDestinationType(), c.type);
        EXPECT_EQ(r->GetDestinationRegister(), kPayload + 3);
        const Send s = LastSend(k);
        EXPECT_EQ(s.Length(), 4u);
        EXPECT_EQ(s.function, 5u);
    }
}

TEST(Kind25, SerializedTypedWriteSendsOncePerChannel) {
    KindKit k(9);
    k.builder.options.flags[kOptionSerializedTypedMessages.byte] |=
        1u << kOptionSerializedTypedMessages.bit;
    Kind25Instruction* write = Make(k, 518, 8, 1);
    write->SetResourceSlot(0b0001);
    write->SetDataFormat(2);
    ASSERT_EQ(k.Encode(write), kStatusOk);
    // Coordinate and data moves, then 8 x (header MOV, SEND).
    ASSERT_EQ(k.InstructionCount(), 2u + 16u);
    EXPECT_EQ(LastSend(k).count, 8u);
    EuInterpreter eu(9);
    const std::vector<uint8_t> code = k.Code();
    for (uint32_t channel = 0; channel < 8; ++channel) {
        const uint8_t* header = code.data() + 16 * (2 + 2 * channel);
        ASSERT_TRUE(eu.Run(header, 16)) << eu.Error();
        EXPECT_EQ(eu.Read<uint32_t>(kPayload, 7), 1u << channel);
    }
}

}  // namespace

namespace {

TEST(Kind25, LoweringToOneChannelReducesTheOperand) {
    KindKit k(9, 16);
    SingleChannelLoweringCounters counters;
    counters.registerCount = 100;
    counters.halfMaskRegister[1] = 7;
    // A fragment program's atomic max on the second half: the masked
    // reduction reads the channel index vector and that half's mask.
    Kind25Instruction* atomic = Make(k, 522, 16, 0, 0, 2);
    atomic->channelGroup = 3;
    IRInstruction *a = nullptr, *m = nullptr;
    ASSERT_EQ(atomic->LowerToSingleChannel(&counters, &a, &m, k.platform), kStatusOk);
    k.Hold(a);
    k.Hold(m);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(a->opcode, 632u);
    EXPECT_EQ(a->channelGroup, 3);
    EXPECT_EQ(a->Source(0).value, 14u);  // the operand, source 2
    EXPECT_EQ(a->Source(1).value, m->Destination(0).value);
    EXPECT_EQ(a->Source(2).value, 7u);
    EXPECT_EQ(a->destinationCount, 3);
    EXPECT_EQ(atomic->Source(2).value, a->Destination(0).value);
    EXPECT_EQ(atomic->Source(2).registerCount, 2);
    EXPECT_TRUE(atomic->AllChannels());
    EXPECT_EQ(atomic->singleChannel, 1);
    // A mask register not taken yet reads as register 0.
    counters.halfMaskRegister[0] = 500;
    Kind25Instruction* first = Make(k, 521, 16, 0, 0, 2);
    ASSERT_EQ(first->LowerToSingleChannel(&counters, &a, &m, k.platform), kStatusOk);
    k.Hold(a);
    k.Hold(m);
    EXPECT_EQ(a->Source(2).value, 0u);
    // An immediate operand stays an immediate of the plain reduction.
    Kind25Instruction* plain = Make(k, 521, 16);
    plain->Source(1).value = 9;
    plain->Source(1).flags = kOperandImmediate;
    plain->Source(1).registerCount = 0;
    ASSERT_EQ(plain->LowerToSingleChannel(&counters, &a, &m, k.platform), kStatusOk);
    k.Hold(a);
    EXPECT_EQ(m, nullptr);
    EXPECT_EQ(a->opcode, 631u);
    EXPECT_TRUE(a->Source(0).IsImmediate());
    EXPECT_EQ(a->Source(0).value, 9u);
    EXPECT_EQ(plain->Source(1).registerCount, 2);
    EXPECT_FALSE(plain->Source(1).IsImmediate());
    // Writes have no operand to reduce.
    Kind25Instruction* write = Make(k, 515, 16, 1);
    ASSERT_EQ(write->LowerToSingleChannel(&counters, &a, &m, k.platform), kStatusOk);
    EXPECT_EQ(a, nullptr);
}

TEST(Kind25, LaterFamiliesSendToTheSecondDataCache) {
    struct Row {
        uint32_t opcode, dataCount, family9;
    };
    for (const Row& r : {Row{515, 1, 10}, Row{518, 1, 5}, Row{521, 0, 10}}) {
        for (uint32_t family : {9u, 10u, 11u, 12u}) {
            KindKit k(family);
            Kind25Instruction* m = Make(k, r.opcode, 8, r.dataCount);
            ASSERT_NE(m, nullptr);
            m->SetResourceSlot(0b0001);
            m->SetDataFormat(2);
            ASSERT_EQ(k.Encode(m), kStatusOk) << r.opcode << " on " << family;
            EXPECT_EQ(LastSend(k).function, family == 9 ? r.family9 : 12u)
                << r.opcode << " on " << family;
        }
    }
}

}  // namespace

}  // namespace ir_kind25_test
