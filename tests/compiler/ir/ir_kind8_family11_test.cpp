// Kind 8 on families 11 and later: the multiplies, multiply-adds, carries and
// half-float conversions against host arithmetic on the EU interpreter, and
// the double-precision division, reciprocal and square root (kind 8 in
// vector mode, kind 16 per channel) against host IEEE arithmetic, with their
// step structure and fields.
#include <gtest/gtest.h>

#include <cfenv>
#include <cmath>
#include <functional>
#include <limits>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/ir_kind8.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace ir_kind8_family11_test {

namespace {

constexpr uint32_t kSrc[4] = {10, 12, 14, 16};
constexpr uint32_t kDst = 40;
constexpr uint32_t kLow = 50;

Kind8Instruction* Make(KindKit& k, uint32_t opcode, uint8_t predicated = 0) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind8Instruction(&k.arena.arena, opcode, 8, 1, predicated, &i, k.platform),
              kStatusOk)
        << opcode;
    auto* instruction = static_cast<Kind8Instruction*>(k.Hold(i));
    if (instruction == nullptr) return nullptr;
    for (uint32_t s = 0; s < instruction->sourceCount; ++s) {
        SetRegister(instruction->Source(s), kSrc[s]);
        instruction->Source(s).channel = kIdentitySwizzle;
    }
    SetRegister(instruction->Destination(0), kDst);
    instruction->Destination(0).channel = kFullWriteMask;
    if (instruction->destinationCount > 1) {
        SetRegister(instruction->Destination(1), kLow);
        instruction->Destination(1).channel = kFullWriteMask;
    }
    return instruction;
}

TEST(Kind8Family11, IntegerOperationsMatchHostArithmetic) {
    struct Case {
        uint32_t opcode;
        std::function<uint32_t(uint32_t, uint32_t, uint32_t)> high;  // destination 0
        std::function<uint32_t(uint32_t, uint32_t)> low;             // destination 1
    };
    const Case cases[] = {
        {173,
         [](uint32_t a, uint32_t b, uint32_t) {
             return uint32_t((int64_t(int32_t(a)) * int32_t(b)) >> 32);
         },
         [](uint32_t a, uint32_t b) { return a * b; }},
        {174, [](uint32_t a, uint32_t b, uint32_t) { return uint32_t((uint64_t{a} * b) >> 32); },
         [](uint32_t a, uint32_t b) { return a * b; }},
        {181, [](uint32_t a, uint32_t b, uint32_t c) { return a * b + c; }, nullptr},
        {182, [](uint32_t a, uint32_t b, uint32_t c) { return a * b + c; }, nullptr},
        {243, [](uint32_t a, uint32_t b, uint32_t) { return a + b; },
         [](uint32_t a, uint32_t b) { return uint32_t((uint64_t{a} + b) >> 32); }},
        {244, [](uint32_t a, uint32_t b, uint32_t) { return a - b; },
         [](uint32_t a, uint32_t b) { return a < b ? 1u : 0u; }},
    };
    // Products whose high words need the full 32 x 32 bits.
    const uint32_t a[8] = {0xFFFFFFFFu, 0x80000000u, 7, 0x12345678u,
                           0,           0xFFFF0001u, 3, 0x7FFFFFFFu};
    const uint32_t b[8] = {2, 0x80000000u, 0xFFFFFFF9u, 0x9ABCDEF0u,
                           5, 0x0001FFFFu, 0,           0x7FFFFFFFu};
    for (uint32_t family : {11u, 12u}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " family " << family);
            KindKit k(family);
            Kind8Instruction* i = Make(k, c.opcode);
            ASSERT_NE(i, nullptr);
            ASSERT_EQ(k.Encode(i), kStatusOk);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t ch = 0; ch < 8; ++ch) {
                eu.Write<uint32_t>(kSrc[0], ch, a[ch]);
                eu.Write<uint32_t>(kSrc[1], ch, b[ch]);
                eu.Write<uint32_t>(kSrc[2], ch, 0x10000u * ch + 9);
            }
            ASSERT_TRUE(k.Run(&eu));
            for (uint32_t ch = 0; ch < 8; ++ch) {
                EXPECT_EQ(eu.Read<uint32_t>(kDst, ch), c.high(a[ch], b[ch], 0x10000u * ch + 9))
                    << ch;
                if (c.low) {
                    EXPECT_EQ(eu.Read<uint32_t>(kLow, ch), c.low(a[ch], b[ch])) << ch;
                }
            }
        }
    }
}

