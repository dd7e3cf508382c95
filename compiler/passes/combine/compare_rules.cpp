// Compare rules of the instruction combiner: a sum compared with zero
// compares one operand with the other's negation, a sum compared with a
// constant compares the sum's other operand with the difference, and the
// readers of a compare of a condition's 0/~0 value (a select of two
// constants, a masked compare result) read the deciding compare's flag.
#include <cstring>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"

namespace {

constexpr uint8_t kStrictFlag = 0x10;
constexpr uint8_t kFormatField = 0xC0;

// Infinities, NaNs (all exponent bits set) and denormals.
bool IsSpecialFloat(uint32_t bits) {
    const uint32_t exponent = bits & 0x7F800000u;
    return exponent == 0x7F800000u || (exponent == 0 && (bits & 0x007FFFFFu) != 0);
}

float AsFloat(uint32_t bits) {
    float f;
    memcpy(&f, &bits, sizeof f);
    return f;
}

uint32_t AsBits(float f) {
    uint32_t bits;
    memcpy(&bits, &f, sizeof bits);
    return bits;
}

// Whether a producer's operand may stand in a reader's operand that reads
// the producer's result: a read lane for lane, or a value the same in every
// lane. A scalar read of one element of the result (a gathered SIMD-8
// result read at element k, say) takes the producer's operand at that
// element, which only a uniform operand gives in every lane.
bool StandsInForRead(bool scalarRead, const IROperand& operand) {
    return !scalarRead || operand.IsImmediate() || operand.IsScalar();
}

}  // namespace

CompilerStatus InstructionCombiner::CombineSumWithZero(Slots* s) {
    IRInstruction* i = s->instruction;
    const uint32_t a = i->opcode;
    if ((a != 322 && a != 324 && a != 325) || i->sourceCount < 2 || !i->CanSwapSources())
        return kStatusOk;
    const IROperand& x = i->Source(0);
    if (!x.IsPresent() || x.IsImmediate() || x.IsAbsolute()) return kStatusOk;
    uint32_t zero = 1;
    bool packed = false;
    if (!GetSourceConstant(i, 1, &zero, &packed) || zero != 0) return kStatusOk;
    IRInstruction* q = useDefTable->GetDefiningInstruction(x.value);
    const uint32_t sum = a == 322 ? 341 : a == 324 ? 344 : 345;
    if (q == nullptr || q->kindId != 16 || q->opcode != sum || q->sourceCount < 2 ||
        q->destinationCount == 0 || q->Destination(0).IsSaturated() ||
        (q->Destination(0).flags & kStrictFlag) != 0 || q->HasImplicitDestinationRead() != 0 ||
        UseCount(q->Destination(0).value) != 1)
        return kStatusOk;
    if (!StandsInForRead(x.IsScalar(), q->Source(0)) ||
        !StandsInForRead(x.IsScalar(), q->Source(1)))
        return kStatusOk;
    auto* compare = static_cast<Kind17Instruction*>(i);
    uint32_t code = compare->GetCondition();
    if (i->GetSourceDataType(0) == kIRTypeU32) {
        if (code == 3 || code == 4) {
            // Against zero the unsigned result does not depend on the sum.
            CompilerStatus status = i->UnregisterFromUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) return status;
            i->Source(0) = q->Source(0);
            ++changeCount;
            return i->RegisterInUseDefTable(useDefTable);
        }
        if (code == 6) code = 2;
        if (code == 1) code = 5;
    }
    // Only equality survives wrap-around of a signed sum.
    if (a == 324 && code != 2 && code != 5) return kStatusOk;
    IRInstruction* n = nullptr;
    CompilerStatus status = CreateKind17Instruction(
        arena, a, i->simdWidth, static_cast<uint8_t>(i->simdWidth / 8 == 0 ? 1 : i->simdWidth / 8),
        compare->writesRegister, &n, platform);
    if (!StatusSucceeded(status)) return status;
    if (n->AllDestinationCount() != i->AllDestinationCount() || n->sourceCount < 2) {
        ReleaseInstructionReference(&n);
        return kStatusOk;
    }
    for (uint32_t d = 0; d < i->AllDestinationCount(); ++d) n->Destination(d) = i->Destination(d);
    n->Source(0) = q->Source(0);
    n->Source(1) = q->Source(1);
    if (x.IsNegated()) {
        // -(x + y) against 0 is -x against y.
        n->Source(0).flags ^= kOperandNegate;
    } else if (n->Source(1).IsImmediate()) {
        // x + y against 0 is x against -y.
        n->Source(1).value =
            sum == 341 ? n->Source(1).value ^ 0x80000000u : 0u - n->Source(1).value;
    } else {
        n->Source(1).flags ^= kOperandNegate;
    }
    auto* made = static_cast<Kind17Instruction*>(n);
    n->channelGroup = i->channelGroup;
    n->nestingWord = i->nestingWord;
    n->flags = i->flags;
    made->condition = code;
    status = i->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) {
        ReleaseInstructionReference(&n);
        return status;
    }
    n->streamNumber = i->streamNumber;
    n->block = s->block;
    s->position->instruction = n;
    ReleaseInstructionReference(&i);
    s->instruction = n;
    ++changeCount;
    return n->RegisterInUseDefTable(useDefTable);
}

