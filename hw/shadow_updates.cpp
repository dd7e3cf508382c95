#include "hw/shadow_updates.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dri/settings.h"
#include "gl/arb/arb_program.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/batch_buffer.h"
#include "hw/command_encoders.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/hw_context.h"
#include "hw/raster_shadow.h"
#include "hw/render_target_states.h"

namespace {

constexpr int kCompare[8] = {1, 2, 3, 4, 5, 6, 7, 0};
constexpr int kStencilOps[8] = {1, 0, 2, 3, 4, 7, 5, 6};
constexpr int kBlendFactors[19] = {17, 1, 2,  18, 3,  19, 4,  20, 5, 21,
                                   6,  7, 23, 8,  24, 9,  25, 10, 26};
constexpr uint32_t kFactorDestinationAlpha = 4;
constexpr uint32_t kFactorInverseDestinationAlpha = 20;
constexpr uint32_t kFactorOne = 1;
constexpr uint32_t kFactorZero = 17;

// Bits of the fragment variant key's head word (bytes 0-3).
constexpr uint64_t kKeyFogInUse = uint64_t{1} << 5;
constexpr uint64_t kKeyFogModeMask = uint64_t{3} << 6;
constexpr int kKeyFogModeShift = 6;
constexpr uint64_t kKeyFogUpdatedMask = uint64_t{3} << 8;
constexpr uint64_t kKeyFogUpdated = uint64_t{2} << 8;
constexpr uint64_t kKeyProgramClamps = uint64_t{1} << 21;
constexpr uint32_t kGroupFragmentConstants = 1u << 6;

uint32_t SetBits(uint32_t word, int low, int count, uint32_t value) {
    const uint32_t mask = (count >= 32 ? ~0u : ((1u << count) - 1)) << low;
    return (word & ~mask) | ((value << low) & mask);
}

uint32_t Bits(uint32_t word, int low, int count) {
    return (word >> low) & (count >= 32 ? ~0u : ((1u << count) - 1));
}

struct Updater {
    GLContext* context;
    HwContext* hw;
    HwStateShadow* s;
    ContextGLState* g;
    const HardwareFeatureRecord* f;
    bool paired;
};

bool Get(GLContext* context, Updater* u) {
    HwContext* hw = &context->device.hw;
    if (hw->shadow == nullptr) return false;
    const HardwareFeatureRecord& f = context->device.batch.features;
    *u = Updater{context, hw, hw->shadow, &context->glState, &f, f.pairedBlendPointers != 0};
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

int DrawBuffers(const GLContext* context) {
    return std::clamp(context->drawBufferState.count, 0, 8);
}

// The map bit of draw-buffer slot k, 0 when the slot has no render target.
int32_t MapBit(const HwContext* hw, int k) {
    const int32_t target = hw->renderTargetMap[k];
    return target >= 0 ? int32_t(1u << (target % 32)) : 0;
}

int32_t AllMapBits(const HwContext* hw) {
    int32_t mask = 0;
    for (int k = 0; k < 8; ++k) mask |= MapBit(hw, k);
    return mask;
}

// The stencil faces in use: the extension's set with two-sided stencil on.
const StencilFaceState* StencilFaces(const ContextGLState& gl) {
    return &gl.stencil.faces[Enabled(gl, kEnableStencilTwoSide) ? kStencilActiveFront : 0];
}

// Writes every blend entry's bit of dword 1 when entry 0's differs; true on
// a change.
bool SetEntryBit(Updater& u, int bit, bool on) {
    const uint32_t value = on ? 1 : 0;
    if (Bits(u.s->blendState[0][1], bit, 1) == value) return false;
    for (auto& entry : u.s->blendState) entry[1] = SetBits(entry[1], bit, 1, value);
    BlendChanged(u);
    return true;
}

// The draw framebuffer has storage in the depth or stencil slot: an
// attachment with storage, or the window-system buffer of its format; the
// depth-buffer image names one once it was written with a surface.
bool HasBuffer(GLContext* context, const HwStateShadow* s, int slot) {
    if ((s->depthBuffer[1] >> 29) != 7) return true;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return false;
    const FramebufferAttachment* attachment = framebuffer->attachments[slot];
    if (attachment != nullptr && RenderSurfaceBuffer(attachment->surface) != nullptr) return true;
    return IsWindowSystemFramebuffer(framebuffer) &&
           (slot == kDepthSlot ? framebuffer->format.hasDepth : framebuffer->format.hasStencil) != 0;
}

// The surface of the draw framebuffer's attachment for draw-buffer slot k.
const RenderSurface* DrawBufferSurface(GLContext* context, int k) {
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr || k >= framebuffer->drawBufferCount) return nullptr;
    const int slot = SlotForBuffer(framebuffer->drawBuffers[k]);
    if (slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    const FramebufferAttachment* attachment = framebuffer->attachments[slot];
    return attachment != nullptr ? attachment->surface : nullptr;
}

// GL skips alpha to coverage and alpha to one for every draw buffer when
// draw buffer 0 holds integers: its alpha is no coverage.
bool IntegerDrawBufferZero(GLContext* context) {
    const RenderSurface* surface = DrawBufferSurface(context, 0);
    return surface != nullptr && SurfaceFormatIsInteger(surface);
}

bool HasWideIntegerComponent(const RenderSurface* surface) {
    const SurfaceFormatDescriptor* d = surface->descriptor;
    if (d == nullptr) return false;
    return std::max({d->redBits, d->greenBits, d->blueBits, d->alphaBits}) >= 32;
}

void StoreFogMode(Updater& u, int32_t mode) {
    uint64_t head = VariantKeyHead(u.hw->fragmentKey);
    u.hw->stageKeyChanged = 1;
    const bool inUse = (head & kKeyFogInUse) != 0;
    float* aux = reinterpret_cast<float*>(u.hw->smallBlock);
    uint32_t code = 0;
    switch (mode) {
        case 0:  // GL_LINEAR
            code = 3;
            if (aux != nullptr) {
                aux[4] = u.g->fog.end * u.g->fog.reciprocalRange;
                aux[5] = u.g->fog.reciprocalRange;
            }
            break;
        case 1:  // GL_EXP
        case 2:  // GL_EXP2
            code = mode == 1 ? 1 : 2;
            if (aux != nullptr) {
                aux[6] = u.g->fog.density / 0.6931471f;
                aux[7] = u.g->fog.density / 0.8325546f;
            }
            break;
        default:
            break;
    }
    if (code != 0) {
        if (((head & kKeyFogModeMask) >> kKeyFogModeShift) != code) {
            head = (head & ~kKeyFogModeMask) | (uint64_t{code} << kKeyFogModeShift);
            u.hw->stageGroupMask |= kGroupFragmentConstants;
        }
        if (inUse) u.hw->stageGroupMask |= kGroupFragmentConstants;
    }
    if ((head & kKeyFogUpdatedMask) != kKeyFogUpdated) {
        head = (head & ~kKeyFogUpdatedMask) | kKeyFogUpdated;
        u.hw->stageGroupMask |= kGroupFragmentConstants;
    }
    SetVariantKeyHead(&u.hw->fragmentKey, head);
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
    if (u.f->deferredAlphaTest != 0 && Bits(u.s->blendState[0][1], 16, 1) == 0) return;
    const uint32_t code = static_cast<uint32_t>(HwCompareCode(u.g->blend.alphaFunction));
    if (Bits(u.s->blendState[0][1], 13, 3) != code) {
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

void UpdateHwAlphaTestEnable(GLContext* context, bool enable) {
    Updater u{};
    if (!Get(context, &u)) return;
    // An integer draw buffer 0 has no alpha to test: GL skips the test.
    const RenderSurface* first = DrawBufferSurface(context, 0);
    if (first != nullptr && SurfaceFormatIsInteger(first)) enable = false;
    const bool wasOn = Bits(u.s->blendState[0][1], 16, 1) != 0;
    if (enable && wasOn) {
        u.hw->alphaTestMask = AllMapBits(u.hw);
    } else if (enable) {
        u.hw->alphaTestMask = AllMapBits(u.hw);
        for (auto& entry : u.s->blendState) entry[1] |= 1u << 16;
        BlendChanged(u);
        if (u.f->deferredAlphaTest != 0) UpdateHwAlphaTestState(context);
    } else {
        const bool zap = u.f->deferredAlphaTest != 0 && Bits(u.s->blendState[0][1], 13, 3) != 0;
        if (wasOn || zap) {
            u.hw->alphaTestMask = 0;
            for (auto& entry : u.s->blendState) {
                entry[1] &= ~(1u << 16);
                if (zap) entry[1] = SetBits(entry[1], 13, 3, 0);
            }
            BlendChanged(u);
        }
    }
    u.hw->dirty |= kHwDirtyWindower | (u.f->fragmentDispatch != 0 ? kHwDirtyFragmentShader : 0);
}

void UpdateHwDepthClampState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const uint32_t clip2 =
        SetBits(u.s->clip[2], 27, 1, Enabled(*u.g, kEnableDepthClamp) ? 0 : 1);
    if (clip2 == u.s->clip[2]) return;
    u.s->clip[2] = clip2;
    u.hw->dirty |= kHwDirtyClip;
}

void UpdateHwDepthModeState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    // 0x20BF: clip-space depth runs from 0 to 1.
    const uint32_t clip2 = SetBits(u.s->clip[2], 30, 1, u.g->clip.depthMode == 0x20BF ? 1 : 0);
    if (clip2 == u.s->clip[2]) return;
    u.s->clip[2] = clip2;
    u.hw->dirty |= kHwDirtyClip;
}

void UpdateHwDepthTestState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const bool hasDepth = HasBuffer(context, u.s, kDepthSlot);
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
    const bool hasStencil = HasBuffer(context, u.s, kStencilSlot) && u.g->stencil.maxValue != 0;
    uint32_t test = 0;
    uint32_t write = 0;
    if (hasStencil && Enabled(*u.g, kEnableStencilTest)) {
        test = 1;
        const bool depthMayFail = HasBuffer(context, u.s, kDepthSlot) &&
                                  Enabled(*u.g, kEnableDepthTest) && u.g->depth.function != 7;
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
    const StencilFaceState* faces = StencilFaces(*u.g);
    const StencilFaceState& front = faces[0];
    const StencilFaceState& back = faces[1];
    const uint32_t max = static_cast<uint32_t>(u.g->stencil.maxValue);
    const bool equal = std::memcmp(&front, &back, sizeof(front)) == 0;
    uint8_t& differ = context->glState.stencil.facesDiffer;
    uint32_t d0 = u.s->depthStencilState[0];
    if (equal && differ != 0) {
        differ = 0;
        d0 &= ~(1u << 15);
    } else if (!equal && differ == 0) {
        differ = 1;
        d0 |= 1u << 15;
    }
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
    const int n = DrawBuffers(context);
    int32_t readMask = 0;
    bool active = false;
    const bool independentEnables = u.g->blend.independent != 0;
    if (Enabled(*u.g, kEnableColorLogicOp)) {
        for (int i = 0; i < n; ++i) {
            u.s->blendState[i][0] &= ~(1u << 31);
            readMask |= MapBit(u.hw, i);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const bool enable = independentEnables ? ((u.g->enables.blendEnables >> i) & 1) != 0
                                                   : (u.g->enables.blendEnables & 1) != 0;
            u.s->blendState[i][0] = SetBits(u.s->blendState[i][0], 31, 1, enable ? 1 : 0);
            if (enable) readMask |= MapBit(u.hw, i);
            active = active || enable;
        }
    }
    if (active) {
        for (int i = 0; i < n; ++i) {
            uint32_t& d0 = u.s->blendState[i][0];
            // Without per-buffer state every slot takes buffer 0's factors,
            // each with its own substitutes for a missing alpha.
            const int source = independentEnables ? i : 0;
            const int eq = u.g->blend.equationRgb[source];
            const int eqAlpha = u.g->blend.equationAlpha[source];
            uint32_t factors[4] = {1, 1, 1, 1};  // colour source, destination; alpha
            bool independent = false;
            uint32_t alphaFunction = 0;
            if (eq <= 2) {
                factors[0] = static_cast<uint32_t>(HwBlendFactorCode(u.g->blend.sourceRgb[source]));
                factors[1] =
                    static_cast<uint32_t>(HwBlendFactorCode(u.g->blend.destinationRgb[source]));
                if (u.g->blend.sourceRgb[source] != u.g->blend.sourceAlpha[source] ||
                    u.g->blend.destinationRgb[source] != u.g->blend.destinationAlpha[source]) {
                    independent = true;
                    alphaFunction = static_cast<uint32_t>(eq);
                    factors[2] =
                        static_cast<uint32_t>(HwBlendFactorCode(u.g->blend.sourceAlpha[source]));
                    factors[3] = static_cast<uint32_t>(
                        HwBlendFactorCode(u.g->blend.destinationAlpha[source]));
                }
            }
            if (eqAlpha != eq) {
                independent = true;
                alphaFunction = static_cast<uint32_t>(eqAlpha);
                if (eqAlpha <= 2) {
                    factors[2] =
                        static_cast<uint32_t>(HwBlendFactorCode(u.g->blend.sourceAlpha[source]));
                    factors[3] = static_cast<uint32_t>(
                        HwBlendFactorCode(u.g->blend.destinationAlpha[source]));
                } else {
                    factors[2] = factors[3] = kFactorOne;
                }
            }
            if ((u.hw->noAlphaMask & (1u << i)) != 0) {
                for (uint32_t& factor : factors) {
                    if (factor == kFactorDestinationAlpha) factor = kFactorOne;
                    if (factor == kFactorInverseDestinationAlpha) factor = kFactorZero;
                }
            }
            d0 = SetBits(d0, 30, 1, independent ? 1 : 0);
            if (independent) {
                d0 = SetBits(d0, 20, 5, factors[2]);
                d0 = SetBits(d0, 15, 5, factors[3]);
                d0 = SetBits(d0, 26, 3, alphaFunction);
            }
            d0 = SetBits(d0, 5, 5, factors[0]);
            d0 = SetBits(d0, 0, 5, factors[1]);
            d0 = SetBits(d0, 11, 3, static_cast<uint32_t>(eq));
        }
    }
    u.hw->destinationReadMask = readMask;
    u.g->blend.blendingInUse = active ? 1 : 0;
    u.hw->dirty |= kHwDirtyFragmentShader;
    BlendChanged(u);
    // Integer render targets never blend, whatever GL_BLEND says.
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (active && framebuffer != nullptr && framebuffer->integerSlotMask != 0) {
        DisableHwBlendForIntegerTargets(context);
    }
}

void UpdateHwColorMaskState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const int n = DrawBuffers(context);
    bool written = false;
    for (int i = 0; i < n; ++i) {
        const uint8_t* mask = u.g->colorMask.channels[u.g->blend.independent != 0 ? i : 0];
        // Bits 24-27: write disable of blue, green, red, alpha.
        // An RGB signed or integer target stored in an RGBA layout keeps the
        // alpha of 1 that its clears write: GL's RGB base format has no alpha
        // to draw.
        const RenderSurface* surface = DrawBufferSurface(context, i);
        const bool spareAlpha = surface != nullptr && (IsPaddedSignedRgb(surface->descriptor) ||
                                                       IsPaddedIntegerRgb(surface->descriptor));
        const uint32_t disable = (mask[2] == 0 ? 1u : 0u) | (mask[1] == 0 ? 2u : 0u) |
                                 (mask[0] == 0 ? 4u : 0u) | (mask[3] == 0 || spareAlpha ? 8u : 0u);
        u.s->blendState[i][1] = SetBits(u.s->blendState[i][1], 24, 4, disable);
        written = written || disable != 0xF;
    }
    if ((u.g->colorMask.anyChannelWritten != 0) != written) u.hw->dirty |= kHwDirtyWindower;
    u.g->colorMask.anyChannelWritten = written ? 1 : 0;
    BlendChanged(u);
}

void LoadHwRenderTargetMap(GLContext* context) {
    HwContext& hw = context->device.hw;
    const DrawBufferState& state = context->drawBufferState;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    const bool windowSystem = framebuffer == nullptr || IsWindowSystemFramebuffer(framebuffer);
    if (context->glState.multisample.mode == 1 && windowSystem) {
        hw.renderTargetCount = 1;
        hw.renderTargetMap[0] = kMultisampleSlot;
        for (int k = 1; k < kHwRenderTargetCount; ++k) hw.renderTargetMap[k] = -1;
        return;
    }
    hw.renderTargetCount = std::clamp(state.count, 0, kHwRenderTargetCount);
    for (int k = 0; k < kHwRenderTargetCount; ++k) hw.renderTargetMap[k] = state.slots[k];
}

void DisableHwBlendForIntegerTargets(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const int n = DrawBuffers(context);
    for (int i = 0; i < n; ++i) {
        if (u.hw->renderTargetMap[i] == -1) continue;
        const RenderSurface* surface = DrawBufferSurface(context, i);
        if (surface == nullptr || !SurfaceFormatIsInteger(surface)) continue;
        u.s->blendState[i][0] &= ~(1u << 31);
        u.hw->destinationReadMask &= ~MapBit(u.hw, i);
    }
    BlendChanged(u);
}

void DisableHwLogicOpForUnsupportedTargets(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const int n = DrawBuffers(context);
    for (int i = 0; i < n; ++i) {
        const int32_t target = u.hw->renderTargetMap[i];
        if (target < 0 || target > 7) continue;
        const RenderSurface* surface = DrawBufferSurface(context, i);
        if (surface == nullptr) continue;
        const bool unsupported =
            SurfaceFormatIsFloat(surface) || SurfaceFormatIsSignedNormalized(surface) ||
            (SurfaceFormatIsInteger(surface) && HasWideIntegerComponent(surface));
        if (!unsupported) continue;
        u.s->blendState[i][1] &= ~(1u << 22);
        u.hw->logicOpMask &= ~MapBit(u.hw, i);
    }
    BlendChanged(u);
}

namespace {

bool ClampSettingHolds(const GLContext* context, int32_t clamp) {
    if (clamp == GL_TRUE) return true;
    if (clamp != GL_FIXED_ONLY) return false;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    return framebuffer == nullptr || framebuffer->floatSlotMask == 0;
}

}  // namespace

// Fragment colours clamped (GL_TRUE, or GL_FIXED_ONLY without a float colour
// buffer): without blending the colour calculator clamps them to [0, 1];
// with blending the program clamps the colours of its float and signed
// targets, which the blend would otherwise take at their own range.
void UpdateHwColorClampState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    uint32_t range = 2;
    bool programClamps = false;
    if (ClampSettingHolds(context, static_cast<int32_t>(u.g->colorClamp.fragmentClamp))) {
        programClamps = u.g->blend.blendingInUse != 0;
        range = programClamps ? 2 : 0;
    }
    if (Bits(u.s->blendState[0][1], 2, 2) != range) {
        u.s->blendPointer[1] |= 1u;
        for (auto& entry : u.s->blendState) entry[1] = SetBits(entry[1], 2, 2, range);
        ColorCalcChanged(u);
    }
    SetVariantKeyHeadBits(&u.hw->fragmentKey, kKeyProgramClamps,
                          programClamps ? kKeyProgramClamps : 0);
    u.hw->stageKeyChanged = 1;
}