TEST(Kind8Family11, SetUpAndSequenceShapes) {
    KindKit k(11);
    // The multiply-add's second destination is placed by the encoder.
    Kind8Instruction* mad = Make(k, 181, 1);
    ASSERT_NE(mad, nullptr);
    EXPECT_EQ(mad->sourceCount, 3);
    EXPECT_EQ(mad->destinationCount, 2);
    EXPECT_EQ(mad->extraSourceCount, 1);
    EXPECT_FALSE(mad->IsFixedRegisterDestination(0));
    EXPECT_TRUE(mad->IsFixedRegisterDestination(1));
    // Carries take no predicate and span the register count.
    IRInstruction* carry = nullptr;
    ASSERT_EQ(CreateKind8Instruction(&k.arena.arena, 243, 8, 2, 1, &carry, k.platform), kStatusOk);
    k.Hold(carry);
    EXPECT_EQ(carry->extraSourceCount, 0);
    EXPECT_EQ(carry->Source(1).registerCount, 2);
    EXPECT_EQ(carry->Destination(1).registerCount, 2);

    // A multiply with high result whose low word is not wanted: MUL and MACH.
    Kind8Instruction* mul = Make(k, 174);
    mul->Destination(1).channel = 0;
    ASSERT_EQ(k.Encode(mul), kStatusOk);
    ASSERT_EQ(k.InstructionCount(), 2u);
    EXPECT_EQ(k.OpcodeAt(0), uint32_t{kOpMultiply});
    EXPECT_EQ(k.OpcodeAt(1), uint32_t{kOpMultiplyHigh});
    NativeInstructionReader* r = k.Emitter()->Reader();
    r->instruction = const_cast<uint8_t*>(k.At(0));
    r->DecodeOpcode();
    EXPECT_EQ(r->GetSourceType(1), uint32_t{kTypeUW});  // the multiplier's low words
    EXPECT_EQ(GetBit(k.At(1), 28), 1u);                 // MACH writes the accumulator
}

TEST(Kind8Family11, PartialWritesOfTheLateConversionFramesKeepTheOtherChannels) {
    // Group 49 marks the partial conversions that go through the frame.
    KindKit k11(11);
    Kind8Instruction* narrow = Make(k11, 231);
    Kind8Instruction* wide = Make(k11, 232);
    narrow->Destination(0).channel = 0x3;
    wide->Destination(0).channel = 0x3;
    EXPECT_TRUE(narrow->IsOpcodeGroup49());
    EXPECT_FALSE(wide->IsOpcodeGroup49());

    KindKit k(12);
    Kind8Instruction* toHalf = Make(k, 231);
    toHalf->Destination(0).channel = 0x5;  // x and z
    EXPECT_TRUE(toHalf->IsOpcodeGroup49());
    ASSERT_EQ(k.Encode(toHalf), kStatusOk);
    // Save, raw copy, conversion, high-half clear, restore.
    EXPECT_EQ(k.InstructionCount(), 5u);
    Kind8Instruction* back = Make(k, 232);
    SetRegister(back->Source(0), kDst);
    SetRegister(back->Destination(0), kDst + 1);
    ASSERT_EQ(k.Encode(back), kStatusOk);
    EuInterpreter eu(12);
    const float values[8] = {1.0f, -2.0f, 0.5f, 65504.0f, -0.25f, 3.0f, 1024.0f, 6.0f};
    for (uint32_t ch = 0; ch < 8; ++ch) {
        eu.Write<float>(kSrc[0], ch, values[ch]);
        eu.Write<uint32_t>(kDst, ch, 0xA5A50000u + ch);
    }
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        const bool written = ch % 2 == 0;
        SCOPED_TRACE(ch);
        if (written) {
            // The half in the low word, the high word cleared, and back.
            EXPECT_EQ(eu.Read<uint32_t>(kDst, ch) >> 16, 0u);
            EXPECT_EQ(eu.Read<float>(kDst + 1, ch), values[ch]);
        } else {
            EXPECT_EQ(eu.Read<uint32_t>(kDst, ch), 0xA5A50000u + ch);
        }
    }
}

