// Constant folding of operators and built-in calls whose operands are
// constant nodes. A refusal answers null and the caller keeps the unfolded
// node; no fold ever traps (division by zero and INT_MIN / -1 saturate) or
// writes into an operand's value array.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"

namespace {

using V = VokILconstUnion;

constexpr const char* kUnaryNotFolded = "Unary operation not folded into constant";
constexpr const char* kWrongFormat = "Wrong argument format found during constant folding";
constexpr const char* kDivideByZero = "Divide by zero error during constant folding";

V* NewValues(int64_t count) {
    const size_t n = static_cast<size_t>(count > 0 ? count : 1);
    auto* values = static_cast<V*>(PoolAllocateOrThrow(sizeof(V) * n));
    std::memset(static_cast<void*>(values), 0, sizeof(V) * n);
    return values;
}

// A value of `tag` holding `value` in its first bytes, the rest zero.
template <typename T>
V MakeValue(T value, int32_t tag) {
    V v;
    v.bits = 0;
    std::memcpy(static_cast<void*>(&v), &value, sizeof(T));
    v.type = tag;
    return v;
}
V MakeF(float f) {
    return MakeValue(f, kBasicFloat);
}
V MakeD(double d) {
    return MakeValue(d, kBasicDouble);
}
V MakeI(int32_t i) {
    return MakeValue(i, kBasicInt);
}
V MakeU(uint32_t u) {
    return MakeValue(u, kBasicUint);
}
V MakeB(bool b) {
    return MakeValue(static_cast<uint8_t>(b ? 1 : 0), kBasicBool);
}
// A float result, or a double one when `asDouble`.
V MakeFD(double value, bool asDouble) {
    return asDouble ? MakeD(value) : MakeF(static_cast<float>(value));
}

// A value converted to float by its own tag (int and uint converted, double
// narrowed, bool 0 or 1).
float ToFloat(const V& v) {
    switch (v.type) {
        case kBasicFloat:
            return v.f;
        case kBasicInt:
            return static_cast<float>(v.i);
        case kBasicUint:
            return static_cast<float>(v.u);
        case kBasicDouble:
            return static_cast<float>(v.d);
        case kBasicBool:
            return v.b != 0 ? 1.0f : 0.0f;
        default:
            return 0.0f;
    }
}

double ToDouble(const V& v) {
    switch (v.type) {
        case kBasicDouble:
            return v.d;
        case kBasicInt:
            return v.i;
        case kBasicUint:
            return v.u;
        default:
            return ToFloat(v);
    }
}

// A value read by a node's basic type into a double: float and double
// exactly, int and uint as integers, bool as 0.
double ReadByBasic(const V& v, int32_t basic) {
    switch (basic) {
        case kBasicFloat:
            return v.f;
        case kBasicDouble:
            return v.d;
        case kBasicInt:
            return v.i;
        case kBasicUint:
            return v.u;
        default:
            return 0;
    }
}

bool IsScalarBasic(int32_t basic) {
    return basic >= kBasicFloat && basic <= kBasicDouble;
}

int64_t Count(const GlslNode* node) {
    return GlslType::ComponentCount(&const_cast<GlslNode*>(node)->AsTyped()->type);
}

GlslConstantNode* NewConstant(int32_t loc, const GlslType* type, V* values) {
    return PoolNew<GlslConstantNode>(loc, type, values);
}

void Note(MessageSink* sink, int32_t kind, const char* text, int32_t loc) {
    if (sink != nullptr) MessageSink::AppendLocation(sink, kind, text, loc);
}

// Rounds half to even, in double, without going through an integer.
double RoundHalfEven(double x) {
    const double t = std::trunc(x);
    if (std::fabs(x - t) == 0.5) return std::fmod(t, 2.0) == 0.0 ? t : t + std::copysign(1.0, x);
    return std::round(x);
}

// Float-to-half conversion of the table-driven form: the sign and exponent
// choose a base and a shift for the mantissa.
// The half nearest to the float, ties to even (as the generated code
// converts): overflow gives infinity, NaN keeps a NaN pattern.
uint16_t FloatToHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
    const uint32_t mantissa = bits & 0x7FFFFFu;
    if (exponent == 128)
        return static_cast<uint16_t>(sign | 0x7C00u | (mantissa != 0 ? 0x200u : 0));
    if (exponent > 15) return static_cast<uint16_t>(sign | 0x7C00u);
    if (exponent < -25) return static_cast<uint16_t>(sign);
    // The magnitude in units of the half's last place (2^-24 for the
    // denormals), kept and dropped bits; a carry out of the mantissa steps
    // the exponent, up to infinity.
    uint32_t magnitude;
    uint32_t shift;
    if (exponent >= -14) {
        magnitude = static_cast<uint32_t>(exponent + 15) << 10 | mantissa >> 13;
        shift = 13;
    } else {
        shift = static_cast<uint32_t>(-exponent - 1);
        magnitude = (0x800000u | mantissa) >> shift;
    }
    const uint32_t dropped = (0x800000u | mantissa) & ((1u << shift) - 1);
    const uint32_t halfway = 1u << (shift - 1);
    if (dropped > halfway || (dropped == halfway && (magnitude & 1) != 0)) ++magnitude;
    return static_cast<uint16_t>(sign | magnitude);
}

