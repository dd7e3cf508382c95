// Kind-7 scratch messages: operand layouts and refused forms, the scratch
// reads a fill is split into per family, and spills followed by fills on
// the EU interpreter returning the spilled registers.
#include <gtest/gtest.h>

#include "compiler/ir/kind7_instruction.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind7_test {

namespace {

constexpr uint32_t kHeader = 2, kValues = 20, kBlock = 60, kTarget = 80, kStaging = 100;

IRInstruction* Make(KindKit& k, uint32_t opcode, uint8_t width, uint32_t count,
                    uint32_t widthClass = 2) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(
        CreateKind7Instruction(&k.arena.arena, opcode, width, count, widthClass, &i, k.platform),
        kStatusOk)
        << opcode;
    return k.Hold(i);
}

uint32_t DescriptorAt(KindKit& k, uint32_t n) {
    return static_cast<uint32_t>(GetBits(k.At(n), 127, 96));
}

TEST(Kind7Scratch, OperandLayoutsAndRefusedForms) {
    struct Row {
        uint32_t opcode;
        uint8_t width;
        uint32_t widthClass, count;
        uint8_t sources, destinations;
        uint8_t source0Span, destination0Span, destination1Span;
    };
    const Row rows[] = {
        {106, 4, 2, 3, 2, 2, 2, 3, 2},  {106, 8, 1, 3, 2, 1, 1, 3, 0},
        {106, 16, 1, 3, 2, 2, 1, 3, 2}, {106, 8, 3, 4, 2, 2, 1, 4, 2},
        {106, 8, 2, 5, 2, 1, 1, 5, 0},  {107, 8, 3, 2, 3, 3, 1, 2, 1},
        {107, 8, 2, 2, 3, 2, 1, 2, 1},  {108, 4, 2, 2, 3, 1, 2, 4, 0},
        {108, 8, 3, 2, 3, 1, 1, 2, 0},  {108, 16, 2, 2, 3, 1, 1, 3, 0},
        {108, 8, 2, 1, 3, 1, 1, 2, 0},  {109, 8, 2, 1, 4, 1, 1, 2, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.opcode << " width " << int(r.width) << " class " << r.widthClass);
        KindKit k(10);
        IRInstruction* i = Make(k, r.opcode, r.width, r.count, r.widthClass);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->sourceCount, r.sources);
        EXPECT_EQ(i->destinationCount, r.destinations);
        EXPECT_EQ(i->Source(0).registerCount, r.source0Span);
        EXPECT_EQ(i->Destination(0).registerCount, r.destination0Span);
        if (r.destinations > 1) {
            EXPECT_EQ(i->Destination(1).registerCount, r.destination1Span);
        }
    }
    // A 16-bit fill marks its target 16-bit and one value for all channels.
    KindKit k(10);
    EXPECT_EQ(Make(k, 106, 8, 2, 1)->Destination(0).flags & 0xE0, 0x60);
    // The answers of the class.
    IRInstruction* fill = Make(k, 106, 8, 2);
    SetRegister(fill->Source(0), kHeader);
    EXPECT_EQ(fill->GetEmitDestinationRegister(), kHeader);
    EXPECT_TRUE(fill->IsFixedRegisterDestination(1) && !fill->IsFixedRegisterDestination(0));
    EXPECT_EQ(static_cast<Kind7Instruction*>(fill)->GetOffsetSourceIndex(), 1u);
    IRInstruction* spill = Make(k, 108, 8, 2);
    EXPECT_TRUE(spill->HasSideEffects() && spill->ReadsOldDestinationValue());
    EXPECT_EQ(static_cast<Kind7Instruction*>(spill)->GetWriteTargetIndex(), 6u);
    KindKit k12(12);
    EXPECT_EQ(static_cast<Kind7Instruction*>(Make(k12, 109, 8, 1))->GetWriteTargetIndex(), 0u);

    struct Refused {
        uint32_t opcode;
        uint8_t width;
        uint32_t widthClass, count;
    };
    const Refused refused[] = {
        {106, 4, 1, 2}, {106, 16, 3, 2}, {106, 8, 3, 3}, {106, 16, 2, 3},
        {109, 4, 2, 2}, {105, 8, 2, 1},  {108, 2, 2, 1}, {108, 32, 2, 2},
        // Spans past an operand's 8-bit register count.
        {106, 8, 2, 128}, {108, 4, 2, 128},
    };
    for (const Refused& r : refused) {
        SCOPED_TRACE(testing::Message() << r.opcode << " width " << int(r.width) << " class "
                                        << r.widthClass << " count " << r.count);
        IRInstruction* i = reinterpret_cast<IRInstruction*>(1);
        EXPECT_EQ(CreateKind7Instruction(&k.arena.arena, r.opcode, r.width, r.count, r.widthClass,
                                         &i, k.platform),
                  kStatusFailed);
        EXPECT_EQ(i, nullptr);
    }
}

