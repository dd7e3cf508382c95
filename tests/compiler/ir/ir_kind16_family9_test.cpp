// Family-9 kind-16 opcodes: the operand layouts and answers of the family
// class, every dispatched opcode encoding, and the sequences run on the EU
// interpreter against host arithmetic (multiplies, scans, register windows,
// header rebuild, bit fields, carries, element writes), and the three-source
// forms of family 10; family 11's multiplies, multiply-adds, half
// conversions, division steps and half interpolation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "compiler/ir/ir_kind16.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind16_family9_test {

namespace {

constexpr uint32_t kSrc[4] = {10, 14, 18, 22};
constexpr uint32_t kDst[3] = {40, 44, 48};

Kind16Instruction* Make(KindKit& k, uint32_t opcode, uint8_t width, uint8_t predicated = 0,
                        uint8_t n = 0) {
    IRInstruction* i = nullptr;
    if (n == 0) n = width >= 8 ? width / 8 : 1;
    EXPECT_EQ(CreateKind16Instruction(&k.arena.arena, opcode, width, n, predicated, &i, k.platform),
              kStatusOk)
        << opcode;
    auto* instruction = static_cast<Kind16Instruction*>(k.Hold(i));
    if (instruction == nullptr) return nullptr;
    for (uint32_t s = 0; s < instruction->sourceCount && s < 4; ++s)
        SetRegister(instruction->Source(s), kSrc[s]);
    for (uint32_t d = 0; d < instruction->destinationCount && d < 3; ++d)
        SetRegister(instruction->Destination(d), kDst[d]);
    return instruction;
}

void Immediate(IROperand& o, uint32_t value) {
    o.value = value;
    o.flags = kOperandImmediate;
    o.registerCount = 0;
}

void Fill(EuInterpreter& eu, uint32_t reg, uint32_t width, const uint32_t* values) {
    for (uint32_t ch = 0; ch < width; ++ch) eu.Write<uint32_t>(reg + ch / 8, ch % 8, values[ch]);
}

uint32_t At(EuInterpreter& eu, uint32_t reg, uint32_t ch) {
    return eu.Read<uint32_t>(reg + ch / 8, ch % 8);
}

struct SetupRow {
    uint32_t opcode;
    uint8_t predicated;
    uint8_t sources, extraSources, destinations;
    uint8_t spans[4];  // register counts of sources 0-3 (n = 2)
    uint8_t destinationSpan;
};

TEST(Kind16Family9, OperandLayoutsOfTheFamilyOpcodes) {
    const SetupRow rows[] = {
        {357, 1, 2, 1, 3, {2, 2}, 2},       {358, 0, 2, 0, 3, {2, 2}, 2},
        {364, 1, 3, 1, 2, {2, 2, 2}, 2},    {376, 1, 3, 0, 1, {2, 2, 2}, 2},
        {605, 1, 1, 1, 1, {2}, 2},          {616, 1, 2, 0, 1, {2, 2}, 2},
        {623, 1, 4, 1, 1, {2, 2, 2, 2}, 2}, {624, 0, 2, 0, 2, {2, 2}, 2},
        {627, 0, 3, 0, 1, {1, 0, 0}, 1},    {628, 0, 2, 0, 1, {0, 0}, 1},
        {629, 0, 1, 0, 1, {1}, 2},          {630, 0, 1, 0, 1, {1}, 1},
        {631, 0, 1, 0, 2, {2}, 2},          {632, 0, 3, 0, 3, {2, 2, 1}, 2},
        {634, 0, 4, 0, 2, {2, 2, 2, 2}, 2}, {635, 0, 1, 0, 2, {0}, 2},
        {636, 0, 3, 0, 3, {2, 1, 2}, 2},
    };
    KindKit k(9);
    for (const SetupRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "opcode " << row.opcode);
        IRInstruction* i = nullptr;
        ASSERT_EQ(CreateKind16Instruction(&k.arena.arena, row.opcode, 16, 2, row.predicated, &i,
                                          k.platform),
                  kStatusOk);
        k.Hold(i);
        EXPECT_EQ(i->sourceCount, row.sources);
        EXPECT_EQ(i->extraSourceCount, row.extraSources);
        EXPECT_EQ(i->destinationCount, row.destinations);
        for (uint32_t s = 0; s < row.sources; ++s)
            EXPECT_EQ(i->Source(s).registerCount, row.spans[s]);
        for (uint32_t d = 0; d < row.destinations; ++d)
            EXPECT_EQ(i->Destination(d).registerCount, row.destinationSpan);
    }
    // 628 takes its source count from the register count argument.
    EXPECT_EQ(Make(k, 628, 8, 0, 5)->sourceCount, 5);
}

TEST(Kind16Family9, AnswersOfTheFamilyClass) {
    KindKit k(9);
    auto* wide = Make(k, 357, 16);
    EXPECT_TRUE(wide->IsFixedRegisterDestination(2));
    EXPECT_FALSE(wide->IsFixedRegisterDestination(1));
    EXPECT_EQ(wide->GetDestinationRegisterClass(2, 0), 1u);
    auto* masked = Make(k, 632, 16);
    EXPECT_FALSE(masked->IsFixedRegisterDestination(0));
    EXPECT_TRUE(masked->IsFixedRegisterDestination(1) && masked->IsFixedRegisterDestination(2));
    EXPECT_TRUE(Make(k, 637, 16)->IsFixedRegisterDestination(1));
    EXPECT_TRUE(Make(k, 610, 16)->IsNonCopyInstruction());
    EXPECT_FALSE(Make(k, 611, 16)->IsNonCopyInstruction());
    EXPECT_TRUE(Make(k, 610, 16)->IsOpcodeGroup9());
    EXPECT_FALSE(Make(k, 606, 16)->IsOpcodeGroup10());
    for (uint32_t op : {376u, 629u, 631u, 637u})
        EXPECT_TRUE(Make(k, op, 16)->KeepsFullWidth()) << op;
    EXPECT_FALSE(Make(k, 344, 16)->KeepsFullWidth());
    EXPECT_FALSE(Make(k, 633, 16)->IsPlainComputation());
    EXPECT_FALSE(Make(k, 631, 16)->IsPureFullWriteComputation());
    EXPECT_TRUE(Make(k, 364, 16)->HasSourceDestinationOverlap());
}

