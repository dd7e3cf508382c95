// The loop records of one unrolling pass over one instruction list: one
// ILLoopCounterTracker per loop head (233 or 253), in the order of the heads.
#pragma once

#include <cstdint>

#include "compiler/il/il_loop_counter_tracker.h"
#include "compiler/ir/compiler_status.h"

class ILLoopRecordArray {
  public:
    ILLoopRecordArray() = default;
    ~ILLoopRecordArray() { Clear(); }
    ILLoopRecordArray(const ILLoopRecordArray&) = delete;
    ILLoopRecordArray& operator=(const ILLoopRecordArray&) = delete;

    // Room for count empty slots; 4 when it cannot be had.
    CompilerStatus Reset(uint32_t count);
    // Releases every record.
    void Clear();
    uint32_t Count() const { return count_; }
    // The record of head i; null beyond the array.
    ILLoopCounterTracker* At(uint32_t i) const { return i < count_ ? records_[i] : nullptr; }
    ILLoopCounterTracker** Slot(uint32_t i) { return &records_[i]; }

  private:
    ILLoopCounterTracker** records_ = nullptr;
    uint32_t count_ = 0;
};

// A loop that full unrolling may take: known trip count, a recognised exit, a
// valid counter with one update and no subroutine-interface call.
bool IsFullyUnrollable(const ILLoopCounterTracker& loop);
