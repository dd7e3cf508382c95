#include "compiler/passes/kind42_lowering_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/translate/il_translator.h"

CompilerStatus Kind42LoweringPass::LowerPairInstructionsInBlock(IRBlock* block, uint8_t* changed) {
    for (IRPosition node = block->Begin(); node != block->End();) {
        IRInstruction* instruction = node->instruction;
        // Instructions a hook inserts after the cursor are not visited.
        const IRPosition next = node->next;
        IRPosition cursor = node;
        CompilerStatus status = kStatusOk;
        if (instruction->IsKind42Opcode819())
            status = translator->LowerInstructionA(&cursor, registerLayout, block, changed);
        else if (instruction->IsKind42Opcode820())
            status = translator->LowerInstructionB(&cursor, registerLayout, block, changed);
        if (!StatusSucceeded(status)) return status;
        node = next;
    }
    return kStatusOk;
}

CompilerStatus Kind42LoweringPass::LowerPairInstructions(uint8_t* changed) {
    for (uint32_t f = 0; f < FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
            IRBlock* block = graph->Block(b);
            if (block == nullptr) continue;
            const CompilerStatus status = LowerPairInstructionsInBlock(block, changed);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus Kind42LoweringPass::LowerGroupInstructionsInBlock(IRBlock* block, uint8_t* changed) {
    for (IRPosition node = block->Begin(); node != block->End();) {
        const IRPosition next = node->next;
        if (!node->instruction->IsKind42OpcodeGroup()) {
            node = next;
            continue;
        }
        IRPosition cursor = node;
        const CompilerStatus status =
            translator->LowerInstructionC(&cursor, useDefTable, registerLayout, block, changed);
        // The instruction goes also when its hook failed.
        block->EraseInstruction(cursor);
        ++changeCount;
        if (!StatusSucceeded(status)) return status;
        node = next;
    }
    return kStatusOk;
}

CompilerStatus Kind42LoweringPass::LowerGroupInstructions(uint8_t* changed) {
    for (uint32_t f = FunctionCount(); f-- > 0;) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph) || graph == nullptr) continue;
        for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
            IRBlock* block = graph->Block(b);
            if (block == nullptr) continue;
            const CompilerStatus status = LowerGroupInstructionsInBlock(block, changed);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus Kind42LoweringPass::Run(uint8_t* changed) {
    const CompilerStatus status = LowerPairInstructions(changed);
    if (!StatusSucceeded(status)) return status;
    return LowerGroupInstructions(changed);
}

CompilerStatus CreateKind42LoweringPass(IRProgram* program, Kind42LoweringPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseKind42LoweringPass(Kind42LoweringPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunKind42Lowering(IRProgram* program, uint8_t* changed) {
    return RunBackEndPass<Kind42LoweringPass>(
        program, [changed](Kind42LoweringPass* p) { return p->Run(changed); });
}
