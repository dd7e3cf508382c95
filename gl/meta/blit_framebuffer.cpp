#include "gl/meta/blit_framebuffer.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <vector>

#include "dri/settings.h"
#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/surfaces/internal_draw_blocks.h"
#include "gl/state/context_gl_state.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/aux_surface_sync.h"
#include "hw/hw_draw.h"
#include "hw/render_target_states.h"
#include "hw/texture_surface_state.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

constexpr GLbitfield kBlitBits = GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;

int32_t SampleCount(const Framebuffer* framebuffer) {
    for (const FramebufferAttachment* attachment : framebuffer->attachments) {
        if (attachment != nullptr && attachment->surface != nullptr) {
            return attachment->surface->sampleCount;
        }
    }
    return framebuffer->format.samples > 0 ? framebuffer->format.samples : 1;
}

bool SameSize(GLint a0, GLint a1, GLint b0, GLint b1) {
    return std::llabs(int64_t{a1} - a0) == std::llabs(int64_t{b1} - b0);
}

// The kind of data a colour attachment holds, as blits match them: 0
// floating-point or normalized, 1 signed integer, 2 unsigned integer.
int ColorDataKind(const FramebufferAttachment* attachment) {
    return SurfaceFormatIsSignedInt(attachment->surface)     ? 1
           : SurfaceFormatIsUnsignedInt(attachment->surface) ? 2
                                                             : 0;
}

// The draw framebuffer takes the read buffer's data when one of its first
// eight colour attachments holds the same kind; one without colour
// attachments has nothing to refuse.
bool DrawTakesColorKind(const Framebuffer* draw, int kind) {
    bool any = false;
    for (int slot = 0; slot < kMaxDrawBuffers; ++slot) {
        const FramebufferAttachment* attachment = draw->attachments[slot];
        if (attachment == nullptr || attachment->surface == nullptr) continue;
        if (ColorDataKind(attachment) == kind) return true;
        any = true;
    }
    return !any;
}

// The draw buffer's attachment, or null when it names none.
FramebufferAttachment* DrawBufferAttachment(const Framebuffer* draw, int index) {
    const int slot = SlotForBuffer(draw->drawBuffers[index]);
    return slot >= 0 && slot < kFramebufferSlotCount ? draw->attachments[slot] : nullptr;
}

constexpr uint32_t kSurfaceType2DView = 1;

// Dimension classes of a blit source: the sampling kernel that reads it.
constexpr int32_t kClass2D = 0;
constexpr int32_t kClassArray = 3;
constexpr int32_t kClass3D = 4;
constexpr int32_t kClassCube = 5;

uint32_t LayoutSamples(const OsBuffer* buffer) {
    const uint32_t samples = buffer != nullptr ? SurfaceLayout::GetSampleCount(buffer->layout) : 1;
    return samples > 0 ? samples : 1;
}

// The resource a side reads or writes; null when it has none.
OsBuffer* SideBuffer(const FramebufferAttachment* attachment, int kind) {
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    if (surface == nullptr || surface->GetImage() == nullptr) return nullptr;
    if (kind == kBlitSideSurface) return surface->GetOsBuffer();
    return kind == kBlitSideResolveBuffer ? surface->GetImage()->attachmentCopy : nullptr;
}

// The image's multisample-control record on a surface side, else null.
ColorAuxSurface* MultisampleControl(const FramebufferAttachment* attachment, int kind) {
    if (kind != kBlitSideSurface) return nullptr;
    ColorAuxSurface* record = attachment->surface->GetImage()->auxRecord;
    if (record == nullptr || record->buffer == nullptr ||
        (record->mode & 3) != kAuxModeMultisample) {
        return nullptr;
    }
    return record;
}

// The sample-count code and the multisampled field of a state.
void SetSampleFields(uint32_t state[8], uint32_t samples) {
    SetSurfaceStateField(state, 4, 3, 3, InternalSampleCountCode(samples));
    SetSurfaceStateField(state, 4, 0, 3, samples > 1 ? 1 : 0);
}

// Starts a side's state from its image's prebuilt one: the sample-count code
// and the multisampled field from its layout, the auxiliary fields from its
// record (or cleared).
void SideState(const FramebufferAttachment* attachment, const OsBuffer* buffer,
               const ColorAuxSurface* record, uint32_t state[8]) {
    std::memcpy(state, attachment->surface->GetImage()->surfaceState, 32);
    SetSampleFields(state, LayoutSamples(buffer));
    SetSurfaceStateAuxFields(record, reinterpret_cast<uint8_t*>(state));
}

// The depth class of a surface: its storage format's token, 423-427 for
// the depth formats.
int32_t DepthClass(const RenderSurface* surface) {
    return surface->descriptor != nullptr ? surface->descriptor->formatToken : 0;
}

// The colour view a depth blit draws a depth class through; 0 refuses.
uint32_t DepthColorView(int32_t depthClass) {
    switch (depthClass) {
        case 423:
            return 262;
        case 426:
            return 216;
        case 427:
            return 133;
        case 424:
        case 425:
            return 199;
        default:
            return 0;
    }
}

// The format a depth-buffer destination is checked in; 0 refuses.
uint32_t DepthBufferView(int32_t depthClass) {
    switch (depthClass) {
        case 423:
            return 262;
        case 424:
        case 425:
        case 426:
            return 199;
        case 427:
            return 128;
        default:
            return 0;
    }
}

// Samples a single-sampled depth source and writes every sample of the
// depth buffer.
constexpr int32_t kDepthUpsampleKernel = 74;
// Loads sample 0 of a multisampled source.
constexpr int32_t kSampleZeroKernel = 50;
// The flush reason of a batch ended before the CPU reads what it drew.
constexpr int kFlushBeforeStencilCopy = 5;

// Rebuilds a side's state as a 2D colour view of its depth data.
void DepthViewState(const FramebufferAttachment* attachment, const OsBuffer* buffer,
                    uint32_t format, uint32_t state[8]) {
    std::memcpy(state, InternalSurfaceStateTemplate(0), 32);
    BuildSourceSurfaceState(nullptr, attachment->isTexture != 0 ? attachment->imageRef : nullptr,
                            buffer, buffer->layout, kSurfaceType2DView, format, false, state);
    SetSurfaceStateField(state, 4, 6, 1, 1);  // the surface holds depth
}

bool IsStencilOperation(int operation) {
    return operation == kBlitStencil || operation == kBlitStencilToResolve ||
           operation == kBlitStencilFromResolve;
}

// Stencil data: the stencil byte view of a packed depth-stencil class (a
// plain byte surface otherwise), and the four-byte view whose alpha channel
// is a packed texel's stencil byte.
uint32_t StencilByteView(int32_t depthClass) {
    return depthClass == 425 ? 218 : depthClass == 427 ? 137 : 323;
}
uint32_t StencilWordView(int32_t depthClass) {
    return depthClass == 425 ? 203 : depthClass == 427 ? 131 : 323;
}

