// Rule families of the instruction combiner: shift and mask rules and the
// one-source operand filler; the other families are built in files of
// their own.
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kModifiers = kOperandAbsolute | kOperandNegate;
constexpr uint8_t kValueFlags = kOperandScalar | kOperandReplicated;

// Source i is the only immediate among the regular sources.
bool OnlyImmediateIs(IRInstruction* i, uint32_t index) {
    for (uint32_t s = 0; s < i->sourceCount; ++s)
        if (i->Source(s).IsImmediate() != (s == index)) return false;
    return index < i->sourceCount;
}

}  // namespace

void FillFromSourceOperand(IRInstruction* i, IRInstruction* p, uint32_t d, uint32_t s, bool negate,
                           const uint8_t* selects, IRInstruction* n) {
    const IROperand& from = p->Source(s);
    IROperand& to = n->Source(0);
    to.value = from.value;
    to.channel = from.channel;
    to.flags = static_cast<uint8_t>((to.flags & ~kModifiers) | (from.flags & kOperandAbsolute) |
                                    (negate ? kOperandNegate : 0));
    if ((from.flags & kOperandScalar) != 0)
        n->SetSourceRegister(0, from.value, from.subRegister);
    else if ((from.flags & kOperandReplicated) != 0)
        n->SetSourceValue(0, from.value, from.subRegister);
    IROperand& destination = n->Destination(0);
    destination.value = i->Destination(d).value;
    if (n->IsOpcodeGroup51()) destination.channel = i->Destination(d).channel;
    destination.subRegister =
        static_cast<uint8_t>((destination.subRegister & ~kOperandSaturate) |
                             (i->Destination(d).subRegister & kOperandSaturate));
    for (uint32_t e = 0; e < i->extraSourceCount && e < n->extraSourceCount; ++e) {
        n->ExtraSource(e).value = i->ExtraSource(e).value;
        n->ExtraSource(e).channel = i->ExtraSource(e).channel;
    }
    if (selects != nullptr) {
        to.channel = ComposeSelects(from.channel, *selects, i->Destination(0).channel & 0xF);
        for (uint32_t t = 0; t < i->tiedSourceCount; ++t) {
            const IROperand& tied = i->Source(i->FirstTiedSource() + t);
            if (tied.registerCount == 0 || (tied.channel & 0xF) == 0) continue;
            if (n->tiedSourceCount < n->destinationCount)
                n->InsertTiedRegularSource(tied.registerCount);
            IROperand& slot = n->Source(n->FirstTiedSource() + (n->tiedSourceCount - 1));
            slot.value = tied.value;
            slot.channel = static_cast<uint8_t>(tied.channel & 0xF);
        }
    }
    n->SetIndirectAddressComponent(i->GetIndirectAddressComponent());
    n->flags = i->flags;
    n->kindScratchWord = i->kindScratchWord;
    n->channelGroup = i->channelGroup;
}

