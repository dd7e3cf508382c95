#include "compiler/passes/instruction_simplification_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/constant_value_map.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/simplify_context.h"

CompilerStatus OfferSimplification(IRInstruction* instruction, IRInstruction** out,
                                   IRUseDefTable* table, ConstantValueMap* constants,
                                   RegisterLayout* layout, InstructionSimplificationPass* pass,
                                   SimplifyContext* context) {
    *out = nullptr;
    context->programModeMask = pass->GetProgramModeMask();
    context->layout = layout;
    const CompilerStatus status = instruction->Simplify(out, table, constants, context);
    // Replacements that dropped a known-true predicate want a clean-up pass.
    pass->followUpCount += context->replacementCount;
    return status;
}

CompilerStatus InstructionSimplificationPass::SimplifyBlock(IRBlock* block,
                                                            ConstantValueMap* constants) {
    for (IRPosition node = block->Begin(); node != block->End(); node = node->next) {
        IRInstruction* instruction = node->instruction;
        IRInstruction* replacement = nullptr;
        SimplifyContext context;
        const CompilerStatus status = OfferSimplification(
            instruction, &replacement, useDefTable, constants, registerLayout, this, &context);
        if (!StatusSucceeded(status) || replacement == nullptr) {
            for (uint32_t i = 0; i < context.precedingCount; ++i)
                ReleaseInstructionReference(&context.preceding[i]);
            if (!StatusSucceeded(status)) {
                ReleaseInstructionReference(&replacement);
                return status;
            }
            continue;
        }
        ++changeCount;
        // The steps that compute the replacement's sources go before it, in
        // order; the block takes their references.
        CompilerStatus swap = kStatusOk;
        for (uint32_t i = 0; i < context.precedingCount; ++i) {
            if (StatusSucceeded(swap))
                swap = block->InsertInstructionBefore(node, context.preceding[i]);
            else
                ReleaseInstructionReference(&context.preceding[i]);
        }
        if (StatusSucceeded(swap)) swap = instruction->UnregisterFromUseDefTable(useDefTable);
        if (StatusSucceeded(swap)) swap = replacement->RegisterInUseDefTable(useDefTable);
        // The block's node and, for a phi, its merge entry take the
        // replacement's reference; the block's reference to the old one goes.
        node->instruction = replacement;
        replacement->block = block;
        for (IRPosition m = block->merges.Begin(); m != block->merges.End(); m = m->next)
            if (m->instruction == instruction) m->instruction = replacement;
        ReleaseInstructionReference(&instruction);
        if (!StatusSucceeded(swap)) return swap;
    }
    return kStatusOk;
}

CompilerStatus InstructionSimplificationPass::Run() {
    CompilerStatus status = kStatusOk;
    for (uint32_t f = FunctionCount(); f-- > 0 && StatusSucceeded(status);) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        ConstantValueMap* constants = nullptr;
        if (!StatusSucceeded(CreateConstantValueMap(&constants))) return kStatusOutOfMemory;
        for (uint32_t k = graph->forwardOrder.size; k-- > 0 && StatusSucceeded(status);) {
            IRBlock* block = graph->FindBlockById(graph->forwardOrder.data[k]);
            status = block == nullptr ? kStatusFailed : SimplifyBlock(block, constants);
        }
        ReleaseConstantValueMap(&constants);
    }
    return status;
}

CompilerStatus CreateInstructionSimplificationPass(IRProgram* program,
                                                   InstructionSimplificationPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseInstructionSimplificationPass(InstructionSimplificationPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunInstructionSimplification(IRProgram* program, uint32_t* changes,
                                            uint32_t* followUps) {
    return RunBackEndPass<InstructionSimplificationPass>(
        program, [&](InstructionSimplificationPass* p) {
            const CompilerStatus status = p->Run();
            *changes = p->changeCount;
            *followUps = p->followUpCount;
            return status;
        });
}
