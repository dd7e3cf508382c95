// What the IR instructions' encoders need of the native instruction layer:
// the writer of the 16-byte native instruction under construction and the
// emitter that appends it to the kernel code and translates registers. The
// native layer's writer and emitter implement these.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class IRInstruction;

inline constexpr uint32_t kNativeInstructionBytes = 16;
inline constexpr uint8_t kNativeOpcodeMov = 0x01;
inline constexpr uint8_t kNativeOpcodeNop = 0x7E;
// Register files of native operands.
inline constexpr uint32_t kNativeFileArchitecture = 0;
inline constexpr uint32_t kNativeFileGeneral = 1;
// Native register type UD.
inline constexpr uint32_t kNativeTypeUD = 0;

class IRNativeWriter {
  public:
    virtual ~IRNativeWriter() = default;
    // The instruction under construction.
    virtual uint8_t* Bytes() = 0;
    virtual void ResetToNop() = 0;
    // Called after bits 0-6 of byte 0 received the opcode.
    virtual void OnOpcodeSet(uint32_t opcode) = 0;
    virtual void SetChannelQuarter(uint32_t quarter) = 0;
    virtual void SetDestinationRegister(uint32_t file, uint32_t reg, uint32_t element,
                                        uint32_t type) = 0;
    // Vector-mode destination write mask (low nibble of byte 6).
    virtual void SetDestinationWriteMask(uint32_t mask) = 0;
    virtual void SetSourceRegister(uint32_t source, uint32_t file, uint32_t reg, uint32_t element,
                                   uint32_t type) = 0;

    void SetOpcode(uint8_t opcode) {
        uint8_t* b = Bytes();
        b[0] = static_cast<uint8_t>((b[0] & 0x80) | (opcode & 0x7F));
        OnOpcodeSet(opcode);
    }
    uint8_t ExecutionSizeCode() { return static_cast<uint8_t>(Bytes()[2] >> 5); }
    void SetExecutionSizeCode(uint8_t code) {
        uint8_t* b = Bytes();
        b[2] = static_cast<uint8_t>((b[2] & 0x1F) | ((code & 7) << 5));
    }
};

class NativeCodeEmitter;

class IREmitter {
  public:
    virtual ~IREmitter() = default;
    virtual IRNativeWriter& Writer() = 0;
    // Appends the writer's instruction to the kernel code: bit 0 appended,
    // 2 nothing emitted, 4 out of memory.
    virtual CompilerStatus AppendInstruction(const uint8_t* bytes) = 0;
    virtual uint32_t HardwareRegister(uint32_t irRegister) { return irRegister; }
    virtual uint32_t ElementOffset(uint32_t) { return 0; }
    // Records the end of a block's code (the index of its last instruction).
    virtual CompilerStatus RecordBlockEnd() { return kStatusOk; }
    // The native code emitter behind this interface, for the kinds whose
    // encoders need more of it; null for other emitters.
    virtual NativeCodeEmitter* GetNativeCodeEmitter() { return nullptr; }

    // Program-level emission: empties the block-end list before a program is
    // emitted; labels of the emitter (ids above 0x10000, all ones for none);
    // the jump after the main function; the end of the main function (label
    // 0xFFFF and the closing instruction).
    virtual void ResetCodeBuffer() {}
    virtual uint32_t NewLabel() { return UINT32_MAX; }
    virtual CompilerStatus PlaceLabel(uint32_t /*label*/) { return kStatusFailed; }
    virtual CompilerStatus EmitJumpToLabel(uint32_t /*label*/) { return kStatusFailed; }
    virtual CompilerStatus EmitEndOfMain() { return kStatusFailed; }
    // Output sections: told before and after each instruction's encoding.
    virtual bool HasOutputSections() { return false; }
    virtual void BeforeInstructionEncode() {}
    virtual void AfterInstructionEncode(const IRInstruction& /*instruction*/) {}
};

// Execution-size code of a SIMD width: 2 -> 1, 4 -> 2, 8 -> 3, 16 -> 4,
// 32 -> 5, anything else 0.
inline uint8_t ExecutionSizeCodeForWidth(uint32_t width) {
    switch (width) {
        case 2:
            return 1;
        case 4:
            return 2;
        case 8:
            return 3;
        case 16:
            return 4;
        case 32:
            return 5;
        default:
            return 0;
    }
}
