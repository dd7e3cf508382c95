#include "gl/pixel/fragment/draw_surfaces.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <algorithm>
#include <cmath>

#include "dri/drawable.h"
#include "gl/core/clear_entry_points.h"
#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/pixel/convert/conversion_tables.h"
#include "gl/pixel/convert/depth_kernels.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/convert/pixel_zoom.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/fragment/span_sets.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/hw_draw.h"
#include "hw/shadow_updates.h"

namespace {

constexpr int kFlushForPixels = 5;
constexpr uint32_t kDepthStencilSplitFlags =
    kTransferMapStencil | kTransferIndexShiftOffset | kTransferDepthScaleBias | kTransferPixelZoom;

// Whether writes into the surface are sRGB-encoded: a switchable surface
// holds its sRGB format only while GL_FRAMEBUFFER_SRGB is on, with alpha or
// without.
bool WritesSrgb(const RenderSurface* surface) {
    return (surface->QuerySrgbState() & 3u) == 3u;
}

uint32_t SurfaceToken(const FramebufferAttachment* attachment) {
    if (attachment == nullptr || attachment->surface == nullptr) return kNoToken;
    return SurfaceFormatToken(attachment->surface->GetFormat());
}

FramebufferAttachment* Attachment(const Framebuffer* framebuffer, int slot) {
    if (framebuffer == nullptr || slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    FramebufferAttachment* a = framebuffer->attachments[slot];
    return a != nullptr && a->surface != nullptr ? a : nullptr;
}

uint8_t* Mapped(const FramebufferAttachment* attachment) {
    return attachment != nullptr ? reinterpret_cast<uint8_t*>(attachment->mappedLayerAddress)
                                 : nullptr;
}

// The slot bits of the draw buffers.
uint32_t DrawBuffersMask(const GLContext* context) {
    uint32_t mask = 0;
    const DrawBufferState& d = context->drawBufferState;
    for (int i = 0; i < d.count && i < kMaxDrawBuffers; ++i)
        if (d.slots[i] >= 0 && d.slots[i] < kFramebufferSlotCount) mask |= 1u << d.slots[i];
    return mask;
}

// Steps a buffer of kLayoutSurfaceToken is read and written with; false
// when its token has no single step either way or its pixel is larger than
// the surface's.
bool DescribeSurfaceTokenTarget(const FramebufferAttachment* a, ColorTarget* t) {
    const uint32_t token = SurfaceToken(a);
    const ConversionStep* load = PackStep(kTokenClientRgbaFloat, token);
    const ConversionStep* store = UnpackStep(kTokenClientRgbaFloat, token);
    if (load == nullptr || store == nullptr || load->kernel == nullptr ||
        store->kernel == nullptr || load->nextToken != kNoToken || store->nextToken != kNoToken ||
        TokenLayoutTable[token].bytesPerPixel > t->bytesPerPixel || t->bytesPerPixel > 16)
        return false;
    t->token = token;
    t->load = load;
    t->store = store;
    t->srgb = WritesSrgb(a->surface) ? 1 : 0;
    t->logicOp = SurfaceFormatIsFloat(a->surface) ? 0 : 1;
    return true;
}

// The layout's channel bits of one draw buffer's colour mask.
void DescribeColorTarget(const GLContext* context, int position, const FramebufferAttachment* a,
                         ColorTarget* t) {
    *t = ColorTarget{};
    t->pixels = Mapped(a);
    if (t->pixels == nullptr) return;
    t->pitch = a->pitch;
    t->bytesPerPixel = AttachmentPixelBytes(a);
    const int layout = ColorLayoutOfToken(SurfaceToken(a));
    t->layout = static_cast<uint8_t>(layout >= 0 ? layout : kLayoutSurfaceToken);
    // A buffer whose pixels no step reads or writes is left alone.
    if (t->layout == kLayoutSurfaceToken && !DescribeSurfaceTokenTarget(a, t)) {
        t->pixels = nullptr;
        return;
    }
    t->blend = (context->glState.enables.blendEnables >> position) & 1u;
    const uint8_t* on = context->glState.colorMask.channels[position];
    static const uint32_t kBits[kColorLayoutCount][4] = {
        {0xF800, 0x07E0, 0x001F, 0},
        {0xFF, 0xFF00, 0xFF0000, 0xFF000000u},
        {0xFF0000, 0xFF00, 0xFF, 0xFF000000u},
        {1, 2, 4, 8},
        {1, 2, 4, 8},
    };
    const int channels = t->layout == kLayoutRgb565 ? 3 : 4;
    int written = 0;
    for (int c = 0; c < 4; ++c) {
        t->channelMask[c] = on[c] != 0;
        if (on[c] != 0) t->maskWord |= kBits[t->layout][c];
        if (c < channels && on[c] != 0) ++written;
    }
    if (t->layout == kLayoutRgb565) t->maskWord |= 0xFFFF0000u;
    t->maskState = written == channels ? kColorMaskAll
                   : written == 0      ? kColorMaskNothing
                                       : kColorMaskSome;
}

// The GL state and mapped buffers the emitters and stages read.
void LoadFragmentState(GLContext* context, Framebuffer* d) {
    FragmentPathState& f = context->pixelStore.fragmentPath;
    const ContextGLState& g = context->glState;
    f.windowSystemFramebuffer = IsWindowSystemFramebuffer(d) ? 1 : 0;
    f.framebufferHeight = d->height;
    const RasterPositionState& raster = g.rasterPosition;
    for (int c = 0; c < 4; ++c) {
        f.rasterColor[c] = raster.color[c];
        f.rasterSecondaryColor[c] = raster.secondaryColor[c];
        f.fogColor[c] = g.fog.color[c];
        f.blendColor[c] = g.blend.blendColor[c];
    }
    f.rasterWindowZ = raster.position[2];
    f.fogEnabled = IsEnabled(g, kEnableFog);
    f.colorSumActive = ColorSumActive(g);
    const FramebufferAttachment* depth = Attachment(d, kDepthSlot);
    const FramebufferAttachment* stencil = Attachment(d, kStencilSlot);
    f.depthTarget =
        DepthStencilTarget{Mapped(depth), depth ? depth->pitch : 0, AttachmentPixelBytes(depth), 0};
    f.stencilTarget = DepthStencilTarget{Mapped(stencil), stencil ? stencil->pitch : 0,
                                         AttachmentPixelBytes(stencil), 0};
    // A stencil view inside the depth word: depth writes keep its byte.
    if (f.depthTarget.pixels != nullptr && f.stencilTarget.pixels != nullptr &&
        f.stencilTarget.pixels >= f.depthTarget.pixels &&
        f.stencilTarget.pixels < f.depthTarget.pixels + f.depthTarget.bytesPerPixel)
        f.depthTarget.stencilInWord = 1;
    // Tests need their buffer mapped.
    f.visualDepthBits =
        f.depthTarget.pixels != nullptr ? static_cast<uint8_t>(d->format.depthBits) : 0;
    f.visualStencilBits =
        f.stencilTarget.pixels != nullptr ? static_cast<uint8_t>(d->format.stencilBits) : 0;
    f.depthTest = IsEnabled(g, kEnableDepthTest);
    f.depthWrites = g.depth.writeMask;
    f.stencilTest = IsEnabled(g, kEnableStencilTest);
    f.alphaTest = IsEnabled(g, kEnableAlphaTest);
    f.multisample = (g.enables.multisample & kMultisampleEnable) != 0;
    f.framebufferSamples = context->framebufferState.sampleCount;
    f.dither = IsEnabled(g, kEnableDither);
    f.colorLogicOp = IsEnabled(g, kEnableColorLogicOp);
    f.depthFunction = g.depth.function;
    f.depthNear = g.viewports.entries[0].nearZ;
    f.depthFar = g.viewports.entries[0].farZ;
    f.depthClamp = IsEnabled(g, kEnableDepthClamp);
    f.alphaFunction = g.blend.alphaFunction;
    f.alphaReference = g.blend.alphaReference;
    const StencilFaceState& face =
        g.stencil.faces[IsEnabled(g, kEnableStencilTwoSide) ? kStencilActiveFront : kStencilFront];
    f.stencil = StencilFace{static_cast<uint32_t>(face.writeMask),
                            face.function,
                            static_cast<uint32_t>(std::max(face.reference, 0)),
                            static_cast<uint32_t>(face.valueMask),
                            face.fail,
                            face.depthFail,
                            face.pass};
    f.stencilMax = StencilBitMask(d);
    f.stencilFrontWriteMask = static_cast<uint8_t>(face.writeMask);
    f.logicOp = g.blend.logicOp;
    const DrawBufferState& db = context->drawBufferState;
    f.colorTargetCount = std::clamp(db.count, 0, 8);
    uint32_t blendMask = 0;
    int combined = -1;
    for (int i = 0; i < f.colorTargetCount; ++i) {
        DescribeColorTarget(context, i, Attachment(d, db.slots[i]), &f.colorTargets[i]);
        f.blend[i] = BlendCodes{g.blend.sourceRgb[i],   g.blend.destinationRgb[i],
                                g.blend.sourceAlpha[i], g.blend.destinationAlpha[i],
                                g.blend.equationRgb[i], g.blend.equationAlpha[i]};
        if (f.colorTargets[i].pixels != nullptr) blendMask |= f.colorTargets[i].blend << i;
        const int state =
            f.colorTargets[i].pixels != nullptr ? f.colorTargets[i].maskState : kColorMaskNothing;
        combined = combined < 0 ? state : combined == state ? combined : kColorMaskSome;
    }
    f.blendActive = blendMask != 0;
    // The stage list follows the buffers together: all written, some, none.
    f.colorMaskState = static_cast<uint8_t>(combined < 0 ? kColorMaskNothing : combined);
    f.firstDrawBufferNone = f.colorTargetCount == 0 || db.slots[0] < 0;
}

bool Finite(double v) {
    return std::isfinite(v) && std::fabs(v) < 0x1p62;
}

// Moves the source right by columns (through the skip bits for bitmaps).
void SkipSourceColumns(GLContext* context, PixelImageDescriptor* source, int64_t columns) {
    if (columns == 0) return;
    auto* p = static_cast<uint8_t*>(source->pixels);
    if (context->pixelStore.tokenLayout[source->formatToken].typeIndex == kTypeBitmap) {
        auto* store = const_cast<PixelStoreState*>(context->pixelStore.current);
        const int64_t bits = (store != nullptr ? store->skipPixels : 0) + columns;
        source->pixels = p + bits / 8;
        if (store != nullptr) store->skipPixels = static_cast<int32_t>(bits % 8);
    } else {
        source->pixels = p + columns * source->pixelStep;
    }
}

// The destination rows of a described rectangle: first GL row, upward or
// downward, turned over for the window-system framebuffer.
void DescribeDestination(GLContext* context, const FramebufferAttachment* attachment,
                         int64_t firstColumn, int64_t firstRow, int32_t width, int32_t height,
                         bool upward, PixelImageDescriptor* destination) {
    const Framebuffer* d = ContextDrawFramebuffer(context);
    const int32_t bytes = AttachmentPixelBytes(attachment);
    const int32_t pitch = attachment->pitch;
    int64_t row = firstRow;
    int32_t stride = upward ? pitch : -pitch;
    if (IsWindowSystemFramebuffer(d)) {
        stride = -stride;
        row = d->height - 1 - firstRow;
    }
    destination->formatToken = SurfaceToken(attachment);
    destination->width = width;
    destination->height = height;
    destination->rowStride = stride;
    destination->pixelStep = bytes;
    destination->srgbEncode = 0;
    destination->pixels =
        Mapped(attachment) + row * static_cast<int64_t>(pitch) + firstColumn * bytes;
}

}  // namespace

bool ColorSumActive(const ContextGLState& g) {
    return IsEnabled(g, kEnableColorSum) ||
           (IsEnabled(g, kEnableLighting) &&
            g.lighting.model.colorControl == GL_SEPARATE_SPECULAR_COLOR);
}

int ColorLayoutOfToken(uint32_t token) {
    switch (token) {
        case 309:
            return kLayoutRgb565;
        case 314:
        case 317:
            return kLayoutRgba8;
        case 315:
        case 318:
            return kLayoutBgra8;
        case 338:
            return kLayoutRgba32f;
        default:
            return -1;
    }
}

int32_t AttachmentPixelBytes(const FramebufferAttachment* attachment) {
    if (attachment == nullptr || attachment->surface == nullptr) return 0;
    const SurfaceFormatDescriptor* format = attachment->surface->GetFormat();
    return format != nullptr ? (format->bitsPerTexel + 7) / 8 : 0;
}

void SelectSpanSets(GLContext* context, const FramebufferFormat* visual) {
    SpanSetChoice choice{};
    const Framebuffer* d = ContextDrawFramebuffer(context);
    choice.userFramebuffer =
        context->drawHolder != nullptr && d != nullptr && !IsWindowSystemFramebuffer(d);
    if (choice.userFramebuffer) {
        const DrawBufferState& db = context->drawBufferState;
        const int slot = db.count > 0 ? db.slots[0] : -1;
        choice.firstDrawBufferNone = slot < 0;
        choice.firstAttachmentToken = SurfaceToken(Attachment(d, slot));
    }
    if (visual != nullptr) {
        choice.visualRedShift = visual->redShift;
        choice.visualColorBits = visual->colorBits;
        choice.visualDepthBits = visual->depthBits;
    }
    SelectSpanSetsFor(&context->pixelStore, choice);
}

void GetDrawAreaRows(GLContext* context, int64_t area[4]) {
    const ClearRectangle r = GetClearRectangle(context);
    area[0] = r.x0;
    area[1] = r.y0;
    area[2] = r.x1;
    area[3] = r.y1;
    const Framebuffer* d = ContextDrawFramebuffer(context);
    if (d != nullptr && Framebuffer::IsYInverted(d, context)) {
        area[1] = d->height - r.y1;
        area[3] = d->height - r.y0;
    }
}

int ClipToDrawArea(GLContext* context, const int64_t rect[4], int64_t out[4]) {
    int64_t area[4];
    GetDrawAreaRows(context, area);
    out[0] = std::max(rect[0], area[0]);
    out[1] = std::max(rect[1], area[1]);
    out[2] = std::min(rect[2], area[2]);
    out[3] = std::min(rect[3], area[3]);
    if (out[0] >= out[2] || out[1] >= out[3]) return 2;
    return out[0] != rect[0] || out[1] != rect[1] || out[2] != rect[2] || out[3] != rect[3] ? 1 : 0;
}

int SetUpDestination(GLContext* context, const FramebufferAttachment* attachment,
                     PixelImageDescriptor* source, PixelImageDescriptor* destination, float zoomY) {
    const RasterPositionState& raster = context->glState.rasterPosition;
    const double x0 = std::ceil(static_cast<double>(raster.position[0]) - 0.5);
    const double y0 =
        zoomY > 0.0f ? std::ceil(static_cast<double>(raster.position[1]) - 0.5)
                     : std::ceil(static_cast<double>(raster.position[1]) - 0.5 - source->height);
    if (!Finite(x0) || !Finite(y0)) return 2;
    const int64_t rect[4] = {static_cast<int64_t>(x0), static_cast<int64_t>(y0),
                             static_cast<int64_t>(x0) + source->width,
                             static_cast<int64_t>(y0) + source->height};
    int64_t out[4];
    const int clip = ClipToDrawArea(context, rect, out);
    if (clip == 2) return 2;
    if (clip == 1) {
        const int64_t skippedRows = zoomY > 0.0f ? out[1] - rect[1] : rect[3] - out[3];
        SkipSourceColumns(context, source, out[0] - rect[0]);
        source->pixels = static_cast<uint8_t*>(source->pixels) + skippedRows * source->rowStride;
        source->width = static_cast<int32_t>(out[2] - out[0]);
        source->height = static_cast<int32_t>(out[3] - out[1]);
    }
    const bool upward = zoomY > 0.0f;
    const int64_t firstRow = upward ? out[1] : out[3] - 1;
    DescribeDestination(context, attachment, out[0], firstRow, source->width, source->height,
                        upward, destination);
    FragmentPathState& f = context->pixelStore.fragmentPath;
    f.firstColumn = static_cast<int32_t>(out[0]);
    f.currentRow = static_cast<int32_t>(firstRow);
    return clip;
}

int SetUpZoomedDestination(GLContext* context, const FramebufferAttachment* attachment,
                           PixelImageDescriptor* source, PixelImageDescriptor* destination) {
    PixelContext& pixel = context->pixelStore;
    source->srgbEncode = 0;
    const RasterPositionState& raster = context->glState.rasterPosition;
    const double rx = raster.position[0], ry = raster.position[1];
    const double zx = pixel.transfer.zoomX, zy = pixel.transfer.zoomY;
    int64_t fx = 0, cx = 0, fy = 0, cy = 0;
    if (!ZoomSpan(source->width, rx, zx, &fx, &cx) || !ZoomSpan(source->height, ry, zy, &fy, &cy))
        return 2;
    const int64_t rect[4] = {fx, fy, fx + cx, fy + cy};
    int64_t out[4];
    const int clip = ClipToDrawArea(context, rect, out);
    if (clip == 2) return 2;
    // The tables cover only the visible part of the rectangle.
    const int64_t columns = out[2] - out[0], rows = out[3] - out[1];
    if (!AllocateZoomTables(&pixel, columns, rows)) {
        pixel.pendingError = 0;
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return 2;
    }
    uint32_t* columnTable = pixel.zoomTables;
    FillZoomRunTable(source->width, rx, zx, out[0], static_cast<int32_t>(columns), columnTable);
    FillZoomRunTable(source->height, ry, zy, out[1], static_cast<int32_t>(rows),
                     pixel.zoomTables + columns + 2);
    const uint32_t first = columnTable[0], last = columnTable[columns - 1];
    const uint32_t lo = std::min(first, last), hi = std::max(first, last);
    source->width = static_cast<int32_t>(hi - lo + 1);
    if (lo != 0) {
        for (int64_t i = 0; i < columns; ++i) columnTable[i] -= lo;
        SkipSourceColumns(context, source, lo);
    }
    DescribeDestination(context, attachment, out[0], out[1], static_cast<int32_t>(columns),
                        static_cast<int32_t>(rows), true, destination);
    FragmentPathState& f = pixel.fragmentPath;
    f.firstColumn = static_cast<int32_t>(out[0]);
    f.currentRow = static_cast<int32_t>(out[1]);
    f.spanWidth = static_cast<int32_t>(columns);
    return clip;
}

bool MapDrawFramebuffer(GLContext* context, Framebuffer* d, uint32_t mask) {
    ResolveFramebufferSurfaces(context, d, mask, 0);
    FlushBatch(context, kFlushForPixels);
    // Window-system buffers that changed since the context looked: nothing.
    if (IsWindowSystemFramebuffer(d) && context->drawHolder != nullptr &&
        (context->drawHolder->changeStamp & kStampCountMask) != context->revalidationStamp)
        return false;
    return d->mapOperation != nullptr && d->mapOperation(context->drawHolder, d, mask) != 0;
}

namespace {

// depthPart: the depth part of a depth-stencil image, drawn as depth.
void DrawSurfaces(GLContext* context, PixelImageDescriptor* source, int32_t fragmentPath,
                  bool depthPart) {
    PixelContext& pixel = context->pixelStore;
    Framebuffer* d = ContextDrawFramebuffer(context);
    if (d == nullptr || source->formatToken >= kFormatTokenCount) return;
    const uint32_t formatClass = depthPart
                                     ? uint32_t{kFormatDepthComponent}
                                     : uint32_t{pixel.tokenLayout[source->formatToken].formatClass};
    const uint8_t type = pixel.tokenLayout[source->formatToken].typeIndex;
    FramebufferAttachment* depth = Attachment(d, kDepthSlot);
    FramebufferAttachment* stencil = Attachment(d, kStencilSlot);
    const uint32_t depthStencilBits =
        (depth != nullptr ? kDepthSlotBit : 0) | (stencil != nullptr ? kStencilSlotBit : 0);
    const bool zoomed = (pixel.transfer.transferFlags & kTransferPixelZoom) != 0;
    FramebufferAttachment* targets[kMaxDrawBuffers] = {};
    int targetCount = 0;
    uint32_t mask = DrawBuffersMask(context);
    // One pass writes both parts only into a packed depth-stencil surface;
    // a separate stencil buffer takes its own pass.
    const uint32_t depthToken = SurfaceToken(depth);
    const bool packed =
        depthToken == kTokenDepth24StencilSecond || depthToken == kTokenDepthFloatStencil;
    if (formatClass == kFormatDepthStencil &&
        (depth == nullptr || !packed ||
         (pixel.transfer.transferFlags & kDepthStencilSplitFlags) != 0)) {
        // Stencil part, then depth part, without per-fragment operations;
        // each element read in place.
        const PixelImageDescriptor saved = *source;
        const bool floatLayout = type != kTypeUnsignedInt24_8;
        source->formatToken = ClientToken(kFormatStencilIndex, kTypeUnsignedByte);
        source->pixels = static_cast<uint8_t*>(saved.pixels) + (floatLayout ? 4 : 0);
        DrawSurfaces(context, source, 0, false);
        *source = saved;
        if (floatLayout) source->formatToken = ClientToken(kFormatDepthComponent, kTypeFloat);
        DrawSurfaces(context, source, 0, true);
        *source = saved;
        return;
    }
    if (formatClass == kFormatDepthComponent || formatClass == kFormatDepthStencil) {
        mask |= depthStencilBits;
        targets[targetCount++] = depth;
    } else if (formatClass == kFormatStencilIndex) {
        mask |= depthStencilBits;
        targets[targetCount++] = stencil;
    } else {
        const ContextGLState& g = context->glState;
        if (IsEnabled(g, kEnableDepthTest) && depth != nullptr) mask |= kDepthSlotBit;
        if (IsEnabled(g, kEnableStencilTest) && stencil != nullptr) mask |= kStencilSlotBit;
        const DrawBufferState& db = context->drawBufferState;
        const int passes = fragmentPath != 0 ? std::min(db.count, 1) : std::min(db.count, 8);
        for (int i = 0; i < passes; ++i) targets[targetCount++] = Attachment(d, db.slots[i]);
    }
    if (mask == 0) return;
    if (!MapDrawFramebuffer(context, d, mask)) return;
    // The CPU writes depth and stencil in place: textures attached there sync
    // from the attachments before they are sampled, and the views the GPU
    // renders through (a texture's separate stencil and depth auxiliary
    // data) sync from the image before the next draw.
    if (formatClass == kFormatDepthComponent || formatClass == kFormatDepthStencil ||
        formatClass == kFormatStencilIndex) {
        if (formatClass != kFormatStencilIndex && depth != nullptr)
            FramebufferAttachment::LinkToTexture(depth);
        if (formatClass != kFormatDepthComponent && stencil != nullptr)
            FramebufferAttachment::LinkToTexture(stencil);
        context->stateWord |= kDirtyTextures | kDirtyDepthStencilSync;
    }
    SelectSpanSets(context, &d->format);
    LoadFragmentState(context, d);
    for (int k = 0; k < targetCount; ++k) {
        FramebufferAttachment* target = targets[k];
        // Fragments only need the placement: a missing target borrows a
        // mapped draw buffer's addressing, its pixels written by the stages
        // alone. Without fragments a missing target has nothing to write.
        if (Mapped(target) == nullptr && fragmentPath != 0) {
            target = nullptr;
            const DrawBufferState& db = context->drawBufferState;
            for (int i = 0; i < db.count && i < kMaxDrawBuffers && target == nullptr; ++i)
                if (Mapped(Attachment(d, db.slots[i])) != nullptr)
                    target = Attachment(d, db.slots[i]);
        }
        if (target == nullptr || Mapped(target) == nullptr) continue;
        PixelImageDescriptor clipped = *source;
        PixelImageDescriptor destination{};
        // Clamped colours (GL_TRUE, or GL_FIXED_ONLY without a float colour
        // buffer) end in [0, 1]: float and signed-normalized targets would
        // otherwise keep what their own range holds.
        const uint32_t clamp = (SurfaceFormatIsFloat(target->surface) ||
                                SurfaceFormatIsSignedNormalized(target->surface)) &&
                                       FragmentColorsClamped(context)
                                   ? 1
                                   : 0;
        const int placed = zoomed ? SetUpZoomedDestination(context, target, &clipped, &destination)
                                  : SetUpDestination(context, target, &clipped, &destination,
                                                     pixel.transfer.zoomY);
        if (placed == 2) continue;
        destination.srgbEncode = WritesSrgb(target->surface) ? 1 : 0;
        // The builders may point the destination at float rows; the padded
        // alpha is filled in the placed rectangle of the surface itself.
        const PixelImageDescriptor placedRectangle = destination;
        if (formatClass == kFormatDepthComponent) {
            SelectDepthDrawConversion(&pixel, &clipped, &destination,
                                      static_cast<uint32_t>(fragmentPath));
        } else if (formatClass == kFormatDepthStencil) {
            SelectDepthStencilDrawConversion(&pixel, &clipped, &destination);
        } else if (formatClass == kFormatStencilIndex) {
            BuildStencilDrawPipeline(&pixel, &clipped, &destination);
        } else {
            pixel.builders.drawPixels(&pixel, &clipped, &destination,
                                      static_cast<uint32_t>(fragmentPath));
        }
        RunCurrentChain(&pixel, &clipped, &destination, clamp);
        // An RGB signed target stored in an RGBA layout keeps alpha 1 (GL's
        // RGB base format has no alpha), whatever alpha the pixels carry.
        const SurfaceFormatDescriptor* format = target->surface->GetFormat();
        if (formatClass != kFormatDepthComponent && formatClass != kFormatDepthStencil &&
            formatClass != kFormatStencilIndex && IsPaddedSignedRgb(format))
            FillPaddedAlpha(format, static_cast<uint8_t*>(placedRectangle.pixels),
                            placedRectangle.width, placedRectangle.height,
                            placedRectangle.rowStride);
        ReleaseZoomRunTables(&pixel);
        if (pixel.pendingError != 0) {
            RecordGLError(context, pixel.pendingError);
            pixel.pendingError = 0;
        }
    }
    if (d->unmapOperation != nullptr) d->unmapOperation(context->drawHolder, d, 0);
}

}  // namespace

void DrawPixelsToSurfaces(GLContext* context, PixelImageDescriptor* source, int32_t fragmentPath) {
    DrawSurfaces(context, source, fragmentPath, false);
}
