// The DRI drawable: the driver's side of a window-system drawable.
#pragma once

#include <cstdint>
#include <memory>

#include "dri/dri_interface.h"
#include "dri/frame_buffer_configs.h"

struct ScreenHelper;
struct ScreenRecord;

// The window-system framebuffer of a drawable.
struct WinsysFramebuffer {
    FramebufferFormat format;
    ScreenHelper* screenHelper;
};

// The loader's buffers of a drawable, as the device layer reads them.
struct SharedBufferNames {
    uint8_t rendersToBack;
    uint8_t thirdBufferRequested;
    uint8_t needsFront;
    int32_t height;
    int32_t width;
    int32_t frontName;  // -1 until known
    int32_t backName;   // -1 until known
    int32_t thirdName;
};

struct Drawable {
    std::weak_ptr<Drawable> self;
    WinsysFramebuffer winsys{};
    ScreenConfig config{};  // all zero for the surfaceless drawable
    SharedBufferNames buffers{};
    int32_t previousFrontName = 0;
    int32_t previousBackName = 0;
    int32_t kind = kDrawableKindWindow;
    void* loaderData = nullptr;
    std::shared_ptr<ScreenRecord> screen;
    uint32_t invalidateCount = 1;
    uint32_t lastSeenCount = 0;
    uint8_t bound = 0;  // creation succeeded; cleared at library unload
    uint8_t alive = 0;  // from creation until destroyDrawable
};

// "DRI_DRI2" / "DRI_Core" drawable entry points.
Drawable* createNewDrawable(ScreenRecord* screen, const ScreenConfig* config, void* loaderData);
void destroyDrawable(Drawable* drawable);

// "DRI2_Flush", "DRI2_Throttle" and "DRI_TexBuffer".
void flush(Drawable* drawable);
void invalidate(Drawable* drawable);
void flush_with_flags(ContextWrapper* context, Drawable* drawable, unsigned flags, int reason);
void throttle(ContextWrapper* context, Drawable* drawable, int reason);
void setTexBuffer(ContextWrapper* context, int target, Drawable* drawable);
void setTexBuffer2(ContextWrapper* context, int target, int format, Drawable* drawable);
void releaseTexBuffer(ContextWrapper* context, int target, Drawable* drawable);

// Buffers the driver allocates for the loader.
DriBuffer* allocateBuffer(ScreenRecord* screen, unsigned attachment, unsigned format, int width,
                          int height);
void releaseBuffer(ScreenRecord* screen, DriBuffer* buffer);
