#include "gl/texture/texture_sub_image_entry_points.h"

#include <GL/glext.h>

#include <cstring>
#include <optional>

#ifndef GL_ETC1_RGB8_OES
#define GL_ETC1_RGB8_OES 0x8D64
#endif

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/context_state_word.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/framebuffer_completeness.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/render_surface.h"
#include "gl/core/sync_objects.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/meta/texture_copies.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/fragment/draw_surfaces.h"
#include "gl/pixel/paths/mapped_reads.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "gl/state/state_entry.h"
#include "gl/texture/codecs/etc_decoder.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/storage/texture_argument_checks.h"
#include "gl/texture/storage/texture_extensions.h"
#include "gl/texture/storage/texture_upload.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_completeness.h"
#include "gl/texture/texture_image_definition.h"
#include "gl/texture/texture_image_entry_points.h"
#include "gl/texture/texture_object.h"
#include "hw/hw_draw.h"

namespace {

constexpr int32_t kCompressedClient = 28;
constexpr int32_t kDepthClient = 26;
constexpr int kFlushBeforeCpuRead = 5;
constexpr int kExtraSurfaceSlot = kMultisampleSlot;  // the slot after the fourteen attachments

bool IsCubeFace(GLenum target) {
    return target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X && target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
}

bool InRange(GLenum value, GLenum first, GLenum last) {
    return value >= first && value <= last;
}

bool LevelInRange(const GLContext* context, GLint level) {
    return level >= 0 && level < context->limits.maxTextureLevels && level < kTextureMaxLevels;
}

TextureObject* ActiveTexture(GLContext* context, int32_t index) {
    return BoundTexture(context, context->glState.textures.activeTextureUnit, index);
}

// The target index, face and cube-as-array layer of a 2D-style target; a cube
// stored as a 2D array is updated in face 0 at the face's layer.
struct Destination {
    int32_t index = -1;
    int face = 0;
    int32_t layer = 0;  // z offset added by the cube-as-array layout
    TextureObject* texture = nullptr;
    TextureImage* image = nullptr;          // null for an undefined level
    const TextureImage* checked = nullptr;  // the image, or one of no texels
};

Destination ResolveDestination(GLContext* context, int32_t index, int face) {
    Destination d;
    d.index = index;
    d.face = face;
    d.texture = ActiveTexture(context, index);
    if (index == 4 && d.texture != nullptr && d.texture->aliasTargetIndex == 4) {
        d.layer = face;
        d.face = 0;
    }
    return d;
}

// The target index and face of the 2D-style targets (desktop contexts add
// rectangles when enabled and, with `oneDArray`, 1D arrays); -1 for others.
int32_t SubImage2DIndex(const GLContext* context, GLenum target, bool oneDArray, int* face) {
    *face = 0;
    if (target == GL_TEXTURE_2D) return 1;
    if (IsCubeFace(target)) {
        *face = static_cast<int>(target - GL_TEXTURE_CUBE_MAP_POSITIVE_X);
        return 4;
    }
    if (context->request.es != 0) return -1;
    if (target == GL_TEXTURE_RECTANGLE && (HasTextureExtension(context, kExtArbTextureRectangle) ||
                                           HasTextureExtension(context, kExtExtTextureRectangle)))
        return 2;
    if (oneDArray && target == GL_TEXTURE_1D_ARRAY) return 6;
    return -1;
}

// The level range, then the destination and its level; false when the call
// ends (the error recorded, or no texture bound).
// The target index of a three-dimensional sub-image or copy target; -1 for
// any other (cube-map arrays are desktop only).
int32_t SubImage3DIndex(bool es, GLenum target) {
    if (target == GL_TEXTURE_3D) return 3;
    if (target == GL_TEXTURE_2D_ARRAY) return 7;
    if (!es && target == GL_TEXTURE_CUBE_MAP_ARRAY) return 11;
    return -1;
}

bool FindLevel(GLContext* context, int32_t index, int face, GLint level, Destination* d) {
    if (!LevelInRange(context, level)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    *d = ResolveDestination(context, index, face);
    if (d->texture == nullptr) return false;
    d->image = GetTextureImage(d->texture, d->face, level);
    // A level no image definition has reached takes no sub-image, nor does
    // one given as ETC1 (stored as such or decoded).
    if (d->image == nullptr || d->image->format == nullptr ||
        d->image->internalFormat == GL_ETC1_RGB8_OES ||
        d->image->givenCompressedFormat == GL_ETC1_RGB8_OES) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    d->checked = d->image;
    return true;
}

void PostNullDataMessage(GLContext* context) {
    if (context->debugOutput.enabled == 0) return;
    PostDebugMessage(&context->debugOutput, context, kDebugSourceApi, kDebugTypeUndefinedBehavior,
                     0, kDebugSeverityMedium,
                     static_cast<int32_t>(std::strlen(kNullSubImageMessage)), kNullSubImageMessage);
}

// The level's own description checks the format and type of a sub-image;
// on success the two hold client indices.
GLenum CheckSubImageFormat(const GLContext* context, const TextureImage* image, GLenum format,
                           GLenum type, int32_t* f, int32_t* t) {
    *f = static_cast<int32_t>(format);
    *t = static_cast<int32_t>(type);
    if (StencilIndicesForDepthImage(image->internalFormat, format)) return GL_INVALID_OPERATION;
    if (const GLenum error = ValidateTexImageArgs(context, image->internalFormat, image->width,
                                                  image->height, image->layerCount,
                                                  image->border, f, t)) {
        return error;
    }
    // OpenGL ES takes only the format and type pairs that define the level's
    // internal format.
    const bool defined = image->format != nullptr && image->format != NoFormatDescriptor();
    if (context->request.es2OrLater != 0 && defined &&
        !IsEsSubImageCombinationValid(context, image->internalFormat, format, type)) {
        return GL_INVALID_OPERATION;
    }
    return 0;
}

// Steps shared by the three sub-image entry points once the region is
// checked: the unpack buffer, the null rule and the update.
void FinishSubImage(GLContext* context, const Destination& d, TextureImage* image, int32_t x,
                    int32_t y, int32_t z, int32_t width, int32_t height, int32_t depth, int32_t f,
                    int32_t t, const void* pixels) {
    // Only three-dimensional targets take the image skips.
    std::optional<PlaneUnpackStore> plane;
    if (d.index != 3 && d.index != 7 && d.index != 11) plane.emplace(context);
    if (const GLenum error = ResolveUnpackData(context, &pixels, width, height, depth, 0, f, t)) {
        RecordGLError(context, error);
        return;
    }
    if (pixels == nullptr) {
        PostNullDataMessage(context);
        return;
    }
    if (image == nullptr) return;
    UpdateTextureSubImage(context, d.texture, d.face, image, x, y, z, width, height, depth, 0, f, t,
                          pixels);
    InvalidateDrawFramebufferForTexture(context, d.texture->name);
}

GLenum CheckAxis(int64_t offset, int64_t size, int64_t extent, int64_t border) {
    if (size < 0 || offset < -border || offset + size > extent + border) return GL_INVALID_VALUE;
    return 0;
}

// 0 for an axis the region may cover; the z rules differ per entry point.
GLenum CheckLayers(int64_t z, int64_t count, int64_t layers, int64_t border) {
    return CheckAxis(z, count, layers, border);
}

bool MultisampledUserFramebuffer(const Framebuffer* framebuffer) {
    if (framebuffer == nullptr || IsWindowSystemFramebuffer(framebuffer)) return false;
    for (const FramebufferAttachment* a : framebuffer->attachments) {
        if (a != nullptr && a->surface != nullptr && a->surface->sampleCount > 1) return true;
    }
    return false;
}

// Steps 2 and 3 of the copies: the read framebuffer validated and complete;
// false when the call ends (the error recorded).
bool ReadFramebufferComplete(GLContext* context) {
    if ((context->stateWord & kDirtyReadFramebuffer) != 0 &&
        !FramebufferUsable(ValidateFramebufferForUse(context, GL_READ_FRAMEBUFFER, false))) {
        return false;
    }
    const Framebuffer* read = ContextReadFramebuffer(context);
    if (read == nullptr) return false;
    if (read->complete == 0) {
        RecordGLError(context, IsWindowSystemFramebuffer(read) ? GL_OUT_OF_MEMORY
                                                               : GL_INVALID_FRAMEBUFFER_OPERATION);
        return false;
    }
    return true;
}

FramebufferAttachment* SlotAttachment(const Framebuffer* read, int slot) {
    if (read == nullptr || slot < 0 || slot >= kFramebufferSlotCount) return nullptr;
    FramebufferAttachment* a = read->attachments[slot];
    return a != nullptr && a->surface != nullptr ? a : nullptr;
}

bool IsDepthFormat(const SurfaceFormatDescriptor* format) {
    return format != nullptr && format->depthBits > 0;
}

uint32_t AttachmentToken(const FramebufferAttachment* a) {
    return SurfaceFormatToken(a->surface->GetFormat());
}

// The client indices that read a surface token unchanged; false when the
// token has no client layout.
bool ClientIndicesOfToken(uint32_t token, bool depthStencil, int32_t* f, int32_t* t) {
    const uint32_t client = ReadLayoutToken(token, depthStencil);
    if (client >= static_cast<uint32_t>(kFormatTokenCount)) return false;
    *f = TokenLayoutTable[client].formatClass;
    *t = TokenLayoutTable[client].typeIndex;
    return true;
}

// A source attached from a texture that is still being rendered into is
// brought up to date first.
void FinishSourceRendering(GLContext* context, const FramebufferAttachment* a) {
    if (a->isTexture != 0 && a->imageRef != nullptr && a->imageRef->texture != nullptr) {
        FinishTextureRendering(context, a->imageRef->texture);
    }
}

// A clipped copy rectangle: where it starts in the source, its size and how
// far the destination offsets move.
struct ClippedCopy {
    int32_t x, y, width, height;
    int32_t dx, dy;
};

// 2 when nothing of (x, y, width, height) lies on the source.
int ClipCopy(const FramebufferAttachment* source, int32_t x, int32_t y, int32_t width,
             int32_t height, ClippedCopy* out) {
    const int64_t x1 = int64_t{x} + width, y1 = int64_t{y} + height;
    const int32_t in[4] = {x, y, x1 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(x1),
                           y1 > INT32_MAX ? INT32_MAX : static_cast<int32_t>(y1)};
    int32_t clipped[4] = {};
    const int result = ClipRectToSurface(source->width, source->height, in, clipped);
    if (result == 2 || clipped[2] <= clipped[0] || clipped[3] <= clipped[1]) return 2;
    out->x = clipped[0];
    out->y = clipped[1];
    out->width = clipped[2] - clipped[0];
    out->height = clipped[3] - clipped[1];
    out->dx = clipped[0] - x;
    out->dy = clipped[1] - y;
    return result;
}

// The copy's source and client layout, chosen by the level's format.
struct CopySource {
    FramebufferAttachment* attachment = nullptr;
    int slot = -1;
    int32_t clientFormat = 0, clientType = 0;
};

// Step 7 of glCopyTexSubImage2D: the colour source (the extra surface or the
// read buffer) or, for depth levels, the depth buffer. 0 or the error. A
// depth level exists only on the targets GL gives depth formats (1D, 2D,
// rectangle, cube faces, 1D and 2D arrays, cube-map arrays), and GL copies
// the depth buffer into any of them.
GLenum FindSubImageSource(const GLContext* context, const TextureImage* image, bool extraSlot,
                          CopySource* source) {
    const Framebuffer* read = ContextReadFramebuffer(context);
    if (IsDepthFormat(image->format)) {
        source->slot = kDepthSlot;
    } else {
        const int readSlot = ReadFramebufferSlot(context, read);
        if (readSlot < 0) return GL_INVALID_OPERATION;
        source->slot = extraSlot && SlotAttachment(read, kExtraSurfaceSlot) != nullptr
                           ? kExtraSurfaceSlot
                           : readSlot;
    }
    source->attachment = SlotAttachment(read, source->slot);
    if (source->attachment == nullptr) return GL_INVALID_OPERATION;
    return 0;
}

}  // namespace

GLenum ZInLayers(const TextureImage* image, int64_t z, int64_t count) {
    return z < 0 || z + count > (image->layerCount > 0 ? image->layerCount : 1) ? GL_INVALID_VALUE
                                                                                : 0;
}

GLenum ZWithBorder(const TextureImage* image, int64_t z, int64_t count) {
    return CheckLayers(z, count, image->layerCount, image->border);
}

GLenum CheckSubImageBounds(const TextureImage* image, int64_t x, int64_t y, int64_t width,
                           int64_t height, bool checkY) {
    const int64_t b = image->border;
    if (const GLenum error = CheckAxis(x, width, image->width, b)) return error;
    if (checkY) return CheckAxis(y, height, image->height, b);
    return height < 0 ? GL_INVALID_VALUE : 0;
}

GLenum CheckCompressedAlignment(const TextureImage* image, int64_t x, int64_t y, int64_t width,
                                int64_t height) {
    const SurfaceFormatDescriptor* f = image->format;
    if (f == nullptr || f->compressedFormat == 0 || (x == 0 && y == 0)) return 0;
    const int64_t bw = f->compressedBlockWidth > 0 ? f->compressedBlockWidth : 1;
    const int64_t bh = f->compressedBlockHeight > 0 ? f->compressedBlockHeight : 1;
    // A size off the block grid is whole blocks when it reaches the level's
    // edge: the edge blocks of a level whose size is not a block multiple.
    const bool widthFits = width % bw == 0 || x + width == image->width;
    const bool heightFits = height % bh == 0 || y + height == image->height;
    if (x % bw == 0 && y % bh == 0 && widthFits && heightFits) return 0;
    return GL_INVALID_OPERATION;
}

namespace {

// The mipmap bookkeeping before a region of `level` changes: with automatic
// generation a new base marks its chain stale, another level stops being
// stale; without it, stale levels are generated first.
void KeepMipmapsBeforeUpdate(GLContext* context, TextureObject* texture, int face, int level) {
    TextureFace& f = texture->faces[face];
    const uint32_t bit = 1u << level;
    if (texture->generateMipmap != 0) {
        if (level != texture->baseLevel) {
            f.staleLevels &= ~bit;
            return;
        }
        const TextureImage* base = GetTextureImage(texture, face, level);
        const int32_t chain = base != nullptr ? base->levelsInChain : 0;
        const int64_t end = int64_t{level} + chain;
        const uint32_t chainBits =
            (end >= 32 ? ~0u : (1u << static_cast<uint32_t>(end)) - 1u) & ~(bit - 1u);
        f.staleLevels |= chainBits;
        f.consistentLevels |= chainBits;
        f.staleLevels &= ~bit;
        texture->mipmapsPending = 1;
        return;
    }
    for (const TextureFace& each : texture->faces) {
        if (each.staleLevels != 0) {
            GenerateTextureMipmaps(context, texture, texture->baseLevel);
            return;
        }
    }
}

}  // namespace

void UpdateTextureSubImage(GLContext* context, TextureObject* texture, int face,
                           TextureImage* image, int32_t x, int32_t y, int32_t z, int32_t width,
                           int32_t height, int32_t depth, uint64_t, int32_t clientFormat,
                           int32_t clientType, const void* data) {
    RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
    if (texture->bindCount > 1) FlushContext(context, 2);
    const int level = image->level;
    KeepMipmapsBeforeUpdate(context, texture, face, level);
    if (clientFormat == kCompressedClient) {
        UploadCompressedTexSubImage(context, texture, face, level, x, y, z, width, height, depth,
                                    data);
    } else {
        UploadTexSubImage(context, texture, face, level, x, y, z, width, height, depth,
                          clientFormat, clientType, data);
    }
    context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
}

namespace {

// The CPU form of the copy core: the read surfaces mapped and the whole
// rectangle, every layer at once, uploaded from them.
void CopyRectangleOnCpu(GLContext* context, TextureObject* texture, int face, TextureImage* image,
                        const ClippedCopy& rect, int32_t layers, int32_t x, int32_t y, int32_t z,
                        const CopySource& source) {
    Framebuffer* read = ContextReadFramebuffer(context);
    FramebufferAttachment* a = source.attachment;
    FlushBatch(context, kFlushBeforeCpuRead);
    if (read->mapOperation == nullptr ||
        read->mapOperation(context->readHolder, read, 1u << source.slot) == 0) {
        return;
    }
    const int32_t bytes = AttachmentPixelBytes(a);
    const bool winsys = IsWindowSystemFramebuffer(read);
    if (bytes > 0 && a->mappedLayerAddress != 0) {
        PixelStoreState store{};
        store.alignment = 1;
        store.rowLength = a->pitch / bytes;
        store.skipPixels = rect.x;
        store.skipRows = winsys ? a->height - 1 - rect.y : rect.y;
        store.invertRows = winsys ? 1 : 0;
        const bool oneRowPerLayer = texture->targetIndex == 6 && layers > 1;
        UploadTextureImage(context, texture, face, image->level, -1, x, y, z, rect.width,
                           oneRowPerLayer ? 1 : rect.height, layers, source.clientFormat,
                           source.clientType, &store,
                           reinterpret_cast<const void*>(a->mappedLayerAddress));
    }
    if (read->unmapOperation != nullptr) read->unmapOperation(context->readHolder, read, 0);
}

// The copy core: the rectangle (already clipped to the source) of `layers`
// source rows (1D arrays) or one source rectangle into (x, y, z) of the
// level, drawn on the GPU or read on the CPU through the mapped read
// surfaces.
void CopyTexSubImageCore(GLContext* context, TextureObject* texture, int face, TextureImage* image,
                         const ClippedCopy& rect, int32_t layers, int32_t x, int32_t y, int32_t z,
                         const CopySource& source) {
    {
        RecursiveLockGuard guard(context->textures != nullptr ? context->textures->lock : nullptr);
        Framebuffer* read = ContextReadFramebuffer(context);
        FramebufferAttachment* a = source.attachment;
        if (GetIntSetting(Setting::ZIV_forceResolve) != 0 && source.slot != kExtraSurfaceSlot) {
            a->surface->ResolveToImage(context);
        }
        if (texture->bindCount > 1) FlushContext(context, 2);
        KeepMipmapsBeforeUpdate(context, texture, face, image->level);
        // The GPU copies layer by layer; a fast-cleared source is resolved
        // first, as the copy samples its memory. When a layer declines, the
        // whole rectangle goes through the CPU: the rendering still queued
        // for the surfaces is resolved and submitted before they are mapped.
        ResolveFramebufferSurfaces(context, read, 1u << source.slot, 0);
        const bool oneRowPerLayer = texture->targetIndex == 6 && layers > 1;
        // Alpha, luminance and intensity levels stored in red or red-green
        // layouts take GL's channels of the source only through the CPU
        // upload: the GPU copy would store the source's first channels.
        bool copied = !IsChannelMappedFormat(image->format);
        for (int32_t i = 0; i < layers && copied; ++i) {
            copied = TryCopyTexSubImageOnGpu(context, texture, face, image->level, rect.x,
                                             oneRowPerLayer ? rect.y + i : rect.y, rect.width,
                                             oneRowPerLayer ? 1 : rect.height, x, y, z + i, a) != 0;
        }
        if (!copied)
            CopyRectangleOnCpu(context, texture, face, image, rect, layers, x, y, z, source);
        context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
    }
    InvalidateDrawFramebufferForTexture(context, texture->name);
}

// Steps 8 to 14 of glCopyTexSubImage2D once the destination and the source
// are known: the clip, the client layout, the region and format checks and
// the copy. `oneRowPerLayer`: a 1D array whose height is a layer count.
void ClipCheckAndCopy(GLContext* context, const Destination& d, TextureImage* image, int32_t xoff,
                      int32_t yoff, int32_t zoff, int32_t x, int32_t y, int32_t width,
                      int32_t height, bool oneRowPerLayer, const CopySource& found,
                      GLenum (*checkZ)(const TextureImage*, int64_t z, int64_t count)) {
    CopySource source = found;
    FramebufferAttachment* a = source.attachment;
    FinishSourceRendering(context, a);
    ClippedCopy rect{};
    if (ClipCopy(a, x, y, width, height, &rect) == 2) return;
    const bool depthSource = source.slot == kDepthSlot;
    if (!ClientIndicesOfToken(AttachmentToken(a), false, &source.clientFormat,
                              &source.clientType) &&
        !depthSource) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    // The source's own format and type must be a layout copies accept.
    NativeLayout native{};
    if (TokenNativeLayout(AttachmentToken(a), &native)) {
        auto f = static_cast<int32_t>(native.format), t = static_cast<int32_t>(native.type);
        if (const GLenum error = ValidatePixelFormatArgs(context, &f, &t, kPixelOpCopyToTexture)) {
            RecordGLError(context, error);
            return;
        }
    }
    const int64_t ox = int64_t{xoff} + rect.dx;
    const int64_t oy = int64_t{yoff} + rect.dy;
    if (oneRowPerLayer) {
        // Rows of the source become layers: yoffset names the first layer.
        if (const GLenum error = CheckSubImageBounds(image, ox, 0, rect.width, 1, true)) {
            RecordGLError(context, error);
            return;
        }
        if (oy < 0 || oy + rect.height > image->layerCount) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
    } else {
        if (const GLenum error =
                CheckSubImageBounds(image, ox, oy, rect.width, rect.height, true)) {
            RecordGLError(context, error);
            return;
        }
        if (const GLenum error = checkZ(image, int64_t{zoff} + d.layer, 1)) {
            RecordGLError(context, error);
            return;
        }
    }
    if (const GLenum error = CheckCompressedAlignment(image, ox, oy, rect.width, rect.height)) {
        RecordGLError(context, error);
        return;
    }
    if (const GLenum error = ValidateSubImageTargetFormat(
            context, d.index, image, depthSource ? kDepthClient : source.clientFormat)) {
        RecordGLError(context, error);
        return;
    }
    if (image->format == nullptr || image->width == 0) return;
    if (oneRowPerLayer) {
        CopyTexSubImageCore(context, d.texture, d.face, image, rect, rect.height,
                            static_cast<int32_t>(ox), 0, static_cast<int32_t>(oy), source);
    } else {
        CopyTexSubImageCore(context, d.texture, d.face, image, rect, 1, static_cast<int32_t>(ox),
                            static_cast<int32_t>(oy), zoff + d.layer, source);
    }
}

// Steps 2 to 4 of the copies: validation, completeness, the prologue and the
// sample count of a user read framebuffer.
bool CopyPrologue(GLContext* context) {
    if (!ReadFramebufferComplete(context) || !EnterState(context)) return false;
    if (MultisampledUserFramebuffer(ContextReadFramebuffer(context))) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    return true;
}

// glCopyTexSubImage2D after its negative-argument test; the definitions of
// glCopyTexImage2D enter here with offsets at the border.
void CopyTexSubImage2D(GLContext* context, GLenum target, GLint level, GLint xoffset, GLint yoffset,
                       GLint x, GLint y, GLsizei width, GLsizei height) {
    if (!CopyPrologue(context)) return;
    const bool es = context->request.es != 0;
    int face = 0;
    const int32_t index = SubImage2DIndex(context, target, true, &face);
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (es && (index == 4 && width != height)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    Destination d;
    if (!FindLevel(context, index, face, level, &d)) return;
    TextureImage* image = d.image;
    const TextureImage* checked = d.checked;
    CopySource source;
    if (const GLenum error = FindSubImageSource(context, checked, true, &source)) {
        RecordGLError(context, error);
        return;
    }
    if (image == nullptr) image = const_cast<TextureImage*>(checked);
    ClipCheckAndCopy(context, d, image, xoffset, yoffset, 0, x, y, width, height, index == 6,
                     source, &ZInLayers);
}

void CopyTexSubImage1D(GLContext* context, GLenum target, GLint level, GLint xoffset, GLint x,
                       GLint y, GLsizei width) {
    if (!EnterState(context)) return;
    if (target != GL_TEXTURE_1D) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (MultisampledUserFramebuffer(ContextReadFramebuffer(context))) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    Destination d;
    if (!FindLevel(context, 0, 0, level, &d)) return;
    TextureImage* image = d.image;
    const TextureImage* checked = d.checked;
    CopySource source;
    if (const GLenum error = FindSubImageSource(context, checked, false, &source)) {
        RecordGLError(context, error);
        return;
    }
    if (image == nullptr) image = const_cast<TextureImage*>(checked);
    ClipCheckAndCopy(context, d, image, xoffset, 0, 0, x, y, width, 1, false, source, &ZInLayers);
}

// The client indices of a copy definition: the new level's storage layout
// (the source's for a compressed level); RGB and BGR read as four channels
// when the type packs four.
bool CopyDefinitionLayout(const SurfaceFormatDescriptor* format, const FramebufferAttachment* a,
                          bool depthStencil, int32_t* f, int32_t* t) {
    const uint32_t token =
        format->compressedFormat != 0 ? AttachmentToken(a) : SurfaceFormatToken(format);
    if (!ClientIndicesOfToken(token, depthStencil, f, t)) {
        // Layouts no client layout equals (the RGBX integer formats) are
        // defined with their native format and type: no data is read.
        NativeLayout native{};
        if (!TokenNativeLayout(token, &native) || native.clientToken == kNoToken) return false;
        *f = TokenLayoutTable[token].formatClass;
        *t = TokenLayoutTable[token].typeIndex;
    }
    constexpr int32_t kTypeUint8888Rev = 19;
    if (*t == kTypeUint8888Rev) {
        if (*f == kClientFormatRgb) *f = kClientFormatRgba;
        if (*f == kClientFormatBgr) *f = kClientFormatBgra;
    }
    return true;
}

bool IsDepthInternal(GLenum f) {
    return f == GL_DEPTH_COMPONENT || f == GL_DEPTH_COMPONENT16 || f == GL_DEPTH_COMPONENT24 ||
           f == GL_DEPTH_COMPONENT32 || f == GL_DEPTH_COMPONENT32F;
}

bool IsDepthStencilInternal(GLenum f) {
    return f == GL_DEPTH_STENCIL || f == GL_DEPTH24_STENCIL8 || f == GL_DEPTH32F_STENCIL8;
}

bool AlphaOnly(const SurfaceFormatDescriptor* f) {
    return f != nullptr && f->alphaBits > 0 && f->redBits == 0 && f->greenBits == 0 &&
           f->blueBits == 0 && f->luminanceBits == 0 && f->intensityBits == 0;
}

bool IsIntegerFormat(const SurfaceFormatDescriptor* f) {
    return f != nullptr && (f->formatFlags & kFormatFlagInteger) != 0;
}

// The source of a copy definition by the new internal format; 0 or the
// error.
GLenum FindDefinitionSource(const GLContext* context, GLenum internal, bool oneD,
                            CopySource* source) {
    const Framebuffer* read = ContextReadFramebuffer(context);
    const bool depth = IsDepthInternal(internal);
    const bool depthStencil = IsDepthStencilInternal(internal);
    if (depth || depthStencil) {
        if (SlotAttachment(read, kDepthSlot) == nullptr) return GL_INVALID_OPERATION;
        if (depthStencil && !oneD && SlotAttachment(read, kStencilSlot) == nullptr)
            return GL_INVALID_OPERATION;
        source->slot = kDepthSlot;
    } else {
        source->slot = ReadFramebufferSlot(context, read);
        if (source->slot < 0) return GL_INVALID_OPERATION;
    }
    source->attachment = SlotAttachment(read, source->slot);
    return source->attachment == nullptr ? GL_INVALID_OPERATION : 0;
}

// The definition half of glCopyTexImage1D and glCopyTexImage2D: the level
// defined without data and without the unpack buffer, under a cleared
// pending error. False when it recorded an error (the earlier one restored).
bool DefineCopyLevel(GLContext* context, int32_t index, int face, GLint level, GLenum internal,
                     int32_t width, int32_t height, int32_t depth, int32_t border, int32_t f,
                     int32_t t) {
    const GLenum earlier = context->pendingError;
    context->pendingError = GL_NO_ERROR;
    DefineTextureImage(context, index, face, level, 0, internal, width, height, depth, border, 0, f,
                       t, nullptr);
    const GLenum error = context->pendingError;
    if (error != GL_NO_ERROR && earlier == GL_NO_ERROR) return false;
    context->pendingError = earlier;
    return error == GL_NO_ERROR;
}

void CopyTexImage(GLContext* context, GLenum target, GLint level, GLenum internalformat, GLint x,
                  GLint y, GLsizei width, GLsizei height, GLint border, bool oneD) {
    if (!ReadFramebufferComplete(context) || !EnterState(context)) return;
    const bool es = context->request.es != 0;
    int face = 0;
    const int32_t index =
        oneD ? (target == GL_TEXTURE_1D ? 0 : -1) : SubImage2DIndex(context, target, true, &face);
    if (index < 0 || internalformat < 5) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (!LevelInRange(context, level) || width < 0 || height < 0 || (border != 0 && border != 1) ||
        (es && border != 0) || (index == 4 && width != height) || (index == 2 && border != 0)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    // OpenGL ES 1 copies define uncompressed levels only.
    if (es && context->request.es2OrLater == 0 && internalformat == GL_ETC1_RGB8_OES) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (!oneD && context->request.es2OrLater != 0) {
        if (const GLenum error = ValidateEsCopyTexImageFormat(context, internalformat)) {
            RecordGLError(context, error);
            return;
        }
    }
    TextureObject* texture = ActiveTexture(context, index);
    const SurfaceFormatDescriptor* format =
        oneD ? SelectTextureFormat1D(context, internalformat, kClientFormatNone, kClientTypeNone,
                                     texture)
             : SelectTextureFormatWithOverrides(context, internalformat, kClientFormatNone,
                                                kClientTypeNone, texture);
    if (MultisampledUserFramebuffer(ContextReadFramebuffer(context)) || format == nullptr ||
        format == NoFormatDescriptor()) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    CopySource source;
    if (const GLenum error = FindDefinitionSource(context, internalformat, oneD, &source)) {
        RecordGLError(context, error);
        return;
    }
    const RenderSurface* surface = source.attachment->surface;
    const bool depthStencil = IsDepthStencilInternal(internalformat);
    if (!oneD && source.slot != kDepthSlot && AlphaOnly(surface->GetFormat()) &&
        (internalformat == GL_RGB || internalformat == GL_RGBA || internalformat == GL_LUMINANCE ||
         internalformat == GL_LUMINANCE_ALPHA)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!oneD && IsIntegerFormat(surface->GetFormat()) != IsIntegerFormat(format)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    int32_t f = 0, t = 0;
    if (!CopyDefinitionLayout(format, source.attachment, depthStencil, &f, &t)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    // A 1D array takes the rectangle's rows as its layers.
    const bool layers = index == 6;
    if (!DefineCopyLevel(context, index, face, level, internalformat, width,
                         oneD || layers ? 1 : height, layers ? height : 1, border, f, t)) {
        return;
    }
    FinishSourceRendering(context, source.attachment);
    // The level covers the whole rectangle, its border included.
    if (oneD) {
        CopyTexSubImage1D(context, target, level, -border, x, y, width);
    } else {
        CopyTexSubImage2D(context, target, level, -border, layers ? 0 : -border, x, y, width,
                          height);
    }
}

}  // namespace

namespace gl {

void glTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLsizei width, GLenum format,
                     GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    const ClientPlacementScope placement(context, format);
    if (target != GL_TEXTURE_1D) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    Destination d;
    if (!FindLevel(context, 0, 0, level, &d)) return;
    TextureImage* image = d.image;
    const TextureImage* checked = d.checked;
    int32_t f = 0, t = 0;
    if (const GLenum error = CheckSubImageFormat(context, checked, format, type, &f, &t)) {
        RecordGLError(context, error);
        return;
    }
    if (const GLenum error = CheckSubImageBounds(checked, xoffset, 0, width, 1, false)) {
        RecordGLError(context, error);
        return;
    }
    if (const GLenum error = ValidateSubImageTargetFormat(context, 0, checked, f)) {
        RecordGLError(context, error);
        return;
    }
    FinishSubImage(context, d, image, xoffset, 0, 0, width, 1, 1, f, t, pixels);
}

void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width,
                     GLsizei height, GLenum format, GLenum type, const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    const ClientPlacementScope placement(context, format);
    const bool es = context->request.es != 0;
    int face = 0;
    const int32_t index = SubImage2DIndex(context, target, true, &face);
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (es && (width < 0 || height < 0 || (index == 4 && width != height))) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    Destination d;
    if (!FindLevel(context, index, face, level, &d)) return;
    TextureImage* image = d.image;
    const TextureImage* checked = d.checked;
    int32_t f = 0, t = 0;
    if (const GLenum error = CheckSubImageFormat(context, checked, format, type, &f, &t)) {
        RecordGLError(context, error);
        return;
    }
    // A 1D array takes rows as layers: yoffset is the first, height the count.
    int64_t y = yoffset, h = height, z = d.layer, layers = 1;
    if (index == 6) {
        z = yoffset;
        layers = height;
        y = 0;
        h = 1;
    }
    if (const GLenum error = CheckSubImageBounds(checked, xoffset, y, width, h, true)) {
        RecordGLError(context, error);
        return;
    }
    if (layers < 0 || ZInLayers(checked, z, layers) != 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (const GLenum error = CheckCompressedAlignment(checked, xoffset, y, width, h)) {
        RecordGLError(context, error);
        return;
    }
    if (const GLenum error = ValidateSubImageTargetFormat(context, index, checked, f)) {
        RecordGLError(context, error);
        return;
    }
    FinishSubImage(context, d, image, xoffset, static_cast<int32_t>(y), static_cast<int32_t>(z),
                   width, static_cast<int32_t>(h), static_cast<int32_t>(layers), f, t, pixels);
}

void glTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                     GLsizei width, GLsizei height, GLsizei depth, GLenum format, GLenum type,
                     const void* pixels) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !EnterState(context)) return;
    const ClientPlacementScope placement(context, format);
    const bool es = context->request.es != 0;
    const int32_t index = SubImage3DIndex(es, target);
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    if (es && index == 7 && depth > context->limits.maxArrayTextureLayers) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    Destination d;
    if (!FindLevel(context, index, 0, level, &d)) return;
    TextureImage* image = d.image;
    const TextureImage* checked = d.checked;
    int32_t f = 0, t = 0;
    if (const GLenum error = CheckSubImageFormat(context, checked, format, type, &f, &t)) {
        RecordGLError(context, error);
        return;
    }
    if (const GLenum error = CheckSubImageBounds(checked, xoffset, yoffset, width, height, true)) {
        RecordGLError(context, error);
        return;
    }
    if (const GLenum error = ZWithBorder(checked, zoffset, depth)) {
        RecordGLError(context, error);
        return;
    }
    if (const GLenum error = ValidateSubImageTargetFormat(context, index, checked, f)) {
        RecordGLError(context, error);
        return;
    }
    FinishSubImage(context, d, image, xoffset, yoffset, zoffset, width, height, depth, f, t,
                   pixels);
}

void glCopyTexSubImage1D(GLenum target, GLint level, GLint xoffset, GLint x, GLint y,
                         GLsizei width) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    CopyTexSubImage1D(context, target, level, xoffset, x, y, width);
}

void glCopyTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint x, GLint y,
                         GLsizei width, GLsizei height) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (xoffset < 0 || yoffset < 0 || width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    CopyTexSubImage2D(context, target, level, xoffset, yoffset, x, y, width, height);
}

