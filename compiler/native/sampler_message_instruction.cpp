#include "compiler/native/sampler_message_instruction.h"

#include "compiler/native/encoding_constants.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/message_encoding.h"

namespace {

constexpr uint32_t kSamplerTarget = 2;
constexpr uint32_t kAddressRegisterClass = 0x10;
constexpr uint32_t kAccumulatorClass = 0x20;

// What follows the coordinate in a message of an opcode.
enum SamplerGroup : uint32_t {
    kGroupLod = 1,
    kGroupLodIfFlagA = 2,
    kGroupReference = 4,
    kGroupZeroLod = 8,
    kGroupDerivatives = 16,
    kGroupSampleIndex = 32,
    kGroupOffsets = 64,
    kGroupNoCoordinate = 128,
};

struct SamplerOpcode {
    uint32_t opcode;
    uint32_t messageType;  // family 12 takes 28 for 202
    uint32_t groups;
};

constexpr SamplerOpcode kSamplerOpcodes[] = {
    {193, 7, kGroupLodIfFlagA},
    {194, 2, kGroupLod},
    {195, 2, kGroupLod},
    {196, 6, kGroupReference | kGroupZeroLod},
    {197, 4, kGroupDerivatives},
    {198, 6, kGroupReference | kGroupLod},
    {199, 10, 0},
    {202, 30, kGroupSampleIndex | kGroupLodIfFlagA},
    {203, 11, kGroupNoCoordinate},
    {204, 6, kGroupReference | kGroupLod},
    {205, 8, 0},
    {209, 16, kGroupReference},
    {210, 17, kGroupOffsets},
    {211, 18, kGroupOffsets | kGroupReference},
    {212, 20, kGroupDerivatives | kGroupReference},
    {246, 29, 0},
};

const SamplerOpcode* FindSamplerOpcode(uint32_t opcode) {
    for (const SamplerOpcode& o : kSamplerOpcodes)
        if (o.opcode == opcode) return &o;
    return nullptr;
}

// The set-up of one opcode: parameter operands, parameter registers, slots,
// sources, replicate flag, and whether the sampler index may be dynamic.
struct SamplerLayout {
    uint32_t opcode;
    uint32_t parameters;
    uint32_t registers;  // 197: 2 or 3 by the coordinate
    SamplerPositions slots;
    SamplerPositions sources;
    uint8_t replicate;
    bool samplerIndexOperand;
};

// Positions in the order sample index, multisample control, LOD, reference, offsets.
constexpr SamplerLayout kSamplerLayouts[] = {
    {193, 1, 1, {0, 0, 3, 0, 0}, {0, 0, 3, 0, 0}, 1, false},
    {194, 2, 2, {0, 0, 4, 0, 0}, {0, 0, 4, 0, 0}, 1, true},
    {195, 2, 2, {0, 0, 4, 0, 0}, {0, 0, 4, 0, 0}, 0, true},
    {196, 2, 2, {0, 0, 5, 4, 0}, {0, 0, 0, 4, 0}, 0, true},
    {197, 3, 0, {}, {}, 0, true},
    {198, 3, 2, {0, 0, 5, 4, 0}, {0, 0, 8, 4, 0}, 0, true},
    {199, 1, 1, {}, {}, 0, false},
    {202, 3, 2, {4, 5, 3, 0, 0}, {4, 12, 3, 0, 0}, 1, false},
    {203, 0, 0, {}, {}, 0, false},
    {204, 3, 2, {0, 0, 5, 4, 0}, {0, 0, 8, 4, 0}, 1, true},
    {205, 1, 1, {0, 0, 3, 0, 0}, {0, 0, 3, 0, 0}, 1, true},
    {209, 2, 2, {0, 0, 0, 4, 0}, {0, 0, 0, 4, 0}, 0, true},
    {210, 2, 2, {0, 0, 0, 0, 4}, {0, 0, 0, 0, 4}, 0, true},
    {211, 3, 2, {0, 0, 0, 3, 4}, {0, 0, 0, 8, 4}, 0, true},
    {212, 4, 3, {0, 0, 0, 10, 0}, {0, 0, 0, 12, 0}, 0, true},
    {246, 1, 1, {0, 0, 3, 0, 0}, {0, 0, 4, 0, 0}, 1, false},
};

const SamplerLayout* FindSamplerLayout(uint32_t opcode) {
    for (const SamplerLayout& l : kSamplerLayouts)
        if (l.opcode == opcode) return &l;
    return nullptr;
}

// One vector-mode payload move.
struct SamplerMove {
    uint32_t position = 0;  // payload position (register 1 + position / 4)
    bool wholeRegister = false;
    uint32_t writeMask = 0;  // 0: the component of the position
    const IROperand* source = nullptr;
    bool immediateZero = false;
    int32_t replicated = -1;  // component whose select goes into all four, -1 own swizzle
    uint8_t negate = 0;
    uint8_t absolute = 0;
    bool derivative = false;
    bool noMask = false;
};

class SamplerEncoder {
  public:
    SamplerEncoder(SamplerMessageInstruction* i, NativeCodeEmitter* native)
        : i(i),
          native(native),
          v(native->VectorWriter()),
          payload(native->HardwareRegister(i->GetEmitDestinationRegister())),
          sizeCode(ExecutionSizeCodeForWidth(i->simdWidth)) {}

