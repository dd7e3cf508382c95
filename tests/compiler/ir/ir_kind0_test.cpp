// Kind 0: factories, set-up by opcode, queries, constant propagation through
// moves, and the exact sequences of the transfers and the block writes.
#include "compiler/ir/ir_kind0.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind0_test {

namespace {

Kind0Instruction* Make(KindKit& k, uint32_t opcode, uint8_t width, uint8_t n, uint32_t a2 = 0,
                       uint32_t a3 = 0) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind0InstructionWithParam(&k.arena.arena, opcode, width, n, 0, a2, a3, &i,
                                              k.platform),
              kStatusOk)
        << opcode;
    return static_cast<Kind0Instruction*>(k.Hold(i));
}

TEST(Kind0Setup, FactoriesAndLayouts) {
    DefaultArena arena;
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind0Instruction(&arena.arena, 18, 8, 1, &i,
                                     MakeCompilerPlatformRecord(kNextCoreFamily)),
              4u);
    EXPECT_EQ(i, nullptr);
    ASSERT_EQ(CreateKind0InstructionWithParams(&arena.arena, 18, 8, 1, 0, 0, &i,
                                               MakeCompilerPlatformRecord(kNextCoreFamily)),
              1u);
    ReleaseKind0InstructionReference(&i);
    EXPECT_EQ(i, nullptr);
    EXPECT_EQ(CreateKind0Instruction(&arena.arena, 3, 8, 1, &i, MakeCompilerPlatformRecord(9)), 2u);
    EXPECT_EQ(CreateKind0Instruction(&arena.arena, 99, 8, 1, &i, MakeCompilerPlatformRecord(9)),
              2u);

    KindKit k(12);
    // A scattered scratch write carries its payload as the last destination.
    Kind0Instruction* write = Make(k, 13, 8, 2);
    EXPECT_EQ(write->sourceCount, 4);
    ASSERT_EQ(write->destinationCount, 1);
    EXPECT_EQ(write->Destination(0).registerCount, 5);
    EXPECT_EQ(write->blockRegisterCount, 2u);
    EXPECT_EQ(Make(k, 13, 4, 1)->Destination(0).registerCount, 6);
    // Opcode 30 with a2 = 2, a3 = 3, n = 2.
    Kind0Instruction* indirect = Make(k, 30, 8, 2, 2, 3);
    ASSERT_EQ(indirect->sourceCount, 5);
    const uint8_t spans[5] = {1, 6, 2, 1, 1};
    for (uint32_t s = 0; s < 5; ++s) EXPECT_EQ(indirect->Source(s).registerCount, spans[s]);
    EXPECT_EQ(indirect->Destination(0).registerCount, 1);
    Kind0Instruction* toFlag = Make(k, 22, 16, 4);
    EXPECT_EQ(toFlag->sourceCount, 2);
    EXPECT_EQ(toFlag->Source(1).registerCount, 2);
    EXPECT_EQ(toFlag->ExtraDestination(0).registerCount, 2);
    Kind0Instruction* broadcast = Make(k, 29, 8, 1);
    EXPECT_NE(broadcast->Source(0).flags & kOperandReplicated, 0);
    Kind0Instruction* flag = Make(k, 19, 8, 1);
    EXPECT_EQ(flag->extraSourceCount, 1);
    EXPECT_EQ(flag->extraDestinationCount, 1);
}

// The message payload is the last destination; a four-channel program pairs
// registers in one hardware register, so its payload takes an even count.
TEST(Kind0Setup, FourChannelPayloadsTakeWholeRegisters) {
    struct Case {
        uint32_t opcode;
        uint8_t width, n;
        uint32_t payload;
    };
    const Case cases[] = {{6, 4, 2, 2}, {6, 8, 1, 1},   {7, 4, 2, 2},  {7, 8, 1, 1},
                          {5, 4, 2, 2}, {104, 4, 2, 2}, {14, 4, 1, 6}, {14, 8, 1, 3}};
    for (uint32_t family : {9u, 12u}) {
        for (const Case& c : cases) {
            KindKit k(family, 8);
            Kind0Instruction* i = Make(k, c.opcode, c.width, c.n);
            ASSERT_NE(i->AllDestinationCount(), 0u);
            EXPECT_EQ(i->Destination(i->AllDestinationCount() - 1).registerCount, c.payload)
                << family << " op " << c.opcode << " width " << uint32_t{c.width};
        }
    }
}

// The family's message layouts: operand counts, register counts (-1: not
// set by the layout), destination 0, the payload (the last destination, even
// at four channels) and the data register count word (-1: not set).
TEST(Kind0Setup, MessageLayoutsByOpcodeWidthAndCount) {
    struct Case {
        uint32_t opcode;
        uint8_t width, n, trailing;
        uint32_t sources, destinations;
        int32_t counts[5];
        int32_t destination0;
        uint32_t payload;
        int32_t word;
    };
    const Case cases[] = {
        {4, 8, 1, 0, 2, 2, {1, -1, -1, -1, -1}, 1, 1, -1},
        {4, 4, 2, 0, 2, 2, {2, -1, -1, -1, -1}, 2, 2, -1},
        {4, 16, 2, 1, 3, 2, {2, -1, 1, -1, -1}, 2, 2, -1},
        {9, 8, 1, 0, 3, 2, {1, 1, -1, -1, -1}, 1, 1, -1},
        {9, 4, 2, 0, 3, 2, {1, 2, -1, -1, -1}, 2, 2, -1},
        {9, 16, 2, 1, 4, 2, {1, 2, -1, 1, -1}, 2, 2, -1},
        {10, 8, 1, 0, 3, 2, {1, 1, -1, -1, -1}, 1, 2, -1},
        {10, 4, 2, 0, 3, 2, {1, 2, -1, -1, -1}, 2, 4, -1},
        {10, 16, 2, 1, 4, 2, {1, 2, -1, 1, -1}, 2, 3, -1},
        {105, 8, 4, 0, 2, 2, {1, -1, -1, -1, -1}, 4, 1, -1},
        {105, 16, 8, 1, 3, 2, {2, -1, 2, -1, -1}, 8, 2, -1},
        {105, 8, 4, 1, 3, 2, {1, -1, 1, -1, -1}, 4, 1, -1},
        {5, 8, 1, 0, 2, 2, {-1, -1, -1, -1, -1}, 1, 1, -1},
        {5, 4, 2, 0, 2, 2, {-1, -1, -1, -1, -1}, 2, 2, -1},
        {5, 16, 2, 1, 3, 2, {-1, -1, 1, -1, -1}, 2, 2, -1},
        {11, 8, 1, 0, 2, 2, {1, -1, -1, -1, -1}, 1, 2, -1},
        {11, 4, 2, 0, 2, 2, {2, -1, -1, -1, -1}, 2, 4, -1},
        {11, 16, 2, 1, 3, 2, {1, -1, 1, -1, -1}, 2, 3, -1},
        {6, 8, 1, 0, 3, 2, {1, -1, -1, -1, -1}, 1, 1, -1},
        {6, 4, 2, 0, 3, 2, {1, -1, -1, -1, -1}, 2, 2, -1},
        {6, 16, 2, 1, 4, 2, {1, -1, -1, 1, -1}, 2, 1, -1},
        {104, 8, 1, 0, 3, 2, {1, -1, -1, -1, -1}, 1, 1, -1},
        {104, 8, 2, 1, 4, 2, {1, -1, -1, 1, -1}, 2, 2, -1},
        {104, 8, 4, 0, 3, 2, {1, -1, -1, -1, -1}, 4, 4, -1},
        {104, 4, 2, 0, 3, 2, {1, -1, -1, -1, -1}, 2, 2, -1},
        {7, 8, 1, 0, 2, 2, {1, -1, -1, -1, -1}, 1, 1, -1},
        {7, 4, 2, 0, 2, 2, {2, -1, -1, -1, -1}, 2, 2, -1},
        {7, 16, 2, 1, 3, 2, {1, -1, 1, -1, -1}, 2, 1, -1},
        {8, 8, 1, 0, 2, 2, {1, -1, -1, -1, -1}, 1, 1, -1},
        {8, 4, 2, 0, 2, 2, {2, -1, -1, -1, -1}, 2, 2, -1},
        {8, 16, 2, 1, 3, 2, {1, -1, 1, -1, -1}, 2, 1, -1},
        {12, 8, 1, 0, 3, 2, {1, 1, -1, -1, -1}, 1, 2, -1},
        {12, 4, 2, 0, 3, 2, {2, 1, -1, -1, -1}, 2, 4, -1},
        {12, 16, 2, 1, 4, 2, {1, 1, -1, 1, -1}, 2, 2, -1},
        {14, 8, 1, 0, 3, 1, {1, 1, -1, -1, -1}, -1, 3, 1},
        {14, 4, 1, 0, 3, 1, {2, 1, -1, -1, -1}, -1, 6, 1},
        {14, 4, 2, 0, 3, 1, {2, 2, -1, -1, -1}, -1, 6, 2},
        {14, 16, 2, 0, 3, 1, {1, 2, -1, -1, -1}, -1, 4, 2},
        {14, 8, 5, 0, 3, 1, {1, 5, -1, -1, -1}, -1, 7, 5},
        {16, 8, 1, 0, 3, 1, {1, 1, -1, -1, -1}, -1, 2, 1},
        {16, 4, 1, 0, 3, 1, {2, 1, -1, -1, -1}, -1, 4, 1},
        {16, 4, 2, 0, 3, 1, {2, 2, -1, -1, -1}, -1, 4, 2},
        {16, 16, 2, 0, 3, 1, {1, 2, -1, -1, -1}, -1, 3, 2},
        {16, 8, 5, 0, 3, 1, {1, 5, -1, -1, -1}, -1, 6, 5},
        // The per-register form of 104 loads its second and third registers
        // through the payload's second register.
        {104, 8, 3, 0, 3, 2, {1, -1, -1, -1, -1}, 3, 2, -1},
    };
    for (const Case& c : cases) {
        KindKit k(9);
        IRInstruction* made = nullptr;
        ASSERT_EQ(CreateKind0InstructionWithParam(&k.arena.arena, c.opcode, c.width, c.n,
                                                  c.trailing, 0, 0, &made, k.platform),
                  kStatusOk);
        auto* i = static_cast<Kind0Instruction*>(k.Hold(made));
        const std::string at = std::to_string(c.opcode) + " width " + std::to_string(c.width) +
                               " n " + std::to_string(c.n) + " T " + std::to_string(c.trailing);
        ASSERT_EQ(i->sourceCount, c.sources) << at;
        ASSERT_EQ(i->destinationCount, c.destinations) << at;
        for (uint32_t s = 0; s < c.sources; ++s)
            if (c.counts[s] >= 0) {
                EXPECT_EQ(i->Source(s).registerCount, c.counts[s]) << at << " s" << s;
            }
        if (c.destination0 >= 0) {
            EXPECT_EQ(i->Destination(0).registerCount, c.destination0) << at;
        }
        EXPECT_EQ(i->Destination(c.destinations - 1).registerCount, c.payload) << at;
        if (c.word >= 0) {
            EXPECT_EQ(i->blockRegisterCount, uint32_t(c.word)) << at;
        }
        // The payload is the message's own register range, placed as a
        // fixed-register destination; the result is an ordinary one.
        EXPECT_TRUE(i->IsFixedRegisterDestination(c.destinations - 1)) << at;
        if (c.destinations > 1) {
            EXPECT_FALSE(i->IsFixedRegisterDestination(0)) << at;
        }
    }
    // A move has no payload: its destination is an ordinary one.
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        KindKit k(family);
        IRInstruction* move = nullptr;
        ASSERT_EQ(CreateKind0Instruction(&k.arena.arena, 18, 8, 1, &move, k.platform), kStatusOk);
        EXPECT_FALSE(k.Hold(move)->IsFixedRegisterDestination(0)) << family;
    }
}