// Rebuilds a side's state as a 2D view of its stencil data.
void StencilViewState(const FramebufferAttachment* attachment, const OsBuffer* buffer, int kind,
                      uint32_t format, uint32_t state[8]) {
    std::memcpy(state, InternalSurfaceStateTemplate(0), 32);
    const bool level = kind == kBlitSideSurface && attachment->isTexture != 0;
    BuildSourceSurfaceState(nullptr, level ? attachment->imageRef : nullptr, buffer, buffer->layout,
                            kSurfaceType2DView, format, false, state);
}

// The depth and stencil sizes of a surface's format. A packed depth-stencil
// image is reached through a depth view and a stencil view, each with a
// descriptor of its own half: the sizes are those of the storage row its
// internal format selects, which holds both halves.
struct DepthStencilSizes {
    int32_t depth, stencil;
};
DepthStencilSizes SizesOf(const RenderSurface* surface) {
    const SurfaceFormatDescriptor* packed = FindSurfaceFormatDescriptor(surface->internalFormat);
    if (packed != nullptr && packed->depthBits > 0 && packed->stencilBits > 0)
        return {packed->depthBits, packed->stencilBits};
    const SurfaceFormatDescriptor* d = surface->descriptor;
    return d != nullptr ? DepthStencilSizes{d->depthBits, d->stencilBits} : DepthStencilSizes{0, 0};
}

// A pair with a combined depth-stencil side matches by the read side's
// stencil size when it holds stencil, else by its depth size; other pairs
// by internal format. A depth pair also needs equal depth sizes: the depth
// copy moves the stored bits and converts no value between formats.
bool DepthFormatsMatch(const RenderSurface* read, const RenderSurface* draw, bool depth) {
    const DepthStencilSizes a = SizesOf(read);
    const DepthStencilSizes b = SizesOf(draw);
    const bool combined = (a.depth > 0 && a.stencil > 0) || (b.depth > 0 && b.stencil > 0);
    if (!combined) return read->internalFormat == draw->internalFormat;
    if (depth && a.depth != b.depth) return false;
    if (a.stencil > 0) return a.stencil == b.stencil;
    if (a.depth > 0) return a.depth == b.depth;
    return false;
}

bool IsCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

// Sets the width, height and pitch fields of a view.
void SetViewExtent(uint32_t state[8], uint32_t width, uint32_t height, uint32_t pitch) {
    SetSurfaceStateField(state, 2, 0, 14, width - 1);
    SetSurfaceStateField(state, 2, 16, 14, height - 1);
    SetSurfaceStateField(state, 3, 0, 18, pitch - 1);
}

// The resource a stencil-sample copy reads or writes: the separate stencil
// buffer, else the surface's own.
OsBuffer* StencilResource(const FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    if (surface == nullptr || surface->GetImage() == nullptr) return nullptr;
    OsBuffer* separate = surface->GetImage()->separateStencil;
    OsBuffer* buffer = separate != nullptr ? separate : surface->GetOsBuffer();
    return buffer != nullptr && buffer->layout != nullptr ? buffer : nullptr;
}

// Prepares a surface before a blit reads or writes it, when the setting
// forces it or the surface was rendered to: its rendering period ends.
void PrepareSurface(GLContext* context, FramebufferAttachment* attachment) {
    if (GetIntSetting(Setting::ZIV_forceResolve) != 0 || attachment->linkedForRendering != 0)
        attachment->surface->ResolveToImage(context);
}

// Gives the image its resolve buffer when it is to have one and has none.
void EnsureResolveBuffer(GLContext* context, FramebufferAttachment* attachment) {
    RenderImageRecord* image = attachment->surface->GetImage();
    if (image != nullptr && image->resolveBufferNeeded != 0 && image->attachmentCopy == nullptr) {
        CreateResolveBuffer(context->device.device, attachment);
    }
}

// Whether a blit copies the whole of one buffer onto the whole of another
// of its size, each pixel in place: the rectangles are the same (mirrored
// alike, they still map each pixel onto itself) and cover both buffers.
bool CopiesWholeBufferInPlace(const FramebufferAttachment* from, const FramebufferAttachment* to,
                              const int32_t sourceRect[4], const int32_t destinationRect[4]) {
    if (from->width != to->width || from->height != to->height) return false;
    if (!std::equal(sourceRect, sourceRect + 4, destinationRect)) return false;
    return std::min(sourceRect[0], sourceRect[2]) <= 0 &&
           std::min(sourceRect[1], sourceRect[3]) <= 0 &&
           std::max(sourceRect[0], sourceRect[2]) >= from->width &&
           std::max(sourceRect[1], sourceRect[3]) >= from->height;
}

// Byte offset of sample `sample` of pixel (x, y) in a stencil buffer whose
// `samples` samples are interleaved into its rows, as the layout-translation
// kernels address it. The sample's texel first: each pair of columns (and,
// from four samples, each pair of rows) is spread out, the sample bits above
// the pixel's low coordinate bit; then that texel in the stencil tile
// layout: each 8 x 8 block of texels in 16 bytes of four rows, bits 1 and 2
// of x and y picking the row and the column interleaving their low bits.
uint64_t StencilSampleOffset(uint32_t x, uint32_t y, uint32_t sample, uint32_t samples,
                             uint32_t pitch) {
    const uint32_t s = sample;
    if (samples > 1) {
        const uint32_t nx = samples == 8 ? 8 * (x >> 1) + (s & 4) + 2 * (s & 1) + (x & 1)
                                         : 4 * (x >> 1) + 2 * (s & 1) + (x & 1);
        y = samples == 2 ? y : 4 * (y >> 1) + (s & 2) + (y & 1);
        x = nx;
    }
    const uint32_t ox = x & 7, oy = y & 7;
    const uint32_t u =
        16 * (x >> 3) + 8 * ((oy >> 1) & 1) + 4 * ((ox >> 1) & 1) + 2 * (oy & 1) + (ox & 1);
    const uint32_t v = 4 * (y >> 3) + 2 * (oy >> 2) + (ox >> 2);
    return uint64_t{v} * pitch + u;
}

