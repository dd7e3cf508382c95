#include "gl/texture/codecs/texel_kernels.h"

#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "gl/pixel/convert/shared_exponent.h"

namespace {

enum class Family : uint8_t {
    kNone,
    kUnorm8,
    kUnorm16,
    kSnorm8,
    kSnorm16,
    kSnorm32,
    kUnorm32,
    kFloat32,
    kFloat16,
    kPacked,
    kR11G11B10,
    kRgb9e5,
};

// One field of a packed word, from the most significant down: its channel
// (-1 none) and width; `packOnly` fields are written from their channel
// but never read.
struct Field {
    int8_t channel;
    uint8_t bits;
    bool packOnly;
};

struct Layout {
    Family family;
    uint8_t count;      // components (generic) or fields (packed)
    int8_t channel[4];  // generic: the sample channel of each component
    uint8_t wordBits;   // packed: 16 or 32
    Field fields[4];    // packed: most significant first
};

constexpr Layout G(Family f, std::initializer_list<int> channels) {
    Layout l{f, 0, {0, 0, 0, 0}, 0, {}};
    for (int c : channels) l.channel[l.count++] = static_cast<int8_t>(c);
    return l;
}
constexpr Layout P(uint8_t wordBits, std::initializer_list<Field> fields) {
    Layout l{Family::kPacked, 0, {0, 0, 0, 0}, wordBits, {}};
    for (const Field& f : fields) l.fields[l.count++] = f;
    return l;
}
constexpr Layout None() {
    return Layout{Family::kNone, 0, {0, 0, 0, 0}, 0, {}};
}
constexpr Layout Special(Family f) {
    return Layout{f, 0, {0, 0, 0, 0}, 32, {}};
}

constexpr Field R(uint8_t b) {
    return {0, b, false};
}
constexpr Field Gf(uint8_t b) {
    return {1, b, false};
}
constexpr Field B(uint8_t b) {
    return {2, b, false};
}
constexpr Field A(uint8_t b) {
    return {3, b, false};
}
// The top byte of the RGBX layouts: written with red, never read.
constexpr Field X8() {
    return {0, 8, true};
}

using F = Family;
constexpr Layout kRgbx8 = P(32, {X8(), B(8), Gf(8), R(8)});
constexpr Layout kBgrx8 = P(32, {X8(), R(8), Gf(8), B(8)});
constexpr Layout kRgba8 = P(32, {A(8), B(8), Gf(8), R(8)});
constexpr Layout kBgra8 = P(32, {A(8), R(8), Gf(8), B(8)});
constexpr Layout kRgb10A2 = P(32, {A(2), B(10), Gf(10), R(10)});

// Tokens 301-391 in order.
constexpr Layout kLayouts[kLastTexelToken - kFirstTexelToken + 1] = {
    G(F::kUnorm8, {0}),                   // 301 intensity
    G(F::kUnorm8, {0}),                   // 302 luminance
    G(F::kUnorm8, {3}),                   // 303 alpha
    G(F::kUnorm8, {0, 3}),                // 304 luminance alpha
    G(F::kUnorm16, {0}),                  // 305
    G(F::kUnorm16, {0}),                  // 306
    G(F::kUnorm16, {3}),                  // 307
    G(F::kUnorm16, {0, 3}),               // 308
    P(16, {R(5), Gf(6), B(5)}),           // 309 RGB565
    P(16, {A(4), R(4), Gf(4), B(4)}),     // 310
    P(16, {R(4), Gf(4), B(4), A(4)}),     // 311
    P(16, {A(1), R(5), Gf(5), B(5)}),     // 312
    P(16, {R(5), Gf(5), B(5), A(1)}),     // 313
    kRgbx8,                               // 314
    kBgrx8,                               // 315
    G(F::kUnorm8, {0, 1, 2}),             // 316
    kRgba8,                               // 317
    kBgra8,                               // 318
    G(F::kUnorm16, {0, 1, 2}),            // 319
    G(F::kUnorm16, {0, 1, 2, 3}),         // 320
    kRgb10A2,                             // 321
    P(32, {A(2), R(10), Gf(10), B(10)}),  // 322
    None(),                               // 323
    None(),                               // 324
    None(),                               // 325
    G(F::kUnorm8, {0}),                   // 326 sRGB luminance
    G(F::kUnorm8, {0, 3}),                // 327
    kRgbx8,                               // 328
    kBgrx8,                               // 329
    kRgba8,                               // 330
    kBgra8,                               // 331
    G(F::kFloat32, {0}),                  // 332
    G(F::kFloat32, {0}),                  // 333
    G(F::kFloat32, {3}),                  // 334
    G(F::kFloat32, {0, 3}),               // 335
    G(F::kFloat32, {0, 1, 2}),            // 336
    G(F::kFloat32, {0, 1, 2}),            // 337
    G(F::kFloat32, {0, 1, 2, 3}),         // 338
    G(F::kFloat16, {0}),                  // 339
    G(F::kFloat16, {0}),                  // 340
    G(F::kFloat16, {3}),                  // 341
    G(F::kFloat16, {0, 3}),               // 342
    G(F::kFloat16, {0, 1, 2}),            // 343
    G(F::kFloat16, {0, 1, 2, 3}),         // 344
    Special(F::kR11G11B10),               // 345
    Special(F::kRgb9e5),                  // 346
    G(F::kUnorm8, {0}),                   // 347
    G(F::kUnorm8, {0, 1}),                // 348
    G(F::kUnorm16, {0}),                  // 349
    G(F::kUnorm16, {0, 1}),               // 350
    G(F::kFloat16, {0}),                  // 351
    G(F::kFloat32, {0}),                  // 352
    G(F::kFloat16, {0, 1}),               // 353
    G(F::kFloat32, {0, 1}),               // 354
    G(F::kSnorm32, {0, 1, 2, 3}),         // 355
    G(F::kUnorm32, {0, 1, 2, 3}),         // 356
    G(F::kSnorm32, {0, 1, 2}),            // 357
    G(F::kUnorm32, {0, 1, 2}),            // 358
    G(F::kSnorm32, {0, 1}),               // 359
    G(F::kUnorm32, {0, 1}),               // 360
    G(F::kSnorm32, {0}),                  // 361
    G(F::kUnorm32, {0}),                  // 362
    G(F::kSnorm16, {0, 1, 2, 3}),         // 363
    G(F::kUnorm16, {0, 1, 2, 3}),         // 364
    G(F::kSnorm16, {0, 1, 2}),            // 365
    G(F::kUnorm16, {0, 1, 2}),            // 366
    G(F::kSnorm16, {0, 1, 2}),            // 367
    G(F::kUnorm16, {0, 1, 2}),            // 368
    G(F::kSnorm16, {0, 1}),               // 369
    G(F::kUnorm16, {0, 1}),               // 370
    G(F::kSnorm16, {0}),                  // 371
    G(F::kUnorm16, {0}),                  // 372
    G(F::kSnorm8, {0, 1, 2, 3}),          // 373
    G(F::kUnorm8, {0, 1, 2, 3}),          // 374
    G(F::kSnorm8, {0, 1, 2}),             // 375
    G(F::kUnorm8, {0, 1, 2}),             // 376
    G(F::kSnorm8, {0, 1, 2}),             // 377
    G(F::kUnorm8, {0, 1, 2}),             // 378
    G(F::kSnorm8, {0, 1}),                // 379
    G(F::kUnorm8, {0, 1}),                // 380
    G(F::kSnorm8, {0}),                   // 381
    G(F::kUnorm8, {0}),                   // 382
    kRgb10A2,                             // 383
    G(F::kSnorm16, {0, 1, 2, 3}),         // 384
    G(F::kSnorm16, {0, 1, 2}),            // 385
    G(F::kSnorm16, {0, 1}),               // 386
    G(F::kSnorm16, {0}),                  // 387
    G(F::kSnorm8, {0, 1, 2, 3}),          // 388
    G(F::kSnorm8, {0, 1, 2}),             // 389
    G(F::kSnorm8, {0, 1}),                // 390
    G(F::kSnorm8, {0}),                   // 391
};

template <typename T>
T Load(const void* texel, int index) {
    T value;
    std::memcpy(&value, static_cast<const uint8_t*>(texel) + index * sizeof(T), sizeof(T));
    return value;
}
template <typename T>
void Store(void* texel, int index, T value) {
    std::memcpy(static_cast<uint8_t*>(texel) + index * sizeof(T), &value, sizeof(T));
}

uint32_t FloatBits(float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    return bits;
}
float BitsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Round to nearest, ties to even, by the magic-number addition: single
// precision for the 8- and 16-bit families, double for the wider ones.
uint32_t RoundSingle(float value) {
    return FloatBits(value + 12582912.0f);
}
uint32_t RoundDouble(double value) {
    const double sum = value + 6755399441055744.0;
    uint64_t bits;
    std::memcpy(&bits, &sum, sizeof bits);
    return static_cast<uint32_t>(bits);
}

uint32_t PackUnorm(double channel, float maximum) {
    const auto x = static_cast<float>(channel);
    const float v = x < 0.0f ? 0.0f : x < 1.0f ? maximum * x : maximum;
    return RoundSingle(v);
}
uint32_t PackSnorm(double channel, float maximum) {
    const auto x = static_cast<float>(channel);
    const float v = x < -1.0f ? -maximum : x < 1.0f ? maximum * x : maximum;
    return RoundSingle(v);
}

float HalfToFloat(uint16_t h) {
    const uint32_t sign = static_cast<uint32_t>(h & 0x8000) << 16;
    const uint32_t exponent = (h >> 10) & 0x1F;
    uint32_t mantissa = h & 0x3FF;
    if (exponent == 31) return BitsFloat(sign | 0x7F800000u | (mantissa << 13));
    if (exponent != 0) return BitsFloat(sign | ((exponent + 112) << 23) | (mantissa << 13));
    if (mantissa == 0) return BitsFloat(sign);
    // Subnormal: normalise.
    uint32_t e = 113;
    while ((mantissa & 0x400) == 0) {
        mantissa <<= 1;
        --e;
    }
    return BitsFloat(sign | (e << 23) | ((mantissa & 0x3FF) << 13));
}

// Truncating single-to-half conversion.
uint16_t FloatToHalf(float f) {
    const uint32_t bits = FloatBits(f);
    const uint32_t sign = (bits >> 16) & 0x8000;
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (exponent == 255) return static_cast<uint16_t>(sign | (mantissa != 0 ? 0x7C01 : 0x7C00));
    const int32_t e = static_cast<int32_t>(exponent) - 112;
    if (e > 30) return static_cast<uint16_t>(sign | 0x7C00);
    if (e <= 0) {
        if (e < -10) return static_cast<uint16_t>(sign);
        return static_cast<uint16_t>(sign | (((mantissa | 0x800000) >> (1 - e)) >> 13));
    }
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(e) << 10) | (mantissa >> 13));
}

