#include "compiler/il/il_operand_setters.h"

void ILOperandSetter::ApplyMask(ILInstruction& instruction, uint32_t index) const {
    if (setSwizzleOrMask == 0) return;
    ILOperand& w = instruction.MutableDestination(index);
    w = ILWithWriteMask(w, swizzleOrMask & 0xF);
}

void ILOperandSetter::ApplySource(ILInstruction& instruction, uint32_t index) const {
    ILOperand& w = instruction.MutableSource(index);
    w = ILWithIndex(w, static_cast<uint32_t>(registerIndex));
    if (setSwizzleOrMask != 0) w = ILWithSwizzle(w, swizzleOrMask);
    if (applyModifiers == 0) return;
    if ((modifiers & 1) != 0) w = ILWithBit(w, kILSrcAbsolute, true);
    if ((modifiers & 2) != 0) instruction.NegateSource(index);
}

void TemporaryDestinationSetter::Apply(ILInstruction& instruction, uint32_t index) const {
    ILOperand& w = instruction.MutableDestination(index);
    w = ILWithType(ILWithIndex(w, static_cast<uint32_t>(registerIndex)), kILRegTemporary);
    ApplyMask(instruction, index);
}

void PredicateDestinationSetter::Apply(ILInstruction& instruction, uint32_t index) const {
    ILOperand& w = instruction.MutableDestination(index);
    w = ILWithType(ILWithIndex(w, static_cast<uint32_t>(registerIndex)), kILRegPredicate);
    ApplyMask(instruction, index);
}

void CopiedDestinationSetter::Apply(ILInstruction& instruction, uint32_t index) const {
    if (other != nullptr) instruction.CopyDestination(*other, otherIndex, index);
    ApplyMask(instruction, index);
}

void TemporarySourceSetter::Apply(ILInstruction& instruction, uint32_t index) const {
    ILOperand& w = instruction.MutableSource(index);
    w = ILWithType(w, kILRegTemporary);
    ApplySource(instruction, index);
}

void ResourceSourceSetter::Apply(ILInstruction& instruction, uint32_t index) const {
    ILOperand& w = instruction.MutableSource(index);
    w = ILWithType(w, kILRegTextureResource);
    ApplySource(instruction, index);
}

void CopiedSourceSetter::Apply(ILInstruction& instruction, uint32_t index) const {
    if (other != nullptr) instruction.CopySource(*other, otherIndex, index);
    ApplySource(instruction, index);
}

void ImmediateSourceSetter::Apply(ILInstruction& instruction, uint32_t index) const {
    // Modifiers go on the word before it becomes an immediate, so they mark
    // the word instead of changing the literals.
    ApplySource(instruction, index);
    ILOperand& w = instruction.MutableSource(index);
    w = ILWithType(w, kILRegImmediate);
    for (uint32_t c = 0; c < 4; ++c) instruction.SetSourceLiteral(index, c, literals[c]);
}

void PredicateSetter::Apply(ILInstruction& instruction) const {
    instruction.MutableToken() |= kILTokenPredicated;
    ILOperand& p = instruction.MutablePredicate();
    p = ILWithType(ILWithIndex(p, predicateRegister), kILRegPredicate);
    p = ILWithBit(p, kILSrcNegate, (flags & 2) != 0);
}

void CopiedPredicateSetter::Apply(ILInstruction& instruction) const {
    if (other == nullptr || !ILTokenBit(other->Token(), 15)) return;
    instruction.MutableToken() |= kILTokenPredicated;
    const ILOperand source = other->GetPredicate();
    ILOperand& p = instruction.MutablePredicate();
    p = ILWithType(ILWithIndex(p, ILOperandIndex(source)), kILRegPredicate);
    p = ILWithBit(p, kILSrcNegate, ILBit(source, kILSrcNegate) != ((flags & 2) != 0));
}

uint32_t SwizzleMaskFilter(uint32_t mask, uint32_t swizzle, uint32_t tableIndex) {
    static constexpr uint8_t kMaskTable[12] = {0x1, 0x2, 0x4, 0x8, 0x8, 0xC,
                                               0x4, 0x2, 0x7, 0x3, 0x1, 0xF};
    if (tableIndex >= 12) return 0;
    const uint32_t t = kMaskTable[tableIndex];
    uint32_t result = 0;
    for (uint32_t c = 0; c < 4; ++c)
        if (((mask >> c) & 1) != 0 && ((t >> ILSwizzleSelector(swizzle, c)) & 1) != 0)
            result |= 1u << c;
    return result;
}
