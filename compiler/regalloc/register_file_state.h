// What allocator B knows of the hardware registers during one attempt: the
// register each virtual register got, the live intervals each general
// register holds (so that one register serves several virtual registers in
// turn), the occupied registers, the busy flag registers and, for compacting
// attempts, the ranges handed out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class IntervalInterferenceGraph;
class RegisterGroup;

class RegisterFileState : public CompilerObject {
  public:
    // One recorded interval: start and end positions.
    using Interval = std::pair<int32_t, int32_t>;

    RegisterFileState(IntervalInterferenceGraph* graph, uint32_t n, uint32_t r, uint32_t s,
                      bool compaction, bool mayCompact, uint32_t threshold);
    virtual CompilerStatus Init();

    bool IsGroupAssigned(uint32_t v, uint32_t count) const;
    bool IsRegisterFreeFor(uint32_t v, uint32_t p) const;
    CompilerStatus InsertInterval(uint32_t v, uint32_t p);
    void RemoveIntervals(uint32_t v, uint32_t count, bool exact);
    void RemoveFirstIntervals(uint32_t v, uint32_t count) { RemoveIntervals(v, count, false); }
    void FreeFlagRegisters(uint32_t v, uint32_t count);
    CompilerStatus AssignFixed(uint32_t v, uint32_t p, uint32_t count);

    CompilerStatus FindGeneralRegisters(uint32_t v, uint32_t count, uint32_t unit, uint32_t* out,
                                        bool* found, uint32_t cursor, bool useBanks);
    bool FindRegistersByIntervals(uint32_t v, uint32_t unit, uint32_t bank, uint32_t count,
                                  uint32_t* out) const;
    CompilerStatus FindFlagRegisters(uint32_t v, uint32_t count, uint32_t* out, bool* found);

    CompilerStatus RecordRange(uint32_t start, uint32_t length);
    CompilerStatus RepackStretch(uint32_t first, uint32_t last);
    CompilerStatus CompactAndFind(uint32_t* out, bool* found, uint32_t count);

    // The required alignment (0, 1 even, 2 odd) and bank (255 any) of v.
    uint32_t RequiredAlignment(uint32_t v) const;
    uint32_t RequiredBank(uint32_t v) const;
    RegisterGroup* NodeOf(uint32_t v) const;
    int32_t Start(uint32_t v) const;
    int32_t End(uint32_t v) const;
    uint32_t Assigned(uint32_t v) const { return v < assignment.size() ? assignment[v] : 0; }
    uint32_t OccupiedCount() const;

    int64_t referenceCount = 0;
    IntervalInterferenceGraph* graph;
    uint32_t R, S, N;
    std::vector<uint32_t> assignment;
    std::vector<uint32_t> rangeLength;
    uint32_t rangeHighWater = 0;
    BitSet flagBusy;
    BitSet occupied;
    // Per general register, its intervals in descending order of start.
    std::vector<std::vector<Interval>> intervals;
    BitSet rangeStart;
    BitSet fixedRange;
    // Every virtual register in the order it first got a register, and the
    // eviction candidates taken from it so far: per class (general, flag) a
    // heap of (interval length, register) pairs, checked when they reach the
    // top, since only an eviction changes a length (to 0).
    std::vector<uint32_t> assignedOrder;
    size_t candidatesTaken = 0;
    std::vector<std::pair<uint32_t, uint32_t>> victimCandidates[2];
    bool compaction;
    bool mayCompact;
    uint32_t threshold;
};

// Bank of a general register index under allocation unit 1 or 2.
uint32_t UnitRegisterBank(uint32_t i, uint32_t unit);

CompilerStatus CreateRegisterFileState(IntervalInterferenceGraph* graph, uint32_t n, uint32_t r,
                                       uint32_t s, bool compaction, bool mayCompact,
                                       uint32_t threshold, RegisterFileState** out);
void ReleaseRegisterFileState(RegisterFileState** holder);
