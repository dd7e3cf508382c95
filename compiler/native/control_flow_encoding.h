// Encoders of the control-flow, subroutine and branch IR instructions (kinds 3
// and 4). Each takes the few fields of its IR instruction as a record, so the
// IR classes call them from their Encode and the encoders test alone.
#pragma once

#include <cstdint>

#include "compiler/ir/ir_instruction.h"
#include "compiler/native/native_code_emitter.h"

// IR opcodes of kind 3.
enum ControlFlowIrOpcode : uint32_t {
    kIrIf = 51,
    kIrElse = 52,
    kIrEndIf = 53,
    kIrLoopBegin = 54,
    kIrLoopEnd = 55,
    kIrContinue = 56,
    kIrContinueIf = 57,
    kIrBreak = 58,
    kIrBreakIf = 59,
    kIrLoopEndIf = 60,
    kIrHalt = 62,
    // Core families 11 and later only.
    kIrGotoIf = 63,  // predicated goto with two labels
    kIrGoto = 64,    // goto with two labels
    kIrJoin = 65,    // join with one label
};

// IR opcodes of kind 4.
enum SubroutineIrOpcode : uint32_t {
    kIrStackSetup = 66,
    kIrCall = 67,
    kIrSubroutineBegin = 68,
    kIrReturn = 69,
    kIrTwoTargetBranch = 87,
};

struct ControlFlowRecord {
    uint32_t irOpcode = 0;
    uint32_t simdWidth = 8;
    uint32_t labels[2] = {};       // label ids of sources 0 and 1
    uint32_t condition = 0;        // flag register of the condition source (0-3)
    uint8_t conditionSelects = 0;  // four 2-bit channel selects of the condition (vector mode)
    uint8_t predicateInvert = 0;
    uint8_t allChannels = 0;
    uint8_t vectorMode = 0;
    uint8_t channelGroup = 0;   // channel-group byte
    uint8_t flagByte = 0;       // IR flag byte; bit 3 marks the upper half of a SIMD16 pair
    uint8_t branchControl = 0;  // families 11 and later: the branch-control flag
    uint32_t nesting = 0;       // 0 outside every construct
    uint32_t compareKind = 0;   // 1-7, mapped by ControlFlowConditionModifier
    // When set, the IR instruction sets the channel control itself.
    IRInstruction* channelSource = nullptr;
};

// Native condition modifier of a compare kind: 1 -> 3, 2 -> 1, 3 -> 4, 4 -> 5,
// 5 -> 2, 6 -> 6, 7 -> 10, otherwise 0.
uint32_t ControlFlowConditionModifier(uint32_t compareKind);

// Encodes one control-flow instruction (IR opcodes 51-65; 54 emits nothing);
// 2 for an opcode outside the set, else the append status.
CompilerStatus EncodeControlFlow(NativeCodeEmitter* emitter, const ControlFlowRecord& record);

struct SubroutineRecord {
    uint32_t irOpcode = 0;
    uint32_t simdWidth = 8;
    uint32_t calleeLabel = 0;  // call: label id of the callee
    int32_t slot = 0;          // fixed stack slot (byte offset), or -1 when only known at run time
    uint32_t stackRegister = 0;  // hardware register and element of the stack pointer
    uint32_t stackElement = 0;
    uint32_t targetRegister = 0;  // stack set-up: the register to initialise
    uint32_t targetElement = 0;
    uint32_t areaRegister = 0;  // stack set-up: the stack area
    uint32_t areaElement = 0;
    // Two-target branch: the register and element the label id is moved to,
    // or no destination.
    bool hasDestination = false;
    uint32_t destinationRegister = 0;
    uint32_t destinationElement = 0;
    uint8_t channelGroup = 0;
    uint8_t noMask = 0;
};

// Encodes stack set-up (66), call (67), subroutine begin (68), return (69) and
// the two-target branch (87).
CompilerStatus EncodeSubroutine(NativeCodeEmitter* emitter, const SubroutineRecord& record);
