// The data-flow analysis pass: its run, the written-on-all-paths analysis,
// removal of marked instructions and the entry definitions.
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/ir/ir_join_kinds.h"

namespace {

// Adds the registers of every destination, regular and extra, to the set.
void AddDestinations(IRInstruction* instruction, BitSet* set, bool wide) {
    for (uint32_t d = 0; d < instruction->AllDestinationCount(); ++d) {
        const IROperand& destination = instruction->Destination(d);
        if (destination.registerCount == 0) continue;
        const uint32_t count = wide ? destination.registerCount : 1;
        for (uint32_t k = 0; k < count; ++k) set->SetBit(destination.value + k);
    }
}

}  // namespace

uint32_t ProgramRegisterSpan(IRProgram* program, uint32_t registerCount) {
    uint32_t span = registerCount;
    const auto cover = [&span](const IROperand& operand) {
        if (operand.registerCount == 0 || operand.IsImmediate()) return;
        const uint64_t end = uint64_t{operand.value} + operand.registerCount;
        if (end > span && end <= UINT32_MAX) span = static_cast<uint32_t>(end);
    };
    for (uint32_t i = 0; i < program->FunctionCount(); ++i) {
        IRFunction* function = program->Function(i);
        ControlFlowGraph* graph = function != nullptr ? function->graph : nullptr;
        if (graph == nullptr) continue;
        for (uint32_t b = 0; b < graph->BlockCount(); ++b) {
            IRBlock* block = graph->Block(b);
            if (block == nullptr) continue;
            for (IRInstructionList* list : {&block->merges, &block->instructions}) {
                for (IRPosition n = list->Begin(); n != list->End(); n = n->next) {
                    IRInstruction* instruction = n->instruction;
                    for (uint32_t d = 0; d < instruction->AllDestinationCount(); ++d)
                        cover(instruction->Destination(d));
                    for (uint32_t s = 0; s < instruction->AllSourceCount(); ++s)
                        cover(instruction->Source(s));
                }
            }
        }
    }
    return span;
}

IRFunction* DataFlowAnalysisPass::CalleeOf(IRInstruction* instruction, bool* missing) {
    *missing = false;
    if (instruction->kindId != 4 || !instruction->IsBranchOpcode67()) return nullptr;
    const uint32_t id = static_cast<Kind4Instruction*>(instruction)->GetTargetId();
    IRFunction* callee = program->FindFunctionById(static_cast<int32_t>(id));
    *missing = callee == nullptr;
    return callee;
}

CompilerStatus DataFlowAnalysisPass::Run(const DataFlowRunArguments& given) {
    DataFlowRunArguments a = given;
    // Passes that create registers (the SSA renaming among them) number them
    // after the count the pipeline knows; sets too small for them would
    // change size under the transfer functions and never settle.
    a.registerCount = ProgramRegisterSpan(program, given.registerCount);
    CompilerStatus status = kStatusOk;
    const auto step = [&](uint8_t flag, auto&& operation) {
        if (flag == 0 || !StatusSucceeded(status)) return;
        status = operation();
        RunIRDebugHook(nullptr, 0, 64, a.hookFlag);
    };
    step(a.writtenOnAllPaths, [&] { return ComputeWrittenOnAllPaths(a.registerCount); });
    step(a.liveness, [&] {
        return a.regionWalk != 0 ? ComputeLivenessByRegions(a.registerCount, a.linkedLiveIn != 0)
                                 : ComputeLiveness(a.registerCount, a.linkedLiveIn != 0);
    });
    step(a.removeDead, [&] { return RemoveMarkedInstructions(); });
    step(a.entryDefinitions,
         [&] { return InsertEntryDefinitions(a.regularThreshold, a.extraThreshold); });
    step(a.callSummaries, [&] { return ComputeCallSummaries(a.registerCount); });
    return status;
}

