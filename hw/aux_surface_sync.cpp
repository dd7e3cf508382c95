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
#include "hw/clear_depth_stencil.h"
#include "os/os_buffer.h"
#include "os/surface_layout.h"

namespace {

constexpr int32_t kSyncOffBlits = 1 << 2;
constexpr int32_t kSyncOffSeparateDepth = 1 << 1;
constexpr uint32_t kSeparateDepthSurfaceFormat = 0xD8;
constexpr uint32_t kDepthSurfaceFormat = 0x85;
constexpr uint32_t kBlitMaskColor = 1;
constexpr int32_t kBlitModeResolve = 2;

bool SyncSwitchedOff(int32_t bit) {
    return (GetIntSetting(Setting::ZIV_disableResolveMask) & bit) != 0;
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

void SetBits(uint32_t* word, int low, int count, uint32_t value) {
    const uint32_t mask = (count >= 32 ? ~0u : ((1u << count) - 1)) << low;
    *word = (*word & ~mask) | ((value << low) & mask);
}

// A 2D copy view of one side of a separate-depth copy: the internal
// template with format, size, pitch, tiling, level and layers and the
// resource's cache policy.
void BuildDepthCopyState(uint32_t state[8], const OsBuffer* buffer, uint32_t format,
                         const AttachmentImageRef* level) {
    static constexpr uint32_t kTemplate[8] = {0xE31D0000, 0, 0, 0, 0, 0, 0, 0};
    std::memcpy(state, kTemplate, sizeof(kTemplate));
    const SurfaceLayout* layout = buffer->layout;
    const uint32_t width = std::max(SurfaceLayout::GetWidth(layout), 1u);
    const uint32_t height = std::max(SurfaceLayout::GetHeight(layout), 1u);
    const uint32_t pitch = std::max(buffer->pitch, 1u);
    SetBits(&state[0], 29, 3, 1);
    SetBits(&state[0], 18, 10, format);
    SetBits(&state[0], 13, 1, SurfaceLayout::GetTilingMode(layout) == 1 ? 1 : 0);
    SetBits(&state[0], 10, 1, SurfaceLayout::GetSurfaceStateFlag(layout) != 0 ? 1 : 0);
    SetBits(&state[2], 0, 14, width - 1);
    SetBits(&state[2], 16, 14, height - 1);
    SetBits(&state[3], 0, 18, pitch - 1);
    SetBits(&state[4], 3, 3, 0);
    const uint32_t mip = level != nullptr ? level->level : 0;
    const uint32_t first = level != nullptr ? level->firstLayer : 0;
    const uint32_t last =
        level != nullptr ? static_cast<uint32_t>(std::max(level->layerBound, 0)) : 0;
    SetBits(&state[5], 4, 4, mip);
    SetBits(&state[4], 18, 11, first);
    SetBits(&state[3], 21, 11, last);
    SetBits(&state[5], 16, 3,
            buffer->cachePolicy >= 0 ? static_cast<uint32_t>(buffer->cachePolicy) : 0);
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

void SyncSeparateDepthResource(GLContext* context, FramebufferAttachment* attachment,
                               int direction) {
    RenderSurface* surface = attachment != nullptr ? attachment->surface : nullptr;
    RenderImageRecord* image = surface != nullptr ? surface->GetImage() : nullptr;
    if (SyncSwitchedOff(kSyncOffSeparateDepth) || image == nullptr) return;
    OsBuffer* r = surface->GetOsBuffer();
    OsBuffer* d = image->separateDepth;
    const bool hiz = image->hizRecord != nullptr && image->hizRecord->buffer != nullptr;
    InternalKernelRun run{};
    const bool copy = d != nullptr && r != nullptr && r->layout != nullptr && d->layout != nullptr;
    if (copy) {
        // The depth surface is the source going out, the destination coming
        // back.
        OsBuffer* source = direction == 1 ? r : d;
        OsBuffer* destination = direction == 1 ? d : r;
        run.source = source;
        run.destination = destination;
        BuildDepthCopyState(run.sourceState, source,
                            source == r ? kDepthSurfaceFormat : kSeparateDepthSurfaceFormat,
                            attachment->imageRef);
        BuildDepthCopyState(run.destinationState, destination,
                            destination == r ? kDepthSurfaceFormat : kSeparateDepthSurfaceFormat,
                            attachment->imageRef);
        const auto w = static_cast<float>(attachment->width);
        const auto h = static_cast<float>(attachment->height);
        const float corners[3][6] = {{w, h, 1, 1, 0, 1}, {0, h, 0, 1, 0, 1}, {0, 0, 0, 0, 0, 1}};
        std::memcpy(run.corners, corners, sizeof(corners));
        const uint32_t options[4] = {1, 0, 1, 1};
        std::memcpy(run.options, options, sizeof(options));
        run.filter = GL_NEAREST;
        run.kernel = surface->sampleCount <= 1 ? 0 : 35;
    }
    if (direction == 1) {
        if (copy) RunInternalKernel(context, run);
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
    if (copy) RunInternalKernel(context, run);
}

void RemapCubeFaceCoordinates(float c[3][6], GLenum faceTarget) {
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
