#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

bool MoveChecksPass(SimdOperand* destination, SimdOperand* source) {
    return destination->extraFlag == 0 && (source->modifiers & 3) == 0 &&
           source->value != nullptr && (source->value->Kind() == 1 || source->value->Kind() == 2) &&
           !source->value->IsConstant();
}

// The operand roles of the move family by opcode: extra or regular source
// and destination.
void FillMove(IRInstruction* i, uint32_t opcode, SimdOperand* destination, SimdOperand* source) {
    const bool extraSource = opcode == 19 || opcode == 20 || opcode == 21;
    const bool extraDestination = opcode == 19 || opcode == 22 || opcode == 23;
    if (extraSource && i->extraSourceCount != 0)
        SetExtraSourceCurrent(i, 0, *source);
    else if (i->sourceCount != 0)
        i->SetSourceFromILImmediate(0, *source, true, 0);
    if (extraDestination && i->extraDestinationCount != 0)
        SetExtraDestinationCurrent(i, 0, *destination);
    else if (i->destinationCount != 0)
        i->SetDestinationFromILOperand(0, *destination, true, 0);
}

void EmitMoveLoop(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                  const uint8_t* modifier, SimdOperand* source, bool rolesByOpcode) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (!MoveChecksPass(destination, source)) c->Fail();
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c,
                        CreateKind0Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                               c->GetRegisterCount(), &i, t->Platform()),
                        i)) {
                FillMove(i, rolesByOpcode ? opcode : kIROpcodeMove, destination, source);
                Finish(c, i, modifier);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

}  // namespace

void EmitSimdMove(SimdInstructionTranslator* t, SimdOperand* destination, const uint8_t* modifier,
                  SimdOperand* source) {
    EmitMoveLoop(t, 18, destination, modifier, source, true);
}

void EmitSimdMoveWithOpcode(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                            const uint8_t* modifier, SimdOperand* source) {
    // Source 0 and destination 0 whatever the opcode.
    EmitMoveLoop(t, opcode, destination, modifier, source, false);
}

void EmitSimdMoveOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                    const uint8_t* modifier, SimdOperand* source) {
    EmitMoveLoop(t, opcode, destination, modifier, source, true);
}

void EmitSimdOpcode26(SimdInstructionTranslator* t, SimdOperand* destination,
                      const uint8_t* modifier) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (destination->extraFlag != 0) c->Fail();
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c,
                        CreateKind0Instruction(c->stream->arena, 26, c->GetExecWidth(),
                                               c->GetRegisterCount(), &i, t->Platform()),
                        i)) {
                if (i->destinationCount != 0)
                    i->SetDestinationFromILOperand(0, *destination, true, 0);
                Finish(c, i, modifier);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

namespace {

bool TakesMoveShortcut(uint32_t opcode, SimdOperand* destination, const uint8_t* modifier,
                       SimdOperand* source) {
    if (opcode != 300 && opcode != 301 && opcode != 306) return false;
    // A saturating destination keeps the operation: the move encoders do not
    // saturate.
    return (source->modifiers & 3) == 0 && destination->extraFlag == 0 &&
           destination->Saturate() == 0 && !source->IsImmediate() && destination->aux == 0 &&
           source->GetTypeBits() == destination->GetTypeBits() &&
           (modifier == nullptr || (*modifier & 0x38) == 0);
}

void EmitUnaryLoop(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                   const uint8_t* modifier, SimdOperand* source) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c,
                        CreateKind16Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                                c->GetRegisterCount(),
                                                destination->aux != 0 ? 1 : 0, &i, t->Platform()),
                        i)) {
                i->SetSourceFromILImmediate(0, *source, true, 0);
                i->Source(0).SetPacking(source->GetTypeBits());
                i->SetDestinationFromILOperand(0, *destination, true, 0);
                if (destination->value != nullptr &&
                    (destination->value->flags & SimdValue::kDestinationMarker) != 0)
                    i->Destination(0).flags |= 0x10;
                // The roundings write a round-increment flag nothing reads:
                // it goes to the instruction's last scratch flag, which no
                // source of a one-source operation is loaded into. Left at
                // register 0 it would redefine the thread header.
                if (i->extraDestinationCount != 0)
                    SetRegisterOperand(i->ExtraDestination(0),
                                       t->FlagRegister(13, c->currentHalf),
                                       kFullWriteMask);
                Finish(c, i, modifier);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

}  // namespace

void EmitSimdUnaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                     const uint8_t* modifier, SimdOperand* source) {
    if (TakesMoveShortcut(opcode, destination, modifier, source)) {
        EmitSimdMove(t, destination, modifier, source);
        return;
    }
    EmitUnaryLoop(t, opcode, destination, modifier, source);
}

