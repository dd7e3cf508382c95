#include "compiler/native/render_target_write_instruction.h"

#include "compiler/ir/value_sets.h"
#include "compiler/native/kind_factory.h"
#include "compiler/native/native_code_emitter.h"

namespace {

constexpr uint32_t kRenderCacheTarget = 5;
constexpr uint32_t kFlagRegisterNumber = 48;
constexpr uint32_t kTypeHalfFloat = 10;

// The groups of opcodes that share an emitter and the rule of their flags:
// k = opcode - first; kBits: alpha = bit 0, depth = bit 1, mask = bit 2;
// kDual: depth = bit 0, mask = bit 1.
enum class ShapeRule { kBits, kDual, kReplicated };
struct ShapeGroup {
    uint32_t first;
    uint32_t last;
    ShapeRule rule;
    bool color;
    bool stencil;
};
constexpr ShapeGroup kShapeGroups[] = {
    {737, 744, ShapeRule::kBits, true, false},
    {745, 746, ShapeRule::kReplicated, true, false},
    {747, 750, ShapeRule::kDual, true, false},
    {751, 754, ShapeRule::kDual, true, false},
    {755, 762, ShapeRule::kBits, true, false},
    {763, 766, ShapeRule::kDual, true, true},
    {767, 770, ShapeRule::kDual, true, true},
    {771, 778, ShapeRule::kBits, true, true},
    {779, 779, ShapeRule::kReplicated, true, false},
    {780, 787, ShapeRule::kBits, false, false},
    {788, 789, ShapeRule::kReplicated, false, false},
    {790, 797, ShapeRule::kBits, false, false},
};

constexpr SourceRegion kMaskRegion{16, 8, 2};
constexpr SourceRegion kStencilRegion{32, 8, 4};
constexpr SourceRegion kReplicatedRegion{8, 2, 4};

// One move of a payload part into B + p.
struct PayloadMove {
    const IROperand* source = nullptr;
    uint32_t p = 0;
    uint32_t destinationElement = 0;
    uint32_t sourceElement = 0;  // added to the operand's element offset
    uint32_t sizeCode = 0;
    bool noMask = false;
    bool saturate = false;
    int32_t channelControl = -1;  // the EncodeChannelControl argument, -1 none
    bool predicate = true;
    uint32_t type = kTypeUD;
    const SourceRegion* region = nullptr;
    bool keepRegion = false;  // a single-element source keeps the region too
};

// Encoding state shared by the five emitters.
class RenderTargetEncoder {
  public:
    RenderTargetEncoder(Kind29Instruction* i, NativeCodeEmitter* native)
        : i(i),
          native(native),
          w(native->RegionWriter()),
          base(i->GetEmitDestinationRegister()),
          header(i->GetLeadingRegisterCount() != 0),
          p(header ? 2 : 0) {}

