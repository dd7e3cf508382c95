// The native form of the kind-55 render-target reads: the optional header
// moves, then a conditional send to the data port.
#include "compiler/ir/ir_translator_kinds.h"
#include "compiler/ir/native_sequence.h"

namespace {

constexpr uint32_t kRenderTargetReadKind = 14;
constexpr uint32_t kRenderTargetReadRow = 1;
constexpr uint32_t kDataPortTarget = 5;

// 807 reads 8 registers, 808 reads 4.
CompilerStatus EncodeRenderTargetRead(Kind55Instruction* in, NativeCodeEmitter* emitter,
                                      bool eight) {
    if (emitter == nullptr || in->destinationCount == 0) return kStatusFailed;
    const bool header = in->headerWord != 0;
    if (header && in->sourceCount < 2) return kStatusFailed;
    NativeSequence q(in, emitter);
    const uint32_t p = q.Reg(in->Destination(0));
    if (header) {
        const IROperand& half = in->Source(1);
        q.Begin(kOpMove, 3, 0);
        q.w->SetMaskControl(1);
        q.Dst(p + 1, 0, kTypeUD);
        if (half.IsScalar())
            q.SrcScalar(0, q.Reg(half), emitter->ElementOffset(half.value), kTypeUD);
        else
            q.Src(0, q.Reg(half), emitter->ElementOffset(half.value), kTypeUD);
        if (!StatusSucceeded(q.Append())) return q.status;
        q.w->BuildMove(p, q.Reg(in->Source(0)), 0, 8, kTypeUD, 0, 0, nullptr);
        if (!StatusSucceeded(q.Append())) return q.status;
    }
    const uint32_t control = eight ? 4u + (in->channelGroup == 2 ? 2u : 0u) : 5u;
    const uint32_t descriptor = emitter->DescriptorBuilder()->BuildDataReadDescriptor(
        header ? 2 : 1, eight ? 8 : 4, header ? 1 : 0, kRenderTargetReadKind, control, 0,
        kRenderTargetReadRow, emitter->LayoutBindingIndex(in->bindingSlot));
    q.w->ResetToSend();
    q.w->SetOpcode(kOpSendConditional);
    q.w->SetExecutionSize(ExecutionSizeCodeForWidth(in->simdWidth));
    q.w->SetConditionOrFunction(kDataPortTarget);
    if (eight) q.w->SetChannelQuarter(in->channelGroup);
    const uint32_t type = eight ? kTypeUW : kTypeUD;
    q.w->SetDestinationRegister(kFileGeneral, p, 0, type);
    q.w->SetSourceRegister(0, kFileGeneral, p, 0, type);
    q.w->SetSourceImmediate(1, descriptor, kTypeUD);
    return q.Append();
}

}  // namespace

CompilerStatus Kind55Instruction::Encode(IREmitter* emitter) {
    if (opcode == 807) return EncodeRead8(emitter);
    if (opcode == 808) return EncodeRead4(emitter);
    return kStatusFailed;
}

CompilerStatus Kind55Instruction::EncodeRead8(IREmitter* emitter) {
    return EncodeRenderTargetRead(this, emitter->GetNativeCodeEmitter(), true);
}

CompilerStatus Kind55Instruction::EncodeRead4(IREmitter* emitter) {
    return EncodeRenderTargetRead(this, emitter->GetNativeCodeEmitter(), false);
}
