// The SIMD emit helpers: each turns one data movement or operation of an IL
// instruction into IR instructions per half, 8-channel group and written
// component through the translator's current emission context. The outcome
// is bit 0 of the context's status word.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"

class IRInstruction;
class SimdInstructionTranslator;
class SimdOperand;
class SimdValue;

// ---- Moves, unary operations, materialisation, joins ----
void EmitSimdMove(SimdInstructionTranslator* t, SimdOperand* destination, const uint8_t* modifier,
                  SimdOperand* source);
void EmitSimdMoveWithOpcode(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                            const uint8_t* modifier, SimdOperand* source);
void EmitSimdMoveOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                    const uint8_t* modifier, SimdOperand* source);
inline void EmitSimdMoveOp21(SimdInstructionTranslator* t, SimdOperand* destination,
                             const uint8_t* modifier, SimdOperand* source) {
    EmitSimdMoveOp(t, 21, destination, modifier, source);
}
void EmitSimdOpcode26(SimdInstructionTranslator* t, SimdOperand* destination,
                      const uint8_t* modifier);
void EmitSimdUnaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                     const uint8_t* modifier, SimdOperand* source);
void EmitSimdUnaryOpPlain(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                          const uint8_t* modifier, SimdOperand* source);
void EmitSimdNoOperandOp(SimdInstructionTranslator* t, uint32_t opcode);
void EmitSimdJoin(SimdInstructionTranslator* t, SimdOperand* destination, SimdValue** sources,
                  uint32_t count);
void EmitSimdSplitToVec4(SimdInstructionTranslator* t, SimdOperand* destination,
                         SimdOperand* source);
void EmitSimdOpcode24(SimdInstructionTranslator* t, SimdOperand* destination,
                      const uint8_t* modifier, SimdOperand* source);
void EmitSimdOpcode1034(SimdInstructionTranslator* t, SimdOperand* destination);
void EmitSimdSourceOnlyOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand source);
void EmitSimdSplit(SimdInstructionTranslator* t, SimdValue** destinations, SimdOperand* source,
                   uint32_t count);
void EmitSimdOpcode70(SimdInstructionTranslator* t, SimdOperand* destination);
void EmitSimdOpcode71(SimdInstructionTranslator* t, SimdOperand* destination, SimdOperand* perHalf,
                      SimdOperand* last);
void EmitSimdImplicitReadOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                            const uint8_t* modifier, SimdOperand* source, SimdOperand* accumulated);
void EmitSimdSplitToTwoValues(SimdInstructionTranslator* t, SimdOperand* destination,
                              SimdOperand* second, SimdOperand* source, uint32_t count);
// The indirect read 110: count (the extra word), element size code and
// byte parameter.
struct SimdIndirectRecord {
    uint32_t count = 0;
    uint32_t sizeCode = 4;
    uint8_t extraByte = 0;
};
void EmitSimdOpcode110(SimdInstructionTranslator* t, SimdOperand* destination,
                       const SimdIndirectRecord* record, SimdOperand* source1,
                       SimdOperand* source0);
// IR 48 at width 16 over a 32-channel translator: the source's registers in
// halves 0 and 1 into the destination's half-0 register.
void EmitSimdOpcode48(SimdInstructionTranslator* t, SimdOperand* destination, SimdOperand* source);
void MaterializeValue(SimdInstructionTranslator* t, SimdOperand* operand);
void MaterializeIfUnassigned(SimdInstructionTranslator* t, SimdOperand* operand);

// ---- Binary, ternary, compare ----
// Modifier record: byte 0 the modifier byte, byte 1 the kind-16 word.
void EmitSimdBinaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                      const uint8_t* record, SimdOperand* source0, SimdOperand* source1);
void EmitSimdTernaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                       const uint8_t* modifier, SimdOperand* source0, SimdOperand* source1,
                       SimdOperand* source2);
void EmitSimdMultiplyAddImmediate(SimdInstructionTranslator* t, SimdOperand* destination,
                                  const uint8_t* modifier, SimdOperand* source0,
                                  SimdOperand* source1, SimdOperand* source2);
