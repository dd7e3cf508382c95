// Compare rules of the instruction combiner: a compare of a sum with a
// constant compares the sum's other operand with the difference.
#include <cstring>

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

CompilerStatus InstructionCombiner::CombineCompare(Slots* s) {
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
    CompilerStatus status = i->UnregisterFromUseDefTable(useDefTable);
    if (!StatusSucceeded(status)) return status;
    i->Source(0) = p->Source(0);
    IROperand& y = i->Source(1);
    y.value = difference;
    y.registerCount = 0;
    y.flags = static_cast<uint8_t>(kOperandImmediate | (p->Source(1).flags & kFormatField));
    return i->RegisterInUseDefTable(useDefTable);
}
