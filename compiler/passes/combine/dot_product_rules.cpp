// Dot-product rules of the instruction combiner: components whose product
// is a known zero are dropped (a four-component product with a known 1.0
// component takes the homogeneous form), and a three-component product
// added to a component of one of its operands becomes a four-component one.
#include <bit>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"

namespace {

constexpr uint8_t kModifiers = kOperandAbsolute | kOperandNegate;
constexpr uint32_t kOne = 0x3F800000u;

float AsFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

uint8_t Select(uint8_t s, uint32_t c) {
    return static_cast<uint8_t>((s >> (2 * c)) & 3);
}

uint8_t WithSelect(uint8_t s, uint32_t c, uint32_t select) {
    return static_cast<uint8_t>((s & ~(3u << (2 * c))) | (select & 3) << (2 * c));
}

// The channels the four selects of s name.
uint8_t ChannelsRead(uint8_t s) {
    uint8_t set = 0;
    for (uint32_t c = 0; c < 4; ++c) set = static_cast<uint8_t>(set | 1u << Select(s, c));
    return set;
}

}  // namespace

CompilerStatus InstructionCombiner::FoldDotProductConstants(Slots* s) {
    IRInstruction* a = s->instruction;
    if (a->opcode < 169 || a->opcode > 171 || a->sourceCount < 2 || a->destinationCount == 0)
        return kStatusOk;
    static constexpr uint32_t kComponents[3] = {2, 3, 4};
    const uint32_t n = kComponents[a->opcode - 169];
    uint8_t s0 = a->Source(0).channel;
    uint8_t s1 = a->Source(1).channel;
    const uint8_t own0 = s0;
    const uint8_t own1 = s1;
    uint32_t removed = 0;
    for (uint32_t c = 0; c < n && removed <= n; ++c) {
        uint32_t v0 = kOne, v1 = kOne;
        GetSourceChannelConstant(a, 0, Select(own0, c), &v0);
        GetSourceChannelConstant(a, 1, Select(own1, c), &v1);
        if (AsFloat(v0) != 0.0f && AsFloat(v1) != 0.0f) continue;
        for (uint32_t k = c - removed; k < 3; ++k) {
            s0 = WithSelect(s0, k, Select(s0, k + 1));
            s1 = WithSelect(s1, k, Select(s1, k + 1));
        }
        ++removed;
    }

    uint32_t opcode;
    bool swapSources = false;
    if (removed != 0) {
        const uint32_t remaining = removed >= n ? 0 : n - removed;
        static constexpr uint32_t kByRemaining[4] = {132, 166, 169, 170};
        opcode = kByRemaining[remaining];
        if (remaining == 1) {
            s0 = static_cast<uint8_t>(Select(s0, 0) * 0x55);
            s1 = static_cast<uint8_t>(Select(s1, 0) * 0x55);
        }
    } else {
        if (a->opcode != 171) return kStatusOk;
        // The product drops the 1.0 factor: a negated operand reads it as
        // -1.0 (an absolute one still as 1.0), so its channels do not count.
        const bool plain0 = !a->Source(0).IsNegated();
        const bool plain1 = !a->Source(1).IsNegated();
        uint32_t found = 4;
        for (uint32_t c = 0; c < 4 && found == 4; ++c) {
            uint32_t v0 = 0, v1 = 0;
            if (plain0 && GetSourceChannelConstant(a, 0, Select(own0, c), &v0) &&
                AsFloat(v0) == 1.0f) {
                found = c;
            } else if (plain1 && GetSourceChannelConstant(a, 1, Select(own1, c), &v1) &&
                       AsFloat(v1) == 1.0f) {
                found = c;
                swapSources = true;
            }
        }
        if (found == 4) return kStatusOk;
        if (found != 3) {
            const uint8_t x0 = Select(s0, found), x1 = Select(s1, found);
            s0 = WithSelect(WithSelect(s0, found, Select(s0, 3)), 3, x0);
            s1 = WithSelect(WithSelect(s1, found, Select(s1, 3)), 3, x1);
        }
        opcode = 172;
    }

    IRInstruction* b = nullptr;
    CompilerStatus status =
        CreateKind8Instruction(arena, opcode, a->simdWidth, a->Destination(0).registerCount,
                               static_cast<uint8_t>(a->HasImplicitDestinationRead()), &b, platform);
    if (!StatusSucceeded(status)) return status;
    b->channelGroup = a->channelGroup;
    b->flags = a->flags;
    b->block = a->block;
    b->kindScratchWord = a->kindScratchWord;
    b->SetIndirectAddressComponent(a->GetIndirectAddressComponent());
    b->Destination(0) = a->Destination(0);
    if (a->tiedSourceCount != 0 && b->tiedSourceCount == 0) {
        b->InsertTiedRegularSource(a->Destination(0).registerCount);
        b->Source(b->FirstTiedSource()).value = 0;
    }
    // Sources past the two factors keep their index; the move of 0.0 has
    // one regular source, so they move down by one there.
    const uint32_t shift = opcode == 132 ? 1 : 0;
    const uint32_t total = a->AllSourceCount();
    for (uint32_t i = 2; i < total && i - shift < b->AllSourceCount(); ++i)
        b->Source(i - shift) = a->Source(i);
    if (opcode == 132) {
        IROperand& zero = b->Source(0);
        zero = IROperand{};
        zero.flags = kOperandImmediate;
        zero.channel = kIdentitySwizzle;
        zero.value = 0;
    } else {
        b->Source(0) = a->Source(swapSources ? 1 : 0);
        b->Source(1) = a->Source(swapSources ? 0 : 1);
        b->Source(0).channel = swapSources ? s1 : s0;
        b->Source(1).channel = swapSources ? s0 : s1;
    }

    ++changeCount;
    status = a->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    a->removed = 1;
    IRInstruction* old = s->position->instruction;
    ReleaseInstructionReference(&old);
    s->position->instruction = b;
    s->instruction = b;
    return b->RegisterInUseDefTable(useDefTable);
}

