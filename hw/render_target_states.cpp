#include "hw/render_target_states.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/render_surface.h"
#include "gl/meta/aux_surface_record.h"
#include "gl/meta/blit_framebuffer.h"
#include "gl/meta/internal_operations.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
#include "hw/clear_pipeline.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "hw/texture_surface_state.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

constexpr uint32_t kUsageRenderTarget = 338;
constexpr uint32_t kUsageAuxiliary = 1178;
constexpr int kMultisampleColorSlot = 14;

// Depth-buffer format codes by the format table row of the depth format.
uint32_t DepthFormatCode(const SurfaceFormatDescriptor* d) {
    if (d == nullptr) return 3;
    switch (d->formatToken) {
        case kFormatIdDepth16:
            return 5;
        case kFormatIdDepth32F:
        case kFormatIdDepth32FStencil8:
            return 1;
        default:
            return 3;
    }
}

constexpr uint32_t kWindowSystemFormat = 0xC7;

}  // namespace

uint32_t RenderTargetFormatCode(const SurfaceFormatDescriptor* d) {
    if (d == nullptr || d->baseFormat == 0) return kWindowSystemFormat;
    // The code the hardware format table renders the sampled format as;
    // a format it cannot render keeps its own code.
    const uint32_t render = HwSurfaceFormatRenderCode(d->hwFormat);
    if (render >= kHwRenderCodeNotRenderable) return static_cast<uint32_t>(d->hwFormat) & 0x1FF;
    return render;
}

