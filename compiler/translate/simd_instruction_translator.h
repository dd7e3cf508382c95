// The instruction translator of the fragment and compute program types: it
// lowers one IL instruction at a time into IR built per component, per SIMD
// half and per register, inside one emission context per IL instruction.
// It owns the register rows that the emission context hands out and answers
// the program-level questions by asking its owning program translator.
//
// The chain: SimdInstructionTranslator (operand layer, forwarding)
// <- SimdInstructionTranslatorCommon (structured dispatch, blocks)
// <- SimdInstructionTranslator9 (compiler/translate/simd/: the family-9
// dispatcher, opcode table, flow, calls) <- 10 <- 11 <- 12.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/il/il_operand.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/translate/il_translator.h"
#include "compiler/translate/label_stack.h"

class SimdEmitContext;
class SimdValue;
class SimdOperand;
class ILInstruction;
class ILIndexedTempTable;
class ControlFlowInstruction;
struct BlockRecord;

class SimdInstructionTranslator : public ILTranslator {
  public:
    // Enough for the largest fixed lowering (the double division holds
    // about 44 values at once).
    static constexpr uint32_t kRowCount = 64;
    static constexpr uint32_t kRowEntries = 48;

    SimdInstructionTranslator(BackendContext* context, uint32_t dispatchWidth, uint32_t programType,
                              ILTranslator* owner, RegisterLayout* layout,
                              CompilerPlatformRecord platform);
    ~SimdInstructionTranslator() override = default;

    // ---- Emission context ----
    // Stores the context when none is set and it is non-null.
    bool SetCurrentEmitContext(SimdEmitContext* context);
    // Clears the pointer; whether one was set.
    bool ClearCurrentEmitContext();
    SimdEmitContext* GetCurrentEmitContext() const { return currentContext; }
    int32_t* Row(uint32_t slot) { return rows[slot]; }
    // Dispatch width x the layout's half count.
    uint32_t GetTotalChannelCount();
    uint32_t RegistersPerComponent() const;
    uint32_t HalfCount() const;

    // ---- Program-level questions, answered by the owner (fixed defaults
    // without one) ----
    uint32_t QuerySamplerKeyBitA(uint32_t unit) override;
    uint32_t QuerySamplerKeyBitB(uint32_t unit) override;
    uint32_t QuerySamplerKeyBitC(uint32_t unit) override;
    uint32_t GetSamplerKeyMode(uint32_t unit) override;
    uint32_t QuerySamplerKeyBitD(uint32_t unit) override;
    uint32_t QueryFragmentKeyFlagA() override;
    uint32_t QueryFragmentKeyFlagB() override;
    uint32_t GetSamplerKeyModeB(uint32_t unit) override;
    void RemapTextureUnit(uint32_t unit, uint32_t* first, uint32_t* second) override;
    uint32_t IsOutputIndexed(uint32_t r) override;
    uint32_t IsInputIndexed(uint32_t r) override;
    uint32_t GetInputHighestIndex() override;
    uint32_t GetInputCounterA() override;
    uint32_t QueryInputTable(uint32_t r, uint32_t c) override;
    uint32_t QueryInputTableHook() override;
    uint32_t QueryOutputTable(uint32_t r, uint32_t c) override;
    uint32_t QueryOutputTableHookA() override;
    uint32_t QueryOutputTableHookB() override;
    uint32_t QueryOutputTableSlot1(uint32_t r) override;
    bool NeedsFullRegisterMode() override;
    bool IsMainFunction() override;
    uint32_t GetCurrentFunctionId() override;
    CompilerStatus PushLoopLabels() override;
    CompilerStatus PopLoopLabels() override;
    CompilerStatus GetSubroutineLabel(uint32_t function, uint32_t* label) override;
    uint32_t GetLoopHeadLabel() override;
    uint32_t GetContinueLabel() override;
    uint32_t GetBreakLabel() override;
    CompilerStatus AllocateLabel(uint32_t* label) override;
    BackEndProgram* GetProgram() override;
    uint32_t GetCounterA() override;
    uint32_t GetCounterB() override;
    uint32_t GetCounterC() override;
    uint32_t GetCounterD() override;
    uint32_t GetCounterE() override;
    void IncrementCounterA() override;
    void IncrementCounterB() override;
    void IncrementCounterC() override;
    void HookA(uint32_t depth) override;
    void HookB(uint32_t depth) override;
    uint32_t GetInputUsageValue() override;
    uint32_t GetOutputTableValue() override;
    CompilerStatus NoteKillInstruction() override;
    bool HasKillInstruction(uint32_t tier, uint8_t flags, uint32_t zero, const void* limits,
                            uint32_t budget) override;
    // The owner places its early exit after an outermost construct.
    CompilerStatus EmitKillEarlyExit(IRInstructionStream* stream) override;

