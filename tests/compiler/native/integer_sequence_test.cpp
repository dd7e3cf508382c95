// Kind 40: the fixed integer sequences, their set-up and what they compute on
// the EU interpreter.
#include <gtest/gtest.h>

#include "compiler/native/emitter_subclasses.h"
#include "compiler/native/integer_sequence_instruction.h"
#include "tests/compiler/native/message_kind_support.h"

namespace integer_sequence_test {

namespace {

constexpr int32_t kFamilies[] = {9, 10, 11, 12};

Kind40Instruction* Sequence(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t size = 1) {
    Kind40Instruction* i = NewArenaInstruction<Kind40Instruction>(&k.arena.arena, opcode, width);
    k.Hold(i);
    EXPECT_EQ(i->SetupKind40Operands(size, 1, 0), 1u) << opcode;
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s) i->Source(s).flags = 0;
    return i;
}

bool RunKernel(KindEncodeKit& k, EuInterpreter* eu) {
    const std::vector<uint8_t> code = k.b.Code();
    const bool ok = eu->Run(code.data(), uint32_t(code.size()));
    EXPECT_TRUE(ok) << eu->Error() << "\n" << k.Listing();
    return ok;
}

TEST(IntegerSequenceKind, SetUpCountsAndQueries) {
    KindEncodeKit k(9);
    Kind40Instruction* mul = Sequence(k, 809, 16, 2);
    EXPECT_EQ(mul->Source(0).registerCount, 2);
    EXPECT_EQ(mul->Source(2).registerCount, 1);
    EXPECT_EQ(mul->Destination(0).registerCount, 2);
    EXPECT_TRUE(mul->HasSourceDestinationOverlap());
    Kind40Instruction* read = Sequence(k, 812, 16);
    EXPECT_EQ(read->Source(0).registerCount, 2);
    EXPECT_EQ(read->destinationCount, 0);
    EXPECT_TRUE(read->HasSideEffects());
    Kind40Instruction* compare = Sequence(k, 813, 8);
    EXPECT_EQ(compare->extraDestinationCount, 1);
    EXPECT_EQ(compare->HasImplicitDestinationRead(), 1u);
    Kind40Instruction* other = NewArenaInstruction<Kind40Instruction>(&k.arena.arena, 818, 8);
    k.Hold(other);
    EXPECT_EQ(other->SetupKind40Operands(1, 1, 0), 2u);
    EXPECT_EQ(other->Encode(k.b.emitter), 2u);
}

// mul into the accumulator and mach with accumulator writes leave the full
// 32 x 32 product's low dword in the accumulator; the add takes it.
TEST(IntegerSequenceKind, FullProductPlusWord) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind40Instruction* i = Sequence(k, 809, 8);
        i->Source(0).value = 10;
        i->Source(1).value = 11;
        i->Source(2).value = 12;
        i->Destination(0).value = 20;
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), 3u);
        EuInterpreter eu(family);
        const uint32_t a[8] = {0xffffffffu, 0x80000000u, 3,        0x12345678u,
                               0,           1,           0x10000u, 0xdeadbeefu};
        const uint32_t b[8] = {0xffffffffu, 2, 5, 0x9abcdef0u, 7, 0xffffffffu, 0x10000u, 0x1234u};
        for (uint32_t ch = 0; ch < 8; ++ch) {
            eu.Write<uint32_t>(10, ch, a[ch]);
            eu.Write<uint32_t>(11, ch, b[ch]);
            eu.Write<uint16_t>(12, ch, uint16_t(100 + ch));
        }
        if (!RunKernel(k, &eu)) continue;
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const uint64_t product = uint64_t{a[ch]} * b[ch];
            EXPECT_EQ(eu.Read<uint32_t>(20, ch), uint32_t(product) + 100 + ch)
                << family << " channel " << ch;
        }
        KindEncodeKit narrow(family);
        EXPECT_EQ(narrow.Encode(Sequence(narrow, 809, 4)), 2u);
        EXPECT_EQ(narrow.Count(), 0u);
    }
}

TEST(IntegerSequenceKind, LastEnabledChannelOffset) {
    for (int32_t family : kFamilies) {
        for (bool upper : {false, true}) {
            KindEncodeKit k(family);
            Kind40Instruction* i = Sequence(k, 811, 8);
            i->Source(0).value = 30;
            i->Source(0).subRegister = 1;
            i->ExtraSource(0).value = 0;  // f0.0
            if (upper) i->flags |= 0x08;
            ASSERT_EQ(k.Encode(i), 1u);
            EXPECT_EQ(k.Count(), upper ? 5u : 4u);
            EuInterpreter eu(family);
            eu.state().flags[0] = upper ? 0x2300u : 0x0025u;  // highest channel 5 (upper: 13 - 8)
            if (!RunKernel(k, &eu)) continue;
            EXPECT_EQ(eu.Read<uint16_t>(30, 2), 4u * 5u) << family << upper;
        }
    }
}

