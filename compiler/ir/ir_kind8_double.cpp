#include "compiler/ir/ir_kind8_double.h"

#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/encoding_constants.h"
#include "compiler/native/native_code_emitter.h"

namespace {

// Channel selects (x lowest, two bits each).
constexpr uint8_t kSelectsXYZW = 0xE4, kSelectsXYXY = 0x44, kSelectsZWZW = 0xEE,
                  kSelectsXZXZ = 0x88;

void WriteSelects(NativeWriterBase* w, uint32_t n, uint8_t selects) {
    const uint32_t b = n == 0 ? 64 : 96;
    SetBits(w->instruction, b + 3, b, selects & 0xF);
    SetBits(w->instruction, b + 19, b + 16, (selects >> 4) & 0xF);
}

// x and y both written when either is, z and w likewise: a 64-bit component
// covers two dword channels.
uint8_t WidenedMask(uint8_t mask) {
    uint8_t widened = 0;
    if (mask & 0x3) widened |= 0x3;
    if (mask & 0xC) widened |= 0xC;
    return widened;
}

// The passes of one double-precision operation on the vector writer. The
// execution size counts doubles on family 9 and dword channels on the later
// families, so a pass of the dispatch width (half of it on family 9) covers
// a register of doubles, two of each vertex.
class DoubleVectorPasses {
  public:
    DoubleVectorPasses(IRInstruction* in, NativeCodeEmitter* emitter)
        : in(in), emitter(emitter), w(emitter->VectorWriter()) {
        const bool wide = w->CoreFamily() >= 10;
        width = wide ? in->simdWidth : in->simdWidth / 2u;
        if (in->simdWidth == 8 && in->IsInMarkedBlock()) {
            passes = 2;
            width /= 2;
        }
    }

    void Begin(uint32_t opcode, uint32_t k, bool threeSource = false) {
        if (threeSource)
            w->ResetToThreeSource();
        else
            w->ResetToNop();
        w->SetOpcode(opcode);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(width));
        w->SetChannelQuarter(0);
        w->SetNibbleControl(k);
    }
    // Execution size of the full dispatch width, channel quarter 0.
    void BeginFull(uint32_t opcode) {
        w->ResetToNop();
        w->SetOpcode(opcode);
        w->SetExecutionSize(ExecutionSizeCodeForWidth(in->simdWidth));
        w->SetChannelQuarter(0);
    }
    uint32_t Element(const IROperand& o, uint32_t k) const {
        const uint32_t base = emitter->ElementOffset(o.value) + (o.subRegister & 0x7F);
        return (o.flags & kOperandReplicated) != 0 ? base : base + 4 * k;
    }
    void Destination(const IROperand& d, uint32_t k, uint32_t type, uint8_t mask) {
        w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value),
                                  emitter->ElementOffset(d.value) + 4 * k, type);
        w->SetSaturate(d.IsSaturated() ? 1 : 0);
        w->SetDestinationWriteMask(mask & 0xF);
    }
    void Source(uint32_t n, const IROperand& o, uint32_t k, uint32_t type) {
        w->SetSourceRegister(n, kFileGeneral, emitter->HardwareRegister(o.value), Element(o, k),
                             type);
        w->SetSourceNegate(n, o.IsNegated() ? 1 : 0);
        w->SetSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
        WriteSelects(w, n, o.channel);
        if ((o.flags & kOperandReplicated) != 0) EncodeSourceVerticalStride(w, n, 0);
    }
    void Register(uint32_t n, uint32_t reg, uint32_t element, uint32_t type, uint8_t selects) {
        w->SetSourceRegister(n, kFileGeneral, reg, element, type);
        WriteSelects(w, n, selects);
    }
    CompilerStatus Append() { return emitter->AppendInstruction(w->instruction); }

    IRInstruction* in;
    NativeCodeEmitter* emitter;
    NativeVectorInstructionWriter* w;
    uint32_t width = 0;
    uint32_t passes = 1;
};

void ThreadSwitch(NativeCodeEmitter* emitter, NativeWriterBase* w) {
    if (HasCompileOption(emitter->GetBackendContext(), kOptionThreadSwitch)) w->SetThreadControl(2);
}

}  // namespace

// ---- Kind 8 ----

bool Kind8DoubleInstruction::HasSourceDestinationOverlap() {
    if (opcode == 216 || opcode == 218 || opcode == 221 || opcode == 222) return true;
    return IRInstruction::HasSourceDestinationOverlap();
}

