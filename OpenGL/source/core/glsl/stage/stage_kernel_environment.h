// A GL context's side of the stage kernels: its optimiser as the back end's
// program source, its batch for the uploads, the return-buffer figures of
// its hardware state shadow, the settings and its debug output.
#pragma once

#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "compiler/backend/program_build_target.h"

struct GLContext;

class ContextStageEnvironment {
  public:
    // The keys are the context's stage keys, kept by the caller. The
    // kernels' back-end shaders keep the program source: it must live as
    // long as they do, so a context passes its own; without one the
    // environment's serves (and must outlive the kernels made with it).
    ContextStageEnvironment(GLContext* context, StageVariantKeys* keys,
                            BackEndProgramSource* source = nullptr);
    ContextStageEnvironment(const ContextStageEnvironment&) = delete;
    ContextStageEnvironment& operator=(const ContextStageEnvironment&) = delete;

    const StageKernelEnvironment& Get() const { return env_; }

  private:
    ProgramSource source_;
    StageKernelEnvironment env_;
};