    CompilerStatus Move(const SamplerMove& m) {
        v->ResetToNop();
        v->SetOpcode(kOpMove);
        v->SetExecutionSize(sizeCode);
        if (m.noMask) v->SetMaskControl(1);
        v->SetDestinationRegister(kFileGeneral, payload + 1 + m.position / 4, 0, kTypeUD);
        v->SetDestinationWriteMask(m.wholeRegister    ? 0xf
                                   : m.writeMask != 0 ? m.writeMask
                                                      : 1u << (m.position % 4));
        if (m.immediateZero) {
            v->SetSourceImmediate(0, 0u, kTypeUD);
        } else {
            const IROperand& s = *m.source;
            v->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(s.value),
                                 native->ElementOffset(s.value) + s.subRegister, kTypeUD);
            SetSourceZeroSelects(v, m.replicated < 0
                                        ? s.channel
                                        : 0x55u * s.Select(static_cast<uint32_t>(m.replicated)));
            v->SetSourceNegate(0, m.negate);
            v->SetSourceAbsolute(0, m.absolute);
            if ((s.flags & kOperandReplicated) != 0 && !m.derivative)
                EncodeSourceVerticalStride(v, 0, 0);
        }
        return native->AppendInstruction(v->instruction);
    }
    // The source operand of source position s.
    const IROperand* Operand(uint32_t s) const {
        return s / 4 < i->AllSourceCount() ? &i->Source(s / 4) : nullptr;
    }

    SamplerMessageInstruction* i;
    NativeCodeEmitter* native;
    NativeVectorInstructionWriter* v;
    uint32_t payload;
    uint32_t sizeCode;
};

}  // namespace

bool SamplerMessageInstruction::NeedsHeaderWord2() {
    return parameters[0] != 0 || parameters[1] != 0 || parameters[2] != 0 || HasGatherChannel();
}

uint32_t SamplerMessageInstruction::GetHeaderWord2() {
    uint32_t word = (parameters[2] & 15) | (parameters[1] & 15) << 4 | (parameters[0] & 15) << 8;
    if (HasGatherChannel()) word |= (GetGatherChannel() & 3) << 16;
    return word;
}

