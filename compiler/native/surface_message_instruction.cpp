#include "compiler/native/surface_message_instruction.h"

namespace {

void ClearRegister(BitSet* set, const IROperand& o, uint32_t* changed) {
    if (!o.IsPresent() || o.IsImmediate() || !set->TestBit(o.value)) return;
    set->ClearBit(o.value);
    *changed = 1;
}

}  // namespace

uint32_t Kind42Instruction::ChannelCount() const {
    uint32_t n = 0;
    for (uint32_t c = 0; c < 4; ++c) n += (wordC >> c) & 1;
    return n;
}

CompilerStatus Kind42Instruction::SetupSurfaceOperands(uint32_t size, uint32_t) {
    wordD = size;
    const uint32_t n = ChannelCount();
    const uint8_t s = static_cast<uint8_t>(size);
    if (opcode == kIROpcodeSurfaceQuery) {
        sourceCount = 2;
        destinationCount = 1;
    } else if (opcode == kIROpcodeSurfaceReadMessage) {
        extraSourceCount = extraSources;
        sourceCount = 3;
        destinationCount = static_cast<uint8_t>(n);
    } else if (opcode == kIROpcodeSurfaceWriteMessage) {
        extraSourceCount = extraSources;
        sourceCount = static_cast<uint8_t>(n + 3);
    } else if (opcode == 874 || opcode == 880) {
        // Loads with three scalar sources after the header, surface and
        // address.
        sourceCount = 6;
        destinationCount = static_cast<uint8_t>(n);
    } else if (opcode == 875 || opcode == 881) {
        sourceCount = static_cast<uint8_t>(n + 6);
    } else if (IsReadModifyWrite()) {
        if (extraSources != 0 || n != 1) return kStatusFailed;
        sourceCount = 5;
        destinationCount = 1;
    } else {
        return kStatusFailed;
    }
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t i = 0; i < AllSourceCount(); ++i) Source(i).registerCount = i == 0 ? 1 : s;
    for (uint32_t d = 0; d < destinationCount; ++d) Destination(d).registerCount = s;
    return status;
}

void Kind42Instruction::PropagateRegisterSet(BitSet* set, uint32_t* changed) {
    if (opcode == kIROpcodeSurfaceReadMessage) {
        if (sourceCount > 0) ClearRegister(set, Source(0), changed);
        return;
    }
    const bool write = opcode == kIROpcodeSurfaceWriteMessage;
    if (!write && (!IsReadModifyWrite() || opcode == 822)) {
        IRInstruction::PropagateRegisterSet(set, changed);
        return;
    }
    if (sourceCount > 0) ClearRegister(set, Source(0), changed);
    const uint32_t n = write ? ChannelCount() : 2;
    for (uint32_t i = 3; i < n + 3 && i < sourceCount; ++i) ClearRegister(set, Source(i), changed);
}

CompilerStatus Kind42Instruction::MarkFlagUnlessSourceInSet(const BitSet& set) {
    if (opcode != kIROpcodeSurfaceReadMessage && opcode != kIROpcodeSurfaceWriteMessage)
        return kStatusFailed;
    const bool inSet = sourceCount > 2 && Source(2).IsPresent() && Source(2).value < set.Size() &&
                       set.TestBit(Source(2).value);
    if (!inSet) flag = 1;
    return kStatusOk;
}

void Kind42Instruction::ConvertToScalar(uint32_t keepRegister) {
    for (uint32_t d = 0; d < AllDestinationCount(); ++d)
        if (Destination(d).registerCount >= 2) Destination(d).registerCount = 1;
    for (uint32_t i = 0; i < extraSourceCount; ++i)
        if (ExtraSource(i).registerCount >= 2) ExtraSource(i).registerCount = 1;
    for (uint32_t i = 0; i < sourceCount; ++i) {
        const IROperand& s = Source(i);
        if (s.IsPresent() && s.value != keepRegister) SetSourceRegister(i, s.value, s.subRegister);
    }
    flags |= kInstructionAllChannels;
    simdWidth = 8;
    wordD = 1;
    scalarFlag = 2;
}