    // Skips the move when payload registers p .. p + n - 1 already hold it.
    CompilerStatus Tied(const PayloadMove& m, uint32_t n) {
        if (i->LacksContiguousTiedSources(m.p, n) == 0) return kStatusOk;
        return Move(m);
    }
    CompilerStatus Move(const PayloadMove& m) {
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(m.sizeCode);
        if (m.noMask) w->SetMaskControl(1);
        if (m.saturate) w->SetSaturate(1);
        if (m.channelControl >= 0)
            i->EncodeChannelControl(w, static_cast<uint32_t>(m.channelControl));
        if (m.predicate) Predicate();
        w->SetDestinationRegister(kFileGeneral, base + m.p, m.destinationElement, m.type);
        const IROperand& s = *m.source;
        // A scalar source forwarded from a constant names its element in
        // the operand's sub-register.
        w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(s.value),
                             native->ElementOffset(s.value) + s.subRegister + m.sourceElement,
                             m.type);
        if (s.IsScalar() && !m.keepRegion)
            EncodeSourceRegion(w, 0, 0, 1, 0);
        else if (m.region != nullptr)
            EncodeSourceRegion(w, 0, m.region->verticalStride, m.region->width,
                               m.region->horizontalStride);
        return native->AppendInstruction(w->instruction);
    }
    void Predicate() {
        if (i->predicated == 0 || i->extraSourceCount == 0) return;
        w->SetPredicate(1, 0);
        w->SetFlagRegister(i->ExtraSource(0).value);
    }
    // The two header registers; optionally the source-0 alpha mark and the
    // render target index.
    CompilerStatus Header(bool mark) {
        if (!header) return kStatusOk;
        const uint32_t first = i->sourceCount >= 2 ? i->sourceCount - 2u : 0;
        if (i->sourceCount < 2) return kStatusFailed;
        const IROperand& thread = i->Source(first);
        const IROperand& second = i->Source(first + 1);
        w->ResetToNop();
        w->SetOpcode(kOpMove);
        w->SetExecutionSize(3);
        w->SetMaskControl(1);
        Predicate();
        w->SetDestinationRegister(kFileGeneral, base + 1, 0, kTypeUD);
        w->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(second.value),
                             native->ElementOffset(second.value), kTypeUD);
        CompilerStatus status = native->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        w->BuildMove(base, native->HardwareRegister(thread.value), 0, 8, kTypeUD, 0, 0, nullptr);
        status = native->AppendInstruction(w->instruction);
        if (!StatusSucceeded(status)) return status;
        if (!mark) return status;
        if (i->HasSourceZeroAlpha()) {
            NativeInstructionWriter* own = nullptr;
            PlatformRecord record;
            status = CreateInstructionWriter(&own, *native->GetPlatformRecord(&record));
            if (!StatusSucceeded(status)) return status;
            own->ResetToNop();
            own->SetOpcode(kOpOr);
            own->SetExecutionSize(0);
            own->SetMaskControl(1);
            own->SetDestinationRegister(kFileGeneral, base, 0, kTypeUD);
            own->SetSourceRegister(0, kFileGeneral, native->HardwareRegister(thread.value), 0,
                                   kTypeUD);
            EncodeSourceRegion(own, 0, 0, 1, 0);
            own->SetSourceImmediate(1, 0x800u, kTypeUD);
            status = native->AppendInstruction(own->instruction);
            ReleaseInstructionWriterRef(&own);
            if (!StatusSucceeded(status)) return status;
        }
        if (i->renderTargetIndex != 0) {
            w->ResetToNop();
            w->SetOpcode(kOpMove);
            w->SetExecutionSize(0);
            w->SetMaskControl(1);
            w->SetDestinationRegister(kFileGeneral, base, 2, kTypeUD);
            w->SetSourceImmediate(0, i->renderTargetIndex, kTypeUD);
            status = native->AppendInstruction(w->instruction);
        }
        return status;
    }
    // Reads of both flag registers before a thread-ending write, where the
    // device needs them.
    CompilerStatus FlagReads() {
        NativeBackendContextView* context = native->GetBackendContext();
        if (context == nullptr || !context->FlagReadsBeforeEndOfThread() || i->endOfThread == 0 ||
            !context->IsInMarkedBlock(*i))
            return kStatusOk;
        NativeInstructionWriter* own = nullptr;
        PlatformRecord record;
        CompilerStatus status = CreateInstructionWriter(&own, *native->GetPlatformRecord(&record));
        if (!StatusSucceeded(status)) return status;
        ArchRegisterMap* map = native->RegisterMap();
        for (uint32_t f = 0; f < 2; ++f) {
            if (i->predicated != 0 && i->extraSourceCount != 0 &&
                native->RegisterPairIndex(i->ExtraSource(0).value) == f)
                continue;
            own->ResetToNop();
            own->SetOpcode(kOpMove);
            own->SetExecutionSize(0);
            own->SetMaskControlEnum(1);
            own->SetDestinationRegister(kFileArchitecture, map->Encode(0, 0), 0, kTypeD);
            own->SetSourceRegister(0, kFileArchitecture, map->Encode(kFlagRegisterNumber, f), 0,
                                   kTypeD);
            EncodeSourceRegion(own, 0, 0, 1, 0);
            status = native->AppendInstruction(own->instruction);
            if (!StatusSucceeded(status)) break;
        }
        ReleaseInstructionWriterRef(&own);
        return status;
    }
    // The conditional send of a message of length mlen.
    CompilerStatus Send(uint32_t mlen, uint32_t subtype, bool controlBit3, uint32_t halfFloat,
                        bool quarter, uint32_t type, bool noPayload) {
        uint32_t control = subtype;
        if (controlBit3 && i->controlBit3 != 0) control |= 8;
        if (i->lastRenderTarget != 0) control |= 16;
        const uint32_t descriptor = native->DescriptorBuilder()->BuildRenderTargetWriteDescriptor(
            mlen, header ? 1 : 0, i->endOfThread, control,
            native->LayoutBindingIndex(i->renderTargetIndex), halfFloat);
        w->ResetToSend();
        w->SetOpcode(kOpSendConditional);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(i->simdWidth));
        w->SetConditionOrFunction(kRenderCacheTarget);
        if (quarter) w->SetChannelQuarter(i->channelGroup);
        Predicate();
        if (i->GetAuxByte() != 0) w->SetThreadControl(1);
        w->SetDestinationRegister(kFileArchitecture, native->RegisterMap()->Encode(0, 0), 0, type);
        // Nothing written at all: the message comes from the last registers.
        const uint32_t from = noPayload ? native->GeneralRegisterCount() - mlen : base;
        w->SetSourceRegister(0, kFileGeneral, from, 0, type);
        w->SetSourceImmediate(1, descriptor, kTypeUD);
        return native->AppendInstruction(w->instruction);
    }
    // The output mask's words into the next payload register (at element
    // `element`), tied or always moved.
    CompilerStatus OutputMask(uint32_t sizeCode, bool tied, uint32_t element = 0) {
        if (!i->HasOutputMask()) return kStatusOk;
        PayloadMove m{&i->Source(next++), p};
        m.sizeCode = sizeCode;
        m.noMask = true;
        m.type = kTypeUW;
        m.destinationElement = element;
        m.region = &kMaskRegion;
        const CompilerStatus status = tied ? Tied(m, 1) : Move(m);
        ++p;
        return status;
    }
    uint32_t ColorType(bool halfCase) {
        if (halfCase && i->IsHalfFloatColor()) return kTypeHalfFloat;
        return i->saturateColor != 0 ? kTypeF : kTypeUD;
    }
    uint32_t DepthType() { return i->saturateDepth != 0 ? kTypeF : kTypeUD; }
    uint32_t SizeCode() { return ExecutionSizeCodeForWidth(i->simdWidth); }

    Kind29Instruction* i;
    NativeCodeEmitter* native;
    NativeInstructionWriter* w;
    uint32_t base;
    bool header;
    uint32_t p;
    uint32_t next = 0;  // the next source operand
    bool wrote = false;
};

}  // namespace

