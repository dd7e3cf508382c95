#include "gl/pixel/paths/hardware_jobs.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/feedback/render_mode_state.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/meta/internal_operations.h"
#include "gl/pixel/client_image.h"
#include "gl/pixel/convert/conversion_pipeline.h"
#include "gl/pixel/convert/conversion_tables.h"
#include "gl/pixel/convert/pipeline_builders.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/depth_stencil_jobs.h"
#include "gl/pixel/paths/memcpy_copy.h"
#include "gl/pixel/paths/pixel_map_surface.h"
#include "gl/pixel/paths/pixel_operation.h"
#include "gl/pixel/paths/temporary_surface.h"
#include "gl/pixel/paths/uber_shader_parameters.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "gl/texture/texture_storage.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/render_target_states.h"
#include "os/os_buffer.h"

namespace {

// The transfer body that changes nothing.
constexpr int32_t kTransferNone = 24;

// Runs one back-end draw with the transfer of a job: the source token's
// kernel class (Simple), or kernel 76 with the constant block and, when
// the transfer body reads maps, the pixel-map surface (bound as the
// kernel's second resource) made for this run only. False when the draw
// did not run or a needed map surface cannot be made.
template <class Draw>
bool RunJobDraw(PixelOperation* job, bool uber, Draw draw) {
    GLContext* context = job->context;
    const PixelContext& pixel = context->pixelStore;
    const FormatTokenDescriptor* sd = DescribeFormatToken(job->sourceToken);
    const FormatTokenDescriptor* dd = DescribeFormatToken(job->destinationToken);
    if (sd == nullptr || dd == nullptr) return false;
    if (!uber) {
        job->kernelClass = static_cast<int32_t>(sd->read.kernelClass);
        HwPixelTransfer t = TransferOfJob(*job);
        const bool ran = draw(&t);
        job->conversionKind = t.conversionKind;
        return ran;
    }
    TextureSurface* map = nullptr;
    if (job->needsPixelMap != 0) {
        map = BuildPixelMapSurface(context, static_cast<uint32_t>(job->selections[2]),
                                   sd->formatClass, pixel.maps);
        if (map == nullptr) return false;
        job->pixelMapSurface = map;
    }
    UberShaderJobState state{};
    for (int i = 0; i < 6; ++i) state.selections[i] = static_cast<uint32_t>(job->selections[i]);
    state.sourceRow = static_cast<uint32_t>(job->sourceRow);
    state.destinationRow = static_cast<uint32_t>(job->destinationRow);
    state.sourceFormatClass = sd->formatClass;
    state.destinationComponentType = dd->componentType;
    state.integerMask = static_cast<uint32_t>(job->integerMask);
    UberShaderParameters parameters{};
    FillUberShaderParameters(state, pixel.transfer, pixel.maps, &parameters);
    alignas(32) uint32_t block[kUberShaderConstantBlockWords];
    BindUberShaderParameters(context, parameters, block);
    job->kernelClass = 3;
    HwPixelTransfer t = TransferOfJob(*job);
    t.uberConstants = block;
    if (map != nullptr) {
        t.hasSecondSource = 1;
        t.secondSource = {map->buffer, static_cast<uint32_t>(job->pixelMapSurfaceFormat)};
    }
    const bool ran = draw(&t);
    ReleasePixelMapSurface(context, &map);
    job->pixelMapSurface = nullptr;
    return ran;
}

// The storage row the device views a token's layout in, or null.
const SurfaceFormatDescriptor* DeviceLayout(uint32_t token) {
    const uint32_t storage = DeviceViewStorageToken(token);
    return storage != kNoToken ? StorageFormatOfToken(static_cast<int32_t>(storage)) : nullptr;
}

// The layout of the temporary colour DrawPixels draws from: four 8-bit
// normalised channels in RGBA order.
constexpr uint32_t kRgba8Token = 317;

// Copies the client image of the job, under the active store, into level 0
// of a new surface; false when the surface cannot be mapped.
bool StageClientPixels(const PixelOperation& job, const void* pixels, uint32_t packedToken,
                       TextureSurface* surface) {
    GLContext* context = job.context;
    uint8_t* rows = MapTemporaryLevelZero(context, surface, kMapWrite);
    if (rows == nullptr) return false;
    MemcpyUnpackCopy copy(context);
    copy.SetClientImage(job.width, job.height, job.sourceToken, 1, const_cast<void*>(pixels));
    copy.SetPackedImage(packedToken, static_cast<int32_t>(surface->buffer->pitch), rows);
    copy.CopyRows();
    surface->Unmap();
    return true;
}

// Whether the first draw buffer takes a plain rectangle draw of an
// 8-bit-per-channel image without losing bits: a single-sample GPU surface
// (with `textureLevels`, a texture level's storage as well) of a normalised
// format of at most 8 bits a channel.
bool DrawBufferTakesRgba8(const GLContext* context, bool textureLevels = false) {
    const Framebuffer* draw = ContextDrawFramebuffer(context);
    const DrawBufferState& buffers = context->drawBufferState;
    if (draw == nullptr || buffers.count != 1) return false;
    const int slot = buffers.slots[0];
    if (slot < 0 || slot >= kFramebufferSlotCount) return false;
    const FramebufferAttachment* a = draw->attachments[slot];
    const RenderSurface* surface = a != nullptr ? a->surface : nullptr;
    const OsBuffer* storage = textureLevels        ? RenderSurfaceBuffer(surface)
                              : surface != nullptr ? surface->GetOsBuffer()
                                                   : nullptr;
    if (surface == nullptr || surface->cpuMemory != nullptr || storage == nullptr ||
        surface->sampleCount > 1)
        return false;
    const SurfaceFormatDescriptor* f = surface->GetFormat();
    if (f == nullptr || f->formatFlags != 0 || f->componentType != GL_UNSIGNED_NORMALIZED)
        return false;
    return std::max({f->redBits, f->greenBits, f->blueBits, f->alphaBits, f->luminanceBits,
                     f->intensityBits}) <= 8;
}

// Whether the zoomed rectangle at the raster position has corners the
// rasteriser takes (within the 16384-pixel range of its coordinates); the
// CPU path places and clips any other.
bool RectangleInRange(const GLContext* context, int32_t width, int32_t height) {
    constexpr double kLimit = 16384;
    const RasterPositionState& raster = context->glState.rasterPosition;
    const PixelTransferState& transfer = context->pixelStore.transfer;
    const double x0 = raster.position[0], y0 = raster.position[1];
    const double x1 = x0 + double{transfer.zoomX} * width;
    const double y1 = y0 + double{transfer.zoomY} * height;
    for (const double v : {x0, y0, x1, y1})
        if (!(std::fabs(v) <= kLimit)) return false;
    return true;
}

// Whether a texture level lives in the texture's storage (levels kept in
// system memory are read and written there).
bool LivesInStorage(const TextureObject* texture, const TextureImage* image) {
    const TextureSurface* storage = texture != nullptr ? GetTextureStorage(texture) : nullptr;
    return storage != nullptr && storage->buffer != nullptr && image != nullptr &&
           image->currentImage == &image->gpuImage;
}

// Copies the rows of a temporary in a token's layout into the client image
// the copier describes; false when the temporary cannot be mapped.
bool PackTemporaryRows(GLContext* context, TextureSurface* temporary, uint32_t token,
                       MemcpyPackCopy* copy) {
    uint8_t* rows = MapTemporaryLevelZero(context, temporary, kMapRead);
    if (rows == nullptr) return false;
    copy->SetPackedImage(token, static_cast<int32_t>(temporary->buffer->pitch), rows);
    copy->CopyRows();
    temporary->Unmap();
    return true;
}

// Makes what the GPU has just rendered visible to the sampler and to later
// copies.
void MakeRenderingVisible(GLContext* context) {
    HwContext* hw = &context->device.hw;
    HwContext::WriteFenceStamp(hw, context);
    PerPrimitiveCacheFlush(hw, context);
}

// Draws the temporary at the raster position, scaled by the zoom, through
// a render-surface view that does not own its storage. A temporary the GPU
// has just rendered is made visible to the sampler first.
bool DrawTemporaryAtRasterPos(GLContext* context, TextureSurface* temporary,
                              const SurfaceFormatDescriptor* format, int32_t width, int32_t height,
                              bool rendered) {
    if (rendered) MakeRenderingVisible(context);
    FramebufferAttachment view{};
    if (CreateRenderSurface(&view, kSurfaceColor) == 0) return false;
    view.surface->SetOsBuffer(temporary->buffer);
    view.surface->SetFormat(format);
    const bool drawn = DrawPixelRectangleAtRasterPos(context, kPixelRectangleFromSurface,
                                                     view.surface, width, height, 0, 0) != 0;
    view.surface->SetOsBuffer(nullptr);
    FramebufferAttachment::ResetSurface(&view);
    return drawn;
}

// The hardware formats client depth and stencil images are staged in, as
// they are: one 16-bit normalised channel (unsigned short depth), one
// 32-bit signed integer channel (int depth), one 32-bit unsigned integer or
// float channel (unsigned int or float depth, unsigned int or float
// stencil; packed depth-stencil elements, viewed as four bytes by both
// copies) and one 8-bit unsigned integer channel (byte stencil); 0 for the
// layouts not staged.
constexpr int32_t kHwFormatR16Unorm = 0x10A;
constexpr int32_t kHwFormatR32Sint = 0x0D6;
constexpr int32_t kHwFormatR32Uint = 0x0D7;
constexpr int32_t kHwFormatR32Float = 0x0D8;
constexpr int32_t kHwFormatR8Uint = 0x143;
int32_t DepthStencilStagingFormat(uint32_t clientToken) {
    switch (clientToken) {
        case kTokenClientDepthUshort:
            return kHwFormatR16Unorm;
        case kTokenClientDepthInt:
            return kHwFormatR32Sint;
        case kTokenClientDepthUint:
        case kTokenClientDepthStencil24_8:
        case kTokenClientStencilUint:
            return kHwFormatR32Uint;
        case kTokenClientDepthFloat:
        case kTokenClientStencilFloat:
            return kHwFormatR32Float;
        case kTokenClientStencilByte:
            return kHwFormatR8Uint;
        default:
            return 0;
    }
}

// The first storage row whose texels the device reads in a hardware
// format, or null.
const SurfaceFormatDescriptor* StorageRowOfHwFormat(int32_t hwFormat) {
    for (int row = 0; row < kStorageFormatCount; ++row) {
        const SurfaceFormatDescriptor* f = StorageFormatRow(row);
        if (f->hwFormatLinear == hwFormat) return f;
    }
    return nullptr;
}

// Whether a texture read-back of depth runs on the GPU job: depth into
// floats as it is stored (a depth scale or bias, which the CPU conversion
// applies, stays there), and packed 24/8 storage into 24/8 words, its depth
// and its stencil copied into each word's bits. (The chooser leaves 32F/8
// storage to the CPU.)
bool ReadsDepthFromTexture(const PixelOperation& job) {
    const PixelTransferState& transfer = job.context->pixelStore.transfer;
    if (job.formatIndex == kFormatDepthComponent)
        return job.destinationToken == kTokenClientDepthFloat && transfer.depthScale[0] == 1.0f &&
               transfer.depthBias[0] == 0.0f;
    return job.formatIndex == kFormatDepthStencil &&
           (job.sourceToken == kTokenDepth24Stencil ||
            job.sourceToken == kTokenDepth24StencilSecond) &&
           job.destinationToken == kTokenClientDepthStencil24_8 &&
           HasStencilHalf(job, DepthStencilDirection::kFromTexture);
}

// Runs a depth-stencil job's depth and stencil copies (below).
template <class Half>
bool RunDepthAndStencilHalves(PixelOperation* job, FramebufferAttachment* stencil, Half half);

// Stages the job's client image in its own layout in a second temporary,
// then converts it into the target temporary by the job's path (Simple or
// uber shader); false when nothing was converted.
bool StageAndTransferPixels(PixelOperation* job, const void* pixels, TextureSurface* temporary,
                            const SurfaceFormatDescriptor* temporaryFormat) {
    const FormatTokenDescriptor* sd = DescribeFormatToken(job->sourceToken);
    const SurfaceFormatDescriptor* layout = DeviceLayout(job->sourceToken);
    // Three-element layouts are staged per element: not drawn here.
    if (layout == nullptr || sd == nullptr || sd->read.widthMultiplier != 1) return false;
    TextureSurface* staging =
        CreateTemporaryRenderSurface(job->context, job->width, job->height, layout);
    if (staging == nullptr) return false;
    bool done = StageClientPixels(*job, pixels, job->sourceToken, staging);
    if (done) {
        const StagingSurface from{staging->buffer, static_cast<uint32_t>(layout->hwFormatLinear)};
        const StagingSurface to{temporary->buffer,
                                static_cast<uint32_t>(temporaryFormat->hwFormatLinear)};
        done = job->pathCode == kPathSimple ? RunSimplePath(job, from, to)
                                            : RunUberShaderPath(job, from, to);
    }
    DestroyTemporarySurface(job->context, staging);
    return done;
}

// Brings the job's client image into the temporary on the job's path.
// Converts the client image into the mapped temporary through the
// context's unpack chain, transfer stages included, as the CPU path
// converts it; the unsigned normalised temporary clamps. False when the
// temporary cannot be mapped or the image has no description.
bool ConvertIntoTemporary(PixelOperation* job, const void* pixels, TextureSurface* temporary) {
    GLContext* context = job->context;
    PixelImageDescriptor source{};
    if (!DescribeClientPixelImage(context, &source, job->width, job->height,
                                  static_cast<uint32_t>(job->typeIndex),
                                  static_cast<uint32_t>(job->formatIndex), nullptr, pixels))
        return false;
    uint8_t* rows = MapTemporaryLevelZero(context, temporary, kMapWrite);
    if (rows == nullptr) return false;
    PixelImageDescriptor target{};
    target.formatToken = job->destinationToken;
    target.width = job->width;
    target.height = job->height;
    target.rowStride = static_cast<int32_t>(temporary->buffer->pitch);
    target.pixelStep = 4;
    target.pixels = rows;
    BuildUnpackPipeline(&context->pixelStore, &source, &target);
    RunCurrentChain(&context->pixelStore, &source, &target, 1u);
    temporary->Unmap();
    return true;
}

bool FillTemporary(PixelOperation* job, const void* pixels, TextureSurface* temporary,
                   const SurfaceFormatDescriptor* temporaryFormat) {
    if (job->pathCode == kPathMemcpy)
        return StageClientPixels(*job, pixels, job->destinationToken, temporary);
    if (job->pathCode == kPathSoftware) return ConvertIntoTemporary(job, pixels, temporary);
    if (job->pathCode != kPathSimple && job->pathCode != kPathUberShader) return false;
    return StageAndTransferPixels(job, pixels, temporary, temporaryFormat);
}

}  // namespace

