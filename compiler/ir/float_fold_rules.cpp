#include "compiler/ir/float_fold_rules.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <xmmintrin.h>
#endif

namespace {

constexpr uint32_t kNaN = kFoldNaNPattern;
constexpr uint32_t kPosInf = 0x7F800000;
constexpr uint32_t kNegInf = 0xFF800000;
constexpr uint32_t kPosZero = 0x00000000;
constexpr uint32_t kNegZero = 0x80000000;
// Never a table result: marks the cells computed by the host.
constexpr uint32_t kCompute = 0xFFFFFFFF;

#include "compiler/ir/float_fold_tables.inc"

uint32_t Table(const uint32_t table[9][9], uint32_t a, uint32_t b, bool preserve,
               float (*host)(float, float)) {
    const uint32_t ca = ClassOfFoldFloat(a), cb = ClassOfFoldFloat(b);
    const uint32_t entry = table[ca][cb];
    if (entry == kCompute || (preserve && (IsFoldFloatDenormal(a) || IsFoldFloatDenormal(b))))
        return FoldFloatToBits(host(FoldBitsToFloat(a), FoldBitsToFloat(b)));
    return entry;
}

float HostAdd(float a, float b) {
    volatile float r = a + b;
    return r;
}
float HostMultiply(float a, float b) {
    volatile float r = a * b;
    return r;
}
float HostDivide(float a, float b) {
    volatile float r = a / b;
    return r;
}

bool IsNormal(uint32_t c) {
    return c == kFoldNegativeNormal || c == kFoldPositiveNormal;
}

uint32_t FlushDenormal(uint32_t bits) {
    return IsFoldFloatDenormal(bits) ? (bits & 0x80000000u) : bits;
}

}  // namespace

float FoldBitsToFloat(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

uint32_t FoldFloatToBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, sizeof(bits));
    return bits;
}

uint32_t ClassOfFoldFloat(uint32_t bits) {
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    const bool negative = (bits >> 31) != 0;
    if (exponent == 0xFF) {
        if (mantissa != 0) return kFoldNaN;
        return negative ? kFoldNegativeInfinity : kFoldPositiveInfinity;
    }
    if (exponent == 0) {
        if (mantissa == 0) return negative ? kFoldNegativeZero : kFoldPositiveZero;
        return negative ? kFoldNegativeDenormal : kFoldPositiveDenormal;
    }
    return negative ? kFoldNegativeNormal : kFoldPositiveNormal;
}

bool IsFoldFloatZero(uint32_t bits) {
    return (bits & 0x7FFFFFFFu) == 0;
}

bool IsFoldFloatDenormal(uint32_t bits) {
    return ((bits >> 23) & 0xFF) == 0 && (bits & 0x7FFFFF) != 0;
}

uint32_t FoldFloatAdd(uint32_t a, uint32_t b, bool preserveDenormals) {
    return Table(kAddTable, a, b, preserveDenormals, HostAdd);
}

uint32_t FoldFloatMultiply(uint32_t a, uint32_t b, bool preserveDenormals) {
    return Table(kMultiplyTable, a, b, preserveDenormals, HostMultiply);
}

uint32_t FoldFloatDivide(uint32_t a, uint32_t b, bool preserveDenormals) {
    return Table(kDivideTable, a, b, preserveDenormals, HostDivide);
}

uint32_t FoldFloatFusedMultiplyAdd(uint32_t a, uint32_t b, uint32_t c, bool preserveDenormals) {
    if (!preserveDenormals) {
        a = FlushDenormal(a);
        b = FlushDenormal(b);
        c = FlushDenormal(c);
    }
    volatile float r = std::fmaf(FoldBitsToFloat(a), FoldBitsToFloat(b), FoldBitsToFloat(c));
    const uint32_t bits = FoldFloatToBits(r);
    return preserveDenormals ? bits : FlushDenormal(bits);
}

