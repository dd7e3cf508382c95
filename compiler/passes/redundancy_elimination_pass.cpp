// Redundancy elimination over the dominator tree with a value-key map per
// function and program-wide candidate lists of same-key registers.
#include "compiler/passes/redundancy_elimination_pass.h"

#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/passes/value_key_map.h"

namespace {

constexpr uint8_t kPinnedFlag = 0x20;  // instruction flag bit 5

bool IsTypedMove(uint32_t opcode) {
    return opcode == 300 || opcode == 301 || opcode == 306;
}

// The register that stands for q's value: its first present destination
// that is not a fixed register (0 when there is none).
uint32_t ValueRegister(IRInstruction* q) {
    for (uint32_t d = 0; d < q->AllDestinationCount(); ++d) {
        if (q->Destination(d).registerCount == 0) continue;
        if (d < q->destinationCount && q->IsFixedRegisterDestination(d)) continue;
        return q->Destination(d).value;
    }
    return 0;
}

}  // namespace

bool RedundancyEliminationPass::IsPlainCopy(IRInstruction* i) {
    if ((i->flags & kPinnedFlag) != 0 || i->tiedSourceCount != 0 || i->extraSourceCount != 0 ||
        i->destinationCount == 0)
        return false;
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        if (i->Source(s).IsImmediate()) return false;
    if (IsTypedMove(i->opcode)) {
        constexpr uint8_t kReadFlags = kOperandScalar | kOperandAbsolute | kOperandNegate | 0xC0;
        return i->sourceCount == 1 && !i->Destination(0).IsSaturated() &&
               (i->Destination(0).flags & 0xC0) == 0 && (i->Source(0).flags & kReadFlags) == 0;
    }
    if (i->opcode == 334 || i->opcode == 336)
        return i->sourceCount == 2 && !i->Source(0).IsScalar() && i->Source(0) == i->Source(1);
    return false;
}

bool RedundancyEliminationPass::Equivalent(IRInstruction* q, IRBlock* block, uint32_t r,
                                           bool typed) {
    if (!q->IsEquivalentTo(r, typed, keepMoveTypes_ != 0, useDefTable)) return false;
    IRInstruction* d = useDefTable->GetDefiningInstruction(r);
    if (d == nullptr) return false;
    if (d->block == block) return true;
    return restrictedMode_ == 0 && q->IsPureFullWriteComputation() &&
           DominatesBlock(d->block, block);
}

CompilerStatus RedundancyEliminationPass::Rewrite(IRInstruction* q, uint32_t r) {
    // Two partial writes cannot keep the channels of one value: each
    // overwrites the register of the value it reads as a tied source.
    if (q->destinationCount != 0 && KeptByPartialWrite(q->Destination(0).value) &&
        KeptByPartialWrite(r)) {
        return kStatusOk;
    }
    // A message result read only by a split: q's own split takes the
    // registers of R's split. That holds only when q's one reader is a split
    // of the same shape; any other reader (an operation on the result's
    // first register) reads R in q's place.
    IRInstruction* target = q;
    IRInstruction* splitter = nullptr;
    if ((q->kindId == 18 || q->kindId == 24) && useDefTable->CountUses(r) == 1 &&
        q->destinationCount != 0) {
        IRInstruction* u = useDefTable->GetUse(r, 0);
        if (u != nullptr && u->kindId == 2 &&
            useDefTable->CountUses(q->Destination(0).value) == 1) {
            IRInstruction* p = useDefTable->GetUse(q->Destination(0).value, 0);
            if (p == nullptr) return kStatusOutOfMemory;
            if (p->kindId == u->kindId && p->opcode == u->opcode &&
                p->AllDestinationCount() == u->AllDestinationCount()) {
                p->removed = 1;
                target = p;
                splitter = u;
            }
        }
    }
    CompilerStatus status = kStatusOk;
    uint32_t running = r;
    bool handledAny = false;
    for (uint32_t i = 0; i < target->AllDestinationCount() && StatusSucceeded(status); ++i) {
        const IROperand& destination = target->Destination(i);
        if (destination.registerCount == 0 ||
            (i < target->destinationCount && target->IsFixedRegisterDestination(i))) {
            if (handledAny) ++running;
            continue;
        }
        const uint32_t to = splitter != nullptr && i < splitter->AllDestinationCount()
                                ? splitter->Destination(i).value
                                : running;
        if (useDefTable->CountUses(destination.value) != 0) {
            ++changeCount;
            status = ReplaceAllUses(destination.value, to);
        }
        handledAny = true;
        ++running;
    }
    if (!StatusSucceeded(status)) return status;
    status = target->UnregisterFromUseDefTable(useDefTable);
    target->removed = 1;
    return status;
}

