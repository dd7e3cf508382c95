#include "hw/viewport_scissor_shadow.h"

#include <algorithm>
#include <cstring>

#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/hw_context.h"

namespace {

int32_t Clamp32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

int ViewportCount(const GLContext* context) {
    return std::clamp(context->glState.viewports.count, 1, kHwViewportCount);
}

struct DrawTarget {
    int32_t width = 0;
    int32_t height = 0;
    uint32_t window = 1;  // the window-system framebuffer
    uint32_t inverted = 0;
};

DrawTarget Target(GLContext* context) {
    DrawTarget t;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return t;
    t.width = framebuffer->width;
    t.height = framebuffer->height;
    t.window = framebuffer->name == 0;
    t.inverted = Framebuffer::IsYInverted(framebuffer, context) ? 1 : 0;
    return t;
}

uint32_t Pack(int32_t x, int32_t y) {
    return (static_cast<uint32_t>(y & 0xFFFF) << 16) | static_cast<uint32_t>(x & 0xFFFF);
}

void UpdateDrawingRectangle(GLContext* context, const DrawTarget& target);
void UpdateViewportTransform(GLContext* context, const DrawTarget& target);

}  // namespace

void UpdateHwScissorState(GLContext* context) {
    HwFramebufferShadow& record = context->hwFramebuffer;
    const ContextGLState& gl = context->glState;
    const DrawTarget target = Target(context);
    const int n = ViewportCount(context);
    for (int i = 0; i < n; ++i) {
        int32_t* rect = record.scissorRects[i];
        if ((gl.enables.scissorEnables & (1u << i)) != 0) {
            // In 64 bits: a box may reach past the 32-bit range.
            const int32_t* box = gl.scissors[i];
            rect[0] = box[0];
            rect[1] = box[1];
            rect[2] = Clamp32(int64_t{box[0]} + box[2]);
            rect[3] = Clamp32(int64_t{box[1]} + box[3]);
        } else {
            rect[0] = rect[1] = 0;
            rect[2] = target.width;
            rect[3] = target.height;
        }
    }
    record.dirty |= kHwFbDirtyScissors;
    UpdateDrawingRectangle(context, target);
}

void UpdateHwDrawingRectangle(GLContext* context) {
    UpdateDrawingRectangle(context, Target(context));
}

void UpdateHwViewportTransform(GLContext* context) {
    UpdateViewportTransform(context, Target(context));
}

void UpdateHwViewportRectangles(GLContext* context) {
    const DrawTarget target = Target(context);
    UpdateDrawingRectangle(context, target);
    UpdateViewportTransform(context, target);
}