uint32_t FoldFloatMaximum(uint32_t a, uint32_t b) {
    const uint32_t ca = ClassOfFoldFloat(a), cb = ClassOfFoldFloat(b);
    if (IsNormal(ca) && IsNormal(cb)) return FoldBitsToFloat(a) < FoldBitsToFloat(b) ? b : a;
    return kMaximumChoiceTable[ca][cb] != 0 ? a : b;
}

uint32_t FoldFloatMinimum(uint32_t a, uint32_t b) {
    const uint32_t ca = ClassOfFoldFloat(a), cb = ClassOfFoldFloat(b);
    if (IsNormal(ca) && IsNormal(cb)) return FoldBitsToFloat(a) < FoldBitsToFloat(b) ? a : b;
    return kMinimumChoiceTable[ca][cb] != 0 ? a : b;
}

bool PackVectorFloat(const uint32_t values[4], uint32_t* packed) {
    uint32_t out = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t v = values[c];
        const uint32_t sign = v >> 31;
        uint32_t byte;
        if (IsFoldFloatZero(v)) {
            byte = sign << 7;
        } else {
            const int32_t e = static_cast<int32_t>((v >> 23) & 0xFF) - 124;
            const uint32_t mantissa = v & 0x7FFFFF;
            if (e < 0 || e > 7 || (mantissa & 0x7FFFF) != 0 || (e == 0 && mantissa == 0))
                return false;
            byte = (sign << 7) | (static_cast<uint32_t>(e) << 4) | (mantissa >> 19);
        }
        out |= byte << (8 * c);
    }
    *packed = out;
    return true;
}

uint32_t UnpackVectorFloat(uint32_t packed, uint32_t channel) {
    const uint32_t byte = (packed >> (8 * (channel & 3))) & 0xFF;
    if ((byte & 0x7F) == 0) return (byte & 0x80) << 24;
    return ((byte & 0x80) << 24) | ((((byte >> 4) & 7) + 124) << 23) | ((byte & 0xF) << 19);
}

#if defined(__x86_64__) || defined(__i386__)
namespace {
// The x87 rounding-control field; the exception flags of the status word.
constexpr uint16_t kX87Rounding = 0x0C00;
constexpr uint16_t kX87Flags = 0x003F;
// MXCSR: rounding control (bits 13-14), flush-to-zero (15), denormals-are-
// zero (6).
constexpr uint32_t kCsrRoundingAndFlush = 0xE040;
}  // namespace

FoldFloatEnvironment::FoldFloatEnvironment() {
    // Round to nearest in both units, without flush-to-zero or
    // denormals-are-zero; the registers are read, and written only when they
    // differ, which keeps a fold as cheap as its arithmetic.
    savedCsr = _mm_getcsr();
    asm volatile("fnstcw %0" : "=m"(savedControl));
    asm volatile("fnstsw %0" : "=m"(savedStatus));
    if ((savedCsr & kCsrRoundingAndFlush) != 0) _mm_setcsr(savedCsr & ~kCsrRoundingAndFlush);
    if ((savedControl & kX87Rounding) != 0) {
        const uint16_t nearest = savedControl & ~kX87Rounding;
        asm volatile("fldcw %0" : : "m"(nearest));
    }
}

FoldFloatEnvironment::~FoldFloatEnvironment() {
    // Back to the environment as found: the control registers and the
    // exception flags the folds raised.
    if (_mm_getcsr() != savedCsr) _mm_setcsr(savedCsr);
    if ((savedControl & kX87Rounding) != 0) asm volatile("fldcw %0" : : "m"(savedControl));
    uint16_t status;
    asm volatile("fnstsw %0" : "=m"(status));
    if ((status & kX87Flags) != (savedStatus & kX87Flags)) {
        fenv_t now;
        fegetenv(&now);
        now.__status_word = static_cast<unsigned short>((now.__status_word & ~kX87Flags) |
                                                        (savedStatus & kX87Flags));
        fesetenv(&now);
    }
}
#else
FoldFloatEnvironment::FoldFloatEnvironment() {
    fegetenv(&saved);
    fesetround(FE_TONEAREST);
}

FoldFloatEnvironment::~FoldFloatEnvironment() {
    fesetenv(&saved);
}
#endif