float HalfToFloat(uint32_t half) {
    const uint32_t sign = (half & 0x8000u) << 16;
    uint32_t exponent = (half >> 10) & 0x1F;
    uint32_t mantissa = half & 0x3FF;
    uint32_t bits;
    if (exponent == 0x1F) {
        bits = sign | 0x7F800000u | mantissa << 13;
    } else if (exponent == 0) {
        if (mantissa == 0) {
            bits = sign;
        } else {
            int32_t e = -1;
            do {
                ++e;
                mantissa <<= 1;
            } while ((mantissa & 0x400) == 0);
            bits = sign | static_cast<uint32_t>(127 - 15 - e) << 23 | (mantissa & 0x3FF) << 13;
        }
    } else {
        bits = sign | (exponent + 112) << 23 | mantissa << 13;
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

double RoundHalfAway(double v) {
    return v > 0 ? std::floor(v + 0.5) : std::ceil(v - 0.5);
}

double Clamp(double v, double low, double high) {
    if (!(v >= low)) return std::isnan(v) ? high : low;
    return v > high ? high : v;
}

// The state of one unary fold: the operand node and the output array.
struct UnaryFold {
    GlslConstantNode* node;
    int32_t basic;
    V* out;
    int64_t count;
    MessageSink* sink;
    int32_t loc;
};

int FoldBitEncoding(const UnaryFold& f, int32_t op, int64_t i) {
    if (op != EOpFloatIntBits && op != EOpFloatUintBits) return 0;
    if (!IsScalarBasic(f.basic)) {
        Note(f.sink, kMessageInternalError, kUnaryNotFolded, f.loc);
        return -1;
    }
    const V& in = f.node->values[i];
    const char* wrong = "Bit encoding operation not folded into constant, constant type";
    if (f.basic == kBasicFloat || f.basic == kBasicDouble) {
        const float value = f.basic == kBasicDouble ? static_cast<float>(in.d) : in.f;
        uint32_t bits;
        std::memcpy(&bits, &value, 4);
        f.out[i] = op == EOpFloatIntBits ? MakeI(static_cast<int32_t>(bits)) : MakeU(bits);
        return 1;
    }
    if ((op == EOpFloatIntBits && f.basic == kBasicInt) ||
        (op == EOpFloatUintBits && f.basic == kBasicUint)) {
        float value;
        std::memcpy(&value, &in.u, 4);
        f.out[i] = MakeF(value);
        return 1;
    }
    Note(f.sink, kMessageInternalError, wrong, f.loc);
    return -1;
}

int FoldPacking(const UnaryFold& f, int32_t op, int64_t i) {
    const bool packing = op >= EOpPackUnorm2x16 && op <= EOpUnpackDouble2x32;
    const bool bits = op >= EOpBitfieldReverse && op <= EOpFindMSB;
    if (!packing && !bits) return 0;
    if (!IsScalarBasic(f.basic)) {
        Note(f.sink, kMessageInternalError, kUnaryNotFolded, f.loc);
        return -1;
    }
    const int64_t inCount = Count(f.node);
    auto in = [&](int64_t k) { return k < inCount ? ToFloat(f.node->values[k]) : 0.0f; };
    auto pack = [&](int n, double low, double scale, uint32_t width) {
        uint32_t result = 0;
        for (int k = 0; k < n; ++k) {
            // The product is a float's, as in the generated code.
            const float product =
                static_cast<float>(Clamp(in(k), low, 1.0)) * static_cast<float>(scale);
            const double v = RoundHalfAway(product);
            const uint32_t field = static_cast<uint32_t>(static_cast<int32_t>(v)) &
                                   ((width == 32 ? 0u : 1u << width) - 1u);
            result |= field << (width * static_cast<uint32_t>(k));
        }
        return MakeU(result);
    };
    const uint32_t u = f.node->values[i].u;
    switch (op) {
        case EOpPackUnorm2x16:
            f.out[0] = pack(2, 0.0, 65535.0, 16);
            return 1;
        case EOpPackSnorm2x16:
            f.out[0] = pack(2, -1.0, 32767.0, 16);
            return 1;
        case EOpPackUnorm4x8:
            f.out[0] = pack(4, 0.0, 255.0, 8);
            return 1;
        case EOpPackSnorm4x8:
            f.out[0] = pack(4, -1.0, 127.0, 8);
            return 1;
        case EOpPackHalf2x16:
            f.out[0] = MakeU(FloatToHalf(in(0)) | static_cast<uint32_t>(FloatToHalf(in(1))) << 16);
            return 1;
        case EOpPackDouble2x32: {
            const uint64_t low = f.node->values[0].u;
            const uint64_t high = inCount > 1 ? f.node->values[1].u : 0;
            V v;
            v.bits = low | high << 32;
            v.type = kBasicDouble;
            f.out[0] = v;
            return 1;
        }
        case EOpUnpackDouble2x32: {
            // The low word first, as the words of packDouble2x32.
            const uint64_t whole = f.node->values[0].bits;
            f.out[0] = MakeU(static_cast<uint32_t>(whole));
            f.out[1] = MakeU(static_cast<uint32_t>(whole >> 32));
            return 1;
        }
        case EOpUnpackUnorm2x16:
            f.out[0] = MakeF(static_cast<float>((u & 0xFFFF) / 65535.0));
            f.out[1] = MakeF(static_cast<float>((u >> 16) / 65535.0));
            return 1;
        case EOpUnpackSnorm2x16:
            for (int k = 0; k < 2; ++k) {
                const int16_t s = static_cast<int16_t>(u >> (16 * k));
                f.out[k] = MakeF(static_cast<float>(Clamp(s / 32767.0, -1.0, 1.0)));
            }
            return 1;
        case EOpUnpackUnorm4x8:
            for (int k = 0; k < 4; ++k) {
                f.out[k] = MakeF(static_cast<float>(((u >> (8 * k)) & 0xFF) / 255.0));
            }
            return 1;
        case EOpUnpackSnorm4x8:
            for (int k = 0; k < 4; ++k) {
                const int8_t s = static_cast<int8_t>(u >> (8 * k));
                f.out[k] = MakeF(static_cast<float>(Clamp(s / 127.0, -1.0, 1.0)));
            }
            return 1;
        case EOpUnpackHalf2x16:
            f.out[0] = MakeF(HalfToFloat(u & 0xFFFF));
            f.out[1] = MakeF(HalfToFloat(u >> 16));
            return 1;
        case EOpBitfieldReverse: {
            uint32_t r = 0;
            for (int k = 0; k < 32; ++k) r |= ((u >> k) & 1u) << (31 - k);
            f.out[i] =
                f.node->values[i].type == kBasicInt ? MakeI(static_cast<int32_t>(r)) : MakeU(r);
            return 1;
        }
        case EOpBitCount:
            f.out[i] = MakeI(__builtin_popcount(u));
            return 1;
        case EOpFindLSB:
            f.out[i] = MakeI(u == 0 ? -1 : __builtin_ctz(u));
            return 1;
        case EOpFindMSB: {
            uint32_t x = u;
            if (f.node->values[i].type == kBasicInt && f.node->values[i].i < 0) x = ~u;
            f.out[i] = MakeI(x == 0 ? -1 : 31 - __builtin_clz(x));
            return 1;
        }
        default:
            return 0;
    }
}

// The folds that are one function of the value with a float result.
double (*PlainFloatFunction(int32_t op))(double) {
    switch (op) {
        case EOpRadians:
            return [](double x) { return x * 0.017453292519943295; };
        case EOpDegrees:
            return [](double x) { return x * 57.29577951308232; };
        case EOpSin:
            return [](double x) { return std::sin(x); };
        case EOpCos:
            return [](double x) { return std::cos(x); };
        case EOpTan:
            return [](double x) { return std::tan(x); };
        case EOpAtan:
            return [](double x) { return std::atan(x); };
        case EOpExp:
            return [](double x) { return std::exp(x); };
        case EOpSinh:
            return [](double x) { return std::sinh(x); };
        case EOpCosh:
            return [](double x) { return std::cosh(x); };
        case EOpTanh:
            return [](double x) { return std::tanh(x); };
        case EOpAsinh:
            // Odd: the sum cancels for a large negative x, so fold |x|.
            return [](double x) {
                const double a = std::fabs(x);
                const double r = std::log(a + std::sqrt(a * a + 1));
                return x < 0 ? -r : r;
            };
        case EOpAcosh:
            return [](double x) { return std::log(x + std::sqrt(x - 1) * std::sqrt(x + 1)); };
        case EOpAtanh:
            return [](double x) { return 0.5 * std::log((x + 1) / (1 - x)); };
        default:
            return nullptr;
    }
}

int FoldMath130(const UnaryFold& f, int32_t op, int64_t i) {
    switch (op) {
        case EOpBitwiseNot:
        case EOpSinh:
        case EOpCosh:
        case EOpTanh:
        case EOpAsinh:
        case EOpAcosh:
        case EOpAtanh:
        case EOpTrunc:
        case EOpRound:
        case EOpRoundEven:
        case EOpIsNan:
        case EOpIsInf:
            break;
        default:
            return 0;
    }
    if (!IsScalarBasic(f.basic)) {
        Note(f.sink, kMessageInternalError, kUnaryNotFolded, f.loc);
        return -1;
    }
    const V& in = f.node->values[i];
    const double x = ReadByBasic(in, f.basic);
    const bool asDouble = f.basic == kBasicDouble;
    if (double (*plain)(double) = PlainFloatFunction(op)) {
        f.out[i] = MakeF(static_cast<float>(plain(x)));
        return 1;
    }
    switch (op) {
        case EOpBitwiseNot:
            if (f.basic == kBasicInt) {
                f.out[i] = MakeI(~in.i);
            } else if (f.basic == kBasicUint) {
                f.out[i] = MakeU(~in.u);
            } else {
                Note(f.sink, kMessageInternalError,
                     "Bitwise not operation not folded into constant, constant type", f.loc);
                return -1;
            }
            return 1;
        case EOpTrunc:
            f.out[i] = MakeFD(std::trunc(x), asDouble);
            return 1;
        case EOpRound:
        case EOpRoundEven:
            f.out[i] = MakeFD(RoundHalfEven(x), asDouble);
            return 1;
        case EOpIsNan:
            f.out[i] = MakeB(std::isnan(x));
            return 1;
        default:  // EOpIsInf
            f.out[i] = MakeB(std::isinf(x));
            return 1;
    }
}

int FoldMath120(const UnaryFold& f, int32_t op, int64_t i) {
    const V& in = f.node->values[i];
    if (op == EOpVectorLogicalNot) {
        f.out[i] = MakeB(in.b == 0);
        return 1;
    }
    const bool known = (op >= EOpRadians && op <= EOpAtan) || (op >= EOpExp && op <= EOpFract) ||
                       (op >= EOpDFdx && op <= EOpFwidth);
    if (!known) return 0;
    if (!IsScalarBasic(f.basic)) {
        Note(f.sink, kMessageInternalError, kUnaryNotFolded, f.loc);
        return -1;
    }
    double x = ReadByBasic(in, f.basic);
    const bool asDouble = f.basic == kBasicDouble;
    V& out = f.out[i];
    if (double (*plain)(double) = PlainFloatFunction(op)) {
        out = MakeF(static_cast<float>(plain(x)));
        return 1;
    }
    switch (op) {
        case EOpAsin:
        case EOpAcos:
            if (std::fabs(x) > 1) {
                Note(f.sink, kMessageWarning,
                     op == EOpAsin ? "abs value of asin() argument > 1 "
                                   : "abs value of acos() argument > 1 ",
                     f.loc);
                x = 1;
            }
            out = MakeF(static_cast<float>(op == EOpAsin ? std::asin(x) : std::acos(x)));
            return 1;
        case EOpLog:
            if (x <= 0) Note(f.sink, kMessageWarning, "log() argument <= 0 ", f.loc);
            out = MakeF(static_cast<float>(std::log(x)));
            return 1;
        case EOpExp2:
            out = MakeF(static_cast<float>(std::pow(2.0, x)));
            return 1;
        case EOpLog2:
            if (x <= 0) {
                Note(f.sink, kMessageWarning, "log2() argument <= 0 ", f.loc);
                x = 1;
            }
            out = MakeF(static_cast<float>(std::log(x) / 0.6931471805599453));
            return 1;
        case EOpSqrt:
            if (x < 0) Note(f.sink, kMessageWarning, "sqrt() argument < 0 ", f.loc);
            out = MakeFD(std::sqrt(x), asDouble);
            return 1;
        case EOpInverseSqrt:
            if (x <= 0) {
                Note(f.sink, kMessageWarning, "inversesqrt() argument <= 0 ", f.loc);
                out = MakeFD(FLT_MAX, asDouble);
            } else {
                out = MakeFD(1 / std::sqrt(x), asDouble);
            }
            return 1;
        case EOpAbs:
            if (f.basic == kBasicInt) {
                out = MakeI(static_cast<int32_t>(in.i < 0 ? 0u - in.u : in.u));
            } else if (f.basic == kBasicDouble) {
                out = MakeD(std::fabs(in.d));
            } else {
                out = MakeF(std::fabs(static_cast<float>(x)));
            }
            return 1;
        case EOpSign:
            if (f.basic == kBasicInt) {
                out = MakeI(in.i > 0 ? 1 : in.i < 0 ? -1 : 0);
            } else {
                out = MakeFD(x == 0 ? 0.0 : x > 0 ? 1.0 : -1.0, asDouble);
            }
            return 1;
        case EOpFloor:
            out = MakeFD(std::floor(x), asDouble);
            return 1;
        case EOpCeil:
            out = MakeFD(std::ceil(x), asDouble);
            return 1;
        case EOpFract:
            out = MakeFD(x - std::floor(x), asDouble);
            return 1;
        default:  // the derivatives of a constant
            out = MakeF(0.0f);
            return 1;
    }
}

int FoldBasic(const UnaryFold& f, int32_t op, int64_t i) {
    const V& in = f.node->values[i];
    V out = in;
    out.type = f.basic;
    switch (op) {
        case EOpNegative:
            if (f.basic == kBasicFloat) {
                out.f = -in.f;
            } else if (f.basic == kBasicInt || f.basic == kBasicUint) {
                // Both wrap modulo 2^32.
                out.u = 0u - in.u;
            } else if (f.basic == kBasicDouble) {
                out.d = -in.d;
            } else {
                return -1;
            }
            break;
        case EOpLogicalNot:
            if (f.basic != kBasicBool) return -1;
            out.b = in.b == 0 ? 1 : 0;
            break;
        case EOpPostIncrement:
        case EOpPostDecrement:
            if (f.basic != kBasicFloat && f.basic != kBasicInt && f.basic != kBasicDouble) {
                return -1;
            }
            break;
        case EOpPreIncrement:
        case EOpPreDecrement: {
            const int delta = op == EOpPreIncrement ? 1 : -1;
            if (f.basic == kBasicFloat) {
                out.f = in.f + static_cast<float>(delta);
            } else if (f.basic == kBasicInt || f.basic == kBasicUint) {
                out.u = in.u + static_cast<uint32_t>(delta);
            } else if (f.basic == kBasicDouble) {
                out.d = in.d + delta;
            } else {
                return -1;
            }
            break;
        }
        default:
            return 0;
    }
    f.out[i] = out;
    return 1;
}

// Folds the operators that read the whole operand at once; null when `op`
// is not one of them.
GlslConstantNode* FoldWholeOperand(GlslConstantNode* node, int32_t op) {
    const GlslType& type = node->type;
    const int64_t n = GlslType::ComponentCount(&type);
    const bool asDouble = type.basicType == kBasicDouble;
    const V* in = node->values;
    V* out = nullptr;
    switch (op) {
        case EOpLength:
        case EOpNormalize: {
            double sum = 0;
            for (int64_t i = 0; i < n; ++i) {
                const double c = ToFloat(in[i]);
                sum += c * c;
            }
            const double length = std::sqrt(sum);
            if (op == EOpLength) {
                out = NewValues(1);
                out[0] = MakeFD(length, asDouble);
            } else {
                out = NewValues(n);
                for (int64_t i = 0; i < n; ++i) {
                    out[i] = asDouble ? MakeD(in[i].d / length)
                                      : MakeF(static_cast<float>(ToFloat(in[i]) / length));
                }
            }
            break;
        }
        case EOpTranspose: {
            const int64_t columns = type.columns;
            const int64_t rows = type.rows;
            if (columns * rows > n) return nullptr;
            out = NewValues(n);
            for (int64_t i = 0; i < columns; ++i) {
                for (int64_t j = 0; j < rows; ++j) {
                    out[j * columns + i] = MakeFD(ToDouble(in[i * rows + j]), asDouble);
                }
            }
            break;
        }
        case EOpAny:
        case EOpAll: {
            bool any = false;
            bool all = true;
            for (int64_t i = 0; i < n; ++i) {
                any = any || in[i].b != 0;
                all = all && in[i].b != 0;
            }
            out = NewValues(1);
            out[0] = MakeB(op == EOpAny ? any : all);
            break;
        }
        default:
            return nullptr;
    }
    return NewConstant(node->sourceLoc, &type, out);
}

// The determinant of the n x n matrix `a` (row-major, n at most 4), by
// expansion along the first row.
double Determinant(const double* a, int n) {
    if (n == 1) return a[0];
    double sum = 0;
    double minor[9];
    for (int k = 0; k < n; ++k) {
        int m = 0;
        for (int r = 1; r < n; ++r) {
            for (int c = 0; c < n; ++c) {
                if (c != k) minor[m++] = a[r * n + c];
            }
        }
        const double term = a[k] * Determinant(minor, n - 1);
        sum += (k % 2 == 0) ? term : -term;
    }
    return sum;
}

// inverse() from 1.40 and determinant() from 1.50 (both in ES 3.00) of a
// constant square matrix, in double; null for other operators and shapes.
GlslConstantNode* FoldMatrixFunction(GlslConstantNode* node, int32_t op,
                                     GlslParseContext* context) {
    if (op != EOpInverse && op != EOpDeterminant) return nullptr;
    const GlslType& type = node->type;
    const int n = type.columns;
    if (n < 2 || n > 4 || type.rows != n || type.IsArray() ||
        GlslType::ComponentCount(&type) != n * n) {
        return nullptr;
    }
    if (context != nullptr && context->profile != 3 &&
        context->CheckMinimumVersion(op == EOpInverse ? 3 : 4, 11, 0) != 0) {
        return nullptr;
    }
    const bool asDouble = type.basicType == kBasicDouble;
    double a[16];
    for (int c = 0; c < n; ++c) {
        for (int r = 0; r < n; ++r) a[r * n + c] = ToDouble(node->values[c * n + r]);
    }
    const double det = Determinant(a, n);
    if (op == EOpDeterminant) {
        V* out = NewValues(1);
        out[0] = MakeFD(det, asDouble);
        GlslType scalar;
        GlslType::CopyConstruct(&scalar, &type);
        scalar.columns = 1;
        scalar.rows = 1;
        return NewConstant(node->sourceLoc, &scalar, out);
    }
    // The inverse is the adjugate over the determinant: element (r, c) is
    // the cofactor of (c, r).
    V* out = NewValues(n * n);
    double minor[9];
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < n; ++c) {
            int m = 0;
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n && i != c; ++j) {
                    if (j != r) minor[m++] = a[i * n + j];
                }
            }
            const double cofactor = Determinant(minor, n - 1) * (((r + c) % 2 == 0) ? 1 : -1);
            out[c * n + r] = MakeFD(cofactor / det, asDouble);
        }
    }
    return NewConstant(node->sourceLoc, &type, out);
}

