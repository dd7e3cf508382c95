// Readers: every field a setter wrote reads back, register counts, and the
// factory.
#include <gtest/gtest.h>

#include <random>

#include "tests/compiler/native/native_test_support.h"

namespace {

uint32_t StoredType(int32_t family, uint32_t type) {
    return family >= 11 ? type : type & 7;
}

TEST(NativeReaderProperty, ReadsWhatRegionSettersWrote) {
    std::mt19937 random(20);
    const uint32_t types[] = {0, 1, 2, 3, 4, 5, 7, 10};
    for (int32_t family = 9; family <= 12; ++family) {
        NativeKit kit(family);
        NativeInstructionWriter* w = kit.region;
        for (int round = 0; round < 400; ++round) {
            const uint32_t opcode = kOpAdd + random() % 4;
            const uint32_t exec = random() % 6;
            const uint32_t dstType = types[random() % 8], src0Type = types[random() % 8],
                           src1Type = types[random() % 8];
            const uint32_t dstReg = random() % 128, src0Reg = random() % 128,
                           src1Reg = random() % 128;
            const uint32_t element = random() % 8, flag = random() % 4, cond = random() % 16;
            const uint32_t quarter = random() % 4, mask = random() % 2, nibble = random() % 2,
                           acc = random() % 2;
            const bool immediate = random() % 2;
            const uint32_t value = static_cast<uint32_t>(random());
            w->ResetToNop();
            w->SetOpcode(opcode);
            w->SetExecutionSize(exec);
            w->SetChannelQuarter(quarter);
            w->SetDestinationRegister(kFileGeneral, dstReg, element, dstType);
            w->SetSourceRegister(0, kFileGeneral, src0Reg, element, src0Type);
            if (immediate)
                w->SetSourceImmediate(1, value, kTypeUD);
            else
                w->SetSourceRegister(1, kFileGeneral, src1Reg, 0, src1Type);
            w->SetFlagRegister(flag);
            w->SetConditionOrFunction(cond);
            w->SetMaskControl(mask);
            w->SetNibbleControl(nibble);
            w->SetAccWriteControl(acc);
            NativeInstructionReader* r = kit.Read(w->instruction);
            ASSERT_EQ(r->DecodeOpcode(), opcode);
            EXPECT_EQ(r->ExecutionSize(), exec);
            EXPECT_EQ(r->GetChannelQuarter(), (exec >= 2 && exec <= 4) ? quarter : 0u);
            EXPECT_EQ(r->GetDestinationRegisterFile(), kFileGeneral);
            EXPECT_EQ(r->GetDestinationType(), StoredType(family, dstType));
            EXPECT_EQ(r->GetDestinationRegister(), dstReg);
            EXPECT_EQ(r->GetSourceRegisterFile(0), kFileGeneral);
            EXPECT_EQ(r->GetSourceType(0), StoredType(family, src0Type));
            EXPECT_EQ(r->GetSourceRegister(0), src0Reg);
            EXPECT_EQ(r->GetSourceSubregister(0), (element * WriterElementSize(src0Type)) & 31);
            if (immediate) {
                EXPECT_EQ(r->GetSourceRegisterFile(1), kFileImmediate);
                EXPECT_EQ(r->GetImmediate(), value);
            } else {
                EXPECT_EQ(r->GetSourceRegisterFile(1), kFileGeneral);
                EXPECT_EQ(r->GetSourceType(1), StoredType(family, src1Type));
                EXPECT_EQ(r->GetSourceRegister(1), src1Reg);
            }
            EXPECT_EQ(r->GetFlagRegister(), flag);
            EXPECT_EQ(r->GetConditionModifier(), cond);
            EXPECT_EQ(r->GetMaskControl(), mask);
            EXPECT_EQ(r->GetNibbleControl(), nibble);
            EXPECT_EQ(r->GetAccWriteControl(), acc);
            EXPECT_FALSE(r->IsCompacted());
            EXPECT_EQ(r->InstructionSize(), 16u);
        }
        // Jumps, indirect addressing and flow opcodes.
        for (int round = 0; round < 200; ++round) {
            const int32_t jump = static_cast<int32_t>(random() % 65536) - 32768;
            const int32_t update = static_cast<int32_t>(random() % 65536) - 32768;
            const uint32_t opcode = 32 + random() % 16;
            w->ResetToNop();
            w->SetOpcode(opcode);
            w->SetJumpOffset(jump);
            w->SetUpdateOffset(update);
            NativeInstructionReader* r = kit.Read(w->instruction);
            const uint32_t mask = family >= 11 ? 0xffffffffu : 0xffffu;
            EXPECT_EQ(r->GetJumpOffset(), static_cast<uint32_t>(jump) & mask);
            EXPECT_EQ(r->GetUpdateOffset(), static_cast<uint32_t>(update) & mask);
            const bool jumps = (opcode <= 42) || opcode == 44 || opcode == 46 || opcode == 47;
            EXPECT_EQ(r->IsJumpInstruction(), jumps) << opcode;

            const uint32_t sub = random() % 8, imm = random() % 512;
            w->ResetToNop();
            w->SetOpcode(kOpMove);
            w->SetDestinationIndirectAddress(kFileGeneral, sub, static_cast<int32_t>(imm), kTypeUD);
            w->SetSourceIndirectAddress(1, kFileGeneral, sub, static_cast<int32_t>(imm), kTypeUD);
            r = kit.Read(w->instruction);
            EXPECT_EQ(r->GetDestinationAddressSubregister(), sub);
            EXPECT_EQ(r->GetDestinationAddressImmediate(), imm);
            EXPECT_EQ(r->GetSourceAddressSubregister(1), sub);
            EXPECT_EQ(r->GetSourceAddressImmediate(1), imm);
            EXPECT_TRUE(r->IsDestinationIndirect());
            EXPECT_TRUE(r->IsSourceIndirect(1));
        }
    }
}

TEST(NativeReaderProperty, ReadsWhatThreeSourceSettersWrote) {
    std::mt19937 random(91);
    const uint32_t types[] = {kTypeF, kTypeD, kTypeUD, kTypeHF};
    for (int32_t family = 9; family <= 12; ++family) {
        NativeKit kit(family);
        NativeVectorInstructionWriter* w = kit.vector;
        for (int round = 0; round < 300; ++round) {
            w->ResetToThreeSource();
            w->SetOpcode(kOpMultiplyAdd);
            const uint32_t dst = random() % 256, dstElement = random() % 8;
            w->SetThreeSourceDestination(0, dst, dstElement, kTypeF);
            const uint32_t type = types[random() % (family >= 11 ? 3 : 3)];
            uint32_t regs[3], elements[3], swizzles[3][4];
            uint32_t negate[3], absolute[3], replicate[3];
            for (uint32_t s = 0; s < 3; ++s) {
                regs[s] = random() % 256;
                elements[s] = random() % 8;
                negate[s] = random() % 2;
                absolute[s] = random() % 2;
                replicate[s] = random() % 2;
                for (auto& c : swizzles[s]) c = random() % 4;
                w->SetThreeSourceRegister(s, 1, regs[s], elements[s], type);
                w->SetThreeSourceNegate(s, negate[s]);
                w->SetThreeSourceAbsolute(s, absolute[s]);
                w->SetThreeSourceReplicate(s, replicate[s]);
                w->SetThreeSourceSwizzle(s, swizzles[s][0], swizzles[s][1], swizzles[s][2],
                                         swizzles[s][3]);
            }
            const uint32_t mask = random() % 16, flag = random() % 4;
            w->SetThreeSourceWriteMask(mask, 0, 0, 0);
            w->SetThreeSourceFlagRegister(flag);
            NativeInstructionReader* r = kit.Read(w->instruction);
            EXPECT_EQ(r->threeSource, 1);
            EXPECT_EQ(r->GetThreeSourceDestinationRegister(), dst);
            const uint32_t dstBytes = dstElement * 4;
            EXPECT_EQ(r->GetThreeSourceDestinationSubregister(),
                      family >= 11 ? (dstBytes & 0x10) + (dstBytes & 2) : dstBytes);
            EXPECT_EQ(r->GetDestinationType(), kTypeF);
            EXPECT_EQ(r->GetDestinationRegisterFile(), 1u);
            EXPECT_EQ(r->GetFlagRegister(), flag);
            EXPECT_EQ(r->GetThreeSourceWriteMaskX() | r->GetThreeSourceWriteMaskY() << 1 |
                          r->GetThreeSourceWriteMaskZ() << 2 | r->GetThreeSourceWriteMaskW() << 3,
                      mask);
            for (uint32_t s = 0; s < 3; ++s) {
                EXPECT_EQ(r->GetThreeSourceRegister(s), regs[s]);
                EXPECT_EQ(r->GetSourceSubregister(s), (elements[s] * 4 / 4) * 4);
                EXPECT_EQ(r->GetSourceType(s), type);
                EXPECT_EQ(r->GetThreeSourceNegate(s), negate[s]);
                EXPECT_EQ(r->GetThreeSourceAbsolute(s), absolute[s]);
                EXPECT_EQ(r->GetThreeSourceReplicate(s), replicate[s]);
                EXPECT_EQ(r->GetThreeSourceSwizzleX(s), swizzles[s][0]);
                EXPECT_EQ(r->GetThreeSourceSwizzleY(s), swizzles[s][1]);
                EXPECT_EQ(r->GetThreeSourceSwizzleZ(s), swizzles[s][2]);
                EXPECT_EQ(r->GetThreeSourceSwizzleW(s), swizzles[s][3]);
            }
        }
    }
}

TEST(NativeReaderTypes, HalfFloatThroughEachLayout) {
    NativeKit kit10(10), kit11(11);
    for (NativeKit* kit : {&kit10, &kit11}) {
        kit->region->ResetToNop();
        kit->region->SetDestinationType(kTypeHF);
        EXPECT_EQ(kit->Read(kit->region->instruction)->GetDestinationType(),
                  kit == &kit10 ? 2u : 10u);
    }
    // Family-11 three-source sources 1 and 2 read 16-bit float from their flag bits.
    kit11.vector->ResetToThreeSource();
    kit11.vector->SetOpcode(kOpMultiplyAdd);
    kit11.vector->SetThreeSourceRegister(0, 1, 1, 0, kTypeF);
    kit11.vector->SetThreeSourceRegister(1, 1, 2, 0, kTypeHF);
    NativeInstructionReader* r = kit11.Read(kit11.vector->instruction);
    EXPECT_EQ(r->GetSourceType(1), kTypeHF);
    EXPECT_EQ(r->GetSourceType(2), kTypeF);
}

TEST(NativeReaderCounts, RegistersOfOperands) {
    NativeKit kit9(9), kit10(10);
    NativeInstructionWriter* w = kit9.region;
    // A send's destination counts its response length, source 0 its message length.
    w->ResetToSend();
    w->SetExecutionSize(5);
    w->SetSourceImmediate(1, (2u << 25) | (3u << 20), kTypeUD);
    NativeInstructionReader* r = kit9.Read(w->instruction);
    EXPECT_EQ(r->GetDestinationRegisterCount(), 3u);
    EXPECT_EQ(r->GetSourceRegisterCount(0), 2u);
    // A split send's second payload counts its extended message length,
    // whatever the execution size; without one it counts none.
    NativeKit kit12(12);
    for (const uint32_t length : {0u, 1u, 3u, 4u}) {
        for (const uint32_t exec : {3u, 4u}) {
            SCOPED_TRACE(testing::Message() << "length " << length << " size " << exec);
            kit12.region->ResetToSplitSend();
            kit12.region->SetExecutionSize(exec);
            kit12.region->SetSplitSendSource(10, 2, 20, length);
            NativeInstructionReader* split = kit12.Read(kit12.region->instruction);
            EXPECT_EQ(split->GetSourceRegisterCount(0), 2u);
            EXPECT_EQ(split->GetSourceRegisterCount(1), length);
        }
    }

    struct DstCase {
        uint32_t type, expected;
    };
    for (const DstCase& c : {DstCase{kTypeHF, 1}, DstCase{kTypeW, 1}, DstCase{kTypeUD, 2}}) {
        NativeKit kit(11);
        kit.region->ResetToNop();
        kit.region->SetOpcode(kOpMove);
        kit.region->SetExecutionSize(4);
        kit.region->SetDestinationRegister(kFileGeneral, 10, 0, c.type);
        EXPECT_EQ(kit.Read(kit.region->instruction)->GetDestinationRegisterCount(), c.expected)
            << c.type;
    }

    // A word source <16;8,2> of 8 channels spans 30 bytes: one register.
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(3);
    w->SetSourceRegister(0, kFileGeneral, 4, 0, kTypeUW);
    EncodeSourceRegion(w, 0, 16, 8, 2);
    EXPECT_EQ(kit9.Read(w->instruction)->GetSourceRegisterCount(0), 1u);
    // A width code beyond the table falls back instead of dividing by zero.
    SetBits(w->instruction, 84, 82, 6);
    EXPECT_EQ(kit9.Read(w->instruction)->GetSourceRegisterCount(0), 2u);

    // 64-bit sources of 8 channels take two registers from family 10 on.
    for (NativeKit* kit : {&kit9, &kit10}) {
        kit->region->ResetToNop();
        kit->region->SetOpcode(kOpMove);
        kit->region->SetExecutionSize(3);
        kit->region->SetSourceRegister(0, kFileGeneral, 4, 0, kTypeDF);
        EXPECT_EQ(kit->Read(kit->region->instruction)->GetSourceRegisterCount(0),
                  kit == &kit9 ? 1u : 2u);
    }
    // Architecture registers: null counts 0, accumulators keep the count, flags double.
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(4);
    w->SetDestinationArchitectureRegister(0x00, 0);
    EXPECT_EQ(kit9.Read(w->instruction)->GetDestinationRegisterCount(), 0u);
    w->SetDestinationArchitectureRegister(0x20, 0);
    EXPECT_EQ(kit9.Read(w->instruction)->GetDestinationRegisterCount(), 2u);
    w->SetSourceArchitectureRegister(0, 0xa0, 0);
    EXPECT_EQ(kit9.Read(w->instruction)->GetSourceArchitectureRegisterClass(0), 0xa0u);
    EXPECT_EQ(kit9.Read(w->instruction)->GetSourceRegisterCount(0), 1u);
}

// Source 0 and source 1 read their region codes from their own fields: the
// same region counts alike in either slot. Expected counts follow the
// count rules: <0;1,0> is one register; a stride code of 2 or more gives 2
// before the span; the span of a 1- or 2-byte source in bytes over 32.
TEST(NativeReaderCounts, SourceRegionsCountAlikeInBothSlots) {
    struct Case {
        uint32_t executionSize, type, vertical, width, horizontal, expected;
    };
    const Case cases[] = {
        {4, kTypeF, 0, 1, 0, 1},    // scalar region
        {4, kTypeF, 8, 8, 1, 2},    // 4-byte elements: no span, 16 channels
        {3, kTypeUW, 16, 8, 2, 1},  // 15 words: 30 bytes
        {4, kTypeW, 4, 4, 1, 1},    // 16 words: 32 bytes
        {3, kTypeF, 16, 8, 2, 2},   // stride 2 of 4-byte elements
        {4, kTypeUW, 16, 8, 1, 2},  // 24 words: 48 bytes
        {3, kTypeUB, 32, 8, 4, 1},  // 29 bytes
    };
    for (const int32_t family : {9, 10}) {
        NativeKit kit(family);
        NativeInstructionWriter* w = kit.region;
        for (const Case& c : cases) {
            for (const uint32_t src : {0u, 1u}) {
                SCOPED_TRACE(testing::Message() << "family " << family << " source " << src
                                                << " region <" << c.vertical << ";" << c.width
                                                << "," << c.horizontal << ">");
                w->ResetToNop();
                w->SetOpcode(kOpAdd);
                w->SetExecutionSize(c.executionSize);
                w->SetDestinationRegister(kFileGeneral, 2, 0, kTypeF);
                // The other source keeps a region of its own, which must not count.
                w->SetSourceRegister(0, kFileGeneral, 4, 0, src == 0 ? c.type : kTypeF);
                w->SetSourceRegister(1, kFileGeneral, 8, 0, src == 1 ? c.type : kTypeF);
                EncodeSourceRegion(w, 1 - src, 8, 8, 1);
                EncodeSourceRegion(w, src, c.vertical, c.width, c.horizontal);
                EXPECT_EQ(kit.Read(w->instruction)->GetSourceRegisterCount(src), c.expected);
            }
        }
    }
}

TEST(NativeReaderFields, FamilySpecificReads) {
    NativeKit kit9(9), kit11(11), kit12(12);
    kit9.region->ResetToNop();
    kit9.region->SetJumpOffset(-2);
    EXPECT_EQ(kit9.Read(kit9.region->instruction)->GetJumpOffset(), 65534u);

    kit12.region->ResetToSend();
    kit12.region->SetExtendedDescriptor(0xabcd);
    kit12.region->SetAccWriteControl(1);
    NativeInstructionReader* r = kit12.Read(kit12.region->instruction);
    EXPECT_EQ(r->GetExtendedDescriptor(), 0xabcdu);
    EXPECT_EQ(r->GetSourceType(1), 0u);
    EXPECT_EQ(r->GetAccWriteControl(), 0u);
    kit11.region->ResetToSend();
    kit11.region->SetAccWriteControl(1);
    r = kit11.Read(kit11.region->instruction);
    EXPECT_EQ(r->GetExtendedDescriptor(), 0u);
    EXPECT_EQ(r->GetAccWriteControl(), 1u);

    uint8_t compacted[16] = {0x01, 0, 0, 0x20};
    EXPECT_TRUE(kit9.Read(compacted)->IsCompacted());
    EXPECT_EQ(kit9.reader->InstructionSize(), 8u);
}

TEST(NativeReaderFactory, RefusesOtherFamilies) {
    NativeInstructionReader* reader = reinterpret_cast<NativeInstructionReader*>(1);
    EXPECT_EQ(CreateInstructionReader(&reader, PlatformOfFamily(kNextCoreFamily)), 6u);
    EXPECT_EQ(reader, nullptr);
    ASSERT_EQ(CreateInstructionReader(&reader, PlatformOfFamily(12)), 1u);
    EXPECT_EQ(reader->referenceCount, 1);
    ReleaseInstructionReaderRef(&reader);
    EXPECT_EQ(reader, nullptr);
}

}  // namespace
