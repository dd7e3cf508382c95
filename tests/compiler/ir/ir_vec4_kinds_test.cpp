// The small kinds of the 4-component programs and the motion-estimation
// message: kind 43's payload and descriptor, kind 44's paired moves, kind
// 46's control-data bits through indirect addressing and kind 47's field
// extraction, run on the EU interpreter.
#include <gtest/gtest.h>

#include "compiler/ir/ir_geometry_control.h"
#include "compiler/ir/ir_motion_estimation.h"
#include "compiler/ir/ir_paired_moves.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_vec4_kinds_test {

namespace {

void Immediate(IROperand& o, uint32_t value) {
    o.value = value;
    o.flags = kOperandImmediate;
    o.registerCount = 0;
}

std::vector<uint8_t> CodeWithoutLast(KindKit& k) {
    std::vector<uint8_t> code = k.Code();
    code.resize(code.size() - 16);
    return code;
}

TEST(Kind43, PayloadCoordinatesAndDescriptor) {
    for (bool coordinates : {false, true}) {
        KindKit k(9);
        IRInstruction* i = nullptr;
        ASSERT_EQ(CreateKind43Instruction(&k.arena.arena, 892, 8, 1, &i, k.platform), kStatusOk);
        auto* me = static_cast<Kind43Instruction*>(k.Hold(i));
        SetRegister(me->Source(0), 20);
        for (uint32_t s = 1; s < 5; ++s) {
            if (coordinates)
                SetRegister(me->Source(s), 30 + s);
            else
                Immediate(me->Source(s), 0);
        }
        SetRegister(me->Destination(0), 40);
        SetRegister(me->Destination(1), 50);
        me->SetValueA(4);
        me->SetValueB(5);
        me->SetValueC(2);
        ASSERT_EQ(k.Encode(me), kStatusOk);
        EXPECT_EQ(k.InstructionCount(), coordinates ? 10u : 6u);
        NativeInstructionReader* r = k.builder.emitter->Reader();
        const std::vector<uint8_t> code = k.Code();
        r->instruction = code.data() + code.size() - 16;
        r->DecodeOpcode();
        const uint32_t d = r->GetImmediate();
        EXPECT_EQ(r->GetMessageTarget(), 8u);
        EXPECT_EQ((d >> 25) & 15, 5u);
        EXPECT_EQ((d >> 20) & 31, 6u);
        EXPECT_EQ((d >> 19) & 1, 1u);
        EXPECT_EQ((d >> 13) & 3, 1u);
        EXPECT_EQ((d >> 11) & 3, 3u);
        EXPECT_EQ((d >> 8) & 7, 2u);
        EXPECT_EQ(d & 0xFF, k.layoutRow.baseG + 4);
        EuInterpreter eu(9);
        for (uint32_t e = 0; e < 24; ++e) eu.Write<uint32_t>(20 + e / 8, e % 8, 0x10001u * (e + 1));
        for (uint32_t s = 1; s < 5; ++s) eu.Write<uint16_t>(30 + s, 0, static_cast<uint16_t>(s));
        const std::vector<uint8_t> moves = CodeWithoutLast(k);
        ASSERT_TRUE(eu.Run(moves.data(), static_cast<uint32_t>(moves.size()))) << eu.Error();
        for (uint32_t e = 0; e < 40; ++e) {
            uint32_t expected = e < 24 ? 0x10001u * (e + 1) : 0;
            if (coordinates && e == 2) expected += 0x00020001u;  // words 4 and 5
            if (coordinates && e == 0) expected += 0x00040003u;  // words 0 and 1
            EXPECT_EQ(eu.Read<uint32_t>(50 + e / 8, e % 8), expected) << e;
        }
    }
    // Surfaces that are not neighbours emit nothing.
    KindKit k(9);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind43Instruction(&k.arena.arena, 892, 8, 1, &i, k.platform), kStatusOk);
    auto* me = static_cast<Kind43Instruction*>(k.Hold(i));
    me->SetValueA(4);
    me->SetValueB(6);
    EXPECT_EQ(k.Encode(me), 2u);
    EXPECT_EQ(k.InstructionCount(), 0u);
    EXPECT_EQ(
        CreateKind43Instruction(&k.arena.arena, 892, 8, 1, &i, MakeCompilerPlatformRecord(11)), 6u);
}

