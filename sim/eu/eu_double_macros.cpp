#include "sim/eu/eu_double_macros.h"

#include <cfenv>
#include <cmath>
#include <cstring>

namespace {

// Keeps the top 23 fraction bits of a double.
double Truncated(double x) {
    uint64_t bits;
    memcpy(&bits, &x, sizeof bits);
    bits &= ~((uint64_t{1} << 29) - 1);
    memcpy(&x, &bits, sizeof bits);
    return x;
}

// A finite, normal operand whose exponent leaves room for the refinement's
// products and residuals.
bool InRange(double x) {
    if (!std::isnormal(x)) return false;
    const int e = std::ilogb(x);
    return e > -1000 && e < 1000;
}

}  // namespace

EuMacroResult EuReciprocalApproximation(double a, double b) {
    EuMacroResult r;
    if (!InRange(a) || !InRange(b) || std::abs(std::ilogb(a) - std::ilogb(b)) >= 1000) {
        r.value = a / b;
        r.final = true;
        return r;
    }
    r.value = Truncated(1.0 / b);
    return r;
}

EuMacroResult EuReciprocalSquareRootApproximation(double a) {
    EuMacroResult r;
    if (!InRange(a) || a < 0) {
        r.value = std::sqrt(a);
        r.final = true;
        return r;
    }
    r.value = Truncated(1.0 / std::sqrt(a));
    return r;
}

double EuFusedMultiplyAdd(double a, double b, double c, uint32_t roundingMode) {
    static const int kModes[4] = {FE_TONEAREST, FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO};
    const int saved = std::fegetround();
    std::fesetround(kModes[roundingMode & 3]);
    volatile double x = b, y = c, z = a;
    const double result = std::fma(x, y, z);
    std::fesetround(saved);
    return result;
}
