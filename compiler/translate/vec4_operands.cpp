// Vec4 operand layer: IL sources into their staging registers, the old
// destination value into the result staging registers, results back into
// IL destinations, index operands into the address registers and the IL
// predicate into a flag register.
#include <cstring>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/ir/ir_geometry_control.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind8.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/register_array_instructions.h"
#include "compiler/translate/vec4_instruction_translator.h"
#include "compiler/translate/vec4_support.h"

namespace {

// The widest register range one indexed access addresses (its array operand's
// span); a wider range is refused rather than cut short, which would leave
// the registers past the cut out of reach of every index.
constexpr uint32_t kIndexedRangeCapacity = kMaxOperandRegisters;

enum Counter { kNoCounter, kCounterA, kCounterB };

// The constant attached to an index operand when its own constant flag is
// set (low 32 bits), else 0.
uint32_t SourceIndexConstant(const ILInstruction* il, uint32_t s) {
    return ILBit(il->GetSourceRelativeIndex(s), kILSrcOffset)
               ? static_cast<uint32_t>(il->GetSourceRelativeIndexOffset(s))
               : 0;
}
uint32_t SecondIndexConstant(const ILInstruction* il, uint32_t s) {
    return ILBit(il->GetSourceSecondIndex(s), kILSrcOffset)
               ? static_cast<uint32_t>(il->GetSourceSecondIndexOffset(s))
               : 0;
}
uint32_t DestinationIndexConstant(const ILInstruction* il, uint32_t d) {
    return ILBit(il->GetDestinationRelativeIndex(d), kILSrcOffset)
               ? static_cast<uint32_t>(il->GetDestinationRelativeIndexOffset(d))
               : 0;
}
uint32_t SourceOffset(const ILInstruction* il, uint32_t s) {
    return ILBit(il->GetSource(s), kILSrcOffset) ? static_cast<uint32_t>(il->GetSourceOffset(s))
                                                 : 0;
}
uint32_t SecondOffset(const ILInstruction* il, uint32_t s) {
    return ILBit(il->GetSource(s), kILSrcSecondOffset)
               ? static_cast<uint32_t>(il->GetSourceSecondOffset(s))
               : 0;
}
uint32_t DestinationOffset(const ILInstruction* il, uint32_t d) {
    return ILBit(il->GetDestination(d), kILDstOffset)
               ? static_cast<uint32_t>(il->GetDestinationOffset(d))
               : 0;
}

void SetCounter(IRInstruction* i, Counter counter, uint32_t value) {
    Kind0Instruction* k = static_cast<Kind0Instruction*>(i);
    if (counter == kCounterA) k->SetWordC(value);
    if (counter == kCounterB) k->SetWordD(value);
}

// Source index of a kind-0 instruction if it exists.
IROperand* SourceAt(IRInstruction* i, uint32_t k) {
    return k < i->AllSourceCount() ? &i->Source(k) : nullptr;
}

void SetSource(IRInstruction* i, uint32_t k, uint32_t reg, uint8_t swizzle = kIdentitySwizzle) {
    if (IROperand* o = SourceAt(i, k)) v4::Src(*o, reg, swizzle);
}
void SetImmediateAt(IRInstruction* i, uint32_t k, uint32_t value) {
    if (IROperand* o = SourceAt(i, k)) v4::Imm(*o, value);
}
void SetDestination(IRInstruction* i, uint32_t reg, uint32_t mask = 0xF) {
    if (i->AllDestinationCount() != 0) v4::Dst(i->Destination(0), reg, mask);
}
// A value operand (flag bit 1) of an indexed resource.
void SetValueSource(IRInstruction* i, uint32_t k, uint32_t reg, uint8_t sub) {
    if (IROperand* o = SourceAt(i, k)) {
        v4::Src(*o, reg);
        o->flags |= kOperandReplicated;
        o->subRegister = sub;
    }
}

}  // namespace

// ---- Address registers and predicates ----

CompilerStatus Vec4InstructionTranslator::LoadAddressRegister(uint8_t control, uint32_t slot,
                                                              ILOperand index, uint32_t c,
                                                              IRInstructionStream* st) {
    const uint32_t t = ILOperandType(index);
    const uint32_t r = ILOperandIndex(index);
    if (t != kILRegTemporary && t != kILRegInput && t != kILRegConstantRegister && t != 10)
        return kStatusFailed;
    if (ILBit(index, kILSrcOffset)) return LoadAddressRegisterWithOffset(control, slot, r, c, st);
    IRInstruction* i = nullptr;
    V4_TRY(NewKind0(st, t == kILRegConstantRegister ? 29 : 18, 1, &i));
    uint32_t source = 0;
    uint8_t sub = 0;
    if (t == kILRegTemporary) source = TemporaryRegister(r);
    if (t == kILRegInput) source = InputRegister(r);
    if (t == kILRegConstantRegister) {
        source = ConstantRegister(r);
        sub = (r & 1) != 0 ? 4 : 0;
    }
    if (t == 10) source = Checked(Names().vec4.type10Register);
    SetSource(i, 0, source);
    i->Source(0).subRegister = sub;
    SetDestination(i, Addr(slot));
    return Put(st, i, control);
}