void UpdateHwCullState(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    static constexpr uint32_t kCull[3] = {2, 3, 0};
    const uint32_t cull =
        Enabled(*u.g, kEnableCullFace) ? kCull[std::clamp(u.g->polygon.cullFace, 0, 2)] : 1;
    // The front-face code as it stands where the framebuffer's rows run
    // opposite to GL window coordinates, else inverted.
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    const bool inverted = framebuffer != nullptr && Framebuffer::IsYInverted(framebuffer, context);
    const uint32_t winding = static_cast<uint32_t>(u.g->polygon.frontFace & 1) ^ (inverted ? 0u : 1u);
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
    SetEntryBit(u, 12, Enabled(*u.g, kEnableDither));
}

void UpdateHwAlphaToCoverage(GLContext* context, bool enable) {
    const bool on = enable && !IntegerDrawBufferZero(context);
    // Two samples are stored as four, of which the resolve and the sample
    // reads take two: the hardware's coverage would count four, so the
    // fragment program makes it over the two instead.
    const bool inProgram = on && context->framebufferState.sampleCount == 2;
    HwContext& hw = context->device.hw;
    constexpr uint64_t kKeyAlphaCoverage = uint64_t{1} << kVariantKeyAlphaCoverageBit;
    if (SetVariantKeyHeadBits(&hw.fragmentKey, kKeyAlphaCoverage,
                              inProgram ? kKeyAlphaCoverage : 0))
        hw.stageKeyChanged = 1;
    Updater u{};
    if (!Get(context, &u)) return;
    SetEntryBit(u, 31, on && !inProgram);
    u.hw->dirty |= kHwDirtyWindower | (u.f->fragmentDispatch != 0 ? kHwDirtyFragmentShader : 0);
}

