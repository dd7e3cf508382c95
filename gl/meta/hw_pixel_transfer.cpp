#include "gl/meta/hw_pixel_transfer.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/attachment_storage.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/meta/internal_operations.h"
#include "gl/meta/surfaces/internal_draw_blocks.h"
#include "gl/pixel/convert/conversion_tables.h"
#include "gl/texture/codecs/block_codec.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/aux_surface_sync.h"
#include "hw/texture_surface_state.h"
#include "os/os_buffer.h"

namespace {

constexpr int32_t kUberShaderKernel = 76;
// One 8-bit unsigned-integer channel: a stencil buffer's copy.
constexpr uint32_t kStencilBytes = 323;
// Texture-target indices.
constexpr int32_t kIndex2D = 1;
constexpr int32_t kIndexRectangle = 2;
constexpr int32_t kIndex3D = 3;
constexpr int32_t kIndexCube = 4;
constexpr int32_t kIndex1DArray = 6;
constexpr int32_t kIndex2DArray = 7;
constexpr int32_t kIndexCubeArray = 11;

uint32_t DestinationMultiplier(uint32_t token) {
    const FormatTokenDescriptor* row = DescribeFormatToken(token);
    return row != nullptr && row->write.widthMultiplier == 3 ? 3 : 1;
}

// The rectangle from (x0, y0) to (x1, y1) reading source coordinates (s0,
// t0) to (s1, t1); the sixth value is `q` (a bit pattern for kernel 76),
// the fifth three times s for kernel 76.
void SetRectangle(InternalKernelRun& run, float x0, float y0, float x1, float y1, float s0,
                  float t0, float s1, float t1, int32_t q) {
    const bool uber = run.kernel == kUberShaderKernel;
    float qf = static_cast<float>(q);
    if (uber) std::memcpy(&qf, &q, sizeof(qf));
    const float r0 = uber ? 3 * s0 : 0;
    const float r1 = uber ? 3 * s1 : 0;
    const InternalRectVertices corners = {
        {x1, y1, s1, t1, r1, qf}, {x0, y1, s0, t1, r0, qf}, {x0, y0, s0, t0, r0, qf}};
    std::memcpy(run.corners, corners, sizeof(corners));
}

// Chooses the transfer's kernel and covers the transfer's rectangle from
// (x, y), its right edge scaled by `rightScale` (three-element tokens widen
// the row); kernel 76 reads the source rectangle in pixels, the others in
// normalised coordinates.
void CoverTransfer(HwPixelTransfer* t, InternalKernelRun& run, float x, float y, float rightScale,
                   int32_t q) {
    run.kernel = HwPixelTransfer::ChooseTransferKernel(t);
    const bool uber = run.kernel == kUberShaderKernel;
    const auto w = static_cast<float>(t->width);
    const auto h = static_cast<float>(t->height);
    SetRectangle(run, x, y, rightScale * (x + w), y + h, 0, 0, uber ? w : 1, uber ? h : 1, q);
}

void ApplyOverrides(const HwPixelTransfer& t, InternalKernelRun& run) {
    if (t.sourceOverride != kNoFormatOverride) {
        SetSurfaceStateField(run.sourceState, 0, 18, 10, t.sourceOverride);
    }
    if (t.destinationOverride != kNoFormatOverride) {
        SetSurfaceStateField(run.destinationState, 0, 18, 10, t.destinationOverride);
    }
}

// The runner with the transfer's second source when it has one.
int Run(const HwPixelTransfer& t, InternalKernelRun& run) {
    run.filter = GL_NEAREST;
    run.uberConstants = t.uberConstants;
    if (t.hasSecondSource == 0) return RunInternalKernel(t.context, run);
    run.second = t.secondSource.buffer;
    if (!BuildPlainSurfaceState(run.second, t.secondSource.format, run.secondState)) return 0;
    return RunInternalKernelTwoSources(t.context, run);
}

// The transfer's write disables in the runner's order (alpha, red, green,
// blue).
void SetWriteDisables(const HwPixelTransfer& t, InternalKernelRun& run) {
    run.options[0] = t.writeDisable[3];
    run.options[1] = t.writeDisable[0];
    run.options[2] = t.writeDisable[1];
    run.options[3] = t.writeDisable[2];
}

// The transfer's attachment side: the image's published state, or a plain
// view of an image whose state is not built yet. False without one.
bool PrepareTransferAttachment(const HwPixelTransfer& t, AttachmentSide* side) {
    return t.attachment != nullptr && t.context != nullptr &&
           PrepareAttachmentSide(t.context, t.attachment, kBlitSideSurface, side);
}

// The copy of a single-sampled stencil buffer of its own storage (not a
// texture's), made when the image is to have one: the buffer lies in the
// stencil tile layout, which the pixel kernels do not address. Null for
// other attachments.
OsBuffer* StencilCopy(const HwPixelTransfer& t) {
    FramebufferAttachment* a = t.attachment;
    if (a == nullptr || t.context == nullptr || a->surface == nullptr || a->isTexture != 0 ||
        a->surface->isStencil == 0 || a->surface->sampleCount > 1) {
        return nullptr;
    }
    RenderImageRecord* image = a->surface->GetImage();
    if (image == nullptr) return nullptr;
    if (image->resolveBufferNeeded != 0 && image->attachmentCopy == nullptr) {
        CreateResolveBuffer(t.context->device.device, a);
    }
    return CpuCopyOf(a);
}

// The transfer's attachment side, or the stencil buffer's copy as a plain
// byte view after it took the buffer's contents (`*copy` then names it).
bool PrepareTransferSide(const HwPixelTransfer& t, AttachmentSide* side, OsBuffer** copy) {
    *copy = StencilCopy(t);
    if (*copy == nullptr) return PrepareTransferAttachment(t, side);
    if (SyncAttachmentCopy(t.context, t.attachment, 0) != 0) return false;
    *side = AttachmentSide{};
    side->buffer = *copy;
    return BuildPlainSurfaceState(*copy, kStencilBytes, side->state);
}

// Moves the source coordinates of a rectangle that covers a whole level
// past `skipX` columns and `skipY` rows of the source view `state` (kernel
// 76 reads texels, the others normalised coordinates).
void OffsetSourceCoordinates(InternalKernelRun& run, const uint32_t* state, uint32_t skipX,
                             uint32_t skipY) {
    const bool uber = run.kernel == kUberShaderKernel;
    const auto viewWidth = static_cast<float>((state[2] & 0x3FFF) + 1);
    const auto viewHeight = static_cast<float>(((state[2] >> 16) & 0x3FFF) + 1);
    const auto x0 = static_cast<float>(skipX), y0 = static_cast<float>(skipY);
    for (auto& corner : run.corners) {
        if (uber) {
            corner[2] += x0;
            corner[3] += y0;
            corner[4] = 3 * corner[2];
        } else {
            corner[2] = (x0 + corner[2] * (viewWidth - x0)) / viewWidth;
            corner[3] = (y0 + corner[3] * (viewHeight - y0)) / viewHeight;
        }
    }
}

}  // namespace

