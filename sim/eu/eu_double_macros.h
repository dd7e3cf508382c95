// The double-precision macro operations of the EU interpreter: the
// approximations that start IEEE-exact division and square root, and the
// multiply-add with special accumulators that refines them.
//
// Model: the special accumulators carry no extra bits here; every value is a
// double and each multiply-add rounds once, in the rounding mode of the
// control register. The approximations are exact to about 24 bits. Where the
// refinement could leave the double range (zero, infinite, NaN or denormal
// operands, exponents near either end of the range), the approximation gives
// the final result at once and reports so in its flag.
#pragma once

#include <cstdint>

struct EuMacroResult {
    double value = 0;
    bool final = false;  // the value is the final result: no refinement needed
};

// Approximation of 1 / b; final: a / b.
EuMacroResult EuReciprocalApproximation(double a, double b);
// Approximation of 1 / sqrt(a); final: sqrt(a).
EuMacroResult EuReciprocalSquareRootApproximation(double a);
// a + b x c, rounded once in the rounding mode of control-register bits 5:4
// (0 nearest even, 1 up, 2 down, 3 toward zero).
double EuFusedMultiplyAdd(double a, double b, double c, uint32_t roundingMode);
