// The back-end objects made with a context's hardware objects: the context's
// IL optimiser, the parent of every program compiled for the context, and
// the GPU buffers of the system routine.
#pragma once

#include <cstdint>

#include "compiler/ilopt/backend_context.h"
#include "compiler/ilopt/resource_layout_row.h"
#include "os/platform_types.h"

struct BatchBuffer;
struct SystemRoutineRecord;
class ILOptimizer;

// The back end's copy of the device's platform record.
BackEndPlatformRecord BackEndPlatformFor(const PlatformRecord& platform);

// The optimiser's option bytes from the device's capability bytes c[0..7].
void BuildOptimizerOptionWord(const uint8_t capabilities[8], uint8_t option[4]);

// Puts a compute layout row's storage buffers and images, textures and
// constant buffers where the hardware side's compute binding table has
// them: entries 0-15, 16-31 and 40-55.
void PlaceComputeLayoutAsBindingTable(ResourceLayoutRow* row);

// Creates the optimiser for the device with the default resource layout
// table, its compute row placed as the compute binding table, and the
// option word; *out receives it on success and is left alone otherwise.
bool CreateContextILOptimizer(const PlatformRecord& owner, const uint8_t capabilities[8],
                              ILOptimizer** out);

// Builds the system routine with the batch's optimiser and creates its code,
// debug-area and save-area buffers; 1 on success, 0 when *holder already
// exists (nothing changes) or on any failure (no holder is left).
int CreateSystemRoutineBuffers(BatchBuffer* batch, SystemRoutineRecord** holder);
// Releases the routine and its buffers (with the batch's device, or none)
// and frees the holder.
void DestroySystemRoutineBuffers(BatchBuffer* batch, SystemRoutineRecord** holder);
