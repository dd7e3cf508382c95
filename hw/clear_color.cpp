#include "hw/clear_color.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/batch_buffer.h"
#include "hw/clear_depth_stencil.h"
#include "hw/clear_fast_color.h"
#include "hw/clear_pipeline.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/hw_emit.h"
#include "hw/render_target_states.h"
#include "os/command_buffer.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

constexpr uint32_t kDepthBit = 0x0100;
constexpr uint32_t kStencilBit = 0x0400;
constexpr int kMultisampleColorSlot = 14;
constexpr uint32_t kRectangleVertexBytes = 96;
constexpr uint32_t kPassRelocations = 22;

float AsFloat(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

uint32_t AsBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

uint32_t Unorm(float c, uint32_t bits) {
    const uint32_t m = (1u << bits) - 1;
    if (std::isnan(c)) return 0;
    if (c > 1.0f) return m;
    if (c < 0.0f) return 0;
    const float scaled = c * static_cast<float>(m) + 0.5f;
    const auto value = static_cast<uint32_t>(scaled);
    return std::min(value, m);
}

uint32_t Snorm(float c, int32_t limit) {
    int32_t value = 0;
    if (std::isnan(c)) {
        value = 0;
    } else if (c > 1.0f) {
        value = limit;
    } else if (c < -1.0f) {
        value = -limit;
    } else {
        const float scaled = c * static_cast<float>(limit);
        value = static_cast<int32_t>(scaled >= 0.0f ? scaled + 0.5f : scaled - 0.5f);
    }
    return static_cast<uint32_t>(value);
}

float EncodeSrgb(float c) {
    if (c > 1.0f) c = 1.0f;
    if (c < 0.0f) return 0.0f;
    if (c < 0.0031308f) return c * 12.92f;
    return 1.055f * static_cast<float>(std::pow(static_cast<double>(c), 0.41666666)) - 0.055f;
}

// Step 2 of a rectangle clear: the pass set-up with the rectangle's vertices.
void EmitRectanglePass(GLContext* context, uint32_t x, uint32_t y, uint32_t width,
                       uint32_t height, const uint32_t color[4]) {
    BatchBuffer* batch = Batch(context);
    if (batch->features.stampBeforeStageState != 0) EmitClearDepthStall(context);
    EmitClearVertexElements(context, 3, true);
    // Three vertices {X, Y, 1, 1, colour}: (x + w, y + h), (x, y + h), (x, y).
    const float x0 = static_cast<float>(x);
    const float y0 = static_cast<float>(y);
    const float x1 = static_cast<float>(x + width);
    const float y1 = static_cast<float>(y + height);
    const float corners[3][2] = {{x1, y1}, {x0, y1}, {x0, y0}};
    uint32_t vertices[24];
    for (int v = 0; v < 3; ++v) {
        vertices[8 * v + 0] = AsBits(corners[v][0]);
        vertices[8 * v + 1] = AsBits(corners[v][1]);
        vertices[8 * v + 2] = AsBits(1.0f);
        vertices[8 * v + 3] = AsBits(1.0f);
        std::memcpy(&vertices[8 * v + 4], color, 16);
    }
    const uint32_t offset = batch->internalVertexUsed;
    if (batch->internalVertexMapping != nullptr) {
        std::memcpy(batch->internalVertexMapping + offset, vertices, sizeof(vertices));
    }
    batch->internalVertexUsed += kRectangleVertexBytes;
    EmitClearVertexBuffer(context, offset, kRectangleVertexBytes, 32);
    EmitClearStagesOff(context);
    EmitClearRasterState(context, 3, 1);
    EmitClearScissor(context);
    EmitClearViewports(context);
    EmitClearFragmentConstants(context);
    EmitClearDrawingRectangle(context, x, y, x + width, y + height);
    EmitDepthFlushSequence(context);
    EmitClearNullDepthBuffers(context);
    EmitClearStateBlocks(context);
    EmitClearEntryBufferLayout(context);
}

// Step 3 for one layer of one buffer: blend, kernel, target, multisample
// state and the rectangle.
void ClearOneLayer(GLContext* context, const ClearColorEntry& entry, uint32_t layer) {
    RenderSurface* surface = entry.attachment->surface;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    uint8_t anyDisabled = 0;
    EmitClearBlendState(context, entry.drawBuffer, false, &anyDisabled);
    const uint32_t samples = surface != nullptr ? static_cast<uint32_t>(surface->sampleCount) : 1;
    const bool plain = image != nullptr && image->flag != 0 && anyDisabled == 0;
    EmitClearFragmentStage(context, plain ? kClearKernelColor : kClearKernelMaskedColor, false,
                           samples);
    if (image != nullptr) {
        uint32_t state[8];
        std::memcpy(state, image->renderTargetStates[1], sizeof(state));
        BindClearRenderTarget(context, RenderSurfaceBuffer(surface), ImageAuxSurfaceBuffer(image),
                              state, layer);
        std::memcpy(image->renderTargetStates[1], state, sizeof(state));
    }
    EmitClearMultisample(context, samples);
    EmitClearPrimitive(context);
}

// A channel a fast clear can record: exactly 0 or 1 (NaN is neither).
bool IsFastClearChannel(float c) {
    return c == 0.0f || c == 1.0f;
}

// Whether a fast clear takes the whole-buffer clear of the colour: the
// image's auxiliary surface gets its buffer and state and accepts the colour.
bool FastClearTakes(FramebufferAttachment* attachment, int32_t x, int32_t y, int32_t width,
                    int32_t height, const uint32_t color[4]) {
    float c[4];
    for (int i = 0; i < 4; ++i) c[i] = AsFloat(color[i]);
    for (float channel : c) {
        if (!IsFastClearChannel(channel)) return false;
    }
    if (width <= 0 || height <= 0) return false;
    if (x != 0 || y != 0 || x + width != attachment->width || y + height != attachment->height) {
        return false;
    }
    RenderImageRecord* image = attachment->surface->GetImage();
    ColorAuxSurface* record = image->auxRecord;
    if (GetIntSetting(Setting::ZIV_mcsOptOff) == 1) {
        if (record->buffer == nullptr && !AllocateColorAuxBuffer(attachment)) return false;
    } else if (record->buffer != nullptr) {
        SetAttachmentAuxSurfaceState(record, attachment);
        PublishImageSurfaceState(image);
    } else if (!AllocateColorAuxBuffer(attachment)) {
        return false;
    }
    const auto bit = [&](int i) { return static_cast<uint8_t>(static_cast<int32_t>(c[i]) & 1); };
    const auto bits = static_cast<uint8_t>(bit(0) << 3 | bit(1) << 2 | bit(2) << 1 | bit(3));
    return ColorAuxSurface::SetClearColor(record, bits, attachment);
}

}  // namespace

