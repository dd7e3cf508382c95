// Conversions folded at compile time against the same conversions run on the
// EU interpreter: for every edge input the folded replacement, encoded and
// run, leaves the destination register exactly as the conversion itself
// does. Also the host conversion rules both sides use, on their own, and the
// shift sequence that replaces a signed division by a power of two.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/ir/simplify_context.h"
#include "compiler/native/conversion_rules.h"
#include "tests/compiler/ir/kind_test_support.h"

namespace conversion_fold_run_test {

namespace {

constexpr uint32_t kSrc = 10;
constexpr uint32_t kDst = 40;
constexpr uint32_t kFill = 0xA5A5A5A5u;

uint32_t F(float f) {
    return Bits(f);
}

// Floats at the edges of the conversions: NaNs, infinities, the ends of the
// 32-, 16- and 8-bit ranges and just past them, signed zeros, denormals, the
// largest halves, and values halfway between two halves (normal and
// denormal).
const std::vector<uint32_t>& FloatEdges() {
    static const std::vector<uint32_t> edges = {
        0x7FC00000,       0xFF800001,       0x7F800000,
        0xFF800000,       F(2147483648.0f), F(-2147483648.0f),
        0xCF000001,       F(2147483520.0f), 0,
        0x80000000,       0x00000001,       0x807FFFFF,
        F(-0.5f),         F(0.99f),         F(-7.9f),
        F(32767.5f),      F(-32768.9f),     F(255.9f),
        F(-128.5f),       F(65504.0f),      F(65519.0f),
        F(65520.0f),      F(65536.0f),      F(70000.0f),
        F(-70000.0f),     F(3e9f),          F(-3e9f),
        F(4294967040.0f), F(4294967296.0f), 0x3F801000,
        0x3F803000,       0xBF801000,       0x33000000,
        0x33400000,       0xB3C00000,       0x33C00000,
        0x33800000,       0x38800000,       0x387FFFFF,
        0x38001000,
    };
    return edges;
}

// Integers whose float is not exact, and the ends of the ranges.
const std::vector<uint32_t>& IntegerEdges() {
    static const std::vector<uint32_t> edges = {
        0,        1,          0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 16777217,
        16777219, 0xFF000001, 0xFEFFFFFF, 0x8000,     0xFFFF,     0x80,
    };
    return edges;
}

uint32_t ResultMask(uint32_t opcode) {
    return opcode == 231 || (opcode >= 605 && opcode <= 608) ? 0xFFFFu : 0xFFFFFFFFu;
}

// The rounding-mode instruction that brackets a half conversion, or 0.
uint32_t ModeInstruction(uint32_t opcode) {
    switch (opcode) {
        case 231:
        case 605:
            return 78;  // toward zero
        case 607:
            return 80;  // down
        case 608:
            return 79;  // up
        default:
            return 0;
    }
}

void EncodeMode(KindKit& k, uint32_t mode) {
    if (mode == 0) return;
    IRInstruction* i = nullptr;
    ASSERT_EQ(CreateKind0Instruction(&k.arena.arena, mode, 8, 1, &i, k.platform), kStatusOk);
    k.Hold(i);
    ASSERT_EQ(k.Encode(i), kStatusOk);
}

// Runs what the kit encoded with x in every dword of the source register;
// the destination register's eight dwords after it. A half conversion is
// compared in its low word: from family 11 on it leaves the high word alone
// and the translators mask it off.
std::vector<uint32_t> RunOn(KindKit& k, uint32_t x, uint32_t mask = 0xFFFFFFFFu) {
    EuInterpreter eu(static_cast<int32_t>(k.family));
    for (uint32_t ch = 0; ch < 8; ++ch) {
        eu.Write<uint32_t>(kSrc, ch, x);
        eu.Write<uint32_t>(kDst, ch, kFill);
    }
    std::vector<uint32_t> out;
    if (!k.Run(&eu)) return out;
    for (uint32_t ch = 0; ch < 8; ++ch) out.push_back(eu.Read<uint32_t>(kDst, ch) & mask);
    return out;
}

struct Kind16Case {
    uint32_t opcode;
    bool saturate;
    uint8_t destinationPacking;
};

Kind16Instruction* MakeKind16(KindKit& k, const Kind16Case& c) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind16Instruction(&k.arena.arena, c.opcode, 8, 1, 0, &i, k.platform),
              kStatusOk);
    auto* instruction = static_cast<Kind16Instruction*>(k.Hold(i));
    if (instruction == nullptr) return nullptr;
    SetRegister(instruction->Source(0), kSrc);
    SetRegister(instruction->Destination(0), kDst);
    instruction->Destination(0).SetPacking(c.destinationPacking);
    if (c.saturate) instruction->Destination(0).subRegister |= kOperandSaturate;
    return instruction;
}

