// The instruction combiner's frame: the run with its protection pre-pass
// and block repetition, the dispatcher over one block and the replacement
// protocol.
#include "compiler/passes/combine/instruction_combiner.h"

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/control_flow_graph.h"
#include "compiler/backend/ir_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ilopt/il_optimizer.h"
#include "compiler/ir/ir_root_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/chunked_stack.h"
#include "compiler/translate/il_translator.h"

namespace {

constexpr uint8_t kExternalFlag = 0x02;
constexpr uint8_t kProtectedFlag = 0x04;
constexpr uint32_t kMaximumRepeats = 200;
constexpr uint32_t kLargeBlock = 82;

bool In(uint32_t opcode, uint32_t first, uint32_t last) {
    return opcode >= first && opcode <= last;
}

bool IsMessageStoreOpcode(uint32_t opcode) {
    return In(opcode, 402, 415) || opcode == 419 || opcode == 424 || In(opcode, 437, 441);
}

}  // namespace

CombineRule SelectCombineRule(uint8_t kind, uint32_t opcode, const CombineConditions& c) {
    const bool fuseEnabled = c.fuseInPlace && c.unflagged && !c.implicitRead;
    switch (kind) {
        case 0:
            return opcode == 71 ? kRuleForwardElementMove : kRuleNone;
        case 3:
            return c.kind3ModeByte == 0 ? kRuleCombineBranchConditionWithCompare : kRuleNone;
        case 8:
            if (opcode == 135)
                return c.unflagged && !c.powerFusionDisabled ? kRuleFuseVectorPowerFromExpLog
                                                             : kRuleNone;
            if (opcode == 138) return c.unflagged ? kRuleFoldVectorReciprocalOfRoot : kRuleNone;
            if (In(opcode, 187, 192)) return kRuleFoldVectorMinMaxOfMinMax;
            if (opcode == 166) return kRuleFoldVectorMultiplyOfQuotient;
            if (opcode == 247) return kRuleFoldVectorQuotientOfProduct;
            if (opcode == 180) return c.unflagged ? kRuleFuseVectorLinearInterpolation : kRuleNone;
            if (opcode == 162) return kRuleFoldVectorShiftPairToMask;
            if (In(opcode, 169, 171)) return kRuleFoldDotProductConstants;
            if (opcode == 165) return fuseEnabled ? kRuleFuseVectorMultiplyAddInPlace : kRuleNone;
            if (opcode == 216)
                return fuseEnabled ? kRuleFuseVectorMultiplyAddInPlace216 : kRuleNone;
            return kRuleNone;
        case 9:
            return kRuleCombineReplicatedCompareChain;
        case 16:
            if (opcode == 308)
                return c.unflagged && !c.powerFusionDisabled ? kRuleFusePowerFromExpLog : kRuleNone;
            if (opcode == 311) return c.unflagged ? kRuleFoldReciprocalOfRoot : kRuleNone;
            if (In(opcode, 373, 375)) return kRuleCombineSelectWithCompare;
            if (In(opcode, 382, 395)) return kRuleFoldMinMaxOfMinMax;
            if (opcode == 339) return kRuleFoldShiftOfInsertToMask;
            if (opcode == 342) return kRuleFoldMultiplyOfQuotient;
            if (opcode == 422) return kRuleFoldSelectOfEqualOperands;
            if (opcode == 381) return kRuleFoldQuotientOfProduct;
            if (opcode == 363) return c.unflagged ? kRuleFuseLinearInterpolation : kRuleNone;
            if (opcode == 338) return kRuleFoldShiftPairToMask;
            if (opcode == 334) return c.late ? kRuleFoldShiftAndMaskToExtract : kRuleNone;
            if (opcode == 656) return kRuleNarrowWideAddition;
            if (In(opcode, 617, 618)) return kRuleFoldBitfieldPair;
            if (opcode == 341) return fuseEnabled ? kRuleFuseMultiplyAddInPlace : kRuleNone;
            if (opcode == 579) return fuseEnabled ? kRuleFuseMultiplyAddInPlace579 : kRuleNone;
            return kRuleNone;
        case 17:
            return kRuleCombineCompare;
        case 18:
            return IsMessageStoreOpcode(opcode) && c.productFamily > 16 && c.smallProgram && c.late
                       ? kRuleFoldMessageIntoStore
                       : kRuleNone;
        case 21:
            return kRuleForwardRecombinedValue;
        default:
            return kRuleNone;
    }
}

