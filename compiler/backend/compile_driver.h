// The per-stage compile drivers as the program objects' compile entries see
// them: a driver is created and run for one program and key, then its code
// and results are read and it is released. The drivers themselves come from
// the device's driver factory (the back end's code generators; tests supply
// drivers with canned code).
#pragma once

#include <cstdint>

#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/output_sections.h"

class BackEndProgram;
struct BackendContext;
struct BackEndPlatformRecord;
struct CaptureDescription;
struct VertexDriverKey;
struct TessEvalDriverKey;
struct GeometryDriverKey;
struct ComputeDriverKey;
struct FragmentTranslationKey;
struct TessControlDriverKey;

class CompileDriver {
  public:
    CompileDriver() = default;
    CompileDriver(const CompileDriver&) = delete;
    CompileDriver& operator=(const CompileDriver&) = delete;
    virtual ~CompileDriver() = default;

    ChunkedBuffer* GetCodeBuffer() { return &code; }
    uint32_t GetBindingTableSize() const { return bindingTableSize; }
    uint32_t GetBindingTableBlockMask() const { return bindingTableBlockMask; }
    uint32_t GetScratchSize() const { return scratchSize; }
    OutputSectionContainer* GetOutputSections() const { return outputSections; }

    // Appends the second buffer's bytes after the first's and lets the driver
    // fix up what follows the join; 1, or 4 when out of memory.
    virtual CompilerStatus AppendCode(ChunkedBuffer* first, ChunkedBuffer* second);
    // Fix-up after a join; receives the first buffer's old size.
    virtual void FixUpJoin(uint32_t /*oldSize*/) {}

    uint64_t referenceCount = 0;
    ChunkedBuffer code;
    OutputSectionContainer* outputSections = nullptr;
    uint8_t codeFlag = 0;
    uint32_t bindingTableSize = 0;
    uint32_t bindingTableBlockMask = 0;
    uint32_t scratchSize = 0;

    // Vertex, tessellation and geometry drivers.
    uint32_t outputEntryLength = 0;
    uint32_t payloadStartRegister = 0;
    uint32_t inputReadLength = 0;
    uint8_t kernelFlagByte = 0;
    uint32_t registerBase = 0;
    uint32_t kernelWord = 0;

    // Geometry driver.
    bool hasSplit = false;
    uint32_t partOffset[2] = {};
    uint32_t registerCountA = 0;
    uint32_t registerCountB = 0;
    uint32_t flagB = 0;
    uint32_t modeBit = 0;
    uint32_t wordC = 0;
    uint32_t wordD = 0;
    uint32_t dispatchMode = 0;
    uint32_t byteA = 0;
    uint32_t byteB = 0;

    // Compute driver.
    uint32_t dispatchWidth = 0;
    uint32_t constantRegisterPairs = 0;
    uint32_t extraConstantCount = 0;
    uint32_t threadsPerGroup = 0;
    uint32_t barrierFlag = 0;
    uint32_t walkDimension = 4;
    uint32_t payloadRegisters = 0;

    // Device-kernel driver.
    uint32_t perUnitSize = 0;
    uint32_t baseSize = 0;

    // Fragment driver.
    bool hasKernel[3] = {};
    uint32_t kernelOffset[3] = {};
    uint32_t startValue[3] = {};
    uint8_t interpolationFlags[6] = {};
    bool lateFlag = false;
    uint32_t modeA = 0;
    uint32_t modeB = 0;
    uint32_t wideKernelHint = 0;
    bool flagX = false;
    bool flagY = false;
    bool depthClassOutput = false;
    bool usage30OutputFlag = false;
    bool driverFlagQuery = false;
    bool payloadMode = false;

    // Tessellation-control driver.
    uint32_t valueA = 0;
    uint32_t valueB = 0;
    uint8_t byteC = 0;
    uint32_t valueD = 0;
    uint32_t valueE = 0;
};

// One flag byte of the code-generation object, copied into the kernel header.
inline uint8_t GetKernelCodeFlag(const CompileDriver* driver) {
    return driver != nullptr ? driver->codeFlag : 0;
}

// Drops one reference (deleting at zero) and clears the holder.
void ReleaseCompileDriver(CompileDriver** holder);

