#include "gl/pixel/fragment/depth_stages.h"

#include <algorithm>
#include <cstring>

#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/fragment/rounding.h"

namespace {

// Per-run constants of the tests.
struct RunConstants {
    float lo, hi;
    uint32_t alphaReference;
    float alphaScale;
    uint32_t stencilReference, valueMask, writeMask;
};

RunConstants Prepare(const FragmentPathState& s) {
    RunConstants k{};
    if (s.depthClamp) {
        k.lo = std::max(0.0f, static_cast<float>(std::min(s.depthNear, s.depthFar) * s.depthScale));
        k.hi = std::min(s.depthMax,
                        static_cast<float>(std::max(s.depthNear, s.depthFar) * s.depthScale));
    } else {
        k.lo = 0.0f;
        k.hi = s.depthMax;
    }
    k.alphaScale = s.channelScales[3];
    k.alphaReference =
        RoundedLowBits(std::clamp(s.alphaReference, 0.0f, 1.0f) * k.alphaScale) & 0xFF;
    const uint32_t m = s.stencilMax;
    k.stencilReference = std::min(s.stencil.reference, m);
    k.valueMask = s.stencil.valueMask & m;
    k.writeMask = s.stencil.writeMask & m;
    return k;
}

// The depth test of one fragment against its pixel; writes the depth when
// asked and the test passes.
template <int R, bool Write>
bool DepthPasses(const FragmentPathState& s, const RunConstants& k, const FragmentBatch& b,
                 uint16_t f) {
    float z = b.depth[f];
    if (k.lo > z) z = k.lo;
    z = z < k.hi ? z : k.hi;  // a NaN depth becomes hi
    const DepthStencilTarget& t = s.depthTarget;
    uint8_t* p = t.pixels + static_cast<ptrdiff_t>(b.y[f]) * t.pitch +
                 static_cast<ptrdiff_t>(b.x[f]) * t.bytesPerPixel;
    if constexpr (R == kDepthInteger16) {
        const auto incoming = static_cast<uint16_t>(RoundedLowBits(z));
        uint16_t stored;
        std::memcpy(&stored, p, sizeof stored);
        if (!PassesComparison<uint16_t>(s.depthFunction, incoming, stored)) return false;
        if (Write) std::memcpy(p, &incoming, sizeof incoming);
    } else if constexpr (R == kDepth24) {
        const uint32_t incoming = RoundedLowBits(static_cast<double>(z)) & 0xFFFFFF;
        uint32_t word;
        std::memcpy(&word, p, sizeof word);
        // Where the word holds stencil in its top byte only bits 0-23 are depth.
        const uint32_t stored = t.stencilInWord ? word & 0xFFFFFF : word;
        if (!PassesComparison<uint32_t>(s.depthFunction, incoming, stored)) return false;
        if (Write) {
            const uint32_t out = t.stencilInWord ? (word & 0xFF000000u) | incoming : incoming;
            std::memcpy(p, &out, sizeof out);
        }
    } else {
        float stored;
        std::memcpy(&stored, p, sizeof stored);
        if (!PassesComparison<float>(s.depthFunction, z, stored)) return false;
        if (Write) std::memcpy(p, &z, sizeof z);
    }
    return true;
}

template <int R, bool Alpha, bool Stencil, bool Depth, bool Write>
void DepthPathStage(PixelContext* context, int32_t) {
    const FragmentPathState& s = context->fragmentPath;
    FragmentBatch& b = context->fragments;
    const RunConstants k = Prepare(s);
    const StencilFace& face = s.stencil;
    const DepthStencilTarget& st = s.stencilTarget;
    uint16_t previous = 0;
    for (uint16_t f = b.links[0]; f != 0; f = b.links[f]) {
        bool keep = true;
        if constexpr (Alpha) {
            const uint32_t a = RoundedLowBits(b.color[f][3] * k.alphaScale) & 0xFF;
            keep = PassesComparison<uint32_t>(s.alphaFunction, a, k.alphaReference);
        }
        if constexpr (Stencil) {
            if (keep) {
                uint8_t* sp = st.pixels + static_cast<ptrdiff_t>(b.y[f]) * st.pitch +
                              static_cast<ptrdiff_t>(b.x[f]) * st.bytesPerPixel;
                const uint8_t value = *sp;
                int32_t operation;
                if (!PassesComparison<uint32_t>(face.function, k.stencilReference & k.valueMask,
                                                value & k.valueMask)) {
                    operation = face.fail;
                    keep = false;
                } else if (Depth && !DepthPasses<R, Write>(s, k, b, f)) {
                    operation = face.depthFail;
                    keep = false;
                } else {
                    operation = face.pass;
                }
                *sp = ApplyStencilOperation(operation, value, k.stencilReference, k.writeMask,
                                            s.stencilMax);
            }
        } else if constexpr (Depth) {
            if (keep) keep = DepthPasses<R, Write>(s, k, b, f);
        }
        if (keep) {
            b.links[previous] = f;
            previous = f;
        }
    }
    b.links[previous] = 0;
}

template <int R, int I>
constexpr FragmentStage Entry() {
    constexpr bool write = (I & 1) != 0, depth = (I & 2) != 0, stencil = (I & 4) != 0,
                   alpha = (I & 8) != 0;
    if constexpr (I == 0 || (write && !depth)) {
        return nullptr;
    } else {
        return DepthPathStage<R, alpha, stencil, depth, write>;
    }
}

template <int R, int... I>
constexpr auto MakeTable(std::integer_sequence<int, I...>) {
    struct Table {
        FragmentStage entries[16];
    };
    return Table{{Entry<R, I>()...}};
}

constexpr auto kInteger = MakeTable<kDepthInteger16>(std::make_integer_sequence<int, 16>());
constexpr auto kWord24 = MakeTable<kDepth24>(std::make_integer_sequence<int, 16>());
constexpr auto kFloat = MakeTable<kDepthFloat32>(std::make_integer_sequence<int, 16>());

template <int R>
void AppendDepthStage(PixelContext* context, int32_t index) {
    FragmentStageList& list = context->stageList;
    if (index <= 0 || index > 15 || list.stageCount >= kMaxFragmentStages) return;
    const FragmentStage stage = DepthStageTables[R][index];
    if (stage != nullptr) list.stages[list.stageCount++] = stage;
}

}  // namespace