// The alternative block-write layout reads the parameter word: one payload
// register more at eight or more channels when it is 1 or 2; four channels
// always take the header pair and a rounded payload. Other opcodes refuse.
TEST(Kind0Setup, AlternateBlockWriteLayoutFollowsTheParameterWord) {
    struct Case {
        uint8_t width, n;
        uint32_t word;
        uint8_t header, payload;
    };
    const Case cases[] = {{8, 1, 0, 1, 2}, {8, 1, 1, 1, 3}, {8, 2, 2, 1, 4}, {16, 2, 3, 1, 3},
                          {4, 1, 0, 2, 4}, {4, 2, 1, 2, 4}, {8, 4, 2, 1, 6}};
    DefaultArena arena;
    for (const Case& c : cases) {
        auto* i =
            NewArenaInstruction<Kind0Instruction9>(&arena.arena, c.width, 16u, uint8_t{0}, c.word);
        ASSERT_NE(i, nullptr);
        IRInstruction* held = i;
        EXPECT_EQ(i->SetUpAlternate(c.n), kStatusOk);
        ASSERT_EQ(i->sourceCount, 3);
        ASSERT_EQ(i->destinationCount, 1);
        EXPECT_EQ(i->Source(0).registerCount, c.header);
        EXPECT_EQ(i->Source(1).registerCount, c.n);
        EXPECT_EQ(i->blockRegisterCount, c.n);
        EXPECT_EQ(i->Destination(0).registerCount, c.payload)
            << int{c.width} << " " << int{c.n} << " " << c.word;
        ReleaseInstructionReference(&held);
    }
    auto* other =
        NewArenaInstruction<Kind0Instruction9>(&arena.arena, uint8_t{8}, 14u, uint8_t{0}, 1u);
    IRInstruction* held = other;
    EXPECT_EQ(other->SetUpAlternate(1), kStatusFailed);
    EXPECT_EQ(other->sourceCount, 0);
    ReleaseInstructionReference(&held);
}

// Both access descriptions of a family class carry the run-time surface
// index (its register and element) when the message has one.
TEST(Kind0Setup, AccessDescriptionsCarryTheRunTimeSurfaceIndex) {
    KindKit k(9, 8);
    for (uint8_t trailing : {uint8_t{0}, uint8_t{1}}) {
        IRInstruction* made = nullptr;
        ASSERT_EQ(CreateKind0InstructionWithParam(&k.arena.arena, 4, 8, 1, trailing, 0, 0, &made,
                                                  k.platform),
                  kStatusOk);
        auto* load = static_cast<Kind0Instruction*>(k.Hold(made));
        load->SetWordA(3);
        SetRegister(load->Source(0), 20);
        load->Source(0).channel = 0x55;
        load->Source(1).value = 6;
        if (trailing != 0) {
            SetRegister(load->Source(2), 33);
            load->Source(2).subRegister = 5;
        }
        for (bool indexed : {false, true}) {
            ConstantLoadDescription d;
            d.trailing = 9;
            uint32_t index = 0;
            if (indexed)
                load->DescribeMessageAccess(nullptr, &d, &index);
            else
                load->DescribeSurfaceAccess(nullptr, &d, &index);
            EXPECT_EQ(d.surface, 3u);
            EXPECT_EQ(d.indexed, indexed ? 1 : 0);
            EXPECT_EQ(d.offsetRegister, indexed ? 20u : 0u);
            EXPECT_EQ(d.channel, indexed ? 0x55 : kIdentitySwizzle);
            EXPECT_EQ(index, 6u);
            EXPECT_EQ(d.trailing, trailing);
            EXPECT_EQ(d.trailingRegister, trailing != 0 ? 33u : 0u);
            EXPECT_EQ(d.trailingElement, trailing != 0 ? 5u : 0u);
        }
    }
}

TEST(Kind0Setup, LaneReadsRunOnEveryChannel) {
    KindKit k(9);
    struct Case {
        uint32_t opcode;
        uint8_t width, n, sources, destinations;
    };
    // IR 70: one destination register. IR 71: the indexed registers (one
    // source per half at width 32) and the index register.
    const Case cases[] = {{70, 8, 1, 0, 1}, {71, 8, 2, 2, 1}, {71, 16, 2, 2, 1}, {71, 32, 2, 3, 2}};
    for (const Case& c : cases) {
        Kind0Instruction* i = Make(k, c.opcode, c.width, c.n);
        ASSERT_EQ(i->sourceCount, c.sources) << c.opcode << " " << int{c.width};
        ASSERT_EQ(i->destinationCount, c.destinations);
        EXPECT_TRUE(i->AllChannels());
        EXPECT_EQ(i->Destination(0).registerCount, 1);
        if (c.destinations == 2) {
            EXPECT_EQ(i->Destination(1).registerCount, 4);
        }
        for (uint32_t s = 0; s + 1 < c.sources; ++s) EXPECT_EQ(i->Source(s).registerCount, c.n);
        if (c.sources != 0) {
            EXPECT_EQ(i->Source(c.sources - 1).registerCount, 1);
        }
        EXPECT_EQ(i->GetLeadingRegisterCount(), 0u);
    }
}

TEST(Kind0Setup, IndirectReadTakesTheIndexAndTheRange) {
    KindKit k(9);
    // IR 110: the index (n registers), the range (m registers), one result.
    Kind0Instruction* i = Make(k, 110, 16, 2, 6);
    ASSERT_EQ(i->sourceCount, 2);
    ASSERT_EQ(i->destinationCount, 1);
    EXPECT_EQ(i->Source(0).registerCount, 2);
    EXPECT_EQ(i->Source(1).registerCount, 6);
    EXPECT_EQ(i->Destination(0).registerCount, 2);
    EXPECT_EQ(i->GetLeadingRegisterCount(), 0u);
}

TEST(Kind0Queries, Answers) {
    KindKit k(12);
    EXPECT_FALSE(Make(k, 23, 8, 1)->IsKind0Opcode22To24());
    EXPECT_TRUE(Make(k, 24, 8, 1)->IsKind0Opcode22To24());
    EXPECT_TRUE(Make(k, 16, 8, 1)->HasSideEffects());
    EXPECT_TRUE(Make(k, 41, 8, 1)->IsOpcodeGroup10());
    EXPECT_EQ(Make(k, 43, 8, 1)->GetResultDataType(), kIRTypeFloat);
    EXPECT_TRUE(Make(k, 18, 8, 1)->ReadsOldDestinationValue());
    EXPECT_FALSE(Make(k, 18, 8, 1)->IsNonCopyInstruction());
    EXPECT_TRUE(Make(k, 27, 8, 1)->HasSourceDestinationOverlap());
    EXPECT_EQ(Make(k, 13, 8, 1)->GetLeadingRegisterCount(), 1u);
    EXPECT_TRUE(Make(k, 44, 8, 1)->HasMultipleDestinations());
    Kind0Instruction* a = Make(k, 18, 8, 1);
    Kind0Instruction* b = Make(k, 18, 8, 1);
    EXPECT_TRUE(a->IsSameOperation(b));
    b->SetWordC(1);
    EXPECT_FALSE(a->IsSameOperation(b));
    uint32_t source = 0, offset = 0;
    EXPECT_EQ(a->FindTiedSource(0, 3, &source, &offset), 4u);
    EXPECT_EQ(offset, 3u);
    Kind0Instruction* wide = Make(k, 20, 16, 4);
    EXPECT_EQ(wide->GetDestinationRegisterClass(1, 1), 5u);
    a->ForceSingleRegisterForm();
    EXPECT_EQ(a->simdWidth, 8);
    EXPECT_EQ(a->channelGroup, 2);
    EXPECT_TRUE(a->AllChannels());
}

TEST(Kind0Simplify, MovesCarryKnownComponents) {
    KindKit k(12);
    Kind0Instruction* move = Make(k, 18, 8, 1);
    SetRegister(move->Source(0), 5);
    SetRegister(move->Destination(0), 6);
    SetComponentValue(k.map, 5, 2, 77);
    IRInstruction* out = nullptr;
    EXPECT_EQ(move->Simplify(&out, k.table, k.map, nullptr), kStatusOk);
    EXPECT_EQ(out, nullptr);
    uint32_t found = 0, value = 0;
    k.map->FindComponentValue(6, 2, &found, &value);
    EXPECT_EQ(found, 1u);
    EXPECT_EQ(value, 77u);
    k.map->FindValue(6, &found, &value);
    EXPECT_EQ(found, 0u);
    k.map->FindComponentValue(6, 1, &found, &value);
    EXPECT_EQ(found, 0u);
}