TEST(ConversionFolds, Kind16FoldsGiveWhatTheConversionGivesOnTheDevice) {
    const Kind16Case cases[] = {
        {252, false, 0}, {252, true, 0},  {252, false, 1}, {252, true, 2},  {257, false, 0},
        {257, true, 0},  {257, false, 1}, {257, false, 2}, {262, false, 0}, {262, true, 0},
        {264, false, 0}, {266, false, 0}, {266, true, 0},  {268, false, 0}, {268, true, 0},
        {605, false, 0}, {253, false, 0}, {258, false, 0}, {253, true, 0},  {252, false, 3},
        {257, false, 3}, {270, true, 0},  {270, true, 1},  {271, true, 0},  {271, true, 2},
        {285, true, 0},  {287, true, 0},  {280, true, 0},  {289, true, 0},  {282, true, 0},
        {276, true, 0},  {285, false, 0}, {284, false, 0}, {605, true, 0},
    };
    for (uint32_t family : {9u, 12u}) {
        for (const Kind16Case& c : cases) {
            const bool fromInteger = c.opcode == 253 || c.opcode == 258 || c.opcode >= 270;
            for (uint32_t x : fromInteger ? IntegerEdges() : FloatEdges()) {
                SCOPED_TRACE(testing::Message()
                             << "opcode " << c.opcode << " sat " << c.saturate << " packing "
                             << int(c.destinationPacking) << " family " << family << " of 0x"
                             << std::hex << x);
                KindKit run(family);
                EncodeMode(run, ModeInstruction(c.opcode));
                ASSERT_EQ(run.Encode(MakeKind16(run, c)), kStatusOk);
                if (ModeInstruction(c.opcode) != 0) EncodeMode(run, 81);
                const std::vector<uint32_t> device = RunOn(run, x, ResultMask(c.opcode));

                KindKit fold(family);
                Kind16Instruction* constant = MakeKind16(fold, c);
                constant->SetSourceImmediate(0, x, nullptr);
                SimplifyContext context;
                IRInstruction* replacement = nullptr;
                ASSERT_TRUE(StatusSucceeded(
                    constant->Simplify(&replacement, fold.table, fold.map, &context)));
                ASSERT_NE(replacement, nullptr);
                fold.Hold(replacement);
                ASSERT_TRUE(replacement->IsImmediateLoad());
                ASSERT_EQ(fold.Encode(replacement), kStatusOk);
                EXPECT_EQ(RunOn(fold, x, ResultMask(c.opcode)), device);
            }
        }
    }
}

