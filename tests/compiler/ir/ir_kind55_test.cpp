// Kind 55: the render-target reads of core family 12, with and without
// their header, and their data-port descriptors.
#include <gtest/gtest.h>

#include "compiler/ir/ir_encoder.h"
#include "compiler/ir/ir_translator_kinds.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind55_test {

namespace {

constexpr uint32_t kResponse = 30, kThreadHeader = 1, kHalfHeader = 8;

Kind55Instruction* Read(KindKit& k, uint32_t opcode, uint32_t header, uint8_t group = 0) {
    Kind55Instruction* r = nullptr;
    EXPECT_EQ(CreateKind55Instruction(&k.arena.arena, opcode, 16, 2, 3, header, k.platform, &r),
              kStatusOk);
    k.Hold(r);
    if (r == nullptr) return nullptr;
    r->channelGroup = group;
    SetRegister(r->Destination(0), kResponse);
    if (header != 0) {
        SetRegister(r->Source(0), kThreadHeader);
        SetRegister(r->Source(1), kHalfHeader);
    }
    return r;
}

TEST(Kind55, ReadsSendTheirDescriptorConditionally) {
    struct Row {
        uint32_t opcode, header;
        uint8_t group;
        uint32_t control, response, type;
    };
    const Row rows[] = {
        {807, 0, 0, 4, 8, kTypeUW}, {807, 0, 2, 6, 8, kTypeUW}, {807, 1, 2, 6, 8, kTypeUW},
        {808, 0, 2, 5, 4, kTypeUD}, {808, 1, 0, 5, 4, kTypeUD},
    };
    for (const Row& r : rows) {
        KindKit k(12);
        k.layoutRow.fragmentOutputDefault = 0x25;
        Kind55Instruction* read = Read(k, r.opcode, r.header, r.group);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->Destination(0).registerCount, 8);
        ASSERT_EQ(k.Encode(read), kStatusOk);
        const uint32_t moves = r.header != 0 ? 2 : 0;
        ASSERT_EQ(k.InstructionCount(), moves + 1) << r.opcode;
        if (moves != 0) {
            // The half's header into the second register, then the thread's.
            EXPECT_EQ(GetBits(k.At(0), 60, 53), kResponse + 1);
            EXPECT_EQ(GetBits(k.At(0), 76, 69), kHalfHeader);
            EXPECT_EQ(GetBits(k.At(1), 60, 53), kResponse);
            EXPECT_EQ(GetBits(k.At(1), 76, 69), kThreadHeader);
        }
        NativeInstructionReader* s = k.Emitter()->Reader();
        s->instruction = k.At(moves);
        s->DecodeOpcode();
        EXPECT_EQ(s->Opcode(), uint32_t{kOpSendConditional});
        EXPECT_EQ(s->GetMessageTarget(), 5u);
        EXPECT_EQ(s->GetDestinationRegister(), kResponse);
        EXPECT_EQ(s->GetDestinationType(), r.type);
        EXPECT_EQ(s->GetChannelQuarter(), r.opcode == 807 ? r.group : 0u);
        const uint32_t d = s->GetImmediate();
        const uint32_t expected = k.Emitter()->DescriptorBuilder()->BuildDataReadDescriptor(
            r.header != 0 ? 2 : 1, r.response, r.header, 14, r.control, 0, 1,
            k.Emitter()->LayoutBindingIndex(3));
        EXPECT_NE(expected, 0u);  // the family's table has the message
        EXPECT_EQ(d, expected) << r.opcode;
        EXPECT_EQ((d >> 25) & 15, r.header != 0 ? 2u : 1u);
        EXPECT_EQ((d >> 20) & 31, r.response);
        // The family's packing scatters control bits 0, 1, 2 to 8, 11, 13.
        EXPECT_EQ(d & 0x3F00,
                  (r.control & 1) << 8 | (r.control >> 1 & 1) << 11 | (r.control >> 2 & 1) << 13);
    }
    KindKit k(12);
    Kind55Instruction* read = Read(k, 807, 0);
    read->opcode = 809;
    EXPECT_EQ(k.Encode(read), kStatusFailed);
    EXPECT_EQ(k.InstructionCount(), 0u);
}

}  // namespace

}  // namespace ir_kind55_test
