#include "hw/aux_surface_sync.h"

#include <algorithm>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/hiz_record.h"
#include "gl/meta/internal_operations.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/clear_depth_stencil.h"
#include "hw/render_target_states.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

constexpr int32_t kSyncOffCopies = 1 << 0;
constexpr int32_t kSyncOffSeparateDepth = 1 << 1;
constexpr int32_t kSyncOffBlits = 1 << 2;
constexpr uint32_t kCopyFormat = 323;
constexpr uint32_t kSeparateDepthSurfaceFormat = 0xD8;
constexpr uint32_t kDepthSurfaceFormat = 0x85;
constexpr uint32_t kBlitMaskColor = 1;
constexpr int32_t kBlitModeResolve = 2;
// Internal kernels of the copies.
constexpr int32_t kKernelSeparateDepthCopy = 0;
constexpr int32_t kKernelSeparateDepthCopyMultisample = 35;
constexpr int32_t kKernelAttachmentCopyBack = 60;
constexpr int32_t kKernelMultisampleBack4x = 61;
constexpr int32_t kKernelMultisampleBack = 62;
constexpr int32_t kKernelAttachmentCopy = 63;
constexpr int32_t kKernelMultisampleCopy4x = 64;
constexpr int32_t kKernelMultisampleCopy = 65;
constexpr int32_t kKernelStencilToSeparate = 66;
constexpr int32_t kKernelStencilFromSeparate = 69;
// The templates a copy's destination and source start from.
constexpr int kDestinationTemplate = 0;
constexpr int kSourceTemplate = 1;

bool SyncSwitchedOff(int32_t bit) {
    return (GetIntSetting(Setting::ZIV_disableResolveMask) & bit) != 0;
}

bool HasLayout(const OsBuffer* buffer) {
    return buffer != nullptr && buffer->layout != nullptr;
}

int BlitWhole(GLContext* context, FramebufferAttachment* source,
              FramebufferAttachment* destination) {
    AttachmentBlit blit{};
    blit.source = source;
    blit.destination = destination;
    blit.sourceRect[2] = source->width;
    blit.sourceRect[3] = source->height;
    blit.destinationRect[2] = destination->width;
    blit.destinationRect[3] = destination->height;
    blit.mask = kBlitMaskColor;
    blit.filter = GL_NEAREST;
    blit.mode = kBlitModeResolve;
    return BlitAttachments(context, blit) ? 0 : kBlitResolveFailed;
}

// A 2D copy view of a resource from one of the internal templates: format,
// size, the layout's pitch and tiling bits (with `stateFlag` also its
// surface-state flag) and the resource's cache policy.
void StartCopyView(uint32_t state[8], int templateIndex, const OsBuffer* buffer, uint32_t format,
                   uint32_t width, uint32_t height, bool stateFlag) {
    std::memcpy(state, InternalSurfaceStateTemplate(templateIndex),
                kInternalSurfaceStateWords * sizeof(uint32_t));
    const SurfaceLayout* layout = buffer->layout;
    SetSurfaceStateField(state, 0, 29, 3, kSurfaceType2D);
    SetSurfaceStateField(state, 0, 18, 10, format);
    SetSurfaceStateField(state, 0, 14, 1, ResourceIsTiled(layout));
    SetSurfaceStateField(state, 0, 13, 1, ResourceIsYTiled(layout));
    if (stateFlag) {
        SetSurfaceStateField(state, 0, 10, 1, SurfaceStateArraySpacing(layout));
    }
    SetSurfaceStateField(state, 2, 0, 14, std::max(width, 1u) - 1);
    SetSurfaceStateField(state, 2, 16, 14, std::max(height, 1u) - 1);
    SetSurfaceStateField(state, 3, 0, 18, std::max(SurfaceLayout::GetPitch(layout), 1u) - 1);
    if (buffer->cachePolicy > 0) state[5] |= (static_cast<uint32_t>(buffer->cachePolicy) & 7) << 16;
}