// x / k for a power of two k (or its negation) becomes shifts and an add;
// run on the device they give the division's own quotient, rounded toward
// zero, for dividends at every edge of the sign and the range.
TEST(ConversionFolds, SignedDivisionByAPowerOfTwoRoundsTowardZero) {
    constexpr uint32_t kDivisor = 11;
    const int32_t divisors[] = {2, 4, 8, 1 << 16, 1 << 30, INT32_MIN, -2, -4, -(1 << 30)};
    const int32_t dividends[] = {0,
                                 1,
                                 -1,
                                 7,
                                 -7,
                                 5,
                                 -5,
                                 8,
                                 -8,
                                 INT32_MAX,
                                 INT32_MIN,
                                 INT32_MIN + 1,
                                 -(1 << 30) - 1,
                                 (1 << 30) + 3,
                                 -65537,
                                 65535};
    for (uint32_t family : {9u, 12u}) {
        for (int32_t k : divisors) {
            KindKit fold(family);
            IRInstruction* made = nullptr;
            ASSERT_EQ(
                CreateKind16Instruction(&fold.arena.arena, 359, 8, 1, 0, &made, fold.platform),
                kStatusOk);
            auto* divide = static_cast<Kind16Instruction*>(fold.Hold(made));
            divide->SetSourceImmediate(0, static_cast<uint32_t>(k), nullptr);
            SetRegister(divide->Source(1), kSrc);
            SetRegister(divide->Destination(0), kDst);
            RegisterLayout layout(0, 0, 0, 0, 0);
            layout.fixedRegisterCount = 60;  // temporaries from g60 on
            SimplifyContext context;
            context.layout = &layout;
            IRInstruction* replacement = nullptr;
            ASSERT_EQ(divide->Simplify(&replacement, fold.table, fold.map, &context), kStatusOk);
            ASSERT_NE(replacement, nullptr) << k;
            fold.Hold(replacement);
            EXPECT_EQ(context.precedingCount, k < 0 ? 4u : 3u) << k;
            for (uint32_t i = 0; i < context.precedingCount; ++i) {
                fold.Hold(context.preceding[i]);
                EXPECT_NE(context.preceding[i]->opcode, 359u);
                ASSERT_EQ(fold.Encode(context.preceding[i]), kStatusOk);
            }
            EXPECT_NE(replacement->opcode, 359u);
            ASSERT_EQ(fold.Encode(replacement), kStatusOk);
            for (int32_t x : dividends) {
                SCOPED_TRACE(testing::Message() << x << " / " << k << " family " << family);
                KindKit run(family);
                IRInstruction* i = nullptr;
                ASSERT_EQ(CreateKind16Instruction(&run.arena.arena, 359, 8, 1, 0, &i, run.platform),
                          kStatusOk);
                run.Hold(i);
                SetRegister(i->Source(0), kDivisor);
                SetRegister(i->Source(1), kSrc);
                SetRegister(i->Destination(0), kDst);
                ASSERT_EQ(run.Encode(i), kStatusOk);
                EuInterpreter eu(static_cast<int32_t>(family));
                for (uint32_t ch = 0; ch < 8; ++ch) eu.Write<int32_t>(kDivisor, ch, k);
                const std::vector<uint32_t> device = [&] {
                    for (uint32_t ch = 0; ch < 8; ++ch) {
                        eu.Write<int32_t>(kSrc, ch, x);
                        eu.Write<uint32_t>(kDst, ch, kFill);
                    }
                    std::vector<uint32_t> out;
                    if (run.Run(&eu))
                        for (uint32_t ch = 0; ch < 8; ++ch)
                            out.push_back(eu.Read<uint32_t>(kDst, ch));
                    return out;
                }();
                // The host quotient, rounded toward zero (-2^31 / -1 does not occur).
                const int64_t host = static_cast<int64_t>(x) / k;
                ASSERT_EQ(device.size(), 8u);
                EXPECT_EQ(device[0], static_cast<uint32_t>(host));
                EXPECT_EQ(RunOn(fold, static_cast<uint32_t>(x)), device);
            }
        }
    }
}

Kind8Instruction* MakeKind8(KindKit& k, uint32_t opcode, bool saturate) {
    IRInstruction* i = nullptr;
    EXPECT_EQ(CreateKind8Instruction(&k.arena.arena, opcode, 8, 1, 0, &i, k.platform), kStatusOk);
    auto* instruction = static_cast<Kind8Instruction*>(k.Hold(i));
    if (instruction == nullptr) return nullptr;
    SetRegister(instruction->Source(0), kSrc);
    instruction->Source(0).channel = kIdentitySwizzle;
    if (instruction->Source(0).registerCount == 0) instruction->Source(0).registerCount = 1;
    SetRegister(instruction->Destination(0), kDst);
    instruction->Destination(0).channel = kFullWriteMask;
    if (saturate) instruction->Destination(0).subRegister |= kOperandSaturate;
    return instruction;
}

TEST(ConversionFolds, Kind8FoldsGiveWhatTheConversionGivesOnTheDevice) {
    const struct {
        uint32_t opcode;
        bool saturate;
    } cases[] = {{120, false}, {120, true},  {129, false}, {231, false},
                 {121, false}, {130, false}, {130, true},  {231, true}};
    for (uint32_t family : {9u, 12u}) {
        for (const auto& c : cases) {
            const bool fromInteger = c.opcode == 121 || c.opcode == 130;
            for (uint32_t x : fromInteger ? IntegerEdges() : FloatEdges()) {
                SCOPED_TRACE(testing::Message()
                             << "opcode " << c.opcode << " sat " << c.saturate << " family "
                             << family << " of 0x" << std::hex << x);
                KindKit run(family);
                EncodeMode(run, ModeInstruction(c.opcode));
                ASSERT_EQ(run.Encode(MakeKind8(run, c.opcode, c.saturate)), kStatusOk);
                if (ModeInstruction(c.opcode) != 0) EncodeMode(run, 81);
                const std::vector<uint32_t> device = RunOn(run, x, ResultMask(c.opcode));

                KindKit fold(family);
                Kind8Instruction* constant = MakeKind8(fold, c.opcode, c.saturate);
                constant->SetSourceImmediate(0, x, nullptr);
                SimplifyContext context;
                IRInstruction* replacement = nullptr;
                ASSERT_TRUE(StatusSucceeded(
                    constant->Simplify(&replacement, fold.table, fold.map, &context)));
                ASSERT_NE(replacement, nullptr);
                fold.Hold(replacement);
                ASSERT_EQ(replacement->opcode, 118u);
                ASSERT_EQ(fold.Encode(replacement), kStatusOk);
                EXPECT_EQ(RunOn(fold, x, ResultMask(c.opcode)), device);
            }
        }
    }
}