uint16_t FloatToHalf(float value) {
    const uint32_t bits = AsBits(value);
    const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
    const int32_t biased = static_cast<int32_t>((bits >> 23) & 0xFF);
    const uint32_t mantissa = bits & 0x7FFFFF;
    if (biased == 0 && mantissa == 0) return sign;
    if (biased == 0xFF) return mantissa != 0 ? 0xFE00 : static_cast<uint16_t>(sign | 0x7C00);
    const int32_t exponent = biased - 127;
    if (exponent < -24) return sign;
    if (exponent <= -15) {
        const uint32_t significand = mantissa | 0x800000;
        return static_cast<uint16_t>(sign | (significand >> (126 - biased)));
    }
    if (exponent <= 15) {
        return static_cast<uint16_t>(sign | ((exponent + 15) << 10) | (mantissa >> 13));
    }
    return static_cast<uint16_t>(sign | 0x7BFF);
}

void ConvertClearColor(uint32_t kind, const uint32_t redGreen[2], const uint32_t blueAlpha[2],
                       uint32_t out[4]) {
    const float r = AsFloat(redGreen[0]);
    const float g = AsFloat(redGreen[1]);
    const float b = AsFloat(blueAlpha[0]);
    const float a = AsFloat(blueAlpha[1]);
    switch (kind) {
        case 1:
            out[0] = Unorm(r, 8), out[1] = Unorm(g, 8), out[2] = Unorm(b, 8), out[3] = Unorm(a, 8);
            break;
        case 2:
            out[0] = Snorm(r, 127), out[1] = Snorm(g, 127), out[2] = Snorm(b, 127);
            out[3] = Snorm(a, 127);
            break;
        case 3:
            out[0] = Unorm(r, 8), out[1] = Unorm(g, 8);
            break;
        case 4:
            out[0] = Snorm(r, 127), out[1] = Snorm(g, 127);
            break;
        case 5:
            out[0] = Unorm(r, 5), out[1] = Unorm(g, 6), out[2] = Unorm(b, 5);
            break;
        case 6:
            out[0] = Snorm(r, 15), out[1] = Snorm(g, 31), out[2] = Snorm(b, 15);
            break;
        case 7:
            out[0] = Unorm(r, 16);
            break;
        case 8:
            out[0] = Snorm(r, 32767);
            break;
        case 9:
            out[0] = Unorm(r, 8);
            break;
        case 10:
            out[0] = Snorm(r, 127);
            break;
        case 11:
            out[3] = Unorm(a, 8);
            break;
        case 12:
            out[3] = Snorm(a, 127);
            break;
        case 13:
            out[0] = FloatToHalf(r);
            break;
        case 14:
            out[0] = redGreen[0] & 0xFF, out[1] = redGreen[1] & 0xFF;
            break;
        case 15:
            out[0] = redGreen[0] & 0xFFFF;
            break;
        default:
            break;
    }
}

