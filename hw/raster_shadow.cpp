#include "hw/raster_shadow.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/bit_fields.h"
#include "hw/command_encoders.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/hw_context.h"

namespace {

// A value in units of 1/8, truncated, in the 11-bit point fields.
uint32_t Eighths(float value) {
    return static_cast<uint32_t>(static_cast<int32_t>(value * 8.0f)) & 0x7FF;
}

bool WindowSystemDraw(GLContext* context) {
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    return framebuffer == nullptr || framebuffer->name == 0;
}

}  // namespace

void AppendDepthOffsetSync(GLContext* context) {
    const HardwareFeatureRecord& features = context->device.batch.features;
    if (features.depthOffsetSync == 0) return;
    if (BatchBuffer::FreeBytes(&context->device.batch) < 4096) {
        HwContext::SubmitBatch(&context->device.hw, context);
    }
    EmitScoreboardStall(context);
}

void UpdateHwPointSpriteState(GLContext* context) {
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    const ContextGLState& gl = context->glState;
    uint32_t mask = 0;
    // OpenGL ES 2 and later and contexts without the deprecated features
    // have no sprite enable: their points are always sprites.
    const ContextRequest& request = context->request;
    const bool sprites = (gl.enables.word & kEnablePointSprite) != 0 ||
                         request.es2OrLater != 0 || request.deprecatedRemoved != 0;
    if (sprites) {
        mask = 0x100;
        for (uint32_t unit = 0; unit < 8; ++unit) {
            if (gl.textures.env[unit].coordReplace != 0) mask |= 1u << unit;
        }
        const bool window = WindowSystemDraw(context);
        const uint32_t origin = gl.points.spriteOrigin != 0 ? (window ? 1 : 0) : (window ? 0 : 1);
        if (BitsOf(s->attributeSetup[1], 20, 1) != origin) {
            s->attributeSetup[1] = WithBits(s->attributeSetup[1], 20, 1, origin);
            hw->dirty |= kHwDirtyAttributeSetup;
        }
    } else {
        mask = context->device.pointSmoothMode != 0 ? 0x100 : 0;
    }
    if (mask != hw->coordReplaceMask) {
        hw->coordReplaceMask = mask;
        HwContext::UpdateFragmentInputOverrideMask(hw, context);
    }
}

void UpdateHwPointSize(GLContext* context) {
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    const PointState& points = context->glState.points;
    float width = 0.0f;
    float minimum = 0.0f;
    float maximum = 0.0f;
    switch (context->device.pointSmoothMode) {
        case 0:
            width = static_cast<float>(points.aliasedSize);
            minimum = std::max(points.sizeMin, std::ceil(0.125f));
            maximum = std::min(points.sizeMax, std::floor(255.875f));
            break;
        case 1:
        case 2:
            width = context->device.pointSmoothMode == 2 ? points.size + 0.5f : points.size;
            minimum = std::max(points.sizeMin, 1.0f);
            maximum = std::min(points.sizeMax, 20.0f);
            break;
        default:
            return;
    }
    const uint32_t low = Eighths(minimum);
    const uint32_t high = Eighths(maximum);
    if (BitsOf(s->clip[3], 17, 11) != low || BitsOf(s->clip[3], 6, 11) != high) {
        s->clip[3] = WithBits(WithBits(s->clip[3], 17, 11, low), 6, 11, high);
        hw->dirty |= kHwDirtyClip;
    }
    const uint32_t field = Eighths(width);
    if (BitsOf(s->setup[3], 0, 11) != field) {
        s->setup[3] = WithBits(s->setup[3], 0, 11, field);
        hw->dirty |= kHwDirtySetup;
    }
}

int HwLineAntialiasMode(const GLContext* context) {
    if (context->framebufferState.multisampleActive != 0) return 1;
    if (!IsEnabled(context->glState, kEnableLineSmooth)) return 0;
    const ContextRequest& request = context->request;
    if (request.forwardCompatible30OrLater != 0 || request.core32OrLater != 0) return 0;
    return 2;
}

void UpdateHwLineWidth(GLContext* context) {
    // A framebuffer bind changes the mode without a GL_LINE_SMOOTH call.
    context->device.lineSmoothMode = static_cast<uint8_t>(HwLineAntialiasMode(context));
    HwFramebufferShadow& record = context->hwFramebuffer;
    record.lineWidth = context->glState.lines.width;
    record.lineAntialias = context->device.lineSmoothMode;
    record.dirty |= kHwFbDirtyLine;
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    const LineState& lines = context->glState.lines;
    float width = 0.0f;
    uint32_t antialias = 0;
    switch (context->device.lineSmoothMode) {
        case 0:
            width = lines.aliasedWidth == 1 ? 0.0f : static_cast<float>(lines.aliasedWidth);
            break;
        case 1:
            width = std::min(lines.width, kHwLargestLineWidth);
            break;
        case 2:
            width = std::min(lines.width, kHwLargestLineWidth) + 1.0f;
            antialias = 1;
            break;
        default:
            return;
    }
    const uint32_t field = static_cast<uint32_t>(static_cast<int32_t>(width * 128.0f)) & 0x3FF;
    s->setup[2] = WithBits(WithBits(s->setup[2], 18, 10, field), 31, 1, antialias);
    hw->dirty |= kHwDirtySetup;
}