namespace {

// (x >> n) << n as x & (~0 << n), in scalar or vector mode.
CompilerStatus FoldShiftPair(InstructionCombiner* pass, InstructionCombiner::Slots* s,
                             bool vector) {
    IRInstruction* i = s->instruction;
    if (!OnlyImmediateIs(i, 1) || (i->Source(0).flags & kModifiers) != 0 ||
        i->HasImplicitDestinationRead() != 0 || i->destinationCount == 0)
        return kStatusOk;
    const uint32_t n = i->Source(1).value;
    IRUseDefTable* table = pass->useDefTable;
    uint8_t composed = kIdentitySwizzle;
    IRInstruction* p;
    if (vector) {
        p = pass->FindSourceProducer(i, 0, &composed, true);
    } else {
        p = pass->LookThroughMoves(table->GetDefiningInstruction(i->Source(0).value),
                                   i->channelGroup);
        const uint32_t result = i->Destination(0).value;
        for (uint32_t k = 0; k < table->CountUses(result); ++k) {
            IRInstruction* reader = table->GetUse(result, k);
            if (reader != nullptr && reader->opcode == 4) return kStatusOk;
        }
    }
    if (p == nullptr || (p->opcode != 339 && p->opcode != 163) ||
        p->HasImplicitDestinationRead() != 0 || p->sourceCount == 0 || !OnlyImmediateIs(p, 1) ||
        p->Source(1).value != n || p->destinationCount == 0)
        return kStatusOk;
    if (p->GetSourceDataType(1) != i->GetSourceDataType(1) ||
        p->Source(0).registerCount != i->Source(0).registerCount ||
        p->Destination(0).registerCount != i->Destination(0).registerCount ||
        p->kindScratchWord != i->kindScratchWord || ((p->flags ^ i->flags) & 0x3F) != 0)
        return kStatusOk;
    IRInstruction* fresh = nullptr;
    const CompilerStatus status =
        vector
            ? CreateKind8Instruction(pass->arena, 159, i->simdWidth,
                                     i->Destination(0).registerCount, 0, &fresh, pass->platform)
            : CreateKind16Instruction(pass->arena, 334, i->simdWidth,
                                      i->Destination(0).registerCount, 0, &fresh, pass->platform);
    if (!StatusSucceeded(status)) return status;
    fresh->Source(0) = p->Source(0);
    if (vector)
        fresh->Source(0).channel =
            ComposeSelects(p->Source(0).channel, composed, i->Destination(0).channel & 0xF);
    fresh->Destination(0) = i->Destination(0);
    fresh->channelGroup = i->channelGroup;
    fresh->flags = i->flags;
    IROperand& mask = fresh->Source(1);
    mask.value = n % 32 == 0 ? ~0u : ~0u << (n % 32);
    mask.registerCount = 0;
    mask.flags =
        static_cast<uint8_t>((mask.flags & ~(kModifiers | kValueFlags)) | kOperandImmediate);
    s->replacement = fresh;
    ++pass->changeCount;
    return kStatusOk;
}

}  // namespace

CompilerStatus InstructionCombiner::FoldShiftPairToMask(Slots* s) {
    return FoldShiftPair(this, s, false);
}

CompilerStatus InstructionCombiner::FoldVectorShiftPairToMask(Slots* s) {
    return FoldShiftPair(this, s, true);
}

CompilerStatus InstructionCombiner::FoldShiftAndMaskToExtract(Slots* s) {
    IRInstruction* i = s->instruction;
    constexpr uint8_t kFour = kModifiers | kValueFlags;
    uint32_t mask = 0;
    if (i->sourceCount < 2 || i->destinationCount == 0 || (i->Source(0).flags & kFour) != 0 ||
        i->Source(0).registerCount == 0 || i->HasImplicitDestinationRead() != 0 ||
        !GetSourceConstant(i, 1, &mask, nullptr))
        return kStatusOk;
    IRInstruction* p = useDefTable->GetDefiningInstruction(i->Source(0).value);
    uint32_t shift = 0;
    if (p == nullptr || p->kindId != 16 || p->opcode != 339 ||
        p->HasImplicitDestinationRead() != 0 || p->sourceCount < 2 ||
        (p->Source(0).flags & kFour) != 0 || p->Destination(0).IsSaturated() ||
        !GetSourceConstant(p, 1, &shift, nullptr))
        return kStatusOk;
    IRInstruction* inner = useDefTable->GetDefiningInstruction(p->Source(0).value);
    if (inner != nullptr && inner->kindId == 0 && inner->opcode == 28) return kStatusOk;
    uint32_t opcode;
    uint8_t element;
    if (mask == 255 && (shift == 8 || shift == 16 || shift == 24)) {
        opcode = 290;
        element = static_cast<uint8_t>(shift / 8);
    } else if (mask == 65535 && shift == 16) {
        opcode = 288;
        element = 1;
    } else {
        return kStatusOk;
    }
    IRInstruction* fresh = nullptr;
    const CompilerStatus status = CreateKind16Instruction(
        arena, opcode, i->simdWidth, i->Destination(0).registerCount, 0, &fresh, platform);
    if (!StatusSucceeded(status)) return status;
    FillFromSourceOperand(i, p, 0, 0, false, nullptr, fresh);
    fresh->Source(0).subRegister = element;
    static_cast<Kind16Instruction*>(fresh)->unscaledSubRegister = 1;
    s->replacement = fresh;
    ++changeCount;
    return status;
}
