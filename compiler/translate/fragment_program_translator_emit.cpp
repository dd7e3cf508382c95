// The fragment translator's emission operations in the SIMD translator's
// open context: the payload coordinate values (kind 28), plane
// interpolation, the call-register set-up and the value of input usage 28.
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/ir_translator_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/control_flow_instructions.h"
#include "compiler/native/fragment_value_instruction.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_emit_support.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

// The operand layer's moves without per-instruction control.
constexpr uint8_t kNoControl = 0;

// Runs make and fill over the destination's half and component loops of
// the open context; the context's status.
template <typename Make, typename Fill>
CompilerStatus EmitPerComponent(SimdInstructionTranslator* t, SimdOperand* destination, Make make,
                                Fill fill) {
    SimdEmitContext* c = t->GetCurrentEmitContext();
    if (c == nullptr) return kStatusFailed;
    c->BeginHalfLoopForOperand(destination, false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(destination->maskOrSwizzle);
        while (c->NextComponent()) {
            IRInstruction* i = nullptr;
            if (Created(c, make(c, &i), i)) fill(c, i);
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
    return c->status;
}

// The kind-28 instruction of the opcode at the context's width and count.
CompilerStatus MakeKind28(SimdEmitContext* c, uint32_t opcode, IRInstruction** out,
                          CompilerPlatformRecord platform) {
    Kind28Instruction* k = nullptr;
    const CompilerStatus status = CreateKind28Instruction(
        c->stream->arena, opcode, c->GetExecWidth(), c->GetRegisterCount(), &k, platform);
    *out = k;
    return status;
}

// A four-component value whose components all name register(h, r) in half h.
template <typename Register>
void BindPerHalf(SimdValue* value, SimdEmitContext* c, uint32_t halves, uint32_t registers,
                 Register reg) {
    value->InitVec4(c);
    for (uint32_t h = 0; h < halves; ++h)
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t r = 0; r < registers; ++r)
                value->SetRowRegister(h, k, r, static_cast<int32_t>(reg(h, r)));
    value->SetKind(2);
}

bool ThirtyTwoWide(const RegisterLayout* layout) {
    return layout != nullptr && layout->names.fragment.dispatchMode == 2;
}

// Every record whose first or second (input, component) pair is (input,
// component) takes the register.
void RedirectInputRecords(LayoutRecordList* records, uint32_t input, uint32_t component,
                          uint32_t reg) {
    if (records == nullptr) return;
    const auto in = static_cast<int32_t>(input), comp = static_cast<int32_t>(component);
    for (uint32_t k = 0; k < records->count; ++k) {
        auto* r = static_cast<PayloadInputRecord*>(records->records[k]);
        if (r != nullptr && ((r->firstInput == in && r->firstComponents == comp) ||
                             (r->secondInput == in && r->secondComponents == comp)))
            r->reg = reg;
    }
}

}  // namespace

CompilerStatus FragmentProgramTranslator9::EmitOpcode729Or730(SimdOperand* destination,
                                                              const uint8_t* modifier,
                                                              SimdOperand* source) {
    const uint32_t opcode = (destination->maskOrSwizzle & 0xF) == 0x1 ? 729 : 730;
    return EmitPerComponent(
        simd, destination,
        [&](SimdEmitContext* c, IRInstruction** i) { return MakeKind28(c, opcode, i, platform); },
        [&](SimdEmitContext* c, IRInstruction* i) {
            i->flags |= kInstructionAllChannels;
            if (i->sourceCount != 0) i->SetSourceFromILImmediate(0, *source, true, 0);
            if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *destination, true, 0);
            const uint8_t flags = modifier != nullptr ? *modifier : i->flags;
            Finish(c, i, &flags);
        });
}

CompilerStatus FragmentProgramTranslator9::EmitKind16TwoSource(uint32_t opcode,
                                                               SimdOperand* destination,
                                                               SimdOperand* source0,
                                                               SimdOperand* source1) {
    return EmitPerComponent(
        simd, destination,
        [&](SimdEmitContext* c, IRInstruction** i) {
            return CreateKind16Instruction(c->stream->arena, opcode, c->GetExecWidth(),
                                           static_cast<uint8_t>(c->GetRegisterCount()), 0, i,
                                           platform);
        },
        [&](SimdEmitContext* c, IRInstruction* i) {
            if (i->sourceCount > 0) i->SetSourceFromILImmediate(0, *source0, true, 0);
            if (i->sourceCount > 1) i->SetSourceFromILImmediate(1, *source1, true, 0);
            if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *destination, true, 0);
            Finish(c, i, nullptr);
        });
}

