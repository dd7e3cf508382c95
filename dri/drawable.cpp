#include "dri/drawable.h"

#include <GL/gl.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "dri/context.h"
#include "dri/screen.h"
#include "dri/settings.h"
#include "dri/winsys_framebuffer.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/framebuffer.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/core/screen_helper.h"
#include "gl/core/sync_objects.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/meta/drawable_buffers.h"
#include "gl/meta/framebuffer_resolve.h"
#include "gl/texture/named_buffer_texture.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_format_records.h"
#include "hw/hw_draw.h"
#include "os/command_buffer.h"
#include "os/os_buffer.h"
#include "os/os_device.h"

namespace {

constexpr unsigned kAttachmentFrontLeft = 0;
constexpr unsigned kAttachmentBackLeft = 1;
constexpr unsigned kAttachmentFakeFront = 7;
constexpr int kFlushOnly = 2;  // FlushContext mode: no wait, no drawable hook
// GLX_TEXTURE_FORMAT_RGB_EXT and GLX_TEXTURE_FORMAT_RGBA_EXT.
constexpr int kTextureFormatRgb = 0x20D9;
constexpr int kTextureFormatRgba = 0x20DA;

void NoFrontFlush(Drawable*) {}

void ClearFrontWritten(Drawable* drawable) {
    drawable->winsys.frontWritten = 0;
}

// Bits per pixel of the surface in a slot of the framebuffer, or -1.
int32_t SlotBitsPerPixel(const Framebuffer* framebuffer, int slot) {
    const FramebufferAttachment* attachment = framebuffer->attachments[slot];
    if (attachment == nullptr || attachment->surface == nullptr) return -1;
    const SurfaceFormatDescriptor* format = attachment->surface->GetFormat();
    return format != nullptr ? format->bitsPerTexel : -1;
}

// The loader can show the render target as the front buffer only when both
// hold storage and lay out pixels alike.
bool FrontMatchesRenderTarget(const WinsysFramebuffer& winsys) {
    const Framebuffer* framebuffer = winsys.framebuffer;
    if (framebuffer == nullptr) return false;
    const int slot = winsys.currentColorSlot;
    const uint32_t both = 1u | (1u << slot);
    if ((framebuffer->allocatedSlotMask & both) != both) return false;
    const int32_t front = SlotBitsPerPixel(framebuffer, 0);
    return front > 0 && front == SlotBitsPerPixel(framebuffer, slot);
}

// Chooses the front-buffer flush once and installs the choice.
void ResolveFrontFlush(Drawable* drawable) {
    WinsysFramebuffer& winsys = drawable->winsys;
    if (drawable->kind != kDrawableKindWindow || !winsys.hasExtraColorBuffer) {
        winsys.frontFlush = NoFrontFlush;
    } else if (FrontMatchesRenderTarget(winsys)) {
        winsys.frontFlush = FlushFrontToLoader;
    } else {
        winsys.frontFlush = ClearFrontWritten;
    }
    winsys.frontFlush(drawable);
}

void InitWinsys(Drawable* drawable) {
    WinsysFramebuffer& winsys = drawable->winsys;
    winsys = WinsysFramebuffer{};
    winsys.drawable = drawable;
    MakeFramebufferFormat(&drawable->config, &winsys.format, drawable->kind);
    winsys.screenHelper = drawable->screen->helper;
    winsys.doubleBuffered = winsys.format.doubleBuffered;
    const bool forceSingle = GetBoolSetting(Setting::ZIV_forceSingleBuffer);
    winsys.hasExtraColorBuffer = drawable->kind != kDrawableKindWindow || !forceSingle;
    winsys.currentColorSlot = winsys.hasExtraColorBuffer ? 6 : 0;
    winsys.changeStamp = kStampRefreshBits;
    winsys.frontFlush = ResolveFrontFlush;
}

void InitDrawable(Drawable* drawable, std::shared_ptr<ScreenRecord> screen,
                  const ScreenConfig* config, void* loaderData) {
    drawable->screen = std::move(screen);
    drawable->loaderData = loaderData;
    drawable->invalidateCount = 1;
    drawable->lastSeenCount = 0;
    DrawableBufferInfo& buffers = drawable->buffers;
    if (config != nullptr) {
        drawable->kind = kDrawableKindWindow;
        drawable->config = *config;
    } else {
        drawable->kind = kDrawableKindSurfaceless;
        drawable->config = ScreenConfig{};
    }
    const uint32_t* f = drawable->config.fields;
    const bool isFloat = (f[kFieldRenderType] & (kRenderFloat | kRenderPackedFloat)) != 0;
    if (isFloat) {
        buffers.rendersToBack = 0;
        buffers.needsFront = 0;
    } else if (f[kFieldDoubleBuffer] != 0) {
        buffers.rendersToBack = 1;
        buffers.needsFront = 0;
    } else {
        buffers.rendersToBack = 0;
        buffers.needsFront = 1;
    }
    buffers.width = 0;
    buffers.height = 0;
    buffers.frontName = -1;
    buffers.backName = -1;
    buffers.thirdName = 0;
    InitWinsys(drawable);
}

Drawable* CreateDrawable(ScreenRecord* screen, const ScreenConfig* config, void* loaderData) {
    std::shared_ptr<ScreenRecord> holder = FindScreen(screen);
    if (!holder) return nullptr;
    auto drawable = std::make_shared<Drawable>();
    drawable->self = drawable;
    InitDrawable(drawable.get(), std::move(holder), config, loaderData);
    if (!CreateWinsysFramebuffer(drawable.get())) return nullptr;
    drawable->bound = 1;
    drawable->alive = 1;
    screen->drawables.emplace(drawable.get(), drawable);
    return drawable.get();
}

// Asks the loader for the drawable's buffers and keeps their names and size.
void FetchBuffers(Drawable* drawable) {
    DrawableBufferInfo& buffers = drawable->buffers;
    unsigned attachments[2];
    int count = 0;
    if (buffers.needsFront) attachments[count++] = kAttachmentFrontLeft;
    if (buffers.rendersToBack) attachments[count++] = kAttachmentBackLeft;
    drawable->previousFrontName = buffers.frontName;
    drawable->previousBackName = buffers.backName;
    const DriDri2LoaderExtension* loader = drawable->screen->dri2Loader;
    if (loader == nullptr || loader->getBuffers == nullptr) return;
    int width = 0;
    int height = 0;
    int returned = 0;
    DriBuffer* list = loader->getBuffers(drawable, &width, &height, attachments, count, &returned,
                                         drawable->loaderData);
    // Sizes come from outside the driver: keep them non-negative.
    buffers.width = width > 0 ? width : 0;
    buffers.height = height > 0 ? height : 0;
    for (int i = 0; list != nullptr && i < returned; ++i) {
        const DriBuffer& buffer = list[i];
        if (buffer.attachment == kAttachmentFrontLeft ||
            buffer.attachment == kAttachmentFakeFront) {
            buffers.frontName = static_cast<int32_t>(buffer.name);
        } else if (buffer.attachment == kAttachmentBackLeft) {
            buffers.backName = static_cast<int32_t>(buffer.name);
        }
    }
}

// True when the loader's buffers changed since the last check.
bool BuffersChanged(Drawable* drawable) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return true;
    // A drawable that renders to back needs its front buffer while the
    // context reads from the front-left slot.
    DrawBufferState& drawBuffers = context->drawBufferState;
    if (drawBuffers.readBufferChanged != 0 && drawable->buffers.rendersToBack) {
        const Framebuffer* read = ContextReadFramebuffer(context);
        const uint8_t front = read != nullptr && read->readBufferSlot == 0 ? 1 : 0;
        if (front != drawable->buffers.needsFront) {
            drawable->buffers.needsFront = front;
            ++drawable->invalidateCount;
        }
    }
    drawBuffers.readBufferChanged = 0;
    if (drawable->invalidateCount == drawable->lastSeenCount) return false;
    drawable->lastSeenCount = drawable->invalidateCount;
    FetchBuffers(drawable);
    if (drawable->buffers.frontName != drawable->previousFrontName ||
        drawable->buffers.backName != drawable->previousBackName) {
        WinsysFramebuffer& winsys = drawable->winsys;
        winsys.changeStamp = ((winsys.changeStamp + 1) & kStampCountMask) | kStampRefreshBits;
    }
    return true;
}

