#include "gl/state/fragment_state.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_entry_inline.h"
#include "gl/state/state_extensions.h"
#include "hw/shadow_updates.h"

namespace {

int32_t CompareCode(GLenum func) {
    const uint32_t code = func - GL_NEVER;
    return code <= 7 ? static_cast<int32_t>(code) : -1;
}

int32_t StencilOpCode(GLenum op) {
    // GL_KEEP, GL_REPLACE, GL_INCR and GL_DECR are consecutive: 1 to 4.
    if (op - GL_KEEP <= GL_DECR - GL_KEEP) return static_cast<int32_t>(op - GL_KEEP) + 1;
    switch (op) {
        case GL_ZERO:
            return 0;
        case GL_KEEP:
            return 1;
        case GL_REPLACE:
            return 2;
        case GL_INCR:
            return 3;
        case GL_DECR:
            return 4;
        case GL_INVERT:
            return 5;
        case GL_INCR_WRAP:
            return 6;
        case GL_DECR_WRAP:
            return 7;
        default:
            return -1;
    }
}

int32_t EquationCode(GLenum mode) {
    switch (mode) {
        case GL_FUNC_ADD:
            return 0;
        case GL_FUNC_SUBTRACT:
            return 1;
        case GL_FUNC_REVERSE_SUBTRACT:
            return 2;
        case GL_MIN:
            return 3;
        case GL_MAX:
            return 4;
        default:
            return -1;
    }
}

using Lanes = int32_t __attribute__((vector_size(16)));
using WideLanes = int64_t __attribute__((vector_size(16)));

// The bits in which any of values[first..last] differs from value, spread
// over four lanes; the eight draw buffers of a call for all of them as two
// vector operations.
Lanes DifferingBits(const int32_t (&values)[8], int first, int last, int32_t value) {
    if (first == 0 && last == 7) {
        Lanes low, high;
        std::memcpy(&low, values, sizeof(low));
        std::memcpy(&high, values + 4, sizeof(high));
        return (low ^ value) | (high ^ value);
    }
    int32_t d = 0;
    for (int i = first; i <= last; ++i) d |= values[i] ^ value;
    return Lanes{d, 0, 0, 0};
}

// Whether any lane has a bit set.
bool AnyBit(Lanes lanes) {
    const auto wide = reinterpret_cast<WideLanes>(lanes);
    return (wide[0] | wide[1]) != 0;
}

bool IsDualSource(int32_t code) {
    return static_cast<uint32_t>(code - 15) <= 3;
}

// Stores the four factors into the draw buffers first..last.
[[gnu::always_inline]] inline void StoreFactors(GLContext* context, int first, int last,
                                                const int32_t* codes) {
    BlendState& blend = context->glState.blend;
    bool dual = false;
    if (context->request.es == 0) {
        // Without early exits: the four tests are independent.
        dual = IsDualSource(codes[0]) | IsDualSource(codes[1]) | IsDualSource(codes[2]) |
               IsDualSource(codes[3]);
    }
    // A redundant call changes and marks nothing.
    const Lanes differ = DifferingBits(blend.sourceRgb, first, last, codes[0]) |
                         DifferingBits(blend.destinationRgb, first, last, codes[1]) |
                         DifferingBits(blend.sourceAlpha, first, last, codes[2]) |
                         DifferingBits(blend.destinationAlpha, first, last, codes[3]);
    if (blend.dualSource == (dual ? 1 : 0) && !AnyBit(differ)) return;
    for (int i = first; i <= last; ++i) {
        blend.sourceRgb[i] = codes[0];
        blend.destinationRgb[i] = codes[1];
        blend.sourceAlpha[i] = codes[2];
        blend.destinationAlpha[i] = codes[3];
    }
    blend.dualSource = dual ? 1 : 0;
    UpdateIndependentBlend(context);
    UpdateHwBlendState(context);
}

// BlendFactorCode inline for the factors every context takes on the side
// asked (GL_ZERO, GL_ONE and GL_SRC_COLOR to GL_SRC_ALPHA_SATURATE, apart
// from the colour of the side's own operand); the others go to it.
[[gnu::always_inline]] inline int32_t FactorCode(const GLContext* context, GLenum factor,
                                                 bool source) {
    // Codes 2 and 3 as a source and 8 and 9 as a destination need an extension.
    constexpr uint32_t kSourcePlain = 0x7F3u, kDestinationPlain = 0x4FFu;
    const uint32_t code = factor <= GL_ONE ? factor : factor - GL_SRC_COLOR + 2;
    if (code <= 10 && (((source ? kSourcePlain : kDestinationPlain) >> code) & 1u) != 0)
        return static_cast<int32_t>(code);
    return BlendFactorCode(context, factor, source);
}

// Inline in each entry point, so that glBlendFunc's equal colour and alpha
// factors and all-buffers form are known where it is compiled.
[[gnu::always_inline]] inline void BlendFactors(GLint buf, GLenum srcRGB, GLenum dstRGB,
                                                GLenum srcAlpha, GLenum dstAlpha) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (buf > 7) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    // The alpha factors usually repeat the colour factors (glBlendFunc).
    const int32_t rgbSource = FactorCode(context, srcRGB, true);
    const int32_t rgbDestination = FactorCode(context, dstRGB, false);
    const int32_t codes[4] = {
        rgbSource, rgbDestination,
        srcAlpha == srcRGB ? rgbSource : FactorCode(context, srcAlpha, true),
        dstAlpha == dstRGB ? rgbDestination : FactorCode(context, dstAlpha, false)};
    if (codes[0] < 0 || codes[1] < 0 || codes[2] < 0 || codes[3] < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (buf < 0) {
        StoreFactors(context, 0, 7, codes);
    } else {
        StoreFactors(context, buf, buf, codes);
    }
}

void BlendEquations(GLint buf, GLenum modeRGB, GLenum modeAlpha) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (buf > 7) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const int32_t rgb = EquationCode(modeRGB);
    const int32_t alpha = EquationCode(modeAlpha);
    if (rgb < 0 || alpha < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    BlendState& blend = context->glState.blend;
    const int first = buf < 0 ? 0 : buf;
    const int last = buf < 0 ? 7 : buf;
    // A redundant call changes and marks nothing.
    if (!AnyBit(DifferingBits(blend.equationRgb, first, last, rgb) |
                DifferingBits(blend.equationAlpha, first, last, alpha)))
        return;
    for (int i = first; i <= last; ++i) {
        blend.equationRgb[i] = rgb;
        blend.equationAlpha[i] = alpha;
    }
    UpdateIndependentBlend(context);
    UpdateHwBlendState(context);
}

void ClassifyMask(GLContext* context, int buffer) {
    ColorMaskState& masks = context->glState.colorMask;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    const bool hasAlpha = framebuffer != nullptr && framebuffer->format.alphaBits > 0;
    const uint8_t* channels = masks.channels[buffer];
    uint32_t bits = 0;
    int written = 0;
    if (framebuffer != nullptr) {
        const uint32_t channelMasks[4] = {
            framebuffer->format.redMask, framebuffer->format.greenMask,
            framebuffer->format.blueMask, framebuffer->format.alphaMask};
        for (int c = 0; c < 4; ++c) {
            if (c == 3 && !hasAlpha) break;
            if (channels[c] != 0) bits |= channelMasks[c];
        }
    }
    for (int c = 0; c < 3; ++c) written += channels[c] != 0 ? 1 : 0;
    int expected = 3;
    if (hasAlpha) {
        written += channels[3] != 0 ? 1 : 0;
        expected = 4;
    }
    masks.writtenBits[buffer] = bits;
    masks.maskClass[buffer] = written == 0 ? 2 : written == expected ? 0 : 1;
}

void StoreColorMask(GLContext* context, int first, int last, GLboolean r, GLboolean g, GLboolean b,
                    GLboolean a) {
    ColorMaskState& masks = context->glState.colorMask;
    const uint8_t wanted[4] = {
        static_cast<uint8_t>(r != 0 ? 1 : 0), static_cast<uint8_t>(g != 0 ? 1 : 0),
        static_cast<uint8_t>(b != 0 ? 1 : 0), static_cast<uint8_t>(a != 0 ? 1 : 0)};
    // A redundant call changes and marks nothing.
    int32_t word, held[8];
    std::memcpy(&word, wanted, 4);
    std::memcpy(held, masks.channels, sizeof(held));
    if (!AnyBit(DifferingBits(held, first, last, word))) return;
    for (int i = first; i <= last; ++i) {
        masks.channels[i][0] = r != 0 ? 1 : 0;
        masks.channels[i][1] = g != 0 ? 1 : 0;
        masks.channels[i][2] = b != 0 ? 1 : 0;
        masks.channels[i][3] = a != 0 ? 1 : 0;
        ClassifyMask(context, i);
    }
    UpdateIndependentBlend(context);
    // The any-channel-written flag is kept by the hardware update, which
    // compares it with its old value to re-emit the windower.
    UpdateHwColorMaskState(context);
}

// Writes a stencil field into the faces a call reaches: the active-face
// record (and, for the front, both separate records), or the separate faces.
// True when a face changed.
template <typename Store>
bool StoreActiveFace(StencilState& stencil, Store store) {
    bool changed = false;
    // Each face is written only when the call changes it.
    auto apply = [&](StencilFaceState& face) {
        StencilFaceState next = face;
        store(next);
        if (next == face) return;
        face = next;
        changed = true;
    };
    if (stencil.activeFace == 0) {
        apply(stencil.faces[kStencilActiveFront]);
        apply(stencil.faces[kStencilFront]);
        apply(stencil.faces[kStencilBack]);
    } else {
        apply(stencil.faces[kStencilActiveBack]);
    }
    return changed;
}

template <typename Store>
void StoreSeparateFaces(StencilState& stencil, GLenum face, Store store) {
    if (face != GL_BACK) store(stencil.faces[kStencilFront]);
    if (face != GL_FRONT) store(stencil.faces[kStencilBack]);
}

bool ValidFace(GLenum face) {
    return face == GL_FRONT || face == GL_BACK || face == GL_FRONT_AND_BACK;
}

// The clear colour as floats (kind 0), signed (1) or unsigned integers (2).
template <typename T>
void StoreClearColor(T (BlendState::*field)[4], uint8_t kind, T r, T g, T b, T a) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    BlendState& blend = context->glState.blend;
    T* color = blend.*field;
    color[0] = r;
    color[1] = g;
    color[2] = b;
    color[3] = a;
    blend.clearColorKind = kind;
}

