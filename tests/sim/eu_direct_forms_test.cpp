// The EU interpreter's single-precision add, multiply, multiply-add and
// fraction, and its 32-bit integer arithmetic, logic operations, shifts and
// moves, over every execution width from 1 to 16 channels, with sources
// read channel by channel or as one replicated value, an immediate, the
// absolute and negate modifiers, saturation, both denormal modes and
// channels left out of the dispatch mask. Each channel's expected bits come
// from the host's IEEE single-precision arithmetic under the rules the
// interpreter follows: denormal sources and results count as zeros of their
// sign unless cr0.0 keeps them, an add or multiply that gives a NaN gives
// 0x7FFFFFFF, saturation clamps to [0, 1] (a NaN to 0), and a channel out of
// the mask keeps its bits.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <climits>
#include <cstdint>
#include <cfenv>
#include <cstring>
#include <vector>

#include "compiler/native/native_instruction_writer.h"
#include "sim/eu/eu_interpreter.h"
#include "tests/compiler/backend/eu_kernel_run.h"

namespace {

constexpr uint32_t kPoison = 0xDEADBEEF;
constexpr uint32_t kDestination = 2, kSourceBase = 4;  // two registers each

// Per channel: normal numbers, zeros of both signs, denormals of both signs,
// the smallest normal, infinities and values whose products overflow or
// underflow.
constexpr uint32_t kInputs[] = {
    0x3FC00000, 0xC0100000, 0x00000001, 0x80400000, 0x00000000, 0x80000000, 0x7F800000,
    0xFF800000, 0x7E967699, 0x1E3CE508, 0x3F400000, 0xBF000000, 0x40E00000, 0x00800000,
    0x80800000, 0x3E800000, 0xC0490FDB, 0x0DA24260, 0x4B000001, 0xCB7FFFFF, 0x3F7FFFFF,
    0xBF800001, 0x00FFFFFF, 0x42C80000, 0xC2C80000, 0x3A83126F, 0x7F7FFFFF, 0xFF7FFFFF,
    0x34000000, 0xB4000000, 0x3F800000, 0xBF400000};
// A quiet and a signalling NaN, used by the add and multiply cases.
constexpr uint32_t kNaNs[] = {0x7FC00001, 0xFF800123};

float F(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

uint32_t Bits(float f) {
    return std::bit_cast<uint32_t>(f);
}

float Flushed(float x, bool flush) {
    return flush && std::fpclassify(x) == FP_SUBNORMAL ? std::copysign(0.0f, x) : x;
}

enum Source : uint8_t { kChannels, kReplicated, kImmediate };

struct Form {
    const char* name;
    uint32_t opcode;
    uint32_t sources;
};

struct Operands {
    uint32_t widthCode;  // execution size code: 1 << code channels
    uint32_t type;       // of every operand
    Source second;       // how source 1 is read
    bool absolute, negate;  // on source 0
    bool saturate, keepDenormals;
    uint32_t mask;  // dispatch mask
    bool nans;      // NaNs among source 0's channels
};

// The host's result bits of a channel; a NaN that a multiply-add or a
// fraction gives (of infinities) is any NaN, kAnyNaN.
constexpr uint64_t kAnyNaN = 1ull << 32;

uint64_t Expected(const Form& form, const Operands& o, const float (&v)[3]) {
    const bool flush = !o.keepDenormals;
    float a = Flushed(v[0], flush), b = Flushed(v[1], flush), c = Flushed(v[2], flush);
    if (o.absolute) a = std::fabs(a);
    if (o.negate) a = -a;
    float r;
    if (form.opcode == kOpAdd)
        r = a + b;
    else if (form.opcode == kOpMultiply)
        r = a * b;
    else if (form.opcode == kOpMultiplyAdd)
        r = b * c + a;
    else
        r = a - std::floor(a);
    r = Flushed(r, flush);
    if (o.saturate) return Bits(std::isnan(r) ? 0.0f : std::clamp(r, 0.0f, 1.0f));
    if (std::isnan(r))
        return form.opcode == kOpAdd || form.opcode == kOpMultiply ? 0x7FFFFFFF : kAnyNaN;
    return Bits(r);
}

// The fields that both instruction forms set alike.
template <typename Writer>
void SetCommon(Writer* w, const Form& form, const Operands& o) {
    w->SetOpcode(form.opcode);
    w->SetExecutionSize(o.widthCode);
    w->SetSaturate(o.saturate ? 1 : 0);
}

// A writer of family `family`'s instructions holding a no-op made into
// `opcode` over 1 << widthCode channels, saturated or not; null (a test
// failure) when the family has no writer.
NativeInstructionWriter* NewInstruction(uint32_t family, uint32_t opcode, uint32_t widthCode,
                                        bool saturate) {
    NativeInstructionWriter* w = nullptr;
    EXPECT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
    if (w == nullptr) return nullptr;
    w->ResetToNop();
    w->SetOpcode(opcode);
    w->SetExecutionSize(widthCode);
    w->SetSaturate(saturate ? 1 : 0);
    return w;
}

// The instruction; an immediate source 1 holds `immediate`'s bits.
std::vector<uint8_t> Encode(uint32_t family, const Form& form, const Operands& o,
                            uint32_t immediate) {
    if (form.sources == 3) {
        NativeVectorInstructionWriter* v = nullptr;
        EXPECT_EQ(CreateVectorInstructionWriter(&v, eu_run::ReaderPlatform(family)), 1u);
        v->ResetToThreeSource();
        SetCommon(v, form, o);
        v->SetThreeSourceDestination(0, kDestination, 0, o.type);
        for (uint32_t k = 0; k < 3; ++k)
            v->SetThreeSourceRegister(k, 1, kSourceBase + 2 * k, 0, o.type);
        v->SetThreeSourceAbsolute(0, o.absolute ? 1 : 0);
        v->SetThreeSourceNegate(0, o.negate ? 1 : 0);
        if (o.second == kReplicated) v->SetThreeSourceReplicate(1, 1);
        std::vector<uint8_t> code(v->instruction, v->instruction + 16);
        ReleaseVectorInstructionWriterRef(&v);
        return code;
    }
    NativeInstructionWriter* w = nullptr;
    EXPECT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
    w->ResetToNop();
    SetCommon(w, form, o);
    w->SetDestinationRegister(kFileGeneral, kDestination, 0, o.type);
    w->SetSourceRegister(0, kFileGeneral, kSourceBase, 0, o.type);
    w->SetSourceAbsolute(0, o.absolute ? 1 : 0);
    w->SetSourceNegate(0, o.negate ? 1 : 0);
    if (form.sources == 2) {
        if (o.second == kImmediate && o.type == kTypeF) {
            w->SetSourceImmediateFloat(1, kTypeF, {}, F(immediate));
        } else if (o.second == kImmediate) {
            w->SetSourceImmediate(1, immediate, o.type);
        } else {
            w->SetSourceRegister(1, kFileGeneral, kSourceBase + 2, 0, o.type);
            if (o.second == kReplicated) EncodeSourceRegion(w, 1, 0, 1, 0);
        }
    }
    std::vector<uint8_t> code(w->instruction, w->instruction + 16);
    ReleaseInstructionWriterRef(&w);
    return code;
}

TEST(EuFloatForms, EveryWidthRegionAndModifierGivesTheHostsSinglePrecisionResult) {
    const Form forms[] = {{"add", kOpAdd, 2},
                          {"multiply", kOpMultiply, 2},
                          {"multiply-add", kOpMultiplyAdd, 3},
                          {"fraction", kOpFrac, 1}};
    const uint32_t widths[] = {0, 1, 2, 3, 4};  // 1, 2, 4, 8 and 16 channels
    const uint32_t masks[] = {0xFFFFFFFFu, 0x0000A5F6u};
    for (const uint32_t family : {9u, 12u})
        for (const Form& form : forms)
            for (const uint32_t width : widths)
                for (const Source second : {kChannels, kReplicated, kImmediate})
                    for (const uint32_t modifiers : {0u, 1u, 2u, 3u})
                        for (const uint32_t flags : {0u, 1u, 2u, 3u})
                            for (const uint32_t mask : masks) {
                                if (second == kImmediate && form.sources != 2) continue;
                                if (second == kReplicated && form.sources == 1) continue;
                                // A fraction's source 0 is the only one; its
                                // own rule is checked on numbers (no NaNs).
                                const bool nans =
                                    form.opcode == kOpAdd || form.opcode == kOpMultiply;
                                const Operands o = {width,
                                                    kTypeF,
                                                    second,
                                                    (modifiers & 1u) != 0,
                                                    (modifiers & 2u) != 0,
                                                    (flags & 1u) != 0,
                                                    (flags & 2u) != 0,
                                                    mask,
                                                    nans};
                                SCOPED_TRACE(testing::Message()
                                             << form.name << " family " << family << " width "
                                             << (1u << width) << " source 1 " << int{second}
                                             << " modifiers " << modifiers << " saturate "
                                             << o.saturate << " keep " << o.keepDenormals
                                             << " mask 0x" << std::hex << mask);
                                const uint32_t channels = 1u << width;
                                const float immediate = F(kInputs[9]);
                                const std::vector<uint8_t> code =
                                    Encode(family, form, o, Bits(immediate));
                                EuInterpreter eu(static_cast<int32_t>(family));
                                if (o.keepDenormals)
                                    eu.state().control[0] |= kControlSingleDenormals;
                                uint8_t* grf = eu.state().grf;
                                float values[3][16];
                                for (uint32_t ch = 0; ch < 16; ++ch) {
                                    for (uint32_t k = 0; k < 3; ++k) {
                                        uint32_t bits = kInputs[(ch * 7 + k * 11 + width) % 32];
                                        if (k == 0 && o.nans && ch % 5 == 3)
                                            bits = kNaNs[ch % 2];
                                        memcpy(grf + (kSourceBase + 2 * k) * 32 + 4 * ch, &bits,
                                               4);
                                        values[k][ch] = F(bits);
                                    }
                                    memcpy(grf + kDestination * 32 + 4 * ch, &kPoison, 4);
                                }
                                ASSERT_TRUE(eu.Run(code.data(), 16, mask)) << eu.Error();
                                for (uint32_t ch = 0; ch < 16; ++ch) {
                                    const float v[3] = {
                                        values[0][ch],
                                        second == kImmediate  ? immediate
                                        : second == kReplicated ? values[1][0]
                                                                : values[1][ch],
                                        values[2][ch]};
                                    const bool written = ch < channels && ((mask >> ch) & 1u);
                                    const uint64_t expected =
                                        written ? Expected(form, o, v) : kPoison;
                                    uint32_t got;
                                    memcpy(&got, grf + kDestination * 32 + 4 * ch, 4);
                                    if (expected == kAnyNaN) {
                                        EXPECT_TRUE(std::isnan(F(got))) << "channel " << ch;
                                        continue;
                                    }
                                    ASSERT_EQ(got, expected)
                                        << "channel " << std::dec << ch << ": 0x" << std::hex
                                        << got << " for 0x" << Bits(v[0]) << ", 0x"
                                        << Bits(v[1]) << ", 0x" << Bits(v[2]);
                                }
                            }
}

// The integer forms of 32-bit operands: each source's value in 64 bits
// (zero-extended for UD, sign-extended for D), its modifiers in its own
// width, the operation on the 64-bit values (a high multiply's on their
// low 32 bits), saturation to the destination type's range, the low 32
// bits stored.
TEST(EuIntegerForms, EveryWidthRegionAndModifierGivesTheHostsResult) {
    const Form forms[] = {{"add", kOpAdd, 2},
                          {"multiply", kOpMultiply, 2},
                          {"and", kOpAnd, 2},
                          {"or", kOpOr, 2},
                          {"xor", kOpXor, 2},
                          {"shift left", kOpShl, 2},
                          {"shift right", kOpShr, 2},
                          {"arithmetic shift right", kOpAsr, 2},
                          {"move", kOpMove, 1},
                          {"multiply high", kOpMultiplyHigh, 2}};
    constexpr uint32_t kWords[] = {0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                                   0x12345678, 0xFEDCBA98, 0x0000FFFF, 0x00010000, 0x00000021,
                                   0xFFFF0000, 0x40000000, 0xC0000001, 0x0000001F, 0x00000020,
                                   0x9ABCDEF0};
    const auto extended = [](uint32_t bits, uint32_t type) {
        return type == kTypeD ? static_cast<int64_t>(static_cast<int32_t>(bits))
                              : static_cast<int64_t>(bits);
    };
    for (const uint32_t family : {9u, 12u})
        for (const Form& form : forms)
            for (const uint32_t type : {kTypeUD, kTypeD})
                for (const uint32_t width : {0u, 1u, 2u, 3u, 4u})
                    for (const Source second : {kChannels, kReplicated, kImmediate})
                        for (const uint32_t modifiers : {0u, 1u, 2u, 3u})
                            for (const bool saturate : {false, true})
                                for (const uint32_t mask : {0xFFFFFFFFu, 0x00005A3Cu}) {
                                    if (form.sources == 1 && second != kChannels) continue;
                                    // Logic operations are checked without
                                    // modifiers (theirs invert bits).
                                    const bool logic = form.opcode == kOpAnd ||
                                                       form.opcode == kOpOr ||
                                                       form.opcode == kOpXor;
                                    if (logic && modifiers != 0) continue;
                                    const Operands o = {width,    type,  second,
                                                        (modifiers & 1u) != 0,
                                                        (modifiers & 2u) != 0,
                                                        saturate, false, mask, false};
                                    SCOPED_TRACE(testing::Message()
                                                 << form.name << " family " << family
                                                 << " type " << type << " width "
                                                 << (1u << width) << " source 1 " << int{second}
                                                 << " modifiers " << modifiers << " saturate "
                                                 << saturate << " mask 0x" << std::hex << mask);
                                    const uint32_t immediate = kWords[5];
                                    const std::vector<uint8_t> code =
                                        Encode(family, form, o, immediate);
                                    EuInterpreter eu(static_cast<int32_t>(family));
                                    uint8_t* grf = eu.state().grf;
                                    uint32_t words[2][16];
                                    for (uint32_t ch = 0; ch < 16; ++ch) {
                                        for (uint32_t k = 0; k < 2; ++k) {
                                            words[k][ch] = kWords[(ch * 5 + k * 3 + width) % 16];
                                            memcpy(grf + (kSourceBase + 2 * k) * 32 + 4 * ch,
                                                   &words[k][ch], 4);
                                        }
                                        memcpy(grf + kDestination * 32 + 4 * ch, &kPoison, 4);
                                    }
                                    ASSERT_TRUE(eu.Run(code.data(), 16, mask)) << eu.Error();
                                    for (uint32_t ch = 0; ch < 16; ++ch) {
                                        int64_t a = extended(words[0][ch], type);
                                        const int64_t b = extended(
                                            second == kImmediate    ? immediate
                                            : second == kReplicated ? words[1][0]
                                                                    : words[1][ch],
                                            type);
                                        const auto inType = [&](int64_t x) {
                                            return extended(static_cast<uint32_t>(x), type);
                                        };
                                        if (o.absolute && a < 0) a = inType(-a);
                                        if (o.negate) a = inType(-a);
                                        const uint64_t ua = static_cast<uint64_t>(a),
                                                       ub = static_cast<uint64_t>(b);
                                        uint64_t r;
                                        switch (form.opcode) {
                                            case kOpAdd: r = ua + ub; break;
                                            case kOpMultiply: r = ua * ub; break;
                                            case kOpAnd: r = ua & ub; break;
                                            case kOpOr: r = ua | ub; break;
                                            case kOpXor: r = ua ^ ub; break;
                                            case kOpShl: r = ua << (ub & 31); break;
                                            case kOpShr: r = (ua & 0xFFFFFFFFu) >> (ub & 31); break;
                                            // The value as its type reads
                                            // it, shifted in its sign.
                                            case kOpAsr:
                                                r = static_cast<uint64_t>(a >> (ub & 31));
                                                break;
                                            case kOpMultiplyHigh: {
                                                // The high 32 bits of the product
                                                // of the low 32 bits, signed for D.
                                                const auto la = static_cast<uint32_t>(ua),
                                                           lb = static_cast<uint32_t>(ub);
                                                r = type == kTypeD
                                                        ? static_cast<uint64_t>(
                                                              (int64_t{static_cast<int32_t>(la)} *
                                                               static_cast<int32_t>(lb)) >>
                                                              32)
                                                        : (uint64_t{la} * lb) >> 32;
                                                break;
                                            }
                                            default: r = ua; break;
                                        }
                                        int64_t value = static_cast<int64_t>(r);
                                        if (saturate)
                                            value = type == kTypeD
                                                        ? std::clamp<int64_t>(value, INT32_MIN,
                                                                              INT32_MAX)
                                                        : std::clamp<int64_t>(value, 0,
                                                                              UINT32_MAX);
                                        const bool written =
                                            ch < (1u << width) && ((mask >> ch) & 1u);
                                        const uint32_t expected =
                                            written ? static_cast<uint32_t>(value) : kPoison;
                                        uint32_t got;
                                        memcpy(&got, grf + kDestination * 32 + 4 * ch, 4);
                                        ASSERT_EQ(got, expected)
                                            << "channel " << std::dec << ch << ": 0x" << std::hex
                                            << got << " for 0x" << ua << ", 0x" << ub;
                                    }
                                }
}

// The host's rounding modes in the order of cr0's field (bits 4-5).
constexpr int kHostModes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};

// An integer element's value as its type reads it.
int64_t IntegerValue(uint32_t bits, uint32_t type) {
    switch (type) {
        case kTypeD: return static_cast<int64_t>(static_cast<int32_t>(bits));
        case kTypeW: return static_cast<int64_t>(static_cast<int16_t>(bits));
        case kTypeUW: return static_cast<int64_t>(bits & 0xFFFF);
        default: return static_cast<int64_t>(bits);
    }
}

// A move of 32- and 16-bit integers into floats: the source's value as its
// type reads it, its modifiers in the type's width, rounded once
// to single precision by cr0's rounding mode (bits 4-5: nearest even, up,
// down, toward zero), then saturated. Expected values are the host's
// conversion of the 64-bit value under the same rounding mode.
TEST(EuConversionForms, IntegerMovesIntoFloatsRoundOnceByTheRoundingMode) {
    constexpr uint32_t kWords[] = {0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                                   0x01000001, 0x01000003, 0xFEFFFFFF, 0x00FFFFFF, 0x7FFFFFC0,
                                   0x7FFFFF40, 0x80000081, 0x12345678, 0xFEDCBA98, 0x00000002,
                                   0xC0000001};
    const auto extended = IntegerValue;
    const int hostMode = std::fegetround();
    for (const uint32_t family : {9u, 12u})
        for (const uint32_t type : {kTypeUD, kTypeD, kTypeUW, kTypeW})
            for (const uint32_t width : {0u, 2u, 3u, 4u})
                for (const Source source : {kChannels, kReplicated, kImmediate})
                    for (const uint32_t modifiers : {0u, 1u, 2u, 3u})
                        for (const bool saturate : {false, true})
                            for (const uint32_t mode : {0u, 1u, 2u, 3u})
                                for (const uint32_t mask : {0xFFFFFFFFu, 0x00005A3Cu}) {
                                    if (source == kImmediate && modifiers != 0) continue;
                                    SCOPED_TRACE(testing::Message()
                                                 << "family " << family << " type " << type
                                                 << " width " << (1u << width) << " source "
                                                 << int{source} << " modifiers " << modifiers
                                                 << " saturate " << saturate << " mode " << mode
                                                 << " mask 0x" << std::hex << mask);
                                    const uint32_t immediate = kWords[6];
                                    NativeInstructionWriter* w =
                                        NewInstruction(family, kOpMove, width, saturate);
                                    ASSERT_NE(w, nullptr);
                                    w->SetDestinationRegister(kFileGeneral, kDestination, 0,
                                                              kTypeF);
                                    if (source == kImmediate) {
                                        w->SetSourceImmediate(0, immediate, type);
                                    } else {
                                        w->SetSourceRegister(0, kFileGeneral, kSourceBase, 0,
                                                             type);
                                        if (source == kReplicated) EncodeSourceRegion(w, 0, 0, 1, 0);
                                        w->SetSourceAbsolute(0, (modifiers & 1u) != 0 ? 1 : 0);
                                        w->SetSourceNegate(0, (modifiers & 2u) != 0 ? 1 : 0);
                                    }
                                    const std::vector<uint8_t> code(w->instruction,
                                                                    w->instruction + 16);
                                    ReleaseInstructionWriterRef(&w);
                                    EuInterpreter eu(static_cast<int32_t>(family));
                                    eu.state().control[0] |= mode << 4;
                                    uint8_t* grf = eu.state().grf;
                                    // Elements of 4 or 2 bytes, packed.
                                    const uint32_t size =
                                        type == kTypeUW || type == kTypeW ? 2 : 4;
                                    uint32_t words[16];
                                    for (uint32_t ch = 0; ch < 16; ++ch) {
                                        words[ch] = kWords[(ch * 5 + width + mode) % 16];
                                        if (size == 2) words[ch] = (words[ch] ^ (words[ch] >> 16)) & 0xFFFF;
                                        memcpy(grf + kSourceBase * 32 + size * ch, &words[ch],
                                               size);
                                        memcpy(grf + kDestination * 32 + 4 * ch, &kPoison, 4);
                                    }
                                    ASSERT_TRUE(eu.Run(code.data(), 16, mask)) << eu.Error();
                                    for (uint32_t ch = 0; ch < 16; ++ch) {
                                        const uint32_t word = source == kImmediate ? immediate
                                                              : source == kReplicated
                                                                  ? words[0]
                                                                  : words[ch];
                                        int64_t a = extended(word, type);
                                        const auto inType = [&](int64_t x) {
                                            return extended(static_cast<uint32_t>(x), type);
                                        };
                                        if ((modifiers & 1u) != 0 && a < 0) a = inType(-a);
                                        if ((modifiers & 2u) != 0) a = inType(-a);
                                        std::fesetround(kHostModes[mode]);
                                        volatile int64_t held = a;
                                        float f = static_cast<float>(held);
                                        std::fesetround(hostMode);
                                        if (saturate) f = std::clamp(f, 0.0f, 1.0f);
                                        const bool written =
                                            ch < (1u << width) && ((mask >> ch) & 1u);
                                        const uint32_t expected = written ? Bits(f) : kPoison;
                                        uint32_t got;
                                        memcpy(&got, grf + kDestination * 32 + 4 * ch, 4);
                                        ASSERT_EQ(got, expected)
                                            << "channel " << std::dec << ch << ": 0x" << std::hex
                                            << got << " for 0x" << word;
                                    }
                                }
}

// An add of 32- and 16-bit integers into floats: both sources' values as
// their types read them (source 0 with its modifiers in its type's width,
// source 1 a register or a vector of eight signed 4-bit immediates, element
// i mod 8 in channel i), the sum in 64 bits, rounded once by the rounding
// mode, saturated; against the host's conversion of the same sum.
TEST(EuConversionForms, IntegerAddsIntoFloatsRoundTheSumOnce) {
    constexpr uint32_t kWords[] = {0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000, 0x7FFFFFFF,
                                   0x01000001, 0x01000003, 0xFEFFFFFF, 0x00FFFFFF, 0x7FFFFFC0,
                                   0x0000FFFF, 0x80000081, 0x12345678, 0xFEDCBA98, 0x00008000,
                                   0xC0000001};
    constexpr uint32_t kVector = 0x7F8A3109;  // 9, 0, 1, 3, -6, -8, -1, 7
    const auto extended = IntegerValue;
    const int hostMode = std::fegetround();
    for (const uint32_t family : {9u, 12u})
        for (const uint32_t type : {kTypeUD, kTypeD, kTypeUW, kTypeW})
            for (const uint32_t width : {0u, 3u, 4u})
                for (const bool vector : {false, true})
                    for (const uint32_t modifiers : {0u, 1u, 2u, 3u})
                        for (const bool saturate : {false, true})
                            for (const uint32_t mode : {0u, 3u})
                                for (const uint32_t mask : {0xFFFFFFFFu, 0x0000C3A5u}) {
                                    SCOPED_TRACE(testing::Message()
                                                 << "family " << family << " type " << type
                                                 << " width " << (1u << width) << " vector "
                                                 << vector << " modifiers " << modifiers
                                                 << " saturate " << saturate << " mode " << mode
                                                 << " mask 0x" << std::hex << mask);
                                    NativeInstructionWriter* w =
                                        NewInstruction(family, kOpAdd, width, saturate);
                                    ASSERT_NE(w, nullptr);
                                    w->SetDestinationRegister(kFileGeneral, kDestination, 0,
                                                              kTypeF);
                                    w->SetSourceRegister(0, kFileGeneral, kSourceBase, 0, type);
                                    w->SetSourceAbsolute(0, (modifiers & 1u) != 0 ? 1 : 0);
                                    w->SetSourceNegate(0, (modifiers & 2u) != 0 ? 1 : 0);
                                    if (vector)
                                        w->SetSourceImmediate(1, kVector, kTypeDF);
                                    else
                                        w->SetSourceRegister(1, kFileGeneral, kSourceBase + 2, 0,
                                                             type);
                                    const std::vector<uint8_t> code(w->instruction,
                                                                    w->instruction + 16);
                                    ReleaseInstructionWriterRef(&w);
                                    EuInterpreter eu(static_cast<int32_t>(family));
                                    eu.state().control[0] |= mode << 4;
                                    uint8_t* grf = eu.state().grf;
                                    const uint32_t size =
                                        type == kTypeUW || type == kTypeW ? 2 : 4;
                                    uint32_t words[2][16];
                                    for (uint32_t ch = 0; ch < 16; ++ch) {
                                        for (uint32_t k = 0; k < 2; ++k) {
                                            uint32_t word = kWords[(ch * 5 + k * 7 + width) % 16];
                                            if (size == 2) word = (word ^ (word >> 16)) & 0xFFFF;
                                            words[k][ch] = word;
                                            memcpy(grf + (kSourceBase + 2 * k) * 32 + size * ch,
                                                   &word, size);
                                        }
                                        memcpy(grf + kDestination * 32 + 4 * ch, &kPoison, 4);
                                    }
                                    ASSERT_TRUE(eu.Run(code.data(), 16, mask)) << eu.Error();
                                    for (uint32_t ch = 0; ch < 16; ++ch) {
                                        int64_t a = extended(words[0][ch], type);
                                        const auto inType = [&](int64_t x) {
                                            return extended(static_cast<uint32_t>(x), type);
                                        };
                                        if ((modifiers & 1u) != 0 && a < 0) a = inType(-a);
                                        if ((modifiers & 2u) != 0) a = inType(-a);
                                        const uint32_t nibble = (kVector >> (4 * (ch % 8))) & 15;
                                        const int64_t b =
                                            vector ? static_cast<int64_t>(nibble) -
                                                         (nibble >= 8 ? 16 : 0)
                                                   : extended(words[1][ch], type);
                                        std::fesetround(kHostModes[mode]);
                                        volatile int64_t held = a + b;
                                        float f = static_cast<float>(held);
                                        std::fesetround(hostMode);
                                        if (saturate) f = std::clamp(f, 0.0f, 1.0f);
                                        const bool written =
                                            ch < (1u << width) && ((mask >> ch) & 1u);
                                        const uint32_t expected = written ? Bits(f) : kPoison;
                                        uint32_t got;
                                        memcpy(&got, grf + kDestination * 32 + 4 * ch, 4);
                                        ASSERT_EQ(got, expected)
                                            << "channel " << std::dec << ch << ": 0x" << std::hex
                                            << got << " for " << std::dec << a << " + " << b;
                                    }
                                }
}

// A fraction subtracts the floor in double precision and rounds once to
// single: values at and around 2^23 (from where every float is an integer),
// negative values just below integers and zeros of both signs, against the
// host's double-precision floor and subtraction.
TEST(EuFloatForms, FractionSubtractsTheFloorAsDoublePrecisionDoes) {
    constexpr uint32_t kValues[] = {
        0x80000000, 0x00000000, 0xAEDBE6FF /* -1e-10 */, 0xBF000000, 0xBF800000, 0xBFC00000,
        0x4AFFFFFF /* 8388607.5 */, 0xCAFFFFFF, 0x4B000000, 0xCB000001, 0x4B800000, 0x7149F2CA,
        0xF149F2CA, 0x3F7FFFFF, 0xBF7FFFFF, 0xC0200000};
    for (const uint32_t family : {9u, 12u}) {
        SCOPED_TRACE(testing::Message() << "family " << family);
        NativeInstructionWriter* w = nullptr;
        ASSERT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
        w->ResetToNop();
        w->SetOpcode(kOpFrac);
        w->SetExecutionSize(4);
        w->SetDestinationRegister(kFileGeneral, kDestination, 0, kTypeF);
        w->SetSourceRegister(0, kFileGeneral, kSourceBase, 0, kTypeF);
        const std::vector<uint8_t> code(w->instruction, w->instruction + 16);
        ReleaseInstructionWriterRef(&w);
        EuInterpreter eu(static_cast<int32_t>(family));
        uint8_t* grf = eu.state().grf;
        memcpy(grf + kSourceBase * 32, kValues, sizeof kValues);
        ASSERT_TRUE(eu.Run(code.data(), 16)) << eu.Error();
        for (uint32_t ch = 0; ch < 16; ++ch) {
            const double a = F(kValues[ch]);
            const float expected = static_cast<float>(a - std::floor(a));
            uint32_t got;
            memcpy(&got, grf + kDestination * 32 + 4 * ch, 4);
            EXPECT_EQ(got, Bits(expected)) << "channel " << ch << ", 0x" << std::hex << kValues[ch];
        }
    }
}

}  // namespace

