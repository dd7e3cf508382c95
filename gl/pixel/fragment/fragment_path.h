// The software per-fragment path of pixel rectangles: emitters that turn
// converted rows into fragments, and the stage list run over each batch.
#pragma once

#include "gl/pixel/convert/conversion_kernels.h"
#include "gl/pixel/convert/conversion_pipeline.h"

// The context-creation values of the fragment path (raster colour scale 255,
// colour factors 1/255, depth scale 1).
void InitFragmentPathState(FragmentPathState* state);

// Last step of a depth chain on the fragment path: each pixel of the rows
// just converted (one float each, the step's source) becomes a fragment at
// the destination column and row the set-up gave; the batch runs every
// 1,023 fragments and once at the end of the block.
PIXEL_KERNEL_DECLARE(EmitDepthFragments);
// The same for colour chains: four floats a pixel, the depth taken from the
// raster position.
PIXEL_KERNEL_DECLARE(EmitColorFragments);

// Fills in what the image does not give (mode 0: colour from the raster
// position, depth kept; mode 1: depth from the raster position, colour kept)
// and runs the stage list over the batch.
void FlushFragmentBatch(PixelContext* context, FragmentBatch* batch, int mode);
// Ends the chain after the last fragment, calls every stage in order and
// empties the batch.
void RunFragmentStages(PixelContext* context);
// Rebuilds the stage list from the GL state: the depth/stencil/alpha stage,
// colour sum, fog, the colour write stage.
void BuildFragmentStageList(PixelContext* context);

// Red, green and blue become min(colour + secondary colour, 1).
void ColorSumStage(PixelContext* context, int32_t position);
// colour = (colour - fog colour) x fog factor + fog colour for red, green
// and blue.
void FogStage(PixelContext* context, int32_t position);
// Unlinks the fragments whose alpha is below 0 (the 0 bits of a bitmap).
void DiscardNegativeAlphaStage(PixelContext* context, int32_t position);
