#include "hw/shadow_updates.h"

#include <algorithm>
#include <cstring>

#include "gl/core/gl_context.h"
#include "hw/hw_context.h"

namespace {

constexpr int kCompare[8] = {1, 2, 3, 4, 5, 6, 7, 0};
constexpr int kStencilOps[8] = {1, 0, 2, 3, 4, 7, 5, 6};
constexpr int kBlendFactors[19] = {17, 1, 2,  18, 3,  19, 4,  20, 5, 21,
                                   6,  7, 23, 8,  24, 9,  25, 10, 26};

uint32_t SetBits(uint32_t word, int low, int count, uint32_t value) {
    const uint32_t mask = (count >= 32 ? ~0u : ((1u << count) - 1)) << low;
    return (word & ~mask) | ((value << low) & mask);
}

struct Updater {
    HwContext* hw;
    HwStateShadow* s;
    ContextGLState* g;
    int drawBuffers;
    bool paired;
};

bool Get(GLContext* context, Updater* u) {
    HwContext* hw = &context->device.hw;
    if (hw->shadow == nullptr) return false;
    *u = Updater{hw, hw->shadow, &context->glState,
                 std::clamp(context->drawBufferState.count, 0, 8), false};
    return true;
}

// The blend entries changed (with the colour-calculator state on devices
// that pair their pointers).
void BlendChanged(Updater& u) {
    u.hw->dirty |= kHwDirtyBlendState | (u.paired ? kHwDirtyColorCalcState : 0);
}

void ColorCalcChanged(Updater& u) {
    u.hw->dirty |= kHwDirtyColorCalcState | (u.paired ? kHwDirtyBlendState : 0);
}

bool Enabled(const ContextGLState& gl, uint32_t bit) {
    return IsEnabled(gl, bit);
}

// The stencil record set in use: the active-face records while
// GL_STENCIL_TEST_TWO_SIDE_EXT is on.
const StencilFaceState* StencilFaces(const ContextGLState& gl) {
    return &gl.stencil.faces[Enabled(gl, kEnableStencilTwoSide) ? kStencilActiveFront : 0];
}

}  // namespace

int HwCompareCode(int function) {
    return kCompare[function & 7];
}

int HwStencilOpCode(int operation) {
    return kStencilOps[operation & 7];
}

int HwBlendFactorCode(int factor) {
    return factor >= 0 && factor < 19 ? kBlendFactors[factor] : 1;
}

int HwLogicOpCode(int operation) {
    const int c = operation & 15;
    return ((c & 1) << 3) | ((c & 2) << 1) | ((c & 4) >> 1) | ((c & 8) >> 3);
}

void UpdateHwAlphaTestState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const uint32_t code = static_cast<uint32_t>(HwCompareCode(u.g->blend.alphaFunction));
    if (((u.s->blendState[0][1] >> 13) & 7) != code) {
        for (auto& entry : u.s->blendState) entry[1] = SetBits(entry[1], 13, 3, code);
        BlendChanged(u);
    }
    float current = 0;
    std::memcpy(&current, &u.s->colorCalcState[1], 4);
    if (!(current == u.g->blend.alphaReference)) {
        std::memcpy(&u.s->colorCalcState[1], &u.g->blend.alphaReference, 4);
        ColorCalcChanged(u);
    }
}

