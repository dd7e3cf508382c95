// Bitfield, mask, select and message rules of the instruction combiner,
// and the equal-constant tests the cancellation rules share.
#include <algorithm>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_join_kinds.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/native/simd_sampler_instruction.h"
#include "compiler/passes/combine/instruction_combiner.h"
#include "compiler/passes/pass_fields.h"

namespace {

constexpr uint8_t kModifiers = kOperandAbsolute | kOperandNegate;

uint32_t WithModifiers(const IROperand& o, uint32_t bits) {
    if (o.IsAbsolute()) bits &= 0x7FFFFFFFu;
    if (o.IsNegated()) bits ^= 0x80000000u;
    return bits;
}

}  // namespace

CompilerStatus InstructionCombiner::FoldBitfieldPair(Slots* s) {
    IRInstruction* a = s->instruction;
    if (a->sourceCount < 3 || a->Source(2).registerCount == 0 || a->Source(2).IsImmediate())
        return kStatusOk;
    IRInstruction* q = useDefTable->GetDefiningInstruction(a->Source(2).value);
    if (q == nullptr || q->kindId != 16 || q->opcode != a->opcode || q->sourceCount < 3)
        return kStatusOk;
    uint32_t qw = 0, qo = 0, aw = 0, ao = 0;
    if (!GetSourceConstant(q, 0, &qw, nullptr) || !GetSourceConstant(q, 1, &qo, nullptr) ||
        !GetSourceConstant(a, 0, &aw, nullptr) || !GetSourceConstant(a, 1, &ao, nullptr))
        return kStatusOk;
    uint32_t offset = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{ao} + qo, 32));
    uint32_t width;
    if (uint64_t{qw} >= uint64_t{aw} + ao)
        width = aw;
    else
        width = ao < qw ? qw - ao : 0;
    if (a->opcode == 618 && width == 0 && aw != 0 && qw != 0) {
        // A signed outer field above the inner one reads only copies of the
        // inner field's sign bit (bit 31 when the inner field reaches past
        // it): it is that bit, extended.
        if (qo >= 32) return kStatusOk;
        width = 1;
        offset = static_cast<uint32_t>(std::min<uint64_t>(uint64_t{qo} + qw, 32)) - 1;
    }
    if (uint64_t{width} + offset > 32) width = 32 - offset;

    const uint32_t moveOpcode = a->opcode == 617 ? 301 : 300;
    IRInstruction* moves[2] = {};
    const uint32_t values[2] = {width, offset};
    uint32_t registers[2] = {};
    CompilerStatus status = kStatusOk;
    for (uint32_t k = 0; k < 2 && StatusSucceeded(status); ++k) {
        status = CreateKind16Instruction(arena, moveOpcode, 8, 1, 0, &moves[k], platform);
        if (!StatusSucceeded(status)) break;
        registers[k] = TakeFreshRegister(registerLayout, 1);
        // The extract reads each constant as a scalar (its first channel),
        // which a move under the channel mask of a branch that channel
        // does not take would leave unwritten.
        moves[k]->flags = static_cast<uint8_t>(a->flags | kInstructionAllChannels);
        moves[k]->channelGroup = a->channelGroup;
        moves[k]->Destination(0).value = registers[k];
        moves[k]->SetSourceImmediate(0, values[k], nullptr);
    }
    if (!StatusSucceeded(status)) {
        for (IRInstruction*& m : moves)
            if (m != nullptr) ReleaseInstructionReference(&m);
        return status;
    }
    for (IRInstruction* m : moves) {
        status = s->block->InsertInstructionBefore(s->position, m);
        if (!StatusSucceeded(status)) return status;
    }
    status = a->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    a->SetSourceRegister(0, registers[0], 0);
    a->SetSourceRegister(1, registers[1], 0);
    a->CopySourceFrom(q, 2, 2);
    ++changeCount;
    return a->RegisterInUseDefTable(useDefTable);
}

CompilerStatus InstructionCombiner::FoldShiftOfInsertToMask(Slots* s) {
    IRInstruction* a = s->instruction;
    if (a->HasImplicitDestinationRead() != 0 || a->sourceCount < 2 || a->destinationCount == 0 ||
        a->Source(0).IsImmediate() || a->Source(0).registerCount == 0)
        return kStatusOk;
    uint32_t shift = 0;
    bool packed = false;
    if (!GetSourceConstant(a, 1, &shift, &packed) || packed) return kStatusOk;
    IRInstruction* i = useDefTable->GetDefiningInstruction(a->Source(0).value);
    if (i == nullptr || i->HasImplicitDestinationRead() != 0 || i->kindId != 16 ||
        i->opcode != 623 || i->sourceCount < 4 || i->Source(3).IsImmediate() ||
        i->destinationCount == 0 || useDefTable->CountUses(i->Destination(0).value) != 1)
        return kStatusOk;
    uint32_t width = 0, insertShift = 0, base = 0;
    bool p0 = false, p1 = false, p3 = false;
    if (!GetSourceConstant(i, 0, &width, &p0) || !GetSourceConstant(i, 1, &insertShift, &p1) ||
        !GetSourceConstant(i, 3, &base, &p3) || p0 || p1 || p3 || shift != insertShift || base != 0)
        return kStatusOk;
    // A width-0 insert writes nothing and a width past 32 is no field; an
    // inserted value read as one element is not a plain register read.
    const IROperand& inserted = i->Source(2);
    // Bits shifted past bit 31 by the insert are lost: the field must fit.
    if (width == 0 || width > 32 || uint64_t{width} + shift > 32 || inserted.IsScalar() ||
        inserted.IsImmediate() || inserted.registerCount == 0)
        return kStatusOk;
    IRInstruction* n = nullptr;
    const CompilerStatus status = CreateKind16Instruction(
        arena, 334, a->simdWidth, a->Destination(0).registerCount, 0, &n, platform);
    if (!StatusSucceeded(status)) return status;
    IROperand& destination = n->Destination(0);
    destination.value = a->Destination(0).value;
    destination.flags =
        static_cast<uint8_t>((destination.flags & 0x2F) | (a->Destination(0).flags & 0xD0));
    destination.subRegister =
        static_cast<uint8_t>((destination.subRegister & ~kOperandSaturate) |
                             (a->Destination(0).subRegister & kOperandSaturate));
    IROperand& value = n->Source(0);
    value.value = inserted.value;
    value.flags = static_cast<uint8_t>((value.flags & ~(0xC0 | kModifiers)) |
                                       (inserted.flags & (0xC0 | kModifiers)));
    n->SetSourceImmediate(1, ~0u >> ((32 - width) % 32), nullptr);
    n->flags = a->flags;
    n->kindScratchWord = a->kindScratchWord;
    n->channelGroup = a->channelGroup;
    s->replacement = n;
    ++changeCount;
    return status;
}