void EmitSimdUnaryOpPlain(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                          const uint8_t* modifier, SimdOperand* source) {
    MaterializeIfUnassigned(t, source);
    EmitUnaryLoop(t, opcode, destination, modifier, source);
}

void EmitSimdNoOperandOp(SimdInstructionTranslator* t, uint32_t opcode) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (!c->Ok()) return;
    IRInstruction* i = nullptr;
    if (Created(c,
                CreateKind0Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                       c->GetRegisterCount(), &i, t->Platform()),
                i))
        Finish(c, i, nullptr, false);
}

void EmitSimdJoin(SimdInstructionTranslator* t, SimdOperand* destination, SimdValue** sources,
                  uint32_t count) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (count == 0 || destination->value == nullptr) {
        c->Fail();
        return;
    }
    const uint32_t each = sources[0] != nullptr ? sources[0]->GetRegistersPerComponent() : 0;
    for (uint32_t k = 0; k < count; ++k)
        if (sources[k] == nullptr || sources[k]->GetRegistersPerComponent() != each) c->Fail();
    if (destination->value->GetRegistersPerComponent() != count * each) c->Fail();
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind1Instruction(c->stream->arena, 47, c->GetExecWidth(), each,
                                           count * each, &i, t->Platform()),
                    i)) {
            i->flags |= kInstructionAllChannels;
            for (uint32_t k = 0; k < count && k < i->sourceCount; ++k) {
                SimdOperand s;
                s.InitSource(sources[k]);
                i->SetSourceFromILOperand(k, s, true, 0);
            }
            i->SetDestinationFromILOperand(0, *destination, true, 0);
            const uint8_t keep = i->flags;
            Finish(c, i, &keep);
        }
        c->AdvanceHalf();
    }
}

void EmitSimdSplitToVec4(SimdInstructionTranslator* t, SimdOperand* destination,
                         SimdOperand* source) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (destination->value == nullptr || destination->value->GetComponentCount() != 4) c->Fail();
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        const uint32_t count = c->GetRegisterCount();
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind2Instruction(c->stream->arena, 49, c->GetExecWidth(), 4 * count,
                                           count, &i, t->Platform()),
                    i)) {
            i->channelGroup = c->GetChannelGroup();
            for (uint32_t k = 0; k < 4; ++k) source->PrepareSourceComponent(k);
            for (uint32_t k = 0; k < 4; ++k) destination->PrepareDestinationComponent(k);
            const int32_t first = source->GetSwizzledRegister(0, 0);
            i->Source(0).value = first < 0 ? 0 : static_cast<uint32_t>(first);
            i->Source(0).SetPacking(source->GetTypeBits());
            for (uint32_t k = 0; k < 4 && k < i->destinationCount; ++k) {
                const int32_t r = destination->value->GetComponentRegister(k, 0);
                i->Destination(k).value = r < 0 ? 0 : static_cast<uint32_t>(r);
                i->Destination(k).SetPacking(destination->GetTypeBits());
            }
            Finish(c, i, nullptr);
        }
        c->AdvanceHalf();
    }
}

void EmitSimdOpcode24(SimdInstructionTranslator* t, SimdOperand* destination,
                      const uint8_t* modifier, SimdOperand* source) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (destination->value == nullptr || destination->value->Kind() != 2) c->Fail();
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind0Instruction(c->stream->arena, 24, 1, c->GetRegisterCount(), &i,
                                           t->Platform()),
                    i)) {
            if (i->extraDestinationCount != 0) SetExtraDestinationCurrent(i, 0, *destination);
            if (i->sourceCount != 0) i->SetSourceFromILImmediate(0, *source, true, 0);
            Finish(c, i, modifier);
        }
        c->AdvanceHalf();
    }
}

void EmitSimdOpcode1034(SimdInstructionTranslator* t, SimdOperand* destination) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c,
                        CreateKind31Instruction(c->stream->arena, 1034, c->GetRegisterCount(), &i,
                                                t->Platform()),
                        i)) {
                if (i->destinationCount != 0)
                    i->SetDestinationFromILOperand(0, *destination, true, 0);
                Finish(c, i, nullptr);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

void EmitSimdSourceOnlyOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand source) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    c->BeginHalfLoopForHalf(0, false);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind0Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                           c->GetRegisterCount(), &i, t->Platform()),
                    i)) {
            // The channel group is not significant here.
            i->flags |= kInstructionAllChannels;
            if (i->sourceCount != 0) i->SetSourceFromILImmediate(0, source, true, 0);
            const uint8_t keep = i->flags;
            Finish(c, i, &keep, false);
        }
        c->AdvanceHalf();
    }
}

