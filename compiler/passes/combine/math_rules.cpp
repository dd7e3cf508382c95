// Math-function rules of the instruction combiner: exp2(log2(x) * y) as
// pow(x, y), reciprocals of square roots and of reciprocal square roots as
// the other root, and a multiply and divide by one normal constant
// cancelled. These rewrites do not keep rounding.
#include <algorithm>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kModifiers = kOperandAbsolute | kOperandNegate;
constexpr uint8_t kStrictFlag = kOperandImmediate;  // on a destination
constexpr uint8_t kFormatBits = 0xC0;

bool IsStrict(const IROperand& destination) {
    return (destination.flags & kStrictFlag) != 0;
}

uint8_t Compose(uint8_t own, uint8_t composed, uint8_t mask) {
    return ComposeSelects(own, composed, mask);
}

// Copies the register, format, modifiers and element or value read of
// `from` into source `index` of n. With a fresh register, n reads that one
// the same way, without the modifiers (the move that fills it applies them).
void ReadOperand(IRInstruction* n, uint32_t index, const IROperand& from, const uint32_t* fresh) {
    IROperand& to = n->Source(index);
    const uint32_t reg = fresh != nullptr ? *fresh : from.value;
    to.value = reg;
    to.flags =
        static_cast<uint8_t>((to.flags & ~(kFormatBits | kModifiers)) | (from.flags & kFormatBits) |
                             (fresh == nullptr ? from.flags & kModifiers : 0));
    if (fresh == nullptr) to.channel = from.channel;
    if (from.IsImmediate()) return;
    if (from.IsScalar())
        n->SetSourceRegister(index, reg, from.subRegister);
    else if ((from.flags & kOperandReplicated) != 0)
        n->SetSourceValue(index, reg, from.subRegister);
}

void CarryTiedSources(IRInstruction* from, IRInstruction* n) {
    for (uint32_t t = 0; t < from->tiedSourceCount; ++t) {
        const IROperand& tied = from->Source(from->FirstTiedSource() + t);
        if (tied.registerCount == 0 || (tied.channel & 0xF) == 0) continue;
        if (n->tiedSourceCount < n->destinationCount)
            n->InsertTiedRegularSource(tied.registerCount);
        IROperand& slot = n->Source(n->FirstTiedSource() + (n->tiedSourceCount - 1));
        slot.value = tied.value;
        slot.channel = static_cast<uint8_t>(tied.channel & 0xF);
    }
}

bool HasTiedSources(const IRInstruction* i) {
    return i->tiedSourceCount != 0 || i->tiedExtraSourceCount != 0;
}

}  // namespace

// ---- Power fusion ----

namespace {

struct PowerChain {
    IRInstruction* exponential;
    IRInstruction* multiply;
    IRInstruction* logarithm;
    uint32_t logIndex;
    uint8_t xSelects;  // the power's source-0 selects (vector mode)
    uint8_t ySelects;
};

// Fills the power from the chain: x from the logarithm's source with its
// modifiers (log2|x| is the logarithm of |x|), y from the multiply.
void FillPowerOperands(const PowerChain& c, const uint32_t* freshY, IRInstruction* p) {
    IRInstruction* e = c.exponential;
    ReadOperand(p, 0, c.logarithm->Source(0), nullptr);
    ReadOperand(p, 1, c.multiply->Source(1 - c.logIndex), freshY);
    IROperand& destination = p->Destination(0);
    destination.value = e->Destination(0).value;
    if (p->IsOpcodeGroup51()) destination.channel = e->Destination(0).channel;
    destination.subRegister =
        static_cast<uint8_t>((destination.subRegister & ~kOperandSaturate) |
                             (e->Destination(0).subRegister & kOperandSaturate));
    p->SetIndirectAddressComponent(e->GetIndirectAddressComponent());
    p->flags = e->flags;
    CarryTiedSources(e, p);
    uint8_t format = e->Destination(0).Packing();
    format = std::min(format, c.logarithm->Destination(0).Packing());
    format = std::min(format, c.multiply->Destination(0).Packing());
    destination.SetPacking(format);
    destination.flags = static_cast<uint8_t>((destination.flags & ~kStrictFlag) |
                                             (e->Destination(0).flags & kStrictFlag));
}

}  // namespace