TEST(Kind8Family11, HalfConversionFrameByDevice) {
    class Workaround : public OptionFlags {
      public:
        bool HalfConversionWorkaround() const override { return true; }
    };
    struct Case {
        uint32_t family;
        bool option;
        uint32_t toHalf, toFloat;  // instruction counts of 231 and 232
    };
    // The frame: raw copy, conversion, high-half clear; 232's frame needs no
    // copy for an identity source. Without it: clear and move, or one move.
    const Case cases[] = {{11, false, 2, 1}, {11, true, 3, 1}, {12, false, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << c.family << " option " << c.option);
        for (uint32_t opcode : {231u, 232u}) {
            KindKit k(c.family);
            Workaround workaround;
            if (c.option) k.Emitter()->backendContext = &workaround;
            ASSERT_EQ(k.Encode(Make(k, opcode)), kStatusOk);
            EXPECT_EQ(k.InstructionCount(), opcode == 231 ? c.toHalf : c.toFloat) << opcode;
        }
    }
    // Family 12 round trip of the full-width frames on the interpreter.
    KindKit k(12);
    ASSERT_EQ(k.Encode(Make(k, 231)), kStatusOk);
    Kind8Instruction* back = Make(k, 232);
    SetRegister(back->Source(0), kDst);
    SetRegister(back->Destination(0), kDst + 1);
    back->Source(0).flags |= kOperandNegate;
    ASSERT_EQ(k.Encode(back), kStatusOk);
    EuInterpreter eu(12);
    for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<float>(kSrc[0], ch, 0.75f * float(ch) - 2.0f);
    ASSERT_TRUE(k.Run(&eu));
    for (uint32_t ch = 0; ch < 8; ++ch)
        EXPECT_EQ(eu.Read<float>(kDst + 1, ch), -(0.75f * float(ch) - 2.0f)) << ch;
}

// ---- Double-precision division, reciprocal and square root -----------------

constexpr uint32_t kMathSources[4] = {10, 11, 12, 13};
constexpr uint32_t kMathDestinations = 20;  // destination d at register 20 + d
constexpr uint32_t kFlag = 0;

Kind8DoubleMathInstruction11* MakeMath(KindKit& k, uint32_t opcode, uint8_t mode) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind8DoubleMathInstruction(&k.arena.arena, opcode, 8, 1, &i, k.platform),
              kStatusOk);
    auto* m = static_cast<Kind8DoubleMathInstruction11*>(k.Hold(i));
    if (m == nullptr) return nullptr;
    m->mode = mode;
    for (uint32_t s = 0; s < 4; ++s) SetRegister(m->Source(s), kMathSources[s]);
    for (uint32_t d = 0; d < m->destinationCount; ++d)
        SetRegister(m->Destination(d), kMathDestinations + d);
    m->ExtraDestination(0).value = kFlag;
    return m;
}

// Runs one macro over four channels of doubles; the constants sit in the
// registers the creator would load them into.
struct MathRun {
    double result[4];
    uint32_t control;
};
MathRun RunMath(uint32_t opcode, uint8_t mode, const double a[4], const double b[4],
                uint32_t roundingMode, uint32_t family = 11) {
    KindKit k(family);
    Kind8DoubleMathInstruction11* m = MakeMath(k, opcode, mode);
    EXPECT_EQ(k.Encode(m), kStatusOk);
    EuInterpreter eu(static_cast<int32_t>(family));
    eu.SetLabelResolver([&k](uint32_t id, uint32_t* position) {
        return k.Emitter()->LabelPositionById(id, position);
    });
    const double constants248[2] = {0.0, 1.0}, constants249[3] = {0.0, 1.0, 0.5};
    for (uint32_t ch = 0; ch < 4; ++ch) {
        eu.Write<double>(kMathSources[0], ch, a[ch]);
        if (opcode == 248) {
            eu.Write<double>(kMathSources[1], ch, b[ch]);
            eu.Write<double>(kMathSources[2], ch, constants248[0]);
            eu.Write<double>(kMathSources[3], ch, constants248[1]);
        } else {
            for (uint32_t s = 0; s < 3; ++s)
                eu.Write<double>(kMathSources[s + 1], ch, constants249[s]);
        }
    }
    eu.state().control[0] = roundingMode << 4 | 0x100;
    MathRun run{};
    if (!k.Run(&eu, 0xFF)) return run;
    for (uint32_t ch = 0; ch < 4; ++ch) run.result[ch] = eu.Read<double>(kMathDestinations, ch);
    run.control = eu.state().control[0];
    return run;
}