bool IsWideClearFormat(uint32_t format) {
    switch (format) {
        case 192: case 193: case 199: case 200: case 256: case 324: case 326:
            return true;
        default:
            return format >= 262 && format <= 270;
    }
}

uint32_t PackWideClearColor(uint32_t format, const uint32_t color[4]) {
    uint32_t c[4] = {color[0], color[1], color[2], color[3]};
    if (format == 193 || format == 200) {
        for (int i = 0; i < 3; ++i) c[i] = AsBits(EncodeSrgb(AsFloat(c[i])));
    }
    uint32_t v[4] = {};
    const auto convert = [&](uint32_t kind) { ConvertClearColor(kind, c, c + 2, v); };
    switch (format) {
        case 192:
        case 193:
            convert(1);
            return v[2] | v[1] << 8 | v[0] << 16 | v[3] << 24;
        case 199:
        case 200:
            convert(1);
            return v[0] | v[1] << 8 | v[2] << 16 | v[3] << 24;
        case 256: {
            convert(5);
            const uint32_t packed = ((v[0] << 11) | (v[1] << 5) | v[2]) & 0xFFFF;
            return packed | packed << 16;
        }
        case 262:
        case 263:
        case 264:
        case 265:
            convert(format == 262 ? 3 : format == 263 ? 4 : 14);
            v[0] &= 0xFF, v[1] &= 0xFF;
            return v[0] | v[1] << 8 | v[0] << 16 | v[1] << 24;
        case 266:
        case 267:
        case 268:
        case 269:
        case 270:
            convert(format == 266 ? 7 : format == 267 ? 8 : format == 270 ? 13 : 15);
            v[0] &= 0xFFFF;
            return v[0] | v[0] << 16;
        case 320:
        case 326:
            convert(9);
            return v[0] * 0x01010101u;
        case 324:
            convert(11);
            return v[3] * 0x01010101u;
        default:
            return 0;
    }
}

void ClearColorRects(GLContext* context, const ClearColorList& list, uint32_t x, uint32_t y,
                     uint32_t width, uint32_t height, const uint32_t color[4], bool flush) {
    if (list.count <= 0) return;
    HwContext* hw = &context->device.hw;
    BatchBuffer* batch = Batch(context);
    // 1. Room for the pass, else a fresh batch.
    if (!ClearPassFits(batch, kPassRelocations, kRectangleVertexBytes * static_cast<uint32_t>(list.count))) {
        HwContext::SubmitBatch(hw, context);
    } else if (flush) {
        HwContext::FlushRenderTargetCache(hw, context);
    } else {
        HwContext::WriteFenceStamp(hw, context);
    }
    // 2-3. Passes over the buffers and their layers; a pass that runs out of
    // room continues in the next batch with its set-up written again.
    EmitRectanglePass(context, x, y, width, height, color);
    for (int32_t e = 0; e < list.count; ++e) {
        const ClearColorEntry& entry = list.entries[e];
        uint32_t first = 0;
        uint32_t last = 0;
        ClearAttachmentLayers(entry.attachment, &first, &last);
        for (uint32_t layer = first; layer <= last; ++layer) {
            ClearOneLayer(context, entry, layer);
            const bool more = layer < last || e + 1 < list.count;
            if (more && !ClearPassFits(batch, kPassRelocations, kRectangleVertexBytes)) {
                HwContext::SubmitBatch(hw, context);
                EmitRectanglePass(context, x, y, width, height, color);
            }
        }
    }
    // 4. The end every clear shares.
    if (flush) HwContext::FlushRenderTargetCache(hw, context);
    ++batch->commandStamp;
    MarkStateDirtyAfterClear(hw);
    FlushAfterClear(context);
}