bool IsUnpacking(int32_t op) {
    return (op >= EOpUnpackUnorm2x16 && op <= EOpUnpackHalf2x16 && op != EOpPackHalf2x16) ||
           op == EOpUnpackDouble2x32;
}

}  // namespace

GlslConstantNode* GlslConstantNode::FoldUnary(int32_t op, MessageSink* sink,
                                              GlslParseContext* context) {
    int32_t versionIndex = context != nullptr ? context->versionIndex : 9;
    const bool lenient = context != nullptr && context->profile == 3;
    int gate = context != nullptr ? context->CheckMinimumVersion(1, 13, 0) : 0;
    if (gate == 1) {
        context->Warning(sourceLoc, "implict conversion between types allowed from GLSL 1.20",
                         "assigning", "%s", "");
        gate = 0;
    }
    if (gate == 0) {
        if (GlslConstantNode* whole = FoldWholeOperand(this, op)) return whole;
        if (GlslConstantNode* matrix = FoldMatrixFunction(this, op, context)) return matrix;
    }

    int64_t count = GlslType::ComponentCount(&type);
    if ((op >= EOpPackUnorm2x16 && op <= EOpPackSnorm4x8) || op == EOpPackHalf2x16 ||
        op == EOpPackDouble2x32) {
        count = 1;
    }
    int64_t outCount = count;
    if (op == EOpUnpackUnorm2x16 || op == EOpUnpackSnorm2x16 || op == EOpUnpackHalf2x16 ||
        op == EOpUnpackDouble2x32) {
        outCount = 2;
    } else if (op == EOpUnpackUnorm4x8 || op == EOpUnpackSnorm4x8) {
        outCount = 4;
    }
    if (IsUnpacking(op)) count = count > 0 ? 1 : 0;
    UnaryFold f{this, type.basicType, NewValues(outCount), count, sink, sourceLoc};

    // The group a component starts in: 5 bit encoding (330), 4 packing (150),
    // 3 math of 130, 2 math of 120, 1 basic.
    int start;
    bool testFirst = false;
    if (lenient) {
        start = 5;
        testFirst = true;
    } else {
        switch (versionIndex) {
            case 1:
                start = 2;
                break;
            case 2:
                start = 3;
                break;
            case 3:
                start = 3;
                testFirst = true;
                break;
            case 4:
            case 10:
                start = 4;
                break;
            case 5:
            case 11:
            case 12:
                start = 5;
                break;
            case 6:
            case 7:
            case 8:
            case 9:
                start = 5;
                testFirst = true;
                break;
            default:
                start = 1;
                break;
        }
    }
    static constexpr int32_t kGroupVersion[6] = {0, 0, 1, 2, 4, 5};
    for (int64_t i = 0; i < count; ++i) {
        int result = 0;
        int group = start;
        if (testFirst && !IsScalarBasic(type.basicType)) {
            Note(sink, kMessageInternalError, kUnaryNotFolded, sourceLoc);
            result = -1;
            group = 0;
        }
        bool retriedEncoding = false;
        while (group > 0 && result == 0) {
            switch (group) {
                case 5:
                    result = FoldBitEncoding(f, op, i);
                    break;
                case 4:
                    result = FoldPacking(f, op, i);
                    if (result == 0 && !IsScalarBasic(type.basicType)) {
                        Note(sink, kMessageInternalError, kUnaryNotFolded, sourceLoc);
                        result = -1;
                    }
                    break;
                case 3:
                    result = FoldMath130(f, op, i);
                    break;
                case 2:
                    result = FoldMath120(f, op, i);
                    // Both extensions bring the bit-encoding functions.
                    if (result == 0 && !retriedEncoding && context != nullptr &&
                        (context->IsExtensionEnabled("GL_ARB_shader_bit_encoding") ||
                         context->IsExtensionEnabled("GL_ARB_gpu_shader5"))) {
                        retriedEncoding = true;
                        result = FoldBitEncoding(f, op, i);
                        if (result != 0) group = 5;
                    }
                    break;
                default:
                    result = FoldBasic(f, op, i);
                    break;
            }
            if (result == 1 && group >= 2 && lenient && versionIndex < kGroupVersion[group]) {
                Note(sink, kMessageWarning,
                     "Unary operation folding into constant is supported in newer GLSL versions",
                     sourceLoc);
            }
            if (result == 0) --group;
        }
        if (result != 1) {
            Note(sink, kMessageError, kUnaryNotFolded, sourceLoc);
            return nullptr;
        }
    }
    return NewConstant(sourceLoc, &type, f.out);
}