HwPixelTransfer TransferOfJob(const PixelOperation& job) {
    HwPixelTransfer t;
    t.operationKind = job.kind;
    t.pathCode = job.pathCode;
    t.context = job.context;
    t.x = job.x;
    t.y = job.y;
    t.z = job.firstSlice;
    t.width = job.width;
    t.height = job.height;
    t.depth = job.sliceCount;
    t.sourceToken = job.sourceToken;
    t.destinationToken = job.destinationToken;
    t.level = job.textureLevel;
    t.attachment = job.attachment;
    t.texture = job.texture;
    t.kernelClass = job.kernelClass;
    t.conversionKind = job.conversionKind;
    t.variantFlag = job.secondVariant;
    t.sourceOverride = static_cast<uint32_t>(job.sourceOverride);
    t.destinationOverride = static_cast<uint32_t>(job.destinationOverride);
    std::memcpy(t.writeDisable, job.writeDisable, sizeof(t.writeDisable));
    return t;
}

bool RunSimplePath(PixelOperation* job, const StagingSurface& source,
                   const StagingSurface& destination) {
    return RunJobDraw(job, false, [&](HwPixelTransfer* t) {
        return HwPixelTransfer::RunKernelPath(t, source, destination) != 0;
    });
}

bool RunUberShaderPath(PixelOperation* job, const StagingSurface& source,
                       const StagingSurface& destination) {
    return RunJobDraw(job, true, [&](HwPixelTransfer* t) {
        return HwPixelTransfer::RunKernelPath(t, source, destination) != 0;
    });
}