// Every opcode of the dispatch table encodes; the first native opcode reads
// back with the native layer's reader.
TEST(Kind16Family9, EveryDispatchedOpcodeEncodes) {
    struct Case {
        uint32_t opcode;
        uint8_t width;
        uint32_t firstNative;
    };
    const Case cases[] = {
        {357, 16, kOpMultiply},
        {358, 8, kOpMultiply},
        {364, 16, kOpMultiply},
        {366, 8, kOpMultiply},
        {365, 16, kOpMultiply},
        {367, 16, kOpMultiply},
        {368, 16, kOpMultiply},
        {369, 8, kOpMultiply},
        {370, 8, kOpMultiply},
        {376, 16, kOpMove},
        {605, 16, 0x13},
        {609, 8, 0x14},
        {610, 16, kOpAdd},
        {611, 16, kOpAdd},
        {612, 8, kOpFirstBitHigh},
        {613, 8, kOpFirstBitLow},
        {614, 8, kOpFirstBitHigh},
        {615, 8, kOpShl},
        {616, 8, kOpAsr},
        {617, 16, kOpBitFieldExtract},
        {618, 8, kOpBitFieldExtract},
        {619, 8, kOpCountBits},
        {620, 8, kOpCountBits},
        {621, 8, kOpCountBits},
        {622, 8, kOpBitFieldReverse},
        {623, 16, kOpBitFieldInsert1},
        {624, 8, kOpAddCarry},
        {625, 8, kOpSubtractBorrow},
        {627, 8, kOpMove},
        {628, 8, kOpMove},
        {629, 8, kOpMove},
        {630, 8, kOpMove},
        {631, 16, kOpMove},
        {632, 16, kOpShr},
        {633, 8, kOpAdd},
        {634, 8, kOpMove},
        {635, 8, kOpMove},
        {636, 16, kOpShr},
        {637, 16, kOpMove},
        {359, 16, kOpMath},
        {311, 8, kOpMath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "opcode " << c.opcode);
        KindKit k(9);
        Kind16Instruction* i = Make(k, c.opcode, c.width);
        ASSERT_NE(i, nullptr);
        if (c.opcode == 376 || c.opcode == 627) Immediate(i->Source(c.opcode == 376 ? 2 : 1), 3);
        if (c.opcode == 628) Immediate(i->Source(0), 7);
        if (c.opcode == 635) Immediate(i->Source(0), 1);
        if (c.opcode == 636) Immediate(i->Source(2), 1);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        ASSERT_GE(k.InstructionCount(), 1u);
        NativeInstructionReader* r = k.builder.emitter->Reader();
        r->instruction = k.At(0);
        r->DecodeOpcode();
        EXPECT_EQ(r->Opcode(), c.firstNative);
    }
}

TEST(Kind16Family9, UnsupportedWidthsEmitNothing) {
    struct Case {
        uint32_t opcode;
        uint8_t width;
    };
    for (const Case c : {Case{311, 4}, Case{357, 4}, Case{364, 32}, Case{368, 4}, Case{630, 16},
                         Case{627, 16}, Case{605, 4}}) {
        KindKit k(9);
        Kind16Instruction* i = Make(k, c.opcode, c.width);
        ASSERT_NE(i, nullptr);
        if (c.opcode == 627) Immediate(i->Source(1), 1);
        EXPECT_EQ(k.Encode(i), 2u) << c.opcode;
        EXPECT_EQ(k.InstructionCount(), 0u) << c.opcode;
    }
    // An element index past the register.
    KindKit k(9);
    Kind16Instruction* insert = Make(k, 627, 8);
    Immediate(insert->Source(1), 8);
    EXPECT_EQ(k.Encode(insert), 2u);
}

// Both halves of 357/358 against the host's 64-bit product over random
// values, edge values in channels 0 and 1 and a small immediate multiplier;
// perGroup: the family's instructions per 8-channel group (0: unchecked).
void CheckMultiplyHalves(uint32_t family, uint32_t seed, uint32_t immediate, uint32_t perGroup) {
    std::mt19937 random(seed);
    for (uint32_t opcode : {357u, 358u}) {
        for (uint8_t width : {8, 16}) {
            for (uint8_t group : {0, 1, 2, 3}) {
                if (width == 16 && (group & 1)) continue;
                for (bool smallImmediate : {false, true}) {
                    SCOPED_TRACE(testing::Message() << opcode << " SIMD" << int(width) << " group "
                                                    << int(group) << " imm " << smallImmediate);
                    KindKit k(family);
                    Kind16Instruction* i = Make(k, opcode, width);
                    i->channelGroup = group;
                    uint32_t a[16], b[16];
                    for (uint32_t ch = 0; ch < 16; ++ch) {
                        a[ch] = ch < 2 ? 0xFFFFFFFFu - ch : random();
                        b[ch] = smallImmediate ? immediate : (ch == 0 ? 0xFFFFFFFFu : random());
                    }
                    if (smallImmediate) Immediate(i->Source(1), immediate);
                    ASSERT_EQ(k.Encode(i), kStatusOk);
                    if (perGroup != 0) {
                        EXPECT_EQ(k.InstructionCount(), perGroup * width / 8);
                    }
                    EuInterpreter eu(family);
                    Fill(eu, kSrc[0], width, a);
                    Fill(eu, kSrc[1], width, b);
                    const uint32_t channels = (width == 8 ? 0xFFu : 0xFFFFu) << (8 * group);
                    ASSERT_TRUE(k.Run(&eu, channels));
                    for (uint32_t ch = 0; ch < width; ++ch) {
                        const uint64_t p =
                            opcode == 357
                                ? static_cast<uint64_t>(int64_t{static_cast<int32_t>(a[ch])} *
                                                        static_cast<int32_t>(b[ch]))
                                : uint64_t{a[ch]} * b[ch];
                        EXPECT_EQ(At(eu, kDst[0], ch), static_cast<uint32_t>(p >> 32)) << ch;
                        EXPECT_EQ(At(eu, kDst[1], ch), static_cast<uint32_t>(p)) << ch;
                    }
                }
            }
        }
    }
}

TEST(Kind16Family9, MultipliesGiveBothHalvesOfTheProduct) {
    CheckMultiplyHalves(9, 202, 3, 0);
}

// Without the high half one MUL by a small immediate gives the low half.
void CheckShortMultiply(uint32_t family) {
    KindKit k(family);
    Kind16Instruction* i = Make(k, 358, 16);
    Immediate(i->Source(1), 3);
    i->Destination(0).registerCount = 0;
    ASSERT_EQ(k.Encode(i), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 1u);
    EXPECT_EQ(k.OpcodeAt(0), uint32_t{kOpMultiply});
    EuInterpreter eu(family);
    uint32_t a[16];
    for (uint32_t ch = 0; ch < 16; ++ch) a[ch] = 0x7000000u * ch + 5;
    Fill(eu, kSrc[0], 16, a);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 16; ++ch) EXPECT_EQ(At(eu, kDst[1], ch), a[ch] * 3u);
}

TEST(Kind16Family9, ShortMultiplyOnlyWithoutTheHighHalf) {
    CheckShortMultiply(9);
}

// A wide multiply whose halves were both trimmed as dead writes nothing: no
// instruction takes the absent low half's stale register number (which does
// not fit the register file) as its destination.
TEST(Kind16Family9, WideMultiplyWithNeitherHalfEmitsNothing) {
    for (uint8_t width : {8, 16})
        for (bool smallImmediate : {false, true}) {
            SCOPED_TRACE(testing::Message() << "SIMD" << int(width) << " imm " << smallImmediate);
            KindKit k(9);
            Kind16Instruction* i = Make(k, 358, width);
            if (smallImmediate) Immediate(i->Source(1), 4);
            for (uint32_t d = 0; d < 2; ++d) {
                i->Destination(d).value = 0x1F1;
                i->Destination(d).registerCount = 0;
            }
            ASSERT_EQ(k.Encode(i), kStatusOk);
            EXPECT_EQ(k.InstructionCount(), 0u);
        }
}