RenderTargetShape RenderTargetShapeOf(uint32_t opcode) {
    RenderTargetShape s;
    for (const ShapeGroup& g : kShapeGroups) {
        if (!Between(opcode, g.first, g.last)) continue;
        const uint32_t k = opcode - g.first;
        s.color = g.color;
        s.stencil = g.stencil;
        switch (g.rule) {
            case ShapeRule::kBits:
                s.sourceZeroAlpha = (k & 1) != 0;
                s.depth = (k & 2) != 0;
                s.outputMask = (k & 4) != 0;
                break;
            case ShapeRule::kDual:
                s.dualSource = true;
                s.depth = (k & 1) != 0;
                s.outputMask = (k & 2) != 0;
                break;
            case ShapeRule::kReplicated:
                s.replicated = true;
                s.outputMask = k == 1;
                break;
        }
        break;
    }
    return s;
}

uint32_t Kind29Instruction::GetLeadingRegisterCount() {
    if (HasSourceZeroAlpha() || renderTargetIndex != 0) return 1;
    return forceHeader;
}

bool Kind29Instruction::IsHalfFloatColor() {
    if (!HasColor()) return false;
    const uint32_t first = (HasSourceZeroAlpha() ? 1u : 0u) + (HasOutputMask() ? 1u : 0u);
    return first < AllSourceCount() && Source(first).Packing() == 1;
}

CompilerStatus Kind29Instruction::Encode(IREmitter* emitter) {
    if (!Between(opcode, kIROpcodeRenderTargetFirst, kIROpcodeRenderTargetLast))
        return kStatusFailed;
    if (Between(opcode, 737, 744) || Between(opcode, 780, 787))
        return EncodeSimd16SingleSource(emitter);
    if (Between(opcode, 745, 746) || Between(opcode, 788, 789))
        return EncodeReplicatedData(emitter);
    if (opcode == 779) return EncodeReplicatedColor(emitter);
    if (Between(opcode, 755, 762) || Between(opcode, 771, 778) || Between(opcode, 790, 797))
        return EncodeSimd8SingleSource(emitter);
    return EncodeDualSource(Between(opcode, 747, 750) || Between(opcode, 763, 766), emitter);
}

