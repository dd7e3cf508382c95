// Kind 16: the per-channel ALU instructions of the SIMD translators
// (immediate loads, typed moves, conversions, math functions, rounding, bit
// operations, shifts, integer and float arithmetic, selects, quad
// differences, plane evaluation and channel-mask combination). The generic
// class fixes the operand layout of each opcode, answers the kind's queries,
// folds and simplifies against known constants and encodes the common
// opcodes; the per-family classes add the family opcodes, the math-unit and
// three-source encodings and hand everything else back.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/simplify_context.h"

class NativeCodeEmitter;
class NativeSequence;
class NativeInstructionWriter;

// Fold classes of kind 16.
enum Kind16FoldClass : uint32_t {
    kKind16FoldOneSource = 1,
    kKind16FoldTwoSource = 2,
    kKind16FoldThreeSource = 3,
    kKind16FoldFourSource = 4,
    kKind16FoldNever = 5,
};

uint32_t Kind16FoldClassOf(uint32_t opcode);
// Typed move opcode of an IR data type code (301 for codes without one).
uint32_t MapCodeToKind16Opcode(uint32_t dataType);

class Kind16Instruction : public IRInstruction {
  public:
    Kind16Instruction(IRArena* arena, uint8_t simdWidth, uint32_t opcode, uint8_t predicated,
                      const CompilerPlatformRecord& platform);

    // ---- Root operations ----
    bool IsOpcodeGroup9() override { return opcode == 319 || opcode == 320; }
    bool IsOpcodeGroup10() override { return HasImplicitDestinationRead() == 0; }
    bool IsOpcodeGroup11() override { return HasImplicitDestinationRead() == 0; }
    bool IsImmediateLoad() override;
    bool IsConstantLoad() override { return opcode == 250; }
    bool IsCommutative() override;
    bool IsOpcodeGroup34() override { return opcode == 371 || opcode == 372; }
    uint32_t HasImplicitDestinationRead() override { return predicated; }
    bool IsOpcodeGroup46() override;
    bool IsOpcodeGroup47() override;
    bool IsOpcodeGroup49() override { return opcode == 357 || opcode == 358; }
    bool HasSourceDestinationOverlap() override;
    uint32_t GetKind16Word() override { return kind16Mark; }
    void SetKind16Word(uint32_t word) override { kind16Mark = static_cast<uint8_t>(word); }
    CompilerStatus Encode(IREmitter* emitter) override;
    bool IsSameOperation(IRInstruction* other) override;
    CompilerStatus Simplify(IRInstruction** replacement, IRUseDefTable* table,
                            ConstantValueMap* map, SimplifyContext* context) override;
    uint32_t GetSourceDataType(uint32_t i) override;
    uint32_t GetResultDataType() override;
    bool IsHalfRegisterMove(IROperandRef, bool) override;
    uint32_t AllowsImmediateSource() override;
    void AddDestinationsToRegisterSet(uint32_t divisor, BitSet* set, uint32_t* changed) override;
    void PropagateRegisterSet(BitSet* set, uint32_t* changed) override;
    void SetImplicitDestinationRead(uint32_t on) override { predicated = on != 0 ? 1 : 0; }
    bool IsPlainComputation() override;
    void SetIndirectAddressComponent(uint8_t v) override { indirectAddressComponent = v; }
    uint8_t GetIndirectAddressComponent() override { return indirectAddressComponent; }
    bool SupportsIndirectAddressing() override { return true; }

    // ---- Operations the kind adds ----
    // 14 for the per-family classes, 0 for the generic one.
    virtual uint32_t GetFamilyTag() { return 0; }
    // True for the opcodes that must stay one instruction: the passes never
    // split them into two 8-channel halves.
    virtual bool KeepsFullWidth() { return false; }
    virtual bool ReservedQuery() { return false; }
    // Sets the operand layout of the opcode for n registers per full operand.
    virtual CompilerStatus SetupKind(uint32_t n);
    // 16-bit word of destination 0 that the channel-mask chain (335) writes.
    virtual uint32_t GetMaskWordIndex() { return 0; }
    // The per-family encodings: one-source and two-source math functions and
    // the three-source operations. The generic class has none.
    virtual CompilerStatus EncodeMathFunction(uint32_t function, NativeCodeEmitter* emitter);
    virtual CompilerStatus EncodeMathFunction2(uint32_t function, uint32_t type,
                                               NativeCodeEmitter* emitter);
    virtual CompilerStatus EncodeThreeSource(uint32_t nativeOpcode, NativeCodeEmitter* emitter);