namespace {
// A depth, stencil or depth-stencil upload: the client rows staged in their
// own words, then written into the level by the depth copy and the stencil
// copy of the job (a packed image needs both).
bool UploadDepthStencilLayer(PixelOperation* job, const void* pixels, int32_t face, int32_t layer) {
    GLContext* context = job->context;
    // Unsigned-short, 32-bit integer and float depth and 24/8 words.
    const uint32_t source = job->sourceToken;
    if (source != kTokenClientDepthUshort && source != kTokenClientDepthInt &&
        source != kTokenClientDepthUint && source != kTokenClientDepthFloat &&
        source != kTokenClientDepthStencil24_8)
        return false;
    if (job->formatIndex == kFormatDepthStencil &&
        !HasStencilHalf(*job, DepthStencilDirection::kToTexture))
        return false;
    const int32_t stagingFormat = DepthStencilStagingFormat(job->sourceToken);
    const SurfaceFormatDescriptor* layout =
        stagingFormat != 0 ? StorageRowOfHwFormat(stagingFormat) : nullptr;
    if (layout == nullptr) return false;
    TextureSurface* staging =
        CreateTemporaryRenderSurface(context, job->width, job->height, layout);
    if (staging == nullptr) return false;
    bool done = StageClientPixels(*job, pixels, job->sourceToken, staging);
    if (done) {
        const StagingSurface from{staging->buffer, static_cast<uint32_t>(stagingFormat)};
        const auto write = [&] {
            const bool stencil = job->formatIndex == kFormatStencilIndex;
            AdjustDepthStencilRun(job, DepthStencilDirection::kToTexture,
                                  stencil ? kClassStencilIndex : kClassDepthComponent);
            // Scaled and biased depth reaches the fixed-point level clamped
            // to [0, 1]; the pack bodies would wrap larger values.
            if (!stencil) job->selections[3] = 27;
            return RunJobDraw(job, job->kernelClass == 3, [&](HwPixelTransfer* t) {
                t->faceIndex = face;
                t->layer = layer;
                return HwPixelTransfer::WriteTextureLevel(t, from) != 0;
            });
        };
        done = job->formatIndex == kFormatDepthStencil
                   ? RunDepthAndStencilHalves(job, nullptr, write)
                   : write();
    }
    if (done) MakeRenderingVisible(context);
    DestroyTemporarySurface(context, staging);
    return done;
}
}  // namespace

