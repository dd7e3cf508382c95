#include "compiler/ir/message_descriptor_setup.h"

#include <algorithm>

#include "compiler/ir/native_sequence.h"
#include "compiler/native/encoding_constants.h"

namespace {

// Less than: SEL keeps the smaller value.
constexpr uint32_t kSamplerBits = 0xF00;

}  // namespace

CompilerStatus EmitMessageDescriptorSetup(NativeCodeEmitter* emitter, IRInstruction* instruction,
                                          bool indexPresent, uint32_t indexSource,
                                          bool samplerPresent, uint32_t samplerSource,
                                          uint32_t descriptor, uint32_t limit) {
    if (indexPresent && instruction->Source(indexSource).IsImmediate()) {
        // The low byte wraps without a carry into the sampler bits.
        const uint32_t v = std::min(instruction->Source(indexSource).value, limit);
        descriptor = (descriptor & ~0xFFu) | (((descriptor & 0xFF) + v) & 0xFF);
        indexPresent = false;
    }
    if (samplerPresent && instruction->Source(samplerSource).IsImmediate()) {
        const uint32_t v = instruction->Source(samplerSource).value;
        descriptor =
            (descriptor & ~kSamplerBits) | ((v + (descriptor & kSamplerBits)) & kSamplerBits);
        samplerPresent = false;
    }
    NativeSequence q(instruction, emitter);
    auto begin = [&](uint32_t opcode) {
        q.Begin(opcode, 0, 0);
        q.FullMask();
    };
    auto toAddress = [&]() { q.DstArch(kArchAddress, 0, kTypeUD); };
    // An index register may be the upper half of its hardware register.
    auto element = [&](const IROperand& o) {
        return emitter->ElementOffset(o.value) + (o.subRegister & 0x7F);
    };
    // The sampler value, masked to its bits, into a0.0.
    auto maskedSampler = [&]() {
        begin(kOpAnd);
        toAddress();
        const IROperand& s = instruction->Source(samplerSource);
        q.SrcScalar(0, q.Reg(s), element(s), kTypeUD);
        q.SrcImm(1, kSamplerBits, kTypeUD);
        return q.Append();
    };
    if (!indexPresent && !samplerPresent) {
        q.Begin(kOpMove, 0, 0);
        q.Mask(1);
        toAddress();
        q.SrcImm(0, descriptor, kTypeUD);
        return q.Append();
    }
    if (!indexPresent) {
        if (!StatusSucceeded(maskedSampler())) return q.status;
        begin(kOpAdd);
        toAddress();
        q.SrcArch(0, kArchAddress, 0, kTypeUD);
        q.SrcImm(1, descriptor, kTypeUD);
        return q.Append();
    }
    begin(kOpSelect);
    q.w->SetFlagRegister(0);
    q.w->SetConditionOrFunction(kConditionLess);
    q.DstArch(kArchAccumulator, 0, kTypeUD);
    const IROperand& index = instruction->Source(indexSource);
    q.SrcScalar(0, q.Reg(index), element(index), kTypeUD);
    q.SrcImm(1, limit, kTypeUD);
    if (!StatusSucceeded(q.Append())) return q.status;
    if (samplerPresent) {
        if (!StatusSucceeded(maskedSampler())) return q.status;
        begin(kOpAdd);
        q.DstArch(kArchAccumulator, 0, kTypeUD);
        q.SrcArch(0, kArchAccumulator, 0, kTypeUD);
        q.SrcArch(1, kArchAddress, 0, kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    begin(kOpAdd);
    toAddress();
    q.SrcArch(0, kArchAccumulator, 0, kTypeUD);
    q.SrcImm(1, descriptor, kTypeUD);
    return q.Append();
}

CompilerStatus EmitClampedSurfaceDescriptor(NativeCodeEmitter* emitter, IRInstruction* instruction,
                                            uint32_t source, uint32_t descriptor) {
    const uint32_t size = emitter->GetLayoutTableSize();
    return EmitMessageDescriptorSetup(emitter, instruction, true, source, false, 0, descriptor,
                                      size != 0 ? size - 1 : 0);
}

uint32_t PreSendLimitRangeB(const EmitterLayoutRow& row, uint32_t bindingIndex) {
    const int64_t span = int64_t{row.rangeBLast} - row.baseB;
    const int64_t limit = span - (int64_t{bindingIndex} - row.baseB);
    return limit < 0 ? 0 : static_cast<uint32_t>(std::min<int64_t>(limit, UINT32_MAX));
}

uint32_t PreSendLimitRangeG(const EmitterLayoutRow& row) {
    return SurfaceIndexBound(row);
}
