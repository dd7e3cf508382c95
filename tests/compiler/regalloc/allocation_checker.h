// Test support of the allocator tests (beside the generated programs of
// allocation_programs.h): a record of every operand before allocation, and
// an independent check of the allocation against liveness computed here: no
// two values live at once share a register, each value keeps one register,
// and the budget holds.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <vector>

#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/regalloc/colouring_register_allocator.h"
#include "tests/compiler/regalloc/allocation_programs.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace regalloc_test {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;

// A header write: the destination is a copy of source 0 (its naturally tied
// source) with a field changed in place, here source 0 + source 1.
class HeaderWrite : public ir_kit::KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    bool ReadsOldDestinationValue() override { return true; }
    bool FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                 uint32_t* offset) override {
        if (d != 0) return false;
        *source = 0;
        *offset = c;
        return true;
    }
};

// One block: r2 = 11, r3 = 5, r4 = the header write of r2 and r3, a store
// of r4 and, with readAfter, a store of the header r2 after it. The kit is
// finished and its layout counts set for allocation; returns the write.
inline HeaderWrite* HeaderWriteProgram(Kit& kit, bool readAfter) {
    IRBlock* b = kit.NewBlock();
    kit.Constant(b, 2, 11);
    kit.Constant(b, 3, 5);
    HeaderWrite* write = kit.Make<HeaderWrite>(16, ir_kit::kIntegerAdd, 1, 2);
    write->Destination(0).value = 4;
    write->Destination(0).registerCount = 1;
    Kit::SetSource(write, 0, Reg{2});
    Kit::SetSource(write, 1, Reg{3});
    kit.Append(b, write);
    kit.Store(b, Reg{4});
    if (readAfter) kit.Store(b, Reg{2});
    kit.Finish();
    kit.layout->VirtualRegisterCount() = 5 - kit.layout->fixedRegisterCount;
    kit.layout->RunningRegisterCount() = 0;
    return write;
}

inline bool IsMerge(const IRInstruction* i) {
    return i->opcode == kIROpcodeMergeA || i->opcode == kIROpcodeMergeB;
}

struct OperandRecord {
    IRInstruction* instruction;
    bool source;
    uint32_t index;
    uint32_t value;
    uint8_t count;
};

// Removes the instructions whose results nothing reads, as the allocators'
// first liveness run does, so the record below stays valid.
inline void RemoveDeadCode(IRProgram* program, uint32_t registerCount) {
    ASSERT_EQ(RunDataFlowAnalysisPass(program, registerCount, 0, 1, 0, 1, 0, 0, 0, 0, 3, 0, 0),
              kStatusOk);
}

// Every register operand of the program, in block and instruction order.
inline std::vector<OperandRecord> RecordOperands(IRProgram* program) {
    std::vector<OperandRecord> all;
    for (uint32_t f = 0; f < program->FunctionCount(); ++f) {
        ControlFlowGraph* g = program->Function(f)->graph;
        for (uint32_t b = 0; b < g->BlockCount(); ++b)
            for (IRPosition n = g->Block(b)->Begin(); n != g->Block(b)->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                if (IsMerge(i)) continue;
                for (uint32_t d = 0; d < i->AllDestinationCount(); ++d)
                    if (i->Destination(d).registerCount != 0)
                        all.push_back({i, false, d, i->Destination(d).value,
                                       i->Destination(d).registerCount});
                for (uint32_t s = 0; s < i->AllSourceCount(); ++s)
                    if (i->Source(s).registerCount != 0 && !i->Source(s).IsImmediate())
                        all.push_back({i, true, s, i->Source(s).value, i->Source(s).registerCount});
            }
    }
    return all;
}

