#include "compiler/backend/back_end_program.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/ir_encoder.h"

CompilerStatus ControlFlowGraph::EmitFunction(IREmitter* emitter) {
    for (uint32_t i = 0; i < blocks.count; ++i) {
        const CompilerStatus status = blocks.data[i]->EncodeInstructions(emitter);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus IRProgram::EmitNativeCode(IREmitter* emitter) {
    emitter->ResetCodeBuffer();
    if (functions.count == 0) return kStatusOk;
    const bool tessControl = program != nullptr && program->GetProgramType() == kProgramTessControl;
    uint32_t label = UINT32_MAX;
    bool labelTaken = false;
    CompilerStatus status = kStatusOk;
    for (uint32_t i = 0; i < functions.count; ++i) {
        IRFunction* function = functions.data[i];
        status = function != nullptr && function->graph != nullptr
                     ? function->graph->EmitFunction(emitter)
                     : kStatusOk;
        status &= 3u;
        if (i == 0 && functions.count > 1 && StatusSucceeded(status)) {
            if (tessControl) {
                label = emitter->NewLabel();
                labelTaken = true;
                status = emitter->EmitJumpToLabel(label) & 3u;
            } else if (backendContext != nullptr && backendContext->CapabilityBit(33, 2)) {
                status = emitter->EmitEndOfMain() & 3u;
            }
        }
        if (!StatusSucceeded(status)) return status;
    }
    if (labelTaken) {
        if (label >= 0x10000 && label != UINT32_MAX) return emitter->PlaceLabel(label);
        return kStatusFailed;
    }
    return status;
}