CompilerStatus DataFlowAnalysisPass::ComputeWrittenOnAllPaths(uint32_t registerCount) {
    BitSet working;
    working.Resize(registerCount);
    if (working.Size() != registerCount) return kStatusOutOfMemory;
    const uint32_t count = program->FunctionCount();
    for (uint32_t i = 0; i < count; ++i) {
        IRFunction* function = program->Function(i);
        if (function == nullptr || function->IsMainFunction()) continue;
        WrittenOnAllPaths(function).Resize(0);
        ControlFlowGraph* graph = function->graph;
        if (graph == nullptr) continue;
        for (uint32_t b = 0; b < graph->BlockCount(); ++b) WrittenOut(graph->Block(b)).Resize(0);
    }
    bool changed = true;
    while (changed) {
        changed = false;
        for (uint32_t i = 0; i < count; ++i) {
            IRFunction* function = program->Function(i);
            if (function == nullptr || function->IsMainFunction()) continue;
            if (function->graph == nullptr) return kStatusFailed;
            // Each function's own sweep ends at its fixed point; the outer
            // loop repeats while a callee's set grew.
            const CompilerStatus status = ComputeFunctionWrittenOnAllPaths(
                function->graph, &working, registerCount, &changed);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::ComputeFunctionWrittenOnAllPaths(ControlFlowGraph* graph,
                                                                      BitSet* working,
                                                                      uint32_t registerCount,
                                                                      bool* changed) {
    IRFunction* function = graph->function;
    BitSet& result = WrittenOnAllPaths(function);
    result.Resize(registerCount);
    if (result.Size() != registerCount) return kStatusOutOfMemory;
    bool sweepChanged = true;
    while (sweepChanged) {
        sweepChanged = false;
        for (uint32_t j = graph->forwardOrder.size; j-- > 0;) {
            IRBlock* block = graph->FindBlockById(graph->forwardOrder.data[j]);
            if (block == nullptr) return kStatusFailed;
            const CompilerStatus status = TransferBlockWritten(graph, block, working, &sweepChanged);
            if (!StatusSucceeded(status)) return status;
        }
    }
    if (graph->exit != nullptr && !WrittenOut(graph->exit).Equals(result)) {
        result.UnionWith(WrittenOut(graph->exit));
        *changed = true;
    }
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::TransferBlockWritten(ControlFlowGraph*, IRBlock* block,
                                                          BitSet* working, bool* changed) {
    BitSet& out = WrittenOut(block);
    out.Resize(working->Size());
    if (out.Size() != working->Size()) return kStatusOutOfMemory;
    if (block->predecessors.count != 0) {
        working->SetAll();
        for (uint32_t p = block->predecessors.count; p-- > 0;)
            working->IntersectWith(WrittenOut(block->predecessors.data[p]));
    } else {
        working->ClearAll();
    }
    for (IRPosition node = block->Begin(); node != block->End(); node = node->next) {
        IRInstruction* instruction = node->instruction;
        AddDestinations(instruction, working, WideMode());
        bool missing;
        IRFunction* callee = CalleeOf(instruction, &missing);
        if (missing) return kStatusFailed;
        if (callee != nullptr) working->UnionWith(WrittenOnAllPaths(callee));
    }
    if (working->Equals(out)) return kStatusOk;
    out.CopyFrom(*working);
    if (out.Size() != working->Size()) return kStatusOutOfMemory;
    *changed = true;
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::RemoveMarkedInstructions() {
    for (uint32_t i = 0; i < program->FunctionCount(); ++i) {
        IRFunction* function = program->Function(i);
        if (function == nullptr || function->graph == nullptr) continue;
        ControlFlowGraph* graph = function->graph;
        for (uint32_t b = graph->BlockCount(); b-- > 0;) {
            const CompilerStatus status = graph->Block(b)->RemoveMarkedInstructions();
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::InsertEntryDefinitions(uint32_t regularThreshold,
                                                            uint32_t extraThreshold) {
    IRFunction* main = program->GetMainFunction();
    if (main == nullptr || main->graph == nullptr) return kStatusOk;
    ControlFlowGraph* graph = main->graph;
    for (uint32_t b = graph->BlockCount(); b-- > 0;) {
        IRBlock* block = graph->Block(b);
        if (block == nullptr || block->predecessors.count != 0) continue;
        const bool isProtected = main->IsMainFunction() && block == graph->entry;
        const CompilerStatus status =
            DefineLiveInRegisters(block, isProtected, regularThreshold, extraThreshold);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus DataFlowAnalysisPass::DefineLiveInRegisters(IRBlock* block, bool isProtected,
                                                           uint32_t regularThreshold,
                                                           uint32_t extraThreshold) {
    for (int pass = 0; pass < 2; ++pass) {
        const bool extra = pass == 1;
        BitSet& live = extra ? LiveInExtra(block) : LiveInRegular(block);
        const uint32_t threshold = extra ? extraThreshold : regularThreshold;
        for (uint32_t r = live.Size(); r-- > 0;) {
            if (!live.TestBit(r) || (isProtected && r < threshold)) continue;
            IRInstruction* definition = nullptr;
            CompilerStatus status = CreateKind31Instruction(arena, extra ? 1035u : 1034u, 1,
                                                            &definition, platform);
            if (!StatusSucceeded(status)) return status;
            IROperand& destination = extra ? definition->ExtraDestination(0)
                                           : definition->Destination(0);
            destination.value = r;
            live.ClearBit(r);
            status = block->InsertInstructionBefore(block->Begin(), definition);
            if (!StatusSucceeded(status)) return status;
        }
    }
    return kStatusOk;
}

CompilerStatus CreateDataFlowAnalysisPass(IRProgram* program, int32_t mode,
                                          DataFlowAnalysisPass** out) {
    return CreateBackEndPass(out, program, mode);
}

void ReleaseDataFlowAnalysisPass(DataFlowAnalysisPass** holder) {
    ReleaseBackEndPass(holder);
}

CompilerStatus RunDataFlowAnalysisPass(IRProgram* program, uint32_t registerCount,
                                       uint8_t linkedLiveIn, uint8_t liveness,
                                       uint8_t writtenOnAllPaths, uint8_t removeDead,
                                       uint8_t entryDefinitions, uint32_t regularThreshold,
                                       uint32_t extraThreshold, uint8_t callSummaries,
                                       int32_t mode, uint8_t hookFlag, uint32_t value) {
    DataFlowAnalysisPass* pass = nullptr;
    const CompilerStatus created = CreateDataFlowAnalysisPass(program, mode, &pass);
    if (!StatusSucceeded(created)) return created & ~1u;
    DataFlowRunArguments arguments;
    arguments.registerCount = registerCount;
    arguments.linkedLiveIn = linkedLiveIn;
    arguments.liveness = liveness;
    arguments.writtenOnAllPaths = writtenOnAllPaths;
    arguments.removeDead = removeDead;
    arguments.entryDefinitions = entryDefinitions;
    arguments.regularThreshold = regularThreshold;
    arguments.extraThreshold = extraThreshold;
    arguments.callSummaries = callSummaries;
    arguments.hookFlag = hookFlag;
    arguments.unused = value;
    arguments.regionWalk = RegionWalkFlag(program);
    const CompilerStatus status = pass->Run(arguments);
    ReleaseDataFlowAnalysisPass(&pass);
    return status;
}