// A multisampled view: the sample-count code and the multisampled-view flag.
void SetMultisampledView(uint32_t state[8], uint32_t samples) {
    SetSurfaceStateField(state, 4, 3, 3, InternalSampleCountCode(samples));
    SetSurfaceStateField(state, 4, 6, 1, 1);
}

// The corners (right, top), (left, top), (left, bottom) of a w x h
// rectangle whose texture coordinates follow its positions.
void SetCopyRectangle(InternalKernelRun& run, float w, float h, float r, float q) {
    const InternalRectVertices corners = {
        {w, h, w, h, r, q}, {0, h, 0, h, r, q}, {0, 0, 0, 0, r, q}};
    std::memcpy(run.corners, corners, sizeof(corners));
}

// The destination state's size, from its width and height fields.
void SetDestinationRectangle(InternalKernelRun& run, float q) {
    const auto w = static_cast<float>((run.destinationState[2] & 0x3FFF) + 1);
    const auto h = static_cast<float>(((run.destinationState[2] >> 16) & 0x3FFF) + 1);
    SetCopyRectangle(run, w, h, 0, q);
}

void SetOptions(InternalKernelRun& run, uint32_t a, uint32_t b, uint32_t c, uint32_t d) {
    const uint32_t options[4] = {a, b, c, d};
    std::memcpy(run.options, options, sizeof(options));
}

// Runs the copy; 0, or 1 when the kernel could not run.
int RunCopy(GLContext* context, InternalKernelRun& run) {
    run.filter = GL_NEAREST;
    return RunInternalKernel(context, run) != 0 ? 0 : kSyncCopyFailed;
}

void SetSourceAndDestination(InternalKernelRun& run, OsBuffer* source, const uint32_t* sourceState,
                             OsBuffer* destination, const uint32_t* destinationState) {
    run.source = source;
    run.destination = destination;
    std::memcpy(run.sourceState, sourceState, sizeof(run.sourceState));
    std::memcpy(run.destinationState, destinationState, sizeof(run.destinationState));
}

// The render surface, its storage (a texture attachment's is the
// texture's) and its image; false when one is missing.
struct SyncSides {
    RenderSurface* surface;
    OsBuffer* render;
    RenderImageRecord* image;
};
bool GetSyncSides(FramebufferAttachment* attachment, SyncSides* sides) {
    sides->surface = attachment != nullptr ? attachment->surface : nullptr;
    sides->render = RenderSurfaceBuffer(sides->surface);
    sides->image = sides->surface != nullptr ? sides->surface->GetImage() : nullptr;
    return HasLayout(sides->render) && sides->image != nullptr;
}

// The sides of an attachment-copy synchronisation; false when the copies
// are switched off or a side is missing.
bool GetAttachmentCopySides(FramebufferAttachment* attachment, SyncSides* sides) {
    return !SyncSwitchedOff(kSyncOffCopies) && GetSyncSides(attachment, sides) &&
           HasLayout(sides->image->attachmentCopy);
}

// The attachment whose format code decides the stencil copy: the depth view
// of a stencil view, else the attachment itself.
const FramebufferAttachment* StencilFormatAttachment(const RenderSurface* surface,
                                                     const FramebufferAttachment* attachment) {
    const FramebufferAttachment* view = surface->GetDepthView();
    return view != nullptr ? view : attachment;
}

uint32_t MipLevel(const AttachmentImageRef* level) {
    return level != nullptr ? level->level : 0;
}

