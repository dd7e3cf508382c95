// The instruction translator of the vertex, geometry and tessellation
// program types: it lowers one IL instruction at a time into IR built on
// four-component registers, at dispatch width 4 or 8. Every IL operand is
// first staged in a fixed register of the layout, the IR computes on the
// staging registers, and the result is written back to the IL destination.
// Program-level knowledge (labels, counters, tables) stays with the owning
// program translator, which this class asks through the root's operations.
//
// The chain: Vec4InstructionTranslator (dispatch, operand layer, arithmetic)
// <- Vec4InstructionTranslatorCommon (flow, sampling, math fan-out)
// <- Vec4InstructionTranslator9 (the family-9 lowerings; the first class
// that is created) <- 10 <- 11 <- 12.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>

#include "compiler/il/il_operand.h"
#include "compiler/translate/il_translator.h"
#include "compiler/translate/label_stack.h"

class IRArena;
class IRInstruction;
struct TranslatorRegisterNames;

// An open IL 245 block: selector and state registers, where its second
// label was seen, and its entry flags.
struct BlockRecord : public CompilerObject {
    int64_t referenceCount = 1;
    uint32_t selectorRegisters[2] = {0, 0};
    uint32_t stateRegisters[2] = {0, 0};
    uint32_t secondLabelPosition = 0;
    uint32_t spareWord = 0;
    uint8_t entryPending = 1;
    uint8_t secondLabelSeen = 0;
    uint8_t secondLabelMarked = 0;
    uint8_t spareByte = 0;
};

// 1, or 4 with *out null when memory ran out.
CompilerStatus CreateBlockRecord(BlockRecord** out);
// Drops one reference of *holder (deleting at zero) and clears it.
void ReleaseBlockRecord(BlockRecord** holder);

// A cube face: its major axis, the axes of s and t (0 x, 1 y, 2 z) and
// whether s and t are negated.
struct CubeFaceDescriptor {
    uint32_t majorAxis;
    uint32_t sAxis;
    uint32_t tAxis;
    bool sNegated;
    bool tNegated;
};

// The link sources of a call (first = 2) or return (first = 1): the
// function's location in the layout, else the layout's link register run
// (2 when the run is empty).
CompilerStatus FillCallLinkRegisters(IRInstruction* i, RegisterLayout* layout, uint32_t function,
                                     uint32_t first);

// True exactly for IL opcodes 344 to 353.
bool IsOpcodeIn344To353(uint32_t opcode);

class Vec4InstructionTranslator : public ILTranslator {
  public:
    Vec4InstructionTranslator(BackendContext* context, uint32_t dispatchWidth, ILTranslator* owner,
                              RegisterLayout* layout, CompilerPlatformRecord platform);
    ~Vec4InstructionTranslator() override = default;

    // ---- Root queries answered by the owner (fixed defaults without one) ----
    uint32_t GetTextureDimension(uint32_t unit) override;
    uint32_t IsOutputIndexed(uint32_t r) override;
    uint32_t QueryInputTable(uint32_t r, uint32_t c) override;
    uint32_t QueryOutputTable(uint32_t r, uint32_t c) override;
    uint32_t QueryOutputTableSlot1(uint32_t r) override;
    bool IsMainFunction() override;
    uint32_t GetCurrentFunctionId() override;
    CompilerStatus PushLoopLabels() override;
    CompilerStatus PopLoopLabels() override;
    CompilerStatus GetSubroutineLabel(uint32_t function, uint32_t* label) override;
    uint32_t GetLoopHeadLabel() override;
    uint32_t GetContinueLabel() override;
    uint32_t GetBreakLabel() override;
    BackEndProgram* GetProgram() override;
    uint32_t GetCounterA() override;
    uint32_t GetCounterB() override;
    uint32_t GetCounterC() override;
    void IncrementCounterA() override;
    void IncrementCounterB() override;
    void IncrementCounterC() override;
    uint32_t GetCounterD() override;
    uint32_t GetCounterE() override;
    void HookA(uint32_t depth) override;
    void HookB(uint32_t depth) override;
    uint32_t GetInputUsageValue() override;
    uint32_t GetOutputTableValue() override;
    CompilerStatus AllocateLabel(uint32_t* label) override;
    bool IsVec4Program(uint8_t, uint8_t, uint8_t) override { return true; }

    // ---- Dispatch ----
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;