namespace {

void BuildColorState(RenderImageRecord* image, const RenderSurface* surface,
                     const FramebufferAttachment* attachment, const OsBuffer* buffer) {
    uint32_t dw[8] = {};
    const SurfaceFormatDescriptor* d = surface->descriptor;
    const uint32_t format = RenderTargetFormatCode(d);
    const bool threeD =
        attachment->imageRef != nullptr && attachment->imageRef->target == 0x806F;  // GL_TEXTURE_3D
    const uint32_t type = threeD ? kSurfaceType3D : kSurfaceType2D;
    dw[0] = (type << 29) | (format << 18) | SurfaceAlignmentBits(buffer->layout) |
            (ResourceIsTiled(buffer->layout) << 14) | (ResourceIsYTiled(buffer->layout) << 13) |
            (SurfaceStateArraySpacing(buffer->layout) << 10);
    const uint32_t width = static_cast<uint32_t>(std::max(attachment->width, 1));
    const uint32_t height = static_cast<uint32_t>(std::max(attachment->height, 1));
    dw[2] = ((width - 1) & 0x3FFF) | (((height - 1) & 0x3FFF) << 16);
    const uint32_t pitch = std::max<uint32_t>(buffer->pitch, 1);
    dw[3] = (pitch - 1) & 0x3FFFF;
    // Sample-count code (2 for two or four samples, 3 for eight) and the
    // multisampled field.
    const int32_t samples = surface->sampleCount;
    const uint32_t code = samples == 8 ? 3 : samples == 2 || samples == 4 ? 2 : 0;
    dw[4] = code << 3 | (samples > 1 ? 1u : 0u);
    dw[5] = (static_cast<uint32_t>(buffer->cachePolicy >= 0 ? buffer->cachePolicy : 0) & 0xF) << 16;
    std::memcpy(image->renderTargetStates[0], dw, sizeof(dw));
}

// A colour texture attachment renders into its texture's storage through
// the texture's own surface state: its format as it renders, the attached
// level and its layer, slice or cube face. False without a built state.
bool BuildTextureColorState(RenderImageRecord* image, const RenderSurface* surface,
                            const FramebufferAttachment* attachment) {
    const AttachmentImageRef* ref = attachment->imageRef;
    TextureObject* texture = ref != nullptr ? ref->texture : nullptr;
    GLContext* context = GetCurrentContext();
    if (texture == nullptr || context == nullptr ||
        EnsureTextureSurfaceState(context, texture) == 0) {
        return false;
    }
    uint32_t dw[8];
    std::memcpy(dw, texture->hwPrimaryState, sizeof(dw));
    SetSurfaceStateField(dw, 0, 18, 10, RenderTargetFormatCode(surface->descriptor));
    const bool cube = ref->target >= GL_TEXTURE_CUBE_MAP_POSITIVE_X &&
                      ref->target <= GL_TEXTURE_CUBE_MAP_NEGATIVE_Z;
    // The first element drawn (a layer, a slice or a cube face) and, as the
    // view extent, the elements a layered attachment spans past it, which
    // the geometry stage's layer selects among (0 for one element, so that
    // the layer of an attachment without layers is ignored).
    uint32_t first = 0, last = 0;
    ClearAttachmentLayers(attachment, &first, &last);
    SetTextureRenderTarget(dw, ref->level, cube, first);
    SetSurfaceStateField(dw, 4, 7, 11, last - first);
    std::memcpy(image->renderTargetStates[0], dw, sizeof(dw));
    return true;
}

// The rows between array elements of the depth buffer in `buffer`: the
// offset of element 1 from element 0 at level 0, 0 for storage without a
// layout or of one element.
uint32_t DepthArrayPitchRows(const OsBuffer* buffer) {
    const SurfaceLayout* layout = buffer->layout;
    const uint32_t pitch = layout != nullptr ? SurfaceLayout::GetPitch(layout) : 0;
    if (pitch == 0 || SurfaceLayout::GetArraySize(layout) < 2) return 0;
    uint32_t offsets[2] = {};
    for (uint32_t element = 0; element < 2; ++element) {
        SubresourceOffsetRequest request{};
        request.mode = 2;
        request.arrayIndex = element;
        request.cubeFace = 7;
        if (SurfaceLayout::GetSubresourceOffset(layout, &request) != 0) return 0;
        offsets[element] = request.byteOffset;
    }
    return (offsets[1] - offsets[0]) / pitch;
}

void BuildDepthCommands(RenderImageRecord* image, const RenderSurface* surface,
                        const FramebufferAttachment* attachment, const OsBuffer* buffer) {
    uint32_t* c = image->depthBufferCommand;
    CopyCommand(image->depthBufferCommand, CommandTemplates().depthBuffer);
    // The pitch is the separate depth buffer's when there is one: that is
    // the buffer the command is relocated to.
    const OsBuffer* pitched = image->separateDepth != nullptr ? image->separateDepth : buffer;
    const uint32_t pitch = std::max<uint32_t>(pitched->pitch, 1);
    // The size is the storage's (its level 0) and dword 3 names the level
    // drawn, so that a texture level above 0 is drawn where its storage
    // keeps it.
    const SurfaceLayout* layout = buffer->layout;
    const uint32_t level = attachment->imageRef != nullptr ? attachment->imageRef->level : 0;
    const uint32_t width = layout != nullptr
                               ? std::max(SurfaceLayout::GetWidth(layout), 1u)
                               : static_cast<uint32_t>(std::max(attachment->width, 1));
    const uint32_t height = layout != nullptr
                                ? std::max(SurfaceLayout::GetHeight(layout), 1u)
                                : static_cast<uint32_t>(std::max(attachment->height, 1));
    // Dword 1 is pitch, format and surface type, each replacing the
    // template's null-surface default. Dword 4 keeps the template's cache
    // control and names the attachment's first layer (an array layer, a
    // cube face, or a layered attachment's first) and, with dword 6, the
    // layers it spans beyond that one.
    c[1] = ((pitch - 1) & 0x3FFFF) | ((DepthFormatCode(surface->descriptor) & 7) << 18) |
           (kSurfaceType2D << 29);
    c[3] = (((width - 1) & 0x3FFF) << 4) | (((height - 1) & 0x3FFF) << 18) | (level & 0xF);
    uint32_t first = 0, last = 0;
    ClearAttachmentLayers(attachment, &first, &last);
    const uint32_t extent = last - first;
    c[4] = (c[4] & ~(0x3FFFFFu << 10)) | ((first & 0x7FF) << 10) | ((extent & 0x7FF) << 21);
    c[6] = (c[6] & ~(0x7FFu << 21)) | ((extent & 0x7FF) << 21);
    // Dword 6 bits 0-14: the rows from one array element to the next. From
    // family 11 an array's elements lie closer when its storage has one
    // level, which neither the level drawn nor the size tells.
    c[6] = (c[6] & ~0x7FFFu) | (DepthArrayPitchRows(pitched) & 0x7FFF);
    CopyCommand(image->clearParameters, CommandTemplates().depthClearValue);
}

}  // namespace

uint32_t ResourceIsYTiled(const SurfaceLayout* layout) {
    return SurfaceLayout::GetTilingMode(layout) == SurfaceLayout::kTilingModeY ? 1 : 0;
}