bool UploadTextureLayerOnGpu(PixelOperation* job, const void* pixels, int32_t face, int32_t layer) {
    GLContext* context = job->context;
    TextureObject* texture = job->texture;
    const TextureImage* image = job->textureImage;
    const bool depth = job->pathCode == kPathDepthStencil;
    if (job->kind != kTexImageOperation ||
        (job->pathCode != kPathSimple && job->pathCode != kPathUberShader && !depth) ||
        job->width <= 0 || job->height <= 0)
        return false;
    // The GPU runs for the current context only, and not for single-texel
    // textures (the fallback textures a context makes while it is being
    // created are written on the CPU, as the staged upload leaves them).
    if (!LivesInStorage(texture, image) || GetCurrentContext() != context ||
        (texture->baseWidth == 1 && texture->baseHeight == 1 && texture->baseDepth == 1))
        return false;
    if (depth) return UploadDepthStencilLayer(job, pixels, face, layer);
    const FormatTokenDescriptor* sd = DescribeFormatToken(job->sourceToken);
    const SurfaceFormatDescriptor* layout = DeviceLayout(job->sourceToken);
    // Three-element client layouts are not staged here.
    if (layout == nullptr || sd == nullptr || sd->read.widthMultiplier != 1) return false;
    TextureSurface* staging =
        CreateTemporaryRenderSurface(context, job->width, job->height, layout);
    if (staging == nullptr) return false;
    bool done = StageClientPixels(*job, pixels, job->sourceToken, staging);
    if (done) {
        const StagingSurface from{staging->buffer, static_cast<uint32_t>(layout->hwFormatLinear)};
        done = RunJobDraw(job, job->pathCode == kPathUberShader, [&](HwPixelTransfer* t) {
            t->faceIndex = face;
            t->layer = layer;
            return HwPixelTransfer::WriteTextureLevel(t, from) != 0;
        });
    }
    // The level is sampled, mapped or copied by later commands.
    if (done) MakeRenderingVisible(context);
    DestroyTemporarySurface(context, staging);
    return done;
}