void UpdateHwDepthTestState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    // The draw framebuffer's depth buffer: the depth-buffer image carries a
    // surface type other than null (7) when one is bound.
    const bool hasDepth = (u.s->depthBuffer[1] >> 29) != 7;
    uint32_t function = 1;
    uint32_t test = 0;
    uint32_t write = 0;
    if (hasDepth && Enabled(*u.g, kEnableDepthTest)) {
        function = static_cast<uint32_t>(HwCompareCode(u.g->depth.function));
        test = function != 0 ? 1 : 0;
        write = function != 3 && u.g->depth.writeMask != 0 ? 1 : 0;
    }
    const uint32_t ds =
        (SetBits(u.s->depthStencilState[2], 27, 3, function) & ~(1u << 31) & ~(1u << 26)) |
        (test << 31) | (write << 26);
    const uint32_t depth = SetBits(u.s->depthBuffer[1], 28, 1, write);
    if (ds == u.s->depthStencilState[2] && depth == u.s->depthBuffer[1]) return;
    u.s->depthStencilState[2] = ds;
    u.s->depthBuffer[1] = depth;
    UpdateHwDepthStencilWriteState(context);
    u.hw->dirty |= kHwDirtyDepthStencilState | HwDirty('F', 2);
}

void UpdateHwDepthStencilWriteState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const bool hasStencil = (u.s->depthBuffer[1] >> 29) != 7 && u.g->stencil.maxValue != 0;
    uint32_t test = 0;
    uint32_t write = 0;
    if (hasStencil && Enabled(*u.g, kEnableStencilTest)) {
        test = 1;
        const bool depthMayFail = Enabled(*u.g, kEnableDepthTest) && u.g->depth.function != 7;
        const auto writes = [&](const StencilFaceState& f) {
            if ((f.writeMask & u.g->stencil.maxValue) == 0) return false;
            return (f.function != 7 && f.fail != 1) ||
                   (f.function != 0 && f.depthFail != 1 && depthMayFail) ||
                   (f.function != 0 && f.pass != 1);
        };
        const StencilFaceState* faces = StencilFaces(*u.g);
        write = writes(faces[0]) || (u.g->stencil.facesDiffer != 0 && writes(faces[1])) ? 1 : 0;
    }
    const uint32_t ds = SetBits(SetBits(u.s->depthStencilState[0], 31, 1, test), 18, 1, write);
    const uint32_t depth = SetBits(u.s->depthBuffer[1], 27, 1, write);
    if (ds == u.s->depthStencilState[0] && depth == u.s->depthBuffer[1]) return;
    u.s->depthStencilState[0] = ds;
    u.s->depthBuffer[1] = depth;
    u.hw->dirty |= kHwDirtyDepthStencilState | HwDirty('F', 2);
}

void UpdateHwDepthRangeState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const uint32_t count = std::min<uint32_t>(u.s->viewportCount, 16);
    for (uint32_t i = 0; i < count; ++i) {
        const double n = u.g->viewports.entries[i].nearZ;
        const double f = u.g->viewports.entries[i].farZ;
        const float lo = static_cast<float>(std::min(n, f));
        const float hi = static_cast<float>(std::max(n, f));
        float* cc = u.s->colorCalcViewports[i];
        if (cc[0] != lo || cc[1] != hi) {
            cc[0] = lo;
            cc[1] = hi;
            u.hw->dirty |= kHwDirtyColorCalcViewports;
        }
        const bool symmetric = u.g->clip.depthMode == 0x20BE;
        const float scale = static_cast<float>(symmetric ? (f - n) * 0.5 : f - n);
        const float translate = static_cast<float>(symmetric ? (n + f) * 0.5 : n);
        float* vp = u.s->clipViewports[i];
        if (vp[2] != scale || vp[5] != translate) {
            vp[2] = scale;
            vp[5] = translate;
            u.hw->dirty |= kHwDirtyViewports;
        }
    }
}

void UpdateHwDepthState(GLContext* context) {
    UpdateHwDepthRangeState(context);
    UpdateHwDepthTestState(context);
}

