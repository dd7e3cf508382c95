// The directly built steps of the family-9 fragment prologue.
#include "compiler/translate/program/fragment_prologue.h"

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/fragment_value_instruction.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint32_t kRegisterTypeInput = 2;
constexpr uint32_t kIRIndexedStore = 16;
constexpr uint32_t kIRFlagCompare = 25;
constexpr uint32_t kIRMove = 301;
constexpr uint32_t kIRShiftLeft = 338;
constexpr uint32_t kIRAnd = 334;
constexpr uint32_t kIRPayloadField = 798;
constexpr uint32_t kIRHalfPayloadField = 806;
constexpr uint32_t kExtraPayloadA = 0;
constexpr uint32_t kExtraPayloadF = 5;

struct HalfContext {
    FragmentProgramTranslator* t;
    IRInstructionStream* stream;
    uint32_t half;
    uint32_t row;
    uint8_t width;
    uint8_t registers;

    uint32_t Checked(uint32_t r) const { return t->layout->Checked(r); }
    uint32_t RowMask() const { return row > 1 ? 0 : Checked(F().rowMaskRegisters[row * 2]); }
    uint32_t HalfRegister() const { return row > 1 ? 0 : Checked(F().rowPayloadHeader[row]); }
    uint32_t Extra(uint32_t which) const { return Checked(F().extraPayloadRegisters[which]); }
    // The source predicate staging register of (slot 0, this half).
    uint32_t Predicate() const { return half > 1 ? 0 : Checked(F().sourcePredicateStaging[half]); }
    uint32_t Work(uint32_t entry) const {
        return half > 1 ? 0 : Checked(F().workRegisters[(entry * 2 + half) * 2]);
    }
    const TranslatorRegisterNames::Fragment& F() const { return t->layout->names.fragment; }

    // Sets the channel group of the half and appends.
    CompilerStatus Append(IRInstruction* i) const {
        i->channelGroup = FragmentProgramTranslator::HalfQuarter(half, width);
        return AppendTo(stream, i);
    }
    CompilerStatus Kind16(uint32_t opcode, uint8_t factoryFlag, IRInstruction** out) const {
        const CompilerStatus s = CreateKind16Instruction(stream->arena, opcode, width, registers,
                                                         factoryFlag, out, t->Platform());
        return StatusSucceeded(s) ? s : s & ~1u;
    }
};

HalfContext ContextOf(FragmentProgramTranslator* t, IRInstructionStream* stream, uint32_t h) {
    const uint32_t row = h < 2 ? t->layout->names.fragment.halfRow[h] : 2;
    return {t,
            stream,
            h,
            row,
            static_cast<uint8_t>(t->GetDispatchWidth()),
            static_cast<uint8_t>(t->RegistersPerComponent())};
}

// Names reg in o and keeps the operand's register count, which the factory
// sets to the registers of a value at the dispatch width: a count of one
// would leave the second register of a SIMD16 value out of its live range.
void KeepSpan(IROperand& o, uint32_t reg, uint8_t channel = 0xE4) {
    SetRegisterOperand(o, reg, channel, o.registerCount);
}

// Steps 1-2 of a half: IR 25 compares the row bits of the half register with
// payload register F into the predicate; IR 301 sets the row mask under it.
CompilerStatus RowMaskFlagSteps(const HalfContext& c) {
    IRInstruction* compare = nullptr;
    CompilerStatus s = CreateKind0Instruction(c.stream->arena, kIRFlagCompare, c.width, 1, &compare,
                                              c.t->Platform());
    if (!StatusSucceeded(s)) return s & ~1u;
    compare->flags |= kInstructionAllChannels;
    if (compare->extraDestinationCount != 0)
        SetRegisterOperand(compare->ExtraDestination(0), c.Predicate(), kFullWriteMask);
    SetRegisterOperand(compare->Source(0), c.HalfRegister());
    compare->Source(0).subRegister = 14;
    SetRegisterOperand(compare->Source(1), c.Extra(kExtraPayloadF));
    compare->Source(1).subRegister = 0;
    s = c.Append(compare);
    if (!StatusSucceeded(s)) return s;

    IRInstruction* set = nullptr;
    s = c.Kind16(kIRMove, 1, &set);
    if (!StatusSucceeded(s)) return s;
    KeepSpan(set->Destination(0), c.RowMask(), kFullWriteMask);
    SetImmediate(set->Source(0), 1);
    if (set->extraSourceCount != 0) SetRegisterOperand(set->ExtraSource(0), c.Predicate());
    return c.Append(set);
}

