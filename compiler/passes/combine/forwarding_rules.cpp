// Value forwarding rules of the instruction combiner: a move replicating
// one element is read through by its readers, a recombination of the two
// halves of one opcode-603 value is that value's source, and a wide
// addition whose second part nobody reads becomes a 32-bit add.
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/pass_fields.h"

CompilerStatus InstructionCombiner::ForwardElementMove(Slots* s) {
    IRInstruction* i = s->instruction;
    if (i->destinationCount == 0 || i->sourceCount == 0) return kStatusOk;
    uint32_t element = i->sourceCount;
    if (i->Source(0).IsScalar())
        element = 0;
    else if (i->simdWidth == 32 && i->sourceCount > 1 && i->Source(1).IsScalar())
        element = 1;
    if (element == i->sourceCount || i->HasImplicitDestinationRead() != 0) return kStatusOk;
    const IROperand source = i->Source(element);
    uint8_t allReplaced = 0;
    CompilerStatus status = RedirectRegisterUses(i->Destination(0).value, source.value,
                                                 source.subRegister, false, &allReplaced);
    if (!StatusSucceeded(status)) return status;
    if (allReplaced == 0) {
        IRInstruction* copy = nullptr;
        const uint8_t registers = i->Destination(0).registerCount;
        status = CreateKind0Instruction(arena, 28, static_cast<uint8_t>(8 * registers), registers,
                                        &copy, platform);
        if (!StatusSucceeded(status)) return status;
        copy->Destination(0) = i->Destination(0);
        copy->Source(0) = source;
        copy->flags |= kVisitedFlag;
        s->replacement = copy;
    }
    ++changeCount;
    ++resultCount;
    return status;
}

namespace {

// The instruction a recombined source comes from: through a split (50) of
// a join (46) to the joined half's producer. `read` receives the register
// of the producer that the source comes to read.
IRInstruction* Origin(IRUseDefTable* table, const IROperand& source, uint32_t* read) {
    if (source.registerCount == 0 || source.IsImmediate()) return nullptr;
    *read = source.value;
    IRInstruction* r = table->GetDefiningInstruction(source.value);
    if (r == nullptr || r->opcode != 50) return r;
    uint32_t d = r->AllDestinationCount();
    for (uint32_t k = 0; k < r->AllDestinationCount(); ++k)
        if (r->Destination(k).registerCount != 0 && r->Destination(k).value == source.value) d = k;
    if (d == r->AllDestinationCount() || r->sourceCount == 0) return nullptr;
    *read = r->Source(0).value;
    IRInstruction* joined = table->GetDefiningInstruction(r->Source(0).value);
    if (joined == nullptr || joined->opcode != 46) return joined;
    if (d >= joined->AllSourceCount() || joined->Source(d).registerCount == 0) return nullptr;
    *read = joined->Source(d).value;
    return table->GetDefiningInstruction(joined->Source(d).value);
}

}  // namespace

CompilerStatus InstructionCombiner::ForwardRecombinedValue(Slots* s) {
    IRInstruction* i = s->instruction;
    if (i->sourceCount < 2 || i->destinationCount == 0) return kStatusOk;
    uint32_t low = 0, high = 0;
    IRInstruction* a = Origin(useDefTable, i->Source(0), &low);
    IRInstruction* b = Origin(useDefTable, i->Source(1), &high);
    if (a == nullptr || a != b || a->opcode != 603 || a->sourceCount == 0 ||
        a->Source(0).registerCount == 0 || a->Source(0).IsImmediate() || a->destinationCount < 2)
        return kStatusOk;
    // Only the low half in source 0 and the high half in source 1, each
    // read whole, make the split value again: the halves swapped, one half
    // twice or one element of a half in every channel do not.
    if (low != a->Destination(0).value || high != a->Destination(1).value ||
        i->Source(0).IsScalar() || i->Source(1).IsScalar())
        return kStatusOk;
    ++changeCount;
    return ReplaceAllUses(i->Destination(0).value, a->Source(0).value);
}

