// The IL optimiser of one device: parent of every back-end program, holder of
// the device description (option bytes, capability area, limits, resource
// layout rows, platform record) and the runner of the IL steps before a
// compile. Core families 9 and 10 use ILOptimizer9, 11, 12 and the next
// family ILOptimizer11.
#pragma once

#include <cstdint>

#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_arena.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class ILCodeUnit;
class ILInstruction;
class ILInstructionList;
class ILLoopCounterTracker;
class ILLoopRecordArray;
class ConstantUsageTable;
class NestingScopeWalker;
struct DeviceLimits;

// The gates of one run that the step-gate scan may switch off.
struct ILStepGates {
    uint8_t* conditionalCallGate;
    uint8_t* subroutineGate;
    uint8_t* callGate;
    uint8_t* unrollLoops;
    int32_t* shortIfLimit;
    uint8_t* lowerSwitchBlocks;
    uint8_t* lowerSwitchesToIfs;
    uint8_t* inlineCalls;
    uint8_t* eliminateDeadBranches;
    uint8_t* propagateConstants;
};

class ILOptimizer : public CompilerObject {
  public:
    static constexpr uint32_t kProgramTypes = 6;

    // Rows null: the default resource layout table.
    explicit ILOptimizer(int32_t clientMode = 0, const BackEndPlatformRecord& platform = {},
                         const ResourceLayoutRow* rows = nullptr);
    ~ILOptimizer() override;

