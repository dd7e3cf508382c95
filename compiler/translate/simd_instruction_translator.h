// The instruction sub-translator of the fragment and compute program types:
// it owns the register rows that the SIMD emission context hands out, knows
// the emission context in use and answers the program-level questions by
// asking its owning program translator. Per-instruction translation belongs
// to the SIMD instruction translator proper; until it lands, this class
// records the IL instructions handed to it and the argument and result
// transfers asked of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compiler/translate/il_translator.h"

class SimdEmitContext;
class SimdValue;
class ILInstruction;

class SimdInstructionTranslator : public ILTranslator {
  public:
    static constexpr uint32_t kRowCount = 32;
    static constexpr uint32_t kRowEntries = 48;

    SimdInstructionTranslator(BackendContext* context, uint32_t dispatchWidth, uint32_t programType,
                              ILTranslator* owner, RegisterLayout* layout,
                              CompilerPlatformRecord platform);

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

    // ---- Program-level questions, answered by the owner ----
    bool IsMainFunction() override { return owner != nullptr ? owner->IsMainFunction() : true; }
    uint32_t GetCurrentFunctionId() override {
        return owner != nullptr ? owner->GetCurrentFunctionId() : 0;
    }
    CompilerStatus PushIfLabel() override {
        return owner != nullptr ? owner->PushIfLabel() : kStatusFailed;
    }
    CompilerStatus PopIfLabel() override {
        return owner != nullptr ? owner->PopIfLabel() : kStatusFailed;
    }
    uint32_t GetIfLabel() override { return owner != nullptr ? owner->GetIfLabel() : 0; }
    CompilerStatus LookupComputeEntry(uint32_t key, uint32_t* value) override {
        return owner != nullptr ? owner->LookupComputeEntry(key, value) : kStatusFailed;
    }
    uint32_t TestComputeBit(uint32_t bit) override {
        return owner != nullptr ? owner->TestComputeBit(bit) : 0;
    }
    BackEndProgram* GetProgram() override {
        return owner != nullptr ? owner->GetProgram() : nullptr;
    }
    CompilerStatus NoteKillInstruction() override {
        return owner != nullptr ? owner->NoteKillInstruction() : kStatusFailed;
    }

    // IR 83 and IR 84 with the mask of the program mode words equal to 1 and
    // 2 (the family-9 form counts the third word as 4).
    virtual CompilerStatus EmitProgramModeOps(BackEndProgram* program, IRInstructionStream* stream);

    // ---- Translation (recording stand-in) ----
    CompilerStatus TranslateInstruction(uint32_t index, ILInstructionList* list,
                                        IRInstructionStream* stream) override;
    // Argument table s <- component c of IL source s; IL destination d
    // component c <- component rc of result table d.
    virtual CompilerStatus LoadSourceComponent(const ILInstruction* instruction, uint32_t source,
                                               uint32_t component, IRInstructionStream* stream);
    virtual CompilerStatus StoreResultComponent(const ILInstruction* instruction,
                                                uint32_t destination, uint32_t resultComponent,
                                                uint32_t component, IRInstructionStream* stream);

    // Flag register A of each half <- the IL predicate.
    virtual CompilerStatus LoadPredicateComponent(const ILInstruction* instruction,
                                                  IRInstructionStream* stream);
    // Message header register i from the thread's header register.
    virtual CompilerStatus BuildMessageHeader(const ILInstruction* instruction,
                                              IRInstructionStream* stream, uint32_t i);
    // The discard-mask application of fragment programs, run in the open
    // emission context.
    virtual CompilerStatus EmitFragmentInputLoop();
    // Opens a block under the condition of flag register `flag`; closes it.
    virtual CompilerStatus BeginFlagConditional(uint32_t flag, uint32_t condition,
                                                uint32_t modifier, IRInstructionStream* stream);
    virtual CompilerStatus EndFlagConditional(IRInstructionStream* stream);
    // The IR compare opcode of an IL compare.
    virtual uint32_t GetCompareOpcode(uint32_t /*ilOpcode*/) { return 322; }
    // Binds a value to IL source s (component c, or 4 for the whole swizzled
    // register); the stand-in gives the value registers of its own.
    virtual void BindSourceValue(SimdValue* value, const ILInstruction* instruction,
                                 uint32_t source, uint32_t component);
    // Binds the instruction's predicate flag; whether the predicate operand
    // is negated.
    virtual bool BindPredicate(SimdValue* value, const ILInstruction* instruction);

    // What the stand-in was asked, in order: "il <opcode>", "load s.c",
    // "store d.rc->c", "pixel mask", "begin flag f.c.m", "end flag".
    std::vector<std::string>& Log() { return log; }

    int32_t rows[kRowCount][kRowEntries];
    SimdEmitContext* currentContext = nullptr;
    ILTranslator* owner;
    uint32_t programType;
    uint32_t sampleMessageCounter = 0;
    uint32_t ifDepth = 0;
    uint32_t loopDepth = 0;
    std::vector<std::string> log;
};

// 9, 10, 11, 12 and next; 2 for another family, 4 without memory. The out
// pointer holds one reference, or null on failure.
CompilerStatus CreateSimdInstructionTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               uint32_t programType, ILTranslator* owner,
                                               RegisterLayout* layout,
                                               SimdInstructionTranslator** out,
                                               CompilerPlatformRecord platform);
void ReleaseSimdTranslatorRef(SimdInstructionTranslator** holder);