void EmitSimdSplit(SimdInstructionTranslator* t, SimdValue** destinations, SimdOperand* source,
                   uint32_t count) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (count == 0 || source->value == nullptr) {
        c->Fail();
        return;
    }
    const uint32_t each =
        destinations[0] != nullptr ? destinations[0]->GetRegistersPerComponent() : 0;
    for (uint32_t k = 0; k < count; ++k)
        if (destinations[k] == nullptr || destinations[k]->GetRegistersPerComponent() != each)
            c->Fail();
    const uint32_t total = source->value->GetRegistersPerComponent();
    if (total != count * each || total % count != 0) c->Fail();
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind2Instruction(c->stream->arena, 49, 8, total, each, &i, t->Platform()),
                    i)) {
            i->flags |= kInstructionAllChannels;
            i->SetSourceFromILOperand(0, *source, true, 0);
            for (uint32_t k = 0; k < count && k < i->destinationCount; ++k) {
                SimdOperand d;
                d.InitDest(destinations[k]);
                i->SetDestinationFromILOperand(k, d, true, 0);
            }
            const uint8_t keep = i->flags;
            Finish(c, i, &keep, false);
        }
        c->AdvanceHalf();
    }
}

void EmitSimdOpcode70(SimdInstructionTranslator* t, SimdOperand* destination) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (destination->value == nullptr || destination->value->GetComponentCount() != 1) {
        c->Fail();
        return;
    }
    IRInstruction* i = nullptr;
    const uint8_t width = static_cast<uint8_t>(c->GetExecWidth() * c->LayoutHalfCount());
    if (!Created(c,
                 CreateKind0InstructionWithParam(c->stream->arena, 70, width, 1, 0, 0, 0, &i,
                                                 t->Platform()),
                 i))
        return;
    if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *destination, true, 0);
    Finish(c, i, nullptr, false);
}

void EmitSimdOpcode71(SimdInstructionTranslator* t, SimdOperand* destination, SimdOperand* perHalf,
                      SimdOperand* last) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (perHalf->value == nullptr || perHalf->value->GetComponentCount() != 1) {
        c->Fail();
        return;
    }
    IRInstruction* i = nullptr;
    const uint8_t width = static_cast<uint8_t>(c->GetExecWidth() * c->LayoutHalfCount());
    if (!Created(c,
                 CreateKind0Instruction(c->stream->arena, 71, width, c->GetRegisterCount(), &i,
                                        t->Platform()),
                 i))
        return;
    // One source per half, then the last source.
    uint32_t next = 0;
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        if (next < i->sourceCount) i->SetSourceFromILImmediate(next++, *perHalf, true, 0);
        c->AdvanceHalf();
    }
    if (next < i->sourceCount) i->SetSourceFromILImmediate(next, *last, true, 0);
    if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *destination, true, 0);
    Finish(c, i, nullptr, false);
}

void EmitSimdImplicitReadOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                            const uint8_t* modifier, SimdOperand* source,
                            SimdOperand* accumulated) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (opcode != 638 && opcode != 639) c->Fail();
    const bool inRegisters = accumulated->value != nullptr && !accumulated->IsImmediate();
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind0InstructionWithImplicitRead(c->stream->arena, opcode,
                                                           c->GetExecWidth(), c->GetRegisterCount(),
                                                           inRegisters ? 1 : 0, &i, t->Platform()),
                    i)) {
            if (i->sourceCount != 0) i->SetSourceFromILImmediate(0, *source, true, 0);
            if (inRegisters && i->extraSourceCount != 0) SetExtraSourceCurrent(i, 0, *accumulated);
            if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *destination, true, 0);
            Finish(c, i, modifier);
        }
        c->AdvanceHalf();
    }
}

void EmitSimdSplitToTwoValues(SimdInstructionTranslator* t, SimdOperand* destination,
                              SimdOperand* second, SimdOperand* source, uint32_t count) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (destination->value == nullptr || second->value == nullptr ||
        count != destination->value->GetComponentCount() + second->value->GetComponentCount() ||
        count <= 4 || count > 8)
        c->Fail();
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        const uint32_t registers = c->GetRegisterCount();
        IRInstruction* i = nullptr;
        if (Created(c,
                    CreateKind2Instruction(c->stream->arena, 49, c->GetExecWidth(),
                                           count * registers, registers, &i, t->Platform()),
                    i)) {
            i->channelGroup = c->GetChannelGroup();
            for (uint32_t k = 0; k < count; ++k) source->PrepareSourceComponent(k);
            const int32_t first = source->GetSwizzledRegister(0, 0);
            i->Source(0).value = first < 0 ? 0 : static_cast<uint32_t>(first);
            i->Source(0).SetPacking(source->GetTypeBits());
            for (uint32_t k = 0; k < count && k < i->destinationCount; ++k) {
                SimdOperand* d = k < 4 ? destination : second;
                const uint32_t component = k < 4 ? k : k - 4;
                d->PrepareDestinationComponent(component);
                const int32_t r = d->value->GetComponentRegister(component, 0);
                i->Destination(k).value = r < 0 ? 0 : static_cast<uint32_t>(r);
                i->Destination(k).SetPacking(d->GetTypeBits());
            }
            Finish(c, i, nullptr);
        }
        c->AdvanceHalf();
    }
}