CompilerStatus SamplerMessageInstruction::Encode(IREmitter* emitter) {
    const SamplerOpcode* op = FindSamplerOpcode(opcode);
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (op == nullptr || native == nullptr || sourceCount == 0) return kStatusFailed;
    const int32_t family = native->CoreFamily();
    const uint32_t messageType = opcode == 202 && family == 12 ? 28 : op->messageType;
    const uint32_t groups = op->groups;
    SamplerEncoder e(this, native);
    const SamplerPositions& slot = slots;
    const SamplerPositions& src = sources;

    if ((groups & kGroupNoCoordinate) == 0 && LacksContiguousTiedSources(1, 1) != 0) {
        SamplerMove m;
        m.wholeRegister = true;
        m.source = &Source(0);
        m.negate = flagA;
        m.absolute = flagB;
        KIND_TRY(e.Move(m));
    }
    NativeBackendContextView* context = native->GetBackendContext();
    if (context != nullptr && context->ZeroUnusedDerivativeRegisters()) {
        const uint32_t n = DerivativeComponents();
        auto zero = [&](uint32_t reg) {
            SamplerMove m;
            m.position = 4 * reg;
            m.wholeRegister = true;
            m.immediateZero = true;
            return e.Move(m);
        };
        if (opcode == 212 && (n == 1 || n == 2))
            for (uint32_t r = n; r <= 2; ++r) KIND_TRY(zero(r));
        if (opcode == 197 && parameterRegisters == 2) KIND_TRY(zero(1));
    }
    if (groups & kGroupOffsets) {
        for (uint32_t k = 0; k < 2; ++k) {
            SamplerMove m;
            m.position = slot.offsets + k;
            m.source = e.Operand(src.offsets + k);
            m.negate = flagC;
            m.absolute = flagD;
            if (m.source == nullptr) return kStatusFailed;
            KIND_TRY(e.Move(m));
        }
    }
    if (groups & kGroupReference) {
        SamplerMove m;
        m.position = slot.reference;
        m.source = e.Operand(src.reference);
        m.negate = flagC;
        m.absolute = flagD;
        if (m.source == nullptr) return kStatusFailed;
        KIND_TRY(e.Move(m));
    }
    if ((groups & kGroupLod) || ((groups & kGroupLodIfFlagA) && flagA != 0)) {
        SamplerMove m;
        m.position = slot.lod;
        m.source = e.Operand(src.lod);
        if (replicate != 0) m.replicated = static_cast<int32_t>(src.lod % 4);
        if (m.source == nullptr) return kStatusFailed;
        KIND_TRY(e.Move(m));
    }
    if (groups & kGroupZeroLod) {
        SamplerMove m;
        m.position = slot.lod;
        m.immediateZero = true;
        m.noMask = true;
        KIND_TRY(e.Move(m));
    }
    if (groups & kGroupSampleIndex) {
        SamplerMove index;
        index.position = slot.sampleIndex;
        index.source = e.Operand(src.sampleIndex);
        index.replicated = static_cast<int32_t>(src.sampleIndex % 4);
        SamplerMove control;
        control.position = slot.multisampleControl;
        control.source = e.Operand(src.multisampleControl);
        control.replicated = static_cast<int32_t>(src.multisampleControl % 4);
        if (family == 12) {
            static constexpr uint32_t kPairMasks[4] = {3, 6, 12, 0};
            control.writeMask = kPairMasks[slot.multisampleControl % 4];
        }
        if (index.source == nullptr || control.source == nullptr) return kStatusFailed;
        KIND_TRY(e.Move(index));
        KIND_TRY(e.Move(control));
    }
    if (groups & kGroupDerivatives) {
        for (uint32_t k = 0; k < 2 * DerivativeComponents(); ++k) {
            SamplerMove m;
            m.position = 4 + k;
            m.source = 1 + k % 2 < sourceCount ? &Source(1 + k % 2) : nullptr;
            m.replicated = static_cast<int32_t>(k / 2);
            m.derivative = true;
            if (m.source == nullptr) return kStatusFailed;
            KIND_TRY(e.Move(m));
        }
    }
    // The thread header, then its third dword.
    NativeVectorInstructionWriter* v = native->VectorWriter();
    const IROperand& header = Source(sourceCount - 1u);
    v->ResetToNop();
    v->SetOpcode(kOpMove);
    v->SetMaskControl(1);
    v->SetExecutionSize(3);
    v->SetDestinationRegister(kFileGeneral, e.payload, 0, kTypeUD);
    v->SetDestinationWriteMask(0xf);
    v->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(header.value),
                         native->ElementOffset(header.value), kTypeUD);
    KIND_TRY(native->AppendInstruction(v->instruction));
    if (NeedsHeaderWord2()) {
        v->ResetToNop();
        v->SetOpcode(kOpMove);
        v->SetMaskControl(1);
        v->SetExecutionSize(2);
        v->SetDestinationRegister(kFileGeneral, e.payload, 0, kTypeUD);
        v->SetDestinationWriteMask(0x4);
        v->SetSourceImmediate(0, GetHeaderWord2(), kTypeUD);
        KIND_TRY(native->AppendInstruction(v->instruction));
    }
    const uint32_t table = UsesLayoutBaseB() ? native->AddLayoutBaseB(surfaceIndex)
                                             : native->AddLayoutBaseG(surfaceIndex);
    const uint32_t descriptor = native->DescriptorBuilder()->BuildSamplerDescriptor(
        parameterRegisters + 1, 1, 1, 0, messageType, samplerIndex, table, 0, 0);
    const bool dynamic = NeedsPreSendSetup();
    if (dynamic) {
        const EmitterLayoutRow* row = native->layoutRow;
        KIND_TRY(
            EmitPreSendSetup(emitter, descriptor, row != nullptr ? SurfaceIndexBound(*row) : 0));
    } else {
        native->NoteSamplerMessage(descriptor, false);
    }
    v->ResetToSend();
    v->SetOpcode(kOpSend);
    v->SetExecutionSize(3);
    v->SetConditionOrFunction(kSamplerTarget);
    const IROperand& result = Destination(0);
    v->SetDestinationRegister(kFileGeneral, native->HardwareRegister(result.value),
                              native->ElementOffset(result.value), kTypeUD);
    v->SetSourceRegister(0, kFileGeneral, e.payload, 0, kTypeUD);
    SetSendDescriptor(v, native, dynamic, descriptor);
    return native->AppendInstruction(v->instruction);
}