bool GlslType::ConstantComponentsEqual(const VokILconstUnion& a, const VokILconstUnion& b) {
    if (a.type != b.type) return false;
    switch (a.type) {
        case kBasicFloat:
            return a.f == b.f;
        case kBasicDouble:
            return a.d == b.d;
        case kBasicInt:
        case kBasicUint:
            return a.u == b.u;
        case kBasicBool:
            return a.b == b.b;
        default:
            return false;
    }
}

namespace {

bool ComponentsEqual(const V& a, const V& b) {
    return GlslType::ConstantComponentsEqual(a, b);
}

int64_t ElementCount(const GlslType* type) {
    int64_t n = 1;
    if (type->arraySizes != nullptr) {
        for (int32_t size : *type->arraySizes) n = size < 0 ? 0 : n * size;
    }
    return n;
}

// Compares one struct element at `*offset`, advancing it.
bool StructElementEqual(const GlslType* type, const V* a, const V* b, int64_t* offset, int depth) {
    if (type->members == nullptr || depth > 64) return true;
    for (const GlslType* member : *type->members) {
        if (member->IsAggregate()) {
            const int64_t elements = ElementCount(member);
            for (int64_t e = 0; e < elements; ++e) {
                if (!StructElementEqual(member, a, b, offset, depth + 1)) return false;
            }
        } else {
            const int64_t n = GlslType::ComponentCount(member);
            for (int64_t k = 0; k < n; ++k) {
                if (!ComponentsEqual(a[*offset + k], b[*offset + k])) return false;
            }
            *offset += n;
        }
    }
    return true;
}

}  // namespace

bool GlslType::StructValuesEqual(const GlslType* type, const VokILconstUnion* a,
                                 const VokILconstUnion* b) {
    int64_t offset = 0;
    return StructElementEqual(type, a, b, &offset, 0);
}

bool GlslType::ConstantValuesEqual(const GlslType* type, const VokILconstUnion* a,
                                   const VokILconstUnion* b) {
    int64_t offset = 0;
    const int64_t elements = ElementCount(type);
    for (int64_t e = 0; e < elements; ++e) {
        if (!StructElementEqual(type, a, b, &offset, 0)) return false;
    }
    return true;
}

namespace {

// Ordering of two values of one tag: -1, 0 or 1; 2 for unordered (NaN,
// bool, unknown tags).
int Compare(const V& a, const V& b, int32_t tag) {
    switch (tag) {
        case kBasicFloat:
            return a.f < b.f ? -1 : a.f > b.f ? 1 : a.f == b.f ? 0 : 2;
        case kBasicDouble:
            return a.d < b.d ? -1 : a.d > b.d ? 1 : a.d == b.d ? 0 : 2;
        case kBasicInt:
            return a.i < b.i ? -1 : a.i > b.i ? 1 : 0;
        case kBasicUint:
            return a.u < b.u ? -1 : a.u > b.u ? 1 : 0;
        default:
            return 2;
    }
}

bool CompareResult(int32_t op, int order) {
    const bool less = order == -1;
    const bool greater = order == 1;
    switch (op) {
        case EOpLessThan:
        case EOpVectorLessThan:
            return less;
        case EOpGreaterThan:
        case EOpVectorGreaterThan:
            return greater;
        case EOpLessThanEqual:
        case EOpVectorLessThanEqual:
            return !greater;
        default:
            return !less;
    }
}

bool IsNumericTag(int32_t tag) {
    return tag == kBasicFloat || tag == kBasicInt || tag == kBasicUint || tag == kBasicDouble;
}

}  // namespace