    // ---- Rewrites the passes make in place ----
    // An add of a and b becomes a x (source 1) + b; the caller fills source 1.
    void ConvertAddToMultiplyAdd();
    void SetOpcode422() { opcode = 422; }
    // One scalar computation in all channels.
    void MakeUniform();

    // The sized form the block insertions use: one destination and one
    // source of registerCount registers for byteSize bytes.
    CompilerStatus SetupSized(uint32_t bytes, uint32_t registerCount, uint8_t sizedFlag);

    // ---- Encoders of the generic opcodes (also used by the family classes) ----
    // function: the math function of native opcode 0x38 (0 for others);
    // swapped: native source 0 reads IR source 1 (the integer divisions).
    CompilerStatus EncodeOneSource(NativeCodeEmitter* emitter, uint32_t nativeOpcode,
                                   uint32_t type, uint32_t function = 0);
    CompilerStatus EncodeConversion(NativeCodeEmitter* emitter, uint32_t destinationType,
                                    uint32_t sourceType);
    CompilerStatus EncodeTwoSource(NativeCodeEmitter* emitter, uint32_t nativeOpcode,
                                   uint32_t type, uint32_t function = 0, bool swapped = false);
    // Before a predicated operation: a MOV for every destination whose tied
    // source (its old value) is another register.
    CompilerStatus EmitPredicatedTiedMoves(NativeCodeEmitter* emitter);
    CompilerStatus EncodeImmediateLoad(NativeCodeEmitter* emitter);
    CompilerStatus EncodeRoundingWithFlag(NativeCodeEmitter* emitter, uint32_t nativeOpcode);
    CompilerStatus EncodeQuadDifference(NativeCodeEmitter* emitter, uint32_t element);
    CompilerStatus EncodeMaskChain(NativeCodeEmitter* emitter);
    CompilerStatus EncodeSelect(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeCarryOut(NativeCodeEmitter* emitter);
    CompilerStatus EncodeCarryIn(NativeCodeEmitter* emitter);
    CompilerStatus EncodePlane(NativeCodeEmitter* emitter, uint32_t element);

    // ---- Simplification steps (also used by the compare kind) ----
    CompilerStatus RecordImmediateLoadConstants(ConstantValueMap* map);
    CompilerStatus BuildConstantMove(uint32_t value, uint32_t d, IRUseDefTable* table,
                                     IRInstruction** out);
    CompilerStatus BuildSourceMove(uint32_t s, uint32_t d, bool negate, IRUseDefTable* table,
                                   IRInstruction** out);
    CompilerStatus BuildBinaryReplacement(uint32_t newOpcode, uint32_t i, int32_t j,
                                          uint32_t immediate, bool negate, IRUseDefTable* table,
                                          IRInstruction** out);
    // Signed division of source 1 by the power of two k (or its negation):
    // the shift sequence that rounds toward zero, its leading steps handed
    // to the pass through the context.
    CompilerStatus BuildTruncatingShiftDivide(uint32_t k, IRUseDefTable* table,
                                              SimplifyContext* context, IRInstruction** out);
    // 1 when denormals are preserved for this instruction's operand packing.
    bool PreservesDenormals(const SimplifyContext* context) const;

    uint8_t predicated;
    CompilerPlatformRecord platform;
    uint32_t foldClass;
    uint8_t kind16Mark = 0;
    // The conversion encoder takes source 0's sub-register byte unscaled.
    uint8_t unscaledSubRegister = 0;
    uint32_t byteSize = 0;
    uint8_t sizedFlag = 0;

  private:
    CompilerStatus FoldOneSource(IRInstruction** out, IRUseDefTable* table, ConstantValueMap* map,
                                 SimplifyContext* context);
    CompilerStatus FoldTwoSource(IRInstruction** out, IRUseDefTable* table, ConstantValueMap* map,
                                 SimplifyContext* context);
    CompilerStatus FoldThreeSource(IRInstruction** out, IRUseDefTable* table,
                                   ConstantValueMap* map, SimplifyContext* context);
    CompilerStatus FoldFourSource(IRInstruction** out, IRUseDefTable* table,
                                  ConstantValueMap* map);
    CompilerStatus TwoSourcePartial(IRInstruction** out, IRUseDefTable* table,
                                    SimplifyContext* context, uint32_t knownIndex, uint32_t k,
                                    bool preserve);
    CompilerStatus EqualSources(IRInstruction** out, IRUseDefTable* table);
    CompilerStatus DropUnusedExtraDestination(IRUseDefTable* table, bool* dropped);
    // Copies the bookkeeping every replacement takes over from this one.
    void CopyReplacementState(IRInstruction* fresh, bool takeChannelGroup) const;
    // Adds the predicate and the tied old value of destination d to fresh.
    void AddPredicateAndTiedSource(IRInstruction* fresh, uint32_t d) const;
};

// The layer every per-family class of the main chain derives from: the
// math-function, minimum/maximum and interpolation opcodes, with the
// three-source form that runs a 16-channel instruction as two halves.
class Kind16FamilyInstruction : public Kind16Instruction {
  public:
    using Kind16Instruction::Kind16Instruction;
    uint32_t GetFamilyTag() override { return 14; }