void EmitSimdPredicatedBinaryOp(SimdInstructionTranslator* t, uint32_t opcode,
                                SimdOperand* destination, const uint8_t* modifier,
                                SimdOperand* flag, SimdOperand* source0, SimdOperand* source1);
void EmitSimdBinaryOpTwoResults(SimdInstructionTranslator* t, uint32_t opcode,
                                SimdOperand* destination0, SimdOperand* destination1,
                                const uint8_t* modifier, SimdOperand* source0,
                                SimdOperand* source1);
void EmitSimdOpcode623(SimdInstructionTranslator* t, SimdOperand* destination,
                       const uint8_t* modifier, SimdOperand* source0, SimdOperand* source1,
                       SimdOperand* source2, SimdOperand* source3);
void EmitSimdOpcode627(SimdInstructionTranslator* t, SimdOperand* destination,
                       const uint8_t* modifier, SimdOperand* source0, SimdOperand* source1,
                       SimdOperand* source2);
void EmitSimdPairedOps(SimdInstructionTranslator* t, uint32_t first, uint32_t second,
                       SimdOperand* destination, const uint8_t* modifier, SimdOperand* source0,
                       SimdOperand* source1);
// Compare record: byte 0 the modifier byte, 32-bit word 1 the condition.
struct SimdCompareRecord {
    uint8_t modifier = 0;
    uint32_t condition = 0;
    uint8_t mask = 0xF;
};
void EmitSimdCompare(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                     const SimdCompareRecord* record, SimdOperand* source0, SimdOperand* source1);
void EmitSimdKillCompare(SimdInstructionTranslator* t, SimdOperand* destination,
                         const SimdCompareRecord* record, SimdOperand* source);

// ---- Double-precision pairs ----
// Width 8, the half loop split; destinations walk the (x, y) and (z, w)
// pairs of their mask. Records: byte 0 the modifier, byte 2 impure, bytes
// 3-6 and 7 the three-source form's parameters.
void EmitSimdPack64(SimdInstructionTranslator* t, SimdOperand* destination, SimdOperand* source);
void EmitSimdUnpack64(SimdInstructionTranslator* t, SimdOperand* destination, SimdOperand* source);
void EmitSimd64UnaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                       SimdOperand* source);
void EmitSimd64TwoSourceOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                           const uint8_t* record, SimdOperand* source0, SimdOperand* source1);
void EmitSimd64ThreeSourceOp(SimdInstructionTranslator* t, uint32_t opcode,
                             SimdOperand* destination, const uint8_t* record, SimdOperand* source0,
                             SimdOperand* source1, SimdOperand* source2);
// Source 0 is a 32-bit value, sources 1 and 2 doubles.
void EmitSimd64MixedOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                       SimdOperand* source0, SimdOperand* source1, SimdOperand* source2);
void EmitSimd64ToScalarOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                          SimdOperand* source);
void EmitSimdScalarTo64Op(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                          SimdOperand* source);
void EmitSimd64Select(SimdInstructionTranslator* t, SimdOperand* destination,
                      const uint8_t* modifier, SimdOperand* flag, SimdOperand* source0,
                      SimdOperand* source1);
// A destination of kind 1 takes the result and the flag destination the
// flag; any other destination is the flag and the record's mask is walked.
void EmitSimd64BinaryOp(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                        SimdOperand* flagDestination, const SimdCompareRecord* record,
                        SimdOperand* source0, SimdOperand* source1);
// IR 604: the 64-bit immediate (high << 32 | low) into each pair of the
// destination.
void EmitSimd64ImmediateMove(SimdInstructionTranslator* t, SimdOperand* destination, uint32_t low,
                             uint32_t high);

// ---- Surface access (family 10 and later) ----
struct SimdSurfaceMessageRecord {
    uint8_t flagByte = 0;        // the instruction's flag byte
    uint32_t resourceClass = 0;  // the binding range of the resource
    uint8_t hasFormat = 0;       // a data format and count are given
    uint8_t secondFlag = 0;      // the conditional-send flag
    uint32_t dataFormat = 0;
    uint8_t alternateRange = 0;
    uint32_t count = 0;
};
// Sources: 0 the address (a uniform register value, or an immediate taken as
// the resource index), 1 and 2 the data, 3 the operand after a header.
// Formatted data (or the payload-split option) runs 8-wide passes. A
// destination writing more than one component receives the response
// through a scratch value.
void EmitSimdSurfaceMessage(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                            const SimdSurfaceMessageRecord& record, SimdOperand* const sources[4]);