CompilerStatus InstructionCombiner::FusePowerFromExpLog(Slots* s) {
    IRInstruction* e = s->instruction;
    if (e->opcode != 308 || HasTiedSources(e) || e->destinationCount == 0 ||
        (e->Source(0).flags & kModifiers) != 0)
        return kStatusOk;
    IRInstruction* m = LookThroughMoves(
        e->Source(0).registerCount != 0 ? useDefTable->GetDefiningInstruction(e->Source(0).value)
                                        : nullptr,
        e->channelGroup);
    if (m == nullptr || m->kindId != 16 || m->opcode != 342 || HasTiedSources(m) ||
        m->Destination(0).IsSaturated() || m->sourceCount < 2)
        return kStatusOk;
    if ((IsStrict(e->Destination(0)) || IsStrict(m->Destination(0))) &&
        e->Destination(0).Packing() != m->Destination(0).Packing())
        return kStatusOk;
    const auto producer = [&](const IROperand& o) -> IRInstruction* {
        if (o.registerCount == 0 || o.IsImmediate()) return nullptr;
        return LookThroughMoves(useDefTable->GetDefiningInstruction(o.value), e->channelGroup);
    };
    PowerChain c{e, m, nullptr, 0, kIdentitySwizzle, kIdentitySwizzle};
    IRInstruction* l = (m->Source(0).flags & kModifiers) == 0 ? producer(m->Source(0)) : nullptr;
    if (l != nullptr && l->kindId == 16 && l->opcode == 310) {
        c.logIndex = 0;
    } else if (!m->Source(1).IsImmediate() && (m->Source(1).flags & kModifiers) == 0) {
        l = producer(m->Source(1));
        c.logIndex = 1;
    } else {
        return kStatusOk;
    }
    if (l == nullptr || l->kindId != 16 || l->opcode != 310 || HasTiedSources(l) ||
        l->Destination(0).IsSaturated() || l->sourceCount == 0)
        return kStatusOk;
    if ((IsStrict(e->Destination(0)) || IsStrict(m->Destination(0)) ||
         IsStrict(l->Destination(0))) &&
        l->Destination(0).Packing() != e->Destination(0).Packing())
        return kStatusOk;
    c.logarithm = l;
    const IROperand& y = m->Source(1 - c.logIndex);
    const bool needsMove = y.IsImmediate() || (y.flags & kModifiers) != 0;
    const uint8_t implicitRead = static_cast<uint8_t>(e->HasImplicitDestinationRead());
    IRInstruction* p = nullptr;
    CompilerStatus status = CreateKind16Instruction(
        arena, 343, e->simdWidth, e->Destination(0).registerCount, implicitRead, &p, platform);
    if (!StatusSucceeded(status)) return status;
    uint32_t fresh = 0;
    if (needsMove) fresh = TakeFreshRegister(registerLayout, p->Source(1).registerCount);
    FillPowerOperands(c, needsMove ? &fresh : nullptr, p);
    p->channelGroup = e->channelGroup;
    s->replacement = p;
    ++changeCount;
    if (!needsMove) return status;
    IRInstruction* v = nullptr;
    const bool element = !y.IsImmediate() && y.IsScalar();
    status = CreateKind16Instruction(arena, 306, element ? 8 : e->simdWidth,
                                     element ? 1 : e->Destination(0).registerCount, implicitRead,
                                     &v, platform);
    if (!StatusSucceeded(status)) return status;
    IROperand& from = v->Source(0);
    if (y.IsImmediate()) {
        v->SetSourceImmediate(0, y.value, nullptr);
    } else {
        from.value = y.value;
        from.flags = static_cast<uint8_t>((from.flags & ~(kFormatBits | kModifiers)) |
                                          (y.flags & (kFormatBits | kModifiers)));
    }
    IROperand& destination = v->Destination(0);
    destination.value = fresh;
    destination.SetPacking(m->Destination(0).Packing());
    destination.flags = static_cast<uint8_t>((destination.flags & ~kStrictFlag) |
                                             (m->Destination(0).flags & kStrictFlag));
    v->channelGroup = e->channelGroup;
    s->extra2 = v;
    return status;
}