void StoreClearDepth(double depth) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    context->glState.depth.clearDepth = std::clamp(depth, 0.0, 1.0);
}

}  // namespace

int32_t BlendFactorCode(const GLContext* context, GLenum factor, bool source) {
    int32_t code = -1;
    // GL_ZERO and GL_ONE are 0 and 1; GL_SRC_COLOR to GL_SRC_ALPHA_SATURATE
    // are consecutive, codes 2 to 10.
    if (factor <= GL_ONE)
        code = static_cast<int32_t>(factor);
    else if (factor - GL_SRC_COLOR <= GL_SRC_ALPHA_SATURATE - GL_SRC_COLOR)
        code = static_cast<int32_t>(factor - GL_SRC_COLOR) + 2;
    else
        switch (factor) {
            case GL_CONSTANT_COLOR:
                code = 11;
                break;
            case GL_ONE_MINUS_CONSTANT_COLOR:
                code = 12;
                break;
            case GL_CONSTANT_ALPHA:
                code = 13;
                break;
            case GL_ONE_MINUS_CONSTANT_ALPHA:
                code = 14;
                break;
            case GL_SRC1_COLOR:
                code = 15;
                break;
            case GL_ONE_MINUS_SRC1_COLOR:
                code = 16;
                break;
            case GL_SRC1_ALPHA:
                code = 17;
                break;
            case GL_ONE_MINUS_SRC1_ALPHA:
                code = 18;
                break;
            default:
                return -1;
        }
    if (context->request.es != 0) return code;
    if ((code == 2 || code == 3) && source && !HasExtension(context, kExtNvBlendSquare)) return -1;
    if ((code == 8 || code == 9) && !source && !HasExtension(context, kExtNvBlendSquare)) return -1;
    if (code >= 11 && code <= 14 && !HasExtension(context, kExtBlendColor)) return -1;
    if (code >= 15 && !HasExtension(context, kExtArbBlendFuncExtended)) return -1;
    return code;
}