// Whether a partial write reads the value as its tied source.
bool RedundancyEliminationPass::KeptByPartialWrite(uint32_t value) {
    for (uint32_t k = useDefTable->CountUses(value); k-- > 0;) {
        IRInstruction* u = useDefTable->GetUse(value, k);
        if (u == nullptr) continue;
        for (uint32_t s = u->FirstTiedSource(); s < u->sourceCount; ++s)
            if (u->Source(s).registerCount != 0 && !u->Source(s).IsImmediate() &&
                u->Source(s).value == value)
                return true;
    }
    return false;
}

// Whether a partial write keeps channels of the copy (reads it as a tied
// source) while the copied value has readers besides the copy. Renaming the
// tied source to the copied value would make the partial write overwrite a
// register that is still read, so such a copy stays.
bool RedundancyEliminationPass::TiedToSharedSource(IRInstruction* q) {
    return useDefTable->CountUses(q->Source(0).value) > 1 &&
           KeptByPartialWrite(q->Destination(0).value);
}

CompilerStatus RedundancyEliminationPass::ProcessBlock(IRBlock* block, ValueKeyMap* map) {
    const BackEndProgram* source = program->program;
    const ILOptimizer* optimizer = source != nullptr ? source->GetParent() : nullptr;
    const bool clientMode3 = optimizer != nullptr && optimizer->GetClientMode() == 3;
    CompilerStatus status = kStatusOk;
    IRPosition node = block->Begin();
    while (node != block->End() && StatusSucceeded(status)) {
        IRInstruction* q = node->instruction;
        const bool isMove = q->opcode == 18 || q->opcode == 19;
        if (restrictedMode_ == 0 && (q->flags & kPinnedFlag) == 0 && q->destinationCount != 0 &&
            q->sourceCount != 0 && !q->Source(0).IsImmediate() && (isMove || IsPlainCopy(q)) &&
            !TiedToSharedSource(q)) {
            status = ReplaceAllUses(q->Destination(0).value, q->Source(0).value);
            q->removed = 1;
            node = IRBlock::EraseMarkedAndAdvance(block, node);
            continue;
        }
        const bool typed = IsTypedMove(q->opcode);
        if ((restrictedMode_ == 0 || typed) && q->IsPureComputation() &&
            !(q->opcode == 604 && clientMode3)) {
            uint32_t key = 0;
            q->ComputeHash(typed, keepMoveTypes_ != 0, &key);
            uint32_t r = 0;
            if (!map->Find(key, &r)) {
                if (!map->Insert(key, ValueRegister(q))) return kStatusOutOfMemory;
            } else if (!Equivalent(q, block, r, typed)) {
                if (candidateLists.size() <= r) candidateLists.resize(r + 1);
                std::vector<uint32_t>& list = candidateLists[r];
                uint32_t found = 0;
                bool any = false;
                for (uint32_t candidate : list) {
                    if (Equivalent(q, block, candidate, typed)) {
                        found = candidate;
                        any = true;
                        break;
                    }
                }
                if (any) {
                    status = Rewrite(q, found);
                } else if (const uint32_t own = ValueRegister(q); own != 0) {
                    list.push_back(own);
                }
            } else {
                status = Rewrite(q, r);
            }
        }
        node = IRBlock::EraseMarkedAndAdvance(block, node);
    }
    return status;
}

CompilerStatus RedundancyEliminationPass::Run(uint8_t keepMoveTypes, uint32_t restrictedMode) {
    keepMoveTypes_ = keepMoveTypes;
    restrictedMode_ = restrictedMode;
    try {
        return VisitGraphs([&](ControlFlowGraph* graph) {
            // Each instruction enters at most one key: a table sized for
            // the function's instructions never grows during the walk.
            uint32_t instructions = 0;
            for (uint32_t b = 0; b < graph->BlockCount(); ++b)
                if (IRBlock* block = graph->Block(b)) instructions += block->InstructionCount();
            ValueKeyMap map;
            if (!map.Reserve(instructions)) return kStatusOutOfMemory;
            if (graph->entry == nullptr) return kStatusOk;
            ChunkedPointerStack<IRBlock> stack;
            if (!stack.Push(graph->entry)) return kStatusOutOfMemory;
            CompilerStatus status = kStatusOk;
            while (!stack.Empty() && StatusSucceeded(status)) {
                IRBlock* block = stack.Pop();
                status = ProcessBlock(block, &map);
                // The last child is visited first.
                for (uint32_t c = 0; c < block->dominatorChildren.count; ++c)
                    if (!stack.Push(block->dominatorChildren.data[c])) return kStatusOutOfMemory;
            }
            return status;
        });
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
}

CompilerStatus CreateRedundancyEliminationPass(IRProgram* program,
                                               RedundancyEliminationPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseRedundancyEliminationPass(RedundancyEliminationPass** holder) {
    ReleaseBackEndPass(holder);
}