TEST(Kind0Encoding, MovesAndFlagTransfers) {
    KindKit k(12, 8);
    Kind0Instruction* same = Make(k, 18, 8, 1);
    SetRegister(same->Source(0), 5);
    SetRegister(same->Destination(0), 5);
    EXPECT_EQ(k.Encode(same), kStatusOk);
    EXPECT_EQ(k.InstructionCount(), 0u);
    // Three registers at the register's own width: last register first.
    Kind0Instruction* three = Make(k, 18, 8, 3);
    SetRegister(three->Source(0), 10);
    SetRegister(three->Destination(0), 20);
    ASSERT_EQ(k.Encode(three), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 3u);
    NativeInstructionReader* r = k.builder.emitter->Reader();
    for (uint32_t n = 0; n < 3; ++n) {
        r->instruction = k.At(n);
        r->DecodeOpcode();
        EXPECT_EQ(r->GetDestinationRegister(), 22 - n);
    }
    EuInterpreter eu(12);
    for (uint32_t reg = 0; reg < 3; ++reg)
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(10 + reg, e, 100 * reg + e);
    ASSERT_TRUE(k.Run(&eu));
    EXPECT_EQ(eu.Read<uint32_t>(22, 7), 207u);
    // A saturating move clamps to [0, 1], also onto its own register.
    for (const bool self : {false, true}) {
        KindKit m(12, 8);
        Kind0Instruction* sat = Make(m, 18, 8, 1);
        SetRegister(sat->Source(0), 10);
        SetRegister(sat->Destination(0), self ? 10 : 30);
        sat->Destination(0).subRegister |= kOperandSaturate;
        ASSERT_EQ(m.Encode(sat), kStatusOk);
        ASSERT_EQ(m.InstructionCount(), 1u) << self;
        EuInterpreter clamp(12);
        const float in[4] = {-2.0f, 0.25f, 1.0f, 7.5f}, out[4] = {0.0f, 0.25f, 1.0f, 1.0f};
        for (uint32_t e = 0; e < 4; ++e) clamp.Write<float>(10, e, in[e]);
        ASSERT_TRUE(m.Run(&clamp));
        for (uint32_t e = 0; e < 4; ++e)
            EXPECT_EQ(clamp.Read<float>(self ? 10 : 30, e), out[e]) << self << " " << e;
    }
    // Equal flags: nothing.
    KindKit f(12, 8);
    Kind0Instruction* flags = Make(f, 19, 8, 1);
    flags->ExtraSource(0).value = 2;
    flags->ExtraDestination(0).value = 2;
    EXPECT_EQ(f.Encode(flags), kStatusOk);
    EXPECT_EQ(f.InstructionCount(), 0u);
    flags->ExtraDestination(0).value = 1;
    ASSERT_EQ(f.Encode(flags), kStatusOk);
    EuInterpreter e2(12);
    e2.state().flags[1] = 0x1234;  // f1.0
    ASSERT_TRUE(f.Run(&e2));
    EXPECT_EQ(e2.state().flags[0] >> 16, 0x1234u);
    // Values to flag and back.
    KindKit v(12, 8);
    Kind0Instruction* toFlag = Make(v, 22, 8, 1);
    SetRegister(toFlag->Source(0), 10);
    toFlag->ExtraDestination(0).value = 0;
    Kind0Instruction* fromFlag = Make(v, 20, 8, 1);
    fromFlag->ExtraSource(0).value = 0;
    SetRegister(fromFlag->Destination(0), 30);
    ASSERT_EQ(v.Encode(toFlag), kStatusOk);
    ASSERT_EQ(v.Encode(fromFlag), kStatusOk);
    EuInterpreter e3(12);
    for (uint32_t e = 0; e < 8; ++e) e3.Write<uint32_t>(10, e, e % 3);
    ASSERT_TRUE(v.Run(&e3));
    for (uint32_t e = 0; e < 8; ++e) EXPECT_EQ(e3.Read<uint32_t>(30, e), e % 3 != 0 ? 1u : 0u);
}

// A move of several registers onto an overlapping range reads every source
// register before it is written: destinations below and above the source,
// by one and by more registers, and apart from it.
TEST(Kind0Encoding, MovesOfOverlappingRegisterRangesKeepTheSourceValues) {
    struct Case {
        uint32_t count, source, destination;
    };
    const Case cases[] = {{4, 50, 48}, {4, 50, 49}, {4, 48, 50}, {3, 11, 10},
                          {3, 10, 11}, {2, 30, 40}, {4, 40, 30}};
    for (const Case& c : cases) {
        KindKit k(12, 8);
        Kind0Instruction* move = Make(k, 18, 8, static_cast<uint8_t>(c.count));
        SetRegister(move->Source(0), c.source);
        SetRegister(move->Destination(0), c.destination);
        ASSERT_EQ(k.Encode(move), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), c.count);
        EuInterpreter eu(12);
        for (uint32_t reg = 0; reg < c.count; ++reg)
            for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(c.source + reg, e, 100 * reg + e);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t reg = 0; reg < c.count; ++reg)
            for (uint32_t e = 0; e < 8; ++e)
                EXPECT_EQ(eu.Read<uint32_t>(c.destination + reg, e), 100 * reg + e)
                    << c.source << " to " << c.destination << ", register " << reg;
    }
}

TEST(Kind0Encoding, AddressTableAndEnableMask) {
    KindKit k(12, 8);
    Kind0Instruction* table = Make(k, 31, 8, 1, 1, 2);
    SetRegister(table->Source(0), 5);
    SetRegister(table->Destination(0), 40);
    ASSERT_EQ(k.Encode(table), kStatusOk);
    EXPECT_EQ(k.InstructionCount(), 2u);  // one MOV per row, no single-element MOVs
    EXPECT_EQ(GetBits(k.At(0), 127, 96), (160u << 16) | 160u);
    for (bool split : {false, true}) {
        KindKit m(12, 16);
        if (split) m.builder.options.flags[34] |= 0x80;
        Kind0Instruction* mask = Make(m, 45, 16, 2);
        mask->ExtraDestination(0).value = 0;
        ASSERT_EQ(m.Encode(mask), kStatusOk);
        const uint32_t n = m.InstructionCount();
        EXPECT_EQ(n, split ? 5u : 3u);
        EXPECT_EQ(m.OpcodeAt(n - 1), kOpShr);
        EXPECT_EQ(GetBits(m.At(n - 1), 127, 96) & 0xFFFF, split ? 4u : 8u);
    }
}

// Opcode 30: word offsets into source 1's registers select a word, which
// plus source 2 is the byte address of the dword read in each channel.
TEST(Kind0Encoding, IndirectReadThroughTheAddressRegister) {
    KindKit k(9);
    Kind0Instruction* read = Make(k, 30, 8, 1, 2, 3);
    SetRegister(read->Source(0), 10);
    SetRegister(read->Source(1), 20);
    SetRegister(read->Source(2), 12);
    SetRegister(read->Destination(0), 40);
    ASSERT_EQ(k.Encode(read), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 3u);
    EuInterpreter eu(9);
    for (uint32_t ch = 0; ch < 8; ++ch) {
        // Channel ch picks word 2 * ch + 1 of register 20, which holds the
        // byte address of register 30 + (ch % 3), less 4 * ch.
        eu.Write<uint16_t>(10, 2 * ch, static_cast<uint16_t>(2 * (2 * ch + 1)));
        eu.Write<uint16_t>(20, 2 * ch + 1, static_cast<uint16_t>(32 * (30 + ch % 3)));
        eu.Write<uint16_t>(12, 2 * ch, static_cast<uint16_t>(4 * ch));
    }
    for (uint32_t r = 0; r < 3; ++r)
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(30 + r, e, 100 * r + e);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch)
        EXPECT_EQ(eu.Read<uint32_t>(40, ch), 100 * (ch % 3) + ch) << ch;
}

// Opcode 26: every channel receives its own index, the second register
// the indices of channels 8 to 15.
TEST(Kind0Encoding, ChannelIndexVector) {
    for (const uint8_t registers : {1, 2}) {
        KindKit k(9, 8 * registers);
        Kind0Instruction* vector = Make(k, 26, 8 * registers, registers);
        SetRegister(vector->Destination(0), 40);
        ASSERT_EQ(k.Encode(vector), kStatusOk);
        EuInterpreter eu(9);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 8u * registers; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(40 + ch / 8, ch % 8), ch) << ch;
    }
}

TEST(Kind0Encoding, BlockWritesGoOutInChunks) {
    struct Case {
        uint8_t blocks;
        std::vector<uint32_t> offsets;  // the slot of each message, in 32-byte units
    };
    const Case cases[] = {{7, {0, 4, 6}}, {3, {0, 2}}, {1, {0}}};
    for (const Case& c : cases) {
        KindKit k(12, 8);
        Kind0Instruction* write = Make(k, 16, 8, c.blocks);
        SetRegister(write->Source(0), 2);
        SetRegister(write->Source(1), 10);
        write->Source(2).value = 5;  // slot number k
        SetRegister(write->Destination(0), 100);
        ASSERT_EQ(k.Encode(write), kStatusOk);
        std::vector<uint32_t> sends, slots;
        for (uint32_t n = 0; n < k.InstructionCount(); ++n) {
            const uint8_t* bytes = k.At(n);
            if ((bytes[0] & 0x7F) == kOpSend) sends.push_back(n);
            // The MOV of one channel into header element 2 holds the offset.
            if ((bytes[0] & 0x7F) == kOpMove && GetBits(bytes, 23, 21) == 0)
                slots.push_back(static_cast<uint32_t>(GetBits(bytes, 127, 96)));
        }
        ASSERT_EQ(sends.size(), c.offsets.size()) << int(c.blocks);
        for (size_t m = 0; m < slots.size(); ++m)
            EXPECT_EQ(slots[m], (32 * (5 + c.offsets[m])) / 16) << int(c.blocks);
    }
}

// The sends of an encoding and their descriptors.
std::vector<uint32_t> Sends(KindKit& k, std::vector<uint32_t>* destinations = nullptr) {
    std::vector<uint32_t> descriptors;
    NativeInstructionReader* r = k.builder.emitter->Reader();
    for (uint32_t n = 0; n < k.InstructionCount(); ++n) {
        const uint8_t* bytes = k.At(n);
        if ((bytes[0] & 0x7F) != kOpSend) continue;
        descriptors.push_back(static_cast<uint32_t>(GetBits(bytes, 127, 96)));
        if (destinations != nullptr) {
            r->instruction = bytes;
            r->DecodeOpcode();
            destinations->push_back(r->GetDestinationRegister());
        }
    }
    return descriptors;
}