void MaterializeValue(SimdInstructionTranslator* t, SimdOperand* operand) {
    SimdValue* v = operand->value;
    if (v == nullptr) {
        t->GetCurrentEmitContext()->Fail();
        return;
    }
    v->Materialize();
    const uint32_t code = v->GetTypeCode();
    const uint32_t opcode = code == 1 ? 306 : (code == 3 || code == 5 || code == 7) ? 301 : 300;
    SimdOperand destination;
    destination.InitDest(v);
    SimdOperand source;
    source.InitSource(v);
    // The constant is still flagged, so the source reads as immediates.
    EmitSimdUnaryOp(t, opcode, &destination, nullptr, &source);
    v->ClearConstant();
}

void MaterializeIfUnassigned(SimdInstructionTranslator* t, SimdOperand* operand) {
    if (operand->value != nullptr && operand->NeedsMaterialize()) MaterializeValue(t, operand);
}

void EmitSimdOpcode110(SimdInstructionTranslator* t, SimdOperand* destination,
                       const SimdIndirectRecord* record, SimdOperand* source1,
                       SimdOperand* source0) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (destination->value == nullptr || destination->value->GetComponentCount() != 4) c->Fail();
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c,
                        CreateKind0InstructionWithParam(c->stream->arena, 110, c->GetExecWidth(),
                                                        c->GetRegisterCount(), 0, record->count, 0,
                                                        &i, t->Platform()),
                        i)) {
                auto* k = static_cast<Kind0Instruction*>(i);
                k->SetSignExtend(record->extraByte);  // the record byte is the sign-extend flag
                k->SetSizeCode(record->sizeCode);
                if (i->sourceCount > 0) i->SetSourceFromILImmediate(0, *source0, true, 0);
                if (i->sourceCount > 1) i->SetSourceFromILImmediate(1, *source1, true, 0);
                if (i->destinationCount != 0)
                    i->SetDestinationFromILOperand(0, *destination, true, 0);
                Finish(c, i, nullptr, false);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
}

void EmitSimdOpcode48(SimdInstructionTranslator* t, SimdOperand* destination, SimdOperand* source) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    // The two 16-channel halves of a 32-channel value join into one.
    if (t->GetTotalChannelCount() != 32) c->Fail();
    c->BeginHalfLoopForHalf(0, false);
    while (c->NextHalf()) {
        IRInstruction* i = nullptr;
        if (Created(c, CreateKind1Instruction(c->stream->arena, 48, 16, 1, 2, &i, t->Platform()),
                    i)) {
            const uint32_t component = c->currentComponent;
            const uint32_t swizzled = (source->maskOrSwizzle >> (2 * c->currentComponent)) & 3;
            for (uint32_t h = 0; h < 2 && h < i->extraSourceCount; ++h) {
                const int32_t r =
                    source->value != nullptr ? source->value->RegisterAt(h, 0, swizzled, 0) : -1;
                i->ExtraSource(h).value = r < 0 ? 0 : static_cast<uint32_t>(r);
            }
            if (destination->value != nullptr && destination->value->Kind() == 0)
                destination->value->AssignRegisters();
            if (i->extraDestinationCount != 0 && destination->value != nullptr &&
                destination->value->Kind() == 2) {
                const int32_t r = destination->value->RegisterAt(0, 0, component, 0);
                i->ExtraDestination(0).value = r < 0 ? 0 : static_cast<uint32_t>(r);
            }
            // The regular destination is the general register the copy goes
            // through: a fresh temporary, never register 0.
            if (i->destinationCount != 0) {
                IROperand& through = i->Destination(0);
                through.value = c->NextTemporaryRegister();
                for (uint32_t k = 1; k < through.registerCount; ++k) c->NextTemporaryRegister();
            }
            Finish(c, i, nullptr);
        }
        c->AdvanceHalf();
    }
}
