// Compaction: the tables, the 8-byte forms round-trip through expansion, the
// immediate and opcode limits, and jump recomputation in whole kernels.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "compiler/native/instruction_compactor.h"
#include "compiler/native/masked_table_index.h"
#include "tests/compiler/native/native_program_builder.h"

namespace {

struct Table {
    uint32_t control[32], dataType9[32], dataType11[32], subRegister[32], source[32];
    int counts[4] = {};
    Table() {
#define COMPACT_CONTROL(i, v) control[i] = v, ++counts[0];
#define COMPACT_DATATYPE(i, v9, v11) dataType9[i] = v9, dataType11[i] = v11, ++counts[1];
#define COMPACT_SUBREG(i, v) subRegister[i] = v, ++counts[2];
#define COMPACT_SOURCE(i, v) source[i] = v, ++counts[3];
#include "compiler/native/compaction_tables.inc"
#undef COMPACT_CONTROL
#undef COMPACT_DATATYPE
#undef COMPACT_SUBREG
#undef COMPACT_SOURCE
    }
};

TEST(CompactionTables, CountsAndEntries) {
    const Table t;
    for (int c : t.counts) EXPECT_EQ(c, 32);
    EXPECT_EQ(t.control[0], 0x2u);
    EXPECT_EQ(t.control[31], 0x28100u);
    EXPECT_EQ(t.dataType9[20], 0x20Cu);
    EXPECT_EQ(t.dataType11[27], 0x5775Du);
    EXPECT_EQ(t.subRegister[22], 0x11E8u);
    EXPECT_EQ(t.source[31], 0x588u);
}

// The hash index answers what a search from the table's start answers: the
// first entry whose masked bits equal the value, -1 for none and for a value
// with bits outside the mask. Each real table under each mask its lookups
// use, plus tables whose masked entries repeat (the first one wins).
int FirstMatch(const uint32_t (&table)[32], uint32_t mask, uint32_t value) {
    for (int i = 0; i < 32; ++i)
        if ((table[i] & mask) == value) return i;
    return -1;
}

TEST(CompactionTables, HashIndexFindsTheFirstMatchingEntry) {
    const Table t;
    uint32_t repeated[32];
    uint32_t alike[32];
    for (uint32_t i = 0; i < 32; ++i) {
        repeated[i] = (i % 5) * 0x101u | (i << 20);  // five keys under 0xfffff
        alike[i] = 0x42u | (i << 8);                 // one key under 0xff
    }
    struct Case {
        const char* name;
        const uint32_t (&table)[32];
        uint32_t mask;
    };
    const Case cases[] = {
        {"control", t.control, 0x7ffff},
        {"data type 9", t.dataType9, 0x3ffff},
        {"data type 11", t.dataType11, 0x1fffff},
        {"source", t.source, 0xfff},
        {"sub-register 1", t.subRegister, 0x1f},
        {"sub-register 3", t.subRegister, 0x3ff},
        {"sub-register 7", t.subRegister, 0x7fff},
        {"repeated keys", repeated, 0xfffff},
        {"one key", alike, 0xff},
    };
    std::mt19937 random(7);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MaskedTableIndex<32> index(c.table, c.mask);
        std::vector<uint32_t> values;
        for (uint32_t entry : c.table) {
            values.push_back(entry & c.mask);
            values.push_back((entry & c.mask) ^ 1);
            values.push_back(entry | ~c.mask);  // bits outside the mask
        }
        for (int k = 0; k < 2000; ++k) {
            values.push_back(random() & c.mask);
            values.push_back(random() & c.mask & 0x3f);
        }
        values.push_back(0);
        values.push_back(c.mask);
        for (uint32_t value : values) {
            ASSERT_EQ(index.Find(value), FirstMatch(c.table, c.mask, value)) << std::hex << value;
        }
    }
}

