// The passes the back-end pass pipeline runs, as a table of entries: each
// entry creates its pass, runs it with the pipeline's arguments, hands back
// the result counts the pipeline reads and releases it. The pass library
// fills the entries of the passes it has built; the others are stand-ins
// that do no work, succeed, and tell a recorder (when one is attached to the
// IR program) what they were asked, so the pipeline's order can be checked.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class BitSet;
class BackEndProgram;
class ControlFlowGraph;
class IRFunction;
class IRProgram;
class WordArrayWithList;

// The arguments both register allocators are created and run with. The
// three out words are the pipeline caller's own slots, handed on unchanged;
// a null slot is not written.
struct RegisterAllocatorArguments {
    const uint32_t* limits;
    uint8_t spill;
    uint32_t programType;
    uint32_t budget;
    uint32_t secondLimit;
    uint32_t thirdLimit;
    uint8_t familyFlag;
    uint8_t elseWithoutFallThrough;
    // The general registers the allocated program uses, a multiple of the
    // granule within the budget.
    uint32_t* registerCount;
    // The flag registers the allocation may use (the third limit).
    uint32_t* flagRegisterCount;
    // The register pressure the allocator measured (allocator A only).
    uint32_t* pressure;
};

struct BackEndPassTable {
    // Passes of the first group and the data-flow analysis.
    CompilerStatus (*dataFlowAnalysis)(IRProgram*, uint32_t mode, uint32_t registerCount,
                                       const uint32_t selectors[10], uint8_t singleRegion);
    CompilerStatus (*singleAssignment)(IRProgram*, uint32_t width, uint32_t registerCount,
                                       uint8_t singleBlock);
    CompilerStatus (*globalPropagation)(IRProgram*, uint8_t direction, uint32_t dimension,
                                        uint8_t flag, uint32_t programType);
    CompilerStatus (*instructionSimplification)(IRProgram*, uint32_t* changes, uint32_t* second);
    CompilerStatus (*codeMotion)(IRProgram*, void** records, uint8_t* flag, uint32_t* count);
    CompilerStatus (*loopOptimization)(IRProgram*, uint32_t budget, void** records,
                                       uint8_t* changed);
    CompilerStatus (*memoryAccess)(IRProgram*, uint32_t variant, uint32_t width,
                                   const uint32_t* limits, uint8_t a, uint8_t b, uint8_t c);
    CompilerStatus (*kind42Lowering)(IRProgram*, uint8_t* changed);
    CompilerStatus (*tieredRewrite)(IRProgram*, uint32_t tier, uint32_t* changes);
    CompilerStatus (*programType)(IRProgram*, uint8_t vec4Width, uint32_t programType);
    CompilerStatus (*payloadRegister)(IRProgram*);
    CompilerStatus (*usageMask)(IRProgram*);
    // First and second step of the spare-register pass.
    CompilerStatus (*spareRegister)(IRProgram*, WordArrayWithList* first, WordArrayWithList* second,
                                    BitSet* set, WordArrayWithList* third, int32_t pipelineValue,
                                    uint32_t* changes);
    CompilerStatus (*blockLocal)(IRProgram*);
    CompilerStatus (*multiBlockFlag)(IRProgram*);
    CompilerStatus (*opcodeChainFusion)(IRProgram*);
    CompilerStatus (*rewriteBlocksUntilStable)(IRProgram*);

    // Passes of the second group.
    CompilerStatus (*deadCodeElimination)(IRProgram*);
    CompilerStatus (*moveForwarding)(IRProgram*, uint32_t mode);
    CompilerStatus (*definitionSinking)(IRProgram*, uint32_t mode);
    CompilerStatus (*instructionCombining)(IRProgram*, uint32_t createMode, uint8_t combiningMode,
                                           uint32_t one, uint32_t mode, uint8_t small,
                                           uint32_t mode2, uint32_t* changes);
    CompilerStatus (*instructionLowering)(IRProgram*, uint32_t* changes);
    CompilerStatus (*copyPropagation)(IRProgram*, uint8_t byte, uint32_t mode);
    CompilerStatus (*conversionRewrite)(IRProgram*, uint32_t mode);
    CompilerStatus (*constantOperandRewrite)(IRProgram*);
    CompilerStatus (*loopPass)(IRProgram*);
    CompilerStatus (*multiBlock)(IRProgram*);
    CompilerStatus (*shaderInputPacking)(IRProgram*);
    CompilerStatus (*simdSplit)(IRProgram*);
    CompilerStatus (*simdWidth)(IRProgram*);
    CompilerStatus (*surfaceMessageLayout)(IRProgram*);
    CompilerStatus (*definitionWidening)(IRProgram*, uint32_t width, uint8_t flag);
    CompilerStatus (*operandFolding)(IRProgram*, uint8_t vec4);
    CompilerStatus (*surfaceMessage)(IRProgram*, uint32_t mode);
    CompilerStatus (*messageGrouping)(IRProgram*);
    // The single run, and the three phases in order.
    CompilerStatus (*phasedRewrite)(IRProgram*);
    CompilerStatus (*phasedRewritePhases)(IRProgram*);
    CompilerStatus (*pressureBounded)(IRProgram*, uint8_t messageRun, uint32_t limit,
                                      uint32_t* changes);
    CompilerStatus (*registerPressure)(IRProgram*, uint32_t* first, uint32_t* second);
    CompilerStatus (*payloadSizeCheck)(IRProgram*, const uint32_t* limits, uint8_t* request,
                                       uint8_t* recompile);
    // Clears each flag whose pass has nothing to do in the program.
    CompilerStatus (*featureScan)(IRProgram*, uint8_t* flags[11]);
    CompilerStatus (*createFunctionRecord)(IRFunction*, BackEndProgram*, void** out);
    void (*releaseFunctionRecord)(void** holder);
    void (*functionRecordHook)(void* record, uint32_t value, uint32_t zero);
    // The region analysis of a graph: build it, or rebuild it after the
    // control flow changed; single region and whether the first region still
    // carries its mark.
    CompilerStatus (*buildRegions)(ControlFlowGraph*);
    CompilerStatus (*rebuildRegions)(ControlFlowGraph*);
    bool (*isSingleRegion)(ControlFlowGraph*);
    bool (*firstRegionMarked)(ControlFlowGraph*);
    // Creates the empty analysis a new graph holds; 6 when it cannot be had.
    CompilerStatus (*initialiseRegions)(ControlFlowGraph*);

    // Register allocation.
    CompilerStatus (*generalAllocator)(IRProgram*, const RegisterAllocatorArguments&,
                                       uint8_t* recompile);
    CompilerStatus (*intervalAllocator)(IRProgram*, const RegisterAllocatorArguments&,
                                        uint8_t* recompile);
};

// The table of stand-ins: every entry succeeds without work and reports no
// change; the region entries report a single, marked region.
const BackEndPassTable& StandInPassTable();

// Told of every stand-in call; answers the status and result counts the
// stand-in hands back (1 and 0 unless a test says otherwise).
class PassRecorder {
  public:
    virtual ~PassRecorder() = default;
    // The pass name and its arguments, in call order.
    virtual void Record(const char* pass, const uint32_t* arguments, uint32_t count) = 0;
    virtual CompilerStatus Status(const char* /*pass*/) { return kStatusOk; }
    // Result i of the pass (changes, flags, pressure measures).
    virtual uint32_t Result(const char* /*pass*/, uint32_t /*i*/) { return 0; }
};