namespace {

// An integer add of 16 channels with its predication, mask control and
// quarter, sources in kSourceBase and kSourceBase + 2.
std::vector<uint8_t> EncodePredicatedAdd(uint32_t family, uint32_t predicate, bool inverse,
                                         bool noMask, uint32_t quarter) {
    NativeInstructionWriter* w = nullptr;
    EXPECT_EQ(CreateInstructionWriter(&w, eu_run::ReaderPlatform(family)), 1u);
    w->ResetToNop();
    w->SetOpcode(kOpAdd);
    w->SetExecutionSize(quarter != 0 ? 3 : 4);
    w->SetChannelQuarter(quarter);
    w->SetMaskControl(noMask ? 1 : 0);
    w->SetPredicate(predicate, inverse ? 1 : 0);
    w->SetFlagRegister(0);
    w->SetDestinationRegister(kFileGeneral, kDestination, 0, kTypeUD);
    w->SetSourceRegister(0, kFileGeneral, kSourceBase, 0, kTypeUD);
    w->SetSourceRegister(1, kFileGeneral, kSourceBase + 2, 0, kTypeUD);
    std::vector<uint8_t> code(w->instruction, w->instruction + 16);
    ReleaseInstructionWriterRef(&w);
    return code;
}

}  // namespace

// A direct form runs from its decoded plan again on every later run of the
// same code: each run writes the channels its own dispatch mask, flag bits
// and the instruction's predication, mask control and quarter enable (the
// sum where enabled, the poison elsewhere), not those of the run that
// planned it.
TEST(EuIntegerForms, ARunAgainTakesItsOwnMasksAndFlags) {
    const struct {
        uint32_t dispatch, flags;
    } runs[] = {{0xFFFFFFFFu, 0x0000FFFFu}, {0x00005A3Cu, 0x0000F0F0u},
                {0x0000FFFFu, 0x00003333u}, {0x00000001u, 0x0000FFFEu},
                {0x0000C003u, 0x00000000u}};
    const struct {
        uint32_t predicate;  // 0 none, 1 each channel's own flag bit
        bool inverse, noMask;
        uint32_t quarter;
    } forms[] = {{0, false, false, 0}, {1, false, false, 0}, {1, true, false, 0},
                 {0, false, true, 0},  {1, false, true, 0},  {1, true, false, 1}};
    for (const uint32_t family : {9u, 12u}) {
        for (const auto& f : forms) {
            const std::vector<uint8_t> code =
                EncodePredicatedAdd(family, f.predicate, f.inverse, f.noMask, f.quarter);
            EuInterpreter eu(static_cast<int32_t>(family));
            for (size_t r = 0; r < std::size(runs); ++r) {
                SCOPED_TRACE(testing::Message()
                             << "family " << family << " predicate " << f.predicate
                             << " inverse " << f.inverse << " no mask " << f.noMask
                             << " quarter " << f.quarter << " run " << r);
                uint8_t* grf = eu.state().grf;
                for (uint32_t ch = 0; ch < 16; ++ch) {
                    const uint32_t a = 0x1000u * (r + 1) + ch, b = 0x10u * ch + 7;
                    memcpy(grf + kSourceBase * 32 + 4 * ch, &a, 4);
                    memcpy(grf + (kSourceBase + 2) * 32 + 4 * ch, &b, 4);
                    memcpy(grf + kDestination * 32 + 4 * ch, &kPoison, 4);
                }
                eu.state().flags[0] = runs[r].flags;
                ASSERT_TRUE(eu.Run(code.data(), 16, runs[r].dispatch)) << eu.Error();
                // The instruction's channel i is thread channel first + i.
                const uint32_t first = 8 * f.quarter, channels = f.quarter != 0 ? 8 : 16;
                for (uint32_t i = 0; i < 16; ++i) {
                    const uint32_t ch = first + i;
                    bool on = i < channels && (f.noMask || ((runs[r].dispatch >> ch) & 1u) != 0);
                    if (f.predicate == 1) on = on && (((runs[r].flags >> ch) & 1u) != f.inverse);
                    uint32_t got;
                    memcpy(&got, grf + kDestination * 32 + 4 * i, 4);
                    const uint32_t sum = 0x1000u * (r + 1) + i + 0x10u * i + 7;
                    EXPECT_EQ(got, on ? sum : kPoison) << "channel " << i;
                }
            }
        }
    }
}