// A sampler message (kind 18). The words, bytes and nibble go to the
// message as given.
struct SimdSampleDesc {
    uint8_t modifier = 0;
    uint8_t unread0 = 0;
    uint32_t wordA = 0;
    uint32_t wordB = 0;
    uint32_t wordC = 0;
    uint32_t type = 0;  // non-zero; 4 two coordinates, 5 three; 7 and 8 special payloads
    uint8_t responseByte = 0;
    uint8_t byteC = 0;
    uint32_t wordD = 0;
    uint32_t coordinateCount = 0;
    uint8_t byteA = 0;
    uint8_t byteB = 0;  // also shortens the two derivative series by one
    uint8_t unread1 = 0;
    uint8_t flagNibble = 0;
    uint8_t hasSecondDestination = 0;
    // The surface is an image: its binding is in the image range of the
    // binding table, not the texture range (IR 417 only).
    uint8_t imageSurface = 0;
};
// Absent operands are null. The response is four components through a
// scratch value split into the destination (write mask 0xF), or into the
// destination and the second value.
void EmitSimdSampleMessage(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                           SimdOperand* second, const SimdSampleDesc& record,
                           SimdOperand* coordinates, SimdOperand* surface, SimdOperand* pair,
                           SimdOperand* sampler, SimdOperand* extraA, SimdOperand* extraB,
                           SimdOperand* extraC, SimdOperand* last);
// Types 7 and 8: the special payload; others the coordinates and the two
// derivative series.
void EmitSimdSampleMessageVariant(SimdInstructionTranslator* t, uint32_t opcode,
                                  SimdOperand* destination, const SimdSampleDesc& record,
                                  SimdOperand* coordinates, SimdOperand* surface,
                                  SimdOperand* sampler, SimdOperand* seriesX, SimdOperand* seriesY,
                                  SimdOperand* extraA, SimdOperand* extraB, SimdOperand* extraC,
                                  SimdOperand* extraD);
void EmitSimdMessageOpcode399(SimdInstructionTranslator* t, SimdOperand* destination,
                              const SimdSampleDesc& record, SimdOperand* coordinate,
                              SimdOperand* surface, SimdOperand* last);
void EmitSimdMessageOpcode401(SimdInstructionTranslator* t, SimdOperand* destination,
                              const SimdSampleDesc& record, SimdOperand* source,
                              SimdOperand* sourceB, SimdOperand* coordinates, SimdOperand* surface,
                              SimdOperand* last);
// IR 436 for IL 285, else 429.
void EmitSimdLoadMessage(SimdInstructionTranslator* t, uint32_t ilOpcode, SimdOperand* destination,
                         const SimdSampleDesc& record, SimdOperand* coordinates,
                         SimdOperand* surface, SimdOperand* level, SimdOperand* last);
void EmitSimdKind18Message(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                           const SimdSampleDesc& record, SimdOperand* surface, SimdOperand* last);

// A surface read or returning atomic (kind 24).
struct SimdSurfaceReadDesc {
    uint8_t modifier = 0;
    uint32_t resourceClass = 0;  // 5, 19 or 20
    uint8_t singleRegister = 0;  // one register per address component, split passes
    uint32_t addressCount = 0;
    uint8_t sendcFlag = 0;
    uint8_t noOffset = 0;
    uint32_t dataFormat = 0;  // with singleRegister
    uint8_t alternateRange = 0;
    uint8_t noIndexSource = 0;
    uint32_t boundedCount = 0;  // resource class 19 with a register index
};
// Absent operands are null. Sources in order: the address components, the
// offset, data A and B, an immediate data C, a register index, data D when
// the message needs its mask source. One written component is the message's
// destination; more go through a four-component scratch value.
void EmitSimdMessage(SimdInstructionTranslator* t, uint32_t opcode, SimdOperand* destination,
                     const SimdSurfaceReadDesc& record, SimdOperand* address, SimdOperand* offset,
                     SimdOperand* dataA, SimdOperand* index, SimdOperand* dataB, SimdOperand* dataC,
                     SimdOperand* dataD);

