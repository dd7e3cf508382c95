// Kinds 51 and 52: buffer and image reads, writes and atomic operations of
// the vector-mode programs. Kind 51 covers every operation that returns data
// (reads, atomics whose old value is wanted, the atomic counter updates),
// kind 52 the ones that return nothing. Each becomes vector-mode moves that
// assemble the payload and one data-port send; a run-time surface offset is
// clamped and folded into the descriptor in the address register first.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"

class NativeCodeEmitter;

inline constexpr uint32_t kIROpcodeKind51First = 895;
inline constexpr uint32_t kIROpcodeKind51Last = 956;
inline constexpr uint32_t kIROpcodeKind52First = 957;
inline constexpr uint32_t kIROpcodeKind52Last = 1006;
inline constexpr uint32_t kResourceClassTyped = 5;
inline constexpr uint32_t kResourceClassBuffer = 19;

// The fields both kinds share.
class DataPortInstruction : public IRInstruction {
  public:
    DataPortInstruction(IRArena* arena, uint8_t kindId, uint32_t opcode, uint8_t simdWidth,
                        uint8_t extraOperand, uint8_t offsetSource)
        : IRInstruction(arena, kindId, simdWidth, opcode),
          extraOperand(extraOperand),
          offsetSource(offsetSource) {}

    bool HasSourceDestinationOverlap() override { return true; }
    void NoOpHook60() override {}
    bool NeedsPreSendSetup() override { return HasOffsetSource(); }
    CompilerStatus EmitPreSendSetup(IREmitter* emitter, uint32_t descriptor,
                                    uint32_t bound) override;
    uint32_t GetDestinationRegisterClass(uint32_t d, uint32_t) override {
        if (AllChannels() || IsFixedRegisterDestination(d)) return 1;
        return channelGroup == 0 ? 2 : 1;
    }
    uint32_t GetSurfaceIndex() override { return surfaceIndex; }
    uint32_t GetMessageParamA() override { return resourceClass; }
    uint32_t GetMessageParamB() override { return messageParamB; }
    void SetMessageParamB(uint32_t v) override { messageParamB = v; }
    virtual bool HasOffsetSource() { return offsetSource != 0; }
    virtual CompilerStatus SetUp(uint32_t n) = 0;

    void SetResourceClass(uint32_t c) {
        if (c == kResourceClassTyped || c == kResourceClassBuffer) resourceClass = c;
    }
    void SetChannelMask(uint32_t m) { channelMask = m; }
    void SetDataFormat(uint32_t f) {
        if (f >= 1 && f <= 7) dataFormat = f;
    }

    uint32_t resourceClass = 0;
    uint32_t dataFormat = 0;
    uint32_t channelMask = 15;
    uint32_t surfaceIndex = 0;
    uint32_t registerCount = 0;
    uint8_t imageFlag = 0;
    uint32_t messageParamB = 0;
    uint8_t extraOperand;
    uint8_t offsetSource;

  protected:
    // Sets the counts, allocates and gives every source one register,
    // destination `payload` the payload count and the others n.
    CompilerStatus Allocate(uint32_t sources, uint32_t destinations, uint32_t payload,
                            uint32_t payloadCount, uint32_t n);
    CompilerStatus EncodeAtomicPayload(NativeCodeEmitter* native, uint32_t op, uint32_t coordinates,
                                       bool image, uint32_t* length);
    CompilerStatus EmitDataSend(NativeCodeEmitter* native, uint32_t header, uint32_t length,
                                uint32_t control, uint32_t binding, uint32_t operation,
                                uint32_t type, bool response);
};

class Kind51Instruction : public DataPortInstruction {
  public:
    Kind51Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t extraOperand,
                      uint8_t offsetSource, uint32_t programType)
        : DataPortInstruction(arena, 51, opcode, simdWidth, extraOperand, offsetSource),
          programType(programType) {}

    bool HasSideEffects() override { return opcode >= 902 && opcode <= kIROpcodeKind51Last; }
    bool IsPureComputation() override { return pureFlag != 0; }
    bool IsFixedRegisterDestination(uint32_t d) override { return d == 1; }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 1 ? Destination(1).value : 0;
    }
    uint32_t GetLeadingRegisterCount() override {
        return imageFlag != 0 || opcode == 902 || opcode == 903 ? 1 : 0;
    }
    CompilerStatus SetUp(uint32_t n) override;

    void SetSurfaceIndex(uint32_t i) {
        if (i <= 255) surfaceIndex = i;
    }
    void SetCounterLayout(uint8_t b) { counterLayout = b; }

    uint8_t counterLayout = 0;
    uint32_t programType;
    uint8_t pureFlag = 0;

  private:
    CompilerStatus EncodeBufferRead(NativeCodeEmitter* native, bool twoAddresses);
    CompilerStatus EncodeImageRead(NativeCodeEmitter* native, uint32_t dimensions);
    CompilerStatus EncodeAtomic(NativeCodeEmitter* native, uint32_t op, uint32_t coordinates,
                                bool image);
    CompilerStatus EncodeCounterUpdate(NativeCodeEmitter* native);
    CompilerStatus EmitReadSend(NativeCodeEmitter* native, uint32_t header, uint32_t length,
                                uint32_t control, uint32_t binding, uint32_t operation);
};

class Kind52Instruction : public DataPortInstruction {
  public:
    Kind52Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth, uint8_t extraOperand,
                      uint8_t offsetSource)
        : DataPortInstruction(arena, 52, opcode, simdWidth, extraOperand, offsetSource) {}

    bool HasSideEffects() override {
        return opcode >= kIROpcodeKind52First && opcode <= kIROpcodeKind52Last;
    }
    bool IsPureComputation() override { return false; }
    bool IsFixedRegisterDestination(uint32_t) override { return true; }
    CompilerStatus Encode(IREmitter* emitter) override;
    uint32_t GetEmitDestinationRegister() override {
        return destinationCount > 0 ? Destination(0).value : 0;
    }
    uint32_t GetLeadingRegisterCount() override { return imageFlag; }
    CompilerStatus SetUp(uint32_t n) override;

    void SetSurfaceIndex(uint32_t i) {
        const bool known = opcode >= kIROpcodeKind52First && opcode <= kIROpcodeKind52Last;
        if (i <= 127) surfaceIndex = known ? i : 0;
    }

  private:
    CompilerStatus EncodeBufferWrite(NativeCodeEmitter* native, bool twoAddresses);
    CompilerStatus EncodeImageWrite(NativeCodeEmitter* native, uint32_t dimensions);
};

// Status 4 and null without memory; a failed set-up answers its status with
// bit 0 clear.
CompilerStatus CreateKind51Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t n, uint8_t extraOperand, uint8_t offsetSource,
                                       uint32_t programType, Kind51Instruction** out);
CompilerStatus CreateKind52Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint32_t n, uint8_t extraOperand, uint8_t offsetSource,
                                       Kind52Instruction** out);
