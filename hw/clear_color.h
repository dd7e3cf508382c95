// The back ends of glClear and glClearBuffer*: colour buffers by the packed
// wide clear or rectangles drawn with the clear kernels, and the split of
// depth and stencil clears into their operations.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;

// One colour buffer to clear and the draw buffer it came from (whose write
// mask the blend state uses).
struct ClearColorEntry {
    FramebufferAttachment* attachment;
    int32_t drawBuffer;
};

struct ClearColorList {
    ClearColorEntry entries[8];
    int32_t count;
};

// Clears the colour buffers of the attachment mask (bit n: framebuffer
// attachment n) over the rectangle; the colour is four floats or the bit
// patterns of four integers.
void ClearColorBuffers(GLContext* context, uint32_t mask, int32_t x, int32_t y, int32_t width,
                       int32_t height, uint32_t attachmentMask, const uint32_t color[4]);
// Clears depth (mask bit 0x100) and stencil (0x400), as one operation or as
// two when the buffers are separate or the stencil write mask is partial.
void ClearDepthStencilBuffers(GLContext* context, uint32_t mask, int32_t x, int32_t y,
                              int32_t width, int32_t height, double depth, int32_t stencil);

// Draws the list's buffers (every layer of layered ones) with the clear
// kernels; `flush` flushes the render-target cache around the clear.
void ClearColorRects(GLContext* context, const ClearColorList& list, uint32_t x, uint32_t y,
                     uint32_t width, uint32_t height, const uint32_t color[4], bool flush);
// Clears each buffer through a 64- or 128-bit integer view of its memory
// with the colour packed into its own format.
void ClearColorWide(GLContext* context, uint32_t size, const ClearColorList& list, uint32_t x,
                    uint32_t y, uint32_t width, uint32_t height, const uint32_t color[4]);

// The formats ClearColorWide can pack, and the packed 32-bit value of a
// colour (four float words) in one of them (0 for other formats).
bool IsWideClearFormat(uint32_t format);
uint32_t PackWideClearColor(uint32_t format, const uint32_t color[4]);
// Writes the words of conversion kind `kind` (1-15) into out.
void ConvertClearColor(uint32_t kind, const uint32_t redGreen[2], const uint32_t blueAlpha[2],
                       uint32_t out[4]);
// Truncating single to half conversion.
uint16_t FloatToHalf(float value);
