#include "compiler/native/simd_sampler_instruction.h"

#include "compiler/ir/kind_encoding.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/message_encoding.h"

namespace {

constexpr uint32_t kSamplerTarget = 2;

// Message type and parameter count of the parameter-list opcodes.
struct SimdSamplerShape {
    uint32_t messageType = 0;
    uint32_t parameters = 0;
    bool split = false;
    bool forceHeader = false;
};

bool ShapeOf(uint32_t opcode, uint32_t c, bool extra, bool array, SimdSamplerShape* out) {
    SimdSamplerShape s;
    switch (opcode) {
        case 398:
            s = {7, c};
            break;
        case 399:
            s = {10, c};
            break;
        case 400:
            s = {7, c + 1};
            break;
        case 401:
            s = {7, c + 2};
            break;
        case 402:
            s = {0, c + (extra ? 1 : 0)};
            break;
        case 403:
            s = {1, c + 1 + (extra ? 1 : 0)};
            break;
        case 404: {
            uint32_t n = 3 * c - (array ? 2 : 0);
            if (extra) n += array ? 2 : 1;
            s = {4, n, true};
            break;
        }
        case 405:
            s = {2, c + 1};
            break;
        case 407:
            s = {3, c + 1 + (extra ? 1 : 0)};
            break;
        case 409:
            s = {5, c + 2, true};
            break;
        case 410:
            s = {6, c + 2, true};
            break;
        case 416:
            s = {12, c, true};
            break;
        case 417:
        case 418:
            s = {11, c, false, true};
            break;
        case 420:
            s = {8, c};
            break;
        case 421:
            s = {9, c};
            break;
        default:
            return false;
    }
    *out = s;
    return true;
}

// The bound of a run-time surface index: the texture range, or the image
// range for a message addressed in it.
uint32_t SendBound(NativeCodeEmitter* native, bool imageRange = false) {
    const EmitterLayoutRow* row = native->layoutRow;
    if (row == nullptr) return 0;
    if (!imageRange) return SurfaceIndexBound(*row);
    return row->rangeBLast >= row->baseB ? row->rangeBLast - row->baseB : 0;
}

}  // namespace

bool Kind18Instruction::IsOpcodeGroup9() {
    switch (opcode) {
        case 402:
        case 403:
        case 406:
        case 407:
        case 409:
        case 411:
        case 412:
        case 414:
        case 416:
        case 421:
            return true;
        default:
            return false;
    }
}

uint32_t Kind18Instruction::CountDestinationGroups() const {
    if (destinationCount > 0 && Destination(0).HasHalfFlag()) return 1;
    return simdWidth / 8u;
}

bool Kind18Instruction::NeedsHeader() {
    if (offsetU != 0 || offsetV != 0 || offsetR != 0 || IsPartialChannelMask(channelMask) ||
        opcode == 417 || opcode == 418 || HasGatherChannel())
        return true;
    return IsConditionalSend();
}

void Kind18Instruction::AdjustResponseLength(IREmitter* emitter, uint32_t* length) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (GetLeadingRegisterCount() == 0 || native == nullptr) return;
    NativeBackendContextView* context = native->GetBackendContext();
    if (context != nullptr && context->FullSamplerResponse()) return;
    if (destinationCount == 0 || Destination(0).HasHalfFlag() || simdWidth / 8u != 2) return;
    for (uint32_t c = 0; c < 4; ++c)
        if (((channelMask >> c) & 1) == 0 && *length >= 2) *length -= 2;
}

bool Kind18Instruction::IsSameOperation(IRInstruction* other) {
    if (other == nullptr || other->kindId != kindId) return false;
    auto* o = static_cast<Kind18Instruction*>(other);
    return o->CountDestinationGroups() == CountDestinationGroups() && o->flagA == flagA &&
           o->flagB == flagB && o->flagC == flagC && o->flagD == flagD &&
           o->surfaceIndex == surfaceIndex && o->samplerIndex == samplerIndex &&
           o->offsetU == offsetU && o->offsetV == offsetV && o->offsetR == offsetR &&
           o->channelMask == channelMask && o->UsesLayoutBaseB() == UsesLayoutBaseB();
}

