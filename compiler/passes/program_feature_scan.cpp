#include "compiler/passes/program_feature_scan.h"

#include "compiler/backend/control_flow_graph.h"
#include "compiler/ir/ir_instruction.h"

CompilerStatus ProgramFeatureScan::ScanBlock(IRBlock* block, uint32_t* found) {
    for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
        IRInstruction* i = n->instruction;
        const auto test = [&](uint32_t bit, auto&& condition) {
            if ((*found & bit) == 0 && condition()) *found |= bit;
        };
        test(kSurfaceAccess, [&] { return i->kindId == 24 || i->kindId == 25; });
        test(kKind0Opcode6To8, [&] { return i->IsKind0Opcode6To8(); });
        test(kCopyOpcode27To29, [&] { return i->opcode >= 27 && i->opcode <= 29; });
        test(kKind24, [&] { return i->kindId == 24; });
        test(kKind25, [&] { return i->kindId == 25; });
        test(kSampler193, [&] { return i->IsKind10Opcode193(); });
        test(kSimd8, [&] { return i->simdWidth == 8; });
        test(kPlainSimd16Alu, [&] {
            return i->kindId == 16 && i->simdWidth == 16 && i->extraSourceCount == 0 &&
                   i->extraDestinationCount == 0 && i->HasImplicitDestinationRead() == 0;
        });
        test(kMessage, [&] { return i->kindId == 18 || i->kindId == 29; });
    }
    return kStatusOk;
}

CompilerStatus ProgramFeatureScan::Run(uint8_t* f1, uint8_t* f2, uint8_t* f3, uint8_t* f4,
                                       uint8_t* f5, uint8_t* f6, uint8_t* f7, uint8_t* f8,
                                       uint8_t* f9, uint8_t* f10, uint8_t* f11) {
    uint32_t found = 0;
    bool dominatorChildren = false;
    bool manyBlocks = false;
    CompilerStatus status = kStatusOk;
    for (uint32_t i = FunctionCount(); i-- > 0 && StatusSucceeded(status);) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(i, &graph) || graph == nullptr) continue;
        if (graph->BlockCount() > 1) manyBlocks = true;
        for (uint32_t j = graph->forwardOrder.size; j-- > 0;) {
            IRBlock* block = graph->FindBlockById(graph->forwardOrder.data[j]);
            if (block == nullptr) {
                status = kStatusFailed;
                break;
            }
            if (block->dominatorChildren.count != 0) dominatorChildren = true;
            ScanBlock(block, &found);
        }
    }
    const auto keep = [](uint8_t* flag, bool present) {
        *flag = static_cast<uint8_t>(*flag != 0 && present);
    };
    keep(f1, found & kSurfaceAccess);
    keep(f2, found & kKind0Opcode6To8);
    keep(f3, found & kCopyOpcode27To29);
    keep(f4, found & kKind24);
    keep(f5, found & kKind25);
    keep(f6, found & kKind0Opcode6To8);
    keep(f7, found & kSampler193);
    keep(f8, (found & kSimd8) != 0 && (found & kPlainSimd16Alu) != 0);
    keep(f9, dominatorChildren);
    keep(f10, found & kMessage);
    keep(f11, manyBlocks);
    return status;
}

CompilerStatus CreateProgramFeatureScan(IRProgram* program, ProgramFeatureScan** out) {
    return CreateBackEndPass(out, program);
}

void ReleaseProgramFeatureScan(ProgramFeatureScan** holder) {
    ReleaseBackEndPass(holder);
}
