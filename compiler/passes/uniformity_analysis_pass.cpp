#include "compiler/passes/uniformity_analysis_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"

namespace {

constexpr int32_t kVaries = -1;
constexpr uint32_t kComputeProgram = 5;

bool IsRegister(const IROperand& o) { return o.registerCount != 0 && !o.IsImmediate(); }
// A read of part of a register (its sub-register byte set).
bool ReadsPart(const IROperand& o) { return o.subRegister != 0; }

void MakeVary(IRInstruction* i) {
    i->uniformityValue = kVaries;
    i->scalarFlag = 0;
}

IRInstruction* Last(IRBlock* block) {
    return block->InstructionCount() == 0 ? nullptr : block->End()->previous->instruction;
}

bool IsPostDominatorChild(IRBlock* of, IRBlock* block) {
    for (uint32_t k = 0; k < of->postDominatorChildren.count; ++k)
        if (of->postDominatorChildren.data[k] == block) return true;
    return false;
}

}  // namespace

bool UniformityAnalysisPass::AlwaysVaries(IRInstruction* i) const {
    const uint32_t op = i->opcode;
    const uint32_t family = program->CoreFamily();
    switch (i->kindId) {
    case 0: return op == 26;
    case 8: return op == 119;
    case 16: return op == 628;
    case 24: return static_cast<Kind24Instruction*>(i)->IsVaryingResult();
    case 28: return op == 729 || op == 730;
    case 42:
        return (op >= 821 && op <= 832) || (op >= 839 && op <= 850) ||
               (family >= 11 && op >= 857 && op <= 867) ||
               (family == 12 && op >= 886 && op <= 891);
    case 44: return op == 1026;
    default: return false;
    }
}

int32_t UniformityAnalysisPass::Combine(int32_t a, int32_t b, const Chain& chain) {
    if (a == b) return a;
    if (chain.empty()) return kVaries;
    bool metA = false, metB = false;
    int32_t first = kVaries;
    for (uint32_t id : chain) {
        const int32_t v = static_cast<int32_t>(id);
        if (v == a && !metA) {
            metA = true;
            if (!metB) first = a;
        }
        if (v == b && !metB) {
            metB = true;
            if (!metA) first = b;
        }
        if (metA && metB) return first;
    }
    return kVaries;
}

int32_t UniformityAnalysisPass::CombineSources(IRInstruction* i, const Chain& chain) {
    int32_t running = 0;
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
        const IROperand& o = i->Source(s);
        if (!IsRegister(o) || (s < i->sourceCount && ReadsPart(o))) continue;
        IRInstruction* d = useDefTable->GetDefiningInstruction(o.value);
        if (d == nullptr) continue;
        const int32_t v = d->uniformityValue;
        if (v == kVaries) return kVaries;
        if (v == 0) continue;
        running = running == 0 ? v : Combine(running, v, chain);
    }
    return running;
}

int32_t UniformityAnalysisPass::UpdateBlock(IRBlock* block, uint32_t* changes) {
    Chain chain;
    for (IRBlock* b = block; b != nullptr; b = b->immediateDominator) {
        chain.push_back(b->id);
        if (b->immediateDominator == b) break;
    }
    const int32_t region = static_cast<int32_t>(block->divergenceRegion);
    int32_t exit = region;
    for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
        IRInstruction* i = n->instruction;
        if (AlwaysVaries(i)) MakeVary(i);
        if (i->uniformityValue == kVaries) {
            // A branch on a varying value diverges, also when the value was
            // seeded varying before any sweep.
            if (i->IsControlFlowInstruction()) exit = kVaries;
            continue;
        }
        const int32_t value = Combine(CombineSources(i, chain), region, chain);
        if (value != i->uniformityValue) ++*changes;
        i->uniformityValue = value;
        i->scalarFlag = value == 0 && i->IsOpcodeGroup10() ? 1 : 0;
        if (i->IsControlFlowInstruction()) exit = value;
    }
    return exit;
}

// Run once a sweep changed nothing. Its own changes (a definition that a
// varying phi joins made to vary, the head of a loop whose jump back varies
// made divergent) are counted, so that further sweeps carry them on to the
// readers and to the blocks the head dominates: the body of a loop that the
// channels leave one by one runs with some of them off. The copy of an
// opcode-51 branch's value into an opcode-52 one is made again at every
// close and is not counted.
uint32_t UniformityAnalysisPass::CloseSweep(ControlFlowGraph* graph) {
    uint32_t changes = 0;
    for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
        IRBlock* block = graph->Block(b);
        for (IRPosition m = block->merges.Begin(); m != block->merges.End(); m = m->next) {
            IRInstruction* phi = m->instruction;
            if (phi->uniformityValue != kVaries) continue;
            for (uint32_t s = phi->AllSourceCount(); s-- > 0;) {
                const IROperand& o = phi->Source(s);
                if (!IsRegister(o)) continue;
                IRInstruction* d = useDefTable->GetDefiningInstruction(o.value);
                if (d != nullptr && d->uniformityValue != kVaries) {
                    MakeVary(d);
                    ++changes;
                }
            }
        }
        IRInstruction* x = Last(block);
        if (x == nullptr || !x->IsControlFlowInstruction()) continue;
        if (x->opcode == 52) {
            IRBlock* next = graph->FindBlockById(block->id + 1);
            IRInstruction* y = next != nullptr && next->predecessors.count != 0
                                   ? Last(next->predecessors.data[0])
                                   : nullptr;
            if (y != nullptr && y->IsControlFlowInstruction() && y->opcode == 51)
                x->uniformityValue = y->uniformityValue;
        } else if ((x->opcode == 55 || x->opcode == 60) && x->uniformityValue != 0) {
            for (uint32_t s = 0; s < block->successors.count; ++s) {
                IRBlock* successor = block->successors.data[s];
                if (successor->divergenceRegion == 0) {
                    successor->divergenceRegion = static_cast<uint32_t>(x->uniformityValue);
                    ++changes;
                }
            }
        }
    }
    return changes;
}