TEST(Kind16Family9, MultiplyAddsMatchHostArithmetic) {
    std::mt19937 random(203);
    struct Case {
        uint32_t opcode;
        uint32_t bits;
    };
    for (const Case c : {Case{364, 32}, Case{366, 32}, Case{365, 32}, Case{367, 16}, Case{368, 16},
                         Case{369, 8}, Case{370, 8}}) {
        for (uint8_t width : {8, 16}) {
            for (uint8_t group : {0, 1, 2}) {
                if (width == 16 && group == 1) continue;
                for (bool zero : {false, true}) {
                    SCOPED_TRACE(testing::Message() << c.opcode << " SIMD" << int(width)
                                                    << " group " << int(group) << " zero " << zero);
                    KindKit k(9);
                    Kind16Instruction* i = Make(k, c.opcode, width);
                    i->channelGroup = group;
                    if (zero) Immediate(i->Source(2), 0);
                    ASSERT_EQ(k.Encode(i), kStatusOk);
                    EuInterpreter eu(9);
                    const uint32_t mask = c.bits == 32 ? ~0u : (1u << c.bits) - 1;
                    std::vector<uint32_t> in[3];
                    for (uint32_t s = 0; s < 3; ++s) {
                        for (uint32_t ch = 0; ch < width; ++ch) {
                            const uint32_t v = random() & mask;
                            in[s].push_back(v);
                            eu.Write<uint32_t>(kSrc[s] + ch / 8, ch % 8, v);
                        }
                    }
                    const uint32_t channels = (width == 8 ? 0xFFu : 0xFFFFu) << (8 * group);
                    ASSERT_TRUE(k.Run(&eu, channels));
                    for (uint32_t ch = 0; ch < width; ++ch) {
                        const uint32_t expected =
                            (in[0][ch] * in[1][ch] + (zero ? 0 : in[2][ch])) & mask;
                        EXPECT_EQ(At(eu, kDst[0], ch) & mask, expected) << ch;
                    }
                }
            }
        }
    }
}

// Masked inclusive prefix sums over random values, dispatch masks and header
// selections.
TEST(Kind16Family9, PrefixScansAreMaskedInclusiveSums) {
    std::mt19937 random(205);
    for (uint32_t opcode : {631u, 632u, 635u, 636u}) {
        for (uint8_t width : {8, 16}) {
            for (int round = 0; round < 4; ++round) {
                SCOPED_TRACE(testing::Message()
                             << opcode << " SIMD" << int(width) << " round " << round);
                KindKit k(9);
                Kind16Instruction* i = Make(k, opcode, width);
                const bool masked = opcode == 632 || opcode == 636;
                const bool immediate = opcode == 635 || opcode == 636;
                const uint32_t constant = 1 + random() % 9;
                if (immediate) Immediate(i->Source(opcode == 635 ? 0 : 2), constant);
                // Channel group 2 reads header word 15.
                const uint32_t group = width == 8 && round == 3 ? 2 : 0;
                i->channelGroup = static_cast<uint8_t>(group);
                const uint32_t groupShift = 8 * group;
                ASSERT_EQ(k.Encode(i), kStatusOk);
                EuInterpreter eu(9);
                uint32_t values[16], shifts[16];
                for (uint32_t ch = 0; ch < 16; ++ch) {
                    values[ch] = immediate ? constant : random() % 1000;
                    shifts[ch] = ch;
                }
                if (!immediate) Fill(eu, kSrc[0], width, values);
                const uint32_t header = masked ? random() & 0xFFFF : 0;
                if (masked) {
                    Fill(eu, kSrc[opcode == 632 ? 1 : 0], width, shifts);
                    const uint32_t h = kSrc[opcode == 632 ? 2 : 1];
                    eu.Write<uint16_t>(h, group < 2 ? 14 : 15, static_cast<uint16_t>(header));
                }
                const uint32_t dispatch = round == 0 ? 0xFFFFFFFFu : random();
                ASSERT_TRUE(k.Run(&eu, dispatch));
                uint32_t sum = 0;
                for (uint32_t ch = 0; ch < width; ++ch) {
                    const bool enabled = (dispatch >> (ch + groupShift)) & 1;
                    const bool selected = !masked || ((header >> ch) & 1);
                    if (enabled && selected) sum += values[ch];
                    if (enabled) {
                        EXPECT_EQ(At(eu, kDst[0], ch), sum) << "channel " << ch;
                    }
                }
            }
        }
    }
}

// The running sums of a fragment atomic lowered to one channel on every
// family: 632 counts the channels the header's pixel mask selects, and its
// last destination keeps each channel's header bit for the compare that
// writes only the selected channels' results.
TEST(Kind16Family9, MaskedScanAndItsOffsetOnEveryFamily) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (uint8_t width : {8, 16}) {
            SCOPED_TRACE(testing::Message() << "family " << family << " SIMD" << int(width));
            KindKit k(family);
            Kind16Instruction* scan = Make(k, 632, width);
            Immediate(scan->Source(0), 1);
            ASSERT_EQ(k.Encode(scan), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            uint32_t shifts[16];
            for (uint32_t ch = 0; ch < 16; ++ch) shifts[ch] = ch;
            Fill(eu, kSrc[1], width, shifts);
            const uint16_t header = 0xB5FE;
            eu.Write<uint16_t>(kSrc[2], 14, header);
            ASSERT_TRUE(k.Run(&eu, 0xFFFFFFFFu));
            uint32_t sum = 0;
            for (uint32_t ch = 0; ch < width; ++ch) {
                if ((header >> ch) & 1) ++sum;
                EXPECT_EQ(At(eu, kDst[0], ch), sum) << "channel " << ch;
                EXPECT_EQ(At(eu, kDst[2], ch), (header >> ch) & 1u) << "channel " << ch;
            }
        }
    }
}

TEST(Kind16Family9, ScanOfOneToEight) {
    KindKit k(9);
    Kind16Instruction* i = Make(k, 631, 8);
    ASSERT_EQ(k.Encode(i), kStatusOk);
    EuInterpreter eu(9);
    const uint32_t values[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    Fill(eu, kSrc[0], 8, values);
    ASSERT_TRUE(k.Run(&eu));
    const uint32_t expected[8] = {1, 3, 6, 10, 15, 21, 28, 36};
    for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_EQ(At(eu, kDst[0], ch), expected[ch]);
}

// The window equals the shifted array and writes nothing past the
// destination.
TEST(Kind16Family9, RegisterWindowIsTheShiftedArray) {
    for (uint8_t width : {8, 16}) {
        const uint32_t per = width / 8u;
        for (uint32_t offset = 0; offset < 8 * per; ++offset) {
            if ((offset >> 3) + per - 1 + (offset % 8 ? 1 : 0) >= 2 * per) continue;
            SCOPED_TRACE(testing::Message() << "SIMD" << int(width) << " offset " << offset);
            KindKit k(9);
            Kind16Instruction* i = Make(k, 376, width);
            Immediate(i->Source(2), offset);
            ASSERT_EQ(k.Encode(i), kStatusOk);
            if (width == 8 && offset == 8) {
                EXPECT_EQ(k.InstructionCount(), 1u);
            }
            EuInterpreter eu(9);
            std::vector<uint32_t> array;
            for (uint32_t s = 0; s < 2; ++s)
                for (uint32_t e = 0; e < 8 * per; ++e) {
                    const uint32_t v = Bits(1.0f + float(100 * s + e));
                    array.push_back(v);
                    eu.Write<uint32_t>(kSrc[s] + e / 8, e % 8, v);
                }
            for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(kDst[0] + per, e, 0xDEADu);
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8 * per; ++ch)
                EXPECT_EQ(At(eu, kDst[0], ch), array[offset + ch]) << ch;
            for (uint32_t e = 0; e < 8; ++e)
                EXPECT_EQ(eu.Read<uint32_t>(kDst[0] + per, e), 0xDEADu);
        }
    }
    // A window reaching past the array is refused.
    KindKit k(9);
    Kind16Instruction* i = Make(k, 376, 8);
    Immediate(i->Source(2), 9);
    EXPECT_EQ(k.Encode(i), 2u);
}