// The wrapper's GL context when it is current on the calling thread.
GLContext* CurrentContextOf(ContextWrapper* wrapper) {
    if (wrapper == nullptr || wrapper->context == nullptr) return nullptr;
    return wrapper->context == GetCurrentContext() ? wrapper->context : nullptr;
}

bool IsDrawDrawableOf(GLContext* context, Drawable* drawable) {
    return context != nullptr && drawable != nullptr && context->drawHolder == &drawable->winsys;
}

}  // namespace

Drawable::~Drawable() {
    if (bound) DestroyWinsysFramebuffer(this);
}

Drawable* createNewDrawable(ScreenRecord* screen, const ScreenConfig* config, void* loaderData) {
    DriverLockGuard lock;
    try {
        return CreateDrawable(screen, config, loaderData);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

void destroyDrawable(Drawable* drawable) {
    DriverLockGuard lock;
    if (drawable == nullptr) return;
    drawable->alive = 0;
    // The map may hold the last reference; keep the screen until the erase
    // has finished touching its map.
    std::shared_ptr<ScreenRecord> screen = drawable->screen;
    if (screen) screen->drawables.erase(drawable);
}

Drawable* FindSurfacelessDrawable(ScreenRecord* screen) {
    for (auto& [address, drawable] : screen->drawables) {
        if (drawable->kind == kDrawableKindSurfaceless) return address;
    }
    return nullptr;
}

bool DrawableBuffersCurrent(WinsysFramebuffer* winsys, uint32_t stamp) {
    DriverLockGuard lock;
    Drawable* drawable = winsys->drawable;
    if (drawable->kind != kDrawableKindWindow) return true;
    if (BuffersChanged(drawable)) return false;
    return stamp == winsys->changeStamp;
}

int RefreshDrawableBuffers(GLContext* context, WinsysFramebuffer* winsys) {
    DriverLockGuard lock;
    if (winsys->refreshInProgress || (winsys->changeStamp & kStampRefreshBits) == 0) return 1;
    if (winsys->framebuffer != nullptr && winsys->framebuffer->mapCount > 0) return 1;
    winsys->refreshInProgress = 1;
    const DrawableBufferInfo& buffers = winsys->drawable->buffers;
    if (winsys->appliedWidth != buffers.width || winsys->appliedHeight != buffers.height) {
        winsys->appliedWidth = buffers.width;
        winsys->appliedHeight = buffers.height;
        winsys->buffersMissing = 0;
    }
    const int result = RefreshWinsysAttachments(context, winsys);
    winsys->refreshInProgress = 0;
    return result;
}

int RefreshWindowFramebuffer(GLContext* context) {
    WinsysFramebuffer* winsys = context->drawHolder;
    int result = 1;
    if (winsys != nullptr && context->drawFramebuffer == winsys &&
        !DrawableBuffersCurrent(winsys, context->revalidationStamp)) {
        if (RefreshDrawableBuffers(context, winsys) != 0) {
            context->revalidationStamp = winsys->changeStamp & kStampCountMask;
            if (RefreshDrawableDependentState(context) == 0) {
                RecordGLError(context, GL_OUT_OF_MEMORY);
                result = 0;
            }
        } else {
            if (!winsys->buffersMissing) RecordGLError(context, GL_OUT_OF_MEMORY);
            result = 0;
        }
    }
    context->stateWord &= ~kStateFramebufferBindingChanged;
    return result;
}

void FlushFrontToLoader(Drawable* drawable) {
    if (drawable->config.fields[kFieldDoubleBuffer] != 0 || !drawable->alive) return;
    const DriDri2LoaderExtension* loader = drawable->screen->dri2Loader;
    if (loader != nullptr && loader->flushFrontBuffer != nullptr) {
        loader->flushFrontBuffer(drawable, drawable->loaderData);
    }
}

void flush(Drawable* drawable) {
    DriverLockGuard lock;
    GLContext* context = GetCurrentContext();
    if (!IsDrawDrawableOf(context, drawable)) return;
    if (drawable->screen->useInvalidate != nullptr) ++drawable->invalidateCount;
    if (!drawable->buffers.rendersToBack) return;
    // What immediate mode still holds goes into the batch first; the back
    // buffers are presented resolved (a multisampled window's samples), then
    // the batch goes to the kernel.
    context->draw.concatenationKey = 0;
    if (ImmediateStoreHoldsVertices(context)) FlushImmediateVertexStore(context);
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    ResolveFramebufferSurfaces(context, drawable->winsys.framebuffer,
                               kResolveBackLeft | kResolveBackRight, 0);
    FlushContext(context, kFlushOnly);
}

void invalidate(Drawable* drawable) {
    DriverLockGuard lock;
    if (drawable != nullptr) ++drawable->invalidateCount;
}

void flush_with_flags(ContextWrapper* context, Drawable* drawable, unsigned flags, int reason) {
    if (flags & 3u) flush(drawable);
    if (reason >= 0 && reason <= 2) throttle(context, drawable, reason);
}

void throttle(ContextWrapper* context, Drawable* drawable, int) {
    DriverLockGuard lock;
    GLContext* gl = CurrentContextOf(context);
    if (!IsDrawDrawableOf(gl, drawable)) return;
    // Waits for the batch submitted a fixed number of frames ago; the
    // current batch stays where it is.
    if (gl->device.commandBuffer != nullptr) CommandBuffer::ThrottleFrame(gl->device.commandBuffer);
}

void setTexBuffer2(ContextWrapper* wrapper, int target, int format, Drawable* drawable) {
    DriverLockGuard lock;
    GLContext* context = CurrentContextOf(wrapper);
    if (drawable == nullptr || context == nullptr) return;
    if (context->drawHolder == &drawable->winsys || context->readHolder == &drawable->winsys) {
        gl::glFlush();
    }
    BuffersChanged(drawable);
    NamedBufferDescription description{};
    if (format == kTextureFormatRgb) {
        const SurfaceFormatDescriptor* color = drawable->winsys.format.colorFormat;
        const bool is565 = TextureFormatIdOf(color) == kFormatRgb565;
        description.format = GL_RGB;
        description.record = GetTextureFormatRecord(is565 ? kFormatRgb565 : kFormatRgb8);
    } else if (format == kTextureFormatRgba) {
        description.format = GL_RGBA;
        description.record = GetTextureFormatRecord(kFormatBgra8);
    } else {
        return;
    }
    description.width = drawable->buffers.width;
    description.height = drawable->buffers.height;
    description.name = drawable->buffers.frontName;
    BindNamedBufferToTexture(context, static_cast<GLenum>(target), description);
}

void setTexBuffer(ContextWrapper* context, int target, Drawable* drawable) {
    setTexBuffer2(context, target, kTextureFormatRgba, drawable);
}

void releaseTexBuffer(ContextWrapper*, int, Drawable*) {}

namespace {
// What allocateBuffer hands out: the loader's buffer layout, then the
// driver's buffer behind it.
struct AllocatedBufferRecord {
    DriBuffer buffer;
    OsBuffer* osBuffer;
};
}  // namespace

DriBuffer* allocateBuffer(ScreenRecord* screen, unsigned attachment, unsigned format, int width,
                          int height) {
    DriverLockGuard lock;
    const std::shared_ptr<ScreenRecord> known = FindScreen(screen);
    if (!known || known->helper == nullptr || width < 0 || height < 0) return nullptr;
    OsDevice* device = known->helper->device;
    auto* record =
        static_cast<AllocatedBufferRecord*>(std::calloc(1, sizeof(AllocatedBufferRecord)));
    if (record == nullptr) return nullptr;
    OsBuffer* buffer =
        OsDevice::CreateDrawableBuffer(device, nullptr, 8, static_cast<uint32_t>(width),
                                       static_cast<uint32_t>(height), 0, 1, format, 1);
    uint32_t name = 0;
    if (buffer == nullptr || !OsDevice::GetBufferGlobalName(device, buffer, &name)) {
        if (buffer != nullptr) OsDevice::FreeBuffer(device, nullptr, buffer);
        std::free(record);
        return nullptr;
    }
    record->buffer = {attachment, name, buffer->pitch, format / 8, 0};
    record->osBuffer = buffer;
    return &record->buffer;
}

void releaseBuffer(ScreenRecord* screen, DriBuffer* buffer) {
    DriverLockGuard lock;
    const std::shared_ptr<ScreenRecord> known = FindScreen(screen);
    if (!known || known->helper == nullptr || buffer == nullptr) return;
    auto* record = reinterpret_cast<AllocatedBufferRecord*>(buffer);
    OsDevice::FreeBuffer(known->helper->device, nullptr, record->osBuffer);
    std::free(record);
}

int ClipRectToSurface(int32_t width, int32_t height, const int32_t in[4], int32_t out[4]) {
    int result = 0;
    const int32_t limits[4] = {0, 0, width, height};
    for (int i = 0; i < 4; ++i) {
        out[i] = in[i];
        const bool low = i < 2;
        if (low ? out[i] < limits[i] : out[i] > limits[i]) {
            out[i] = limits[i];
            result = 1;
        }
    }
    if (out[0] >= out[2] || out[1] >= out[3]) return 2;
    return result;
}

bool CheckedSurfaceBytes(int64_t pitch, int64_t height, uint64_t* bytes) {
    if (pitch < 0 || height < 0) return false;
    uint64_t product = 0;
    if (__builtin_mul_overflow(static_cast<uint64_t>(pitch), static_cast<uint64_t>(height),
                               &product)) {
        return false;
    }
    *bytes = product;
    return true;
}

bool FillSurfaceRect(uint8_t* base, uint64_t pitch, uint32_t bytesPerPixel, uint64_t clearValue,
                     uint32_t x, uint32_t y, uint32_t width, uint32_t height) {
    if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4 && bytesPerPixel != 8) {
        return false;
    }
    uint64_t rowOffset = 0;
    uint64_t rowBytes = 0;
    uint64_t xBytes = 0;
    if (__builtin_mul_overflow(uint64_t{y}, pitch, &rowOffset) ||
        __builtin_mul_overflow(uint64_t{width}, uint64_t{bytesPerPixel}, &rowBytes) ||
        __builtin_mul_overflow(uint64_t{x}, uint64_t{bytesPerPixel}, &xBytes) ||
        __builtin_add_overflow(rowOffset, xBytes, &rowOffset)) {
        return false;
    }
    for (uint32_t row = 0; row < height; ++row) {
        uint8_t* start = base + rowOffset + uint64_t{row} * pitch;
        // Every pixel is written whatever the alignment of the row: the
        // pattern is laid down byte for byte in the value's own order.
        for (uint64_t offset = 0; offset < rowBytes; offset += bytesPerPixel) {
            std::memcpy(start + offset, &clearValue, bytesPerPixel);
        }
    }
    return true;
}

int WinsysBatchSubmitted(GLContext*, WinsysFramebuffer*) {
    return 1;
}

namespace gl {
void glAddSwapHintRectWIN(int, int, int, int) {}
}  // namespace gl