bool ReadTextureLevelOnGpu(PixelOperation* job, void* client, int face, uint64_t layerStride) {
    GLContext* context = job->context;
    const TextureImage* image = job->textureImage;
    const bool depth = job->pathCode == kPathDepthStencil;
    if (job->kind != kGetTexImageOperation ||
        (job->pathCode != kPathSimple && job->pathCode != kPathUberShader && !depth) ||
        !LivesInStorage(job->texture, image) || image->border != 0 || job->sliceCount < 1 ||
        job->width <= 0 || job->height <= 0)
        return false;
    if (depth && !ReadsDepthFromTexture(*job)) return false;
    const FormatTokenDescriptor* dd = DescribeFormatToken(job->destinationToken);
    const SurfaceFormatDescriptor* format =
        depth ? StorageRowOfHwFormat(DepthStencilStagingFormat(job->destinationToken))
              : DeviceLayout(job->destinationToken);
    if (dd == nullptr || format == nullptr || dd->write.widthMultiplier != 1) return false;
    TextureSurface* temporary =
        CreateTemporaryRenderSurface(context, job->width, job->height, format);
    if (temporary == nullptr) return false;
    // Rendering into the texture lands before the kernel samples it; depth
    // is sampled once the pipeline caches are flushed as well.
    MakeRenderingVisible(context);
    if (depth) HwContext::FlushPipelineCaches(&context->device.hw, context);
    const StagingSurface to{temporary->buffer, static_cast<uint32_t>(format->hwFormatLinear)};
    // One draw per layer, face or slice, each copied to its own client image.
    const int32_t first = job->callerWord != -1 ? job->callerWord : 0;
    int32_t layer = first;
    const auto read = [&] {
        if (depth)
            AdjustDepthStencilRun(job, DepthStencilDirection::kFromTexture,
                                  job->formatIndex == kFormatStencilIndex ? kClassStencilIndex
                                                                          : kClassDepthComponent);
        const bool uber = depth ? job->kernelClass == 3 : job->pathCode == kPathUberShader;
        return RunJobDraw(job, uber, [&](HwPixelTransfer* t) {
            t->faceIndex = face;
            t->layer = layer;
            return HwPixelTransfer::ReadTextureLevel(t, to) != 0;
        });
    };
    bool copied = true;
    for (int32_t s = 0; s < job->sliceCount && copied; ++s, ++layer) {
        // A depth-stencil read-back writes the depth, then the stencil of
        // each packed word.
        const bool done = job->formatIndex == kFormatDepthStencil
                              ? RunDepthAndStencilHalves(job, nullptr, read)
                              : read();
        MemcpyPackCopy copy(context);
        copy.SetClientImage(job->width, job->height, job->destinationToken, 1,
                            static_cast<uint8_t*>(client) + layerStride * uint64_t(s));
        copied = done && PackTemporaryRows(context, temporary, job->destinationToken, &copy);
    }
    DestroyTemporarySurface(context, temporary);
    return copied;
}

bool DrawPixelsThroughRenderSurface(GLContext* context, int32_t fragmentKind, int32_t width,
                                    int32_t height, int32_t formatIndex, int32_t typeIndex,
                                    const void* pixels) {
    // Per-fragment work, bitmaps, draw buffers that would lose bits and
    // rectangles out of the rasteriser's range stay on the CPU path, except
    // texturing (kind 2), which only the 3D pipeline applies: it also draws
    // into a texture level's storage.
    const bool textured = fragmentKind == 2;
    if (fragmentKind == 1 || typeIndex == kTypeBitmap || !DrawBufferTakesRgba8(context, textured) ||
        !RectangleInRange(context, width, height))
        return false;
    const SurfaceFormatDescriptor* format = DeviceLayout(kRgba8Token);
    if (format == nullptr) return false;
    DrawPxOperation job(context, 0, 0, width, height, formatIndex, typeIndex,
                        reinterpret_cast<uintptr_t>(pixels), kRgba8Token, nullptr);
    const int32_t path = job.WhichPxFuncToCall();
    if (path != kPathMemcpy && path != kPathSimple && path != kPathUberShader &&
        path != kPathSoftware)
        return false;
    TextureSurface* temporary = CreateTemporaryRenderSurface(context, width, height, format);
    if (temporary == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return true;
    }
    const bool drawn =
        FillTemporary(&job, pixels, temporary, format) &&
        DrawTemporaryAtRasterPos(context, temporary, format, width, height, path != kPathMemcpy);
    DestroyTemporarySurface(context, temporary);
    return drawn;
}

bool CopyColorPixelsOnGpu(PixelOperation* job, int32_t fragmentKind) {
    GLContext* context = job->context;
    const FramebufferAttachment* read = job->attachment;
    const RenderSurface* surface = read != nullptr ? read->surface : nullptr;
    if (fragmentKind != 0 || surface == nullptr || surface->cpuMemory != nullptr ||
        surface->GetOsBuffer() == nullptr || surface->sampleCount > 1 ||
        (job->pathCode != kPathSimple && job->pathCode != kPathUberShader) ||
        !DrawBufferTakesRgba8(context) || !RectangleInRange(context, job->width, job->height))
        return false;
    const SurfaceFormatDescriptor* format = DeviceLayout(job->destinationToken);
    if (format == nullptr) return false;
    TextureSurface* temporary =
        CreateTemporaryRenderSurface(context, job->width, job->height, format);
    if (temporary == nullptr) return false;
    // The read buffer's pending rendering (and fast-clear state) lands in its
    // surface before the kernel samples it.
    ResolveFramebufferSurfaces(context, ContextReadFramebuffer(context), read->slotBit, 1);
    const StagingSurface to{temporary->buffer, static_cast<uint32_t>(format->hwFormatLinear)};
    const bool drawn =
        RunJobDraw(
            job, job->pathCode == kPathUberShader,
            [&](HwPixelTransfer* t) { return HwPixelTransfer::ReadColorPixels(t, to) != 0; }) &&
        DrawTemporaryAtRasterPos(context, temporary, format, job->width, job->height, true);
    DestroyTemporarySurface(context, temporary);
    return drawn;
}

