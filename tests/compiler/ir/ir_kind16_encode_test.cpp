// Kind-16 encoding: the emitted instructions run on the EU interpreter and
// match host arithmetic; the fields of the special encoders read back.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>

#include "compiler/ir/ir_kind16.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind16_encode_test {

namespace {

constexpr uint32_t kSrc[3] = {10, 14, 18};
constexpr uint32_t kDst = 40;

Kind16Instruction* Make(KindKit& k, uint32_t opcode, uint8_t width, uint8_t predicated = 0) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind16Instruction(&k.arena.arena, opcode, width, width / 8 ? width / 8 : 1,
                                      predicated, &i, k.platform),
              kStatusOk)
        << opcode;
    auto* instruction = static_cast<Kind16Instruction*>(k.Hold(i));
    if (instruction == nullptr) return nullptr;
    for (uint32_t s = 0; s < instruction->sourceCount; ++s)
        SetRegister(instruction->Source(s), s < 3 ? kSrc[s] : 60 + s);
    SetRegister(instruction->Destination(0), kDst);
    return instruction;
}

using Host = std::function<uint32_t(uint32_t, uint32_t, uint32_t)>;

struct RunCase {
    uint32_t opcode;
    uint32_t sources;
    Host host;
    uint32_t resultBits = 32;  // compared low bits of each result dword
    bool positive = false;     // inputs in (0.5, 8) as floats
    bool integers = false;     // small integers (shift counts, divisors)
    float tolerance = 0;       // relative error allowed for math functions
};

float Fl(uint32_t b) { return Float(b); }
uint32_t Bf(float f) { return Bits(f); }
int32_t S(uint32_t x) { return static_cast<int32_t>(x); }

std::vector<RunCase> RunCases() {
    return {
        {334, 2, [](uint32_t a, uint32_t b, uint32_t) { return a & b; }},
        {336, 2, [](uint32_t a, uint32_t b, uint32_t) { return a | b; }},
        {340, 2, [](uint32_t a, uint32_t b, uint32_t) { return a ^ b; }},
        {337, 2, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(S(a) >> (b & 31)); }},
        {338, 2, [](uint32_t a, uint32_t b, uint32_t) { return a << (b & 31); }},
        {339, 2, [](uint32_t a, uint32_t b, uint32_t) { return a >> (b & 31); }},
        {341, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bf(Fl(a) + Fl(b)); }, 32, true},
        {342, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bf(Fl(a) * Fl(b)); }, 32, true},
        {344, 2, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }},
        {346, 2, [](uint32_t a, uint32_t b, uint32_t) { return a - b; }},
        {347, 2, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }, 16},
        {349, 2, [](uint32_t a, uint32_t b, uint32_t) { return a - b; }, 16},
        {351, 2, [](uint32_t a, uint32_t b, uint32_t) { return a + b; }, 8},
        {353, 2, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(S(a) * S(b)); }, 16,
         false, true},
        {321, 1, [](uint32_t a, uint32_t, uint32_t) { return ~a; }},
        {300, 1, [](uint32_t a, uint32_t, uint32_t) { return a; }},
        {252, 1, [](uint32_t a, uint32_t, uint32_t) { return uint32_t(int32_t(Fl(a))); }, 32,
         true},
        {253, 1, [](uint32_t a, uint32_t, uint32_t) { return Bf(float(S(a))); }},
        {258, 1, [](uint32_t a, uint32_t, uint32_t) { return Bf(float(a)); }},
        {284, 1, [](uint32_t a, uint32_t, uint32_t) { return uint32_t(int32_t(int16_t(a))); }},
        {283, 1, [](uint32_t a, uint32_t, uint32_t) { return a & 0xFF; }},
        {309, 1, [](uint32_t a, uint32_t, uint32_t) { return Bf(Fl(a) - std::floor(Fl(a))); }, 32,
         true},
        {313, 1, [](uint32_t a, uint32_t, uint32_t) { return Bf(std::floor(Fl(a))); }, 32, true},
        {311, 1, [](uint32_t a, uint32_t, uint32_t) { return Bf(1.0f / Fl(a)); }, 32, true, false,
         1e-6f},
        {318, 1, [](uint32_t a, uint32_t, uint32_t) { return Bf(std::sqrt(Fl(a))); }, 32, true,
         false, 1e-6f},
        {343, 2, [](uint32_t a, uint32_t b, uint32_t) { return Bf(std::pow(Fl(a), Fl(b))); }, 32,
         true, false, 1e-5f},
        {359, 2, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(S(b) / S(a)); }, 32, false,
         true},
        {360, 2, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t(S(b) % S(a)); }, 32, false,
         true},
        {361, 2, [](uint32_t a, uint32_t b, uint32_t) { return b / a; }, 32, false, true},
        {363, 3, [](uint32_t a, uint32_t b, uint32_t c) { return Bf(Fl(a) * Fl(b) + Fl(c)); }, 32,
         true, false, 1e-6f},
        {382, 2, [](uint32_t a, uint32_t b, uint32_t) { return Fl(a) >= Fl(b) ? a : b; }, 32,
         true},
        {390, 2, [](uint32_t a, uint32_t b, uint32_t) { return S(a) < S(b) ? a : b; }},
    };
}