CompilerStatus InstructionCombiner::FuseVectorPowerFromExpLog(Slots* s) {
    IRInstruction* e = s->instruction;
    if (e->opcode != 135 || e->HasImplicitDestinationRead() != 0 || e->destinationCount == 0 ||
        (e->Source(0).flags & kModifiers) != 0)
        return kStatusOk;
    uint8_t s1 = kIdentitySwizzle;
    IRInstruction* m = FindSourceProducer(e, 0, &s1, true);
    if (m == nullptr || m->kindId != 8 || m->HasImplicitDestinationRead() != 0 ||
        m->opcode != 166 || m->Destination(0).IsSaturated() || m->sourceCount < 2)
        return kStatusOk;
    const auto isLog = [](IRInstruction* l) {
        return l != nullptr && l->kindId == 8 && l->HasImplicitDestinationRead() == 0 &&
               l->opcode == 137 && !l->Destination(0).IsSaturated() && l->sourceCount != 0;
    };
    PowerChain c{e, m, nullptr, 0, kIdentitySwizzle, kIdentitySwizzle};
    // The logarithm factor must be read plainly: exp2(-log2(x) * y) is
    // pow(x, -y), not pow(x, y).
    const auto plain = [&](uint32_t k) {
        return !m->Source(k).IsImmediate() && (m->Source(k).flags & kModifiers) == 0;
    };
    uint8_t s2 = s1;
    IRInstruction* l = plain(0) ? FindSourceProducer(m, 0, &s2, true) : nullptr;
    if (!isLog(l)) {
        s2 = s1;
        l = plain(1) ? FindSourceProducer(m, 1, &s2, true) : nullptr;
        c.logIndex = 1;
    }
    if (!isLog(l)) return kStatusOk;
    c.logarithm = l;
    const uint8_t mask = e->Destination(0).channel & 0xF;
    const IROperand& y = m->Source(1 - c.logIndex);
    c.xSelects = Compose(l->Source(0).channel, s2, mask);
    c.ySelects = y.IsImmediate() ? kIdentitySwizzle : Compose(y.channel, s1, mask);
    const bool needsMove = y.IsImmediate() || (y.flags & kModifiers) != 0;
    IRInstruction* p = nullptr;
    CompilerStatus status = CreateKind8Instruction(
        arena, 167, e->simdWidth, e->Destination(0).registerCount, 0, &p, platform);
    if (!StatusSucceeded(status)) return status;
    uint32_t fresh = 0;
    if (needsMove) fresh = TakeFreshRegister(registerLayout, p->Source(1).registerCount);
    FillPowerOperands(c, needsMove ? &fresh : nullptr, p);
    p->channelGroup = e->channelGroup;
    p->Source(0).channel = c.xSelects;
    p->Source(1).channel = needsMove ? kIdentitySwizzle : c.ySelects;
    s->replacement = p;
    ++changeCount;
    if (!needsMove) return status;
    IRInstruction* v = nullptr;
    status = CreateKind8Instruction(arena, y.IsImmediate() ? 118 : 132, e->simdWidth,
                                    e->Destination(0).registerCount, 0, &v, platform);
    if (!StatusSucceeded(status)) return status;
    if (y.IsImmediate()) {
        v->SetSourceImmediate(0, y.value, nullptr);
    } else {
        IROperand& from = v->Source(0);
        from.value = y.value;
        from.channel = c.ySelects;
        from.flags = static_cast<uint8_t>((from.flags & ~(kFormatBits | kModifiers)) |
                                          (y.flags & (kFormatBits | kModifiers)));
        v->Destination(0).SetPacking(m->Destination(0).Packing());
        v->Destination(0).flags = static_cast<uint8_t>((v->Destination(0).flags & ~kStrictFlag) |
                                                       (m->Destination(0).flags & kStrictFlag));
    }
    v->Destination(0).value = fresh;
    v->Destination(0).channel = e->Destination(0).channel;
    v->channelGroup = e->channelGroup;
    s->extra2 = v;
    return status;
}