// Random 8-byte forms built from table indices expand to instructions that
// compact back to an equivalent form.
TEST(Compaction, RoundTripsTableBuiltInstructions) {
    std::mt19937 random(122);
    for (int32_t family = 9; family <= 12; ++family) {
        const PlatformRecord platform = PlatformOfFamily(family);
        const Table t;
        int compacted = 0;
        for (int round = 0; round < 2000; ++round) {
            uint8_t form[16] = {};
            SetBits(form, 6, 0, kOpAdd);
            SetBits(form, 12, 8, random() % 32);
            SetBits(form, 17, 13, random() % 32);
            SetBits(form, 22, 18, random() % 32);
            SetBits(form, 27, 24, random() % 16);
            SetBits(form, 29, 29, 1);
            // An immediate source 0 keeps no region: its index is 0.
            const uint32_t dataType = family >= 11 ? t.dataType11[GetBits(form, 17, 13)]
                                                   : t.dataType9[GetBits(form, 17, 13)];
            const bool immediate0 = (family >= 11 ? (dataType >> 6) & 3 : (dataType >> 5) & 3) == 3;
            SetBits(form, 34, 30, immediate0 ? 0 : random() % 32);
            SetBits(form, 39, 35, random() % 32);
            SetBits(form, 63, 40, random() & 0xffffff);
            uint8_t full[16];
            ExpandCompactedInstruction(form, full, platform);
            ASSERT_FALSE(IsCompactedInstruction(full));
            uint8_t again[16];
            memcpy(again, full, 16);
            if (!TryCompactInstruction(again, platform)) continue;  // e.g. both sources immediate
            ++compacted;
            EXPECT_TRUE(IsCompactedInstruction(again));
            EXPECT_EQ(GetBits(again, 127, 64), 0u);
            uint8_t restored[16];
            ExpandCompactedInstruction(again, restored, platform);
            // An immediate source 0 keeps no sub-register of its own.
            if ((family >= 11 ? GetBits(full, 42, 41) : GetBits(full, 38, 37)) == 3) {
                SetBits(full, 68, 64, 0);
                SetBits(restored, 68, 64, 0);
            }
            ASSERT_EQ(HexBytes(restored), HexBytes(full))
                << "family " << family << " round " << round;
        }
        EXPECT_GT(compacted, 1000) << family;
    }
}

TEST(Compaction, ImmediateAndOpcodeLimits) {
    for (int32_t family : {9, 11}) {
        NativeKit kit(family);
        NativeInstructionWriter* w = kit.region;
        for (int32_t value : {4095, 4096, -4096}) {
            w->ResetToNop();
            w->SetOpcode(kOpMove);
            w->SetExecutionSize(3);
            w->SetDestinationRegister(kFileGeneral, 20, 0, kTypeUD);
            w->SetSourceImmediate(0, value, kTypeUD);
            const bool expected = value == 4095 || (value == -4096 && family == 11);
            EXPECT_EQ(TryCompactInstruction(w->instruction, kit.platform), expected)
                << family << " " << value;
            if (expected) {
                uint8_t full[16];
                ExpandCompactedInstruction(w->instruction, full, kit.platform);
                EXPECT_EQ(static_cast<int32_t>(GetBits(full, 127, 96)), value);
            }
        }
        // Nibble control, flow opcodes and end-of-thread sends stay 16 bytes.
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetDestinationRegister(kFileGeneral, 20, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, 21, 0, kTypeUD);
        uint8_t copy[16];
        memcpy(copy, w->instruction, 16);
        EXPECT_TRUE(TryCompactInstruction(copy, kit.platform));
        w->SetNibbleControl(1);
        EXPECT_FALSE(TryCompactInstruction(w->instruction, kit.platform));
        std::vector<uint32_t> flow = {kOpIf, kOpLoopStart, kOpWhile};
        if (family >= 11) flow.insert(flow.end(), {kOpGoto, kOpJoin});
        for (uint32_t opcode : flow) {
            memcpy(copy, w->instruction, 16);
            w->SetNibbleControl(0);
            SetBits(copy, 6, 0, opcode);
            SetBit(copy, family >= 11 ? 11 : 47, 0);
            EXPECT_FALSE(TryCompactInstruction(copy, kit.platform)) << opcode;
        }
    }
    // Three-source: family 11 with identity swizzles and a listed control, never on 12.
    for (int32_t family : {11, 12}) {
        NativeKit kit(family);
        NativeVectorInstructionWriter* v = kit.vector;
        v->ResetToThreeSource();
        v->SetOpcode(kOpMultiplyAdd);
        v->SetExecutionSize(3);
        v->SetThreeSourceDestination(0, 40, 0, kTypeF);
        for (uint32_t s = 0; s < 3; ++s) v->SetThreeSourceRegister(s, 1, 10 + s, 0, kTypeF);
        v->SetThreeSourceNegate(1, 1);
        uint8_t full[16];
        memcpy(full, v->instruction, 16);
        const bool ok = TryCompactInstruction(v->instruction, kit.platform);
        EXPECT_EQ(ok, family == 11);
        if (ok) {
            uint8_t restored[16];
            ExpandCompactedInstruction(v->instruction, restored, kit.platform);
            EXPECT_EQ(HexBytes(restored), HexBytes(full));
        }
        memcpy(v->instruction, full, 16);
        v->SetThreeSourceDestination(0, 200, 0, kTypeF);  // bit 63 set: the form cannot keep it
        EXPECT_FALSE(TryCompactInstruction(v->instruction, kit.platform));
    }
}

