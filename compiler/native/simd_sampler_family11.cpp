// The sampler messages of core families 11 and 12: the messages with a
// header built in the payload (643-650), the later header control word, and
// family 12's parameter layouts of 400 and the level-zero forms 424-429.
#include <initializer_list>
#include <vector>

#include "compiler/ir/native_sequence.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/simd_sampler_instruction.h"

namespace {

// The shared function of the sampler.
constexpr uint32_t kSamplerTarget = 2;
constexpr uint32_t kHeaderElement2 = 0xD000;

struct BuiltHeaderMessage {
    uint32_t components;  // response registers per channel group
    uint32_t shape;       // of the sampler parameter word
    uint32_t group;
};

BuiltHeaderMessage BuiltHeaderMessageOf(uint32_t opcode) {
    switch (opcode) {
        case 643:
            return {4, 1, 0};
        case 644:
            return {8, 3, 0};
        case 645:
            return {1, 5, 0};
        case 646:
            return {1, 4, 0};
        case 647:
            return {1, 2, 2};
        case 648:
            return {4, 7, 2};
        default:  // 649, 650
            return {2, 6, 2};
    }
}

void SetCodes(uint32_t* table, std::initializer_list<uint32_t> codes) {
    uint32_t k = 0;
    for (uint32_t code : codes) table[k++] = code;
}

}  // namespace

bool Kind18Instruction11::NeedsHeader() {
    return HasBuiltHeader(opcode) || Kind18Instruction9::NeedsHeader();
}

CompilerStatus Kind18Instruction11::Setup(uint32_t r) {
    if (!HasBuiltHeader(opcode)) return Kind18Instruction9::Setup(r);
    for (uint32_t k = 0; k < kSamplerParameterSlots; ++k) sourceIds[k] = payloadIds[k] = 0;
    sourceIds[0] = payloadIds[0] = 1;
    sourceIds[1] = 2;
    headerFlag = 1;
    return AllocateMessageOperands(r, 2, BuiltHeaderMessageOf(opcode).components, 1);
}

CompilerStatus Kind18Instruction11::Encode(IREmitter* emitter) {
    if (!HasBuiltHeader(opcode)) return Kind18Instruction9::Encode(emitter);
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || GetLeadingRegisterCount() == 0) return kStatusFailed;
    return EncodeBuiltHeaderMessage(native);
}

CompilerStatus Kind18Instruction11::EncodeBuiltHeaderMessage(NativeCodeEmitter* native) {
    if ((simdWidth != 8 && simdWidth != 16) || destinationCount < 2 || sourceCount < 2)
        return kStatusFailed;
    NativeSequence q(this, native);
    const uint32_t h = q.Reg(Destination(1));
    const BuiltHeaderMessage m = BuiltHeaderMessageOf(opcode);
    // One channel of the header, whatever the channel mask.
    auto element = [&](uint32_t reg, uint32_t e, auto&& source) {
        q.Begin(kOpMove, 0, 0);
        q.w->SetMaskControl(1);
        q.Dst(reg, e, kTypeUD);
        source();
        return q.Append();
    };
    auto immediate = [&](uint32_t value) { return [&q, value] { q.SrcImm(0, value, kTypeUD); }; };
    auto operand = [&](uint32_t s) {
        return [&q, this, s] { q.SrcOperand(0, Source(s), kTypeUD); };
    };
    if (sourceCount > 2 && (flags & kInstructionAllChannels) != 0 &&
        (Source(2).flags & kOperandScalar) == 0) {
        q.Begin(kOpMove, 3, 0);
        q.w->SetMaskControl(1);
        q.Dst(h, 0, kTypeUD);
        q.SrcOperand(0, Source(2), kTypeUD);
        KIND_TRY(q.Append());
    }
    KIND_TRY(element(h, 2, immediate(kHeaderElement2)));
    if (opcode == 648 || opcode == 649) KIND_TRY(element(h + 1, 0, immediate(0)));
    KIND_TRY(element(h + 1, 1, immediate(0)));
    KIND_TRY(element(h + 1, 2, operand(0)));
    KIND_TRY(element(h + 1, 3, operand(1)));
    SendDescriptorBuilder* builder = native->DescriptorBuilder();
    KIND_TRY(
        element(h + 1, 7, immediate(builder->BuildSamplerHeaderWord(m.shape, 1, m.group, 0, 1))));
    const uint32_t descriptor =
        builder->BuildSamplerDescriptor(Destination(1).registerCount, Destination(0).registerCount,
                                        1, 3, 11, samplerIndex, surfaceIndex, 0, 0);
    native->NoteSamplerMessage(descriptor, false);
    q.w->ResetToSend();
    q.w->SetOpcode(kOpSend);
    q.w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    q.w->SetMaskControl(1);
    q.w->SetChannelQuarter(channelGroup);
    q.w->SetConditionOrFunction(kSamplerTarget);
    q.w->SetDestinationRegister(kFileGeneral, q.Reg(Destination(0)), 0, kTypeUW);
    q.w->SetSourceRegister(0, kFileGeneral, h, 0, kTypeUD);
    q.w->SetSourceImmediate(1, descriptor, kTypeUD);
    return q.Append();
}

