// Call summaries: each function's own read and write sets, closed over the
// functions it calls directly or through nested code units.
#include <new>
#include <unordered_set>

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"

namespace {

constexpr FunctionSet kTransitiveSets[] = {kTransitiveDefsRegular, kTransitiveDefsExtra,
                                           kTransitiveUsesRegular, kTransitiveUsesExtra};

void AddOperands(const IROperand* operands, uint32_t count, BitSet* set, bool wide) {
    for (uint32_t i = count; i-- > 0;) {
        const IROperand& operand = operands[i];
        if (operand.registerCount == 0) continue;
        const uint32_t n = wide ? operand.registerCount : 1;
        for (uint32_t k = 0; k < n; ++k) set->SetBit(operand.value + k);
    }
}

template <typename Collect>
void ForEachInstructionBackwards(ControlFlowGraph* graph, Collect collect) {
    for (uint32_t b = graph->BlockCount(); b-- > 0;) {
        IRBlock* block = graph->Block(b);
        for (IRPosition node = block->instructions.sentinel.previous; node != block->End();
             node = node->previous)
            collect(node->instruction);
    }
}

}  // namespace

bool RegionNodeList::PrependAll(const RegionNodeList& other) {
    Node* position = Begin();
    for (const Node* node = other.Begin(); node != other.End(); node = node->next)
        if (InsertBefore(position, node->value) == nullptr) return false;
    return true;
}

CompilerStatus DataFlowAnalysisPass::ComputeCallSummaries(uint32_t registerCount) {
    program->ClearFunctionMarks();
    const uint32_t count = program->FunctionCount();
    for (uint32_t i = count; i-- > 0;) {
        IRFunction* f = program->Function(i);
        if (f == nullptr || SummaryDone(f) != 0) continue;
        const CompilerStatus status = ComputeLocalSummary(f, registerCount);
        if (!StatusSucceeded(status)) return status;
    }
    BitSet before[4];
    for (BitSet& set : before) {
        set.Resize(registerCount);
        if (set.Size() != registerCount) return kStatusOutOfMemory;
    }
    bool changed = true;
    while (changed) {
        changed = false;
        for (uint32_t i = count; i-- > 0;) {
            IRFunction* f = program->Function(i);
            if (f == nullptr) continue;
            for (int s = 0; s < 4; ++s) before[s].CopyFrom(FunctionSetOf(f, kTransitiveSets[s]));
            const CompilerStatus status = PropagateCallSummaries(f);
            if (!StatusSucceeded(status)) return status;
            for (int s = 0; s < 4; ++s)
                if (!before[s].Equals(FunctionSetOf(f, kTransitiveSets[s]))) changed = true;
        }
    }
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::ComputeLocalSummary(IRFunction* function,
                                                         uint32_t registerCount) {
    SummaryDone(function) = 1;
    for (uint32_t s = kLocalDefsRegular; s <= kTransitiveUsesExtra; ++s) {
        BitSet& set = FunctionSetOf(function, static_cast<FunctionSet>(s));
        set.Resize(registerCount);
        if (set.Size() != registerCount) return kStatusOutOfMemory;
        set.ClearAll();
    }
    if (function->graph == nullptr) return kStatusFailed;
    CollectDefinitions(function->graph, &FunctionSetOf(function, kLocalDefsRegular),
                       &FunctionSetOf(function, kLocalDefsExtra));
    CollectUses(function->graph, &FunctionSetOf(function, kLocalUsesRegular),
                &FunctionSetOf(function, kLocalUsesExtra));
    for (uint32_t s = 0; s < 4; ++s) {
        BitSet& transitive = FunctionSetOf(function, kTransitiveSets[s]);
        transitive.CopyFrom(FunctionSetOf(function, static_cast<FunctionSet>(kLocalDefsRegular + s)));
        if (transitive.Size() < registerCount) return kStatusOutOfMemory;
    }
    return kStatusOk;
}

void DataFlowAnalysisPass::CollectDefinitions(ControlFlowGraph* graph, BitSet* regular,
                                              BitSet* extra) {
    const bool wide = WideMode();
    ForEachInstructionBackwards(graph, [&](IRInstruction* i) {
        AddOperands(i->destinations, i->destinationCount, regular, wide);
        AddOperands(i->destinations + i->destinationCount, i->extraDestinationCount, extra, wide);
    });
}

void DataFlowAnalysisPass::CollectUses(ControlFlowGraph* graph, BitSet* regular, BitSet* extra) {
    const bool wide = WideMode();
    ForEachInstructionBackwards(graph, [&](IRInstruction* i) {
        AddOperands(i->sources, i->sourceCount, regular, wide);
        AddOperands(i->sources + i->sourceCount, i->extraSourceCount, extra, wide);
    });
}

CompilerStatus DataFlowAnalysisPass::PropagateCallSummaries(IRFunction* function) {
    if (function->codeUnit == nullptr) return kStatusOk;
    // Nested units are examined once each, so a cycle of nested units ends
    // and a unit reached along many paths costs one visit.
    std::unordered_set<const ILCodeUnit*> visited;
    CodeUnitWorkList work;
    ILCodeUnit* unit = function->codeUnit;
    for (;;) {
        for (uint32_t k = unit->callees.count; k-- > 0;) {
            ILCodeUnit* referenced = unit->callees.data[k];
            if (referenced == nullptr) continue;
            if (referenced->kind == 3) {
                try {
                    if (!visited.insert(referenced).second) continue;
                } catch (const std::bad_alloc&) {
                    return kStatusFailed;
                }
                if (!work.Push(referenced)) return kStatusFailed;
                continue;
            }
            IRFunction* callee = program->FindFunctionById(referenced->id);
            if (callee == nullptr) return kStatusFailed;
            for (FunctionSet s : kTransitiveSets)
                FunctionSetOf(function, s).UnionWith(FunctionSetOf(callee, s));
        }
        if (work.count == 0) return kStatusOk;
        unit = work.Take();
    }
}