uint32_t HeaderFormula(const uint32_t* s) {
    const uint32_t n = s[3] & 0xF, t = s[5] & 0xFF;
    return ((s[5] & 0xFFFFFC00u) - (n + 1) * 0x400u * t + (0x200u << (n + 1)) * t) | (s[5] & 0x3FF);
}

TEST(Kind16Family9, HeaderFixupFollowsItsFormula) {
    std::mt19937 random(204);
    for (int round = 0; round < 20; ++round) {
        KindKit k(9);
        Kind16Instruction* i = Make(k, 630, 8);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        EXPECT_EQ(k.InstructionCount(), 17u);
        EuInterpreter eu(9);
        uint32_t s[8];
        for (uint32_t e = 0; e < 8; ++e) s[e] = random();
        if (round == 0) s[3] = 0xF;
        Fill(eu, kSrc[0], 8, s);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t e = 0; e < 8; ++e)
            EXPECT_EQ(eu.Read<uint32_t>(kDst[0], e), e == 5 ? HeaderFormula(s) : s[e]) << e;
    }
}

TEST(Kind16Family9, BitFieldsCarriesAndElementsOnTheInterpreter) {
    std::mt19937 random(206);
    // Extract and insert at both widths, the insert also split.
    for (uint8_t width : {8, 16}) {
        for (bool split : {false, true}) {
            KindKit k(9);
            if (split) k.builder.options.flags[38] |= 1u << 6;
            Kind16Instruction* extract = Make(k, 617, width);
            ASSERT_EQ(k.Encode(extract), kStatusOk);
            Kind16Instruction* insert = Make(k, 623, width);
            SetRegister(insert->Destination(0), kDst[1]);
            ASSERT_EQ(k.Encode(insert), kStatusOk);
            EuInterpreter eu(9);
            uint32_t w[16], o[16], v[16], base[16];
            for (uint32_t ch = 0; ch < 16; ++ch) {
                w[ch] = random() % 16;
                o[ch] = random() % 16;
                v[ch] = random();
                base[ch] = random();
            }
            Fill(eu, kSrc[0], width, w);
            Fill(eu, kSrc[1], width, o);
            Fill(eu, kSrc[2], width, v);
            Fill(eu, kSrc[3], width, base);
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < width; ++ch) {
                const uint32_t field = w[ch] == 0 ? 0 : ((1u << w[ch]) - 1) << o[ch];
                EXPECT_EQ(At(eu, kDst[0], ch), (v[ch] & field) >> o[ch]) << ch;
                // The insert step moves the value up to the field's offset.
                EXPECT_EQ(At(eu, kDst[1], ch), ((v[ch] << o[ch]) & field) | (base[ch] & ~field))
                    << ch;
            }
        }
    }
    // Carry and borrow into the second destination.
    for (uint32_t opcode : {624u, 625u}) {
        KindKit k(9);
        ASSERT_EQ(k.Encode(Make(k, opcode, 8)), kStatusOk);
        EuInterpreter eu(9);
        uint32_t a[8], b[8];
        for (uint32_t ch = 0; ch < 8; ++ch) {
            a[ch] = random();
            b[ch] = random();
        }
        Fill(eu, kSrc[0], 8, a);
        Fill(eu, kSrc[1], 8, b);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const uint64_t sum = uint64_t{a[ch]} + b[ch];
            EXPECT_EQ(At(eu, kDst[0], ch), opcode == 624 ? uint32_t(sum) : a[ch] - b[ch]);
            EXPECT_EQ(At(eu, kDst[1], ch),
                      opcode == 624 ? uint32_t(sum >> 32) : uint32_t(a[ch] < b[ch]));
        }
    }
    // One element replaced; immediates into consecutive elements.
    KindKit k(9);
    Kind16Instruction* insert = Make(k, 627, 8);
    Immediate(insert->Source(1), 5);
    insert->Source(2).flags |= kOperandScalar;
    ASSERT_EQ(k.Encode(insert), kStatusOk);
    Kind16Instruction* vector = Make(k, 628, 8, 0, 3);
    SetRegister(vector->Destination(0), kDst[1]);
    for (uint32_t s = 0; s < 3; ++s) Immediate(vector->Source(s), 100 + s);
    ASSERT_EQ(k.Encode(vector), kStatusOk);
    EuInterpreter eu(9);
    const uint32_t row[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    Fill(eu, kSrc[0], 8, row);
    eu.Write<uint32_t>(kSrc[2], 0, 77);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t e = 0; e < 8; ++e) EXPECT_EQ(eu.Read<uint32_t>(kDst[0], e), e == 5 ? 77 : e);
    for (uint32_t e = 0; e < 3; ++e) EXPECT_EQ(eu.Read<uint32_t>(kDst[1], e), 100 + e);
}

TEST(Kind16Family9, OffsetAdjustUnderItsCompareRestoresTheFlag) {
    for (uint32_t opcode : {633u, 634u}) {
        KindKit k(9);
        Kind16Instruction* i = Make(k, opcode, 8);
        i->Source(1).flags |= kOperandScalar;
        ASSERT_EQ(k.Encode(i), kStatusOk);
        EuInterpreter eu(9);
        uint32_t a[8], c[8], sub[8];
        for (uint32_t ch = 0; ch < 8; ++ch) {
            a[ch] = 10 * ch;
            c[ch] = ch % 2;
            sub[ch] = ch;
            eu.Write<uint32_t>(kDst[0], ch, 999);
        }
        Fill(eu, kSrc[0], 8, a);
        eu.Write<uint32_t>(kSrc[1], 0, 1000);
        Fill(eu, kSrc[2], 8, sub);
        Fill(eu, kSrc[3], 8, c);
        eu.state().flags[0] = 0x5A5A;
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const bool on = opcode == 633 || c[ch] != 0;
            EXPECT_EQ(At(eu, kDst[0], ch), on ? 1000 + 10 * ch - ch : 999u) << ch;
        }
        EXPECT_EQ(eu.state().flags[0] & 0xFFFF, 0x5A5Au);
    }
}

