// The builders of the conversion pipeline between a client layout and an
// internal format.
#pragma once

#include <cstdint>

#include "gl/pixel/conversion_pipeline.h"

// The client layout whose memory is byte-identical to the token's (the
// token itself for most client layouts); kNoToken for compressed tokens and
// tokens past the tables. Two tokens of the same equivalent layout copy
// with a plain memory copy.
uint32_t EquivalentClientLayout(uint32_t token);

// Fills the pipeline for a client layout into an internal format and
// installs its runner: the byte swap of the active store, then the copy of
// identical layouts. Pairs without a conversion chain get the empty chain.
void BuildUnpackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                         const PixelImageDescriptor* destination);
// The same from an internal format into a client layout, under the transfer
// mask (the transfer operations need the conversion chains); the swap
// follows the conversion.
void BuildPackPipeline(PixelContext* context, const PixelImageDescriptor* source,
                       const PixelImageDescriptor* destination, uint32_t transferMask,
                       bool noShortcut);
