// Screen-aligned rectangles at the raster position drawn through the
// application's current fragment processing: glBitmap tiles, whose bits
// become the polygon stipple and whose fragments take the raster colour, and
// pixel rectangles (glDrawPixels, glCopyPixels), whose colours are sampled
// from a source surface at texture unit 13. Each draw emits a complete,
// self-contained pipeline state from a private copy of the state shadow,
// then leaves every state group dirty for the next application draw.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;
struct OsBuffer;
struct StageVariant;
class RenderSurface;

// Four vertices of 45 floats (180 bytes): position x, y, z, w; attribute 1
// (raster colour, or s, t of the source); secondary colour; fog coordinate;
// texture coordinate sets 0-7. Order (x0, y0), (x1, y0), (x0, y1), (x1, y1).
inline constexpr uint32_t kRasterVertexFloats = 45;
struct RasterRectVertices {
    float v[4][kRasterVertexFloats];
};
static_assert(sizeof(RasterRectVertices) == 720);

// Float offsets within a vertex.
inline constexpr uint32_t kRasterVertexAttribute1 = 4;
inline constexpr uint32_t kRasterVertexSecondary = 8;
inline constexpr uint32_t kRasterVertexFog = 12;
inline constexpr uint32_t kRasterVertexTexCoords = 13;

// The contents every vertex shares: z = raster z, w = 1, the fog
// coordinate with GL_FOG, the secondary colour when it is in use, the
// texture coordinates of the units that texture. Everything else is zero.
void FillRasterVertexCommon(const GLContext* context, RasterRectVertices* vertices);
// Places the corners (x0, y0) - (x1, y1) with attribute 1 of each corner.
void SetRasterVertexCorners(RasterRectVertices* vertices, float x0, float y0, float x1, float y1,
                            const float attribute[4][4]);

// One bitmap tile of at most 32 x 32 pixels, read through the unpack state.
void EmitBitmapTileDraw(GLContext* context, int32_t tileWidth, int32_t tileHeight,
                        const void* bitmap, const RasterRectVertices& vertices);
// One pixel rectangle sampling `source` (its 32-byte surface state) at
// texture unit 13; `kind` is published to the fixed-function key while it
// draws.
void EmitPixelRectangleDraw(GLContext* context, int kind, OsBuffer* source,
                            const uint32_t sourceState[8], const RasterRectVertices& vertices);

// The setup-backend command of a raster rectangle for the bound fragment
// kernel and its selected `variant` (null when none is ready).
// `colorInput` 1 always passes attribute 1 as source 0.
void EmitInternalFragmentSetup(GLContext* context, HwContext* hw, const StageVariant* variant,
                               int colorInput);

// The bitmap at the raster position in 32 x 32 tiles; the unpack skips are
// stepped per tile and restored, a row length of 0 reads rows `width` apart.
// 0 when the hardware cannot draw it (no state shadow, or a draw buffer
// kept in system memory) and nothing was emitted; 1 otherwise.
int DrawBitmapAtRasterPos(GLContext* context, int32_t width, int32_t height, const void* bitmap);
// The width x height rectangle at the raster position scaled by the pixel
// zoom, sampling `surface` from its corner (kind 1) or the read buffer from
// (x, y) (kind 2). 1 when drawn; 0 when the source has no storage or the
// position or zoom is not finite.
int DrawPixelRectangleOnGpu(GLContext* context, int kind, RenderSurface* surface, int32_t width,
                            int32_t height, int32_t x, int32_t y);
