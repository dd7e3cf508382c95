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
    BackEndProgram* Program() const { return program; }

  private:
    BackEndProgram* program;
};
