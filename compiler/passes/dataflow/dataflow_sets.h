// Names of the register sets the data-flow analysis leaves in the IR: the
// six sets of every block, the thirteen of every function and the program's
// extra-source set, over the records' set arrays.
#pragma once

#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/passes/pass_fields.h"

// Block sets.
inline BitSet& LiveInRegular(IRBlock* b) { return b->registerSets[0]; }
inline BitSet& LiveInExtra(IRBlock* b) { return b->registerSets[1]; }
inline BitSet& LiveOutRegular(IRBlock* b) { return b->registerSets[2]; }
inline BitSet& LiveOutExtra(IRBlock* b) { return b->registerSets[3]; }
inline BitSet& LinkedLiveIn(IRBlock* b) { return b->registerSets[4]; }
inline BitSet& WrittenOut(IRBlock* b) { return b->registerSets[5]; }


// Function sets.
enum FunctionSet : uint32_t {
    kFunctionLiveInRegular,
    kFunctionLiveInExtra,
    kLiveAtReturnRegular,
    kLiveAtReturnExtra,
    kLocalDefsRegular,
    kLocalDefsExtra,
    kLocalUsesRegular,
    kLocalUsesExtra,
    kTransitiveDefsRegular,
    kTransitiveDefsExtra,
    kTransitiveUsesRegular,
    kTransitiveUsesExtra,
};
inline BitSet& FunctionSetOf(IRFunction* f, FunctionSet s) { return f->analysisSets[s]; }
inline BitSet& WrittenOnAllPaths(IRFunction* f) { return f->thirteenthSet; }
inline uint8_t& SummaryDone(IRFunction* f) { return f->mark; }

// Program set and flag.
inline BitSet& ExtraSourceRegisters(IRProgram* p) { return p->programRegisters; }
inline uint8_t& RegionWalkFlag(IRProgram* p) { return p->singleRegion; }