int32_t HwPixelTransfer::ChooseTransferKernel(HwPixelTransfer* t) {
    if (t->kernelClass == 1) {
        if (t->conversionKind != 5) return 6;
        t->conversionKind = 0;
        return 7;
    }
    if (t->kernelClass == 3) return kUberShaderKernel;
    // Conversion kinds 1-10; kernel 18 is not among them.
    static constexpr int32_t kFirst[10] = {14, 15, 16, 17, 19, 20, 21, 22, 23, 24};
    if (t->conversionKind < 1 || t->conversionKind > 10) return t->variantFlag != 0 ? 1 : 0;
    const int32_t kernel = kFirst[t->conversionKind - 1];
    return t->variantFlag != 0 ? kernel + (t->conversionKind <= 4 ? 11 : 10) : kernel;
}

void HwPixelTransfer::CopyFrom(HwPixelTransfer* transfer, const HwPixelTransfer& other) {
    *transfer = other;
}

int HwPixelTransfer::RunKernelPath(HwPixelTransfer* t, const StagingSurface& source,
                                   const StagingSurface& destination) {
    InternalKernelRun run{};
    run.source = source.buffer;
    run.destination = destination.buffer;
    if (!BuildPlainSurfaceState(source.buffer, source.format, run.sourceState) ||
        !BuildPlainSurfaceState(destination.buffer, destination.format, run.destinationState)) {
        return 0;
    }
    CoverTransfer(t, run, 0, 0, static_cast<float>(DestinationMultiplier(t->destinationToken)), 0);
    ApplyOverrides(*t, run);
    return Run(*t, run);
}