CompilerStatus InstructionCombiner::CombineCompare(Slots* s) {
    CompilerStatus status = CombineSumWithZero(s);
    if (StatusSucceeded(status)) status = CombineCompareOfCondition(s);
    if (!StatusSucceeded(status)) return status;
    IRInstruction* i = s->instruction;
    const uint32_t a = i->opcode;
    if ((a != 322 && a != 323 && a != 324) || i->sourceCount < 2 || !i->CanSwapSources())
        return kStatusOk;
    const IROperand& x = i->Source(0);
    if (!x.IsPresent() || x.IsImmediate() || x.IsAbsolute() || x.IsNegated()) return kStatusOk;
    uint32_t k = 0;
    bool packed = false;
    if (!GetSourceConstant(i, 1, &k, &packed)) return kStatusOk;
    // Moves between the sum and the compare may read one element too.
    bool scalarRead = x.IsScalar();
    IRInstruction* m = useDefTable->GetDefiningInstruction(x.value);
    for (uint32_t guard = 0; m != nullptr && guard < 64 && m->sourceCount != 0 &&
                             (m->opcode == kIROpcodeMove || m->opcode == kIROpcodeMoveAlt);
         ++guard) {
        scalarRead = scalarRead || m->Source(0).IsScalar();
        m = useDefTable->GetDefiningInstruction(m->Source(0).value);
    }
    IRInstruction* p =
        LookThroughMoves(useDefTable->GetDefiningInstruction(x.value), i->channelGroup);
    const uint32_t sum = a == 324 ? 344 : 341;
    if (p == nullptr || p->kindId != 16 || p->opcode != sum || p->sourceCount < 2 ||
        p->destinationCount == 0 || p->Destination(0).IsSaturated() ||
        (p->Destination(0).flags & kStrictFlag) != 0 || p->HasImplicitDestinationRead() != 0)
        return kStatusOk;
    uint32_t c = 0;
    if (!GetSourceConstant(p, 1, &c, &packed) || !StandsInForRead(scalarRead, p->Source(0)))
        return kStatusOk;
    const uint32_t code = static_cast<Kind17Instruction*>(i)->GetCondition();
    uint32_t difference;
    if (sum == 341) {
        if (IsSpecialFloat(k) || IsSpecialFloat(c)) return kStatusOk;
        difference = AsBits(AsFloat(k) - AsFloat(c));
    } else {
        // Only equality survives wrap-around of the signed sum.
        if (code != 2 && code != 5) return kStatusOk;
        difference = k - c;
    }
    status = i->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    i->Source(0) = p->Source(0);
    IROperand& y = i->Source(1);
    y.value = difference;
    y.registerCount = 0;
    y.flags = static_cast<uint8_t>(kOperandImmediate | (p->Source(1).flags & kFormatField));
    return i->RegisterInUseDefTable(useDefTable);
}

// ---- Predicates ----

namespace {

// Whether the compare of the opcode finds x equal to k: float compares by
// value (a NaN equals nothing, the zeros are equal), the others by pattern.
bool CompareFindsEqual(uint32_t opcode, uint32_t x, uint32_t k) {
    if (opcode == 322) return AsFloat(x) == AsFloat(k);
    return x == k;
}

bool IsPredicateMove(const IRInstruction* i) {
    return (i->opcode == 18 || i->opcode == 19) && i->extraSourceCount != 0;
}

}  // namespace