void UpdateHwStencilState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const StencilFaceState& front = StencilFaces(*u.g)[0];
    const StencilFaceState& back = StencilFaces(*u.g)[1];
    const uint32_t max = static_cast<uint32_t>(u.g->stencil.maxValue);
    const bool twoSided = std::memcmp(&front, &back, sizeof(front)) != 0;
    u.g->stencil.facesDiffer = twoSided ? 1 : 0;
    uint32_t d0 = SetBits(u.s->depthStencilState[0], 15, 1, twoSided ? 1 : 0);
    d0 = SetBits(d0, 28, 3, static_cast<uint32_t>(HwCompareCode(front.function)));
    d0 = SetBits(d0, 25, 3, static_cast<uint32_t>(HwStencilOpCode(front.fail)));
    d0 = SetBits(d0, 22, 3, static_cast<uint32_t>(HwStencilOpCode(front.depthFail)));
    d0 = SetBits(d0, 19, 3, static_cast<uint32_t>(HwStencilOpCode(front.pass)));
    d0 = SetBits(d0, 12, 3, static_cast<uint32_t>(HwCompareCode(back.function)));
    d0 = SetBits(d0, 9, 3, static_cast<uint32_t>(HwStencilOpCode(back.fail)));
    d0 = SetBits(d0, 6, 3, static_cast<uint32_t>(HwStencilOpCode(back.depthFail)));
    d0 = SetBits(d0, 3, 3, static_cast<uint32_t>(HwStencilOpCode(back.pass)));
    u.s->depthStencilState[0] = d0;
    u.s->depthStencilState[1] = ((static_cast<uint32_t>(front.valueMask) & max & 0xFF) << 24) |
                                ((static_cast<uint32_t>(front.writeMask) & max & 0xFF) << 16) |
                                ((static_cast<uint32_t>(back.valueMask) & max & 0xFF) << 8) |
                                (static_cast<uint32_t>(back.writeMask) & max & 0xFF);
    const uint32_t fr = std::min(static_cast<uint32_t>(front.reference), max) & 0xFF;
    const uint32_t br = std::min(static_cast<uint32_t>(back.reference), max) & 0xFF;
    u.s->colorCalcState[0] = (u.s->colorCalcState[0] & 0xFFFFu) | (fr << 24) | (br << 16);
    UpdateHwDepthStencilWriteState(context);
    u.hw->dirty |=
        kHwDirtyColorCalcState | kHwDirtyDepthStencilState | (u.paired ? kHwDirtyBlendState : 0);
}

void UpdateHwBlendColor(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    std::memcpy(&u.s->colorCalcState[2], u.g->blend.blendColor, 16);
    ColorCalcChanged(u);
}

void UpdateHwBlendState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const int n = u.drawBuffers;
    const BlendState& blend = u.g->blend;
    int32_t readMask = 0;
    bool active = false;
    for (int i = 0; i < n; ++i) {
        uint32_t& d0 = u.s->blendState[i][0];
        bool enable = false;
        if (Enabled(*u.g, kEnableColorLogicOp)) {
            readMask |= 1 << i;
        } else {
            const int source = blend.independent != 0 ? i : 0;
            enable = ((u.g->enables.blendEnables >> source) & 1) != 0;
            if (enable) readMask |= 1 << i;
            active = active || enable;
            if (enable) {
                const int eq = blend.equationRgb[source];
                const int eqAlpha = blend.equationAlpha[source];
                uint32_t src = static_cast<uint32_t>(HwBlendFactorCode(blend.sourceRgb[source]));
                uint32_t dst =
                    static_cast<uint32_t>(HwBlendFactorCode(blend.destinationRgb[source]));
                uint32_t srcA = static_cast<uint32_t>(HwBlendFactorCode(blend.sourceAlpha[source]));
                uint32_t dstA =
                    static_cast<uint32_t>(HwBlendFactorCode(blend.destinationAlpha[source]));
                if (eq > 2) src = dst = 1;
                if (eqAlpha > 2) srcA = dstA = 1;
                const bool independent = (eq <= 2 && (src != srcA || dst != dstA)) || eqAlpha != eq;
                d0 = SetBits(d0, 30, 1, independent ? 1 : 0);
                if (independent) {
                    d0 = SetBits(d0, 20, 5, srcA);
                    d0 = SetBits(d0, 15, 5, dstA);
                    d0 = SetBits(d0, 26, 3, static_cast<uint32_t>(eqAlpha));
                }
                d0 = SetBits(d0, 5, 5, src);
                d0 = SetBits(d0, 0, 5, dst);
                d0 = SetBits(d0, 11, 3, static_cast<uint32_t>(eq));
            }
        }
        d0 = SetBits(d0, 31, 1, enable ? 1 : 0);
    }
    u.hw->destinationReadMask = readMask;
    u.g->blend.blendingInUse = active ? 1 : 0;
    u.hw->dirty |= kHwDirtyFragmentShader;
    BlendChanged(u);
}

