// The builders of the conversion pipeline between client layouts and
// internal formats, and the pieces they share.
#pragma once

#include <cstdint>

#include "gl/pixel/convert/conversion_pipeline.h"

// The client layout whose memory is byte-identical to the token's (the
// token itself for most client layouts); kNoToken for compressed tokens and
// tokens past the tables. Two tokens of the same equivalent layout copy
// with a plain memory copy.
uint32_t EquivalentClientLayout(uint32_t token);

// Stage groups of AppendTransferStages.
enum TransferStageGroup : int {
    kStagesColor = 0,         // RGBA floats: scale and bias, colour maps
    kStagesIndexToColor = 1,  // the index shift and offset
    kStagesIndexToIndex = 2,  // index shift and offset, the I_TO_I map
    kStagesDepth = 3,         // depth scale and bias
    kStagesStencil = 4,       // index shift and offset, the S_TO_S map
};

// Appends the unpack chain of the tables for client token r toward internal
// token c, with the byte swap of the active store first and, where the
// transfer state asks for them, the transfer stages on the float or index
// intermediate. Tokens outside the tables append nothing.
void AppendUnpackChain(PixelContext* context, ConversionPipeline* pipeline, uint32_t clientToken,
                       uint32_t internalToken);
// Appends the pack steps that produce client token r from internal token c.
void AppendPackChain(ConversionPipeline* pipeline, uint32_t internalToken, uint32_t clientToken);
void AppendTransferStages(PixelContext* context, ConversionPipeline* pipeline, int group);

// Client layout into an internal format (depth formats go to the depth
// selector); pairs the tables do not convert get the empty chain.
void BuildUnpackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                         const PixelImageDescriptor* destination);
// Internal format into a client layout under the transfer mask; the swap
// follows the conversion. A single step between layouts of the same class,
// type and size becomes a plain copy unless noShortcut is set.
void BuildPackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                       const PixelImageDescriptor* destination, uint32_t transferMask,
                       bool noShortcut);
// The glDrawPixels colour chain, with the zoom step under pixel zoom. With
// fragmentPath set the destination becomes an RGBA float image of its width
// (the fragment emitter that consumes it belongs to the fragment path).
// Returns fragmentPath.
uint32_t BuildDrawPixelsPipeline(PixelContext* context, const PixelImageDescriptor* source,
                                 PixelImageDescriptor* destination, uint32_t fragmentPath);
// The plain unpack chain; returns value.
uint32_t BuildPlainUnpackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                                  const PixelImageDescriptor* destination, uint32_t value);

// Stencil bytes into a client stencil layout, through the 32-bit index and
// the stencil stages when the transfer state maps or shifts stencil values;
// GL_PACK_SWAP_BYTES swaps after the conversion.
void BuildStencilPackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                              const PixelImageDescriptor* destination);
// A client stencil layout into stencil bytes: GL_UNPACK_SWAP_BYTES first,
// the stencil stages under the transfer state, the zoom step under pixel
// zoom, and the write mask when it does not cover the draw buffer's bits.
void BuildStencilDrawPipeline(PixelContext* context, const PixelImageDescriptor* source,
                              const PixelImageDescriptor* destination);

// Runner of one-step pack chains whose rows are contiguous in both images:
// one copy of the whole rectangle.
void CopyWholeImage(PixelContext* context, const PixelImageDescriptor* source,
                    const PixelImageDescriptor* destination, const void* parameters,
                    uint32_t clampFlag);