namespace {

constexpr uint8_t kModifiers = kOperandAbsolute | kOperandNegate;

bool ReadsRegister(const IROperand& o, uint32_t r) {
    return o.registerCount != 0 && !o.IsImmediate() && o.value == r;
}

// The two halves of a 64-bit operand of eight lanes made from the halves of
// 16-lane values: D = combine (low.0, high.0) where low and high are kind-2
// splits of 16-lane registers into their two eight-lane parts, and
// F = combine (low.1, high.1) the other eight lanes. The 16-lane low part
// is low's source.
struct PairedOperand {
    IRInstruction* low = nullptr;
    IRInstruction* high = nullptr;
    IRInstruction* other = nullptr;
};

bool IsLaneSplit(const IRInstruction* e) {
    return e != nullptr && e->kindId == 2 && e->destinationCount == 2 && e->sourceCount != 0 &&
           e->Source(0).registerCount == 2 && !e->Source(0).IsImmediate() &&
           e->Destination(0).registerCount == 1 && e->Destination(1).registerCount == 1;
}

bool FindPairedOperand(IRUseDefTable* table, const IRInstruction* d, PairedOperand* out) {
    if (d->sourceCount < 2 || d->Source(0).IsImmediate() || d->Source(1).IsImmediate())
        return false;
    out->low = table->GetDefiningInstruction(d->Source(0).value);
    out->high = table->GetDefiningInstruction(d->Source(1).value);
    if (!IsLaneSplit(out->low) || !IsLaneSplit(out->high)) return false;
    // The first eight lanes of both parts, in order.
    if (d->Source(0).value != out->low->Destination(0).value ||
        d->Source(1).value != out->high->Destination(0).value)
        return false;
    out->other = table->GetUse(out->low->Destination(1).value, 0);
    const IRInstruction* f = out->other;
    return f != nullptr && f->kindId == 21 && f->sourceCount >= 2 && f->destinationCount != 0 &&
           ReadsRegister(f->Source(0), out->low->Destination(1).value) &&
           ReadsRegister(f->Source(1), out->high->Destination(1).value);
}

}  // namespace

bool InstructionCombiner::FillNarrowedAddition(IRInstruction* i, IRInstruction* g,
                                               IRInstruction* n) {
    if (i->opcode != 656 || (n->simdWidth == 16 && (g == nullptr || g->opcode != 656)))
        return false;
    // Passed-through values would need slots the narrow add does not have.
    if (i->tiedSourceCount != 0 || i->tiedExtraSourceCount != 0 ||
        i->extraSourceCount > n->extraSourceCount || n->sourceCount < 2 || i->sourceCount < 2)
        return false;
    if (n->simdWidth == 16 &&
        (g->tiedSourceCount != 0 || g->tiedExtraSourceCount != 0 || g->sourceCount < 2 ||
         (g->extraSourceCount != 0 && g->extraSourceCount + 8u > n->extraSourceCount)))
        return false;
    // The low part of an absolute value or of a saturated sum is not the
    // absolute value or saturated sum of the low parts.
    if (i->Source(0).IsAbsolute() || i->Source(1).IsAbsolute() ||
        (i->Destination(0).subRegister & kOperandSaturate) != 0)
        return false;
    // One instruction of 16 lanes applies one set of modifiers: the second
    // half must carry the first's.
    if (n->simdWidth == 16 &&
        ((g->Source(0).flags & kModifiers) != (i->Source(0).flags & kModifiers) ||
         (g->Source(1).flags & kModifiers) != (i->Source(1).flags & kModifiers) ||
         (g->Destination(0).subRegister & kOperandSaturate) != 0))
        return false;
    n->SetIndirectAddressComponent(i->GetIndirectAddressComponent());
    n->flags = i->flags;
    n->channelGroup = i->channelGroup;
    n->nestingWord = i->nestingWord;
    n->Source(0).flags = static_cast<uint8_t>((n->Source(0).flags & ~kModifiers) |
                                              (i->Source(0).flags & kModifiers));
    n->Source(1).flags = static_cast<uint8_t>((n->Source(1).flags & ~kModifiers) |
                                              (i->Source(1).flags & kModifiers));
    n->Destination(0).subRegister =
        static_cast<uint8_t>((n->Destination(0).subRegister & ~kOperandSaturate) |
                             (i->Destination(0).subRegister & kOperandSaturate));
    for (uint32_t k = 0; k < i->extraSourceCount; ++k) n->ExtraSource(k) = i->ExtraSource(k);
    if (n->simdWidth == 16)
        for (uint32_t k = 0; k < g->extraSourceCount; ++k) {
            n->ExtraSource(k + 8).value = g->ExtraSource(k).value;
            n->ExtraSource(k + 8).channel = g->ExtraSource(k).channel;
        }
    return true;
}

