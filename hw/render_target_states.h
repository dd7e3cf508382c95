// The hardware descriptions a render surface carries once its storage is
// known: the 32-byte render-target surface state of a colour image, and the
// depth-buffer and clear-parameters commands of a depth image. The draw
// copies them into the batch as they stand.
#pragma once

#include <cstdint>

struct FramebufferAttachment;
struct GLContext;
struct OsBuffer;
class RenderSurface;
struct SurfaceLayout;
struct SurfaceFormatDescriptor;

// Surface types of dword 0 bits 29-31.
inline constexpr uint32_t kSurfaceType2D = 1;
inline constexpr uint32_t kSurfaceType3D = 2;

// 1 when the layout is tiled with Y-major tiles, 0 when it is linear or
// X-tiled: the tile-walk bit 13 of surface-state dword 0.
uint32_t ResourceIsYTiled(const SurfaceLayout* layout);
// The array-spacing bit 10 of dword 0: 1 when the layout spaces its layers
// by the aligned level-0 height alone. The layouts of families 9 and 10
// record that in their own flag; those of the later families space a
// layered surface of one level so without the flag, and the GPU, which
// cannot tell a render target's level count from its state, reads the bit.
uint32_t SurfaceStateArraySpacing(const SurfaceLayout* layout);
// 1 unless the layout is linear: the tiled-surface bit 14 of dword 0.
uint32_t ResourceIsTiled(const SurfaceLayout* layout);
// The alignment codes of surface-state dword 0 for the layout: bits 16-17
// are 1 for a vertical alignment of 4 or 8 rows, bit 15 is set for a
// horizontal alignment of 8 columns (both 0 mean the family's default).
uint32_t SurfaceAlignmentBits(const SurfaceLayout* layout);

// The surface format a colour render target is written in: 0xC7 for a
// window-system buffer without a format, else the hardware format of the
// descriptor's storage row as it renders.
uint32_t RenderTargetFormatCode(const SurfaceFormatDescriptor* descriptor);

// The buffer a render surface is drawn into: its own, else the storage of
// the texture it is bound to; null without either.
OsBuffer* RenderSurfaceBuffer(const RenderSurface* surface);
// The buffer depth is drawn into: the image's separate depth buffer, else
// the surface's buffer (`RenderSurfaceBuffer`).
OsBuffer* DepthSurfaceBuffer(const RenderSurface* surface);
// The stencil buffer a stencil attachment is drawn into: a texture image's
// separate stencil buffer, else the surface's buffer.
OsBuffer* StencilSurfaceBuffer(const FramebufferAttachment* attachment);
// The level of a stencil attachment drawn into `stencil`: the attached
// level for a texture's separate stencil buffer, which holds every level;
// else 0.
uint32_t StencilLevelDrawn(const FramebufferAttachment* attachment, const OsBuffer* stencil);
// Dword 3 of the depth-buffer command of a framebuffer with stencil and no
// depth: the attachment's size at level 0; at a level above 0 the stencil
// buffer's level-0 size and that level, as the hardware finds the stencil
// level by the depth buffer's level field.
uint32_t StencilOnlyDepthDword3(const FramebufferAttachment* attachment, const OsBuffer* stencil);
// Fills the attachment's image record (made when missing) from its surface
// and storage; nothing for an attachment without storage.
void BuildHwSurfaceDescriptions(FramebufferAttachment* attachment);

// The register update of the render target's layout class before its
// surface state is written.
void PrepareRenderTargetWrite(GLContext* context, const OsBuffer* target);
// The eight render-target entries of the fragment binding table from the
// draw framebuffer; 8, or 0 (table untouched) when already written.
// The attachment slot draw buffer i renders into: the multisample slot
// (14) for the first of a multisampled window, whose render-target map
// names it alone, and none for its others; otherwise the slot of the
// framebuffer's draw buffer i (-1 beyond the count or for GL_NONE).
int DrawBufferRenderSlot(const GLContext* context, const Framebuffer* framebuffer, int i);

uint32_t WriteRenderTargetSurfaceStates(GLContext* context, uint32_t firstSlot, uint32_t* table,
                                        bool alreadyWritten);
