// The payload moves, header and SEND shared by the surface message kinds:
// a source is copied into the payload only where register allocation did
// not already place it; the SEND takes the immediate descriptor or a0.0.
#pragma once

#include <cstdint>

#include "compiler/ir/backend_compile_options.h"
#include "compiler/ir/native_sequence.h"

// Folds every source from first on whose register holds a known constant
// into an immediate of that value.
inline CompilerStatus FoldSourceConstants(IRInstruction* in, uint32_t first, IRUseDefTable* table,
                                          const ConstantValueMap* map) {
    constexpr uint32_t kUnsigned32 = 6;
    for (uint32_t s = first; s < in->sourceCount; ++s) {
        if (in->Source(s).IsImmediate()) continue;
        uint32_t known = 0, value = 0;
        const CompilerStatus status =
            in->GetSourceConstantValue(s, kUnsigned32, false, false, map, &known, &value);
        if (!StatusSucceeded(status)) return status & ~1u;
        if (known == 0) continue;
        if (table != nullptr) in->UnregisterSourceUse(s, table);
        IROperand& o = in->Source(s);
        o.value = value;
        o.registerCount = 0;
        o.flags = kOperandImmediate;
    }
    return kStatusOk;
}

// The operand source of a message lowered to one channel goes back to the
// immediate value, or to the register of the reduction's source 0; the
// instruction runs per channel again.
inline void RestoreSingleChannelOperand(IRInstruction* in, uint32_t operand, uint32_t registers,
                                        IRInstruction* reduction, bool immediate, uint32_t value) {
    if (operand < in->sourceCount) {
        IROperand& o = in->Source(operand);
        if (immediate) {
            o.value = value;
            o.registerCount = 0;
            o.flags = kOperandImmediate;
        } else if (registers != 0 && reduction != nullptr && reduction->sourceCount != 0) {
            o.value = reduction->Source(0).value;
        }
    }
    in->flags = static_cast<uint8_t>(in->flags & ~kInstructionAllChannels);
}

class MessagePayloadEncoder {
  public:
    MessagePayloadEncoder(IRInstruction* instruction, NativeCodeEmitter* e, uint32_t registers,
                          uint8_t sendConditional, bool fragmentProgram)
        : fragment(fragmentProgram),
          in(instruction),
          emitter(e),
          q(instruction, e),
          payload(e->HardwareRegister(instruction->GetEmitDestinationRegister())),
          registersPerComponent(registers),
          conditional(sendConditional) {}

    bool CopyNeeded(uint32_t position, uint32_t registers) {
        return in->LacksContiguousTiedSources(position, registers) != 0;
    }
    bool CopyNeeded(uint32_t position) { return CopyNeeded(position, registersPerComponent); }
    uint32_t NoMask() const { return in->AllChannels() ? 1 : 0; }