int HwPixelTransfer::WriteTextureLevel(HwPixelTransfer* t, const StagingSurface& staging) {
    TextureObject* texture = t->texture;
    if (texture == nullptr || t->context == nullptr) return 0;
    const TextureSurface* storage = GetTextureStorage(texture);
    OsBuffer* buffer = storage != nullptr ? storage->buffer : nullptr;
    const TextureImage* image = GetTextureImage(texture, t->faceIndex, t->level);
    if (buffer == nullptr || buffer->layout == nullptr || image == nullptr ||
        image->format == nullptr || EnsureTextureSurfaceState(t->context, texture) == 0) {
        return 0;
    }
    InternalKernelRun run{};
    run.source = staging.buffer;
    run.destination = buffer;
    run.destinationAux = texture->auxSurface != nullptr ? texture->auxSurface->buffer : nullptr;
    if (!BuildPlainSurfaceState(staging.buffer, staging.format, run.sourceState)) return 0;
    // The texture's state in the level image's format, rendering into the
    // level, layer or face. sRGB texels are written as given: through the
    // format without sRGB encoding, as read-back reads them.
    std::memcpy(run.destinationState, texture->hwPrimaryState, sizeof(run.destinationState));
    uint32_t* d = run.destinationState;
    SetSurfaceStateField(d, 0, 18, 10, static_cast<uint32_t>(image->format->hwFormatLinear));
    SetSurfaceStateField(d, 5, 0, 4, static_cast<uint32_t>(t->level));
    const auto layer = static_cast<uint32_t>(std::max(t->layer, 0));
    switch (texture->targetIndex) {
        case kIndex1DArray:
        case kIndex2DArray:
            SetSurfaceStateField(d, 4, 18, 11, layer);
            SetSurfaceStateField(d, 3, 21, 11, layer);
            break;
        case kIndexCube:
            SetSurfaceStateField(d, 0, 29, 3, kHwSurface2D);
            SetSurfaceStateField(d, 4, 18, 11, static_cast<uint32_t>(t->faceIndex));
            break;
        case kIndexCubeArray:
            SetSurfaceStateField(d, 0, 29, 3, kHwSurface2D);
            SetSurfaceStateField(d, 4, 18, 11, layer);
            break;
        case kIndex3D: {
            // The slice is the first element; the view keeps the whole depth.
            SetSurfaceStateField(d, 4, 18, 11, layer);
            break;
        }
        default:
            break;
    }
    texture->surfaceStateBuilt = 0;
    t->context->stateWord |= kDirtyTextures | kDirtyComputeTextures;
    // Three-element tokens widen the right edge only (an upload at x = 0
    // covers the widened row exactly).
    CoverTransfer(t, run, static_cast<float>(t->x), static_cast<float>(t->y),
                  static_cast<float>(DestinationMultiplier(t->destinationToken)), t->level);
    ApplyOverrides(*t, run);
    SetWriteDisables(*t, run);
    return Run(*t, run);
}

