// Fast colour clears and their resolves. The hardware draws them as a
// rectangle over the auxiliary surface's block grid, not over pixels: the
// fragment-shader command's dword 4 bit 8 selects the fast clear, bit 6 the
// resolve, and the render target is binding-table entry 0 of the fragment
// stage. The auxiliary state is kept beside the surface (per pixel, in the
// context state) instead of in the auxiliary buffer: a fast clear marks its
// pixels cleared and leaves them holding the poison, so that a read of an
// unresolved pixel shows; a resolve stores the surface state's clear colour
// into the cleared pixels it covers that no draw has written since.
#pragma once

#include <string>

#include "sim/gpu/rasterizer.h"
#include "sim/gpu/render_target.h"
#include "sim/gpu/stages.h"

namespace simgpu {

// Block units of a single-sample surface of B bits a pixel (8 to 128):
// X-major tiling clears (4096 / B) x 32 pixel blocks and resolves
// (256 / B) x 1; Y-major tiling clears (2048 / B) x 64 and resolves
// (128 / B) x 2.
struct AuxBlock {
    uint32_t width = 0, height = 0;
};
// False (and a fault line) for a surface the hardware cannot fast-clear.
bool AuxBlockOf(const RenderTarget& target, bool resolve, AuxBlock* block, std::string* fault);

// Fast-clears (resolve false) or resolves the blocks of the rectangle whose
// window vertices are `corners` (in block units) within `clip` (block
// units too).
std::string FastClearOrResolve(const Pipelines& p, bool resolve, uint64_t surfaceBase,
                               uint32_t bindingTable, const WindowVertex corners[3],
                               const PixelRect& clip);

}  // namespace simgpu