void UpdateHwSampleShading(GLContext* context) {
    const ContextGLState& gl = context->glState;
    const FramebufferContextState& fb = context->framebufferState;
    // GL asks for at least ceil(fraction x samples) invocations a pixel; any
    // more than one is met by running once per sample.
    const bool on = (gl.enables.multisample & kSampleShading) != 0 && fb.multisampleActive != 0 &&
                    std::ceil(gl.multisample.minSampleShading * static_cast<float>(fb.sampleCount)) >
                        1.0f;
    HwContext& hw = context->device.hw;
    constexpr uint64_t kKeySampleShading = uint64_t{1} << kVariantKeySampleShadingBit;
    if (SetVariantKeyHeadBits(&hw.fragmentKey, kKeySampleShading, on ? kKeySampleShading : 0))
        hw.stageKeyChanged = 1;
}

void UpdateHwAlphaToOne(GLContext* context, bool enable) {
    Updater u{};
    if (!Get(context, &u)) return;
    SetEntryBit(u, 30, enable && !IntegerDrawBufferZero(context));
}

void UpdateHwLogicOp(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const uint32_t code = static_cast<uint32_t>(HwLogicOpCode(u.g->blend.logicOp));
    for (auto& entry : u.s->blendState) entry[1] = SetBits(entry[1], 18, 4, code);
    BlendChanged(u);
}