// Step 2 of a half: the row-mask bit of payload register A, shifted into
// place, masks the row mask. After family 10 the bit is read from the half
// register (IR 806, one source).
CompilerStatus RowMaskFlagMerge(const HalfContext& c) {
    const uint32_t w0 = c.Work(0);
    const uint32_t w1 = c.Work(1);
    const bool fromHalfRegister = c.t->CoreFamily() > 10;
    Kind28Instruction* field = nullptr;
    CompilerStatus s = CreateKind28Instruction(
        c.stream->arena, fromHalfRegister ? kIRHalfPayloadField : kIRPayloadField, c.width,
        c.registers, &field, c.t->Platform());
    if (!StatusSucceeded(s)) return s & ~1u;
    KeepSpan(field->Destination(0), w0, kFullWriteMask);
    if (fromHalfRegister) {
        if (field->sourceCount != 0) SetRegisterOperand(field->Source(0), c.HalfRegister());
    } else {
        SetRegisterOperand(field->Source(0), c.Extra(kExtraPayloadA));
        SetRegisterOperand(field->Source(1),
                           c.Checked(c.t->layout->names.fragment.threadPayloadHeader));
    }
    s = c.Append(field);
    if (!StatusSucceeded(s)) return s;

    struct Step {
        uint32_t opcode;
        uint32_t destination;
        bool immediate;
        uint32_t source0;
        uint32_t source1;
    };
    const Step steps[] = {{kIRMove, w1, true, 1, 0},
                          {kIRShiftLeft, w0, false, w1, w0},
                          {kIRAnd, c.RowMask(), false, w0, c.RowMask()}};
    for (const Step& step : steps) {
        IRInstruction* i = nullptr;
        s = c.Kind16(step.opcode, 0, &i);
        if (!StatusSucceeded(s)) return s;
        KeepSpan(i->Destination(0), step.destination, kFullWriteMask);
        if (step.immediate) {
            SetImmediate(i->Source(0), step.source0);
        } else {
            KeepSpan(i->Source(0), step.source0);
            KeepSpan(i->Source(1), step.source1);
        }
        s = c.Append(i);
        if (!StatusSucceeded(s)) return s;
    }
    return s;
}

// Binds v, four components, to entry e of an input or output register
// table: component k of half h, offset r at (e x 8 + k x 2 + h) x R + r.
void BindTableEntry(FragmentProgramTranslator* t, SimdEmitContext* c, SimdValue* v,
                    const uint32_t* table, uint32_t count, uint32_t e) {
    const uint32_t R = t->RegistersPerComponent();
    v->InitVec4(c);
    for (uint32_t h = 0; h < v->GetHalfCount(); ++h)
        for (uint32_t k = 0; k < 4; ++k)
            for (uint32_t r = 0; r < v->GetRegistersPerComponent(); ++r) {
                const uint32_t index = (e * 8 + k * 2 + h) * R + r;
                const uint32_t reg = table != nullptr && index < count && h < 2
                                         ? t->layout->Checked(table[index])
                                         : 0;
                v->SetRowRegister(h, k, r, static_cast<int32_t>(reg));
            }
    v->SetKind(2);
}

void BindInputEntry(FragmentProgramTranslator* t, SimdEmitContext* c, SimdValue* v, uint32_t a) {
    const auto& f = t->layout->names.fragment;
    BindTableEntry(t, c, v, f.inputRegisters, f.inputRegisterCount, a);
}

// Binds v, one component of `registers` registers in `halves` halves, to
// table[row of the half x stride + offset].
template <uint32_t N>
void BindPerRow(FragmentProgramTranslator* t, SimdEmitContext* c, SimdValue* v, uint32_t halves,
                uint32_t registers, const TranslatorRegisterArray<N>& table, uint32_t stride) {
    const auto& f = t->layout->names.fragment;
    v->InitScalarShaped(c, halves, registers);
    for (uint32_t h = 0; h < v->GetHalfCount(); ++h) {
        const uint32_t row = h < 2 ? f.halfRow[h] : 2;
        for (uint32_t r = 0; r < v->GetRegistersPerComponent(); ++r) {
            const uint32_t reg = row < 2 ? t->layout->Checked(table[row * stride + r]) : 0;
            v->SetRowRegister(h, 0, r, static_cast<int32_t>(reg));
        }
    }
    v->SetKind(2);
}

// Binds v, one component in every half of the layout, to one register.
void BindSingle(FragmentProgramTranslator* t, SimdEmitContext* c, SimdValue* v, uint32_t reg) {
    TranslatorRegisterArray<2> both;
    both[0] = reg;
    both[1] = reg;
    BindPerRow(t, c, v, t->HalfCount(), 1, both, 0);
}