void UpdateIndependentBlend(GLContext* context) {
    const ContextGLState& gl = context->glState;
    const BlendState& b = gl.blend;
    const uint32_t enables = gl.enables.blendEnables;
    bool differs = enables != 0 && enables != 0xFF;
    for (int i = 1; i < 8 && !differs; ++i) {
        differs = b.sourceRgb[i] != b.sourceRgb[0] || b.destinationRgb[i] != b.destinationRgb[0] ||
                  b.sourceAlpha[i] != b.sourceAlpha[0] ||
                  b.destinationAlpha[i] != b.destinationAlpha[0] ||
                  b.equationRgb[i] != b.equationRgb[0] ||
                  b.equationAlpha[i] != b.equationAlpha[0] ||
                  std::memcmp(gl.colorMask.channels[i], gl.colorMask.channels[0], 4) != 0;
    }
    context->glState.blend.independent = differs ? 1 : 0;
}

namespace gl {

void glAlphaFunc(GLenum func, GLclampf ref) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const int32_t code = CompareCode(func);
    if (code < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    BlendState& blend = context->glState.blend;
    // A redundant call (the same bits) changes and marks nothing.
    if (blend.alphaFunction == code && std::memcmp(&blend.alphaReference, &ref, sizeof(ref)) == 0)
        return;
    blend.alphaFunction = code;
    blend.alphaReference = ref;
    UpdateHwAlphaTestState(context);
}

void glAlphaFuncx(GLenum func, GLfixed ref) {
    glAlphaFunc(func, FixedToFloat(ref));
}

void glBlendFunc(GLenum sfactor, GLenum dfactor) {
    BlendFactors(-1, sfactor, dfactor, sfactor, dfactor);
}

void glBlendFunci(GLuint buf, GLenum sfactor, GLenum dfactor) {
    BlendFactors(buf > 7 ? 8 : static_cast<GLint>(buf), sfactor, dfactor, sfactor, dfactor);
}

void glBlendFuncSeparate(GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha) {
    BlendFactors(-1, srcRGB, dstRGB, srcAlpha, dstAlpha);
}

void glBlendFuncSeparatei(GLuint buf, GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha,
                          GLenum dstAlpha) {
    BlendFactors(buf > 7 ? 8 : static_cast<GLint>(buf), srcRGB, dstRGB, srcAlpha, dstAlpha);
}

void glBlendEquation(GLenum mode) {
    BlendEquations(-1, mode, mode);
}

void glBlendEquationi(GLuint buf, GLenum mode) {
    BlendEquations(buf > 7 ? 8 : static_cast<GLint>(buf), mode, mode);
}

void glBlendEquationSeparate(GLenum modeRGB, GLenum modeAlpha) {
    BlendEquations(-1, modeRGB, modeAlpha);
}

void glBlendEquationSeparatei(GLuint buf, GLenum modeRGB, GLenum modeAlpha) {
    BlendEquations(buf > 7 ? 8 : static_cast<GLint>(buf), modeRGB, modeAlpha);
}

void glBlendColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    float* color = context->glState.blend.blendColor;
    // A redundant call (the same bits) changes and marks nothing.
    const float wanted[4] = {red, green, blue, alpha};
    if (std::memcmp(color, wanted, sizeof(wanted)) == 0) return;
    color[0] = red;
    color[1] = green;
    color[2] = blue;
    color[3] = alpha;
    UpdateHwBlendColor(context);
}