CompilerStatus Kind18Instruction::Simplify(IRInstruction** replacement, IRUseDefTable* table,
                                           ConstantValueMap* map, SimplifyContext*) {
    *replacement = nullptr;
    if (tiedSourceCount != 0) return kStatusOk;
    const uint32_t count = sourceCount < 17 ? sourceCount : 17;
    uint32_t found[17] = {};
    uint32_t values[17] = {};
    CompilerStatus last = kStatusOk;
    for (uint32_t k = 0; k < count; ++k) {
        const IROperand& s = Source(k);
        if (s.IsImmediate()) {
            found[k] = 1;
            values[k] = s.value;
            continue;
        }
        last = GetSourceConstantValue(k, kIRTypeFloat, flagB != 0, flagA != 0, map, &found[k],
                                      &values[k]);
    }
    if (!StatusSucceeded(last)) return last;
    for (uint32_t k = count; k-- > 0;) {
        IROperand& s = Source(k);
        if (found[k] == 0 || s.IsImmediate()) continue;
        if (table != nullptr) KIND_TRY(UnregisterSourceUse(k, table));
        s.registerCount = 0;
        s.flags = static_cast<uint8_t>((s.flags & ~(kOperandAbsolute | kOperandNegate)) |
                                       kOperandImmediate);
        s.value = values[k];
    }
    return kStatusOk;
}

uint32_t Kind18Instruction::GetDestinationRegisterClass(uint32_t i, uint32_t offset) {
    const uint32_t e = IsFixedRegisterDestination(i) && GetLeadingRegisterCount() != 0 ? 1 : 0;
    if (AllChannels() || offset < e) return 1;
    const bool grouped = i < AllDestinationCount() && Destination(i).HasHalfFlag();
    if (!grouped) {
        if (simdWidth == 8) return channelGroup <= 3 ? 2u + channelGroup : 1u;
        if (simdWidth == 16) {
            const uint32_t low = (offset - e) % 2 == 0 ? 0 : 1;
            if (channelGroup == 0) return 2 + low;
            if (channelGroup == 2) return 4 + low;
        }
        return 1;
    }
    if (simdWidth == 8) return channelGroup <= 3 ? 6u + channelGroup : 1u;
    if (simdWidth == 16) {
        static const uint32_t kGroups[3] = {10, 1, 11};
        return channelGroup <= 2 ? kGroups[channelGroup] : 1u;
    }
    return 1;
}

bool Kind18Instruction::IsPureFullWriteComputation() {
    if (HasPartialWrite() || extraDestinationCount != 0) return false;
    if (IsPartialChannelMask(channelMask))
        return destinationCount > 0 && !Destination(0).HasHalfFlag() && simdWidth / 8u != 1;
    return IsPureComputation();
}

CompilerStatus Kind18Instruction::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || destinationCount == 0) return kStatusFailed;
    return opcode == kIROpcodeSimdSizeQuery ? EncodeSizeQuery(native) : EncodeParameterList(native);
}

CompilerStatus Kind18Instruction::EncodeSizeQuery(NativeCodeEmitter* native) {
    const uint32_t p = GetEmitDestinationRegister();
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(kOpMove);
    w->SetExecutionSize(3);
    w->SetMaskControl(1);
    w->SetDestinationRegister(kFileGeneral, p, 0, kTypeD);
    w->SetSourceImmediate(0, 0u, kTypeD);
    KIND_TRY(native->AppendInstruction(w->instruction));
    const uint32_t descriptor = native->DescriptorBuilder()->BuildSamplerDescriptor(
        1, 1, 0, 0, 10, samplerIndex, native->AddLayoutBaseG(surfaceIndex), 0, 0);
    const bool dynamic = NeedsPreSendSetup();
    native->NoteSamplerMessage(descriptor, dynamic && HasDynamicSamplerIndex());
    if (dynamic) KIND_TRY(EmitPreSendSetup(native, descriptor, SendBound(native)));
    NativeVectorInstructionWriter* v = native->VectorWriter();
    v->ResetToSend();
    v->SetOpcode(kOpSend);
    v->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    v->SetMaskControl(1);
    v->SetConditionOrFunction(kSamplerTarget);
    v->SetDestinationRegister(kFileGeneral, Destination(0).value, 0, kTypeUD);
    v->SetSourceRegister(0, kFileGeneral, p, 0, kTypeUD);
    SetSendDescriptor(v, native, dynamic, descriptor);
    return native->AppendInstruction(v->instruction);
}

