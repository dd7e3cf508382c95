// The DRI drawable: the driver's side of a window-system drawable, with the
// window-system framebuffer whose colour buffers are the loader's buffers.
#pragma once

#include <cstdint>
#include <memory>

#include "dri/dri_interface.h"
#include "dri/frame_buffer_configs.h"

struct Drawable;
struct GLContext;
struct ScreenHelper;
struct ScreenRecord;

// Top bits of a change stamp: a refresh of the attachments is needed.
inline constexpr uint32_t kStampRefreshBits = 0xC0000000u;
inline constexpr uint32_t kStampCountMask = 0x3FFFFFFFu;

using FrontFlushFn = void (*)(Drawable* drawable);

// The window-system framebuffer of a drawable (embedded in it). The GL
// context's draw and read drawable pointers point at this record.
struct WinsysFramebuffer {
    Drawable* drawable;  // the drawable that embeds this record
    FramebufferFormat format;
    ScreenHelper* screenHelper;
    uint32_t changeStamp;  // low 30 bits count changes; top bits ask for a refresh
    uint8_t refreshInProgress;
    uint8_t buffersMissing;
    uint8_t hasExtraColorBuffer;  // slot 6 is the render target
    int32_t currentColorSlot;     // 6 with the extra colour buffer, else 0
    int32_t doubleBuffered;
    int32_t appliedWidth;  // the size last written into the framebuffer
    int32_t appliedHeight;
    uint8_t samePitch;
    uint8_t frontWritten;     // glFlush and glFinish push the front buffer while set
    FrontFlushFn frontFlush;  // starts as the resolver, then the operation it chose
    struct Framebuffer* framebuffer;  // the window-system Framebuffer (name 0), once made
};

// The loader's buffers of a drawable: what it renders to, the size it last
// reported and the global names of its buffers.
struct DrawableBufferInfo {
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
    ~Drawable();  // releases the window-system framebuffer of a bound drawable
    std::weak_ptr<Drawable> self;
    WinsysFramebuffer winsys{};
    ScreenConfig config{};  // all zero for the surfaceless drawable
    DrawableBufferInfo buffers{};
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

// The screen's surfaceless drawable, or null; call under the DriverLock.
Drawable* FindSurfacelessDrawable(ScreenRecord* screen);

// Brings the context's draw drawable's buffers up to date; non-zero on
// success. Called by make-current and before drawing.
int RefreshWindowFramebuffer(GLContext* context);
// True when the buffers of the drawable are current for the given stamp.
bool DrawableBuffersCurrent(WinsysFramebuffer* winsys, uint32_t stamp);
// Re-reads the drawable's size into the framebuffer; non-zero on success.
int RefreshDrawableBuffers(GLContext* context, WinsysFramebuffer* winsys);

// Calls the loader's flushFrontBuffer for a single-buffered, alive drawable.
void FlushFrontToLoader(Drawable* drawable);

// Clamps (x0, y0, x1, y1), x1 and y1 exclusive, to a width x height surface:
// 0 inside, 1 clipped, 2 nothing remains.
int ClipRectToSurface(int32_t width, int32_t height, const int32_t in[4], int32_t out[4]);

// Fills a width x height rectangle at (x, y) of a mapped CPU surface with a
// clear value of 1, 2, 4 or 8 bytes per pixel; false when the sizes overflow
// or the pixel size is not one of these.
bool FillSurfaceRect(uint8_t* base, uint64_t pitch, uint32_t bytesPerPixel, uint64_t clearValue,
                     uint32_t x, uint32_t y, uint32_t width, uint32_t height);

// Size in bytes of rows of `pitch` bytes times `height`, checked in 64 bits;
// false on overflow or a negative size.
bool CheckedSurfaceBytes(int64_t pitch, int64_t height, uint64_t* bytes);

// Batch submission hook: answers 1 and does nothing.
int WinsysBatchSubmitted(GLContext* context, WinsysFramebuffer* winsys);

namespace gl {
void glAddSwapHintRectWIN(int x, int y, int width, int height);
}  // namespace gl