// Liveness of the recorded (pre-allocation) registers per instruction: the
// registers live just after each instruction, regular registers only.
class LivenessModel {
  public:
    explicit LivenessModel(IRProgram* program) {
        ControlFlowGraph* g = program->Function(0)->graph;
        std::map<IRBlock*, std::set<uint32_t>> liveIn;
        for (bool changed = true; changed;) {
            changed = false;
            for (uint32_t b = g->BlockCount(); b-- > 0;) {
                IRBlock* block = g->Block(b);
                std::set<uint32_t> live;
                for (uint32_t s = 0; s < block->successors.count; ++s) {
                    IRBlock* next = block->successors.data[s];
                    std::set<uint32_t> in = liveIn[next];
                    // A merge reads the source of the edge taken, at the
                    // end of that predecessor.
                    uint32_t edge = 0;
                    for (uint32_t p = 0; p < next->predecessors.count; ++p)
                        if (next->predecessors.data[p] == block) edge = p;
                    for (IRPosition n = next->Begin(); n != next->End(); n = n->next)
                        if (IsMerge(n->instruction)) in.insert(n->instruction->Source(edge).value);
                    live.insert(in.begin(), in.end());
                }
                for (IRPosition n = block->End()->previous; n != block->End(); n = n->previous) {
                    IRInstruction* i = n->instruction;
                    if (IsMerge(i)) {
                        live.erase(i->Destination(0).value);
                        continue;
                    }
                    after[i] = live;
                    for (uint32_t d = 0; d < i->destinationCount; ++d)
                        for (uint32_t k = 0; k < i->Destination(d).registerCount; ++k)
                            live.erase(i->Destination(d).value + k);
                    for (uint32_t s = 0; s < i->sourceCount; ++s) {
                        const IROperand& o = i->Source(s);
                        if (o.IsImmediate()) continue;
                        for (uint32_t k = 0; k < o.registerCount; ++k) live.insert(o.value + k);
                    }
                }
                if (live != liveIn[block]) {
                    liveIn[block] = live;
                    changed = true;
                }
            }
        }
    }
    std::map<IRInstruction*, std::set<uint32_t>> after;
};

// Checks an allocation: before holds the operands recorded before it.
inline ::testing::AssertionResult CheckAllocation(const std::vector<OperandRecord>& before,
                                                  const LivenessModel& liveness,
                                                  uint32_t registerCount) {
    std::map<uint32_t, uint32_t> assigned;
    for (const OperandRecord& r : before) {
        IRInstruction* i = r.instruction;
        const uint32_t now = r.source ? i->Source(r.index).value : i->Destination(r.index).value;
        for (uint32_t k = 0; k < r.count; ++k) {
            const auto it = assigned.find(r.value + k);
            if (it != assigned.end() && it->second != now + k)
                return ::testing::AssertionFailure() << "register r" << r.value + k << " split";
            assigned[r.value + k] = now + k;
            if (now + k >= registerCount)
                return ::testing::AssertionFailure()
                       << "r" << r.value + k << " got " << now + k << " past " << registerCount;
        }
    }
    for (const auto& [i, live] : liveness.after) {
        const bool move = i->opcode == kIROpcodeMove;
        for (uint32_t d = 0; d < i->destinationCount; ++d) {
            const IROperand& o = i->Destination(d);
            for (uint32_t k = 0; k < o.registerCount; ++k) {
                // The destination's old number is looked up through the record.
                uint32_t old = UINT32_MAX;
                for (const OperandRecord& r : before)
                    if (r.instruction == i && !r.source && r.index == d) old = r.value + k;
                for (uint32_t x : live) {
                    if (x == old || !assigned.count(x)) continue;
                    if (move && i->Source(0).registerCount != 0) {
                        uint32_t src = UINT32_MAX;
                        for (const OperandRecord& r : before)
                            if (r.instruction == i && r.source && r.index == 0) src = r.value + k;
                        if (x == src) continue;
                    }
                    if (assigned[x] == assigned[old])
                        return ::testing::AssertionFailure()
                               << "r" << old << " and live r" << x << " share " << assigned[x];
                }
            }
        }
    }
    return ::testing::AssertionSuccess();
}

}  // namespace regalloc_test
