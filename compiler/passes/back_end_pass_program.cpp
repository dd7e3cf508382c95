// Operations of the pass frame that read the IR program: construction, the
// block walk and the use redirection (which reads a back-end option).
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/back_end_pass.h"

namespace {

// Back-end option byte 38 bit 3: the tied source of a source-swappable
// instruction may be rewritten.
bool MayRewriteSwappableTiedSource(const IRProgram* program) {
    const BackendContext* context = program->backendContext;
    return context != nullptr && context->CapabilityBit(38, 3);
}

bool RefusesRedirection(IRInstruction* user) {
    switch (user->opcode) {
        case 18:
        case 19:
        case 27:
        case 28:
        case 29:
        case 1036:
        case 1037:
            return true;
        default:
            break;
    }
    if (user->kindId == 1 || user->kindId == 2 || user->kindId == 33) return true;
    return user->IsOpcodeGroup24() || user->IsOpcodeGroup21() || user->IsKind0Opcode31() ||
           user->IsKind0Opcode30();
}

// True when source i is the tied source of some register of a destination.
bool IsTiedSourceOfDestination(IRInstruction* user, uint32_t i) {
    for (uint32_t d = 0; d < user->AllDestinationCount(); ++d) {
        const uint32_t registers = user->Destination(d).registerCount;
        for (uint32_t c = 0; c < (registers == 0 ? 1u : registers); ++c) {
            uint32_t source = UINT32_MAX;
            uint32_t word = 0;
            if (user->FindTiedSource(d, c, &source, &word) != 0 && source == i) return true;
        }
    }
    return false;
}

}  // namespace

BackEndPass::BackEndPass(IRProgram* program)
    : program(program),
      useDefTable(program->useDefTable),
      translator(program->translator),
      registerLayout(program->registerLayout),
      arena(&program->arena),
      platform(program->platform) {}

uint32_t BackEndPass::FunctionCount() const {
    return program->FunctionCount();
}

bool BackEndPass::FunctionGraph(uint32_t i, ControlFlowGraph** graph) const {
    IRFunction* function = program->Function(i);
    if (function == nullptr) return false;
    *graph = function->graph;
    return true;
}

CompilerStatus BackEndPass::ForEachBlock(BlockOperation operation) {
    return VisitGraphs([&](ControlFlowGraph* graph) -> CompilerStatus {
        CompilerStatus status = kStatusOk;
        const uint32_t n = graph->backwardOrder.size;
        for (uint32_t j = 0; j < n; ++j) {
            const uint32_t id =
                graph->backwardOrder.data == nullptr ? 0 : graph->backwardOrder.data[n - 1 - j];
            IRBlock* block = graph->FindBlockById(id);
            if (block == nullptr) return kStatusFailed;
            status = (this->*operation)(block);
            if (!StatusSucceeded(status)) return status;
        }
        return status;
    });
}

CompilerStatus BackEndPass::RedirectRegisterUses(uint32_t r, uint32_t s, uint8_t v, bool valueMode,
                                                 uint8_t* allReplaced) {
    *allReplaced = 1;
    return VisitUsesBackwards(r, [&](IRInstruction* user, CompilerStatus* status) {
        if (RefusesRedirection(user)) {
            *allReplaced = 0;
            return;
        }
        for (uint32_t i = user->sourceCount; i-- > 0 && StatusSucceeded(*status);) {
            IROperand& source = user->Source(i);
            if (source.registerCount == 0 || source.IsImmediate() || source.value != r) continue;
            if (!user->IsNonCopyInstruction() && (source.flags & kOperandScalar) == 0) {
                *allReplaced = 0;
                continue;
            }
            if (user->ReadsOldDestinationValue() && user->AllDestinationCount() != 0 &&
                IsTiedSourceOfDestination(user, i) &&
                !(user->CanSwapSources() && MayRewriteSwappableTiedSource(program))) {
                *allReplaced = 0;
                continue;
            }
            if (i >= user->FirstTiedSource()) {
                *allReplaced = 0;
                continue;
            }
            if (!valueMode) {
                user->UnregisterSourceUse(i, useDefTable);
                user->SetSourceRegister(i, s, v);
                *status = useDefTable->AddUse(s, user);
                continue;
            }
            const bool broadcast = source.Select(0) == source.Select(1) &&
                                   source.Select(1) == source.Select(2) &&
                                   source.Select(2) == source.Select(3);
            if (((user->opcode == 180 || user->opcode == 206) && !broadcast) ||
                (user->opcode == 159 && v != 0 && v != 4)) {
                *allReplaced = 0;
                continue;
            }
            user->UnregisterFromUseDefTable(useDefTable);
            user->SetSourceValue(i, s, v);
            *status = user->RegisterInUseDefTable(useDefTable);
        }
    });
}

CompilerStatus CreateDeadCodeEliminationPass(IRProgram* program, DeadCodeEliminationPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseDeadCodeEliminationPass(DeadCodeEliminationPass** holder) {
    ReleaseBackEndPass(holder);
}
