// The internal operations other subsystems run: a driver-internal kernel
// over a rectangle from one surface (or two) into another, a blit between
// two framebuffer attachments, the raster-position pixel rectangles and the
// read-buffer copy into a temporary surface.
#pragma once

#include <cstdint>

struct AttachmentImageRef;
struct FramebufferAttachment;
struct GLContext;
struct OsBuffer;
struct RenderImageRecord;
struct SurfaceLayout;
class RenderSurface;

// The three vertices of an internal rectangle, in the order the
// rectangle-list primitive takes them: the far corner (x1, y1), then
// (x0, y1) and (x0, y0); each (x, y, s, t, r, q).
using InternalRectVertices = float[3][6];
static_assert(sizeof(InternalRectVertices) == 72);

// One internal-kernel run: source (and second source) and destination with
// their auxiliary surfaces (or null) and 32-byte surface states; the depth
// image of a depth destination (or null); the three corners (far corner,
// (x0, y1), (x0, y0)) of (x, y, s, t, r, q); the write disables of alpha,
// red, green and blue; the filter; an optional scissor (x, y, width,
// height); the kernel id; and the 320-byte constant block of a kernel that
// takes the pixel path's parameters (or null).
struct InternalKernelRun {
    OsBuffer* source;
    uint32_t sourceState[8];
    OsBuffer* destination;
    uint32_t destinationState[8];
    InternalRectVertices corners;
    uint32_t options[4];  // nonzero: the channel is not written
    uint32_t filter;
    int32_t kernel;
    OsBuffer* sourceAux;
    OsBuffer* destinationAux;
    OsBuffer* second;
    OsBuffer* secondAux;
    uint32_t secondState[8];
    RenderImageRecord* depthImage;
    uint8_t hasScissor;
    int32_t scissor[4];
    const uint32_t* uberConstants;
    // A destination whose format the format table renders as no other is
    // bound with its own code, as a draw's render target is (an integer
    // colour blit's three-channel destination); otherwise it is refused.
    uint8_t destinationOwnCode;
};

// One attachment-to-attachment blit over whole rectangles.
struct AttachmentBlit {
    FramebufferAttachment* source;
    FramebufferAttachment* destination;
    int32_t sourceRect[4];  // x0, y0, x1, y1
    int32_t destinationRect[4];
    uint32_t mask;
    uint32_t filter;
    int32_t mode;
};

// What a screen-aligned pixel rectangle samples: a given surface, or the
// context's read colour buffer.
inline constexpr int kPixelRectangleFromSurface = 1;
inline constexpr int kPixelRectangleFromReadBuffer = 2;

// The operations draw on the GPU: a kernel run is one rectangle through the
// internal draw; 1 on success, 0 when the kernel cannot be built or the
// destination cannot be rendered. The two-source run binds the second
// source at entry 17 and never writes depth. A blit copies whole rectangles
// between the attachments' surfaces. A pixel rectangle at the raster
// position is width x height, scaled by the pixel zoom, sampling `surface`
// (kind 1) or the read buffer (kind 2) from (x, y); nonzero when drawn. The
// read-buffer copy fills the surface from the read colour buffer's
// rectangle; nonzero when copied.
int RunInternalKernel(GLContext* context, const InternalKernelRun& run);
int RunInternalKernelTwoSources(GLContext* context, const InternalKernelRun& run);
bool BlitAttachments(GLContext* context, const AttachmentBlit& blit);
int DrawPixelRectangleAtRasterPos(GLContext* context, int kind, RenderSurface* surface,
                                  int32_t width, int32_t height, int32_t x, int32_t y);
int CopyReadBufferToSurface(GLContext* context, RenderSurface* surface, int32_t x, int32_t y,
                            int32_t width, int32_t height);

// The two process-wide surface-state images internal operations start their
// source and destination states from.
inline constexpr int kInternalSurfaceStateWords = 8;
const uint32_t* InternalSurfaceStateTemplate(int index);

// Writes `count` bits of `value` at bit `low` of one surface-state dword.
inline void SetSurfaceStateField(uint32_t* state, int dword, int low, int count, uint32_t value) {
    const uint32_t mask = (count >= 32 ? ~0u : ((1u << count) - 1)) << low;
    state[dword] = (state[dword] & ~mask) | ((value << low) & mask);
}

// Sample-count code of a surface state: 2 for 2 and 4 samples, 3 for 8,
// 0 otherwise.
uint32_t InternalSampleCountCode(uint32_t samples);

// Fills a 2D-or-other surface state for an internal operation over the
// state already copied from a template: type, format, size (the level-0
// size aligned for the samples when `alignedDimensions` is set, else the
// layout's), pitch, the level record's layers and mip level, the sample-count
// code, the tiling bits and the buffer's cache policy. A null level record
// means level 0, layer 0.
void BuildSourceSurfaceState(GLContext* context, const AttachmentImageRef* level,
                             const OsBuffer* buffer, const SurfaceLayout* layout,
                             uint32_t surfaceType, uint32_t format, bool alignedDimensions,
                             uint32_t state[8]);
