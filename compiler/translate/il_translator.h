// Root class of the IL-to-IR translators: the program-type translators and
// the two instruction sub-translators share its table of operations, so a
// sub-translator and its owning program translator answer the same
// questions. The root answers each with the value of a translator that has
// nothing to report and implements the shared emitters: shader-input
// markers, subroutine calls and bodies, the mode prologue and epilogue
// chosen by the program's mode word, fixed kind-0 operations and the scratch
// sends that spill code places later.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/translate/translator_options.h"

struct BackendContext;
class BackEndProgram;
class ILCodeUnit;
class ILInstruction;
class ILInstructionList;
class IRInstruction;
class IRInstructionStream;
class IRBlock;
class IRUseDefTable;
class RegisterLayout;
struct IRInstructionListNode;

// The IL-level label and IL-instruction id the mode prologue stamps when
// the stream has none.
inline constexpr int32_t kModePrologueInstructionId = -3;

// The IR mode instruction (78, 79 or 80) that opens the conversion IL
// opcodes 77, 79, 80 and 151-162 belong to; 0 for any other opcode.
uint32_t ConversionModeOpcode(uint32_t ilOpcode);

class ILTranslator : public CompilerObject {
  public:
    ILTranslator(BackendContext* context = nullptr, uint32_t dispatchWidth = 8,
                 RegisterLayout* layout = nullptr,
                 CompilerPlatformRecord platform = MakeCompilerPlatformRecord(9));
    ~ILTranslator() override = default;

    // ---- Lifetime ----
    virtual void DeleteThis() { delete this; }

    // ---- Key and resource queries ----
    virtual uint32_t QuerySamplerKeyBitA(uint32_t /*unit*/) { return 0; }
    virtual uint32_t QuerySamplerKeyBitB(uint32_t /*unit*/) { return 0; }
    virtual uint32_t QuerySamplerKeyBitC(uint32_t /*unit*/) { return 0; }
    virtual uint32_t GetSamplerKeyMode(uint32_t /*unit*/) { return 0; }
    virtual uint32_t QuerySamplerKeyBitD(uint32_t /*unit*/) { return 0; }
    virtual uint32_t QueryFragmentKeyFlagA() { return 0; }
    // 467 names no single IL opcode.
    virtual uint32_t GetSpecialSampleOpcode() { return 467; }
    virtual uint32_t IsSpecialSampler(uint32_t /*unit*/) { return 0; }
    virtual uint32_t GetFragmentKeyFieldA() { return 8; }
    virtual uint32_t GetFragmentKeyFieldB() { return 6; }
    virtual uint32_t QueryFragmentKeyFlagB() { return 0; }
    virtual uint32_t GetSamplerKeyModeB(uint32_t /*unit*/) { return 0; }
    virtual void RemapTextureUnit(uint32_t unit, uint32_t* first, uint32_t* second) {
        *first = unit;
        *second = unit;
    }
    virtual uint32_t GetTextureDimension(uint32_t /*unit*/) { return 0; }
    virtual uint32_t QueryProgramFlagC() { return 0; }
    virtual uint32_t GetImageKind(uint32_t /*r*/) { return 0; }
    virtual uint32_t GetComputeTableAMask(uint32_t /*r*/) { return 0; }
    virtual uint32_t GetComputeTableBMask(uint32_t /*r*/) { return 0; }
    virtual uint32_t GetTextureReturnType(uint32_t /*r*/) { return 8; }
    virtual uint32_t GetImageEntryKind(uint32_t /*r*/) { return 8; }
    virtual uint32_t GetComputeTableAEntryKind(uint32_t /*r*/) { return 8; }
    virtual uint32_t GetComputeTableBEntryKind(uint32_t /*r*/) { return 8; }
    virtual uint32_t GetTextureEntryWord1(uint32_t /*unit*/, uint32_t /*kind*/) { return 8; }
    virtual uint32_t GetComputeTableAEntryField2(uint32_t /*r*/) { return 0; }
    virtual uint32_t IsOutputIndexed(uint32_t /*r*/) { return 0; }
    virtual uint32_t IsInputIndexed(uint32_t /*r*/) { return 0; }
    virtual uint32_t GetInputHighestIndex() { return 0; }
    virtual uint32_t GetInputCounterA() { return 0; }
    virtual uint32_t QueryInputTable(uint32_t /*r*/, uint32_t /*c*/) { return 0; }
    virtual uint32_t QueryInputTableHook() { return 0; }
    // True for outputs of the family-9 indexed output group.
    virtual uint32_t QueryOutputTableSlot1(uint32_t /*r*/) { return 0; }
    // Whether relative resource indices take the IR 71 form.
    virtual uint32_t QueryProgramInfoFlag() { return 0; }
    virtual uint32_t QueryOutputTable(uint32_t /*r*/, uint32_t /*c*/) { return 0; }
    virtual uint32_t QueryOutputTableHookA() { return 0; }
    virtual uint32_t QueryOutputTableHookB() { return 0; }
    virtual uint32_t IsOutputRegisterDeclared(uint32_t /*r*/) { return 0; }
    virtual bool NeedsFullRegisterMode() { return false; }
    virtual uint32_t HasComputeValue() { return 0; }
    virtual uint32_t QueryProgramHookA() { return 0; }
    virtual uint32_t QueryRegisterFileFlags() { return 0; }