// An immediate subtrahend is subtracted in full, also when the operand
// carries a 16-bit packing (its negation does not fit an unsigned half).
TEST(Kind16Family9, OffsetAdjustSubtractsAnImmediateOnEveryFamily) {
    for (uint32_t family : {9u, 10u, 11u, 12u}) {
        for (uint8_t packing : {0, 1}) {
            for (uint32_t value : {1u, 300u}) {
                SCOPED_TRACE(testing::Message() << "family " << family << " packing "
                                                << int(packing) << " value " << value);
                KindKit k(family);
                Kind16Instruction* i = Make(k, 633, 8);
                i->Source(1).flags |= kOperandScalar;
                Immediate(i->Source(2), value);
                i->Source(2).SetPacking(packing);
                ASSERT_EQ(k.Encode(i), kStatusOk);
                EuInterpreter eu(static_cast<int32_t>(family));
                uint32_t a[8];
                for (uint32_t ch = 0; ch < 8; ++ch) a[ch] = 1000 + ch;
                Fill(eu, kSrc[0], 8, a);
                eu.Write<uint32_t>(kSrc[1], 0, 5);
                ASSERT_TRUE(k.Run(&eu));
                for (uint32_t ch = 0; ch < 8; ++ch)
                    EXPECT_EQ(At(eu, kDst[0], ch), 1005 + ch - value) << ch;
            }
        }
    }
}

TEST(Kind16Family9, HalfFloatConversionsRoundTrip) {
    const float values[16] = {0.0f, 1.0f,   -2.5f,  0.333f, 65504.0f, 1e-4f,   -0.125f, 3.0f,
                              7.5f, -8.25f, 100.0f, 0.5f,   -1.0f,    2048.0f, 0.1f,    -3.75f};
    for (uint8_t width : {8, 16}) {
        KindKit k(9);
        Kind16Instruction* toHalf = Make(k, 605, width);
        Kind16Instruction* toFloat = Make(k, 609, width);
        SetRegister(toFloat->Source(0), kDst[0]);
        SetRegister(toFloat->Destination(0), kDst[1]);
        ASSERT_EQ(k.Encode(toHalf), kStatusOk);
        ASSERT_EQ(k.Encode(toFloat), kStatusOk);
        EuInterpreter eu(9);
        for (uint32_t ch = 0; ch < width; ++ch)
            eu.Write<float>(kSrc[0] + ch / 8, ch % 8, values[ch]);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < width; ++ch) {
            const float back = eu.Read<float>(kDst[1] + ch / 8, ch % 8);
            EXPECT_NEAR(back, values[ch], std::fabs(values[ch]) * 1e-3f + 1e-7f) << ch;
        }
    }
    // A scalar half is read at twice its element byte, as a word.
    KindKit k(9);
    Kind16Instruction* scalar = Make(k, 609, 8);
    scalar->Source(0).flags |= kOperandScalar;
    scalar->Source(0).subRegister = 3;
    ASSERT_EQ(k.Encode(scalar), kStatusOk);
    EuInterpreter eu(9);
    eu.Write<uint16_t>(kSrc[0], 6, 0x3C00);  // 1.0
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_EQ(eu.Read<float>(kDst[0], ch), 1.0f);
}

TEST(Kind16Family9, LinearInterpolationTakesItsSourcesInOrder) {
    for (uint8_t width : {8, 16}) {
        KindKit k(9);
        ASSERT_EQ(k.Encode(Make(k, 422, width)), kStatusOk);
        EuInterpreter eu(9);
        for (uint32_t ch = 0; ch < width; ++ch) {
            eu.Write<float>(kSrc[0] + ch / 8, ch % 8, 0.25f);
            eu.Write<float>(kSrc[1] + ch / 8, ch % 8, float(ch));
            eu.Write<float>(kSrc[2] + ch / 8, ch % 8, 8.0f);
        }
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < width; ++ch)
            EXPECT_FLOAT_EQ(eu.Read<float>(kDst[0] + ch / 8, ch % 8), 0.25f * ch + 0.75f * 8.0f);
    }
}

TEST(Kind16Family9, MathSplitsIntegerDivisionsAtSimd16) {
    KindKit k(9);
    ASSERT_EQ(k.Encode(Make(k, 359, 16)), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    NativeInstructionReader* r = k.builder.emitter->Reader();
    const std::vector<uint8_t> code = k.Code();
    for (uint32_t pass = 0; pass < 2; ++pass) {
        r->instruction = code.data() + 16 * pass;
        r->DecodeOpcode();
        EXPECT_EQ(GetBits(r->instruction, 23, 21), 3u);
        EXPECT_EQ(r->GetDestinationRegister(), kDst[0] + pass);
        // IR source 1 is the dividend.
        EXPECT_EQ(r->GetSourceRegister(0), kSrc[1] + pass);
    }
    KindKit k2(9);
    ASSERT_EQ(k2.Encode(Make(k2, 311, 16)), kStatusOk);
    EXPECT_EQ(k2.InstructionCount(), 1u);
    EXPECT_EQ(GetBits(k2.At(0), 23, 21), 4u);
}

}  // namespace

namespace {

// A sixteen-wide add of 32-bit floats into a packed half-float destination
// runs as two eight-channel halves: the upper half writes elements 8-15 of
// the destination's one register, not the register after it.
TEST(Kind16Family12, SplitHalvesOfAPackedDestinationShareItsRegister) {
    KindKit k(12);
    Kind16Instruction* i = Make(k, 341, 16);
    IROperand& d = i->Destination(0);
    d.registerCount = 1;
    d.SetPacking(1);
    d.SetHalf(true);
    Immediate(i->Source(1), 0x3F000000u);  // 0.5
    ASSERT_EQ(k.Encode(i), kStatusOk);
    EuInterpreter eu(12);
    eu.Write<uint32_t>(kDst[0] + 1, 0, 0xDEADBEEFu);
    for (uint32_t ch = 0; ch < 16; ++ch) eu.Write<float>(kSrc[0] + ch / 8, ch % 8, float(ch));
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 16; ++ch) {
        // ch + 0.5 is a normal half: exponent rebiased from 127 to 15, the
        // mantissa's top ten bits.
        const float want = float(ch) + 0.5f;
        uint32_t bits;
        std::memcpy(&bits, &want, 4);
        const uint16_t half = static_cast<uint16_t>(((((bits >> 23) & 0xFF) - 127 + 15) << 10) |
                                                    ((bits >> 13) & 0x3FF));
        EXPECT_EQ(eu.Read<uint16_t>(kDst[0], ch), half) << "channel " << ch;
    }
    EXPECT_EQ(eu.Read<uint32_t>(kDst[0] + 1, 0), 0xDEADBEEFu);
}