namespace {

// The writer's instruction, the writer released.
std::vector<uint8_t> TakeInstruction(NativeInstructionWriter* w) {
    std::vector<uint8_t> code(w->instruction, w->instruction + 16);
    ReleaseInstructionWriterRef(&w);
    return code;
}

// Sources 0 and 1 (two registers each) hold word(k, channel) in each of
// 16 channels, kept in `words`; the destination holds the poison.
template <typename Word>
void FillOperands(EuInterpreter& eu, uint32_t (&words)[2][16], Word word) {
    uint8_t* grf = eu.state().grf;
    for (uint32_t ch = 0; ch < 16; ++ch) {
        for (uint32_t k = 0; k < 2; ++k) {
            words[k][ch] = word(k, ch);
            memcpy(grf + (kSourceBase + 2 * k) * 32 + 4 * ch, &words[k][ch], 4);
        }
        memcpy(grf + kDestination * 32 + 4 * ch, &kPoison, 4);
    }
}

// A two-source instruction of `opcode` over 1 << width channels into
// kDestination under `condition` and flag register 0, predicated by the
// flag bits (predicate 1) or their inverse (2) or not (0): source 0 in
// kSourceBase with its modifiers (1 absolute, 2 negate), source 1 in
// kSourceBase + 2 per channel or replicated, or the immediate's bits.
// Empty (a test failure) when the family has no writer.
std::vector<uint8_t> EncodeTwoSources(uint32_t family, uint32_t opcode, uint32_t width,
                                      uint32_t condition, uint32_t predicate, uint32_t type,
                                      Source second, uint32_t modifiers, uint32_t immediate) {
    NativeInstructionWriter* w = NewInstruction(family, opcode, width, false);
    if (w == nullptr) return {};
    w->SetConditionOrFunction(condition);
    w->SetFlagRegister(0);
    if (predicate != 0) w->SetPredicate(1, predicate == 2 ? 1 : 0);
    w->SetDestinationRegister(kFileGeneral, kDestination, 0, type);
    w->SetSourceRegister(0, kFileGeneral, kSourceBase, 0, type);
    w->SetSourceAbsolute(0, modifiers == 1 ? 1 : 0);
    w->SetSourceNegate(0, modifiers == 2 ? 1 : 0);
    if (second == kImmediate && type == kTypeF) {
        w->SetSourceImmediateFloat(1, kTypeF, {}, F(immediate));
    } else if (second == kImmediate) {
        w->SetSourceImmediate(1, immediate, type);
    } else {
        w->SetSourceRegister(1, kFileGeneral, kSourceBase + 2, 0, type);
        if (second == kReplicated) EncodeSourceRegion(w, 1, 0, 1, 0);
    }
    return TakeInstruction(w);
}

// An operand case of the two-source form tables: the family, the type of
// every operand, the width code, how source 1 is read, source 0's modifier
// (0 none, 1 absolute, 2 negate), the denormal mode and the dispatch mask.
struct OperandCase {
    uint32_t family, type, width;
    Source second;
    uint32_t modifiers;
    bool keepDenormals;
    uint32_t mask;
};

// Calls fn with each case: families 9 and 12, single-precision floats and
// signed and unsigned words, 1, 8 and 16 channels, source 1 per channel,
// replicated or immediate, each modifier, both denormal modes (floats
// alone: they change nothing else), every channel or some in the mask.
template <typename Fn>
void ForEachOperandCase(Fn fn) {
    for (const uint32_t family : {9u, 12u})
        for (const uint32_t type : {kTypeF, kTypeD, kTypeUD})
            for (const uint32_t width : {0u, 3u, 4u})
                for (const Source second : {kChannels, kReplicated, kImmediate})
                    for (const uint32_t modifiers : {0u, 1u, 2u})
                        for (const bool keepDenormals : {false, true})
                            for (const uint32_t mask : {0xFFFFFFFFu, 0x00005A3Cu}) {
                                if (type != kTypeF && keepDenormals) continue;
                                fn(OperandCase{family, type, width, second, modifiers,
                                               keepDenormals, mask});
                            }
}

}  // namespace