    // ---- Shader-input markers ----
    virtual CompilerStatus EmitConstantRegisterMarker(RegisterLayout* layout,
                                                      IRInstructionStream* stream);
    virtual CompilerStatus EmitInputRegisterMarker(RegisterLayout* layout,
                                                   IRInstructionStream* stream);
    // IR 70 where the program asks for it; nothing at the root.
    virtual CompilerStatus EmitOpcode70IfFlagged(IRInstructionStream* /*stream*/) {
        return kStatusOk;
    }

    // ---- Program-level state: functions, labels, counters ----
    virtual bool IsMainFunction() { return true; }
    virtual uint32_t GetCurrentFunctionId() { return 0; }
    virtual CompilerStatus PushLoopLabels() { return kStatusFailed; }
    virtual CompilerStatus PopLoopLabels() { return kStatusFailed; }
    virtual CompilerStatus PushIfLabel() { return kStatusFailed; }
    virtual CompilerStatus PopIfLabel() { return kStatusFailed; }
    virtual CompilerStatus PushBreakLabel() { return kStatusFailed; }
    virtual CompilerStatus PopBreakLabel() { return kStatusFailed; }
    virtual CompilerStatus GetSubroutineLabel(uint32_t /*function*/, uint32_t* /*label*/) {
        return kStatusFailed;
    }
    virtual uint32_t GetLoopHeadLabel() { return 0; }
    virtual uint32_t GetContinueLabel() { return 0; }
    virtual uint32_t GetBreakLabel() { return 0; }
    virtual uint32_t GetIfLabel() { return 0; }
    virtual bool IsIfStackEmpty() { return false; }
    virtual CompilerStatus LookupComputeEntry(uint32_t /*key*/, uint32_t* /*value*/) {
        return kStatusFailed;
    }
    virtual uint32_t TestComputeBit(uint32_t /*bit*/) { return 0; }
    virtual CompilerStatus AllocateLabel(uint32_t* /*label*/) { return kStatusFailed; }
    virtual BackEndProgram* GetProgram() { return nullptr; }
    virtual uint32_t GetCounterA() { return 0; }
    virtual uint32_t GetCounterB() { return 0; }
    virtual uint32_t GetCounterC() { return 0; }
    virtual void IncrementCounterA() {}
    virtual void IncrementCounterB() {}
    virtual void IncrementCounterC() {}
    virtual uint32_t GetCounterD() { return 0; }
    virtual uint32_t GetCounterE() { return 0; }
    virtual void HookA(uint32_t /*value*/) {}
    virtual void HookB(uint32_t /*value*/) {}

