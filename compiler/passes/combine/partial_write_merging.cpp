// Partial-write merging of four-component instructions: two instructions of
// one operation over the same operands that write disjoint channels become
// one that writes both sets, its selects composed channel by channel; and a
// channel-preserving merge of two equal loads becomes the load itself.
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kModifiers = kOperandAbsolute | kOperandNegate;

uint8_t WriteMask(const IRInstruction* i) {
    return i->Destination(0).channel & 0xF;
}

bool IsReplicated(uint8_t s) {
    return s == static_cast<uint8_t>((s & 3) * 0x55);
}

bool ReadsRegister(const IROperand& o, uint32_t r) {
    return o.registerCount != 0 && !o.IsImmediate() && o.value == r;
}

// The selects of sb for the channels of mb, else those of sa for the
// channels of ma, else the identity.
uint8_t MergedSelects(uint8_t sa, uint8_t ma, uint8_t sb, uint8_t mb) {
    uint8_t merged = kIdentitySwizzle;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t select = c;
        if ((mb >> c) & 1)
            select = (sb >> (2 * c)) & 3;
        else if ((ma >> c) & 1)
            select = (sa >> (2 * c)) & 3;
        merged = static_cast<uint8_t>((merged & ~(3u << (2 * c))) | select << (2 * c));
    }
    return merged;
}

bool IsLaneInterpolationOpcode(uint32_t opcode) {
    return opcode == 180 || opcode == 206 || opcode == 218 || opcode == 238 || opcode == 239;
}

}  // namespace