// The payload-field read of usages 28 and 29 (IR 798 from payload register
// A and the payload header) into component `component` of input a; with
// `usage29` the field of the component is then cut out and scaled to
// sixteenths.
CompilerStatus SetUpPayloadFieldInput(FragmentProgramTranslator9* t, uint32_t input,
                                      uint32_t component, bool usage29) {
    SimdEmitContext* c = t->simd != nullptr ? t->simd->GetCurrentEmitContext() : nullptr;
    if (c == nullptr || component > 3) return kStatusFailed;
    const auto& f = t->layout->names.fragment;
    SimdValue destination, a, header;
    BindInputEntry(t, c, &destination, input);
    BindSingle(t, c, &a, f.extraPayloadRegisters[kExtraPayloadA]);
    BindSingle(t, c, &header, f.threadPayloadHeader);
    SimdOperand dst, src0, src1;
    dst.InitDest(&destination);
    dst.maskOrSwizzle = static_cast<uint8_t>(1u << component);
    src0.InitSource(&a);
    src1.InitSource(&header);
    t->EmitInputUsage28Value(&dst, &src0, &src1);
    if (usage29) {
        SimdOperand self, two, field, fifteen, sixteenth;
        self.InitSource(&destination);
        two.InitImmediate(2);
        field.InitSource(&a);
        field.modifiers |= 4;
        field.aux = component == 0 ? 2 : 3;
        fifteen.InitImmediate(15);
        sixteenth.InitImmediateFloat(0.0625f);
        EmitSimdBinaryOp(t->simd, kIRShiftLeft, &dst, nullptr, &self, &two);
        EmitSimdBinaryOp(t->simd, 339, &dst, nullptr, &field, &self);
        EmitSimdBinaryOp(t->simd, kIRAnd, &dst, nullptr, &self, &fifteen);
        EmitSimdUnaryOp(t->simd, 258, &dst, nullptr, &self);
        EmitSimdBinaryOp(t->simd, 342, &dst, nullptr, &self, &sixteenth);
    }
    header.ReleaseSlot();
    a.ReleaseSlot();
    destination.ReleaseSlot();
    return c->status;
}

}  // namespace

CompilerStatus SetUpPositionInput(FragmentProgramTranslator9* t, uint32_t input, uint32_t component,
                                  bool flipY, bool pixelCentre) {
    SimdEmitContext* c = t->simd != nullptr ? t->simd->GetCurrentEmitContext() : nullptr;
    if (c == nullptr || component > 3) return kStatusFailed;
    const auto& f = t->layout->names.fragment;
    // y is flipped against the height in payload register C; without that
    // register the flip would take the thread header for the height.
    if (component == 1 && flipY && t->layout->Checked(f.extraPayloadRegisters[2]) == 0)
        return kStatusFailed;
    const uint32_t halves = t->HalfCount();
    const uint32_t R = t->RegistersPerComponent();
    SimdValue destination;
    BindInputEntry(t, c, &destination, input);
    SimdOperand dst;
    dst.InitDest(&destination);
    dst.maskOrSwizzle = static_cast<uint8_t>(1u << component);
    SimdValue source;
    SimdValue extra;
    bool extraUsed = false;
    if (component <= 1) {
        TranslatorRegisterArray<2> rows;
        rows[0] = f.rowPayloadHeader[0];
        rows[1] = f.rowPayloadHeader[1];
        BindPerRow(t, c, &source, halves, 1, rows, 1);
        SimdOperand src;
        src.InitSource(&source);
        t->EmitOpcode729Or730(&dst, nullptr, &src);
        if (component == 1 && flipY) {
            // y = height - y, the height in element 0 of payload register C.
            TranslatorRegisterArray<2> height;
            height[0] = f.extraPayloadRegisters[2];
            height[1] = f.extraPayloadRegisters[2];
            BindPerRow(t, c, &extra, halves, 1, height, 0);
            extraUsed = true;
            SimdOperand h, y;
            h.InitSource(&extra);
            h.modifiers |= 4;
            h.aux = 0;
            y.InitSource(&destination);
            y.modifiers = 1;
            EmitSimdBinaryOp(t->simd, 341, &dst, nullptr, &h, &y);
        }
        if (pixelCentre) {
            SimdOperand self, half;
            self.InitSource(&destination);
            half.InitImmediateFloat(0.5f);
            EmitSimdBinaryOp(t->simd, 341, &dst, nullptr, &self, &half);
        }
    } else if (component == 2) {
        BindPerRow(t, c, &source, halves, R, f.sourceDepth, 2);
        SimdOperand src;
        src.InitSource(&source);
        EmitSimdMove(t->simd, &dst, nullptr, &src);
    } else {
        BindPerRow(t, c, &source, halves, R, f.sourceW, 2);
        SimdOperand src;
        src.InitSource(&source);
        if (t->ClientMode() == 2) {
            // The reciprocal of w goes to the computed-w registers first.
            BindPerRow(t, c, &extra, halves, R, f.computedW, 2);
            extraUsed = true;
            SimdOperand computed;
            computed.InitDest(&extra);
            EmitSimdUnaryOp(t->simd, 311, &computed, nullptr, &src);
            src.InitSource(&extra);
        }
        EmitSimdMove(t->simd, &dst, nullptr, &src);
    }
    if (extraUsed) extra.ReleaseSlot();
    source.ReleaseSlot();
    destination.ReleaseSlot();
    return c->status;
}