CompilerStatus Kind8DoubleInstruction::SetupKind(uint32_t n) {
    const uint8_t span = static_cast<uint8_t>(n);
    uint8_t sources, destinations = 1, extraSources = 0, extraDestinations = 0;
    uint8_t count = 1;
    switch (opcode) {
        case 214:
            sources = 1;
            count = span;
            break;
        case 215:
            sources = 3;
            extraDestinations = 1;
            break;
        case 216:
            // Room for a multiply-add's addend.
            sources = 3;
            count = span;
            break;
        case 217:
        case 221:
        case 222:
            sources = 2;
            break;
        case 224:
            sources = 2;
            extraSources = 1;
            break;
        case 218:
            sources = 3;
            break;
        case 225:
        case 226:
        case 227:
        case 228:
        case 229:
        case 230:
            sources = 1;
            destinations = 2;
            break;
        default:
            return kStatusFailed;
    }
    const CompilerStatus status =
        AllocateOperands(sources, destinations, extraSources, extraDestinations);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < sources; ++s) Source(s).registerCount = count;
    for (uint32_t d = 0; d < destinations; ++d) Destination(d).registerCount = count;
    if (opcode == 216) sourceCount = 2;
    return status;
}

CompilerStatus Kind8DoubleInstruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    if (opcode < 214 || opcode > 230 || opcode == 219 || opcode == 220 || opcode == 223)
        return kStatusOk;
    DoubleVectorPasses p(this, emitter);
    const IROperand& d = Destination(0);
    CompilerStatus status = kStatusOk;
    auto each = [&](auto&& step) {
        for (uint32_t k = 0; k < p.passes; ++k) {
            status = step(k);
            if (!StatusSucceeded(status)) return false;
        }
        return true;
    };
    switch (opcode) {
        case 214:
        case 216:
        case 217:
        case 224: {
            const uint32_t native = opcode == 214   ? kOpMove
                                    : opcode == 216 ? kOpAdd
                                    : opcode == 217 ? kOpMultiply
                                                    : kOpSelect;
            const uint8_t mask = opcode == 214 ? d.channel : WidenedMask(d.channel);
            if (!each([&](uint32_t k) {
                    p.Begin(native, k);
                    if (opcode == 224) {
                        p.w->SetFlagRegister(ExtraSource(0).value & 3);
                        p.w->SetConditionOrFunction(0);
                        p.w->SetPredicate(1, 0);
                    }
                    p.Destination(d, k, kTypeDF, mask);
                    for (uint32_t s = 0; s < sourceCount && s < 2; ++s)
                        p.Source(s, Source(s), k, kTypeDF);
                    return p.Append();
                }))
                return status;
            break;
        }
        case 221:
        case 222:
            if (!each([&](uint32_t k) {
                    p.Begin(kOpSelect, k);
                    p.w->SetFlagRegister(0);
                    p.w->SetConditionOrFunction(opcode == 221 ? kConditionLess
                                                              : kConditionGreaterOrEqual);
                    p.Destination(d, k, kTypeDF, d.channel);
                    p.Source(0, Source(0), k, kTypeDF);
                    p.Source(1, Source(1), k, kTypeDF);
                    return p.Append();
                }))
                return status;
            break;
        case 218:
            if (!each([&](uint32_t k) {
                    p.Begin(kOpMultiplyAdd, k, true);
                    p.w->SetThreeSourceDestination(kFileGeneral, emitter->HardwareRegister(d.value),
                                                   emitter->ElementOffset(d.value) + 4 * k,
                                                   kTypeDF);
                    p.w->SetThreeSourceWriteMask(d.channel & 1, (d.channel >> 1) & 1,
                                                 (d.channel >> 2) & 1, (d.channel >> 3) & 1);
                    // The addend, IR source 2, is native source 0.
                    for (uint32_t s = 0; s < 3; ++s) {
                        const IROperand& o = Source(s);
                        const uint32_t n = (s + 1) % 3;
                        p.w->SetThreeSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
                        p.w->SetThreeSourceNegate(n, o.IsNegated() ? 1 : 0);
                        p.w->SetThreeSourceRegister(n, kFileGeneral,
                                                    emitter->HardwareRegister(o.value),
                                                    p.Element(o, k), kTypeDF);
                        p.w->SetThreeSourceSwizzle(n, o.Select(0), o.Select(1), o.Select(2),
                                                   o.Select(3));
                    }
                    return p.Append();
                }))
                return status;
            break;
        case 215: {
            // The flag from the 32-bit condition (s0 == 0), then s1 or s2 by it.
            const uint32_t flag = ExtraDestination(0).value & 3;
            const IROperand& c = Source(0);
            p.BeginFull(kOpCompare);
            ThreadSwitch(emitter, p.w);
            p.w->SetFlagRegister(flag);
            p.w->SetConditionOrFunction(kConditionEqual);
            p.w->SetDestinationRegister(kFileArchitecture, emitter->RegisterMap()->Encode(0, 0), 0,
                                        kTypeUD);
            p.Source(0, c, 0, kTypeUD);
            uint8_t selects;
            if (d.channel & 0x1)
                selects = static_cast<uint8_t>((c.channel & 0xF) | ((c.channel & 0xF) << 4));
            else
                selects = static_cast<uint8_t>(c.Select(1) * 0x55);
            WriteSelects(p.w, 0, selects);
            p.w->SetSourceImmediate(1, 0u, kTypeUD);
            status = p.Append();
            if (!StatusSucceeded(status)) return status;
            if (!each([&](uint32_t k) {
                    p.Begin(kOpSelect, k);
                    p.w->SetFlagRegister(flag);
                    p.w->SetConditionOrFunction(0);
                    p.w->SetPredicate(1, 0);
                    p.Destination(d, k, kTypeDF, WidenedMask(d.channel));
                    p.Source(0, Source(2), k, kTypeDF);
                    p.Source(1, Source(1), k, kTypeDF);
                    return p.Append();
                }))
                return status;
            break;
        }
        default: {
            const IROperand& scratch = Destination(1);
            const uint32_t t = emitter->HardwareRegister(scratch.value);
            const uint32_t te = emitter->ElementOffset(scratch.value);
            if (opcode <= 227) {
                // To 32 bits: each pass into the scratch, then one packing move.
                const uint32_t type = opcode == 225 ? kTypeF : opcode == 226 ? kTypeUD : kTypeD;
                if (!each([&](uint32_t k) {
                        p.Begin(kOpMove, k);
                        p.w->SetDestinationRegister(kFileGeneral, t, te + 4 * k, type);
                        p.w->SetDestinationWriteMask(0xF);
                        p.Source(0, Source(0), k, kTypeDF);
                        return p.Append();
                    }))
                    return status;
                // Channels up to the first written one read x, later ones z.
                uint32_t first = 0;
                while (first < 3 && ((d.channel >> first) & 1) == 0) ++first;
                uint8_t selects = 0;
                for (uint32_t ch = 0; ch < 4; ++ch) selects |= (ch <= first ? 0 : 2) << (2 * ch);
                p.BeginFull(kOpMove);
                p.Destination(d, 0, type, d.channel);
                p.Register(0, t, te, type, selects);
                status = p.Append();
                if (!StatusSucceeded(status)) return status;
            } else {
                // From 32 bits: spread (s.x, s.x, s.y, s.y) into the scratch,
                // then each pass converts. The spread obeys the execution
                // mask (see the compare's scratch below).
                const uint32_t type = opcode == 228 ? kTypeF : opcode == 229 ? kTypeUD : kTypeD;
                const IROperand& s = Source(0);
                p.BeginFull(kOpMove);
                p.w->SetDestinationRegister(kFileGeneral, t, te, type);
                p.w->SetDestinationWriteMask(0xF);
                p.Source(0, s, 0, type);
                const uint8_t x = s.Select(0), y = s.Select(1);
                WriteSelects(p.w, 0, static_cast<uint8_t>(x | x << 2 | y << 4 | y << 6));
                status = p.Append();
                if (!StatusSucceeded(status)) return status;
                if (!each([&](uint32_t k) {
                        p.Begin(kOpMove, k);
                        p.Destination(d, k, kTypeDF, d.channel);
                        p.Register(0, t, te + 4 * k, type, kSelectsXYZW);
                        return p.Append();
                    }))
                    return status;
            }
            break;
        }
    }
    if (predicated == 0 && tiedSourceCount != 0) status = EmitTiedSourceMove(emitter, 0);
    return status;
}

