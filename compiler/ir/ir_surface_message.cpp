#include "compiler/ir/ir_surface_message.h"

#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/message_descriptor_setup.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kIROpcodeChannelIndexVector = 26;

}  // namespace

CompilerStatus SurfaceMessageInstruction::EmitPreSendSetup(IREmitter* irEmitter,
                                                           uint32_t descriptor, uint32_t limit) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    const uint32_t back = NeedsMaskSource() ? 2 : 1;
    if (emitter == nullptr || sourceCount < back) return kStatusFailed;
    return EmitMessageDescriptorSetup(emitter, this, HasIndexSource(), sourceCount - back, false, 0,
                                      descriptor, limit);
}

uint32_t SurfaceMessageInstruction::GetTypedControlBits(uint32_t mask) {
    uint32_t bits = ~mask & 15;
    if (programType == 2 && (channelGroup == 1 || channelGroup == 3)) bits += 0x20;
    return bits;
}

uint32_t SurfaceMessageInstruction::LaterTypedControlBits(uint32_t mask) const {
    const uint32_t bits = ~mask & 15;
    if (channelGroup > 3) return bits;
    const bool odd = channelGroup == 1 || channelGroup == 3;
    return bits + (odd && programType == 2 ? 32 : 16);
}

void SurfaceMessageInstruction::SetResourceClass(uint32_t value) {
    if (value == 5 || value == 19 || value == 20) resourceClass = value;
}

CompilerStatus SurfaceMessageInstruction::AllocateMessageOperands(uint32_t destinations,
                                                                  uint32_t payload, uint32_t each,
                                                                  bool index) {
    const uint32_t x = GetLeadingRegisterCount() != 0 && NeedsMaskSource() ? 1 : 0;
    const uint32_t f = index ? 1 : 0;
    destinationCount = static_cast<uint8_t>(destinations);
    sourceCount = static_cast<uint8_t>(payload + f + x);
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s < payload; ++s) Source(s).registerCount = static_cast<uint8_t>(each);
    if (f != 0) Source(payload).registerCount = 1;
    if (x != 0) Source(sourceCount - 1).registerCount = 1;
    return kStatusOk;
}

bool SurfaceMessageInstruction::PayloadSource(uint32_t c, uint32_t skip, uint32_t* source,
                                              uint32_t* reg) {
    const uint32_t l = GetLeadingRegisterCount();
    const uint32_t r = registersPerComponent;
    if (c < l || r == 0) return false;
    const uint32_t k = c - l, s = k / r + skip;
    if (s >= sourceCount || Source(s).IsImmediate() || Source(s).IsScalar()) return false;
    *source = s;
    *reg = k % r;
    return true;
}

uint32_t SurfaceMessageInstruction::MessageRegisterClass(bool payload, uint32_t c) {
    if (AllChannels()) return 1;
    if (payload) {
        if (!ReadsOldDestinationValue()) return 1;
        const uint32_t f = GetLeadingRegisterCount() != 0 ? 1 : 0;
        if (c < f) return 1;
        c -= f;
    }
    if (simdWidth == 8) return channelGroup <= 3 ? 2 + channelGroup : 1;
    if (simdWidth == 16) {
        if (channelGroup == 0) return 2 + (c & 1);
        if (channelGroup == 2) return 4 + (c & 1);
    }
    return 1;
}

CompilerStatus SurfaceMessageInstruction::CreateChannelIndexVector(
    SingleChannelLoweringCounters* counters, CompilerPlatformRecord platform, IRInstruction** m) {
    const CompilerStatus status =
        CreateKind0Instruction(arena, kIROpcodeChannelIndexVector, simdWidth,
                               static_cast<uint8_t>(registersPerComponent), m, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    (*m)->flags |= kInstructionAllChannels;
    if (registersPerComponent != 0 && (*m)->destinationCount != 0)
        (*m)->Destination(0).value = counters->TakeRegister();
    return status;
}

CompilerStatus SurfaceMessageInstruction::CreateReduction(
    uint32_t reductionOpcode, const IROperand& operand, bool immediateForm, IRInstruction* m,
    uint32_t maskRegister, SingleChannelLoweringCounters* counters, CompilerPlatformRecord platform,
    IRInstruction** a) {
    const uint8_t r = static_cast<uint8_t>(registersPerComponent);
    const CompilerStatus status =
        CreateKind16Instruction(arena, reductionOpcode, simdWidth, r, 0, a, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    IRInstruction* reduction = *a;
    reduction->channelGroup = channelGroup;
    reduction->flags |= kInstructionAllChannels;
    // The operand keeps its own form: an immediate stays an immediate.
    auto place = [&](uint32_t s, const IROperand& o) {
        if (s >= reduction->sourceCount) return;
        const uint8_t count = o.IsImmediate() ? 0 : reduction->Source(s).registerCount;
        reduction->Source(s) = o;
        reduction->Source(s).registerCount = count;
    };
    auto plain = [&](uint32_t s, uint32_t reg) {
        if (s >= reduction->sourceCount) return;
        IROperand& o = reduction->Source(s);
        o.value = reg;
        o.subRegister = 0;
        o.flags = 0;
    };
    if (m == nullptr) {
        place(0, operand);
    } else if (immediateForm) {
        plain(0, m->destinationCount != 0 ? m->Destination(0).value : 0);
        plain(1, maskRegister);
        place(2, operand);
    } else {
        place(0, operand);
        plain(1, m->destinationCount != 0 ? m->Destination(0).value : 0);
        plain(2, maskRegister);
    }
    for (uint32_t d = 0; d < reduction->destinationCount; ++d)
        reduction->Destination(d).value = counters->TakeRegister();
    return status;
}

void SurfaceMessageInstruction::TakeReducedOperand(uint32_t operandSource, IRInstruction* a) {
    IROperand& o = Source(operandSource);
    o.value = a->Destination(0).value;
    o.subRegister = 0;
    o.flags = 0;
    o.registerCount = static_cast<uint8_t>(registersPerComponent);
    singleChannel = 1;
    flags |= kInstructionAllChannels;
}