// One unsigned small float of R11G11B10: `mantissaBits` 6 or 5.
double SmallFloatToDouble(uint32_t field, int mantissaBits) {
    const uint32_t exponent = field >> mantissaBits;
    const uint32_t mantissa = field & ((1u << mantissaBits) - 1);
    if (exponent == 0) return 0.0;
    if (exponent == 31) return mantissa == 0 ? INFINITY : NAN;
    return BitsFloat(((exponent + 112) << 23) | (mantissa << (23 - mantissaBits)));
}
uint32_t FloatToSmallFloat(float f, int mantissaBits) {
    const uint32_t bits = FloatBits(f);
    const uint32_t exponent = (bits >> 23) & 0xFF;
    const uint32_t mantissa = bits & 0x7FFFFF;
    const uint32_t infinity = 31u << mantissaBits;
    if (exponent == 255 && mantissa != 0) return infinity | 1;
    if ((bits >> 31) != 0) return 0;  // negative values and -infinity
    if (exponent == 255) return infinity;
    const int32_t e = static_cast<int32_t>(exponent) - 112;
    if (e > 30) return infinity;
    if (e <= 0) {
        if (e < (mantissaBits == 5 ? -5 : -6)) return 0;
        return ((mantissa | 0x800000) >> (1 - e)) >> (23 - mantissaBits);
    }
    return (static_cast<uint32_t>(e) << mantissaBits) | (mantissa >> (23 - mantissaBits));
}