uint32_t InstructionCombiner::ClientMode() const {
    const BackEndProgram* source = program->program;
    const ILOptimizer* parent = source == nullptr ? nullptr : source->GetParent();
    return parent == nullptr ? 0 : static_cast<uint32_t>(parent->GetClientMode());
}

CombineConditions InstructionCombiner::ConditionsFor(IRInstruction* i, const Arguments& a) const {
    CombineConditions c;
    c.late = a.late;
    c.fuseInPlace = a.fuseInPlace;
    c.smallProgram = a.smallProgram;
    c.unflagged = (i->flags & (kExternalFlag | kProtectedFlag)) == 0;
    c.implicitRead = i->HasImplicitDestinationRead() != 0;
    const BackendContext* context = program->backendContext;
    c.powerFusionDisabled = context != nullptr && context->CapabilityBit(28, 5);
    c.productFamily = platform.words[0];
    if (i->kindId == 3) c.kind3ModeByte = static_cast<Kind3Instruction*>(i)->GetModeByte();
    return c;
}

CompilerStatus InstructionCombiner::Run(bool fuseInPlace, bool mergePartialWrites,
                                        bool gatherElements, bool smallProgram, bool late) {
    const Arguments arguments{fuseInPlace, mergePartialWrites, gatherElements, smallProgram, late};
    const BackEndProgram* source = program->program;
    const ILRegisterFileSet* set = source == nullptr ? nullptr : source->GetRegisterFileSet();
    const bool protect = set != nullptr && set->protectMarkedSources != 0;
    CompilerStatus status = kStatusOk;
    for (uint32_t f = FunctionCount(); f-- > 0 && StatusSucceeded(status);) {
        ControlFlowGraph* graph = nullptr;
        if (!FunctionGraph(f, &graph)) continue;
        if (graph == nullptr) return kStatusFailed;
        if (protect) {
            for (uint32_t j = graph->backwardOrder.size; j-- > 0;) {
                IRBlock* block = graph->FindBlockById(graph->backwardOrder.data[j]);
                if (block == nullptr) return kStatusFailed;
                for (IRPosition n = block->instructions.sentinel.previous; n != block->End();
                     n = n->previous) {
                    IRInstruction* i = n->instruction;
                    if (!i->HasSideEffects()) continue;
                    for (uint32_t s = i->sourceCount; s-- > 0;) {
                        if (i->Source(s).registerCount == 0 || !i->TestIndexBit(s)) continue;
                        i->flags |= kProtectedFlag;
                        MarkProtectedProducers(i->Source(s).value);
                    }
                }
            }
        }
        for (uint32_t j = graph->forwardOrder.size; j-- > 0 && StatusSucceeded(status);) {
            IRBlock* block = graph->FindBlockById(graph->forwardOrder.data[j]);
            if (block == nullptr) return kStatusFailed;
            const BackEndProgram* p = program->program;
            // The transposed matrix-product rewrite of large vertex blocks
            // of a four-component program, in the early run only.
            if (!late && ClientMode() == 2 && p != nullptr &&
                p->GetProgramType() == kProgramVertex && translator != nullptr &&
                translator->IsVec4Program(0, 0, 0) && block->InstructionCount() > kLargeBlock) {
                status = RewriteTransposedMatrixProducts(block);
                if (!StatusSucceeded(status)) return status;
            }
            revisitCounter = 0;
            status = CombineBlock(block, arguments);
            for (uint32_t repeat = 0;
                 StatusSucceeded(status) && revisitCounter != 0 && repeat < kMaximumRepeats;
                 ++repeat) {
                revisitCounter = 0;
                status = CombineBlock(block, arguments);
            }
        }
    }
    if (StatusSucceeded(status) && changeCount != 0) return RemoveDeadCode();
    return status;
}