// The first destination column (or row) of [lo, hi) whose centre maps
// into [0, size) of the source, and the end of those columns: the mapping
// of a blit, source = s0 + (d + 1/2 - d0) (s1 - s0) / (d1 - d0), is
// monotonic, so the columns that map inside are one run.
void ColumnsMappingInside(int64_t lo, int64_t hi, int32_t d0, int32_t d1, int32_t s0, int32_t s1,
                          int64_t size, int64_t* first, int64_t* end) {
    const double scale = (double(s1) - s0) / (double(d1) - d0);
    auto inside = [&](int64_t d) {
        const double u = std::floor(s0 + (double(d) + 0.5 - d0) * scale);
        return u < 0 ? -1 : u >= double(size) ? 1 : 0;
    };
    // Columns below `below` map before (or, mirrored, after) the source.
    auto search = [&](int64_t a, int64_t b, auto past) {
        while (a < b) {
            const int64_t m = a + (b - a) / 2;
            if (past(inside(m))) {
                b = m;
            } else {
                a = m + 1;
            }
        }
        return a;
    };
    const int before = scale > 0 ? -1 : 1;
    *first = search(lo, hi, [&](int side) { return side != before; });
    *end = search(*first, hi, [&](int side) { return side == -before; });
}

// The destination pixels [x0, x1) x [y0, y1) (box) of a blit whose source
// pixel lies inside a source of `sourceWidth` x `sourceHeight`, within the
// destination's extent and the application's box `scissor` when there is
// one. False when no pixel remains.
bool DestinationBoxMappingInside(int64_t sourceWidth, int64_t sourceHeight,
                                 int64_t destinationWidth, int64_t destinationHeight,
                                 const int32_t sourceRect[4], const int32_t destinationRect[4],
                                 const int32_t* scissor, int64_t box[4]) {
    int64_t& x0 = box[0];
    int64_t& y0 = box[1];
    int64_t& x1 = box[2];
    int64_t& y1 = box[3];
    ColumnsMappingInside(std::min(destinationRect[0], destinationRect[2]),
                         std::max(destinationRect[0], destinationRect[2]), destinationRect[0],
                         destinationRect[2], sourceRect[0], sourceRect[2], sourceWidth, &x0, &x1);
    ColumnsMappingInside(std::min(destinationRect[1], destinationRect[3]),
                         std::max(destinationRect[1], destinationRect[3]), destinationRect[1],
                         destinationRect[3], sourceRect[1], sourceRect[3], sourceHeight, &y0,
                         &y1);
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, destinationWidth);
    y1 = std::min(y1, destinationHeight);
    if (scissor != nullptr) {
        x0 = std::max<int64_t>(x0, scissor[0]);
        y0 = std::max<int64_t>(y0, scissor[1]);
        x1 = std::min<int64_t>(x1, int64_t{scissor[0]} + scissor[2]);
        y1 = std::min<int64_t>(y1, int64_t{scissor[1]} + scissor[3]);
    }
    return x0 < x1 && y0 < y1;
}

// The scissor box a blit of `from` draws through: the destination pixels
// whose source pixel lies inside the read attachment, GL copying nothing
// for the others, within the application's box `scissor` when there is one.
// *box is `scissor` itself when the source rectangle lies inside the
// attachment, else `storage` filled (x, y, width, height). False when no
// pixel remains.
bool SourceClipBox(const FramebufferAttachment* from, const int32_t sourceRect[4],
                   const int32_t destinationRect[4], const int32_t* scissor,
                   int32_t storage[4], const int32_t** box) {
    *box = scissor;
    if (std::min(sourceRect[0], sourceRect[2]) >= 0 &&
        std::min(sourceRect[1], sourceRect[3]) >= 0 &&
        std::max(sourceRect[0], sourceRect[2]) <= from->width &&
        std::max(sourceRect[1], sourceRect[3]) <= from->height) {
        return true;
    }
    // The destination's own extent bounds the box the draw clips to anyway.
    int64_t clip[4];
    if (!DestinationBoxMappingInside(from->width, from->height, INT64_MAX, INT64_MAX, sourceRect,
                                     destinationRect, scissor, clip)) {
        return false;
    }
    storage[0] = static_cast<int32_t>(clip[0]);
    storage[1] = static_cast<int32_t>(clip[1]);
    storage[2] = static_cast<int32_t>(std::min<int64_t>(clip[2] - clip[0], INT32_MAX));
    storage[3] = static_cast<int32_t>(std::min<int64_t>(clip[3] - clip[1], INT32_MAX));
    *box = storage;
    return true;
}

// Copies the stencil of the destination rectangle's samples from the
// samples of the source pixels they map to, between two buffers of one
// sample count, on the CPU: no internal kernel writes one sample of an
// interleaved stencil buffer. Only destination pixels inside the buffer,
// the scissor box and whose source pixel lies in the source buffer are
// written. 1 done (also when nothing is written), 0 when a buffer cannot be
// mapped.
int CopyStencilSampleRectangle(GLContext* context, FramebufferAttachment* source,
                               FramebufferAttachment* destination, const int32_t sourceRect[4],
                               const int32_t destinationRect[4], const int32_t* scissor) {
    OsBuffer* from = StencilSurfaceBuffer(source);
    OsBuffer* to = StencilSurfaceBuffer(destination);
    if (from == nullptr || to == nullptr || from->layout == nullptr || to->layout == nullptr)
        return 0;
    const uint32_t samples = LayoutSamples(from);
    if (LayoutSamples(to) != samples) return 0;
    int64_t clip[4];
    if (!DestinationBoxMappingInside(source->width, source->height, destination->width,
                                     destination->height, sourceRect, destinationRect, scissor,
                                     clip)) {
        return 1;
    }
    const int64_t x0 = clip[0], y0 = clip[1], x1 = clip[2], y1 = clip[3];
    // What the GPU drew reaches the buffers before the CPU reads them.
    FlushBatch(context, kFlushBeforeStencilCopy);
    void* a = nullptr;
    void* b = nullptr;
    if (OsDevice::MapBuffer(from->device, from, kMapRead, &a, nullptr, nullptr) != 0 ||
        a == nullptr) {
        return 0;
    }
    if (OsDevice::MapBuffer(to->device, to, kMapRead | kMapWrite, &b, nullptr, nullptr) != 0 ||
        b == nullptr) {
        OsDevice::UnmapBuffer(from->device, from);
        return 0;
    }
    const auto* in = static_cast<const uint8_t*>(a);
    auto* out = static_cast<uint8_t*>(b);
    const uint64_t inSize = OsBuffer::GetSize(from);
    const uint64_t outSize = OsBuffer::GetSize(to);
    const double sx = (double(sourceRect[2]) - sourceRect[0]) /
                      (double(destinationRect[2]) - destinationRect[0]);
    const double sy = (double(sourceRect[3]) - sourceRect[1]) /
                      (double(destinationRect[3]) - destinationRect[1]);
    // Window-system buffers are stored top-down.
    auto row = [](const FramebufferAttachment* at, int64_t y) {
        return static_cast<uint32_t>(at->isWindowSystem != 0 ? at->height - 1 - y : y);
    };
    // Every value is read before any is written: the two may be one buffer.
    std::vector<uint8_t> values(size_t(x1 - x0) * size_t(y1 - y0) * samples);
    size_t k = 0;
    for (int pass = 0; pass < 2; ++pass) {
        k = 0;
        for (int64_t y = y0; y < y1; ++y) {
            const auto v = static_cast<int64_t>(
                std::floor(sourceRect[1] + (double(y) + 0.5 - destinationRect[1]) * sy));
            for (int64_t x = x0; x < x1; ++x) {
                const auto u = static_cast<int64_t>(
                    std::floor(sourceRect[0] + (double(x) + 0.5 - destinationRect[0]) * sx));
                for (uint32_t s = 0; s < samples; ++s, ++k) {
                    if (pass == 0) {
                        const uint64_t at = StencilSampleOffset(
                            static_cast<uint32_t>(u), row(source, v), s, samples, from->pitch);
                        values[k] = at < inSize ? in[at] : 0;
                    } else {
                        const uint64_t at =
                            StencilSampleOffset(static_cast<uint32_t>(x), row(destination, y), s,
                                                samples, to->pitch);
                        if (at < outSize) out[at] = values[k];
                    }
                }
            }
        }
    }
    OsDevice::UnmapBuffer(to->device, to);
    OsDevice::UnmapBuffer(from->device, from);
    return 1;
}