void UpdateHwLogicOpEnable(GLContext* context, bool enable) {
    Updater u{};
    if (!Get(context, &u)) return;
    for (auto& entry : u.s->blendState) entry[1] = SetBits(entry[1], 22, 1, enable ? 1 : 0);
    u.hw->logicOpMask = enable ? AllMapBits(u.hw) : 0;
    BlendChanged(u);
}

void SetHwRenderingDisable(GLContext* context, bool on) {
    Updater u{};
    if (!Get(context, &u)) return;
    u.s->streamOutput[1] = SetBits(u.s->streamOutput[1], 30, 1, on ? 1 : 0);
    u.hw->dirty |= kHwDirtyStreamOutput;
    u.hw->dirtyI |= kHwDirtyStreamOutputEnable;
    const bool reject = IsEnabled(context->glState, kEnableRasterizerDiscard) ||
                        GetBoolSetting(Setting::ZIV_nullRaster) ||
                        GetBoolSetting(Setting::ZIV_cullAtCL);
    u.s->clip[2] = SetBits(u.s->clip[2], 13, 3, reject ? 3 : 0);
    u.hw->dirty |= kHwDirtyClip;
}

void UpdateHwFogColor(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    if (u.hw->smallBlock != nullptr) std::memcpy(u.hw->smallBlock, u.g->fog.color, 16);
    if ((VariantKeyHead(u.hw->fragmentKey) & kKeyFogInUse) != 0) {
        u.hw->stageGroupMask |= kGroupFragmentConstants;
    }
}