CompilerStatus InstructionCombiner::NarrowWideAddition(Slots* s) {
    IRInstruction* i = s->instruction;
    if (i->destinationCount == 0 || i->sourceCount < 2 || !i->Source(0).IsPresent() ||
        i->Source(0).IsImmediate())
        return kStatusOk;
    IRInstruction* u = useDefTable->GetUse(i->Destination(0).value, 0);
    if (u == nullptr || u->kindId != 22 || u->destinationCount < 2) return kStatusOk;
    IRInstruction* v = useDefTable->GetUse(u->Destination(0).value, 0);
    if (v == nullptr) return kStatusOk;
    const bool paired = v->kindId == 1;
    IRInstruction* w = nullptr;
    if (paired) {
        // V joins the low parts of both eight-lane halves.
        if (v->sourceCount < 2 || v->destinationCount == 0 ||
            !ReadsRegister(v->Source(0), u->Destination(0).value) || v->Source(1).IsImmediate() ||
            v->Source(1).registerCount == 0)
            return kStatusOk;
        w = useDefTable->GetDefiningInstruction(v->Source(1).value);
        if (w == nullptr || w->kindId != 22 || w->destinationCount < 2 ||
            UseCount(u->Destination(1).value) != 0 || UseCount(w->Destination(1).value) != 0)
            return kStatusOk;
    } else if (UseCount(u->Destination(1).value) != 0) {
        return kStatusOk;
    }
    // The dispatcher replaces the split (or the join) in place: it must
    // follow in the block.
    IRInstruction* replaced = paired ? v : u;
    if (replaced->block != s->block) return kStatusOk;
    const IROperand& b = i->Source(1);
    IRInstruction* d0 = useDefTable->GetDefiningInstruction(i->Source(0).value);
    IRInstruction* d1 = b.IsImmediate() ? nullptr : useDefTable->GetDefiningInstruction(b.value);
    if (d0 == nullptr || d0->kindId != 21 || d0->sourceCount == 0) return kStatusOk;
    if (!b.IsImmediate() && (d1 == nullptr || d1->kindId != 21 || d1->sourceCount == 0))
        return kStatusOk;
    PairedOperand first, second;
    IRInstruction* g = nullptr;
    if (paired) {
        if (!FindPairedOperand(useDefTable, d0, &first)) return kStatusOk;
        if (d1 != nullptr && !FindPairedOperand(useDefTable, d1, &second)) return kStatusOk;
        const uint32_t f = first.other->Destination(0).value;
        g = useDefTable->GetUse(f, 0);
        if (g == nullptr || g->kindId != 16 || g->opcode != 656 || g->sourceCount < 2 ||
            g->destinationCount == 0 || !ReadsRegister(g->Source(0), f))
            return kStatusOk;
        if (d1 == nullptr ? !(g->Source(1) == b)
                          : !ReadsRegister(g->Source(1), second.other->Destination(0).value))
            return kStatusOk;
        // The other half's low part is the split of that second add.
        if (!ReadsRegister(w->Source(0), g->Destination(0).value) ||
            v->Source(1).value != w->Destination(0).value)
            return kStatusOk;
    }
    const uint8_t width = paired ? 16 : 8;
    const uint8_t registers = paired ? 2 : 1;
    IRInstruction* n = nullptr;
    const CompilerStatus status = CreateKind16Instruction(
        arena, 344, width, registers, static_cast<uint8_t>(i->HasImplicitDestinationRead()), &n,
        platform);
    if (!StatusSucceeded(status)) return status;
    n->Source(0).value = paired ? first.low->Source(0).value : d0->Source(0).value;
    n->Source(0).registerCount = registers;
    n->Source(0).flags &= static_cast<uint8_t>(~kOperandImmediate);
    if (b.IsImmediate()) {
        n->Source(1).value = b.value;
        n->Source(1).registerCount = 0;
        n->Source(1).flags = kOperandImmediate;
    } else {
        n->Source(1).value = paired ? second.low->Source(0).value : d1->Source(0).value;
        n->Source(1).registerCount = registers;
        n->Source(1).flags &= static_cast<uint8_t>(~kOperandImmediate);
    }
    n->Destination(0).value = paired ? v->Destination(0).value : u->Destination(0).value;
    n->Destination(0).registerCount = registers;
    if (!FillNarrowedAddition(i, g, n)) {
        ReleaseInstructionReference(&n);
        return kStatusOk;
    }
    s->positionInstruction = replaced;
    s->replacement = n;
    ++changeCount;
    return kStatusOk;
}