CompilerStatus Kind29Instruction::EncodeSimd16SingleSource(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    RenderTargetEncoder e(this, native);
    const uint32_t n = sourceCount > 0 && Source(0).HasHalfFlag() ? 1 : simdWidth / 8u;
    const bool anyPart = HasSourceZeroAlpha() || HasOutputMask() || HasColor() || HasDepth();
    if (HasSourceZeroAlpha()) {
        PayloadMove m{&Source(e.next++), e.p};
        m.sizeCode = e.SizeCode();
        m.channelControl = 2;
        KIND_TRY(e.Tied(m, 2));
        e.p += 2;
    }
    KIND_TRY(e.OutputMask(4, false));
    for (uint32_t c = 0; c < 4; ++c) {
        if (HasColor()) {
            PayloadMove m{&Source(e.next++), e.p};
            m.sizeCode = 4;
            m.channelControl = 2;
            m.saturate = saturateColor != 0;
            m.type = e.ColorType(true);
            KIND_TRY(e.Tied(m, n));
        }
        e.p += n;
    }
    if (HasDepth()) {
        PayloadMove m{&Source(e.next++), e.p};
        m.sizeCode = e.SizeCode();
        m.channelControl = 2;
        m.saturate = saturateDepth != 0;
        m.type = e.DepthType();
        KIND_TRY(e.Tied(m, 2));
        e.p += 2;
    }
    KIND_TRY(e.Header(true));
    KIND_TRY(e.FlagReads());
    const uint32_t mlen = e.p == 0 ? 1 : e.p;
    return e.Send(mlen, 0, true, IsHalfFloatColor() ? 1 : 0, true, kTypeUW, !anyPart && !e.header);
}

CompilerStatus Kind29Instruction::EncodeReplicatedData(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    RenderTargetEncoder e(this, native);
    KIND_TRY(e.OutputMask(4, true));
    if (HasColor()) {
        PayloadMove m{&Source(e.next++), e.p};
        m.sizeCode = 2;
        m.noMask = true;
        m.saturate = saturateColor != 0;
        m.type = e.ColorType(true);
        m.sourceElement = 3;
        m.region = &kReplicatedRegion;
        m.keepRegion = true;
        KIND_TRY(e.Tied(m, 1));
    }
    KIND_TRY(e.Header(false));
    KIND_TRY(e.FlagReads());
    return e.Send(e.p + 1, 1, true, 0, false, kTypeUW, false);
}

CompilerStatus Kind29Instruction::EncodeReplicatedColor(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr || sourceCount == 0) return kStatusFailed;
    RenderTargetEncoder e(this, native);
    PayloadMove m{&Source(0), e.p};
    m.sizeCode = 3;
    m.noMask = true;
    m.type = IsHalfFloatColor() ? kTypeHalfFloat : kTypeUD;
    m.keepRegion = true;
    KIND_TRY(e.Move(m));
    KIND_TRY(e.Header(false));
    KIND_TRY(e.FlagReads());
    return e.Send(e.p + 1, 1, true, IsHalfFloatColor() ? 1 : 0, false, kTypeUW, false);
}

CompilerStatus Kind29Instruction::EncodeSimd8SingleSource(IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    RenderTargetEncoder e(this, native);
    const bool anyPart =
        HasSourceZeroAlpha() || HasOutputMask() || HasColor() || HasDepth() || HasStencil();
    auto part = [&](uint32_t type) {
        PayloadMove m{&Source(e.next++), e.p};
        m.sizeCode = e.SizeCode();
        m.channelControl = 0;
        m.type = type;
        return m;
    };
    if (HasSourceZeroAlpha()) {
        KIND_TRY(e.Tied(part(kTypeUD), 1));
        e.p += 1;
    }
    KIND_TRY(e.OutputMask(3, true));
    if (HasColor()) {
        for (uint32_t c = 0; c < 4; ++c) {
            PayloadMove m = part(e.ColorType(false));
            m.p = e.p + c;
            m.saturate = saturateColor != 0;
            KIND_TRY(e.Tied(m, 1));
        }
    }
    e.p += 4;
    if (HasDepth()) {
        PayloadMove m = part(e.DepthType());
        m.saturate = saturateDepth != 0;
        KIND_TRY(e.Tied(m, 1));
        e.p += 1;
    }
    if (HasStencil()) {
        PayloadMove m = part(kTypeUB);
        m.predicate = false;
        m.region = &kStencilRegion;
        m.keepRegion = true;
        KIND_TRY(e.Tied(m, 1));
        e.p += 1;
    }
    KIND_TRY(e.Header(true));
    KIND_TRY(e.FlagReads());
    return e.Send(e.p, 4, false, IsHalfFloatColor() ? 1 : 0, false, kTypeUD, !anyPart && !e.header);
}