int SetHwProvokingVertex(GLContext* context, uint32_t convention) {
    if (convention > 1) return 0;
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return 1;
    // Strips and lists, lines, fans.
    const uint32_t strips = convention == 0 ? 0 : 2;
    const uint32_t lines = convention == 0 ? 0 : 1;
    const uint32_t fans = convention == 0 ? 1 : 2;
    s->clip[2] = WithBits(WithBits(WithBits(s->clip[2], 4, 2, strips), 2, 2, lines), 0, 2, fans);
    s->setup[3] =
        WithBits(WithBits(WithBits(s->setup[3], 29, 2, strips), 27, 2, lines), 25, 2, fans);
    hw->dirty |= kHwDirtyClip | kHwDirtySetup;
    return 1;
}

void UpdateHwDepthOffsetEnables(GLContext* context) {
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    // Bit 9 offsets solid faces (GL_POLYGON_OFFSET_FILL), bit 8 wireframe
    // ones (GL_POLYGON_OFFSET_LINE), bit 7 point ones (GL_POLYGON_OFFSET_POINT).
    const ContextGLState& gl = context->glState;
    const uint32_t enables = (hw->polygonOffsetFill != 0 ? 4u : 0u) |
                             (IsEnabled(gl, kEnablePolygonOffsetLine) ? 2u : 0u) |
                             (IsEnabled(gl, kEnablePolygonOffsetPoint) ? 1u : 0u);
    if (BitsOf(s->setup[1], 7, 3) == enables) return;
    s->setup[1] = WithBits(s->setup[1], 7, 3, enables);
    AppendDepthOffsetSync(context);
    hw->dirty |= kHwDirtySetup;
}

void UpdateHwMultisampleRasterMode(GLContext* context) {
    HwFramebufferShadow& record = context->hwFramebuffer;
    record.multisampleRaster = context->framebufferState.multisampleActive;
    record.dirty |= kHwFbDirtyMultisample;
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    const bool on = (context->glState.enables.multisample & kMultisampleEnable) != 0 &&
                    context->framebufferState.multisampleActive == 1;
    const uint32_t mode = on ? 3 : 0;
    if (BitsOf(s->setup[2], 8, 2) != mode || BitsOf(s->windower[1], 0, 2) != mode) {
        s->setup[2] = WithBits(s->setup[2], 8, 2, mode);
        s->windower[1] = WithBits(s->windower[1], 0, 2, mode);
        hw->dirty |= kHwDirtySetup | kHwDirtyWindower;
    }
}

void UpdateHwSampleMask(GLContext* context) {
    ContextGLState& gl = context->glState;
    MultisampleState& ms = gl.multisample;
    const int32_t n = std::clamp(context->framebufferState.sampleCount, 0, 31);
    const float product = static_cast<float>(n) * ms.coverageValue;
    const auto c = static_cast<int32_t>(static_cast<double>(product) + 0.5);
    const uint32_t bits = c >= 32 ? ~0u : (1u << std::max(c, 0)) - 1;
    ms.coverageMask = static_cast<int32_t>(ms.coverageInvert != 0 ? ~bits : bits);
    uint32_t m = 255;
    if ((gl.enables.multisample & kMultisampleEnable) != 0 &&
        context->framebufferState.multisampleActive == 1) {
        m = (1u << n) - 1;
        if ((gl.enables.multisample & kSampleCoverage) != 0) {
            m &= static_cast<uint32_t>(ms.coverageMask);
        }
        if ((gl.enables.multisample & kSampleMask) != 0) m &= ms.sampleMask;
    }
    HwFramebufferShadow& record = context->hwFramebuffer;
    record.sampleMask = m;
    record.dirty |= kHwFbDirtySampleMask;
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr || s->sampleMask[1] == m) return;
    s->sampleMask[1] = m;
    hw->dirty |= kHwDirtySampleMask;
}

void UpdateHwPolygonStipple(GLContext* context) {
    HwContext& hw = context->device.hw;
    HwStateShadow* s = hw.shadow;
    if (s == nullptr) return;
    // A window-system drawable's rows run top down: its pattern is flipped
    // and anchored to the drawable's bottom edge.
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    const bool window = framebuffer == nullptr || framebuffer->name == 0;
    const int32_t height = framebuffer != nullptr ? framebuffer->height : 0;
    s->polygonStippleOffset[1] = window ? static_cast<uint32_t>(-height) & 31 : 0;
    const uint32_t* rows = context->glState.polygon.stipple;
    for (int i = 0; i < 32; ++i) s->polygonStipple[window ? 32 - i : i + 1] = rows[i];
    hw.dirty |= kHwDirtyPolygonStippleOffset | kHwDirtyPolygonStipple;
}