CompilerStatus FragmentProgramTranslator9::EmitOpcode66(SimdOperand* source0,
                                                        SimdOperand* source1) {
    SimdEmitContext* c = simd->GetCurrentEmitContext();
    if (c == nullptr) return kStatusFailed;
    c->BeginHalfLoop(false);
    while (c->NextHalf()) {
        c->BeginComponentLoop(0x1);
        while (c->NextComponent()) {
            BranchCallInstruction* b = nullptr;
            IRInstruction* i = nullptr;
            c->SetStatus(CreateKind4Instruction(c->stream->arena, 66, c->GetExecWidth(),
                                                c->GetRegisterCount(), 0, &b, platform));
            i = b;
            if (Created(c, c->status, i)) {
                if (i->sourceCount > 0) i->SetSourceFromILImmediate(0, *source0, true, 0);
                if (i->sourceCount > 1) i->SetSourceFromILImmediate(1, *source1, true, 0);
                Finish(c, i, nullptr);
            }
            c->AdvanceComponent();
        }
        c->AdvanceHalf();
    }
    return c->status;
}

CompilerStatus FragmentProgramTranslator9::EmitInputUsage28Value(SimdOperand* destination,
                                                                 SimdOperand* source0,
                                                                 SimdOperand* source1) {
    return EmitPerComponent(
        simd, destination,
        [&](SimdEmitContext* c, IRInstruction** i) { return MakeKind28(c, 798, i, platform); },
        [&](SimdEmitContext* c, IRInstruction* i) {
            if (i->sourceCount > 0) i->SetSourceFromILImmediate(0, *source0, true, 0);
            if (i->sourceCount > 1 && source1 != nullptr)
                i->SetSourceFromILImmediate(1, *source1, true, 0);
            if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *destination, true, 0);
            if (ThirtyTwoWide(layout)) static_cast<Kind28Instruction*>(i)->modeFlag = 1;
            Finish(c, i, nullptr);
        });
}

CompilerStatus FragmentProgramTranslator11::EmitInputUsage28Value(SimdOperand* destination,
                                                                  SimdOperand* source0,
                                                                  SimdOperand*) {
    return EmitPerComponent(
        simd, destination,
        [&](SimdEmitContext* c, IRInstruction** i) { return MakeKind28(c, 806, i, platform); },
        [&](SimdEmitContext* c, IRInstruction* i) {
            if (i->sourceCount > 0) i->SetSourceFromILImmediate(0, *source0, true, 0);
            if (i->destinationCount != 0) i->SetDestinationFromILOperand(0, *destination, true, 0);
            if (ThirtyTwoWide(layout)) static_cast<Kind28Instruction*>(i)->modeFlag = 1;
            Finish(c, i, nullptr);
        });
}

CompilerStatus FragmentProgramTranslator::SetupInputUsage28(IRInstructionStream* stream,
                                                            uint32_t reg, uint32_t component,
                                                            uint32_t mode) {
    return InterpolateInputComponent(stream, reg, component, 28, mode);
}

CompilerStatus FragmentProgramTranslator11::SetupInputUsage28(IRInstructionStream* stream,
                                                              uint32_t reg, uint32_t component,
                                                              uint32_t) {
    ScopedEmitContext scope(layout, simd, stream);
    SimdEmitContext* c = scope.get();
    SimdValue header, input;
    header.InitScalarShaped(c, HalfCount(), 1);
    for (uint32_t h = 0; h < HalfCount(); ++h)
        header.SetRowRegister(h, 0, 0, static_cast<int32_t>(RowPayloadHeader(h)));
    header.SetKind(2);
    BindILRegister(&input, c, 2, reg);
    SimdOperand d, s;
    d.InitDest(&input);
    d.maskOrSwizzle = static_cast<uint8_t>(1u << (component & 3));
    s.InitSource(&header);
    EmitInputUsage28Value(&d, &s, nullptr);
    input.ReleaseSlot();
    header.ReleaseSlot();
    return c->status;
}