// A compare of single-precision or 32-bit integer operands, under each
// condition (.z, .nz, .g, .ge, .l, .le), at every width, with source 0's
// modifiers, a source 1 read per channel, replicated or immediate, both
// denormal modes and channels left out of the dispatch mask: each enabled
// channel's flag bit is the host's compare of the values as their types
// read them (floats after their modifiers and, unless cr0.0 keeps
// denormals, with denormals as zeros of their sign; integers compared as
// their 64-bit values), its destination word all ones or zero; the other
// channels keep their flag bits and their poison. Run twice, so that the
// second run goes through the decoded form the first one planned.
TEST(EuCompareForms, EachConditionSetsTheHostsFlagBitsAndPatterns) {
    constexpr uint32_t kWords[] = {0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000,
                                   0x7FFFFFFF, 0x3F800000, 0xBF800000, 0x00400000,
                                   0x80400000, 0x7FC00000, 0x7F800000, 0xFF800000,
                                   0x12345678, 0xFEDCBA98, 0x00800000, 0x3F800000};
    const auto value = [](uint32_t bits, uint32_t type, bool keepDenormals) {
        if (type == kTypeD) return double(static_cast<int32_t>(bits));
        if (type == kTypeUD) return double(bits);
        return double(Flushed(F(bits), !keepDenormals));
    };
    for (const uint32_t condition : {1u, 2u, 3u, 4u, 5u, 6u})
        ForEachOperandCase([&](const OperandCase& c) {
            const uint32_t family = c.family, type = c.type, width = c.width;
            const uint32_t modifiers = c.modifiers, mask = c.mask;
            const Source second = c.second;
            const bool keepDenormals = c.keepDenormals;
            SCOPED_TRACE(testing::Message()
                         << "family " << family << " type " << type << " condition " << condition
                         << " width " << (1u << width) << " source 1 " << int{second}
                         << " modifiers " << modifiers << " denormals " << keepDenormals
                         << " mask 0x" << std::hex << mask);
            const uint32_t immediate = kWords[5];
            const std::vector<uint8_t> code = EncodeTwoSources(
                family, kOpCompare, width, condition, 0, type, second, modifiers, immediate);
            ASSERT_FALSE(code.empty());
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t run = 0; run < 2; ++run) {
                uint8_t* grf = eu.state().grf;
                uint32_t words[2][16];
                FillOperands(eu, words, [&](uint32_t k, uint32_t ch) {
                    return kWords[(ch * (5 + run) + k * 3 + width) % 16];
                });
                constexpr uint32_t kFlagsBefore = 0xA5C3u;
                eu.state().flags[0] = kFlagsBefore;
                eu.state().control[0] = keepDenormals ? kControlSingleDenormals : 0;
                ASSERT_TRUE(eu.Run(code.data(), 16, mask)) << eu.Error();
                for (uint32_t ch = 0; ch < 16; ++ch) {
                    double a = value(words[0][ch], type, keepDenormals);
                    const double b = value(second == kImmediate    ? immediate
                                           : second == kReplicated ? words[1][0]
                                                                   : words[1][ch],
                                           type, keepDenormals);
                    // An integer modifier works in
                    // the type's width.
                    const auto inType = [&](double x) {
                        const auto low = static_cast<uint32_t>(static_cast<int64_t>(x));
                        return type == kTypeD ? double(static_cast<int32_t>(low)) : double(low);
                    };
                    if (modifiers == 1 && type != kTypeUD)
                        a = type == kTypeF ? std::fabs(a) : inType(std::fabs(a));
                    if (modifiers == 2) a = type == kTypeF ? -a : inType(-a);
                    const bool c = condition == 1   ? a == b
                                   : condition == 2 ? a != b
                                   : condition == 3 ? a > b
                                   : condition == 4 ? a >= b
                                   : condition == 5 ? a < b
                                                    : a <= b;
                    const bool written = ch < (1u << width) && ((mask >> ch) & 1u);
                    uint32_t got;
                    memcpy(&got, grf + kDestination * 32 + 4 * ch, 4);
                    EXPECT_EQ(got, written ? (c ? ~0u : 0u) : kPoison)
                        << "run " << run << " channel " << std::dec << ch;
                    const bool flag = written ? c : ((kFlagsBefore >> ch) & 1u) != 0;
                    EXPECT_EQ((eu.state().flags[0] >> ch) & 1u, flag ? 1u : 0u)
                        << "run " << run << " flag of channel " << std::dec << ch;
                }
            }
        });
}