void UpdateHwFogMode(GLContext* context, int32_t mode) {
    Updater u{};
    if (!Get(context, &u)) return;
    StoreFogMode(u, mode);
}

int UpdateHwFogEnable(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return 1;
    const PipelineInputs& inputs = context->validation.inputs;
    bool inUse = false;
    int result = 1;
    if (inputs.programHasFragmentStage != 0) {
        // The program's fragment stage computes its own fog; no program
        // object carries a fog byte yet.
        result = 0;
    } else if (inputs.arbFragmentEnabled != 0) {
        // An ARB fragment program fogs its colour when it has a fog option,
        // in its own mode; GL_FOG plays no part.
        const auto* program = static_cast<const ArbFragmentProgram*>(
            context->arbProgramState.programs[kArbCurrentSlot + 1]);
        inUse = program != nullptr && program->fogEnabled != 0;
        if (inUse) StoreFogMode(u, program->fogMode);
        result = inUse ? 1 : 0;
    } else {
        inUse = Enabled(*u.g, kEnableFog);
        if (inUse) StoreFogMode(u, u.g->fog.mode);
    }
    if (SetVariantKeyHeadBits(&u.hw->fragmentKey, kKeyFogInUse, inUse ? kKeyFogInUse : 0)) {
        u.hw->stageKeyChanged = 1;
        u.hw->stageGroupMask |= kGroupFragmentConstants;
    }
    return result;
}