TEST(Kind16Encoding, ResultsMatchHostArithmeticOnTheInterpreter) {
    std::mt19937 random(16);
    for (uint32_t family : {9u, 12u}) {
        for (uint8_t width : {8, 16}) {
            for (const RunCase& c : RunCases()) {
                SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " SIMD" << int(width)
                                                << " family " << family);
                KindKit k(family);
                Kind16Instruction* i = Make(k, c.opcode, width);
                ASSERT_NE(i, nullptr);
                ASSERT_EQ(k.Encode(i), kStatusOk);
                EuInterpreter eu(static_cast<int32_t>(family));
                uint32_t in[3][16];
                for (uint32_t s = 0; s < 3; ++s) {
                    for (uint32_t ch = 0; ch < width; ++ch) {
                        uint32_t v = random();
                        if (c.positive) v = Bf(0.5f + 7.5f * float(random() % 10000) / 10000.0f);
                        if (c.integers) v = 1 + random() % 100;
                        in[s][ch] = v;
                        eu.Write<uint32_t>(kSrc[s] + ch / 8, ch % 8, v);
                    }
                }
                ASSERT_TRUE(k.Run(&eu));
                const uint32_t mask = c.resultBits == 32 ? 0xFFFFFFFFu : (1u << c.resultBits) - 1;
                for (uint32_t ch = 0; ch < width; ++ch) {
                    const uint32_t expected = c.host(in[0][ch], in[1][ch], in[2][ch]) & mask;
                    const uint32_t got = eu.Read<uint32_t>(kDst + ch / 8, ch % 8) & mask;
                    if (c.tolerance != 0)
                        EXPECT_NEAR(Fl(got), Fl(expected), std::fabs(Fl(expected)) * c.tolerance)
                            << "channel " << ch;
                    else
                        EXPECT_EQ(got, expected) << "channel " << ch;
                }
            }
        }
    }
}

