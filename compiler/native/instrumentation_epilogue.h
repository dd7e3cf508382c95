// The instrumentation record writes: the epilogues that the compile driver
// appends to the final code of an instrumented kernel, one per mode group,
// and the bounded extra record write that they share with the kind-50 end
// sequences. Every instruction is built on the emitter's region-mode writer.
#pragma once

#include <cstdint>

#include "compiler/ir/chunked_buffer.h"
#include "compiler/native/native_code_emitter.h"

// Builds instrumentation instructions one at a time and either appends them
// through the emitter or copies them to the end of a code buffer.
class InstrumentationCode {
  public:
    static constexpr uint32_t kTimeClass = 0xC0;
    static constexpr uint32_t kStateClass = 0x70;
    static constexpr uint32_t kIpClass = 0xA0;
    static constexpr uint32_t kNullClass = 0x00;
    // Immediate type of a vector of eight 4-bit values.
    static constexpr uint32_t kVectorType = 6;
    // Element values 0, 0, 1, 1, 6, 6, 7, 7 after the two vector moves (8
    // channels of the high vector, then 4 of the low one): the per-channel
    // dword offsets of a record write.
    static constexpr uint32_t kOffsetsHigh = 0x77665544u;
    static constexpr uint32_t kOffsetsLow = 0x33221100u;
    static constexpr uint32_t kConditionNotEqual = 2;
    static constexpr uint32_t kConditionGreater = 3;

    static uint32_t SizeCode(uint32_t channels) {
        uint32_t code = 0;
        while ((1u << code) < channels && code < 5) ++code;
        return code;
    }

    struct Operand {
        uint32_t file;
        uint32_t reg;
        uint32_t element;
        uint32_t type;
    };

    // With a null buffer every instruction goes through AppendInstruction.
    InstrumentationCode(NativeCodeEmitter* emitter, ChunkedBuffer* buffer)
        : emitter(emitter), w(emitter->RegionWriter()), buffer(buffer) {}

    static Operand G(uint32_t reg, uint32_t element, uint32_t type) {
        return {kFileGeneral, reg, element, type};
    }
    // Architecture register of a class (0x70 state, 0xC0 time, 0xA0 ip, 0 null).
    Operand A(uint32_t regClass, uint32_t element, uint32_t type) const {
        return {kFileArchitecture, emitter->RegisterMap()->Encode(regClass, 0), element, type};
    }
    static Operand Imm(uint32_t value, uint32_t type) { return {kFileImmediate, value, 0, type}; }

    // Starts an instruction: reset, opcode, execution size for the channel
    // count, mask control off.
    void Begin(uint32_t opcode, uint32_t channels);
    void Dst(const Operand& d);
    void Src(uint32_t n, const Operand& s);
    // Source 0 read at element 0 by every channel.
    void Broadcast() { EncodeSourceRegion(w, 0, 8, 8, 0); }
    // Begin, destination and sources in one call (src1 absent when its file
    // is ~0).
    void Op(uint32_t opcode, uint32_t channels, const Operand& d, const Operand& s0);
    void Op(uint32_t opcode, uint32_t channels, const Operand& d, const Operand& s0,
            const Operand& s1);
    // A send of the given channel count, message target and descriptor, the
    // payload at register payload.
    void Send(uint32_t channels, uint32_t target, const Operand& d, uint32_t payload,
              uint32_t descriptor);

    // Appends (or copies) the instruction; false when the sequence must stop.
    bool Emit();

    NativeCodeEmitter* emitter;
    NativeInstructionWriter* w;
    ChunkedBuffer* buffer;
    CompilerStatus status = kStatusOk;
};

// Message target, write-descriptor target index and binding-table index of
// the instrumentation surface writes for the emitter's core family.
uint32_t InstrumentationMessageTarget(const NativeCodeEmitter* emitter);
uint32_t InstrumentationTargetIndex(const NativeCodeEmitter* emitter);

// The thread-location guards' placeholder jump: one channel, run whatever
// the channel mask, predicated on the flag register, ip plus the
// placeholder 0xAABBCCDD into the time register (destination class 0xC0).
// With destination class 0xA0 (ip) it is the jump that replaces it once the
// distance takes the immediate's place.
void EncodeGuardJump(NativeInstructionWriter* w, const ArchRegisterMap* map,
                     uint32_t destinationClass, uint32_t flag);

// Epilogues of modes 1, 2 and 3, 4 and 5: status bit 0 when every
// instruction was written, 4 (bit 0 clear) when the buffer could not grow.
CompilerStatus AppendEpilogueMode1(uint8_t appendFlag, uint32_t tag, NativeCodeEmitter* emitter,
                                   ChunkedBuffer* codeBuffer);
CompilerStatus AppendEpilogueModes2And3(uint8_t appendFlag, uint32_t tag, bool extended,
                                        NativeCodeEmitter* emitter, ChunkedBuffer* codeBuffer);
CompilerStatus AppendEpilogueModes4And5(uint8_t appendFlag, uint32_t tag, bool extended,
                                        NativeCodeEmitter* emitter, ChunkedBuffer* codeBuffer);

// One more record write for threads whose record index in R.0 is at most
// limit; the others jump over it. With a null buffer the instructions are
// appended through the emitter.
CompilerStatus EmitFinalRecordWrite(uint32_t limit, uint32_t R, uint32_t flagSelector,
                                    uint32_t bindingIndex, uint32_t messageTarget,
                                    uint32_t targetIndex, NativeCodeEmitter* emitter,
                                    NativeInstructionWriter* writer, ChunkedBuffer* codeBuffer);