CompilerStatus Vec4InstructionTranslator::LoadAddressRegisterWithOffset(uint8_t control,
                                                                        uint32_t slot, uint32_t x,
                                                                        uint32_t k,
                                                                        IRInstructionStream* st) {
    const uint32_t v = ArrayAddressBase(x) + k;
    uint32_t rows[8];
    for (uint32_t r = 0; r < 8; ++r) rows[r] = Addr(slot, r);
    const bool wide = dispatchWidth == 4;
    if (wide) V4_TRY(EmitGather(st, rows[0], rows, Rows(), 0));
    IRInstruction* i = nullptr;
    V4_TRY(NewKind0(st, 11, wide ? 2 : 1, &i));
    SetDestination(i, rows[0]);
    SetSource(i, 0, B0());
    SetImmediateAt(i, 1, v);
    SetCounter(i, kCounterA, GetCounterA());
    V4_TRY(Put(st, i, control));
    if (wide) return EmitSplit(st, 50, rows[0], rows, Rows(), 0);
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator9::LoadAddressRegisterWithOffset(uint8_t control,
                                                                         uint32_t slot, uint32_t x,
                                                                         uint32_t k,
                                                                         IRInstructionStream* st) {
    if (!ArrayInRegisters(x))
        return Vec4InstructionTranslator::LoadAddressRegisterWithOffset(control, slot, x, k, st);
    IRInstruction* i = nullptr;
    V4_TRY(NewKind0(st, 18, 1, &i));
    SetDestination(i, Addr(slot));
    SetSource(i, 0, Checked(ArrayFirstRegister(x) + k));
    return Put(st, i, control);
}

CompilerStatus Vec4InstructionTranslator::LoadInstructionPredicate(uint8_t control,
                                                                   const ILInstruction* il,
                                                                   uint32_t f,
                                                                   IRInstructionStream* st) {
    IRInstruction* i = nullptr;
    V4_TRY(NewKind0(st, 19, 1, &i));
    const uint32_t source =
        ILOperandIndex(il->GetPredicate()) == 0 ? Checked(Names().vec4.predicateRegister) : 0;
    SetSource(i, 0, source);
    SetDestination(i, Flag(f));
    return Put(st, i, control);
}

CompilerStatus Vec4InstructionTranslator::LoadPredicateSource(uint8_t control,
                                                              const ILInstruction* il, uint32_t f,
                                                              IRInstructionStream* st) {
    IRInstruction* i = nullptr;
    V4_TRY(NewKind0(st, 19, 1, &i));
    const uint32_t source =
        ILOperandIndex(il->GetSource(f)) == 0 ? Checked(Names().vec4.predicateRegister) : 0;
    SetSource(i, 0, source);
    SetDestination(i, Flag(f));
    return Put(st, i, control);
}

CompilerStatus Vec4InstructionTranslator::TranslateOpcodes206To208(const ILInstruction* il,
                                                                   IRInstructionStream* st) {
    CompilerStatus status = LoadSourceOperand(0, il, 0, v4::WriteMask(il->GetDestination(0)), st);
    const uint32_t op = v4::Opcode(il);
    if (op < 206 || op > 208) return kStatusFailed;
    if (!StatusSucceeded(status)) return status;
    IRInstruction* i = nullptr;
    status = CreateKind0InstructionWithImplicitRead(st->arena, 41 + (op - 206), Width(),
                                                    static_cast<uint8_t>(Rows()), 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetSource(i, 0, Stg(0));
    SetDestination(i, Res(0));
    V4_TRY(Put(st, i, v4::ControlBits(il)));
    return StoreDestination(0, il, 0, st, 0xF);
}

// ---- Source operands ----

// The index operand r into ADDR(0, 0), then IR 162: its component shifted
// by K1 into target.
CompilerStatus Vec4InstructionTranslator::LoadScaledIndex(uint8_t control, ILOperand r,
                                                          uint32_t rConstant, uint32_t target,
                                                          IRInstructionStream* st) {
    V4_TRY(LoadAddressRegister(control, 0, r, rConstant, st));
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, 162, 1, false, &x));
    v4::Dst(x->Destination(0), target);
    v4::Src(x->Source(0), Addr(0), v4::Swizzle(r));
    v4::Imm(x->Source(1), static_cast<uint32_t>(K1()));
    return Put(st, x, control);
}