GlslConstantNode* GlslConstantNode::FoldBinary(int32_t op, GlslConstantNode* right,
                                               MessageSink* sink) {
    const int64_t leftCount = GlslType::ComponentCount(&type);
    const int64_t rightCount = GlslType::ComponentCount(&right->type);
    const V* l = values;
    const V* r = right->values;
    GlslType resultType;
    int64_t n = leftCount;
    if (rightCount == 1 && leftCount > 1) {
        V* copy = NewValues(leftCount);
        for (int64_t i = 0; i < leftCount; ++i) copy[i] = r[0];
        r = copy;
        GlslType::CopyConstruct(&resultType, &type);
    } else if (rightCount > 1 && leftCount == 1) {
        V* copy = NewValues(rightCount);
        for (int64_t i = 0; i < rightCount; ++i) copy[i] = l[0];
        l = copy;
        GlslType::CopyConstruct(&resultType, &right->type);
        n = rightCount;
    } else {
        GlslType::CopyConstruct(&resultType, &type);
    }
    // Component-wise operators need as many right components as results.
    const int64_t alignedRight = rightCount == 1 && leftCount > 1 ? leftCount : rightCount;
    const bool leftDouble = type.basicType == kBasicDouble;
    const int32_t loc = sourceLoc;
    V* out = nullptr;
    auto componentWise = [&]() -> bool {
        if (alignedRight < n) return false;
        out = NewValues(n);
        return true;
    };
    auto boolScalar = [&]() {
        GlslType::Construct(&resultType, 0, kBasicBool, kQualConst, 1, 1, 0);
    };
    auto refuseBool = [&]() {
        for (int64_t i = 0; i < n && i < alignedRight; ++i) {
            if (l[i].type == kBasicBool || r[i].type == kBasicBool) {
                Note(sink, kMessageInternalError, kWrongFormat, loc);
                return true;
            }
        }
        return false;
    };

    switch (op) {
        case EOpAdd:
        case EOpSub:
        case EOpMul:
        case EOpVectorTimesScalar:
        case EOpMatrixTimesScalar:
            if (!componentWise()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                const V& a = l[i];
                const V& b = r[i];
                V& o = out[i];
                o.bits = 0;
                o.type = a.type;
                const bool add = op == EOpAdd;
                const bool sub = op == EOpSub;
                switch (a.type) {
                    case kBasicFloat:
                        o.f = add ? a.f + b.f : sub ? a.f - b.f : a.f * b.f;
                        break;
                    case kBasicDouble:
                        o.d = add ? a.d + b.d : sub ? a.d - b.d : a.d * b.d;
                        break;
                    case kBasicInt:
                    case kBasicUint:
                        o.u = add ? a.u + b.u : sub ? a.u - b.u : a.u * b.u;
                        break;
                    default:
                        o.type = 0;
                        break;
                }
            }
            break;
        case EOpDiv: {
            const int32_t basic = type.basicType;
            if (basic != kBasicFloat && basic != kBasicDouble && basic != kBasicInt &&
                basic != kBasicUint) {
                Note(sink, kMessageInternalError, "Constant folding cannot be done for \"/\"", loc);
                return nullptr;
            }
            if (!componentWise()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                const V& a = l[i];
                const V& b = r[i];
                switch (basic) {
                    case kBasicFloat:
                        if (b.f == 0.0f) Note(sink, kMessageWarning, kDivideByZero, loc);
                        out[i] = MakeF(a.f / b.f);
                        break;
                    case kBasicDouble:
                        if (b.d == 0.0) Note(sink, kMessageWarning, kDivideByZero, loc);
                        out[i] = MakeD(a.d / b.d);
                        break;
                    case kBasicInt:
                        if (b.i == 0 || (a.i == INT32_MIN && b.i == -1)) {
                            Note(sink, kMessageWarning, kDivideByZero, loc);
                            out[i] = MakeI(INT32_MAX);
                        } else {
                            out[i] = MakeI(a.i / b.i);
                        }
                        break;
                    default:
                        if (b.u == 0) {
                            Note(sink, kMessageWarning, kDivideByZero, loc);
                            out[i] = MakeU(UINT32_MAX);
                        } else {
                            out[i] = MakeU(a.u / b.u);
                        }
                        break;
                }
            }
            break;
        }
        case EOpMod:
            if (!componentWise()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                if (leftDouble) {
                    const double x = ToDouble(l[i]);
                    const double y = ToDouble(r[i]);
                    out[i] = MakeD(y == 0 ? x : x - std::floor(x / y) * y);
                } else {
                    const float x = ToFloat(l[i]);
                    const float y = ToFloat(r[i]);
                    out[i] = MakeF(y == 0 ? x : x - std::floor(x / y) * y);
                }
            }
            break;
        case EOpIntMod:
            if (!componentWise()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                const V& a = l[i];
                const V& b = r[i];
                if (a.type == kBasicInt) {
                    if (b.i == 0 || (a.i == INT32_MIN && b.i == -1)) {
                        Note(sink, kMessageWarning, kDivideByZero, loc);
                        out[i] = MakeI(b.i == 0 ? INT32_MAX : 0);
                    } else {
                        out[i] = MakeI(a.i % b.i);
                    }
                } else if (a.type == kBasicUint) {
                    if (b.u == 0) {
                        Note(sink, kMessageWarning, kDivideByZero, loc);
                        out[i] = MakeU(UINT32_MAX);
                    } else {
                        out[i] = MakeU(a.u % b.u);
                    }
                }
            }
            break;
        case EOpRightShift:
        case EOpLeftShift:
        case EOpBitwiseAnd:
        case EOpBitwiseOr:
        case EOpBitwiseXor:
            if (!componentWise()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                const V& a = l[i];
                const V& b = r[i];
                if (a.type != kBasicInt && a.type != kBasicUint) continue;
                V& o = out[i];
                o.type = a.type;
                const uint32_t count = b.u & 31u;
                switch (op) {
                    case EOpRightShift:
                        o.u = a.type == kBasicInt ? static_cast<uint32_t>(a.i >> count)
                                                  : a.u >> count;
                        break;
                    case EOpLeftShift:
                        o.u = a.u << count;
                        break;
                    case EOpBitwiseAnd:
                        o.u = a.u & b.u;
                        break;
                    case EOpBitwiseOr:
                        o.u = a.u | b.u;
                        break;
                    default:
                        o.u = a.u ^ b.u;
                        break;
                }
            }
            break;
        case EOpEqual:
        case EOpNotEqual: {
            bool equal = true;
            if (right->type.IsAggregate()) {
                equal = GlslType::ConstantValuesEqual(&right->type, l, r);
            } else {
                if (alignedRight < n) return nullptr;
                for (int64_t i = 0; i < n && equal; ++i) equal = ComponentsEqual(l[i], r[i]);
            }
            boolScalar();
            out = NewValues(1);
            out[0] = MakeB(op == EOpEqual ? equal : !equal);
            break;
        }
        case EOpLessThan:
        case EOpGreaterThan:
        case EOpLessThanEqual:
        case EOpGreaterThanEqual:
            boolScalar();
            out = NewValues(1);
            out[0] = MakeB(CompareResult(op, Compare(l[0], r[0], l[0].type)));
            break;
        case EOpVectorEqual:
        case EOpVectorNotEqual:
        case EOpVectorLessThan:
        case EOpVectorGreaterThan:
        case EOpVectorLessThanEqual:
        case EOpVectorGreaterThanEqual:
            if (alignedRight < n) return nullptr;
            out = NewValues(n);
            for (int64_t i = 0; i < n; ++i) {
                V a = l[i];
                V b = r[i];
                if (a.type != b.type) {
                    if (!IsNumericTag(a.type) || !IsNumericTag(b.type)) {
                        Note(sink, kMessageInternalError,
                             "Mismatching arguments of function lessThenEqual()", loc);
                        return nullptr;
                    }
                    a = MakeF(ToFloat(a));
                    b = MakeF(ToFloat(b));
                } else if (a.type < kBasicFloat || a.type > kBasicDouble) {
                    return nullptr;
                }
                bool result;
                if (op == EOpVectorEqual || op == EOpVectorNotEqual) {
                    const bool equal =
                        a.type == kBasicBool ? a.b == b.b : Compare(a, b, a.type) == 0;
                    result = op == EOpVectorEqual ? equal : !equal;
                } else {
                    result = CompareResult(op, Compare(a, b, a.type));
                }
                out[i] = MakeB(result);
            }
            boolScalar();
            break;
        case EOpLogicalOr:
        case EOpLogicalAnd:
        case EOpLogicalXor:
            if (!componentWise()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                const V& a = l[i];
                const V& b = r[i];
                const bool aBool = a.type == kBasicBool;
                if (op == EOpLogicalOr) {
                    out[i] = aBool ? (a.b != 0 ? MakeB(true) : b) : MakeB(false);
                } else if (op == EOpLogicalAnd) {
                    out[i] = aBool && a.b != 0 ? b : MakeB(false);
                } else if (type.basicType == kBasicBool) {
                    out[i] = MakeB(a.type != b.type || (a.b != 0) != (b.b != 0));
                }
            }
            break;
        case EOpVectorTimesMatrix: {
            if (type.basicType != kBasicFloat && right->type.basicType != kBasicDouble) {
                Note(sink, kMessageInternalError,
                     "Constant Folding cannot be done for vector times matrix", loc);
                return nullptr;
            }
            const int64_t columns = right->type.columns;
            const int64_t rows = right->type.rows;
            if (leftCount < rows || rightCount < columns * rows) return nullptr;
            out = NewValues(columns);
            for (int64_t c = 0; c < columns; ++c) {
                double sum = 0;
                float sumF = 0;
                for (int64_t k = 0; k < rows; ++k) {
                    sum += ToDouble(values[k]) * ToDouble(right->values[c * rows + k]);
                    sumF += ToFloat(values[k]) * ToFloat(right->values[c * rows + k]);
                }
                out[c] = leftDouble ? MakeD(sum) : MakeF(sumF);
            }
            GlslType::Construct(&resultType, 0, type.basicType, kQualConst,
                                static_cast<int32_t>(columns), 1, 0);
            break;
        }
        case EOpMatrixTimesVector: {
            if (right->type.basicType != kBasicFloat && right->type.basicType != kBasicDouble) {
                Note(sink, kMessageInternalError,
                     "Constant Folding cannot be done for matrix times vector", loc);
                return nullptr;
            }
            const int64_t columns = type.columns;
            const int64_t rows = type.rows;
            if (rightCount < columns || leftCount < columns * rows) return nullptr;
            out = NewValues(rows);
            for (int64_t rr = 0; rr < rows; ++rr) {
                double sum = 0;
                float sumF = 0;
                for (int64_t c = 0; c < columns; ++c) {
                    sum += ToDouble(values[c * rows + rr]) * ToDouble(right->values[c]);
                    sumF += ToFloat(values[c * rows + rr]) * ToFloat(right->values[c]);
                }
                out[rr] = leftDouble ? MakeD(sum) : MakeF(sumF);
            }
            GlslType::Construct(&resultType, 0, type.basicType, kQualConst,
                                static_cast<int32_t>(rows), 1, 0);
            break;
        }
        case EOpMatrixTimesMatrix: {
            const bool leftFloat = type.basicType == kBasicFloat;
            const int32_t rb = right->type.basicType;
            if (!((leftFloat && (rb == kBasicFloat || rb == kBasicDouble)) || rb == kBasicDouble)) {
                Note(sink, kMessageInternalError,
                     "Constant folding cannot be done for matrix multiply", loc);
                return nullptr;
            }
            const int64_t c1 = type.columns;
            const int64_t r1 = type.rows;
            const int64_t c2 = right->type.columns;
            if (right->type.rows != c1 || leftCount < c1 * r1 || rightCount < c2 * c1) {
                return nullptr;
            }
            const bool asDouble = !(leftFloat && rb == kBasicFloat);
            out = NewValues(c2 * r1);
            for (int64_t c = 0; c < c2; ++c) {
                for (int64_t rr = 0; rr < r1; ++rr) {
                    double sum = 0;
                    for (int64_t k = 0; k < c1; ++k) {
                        sum += ToDouble(values[k * r1 + rr]) * ToDouble(right->values[c * c1 + k]);
                    }
                    out[c * r1 + rr] = MakeFD(sum, asDouble);
                }
            }
            GlslType::Construct(&resultType, 0, type.basicType, kQualConst,
                                static_cast<int32_t>(c2), static_cast<int32_t>(r1), 0);
            break;
        }
        case EOpAtan:
        case EOpPow:
            if (!componentWise() || refuseBool()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                const float y = ToFloat(l[i]);
                const float x = ToFloat(r[i]);
                out[i] = MakeF(op == EOpAtan ? std::atan2(y, x) : std::pow(y, x));
            }
            break;
        case EOpMin:
        case EOpMax:
            if (!componentWise() || refuseBool()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                const V& a = l[i];
                const V& b = r[i];
                const bool isMin = op == EOpMin;
                if (a.type == kBasicFloat || b.type == kBasicFloat) {
                    const float x = ToFloat(a);
                    const float y = ToFloat(b);
                    out[i] = MakeF(isMin ? (y < x ? y : x) : (y > x ? y : x));
                } else if (a.type == kBasicDouble || b.type == kBasicDouble) {
                    const double x = ToDouble(a);
                    const double y = ToDouble(b);
                    out[i] = MakeD(isMin ? (y < x ? y : x) : (y > x ? y : x));
                } else if (a.type == kBasicInt || b.type == kBasicInt) {
                    out[i] = MakeI(isMin ? std::min(a.i, b.i) : std::max(a.i, b.i));
                } else {
                    out[i] = MakeU(isMin ? std::min(a.u, b.u) : std::max(a.u, b.u));
                }
            }
            break;
        case EOpStep:
            if (!componentWise() || refuseBool()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                out[i] = MakeFD(ToDouble(r[i]) < ToDouble(l[i]) ? 0.0 : 1.0, leftDouble);
            }
            break;
        case EOpDistance:
        case EOpDot: {
            if (alignedRight < n) return nullptr;
            double sum = 0;
            for (int64_t i = 0; i < n; ++i) {
                if (op == EOpDistance) {
                    const double d = static_cast<double>(ToFloat(l[i])) - ToFloat(r[i]);
                    sum += d * d;
                } else {
                    sum += leftDouble ? ToDouble(l[i]) * ToDouble(r[i])
                                      : static_cast<double>(ToFloat(l[i]) * ToFloat(r[i]));
                }
            }
            out = NewValues(1);
            out[0] = MakeFD(op == EOpDistance ? std::sqrt(sum) : sum, leftDouble);
            break;
        }
        case EOpCross: {
            if (leftCount < 3 || rightCount < 3) return nullptr;
            float a[3];
            float b[3];
            for (int k = 0; k < 3; ++k) {
                a[k] = ToFloat(values[k]);
                b[k] = ToFloat(right->values[k]);
            }
            out = NewValues(3);
            out[0] = MakeFD(a[1] * b[2] - b[1] * a[2], leftDouble);
            out[1] = MakeFD(a[2] * b[0] - b[2] * a[0], leftDouble);
            out[2] = MakeFD(a[0] * b[1] - a[1] * b[0], leftDouble);
            break;
        }
        case EOpReflect: {
            if (!componentWise()) return nullptr;
            double s = 0;
            for (int64_t i = 0; i < n; ++i) s += ToDouble(l[i]) * ToDouble(r[i]);
            for (int64_t i = 0; i < n; ++i) {
                out[i] = MakeFD(ToDouble(l[i]) - ToDouble(r[i]) * 2 * s, leftDouble);
            }
            break;
        }
        case EOpMatrixCompMult:
            if (!componentWise()) return nullptr;
            for (int64_t i = 0; i < n; ++i) {
                out[i] = MakeFD(ToDouble(l[i]) * ToDouble(r[i]), leftDouble);
            }
            break;
        case EOpOuterProduct: {
            const int64_t m = leftCount;
            const int64_t k = rightCount;
            out = NewValues(m * k);
            for (int64_t i = 0; i < k; ++i) {
                for (int64_t j = 0; j < m; ++j) {
                    out[i * m + j] =
                        MakeFD(ToDouble(values[j]) * ToDouble(right->values[i]), leftDouble);
                }
            }
            break;
        }
        case EOpFrexp:
        case EOpLdexp: {
            if (!componentWise()) return nullptr;
            // The exponents of frexp go to a new array of the right operand.
            V* exponents = op == EOpFrexp ? NewValues(rightCount) : nullptr;
            for (int64_t i = 0; i < n; ++i) {
                const V& a = l[i];
                const V& b = r[i];
                const bool integral =
                    (a.type == kBasicInt || a.type == kBasicUint) && b.type == kBasicInt;
                if (a.type != kBasicFloat && a.type != kBasicDouble && !integral) {
                    Note(sink, kMessageInternalError, kWrongFormat, loc);
                    return nullptr;
                }
                if (op == EOpLdexp) {
                    if (a.type == kBasicDouble) {
                        out[i] = MakeD(std::ldexp(a.d, b.i));
                        continue;
                    }
                    // A float result below the normal range is flushed to a
                    // zero of its sign, as the shader units compute it.
                    float product = std::ldexp(ToFloat(a), b.i);
                    if (std::fpclassify(product) == FP_SUBNORMAL) product = std::copysign(0.0f, product);
                    out[i] = MakeF(product);
                    continue;
                }
                int exponent = 0;
                out[i] = a.type == kBasicDouble ? MakeD(std::frexp(a.d, &exponent))
                                                : MakeF(std::frexp(ToFloat(a), &exponent));
                if (i < rightCount) exponents[i] = MakeI(exponent);
            }
            if (exponents != nullptr) right->values = exponents;
            break;
        }
        default:
            Note(sink, kMessageInternalError, "Invalid operator for constant folding", loc);
            return nullptr;
    }
    auto* node = NewConstant(loc, &resultType, out);
    node->type.precision = type.precision;
    return node;
}

