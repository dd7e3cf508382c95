// Spill code shared by both allocators: scratch slots for spilled general
// registers and save registers for spilled flags, a store after every
// definition and a fill or restore under a fresh register before the uses
// that follow, and, after a successful assignment, removal of fills and
// restores whose values a register still holds.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/passes/sparse_set.h"

class BackEndProgram;
class ConstantRegisterAnalysis;
class ILTranslator;
class InterferenceGraph;
class IRBlock;
class IRInstruction;
class IRProgram;
class RegisterLayout;

class SpillCodeInserter : public CompilerObject {
  public:
    SpillCodeInserter(IRProgram* program, BackEndProgram* backEndProgram,
                      CompilerPlatformRecord platform);
    virtual CompilerStatus Init() { return kStatusOk; }

    CompilerStatus InsertSpillCode(InterferenceGraph* graph, const BitSet* spillSet,
                                   const BitSet* pinned, const BitSet* wide, uint8_t option51,
                                   const ConstantRegisterAnalysis* constants,
                                   IRInstructionList* list);
    CompilerStatus RemoveRedundantFills(uint32_t flagRegisterCount, uint32_t registerBudget);
    CompilerStatus CleanUpBlock(IRBlock* block, uint32_t flagRegisterCount,
                                uint32_t registerBudget);

    int64_t referenceCount = 0;
    IRProgram* program;
    RegisterLayout* layout;
    BackEndProgram* backEndProgram;
    InterferenceGraph* graph = nullptr;
    ILTranslator* translator;
    CompilerPlatformRecord platform;

  private:
    // The working data of one InsertSpillCode call.
    struct Walk {
        const BitSet* spillSet;
        const BitSet* pinned;
        const ConstantRegisterAnalysis* constants;
        IRInstructionList* list;
        uint8_t option51;
        std::vector<uint32_t> slots;
        std::vector<uint32_t> flagSaves;
        std::vector<uint8_t> fillRuns;
        // Per general register, the position after its last read below the
        // walk (the block's end for registers live out): fills rename only
        // up to there, which keeps the walk linear.
        std::vector<IRInstructionListNode*> useLimits;
        SparseSet C, D, E, F;
        // Per general register, set once a fill has read it back: a pinned
        // definition of such a register must still be stored.
        std::vector<uint8_t> filled;
        // Pinned definitions the walk passed before any fill of their
        // registers: a fill in a block walked later (after a loop's back
        // edge, or above in the same block) still needs their stores.
        struct PinnedDefinition {
            IRBlock* block;
            IRInstructionListNode* node;
            uint32_t r, n, dataType;
            uint8_t operandFlags;
        };
        std::vector<PinnedDefinition> pinnedDefinitions;
        bool programStart = false;
    };
    CompilerStatus AssignSpillLocations(Walk* w, const BitSet* wide);
    CompilerStatus InsertScratchSetup();
    CompilerStatus SpillBlock(Walk* w, IRBlock* block, bool entry, bool exit, bool main);
    CompilerStatus InsertSpillStore(Walk* w, IRBlock* block, IRInstructionListNode* position,
                                    uint32_t r, uint32_t n, uint32_t dataType, uint8_t operandFlags);
    CompilerStatus InsertFills(Walk* w, IRBlock* block, IRInstructionListNode* position);
    CompilerStatus InsertFlagRestores(Walk* w, IRBlock* block, IRInstructionListNode* position);
    CompilerStatus StoreFilledPinnedDefinitions(Walk* w);
    void ComputeFillRuns(Walk* w);
    uint32_t DispatchWidth() const;
    uint32_t SavedFlagRegisters() const;
    bool IsVec4() const;
    uint32_t ClassOf(uint32_t r) const;
};

CompilerStatus CreateSpillCodeInserter(IRProgram* program, BackEndProgram* backEndProgram,
                                       SpillCodeInserter** out, CompilerPlatformRecord platform);
void ReleaseSpillCodeInserter(SpillCodeInserter** holder);