int HwPixelTransfer::ReadTextureLevel(HwPixelTransfer* t, const StagingSurface& staging) {
    TextureObject* texture = t->texture;
    if (texture == nullptr || t->context == nullptr) return 0;
    const int32_t index = texture->targetIndex;
    if (index != kIndex2D && index != kIndexRectangle && index != kIndex1DArray &&
        index != kIndex2DArray && index != kIndexCubeArray && index != kIndexCube &&
        index != kIndex3D) {
        return 0;
    }
    const TextureSurface* storage = GetTextureStorage(texture);
    OsBuffer* buffer = storage != nullptr ? storage->buffer : nullptr;
    const TextureImage* image = GetTextureImage(texture, t->faceIndex, t->level);
    if (buffer == nullptr || buffer->layout == nullptr || image == nullptr ||
        image->format == nullptr || EnsureTextureSurfaceState(t->context, texture) == 0) {
        return 0;
    }
    InternalKernelRun run{};
    run.source = buffer;
    run.destination = staging.buffer;
    run.sourceAux = texture->auxSurface != nullptr ? texture->auxSurface->buffer : nullptr;
    if (!BuildPlainSurfaceState(staging.buffer, staging.format, run.destinationState)) return 0;
    // The texture's state in the level image's format, sampling the level
    // of the transfer's layer; a layer-face of a cube-map array is the
    // element of a 2D-array view. sRGB colour is read back as stored.
    uint32_t* s = run.sourceState;
    std::memcpy(s, texture->hwPrimaryState, sizeof(run.sourceState));
    SetSurfaceStateField(s, 0, 18, 10, static_cast<uint32_t>(image->format->hwFormatLinear));
    SetSurfaceStateField(s, 5, 4, 4, static_cast<uint32_t>(t->level));
    const auto element = static_cast<uint32_t>(std::max(t->layer, 0));
    // A cube face or 3D slice: the texels before the subresource in the
    // widened 2D view at its tile-aligned base.
    uint32_t skipX = 0, skipY = 0;
    if (index == kIndexCube || index == kIndex3D) {
        SubresourceOffsetRequest request{};
        request.mode = 3;
        request.mipLevel = static_cast<uint32_t>(t->level);
        request.cubeFace = index == kIndexCube ? static_cast<uint32_t>(t->faceIndex) : 7;
        request.depthSlice = index == kIndex3D ? element : 0;
        if (SurfaceLayout::GetSubresourceOffset(buffer->layout, &request) != 0) return 0;
        // Offsets of a compressed layout count blocks and rows of blocks.
        const BlockCodecRecord* block =
            BlockCodecForToken(static_cast<uint32_t>(image->format->formatToken));
        const auto blockWidth = static_cast<uint32_t>(block != nullptr ? block->blockWidth : 1);
        const auto blockHeight = static_cast<uint32_t>(block != nullptr ? block->blockHeight : 1);
        const uint32_t elementBytes = std::max(storage->bitsPerElement / 8, 1u);
        skipX = request.tileX / elementBytes * blockWidth;
        skipY = request.tileY * blockHeight;
        const auto width = static_cast<uint32_t>(std::max(image->width, 1)) + skipX;
        const auto height = static_cast<uint32_t>(std::max(image->height, 1)) + skipY;
        if (width > 0x4000 || height > 0x4000) return 0;
        s[1] = request.tileAlignedOffset;
        SetSurfaceStateField(s, 0, 29, 3, kHwSurface2D);
        SetSurfaceStateField(s, 0, 28, 1, 0);
        SetSurfaceStateField(s, 0, 0, 6, 0);
        SetSurfaceStateField(s, 2, 0, 14, width - 1);
        SetSurfaceStateField(s, 2, 16, 14, height - 1);
        SetSurfaceStateField(s, 3, 21, 11, 0);
        SetSurfaceStateField(s, 4, 18, 11, 0);
        SetSurfaceStateField(s, 4, 7, 11, 0);
        SetSurfaceStateField(s, 5, 0, 4, 0);
        SetSurfaceStateField(s, 5, 4, 4, 0);
        SetSurfaceStateField(s, 5, 20, 4, 0);
        SetSurfaceStateField(s, 5, 25, 7, 0);
    } else if (index == kIndexCubeArray) {
        SetSurfaceStateField(s, 0, 29, 3, kHwSurface2D);
        SetSurfaceStateField(s, 0, 28, 1, 1);
        SetSurfaceStateField(s, 0, 0, 6, 0);
    }
    if (index != kIndex2D && index != kIndexRectangle && index != kIndexCube && index != kIndex3D) {
        SetSurfaceStateField(s, 4, 18, 11, element);
        SetSurfaceStateField(s, 3, 21, 11, element);
        SetSurfaceStateField(s, 4, 7, 11, element);
    }
    CoverTransfer(t, run, 0, 0, static_cast<float>(DestinationMultiplier(t->destinationToken)), 0);
    if (skipX != 0 || skipY != 0) OffsetSourceCoordinates(run, s, skipX, skipY);
    ApplyOverrides(*t, run);
    SetWriteDisables(*t, run);
    return Run(*t, run);
}

