#include "gl/pixel/pixel_commands.h"

#include <GL/glext.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

#include "dri/drawable.h"
#include "gl/arb/fixed_function_math_tables.h"
#include "gl/core/buffer_object.h"
#include "gl/core/clear_entry_points.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/core/state_validation.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/feedback/feedback_tokens.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/meta/variants/raster_rectangles.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/fragment/draw_surfaces.h"
#include "gl/pixel/paths/hardware_jobs.h"
#include "gl/pixel/paths/mapped_reads.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "gl/query/conditional_render.h"
#include "gl/query/query_objects.h"
#include "gl/texture/storage/texture_argument_checks.h"
#include "gl/texture/storage/texture_upload.h"
#include "hw/copy_pixels.h"
#include "hw/hw_draw.h"

namespace {

constexpr int kFlushForPixels = 5;
constexpr uint32_t kAccumulationBit = 1u << kAccumulationSlot;

FramebufferAttachment* Usable(const Framebuffer* framebuffer, int slot) {
    if (framebuffer == nullptr || slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    FramebufferAttachment* a = framebuffer->attachments[slot];
    return a != nullptr && a->surface != nullptr ? a : nullptr;
}

// A user framebuffer with more than one sample per pixel.
bool MultisampledUserFramebuffer(const Framebuffer* framebuffer) {
    if (framebuffer == nullptr || IsWindowSystemFramebuffer(framebuffer)) return false;
    for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
        const FramebufferAttachment* a = Usable(framebuffer, slot);
        if (a != nullptr && a->surface->sampleCount > 1) return true;
    }
    return false;
}

// The read framebuffer's validation and completeness; false when the
// command ends (the error recorded).
bool ReadFramebufferReady(GLContext* context) {
    if ((context->stateWord & kDirtyReadFramebuffer) != 0 &&
        !FramebufferUsable(ValidateFramebufferForUse(context, GL_READ_FRAMEBUFFER, false)))
        return false;
    const Framebuffer* read = ContextReadFramebuffer(context);
    if (read == nullptr) return false;
    if (read->complete == 0) {
        RecordGLError(context, IsWindowSystemFramebuffer(read) ? GL_OUT_OF_MEMORY
                                                               : GL_INVALID_FRAMEBUFFER_OPERATION);
        return false;
    }
    return true;
}

// Some draw buffer takes colour: a raster rectangle writes every draw
// buffer, not the first alone.
bool AnyDrawBufferWritten(const GLContext* context) {
    const DrawBufferState& db = context->drawBufferState;
    for (int i = 0; i < std::min(db.count, 8); ++i)
        if (db.slots[i] >= 0 && context->glState.colorMask.maskClass[i] != 2) return true;
    return false;
}

// The 3D pipeline counts no samples for pixels that write no colour: while
// an occlusion query is active such pixels take the software path, which
// counts them.
bool SamplesCountedOnCpu(const GLContext* context) {
    return context->activeQueries.occlusion != nullptr && !AnyDrawBufferWritten(context);
}

bool BlendingOnSomeTarget(const GLContext* context) {
    const int count = std::clamp(context->drawBufferState.count, 0, 8);
    return (context->glState.enables.blendEnables & ((1u << count) - 1u)) != 0;
}

// The fog factor of the raster position's distance.
float RasterFogFactor(const ContextGLState& g) {
    const float d = g.rasterPosition.distance;
    const FogState& fog = g.fog;
    if (fog.mode == 0) {
        const float f = (fog.end - d) * fog.reciprocalRange;
        return f < 0.0f ? 0.0f : std::min(f, 1.0f);
    }
    float x = fog.density * d;
    if (fog.mode == 2) x *= x;
    return FogExpFactor(x);
}

// Steps 1 and 2 of the raster commands: false ends the command silently.
bool RasterGate(GLContext* context) {
    if (IsEnabled(context->glState, kEnableRasterizerDiscard)) return false;
    return ConditionalRenderAllows(context);
}

// Steps 4 to 10 of the raster commands (steps 3 and 9, the read-framebuffer
// checks of glCopyPixels, by the caller); false when the command ends.
bool RasterChecks(GLContext* context, bool copy) {
    if (!DrawFramebufferReady(context, kDirtyDrawFramebuffer | kDirtyDepthStencilSync))
        return false;
    if (!StateEntryPrologue(context)) return false;
    if (context->glState.rasterPosition.valid == 0) return false;
    // The pixel paths program the hardware themselves: the state a draw
    // needs is made current first, and the next draw validates again.
    if ((context->stateWord & context->validation.activeGroupMask) != 0)
        ValidateDerivedStateForDraw(context);
    context->stateWord |= 0xFF;
    if (copy && MultisampledUserFramebuffer(ContextReadFramebuffer(context))) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    if (IntegerDrawBufferWithoutShader(context)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    return true;
}

// The active store for a draw: the caller's, or a copy of the unpack store.
class ActiveUnpackStore {
  public:
    explicit ActiveUnpackStore(GLContext* context) : pixel_(context->pixelStore) {
        if (pixel_.current == nullptr) {
            copy_ = pixel_.unpack;
            pixel_.current = &copy_;
        }
    }
    ~ActiveUnpackStore() { pixel_.current = nullptr; }

  private:
    PixelContext& pixel_;
    PixelStoreState copy_{};
};

// Describes the client image through the active store and draws it on the
// CPU path.
void DrawClientImage(GLContext* context, GLsizei width, GLsizei height, int32_t format,
                     int32_t type, const void* pixels, int32_t kind) {
    PixelImageDescriptor image{};
    if (!DescribeClientPixelImage(context, &image, width, height, static_cast<uint32_t>(type),
                                  static_cast<uint32_t>(format), nullptr, pixels)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    DrawPixelsToSurfaces(context, &image, kind);
}

// The colour rectangle: within GL_MAX_TEXTURE_SIZE, drawn on the CPU path.
// The fragments a pixel command keeps on the software path count as the
// samples an active occlusion query sees (the GPU paths count their own).
class CpuSamplesForQuery {
  public:
    explicit CpuSamplesForQuery(GLContext* context)
        : context_(context), start_(context->pixelStore.fragmentsPassed) {}
    ~CpuSamplesForQuery() {
        const uint64_t passed = context_->pixelStore.fragmentsPassed - start_;
        if (passed != 0) AddCpuSamplesToOcclusionQuery(context_, passed);
    }
    CpuSamplesForQuery(const CpuSamplesForQuery&) = delete;
    CpuSamplesForQuery& operator=(const CpuSamplesForQuery&) = delete;

  private:
    GLContext* context_;
    uint64_t start_;
};

void DrawColorPixelRectangle(GLContext* context, GLsizei width, GLsizei height, int32_t format,
                             int32_t type, const void* pixels, int32_t kind) {
    const int32_t limit = context->pixelStore.maxTextureSize;
    if (width > limit || height > limit) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (DrawPixelsThroughRenderSurface(context, kind, width, height, format, type, pixels)) return;
    DrawClientImage(context, width, height, format, type, pixels, kind);
}

// The bitmap as a colour-index image whose 1 bits take the raster colour
// and whose 0 bits leave no fragment; the zoom, transfer flags and index
// maps of the context are saved around the draw.
void DrawBitmapImage(GLContext* context, GLsizei width, GLsizei height, const void* bitmap,
                     float xorig, float yorig) {
    PixelContext& pixel = context->pixelStore;
    RasterPositionState& raster = context->glState.rasterPosition;
    raster.position[0] = static_cast<float>(std::floor(double{raster.position[0]} - xorig));
    raster.position[1] = static_cast<float>(std::floor(double{raster.position[1]} - yorig));
    // Bytes in their natural order, rows starting on a byte: the 3D
    // pipeline draws the bits as polygon-stipple tiles, unless it declines.
    const PixelStoreState& active = pixel.current != nullptr ? *pixel.current : pixel.unpack;
    if (!SamplesCountedOnCpu(context) && active.swapBytes == 0 && active.lsbFirst == 0 &&
        active.skipPixels % 8 == 0 && DrawBitmapAtRasterPos(context, width, height, bitmap) != 0) {
        return;
    }
    // The CPU path moves the skip bits of the active store when it clips
    // columns: a copy keeps that away from the context's unpack store.
    const bool ownStore = pixel.current == nullptr;
    PixelStoreState store = pixel.unpack;
    if (ownStore) pixel.current = &store;
    const PixelTransferState savedTransfer = pixel.transfer;
    PixelMap saved[4];
    uint32_t entries[4][2];
    for (int c = 0; c < 4; ++c) {
        saved[c] = pixel.maps[kMapIToR + c];
        const float low = c == 3 ? -1.0f : 0.0f, high = raster.color[c];
        std::memcpy(&entries[c][0], &low, 4);
        std::memcpy(&entries[c][1], &high, 4);
        pixel.maps[kMapIToR + c] = PixelMap{2, entries[c]};
    }
    pixel.transfer.zoomX = pixel.transfer.zoomY = 1.0f;
    pixel.transfer.transferFlags &= ~(kTransferIndexShiftOffset | kTransferPixelZoom);
    pixel.fragmentPath.discardNegativeAlpha = 1;
    const int32_t kind = ColorRasterFragmentKind(context);
    if (kind != -1) DrawColorPixelRectangle(context, width, height, 0, kTypeBitmap, bitmap, 1);
    pixel.fragmentPath.discardNegativeAlpha = 0;
    for (int c = 0; c < 4; ++c) pixel.maps[kMapIToR + c] = saved[c];
    pixel.transfer = savedTransfer;
    if (ownStore) pixel.current = nullptr;
}

}  // namespace

int32_t ColorRasterFragmentKind(GLContext* context) {
    const ContextGLState& g = context->glState;
    const Framebuffer* d = ContextDrawFramebuffer(context);
    const bool hasDepth = d != nullptr && d->format.hasDepth != 0;
    const bool hasStencil = d != nullptr && d->format.hasStencil != 0;
    bool tested = IsEnabled(g, kEnableAlphaTest) || (IsEnabled(g, kEnableDepthTest) && hasDepth) ||
                  (IsEnabled(g, kEnableStencilTest) && hasStencil);
    const bool written = AnyDrawBufferWritten(context);
    int32_t kind = -1;
    if (written) {
        kind = 1;
        if (context->drawBufferState.count <= 1 && !ColorSumActive(g) &&
            g.colorMask.maskClass[0] == 0) {
            kind = 0;
            tested = tested || IsEnabled(g, kEnableFog) || IsEnabled(g, kEnableColorLogicOp);
        }
    }
    if (IsEnabled(g, kEnableFog))
        context->pixelStore.fragmentPath.rasterFogFactor = RasterFogFactor(g);
    // Fragments an active occlusion query counts take the per-fragment paths
    // (the 3D pipeline's rectangles or the software path), even when none
    // is written: the pixel copy and upload jobs count nothing.
    if (tested || BlendingOnSomeTarget(context) || context->activeQueries.occlusion != nullptr)
        kind = 1;
    if (kind != -1 && g.enables.anyTextureEnabled != 0 &&
        (written || IsEnabled(g, kEnableAlphaTest)))
        kind = 2;
    return kind;
}

int32_t DepthRasterFragmentKind(GLContext* context) {
    const ContextGLState& g = context->glState;
    const Framebuffer* d = ContextDrawFramebuffer(context);
    int32_t kind = -1;
    if (IsEnabled(g, kEnableDepthTest) && d != nullptr && d->format.hasDepth != 0 &&
        g.depth.writeMask != 0)
        kind = g.depth.function == 7 ? 0 : 1;
    if ((IsEnabled(g, kEnableStencilTest) && d != nullptr && d->format.hasStencil != 0) ||
        IsEnabled(g, kEnableAlphaTest))
        kind = 1;
    const bool written = AnyDrawBufferWritten(context);
    if (written) kind = 1;
    if (kind != -1 && g.enables.anyTextureEnabled != 0 &&
        (written || IsEnabled(g, kEnableAlphaTest)))
        kind = 2;
    return kind;
}

int32_t StencilRasterFragmentKind(GLContext* context) {
    const ContextGLState& g = context->glState;
    const int face = IsEnabled(g, kEnableStencilTwoSide) ? kStencilActiveFront : kStencilFront;
    const uint32_t m = static_cast<uint32_t>(g.stencil.faces[face].writeMask);
    const Framebuffer* d = ContextDrawFramebuffer(context);
    const uint32_t bits = d != nullptr ? StencilBitMask(d) : 0;
    if ((m & bits) == 0) return -1;
    return (m & bits) == bits ? 0 : 1;
}

// Green, blue, alpha and luminance integer reads: the framebuffer's pixels
// as RGBA integers of the call's type, then GL's channels of those into the
// client image.
static void ReadPlacedPixels(GLContext* context, const ClientPlacement& placement, int32_t type,
                             const PixelImageDescriptor& image, int32_t x, int32_t y) {
    const int32_t bytes = PlainTypeBytes(type);
    if (bytes == 0) return;
    PixelImageDescriptor rgba = image;
    rgba.formatToken = ClientToken(kFormatRgbaInteger, static_cast<uint32_t>(type));
    rgba.pixelStep = 4 * bytes;
    rgba.rowStride = rgba.pixelStep * image.width;
    std::unique_ptr<uint8_t[]> texels(
        new (std::nothrow) uint8_t[static_cast<size_t>(rgba.rowStride) * image.height]());
    if (texels == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    rgba.pixels = texels.get();
    ReadPixelsFromMappedSurface(context, &rgba, x, y);
    ExtractPlacedClientImage(placement, type, rgba, image);
}

void ReadPixelsCore(GLContext* context, GLint x, GLint y, GLsizei width, GLsizei height,
                    GLenum format, GLenum type, int64_t bufSize, void* pixels) {
    if (!ReadFramebufferReady(context)) return;
    if (!StateEntryPrologue(context)) return;
    if (context->request.es != 0) {
        if (const GLenum error = ValidateEsReadPixelsFormat(context, format, type)) {
            RecordGLError(context, error);
            return;
        }
    }
    int32_t f = static_cast<int32_t>(format), t = static_cast<int32_t>(type);
    if (const GLenum error = ValidatePixelFormatArgs(context, &f, &t, kPixelOpReadPixels)) {
        RecordGLError(context, error);
        return;
    }
    const Framebuffer* read = ContextReadFramebuffer(context);
    if (MultisampledUserFramebuffer(read)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    FramebufferAttachment* source = nullptr;
    if (f == kFormatDepthComponent) {
        source = Usable(read, kDepthSlot);
    } else if (f == kFormatDepthStencil) {
        source = Usable(read, kStencilSlot) != nullptr ? Usable(read, kDepthSlot) : nullptr;
    } else if (f == kFormatStencilIndex) {
        source = Usable(read, kStencilSlot);
    } else {
        source = ReadBufferAttachment(context);
    }
    if (source == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (context->request.es == 0 && f != kFormatStencilIndex &&
        SurfaceFormatIsInteger(source->surface) != IsIntegerClientFormatIndex(f) &&
        f != kFormatDepthComponent && f != kFormatDepthStencil) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (width == 0 || height == 0) return;
    const void* data = pixels;
    if (const GLenum error = ResolveClientImageBuffer(
            context, kPixelPackBufferIndex, kPackDirection, width, height, static_cast<uint32_t>(t),
            static_cast<uint32_t>(f), true, &data)) {
        RecordGLError(context, error);
        return;
    }
    PixelContext& pixel = context->pixelStore;
    pixel.current = &pixel.pack;
    // The client buffer must hold the whole image as the store lays it out
    // (an image past 64 bits never fits), and every row at its full stride
    // past the skips.
    const uint64_t extent =
        ComputeClientImageSize(context, kPackDirection, width, height, 1, static_cast<uint32_t>(t),
                               static_cast<uint32_t>(f));
    if (extent > static_cast<uint64_t>(bufSize)) {
        pixel.current = nullptr;
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    PixelImageDescriptor image{};
    if (!DescribeClientPixelImage(context, &image, width, height, static_cast<uint32_t>(t),
                                  static_cast<uint32_t>(f), nullptr, data)) {
        pixel.current = nullptr;
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const uint64_t skip = static_cast<uint64_t>(static_cast<const uint8_t*>(image.pixels) -
                                                static_cast<const uint8_t*>(data));
    const uint64_t need =
        static_cast<uint64_t>(height) *
            static_cast<uint64_t>(std::abs(static_cast<int64_t>(image.rowStride))) +
        skip;
    if (need > static_cast<uint64_t>(bufSize)) {
        pixel.current = nullptr;
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    const GLenum mode = context->glState.renderMode;
    // Without a pack buffer a null address has no storage to receive the
    // pixels: nothing is read.
    const ClientPlacement placement = ClientPlacementOf(format);
    if ((mode == GL_RENDER || mode == GL_FEEDBACK) && data != nullptr && placement.count > 0) {
        ReadPlacedPixels(context, placement, t, image, x, y);
    } else if ((mode == GL_RENDER || mode == GL_FEEDBACK) && data != nullptr) {
        ReadPxOperation operation(context, x, y, width, height, f, t,
                                  reinterpret_cast<uintptr_t>(image.pixels), source);
        // Identical layouts are copied row by row, colour conversions and
        // depth and stencil reads run on the GPU where its paths take them;
        // the rest reads on the CPU.
        const int32_t path = operation.WhichPxFuncToCall();
        void* client = const_cast<void*>(data);
        bool done;
        if (path == kPathMemcpy)
            done = ReadPixelsByMemcpy(context, source, x, y, width, height,
                                      operation.destinationToken, client);
        else if (path == kPathDepthStencil)
            done = ReadDepthStencilPixelsOnGpu(&operation, client);
        else
            done = ReadColorPixelsOnGpu(&operation, client);
        if (!done) ReadPixelsFromMappedSurface(context, &image, x, y);
    }
    pixel.current = nullptr;
}

namespace gl {

void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                  void* pixels) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    ReadPixelsCore(context, x, y, width, height, format, type, INT64_MAX, pixels);
}

void glReadnPixelsARB(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type,
                      GLsizei bufSize, void* data) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ReadPixelsCore(context, x, y, width, height, format, type, bufSize, data);
}

void glDrawPixels(GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !RasterGate(context) || !RasterChecks(context, false)) return;
    const CpuSamplesForQuery counted(context);
    int32_t f = static_cast<int32_t>(format), t = static_cast<int32_t>(type);
    if (const GLenum error = ValidatePixelFormatArgs(context, &f, &t, kPixelOpDrawPixels)) {
        RecordGLError(context, error);
        return;
    }
    if (width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (width == 0 || height == 0) return;
    const PixelTransferState& transfer = context->pixelStore.transfer;
    if (transfer.zoomX * transfer.zoomY == 0.0f) return;
    int32_t kind;
    if (f == kFormatDepthComponent) {
        kind = DepthRasterFragmentKind(context);
    } else if (f == kFormatDepthStencil) {
        kind = DepthRasterFragmentKind(context) == -1 ? -1 : 0;
    } else if (f == kFormatStencilIndex) {
        kind = StencilRasterFragmentKind(context);
    } else {
        kind = ColorRasterFragmentKind(context);
    }
    if (kind == -1) return;
    const void* data = pixels;
    if (const GLenum error = ResolveClientImageBuffer(
            context, kPixelUnpackBufferIndex, kUnpackDirection, width, height,
            static_cast<uint32_t>(t), static_cast<uint32_t>(f), true, &data)) {
        RecordGLError(context, error);
        return;
    }
    ActiveUnpackStore store(context);
    const GLenum mode = context->glState.renderMode;
    if (mode == GL_FEEDBACK) WriteDrawPixelToken(context);
    // A null image without an unpack buffer has no pixels to draw.
    if (mode != GL_RENDER || data == nullptr) return;
    if (f == kFormatDepthComponent || f == kFormatDepthStencil || f == kFormatStencilIndex) {
        // Depth and stencil images the GPU can write draw there; everything
        // else draws on the CPU.
        const Framebuffer* d = ContextDrawFramebuffer(context);
        if (FramebufferAttachment* target =
                Usable(d, f == kFormatStencilIndex ? kStencilSlot : kDepthSlot)) {
            DrawPxOperation operation(context, 0, 0, width, height, f, t,
                                      reinterpret_cast<uintptr_t>(data),
                                      AttachmentFormatToken(target), target);
            operation.WhichPxFuncToCall();
            if (DrawDepthStencilPixelsOnGpu(&operation, data, kind)) return;
        }
        DrawClientImage(context, width, height, f, t, data, kind);
    } else
        DrawColorPixelRectangle(context, width, height, f, t, data, kind);
}

}  // namespace gl

namespace {
// glCopyPixels of depth or stencil on the GPU depth/stencil jobs: a read
// job of the source's layout (GL_DEPTH_STENCIL copies both) and a draw job
// into the destination at the first pixel whose centre the raster position
// (rx, ry) covers, both copies; true when they copied. Copies under a depth
// or stencil transfer (which the two jobs would both apply) and copies the
// choosers keep off path 5 are left to the other paths.
bool CopyDepthStencilOnGpu(GLContext* context, int32_t x, int32_t y, int32_t width, int32_t height,
                           GLenum type, int32_t kind, FramebufferAttachment* source,
                           FramebufferAttachment* destination, float rx, float ry) {
    if (type == GL_DEPTH_STENCIL && DepthRasterFragmentKind(context) != 0) return false;
    const uint32_t changes =
        kTransferDepthScaleBias | kTransferIndexShiftOffset | kTransferMapStencil;
    if ((context->pixelStore.transfer.transferFlags & changes) != 0) return false;
    const uint32_t from = AttachmentFormatToken(source), to = AttachmentFormatToken(destination);
    if (from == kNoToken || to == kNoToken) return false;
    const int32_t format = type == GL_DEPTH     ? kFormatDepthComponent
                           : type == GL_STENCIL ? kFormatStencilIndex
                                                : kFormatDepthStencil;
    const bool both = format == kFormatDepthStencil;
    const int32_t readType =
        both ? int32_t{kTypeUnsignedInt24_8} : TokenLayoutTable[from].typeIndex;
    const int32_t drawType = both ? int32_t{kTypeUnsignedInt24_8} : TokenLayoutTable[to].typeIndex;
    const double px = std::ceil(double{rx} - 0.5), py = std::ceil(double{ry} - 0.5);
    if (!(std::fabs(px) <= INT32_MAX && std::fabs(py) <= INT32_MAX)) return false;
    ReadPxOperation read(context, x, y, width, height, format, readType, 0, source);
    DrawPxOperation draw(context, static_cast<int32_t>(px), static_cast<int32_t>(py), width, height,
                         format, drawType, 0, to, destination);
    read.kind = draw.kind = kCopyPixelsOperation;
    if (read.WhichPxFuncToCall() != kPathDepthStencil ||
        draw.WhichPxFuncToCall() != kPathDepthStencil)
        return false;
    // The raster position the jobs check their rectangle against.
    RasterPositionState& position = context->glState.rasterPosition;
    const float keepX = position.position[0], keepY = position.position[1];
    position.position[0] = rx;
    position.position[1] = ry;
    const bool copied = CopyDepthStencilPixelsOnGpu(&read, &draw, kind);
    position.position[0] = keepX;
    position.position[1] = keepY;
    return copied;
}
}  // namespace

namespace gl {

void glCopyPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum type) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !RasterGate(context) || !ReadFramebufferReady(context) ||
        !RasterChecks(context, true))
        return;
    const CpuSamplesForQuery counted(context);
    const Framebuffer* read = ContextReadFramebuffer(context);
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    int32_t kind = 0;
    FramebufferAttachment* source = nullptr;
    FramebufferAttachment* destination = nullptr;
    switch (type) {
        case GL_COLOR: {
            kind = ColorRasterFragmentKind(context);
            source = ReadBufferAttachment(context);
            // The first draw buffer's attachment receives the copy.
            const DrawBufferState& db = context->drawBufferState;
            destination = db.count > 0 ? Usable(draw, db.slots[0]) : nullptr;
            break;
        }
        case GL_DEPTH:
            kind = DepthRasterFragmentKind(context);
            source = Usable(read, kDepthSlot);
            destination = Usable(draw, kDepthSlot);
            break;
        case GL_STENCIL:
            kind = StencilRasterFragmentKind(context);
            source = Usable(read, kStencilSlot);
            destination = Usable(draw, kStencilSlot);
            break;
        case GL_DEPTH_STENCIL:
            source = Usable(read, kDepthSlot);
            destination = Usable(draw, kDepthSlot);
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    if (width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (width == 0 || height == 0) return;
    const PixelTransferState& transfer = context->pixelStore.transfer;
    if (transfer.zoomX * transfer.zoomY == 0.0f) return;
    if (type == GL_COLOR && destination == nullptr && source != nullptr) return;  // nothing drawn
    if (source == nullptr || destination == nullptr || source->slotBit == 0 ||
        destination->slotBit == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (kind == -1) return;
    const int32_t in[4] = {x, y,
                           static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, INT32_MAX)),
                           static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, INT32_MAX))};
    int32_t out[4] = {};
    const int clip = ClipRectToSurface(read->width, read->height, in, out);
    if (clip == 2) return;
    int64_t dx = 0, dy = 0;
    if (clip == 1) {
        dx = int64_t{out[0]} - x;
        dy = int64_t{out[1]} - y;
        x = out[0];
        y = out[1];
        width = out[2] - out[0];
        height = out[3] - out[1];
    }
    const RasterPositionState& raster = context->glState.rasterPosition;
    const float rasterX = raster.position[0], rasterY = raster.position[1];
    const GLenum mode = context->glState.renderMode;
    if (mode == GL_FEEDBACK) WriteCopyPixelToken(context);
    if (mode != GL_RENDER) return;
    if (type != GL_COLOR &&
        CopyDepthStencilOnGpu(context, x, y, width, height, type, kind, source, destination,
                              static_cast<float>(rasterX + dx * transfer.zoomX),
                              static_cast<float>(rasterY + dy * transfer.zoomY)))
        return;
    CopyPxOperation operation(context, x, y, width, height, GL_COLOR, source);
    if (type == GL_COLOR) operation.WhichPxFuncToCall();
    // The GPU copies, when they apply and draw: the colour job of the
    // chosen path first, then the rectangle copy of the 3D pipeline. A
    // source clipped on its low sides moves the destination by as much.
    RasterPositionState& position = context->glState.rasterPosition;
    const auto drawnAtCopyPosition = [&](auto copy) {
        position.position[0] = static_cast<float>(rasterX + dx * transfer.zoomX);
        position.position[1] = static_cast<float>(rasterY + dy * transfer.zoomY);
        const bool drawn = copy();
        position.position[0] = rasterX;
        position.position[1] = rasterY;
        return drawn;
    };
    if (type == GL_COLOR &&
        drawnAtCopyPosition([&] { return CopyColorPixelsOnGpu(&operation, kind); }))
        return;
    if (!SamplesCountedOnCpu(context) && CanCopyPixelsThroughRaster(context, type) != 0 &&
        drawnAtCopyPosition(
            [&] { return CopyPixelsThroughRaster(context, x, y, width, height) != 0; }))
        return;
    CopyPixelsThroughClientMemory(context, x, y, width, height, type, kind,
                                  static_cast<float>(rasterX + dx * transfer.zoomX),
                                  static_cast<float>(rasterY + dy * transfer.zoomY));
}

void glBitmap(GLsizei width, GLsizei height, GLfloat xorig, GLfloat yorig, GLfloat xmove,
              GLfloat ymove, const GLubyte* bitmap) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !RasterGate(context) || !RasterChecks(context, false)) return;
    const CpuSamplesForQuery counted(context);
    if (width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    RasterPositionState& raster = context->glState.rasterPosition;
    const float rasterX = raster.position[0], rasterY = raster.position[1];
    const void* data = bitmap;
    if (const GLenum error =
            ResolveClientImageBuffer(context, kPixelUnpackBufferIndex, kUnpackDirection, width,
                                     height, kTypeBitmap, 0, false, &data)) {
        RecordGLError(context, error);
        return;
    }
    const GLenum mode = context->glState.renderMode;
    if (mode == GL_RENDER && data != nullptr && width != 0 && height != 0)
        DrawBitmapImage(context, width, height, data, xorig, yorig);
    else if (mode == GL_FEEDBACK)
        WriteBitmapToken(context);
    raster.position[0] = rasterX + xmove;
    raster.position[1] = rasterY + ymove;
}

void glAccum(GLenum op, GLfloat value) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !RasterGate(context)) return;
    if (!StateEntryPrologue(context)) return;
    Framebuffer* d = ContextDrawFramebuffer(context);
    FramebufferAttachment* accumulation = Usable(d, kAccumulationSlot);
    if (accumulation == nullptr || d->format.hasAccum == 0 ||
        context->readHolder != context->drawHolder) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    SelectSpanSets(context, &d->format);
    FramebufferAttachment* readBuffer = ReadBufferAttachment(context);
    PixelContext& pixel = context->pixelStore;
    FragmentPathState& f = pixel.fragmentPath;
    int index;
    uint32_t mask = kAccumulationBit;
    switch (op) {
        case GL_ACCUM:
        case GL_LOAD:
            index = op == GL_ACCUM ? 0 : 1;
            mask = readBuffer != nullptr ? readBuffer->slotBit | kAccumulationBit : 0;
            break;
        case GL_RETURN: {
            index = 4;
            const DrawBufferState& db = context->drawBufferState;
            for (int i = 0; i < db.count && i < kMaxDrawBuffers; ++i)
                if (db.slots[i] >= 0 && db.slots[i] < kFramebufferSlotCount)
                    mask |= 1u << db.slots[i];
            break;
        }
        case GL_MULT:
            index = 2;
            break;
        case GL_ADD:
            index = 3;
            break;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return;
    }
    if (mask == 0) return;
    if (!MapDrawFramebuffer(context, d, mask)) return;
    AccumulationTargets& t = f.accumulation;
    t = AccumulationTargets{};
    t.accumulation = reinterpret_cast<uint8_t*>(accumulation->mappedLayerAddress);
    t.accumulationPitch = accumulation->pitch;
    t.accumulationBytesPerPixel = AttachmentPixelBytes(accumulation);
    if (readBuffer != nullptr) {
        t.read = reinterpret_cast<uint8_t*>(readBuffer->mappedLayerAddress);
        t.readPitch = readBuffer->pitch;
        t.readBytesPerPixel = AttachmentPixelBytes(readBuffer);
    }
    t.framebufferHeight = d->height;
    t.yInverted = Framebuffer::IsYInverted(d, context) ? 1 : 0;
    t.dither = IsEnabled(context->glState, kEnableDither);
    t.anyChannelWritten = context->glState.colorMask.anyChannelWritten;
    // The draw buffers of GL_RETURN, each with its own write mask.
    const DrawBufferState& db = context->drawBufferState;
    f.colorTargetCount = std::clamp(db.count, 0, 8);
    for (int i = 0; i < f.colorTargetCount; ++i) {
        ColorTarget& target = f.colorTargets[i];
        target = ColorTarget{};
        const FramebufferAttachment* a = Usable(d, db.slots[i]);
        if (a == nullptr || a->mappedLayerAddress == 0) continue;
        target.pixels = reinterpret_cast<uint8_t*>(a->mappedLayerAddress);
        target.pitch = a->pitch;
        target.bytesPerPixel = AttachmentPixelBytes(a);
        const uint8_t* on = context->glState.colorMask.channels[i];
        const bool rgb565 = f.colorLayout == kLayoutRgb565;
        const uint32_t bits[4] = {rgb565                          ? 0xF800u
                                  : f.colorLayout == kLayoutBgra8 ? 0xFF0000u
                                                                  : 0xFFu,
                                  rgb565 ? 0x07E0u : 0xFF00u,
                                  rgb565                          ? 0x001Fu
                                  : f.colorLayout == kLayoutBgra8 ? 0xFFu
                                                                  : 0xFF0000u,
                                  rgb565 ? 0u : 0xFF000000u};
        for (int c = 0; c < 4; ++c)
            if (on[c] != 0) target.maskWord |= bits[c];
    }
    int64_t area[4];
    GetDrawAreaRows(context, area);
    if (area[0] < area[2] && area[1] < area[3] && f.accumulationOperations[index] != nullptr)
        f.accumulationOperations[index](
            &pixel, static_cast<int32_t>(area[0]), static_cast<int32_t>(area[1]),
            static_cast<int32_t>(area[2]), static_cast<int32_t>(area[3]), value);
    d->unmapOperation(context->drawHolder, d, 0);
}

}  // namespace gl

void (*FindPixelCommandEntryPoint(const char* name))() {
    using Entry = void (*)();
    static const struct {
        const char* name;
        Entry entry;
    } kEntries[] = {
        {"glReadPixels", reinterpret_cast<Entry>(&gl::glReadPixels)},
        {"glReadnPixelsARB", reinterpret_cast<Entry>(&gl::glReadnPixelsARB)},
        {"glReadnPixelsEXT", reinterpret_cast<Entry>(&gl::glReadnPixelsARB)},
        {"glDrawPixels", reinterpret_cast<Entry>(&gl::glDrawPixels)},
        {"glCopyPixels", reinterpret_cast<Entry>(&gl::glCopyPixels)},
        {"glBitmap", reinterpret_cast<Entry>(&gl::glBitmap)},
        {"glAccum", reinterpret_cast<Entry>(&gl::glAccum)},
    };
    for (const auto& e : kEntries)
        if (std::strcmp(e.name, name) == 0) return e.entry;
    return nullptr;
}