namespace {

// Writes one field of a shadow dword and marks `group` when it changed.
void SetShadowField(Updater& u, uint32_t* word, int low, int count, uint32_t value,
                    uint64_t group) {
    const uint32_t next = SetBits(*word, low, count, value);
    if (next == *word) return;
    *word = next;
    u.hw->dirty |= group;
}

// The stage-control byte of the last vertex-processing stage of the
// pipeline configuration, and its bit that clamps vertex colours (the
// last-stage bit that configuration changes carry along).
uint8_t* LastVertexStageControl(HwContext* hw, uint8_t* clampBit) {
    switch (hw->pipelineConfiguration) {
        case 1:
        case 3:
            *clampBit = 1u << 0;
            return &hw->config13Control;
        case 2:
            *clampBit = 1u << 0;
            return &hw->config2Control[0];
        default:
            *clampBit = 1u << 2;
            return &hw->config0Control;
    }
}

}  // namespace

void UpdateHwShadeModel(GLContext* context) {
    HwContext& hw = context->device.hw;
    const uint8_t nibble =
        context->glState.shadeModel != 0 ? kInterpolationSmooth : kInterpolationFlat;
    if (nibble == hw.interpolationNibble) return;
    hw.interpolationNibble = nibble;
    hw.interpolationChanged = 1;
    hw.dirty |= kHwDirtyAttributeSetup;
}