// The half conversions that are not folded run by the mode their bracket
// sets: nearest even, down and up; an immediate source converts as the same
// value in a register.
TEST(ConversionFolds, UnfoldedHalfConversionsRunUnderTheirRoundingMode) {
    const struct {
        uint32_t opcode;
        EuRoundingMode mode;
    } cases[] = {{606, EuRoundingMode::kNearestEven},
                 {607, EuRoundingMode::kDown},
                 {608, EuRoundingMode::kUp},
                 {605, EuRoundingMode::kTowardZero}};
    for (const auto& c : cases) {
        for (uint32_t x : FloatEdges()) {
            SCOPED_TRACE(testing::Message() << "opcode " << c.opcode << " of 0x" << std::hex << x);
            KindKit run(12);
            EncodeMode(run, ModeInstruction(c.opcode));
            ASSERT_EQ(run.Encode(MakeKind16(run, {c.opcode, false, 0})), kStatusOk);
            if (ModeInstruction(c.opcode) != 0) EncodeMode(run, 81);
            const std::vector<uint32_t> device = RunOn(run, x, ResultMask(c.opcode));
            ASSERT_EQ(device.size(), 8u);
            EXPECT_EQ(device[0], EuFloatToHalf(x, c.mode));

            for (uint32_t family : {9u, 12u}) {
                KindKit immediate(family);
                EncodeMode(immediate, ModeInstruction(c.opcode));
                Kind16Instruction* i = MakeKind16(immediate, {c.opcode, false, 0});
                i->SetSourceImmediate(0, x, nullptr);
                ASSERT_EQ(immediate.Encode(i), kStatusOk);
                if (ModeInstruction(c.opcode) != 0) EncodeMode(immediate, 81);
                EXPECT_EQ(RunOn(immediate, 0, ResultMask(c.opcode)), device) << family;
            }
        }
    }
    // Half to float of an immediate (a quiet NaN keeps its payload).
    for (uint32_t family : {9u, 12u}) {
        for (uint32_t h : {0x0001u, 0x7E01u, 0xFC00u, 0xBC00u, 0x7BFFu}) {
            KindKit k(family);
            Kind16Instruction* i = MakeKind16(k, {609, false, 0});
            i->SetSourceImmediate(0, h, nullptr);
            ASSERT_EQ(k.Encode(i), kStatusOk);
            const std::vector<uint32_t> out = RunOn(k, 0);
            ASSERT_EQ(out.size(), 8u);
            EXPECT_EQ(out[0], HalfToFloat(h)) << family << " " << h;
        }
    }
}

