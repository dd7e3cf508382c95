#include "compiler/passes/tail_block_rewrite_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"

namespace {

// The chain's opcodes in order, and whether the next register is the
// step's first extra destination (else its first destination).
struct ChainStep {
    uint32_t opcode;
    bool extra;
};
constexpr ChainStep kChain[] = {{325, true}, {21, false}, {334, false}, {336, false},
                                {627, false}, {24, true},  {51, false}};
constexpr uint32_t kChainLength = sizeof(kChain) / sizeof(kChain[0]);

bool IsLabel(const IRInstruction* i) { return i->kindId == 32; }

bool ReadsRegister(IRInstruction* i, uint32_t r) {
    for (uint32_t s = 0; s < i->AllSourceCount(); ++s) {
        const IROperand& o = i->Source(s);
        if (o.registerCount != 0 && !o.IsImmediate() && o.value == r) return true;
    }
    return false;
}

}  // namespace

void TailBlockRewritePass::FindConditionChain(uint32_t r, IRInstruction** out) {
    *out = nullptr;
    // Depth-first over the uses, the first match at each level in use-chain
    // order; a dead end goes back to the next use of the level above.
    uint32_t registers[kChainLength];
    uint32_t next[kChainLength] = {};
    registers[0] = r;
    uint32_t level = 0;
    for (;;) {
        const ChainStep& step = kChain[level];
        const uint32_t reg = registers[level];
        IRInstruction* found = nullptr;
        while (found == nullptr && next[level] < useDefTable->CountUses(reg)) {
            IRInstruction* user = useDefTable->GetUse(reg, next[level]++);
            if (user == nullptr || user->opcode != step.opcode || !ReadsRegister(user, reg))
                continue;
            if (step.opcode == 325 && user->extraDestinationCount != 1) continue;
            if (level + 1 < kChainLength && (step.extra ? user->extraDestinationCount == 0
                                                        : user->destinationCount == 0))
                continue;
            found = user;
        }
        if (found == nullptr) {
            if (level == 0) return;
            --level;
            continue;
        }
        if (level + 1 == kChainLength) {
            *out = found;
            return;
        }
        const IROperand& d = step.extra ? found->ExtraDestination(0) : found->Destination(0);
        ++level;
        registers[level] = d.value;
        next[level] = 0;
    }
}

CompilerStatus TailBlockRewritePass::MoveBlockToExit(IRBlock* source, IRBlock* exit) {
    for (IRPosition node = source->Begin(); node != source->End();) {
        IRPosition current = node;
        node = node->next;
        IRInstruction* i = current->instruction;
        if (IsLabel(i)) continue;
        CompilerStatus status = exit->AppendInstruction(i);
        if (!StatusSucceeded(status)) return status;
        if (i->opcode == kIROpcodeMergeA || i->opcode == kIROpcodeMergeB) {
            for (IRPosition m = source->merges.Begin(); m != source->merges.End(); m = m->next) {
                if (m->instruction != i) continue;
                source->merges.Unlink(m);
                break;
            }
        }
        source->instructions.Unlink(current);
        status = i->UnregisterFromUseDefTable(useDefTable);
        if (StatusSucceeded(status)) status = i->RegisterInUseDefTable(useDefTable);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus TailBlockRewritePass::Run() {
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        const uint32_t count = graph->BlockCount();
        IRInstruction* conditional = nullptr;
        uint32_t start = count;
        for (uint32_t b = 0; b < count && conditional == nullptr; ++b) {
            IRBlock* block = graph->Block(b);
            for (IRPosition n = block->Begin(); n != block->End() && conditional == nullptr;
                 n = n->next) {
                IRInstruction* i = n->instruction;
                if (i->GetKind16Word() == 0 || i->HasImplicitDestinationRead() != 0 ||
                    i->AllDestinationCount() == 0)
                    continue;
                FindConditionChain(i->Destination(0).value, &conditional);
                if (conditional != nullptr) start = b;
            }
        }
        if (conditional == nullptr || conditional->AllSourceCount() == 0) continue;
        const uint32_t label = conditional->Source(0).value;
        uint32_t labelBlock = count;
        for (uint32_t b = start; b < count && labelBlock == count; ++b) {
            IRBlock* block = graph->Block(b);
            for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
                IRInstruction* i = n->instruction;
                if (IsLabel(i) && i->AllSourceCount() != 0 && i->Source(0).value == label) {
                    labelBlock = b;
                    break;
                }
            }
        }
        if (labelBlock == count) continue;
        for (uint32_t b = labelBlock + 1; b < count; ++b) {
            IRBlock* block = graph->Block(b);
            for (IRPosition n = block->Begin(); n != block->End();) {
                IRPosition current = n;
                n = n->next;
                if (IsLabel(current->instruction)) continue;
                const CompilerStatus status = block->EraseInstruction(current);
                if (!StatusSucceeded(status)) return status;
            }
        }
        if (labelBlock == 0 || graph->exit == nullptr) continue;
        const CompilerStatus status = MoveBlockToExit(graph->Block(labelBlock - 1), graph->exit);
        if (!StatusSucceeded(status)) return status;
        ++changeCount;
    }
    return kStatusOk;
}

CompilerStatus CreateTailBlockRewritePass(IRProgram* program, TailBlockRewritePass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseTailBlockRewritePass(TailBlockRewritePass** holder) { ReleaseBackEndPass(holder); }

CompilerStatus RunTailBlockRewrite(IRProgram* program) {
    return RunBackEndPass<TailBlockRewritePass>(program,
                                                [](TailBlockRewritePass* p) { return p->Run(); });
}