// A surface write or atomic without result (kind 25).
struct SimdSurfaceWriteDesc {
    uint8_t modifier = 0;
    uint32_t resourceClass = 0;
    uint32_t dataFormat = 0;  // with singleRegister
    uint8_t singleRegister = 0;
    uint32_t addressCount = 0;
    uint8_t sendcFlag = 0;
    uint8_t noOffset = 0;
    uint32_t dataCount = 0;
    uint32_t factoryWord = 0;  // given to the kind-25 factory
    uint8_t channelMask = 0;   // 0x1, 0x3, 0x7 or 0xF
    uint32_t boundedCount = 0;
};
// No destination. An immediate index is a uniform constant, except for IR
// 516 and resource class 20.
void EmitSimdSurfaceWrite(SimdInstructionTranslator* t, uint32_t opcode,
                          const SimdSurfaceWriteDesc& record, SimdOperand* address,
                          SimdOperand* offset, SimdOperand* data, SimdOperand* index,
                          SimdOperand* dataB, SimdOperand* dataC, SimdOperand* dataD);

// ---- Flow control and labels ----
// Modifier record: byte 0 the modifier byte, byte 2 the control word.
void EmitSimdFlowOp(SimdInstructionTranslator* t, uint32_t opcode, const uint8_t* record,
                    SimdOperand* condition, SimdOperand* operandA, SimdOperand* operandB);
void EmitSimdJump(SimdInstructionTranslator* t, uint32_t opcode, const uint8_t* modifier,
                  SimdOperand* target);
void EmitSimdOpcode54(SimdInstructionTranslator* t, const uint8_t* modifier);
void EmitSimdLabel(SimdInstructionTranslator* t, SimdOperand* label);

// ---- Core family 11 and later ----
// The operands of the eight-channel and pair forms: a destination, a second
// (flag) destination and up to four sources; an absent operand is null or
// has no value.
struct SimdOperandGroup {
    SimdOperand* destination = nullptr;
    SimdOperand* secondDestination = nullptr;
    SimdOperand* sources[4] = {};
};
// Per half of the destination a kind-0 instruction with only a destination
// (parameter byte 2); the modifier byte when given.
void EmitSimdDestinationOnlyOp(SimdInstructionTranslator* t, SimdOperand* destination,
                               const uint8_t* modifier, uint32_t opcode);
// Target flow: the goto (IR 63) on the condition to a fresh label, the
// labelled jump (IR 64) and the target's label with its join (IR 65). A
// target without a label gets one. Each answers the context status.
CompilerStatus EmitSimdTargetBranch(SimdInstructionTranslator* t, SimdOperand* condition,
                                    uint32_t target);
CompilerStatus EmitSimdTargetLabel(SimdInstructionTranslator* t, uint32_t target);
CompilerStatus EmitSimdFlaggedTargetBranch(SimdInstructionTranslator* t, uint32_t target);
// Per half (split) and component pair one double-precision instruction.
// Record: byte 0 the modifier, byte 2 impure, bytes 3-6 the parameter word,
// byte 7 the parameter byte.
void EmitSimdPairOp(SimdInstructionTranslator* t, uint32_t opcode, const uint8_t* record,
                    const SimdOperandGroup& operands);
// One eight-channel IR 116 (destination only) or IR 117 (source only), all
// channels.
void EmitSimdOpcode116(SimdInstructionTranslator* t, SimdOperand* destination);
void EmitSimdOpcode117(SimdInstructionTranslator* t, SimdOperand* source);
// One eight-channel kind-16 instruction at the current component. Record:
// byte 0 the modifier, bytes 2-5 the parameter word, byte 6 the parameter
// byte.
void EmitSimdScalarOp(SimdInstructionTranslator* t, uint32_t opcode, const uint8_t* record,
                      const SimdOperandGroup& operands);
void EmitSimdScalarMove306(SimdInstructionTranslator* t, const SimdOperandGroup& operands);