CompilerStatus EmitDiscardMaskSetup(FragmentProgramTranslator* t) {
    SimdEmitContext* c = t->simd != nullptr ? t->simd->GetCurrentEmitContext() : nullptr;
    if (c == nullptr) return kStatusFailed;
    const auto& f = t->layout->names.fragment;
    TranslatorRegisterArray<2> halfRegisters;
    halfRegisters[0] = f.rowPayloadHeader[0];
    halfRegisters[1] = f.rowPayloadHeader[1];
    TranslatorRegisterArray<2> masks;
    masks[0] = f.flagRegisters[0];
    masks[1] = f.flagRegisters[1];
    SimdValue r, s, p, q;
    BindPerRow(t, c, &r, 2, 1, halfRegisters, 1);
    BindPerRow(t, c, &s, 2, 1, masks, 1);
    // The work pairs are per half, not per row.
    p.InitScalarShaped(c, 2, 2);
    for (uint32_t h = 0; h < p.GetHalfCount(); ++h)
        for (uint32_t j = 0; j < p.GetRegistersPerComponent(); ++j)
            p.SetRowRegister(h, 0, j,
                             static_cast<int32_t>(j < t->RegistersPerComponent()
                                                      ? t->layout->Checked(f.discardMask[h * 2 + j])
                                                      : 0));
    p.SetKind(2);
    q.InitScalarRegisters(c, 1);
    q.AssignRegisters();
    const uint8_t unmasked = kInstructionAllChannels;
    SimdOperand sDst, rSrc, pDst, zero, qDst, rAt14, qSrc;
    sDst.InitDest(&s);
    rSrc.InitSource(&r);
    EmitSimdMove(t->simd, &sDst, nullptr, &rSrc);
    pDst.InitDest(&p);
    zero.InitImmediate(0);
    EmitSimdUnaryOp(t->simd, 300, &pDst, &unmasked, &zero);
    qDst.InitDest(&q);
    rAt14.InitSource(&r);
    rAt14.modifiers |= 4;
    rAt14.aux = 14;
    EmitSimdOpcode24(t->simd, &qDst, &unmasked, &rAt14);
    qSrc.InitSource(&q);
    EmitSimdMoveOp(t->simd, 20, &pDst, nullptr, &qSrc);
    q.ReleaseSlot();
    p.ReleaseSlot();
    s.ReleaseSlot();
    r.ReleaseSlot();
    return c->status;
}

CompilerStatus StoreIndexedInputComponent(FragmentProgramTranslator* t, IRInstructionStream* stream,
                                          uint32_t input, uint32_t component) {
    const uint32_t halves = t->HalfCount();
    const uint32_t R = t->RegistersPerComponent();
    CompilerStatus s = kStatusOk;
    for (uint32_t h = 0; h < halves && StatusSucceeded(s); ++h) {
        const HalfContext c = ContextOf(t, stream, h);
        IRInstruction* store = nullptr;
        s = CreateKind0Instruction(stream->arena, kIRIndexedStore, c.width, c.registers, &store,
                                   t->Platform());
        if (!StatusSucceeded(s)) return s & ~1u;
        SetRegisterOperand(store->Source(0),
                           c.Checked(t->layout->names.fragment.threadPayloadHeader));
        SetRegisterOperand(
            store->Source(1),
            component <= 3 ? t->ILRegister(kRegisterTypeInput, input, component, h) : 0,
            kIdentitySwizzle, c.registers);
        SetImmediate(store->Source(2), ((component + 4 * input) * halves + h) * R);
        s = c.Append(store);
    }
    return s;
}