    // Native opcode 91 (multiply-add, the addend in native source 0) or 92
    // (interpolation) as one or two 8-channel three-source instructions; a
    // 16-channel instruction whose source overlaps the destination's second
    // register writes the upper half first.
    CompilerStatus EncodeThreeSourceHalves(uint32_t nativeOpcode, NativeCodeEmitter* emitter);
};

// The per-family classes of the main chain.
class Kind16Instruction9 : public Kind16FamilyInstruction {
  public:
    using Kind16FamilyInstruction::Kind16FamilyInstruction;
    bool IsOpcodeGroup9() override;
    bool IsOpcodeGroup10() override;
    bool HasSourceDestinationOverlap() override;
    bool IsPureFullWriteComputation() override;
    bool IsFixedRegisterDestination(uint32_t i) override;
    uint32_t GetDestinationRegisterClass(uint32_t i, uint32_t upper) override;
    bool IsNonCopyInstruction() override;
    bool IsPlainComputation() override;
    bool IsMathFunctionOperation() override;
    bool KeepsFullWidth() override;
    CompilerStatus SetupKind(uint32_t n) override;
    uint32_t GetMaskWordIndex() override { return 14; }
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus EncodeMathFunction(uint32_t function, NativeCodeEmitter* emitter) override;
    CompilerStatus EncodeMathFunction2(uint32_t function, uint32_t type,
                                       NativeCodeEmitter* emitter) override;
    CompilerStatus EncodeThreeSource(uint32_t nativeOpcode, NativeCodeEmitter* emitter) override;

    // ---- Operations family 9 adds (the later families replace some) ----
    // The math-unit instruction of function f over type t, in one 16-channel
    // or two 8-channel passes.
    virtual CompilerStatus EncodeMath(NativeCodeEmitter* emitter, uint32_t function, uint32_t type,
                                      bool twoSources);
    virtual CompilerStatus EncodeHalfFloatConversion(NativeCodeEmitter* emitter);
    // Inclusive running sums inside each 8-channel run of destination
    // `accumulator`, with destination `scratch` as the shifted copy.
    virtual CompilerStatus EmitChannelScan(NativeCodeEmitter* emitter, uint32_t scratch,
                                           uint32_t accumulator);
    virtual CompilerStatus EncodeRegisterWindow(NativeCodeEmitter* emitter);