TEST(Kind16Encoding, NarrowTypesAtSimd16GoOutAsTwoHalves) {
    KindKit k(12);
    Kind16Instruction* add = Make(k, 347, 16);
    ASSERT_EQ(k.Encode(add), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    NativeInstructionReader* r = k.builder.emitter->Reader();
    for (uint32_t half = 0; half < 2; ++half) {
        const uint8_t* bytes = k.At(half);
        EXPECT_EQ(bytes[0] & 0x7F, kOpAdd);
        EXPECT_EQ(GetBits(bytes, 23, 21), 3u);
        EXPECT_EQ(GetBits(bytes, 13, 12), half);
        r->instruction = bytes;
        r->DecodeOpcode();
        EXPECT_EQ(r->GetDestinationRegister(), kDst + half);
        EXPECT_EQ(r->GetDestinationType(), uint32_t{kTypeW});
    }
    // A 32-bit add stays one instruction.
    KindKit k2(12);
    ASSERT_EQ(k2.Encode(Make(k2, 344, 16)), kStatusOk);
    EXPECT_EQ(k2.InstructionCount(), 1u);
}

TEST(Kind16Encoding, PredicatedMoveBringsTheOldValueFirst) {
    KindKit k(12);
    Kind16Instruction* move = Make(k, 301, 16, 1);
    move->ExtraSource(0).value = 0;  // f0.0
    move->AddPreservedDestinationSources();
    ASSERT_EQ(move->tiedSourceCount, 1);
    SetRegister(move->Source(move->FirstTiedSource()), 30);
    ASSERT_EQ(k.Encode(move), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    EuInterpreter eu(12);
    for (uint32_t ch = 0; ch < 16; ++ch) {
        eu.Write<uint32_t>(kSrc[0] + ch / 8, ch % 8, 100 + ch);
        eu.Write<uint32_t>(30 + ch / 8, ch % 8, 200 + ch);
    }
    eu.state().flags[0] = 0x00F0;
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 16; ++ch) {
        const bool on = ch >= 4 && ch < 8;
        EXPECT_EQ(eu.Read<uint32_t>(kDst + ch / 8, ch % 8), on ? 100 + ch : 200 + ch) << ch;
    }
}

// (Subtractions negating source 1 without an IR negate flag are covered by
// the interpreter table above.)
TEST(Kind16Encoding, ImmediatesGoLast) {
    KindKit k2(12);
    Kind16Instruction* a = Make(k2, 334, 8);
    a->SetSourceImmediate(1, 0xF0F0, nullptr);
    ASSERT_EQ(k2.Encode(a), kStatusOk);
    EuInterpreter eu(12);
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<uint32_t>(kSrc[0], ch, 0xFFFF0070u + ch);
    ASSERT_TRUE(k2.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch)
        EXPECT_EQ(eu.Read<uint32_t>(kDst, ch), 0x70u);
}

TEST(Kind16Encoding, ImmediateLoadsAndEmptyEncodings) {
    for (bool saturate : {false, true}) {
        KindKit k(12);
        Kind16Instruction* load = Make(k, 250, 8);
        load->SetSourceImmediate(0, Bits(1.5f), nullptr);
        if (saturate) load->Destination(0).subRegister |= kOperandSaturate;
        ASSERT_EQ(k.Encode(load), kStatusOk);
        NativeInstructionReader* r = k.builder.emitter->Reader();
        r->instruction = k.At(0);
        r->DecodeOpcode();
        EXPECT_EQ(r->GetDestinationType(), saturate ? uint32_t{kTypeF} : uint32_t{kTypeUD});
        EuInterpreter eu(12);
        ASSERT_TRUE(k.Run(&eu));
        EXPECT_EQ(eu.Read<uint32_t>(kDst, 3), saturate ? Bits(1.0f) : Bits(1.5f));
    }
    KindKit k(12);
    EXPECT_EQ(k.Encode(Make(k, 371, 8)), kStatusOk);
    EXPECT_EQ(k.Encode(Make(k, 372, 16)), kStatusOk);
    EXPECT_EQ(k.Encode(Make(k, 301, 4)), kStatusFailed);
    EXPECT_EQ(k.Encode(Make(k, 344, 32)), kStatusFailed);
    EXPECT_EQ(k.InstructionCount(), 0u);
}

TEST(Kind16Encoding, SelectReadsItsFlagAndInvertsOnRequest) {
    for (uint8_t invert : {0, 1}) {
        KindKit k(12);
        Kind16Instruction* select = Make(k, 374, 16);
        select->ExtraSource(0).value = 1;  // f0.1
        select->SetIndirectAddressComponent(invert);
        ASSERT_EQ(k.Encode(select), kStatusOk);
        EuInterpreter eu(12);
        for (uint32_t ch = 0; ch < 16; ++ch) {
            eu.Write<uint32_t>(kSrc[0] + ch / 8, ch % 8, 1);
            eu.Write<uint32_t>(kSrc[1] + ch / 8, ch % 8, 2);
        }
        eu.state().flags[0] = 0x0F0Fu << 16;
        ASSERT_TRUE(k.Run(&eu));
        for (uint32_t ch = 0; ch < 16; ++ch) {
            const bool flag = ((0x0F0Fu >> ch) & 1) != invert;
            EXPECT_EQ(eu.Read<uint32_t>(kDst + ch / 8, ch % 8), flag ? 1u : 2u) << ch;
        }
    }
}

TEST(Kind16Encoding, QuadDifferences) {
    KindKit k(12);
    Kind16Instruction* dx = Make(k, 319, 8);
    ASSERT_EQ(k.Encode(dx), kStatusOk);
    EuInterpreter eu(12);
    const float values[8] = {1, 4, 9, 16, 2, 3, 5, 7};
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<float>(kSrc[0], ch, values[ch]);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        const uint32_t base = ch & ~3u;
        EXPECT_EQ(eu.Read<float>(kDst, ch), values[base + 1] - values[base]) << ch;
    }
}