namespace {

// The bound component of a clamp: the only one or the i-th.
const V& Bound(const GlslConstantNode* node, int64_t count, int64_t i) {
    return node->values[count == 1 ? 0 : i];
}

V* FoldClamp(GlslConstantNode* x, GlslConstantNode* low, GlslConstantNode* high, MessageSink* sink,
             int32_t loc) {
    const int64_t n = Count(x);
    const int64_t lowCount = Count(low);
    const int64_t highCount = Count(high);
    if (!((lowCount == 1 && highCount == 1) || (lowCount == n && highCount == n))) {
        Note(sink, kMessageInternalError, "Wrong size of clamp() argments", loc);
        return nullptr;
    }
    V* out = NewValues(n);
    for (int64_t i = 0; i < n; ++i) {
        const V& v = x->values[i];
        const V& a = Bound(low, lowCount, i);
        const V& b = Bound(high, highCount, i);
        bool inverted;
        switch (x->type.basicType) {
            case kBasicInt: {
                const int32_t lo = static_cast<int32_t>(ToDouble(a));
                const int32_t hi = static_cast<int32_t>(ToDouble(b));
                inverted = lo > hi;
                out[i] = MakeI(inverted ? hi : std::min(std::max(v.i, lo), hi));
                break;
            }
            case kBasicUint: {
                const uint32_t lo = a.type == kBasicUint ? a.u : static_cast<uint32_t>(a.i);
                const uint32_t hi = b.type == kBasicUint ? b.u : static_cast<uint32_t>(b.i);
                inverted = lo > hi;
                out[i] = MakeU(inverted ? hi : std::min(std::max(v.u, lo), hi));
                break;
            }
            case kBasicDouble: {
                const double lo = ToDouble(a);
                const double hi = ToDouble(b);
                inverted = lo > hi;
                out[i] = MakeD(inverted ? hi : std::min(std::max(ToDouble(v), lo), hi));
                break;
            }
            default: {
                const float lo = ToFloat(a);
                const float hi = ToFloat(b);
                inverted = lo > hi;
                out[i] = MakeF(inverted ? hi : std::min(std::max(ToFloat(v), lo), hi));
                break;
            }
        }
        if (inverted) {
            Note(sink, kMessageWarning,
                 "Second argument larger then third argument in clamp() function.", loc);
        }
    }
    return out;
}

}  // namespace

