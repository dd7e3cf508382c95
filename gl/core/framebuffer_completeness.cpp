#include "gl/core/framebuffer_completeness.h"

#include <GL/glext.h>

#include "dri/drawable.h"
#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_labels.h"
#include "gl/core/render_surface.h"
#include "gl/core/state_validation.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_completeness.h"
#include "gl/texture/texture_object.h"
#include "hw/attachment_format_support.h"
#include "hw/framebuffer_hw_state.h"
#include "hw/hw_context.h"
#include "hw/raster_shadow.h"
#include "hw/render_target_states.h"
#include "hw/shadow_updates.h"

namespace {
constexpr int32_t kMaxAttachmentSize = 16384;
constexpr int32_t kMaxAttachmentLayers = 2048;
constexpr int32_t kMaxAttachmentSamples = 8;
constexpr int32_t kEmptyFormatKind = 6;

bool IsColorBase(uint32_t base) {
    switch (base) {
        case GL_RED:
        case GL_ALPHA:
        case GL_RGB:
        case GL_RGBA:
        case GL_BGRA:
        case GL_RG:
        case GL_RG_INTEGER:
        case GL_RED_INTEGER:
        case GL_RGB_INTEGER:
        case GL_RGBA_INTEGER:
        case GL_RED_SNORM:
        case GL_RG_SNORM:
        case GL_RGB_SNORM:
        case GL_RGBA_SNORM:
            return true;
        default:
            return false;
    }
}

// Targets whose attachments select a layer (of a cube-map array, a layer-face).
bool IsArrayTarget(GLenum target) {
    return target == GL_TEXTURE_2D_ARRAY || target == GL_TEXTURE_1D_ARRAY ||
           target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY || target == GL_TEXTURE_3D ||
           target == GL_TEXTURE_CUBE_MAP_ARRAY;
}

Framebuffer* FramebufferForTarget(const GLContext* context, GLenum target) {
    return target == GL_READ_FRAMEBUFFER ? ContextReadFramebuffer(context)
                                         : ContextDrawFramebuffer(context);
}

WinsysFramebuffer* DrawableForTarget(const GLContext* context, GLenum target) {
    return target == GL_READ_FRAMEBUFFER ? context->readHolder : context->drawHolder;
}

// Slots a core-created framebuffer is examined over.
uint32_t CoreSlotMask(const Framebuffer* framebuffer) {
    uint32_t mask = kNonColorSlotsMask;
    for (int i = 0; i < kMaxDrawBuffers; ++i) {
        const int slot = SlotForBuffer(framebuffer->drawBuffers[i]);
        if (slot >= 0) mask |= 1u << slot;
    }
    if (framebuffer->readBuffer != GL_NONE && framebuffer->readBufferSlot >= 0) {
        mask |= 1u << framebuffer->readBufferSlot;
    }
    return mask;
}

uint32_t StatusSlotMask(const Framebuffer* framebuffer) {
    return framebuffer->coreCreated ? CoreSlotMask(framebuffer) : kAllSlotsMask;
}

TextureObject* AttachedTexture(const FramebufferAttachment* attachment) {
    return attachment->imageRef != nullptr ? attachment->imageRef->texture : nullptr;
}

// Storage of its own: a GPU buffer behind the surface or, for a texture
// image, the texture's storage.
bool AttachmentHasStorage(const FramebufferAttachment* attachment) {
    const RenderSurface* surface = attachment->surface;
    if (surface != nullptr && surface->GetOsBuffer() != nullptr) return true;
    if (!attachment->isTexture) return false;
    const TextureObject* texture = AttachedTexture(attachment);
    return texture != nullptr &&
           (texture->storage != nullptr || texture->storagePrepared || texture->immutable);
}

bool ReadSlotFilled(const Framebuffer* framebuffer) {
    const int slot = framebuffer->readBufferSlot;
    return slot >= 0 && slot < kFramebufferSlotCount && framebuffer->attachments[slot] != nullptr;
}

GLenum CheckOne(GLContext* context, GLenum target, Framebuffer* framebuffer,
                WinsysFramebuffer* drawable, bool skipBufferChecks) {
    if (framebuffer == nullptr) return GL_FRAMEBUFFER_COMPLETE;  // window system, no record yet
    const bool windowSystem = IsWindowSystemFramebuffer(framebuffer);
    if (!windowSystem) {
        const uint32_t mask = StatusSlotMask(framebuffer);
        const GLenum attachments = CheckFramebufferAttachments(context, target, mask);
        if (attachments != 0) return attachments;
        FramebufferAttachment* depth = framebuffer->attachments[kDepthSlot];
        FramebufferAttachment* stencil = framebuffer->attachments[kStencilSlot];
        if (context->request.es3OrLater && depth != nullptr && stencil != nullptr &&
            depth->renderbuffer != stencil->renderbuffer) {
            return GL_FRAMEBUFFER_UNSUPPORTED;
        }
        bool found = false;
        int32_t samples = 0;
        uint8_t layered = 0;
        GLenum layerTarget = 0;
        // The attachments agree in layers and samples whether or not a
        // draw or read buffer names them: GL judges every attached image.
        for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
            const FramebufferAttachment* attachment = framebuffer->attachments[slot];
            if (attachment == nullptr) continue;
            const AttachmentImageRef* ref = attachment->imageRef;
            const int32_t count =
                attachment->surface != nullptr ? attachment->surface->sampleCount : 1;
            if (!found) {
                found = true;
                samples = count;
                if (ref != nullptr) {
                    layered = ref->layered;
                    layerTarget = ref->target;
                }
                continue;
            }
            // A renderbuffer is not layered: after a layered texture it
            // makes the layers disagree as a non-layered texture does.
            if (ref == nullptr && layered) return GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS;
            if (ref != nullptr) {
                if (ref->layered != layered) return GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS;
                // Layered attachments may differ in their layer counts: a
                // layered framebuffer has the fewest of them.
                if (layered && slot <= 7 && ref->target != layerTarget) {
                    return GL_FRAMEBUFFER_INCOMPLETE_LAYER_TARGETS;
                }
            }
            if (count != samples) return GL_FRAMEBUFFER_INCOMPLETE_MULTISAMPLE;
        }
        if (!found) {
            bool any = false;
            if (mask != kAllSlotsMask) {
                for (const FramebufferAttachment* attachment : framebuffer->attachments) {
                    any = any || attachment != nullptr;
                }
                any = any || (ContextHasNoAttachments(context) && framebuffer->defaultWidth != 0 &&
                              framebuffer->defaultHeight != 0);
            }
            if (!any) return GL_FRAMEBUFFER_INCOMPLETE_MISSING_ATTACHMENT;
        }
    }
    if (framebuffer->format.drawableKind == kEmptyFormatKind) return GL_FRAMEBUFFER_UNDEFINED;
    if (skipBufferChecks) return GL_FRAMEBUFFER_COMPLETE;
    return CheckDrawReadBuffers(context, target, framebuffer, drawable);
}

