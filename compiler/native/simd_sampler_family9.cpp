// The sampler messages of core families 9 and 10: the parameter layout of
// every opcode, the operand set-up, the family's own message encodings, the
// header control word and the pre-send set-up of dynamic indices.
#include "compiler/ir/message_descriptor_setup.h"
#include "compiler/ir/value_sets.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/simd_sampler_instruction.h"

namespace {

// A zero-terminated list of parameter codes.
struct CodeList {
    uint8_t codes[kSamplerParameterSlots] = {};
    uint32_t size = 0;
    void Add(uint32_t code) {
        if (size < kSamplerParameterSlots) codes[size++] = static_cast<uint8_t>(code);
    }
    void Coordinates(uint32_t n) {
        for (uint32_t c = 1; c <= n && c <= 4; ++c) Add(c);
    }
};

struct SamplerLayout {
    CodeList payload;
    CodeList sources;
    uint32_t b = 0;  // parameter sources
    uint32_t c = 4;  // response components
    uint32_t d = 0;  // payload components
    bool noHeader = false;
};

// The derivative layout of 404 (and 438): each coordinate followed by its
// pair; with the variant flag the last coordinate's pair is left out for
// two and three coordinates.
void DerivativeLayout(uint32_t n, bool variant, SamplerLayout* l) {
    static const uint8_t kOrder[10] = {1, 9, 10, 2, 11, 12, 3, 13, 14, 4};
    const uint32_t count = n >= 4 ? 10 : (variant && (n == 2 || n == 3) ? 3 * n - 2 : 3 * n);
    for (uint32_t i = 0; i < count; ++i) l->payload.Add(kOrder[i]);
    l->sources.Coordinates(n);
    if (n >= 4) {
        for (uint32_t code = 9; code <= 14; ++code) l->sources.Add(code);
        return;
    }
    // The pairs listed above: first members, then second members.
    const uint32_t pairs = variant && (n == 2 || n == 3) ? n - 1 : n;
    for (uint32_t k = 0; k < pairs; ++k) l->sources.Add(9 + 2 * k);
    for (uint32_t k = 0; k < pairs; ++k) l->sources.Add(10 + 2 * k);
}

// The layout of an opcode for n coordinates, the optional-parameter flag f
// and the variant flag g; false for an opcode outside the kind.
bool LayoutOf(uint32_t opcode, uint32_t n, bool f, bool g, SamplerLayout* l) {
    switch (opcode) {
        case 398:
            l->payload.Add(1);
            if (n >= 2) {
                l->payload.Add(16);
                l->payload.Add(2);
            }
            if (n >= 3) l->payload.Add(3);
            l->sources.Coordinates(n);
            if (f) l->sources.Add(16);
            l->b = n + (f ? 1 : 0);
            break;
        case 399:
            l->payload.Add(16);
            l->sources.Add(16);
            l->b = n;
            break;
        case 400:
            l->payload.Add(1);
            l->payload.Add(16);
            if (n >= 2) l->payload.Add(2);
            if (n >= 3) l->payload.Add(3);
            if (n != 4) {
                l->sources.Coordinates(n);
                l->sources.Add(16);
            }
            l->b = n + 1;
            break;
        case 401:
            for (uint32_t code : {5u, 6u, 1u, 2u}) l->payload.Add(code);
            if (n >= 3) l->payload.Add(3);
            if (n <= 3) {
                l->sources.Coordinates(n < 2 ? 2 : n);
                l->sources.Add(5);
                l->sources.Add(6);
            }
            l->b = n + 2;
            break;
        case 402:
        case 420:
            l->payload.Coordinates(n);
            if (f) l->payload.Add(16);
            if (opcode == 402) {
                l->sources.Coordinates(n);
                if (f) l->sources.Add(16);
                l->b = n + (f ? 1 : 0);
            } else {
                if (n != 1) l->sources.Coordinates(n);
                l->b = n;
            }
            break;
        case 403:
        case 405:
            l->payload.Add(6);
            l->payload.Coordinates(n);
            l->sources.Coordinates(n);
            l->sources.Add(6);
            if (opcode == 403 && f) {
                l->payload.Add(16);
                l->sources.Add(16);
            }
            l->b = n + 1 + (opcode == 403 && f ? 1 : 0);
            break;
        case 404:
            DerivativeLayout(n, g, l);
            l->b = g ? 3 * n - 2 : 3 * n;
            break;
        case 407:
        case 433:
        case 439:
            l->payload.Add(8);
            l->payload.Coordinates(n);
            if (opcode != 433 || n != 1) {
                l->sources.Coordinates(n);
                l->sources.Add(8);
            }
            l->b = n + 1;
            if (opcode != 433) l->d = 6;
            break;
        case 409:
        case 410:
        case 440:
        case 441:
            l->payload.Add(8);
            l->payload.Add(7);
            l->payload.Coordinates(n);
            l->sources.Coordinates(n);
            l->sources.Add(8);
            l->sources.Add(7);
            l->b = n + 2;
            break;
        case 416:
        case 421:
            l->payload.Coordinates(n);
            l->sources.Coordinates(n);
            l->b = n;
            if (opcode == 416) l->c = 5;
            break;
        case 434:
        case 435: {
            const bool reference = opcode == 435;
            if (reference) l->payload.Add(8);
            l->payload.Add(1);
            if (n >= 2)
                for (uint32_t code : {2u, 6u, 7u}) l->payload.Add(code);
            if (n >= 3) l->payload.Add(3);
            if (n == 2 || n == 3) {
                l->sources.Coordinates(n);
                l->sources.Add(6);
                l->sources.Add(7);
                if (reference) l->sources.Add(8);
            }
            l->b = n + (reference ? 3 : 2);
            break;
        }
        case 436:
            l->payload.Coordinates(n < 3 ? n : 3);
            if (n <= 3) l->sources.Coordinates(n);
            l->b = n;
            l->d = 3;
            break;
        case 438:
            l->payload.Add(8);
            {
                SamplerLayout derivative;
                DerivativeLayout(n, g, &derivative);
                for (uint32_t i = 0; i < derivative.payload.size; ++i)
                    l->payload.Add(derivative.payload.codes[i]);
                l->sources = derivative.sources;
            }
            l->sources.Add(8);
            l->b = g ? 3 * n - 1 : 3 * n + 1;
            break;
        case 423:
            l->c = 1;
            l->d = 1;
            l->noHeader = true;
            return true;
        default:
            // The opcodes without a parameter list keep no parameters.
            if (!Between(opcode, 398, 441)) return false;
            return true;
    }
    if (l->d == 0) l->d = l->b;
    return true;
}

}  // namespace

