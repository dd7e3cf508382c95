// Clears of the draw framebuffer's attachments over a rectangle, recorded
// into the current batch for the 3D pipeline.
#pragma once

#include <cstdint>

struct GLContext;

// Colour clear: header, mask, x, y, width, height, slot mask, four value words.
inline constexpr uint32_t kCmdClearColorRect = 0x7C000009;
inline constexpr uint32_t kCmdClearColorRectWords = 11;
// Depth and stencil clear: header, mask, x, y, width, height, depth (float
// bits), stencil.
inline constexpr uint32_t kCmdClearDepthStencilRect = 0x7C010006;
inline constexpr uint32_t kCmdClearDepthStencilRectWords = 8;

// Clears the colour attachments the slot mask selects; the 16-byte value is
// four floats or four signed or unsigned integers, as the caller received it.
void ClearColorRect(GLContext* context, uint32_t mask, int32_t x, int32_t y, int32_t width,
                    int32_t height, uint32_t slotMask, const void* value);
// Clears depth (mask bit 0x100) and stencil (mask bit 0x400).
void ClearDepthStencilRect(GLContext* context, uint32_t mask, int32_t x, int32_t y, int32_t width,
                           int32_t height, double depth, int32_t stencil);
