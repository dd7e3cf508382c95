#include "compiler/passes/unreachable_code_removal_pass.h"

#include <cmath>
#include <cstring>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/dataflow/dataflow_sets.h"

namespace {

bool IsConditionalBranch(uint32_t opcode) {
    return opcode == 51 || opcode == 57 || opcode == 59 || opcode == 63;
}

float AsFloat(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof(f));
    return f;
}

template <typename T>
bool Compare(uint32_t kind, T a, T b, bool* known) {
    *known = true;
    switch (kind) {
    case 1: return a > b;
    case 2: return a == b;
    case 3: return a >= b;
    case 4: return a < b;
    case 5: return a != b;
    case 6: return a <= b;
    default:
        *known = false;
        return false;
    }
}

// Pops a construct's opener flag; a marker without an opener counts its
// opener as reachable.
uint8_t PopOpener(ChunkedStack<uint8_t>* stack) { return stack->Empty() ? 1 : stack->Pop(); }

}  // namespace

bool UnreachableCodeRemovalPass::EvaluateComparison(IRInstruction* k, uint8_t* result) {
    // Comparisons are kind-17 instructions; their condition is the comparison kind.
    if (k == nullptr || k->kindId != 17 || k->opcode < 322 || k->opcode > 329 ||
        k->AllSourceCount() < 2)
        return false;
    uint32_t s0 = 0, s1 = 0;
    bool packed = false;
    if (!GetSourceConstant(k, 0, &s0, &packed) || !GetSourceConstant(k, 1, &s1, &packed))
        return false;
    const uint32_t kind = static_cast<Kind17Instruction*>(k)->GetCondition();
    bool known = false;
    bool outcome;
    switch (k->opcode) {
    case 324: case 326: case 328:
        outcome = Compare(kind, static_cast<int32_t>(s0), static_cast<int32_t>(s1), &known);
        break;
    case 325: case 327: case 329:
        outcome = Compare(kind, s0, s1, &known);
        break;
    default:
        outcome = Compare(kind, AsFloat(s0), AsFloat(s1), &known);
        break;
    }
    if (!known) return false;
    *result = outcome ? 1 : 0;
    return true;
}