GlslNode* TreeBuilder::MakeSaturate(GlslNode* low, int32_t, GlslNode* x, GlslNode* high,
                                    MessageSink*) {
    GlslConstantNode* lo = low != nullptr ? low->AsConstant() : nullptr;
    GlslConstantNode* hi = high != nullptr ? high->AsConstant() : nullptr;
    if (lo == nullptr || hi == nullptr) return nullptr;
    // Saturation clamps a floating-point value to [0, 1]; an integer it
    // clamps to its type's range, which would leave clamp(i, 0, 1) unclamped.
    GlslTypedNode* typed = x != nullptr ? x->AsTyped() : nullptr;
    if (typed == nullptr || typed->type.basicType == kBasicInt ||
        typed->type.basicType == kBasicUint)
        return nullptr;
    for (int64_t i = 0, n = Count(lo); i < n; ++i) {
        if (ToFloat(lo->values[i]) != 0.0f) return nullptr;
    }
    for (int64_t i = 0, n = Count(hi); i < n; ++i) {
        if (ToFloat(hi->values[i]) != 1.0f) return nullptr;
    }
    auto* node = PoolNew<GlslUnaryNode>(x->sourceLoc, EOpSaturate);
    node->operand = x;
    GlslType type;
    GlslType::Construct(&type, 0, kBasicFloat, kQualTemporary, 1, 1, 0);
    GlslTypedNode::SetType(node, &type);
    return node;
}

GlslNode* TreeBuilder::FoldTernaryBuiltIn(TreeBuilder* b, int32_t op, GlslNode* a1, GlslNode* a2,
                                          GlslNode* a3, int32_t loc) {
    GlslConstantNode* x = a1 != nullptr ? a1->AsConstant() : nullptr;
    GlslConstantNode* y = a2 != nullptr ? a2->AsConstant() : nullptr;
    GlslConstantNode* z = a3 != nullptr ? a3->AsConstant() : nullptr;
    MessageSink* sink = b->sink;
    if (x == nullptr) {
        if (a1 != nullptr && y != nullptr && z != nullptr && op == EOpClamp) {
            return MakeSaturate(a2, op, a1, a3, sink);
        }
        return nullptr;
    }
    if (y == nullptr || z == nullptr) return nullptr;
    const int64_t nx = Count(x);
    const int64_t ny = Count(y);
    const int64_t nz = Count(z);
    V* out = nullptr;
    const GlslType* resultType = &x->type;
    auto wrongSize = [&](const char* text) -> GlslNode* {
        Note(sink, kMessageInternalError, text, loc);
        return nullptr;
    };
    switch (op) {
        case EOpClamp:
            out = FoldClamp(x, y, z, sink, loc);
            if (out == nullptr) return nullptr;
            break;
        case EOpMix: {
            if (nx != ny || !(nz == 1 || nz == nx))
                return wrongSize("Wrong size of mix() arguments");
            const bool asDouble = x->type.basicType == kBasicDouble;
            out = NewValues(nx);
            for (int64_t i = 0; i < nx; ++i) {
                const V& a = z->values[nz == 1 ? 0 : i];
                const double fx = ToFloat(x->values[i]);
                const double fy = ToFloat(y->values[i]);
                double v;
                if (z->type.basicType == kBasicBool) {
                    v = a.b != 0 ? fy : fx;
                } else {
                    const double t = ToFloat(a);
                    v = (1 - t) * fx + t * fy;
                }
                out[i] = MakeFD(v, asDouble);
            }
            break;
        }
        case EOpSmoothStep: {
            if (nx != ny) return wrongSize("Wrong size of smoothStep() arguments");
            if (nx != 1 && nz != ny) return wrongSize("Wrong size of smoothStep() argments");
            const bool asDouble = z->type.basicType == kBasicDouble;
            resultType = &z->type;
            out = NewValues(nz);
            for (int64_t i = 0; i < nz; ++i) {
                const double e0 = ToFloat(x->values[nx == 1 ? 0 : i]);
                const double e1 = ToFloat(y->values[ny == 1 ? 0 : i]);
                const double v = ToFloat(z->values[i]);
                double result;
                if (e0 >= e1) {
                    Note(sink, kMessageWarning,
                         "First argument not smaller then second argument in smoothStep() "
                         "function.",
                         loc);
                    result = 0;
                } else if (v <= e0) {
                    result = 0;
                } else if (v >= e1) {
                    result = 1;
                } else {
                    const double t = (v - e0) / (e1 - e0);
                    result = t * t * (3 - 2 * t);
                }
                out[i] = MakeFD(result, asDouble);
            }
            break;
        }
        case EOpFaceForward: {
            if (nx != ny || ny != nz) return wrongSize("Wrong size of faceforward() argments");
            double d = 0;
            for (int64_t i = 0; i < nx; ++i) {
                d += static_cast<double>(ToFloat(y->values[i])) * ToFloat(z->values[i]);
            }
            const bool asDouble = x->type.basicType == kBasicDouble;
            out = NewValues(nx);
            for (int64_t i = 0; i < nx; ++i) {
                const float v = ToFloat(x->values[i]);
                out[i] = MakeFD(d < 0 ? v : -v, asDouble);
            }
            break;
        }
        case EOpRefract: {
            if (nx != ny || nz != 1) return wrongSize("Wrong size of refract() argments");
            double d = 0;
            for (int64_t i = 0; i < nx; ++i) {
                d += static_cast<double>(ToFloat(y->values[i]) * ToFloat(x->values[i]));
            }
            const double eta = ToFloat(z->values[0]);
            const double k = 1 - eta * eta * (1 - d * d);
            const bool asDouble = x->type.basicType == kBasicDouble;
            out = NewValues(nx);
            for (int64_t i = 0; i < nx; ++i) {
                const double v = k < 0 ? 0.0
                                       : eta * ToFloat(x->values[i]) -
                                             (eta * d + std::sqrt(k)) * ToFloat(y->values[i]);
                out[i] = MakeFD(v, asDouble);
            }
            break;
        }
        case EOpFma: {
            if (nx != ny || ny != nz) return wrongSize("Wrong size of fma() argments");
            const bool asDouble = x->type.basicType == kBasicDouble;
            out = NewValues(nx);
            for (int64_t i = 0; i < nx; ++i) {
                if (asDouble) {
                    out[i] = MakeD(ToDouble(x->values[i]) * ToDouble(y->values[i]) +
                                   ToDouble(z->values[i]));
                } else {
                    out[i] = MakeF(ToFloat(x->values[i]) * ToFloat(y->values[i]) +
                                   ToFloat(z->values[i]));
                }
            }
            break;
        }
        case EOpBitfieldExtract: {
            if (ny != 1 || nz != 1) return wrongSize("Wrong size of bitfieldExtract() argments");
            // A field of 32 bits is the whole value (offset 0), as the
            // generated code gives it.
            const uint32_t offset = y->values[0].u & 31u;
            const uint32_t bits = z->values[0].u == 32u ? 32u : z->values[0].u & 31u;
            const uint32_t mask = bits == 32u ? ~0u : (1u << bits) - 1u;
            out = NewValues(nx);
            for (int64_t i = 0; i < nx; ++i) {
                uint32_t v = (x->values[i].u >> offset) & mask;
                if (x->type.basicType == kBasicInt) {
                    if (bits != 0 && ((v >> (bits - 1)) & 1u) != 0) v |= ~mask;
                    out[i] = MakeI(static_cast<int32_t>(v));
                } else {
                    out[i] = MakeU(v);
                }
            }
            break;
        }
        default:
            Note(sink, kMessageUnimplemented, "Constant folding for operation not implemented",
                 loc);
            return nullptr;
    }
    return NewConstant(loc, resultType, out);
}

