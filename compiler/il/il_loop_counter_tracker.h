// Follows single components of temporaries through one loop body: which move
// or add defines them, from which tracked component they derive, by which
// literal step they change, and the loop's trip count.
#pragma once

#include <cstdint>

#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/il/slot_array.h"
#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/pooled_list.h"

class ILLoopCounterTrackerEntry : public CompilerObject {
  public:
    static constexpr int32_t kNoCompare = 8;
    static constexpr int32_t kNoUpdate = 467;

    static CompilerStatus Create(int32_t reg, uint32_t component, ILLoopCounterTrackerEntry** out);
    static void Release(ILLoopCounterTrackerEntry** holder);
    virtual CompilerStatus Initialize() { return kStatusOk; }

    bool HasDependent(const ILLoopCounterTrackerEntry* entry) const;

    uint64_t referenceCount = 0;
    int32_t definitionPosition = -1;
    int32_t definitionCount = 0;
    uint8_t valid = 1;
    int32_t reg = -1;
    uint32_t component = 0;
    int32_t compareKind = kNoCompare;
    ILOperand initialOperand = kILDefaultSource;
    uint32_t initialValue = 0;
    int64_t initialOffset = 0;
    ILOperand finalOperand = kILDefaultSource;
    uint32_t finalValue = 0;
    int64_t finalOffset = 0;
    int32_t step = 0;
    int32_t dataType = 0;
    int32_t updateOpcode = kNoUpdate;
    ILLoopCounterTrackerEntry* link = nullptr;
    SlotArray<ILLoopCounterTrackerEntry> dependents;
};

// An immediate operand word of one literal.
inline constexpr ILOperand kILSingleImmediate =
    kILDefaultSource | (uint64_t{kILRegImmediate} << 32) | 1;

class ILLoopCounterTracker : public CompilerObject {
  public:
    using EntryList = PooledList<ILLoopCounterTrackerEntry*>;

    static CompilerStatus Create(uint32_t temporaries, ILLoopCounterTracker** out);
    static void Release(ILLoopCounterTracker** holder);
    ~ILLoopCounterTracker() override;
    // Creates the head entry (register -1, component 0, not valid).
    virtual CompilerStatus Initialize();

    ILLoopCounterTrackerEntry* FirstEntry() const;
    ILLoopCounterTrackerEntry* FindEntry(int32_t reg, uint32_t component) const;

    CompilerStatus RecordUpdate(const ILInstruction& instruction, int32_t position,
                                int32_t* outRegister, uint32_t* outMask);
    void TraceInitialValue(ILLoopCounterTrackerEntry* entry, const ILInstructionList* list) const;
    void ComputeTripCount();
    void FinishLoop(const ILInstructionList* list);
    static void MergeFrom(ILLoopCounterTrackerEntry* x, const ILLoopCounterTrackerEntry* y);
    // Inserts entry before position, holding one reference; 1, or 0 when no
    // node could be had.
    uint32_t AppendEntry(EntryList::Node* position, ILLoopCounterTrackerEntry* entry);

    // Components excluded from tracking: bit 4r + c.
    void ExcludeComponent(uint32_t reg, uint32_t component) {
        excluded.SetBit(4 * reg + component);
    }
    bool IsExcluded(uint32_t reg, uint32_t component) const {
        return excluded.TestBit(4 * reg + component);
    }

    uint64_t referenceCount = 0;
    void* optimizerData = nullptr;
    int32_t loopStart = -1;
    int32_t optimizerPositionA = -1;
    int32_t optimizerPositionB = -1;
    int32_t updatePosition = -1;
    int32_t testPosition = -1;
    uint8_t countable = 0;
    uint8_t updateBeforeTest = 0;
    uint8_t testIsUpdate = 0;
    uint8_t optimizerFlagA = 0;
    uint8_t optimizerFlagB = 0;
    int32_t optimizerValue = 0;
    uint8_t tripCountKnown = 0;
    uint32_t tripCount = 0;
    EntryList entries;
    BitSet excluded;

    // The loop-unrolling analysis's view of the loop. It reuses the fields
    // above: loopStart is the loop head, testPosition the exit compare,
    // updatePosition the exit instruction (or the first top-level break),
    // countable "exit recognised", updateBeforeTest "the exit condition holds
    // before the first pass", testIsUpdate "counted loop", excluded the
    // temporary components written in the loop.
    ILLoopCounterTracker* parent = nullptr;
    // The head entry, held also after FinishLoop drops it from the list.
    ILLoopCounterTrackerEntry* counter = nullptr;
    ILLoopCounterTrackerEntry* Counter() const { return counter; }
    int32_t countedEnd = -1;
    int32_t loopEnd = -1;
    uint8_t hasTopLevelBreak = 0;
    uint8_t hasNestedLoop = 0;
    uint8_t hasInnerControlFlow = 0;
    uint8_t hasBreakExit = 0;
    uint8_t hasContinueJump = 0;
    uint8_t hasCall = 0;
    uint8_t hasInterfaceCall = 0;
    uint8_t runsOnce = 0;
    uint8_t unrollFully = 0;
    uint8_t unrollPartially = 0;
    uint8_t counterReadInBody = 0;
    uint8_t inductionIndexedAccess = 0;
    int32_t compareDataType = 0;

    // Marks the head entry valid for (reg, component).
    void SetInductionVariable(int32_t reg, uint32_t component);
    // Clears valid of every entry.
    void InvalidateEntries();
    // Adds the temporary components the instruction writes to excluded
    // (every component for a call).
    void NoteWrites(const ILInstruction& instruction);

  private:
    ILLoopCounterTracker() = default;
    // Creates an entry for (reg, component) and appends it; null when out of memory.
    ILLoopCounterTrackerEntry* NewEntry(int32_t reg, uint32_t component);
    void Define(ILLoopCounterTrackerEntry* entry, int32_t position, int32_t reg, uint32_t component,
                int32_t* outRegister, uint32_t* outMask);
    CompilerStatus RecordMove(const ILInstruction& instruction, int32_t position, ILOperand dst,
                              int32_t* outRegister, uint32_t* outMask);
    CompilerStatus RecordAdd(const ILInstruction& instruction, int32_t position, ILOperand dst,
                             int32_t* outRegister, uint32_t* outMask);
    CompilerStatus RecordShift(const ILInstruction& instruction, int32_t position, ILOperand dst,
                               int32_t* outRegister, uint32_t* outMask);
    bool IntegerTripCount(const ILLoopCounterTrackerEntry& head, uint32_t* count) const;
    bool FloatTripCount(const ILLoopCounterTrackerEntry& head, uint32_t* count) const;
};