void UnpackWith(const Layout& l, const void* texel, TexelSample* s) {
    if (l.family == Family::kNone) return;
    s->c[0] = s->c[1] = s->c[2] = 0.0;
    s->c[3] = 1.0;
    switch (l.family) {
        case Family::kPacked: {
            uint32_t word = l.wordBits == 16 ? Load<uint16_t>(texel, 0) : Load<uint32_t>(texel, 0);
            for (int k = l.count - 1; k >= 0; --k) {
                const Field& f = l.fields[k];
                const uint32_t maximum = (1u << f.bits) - 1;
                if (!f.packOnly) s->c[f.channel] = (word & maximum) * (1.0 / maximum);
                word >>= f.bits;
            }
            return;
        }
        case Family::kR11G11B10: {
            const uint32_t word = Load<uint32_t>(texel, 0);
            s->c[0] = SmallFloatToDouble(word & 0x7FF, 6);
            s->c[1] = SmallFloatToDouble((word >> 11) & 0x7FF, 6);
            s->c[2] = SmallFloatToDouble(word >> 22, 5);
            return;
        }
        case Family::kRgb9e5: {
            const uint32_t word = Load<uint32_t>(texel, 0);
            const auto scale =
                static_cast<float>(std::pow(2.0, static_cast<double>(word >> 27) - 24));
            for (int c = 0; c < 3; ++c) {
                s->c[c] = static_cast<float>((word >> (9 * c)) & 0x1FF) * scale;
            }
            return;
        }
        default:
            break;
    }
    for (int k = 0; k < l.count; ++k) {
        double& out = s->c[l.channel[k]];
        switch (l.family) {
            case Family::kUnorm8:
                out = Load<uint8_t>(texel, k) * (1.0 / 255);
                break;
            case Family::kUnorm16:
                out = Load<uint16_t>(texel, k) * (1.0 / 65535);
                break;
            case Family::kSnorm8:
                out = std::fmax(Load<int8_t>(texel, k) * (1.0 / 127), -1.0);
                break;
            case Family::kSnorm16:
                out = std::fmax(Load<int16_t>(texel, k) * (1.0 / 32767), -1.0);
                break;
            case Family::kSnorm32:
                out = std::fmax(Load<int32_t>(texel, k) * (1.0 / 2147483647), -1.0);
                break;
            case Family::kUnorm32:
                out = Load<uint32_t>(texel, k) * (1.0 / 4294967295.0);
                break;
            case Family::kFloat32:
                out = Load<float>(texel, k);
                break;
            case Family::kFloat16:
                out = HalfToFloat(Load<uint16_t>(texel, k));
                break;
            default:
                break;
        }
    }
}