void ClearColorWide(GLContext* context, uint32_t size, const ClearColorList& list, uint32_t x,
                    uint32_t y, uint32_t width, uint32_t height, const uint32_t color[4]) {
    for (int32_t e = 0; e < list.count; ++e) {
        const ClearColorEntry& entry = list.entries[e];
        RenderSurface* surface = entry.attachment->surface;
        RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
        OsBuffer* buffer = RenderSurfaceBuffer(surface);
        if (image == nullptr || buffer == nullptr) continue;
        // The image's state bytes are not word aligned: edited in a copy.
        uint8_t* stored = image->renderTargetStates[1];
        uint32_t state[8];
        std::memcpy(state, stored, sizeof(state));
        const uint32_t format = (state[0] >> 18) & 0x3FF;
        const uint32_t p = PackWideClearColor(format, color);
        const uint32_t lanes[4] = {size == 128 ? p : p & 0xFFFF, size == 128 ? p : p >> 16,
                                   size == 128 ? p : p & 0xFFFF, size == 128 ? p : p >> 16};
        const uint32_t bits = SurfaceLayout::GetBitsPerElement(buffer->layout);
        const uint32_t r = bits != 0 ? size / bits : 1;
        if (r == 0) continue;
        uint32_t saved[8];
        std::memcpy(saved, state, sizeof(saved));
        const uint32_t viewFormat = size == 128 ? 2 : 131;
        state[0] = (state[0] & ~(0x3FFu << 18)) | (viewFormat << 18);
        const uint32_t widthField = state[2] & 0x3FFF;
        state[2] = (state[2] & ~0x3FFFu) | ((((widthField + 1) / r) - 1) & 0x3FFF);
        std::memcpy(stored, state, sizeof(state));
        ClearColorList one{};
        one.entries[0] = entry;
        one.count = 1;
        ClearColorRects(context, one, x / r, y, width / r, height, lanes, true);
        // Restore the format and width fields (the rest keeps the clear's layer).
        std::memcpy(state, stored, sizeof(state));
        state[0] = saved[0];
        state[2] = saved[2];
        std::memcpy(stored, state, sizeof(state));
    }
}