    // ---- Translation ----
    // Translates one IL code unit into the stream.
    virtual CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream);
    // The translation of a function without a code unit; only the vertex
    // translator has work there.
    virtual CompilerStatus EmitVertexEndInstruction(IRInstructionStream*) { return kStatusOk; }
    virtual uint32_t GetInputUsageValue() { return 0; }
    virtual uint32_t GetOutputTableValue() { return 0; }
    virtual uint32_t GetStageValue() { return 1; }
    virtual CompilerStatus NoteKillInstruction() { return kStatusFailed; }
    // The pass pipeline asks it with its option bytes; the fragment
    // translators answer whether a discard was translated.
    virtual bool HasKillInstruction(uint32_t /*tier*/, uint8_t /*flags*/, uint32_t /*zero*/,
                                    const void* /*limits*/, uint32_t /*budget*/) {
        return false;
    }
    virtual CompilerStatus EmitKillEarlyExit(IRInstructionStream*) { return kStatusOk; }
    virtual CompilerStatus EmitModePrologue(BackEndProgram* program, const void* key, uint32_t a,
                                            uint32_t b, IRInstructionStream* stream);
    virtual CompilerStatus EmitModeEpilogue(BackEndProgram* program, const void* key, uint32_t a,
                                            IRInstructionStream* stream);
    virtual CompilerStatus TranslateModeOpcodes451To453(uint8_t firstFlag, uint8_t secondFlag,
                                                        const ILInstruction* instruction,
                                                        uint32_t index,
                                                        IRInstructionStream* stream);
    virtual uint32_t GetProgramKind() { return 3; }
    virtual uint32_t GetProgramValueF() { return 0; }
    virtual uint32_t QueryProgramHookB() { return 0; }
    virtual uint32_t QueryProgramHookC() { return 0; }
    virtual CompilerStatus TranslateFlowControl(const ILInstruction* instruction,
                                                IRInstructionStream* stream);
    virtual CompilerStatus TranslateOpcodes77To80(const ILInstruction* instruction,
                                                  IRInstructionStream* stream);
    virtual CompilerStatus EmitOpcode81(const ILInstruction* instruction,
                                        IRInstructionStream* stream);
    // The scratch messages of spill code, built and placed through the
    // block (pelo7_compiler_translate_scratch): a write of registerCount
    // registers from storedRegister to the slot, inserted before position,
    // and a read of the slot into destination, inserted before position.
    // Each counts the send with IncrementCounterC.
    virtual CompilerStatus EmitSendOpcode108(uint8_t flags, uint8_t quarter, uint8_t executionSize,
                                             IRInstructionListNode* position, IRBlock* block,
                                             uint32_t storedRegister, uint32_t registerCount,
                                             uint32_t elementType, uint32_t slot,
                                             RegisterLayout* layout);
    virtual CompilerStatus EmitSendOpcode106(uint8_t flags, uint8_t quarter, uint8_t executionSize,
                                             IRInstructionListNode* position, IRBlock* block,
                                             uint32_t slot, uint32_t registerCount,
                                             uint32_t elementType, uint8_t option51,
                                             uint32_t destination, bool blockMarkClear,
                                             RegisterLayout* layout);
    // Lowering of kind-42 instructions: opcode 819, opcode 820, and the rest
    // of the group. The position stands on the instruction to lower; a hook
    // may move it and insert or remove instructions, and sets *changed when
    // it changed the block structure. The root lowers nothing (2).
    virtual CompilerStatus LowerInstructionA(IRInstructionListNode** /*position*/,
                                             RegisterLayout* /*layout*/, IRBlock* /*block*/,
                                             uint8_t* /*changed*/) {
        return kStatusFailed;
    }
    virtual CompilerStatus LowerInstructionB(IRInstructionListNode** /*position*/,
                                             RegisterLayout* /*layout*/, IRBlock* /*block*/,
                                             uint8_t* /*changed*/) {
        return kStatusFailed;
    }
    virtual CompilerStatus LowerInstructionC(IRInstructionListNode** /*position*/,
                                             IRUseDefTable* /*table*/, RegisterLayout* /*layout*/,
                                             IRBlock* /*block*/, uint8_t* /*changed*/) {
        return kStatusFailed;
    }
    // ---- What the tessellation-control translator offers the Vec4 operand
    // layer (2 elsewhere) ----
    // The per-vertex stride of outputs and register type 14 is (value + 1)
    // rounded up to even.
    virtual uint32_t GetVertexStrideValue() { return 0; }
    // A per-vertex output element into the staging register of `source`.
    virtual CompilerStatus ReadPerVertexOutput(bool /*indexed*/, uint32_t /*address*/,
                                               uint32_t /*source*/,
                                               IRInstructionStream* /*stream*/) {
        return kStatusFailed;
    }
    // Register types 13, 14 and 30 into staging column `column`.
    virtual CompilerStatus ReadRegisterType13(bool /*relative*/, uint32_t /*address*/,
                                              uint32_t /*column*/, uint32_t /*source*/,
                                              IRInstructionStream* /*stream*/) {
        return kStatusFailed;
    }
    virtual CompilerStatus ReadRegisterType14(bool /*relative*/, uint32_t /*address*/,
                                              uint32_t /*column*/, uint32_t /*source*/,
                                              IRInstructionStream* /*stream*/) {
        return kStatusFailed;
    }
    virtual CompilerStatus ReadRegisterType30(bool /*relative*/, uint32_t /*address*/,
                                              uint32_t /*column*/, uint32_t /*source*/,
                                              IRInstructionStream* /*stream*/) {
        return kStatusFailed;
    }
    // A result staging register into the register file (register type 30).
    virtual CompilerStatus StoreRegisterFile(uint32_t /*type*/, uint32_t /*index*/,
                                             bool /*relative*/, uint32_t /*zero*/, uint8_t /*mask*/,
                                             uint32_t /*destination*/, uint8_t /*control*/,
                                             IRInstructionStream* /*stream*/) {
        return kStatusFailed;
    }
    virtual CompilerStatus LowerInstructionD(IRInstruction*) { return kStatusFailed; }
    // The owner's own translation of IL source `source` (inputs it stages
    // itself); control is the caller's control byte, mask its component mask.
    virtual CompilerStatus LowerInstructionD(uint8_t /*control*/, const ILInstruction* /*il*/,
                                             uint32_t /*source*/, uint8_t /*mask*/,
                                             IRInstructionStream* /*stream*/) {
        return kStatusFailed;
    }
    // True for the translators of the 4-component (vertex-like) program
    // types; the pass pipeline asks it with three of its option bytes.
    virtual bool IsVec4Program(uint8_t /*chainFusion*/, uint8_t /*payloadCheck*/,
                               uint8_t /*regionAnalysis*/) {
        return false;
    }
    // Called first when the IR program is set up.
    virtual void HookGeometryA() {}
    // The end label handed to the block builder; none in the root.
    virtual uint32_t GetGeometryValue() { return UINT32_MAX; }
    virtual CompilerStatus EmitLabel(uint32_t label, IRInstructionStream* stream);
    virtual CompilerStatus EmitModeEntryOps(IRInstructionStream* stream);
    virtual CompilerStatus EmitModePrologueOp90(IRInstructionStream* stream, uint32_t alt,
                                                uint32_t b);
    virtual CompilerStatus EmitModeEpilogueOp91(IRInstructionStream* stream, uint32_t alt);
    virtual CompilerStatus EmitModePrologueOp102(IRInstructionStream* stream, uint32_t alt);
    virtual CompilerStatus EmitModeEpilogueOp103(IRInstructionStream* stream, uint32_t alt);
    virtual CompilerStatus EmitModePrologueOp92(IRInstructionStream* stream, uint32_t alt,
                                                uint32_t b, bool alternate);
    virtual CompilerStatus EmitModeEpilogueOp93(IRInstructionStream* stream, uint32_t alt,
                                                bool alternate);
    virtual CompilerStatus Initialize() { return kStatusOk; }
    virtual CompilerStatus TranslateInstruction(uint32_t /*index*/, ILInstructionList* /*list*/,
                                                IRInstructionStream* /*stream*/) {
        return kStatusOk;
    }
    // Nonzero turns the shader-input packing pass off.
    virtual uint32_t QueryHook84(uint8_t /*loopOptimization*/, uint8_t* /*retryBytes*/) {
        return 0;
    }
    // Nonzero when the program type writes component c of a register-type-30
    // destination itself (the SIMD binders then stage it).
    virtual uint32_t QueryHook85(uint32_t /*component*/) { return 0; }

    // ---- Accessors ----
    virtual BackendContext* GetBackendContext() { return backendContext; }
    // 4, 8, 16 or 32.
    virtual uint32_t GetDispatchWidth() { return dispatchWidth; }
    bool IsKnownCoreFamily() const;
    void GetPlatformRecord(CompilerPlatformRecord* out) const { *out = platform; }
    const CompilerPlatformRecord& Platform() const { return platform; }
    uint32_t CoreFamily() const { return platform.CoreFamily(); }
    // Entry index of {16, 4} on the known families; 1 otherwise.
    uint32_t GetFamilyConstant(uint32_t index) const;
    // The translator options: those whose capability bit the device sets,
    // taken when the translator is created (a sub-translator copies its
    // owner's); SetOption changes them.
    bool HasOption(TranslatorOption option) const {
        return (options & (uint64_t{1} << static_cast<uint32_t>(option))) != 0;
    }
    void SetOption(TranslatorOption option, bool on) {
        const uint64_t bit = uint64_t{1} << static_cast<uint32_t>(option);
        options = on ? (options | bit) : (options & ~bit);
    }
    // The parent optimiser's client mode, or 1 without a program or an
    // optimiser.
    int32_t ClientMode();
    RegisterLayout* Layout() const { return registerLayout; }

    // Drops one reference of *holder (deleting at zero) and clears it.
    static void Release(ILTranslator** holder);

    int64_t referenceCount = 0;
    RegisterLayout* registerLayout;
    BackendContext* backendContext;
    CompilerPlatformRecord platform;
    uint32_t dispatchWidth;
    uint64_t options = 0;

  protected:
    // A kind-50 mode instruction with the parameters every mode operation
    // shares; null with the status in *status on failure.
    IRInstruction* MakeModeInstruction(IRInstructionStream* stream, uint32_t opcode,
                                       uint32_t parameter, uint8_t width, uint32_t alt,
                                       CompilerStatus* status);
    CompilerStatus AppendModePrologue(IRInstructionStream* stream, IRInstruction* i, uint32_t alt);
    CompilerStatus EmitModeEpilogueOp(IRInstructionStream* stream, uint32_t opcode, uint32_t alt);
};
