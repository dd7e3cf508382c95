#include "compiler/passes/surface_message_split_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_kind24.h"
#include "compiler/ir/ir_kind25.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/ir/register_layout.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/il_translator.h"

namespace {

constexpr uint32_t kTagBuilt = 0xFFFFFFFFu;

bool LaterFamily(const CompilerPlatformRecord& platform) {
    const uint32_t f = platform.CoreFamily();
    return f == 11 || f == 12 || f == kNextCoreFamily;
}

}  // namespace

bool SurfaceMessageSplitPass::ConstantCoordinates(IRInstruction* access, uint32_t n, bool* tagged) {
    *tagged = false;
    if (n > access->sourceCount) return false;
    for (uint32_t s = 0; s < n; ++s) {
        const IROperand& o = access->Source(s);
        if (o.IsImmediate()) continue;
        IRInstruction* p =
            o.registerCount != 0 ? useDefTable->GetDefiningInstruction(o.value) : nullptr;
        if (p == nullptr || p->kindScratchWord == kTagBuilt || p->kindId != 16 ||
            !p->IsImmediateLoad())
            return false;
        if (p->kindScratchWord != 0) *tagged = true;
    }
    return true;
}

CompilerStatus SurfaceMessageSplitPass::SplitInBlock(IRBlock* block) {
    const bool kill = translator != nullptr && translator->HasKillInstruction(0, 0, 0, nullptr, 0);
    CompilerStatus status = kStatusOk;
    for (IRPosition node = block->Begin(); node != block->End() && StatusSucceeded(status);) {
        // What a split places after the access is not visited.
        const IRPosition next = node->next;
        IRInstruction* i = node->instruction;
        uint32_t n = 0;
        bool tagged = false, split = false;
        if (i->kindId == 24) {
            auto* access = static_cast<Kind24Instruction*>(i);
            n = access->GetCoordinateCount();
            if ((i->opcode == 513 || i->opcode == 514) && access->IsSplitRequested() != 0) {
                split = true;
            } else if (!kill && n != 0 &&
                       !((i->opcode == 450 || i->opcode == 451) && LaterFamily(platform))) {
                split = ConstantCoordinates(i, n, &tagged);
            }
        } else if (i->kindId == 25 && kill) {
            n = static_cast<Kind25Instruction*>(i)->GetCoordinateCount();
            split = n != 0 && ConstantCoordinates(i, n, &tagged);
        }
        if (split) status = Split(block, node, n, tagged);
        node = next;
    }
    return status;
}

CompilerStatus SurfaceMessageSplitPass::Split(IRBlock* block, IRPosition position, uint32_t n,
                                              bool tagged) {
    IRInstruction* i = position->instruction;
    CompilerStatus status = i->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    const bool immediate = n < i->sourceCount && i->Source(n).IsImmediate();
    const uint32_t value = n < i->sourceCount ? i->Source(n).value : 0;
    // Fresh registers continue the layout's numbering.
    SingleChannelLoweringCounters counters;
    counters.registerCount =
        registerLayout->fixedRegisterCount + registerLayout->registersAfterPayload;
    // A fragment program's reductions count the pixels of each half's
    // pixel mask, the register its messages take their header from.
    if (const auto* fragment = dynamic_cast<const FragmentProgramTranslator*>(translator)) {
        for (uint32_t half = 0; half < 2; ++half)
            counters.halfMaskRegister[half] = fragment->RowPayloadHeader(half);
    }
    const uint32_t first = counters.registerCount;
    IRInstruction *a = nullptr, *b = nullptr, *c = nullptr;
    const bool surface = i->kindId == 24;
    status = surface ? static_cast<Kind24Instruction*>(i)->LowerToSingleChannel(&counters, &a, &b,
                                                                                &c, platform)
                     : static_cast<Kind25Instruction*>(i)->LowerToSingleChannel(&counters, &a, &c,
                                                                                platform);
    registerLayout->registersAfterPayload += counters.registerCount - first;
    if (StatusSucceeded(status) && a != nullptr) {
        ++changeCount;
        // The set-up and the reduction go before the access, the result's
        // rebuilding after it.
        bool placed[3] = {false, false, false};
        CompilerStatus placement = kStatusOk;
        if (c != nullptr) {
            placement = block->InsertInstructionBefore(position, c);
            placed[2] = StatusSucceeded(placement);
        }
        if (StatusSucceeded(placement)) {
            placement = block->InsertInstructionBefore(position, a);
            placed[0] = StatusSucceeded(placement);
        }
        if (StatusSucceeded(placement) && b != nullptr) {
            IRPosition after = position;
            placement = block->InsertInstructionAfter(&after, b);
            placed[1] = StatusSucceeded(placement);
        }
        if (!StatusSucceeded(placement)) {
            if (surface)
                static_cast<Kind24Instruction*>(i)->RestoreFromSingleChannel(a, b, immediate,
                                                                             value);
            else
                static_cast<Kind25Instruction*>(i)->RestoreFromSingleChannel(a, immediate, value);
            IRInstruction* pieces[3] = {a, b, c};
            for (uint32_t k = 0; k < 3; ++k) {
                if (pieces[k] == nullptr) continue;
                if (placed[k])
                    pieces[k]->removed = 1;
                else
                    ReleaseInstructionReference(&pieces[k]);
            }
            status = placement;
        } else if (tagged) {
            for (uint32_t s = 0; s < n; ++s) {
                const IROperand& o = i->Source(s);
                if (o.IsImmediate() || o.registerCount == 0) continue;
                IRInstruction* p = useDefTable->GetDefiningInstruction(o.value);
                if (p != nullptr && p->kindScratchWord != 0 && p->kindId == 16 &&
                    p->IsImmediateLoad())
                    p->flags |= kVisitedFlag;
            }
        }
    }
    const CompilerStatus registered = i->RegisterInUseDefTable(useDefTable);
    return StatusSucceeded(status) ? registered : status;
}

CompilerStatus SurfaceMessageSplitPass::Run() {
    CompilerStatus status = kStatusOk;
    for (uint32_t f = FunctionCount(); f-- > 0 && StatusSucceeded(status);) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        for (uint32_t k = graph->forwardOrder.size; k-- > 0 && StatusSucceeded(status);) {
            const uint32_t id = graph->forwardOrder.data[k];
            IRBlock* block = id < graph->BlockCount() ? graph->Block(id) : nullptr;
            if (block == nullptr) return kStatusFailed;
            status = SplitInBlock(block);
        }
    }
    if (StatusSucceeded(status) && changeCount != 0) return RemoveDeadCode();
    return status;
}

CompilerStatus CreateSurfaceMessageSplitPass(IRProgram* program, SurfaceMessageSplitPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseSurfaceMessageSplitPass(SurfaceMessageSplitPass** holder) {
    ReleaseBackEndPass(holder);
}