uint32_t SurfaceStateArraySpacing(const SurfaceLayout* layout) {
    if (SurfaceLayout::GetSurfaceStateFlag(layout) != 0) return 1;
    // A 1D layout counts its array pitch in elements, not rows.
    const SurfaceDescription& d = layout->desc;
    return SurfaceKindOf(d.resourceType) != SurfaceKind::k1D && d.highestMipLevel == 0 &&
                   d.arrayPitchRows != 0
               ? 1
               : 0;
}

uint32_t ResourceIsTiled(const SurfaceLayout* layout) {
    return SurfaceLayout::GetTilingMode(layout) != SurfaceLayout::kTilingModeLinear ? 1 : 0;
}

uint32_t SurfaceAlignmentBits(const SurfaceLayout* layout) {
    if (layout == nullptr) return 0;
    const uint32_t vertical = layout->desc.verticalAlignment;
    return (vertical == 4 || vertical == 8 ? 1u << 16 : 0u) |
           (layout->desc.horizontalAlignment == 8 ? 1u << 15 : 0u);
}

OsBuffer* RenderSurfaceBuffer(const RenderSurface* surface) {
    if (surface == nullptr) return nullptr;
    OsBuffer* own = surface->GetOsBuffer();
    return own != nullptr ? own : TextureStorageRecordBuffer(surface);
}

OsBuffer* DepthSurfaceBuffer(const RenderSurface* surface) {
    const RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (image != nullptr && image->separateDepth != nullptr) return image->separateDepth;
    return RenderSurfaceBuffer(surface);
}

OsBuffer* StencilSurfaceBuffer(const FramebufferAttachment* attachment) {
    const RenderSurface* surface = attachment->surface;
    const RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (attachment->imageRef != nullptr && image != nullptr && image->separateStencil != nullptr)
        return image->separateStencil;
    return RenderSurfaceBuffer(surface);
}

uint32_t StencilLevelDrawn(const FramebufferAttachment* attachment, const OsBuffer* stencil) {
    const RenderImageRecord* image =
        attachment->surface != nullptr ? attachment->surface->GetImage() : nullptr;
    return attachment->imageRef != nullptr && image != nullptr && stencil != nullptr &&
                   stencil == image->separateStencil && stencil->layout != nullptr
               ? attachment->imageRef->level & 0xF
               : 0;
}

uint32_t StencilOnlyDepthDword3(const FramebufferAttachment* attachment, const OsBuffer* stencil) {
    const uint32_t level = StencilLevelDrawn(attachment, stencil);
    uint32_t width = static_cast<uint32_t>(std::max(attachment->width, 1));
    uint32_t height = static_cast<uint32_t>(std::max(attachment->height, 1));
    if (level != 0) {
        width = std::max(SurfaceLayout::GetWidth(stencil->layout), 1u);
        height = std::max(SurfaceLayout::GetHeight(stencil->layout), 1u);
    }
    return (((width - 1) & 0x3FFF) << 4) | (((height - 1) & 0x3FFF) << 18) | level;
}

void BuildHwSurfaceDescriptions(FramebufferAttachment* attachment) {
    RenderSurface* surface = attachment->surface;
    if (RenderSurfaceBuffer(surface) == nullptr) return;
    if (RenderSurface::EnsureImageRecord(surface, false) == 0) return;
    RenderImageRecord* image = surface->GetImage();
    if (image == nullptr) return;
    const OsBuffer* buffer = RenderSurfaceBuffer(surface);
    // The storage generation the descriptions are built for.
    if (auto* record = static_cast<TextureStorageRecord*>(image->storageRecord)) {
        if (record->texture != nullptr) record->imageGeneration = record->texture->imageGeneration;
    }
    if (surface->isDepth != 0 || surface->isStencil != 0) {
        BuildDepthCommands(image, surface, attachment, buffer);
    } else {
        // The clears bind the published copies: they carry the new state.
        if (surface->GetOsBuffer() != nullptr ||
            !BuildTextureColorState(image, surface, attachment))
            BuildColorState(image, surface, attachment, buffer);
        SetAttachmentAuxSurfaceState(image->auxRecord, attachment);
        PublishImageSurfaceState(image);
    }
}