uint32_t MessageLength(uint32_t d) {
    return (d >> 25) & 15;
}
uint32_t ResponseLength(uint32_t d) {
    return (d >> 20) & 31;
}

TEST(Kind0Messages, LoadsAndScratchWrites) {
    // A header block read into three registers: four blocks, then two at +64.
    KindKit k(12, 8);
    Kind0Instruction* read = Make(k, 7, 8, 3);
    SetRegister(read->Source(0), 2);
    read->Source(1).value = 1;
    SetRegister(read->Destination(0), 40);
    SetRegister(read->Destination(1), 100);
    ASSERT_EQ(k.Encode(read), kStatusOk);
    std::vector<uint32_t> destinations;
    const std::vector<uint32_t> sends = Sends(k, &destinations);
    ASSERT_EQ(sends.size(), 2u);
    EXPECT_EQ(ResponseLength(sends[0]), 2u);
    EXPECT_EQ(ResponseLength(sends[1]), 1u);
    EXPECT_EQ(destinations[0], 40u);
    EXPECT_EQ(destinations[1], 42u);
    EXPECT_EQ(GetBits(k.At(1), 127, 96), 1u);
    EXPECT_EQ(GetBits(k.At(3), 127, 96), 5u);
    // Scratch reads use the stateless surface of the family.
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        KindKit s(family, 8);
        Kind0Instruction* scratch = Make(s, 10, 8, 1);
        SetRegister(scratch->Source(0), 2);
        SetRegister(scratch->Source(1), 3);
        scratch->Source(2).value = 4;
        SetRegister(scratch->Destination(0), 40);
        SetRegister(scratch->Destination(1), 100);
        ASSERT_EQ(s.Encode(scratch), kStatusOk);
        const std::vector<uint32_t> d = Sends(s);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(d[0] & 0xFF, family < 11 ? 255u : 253u) << family;
        EXPECT_EQ(MessageLength(d[0]), 2u);
    }
    // A sampler buffer load of two registers emits nothing and succeeds.
    KindKit b(12, 8);
    Kind0Instruction* load = Make(b, 105, 8, 2);
    load->producerGuard = 1;
    EXPECT_EQ(b.Encode(load), kStatusOk);
    EXPECT_EQ(b.InstructionCount(), 0u);
    // A scattered scratch write at dispatch width 32 goes out at 16, length 5
    // (family 11: family 12 writes scratch with its own messages).
    KindKit w(11, 16);
    w.builder.emitter->SetDispatchWidth(32);
    Kind0Instruction* scattered = Make(w, 13, 16, 2);
    SetRegister(scattered->Source(0), 2);
    SetRegister(scattered->Source(1), 4);
    SetRegister(scattered->Source(2), 6);
    scattered->Source(3).value = 1;
    SetRegister(scattered->Destination(0), 100);
    ASSERT_EQ(w.Encode(scattered), kStatusOk);
    const std::vector<uint32_t> d = Sends(w);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(MessageLength(d[0]), 5u);
    KindKit bad(12, 8);
    bad.builder.emitter->SetDispatchWidth(4);
    EXPECT_EQ(bad.Encode(Make(bad, 13, 8, 1)), kStatusFailed);
    EXPECT_EQ(bad.InstructionCount(), 0u);
    // A dual-block write at SIMD4 with one block: one offset for all eight
    // elements and four data elements replicated.
    KindKit dual(12, 4);
    Kind0Instruction* write = Make(dual, 14, 4, 1);
    SetRegister(write->Source(0), 2);
    SetRegister(write->Source(1), 7);
    write->Source(2).value = 3;
    SetRegister(write->Destination(0), 100);
    ASSERT_EQ(dual.Encode(write), kStatusOk);
    EXPECT_EQ(dual.OpcodeAt(0), kOpMove);
    EXPECT_EQ(GetBits(dual.At(0), 23, 21), 3u);
    EXPECT_EQ(GetBits(dual.At(0), 127, 96), 3u);  // 16 x 3 bytes in 16-byte units
    EXPECT_EQ(Sends(dual).size(), 1u);
    // With two blocks (one hardware register of data) the two offsets go
    // into elements 0 and 4 and the data register is copied whole.
    KindKit pair(12, 4);
    Kind0Instruction* both = Make(pair, 14, 4, 2);
    SetRegister(both->Source(0), 2);
    SetRegister(both->Source(1), 7);
    both->Source(2).value = 3;
    SetRegister(both->Destination(0), 100);
    ASSERT_EQ(pair.Encode(both), kStatusOk);
    for (uint32_t i = 0; i < 2; ++i) {
        EXPECT_EQ(pair.OpcodeAt(i), kOpMove);
        EXPECT_EQ(GetBits(pair.At(i), 23, 21), 2u);
        EXPECT_EQ(GetBits(pair.At(i), 127, 96), 3u + i);
    }
    EXPECT_EQ(pair.OpcodeAt(2), kOpMove);
    EXPECT_EQ(GetBits(pair.At(2), 23, 21), 3u);
    EXPECT_EQ(Sends(pair).size(), 1u);
}

TEST(Kind0Messages, ConstantAndBlockReads) {
    // An indexed constant read: one ADD of the offsets, one SEND; SIMD32 goes
    // out as SIMD16.
    for (uint8_t width : {16, 32}) {
        KindKit k(12, 16);
        Kind0Instruction* read = Make(k, 4, width, 2);
        SetRegister(read->Source(0), 6);
        read->Source(1).value = 3;
        read->SetWordB(1);
        SetRegister(read->Destination(0), 40);
        SetRegister(read->Destination(1), 100);
        ASSERT_EQ(k.Encode(read), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 2u);
        EXPECT_EQ(k.OpcodeAt(0), kOpAdd);
        EXPECT_EQ(GetBits(k.At(0), 23, 21), 4u);
        EXPECT_EQ(GetBits(k.At(0), 127, 96), 13u);  // 4 x (1 + 4 x 3) bytes in 4-byte units
        const std::vector<uint32_t> d = Sends(k);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(MessageLength(d[0]), 2u);
        EXPECT_EQ(ResponseLength(d[0]), 2u);
    }
    KindKit narrow(12, 8);
    EXPECT_EQ(narrow.Encode(Make(narrow, 4, 4, 1)), kStatusFailed);
    EXPECT_EQ(narrow.InstructionCount(), 0u);
    // A single block read merged from two offsets runs without the mask.
    KindKit k(12, 8);
    Kind0Instruction* block = Make(k, 5, 8, 1);
    block->Source(0).value = 2;
    block->Source(1).value = 5;
    block->dualOffset = 1;
    SetRegister(block->Destination(0), 40);
    SetRegister(block->Destination(1), 100);
    ASSERT_EQ(k.Encode(block), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 3u);
    EXPECT_EQ(GetBits(k.At(0), 127, 96), 2u);
    EXPECT_EQ(GetBits(k.At(1), 127, 96), 5u);
    EXPECT_EQ(GetBits(k.At(1), 23, 21), 2u);
    // The register-offset reads with a header.
    for (uint32_t opcode : {9u, 12u}) {
        KindKit r(12, 8);
        Kind0Instruction* read = Make(r, opcode, 8, 1);
        SetRegister(read->Source(0), 2);
        SetRegister(read->Source(1), 3);
        read->Source(2).value = 1;
        SetRegister(read->Destination(0), 40);
        SetRegister(read->Destination(1), 100);
        ASSERT_EQ(r.Encode(read), kStatusOk);
        EXPECT_EQ(r.InstructionCount(), opcode == 9 ? 3u : 4u);
        const std::vector<uint32_t> d = Sends(r);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(MessageLength(d[0]), opcode == 9 ? 1u : 2u);
    }
}

// A uniform read with a header goes to the constant cache as a block read
// (message type 0) on every family, whatever the capability bytes hold: the
// sampler cache takes no block read. Descriptor: one register each way,
// the header, two blocks (control 2) and the binding index.
TEST(Kind0Messages, HeaderBlockReadsGoToTheConstantCache) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        KindKit k(family, 8);
        std::memset(k.builder.options.flags, 0xFF, sizeof k.builder.options.flags);
        Kind0Instruction* read = Make(k, 7, 8, 1);
        read->SetWordA(5);
        SetRegister(read->Source(0), 2);
        read->Source(1).value = 3;
        SetRegister(read->Destination(0), 40);
        SetRegister(read->Destination(1), 100);
        ASSERT_EQ(k.Encode(read), kStatusOk) << family;
        const std::vector<uint32_t> d = Sends(k);
        ASSERT_EQ(d.size(), 1u) << family;
        const uint32_t binding = k.Emitter()->AddLayoutBaseA(5);
        EXPECT_EQ(d[0], (1u << 25) | (1u << 20) | (1u << 19) | (2u << 8) | binding) << family;
        EXPECT_EQ(GetBits(k.At(k.InstructionCount() - 1), 27, 24), 9u) << family;
    }
}

