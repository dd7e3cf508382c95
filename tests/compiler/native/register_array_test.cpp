// Kinds 15 and 48: register-array reads and writes through the address
// register, run on the EU interpreter; the run-time index is clamped to the
// array.
#include <gtest/gtest.h>

#include "compiler/native/register_array_instructions.h"
#include "tests/compiler/native/message_kind_support.h"

namespace {

constexpr int32_t kFamilies[] = {9, 10, 11, 12};

// Array registers 40.. hold 0x100 x register + dword.
void FillArray(EuInterpreter& eu, uint32_t count) {
    for (uint32_t r = 40; r < 40 + count; ++r)
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(r, e, 0x100u * r + e);
}

bool RunCode(KindEncodeKit& k, EuInterpreter& eu) {
    const std::vector<uint8_t> code = k.b.Code();
    const bool ok = eu.Run(code.data(), uint32_t(code.size()));
    EXPECT_TRUE(ok) << eu.Error() << "\n" << k.Listing();
    return ok;
}

TEST(RegisterArrayKinds, SetUpCounts) {
    DefaultArena arena;
    Kind15Instruction* fixed = nullptr;
    ASSERT_EQ(CreateKind15Instruction(&arena.arena, kIROpcodeArrayReadIndexed, 8, 0, 3, 1, &fixed),
              1u);
    EXPECT_EQ(fixed->Source(0).registerCount, 2);
    EXPECT_EQ(fixed->Source(1).registerCount, 3);
    EXPECT_EQ(fixed->Destination(1).registerCount, 1);
    Release(fixed);
    Kind48Instruction* write = nullptr;
    ASSERT_EQ(CreateKind48Instruction(&arena.arena, kIROpcodeArrayWrite, 2, 4, 5, &write), 1u);
    EXPECT_EQ(write->destinationCount, 1);  // no scratch at width 4
    EXPECT_EQ(write->Destination(0).registerCount, 5);
    EXPECT_TRUE(write->ReadsOldDestinationValue());
    EXPECT_TRUE(write->IsFixedRegisterDestination(1));
    Release(write);
    Kind48Instruction* none = nullptr;
    EXPECT_EQ(CreateKind48Instruction(&arena.arena, 1024, 2, 8, 1, &none), 2u);
    EXPECT_EQ(none, nullptr);
}

TEST(RegisterArrayKinds, FixedPositionReadsPerVertexHalf) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind15Instruction* i = nullptr;
        ASSERT_EQ(CreateKind15Instruction(&k.arena.arena, kIROpcodeArrayReadFixed, 8, 1, 2, 6, &i),
                  1u);
        k.Hold(i);
        i->Destination(0).value = 10;
        i->Source(0).value = 10;
        i->Source(1).value = 40;
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(family);
        FillArray(eu, 2);
        if (!RunCode(k, eu)) continue;
        EXPECT_EQ(eu.Read<uint32_t>(10, 0), 0x100u * 41 + 2) << family;
        EXPECT_EQ(eu.Read<uint32_t>(10, 1), 0x100u * 41 + 6) << family;
    }
}

TEST(RegisterArrayKinds, IndexedReadOfInterleavedRegisters) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind15Instruction* i = nullptr;
        ASSERT_EQ(
            CreateKind15Instruction(&k.arena.arena, kIROpcodeArrayReadIndexed, 8, 1, 2, 0, &i), 1u);
        k.Hold(i);
        i->Destination(0).value = 10;
        i->Source(0).value = 12;
        i->Source(1).value = 40;
        i->Source(2).value = 30;
        i->Source(2).channel = 0;  // xxxx
        i->Destination(1).value = 31;
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(family);
        FillArray(eu, 2);
        eu.Write<uint32_t>(30, 0, 5);
        eu.Write<uint32_t>(30, 4, 5);
        if (!RunCode(k, eu)) continue;
        // Index 5: byte 36 (register 1, dword 1), byte 52 for the second vertex.
        EXPECT_EQ(eu.Read<uint32_t>(10, 0), 0x100u * 41 + 1) << family;
        EXPECT_EQ(eu.Read<uint32_t>(10, 1), 0x100u * 41 + 5) << family;
    }
}