void PrepareRenderTargetWrite(GLContext* context, const OsBuffer* target) {
    if (target == nullptr || target->layout == nullptr) return;
    const SurfaceDescription& desc = target->layout->desc;
    uint32_t value = 0;
    if (desc.B(24)) {
        value = 0x02800080;
    } else if (desc.B(23)) {
        value = 0x02800200;
    } else if (desc.B(14)) {
        value = 0x02800000;
    } else {
        return;
    }
    HwStateShadow* s = context->device.hw.shadow;
    if (s->renderTargetRegister[2] == value) return;
    s->renderTargetRegister[0] = CommandTemplates().loadRegisterImmediate[0];
    s->renderTargetRegister[1] = 0x7008;
    s->renderTargetRegister[2] = value;
    BatchBuffer* batch = &context->device.batch;
    HwPipelineSync(batch, PipelineSyncDefaults() | (1u << 1) | (1u << 20));
    if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
    HwAppend(batch, s->renderTargetRegister, 12);
}

int DrawBufferRenderSlot(const GLContext* context, const Framebuffer* framebuffer, int i) {
    if (framebuffer == nullptr || i < 0 || i >= std::clamp(framebuffer->drawBufferCount, 0, 8))
        return -1;
    const HwContext& hw = context->device.hw;
    if (hw.renderTargetCount == 1 && hw.renderTargetMap[0] == kMultisampleColorSlot &&
        framebuffer->attachments[kMultisampleColorSlot] != nullptr) {
        return i == 0 ? kMultisampleColorSlot : -1;
    }
    return SlotForBuffer(framebuffer->drawBuffers[i]);
}

uint32_t WriteRenderTargetSurfaceStates(GLContext* context, uint32_t firstSlot, uint32_t* table,
                                        bool alreadyWritten) {
    if (alreadyWritten) return 0;
    BatchBuffer* batch = &context->device.batch;
    const Framebuffer* framebuffer = ContextDrawFramebuffer(context);
    const int32_t count =
        framebuffer != nullptr ? std::clamp(framebuffer->drawBufferCount, 0, 8) : 0;
    bool typeTwo = false;
    bool prepared = false;
    for (int i = 0; i < 8; ++i) {
        uint32_t& entry = table[firstSlot + i];
        uint32_t offset = kNullSurfaceStateOffset;
        const int slot = i < count ? DrawBufferRenderSlot(context, framebuffer, i) : -1;
        FramebufferAttachment* attachment =
            slot >= 0 && slot < kFramebufferSlotCount ? framebuffer->attachments[slot] : nullptr;
        RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
        RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
        // A texture laid out again since the state was built (by another
        // context) is drawn with the state of its new storage.
        const auto* record =
            image != nullptr ? static_cast<TextureStorageRecord*>(image->storageRecord) : nullptr;
        if (record != nullptr && record->texture != nullptr &&
            record->imageGeneration != record->texture->imageGeneration) {
            FramebufferAttachment::BuildSurfaceState(attachment, attachment->dataOffset);
        }
        if (image != nullptr) {
            uint32_t state[8];
            std::memcpy(state, image->renderTargetStates[0], sizeof(state));
            if ((state[0] >> 29) == kSurfaceType3D) typeTwo = true;
            if (slot == kMultisampleColorSlot) FramebufferAttachment::LinkForRendering(attachment);
            OsBuffer* buffer = RenderSurfaceBuffer(surface);
            if (buffer != nullptr) {
                if (!prepared) PrepareRenderTargetWrite(context, buffer);
                prepared = true;
                uint32_t tagged = 0;
                if (BatchBuffer::AllocateSurfaceState(batch, 32, 32, &tagged)) {
                    if (uint8_t* at = BatchBuffer::Address(batch, tagged))
                        std::memcpy(at, state, 32);
                    WriteRelocatedAddress(batch, tagged + 4, buffer, state[1], kUsageRenderTarget,
                                          true);
                    if ((state[6] & 1u) != 0) {
                        WriteRelocatedAddress(batch, tagged + 24, ImageAuxSurfaceBuffer(image),
                                              state[6], kUsageAuxiliary, false);
                    }
                    offset = tagged & ~kSurfaceStateOffsetTag;
                }
            }
        }
        entry = (entry & 0x1Fu) | (offset & ~0x1Fu);
    }
    if (batch->features.renderTargetRegister != 0) {
        HwRegisterWrite(batch, 0x7010, typeTwo ? 0x20002000 : 0x20000000);
    }
    return 8;
}