bool SameDouble(double x, double y) {
    return (std::isnan(x) && std::isnan(y)) || std::memcmp(&x, &y, sizeof x) == 0;
}

// Host division and square root in a rounding mode.
double Host(uint32_t opcode, uint8_t mode, double a, double b, int rounding) {
    const int saved = std::fegetround();
    std::fesetround(rounding);
    volatile double x = a, y = b;
    const double r = opcode == 249 ? std::sqrt(x) : mode == 1 ? 1.0 / y : x / y;
    std::fesetround(saved);
    return r;
}

// Operands the refinement steps compute (not finished by the approximation).
bool Refined(uint32_t opcode, double a, double b) {
    auto moderate = [](double x) {
        return std::isnormal(x) && std::ilogb(x) > -900 && std::ilogb(x) < 900;
    };
    if (opcode == 249) return moderate(a) && a > 0;
    return moderate(a) && moderate(b) && std::abs(std::ilogb(a) - std::ilogb(b)) < 900;
}

// Family 12 takes the same class: its kind-8 instructions are the family-11
// ones, and the sequence runs on its interpreter alike.
TEST(Kind8DoubleMath, DivisionReciprocalAndSquareRootMatchHostIeee) {
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double denormal = std::numeric_limits<double>::denorm_min() * 12345;
    // Quotients that need the last ulp, values near the range ends (taken
    // whole by the approximation), zeros, infinities and NaN.
    const double numerators[] = {1.0,      2.0,     -7.0, 1e300,     3.0,    0.1, 123456789.0,
                                 -0.0,     inf,     nan,  1.0,       5e-324, 1.0, 0.3,
                                 denormal, 9.5e307, 22.0, 1.0 / 3.0, 1e-300, 2.0};
    const double denominators[] = {3.0, 7.0, 3.0, 1e-10, 10.0, 3.0,  0.1, 5.0,       2.0,   1.0,
                                   0.0, 3.0, inf, -0.7,  3.0,  0.25, 7.0, 1.0 / 7.0, 1e300, -0.0};
    const double roots[] = {2.0,      3.0,  0.5,  1e-300, 1e300, 0.0, -0.0, -1.0, inf,    nan,
                            denormal, 10.0, 1e-5, 99.0,   0.01,  7.0, 1.5,  4.0,  1e-310, 4e307};
    static_assert(std::size(numerators) % 4 == 0 && std::size(roots) % 4 == 0);
    struct Rounding {
        uint32_t code;
        int host;
    };
    const Rounding roundings[] = {{0, FE_TONEAREST}, {3, FE_TOWARDZERO}, {1, FE_UPWARD}};
    for (uint32_t family : {11u, 12u})
        for (const Rounding& rounding : roundings) {
            for (uint8_t mode = 0; mode <= 2; ++mode) {
                const uint32_t opcode = mode == 2 ? 249 : 248;
                const double* first = mode == 2 ? roots : numerators;
                const size_t count = mode == 2 ? std::size(roots) : std::size(numerators);
                for (size_t at = 0; at < count; at += 4) {
                    double a[4], b[4];
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        a[ch] = mode == 1 ? 1.0 : first[at + ch];
                        b[ch] = mode == 2 ? 0.0 : denominators[at + ch];
                    }
                    const MathRun run = RunMath(opcode, mode, a, b, rounding.code, family);
                    for (uint32_t ch = 0; ch < 4; ++ch) {
                        const double expected = Host(opcode, mode, a[ch], b[ch], rounding.host);
                        // The interpreter's approximation finishes the operands
                        // near the range ends itself, under round to nearest;
                        // in the other modes only their exact results compare.
                        const bool exact =
                            SameDouble(Host(opcode, mode, a[ch], b[ch], FE_TONEAREST), expected);
                        if (rounding.code != 0 && !exact && !Refined(opcode, a[ch], b[ch]))
                            continue;
                        EXPECT_TRUE(SameDouble(run.result[ch], expected))
                            << "family " << family << " mode " << int(mode) << " rounding "
                            << rounding.code << ": " << a[ch] << ", " << b[ch] << " gave "
                            << run.result[ch] << " for " << expected;
                    }
                    // The caller's control register is back.
                    EXPECT_EQ(run.control, rounding.code << 4 | 0x100);
                }
            }
        }
}