// ---- Family 9-11 class ----------------------------------------------------------

CompilerStatus SamplerMessageInstruction9::Setup(uint32_t n) {
    slots.sampleIndex = slots.multisampleControl = 0;
    sources.sampleIndex = sources.multisampleControl = 0;
    const SamplerLayout* layout = FindSamplerLayout(opcode);
    uint32_t parameters = 0;
    uint32_t dynamic = 0;
    if (layout != nullptr) {
        parameters = layout->parameters;
        parameterRegisters = layout->registers;
        if (opcode == 197) parameterRegisters = DerivativeComponents() < 3 ? 2 : 3;
        slots = layout->slots;
        sources = layout->sources;
        replicate = layout->replicate;
        dynamic = (dynamicSurface != 0 ? 1u : 0u) +
                  (layout->samplerIndexOperand && dynamicSampler != 0 ? 1u : 0u);
    }
    sourceCount = static_cast<uint8_t>(parameters + dynamic + 1);
    destinationCount = HasPayloadDestination() ? 2 : 1;
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s + 1 < sourceCount; ++s) Source(s).registerCount = 1;
    Source(sourceCount - 1u).registerCount = static_cast<uint8_t>(n);
    if (opcode == 202 && sourceCount >= 2)
        Source(sourceCount - 2u).registerCount = static_cast<uint8_t>(n);
    Destination(0).registerCount = static_cast<uint8_t>(n);
    const uint32_t registers = parameterRegisters * n;
    operandSize = static_cast<uint8_t>(registers + 1);
    if (destinationCount > 1)
        Destination(1).registerCount =
            static_cast<uint8_t>(simdWidth == 4 ? 2 * registers + 2 : registers + 1);
    return status;
}

bool SamplerMessageInstruction9::IsSameOperation(IRInstruction* other) {
    if (other == nullptr || other->kindId != kindId) return false;
    auto* o = static_cast<SamplerMessageInstruction9*>(other);
    return o->gatherChannel == gatherChannel && o->dynamicSurface == dynamicSurface &&
           o->dynamicSampler == dynamicSampler && o->layoutBaseB == layoutBaseB &&
           o->gatherFlag == gatherFlag && Kind10Instruction::IsSameOperation(other);
}

bool SamplerMessageInstruction9::FindNaturallyTiedSource(uint32_t d, uint32_t c, uint32_t* source,
                                                         uint32_t* component) {
    if (FindSamplerOpcode(opcode) == nullptr || flagA != 0 || flagB != 0 || d != 1 || c != 1 ||
        simdWidth == 4 || sourceCount == 0)
        return false;
    const IROperand& s = Source(0);
    *source = 0;
    *component = 0;
    return !s.IsImmediate() && (s.flags & kOperandReplicated) == 0 && s.channel == kIdentitySwizzle;
}

uint32_t SamplerMessageInstruction9::GetDestinationRegisterClass(uint32_t d, uint32_t c) {
    if (AllChannels() || (d == 1 && c < GetLeadingRegisterCount())) return 1;
    return channelGroup == 0 ? 2 : 1;
}

