// The optimiser steps shared by every core family that leave control flow
// alone: instruction numbering, preparing and finishing a program, the scan
// that switches off steps without work, output trimming, the sampling
// replacement, the late hook and the unit instruction count.
#include "compiler/backend/back_end_program.h"
#include "compiler/ilopt/il_optimizer.h"

CompilerStatus ILOptimizer::AssignMissingInstructionIds(BackEndProgram* program) {
    if (program == nullptr) return kStatusOk;
    for (uint32_t i = 1; i < program->GetILInstructionCount(); ++i) {
        ILInstruction* instruction = nullptr;
        if (!StatusSucceeded(program->GetILInstruction(i, &instruction)) ||
            instruction->GetId() != -1)
            continue;
        ILInstruction* previous = nullptr;
        if (StatusSucceeded(program->GetILInstruction(i - 1, &previous)))
            instruction->SetId(previous->GetId() + 1);
    }
    return kStatusOk;
}

CompilerStatus ILOptimizer::PrepareProgram(BackEndProgram* program) {
    CompilerStatus status = program->ScanAndValidateIL();
    if (StatusSucceeded(status) && program->GetProgramType() != kProgramTessControl)
        status = program->BuildVariantSlotMap();
    const uint32_t count = program->GetILInstructionCount();
    if (clientMode == 1 && program->GetProgramType() == kProgramGeometry &&
        (count == 284 || count == 91))
        program->StoreILHash();
    if (clientMode == 2) program->SetOptionByteD(1);
    return status;
}

CompilerStatus ILOptimizer::FinishProgram(BackEndProgram* program) {
    CompilerStatus status = program->FinishDeclarations();
    if (StatusSucceeded(status)) status = program->SerializeMainIL();
    if (StatusSucceeded(status)) status = program->PackAndFreeMainIL();
    return status;
}

namespace {

// What the gate scan notes about the program.
struct GateNotes {
    bool controlFlow = false;
    bool loop = false;
    bool switchBlock = false;
    bool call = false;
    bool anyCall = false;
    bool conditionalCall = false;
    bool subroutine = false;
    bool shortIf = false;
    bool constantWork = false;
};

// An instruction gives the constant steps work: a relatively addressed
// destination or source, or a plain temporary written from immediates only.
bool HasConstantWork(const ILInstruction& in) {
    for (uint32_t d = 0; d < in.DestinationCount(); ++d) {
        const ILOperand w = in.GetDestination(d);
        if (ILBit(w, kILDstRelative)) return true;
        if (ILOperandType(w) != kILRegTemporary || ILBit(w, kILDstOffset)) continue;
        bool immediates = true;
        for (uint32_t s = 0; s < in.SourceCount() && immediates; ++s)
            immediates = ILOperandType(in.GetSource(s)) == kILRegImmediate;
        if (immediates) return true;
    }
    for (uint32_t s = 0; s < in.SourceCount(); ++s) {
        const ILOperand w = in.GetSource(s);
        if (ILBit(w, kILSrcRelative) || ILBit(w, kILSrcSecondIndex)) return true;
    }
    return false;
}

void Note(const ILInstruction& in, bool predicatedProgram, GateNotes* n) {
    switch (in.Opcode()) {
        case 224:
        case 225:
        case 226:
        case 249:
        case 251:
        case 252:
            n->controlFlow = true;
            break;
        case 227:
            n->controlFlow = true;
            if (!predicatedProgram && ILTokenCompareKind(in.Token()) == 0 &&
                ILOperandType(in.GetSource(0)) == kILRegTemporary)
                n->shortIf = true;
            break;
        case 233:
        case 253:
            n->controlFlow = n->loop = true;
            break;
        case 245:
            n->controlFlow = n->switchBlock = true;
            break;
        case 240:
        case 255:
            n->call = n->anyCall = true;
            break;
        case 241:
            n->conditionalCall = n->anyCall = true;
            break;
        case 242:
        case 243:
        case 244:
        case 256:
        case 257:
        case 258:
            n->subroutine = true;
            break;
        default:
            break;
    }
}

}  // namespace