// ---- Kind 9 ----

bool Kind9DoubleCompareInstruction::IsFixedRegisterDestination(uint32_t i) {
    if (nullDestination != 0) return i == 1;
    return booleanResult == 0 ? i == 0 : i > 0;
}

uint32_t Kind9DoubleCompareInstruction::GetDestinationRegisterClass(uint32_t i, uint32_t) {
    if ((flags & 0x20) != 0 || IsFixedRegisterDestination(i) ||
        (i < AllDestinationCount() && Destination(i).registerCount == 0))
        return 1;
    return channelGroup == 0 ? 2 : 1;
}

CompilerStatus Kind9DoubleCompareInstruction::SetupKind(uint32_t n) {
    const uint32_t product = platform.ProductCode();
    nullDestination = product == 17 || product == 19 || product == 20 ? 0 : 1;
    if (opcode != 223) return kStatusFailed;
    const uint8_t destinations =
        static_cast<uint8_t>((booleanResult != 0 ? 2 : 0) + (nullDestination == 0 ? 1 : 0));
    const CompilerStatus status = AllocateOperands(2, destinations, 0, 1);
    if (!StatusSucceeded(status)) return status & ~1u;
    Source(0).registerCount = Source(1).registerCount = static_cast<uint8_t>(n);
    for (uint32_t d = 0; d < destinations; ++d) Destination(d).registerCount = 1;
    return status;
}