// Square roots and reciprocals of packed halves at both widths: each
// channel's result lands in its own 16-bit element of the packed
// destination, and the word after the last element stays. Inputs are the
// squares of n + 1 for channel n and the powers of two 2^(n mod 8) (all
// exact in a half), so the results are n + 1 and 2^-(n mod 8) exactly.
TEST(Kind16Family12, MathOfPackedHalvesWritesEveryChannelPacked) {
    // The half encoding of a float with at most 11 significant bits.
    const auto half = [](float f) {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return static_cast<uint16_t>(((((bits >> 23) & 0xFF) - 127 + 15) << 10) |
                                     ((bits >> 13) & 0x3FF));
    };
    const struct {
        uint32_t opcode;
        float (*input)(uint32_t);
        float (*result)(uint32_t);
    } cases[] = {
        {318, [](uint32_t n) { return float((n + 1) * (n + 1)); },
         [](uint32_t n) { return float(n + 1); }},
        {311, [](uint32_t n) { return std::ldexp(1.0f, int(n % 8)); },
         [](uint32_t n) { return std::ldexp(1.0f, -int(n % 8)); }},
    };
    for (const auto& c : cases) {
        for (uint8_t width : {8, 16}) {
            SCOPED_TRACE("opcode " + std::to_string(c.opcode) + ", SIMD" + std::to_string(width));
            KindKit k(12);
            Kind16Instruction* i = Make(k, c.opcode, width, 0, 1);
            for (IROperand* o : {&i->Destination(0), &i->Source(0)}) {
                o->registerCount = 1;
                o->SetPacking(1);
                o->SetHalf(true);
            }
            ASSERT_EQ(k.Encode(i), kStatusOk);
            EuInterpreter eu(12);
            eu.Write<uint32_t>(kDst[0], 4, 0xDEADBEEFu);
            for (uint32_t ch = 0; ch < width; ++ch)
                eu.Write<uint16_t>(kSrc[0], ch, half(c.input(ch)));
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < width; ++ch)
                EXPECT_EQ(eu.Read<uint16_t>(kDst[0], ch), half(c.result(ch))) << "channel " << ch;
            if (width == 8) EXPECT_EQ(eu.Read<uint32_t>(kDst[0], 4), 0xDEADBEEFu);
        }
    }
}

// Family 12's scan steps and register window give what the family-9
// sequences give.
TEST(Kind16Family12, ScansAndRegisterWindow) {
    for (uint8_t width : {8, 16}) {
        KindKit k(12);
        Kind16Instruction* i = Make(k, 631, width);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        EuInterpreter eu(12);
        uint32_t values[16];
        for (uint32_t ch = 0; ch < 16; ++ch) values[ch] = ch + 1;
        Fill(eu, kSrc[0], width, values);
        ASSERT_TRUE(k.Run(&eu));
        uint32_t sum = 0;
        for (uint32_t ch = 0; ch < width; ++ch) {
            sum += ch + 1;
            EXPECT_EQ(At(eu, kDst[0], ch), sum) << int(width) << " " << ch;
        }
    }
    struct Case {
        uint8_t width;
        uint32_t offset;
        bool consecutive;
        uint32_t moves;
    };
    // An aligned start moves whole registers; a misaligned one needs the
    // second moves only where the window's registers are not consecutive.
    const Case cases[] = {
        {16, 16, false, 2}, {16, 3, true, 2}, {16, 3, false, 4}, {8, 13, false, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "SIMD" << int(c.width) << " offset " << c.offset);
        KindKit k(12);
        Kind16Instruction* i = Make(k, 376, c.width);
        Immediate(i->Source(2), c.offset);
        if (c.consecutive) SetRegister(i->Source(1), kSrc[0] + 2);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        EXPECT_EQ(k.InstructionCount(), c.moves);
        EuInterpreter eu(12);
        std::vector<uint32_t> array;
        for (uint32_t b = 0; b < 4; ++b)
            for (uint32_t e = 0; e < 8; ++e) {
                const uint32_t v = 1000 * b + e;
                array.push_back(v);
                eu.Write<uint32_t>(i->Source(b / 2).value + b % 2, e, v);
            }
        const uint32_t registers = c.width / 8u;
        for (uint32_t e = 0; e < 8; ++e) eu.Write<uint32_t>(kDst[0] + registers, e, 0xDEADu);
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 8 * registers; ++ch)
            EXPECT_EQ(At(eu, kDst[0], ch), array[c.offset + ch]) << ch;
        for (uint32_t e = 0; e < 8; ++e)
            EXPECT_EQ(eu.Read<uint32_t>(kDst[0] + registers, e), 0xDEADu);
    }
}

}  // namespace

namespace {

// Family 10's multiply-add and interpolation: one full-width three-source
// instruction, or two 8-channel halves when the option asks for them (the
// multiply-add at SIMD8 ignores it); both compute what the host computes.
TEST(Kind16Family10, ThreeSourceFormsMatchHostArithmetic) {
    struct Case {
        uint32_t opcode;
        uint8_t width;
        bool splitOption;
        uint32_t instructions;
    };
    const Case cases[] = {
        {363, 8, true, 1}, {363, 16, false, 1}, {363, 16, true, 2},
        {422, 8, true, 1}, {422, 16, false, 1}, {422, 16, true, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.opcode << " width " << int(c.width) << " split " << c.splitOption);
        KindKit k(10);
        if (c.splitOption) k.builder.options.flags[36] |= 1;
        Kind16Instruction* i = Make(k, c.opcode, c.width);
        EXPECT_EQ(i->GetFamilyTag(), 14u);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), c.instructions);
        NativeInstructionReader* r = k.builder.emitter->Reader();
        const std::vector<uint8_t> code = k.Code();
        for (uint32_t n = 0; n < c.instructions; ++n) {
            r->instruction = const_cast<uint8_t*>(code.data() + 16 * n);
            r->DecodeOpcode();
            EXPECT_EQ(GetBits(r->instruction, 23, 21),
                      c.instructions == 2 ? 3u : (c.width == 8 ? 3u : 4u));
            // The multiply-add's addend is native source 0.
            const uint32_t first = c.opcode == 363 ? kSrc[2] : kSrc[0];
            EXPECT_EQ(r->GetThreeSourceRegister(0), first + n);
            EXPECT_EQ(r->GetThreeSourceDestinationRegister(), kDst[0] + n);
        }
        EuInterpreter eu(10);
        for (uint32_t ch = 0; ch < c.width; ++ch) {
            eu.Write<float>(kSrc[0] + ch / 8, ch % 8, 0.25f + ch);
            eu.Write<float>(kSrc[1] + ch / 8, ch % 8, float(ch) - 3.0f);
            eu.Write<float>(kSrc[2] + ch / 8, ch % 8, 8.0f);
        }
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < c.width; ++ch) {
            const float a = 0.25f + ch, b = float(ch) - 3.0f, d = 8.0f;
            const float expected = c.opcode == 363 ? a * b + d : a * b + (1.0f - a) * d;
            EXPECT_FLOAT_EQ(eu.Read<float>(kDst[0] + ch / 8, ch % 8), expected) << ch;
        }
    }
}