    // The driver; the base does nothing.
    virtual CompilerStatus Run(BackEndProgram* program);
    virtual CompilerStatus AssignMissingInstructionIds(BackEndProgram* program);
    // Makes the device description from the three option bytes; the base
    // does nothing. The init argument is not read.
    virtual CompilerStatus Initialize(const uint8_t options[3], uint32_t initArgument);
    virtual CompilerStatus PrepareProgram(BackEndProgram* program);
    virtual CompilerStatus FinishProgram(BackEndProgram* program);
    virtual CompilerStatus BuildCodeUnits(BackEndProgram* program);
    virtual CompilerStatus MarkOrderedMemoryAccesses(BackEndProgram* program);
    virtual CompilerStatus LowerShaderExtensionCalls(BackEndProgram* program, uint8_t argument);
    virtual CompilerStatus ScalarizeIndexedTemporaries(BackEndProgram* program);
    virtual CompilerStatus RemoveSingleIterationLoops(BackEndProgram* program);
    virtual CompilerStatus UnrollLoops(BackEndProgram* program, uint32_t sizeLimit,
                                       uint32_t deviceLimit, uint8_t propagateConstants,
                                       uint8_t foldImmediates, uint32_t factor, uint8_t* changed);
    virtual CompilerStatus PropagateConstants(BackEndProgram* program, uint8_t foldImmediates,
                                              uint8_t* changed);
    CompilerStatus PropagateConstantsInUnit(ILCodeUnit* unit, BackEndProgram* program,
                                            uint8_t foldImmediates, uint8_t* changed);
    // Loop unrolling: one pass over one unit (repeat: another pass may find
    // more; changed: the unit's list was rebuilt), the loop analysis and the
    // replication with its partial-unrolling emitters.
    CompilerStatus UnrollLoopsInUnit(ILCodeUnit* unit, BackEndProgram* program, uint32_t sizeLimit,
                                     uint32_t deviceLimit, uint32_t factor, uint32_t fullFactor,
                                     uint8_t* repeat, uint8_t* changed);
    CompilerStatus AnalyseLoops(uint32_t temporaries, ILInstructionList* list,
                                ILLoopRecordArray* records);
    CompilerStatus ReplicateLoops(ILInstructionList* from, ILInstructionList* to,
                                  ILLoopRecordArray* records, BackEndProgram* program,
                                  uint32_t factor);
    CompilerStatus UnrollLoopPartially(BackEndProgram* program, ILInstructionList* from,
                                       ILInstructionList* to, ILLoopCounterTracker* loop,
                                       ILInstruction* head, uint32_t factor);
    CompilerStatus EmitUnrolledLoop(uint32_t factor, ILInstructionList* from, ILInstructionList* to,
                                    ILLoopCounterTracker* loop, uint32_t limitTemporary);
    CompilerStatus CopyLoopBody(ILLoopCounterTracker* loop, ILInstructionList* from,
                                ILInstructionList* to, uint32_t first, uint32_t end);
    virtual CompilerStatus PruneStepGates(BackEndProgram* program, const ILStepGates& gates);
    virtual CompilerStatus FoldPeepholePatterns(BackEndProgram* program);
    virtual CompilerStatus ForwardConstantBufferLoads(BackEndProgram* program);
    virtual CompilerStatus PredicateShortIfBlocks(BackEndProgram* program, int32_t limit);
    virtual CompilerStatus EliminateDeadBranches(BackEndProgram* program,
                                                 NestingScopeWalker* walker, uint8_t* changed);
    virtual CompilerStatus LowerSwitchesToIfs(BackEndProgram* program, NestingScopeWalker* walker);
    virtual CompilerStatus LowerSwitchBlocks(BackEndProgram* program);
    virtual CompilerStatus LowerTaggedRecordWrites(BackEndProgram* program);
    virtual CompilerStatus RemoveDeadOutputWrites(BackEndProgram* program);
    virtual CompilerStatus LowerEarlyReturns(BackEndProgram* program);
    virtual CompilerStatus ExpandConditionalCalls(BackEndProgram* program);
    virtual CompilerStatus LimitCallDepth(BackEndProgram* program);
    virtual CompilerStatus InlineCalls(BackEndProgram* program, uint32_t instructionBudget,
                                       uint32_t callSiteLimit);
    virtual CompilerStatus PromoteConstantBufferReads(BackEndProgram* program, uint32_t budget);
    // Constant-buffer promotion: the weighing walk of one unit into the
    // program's usage table, and the rewriting of promoted reads.
    CompilerStatus WeighConstantReads(ConstantUsageTable* table, ILCodeUnit* unit);
    CompilerStatus RewriteUnitConstantReads(BackEndProgram* program, ILCodeUnit* unit);
    CompilerStatus RewriteConstantReads(BackEndProgram* program, ILInstructionList* from,
                                        ILInstructionList* to, uint8_t* changed);
    virtual CompilerStatus BuildCallGraph(BackEndProgram* program);
    virtual CompilerStatus ReplaceSamplingWithConstant(BackEndProgram* program);
    virtual CompilerStatus RunLateHook(BackEndProgram* program);
    virtual uint32_t CountCodeUnitInstructions(ILCodeUnit* unit);
    // Family operations: no-ops until a family class gives them.
    virtual CompilerStatus ResolveInterfaceCalls(BackEndProgram* /*program*/) { return kStatusOk; }
    virtual uint32_t GetPromotionRegisterBudget(BackEndProgram* /*program*/) { return 96; }
    virtual CompilerStatus PlaceIndexedTemporaries(BackEndProgram* /*program*/) {
        return kStatusOk;
    }

    // Every instruction after the first whose id is -1 takes the id of the
    // one before it (the phase programs of a tessellation control program).
    virtual void PropagateMarkers(BackEndProgram* program);

    BackendContext* GetBackendContext() const { return backendContext; }
    DeviceLimits* GetDeviceLimits() const { return deviceLimits; }
    const ResourceLayoutRow* GetStageResourceLayouts() const { return layoutRows; }
    // Number of constant-buffer entries (range A) of the type's row (32-bit
    // arithmetic).
    uint32_t GetLayoutRangeSize(uint32_t programType) const {
        if (programType >= kProgramTypes) return 0;
        const uint32_t* w = layoutRows[programType].words;
        return w[ResourceLayoutRow::kLastA] - w[ResourceLayoutRow::kBaseA] + 1;
    }
    BackEndPlatformRecord* GetPlatformRecord(BackEndPlatformRecord* out) const {
        *out = platform;
        return out;
    }
    uint32_t CoreFamily() const { return platform.coreFamily; }
    int32_t GetClientMode() const { return clientMode; }
    int32_t GetClientClass() const { return clientClass; }