// The per-channel form: eight doubles of a SIMD8 instruction, one 4-channel
// pass per register.
TEST(Kind16DoubleMath, DivisionAndSquareRootMatchHostIeeeInEveryChannel) {
    const double numerators[8] = {1.0, 2.0, -7.0, 0.1, 3.0, 1e-300, 123456789.0, 0.0};
    const double denominators[8] = {3.0, 7.0, 3.0, 3.0, 10.0, 1e300, 0.1, 5.0};
    const double roots[8] = {2.0, 3.0, 0.5, 1e-300, 10.0, 0.0, 99.0, 7.0};
    for (uint8_t mode = 0; mode <= 2; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << int(mode));
        const uint32_t opcode = mode == 2 ? 707 : 706;
        KindKit k(11);
        IRInstruction* created = nullptr;
        ASSERT_EQ(CreateKind16AltInstruction(&k.arena.arena, opcode, 8, 2, &created, k.platform),
                  kStatusOk);
        auto* m = static_cast<Kind16AltInstruction9*>(k.Hold(created));
        m->parameterByte = mode;
        EXPECT_FALSE(m->IsPureComputation());
        EXPECT_TRUE(m->IsFixedRegisterDestination(1));
        EXPECT_FALSE(m->IsFixedRegisterDestination(0));
        ASSERT_EQ(m->destinationCount, mode == 2 ? 6 : 7);
        for (uint32_t s = 0; s < 4; ++s) SetRegister(m->Source(s), 10 + 2 * s);
        for (uint32_t d = 0; d < m->destinationCount; ++d)
            SetRegister(m->Destination(d), 30 + 2 * d);
        m->ExtraDestination(0).value = 0;
        ASSERT_EQ(k.Encode(m), kStatusOk);
        EuInterpreter eu(11);
        eu.SetLabelResolver([&k](uint32_t id, uint32_t* position) {
            return k.Emitter()->LabelPositionById(id, position);
        });
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const double a = mode == 2 ? roots[ch] : mode == 1 ? 1.0 : numerators[ch];
            const double constants[4] = {a, denominators[ch], 0.0, 1.0};
            const double rootConstants[4] = {a, 0.0, 1.0, 0.5};
            for (uint32_t s = 0; s < 4; ++s)
                eu.Write<double>(10 + 2 * s + ch / 4, ch % 4,
                                 mode == 2 ? rootConstants[s] : constants[s]);
        }
        ASSERT_TRUE(k.Run(&eu, 0xFF));
        for (uint32_t ch = 0; ch < 8; ++ch) {
            const double expected = mode == 2   ? std::sqrt(roots[ch])
                                    : mode == 1 ? 1.0 / denominators[ch]
                                                : numerators[ch] / denominators[ch];
            EXPECT_TRUE(SameDouble(eu.Read<double>(30 + ch / 4, ch % 4), expected)) << ch;
        }
    }
}

TEST(Kind8DoubleMath, StepsByModeAndPasses) {
    struct Case {
        uint32_t opcode;
        uint8_t mode;
        bool marked;
        uint32_t madm;  // multiply-adds per pass
    };
    const Case cases[] = {
        {248, 0, false, 10}, {248, 1, false, 5}, {249, 2, false, 11}, {248, 0, true, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.opcode << " mode " << int(c.mode) << " marked " << c.marked);
        KindKit k(11);
        Kind8DoubleMathInstruction11* m = MakeMath(k, c.opcode, c.mode);
        IRBlock block;
        if (c.marked) {
            block.markerWords[0] = 1;
            m->block = &block;
        }
        ASSERT_EQ(k.Encode(m), kStatusOk);
        m->block = nullptr;
        const uint32_t passes = c.marked ? 2 : 1;
        // Save, then per pass: AND, MATH, IF, steps, restore, last step,
        // ELSE, restore, ENDIF.
        ASSERT_EQ(k.InstructionCount(), 1 + passes * (c.madm + 7));
        uint32_t madm = 0, controlReads = 0;
        NativeInstructionReader* r = k.Emitter()->Reader();
        for (uint32_t n = 0; n < k.InstructionCount(); ++n) {
            const uint32_t op = k.OpcodeAt(n);
            r->instruction = const_cast<uint8_t*>(k.At(n));
            r->DecodeOpcode();
            if (op == kOpMultiplyAddSpecial) {
                ++madm;
                EXPECT_EQ(r->ExecutionSize(), passes == 2 ? 1u : 2u);
                EXPECT_EQ(r->GetDestinationType(), uint32_t{kTypeDF});
            }
            if (op == kOpMath) {
                const uint32_t pass = n == 2 ? 0 : 1;
                EXPECT_EQ(r->GetNibbleControl(), pass);
                EXPECT_EQ(r->GetConditionModifier(), c.opcode == 248 ? 14u : 15u);
                EXPECT_EQ(r->GetFlagRegister(), kFlag);
                // The second pass works on the next four doubles.
                EXPECT_EQ(r->GetDestinationRegister(), kMathDestinations + pass);
            }
            if (op == kOpMove && r->GetSourceRegisterFile(0) == kFileArchitecture) ++controlReads;
        }
        EXPECT_EQ(madm, passes * c.madm);
        EXPECT_EQ(controlReads, 1u);  // the control register is saved once
    }
}

