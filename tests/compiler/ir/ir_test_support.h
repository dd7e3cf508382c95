// Shared pieces of the IR tests: an arena with the default size classes, a
// configurable instruction class, and a writer and emitter that record the
// native instructions they are given.
#pragma once

#include <cstring>
#include <vector>

#include "compiler/ir/ir_arena.h"
#include "compiler/ir/ir_encoder.h"
#include "compiler/ir/ir_instruction.h"

struct DefaultArena {
    DefaultArena() { arena.Setup(IRArena::kDefaultSizes, IRArena::kDefaultSizeCount); }
    IRArena arena;
};

// An instruction whose answers the tests choose.
class TestInstruction : public IRInstruction {
  public:
    TestInstruction(IRArena* arena, uint8_t kindId, uint8_t simdWidth, uint32_t opcode)
        : IRInstruction(arena, kindId, simdWidth, opcode) {}

    bool IsCommutative() override { return commutative; }
    bool IsConstantLoad() override { return constantLoad; }
    bool IsFixedRegisterDestination(uint32_t i) override {
        return i < 32 && ((fixedMask >> i) & 1) != 0;
    }
    uint32_t HasImplicitDestinationRead() override { return implicitRead; }
    bool IsSameOperation(IRInstruction*) override { return true; }

    bool commutative = false;
    bool constantLoad = false;
    uint32_t fixedMask = 0;
    uint32_t implicitRead = 0;
};

// Creates a test instruction with the given operand counts and its block.
inline TestInstruction* MakeInstruction(IRArena* arena, uint8_t kind, uint32_t opcode,
                                        uint8_t width, uint8_t destinations, uint8_t sources,
                                        uint8_t extraDestinations = 0, uint8_t extraSources = 0) {
    TestInstruction* instruction = NewArenaInstruction<TestInstruction>(arena, kind, width, opcode);
    if (instruction == nullptr) return nullptr;
    instruction->destinationCount = destinations;
    instruction->sourceCount = sources;
    instruction->extraDestinationCount = extraDestinations;
    instruction->extraSourceCount = extraSources;
    if (!StatusSucceeded(instruction->AllocateOperands())) {
        IRInstruction* held = instruction;
        ReleaseInstructionReference(&held);
        return nullptr;
    }
    for (uint32_t i = 0; i < destinations; ++i)
        instruction->Destination(i).channel = kFullWriteMask;
    return instruction;
}

inline void Release(IRInstruction* instruction) {
    ReleaseInstructionReference(&instruction);
}

class RecordingWriter : public IRNativeWriter {
  public:
    uint8_t* Bytes() override { return bytes; }
    void ResetToNop() override { memset(bytes, 0, sizeof(bytes)); }
    void OnOpcodeSet(uint32_t opcode) override { opcodes.push_back(opcode); }
    void SetChannelQuarter(uint32_t q) override { quarter = q; }
    void SetDestinationRegister(uint32_t file, uint32_t reg, uint32_t element, uint32_t) override {
        destinationFile = file;
        destinationRegister = reg;
        destinationElement = element;
    }
    void SetDestinationWriteMask(uint32_t mask) override {
        bytes[6] = static_cast<uint8_t>((bytes[6] & 0xF0) | mask);
    }
    void SetSourceRegister(uint32_t source, uint32_t, uint32_t reg, uint32_t, uint32_t) override {
        sourceRegisters[source & 1] = reg;
    }

    uint8_t bytes[kNativeInstructionBytes] = {};
    std::vector<uint32_t> opcodes;
    uint32_t quarter = 99;
    uint32_t destinationFile = 99;
    uint32_t destinationRegister = 0;
    uint32_t destinationElement = 0;
    uint32_t sourceRegisters[2] = {0, 0};
};

struct RecordedInstruction {
    uint8_t bytes[kNativeInstructionBytes];
    uint32_t quarter;
    uint32_t destinationRegister;
    uint32_t sourceRegister;
};

class RecordingEmitter : public IREmitter {
  public:
    IRNativeWriter& Writer() override { return writer; }
    CompilerStatus AppendInstruction(const uint8_t* bytes) override {
        RecordedInstruction record;
        memcpy(record.bytes, bytes, kNativeInstructionBytes);
        record.quarter = writer.quarter;
        record.destinationRegister = writer.destinationRegister;
        record.sourceRegister = writer.sourceRegisters[0];
        appended.push_back(record);
        return kStatusOk;
    }

    RecordingWriter writer;
    std::vector<RecordedInstruction> appended;
};
