// The SIMD helpers of double-precision values: a double occupies the 32-bit
// components 2k (low) and 2k + 1 (high), so the helpers walk pairs of
// components at execution width 8 with the half loop split.
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_double_pack.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint8_t kPairWidth = 8;

// The layout's auxiliary register of the current half, or 0.
uint32_t AuxiliaryRegister(SimdEmitContext* c) {
    const RegisterLayout* layout = c->layout;
    if (layout == nullptr || c->currentHalf > 1) return 0;
    return layout->Checked(layout->names.auxiliaryRegisters[c->currentHalf]);
}

// Runs create and fill for every pass of the split half loop and every
// component (pairs: every 64-bit component) of the mask.
template <typename Create, typename Fill>
void EmitWideLoop(SimdInstructionTranslator* t, SimdOperand* destination, uint8_t mask, bool pairs,
                  Create create, Fill fill) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    c->BeginHalfLoopForOperand(destination, true);
    while (c->NextHalf()) {
        if (pairs)
            c->BeginComponentPairLoop(mask);
        else
            c->BeginComponentLoop(mask);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c, create(c, &i), i)) fill(c, i);
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

// The kind-16 double class with two registers per operand over the pairs
// of the destination.
template <typename Fill>
void EmitPairLoop(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                  Fill fill) {
    EmitWideLoop(
        t, destination, destination->maskOrSwizzle, true,
        [&](SimdEmitContext* c, IRInstruction** i) {
            return CreateKind16AltInstruction(c->stream->arena, opcode, kPairWidth, 2, i,
                                              t->Platform());
        },
        fill);
}

// The record of the two- and three-source forms: byte 0 the modifier, byte
// 2 marks the instruction impure; the three-source form also carries the
// 32-bit word of bytes 3-6 and byte 7 for the later families' encoders.
void ApplyRecord(SimdEmitContext* c, IRInstruction* i, const uint8_t* record, bool modifier,
                 bool parameters) {
    auto* d = static_cast<Kind16AltInstruction9*>(i);
    if (record != nullptr && record[2] != 0) d->SetImpure();
    if (record != nullptr && parameters) {
        d->parameterWord =
            static_cast<uint32_t>(record[3]) | (static_cast<uint32_t>(record[4]) << 8) |
            (static_cast<uint32_t>(record[5]) << 16) | (static_cast<uint32_t>(record[6]) << 24);
        d->parameterByte = record[7];
    }
    Finish(c, i, record != nullptr && modifier ? &record[0] : nullptr);
}

// A 64-bit source of the current pass: the double whose low word is the
// current packed component (the component pair of a pair loop, the k-th
// double for the k-th written component of a component loop).
void FillSource64(SimdEmitContext* c, IRInstruction* i, uint32_t n, const SimdOperand& o) {
    i->SetSourceFromILOperand(n, o, false, c->GetPackedComponentIndex(0));
}

// The destination and the source stand for the same registers: one value,
// equal binder tags, or a register of the home plane in common.
bool SharesRegisters(const SimdOperand* destination, const SimdOperand* source) {
    const SimdValue* d = destination->value;
    const SimdValue* s = source->value;
    if (d == nullptr || s == nullptr) return false;
    if (d == s || (d->registerTag != 255 && d->registerTag == s->registerTag)) return true;
    if (d->IsUnbound() || s->IsUnbound()) return false;
    const int32_t* a = d->Row();
    const int32_t* b = s->Row();
    for (uint32_t x = 0; x < 16; ++x)
        for (uint32_t y = 0; y < 16; ++y)
            if (a[x] >= 0 && a[x] == b[y]) return true;
    return false;
}

}  // namespace

void EmitSimdPack64(SimdInstructionTranslator* t, SimdOperand* destination, SimdOperand* source) {
    MaterializeIfUnassigned(t, source);
    const bool alias = SharesRegisters(destination, source);
    EmitWideLoop(
        t, destination, destination->maskOrSwizzle, true,
        [&](SimdEmitContext* c, IRInstruction** i) {
            return CreateKind21Instruction(c->stream->arena, 602, kPairWidth, 1, 2, i,
                                           t->Platform());
        },
        [&](SimdEmitContext* c, IRInstruction* i) {
            // The halves are read from their own planes while the double is
            // written into plane 2.
            if (alias) source->value->flags &= static_cast<uint8_t>(~SimdValue::kPlane2);
            i->SetSourceFromILImmediate(0, *source, false, c->GetPackedComponentIndex(0));
            i->SetSourceFromILImmediate(1, *source, false, c->GetPackedComponentIndex(1));
            i->SetDestinationFromILOperandPair(0, *destination);
            Finish(c, i, nullptr);
        });
}

void EmitSimdUnpack64(SimdInstructionTranslator* t, SimdOperand* destination, SimdOperand* source) {
    const bool alias = SharesRegisters(destination, source);
    EmitWideLoop(
        t, destination, destination->maskOrSwizzle, true,
        [&](SimdEmitContext* c, IRInstruction** i) {
            return CreateKind22Instruction(c->stream->arena, 603, kPairWidth, 2, 1, i,
                                           t->Platform());
        },
        [&](SimdEmitContext* c, IRInstruction* i) {
            // The double is read from the plane the halves do not overwrite.
            if (alias) source->value->flags |= SimdValue::kPlane2;
            FillSource64(c, i, 0, *source);
            i->SetDestinationFromILOperand(0, *destination, false, c->GetPackedComponentIndex(0));
            if (i->destinationCount > 1)
                i->SetDestinationFromILOperand(1, *destination, false,
                                               c->GetPackedComponentIndex(1));
            Finish(c, i, nullptr);
        });
}

