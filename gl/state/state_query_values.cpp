#include "gl/state/state_query_values.h"

#include <cmath>
#include <cstring>
#include <limits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/matrix_stack.h"
#include "gl/state/state_queries.h"
#include "gl/state/state_query_switch.h"

namespace {

// The clamp of the fixed-point rule, held and compared in 80-bit precision.
static_assert(std::numeric_limits<long double>::digits == 64,
              "the fixed-point threshold needs a 64-bit long double mantissa");
constexpr long double kFixedThreshold = 32767.65535L;

template <typename Out, typename Fn>
void ForEach(const StateValue& value, Out* out, Fn&& convert) {
    for (int32_t i = 0; i < value.count; ++i) out[i] = convert(i);
}

// Copies 32-bit elements; the usual counts (one value, a vector, a matrix)
// with fixed sizes, which the compiler turns into plain moves.
void CopyWords(void* out, const void* in, int32_t count) {
    switch (count) {
        case 1:
            std::memcpy(out, in, 4);
            return;
        case 4:
            std::memcpy(out, in, 16);
            return;
        case 16:
            std::memcpy(out, in, 64);
            return;
        default:
            std::memcpy(out, in, 4 * static_cast<size_t>(count > 0 ? count : 0));
            return;
    }
}

// Rounds `count` floats; the usual counts with fixed sizes over local copies
// (no aliasing with the output), which the compiler unrolls and vectorises.
template <int N>
void RoundFloatsFixed(GLint* out, const float* in) {
#if defined(__SSE2__)
    if constexpr (N % 4 == 0) {
        // Four at a time in double: the sum with 0.5 of the value's sign is
        // exact, and the truncating conversion answers 0x80000000 for NaN
        // and for sums outside GLint, which is the rule's answer.
        const __m128d sign = _mm_set1_pd(-0.0);
        const __m128d half = _mm_set1_pd(0.5);
        const auto round = [&](__m128d x) {
            return _mm_cvttpd_epi32(_mm_add_pd(x, _mm_or_pd(_mm_and_pd(x, sign), half)));
        };
        for (int i = 0; i < N; i += 4) {
            const __m128 v = _mm_loadu_ps(in + i);
            const __m128i low = round(_mm_cvtps_pd(v));
            const __m128i high = round(_mm_cvtps_pd(_mm_movehl_ps(v, v)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm_unpacklo_epi64(low, high));
        }
        return;
    }
#endif
    float values[N];
    std::memcpy(values, in, sizeof values);
    GLint results[N];
    for (int i = 0; i < N; ++i) results[i] = RoundFloatToInt(values[i]);
    std::memcpy(out, results, sizeof results);
}

void RoundFloats(GLint* out, const float* in, int32_t count) {
    switch (count) {
        case 1:
            RoundFloatsFixed<1>(out, in);
            return;
        case 4:
            RoundFloatsFixed<4>(out, in);
            return;
        case 16:
            RoundFloatsFixed<16>(out, in);
            return;
        default:
            for (int32_t i = 0; i < count; ++i) out[i] = RoundFloatToInt(in[i]);
            return;
    }
}

}  // namespace

GLint RoundFloatToInt(float value) {
    // 0.5 with the value's sign, added in double so the sum is exact (in
    // single precision 0.49999997 and odd integers from 2^23 would round
    // up); outside (-2^31, 2^31), and NaN, the compare fails. Written without
    // branches (the conversion only ever sees an in-range value), so the
    // getters' fixed-size vectors of it vectorise.
    const double rounded = static_cast<double>(value) + std::copysign(0.5, value);
    const bool inRange = std::fabs(rounded) < 2147483648.0;
    const auto truncated = static_cast<GLint>(inRange ? rounded : 0.0);
    return inRange ? truncated : INT32_MIN;
}

GLint NormalizedToInt(double value) {
    if (value < -1.0) return -2147483647;
    if (!(value < 1.0)) return 2147483647;
    if (value == 0.0) return 0;
    // value = mantissa x 2^-shift exactly; the product with 2^31 - 1 is exact
    // in 128 bits and is rounded by integer steps.
    int exponent = 0;
    const double fraction = std::frexp(value, &exponent);
    const auto mantissa = static_cast<int64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;
    if (shift >= 120) return 0;
    const __int128 product = static_cast<__int128>(mantissa) * 2147483647;
    const bool negative = product < 0;
    const auto magnitude = static_cast<unsigned __int128>(negative ? -product : product);
    unsigned __int128 quotient = magnitude >> shift;
    const unsigned __int128 remainder = magnitude - (quotient << shift);
    const unsigned __int128 half = static_cast<unsigned __int128>(1) << (shift - 1);
    if (remainder > half || (remainder == half && (quotient & 1) != 0)) ++quotient;
    const auto result = static_cast<int64_t>(quotient);
    return static_cast<GLint>(negative ? -result : result);
}

void Vector4ToNormalizedInt(GLint destination[4], const float values[4]) {
    for (int i = 0; i < 4; ++i) destination[i] = NormalizedToInt(values[i]);
}

GLint64 TruncateToInt64(double value) {
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0)) return INT64_MIN;
    return static_cast<GLint64>(value);
}