void UpdateHwColorMaskState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const int n = u.drawBuffers;
    bool written = false;
    for (int i = 0; i < n; ++i) {
        const uint8_t* mask = u.g->colorMask.channels[u.g->blend.independent != 0 ? i : 0];
        // Bits 24-27: write disable of blue, green, red, alpha.
        const uint32_t disable = (mask[2] == 0 ? 1u : 0u) | (mask[1] == 0 ? 2u : 0u) |
                                 (mask[0] == 0 ? 4u : 0u) | (mask[3] == 0 ? 8u : 0u);
        u.s->blendState[i][1] = SetBits(u.s->blendState[i][1], 24, 4, disable);
        written = written || disable != 0xF;
    }
    if ((u.hw->colorChannelWritten != 0) != written) u.hw->dirty |= kHwDirtyWindower;
    u.hw->colorChannelWritten = written ? 1 : 0;
    u.g->colorMask.anyChannelWritten = written ? 1 : 0;
    BlendChanged(u);
}

void UpdateHwCullState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    static constexpr uint32_t kCull[3] = {2, 3, 0};
    const uint32_t cull =
        Enabled(*u.g, kEnableCullFace) ? kCull[std::clamp(u.g->polygon.cullFace, 0, 2)] : 1;
    // Window-system framebuffers are drawn upside down.
    const uint32_t winding = static_cast<uint32_t>(u.g->polygon.frontFace & 1) ^ 1u;
    const uint32_t setup1 = SetBits(u.s->setup[1], 0, 1, winding);
    const uint32_t setup2 = SetBits(u.s->setup[2], 29, 2, cull);
    if (setup1 != u.s->setup[1] || setup2 != u.s->setup[2]) {
        u.s->setup[1] = setup1;
        u.s->setup[2] = setup2;
        u.hw->dirty |= kHwDirtySetup;
    }
    const uint32_t clip1 = SetBits(SetBits(u.s->clip[1], 16, 2, cull), 20, 1, winding);
    if (clip1 != u.s->clip[1]) {
        u.s->clip[1] = clip1;
        u.hw->dirty |= kHwDirtyClip;
    }
}

void UpdateHwCullMode(GLContext* context) {
    UpdateHwCullState(context);
}

void UpdateHwFrontFace(GLContext* context) {
    UpdateHwCullState(context);
}

void UpdateHwDitherEnable(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const uint32_t on = Enabled(*u.g, kEnableDither) ? 1 : 0;
    if (((u.s->blendState[0][1] >> 12) & 1) == on) return;
    for (auto& entry : u.s->blendState) entry[1] = SetBits(entry[1], 12, 1, on);
    BlendChanged(u);
}

void UpdateHwLogicOp(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const uint32_t code = static_cast<uint32_t>(HwLogicOpCode(u.g->blend.logicOp));
    const uint32_t on = Enabled(*u.g, kEnableColorLogicOp) ? 1 : 0;
    int32_t mask = 0;
    for (int i = 0; i < 8; ++i) {
        u.s->blendState[i][1] = SetBits(SetBits(u.s->blendState[i][1], 18, 4, code), 22, 1, on);
        if (on != 0 && i < u.drawBuffers) mask |= 1 << i;
    }
    u.hw->logicOpMask = mask;
    BlendChanged(u);
}