CompilerStatus InstructionCombiner::MergeComplementaryPartialWrites(Slots* s) {
    IRInstruction* a = s->instruction;
    if (a->destinationCount == 0) return kStatusOk;
    const uint32_t d = a->Destination(0).value;
    const uint32_t uses = useDefTable->CountUses(d);
    const uint8_t ma = WriteMask(a);

    // A channel-preserving move whose written and kept channels come from
    // two loads of one operand is the kept value itself.
    if (a->opcode == 132 && !a->Destination(0).IsSaturated() && a->sourceCount == 2 &&
        a->tiedSourceCount == 1 && a->extraSourceCount == 0) {
        const IROperand& from = a->Source(0);
        const IROperand& kept = a->Source(1);
        uint8_t composed = kIdentitySwizzle;
        for (uint32_t c = 0; c < 4; ++c) {
            if (((ma >> c) & 1) == 0) continue;
            composed = static_cast<uint8_t>((composed & ~(3u << (2 * c))) | uint32_t{from.Select(c)}
                                                                                << (2 * c));
        }
        if (!from.IsImmediate() && (from.flags & kModifiers) == 0 && kept.registerCount != 0 &&
            composed == kIdentitySwizzle) {
            IRInstruction* pv = useDefTable->GetDefiningInstruction(from.value);
            IRInstruction* pw = useDefTable->GetDefiningInstruction(kept.value);
            if (pv != nullptr && pw != nullptr && pv->opcode == 29 && pw->opcode == 29 &&
                pv->sourceCount != 0 && pw->sourceCount != 0 && pv->Source(0) == pw->Source(0)) {
                ++changeCount;
                return ReplaceAllUses(d, kept.value);
            }
        }
    }

    if (a->destinationCount != 1 || a->extraDestinationCount != 0 ||
        a->HasImplicitDestinationRead() != 0 || a->IsOpcodeGroup34() || ma == kFullWriteMask ||
        uses == 0)
        return kStatusOk;

    // The partner: the only user, or the next instruction among several.
    IRInstruction* b = nullptr;
    bool mergedWithNext = false;
    if (uses == 1) {
        b = useDefTable->GetUse(d, 0);
    } else {
        IRPosition next = s->position->next;
        while (next != s->block->End() && next->instruction->removed != 0) next = next->next;
        if (next == s->block->End()) return kStatusOk;
        for (uint32_t k = 0; k < uses && b == nullptr; ++k)
            if (useDefTable->GetUse(d, k) == next->instruction) b = next->instruction;
        if (b == nullptr) return kStatusOk;
        mergedWithNext = true;
        for (uint32_t t = a->FirstTiedSource(); t < a->sourceCount; ++t)
            if (a->Source(t).registerCount != 0) return kStatusOk;
    }
    const uint32_t regular = a->FirstTiedSource();
    if (b == nullptr || b == a || regular == 0 || b->tiedSourceCount != 1 ||
        b->destinationCount != 1 || b->extraDestinationCount != 0 ||
        !ReadsRegister(b->Source(b->sourceCount - 1), d) || b->kindId != a->kindId ||
        b->opcode != a->opcode ||
        b->Destination(0).IsSaturated() != a->Destination(0).IsSaturated())
        return kStatusOk;
    if (regular != b->FirstTiedSource() || a->extraSourceCount != b->extraSourceCount)
        return kStatusOk;
    for (uint32_t e = 0; e < a->extraSourceCount; ++e) {
        const IROperand& x = a->ExtraSource(e);
        const IROperand& y = b->ExtraSource(e);
        if (x.value != y.value || x.channel != kIdentitySwizzle || y.channel != kIdentitySwizzle)
            return kStatusOk;
    }
    const uint8_t mb = WriteMask(b);

    // A pair of sources over different registers is read, once merged,
    // from the register both trace to (B's producer, whose tied value is
    // A's producer) through the traced selects: B's own register may hold
    // A's channels nowhere (a copy that keeps other channels).
    constexpr uint32_t kMostSources = 8;
    if (regular > kMostSources) return kStatusOk;
    uint32_t traced[kMostSources] = {};
    uint8_t tracedSelects[kMostSources] = {};
    bool readsResult = false;
    for (uint32_t i = 0; i < regular; ++i) {
        const IROperand& x = a->Source(i);
        const IROperand& y = b->Source(i);
        if (x.IsImmediate()) {
            if (!y.IsImmediate() || y.value != x.value) return kStatusOk;
            continue;
        }
        if (y.IsImmediate()) return kStatusOk;
        constexpr uint8_t kCompared = kOperandReplicated | kOperandAbsolute | kOperandNegate;
        if ((x.flags & kCompared) != (y.flags & kCompared) || x.subRegister != y.subRegister ||
            (x.registerCount == 0) != (y.registerCount == 0))
            return kStatusOk;
        if (x.registerCount == 0 || x.value == y.value) continue;
        if (y.value == d) readsResult = true;
        uint8_t sa = kIdentitySwizzle;
        uint8_t sb = kIdentitySwizzle;
        IRInstruction* pa = FindSourceProducer(a, i, &sa, false);
        bool untraced = pa == nullptr;
        if (pa == nullptr) {
            pa = useDefTable->GetDefiningInstruction(x.value);
            sa = kIdentitySwizzle;
        }
        IRInstruction* pb = FindSourceProducer(b, i, &sb, false);
        untraced = untraced || pb == nullptr;
        if (pb == nullptr) {
            pb = useDefTable->GetDefiningInstruction(y.value);
            sb = kIdentitySwizzle;
        }
        // Without both traces no register is known to hold both values.
        if (pa == nullptr || pb == nullptr || untraced || pb->destinationCount == 0)
            return kStatusOk;
        traced[i] = pb->Destination(0).value;
        tracedSelects[i] = MergedSelects(sa, ma, sb, mb);
        if (pa == pb) {
            if (sa != kIdentitySwizzle || sb != sa || pa->destinationCount != 1) return kStatusOk;
            continue;
        }
        if (pa->destinationCount != 1 || pb->destinationCount != 1 || pb->tiedSourceCount != 1 ||
            y.value == d)
            return kStatusOk;
        const IROperand& pbTied = pb->Source(pb->FirstTiedSource());
        if (pbTied.registerCount == 0 || pbTied.IsImmediate()) return kStatusOk;
        const uint8_t t = pbTied.channel & 0xF;
        const uint8_t mpa = WriteMask(pa);
        const uint8_t mpb = WriteMask(pb);
        if ((mpa & mpb) != 0 || pa->Destination(0).value != pbTied.value || (mpa & ~t) != 0 ||
            (mpb & ~ChannelsNamed(sb, mb)) != 0 || (mpa & ~ChannelsNamed(sa, ma)) != 0)
            return kStatusOk;
    }
    const IROperand& bTied = b->Source(b->FirstTiedSource());
    if (!ReadsRegister(bTied, d) || ((ma & ~bTied.channel & 0xF) != 0 && !readsResult))
        return kStatusOk;
    if (IsLaneInterpolationOpcode(a->opcode)) {
        for (uint32_t i = 0; i < regular; ++i) {
            const IROperand& x = a->Source(i);
            if (x.IsImmediate() || (x.flags & kOperandReplicated) == 0) continue;
            if (!IsReplicated(x.channel) || x.channel != b->Source(i).channel) return kStatusOk;
        }
    }
    if ((ma & mb) != 0) return kStatusOk;

    CompilerStatus status = a->UnregisterFromUseDefTable(useDefTable);
    if (StatusSucceeded(status)) status = b->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < regular; ++i) {
        if (a->Source(i).IsImmediate()) continue;
        if (a->Source(i).registerCount != 0 && a->Source(i).value != b->Source(i).value) {
            b->Source(i).value = traced[i];
            b->Source(i).channel = tracedSelects[i];
            continue;
        }
        const uint8_t sa = a->Source(i).channel;
        const uint8_t sb = b->Source(i).channel;
        if (sa != sb) b->Source(i).channel = MergedSelects(sa, ma, sb, mb);
    }
    const uint8_t both = ma | mb;
    b->Destination(0).channel = static_cast<uint8_t>((a->Destination(0).channel & 0xF0) | both);
    // The channels neither writes are A's old value: B keeps them from A's
    // tied register. When A has none, those channels of d never had a value,
    // and B keeps nothing (else it would read channels of d that nothing
    // defines once A is removed as unread).
    for (uint32_t t = 0; t < b->tiedSourceCount; ++t) {
        IROperand& tied = b->Source(b->FirstTiedSource() + t);
        tied.channel = tied.registerCount != 0 ? static_cast<uint8_t>(~both & 0xF) : 0;
        const uint32_t at = a->FirstTiedSource() + t;
        if (t < a->tiedSourceCount && a->Source(at).registerCount != 0) {
            tied.value = a->Source(at).value;
        } else if (tied.registerCount != 0) {
            tied.registerCount = 0;
            tied.channel = 0;
            tied.value = 0;
        }
    }
    if (mergedWithNext) {
        const uint32_t e = b->Destination(0).value;
        for (uint32_t k = useDefTable->CountUses(d); k-- > 0 && StatusSucceeded(status);) {
            IRInstruction* user = useDefTable->GetUse(d, 0);
            if (user == nullptr) break;
            status = user->UnregisterFromUseDefTable(useDefTable);
            if (!StatusSucceeded(status)) break;
            for (uint32_t j = 0; j < user->sourceCount; ++j)
                if (ReadsRegister(user->Source(j), d)) user->Source(j).value = e;
            status = user->RegisterInUseDefTable(useDefTable);
        }
    }
    // A merged partner that still keeps channels of d keeps A alive: those
    // channels are A's old value.
    bool stillRead = false;
    for (uint32_t t = b->FirstTiedSource(); t < b->sourceCount; ++t)
        stillRead = stillRead || ReadsRegister(b->Source(t), d);
    if (useDefTable->CountUses(d) == 0 && !stillRead) a->removed = 1;
    s->handled = 1;
    ++changeCount;
    if (!StatusSucceeded(status)) return status;
    status = b->RegisterInUseDefTable(useDefTable);
    if (StatusSucceeded(status) && a->removed == 0) status = a->RegisterInUseDefTable(useDefTable);
    return status;
}