// The instruction that defines the predicate (first extra source) of i,
// through moves of flag registers.
static IRInstruction* PredicateProducer(IRUseDefTable* table, IRInstruction* i) {
    if (i->extraSourceCount == 0 || i->ExtraSource(0).registerCount == 0) return nullptr;
    IRInstruction* p = table->GetDefiningInstruction(i->ExtraSource(0).value);
    for (uint32_t guard = 0; p != nullptr && IsPredicateMove(p) && guard < 64; ++guard)
        p = table->GetDefiningInstruction(p->ExtraSource(0).value);
    return p;
}

// A compare of kind 17 (322-329) with a flag register.
static bool IsFlagCompare(IRInstruction* i) {
    return i != nullptr && i->kindId == 17 && i->CanSwapSources() &&
           i->extraDestinationCount != 0 && i->ExtraDestination(0).registerCount != 0;
}

CompilerStatus InstructionCombiner::RetargetPredicateUses(IRInstruction* i, bool invert,
                                                          uint32_t f) {
    if (f == 0 || i->extraDestinationCount == 0) return kStatusOk;
    const uint32_t g = i->ExtraDestination(0).value;
    const uint8_t channel = i->sourceCount != 0 ? i->Source(0).channel : 0;
    const uint32_t n = UseCount(g);
    // Readers that read the flag other than through an extra source keep
    // it all: nothing is retargeted then.
    for (uint32_t k = 0; k < n; ++k) {
        IRInstruction* u = UseAt(g, k);
        if (u == nullptr) return kStatusFailed;
        for (uint32_t s = 0; s < u->sourceCount; ++s)
            if (!u->Source(s).IsImmediate() && u->Source(s).registerCount != 0 &&
                u->Source(s).value == g)
                return kStatusOk;
    }
    for (uint32_t k = 0; k < n; ++k) {
        IRInstruction* u = UseAt(g, 0);
        if (u == nullptr) return kStatusFailed | 2u;
        if (invert)
            u->SetIndirectAddressComponent(
                static_cast<uint8_t>(u->GetIndirectAddressComponent() ^ 1));
        // Every extra source that reads the flag, so that the reader leaves
        // its use chain entirely. Channel j of G tests channel (selects of
        // I's source 0)[j], whose flag is that channel of F: the reader's
        // own selects are read through I's.
        for (uint32_t s = 0; s < u->extraSourceCount; ++s) {
            IROperand& o = u->ExtraSource(s);
            if (o.registerCount == 0 || o.IsImmediate() || o.value != g) continue;
            o.value = f;
            o.channel = ComposeSelects(channel, o.channel, 0xF);
        }
        CompilerStatus status = useDefTable->AddUse(f, u);
        if (StatusSucceeded(status)) status = useDefTable->RemoveUse(g, u);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus InstructionCombiner::CombineCompareOfCondition(Slots* s) {
    IRInstruction* i = s->instruction;
    const uint32_t a = i->opcode;
    if (a < 322 || a > 325 || i->sourceCount < 2 || i->extraDestinationCount == 0) return kStatusOk;
    uint32_t k = 0;
    bool packed = false;
    if (!GetSourceConstant(i, 1, &k, &packed)) return kStatusOk;
    const IROperand& x = i->Source(0);
    if (!x.IsPresent() || x.IsImmediate() || x.IsAbsolute() || x.IsNegated()) return kStatusOk;
    const uint32_t code = static_cast<Kind17Instruction*>(i)->GetCondition();
    if (code != 2 && code != 5) return kStatusOk;
    IRInstruction* p =
        LookThroughMoves(useDefTable->GetDefiningInstruction(x.value), i->channelGroup);
    if (p == nullptr) return kStatusOk;
    IRInstruction* d = nullptr;
    uint32_t inversion = 0;
    if (p->kindId == 16) {
        // sel(e, f, g) against k: the select's predicate decides when just
        // one of f and g equals k.
        uint32_t f = 0, g = 0;
        if (p->opcode < 373 || p->opcode > 375 || p->sourceCount < 2 ||
            !GetSourceConstant(p, 0, &f, &packed) || !GetSourceConstant(p, 1, &g, &packed))
            return kStatusOk;
        const bool fEqual = CompareFindsEqual(a, f, k), gEqual = CompareFindsEqual(a, g, k);
        if (fEqual == gEqual) return kStatusOk;
        // != k holds where the select yields the value unlike k; == k where
        // it yields k.
        const uint32_t taken = code == 5 ? (gEqual ? 0 : 1) : (fEqual ? 0 : 1);
        d = PredicateProducer(useDefTable, p);
        inversion = p->GetIndirectAddressComponent() ^ taken;
    } else {
        // A compare's 0/~0 result against 0.
        if (k != 0) return kStatusOk;
        d = p;
        inversion = code == 2 ? 1 : 0;
    }
    if (!IsFlagCompare(d)) return kStatusOk;
    if (inversion != 0)
        for (uint32_t e = 0; e < i->extraDestinationCount; ++e) {
            const IROperand& o = i->ExtraDestination(e);
            for (uint32_t u = 0; o.registerCount != 0 && u < UseCount(o.value); ++u) {
                IRInstruction* reader = UseAt(o.value, u);
                if (reader == nullptr || !reader->SupportsIndirectAddressing()) return kStatusOk;
            }
        }
    const uint32_t before = UseCount(i->ExtraDestination(0).value);
    const CompilerStatus status =
        RetargetPredicateUses(i, inversion != 0, d->ExtraDestination(0).value);
    if (StatusSucceeded(status) && UseCount(i->ExtraDestination(0).value) < before) ++changeCount;
    return status;
}

// sel(|x| > 0, |x|, 0) is |x|.
CompilerStatus InstructionCombiner::FoldSelectOfAbsolute(Slots* s, IRInstruction* p, bool* done) {
    IRInstruction* i = s->instruction;
    *done = false;
    if (i->GetIndirectAddressComponent() != 0 || i->sourceCount < 2 || p->sourceCount < 2)
        return kStatusOk;
    const IROperand& zero = i->Source(1);
    const IROperand& pZero = p->Source(1);
    if (!zero.IsImmediate() || zero.value != 0 || !pZero.IsImmediate() || pZero.value != 0)
        return kStatusOk;
    const IROperand& x = p->Source(0);
    if (!x.IsAbsolute() || x.IsNegated() || !(x == i->Source(0))) return kStatusOk;
    *done = true;
    uint8_t all = 0;
    CompilerStatus status = ReplaceUsesWithOperand(i->Destination(0).value, i->Source(0), &all);
    if (!StatusSucceeded(status) || all != 0) return status;
    IRInstruction* m = nullptr;
    status = CreateKind16Instruction(arena, 306, i->simdWidth, i->Destination(0).registerCount, 0,
                                     &m, platform);
    if (!StatusSucceeded(status)) return status;
    m->kindScratchWord = i->kindScratchWord;
    m->block = i->block;
    m->flags = i->flags;
    m->channelGroup = i->channelGroup;
    m->Destination(0) = i->Destination(0);
    m->Source(0) = i->Source(0);
    s->replacement = m;
    i->removed = 1;
    ++changeCount;
    return kStatusOk;
}

// sel(t == 0, v, lrp(t, u, v)) and sel(t == 1.0, u, lrp(t, u, v)) are the
// interpolation itself.
CompilerStatus InstructionCombiner::FoldSelectOfInterpolationEnd(Slots* s, IRInstruction* p,
                                                                 bool* done) {
    IRInstruction* i = s->instruction;
    *done = false;
    if (i->GetIndirectAddressComponent() != 0 || i->sourceCount < 2 || p->sourceCount < 2 ||
        i->Source(1).IsImmediate() || i->Source(1).registerCount == 0 ||
        !p->Source(1).IsImmediate())
        return kStatusOk;
    const uint32_t end = p->Source(1).value;
    if (end != 0 && end != AsBits(1.0f)) return kStatusOk;
    uint32_t readers = 0;
    for (uint32_t d = 0; d < p->AllDestinationCount(); ++d)
        if (p->Destination(d).registerCount != 0) readers += UseCount(p->Destination(d).value);
    if (readers != 1) return kStatusOk;
    IRInstruction* q = useDefTable->GetDefiningInstruction(i->Source(1).value);
    if (q == nullptr || q->opcode != 422 || q->sourceCount < 3 || q->destinationCount == 0 ||
        q->Destination(0).IsSaturated() || q->HasImplicitDestinationRead() != 0 ||
        UseCount(q->Destination(0).value) != 1 || !(q->Source(0) == p->Source(0)) ||
        !(q->Source(end == 0 ? 2 : 1) == i->Source(0)))
        return kStatusOk;
    // A result read as one element of a narrower value is not taken over.
    if (q->simdWidth != i->simdWidth ||
        q->Destination(0).registerCount != i->Destination(0).registerCount)
        return kStatusOk;
    CompilerStatus status = q->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    q->Destination(0) = i->Destination(0);
    status = q->RegisterInUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    i->removed = 1;
    p->removed = 1;
    *done = true;
    ++changeCount;
    return kStatusOk;
}

// For sel(v != 0, ...) or sel(v == 0, ...) with v = c AND m, m a non-zero
// constant and c a compare's 0/~0 result: the compare itself, taken as it
// is or inverted.
// With allowNot, a bitwise not of the compare result may stand between
// the mask and the compare; *inverted then tells the condition is inverted.
static IRInstruction* MaskedCompare(IRUseDefTable* table, IRInstruction* p, bool allowNot,
                                    bool* inverted) {
    *inverted = false;
    if (p->sourceCount < 2 || !p->Source(1).IsImmediate() || p->Source(1).value != 0 ||
        p->Source(0).IsImmediate() || p->Source(0).registerCount == 0)
        return nullptr;
    IRInstruction* r = table->GetDefiningInstruction(p->Source(0).value);
    if (r == nullptr || r->kindId != 16 || r->opcode != 334 || r->sourceCount < 2 ||
        !r->Source(1).IsImmediate() || r->Source(1).value == 0 || r->Source(0).IsImmediate())
        return nullptr;
    // The float compare sees the masked pattern as a float: -0.0 is zero.
    if (p->opcode == 322 && (r->Source(1).value & 0x7FFFFFFFu) == 0) return nullptr;
    IRInstruction* from = r;
    IRInstruction* t = table->GetDefiningInstruction(r->Source(0).value);
    if (allowNot && t != nullptr && t->kindId == 16) {
        if (t->opcode != 340 || t->sourceCount < 2 || !t->Source(1).IsImmediate() ||
            t->Source(1).value != 0xFFFFFFFFu || t->Source(0).IsImmediate())
            return nullptr;
        *inverted = true;
        from = t;
    }
    IRInstruction* c = table->GetDefiningInstruction(from->Source(0).value);
    return IsFlagCompare(c) ? c : nullptr;
}

CompilerStatus InstructionCombiner::CombineSelectWithCompare(Slots* s) {
    IRInstruction* i = s->instruction;
    if (i->opcode < 373 || i->opcode > 375 || i->HasImplicitDestinationRead() != 0 ||
        i->extraSourceCount == 0 || i->destinationCount == 0)
        return kStatusOk;
    IRInstruction* p = PredicateProducer(useDefTable, i);
    if (p == nullptr || p->kindId != 17 || !p->CanSwapSources() ||
        (p->opcode != 322 && p->opcode != 324 && p->opcode != 325))
        return kStatusOk;
    const uint8_t d = i->GetIndirectAddressComponent();
    const uint32_t code = static_cast<Kind17Instruction*>(p)->GetCondition();
    uint8_t e = d;
    bool done = false;
    if (code == 1) return FoldSelectOfAbsolute(s, p, &done);
    if (code == 2) {
        const CompilerStatus status = FoldSelectOfInterpolationEnd(s, p, &done);
        if (!StatusSucceeded(status) || done) return status;
        e = static_cast<uint8_t>(d ^ 1);
    } else if (code != 5) {
        return kStatusOk;
    }
    bool inverted = false;
    IRInstruction* c = MaskedCompare(useDefTable, p, false, &inverted);
    if (c == nullptr) return kStatusOk;
    CompilerStatus status = i->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    i->SetIndirectAddressComponent(e);
    i->ExtraSource(0).value = c->ExtraDestination(0).value;
    ++changeCount;
    return i->RegisterInUseDefTable(useDefTable);
}

CompilerStatus InstructionCombiner::CombineBranchConditionWithCompare(Slots* s) {
    IRInstruction* i = s->instruction;
    const uint32_t op = i->opcode;
    if ((op != 51 && op != 57 && op != 59 && op != 63) || i->extraSourceCount == 0)
        return kStatusOk;
    IRInstruction* p = PredicateProducer(useDefTable, i);
    if (p == nullptr || p->kindId != 17 || !p->CanSwapSources() ||
        (p->opcode != 322 && p->opcode != 324 && p->opcode != 325))
        return kStatusOk;
    if (p->destinationCount != 0 && (p->Destination(0).flags & kStrictFlag) != 0 &&
        (p->Destination(0).flags & kFormatField) != 0)
        return kStatusOk;
    uint8_t c = i->GetIndirectAddressComponent();
    const uint32_t code = static_cast<Kind17Instruction*>(p)->GetCondition();
    if (code == 2)
        c ^= 1;
    else if (code != 5)
        return kStatusOk;
    // A bitwise not between the mask and the compare inverts the condition.
    bool inverted = false;
    IRInstruction* d = MaskedCompare(useDefTable, p, true, &inverted);
    if (inverted) c ^= 1;
    if (!IsFlagCompare(d)) return kStatusOk;
    CompilerStatus status = i->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    i->SetIndirectAddressComponent(c);
    i->ExtraSource(0).value = d->ExtraDestination(0).value;
    ++changeCount;
    status = i->RegisterInUseDefTable(useDefTable);
    return StatusSucceeded(status) ? kStatusOk : status;
}

// A four-component test (x != 0) of a compare's 0/~0 result reads the
// compare's flag instead, through the test's selects.
CompilerStatus InstructionCombiner::CombineReplicatedCompareChain(Slots* s) {
    IRInstruction* i = s->instruction;
    if (i->kindId != 9 || i->opcode < 155 || i->opcode > 158 || i->sourceCount < 2 ||
        i->extraDestinationCount == 0 || i->ExtraDestination(0).registerCount == 0)
        return kStatusOk;
    if (static_cast<Kind9Instruction*>(i)->GetRelation() != 5) return kStatusOk;
    if (i->destinationCount != 0 && i->Destination(0).registerCount != 0) return kStatusOk;
    const IROperand& one = i->Source(1);
    const IROperand& x = i->Source(0);
    if (!one.IsImmediate() || one.value != 0 || x.IsImmediate() || x.registerCount == 0)
        return kStatusOk;
    const uint8_t selects = x.channel;
    const bool replicated =
        selects == 0x00 || selects == 0x55 || selects == 0xAA || selects == 0xFF;
    if (!replicated && selects != kIdentitySwizzle) return kStatusOk;
    // The channels of x the flag's channels read.
    uint8_t needed = 0;
    const uint8_t mask = i->ExtraDestination(0).channel & 0xF;
    for (uint32_t c = 0; c < 4; ++c)
        if ((mask >> c) & 1) needed = static_cast<uint8_t>(needed | 1u << x.Select(c));
    uint32_t r = x.value;
    for (uint32_t guard = 0; guard < 64; ++guard) {
        IRInstruction* q = useDefTable->GetDefiningInstruction(r);
        if (q == nullptr) return kStatusOk;
        if ((q->opcode == 18 || q->opcode == 19) && q->sourceCount != 0 &&
            !q->Source(0).IsImmediate()) {
            r = q->Source(0).value;
            continue;
        }
        if (q->destinationCount == 0) return kStatusOk;
        if ((q->Destination(0).channel & needed) == needed) {
            if (q->kindId != 9 || q->extraDestinationCount == 0 ||
                q->ExtraDestination(0).registerCount == 0)
                return kStatusOk;
            const uint32_t before = UseCount(i->ExtraDestination(0).value);
            const CompilerStatus status =
                RetargetPredicateUses(i, false, q->ExtraDestination(0).value);
            if (StatusSucceeded(status) && UseCount(i->ExtraDestination(0).value) < before)
                ++changeCount;
            return status;
        }
        // The channels it does not write come from its old value.
        if (q->tiedSourceCount == 0) return kStatusOk;
        const IROperand& tied = q->Source(q->FirstTiedSource());
        if (tied.IsImmediate() || tied.registerCount == 0 || (tied.channel & needed) != needed)
            return kStatusOk;
        r = tied.value;
    }
    return kStatusOk;
}