CompilerStatus Kind18Instruction::EncodeParameterList(NativeCodeEmitter* native) {
    SimdSamplerShape shape;
    if (!ShapeOf(opcode, coordinateCount, extraParameter != 0, arrayFlag != 0, &shape))
        return kStatusFailed;
    SamplerMessageForm form;
    form.messageType = shape.messageType;
    form.parameters = shape.parameters;
    form.split = shape.split;
    form.forceHeader = shape.forceHeader;
    return EncodeSamplerMessageForm(native, form);
}

CompilerStatus Kind18Instruction::EncodeSamplerMessageForm(NativeCodeEmitter* native,
                                                           const SamplerMessageForm& shape) {
    const uint32_t w = simdWidth;
    if (w != 8 && w != 16) return kStatusFailed;
    const IROperand& result = Destination(0);
    const uint32_t n = result.HasHalfFlag() ? 1 : w / 8;
    uint32_t responseLength = 4 * n;
    const uint32_t r = w == 8 ? 1 : 2;
    const uint32_t payload = GetEmitDestinationRegister();
    uint32_t header = GetLeadingRegisterCount();
    if (shape.forceHeader) header = 1;
    if (header == 0 && NeedsHeader()) return kStatusFailed;
    uint32_t p = header != 0 ? 1 : 0;
    uint32_t simdMode = w == 8 ? 1 : 2;
    uint32_t q = w == 16 ? 2 : 0;
    uint32_t type = w == 16 ? kTypeUW : kTypeUD;
    uint32_t width = w;
    if (shape.split) {
        width = 8;
        simdMode = 1;
        type = kTypeUD;
        responseLength = opcode == 416 ? 5 * n : 4;
        q = (flags & 0x08) != 0 ? 1 : 0;
    }
    auto sourceOf = [&](uint32_t id) -> int32_t {
        for (uint32_t k = 0; k < sourceCount && k < kSamplerParameterSlots; ++k)
            if (sourceIds[k] == id) return static_cast<int32_t>(k);
        return -1;
    };
    // The last position worth sending: trailing zero immediates are dropped.
    int32_t last = static_cast<int32_t>(shape.parameters) - 1;
    for (uint32_t j = 0; j < kSamplerParameterSlots && payloadIds[j] != 0; ++j) {
        const int32_t k = sourceOf(payloadIds[j]);
        if (k < 0) continue;
        const IROperand& s = Source(static_cast<uint32_t>(k));
        if (!s.IsImmediate() || s.value != 0) last = static_cast<int32_t>(j);
    }
    if (last < static_cast<int32_t>(shape.minimumLast))
        last = static_cast<int32_t>(shape.minimumLast);
    NativeInstructionWriter* wr = native->RegionWriter();
    for (uint32_t j = 0;
         static_cast<int32_t>(j) <= last && j < kSamplerParameterSlots && payloadIds[j] != 0; ++j) {
        const int32_t k = sourceOf(payloadIds[j]);
        if (k < 0 || LacksContiguousTiedSources(p, r) != 0) {
            wr->ResetToNop();
            wr->SetOpcode(kOpMove);
            wr->SetExecutionSize(ExecutionSizeCodeForWidth(width));
            EncodeChannelControl(wr, q);
            wr->SetDestinationRegister(kFileGeneral, payload + p, 0, shape.moveType);
            if (k < 0) {
                wr->SetSourceImmediate(0, 0u, shape.moveType);
            } else {
                const bool reference = payloadIds[j] == kSamplerParameterReference;
                wr->SetSourceNegate(0, reference ? flagC : flagA);
                wr->SetSourceAbsolute(0, reference ? flagD : flagB);
                const IROperand& s = Source(static_cast<uint32_t>(k));
                if (s.IsImmediate()) {
                    wr->SetSourceImmediate(0, s.value, shape.moveType, KindPacking(s));
                } else {
                    wr->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(s.value),
                                          native->ElementOffset(s.value), shape.moveType);
                    if (s.IsScalar()) EncodeSourceRegion(wr, 0, 0, 1, 0);
                }
            }
            KIND_TRY(native->AppendInstruction(wr->instruction));
        }
        p += r;
    }
    if (header != 0) {
        const uint32_t index = shape.headerSource >= 0
                                   ? static_cast<uint32_t>(shape.headerSource)
                                   : shape.parameters + (HasDynamicSurfaceIndex() ? 1 : 0) +
                                         (HasDynamicSamplerIndex() ? 1 : 0);
        if (index >= sourceCount) return kStatusFailed;
        const IROperand& h = Source(index);
        wr->ResetToNop();
        wr->SetOpcode(kOpMove);
        wr->SetExecutionSize(3);
        wr->SetMaskControl(1);
        wr->SetDestinationRegister(kFileGeneral, payload, 0, kTypeUD);
        wr->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(h.value),
                              native->ElementOffset(h.value), kTypeUD);
        if (h.IsScalar()) EncodeSourceRegion(wr, 0, 0, 1, 0);
        KIND_TRY(native->AppendInstruction(wr->instruction));
        wr->ResetToNop();
        wr->SetOpcode(kOpMove);
        wr->SetExecutionSize(0);
        wr->SetMaskControl(1);
        wr->SetDestinationRegister(kFileGeneral, payload, 2, kTypeD);
        wr->SetSourceImmediate(0, GetHeaderWord2(native), kTypeD);
        KIND_TRY(native->AppendInstruction(wr->instruction));
    }
    AdjustResponseLength(native, &responseLength);
    const uint32_t table = opcode == 418       ? native->LayoutBindingIndex(0)
                           : UsesLayoutBaseB() ? native->AddLayoutBaseB(surfaceIndex)
                                               : native->AddLayoutBaseG(surfaceIndex);
    const uint32_t descriptor = native->DescriptorBuilder()->BuildSamplerDescriptor(
        p == 0 ? 1 : p, IsConditionalSend() ? 0 : responseLength, header, simdMode,
        shape.messageType, samplerIndex, table, result.Packing() == 1 ? 1 : 0, descriptorBit31);
    const bool dynamic = NeedsPreSendSetup();
    native->NoteSamplerMessage(descriptor, dynamic && HasDynamicSamplerIndex());
    if (dynamic)
        KIND_TRY(EmitPreSendSetup(native, descriptor,
                                  SendBound(native, opcode != 418 && UsesLayoutBaseB())));
    wr->ResetToSend();
    wr->SetOpcode(IsConditionalSend() ? kOpSendConditional : kOpSend);
    wr->SetExecutionSize(ExecutionSizeCodeForWidth(width));
    EncodeChannelControl(wr, q);
    if (GetAuxByte() != 0) wr->SetThreadControl(1);
    wr->SetConditionOrFunction(kSamplerTarget);
    if (IsConditionalSend())
        wr->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0, type);
    else
        wr->SetDestinationRegister(kFileGeneral, native->HardwareRegister(result.value), 0, type);
    wr->SetSourceRegister(0, kFileGeneral, payload, 0, type);
    SetSendDescriptor(wr, native, dynamic, descriptor);
    return native->AppendInstruction(wr->instruction);
}