void glLogicOp(GLenum opcode) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const uint32_t code = opcode - GL_CLEAR;
    if (code > 15) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (context->glState.blend.logicOp == static_cast<int32_t>(code)) return;
    context->glState.blend.logicOp = static_cast<int32_t>(code);
    UpdateHwLogicOp(context);
}

void glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    StoreColorMask(context, 0, 7, red, green, blue, alpha);
}

void glColorMaski(GLuint buf, GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha) {
    // The buffer test comes before the entry sequence, also inside glBegin.
    if (buf > 7) {
        if (GLContext* context = GetCurrentContext()) RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    StoreColorMask(context, static_cast<int>(buf), static_cast<int>(buf), red, green, blue, alpha);
}

void glIndexMask(GLuint mask) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    context->glState.blend.indexMask = static_cast<int32_t>(mask);
}

void glDepthFunc(GLenum func) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const int32_t code = CompareCode(func);
    if (code < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    // A redundant call changes and marks nothing.
    if (context->glState.depth.function == code) return;
    context->glState.depth.function = code;
    UpdateHwDepthState(context);
}

void glDepthMask(GLboolean flag) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const uint8_t mask = (flag & 0xFF) != 0 ? 1 : 0;
    if (context->glState.depth.writeMask == mask) return;
    context->glState.depth.writeMask = mask;
    UpdateHwDepthState(context);
}

