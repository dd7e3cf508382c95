// Copy coalescing: lets a destination share registers with the source that
// carries its old value (a tied source) or that it copies, by merging their
// interference nodes when they do not interfere. The interval form counts
// copy pairs as non-interfering unless a tie made them overlap or the source
// is still read after the instruction, whose write would overwrite it.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class InterferenceGraph;
class IntervalInterferenceGraph;
class IRInstruction;
class RegisterIndexMap;
class RegisterLayout;
class RegisterNodeArray;

class CopyCoalescer : public CompilerObject {
  public:
    CopyCoalescer(InterferenceGraph* graph, RegisterNodeArray* nodes, RegisterIndexMap* map,
                  RegisterLayout* layout, uint8_t* classTable, uint32_t classTableSize,
                  uint32_t useClassTable)
        : graph(graph), nodes(nodes), map(map), layout(layout), classTable(classTable),
          classTableSize(classTableSize), useClassTable(useClassTable) {}
    virtual CompilerStatus Init();
    virtual CompilerStatus PrepareInstruction(IRInstruction*) { return kStatusOk; }
    virtual bool Interferes(uint32_t a, uint32_t b);
    virtual uint32_t GetTiedSource(IRInstruction* i, uint32_t d, uint32_t k, uint32_t* source,
                                   uint32_t* offset);
    virtual void MergeRegisters(uint32_t a, uint32_t b, uint32_t direction);

    CompilerStatus CoalesceInstruction(IRInstruction* instruction, uint8_t* changed);
    uint32_t TryMergeRanges(uint32_t a, uint32_t b, uint32_t direction);
    // Sets the four option bytes from compile options 10 to 13.
    void SetOptions(const uint8_t options[4]);

    int64_t referenceCount = 0;
    InterferenceGraph* graph;
    RegisterNodeArray* nodes;
    RegisterIndexMap* map;
    RegisterLayout* layout;
    uint8_t* classTable;
    uint32_t classTableSize;
    uint32_t useClassTable;
    BitSet guarded;
    uint32_t completedPasses = 0;
    uint8_t coalesceMoves = 1;
    uint8_t coalesceKind2 = 1;
    uint8_t coalesceKind1 = 1;
    uint8_t ignoreGuard = 1;
};

class IntervalCopyCoalescer : public CopyCoalescer {
  public:
    IntervalCopyCoalescer(IntervalInterferenceGraph* graph, RegisterNodeArray* nodes,
                          RegisterIndexMap* map, RegisterLayout* layout, uint8_t* classTable,
                          uint32_t classTableSize, uint32_t useClassTable);
    CompilerStatus Init() override;
    CompilerStatus PrepareInstruction(IRInstruction* instruction) override;
    bool Interferes(uint32_t a, uint32_t b) override;
    uint32_t GetTiedSource(IRInstruction* i, uint32_t d, uint32_t k, uint32_t* source,
                           uint32_t* offset) override;
    void MergeRegisters(uint32_t a, uint32_t b, uint32_t direction) override;

    // Records the registers the instruction reads; the block is walked from
    // its last instruction, so these are the reads after every instruction
    // coalesced from then on.
    void NoteReads(IRInstruction* instruction);

    // The listed copy pair (source, destination) made of a and b, or null.
    const std::pair<uint32_t, uint32_t>* FindPair(uint32_t a, uint32_t b) const;

    std::vector<std::pair<uint32_t, uint32_t>> pairs;
    BitSet tieSet;
    // Registers read by the instructions after the one being coalesced.
    BitSet readLater;
    IntervalInterferenceGraph* intervals;
};

CompilerStatus CreateCopyCoalescer(InterferenceGraph* graph, RegisterNodeArray* nodes,
                                   RegisterIndexMap* map, RegisterLayout* layout,
                                   uint8_t* classTable, uint32_t classTableSize,
                                   uint32_t useClassTable, CopyCoalescer** out);
CompilerStatus CreateIntervalCopyCoalescer(IntervalInterferenceGraph* graph,
                                           RegisterNodeArray* nodes, RegisterIndexMap* map,
                                           RegisterLayout* layout, uint8_t* classTable,
                                           uint32_t classTableSize, uint32_t useClassTable,
                                           IntervalCopyCoalescer** out);
void ReleaseCopyCoalescer(CopyCoalescer** holder);