namespace {
// Reads the job's rectangle of its read attachment, clipped to it (the
// client address moved past what is clipped), into a temporary in `format`
// with `read` (given the temporary) once the attachment's pending rendering
// has landed, and copies the temporary's rows to `client` under the pack
// store. False when the temporary cannot be made, the read did not run or
// the rows cannot be copied.
template <class Read>
bool ReadThroughTemporary(PixelOperation* job, void* client, const SurfaceFormatDescriptor* format,
                          Read read) {
    GLContext* context = job->context;
    job->clientData = reinterpret_cast<uintptr_t>(client);
    MemcpyPackCopy copy(context);
    if (copy.ClipJobRectangle(job, job->destinationToken, 1) == 2) return true;
    TextureSurface* temporary =
        CreateTemporaryRenderSurface(context, job->width, job->height, format);
    if (temporary == nullptr) return false;
    ResolveFramebufferSurfaces(context, ContextReadFramebuffer(context), job->attachment->slotBit,
                               1);
    const StagingSurface to{temporary->buffer, static_cast<uint32_t>(format->hwFormatLinear)};
    const bool copied =
        read(to) && PackTemporaryRows(context, temporary, job->destinationToken, &copy);
    DestroyTemporarySurface(context, temporary);
    return copied;
}
}  // namespace

bool ReadColorPixelsOnGpu(PixelOperation* job, void* client) {
    const FramebufferAttachment* read = job->attachment;
    const RenderSurface* surface = read != nullptr ? read->surface : nullptr;
    const FormatTokenDescriptor* dd = DescribeFormatToken(job->destinationToken);
    const SurfaceFormatDescriptor* format = DeviceLayout(job->destinationToken);
    if (surface == nullptr || surface->cpuMemory != nullptr || surface->GetOsBuffer() == nullptr ||
        surface->sampleCount > 1 || dd == nullptr || format == nullptr ||
        dd->write.widthMultiplier != 1 ||
        (job->pathCode != kPathSimple && job->pathCode != kPathUberShader))
        return false;
    return ReadThroughTemporary(job, client, format, [&](const StagingSurface& to) {
        return RunJobDraw(job, job->pathCode == kPathUberShader, [&](HwPixelTransfer* t) {
            return HwPixelTransfer::ReadColorPixels(t, to) != 0;
        });
    });
}

namespace {
// The fields a depth or a stencil copy of a depth-stencil job sets up for
// itself; each copy starts from the job's own.
struct CopyFields {
    int32_t formatIndex, kernelClass, integerMask, selections[6];
    int32_t sourceRow, destinationRow, sourceOverride, destinationOverride;
    uint8_t writeDisable[4];
    uint32_t sourceToken, destinationToken;
    FramebufferAttachment* attachment;
};

CopyFields FieldsOf(const PixelOperation& job) {
    CopyFields f{
        job.formatIndex,      job.kernelClass,    job.integerMask,         {}, job.sourceRow,
        job.destinationRow,   job.sourceOverride, job.destinationOverride, {}, job.sourceToken,
        job.destinationToken, job.attachment};
    std::memcpy(f.selections, job.selections, sizeof(f.selections));
    std::memcpy(f.writeDisable, job.writeDisable, sizeof(f.writeDisable));
    return f;
}

void RestoreFields(PixelOperation* job, const CopyFields& f) {
    job->formatIndex = f.formatIndex;
    job->kernelClass = f.kernelClass;
    job->integerMask = f.integerMask;
    std::memcpy(job->selections, f.selections, sizeof(f.selections));
    job->sourceRow = f.sourceRow;
    job->destinationRow = f.destinationRow;
    job->sourceOverride = f.sourceOverride;
    job->destinationOverride = f.destinationOverride;
    std::memcpy(job->writeDisable, f.writeDisable, sizeof(f.writeDisable));
    job->sourceToken = f.sourceToken;
    job->destinationToken = f.destinationToken;
    job->attachment = f.attachment;
}

// A framebuffer's stencil attachment with a surface, or null.
FramebufferAttachment* StencilAttachment(const Framebuffer* framebuffer) {
    FramebufferAttachment* a =
        framebuffer != nullptr ? framebuffer->attachments[kStencilSlot] : nullptr;
    return a != nullptr && a->surface != nullptr ? a : nullptr;
}
FramebufferAttachment* DrawStencilAttachment(const GLContext* context) {
    return StencilAttachment(ContextDrawFramebuffer(context));
}

// Runs a depth-stencil job as its depth copy, then (when that ran) its
// stencil copy, on `stencil` when given (else on the job's own surface);
// the job is left as it came. The two copies share the job's one transfer
// body, which is right for neither when the transfer changes depth (scale
// and bias) or stencil (shift, offset, map): such jobs run nothing (false).
template <class Half>
bool RunDepthAndStencilHalves(PixelOperation* job, FramebufferAttachment* stencil, Half half) {
    if (job->selections[2] != kTransferNone) return false;
    const CopyFields whole = FieldsOf(*job);
    job->formatIndex = kFormatDepthComponent;
    bool ran = half();
    RestoreFields(job, whole);
    if (ran) {
        job->formatIndex = kFormatStencilIndex;
        if (stencil != nullptr) job->attachment = stencil;
        ran = half();
        RestoreFields(job, whole);
    }
    return ran;
}

// The same for a framebuffer job, whose stencil copy needs the
// framebuffer's stencil attachment.
template <class Half>
bool RunDepthThenStencil(PixelOperation* job, FramebufferAttachment* stencil, Half half) {
    return stencil != nullptr && RunDepthAndStencilHalves(job, stencil, half);
}
}  // namespace

