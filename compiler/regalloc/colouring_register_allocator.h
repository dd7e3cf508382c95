// Allocator A: graph colouring over a matrix interference graph of the whole
// program. General and flag registers are coloured as two classes; the
// general budget starts at the granule-aligned register pressure and grows a
// granule per failed attempt up to the pipeline's budget.
#pragma once

#include <cstdint>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/passes/sparse_set.h"

class BackEndProgram;
class ConstantRegisterAnalysis;
class CopyCoalescer;
class ControlFlowGraph;
class IRBlock;
class IRFunction;
class IRInstruction;
class IRProgram;
class IRUseDefTable;
class MatrixInterferenceGraph;
class RegisterIndexMap;
class RegisterLayout;
class RegisterNodeArray;
struct LiveRangeRecord;

// The compile driver's register limits; the allocators read the hardware
// register count (the second word).
struct RegisterLimits {
    uint32_t words[4] = {0, 128, 0, 0};
    uint32_t HardwareRegisterCount() const { return words[1]; }
};

// The run's arguments after the allocator object, in the pipeline's order.
struct AllocationRunArguments {
    uint8_t spillPermission = 1;
    uint32_t one = 1;
    uint32_t programType = 0;
    uint32_t registerBudget = 128;
    uint32_t granule = 1;
    uint32_t flagRegisterCount = 2;
    uint8_t familyByte = 0;
    uint8_t option51 = 0;
    IRUseDefTable* useDefTable = nullptr;
    uint32_t* registerCount = nullptr;
    uint32_t* flagRegisterCountOut = nullptr;
    uint32_t* registerPressure = nullptr;
    uint8_t* overBudget = nullptr;
};

// Compile-option bytes the allocators read.
enum AllocationOption : uint32_t {
    kOptionCoalescePartialWrites = 9,
    kOptionRotateRegisterChoice = 22,
    kOptionAssignRegisterBanks = 26,
    kOptionRenumberFixedOnConflict = 37,
    kOptionFindConstantRegisters = 44,
};

// Result bytes of one colouring attempt.
struct ColouringOutcome {
    uint8_t generalSpill = 0;
    uint8_t flagSpill = 0;
    uint8_t renumberRequest = 0;
};

class ColouringRegisterAllocator : public CompilerObject {
  public:
    ColouringRegisterAllocator(const RegisterLimits* limits, IRProgram* program,
                               BackEndProgram* backEndProgram, CompilerPlatformRecord platform);
    ~ColouringRegisterAllocator() override;
    virtual CompilerStatus Init() { return kStatusOk; }

    CompilerStatus Run(const AllocationRunArguments& arguments);

    CompilerStatus BuildInterferenceGraph(RegisterNodeArray* nodes, bool option51,
                                          bool familyByte, bool coalesce);
    void AddBlockInterference(IRBlock* block, bool option51, bool entryOfMain,
                              RegisterNodeArray* nodes, uint8_t* classTable);
    CompilerStatus AddAllChannelsInterference(IRFunction* function, RegisterNodeArray* nodes);
    CompilerStatus RunCoalescingPass(CopyCoalescer* coalescer, RegisterNodeArray* nodes,
                                     uint8_t* changed);
    CompilerStatus ComputeSpillCosts(const ConstantRegisterAnalysis* constants, BitSet* pinned, BitSet* fixedDestinations, BitSet* wide,
                                     uint32_t* pressure);
    // Registers that a spill could not take out of the register file: the
    // operands of the spill code itself and fixed-register destinations,
    // which get no spill store.
    void PinUnspillableRegisters(BitSet* pinned);
    CompilerStatus ColourGraph(uint32_t K1, uint32_t K2, const BitSet* pinned, bool spillPermission,
                               bool renumber, bool rotate, bool banks, uint32_t unit,
                               uint32_t* colours, BitSet* spillSet, BitSet* fixedDestinations,
                               ColouringOutcome* outcome, uint32_t* highest);
    CompilerStatus ApplyColours(const uint32_t* colours, uint32_t count);
    CompilerStatus RenumberFixedDestinations(const BitSet* fixedDestinations);

    uint8_t Option(uint32_t byte) const;

    int64_t referenceCount = 0;
    IRProgram* program;
    RegisterLayout* layout;
    const RegisterLimits* limits;
    MatrixInterferenceGraph* graph = nullptr;
    uint8_t debugByte = 0;
    BackEndProgram* backEndProgram;
    CompilerPlatformRecord platform;
    RegisterIndexMap* indexMap = nullptr;
    // Working sets of the walks, sized per iteration. tiedReadAfter holds,
    // for the instruction being walked, the naturally tied sources that a
    // later instruction still reads.
    SparseSet live, liveFlags, extended, tiedReadAfter;
    uint32_t registerCount = 0;
};

CompilerStatus CreateColouringRegisterAllocator(const RegisterLimits* limits, IRProgram* program,
                                                BackEndProgram* backEndProgram,
                                                ColouringRegisterAllocator** out,
                                                CompilerPlatformRecord platform);
void ReleaseColouringRegisterAllocator(ColouringRegisterAllocator** holder);

// The smallest multiple of g not below x. The pipeline hands its second
// limit over as the granule, which need not be a power of two: masking
// would then not round to a multiple.
inline uint32_t RoundUpToGranule(uint32_t x, uint32_t g) {
    if (g == 0) return x;
    if ((g & (g - 1)) == 0) return (x + g - 1) & ~(g - 1);
    const uint64_t rounded = (uint64_t{x} + g - 1) / g * g;
    return rounded > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(rounded);
}
