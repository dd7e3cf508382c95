// Register banks for paired sources: before the final register choice every
// movable interference node gets a preferred bank (register parity and bit 6
// of the register number) chosen so that registers read together by one
// instruction land in different banks.
#pragma once

#include <cstdint>
#include <vector>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"

class BackEndProgram;
class ControlFlowGraph;
class InterferenceGraph;
class IRInstruction;
class IRProgram;
class RegisterLayout;

// Which registers one IR function reads together, and how often.
struct SourcePairGraph {
    // Entries: registers of degree 1-3 first, then 4 or more, each group in
    // descending register order.
    std::vector<uint32_t> entryRegisters;
    std::vector<uint32_t> entryDegrees;
    // Partners of each entry, stored contiguously in entry order.
    std::vector<uint32_t> adjacency;
    uint32_t adjacencyTotal = 0;
    uint32_t entryCount = 0;
};

// The two paired source indices of an instruction, or false when it pairs
// none.
bool FindPairedSources(const IRInstruction* instruction, uint32_t* a, uint32_t* b);

// Bank of a hardware register under allocation unit 1 or 2.
inline uint32_t RegisterBank(uint32_t r, uint32_t unit) {
    if (unit >= 2) return ((r >> 1) & 1) | (((r >> 7) & 1) << 1);
    return (r & 1) | ((r & 64) >> 5);
}

CompilerStatus BuildSourcePairGraph(SourcePairGraph* pairs, const RegisterLayout* layout,
                                    const ControlFlowGraph* graph, uint32_t registerCount);

// Gives every node of the graph its bank: fixed registers their own, the
// others 255 and then a bank 0-3 where they read paired sources.
CompilerStatus AssignNodeBanks(IRProgram* program, const RegisterLayout* layout,
                               BackEndProgram* backEndProgram, InterferenceGraph* graph,
                               uint32_t unit, CompilerPlatformRecord platform);
