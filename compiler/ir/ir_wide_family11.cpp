// Families 11, 12 and next: the 64-bit compares of the second kind-17 chain
// (doubles, signed and unsigned 64-bit integers) and the join of two 32-bit
// halves into 64-bit elements (kind 21).
#include "compiler/ir/ir_double_pack.h"
#include "compiler/ir/ir_kind16_double.h"
#include "compiler/ir/native_sequence.h"

namespace {

// The products whose 64-bit compares write a scratch destination.
bool ComparesInParts(uint32_t productCode) {
    return productCode == 17 || productCode == 19 || productCode == 20;
}

// A 64-bit source in its <4;4,1> region, or the scalar region.
void WideSource(NativeSequence& q, uint32_t n, const IROperand& o, uint32_t type) {
    q.SrcOperandAt(n, o, type, q.Reg(o), o.subRegister & 0x7F);
    if (!o.IsScalar()) EncodeSourceRegion(q.w, n, 4, 4, 1);
}

}  // namespace

// ---- Kind17AltInstruction11 -------------------------------------------------

CompilerStatus Kind17AltInstruction11::SetupKind(uint32_t n) {
    if (!IsOwnOpcode()) return Kind17AltInstruction9::SetupKind(n);
    wholeCompare = ComparesInParts(platform.ProductCode()) ? 0 : 1;
    const uint8_t destinations = (writesRegister != 0 ? 1 : 0) + (wholeCompare == 0 ? 1 : 0);
    const CompilerStatus status = AllocateOperands(2, destinations, 0, 1);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t s = 0; s < 2; ++s) Source(s).registerCount = static_cast<uint8_t>(n);
    if (writesRegister != 0) Destination(0).registerCount = static_cast<uint8_t>(n / 2);
    if (wholeCompare == 0) Destination(ScratchIndex()).registerCount = static_cast<uint8_t>(n);
    ExtraDestination(0).registerCount = 1;
    return status;
}

bool Kind17AltInstruction11::IsFixedRegisterDestination(uint32_t i) {
    return IsOwnOpcode() && wholeCompare == 0 && i == ScratchIndex();
}

uint32_t Kind17AltInstruction11::GetDestinationRegisterClass(uint32_t i, uint32_t upper) {
    if (IsFixedRegisterDestination(i)) return 1;
    return Kind17AltInstruction9::GetDestinationRegisterClass(i, upper);
}

CompilerStatus Kind17AltInstruction11::Encode(IREmitter* irEmitter) {
    if (!IsOwnOpcode()) return Kind17AltInstruction9::Encode(irEmitter);
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || extraDestinationCount == 0) return kStatusFailed;
    // Compare kinds 1-6 (greater, equal, greater or equal, less, not equal,
    // less or equal) as conditional modifiers.
    static const uint8_t kModifiers[7] = {0, 3, 1, 4, 5, 2, 6};
    const uint32_t code = GetCondition();
    if (code < 1 || code > 6) return kStatusFailed;
    const uint32_t type = opcode == 586 ? kTypeDF : opcode == 654 ? kTypeQ : kTypeUQ;
    const uint32_t flag = ExtraDestination(0).value;
    NativeSequence q(this, emitter);
    q.Begin(kOpCompare, 3, channelGroup);
    q.Mask(0);
    q.w->SetConditionOrFunction(kModifiers[code]);
    q.w->SetFlagRegister(flag);
    if (wholeCompare == 0)
        q.Dst(q.Reg(Destination(ScratchIndex())), 0, type);
    else
        q.DstArch(kArchNull, 0, type);
    WideSource(q, 0, Source(0), type);
    WideSource(q, 1, Source(1), type);
    if (!StatusSucceeded(q.Append()) || writesRegister == 0) return q.status;
    // The result mask: all ones where the compare held, else 0.
    return q.FlagMask(3, channelGroup, q.Reg(Destination(0)), flag);
}

// ---- Kind21Instruction11 ----------------------------------------------------

CompilerStatus Kind21Instruction11::SetupOperandsForOpcode(uint32_t a, uint32_t b) {
    if (opcode != 602) return kStatusFailed;
    const CompilerStatus status = AllocateOperands(2, 1, 0, 0);
    if (!StatusSucceeded(status)) return status & ~1u;
    for (uint32_t i = 0; i < 2; ++i) Source(i).registerCount = static_cast<uint8_t>(a);
    Destination(0).registerCount = static_cast<uint8_t>(b);
    return kStatusOk;
}

CompilerStatus Kind21Instruction11::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr || opcode != 602) return kStatusFailed;
    NativeSequence q(this, emitter);
    const uint32_t d = q.Reg(Destination(0));
    for (uint32_t i = 0; i < 2; ++i) {
        const IROperand& s = Source(i);
        q.Begin(kOpMove, 3, channelGroup);
        q.Mask(0);
        q.Dst(d, i, kTypeUD, 2);
        if (s.IsImmediate())
            q.SrcImm(0, s.value, kTypeUD);
        else if (s.IsScalar())
            q.SrcScalar(0, q.Reg(s), s.subRegister & 0x7F, kTypeUD);
        else
            q.Src(0, q.Reg(s), 0, kTypeUD, 8, 8, 1);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    return q.status;
}
