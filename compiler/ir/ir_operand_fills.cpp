// Filling an instruction's operands from the SIMD translator's operands.
#include <cstdlib>

#include "compiler/ir/ir_instruction.h"
#include "compiler/translate/simd_operand.h"

namespace {

uint32_t ChannelOf(const SimdOperand& operand, bool useCurrent, uint32_t channel) {
    return useCurrent ? operand.CurrentChannel() : channel;
}

void SetFlag(IROperand& o, uint8_t bit, bool on) {
    o.flags = static_cast<uint8_t>(on ? o.flags | bit : o.flags & ~bit);
}

// The operand's modifiers folded into a constant of the source's type.
uint32_t FoldModifiers(uint32_t value, uint32_t type, uint8_t modifiers) {
    const bool negate = (modifiers & 1) != 0;
    const bool absolute = (modifiers & 2) != 0;
    if (type == kIRTypeFloat) {
        if (absolute && negate) return value | 0x80000000u;
        if (absolute) return value & 0x7FFFFFFFu;
        if (negate) return value ^ 0x80000000u;
        return value;
    }
    if (type == kIRTypeS32) {
        // Two's complement arithmetic on the unsigned pattern, so INT_MIN
        // stays INT_MIN.
        uint32_t v = value;
        if (absolute && (v & 0x80000000u)) v = 0u - v;
        if (negate) v = 0u - v;
        return v;
    }
    return value;
}

// The destination parts every destination fill shares: packing, half flag
// and saturation.
void FillDestinationCode(IROperand& d, const SimdOperand& operand) {
    const uint8_t code = operand.CodeField();
    if ((code & 3) != 0) {
        d.SetPacking(code & 3);
        SetFlag(d, kOperandImmediate, (code & 4) != 0);
    }
    if (operand.Saturate()) d.subRegister |= kOperandSaturate;
}

}  // namespace

void IRInstruction::SetSourceFromILImmediate(uint32_t i, const SimdOperand& operand,
                                             bool useCurrent, uint32_t channel) {
    IROperand& s = sources[i];
    const uint32_t c = ChannelOf(operand, useCurrent, channel);
    if (operand.IsImmediate()) {
        s.value =
            FoldModifiers(operand.ConstantOfChannel(c), GetSourceDataType(i), operand.Modifiers());
        s.registerCount = 0;
        SetFlag(s, kOperandAbsolute | kOperandNegate, false);
        SetFlag(s, kOperandImmediate, true);
    } else {
        s.value = operand.RegisterOfChannel(c);
        if (operand.IsBoundToRegister()) {
            s.registerCount = 1;
            SetFlag(s, kOperandImmediate, false);
            s.subRegister = operand.SubRegister();
            SetFlag(s, kOperandScalar, true);
        }
        SetFlag(s, kOperandAbsolute, (operand.Modifiers() & 2) != 0);
        SetFlag(s, kOperandNegate, (operand.Modifiers() & 1) != 0);
    }
    s.SetPacking(operand.CodeField() & 3);
}

void IRInstruction::SetSourceFromILOperand(uint32_t i, const SimdOperand& operand, bool useCurrent,
                                           uint32_t channel) {
    IROperand& s = sources[i];
    if (!operand.HasValue() || operand.IsConstant()) {
        s.registerCount = 0;
        return;
    }
    s.value = operand.RegisterOfChannel(ChannelOf(operand, useCurrent, channel));
    SetFlag(s, kOperandAbsolute, (operand.Modifiers() & 2) != 0);
    SetFlag(s, kOperandNegate, (operand.Modifiers() & 1) != 0);
}

// The extra operands follow the context's current component like the
// regular ones, so per-component instructions read and write their own
// channel.
void IRInstruction::SetExtraSourceFromILOperand(uint32_t i, const SimdOperand& operand) {
    if (operand.HasValue())
        ExtraSource(i).value = operand.RegisterOfChannel(operand.CurrentChannel());
}

namespace {

// The indirect address: the first extra source names the address value.
void FillIndirectAddress(IRInstruction* instruction, const SimdOperand& operand) {
    if (!operand.HasIndirectAddress()) return;
    if (instruction->extraSourceCount != 0)
        instruction->ExtraSource(0).value = operand.IndirectAddressRegister();
    instruction->SetIndirectAddressComponent(operand.IndirectAddressComponent());
}

}  // namespace

void IRInstruction::SetDestinationFromILOperand(uint32_t i, const SimdOperand& operand,
                                                bool useCurrent, uint32_t channel) {
    FillIndirectAddress(this, operand);
    IROperand& d = destinations[i];
    d.value = operand.RegisterOfChannel(ChannelOf(operand, useCurrent, channel));
    FillDestinationCode(d, operand);
}

void IRInstruction::SetDestinationFromILOperandPair(uint32_t i, SimdOperand& operand) {
    const uint32_t first = operand.ResolveFirstChannelPair();
    SetDestinationFromILOperand(i, operand, false, first);
}

void IRInstruction::SetExtraDestinationFromILOperand(uint32_t i, SimdOperand& operand) {
    if (operand.IsConstant()) operand.PlaceConstantInRegister();
    ExtraDestination(i).value = operand.RegisterOfChannel(operand.CurrentChannel());
}

void IRInstruction::SetDestinationFromILOperandFirstChannel(uint32_t i,
                                                            const SimdOperand& operand) {
    if (operand.IsConstant()) return;
    FillIndirectAddress(this, operand);
    IROperand& d = destinations[i];
    const uint8_t mask = operand.WriteMask() & 0xF;
    uint32_t first = 0;
    while (first < 4 && ((mask >> first) & 1) == 0) ++first;
    d.value = operand.RegisterOfChannel(first < 4 ? first : 0);
    if (operand.IsPerChannel()) d.channel = mask;
    FillDestinationCode(d, operand);
}
