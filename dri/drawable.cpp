#include "dri/drawable.h"

#include <new>

#include "dri/screen.h"
#include "gl/core/driver_lock.h"

namespace {

void InitDrawable(Drawable* drawable, std::shared_ptr<ScreenRecord> screen,
                  const ScreenConfig* config, void* loaderData) {
    drawable->screen = std::move(screen);
    drawable->loaderData = loaderData;
    drawable->invalidateCount = 1;
    drawable->lastSeenCount = 0;
    SharedBufferNames& buffers = drawable->buffers;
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

    drawable->winsys = WinsysFramebuffer{};
    MakeFramebufferFormat(&drawable->config, &drawable->winsys.format, drawable->kind);
    drawable->winsys.screenHelper = drawable->screen->helper;
}

Drawable* CreateDrawable(ScreenRecord* screen, const ScreenConfig* config, void* loaderData) {
    std::shared_ptr<ScreenRecord> holder = FindScreen(screen);
    if (!holder) return nullptr;
    auto drawable = std::make_shared<Drawable>();
    drawable->self = drawable;
    InitDrawable(drawable.get(), std::move(holder), config, loaderData);
    drawable->bound = 1;
    drawable->alive = 1;
    screen->drawables.emplace(drawable.get(), drawable);
    return drawable.get();
}

}  // namespace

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

void flush(Drawable*) {
    DriverLockGuard lock;
}

void invalidate(Drawable* drawable) {
    DriverLockGuard lock;
    if (drawable != nullptr) ++drawable->invalidateCount;
}

void flush_with_flags(ContextWrapper* context, Drawable* drawable, unsigned flags, int reason) {
    if (flags & 3u) flush(drawable);
    if (reason >= 0 && reason <= 2) throttle(context, drawable, reason);
}

void throttle(ContextWrapper*, Drawable*, int) {
    DriverLockGuard lock;
}

void setTexBuffer2(ContextWrapper*, int, int, Drawable*) {
    DriverLockGuard lock;
}

void setTexBuffer(ContextWrapper* context, int target, Drawable* drawable) {
    constexpr int kTextureFormatRgba = 0x20DA;
    setTexBuffer2(context, target, kTextureFormatRgba, drawable);
}

void releaseTexBuffer(ContextWrapper*, int, Drawable*) {}

DriBuffer* allocateBuffer(ScreenRecord*, unsigned, unsigned, int, int) {
    return nullptr;
}

void releaseBuffer(ScreenRecord*, DriBuffer*) {}