CompilerStatus FragmentProgramTranslator9::InterpolateInputComponent(
    IRInstructionStream* stream, uint32_t reg, uint32_t component, uint32_t usage, uint32_t mode) {
    mode = ResolveInterpolationMode(usage, component, mode);
    ScopedEmitContext scope(layout, simd, stream);
    SimdEmitContext* c = scope.get();
    const uint32_t halves = HalfCount();
    const uint32_t R = RegistersPerComponent();
    const bool fog = (usage == 15 || usage == 16) && key != nullptr && (key->optionWord & 1) != 0;
    const uint32_t plane = reg >= 32 ? 0 : SetupRegister(reg, component);
    SimdValue target, setup, barycentric;
    if (fog) {
        BindPerHalf(&target, c, halves, R, [&](uint32_t h, uint32_t r) {
            return RowRegister(layout->names.fragment.fogFactor.entries, h, r);
        });
        // The layout's input records of this component name the
        // alternative register from now on.
        RedirectInputRecords(layout->firstRecords, reg, component,
                             RowRegister(layout->names.fragment.fogFactor.entries, 0, 0));
    } else {
        BindILRegister(&target, c, 2, reg);
    }
    BindPerHalf(&setup, c, halves, R, [&](uint32_t, uint32_t) { return plane; });
    SimdOperand d, s0;
    d.InitDest(&target);
    d.maskOrSwizzle = static_cast<uint8_t>(1u << (component & 3));
    s0.InitSource(&setup);
    if (mode != 2) {
        BindPerHalf(&barycentric, c, halves, R,
                    [&](uint32_t h, uint32_t r) { return GetBarycentricRegister(mode, h, r); });
        SimdOperand s1;
        s1.InitSource(&barycentric);
        EmitKind16TwoSource(component % 2 == 0 ? 703 : 704, &d, &s0, &s1);
        barycentric.ReleaseSlot();
    } else {
        // The constant coefficient of the plane, one element for every channel.
        s0.modifiers |= 4;
        s0.aux = component % 2 == 0 ? 3 : 7;
        const bool shift = usage == 26 && key != nullptr && ((key->optionWord >> 28) & 1) != 0 &&
                           ClientMode() == 2;
        if (shift) {
            SimdOperand one;
            one.InitImmediate(1);
            EmitSimdBinaryOp(simd, 339, &d, nullptr, &s0, &one);
        } else {
            EmitSimdMoveWithOpcode(simd, 28, &d, nullptr, &s0);
        }
    }
    setup.ReleaseSlot();
    target.ReleaseSlot();
    return c->status;
}

CompilerStatus FragmentProgramTranslator12::TranslateOpcode466(const ILInstruction* i,
                                                               IRInstructionStream* s) {
    const uint32_t mask = ILOperandWriteMask(i->GetDestination(0));
    const uint32_t target = i->GetSourceLiteral(0, 0);
    const uint32_t R = RegistersPerComponent();
    const uint32_t opcode = R == 1 ? 808 : 807;
    BackEndFragmentProgram* fragment = FragmentProgram();
    const uint32_t multi = fragment != nullptr && fragment->GetStagePropertyCount() > 1 ? 1 : 0;
    SimdEmitContext c;
    c.Begin(layout, simd, s, i);
    c.SetStatus(simd->EmitFragmentInputLoop());
    for (uint32_t h = 0; h < HalfCount() && c.Ok(); ++h) {
        Kind55Instruction* k = nullptr;
        c.SetStatus(CreateKind55Instruction(s->arena, opcode, static_cast<uint8_t>(dispatchWidth),
                                            R, target, multi, platform, &k));
        if (!c.Ok() || k == nullptr) break;
        IRInstruction* x = k;
        x->channelGroup = HalfQuarter(h, dispatchWidth);
        // The header's second register is the half's payload header (the
        // read has two sources when it has a header).
        if (x->GetLeadingRegisterCount() != 0 && x->sourceCount > 1) {
            SetRegisterOperand(x->Source(0),
                               layout->Checked(layout->names.fragment.threadPayloadHeader));
            SetRegisterOperand(x->Source(1), RowPayloadHeader(h));
        }
        k->SetBindingSlot(target);
        const uint8_t count = x->Destination(0).registerCount;
        SetRegisterOperand(x->Destination(0), InputScratch(0, 0, h, 0), kFullWriteMask, count);
        c.SetStatus(AppendTo(s, x));
    }
    // The read's four components into scratch sub-slots 0-3.
    for (uint32_t h = 0; h < HalfCount() && c.Ok(); ++h) {
        IRInstruction* x = nullptr;
        c.SetStatus(CreateKind2Instruction(s->arena, 49, static_cast<uint8_t>(dispatchWidth), 4 * R,
                                           R, &x, platform));
        if (!c.Ok() || x == nullptr) break;
        x->channelGroup = HalfQuarter(h, dispatchWidth);
        for (uint32_t k = 0; k < 4 && k < x->destinationCount; ++k)
            SetRegisterOperand(x->Destination(k), InputScratch(0, k, h, 0), kFullWriteMask,
                               static_cast<uint8_t>(R));
        if (x->sourceCount != 0)
            SetRegisterOperand(x->Source(0), InputScratch(0, 0, h, 0), kIdentitySwizzle,
                               static_cast<uint8_t>(4 * R));
        c.SetStatus(AppendTo(s, x));
    }
    for (uint32_t k = 0; k < 4 && c.Ok(); ++k)
        if ((mask >> k) & 1)
            c.SetStatus(simd->StoreDestinationComponent(&kNoControl, i, 0, k, k, s));
    c.End();
    return c.status;
}
