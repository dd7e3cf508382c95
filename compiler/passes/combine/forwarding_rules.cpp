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
// a join (46) to the joined half's producer.
IRInstruction* Origin(IRUseDefTable* table, const IROperand& source) {
    if (source.registerCount == 0 || source.IsImmediate()) return nullptr;
    IRInstruction* r = table->GetDefiningInstruction(source.value);
    if (r == nullptr || r->opcode != 50) return r;
    uint32_t d = r->AllDestinationCount();
    for (uint32_t k = 0; k < r->AllDestinationCount(); ++k)
        if (r->Destination(k).registerCount != 0 && r->Destination(k).value == source.value) d = k;
    if (d == r->AllDestinationCount() || r->sourceCount == 0) return nullptr;
    IRInstruction* joined = table->GetDefiningInstruction(r->Source(0).value);
    if (joined == nullptr || joined->opcode != 46) return joined;
    if (d >= joined->AllSourceCount() || joined->Source(d).registerCount == 0) return nullptr;
    return table->GetDefiningInstruction(joined->Source(d).value);
}

}  // namespace

CompilerStatus InstructionCombiner::ForwardRecombinedValue(Slots* s) {
    IRInstruction* i = s->instruction;
    if (i->sourceCount < 2 || i->destinationCount == 0) return kStatusOk;
    IRInstruction* a = Origin(useDefTable, i->Source(0));
    IRInstruction* b = Origin(useDefTable, i->Source(1));
    if (a == nullptr || a != b || a->opcode != 603 || a->sourceCount == 0 ||
        a->Source(0).registerCount == 0 || a->Source(0).IsImmediate())
        return kStatusOk;
    ++changeCount;
    return ReplaceAllUses(i->Destination(0).value, a->Source(0).value);
}

bool InstructionCombiner::FillNarrowedAddition(IRInstruction* i, IRInstruction* g,
                                               IRInstruction* n) {
    if (i->opcode != 656 || (n->simdWidth == 16 && (g == nullptr || g->opcode != 656)))
        return false;
    // Passed-through values would need slots the narrow add does not have.
    if (i->tiedSourceCount != 0 || i->tiedExtraSourceCount != 0 ||
        i->extraSourceCount > n->extraSourceCount || n->sourceCount < 2 || i->sourceCount < 2)
        return false;
    n->SetIndirectAddressComponent(i->GetIndirectAddressComponent());
    n->flags = i->flags;
    n->channelGroup = i->channelGroup;
    n->nestingWord = i->nestingWord;
    constexpr uint8_t kModifiers = kOperandAbsolute | kOperandNegate;
    const IROperand& second = n->simdWidth == 16 ? g->Source(0) : i->Source(1);
    n->Source(0).flags = static_cast<uint8_t>((n->Source(0).flags & ~kModifiers) |
                                              (i->Source(0).flags & kModifiers));
    n->Source(1).flags =
        static_cast<uint8_t>((n->Source(1).flags & ~kModifiers) | (second.flags & kModifiers));
    n->Destination(0).subRegister =
        static_cast<uint8_t>((n->Destination(0).subRegister & ~kOperandSaturate) |
                             (i->Destination(0).subRegister & kOperandSaturate));
    for (uint32_t k = 0; k < i->extraSourceCount; ++k) n->ExtraSource(k) = i->ExtraSource(k);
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
    // The paired form (a join of two narrowed halves) is not rewritten.
    if (v->kindId == 1) return kStatusOk;
    if (UseCount(u->Destination(1).value) != 0) return kStatusOk;
    // The dispatcher replaces the split in place: it must follow in the
    // block.
    if (u->block != s->block) return kStatusOk;
    const IROperand& b = i->Source(1);
    IRInstruction* d0 = useDefTable->GetDefiningInstruction(i->Source(0).value);
    IRInstruction* d1 = b.IsImmediate() ? nullptr : useDefTable->GetDefiningInstruction(b.value);
    if (d0 == nullptr || d0->kindId != 21 || d0->sourceCount == 0) return kStatusOk;
    if (!b.IsImmediate() && (d1 == nullptr || d1->kindId != 21 || d1->sourceCount == 0))
        return kStatusOk;
    IRInstruction* n = nullptr;
    const CompilerStatus status = CreateKind16Instruction(
        arena, 344, 8, 1, static_cast<uint8_t>(i->HasImplicitDestinationRead()), &n, platform);
    if (!StatusSucceeded(status)) return status;
    n->Source(0).value = d0->Source(0).value;
    n->Source(0).registerCount = 1;
    n->Source(0).flags &= static_cast<uint8_t>(~kOperandImmediate);
    if (b.IsImmediate()) {
        n->Source(1).value = b.value;
        n->Source(1).registerCount = 0;
        n->Source(1).flags = kOperandImmediate;
    } else {
        n->Source(1).value = d1->Source(0).value;
        n->Source(1).registerCount = 1;
        n->Source(1).flags &= static_cast<uint8_t>(~kOperandImmediate);
    }
    n->Destination(0).value = u->Destination(0).value;
    n->Destination(0).registerCount = 1;
    if (!FillNarrowedAddition(i, nullptr, n)) {
        ReleaseInstructionReference(&n);
        return kStatusOk;
    }
    s->positionInstruction = u;
    s->replacement = n;
    ++changeCount;
    return kStatusOk;
}