    // MOV payload + position = source s, in type.
    CompilerStatus SourceCopy(uint32_t position, uint32_t s, uint32_t sizeCode, uint32_t mask,
                              uint32_t type = kTypeUD) {
        const IROperand& o = in->Source(s);
        q.Begin(kOpMove, sizeCode, in->channelGroup);
        q.Mask(mask);
        q.Dst(payload + position, 0, type);
        if (o.IsImmediate())
            q.SrcImm(0, o.value, type, KindPacking(o));
        else if (o.IsScalar())
            q.SrcScalar(0, q.Reg(o), o.subRegister & 0x7F, type);
        else
            q.Src(0, q.Reg(o), o.subRegister & 0x7F, type);
        return q.Append();
    }
    // One channel: the last channel of source s (the operand of an atomic
    // lowered to one channel).
    CompilerStatus LastChannelCopy(uint32_t position, uint32_t s) {
        const IROperand& o = in->Source(s);
        q.Begin(kOpMove, 0, 0);
        q.FullMask();
        q.Dst(payload + position, 0, kTypeUD);
        if (o.IsImmediate())
            q.SrcImm(0, o.value, kTypeUD, KindPacking(o));
        else
            q.SrcScalar(0, q.Reg(o) + (in->simdWidth >= 8 ? in->simdWidth / 8u - 1 : 0), 7,
                        kTypeUD);
        return q.Append();
    }
    // The header from the mask source (the last source): a register, or an
    // immediate mask (a typed read in a fragment program enables every pixel).
    CompilerStatus HeaderFromMask() {
        const IROperand& mask = in->Source(in->sourceCount - 1u);
        q.Begin(kOpMove, 3, 0);
        q.w->SetMaskControl(1);
        q.Dst(payload, 0, kTypeUD);
        if (mask.IsImmediate())
            q.SrcImm(0, mask.value, kTypeUD, KindPacking(mask));
        else if (mask.IsScalar())
            q.SrcScalar(0, q.Reg(mask), mask.subRegister & 0x7F, kTypeUD);
        else
            q.Src(0, q.Reg(mask), mask.subRegister & 0x7F, kTypeUD);
        return q.Append();
    }
    // 0xFF (or value) into element 7 of the header.
    CompilerStatus HeaderFill(bool noMask, uint32_t value = 0xFF) {
        q.Begin(kOpMove, 0, 0);
        if (noMask) q.Mask(1);
        q.w->SetMaskControl(1);
        q.Dst(payload, 7, kTypeUD);
        q.SrcImm(0, value, kTypeUD);
        return q.Append();
    }
    // With the payload-split option the pixel mask of the upper channel
    // groups moves into the low bits.
    CompilerStatus SplitMaskShift() {
        if (in->sourceCount == 0 ||
            !HasCompileOption(emitter->GetBackendContext(), kOptionPayloadSplit) ||
            (in->channelGroup != 1 && in->channelGroup != 3))
            return kStatusOk;
        q.Begin(kOpShr, 3, 0);
        q.w->SetMaskControl(1);
        q.Dst(payload, 0, kTypeUD);
        if (in->Source(in->sourceCount - 1u).IsScalar())
            q.SrcScalar(0, payload, 0, kTypeUD);
        else
            q.Src(0, payload, 0, kTypeUD);
        q.SrcImm(1, 8, kTypeUD);
        return q.Append();
    }
    // A MOV of the response to the null register: execution waits for it.
    CompilerStatus Wait(bool on, const IROperand& response) {
        if (!on) return kStatusOk;
        q.Begin(kOpMove, ExecutionSizeCodeForWidth(in->simdWidth), 0);
        q.Mask(1);
        q.DstArch(kArchNull, 0, kTypeUD);
        q.Src(0, q.Reg(response), 0, kTypeUD);
        return q.Append();
    }
    // The header and coordinates of a typed message: in a fragment program
    // the header comes from the mask source (the fill when sent for one
    // channel), elsewhere the fill; the coordinates follow it.
    CompilerStatus TypedHeaderAndCoordinates(bool withHeader, bool single, uint32_t coordinates,
                                             uint32_t mask) {
        CompilerStatus status = kStatusOk;
        if (withHeader) {
            if (single && fragment)
                status = HeaderFill(true);
            else if (fragment)
                status = CopyNeeded(0) ? HeaderFromMask() : kStatusOk;
            else
                status = HeaderFill(false);
            if (!StatusSucceeded(status)) return status;
        }
        for (uint32_t i = 0; i < coordinates; ++i)
            if (CopyNeeded(i + 1) && !StatusSucceeded(status = SourceCopy(i + 1, i, 3, mask)))
                return status;
        return status;
    }
    CompilerStatus PreSend(uint32_t descriptor, uint32_t limit, bool* ran) {
        *ran = false;
        if (!in->NeedsPreSendSetup()) return kStatusOk;
        *ran = true;
        q.status = in->EmitPreSendSetup(emitter, descriptor, limit);
        return q.status;
    }
    // Builds the SEND (into the null register without a response); target >=
    // 0 names the message target, else function is the shared function.
    void BuildSend(const IROperand* response, uint32_t sizeCode, uint32_t quarter, bool fullMask,
                   uint32_t mask, int32_t target, uint32_t function, uint32_t type,
                   uint32_t descriptor, bool address, uint32_t source0) {
        NativeInstructionWriter* w = q.w;
        w->ResetToSend();
        w->SetOpcode(conditional != 0 ? kOpSendConditional : kOpSend);
        w->SetExecutionSize(sizeCode);
        w->SetChannelQuarter(quarter);
        if (fullMask)
            q.FullMask();
        else
            q.Mask(mask);
        if (target >= 0)
            w->SetMessageTarget(static_cast<uint32_t>(target));
        else
            w->SetConditionOrFunction(function);
        if (response != nullptr)
            w->SetDestinationRegister(kFileGeneral, q.Reg(*response), 0, type);
        else
            q.DstArch(kArchNull, 0, type);
        w->SetSourceRegister(0, kFileGeneral, source0, 0, type);
        if (address)
            q.SrcArch(1, kArchAddress, 0, kTypeUD);
        else
            w->SetSourceImmediate(1, descriptor, kTypeUD);
    }
    CompilerStatus Send(const IROperand* response, uint32_t sizeCode, uint32_t quarter,
                        bool fullMask, uint32_t mask, int32_t target, uint32_t function,
                        uint32_t type, uint32_t descriptor, bool address, uint32_t source0) {
        BuildSend(response, sizeCode, quarter, fullMask, mask, target, function, type, descriptor,
                  address, source0);
        return q.Append();
    }

    bool fragment;
    IRInstruction* in;
    NativeCodeEmitter* emitter;
    NativeSequence q;
    uint32_t payload;
    uint32_t registersPerComponent;
    uint8_t conditional;
};
