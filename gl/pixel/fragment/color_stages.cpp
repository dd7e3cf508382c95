#include "gl/pixel/fragment/color_stages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/fragment/rounding.h"

namespace {

constexpr float kInverse31 = 0.032258064f;
constexpr float kInverse63 = 0.015873017f;
constexpr float kInverse255 = 0.003921569f;

// A factor for channel x (0-2) of the colour side.
float ColorFactor(int32_t code, int x, const float c[4], const float d[4], const float k[4],
                  bool destinationAlpha, bool source) {
    switch (code) {
        case 0:
            return 0.0f;
        case 1:
            return 1.0f;
        case 2:
            return c[x];
        case 3:
            return 1.0f - c[x];
        case 4:
            return c[3];
        case 5:
            return 1.0f - c[3];
        case 6:
            return destinationAlpha ? d[3] : 1.0f;
        case 7:
            return destinationAlpha ? 1.0f - d[3] : 0.0f;
        case 8:
            return d[x];
        case 9:
            return 1.0f - d[x];
        case 10:
            return destinationAlpha ? std::min(c[3], 1.0f - d[3]) : 0.0f;
        case 11:
            return k[x];
        case 12:
            return 1.0f - k[x];
        case 13:
            return k[3];
        case 14:
            return 1.0f - k[3];
        default:  // dual-source factors and unknown codes
            return source ? 0.0f : 1.0f;
    }
}

float AlphaFactor(int32_t code, const float c[4], const float d[4], const float k[4], bool source) {
    switch (code) {
        case 0:
            return 0.0f;
        case 1:
        case 10:
            return 1.0f;
        case 2:
        case 4:
            return c[3];
        case 3:
        case 5:
            return 1.0f - c[3];
        case 6:
        case 8:
            return d[3];
        case 7:
        case 9:
            return 1.0f - d[3];
        case 11:
        case 13:
            return k[3];
        case 12:
        case 14:
            return 1.0f - k[3];
        default:
            return source ? 0.0f : 1.0f;
    }
}

float Combine(int32_t equation, float c, float d, float s, float t) {
    switch (equation) {
        case 1:
            return s - t;
        case 2:
            return t - s;
        case 3:
            return std::min(c, d);
        case 4:
            return std::max(c, d);
        default:
            return s + t;
    }
}

// How each layout reads a destination pixel and packs a scaled colour.
template <int L>
struct Layout;

template <>
struct Layout<kLayoutRgb565> {
    using Word = uint16_t;
    static constexpr int kChannels = 3;
    static Word Load(const uint8_t* p) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static void Store(uint8_t* p, Word w) { std::memcpy(p, &w, sizeof w); }
    static void Unpack(Word w, float d[4]) {
        d[0] = static_cast<float>(w >> 11) * kInverse31;
        d[1] = static_cast<float>((w >> 5) & 0x3F) * kInverse63;
        d[2] = static_cast<float>(w & 0x1F) * kInverse31;
        d[3] = 1.0f;
    }
    static Word Pack(const float v[4], const float s[4]) { return PackColorRgb565(v, s); }
    static void Logic(Word* s, Word d, int32_t code) { ApplyLogicOp16(s, d, code); }
};

template <int L>
struct Layout32 {
    using Word = uint32_t;
    static constexpr int kChannels = 4;
    static Word Load(const uint8_t* p) {
        Word w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static void Store(uint8_t* p, Word w) { std::memcpy(p, &w, sizeof w); }
    static void Unpack(Word w, float d[4]) {
        const int red = L == kLayoutRgba8 ? 0 : 16, blue = L == kLayoutRgba8 ? 16 : 0;
        d[0] = static_cast<float>((w >> red) & 0xFF) * kInverse255;
        d[1] = static_cast<float>((w >> 8) & 0xFF) * kInverse255;
        d[2] = static_cast<float>((w >> blue) & 0xFF) * kInverse255;
        d[3] = static_cast<float>(w >> 24) * kInverse255;
    }
    static Word Pack(const float v[4], const float s[4]) {
        return L == kLayoutRgba8 ? PackColorRgba8(v, s) : PackColorBgra8(v, s);
    }
    static void Logic(Word* s, Word d, int32_t code) { ApplyLogicOp32(s, d, code); }
};
template <>
struct Layout<kLayoutRgba8> : Layout32<kLayoutRgba8> {};
template <>
struct Layout<kLayoutBgra8> : Layout32<kLayoutBgra8> {};

// The channel scales of each layout, as its span set installs them.
constexpr float kLayoutScales[kColorLayoutCount][4] = {{31.0f, 63.0f, 31.0f, 255.0f},
                                                       {255.0f, 255.0f, 255.0f, 255.0f},
                                                       {255.0f, 255.0f, 255.0f, 255.0f},
                                                       {1.0f, 1.0f, 1.0f, 1.0f},
                                                       {1.0f, 1.0f, 1.0f, 1.0f}};

float DecodeSrgbChannel(float v) {
    return v <= 0.04045f
               ? v / 12.92f
               : static_cast<float>(std::pow((static_cast<double>(v) + 0.055) / 1.055, 2.4));
}

// One pixel of a target in its surface token: read into and written from
// red, green, blue and alpha floats by the token's own conversion steps.
void LoadSurfacePixel(PixelContext* context, const ColorTarget& t, const uint8_t* p, float d[4]) {
    const PixelImageDescriptor source{
        t.token, 1, 1, t.bytesPerPixel, t.bytesPerPixel, 0, const_cast<uint8_t*>(p)};
    const PixelImageDescriptor colour{kTokenClientRgbaFloat, 1, 1, 16, 16, 0, d};
    t.load->kernel(context, &source, &colour, t.load->parameters, 0);
    if (t.srgb != 0)
        for (int c = 0; c < 3; ++c) d[c] = DecodeSrgbChannel(d[c]);
}

void StoreSurfacePixel(PixelContext* context, const ColorTarget& t, uint8_t* p, const float v[4]) {
    float colour[4];
    std::memcpy(colour, v, sizeof colour);
    const PixelImageDescriptor source{kTokenClientRgbaFloat, 1, 1, 16, 16, 0, colour};
    const PixelImageDescriptor destination{t.token,         1,      1, t.bytesPerPixel,
                                           t.bytesPerPixel, t.srgb, p};
    t.store->kernel(context, &source, &destination, t.store->parameters, 0);
}

template <class W>
void ApplyLogicOp(W* s, W d, int32_t code);

// The last steps of a target in its surface token: the logic operation on
// the pixel's bytes, the colour mask channel by channel, the write.
template <bool Logic, bool Masked>
void WriteSurfacePixel(PixelContext* context, const ColorTarget& target, int32_t logicOp,
                       uint8_t* p, float v[4], const float d[4]) {
    if (Logic && target.logicOp != 0) {
        uint8_t fresh[16];
        StoreSurfacePixel(context, target, fresh, v);
        for (int32_t i = 0; i < target.bytesPerPixel; ++i)
            ApplyLogicOp<uint8_t>(&fresh[i], p[i], logicOp);
        if (!Masked) {
            std::memcpy(p, fresh, static_cast<size_t>(target.bytesPerPixel));
            return;
        }
        LoadSurfacePixel(context, target, fresh, v);
    }
    if (Masked)
        for (int c = 0; c < 4; ++c)
            if (target.channelMask[c] == 0) v[c] = d[c];
    StoreSurfacePixel(context, target, p, v);
}

// Writes every live fragment into one target.
template <int L, bool Blend, bool Logic, bool Coverage, bool Masked>
void WriteTarget(PixelContext* context, const ColorTarget& target, const BlendCodes& codes) {
    const FragmentPathState& state = context->fragmentPath;
    const FragmentBatch& batch = context->fragments;
    constexpr bool kRead = Blend || Logic || Coverage || Masked;
    // The installed set's scales for its own layout; every other layout
    // packs with its own.
    const float* scales = L == state.colorLayout ? state.channelScales : kLayoutScales[L];
    for (uint16_t f = batch.links[0]; f != 0; f = batch.links[f]) {
        uint8_t* p = target.pixels + static_cast<ptrdiff_t>(batch.x[f]) * target.bytesPerPixel +
                     static_cast<ptrdiff_t>(batch.y[f]) * target.pitch;
        const float* c = batch.color[f];
        float d[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        float v[4];
        [[maybe_unused]] uint32_t old = 0;
        if constexpr (L == kLayoutRgba32f) {
            if (kRead) std::memcpy(d, p, sizeof d);
        } else if constexpr (L == kLayoutSurfaceToken) {
            if (kRead) LoadSurfacePixel(context, target, p, d);
        } else if (kRead) {
            old = Layout<L>::Load(p);
            Layout<L>::Unpack(static_cast<typename Layout<L>::Word>(old), d);
        }
        if constexpr (Blend) {
            BlendFragmentColor(c, d, codes, state.blendColor, L != kLayoutRgb565, v);
        } else {
            std::memcpy(v, c, sizeof v);
        }
        if constexpr (Coverage) {
            const float w = batch.coverage[f];
            for (int i = 0; i < 4; ++i) v[i] = v[i] * w + d[i] * (1.0f - w);
        }
        for (int i = 0; i < 4; ++i) v[i] *= scales[i];
        if constexpr (L == kLayoutSurfaceToken) {
            WriteSurfacePixel<Logic, Masked>(context, target, state.logicOp, p, v, d);
        } else if constexpr (L == kLayoutRgba32f) {
            // Float buffers store the products unclamped and honour the mask
            // channel by channel; the logic operation does not apply.
            float out[4];
            std::memcpy(out, p, sizeof out);
            for (int i = 0; i < 4; ++i)
                if (!Masked || target.channelMask[i]) out[i] = v[i];
            std::memcpy(p, out, sizeof out);
        } else {
            using Word = typename Layout<L>::Word;
            Word word = Layout<L>::Pack(v, scales);
            if constexpr (Logic) Layout<L>::Logic(&word, static_cast<Word>(old), state.logicOp);
            if constexpr (Masked)
                word = static_cast<Word>((old & ~target.maskWord) | (word & target.maskWord));
            Layout<L>::Store(p, word);
        }
    }
}

// The stage of one layout, kind and mask form: walks the draw buffers of
// its layout in order. A buffer whose blending is off takes the colour
// unblended.
template <int L, bool Blend, bool Logic, bool Coverage, bool Masked>
void ColorStage(PixelContext* context, int32_t) {
    const FragmentPathState& state = context->fragmentPath;
    for (int32_t i = 0; i < state.colorTargetCount && i < 8; ++i) {
        const ColorTarget& target = state.colorTargets[i];
        if (target.pixels == nullptr || target.layout != L || target.maskState == kColorMaskNothing)
            continue;
        if (Blend && target.blend == 0)
            WriteTarget<L, false, Logic, Coverage, Masked>(context, target, state.blend[i]);
        else
            WriteTarget<L, Blend, Logic, Coverage, Masked>(context, target, state.blend[i]);
    }
}

template <int L, int E>
constexpr FragmentStage Entry() {
    constexpr int kind = (E >> 2) & 7;
    constexpr bool masked = (E & 1) != 0;
    constexpr bool coverage = (kind & 4) != 0;
    constexpr bool logic = (kind & 2) != 0;
    constexpr bool blend = !logic && (kind & 1) != 0;
    return ColorStage<L, blend, logic, coverage, masked>;
}

}  // namespace

void BlendFragmentColor(const float c[4], const float d[4], const BlendCodes& codes,
                        const float k[4], bool destinationAlpha, float out[4]) {
    for (int x = 0; x < 3; ++x) {
        const float s = c[x] * ColorFactor(codes.sourceRgb, x, c, d, k, destinationAlpha, true);
        const float t =
            d[x] * ColorFactor(codes.destinationRgb, x, c, d, k, destinationAlpha, false);
        out[x] = Combine(codes.equationRgb, c[x], d[x], s, t);
    }
    if (!destinationAlpha) {
        out[3] = c[3];
        return;
    }
    const float s = c[3] * AlphaFactor(codes.sourceAlpha, c, d, k, true);
    const float t = d[3] * AlphaFactor(codes.destinationAlpha, c, d, k, false);
    out[3] = Combine(codes.equationAlpha, c[3], d[3], s, t);
}

uint32_t PackColorChannel(float v, float m) {
    if (v < 0.0f) return 0;
    return RoundedLowBits(std::min(m, v)) & 0xFFFF;
}

uint16_t PackColorRgb565(const float v[3], const float s[4]) {
    return static_cast<uint16_t>(PackColorChannel(v[0], s[0]) << 11 |
                                 PackColorChannel(v[1], s[1]) << 5 | PackColorChannel(v[2], s[2]));
}

uint32_t PackColorRgba8(const float v[4], const float s[4]) {
    return PackColorChannel(v[0], s[0]) | PackColorChannel(v[1], s[1]) << 8 |
           PackColorChannel(v[2], s[2]) << 16 | PackColorChannel(v[3], s[3]) << 24;
}

uint32_t PackColorBgra8(const float v[4], const float s[4]) {
    return PackColorChannel(v[2], s[2]) | PackColorChannel(v[1], s[1]) << 8 |
           PackColorChannel(v[0], s[0]) << 16 | PackColorChannel(v[3], s[3]) << 24;
}

namespace {

template <class W>
void ApplyLogicOp(W* s, W d, int32_t code) {
    const W n = *s;
    W r;
    switch (code) {
        case 0:
            r = 0;
            break;
        case 1:
            r = n & d;
            break;
        case 2:
            r = n & ~d;
            break;
        case 3:
            r = n;
            break;
        case 4:
            r = ~n & d;
            break;
        case 5:
            r = d;
            break;
        case 6:
            r = n ^ d;
            break;
        case 7:
            r = n | d;
            break;
        case 8:
            r = ~(n | d);
            break;
        case 9:
            r = ~(n ^ d);
            break;
        case 10:
            r = ~d;
            break;
        case 11:
            r = n | ~d;
            break;
        case 12:
            r = ~n;
            break;
        case 13:
            r = ~n | d;
            break;
        case 14:
            r = ~(n & d);
            break;
        case 15:
            r = static_cast<W>(~W{0});
            break;
        default:
            r = n;
            break;
    }
    *s = r;
}

}  // namespace

void ApplyLogicOp16(uint16_t* s, uint16_t d, int32_t code) {
    ApplyLogicOp<uint16_t>(s, d, code);
}

void ApplyLogicOp32(uint32_t* s, uint32_t d, int32_t code) {
    ApplyLogicOp<uint32_t>(s, d, code);
}

namespace {

template <int L, int... E>
constexpr auto MakeTable(std::integer_sequence<int, E...>) {
    struct Table {
        FragmentStage entries[32];
    };
    return Table{{Entry<L, E>()...}};
}

constexpr auto kRgb565 = MakeTable<kLayoutRgb565>(std::make_integer_sequence<int, 32>());
constexpr auto kRgba8 = MakeTable<kLayoutRgba8>(std::make_integer_sequence<int, 32>());
constexpr auto kBgra8 = MakeTable<kLayoutBgra8>(std::make_integer_sequence<int, 32>());
constexpr auto kRgba32f = MakeTable<kLayoutRgba32f>(std::make_integer_sequence<int, 32>());
constexpr auto kSurfaceToken =
    MakeTable<kLayoutSurfaceToken>(std::make_integer_sequence<int, 32>());

}  // namespace

const ColorStageTable ColorStageTables[kColorLayoutCount] = {
#define PELO7_ROW(t)                                                                              \
    {                                                                                             \
        t.entries[0], t.entries[1], t.entries[2], t.entries[3], t.entries[4], t.entries[5],       \
            t.entries[6], t.entries[7], t.entries[8], t.entries[9], t.entries[10], t.entries[11], \
            t.entries[12], t.entries[13], t.entries[14], t.entries[15], t.entries[16],            \
            t.entries[17], t.entries[18], t.entries[19], t.entries[20], t.entries[21],            \
            t.entries[22], t.entries[23], t.entries[24], t.entries[25], t.entries[26],            \
            t.entries[27], t.entries[28], t.entries[29], t.entries[30], t.entries[31]             \
    }
    PELO7_ROW(kRgb565),  PELO7_ROW(kRgba8),        PELO7_ROW(kBgra8),
    PELO7_ROW(kRgba32f), PELO7_ROW(kSurfaceToken),
#undef PELO7_ROW
};

void AppendColorStageOfLayout(PixelContext* context, int layout, int32_t stageIndex) {
    FragmentStageList& list = context->stageList;
    if (layout < 0 || layout >= kColorLayoutCount || stageIndex < 0 || stageIndex > 31 ||
        list.stageCount >= kMaxFragmentStages)
        return;
    list.stages[list.stageCount++] = ColorStageTables[layout][stageIndex];
}