// One side of a separate-depth copy: a 2D view with the attachment's mip
// level and layers.
void BuildDepthCopyState(uint32_t state[8], int templateIndex, const OsBuffer* buffer,
                         uint32_t format, const AttachmentImageRef* level) {
    const SurfaceLayout* layout = buffer->layout;
    StartCopyView(state, templateIndex, buffer, format, SurfaceLayout::GetWidth(layout),
                  SurfaceLayout::GetHeight(layout), true);
    SetSurfaceStateField(state, 4, 3, 3, 0);
    const uint32_t first = level != nullptr ? level->firstLayer : 0;
    const uint32_t last =
        level != nullptr ? static_cast<uint32_t>(std::max(level->layerBound, 0)) : 0;
    // The level in bits 0-3 too, as the internal surface states carry it: a
    // render target draws the level those bits name, so the copy back into
    // a texture's level above 0 otherwise lands on level 0.
    SetSurfaceStateField(state, 5, 0, 4, MipLevel(level));
    SetSurfaceStateField(state, 5, 4, 4, MipLevel(level));
    SetSurfaceStateField(state, 4, 18, 11, first);
    SetSurfaceStateField(state, 3, 21, 11, last);
}

// A view of one level and layer of a separate stencil buffer. The stencil
// layout aligns a level's pixels before it doubles their columns, which no
// surface state's alignment can say, so the view holds the level alone, in
// the stencil layout's rows (twice as wide, half as high). A tiled view
// starts at the tile holding the level's first byte; the columns and rows
// from there to the level come back in `columns` and `rows`: a render
// target takes them as its X and Y offsets (its size is the level's), a
// sampled view spans them and its reads are moved by them. False when the
// layout names no such level or the offsets do not fit.
bool BuildStencilLevelView(uint32_t state[8], const OsBuffer* buffer,
                           const AttachmentImageRef* level, bool renderTarget, uint32_t* columns,
                           uint32_t* rows) {
    const SurfaceLayout* layout = buffer->layout;
    SubresourceOffsetRequest request{};
    request.mode = 2;
    request.mipLevel = MipLevel(level);
    request.arrayIndex = level != nullptr ? level->firstLayer : 0;
    request.cubeFace = 7;
    const uint32_t pitch = SurfaceLayout::GetPitch(layout);
    if (SurfaceLayout::GetSubresourceOffset(layout, &request) != 0 || pitch == 0) return false;
    // Tiles of 4 KiB: 128 bytes by 32 rows (Y-major) or 512 by 8.
    const bool tiled = ((state[0] >> 14) & 1) != 0, yMajor = ((state[0] >> 13) & 1) != 0;
    const uint32_t tileWidth = tiled ? (yMajor ? 128 : 512) : 1;
    const uint32_t tileRows = tiled ? 4096 / tileWidth : 1;
    const uint32_t row = request.byteOffset / pitch, column = request.byteOffset % pitch;
    *columns = tiled ? column % tileWidth : 0;
    *rows = tiled ? row % tileRows : 0;
    const uint32_t firstRow = row - *rows, firstColumn = column - *columns;
    state[1] = tiled ? firstRow * pitch + firstColumn / tileWidth * 4096 : request.byteOffset;
    uint32_t width = SurfaceLayout::GetAlignedLevelWidth(layout, request.mipLevel);
    uint32_t height = SurfaceLayout::GetAlignedLevelHeight(layout, request.mipLevel);
    if (renderTarget) {
        // X offset in units of 4 bytes, Y offset in units of 2 rows.
        if (*columns % 4 != 0 || *columns / 4 > 127 || *rows % 2 != 0 || *rows / 2 > 15) {
            return false;
        }
        SetSurfaceStateField(state, 5, 25, 7, *columns / 4);
        SetSurfaceStateField(state, 5, 20, 4, *rows / 2);
    } else {
        width += *columns;
        height += *rows;
    }
    SetSurfaceStateField(state, 2, 0, 14, std::max(width, 1u) - 1);
    SetSurfaceStateField(state, 2, 16, 14, std::max(height, 1u) - 1);
    SetSurfaceStateField(state, 0, 10, 1, 0);
    SetSurfaceStateField(state, 3, 21, 11, 0);
    SetSurfaceStateField(state, 4, 18, 11, 0);
    SetSurfaceStateField(state, 5, 0, 4, 0);
    SetSurfaceStateField(state, 5, 4, 4, 0);
    return true;
}

}  // namespace