TEST(IntegerSequenceKind, IndexedReadAndHeaders) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind40Instruction* read = Sequence(k, 812, 8);
        read->Source(0).value = 40;  // the array base register
        read->Source(1).value = 50;  // byte offset in, value out
        ASSERT_EQ(k.Encode(read), 1u);
        Kind40Instruction* header = Sequence(k, 817, 8);
        header->Source(0).value = 60;
        header->Destination(0).value = 70;
        ASSERT_EQ(k.Encode(header), 1u);
        Kind40Instruction* shift = Sequence(k, 814, 8);
        shift->Source(0).value = 61;
        shift->Source(1).value = 71;
        ASSERT_EQ(k.Encode(shift), 1u);
        EuInterpreter eu(family);
        for (uint32_t e = 0; e < 8; ++e) {
            eu.Write<uint32_t>(41, e, 0x4100u + e);
            eu.Write<uint32_t>(60, e, 0xffffffffu);
        }
        eu.Write<uint32_t>(61, 0, 0x12345678u);
        eu.Write<uint32_t>(50, 0, 32 + 12);  // register 41, dword 3
        if (!RunKernel(k, &eu)) continue;
        EXPECT_EQ(eu.Read<uint32_t>(50, 0), 0x4103u) << family;
        EXPECT_EQ(eu.Read<uint32_t>(70, 2), 0u);
        EXPECT_EQ(eu.Read<uint32_t>(70, 5), 0x3ffu);
        EXPECT_EQ(eu.Read<uint32_t>(70, 7), 0xffffffffu);
        EXPECT_EQ(eu.Read<uint32_t>(70, 1), 0xffffffffu);
        EXPECT_EQ(eu.Read<uint32_t>(71, 0), 0x12345678u >> 11);
    }
}

TEST(IntegerSequenceKind, HeaderClearMovesOnlyAForeignTiedSource) {
    KindEncodeKit k(10);
    Kind40Instruction* clear = Sequence(k, 816, 8);
    clear->Destination(0).value = 70;
    ASSERT_EQ(k.Encode(clear), 1u);
    EXPECT_EQ(k.Count(), 1u);
    clear->InsertTiedRegularSource(1);
    clear->Source(clear->FirstTiedSource()).value = 70;
    ASSERT_EQ(k.Encode(clear), 1u);
    EXPECT_EQ(k.Count(), 2u);
    clear->Source(clear->FirstTiedSource()).value = 72;
    ASSERT_EQ(k.Encode(clear), 1u);
    ASSERT_EQ(k.Count(), 4u);
    EXPECT_EQ(k.At(2)->GetSourceRegister(0), 72u);
}

TEST(IntegerSequenceKind, SplitCompareAndScaledOffset) {
    KindEncodeKit k(9, 16);
    k.b.options.flags[34] = 0x80;
    Kind40Instruction* compare = Sequence(k, 813, 16);
    compare->Source(0).value = 10;
    compare->Source(1).value = 12;
    compare->ExtraDestination(0).value = 1;
    ASSERT_EQ(k.Encode(compare), 1u);
    ASSERT_EQ(k.Count(), 2u);
    EXPECT_EQ(k.At(0)->GetSourceRegister(0), 10u);
    EXPECT_EQ(k.At(1)->GetSourceRegister(0), 11u);
    EXPECT_EQ(k.At(1)->GetChannelQuarter(), 1u);
    EXPECT_EQ(k.At(0)->GetConditionModifier(), 2u);
    k.b.options.flags[34] = 0;
    ASSERT_EQ(k.Encode(compare), 1u);
    EXPECT_EQ(k.Count(), 3u);
    EXPECT_EQ(GetBits(k.Bytes(2), 23, 21), 4u);

    // No compute emitter, or a compute value of 0: nothing.
    Kind40Instruction* offset = Sequence(k, 815, 8);
    ASSERT_EQ(k.Encode(offset), 1u);
    EXPECT_EQ(k.Count(), 3u);
}

}  // namespace