void UpdateHwLineStippleEnable(GLContext* context, bool on) {
    Updater u{};
    if (!Get(context, &u)) return;
    SetShadowField(u, &u.s->windower[1], 3, 1, on ? 1 : 0, kHwDirtyWindower);
}

void UpdateHwPolygonStippleEnable(GLContext* context, bool on) {
    Updater u{};
    if (!Get(context, &u)) return;
    SetShadowField(u, &u.s->windower[1], 4, 1, on ? 1 : 0, kHwDirtyWindower);
}

void UpdateHwLineStipple(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    const LineState& lines = u.g->lines;
    const auto repeat = static_cast<uint32_t>(std::clamp<int32_t>(lines.stippleRepeat, 1, 256));
    u.s->lineStipple[1] = lines.stipplePattern & 0xFFFFu;
    const auto inverse = static_cast<uint32_t>(65536.0f / static_cast<float>(repeat));
    u.s->lineStipple[2] = (inverse << 15) | repeat;
    u.hw->dirty |= kHwDirtyLineStipple;
}

void UpdateHwPolygonMode(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    // Point, line, fill become the setup fill modes 2, 1, 0.
    const auto fill = [](int32_t mode) {
        return static_cast<uint32_t>(2 - std::clamp(mode, 0, 2));
    };
    u.s->setup[1] = SetBits(SetBits(u.s->setup[1], 5, 2, fill(u.g->polygon.frontMode)), 3, 2,
                            fill(u.g->polygon.backMode));
    // The vertex elements carry the edge flags while a mode is not GL_FILL.
    u.hw->dirty |= kHwDirtySetup | kHwDirtyVertexElements | kHwDirtyVertexBuffers;
}

