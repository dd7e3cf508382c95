// The one primitive of every GPU operation the driver performs for itself:
// a screen-aligned rectangle drawn with an internal kernel, from one source
// surface (or two) into a destination surface, with a complete pipeline
// state of its own. Afterwards every group of application state is marked
// dirty so that the next application draw sends it again.
#pragma once

#include <cstdint>

struct GLContext;
struct InternalKernelRun;

// Relocation entries an internal draw of one source reserves: a caller that
// stages data into the batch before the draw makes the same room first, so
// that the draw cannot submit the batch under the staged data.
inline constexpr uint32_t kInternalDrawRelocations = 27;

// Draws the run's rectangle; 1 when it was emitted, 0 when the destination
// cannot be rendered, the kernel is missing or the batch has no room even
// after a submission (the draw is dropped and counted). With `twoSources`
// the second source is bound at entry 17 and depth is never written;
// otherwise kernels 2, 51 and 74 write the destination as the depth buffer.
int DrawInternalKernelRectangle(GLContext* context, const InternalKernelRun& run, bool twoSources);