int ResolveIntoFramebufferBuffers(GLContext* context, Framebuffer* framebuffer,
                                  FramebufferAttachment* source) {
    if (SyncSwitchedOff(kSyncOffBlits) || source == nullptr || framebuffer == nullptr) return 0;
    const auto target = [&](int32_t slot) -> FramebufferAttachment* {
        if (slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
        return framebuffer->attachments[slot];
    };
    if (framebuffer == ContextReadFramebuffer(context) &&
        framebuffer != ContextDrawFramebuffer(context)) {
        const int32_t slot = framebuffer->name == 0 ? context->drawBufferState.windowReadSlot
                                                    : framebuffer->readBufferSlot;
        FramebufferAttachment* destination = target(slot);
        return destination != nullptr ? BlitWhole(context, source, destination) : 0;
    }
    int result = 0;
    const int32_t count = std::clamp(context->drawBufferState.count, 0, 8);
    for (int32_t i = 0; i < count; ++i) {
        FramebufferAttachment* destination = target(context->drawBufferState.slots[i]);
        if (destination != nullptr) result = BlitWhole(context, source, destination);
    }
    return result;
}

int ResolveAttachmentToAttachment(GLContext* context, FramebufferAttachment* source,
                                  FramebufferAttachment* destination) {
    if (SyncSwitchedOff(kSyncOffBlits)) return 0;
    return BlitWhole(context, source, destination);
}

void BuildResolveSurfaceStates(GLContext* context, const OsBuffer* resourceA,
                               const AttachmentImageRef* levelA, const SurfaceLayout* layoutA,
                               const OsBuffer* resourceB, const AttachmentImageRef* levelB,
                               const SurfaceLayout* layoutB, int direction, uint32_t stateA[8],
                               uint32_t stateB[8]) {
    const size_t bytes = kInternalSurfaceStateWords * sizeof(uint32_t);
    std::memcpy(stateA, InternalSurfaceStateTemplate(direction != 0 ? 0 : 1), bytes);
    std::memcpy(stateB, InternalSurfaceStateTemplate(direction != 0 ? 1 : 0), bytes);
    BuildSourceSurfaceState(context, levelA, resourceA, layoutA, kSurfaceType2D, kCopyFormat, true,
                            stateA);
    BuildSourceSurfaceState(context, levelB, resourceB, layoutB, kSurfaceType2D, kCopyFormat, false,
                            stateB);
}

int SyncAttachmentCopy(GLContext* context, FramebufferAttachment* attachment, int direction) {
    SyncSides sides;
    if (!GetAttachmentCopySides(attachment, &sides)) return 0;
    OsBuffer* r = sides.render;
    OsBuffer* c = sides.image->attachmentCopy;
    const AttachmentImageRef* level = attachment->imageRef;
    uint32_t stateR[8];
    uint32_t stateC[8];
    BuildResolveSurfaceStates(context, r, level, r->layout, c, level, c->layout, direction, stateR,
                              stateC);
    InternalKernelRun run{};
    if (direction == 0) {
        SetSourceAndDestination(run, r, stateR, c, stateC);
        run.kernel = kKernelAttachmentCopy;
    } else {
        SetSourceAndDestination(run, c, stateC, r, stateR);
        run.kernel = kKernelAttachmentCopyBack;
    }
    SetDestinationRectangle(run, static_cast<float>((stateR[5] >> 4) & 0xF));
    SetOptions(run, 1, 0, 1, 1);
    return RunCopy(context, run);
}

int SyncAttachmentCopyMultisample(GLContext* context, FramebufferAttachment* attachment) {
    SyncSides sides;
    if (!GetAttachmentCopySides(attachment, &sides)) return 0;
    OsBuffer* r = sides.render;
    OsBuffer* c = sides.image->attachmentCopy;
    const uint32_t samples = SurfaceLayout::GetSampleCount(r->layout);
    InternalKernelRun run{};
    run.source = r;
    run.destination = c;
    StartCopyView(run.sourceState, kSourceTemplate, r, kCopyFormat,
                  SurfaceLayout::GetAlignedLevelWidth(r->layout, 0),
                  SurfaceLayout::GetAlignedLevelHeight(r->layout, 0), false);
    SetSurfaceStateField(run.sourceState, 4, 0, 3, 0);
    SetMultisampledView(run.sourceState, samples);
    const uint32_t width = SurfaceLayout::GetWidth(c->layout);
    const uint32_t height = SurfaceLayout::GetHeight(c->layout);
    StartCopyView(run.destinationState, kDestinationTemplate, c, kCopyFormat, width, height, false);
    SetCopyRectangle(run, static_cast<float>(width), static_cast<float>(height), 0, 0);
    run.kernel = samples == 4 ? kKernelMultisampleCopy4x : kKernelMultisampleCopy;
    SetOptions(run, 1, 0, 1, 1);
    return RunCopy(context, run);
}

int SyncAttachmentCopyMultisampleBack(GLContext* context, FramebufferAttachment* attachment) {
    SyncSides sides;
    if (!GetAttachmentCopySides(attachment, &sides)) return 0;
    OsBuffer* r = sides.render;
    OsBuffer* c = sides.image->attachmentCopy;
    InternalKernelRun run{};
    run.source = c;
    run.destination = r;
    StartCopyView(run.sourceState, kSourceTemplate, c, kCopyFormat,
                  SurfaceLayout::GetWidth(c->layout), SurfaceLayout::GetHeight(c->layout), true);
    SetMultisampledView(run.sourceState, SurfaceLayout::GetSampleCount(c->layout));
    // The render surface as one single-sampled view of its interleaved
    // samples.
    const bool four = SurfaceLayout::GetSampleCount(r->layout) == 4;
    const uint32_t w = SurfaceLayout::GetAlignedLevelWidth(r->layout, 0) * (four ? 2 : 4);
    const uint32_t h = SurfaceLayout::GetAlignedLevelHeight(r->layout, 0) * 2;
    StartCopyView(run.destinationState, kDestinationTemplate, r, kCopyFormat, w, h, true);
    SetSurfaceStateField(run.destinationState, 4, 3, 4, 0);
    // The kernel numbers the 2 x 2 pixel groups of the render surface row
    // by row, r groups to a row, and reads the group of that number in the
    // copy, q groups to a row: q is r, the surface's groups per row, so
    // each group is read from its own place. (The copy's width halved is
    // not r where the surface's rows are padded past the pixels, and the
    // groups then shift by a column per row.)
    const auto groups = static_cast<float>(w / (four ? 8 : 16));
    SetCopyRectangle(run, static_cast<float>(w), static_cast<float>(h), groups, groups);
    run.kernel = four ? kKernelMultisampleBack4x : kKernelMultisampleBack;
    SetOptions(run, 1, 0, 1, 1);
    return RunCopy(context, run);
}

namespace {

// The stencil copy of one layer (`level` names its level and first layer).
int SyncSeparateStencilLayer(GLContext* context, const SyncSides& sides, int32_t format,
                             const AttachmentImageRef* level, int direction) {
    OsBuffer* r = sides.render;
    OsBuffer* s = sides.image->separateStencil;
    uint32_t stateS[8];
    uint32_t stateR[8];
    BuildResolveSurfaceStates(context, s, level, s->layout, r, level, r->layout, direction, stateS,
                              stateR);
    uint32_t columns = 0, rows = 0;
    if (!BuildStencilLevelView(stateS, s, level, direction == 1, &columns, &rows)) {
        return kSyncCopyFailed;
    }
    const bool packed = format == kFormatIdDepth24Stencil8;
    InternalKernelRun run{};
    if (direction == 1) {
        SetSurfaceStateField(stateR, 0, 18, 10, packed ? 0xDA : 0x89);
        SetSourceAndDestination(run, r, stateR, s, stateS);
        run.kernel = kKernelStencilToSeparate;
        SetOptions(run, 1, 0, 1, 1);
    } else {
        SetSurfaceStateField(stateR, 0, 18, 10, packed ? 0xCB : 0x87);
        SetSourceAndDestination(run, s, stateS, r, stateR);
        run.kernel = kKernelStencilFromSeparate;
        if (packed) {
            SetOptions(run, 0, 1, 1, 1);
        } else {
            SetOptions(run, 1, 1, 0, 1);
        }
    }
    if (direction == 1) {
        SetDestinationRectangle(run, static_cast<float>(MipLevel(level)));
    } else {
        // The reads move from the view's first tile to the level.
        const auto w = static_cast<float>((run.destinationState[2] & 0x3FFF) + 1);
        const auto h = static_cast<float>(((run.destinationState[2] >> 16) & 0x3FFF) + 1);
        SetCopyRectangle(run, w, h, static_cast<float>(columns), static_cast<float>(rows));
    }
    return RunCopy(context, run);
}

}  // namespace

int SyncSeparateStencilResource(GLContext* context, FramebufferAttachment* attachment,
                                int direction) {
    SyncSides sides;
    if (SyncSwitchedOff(kSyncOffCopies) || !GetSyncSides(attachment, &sides)) return 0;
    if (sides.surface->sampleCount > 1) return 0;
    const int32_t format = StencilFormatAttachment(sides.surface, attachment)->formatId;
    if (format == kFormatIdDepth16 || format == kFormatIdDepth24 || format == kFormatIdDepth32F) {
        return 0;
    }
    if (!HasLayout(sides.image->separateStencil)) return 0;
    const AttachmentImageRef* level = attachment->imageRef;
    if (level == nullptr || !level->layered) {
        return SyncSeparateStencilLayer(context, sides, format, level, direction);
    }
    // A layered attachment draws into every layer: each is copied as the
    // attachment of that layer alone.
    AttachmentImageRef one = *level;
    one.layered = 0;
    one.layerBound = 0;
    for (int32_t layer = 0; layer <= level->layerBound; ++layer) {
        one.firstLayer = static_cast<uint32_t>(layer);
        if (const int result = SyncSeparateStencilLayer(context, sides, format, &one, direction))
            return result;
    }
    return 0;
}

void SyncSeparateDepthResource(GLContext* context, FramebufferAttachment* attachment,
                               int direction) {
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (SyncSwitchedOff(kSyncOffSeparateDepth) || image == nullptr) return;
    OsBuffer* r = RenderSurfaceBuffer(surface);
    OsBuffer* d = image->separateDepth;
    const bool hiz = image->hizRecord != nullptr && image->hizRecord->buffer != nullptr;
    const bool copy = HasLayout(d) && HasLayout(r);
    // The copy of the layers `level` names; a layered attachment's layers
    // one at a time, as the copy draws one.
    const auto runCopies = [&] {
        const AttachmentImageRef* level = attachment->imageRef;
        AttachmentImageRef one{};
        int32_t layers = 1;
        if (level != nullptr && level->layered) {
            one = *level;
            one.layered = 0;
            one.layerBound = 0;
            layers = level->layerBound + 1;
        }
        for (int32_t layer = 0; layer < layers; ++layer) {
            if (layers > 1) one.firstLayer = static_cast<uint32_t>(layer);
            const AttachmentImageRef* drawn = layers > 1 ? &one : level;
            // The render surface takes the destination template coming
            // back, the source template going out.
            InternalKernelRun run{};
            uint32_t stateR[8];
            uint32_t stateD[8];
            BuildDepthCopyState(stateR, direction == 0 ? kDestinationTemplate : kSourceTemplate, r,
                                kDepthSurfaceFormat, drawn);
            BuildDepthCopyState(stateD, direction == 0 ? kSourceTemplate : kDestinationTemplate, d,
                                kSeparateDepthSurfaceFormat, drawn);
            if (direction == 1) {
                SetSourceAndDestination(run, r, stateR, d, stateD);
            } else {
                SetSourceAndDestination(run, d, stateD, r, stateR);
            }
            // Normalised texture coordinates over the attachment.
            const auto w = static_cast<float>(attachment->width);
            const auto h = static_cast<float>(attachment->height);
            const InternalRectVertices corners = {
                {w, h, 1, 1, 0, 1}, {0, h, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}};
            std::memcpy(run.corners, corners, sizeof(corners));
            SetOptions(run, 1, 0, 1, 1);
            run.filter = GL_NEAREST;
            run.kernel = surface->sampleCount <= 1 ? kKernelSeparateDepthCopy
                                                   : kKernelSeparateDepthCopyMultisample;
            RunInternalKernel(context, run);
        }
    };
    if (direction == 1) {
        if (copy) runCopies();
        if (hiz) ResolveDepthSurface(context, attachment, true);
        return;
    }
    if (hiz) {
        ResolveDepthSurface(context, attachment, false);
        Framebuffer* draw = ContextDrawFramebuffer(context);
        if (draw != nullptr && draw->attachments[kStencilSlot] != nullptr) {
            FramebufferAttachment::LinkForRendering(draw->attachments[kStencilSlot]);
        }
    }
    if (copy) runCopies();
}

void RemapCubeFaceCoordinates(InternalRectVertices c, GLenum faceTarget) {
    constexpr int S = 2, T = 3, R = 4;
    const float s0 = c[0][S], t0 = c[0][T], s1 = c[1][S], t1 = c[1][T], s2 = c[2][S], t2 = c[2][T];
    const auto f = [](float v) { return 2.0f * v - 1.0f; };
    const auto g = [](float v) { return 1.0f - 2.0f * v; };
    float out[3][3];
    switch (faceTarget) {
        case GL_TEXTURE_CUBE_MAP_POSITIVE_X: {
            const float o[3][3] = {{1, g(s0), g(t1)}, {1, g(s0), g(t2)}, {1, g(s1), g(t2)}};
            std::memcpy(out, o, sizeof(o));
            break;
        }
        case GL_TEXTURE_CUBE_MAP_NEGATIVE_X: {
            const float o[3][3] = {{-1, f(t2), f(s0)}, {-1, f(s2), f(t2)}, {-1, f(t1), f(s1)}};
            std::memcpy(out, o, sizeof(o));
            break;
        }
        case GL_TEXTURE_CUBE_MAP_POSITIVE_Y: {
            const float o[3][3] = {{f(s0), 1, f(t0)}, {f(s1), 1, f(t1)}, {f(s2), 1, f(t2)}};
            std::memcpy(out, o, sizeof(o));
            break;
        }
        case GL_TEXTURE_CUBE_MAP_NEGATIVE_Y: {
            const float o[3][3] = {{f(s0), -1, g(t0)}, {f(s1), -1, g(t0)}, {f(s1), -1, g(t2)}};
            std::memcpy(out, o, sizeof(o));
            break;
        }
        case GL_TEXTURE_CUBE_MAP_POSITIVE_Z: {
            const float o[3][3] = {{f(s0), g(t0), 1}, {f(s1), g(t0), 1}, {f(s1), g(t2), 1}};
            std::memcpy(out, o, sizeof(o));
            break;
        }
        case GL_TEXTURE_CUBE_MAP_NEGATIVE_Z: {
            const float o[3][3] = {{g(s0), g(t1), -1}, {g(s2), g(t1), -1}, {g(s1), g(t2), -1}};
            std::memcpy(out, o, sizeof(o));
            break;
        }
        default:
            return;
    }
    for (int i = 0; i < 3; ++i) {
        c[i][S] = out[i][0];
        c[i][T] = out[i][1];
        c[i][R] = out[i][2];
    }
}
