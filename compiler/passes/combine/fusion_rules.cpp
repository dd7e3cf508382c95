// Multiply-add and interpolation fusion: an add of an only-read product
// becomes a multiply-add, and a multiply-add whose factor is z + (-c), c
// being its own addend, becomes lrp(y, z, c). Scalar mode looks through
// moves of the channel group; vector mode composes selects on the way.
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"

namespace {

constexpr uint8_t kModifiers = kOperandAbsolute | kOperandNegate;

bool IsRegister(const IROperand& o) {
    return o.registerCount != 0 && !o.IsImmediate();
}
uint32_t Select(uint8_t selects, uint32_t c) {
    return (selects >> (2 * c)) & 3;
}
bool Replicated(uint8_t s) {
    return Select(s, 0) == Select(s, 1) && Select(s, 1) == Select(s, 2) &&
           Select(s, 2) == Select(s, 3);
}

struct FusionOpcodes {
    uint32_t add, multiply, fused;
};

// Vector sources defined by opcode 29, or carrying the value flag, must read
// one channel on all four.
bool MeetsReplication(IRUseDefTable* table, const IROperand& o) {
    if (!IsRegister(o)) return true;
    IRInstruction* d = table->GetDefiningInstruction(o.value);
    const bool demanding = (d != nullptr && d->opcode == 29) || (o.flags & kOperandReplicated) != 0;
    return !demanding || Replicated(o.channel);
}

// The producer of source i: through moves of the channel group (scalar) or
// with selects composed into *selects (vector).
IRInstruction* ProducerOf(InstructionCombiner* pass, IRInstruction* x, uint32_t i, bool vector,
                          uint8_t* selects) {
    if (vector) {
        *selects = kIdentitySwizzle;
        return pass->FindSourceProducer(x, i, selects, false);
    }
    if (x->Source(i).registerCount == 0) return x;
    return pass->LookThroughMoves(pass->useDefTable->GetDefiningInstruction(x->Source(i).value),
                                  x->channelGroup);
}

// Scalar mode: true when source i of x reads one element of p's result
// (the register flag) while p computes a value of its own in each channel
// (a register source without the register flag): element k of such a
// result is not the channel's own value, so x cannot recompute it from p's
// sources. (A read through a move never gets here: the move is a second
// reader of p's result.)
bool ReadsOneElementOfVaryingResult(const IRInstruction* x, uint32_t i, const IRInstruction* p) {
    if (!x->Source(i).IsScalar()) return false;
    for (uint32_t s = 0; s < p->FirstTiedSource(); ++s) {
        const IROperand& o = p->Source(s);
        if (IsRegister(o) && !o.IsScalar()) return true;
    }
    return false;
}

// No reader of p's result but `except`: scalar, no non-tied regular source
// reads it; vector, none reads a channel p writes.
bool OnlyReader(IRUseDefTable* table, IRInstruction* p, IRInstruction* except, bool vector) {
    const uint32_t r = p->Destination(0).value;
    const uint8_t written = p->Destination(0).channel & 0xF;
    for (uint32_t k = 0; k < table->CountUses(r); ++k) {
        IRInstruction* u = table->GetUse(r, k);
        if (u == nullptr) return false;
        if (u == except) continue;
        for (uint32_t s = 0; s < u->FirstTiedSource(); ++s) {
            const IROperand& o = u->Source(s);
            if (!IsRegister(o) || o.value != r) continue;
            if (!vector) return false;
            for (uint32_t c = 0; c < 4; ++c)
                if ((written >> Select(o.channel, c)) & 1) return false;
        }
    }
    return true;
}

void SetModifiers(IROperand* o, bool absolute, bool negate) {
    o->flags = static_cast<uint8_t>((o->flags & ~kModifiers) | (absolute ? kOperandAbsolute : 0) |
                                    (negate ? kOperandNegate : 0));
}

// Opens source slot 2 and turns the add into the fused opcode (code word 3).
void RetypeToMultiplyAdd(IRInstruction* a, uint32_t opcode) {
    for (uint32_t k = a->AllSourceCount(); k-- > 2;) a->sources[k + 1] = a->sources[k];
    ++a->sourceCount;
    a->SetKind16Word(3);
    a->opcode = opcode;
}

CompilerStatus FillMultiplyAddOperands(IRUseDefTable* table, IRInstruction* p, IRInstruction* a,
                                       uint32_t i, const uint8_t* selects) {
    const IROperand factor0 = p->Source(0);
    const IROperand factor1 = p->Source(1);
    const IROperand addend = a->Source(1 - i);
    const IROperand product = a->Source(i);
    CompilerStatus status = a->UnregisterFromUseDefTable(table);
    if (!StatusSucceeded(status)) return status;
    a->Source(0) = factor0;
    a->Source(1) = factor1;
    a->Source(2) = addend;
    if (product.IsAbsolute() && product.IsNegated()) {
        SetModifiers(&a->Source(0), true, true);
        SetModifiers(&a->Source(1), true, false);
    } else if (product.IsAbsolute()) {
        SetModifiers(&a->Source(0), true, false);
        SetModifiers(&a->Source(1), true, false);
    } else if (product.IsNegated()) {
        SetModifiers(&a->Source(0), a->Source(0).IsAbsolute(), !a->Source(0).IsNegated());
    }
    if (selects != nullptr) {
        const uint8_t mask = a->Destination(0).channel & 0xF;
        a->Source(0).channel = ComposeSelects(factor0.channel, *selects, mask);
        a->Source(1).channel = ComposeSelects(factor1.channel, *selects, mask);
    }
    const uint8_t format = a->Destination(0).Packing() < p->Destination(0).Packing()
                               ? a->Destination(0).Packing()
                               : p->Destination(0).Packing();
    a->Destination(0).SetPacking(format);
    return a->RegisterInUseDefTable(table);
}

CompilerStatus FuseMultiplyAdd(InstructionCombiner* pass, InstructionCombiner::Slots* s,
                               bool vector, const FusionOpcodes& ops) {
    IRInstruction* a = s->instruction;
    IRUseDefTable* table = pass->useDefTable;
    if (a->sourceCount < 2 || a->opcode != ops.add) return kStatusOk;
    if (a->Source(0).IsImmediate() || a->Source(1).IsImmediate()) return kStatusOk;
    if (a->Source(0).registerCount != 0 && a->Source(1).registerCount != 0) {
        if (a->Source(0).value == a->Source(1).value) return kStatusOk;
        if (vector &&
            (!MeetsReplication(table, a->Source(0)) || !MeetsReplication(table, a->Source(1))))
            return kStatusOk;
    }
    for (uint32_t i = 0; i < 2; ++i) {
        uint8_t selects = kIdentitySwizzle;
        IRInstruction* p = ProducerOf(pass, a, i, vector, &selects);
        if (p == nullptr || (p->kindId != 8 && p->kindId != 16) ||
            p->HasImplicitDestinationRead() != 0 || p->opcode != ops.multiply ||
            p->simdWidth != a->simdWidth || p->destinationCount == 0 ||
            p->Destination(0).IsSaturated() || p->sourceCount < 2 || p->Source(0).IsImmediate() ||
            p->Source(1).IsImmediate())
            continue;
        if (pass->platform.words[0] == 16) {
            for (uint32_t k = p->FirstTiedSource(); k-- > 0;) {
                for (const IROperand* o :
                     {&p->Source(k), k < a->sourceCount ? &a->Source(k) : nullptr}) {
                    if (o != nullptr && o->Packing() != 0 && !o->IsImmediate() &&
                        (o->flags & kOperandScalar) != 0)
                        return kStatusOk;
                }
            }
        }
        if (vector &&
            (!MeetsReplication(table, p->Source(0)) || !MeetsReplication(table, p->Source(1))))
            continue;
        if (!vector && ReadsOneElementOfVaryingResult(a, i, p)) continue;
        if (!OnlyReader(table, p, a, vector)) continue;
        RetypeToMultiplyAdd(a, ops.fused);
        const CompilerStatus status =
            FillMultiplyAddOperands(table, p, a, i, vector ? &selects : nullptr);
        if (StatusSucceeded(status)) ++pass->changeCount;
        return status;
    }
    return kStatusOk;
}

CompilerStatus FuseInterpolation(InstructionCombiner* pass, InstructionCombiner::Slots* s,
                                 bool vector, uint32_t addOpcode, uint32_t fusedOpcode) {
    IRInstruction* m = s->instruction;
    IRUseDefTable* table = pass->useDefTable;
    const bool implicitRead = m->HasImplicitDestinationRead() != 0;
    if (m->sourceCount < 3 || m->Destination(0).IsSaturated()) return kStatusOk;
    for (uint32_t k = 0; k < 3; ++k)
        if (m->Source(k).IsImmediate()) return kStatusOk;
    if (m->Source(0).registerCount != 0 && m->Source(1).registerCount != 0 &&
        m->Source(2).registerCount != 0) {
        if (m->Source(0).value == m->Source(2).value || m->Source(0).value == m->Source(1).value ||
            m->Source(1).value == m->Source(2).value)
            return kStatusOk;
    }
    if (implicitRead) return kStatusOk;
    const IROperand& c = m->Source(2);
    for (uint32_t i = 0; i < 2; ++i) {
        uint8_t selects = kIdentitySwizzle;
        IRInstruction* r = ProducerOf(pass, m, i, vector, &selects);
        if (r == nullptr || (r->kindId != 8 && r->kindId != 16) || r->opcode != addOpcode ||
            r->HasImplicitDestinationRead() != 0 || r->sourceCount < 2 ||
            (!vector && r != m && ReadsOneElementOfVaryingResult(m, i, r)))
            continue;
        // From here a rejection also blocks the other factor.
        if (r->Source(0).IsImmediate() || r->Source(1).IsImmediate()) return kStatusOk;
        // In vector mode m reads r's result through the composed selects:
        // r's c is m's addend only where it reads the addend's channels
        // through them (a swizzled read of z - c is no interpolation of c).
        const uint8_t mask = m->Destination(0).channel & 0xF;
        int32_t j = -1;
        for (uint32_t k = 0; k < 2 && j < 0; ++k) {
            const IROperand& o = r->Source(k);
            constexpr uint8_t kCompared = kOperandScalar | kOperandReplicated | kOperandAbsolute;
            const uint8_t read = vector ? ComposeSelects(o.channel, selects, mask) : o.channel;
            if (o.value == c.value && (o.flags & kCompared) == (c.flags & kCompared) &&
                o.IsNegated() != c.IsNegated() && read == c.channel &&
                o.subRegister == c.subRegister)
                j = static_cast<int32_t>(k);
        }
        const IROperand& factor = m->Source(i);
        if (j < 0 || (factor.flags & kModifiers) != 0 || r->Destination(0).IsSaturated())
            return kStatusOk;
        if (vector &&
            (!MeetsReplication(table, r->Source(0)) || !MeetsReplication(table, r->Source(1))))
            return kStatusOk;
        if (!OnlyReader(table, r, m, vector)) return kStatusOk;
        if (m->Destination(0).Packing() != 0 || m->Source(0).Packing() != 0 ||
            m->Source(1).Packing() != 0 || m->Source(2).Packing() != 0 ||
            r->Destination(0).Packing() != 0 || r->Source(0).Packing() != 0 ||
            r->Source(1).Packing() != 0)
            return kStatusOk;
        m->opcode = fusedOpcode;
        const IROperand y = m->Source(1 - i);
        const IROperand addend = m->Source(2);
        IROperand kept = r->Source(static_cast<uint32_t>(j));
        const IROperand z = r->Source(1 - static_cast<uint32_t>(j));
        CompilerStatus status = m->UnregisterFromUseDefTable(table);
        if (!StatusSucceeded(status)) return status;
        SetModifiers(&kept, addend.IsAbsolute(), addend.IsNegated());
        m->Source(0) = y;
        m->Source(1) = z;
        m->Source(2) = kept;
        if (vector) {
            m->Source(1).channel = ComposeSelects(z.channel, selects, mask);
            m->Source(2).channel = ComposeSelects(kept.channel, selects, mask);
        }
        status = m->RegisterInUseDefTable(table);
        if (StatusSucceeded(status)) ++pass->changeCount;
        return status;
    }
    return kStatusOk;
}

}  // namespace

CompilerStatus InstructionCombiner::FuseMultiplyAddInPlace(Slots* s) {
    return FuseMultiplyAdd(this, s, false, {341, 342, 363});
}

CompilerStatus InstructionCombiner::FuseMultiplyAddInPlace579(Slots* s) {
    return FuseMultiplyAdd(this, s, false, {579, 580, 581});
}

CompilerStatus InstructionCombiner::FuseVectorMultiplyAddInPlace(Slots* s) {
    return FuseMultiplyAdd(this, s, true, {165, 166, 180});
}

CompilerStatus InstructionCombiner::FuseVectorMultiplyAddInPlace216(Slots* s) {
    return FuseMultiplyAdd(this, s, true, {216, 217, 218});
}

CompilerStatus InstructionCombiner::FuseLinearInterpolation(Slots* s) {
    return FuseInterpolation(this, s, false, 341, 422);
}

CompilerStatus InstructionCombiner::FuseVectorLinearInterpolation(Slots* s) {
    return FuseInterpolation(this, s, true, 165, 206);
}
