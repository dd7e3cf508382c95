// Builds the native instructions of an encoder's sequence one at a time on
// the emitter's region-mode writer: reset and controls, destination and
// sources from IR operands or fixed registers, then the append. A sequence
// keeps the status of its last append and stops at the first failure.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/kind_encoding.h"
#include "compiler/native/arch_register_map.h"
#include "compiler/native/native_code_emitter.h"

// Architecture register classes.
inline constexpr uint32_t kArchNull = 0x00;
inline constexpr uint32_t kArchAddress = 0x10;
inline constexpr uint32_t kArchAccumulator = 0x20;
inline constexpr uint32_t kArchFlag = 0x30;

class NativeSequence {
  public:
    NativeSequence(IRInstruction* instruction, NativeCodeEmitter* emitter)
        : in(instruction), emitter(emitter), w(emitter->RegionWriter()) {}

    bool Ok() const { return StatusSucceeded(status); }

    // Reset, opcode, execution-size code and channel quarter; mask mode 0.
    void Begin(uint32_t opcode, uint32_t sizeCode, uint32_t quarter) {
        w->ResetToNop();
        w->SetOpcode(opcode);
        w->SetExecutionSize(sizeCode);
        w->SetChannelQuarter(quarter);
    }
    void Mask(uint32_t mode) { w->SetMaskControlEnum(mode); }
    // Runs in every channel whatever the channel mask.
    void FullMask() {
        w->SetMaskControlEnum(1);
        w->SetMaskControl(1);
    }
    // The instruction's own predication: normal predication on the flag
    // operand that follows the regular sources.
    void Predicate(bool predicated) {
        if (!predicated || in->extraSourceCount == 0) return;
        w->SetPredicate(1, in->GetIndirectAddressComponent() & 1);
        w->SetFlagRegister(in->ExtraSource(0).value);
    }

    uint32_t Arch(uint32_t regClass, uint32_t index = 0) const {
        return emitter->RegisterMap()->Encode(regClass, index);
    }
    uint32_t Reg(const IROperand& o) const { return emitter->HardwareRegister(o.value); }

    // Destination register at an element with a horizontal stride.
    void Dst(uint32_t reg, uint32_t element, uint32_t type, uint32_t stride = 1) {
        w->SetDestinationRegister(kFileGeneral, reg, element, type);
        SetBits(w->instruction, 62, 61, HorizontalStrideCode(stride));
    }
    // An IR destination k registers on, with its packing and saturation.
    void DstOperand(const IROperand& d, uint32_t k, uint32_t type) {
        w->SetDestinationRegisterStrided(kFileGeneral, Reg(d) + k, 0, type, KindPacking(d));
        w->SetSaturate(d.IsSaturated() ? 1 : 0);
    }
    void DstArch(uint32_t regClass, uint32_t index, uint32_t type, uint32_t stride = 1) {
        w->SetDestinationArchitectureRegister(Arch(regClass, index), 0);
        w->SetDestinationType(type);
        SetBits(w->instruction, 62, 61, HorizontalStrideCode(stride));
    }

    // Source n: a register at an element with the writer's default region,
    // or an explicit one.
    void Src(uint32_t n, uint32_t reg, uint32_t element, uint32_t type) {
        w->SetSourceRegister(n, kFileGeneral, reg, element, type);
    }
    void Src(uint32_t n, uint32_t reg, uint32_t element, uint32_t type, uint32_t v, uint32_t width,
             uint32_t h) {
        w->SetSourceRegister(n, kFileGeneral, reg, element, type);
        EncodeSourceRegion(w, n, v, width, h);
    }
    void SrcScalar(uint32_t n, uint32_t reg, uint32_t element, uint32_t type) {
        Src(n, reg, element, type, 0, 1, 0);
    }
    void SrcImm(uint32_t n, uint32_t value, uint32_t type, SourcePacking packing = {}) {
        w->SetSourceImmediate(n, value, type, packing);
    }
    void SrcArch(uint32_t n, uint32_t regClass, uint32_t index, uint32_t type) {
        w->SetSourceArchitectureRegister(n, Arch(regClass, index), 0);
        w->SetSourceType(n, type);
    }
    // An IR source: an immediate with its packing, a scalar at its element
    // byte (times scale) with <0;1,0>, or the register k registers on with
    // its packing; negate and absolute from its flags.
    void SrcOperand(uint32_t n, const IROperand& o, uint32_t type, uint32_t k = 0,
                    uint32_t scale = 1) {
        if (o.IsImmediate()) {
            SrcImm(n, o.value, type, KindPacking(o));
            return;
        }
        SrcOperandAt(n, o, type, Reg(o) + (o.IsScalar() ? 0 : k), (o.subRegister & 0x7F) * scale);
    }
    // An IR register source read at an explicit register and element.
    void SrcOperandAt(uint32_t n, const IROperand& o, uint32_t type, uint32_t reg,
                      uint32_t element) {
        w->SetSourceRegisterStrided(n, kFileGeneral, reg, element, type, KindPacking(o));
        if (o.IsScalar()) EncodeSourceRegion(w, n, 0, 1, 0);
        w->SetSourceNegate(n, o.IsNegated() ? 1 : 0);
        w->SetSourceAbsolute(n, o.IsAbsolute() ? 1 : 0);
    }

    CompilerStatus Append() {
        status = emitter->AppendInstruction(w->instruction);
        return status;
    }

    // The boolean of a compare: register reg all ones where flag holds, 0
    // elsewhere (a MOV of -1, then a SEL predicated on the flag).
    CompilerStatus FlagMask(uint32_t sizeCode, uint32_t quarter, uint32_t reg, uint32_t flag) {
        Begin(kOpMove, sizeCode, quarter);
        Dst(reg, 0, kTypeUD);
        SrcImm(0, 0xFFFFFFFFu, kTypeUD);
        if (!StatusSucceeded(Append())) return status;
        Begin(kOpSelect, sizeCode, quarter);
        w->SetPredicate(1, 0);
        w->SetFlagRegister(flag);
        Dst(reg, 0, kTypeUD);
        Src(0, reg, 0, kTypeUD);
        SrcImm(1, 0, kTypeUD);
        return Append();
    }

    IRInstruction* in;
    NativeCodeEmitter* emitter;
    NativeInstructionWriter* w;
    CompilerStatus status = kStatusOk;
};

// Quarter of 8-channel pass k of a 16-wide (or 8-wide) instruction in channel
// group g: width 16 pass 0 gives 2 for group 2 and 0 otherwise, pass 1 gives
// 1, 0, 3, 0 for groups 0-3; width 8 the group.
inline uint32_t PassQuarter(uint32_t width, uint32_t group, uint32_t k) {
    if (width != 16) return group;
    if (k == 0) return group == 2 ? 2 : 0;
    static const uint8_t kSecond[4] = {1, 0, 3, 0};
    return kSecond[group & 3];
}