    // ---- Family-9 sequences ----
    CompilerStatus EncodeMultiplyWide(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeMultiplyAddFull(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeMultiplyAddSmall(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeHorizontalPairDifference(NativeCodeEmitter* emitter);
    CompilerStatus EncodeVerticalPairDifference(NativeCodeEmitter* emitter);
    CompilerStatus EncodeBitFieldExtract(NativeCodeEmitter* emitter, uint32_t type);
    CompilerStatus EncodeBitFieldInsert(NativeCodeEmitter* emitter);
    CompilerStatus EncodeCarryOperation(NativeCodeEmitter* emitter, uint32_t nativeOpcode);
    CompilerStatus EncodeInsertElement(NativeCodeEmitter* emitter);
    CompilerStatus EncodeImmediateVector(NativeCodeEmitter* emitter);
    CompilerStatus EncodeWordsToDwords(NativeCodeEmitter* emitter);
    CompilerStatus EncodeHeaderFixup(NativeCodeEmitter* emitter);
    CompilerStatus EncodePrefixScan(NativeCodeEmitter* emitter);
    CompilerStatus EncodeOffsetAdjust(NativeCodeEmitter* emitter);

  protected:
    // Source 0 of a half-float conversion: halves (toFloat) are read from
    // the low words at twice the element offset, floats with <8;8,1>.
    void EmitHalfConversionSource(NativeSequence& q, bool toFloat);
    // A scan round's clear of the scratch register t and its add of t into
    // the running sums r.
    CompilerStatus EmitScanClear(NativeSequence& q, uint32_t t);
    CompilerStatus EmitScanAdd(NativeSequence& q, uint32_t r, uint32_t t);
    // The last window register's tail: el elements of src from element 0
    // into dst from element 8 - el, in power-of-two moves of type.
    CompilerStatus EmitWindowTail(NativeSequence& q, uint32_t dst, uint32_t src, uint32_t el,
                                  uint32_t type);
};
// Family 10: multiply-add and interpolation as one three-source instruction
// of the full width, unless the compile options or mixed operands ask for
// the two-half form.
class Kind16Instruction10 : public Kind16Instruction9 {
  public:
    using Kind16Instruction9::Kind16Instruction9;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus EncodeThreeSource(uint32_t nativeOpcode, NativeCodeEmitter* emitter) override;
};
// Families 11 and next: the single-precision division and square-root steps
// (705 multiply-add with special accumulators, 708 and 709 approximations),
// half-float conversions as typed moves, and the family's own multiplies
// with high result, 32-bit multiply-adds and half-precision interpolation.
class Kind16Instruction11 : public Kind16Instruction10 {
  public:
    using Kind16Instruction10::Kind16Instruction10;
    // The 32-bit parameter word and the parameter byte the family-11
    // translators give an eight-channel instruction.
    uint32_t parameterWord = 0;
    uint8_t parameterByte = 0;

    bool HasSourceDestinationOverlap() override;
    bool IsPureComputation() override;
    bool IsNonCopyInstruction() override;
    CompilerStatus SetupKind(uint32_t n) override;
    CompilerStatus Encode(IREmitter* emitter) override;
    CompilerStatus EncodeHalfFloatConversion(NativeCodeEmitter* emitter) override;

    // 357/358: destination 0 the high, destination 1 the low 32 bits.
    CompilerStatus EncodeMultiplyHigh(NativeCodeEmitter* emitter, uint32_t type);
    // 364/366: destination 0 the low 32 bits of S0 x S1 + S2.
    CompilerStatus EncodeMultiplyAdd32(NativeCodeEmitter* emitter, uint32_t type);
    // 703/704 into a packed half destination: coefficient offset k (0 or 4).
    CompilerStatus EncodeHalfInterpolation(NativeCodeEmitter* emitter, uint32_t k);
    CompilerStatus EncodeSpecialMultiplyAdd(NativeCodeEmitter* emitter);
    CompilerStatus EncodeApproximation(NativeCodeEmitter* emitter, uint32_t function);

    // 705: byte 0 the destination's special-accumulator select, bytes 1-3
    // those of sources 0-2 (0-7, 8 none).
    uint32_t accumulatorSelects = 0x08080808;
};
// Family 12: the scan steps carry the first register's tail with one
// 8-channel move, and the register window skips the second move where the
// window's registers are consecutive.
class Kind16Instruction12 : public Kind16Instruction11 {
  public:
    using Kind16Instruction11::Kind16Instruction11;
    CompilerStatus EmitChannelScan(NativeCodeEmitter* emitter, uint32_t scratch,
                                   uint32_t accumulator) override;
    CompilerStatus EncodeRegisterWindow(NativeCodeEmitter* emitter) override;
};

// A created instruction writes its whole destination until its maker
// narrows it: with an empty write mask the liveness analyses would take it
// for dead. Gives destination 0, when it has registers and no mask, the
// whole mask.
void WriteWholeDestinations(IRInstruction* instruction);

// Creates the family class of the core family with one reference and runs
// the set-up; 6 for an unsupported family, 4 without memory, the set-up's
// status (bit 0 clear) when it fails; *out is null on failure.
CompilerStatus CreateKind16Instruction(IRArena* arena, uint32_t opcode, uint8_t simdWidth,
                                       uint8_t registerCount, uint8_t predicated,
                                       IRInstruction** out, CompilerPlatformRecord platform);
// The sized kind-16 instruction of the block insertions (SIMD width 0).
CompilerStatus CreateSizedKind16Instruction(IRArena* arena, uint32_t opcode, uint32_t firstSize,
                                            uint32_t secondSize, uint8_t flag, IRInstruction** out,
                                            CompilerPlatformRecord platform);