// IL temporaries and outputs into rows[0] (and the further rows): a move of
// a directly addressed register, else a read of the register file at an
// offset or a run-time index.
CompilerStatus Vec4InstructionTranslator::ReadAddressed(uint8_t control, const ILInstruction* il,
                                                        uint32_t type, uint32_t i, bool relative,
                                                        bool offset, uint32_t off, ILOperand r,
                                                        uint32_t rConstant, const uint32_t* rows,
                                                        IRInstructionStream* st) {
    const uint32_t target = rows[0];
    IRInstruction* x = nullptr;
    auto move = [&](uint32_t source) -> CompilerStatus {
        V4_TRY(NewKind0(st, 18, 1, &x));
        SetDestination(x, target);
        SetSource(x, 0, source);
        return Put(st, x, control);
    };
    if (type == kILRegTemporary) {
        if (!relative && !offset) return move(TemporaryRegister(i));
        if (!relative) {
            V4_TRY(LoadAddressRegisterWithOffset(control, 0, i, off, st));
            return move(Addr(0));
        }
        V4_TRY(LoadScaledIndex(control, r, rConstant, target, st));
        return EmitRelativeRead(il, st, target, rows, target, ArrayAddressBase(i) + off, kCounterA,
                                control);
    }
    if (type != kILRegOutput) return kStatusFailed;
    const uint32_t v = i + off;
    if (!relative && IsOutputIndexed(i) == 0) return move(OutputRegister(v));
    const uint32_t a = Names().vec4.outputAddressBase + v;
    if (relative) {
        V4_TRY(LoadScaledIndex(control, r, rConstant, target, st));
        return EmitRelativeRead(il, st, target, rows, target, a, kCounterB, control);
    }
    const bool wide = dispatchWidth == 4;
    if (wide) V4_TRY(EmitGather(st, target, rows, Rows(), 0));
    V4_TRY(NewKind0(st, 11, wide ? 2 : 1, &x));
    SetDestination(x, target);
    SetSource(x, 0, B0());
    SetImmediateAt(x, 1, a);
    SetCounter(x, kCounterB, GetCounterB());
    V4_TRY(Put(st, x, control));
    if (wide) return EmitSplit(st, 50, target, rows, Rows(), 0);
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator::EmitRelativeRead(const ILInstruction* il,
                                                           IRInstructionStream* st, uint32_t dest,
                                                           const uint32_t* rows, uint32_t address,
                                                           uint32_t immediate, int counter,
                                                           uint8_t control) {
    const bool wide = dispatchWidth == 4;
    const uint32_t spare = Stg(0, il->SourceCount());
    IRInstruction* i = nullptr;
    V4_TRY(NewKind0(st, 12, wide ? 2 : 1, &i));
    SetDestination(i, wide ? spare : dest);
    SetSource(i, 0, B0());
    SetSource(i, 1, address);
    SetImmediateAt(i, 2, immediate);
    if (counter == kCounterA) SetCounter(i, kCounterA, GetCounterA());
    if (counter == kCounterB) SetCounter(i, kCounterB, GetCounterB());
    V4_TRY(Put(st, i, control));
    if (wide) return EmitSplit(st, 50, spare, rows, Rows(), 0);
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator::LoadSourceOperand(uint8_t control,
                                                            const ILInstruction* il, uint32_t s,
                                                            uint8_t mask, IRInstructionStream* st) {
    const ILOperand p = il->GetSource(s);
    const uint32_t t = ILOperandType(p);
    const uint32_t i = ILOperandIndex(p);
    const bool relative = ILBit(p, kILSrcRelative);
    const bool offset = ILBit(p, kILSrcOffset);
    const uint32_t off = SourceOffset(il, s);
    const ILOperand r = il->GetSourceRelativeIndex(s);
    const uint8_t rSwizzle = v4::Swizzle(r);
    uint32_t rows[8];
    StagingRows(s, rows);
    const uint32_t stg = rows[0];
    IRInstruction* x = nullptr;
    switch (t) {
        case kILRegTemporary:
            return ReadAddressed(control, il, t, i, relative, offset, off, r,
                                 SourceIndexConstant(il, s), rows, st);
        case kILRegInput: {
            const bool second = ILBit(p, kILSrcSecondIndex);
            const uint32_t usage = GetInputUsageValue() + 1;
            const uint32_t v = i + off + usage * SecondOffset(il, s);
            if (relative) V4_TRY(LoadScaledIndex(control, r, SourceIndexConstant(il, s), stg, st));
            if (second) {
                const ILOperand r2 = il->GetSourceSecondIndex(s);
                const uint32_t t2 = ILOperandType(r2);
                if (t2 != kILRegTemporary && t2 != kILRegInput && t2 != kILRegConstantRegister)
                    return kStatusFailed;
                V4_TRY(LoadAddressRegister(control, 0, r2, SecondIndexConstant(il, s), st));
                const uint32_t stride =
                    usage * ((dispatchWidth == 4 ? 16u : 32u) / GetFamilyConstant(0));
                IRInstruction* a = nullptr;
                if (!relative) {
                    V4_TRY(NewKind8(st, 173, 1, false, &a));
                    v4::Dst(a->Destination(0), Addr(1));
                    if (a->destinationCount > 1) v4::Dst(a->Destination(1), stg);
                    v4::Src(a->Source(0), Addr(0), v4::Swizzle(r2));
                    v4::Imm(a->Source(1), stride);
                } else {
                    V4_TRY(NewKind8(st, 181, 1, false, &a));
                    v4::Dst(a->Destination(0), stg);
                    v4::Src(a->Source(0), Addr(0), v4::Swizzle(r2));
                    v4::Imm(a->Source(1), stride);
                    v4::Src(a->Source(2), stg, rSwizzle);
                }
                V4_TRY(Put(st, a, control));
            }
            if (!relative && !second) {
                V4_TRY(NewKind0(st, 18, 1, &x));
                SetDestination(x, stg);
                SetSource(x, 0, InputRegister(v));
                return Put(st, x, control);
            }
            return EmitRelativeRead(il, st, stg, rows, stg, v, kNoCounter, control);
        }
        case kILRegOutput:
            return ReadAddressed(control, il, t, i, relative, offset, off, r,
                                 SourceIndexConstant(il, s), rows, st);
        case kILRegConstantBuffer:
            return LoadConstantBuffer(control, il, s, st, false, 0);
        case kILRegConstantRegister: {
            const bool narrow = dispatchWidth == 8;
            V4_TRY(NewKind0(st, narrow ? 29 : 18, 1, &x));
            SetDestination(x, stg);
            SetSource(x, 0, ConstantRegister(i));
            if (narrow) x->Source(0).subRegister = (i & 1) != 0 ? 4 : 0;
            return Put(st, x, control);
        }
        case kILRegImmediate:
            return LoadLiteral(control, il, s, mask, st);
        case 10:
            V4_TRY(NewKind8(st, 132, 1, false, &x));
            v4::Dst(x->Destination(0), stg);
            v4::Src(x->Source(0), Checked(Names().vec4.type10Register), 0);
            return Put(st, x, control);
        default:
            return kStatusFailed;
    }
}

CompilerStatus Vec4InstructionTranslator::LoadLiteral(uint8_t control, const ILInstruction* il,
                                                      uint32_t s, uint8_t mask,
                                                      IRInstructionStream* st) {
    const uint32_t stg = Stg(s);
    auto move = [&](uint32_t op, uint32_t channel, uint32_t value) -> CompilerStatus {
        IRInstruction* x = nullptr;
        V4_TRY(NewKind8(st, op, 1, false, &x));
        v4::Dst(x->Destination(0), stg, channel);
        v4::Imm(x->Source(0), value);
        return Put(st, x, control);
    };
    if (ILOperandIndex(il->GetSource(s)) == 1) return move(118, 0xF, il->GetSourceLiteral(s, 0));
    uint32_t c[4];
    float f[4];
    for (uint32_t k = 0; k < 4; ++k) {
        c[k] = il->GetSourceLiteral(s, k);
        std::memcpy(&f[k], &c[k], sizeof(float));
    }
    uint32_t packed = 0;
    if (PackVectorFloatImmediate(&packed, f)) return move(119, 0xF, packed);
    V4_TRY(move(118, 0xF, 0));
    // Components grouped by equal bits, in order of first appearance.
    uint32_t values[4];
    uint32_t masks[4] = {0, 0, 0, 0};
    uint32_t groups = 0;
    for (uint32_t k = 0; k < 4; ++k) {
        uint32_t g = 0;
        while (g < groups && values[g] != c[k]) ++g;
        if (g == groups) values[groups++] = c[k];
        masks[g] |= 1u << k;
    }
    for (uint32_t g = 0; g < groups; ++g) {
        const uint32_t m = masks[g] & mask & 0xF;
        if (m != 0) V4_TRY(move(118, m, values[g]));
    }
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator::LoadConstantBuffer(uint8_t control,
                                                             const ILInstruction* il, uint32_t s,
                                                             IRInstructionStream* st,
                                                             bool runTimeBuffer, uint32_t slot) {
    const ILOperand p = il->GetSource(s);
    const bool relative = ILBit(p, kILSrcRelative);
    const uint32_t v = SourceOffset(il, s);
    const ILOperand r = il->GetSourceRelativeIndex(s);
    uint32_t rows[8];
    StagingRows(s, rows);
    const uint32_t stg = rows[0];
    const bool wide = dispatchWidth == 4;
    // The split and gather around a load carry the caller's byte at family 9.
    const uint8_t frame = runTimeBuffer ? control : 0;
    auto create = [&](uint32_t op, uint32_t regs, IRInstruction** out) -> CompilerStatus {
        if (!runTimeBuffer)
            V4_TRY(NewKind0(st, op, regs, out));
        else {
            const CompilerStatus status = CreateKind0InstructionWithParam(
                st->arena, op, Width(), static_cast<uint8_t>(regs), 1, 0, 0, out, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
        }
        static_cast<Kind0Instruction*>(*out)->SetWordA(ILOperandIndex(p));
        return kStatusOk;
    };
    IRInstruction* x = nullptr;
    if (!relative) {
        const bool inIf = ifDepth != 0;
        if (wide && (inIf || runTimeBuffer)) {
            V4_TRY(EmitGather(st, stg, rows, Rows(), frame));
            V4_TRY(create(7, 2, &x));
            SetDestination(x, stg);
            SetSource(x, 0, B0());
            SetImmediateAt(x, 1, v);
            if (runTimeBuffer) SetValueSource(x, 2, Addr(slot), 0);
            V4_TRY(Put(st, x, control));
            return EmitSplit(st, 50, stg, rows, Rows(), frame);
        }
        if (!inIf) {
            V4_TRY(create(7, wide ? 2 : 1, &x));
            SetDestination(x, stg);
            SetSource(x, 0, B0());
            SetImmediateAt(x, 1, v);
            if (runTimeBuffer) SetValueSource(x, 2, Addr(slot), 0);
            V4_TRY(Put(st, x, control));
            if (wide) return EmitSplit(st, 49, stg, rows, Rows(), frame);
            V4_TRY(NewKind0(st, 29, 1, &x));
            SetDestination(x, stg);
            SetSource(x, 0, stg);
            return Put(st, x, control);
        }
        V4_TRY(create(5, 1, &x));
        const uint32_t k = x->GetLeadingRegisterCount();
        SetDestination(x, stg);
        if (k == 0) {
            SetImmediateAt(x, 0, v);
        } else {
            SetSource(x, 0, B0());
            SetImmediateAt(x, 1, v);
        }
        if (runTimeBuffer) SetValueSource(x, k + 2, Addr(slot), 0);
        return Put(st, x, control);
    }
    const int32_t k2 = K2();
    V4_TRY(LoadAddressRegister(control, 0, r, SourceIndexConstant(il, s), st));
    if (k2 != 0) {
        V4_TRY(NewKind8(st, 162, 1, false, &x));
        v4::Dst(x->Destination(0), stg);
        v4::Src(x->Source(0), Addr(0), v4::Swizzle(r));
        v4::Imm(x->Source(1), static_cast<uint32_t>(k2));
        V4_TRY(Put(st, x, control));
    }
    const uint32_t op = !wide && HasOption(TranslatorOption::kRelativeConstantLoad104) ? 104 : 6;
    V4_TRY(create(op, wide ? 2 : 1, &x));
    const uint32_t k = x->GetLeadingRegisterCount();
    const uint32_t spare = Stg(0, il->SourceCount());
    SetDestination(x, wide ? spare : stg);
    if (k != 0) SetSource(x, 0, B0());
    SetSource(x, k, k2 == 0 ? Addr(0) : stg, v4::Swizzle(r));
    SetImmediateAt(x, k + 1, v);
    if (runTimeBuffer) SetValueSource(x, k + 3, Addr(slot), 0);
    V4_TRY(Put(st, x, control));
    if (wide) return EmitSplit(st, 50, spare, rows, Rows(), frame);
    return kStatusOk;
}

// ---- Destinations ----

CompilerStatus Vec4InstructionTranslator::LoadDestinationValue(uint8_t control,
                                                               const ILInstruction* il, uint32_t d,
                                                               IRInstructionStream* st) {
    const ILOperand p = il->GetDestination(d);
    const uint32_t t = ILOperandType(p);
    const uint32_t i = ILOperandIndex(p);
    const bool relative = ILBit(p, kILDstRelative);
    const bool offset = ILBit(p, kILDstOffset);
    const uint32_t off = DestinationOffset(il, d);
    const ILOperand r = il->GetDestinationRelativeIndex(d);
    uint32_t rows[8];
    ResultRows(d, rows);
    return ReadAddressed(control, il, t, i, relative, offset, off, r,
                         DestinationIndexConstant(il, d), rows, st);
}

CompilerStatus Vec4InstructionTranslator::StoreDestination(uint8_t control, const ILInstruction* il,
                                                           uint32_t d, IRInstructionStream* st,
                                                           uint8_t mask) {
    const ILOperand p = il->GetDestination(d);
    const uint32_t t = ILOperandType(p);
    const uint32_t i = ILOperandIndex(p);
    const bool relative = ILBit(p, kILDstRelative);
    const bool offset = ILBit(p, kILDstOffset);
    const uint32_t off = DestinationOffset(il, d);
    const ILOperand r = il->GetDestinationRelativeIndex(d);
    const uint32_t res = Res(d);
    IRInstruction* x = nullptr;
    // A direct move: 18 for a full mask, else IR 132 with the mask.
    auto direct = [&](uint32_t target) -> CompilerStatus {
        if ((mask & 0xF) == 0xF) {
            V4_TRY(NewKind0(st, 18, 1, &x));
            SetDestination(x, target);
            SetSource(x, 0, res);
        } else {
            V4_TRY(NewKind8(st, 132, 1, false, &x));
            v4::Dst(x->Destination(0), target, mask);
            v4::Src(x->Source(0), res);
        }
        return Put(st, x, control);
    };
    // A register-file write; the owner's counter moves right after creation.
    auto write = [&](uint32_t op, uint32_t regs, bool counterA) -> CompilerStatus {
        const CompilerStatus status = NewKind0(st, op, regs, &x);
        if (counterA)
            IncrementCounterA();
        else
            IncrementCounterB();
        return status;
    };
    switch (t) {
        case kILRegOutput: {
            const uint32_t v = i + off;
            if (!relative && IsOutputIndexed(i) == 0) return direct(OutputRegister(v));
            const uint32_t a = Names().vec4.outputAddressBase + v;
            if (!relative) {
                V4_TRY(write(16, 1, false));
                SetSource(x, 0, B0());
                SetSource(x, 1, res);
                SetImmediateAt(x, 2, a);
                return Put(st, x, control);
            }
            V4_TRY(LoadScaledIndex(control, r, DestinationIndexConstant(il, d), Stg(0), st));
            if (dispatchWidth == 4) {
                V4_TRY(write(17, 1, false));
                SetSource(x, 0, B0());
                SetSource(x, 1, res);
                SetSource(x, 2, Stg(0));
                SetImmediateAt(x, 3, a);
            } else {
                V4_TRY(write(15, Rows(), false));
                SetSource(x, 0, B0());
                SetSource(x, 1, Stg(0));
                SetSource(x, 2, res);
                SetImmediateAt(x, 3, a);
            }
            return Put(st, x, control);
        }
        case kILRegPredicate:
            V4_TRY(NewKind0(st, 19, 1, &x));
            SetDestination(x, Checked(Names().vec4.predicateRegister));
            SetSource(x, 0, Flag(0));
            return Put(st, x, control);
        case kILRegTemporary: {
            if (!relative && !offset) return direct(TemporaryRegister(i));
            const uint32_t v = ArrayAddressBase(i) + off;
            if (!relative) {
                V4_TRY(write(14, 1, true));
                SetSource(x, 0, B0());
                SetSource(x, 1, res);
                SetImmediateAt(x, 2, v);
                return Put(st, x, control);
            }
            V4_TRY(LoadScaledIndex(control, r, DestinationIndexConstant(il, d), Stg(0), st));
            V4_TRY(write(15, Rows(), true));
            SetSource(x, 0, B0());
            SetSource(x, 1, Stg(0));
            SetSource(x, 2, res);
            SetImmediateAt(x, 3, v);
            return Put(st, x, control);
        }
        default:
            return kStatusFailed;
    }
}

// ---- Family 9 ----

uint32_t Vec4InstructionTranslator9::IndexedOutputs(uint32_t* regs, uint32_t capacity) {
    uint32_t m = 0;
    const uint32_t count = registerLayout9 != nullptr ? Names().ilOutputCount : 0;
    for (uint32_t o = 0; o < count; ++o)
        if (QueryOutputTableSlot1(o) != 0 && IsOutputIndexed(o) != 0) {
            if (m < capacity) regs[m] = OutputRegister(o);
            ++m;
        }
    return m;
}

CompilerStatus Vec4InstructionTranslator9::EmitIndexedAccess(IRInstructionStream* st, uint32_t op,
                                                             uint32_t dest, const uint32_t* range,
                                                             uint32_t count, uint32_t index,
                                                             uint32_t immediate, uint8_t control) {
    if (count > 1) V4_TRY(EmitGather(st, range[0], range, count, control));
    Kind48Instruction* x = nullptr;
    const CompilerStatus status =
        CreateKind48Instruction(st->arena, op, GetProgramKind(), Width(), count, &x);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetDestination(x, dest);
    SetSource(x, 0, range[0]);
    SetSource(x, 1, index, 0);
    SetImmediateAt(x, 2, immediate);
    V4_TRY(Put(st, x, control));
    if (count > 1) return EmitSplit(st, 49, range[0], range, count, control);
    return kStatusOk;
}

// The selected component of index operand r, already in ADDR(slot, 0),
// made the value of that register: IR 70 and IR 71 against the resource
// index where the program asks for them, else IR 132 on its sub-register.
CompilerStatus Vec4InstructionTranslator9::SelectIndexComponent(uint8_t control, uint32_t slot,
                                                                ILOperand r,
                                                                IRInstructionStream* st) {
    IRInstruction* x = nullptr;
    if (QueryProgramInfoFlag() != 0) {
        V4_TRY(EmitOpcode70IfFlagged(st));
        V4_TRY(NewKind0(st, 71, 1, &x));
        SetDestination(x, Addr(slot));
        SetSource(x, 0, Addr(slot), v4::Swizzle(r));
        SetSource(x, 1, Checked(Names().vec4.resourceIndexRegister));
        // The read runs on every channel: the caller's byte keeps that bit.
        return Put(st, x, static_cast<uint8_t>(control | kInstructionAllChannels));
    }
    const CompilerStatus status = CreateKind8Instruction(st->arena, 132, 8, 1, 0, &x, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(x->Destination(0), Addr(slot));
    v4::Src(x->Source(0), Addr(slot));
    x->Source(0).flags |= kOperandReplicated;
    x->Source(0).subRegister = static_cast<uint8_t>(v4::Swizzle(r) & 3);
    return Put(st, x, static_cast<uint8_t>(control | kInstructionAllChannels));
}

CompilerStatus Vec4InstructionTranslator9::LoadIndexSource(uint8_t control, const ILInstruction* il,
                                                           uint32_t s, IRInstructionStream* st) {
    const ILOperand p = il->GetSource(s);
    const ILOperand r = il->GetSourceRelativeIndex(s);
    const uint32_t t = ILOperandType(p);
    V4_TRY(LoadAddressRegister(control, 0, r, SourceIndexConstant(il, s), st));
    IRInstruction* x = nullptr;
    V4_TRY(SelectIndexComponent(control, 0, r, st));
    const uint32_t stg = Stg(s);
    if (ILBit(p, kILSrcOffset)) {
        CompilerStatus status = CreateKind8Instruction(st->arena, 168, 8, 1, 0, &x, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        v4::Dst(x->Destination(0), stg);
        v4::Src(x->Source(0), Addr(0));
        x->Source(0).flags |= kOperandReplicated;
        v4::Imm(x->Source(1), SourceOffset(il, s));
        V4_TRY(Put(st, x, control));
        if (t != kILRegSampler) return kStatusOk;
        status = CreateKind8Instruction(st->arena, 162, 8, 1, 0, &x, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        v4::Dst(x->Destination(0), stg);
        v4::Src(x->Source(0), stg);
        x->Source(0).flags |= kOperandReplicated;
        v4::Imm(x->Source(1), 8);
        return Put(st, x, control);
    }
    if (t != kILRegSampler) {
        const CompilerStatus status = CreateKind0Instruction(st->arena, 18, 1, 1, &x, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetDestination(x, stg);
        SetSource(x, 0, Addr(0));
        return Put(st, x, control);
    }
    const CompilerStatus status = CreateKind8Instruction(st->arena, 162, 8, 1, 0, &x, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    v4::Dst(x->Destination(0), stg);
    v4::Src(x->Source(0), Addr(0));
    v4::Imm(x->Source(1), 8);
    return Put(st, x, control);
}

uint32_t Vec4InstructionTranslator9::VertexStride() {
    return (GetVertexStrideValue() + 2) & ~1u;
}

CompilerStatus Vec4InstructionTranslator9::LoadSecondIndex(uint8_t control, const ILInstruction* il,
                                                           uint32_t s, uint32_t stride,
                                                           IRInstructionStream* st) {
    const ILOperand r2 = il->GetSourceSecondIndex(s);
    const uint32_t t2 = ILOperandType(r2);
    if (t2 != kILRegTemporary && t2 != kILRegInput && t2 != kILRegConstantRegister)
        return kStatusFailed;
    V4_TRY(LoadAddressRegister(control, 0, r2, SecondIndexConstant(il, s), st));
    const bool relative = ILBit(il->GetSource(s), kILSrcRelative);
    const uint32_t stg = Stg(s);
    IRInstruction* x = nullptr;
    V4_TRY(NewKind8(st, relative ? 181 : 153, 1, false, &x));
    v4::Dst(x->Destination(0), stg);
    v4::Src(x->Source(0), Addr(0), v4::Swizzle(r2));
    v4::Imm(x->Source(1), stride);
    if (relative) v4::Src(x->Source(2), stg, v4::Swizzle(il->GetSourceRelativeIndex(s)));
    return Put(st, x, control);
}

CompilerStatus Vec4InstructionTranslator9::LoadSourceOperand(uint8_t control,
                                                             const ILInstruction* il, uint32_t s,
                                                             uint8_t mask,
                                                             IRInstructionStream* st) {
    const ILOperand p = il->GetSource(s);
    const uint32_t t = ILOperandType(p);
    const uint32_t i = ILOperandIndex(p);
    const bool relative = ILBit(p, kILSrcRelative);
    const bool offset = ILBit(p, kILSrcOffset);
    const uint32_t off = SourceOffset(il, s);
    const ILOperand r = il->GetSourceRelativeIndex(s);
    const uint32_t stg = Stg(s);
    IRInstruction* x = nullptr;
    auto indexMove = [&](uint32_t op, uint32_t immediate, bool withImmediate) -> CompilerStatus {
        V4_TRY(NewKind8(st, op, 1, false, &x));
        v4::Dst(x->Destination(0), stg);
        v4::Src(x->Source(0), Addr(0), v4::Swizzle(r));
        if (withImmediate) v4::Imm(x->Source(1), immediate);
        return Put(st, x, control);
    };
    switch (t) {
        case kILRegTemporary: {
            if ((!relative && !offset) || !ArrayInRegisters(i)) break;
            const uint32_t f = ArrayFirstRegister(i);
            const uint32_t n = ArrayRegisterCount(i);
            if (!relative) {
                V4_TRY(NewKind0(st, 18, 1, &x));
                SetDestination(x, stg);
                SetSource(x, 0, Checked(f + off));
                return Put(st, x, control);
            }
            V4_TRY(LoadAddressRegister(control, 0, r, SourceIndexConstant(il, s), st));
            V4_TRY(indexMove(131, 0, false));
            uint32_t range[kIndexedRangeCapacity];
            if (n > kIndexedRangeCapacity) return kStatusFailed;
            for (uint32_t k = 0; k < n; ++k) range[k] = Checked(f + k);
            if (n == 0) range[0] = Checked(f);
            return EmitIndexedAccess(st, 1019, stg, range, n, stg, off, control);
        }
        case kILRegInput: {
            const uint32_t mode = GetProgramValueF();
            if (mode == 1) {
                LowerInstructionD(control, il, s, mask, st);
                return kStatusOk;
            }
            if (mode != 0) return kStatusFailed;
            const bool second = ILBit(p, kILSrcSecondIndex);
            uint32_t v = i + off;
            const uint32_t q = QueryInputTable(0, 0);
            const uint32_t qEven = (q + 1) & ~1u;
            const uint32_t kind = GetProgramKind();
            if (relative) {
                V4_TRY(LoadAddressRegister(control, 0, r, SourceIndexConstant(il, s), st));
                V4_TRY(indexMove(168, v, true));
                if (q != GetInputUsageValue() + 1) {
                    Kind48Instruction* a = nullptr;
                    const CompilerStatus status =
                        CreateKind48Instruction(st->arena, 1021, kind, Width(), 2, &a);
                    if (!StatusSucceeded(status)) return status & ~1u;
                    SetDestination(a, stg);
                    SetSource(a, 0, Checked(Names().vec4.inputAddressing));
                    SetSource(a, 1, stg, v4::Swizzle(r));
                    V4_TRY(Put(st, a, control));
                }
                v = 0;
            }
            if (second) V4_TRY(LoadSecondIndex(control, il, s, qEven, st));
            if (relative && !second) v = qEven * SecondOffset(il, s);
            if (relative || second) {
                if (kind != 2) {
                    const uint32_t count = Names().ilInputCount;
                    const uint32_t i0 = InputRegister(0);
                    const uint32_t i1 = count != 0 ? InputRegister(count - 1) : i0;
                    // An inverted range has no registers to address.
                    if (i1 < i0) return kStatusFailed;
                    const uint32_t m = i1 - i0 + 1;
                    uint32_t range[kIndexedRangeCapacity];
                    if (m > kIndexedRangeCapacity) return kStatusFailed;
                    for (uint32_t k = 0; k < m; ++k) range[k] = i0 + k;
                    return EmitIndexedAccess(st, 1019, stg, range, m, stg, v, control);
                }
                const uint32_t stage = GetStageValue();
                const int64_t e = (static_cast<int64_t>(qEven) * stage + 1) / 2 - 1;
                if (e < 0) return kStatusFailed;
                const uint32_t first = InputRegister(0);
                const uint32_t last = InputRegister(static_cast<uint32_t>(e));
                if (last < first) return kStatusFailed;
                Kind48Instruction* a = nullptr;
                const CompilerStatus status =
                    CreateKind48Instruction(st->arena, 1020, kind, Width(), last - first + 1, &a);
                if (!StatusSucceeded(status)) return status & ~1u;
                SetDestination(a, stg);
                SetSource(a, 0, first);
                SetSource(a, 1, stg, 0);
                SetImmediateAt(a, 2, v);
                return Put(st, a, control);
            }
            uint32_t u = GetInputUsageValue() + 1;
            if (kind == 2) u = (u + 1) & ~1u;
            v += u * SecondOffset(il, s);
            V4_TRY(NewKind0(st, kind == 2 ? 29 : 18, 1, &x));
            SetDestination(x, stg);
            SetSource(x, 0, InputRegister(kind == 2 ? v / 2 : v));
            if (kind == 2) x->Source(0).subRegister = (v & 1) != 0 ? 4 : 0;
            return Put(st, x, control);
        }
        case kILRegOutput: {
            const bool twoDimensional = ILBit(p, kILSrcSecondIndex) || ILBit(p, kILSrcSecondOffset);
            uint32_t v = i + off;
            if (relative) {
                V4_TRY(LoadAddressRegister(control, 0, r, SourceIndexConstant(il, s), st));
                V4_TRY(indexMove(168, v, true));
                Kind48Instruction* a = nullptr;
                const CompilerStatus status =
                    CreateKind48Instruction(st->arena, 1021, GetProgramKind(), Width(), 2, &a);
                if (!StatusSucceeded(status)) return status & ~1u;
                SetDestination(a, stg);
                SetSource(a, 0, Checked(Names().vec4.outputAddressing));
                SetSource(a, 1, stg, v4::Swizzle(r));
                V4_TRY(Put(st, a, control));
                v = 0;
            }
            if (twoDimensional) {
                // Per-vertex outputs of tessellation-control programs: the
                // owner reads the element.
                const uint32_t stride = VertexStride();
                v += stride * SecondOffset(il, s);
                const bool second = ILBit(p, kILSrcSecondIndex);
                if (second) V4_TRY(LoadSecondIndex(control, il, s, stride, st));
                return ReadPerVertexOutput(relative || second, v, s, st);
            }
            if (!relative) {
                V4_TRY(NewKind0(st, 18, 1, &x));
                SetDestination(x, stg);
                SetSource(x, 0, OutputRegister(v));
                return Put(st, x, control);
            }
            uint32_t range[kIndexedRangeCapacity];
            const uint32_t m = IndexedOutputs(range, kIndexedRangeCapacity);
            if (m > kIndexedRangeCapacity) return kStatusFailed;
            if (m == 0) range[0] = 0;
            return EmitIndexedAccess(st, 1019, stg, range, m == 0 ? 1 : m, stg, v, control);
        }
        case kILRegSampler:
        case kILRegTextureResource:
        case 19:
            return LoadIndexSource(control, il, s, st);
        case kILRegConstantBuffer: {
            if (!ILBit(p, kILSrcSecondIndex)) break;
            const uint32_t u = relative ? 1 : 0;
            const ILOperand r2 = il->GetSourceSecondIndex(s);
            V4_TRY(LoadAddressRegister(control, u, r2, SecondIndexConstant(il, s), st));
            V4_TRY(SelectIndexComponent(control, u, r2, st));
            const CompilerStatus status =
                CreateKind8Instruction(st->arena, 168, 8, 1, 0, &x, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            v4::Dst(x->Destination(0), Addr(u));
            v4::Src(x->Source(0), Addr(u));
            x->Source(0).flags |= kOperandReplicated;
            v4::Imm(x->Source(1), SecondOffset(il, s));
            V4_TRY(Put(st, x, static_cast<uint8_t>(control | kInstructionAllChannels)));
            return LoadConstantBuffer(control, il, s, st, true, u);
        }
        case 13: {
            const uint32_t v = i + off;
            if (GetProgramKind() == 2) {
                if (relative) {
                    LowerInstructionD(control, il, s, mask, st);
                    return kStatusOk;
                }
                const uint32_t e = v / 2;
                const TranslatorRegisterNames::Vec4& n = Names().vec4;
                V4_TRY(NewKind0(st, 29, 1, &x));
                SetDestination(x, stg);
                SetSource(x, 0,
                          n.type13Registers != nullptr && e < n.type13Count
                              ? Checked(n.type13Registers[e])
                              : 0);
                x->Source(0).subRegister = (v & 1) != 0 ? 4 : 0;
                return Put(st, x, control);
            }
            const uint32_t spare = il->SourceCount();
            if (relative) {
                V4_TRY(LoadAddressRegister(control, 0, r, SourceIndexConstant(il, s), st));
                V4_TRY(indexMove(131, 0, false));
            }
            V4_TRY(ReadRegisterType13(relative, v + 2, spare, s, st));
            uint32_t rows[8];
            StagingRows(s, rows);
            return EmitSplit(st, 50, Stg(0, spare), rows, Rows(), control);
        }
        case 14: {
            const uint32_t stride = VertexStride();
            const uint32_t v = i + off + stride * SecondOffset(il, s);
            const uint32_t spare = il->SourceCount();
            if (relative) {
                V4_TRY(LoadAddressRegister(control, 0, r, SourceIndexConstant(il, s), st));
                V4_TRY(indexMove(131, 0, false));
            }
            if (ILBit(p, kILSrcSecondIndex)) V4_TRY(LoadSecondIndex(control, il, s, stride, st));
            V4_TRY(ReadRegisterType14(relative, v, spare, s, st));
            uint32_t rows[8];
            StagingRows(s, rows);
            return EmitSplit(st, 50, Stg(0, spare), rows, Rows(), control);
        }
        case 30:
            if (relative) {
                V4_TRY(LoadAddressRegister(control, 0, r, SourceIndexConstant(il, s), st));
                V4_TRY(indexMove(131, 0, false));
            }
            return ReadRegisterType30(relative, i + off, s, s, st);
        case 15:
        case 16:
        case 17:
        case 18: {
            const TranslatorRegisterNames::Vec4& n = Names().vec4;
            const uint32_t reg = t == 15   ? n.type15Register
                                 : t == 18 ? n.type18Register
                                           : n.type16Register;
            // The invocation id exists only where the layout names its
            // register (a control-point phase names the point's index; a
            // patch-constant phase runs no invocation): elsewhere the read
            // is refused rather than taken from register 0.
            if (t == 15 && reg == kTranslatorUnassigned) return kStatusFailed;
            V4_TRY(NewKind8(st, 132, 1, false, &x));
            v4::Dst(x->Destination(0), stg);
            v4::Src(x->Source(0), Checked(reg), t == 18 ? kIdentitySwizzle : 0);
            return Put(st, x, control);
        }
        case 27: {
            IRInstruction* a = nullptr;
            const CompilerStatus status =
                CreateKind47Instruction(st->arena, 1031, Width(), GetProgramKind(), &a);
            if (!StatusSucceeded(status)) return status & ~1u;
            SetDestination(a, stg);
            SetSource(a, 0, B0());
            return Put(st, a, control);
        }
        case 35:
            V4_TRY(NewKind8(st, 131, 1, false, &x));
            v4::Dst(x->Destination(0), stg);
            v4::Imm(x->Source(0), GetStageValue());
            return Put(st, x, control);
        default:
            break;
    }
    return Vec4InstructionTranslator::LoadSourceOperand(control, il, s, mask, st);
}

CompilerStatus Vec4InstructionTranslator9::LoadDestinationValue(uint8_t control,
                                                                const ILInstruction* il, uint32_t d,
                                                                IRInstructionStream* st) {
    const ILOperand p = il->GetDestination(d);
    const uint32_t t = ILOperandType(p);
    const uint32_t i = ILOperandIndex(p);
    const bool relative = ILBit(p, kILDstRelative);
    const bool offset = ILBit(p, kILDstOffset);
    const uint32_t off = DestinationOffset(il, d);
    const ILOperand r = il->GetDestinationRelativeIndex(d);
    const uint32_t res = Res(d);
    IRInstruction* x = nullptr;
    auto move = [&](uint32_t source) -> CompilerStatus {
        V4_TRY(NewKind0(st, 18, 1, &x));
        SetDestination(x, res);
        SetSource(x, 0, source);
        return Put(st, x, control);
    };
    if (t == kILRegOutput) {
        const uint32_t v = i + off;
        if (!relative) return move(OutputRegister(v));
        V4_TRY(LoadAddressRegister(control, 0, r, DestinationIndexConstant(il, d), st));
        V4_TRY(NewKind8(st, 168, 1, false, &x));
        v4::Dst(x->Destination(0), res);
        v4::Src(x->Source(0), Addr(0), v4::Swizzle(r));
        v4::Imm(x->Source(1), v);
        V4_TRY(Put(st, x, control));
        Kind48Instruction* a = nullptr;
        const CompilerStatus status =
            CreateKind48Instruction(st->arena, 1021, GetProgramKind(), Width(), 2, &a);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetDestination(a, res);
        SetSource(a, 0, Checked(Names().vec4.outputAddressing));
        SetSource(a, 1, res, v4::Swizzle(r));
        V4_TRY(Put(st, a, control));
        uint32_t range[kIndexedRangeCapacity];
        const uint32_t m = IndexedOutputs(range, kIndexedRangeCapacity);
        if (m > kIndexedRangeCapacity) return kStatusFailed;
        if (m == 0) range[0] = 0;
        return EmitIndexedAccess(st, 1019, res, range, m == 0 ? 1 : m, res, 0, control);
    }
    if (t == kILRegTemporary && (relative || offset) && ArrayInRegisters(i)) {
        const uint32_t f = ArrayFirstRegister(i);
        const uint32_t n = ArrayRegisterCount(i);
        if (!relative) return move(Checked(f + off));
        V4_TRY(LoadAddressRegister(control, 0, r, DestinationIndexConstant(il, d), st));
        V4_TRY(NewKind8(st, 131, 1, false, &x));
        v4::Dst(x->Destination(0), res);
        v4::Src(x->Source(0), Addr(0), v4::Swizzle(r));
        V4_TRY(Put(st, x, control));
        uint32_t range[kIndexedRangeCapacity];
        if (n > kIndexedRangeCapacity) return kStatusFailed;
        const uint32_t count = n;
        for (uint32_t k = 0; k < count; ++k) range[k] = Checked(f + k);
        if (count == 0) range[0] = Checked(f);
        return EmitIndexedAccess(st, 1019, res, range, count == 0 ? 1 : count, res, off, control);
    }
    if (t == 30) {
        const TranslatorRegisterNames::Vec4& n = Names().vec4;
        const uint32_t e = i + off;
        return move(
            n.type30Registers != nullptr && e < n.type30Count ? Checked(n.type30Registers[e]) : 0);
    }
    if (t == 19) {
        V4_TRY(LoadAddressRegister(control, 0, r, 0, st));
        V4_TRY(SelectIndexComponent(control, 0, r, st));
        if (!offset) {
            const CompilerStatus status = CreateKind0Instruction(st->arena, 18, 1, 1, &x, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            SetDestination(x, res);
            SetSource(x, 0, Addr(0));
            return Put(st, x, control);
        }
        const CompilerStatus status = CreateKind8Instruction(st->arena, 168, 8, 1, 0, &x, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        v4::Dst(x->Destination(0), res);
        v4::Src(x->Source(0), Addr(0));
        v4::Imm(x->Source(1), off);
        return Put(st, x, control);
    }
    return Vec4InstructionTranslator::LoadDestinationValue(control, il, d, st);
}

CompilerStatus Vec4InstructionTranslator9::StoreDestination(uint8_t control,
                                                            const ILInstruction* il, uint32_t d,
                                                            IRInstructionStream* st, uint8_t mask) {
    const ILOperand p = il->GetDestination(d);
    const uint32_t t = ILOperandType(p);
    const uint32_t i = ILOperandIndex(p);
    const bool relative = ILBit(p, kILDstRelative);
    const bool offset = ILBit(p, kILDstOffset);
    const uint32_t off = DestinationOffset(il, d);
    const ILOperand r = il->GetDestinationRelativeIndex(d);
    const uint32_t res = Res(d);
    IRInstruction* x = nullptr;
    // IR 1022 writes RES(d) into a register range at the index in STG(0).
    auto indexedWrite = [&](const uint32_t* range, uint32_t count,
                            uint32_t immediate) -> CompilerStatus {
        if (count > 1) V4_TRY(EmitGather(st, range[0], range, count, control));
        Kind48Instruction* a = nullptr;
        const CompilerStatus status =
            CreateKind48Instruction(st->arena, 1022, GetProgramKind(), Width(), count, &a);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetDestination(a, range[0]);
        if (dispatchWidth == 8 && a->destinationCount > 1) v4::Dst(a->Destination(1), Stg(1));
        SetSource(a, 0, range[0]);
        SetSource(a, 1, Stg(0), 0);
        SetSource(a, 2, res);
        SetImmediateAt(a, 3, immediate);
        V4_TRY(Put(st, a, control));
        if (count > 1) return EmitSplit(st, 49, range[0], range, count, control);
        return kStatusOk;
    };
    if (t == kILRegOutput) {
        const uint32_t v = i + off;
        if (!relative) {
            const uint32_t target = OutputRegister(v);
            if ((mask & 0xF) == 0xF) {
                V4_TRY(NewKind0(st, 18, 1, &x));
                SetDestination(x, target);
                SetSource(x, 0, res);
            } else {
                V4_TRY(NewKind8(st, 132, 1, false, &x));
                v4::Dst(x->Destination(0), target, mask);
                v4::Src(x->Source(0), res);
            }
            return Put(st, x, control);
        }
        V4_TRY(LoadAddressRegister(control, 0, r, DestinationIndexConstant(il, d), st));
        V4_TRY(NewKind8(st, 168, 1, false, &x));
        v4::Dst(x->Destination(0), Stg(0));
        v4::Src(x->Source(0), Addr(0), v4::Swizzle(r));
        v4::Imm(x->Source(1), v);
        V4_TRY(Put(st, x, control));
        Kind48Instruction* a = nullptr;
        const CompilerStatus status =
            CreateKind48Instruction(st->arena, 1021, GetProgramKind(), Width(), 2, &a);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetDestination(a, Stg(0));
        SetSource(a, 0, Checked(Names().vec4.outputAddressing));
        SetSource(a, 1, Stg(0), v4::Swizzle(r));
        V4_TRY(Put(st, a, control));
        uint32_t range[kIndexedRangeCapacity];
        const uint32_t m = IndexedOutputs(range, kIndexedRangeCapacity);
        if (m > kIndexedRangeCapacity) return kStatusFailed;
        if (m == 0) range[0] = 0;
        return indexedWrite(range, m == 0 ? 1 : m, 0);
    }
    if (t == kILRegTemporary && (relative || offset) && ArrayInRegisters(i)) {
        const uint32_t f = ArrayFirstRegister(i);
        const uint32_t n = ArrayRegisterCount(i);
        if (!relative) {
            V4_TRY(NewKind0(st, 18, 1, &x));
            SetDestination(x, Checked(f + off));
            SetSource(x, 0, res);
            return Put(st, x, control);
        }
        V4_TRY(LoadAddressRegister(control, 0, r, DestinationIndexConstant(il, d), st));
        V4_TRY(NewKind8(st, 131, 1, false, &x));
        v4::Dst(x->Destination(0), Stg(0));
        v4::Src(x->Source(0), Addr(0), v4::Swizzle(r));
        V4_TRY(Put(st, x, control));
        uint32_t range[kIndexedRangeCapacity];
        if (n > kIndexedRangeCapacity) return kStatusFailed;
        const uint32_t count = n;
        for (uint32_t k = 0; k < count; ++k) range[k] = Checked(f + k);
        if (count == 0) range[0] = Checked(f);
        return indexedWrite(range, count == 0 ? 1 : count, off);
    }
    if (t == 30) {
        if (relative) {
            V4_TRY(LoadAddressRegister(control, 0, r, DestinationIndexConstant(il, d), st));
            V4_TRY(NewKind8(st, 131, 1, false, &x));
            v4::Dst(x->Destination(0), Stg(0));
            v4::Src(x->Source(0), Addr(0), v4::Swizzle(r));
            V4_TRY(Put(st, x, control));
        }
        return StoreRegisterFile(30, i + off, relative, 0, mask, d, control, st);
    }
    return Vec4InstructionTranslator::StoreDestination(control, il, d, st, mask);
}