// The single-precision math functions at every width, with source 0's
// modifiers, a second operand per channel or immediate, saturation, both
// denormal modes and channels left out of the dispatch mask, run twice (the
// second run from the planned form): each written channel holds the host's
// single-precision function of the flushed sources, its result flushed, a
// reciprocal's or a division's NaN 0x7FFFFFFF, then saturated to [0, 1] (a
// NaN to 0); the other channels keep their poison.
TEST(EuMathForms, EachFunctionGivesTheHostsSinglePrecisionResult) {
    const struct {
        const char* name;
        uint32_t function, sources;
    } functions[] = {{"reciprocal", 1, 1}, {"logarithm", 2, 1},    {"exponential", 3, 1},
                     {"square root", 4, 1}, {"inverse root", 5, 1}, {"sine", 6, 1},
                     {"cosine", 7, 1},      {"division", 9, 2},     {"power", 10, 2}};
    const auto host = [](uint32_t function, float x, float y) {
        switch (function) {
            case 1: return 1.0f / x;
            case 2: return std::log2(x);
            case 3: return std::exp2(x);
            case 4: return std::sqrt(x);
            case 5: return 1.0f / std::sqrt(x);
            case 6: return std::sin(x);
            case 7: return std::cos(x);
            case 9: return x / y;
            default: return std::pow(x, y);
        }
    };
    for (const uint32_t family : {9u, 12u})
        for (const auto& f : functions)
            for (const uint32_t width : {0u, 3u, 4u})
                for (const Source second : {kChannels, kImmediate})
                    for (const uint32_t modifiers : {0u, 1u, 2u})
                        for (const bool saturate : {false, true})
                            for (const bool keepDenormals : {false, true})
                                for (const uint32_t mask : {0xFFFFFFFFu, 0x00005A3Cu}) {
                                    if (f.sources == 1 && second != kChannels) continue;
                                    SCOPED_TRACE(testing::Message()
                                                 << f.name << " family " << family << " width "
                                                 << (1u << width) << " source 1 " << int{second}
                                                 << " modifiers " << modifiers << " saturate "
                                                 << saturate << " denormals " << keepDenormals
                                                 << " mask 0x" << std::hex << mask);
                                    const uint32_t immediate = 0x3F400000;  // 0.75
                                    NativeInstructionWriter* w =
                                        NewInstruction(family, kOpMath, width, saturate);
                                    ASSERT_NE(w, nullptr);
                                    w->SetConditionOrFunction(f.function);
                                    w->SetDestinationRegister(kFileGeneral, kDestination, 0,
                                                              kTypeF);
                                    w->SetSourceRegister(0, kFileGeneral, kSourceBase, 0, kTypeF);
                                    w->SetSourceAbsolute(0, modifiers == 1 ? 1 : 0);
                                    w->SetSourceNegate(0, modifiers == 2 ? 1 : 0);
                                    if (f.sources == 2 && second == kImmediate)
                                        w->SetSourceImmediateFloat(1, kTypeF, {}, F(immediate));
                                    else if (f.sources == 2)
                                        w->SetSourceRegister(1, kFileGeneral, kSourceBase + 2, 0,
                                                             kTypeF);
                                    const std::vector<uint8_t> code = TakeInstruction(w);
                                    EuInterpreter eu(static_cast<int32_t>(family));
                                    for (uint32_t run = 0; run < 2; ++run) {
                                        uint8_t* grf = eu.state().grf;
                                        uint32_t words[2][16];
                                        FillOperands(eu, words, [&](uint32_t k, uint32_t ch) {
                                            return kInputs[(ch * (3 + run) + 7 * k + width) % 32];
                                        });
                                        eu.state().control[0] =
                                            keepDenormals ? kControlSingleDenormals : 0;
                                        ASSERT_TRUE(eu.Run(code.data(), 16, mask)) << eu.Error();
                                        for (uint32_t ch = 0; ch < 16; ++ch) {
                                            float x = Flushed(F(words[0][ch]), !keepDenormals);
                                            if (modifiers == 1) x = std::fabs(x);
                                            if (modifiers == 2) x = -x;
                                            const float y = Flushed(
                                                F(second == kImmediate ? immediate : words[1][ch]),
                                                !keepDenormals);
                                            const float r =
                                                Flushed(host(f.function, x, y), !keepDenormals);
                                            uint32_t expected;
                                            if (saturate)
                                                expected = Bits(
                                                    std::isnan(r) ? 0.0f
                                                                  : std::clamp(r, 0.0f, 1.0f));
                                            else if (std::isnan(r) &&
                                                     (f.function == 1 || f.function == 9))
                                                expected = 0x7FFFFFFF;
                                            else
                                                expected = Bits(r);
                                            const bool written =
                                                ch < (1u << width) && ((mask >> ch) & 1u);
                                            uint32_t got;
                                            memcpy(&got, grf + kDestination * 32 + 4 * ch, 4);
                                            EXPECT_EQ(got, written ? expected : kPoison)
                                                << "run " << run << " channel " << std::dec << ch
                                                << " of 0x" << std::hex << words[0][ch];
                                        }
                                    }
                                }
}