GLenum PrepareOne(GLContext* context, GLenum target, Framebuffer* framebuffer, uint32_t slotMask) {
    if (framebuffer == nullptr) return 0;
    const bool isDraw = target != GL_READ_FRAMEBUFFER;
    if (framebuffer->coreCreated) {
        slotMask &= CoreSlotMask(framebuffer);
        if (CheckDrawReadBuffers(context, target, framebuffer,
                                 DrawableForTarget(context, target)) != GL_FRAMEBUFFER_COMPLETE) {
            return GL_INVALID_FRAMEBUFFER_OPERATION;
        }
    }
    if (IsWindowSystemFramebuffer(framebuffer)) {
        if (isDraw && (context->stateWord & kStateFramebufferBindingChanged) != 0) {
            RefreshWindowFramebuffer(context);
            UpdateHwFloatRenderTargetState(context);
        }
        UpdateFramebufferDerivedState(context, target);
        if (!isDraw) return 0;
    } else {
        int32_t width = 0, height = 0, samples = 0;
        bool found = false;
        uint32_t integerMask = 0;
        for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
            FramebufferAttachment* attachment = framebuffer->attachments[slot];
            if ((slotMask & (1u << slot)) == 0 || attachment == nullptr) continue;
            RenderSurface* surface = attachment->surface;
            if (AttachmentHasStorage(attachment)) {
                if (attachment->isTexture) {
                    const TextureObject* texture = AttachedTexture(attachment);
                    if (texture == nullptr) return GL_INVALID_FRAMEBUFFER_OPERATION;
                    if (!texture->immutable && !texture->storagePrepared) return GL_OUT_OF_MEMORY;
                }
            } else if (!attachment->isTexture || slot != kStencilSlot) {
                // Only a texture's stencil view may lack storage of its own.
                return GL_INVALID_FRAMEBUFFER_OPERATION;
            }
            if (!found) {
                found = true;
                width = attachment->width;
                height = attachment->height;
                samples = surface != nullptr ? surface->sampleCount : 1;
            }
            if (surface != nullptr && SurfaceFormatIsInteger(surface)) integerMask |= 1u << slot;
        }
        const bool integerChanged = integerMask != framebuffer->integerSlotMask;
        framebuffer->integerSlotMask = integerMask;
        if (integerChanged && isDraw) {
            UpdateHwBlendState(context);
            UpdateHwAlphaTestEnable(context, IsEnabled(context->glState, kEnableAlphaTest));
        }
        if (samples > 0) framebuffer->format.samples = samples;
        if (found) {
            if (width != framebuffer->width || height != framebuffer->height) {
                framebuffer->width = width;
                framebuffer->height = height;
                if (framebuffer == ContextDrawFramebuffer(context)) {
                    ResetViewportToDrawFramebuffer(context);
                }
            }
        } else if (ContextHasNoAttachments(context) && framebuffer->defaultWidth != 0 &&
                   framebuffer->defaultHeight != 0) {
            framebuffer->width = framebuffer->defaultWidth;
            framebuffer->height = framebuffer->defaultHeight;
            framebuffer->format.samples = framebuffer->defaultSamples;
        }
        uint32_t attached = 0, allocated = 0, floats = 0, kinds = 0;
        for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
            FramebufferAttachment* attachment = framebuffer->attachments[slot];
            if (attachment == nullptr) continue;
            attached |= 1u << slot;
            RenderSurface* surface = attachment->surface;
            if (surface == nullptr) continue;
            if (surface->GetOsBuffer() != nullptr || attachment->isTexture) allocated |= 1u << slot;
            if (SurfaceFormatIsFloat(surface)) floats |= 1u << slot;
            if (slot <= 7 && surface->GetFormat() != nullptr) {
                switch (surface->GetFormat()->componentType) {
                    case GL_INT:
                        kinds |= 2;
                        break;
                    case GL_UNSIGNED_INT:
                        kinds |= 4;
                        break;
                    case GL_FLOAT:
                        kinds |= 32;
                        break;
                    case GL_UNSIGNED_NORMALIZED:
                        kinds |= 16;
                        break;
                    case GL_SIGNED_NORMALIZED:
                        kinds |= 8;
                        break;
                    default:
                        break;
                }
            }
        }
        framebuffer->attachedSlotMask = attached;
        framebuffer->allocatedSlotMask = allocated;
        framebuffer->floatSlotMask = floats;
        framebuffer->colorComponentKinds = kinds;
        if (isDraw) UpdateHwFloatRenderTargetState(context);
        if (isDraw) {
            uint32_t needed = 0;
            for (int i = 0; i < kMaxDrawBuffers; ++i) {
                const int slot = SlotForBuffer(framebuffer->drawBuffers[i]);
                if (slot < 0) continue;
                if (i > 0 && context->glState.blend.dualSource) {
                    return GL_INVALID_OPERATION;
                }
                if (framebuffer->attachments[slot] != nullptr) needed |= 1u << slot;
            }
            if (IsEnabled(context->glState, kEnableDepthTest) &&
                framebuffer->attachments[kDepthSlot] && (slotMask & kDepthSlotBit)) {
                needed |= kDepthSlotBit;
            }
            if (IsEnabled(context->glState, kEnableStencilTest) &&
                framebuffer->attachments[kStencilSlot] && (slotMask & kStencilSlotBit)) {
                needed |= kStencilSlotBit;
            }
            framebuffer->neededSlotMask = needed;
            if (!Framebuffer::UpdateAllocatedFlag(framebuffer)) return GL_OUT_OF_MEMORY;
            for (int i = 0; i < kMaxDrawBuffers; ++i) {
                const int slot = SlotForBuffer(framebuffer->drawBuffers[i]);
                if (slot < 0 || (slotMask & (1u << slot)) == 0) continue;
                FramebufferAttachment* attachment = framebuffer->attachments[slot];
                if (attachment != nullptr && RenderSurfaceBuffer(attachment->surface) != nullptr) {
                    FramebufferAttachment::BuildSurfaceState(attachment, attachment->dataOffset);
                }
            }
            if (FramebufferAttachment* depth = framebuffer->attachments[kDepthSlot]) {
                FramebufferAttachment::BuildSurfaceState(depth, depth->dataOffset);
            }
        }
        UpdateFramebufferDerivedState(context, target);
        if (!isDraw) return 0;
    }
    UpdateHwFramebufferState(context);
    FramebufferContextState& state = context->framebufferState;
    state.windowFlipHeight = static_cast<float>(framebuffer->height - 1);
    const uint8_t flip = Framebuffer::IsYInverted(framebuffer, context) ? 1 : 0;
    // The sprite origin the rasteriser takes depends on the row order of
    // the framebuffer drawn to.
    if (flip != state.pointSpriteFlip) {
        state.pointSpriteFlip = flip;
        UpdateHwPointSpriteState(context);
    }
    return 0;
}