namespace {

// A viewport edge as an integer: truncated toward zero and held to the 32-bit
// range the rectangles take; a NaN edge (a NaN viewport origin or size, which
// the viewport entries store) as 0, since converting it would be undefined.
int64_t ViewportEdge(float edge) {
    if (!(edge == edge)) return 0;
    return static_cast<int64_t>(std::clamp(edge, -2147483648.0f, 2147483520.0f));
}

void UpdateDrawingRectangle(GLContext* context, const DrawTarget& target) {
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    const HwFramebufferShadow& record = context->hwFramebuffer;
    // The drawable bounds follow the draw framebuffer.
    const HwRectangle bounds{0, 0, target.width, target.height};
    const int n = ViewportCount(context);
    HwRectangle rectangles[kHwViewportCount] = {};
    HwRectangle all{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    bool any = false;
    for (int i = 0; i < n; ++i) {
        const int32_t* scissor = record.scissorRects[i];
        const ViewportEntry& v = context->glState.viewports.entries[i];
        int64_t xa = std::max(bounds.x0, scissor[0]);
        int64_t xb = std::min(bounds.x1, scissor[2]);
        int64_t ya = std::max(bounds.y0, scissor[1]);
        int64_t yb = std::min(bounds.y1, scissor[3]);
        bool empty = xa >= xb || ya >= yb;
        if (!empty) {
            xa = std::max<int64_t>(xa, ViewportEdge(v.x));
            xb = std::min<int64_t>(xb, ViewportEdge(v.x + v.width));
            ya = std::max<int64_t>(ya, ViewportEdge(v.y));
            yb = std::min<int64_t>(yb, ViewportEdge(v.y + v.height));
            empty = xa >= xb || ya >= yb;
        }
        if (empty) {
            // Minimum 1, maximum 0: nothing passes.
            rectangles[i] = HwRectangle{1, 1, 1, 1};
            continue;
        }
        HwRectangle r{static_cast<int32_t>(xa), static_cast<int32_t>(ya), static_cast<int32_t>(xb),
                      static_cast<int32_t>(yb)};
        if (target.window) r = HwRectangle{r.x0, target.height - r.y1, r.x1, target.height - r.y0};
        rectangles[i] = r;
        all = HwRectangle{std::min(all.x0, r.x0), std::min(all.y0, r.y0), std::max(all.x1, r.x1),
                          std::max(all.y1, r.y1)};
        any = true;
    }
    StoreHwScissorRectangles(context, n, rectangles);
    const uint32_t minimum = any ? Pack(all.x0, all.y0) : 0;
    const uint32_t maximum = any ? Pack(all.x1 - 1, all.y1 - 1) : 0;
    if (s->drawingRectangle[1] != minimum || s->drawingRectangle[2] != maximum) {
        s->drawingRectangle[1] = minimum;
        s->drawingRectangle[2] = maximum;
        hw->dirty |= kHwDirtyDrawingRectangle;
    }
}

}  // namespace

void StoreHwScissorRectangles(GLContext* context, int n, const HwRectangle* rectangles) {
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    if (s == nullptr) return;
    for (int i = 0; i < std::min(n, kHwViewportCount); ++i) {
        const HwRectangle& r = rectangles[i];
        uint32_t* entry = s->scissors[i];
        const int32_t x0 = static_cast<int32_t>(entry[0] & 0xFFFF);
        const int32_t y0 = static_cast<int32_t>(entry[0] >> 16);
        const int32_t x1 = static_cast<int32_t>(entry[1] & 0xFFFF) + 1;
        const int32_t y1 = static_cast<int32_t>(entry[1] >> 16) + 1;
        if ((r.x0 & 0xFFFF) == x0 && (r.y0 & 0xFFFF) == y0 && r.x1 == x1 && r.y1 == y1) continue;
        entry[0] = Pack(r.x0, r.y0);
        entry[1] = Pack(r.x1 - 1, r.y1 - 1);
        hw->dirty |= kHwDirtyScissors;
    }
}

namespace {

void UpdateViewportTransform(GLContext* context, const DrawTarget& target) {
    HwFramebufferShadow& record = context->hwFramebuffer;
    const bool all = target.width != record.transformWidth ||
                     target.height != record.transformHeight ||
                     target.inverted != record.transformInverted;
    if (all) {
        record.transformWidth = target.width;
        record.transformHeight = target.height;
        record.transformInverted = static_cast<uint8_t>(target.inverted);
    }
    HwContext* hw = &context->device.hw;
    HwStateShadow* s = hw->shadow;
    const float limit = context->device.batch.features.smallGuardBand != 0 ? 16384.0f : 32768.0f;
    const float height = static_cast<float>(target.height);
    const int n = ViewportCount(context);
    for (int i = 0; i < n; ++i) {
        const ViewportEntry& v = context->glState.viewports.entries[i];
        float* used = record.usedViewports[i];
        if (!all && used[0] == v.width && used[1] == v.height && used[2] == v.x && used[3] == v.y) {
            continue;
        }
        used[0] = v.width;
        used[1] = v.height;
        used[2] = v.x;
        used[3] = v.y;
        const float m00 = v.width / 2;
        const float m30 = v.x + v.width / 2;
        const float m11 = target.inverted != 0 ? -v.height / 2 : v.height / 2;
        const float m31 =
            target.inverted != 0 ? (v.height / 2 + height) - v.height - v.y : v.y + v.height / 2;
        HwViewportEntry& entry = record.viewports[i];
        entry.scale[0] = m00;
        entry.scale[1] = m11;
        entry.translate[0] = m30;
        entry.translate[1] = m31;
        if (s == nullptr) continue;
        float* dw = s->clipViewports[i];
        dw[0] = m00;
        dw[1] = m11;
        dw[3] = m30;
        dw[4] = m31;
        if (m00 == 0.0f || m11 == 0.0f) {
            dw[8] = dw[9] = dw[10] = dw[11] = 0.0f;
        } else {
            dw[8] = (-limit - m30) / m00;
            dw[9] = (limit - m30) / m00;
            dw[10] = target.inverted != 0 ? (limit - m31) / m11 : (-limit - m31) / m11;
            dw[11] = target.inverted != 0 ? (-limit - m31) / m11 : (limit - m31) / m11;
        }
        hw->dirty |= kHwDirtyViewports;
    }
    record.dirty |= kHwFbDirtyViewportTransform;
}

}  // namespace