// The 32-bit integer quotient and remainder, signed and unsigned, at every
// width, run twice: each written channel holds C's truncating division of
// the values as their types read them (the most negative value over -1
// giving itself and 0), a zero divisor giving all ones to both, or 0 for a
// negative signed dividend.
TEST(EuMathForms, IntegerQuotientsAndRemaindersFollowTruncatingDivision) {
    constexpr uint32_t kWords[] = {0x00000000, 0x00000001, 0xFFFFFFFF, 0x80000000,
                                   0x7FFFFFFF, 0x00000007, 0xFFFFFFF9, 0x00000003,
                                   0xFFFFFFFD, 0x12345678, 0xFEDCBA98, 0x00010000};
    for (const uint32_t family : {9u, 12u})
        for (const uint32_t function : {12u, 13u})
            for (const uint32_t type : {kTypeD, kTypeUD})
                for (const uint32_t width : {0u, 3u, 4u})
                    for (const uint32_t mask : {0xFFFFFFFFu, 0x00005A3Cu}) {
                        SCOPED_TRACE(testing::Message() << "function " << function << " family "
                                                        << family << " type " << type << " width "
                                                        << (1u << width) << " mask 0x" << std::hex
                                                        << mask);
                        NativeInstructionWriter* w = NewInstruction(family, kOpMath, width, false);
                        ASSERT_NE(w, nullptr);
                        w->SetConditionOrFunction(function);
                        w->SetDestinationRegister(kFileGeneral, kDestination, 0, type);
                        w->SetSourceRegister(0, kFileGeneral, kSourceBase, 0, type);
                        w->SetSourceRegister(1, kFileGeneral, kSourceBase + 2, 0, type);
                        const std::vector<uint8_t> code = TakeInstruction(w);
                        EuInterpreter eu(static_cast<int32_t>(family));
                        for (uint32_t run = 0; run < 2; ++run) {
                            uint8_t* grf = eu.state().grf;
                            uint32_t words[2][16];
                            FillOperands(eu, words, [&](uint32_t k, uint32_t ch) {
                                return kWords[(ch * (5 + run) + k * 7) % 12];
                            });
                            ASSERT_TRUE(eu.Run(code.data(), 16, mask)) << eu.Error();
                            for (uint32_t ch = 0; ch < 16; ++ch) {
                                const uint32_t a = words[0][ch], b = words[1][ch];
                                uint32_t q, m;
                                if (b == 0) {
                                    q = m = type == kTypeD && static_cast<int32_t>(a) < 0
                                                ? 0u
                                                : 0xFFFFFFFFu;
                                } else if (type == kTypeD) {
                                    const int64_t n = static_cast<int32_t>(a),
                                                  d = static_cast<int32_t>(b);
                                    q = static_cast<uint32_t>(n / d);
                                    m = static_cast<uint32_t>(n % d);
                                } else {
                                    q = a / b;
                                    m = a % b;
                                }
                                const bool written = ch < (1u << width) && ((mask >> ch) & 1u);
                                uint32_t got;
                                memcpy(&got, grf + kDestination * 32 + 4 * ch, 4);
                                EXPECT_EQ(got, written ? (function == 12 ? q : m) : kPoison)
                                    << "run " << run << " channel " << std::dec << ch << ": 0x"
                                    << std::hex << a << " by 0x" << b;
                            }
                        }
                    }
}

namespace {

// How a select chooses: by no predicate and no condition, by a condition,
// by its predicate (each channel's flag bit, inverted or not), or by its
// predicate with a condition that only flushes denormals.
struct SelectMode {
    const char* name;
    uint32_t condition;
    uint32_t predicate;  // 0 none, 1 the flag bits, 2 their inverse
};

// The bits a select reads of a source word of `type` after its modifiers
// (0 none, 1 absolute, 2 negate) and, where it flushes, as a denormal's
// zero of its sign: a float's sign bit changed, a modified NaN quieted; an
// integer modified in its 32 bits (the absolute value of an unsigned word
// is the word).
uint32_t SelectSourceBits(uint32_t bits, uint32_t type, uint32_t modifiers, bool flush) {
    if (type == kTypeF) {
        if (modifiers != 0) {
            bits = modifiers == 1 ? bits & 0x7FFFFFFFu : bits ^ 0x80000000u;
            if (std::isnan(F(bits))) bits |= 0x00400000u;
        }
        return Bits(Flushed(F(bits), flush));
    }
    if (modifiers == 1 && type == kTypeD)
        return static_cast<uint32_t>(std::abs(static_cast<int64_t>(static_cast<int32_t>(bits))));
    if (modifiers == 2) return 0u - bits;
    return bits;
}

}  // namespace

// A select of single-precision or 32-bit integer operands at every width,
// plain, under each condition (.z to .le), by its predicate or inverted
// predicate, and by its predicate with a condition; with source 0's
// modifiers, source 1 per channel, replicated or immediate, both denormal
// modes and channels left out of the dispatch mask, run three times (the
// second run from the planned form, the third from the decoded
// instruction's quick step). Each written channel holds the bits of the
// source the host's rule picks: a predicated select takes source 0 where
// the predicate holds, a conditional one where the condition holds of the
// two values (floats with denormals as zeros of their sign unless cr0.0
// keeps them; as maximum and minimum a NaN loses to a number, of two NaNs
// source 1), a plain one source 0; the other channels keep their poison and
// no flag bit changes.
TEST(EuSelectForms, EachModeCopiesTheSourceTheHostsRulePicks) {
    constexpr uint32_t kWords[] = {0x00000000, 0x80000000, 0x00000001, 0x80400000,
                                   0x3F800000, 0xBF800000, 0x7FC00001, 0xFF800123,
                                   0x7F800000, 0xFF800000, 0x12345678, 0xFEDCBA98,
                                   0x7FFFFFFF, 0x00800000, 0x40490FDB, 0xFFFFFFFF};
    const SelectMode modes[] = {{"plain", 0, 0},
                                {".z", 1, 0},
                                {".nz", 2, 0},
                                {".g", 3, 0},
                                {".ge (maximum)", 4, 0},
                                {".l (minimum)", 5, 0},
                                {".le", 6, 0},
                                {"predicate", 0, 1},
                                {"inverse predicate", 0, 2},
                                {"predicate and .l", 5, 1}};
    // Each run's flag bits before it.
    constexpr uint32_t kFlags[3] = {0xA5C3u, 0x3C5Au, 0x0FF0u};
    const auto compare = [](uint32_t condition, double a, double b) {
        return condition == 1   ? a == b
               : condition == 2 ? a != b
               : condition == 3 ? a > b
               : condition == 4 ? a >= b
               : condition == 5 ? a < b
                                : a <= b;
    };
    const auto value = [](uint32_t bits, uint32_t type) {
        if (type == kTypeD) return double(static_cast<int32_t>(bits));
        if (type == kTypeUD) return double(bits);
        return double(F(bits));
    };
    for (const SelectMode& mode : modes)
        ForEachOperandCase([&](const OperandCase& c) {
            const uint32_t family = c.family, type = c.type, width = c.width;
            const uint32_t modifiers = c.modifiers, mask = c.mask;
            const Source second = c.second;
            const bool keepDenormals = c.keepDenormals;
            SCOPED_TRACE(testing::Message()
                         << "family " << family << " type " << type << " " << mode.name << " width "
                         << (1u << width) << " source 1 " << int{second} << " modifiers "
                         << modifiers << " denormals " << keepDenormals << " mask 0x" << std::hex
                         << mask);
            const uint32_t immediate = kWords[3];  // a denormal
            const std::vector<uint8_t> code =
                EncodeTwoSources(family, kOpSelect, width, mode.condition, mode.predicate, type,
                                 second, modifiers, immediate);
            ASSERT_FALSE(code.empty());
            EuInterpreter eu(static_cast<int32_t>(family));
            for (uint32_t run = 0; run < 3; ++run) {
                uint8_t* grf = eu.state().grf;
                uint32_t words[2][16];
                FillOperands(eu, words, [&](uint32_t k, uint32_t ch) {
                    return kWords[(ch * (3 + 2 * run) + k * 7 + width) % 16];
                });
                const uint32_t flagsBefore = kFlags[run];
                eu.state().flags[0] = flagsBefore;
                eu.state().control[0] = keepDenormals ? kControlSingleDenormals : 0;
                ASSERT_TRUE(eu.Run(code.data(), 16, mask)) << eu.Error();
                const bool flush = type == kTypeF && !keepDenormals && mode.condition != 0;
                for (uint32_t ch = 0; ch < 16; ++ch) {
                    const uint32_t a = SelectSourceBits(words[0][ch], type, modifiers, flush);
                    const uint32_t b = SelectSourceBits(second == kImmediate    ? immediate
                                                        : second == kReplicated ? words[1][0]
                                                                                : words[1][ch],
                                                        type, 0, flush);
                    bool pick0 = true;
                    if (mode.predicate != 0) {
                        pick0 = (((flagsBefore >> ch) & 1u) != 0) != (mode.predicate == 2);
                    } else if (mode.condition != 0) {
                        const double x = value(a, type), y = value(b, type);
                        pick0 = compare(mode.condition, x, y);
                        if (type == kTypeF && (mode.condition == 4 || mode.condition == 5) &&
                            (std::isnan(x) || std::isnan(y)))
                            pick0 = !std::isnan(x) && std::isnan(y);
                    }
                    const bool written = ch < (1u << width) && ((mask >> ch) & 1u);
                    uint32_t got;
                    memcpy(&got, grf + kDestination * 32 + 4 * ch, 4);
                    EXPECT_EQ(got, written ? (pick0 ? a : b) : kPoison)
                        << "run " << run << " channel " << std::dec << ch;
                }
                EXPECT_EQ(eu.state().flags[0], flagsBefore) << "run " << run;
            }
        });
}