void UpdateOne(GLContext* context, GLenum target, Framebuffer* framebuffer) {
    if (framebuffer == nullptr) return;
    int32_t samples = 1;
    if (IsWindowSystemFramebuffer(framebuffer)) {
        FramebufferAttachment* multisample = framebuffer->attachments[kMultisampleSlot];
        if (multisample != nullptr && multisample->surface != nullptr) {
            samples = multisample->surface->sampleCount;
        }
    } else {
        for (FramebufferAttachment* attachment : framebuffer->attachments) {
            if (attachment != nullptr && attachment->surface != nullptr) {
                samples = attachment->surface->sampleCount;
                break;
            }
        }
    }
    framebuffer->format.multisampled = samples >= 2 ? 1 : 0;
    FramebufferContextState& state = context->framebufferState;
    if (target != GL_READ_FRAMEBUFFER) {
        state.multisampleActive =
            samples >= 2 && (context->glState.enables.multisample & kMultisampleEnable) != 0 ? 1
                                                                                             : 0;
        state.sampleCount = samples;
        const bool active = state.multisampleActive != 0;
        UpdateHwAlphaToCoverage(context, active && (context->glState.enables.multisample &
                                                    kSampleAlphaToCoverage) != 0);
        UpdateHwAlphaToOne(
            context, active && (context->glState.enables.multisample & kSampleAlphaToOne) != 0);
        UpdateHwSampleShading(context);
    }
    UpdateHwMultisampleRasterMode(context);
    UpdateHwLineWidth(context);
    UpdateHwSampleMask(context);
    if (!IsWindowSystemFramebuffer(framebuffer)) {
        const FramebufferAttachment* depth = framebuffer->attachments[kDepthSlot];
        const FramebufferAttachment* stencil = framebuffer->attachments[kStencilSlot];
        const SurfaceFormatDescriptor* depthFormat =
            depth != nullptr && depth->surface != nullptr ? depth->surface->GetFormat() : nullptr;
        const SurfaceFormatDescriptor* stencilFormat =
            stencil != nullptr && stencil->surface != nullptr ? stencil->surface->GetFormat()
                                                              : nullptr;
        framebuffer->format.hasDepth = depth != nullptr ? 1 : 0;
        framebuffer->format.depthBits = depthFormat != nullptr ? depthFormat->depthBits : 0;
        framebuffer->format.hasStencil = stencil != nullptr ? 1 : 0;
        framebuffer->format.stencilBits = stencilFormat != nullptr ? stencilFormat->stencilBits : 0;
        framebuffer->format.bufferMask = framebuffer->attachedSlotMask;
    }
    // The stencil value limit is the draw framebuffer's: a read framebuffer
    // without stencil, validated after the draw one (as a blit does), must
    // not turn the stencil test of the next draws off.
    if (target != GL_READ_FRAMEBUFFER || framebuffer == ContextDrawFramebuffer(context)) {
        const int32_t stencilBits = framebuffer->format.stencilBits;
        context->glState.stencil.maxValue = stencilBits > 0 ? (1 << stencilBits) - 1 : 0;
        UpdateHwStencilState(context);
    }
    // sRGB switch of switchable 8-bit formats.
    for (FramebufferAttachment* attachment : framebuffer->attachments) {
        if (attachment == nullptr || attachment->surface == nullptr) continue;
        RenderSurface* surface = attachment->surface;
        const uint32_t bits = surface->QuerySrgbState();
        if ((bits & 1) == 0) continue;
        const bool alpha = (bits & 4) != 0;
        const uint32_t format = state.framebufferSrgbEnabled ? (alpha ? GL_SRGB8_ALPHA8 : GL_SRGB8)
                                                             : (alpha ? GL_RGBA8 : GL_RGB8);
        const SurfaceFormatDescriptor* descriptor = FindSurfaceFormatDescriptor(format);
        if (descriptor == nullptr) continue;
        surface->internalFormat = format;
        surface->SetFormat(descriptor);
        surface->baseFormat = alpha ? GL_RGBA : GL_RGB;
        attachment->formatId = descriptor->formatToken;
        if (surface->GetImage() != nullptr) {
            FramebufferAttachment::BuildSurfaceState(attachment, attachment->dataOffset);
        }
    }
}
// Whether the attachment's render-target state was built for storage the
// texture has replaced since.
bool StorageGenerationChanged(const FramebufferAttachment* attachment,
                              const TextureObject* texture) {
    const RenderSurface* surface = attachment->surface;
    const RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    const auto* record =
        image != nullptr ? static_cast<const TextureStorageRecord*>(image->storageRecord) : nullptr;
    return record != nullptr && record->imageGeneration != texture->imageGeneration;
}
}  // namespace