void PackWith(const Layout& l, const TexelSample* s, void* texel) {
    switch (l.family) {
        case Family::kNone:
            return;
        case Family::kPacked: {
            uint64_t word = 0;
            for (int k = 0; k < l.count; ++k) {
                const Field& f = l.fields[k];
                const uint32_t maximum = (1u << f.bits) - 1;
                const uint32_t value = RoundDouble(maximum * s->c[f.channel]) & 0xFFF;
                word = word * (uint64_t{maximum} + 1) | value;
            }
            if (l.wordBits == 16) {
                Store<uint16_t>(texel, 0, static_cast<uint16_t>(word));
            } else {
                Store<uint32_t>(texel, 0, static_cast<uint32_t>(word));
            }
            return;
        }
        case Family::kR11G11B10: {
            uint32_t word = FloatToSmallFloat(static_cast<float>(s->c[2]), 5);
            word = word * 2048 | FloatToSmallFloat(static_cast<float>(s->c[1]), 6);
            word = word * 2048 | FloatToSmallFloat(static_cast<float>(s->c[0]), 6);
            Store<uint32_t>(texel, 0, word);
            return;
        }
        case Family::kRgb9e5:
            Store<uint32_t>(texel, 0,
                            EncodeRGB9E5(static_cast<float>(s->c[2]), static_cast<float>(s->c[1]),
                                         static_cast<float>(s->c[0])));
            return;
        default:
            break;
    }
    for (int k = 0; k < l.count; ++k) {
        const double x = s->c[l.channel[k]];
        switch (l.family) {
            case Family::kUnorm8:
                Store<uint8_t>(texel, k, static_cast<uint8_t>(PackUnorm(x, 255.0f)));
                break;
            case Family::kUnorm16:
                Store<uint16_t>(texel, k, static_cast<uint16_t>(PackUnorm(x, 65535.0f)));
                break;
            case Family::kSnorm8:
                Store<uint8_t>(texel, k, static_cast<uint8_t>(PackSnorm(x, 127.0f)));
                break;
            case Family::kSnorm16:
                Store<uint16_t>(texel, k, static_cast<uint16_t>(PackSnorm(x, 32767.0f)));
                break;
            case Family::kSnorm32: {
                const double v = x < -1.0  ? -2147483647.0
                                 : x < 1.0 ? 2147483647.0 * x
                                           : 2147483647.0;
                Store<uint32_t>(texel, k, RoundDouble(v));
                break;
            }
            case Family::kUnorm32: {
                const double v = x < 0.0 ? 0.0 : x < 1.0 ? 4294967295.0 * x : 4294967295.0;
                Store<uint32_t>(texel, k, RoundDouble(v));
                break;
            }
            case Family::kFloat32:
                Store<float>(texel, k, static_cast<float>(x));
                break;
            case Family::kFloat16:
                Store<uint16_t>(texel, k, FloatToHalf(static_cast<float>(x)));
                break;
            default:
                break;
        }
    }
}