GLfixed FixedOfInt(int32_t value) {
    if (value > 32767) return 0x7FFFFFFF;
    if (value < -32767) return static_cast<GLfixed>(0x80000001u);
    return static_cast<GLfixed>(static_cast<uint32_t>(value) << 16);
}

GLfixed FixedOf(double value) {
    const long double wide = value;
    if (wide > kFixedThreshold) return 0x7FFFFFFF;
    if (wide < -kFixedThreshold) return static_cast<GLfixed>(0x80000001u);
    const double scaled = value * 65536.0;
    if (std::isnan(scaled)) return INT32_MIN;
    return static_cast<GLfixed>(scaled);
}

void IntToFixed(GLfixed* destination, int32_t value) {
    *destination = FixedOfInt(value);
}

void RealToFixed(GLfixed* destination, double value) {
    *destination = FixedOf(value);
}

void Int64ToFixed(GLfixed* destination, int64_t value) {
    *destination = FixedOf(static_cast<double>(value));
}

bool ConvertStateValue(const StateValue& v, GLdouble* out) {
    switch (v.kind) {
        case StateKind::F:
        case StateKind::N:
        case StateKind::M:
            ForEach(v, out, [&](int i) { return static_cast<double>(v.f[i]); });
            return true;
        case StateKind::D:
            ForEach(v, out, [&](int i) { return v.d[i]; });
            return true;
        case StateKind::S:
            ForEach(v, out, [&](int i) { return static_cast<double>(v.s[i]); });
            return true;
        case StateKind::U:
            ForEach(v, out, [&](int i) { return static_cast<double>(v.u[i]); });
            return true;
        case StateKind::B:
            ForEach(v, out, [&](int i) { return v.b[i] != 0 ? 1.0 : 0.0; });
            return true;
        case StateKind::C:
            ForEach(v, out, [&](int i) { return static_cast<double>(v.c[i]); });
            return true;
        case StateKind::T:
            ForEach(v, out, [&](int i) { return static_cast<double>(v.t[i]); });
            return true;
        case StateKind::FloatBits:
            return false;
    }
    return false;
}

bool ConvertStateValue(const StateValue& v, GLfloat* out) {
    switch (v.kind) {
        case StateKind::F:
        case StateKind::N:
        case StateKind::M:
            CopyWords(out, v.f, v.count);
            return true;
        case StateKind::D:
            ForEach(v, out, [&](int i) { return static_cast<float>(v.d[i]); });
            return true;
        case StateKind::S:
            ForEach(v, out, [&](int i) { return static_cast<float>(v.s[i]); });
            return true;
        case StateKind::U:
            ForEach(v, out, [&](int i) { return static_cast<float>(v.u[i]); });
            return true;
        case StateKind::B:
            ForEach(v, out, [&](int i) { return v.b[i] != 0 ? 1.0f : 0.0f; });
            return true;
        case StateKind::C:
            ForEach(v, out, [&](int i) { return static_cast<float>(v.c[i]); });
            return true;
        case StateKind::T:
            ForEach(v, out, [&](int i) { return static_cast<float>(v.t[i]); });
            return true;
        case StateKind::FloatBits:
            return false;
    }
    return false;
}

bool ConvertStateValue(const StateValue& v, GLint* out) {
    switch (v.kind) {
        case StateKind::F:
        case StateKind::M:
            RoundFloats(out, v.f, v.count);
            return true;
        case StateKind::N:
            ForEach(v, out, [&](int i) { return NormalizedToInt(v.f[i]); });
            return true;
        case StateKind::D:
            ForEach(v, out, [&](int i) { return NormalizedToInt(v.d[i]); });
            return true;
        case StateKind::S:
        case StateKind::U:
            CopyWords(out, v.s, v.count);
            return true;
        case StateKind::B:
            ForEach(v, out, [&](int i) { return v.b[i] != 0 ? 1 : 0; });
            return true;
        case StateKind::C:
            ForEach(v, out,
                    [&](int i) { return static_cast<GLint>(static_cast<uint32_t>(v.c[i])); });
            return true;
        case StateKind::T:
            ForEach(v, out,
                    [&](int i) { return static_cast<GLint>(static_cast<uint32_t>(v.t[i])); });
            return true;
        case StateKind::FloatBits:
            CopyWords(out, v.f, v.count);
            return true;
    }
    return false;
}