// The stencil step of a blit: between texture attachments directly, through
// the resolve buffer of a side that is not a texture, or between sample
// counts as whole surfaces when the blit copies a whole buffer in place.
int BlitStencil(GLContext* context, FramebufferAttachment* from, FramebufferAttachment* to,
                const int32_t sourceRect[4], const int32_t destinationRect[4],
                const int32_t* scissor) {
    // An empty rectangle covers no pixel: nothing is written (the routes
    // below copy whole buffers through the resolve buffers).
    if (destinationRect[0] == destinationRect[2] || destinationRect[1] == destinationRect[3] ||
        sourceRect[0] == sourceRect[2] || sourceRect[1] == sourceRect[3]) {
        return 0;
    }
    const bool multisampled = from->surface->sampleCount > 1 || to->surface->sampleCount > 1;
    const bool oneFlipped = (from->isWindowSystem != 0) != (to->isWindowSystem != 0);
    if (multisampled && !oneFlipped && scissor == nullptr &&
        CopiesWholeBufferInPlace(from, to, sourceRect, destinationRect)) {
        // The sample copy reads a texture's separate stencil buffer: stencil
        // written into the texture's own texels reaches it first.
        if (from->linkedToTexture != 0) from->surface->SyncFromImage(context);
        const int result = CopyStencilSamples(context, from, to);
        FramebufferAttachment::LinkForRendering(to);
        return result;
    }
    // Between two multisampled buffers each destination sample takes its
    // source pixel's same sample.
    if (from->surface->sampleCount > 1 && to->surface->sampleCount > 1) {
        if (from->linkedToTexture != 0) from->surface->SyncFromImage(context);
        const int result =
            CopyStencilSampleRectangle(context, from, to, sourceRect, destinationRect, scissor);
        FramebufferAttachment::LinkForRendering(to);
        return result;
    }
    EnsureResolveBuffer(context, from);
    EnsureResolveBuffer(context, to);
    PrepareSurface(context, to);
    PrepareSurface(context, from);
    const bool fromTexture = from->isTexture != 0;
    const bool toTexture = to->isTexture != 0;
    int result = 0;
    // A multisampled renderbuffer's resolve buffer holds one stencil value
    // a pixel, as a single-sampled one's does: a texture on the other side
    // is reached as beside a single-sampled renderbuffer.
    if ((!fromTexture && !toTexture) || (multisampled && fromTexture && toTexture)) {
        result = BlitSeparateStencil(context, from, to, sourceRect, destinationRect, scissor);
        FramebufferAttachment::LinkForRendering(to);
    } else if (fromTexture && toTexture) {
        result =
            BlitAttachmentRectangle(context, from, kBlitSideSurface, to, kBlitSideSurface,
                                    sourceRect, destinationRect, kBlitStencil, GL_NEAREST, scissor);
    } else if (fromTexture) {
        result = BlitAttachmentRectangle(context, from, kBlitSideSurface, to,
                                         kBlitSideResolveBuffer, sourceRect, destinationRect,
                                         kBlitStencilToResolve, GL_NEAREST, scissor);
    } else {
        result = BlitAttachmentRectangle(context, from, kBlitSideResolveBuffer, to,
                                         kBlitSideSurface, sourceRect, destinationRect,
                                         kBlitStencilFromResolve, GL_NEAREST, scissor);
    }
    // The surface is told that its stencil changed while it is linked to
    // its texture, then unlinked again.
    FramebufferAttachment::LinkToTexture(to);
    to->surface->SyncFromImage(context);
    FramebufferAttachment::UnlinkFromTexture(to);
    context->stateWord |= kDirtyDepthStencilSync;
    return result;
}

// Moves a scissor box (x, y, width, height) into a top-down surface of the
// given height.
void FlipScissor(int32_t box[4], int64_t height) {
    box[1] = static_cast<int32_t>(
        std::clamp<int64_t>(height - int64_t{box[1]} - box[3], INT32_MIN, INT32_MAX));
}

}  // namespace

int BlitSeparateStencil(GLContext* context, FramebufferAttachment* source,
                        FramebufferAttachment* destination, const int32_t sourceRect[4],
                        const int32_t destinationRect[4], const int32_t* scissor) {
    OsBuffer* from = SideBuffer(source, kBlitSideResolveBuffer);
    OsBuffer* to = SideBuffer(destination, kBlitSideResolveBuffer);
    if (from == nullptr || to == nullptr || from->layout == nullptr || to->layout == nullptr) {
        return 0;
    }
    InternalKernelRun run{};
    run.source = from;
    run.destination = to;
    StencilViewState(source, from, kBlitSideResolveBuffer, 323, run.sourceState);
    StencilViewState(destination, to, kBlitSideResolveBuffer, 323, run.destinationState);
    // Positions and texture coordinates in pixels; window-system buffers
    // are stored top-down.
    const int64_t sourceFlip = source->isWindowSystem != 0 ? source->height : 0;
    const int64_t destinationFlip = destination->isWindowSystem != 0 ? destination->height : 0;
    auto flip = [](int64_t height, int32_t v) {
        return static_cast<float>(height != 0 ? height - int64_t{v} : int64_t{v});
    };
    const float level = source->isTexture != 0 && source->imageRef != nullptr
                            ? static_cast<float>(source->imageRef->level)
                            : 0.0f;
    const auto dx0 = static_cast<float>(destinationRect[0]);
    const auto dx1 = static_cast<float>(destinationRect[2]);
    const auto sx0 = static_cast<float>(sourceRect[0]);
    const auto sx1 = static_cast<float>(sourceRect[2]);
    const InternalRectVertices corners = {{dx1, flip(destinationFlip, destinationRect[3]), sx1,
                                           flip(sourceFlip, sourceRect[3]), 0, level},
                                          {dx0, flip(destinationFlip, destinationRect[3]), sx0,
                                           flip(sourceFlip, sourceRect[3]), 0, level},
                                          {dx0, flip(destinationFlip, destinationRect[1]), sx0,
                                           flip(sourceFlip, sourceRect[1]), 0, level}};
    std::memcpy(run.corners, corners, sizeof(corners));
    if (scissor != nullptr) {
        run.hasScissor = 1;
        std::memcpy(run.scissor, scissor, sizeof(run.scissor));
        if (destinationFlip != 0) FlipScissor(run.scissor, destinationFlip);
    }
    run.kernel = 8;
    run.options[0] = run.options[2] = run.options[3] = 1;  // red only
    run.filter = GL_NEAREST;
    run.depthImage = destination->surface->GetImage();
    return RunInternalKernel(context, run);
}