bool RunDepthStencilDrawPath(PixelOperation* job, const StagingSurface& source) {
    if (job->formatIndex == kFormatDepthStencil)
        return RunDepthThenStencil(job, DrawStencilAttachment(job->context),
                                   [&] { return RunDepthStencilDrawPath(job, source); });
    if (job->formatIndex == kFormatStencilIndex) {
        AdjustDepthStencilRun(job, DepthStencilDirection::kDraw, kClassStencilIndex);
        const bool ran = RunJobDraw(job, job->kernelClass == 3, [&](HwPixelTransfer* t) {
            return HwPixelTransfer::RunStencilDrawKernel(t, source) != 0;
        });
        // A stencil buffer linked for rendering into an image, or any under
        // the forced-resolve setting, is brought into its image at once.
        FramebufferAttachment* target = job->attachment;
        if (ran &&
            (GetIntSetting(Setting::ZIV_forceResolve) != 0 || target->linkedForRendering != 0))
            target->surface->ResolveToImage(job->context);
        return ran;
    }
    AdjustDepthStencilRun(job, DepthStencilDirection::kDraw, kClassDepthComponent);
    // Depth values reach a fixed-point buffer clamped to [0, 1] after the
    // scale and bias; the pack bodies would wrap larger values.
    job->selections[3] = 27;
    return RunJobDraw(job, job->kernelClass == 3, [&](HwPixelTransfer* t) {
        return HwPixelTransfer::RunDepthDrawKernel(t, source) != 0;
    });
}

namespace {
// Stages the client depth or stencil rows in `layout` (hardware format
// `staging`) and runs the depth-and-stencil draw into the job's attachment;
// false when nothing was drawn.
bool StageDepthStencilPixels(PixelOperation* job, const void* pixels,
                             const SurfaceFormatDescriptor* layout, int32_t staging) {
    GLContext* context = job->context;
    TextureSurface* temporary =
        CreateTemporaryRenderSurface(context, job->width, job->height, layout);
    if (temporary == nullptr) return false;
    bool done = StageClientPixels(*job, pixels, job->sourceToken, temporary);
    if (done) {
        // Pending rendering and fast-clear state land in the target surfaces
        // before the kernel writes over them.
        const FramebufferAttachment* stencil =
            job->formatIndex == kFormatDepthStencil ? DrawStencilAttachment(context) : nullptr;
        ResolveFramebufferSurfaces(
            context, ContextDrawFramebuffer(context),
            job->attachment->slotBit | (stencil != nullptr ? stencil->slotBit : 0), 1);
        done = RunDepthStencilDrawPath(job, {temporary->buffer, static_cast<uint32_t>(staging)});
    }
    if (done) MakeRenderingVisible(context);
    DestroyTemporarySurface(context, temporary);
    return done;
}
}  // namespace

bool DrawDepthStencilPixelsOnGpu(PixelOperation* job, const void* pixels, int32_t fragmentKind) {
    GLContext* context = job->context;
    FramebufferAttachment* target = job->attachment;
    const RenderSurface* surface = target != nullptr ? target->surface : nullptr;
    if (job->pathCode != kPathDepthStencil || job->formatIndex < kFormatStencilIndex ||
        job->formatIndex > kFormatDepthStencil || fragmentKind != 0 || surface == nullptr ||
        surface->cpuMemory != nullptr || surface->GetOsBuffer() == nullptr ||
        target->isWindowSystem != 0 || job->width <= 0 || job->height <= 0 ||
        !RectangleInRange(context, job->width, job->height))
        return false;
    // Depth and byte stencil images are staged as they are, one element a
    // pixel, unpacked by their token's body and stored through the pack
    // body of the depth or stencil copy.
    const int32_t staging = DepthStencilStagingFormat(job->sourceToken);
    const SurfaceFormatDescriptor* layout = staging != 0 ? StorageRowOfHwFormat(staging) : nullptr;
    if (layout == nullptr) return false;
    // Pixel x is drawn when its centre x + 0.5 lies in [xr, xr + width).
    const RasterPositionState& raster = context->glState.rasterPosition;
    job->x = static_cast<int32_t>(std::ceil(double{raster.position[0]} - 0.5));
    job->y = static_cast<int32_t>(std::ceil(double{raster.position[1]} - 0.5));
    return StageDepthStencilPixels(job, pixels, layout, staging);
}

bool RunDepthStencilReadPath(PixelOperation* job, const StagingSurface& destination) {
    if (job->formatIndex == kFormatDepthStencil)
        return RunDepthThenStencil(job, StencilAttachment(ContextReadFramebuffer(job->context)),
                                   [&] { return RunDepthStencilReadPath(job, destination); });
    const bool stencil = job->formatIndex == kFormatStencilIndex;
    AdjustDepthStencilRun(job, DepthStencilDirection::kRead,
                          stencil ? kClassStencilIndex : kClassDepthComponent);
    return RunJobDraw(job, job->kernelClass == 3, [&](HwPixelTransfer* t) {
        return (stencil ? HwPixelTransfer::RunStencilReadKernel(t, destination)
                        : HwPixelTransfer::RunDepthReadKernel(t, destination)) != 0;
    });
}