bool ConvertStateValue(const StateValue& v, GLint64* out) {
    switch (v.kind) {
        case StateKind::F:
        case StateKind::N:
        case StateKind::M:
            ForEach(v, out, [&](int i) { return TruncateToInt64(v.f[i]); });
            return true;
        case StateKind::D:
            ForEach(v, out, [&](int i) { return TruncateToInt64(v.d[i]); });
            return true;
        case StateKind::S:
            ForEach(v, out, [&](int i) { return static_cast<GLint64>(v.s[i]); });
            return true;
        case StateKind::U:
            ForEach(v, out, [&](int i) { return static_cast<GLint64>(v.u[i]); });
            return true;
        case StateKind::B:
            ForEach(v, out, [&](int i) { return GLint64{v.b[i] != 0 ? 1 : 0}; });
            return true;
        case StateKind::C:
            ForEach(v, out, [&](int i) { return v.c[i]; });
            return true;
        case StateKind::T:
            ForEach(v, out, [&](int i) { return static_cast<GLint64>(v.t[i]); });
            return true;
        case StateKind::FloatBits:
            return false;
    }
    return false;
}

bool ConvertStateValue(const StateValue& v, GLboolean* out) {
    const auto flag = [](bool on) { return static_cast<GLboolean>(on ? GL_TRUE : GL_FALSE); };
    switch (v.kind) {
        case StateKind::F:
        case StateKind::N:
        case StateKind::M:
            // Ordered non-equal: -0.0 is false, NaN true.
            ForEach(v, out, [&](int i) { return flag(!(v.f[i] == 0.0f)); });
            return true;
        case StateKind::D:
            ForEach(v, out, [&](int i) { return flag(!(v.d[i] == 0.0)); });
            return true;
        case StateKind::S:
            ForEach(v, out, [&](int i) { return flag(v.s[i] != 0); });
            return true;
        case StateKind::U:
            ForEach(v, out, [&](int i) { return flag(v.u[i] != 0); });
            return true;
        case StateKind::B:
            ForEach(v, out, [&](int i) { return flag(v.b[i] != 0); });
            return true;
        case StateKind::C:
            ForEach(v, out, [&](int i) { return flag(v.c[i] != 0); });
            return true;
        case StateKind::T:
            ForEach(v, out, [&](int i) { return flag(v.t[i] != 0); });
            return true;
        case StateKind::FloatBits:
            return false;
    }
    return false;
}

bool ConvertStateValueToFixed(const StateValue& v, GLfixed* out) {
    switch (v.kind) {
        case StateKind::F:
        case StateKind::N:
        case StateKind::M:
            ForEach(v, out, [&](int i) { return FixedOf(v.f[i]); });
            return true;
        case StateKind::D:
            ForEach(v, out, [&](int i) { return FixedOf(v.d[i]); });
            return true;
        case StateKind::S:
            ForEach(v, out, [&](int i) { return FixedOfInt(v.s[i]); });
            return true;
        case StateKind::U:
            ForEach(v, out, [&](int i) { return static_cast<GLfixed>(v.u[i]); });
            return true;
        case StateKind::B:
            ForEach(v, out, [&](int i) { return static_cast<GLfixed>(v.b[i] != 0 ? 0x10000 : 0); });
            return true;
        case StateKind::C:
            ForEach(v, out, [&](int i) { return FixedOf(static_cast<double>(v.c[i])); });
            return true;
        case StateKind::T:
            ForEach(v, out, [&](int i) { return FixedOf(static_cast<double>(v.t[i])); });
            return true;
        case StateKind::FloatBits:
            return false;
    }
    return false;
}