CompilerStatus Kind18Instruction9::Setup(uint32_t r) {
    for (uint32_t k = 0; k < kSamplerParameterSlots; ++k) sourceIds[k] = payloadIds[k] = 0;
    headerFlag = 1;
    SamplerLayout l;
    if (!LayoutOf(opcode, coordinateCount, extraParameter != 0, arrayFlag != 0, &l))
        return kStatusFailed;
    if (l.noHeader) {
        headerFlag = 0;
        flags |= kInstructionAllChannels;
    }
    for (uint32_t k = 0; k < l.payload.size; ++k) payloadIds[k] = l.payload.codes[k];
    for (uint32_t k = 0; k < l.sources.size; ++k) sourceIds[k] = l.sources.codes[k];
    return AllocateMessageOperands(r, l.b, l.c, l.d);
}

CompilerStatus Kind18Instruction9::AllocateMessageOperands(uint32_t r, uint32_t b, uint32_t c,
                                                           uint32_t d) {
    const uint32_t h = headerFlag != 0 ? 1 : 0;
    const uint32_t index = (surfaceIndexSource != 0 ? 1 : 0) + (samplerIndexSource != 0 ? 1 : 0);
    destinationCount = 2;
    sourceCount = static_cast<uint8_t>(b + index + h);
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s < sourceCount; ++s)
        Source(s).registerCount = static_cast<uint8_t>(s < b ? r : 1);
    Destination(0).registerCount = static_cast<uint8_t>(c * r);
    const uint32_t payload = h + d * r;
    Destination(1).registerCount = static_cast<uint8_t>(payload);
    operandSize = static_cast<uint8_t>(payload);
    return status;
}

CompilerStatus Kind18Instruction9::EmitPreSendSetup(IREmitter* irEmitter, uint32_t descriptor,
                                                    uint32_t limit) {
    NativeCodeEmitter* native = NativeEmitterOf(irEmitter);
    const uint32_t s = sourceCount;
    const bool surface = HasSurfaceIndexSource(), sampler = HasSamplerIndexSource();
    const uint32_t need = (surface ? 1 : 0) + (sampler ? 1 : 0) + 1;
    if (native == nullptr || s < need) return kStatusFailed;
    return EmitMessageDescriptorSetup(native, this, surface, s - (sampler ? 3 : 2), sampler, s - 2,
                                      descriptor, limit);
}

bool Kind18Instruction9::IsSameOperation(IRInstruction* other) {
    if (other == nullptr || other->kindId != kindId || !other->IsKind18Instruction()) return false;
    if ((opcode == 420 || Between(opcode, 433, 435)) && HasGatherComponent()) {
        auto* o = static_cast<Kind18Instruction*>(other);
        if (o->GetGatherChannel() != GetGatherComponent()) return false;
    }
    return Kind18Instruction::IsSameOperation(other);
}