// A fill is read in as few scratch reads as the family's block sizes allow.
TEST(Kind7Scratch, FillsSplitIntoTheFamilysBlocks) {
    struct Case {
        uint32_t family, count;
        std::vector<uint32_t> blocks;  // registers per read
    };
    const Case cases[] = {{9, 8, {4, 4}}, {10, 8, {4, 4}}, {11, 8, {8}}, {12, 8, {8}},
                          {9, 5, {4, 1}}, {12, 5, {4, 1}}, {10, 0, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " count " << c.count);
        KindKit k(c.family);
        IRInstruction* fill = Make(k, 106, 8, c.count);
        SetRegister(fill->Source(0), kHeader);
        fill->Source(1).value = 10;
        SetRegister(fill->Destination(0), kTarget);
        ASSERT_EQ(k.Encode(fill), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), c.blocks.size());
        uint32_t offset = 10, reg = kTarget;
        for (uint32_t n = 0; n < c.blocks.size(); ++n) {
            const uint32_t d = DescriptorAt(k, n);
            const uint32_t b = c.blocks[n];
            const uint32_t code = b == 1 ? 0 : b == 2 ? 1 : b == 8 ? 3 : (c.family > 10 ? 2 : 3);
            EXPECT_EQ((d >> 12) & 3, code);
            EXPECT_EQ(d & 0xFFF, offset);
            EXPECT_EQ((d >> 20) & 31, b);
            EXPECT_EQ(k.OpcodeAt(n), uint32_t{kOpSend});
            NativeInstructionReader* r = k.builder.emitter->Reader();
            r->instruction = const_cast<uint8_t*>(k.At(n));
            r->DecodeOpcode();
            EXPECT_EQ(r->GetDestinationRegister(), reg);
            offset += b;
            reg += b;
        }
    }
    // A 16-bit block fill has no message form.
    KindKit k(10);
    IRInstruction* block = Make(k, 107, 8, 2, 1);
    EXPECT_EQ(k.Encode(block), kStatusFailed);
    EXPECT_EQ(k.InstructionCount(), 0u);
}

// A spill followed by a fill of the same slots returns the registers.
TEST(Kind7Scratch, SpillThenFillReturnsTheValues) {
    struct Case {
        uint32_t family;
        uint8_t width;
        uint32_t widthClass, count;
    };
    const Case cases[] = {{9, 8, 2, 5},   {10, 16, 2, 4}, {11, 8, 2, 8},
                          {12, 16, 2, 6}, {10, 8, 3, 4},  {12, 8, 3, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " width " << int(c.width)
                                        << " class " << c.widthClass);
        KindKit k(c.family);
        IRInstruction* spill = Make(k, 108, c.width, c.count, c.widthClass);
        SetRegister(spill->Source(0), kHeader);
        SetRegister(spill->Source(1), kValues);
        spill->Source(2).value = 3;
        SetRegister(spill->Destination(0), kBlock);
        IRInstruction* fill = Make(k, 106, c.width, c.count, c.widthClass);
        SetRegister(fill->Source(0), kHeader);
        fill->Source(1).value = 3;
        SetRegister(fill->Destination(0), kTarget);
        if (fill->destinationCount > 1) SetRegister(fill->Destination(1), kStaging);
        ASSERT_EQ(k.Encode(spill), kStatusOk);
        ASSERT_EQ(k.Encode(fill), kStatusOk);
        EuInterpreter eu(static_cast<int32_t>(c.family));
        for (uint32_t r = 0; r < c.count; ++r)
            for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(kValues + r, e, 0x1000 * r + e + 1);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t r = 0; r < c.count; ++r)
            for (uint32_t e = 0; e < 8; ++e)
                EXPECT_EQ(eu.Read<uint32_t>(kTarget + r, e), 0x1000 * r + e + 1)
                    << "register " << r << " element " << e;
    }
}

}  // namespace

}  // namespace ir_kind7_test
