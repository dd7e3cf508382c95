// Compare rules of the instruction combiner: a sum compared with zero
// compares one operand with the other's negation, and a sum compared with a
// constant compares the sum's other operand with the difference.
#include <cstring>

#include "compiler/backend/ir_block.h"
#include "compiler/ir/ir_compare_kinds.h"
#include "compiler/ir/ir_instruction.h"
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
    IRInstruction* p =
        LookThroughMoves(useDefTable->GetDefiningInstruction(x.value), i->channelGroup);
    const uint32_t sum = a == 324 ? 344 : 341;
    if (p == nullptr || p->kindId != 16 || p->opcode != sum || p->sourceCount < 2 ||
        p->destinationCount == 0 || p->Destination(0).IsSaturated() ||
        (p->Destination(0).flags & kStrictFlag) != 0 || p->HasImplicitDestinationRead() != 0)
        return kStatusOk;
    uint32_t c = 0;
    if (!GetSourceConstant(p, 1, &c, &packed)) return kStatusOk;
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