TEST(Compaction, OnlyTheMiddleInstructionCompacts) {
    ProgramBuilder b(11, 8);
    auto wide = [&]() {
        NativeInstructionWriter* w = b.Begin(kOpMove);
        w->SetDestinationRegister(kFileGeneral, 20, 0, kTypeUD);
        w->SetSourceImmediate(0, 100000, kTypeUD);
        b.Append(w);
    };
    wide();
    b.AluImm(kOpAdd, 20, 20, 1);
    wide();
    const std::vector<uint8_t> before = b.Code();
    ASSERT_EQ(b.emitter->CompactCode(), 1u);
    const std::vector<uint8_t> code = b.Code();
    ASSERT_EQ(code.size(), 40u);
    EXPECT_EQ(memcmp(code.data(), before.data(), 16), 0);
    EXPECT_TRUE(IsCompactedInstruction(&code[16]));
    EXPECT_EQ(memcmp(code.data() + 24, before.data() + 32, 16), 0);
    // Nothing left to compact: the code stays byte for byte.
    ASSERT_EQ(b.emitter->CompactCode(), 1u);
    EXPECT_EQ(b.Code(), code);
}

TEST(Compaction, JumpOutsideTheCodeLeavesItUnchanged) {
    ProgramBuilder b(9, 8);
    b.MovImm(20, 1);
    NativeInstructionWriter* w = b.Begin(kOpJumpIndirect, 1);
    w->SetSourceImmediate(1, 400, kTypeD);  // far beyond the end
    b.Append(w);
    b.MovImm(21, 2);
    const std::vector<uint8_t> before = b.Code();
    EXPECT_EQ(b.emitter->CompactCode(), 2u);
    EXPECT_EQ(b.Code(), before);
}

}  // namespace

