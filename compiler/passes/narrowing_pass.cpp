// Narrowing: the mark fixed point over the post-order blocks, then the
// rewrite of every remaining candidate and of its readers.
#include "compiler/passes/narrowing_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint32_t kNarrowProducerOpcode = 817;

bool IsPhi(const IRInstruction* i) {
    return i->opcode == kIROpcodeMergeA || i->opcode == kIROpcodeMergeB;
}

bool IsMove(const IRInstruction* i) {
    return i->opcode == kIROpcodeMove || i->opcode == kIROpcodeMoveAlt;
}

}  // namespace

void NarrowInstruction(IRInstruction* i) {
    i->simdWidth = 8;
    for (uint32_t d = 0; d < i->AllDestinationCount(); ++d)
        if (i->Destination(d).registerCount > 1) i->Destination(d).registerCount = 1;
    for (uint32_t e = 0; e < i->extraSourceCount; ++e)
        if (i->ExtraSource(e).registerCount > 1) i->ExtraSource(e).registerCount = 1;
    for (uint32_t s = 0; s < i->sourceCount; ++s) {
        const IROperand& o = i->Source(s);
        if (o.registerCount != 0 && !o.IsImmediate())
            i->SetSourceRegister(s, o.value, o.subRegister);
    }
    i->flags |= kVisitedFlag;
    NarrowMark(i) = 2;
}

uint32_t NarrowingPass::ReservedRegister() const {
    const uint32_t r = registerLayout->reserved;
    return r < registerLayout->PayloadRegisterLimit() ? r : 0;
}

CompilerStatus NarrowingPass::DropUnsupportedMarks(IRBlock* block, bool* changed) {
    const uint32_t reserved = ReservedRegister();
    for (IRPosition n = block->instructions.sentinel.previous; n != block->End(); n = n->previous) {
        IRInstruction* i = n->instruction;
        const auto marked = [&](const IROperand& o) {
            IRInstruction* d = useDefTable->GetDefiningInstruction(o.value);
            return d != nullptr && NarrowMark(d) == 1;
        };
        if (NarrowMark(i) == 1) {
            bool keep = true;
            for (uint32_t e = 0; e < i->extraSourceCount && keep; ++e) {
                const IROperand& o = i->ExtraSource(e);
                if (o.registerCount != 0 && !marked(o)) keep = false;
            }
            for (uint32_t s = 0; s < i->sourceCount && keep; ++s) {
                const IROperand& o = i->Source(s);
                if (o.registerCount == 0 || (o.flags & (kOperandScalar | kOperandImmediate)) != 0)
                    continue;
                if (i->kindId == 42) {
                    if (o.value == reserved) continue;
                    IRInstruction* d = useDefTable->GetDefiningInstruction(o.value);
                    if (d != nullptr && d->opcode == kNarrowProducerOpcode) continue;
                }
                if (!marked(o)) keep = false;
            }
            if (!keep) {
                NarrowMark(i) = 0;
                *changed = true;
            }
        }
        // A reader that cannot take a narrowed value keeps its producers wide.
        if (!i->IsOpcodeGroup11() || ((IsMove(i) || IsPhi(i)) && NarrowMark(i) != 1)) {
            for (uint32_t s = i->AllSourceCount(); s-- > 0;) {
                const IROperand& o = i->Source(s);
                if (o.registerCount == 0 || o.IsImmediate()) continue;
                IRInstruction* d = useDefTable->GetDefiningInstruction(o.value);
                if (d != nullptr && NarrowMark(d) != 0) {
                    NarrowMark(d) = 0;
                    *changed = true;
                }
            }
        }
    }
    return kStatusOk;
}

CompilerStatus NarrowingPass::NarrowBlock(IRBlock* block) {
    CompilerStatus status = kStatusOk;
    IRPosition node = block->Begin();
    while (node != block->End() && StatusSucceeded(status)) {
        IRInstruction* i = node->instruction;
        bool readers = true;
        if (NarrowMark(i) == 1) {
            const uint8_t width = i->simdWidth;
            if (i->kindId == 16 || IsMove(i) || i->kindId == 42) {
                NarrowInstruction(i);
                if (width > 8) {
                    ++changeCount;
                    readers = false;
                }
            } else if (IsPhi(i)) {
                if (i->destinationCount != 0 && i->Destination(0).registerCount > 1) {
                    for (uint32_t s = 0; s < i->sourceCount; ++s)
                        if (i->Source(s).registerCount != 0) i->Source(s).registerCount = 1;
                    i->Destination(0).registerCount = 1;
                }
                NarrowMark(i) = 2;
                readers = false;
            } else if (i->opcode >= 41 && i->opcode <= 43) {
                if (i->destinationCount != 0 && i->Destination(0).registerCount > 1) {
                    status = i->UnregisterFromUseDefTable(useDefTable);
                    if (!StatusSucceeded(status)) return status;
                    for (uint32_t s = 0; s < i->sourceCount; ++s)
                        if (i->Source(s).registerCount != 0) i->Source(s).registerCount = 1;
                    i->Destination(0).registerCount = 1;
                    status = i->RegisterInUseDefTable(useDefTable);
                }
            } else {
                return kStatusFailed;
            }
        }
        for (uint32_t s = 0; readers && s < i->sourceCount && StatusSucceeded(status); ++s) {
            const IROperand& o = i->Source(s);
            if (o.registerCount < 2 || o.IsImmediate()) continue;
            IRInstruction* d = useDefTable->GetDefiningInstruction(o.value);
            if (d != nullptr && NarrowMark(d) != 0) {
                status = i->UnregisterFromUseDefTable(useDefTable);
                if (!StatusSucceeded(status)) break;
                i->SetSourceRegister(s, o.value, o.subRegister);
                status = i->RegisterInUseDefTable(useDefTable);
                ++changeCount;
            } else if (d == nullptr && IsPhi(i) && NarrowMark(i) != 0) {
                i->removed = 1;
                ++changeCount;
            }
        }
        node = IRBlock::EraseMarkedAndAdvance(block, node);
    }
    return status;
}

CompilerStatus NarrowingPass::Run() {
    return VisitGraphs([&](ControlFlowGraph* graph) {
        for (bool changed = true; changed;) {
            changed = false;
            for (uint32_t j = graph->backwardOrder.size; j-- > 0;) {
                IRBlock* block = graph->FindBlockById(graph->backwardOrder.data[j]);
                if (block == nullptr) return kStatusFailed;
                DropUnsupportedMarks(block, &changed);
            }
        }
        CompilerStatus status = kStatusOk;
        for (uint32_t b = 0; b < graph->BlockCount() && StatusSucceeded(status); ++b)
            status = NarrowBlock(graph->Block(b));
        return status;
    });
}

CompilerStatus CreateNarrowingPass(IRProgram* program, NarrowingPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseNarrowingPass(NarrowingPass** holder) {
    ReleaseBackEndPass(holder);
}