    // ---- Lowerings the family-9 class provides (2 at the base) ----
    virtual CompilerStatus TranslateConditionalFlow(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateCompareFlow(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateCountedLoopBegin(const ILInstruction* il,
                                                     IRInstructionStream* s);
    virtual CompilerStatus TranslateCountedLoopEnd(const ILInstruction* il,
                                                   const ILInstruction* begin,
                                                   IRInstructionStream* s);
    virtual CompilerStatus TranslateHeadTestedLoopBegin(const ILInstruction* il,
                                                        IRInstructionStream* s);
    virtual CompilerStatus TranslateHeadTestedLoopEnd(const ILInstruction* il,
                                                      const ILInstruction* begin,
                                                      IRInstructionStream* s);
    virtual CompilerStatus TranslateBlockBegin(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateBlockSecondLabel(const ILInstruction* il,
                                                     IRInstructionStream* s);
    virtual CompilerStatus TranslateSample(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes282To283(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcode284(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes360To361(const ILInstruction* il,
                                                    IRInstructionStream* s);
    virtual CompilerStatus TranslateRegisterType29Move(const ILInstruction* il,
                                                       IRInstructionStream* s);
    virtual CompilerStatus TranslateOpcodes385And387(const ILInstruction* il,
                                                     IRInstructionStream* s);
    virtual CompilerStatus TranslateJumpToTarget(const ILInstruction* il, IRInstructionStream* s);
    virtual CompilerStatus TranslateSubroutineBeginB(const ILInstruction* il,
                                                     IRInstructionStream* s);
    virtual CompilerStatus TranslateSubroutineEndB(const ILInstruction* il, IRInstructionStream* s);
    // ---- Conditional blocks ----
    // Opens a block that runs where F(0, h) is set (inversion 0).
    virtual CompilerStatus BeginFlagIf(uint32_t half, uint8_t inversion, uint8_t control,
                                       IRInstructionStream* s);
    // Closes the innermost block (family 9: two labels and IR 53).
    virtual CompilerStatus EndFlagIf(IRInstructionStream* s);
    virtual CompilerStatus EmitElse(IRInstructionStream* s);
    // Closes the current entry of the innermost IL block: a break to a
    // fresh label whose label instruction comes back in *out (none when
    // nothing is needed).
    virtual CompilerStatus CloseCaseBlock(IRInstruction** out, IRInstructionStream* s);
    // IR 83 (entry mode 1) or IR 84 (entry mode 2) in the current context;
    // the family decides which of the program's mode words count.
    virtual void EmitProgramEntryOp(BackEndProgram* program);
    // The same in a context of its own on the stream.
    virtual CompilerStatus EmitProgramEntryOpInContext(BackEndProgram* program,
                                                       IRInstructionStream* s);
    // A(index, 0, 0) <- the message header with the mask bits cleared.
    virtual CompilerStatus EmitHeaderMaskOp(const ILInstruction* il, IRInstructionStream* s,
                                            uint32_t index);
    // A(index, 0, 0) <- the message header through IR 627.
    virtual CompilerStatus EmitComputeHeader(uint32_t index, IRInstructionStream* s);

    // IL 260, 267 (projective) and 278 as SIMD8 sampler messages with the
    // layer clamp and the colour conversion; no dispatcher routes to it.
    virtual CompilerStatus TranslateSampleWithConversion(const ILInstruction* il,
                                                         IRInstructionStream* s);

    // A kind-16 instruction on the translator's platform (the IR 311 of the
    // largest-magnitude scaling is made through it).
    virtual CompilerStatus NewKind16Instruction(IRArena* arena, uint32_t opcode, uint8_t width,
                                                uint8_t size, uint8_t byte, IRInstruction** out) {
        return CreateKind16Instruction(arena, opcode, width, size, byte, out, platform);
    }
    // ---- Fixed sequences on the staging registers ----
    // S(0, 0..2) times 1 / the largest of their magnitudes (D(0, 3) works).
    virtual CompilerStatus ScaleByLargestMagnitude(const ILInstruction* il, bool unused,
                                                   IRInstructionStream* s);
    // The array layer of S(0) limited to 511 (kinds 3, 5) or 84 (kind 8).
    virtual CompilerStatus ClampArrayLayer(IRInstructionStream* s, uint32_t kind,
                                           ILOperand coordinate);
    // S(0, 0..3) = (Cr, Y, Cb, A) turned into (R, G, B, A), with S(1, 0..2)
    // as scratch; mode 0 or 1 picks the constants, else 2.
    virtual CompilerStatus ConvertYuvToRgbStaged(bool saturateAlpha, uint32_t mode,
                                                 IRInstructionStream* s);

    // ---- Operand layer ----
    // Loads IL component (swizzle >> 2c) & 3 of source i into the source
    // staging registers S(i, c, h, r) of every half.
    virtual CompilerStatus LoadSourceComponent(const uint8_t* control, const ILInstruction* il,
                                               uint32_t i, uint32_t c, IRInstructionStream* s);
    // D(i, c, h, r) from the destination register's current value.
    virtual CompilerStatus LoadDestinationComponent(const uint8_t* control, const ILInstruction* il,
                                                    uint32_t i, uint32_t c, IRInstructionStream* s);
    // Component k of destination i from D(i, c, h, r).
    virtual CompilerStatus StoreDestinationComponent(const uint8_t* control,
                                                     const ILInstruction* il, uint32_t i,
                                                     uint32_t c, uint32_t k,
                                                     IRInstructionStream* s);

    // ---- Source forms read through addresses and messages ----
    // Type 1 with a relative index or constant offset: an indexed
    // temporary array element.
    CompilerStatus LoadIndexedTemporarySource(const uint8_t* control, const ILInstruction* il,
                                              uint32_t i, uint32_t c, IRInstructionStream* s);
    // Type 2 with a relative index: a read at a per-channel register offset,
    // through memory (full register mode) or the indexed-input gather.
    CompilerStatus LoadRelativeInputSource(const uint8_t* control, const ILInstruction* il,
                                           uint32_t i, uint32_t c, IRInstructionStream* s);
    // Type 6: a constant-buffer read.
    CompilerStatus LoadConstantBufferSource(const uint8_t* control, const ILInstruction* il,
                                            uint32_t i, uint32_t c, IRInstructionStream* s);
    // Its fixed-element form: the block at the offset (IR 7), then the
    // element's component in every channel (IR 28).
    CompilerStatus LoadConstantBufferElement(const uint8_t* control, const ILInstruction* il,
                                             uint32_t i, uint32_t c, IRInstructionStream* s);
    // Type 7: one element of a constant register.
    CompilerStatus LoadConstantRegisterSource(const uint8_t* control, const ILInstruction* il,
                                              uint32_t i, uint32_t c, IRInstructionStream* s);
    // Temporaries with a relative index or constant offset: the element of
    // their indexed temporary array (load: D(i, c) <- component c; store:
    // component k <- D(i, c)).
    CompilerStatus LoadIndexedTemporaryDestination(const uint8_t* control, const ILInstruction* il,
                                                   uint32_t i, uint32_t c, IRInstructionStream* s);
    CompilerStatus StoreIndexedTemporaryDestination(const uint8_t* control, const ILInstruction* il,
                                                    uint32_t i, uint32_t c, uint32_t k,
                                                    IRInstructionStream* s);
    // An indexed output in memory: D(i, c) read from component c, or D(i, c)
    // written to component k.
    CompilerStatus AccessIndexedOutput(const uint8_t* control, const ILInstruction* il, uint32_t i,
                                       uint32_t c, uint32_t k, bool store, IRInstructionStream* s);
    // F(n, h) <- component c (by swizzle) of the IL predicate operand.
    virtual CompilerStatus LoadFlagFromPredicate(const uint8_t* control, const ILInstruction* il,
                                                 uint32_t n, uint32_t c, IRInstructionStream* s);
    // F(i, h) <- component c (by swizzle) of predicate source i.
    virtual CompilerStatus LoadFlagFromSource(const uint8_t* control, const ILInstruction* il,
                                              uint32_t i, uint32_t c, IRInstructionStream* s);
    CompilerStatus LoadFlagFromOperand(const uint8_t* control, ILOperand x, uint32_t m, uint32_t c,
                                       IRInstructionStream* s);
    // The header of memory messages: A(1, 0, 0) in compute programs.
    uint32_t MemoryHeaderRegister() const;

    // ---- Address registers and indexed temporaries ----
    // A(a, h, 0) <- component (swizzle bits 38-39) of index operand X
    // (temporary, input or constant register); X with bit 50 names an
    // element x of an indexed temporary array instead.
    virtual CompilerStatus LoadAddressRegister(const uint8_t* control, uint32_t a, ILOperand x,
                                               uint32_t constant, uint32_t c,
                                               IRInstructionStream* s);
    // A(a) <- IR 26's value plus the index X (when given) times the bytes of
    // one element of all halves; compute programs get the header in a + 1.
    virtual CompilerStatus ComputeIndirectAddress(const uint8_t* control, uint32_t a, uint32_t base,
                                                  const ILOperand* x, uint32_t constant, uint32_t c,
                                                  IRInstructionStream* s);
    virtual CompilerStatus LoadIndexedTemporaryToAddressRegister(const uint8_t* control, uint32_t a,
                                                                 uint32_t array, uint32_t element,
                                                                 uint32_t component,
                                                                 IRInstructionStream* s);
    // Target kind 0: S(index, c), 1: D(index, c), 2: A(index) <- component
    // k of element e (plus index X) of the array.
    virtual CompilerStatus LoadIndexedTemporaryFromMemory(const uint8_t* control, uint32_t kind,
                                                          uint32_t index, uint32_t c,
                                                          uint32_t array, uint32_t element,
                                                          uint32_t k, const ILOperand* x,
                                                          uint32_t constant,
                                                          IRInstructionStream* s);
    virtual CompilerStatus LoadIndexedTemporaryFromRegisters(const uint8_t* control, uint32_t kind,
                                                             uint32_t index, uint32_t c,
                                                             uint32_t array, uint32_t element,
                                                             uint32_t k, const ILOperand* x,
                                                             uint32_t constant,
                                                             IRInstructionStream* s);
    // Component k of destination i's array element <- D(i, c).
    virtual CompilerStatus StoreIndexedTemporaryToMemory(const uint8_t* control,
                                                         const ILInstruction* il, uint32_t i,
                                                         uint32_t c, uint32_t k,
                                                         IRInstructionStream* s);
    virtual CompilerStatus StoreIndexedTemporaryToRegisters(const uint8_t* control,
                                                            const ILInstruction* il, uint32_t i,
                                                            uint32_t c, uint32_t k,
                                                            IRInstructionStream* s);
    // A(q, h) += the index base, then + the bytes of n components.
    CompilerStatus AddArrayElementOffset(const uint8_t* control, uint32_t q, uint32_t n,
                                         IRInstructionStream* s);
    // A(q, h) *= the bytes of one element (a shift when they are a power of
    // two, else the wide multiply whose first result goes to A(q + 1, h)).
    CompilerStatus ScaleArrayIndex(const uint8_t* control, uint32_t q, uint64_t bytes,
                                   IRInstructionStream* s);
    // The IR 47 that opens, or the IR 49 that closes, the register range of
    // a register-resident array around an indirect access, so that liveness
    // sees every register of the array read and written.
    CompilerStatus OpenArrayRange(const uint8_t* control, uint32_t array, IRInstructionStream* s);
    CompilerStatus CloseArrayRange(const uint8_t* control, uint32_t array, IRInstructionStream* s);
    // The same for length registers from first.
    CompilerStatus OpenRegisterRange(const uint8_t* control, uint32_t first, uint32_t length,
                                     IRInstructionStream* s);
    CompilerStatus CloseRegisterRange(const uint8_t* control, uint32_t first, uint32_t length,
                                      IRInstructionStream* s);
    // The array's first register and its register count in the layout (both
    // 0 beyond the layout's arrays; the first register under the bound rule).
    void ArrayRegisters(uint32_t array, uint32_t* first, uint32_t* length) const;
    // Whether a write into the array has a base the layout assigned: its
    // first register (registers) or its offset (memory). Arrays beyond the
    // layout's count keep the register-0 rule.
    bool ArrayBaseAssigned(uint32_t array, bool inRegisters) const;
    // Whether the array lives in registers in the layout's variant.
    bool ArrayInRegisters(uint32_t array);
    // The register of half h, register 0, of component k of element e of a
    // register-resident array (0 outside the array).
    uint32_t ArrayElementRegister(uint32_t array, uint32_t element, uint32_t k, uint32_t h) const;
    // Registers from a register-resident array's first register to packed
    // position p (component rank plus element times the mask's components)
    // in half h, register o: the one layout that direct and indirect reads
    // and writes share.
    uint64_t ArrayRegisterOffset(uint64_t p, uint32_t h, uint32_t o) const {
        return o + uint64_t{RegistersPerComponent()} * (h + uint64_t{HalfCount()} * p);
    }
    // The IL's indexed-temporary table of the program, or null.
    const ILIndexedTempTable* TemporaryArrays();

    // ---- Layout registers (register 0 outside the tables or the bound) ----
    uint32_t SourceStaging(uint32_t i, uint32_t c, uint32_t h, uint32_t r) const;
    uint32_t DestinationStaging(uint32_t i, uint32_t c, uint32_t h, uint32_t r) const;
    uint32_t TemporaryRegister(uint32_t t, uint32_t c, uint32_t h, uint32_t r) const;
    uint32_t InputRegister(uint32_t k, uint32_t c, uint32_t h, uint32_t r) const;
    uint32_t OutputRegister(uint32_t k, uint32_t c, uint32_t h, uint32_t r) const;
    // Whether output k, component c has a register the layout assigned.
    bool OutputAssigned(uint32_t k, uint32_t c) const;
    uint32_t PredicateRegister(uint32_t c, uint32_t h) const;
    uint32_t FlagRegister(uint32_t n, uint32_t h) const;
    uint32_t AddressRegister(uint32_t a, uint32_t h, uint32_t r) const;
    uint32_t LayoutChecked(uint32_t reg) const;
    // `v` (two halves, two registers a half) bound to the fragment
    // layout's discard-mask registers, in context c.
    void BindDiscardMask(SimdEmitContext* c, SimdValue* v) const;
    // Whether a layout register is below the register bound (an unassigned
    // entry is not).
    bool LayoutAssigned(uint64_t reg) const;
    // Dispatch width x the layout's half count: the width of flow.
    uint32_t GetFullExecWidth() { return GetTotalChannelCount(); }

    // EmitProgramEntryOpInContext under its earlier name.
    CompilerStatus EmitProgramModeOps(BackEndProgram* program, IRInstructionStream* stream) {
        return EmitProgramEntryOpInContext(program, stream);
    }

    // ---- Translation (recording stand-in) ----
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;

    // Flag register A (flag 0) of each half <- component x of the IL
    // predicate.
    virtual CompilerStatus LoadPredicateComponent(const ILInstruction* instruction,
                                                  IRInstructionStream* stream);
    // Message header register i (0-5) = the thread header's sub-register 2
    // AND 0x0F000000 in every half and group; on family 12 AND 0x8F000000
    // in the first eight channels only.
    virtual CompilerStatus BuildMessageHeader(const ILInstruction* instruction,
                                              IRInstructionStream* stream, uint32_t i);
    // The family-12 header field into the caller's destination, in the open
    // emission context; the context's status.
    CompilerStatus BuildMessageHeaderInto(SimdOperand* destination);
    // Fragment programs that discard: the pixel-mask register of each half
    // becomes its mask source register with element 7 (the channel mask)
    // narrowed to the channels the discard mask keeps. Runs in the open
    // emission context; the context's status.
    virtual CompilerStatus EmitFragmentInputLoop();
    // Opens a block that runs where flag register `flag` holds (inversion
    // `condition`, control byte `modifier`); closes the innermost one.
    virtual CompilerStatus BeginFlagConditional(uint32_t flag, uint32_t condition,
                                                uint32_t modifier, IRInstructionStream* stream);
    virtual CompilerStatus EndFlagConditional(IRInstructionStream* stream);
    // The IR compare opcode of an IL compare.
    virtual uint32_t GetCompareOpcode(uint32_t /*ilOpcode*/) { return 322; }

    // ---- Operand binding (in the open emission context) ----
    // The family-9 level binds; here they fail the open context.
    // Every component of source s.
    virtual void BindSourceValue(uint32_t s, SimdValue* value, bool inPlace,
                                 const uint8_t* modifier);
    // Component c of source s into a one-component value.
    virtual void BindSourceComponent(uint32_t s, uint32_t c, SimdValue* value, bool inPlace,
                                     const uint8_t* modifier);
    // The instruction's predicate operand (four components; the value's
    // negateCondition is the operand's negate bit).
    virtual void BindPredicateValue(SimdValue* value, bool inPlace);
    // Destination d, every component.
    virtual void BindDestinationValue(uint32_t d, SimdValue* value, SimdValue* predicate,
                                      bool readOld, const uint8_t* modifier);
    // The write-back of the components not bound in place.
    virtual void PlaceMissingComponents(SimdValue* value, const uint8_t* modifier);

    // What the recording stand-in of TranslateInstruction was asked, in
    // order: "il <opcode>".
    std::vector<std::string>& Log() { return log; }

    ILTranslator* owner;
    int32_t ifDepth = 0;
    int32_t loopDepth = 0;
    int32_t rows[kRowCount][kRowEntries];
    SimdEmitContext* currentContext = nullptr;
    SmallStack countedLoopStack;
    SmallStack headTestedLoopStack;
    uint32_t programType;
    uint32_t sampleMessageCounter = 0;
    // Pairs the per-half messages of one IL instruction.
    uint32_t sequenceCounter = 1;
    std::vector<std::string> log;

  protected:
    // Appends i; a failed append has released it.
    CompilerStatus AppendTo(IRInstructionStream* s, IRInstruction* i);
    static IRArena* StreamArena(IRInstructionStream* s);
    // One instruction of opcode per half (kind 16 from 258 on, else kind
    // 0), filled by fill(instruction, half), carrying the control byte.
    template <typename Fill>
    CompilerStatus PerHalf(uint32_t opcode, const uint8_t* control, IRInstructionStream* s,
                           Fill fill) {
        return PerHalfInstruction(
            s,
            [&](IRInstruction** x) {
                const uint8_t width = static_cast<uint8_t>(dispatchWidth);
                const uint8_t R = static_cast<uint8_t>(RegistersPerComponent());
                IRArena* arena = StreamArena(s);
                return opcode >= 258
                           ? CreateKind16Instruction(arena, opcode, width, R, 0, x, platform)
                           : CreateKind0Instruction(arena, opcode, width, R, x, platform);
            },
            fill, control);
    }
    // The same with the instruction made by create(&instruction).
    template <typename Create, typename Fill>
    CompilerStatus PerHalfInstruction(IRInstructionStream* s, Create create, Fill fill,
                                      const uint8_t* control = nullptr) {
        for (uint32_t h = 0; h < HalfCount(); ++h) {
            const CompilerStatus status = InHalfInstruction(s, h, create, fill, control);
            if (!StatusSucceeded(status)) return status;
        }
        return kStatusOk;
    }
    // ---- Sample-information messages ----
    // IR 417 (IR 418 for the own surface) per half; the reply block of half
    // h is A(0, 0, 0) + 4R h (IL 282/283) or S(0, 0, h) (IL 284).
    CompilerStatus EmitSampleInfoMessages(const ILInstruction* il, IRInstructionStream* s,
                                          bool toReplyBlock);
    // S(0, 0..3, h) <- the reply block of each half.
    CompilerStatus UnpackSampleInfoReply(IRInstructionStream* s, bool fromReplyBlock);
    uint32_t SampleInfoReplyBlock(uint32_t h, bool toReplyBlock) const;
    // F(0, h) <- compared (register) against value under the condition.
    CompilerStatus CompareInHalf(IRInstructionStream* s, uint32_t h, uint32_t compared,
                                 uint32_t value, uint32_t condition, bool negate = false,
                                 bool absolute = false);
    // Kind 16 of the factory byte: reg <- value in half h, where F(0, h)
    // holds when flagged.
    CompilerStatus ImmediateInHalf(IRInstructionStream* s, uint32_t h, uint32_t opcode,
                                   uint8_t byte, uint32_t reg, uint32_t value, bool flagged);
    // IR 18 (kind 0), or another opcode of kind 16 with the factory byte:
    // destination <- source in half h.
    CompilerStatus MoveInHalf(IRInstructionStream* s, uint32_t h, uint32_t opcode, uint8_t byte,
                              uint32_t destination, uint32_t source);
    // One such instruction for half h only.
    template <typename Create, typename Fill>
    CompilerStatus InHalfInstruction(IRInstructionStream* s, uint32_t h, Create& create, Fill& fill,
                                     const uint8_t* control = nullptr) {
        IRInstruction* i = nullptr;
        const CompilerStatus status = create(&i);
        if (!StatusSucceeded(status)) return status & ~1u;
        fill(i, h);
        i->flags = control != nullptr ? *control : 0;
        i->channelGroup = h == 1 && i->simdWidth <= 16 ? 2 : 0;
        return AppendTo(s, i);
    }
};

// The family-independent level: the structured dispatch, the construct and
// block stacks and the message sequence counter.
class SimdInstructionTranslatorCommon : public SimdInstructionTranslator {
  public:
    using SimdInstructionTranslator::SimdInstructionTranslator;
    ~SimdInstructionTranslatorCommon() override;

    uint32_t GetTextureDimension(uint32_t unit) override;
    uint32_t GetImageKind(uint32_t r) override;
    uint32_t GetComputeTableAMask(uint32_t r) override;
    uint32_t GetTextureReturnType(uint32_t r) override;
    uint32_t GetImageEntryKind(uint32_t r) override;
    uint32_t GetComputeTableAEntryKind(uint32_t r) override;
    uint32_t GetTextureEntryWord1(uint32_t unit, uint32_t kind) override;
    uint32_t HasComputeValue() override;
    CompilerStatus PushIfLabel() override;
    CompilerStatus PopIfLabel() override;
    CompilerStatus PushBreakLabel() override;
    CompilerStatus PopBreakLabel() override;
    uint32_t GetIfLabel() override;
    bool IsIfStackEmpty() override;
    CompilerStatus LookupComputeEntry(uint32_t key, uint32_t* value) override;
    uint32_t TestComputeBit(uint32_t bit) override;

    // The structured dispatch: flow, blocks, a few resource opcodes and the
    // mode opcodes; 2 for the rest.
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    CompilerStatus TranslateBlockBegin(const ILInstruction* il, IRInstructionStream* s) override;
    CompilerStatus TranslateBlockSecondLabel(const ILInstruction* il,
                                             IRInstructionStream* s) override;
    CompilerStatus BeginFlagIf(uint32_t half, uint8_t inversion, uint8_t control,
                               IRInstructionStream* s) override;
    CompilerStatus EndFlagIf(IRInstructionStream* s) override;
    // Appends the end of an if i (IR 53) naming the enclosing if label, or
    // at the outermost level a private label placed after it.
    CompilerStatus AppendEndIf(ControlFlowInstruction* i, IRInstructionStream* s);
    CompilerStatus EmitElse(IRInstructionStream* s) override;
    CompilerStatus CloseCaseBlock(IRInstruction** out, IRInstructionStream* s) override;
    CompilerStatus TranslateOpcodes360To361(const ILInstruction*, IRInstructionStream*) override {
        return kStatusOk;
    }
    // The top of the block stack; 2 when none is open.
    virtual CompilerStatus PeekBlockRecord(BlockRecord** out);

    SmallStack constructStack;
    SmallStack64 blockStack;
};

// 9, 10, 11, 12 and next; 2 for another family, 4 without memory. The out
// pointer holds one reference, or null on failure.
CompilerStatus CreateSimdInstructionTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               uint32_t programType, ILTranslator* owner,
                                               RegisterLayout* layout,
                                               SimdInstructionTranslator** out,
                                               CompilerPlatformRecord platform);
void ReleaseSimdTranslatorRef(SimdInstructionTranslator** holder);