// Brings depth and stencil views up to date from their textures.
void SyncDepthStencilViews(GLContext* context) {
    Framebuffer* draw = ContextDrawFramebuffer(context);
    if (draw != nullptr) {
        const bool force = GetIntSetting(Setting::ZIV_forceResolve) != 0;
        for (int slot : {kDepthSlot, kStencilSlot}) {
            FramebufferAttachment* attachment = draw->attachments[slot];
            if (attachment != nullptr && attachment->surface != nullptr &&
                (force || attachment->linkedToTexture)) {
                attachment->surface->SyncFromImage(context);
            }
        }
    }
    context->stateWord &= ~kDirtyDepthStencilSync;
}

GLenum RefreshTextureAttachments(Framebuffer* framebuffer, GLContext* context, GLenum target) {
    for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
        FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if (attachment == nullptr || attachment->imageRef == nullptr) continue;
        const AttachmentImageRef ref = *attachment->imageRef;
        TextureObject* texture = ref.texture;
        if (texture == nullptr) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        texture->usageState = 2;
        if (!CheckAttachedLevel(context, texture, static_cast<int>(ref.level), ref.target,
                                static_cast<int>(ref.face))) {
            return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        }
        if (!texture->immutable && !EnsureTextureStorage(context, texture, ~0u)) {
            return GL_OUT_OF_MEMORY;
        }
        if (texture->stamp == ref.textureStamp) {
            // Storage laid out again since the state was built: the
            // attachment renders into the new storage.
            if (StorageGenerationChanged(attachment, texture)) {
                FramebufferAttachment::BuildSurfaceState(attachment, attachment->dataOffset);
                MarkFramebufferTargetDirty(context, target);
            }
            continue;
        }
        // Respecified since it was attached: attach the new image, keeping
        // the layered flag. The texture is held across the detach.
        ++texture->references;
        Framebuffer::DetachSlot(framebuffer, context, slot);
        if (texture->name != 0) {
            Framebuffer::AttachTextureLevel(framebuffer, context, ref.target, ref.textureName,
                                            texture, slot, static_cast<int>(ref.level), ref.layer,
                                            ref.layered != 0);
        }
        ReleaseTextureReference(context, texture);
        MarkFramebufferTargetDirty(context, target);
    }
    return 0;
}

