// The family-9 SIMD instruction translator: its IL-to-IR opcode table, the
// main dispatcher, the flow opcodes built once at the full execution width,
// calls and subroutines, table jumps and the second subroutine form. The
// classes of families 10 to 12 build on it.
//
// Every IL opcode 0-456 has one handler (simd_dispatch_table.inc).
#pragma once

#include <cstdint>

#include "compiler/translate/simd_instruction_translator.h"

class SimdEmitContext;
class SimdOperand;
class SimdValue;
struct SimdSampleDesc;
struct SimdSurfaceReadDesc;
struct SimdSurfaceWriteDesc;
class BackEndProgram;

// Whether IL 284 on the operand `surface` reads the 2-sample places: the
// program's own surface in a fragment program compiled for two samples
// stored as four.
bool OwnTwoSamplesAsFour(BackEndProgram* program, uint64_t surface);

class SimdInstructionTranslator9 : public SimdInstructionTranslatorCommon {
  public:
    static constexpr uint32_t kOpcodeTableSize = 467;
    static constexpr int32_t kNoIROpcode = 0x0F0F0F0F;

    SimdInstructionTranslator9(BackendContext* context, uint32_t dispatchWidth,
                               uint32_t programType, ILTranslator* owner, RegisterLayout* layout,
                               CompilerPlatformRecord platform);

    enum class Handler : uint8_t {
#define SIMD_HANDLER(name) name,
#include "compiler/translate/simd/simd_handlers.inc"
#undef SIMD_HANDLER
    };
    // The handler the dispatch table gives an IL opcode 0-456 (Common above).
    static Handler DispatchHandler(uint32_t ilOpcode);