CompilerStatus UnreachableCodeRemovalPass::VisitBlock(IRBlock* block, BitSet* reachable,
                                                      ChunkedStack<IRBlock*>* stack) {
    IRBlock* dead = nullptr;
    if (block->successors.count == 2 && block->InstructionCount() != 0) {
        IRBlock* a = block->successors.data[0];
        IRBlock* b = block->successors.data[1];
        IRBlock* fallThrough = a->id == block->id + 1 ? a : (b->id == block->id + 1 ? b : nullptr);
        IRBlock* target = fallThrough == a ? b : a;
        IRInstruction* x = block->End()->previous->instruction;
        uint8_t r = 0;
        if (fallThrough != nullptr && x->kindId == 3 && IsConditionalBranch(x->opcode) &&
            x->extraSourceCount != 0 &&
            EvaluateComparison(useDefTable->GetDefiningInstruction(x->ExtraSource(0).value), &r)) {
            const auto* flow = static_cast<Kind3Instruction*>(x);
            if (flow->IsConditionInverted()) r ^= 1;
            const bool senseKept = program->CoreFamily() >= 11;
            const bool sense = senseKept && flow->GetBranchSense() != 0;
            if (x->opcode == 57 || x->opcode == 59 || (x->opcode == 63 && sense)) {
                dead = r ? fallThrough : target;
            } else if (x->opcode == 51 || (x->opcode == 63 && senseKept)) {
                dead = r ? target : fallThrough;
            }
        }
    }
    for (uint32_t s = 0; s < block->successors.count; ++s) {
        IRBlock* successor = block->successors.data[s];
        if (successor == dead || reachable->TestBit(successor->id)) continue;
        reachable->SetBit(successor->id);
        if (!stack->Push(successor)) return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus UnreachableCodeRemovalPass::RemoveUnreachable(IRBlock* block,
                                                             const BitSet& reachable,
                                                             ChunkedStack<uint8_t>* ifs,
                                                             ChunkedStack<uint8_t>* loops) {
    const uint8_t r = reachable.TestBit(block->id) ? 1 : 0;
    block->reachable = r;
    for (IRPosition node = block->Begin(); node != block->End();) {
        IRPosition cursor = node;
        node = node->next;
        IRInstruction* i = cursor->instruction;
        bool mayGo = true;
        switch (i->opcode) {
        case 0: mayGo = false; break;
        case 51:
            if (!ifs->Push(r)) return kStatusOutOfMemory;
            break;
        case 52: mayGo = (ifs->Empty() ? 1 : ifs->Top()) == 0; break;
        case 53: mayGo = PopOpener(ifs) == 0; break;
        case 54:
            if (!loops->Push(r)) return kStatusOutOfMemory;
            break;
        case 55:
        case 60: mayGo = PopOpener(loops) == 0; break;
        default: break;
        }
        if (r || !mayGo) continue;
        CompilerStatus status = i->UnregisterFromUseDefTable(useDefTable);
        for (uint32_t d = 0; d < i->AllDestinationCount() && StatusSucceeded(status); ++d) {
            const IROperand& o = i->Destination(d);
            if (o.registerCount == 0 || o.IsImmediate()) continue;
            bool readElsewhere = false;
            for (uint32_t u = 0; u < useDefTable->CountUses(o.value) && !readElsewhere; ++u) {
                IRInstruction* user = useDefTable->GetUse(o.value, u);
                readElsewhere = user != nullptr && user->block != block;
            }
            if (!readElsewhere) continue;
            const bool extra = d >= i->destinationCount;
            IRInstruction* initial = nullptr;
            status = CreateKind31Instruction(arena, extra ? 1035 : 1034, o.registerCount, &initial,
                                             platform);
            if (!StatusSucceeded(status)) break;
            initial->Destination(0).value = o.value;
            (extra ? LiveInExtra(block) : LiveInRegular(block)).ClearBit(o.value);
            status = block->InsertInstructionBefore(block->Begin(), initial);
        }
        if (!StatusSucceeded(status)) return status;
        const uint32_t opcode = i->opcode;
        status = block->EraseInstruction(cursor);
        if (!StatusSucceeded(status)) return status;
        if (opcode == 55 || opcode == 60) block->loopEnd = 0;
        if (opcode == 54) block->loopHeader = 0;
    }
    return kStatusOk;
}

CompilerStatus UnreachableCodeRemovalPass::Run() {
    CompilerStatus status = kStatusOk;
    for (uint32_t f = 0; f < FunctionCount() && StatusSucceeded(status); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr || graph->entry == nullptr) continue;
        BitSet reachable;
        reachable.Resize(graph->BlockCount());
        reachable.SetBit(graph->entry->id);
        ChunkedStack<IRBlock*> stack;
        status = VisitBlock(graph->entry, &reachable, &stack);
        while (StatusSucceeded(status) && !stack.Empty())
            status = VisitBlock(stack.Pop(), &reachable, &stack);
        if (!StatusSucceeded(status)) break;
        ChunkedStack<uint8_t> ifs, loops;
        for (uint32_t k = graph->forwardOrder.size; k-- > 0 && StatusSucceeded(status);) {
            IRBlock* block = graph->FindBlockById(graph->forwardOrder.data[k]);
            if (block != nullptr) status = RemoveUnreachable(block, reachable, &ifs, &loops);
        }
    }
    return status;
}

CompilerStatus CreateUnreachableCodeRemovalPass(IRProgram* program,
                                                UnreachableCodeRemovalPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseUnreachableCodeRemovalPass(UnreachableCodeRemovalPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunUnreachableCodeRemoval(IRProgram* program) {
    return RunBackEndPass<UnreachableCodeRemovalPass>(
        program, [](UnreachableCodeRemovalPass* p) { return p->Run(); });
}
