// Kind 8: the four-component (vector-mode) ALU instructions: moves and
// immediate loads, conversions, math-unit functions, rounding, bit
// operations, shifts, additions, multiplications, dot products, division,
// multiply-add, interpolation and selects. The generic class fixes the
// operand layout, answers the queries, folds per channel with the hardware's
// special-value rules, simplifies the identities and encodes the common
// opcodes (with the arc-cosine and arc-tangent sequences); the family
// classes add their opcodes and the math-unit and three-source forms.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/simplify_context.h"

class NativeCodeEmitter;
class NativeWriterBase;

enum Kind8FoldClass : uint32_t {
    kKind8FoldImmediateLoad = 0,
    kKind8FoldOneSource = 1,
    kKind8FoldTwoSource = 2,
    kKind8FoldThreeSource = 3,
    kKind8FoldBitFieldInsert = 4,
    kKind8FoldNever = 5,
};

uint32_t Kind8FoldClassOf(uint32_t opcode);
// The math-unit opcodes: 134, 135, 137, 138, 145-147, 167, 175-179, 247.
bool IsKind8MathOpcode(uint32_t opcode);

class Kind8Instruction : public IRInstruction {
  public:
    Kind8Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint8_t predicated,
                     const CompilerPlatformRecord& platform);

    // ---- Root operations ----
    bool IsImmediateLoad() override { return opcode == 118 || opcode == 119; }
    bool IsCommutative() override;
    bool IsOpcodeGroup34() override { return opcode >= 169 && opcode <= 172; }
    uint32_t HasImplicitDestinationRead() override { return predicated; }
    bool HasSourceDestinationOverlap() override;
    bool IsOpcodeGroup51(uint32_t d = 0, uint32_t flag = 0) override;
    bool IsOpcodeGroup52() override { return !(opcode >= 122 && opcode <= 128); }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t upper) override;
    uint32_t GetSourceDataType(uint32_t i) override;
    uint32_t GetResultDataType() override;
    uint32_t AllowsImmediateSource() override;
    void SetImplicitDestinationRead(uint32_t on) override { predicated = on != 0 ? 1 : 0; }
    void SetIndirectAddressComponent(uint8_t v) override { predicateInverted = v; }
    uint8_t GetIndirectAddressComponent() override { return predicateInverted; }
    bool IsPlainComputation() override;
    bool SupportsIndirectAddressing() override { return true; }

    // ---- Operations the kind adds ----
    virtual CompilerStatus SetupKind(uint32_t n);
    // Whether the family gives math functions a scratch destination (value
    // answered back when it does, else 0).
    virtual uint32_t ScratchDestination(uint32_t value) { return simdWidth == 4 ? value : 0; }
    // Math-unit instruction (native opcode 0x38) of one or two sources.
    virtual CompilerStatus EncodeMath(NativeCodeEmitter* emitter, uint32_t function, uint32_t type);
    // In place on the scratch register t (destination 1's register + t):
    // SQRT then INV; predicated INV; INV.
    virtual CompilerStatus EncodeScratchReciprocalSquareRoot(NativeCodeEmitter* emitter,
                                                             uint32_t t);
    virtual CompilerStatus EncodeScratchPredicatedReciprocal(NativeCodeEmitter* emitter,
                                                             uint32_t t);
    virtual CompilerStatus EncodeScratchReciprocal(NativeCodeEmitter* emitter, uint32_t t);

    // ---- Rewrites of the instruction-combining pass ----
    bool IsThreeSourceOperation() const {
        return opcode == 180 || opcode == 206 || opcode == 218 || opcode == 238 || opcode == 239;
    }
    void ConvertToMultiplyAdd();
    void ConvertToLinearInterpolation() { opcode = 206; }

    // ---- Replacements (Simplify) ----
    CompilerStatus ReplaceWithImmediate(uint32_t value, uint32_t d, IRInstruction** out);
    CompilerStatus ReplaceWithPackedImmediate(uint32_t packed, uint32_t d, IRInstruction** out);
    CompilerStatus ReplaceWithSourceMove(IRInstruction** out, uint32_t s, uint32_t d, bool toggle,
                                         IRUseDefTable* table, uint32_t newOpcode);
    CompilerStatus ReplaceWithOperation(IRInstruction** out, uint32_t s, uint32_t s2,
                                        uint32_t value, bool immediate, bool negate,
                                        bool predicateToggle, uint32_t newOpcode, uint32_t d);

    // ---- Encoding routines (also used by the family classes) ----
    CompilerStatus EncodeUnary(NativeCodeEmitter* emitter, uint32_t nativeOpcode, uint32_t type);
    CompilerStatus EncodeConversion(NativeCodeEmitter* emitter, uint32_t destinationType,
                                    uint32_t sourceType);
    CompilerStatus EncodePackedConversion(NativeCodeEmitter* emitter, uint32_t destinationType,
                                          uint32_t sourceType);
    CompilerStatus EncodeBinary(NativeCodeEmitter* emitter, uint32_t nativeOpcode, uint32_t type);
    CompilerStatus EncodeBinaryImmediate(NativeCodeEmitter* emitter, uint32_t nativeOpcode,
                                         uint32_t type, bool packed);
    CompilerStatus EncodeImmediateMove(NativeCodeEmitter* emitter);
    CompilerStatus EncodeScalarByteMove(NativeCodeEmitter* emitter, uint32_t sourceType);
    CompilerStatus EncodeMultiplyHighLow(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeIntegerMultiplyAdd(NativeCodeEmitter* emitter, uint32_t type);
    // The float multiply-add (180) as one three-source instruction.
    CompilerStatus EncodeMultiplyAdd(NativeCodeEmitter* emitter);
    CompilerStatus EncodeSelect(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeSelectImmediate(NativeCodeEmitter* emitter, uint32_t type, bool packed);
    CompilerStatus EncodeArcCosine(NativeCodeEmitter* emitter);
    CompilerStatus EncodeArcTangent(NativeCodeEmitter* emitter);

    // Whether denormals are preserved for the operands' packing.
    bool PreservesDenormals(const SimplifyContext* context) const;
    // Predicate control of the predicate operand: 2-5 when its four selects
    // all name x, y, z or w, else 1.
    uint32_t PredicateControl() const;
    // Emits the predicate of the common procedure into the vector writer.
    void EncodePredicate(NativeWriterBase* w);

    uint8_t predicated;
    uint8_t predicateInverted = 0;
    CompilerPlatformRecord platform;
    uint32_t foldClass;

  private:
    // Per-channel values of a source for the write mask; false when a channel
    // is unknown. status receives a failed lookup.
    bool ChannelValues(uint32_t s, uint8_t mask, ConstantValueMap* map, uint32_t values[4],
                       CompilerStatus* status);
    uint8_t FoldWriteMask() const;
    CompilerStatus ReplaceWithResults(const uint32_t results[4], uint8_t mask, uint32_t d,
                                      bool floatResult, IRInstruction** out);
    CompilerStatus RecordImmediateLoad(ConstantValueMap* map);
    CompilerStatus FoldOneSource(IRInstruction** out, ConstantValueMap* map,
                                 SimplifyContext* context);
    CompilerStatus FoldTwoSource(IRInstruction** out, IRUseDefTable* table, ConstantValueMap* map,
                                 SimplifyContext* context);
    CompilerStatus FoldThreeSource(IRInstruction** out, IRUseDefTable* table, ConstantValueMap* map,
                                   SimplifyContext* context);
    CompilerStatus FoldBitFieldInsert(IRInstruction** out, IRUseDefTable* table,
                                      ConstantValueMap* map);
    CompilerStatus SameOperand(IRInstruction** out, IRUseDefTable* table);
    CompilerStatus OneConstant(IRInstruction** out, IRUseDefTable* table, uint32_t k,
                               const uint32_t values[4], uint8_t mask, bool* replaced);
    CompilerStatus EncodeCommon(NativeCodeEmitter* emitter, uint32_t nativeOpcode,
                                uint32_t destinationType, uint32_t sourceType, uint32_t sources,
                                bool packed, bool select);

  protected:
    // Vector-mode source n from IR source s: register, modifiers, selects,
    // vertical stride 0 for a value operand; an immediate as such.
    void EncodeVectorSource(NativeCodeEmitter* emitter, NativeWriterBase* w, uint32_t n, uint32_t s,
                            uint32_t type, bool packedImmediate);
    void BeginVector(NativeCodeEmitter* emitter, uint32_t nativeOpcode);
    // A vector-mode move of the kept channels alone: a region-mode move would
    // write every element, the written channels and the other instance's too.
    CompilerStatus EmitTiedSourceMove(IREmitter* emitter, uint32_t i) override;
    // Appends the instruction, then (unpredicated) the tied-source moves of
    // destinations 0 to count - 1: a result given another register than its
    // old value gets the channels it does not write from that value.
    CompilerStatus AppendThenTiedSourceMoves(NativeCodeEmitter* emitter, const uint8_t* instruction,
                                             uint32_t count = 1);
};

// The layer every family class derives from: minimum and maximum as selects
// and the three-source multiply-add (180) and interpolation (206).
class Kind8FamilyInstruction : public Kind8Instruction {
  public:
    using Kind8Instruction::Kind8Instruction;
    bool IsOpcodeGroup53() override { return !IsKind8MathOpcode(opcode) && IsOpcodeGroup51(); }
    bool IsFixedRegisterDestination(uint32_t i) override;
    bool IsNonCopyInstruction() override;

    // A select under condition 5 (minimum) or 4 (maximum) of type.
    CompilerStatus EncodeMinMax(NativeCodeEmitter* emitter, uint32_t condition, uint32_t type);
    // Native opcode 91 (the addend, IR source 2, in native source 0) or 92.
    CompilerStatus EncodeThreeSource(NativeCodeEmitter* emitter, uint32_t nativeOpcode);
};

// Families 9 and 10 (the later families derive from it): the integer bit
// operations, carries and half-float conversions of 231-244.
class Kind8Instruction9 : public Kind8FamilyInstruction {
  public:
    using Kind8FamilyInstruction::Kind8FamilyInstruction;
    bool IsMathFunctionOperation() override;
    bool IsOpcodeGroup53() override { return opcode != 173 && opcode != 174 && IsOpcodeGroup51(); }
    bool HasSourceDestinationOverlap() override;
    bool IsFixedRegisterDestination(uint32_t i) override;
    bool IsNonCopyInstruction() override;
    CompilerStatus SetupKind(uint32_t n) override;
    CompilerStatus Encode(IREmitter* emitter) override;

    CompilerStatus EncodeHalfConversion(NativeCodeEmitter* emitter, uint32_t nativeOpcode);
    CompilerStatus EncodeBitFieldExtract(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeBitFieldInsert(NativeCodeEmitter* emitter);
    // Add with carry (78) or subtract with borrow (79): the result, then the
    // carry copied out of the accumulator into destination 1.
    CompilerStatus EncodeCarry(NativeCodeEmitter* emitter, uint32_t nativeOpcode);
};

// Families 11, 12 and next: the multiplies with high result and the integer
// multiply-adds through the accumulator, the half-float conversions with
// their work-around frames, and the carries without scratch registers.
class Kind8Instruction11 : public Kind8Instruction9 {
  public:
    using Kind8Instruction9::Kind8Instruction9;
    uint32_t ScratchDestination(uint32_t value) override {
        return IsMathFunctionOperation() ? 0 : Kind8Instruction9::ScratchDestination(value);
    }
    bool IsOpcodeGroup49() override;
    bool IsFixedRegisterDestination(uint32_t i) override;
    CompilerStatus SetupKind(uint32_t n) override;
    CompilerStatus Encode(IREmitter* emitter) override;

    // 173/174: MUL, MACH, the low word out of the accumulator.
    CompilerStatus EncodeMultiplyHigh11(NativeCodeEmitter* emitter, uint32_t type);
    // 181/182: MUL, MACH into the null register, ADD of the addend.
    CompilerStatus EncodeMultiplyAdd11(NativeCodeEmitter* emitter, uint32_t type);
    // 231 (float to half) and 232 (half to float).
    CompilerStatus EncodeHalfConversion11(NativeCodeEmitter* emitter, bool toHalf);
    // 243/244: the operation with the carry in the accumulator, then the copy.
    CompilerStatus EncodeCarry11(NativeCodeEmitter* emitter, uint32_t nativeOpcode);

  private:
    // Family above 11 or product code 17.
    bool IsLateDevice() const;
    // With the back end's pre-move option and a multiplier with a modifier:
    // the copy of source 1 into destination 1; answers 2 when the multiplier
    // is then read from destination 1, else 1.
    uint32_t PreMoveMultiplier(NativeCodeEmitter* emitter, uint32_t type, CompilerStatus* status);
    IROperand MovedMultiplier();
    void EncodeMultiplierSource(NativeCodeEmitter* emitter, uint32_t multiplier, uint32_t type);
    // The MUL of source 0 by the multiplier's low word into the accumulator.
    CompilerStatus EncodeMultiplyIntoAccumulator(NativeCodeEmitter* emitter, uint32_t type,
                                                 uint32_t multiplier);
    // The move of the first tied source into destination 0 when the two
    // registers differ.
    CompilerStatus EmitTiedCopy(NativeCodeEmitter* emitter);
};

// The IEEE-exact double-precision division and reciprocal (248) and square
// root (249) of families 11 and next, expanded at encoding into the
// approximation and its refinement by multiply-adds with special
// accumulators, under round-to-nearest with the rounding mode restored
// before the last step.
class Kind8DoubleMathInstruction11 : public Kind8Instruction11 {
  public:
    using Kind8Instruction11::Kind8Instruction11;
    bool IsOpcodeGroup12() override { return true; }
    bool IsOpcodeGroup51(uint32_t d = 0, uint32_t flag = 0) override;
    bool IsOpcodeGroup52() override;
    bool IsOpcodeGroup53() override;
    bool IsPureComputation() override;
    bool IsFixedRegisterDestination(uint32_t i) override;
    bool IsNonCopyInstruction() override;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus SetupKind(uint32_t n) override;

    static constexpr uint8_t kModeDivide = 0, kModeReciprocal = 1, kModeSquareRoot = 2;
    // Kept for the creator; the encoding does not read it.
    uint32_t precisionWord = 0;
    uint8_t mode = kModeDivide;

  private:
    bool IsMacro() const { return opcode == 248 || opcode == 249; }
};

// Creates the family class with one reference and runs the set-up; 4 for
// an unsupported family or without memory, the set-up's status when it
// fails; *out is null on failure.
CompilerStatus CreateKind8Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                      uint8_t registerCount, uint8_t predicated,
                                      IRInstruction** out, CompilerPlatformRecord platform);
// Families 11, 12 and next: the double-precision division and square
// root class with one reference, set up with the register count; 2 with
// *out null for another family, 4 without memory; otherwise the set-up's
// status with bit 0 telling whether the instruction was kept.
CompilerStatus CreateKind8DoubleMathInstruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                                uint8_t registerCount, IRInstruction** out,
                                                CompilerPlatformRecord platform);