    CompilerStatus Initialize() override;
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    CompilerStatus TranslateFlowControl(const ILInstruction* il, IRInstructionStream* s) override;
    // IL 224-226 (an if on a compare) and 239 (a break on a compare).
    CompilerStatus TranslateCompareFlow(const ILInstruction* il, IRInstructionStream* s) override;
    // IL 227, 236, 238 and 252 on source 0 tested against zero or a
    // predicate.
    CompilerStatus TranslateConditionalFlow(const ILInstruction* il,
                                            IRInstructionStream* s) override;
    // IL 249: a loop left at its head once the condition fails.
    CompilerStatus TranslateHeadTestedLoopBegin(const ILInstruction* il,
                                                IRInstructionStream* s) override;
    // IL 253: counter = start - step, then at the head counter += step and
    // the loop is left where counter < limit no longer holds.
    CompilerStatus TranslateCountedLoopBegin(const ILInstruction* il,
                                             IRInstructionStream* s) override;
    CompilerStatus TranslateHeadTestedLoopEnd(const ILInstruction* il, const ILInstruction* begin,
                                              IRInstructionStream* s) override;
    CompilerStatus TranslateCountedLoopEnd(const ILInstruction* il, const ILInstruction* begin,
                                           IRInstructionStream* s) override;
    CompilerStatus TranslateJumpToTarget(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateSubroutineBeginB(const ILInstruction* il,
                                             IRInstructionStream* s) override;
    CompilerStatus TranslateSubroutineEndB(const ILInstruction* il,
                                           IRInstructionStream* s) override;

    // ---- Opcode handlers ----
    // One IR operation per half and written component on two sources (the
    // opcodes without a handler of their own).
    virtual CompilerStatus TranslateBinaryOp(const ILInstruction* il, IRInstructionStream* s);
    // Moves, negation, rounding, derivatives, bit scans and the conversions:
    // one IR operation on one source.
    virtual CompilerStatus TranslateUnaryOp(const ILInstruction* il, IRInstructionStream* s);
    // The math functions: cosine, exponents, logarithms, reciprocals, sine,
    // square root and tangent, with their scalings and range reduction.
    virtual CompilerStatus TranslateMathFunction(const ILInstruction* il, IRInstructionStream* s);
    // IL 51: cosine, sine, 0.0 and 0.1 into x, y, z and w.
    virtual CompilerStatus TranslateSineCosine(const ILInstruction* il, IRInstructionStream* s);
    // IL 52: sine into destination 0, cosine into destination 1.
    virtual CompilerStatus TranslateOpcode52(const ILInstruction* il, IRInstructionStream* s);
    // IL 42 (power) and 19 (divide).
    virtual CompilerStatus TranslatePower(const ILInstruction* il, IRInstructionStream* s);
    // The three-source operations (multiply-add, interpolation, bitfield
    // extracts; constant unsigned extracts folded per component).
    virtual CompilerStatus TranslateMultiplyAdd(const ILInstruction* il, IRInstructionStream* s);
    // IL 4-6: per component, a compare of sources 0 and 1 selects source 2
    // or 3.
    virtual CompilerStatus TranslateCompareSelect(const ILInstruction* il, IRInstructionStream* s);
    // IL 216-222: compare and set.
    virtual CompilerStatus TranslateComparePredicate(const ILInstruction* il,
                                                     IRInstructionStream* s);
    // IL 7: source 1 or 2 by a zero test of source 0.
    virtual CompilerStatus TranslateOpcode7(const ILInstruction* il, IRInstructionStream* s);
    // IL 20-23: the dot products, summed x, w, z, y.
    virtual CompilerStatus TranslateVectorDot(const ILInstruction* il, IRInstructionStream* s);
    // IL 39-41: normalize 2, 3 or 4 components.
    virtual CompilerStatus TranslateNormalize(const ILInstruction* il, IRInstructionStream* s);
    // IL 18: the cross product, w set to 1.0.
    virtual CompilerStatus TranslateCrossProduct(const ILInstruction* il, IRInstructionStream* s);
    // IL 13 and 14: arc cosine and arc sine by a rational approximation.
    virtual CompilerStatus TranslateOpcodes13To14(const ILInstruction* il, IRInstructionStream* s);
    // IL 15: arc tangent.
    virtual CompilerStatus TranslateOpcode15(const ILInstruction* il, IRInstructionStream* s);
    // IL 49: sign (-1, 0 or 1).
    virtual CompilerStatus TranslateOpcode49(const ILInstruction* il, IRInstructionStream* s);
    // IL 16: clamp of source 0 between sources 1 and 2.
    virtual CompilerStatus TranslateOpcode16(const ILInstruction* il, IRInstructionStream* s);
    // IL 101-103 and 104-106: leading and trailing zeros of 32-, 16- and
    // 8-bit integers from the 32-bit leading-zero count.
    virtual CompilerStatus TranslateOpcodes101To103(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes104To106(const ILInstruction* il,
                                                    IRInstructionStream* s);
    // The two-result integer operations: division with remainder (32, 16
    // and 8 bits), the wide multiply, add with carry and subtract with
    // borrow, and IL 11's conditional swap.
    virtual CompilerStatus TranslateIntegerDivide(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateWideMultiply(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateAddWithCarry(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode11(const ILInstruction* il, IRInstructionStream* s);
    // IL 27 with a marked operand.
    virtual CompilerStatus TranslateLerp(const ILInstruction* il, IRInstructionStream* s);
    // IL 8: each destination component from the first selected component of
    // its own source.
    virtual CompilerStatus TranslateSelectComponents(const ILInstruction* il,
                                                     IRInstructionStream* s);
    // IL 115: the four-source integer operation.
    virtual CompilerStatus TranslateOpcode115(const ILInstruction* il, IRInstructionStream* s);
    // IL 359: the masked sum of absolute byte differences.
    virtual CompilerStatus TranslateOpcode359(const ILInstruction* il, IRInstructionStream* s);
    // 64-bit floats in component pairs: IL 9's move, the conversions from
    // (192-196, 202, 203) and to (197-201, 204, 205) 64 bits, IL 223's
    // compare and the pair operations of IL 384 and 386.
    virtual CompilerStatus TranslateOpcode9(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes192To196(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes197To201(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode223(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes384And386(const ILInstruction* il,
                                                     IRInstructionStream* s);
    // Double-precision arithmetic on packed pairs: the two-source
    // operations (59, 60, 64, 65), the multiply-add (61) and the select by
    // a 32-bit condition (10).
    virtual CompilerStatus TranslateOpcodes59To65(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode61(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode10(const ILInstruction* il, IRInstructionStream* s);
    // IL 285: the texel of a 2D texture (or array) selected by a sample
    // index, through two sampler messages.
    virtual CompilerStatus TranslateOpcode285(const ILInstruction* il, IRInstructionStream* s);
    // IL 279-281 and 289: the size of a texture or image.
    virtual CompilerStatus TranslateOpcodes279To281(const ILInstruction* il,
                                                    IRInstructionStream* s);
    // The sampling forms: IL 259-263, 266-278, 287, 288 and 335-337.
    CompilerStatus TranslateSample(const ILInstruction* il, IRInstructionStream* s) override;
    // IL 264, 265 and 290: sampling with explicit gradients.
    virtual CompilerStatus TranslateResourceOp264(const ILInstruction* il, IRInstructionStream* s);
    // Adds the immediate or per-pixel texel offsets to the coordinates in
    // the shader (scaled by the layout's offset scale register) into
    // adjusted; the message then carries none, and the offset gathers
    // become plain gathers.
    virtual void ApplySoftwareTexelOffsets(SimdSampleDesc* desc, SimdValue* offsets,
                                           SimdOperand* coordinates, SimdValue* adjusted,
                                           uint32_t* irOpcode, SimdEmitContext* c);
    // The level of detail of a sampler message that the family settles
    // itself, possibly with another IR opcode; non-zero when it did.
    // Families 9 to 11 leave it to the message.
    virtual uint32_t SampleLodHook(SimdValue* /*lod*/, uint32_t* /*irOpcode*/, bool /*forceZero*/,
                                   SimdValue* /*header*/) {
        return 0;
    }
    // The writes without a result: image stores (IL 308, 343), buffer
    // stores (IL 311, 312) and the atomics (IL 313-321, 454-456).
    virtual CompilerStatus TranslateOpcodes308And343(const ILInstruction* il,
                                                     IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes311To312(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes313To321(const ILInstruction* il,
                                                    IRInstructionStream* s);
    // IL 307 and 342: typed image loads, converted by the image's format.
    virtual CompilerStatus TranslateOpcodes307And342(const ILInstruction* il,
                                                     IRInstructionStream* s);
    // The format code of an image (0: no conversion).
    virtual uint32_t GetImageFormatCode(uint32_t image);
    // The raw texel of a format code converted from source into destination
    // (the same value may serve as both); failure for an unknown code.
    virtual CompilerStatus UnpackImageFormat(uint32_t code, SimdValue* source,
                                             SimdValue* destination, SimdEmitContext* c);
    // A 128-bit texel through two loads of a 16-bit-per-channel view.
    virtual CompilerStatus LoadWideImageTexel(uint32_t irOpcode, SimdValue* destination,
                                              SimdOperand* address, const SimdSurfaceReadDesc& desc,
                                              SimdEmitContext* c, SimdOperand* image,
                                              SimdOperand* trailing);
    // destination.c = low.lowComponent + (low.highComponent << 16).
    void JoinHalves(SimdValue* destination, uint32_t c, SimdValue* low, uint32_t lowComponent,
                    uint32_t highComponent, SimdValue* scratch);
    // The reads with a result: buffer loads (IL 309, 310), the counters (IL
    // 322, 323) and the atomics returning the previous value (IL 324-334,
    // 344-353).
    virtual CompilerStatus TranslateOpcodes309To310(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes322To323(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes324To334(const ILInstruction* il,
                                                    IRInstructionStream* s);
    // The IR opcode of a returning atomic by row (0-5: images of entry
    // kinds 6 and 7, typed images of 1 and 2 coordinates, buffers, typed
    // images of 3 coordinates); 1039 when there is none.
    static uint32_t GetReturningAtomicIROpcode(uint32_t ilOpcode, uint32_t row);
    // The address components of a counter message.
    virtual uint32_t GetCounterAddressCount() {
        return 1;
    }
    // Each emitted half's pixel-mask bit of the current channel into
    // destination.
    virtual void EmitPixelMaskBits(SimdEmitContext* c, SimdOperand* destination);
    // Binds each half of value to the register of its row (byRow[row]), or
    // with perRegister to byRow[2 half + register].
    void BindHalfRegisters(SimdValue* value, const uint32_t* byRow, uint32_t registers,
                           bool perRegister);
    // destination = coordinate.z x the image's sample count + sample.
    virtual CompilerStatus EmitMultisampleArrayLayer(SimdEmitContext* c, SimdOperand* destination,
                                                     SimdOperand* resource, SimdOperand* coordinate,
                                                     SimdOperand* sample);
    // The byte address of element index.ci at base.cb with the stride, in
    // scratch (or the base itself for a constant index 0), and *noOffset
    // set: the message takes that address alone and the caller adds the
    // buffer's extra offset to it. A family may instead fold base and extra
    // offset into the message's own offset: it clears *noOffset, may change
    // the IR opcode and answers the index.
    virtual SimdValue* ComputeStructuredAddress(SimdValue* index, uint32_t ci, SimdValue* base,
                                                uint32_t cb, uint32_t stride, uint32_t extraOffset,
                                                SimdValue* scratch, uint8_t* noOffset,
                                                uint32_t* irOpcode);
    // address.x + base in scratch (folded for a constant); the address
    // itself for base 0.
    SimdValue* AddBufferBase(SimdValue* address, uint32_t base, SimdValue* scratch);
    // The address of a buffer access to `resource` from base.x (with an
    // index: element index.x at base.x with the buffer's stride, in
    // structured) and the buffer's base offset (added in based). When the
    // family folds both offsets into the message, base holds their sum for
    // the message's offset operand, *noOffset is 0 and the index comes back.
    SimdValue* BufferAddress(SimdValue* index, SimdValue* base, uint32_t resource,
                             SimdValue* structured, SimdValue* based, uint8_t* noOffset,
                             uint32_t* irOpcode);
    // IL 62 and 63, told apart by the IR opcode (582 or 583).
    virtual CompilerStatus TranslateOpcodes62To63(const ILInstruction* il, IRInstructionStream* s,
                                                  uint32_t irOpcode);
    // ---- Handlers of this level only ----
    // The frame of the double-precision arithmetic handlers.
    CompilerStatus TranslateDoubleArithmetic(const ILInstruction* il, IRInstructionStream* s,
                                             uint32_t sources, bool select);
    // The conversions from (toDouble false) and to 64-bit floats.
    CompilerStatus TranslateDoubleConversion(const ILInstruction* il, IRInstructionStream* s,
                                             bool toDouble);
    // IL 110 expanded into shifts (signed extract).
    CompilerStatus TranslateBitfieldExtract(const ILInstruction* il, IRInstructionStream* s);
    CompilerStatus TranslateOpcodes206To208(const ILInstruction* il, IRInstructionStream* s);
    CompilerStatus TranslateOpcode356(const ILInstruction* il, IRInstructionStream* s);
    // The no-operand instructions around a conversion: IR 78, 79 or 80 by
    // the IL opcode before it (another opcode fails with IR 1039), IR 81
    // after it.
    CompilerStatus EmitConversionPrefix(const ILInstruction* il, IRInstructionStream* s);
    CompilerStatus EmitConversionSuffix(const ILInstruction* il, IRInstructionStream* s);
    // The byte offsets of the channels, once per program for indexed
    // registers: channel-offset register 0 = 4 x channel index (the high
    // part into the scratch register), register 1 = register 0 + 32 with
    // two registers per component, register 2 = register 0 + 64 for the
    // second half. Unmasked, straight into the stream.
    CompilerStatus EmitChannelOffsetSetup(IRInstructionStream* s);
    // Whether IL 110 is expanded here (the back end's bitfield-expansion
    // capability); the multiply-add handler takes it otherwise.
    virtual bool ExpandsBitfieldExtract() {
        return HasOption(TranslatorOption::kExpandOpcode110);
    }

    // ---- Operand binding (in the open emission context) ----
    // A source or destination component lives in the IL register's own
    // registers where it can ("in place"); otherwise it goes through the
    // staging registers of its operand slot: sources are placed there first,
    // staged destinations are stored after the operation. Failures go to the
    // context's status; the values stay well formed.
    using SimdInstructionTranslator::BindSourceValue;
    // Every component of source s; one IL component is placed at most once.
    virtual void BindSourceValue(uint32_t s, SimdValue* value, bool inPlace,
                                 const uint8_t* modifier);
    // Component c of source s into a one-component value.
    virtual void BindSourceComponent(uint32_t s, uint32_t c, SimdValue* value, bool inPlace,
                                     const uint8_t* modifier);
    // The same, binding only register offset 0 of each half.
    virtual void BindSourceComponentFirstRegister(uint32_t s, uint32_t c, SimdValue* value,
                                                  bool inPlace, const uint8_t* modifier);
    // Component c of predicate source s, through the source predicate
    // staging registers (kind 2).
    virtual void BindSourcePredicateComponent(uint32_t s, uint32_t c, SimdValue* value,
                                              bool inPlace, const uint8_t* modifier);
    // The instruction's predicate operand (when predicated and the value is
    // unbound): four components and the negate flag.
    virtual void BindPredicateValue(SimdValue* value, bool inPlace);
    // Destination d (every component, or component c); a predicated
    // instruction needs a predicate value, which is attached to the value.
    // Staged components are preloaded when readOld is set or the
    // instruction is predicated.
    virtual void BindDestinationValue(uint32_t d, SimdValue* value, SimdValue* predicate,
                                      bool readOld, const uint8_t* modifier);
    virtual void BindDestinationComponent(uint32_t d, uint32_t c, SimdValue* value,
                                          SimdValue* predicate, bool readOld,
                                          const uint8_t* modifier);
    // Binds component c of the destination operand in place; false when it
    // must be staged.
    virtual bool BindDestinationComponentInPlace(ILOperand destination, SimdValue* value,
                                                 uint32_t c);
    // The write-back: every written component not bound in place is stored
    // from its staging registers (all of them, or component c only).
    virtual void PlaceMissingComponents(SimdValue* value, const uint8_t* modifier);
    virtual void PlaceMissingComponent(SimdValue* value, uint32_t c, const uint8_t* modifier);
    // Kind 1 with one register at (half 0, component 0, offset) or at the
    // given position.
    void BindValueRegister(SimdValue* value, uint32_t offset, uint32_t reg);
    void BindValueRegisterAt(SimdValue* value, uint32_t half, uint32_t offset, uint32_t component,
                             uint32_t reg);
    // Kind 1 from a layout table: 1 temporaries, 2 inputs, 3 outputs (0
    // beyond the table); another table kind only sets the kind.
    void BindValueFromLayoutTable(SimdValue* value, uint32_t table, uint32_t entry);
    uint32_t QueryHook85(uint32_t component) override {
        return owner != nullptr ? owner->QueryHook85(component) : 0;
    }

    // ---- Conditional blocks with two labels (inner, outer) ----
    // IR 51 on F(0, h) at the full execution width.
    CompilerStatus BeginFlagIf(uint32_t half, uint8_t inversion, uint8_t control,
                               IRInstructionStream* s) override;
    CompilerStatus EndFlagIf(IRInstructionStream* s) override;
    // IR 51 on a value in the current context; the channel byte goes to
    // the control word.
    virtual void BeginIfOnValue(SimdValue* condition, uint8_t channel);
    // IR 51 on a flag value in the current context, acting where the flag
    // is clear when invert is set.
    virtual void EmitIfOnFlag(SimdValue* flag, uint8_t invert);
    // ---- Double-precision operations in the current context ----
    // The 64-bit constant into the component pairs that the destination's
    // mask touches (low word into x and z, high word into y and w, then
    // packed); the context's status.
    virtual CompilerStatus LoadDoubleImmediate(uint64_t value, SimdOperand destination);
    // The source's doubles split into a mantissa in [1, 2) (sign cleared)
    // in the mantissa's pairs and the biased exponent in the exponent's y
    // and w; denormal inputs are scaled by 2^52 first and their exponent
    // lowered by 52.
    void SplitDoubleExponent(SimdOperand mantissa, SimdOperand exponent, SimdOperand source);
    // IR 51 on source predicate staging register (slot, half 0), joined
    // over both halves at 32 channels; the selector and modifier byte go to
    // the instruction.
    virtual CompilerStatus EmitIfOnPredicateStaging(uint32_t slot, uint8_t selector,
                                                    uint8_t modifier, IRInstructionStream* s);
    // IR 48: source predicate staging (0, 0) joined with (0, 1) into (0, 0).
    CompilerStatus JoinPredicateStagingHalves(IRInstructionStream* s);
    using SimdInstructionTranslatorCommon::EmitElse;
    // The else step in the current context.
    virtual void EmitElse();

    // ---- Program-level operations ----
    CompilerStatus EmitHeaderMaskOp(const ILInstruction* il, IRInstructionStream* s,
                                    uint32_t index) override;
    CompilerStatus EmitComputeHeader(uint32_t index, IRInstructionStream* s) override;
    CompilerStatus EmitOpcode70IfFlagged(IRInstructionStream* s) override;

    // ---- Services of the resource lowerings ----
    // Whether a fragment sample takes the shortcut message form.
    virtual bool UsesSampleMessageShortcut(const ILInstruction* il);
    // The IR opcode of IL 309-312 on register type 19, 20 or 5; any other
    // pair fails the current context and answers 1039.
    virtual uint32_t MapOpcodes309To312(uint32_t registerType, uint32_t ilOpcode);
    // The IR opcode of an atomic without a result (IL 313-321, 454-456) by
    // resource variant (1 and 2 buffer images of entry kinds 6 and 7, 3
    // typed images, 4 and 5 buffers of entry kinds 6 and 7) and, for typed
    // images, coordinate count (1-3); 1039 when there is none.
    static uint32_t GetAtomicIROpcode(uint32_t ilOpcode, uint32_t variant, uint32_t coordinates);
    // a.ca x c + b.cb into result, folded when a is the constant 0 or 1;
    // the value holding the sum comes back. *offsetApplied (when given) is
    // set to 1.
    virtual SimdValue* EmitMultiplyAddFolded(SimdValue* a, uint32_t ca, SimdValue* b, uint32_t cb,
                                             uint32_t c, uint32_t unused, SimdValue* result,
                                             uint8_t* offsetApplied);

    // Source placement of the relatively indexed samplers, textures and
    // images (types 4, 5, 19), inputs of register types 22-25 (entries 0-3
    // of the input table, unless the client mode is 3), the fragment payload
    // (33) and the program's stage value (35); every other type as the base
    // level.
    CompilerStatus LoadSourceComponent(const uint8_t* control, const ILInstruction* il, uint32_t i,
                                       uint32_t c, IRInstructionStream* s) override;
    using SimdInstructionTranslator::LoadSourceComponent;
    // The relative index x (plus its constant) of component c into address
    // pair `pair`, then read from the first active lane over both halves
    // into the combined register A(pair, 0, 0).
    CompilerStatus GatherRelativeIndex(const uint8_t* control, ILOperand x, uint32_t constant,
                                       uint32_t c, IRInstructionStream* s, uint32_t pair = 0);
    // Component c of a constant buffer chosen at run time (source i's
    // second index): the buffer index gathered into A(u, 0, 0) (u = 1 when
    // the element index is relative too) rides on the load as its run-time
    // surface offset.
    CompilerStatus LoadRunTimeConstantBufferElement(const uint8_t* control, const ILInstruction* il,
                                                    uint32_t i, uint32_t c, IRInstructionStream* s);
    // One 8-channel instruction on every channel into register `to`: IR 18
    // of register `from`, or a kind-16 operation of `from` (when it is not
    // kNoIndexRegister) and the immediate.
    static constexpr uint32_t kNoIndexRegister = ~0u;
    CompilerStatus EmitIndexOp(const uint8_t* control, uint32_t opcode, uint32_t to, uint32_t from,
                               uint32_t immediate, IRInstructionStream* s);

    // Register types 19 (a lane index) and 34 (the fragment mask pair);
    // every other type as the base level.
    CompilerStatus LoadDestinationComponent(const uint8_t* control, const ILInstruction* il,
                                            uint32_t i, uint32_t c,
                                            IRInstructionStream* s) override;
    // Binds v to component b of source i where it already lives in
    // registers or is a constant (through a copy when the instruction
    // writes what it reads); false when the caller must load it.
    virtual bool TryBindSourceDirect(uint32_t i, uint32_t b, ILOperand x, SimdValue* v,
                                     bool checkWrites);
    // The colour (Cr, Y, Cb, A) turned into (R, G, B, A) in the context;
    // mode 0 or 1 picks the constants, another mode fails the context.
    virtual CompilerStatus ConvertYuvToRgb(bool saturateAlpha, uint32_t mode, SimdValue* colour,
                                           SimdEmitContext* context);
    // IL 284: the position of sample IL source 1 of the surface.
    CompilerStatus TranslateOpcode284(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateOpcodes385And387(const ILInstruction* il,
                                             IRInstructionStream* s) override;

    // ---- Queries first forwarded at this level ----
    uint32_t GetSpecialSampleOpcode() override;
    uint32_t GetStageValue() override;
    uint32_t IsSpecialSampler(uint32_t unit) override;
    uint32_t GetFragmentKeyFieldA() override;
    uint32_t GetFragmentKeyFieldB() override;
    uint32_t QueryProgramFlagC() override;
    uint32_t GetTextureEntryWord1(uint32_t unit, uint32_t kind) override;
    uint32_t GetComputeTableAEntryField2(uint32_t r) override;
    uint32_t QueryProgramInfoFlag() override;

    // ---- Cube-map coordinate operations (in the current context) ----
    // F = the face of P's major axis (2 axis + 1 when negative; ties to the
    // earlier axis); P, A and B divided by the major magnitude (P.w kept).
    virtual CompilerStatus SelectCubeFace(SimdOperand* p, SimdOperand* scaledP, SimdOperand* a,
                                          SimdOperand* scaledA, SimdOperand* b,
                                          SimdOperand* scaledB, SimdOperand* face,
                                          SimdEmitContext* context);
    // D.xyz = P.xyz / max(|P.x|, |P.y|, |P.z|), D.w = P.w.
    virtual CompilerStatus NormalizeCubeCoordinate(SimdOperand* d, SimdOperand* p, uint32_t unused,
                                                   SimdEmitContext* context);
    struct CubeFaceDescriptor {
        uint32_t i, j, k;
        uint8_t si, sj, sk;
    };
    // The face-space derivative terms T from P, A and B.
    virtual CompilerStatus TransformCubeDerivatives(const CubeFaceDescriptor& face, SimdOperand* p,
                                                    SimdOperand* a, SimdOperand* b, SimdOperand* t);

    // The IR opcode of an IL opcode; kNoIROpcode when it has none (also
    // for opcodes past the table).
    int32_t GetIROpcode(uint32_t ilOpcode) const;
    virtual bool IsOpcode450(uint32_t ilOpcode) {
        return ilOpcode == 450;
    }
    virtual uint32_t IsFamily9Level() {
        return 1;
    }
    virtual uint32_t RemapSampleOpcode() {
        return 0;
    }

    int32_t opcodeTable[kOpcodeTableSize];

  protected:
    struct ResourceMessage;

  private:
    // The flag a flow instruction tests: at 32 channels both halves joined
    // into joined (initialised here), else the flag itself.
    SimdValue* FlowFlag(SimdValue* flag, SimdValue* joined);
    // A flow instruction through the emit layer, its condition inverted
    // when invert is set.
    void EmitConditionalFlow(uint32_t opcode, SimdValue* flag, uint8_t invert, uint32_t first,
                             uint32_t second);
    // In a fragment program that discards: before a loop jumps back, the
    // channels whose discard mask is 0 break out of it, so that a discarded
    // channel never keeps a loop running. Nothing for other programs.
    CompilerStatus EmitDiscardedChannelsBreak(IRInstructionStream* s);
    // IR opcode around the conversion in a context of its own.
    CompilerStatus EmitNoOperandInContext(const ILInstruction* il, IRInstructionStream* s,
                                          uint32_t opcode);
    // A kind-3 instruction of opcode at the full execution width with up
    // to two label sources, appended.
    CompilerStatus EmitFlow(IRInstructionStream* s, uint32_t opcode, uint32_t first,
                            uint32_t second, uint8_t attribute = 0);
    // The inner target of a break or continue: the loop's label inside a
    // loop, the innermost if label inside an if or block.
    CompilerStatus InnerTarget(uint32_t loopLabel, uint32_t* out);
    // A kind-4 call, subroutine begin or end at the full execution width.
    CompilerStatus EmitCallForm(const ILInstruction* il, uint32_t opcode, IRInstructionStream* s);
    // The loop ends: the two labels in order, the jump back, the break
    // label; then the label stacks are popped in the given order.
    CompilerStatus EmitLoopEnd(const ILInstruction* il, IRInstructionStream* s, bool ifFirst);
};

class SimdInstructionTranslator10 : public SimdInstructionTranslator9 {
  public:
    using SimdInstructionTranslator9::SimdInstructionTranslator9;
    bool IsOpcode450(uint32_t) override { return false; }
    uint32_t IsFamily9Level() override { return 0; }
    // IL 322 and 323 go straight to their handler; everything else as at
    // family 9.
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    // The counter message when the device has it, else the family-9 form.
    CompilerStatus TranslateOpcodes322To323(const ILInstruction* il,
                                            IRInstructionStream* s) override;
    // IL 322 and 323 as one counter message (IR 513 and 514).
    CompilerStatus TranslateCounterMessage(const ILInstruction* il, IRInstructionStream* s);
    uint32_t GetCounterAddressCount() override { return 0; }
    // One 64-bit immediate move per half and written pair.
    CompilerStatus LoadDoubleImmediate(uint64_t value, SimdOperand destination) override;
};

class SimdInstructionTranslator11 : public SimdInstructionTranslator10 {
  public:
    using SimdInstructionTranslator10::SimdInstructionTranslator10;
    // The family-10 table, then the IR opcodes of IL 384-435.
    CompilerStatus Initialize() override;
    // IL 384-435 to the shared double-precision handlers; everything else
    // as at family 10.
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    // IL 360 and 361: one IR 75 on the header register when the program
    // declares images; nothing otherwise.
    CompilerStatus TranslateOpcodes360To361(const ILInstruction* il,
                                            IRInstructionStream* s) override;
    // The destination of a half-float conversion (IL 77-80) keeps only its
    // low 16 bits.
    CompilerStatus MaskHalfFloatResult(const ILInstruction* il, IRInstructionStream* s);
    // A temporary written at a relative index into an array that lives in
    // registers goes through the indexed register write; every other
    // destination as at family 10.
    CompilerStatus StoreDestinationComponent(const uint8_t* control, const ILInstruction* il,
                                             uint32_t i, uint32_t c, uint32_t k,
                                             IRInstructionStream* s) override;
    // Component k of the array element that destination i's relative index
    // (plus its constant offset) selects <- D(i, c): the byte address of
    // the element's component in A(0), then the IR 113s inside the array's
    // register range.
    CompilerStatus StoreIndexedDestinationComponent(const uint8_t* control, const ILInstruction* il,
                                                    uint32_t i, uint32_t c, uint32_t k,
                                                    IRInstructionStream* s);
    // Fragment outputs at one half and one register per component (direct,
    // or indexed within a range of at most eight rows of consecutive
    // registers) are read and written in the output registers; everything
    // else as at family 10.
    CompilerStatus LoadSourceComponent(const uint8_t* control, const ILInstruction* il, uint32_t i,
                                       uint32_t c, IRInstructionStream* s) override;
    using SimdInstructionTranslator10::LoadSourceComponent;
    CompilerStatus LoadDestinationComponent(const uint8_t* control, const ILInstruction* il,
                                            uint32_t i, uint32_t c,
                                            IRInstructionStream* s) override;
    // Whether output index (component c, relative or not) lives in the
    // output registers.
    bool OutputInRegisters(uint32_t index, uint32_t c, bool relative);
    // Component k of the output element of destination i <- D(i, c): a move,
    // or for a relative element the indexed register write over the output
    // range.
    CompilerStatus StoreOutputComponent(const uint8_t* control, const ILInstruction* il, uint32_t i,
                                        uint32_t c, uint32_t k, IRInstructionStream* s);
    // IL 322 and 323: the family-10 counter message when the device asks
    // for it, else the family-9 form.
    CompilerStatus TranslateOpcodes322To323(const ILInstruction* il,
                                            IRInstructionStream* s) override;
    // IR 83 and IR 84 with the mask of all three program mode words equal to
    // 1 (or 2), emitted only when the second or the third word counts.
    void EmitProgramEntryOp(BackEndProgram* program) override;

    // ---- Single precision: approximation and seven refinement steps ----
    // IL 57 (code 711: source 0 / source 1) per written component and
    // eight-channel pass.
    virtual CompilerStatus TranslatePreciseDivide(const ILInstruction* il, IRInstructionStream* s,
                                                  uint32_t code);
    // IL 58.
    CompilerStatus TranslatePreciseSquareRoot(const ILInstruction* il, IRInstructionStream* s);

    // ---- Double precision: one macro instruction per half and pair ----
    // IL 62 (582) and 63 (583) as the macro unless the device keeps the
    // family-9 sequence.
    CompilerStatus TranslateOpcodes62To63(const ILInstruction* il, IRInstructionStream* s,
                                          uint32_t irOpcode) override;
    // IR 706: code 582 divides source 0 by source 1, any other code forms
    // the reciprocal of source 0.
    CompilerStatus TranslateDoubleDivide(const ILInstruction* il, IRInstructionStream* s,
                                         uint32_t code);
    // IL 68 as IR 707.
    CompilerStatus TranslateDoubleSquareRoot(const ILInstruction* il, IRInstructionStream* s);

    // ---- Sample information ----
    // IL 282 and 283: x of the resource-information reply into the
    // destination components whose source-0 selector is x, 0 into the others.
    virtual CompilerStatus TranslateSampleInfo(const ILInstruction* il, IRInstructionStream* s);
    // IL 284: the position of sample source 1.x (0 past the sample count)
    // from the position tables, scaled to pixels, into the components whose
    // selector is x or y, 0 into the others.
    virtual CompilerStatus TranslateSamplePosition(const ILInstruction* il, IRInstructionStream* s);

    // ---- Targets ----
    // IL 230 and 231: a branch to the target in the trailer word,
    // unconditional or where source 0.x compares with zero.
    virtual CompilerStatus TranslateTargetBranch(const ILInstruction* il, IRInstructionStream* s);
    // IL 232: the target's label and join.
    virtual CompilerStatus TranslateTargetLabel(const ILInstruction* il, IRInstructionStream* s);

  private:
    // The output rows that indexed access may touch: their first register,
    // register count and lowest row; false when there are none or their
    // registers do not follow one another.
    bool OutputRange(uint32_t* first, uint32_t* length, uint32_t* lowestRow);
    // target <- component of output row (relative: row + the index, read
    // through IR 110 over the output range).
    CompilerStatus ReadOutputElement(const uint8_t* control, uint32_t target, uint32_t row,
                                     uint32_t component, bool relative, ILOperand index,
                                     uint32_t constant, uint32_t c, IRInstructionStream* s);
    // A(0) <- (index + element) x bytes.
    CompilerStatus AddressIndexedElement(const uint8_t* control, ILOperand index, uint32_t constant,
                                         uint32_t c, uint32_t element, uint64_t bytes,
                                         IRInstructionStream* s);
    // A(0, h) += the bytes from the element to the first register in half
    // h of the component of rank n.
    CompilerStatus AddWrittenComponentOffset(const uint8_t* control, uint32_t n,
                                             IRInstructionStream* s);
    // The indexed register write of D(i, c) at A(0) inside the range of
    // length registers from first, one IR 113 per half.
    CompilerStatus WriteIndexedRegister(const uint8_t* control, const ILInstruction* il, uint32_t i,
                                        uint32_t c, uint32_t first, uint32_t length,
                                        IRInstructionStream* s);
    // The resource-information message into t (reply components in the
    // message's mask), resource s and header h, in the open context.
    void EmitSampleInfoMessage(const ILInstruction* il, uint8_t reply, SimdValue* t, SimdValue* s,
                               SimdValue* h);
    // The precise sequences of IL 57 (divide) and IL 58.
    CompilerStatus TranslatePreciseSequence(const ILInstruction* il, IRInstructionStream* s,
                                            bool divide);
    // The double macro of IL 62, 63 (kind 0 or 1) and 68 (kind 2).
    CompilerStatus TranslateDoubleMacro(const ILInstruction* il, IRInstructionStream* s,
                                        uint8_t kind);
};

// Core family 12: IL 285 and 286 as the sample-count load followed by an
// indexed texel load (simd_instruction_translator12.cpp).
class SimdInstructionTranslator12 : public SimdInstructionTranslator11 {
  public:
    using SimdInstructionTranslator11::SimdInstructionTranslator11;
    // IL 285 and 286 to their handler; everything else as at family 11.
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    virtual CompilerStatus TranslateOpcodes285To286(const ILInstruction* il,
                                                    IRInstructionStream* s);
    // A fragment destination of register type 34: per half one move of
    // D(i, c, h, 0) into the first register of the half's row pair; every
    // other destination as at family 11.
    CompilerStatus StoreDestinationComponent(const uint8_t* control, const ILInstruction* il,
                                             uint32_t i, uint32_t c, uint32_t k,
                                             IRInstructionStream* s) override;
    // The indexed texel load (IR 427 for IL 285, 428 for 286) in the open
    // emission context: coordinates c (two, three for dimension code 5),
    // the sample s, the first message's result a (x and y), the resource
    // (a uniform register or a fixed surface index), the level w when it
    // has a value and the header; the four-component response split into
    // the destination (simd_emit_samples.cpp).
    static void EmitIndexedLoadMessage(SimdInstructionTranslator* t, uint32_t ilOpcode,
                                       SimdOperand* destination, const SimdSampleDesc& record,
                                       SimdOperand* s, SimdOperand* w, SimdOperand* a,
                                       SimdOperand* c, SimdOperand* resource, SimdOperand* header);
    // Compute programs only (any other fails the context): a stride below
    // 63 and a constant base whose sum with the extra offset fits in 16 bits
    // (at most 0xFFFE) fold into the message offset of a buffer load (444
    // becomes 575) or store (516 becomes 576); otherwise the family-9
    // address.
    SimdValue* ComputeStructuredAddress(SimdValue* index, uint32_t ci, SimdValue* base, uint32_t cb,
                                        uint32_t stride, uint32_t extraOffset, SimdValue* scratch,
                                        uint8_t* noOffset, uint32_t* irOpcode) override;
    // A level that is the constant 0, or any level with forceZero, is
    // dropped: 400, 405 and 410 become their level-zero forms 426, 424 and
    // 425 (any other opcode fails the context). Answers 1 then, else 0.
    uint32_t SampleLodHook(SimdValue* lod, uint32_t* irOpcode, bool forceZero,
                           SimdValue* header) override;
    // IR 83 and IR 84 whenever any of the three mode words counts.
    void EmitProgramEntryOp(BackEndProgram* program) override {
        SimdInstructionTranslator::EmitProgramEntryOp(program);
    }
};