namespace {

Kind40Instruction* Family(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t size = 1) {
    Kind40Instruction* i = nullptr;
    EXPECT_EQ(CreateKind40Instruction(&k.arena.arena, opcode, width, size, &i, k.platform), 1u)
        << opcode;
    k.Hold(i);
    for (uint32_t s = 0; i != nullptr && s < i->AllSourceCount(); ++s) i->Source(s).flags = 0;
    return i;
}

TEST(IntegerSequenceKind, FamilyNineSetUpAndFactory) {
    KindEncodeKit k(9);
    Kind40Instruction* block = Family(k, 871, 16, 2);
    ASSERT_EQ(block->sourceCount, 4);
    EXPECT_EQ(block->Source(3).registerCount, 2);
    EXPECT_EQ(block->Destination(0).registerCount, 3);
    EXPECT_EQ(block->extraDestinationCount, 1);
    EXPECT_TRUE(block->IsPlainComputation());
    EXPECT_FALSE(block->HasSideEffects());
    EXPECT_TRUE(block->HasSourceDestinationOverlap());
    Kind40Instruction* scaled = Family(k, 868, 16, 2);
    EXPECT_EQ(scaled->Source(0).registerCount, 1);
    EXPECT_EQ(scaled->Source(1).registerCount, 2);
    EXPECT_EQ(scaled->Destination(0).registerCount, 2);
    // The generic opcodes keep the kind's answers.
    EXPECT_TRUE(Family(k, 811, 8)->HasSideEffects());
    Kind40Instruction* none = nullptr;
    EXPECT_EQ(CreateKind40Instruction(&k.arena.arena, 868, 8, 1, &none,
                                      MakeCompilerPlatformRecord(kNextCoreFamily)),
              6u);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(CreateKind40Instruction(&k.arena.arena, 900, 8, 1, &none, k.platform), 2u);
    EXPECT_EQ(none, nullptr);
    // 869 would read source 2 twice and never source 3: refused.
    EXPECT_EQ(k.Encode(Family(k, 869, 8)), 2u);
    EXPECT_EQ(k.Count(), 0u);
}

// D = base x constant + per-channel offset, and with a register multiplier
// and a second addend. The wide add reads the scalar base from D.0 while it
// writes D: channel 0's offset is not 0, so a channel that read the base
// after channel 0 wrote D.0 would be off by that offset.
TEST(IntegerSequenceKind, ScaledIndexOnTheInterpreter) {
    for (uint32_t opcode : {868u, 870u}) {
        KindEncodeKit k(9, 16);
        Kind40Instruction* i = Family(k, opcode, 16, 2);
        i->Source(0).value = 10;
        i->Source(0).subRegister = 3;
        i->Destination(0).value = 30;
        if (opcode == 868) {
            i->Source(1).value = 12;
            i->Source(2).value = 6;
            i->Source(2).flags = kOperandImmediate;
        } else {
            i->Source(1).value = 11;
            i->Source(2).value = 12;
            i->Source(3).value = 13;
        }
        ASSERT_EQ(k.Encode(i), 1u);
        EXPECT_EQ(k.Count(), opcode == 868 ? 2u : 3u);
        EuInterpreter eu(9);
        eu.Write<uint32_t>(10, 3, 7);
        eu.Write<uint32_t>(11, 0, 6);
        eu.Write<uint32_t>(13, 0, 100);
        for (uint32_t ch = 0; ch < 16; ++ch) {
            if (opcode == 868)
                eu.Write<uint32_t>(12 + ch / 8, ch % 8, 3 * ch + 5);
            else
                eu.Write<uint16_t>(12, ch, uint16_t(3 * ch + 5));
        }
        if (!RunKernel(k, &eu)) continue;
        const uint32_t base = 7 * 6 + (opcode == 870 ? 100 : 0);
        for (uint32_t ch = 0; ch < 16; ++ch)
            EXPECT_EQ(eu.Read<uint32_t>(30 + ch / 8, ch % 8), base + 3 * ch + 5)
                << opcode << " " << ch;
    }
}

TEST(IntegerSequenceKind, ParameterAndConstantBlocksOnTheInterpreter) {
    struct Case {
        uint32_t sources[4];
        uint32_t d0, d3, d5, d12;
    };
    // Each source value selects its words; values without a row add none.
    const Case cases[] = {
        {{2, 1, 1, 5}, 0xFFF4FFF0u, 0x3F201000u, 0x28300000u, 0x00003030u},
        {{0, 2, 0, 0}, 0xFFFEFFFEu, 0x7E003000u, 0x14140000u, 0x00000101u},
        {{7, 7, 7, 7}, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        KindEncodeKit k(9);
        Kind40Instruction* i = Family(k, 871, 8);
        for (uint32_t s = 0; s < 4; ++s) {
            i->Source(s).value = 10 + s;
            i->Source(s).flags = kOperandScalar;
        }
        i->Destination(0).value = 30;
        i->ExtraDestination(0).value = 0;
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(9);
        for (uint32_t s = 0; s < 4; ++s) eu.Write<uint32_t>(10 + s, 0, c.sources[s]);
        if (!RunKernel(k, &eu)) continue;
        EXPECT_EQ(eu.Read<uint32_t>(30, 0), c.d0);
        EXPECT_EQ(eu.Read<uint32_t>(30, 1), c.d0);
        EXPECT_EQ(eu.Read<uint32_t>(30, 3), c.d3);
        EXPECT_EQ(eu.Read<uint32_t>(30, 5), c.d5);
        EXPECT_EQ(eu.Read<uint32_t>(31, 2), c.d12);
        EXPECT_EQ(eu.Read<uint32_t>(31, 1), 0x0F000010u);
        EXPECT_EQ(eu.Read<uint32_t>(31, 3), 0x00AF0000u);
        EXPECT_EQ(eu.Read<uint32_t>(31, 7), 0x00C00000u);
        EXPECT_EQ(eu.Read<uint32_t>(32, 0), 0u);
    }
    for (uint32_t selector : {1u, 3u}) {
        KindEncodeKit k(9);
        Kind40Instruction* i = Family(k, 872, 8);
        i->Source(0).value = 10;
        i->Source(0).flags = kOperandScalar;
        i->Destination(0).value = 30;
        i->ExtraDestination(0).value = 0;
        ASSERT_EQ(k.Encode(i), 1u);
        EXPECT_EQ(k.Count(), 2u + 1 + 1 + 12);
        EuInterpreter eu(9);
        eu.Write<uint32_t>(10, 0, selector);
        if (!RunKernel(k, &eu)) continue;
        if (selector == 1) {
            EXPECT_EQ(eu.Read<uint32_t>(30, 0), 0x000F1001u);
            for (uint32_t e = 1; e < 16; ++e) EXPECT_EQ(eu.Read<uint32_t>(30 + e / 8, e % 8), 0u);
        } else {
            EXPECT_EQ(eu.Read<uint32_t>(30, 0), 0x01010101u);
            EXPECT_EQ(eu.Read<uint32_t>(30, 3), 0x100F0F0Fu);
            EXPECT_EQ(eu.Read<uint32_t>(31, 3), 0x000F0F0Fu);
            EXPECT_EQ(eu.Read<uint32_t>(31, 4), 0u);
        }
    }
}

}  // namespace

namespace {

// 873 copies the three-register header and adds the four offsets to its
// words 4, 5, 0 and 1; immediate zero offsets add nothing.
TEST(IntegerSequenceKind, HeaderOffsetsOnFamily10) {
    for (bool offsets : {false, true}) {
        SCOPED_TRACE(testing::Message() << "offsets " << offsets);
        KindEncodeKit k(10);
        Kind40Instruction* i = nullptr;
        ASSERT_EQ(CreateKind40Instruction(&k.arena.arena, 873, 8, 1, &i, k.platform), 1u);
        k.Hold(i);
        EXPECT_FALSE(i->HasSideEffects());
        EXPECT_EQ(i->HasImplicitDestinationRead(), 0u);
        EXPECT_TRUE(i->HasSourceDestinationOverlap());
        ASSERT_EQ(i->sourceCount, 5);
        EXPECT_EQ(i->Source(0).registerCount, 3);
        EXPECT_EQ(i->Destination(0).registerCount, 3);
        i->Source(0).value = 10;
        i->Source(0).flags = 0;
        for (uint32_t s = 1; s < 5; ++s) {
            if (offsets) {
                i->Source(s).value = 20 + s;
                i->Source(s).flags = 0;
            } else {
                i->Source(s).value = 0;
                i->Source(s).flags = kOperandImmediate;
                i->Source(s).registerCount = 0;
            }
        }
        i->Destination(0).value = 30;
        ASSERT_EQ(k.Encode(i), 1u);
        ASSERT_EQ(k.Count(), offsets ? 7u : 3u);
        EuInterpreter eu(10);
        for (uint32_t e = 0; e < 24; ++e) eu.Write<uint32_t>(10 + e / 8, e % 8, 0x10001u * (e + 1));
        for (uint32_t s = 1; s < 5; ++s) eu.Write<uint16_t>(20 + s, 0, static_cast<uint16_t>(s));
        ASSERT_TRUE(RunKernel(k, &eu));
        const uint16_t added[16] = {3, 4, 0, 0, 1, 2};
        for (uint32_t word = 0; word < 16; ++word) {
            const uint16_t original = static_cast<uint16_t>(word / 2 + 1);
            EXPECT_EQ(eu.Read<uint16_t>(30, word), uint16_t(original + (offsets ? added[word] : 0)))
                << word;
        }
        for (uint32_t e = 8; e < 24; ++e)
            EXPECT_EQ(eu.Read<uint32_t>(30 + e / 8, e % 8), 0x10001u * (e + 1));
    }
}

}  // namespace

}  // namespace integer_sequence_test
