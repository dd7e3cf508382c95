#include "compiler/passes/register_pressure_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/register_units.h"
#include "compiler/passes/sparse_set.h"

CompilerStatus RegisterPressurePass::Run(uint32_t* maximumLive, uint32_t* maximumOperands) {
    *maximumLive = 0;
    *maximumOperands = 0;
    const uint32_t total =
        registerLayout->fixedRegisterCount + registerLayout->registersAfterPayload;
    for (uint32_t i = 0; i < FunctionCount(); ++i) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(i, &graph) || graph == nullptr) continue;
        SparseSet live;
        live.Resize(total);
        if (live.Universe() != total) return kStatusOutOfMemory;
        for (uint32_t b = graph->BlockCount(); b-- > 0;)
            MeasureBlock(graph->Block(b), &live, maximumLive, maximumOperands);
    }
    return kStatusOk;
}

CompilerStatus RegisterPressurePass::MeasureBlock(IRBlock* block, SparseSet* live,
                                                  uint32_t* maximumLive,
                                                  uint32_t* maximumOperands) {
    live->Clear();
    uint32_t c = 0;
    const BitSet& out = LiveOutRegular(block);
    for (uint32_t r = out.FindNextSetBit(0); r < out.Size(); r = out.FindNextSetBit(r + 1)) {
        AddLiveRegister(live, r);
        c += RegisterUnits(useDefTable, r);
    }
    uint32_t a = c;
    for (IRPosition n = block->instructions.sentinel.previous; n != block->End(); n = n->previous) {
        IRInstruction* i = n->instruction;
        if (i->opcode == kIROpcodeMergeA || i->opcode == kIROpcodeMergeB) break;
        if (i->IsRedundantCopy(nullptr)) continue;
        uint32_t t = 0;
        for (uint32_t d = i->destinationCount; d-- > 0;) {
            const IROperand& o = i->Destination(d);
            if (o.registerCount == 0) continue;
            t += o.registerCount;
            if (live->Contains(o.value)) {
                live->Remove(o.value);
                c -= o.registerCount < c ? o.registerCount : c;
            }
        }
        for (uint32_t s = i->sourceCount; s-- > 0;) {
            const IROperand& o = i->Source(s);
            if (o.registerCount == 0) continue;
            t += o.registerCount;
            if (live->Contains(o.value)) continue;
            AddLiveRegister(live, o.value);
            c += o.registerCount;
            if (c > a) a = c;
        }
        if (t > *maximumOperands) *maximumOperands = t;
    }
    Pressure(block) = a;
    if (a > *maximumLive) *maximumLive = a;
    return kStatusOk;
}

CompilerStatus CreateRegisterPressurePass(IRProgram* program, RegisterPressurePass** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseRegisterPressurePass(RegisterPressurePass** holder) {
    ReleaseBackEndPass(holder);
}