Kind48Instruction* Array(KindEncodeKit& k, uint32_t opcode, uint8_t width, uint32_t n) {
    Kind48Instruction* i = nullptr;
    EXPECT_EQ(CreateKind48Instruction(&k.arena.arena, opcode, 1, width, n, &i), 1u);
    k.Hold(i);
    for (uint32_t s = 0; s < i->sourceCount; ++s) i->Source(s).flags = 0;
    return i;
}

TEST(RegisterArrayKinds, RunTimeIndexedReadClampsTheIndex) {
    struct Case {
        uint32_t first, second;  // indexes of the two vertices
        uint32_t readFirst, readSecond;
    };
    const Case cases[] = {{2, 1, 2, 1}, {9, 0, 3, 0}, {0xffffffffu, 3, 3, 3}};
    for (int32_t family : kFamilies) {
        for (const Case& c : cases) {
            KindEncodeKit k(family);
            Kind48Instruction* i = Array(k, kIROpcodeArrayRead, 8, 4);
            i->Destination(0).value = 10;
            i->Source(0).value = 40;
            i->Source(1).value = 30;
            i->Source(2).value = 0;  // constant element offset
            ASSERT_EQ(k.Encode(i), 1u);
            EuInterpreter eu(family);
            FillArray(eu, 4);
            eu.Write<uint32_t>(30, 0, c.first);
            eu.Write<uint32_t>(30, 4, c.second);
            if (!RunCode(k, eu)) continue;
            for (uint32_t e = 0; e < 4; ++e) {
                EXPECT_EQ(eu.Read<uint32_t>(10, e), 0x100u * (40 + c.readFirst) + e) << family;
                EXPECT_EQ(eu.Read<uint32_t>(10, 4 + e), 0x100u * (40 + c.readSecond) + 4 + e)
                    << family;
            }
        }
    }
}

TEST(RegisterArrayKinds, RunTimeIndexedWrite) {
    for (int32_t family : kFamilies) {
        KindEncodeKit k(family);
        Kind48Instruction* i = Array(k, kIROpcodeArrayWrite, 8, 4);
        i->Destination(0).value = 40;
        i->Destination(1).value = 50;
        i->Source(0).value = 40;  // in place: no copies
        i->Source(1).value = 30;
        i->Source(2).value = 31;
        i->Source(3).value = 0;
        ASSERT_EQ(k.Encode(i), 1u);
        EuInterpreter eu(family);
        FillArray(eu, 4);
        eu.Write<uint32_t>(30, 0, 1);
        eu.Write<uint32_t>(30, 4, 7);  // clamped to 3
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(31, e, 0xaa00u + e);
        if (!RunCode(k, eu)) continue;
        for (uint32_t e = 0; e < 4; ++e) {
            EXPECT_EQ(eu.Read<uint32_t>(41, e), 0xaa00u + e) << family;
            EXPECT_EQ(eu.Read<uint32_t>(43, 4 + e), 0xaa04u + e) << family;
            EXPECT_EQ(eu.Read<uint32_t>(40, e), 0x100u * 40 + e) << family;
        }
        // The array moved to other registers is copied first.
        KindEncodeKit m(family);
        Kind48Instruction* copy = Array(m, kIROpcodeArrayWrite, 4, 3);
        copy->Destination(0).value = 41;
        copy->Source(0).value = 40;
        copy->Source(1).value = 30;
        copy->Source(2).value = 31;
        ASSERT_EQ(m.Encode(copy), 1u);
        EXPECT_EQ(m.At(0)->GetDestinationRegister(), 43u);  // descending: 40 lies below 41
    }
}

}  // namespace