namespace {

// Instrumentation modes 3 and 5: marker moves name the registers and the
// range; listed instructions get timestamp sequences; the kernel still
// computes the same, before and after the ordinary compaction.
TEST(NativeExpansion, TimestampSequencesKeepTheKernelsResults) {
    for (int32_t family : {9, 10}) {
        for (uint32_t mode : {3u, 5u}) {
            ProgramBuilder b(family, 8);
            const uint32_t elseLabel = b.Label(), endif = b.Label(), after = b.Label();
            b.MovImm(60, static_cast<int32_t>(0xDEADBEE0u));  // 0: register A
            b.MovImm(61, static_cast<int32_t>(0xDEADBEE1u));  // 1: register B
            b.MovImm(62, static_cast<int32_t>(0xDEADBEE2u));  // 2: register C
            b.MovImm(63, static_cast<int32_t>(0xDEADBEE3u));  // 3: range start
            b.CmpImm(5, 0, 10, 5);                            // 4
            b.Flow(kIrIf, elseLabel, endif, 0);               // 5
            b.AluImm(kOpMultiply, 20, 10, 2);                 // 6
            b.Flow(kIrElse, endif);                           // 7
            b.Place(elseLabel);
            b.AluImm(kOpAdd, 20, 10, 100);  // 8
            b.Place(endif);
            b.Flow(kIrEndIf, after);  // 9
            b.Place(after);
            b.AluImm(kOpAdd, 20, 20, 1);                      // 10
            b.MovImm(63, static_cast<int32_t>(0xDEADBEE4u));  // 11: range end
            b.AluImm(kOpAdd, 21, 20, 0);                      // 12
            b.EndOfThread();                                  // 13
            ASSERT_EQ(b.emitter->ResolveJumpsAndFinalize(0, nullptr), 1u);
            const uint32_t before = b.emitter->CodeSize();
            // 2 lies before the range, 12 after it: both consume an index.
            const uint32_t record[8] = {mode, 0, 5, 2, 6, 8, 10, 12};
            ASSERT_EQ(b.emitter->CompactCodeWithExpansions(record), 1u);
            const uint32_t per = mode == 3 ? 16 : 64;
            EXPECT_EQ(b.emitter->CodeSize(), before + 3 * per) << family << " mode " << mode;
            const std::vector<uint8_t> expanded = b.Code();
            EXPECT_EQ(CheckJumpGraph(family, expanded), "");
            auto run = [&](const std::vector<uint8_t>& code, const char* stage) {
                EuInterpreter eu(family);
                for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<int32_t>(10, ch, int32_t(ch));
                const PlatformRecord platform = b.platform;
                eu.SetExpander([platform](const uint8_t* c, uint8_t* full) {
                    ExpandCompactedInstruction(c, full, platform);
                    return true;
                });
                ASSERT_TRUE(eu.Run(code.data(), static_cast<uint32_t>(code.size()), 0xff))
                    << stage << ": " << eu.Error();
                for (uint32_t ch = 0; ch < 8; ++ch)
                    EXPECT_EQ(eu.Read<int32_t>(21, ch), (ch < 5 ? ch * 2 : ch + 100) + 1)
                        << family << " mode " << mode << " " << stage;
                if (mode == 3) {
                    // Index 1 (instruction 6) writes element 7 of register A,
                    // index 3 (instruction 10) element 9.
                    EXPECT_NE(eu.Read<uint16_t>(60, 7), 0) << stage;
                    EXPECT_NE(eu.Read<uint16_t>(60, 9), 0) << stage;
                    EXPECT_EQ(eu.Read<uint16_t>(60, 6), 0) << stage;
                } else {
                    // Index 2 (instruction 8) accumulates into element 6 of A.
                    EXPECT_NE(eu.Read<uint32_t>(60, 6), 0u) << stage;
                }
            };
            run(expanded, "expanded");
            ASSERT_EQ(b.emitter->CompactCode(), 1u);
            run(b.Code(), "compacted");
        }
    }
}

// Without the start marker nothing is expanded; the register markers are
// cleared all the same.
TEST(NativeExpansion, IncompleteMarkersExpandNothing) {
    ProgramBuilder b(9, 8);
    b.MovImm(60, static_cast<int32_t>(0xDEADBEE0u));
    b.MovImm(61, static_cast<int32_t>(0xDEADBEE1u));
    b.MovImm(63, static_cast<int32_t>(0xDEADBEE4u));
    const uint32_t record[4] = {3, 0, 1, 0};
    ASSERT_EQ(b.emitter->CompactCodeWithExpansions(record), 1u);
    EXPECT_EQ(b.emitter->CodeSize(), 48u);
    const std::vector<uint8_t> code = b.Code();
    NativeKit kit(9);
    EXPECT_EQ(kit.Read(&code[0])->GetImmediate(), 0u);
    EXPECT_EQ(kit.Read(&code[32])->GetImmediate(), 0xDEADBEE4u);
    const uint32_t other[4] = {2, 0, 1, 0};
    EXPECT_EQ(b.emitter->CompactCodeWithExpansions(other), 1u);
}

}  // namespace