    int64_t refCount = 0;
    BackendContext* backendContext = nullptr;
    DeviceLimits* deviceLimits = nullptr;
    // The chunks this device's compiles keep between them; freed with the
    // optimiser, after every compile it ran.
    IRArenaChunkKeeper arenaChunks;
    ResourceLayoutRow layoutRows[kProgramTypes];
    BackEndPlatformRecord platform;
    int32_t clientMode = 0;
    int32_t clientClass = 1;

  protected:
    // Makes the context and copies the option bytes under the class's masks;
    // 4 when out of memory.
    CompilerStatus MakeBackendContext(const uint8_t options[3], const uint8_t masks[3]);
    // Makes the limits record and fills it with the filler; 2 without one.
    CompilerStatus MakeDeviceLimits(void (*fill)(const BackendContext*, DeviceLimits*));
};

// The driver and the common steps; the family operations stay no-ops and
// switch blocks are not lowered.
class ILOptimizerCommon : public ILOptimizer {
  public:
    using ILOptimizer::ILOptimizer;
    CompilerStatus Run(BackEndProgram* program) override;
    CompilerStatus LowerSwitchBlocks(BackEndProgram* program) override;
};

// Core families 9 and 10.
class ILOptimizer9 : public ILOptimizerCommon {
  public:
    using ILOptimizerCommon::ILOptimizerCommon;
    CompilerStatus Initialize(const uint8_t options[3], uint32_t initArgument) override;
    CompilerStatus LowerSwitchBlocks(BackEndProgram* program) override;
    CompilerStatus ResolveInterfaceCalls(BackEndProgram* program) override;
    CompilerStatus PlaceIndexedTemporaries(BackEndProgram* program) override;
    // Registers constant-buffer promotion may use: what the device leaves
    // beside the thread-id payload of compute programs, else 96.
    uint32_t GetPromotionRegisterBudget(BackEndProgram* program) override;
    // Whether an indexed temporary array (relatively addressed or not) may
    // take placement kind kind.
    virtual bool CanPlaceIndexedTemporary(uint32_t kind, bool relative) const;
};

// Core families 11, 12 and the next family.
class ILOptimizer11 : public ILOptimizer9 {
  public:
    using ILOptimizer9::ILOptimizer9;
    CompilerStatus Initialize(const uint8_t options[3], uint32_t initArgument) override;
    bool CanPlaceIndexedTemporary(uint32_t kind, bool relative) const override;
};

// Checks the six rows, makes the family's optimiser with one reference and
// initialises it. 1 on success; 0 when a row fails (holder untouched), for an
// unknown core family or a failed allocation (holder null), or when the
// initialisation fails (the holder keeps the object for the caller to
// release).
uint32_t CreateILOptimizer(int32_t clientMode, const BackEndPlatformRecord& platform,
                           const uint8_t options[3], const ResourceLayoutRow rows[6],
                           uint32_t initArgument, ILOptimizer** holder);
// Drops one reference, deleting at zero; always clears the holder.
void ReleaseILOptimizer(ILOptimizer** holder);
// The process-wide default resource layout table: six rows, indexed by
// program type (0 vertex, 1 geometry, 2 fragment, 3 tessellation control,
// 4 tessellation evaluation, 5 compute).
const ResourceLayoutRow* DefaultResourceLayoutTable();

// Removes the output components that no instruction writes, except those of
// the usages that must always be present; an output left without components
// is removed.
void TrimUnwrittenOutputComponents(BackEndProgram* program);
// Marks the memory accesses from start to the end of its block with the
// ordering field: every one, or those naming extension resource resource.
CompilerStatus MarkMemoryAccessesInScope(ILInstructionList* list, uint32_t start, bool everyAccess,
                                         int64_t resource);
// Updates the loop, if and switch counters by one opcode; returns 1.
CompilerStatus UpdateILNestingCounts(uint32_t opcode, int32_t& loops, int32_t& ifs,
                                     int32_t& switches);