TEST(ConversionRules, FloatToHalfByRoundingMode) {
    using M = EuRoundingMode;
    const struct {
        uint32_t x;
        uint32_t nearest, up, down, zero;
    } cases[] = {
        {F(1.0f), 0x3C00, 0x3C00, 0x3C00, 0x3C00},
        // Halfway between 1.0 and the next half: the even one is 1.0.
        {0x3F801000, 0x3C00, 0x3C01, 0x3C00, 0x3C00},
        {0x3F803000, 0x3C02, 0x3C02, 0x3C01, 0x3C01},
        {0xBF801000, 0xBC00, 0xBC00, 0xBC01, 0xBC00},
        {F(65504.0f), 0x7BFF, 0x7BFF, 0x7BFF, 0x7BFF},
        {F(65519.0f), 0x7BFF, 0x7C00, 0x7BFF, 0x7BFF},
        {F(65520.0f), 0x7C00, 0x7C00, 0x7BFF, 0x7BFF},
        // Past the range: toward zero truncates to infinity, as the table
        // conversion does; rounding up stops a negative value at the
        // largest finite half, rounding down a positive one.
        {F(-70000.0f), 0xFC00, 0xFBFF, 0xFC00, 0xFC00},
        {F(70000.0f), 0x7C00, 0x7C00, 0x7BFF, 0x7C00},
        {0x7F800000, 0x7C00, 0x7C00, 0x7C00, 0x7C00},
        {0x80000000, 0x8000, 0x8000, 0x8000, 0x8000},
        // Half denormals: 2^-25 is halfway between 0 and the smallest.
        {0x33000000, 0x0000, 0x0001, 0x0000, 0x0000},
        {0x33400000, 0x0001, 0x0001, 0x0000, 0x0000},
        {0x33C00000, 0x0002, 0x0002, 0x0001, 0x0001},
        {0xB3C00000, 0x8002, 0x8001, 0x8002, 0x8001},
        {0x33800000, 0x0001, 0x0001, 0x0001, 0x0001},
        // The largest half denormal rounds up into the smallest normal.
        {0x387FFFFF, 0x0400, 0x0400, 0x03FF, 0x03FF},
        {0x38800000, 0x0400, 0x0400, 0x0400, 0x0400},
        // A float denormal is far below the smallest half.
        {0x00000001, 0x0000, 0x0001, 0x0000, 0x0000},
        {0x807FFFFF, 0x8000, 0x8000, 0x8001, 0x8000},
        // NaNs keep their sign and top mantissa bits; one whose payload
        // lies below them stays a NaN.
        {0x7FC00000, 0x7E00, 0x7E00, 0x7E00, 0x7E00},
        {0xFF800001, 0xFE00, 0xFE00, 0xFE00, 0xFE00},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "0x" << std::hex << c.x);
        EXPECT_EQ(EuFloatToHalf(c.x, M::kNearestEven), c.nearest);
        EXPECT_EQ(EuFloatToHalf(c.x, M::kUp), c.up);
        EXPECT_EQ(EuFloatToHalf(c.x, M::kDown), c.down);
        EXPECT_EQ(EuFloatToHalf(c.x, M::kTowardZero), c.zero);
    }
}

TEST(ConversionRules, FloatToIntegerSaturatesAndNaNGivesZero) {
    using T = EuIntegerType;
    const float inf = INFINITY;
    const struct {
        float x;
        T type;
        uint32_t expected;
    } cases[] = {
        {NAN, T::kS32, 0},
        {-NAN, T::kU32, 0},
        {inf, T::kS32, 0x7FFFFFFF},
        {-inf, T::kS32, 0x80000000},
        {2147483648.0f, T::kS32, 0x7FFFFFFF},
        {-2147483904.0f, T::kS32, 0x80000000},
        {2147483520.0f, T::kS32, 2147483520u},
        {-7.9f, T::kS32, static_cast<uint32_t>(-7)},
        {-0.0f, T::kS32, 0},
        {-0.9f, T::kU32, 0},
        {4294967296.0f, T::kU32, 0xFFFFFFFF},
        {4294967040.0f, T::kU32, 4294967040u},
        {40000.0f, T::kS16, 0x7FFF},
        {-40000.0f, T::kS16, 0xFFFF8000},
        {70000.0f, T::kU16, 0xFFFF},
        {-128.9f, T::kS8, 0xFFFFFF80},
        {255.9f, T::kU8, 255},
        {-1.0f, T::kU8, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " type " << static_cast<uint32_t>(c.type));
        EXPECT_EQ(EuFloatToIntegerBits(c.x, c.type), c.expected);
    }
}

TEST(ConversionRules, IntegerToFloatByRoundingMode) {
    using M = EuRoundingMode;
    const struct {
        int64_t value;
        float nearest, up, down, zero;
    } cases[] = {
        {16777217, 16777216.0f, 16777218.0f, 16777216.0f, 16777216.0f},
        {16777219, 16777220.0f, 16777220.0f, 16777218.0f, 16777218.0f},
        {-16777217, -16777216.0f, -16777216.0f, -16777218.0f, -16777216.0f},
        {0x7FFFFFFF, 2147483648.0f, 2147483648.0f, 2147483520.0f, 2147483520.0f},
        {-2147483648ll, -2147483648.0f, -2147483648.0f, -2147483648.0f, -2147483648.0f},
        {0, 0.0f, 0.0f, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(EuIntegerToFloat(c.value, M::kNearestEven), c.nearest);
        EXPECT_EQ(EuIntegerToFloat(c.value, M::kUp), c.up);
        EXPECT_EQ(EuIntegerToFloat(c.value, M::kDown), c.down);
        EXPECT_EQ(EuIntegerToFloat(c.value, M::kTowardZero), c.zero);
    }
    EXPECT_EQ(EuUnsignedToFloat(0xFFFFFFFFu, M::kDown), 4294967040.0f);
    EXPECT_EQ(EuUnsignedToFloat(0xFFFFFFFFu, M::kNearestEven), 4294967296.0f);
}

}  // namespace

}  // namespace conversion_fold_run_test