CompilerStatus Kind29Instruction::EncodeDualSource(bool lowHalf, IREmitter* emitter) {
    NativeCodeEmitter* native = NativeEmitterOf(emitter);
    if (native == nullptr) return kStatusFailed;
    RenderTargetEncoder e(this, native);
    KIND_TRY(e.OutputMask(3, true, lowHalf ? 0 : 8));
    for (uint32_t c = 0; c < 8; ++c) {
        PayloadMove m{&Source(e.next++), e.p + c};
        m.sizeCode = 3;
        m.channelControl = 0;
        m.saturate = saturateColor != 0;
        m.type = e.ColorType(false);
        m.predicate = false;
        KIND_TRY(e.Tied(m, 1));
    }
    e.p += 8;
    if (HasDepth()) {
        PayloadMove m{&Source(e.next++), e.p};
        m.sizeCode = e.SizeCode();
        m.channelControl = 0;
        m.saturate = saturateDepth != 0;
        m.type = e.DepthType();
        KIND_TRY(e.Tied(m, 1));
        e.p += 1;
    }
    if (HasStencil()) {
        PayloadMove m{&Source(e.next++), e.p};
        m.sizeCode = e.SizeCode();
        m.channelControl = 0;
        m.predicate = false;
        m.type = kTypeUB;
        m.region = &kStencilRegion;
        m.keepRegion = true;
        KIND_TRY(e.Tied(m, 1));
        e.p += 1;
    }
    KIND_TRY(e.Header(false));
    KIND_TRY(e.FlagReads());
    return e.Send(e.p, lowHalf ? 2 : 3, true, IsHalfFloatColor() ? 1 : 0, true, kTypeUD, false);
}

// ---- Family classes ---------------------------------------------------------

CompilerStatus Kind29Instruction9::Setup(uint32_t rpp) {
    if (!Between(opcode, kIROpcodeRenderTargetFirst, kIROpcodeRenderTargetLast))
        return kStatusFailed;
    const uint32_t colorSources = !HasColor() ? 0 : IsDualSource() ? 8 : IsReplicatedData() ? 1 : 4;
    const uint32_t payloadSources = (HasSourceZeroAlpha() ? 1u : 0u) + (HasOutputMask() ? 1u : 0u) +
                                    colorSources + (HasDepth() ? 1u : 0u) +
                                    (HasStencil() ? 1u : 0u);
    const bool header = GetLeadingRegisterCount() == 1;
    uint32_t size = (header ? 2 : 0) + (HasSourceZeroAlpha() ? rpp : 0) +
                    (HasOutputMask() ? 1 : 0) + (HasDepth() ? rpp : 0) + (HasStencil() ? rpp : 0);
    // A replicated colour takes two registers; the other shapes keep the
    // colour registers even without colour data.
    if (IsReplicatedData())
        size += HasColor() ? 2 : 0;
    else if (IsDualSource())
        size += 8 * rpp;
    else
        size += 4 * rpp;
    operandSize = static_cast<uint8_t>(size);
    destinationCount = size != 0 ? 1 : 0;
    extraSourceCount = predicated != 0 ? 1 : 0;
    sourceCount = static_cast<uint8_t>(payloadSources + (header ? 2 : 0));
    const CompilerStatus status = AllocateOperands();
    if (!StatusSucceeded(status)) return status;
    for (uint32_t s = 0; s < sourceCount; ++s)
        Source(s).registerCount = static_cast<uint8_t>(s < payloadSources ? rpp : 1);
    // The replicated colour: two registers (745, 746 after the mask), one
    // for 779.
    if (opcode == 745) Source(0).registerCount = 2;
    if (opcode == 746) Source(1).registerCount = 2;
    if (opcode == 779) Source(0).registerCount = 1;
    if (destinationCount != 0) Destination(0).registerCount = static_cast<uint8_t>(size);
    return status;
}