CompilerStatus InstructionCombiner::FuseDotProductAdd(Slots* s) {
    IRInstruction* d = s->instruction;
    if (d->opcode != 170 || d->kindId != 8 || d->sourceCount < 2 || d->destinationCount == 0)
        return kStatusOk;
    // The fourth product of the four-component form is partner.w * added.w
    // through the product's selects: it equals the added component only
    // when the partner's w is 1.0 and no modifier changes either factor.
    if ((d->Source(0).flags & kModifiers) != 0 || (d->Source(1).flags & kModifiers) != 0 ||
        d->HasImplicitDestinationRead() != 0)
        return kStatusOk;
    uint32_t w0 = 0, w1 = 0;
    const bool one0 =
        GetSourceChannelConstant(d, 0, Select(d->Source(0).channel, 3), &w0) && w0 == kOne;
    const bool one1 =
        GetSourceChannelConstant(d, 1, Select(d->Source(1).channel, 3), &w1) && w1 == kOne;
    if (!one0 && !one1) return kStatusOk;
    const uint32_t result = d->Destination(0).value;
    const uint8_t mask = d->Destination(0).channel & 0xF;
    const uint32_t r0 = d->Source(0).registerCount != 0 ? d->Source(0).value : 0;
    const uint32_t r1 = d->Source(1).registerCount != 0 ? d->Source(1).value : 0;
    // The added operand is read at the channel the product's w names.
    const auto addsFourthComponent = [&](const IROperand& added, uint32_t source) {
        if ((added.flags & kModifiers) != 0 || added.channel != 0x40) return false;
        const uint32_t w = Select(d->Source(source).channel, 3);
        for (uint32_t c = 0; c < 4; ++c)
            if (((mask >> c) & 1) != 0 && Select(added.channel, c) != w) return false;
        return true;
    };
    CompilerStatus status = kStatusOk;
    for (uint32_t k = useDefTable->CountUses(result); k-- > 0 && StatusSucceeded(status);) {
        IRInstruction* q = useDefTable->GetUse(result, k);
        if (q == nullptr || q->kindId != 8) continue;
        if (q->opcode != 165 || q->destinationCount != 1 || q->simdWidth != d->simdWidth ||
            q->sourceCount < 2 || q->HasImplicitDestinationRead() != 0 ||
            (q->Destination(0).channel & 0xF) != mask)
            continue;
        const IROperand& x0 = q->Source(0);
        const IROperand& x1 = q->Source(1);
        const uint32_t q0 = x0.registerCount != 0 ? x0.value : 0;
        const uint32_t q1 = x1.registerCount != 0 ? x1.value : 0;
        bool accepted = false;
        if (q0 != 0 && q1 != 0 && r0 != 0 && r1 != 0 && q0 == result &&
            (x0.flags & kModifiers) == 0 && ChannelsRead(x0.channel) == mask) {
            accepted = (q1 == r0 && one1 && addsFourthComponent(x1, 0)) ||
                       (q1 == r1 && one0 && addsFourthComponent(x1, 1));
        }
        if (!accepted && q1 == result && (x1.flags & kModifiers) == 0 &&
            ChannelsRead(x1.channel) == mask) {
            accepted = (q0 == r0 && q0 != 0 && one1 && addsFourthComponent(x0, 0)) ||
                       (q0 == r1 && q0 != 0 && one0 && addsFourthComponent(x0, 1));
        }
        if (!accepted) continue;
        IRInstruction* e = nullptr;
        status = CreateKind8Instruction(arena, 171, d->simdWidth, d->Destination(0).registerCount,
                                        0, &e, platform);
        if (!StatusSucceeded(status)) return status;
        e->Destination(0) = q->Destination(0);
        e->Source(0) = d->Source(0);
        e->Source(1) = d->Source(1);
        for (uint32_t x = 0; x < d->extraSourceCount && x < e->extraSourceCount; ++x) {
            e->ExtraSource(x).value = d->ExtraSource(x).value;
            e->ExtraSource(x).channel = d->ExtraSource(x).channel;
        }
        e->channelGroup = d->channelGroup;
        e->flags = d->flags;
        e->kindScratchWord = d->kindScratchWord;
        // The walk reaches the add (erasing flagged instructions on its way)
        // and ends at the block's end.
        IRPosition& node = s->position;
        bool placed = false;
        while (node != s->block->End()) {
            if (node->instruction == q) {
                status = q->UnregisterFromUseDefTable(useDefTable);
                if (!StatusSucceeded(status)) return status;
                IRInstruction* old = node->instruction;
                ReleaseInstructionReference(&old);
                e->block = s->block;
                node->instruction = e;
                status = e->RegisterInUseDefTable(useDefTable);
                ++changeCount;
                placed = true;
            }
            node = IRBlock::EraseMarkedAndAdvance(s->block, node);
        }
        if (!placed) ReleaseInstructionReference(&e);
    }
    return status;
}