namespace {

// Where an operand of the narrow-integer, address-register and indirect
// cases lies: a register read per channel or replicated, an immediate, the
// address register a0, a register at a0.0 plus an immediate (in the
// instruction's region), or one register element per channel at a0.i (a
// row of width 1 per address sub-register).
enum Place : uint8_t { kRegister, kScalar, kConstant, kAddress, kThroughA0, kPerChannelA0 };

struct Operand {
    Place place;
    uint32_t type;
};

// A case's destination and sources, named.
struct OperandShape {
    const char* name;
    Operand dst, src[2];
};

constexpr uint32_t kA0 = 0x10;  // the address register's architecture number
constexpr int32_t kThroughA0Immediate = -36;

// Source `k` of an instruction at `w` as `o` says: registers kSourceBase +
// 2k, the immediate 0xFFF3 (a negative word) or 0x8005 in the type.
void PlaceSource(NativeInstructionWriter* w, uint32_t k, const Operand& o) {
    switch (o.place) {
        case kRegister:
        case kScalar:
            w->SetSourceRegister(k, kFileGeneral, kSourceBase + 2 * k, 0, o.type);
            if (o.place == kScalar) EncodeSourceRegion(w, k, 0, 1, 0);
            break;
        case kConstant:
            w->SetSourceImmediate(k, k == 0 ? 0xFFF3u : 0x8005u, o.type);
            break;
        case kAddress:
            w->SetSourceArchitectureRegister(k, kA0, 0);
            w->SetSourceType(k, o.type);
            break;
        case kThroughA0:
        case kPerChannelA0:
            w->SetSourceIndirectAddress(k, kFileGeneral, 0,
                                        o.place == kThroughA0 ? kThroughA0Immediate : 6, o.type);
            if (o.place == kPerChannelA0) {
                // Vertical stride code 15: a0.(0 + i) addresses channel i.
                const uint32_t b = k == 0 ? 64 : 96;
                SetBits(w->instruction, b + 24, b + 16, 15u << 5 | 0u << 2 | 0u);
            }
            break;
    }
}

void PlaceDestination(NativeInstructionWriter* w, const Operand& o) {
    if (o.place == kAddress) {
        w->SetDestinationArchitectureRegister(kA0, 0);
        w->SetDestinationType(o.type);
    } else if (o.place == kThroughA0) {
        w->SetDestinationIndirectAddress(kFileGeneral, 0, 40, o.type);
    } else {
        w->SetDestinationRegister(kFileGeneral, kDestination, 0, o.type);
    }
}

// Dword d of the register file before run `run`: sign bits, small and
// large values in both halves of a word.
uint32_t FillWord(uint32_t d, uint32_t run) {
    return (d * 0x9E3779B1u + run * 0x7F4A7C15u) ^ (d % 3 == 0 ? 0 : 0xFFF0u);
}

// What a thread leaves: whether it ran (and its error), its registers, a0
// and f0.
struct Outcome {
    bool ran;
    std::string error;
    std::vector<uint8_t> grf;
    std::vector<uint16_t> address;
    uint32_t f0;
};

// Runs the instruction twice in one interpreter of the family (the second
// run from the form the first one planned), each run over registers of
// mixed words, f0, and a0's sixteen words from `a0[run]`: what each run
// leaves.
std::vector<Outcome> RunTwice(uint32_t family, const std::vector<uint8_t>& code, uint32_t mask,
                              const uint16_t (&a0)[2][16]) {
    std::vector<Outcome> outcomes;
    EuInterpreter eu(static_cast<int32_t>(family));
    for (uint32_t run = 0; run < 2; ++run) {
        EuInterpreter::State& s = eu.state();
        for (uint32_t d = 0; d < sizeof s.grf / 4; ++d) {
            const uint32_t word = FillWord(d, run);
            memcpy(s.grf + 4 * d, &word, 4);
        }
        memcpy(s.address, a0[run], sizeof s.address);
        s.flags[0] = run == 0 ? 0xA5C3u : 0x3C5Au;
        s.flags[1] = 0;
        Outcome o;
        o.ran = eu.Run(code.data(), 16, mask);
        o.error = eu.Error();
        o.grf.assign(s.grf, s.grf + sizeof s.grf);
        o.address.assign(s.address, s.address + 16);
        o.f0 = s.flags[0];
        outcomes.push_back(std::move(o));
    }
    return outcomes;
}

// The instruction `opcode` of the case, or with a .nz condition into f0.1,
// which no direct form takes: the general path's run of the same operands.
std::vector<uint8_t> NarrowInstruction(uint32_t family, uint32_t opcode, uint32_t width,
                                       bool saturate, uint32_t modifiers, const Operand& dst,
                                       const Operand (&src)[2], bool general) {
    NativeInstructionWriter* w = NewInstruction(family, opcode, width, saturate);
    if (w == nullptr) return {};
    PlaceDestination(w, dst);
    const uint32_t sources = opcode == kOpMove ? 1 : 2;
    for (uint32_t k = 0; k < sources; ++k) PlaceSource(w, k, src[k]);
    w->SetSourceAbsolute(0, modifiers == 1 ? 1 : 0);
    w->SetSourceNegate(0, modifiers == 2 ? 1 : 0);
    if (general) {
        w->SetConditionOrFunction(2);
        w->SetFlagRegister(1);
    }
    return TakeInstruction(w);
}

void ExpectSameOutcomes(const std::vector<Outcome>& direct, const std::vector<Outcome>& general) {
    ASSERT_EQ(direct.size(), general.size());
    for (size_t run = 0; run < direct.size(); ++run) {
        SCOPED_TRACE(testing::Message() << "run " << run);
        EXPECT_EQ(direct[run].ran, general[run].ran);
        EXPECT_EQ(direct[run].error, general[run].error);
        EXPECT_EQ(direct[run].address, general[run].address);
        // (The general path's .nz writes f0.1, the high half.)
        EXPECT_EQ(direct[run].f0 & 0xFFFFu, general[run].f0 & 0xFFFFu);
        for (size_t b = 0; b < direct[run].grf.size(); ++b)
            if (direct[run].grf[b] != general[run].grf[b]) {
                ADD_FAILURE() << "register byte " << b << ": 0x" << std::hex
                              << int{direct[run].grf[b]} << " against 0x"
                              << int{general[run].grf[b]};
                break;
            }
    }
}

// a0 of the two runs: byte addresses of registers 20-35 and 60-75, their
// sub-registers at different offsets.
constexpr uint16_t kA0Runs[2][16] = {
    {640, 678, 712, 742, 774, 806, 838, 870, 902, 934, 966, 998, 1030, 1062, 1094, 1126},
    {1920, 1954, 1990, 2018, 2052, 2086, 2118, 2150, 2182, 2214, 2246, 2278, 2310, 2342, 2374,
     2406}};

}  // namespace

// Integer moves, adds, multiplies, logic operations and shifts of 8- to
// 32-bit operands into 8- to 32-bit destinations (16-bit address
// arithmetic among them), on registers, immediates and a0, at widths 1, 8
// and 16, with source 0's modifiers, saturation and channels left out of
// the dispatch mask: each gives, in two runs, the register file, a0 and f0
// that the same instruction leaves through the general path.
TEST(EuNarrowIntegerForms, EachOperationTypeAndPlaceMatchesTheGeneralPath) {
    const uint32_t opcodes[] = {kOpMove, kOpAdd, kOpMultiply, kOpAnd, kOpOr,
                                kOpXor,  kOpShl, kOpShr,      kOpAsr};
    const OperandShape shapes[] = {
        {"words", {kRegister, kTypeUW}, {{kRegister, kTypeUW}, {kRegister, kTypeUW}}},
        {"signed words and an immediate", {kRegister, kTypeW}, {{kRegister, kTypeW}, {kConstant, kTypeW}}},
        {"dwords into a word", {kRegister, kTypeUW}, {{kRegister, kTypeD}, {kScalar, kTypeUD}}},
        {"words into a dword", {kRegister, kTypeD}, {{kRegister, kTypeW}, {kRegister, kTypeUW}}},
        {"bytes", {kRegister, kTypeUB}, {{kRegister, kTypeB}, {kConstant, kTypeUW}}},
        {"a0 from a register and an immediate", {kAddress, kTypeUW}, {{kRegister, kTypeUW}, {kConstant, kTypeW}}},
        {"a0 from a0", {kAddress, kTypeUW}, {{kAddress, kTypeUW}, {kConstant, kTypeUW}}},
        {"a register from a0", {kRegister, kTypeUD}, {{kAddress, kTypeUW}, {kScalar, kTypeUD}}},
    };
    for (const uint32_t family : {9u, 12u})
        for (const auto& shape : shapes)
            for (const uint32_t opcode : opcodes)
                for (const uint32_t width : {0u, 3u, 4u})
                    for (const uint32_t modifiers : {0u, 1u, 2u})
                        for (const bool saturate : {false, true})
                            for (const uint32_t mask : {0xFFFFFFFFu, 0x00005A3Cu}) {
                                // (a0 holds 16 words: 16 channels of it are all of it.)
                                SCOPED_TRACE(testing::Message()
                                             << "family " << family << " " << shape.name
                                             << " opcode " << opcode << " width " << (1u << width)
                                             << " modifiers " << modifiers << " saturate "
                                             << saturate << " mask 0x" << std::hex << mask);
                                const std::vector<uint8_t> direct =
                                    NarrowInstruction(family, opcode, width, saturate, modifiers,
                                                      shape.dst, shape.src, false);
                                const std::vector<uint8_t> general =
                                    NarrowInstruction(family, opcode, width, saturate, modifiers,
                                                      shape.dst, shape.src, true);
                                ASSERT_FALSE(direct.empty());
                                ExpectSameOutcomes(RunTwice(family, direct, mask, kA0Runs),
                                                   RunTwice(family, general, mask, kA0Runs));
                            }
}