// A message whose binding index is chosen at run time carries it as its last
// source: the pre-send set-up adds it, clamped, to the descriptor in a0.0 and
// the SEND reads the descriptor there. Opcode 8 takes the run-time value as
// the whole binding index, clamped to the binding table's last entry.
TEST(Kind0Messages, RunTimeSurfaceIndexIsClampedIntoTheDescriptor) {
    constexpr uint32_t kIndexRegister = 9;
    constexpr uint32_t kTableLast = 71;  // binding table of 72 entries
    constexpr uint32_t kRangeLast = 15;  // range G: 16 entries, its count word 16
    struct Case {
        uint32_t opcode;
        bool immediate;
        uint32_t index;
        bool replacesIndex;  // the value replaces the static binding index
        uint32_t added;      // what a0.0 holds above the descriptor
    };
    const Case cases[] = {
        {7, false, 3, false, 3},
        {7, false, 16, false, kRangeLast},
        {7, false, 0xFFFFFFF0u, false, kRangeLast},  // unsigned: no negative index
        {7, true, 4, false, 4},
        {7, true, 99, false, kRangeLast},
        {8, false, 30, true, 30},
        {8, false, 200, true, kTableLast},
        {8, true, 99, false, kRangeLast},
    };
    for (uint32_t family : {9u, 12u}) {
        for (const Case& c : cases) {
            const std::string label = std::to_string(family) + " op " + std::to_string(c.opcode) +
                                      " index " + std::to_string(c.index);
            auto make = [&](KindKit& k, uint8_t trailing) {
                IRInstruction* i = nullptr;
                EXPECT_EQ(CreateKind0InstructionWithParam(&k.arena.arena, c.opcode, 8, 1, trailing,
                                                          0, 0, &i, k.platform),
                          kStatusOk);
                auto* read = static_cast<Kind0Instruction*>(k.Hold(i));
                read->SetWordA(2);
                SetRegister(read->Source(0), 2);
                read->Source(1).value = 1;
                SetRegister(read->Destination(0), 40);
                SetRegister(read->Destination(1), 100);
                k.layoutRow.rangeGCount = 16;
                return read;
            };
            // The descriptor of the same read with a static binding index.
            KindKit fixed(family, 8);
            Kind0Instruction* plain = make(fixed, 0);
            EXPECT_EQ(plain->AllSourceCount(), 2u);
            ASSERT_EQ(fixed.Encode(plain), kStatusOk);
            const std::vector<uint32_t> sends = Sends(fixed);
            ASSERT_EQ(sends.size(), 1u);
            const uint32_t descriptor = sends[0];
            ASSERT_EQ(descriptor & 0xFF, 2u);

            KindKit k(family, 8);
            Kind0Instruction* read = make(k, 1);
            ASSERT_EQ(read->AllSourceCount(), 3u) << label;
            EXPECT_EQ(read->HasTrailingParameterSource(), 1u);
            EXPECT_EQ(read->GetTrailingParameterSourceIndex(), 2u);
            {
                // The sources that carry the old destination values stand
                // behind the regular ones: the index stays the last regular one.
                KindKit other(family, 8);
                Kind0Instruction* tied = make(other, 1);
                tied->AddPreservedDestinationSources();
                ASSERT_GT(tied->sourceCount, 3u) << label;
                EXPECT_EQ(tied->GetTrailingParameterSourceIndex(), 2u) << label;
            }
            EXPECT_TRUE(read->HasSourceDestinationOverlap());
            EXPECT_FALSE(read->IsSameOperation(plain));
            IROperand& index = read->Source(2);
            if (c.immediate) {
                index.flags = kOperandImmediate;
                index.value = c.index;
            } else {
                SetRegister(index, kIndexRegister);
                index.flags |= kOperandScalar;
            }
            ASSERT_EQ(k.Encode(read), kStatusOk) << label;
            // The header and offset moves, the set-up (a select and an add, or
            // one move of the folded descriptor), the SEND.
            const uint32_t setup = c.immediate ? 1 : 2;
            ASSERT_EQ(k.InstructionCount(), 2 + setup + 1) << label;
            EXPECT_EQ(k.OpcodeAt(2), c.immediate ? uint32_t{kOpMove} : uint32_t{kOpSelect});
            NativeInstructionReader* r = k.builder.emitter->Reader();
            r->instruction = k.At(2 + setup);
            EXPECT_EQ(r->DecodeOpcode(), uint32_t{kOpSend});
            EXPECT_EQ(r->GetSourceRegisterFile(1), uint32_t{kFileArchitecture}) << label;
            // Run the set-up alone.
            EuInterpreter eu(static_cast<int32_t>(family));
            eu.Write<uint32_t>(kIndexRegister, 0, c.index);
            std::vector<uint8_t> code = k.Code();
            std::vector<uint8_t> run(code.begin() + 32, code.begin() + 16 * (2 + setup));
            ASSERT_TRUE(eu.Run(run.data(), static_cast<uint32_t>(run.size()))) << eu.Error();
            uint32_t a0;
            std::memcpy(&a0, eu.state().address, 4);
            const uint32_t base = c.replacesIndex ? descriptor & ~0xFFu : descriptor;
            EXPECT_EQ(a0, base + c.added) << label;
        }
    }
}

// A constant read of two registers sends twice and sets the descriptor up
// once: the second SEND finds it in a0.0.
TEST(Kind0Messages, RepeatedSendsKeepTheRunTimeDescriptor) {
    KindKit k(9, 8);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind0InstructionWithParam(&k.arena.arena, 6, 8, 2, 1, 0, 0, &i, k.platform),
              kStatusOk);
    auto* read = static_cast<Kind0Instruction*>(k.Hold(i));
    ASSERT_EQ(read->AllSourceCount(), 4u);
    SetRegister(read->Source(0), 2);
    read->Source(1).value = 1;
    read->Source(2).value = 0;
    SetRegister(read->Source(3), 9);
    read->Source(3).flags |= kOperandScalar;
    SetRegister(read->Destination(0), 40);
    SetRegister(read->Destination(1), 100);
    ASSERT_EQ(k.Encode(read), kStatusOk);
    uint32_t selects = 0, sends = 0;
    NativeInstructionReader* r = k.builder.emitter->Reader();
    for (uint32_t n = 0; n < k.InstructionCount(); ++n) {
        r->instruction = k.At(n);
        const uint32_t opcode = r->DecodeOpcode();
        if (opcode == kOpSelect) ++selects;
        if (opcode != kOpSend) continue;
        ++sends;
        EXPECT_EQ(r->GetSourceRegisterFile(1), uint32_t{kFileArchitecture}) << n;
    }
    EXPECT_EQ(selects, 1u);
    EXPECT_EQ(sends, 2u);
}

// A uniform scattered constant read: no family class sets opcode 3 up, so
// the test relabels a two-source header read (header, constant index).
TEST(Kind0Messages, UniformConstantRead) {
    for (uint8_t width : {8, 16}) {
        KindKit k(9, width);
        Kind0Instruction* read = Make(k, 7, width, 2);
        read->opcode = 3;
        read->flags |= kInstructionAllChannels;
        SetRegister(read->Source(0), 2);
        read->Source(1).value = 3;
        read->SetWordB(1);
        SetRegister(read->Destination(0), 40);
        SetRegister(read->Destination(1), 100);
        ASSERT_EQ(k.Encode(read), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 3u);
        // The index in 4-byte units, written into the payload after the header.
        EXPECT_EQ(k.OpcodeAt(0), kOpMove);
        EXPECT_EQ(GetBits(k.At(0), 127, 96), 13u);
        EXPECT_EQ(GetBits(k.At(0), 9, 9), 1u);  // no channel mask
        EXPECT_EQ(k.OpcodeAt(1), kOpMove);      // the header copy
        EXPECT_EQ(k.OpcodeAt(2), kOpSend);
        EXPECT_EQ(GetBits(k.At(2), 9, 9), 1u);
        const std::vector<uint32_t> d = Sends(k);
        ASSERT_EQ(d.size(), 1u);
        EXPECT_EQ(MessageLength(d[0]), width == 8 ? 2u : 3u);
        EXPECT_EQ(ResponseLength(d[0]), 2u);
        EXPECT_EQ((d[0] >> 19) & 1, 1u);
        EXPECT_EQ((d[0] >> 8) & 0x3F, width == 8 ? 2u : 3u);
    }
    KindKit narrow(9, 8);
    Kind0Instruction* read = Make(narrow, 7, 4, 2);
    read->opcode = 3;
    EXPECT_EQ(narrow.Encode(read), kStatusFailed);
    EXPECT_EQ(narrow.InstructionCount(), 0u);
}

TEST(Kind0Messages, VectorAndSamplerLoads) {
    // A zero offset whose source already sits in the payload: only the SEND.
    KindKit k(12, 8);
    Kind0Instruction* read = Make(k, 6, 8, 1);
    SetRegister(read->Source(0), 100);
    read->Source(0).channel = kIdentitySwizzle;
    read->Source(1).value = 0;
    SetRegister(read->Destination(0), 40);
    SetRegister(read->Destination(1), 100);
    ASSERT_EQ(k.Encode(read), kStatusOk);
    EXPECT_EQ(k.InstructionCount(), 1u);
    EXPECT_EQ(k.OpcodeAt(0), kOpSend);
    // Three registers: three SENDs, one a register.
    KindKit t(12, 8);
    Kind0Instruction* three = Make(t, 6, 8, 3);
    SetRegister(three->Source(0), 7);
    three->Source(0).channel = kIdentitySwizzle;
    three->Source(1).value = 2;
    SetRegister(three->Destination(0), 40);
    SetRegister(three->Destination(1), 100);
    ASSERT_EQ(t.Encode(three), kStatusOk);
    std::vector<uint32_t> destinations;
    EXPECT_EQ(Sends(t, &destinations).size(), 3u);
    EXPECT_EQ(destinations, (std::vector<uint32_t>{40, 41, 42}));
    // The transposed sampler load of four registers: offsets, one SEND of
    // four registers, then sixteen two-element moves.
    KindKit s(12, 8);
    Kind0Instruction* load = Make(s, 104, 8, 4);
    SetRegister(load->Source(0), 7);
    load->Source(0).channel = kIdentitySwizzle;
    load->Source(1).value = 16;
    SetRegister(load->Destination(0), 40);
    SetRegister(load->Destination(1), 100);
    ASSERT_EQ(s.Encode(load), kStatusOk);
    EXPECT_EQ(s.InstructionCount(), 21u);
    const std::vector<uint32_t> d = Sends(s);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(ResponseLength(d[0]), 4u);
    load->dualOffset = 1;
    EXPECT_EQ(s.Encode(load), kStatusFailed);
    KindKit r(12, 8);
    Kind0Instruction* two = Make(r, 104, 8, 2);
    SetRegister(two->Source(0), 7);
    two->Source(0).channel = kIdentitySwizzle;
    SetRegister(two->Destination(0), 40);
    SetRegister(two->Destination(1), 100);
    ASSERT_EQ(r.Encode(two), kStatusOk);
    EXPECT_EQ(Sends(r).size(), 2u);
}

}  // namespace

namespace {

Kind0Instruction* Make11(KindKit& k, uint32_t opcode, uint8_t width, uint8_t n, uint32_t moves,
                         uint8_t pair) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind0InstructionWithParams(&k.arena.arena, opcode, width, n, moves, pair, &i,
                                               k.platform),
              kStatusOk)
        << opcode;
    return static_cast<Kind0Instruction*>(k.Hold(i));
}