void InstructionCombiner::MarkProtectedProducers(uint32_t r) {
    ChunkedPointerStack<IRInstruction> stack;
    std::set<IRInstruction*> onStack;
    IRInstruction* p = useDefTable->GetDefiningInstruction(r);
    while (p != nullptr) {
        p->flags |= kProtectedFlag;
        IRBlock* block = p->block;
        if (block != nullptr && block->immediateDominator != nullptr &&
            block->immediateDominator != block) {
            IRBlock* dominator = block->immediateDominator;
            if (dominator->InstructionCount() != 0) {
                IRInstruction* last = dominator->instructions.sentinel.previous->instruction;
                if (last->opcode == 51 && (last->flags & kProtectedFlag) == 0) {
                    last->flags |= kProtectedFlag;
                    if (!stack.Push(last)) return;
                    onStack.insert(last);
                }
            }
        }
        for (uint32_t s = p->AllSourceCount(); s-- > 0;) {
            if (p->Source(s).registerCount == 0 || p->Source(s).IsImmediate()) continue;
            IRInstruction* d = useDefTable->GetDefiningInstruction(p->Source(s).value);
            if (d == nullptr || (d->flags & kProtectedFlag) != 0 || onStack.count(d) != 0) continue;
            if (!stack.Push(d)) return;
            onStack.insert(d);
        }
        if (stack.Empty()) return;
        p = stack.Pop();
        onStack.erase(p);
    }
}

CompilerStatus InstructionCombiner::ApplyRule(CombineRule rule, Slots* s) {
    switch (rule) {
        case kRuleMergeComplementaryPartialWrites:
            return MergeComplementaryPartialWrites(s);
        case kRuleFoldDotProductConstants:
            return FoldDotProductConstants(s);
        case kRuleGatherElementOperations:
            return GatherElementOperations(s);
        case kRuleReassociateChains:
            return ReassociateChains(s);
        case kRuleFuseMultiplyAddInPlace:
            return FuseMultiplyAddInPlace(s);
        case kRuleFuseVectorMultiplyAddInPlace:
            return FuseVectorMultiplyAddInPlace(s);
        case kRuleFuseMultiplyAddInPlace579:
            return FuseMultiplyAddInPlace579(s);
        case kRuleFuseVectorMultiplyAddInPlace216:
            return FuseVectorMultiplyAddInPlace216(s);
        case kRuleFuseLinearInterpolation:
            return FuseLinearInterpolation(s);
        case kRuleFuseVectorLinearInterpolation:
            return FuseVectorLinearInterpolation(s);
        case kRuleFoldShiftPairToMask:
            return FoldShiftPairToMask(s);
        case kRuleFoldVectorShiftPairToMask:
            return FoldVectorShiftPairToMask(s);
        case kRuleFoldShiftAndMaskToExtract:
            return FoldShiftAndMaskToExtract(s);
        case kRuleFoldMinMaxOfMinMax:
            return FoldMinMaxOfMinMax(s);
        case kRuleFoldVectorMinMaxOfMinMax:
            return FoldVectorMinMaxOfMinMax(s);
        case kRuleFoldBitfieldPair:
            return FoldBitfieldPair(s);
        case kRuleFoldShiftOfInsertToMask:
            return FoldShiftOfInsertToMask(s);
        case kRuleFoldSelectOfEqualOperands:
            return FoldSelectOfEqualOperands(s);
        case kRuleFoldMessageIntoStore:
            return FoldMessageIntoStore(s);
        case kRuleFusePowerFromExpLog:
            return FusePowerFromExpLog(s);
        case kRuleForwardElementMove:
            return ForwardElementMove(s);
        case kRuleForwardRecombinedValue:
            return ForwardRecombinedValue(s);
        case kRuleNarrowWideAddition:
            return NarrowWideAddition(s);
        case kRuleCombineCompare:
            return CombineCompare(s);
        case kRuleCombineSelectWithCompare:
            return CombineSelectWithCompare(s);
        case kRuleCombineBranchConditionWithCompare:
            return CombineBranchConditionWithCompare(s);
        case kRuleCombineReplicatedCompareChain:
            return CombineReplicatedCompareChain(s);
        case kRuleFuseVectorPowerFromExpLog:
            return FuseVectorPowerFromExpLog(s);
        case kRuleFoldReciprocalOfRoot:
            return FoldReciprocalOfRoot(s);
        case kRuleFoldVectorReciprocalOfRoot:
            return FoldVectorReciprocalOfRoot(s);
        case kRuleFoldMultiplyOfQuotient:
            return FoldMultiplyOfQuotient(s);
        case kRuleFoldVectorMultiplyOfQuotient:
            return FoldVectorMultiplyOfQuotient(s);
        case kRuleFoldQuotientOfProduct:
            return FoldQuotientOfProduct(s);
        case kRuleFoldVectorQuotientOfProduct:
            return FoldVectorQuotientOfProduct(s);
        default:
            // Rule families of later work: the instruction stays as it is.
            return kStatusOk;
    }
}