GLenum CheckFramebufferAttachments(GLContext* context, GLenum target, uint32_t slotMask) {
    Framebuffer* framebuffer = FramebufferForTarget(context, target);
    if (framebuffer == nullptr) return 0;
    const GLenum refreshed = RefreshTextureAttachments(framebuffer, context, target);
    if (refreshed != 0) return refreshed;
    if (IsWindowSystemFramebuffer(framebuffer)) return 0;
    const bool isCurrentDraw = framebuffer == ContextDrawFramebuffer(context);
    for (int slot = 0; slot < kFramebufferSlotCount; ++slot) {
        const FramebufferAttachment* attachment = framebuffer->attachments[slot];
        if ((slotMask & (1u << slot)) == 0 || attachment == nullptr) continue;
        if (attachment->width < 1 || attachment->width > kMaxAttachmentSize ||
            attachment->height < 1 || attachment->height > kMaxAttachmentSize) {
            return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        }
        const AttachmentImageRef* ref = attachment->imageRef;
        if (ref != nullptr && ref->texture != nullptr && IsArrayTarget(ref->target)) {
            if (ref->layered ? ref->texture->layerCount > kMaxAttachmentLayers
                             : ref->layer >= ref->texture->layerCount) {
                return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
            }
        }
        const RenderSurface* surface = attachment->surface;
        if (surface == nullptr) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        if (surface->sampleCount > kMaxAttachmentSamples) {
            return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        }
        const uint32_t base = surface->baseFormat;
        if (base == GL_DEPTH_COMPONENT) {
            if (slot != kDepthSlot) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        } else if (base == GL_STENCIL_INDEX) {
            if (slot != kStencilSlot) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        } else if (base == GL_DEPTH_STENCIL) {
            return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        } else if (IsColorBase(base)) {
            if (slot > 7) return GL_FRAMEBUFFER_INCOMPLETE_ATTACHMENT;
        } else {
            return GL_FRAMEBUFFER_UNSUPPORTED;
        }
        if (isCurrentDraw &&
            !IsAttachmentFormatRenderable(attachment, slot == kDepthSlot || slot == kStencilSlot)) {
            return GL_FRAMEBUFFER_UNSUPPORTED;
        }
    }
    return 0;
}