// Family 10 replaces 892 by 893 (target 8) and 894 (target 13).
TEST(Kind43, Family10Messages) {
    KindKit k(10);
    IRInstruction* i = reinterpret_cast<IRInstruction*>(1);
    EXPECT_EQ(CreateKind43Instruction(&k.arena.arena, 892, 8, 1, &i, k.platform), 2u);
    EXPECT_EQ(i, nullptr);
    struct Case {
        uint32_t opcode;
        bool inPlace;  // source 0 already sits in the payload
        uint32_t instructions, target, length;
    };
    const Case cases[] = {{893, false, 6, 8, 5}, {893, true, 3, 8, 5}, {894, false, 9, 13, 7}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opcode << " in place " << c.inPlace);
        KindKit kit(10);
        ASSERT_EQ(CreateKind43Instruction(&kit.arena.arena, c.opcode, 8, 1, &i, kit.platform),
                  kStatusOk);
        auto* me = static_cast<Kind43Instruction*>(kit.Hold(i));
        if (c.opcode == 893) {
            EXPECT_TRUE(me->ReadsOldDestinationValue());
        }
        SetRegister(me->Source(0), c.inPlace ? 50 : 20);
        SetRegister(me->Source(1), 30);
        SetRegister(me->Destination(0), 40);
        SetRegister(me->Destination(1), 50);
        me->SetValueA(4);
        me->SetValueB(5);
        ASSERT_EQ(kit.Encode(me), kStatusOk);
        ASSERT_EQ(kit.InstructionCount(), c.instructions);
        NativeInstructionReader* r = kit.builder.emitter->Reader();
        const std::vector<uint8_t> code = kit.Code();
        r->instruction = code.data() + code.size() - 16;
        r->DecodeOpcode();
        const uint32_t d = r->GetImmediate();
        EXPECT_EQ(r->GetMessageTarget(), c.target);
        EXPECT_EQ((d >> 25) & 15, c.length);
        EXPECT_EQ((d >> 20) & 31, 7u);
        EXPECT_EQ(d & 0xFF, kit.layoutRow.baseG + 4);
        if (c.opcode == 894) {
            // The or of bit 18 into word 3 of the payload.
            r->instruction = code.data() + 3 * 16;
            r->DecodeOpcode();
            EXPECT_EQ(r->Opcode(), uint32_t{kOpOr});
            EXPECT_EQ(r->GetImmediate(), 0x40000u);
        }
    }
    // Surfaces two entries apart emit nothing.
    KindKit apart(10);
    ASSERT_EQ(CreateKind43Instruction(&apart.arena.arena, 893, 8, 1, &i, apart.platform),
              kStatusOk);
    auto* me = static_cast<Kind43Instruction*>(apart.Hold(i));
    me->SetValueA(4);
    me->SetValueB(6);
    EXPECT_EQ(apart.Encode(me), 2u);
    EXPECT_EQ(apart.InstructionCount(), 0u);
}

Kind44Instruction* Make44(KindKit& k, uint32_t opcode, uint8_t width, uint8_t r) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind44Instruction(&k.arena.arena, opcode, width, r, &i), kStatusOk);
    auto* m = static_cast<Kind44Instruction*>(k.Hold(i));
    for (uint32_t s = 0; s < m->sourceCount; ++s) {
        SetRegister(m->Source(s), 10 + 2 * s);
        m->Source(s).channel = kIdentitySwizzle;
    }
    SetRegister(m->Destination(0), 30);
    m->Destination(0).channel = 0xF;
    return m;
}

