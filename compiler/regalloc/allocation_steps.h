// The steps both allocators share: dense renumbering of the virtual
// registers with merge elimination, rewriting operands and liveness sets
// through the node array, and building interference nodes from operands.
#pragma once

#include <cstdint>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/bit_set.h"
#include "compiler/ir/compiler_status.h"

class IRBlock;
class IRInstruction;
class IRProgram;
class IRUseDefTable;
class InterferenceGraph;
class RegisterIndexMap;
class RegisterLayout;
class RegisterNodeArray;

// Renumbers the virtual registers in the order of their old numbers (each
// value's registers consecutive), folds the merge instructions' registers
// into one set and erases them, rewrites every operand and drops the
// liveness sets. The slots receive a fresh identity node array and map.
CompilerStatus RenumberVirtualRegisters(IRProgram* program, RegisterNodeArray** nodes,
                                        RegisterIndexMap** map, IRUseDefTable* table);
CompilerStatus EliminateMergeInstructions(IRBlock* block, const RegisterLayout* layout,
                                          RegisterNodeArray* nodes, BitSet* available);
// Every register operand gets the value of its register's set; liveness sets
// are remapped (keepLiveness) or dropped.
CompilerStatus RewriteRegisters(IRProgram* program, uint32_t registerCount,
                                RegisterNodeArray* nodes, bool keepLiveness);
CompilerStatus RewriteBlockRegisters(IRBlock* block, RegisterNodeArray* nodes, BitSet* scratch,
                                     bool keepLiveness);
void RemapRegisterBitSet(RegisterNodeArray* nodes, BitSet* set, BitSet* scratch);

// One interference node per group of registers allocated together; flag
// groups of wide dispatch get an even or odd alignment from the channel
// quarter of their writer. 1; 2 when an operand reaches past the registers
// the graph numbers; or the failing range addition's status.
CompilerStatus BuildInterferenceNodes(IRProgram* program, RegisterNodeArray* nodes,
                                      RegisterIndexMap* map, bool fillClassTable,
                                      bool alignment, uint8_t* classTable,
                                      uint32_t classTableSize, InterferenceGraph* graph);
void MergeInterferenceNodes(InterferenceGraph* graph, uint32_t node, RegisterNodeArray* nodes,
                            RegisterIndexMap* map);
void MarkDestinationRegisterClasses(IRBlock* block, uint8_t* classTable, uint32_t classTableSize,
                                    RegisterNodeArray* nodes);
// 1 when the instruction's multi-register operands disagree in alignment.
uint32_t CheckOperandAlignment(InterferenceGraph* graph, IRInstruction* instruction,
                               RegisterNodeArray* nodes);

// Spill code has short ranges of its own, and spilling them again lowers
// no pressure: the node of every register that a scratch write or marked
// instruction reads, that a scratch read writes, that a flag save reads or
// a flag restore writes joins the pinned set.
void PinSpillCodeOperands(InterferenceGraph* graph, IRInstruction* instruction, BitSet* pinned);
// A component of a fixed-register destination gets no spill store; it need
// not stay in a register only when it keeps the value of the source it is
// naturally tied to.
bool FixedDestinationComponentIsPinned(IRInstruction* instruction, uint32_t destination,
                                       uint32_t component);

// Calls f(function, graph, block) for every function in order and every
// block of its graph from the last to the first.
template <typename F>
void ForEachBlockBackwards(IRProgram* program, F&& f) {
    for (uint32_t fi = 0; fi < program->FunctionCount(); ++fi) {
        IRFunction* function = program->Function(fi);
        if (function == nullptr || function->graph == nullptr) continue;
        ControlFlowGraph* g = function->graph;
        for (uint32_t b = g->BlockCount(); b-- > 0;) f(function, g, g->Block(b));
    }
}

// Destroys n of the function's or block's register sets (size 0, storage
// freed).
void FreeRegisterSets(BitSet* sets, uint32_t n);