namespace {
// Which format overrides a read applies: those of the two tokens' rows
// (colour reads) or the transfer's own (depth and stencil reads).
enum class ReadOverrides : uint8_t { kTokenRows, kTransfer };

// The rectangle (x, y, width, height) of the transfer's read attachment into
// the staging surface from its origin, in GL row order also from
// window-system buffers (stored top-down).
int ReadAttachmentRectangle(HwPixelTransfer* t, const StagingSurface& staging,
                            ReadOverrides overrides) {
    FramebufferAttachment* attachment = t->attachment;
    AttachmentSide side{};
    OsBuffer* copy = nullptr;
    if (!PrepareTransferSide(*t, &side, &copy)) return 0;
    InternalKernelRun run{};
    run.source = side.buffer;
    run.destination = staging.buffer;
    std::memcpy(run.sourceState, side.state, sizeof(run.sourceState));
    if (copy == nullptr && attachment->isTexture != 0 && attachment->imageRef != nullptr) {
        SetSurfaceStateField(run.sourceState, 5, 4, 4, attachment->imageRef->level);
    }
    run.sourceAux = side.aux;
    if (!BuildPlainSurfaceState(staging.buffer, staging.format, run.destinationState)) return 0;
    run.kernel = HwPixelTransfer::ChooseTransferKernel(t);
    const bool uber = run.kernel == kUberShaderKernel;
    const double w = std::max(attachment->width, 1);
    const double h = std::max(attachment->height, 1);
    const bool flip = attachment->isWindowSystem != 0;
    auto s = [&](int64_t v) { return static_cast<float>(uber ? v : v / w); };
    auto tc = [&](int64_t v) {
        const double n = uber ? static_cast<double>(v) : v / h;
        return static_cast<float>(flip ? (uber ? h : 1.0) - n : n);
    };
    const int64_t x0 = t->x, y0 = t->y, x1 = x0 + t->width, y1 = y0 + t->height;
    const auto pw = static_cast<float>(t->width) *
                    static_cast<float>(DestinationMultiplier(t->destinationToken));
    const auto ph = static_cast<float>(t->height);
    if (uber && t->originFlag != 0) {
        SetRectangle(run, static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1),
                     static_cast<float>(y1), 0, tc(0), pw, tc(t->height), 0);
    } else {
        SetRectangle(run, 0, 0, pw, ph, s(x0), tc(y0), s(x1), tc(y1), 0);
    }
    if (overrides == ReadOverrides::kTransfer) {
        ApplyOverrides(*t, run);
        SetWriteDisables(*t, run);
        return Run(*t, run);
    }
    // The token rows name the formats the two sides are viewed in.
    const FormatTokenDescriptor* from = DescribeFormatToken(t->sourceToken);
    const FormatTokenDescriptor* to = DescribeFormatToken(t->destinationToken);
    if (from != nullptr && from->read.surfaceFormatOverride != kNoFormatOverride) {
        SetSurfaceStateField(run.sourceState, 0, 18, 10, from->read.surfaceFormatOverride);
    }
    if (to != nullptr && to->write.surfaceFormatOverride != kNoFormatOverride) {
        SetSurfaceStateField(run.destinationState, 0, 18, 10, to->write.surfaceFormatOverride);
    }
    return Run(*t, run);
}
}  // namespace

int HwPixelTransfer::ReadColorPixels(HwPixelTransfer* t, const StagingSurface& staging) {
    return ReadAttachmentRectangle(t, staging, ReadOverrides::kTokenRows);
}

int HwPixelTransfer::RunDepthReadKernel(HwPixelTransfer* t, const StagingSurface& staging) {
    return ReadAttachmentRectangle(t, staging, ReadOverrides::kTransfer);
}

int HwPixelTransfer::RunStencilReadKernel(HwPixelTransfer* t, const StagingSurface& staging) {
    return RunDepthReadKernel(t, staging);
}

int HwPixelTransfer::RunDepthDrawKernel(HwPixelTransfer* t, const StagingSurface& staging) {
    AttachmentSide side{};
    OsBuffer* copy = nullptr;
    if (!PrepareTransferSide(*t, &side, &copy)) return 0;
    InternalKernelRun run{};
    run.source = staging.buffer;
    run.destination = side.buffer;
    run.destinationAux = side.aux;
    std::memcpy(run.destinationState, side.state, sizeof(run.destinationState));
    if (!BuildPlainSurfaceState(staging.buffer, staging.format, run.sourceState)) return 0;
    CoverTransfer(t, run, static_cast<float>(t->x), static_cast<float>(t->y), 1, 0);
    ApplyOverrides(*t, run);
    SetWriteDisables(*t, run);
    const int result = Run(*t, run);
    // What was drawn into a stencil buffer's copy goes back into the buffer.
    if (result != 0 && copy != nullptr && SyncAttachmentCopy(t->context, t->attachment, 1) != 0) {
        return 0;
    }
    return result;
}

int HwPixelTransfer::RunStencilDrawKernel(HwPixelTransfer* t, const StagingSurface& staging) {
    return RunDepthDrawKernel(t, staging);
}