// Split into halves, an interpolation whose source's second register is the
// destination's first writes the upper half first and still reads every
// source before it is overwritten.
TEST(Kind16Family10, OverlappingHalvesRunUpperFirst) {
    KindKit k(10);
    k.builder.options.flags[36] |= 1;
    Kind16Instruction* i = Make(k, 422, 16);
    SetRegister(i->Source(1), kDst[0] - 1);
    ASSERT_EQ(k.Encode(i), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    NativeInstructionReader* r = k.builder.emitter->Reader();
    const std::vector<uint8_t> code = k.Code();
    r->instruction = const_cast<uint8_t*>(code.data());
    r->DecodeOpcode();
    EXPECT_EQ(r->GetThreeSourceDestinationRegister(), kDst[0] + 1);
    EXPECT_EQ(r->GetChannelQuarter(), 1u);
    EuInterpreter eu(10);
    for (uint32_t ch = 0; ch < 16; ++ch) {
        eu.Write<float>(kSrc[0] + ch / 8, ch % 8, 0.5f);
        eu.Write<float>(kDst[0] - 1 + ch / 8, ch % 8, float(ch));
        eu.Write<float>(kSrc[2] + ch / 8, ch % 8, 2.0f);
    }
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 16; ++ch)
        EXPECT_FLOAT_EQ(eu.Read<float>(kDst[0] + ch / 8, ch % 8), 0.5f * ch + 1.0f) << ch;
}

// A multiply-add writing one value for all channels from per-channel
// sources takes the two-half form even without the option.
TEST(Kind16Family10, MixedMultiplyAddGoesOutInHalves) {
    KindKit k(10);
    Kind16Instruction* i = Make(k, 363, 16);
    i->Destination(0).SetHalf(true);
    ASSERT_EQ(k.Encode(i), kStatusOk);
    EXPECT_EQ(k.InstructionCount(), 2u);
}

}  // namespace

// ---- Family 11 ----

namespace {

uint32_t QuarterAt(KindKit& k, uint32_t n) {
    return (k.At(n)[1] >> 4) & 3;
}

uint32_t FloatBits(float f) {
    uint32_t b;
    memcpy(&b, &f, 4);
    return b;
}

}  // namespace

TEST(Kind16Family11, DivisionStepLayoutsAndAnswers) {
    KindKit k(11);
    struct Row {
        uint32_t opcode;
        uint8_t sources, extraDestinations;
    };
    for (const Row r : {Row{705, 3, 0}, Row{708, 2, 1}, Row{709, 1, 1}}) {
        SCOPED_TRACE(r.opcode);
        Kind16Instruction* i = Make(k, r.opcode, 8, 0, 1);
        ASSERT_NE(i, nullptr);
        EXPECT_EQ(i->sourceCount, r.sources);
        EXPECT_EQ(i->destinationCount, 1u);
        EXPECT_EQ(i->extraDestinationCount, r.extraDestinations);
        EXPECT_TRUE(i->HasSourceDestinationOverlap());
        EXPECT_FALSE(i->IsPureComputation());
        EXPECT_FALSE(i->IsNonCopyInstruction());
    }
    // Family 9 keeps the generic answers for the same opcode.
    KindKit k9(9);
    EXPECT_TRUE(Make(k9, 358, 8)->IsNonCopyInstruction());
}

// The high half is always exact: a small immediate multiplier takes the
// MUL/MACH form while the high destination is used (0xFFFFFFFF x 2 unsigned
// has a high word of 1).
TEST(Kind16Family11, MultipliesGiveBothHalvesOfTheProduct) {
    CheckMultiplyHalves(11, 211, 2, 3);
}

TEST(Kind16Family11, MultiplyFormsByDestination) {
    CheckShortMultiply(11);
    // Without the low half: MUL and MACH per group, no move; a 16-wide
    // instruction in channel group 2 runs its groups in quarters 2 and 3.
    {
        KindKit k(11);
        Kind16Instruction* i = Make(k, 357, 16);
        i->channelGroup = 2;
        i->Destination(1).registerCount = 0;
        ASSERT_EQ(k.Encode(i), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), 4u);
        const uint32_t opcodes[4] = {kOpMultiply, kOpMultiplyHigh, kOpMultiply, kOpMultiplyHigh};
        const uint32_t quarters[4] = {2, 2, 3, 3};
        for (uint32_t n = 0; n < 4; ++n) {
            EXPECT_EQ(k.OpcodeAt(n), opcodes[n]) << n;
            EXPECT_EQ(QuarterAt(k, n), quarters[n]) << n;
        }
    }
}

TEST(Kind16Family11, MultiplyAddsMatchHostArithmetic) {
    std::mt19937 random(212);
    for (uint32_t opcode : {364u, 366u}) {
        for (uint8_t width : {8, 16}) {
            for (bool smallImmediate : {false, true}) {
                SCOPED_TRACE(testing::Message()
                             << opcode << " SIMD" << int(width) << " imm " << smallImmediate);
                KindKit k(11);
                Kind16Instruction* i = Make(k, opcode, width);
                if (smallImmediate) Immediate(i->Source(1), 0x1234);
                ASSERT_EQ(k.Encode(i), kStatusOk);
                EXPECT_EQ(k.InstructionCount(), smallImmediate ? 2u : 3u * width / 8);
                EuInterpreter eu(11);
                uint32_t in[3][16];
                for (uint32_t s = 0; s < 3; ++s) {
                    for (uint32_t ch = 0; ch < 16; ++ch)
                        in[s][ch] = s == 1 && smallImmediate ? 0x1234 : random();
                    Fill(eu, kSrc[s], width, in[s]);
                }
                ASSERT_TRUE(k.Run(&eu));
                for (uint32_t ch = 0; ch < width; ++ch)
                    EXPECT_EQ(At(eu, kDst[0], ch), in[0][ch] * in[1][ch] + in[2][ch]) << ch;
            }
        }
    }
}

TEST(Kind16Family11, HalfConversionsAreTypedMoves) {
    const float values[8] = {1.5f, -2.0f, 0.0f, 65504.0f, 0.25f, -0.5f, 1024.0f, 3.0f};
    const uint16_t halves[8] = {0x3E00, 0xC000, 0x0000, 0x7BFF, 0x3400, 0xB800, 0x6400, 0x4200};
    KindKit k(11);
    Kind16Instruction* toHalf = Make(k, 605, 8);
    Kind16Instruction* toFloat = Make(k, 609, 8);
    SetRegister(toFloat->Source(0), kDst[0]);
    SetRegister(toFloat->Destination(0), kDst[1]);
    ASSERT_EQ(k.Encode(toHalf), kStatusOk);
    ASSERT_EQ(k.Encode(toFloat), kStatusOk);
    EXPECT_EQ(k.OpcodeAt(0), uint32_t{kOpMove});
    EXPECT_EQ(k.OpcodeAt(1), uint32_t{kOpMove});
    EuInterpreter eu(11);
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint32_t>(kSrc[0], ch, FloatBits(values[ch]));
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(eu.Read<uint16_t>(kDst[0], 2 * ch), halves[ch]) << ch;
        EXPECT_EQ(At(eu, kDst[1], ch), FloatBits(values[ch])) << ch;
    }
    // Only 8 and 16 channels have a form.
    KindKit narrow(11);
    EXPECT_EQ(narrow.Encode(Make(narrow, 609, 4)), 2u);
    EXPECT_EQ(narrow.InstructionCount(), 0u);
}