TEST(Kind0Family11, SetUpAndQueries) {
    KindKit k(11, 8);
    Kind0Instruction* write = Make11(k, 113, 8, 1, 2, 0);
    ASSERT_EQ(write->sourceCount, 3);
    EXPECT_EQ(write->destinationCount, 1);
    EXPECT_EQ(write->extraSourceCount, 0);
    EXPECT_EQ(write->Source(0).registerCount, 2);
    EXPECT_EQ(write->Destination(0).registerCount, 2);
    EXPECT_FALSE(write->IsFixedRegisterDestination(0));
    Kind0Instruction* pair = Make11(k, 113, 8, 1, 2, 1);
    ASSERT_EQ(pair->destinationCount, 2);
    EXPECT_EQ(pair->extraSourceCount, 1);
    EXPECT_FALSE(pair->IsFixedRegisterDestination(0));
    EXPECT_TRUE(pair->IsFixedRegisterDestination(1));
    EXPECT_TRUE(pair->ReadsOldDestinationValue());
    uint32_t source = 9, offset = 9;
    SetRegister(pair->Source(0), 20);
    ASSERT_TRUE(pair->FindNaturallyTiedSource(0, 1, &source, &offset));
    EXPECT_EQ(source, 0u);
    EXPECT_EQ(offset, 1u);
    EXPECT_FALSE(pair->FindNaturallyTiedSource(1, 0, &source, &offset));
    Kind0Instruction* read = Make11(k, 116, 8, 1, 0, 0);
    EXPECT_TRUE(read->IsOpcodeGroup51());
    EXPECT_TRUE(read->IsOpcodeGroup24());
    EXPECT_FALSE(read->HasSourceDestinationOverlap());
    Kind0Instruction* control = Make11(k, 117, 8, 1, 0, 0);
    EXPECT_TRUE(control->IsOpcodeGroup13());
    EXPECT_EQ(control->destinationCount, 0);
    EXPECT_EQ(control->GetLeadingRegisterCount(), 0u);
    EXPECT_EQ(Make11(k, 114, 8, 1, 0, 0)->Destination(0).registerCount, 2);
    // The data-port target row: 6 up to family 11, 0 on family 12.
    EXPECT_EQ(control->GetScratchWriteTableRow(), 6u);
    KindKit k12(12, 8);
    EXPECT_EQ(Make11(k12, 117, 8, 1, 0, 0)->GetScratchWriteTableRow(), 0u);
}

// The indexed write runs on the interpreter: each channel's value lands in
// the block register its byte offset names, in the channel's own element;
// the block is copied first when it moves, and dark channels write nothing.
// A sixteen-channel write takes register g of the offsets and of the value
// for its g-th eight channels and lands g registers further, each group
// under its own channels' execution mask; in the second half (channel
// group 2) that of channels 16 to 31.
TEST(Kind0Family11, IndexedWriteRunsOnTheInterpreter) {
    struct Case {
        uint32_t block, destination, dispatch;
        uint8_t width, group;
    };
    const Case cases[] = {
        {30, 30, 0xff, 8, 0},        {20, 30, 0xff, 8, 0},       {30, 30, 0x5a, 8, 0},
        {30, 30, 0x5aff, 16, 0},     {30, 30, 0x00ff, 16, 0},    {30, 30, 0xa5ff0000, 16, 2},
        {30, 30, 0x0000ffff, 16, 2}, {30, 30, 0xff000000, 8, 2},
    };
    constexpr uint32_t kBlock = 6;
    for (uint32_t family : {11u, 12u})
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "family " << family << " block " << c.block
                                            << " dispatch " << c.dispatch << " width "
                                            << uint32_t{c.width} << " group " << uint32_t{c.group});
            KindKit k(family, c.width);
            Kind0Instruction* write = Make11(k, 113, c.width, c.width / 8, kBlock, 0);
            write->channelGroup = c.group;
            SetRegister(write->Source(0), c.block);
            SetRegister(write->Source(1), 44);
            SetRegister(write->Source(2), 46);
            SetRegister(write->Destination(0), c.destination);
            ASSERT_EQ(k.Encode(write), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t r = 0; r < kBlock; ++r)
                for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(c.block + r, e, 100 * r + e);
            // Channel ch of group g = ch / 8 names register 2 g + ch % 2 and
            // lands in register 3 g + ch % 2.
            uint32_t target[kBlock][8] = {};
            for (uint32_t ch = 0; ch < c.width; ++ch) {
                const uint32_t g = ch / 8, e = ch % 8;
                eu.Write<uint32_t>(44 + g, e, 32 * (2 * g + ch % 2));
                eu.Write<uint32_t>(46 + g, e, 0x5000u + ch);
                const uint32_t lane = (c.group != 0 ? 16 : 0) + ch;
                if ((c.dispatch >> lane) & 1) target[3 * g + ch % 2][e] = 0x5000u + ch;
            }
            ASSERT_TRUE(k.Run(&eu, c.dispatch)) << eu.Error();
            for (uint32_t r = 0; r < kBlock; ++r)
                for (uint32_t e = 0; e < 8; ++e)
                    EXPECT_EQ(eu.Read<uint32_t>(c.destination + r, e),
                              target[r][e] != 0 ? target[r][e] : 100 * r + e)
                        << "register " << r << " element " << e;
        }
}

TEST(Kind0Family11, IndexedWriteAndConstantTables) {
    {
        // Block copy, address set-up, the pair's predicated address and the
        // eight indexed writes; all but the copy in the second half's first
        // quarter.
        KindKit k(11, 8);
        Kind0Instruction* pair = Make11(k, 113, 8, 1, 2, 1);
        pair->channelGroup = 2;
        SetRegister(pair->Source(0), 20);
        SetRegister(pair->Source(1), 24);
        SetRegister(pair->Source(2), 26);
        SetRegister(pair->Destination(0), 30);
        SetRegister(pair->Destination(1), 34);
        pair->ExtraSource(0).value = 1;
        ASSERT_EQ(k.Encode(pair), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 2u + 1 + 1 + 8);
        for (uint32_t n = 0; n < k.InstructionCount(); ++n)
            EXPECT_EQ(GetBits(k.At(n), 13, 12), n < 2 ? 0u : 2u) << n;
        EXPECT_EQ(k.OpcodeAt(2), kOpAdd);
        EXPECT_EQ(GetBits(k.At(2), 111, 96), 30u * 32);
        EXPECT_EQ(GetBits(k.At(3), 111, 96), 34u * 32);
        EXPECT_EQ(GetBits(k.At(3), 20, 20), 1u);  // the inverted predicate
        for (uint32_t n = 4; n < 12; ++n) {
            EXPECT_EQ(k.OpcodeAt(n), 0x0Au);
            EXPECT_EQ(GetBits(k.At(n), 127, 96), 1u << (n - 4));
        }
        // The same register for block and destination: no copy.
        KindKit same(11, 8);
        Kind0Instruction* inPlace = Make11(same, 113, 8, 1, 2, 0);
        SetRegister(inPlace->Source(0), 30);
        SetRegister(inPlace->Destination(0), 30);
        ASSERT_EQ(same.Encode(inPlace), kStatusOk);
        EXPECT_EQ(same.InstructionCount(), 1u + 8);
    }
    for (uint32_t opcode : {114u, 115u}) {
        KindKit k(11, 16);
        Kind0Instruction* table = Make11(k, opcode, 16, 2, 0, 0);
        SetRegister(table->Destination(0), 40);
        ASSERT_EQ(k.Encode(table), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 4u);
        const uint32_t first[2] = {0x2A6EC400u, 0x62EAC400u};
        const uint32_t last[2] = {0x9678AC0Eu, 0x9678AC96u};
        EXPECT_EQ(GetBits(k.At(0), 127, 96), first[opcode - 114]);
        EXPECT_EQ(GetBits(k.At(3), 127, 96), last[opcode - 114]);
        EXPECT_EQ(GetBits(k.At(3), 7 * 8 + 7, 7 * 8 + 5), 1u);  // horizontal stride 1
    }
    KindKit c(11, 8);
    Kind0Instruction* read = Make11(c, 116, 8, 1, 0, 0);
    SetRegister(read->Destination(0), 50);
    ASSERT_EQ(c.Encode(read), kStatusOk);
    ASSERT_EQ(c.InstructionCount(), 1u);
    EXPECT_EQ(GetBits(c.At(0), 23, 21), 0u);
}

TEST(Kind0Family9, FirstLiveChannel) {
    // The index of the lowest enabled channel, with the flags kept.
    const struct {
        uint8_t width;
        uint32_t dispatch, first;
    } cases[] = {{8, 0xFFu, 0},       {8, 0xF0u, 4},         {16, 0xFF00u, 8},
                 {16, 0x8000u, 15},   {32, 0xFFFF0000u, 16}, {32, 0x80000000u, 31},
                 {32, 0x00010002u, 1}};
    for (const auto& c : cases) {
        KindKit k(9, c.width);
        Kind0Instruction* first = Make(k, 70, c.width, 1);
        ASSERT_EQ(first->sourceCount, 0);
        ASSERT_EQ(first->destinationCount, 1);
        EXPECT_NE(first->flags & kInstructionAllChannels, 0);
        SetRegister(first->Destination(0), 12);
        ASSERT_EQ(k.Encode(first), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), c.width == 32 ? 7u : 5u);
        EuInterpreter eu(9);
        eu.state().flags[0] = 0x12345678u;
        ASSERT_TRUE(k.Run(&eu, c.dispatch));
        EXPECT_EQ(eu.Read<uint32_t>(12, 0), c.first) << c.dispatch;
        EXPECT_EQ(eu.Read<uint32_t>(12, 1), 0x12345678u);
        EXPECT_EQ(eu.state().flags[0], 0x12345678u);
    }
    // 32 channels: both compares once per 16-channel half, with flag
    // registers 0 and 1 and quarters 0 and 2; the first compare of each
    // pair clears in all channels, the second sets in the enabled ones.
    KindKit k(9, 32);
    Kind0Instruction* first = Make(k, 70, 32, 1);
    SetRegister(first->Destination(0), 12);
    ASSERT_EQ(k.Encode(first), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 7u);
    for (uint32_t n = 1; n <= 4; ++n) {
        const uint8_t* at = k.At(n);
        EXPECT_EQ(at[0] & 0x7F, kOpCompare);
        EXPECT_EQ(GetBits(at, 23, 21), 4u);
        EXPECT_EQ(GetBits(at, 13, 12), n <= 2 ? 0u : 2u);
        // The upper half's flag register 1 is implied by quarter 2.
        EXPECT_EQ(GetBits(at, 89, 89), 0u);
        EXPECT_EQ(GetBits(at, 27, 24), n % 2 == 1 ? 2u : 1u);
        EXPECT_EQ(GetBits(at, 9, 9), n % 2 == 1 ? 1u : 0u);
    }
    EXPECT_EQ(k.OpcodeAt(5), kOpFirstBitLow);
    EXPECT_EQ(k.OpcodeAt(6), kOpMove);
}