int CopyStencilSamples(GLContext* context, FramebufferAttachment* source,
                       FramebufferAttachment* destination) {
    OsBuffer* from = StencilResource(source);
    OsBuffer* to = StencilResource(destination);
    if (from == nullptr || to == nullptr) return 0;
    const SurfaceLayout* a = from->layout;
    const SurfaceLayout* b = to->layout;
    const uint32_t ws = SurfaceLayout::GetAlignedLevelWidth(a, 0);
    const uint32_t hs = SurfaceLayout::GetAlignedLevelHeight(a, 0);
    const uint32_t ps = SurfaceLayout::GetWidth(a);
    const uint32_t wd = SurfaceLayout::GetAlignedLevelWidth(b, 0);
    const uint32_t hd = SurfaceLayout::GetAlignedLevelHeight(b, 0);
    const uint32_t n = LayoutSamples(from);
    const uint32_t m = LayoutSamples(to);
    // Views in bytes of stencil: four samples interleave 2 x 2, eight 4 x 2.
    const uint32_t sourceScale = n == 1 ? 1 : n == 4 ? 2 : 4;
    const uint32_t destinationScale = m == 1 ? 1 : m == 4 ? 2 : 4;
    uint32_t sourceWidth = sourceScale * ws;
    uint32_t sourceHeight = (n == 1 ? 1 : 2) * hs;
    uint32_t destinationWidth = destinationScale * wd;
    uint32_t destinationHeight = (m == 1 ? 1 : 2) * hd;
    float fifth = 0;
    float sixth = 0;
    if (n == 1 && m != 4 && m != 8) return 0;
    int32_t kernel = 8;
    // The kernels number the 2 x 2 pixel groups of the interleaved side row
    // by row, the fifth coordinate's groups to a row, and find the group of
    // that number in the single-sampled side by the sixth: the two agree,
    // or the groups shift by a column per row wherever the interleaved rows
    // hold an odd number of groups (eight samples of a width whose half is
    // odd).
    if (n == 1) {
        kernel = m == 4 ? 52 : 53;
        sixth = static_cast<float>((ps + 3) / 4 * 4);
        fifth = sixth / 2;
    } else if (m == 1) {
        kernel = n == 4 ? 54 : 55;
        sixth = static_cast<float>(sourceWidth / 16);
        fifth = n == 4 ? 2 * sixth : sixth;
    }
    if (destinationWidth < 4 || destinationHeight == 0 || sourceWidth < 4 || sourceHeight == 0) {
        return 0;
    }
    InternalKernelRun run{};
    run.source = from;
    run.destination = to;
    std::memcpy(run.sourceState, InternalSurfaceStateTemplate(0), 32);
    std::memcpy(run.destinationState, InternalSurfaceStateTemplate(0), 32);
    BuildSourceSurfaceState(context, nullptr, from, a, kSurfaceType2DView, 203, false,
                            run.sourceState);
    BuildSourceSurfaceState(context, nullptr, to, b, kSurfaceType2DView, 203, false,
                            run.destinationState);
    // Both are single-sampled views of the interleaved samples.
    SetSurfaceStateField(run.sourceState, 4, 3, 3, 0);
    SetSurfaceStateField(run.destinationState, 4, 3, 3, 0);
    SetViewExtent(run.sourceState, sourceWidth / 4, sourceHeight, SurfaceLayout::GetPitch(a));
    SetViewExtent(run.destinationState, destinationWidth / 4, destinationHeight,
                  SurfaceLayout::GetPitch(b));
    const auto x1 = static_cast<float>(destinationWidth / 4);
    const auto y1 = static_cast<float>(destinationHeight);
    const InternalRectVertices corners = {
        {x1, y1, x1, y1, fifth, sixth}, {x1, 0, x1, 0, fifth, sixth}, {0, 0, 0, 0, fifth, sixth}};
    std::memcpy(run.corners, corners, sizeof(corners));
    run.kernel = kernel;
    run.filter = GL_NEAREST;
    run.depthImage = destination->surface->GetImage();
    return RunInternalKernel(context, run);
}

int32_t ColorBlitKernel(uint32_t sourceSamples, uint32_t destinationSamples, bool integer,
                        bool multisampleControl, int32_t dimensionClass) {
    if (sourceSamples > 1 && destinationSamples > 1) return 35;
    if (sourceSamples <= 1) return dimensionClass;
    // GL resolves integer data to one sample's value: an average of
    // integers is none of the values drawn.
    if (integer) return kSampleZeroKernel;
    // The float average of 2, 4 or 8 samples.
    if (sourceSamples == 2) return multisampleControl ? 37 : 36;
    static constexpr int32_t kResolve[2][2] = {{39, 38}, {45, 44}};
    return kResolve[sourceSamples == 8 ? 1 : 0][multisampleControl ? 0 : 1];
}

void SetTextureRenderTarget(uint32_t state[8], uint32_t level, bool cubeFace, uint32_t element) {
    SetSurfaceStateField(state, 5, 0, 4, level);
    if (cubeFace) {
        SetSurfaceStateField(state, 0, 29, 3, kSurfaceType2DView);
        SetSurfaceStateField(state, 0, 28, 1, 1);
        SetSurfaceStateField(state, 3, 21, 11, 5);
    }
    SetSurfaceStateField(state, 4, 18, 11, element);
}

namespace {

bool IsSrgb(const SurfaceFormatDescriptor* format) {
    return format != nullptr && format->hwFormat != format->hwFormatLinear;
}

// Whether a blit decodes an sRGB source and encodes an sRGB destination:
// GL_FRAMEBUFFER_SRGB on (OpenGL ES always converts).
bool SrgbConverts(const GLContext* context) {
    return context->request.es != 0 || context->framebufferState.framebufferSrgbEnabled != 0;
}

}  // namespace

