// The draw-state emitters: before each primitive they write the dirty state
// groups of the pipeline configuration into the batch, in a fixed order.
#pragma once

#include <cstdint>

struct GLContext;
struct HwContext;

inline constexpr int kEmitWritten = 1;    // the draw may proceed
inline constexpr int kEmitDropped = 0;    // no usable kernel: drop the draw
inline constexpr int kEmitNeedRoom = -1;  // nothing written: the batch lacks room
// Nothing to write, and the batch has room for the primitive command (its
// relocations and bytes checked, the batch open).
inline constexpr int kEmitRoomForPrimitive = 2;

// One emission by the emitter of the configuration (the full one while full
// state is required). A result of kEmitNeedRoom leaves the batch and the
// heaps as they were before the call.
int RunDrawStateEmitter(HwContext* hw, GLContext* context, int32_t topology);
// HwContext::EmitDirtyState for the primitive that follows: kEmitWritten
// (state written, or nothing to write), kEmitRoomForPrimitive (nothing to
// write and room for the primitive) or kEmitDropped (the draw is dropped).
int EmitDrawStateForPrimitive(HwContext* hw, GLContext* context, int32_t topology);
