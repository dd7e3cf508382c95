// The conversions of the state queries: each whole-state getter turns the
// typed value the shared switch fetched into its own element type, and the
// fixed-point and normalized rules serve the other query families as well.
#pragma once

#include <GL/gl.h>

#include <cstdint>

// How a fetched state value is stored; decides each getter's conversion.
enum class StateKind : uint8_t {
    F,          // float
    N,          // float mapped as a normalized value by the integer getter
    D,          // double, mapped as a normalized value by the integer getter
    S,          // signed 32-bit integer
    U,          // unsigned 32-bit integer
    B,          // boolean flag
    M,          // matrix elements in answer order, as floats
    C,          // signed 64-bit count
    T,          // unsigned 64-bit count (the GPU timestamp)
    FloatBits,  // float bit patterns only the integer getter answers
};

inline constexpr int kStateValueCapacity = 64;

// One fetched value: `count` elements of `kind`.
struct StateValue {
    StateKind kind;
    int32_t count;
    union {
        float f[kStateValueCapacity];
        double d[kStateValueCapacity / 2];
        int32_t s[kStateValueCapacity];
        uint32_t u[kStateValueCapacity];
        uint8_t b[kStateValueCapacity];
        int64_t c[kStateValueCapacity / 2];
        uint64_t t[kStateValueCapacity / 2];
    };
};

// Half away from zero in single precision; NaN and values outside GLint
// answer 0x80000000.
GLint RoundFloatToInt(float value);
// The normalized rule: below -1 gives -2147483647, 1 and above (and NaN)
// 2147483647, else value x 2147483647 rounded to nearest, ties to even,
// computed exactly whatever the rounding mode.
GLint NormalizedToInt(double value);
void Vector4ToNormalizedInt(GLint destination[4], const float values[4]);
// Toward zero; NaN and values outside GLint64 answer 0x8000000000000000.
GLint64 TruncateToInt64(double value);
void IntToFixed(GLfixed* destination, int32_t value);
void RealToFixed(GLfixed* destination, double value);
void Int64ToFixed(GLfixed* destination, int64_t value);
GLfixed FixedOf(double value);
GLfixed FixedOfInt(int32_t value);

// Writes the value as each getter's elements; false when the getter does not
// answer the kind (the float bit patterns outside glGetIntegerv).
bool ConvertStateValue(const StateValue& value, GLdouble* out);
bool ConvertStateValue(const StateValue& value, GLfloat* out);
bool ConvertStateValue(const StateValue& value, GLint* out);
bool ConvertStateValue(const StateValue& value, GLint64* out);
bool ConvertStateValue(const StateValue& value, GLboolean* out);
// GLfixed and GLint are the same C type: the fixed-point form has its own name.
bool ConvertStateValueToFixed(const StateValue& value, GLfixed* out);
