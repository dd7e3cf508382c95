// Forwarding of opcode 27-29 copies over every block in block-array order.
#include "compiler/passes/copy_forwarding.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_instruction.h"

CompilerStatus Opcode27To29Forwarding::ForwardInBlock(IRBlock* block) {
    CompilerStatus status = kStatusOk;
    IRPosition node = block->Begin();
    while (node != block->End() && StatusSucceeded(status)) {
        IRInstruction* c = node->instruction;
        if (c->opcode < 27 || c->opcode > 29 || c->destinationCount == 0 || c->sourceCount == 0) {
            node = node->next;
            continue;
        }
        uint8_t allReplaced = 0;
        status = RedirectRegisterUses(c->Destination(0).value, c->Source(0).value,
                                      c->Source(0).subRegister, c->opcode == 29, &allReplaced);
        if (StatusSucceeded(status) && allReplaced != 0) {
            ++changeCount;
            c->removed = 1;
            node = IRBlock::EraseMarkedAndAdvance(block, node);
        } else {
            node = node->next;
        }
    }
    return status;
}

CompilerStatus Opcode27To29Forwarding::Run() {
    CompilerStatus status = VisitGraphs([&](ControlFlowGraph* graph) {
        CompilerStatus s = kStatusOk;
        for (uint32_t b = 0; b < graph->BlockCount() && StatusSucceeded(s); ++b)
            s = ForwardInBlock(graph->Block(b));
        return s;
    });
    if (changeCount != 0) RemoveDeadCode();
    return status;
}

CompilerStatus CreateOpcode27To29Forwarding(IRProgram* program, uint32_t,
                                            Opcode27To29Forwarding** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseOpcode27To29Forwarding(Opcode27To29Forwarding** holder) {
    ReleaseBackEndPass(holder);
}