TEST(Kind44, PairedMoves) {
    {
        // A move that changes nothing emits nothing.
        KindKit k(9);
        Kind44Instruction* m = Make44(k, 1025, 8, 2);
        SetRegister(m->Source(0), 30);
        EXPECT_EQ(k.Encode(m), kStatusOk);
        EXPECT_EQ(k.InstructionCount(), 0u);
    }
    {
        // The channels outside the mask come from the tied source.
        KindKit k(9);
        Kind44Instruction* m = Make44(k, 1025, 8, 2);
        m->Destination(0).channel = 0x3;
        m->AddPreservedDestinationSources();
        ASSERT_EQ(m->tiedSourceCount, 1);
        SetRegister(m->Source(1), 20);
        ASSERT_EQ(k.Encode(m), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 2u);
        EXPECT_EQ(k.At(0)[6] & 0xF, 0x3);
        EXPECT_EQ(k.At(1)[6] & 0xF, 0xC);
        EXPECT_EQ(GetBits(k.At(1), 23, 21), 3u);
    }
    {
        // Lower half = source 0, upper half = source 0 + constant.
        KindKit k(9);
        Kind44Instruction* m = Make44(k, 1026, 8, 1);
        Immediate(m->Source(1), 100);
        ASSERT_EQ(k.Encode(m), kStatusOk);
        EuInterpreter eu(9);
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(10, e, e + 1);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t c = 0; c < 4; ++c) {
            EXPECT_EQ(eu.Read<uint32_t>(30, c), c + 1);
            EXPECT_EQ(eu.Read<uint32_t>(30, 4 + c), c + 101);
        }
    }
    {
        KindKit k(9);
        IRInstruction* i = nullptr;
        EXPECT_EQ(CreateKind44Instruction(&k.arena.arena, 1030, 8, 1, &i), 2u);
        EXPECT_EQ(i, nullptr);
        EXPECT_TRUE(Make44(k, 1028, 8, 1)->IsPairOperation());
        EXPECT_EQ(Make44(k, 1024, 8, 1)->extraSourceCount, 1);
        // Only the pair operations let a writer take over their channel byte.
        IRInstruction* pair = Make44(k, 1025, 8, 1);
        EXPECT_TRUE(pair->IsOpcodeGroup51(0, 0));
        EXPECT_TRUE(pair->IsOpcodeGroup51(0, 1));
        IRInstruction* flagCopy = Make44(k, 1024, 8, 1);
        EXPECT_FALSE(flagCopy->IsOpcodeGroup51(0, 1));
    }
}

Kind46Instruction* Make46(KindKit& k, uint32_t opcode, uint32_t pairing, uint32_t block) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind46Instruction(&k.arena.arena, opcode, 8, 1, pairing, block, &i), kStatusOk);
    auto* m = static_cast<Kind46Instruction*>(k.Hold(i));
    SetRegister(m->Source(0), 30);  // the block, updated in place
    SetRegister(m->Source(1), 31);  // the vertex index
    SetRegister(m->Source(2), 32);  // the mask table, or the scratch word
    SetRegister(m->Destination(0), 30);
    for (uint32_t d = 1; d < m->destinationCount; ++d) SetRegister(m->Destination(d), 32 + d);
    return m;
}

TEST(Kind46, ControlDataBitsLandWhereTheIndexSays) {
    {
        KindKit k(9);
        Kind46Instruction* cut = Make46(k, 1029, 0, 0);
        ASSERT_EQ(k.Encode(cut), kStatusOk);
        for (uint32_t n = 0; n < k.InstructionCount(); ++n) {
            EXPECT_NE(k.OpcodeAt(n), uint32_t{kOpCompare});
            EXPECT_EQ(GetBits(k.At(n), 19, 16), 0u);
        }
        EuInterpreter eu(9);
        eu.Write<uint16_t>(31, 0, 13);
        for (uint32_t b = 0; b < 8; ++b) eu.Write<uint8_t>(32, b, static_cast<uint8_t>(1u << b));
        ASSERT_TRUE(k.Run(&eu));
        EXPECT_EQ(eu.Read<uint8_t>(30, 1), 0x20);
        EXPECT_EQ(eu.Read<uint8_t>(30, 0), 0);
    }
    {
        // Stream 2 of vertex 5: bits 10-11 of word 0.
        KindKit k(9);
        Kind46Instruction* stream = Make46(k, 1030, 0, 0);
        Immediate(stream->Source(3), 2);
        ASSERT_EQ(k.Encode(stream), kStatusOk);
        EuInterpreter eu(9);
        eu.Write<uint16_t>(31, 0, 5);
        eu.Write<uint16_t>(30, 0, 0x0001);
        ASSERT_TRUE(k.Run(&eu));
        EXPECT_EQ(eu.Read<uint16_t>(30, 0), 0x0801);
    }
    {
        // Two vertices: the second pass compares the channel-active value.
        KindKit k(9);
        Kind46Instruction* paired = Make46(k, 1029, 1, 0);
        ASSERT_EQ(paired->extraDestinationCount, 1);
        ASSERT_EQ(k.Encode(paired), kStatusOk);
        uint32_t compares = 0;
        for (uint32_t n = 0; n < k.InstructionCount(); ++n)
            compares += k.OpcodeAt(n) == kOpCompare ? 1 : 0;
        EXPECT_EQ(compares, 2u);
    }
    // A block of several groups gets its scratch destination.
    KindKit k(9);
    EXPECT_EQ(Make46(k, 1029, 0, 1)->destinationCount, 3);
}