void UpdateHwPolygonOffset(GLContext* context) {
    Updater u{};
    if (!Get(context, &u)) return;
    float constant;
    float scale;
    std::memcpy(&constant, &u.s->setup[4], sizeof(constant));
    std::memcpy(&scale, &u.s->setup[5], sizeof(scale));
    // The device's constant counts its depth unit, one code of a fixed-point
    // buffer. Depths are rounded to codes, so two depths one code apart may
    // store the same code: GL's r, the smallest difference that always
    // resolves, is two of the device's units.
    const float units = 2.0f * u.g->polygon.offsetUnits;
    const float factor = u.g->polygon.offsetFactor;
    if (constant == units && scale == factor) return;
    // Devices that ask for it synchronise before the depth offset changes
    // under primitives still in flight.
    AppendDepthOffsetSync(context);
    std::memcpy(&u.s->setup[4], &units, sizeof(units));
    std::memcpy(&u.s->setup[5], &factor, sizeof(factor));
    u.hw->dirty |= kHwDirtySetup;
}

bool VertexColorsClamped(const GLContext* context) {
    return ClampSettingHolds(context, context->glState.colorClamp.vertexClamp);
}

bool FragmentColorsClamped(const GLContext* context) {
    const auto clamp = static_cast<int32_t>(context->glState.colorClamp.fragmentClamp);
    if (clamp != GL_FIXED_ONLY) return clamp == GL_TRUE;
    // A query may come before the next draw derives the framebuffer's float
    // targets: they are read from the attachments here.
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return true;
    for (const FramebufferAttachment* attachment : framebuffer->attachments) {
        if (attachment != nullptr && attachment->surface != nullptr &&
            SurfaceFormatIsFloat(attachment->surface)) {
            return false;
        }
    }
    return true;
}

void ClampQueriedColor(const GLContext* context, float* values, int count) {
    // Only the compatibility profile has the fragment clamp control.
    const ContextRequest& api = context->request;
    if (api.es != 0 || api.deprecatedRemoved != 0 || !FragmentColorsClamped(context)) return;
    for (int i = 0; i < count; ++i) values[i] = std::clamp(values[i], 0.0f, 1.0f);
}

void UpdateHwVertexColorClamp(GLContext* context) {
    uint8_t clampBit = 0;
    uint8_t* control = LastVertexStageControl(&context->device.hw, &clampBit);
    *control = static_cast<uint8_t>(VertexColorsClamped(context) ? *control | clampBit
                                                                 : *control & ~clampBit);
}