void glCopyTexSubImage3D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLint zoffset,
                         GLint x, GLint y, GLsizei width, GLsizei height) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (xoffset < 0 || yoffset < 0 || zoffset < 0 || width < 0 || height < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (!CopyPrologue(context)) return;
    const bool es = context->request.es != 0;
    const int32_t index = SubImage3DIndex(es, target);
    if (index < 0) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    Destination d;
    if (!FindLevel(context, index, 0, level, &d)) return;
    TextureImage* image = d.image;
    const TextureImage* checked = d.checked;
    CopySource source;
    if (const GLenum error = FindSubImageSource(context, checked, false, &source)) {
        RecordGLError(context, error);
        return;
    }
    if (image == nullptr) image = const_cast<TextureImage*>(checked);
    ClipCheckAndCopy(context, d, image, xoffset, yoffset, zoffset, x, y, width, height, false,
                     source, &ZWithBorder);
}

void glCopyTexImage1D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                      GLsizei width, GLint border) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    CopyTexImage(context, target, level, internalformat, x, y, width, 1, border, true);
}

void glCopyTexImage2D(GLenum target, GLint level, GLenum internalformat, GLint x, GLint y,
                      GLsizei width, GLsizei height, GLint border) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    CopyTexImage(context, target, level, internalformat, x, y, width, height, border, false);
}

}  // namespace gl