    // ---- Lowerings (IL instruction, stream) -> status ----
    virtual CompilerStatus TranslateUnaryOp(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateRounding(const ILInstruction* il, IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateLerp(const ILInstruction* il, IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateSign(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateClamp(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateConditionalSelect(const ILInstruction* il,
                                                      IRInstructionStream* s);
    virtual CompilerStatus TranslateSelectComponents(const ILInstruction* il,
                                                     IRInstructionStream* s);
    virtual CompilerStatus TranslateBinaryOp(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateTwoResultOp(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateMultiplyAdd(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateCompareSelect(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateNormalize(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateVectorProduct(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateConditionalFlow(const ILInstruction* il,
                                                    IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateCompareFlow(const ILInstruction* il,
                                                IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateCountedLoopBegin(const ILInstruction* il,
                                                     IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateCountedLoopEnd(const ILInstruction* il,
                                                   const ILInstruction* begin,
                                                   IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateHeadTestedLoopBegin(const ILInstruction* il,
                                                        IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateHeadTestedLoopEnd(const ILInstruction* il,
                                                      const ILInstruction* begin,
                                                      IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateBlockBegin(const ILInstruction* il, IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateBlockSecondLabel(const ILInstruction* il,
                                                     IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateResourceAccess(const ILInstruction* il,
                                                   IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateGradientSample(const ILInstruction* il,
                                                   IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateResourceQuery(const ILInstruction* il,
                                                  IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateOpcodes282To283(const ILInstruction* il,
                                                    IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateOpcode284(const ILInstruction* il, IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateMinMax(const ILInstruction* il, IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateMathFunction(const ILInstruction* il,
                                                 IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateMathUnitOp(const ILInstruction* il, IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateSinCosPair(const ILInstruction* il, IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateSinCosComponents(const ILInstruction* il,
                                                     IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslatePower(const ILInstruction* il, IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateIntegerDivide(const ILInstruction* il,
                                                  IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateOpcode54(const ILInstruction* il, IRInstructionStream* s) = 0;
    // IR 83 or 84 at program start, chosen by the program's entry mode words.
    virtual CompilerStatus EmitProgramEntryOp(BackEndProgram* program, IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateOpcodes309To310(const ILInstruction* il,
                                                    IRInstructionStream* s) = 0;
    virtual CompilerStatus TranslateOpcodes206To208(const ILInstruction* il,
                                                    IRInstructionStream* s);

    // ---- Operand layer (control byte, ...) -> status ----
    // IL source s into its staging registers; mask names the components the
    // caller reads (only literals look at it).
    virtual CompilerStatus LoadSourceOperand(uint8_t control, const ILInstruction* il, uint32_t s,
                                             uint8_t mask, IRInstructionStream* st);
    // The old value of IL destination d into its result staging registers.
    virtual CompilerStatus LoadDestinationValue(uint8_t control, const ILInstruction* il,
                                                uint32_t d, IRInstructionStream* st);
    // Element k of indexed-temporary array x into ADDR(slot, 0).
    virtual CompilerStatus LoadAddressRegisterWithOffset(uint8_t control, uint32_t slot, uint32_t x,
                                                         uint32_t k, IRInstructionStream* st);
    // The IL predicate into FLAG(f).
    virtual CompilerStatus LoadInstructionPredicate(uint8_t control, const ILInstruction* il,
                                                    uint32_t f, IRInstructionStream* st);
    // Predicate source f into FLAG(f).
    virtual CompilerStatus LoadPredicateSource(uint8_t control, const ILInstruction* il, uint32_t f,
                                               IRInstructionStream* st);
    // RES(d) back into IL destination d, writing the components of mask.
    virtual CompilerStatus StoreDestination(uint8_t control, const ILInstruction* il, uint32_t d,
                                            IRInstructionStream* st, uint8_t mask);
    // The value of index operand index into ADDR(slot, 0); c is its constant.
    CompilerStatus LoadAddressRegister(uint8_t control, uint32_t slot, ILOperand index, uint32_t c,
                                       IRInstructionStream* st);

    // ---- Flow emitters ----
    virtual CompilerStatus EmitIf(uint8_t channel, uint8_t inversion, IRInstructionStream* s) = 0;
    virtual CompilerStatus EmitCompare158AndIf(uint32_t condition, uint8_t channel, uint32_t reg,
                                               uint32_t immediate, IRInstructionStream* s) = 0;
    virtual CompilerStatus EmitElse(IRInstructionStream* s) = 0;
    virtual CompilerStatus EmitEndIf(IRInstructionStream* s) = 0;
    virtual CompilerStatus EmitLoopBegin(uint8_t attribute, IRInstructionStream* s) = 0;
    virtual CompilerStatus EmitLoopEnd(IRInstructionStream* s) = 0;
    virtual CompilerStatus EmitBreak(IRInstructionStream* s) = 0;
    virtual CompilerStatus EmitConditionalBreak(IRInstructionStream* s, uint32_t condition) = 0;
    virtual CompilerStatus EmitBreakFromIf(IRInstructionStream* s, uint32_t label,
                                           bool useBreakLabel) = 0;
    virtual bool IsBreakLabel(uint32_t label) = 0;
    virtual CompilerStatus EmitLabelAndKind33(uint32_t label, IRInstructionStream* s,
                                              bool force) = 0;
    virtual CompilerStatus EmitContinue(IRInstructionStream* s) = 0;

    ILTranslator* owner;
    RegisterLayout* registerLayout;
    int32_t ifDepth = 0;
    int32_t loopDepth = 0;
    SmallStack countedLoopStack;
    SmallStack headTestedLoopStack;

  protected:
    // ---- Layout registers, each used only below the register bound ----
    const TranslatorRegisterNames& Names() const;
    uint32_t Checked(uint32_t r) const;
    uint32_t Rows() const;  // registers per operand, at most 2
    uint32_t Stg(uint32_t row, uint32_t column) const;
    uint32_t Stg(uint32_t column) const { return Stg(0, column); }
    uint32_t Res(uint32_t d, uint32_t row = 0) const;
    uint32_t Flag(uint32_t i) const;
    uint32_t Addr(uint32_t slot, uint32_t row = 0) const;
    uint32_t B0() const;
    uint32_t TemporaryRegister(uint32_t i) const;
    uint32_t InputRegister(uint32_t i) const;
    uint32_t OutputRegister(uint32_t i) const;
    uint32_t ConstantRegister(uint32_t i) const;
    uint32_t ArrayAddressBase(uint32_t a) const;
    uint32_t ArrayFirstRegister(uint32_t a) const;
    uint32_t ArrayRegisterCount(uint32_t a) const;
    // The layout's staging column count.
    uint32_t StagingColumns() const;
    // Whether the IL marks indexed-temporary array a as kept in registers.
    bool ArrayInRegisters(uint32_t a);
    uint8_t Width() const { return static_cast<uint8_t>(dispatchWidth); }

    // ---- Building instructions (status, *out null on failure) ----
    CompilerStatus NewKind0(IRInstructionStream* st, uint32_t op, uint32_t regs,
                            IRInstruction** out);
    CompilerStatus NewKind8(IRInstructionStream* st, uint32_t op, uint32_t regs, bool predicated,
                            IRInstruction** out);
    CompilerStatus NewKind9(IRInstructionStream* st, uint32_t op, bool registerResult,
                            uint32_t mode, IRInstruction** out);
    CompilerStatus NewFlow(IRInstructionStream* st, uint32_t op, IRInstruction** out);
    // Sets the control byte and appends.
    CompilerStatus Put(IRInstructionStream* st, IRInstruction* i, uint8_t control);
    // Gather 47 of count registers into dest; split 50 (or 49) of source
    // into count registers.
    CompilerStatus EmitGather(IRInstructionStream* st, uint32_t dest, const uint32_t* sources,
                              uint32_t count, uint8_t control, uint32_t op = 47);
    CompilerStatus EmitSplit(IRInstructionStream* st, uint32_t op, uint32_t source,
                             const uint32_t* dests, uint32_t count, uint8_t control);
    // The rows of RES(d) (or STG(column)) for a gather or split.
    void ResultRows(uint32_t d, uint32_t* regs) const;
    void StagingRows(uint32_t column, uint32_t* regs) const;
    // The closing move of a predicated lowering: IR 132 of work into RES(0)
    // under FLAG(0) with the IL write mask.
    CompilerStatus EmitClosingMove(const ILInstruction* il, IRInstructionStream* st, uint32_t work,
                                   uint32_t opcode = 132);
    // A select under flag: work (with the IL destination's mask and
    // saturate) = r0 where the flag holds, else r1.
    CompilerStatus EmitFlagSelect(IRInstructionStream* st, uint32_t op, uint32_t work,
                                  ILOperand dst, uint32_t r0, ILOperand w0, uint32_t r1,
                                  ILOperand w1, uint32_t flag, uint8_t inversion, uint8_t control);
    // The end of a select lowering: the predicate and the closing move when
    // predicated, then the store.
    CompilerStatus CloseSelect(const ILInstruction* il, IRInstructionStream* st, uint32_t work);
    // Direct predication: the IL predicate's inversion and FLAG(0) with its
    // swizzle as extra source.
    void Predicate(IRInstruction* i, const ILInstruction* il);
    // The lowering frame's loads: the destination value when predicated or
    // partially written, then the predicate when predicated.
    CompilerStatus LoadFrame(const ILInstruction* il, IRInstructionStream* st, bool predicate);

    // Moves the value read from the register file at a run-time address (in
    // dest at width 8, spread from the spare column at width 4).
    CompilerStatus EmitRelativeRead(const ILInstruction* il, IRInstructionStream* st, uint32_t dest,
                                    const uint32_t* rows, uint32_t address, uint32_t immediate,
                                    int counter, uint8_t control);
    CompilerStatus LoadScaledIndex(uint8_t control, ILOperand r, uint32_t rConstant,
                                   uint32_t target, IRInstructionStream* st);
    CompilerStatus ReadAddressed(uint8_t control, const ILInstruction* il, uint32_t type,
                                 uint32_t i, bool relative, bool offset, uint32_t off, ILOperand r,
                                 uint32_t rConstant, const uint32_t* rows, IRInstructionStream* st);
    CompilerStatus LoadLiteral(uint8_t control, const ILInstruction* il, uint32_t s, uint8_t mask,
                               IRInstructionStream* st);
    CompilerStatus LoadConstantBuffer(uint8_t control, const ILInstruction* il, uint32_t s,
                                      IRInstructionStream* st, bool runTimeBuffer, uint32_t slot);
    // IR 132 rewriting reg in place with a swizzle and modifiers.
    CompilerStatus SwizzleInPlace(IRInstructionStream* st, uint32_t reg, uint8_t swizzle,
                                  bool negate = false, bool absolute = false);
    // Shift codes of register-file addresses.
    int32_t K1();
    int32_t K2();
};

class Vec4InstructionTranslatorCommon : public Vec4InstructionTranslator {
  public:
    using Vec4InstructionTranslator::Vec4InstructionTranslator;
    ~Vec4InstructionTranslatorCommon() override;

    CompilerStatus PushIfLabel() override;
    CompilerStatus PopIfLabel() override;
    CompilerStatus PushBreakLabel() override;
    CompilerStatus PopBreakLabel() override;
    uint32_t GetIfLabel() override;
    bool IsIfStackEmpty() override;
    uint32_t GetTextureEntryWord1(uint32_t unit, uint32_t kind) override;

    CompilerStatus TranslateFlowControl(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateRounding(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateLerp(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateMinMax(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateMathFunction(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateBlockBegin(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateBlockSecondLabel(const ILInstruction* il,
                                             IRInstructionStream* s) override;
    CompilerStatus TranslateResourceAccess(const ILInstruction* il,
                                           IRInstructionStream* s) override;
    CompilerStatus TranslateGradientSample(const ILInstruction* il,
                                           IRInstructionStream* s) override;
    CompilerStatus TranslateResourceQuery(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateOpcodes282To283(const ILInstruction* il,
                                            IRInstructionStream* s) override;
    virtual CompilerStatus TranslateResourceAccessB(const ILInstruction* il,
                                                    IRInstructionStream* s);

    CompilerStatus EmitElse(IRInstructionStream* s) override;
    CompilerStatus EmitLoopBegin(uint8_t attribute, IRInstructionStream* s) override;
    CompilerStatus EmitLoopEnd(IRInstructionStream* s) override;
    CompilerStatus EmitBreak(IRInstructionStream* s) override;
    CompilerStatus EmitConditionalBreak(IRInstructionStream* s, uint32_t condition) override;
    CompilerStatus EmitBreakFromIf(IRInstructionStream* s, uint32_t label,
                                   bool useBreakLabel) override;
    bool IsBreakLabel(uint32_t label) override;
    CompilerStatus EmitLabelAndKind33(uint32_t label, IRInstructionStream* s, bool force) override;
    CompilerStatus EmitContinue(IRInstructionStream* s) override;

    virtual CompilerStatus NewKind8Instruction(IRArena* arena, uint32_t op, uint8_t width,
                                               uint8_t regs, uint8_t parameter,
                                               IRInstruction** out);
    virtual CompilerStatus NewKind8InstructionPlain(IRArena* arena, uint32_t op, uint8_t width,
                                                    uint8_t regs, IRInstruction** out);
    virtual CompilerStatus NewKind8Instruction180(IRArena* arena, uint8_t width, uint8_t regs,
                                                  uint8_t parameter, IRInstruction** out);
    virtual CompilerStatus TranslateOpcodes13To15(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus PeekBlockRecord(BlockRecord** out);
    // Closes the current entry of the innermost block; *label receives the
    // label instruction to place (null when none is needed).
    virtual CompilerStatus CloseCaseBlock(IRInstruction** label, IRInstructionStream* s);

    // Does nothing; a step of the common-level gradient sampling.
    static CompilerStatus NoLoweringStep(const void*, const void*) { return kStatusOk; }

    SmallStack constructStack;
    SmallStack64 blockStack;

    // Cube coordinates divided by their largest magnitude (with the sign of
    // w when foldW is set), the coordinate swizzle applied, in STG(0).
    CompilerStatus NormalizeCubeCoordinate(const ILInstruction* il, bool foldW,
                                           IRInstructionStream* s);
    // The array layer of STG(0) clamped for dimension codes 3, 5 and 8.
    CompilerStatus ClampArrayLayerCoordinate(IRInstructionStream* s, uint32_t code,
                                             ILOperand coordinate);

    // STG(8), STG(6), STG(7): the coordinate and both derivatives projected
    // onto a cube face (`majorNegative`: the face of a negative major
    // component).
    CompilerStatus ProjectCubeFaceDerivatives(const CubeFaceDescriptor& face, bool majorNegative,
                                              IRInstructionStream* s);

  protected:
    CompilerStatus TranslateDerivativeSample(const ILInstruction* il, IRInstructionStream* s,
                                             bool family9);
    // The reply in RES(1) into RES(0) (swizzled, masked, saturated and
    // predicated as the IL asks), then the store.
    CompilerStatus WriteBackReply(const ILInstruction* il, IRInstructionStream* s,
                                  uint8_t resourceSwizzle, bool predicate);
    CompilerStatus NewSamplerMessage(IRInstructionStream* s, uint32_t op, uint32_t coordinates,
                                     bool array, bool resourceIndexed, bool samplerIndexed,
                                     IRInstruction** out);
    // Codes 2, 4 and 7: the coordinate swizzled in place (not for cubes) and
    // its unused component zeroed; *rewritten tells that it was.
    CompilerStatus ZeroFillCoordinate(IRInstructionStream* s, uint32_t code, uint8_t swizzle,
                                      bool* rewritten);
    CompilerStatus TranslateSizeQuery(const ILInstruction* il, IRInstructionStream* s,
                                      bool family9);
    CompilerStatus EmitSampleInfoMessage(const ILInstruction* il, IRInstructionStream* s,
                                         bool flags);
    // IR 118 of value into the mask of reg where FLAG(0) is set.
    CompilerStatus EmitFlaggedImmediate(IRInstructionStream* s, uint32_t reg, uint32_t mask,
                                        bool saturate, uint32_t value);
    CompilerStatus EmitSamplePosition(const ILInstruction* il, IRInstructionStream* s,
                                      uint32_t index, const float* position);
    // Brackets the block stack's records when the translator goes away.
    void ReleaseBlocks();
    // The inner target of a break or continue: the loop's own label inside
    // a loop, the innermost if label inside an if or block.
    CompilerStatus InnerTarget(uint32_t loopLabel, uint32_t* out);
    CompilerStatus EmitJump(IRInstructionStream* s, uint32_t op, uint32_t first, uint32_t second);
    // Labels first and second, the jump back to the loop head, the break
    // label.
    CompilerStatus EmitLoopClose(uint32_t first, uint32_t second, IRInstructionStream* s);
    CompilerStatus EmitCall(const ILInstruction* il, IRInstructionStream* s);
    CompilerStatus EmitSubroutineBegin(const ILInstruction* il, IRInstructionStream* s);
    CompilerStatus EmitSubroutineEnd(const ILInstruction* il, IRInstructionStream* s);
    // 2 when the function has no location and the layout no link registers.
    CompilerStatus FillLinkRegisters(IRInstruction* i, uint32_t function, uint32_t first);
};

class Vec4InstructionTranslator9 : public Vec4InstructionTranslatorCommon {
  public:
    Vec4InstructionTranslator9(BackendContext* context, uint32_t dispatchWidth, ILTranslator* owner,
                               RegisterLayout* layout, CompilerPlatformRecord platform);

    uint32_t GetTextureDimension(uint32_t unit) override;
    uint32_t GetTextureReturnType(uint32_t unit) override;
    uint32_t GetTextureEntryWord1(uint32_t unit, uint32_t kind) override;
    uint32_t GetImageKind(uint32_t unit) override;
    uint32_t QueryProgramInfoFlag() override;
    uint32_t GetProgramKind() override;
    uint32_t GetProgramValueF() override;
    uint32_t GetStageValue() override;
    using ILTranslator::LowerInstructionD;
    CompilerStatus LowerInstructionD(uint8_t control, const ILInstruction* il, uint32_t s,
                                     uint8_t mask, IRInstructionStream* st) override;
    CompilerStatus EmitOpcode70IfFlagged(IRInstructionStream* s) override;
    uint32_t GetVertexStrideValue() override;
    CompilerStatus ReadPerVertexOutput(bool indexed, uint32_t address, uint32_t source,
                                       IRInstructionStream* s) override;
    CompilerStatus ReadRegisterType13(bool relative, uint32_t address, uint32_t column,
                                      uint32_t source, IRInstructionStream* s) override;
    CompilerStatus ReadRegisterType14(bool relative, uint32_t address, uint32_t column,
                                      uint32_t source, IRInstructionStream* s) override;
    CompilerStatus ReadRegisterType30(bool relative, uint32_t address, uint32_t column,
                                      uint32_t source, IRInstructionStream* s) override;
    CompilerStatus StoreRegisterFile(uint32_t type, uint32_t index, bool relative, uint32_t zero,
                                     uint8_t mask, uint32_t destination, uint8_t control,
                                     IRInstructionStream* s) override;

    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;

    CompilerStatus TranslateConditionalFlow(const ILInstruction* il,
                                            IRInstructionStream* s) override;
    CompilerStatus TranslateCompareFlow(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateCountedLoopBegin(const ILInstruction* il,
                                             IRInstructionStream* s) override;
    CompilerStatus TranslateCountedLoopEnd(const ILInstruction* il, const ILInstruction* begin,
                                           IRInstructionStream* s) override;
    CompilerStatus TranslateHeadTestedLoopBegin(const ILInstruction* il,
                                                IRInstructionStream* s) override;
    CompilerStatus TranslateHeadTestedLoopEnd(const ILInstruction* il, const ILInstruction* begin,
                                              IRInstructionStream* s) override;
    CompilerStatus TranslateOpcode284(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateMathUnitOp(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateSinCosPair(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateSinCosComponents(const ILInstruction* il,
                                             IRInstructionStream* s) override;
    CompilerStatus TranslatePower(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateIntegerDivide(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateOpcode54(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus EmitProgramEntryOp(BackEndProgram* program, IRInstructionStream* s) override;
    CompilerStatus TranslateOpcodes309To310(const ILInstruction* il,
                                            IRInstructionStream* s) override;
    CompilerStatus TranslateResourceAccess(const ILInstruction* il,
                                           IRInstructionStream* s) override;
    CompilerStatus TranslateGradientSample(const ILInstruction* il,
                                           IRInstructionStream* s) override;
    CompilerStatus TranslateResourceQuery(const ILInstruction* il, IRInstructionStream* s) override;

    CompilerStatus LoadSourceOperand(uint8_t control, const ILInstruction* il, uint32_t s,
                                     uint8_t mask, IRInstructionStream* st) override;
    CompilerStatus LoadDestinationValue(uint8_t control, const ILInstruction* il, uint32_t d,
                                        IRInstructionStream* st) override;
    CompilerStatus LoadAddressRegisterWithOffset(uint8_t control, uint32_t slot, uint32_t x,
                                                 uint32_t k, IRInstructionStream* st) override;
    CompilerStatus StoreDestination(uint8_t control, const ILInstruction* il, uint32_t d,
                                    IRInstructionStream* st, uint8_t mask) override;

    CompilerStatus EmitIf(uint8_t channel, uint8_t inversion, IRInstructionStream* s) override;
    CompilerStatus EmitCompare158AndIf(uint32_t condition, uint8_t channel, uint32_t reg,
                                       uint32_t immediate, IRInstructionStream* s) override;
    CompilerStatus EmitEndIf(IRInstructionStream* s) override;

    // ---- Family-9 operations ----
    virtual CompilerStatus TranslateOpcode255(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode256(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode257(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes62To63(const ILInstruction* il, IRInstructionStream* s,
                                                  uint32_t opcode);
    virtual CompilerStatus TranslateOpcode11(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode115(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus EmitFloatPairConstant(IRInstructionStream* s, ILOperand destination,
                                                 uint32_t low, uint32_t high);
    virtual CompilerStatus EmitDoubleExponentSplit(IRInstructionStream* s, ILOperand a, ILOperand b,
                                                   ILOperand c);
    virtual CompilerStatus EmitCompare223(IRInstructionStream* s, uint32_t condition,
                                          ILOperand source0, ILOperand source1);
    virtual CompilerStatus EmitRegisterOpNoSources(IRInstructionStream* s, uint32_t op,
                                                   ILOperand destination, uint32_t immediate);
    virtual CompilerStatus EmitRegisterOpOneSource(IRInstructionStream* s, uint32_t op,
                                                   ILOperand destination, ILOperand source0,
                                                   uint32_t immediate);
    virtual CompilerStatus EmitRegisterOpTwoSources(IRInstructionStream* s, uint32_t op,
                                                    ILOperand destination, ILOperand source0,
                                                    uint32_t immediate, ILOperand source1);
    virtual CompilerStatus EmitRegisterOp(IRInstructionStream* s, uint32_t op,
                                          ILOperand destination, ILOperand source0,
                                          ILOperand source1, uint32_t immediate);
    virtual CompilerStatus EmitCompareWithImmediate(IRInstructionStream* s, uint32_t op,
                                                    uint32_t condition, ILOperand flag,
                                                    ILOperand source, uint32_t immediate);
    virtual CompilerStatus EmitDoubleOp(IRInstructionStream* s, uint32_t op, ILOperand destination,
                                        ILOperand source0, ILOperand source1, ILOperand source2);
    virtual CompilerStatus EmitImmediateMove(IRInstructionStream* s, ILOperand destination,
                                             uint32_t immediate);
    virtual CompilerStatus EmitKind31Op1034(IRInstructionStream* s, uint32_t value);
    virtual CompilerStatus EmitKind0Op(uint32_t op, IRInstructionStream* s);
    virtual CompilerStatus EmitCompareImmediateAndIf(uint32_t op, uint32_t condition,
                                                     uint8_t channel, uint32_t reg,
                                                     uint32_t immediate, IRInstructionStream* s);
    virtual CompilerStatus EmitCompare157AndIf(uint32_t condition, uint8_t channel, uint32_t reg,
                                               uint32_t immediate, IRInstructionStream* s);
    static CompilerStatus SetImmediateSource(IRInstruction* i, uint32_t index, uint32_t value);
    // ADDR(0).x: the face index of the coordinate; ADDR(0).z: 1 / |major|,
    // by which the coordinate and both derivatives are scaled.
    CompilerStatus SelectCubeFace(const ILInstruction* il, IRInstructionStream* s);
    // ADDR(0).x: the level of detail from both derivatives in texels.
    CompilerStatus ComputeGradientLevelOfDetail(const ILInstruction* il, uint32_t coordinates,
                                                bool cube, IRInstructionStream* s);

    RegisterLayout* registerLayout9;

  protected:
    // IL 309 and 310: the sources before the resource (with a relative
    // resource its index) staged, the read message that `message` makes
    // (IL opcode, resource operand, relative flag) given RES(1) and the
    // staged sources (rows joined with joinOp at two registers per value),
    // then the reply into the IL destination. Texture resources only, or
    // images too.
    CompilerStatus TranslateResourceRead(
        const ILInstruction* il, IRInstructionStream* s, uint32_t joinOp, bool images,
        const std::function<CompilerStatus(uint32_t, ILOperand, bool, IRInstruction**)>& message);
    // IR 18 of RES(1) into RES(0), or IR 132 under the mask with the swizzle.
    CompilerStatus EmitResultMove(bool plain, uint8_t mask, uint8_t swizzle,
                                  IRInstructionStream* s);
    // Sources 0 to count-1 with the mask, then the destination value when
    // the mask is partial.
    CompilerStatus LoadSourcesAndDestination(const ILInstruction* il, uint32_t count, uint8_t mask,
                                             IRInstructionStream* s);
    CompilerStatus TranslateComponentwiseOp(const ILInstruction* il, IRInstructionStream* s,
                                            uint32_t op, uint32_t count);
    CompilerStatus TranslateOpcode10(const ILInstruction* il, IRInstructionStream* s, uint32_t op);
    CompilerStatus TranslateWideningOp(const ILInstruction* il, IRInstructionStream* s,
                                       uint32_t op);
    CompilerStatus TranslateOpcode223(const ILInstruction* il, IRInstructionStream* s, uint32_t op);
    // The front of IL 284: the sample index (and a relative resource)
    // staged, RES(0) cleared under the write mask and the sample-count
    // query into RES(1), split when a value takes two registers.
    CompilerStatus QuerySampleCount(const ILInstruction* il, IRInstructionStream* st);
    CompilerStatus TranslateOpcode110(const ILInstruction* il, IRInstructionStream* s);
    CompilerStatus TranslateOpcode359(const ILInstruction* il, IRInstructionStream* s);
    CompilerStatus EmitEntryOps(BackEndProgram* program, IRInstructionStream* s, uint32_t family);
    // A register-file index source (register types 4, 5, 19) into ADDR(0,0).
    CompilerStatus LoadIndexSource(uint8_t control, const ILInstruction* il, uint32_t s,
                                   IRInstructionStream* st);
    // The per-vertex stride: (the owner's value + 1) rounded up to even.
    uint32_t VertexStride();
    // The optional second-dimension index scaled by the stride into STG(s)
    // (IR 153, or IR 181 with the relative index); 2 for an index operand
    // of another register type.
    CompilerStatus LoadSecondIndex(uint8_t control, const ILInstruction* il, uint32_t s,
                                   uint32_t stride, IRInstructionStream* st);
    CompilerStatus SelectIndexComponent(uint8_t control, uint32_t slot, ILOperand r,
                                        IRInstructionStream* st);
    // The indexed outputs (indexed in the family-9 output group), in order:
    // their number, of which the first `capacity` registers are stored.
    uint32_t IndexedOutputs(uint32_t* regs, uint32_t capacity);
    CompilerStatus EmitIndexedAccess(IRInstructionStream* st, uint32_t op, uint32_t dest,
                                     const uint32_t* range, uint32_t count, uint32_t index,
                                     uint32_t immediate, uint8_t control);
};

// A message operand: a layout register with the swizzle it is read with;
// type 0 marks an absent operand.
struct Vec4MessageOperand {
    uint32_t reg = 0;
    uint32_t type = 0;
    uint8_t swizzle = 0xE4;
};

// Core family 10: the memory opcodes on images, texture buffers and counters
// (IL 307-353, 360) as data-port messages, and the IL 257 destination.
class Vec4InstructionTranslator10 : public Vec4InstructionTranslator9 {
  public:
    Vec4InstructionTranslator10(BackendContext* context, uint32_t dispatchWidth,
                                uint32_t programType, ILTranslator* owner, RegisterLayout* layout,
                                CompilerPlatformRecord platform);
    uint32_t GetImageKind(uint32_t unit) override;
    uint32_t GetImageEntryKind(uint32_t unit) override;

    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    CompilerStatus TranslateOpcodes309To310(const ILInstruction* il,
                                            IRInstructionStream* s) override;

    virtual CompilerStatus TranslateImageLoad(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes311To312(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateImageStore(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateImageAtomic(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateImageAtomicWithResult(const ILInstruction* il,
                                                          IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes322To323(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode360(const ILInstruction* il, IRInstructionStream* s);
    // Image kind 5: STG(0).z := STG(0).z times the image's layer count (a
    // size query into scratch A) plus the layer in STG(layer).x.
    virtual CompilerStatus EmitLayerCoordinate(const ILInstruction* il, ILOperand image,
                                               uint32_t layer, IRInstructionStream* s);
    // One kind-51 message into bank b (joined and split at two registers
    // per value).
    virtual CompilerStatus EmitDataPortMessage(uint32_t op, bool adjust, uint32_t entryKind,
                                               uint32_t bank, Vec4MessageOperand source0,
                                               Vec4MessageOperand source1,
                                               Vec4MessageOperand source2, uint32_t surface,
                                               uint32_t resourceType, bool relative,
                                               Vec4MessageOperand relativeOperand,
                                               IRInstructionStream* s);

    RegisterLayout* registerLayout10;
    uint32_t programType;

  protected:
    // How an image kind addresses its image: the IR opcode column (1-3, 0
    // when the kind has no form), the coordinate write mask, and whether
    // the adjusted class-3 form of kind 3 applies.
    struct ImageForm {
        uint32_t imageClass = 0;
        uint8_t coordinateMask = 0;
        bool adjust = false;
    };
    ImageForm ClassifyImage(uint32_t imageKind);
    // The swizzle of a message's source 0: the adjusted form reads its z
    // from the coordinate's y.
    static uint8_t AdjustedSwizzle(uint8_t swizzle, bool adjust);
    // The surface index of an IL image or texture operand, clamped to the
    // highest binding its declaration table gives (0 without one).
    uint32_t SurfaceIndex(ILOperand resource);
    // STG(0).z := the layer in STG(layer), by the image kind.
    CompilerStatus EmitLayerStep(const ILInstruction* il, ILOperand image, uint32_t imageKind,
                                 uint32_t layer, IRInstructionStream* s);
    // Joins (IR 46) or splits (IR 50) the rows of bank b or of staging
    // column j when a value takes two registers.
    CompilerStatus JoinRows(const uint32_t* rows, IRInstructionStream* s);
    CompilerStatus SplitRows(const uint32_t* rows, IRInstructionStream* s);
    // One kind-8 operation: destination dst under mask; sources as given
    // (an immediate when its flag is set).
    struct Operand8 {
        uint32_t value;
        uint8_t swizzle = 0xE4;
        bool immediate = false;
    };
    CompilerStatus EmitOp8(IRInstructionStream* s, uint32_t op, uint32_t dst, uint8_t mask,
                           std::initializer_list<Operand8> sources);
    // The in-shader conversion of the raw texel in the return register;
    // 2 for a format code without one.
    CompilerStatus ConvertImageFormat(uint32_t code, IRInstructionStream* s);
    static bool HasImageFormatConversion(uint32_t code);
    // Formats 5-7: each texel read as two messages of four 16-bit halves.
    CompilerStatus EmitWideImageLoad(uint32_t op, const ImageForm& form, uint32_t entryKind,
                                     uint8_t swizzle, uint32_t surface, bool relative,
                                     Vec4MessageOperand relativeOperand, IRInstructionStream* s);
    // The registers named by the layout for these messages.
    uint32_t WriteHeader() const;
    uint32_t ScratchA() const { return Addr(0); }
    uint32_t ScratchB() const { return Addr(1); }
};

// Core family 11 and the next family: the entry operation counts the
// second and third mode words; IL 284 knows 2 to 16 samples; the double
// division and reciprocal (IL 62, 63) and square root (IL 68) are one
// macro instruction each (IR 248, 249) unless generic math lowering is
// asked for (vec4_family11.cpp).
class Vec4InstructionTranslator11 : public Vec4InstructionTranslator10 {
  public:
    using Vec4InstructionTranslator10::Vec4InstructionTranslator10;
    CompilerStatus EmitProgramEntryOp(BackEndProgram* program, IRInstructionStream* s) override;
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    CompilerStatus TranslateOpcode284(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateOpcodes62To63(const ILInstruction* il, IRInstructionStream* s,
                                          uint32_t opcode) override;
    virtual CompilerStatus TranslateOpcode68(const ILInstruction* il, IRInstructionStream* s);

  private:
    // The macro instruction: destination register and saturate of dst,
    // sources the registers of the four words with their negate and
    // absolute bits, the flag register as extra destination.
    CompilerStatus EmitFourSourceOp(IRInstructionStream* s, uint32_t opcode, uint32_t parameter,
                                    uint8_t mode, ILOperand dst, const ILOperand sources[4]);
    // A copy of the staged `reg` with the swizzle and absolute bit of IL
    // source w (and its negate when `withNegate`) into `copy` under mask,
    // when w has any of them; *used answers the register that holds it.
    CompilerStatus CopyModifiedSource(IRInstructionStream* s, ILOperand w, uint32_t reg,
                                      uint32_t copy, uint8_t mask, bool withNegate, uint32_t* used);
};

// Core family 12: the entry operation counts all three mode words; IL 62
// and 63 take the family-9 sequence, IL 68 the family-11 macro.
class Vec4InstructionTranslator12 : public Vec4InstructionTranslator11 {
  public:
    using Vec4InstructionTranslator11::Vec4InstructionTranslator11;
    CompilerStatus EmitProgramEntryOp(BackEndProgram* program, IRInstructionStream* s) override;
    CompilerStatus TranslateOpcodes62To63(const ILInstruction* il, IRInstructionStream* s,
                                          uint32_t opcode) override;
};

// 9, 10, 11, 12 and next; 2 with *out null for another family, 4 without
// memory. *out holds one reference.
CompilerStatus CreateVec4InstructionTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               uint32_t programType, ILTranslator* owner,
                                               RegisterLayout* layout,
                                               Vec4InstructionTranslator** out,
                                               CompilerPlatformRecord platform);
void ReleaseVec4TranslatorRef(Vec4InstructionTranslator** holder);

// Packs four floats into one vector-float immediate of four 8-bit
// restricted floats (sign, 3-bit exponent biased by 3, 4-bit mantissa);
// false, with *out unchanged, when a value is not representable.
bool PackVectorFloatImmediate(uint32_t* out, const float values[4]);