uint32_t UniformityAnalysisPass::Sweep(ControlFlowGraph* graph, uint32_t* maximumDepth) {
    uint32_t changes = 0;
    for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
        IRBlock* block = graph->Block(b);
        if (block->loopDepth > *maximumDepth) *maximumDepth = block->loopDepth;
        const int32_t exit = UpdateBlock(block, &changes);
        const int32_t region = static_cast<int32_t>(block->divergenceRegion);
        for (uint32_t c = 0; c < block->dominatorChildren.count; ++c) {
            IRBlock* child = block->dominatorChildren.data[c];
            if (exit == region) {
                if (exit > static_cast<int32_t>(child->divergenceRegion))
                    child->divergenceRegion = static_cast<uint32_t>(exit);
            } else if (!IsPostDominatorChild(child, block)) {
                child->divergenceRegion = child->id;
            }
        }
    }
    return changes != 0 ? changes : CloseSweep(graph);
}

void UniformityAnalysisPass::SeedInterfaceReads(ControlFlowGraph*, uint32_t programType,
                                                CompilerStatus* result) {
    const uint32_t declared = registerLayout != nullptr ? registerLayout->fixedRegisterCount : 0;
    const uint32_t dimension = program->GetWorkGroupDimension();
    const bool perDimension = programType == kComputeProgram && dimension != 4;
    // Which dimension an invocation-index register belongs to (3: none).
    const auto indexDimension = [this](uint32_t r) -> uint32_t {
        for (uint32_t row = 0; row < 2; ++row)
            for (uint32_t d = 0; d < 3; ++d)
                if (registerLayout->invocationIndexRegisters[row][d] == r) return d;
        return 3;
    };
    for (uint32_t r = includeRegisterZero ? 0 : 1; r < declared; ++r) {
        useDefTable->SetDefiningInstruction(r, nullptr);
        if (registerLayout->IsFixedEntry(r)) continue;
        if (perDimension) {
            const uint32_t d = indexDimension(r);
            if (d != 3 && d != dimension) continue;
        }
        for (uint32_t u = 0; u < useDefTable->CountUses(r); ++u) {
            IRInstruction* user = useDefTable->GetUse(r, u);
            if (user == nullptr) {
                *result = kStatusFailed;
                continue;
            }
            for (uint32_t s = 0; s < user->sourceCount; ++s) {
                const IROperand& o = user->Source(s);
                if (IsRegister(o) && o.value == r && !ReadsPart(o)) {
                    MakeVary(user);
                    break;
                }
            }
        }
    }
}

CompilerStatus UniformityAnalysisPass::AnalyseFunction(ControlFlowGraph* graph,
                                                       uint32_t programType) {
    CompilerStatus result = kStatusOk;
    SeedInterfaceReads(graph, programType, &result);
    if (!StatusSucceeded(result)) return result;
    uint32_t depth = 0;
    uint32_t iterations = 0;
    while (Sweep(graph, &depth) != 0) {
        ++iterations;
        if (iterations > 2 * depth + 100) return kStatusFailed;
        depth = 0;
    }
    return kStatusOk;
}

CompilerStatus UniformityAnalysisPass::Run(uint32_t programType) {
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        if (StatusSucceeded(AnalyseFunction(graph, programType))) continue;
        // Given up: nothing in the function counts as uniform.
        for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
            IRBlock* block = graph->Block(b);
            block->divergenceRegion = block->id;
            for (IRPosition n = block->Begin(); n != block->End(); n = n->next)
                MakeVary(n->instruction);
        }
    }
    return kStatusOk;
}

CompilerStatus CreateUniformityAnalysisPass(IRProgram* program, uint8_t includeRegisterZero,
                                            UniformityAnalysisPass** out) {
    return CreateBackEndPass(out, program, includeRegisterZero);
}

void ReleaseUniformityAnalysisPass(UniformityAnalysisPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunUniformityAnalysis(IRProgram* program, uint8_t includeRegisterZero,
                                     uint32_t programType) {
    return RunBackEndPass<UniformityAnalysisPass>(
        program, [=](UniformityAnalysisPass* p) { return p->Run(programType); },
        includeRegisterZero);
}
