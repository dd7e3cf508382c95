// The back-end program as the native code emitter reads it. The emitter's
// layer sits below the back end, so the program reaches it through this view.
#pragma once

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/native/emitter_interfaces.h"

class BackEndProgramNativeView : public NativeProgramView {
  public:
    explicit BackEndProgramNativeView(BackEndProgram* program) : program(program) {}
    uint32_t GetProgramType() const override {
        return static_cast<uint32_t>(program->GetProgramType());
    }
    // Programs carry no instrumentation record or entry values yet.
    uint32_t GetInstrumentationMode() const override { return 0; }
    uint8_t* GetCompileOptions() override { return program->GetCompileOptions(); }
    uint32_t GetEntryCount() const override { return 0; }
    bool GetEntryValue(uint32_t, uint32_t*) const override { return false; }
    uint32_t GetStagePropertyCount() const override {
        return program->GetProgramType() == kProgramFragment
                   ? static_cast<const BackEndFragmentProgram*>(program)->GetStagePropertyCount()
                   : 0;
    }
    // The input register table's indexed bits and highest declared index:
    // the address table of relative input reads names the indexed inputs.
    uint32_t IsIndexedInput(uint32_t r) const override {
        const ILInputTable* inputs = InputTable();
        return inputs != nullptr && inputs->IsIndexedRegister(r) ? 1 : 0;
    }
    uint32_t GetHighestInputIndex() const override {
        const ILInputTable* inputs = InputTable();
        return inputs != nullptr && inputs->GetCount() != 0 ? inputs->highest : 0;
    }
    BackEndProgram* Program() const { return program; }

  private:
    const ILInputTable* InputTable() const {
        const ILRegisterFileSet* set = program->GetRegisterFileSet();
        return set != nullptr ? set->inputTable : nullptr;
    }

    BackEndProgram* program;
};