void EmitSimd64UnaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                       SimdOperand* source) {
    EmitPairLoop(t, opcode, destination, [&](SimdEmitContext* c, IRInstruction* i) {
        FillSource64(c, i, 0, *source);
        i->SetDestinationFromILOperandPair(0, *destination);
        Finish(c, i, nullptr);
    });
}

void EmitSimd64TwoSourceOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                           const uint8_t* record, SimdOperand* source0, SimdOperand* source1) {
    EmitPairLoop(t, opcode, destination, [&](SimdEmitContext* c, IRInstruction* i) {
        FillSource64(c, i, 0, *source0);
        FillSource64(c, i, 1, *source1);
        i->SetDestinationFromILOperandPair(0, *destination);
        ApplyRecord(c, i, record, true, false);
    });
}

void EmitSimd64ThreeSourceOp(SimdInstructionTranslator* t, uint32_t opcode,
                             SimdOperand* destination, const uint8_t* record, SimdOperand* source0,
                             SimdOperand* source1, SimdOperand* source2) {
    EmitPairLoop(t, opcode, destination, [&](SimdEmitContext* c, IRInstruction* i) {
        FillSource64(c, i, 0, *source0);
        FillSource64(c, i, 1, *source1);
        FillSource64(c, i, 2, *source2);
        i->SetDestinationFromILOperandPair(0, *destination);
        ApplyRecord(c, i, record, false, true);
    });
}

void EmitSimd64MixedOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                       SimdOperand* source0, SimdOperand* source1, SimdOperand* source2) {
    MaterializeIfUnassigned(t, source0);
    EmitPairLoop(t, opcode, destination, [&](SimdEmitContext* c, IRInstruction* i) {
        i->SetSourceFromILImmediate(0, *source0, false, c->currentComponent / 2);
        FillSource64(c, i, 1, *source1);
        FillSource64(c, i, 2, *source2);
        i->SetDestinationFromILOperandPair(0, *destination);
        if (i->extraDestinationCount != 0) i->ExtraDestination(0).value = AuxiliaryRegister(c);
        Finish(c, i, nullptr);
    });
}

void EmitSimd64ToScalarOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                          SimdOperand* source) {
    EmitWideLoop(
        t, destination, destination->maskOrSwizzle, false,
        [&](SimdEmitContext* c, IRInstruction** i) {
            return CreateKind16AltInstruction(c->stream->arena, opcode, kPairWidth, 2, i,
                                              t->Platform());
        },
        [&](SimdEmitContext* c, IRInstruction* i) {
            FillSource64(c, i, 0, *source);
            i->SetDestinationFromILOperand(0, *destination, true, 0);
            Finish(c, i, nullptr);
        });
}

void EmitSimdScalarTo64Op(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                          SimdOperand* source) {
    MaterializeIfUnassigned(t, source);
    EmitPairLoop(t, opcode, destination, [&](SimdEmitContext* c, IRInstruction* i) {
        i->SetSourceFromILImmediate(0, *source, false, c->currentComponent / 2);
        i->SetDestinationFromILOperandPair(0, *destination);
        Finish(c, i, nullptr);
    });
}

void EmitSimd64Select(SimdInstructionTranslator* t, SimdOperand* destination,
                      const uint8_t* modifier, SimdOperand* flag, SimdOperand* source0,
                      SimdOperand* source1) {
    EmitPairLoop(t, 587, destination, [&](SimdEmitContext* c, IRInstruction* i) {
        FillSource64(c, i, 0, *source0);
        FillSource64(c, i, 1, *source1);
        SetExtraSourceCurrent(i, 0, *flag);
        i->SetDestinationFromILOperandPair(0, *destination);
        Finish(c, i, modifier);
    });
}

void EmitSimd64BinaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                        SimdOperand* flagDestination, const SimdCompareRecord* record,
                        SimdOperand* source0, SimdOperand* source1) {
    const bool kind1 = destination->value != nullptr && destination->value->Kind() == 1;
    const uint8_t mask =
        kind1 ? destination->maskOrSwizzle : (record != nullptr ? record->mask : 0xF);
    EmitWideLoop(
        t, destination, mask, false,
        [&](SimdEmitContext* c, IRInstruction** i) {
            return CreateKind17AltInstruction(c->stream->arena, opcode, kPairWidth, 2,
                                              kind1 ? 1 : 0, i, t->Platform());
        },
        [&](SimdEmitContext* c, IRInstruction* i) {
            FillSource64(c, i, 0, *source0);
            FillSource64(c, i, 1, *source1);
            if (kind1) {
                if (i->extraDestinationCount != 0 && flagDestination != nullptr)
                    SetExtraDestinationCurrent(i, 0, *flagDestination);
                if (i->destinationCount != 0)
                    i->SetDestinationFromILOperand(0, *destination, true, 0);
            } else if (i->extraDestinationCount != 0) {
                SetExtraDestinationCurrent(i, 0, *destination);
            }
            if (record != nullptr)
                static_cast<Kind17Instruction*>(i)->SetConditionIfNonZero(record->condition);
            Finish(c, i, nullptr);
        });
}

void EmitSimd64ImmediateMove(SimdInstructionTranslator* t, SimdOperand* destination, uint32_t low,
                             uint32_t high) {
    EmitPairLoop(t, 604, destination, [&](SimdEmitContext* c, IRInstruction* i) {
        if (i->sourceCount > 0) SetImmediate(i->Source(0), low);
        if (i->sourceCount > 1) SetImmediate(i->Source(1), high);
        i->SetDestinationFromILOperandPair(0, *destination);
        Finish(c, i, nullptr);
    });
}