CompilerStatus EmitRowMaskSetup(FragmentProgramTranslator* t, IRInstructionStream* stream,
                                bool rowMaskFlag) {
    CompilerStatus s = kStatusOk;
    for (uint32_t h = 0; h < t->HalfCount(); ++h) {
        const HalfContext c = ContextOf(t, stream, h);
        s = RowMaskFlagSteps(c);
        if (!StatusSucceeded(s)) return s;
        if (rowMaskFlag && t->ClientMode() == 2) {
            s = RowMaskFlagMerge(c);
            if (!StatusSucceeded(s)) return s;
        }
    }
    return s;
}

CompilerStatus EmitRowMaskMerge(FragmentProgramTranslator* t, IRInstructionStream* stream,
                                bool rowMaskFlag) {
    CompilerStatus s = kStatusOk;
    if (!rowMaskFlag || t->ClientMode() != 2) return s;
    for (uint32_t h = 0; h < t->HalfCount() && StatusSucceeded(s); ++h)
        s = RowMaskFlagMerge(ContextOf(t, stream, h));
    return s;
}

CompilerStatus SetUpInputUsage28(FragmentProgramTranslator9* t, uint32_t input,
                                 uint32_t component) {
    return SetUpPayloadFieldInput(t, input, component, false);
}

CompilerStatus SetUpInputUsage29(FragmentProgramTranslator9* t, uint32_t input,
                                 uint32_t component) {
    return SetUpPayloadFieldInput(t, input, component, true);
}

// ---- The family-9 class's input set-ups ----

CompilerStatus FragmentProgramTranslator9::SetUpPositionInput(IRInstructionStream* stream,
                                                              uint32_t input, uint32_t component) {
    ScopedEmitContext scope(layout, simd, stream);
    const BackEndFragmentProgram* fragment = FragmentProgram();
    const bool upperLeft = fragment != nullptr && fragment->GetClientFlagB() != 0;
    const bool centres = fragment != nullptr && fragment->GetClientFlagA() != 0;
    return ::SetUpPositionInput(this, input, component, (QueryFragmentKeyFlagA() != 0) != upperLeft,
                                centres);
}

CompilerStatus FragmentProgramTranslator9::SetupInputUsage28(IRInstructionStream* stream,
                                                             uint32_t reg, uint32_t component,
                                                             uint32_t) {
    ScopedEmitContext scope(layout, simd, stream);
    return ::SetUpInputUsage28(this, reg, component);
}

CompilerStatus FragmentProgramTranslator9::SetUpInputUsage29(IRInstructionStream* stream,
                                                             uint32_t input, uint32_t component) {
    ScopedEmitContext scope(layout, simd, stream);
    return ::SetUpInputUsage29(this, input, component);
}

CompilerStatus FragmentProgramTranslator9::InterpolateSecondaryColourComponent(
    IRInstructionStream* stream, uint32_t reg, uint32_t component, uint32_t mode) {
    const bool extraInput = key != nullptr && (key->optionWord & 1) != 0;
    if (!(ClientMode() == 2 && component == 3 && extraInput))
        return InterpolateInputComponent(stream, reg, component, 14, mode);
    const uint32_t R = RegistersPerComponent();
    for (uint32_t h = 0; h < HalfCount(); ++h) {
        IRInstruction* i = nullptr;
        const CompilerStatus status =
            CreateKind16Instruction(stream->arena, kIRMove, static_cast<uint8_t>(dispatchWidth),
                                    static_cast<uint8_t>(R), 0, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetRegisterOperand(i->Destination(0), InputScratch(0, 3, h, 0), kFullWriteMask,
                           static_cast<uint8_t>(R));
        SetImmediate(i->Source(0), 0);
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        const CompilerStatus appended = AppendTo(stream, i);
        if (!StatusSucceeded(appended)) return appended;
    }
    return StoreInputScratchToRegister(stream, 0, 3, kRegisterTypeInput, reg, 3);
}

CompilerStatus FragmentProgramTranslator9::EmitFragmentHalfSetup(IRInstructionStream* stream) {
    BackEndFragmentProgram* fragment = FragmentProgram();
    return ::EmitRowMaskSetup(this, stream, fragment != nullptr && fragment->HasRowMaskFlag());
}

CompilerStatus FragmentProgramTranslator10::EmitFragmentHalfSetup(IRInstructionStream* stream) {
    BackEndFragmentProgram* fragment = FragmentProgram();
    return ::EmitRowMaskMerge(this, stream, fragment != nullptr && fragment->HasRowMaskFlag());
}