CompilerStatus InstructionCombiner::CombineBlock(IRBlock* block, const Arguments& a) {
    IRPosition node = block->Begin();
    while (node != block->End()) {
        Slots s;
        s.block = block;
        s.position = node;
        s.instruction = node->instruction;
        IRInstruction* x = s.instruction;
        const CombineConditions c = ConditionsFor(x, a);
        bool stay = false;
        bool ruleDone = false;
        CompilerStatus status = kStatusOk;
        if (x->kindId == 8 && a.mergePartialWrites) {
            status = MergeComplementaryPartialWrites(&s);
            if (!StatusSucceeded(status)) return status;
            ruleDone = s.handled != 0;
        }
        if (!ruleDone && x->kindId == 16 && a.late && In(x->opcode, 341, 342) && c.unflagged &&
            ClientMode() != 3) {
            status = ReassociateChains(&s);
            if (!StatusSucceeded(status)) return status;
            if (s.handled != 0) {
                ruleDone = true;
                stay = true;
            }
        }
        if (!ruleDone && x->kindId == 16 && a.gatherElements && c.unflagged) {
            status = GatherElementOperations(&s);
            if (!StatusSucceeded(status)) return status;
            x = s.instruction;
        }
        if (!ruleDone) {
            const CombineRule rule = SelectCombineRule(x->kindId, x->opcode, c);
            const uint32_t before = changeCount;
            status = ApplyRule(rule, &s);
            if (!StatusSucceeded(status)) return status;
            switch (rule) {
                case kRuleFoldVectorMinMaxOfMinMax:
                case kRuleFoldMinMaxOfMinMax:
                    if (a.late) {
                        status = FoldClampToSaturatingMove(&s);
                        if (!StatusSucceeded(status)) return status;
                    }
                    break;
                case kRuleFoldDotProductConstants:
                    if (s.instruction->opcode == 170) {
                        status = FuseDotProductAdd(&s);
                        if (!StatusSucceeded(status)) return status;
                    }
                    break;
                case kRuleFuseVectorMultiplyAddInPlace:
                case kRuleFuseMultiplyAddInPlace:
                    stay = changeCount != before;
                    break;
                case kRuleFuseLinearInterpolation:
                    stay = s.instruction->opcode == 422;
                    break;
                default:
                    break;
            }
        }
        node = s.position;
        if (s.replacement != nullptr) {
            if (s.positionInstruction != nullptr && s.positionInstruction != node->instruction) {
                while (node != block->End() && node->instruction != s.positionInstruction)
                    node = node->next;
                if (node == block->End()) return kStatusFailed;
            }
            IRInstruction* current = node->instruction;
            if (s.replacement->streamNumber == -1)
                s.replacement->streamNumber = current->streamNumber;
            status = current->UnregisterFromUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) return status;
            ReleaseInstructionReference(&current);
            s.replacement->block = block;
            node->instruction = s.replacement;
            for (IRInstruction* extra : {s.extra1, s.extra2}) {
                if (extra == nullptr) continue;
                status = block->InsertInstructionBefore(node, extra);
                if (!StatusSucceeded(status)) return status;
            }
            status = s.replacement->RegisterInUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) return status;
        }
        if (!stay) node = IRBlock::EraseMarkedAndAdvance(block, node);
    }
    return kStatusOk;
}

CompilerStatus CreateInstructionCombiner(IRProgram* program, uint32_t mode,
                                         InstructionCombiner** out) {
    return CreateBackEndPass(out, program, mode);
}

void ReleaseInstructionCombiner(InstructionCombiner** holder) {
    ReleaseBackEndPass(holder);
}
