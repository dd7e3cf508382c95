// The GPU pixel jobs of a pixel operation: one internal-kernel draw from a
// surface in the source layout into a surface in the destination layout,
// through a plain conversion kernel (Simple) or the uber shader with the
// context's pixel transfer; and glDrawPixels and glCopyPixels of colour
// through a temporary surface drawn at the raster position.
#pragma once

#include <cstdint>

#include "gl/meta/hw_pixel_transfer.h"

class PixelOperation;
struct GLContext;

// The back-end record of a job: its rectangle, tokens, kernel class,
// conversion kind, second variant, overrides and write disables.
HwPixelTransfer TransferOfJob(const PixelOperation& job);

// Path 1: the source token's kernel class and the job's conversion kind.
// True when the kernel ran.
bool RunSimplePath(PixelOperation* job, const StagingSurface& source,
                   const StagingSurface& destination);
// Path 2: kernel 76 with the job's six bodies and the parameters of the
// context's transfer state; the pixel-map surface, when the transfer body
// reads maps, lives for the run only. False, with nothing drawn, when a
// needed map surface cannot be made (its maps are empty, or no memory) or
// the kernel did not run.
bool RunUberShaderPath(PixelOperation* job, const StagingSurface& source,
                       const StagingSurface& destination);

// A texture upload on the GPU (a TexImg job of path 1 or 2): one layer's
// client rows, under the active unpack store, are staged in their own
// layout and converted into the job's level at (x, y) of `layer` (arrays,
// 3D) or `face` (cube maps) by the job's path. False, with the level
// untouched, when the upload is not one the GPU paths make (the caller
// then uploads on the CPU).
bool UploadTextureLayerOnGpu(PixelOperation* job, const void* pixels, int32_t face, int32_t layer);

// glGetTexImage on the GPU (a GetTexImage job of path 1 or 2, or of path 5
// for depth into floats without a depth scale or bias) of a level that
// lives in its texture's storage: each of the job's layers (from its layer
// index, or 0) of face `face` is converted into a temporary in the client
// layout (one float channel for depth) and its rows are copied under the
// active pack store to `client` plus `layerStride` bytes per layer. False
// when the read-back is not one the GPU paths make (cube faces, 3D
// textures, borders; the caller then reads on the CPU, and rewrites any
// layer already copied).
bool ReadTextureLevelOnGpu(PixelOperation* job, void* client, int face, uint64_t layerStride);

// glDrawPixels of a colour image on the GPU: the client rows are brought
// into a temporary surface (copied as they are, or staged in their own
// layout and converted by the job's path), which is drawn at the raster
// position scaled by the zoom. False, with nothing drawn, when the image or
// the state is not one the GPU paths draw; the caller then draws on the
// CPU.
bool DrawPixelsThroughRenderSurface(GLContext* context, int32_t fragmentKind, int32_t width,
                                    int32_t height, int32_t formatIndex, int32_t typeIndex,
                                    const void* pixels);

// glCopyPixels of colour on the GPU (a CopyPx job of path 1 or 2): the
// job's rectangle of the read buffer is converted into a temporary in the
// job's destination layout, with the context's pixel transfer on path 2,
// and drawn at the raster position scaled by the zoom. False, with nothing
// drawn, when the copy or the state is not one the GPU paths draw.
bool CopyColorPixelsOnGpu(PixelOperation* job, int32_t fragmentKind);

// glReadPixels of colour on the GPU (a ReadPx job of path 1 or 2): the
// job's rectangle of the read buffer, clipped to it, is converted into a
// temporary in the client layout, with the context's pixel transfer on
// path 2, and its rows are copied to `client` under the pack store. False,
// with nothing written, when the read is not one the GPU paths make (the
// caller then reads on the CPU).
bool ReadColorPixelsOnGpu(PixelOperation* job, void* client);

// A depth or stencil draw (path 5), set up by the draw rules of the depth
// (GL_DEPTH_COMPONENT jobs) or the stencil copy (GL_STENCIL_INDEX jobs):
// converts the staged client values in `source` (the source token's
// read-view layout) and writes them into the job's attachment at the job's
// (x, y). A stencil buffer drawn for a texture image, or any under the
// forced-resolve setting, is then resolved into its image. True when the
// kernel ran.
bool RunDepthStencilDrawPath(PixelOperation* job, const StagingSurface& source);

// glDrawPixels of GL_DEPTH_COMPONENT or GL_STENCIL_INDEX on the GPU (a
// DrawPx job of path 5 whose attachment is the draw framebuffer's depth or
// stencil buffer): the client rows are staged in their own layout and
// written at the raster position. The kernel writes the buffer without
// testing, which is what GL does only when every fragment is written
// whatever it holds (depth: GL_ALWAYS with depth writes on; stencil: every
// stencil bit in the write mask; fragment kind 0) and nothing else sees
// them. False, with nothing drawn, for any other image or state; the
// caller then draws on the CPU.
bool DrawDepthStencilPixelsOnGpu(PixelOperation* job, const void* pixels, int32_t fragmentKind);

// A depth or stencil read (path 5), set up by the read rules of the depth
// (GL_DEPTH_COMPONENT jobs) or the stencil copy (GL_STENCIL_INDEX jobs):
// converts the job's rectangle of its attachment into `destination` from
// its origin. A depth-stencil job reads its depth copy from its attachment
// and its stencil copy from the read framebuffer's stencil attachment. True
// when the kernels ran.
bool RunDepthStencilReadPath(PixelOperation* job, const StagingSurface& destination);

// glReadPixels of depth or stencil on the GPU (a ReadPx job of path 5 whose
// attachment is the read framebuffer's depth or stencil buffer) into float
// depth images, byte, unsigned int or float stencil images or packed 24/8
// depth-stencil words: the job's rectangle, clipped to the buffer, is read
// by the depth and stencil copies' read rules (depth scale and bias, index
// shift and offset, masked to the client type) into a temporary in the
// client layout, and its rows are copied to `client` under the pack store.
// False, with nothing written, when the read is not one the GPU job makes
// (the caller then reads on the CPU).
bool ReadDepthStencilPixelsOnGpu(PixelOperation* job, void* client);

// glCopyPixels of GL_DEPTH, GL_STENCIL or GL_DEPTH_STENCIL on the GPU: the
// read job (path 5, its rectangle already clipped to the read framebuffer)
// reads into a temporary in the copy's intermediate layout (stencil bytes,
// or packed 24/8 words from a 24-bit depth buffer), which the draw job
// (path 5, its (x, y) the first pixel drawn) writes into its attachment.
// The kernels write without testing: fragment kind 0 only. False, with
// nothing drawn, for any other copy; the caller then copies another way.
bool CopyDepthStencilPixelsOnGpu(PixelOperation* read, PixelOperation* draw, int32_t fragmentKind);