TEST(Kind16Family11, DivisionStepEncodings) {
    KindKit k(11);
    Kind16Instruction11* madm = static_cast<Kind16Instruction11*>(Make(k, 705, 8, 0, 1));
    madm->accumulatorSelects = 0x03020108;  // destination none, sources 1, 2, 3
    madm->Source(1).flags |= kOperandNegate;
    ASSERT_EQ(k.Encode(madm), kStatusOk);
    Kind16Instruction* reciprocal = Make(k, 708, 8, 0, 1);
    reciprocal->ExtraDestination(0).value = 1;
    ASSERT_EQ(k.Encode(reciprocal), kStatusOk);
    ASSERT_EQ(k.Encode(Make(k, 709, 8, 0, 1)), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 3u);
    const uint8_t* m = k.At(0);
    EXPECT_EQ(m[0] & 0x7F, uint32_t{kOpMultiplyAddSpecial});
    EXPECT_EQ((m[2] >> 5) & 7, 3u);  // 8 channels
    uint64_t bits;
    memcpy(&bits, m + 8, 8);
    EXPECT_EQ((bits >> (65 - 64)) & 0xF, 1u);
    EXPECT_EQ((bits >> (86 - 64)) & 0xF, 2u);
    EXPECT_EQ((bits >> (107 - 64)) & 0xF, 3u);
    EXPECT_EQ((m[6] >> 1) & 0xF, 8u);  // destination select: none
    for (uint32_t n : {1u, 2u}) {
        EXPECT_EQ(k.OpcodeAt(n), uint32_t{kOpMath}) << n;
        EXPECT_EQ(k.At(n)[3] & 0xF, n == 1 ? 14u : 15u) << n;
    }
    // Refused forms emit nothing.
    KindKit refused(11);
    Kind16Instruction* saturated = Make(refused, 705, 8, 0, 1);
    saturated->Destination(0).subRegister |= kOperandSaturate;
    EXPECT_EQ(refused.Encode(saturated), 2u);
    Kind16Instruction* unmasked = Make(refused, 708, 8, 0, 1);
    unmasked->flags |= 0x10;
    EXPECT_EQ(refused.Encode(unmasked), 2u);
    EXPECT_EQ(refused.InstructionCount(), 0u);
}

TEST(Kind16Family11, HalfInterpolationByDestinationPacking) {
    struct Row {
        uint8_t packing;
        uint32_t instructions;
    };
    for (const Row r : {Row{1, 4}, Row{2, 0}, Row{3, 0}}) {
        SCOPED_TRACE(int(r.packing));
        KindKit k(11);
        Kind16Instruction* i = Make(k, 704, 16);
        i->Destination(0).SetPacking(r.packing);
        ASSERT_EQ(k.Encode(i), kStatusOk);
        ASSERT_EQ(k.InstructionCount(), r.instructions);
        for (uint32_t n = 0; n < r.instructions; ++n)
            EXPECT_EQ(k.OpcodeAt(n), uint32_t{kOpMultiplyAdd}) << n;
        if (r.packing != 1) continue;
        // Coefficients 4, 5 and 7 of the plane: 0.5 x p0 + 0.25 x p1 + 2.
        EuInterpreter eu(11);
        eu.Write<uint32_t>(kSrc[0], 4, FloatBits(0.5f));
        eu.Write<uint32_t>(kSrc[0], 5, FloatBits(0.25f));
        eu.Write<uint32_t>(kSrc[0], 7, FloatBits(2.0f));
        for (uint32_t ch = 0; ch < 16; ++ch) {
            eu.Write<uint32_t>(kSrc[1] + 2 * (ch / 8), ch % 8, FloatBits(float(ch)));
            eu.Write<uint32_t>(kSrc[1] + 2 * (ch / 8) + 1, ch % 8, FloatBits(4.0f));
        }
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 16; ++ch) {
            const float expected = 0.5f * float(ch) + 3.0f;  // exact in half precision
            uint16_t h = eu.Read<uint16_t>(kDst[0], ch);
            float got = 0;
            // Halves of these values: sign 0, exponent 5 bits, fraction 10.
            const int e = (h >> 10) & 0x1F;
            got = std::ldexp(1.0f + float(h & 0x3FF) / 1024.0f, e - 15);
            EXPECT_EQ(got, expected) << ch;
        }
    }
}

namespace {

// Minimum and maximum of every type at 16 channels (narrow values in the low
// bits of each dword): one select, or two 8-channel selects for the word and
// byte types, the second on channel
// quarter 1 with the registers advanced by eight channels and an immediate
// second source kept; results against the host.
TEST(Kind16Family9, MinimumAndMaximumOfEveryType) {
    struct Row {
        uint32_t opcode;
        bool maximum;
        uint32_t bits;
        bool isSigned;
    };
    const Row rows[] = {{383, true, 32, true},   {384, true, 32, false}, {392, false, 16, true},
                        {393, false, 16, false}, {387, true, 8, true},   {395, false, 8, false}};
    for (bool immediate : {false, true}) {
        for (const Row& r : rows) {
            SCOPED_TRACE(testing::Message() << r.opcode << " immediate " << immediate);
            KindKit k(9);
            Kind16Instruction* i = Make(k, r.opcode, 16);
            ASSERT_NE(i, nullptr);
            const uint32_t constant = r.isSigned ? uint32_t(-3) & ((1ull << r.bits) - 1) : 7;
            if (immediate) Immediate(i->Source(1), constant);
            ASSERT_EQ(k.Encode(i), kStatusOk);
            const bool split = r.bits != 32;
            ASSERT_EQ(k.InstructionCount(), split ? 2u : 1u);
            if (split) {
                NativeInstructionReader* reader = k.Emitter()->Reader();
                reader->instruction = const_cast<uint8_t*>(k.At(1));
                reader->DecodeOpcode();
                EXPECT_EQ(reader->GetChannelQuarter(), 1u);
                EXPECT_EQ(reader->ExecutionSize(), 3u);
                if (immediate) {
                    EXPECT_EQ(reader->GetImmediate() & 0xFF, constant & 0xFF);
                }
            }
            EuInterpreter eu(9);
            const uint32_t bytes = r.bits / 8;
            auto value = [&](uint32_t s, uint32_t ch) -> int64_t {
                const int64_t raw = int64_t(ch * 37 + s * 11) - 200;
                const uint64_t mask = (1ull << r.bits) - 1;
                const uint64_t bitsValue = uint64_t(raw) & mask;
                if (!r.isSigned) return int64_t(bitsValue);
                return (bitsValue >> (r.bits - 1)) & 1 ? int64_t(bitsValue | ~mask)
                                                       : int64_t(bitsValue);
            };
            for (uint32_t s = 0; s < 2; ++s)
                for (uint32_t ch = 0; ch < 16; ++ch) {
                    const uint64_t v = uint64_t(value(s, ch));
                    memcpy(&eu.state().grf[kSrc[s] * 32 + ch * 4], &v, bytes);
                }
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 16; ++ch) {
                int64_t a = value(0, ch), b = value(1, ch);
                if (immediate) b = r.isSigned ? -3 : 7;
                const int64_t expected = r.maximum ? std::max(a, b) : std::min(a, b);
                uint64_t got = 0;
                memcpy(&got, &eu.state().grf[kDst[0] * 32 + ch * 4], bytes);
                EXPECT_EQ(got, uint64_t(expected) & ((1ull << r.bits) - 1)) << ch;
            }
        }
    }
}

}  // namespace

}  // namespace ir_kind16_family9_test