TEST(Kind0Family9, ControlRegisterWrites) {
    // Opcode, selector (83, 84), then the and/or sequence on the control
    // register.
    const struct {
        uint32_t opcode, selector, count, ops[2], immediates[2];
    } cases[] = {
        {78, 0, 2, {kOpAnd, kOpOr}, {0xFFFFFFCFu, 0x30}},
        {79, 0, 2, {kOpAnd, kOpOr}, {0xFFFFFFCFu, 0x10}},
        {80, 0, 2, {kOpAnd, kOpOr}, {0xFFFFFFCFu, 0x20}},
        {81, 0, 1, {kOpAnd, 0}, {0xFFFFFFCFu, 0}},
        {83, 5, 1, {kOpAnd, 0}, {0xFFFFFBBFu, 0}},
        {84, 6, 1, {kOpOr, 0}, {0xC0u, 0}},
    };
    for (const auto& c : cases) {
        KindKit k(9, 8);
        Kind0Instruction* write = Make(k, c.opcode, 8, 1);
        EXPECT_EQ(write->IsOpcodeGroup13(), c.opcode <= 81);
        EXPECT_TRUE(write->IsOpcodeGroup24());
        EXPECT_EQ(write->GetLeadingRegisterCount(), 0u);
        if (c.opcode >= 83) {
            ASSERT_EQ(write->sourceCount, 1);
            write->Source(0).value = c.selector;
        }
        ASSERT_EQ(k.Encode(write), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), c.count) << c.opcode;
        NativeInstructionReader* r = k.builder.emitter->Reader();
        for (uint32_t n = 0; n < c.count; ++n) {
            const uint8_t* at = k.At(n);
            EXPECT_EQ(at[0] & 0x7F, c.ops[n]) << c.opcode;
            EXPECT_EQ(GetBits(at, 127, 96), c.immediates[n]) << c.opcode;
            EXPECT_EQ(GetBits(at, 23, 21), 0u);
            EXPECT_EQ(GetBits(at, 9, 9), 1u);
            r->instruction = at;
            r->DecodeOpcode();
            EXPECT_EQ(r->GetDestinationRegisterFile(), kFileArchitecture);
            EXPECT_EQ(r->GetDestinationRegister(), 0x80u);
            EXPECT_EQ(r->GetSourceArchitectureRegisterClass(0), 0x80u);
        }
    }
    // 82: the state register's word 2 from r0 word 1, switching threads.
    KindKit k(9, 8);
    ASSERT_EQ(k.Encode(Make(k, 82, 8, 1)), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 1u);
    const uint8_t* at = k.At(0);
    EXPECT_EQ(at[0] & 0x7F, kOpMove);
    EXPECT_EQ(GetBits(at, 15, 14), 2u);
    EXPECT_EQ(GetBits(at, 60, 53), 0x70u);
    EXPECT_EQ(GetBits(at, 52, 48), 4u);
    NativeInstructionReader* r = k.builder.emitter->Reader();
    r->instruction = at;
    r->DecodeOpcode();
    EXPECT_EQ(r->GetSourceRegister(0), 0u);
    EXPECT_EQ(r->GetSourceSubregister(0), 2u);
}

TEST(Kind0Family9, IndexedRead) {
    // Block register, channel select of its first channel, index value:
    // element index + select of the block (two registers at r10 and r40, or
    // two 2-register halves at r10 and r14 copied into r50-r53).
    // An index beyond the block, or negative, reads the block's last
    // element (the clamp is the first instruction of every case).
    const struct {
        uint8_t width;
        uint32_t block, select, index, count, element;
    } cases[] = {
        {8, 10, 0, 5, 3, 5},             // byte 320: the address immediate reaches it
        {8, 10, 1, 5, 3, 6},             // the first channel's select moves the start
        {8, 40, 0, 9, 4, 9},             // byte 1280: the dword address is added first
        {32, 10, 0, 20, 6, 20},          // the halves apart: copied, then read from r50
        {8, 10, 1, 15, 3, 15},           // the last element
        {8, 10, 1, 16, 3, 15},           // one past it
        {8, 40, 0, 0xFFFFFFFFu, 4, 15},  // negative, far block
        {32, 10, 0, 1000, 6, 31},
    };
    for (const auto& c : cases) {
        KindKit k(9, c.width);
        Kind0Instruction* read = Make(k, 71, c.width, 2);
        const uint32_t wide = c.width == 32 ? 1 : 0;
        ASSERT_EQ(read->sourceCount, 2 + wide);
        ASSERT_EQ(read->destinationCount, 1 + wide);
        EXPECT_EQ(read->Source(0).registerCount, 2);
        EXPECT_EQ(read->Source(1 + wide).registerCount, 1);
        SetRegister(read->Source(0), c.block);
        read->Source(0).channel = static_cast<uint8_t>(c.select);
        if (wide != 0) {
            SetRegister(read->Source(1), 14);
            SetRegister(read->Destination(1), 50);
        }
        SetRegister(read->Source(1 + wide), 30);
        SetRegister(read->Destination(0), 60);
        ASSERT_EQ(k.Encode(read), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), c.count) << c.block;
        EuInterpreter eu(9);
        for (uint32_t r = 0; r < 2; ++r)
            for (uint32_t e = 0; e < 8; ++e) {
                eu.Write<uint32_t>(c.block + r, e, 1000 + 8 * r + e);
                eu.Write<uint32_t>(14 + r, e, 2000 + 8 * r + e);
            }
        eu.Write<uint32_t>(30, 0, c.index);
        ASSERT_TRUE(k.Run(&eu));
        const uint32_t expected = wide != 0 ? 2000 + c.element - 16 : 1000 + c.element;
        EXPECT_EQ(eu.Read<uint32_t>(60, 0), expected) << c.block << " " << c.index;
    }
    // A scalar block is its own element.
    KindKit k(9, 8);
    Kind0Instruction* read = Make(k, 71, 8, 1);
    SetRegister(read->Source(0), 10);
    read->Source(0).flags |= kOperandScalar;
    read->Source(0).subRegister = 3;
    SetRegister(read->Destination(0), 60);
    ASSERT_EQ(k.Encode(read), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 1u);
    EuInterpreter eu(9);
    eu.Write<uint32_t>(10, 3, 77);
    ASSERT_TRUE(k.Run(&eu));
    EXPECT_EQ(eu.Read<uint32_t>(60, 0), 77u);
}

TEST(Kind0Family9, GatherRead) {
    // Element size, signedness, width: channel ch reads the element at byte
    // offset 4 * (7 - ch % 8) + 8 * (ch / 8) past the byte offset 4 of the
    // block r30-r31; narrow elements are stored in cleared dwords.
    const struct {
        uint32_t size;
        uint8_t sign, width;
        uint32_t count;
    } cases[] = {{4, 0, 8, 2}, {2, 1, 8, 3}, {1, 0, 8, 3}, {4, 1, 16, 4}};
    for (const auto& c : cases) {
        KindKit k(9, c.width);
        auto* read = static_cast<Kind0Instruction9*>(Make(k, 110, c.width, c.width / 8, 2));
        ASSERT_EQ(read->sourceCount, 2);
        EXPECT_EQ(read->Source(1).registerCount, 2);
        read->SetSizeCode(c.size);
        read->SetSignExtend(c.sign);
        read->SetByteOffset(4);
        SetRegister(read->Source(0), 20);
        SetRegister(read->Source(1), 30);
        SetRegister(read->Destination(0), 40);
        ASSERT_EQ(k.Encode(read), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), c.count) << c.size;
        EuInterpreter eu(9);
        for (uint32_t b = 0; b < 64; ++b) eu.Write<uint8_t>(30, b, static_cast<uint8_t>(0x80 + b));
        for (uint32_t ch = 0; ch < c.width; ++ch) {
            eu.Write<uint32_t>(20 + ch / 8, ch % 8, 4 * (7 - ch % 8) + 8 * (ch / 8));
            eu.Write<uint32_t>(40 + ch / 8, ch % 8, 0xDEADBEEFu);
        }
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < c.width; ++ch) {
            const uint32_t at = 4 + 4 * (7 - ch % 8) + 8 * (ch / 8);
            uint32_t expected = 0;
            for (uint32_t b = 0; b < c.size; ++b) expected |= (0x80u + at + b) << (8 * b);
            EXPECT_EQ(eu.Read<uint32_t>(40 + ch / 8, ch % 8), expected) << c.size << " " << ch;
        }
    }
    KindKit k(9, 8);
    auto* read = static_cast<Kind0Instruction9*>(Make(k, 110, 8, 1, 2));
    read->SetSizeCode(3);
    EXPECT_EQ(read->sizeCode, 4u);
    EXPECT_EQ(Make(k, 111, 8, 2, 3)->sourceCount, 4);
}

