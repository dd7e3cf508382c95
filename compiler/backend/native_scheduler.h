// Reorders the 16-byte native instructions inside each basic block of an
// emitted kernel so that long-latency results are waited for as late as
// possible; reports the schedule's cycles per issue unit.
#pragma once

#include <cstdint>

#include "compiler/backend/arena_list.h"
#include "compiler/backend/block_scheduler.h"
#include "compiler/backend/scheduling_latency_table.h"

class NativeCodeEmitter;
class NativeProgramView;
class NativeBackendContextView;

class NativeScheduler : public SchedulerObject {
  public:
    NativeScheduler(IRArena* owner, NativeCodeEmitter* codeEmitter, NativeProgramView* view);
    ~NativeScheduler() override;

    CompilerStatus Run(const NativeBackendContextView* context);

    NativeCodeEmitter* emitter;
    SchedulingLatencyTable latencyTable;
    uint32_t variantCode = 0;
    // Blocks in code order (one reference each).
    ArenaList<ScheduledBlock> blocks;
    NativeProgramView* program;
};

// Object sizes the scheduler's arena is built from.
bool BuildSchedulerArena(IRArena* arena);

CompilerStatus CreateNativeScheduler(IRArena* arena, NativeCodeEmitter* emitter,
                                     NativeProgramView* program, NativeScheduler** out);

// Schedules every block of the emitter's code when compile-option byte 15
// asks for it; writes the schedule figure to out when given and the
// scheduler ran. Always clears the emitter's block-end list.
CompilerStatus ScheduleNativeCode(NativeCodeEmitter* emitter, NativeProgramView* program,
                                  uint32_t* out);