void glStencilFunc(GLenum func, GLint ref, GLuint mask) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const int32_t code = CompareCode(func);
    if (code < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    // A redundant call changes and marks nothing.
    if (StoreActiveFace(context->glState.stencil, [&](StencilFaceState& f) {
            f.function = code;
            f.reference = std::max(ref, 0);
            f.valueMask = static_cast<int32_t>(mask);
        }))
        UpdateHwStencilState(context);
}

void glStencilOp(GLenum fail, GLenum zfail, GLenum zpass) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const int32_t codes[3] = {StencilOpCode(fail), StencilOpCode(zfail), StencilOpCode(zpass)};
    if (codes[0] < 0 || codes[1] < 0 || codes[2] < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (StoreActiveFace(context->glState.stencil, [&](StencilFaceState& f) {
            f.fail = codes[0];
            f.depthFail = codes[1];
            f.pass = codes[2];
        }))
        UpdateHwStencilState(context);
}

void glStencilMask(GLuint mask) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (StoreActiveFace(context->glState.stencil,
                        [&](StencilFaceState& f) { f.writeMask = static_cast<int32_t>(mask); }))
        UpdateHwStencilState(context);
}

void glStencilFuncSeparate(GLenum face, GLenum func, GLint ref, GLuint mask) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const int32_t code = CompareCode(func);
    if (!ValidFace(face) || code < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    StoreSeparateFaces(context->glState.stencil, face, [&](StencilFaceState& f) {
        f.function = code;
        f.reference = std::max(ref, 0);
        f.valueMask = static_cast<int32_t>(mask);
    });
    UpdateHwStencilState(context);
}

