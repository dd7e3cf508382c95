// Three IR instruction kinds whose whole native code is a short fixed
// sequence: kind 5 ends the thread (opcode 72), kind 6 sends thread-group
// barriers and memory fences (75: under five flags; 76: builds the barrier
// header itself), kind 49 reads the timestamp register (89).
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"

inline constexpr uint32_t kIROpcodeThreadEnd = 72;
inline constexpr uint32_t kIROpcodeBarrierFence = 75;
inline constexpr uint32_t kIROpcodeHeaderBarrier = 76;
inline constexpr uint32_t kIROpcodeSyncMessage = 77;
inline constexpr uint32_t kIROpcodeTimestampRead = 89;

class Kind5Instruction : public IRInstruction {
  public:
    Kind5Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 5, simdWidth, opcode) {}
    bool HasSideEffects() override { return opcode == kIROpcodeThreadEnd; }
    uint32_t GetKindAttribute40() override { return 1; }
    bool IsFixedRegisterDestination(uint32_t) override { return true; }
    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 0 ? Destination(0).value : 0;
    }
    uint32_t GetDestinationRegisterClass(uint32_t, uint32_t) override { return 1; }
    uint32_t GetLeadingRegisterCount() override { return 0; }
    virtual CompilerStatus SetUp(uint32_t n);

    CompilerStatus EncodeThreadEnd(IREmitter* emitter);
};

class Kind6Instruction : public IRInstruction {
  public:
    Kind6Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 6, simdWidth, opcode) {}
    bool HasSideEffects() override { return IsBarrierOrFence(); }
    bool IsOpcodeGroup24() override { return IsBarrierOrFence(); }
    bool IsFixedRegisterDestination(uint32_t d) override { return d + 1u == destinationCount; }
    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 0 ? Destination(destinationCount - 1u).value : 0;
    }
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t upper) override;
    uint32_t GetLeadingRegisterCount() override { return 0; }

    virtual void SetBarrier(uint8_t b) { barrier = b; }
    virtual void SetDataCacheFence(uint8_t b) { dataCacheFence = b; }
    virtual void SetRenderCacheFence(uint8_t b) { renderCacheFence = b; }
    virtual void SetFenceCommit(uint8_t b) { fenceCommit = b; }
    virtual void SetConditionalSend(uint8_t b) { conditionalSend = b; }
    virtual CompilerStatus SetUp(uint32_t argument, uint8_t destinations);
    // The target argument of the fence descriptor.
    virtual uint32_t GetFenceTarget() { return 6; }

    CompilerStatus EncodeBarrierAndFence(IREmitter* emitter);
    CompilerStatus EncodeHeaderBarrier(IREmitter* emitter);

    uint8_t barrier = 0;
    uint8_t dataCacheFence = 0;
    uint8_t renderCacheFence = 0;
    uint8_t fenceCommit = 0;
    uint8_t conditionalSend = 0;

  protected:
    bool IsBarrierOrFence() const {
        return opcode == kIROpcodeBarrierFence || opcode == kIROpcodeHeaderBarrier;
    }
};

// Core family 12: the fence descriptor takes target 0, and opcode 77 (the
// sync message) is its own.
class Kind6Instruction12 : public Kind6Instruction {
  public:
    using Kind6Instruction::Kind6Instruction;
    bool HasSideEffects() override { return IsBarrierOrFence() || opcode == kIROpcodeSyncMessage; }
    bool IsOpcodeGroup24() override { return HasSideEffects(); }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetUp(uint32_t argument, uint8_t destinations) override;
    uint32_t GetFenceTarget() override { return 0; }
};

class Kind49Instruction : public IRInstruction {
  public:
    Kind49Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth)
        : IRInstruction(arena, 49, simdWidth, opcode) {}
    bool IsOpcodeGroup21() override { return opcode == kIROpcodeTimestampRead; }
    bool IsOpcodeGroup51(uint32_t = 0, uint32_t = 0) override { return true; }
    bool IsPureComputation() override { return false; }
    CompilerStatus Encode(IREmitter* emitter) override;
    virtual CompilerStatus SetUp(uint32_t n);
    // The source swizzle of the timestamp read: bits 1:0 select the component
    // read into x, 3:2 into y, 5:4 into z, 7:6 into w.
    void SetMaskByte(uint8_t b) { maskByte = b; }

    CompilerStatus EncodeTimestampRead(IREmitter* emitter);

    uint8_t maskByte = 0;
};

// One reference through out; a missing pool or no memory: 4, out null; a
// failed set-up answers its status with bit 0 clear.
CompilerStatus CreateKind5Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t argument, Kind5Instruction** out);
CompilerStatus CreateKind49Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t argument, Kind49Instruction** out);
// Family 12: the family-12 class; 9, 10, 11 and next: Kind6Instruction; any
// other family 4.
CompilerStatus CreateKind6Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint32_t argument, uint32_t setupByte, Kind6Instruction** out,
                                      CompilerPlatformRecord platform);