// The six whole-state getters live beside the conversions so that each
// getter's conversion is compiled into its one body.
namespace {

bool InsideBeginEnd(const GLContext* context) {
    return (context->stateWord & kStateInsideBeginEnd) != 0;
}

// The shared fetch of a row and the getter's conversion of it. Out of line:
// the value record it fills would make every getter's frame large.
template <typename Out, bool (*convert)(const StateValue&, Out*)>
[[gnu::noinline, gnu::flatten]] void ConvertSharedFetch(GLContext* context, const StateRow& row,
                                                        Out* data) {
    StateValue value;
    const GLenum error = FetchStateValue(context, row, &value);
    if (error == kStateZeroFirstThenInvalidEnum) {
        data[0] = Out{};
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (error != GL_NO_ERROR) {
        RecordGLError(context, error);
        return;
    }
    if (!convert(value, data)) RecordGLError(context, GL_INVALID_ENUM);
}

// The elements of the typed accessors below in each getter's type: floats
// copied for glGetFloatv and rounded for glGetIntegerv, integers converted
// for glGetFloatv and copied for glGetIntegerv.
template <int N>
[[gnu::always_inline]] inline void PutFloats(const float* in, GLfloat* out) {
    std::memcpy(out, in, sizeof(float) * N);
}
template <int N>
[[gnu::always_inline]] inline void PutFloats(const float* in, GLint* out) {
    RoundFloatsFixed<N>(out, in);
}
[[gnu::always_inline]] inline void PutInt4(const int32_t* in, GLfloat* out) {
    for (int i = 0; i < 4; ++i) out[i] = static_cast<float>(in[i]);
}
[[gnu::always_inline]] inline void PutInt4(const int32_t* in, GLint* out) {
    std::memcpy(out, in, sizeof(int32_t) * 4);
}

// Typed accessors of the enums applications query most, for the float and
// integer getters: the answers of the shared switch's rows (viewport 0 as
// floats, scissor box 0 as integers, the top of the modelview and the
// projection stack; no condition, every context) with the getter's
// conversion, written straight into its elements. False for any other enum.
template <typename Out>
[[gnu::always_inline]] inline bool TypedAnswer(GLContext* context, GLenum pname, Out* data) {
    const ContextGLState& state = context->glState;
    switch (pname) {
        case GL_VIEWPORT: {
            const ViewportEntry& viewport = state.viewports.entries[0];
            const float values[4] = {viewport.x, viewport.y, viewport.width, viewport.height};
            PutFloats<4>(values, data);
            return true;
        }
        case GL_SCISSOR_BOX:
            PutInt4(state.scissors[0], data);
            return true;
        case GL_MODELVIEW_MATRIX:
            PutFloats<16>(StackTop(state.matrices.modelview).m, data);
            return true;
        case GL_PROJECTION_MATRIX:
            PutFloats<16>(StackTop(state.matrices.projection).m, data);
            return true;
        default:
            return false;
    }
}

// The frame every whole-state getter shares; only the conversion differs.
// Nothing is written when an error is recorded. `on` is the getter's answer
// for an enabled capability (the conversion of a true boolean), 0 the one for
// a disabled one; it is an integer (1 or the fixed-point 1.0) so that
// compilers without floating-point template arguments take it too. With
// `typed`, the enums of TypedAnswer skip the row lookup and the shared value
// record. The body starts on a cache line so that its branches keep their
// places whatever code lies before it.
template <typename Out, bool (*convert)(const StateValue&, Out*), int on, bool typed = false>
[[gnu::aligned(64)]] void GetState(GLenum pname, Out* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || data == nullptr) return;
    if (context->request.deprecatedRemoved != 0 && IsRemovedLegacyStateEnum(pname)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (InsideBeginEnd(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if constexpr (typed) {
        if (TypedAnswer(context, pname, data)) return;
    }
    const StateRow* row = FindStateRow(pname);
    if (row == nullptr) {
        // An enum outside the switch: the capability's flag, as one boolean.
        const int32_t state = GetCapabilityState(context, pname);
        if (state < 0) {
            RecordGLError(context, GL_INVALID_ENUM);
            return;
        }
        data[0] = state != 0 ? static_cast<Out>(on) : Out{};
        return;
    }
    ConvertSharedFetch<Out, convert>(context, *row, data);
}

}  // namespace

namespace gl {

void glGetDoublev(GLenum pname, GLdouble* data) {
    GetState<GLdouble, ConvertStateValue, 1>(pname, data);
}

void glGetFloatv(GLenum pname, GLfloat* data) {
    GetState<GLfloat, ConvertStateValue, 1, true>(pname, data);
}

void glGetIntegerv(GLenum pname, GLint* data) {
    GetState<GLint, ConvertStateValue, 1, true>(pname, data);
}

void glGetInteger64v(GLenum pname, GLint64* data) {
    GetState<GLint64, ConvertStateValue, 1>(pname, data);
}

void glGetBooleanv(GLenum pname, GLboolean* data) {
    GetState<GLboolean, ConvertStateValue, GL_TRUE>(pname, data);
}

void glGetFixedv(GLenum pname, GLfixed* data) {
    GetState<GLfixed, ConvertStateValueToFixed, 0x10000>(pname, data);
}

}  // namespace gl
