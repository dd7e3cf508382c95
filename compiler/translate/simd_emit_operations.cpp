#include "compiler/translate/simd_emit_operations.h"

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/il_translator.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"

namespace {

bool SecondSourceMustBeRegister(uint32_t opcode, const SimdOperand* second) {
    switch (opcode) {
        case 343:
        case 346:
        case 349:
        case 350:
        case 351:
        case 352:
        case 355:
        case 356:
        case 359:
        case 360:
        case 361:
        case 362:
        case 381:
            return true;
        case 341:
        case 342:
        case 579:
        case 580:
            return second->value != nullptr;
        default:
            return false;
    }
}

bool TernaryMaterialisesAll(uint32_t opcode) {
    switch (opcode) {
        case 363:
        case 367:
        case 368:
        case 369:
        case 370:
        case 422:
        case 617:
        case 618:
            return true;
        default:
            return false;
    }
}

IRInstruction* NewKind16(SimdInstructionTranslator* t, SimdEmitContext* c, uint32_t opcode,
                         uint8_t indirect) {
    IRInstruction* i = nullptr;
    if (!Created(c,
                 CreateKind16Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                         c->GetRegisterCount(), indirect, &i, t->Platform()),
                 i))
        return nullptr;
    return i;
}

void FillDestination(IRInstruction* i, SimdOperand* destination) {
    i->SetDestinationFromILOperand(0, *destination, true, 0);
    if (destination->value != nullptr &&
        (destination->value->flags & SimdValue::kDestinationMarker) != 0)
        i->Destination(0).flags |= 0x10;
}

}  // namespace

void EmitSimdBinaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                      const uint8_t* record, SimdOperand* source0, SimdOperand* source1) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    SimdOperand* first = source0;
    SimdOperand* second = source1;
    if (source0->IsImmediate() && !source1->IsImmediate() && IsCommutativeOpcode(opcode)) {
        first = source1;
        second = source0;
    }
    MaterializeIfUnassigned(t, first);
    if (SecondSourceMustBeRegister(opcode, second)) MaterializeIfUnassigned(t, second);
    const uint8_t indirect = destination->aux != 0 ? 1 : 0;
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            if (IRInstruction* i = NewKind16(t, c, opcode, indirect)) {
                i->SetSourceFromILImmediate(0, *first, true, 0);
                i->SetSourceFromILImmediate(1, *second, true, 0);
                // Type bits follow the argument order, also after a swap.
                i->Source(0).SetPacking(source0->GetTypeBits());
                i->Source(1).SetPacking(source1->GetTypeBits());
                FillDestination(i, destination);
                if (record != nullptr) i->SetKind16Word(record[1]);
                Finish(c, i, record);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

void EmitSimdTernaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                       const uint8_t* modifier, SimdOperand* source0, SimdOperand* source1,
                       SimdOperand* source2) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    MaterializeIfUnassigned(t, source0);
    if (TernaryMaterialisesAll(opcode)) {
        MaterializeIfUnassigned(t, source1);
        MaterializeIfUnassigned(t, source2);
    }
    const uint8_t indirect = destination->aux != 0 ? 1 : 0;
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            if (IRInstruction* i = NewKind16(t, c, opcode, indirect)) {
                if (i->sourceCount > 2) i->SetSourceFromILImmediate(2, *source2, true, 0);
                if (i->sourceCount > 1) i->SetSourceFromILImmediate(1, *source1, true, 0);
                i->SetSourceFromILImmediate(0, *source0, true, 0);
                FillDestination(i, destination);
                Finish(c, i, modifier);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

void EmitSimdMultiplyAddImmediate(SimdInstructionTranslator* t, SimdOperand* destination,
                                  const uint8_t* modifier, SimdOperand* source0,
                                  SimdOperand* source1, SimdOperand* source2) {
    if (source1->IsImmediate() && source2->IsImmediate() && source2->GetCurrentImmediate() == 0) {
        const uint32_t m = source1->GetCurrentImmediate();
        if (m != 0 && (m & (m - 1)) == 0) {
            uint32_t n = 0;
            while ((1u << n) != m) ++n;
            SimdOperand shift;
            shift.InitImmediate(n);
            EmitSimdBinaryOp(t, 615, destination, modifier, source0, &shift);
            return;
        }
    }
    EmitSimdTernaryOp(t, 365, destination, modifier, source0, source1, source2);
}

void EmitSimdPredicatedBinaryOp(SimdInstructionTranslator* t, uint32_t opcode,
                                SimdOperand* destination, const uint8_t* modifier,
                                SimdOperand* flag, SimdOperand* source0, SimdOperand* source1) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    MaterializeIfUnassigned(t, source0);
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            if (IRInstruction* i = NewKind16(t, c, opcode, 0)) {
                SetExtraSourceCurrent(i, 0, *flag);
                i->SetSourceFromILImmediate(0, *source0, true, 0);
                i->SetSourceFromILImmediate(1, *source1, true, 0);
                FillDestination(i, destination);
                Finish(c, i, modifier);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

void EmitSimdCompare(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                     const SimdCompareRecord* record, SimdOperand* source0, SimdOperand* source1) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    MaterializeIfUnassigned(t, source0);
    const bool kind1 = destination->value != nullptr && destination->value->Kind() == 1;
    const bool flagOption = t->HasOption(TranslatorOption::kCompareFlag);
    const uint8_t writesFlag = flagOption ? 1 : (kind1 ? 1 : 0);
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(
                    c,
                    CreateKind17Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                            c->GetRegisterCount(), writesFlag, &i, t->Platform()),
                    i)) {
                i->SetSourceFromILImmediate(0, *source0, true, 0);
                i->SetSourceFromILImmediate(1, *source1, true, 0);
                SimdValue temporary;
                bool held = false;
                if (kind1) {
                    temporary.InitScalarSingle(c);
                    held = true;
                    SimdOperand flagDestination;
                    flagDestination.InitDest(&temporary);
                    if (i->extraDestinationCount != 0)
                        SetExtraDestinationCurrent(i, 0, flagDestination);
                    i->SetDestinationFromILOperand(0, *destination, true, 0);
                } else {
                    if (i->extraDestinationCount != 0)
                        SetExtraDestinationCurrent(i, 0, *destination);
                    if (flagOption) {
                        temporary.InitVec4(c);
                        held = true;
                        SimdOperand result;
                        result.InitDest(&temporary);
                        if (i->destinationCount != 0)
                            i->SetDestinationFromILOperand(0, result, true, 0);
                    }
                }
                if (record != nullptr)
                    static_cast<Kind17Instruction*>(i)->SetConditionIfNonZero(record->condition);
                const uint8_t modifier = record != nullptr ? record->modifier : 0;
                Finish(c, i, record != nullptr ? &modifier : nullptr);
                if (held) temporary.ReleaseSlot();
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

void EmitSimdBinaryOpTwoResults(SimdInstructionTranslator* t, uint32_t opcode,
                                SimdOperand* destination0, SimdOperand* destination1,
                                const uint8_t* modifier, SimdOperand* source0,
                                SimdOperand* source1) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    MaterializeIfUnassigned(t, source0);
    const uint8_t indirect = destination0->aux != 0 ? 1 : 0;
    c->BeginHalfLoopForOperand(destination0, opcode == 624 || opcode == 625);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination0->maskOrSwizzle);
        while (c->NextComponent()) {
            if (IRInstruction* i = NewKind16(t, c, opcode, indirect)) {
                if (i->sourceCount > 1) i->SetSourceFromILImmediate(1, *source1, true, 0);
                i->SetSourceFromILImmediate(0, *source0, true, 0);
                i->SetDestinationFromILOperand(0, *destination0, true, 0);
                if (i->destinationCount > 1)
                    i->SetDestinationFromILOperand(1, *destination1, true, 0);
                Finish(c, i, modifier);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

void EmitSimdOpcode623(SimdInstructionTranslator* t, SimdOperand* destination,
                       const uint8_t* modifier, SimdOperand* source0, SimdOperand* source1,
                       SimdOperand* source2, SimdOperand* source3) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    MaterializeIfUnassigned(t, source0);
    MaterializeIfUnassigned(t, source2);
    MaterializeIfUnassigned(t, source3);
    const uint8_t indirect = destination->aux != 0 ? 1 : 0;
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            if (IRInstruction* i = NewKind16(t, c, 623, indirect)) {
                SimdOperand* sources[4] = {source0, source1, source2, source3};
                for (uint32_t k = 0; k < 4 && k < i->sourceCount; ++k)
                    i->SetSourceFromILImmediate(k, *sources[k], true, 0);
                FillDestination(i, destination);
                Finish(c, i, modifier);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

void EmitSimdOpcode627(SimdInstructionTranslator* t, SimdOperand* destination,
                       const uint8_t* modifier, SimdOperand* source0, SimdOperand* source1,
                       SimdOperand* source2) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (source0->IsImmediate() && source0->value != nullptr && source0->NeedsMaterialize())
        MaterializeValue(t, source0);
    const uint8_t indirect = destination->aux != 0 ? 1 : 0;
    c->BeginHalfLoopForOperand(destination, true);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c,
                        CreateKind16Instruction(c->stream->arena, 627, 8, c->GetRegisterCount(),
                                                indirect, &i, t->Platform()),
                        i)) {
                if (!source1->IsImmediate()) {
                    c->Fail();
                } else if (i->sourceCount > 1) {
                    SimdOperand plain;
                    plain.InitImmediate(source1->GetImmediateAt(c->currentComponent));
                    i->SetSourceFromILImmediate(1, plain, true, 0);
                }
                i->SetSourceFromILImmediate(0, *source0, true, 0);
                if (i->sourceCount > 2) i->SetSourceFromILImmediate(2, *source2, true, 0);
                FillDestination(i, destination);
                const uint8_t all = kInstructionAllChannels;
                Finish(c, i, modifier != nullptr ? modifier : &all);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

void EmitSimdPairedOps(SimdInstructionTranslator* t, uint32_t first, uint32_t second,
                       SimdOperand* destination, const uint8_t* modifier, SimdOperand* source0,
                       SimdOperand* source1) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    MaterializeIfUnassigned(t, source0);
    MaterializeIfUnassigned(t, source1);
    const TranslatorRegisterNames& n = c->layout->names;
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        const uint32_t h = c->currentHalf;
        const uint32_t auxiliary = h < 2 ? c->layout->Checked(n.auxiliaryRegisters[h]) : 0;
        for (uint32_t pair = 0; pair < 2 && c->Ok(); ++pair) {
            const uint32_t comp = 2 * pair;
            if (((destination->maskOrSwizzle >> comp) & 3) == 0) continue;
            for (uint32_t k = 0; k < 2; ++k) {
                IRInstruction* i = NewKind16(t, c, k == 0 ? first : second, 0);
                // The second of a pair is built only after the first.
                if (i == nullptr) break;
                // The carry flag: the first writes it, the second reads it.
                if (i->extraDestinationCount != 0) i->ExtraDestination(0).value = auxiliary;
                if (i->extraSourceCount != 0) {
                    i->ExtraSource(0).value = auxiliary;
                    i->ExtraSource(0).registerCount = 1;
                }
                i->SetSourceFromILImmediate(0, *source0, false, comp + k);
                i->SetSourceFromILImmediate(1, *source1, false, comp + k);
                i->SetDestinationFromILOperand(0, *destination, false, comp + k);
                Finish(c, i, modifier);
            }
        }
        c->AdvanceHalf();
    }
}

void EmitSimdKillCompare(SimdInstructionTranslator* t, SimdOperand* destination,
                         const SimdCompareRecord* record, SimdOperand* source) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (source->value != nullptr && source->value->Kind() != 2) MaterializeIfUnassigned(t, source);
    t->NoteKillInstruction();
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c,
                        CreateKind17Instruction(c->stream->arena, 333, c->GetExecWidth(),
                                                c->GetRegisterCount(), 0, &i, t->Platform()),
                        i)) {
                const bool inRegisters = source->value != nullptr && !source->NeedsMaterialize();
                if (inRegisters && source->value->Kind() == 2 && i->extraSourceCount != 0)
                    SetExtraSourceCurrent(i, 0, *source);
                else if (inRegisters && i->sourceCount != 0)
                    i->SetSourceFromILImmediate(0, *source, true, 0);
                i->SetDestinationFromILOperand(0, *destination, true, 0);
                if (record != nullptr && record->condition != 8)
                    static_cast<Kind17Instruction*>(i)->SetConditionIfNonZero(record->condition);
                const uint8_t modifier = record != nullptr ? record->modifier : 0;
                Finish(c, i, &modifier);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}