template <int Index>
void UnpackToken(const GLContext*, const void* texel, TexelSample* sample) {
    UnpackWith(kLayouts[Index], texel, sample);
}
template <int Index>
void PackToken(const GLContext*, const TexelSample* sample, void* texel) {
    PackWith(kLayouts[Index], sample, texel);
}

template <size_t... I>
constexpr auto MakeKernelTable(std::index_sequence<I...>) {
    return std::array<TexelKernels, sizeof...(I)>{
        TexelKernels{&UnpackToken<static_cast<int>(I)>, &PackToken<static_cast<int>(I)>}...};
}
constexpr auto kKernels =
    MakeKernelTable(std::make_index_sequence<kLastTexelToken - kFirstTexelToken + 1>());

}  // namespace

TexelKernels TexelKernelsForToken(int32_t token) {
    if (token < kFirstTexelToken || token > kLastTexelToken) return {nullptr, nullptr};
    return kKernels[static_cast<size_t>(token - kFirstTexelToken)];
}

void UnpackTexel(const GLContext* context, int32_t token, const void* texel, TexelSample* sample) {
    const TexelKernels kernels = TexelKernelsForToken(token);
    if (kernels.unpack != nullptr) kernels.unpack(context, texel, sample);
}

void PackTexel(const GLContext* context, int32_t token, const TexelSample* sample, void* texel) {
    const TexelKernels kernels = TexelKernelsForToken(token);
    if (kernels.pack != nullptr) kernels.pack(context, sample, texel);
}