CompilerStatus ILOptimizer::PruneStepGates(BackEndProgram* program, const ILStepGates& gates) {
    GateNotes notes;
    const bool predicated = program->GetRegisterFileSet()->hasPredication != 0;
    const bool wantConstants = *gates.propagateConstants != 0;
    CompilerStatus status = kStatusOk;
    for (uint32_t table = 0; table < 2 && StatusSucceeded(status); ++table) {
        for (uint32_t u = 0; u < program->GetCodeUnitCount(table) && StatusSucceeded(status);
             ++u) {
            ILCodeUnit* unit = program->GetCodeUnit(table, u);
            ILInstructionList* list = unit != nullptr ? unit->Instructions() : nullptr;
            for (uint32_t i = 0; list != nullptr && i < list->Count(); ++i) {
                ILInstruction* in = nullptr;
                if (!list->At(i, &in)) {
                    status = kStatusFailed;
                    break;
                }
                Note(*in, predicated, &notes);
                if (wantConstants && !notes.constantWork) notes.constantWork = HasConstantWork(*in);
            }
        }
    }
    auto keep = [](uint8_t* gate, bool note) { *gate = *gate && note ? 1 : 0; };
    keep(gates.conditionalCallGate, notes.conditionalCall);
    keep(gates.subroutineGate, notes.subroutine);
    keep(gates.callGate, notes.call);
    keep(gates.unrollLoops, notes.loop);
    keep(gates.lowerSwitchBlocks, notes.switchBlock);
    keep(gates.lowerSwitchesToIfs, notes.switchBlock);
    keep(gates.inlineCalls, notes.anyCall);
    keep(gates.eliminateDeadBranches, notes.controlFlow);
    keep(gates.propagateConstants, notes.constantWork);
    if (!notes.shortIf) *gates.shortIfLimit = 0;
    return status;
}

CompilerStatus ILOptimizer::ReplaceSamplingWithConstant(BackEndProgram* program) {
    ILInstructionList* list = nullptr;
    CompilerStatus status = ILInstructionList::Create(&list);
    if (!StatusSucceeded(status)) return status;
    bool replaced = false;
    const uint32_t count = program->GetILInstructionCount();
    for (uint32_t i = 0; i < count && StatusSucceeded(status); ++i) {
        ILInstruction* in = nullptr;
        status = program->GetILInstruction(i, &in);
        if (!StatusSucceeded(status)) break;
        list->SetCurrentId(in->GetId());
        if (!ILOpcodeHasResourceOperand(in->Opcode())) {
            status = list->Append(*in);
            continue;
        }
        ILInstruction move;
        move.Init();
        move.Reset();
        move.MutableToken() = (move.Token() & ~0x1FFu) | 1;
        move.CopyDestination(*in, 0, 0);
        // One literal replicated into every component the mask selects.
        move.SetSource(0, ILWithSwizzle(ILWithIndex(ILWithType(kILDefaultSource, kILRegImmediate), 1),
                                        0x00));
        move.SetSourceLiteral(0, 0, 0x3F000000u);
        move.SetId(in->GetId());
        status = list->Append(move);
        move.Destroy();
        replaced = true;
    }
    if (StatusSucceeded(status) && replaced) {
        ILRegisterFileSet* set = program->GetRegisterFileSet();
        set->ReleaseMainILList();
        set->SetMainILList(list);
        return list->EnsureDecoded();
    }
    ILInstructionList::Release(&list);
    return status;
}

CompilerStatus ILOptimizer::RunLateHook(BackEndProgram*) {
    return kStatusOk;
}

uint32_t ILOptimizer::CountCodeUnitInstructions(ILCodeUnit* unit) {
    ILInstructionList* list = unit != nullptr ? unit->Instructions() : nullptr;
    return list != nullptr ? list->Count() : 0;
}

void TrimUnwrittenOutputComponents(BackEndProgram* program) {
    ILRegisterFileSet* set = program->GetRegisterFileSet();
    ILOutputTable* outputs = set != nullptr ? set->outputTable : nullptr;
    if (outputs == nullptr || outputs->GetCount() == 0) return;
    const uint32_t highest = outputs->highest;
    uint32_t kept = 0;
    for (uint32_t i = 0; i <= highest; ++i) {
        if (!outputs->Contains(i)) continue;
        uint32_t mask = outputs->GetComponentMask12(i);
        for (uint32_t c = 0; c < 4; ++c) {
            if (!((mask >> c) & 1)) continue;
            const uint32_t usage = outputs->GetComponentUsage12(i, c);
            const bool written = i >= 64 || ((set->writtenOutputMasks[c] >> i) & 1) != 0;
            if (!written && usage != 1 && usage != 8 && usage != 20 && usage != 22)
                mask &= ~(1u << c);
        }
        outputs->SetComponentMask12(i, 0);
        outputs->SetComponentMask12(i, mask);
        if (mask != 0) kept = i + 1;
    }
    // A stage after the vertex-processing ones reads each output at the slot
    // of its register, so an emptied output below one that stays keeps its
    // place in the table; only those above the last kept one leave it. The
    // fragment stage's outputs are not read by slot.
    const bool bySlot = program->GetProgramType() != kProgramFragment;
    for (uint32_t i = bySlot ? kept : 0; i <= highest; ++i)
        if (outputs->Contains(i) && outputs->GetComponentMask12(i) == 0) outputs->Remove(i);
}
