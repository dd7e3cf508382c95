// The EU interpreter against host arithmetic: every ALU instruction the back
// end emits, at SIMD widths 8, 16 and 32, per core family, with predication,
// masks, regions and conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <random>
#include <vector>

#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/native/native_test_support.h"

namespace {

constexpr uint32_t kSrc[3] = {10, 20, 30};
constexpr uint32_t kDst = 40;

struct Code {
    std::vector<uint8_t> bytes;
    void Add(const uint8_t* instruction) {
        bytes.insert(bytes.end(), instruction, instruction + 16);
    }
};

union Lane {
    uint32_t u;
    int32_t d;
    float f;
};

struct AluCase {
    const char* name;
    uint32_t opcode;
    uint32_t condition;  // condition modifier or math function
    uint32_t sources;
    uint32_t srcType, dstType;
    std::function<Lane(Lane, Lane, Lane)> host;
    bool threeSource = false;
    // Inputs are drawn from a small positive range when set (division, logs).
    bool positive = false;
};

Lane U(uint32_t v) {
    Lane l;
    l.u = v;
    return l;
}
Lane D(int32_t v) {
    Lane l;
    l.d = v;
    return l;
}
Lane F(float v) {
    Lane l;
    l.f = v;
    return l;
}

std::vector<AluCase> Cases() {
    using L = Lane;
    return {
        {"add.d", kOpAdd, 0, 2, kTypeD, kTypeD,
         [](L a, L b, L) { return D(static_cast<int32_t>(a.u + b.u)); }},
        {"add.f", kOpAdd, 0, 2, kTypeF, kTypeF, [](L a, L b, L) { return F(a.f + b.f); }},
        {"mul.d", kOpMultiply, 0, 2, kTypeD, kTypeD, [](L a, L b, L) { return U(a.u * b.u); }},
        {"mul.f", kOpMultiply, 0, 2, kTypeF, kTypeF, [](L a, L b, L) { return F(a.f * b.f); }},
        {"mach.d", kOpMultiplyHigh, 0, 2, kTypeD, kTypeD,
         [](L a, L b, L) { return D(static_cast<int32_t>((int64_t{a.d} * b.d) >> 32)); }},
        {"mach.ud", kOpMultiplyHigh, 0, 2, kTypeUD, kTypeUD,
         [](L a, L b, L) { return U(static_cast<uint32_t>((uint64_t{a.u} * b.u) >> 32)); }},
        {"and", kOpAnd, 0, 2, kTypeUD, kTypeUD, [](L a, L b, L) { return U(a.u & b.u); }},
        {"or", kOpOr, 0, 2, kTypeUD, kTypeUD, [](L a, L b, L) { return U(a.u | b.u); }},
        {"xor", kOpXor, 0, 2, kTypeUD, kTypeUD, [](L a, L b, L) { return U(a.u ^ b.u); }},
        {"not", kOpNot, 0, 1, kTypeUD, kTypeUD, [](L a, L, L) { return U(~a.u); }},
        {"shl", kOpShl, 0, 2, kTypeUD, kTypeUD, [](L a, L b, L) { return U(a.u << (b.u & 31)); }},
        {"shr", kOpShr, 0, 2, kTypeD, kTypeD, [](L a, L b, L) { return U(a.u >> (b.u & 31)); }},
        {"asr", kOpAsr, 0, 2, kTypeD, kTypeD, [](L a, L b, L) { return D(a.d >> (b.u & 31)); }},
        {"sel.l.f", kOpSelect, 5, 2, kTypeF, kTypeF, [](L a, L b, L) { return a.f < b.f ? a : b; }},
        {"sel.ge.d", kOpSelect, 4, 2, kTypeD, kTypeD,
         [](L a, L b, L) { return a.d >= b.d ? a : b; }},
        {"cmp.g.f", kOpCompare, 3, 2, kTypeF, kTypeD,
         [](L a, L b, L) { return D(a.f > b.f ? -1 : 0); }},
        {"cmp.le.d", kOpCompare, 6, 2, kTypeD, kTypeD,
         [](L a, L b, L) { return D(a.d <= b.d ? -1 : 0); }},
        {"cmp.z.ud", kOpCompare, 1, 2, kTypeUD, kTypeUD,
         [](L a, L b, L) { return D(a.u == b.u ? -1 : 0); }},
        {"cmp.nz.f", kOpCompare, 2, 2, kTypeF, kTypeF,
         [](L a, L b, L) { return D(a.f != b.f ? -1 : 0); }},
        {"addc", kOpAddCarry, 0, 2, kTypeUD, kTypeUD, [](L a, L b, L) { return U(a.u + b.u); }},
        {"subb", kOpSubtractBorrow, 0, 2, kTypeUD, kTypeUD,
         [](L a, L b, L) { return U(a.u - b.u); }},
        {"bfrev", kOpBitFieldReverse, 0, 1, kTypeUD, kTypeUD,
         [](L a, L, L) {
             uint32_t r = 0;
             for (int i = 0; i < 32; ++i) r |= ((a.u >> i) & 1u) << (31 - i);
             return U(r);
         }},
        {"cbit", kOpCountBits, 0, 1, kTypeUD, kTypeUD,
         [](L a, L, L) { return U(static_cast<uint32_t>(__builtin_popcount(a.u))); }},
        {"lzd", kOpLeadingZeros, 0, 1, kTypeUD, kTypeUD,
         [](L a, L, L) { return U(a.u ? static_cast<uint32_t>(__builtin_clz(a.u)) : 32u); }},
        {"fbl", kOpFirstBitLow, 0, 1, kTypeUD, kTypeUD,
         [](L a, L, L) { return U(a.u ? static_cast<uint32_t>(__builtin_ctz(a.u)) : ~0u); }},
        {"fbh.d", kOpFirstBitHigh, 0, 1, kTypeD, kTypeUD,
         [](L a, L, L) {
             const uint32_t x = a.d < 0 ? ~a.u : a.u;
             return U(x ? static_cast<uint32_t>(__builtin_clz(x)) : ~0u);
         }},
        {"bfi1", kOpBitFieldInsert1, 0, 2, kTypeUD, kTypeUD,
         [](L a, L b, L) {
             return U(static_cast<uint32_t>(((1ull << (a.u & 31)) - 1) << (b.u & 31)));
         }},
        {"math.inv", kOpMath, 1, 1, kTypeF, kTypeF, [](L a, L, L) { return F(1.0f / a.f); }, false,
         true},
        {"math.sqrt", kOpMath, 4, 1, kTypeF, kTypeF, [](L a, L, L) { return F(std::sqrt(a.f)); },
         false, true},
        {"math.rsq", kOpMath, 5, 1, kTypeF, kTypeF,
         [](L a, L, L) { return F(1.0f / std::sqrt(a.f)); }, false, true},
        {"math.log", kOpMath, 2, 1, kTypeF, kTypeF, [](L a, L, L) { return F(std::log2(a.f)); },
         false, true},
        {"math.exp", kOpMath, 3, 1, kTypeF, kTypeF, [](L a, L, L) { return F(std::exp2(a.f)); },
         false, true},
        {"math.sin", kOpMath, 6, 1, kTypeF, kTypeF, [](L a, L, L) { return F(std::sin(a.f)); }},
        {"math.cos", kOpMath, 7, 1, kTypeF, kTypeF, [](L a, L, L) { return F(std::cos(a.f)); }},
        {"math.pow", kOpMath, 10, 2, kTypeF, kTypeF,
         [](L a, L b, L) { return F(std::pow(a.f, b.f)); }, false, true},
        {"math.fdiv", kOpMath, 9, 2, kTypeF, kTypeF, [](L a, L b, L) { return F(a.f / b.f); },
         false, true},
        {"math.quotient", kOpMath, 12, 2, kTypeD, kTypeD, [](L a, L b, L) { return D(a.d / b.d); },
         false, true},
        {"math.remainder", kOpMath, 13, 2, kTypeUD, kTypeUD,
         [](L a, L b, L) { return U(a.u % b.u); }, false, true},
        {"mov.f.d", kOpMove, 0, 1, kTypeF, kTypeD,
         [](L a, L, L) {
             if (std::isnan(a.f)) return D(0);
             if (a.f >= 2147483648.0f) return D(INT32_MAX);
             if (a.f <= -2147483648.0f) return D(INT32_MIN);
             return D(static_cast<int32_t>(a.f));
         }},
        {"mov.d.f", kOpMove, 0, 1, kTypeD, kTypeF,
         [](L a, L, L) { return F(static_cast<float>(a.d)); }},
        {"mov.ud.uw", kOpMove, 0, 1, kTypeUD, kTypeUD, [](L a, L, L) { return a; }},
        {"rndd", kOpRoundDown, 0, 1, kTypeF, kTypeF, [](L a, L, L) { return F(std::floor(a.f)); }},
        {"rnde", kOpRoundEven, 0, 1, kTypeF, kTypeF,
         [](L a, L, L) { return F(std::nearbyint(a.f)); }},
        {"frc", kOpFrac, 0, 1, kTypeF, kTypeF, [](L a, L, L) { return F(a.f - std::floor(a.f)); }},
        {"mad.f", kOpMultiplyAdd, 0, 3, kTypeF, kTypeF,
         [](L a, L b, L c) { return F(b.f * c.f + a.f); }, true},
        {"lrp.f", kOpLinearInterpolate, 0, 3, kTypeF, kTypeF,
         [](L a, L b, L c) { return F(a.f * b.f + (1.0f - a.f) * c.f); }, true},
        {"bfe.ud", kOpBitFieldExtract, 0, 3, kTypeUD, kTypeUD,
         [](L w, L o, L v) {
             const uint32_t width = w.u & 31, off = o.u & 31;
             if (width == 0) return U(0);
             if (width + off >= 32) return U(v.u >> off);
             return U((v.u >> off) & ((1u << width) - 1));
         },
         true},
        {"bfe.d", kOpBitFieldExtract, 0, 3, kTypeD, kTypeD,
         [](L w, L o, L v) {
             const uint32_t width = w.u & 31, off = o.u & 31;
             if (width == 0) return D(0);
             if (width + off >= 32) return D(v.d >> off);
             return D(static_cast<int32_t>(v.u << (32 - width - off)) >> (32 - width));
         },
         true},
        {"bfi2.ud", kOpBitFieldInsert2, 0, 3, kTypeUD, kTypeUD,
         [](L m, L i, L b) {
             const uint32_t shifted = m.u == 0 ? 0u : i.u << __builtin_ctz(m.u);
             return U((m.u & shifted) | (~m.u & b.u));
         },
         true},
    };
}

Lane RandomLane(std::mt19937& random, uint32_t type, bool positive) {
    if (type == kTypeF) {
        std::uniform_real_distribution<float> dist(positive ? 0.25f : -100.0f, 100.0f);
        return F(dist(random));
    }
    if (positive) return U(1 + random() % 1000);
    return U(static_cast<uint32_t>(random()));
}

class EuAluTest : public ::testing::TestWithParam<int32_t> {};

TEST_P(EuAluTest, MatchesHostArithmetic) {
    const int32_t family = GetParam();
    NativeKit kit(family);
    std::mt19937 random(static_cast<uint32_t>(family));
    for (const AluCase& c : Cases()) {
        for (uint32_t width : {8u, 16u, 32u}) {
            if (c.threeSource && width == 32) continue;
            EuInterpreter eu(family);
            Lane in[3][32];
            for (uint32_t k = 0; k < 3; ++k)
                for (uint32_t ch = 0; ch < 32; ++ch) {
                    in[k][ch] = RandomLane(random, c.srcType, c.positive);
                    eu.Write<uint32_t>(kSrc[k] + ch / 8, ch % 8, in[k][ch].u);
                }
            Code code;
            if (c.threeSource) {
                NativeVectorInstructionWriter* w = kit.vector;
                w->ResetToThreeSource();
                w->SetOpcode(c.opcode);
                w->SetExecutionSize(ExecutionSizeCode(width));
                w->SetThreeSourceDestination(0, kDst, 0, c.dstType);
                for (uint32_t k = 0; k < 3; ++k)
                    w->SetThreeSourceRegister(k, 1, kSrc[k], 0, c.srcType);
                code.Add(w->instruction);
            } else {
                NativeInstructionWriter* w = kit.region;
                w->ResetToNop();
                w->SetOpcode(c.opcode);
                w->SetExecutionSize(ExecutionSizeCode(width));
                w->SetConditionOrFunction(c.condition);
                w->SetDestinationRegister(kFileGeneral, kDst, 0, c.dstType);
                for (uint32_t k = 0; k < c.sources; ++k)
                    w->SetSourceRegister(k, kFileGeneral, kSrc[k], 0, c.srcType);
                if (c.opcode == kOpMath && c.sources == 1)
                    w->SetSourceArchitectureRegister(1, 0, 0);
                code.Add(w->instruction);
            }
            ASSERT_TRUE(eu.Run(code.bytes.data(), static_cast<uint32_t>(code.bytes.size())))
                << c.name << ": " << eu.Error();
            for (uint32_t ch = 0; ch < width; ++ch) {
                const Lane expected = c.host(in[0][ch], in[1][ch], in[2][ch]);
                const Lane got = U(eu.Read<uint32_t>(kDst + ch / 8, ch % 8));
                if (c.dstType == kTypeF && c.opcode == kOpMath && c.condition != 9 &&
                    got.u != expected.u) {
                    EXPECT_NEAR(got.f, expected.f, std::fabs(expected.f) * 1e-6f + 1e-6f)
                        << c.name << " ch " << ch;
                } else {
                    EXPECT_EQ(got.u, expected.u) << c.name << " width " << width << " ch " << ch;
                }
            }
            for (uint32_t ch = width; ch < 32; ++ch)
                ASSERT_EQ(eu.Read<uint32_t>(kDst + ch / 8, ch % 8), 0u)
                    << c.name << " wrote beyond its width";
            if (c.opcode == kOpCompare) {
                uint32_t flags = 0;
                for (uint32_t ch = 0; ch < width; ++ch)
                    if (c.host(in[0][ch], in[1][ch], in[2][ch]).d) flags |= 1u << ch;
                EXPECT_EQ(eu.state().flags[0], flags) << c.name;
            }
            if (c.opcode == kOpAddCarry || c.opcode == kOpSubtractBorrow) {
                for (uint32_t ch = 0; ch < width && ch < 8; ++ch) {
                    uint32_t carry;
                    memcpy(&carry, eu.state().accumulator + 4 * ch, 4);
                    const bool expected = c.opcode == kOpAddCarry
                                              ? (uint64_t{in[0][ch].u} + in[1][ch].u) >> 32
                                              : in[0][ch].u < in[1][ch].u;
                    EXPECT_EQ(carry, expected ? 1u : 0u) << c.name;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, EuAluTest, ::testing::Values(9, 10, 11, 12));

// Predication, no-mask, immediates, regions, saturation and flags as a
// condition modifier.
TEST(EuInterpreter, PredicationRegionsAndModifiers) {
    for (int32_t family : {9, 11}) {
        NativeKit kit(family);
        NativeInstructionWriter* w = kit.region;
        EuInterpreter eu(family);
        for (uint32_t ch = 0; ch < 16; ++ch)
            eu.Write<int32_t>(10 + ch / 8, ch % 8, static_cast<int32_t>(ch) - 8);
        Code code;
        // cmp.l f0.0 null r10 0 (16 channels)
        w->ResetToNop();
        w->SetOpcode(kOpCompare);
        w->SetExecutionSize(4);
        w->SetConditionOrFunction(5);
        w->SetDestinationArchitectureRegister(0, 0);
        w->SetSourceRegister(0, kFileGeneral, 10, 0, kTypeD);
        w->SetSourceImmediate(1, 0u, kTypeD);
        code.Add(w->instruction);
        // (+f0.0) mov r20 -r10 ; (-f0.0) mov r20 r10 with saturate into UW
        for (uint32_t inverse : {0u, 1u}) {
            w->ResetToNop();
            w->SetOpcode(kOpMove);
            w->SetExecutionSize(4);
            w->SetPredicate(1, inverse);
            w->SetDestinationRegister(kFileGeneral, 20, 0, kTypeD);
            w->SetSourceRegister(0, kFileGeneral, 10, 0, kTypeD);
            w->SetSourceNegate(0, inverse ? 0 : 1);
            code.Add(w->instruction);
        }
        // mov r30<2> r10.1<0;1,0> 8 channels: a scalar replicated into a strided destination.
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetDestinationRegister(kFileGeneral, 30, 0, kTypeD);
        SetBits(w->instruction, 62, 61, 2);
        w->SetSourceRegister(0, kFileGeneral, 10, 1, kTypeD);
        EncodeSourceRegion(w, 0, 0, 1, 0);
        code.Add(w->instruction);
        // add.sat r40:f r10:d 0.25 ; float saturation
        w->ResetToNop();
        w->SetOpcode(kOpAdd);
        w->SetExecutionSize(3);
        w->SetSaturate(1);
        w->SetDestinationRegister(kFileGeneral, 40, 0, kTypeF);
        w->SetSourceRegister(0, kFileGeneral, 10, 0, kTypeD);
        w->SetSourceImmediateFloat(1, kTypeF, {}, 8.25f);
        code.Add(w->instruction);
        // add.nz.f1.0 r50 r10 8 writes the flag from the result.
        w->ResetToNop();
        w->SetOpcode(kOpAdd);
        w->SetExecutionSize(4);
        w->SetConditionOrFunction(2);
        w->SetFlagRegister(2);
        w->SetDestinationRegister(kFileGeneral, 50, 0, kTypeD);
        w->SetSourceRegister(0, kFileGeneral, 10, 0, kTypeD);
        w->SetSourceImmediate(1, 8u, kTypeD);
        code.Add(w->instruction);
        // mov (8) r60:w vector immediate
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetDestinationRegister(kFileGeneral, 60, 0, kTypeW);
        w->SetSourceImmediate(0, 0x7654fe10u, kTypeDF);
        code.Add(w->instruction);
        // mov (8) r61:f vector-float immediate (1.0, -0.0, 0.1875, -15.5):
        // component c of channel c % 4.
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetDestinationRegister(kFileGeneral, 61, 0, kTypeF);
        w->SetSourceImmediate(0, 0xef088030u, kTypeB);
        code.Add(w->instruction);

        ASSERT_TRUE(eu.Run(code.bytes.data(), static_cast<uint32_t>(code.bytes.size()), 0xffff))
            << eu.Error();
        EXPECT_EQ(eu.state().flags[0], 0x00ffu);
        for (uint32_t ch = 0; ch < 16; ++ch) {
            const int32_t x = static_cast<int32_t>(ch) - 8;
            EXPECT_EQ(eu.Read<int32_t>(20 + ch / 8, ch % 8), std::abs(x)) << ch;
            EXPECT_EQ(eu.Read<int32_t>(50 + ch / 8, ch % 8), x + 8);
        }
        EXPECT_EQ(eu.state().flags[1], 0xfffeu);
        for (uint32_t ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(eu.Read<int32_t>(30, 2 * ch), -7);
            EXPECT_EQ(eu.Read<int32_t>(30, 2 * ch + 1), 0);
            const float expected =
                std::clamp(static_cast<float>(static_cast<int32_t>(ch) - 8) + 8.25f, 0.0f, 1.0f);
            EXPECT_EQ(eu.Read<float>(40, ch), expected);
        }
        const int16_t vector[8] = {0, 1, -2, -1, 4, 5, 6, 7};
        for (uint32_t ch = 0; ch < 8; ++ch) EXPECT_EQ(eu.Read<int16_t>(60, ch), vector[ch]);
        const float floats[4] = {1.0f, -0.0f, 0.1875f, -15.5f};
        for (uint32_t ch = 0; ch < 8; ++ch) {
            EXPECT_EQ(eu.Read<float>(61, ch), floats[ch % 4]) << ch;
            EXPECT_EQ(std::signbit(eu.Read<float>(61, ch)), std::signbit(floats[ch % 4])) << ch;
        }
    }
}

TEST(EuInterpreter, ExecutionMaskAndNoMask) {
    NativeKit kit(12);
    NativeInstructionWriter* w = kit.region;
    EuInterpreter eu(12);
    Code code;
    for (uint32_t noMask : {0u, 1u}) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetMaskControl(noMask);
        w->SetDestinationRegister(kFileGeneral, 20 + noMask, 0, kTypeUD);
        w->SetSourceImmediate(0, 5u, kTypeUD);
        code.Add(w->instruction);
    }
    ASSERT_TRUE(eu.Run(code.bytes.data(), 32, 0x0f)) << eu.Error();
    for (uint32_t ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(eu.Read<uint32_t>(20, ch), ch < 4 ? 5u : 0u);
        EXPECT_EQ(eu.Read<uint32_t>(21, ch), 5u);
    }
}

// An instruction reads all its sources before it writes its destination: a
// SIMD16 add over its own scalar (the global-id sequence reads the base it
// multiplied into D.0 while writing D) and a SIMD16 widening of sixteen
// words into the two registers that hold them (the thread-id expansion).
// Read channel by channel after earlier channels' writes, both come out
// wrong from channel 1 on.
TEST(EuInterpreter, AnInstructionReadsItsSourcesBeforeItWritesItsDestination) {
    const struct {
        const char* name;
        uint32_t opcode;
        uint32_t src0Type;  // source 0 is the destination register
        bool scalar;        // source 0 is D.0 replicated
        bool withOffsets;   // source 1: r10-r11, 3 ch + 5
    } cases[] = {
        {"add over its own scalar", kOpAdd, kTypeUD, true, true},
        {"words widened in place", kOpMove, kTypeUW, false, false},
    };
    for (int32_t family : {9, 10, 11, 12})
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.name << ", family " << family);
            NativeKit kit(family);
            NativeInstructionWriter* w = kit.region;
            EuInterpreter eu(family);
            for (uint32_t ch = 0; ch < 16; ++ch) {
                eu.Write<uint32_t>(10 + ch / 8, ch % 8, 3 * ch + 5);
                if (c.src0Type == kTypeUW) eu.Write<uint16_t>(kDst, ch, uint16_t(100 + ch));
            }
            if (c.scalar) eu.Write<uint32_t>(kDst, 0, 7);
            w->ResetToNop();
            w->SetOpcode(c.opcode);
            w->SetExecutionSize(4);
            w->SetDestinationRegister(kFileGeneral, kDst, 0, kTypeUD);
            w->SetSourceRegister(0, kFileGeneral, kDst, 0, c.src0Type);
            if (c.scalar) EncodeSourceRegion(w, 0, 0, 1, 0);
            if (c.withOffsets) w->SetSourceRegister(1, kFileGeneral, 10, 0, kTypeUD);
            Code code;
            code.Add(w->instruction);
            ASSERT_TRUE(eu.Run(code.bytes.data(), 16, 0xffff)) << eu.Error();
            for (uint32_t ch = 0; ch < 16; ++ch)
                EXPECT_EQ(eu.Read<uint32_t>(kDst + ch / 8, ch % 8),
                          c.scalar ? 7 + 3 * ch + 5 : 100 + ch)
                    << "channel " << ch;
        }
}

TEST(EuInterpreter, RefusesWhatItDoesNotModel) {
    NativeKit kit(9);
    NativeInstructionWriter* w = kit.region;
    struct Case {
        std::function<void()> build;
        const char* message;
    };
    const Case cases[] = {
        {[&] {
             w->ResetToNop();
             w->SetOpcode(0x5e);
         },
         "unsupported opcode 94"},
        {[&] {
             w->ResetToSend();
             w->SetConditionOrFunction(2);
             w->SetSourceImmediate(1, 1u << 25, kTypeUD);
         },
         "sampler message without a sampler"},
        {[&] {
             w->ResetToNop();
             w->SetOpcode(kOpMove);
             w->SetDestinationRegisterFile(1);
             w->SetPredicate(2, 0);
         },
         "unsupported predicate control 2"},
        {[&] {
             w->ResetToNop();
             w->SetOpcode(kOpIf);
             w->SetJumpOffset(100);
         },
         "still waiting"},
    };
    for (const Case& c : cases) {
        c.build();
        std::vector<uint8_t> code(w->instruction, w->instruction + 16);
        code.resize(16 * 60);  // room for the jump
        // A channel stays behind at the if's else position when the jump skips it.
        EuInterpreter eu(9);
        if (std::string(c.message) == "still waiting") {
            // The if leaves channels 4-7 waiting at byte 800; a jump of the
            // whole thread past that point loses them.
            SetBits(code.data(), 19, 16, 1);
            SetBits(code.data(), 23, 21, 3);
            eu.state().flags[0] = 0x0f;
            w->ResetToNop();
            w->SetOpcode(kOpJumpIndirect);
            w->SetSourceImmediate(1, 200u, kTypeD);
            memcpy(code.data() + 16, w->instruction, 16);
        }
        EXPECT_FALSE(eu.Run(code.data(), static_cast<uint32_t>(code.size())));
        EXPECT_NE(eu.Error().find(c.message), std::string::npos) << eu.Error();
    }
}

}  // namespace