TEST(Kind0Family9, ScatterWrite) {
    // Channels 0-3 enabled of 8: each writes the low bytes of its data dword
    // at offset 4 * (7 - ch) into the copy of the block; the disabled four
    // write the scratch register.
    for (uint32_t size : {4u, 2u}) {
        KindKit k(9, 8);
        auto* write = static_cast<Kind0Instruction9*>(Make(k, 112, 8, 1, 1));
        ASSERT_EQ(write->sourceCount, 3);
        ASSERT_EQ(write->destinationCount, 2);
        EXPECT_TRUE(write->ReadsOldDestinationValue());
        write->SetSizeCode(size);
        SetRegister(write->Source(0), 30);
        SetRegister(write->Source(1), 20);
        SetRegister(write->Source(2), 22);
        SetRegister(write->Destination(0), 50);
        SetRegister(write->Destination(1), 60);
        ASSERT_EQ(k.Encode(write), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 1u + 2 + 8);
        EuInterpreter eu(9);
        for (uint32_t e = 0; e < 8; ++e) {
            eu.Write<uint32_t>(30, e, 100 + e);
            eu.Write<uint32_t>(20, e, 4 * (7 - e));
            eu.Write<uint32_t>(22, e, 0x11110000u + e);
        }
        ASSERT_TRUE(k.Run(&eu, 0x0Fu));
        for (uint32_t e = 0; e < 8; ++e) {
            uint32_t expected = 100 + e;
            if (e >= 4) {
                const uint32_t ch = 7 - e;
                const uint32_t value = 0x11110000u + ch;
                expected = size == 4 ? value : (expected & 0xFFFF0000u) | (value & 0xFFFFu);
            }
            EXPECT_EQ(eu.Read<uint32_t>(50, e), expected) << size << " " << e;
        }
    }
    // With the implicit read, the flag register of the extra source also
    // gates the addresses: only the flagged channels 0 and 2 reach the block.
    KindKit k(9, 8);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind0InstructionWithImplicitRead(&k.arena.arena, 112, 8, 1, 1, &i, k.platform),
              kStatusOk);
    auto* write = static_cast<Kind0Instruction9*>(k.Hold(i));
    ASSERT_EQ(write->extraSourceCount, 1);
    SetRegister(write->Source(0), 50);
    SetRegister(write->Source(1), 20);
    SetRegister(write->Source(2), 22);
    SetRegister(write->Destination(0), 50);
    SetRegister(write->Destination(1), 60);
    write->ExtraSource(0).value = 0;
    ASSERT_EQ(k.Encode(write), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u + 8);
    EuInterpreter eu(9);
    for (uint32_t e = 0; e < 8; ++e) {
        eu.Write<uint32_t>(20, e, 4 * e);
        eu.Write<uint32_t>(22, e, 500 + e);
    }
    eu.state().flags[0] = 0x05u;
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t e = 0; e < 8; ++e)
        EXPECT_EQ(eu.Read<uint32_t>(50, e), e == 0 || e == 2 ? 500 + e : 0u) << e;
}

TEST(Kind0Family9, SampleInterpolation) {
    // Opcode, width: the descriptor (one payload register, 2 or 4 response
    // registers, bit 16 for 16 channels, bit 14 for 638) or-ed with the
    // sample number into a0.0, then the send to the interpolator.
    const struct {
        uint32_t opcode;
        uint8_t width;
        uint32_t response, wide, bit14;
    } cases[] = {{638, 16, 4, 1, 1}, {639, 8, 2, 0, 0}};
    for (const auto& c : cases) {
        KindKit k(9, c.width);
        Kind0Instruction* at = Make(k, c.opcode, c.width, 2);
        ASSERT_EQ(at->sourceCount, 1);
        EXPECT_EQ(at->extraSourceCount, 0);
        EXPECT_EQ(at->Destination(0).registerCount, 4);
        SetRegister(at->Source(0), 12);
        at->Source(0).subRegister = 3;
        SetRegister(at->Destination(0), 40);
        ASSERT_EQ(k.Encode(at), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 2u);
        const uint8_t* o = k.At(0);
        EXPECT_EQ(o[0] & 0x7F, kOpOr);
        const uint32_t d = static_cast<uint32_t>(GetBits(o, 127, 96));
        EXPECT_EQ((d >> 25) & 15, 1u);
        EXPECT_EQ((d >> 20) & 31, c.response);
        EXPECT_EQ((d >> 16) & 1, c.wide);
        EXPECT_EQ((d >> 14) & 1, c.bit14);
        EXPECT_EQ(GetBits(o, 76, 69), 12u);
        EXPECT_EQ(GetBits(o, 68, 64), 12u);  // element 3
        const uint8_t* send = k.At(1);
        EXPECT_EQ(send[0] & 0x7F, kOpSend);
        EXPECT_EQ(GetBits(send, 27, 24), 11u);
        EXPECT_EQ(GetBits(send, 60, 53), 40u);
        EXPECT_EQ(GetBits(send, 19, 16), 0u);
    }
    // The implicit read predicates the send on the extra source's flag,
    // inverted by bit 0 of the indirect-address byte.
    KindKit k(9, 8);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind0InstructionWithImplicitRead(&k.arena.arena, 638, 8, 1, 1, &i, k.platform),
              kStatusOk);
    k.Hold(i);
    ASSERT_EQ(i->extraSourceCount, 1);
    SetRegister(i->Source(0), 12);
    SetRegister(i->Destination(0), 40);
    i->ExtraSource(0).value = 1;
    i->SetIndirectAddressComponent(1);
    EXPECT_EQ(i->GetIndirectAddressComponent(), 1u);
    ASSERT_EQ(k.Encode(i), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    const uint8_t* send = k.At(1);
    EXPECT_EQ(GetBits(send, 19, 16), 1u);
    EXPECT_EQ(GetBits(send, 20, 20), 1u);
    EXPECT_EQ(GetBits(send, 89, 89), 1u);
}

// Register classes: a destination written in every channel takes any
// register (1), whatever its opcode would otherwise ask for.
TEST(Kind0Family9, RegisterClassesAndTheNoMaskRule) {
    struct Row {
        uint32_t family, opcode;
        uint8_t n;
        uint32_t a2, normal;
    };
    const Row rows[] = {{9, 7, 1, 0, 0}, {9, 111, 1, 2, 2}, {9, 112, 1, 1, 1}, {11, 113, 1, 0, 2}};
    for (const Row& r : rows) {
        KindKit k(r.family, 8);
        Kind0Instruction* i = Make(k, r.opcode, 8, r.n, r.a2);
        ASSERT_NE(i, nullptr);
        EXPECT_FALSE(i->IsFixedRegisterDestination(0)) << r.opcode;
        EXPECT_EQ(i->GetDestinationRegisterClass(0, 0), r.normal) << r.opcode;
        i->flags |= kInstructionAllChannels;
        EXPECT_EQ(i->GetDestinationRegisterClass(0, 0), 1u) << r.opcode;
    }
}

TEST(Kind0Family9, QueriesOfTheFamilyOpcodes) {
    KindKit k(9, 32);
    Kind0Instruction* first = Make(k, 70, 32, 1);
    EXPECT_TRUE(first->IsPureComputation());
    EXPECT_FALSE(first->IsPureFullWriteComputation());
    EXPECT_EQ(first->GetDestinationRegisterClass(0, 0), 1u);
    Kind0Instruction* read = Make(k, 71, 32, 2);
    EXPECT_TRUE(read->IsPureFullWriteComputation());
    EXPECT_FALSE(read->IsFixedRegisterDestination(0));
    EXPECT_TRUE(read->IsFixedRegisterDestination(1));
    EXPECT_FALSE(Make(k, 71, 16, 2)->IsFixedRegisterDestination(0));

    KindKit n(9, 8);
    // A message's payload, its last destination, is placed by the message;
    // a move has none.
    Kind0Instruction* block = Make(n, 7, 8, 1);
    ASSERT_EQ(block->destinationCount, 2u);
    EXPECT_FALSE(block->IsFixedRegisterDestination(0));
    EXPECT_TRUE(block->IsFixedRegisterDestination(1));
    EXPECT_FALSE(Make(n, 18, 8, 1)->IsFixedRegisterDestination(0));
    auto* gather = static_cast<Kind0Instruction9*>(Make(n, 110, 8, 1, 2));
    EXPECT_FALSE(gather->HasSourceDestinationOverlap());
    gather->SetSizeCode(2);
    EXPECT_TRUE(gather->HasSourceDestinationOverlap());
    EXPECT_EQ(Make(n, 111, 8, 1, 2)->GetDestinationRegisterClass(0, 0), 2u);
    // Gathers of other element sizes, signs or byte offsets differ.
    auto* other = static_cast<Kind0Instruction9*>(Make(n, 110, 8, 1, 2));
    EXPECT_FALSE(gather->IsSameOperation(other));
    other->SetSizeCode(2);
    EXPECT_TRUE(gather->IsSameOperation(other));
    other->SetByteOffset(8);
    EXPECT_FALSE(gather->IsSameOperation(other));
    other->SetByteOffset(0);
    other->SetSignExtend(1);
    EXPECT_FALSE(gather->IsSameOperation(other));
    other->SetSignExtend(0);
    // So do the parameter word and the reserved word.
    for (uint32_t Kind0Instruction::*word :
         {&Kind0Instruction::parameterWord, &Kind0Instruction::reservedWord}) {
        EXPECT_TRUE(gather->IsSameOperation(other));
        other->*word = 1;
        EXPECT_FALSE(gather->IsSameOperation(other));
        other->*word = 0;
    }
    Kind0Instruction* scatter = Make(n, 112, 8, 1, 1);
    EXPECT_TRUE(scatter->HasSourceDestinationOverlap());
    EXPECT_TRUE(scatter->IsFixedRegisterDestination(1));
    SetRegister(scatter->Source(0), 30);
    SetRegister(scatter->Destination(0), 50);
    SetRegister(scatter->Destination(1), 60);
    uint32_t source = 9, offset = 9;
    EXPECT_EQ(scatter->FindTiedSource(0, 0, &source, &offset), 4u);
    EXPECT_EQ(source, 0u);
    EXPECT_EQ(offset, 0u);
    scatter->Source(0).flags |= kOperandScalar;
    EXPECT_NE(scatter->FindTiedSource(0, 0, &source, &offset), 4u);
}

TEST(Kind0Family10, FirstEnabledChannelFromTheChannelEnableRegister) {
    KindKit k(10, 8);
    auto* first = static_cast<Kind0Instruction10*>(Make(k, 70, 8, 1));
    SetRegister(first->Destination(0), 12);
    ASSERT_EQ(first->EmitFirstEnabledChannel(k.Emitter()), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 1u);
    const uint8_t* at = k.At(0);
    EXPECT_EQ(at[0] & 0x7F, kOpFirstBitLow);
    EXPECT_EQ(GetBits(at, 23, 21), 0u);
    EXPECT_EQ(GetBits(at, 9, 9), 1u);
    EXPECT_EQ(GetBits(at, 60, 53), 12u);
    NativeInstructionReader* r = k.builder.emitter->Reader();
    r->instruction = at;
    r->DecodeOpcode();
    EXPECT_EQ(r->GetSourceRegisterFile(0), kFileArchitecture);
    EXPECT_EQ(r->GetSourceArchitectureRegisterClass(0), 0x40u);
}

}  // namespace

}  // namespace ir_kind0_test