CompilerStatus Kind9DoubleCompareInstruction::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || extraDestinationCount == 0) return kStatusFailed;
    static const uint8_t kModifiers[7] = {0, 3, 1, 4, 5, 2, 6};
    const uint32_t mode = GetRelation();
    if (mode < 1 || mode > 6) return kStatusFailed;
    CompilerStatus status = EmitTiedSourceMove(emitter, 0);
    if (!StatusSucceeded(status)) return status;
    DoubleVectorPasses p(this, emitter);
    const bool boolean = booleanResult != 0 && destinationCount >= 2;
    const uint32_t flag = ExtraDestination(0).value & 3;
    uint32_t t = 0, te = 0;
    if (boolean) {
        // The scratch holds the largest finite double in x-y and 0.0 in z-w.
        // Its moves obey the execution mask: the register allocator may give
        // the scratch the register of a value that a vertex outside the mask
        // (one that left a loop) still holds, and only the vertices inside
        // read the scratch.
        t = emitter->HardwareRegister(Destination(1).value);
        te = emitter->ElementOffset(Destination(1).value);
        const uint32_t values[3] = {0xFFFFFFFFu, 0x7FEFFFFFu, 0};
        const uint8_t masks[3] = {0x1, 0x2, 0xC};
        for (uint32_t m = 0; m < 3; ++m) {
            p.BeginFull(kOpMove);
            p.w->SetDestinationRegister(kFileGeneral, t, te, kTypeUD);
            p.w->SetDestinationWriteMask(masks[m]);
            p.w->SetSourceImmediate(0, values[m], kTypeUD);
            status = p.Append();
            if (!StatusSucceeded(status)) return status;
        }
    }
    for (uint32_t k = 0; k < p.passes; ++k) {
        p.Begin(kOpCompare, k);
        p.w->SetMaskControlEnum(0);
        p.w->SetConditionOrFunction(kModifiers[mode]);
        ThreadSwitch(emitter, p.w);
        p.w->SetFlagRegister(flag);
        if (nullDestination != 0 || destinationCount == 0)
            p.w->SetDestinationRegister(kFileArchitecture, emitter->RegisterMap()->Encode(0, 0), 0,
                                        kTypeDF);
        else
            p.Destination(Destination(boolean ? 2 : 0), k, kTypeDF, 0xF);
        p.Source(0, Source(0), k, kTypeDF);
        p.Source(1, Source(1), k, kTypeDF);
        status = p.Append();
        if (!StatusSucceeded(status)) return status;
        if (!boolean) continue;
        p.Begin(kOpSelect, k);
        p.w->SetMaskControlEnum(0);
        p.w->SetPredicate(1, 0);
        p.w->SetFlagRegister(flag);
        p.w->SetDestinationRegister(kFileGeneral, t, te, kTypeDF);
        p.w->SetDestinationWriteMask(0xF);
        p.Register(0, t, te, kTypeDF, kSelectsXYXY);
        p.Register(1, t, te, kTypeDF, kSelectsZWZW);
        status = p.Append();
        if (!StatusSucceeded(status)) return status;
    }
    if (!boolean) return status;
    const IROperand& d = Destination(0);
    p.BeginFull(kOpMove);
    p.w->SetMaskControlEnum(0);
    p.w->SetDestinationRegister(kFileGeneral, emitter->HardwareRegister(d.value),
                                emitter->ElementOffset(d.value), kTypeUD);
    p.w->SetDestinationWriteMask(d.channel & 0xF);
    p.Register(0, t, te, kTypeUD, kSelectsXZXZ);
    return p.Append();
}

// ---- Factories ----

CompilerStatus CreateKind8DoubleInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                            uint32_t n, IRInstruction** out,
                                            CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusFailed;
    auto* instruction =
        NewArenaInstruction<Kind8DoubleInstruction>(arena, simdWidth, opcode, platform);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupKind(n), out);
}

CompilerStatus CreateKind9DoubleCompareInstruction(IRArena* arena, uint32_t opcode,
                                                   uint8_t simdWidth, uint32_t n,
                                                   uint8_t booleanResult, IRInstruction** out,
                                                   CompilerPlatformRecord platform) {
    *out = nullptr;
    if (!IsKnownCoreFamily(platform.CoreFamily())) return kStatusFailed;
    auto* instruction = NewArenaInstruction<Kind9DoubleCompareInstruction>(arena, simdWidth, opcode,
                                                                           platform, booleanResult);
    if (instruction == nullptr) return kStatusOutOfMemory;
    return AdoptSetUpInstruction(instruction, instruction->SetupKind(n), out);
}