// Moves and adds whose sources or destination lie at a0 (a0.0 plus an
// immediate in the instruction's region, or a register element per channel
// at a0.i) take their places from a0 at each run: in two runs with a0 at
// other registers each leaves what the general path leaves, for dword and
// word operands, at widths 1, 8 and 16. With a0 pointing past the register
// file a source wraps around it and a destination stops the thread, as
// the general path does.
TEST(EuIndirectForms, PlacesFollowA0AtEachRunAsTheGeneralPathsDo) {
    const struct {
        const char* name;
        uint32_t opcode;
        Operand dst, src[2];
    } shapes[] = {
        {"a dword move from a0", kOpMove, {kRegister, kTypeUD}, {{kThroughA0, kTypeUD}, {}}},
        {"a word move per channel", kOpMove, {kRegister, kTypeUW}, {{kPerChannelA0, kTypeUW}, {}}},
        {"a byte into a dword per channel", kOpMove, {kRegister, kTypeUD}, {{kPerChannelA0, kTypeUB}, {}}},
        {"a dword move to the register at a0", kOpMove, {kThroughA0, kTypeUD}, {{kRegister, kTypeUD}, {}}},
        {"a word add into a0 from a0's words", kOpAdd, {kAddress, kTypeUW}, {{kPerChannelA0, kTypeUW}, {kRegister, kTypeUW}}},
        {"a dword add at a0 on both sides", kOpAdd, {kThroughA0, kTypeD}, {{kThroughA0, kTypeD}, {kConstant, kTypeD}}},
    };
    uint16_t outside[2][16];
    for (uint32_t i = 0; i < 16; ++i) {
        outside[0][i] = static_cast<uint16_t>(4096 - 8 + 2 * i);  // past the file's end
        outside[1][i] = static_cast<uint16_t>(0xFE40 + 34 * i);
    }
    for (const uint32_t family : {9u, 12u})
        for (const auto& shape : shapes)
            for (const uint32_t width : {0u, 3u, 4u})
                for (const uint32_t modifiers : {0u, 2u})
                    for (const bool past : {false, true}) {
                        SCOPED_TRACE(testing::Message()
                                     << "family " << family << " " << shape.name << " width "
                                     << (1u << width) << " modifiers " << modifiers
                                     << (past ? " a0 past the file" : ""));
                        const std::vector<uint8_t> direct =
                            NarrowInstruction(family, shape.opcode, width, false, modifiers,
                                              shape.dst, shape.src, false);
                        const std::vector<uint8_t> general =
                            NarrowInstruction(family, shape.opcode, width, false, modifiers,
                                              shape.dst, shape.src, true);
                        ASSERT_FALSE(direct.empty());
                        const uint16_t(&a0)[2][16] = past ? outside : kA0Runs;
                        ExpectSameOutcomes(RunTwice(family, direct, 0x0000F3CFu, a0),
                                           RunTwice(family, general, 0x0000F3CFu, a0));
                    }
}

// A select of 8- to 32-bit integers, by a condition (.z to .le) or by its
// predicate, into a register or a0: each written word or byte is the low
// part of the source the host's rule picks, comparing the values as their
// types read them (source 0 after its negation in its own width); the
// rest keeps its bits. Run twice, the second from the planned form.
TEST(EuSelectForms, NarrowIntegersCopyTheSourceTheHostsRulePicks) {
    const OperandShape shapes[] = {
        {"words into a0", {kAddress, kTypeUW}, {{kRegister, kTypeUW}, {kConstant, kTypeW}}},
        {"signed words", {kRegister, kTypeW}, {{kRegister, kTypeW}, {kRegister, kTypeW}}},
        {"bytes and dwords into words", {kRegister, kTypeUW}, {{kRegister, kTypeB}, {kScalar, kTypeUD}}},
    };
    const auto value = [](const uint8_t* p, uint32_t type) -> int64_t {
        switch (type) {
            case kTypeUW: return uint16_t(p[0] | p[1] << 8);
            case kTypeW: return int16_t(p[0] | p[1] << 8);
            case kTypeB: return int8_t(p[0]);
            case kTypeUB: return p[0];
            case kTypeD: return int32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
            default: return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24);
        }
    };
    const auto bytesOf = [](uint32_t type) { return type == kTypeUD || type == kTypeD ? 4u : type == kTypeUB || type == kTypeB ? 1u : 2u; };
    for (const uint32_t family : {9u, 12u})
        for (const auto& shape : shapes)
            for (const uint32_t condition : {0u, 1u, 2u, 3u, 4u, 5u, 6u})
                for (const uint32_t predicate : {0u, 1u, 2u})
                    for (const uint32_t width : {0u, 3u, 4u})
                        for (const uint32_t negate : {0u, 2u}) {
                            if (predicate != 0 && condition != 0) continue;
                            SCOPED_TRACE(testing::Message()
                                         << "family " << family << " " << shape.name
                                         << " condition " << condition << " predicate "
                                         << predicate << " width " << (1u << width) << " negate "
                                         << negate);
                            NativeInstructionWriter* w =
                                NewInstruction(family, kOpSelect, width, false);
                            ASSERT_NE(w, nullptr);
                            PlaceDestination(w, shape.dst);
                            for (uint32_t k = 0; k < 2; ++k) PlaceSource(w, k, shape.src[k]);
                            w->SetSourceNegate(0, negate != 0 ? 1 : 0);
                            w->SetConditionOrFunction(condition);
                            w->SetFlagRegister(0);
                            if (predicate != 0) w->SetPredicate(1, predicate == 2 ? 1 : 0);
                            const std::vector<uint8_t> code = TakeInstruction(w);
                            constexpr uint32_t kMask = 0x0000F0FFu;
                            const std::vector<Outcome> runs = RunTwice(family, code, kMask, kA0Runs);
                            for (uint32_t run = 0; run < 2; ++run) {
                                const Outcome& o = runs[run];
                                ASSERT_TRUE(o.ran) << o.error;
                                // The same fill RunTwice made, read back per type.
                                std::vector<uint8_t> before(o.grf.size());
                                for (uint32_t d = 0; d < before.size() / 4; ++d) {
                                    const uint32_t word = FillWord(d, run);
                                    memcpy(before.data() + 4 * d, &word, 4);
                                }
                                const uint32_t flags = run == 0 ? 0xA5C3u : 0x3C5Au;
                                const uint32_t t0 = shape.src[0].type, t1 = shape.src[1].type;
                                const uint32_t td = shape.dst.type, nd = bytesOf(td);
                                for (uint32_t ch = 0; ch < 16; ++ch) {
                                    int64_t a = value(before.data() + kSourceBase * 32 + ch * bytesOf(t0), t0);
                                    if (negate != 0) {
                                        const uint64_t n = uint64_t{0} - static_cast<uint64_t>(a);
                                        const uint32_t bits = 8 * bytesOf(t0);
                                        const uint64_t low = n & ((uint64_t{1} << bits) - 1);
                                        uint8_t raw[4];
                                        memcpy(raw, &low, 4);
                                        a = value(raw, t0);
                                    }
                                    int64_t b;
                                    if (shape.src[1].place == kConstant) {
                                        uint8_t raw[4] = {0x05, 0x80, 0, 0};
                                        b = value(raw, t1);
                                    } else {
                                        const uint32_t at = shape.src[1].place == kScalar ? 0 : ch;
                                        b = value(before.data() + (kSourceBase + 2) * 32 + at * bytesOf(t1), t1);
                                    }
                                    bool pick0 = true;
                                    if (predicate != 0)
                                        pick0 = (((flags >> ch) & 1u) != 0) != (predicate == 2);
                                    else if (condition != 0)
                                        pick0 = condition == 1 ? a == b : condition == 2 ? a != b
                                                : condition == 3 ? a > b : condition == 4 ? a >= b
                                                : condition == 5 ? a < b : a <= b;
                                    const uint64_t picked = static_cast<uint64_t>(pick0 ? a : b);
                                    const bool written = ch < (1u << width) && ((kMask >> ch) & 1u);
                                    uint8_t expected[4];
                                    const uint8_t* got;
                                    if (shape.dst.place == kAddress) {
                                        memcpy(expected, &kA0Runs[run][ch], 2);
                                        got = reinterpret_cast<const uint8_t*>(o.address.data()) + 2 * ch;
                                    } else {
                                        memcpy(expected, before.data() + kDestination * 32 + ch * nd, 4);
                                        got = o.grf.data() + kDestination * 32 + ch * nd;
                                    }
                                    if (written) memcpy(expected, &picked, nd);
                                    EXPECT_EQ(memcmp(got, expected, nd), 0)
                                        << "run " << run << " channel " << ch << ": a " << a << " b " << b;
                                }
                            }
                        }
}
