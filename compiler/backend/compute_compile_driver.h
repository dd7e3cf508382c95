// The compute compile driver: compiles one compute program at up to three
// dispatch widths, widest first as the work-group size suggests, keeping the
// first width that compiles within the register budget.
#pragma once

#include <cstdint>

#include "compiler/backend/compile_driver.h"
#include "compiler/backend/driver_views.h"
#include "compiler/backend/stage_compile_drivers.h"

class BackEndComputeProgram;
class ComputeProgramTranslator9;
class ComputeNativeCodeEmitter;

// Shared by the compute drivers: the program, the emitter and a binding
// table of at most 31 entries.
class ComputeCompileDriverBase : public CompileDriver {
  public:
    ComputeCompileDriverBase(const BackendContext* context, const uint32_t* limits,
                             BackEndComputeProgram* program, const BackEndPlatformRecord& platform);
    ~ComputeCompileDriverBase() override;

    uint32_t GetBindingIndexG(uint32_t index) override;
    uint32_t GetBindingIndexA(uint32_t index) override;
    uint32_t GetCodeUnitCount() override;
    uint8_t GetCodeUnitInfo(uint32_t index, uint32_t* key) override;
    BackEndProgram* GetProgram() override;
    void UpdateBindingTable() override;
    virtual uint32_t GetBindingIndexB(uint32_t index);
    ComputeNativeCodeEmitter* GetEmitter() const { return emitter; }

    BackEndComputeProgram* program;
    ComputeNativeCodeEmitter* emitter = nullptr;

  protected:
    DriverContextView contextView;
    DriverProgramView programView;
    EmitterLayoutRow emitterRowStorage;
};

class ComputeCompileDriver : public ComputeCompileDriverBase {
  public:
    // Why a width was not kept: 0 kept, 1 skipped for its size, 5 it needs
    // scratch, 6 over budget, 7 a work group of at most 8 invocations.
    enum Reason : uint32_t {
        kKept = 0,
        kTooLarge = 1,
        kNeedsScratch = 5,
        kOverBudget = 6,
        kSmallGroup = 7,
    };

    ComputeCompileDriver(const BackendContext* context, const uint32_t* limits,
                         BackEndComputeProgram* program, const uint8_t* key,
                         const BackEndPlatformRecord& platform);
    ~ComputeCompileDriver() override;

    CompilerStatus Run() override;
    uint32_t GetBindingIndexD(uint32_t index) override;
    uint32_t GetBindingIndexE(uint32_t index) override;
    uint32_t ComputeBindingTableSize() override;
    virtual uint32_t GetBindingIndexC(uint32_t index);
    virtual uint32_t GetLayoutValueF();
    virtual uint32_t GetPayloadLength();
    virtual CompilerStatus FinishCode();
    virtual void AdjustWidth();

    // The steps of Run, callable one by one.
    CompilerStatus Prepare();
    CompilerStatus CompileAllWidths();
    CompilerStatus CompileWidth32(uint32_t* reason);
    CompilerStatus CompileWidth16(uint32_t* reason);
    CompilerStatus CompileWidth8();

    // Invocations of one work group (0 when unknown) and the limits' thread
    // capacity P (word 8 times the thread figure).
    uint32_t GroupThreadCount() const;
    uint32_t ThreadCapacity() const;
    bool NeedsMultipleThreads(uint32_t width) const;
    uint32_t GetChosenWidth() const { return static_cast<uint32_t>(chosenWidth); }
    uint32_t GetWorkGroupDimension() const { return static_cast<uint32_t>(workGroupDimension); }
    // Payload registers of the constant registers: one per pair (2k, 2k + 1)
    // with a declared member; 0 for more than 96 constants.
    uint32_t GetConstantLength() const;
    uint32_t GetThreadsPerGroup() const;
    bool IsMultiThreadedAtChosenWidth() const { return NeedsMultipleThreads(GetChosenWidth()); }
    // The width being compiled needs several hardware threads per group,
    // outside client mode 3, on a device that widens the first barrier for
    // them (flag byte 88 bit 6).
    bool MultiThreadFlag() const;
    uint32_t GetTrailingRegister() const { return static_cast<uint32_t>(trailingRegister); }
    uint32_t GetSharedSize() const;
    uint8_t GetPayloadOrderFlag() const { return payloadOrderFlag; }
    // Set once a width's translation lowered a shared-memory access.
    uint8_t GetSharedAccessFlag() const { return sharedAccessFlag; }

    const uint8_t* key;
    ChunkedBuffer* widthCode = nullptr;
    uint32_t registerTotal = 0;
    int32_t chosenWidth = 0;
    int32_t widthGuess = 0;
    int32_t trailingRegister = 0;
    uint8_t payloadOrderFlag = 0;
    uint8_t sharedAccessFlag = 0;
    // The compute translator of the current attempt (not owned; null when a
    // test installs its own translator).
    ComputeProgramTranslator9* computeTranslator = nullptr;
    int32_t workGroupDimension = 4;
    // The width being compiled: SIMD width, halves, registers per value.
    uint32_t simdWidth = 8;
    uint32_t halves = 1;
    uint32_t registersPerValue = 1;
    uint8_t mandatoryWidth = 1;
    // The size sums of compute tables A (entries not in registers) and B,
    // and the start of the last fixed block.
    uint32_t tableASizeSum = 0;
    uint32_t tableBSizeSum = 0;
    uint32_t block260 = 0;

  protected:
    CompilerStatus CreateAttemptLayout(const WidthRequest& request, RegisterLayout** out) override;
    CompilerStatus LayOutPayload(RegisterLayout* layout) override;
    CompilerStatus CreateAttemptTranslator(const WidthRequest& request, RegisterLayout* layout,
                                           ILTranslator** out) override;
    void AfterAttempts(IRProgram* ir, RegisterLayout* layout, const WidthResult& result) override;
    virtual CompilerStatus AssignPayloadRegisters(RegisterLayout* layout);
    virtual CompilerStatus AssignConstantRegisters(RegisterLayout* layout);
    // Takes the next payload register as a payload item and answers it.
    uint32_t TakePayloadItem(RegisterLayout* layout);
    virtual CompilerStatus AssignThreadIdRegisters(RegisterLayout* layout);
    // One width: the emitter pointed at a fresh width buffer, the attempts,
    // the scratch size and the emission. mandatory allows retries and
    // emission over budget.
    CompilerStatus CompileAtWidth(uint8_t mandatory, uint32_t width, uint32_t halfCount,
                                  uint32_t perValue, uint32_t variant, uint8_t* overBudget);
    uint32_t ScratchBytes(uint32_t total) const;
    uint32_t UsedLocalIdComponents() const;
};

class ComputeCompileDriver10 : public ComputeCompileDriver {
  public:
    using ComputeCompileDriver::ComputeCompileDriver;
    uint32_t GetPayloadLength() override;
    void AdjustWidth() override;
};

class ComputeCompileDriver11 : public ComputeCompileDriver10 {
  public:
    using ComputeCompileDriver10::ComputeCompileDriver10;

  protected:
    CompilerStatus AssignPayloadRegisters(RegisterLayout* layout) override;
    CompilerStatus AssignThreadIdRegisters(RegisterLayout* layout) override;
    // Adds, in client mode 3, the positions of the buffer images and
    // textures and of the register-type-6 entries.
    CompilerStatus AssignConstantRegisters(RegisterLayout* layout) override;
};