namespace {
// Whether a depth or stencil attachment is read or written by the GPU jobs
// here: a single-sample surface in GPU memory.
bool GpuDepthStencilSurface(const FramebufferAttachment* a) {
    const RenderSurface* surface = a != nullptr ? a->surface : nullptr;
    return surface != nullptr && surface->cpuMemory == nullptr &&
           surface->GetOsBuffer() != nullptr && surface->sampleCount <= 1;
}

// The client layouts the read job writes: float depth, byte, unsigned int
// and float stencil, and packed 24/8 depth-stencil words.
bool ReadsIntoClientToken(uint32_t token) {
    return token == kTokenClientDepthFloat || token == kTokenClientStencilByte ||
           token == kTokenClientStencilUint || token == kTokenClientStencilFloat ||
           token == kTokenClientDepthStencil24_8;
}

// The layout a depth or stencil copy passes its pixels through, by the
// read side's storage token: a stencil buffer's values as bytes, a 24-bit
// depth buffer's (and its stencil's) as packed 24/8 words; kNoToken for
// the others.
uint32_t CopyIntermediateToken(uint32_t sourceToken) {
    switch (sourceToken) {
        case kTokenStencil8:
            return kTokenClientStencilByte;
        case kTokenDepth24Stencil:
        case kTokenDepth24StencilSecond:
            return kTokenClientDepthStencil24_8;
        default:
            return kNoToken;
    }
}

// The resolve bits of a depth job's attachment and, for a depth-stencil
// job, of the framebuffer's stencil attachment.
uint32_t JobSlotBits(const PixelOperation& job, const Framebuffer* framebuffer) {
    const FramebufferAttachment* stencil =
        job.formatIndex == kFormatDepthStencil ? StencilAttachment(framebuffer) : nullptr;
    return job.attachment->slotBit | (stencil != nullptr ? stencil->slotBit : 0);
}
}  // namespace

bool ReadDepthStencilPixelsOnGpu(PixelOperation* job, void* client) {
    const int32_t staging = DepthStencilStagingFormat(job->destinationToken);
    const SurfaceFormatDescriptor* format = StorageRowOfHwFormat(staging);
    if (job->pathCode != kPathDepthStencil || !ReadsIntoClientToken(job->destinationToken) ||
        !GpuDepthStencilSurface(job->attachment) || format == nullptr)
        return false;
    if (job->formatIndex == kFormatDepthStencil &&
        !GpuDepthStencilSurface(StencilAttachment(ContextReadFramebuffer(job->context))))
        return false;
    return ReadThroughTemporary(job, client, format, [&](const StagingSurface& to) {
        GLContext* context = job->context;
        Framebuffer* framebuffer = ContextReadFramebuffer(context);
        if (job->formatIndex == kFormatDepthStencil)
            ResolveFramebufferSurfaces(context, framebuffer, JobSlotBits(*job, framebuffer), 1);
        // The pipeline caches are flushed before the kernel samples depth.
        HwContext::FlushPipelineCaches(&context->device.hw, context);
        return RunDepthStencilReadPath(job, to);
    });
}

bool CopyDepthStencilPixelsOnGpu(PixelOperation* read, PixelOperation* draw, int32_t fragmentKind) {
    GLContext* context = read->context;
    const uint32_t token = CopyIntermediateToken(read->sourceToken);
    const int32_t staging = token != kNoToken ? DepthStencilStagingFormat(token) : 0;
    const SurfaceFormatDescriptor* format = StorageRowOfHwFormat(staging);
    if (read->pathCode != kPathDepthStencil || draw->pathCode != kPathDepthStencil ||
        fragmentKind != 0 || format == nullptr || read->width <= 0 || read->height <= 0 ||
        !GpuDepthStencilSurface(read->attachment) || !GpuDepthStencilSurface(draw->attachment) ||
        draw->attachment->isWindowSystem != 0 ||
        !RectangleInRange(context, read->width, read->height))
        return false;
    Framebuffer* readFramebuffer = ContextReadFramebuffer(context);
    Framebuffer* drawFramebuffer = ContextDrawFramebuffer(context);
    if (read->formatIndex == kFormatDepthStencil &&
        (!GpuDepthStencilSurface(StencilAttachment(readFramebuffer)) ||
         !GpuDepthStencilSurface(DrawStencilAttachment(context))))
        return false;
    TextureSurface* temporary =
        CreateTemporaryRenderSurface(context, read->width, read->height, format);
    if (temporary == nullptr) return false;
    const StagingSurface through{temporary->buffer, static_cast<uint32_t>(staging)};
    // The read side's pending rendering lands before the kernel samples it,
    // the draw side's before the kernel writes over it.
    ResolveFramebufferSurfaces(context, readFramebuffer, JobSlotBits(*read, readFramebuffer), 1);
    HwContext::FlushPipelineCaches(&context->device.hw, context);
    read->destinationToken = token;
    bool done = RunDepthStencilReadPath(read, through);
    if (done) {
        MakeRenderingVisible(context);
        draw->copyDrawMark = 1;
        draw->sourceToken = token;
        ResolveFramebufferSurfaces(context, drawFramebuffer, JobSlotBits(*draw, drawFramebuffer),
                                   1);
        done = RunDepthStencilDrawPath(draw, through);
    }
    if (done) MakeRenderingVisible(context);
    DestroyTemporarySurface(context, temporary);
    return done;
}