void ClearColorBuffers(GLContext* context, uint32_t /*mask*/, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t attachmentMask, const uint32_t color[4]) {
    BatchBuffer* batch = Batch(context);
    Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return;
    const uint32_t statistics = VertexFetchStatisticsCommand(false);
    HwAppend(batch, &statistics, 4);
    // Buffers whose stored alpha stands for a format without one (padded
    // RGB snorm and integer) clear it to 1, which GL reads there, in lists
    // of their own: 1.0 for signed-normalized, the integer 1 for integer.
    struct Lists {
        ClearColorList fast, wide128, wide64, regular;
    } lists[3] = {};
    uint32_t colors[3][4] = {{color[0], color[1], color[2], color[3]},
                             {color[0], color[1], color[2], AsBits(1.0f)},
                             {color[0], color[1], color[2], 1u}};
    const bool off64 = GetBoolSetting(Setting::ZIV_disable64bppOptimizedClear);
    const bool off128 = GetBoolSetting(Setting::ZIV_disable128bppOptimizedClear);
    const int32_t count = std::clamp(framebuffer->drawBufferCount, 0, kMaxDrawBuffers);
    for (int32_t i = 0; i < count; ++i) {
        // The mask names the draw buffer's own slot; a multisampled window
        // clears the multisample attachment it renders into instead.
        const int named = SlotForBuffer(framebuffer->drawBuffers[i]);
        const int slot = DrawBufferRenderSlot(context, framebuffer, i);
        if (named < 0 || slot < 0 || slot >= kFramebufferSlotCount) continue;
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr || (attachmentMask & (1u << named)) == 0) continue;
        if (slot == kMultisampleColorSlot) FramebufferAttachment::LinkForRendering(attachment);
        const ClearColorEntry entry{attachment, i};
        const uint8_t* writes = context->glState.colorMask.channels[i];
        const bool allWritable = writes[0] != 0 && writes[1] != 0 && writes[2] != 0 && writes[3] != 0;
        RenderSurface* surface = attachment->surface;
        RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
        OsBuffer* buffer = RenderSurfaceBuffer(surface);
        const SurfaceFormatDescriptor* format = surface != nullptr ? surface->descriptor : nullptr;
        const int set = IsPaddedSignedRgb(format) ? 1 : IsPaddedIntegerRgb(format) ? 2 : 0;
        ClearColorList& fast = lists[set].fast;
        ClearColorList& wide128 = lists[set].wide128;
        ClearColorList& wide64 = lists[set].wide64;
        ClearColorList& regular = lists[set].regular;
        // The fast clear of whole buffers with an auxiliary surface.
        if (image != nullptr && image->auxRecord != nullptr && allWritable &&
            FastClearTakes(attachment, x, y, width, height, colors[set])) {
            fast.entries[fast.count++] = entry;
            continue;
        }
        // The packed wide clear of tiled single-sample surfaces.
        bool placed = false;
        if ((!off64 || !off128) && image != nullptr && buffer != nullptr && buffer->layout != nullptr &&
            allWritable) {
            uint32_t drawState[8];
            uint32_t fastState[8];
            std::memcpy(drawState, image->renderTargetStates[1], sizeof(drawState));
            std::memcpy(fastState, image->renderTargetStates[2], sizeof(fastState));
            const SurfaceLayout* layout = buffer->layout;
            const uint32_t tiling = SurfaceLayout::GetTilingMode(layout);
            const bool tiled = SurfaceKindOf(layout->desc.resourceType) == SurfaceKind::k2D &&
                               (tiling == 0 || tiling == 1);
            if ((fastState[6] & 1u) == 0 && tiled && IsWideClearFormat((drawState[0] >> 18) & 0x3FF)) {
                const uint32_t w = SurfaceLayout::GetWidth(layout);
                const uint32_t b = SurfaceLayout::GetBitsPerElement(layout);
                const bool levelZero =
                    attachment->imageRef == nullptr || attachment->imageRef->level == 0;
                const uint32_t ux = static_cast<uint32_t>(x);
                const uint32_t ux1 = static_cast<uint32_t>(x + width);
                const auto fits = [&](uint32_t widthStep, uint32_t bitsStep) {
                    return w > 0 && levelZero && w % widthStep == 0 && (ux * b) % bitsStep == 0 &&
                           (ux1 * b) % bitsStep == 0 && surface->sampleCount == 1;
                };
                if (!off128 && fits(4, 128)) {
                    wide128.entries[wide128.count++] = entry;
                    placed = true;
                } else if (!off64 && fits(2, 64)) {
                    wide64.entries[wide64.count++] = entry;
                    placed = true;
                }
            }
        }
        if (!placed) regular.entries[regular.count++] = entry;
    }
    const uint32_t ux = static_cast<uint32_t>(x), uy = static_cast<uint32_t>(y);
    const uint32_t uw = static_cast<uint32_t>(width), uh = static_cast<uint32_t>(height);
    for (int set = 0; set < 3; ++set) {
        const Lists& l = lists[set];
        const uint32_t* c = colors[set];
        for (int32_t i = 0; i < l.fast.count; ++i) {
            ClearColorList one{};
            one.entries[0] = l.fast.entries[i];
            one.count = 1;
            FastClearOrResolveColor(context, one, false);
        }
        if (l.wide128.count > 0) ClearColorWide(context, 128, l.wide128, ux, uy, uw, uh, c);
        if (l.wide64.count > 0) ClearColorWide(context, 64, l.wide64, ux, uy, uw, uh, c);
        if (l.regular.count > 0) ClearColorRects(context, l.regular, ux, uy, uw, uh, c, false);
    }
    const uint32_t statisticsOn = VertexFetchStatisticsCommand(true);
    HwAppend(batch, &statisticsOn, 4);
}

void ClearDepthStencilBuffers(GLContext* context, uint32_t mask, int32_t x, int32_t y,
                              int32_t width, int32_t height, double depth, int32_t stencil) {
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    if (framebuffer == nullptr) return;
    const uint32_t both = kDepthBit | kStencilBit;
    if ((mask & both) == both) {
        const FramebufferAttachment* d = framebuffer->attachments[kDepthSlot];
        const FramebufferAttachment* s = framebuffer->attachments[kStencilSlot];
        const bool separate = d != nullptr && s != nullptr && d->surface != s->surface;
        uint32_t writeMask = 0;
        uint32_t valueMask = 0;
        ClearStencilMasks(context, framebuffer, &writeMask, &valueMask);
        if (separate || ((valueMask & writeMask) & 0xFF) != 0xFF) {
            PlanDepthStencilClear(context, kDepthBit, x, y, width, height, depth, stencil);
            PlanDepthStencilClear(context, kStencilBit, x, y, width, height, depth, stencil);
        } else {
            PlanDepthStencilClear(context, both, x, y, width, height, depth, stencil);
        }
    } else if ((mask & both) != 0) {
        PlanDepthStencilClear(context, mask & both, x, y, width, height, depth, stencil);
    }
}