uint32_t Kind18Instruction11::LaterHeaderControlWord(IREmitter* emitter) {
    uint32_t word = (offsetR & 15) | ((offsetV & 15) << 4) | ((offsetU & 15) << 8);
    word |= (~static_cast<uint32_t>(channelMask) & 15) << 12;
    if (HasGatherComponent()) word |= (GetGatherComponent() & 3) << 16;
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (headerBinding != 0 && native != nullptr) word |= native->LayoutBindingIndex(0) << 24;
    return word;
}

void Kind18Instruction12::AdjustResponseLength(IREmitter* emitter, uint32_t* length) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    NativeBackendContextView* context = native != nullptr ? native->GetBackendContext() : nullptr;
    if ((context != nullptr && context->FullSamplerResponse()) || CountDestinationGroups() != 2)
        return;
    for (uint32_t c = 0; c < 4; ++c)
        if (((channelMask >> c) & 1) == 0 && *length >= 2) *length -= 2;
}

CompilerStatus Kind18Instruction12::Setup(uint32_t u) {
    if (opcode != 400 && (opcode < 424 || opcode > 429)) return Kind18Instruction11::Setup(u);
    for (uint32_t k = 0; k < kSamplerParameterSlots; ++k) sourceIds[k] = payloadIds[k] = 0;
    headerFlag = 1;
    uint32_t* first = sourceIds;
    uint32_t* second = payloadIds;
    const uint32_t d = coordinateCount;
    uint32_t count = d + 1;
    switch (opcode) {
        case 400:
            if (d == 1) {
                SetCodes(first, {1, 16});
                SetCodes(second, {1, 2, 16});
                count = 2;
            } else if (d == 2) {
                SetCodes(first, {1, 2, 16});
                SetCodes(second, {1, 2, 16});
                count = 3;
            } else if (d == 3) {
                SetCodes(first, {1, 2, 3, 16});
                SetCodes(second, {1, 2, 16, 3});
                count = 4;
            }
            break;
        case 424:
        case 426:
            first[0] = second[0] = 1;
            for (uint32_t k = 1; k < d && k < (opcode == 424 ? 4u : 3u); ++k)
                first[k] = second[k] = k + 1;
            count = d;
            break;
        case 425:
            for (uint32_t k = 0; k < d && k < 4; ++k) first[k] = k + 1;
            if (d < kSamplerParameterSlots) first[d] = 8;
            second[0] = 8;
            for (uint32_t k = 1; k <= d && k <= 4; ++k) second[k] = k;
            break;
        case 427:
        case 428: {
            // Coordinates, then the three offsets first in the payload; 428
            // adds the level.
            std::vector<uint32_t> coordinates = {1, 2};
            if (d == 3) coordinates.push_back(3);
            std::vector<uint32_t> sources = coordinates, payload = {5, 6, 7};
            sources.insert(sources.end(), {5, 6, 7});
            payload.insert(payload.end(), coordinates.begin(), coordinates.end());
            if (opcode == 428 && (d == 2 || d == 3)) {
                sources.push_back(16);
                payload.push_back(16);
            }
            if (d != 2 && d != 3) sources.resize(2);
            for (uint32_t k = 0; k < sources.size(); ++k) first[k] = sources[k];
            for (uint32_t k = 0; k < payload.size(); ++k) second[k] = payload[k];
            count = d + (opcode == 428 ? 4 : 3);
            break;
        }
        case 429:
            if (d == 2) {
                SetCodes(first, {1, 2, 16});
            } else if (d == 3) {
                SetCodes(first, {1, 2, 3, 16});
            } else {
                SetCodes(first, {1, 2});
            }
            for (uint32_t k = 0; k < kSamplerParameterSlots; ++k) second[k] = first[k];
            break;
    }
    return AllocateMessageOperands(u, count, 4, count);
}

