// The list scheduler of one basic block of native code: it decodes the
// block's instructions once and keeps the instruction reader and the timing
// figures they are decoded with.
#pragma once

#include <cstdint>

class IRArena;
class NativeInstructionReader;
struct SchedulingLatencyTable;

class BlockScheduler {
  public:
    BlockScheduler(IRArena* owner, const SchedulingLatencyTable* latencies,
                   NativeInstructionReader* instructionReader)
        : arena(owner), latencyTable(latencies), reader(instructionReader) {}

    IRArena* arena;
    const SchedulingLatencyTable* latencyTable;
    NativeInstructionReader* reader;
};