// ---- Roots ----

namespace {

void FillRootOperands(IRInstruction* i, IRInstruction* r, IRInstruction* n) {
    const IROperand& from = r->Source(0);
    IROperand& to = n->Source(0);
    to.value = from.value;
    to.channel = from.channel;
    to.flags = static_cast<uint8_t>((to.flags & ~(kFormatBits | kModifiers)) |
                                    (from.flags & (kFormatBits | kModifiers)));
    if (from.IsScalar())
        n->SetSourceRegister(0, from.value, from.subRegister);
    else if ((from.flags & kOperandReplicated) != 0)
        n->SetSourceValue(0, from.value, from.subRegister);
    else if (i->Source(0).IsScalar())
        n->SetSourceRegister(0, from.value, i->Source(0).subRegister);
    else if ((i->Source(0).flags & kOperandReplicated) != 0)
        n->SetSourceValue(0, from.value, i->Source(0).subRegister);
    IROperand& destination = n->Destination(0);
    const IROperand& old = i->Destination(0);
    destination.value = old.value;
    destination.flags = static_cast<uint8_t>((destination.flags & ~(kFormatBits | kStrictFlag)) |
                                             (old.flags & (kFormatBits | kStrictFlag)));
    destination.subRegister = static_cast<uint8_t>((destination.subRegister & ~kOperandSaturate) |
                                                   (old.subRegister & kOperandSaturate));
    if (n->IsOpcodeGroup51() || n->kindId == 8) destination.channel = old.channel;
    n->SetIndirectAddressComponent(i->GetIndirectAddressComponent());
    n->flags = i->flags;
    CarryTiedSources(i, n);
}

}  // namespace

CompilerStatus InstructionCombiner::FoldReciprocalOfRoot(Slots* s) {
    IRInstruction* i = s->instruction;
    const IROperand& x = i->Source(0);
    if (i->opcode != 311 || i->HasImplicitDestinationRead() != 0 || i->destinationCount == 0 ||
        (x.flags & kModifiers) != 0 || x.IsImmediate() || x.registerCount == 0)
        return kStatusOk;
    IRInstruction* r =
        LookThroughMoves(useDefTable->GetDefiningInstruction(x.value), i->channelGroup);
    if (r == nullptr || r->kindId != 16 || r->HasImplicitDestinationRead() != 0 ||
        (r->opcode != 318 && r->opcode != 316) || r->Destination(0).IsSaturated() ||
        r->sourceCount == 0)
        return kStatusOk;
    IRInstruction* n = nullptr;
    const CompilerStatus status =
        CreateKind16Instruction(arena, r->opcode == 318 ? 316 : 318, i->simdWidth,
                                i->Destination(0).registerCount, 0, &n, platform);
    if (!StatusSucceeded(status)) return status;
    FillRootOperands(i, r, n);
    n->channelGroup = i->channelGroup;
    s->replacement = n;
    ++changeCount;
    return status;
}