CompilerStatus Kind18Instruction12::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    const uint32_t d = coordinateCount;
    const bool header = GetLeadingRegisterCount() != 0;
    if (native == nullptr && opcode >= 424 && opcode <= 429) return kStatusFailed;
    switch (opcode) {
        case 424:
            return EncodeSamplerMessage(native, 0x18, d, header);
        case 425:
            return EncodeSamplerMessage(native, 0x19, d + 1, header);
        case 426:
            return EncodeSamplerMessage(native, 0x1A, d, header);
        case 427:
            return EncodeSamplerMessage(native, 0x1C, d + 3, header);
        case 428:
            return EncodeSamplerMessage(native, 0x1C, d + 4, header);
        case 429:
            return EncodeSamplerMessage(native, 0x1D, d + 1, header);
        default:
            return Kind18Instruction11::Encode(emitter);
    }
}

CompilerStatus Kind18Instruction12::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                             ConstantValueMap* map, SimplifyContext* context) {
    const CompilerStatus status = Kind18Instruction11::Simplify(replacement, table, map, context);
    if (!StatusSucceeded(status) || *replacement != nullptr || tiedSourceCount != 0) return status;
    const uint32_t newOpcode = opcode == 405 ? 424 : opcode == 410 ? 425 : opcode == 400 ? 426 : 0;
    if (newOpcode == 0 || sourceCount == 0) return status;
    const uint32_t level = GetLastParameterSourceIndex();
    if (level >= sourceCount || !Source(level).IsImmediate() || Source(level).value != 0)
        return status;
    return RebuildAtLevelZero(newOpcode, level, replacement);
}

CompilerStatus Kind18Instruction12::RebuildAtLevelZero(uint32_t newOpcode, uint32_t level,
                                                       IRInstruction** replacement) {
    SimdSamplerArguments a;
    a.coordinateCount = coordinateCount;
    a.extraParameter = extraParameter;
    a.arrayFlag = arrayFlag;
    a.offsetU = offsetU;
    a.offsetV = offsetV;
    a.offsetR = offsetR;
    a.auxiliaryByte = auxiliaryByte;
    SamplerSourceFlags sources;
    sources.surfaceIndexSource = surfaceIndexSource;
    sources.samplerIndexSource = samplerIndexSource;
    sources.gatherComponentFlag = gatherComponentFlag;
    sources.gatherComponent = gatherComponent;
    const uint32_t unit = Source(0).registerCount != 0 ? Source(0).registerCount : simdWidth / 8u;
    Kind18Instruction* made = nullptr;
    const CompilerStatus status =
        CreateKind18Instruction(arena, newOpcode, simdWidth, a, sources, unit, platform, &made);
    if (!StatusSucceeded(status) || made == nullptr) return status & ~1u;
    auto* n = static_cast<Kind18Instruction12*>(made);
    n->channelGroup = channelGroup;
    n->flags = flags;
    n->flagA = flagA;
    n->flagB = flagB;
    n->flagC = flagC;
    n->flagD = flagD;
    n->channelMask = channelMask;
    n->samplerIndex = samplerIndex;
    n->layoutBaseB = layoutBaseB;
    n->extraFlag = extraFlag;
    n->optionA = optionA;
    n->optionB = optionB;
    n->headerBinding = headerBinding;
    n->surfaceIndex = surfaceIndex;
    // Every source but the level, in order: the parameters, the index
    // sources and the header keep their places relative to each other.
    uint32_t next = 0;
    for (uint32_t s = 0; s < sourceCount && next < n->sourceCount; ++s)
        if (s != level) TakeOperandKeepingCount(n->Source(next++), Source(s));
    for (uint32_t d = 0; d < destinationCount && d < n->destinationCount; ++d)
        TakeOperandKeepingCount(n->Destination(d), Destination(d));
    for (uint32_t e = 0; e < extraDestinationCount && e < n->extraDestinationCount; ++e)
        n->ExtraDestination(e) = ExtraDestination(e);
    *replacement = n;
    return status;
}
