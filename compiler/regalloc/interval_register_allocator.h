// Allocator B: straight-line programs of one block. Each virtual register
// gets a live interval; a walk from the last instruction to the first places
// each node where its interval ends and frees its registers where it begins,
// reusing registers whose recorded intervals leave room, compacting the
// handed-out ranges, or evicting the longest interval for spilling.
#pragma once

#include <cstdint>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/passes/sparse_set.h"
#include "compiler/regalloc/colouring_register_allocator.h"

class IntervalInterferenceGraph;
class RegisterFileState;

// The walk's flags and results of one attempt.
struct IntervalWalk {
    uint32_t limit = 0;
    uint32_t flagRegisterCount = 0;
    uint32_t unit = 1;
    BitSet* spillSet = nullptr;
    const BitSet* pinned = nullptr;
    bool spillPermission = false;
    RegisterFileState* state = nullptr;
    bool banks = false;
    bool rotate = false;
    uint8_t* overBudget = nullptr;
    uint8_t generalEviction = 0;
    uint8_t flagEviction = 0;
    uint8_t complete = 0;
    uint32_t cursor = 0;
};

class IntervalRegisterAllocator : public CompilerObject {
  public:
    IntervalRegisterAllocator(const RegisterLimits* limits, IRProgram* program,
                              BackEndProgram* backEndProgram, CompilerPlatformRecord platform);
    ~IntervalRegisterAllocator() override;
    virtual CompilerStatus Init() { return kStatusOk; }

    // Argument `one` of the run arguments is the spill-flags-at-once byte.
    CompilerStatus Run(const AllocationRunArguments& arguments);

    void ComputeIntervals(IRBlock* block, RegisterNodeArray* nodes);
    CompilerStatus AllocateBlock(IRBlock* block, IntervalWalk* walk);
    CompilerStatus ComputeSpillSets(uint32_t n, BitSet* pinned, BitSet* wide);
    void RewriteOperands(IRBlock* block, const RegisterFileState* state);
    uint8_t Option(uint32_t byte) const;
    // The register to evict for a node of the class that found no place;
    // UINT32_MAX when there is none.
    uint32_t ChooseVictim(bool general, const BitSet* pinned, RegisterFileState* state);

    int64_t referenceCount = 0;
    IRProgram* program;
    RegisterLayout* layout;
    const RegisterLimits* limits;
    IntervalInterferenceGraph* graph = nullptr;
    BackEndProgram* backEndProgram;
    CompilerPlatformRecord platform;
    RegisterIndexMap* indexMap = nullptr;
    uint8_t debugByte = 0;

  private:
    enum class Mode { kGeneral, kFlag };
    CompilerStatus Place(IntervalWalk* w, uint32_t v, Mode mode, bool* placed);
    CompilerStatus PlaceSources(IntervalWalk* w, SparseSet& defs, SparseSet& uses, Mode mode,
                                bool* placed);
    CompilerStatus PlaceDestinations(IntervalWalk* w, SparseSet& defs, Mode mode, bool* placed);
    CompilerStatus PlaceDestinationsAndFree(IntervalWalk* w, SparseSet& defs, SparseSet& uses,
                                            Mode mode, int32_t position, bool* placed);
    void FreeStartingDestinations(IntervalWalk* w, SparseSet& defs, SparseSet& uses, Mode mode,
                                  int32_t position);
    CompilerStatus EvictLongestInterval(IntervalWalk* w, uint32_t g, bool* found);
    IRBlock* AllocationBlock() const;
};

// The half-open overlap of the two registers' intervals; 1 for one register.
bool InterferesStrictly(IntervalInterferenceGraph* graph, uint32_t a, uint32_t b);

CompilerStatus CreateIntervalRegisterAllocator(const RegisterLimits* limits, IRProgram* program,
                                               BackEndProgram* backEndProgram,
                                               IntervalRegisterAllocator** out,
                                               CompilerPlatformRecord platform);
void ReleaseIntervalRegisterAllocator(IntervalRegisterAllocator** holder);