GlslNode* TreeBuilder::FoldBitfieldInsert(TreeBuilder* b, int32_t op, GlslNode* base,
                                          GlslNode* insert, GlslNode* offset, GlslNode* bits,
                                          int32_t loc) {
    GlslNode* arguments[4] = {base, insert, offset, bits};
    GlslConstantNode* c[4];
    for (int k = 0; k < 4; ++k) {
        c[k] = arguments[k] != nullptr ? arguments[k]->AsConstant() : nullptr;
        if (c[k] == nullptr) return nullptr;
    }
    if (op != EOpBitfieldInsert) {
        Note(b->sink, kMessageUnimplemented, "Constant folding for operation not implemented", loc);
        return nullptr;
    }
    const int64_t n = Count(c[0]);
    if (Count(c[1]) != n || Count(c[2]) != 1 || Count(c[3]) != 1) {
        Note(b->sink, kMessageInternalError, "Wrong size of bitfieldInsert() argments", loc);
        return nullptr;
    }
    // A field of 32 bits is the whole insert, as the generated code gives it.
    const uint32_t width = c[3]->values[0].u;
    const uint32_t mask = width == 32u ? ~0u : (1u << (width & 31u)) - 1u;
    const uint32_t shift = c[2]->values[0].u & 31u;
    const bool isInt = c[0]->type.basicType == kBasicInt;
    V* out = NewValues(n);
    for (int64_t i = 0; i < n; ++i) {
        const uint32_t v =
            ((c[1]->values[i].u & mask) << shift) | (c[0]->values[i].u & ~(mask << shift));
        out[i] = isInt ? MakeI(static_cast<int32_t>(v)) : MakeU(v);
    }
    return NewConstant(loc, &c[0]->type, out);
}

namespace {

// The walk that fills a constant constructor's values.
struct ConstructorWalk {
    int64_t index = 0;
    V* values;
    int64_t total;
    const GlslType* constructorType;
    MessageSink* sink;
    bool error = false;
    bool singleArgument;
    int64_t singleArgSize = 0;
    bool isMatrix = false;
    int32_t matrixRows = 0;
};

void NonConstant(ConstructorWalk* w, const GlslNode* node, bool quoted) {
    char text[200];
    FormatMessageBounded(text, sizeof(text),
                         quoted ? "'constructor' : assigning non-constant to '%s'"
                                : "'constructor' : assigning non-constant to %s",
                         GlslType::GetCompleteString(w->constructorType)->c_str());
    Note(w->sink, kMessageError, text, node->sourceLoc);
    w->error = true;
}

void WalkConstant(ConstructorWalk* w, GlslConstantNode* node) {
    if (w->index >= w->total) return;
    const int64_t n = GlslType::ComponentCount(&node->type);
    if (!w->singleArgument) {
        for (int64_t k = 0; k < n && w->index < w->total; ++k)
            w->values[w->index++] = node->values[k];
        return;
    }
    const int64_t end = std::min(w->index + w->singleArgSize, w->total);
    int64_t j = 0;
    for (int64_t p = 0; w->index < end; ++p) {
        const int64_t source = j < n ? j : n - 1;
        if (!w->isMatrix || (w->matrixRows > 0 && p / w->matrixRows == p % w->matrixRows)) {
            w->values[w->index] = n > 0 ? node->values[source] : MakeF(0);
        } else {
            w->values[w->index] = node->type.basicType == kBasicFloat ? MakeF(0.0f) : MakeD(0.0);
        }
        ++w->index;
        if (n >= 2) ++j;
    }
}

void WalkNode(ConstructorWalk* w, GlslNode* node, int depth) {
    if (node == nullptr) return;
    if (depth > 256) {
        w->error = true;
        return;
    }
    if (GlslConstantNode* constant = node->AsConstant()) {
        WalkConstant(w, constant);
        return;
    }
    if (GlslAggregateNode* aggregate = node->AsAggregate()) {
        if (aggregate->op < EOpConstructInt || aggregate->op > EOpConstructStruct) {
            NonConstant(w, node, true);
            return;
        }
        if (aggregate->children.empty()) {
            w->error = true;
            return;
        }
        const bool single =
            aggregate->children.size() == 1 && aggregate->children[0]->AsConstant() != nullptr;
        const ConstructorWalk saved = *w;
        if (single) {
            w->singleArgument = true;
            w->singleArgSize = GlslType::ComponentCount(&aggregate->type);
            w->isMatrix = aggregate->type.rows >= 2;
            w->matrixRows = aggregate->type.rows;
        }
        for (GlslNode* child : aggregate->children) WalkNode(w, child, depth + 1);
        if (single) {
            w->singleArgument = saved.singleArgument;
            w->singleArgSize = saved.singleArgSize;
            w->isMatrix = saved.isMatrix;
            w->matrixRows = saved.matrixRows;
        }
        return;
    }
    if (node->AsUnary() != nullptr) {
        NonConstant(w, node, true);
    } else if (GlslBinaryNode* binary = node->AsBinary()) {
        if (binary->type.qualifier == kQualConst) {
            Note(w->sink, kMessageInternalError, "Binary Node found in constant constructor",
                 node->sourceLoc);
        } else {
            NonConstant(w, node, false);
        }
    } else if (node->AsSelection() != nullptr) {
        Note(w->sink, kMessageInternalError, "Selection Node found in constant constructor",
             node->sourceLoc);
        w->error = true;
    } else if (node->AsSymbol() != nullptr) {
        Note(w->sink, kMessageInternalError, "Symbol Node found in constant constructor",
             node->sourceLoc);
    } else {
        const char* text = node->GetKind() == kNodeLoop
                               ? "Loop Node found in constant constructor"
                               : "Branch Node found in constant constructor";
        Note(w->sink, kMessageInternalError, text, node->sourceLoc);
        w->error = true;
    }
}

}  // namespace

bool FoldConstantConstructorValues(TreeBuilder* b, int32_t, GlslNode* root, VokILconstUnion* values,
                                   int32_t, GlslSymbolTable*, const GlslType* type,
                                   bool singleArgument) {
    if (root == nullptr) return false;
    ConstructorWalk walk;
    walk.values = values;
    walk.total = GlslType::ComponentCount(type);
    walk.constructorType = type;
    walk.sink = b->sink;
    walk.singleArgument = singleArgument;
    WalkNode(&walk, root, 0);
    return walk.error;
}

GlslConstantNode* FoldConstantConstructor(TreeBuilder* b, GlslAggregateNode* constructor,
                                          GlslSymbolTable* table) {
    for (GlslNode* child : constructor->children) {
        if (child->AsConstant() == nullptr) return nullptr;
    }
    const int64_t count = GlslType::ComponentCount(&constructor->type);
    if (count <= 0) return nullptr;
    V* values = NewValues(count);
    if (FoldConstantConstructorValues(b, constructor->sourceLoc, constructor, values,
                                      constructor->op, table, &constructor->type,
                                      constructor->children.size() == 1)) {
        return nullptr;
    }
    GlslType type;
    GlslType::CopyConstruct(&type, &constructor->type);
    type.qualifier = kQualConst;
    return NewConstant(constructor->sourceLoc, &type, values);
}