// Two halves a thread, of two primitives (pairing 1) or of two instances of
// one (pairing 2): each half's bit or stream number lands in its own block
// (the second half's four words on), at the index of its own half.
TEST(Kind46, EachHalfOfAThreadUpdatesItsOwnBlock) {
    for (const uint32_t pairing : {1u, 2u}) {
        for (const uint32_t opcode : {1029u, 1030u}) {
            SCOPED_TRACE("pairing " + std::to_string(pairing) + " opcode " +
                         std::to_string(opcode));
            KindKit k(9);
            Kind46Instruction* update = Make46(k, opcode, pairing, 0);
            if (opcode == 1030) Immediate(update->Source(3), 2);
            ASSERT_EQ(k.Encode(update), kStatusOk);
            EuInterpreter eu(9);
            eu.Write<uint16_t>(31, 0, 5);   // half 0: vertex 5
            eu.Write<uint16_t>(31, 8, 11);  // half 1: vertex 11
            if (opcode == 1029)
                for (uint32_t b = 0; b < 8; ++b) eu.Write<uint8_t>(32, b, uint8_t(1u << b));
            ASSERT_TRUE(k.Run(&eu));
            if (opcode == 1029) {
                EXPECT_EQ(eu.Read<uint8_t>(30, 0), 0x20);   // bit 5
                EXPECT_EQ(eu.Read<uint8_t>(30, 17), 0x08);  // bit 11
            } else {
                EXPECT_EQ(eu.Read<uint16_t>(30, 0), 0x0800);  // bits 10-11: 2
                EXPECT_EQ(eu.Read<uint16_t>(30, 9), 0x0080);  // bits 22-23: 2
            }
        }
    }
}

TEST(Kind47, TopFiveBitsPerHalf) {
    KindKit k(9);
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind47Instruction(&k.arena.arena, 1031, 8, 2, &i), kStatusOk);
    k.Hold(i);
    SetRegister(i->Source(0), 10);
    SetRegister(i->Destination(0), 20);
    ASSERT_EQ(k.Encode(i), kStatusOk);
    EXPECT_EQ(k.InstructionCount(), 2u);
    EuInterpreter eu(9);
    eu.Write<uint32_t>(10, 0, 0xF8000000u);
    eu.Write<uint32_t>(10, 1, 0x48000000u);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t c = 0; c < 4; ++c) {
        EXPECT_EQ(eu.Read<uint32_t>(20, c), 31u);
        EXPECT_EQ(eu.Read<uint32_t>(20, 4 + c), 9u);
    }
    KindKit k2(9);
    ASSERT_EQ(CreateKind47Instruction(&k2.arena.arena, 1031, 8, 1, &i), kStatusOk);
    k2.Hold(i);
    EXPECT_EQ(i->Source(0).registerCount, 1);
    EXPECT_EQ(k2.Encode(i), 2u);
    EXPECT_EQ(k2.InstructionCount(), 0u);
}

}  // namespace

}  // namespace ir_vec4_kinds_test