TEST(Kind16Encoding, CarryMaskChainAndPlaneFields) {
    KindKit k(12);
    Kind16Instruction* carry = Make(k, 377, 8);
    carry->ExtraDestination(0).value = 2;  // f1.0
    ASSERT_EQ(k.Encode(carry), kStatusOk);
    const uint8_t* add = k.At(0);
    EXPECT_EQ(add[0] & 0x7F, kOpAdd);
    EXPECT_EQ(GetBits(add, 27, 24), 8u);

    KindKit k2(12);
    Kind16Instruction* in = Make(k2, 380, 8);
    in->ExtraSource(0).value = 0;
    ASSERT_EQ(k2.Encode(in), kStatusOk);
    ASSERT_EQ(k2.InstructionCount(), 2u);
    EXPECT_EQ(GetBits(k2.At(0), 19, 16), 0u);
    EXPECT_EQ(GetBits(k2.At(1), 19, 16), 1u);
    EXPECT_EQ(GetBits(k2.At(1), 127, 96), 0xFFFFFFFFu);

    KindKit k3(12);
    Kind16Instruction* chain = Make(k3, 335, 8);
    for (uint32_t s = 0; s < 5; ++s) SetRegister(chain->Source(s), 20 + s);
    SetRegister(chain->Source(2), 21);  // the pair (2, 1) is skipped
    ASSERT_EQ(k3.Encode(chain), kStatusOk);
    ASSERT_EQ(k3.InstructionCount(), 3u);  // MOV, AND of (1, 0), AND of (3, 2)
    EXPECT_EQ(k3.OpcodeAt(0), kOpMove);
    EXPECT_EQ(k3.OpcodeAt(1), kOpAnd);
    EXPECT_EQ(k3.OpcodeAt(2), kOpAnd);
    EXPECT_EQ(GetBits(k3.At(1), 23, 21), 0u);

    KindKit k4(12);
    Kind16Instruction* plane = Make(k4, 704, 16);
    ASSERT_EQ(k4.Encode(plane), kStatusOk);
    EXPECT_EQ(k4.OpcodeAt(0), kOpPlane);
    EXPECT_EQ(k4.Encode(Make(k4, 703, 4)), kStatusFailed);
    EXPECT_EQ(k4.InstructionCount(), 1u);
}

}  // namespace

}  // namespace ir_kind16_encode_test