CompilerStatus InstructionCombiner::FoldSelectOfEqualOperands(Slots* s) {
    IRInstruction* a = s->instruction;
    if (a->extraDestinationCount != 0 || a->extraSourceCount != 0 || a->sourceCount < 3 ||
        a->destinationCount == 0 || !(a->Source(1) == a->Source(2)))
        return kStatusOk;
    IRInstruction* m = nullptr;
    const CompilerStatus status = CreateKind16Instruction(
        arena, 306, a->simdWidth, a->Destination(0).registerCount, 0, &m, platform);
    if (!StatusSucceeded(status)) return status;
    m->kindScratchWord = a->kindScratchWord;
    m->block = a->block;
    m->flags = a->flags;
    m->channelGroup = a->channelGroup;
    m->Destination(0) = a->Destination(0);
    m->Source(0) = a->Source(1);
    ++changeCount;
    s->replacement = m;
    a->removed = 1;
    return status;
}

// Whether the operand's register is read by the reader alone.
bool InstructionCombiner::ReadOnlyBy(const IROperand& o, const IRInstruction* reader) {
    return o.registerCount != 0 && UseCount(o.value) == 1 && UseAt(o.value, 0) == reader;
}

CompilerStatus InstructionCombiner::FoldMessageIntoStore(Slots* s) {
    IRInstruction* a = s->instruction;
    if (!a->IsKind18Instruction() || a->destinationCount == 0) return kStatusOk;
    const IROperand& response = a->Destination(0);
    if (response.registerCount == 0 || UseCount(response.value) != 1) return kStatusOk;
    IRInstruction* q = UseAt(response.value, 0);
    if (q == nullptr || q->simdWidth != a->simdWidth || q->opcode != 49 || q->sourceCount == 0 ||
        q->destinationCount == 0 || q->Source(0).IsImmediate() ||
        q->Source(0).value != response.value || UseCount(q->Destination(0).value) != 1)
        return kStatusOk;
    IRInstruction* r = UseAt(q->Destination(0).value, 0);
    if (r == nullptr || r->simdWidth != a->simdWidth || r->sourceCount != q->destinationCount ||
        (r->opcode != 755 && r->opcode != 737))
        return kStatusOk;
    // Each part of the response goes to the store in order, and nothing
    // else reads the parts that disappear with the splitter.
    for (uint32_t k = 0; k < q->destinationCount; ++k) {
        const IROperand& part = q->Destination(k);
        if (!ReadOnlyBy(part, r) || r->Source(k).IsImmediate() || r->Source(k).value != part.value)
            return kStatusOk;
    }
    auto* message = static_cast<Kind18Instruction*>(a);
    message->SetMessageOptionB(1);
    message->SetMessageOptionA(1);
    CompilerStatus status = a->ClearDestinationDefinition(0, useDefTable);
    if (!StatusSucceeded(status)) return status;
    a->Destination(0).registerCount = 0;
    status = r->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    status = q->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    r->removed = 1;
    q->removed = 1;
    ++changeCount;
    return kStatusOk;
}

bool InstructionCombiner::SourcesHoldEqualNormalConstant(IRInstruction* x, uint32_t i,
                                                         IRInstruction* y, uint32_t j) {
    const uint8_t mask = x->destinationCount != 0 ? x->Destination(0).channel & 0xF : 0;
    for (uint32_t c = 0; c < 4; ++c) {
        if (((mask >> c) & 1) == 0) continue;
        uint32_t a = 0, b = 0;
        if (!GetSourceChannelConstant(x, i, x->Source(i).Select(c), &a) ||
            !GetSourceChannelConstant(y, j, y->Source(j).Select(c), &b))
            return false;
        a = WithModifiers(x->Source(i), a);
        b = WithModifiers(y->Source(j), b);
        if (a != b || !IsNormalFloatClass(ClassifyFloat(a))) return false;
    }
    return true;
}

bool InstructionCombiner::ScalarSourcesHoldEqualNormalConstant(IRInstruction* x, uint32_t i,
                                                               IRInstruction* y, uint32_t j) {
    uint32_t a = 0, b = 0;
    if (!GetSourceConstant(x, i, &a, nullptr) || !GetSourceConstant(y, j, &b, nullptr))
        return false;
    return a == b && IsNormalFloatClass(ClassifyFloat(a));
}