GLenum CheckFramebufferStatus(GLContext* context, GLenum target, bool skipBufferChecks) {
    Framebuffer* draw = ContextDrawFramebuffer(context);
    Framebuffer* read = ContextReadFramebuffer(context);
    if (target == GL_FRAMEBUFFER) {
        const GLenum status =
            CheckOne(context, GL_DRAW_FRAMEBUFFER, draw, context->drawHolder, skipBufferChecks);
        if (draw == read || status != GL_FRAMEBUFFER_COMPLETE) return status;
        return CheckOne(context, GL_READ_FRAMEBUFFER, read, context->readHolder, skipBufferChecks);
    }
    if (target == GL_READ_FRAMEBUFFER) {
        return CheckOne(context, GL_READ_FRAMEBUFFER, read, context->readHolder, skipBufferChecks);
    }
    return CheckOne(context, GL_DRAW_FRAMEBUFFER, draw, context->drawHolder, skipBufferChecks);
}

GLenum CheckDrawReadBuffers(GLContext*, GLenum target, Framebuffer* framebuffer,
                            WinsysFramebuffer*) {
    if (framebuffer == nullptr || IsWindowSystemFramebuffer(framebuffer)) {
        return GL_FRAMEBUFFER_COMPLETE;
    }
    if (!framebuffer->coreCreated) {
        for (int i = 0; i < kMaxDrawBuffers; ++i) {
            const uint32_t buffer = framebuffer->drawBuffers[i];
            const int slot = buffer != GL_NONE ? SlotForBuffer(buffer) : -1;
            if (slot >= 0 && framebuffer->attachments[slot] == nullptr) {
                return GL_FRAMEBUFFER_INCOMPLETE_DRAW_BUFFER;
            }
        }
    } else if (target != GL_READ_FRAMEBUFFER) {
        return GL_FRAMEBUFFER_COMPLETE;
    }
    if (framebuffer->readBufferSlot == -1) return GL_FRAMEBUFFER_COMPLETE;
    if (framebuffer->readBuffer != GL_NONE && ReadSlotFilled(framebuffer)) {
        return GL_FRAMEBUFFER_COMPLETE;
    }
    if (!framebuffer->coreCreated) return GL_FRAMEBUFFER_INCOMPLETE_READ_BUFFER;
    framebuffer->readBufferSlot = -1;
    return GL_FRAMEBUFFER_COMPLETE;
}