bool PrepareAttachmentSide(GLContext* context, FramebufferAttachment* attachment, int kind,
                           AttachmentSide* side, bool destination) {
    *side = AttachmentSide{};
    side->buffer = SideBuffer(attachment, kind);
    // A texture attachment without a resource of its own is reached
    // through the texture's storage and surface state.
    if (side->buffer == nullptr && kind == kBlitSideSurface && attachment->isTexture != 0 &&
        attachment->imageRef != nullptr && attachment->imageRef->texture != nullptr) {
        TextureObject* texture = attachment->imageRef->texture;
        const TextureSurface* storage = GetTextureStorage(texture);
        if (storage != nullptr && EnsureTextureSurfaceState(context, texture) != 0) {
            side->buffer = storage->buffer;
            side->texture = texture;
        }
    }
    if (side->buffer == nullptr || side->buffer->layout == nullptr) return false;
    side->control = MultisampleControl(attachment, kind);
    side->aux = side->control != nullptr ? side->control->buffer : nullptr;
    if (side->texture != nullptr) {
        // A texture read from has its pending fast clear resolved first, so
        // that the texels it samples hold the clear colour.
        if (!destination) ResolveTextureFastClear(context, side->texture);
        std::memcpy(side->state, side->texture->hwPrimaryState, sizeof(side->state));
        // Either side takes the texture's fast-clear surface with its state,
        // which names it: without it the batch cannot be made and the blit
        // is lost (drawn into, the pending clear is resolved over the blit).
        if (side->aux == nullptr && side->texture->auxSurface != nullptr)
            side->aux = side->texture->auxSurface->buffer;
        // With GL_FRAMEBUFFER_SRGB off, an sRGB texture is read and written
        // as stored: through its linear form, neither decoded nor encoded.
        const SurfaceFormatDescriptor* format = side->texture->format;
        if (IsSrgb(format) && !SrgbConverts(context)) {
            SetSurfaceStateField(side->state, 0, 18, 10,
                                 static_cast<uint32_t>(format->hwFormatLinear));
        }
        return true;
    }
    SideState(attachment, side->buffer, side->control, side->state);
    // An image whose state is not built yet (the window's buffers) is a
    // plain 2D view of its resource in its own format.
    if ((side->state[0] | side->state[1] | side->state[2]) == 0) {
        const SurfaceFormatDescriptor* format = attachment->surface->descriptor;
        if (format == nullptr ||
            !BuildPlainSurfaceState(side->buffer, static_cast<uint32_t>(format->hwFormatLinear),
                                    side->state)) {
            return false;
        }
        SetSampleFields(side->state, LayoutSamples(side->buffer));
        SetSurfaceStateAuxFields(side->control, reinterpret_cast<uint8_t*>(side->state));
    }
    // An sRGB buffer as a texture: decoded and encoded while
    // GL_FRAMEBUFFER_SRGB is on, copied as stored while it is off.
    const SurfaceFormatDescriptor* format = attachment->surface->descriptor;
    if (kind == kBlitSideSurface && IsSrgb(format)) {
        SetSurfaceStateField(side->state, 0, 18, 10,
                             static_cast<uint32_t>(SrgbConverts(context) ? format->hwFormat
                                                                         : format->hwFormatLinear));
    }
    return true;
}