bool Kind29Instruction9::FindNaturallyTiedSource(uint32_t, uint32_t n, uint32_t* source,
                                                 uint32_t* reg) {
    if (!ReadsOldDestinationValue()) return false;
    const uint32_t op = opcode;
    const uint32_t h = GetLeadingRegisterCount() != 0 ? 2 : 0;
    const uint32_t a = HasSourceZeroAlpha() ? 1 : 0, m = HasOutputMask() ? 1 : 0;
    const uint32_t d = HasDepth() ? 1 : 0, c = HasColor() ? 1 : 0;
    const bool simd16 = Between(op, 737, 744) || Between(op, 780, 787);
    const bool simd8 = Between(op, 755, 762) || Between(op, 771, 778) || Between(op, 790, 797);
    const bool dual = Between(op, 747, 754) || Between(op, 763, 770);
    auto inside = [n](uint32_t first, uint32_t count) { return n >= first && n < first + count; };
    if (c != 0) {
        if (Between(op, 737, 744) && inside(h + m + 2 * a, 8)) return false;
        if (Between(op, 745, 746) && inside(h + m, 1)) return false;
        if ((Between(op, 755, 762) || Between(op, 771, 778)) && inside(h + m + a, 4)) return false;
        if (dual && inside(h + m, 8)) return false;
    }
    if (d != 0) {
        if (dual && inside(h + m + 8 * c, 1)) return false;
        if (simd8 && inside(h + m + a + 4 * c, 1)) return false;
        if (simd16 && inside(h + m + 2 * a + 8 * c, 2)) return false;
    }
    if (HasStencil()) {
        if (Between(op, 763, 770) && inside(h + m + d + 8 * c, 1)) return false;
        if (Between(op, 771, 778) && inside(h + m + d + a + 4 * c, 1)) return false;
    }
    uint32_t mask = 0;
    if (m != 0) {
        if (Between(op, 759, 762) || Between(op, 775, 778) || Between(op, 794, 797))
            mask = h + a;
        else if (Between(op, 741, 744) || Between(op, 784, 787))
            mask = h + 2 * a;
        else
            mask = h;
        if (n == mask) return false;
    }
    const uint32_t v = IsHalfFloatColor() ? 1 : simdWidth / 8u;
    if (v == 0) return false;
    if (h != 0) {
        if (n < 2) return false;
        n -= 2;
    }
    uint32_t index = 0;
    if (m != 0 && mask < n) {
        index = 1;
        n -= 1;
    }
    while (n >= v) {
        ++index;
        n -= v;
    }
    if (index >= sourceCount) return false;
    const IROperand& o = Source(index);
    if (o.IsScalar() || o.IsImmediate() || n >= o.registerCount) return false;
    *source = index;
    *reg = n;
    return true;
}

uint32_t Kind29Instruction9::GetDestinationRegisterClass(uint32_t i, uint32_t k) {
    const uint32_t a = IsFixedRegisterDestination(i) && GetLeadingRegisterCount() != 0 ? 2 : 0;
    if (AllChannels() || k < a) return 1;
    if (i < destinationCount && Destination(i).HasHalfFlag()) {
        static const uint8_t kSimd16[3] = {10, 1, 11};
        if (simdWidth == 8) return channelGroup <= 3 ? 6u + channelGroup : 1u;
        if (simdWidth == 16) return channelGroup <= 2 ? kSimd16[channelGroup] : 1u;
        return 1;
    }
    if (simdWidth == 8) return channelGroup <= 3 ? 2u + channelGroup : 1u;
    if (simdWidth == 16) {
        if (channelGroup == 0) return 2 + ((k - a) & 1);
        if (channelGroup == 2) return 4 + ((k - a) & 1);
    }
    return 1;
}

CompilerStatus CreateKind29Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t registersPerParameter, uint32_t renderTargetIndex,
                                       uint8_t predicated, CompilerPlatformRecord platform,
                                       uint8_t forceHeader, Kind29Instruction** out) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!IsKnownCoreFamily(family)) return kStatusOutOfMemory;
    Kind29Instruction* instruction =
        family == 12
            ? static_cast<Kind29Instruction*>(NewArenaInstruction<Kind29Instruction12>(
                  arena, opcode, simdWidth, renderTargetIndex, predicated, platform, forceHeader))
            : NewArenaInstruction<Kind29Instruction9>(arena, opcode, simdWidth, renderTargetIndex,
                                                      predicated, platform, forceHeader);
    return FinishKindInstruction(instruction, out, [registersPerParameter](Kind29Instruction* i) {
        return i->Setup(registersPerParameter);
    });
}