// Creates and runs drivers for one device. Each operation answers a status
// word and, on success, a driver holding one reference.
class CompileDriverFactory {
  public:
    virtual ~CompileDriverFactory() = default;
    virtual CompilerStatus CreateVertexDriver(const BackendContext* context,
                                              BackEndProgram* program, const uint32_t* stageLimits,
                                              const VertexDriverKey* key,
                                              const BackEndPlatformRecord& platform,
                                              CompileDriver** out) = 0;
    virtual CompilerStatus CreateTessEvalDriver(
        const BackendContext* context, const uint32_t* stageLimits, BackEndProgram* program,
        const TessEvalDriverKey* key, const BackEndPlatformRecord& platform, CompileDriver** out) = 0;
    virtual CompilerStatus CreateGeometryDriver(
        const BackendContext* context, const uint32_t* stageLimits, BackEndProgram* program,
        CaptureDescription* capture, const BackEndPlatformRecord& platform, const GeometryDriverKey* key,
        CompileDriver** out) = 0;
    virtual CompilerStatus CreateComputeDriver(const BackendContext* context,
                                               const uint32_t* stageLimits, BackEndProgram* program,
                                               const ComputeDriverKey* key,
                                               const BackEndPlatformRecord& platform,
                                               CompileDriver** out) = 0;
    virtual CompilerStatus CreateDeviceKernelDriver(const BackendContext* context,
                                                    const uint32_t* stageLimits,
                                                    uint32_t requestFlags, uint32_t bindingIndex,
                                                    const BackEndPlatformRecord& platform,
                                                    CompileDriver** out) = 0;
    virtual CompilerStatus RunFragmentDriver(const BackendContext* context,
                                             const uint32_t* stageLimits, BackEndProgram* program,
                                             uint32_t requestWord, uint32_t driverMode,
                                             const FragmentTranslationKey* key,
                                             const BackEndPlatformRecord& platform,
                                             CompileDriver** out) = 0;
    virtual CompilerStatus RunTessControlDriver(
        const BackendContext* context, BackEndProgram* program, const uint32_t* stageLimits,
        const TessControlDriverKey* key, const BackEndPlatformRecord& platform, CompileDriver** out) = 0;
};

// The creators the compile entries call. Each clears *out first, checks the
// core families its driver exists for and asks the context's factory.
CompilerStatus CreateVertexCompileDriver(const BackendContext* context, BackEndProgram* program,
                                         const uint32_t* stageLimits, const VertexDriverKey* key,
                                         CompileDriver** out, const BackEndPlatformRecord& platform);
CompilerStatus CreateTessEvalDriver(const BackendContext* context, const uint32_t* stageLimits,
                                    BackEndProgram* program, const TessEvalDriverKey* key,
                                    CompileDriver** out, const BackEndPlatformRecord& platform);
CompilerStatus CreateGeometryDriver(const BackendContext* context, const uint32_t* stageLimits,
                                    BackEndProgram* program, CaptureDescription* capture,
                                    const BackEndPlatformRecord& platform, const GeometryDriverKey* key,
                                    CompileDriver** out);
CompilerStatus CreateComputeDriver(const BackendContext* context, const uint32_t* stageLimits,
                                   BackEndProgram* program, const ComputeDriverKey* key,
                                   CompileDriver** out, const BackEndPlatformRecord& platform);
CompilerStatus CreateDeviceKernelDriver(const BackendContext* context, const uint32_t* stageLimits,
                                        uint32_t requestFlags, uint32_t bindingIndex,
                                        CompileDriver** out, const BackEndPlatformRecord& platform);
CompilerStatus RunFragmentCompileDriver(const BackendContext* context, const uint32_t* stageLimits,
                                        BackEndProgram* program, uint32_t requestWord,
                                        uint32_t driverMode, const FragmentTranslationKey* key,
                                        BackEndPlatformRecord platform, CompileDriver** out);
CompilerStatus RunTessControlCompileDriver(const BackendContext* context, BackEndProgram* program,
                                           const uint32_t* stageLimits,
                                           const TessControlDriverKey* key, CompileDriver** out,
                                           BackEndPlatformRecord platform);