void glStencilOpSeparate(GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const int32_t codes[3] = {StencilOpCode(sfail), StencilOpCode(dpfail), StencilOpCode(dppass)};
    if (!ValidFace(face) || codes[0] < 0 || codes[1] < 0 || codes[2] < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    StoreSeparateFaces(context->glState.stencil, face, [&](StencilFaceState& f) {
        f.fail = codes[0];
        f.depthFail = codes[1];
        f.pass = codes[2];
    });
    UpdateHwStencilState(context);
}

void glStencilMaskSeparate(GLenum face, GLuint mask) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (!ValidFace(face)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    StoreSeparateFaces(context->glState.stencil, face,
                       [&](StencilFaceState& f) { f.writeMask = static_cast<int32_t>(mask); });
    UpdateHwStencilState(context);
}

void glStencilFuncSeparateATI(GLenum frontfunc, GLenum backfunc, GLint ref, GLuint mask) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    const int32_t front = CompareCode(frontfunc);
    const int32_t back = CompareCode(backfunc);
    if (front < 0 || back < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    StencilState& stencil = context->glState.stencil;
    stencil.faces[kStencilFront].function = front;
    stencil.faces[kStencilBack].function = back;
    for (int face : {kStencilFront, kStencilBack}) {
        stencil.faces[face].reference = std::max(ref, 0);
        stencil.faces[face].valueMask = static_cast<int32_t>(mask);
    }
    UpdateHwStencilState(context);
}

void glStencilOpSeparateATI(GLenum face, GLenum sfail, GLenum dpfail, GLenum dppass) {
    glStencilOpSeparate(face, sfail, dpfail, dppass);
}

void glActiveStencilFaceEXT(GLenum face) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (face != GL_FRONT && face != GL_BACK) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    context->glState.stencil.activeFace = face == GL_FRONT ? 0 : 1;
}

void glClampColor(GLenum target, GLenum clamp) {
    GLContext* context = BeginStateEntryInline();
    if (context == nullptr) return;
    if (clamp != GL_FALSE && clamp != GL_TRUE && clamp != GL_FIXED_ONLY) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const bool removed = context->request.deprecatedRemoved != 0;
    ColorClampState& state = context->glState.colorClamp;
    switch (target) {
        case GL_CLAMP_VERTEX_COLOR:
            if (removed) break;
            state.vertexClamp = static_cast<int32_t>(clamp);
            UpdateHwVertexColorClamp(context);
            return;
        case GL_CLAMP_FRAGMENT_COLOR:
            if (removed) break;
            state.fragmentClamp = clamp;
            UpdateHwColorClampState(context);
            return;
        case GL_CLAMP_READ_COLOR:
            state.readClamp = clamp;
            return;
        default:
            break;
    }
    RecordGLError(context, GL_INVALID_ENUM);
}

void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    StoreClearColor<float>(&BlendState::clearColor, 0, red, green, blue, alpha);
}

void glClearColorx(GLfixed red, GLfixed green, GLfixed blue, GLfixed alpha) {
    StoreClearColor<float>(&BlendState::clearColor, 0, FixedToFloat(red), FixedToFloat(green),
                           FixedToFloat(blue), FixedToFloat(alpha));
}

void glClearColorIiEXT(GLint red, GLint green, GLint blue, GLint alpha) {
    StoreClearColor<int32_t>(&BlendState::clearColorInt, 1, red, green, blue, alpha);
}

void glClearColorIuiEXT(GLuint red, GLuint green, GLuint blue, GLuint alpha) {
    StoreClearColor<uint32_t>(&BlendState::clearColorUint, 2, red, green, blue, alpha);
}

void glClearDepth(GLclampd depth) {
    StoreClearDepth(depth);
}

void glClearDepthf(GLclampf depth) {
    StoreClearDepth(depth);
}

void glClearDepthx(GLfixed depth) {
    StoreClearDepth(FixedToFloat(depth));
}

void glClearAccum(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    const float values[4] = {red, green, blue, alpha};
    for (int i = 0; i < 4; ++i) {
        context->glState.depth.clearAccum[i] = std::clamp(values[i], -1.0f, 1.0f);
    }
}

void glClearIndex(GLfloat c) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    context->glState.blend.clearIndex = c;
}

void glClearStencil(GLint s) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    context->glState.stencil.clearStencil = s;
}

}  // namespace gl
