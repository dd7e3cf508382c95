#include "compiler/translate/simd_emit_operations.h"

#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/translate/il_translator.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"

namespace {

bool SecondSourceMustBeRegister(uint32_t opcode, const SimdOperand* second) {
    switch (opcode) {
        case 343: case 346: case 349: case 350: case 351: case 352: case 355: case 356:
        case 359: case 360: case 361: case 362: case 381:
            return true;
        case 341: case 342: case 579: case 580:
            return second->value != nullptr;
        default:
            return false;
    }
}

bool TernaryMaterialisesAll(uint32_t opcode) {
    switch (opcode) {
        case 363: case 367: case 368: case 369: case 370: case 422: case 617: case 618:
            return true;
        default:
            return false;
    }
}

IRInstruction* NewKind16(SimdInstructionTranslator* t, SimdEmitContext* c, uint32_t opcode,
                         uint8_t indirect) {
    IRInstruction* i = nullptr;
    if (!Created(c, CreateKind16Instruction(c->stream->arena, opcode, c->GetExecWidth(),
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
                if (i->extraSourceCount != 0) i->SetExtraSourceFromILOperand(0, *flag);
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
                     const SimdCompareRecord* record, SimdOperand* source0,
                     SimdOperand* source1) {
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
            if (Created(c, CreateKind17Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                                   c->GetRegisterCount(), writesFlag, &i,
                                                   t->Platform()),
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
                        i->SetExtraDestinationFromILOperand(0, flagDestination);
                    i->SetDestinationFromILOperand(0, *destination, true, 0);
                } else {
                    if (i->extraDestinationCount != 0)
                        i->SetExtraDestinationFromILOperand(0, *destination);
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