CompilerStatus SamplerMessageInstruction9::EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                                            uint32_t bound) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || sourceCount < 2) return kStatusFailed;
    const uint32_t b = sourceCount - 1u - (GetLeadingRegisterCount() != 0 ? 1u : 0u);
    const SamplerLayout* layout = FindSamplerLayout(opcode);
    const bool samplerDynamic =
        dynamicSampler != 0 && layout != nullptr && layout->samplerIndexOperand;
    const IROperand* samplerIndex = samplerDynamic ? &Source(b) : nullptr;
    const IROperand* surface = nullptr;
    if (dynamicSurface != 0) {
        const uint32_t at = samplerIndex != nullptr ? b - 1 : b;
        if (at < sourceCount) surface = &Source(at);
    }
    // Immediate indexes fold into the descriptor: the surface index clamped to
    // the bound in the low byte, the sampler index (already at bit 8) in bits 11:8.
    uint32_t folded = descriptor;
    if (surface != nullptr && surface->IsImmediate()) {
        const uint32_t add = surface->value < bound ? surface->value : bound;
        folded = (folded & ~0xffu) | ((folded + add) & 0xffu);
        surface = nullptr;
    }
    if (samplerIndex != nullptr && samplerIndex->IsImmediate()) {
        folded = (folded & ~0xf00u) | (((folded & 0xf00u) + samplerIndex->value) & 0xf00u);
        samplerIndex = nullptr;
    }
    native->NoteSamplerMessage(folded, samplerIndex != nullptr);
    NativeInstructionWriter* w = native->RegionWriter();
    ArchRegisterMap* map = native->RegisterMap();
    const uint32_t a0 = map->Encode(kAddressRegisterClass, 0);
    const uint32_t acc = map->Encode(kAccumulatorClass, 0);
    auto begin = [&](uint32_t op, uint32_t dst) { BeginDescriptorStep(native, op, dst); };
    auto reg = [&](uint32_t src, const IROperand& o) {
        w->SetSourceRegister(src, kFileGeneral, native->HardwareRegister(o.value),
                             native->ElementOffset(o.value) + o.subRegister, kTypeUD);
        EncodeSourceRegion(w, src, 0, 1, 0);
    };
    if (surface == nullptr && samplerIndex == nullptr) {
        begin(kOpMove, a0);
        w->SetSourceImmediate(0, folded, kTypeUD);
        return native->AppendInstruction(w->instruction);
    }
    if (surface != nullptr) {
        // acc = min(surface index, bound), unsigned.
        begin(kOpSelect, acc);
        w->SetFlagRegister(0);
        w->SetConditionOrFunction(kConditionLess);
        reg(0, *surface);
        w->SetSourceImmediate(1, bound, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
    }
    if (samplerIndex != nullptr) {
        // The register holds the sampler index at bit 8; other bits stay out.
        begin(kOpAnd, a0);
        reg(0, *samplerIndex);
        w->SetSourceImmediate(1, 0xf00u, kTypeUD);
        KIND_TRY(native->AppendInstruction(w->instruction));
        if (surface != nullptr) {
            begin(kOpAdd, acc);
            w->SetSourceArchitectureRegister(0, acc, 0);
            EncodeSourceRegion(w, 0, 0, 1, 0);
            w->SetSourceArchitectureRegister(1, a0, 0);
            EncodeSourceRegion(w, 1, 0, 1, 0);
            KIND_TRY(native->AppendInstruction(w->instruction));
        }
    }
    begin(kOpAdd, a0);
    w->SetSourceArchitectureRegister(0, surface != nullptr ? acc : a0, 0);
    EncodeSourceRegion(w, 0, 0, 1, 0);
    w->SetSourceImmediate(1, folded, kTypeUD);
    return native->AppendInstruction(w->instruction);
}

CompilerStatus CreateSamplerMessageInstruction(
    IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t coordinateCount, uint8_t arrayFlag,
    uint32_t registersPerParameter, CompilerPlatformRecord platform, uint8_t dynamicSurfaceIndex,
    uint8_t dynamicSamplerIndex, SamplerMessageInstruction** out) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusOutOfMemory;
    SamplerMessageInstruction* instruction =
        family == 12 ? static_cast<SamplerMessageInstruction*>(
                           NewArenaInstruction<SamplerMessageInstruction12>(
                               arena, opcode, simdWidth, coordinateCount, arrayFlag,
                               dynamicSurfaceIndex, dynamicSamplerIndex))
                     : NewArenaInstruction<SamplerMessageInstruction9>(
                           arena, opcode, simdWidth, coordinateCount, arrayFlag,
                           dynamicSurfaceIndex, dynamicSamplerIndex);
    return FinishKindInstruction(instruction, out,
                                 [registersPerParameter](SamplerMessageInstruction* i) {
                                     return i->Setup(registersPerParameter);
                                 });
}
