// Family 10 of the main kind-16 chain: multiply-add and interpolation as one
// three-source instruction of the full width with the channel group as its
// quarter.
#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/native_code_emitter.h"

CompilerStatus Kind16Instruction10::Encode(IREmitter* irEmitter) {
    NativeCodeEmitter* emitter = irEmitter->GetNativeCodeEmitter();
    if (emitter == nullptr) return kStatusFailed;
    if (opcode != 363 && opcode != 422) return Kind16Instruction9::Encode(irEmitter);
    const bool split = HasCompileOption(emitter->GetBackendContext(), kOptionSplitThreeSource);
    if (opcode == 422) {
        if (split && simdWidth != 8) return EncodeThreeSourceHalves(kOpLinearInterpolate, emitter);
        return EncodeThreeSource(kOpLinearInterpolate, emitter);
    }
    // One value for all channels written from per-channel sources cannot be
    // one full-width instruction.
    bool mixed = false;
    if (Destination(0).HasHalfFlag())
        for (uint32_t s = 0; s < 3; ++s) mixed |= Source(s).Packing() == 0;
    if (simdWidth == 8 || (!split && !mixed)) return EncodeThreeSource(kOpMultiplyAdd, emitter);
    return EncodeThreeSourceHalves(kOpMultiplyAdd, emitter);
}

CompilerStatus Kind16Instruction10::EncodeThreeSource(uint32_t nativeOpcode,
                                                      NativeCodeEmitter* emitter) {
    const CompilerStatus tied = EmitTiedSourceMoves(emitter);
    if (!StatusSucceeded(tied)) return tied;
    NativeVectorInstructionWriter* w = emitter->VectorWriter();
    w->ResetToThreeSource();
    w->SetOpcode(nativeOpcode);
    w->SetExecutionSize(ExecutionSizeCodeForWidth(simdWidth));
    w->SetChannelQuarter(channelGroup);
    w->SetMaskControlEnum(KindMaskMode(flags));
    if (predicated != 0 && extraSourceCount != 0) {
        w->SetPredicate(1, GetIndirectAddressComponent() & 1);
        w->SetThreeSourceFlagRegister(ExtraSource(0).value);
    }
    const IROperand& d = Destination(0);
    w->SetThreeSourceDestinationStrided(kFileGeneral, emitter->HardwareRegister(d.value), 0, kTypeF,
                                        KindPacking(d));
    w->SetSaturate(d.IsSaturated() ? 1 : 0);
    w->SetThreeSourceWriteMask(1, 1, 1, 1);
    // The multiply-add's addend (IR source 2) is native source 0.
    for (uint32_t s = 0; s < 3; ++s) {
        const IROperand& o = Source(s);
        const uint32_t n = nativeOpcode == kOpMultiplyAdd ? (s + 1) % 3 : s;
        w->SetThreeSourceNegate(n, o.IsNegated() ? 1 : 0);
        w->SetThreeSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
        w->SetThreeSourceRegisterStrided(n, kFileGeneral, emitter->HardwareRegister(o.value),
                                         o.subRegister & 0x7F, kTypeF, KindPacking(o));
        if (o.IsScalar()) w->SetThreeSourceReplicate(n, 1);
    }
    return emitter->AppendInstruction(w->instruction);
}