CompilerStatus InstructionCombiner::FoldVectorReciprocalOfRoot(Slots* s) {
    IRInstruction* i = s->instruction;
    if (i->opcode != 138 || i->destinationCount == 0 || (i->Source(0).flags & kModifiers) != 0 ||
        i->Source(0).IsImmediate())
        return kStatusOk;
    uint8_t selects = kIdentitySwizzle;
    IRInstruction* r = FindSourceProducer(i, 0, &selects, true);
    if (r == nullptr || r->kindId != 8 || r->HasImplicitDestinationRead() != 0 ||
        (r->opcode != 147 && r->opcode != 145) || r->Destination(0).IsSaturated() ||
        r->sourceCount == 0)
        return kStatusOk;
    IRInstruction* n = nullptr;
    const CompilerStatus status =
        CreateKind8Instruction(arena, r->opcode == 147 ? 145 : 147, i->simdWidth,
                               i->Destination(0).registerCount, 0, &n, platform);
    if (!StatusSucceeded(status)) return status;
    FillRootOperands(i, r, n);
    n->channelGroup = i->channelGroup;
    n->Source(0).channel = Compose(r->Source(0).channel, selects, i->Destination(0).channel & 0xF);
    s->replacement = n;
    ++changeCount;
    return status;
}

// ---- Multiply and divide cancellation ----

