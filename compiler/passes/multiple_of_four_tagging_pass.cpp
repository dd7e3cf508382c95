#include "compiler/passes/multiple_of_four_tagging_pass.h"

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/bit_set.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/register_layout.h"

namespace {

// Calls visit(instruction) for every instruction of every function, block
// and list position in order, until visit answers false.
template <typename Visit>
void VisitInstructions(BackEndPass* pass, Visit visit) {
    for (uint32_t f = 0; f < pass->FunctionCount(); ++f) {
        ControlFlowGraph* graph = nullptr;
        if (!pass->FunctionGraph(f, &graph) || graph == nullptr) continue;
        for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
            IRBlock* block = graph->Block(b);
            if (block == nullptr) continue;
            for (IRPosition n = block->Begin(); n != block->End(); n = n->next)
                if (!visit(n->instruction)) return;
        }
    }
}

}  // namespace

CompilerStatus MultipleOfFourTaggingPass::Run() {
    const uint8_t* options =
        program->program != nullptr ? program->program->GetCompileOptions() : nullptr;
    const auto option = [options](uint32_t byte) { return options != nullptr && options[byte]; };
    // Each group has its own switch and otherwise follows the common one.
    const bool groupA =
        option(kEnablePayloadRegisterPassFirst) || option(kEnablePayloadRegisterPass);
    const bool groupB =
        option(kEnablePayloadRegisterPassSecond) || option(kEnablePayloadRegisterPass);
    if (registerLayout == nullptr) return kStatusFailed;
    const uint32_t ilRegisters = registerLayout->fixedRegisterCount;
    const uint32_t total = ilRegisters + registerLayout->registersAfterPayload;
    BitSet notMultiple;
    notMultiple.Resize(total);
    if (notMultiple.Size() != total) return kStatusOutOfMemory;
    if (!groupA && !groupB) return kStatusOk;
    for (uint32_t r = 0; r < ilRegisters; ++r) notMultiple.SetBit(r);

    // Every sweep only adds bits: at most one sweep per register, plus one.
    uint32_t changedInSweep = 1;
    while (changedInSweep != 0) {
        changedInSweep = 0;
        VisitInstructions(this, [&](IRInstruction* instruction) {
            instruction->AddDestinationsToRegisterSet(4, &notMultiple, &changedInSweep);
            return true;
        });
    }

    CompilerStatus status = kStatusOk;
    VisitInstructions(this, [&](IRInstruction* instruction) {
        const bool tagged = (groupA && instruction->IsKind42Opcode819()) ||
                            (groupB && instruction->IsKind42Opcode820());
        if (!tagged) return true;
        status = instruction->MarkMultipleOfFour(&notMultiple);
        return StatusSucceeded(status);
    });
    return status;
}

CompilerStatus CreateMultipleOfFourTaggingPass(IRProgram* program,
                                               MultipleOfFourTaggingPass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseMultipleOfFourTaggingPass(MultipleOfFourTaggingPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunMultipleOfFourTagging(IRProgram* program) {
    return RunBackEndPass<MultipleOfFourTaggingPass>(
        program, [](MultipleOfFourTaggingPass* p) { return p->Run(); });
}