int BlitAttachmentRectangle(GLContext* context, FramebufferAttachment* source, int sourceKind,
                            FramebufferAttachment* destination, int destinationKind,
                            const int32_t sourceRect[4], const int32_t destinationRect[4],
                            int operation, GLenum filter, const int32_t* scissor) {
    if (operation != kBlitColor && operation != kBlitDepth && !IsStencilOperation(operation)) {
        return 0;
    }
    AttachmentSide fromSide{}, toSide{};
    if (!PrepareAttachmentSide(context, source, sourceKind, &fromSide, false) ||
        !PrepareAttachmentSide(context, destination, destinationKind, &toSide, true)) {
        return 0;
    }
    OsBuffer* from = fromSide.buffer;
    OsBuffer* to = toSide.buffer;
    ColorAuxSurface* fromControl = fromSide.control;
    InternalKernelRun run{};
    run.source = from;
    run.destination = to;
    run.sourceAux = fromSide.aux;
    run.destinationAux = toSide.aux;
    std::memcpy(run.sourceState, fromSide.state, sizeof(run.sourceState));
    std::memcpy(run.destinationState, toSide.state, sizeof(run.destinationState));
    if (toSide.texture != nullptr) {
        const AttachmentImageRef* ref = destination->imageRef;
        SetTextureRenderTarget(
            run.destinationState, ref->level, IsCubeFace(ref->target),
            IsCubeFace(ref->target) ? ref->face : static_cast<uint32_t>(ref->layer));
    }
    // The source's level, layer or face, and the kernel class that samples it.
    int32_t dimensionClass = kClass2D;
    float r = 0;
    if (const AttachmentImageRef* ref = source->isTexture != 0 ? source->imageRef : nullptr) {
        SetSurfaceStateField(run.sourceState, 5, 4, 4, ref->level);
        const int32_t layers = std::max(ref->layerCount, 1);
        if (ref->target == GL_TEXTURE_3D) {
            dimensionClass = kClass3D;
            r = layers > 1 ? static_cast<float>(ref->layer) / static_cast<float>(layers - 1) : 0;
            SetSurfaceStateField(run.sourceState, 3, 21, 11, static_cast<uint32_t>(layers - 1));
        } else if (IsCubeFace(ref->target)) {
            dimensionClass = kClassCube;
            r = static_cast<float>(ref->face);
            SetSurfaceStateField(run.sourceState, 0, 29, 3, 3);
            SetSurfaceStateField(run.sourceState, 0, 0, 6, 0x3F);
        } else if (ref->target == GL_TEXTURE_1D_ARRAY || ref->target == GL_TEXTURE_2D_ARRAY) {
            dimensionClass = kClassArray;
            r = static_cast<float>(ref->layer);
            SetSurfaceStateField(run.sourceState, 3, 21, 11, static_cast<uint32_t>(layers - 1));
            SetSurfaceStateField(run.sourceState, 0, 28, 1, 1);
        } else if (ref->target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
            // The multisample kernels read a 2D surface: the view starts at
            // the attached layer.
            SetSurfaceStateField(run.sourceState, 4, 18, 11, static_cast<uint32_t>(ref->layer));
            SetSurfaceStateField(run.sourceState, 3, 21, 11, 0);
        }
    }
    const uint32_t fromSamples = LayoutSamples(from);
    const uint32_t toSamples = LayoutSamples(to);
    // The resolve averages the samples the source was drawn with: a
    // 2-sample surface stored as four draws only its first two.
    const uint32_t fromDrawn =
        fromSamples > 1 ? static_cast<uint32_t>(std::max(source->surface->sampleCount, 2))
                        : fromSamples;
    run.kernel = ColorBlitKernel(fromDrawn, toSamples, SurfaceFormatIsInteger(source->surface),
                                 fromControl != nullptr, dimensionClass);
    // The framebuffer of an integer texture that renders as no other format
    // (three channels) is complete and draws program it with its own code:
    // a colour blit writes it so too.
    run.destinationOwnCode =
        operation == kBlitColor && SurfaceFormatIsInteger(destination->surface) ? 1 : 0;
    if (operation == kBlitDepth && fromSamples <= 1 && toSamples > 1) {
        // Upsampled depth: the source sampled in its own format, every
        // sample written through the destination bound as the depth buffer.
        const uint32_t format = DepthBufferView(DepthClass(destination->surface));
        if (format == 0) return 0;
        SetSurfaceStateField(run.destinationState, 0, 18, 10, format);
        run.kernel = kDepthUpsampleKernel;
    } else if (operation == kBlitDepth) {
        // Depth data drawn through colour views; the stencil bytes that
        // share the texels are kept.
        const int32_t toClass = DepthClass(destination->surface);
        const uint32_t toView = DepthColorView(toClass);
        if (toView == 0) return 0;
        DepthViewState(destination, to, toView, run.destinationState);
        // The source as a view of its depth data: through its class's
        // colour view into a single-sampled destination, in its own format
        // (its samples read one by one) into a multisampled one.
        const SurfaceFormatDescriptor* fromFormat = source->surface->descriptor;
        const uint32_t fromView = toSamples <= 1 ? DepthColorView(DepthClass(source->surface))
                                  : fromFormat != nullptr
                                      ? static_cast<uint32_t>(fromFormat->hwFormat)
                                      : 0;
        if (fromView == 0) return 0;
        DepthViewState(source, from, fromView, run.sourceState);
        if (toClass == 424 || toClass == 425) run.options[0] = 1;
        if (toClass == 427) run.options[0] = run.options[2] = run.options[3] = 1;
        run.kernel = fromSamples > 1 ? (toSamples > 1 ? 51 : 50) : dimensionClass;
    } else if (IsStencilOperation(operation)) {
        const int32_t fromClass = DepthClass(source->surface);
        const int32_t toClass = DepthClass(destination->surface);
        uint32_t fromView = StencilWordView(toClass);
        uint32_t toView = fromView;
        // Between packed texels of two layouts the source's stencil byte is
        // read alone, as into a resolve buffer, and spread over the channels.
        const bool otherLayout = operation == kBlitStencil && fromClass != toClass;
        if (operation == kBlitStencilToResolve || otherLayout) {
            fromView = StencilByteView(fromClass);
            if (!otherLayout) toView = 323;
        } else if (operation == kBlitStencilFromResolve) {
            fromView = 323;
        }
        StencilViewState(source, from, sourceKind, fromView, run.sourceState);
        StencilViewState(destination, to, destinationKind, toView, run.destinationState);
        // Into a packed texel only its stencil byte is written: the alpha
        // channel of a 24-bit depth texel's four bytes, the low byte of the
        // third of a float depth texel's four 16-bit channels (blue).
        if (operation != kBlitStencilToResolve) {
            run.options[1] = run.options[2] = run.options[3] = 1;
            if (toClass == 427) {
                run.options[0] = 1;
                run.options[3] = 0;
            }
        }
        if (fromSamples > 1) {
            run.kernel = toSamples > 1 ? 35 : 50;
        } else if (operation == kBlitStencilToResolve || otherLayout) {
            run.kernel = 72;
        } else if (operation == kBlitStencilFromResolve) {
            run.kernel = 73;
        } else {
            run.kernel = dimensionClass;
        }
    }
    // Positions in destination pixels, texture coordinates normalised by the
    // source size (texel positions for the fetching kernels 35-51); window-
    // system buffers are stored top-down.
    const double w = std::max(source->width, 1);
    const double h = std::max(source->height, 1);
    const bool fetches = run.kernel >= 35 && run.kernel <= 51;
    auto s = [&](int32_t x) {
        return static_cast<float>(fetches ? static_cast<double>(x) : x / w);
    };
    auto t = [&](int32_t y) {
        const double n = y / h;
        const double flipped = source->isWindowSystem != 0 ? 1.0 - n : n;
        return static_cast<float>(fetches ? flipped * h : flipped);
    };
    const int64_t flipHeight = destination->isWindowSystem != 0 ? destination->height : 0;
    auto y = [&](int32_t v) {
        return static_cast<float>(flipHeight != 0 ? flipHeight - int64_t{v} : int64_t{v});
    };
    const float x0 = static_cast<float>(destinationRect[0]);
    const float x1 = static_cast<float>(destinationRect[2]);
    const InternalRectVertices corners = {
        {x1, y(destinationRect[3]), s(sourceRect[2]), t(sourceRect[3]), r, 1},
        {x0, y(destinationRect[3]), s(sourceRect[0]), t(sourceRect[3]), r, 1},
        {x0, y(destinationRect[1]), s(sourceRect[0]), t(sourceRect[1]), r, 1}};
    std::memcpy(run.corners, corners, sizeof(corners));
    // A cube face is sampled by direction: its corners become points on
    // the face of the unit cube.
    if (dimensionClass == kClassCube)
        RemapCubeFaceCoordinates(run.corners, source->imageRef->target);
    if (scissor != nullptr) {
        run.hasScissor = 1;
        std::memcpy(run.scissor, scissor, sizeof(run.scissor));
        if (flipHeight != 0) FlipScissor(run.scissor, flipHeight);
    }
    run.filter = filter;
    // A stencil destination is a colour target: no depth buffer goes with it.
    run.depthImage = IsStencilOperation(operation) ? nullptr : destination->surface->GetImage();
    const bool resolvesControl = fromControl != nullptr && destination != nullptr &&
                                 (run.kernel == 37 || (run.kernel >= 39 && run.kernel <= 43) ||
                                  (run.kernel >= 45 && run.kernel <= 49));
    const int result = RunInternalKernel(context, run);
    if (result != 0 && resolvesControl) ColorAuxSurface::ForgetAttachment(fromControl, source);
    return result;
}

int CheckBlitFormatsMatch(GLContext* context, const RenderSurface* read,
                          const RenderSurface* draw) {
    if (read->sampleCount <= 1 || read->internalFormat == 0 || draw->internalFormat == 0 ||
        read->internalFormat == draw->internalFormat) {
        return 1;
    }
    const SurfaceFormatDescriptor* a = read->descriptor;
    const SurfaceFormatDescriptor* b = draw->descriptor;
    if (a != nullptr && b != nullptr && a->redBits == b->redBits && a->greenBits == b->greenBits &&
        a->blueBits == b->blueBits && a->alphaBits == b->alphaBits &&
        (a->formatFlags & kFormatFlagInteger) == (b->formatFlags & kFormatFlagInteger)) {
        return 1;
    }
    RecordGLError(context, GL_INVALID_OPERATION);
    return 0;
}

