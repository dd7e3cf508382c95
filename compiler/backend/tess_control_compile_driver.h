// The tessellation-control compile driver: compiles the control-point, fork
// and join phases of one program as programs of their own and joins them
// into one kernel. This part decides the thread figures every phase shares:
// the control-point counts, the instance count, the pull model and the
// payload sizes.
#pragma once

#include <cstdint>

#include "compiler/backend/compile_driver.h"

class BackEndTessControlPhase;
class BackEndTessControlProgram;
class RegisterLayout;
struct ILRegisterFileSet;
struct TessControlDriverKey;

class TessControlCompileDriver : public CompileDriver {
  public:
    // The control-point counts come from the program's stage record; in
    // client mode 2 the key's override count (bits 4-9) replaces the input
    // count and key bit 3 makes the output count follow it.
    TessControlCompileDriver(const BackendContext* context, BackEndTessControlProgram* program,
                             const uint32_t* limits, const TessControlDriverKey* key,
                             const BackEndPlatformRecord& platform);

    CompilerStatus Run() override;
    uint32_t GetCodeUnitCount() override;
    uint8_t GetCodeUnitInfo(uint32_t index, uint32_t* key) override;
    BackEndProgram* GetProgram() override;

    // Instance count, pull model, payload start register, the used constant
    // pairs and the input read length.
    void PreparePayloadParameters();
    // The thread payload and reserved registers of the control-point phase,
    // in hardware registers. Always 1.
    CompilerStatus LayoutControlPointPayload(RegisterLayout* layout,
                                             BackEndTessControlPhase* phase);
    // The same for a fork or join phase, in half-register units (two units
    // make one hardware register). Always 1.
    CompilerStatus LayoutPhasePayload(RegisterLayout* layout, BackEndTessControlPhase* phase);

    // The block every four-component layout reserves after its fixed
    // registers: the group maps, the 32-, 3-, 16- and 32-register blocks and
    // fixed register K.
    void ReserveCommonBlock(RegisterLayout* layout);
    // Register-resident arrays take registers, the others scratch.
    void ReserveIndexedTemporaries(RegisterLayout* layout, const ILRegisterFileSet* phaseSet);
    // Two indexed-input registers when the phase indexes its inputs and the
    // program's input table has gaps; two indexed-output registers when the
    // phase indexes its outputs.
    void ReserveIndexedBases(RegisterLayout* layout, const ILRegisterFileSet* phaseSet);

    uint32_t GetPayloadStartRegister() const { return payloadStartRegister; }
    uint32_t GetInstanceCount() const { return instanceCount; }
    uint8_t IsPullModel() const { return pullModel; }
    uint32_t GetPatchOutputPairCount() const { return patchOutputPairCount; }
    uint32_t GetInputControlPointCount() const { return inputControlPoints; }
    uint32_t GetOutputControlPointCount() const { return outputControlPoints; }
    uint32_t GetPayloadRegisterCount() const { return payloadRegisterCount; }
    uint8_t IsSingleInstance() const { return singleInstance; }

    BackEndTessControlProgram* program;
    const TessControlDriverKey* key;
    uint32_t inputControlPoints = 0;
    uint32_t outputControlPoints = 0;
    uint32_t scratchHighWater = 0;
    uint32_t instanceCount = 0;
    uint8_t pullModel = 0;
    uint8_t singleInstance = 0;
    uint32_t payloadRegisterCount = 0;
    uint32_t patchOutputPairCount = 0;
    uint32_t assembledByteCount = 0;
};

// Creates the driver and runs it: *out holds it on success; null and the
// status without bit 0 on failure (4 when out of memory).
CompilerStatus CreateTessControlCompileDriver(const BackendContext* context,
                                              BackEndTessControlProgram* program,
                                              const uint32_t* limits,
                                              const TessControlDriverKey* key, CompileDriver** out,
                                              const BackEndPlatformRecord& platform);
void ReleaseTessControlCompileDriver(CompileDriver** holder);
