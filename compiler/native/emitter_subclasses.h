// Emitters by program type: four-component programs with their register
// geometry, fragment programs with their output binding and inputs, and
// compute programs with their per-thread scratch size.
#pragma once

#include "compiler/native/native_code_emitter.h"

// The emitter of a program object: after the base set-up it builds the entry
// values of its program.
class ProgramNativeCodeEmitter : public NativeCodeEmitter {
  public:
    ProgramNativeCodeEmitter(NativeBackendContextView* context, const ThreadPayloadRecord& payload,
                             const PlatformRecord& platform, NativeProgramView* program,
                             const EmitterLayoutRow* row);
    CompilerStatus Initialise() override;

    NativeProgramView* program;
};

class Vec4NativeCodeEmitter : public ProgramNativeCodeEmitter {
  public:
    using ProgramNativeCodeEmitter::ProgramNativeCodeEmitter;
    // Mode 0: two four-component registers share one hardware register; mode 1:
    // one register of 8 elements each.
    uint32_t HardwareRegister(uint32_t r) override { return modeByte ? r : r >> 1; }
    uint32_t ElementOffset(uint32_t r) override { return modeByte ? 0 : (r & 1) * 4; }
    uint32_t ElementsPerRegister() const override { return modeByte ? 8 : 4; }

    uint8_t modeByte = 0;
};

class FragmentNativeCodeEmitterBase : public ProgramNativeCodeEmitter {
  public:
    using ProgramNativeCodeEmitter::ProgramNativeCodeEmitter;
    uint32_t LayoutBindingIndex(uint32_t i) const override;
    uint32_t IsIndexedInput(uint32_t r) const override {
        return program ? program->IsIndexedInput(r) : 0;
    }
    uint32_t GetHighestInputIndex() const override {
        return program ? program->GetHighestInputIndex() : 0;
    }
};

class FragmentNativeCodeEmitter : public FragmentNativeCodeEmitterBase {
  public:
    using FragmentNativeCodeEmitterBase::FragmentNativeCodeEmitterBase;
};

class ComputeNativeCodeEmitterBase : public ProgramNativeCodeEmitter {
  public:
    using ProgramNativeCodeEmitter::ProgramNativeCodeEmitter;
    void SetComputeValue(uint32_t v) { computeValue = v; }
    uint32_t GetComputeValue() const { return computeValue; }
    bool GetComputeValue(uint32_t* value) const override {
        *value = computeValue;
        return true;
    }

    uint32_t computeValue = 0;  // per-thread scratch size in bytes
};

class ComputeNativeCodeEmitter : public ComputeNativeCodeEmitterBase {
  public:
    using ComputeNativeCodeEmitterBase::ComputeNativeCodeEmitterBase;
};

CompilerStatus CreateVec4NativeCodeEmitter(NativeBackendContextView* context,
                                           const ThreadPayloadRecord& payload,
                                           NativeProgramView* program, const EmitterLayoutRow* row,
                                           Vec4NativeCodeEmitter** out,
                                           const PlatformRecord& platform);
// Core families 9-12 and next only; 4 otherwise.
CompilerStatus CreateFragmentNativeCodeEmitter(NativeBackendContextView* context,
                                               const ThreadPayloadRecord& payload,
                                               NativeProgramView* program,
                                               const EmitterLayoutRow* row,
                                               FragmentNativeCodeEmitter** out,
                                               const PlatformRecord& platform);
CompilerStatus CreateComputeNativeCodeEmitter(NativeBackendContextView* context,
                                              const ThreadPayloadRecord& payload,
                                              NativeProgramView* program,
                                              const EmitterLayoutRow* row,
                                              ComputeNativeCodeEmitter** out,
                                              const PlatformRecord& platform);