namespace {

// x (source `value` of q) passes through i unchanged, or as a move.
CompilerStatus Cancel(InstructionCombiner* pass, InstructionCombiner::Slots* s, bool vector,
                      IRInstruction* q, uint32_t value, bool negate, const uint8_t* composed,
                      uint8_t formatA, uint8_t formatB) {
    IRInstruction* i = s->instruction;
    const IROperand& x = q->Source(value);
    CompilerStatus status = kStatusOk;
    if (!negate && !x.IsImmediate() && x.registerCount != 0 && (x.flags & kModifiers) == 0 &&
        !x.IsScalar() && x.channel == kIdentitySwizzle && q->GetIndirectAddressComponent() == 0 &&
        (i->Destination(0).channel & 0xF) == kFullWriteMask && !i->Destination(0).IsSaturated() &&
        i->GetIndirectAddressComponent() == 0) {
        status = pass->ReplaceAllUses(i->Destination(0).value, x.value);
        i->removed = 1;
        ++pass->changeCount;
        return status;
    }
    IRInstruction* n = nullptr;
    status = vector
                 ? CreateKind8Instruction(pass->arena, 132, i->simdWidth,
                                          i->Destination(0).registerCount, 0, &n, pass->platform)
                 : CreateKind16Instruction(pass->arena, 306, i->simdWidth,
                                           i->Destination(0).registerCount, 0, &n, pass->platform);
    if (StatusSucceeded(status)) {
        FillFromSourceOperand(i, q, 0, value, negate != x.IsNegated(), composed, n);
        n->Source(0).SetPacking(std::min(formatA, formatB));
        n->Destination(0).SetPacking(q->Destination(0).Packing());
        n->Destination(0).flags = static_cast<uint8_t>((n->Destination(0).flags & ~kStrictFlag) |
                                                       (q->Destination(0).flags & kStrictFlag));
        s->replacement = n;
    }
    ++pass->changeCount;
    return status;
}

// Whether a source of x and one of y hold the same normal constant once
// their negates are set aside.
bool SameConstantIgnoringNegate(InstructionCombiner* pass, bool vector, IRInstruction* x,
                                uint32_t i, IRInstruction* y, uint32_t j) {
    const uint8_t nx = x->Source(i).flags & kOperandNegate;
    const uint8_t ny = y->Source(j).flags & kOperandNegate;
    x->Source(i).flags &= static_cast<uint8_t>(~kOperandNegate);
    y->Source(j).flags &= static_cast<uint8_t>(~kOperandNegate);
    const bool same = vector ? pass->SourcesHoldEqualNormalConstant(x, i, y, j)
                             : pass->ScalarSourcesHoldEqualNormalConstant(x, i, y, j);
    x->Source(i).flags |= nx;
    y->Source(j).flags |= ny;
    return same;
}

IRInstruction* Producer(InstructionCombiner* pass, IRInstruction* i, uint32_t source, bool vector,
                        uint8_t* composed) {
    const IROperand& o = i->Source(source);
    if (o.registerCount == 0 || o.IsImmediate()) return nullptr;
    if (vector) return pass->FindSourceProducer(i, source, composed, true);
    return pass->LookThroughMoves(pass->useDefTable->GetDefiningInstruction(o.value),
                                  i->channelGroup);
}

CompilerStatus MultiplyOfQuotient(InstructionCombiner* pass, InstructionCombiner::Slots* s,
                                  bool vector) {
    IRInstruction* i = s->instruction;
    if (i->HasImplicitDestinationRead() != 0 || i->destinationCount == 0 || i->sourceCount < 2)
        return kStatusOk;
    const uint32_t c = !i->Source(1).IsImmediate() ? 1 : 0;
    uint8_t composed = kIdentitySwizzle;
    IRInstruction* q = Producer(pass, i, c, vector, &composed);
    if (q == nullptr || (q->opcode != 381 && q->opcode != 247) ||
        q->HasImplicitDestinationRead() != 0 || q->Destination(0).IsSaturated() ||
        q->sourceCount < 2)
        return kStatusOk;
    // A negated read of the quotient negates x; an absolute one keeps the
    // multiply, as |x / k| · k is not x.
    if (i->Source(c).IsAbsolute()) return kStatusOk;
    if (!SameConstantIgnoringNegate(pass, vector, i, 1 - c, q, 1)) return kStatusOk;
    const bool negate =
        (i->Source(1 - c).IsNegated() != q->Source(1).IsNegated()) != i->Source(c).IsNegated();
    return Cancel(pass, s, vector, q, 0, negate, vector ? &composed : nullptr,
                  i->Source(1 - c).Packing(), q->Source(1).Packing());
}

CompilerStatus QuotientOfProduct(InstructionCombiner* pass, InstructionCombiner::Slots* s,
                                 bool vector) {
    IRInstruction* i = s->instruction;
    if (i->HasImplicitDestinationRead() != 0 || i->destinationCount == 0 || i->sourceCount < 2)
        return kStatusOk;
    uint8_t composed = kIdentitySwizzle;
    IRInstruction* q = Producer(pass, i, 0, vector, &composed);
    if (q == nullptr || (q->opcode != 342 && q->opcode != 166) ||
        q->HasImplicitDestinationRead() != 0 || q->Destination(0).IsSaturated() ||
        q->sourceCount < 2)
        return kStatusOk;
    // As above for the read of the product.
    if (i->Source(0).IsAbsolute()) return kStatusOk;
    uint32_t j = 0;
    if (!SameConstantIgnoringNegate(pass, vector, i, 1, q, 0)) {
        if (!SameConstantIgnoringNegate(pass, vector, i, 1, q, 1)) return kStatusOk;
        j = 1;
    }
    const bool negate =
        (i->Source(1).IsNegated() != q->Source(j).IsNegated()) != i->Source(0).IsNegated();
    return Cancel(pass, s, vector, q, 1 - j, negate, vector ? &composed : nullptr,
                  i->Source(1).Packing(), q->Source(0).Packing());
}

}  // namespace

CompilerStatus InstructionCombiner::FoldMultiplyOfQuotient(Slots* s) {
    return MultiplyOfQuotient(this, s, false);
}
CompilerStatus InstructionCombiner::FoldVectorMultiplyOfQuotient(Slots* s) {
    return MultiplyOfQuotient(this, s, true);
}
CompilerStatus InstructionCombiner::FoldQuotientOfProduct(Slots* s) {
    return QuotientOfProduct(this, s, false);
}
CompilerStatus InstructionCombiner::FoldVectorQuotientOfProduct(Slots* s) {
    return QuotientOfProduct(this, s, true);
}