const DepthStageTable DepthStageTables[kDepthRepresentationCount] = {
#define PELO7_ROW(t)                                                                              \
    {                                                                                             \
        t.entries[0], t.entries[1], t.entries[2], t.entries[3], t.entries[4], t.entries[5],       \
            t.entries[6], t.entries[7], t.entries[8], t.entries[9], t.entries[10], t.entries[11], \
            t.entries[12], t.entries[13], t.entries[14], t.entries[15]                            \
    }
    PELO7_ROW(kInteger),
    PELO7_ROW(kWord24),
    PELO7_ROW(kFloat),
#undef PELO7_ROW
};

uint8_t ApplyStencilOperation(int32_t code, uint8_t s, uint32_t reference, uint32_t writeMask,
                              uint32_t maximum) {
    const uint32_t keep = s & ~writeMask;
    switch (code) {
        case 0:
            return static_cast<uint8_t>(keep);
        case 2:
            return static_cast<uint8_t>(keep | (reference & writeMask));
        case 3:
            return s >= maximum ? s : static_cast<uint8_t>(keep | ((s + 1u) & writeMask));
        case 4:
            return s == 0 ? 0 : static_cast<uint8_t>(keep | ((s - 1u) & writeMask));
        case 5:
            return static_cast<uint8_t>(s ^ writeMask);
        case 6:
            return static_cast<uint8_t>(keep | ((s + 1u) & writeMask));
        case 7:
            return static_cast<uint8_t>(keep | ((s - 1u) & writeMask));
        default:  // GL_KEEP
            return s;
    }
}

void InstallDepthSpanSet(PixelContext* context, int32_t depthBits) {
    FragmentPathState& s = context->fragmentPath;
    const int32_t bits = std::clamp(depthBits, 0, 31);
    s.depthStageAppender = AppendDepthStage<kDepthInteger16>;
    s.depthScale = s.depthMax = static_cast<float>((uint64_t{1} << bits) - 1);
}

void InstallDepth24SpanSet(PixelContext* context, int32_t depthBits) {
    FragmentPathState& s = context->fragmentPath;
    s.depthStageAppender = AppendDepthStage<kDepth24>;
    s.depthScale = s.depthMax = static_cast<float>((uint64_t{1} << depthBits) - 1);
}

void InstallDepth32fSpanSet(PixelContext* context) {
    FragmentPathState& s = context->fragmentPath;
    s.depthStageAppender = AppendDepthStage<kDepthFloat32>;
    s.depthScale = s.depthMax = 1.0f;
}