bool Kind18Instruction9::FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                                 uint32_t* reg) {
    const uint32_t l = GetLeadingRegisterCount();
    const uint32_t g = simdWidth / 8u;
    if (d != 1 || c < l || g == 0) return false;
    const uint32_t k = c - l, slot = k / g;
    // The slot must lie in the payload list, before its end.
    for (uint32_t j = 0; j <= slot; ++j)
        if (j >= kSamplerParameterSlots || payloadIds[j] == 0) return false;
    const uint32_t code = payloadIds[slot];
    for (uint32_t j = 0; j < sourceCount && j < kSamplerParameterSlots; ++j) {
        if (sourceIds[j] != code) continue;
        if (Source(j).IsImmediate() || Source(j).IsScalar()) return false;
        *source = j;
        *reg = k % g;
        return true;
    }
    return false;
}

uint32_t Kind18Instruction9::GetHeaderControlWord(IREmitter* emitter) {
    uint32_t word = (offsetR & 15) | ((offsetV & 15) << 4) | ((offsetU & 15) << 8);
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    NativeBackendContextView* context = native != nullptr ? native->GetBackendContext() : nullptr;
    if (context == nullptr || !context->FullSamplerResponse())
        word |= (~static_cast<uint32_t>(channelMask) & 15) << 12;
    if (HasGatherComponent()) word |= (GetGatherComponent() & 3) << 16;
    return word;
}

uint32_t Kind18Instruction9::GetLastParameterSourceIndex() {
    if (opcode != 400 && opcode != 405 && opcode != 410) return 0;
    const uint32_t skip = (GetLeadingRegisterCount() != 0 ? 1 : 0) +
                          (samplerIndexSource != 0 ? 1 : 0) + (surfaceIndexSource != 0 ? 1 : 0);
    return sourceCount > skip ? sourceCount - 1u - skip : 0;
}

CompilerStatus Kind18Instruction9::EncodeSamplerMessage(NativeCodeEmitter* native,
                                                        uint32_t messageType, uint32_t parameters,
                                                        bool header) {
    SamplerMessageForm form;
    form.messageType = messageType;
    form.parameters = parameters;
    form.moveType = kTypeF;
    form.headerSource = header && sourceCount != 0 ? static_cast<int32_t>(sourceCount) - 1 : -1;
    form.minimumLast = Between(opcode, 439, 441) ? 1 : 0;
    return EncodeSamplerMessageForm(native, form);
}

CompilerStatus Kind18Instruction9::Encode(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    const uint32_t l = GetLeadingRegisterCount();
    if (l == 0 && NeedsHeader()) return kStatusFailed;
    const uint32_t n = coordinateCount;
    const bool header = l != 0;
    switch (opcode) {
        case 401:
            return EncodeSamplerMessage(native, 30, n + 2, header);
        case 409:
        case 440:
            return EncodeSamplerMessage(native, 5, n + 2, header);
        case 410:
        case 441:
            return EncodeSamplerMessage(native, 6, n + 2, header);
        case 420:
            return EncodeSamplerMessage(native, 8, n, header);
        case 433:
            return EncodeSamplerMessage(native, 16, n + 1, header);
        case 434:
            return EncodeSamplerMessage(native, 17, n + 2, header);
        case 435:
            return EncodeSamplerMessage(native, 18, n + 3, header);
        case 436:
            return EncodeSamplerMessage(native, 29, n, header);
        case 438:
            return EncodeSamplerMessage(native, 20, arrayFlag != 0 ? 3 * n - 1 : 3 * n + 1, header);
        case 439:
            return EncodeSamplerMessage(native, 3, n + 1, header);
        default:
            return Kind18Instruction::Encode(emitter);
    }
}

CompilerStatus CreateKind18Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       const SimdSamplerArguments& arguments,
                                       const SamplerSourceFlags& sources,
                                       uint32_t registersPerComponent,
                                       CompilerPlatformRecord platform, Kind18Instruction** out) {
    *out = nullptr;
    Kind18Instruction* instruction = nullptr;
    switch (platform.CoreFamily()) {
        case 9:
        case 10:
            instruction = NewArenaInstruction<Kind18Instruction9>(arena, opcode, simdWidth,
                                                                  arguments, sources, platform);
            break;
        case 11:
            if (platform.ProductCode() == 17)
                instruction = NewArenaInstruction<Kind18Instruction11Product17>(
                    arena, opcode, simdWidth, arguments, sources, platform);
            else
                instruction = NewArenaInstruction<Kind18Instruction11>(
                    arena, opcode, simdWidth, arguments, sources, platform);
            break;
        case 12:
            instruction = NewArenaInstruction<Kind18Instruction12>(arena, opcode, simdWidth,
                                                                   arguments, sources, platform);
            break;
        default:
            return kStatusOutOfMemory;
    }
    return FinishKindInstruction(instruction, out, [registersPerComponent](Kind18Instruction* i) {
        return i->Setup(registersPerComponent);
    });
}