void CheckBlitFramebuffer(GLContext* context, GLint srcX0, GLint srcY0, GLint srcX1, GLint srcY1,
                          GLint dstX0, GLint dstY0, GLint dstX1, GLint dstY1, GLbitfield mask,
                          GLenum filter, int flag) {
    if (mask == 0) return;
    if ((mask & ~kBlitBits) != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (filter != GL_NEAREST && filter != GL_LINEAR) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    const bool sameRects =
        SameSize(srcX0, srcX1, dstX0, dstX1) && SameSize(srcY0, srcY1, dstY0, dstY1);
    if (filter == GL_LINEAR && (mask & (GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT)) != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (srcX0 == srcX1 || srcY0 == srcY1 || dstX0 == dstX1 || dstY0 == dstY1) return;
    const Framebuffer* read = ContextReadFramebuffer(context);
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    if (read == nullptr || draw == nullptr) return;
    const int32_t readSamples = SampleCount(read);
    const int32_t drawSamples = SampleCount(draw);
    if (readSamples > 1 || drawSamples > 1) {
        const bool identical = srcX0 == dstX0 && srcY0 == dstY0 && srcX1 == dstX1 && srcY1 == dstY1;
        const bool refused = context->request.es != 0
                                 ? (drawSamples > 1 || !identical)
                                 : (!sameRects || (readSamples > 1 && drawSamples > 1 &&
                                                   readSamples != drawSamples));
        if (refused) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
    }
    // Colour goes only from a read buffer; without one the bit is ignored.
    const int readSlot = ReadFramebufferSlot(context, read);
    FramebufferAttachment* from = nullptr;
    if ((mask & GL_COLOR_BUFFER_BIT) != 0 && readSlot >= 0) {
        from = readSlot < kFramebufferSlotCount ? read->attachments[readSlot] : nullptr;
        if (from == nullptr || from->surface == nullptr ||
            !DrawTakesColorKind(draw, ColorDataKind(from))) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        // OpenGL ES: no draw buffer is the read buffer, and each one matches
        // a multisampled read buffer's format. Checked before anything is
        // drawn, so a refused blit draws nothing.
        for (int i = 0;
             context->request.es != 0 && i < draw->drawBufferCount && i < kMaxDrawBuffers; ++i) {
            const FramebufferAttachment* to = DrawBufferAttachment(draw, i);
            if (to == nullptr || to->surface == nullptr) continue;
            if (to == from || to->surface == from->surface) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            if (CheckBlitFormatsMatch(context, from->surface, to->surface) == 0) return;
        }
    }
    // Identical rectangles need no filtering.
    if (filter == GL_LINEAR && srcX0 == dstX0 && srcY0 == dstY0 && srcX1 == dstX1 &&
        srcY1 == dstY1) {
        filter = GL_NEAREST;
    }
    const int32_t* scissor = nullptr;
    if (flag != 0 && (context->glState.enables.word & kEnableScissorTest) != 0) {
        scissor = context->glState.scissors[0];
    }
    if (from != nullptr) {
        // A fast-cleared buffer keeps its colour in its auxiliary data, which
        // the draw neither reads nor updates: both sides are resolved first.
        uint32_t drawn = 0;
        for (int i = 0; i < draw->drawBufferCount && i < kMaxDrawBuffers; ++i) {
            const int slot = SlotForBuffer(draw->drawBuffers[i]);
            if (slot >= 0 && slot < kFramebufferSlotCount) drawn |= 1u << slot;
        }
        ResolveFramebufferSurfaces(context, const_cast<Framebuffer*>(read),
                                   (1u << readSlot) & kAllColorBuffersMask, 0);
        ResolveFramebufferSurfaces(context, const_cast<Framebuffer*>(draw),
                                   drawn & kAllColorBuffersMask, 0);
        const int32_t sourceRect[4] = {srcX0, srcY0, srcX1, srcY1};
        const int32_t destinationRect[4] = {dstX0, dstY0, dstX1, dstY1};
        int32_t storage[4];
        const int32_t* box = nullptr;
        const bool any = SourceClipBox(from, sourceRect, destinationRect, scissor, storage, &box);
        for (int i = 0; any && i < draw->drawBufferCount && i < kMaxDrawBuffers; ++i) {
            FramebufferAttachment* to = DrawBufferAttachment(draw, i);
            if (to == nullptr) continue;
            BlitAttachmentRectangle(context, from, kBlitSideSurface, to, kBlitSideSurface,
                                    sourceRect, destinationRect, kBlitColor, filter, box);
            if (SlotForBuffer(draw->drawBuffers[i]) == kMultisampleSlot)
                FramebufferAttachment::LinkForRendering(to);
        }
    }
    // Depth, when both framebuffers have a depth attachment of matching
    // formats.
    if ((mask & GL_DEPTH_BUFFER_BIT) != 0) {
        FramebufferAttachment* from = read->attachments[kDepthSlot];
        FramebufferAttachment* to = draw->attachments[kDepthSlot];
        if (from != nullptr && to != nullptr && from->surface != nullptr &&
            to->surface != nullptr) {
            if (!DepthFormatsMatch(from->surface, to->surface, true)) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            const int32_t sourceRect[4] = {srcX0, srcY0, srcX1, srcY1};
            const int32_t destinationRect[4] = {dstX0, dstY0, dstX1, dstY1};
            int32_t storage[4];
            const int32_t* box = nullptr;
            if (SourceClipBox(from, sourceRect, destinationRect, scissor, storage, &box)) {
                PrepareSurface(context, to);
                if (from != to) PrepareSurface(context, from);
                BlitAttachmentRectangle(context, from, kBlitSideSurface, to, kBlitSideSurface,
                                        sourceRect, destinationRect, kBlitDepth, filter, box);
                // The texture's copies of the depth follow at the next draw.
                FramebufferAttachment::LinkToTexture(to);
                context->stateWord |= kDirtyDepthStencilSync;
            }
        }
    }
    // Stencil, likewise.
    if ((mask & GL_STENCIL_BUFFER_BIT) != 0) {
        FramebufferAttachment* from = read->attachments[kStencilSlot];
        FramebufferAttachment* to = draw->attachments[kStencilSlot];
        if (from != nullptr && to != nullptr && from->surface != nullptr &&
            to->surface != nullptr) {
            if (!DepthFormatsMatch(from->surface, to->surface, false)) {
                RecordGLError(context, GL_INVALID_OPERATION);
                return;
            }
            const int32_t sourceRect[4] = {srcX0, srcY0, srcX1, srcY1};
            const int32_t destinationRect[4] = {dstX0, dstY0, dstX1, dstY1};
            int32_t storage[4];
            const int32_t* box = nullptr;
            if (SourceClipBox(from, sourceRect, destinationRect, scissor, storage, &box))
                BlitStencil(context, from, to, sourceRect, destinationRect, box);
        }
    }
}