TEST(Kind8DoubleMath, FieldsOfTheFirstStepsAndFailures) {
    KindKit k(11);
    Kind8DoubleMathInstruction11* m = MakeMath(k, 248, 0);
    EXPECT_TRUE(m->IsOpcodeGroup12());
    EXPECT_FALSE(m->IsPureComputation());
    EXPECT_FALSE(m->IsOpcodeGroup51());
    EXPECT_FALSE(m->IsNonCopyInstruction());
    EXPECT_FALSE(m->IsFixedRegisterDestination(0));
    EXPECT_TRUE(m->IsFixedRegisterDestination(6));
    EXPECT_EQ(m->destinationCount, 7);
    EXPECT_EQ(m->extraDestinationCount, 1);
    ASSERT_EQ(k.Encode(m), kStatusOk);
    const uint8_t* save = k.At(0);
    EXPECT_EQ(save[0] & 0x7F, uint32_t{kOpMove});
    const uint8_t* round = k.At(1);
    EXPECT_EQ(round[0] & 0x7F, 5u);
    uint32_t immediate;
    memcpy(&immediate, round + 12, 4);
    EXPECT_EQ(immediate, 0xFFFFFFCFu);
    // Step 1: d1 (acc 1) = s2 + s0 x d0 (acc 0); step 2 negates s1.
    const uint8_t* step1 = k.At(4);
    EXPECT_EQ(step1[0] & 0x7F, uint32_t{kOpMultiplyAddSpecial});
    EXPECT_EQ(GetBits(step1, 52, 49), 1u);
    EXPECT_EQ(GetBits(step1, 68, 65), 8u);
    EXPECT_EQ(GetBits(step1, 110, 107), 0u);
    NativeInstructionReader* r = k.Emitter()->Reader();
    r->instruction = const_cast<uint8_t*>(step1);
    r->DecodeOpcode();
    EXPECT_EQ(r->GetThreeSourceDestinationRegister(), kMathDestinations + 1);
    EXPECT_EQ(r->GetThreeSourceRegister(0), kMathSources[2]);
    EXPECT_EQ(r->GetThreeSourceRegister(1), kMathSources[0]);
    EXPECT_EQ(r->GetThreeSourceRegister(2), kMathDestinations);
    r->instruction = const_cast<uint8_t*>(k.At(5));
    r->DecodeOpcode();
    EXPECT_EQ(r->GetThreeSourceNegate(1), 1u);
    EXPECT_EQ(r->GetThreeSourceNegate(0), 0u);

    // A mode outside 0-2 emits nothing; families 9 and 10 have no such
    // class.
    KindKit other(11);
    Kind8DoubleMathInstruction11* bad = MakeMath(other, 249, 3);
    EXPECT_EQ(other.Encode(bad), 0u);
    EXPECT_EQ(other.InstructionCount(), 0u);
    for (uint32_t family : {9u, 10u}) {
        KindKit f(family);
        IRInstruction* none = reinterpret_cast<IRInstruction*>(1);
        EXPECT_EQ(CreateKind8DoubleMathInstruction(&f.arena.arena, 248, 8, 1, &none, f.platform),
                  kStatusFailed)
            << family;
        EXPECT_EQ(none, nullptr);
    }
}

}  // namespace

}  // namespace ir_kind8_family11_test