GLenum ValidateFramebufferForUse(GLContext* context, GLenum target, bool syncDepthStencil) {
    Framebuffer* draw = ContextDrawFramebuffer(context);
    Framebuffer* read = ContextReadFramebuffer(context);
    if (target == GL_DRAW_FRAMEBUFFER && draw == read && draw != nullptr &&
        (draw->readBufferSlot == -1 || (draw->readBuffer != GL_NONE && ReadSlotFilled(draw)))) {
        target = GL_FRAMEBUFFER;
    }
    if (target == GL_FRAMEBUFFER && draw != read) {
        const GLenum result =
            ValidateFramebufferForUse(context, GL_DRAW_FRAMEBUFFER, syncDepthStencil);
        if (!FramebufferUsable(result)) return result;
        context->stateWord |= kDirtyReadFramebuffer;
        return ValidateFramebufferForUse(context, GL_READ_FRAMEBUFFER, false);
    }
    Framebuffer* framebuffer = target == GL_READ_FRAMEBUFFER ? read : draw;
    uint64_t dirty = target == GL_READ_FRAMEBUFFER ? kDirtyReadFramebuffer
                     : target == GL_FRAMEBUFFER    ? (kDirtyDrawFramebuffer | kDirtyReadFramebuffer)
                                                   : kDirtyDrawFramebuffer;
    GLenum result = GL_FRAMEBUFFER_COMPLETE;
    if ((context->stateWord & dirty) != 0) {
        const bool skip = framebuffer != nullptr && framebuffer->coreCreated != 0;
        const GLenum status = CheckFramebufferStatus(context, target, skip);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            if (framebuffer != nullptr) framebuffer->complete = 0;
            ForgetQuietDraw(context->draw);
            if (context->debugOutput.enabled && framebuffer != nullptr) {
                RecordGLErrorFormatted(context, GL_INVALID_FRAMEBUFFER_OPERATION,
                                       "framebuffer %d, \"%s\" is not complete",
                                       static_cast<int>(framebuffer->messageName),
                                       LabelForMessage(framebuffer->label));
            } else {
                RecordGLError(context, GL_INVALID_FRAMEBUFFER_OPERATION);
            }
            return GL_INVALID_FRAMEBUFFER_OPERATION;
        }
        const GLenum prepared = PrepareFramebuffer(context, target, kAllSlotsMask);
        if (prepared != 0) {
            if (framebuffer != nullptr) framebuffer->complete = 0;
            ForgetQuietDraw(context->draw);
            RecordGLError(context, prepared);
            return prepared;
        }
        if (framebuffer != nullptr) framebuffer->complete = 1;
        context->stateWord &= ~dirty;
        result = 0;
    }
    if (syncDepthStencil) SyncDepthStencilViews(context);
    return result;
}

bool DrawFramebufferReady(GLContext* context, uint64_t dirtyBits) {
    if ((context->stateWord & dirtyBits) != 0) {
        ValidateFramebufferForUse(context, GL_DRAW_FRAMEBUFFER, true);
        if (context->validation.pipelineFlushPending == 1) {
            HwContext::FlushPipelineCaches(&context->device.hw, context);
            context->validation.pipelineFlushPending = 0;
        }
    }
    if (const Framebuffer* framebuffer = ContextDrawFramebuffer(context)) {
        if (framebuffer->complete == 0) {
            RecordGLError(context, framebuffer->name == 0 ? GL_OUT_OF_MEMORY
                                                          : GL_INVALID_FRAMEBUFFER_OPERATION);
            return false;
        }
    }
    return true;
}

GLenum ValidateDrawFramebufferForClear(GLContext* context, uint32_t slotMask) {
    GLenum result = CheckFramebufferAttachments(context, GL_DRAW_FRAMEBUFFER, slotMask);
    if (result == 0) result = PrepareFramebuffer(context, GL_DRAW_FRAMEBUFFER, slotMask);
    if (result != 0) RecordGLError(context, result);
    return result;
}

GLenum PrepareFramebuffer(GLContext* context, GLenum target, uint32_t slotMask) {
    Framebuffer* draw = ContextDrawFramebuffer(context);
    Framebuffer* read = ContextReadFramebuffer(context);
    if (target == GL_FRAMEBUFFER) {
        const GLenum result = PrepareOne(context, GL_DRAW_FRAMEBUFFER, draw, slotMask);
        if (result != 0 || draw == read) return result;
        return PrepareOne(context, GL_READ_FRAMEBUFFER, read, slotMask);
    }
    return PrepareOne(context, target, target == GL_READ_FRAMEBUFFER ? read : draw, slotMask);
}

int UpdateFramebufferDerivedState(GLContext* context, GLenum target) {
    Framebuffer* draw = ContextDrawFramebuffer(context);
    Framebuffer* read = ContextReadFramebuffer(context);
    if (target == GL_FRAMEBUFFER && draw != read) {
        UpdateOne(context, GL_DRAW_FRAMEBUFFER, draw);
        UpdateOne(context, GL_READ_FRAMEBUFFER, read);
    } else {
        UpdateOne(context, target, target == GL_READ_FRAMEBUFFER ? read : draw);
    }
    return 1;
}
