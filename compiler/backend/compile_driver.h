// The per-stage compile drivers as the program objects' compile entries see
// them: a driver is created and run for one program and key, then its code
// and results are read and it is released. The drivers themselves come from
// the device's driver factory (the back end's code generators; tests supply
// drivers with canned code).
#pragma once

#include <cstdint>
#include <functional>

#include "compiler/backend/input_slot_set.h"
#include "compiler/ilopt/resource_layout_row.h"
#include "compiler/ir/chunked_buffer.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/output_sections.h"
#include "compiler/translate/translator_registers.h"

class BackEndProgram;
class BitSet;
struct BackendContext;
struct BackEndPlatformRecord;
class NativeBackendContextView;
class ILCodeUnit;
class ILIndexRange;
struct LayoutRecordList;
struct PayloadInputRecord;
class ILTranslator;
class NativeCodeEmitter;
class IRProgram;
class RegisterLayout;
class Vec4RegisterLayout;
struct BackEndPassTable;
struct CaptureDescription;
struct VertexDriverKey;
struct TessEvalDriverKey;
struct GeometryDriverKey;
struct ComputeDriverKey;
struct FragmentTranslationKey;
struct TessControlDriverKey;

// Words of the per-family limits record the drivers read.
enum CompileLimitWord : uint32_t {
    kLimitRegisterBudget = 2,
    kLimitSecondRegisterLimit = 3,
    kLimitWord5 = 5,
    kLimitExecutionUnits = 7,
    kLimitThreadFigure = 12,
    kLimitRegisterBytes = 15,
    kLimitMinimumScratch = 32,
    kLimitScratchPool = 35,
    kLimitKernelAlignment = 36,
};

// Words of a program type's resource layout row the binding table reads
// (see ResourceLayoutRow): range A (constant buffers), range B (stream-output
// buffers), range C (images), range D (render targets: output r at base + r),
// range E (textures), and the two single entries relative to range A's start.
enum ResourceRowWord : uint32_t {
    kRowBindingTableSize = ResourceLayoutRow::kBindingTableSize,
    kRowRangeAFirst = ResourceLayoutRow::kBaseA,
    kRowRangeALast = ResourceLayoutRow::kLastA,
    kRowRangeBFirst = ResourceLayoutRow::kStreamOutputFirst,
    kRowRangeBLast = ResourceLayoutRow::kStreamOutputLast,
    kRowRangeCFirst = ResourceLayoutRow::kBaseB,
    kRowRangeCLast = ResourceLayoutRow::kLastB,
    kRowRangeDFirst = ResourceLayoutRow::kFragmentOutputBase,
    kRowRangeDLast = ResourceLayoutRow::kFragmentOutputLast,
    kRowRangeEFirst = ResourceLayoutRow::kBaseG,
    kRowRangeELast = ResourceLayoutRow::kLastG,
    kRowExtraConstantBufferEntry = ResourceLayoutRow::kExtraConstantBufferEntry,
    kRowExtraConstantTableEntry = ResourceLayoutRow::kExtraConstantTableEntry,
};

// Compile-option bytes the drivers test.
inline constexpr uint32_t kOptionPerBlockPass = 48;
inline constexpr uint32_t kOptionPruneInputs = 49;

class CompileDriver {
  public:
    // A driver of canned results (tests) or the shared part of a per-stage
    // driver: the root constructor of the compile drivers.
    CompileDriver();
    CompileDriver(const BackendContext* context, const uint32_t* limits,
                  const BackEndPlatformRecord& platform);
    CompileDriver(const CompileDriver&) = delete;
    CompileDriver& operator=(const CompileDriver&) = delete;
    virtual ~CompileDriver();

    ChunkedBuffer* GetCodeBuffer() { return &code; }
    uint32_t GetBindingTableSize() const { return bindingTableSize; }
    // The highest sampler index the emitted sampler messages name, plus one
    // (0: the code samples nothing).
    uint32_t GetSamplerStateCount() const { return samplerStateCount; }
    uint32_t GetBindingTableBlockMask() const { return bindingTableBlockMask; }
    uint32_t GetScratchSize() const { return scratchSize; }
    uint32_t GetPayloadItemCount() const { return payloadItemCount; }
    uint32_t GetDataPortFlag() const { return dataPortFlag; }
    const BackendContext* GetBackendContext() const { return backendContext; }
    OutputSectionContainer* GetOutputSections() const { return outputSections; }

    virtual uint32_t IsReady() { return 1; }
    // The start-up of every driver: the code buffer is the driver's own and
    // starts empty. Every type overrides Run and calls this first.
    virtual CompilerStatus Run();
    virtual uint32_t GetBindingIndexG(uint32_t) { return 0; }
    virtual uint32_t GetBindingIndexA(uint32_t) { return 0; }
    virtual uint32_t GetBindingIndexD(uint32_t) { return 0; }
    virtual uint32_t GetBindingIndexE(uint32_t) { return 0; }
    virtual uint32_t GetCodeUnitCount();
    virtual uint8_t GetCodeUnitInfo(uint32_t index, uint32_t* key);
    virtual uint32_t GetOutputEntrySize() { return outputEntryLength; }
    virtual uint32_t GetExtraOutputCount() { return extraOutputCount; }
    virtual uint32_t GetInputReadLength() { return inputReadLength; }
    virtual uint32_t IsSingleBlockProgram() { return 0; }
    virtual uint8_t GetDriverFlag() { return driverFlag; }
    virtual void SetDriverFlag(uint8_t value) { driverFlag = value; }
    virtual BackEndProgram* GetProgram() { return nullptr; }
    virtual void UpdateBindingTable();
    virtual uint32_t ComputeBindingTableSize();
    virtual uint32_t ComputeBindingTableBlockMask();
    // Joins the second buffer's bytes behind the first's into a new buffer
    // that then replaces the first, and patches the placeholder jumps of the
    // first part into the joined code. 1; 4 when memory runs out (the first
    // buffer is then unchanged).
    virtual CompilerStatus AppendCode(ChunkedBuffer* first, ChunkedBuffer* second);
    // Rewrites every placeholder instruction before the join offset into a
    // jump of the remaining distance to the joined code.
    virtual CompilerStatus PatchContinuationJumps(uint32_t joinOffset, ChunkedBuffer* buffer);

    // Places IL constant registers first and first + 1, which share payload
    // register reg: one input pair more, both numbers in the input slot set
    // and, below 96, in the constant map and its bit set.
    void PlaceConstantPair(uint32_t first, uint32_t reg, uint32_t* map, BitSet* placed);

    // The one width of a compile attempt loop: what the pass pipeline is given
    // and what it and the emission give back.
    struct WidthRequest {
        uint8_t retryAllowed = 1;
        uint32_t widthPerHalf = 8;
        uint32_t halves = 1;
        uint32_t registersPerValue = 1;
        uint32_t programType = 0;
        uint32_t pipelineWidth = 0;
        uint32_t thirdFigure = 0;
        // Where the allocator writes the register count (null: the result's).
        uint32_t* registerCount = nullptr;
        // Registers at the top of the budget kept out of allocation.
        uint32_t reservedRegisters = 0;
        // Multiplies the register budget and the second limit (2 when two
        // four-channel halves share each hardware register).
        uint32_t budgetScale = 1;
    };
    struct WidthResult {
        uint8_t overBudget = 0;
        uint32_t registerCount = 0;
        uint32_t pressure = 0;
        uint32_t auxiliary = 0;
        uint32_t scratchRegisters = 0;
        uint8_t singleBlock = 0;
        uint8_t emitted = 0;
    };
    // The attempt loop of the compile skeleton for one width: layout,
    // payload, translator, IR program and pass pipeline, again with the
    // requested retry options while the pipeline asks for them (a request
    // already tried ends the loop), then emission and jump resolution.
    CompilerStatus TranslateAndOptimize(NativeCodeEmitter* emitter, BackEndProgram* program,
                                        const WidthRequest& request, WidthResult* result);
    // The per-type steps of one attempt.
    virtual CompilerStatus CreateAttemptLayout(const WidthRequest&, RegisterLayout** out) {
        *out = nullptr;
        return kStatusFailed;
    }
    virtual CompilerStatus LayOutPayload(RegisterLayout*) { return kStatusOk; }
    virtual CompilerStatus CreateAttemptTranslator(const WidthRequest&, RegisterLayout*,
                                                   ILTranslator** out) {
        *out = nullptr;
        return kStatusFailed;
    }
    // Called once the attempts ended well, before any emission.
    virtual void AfterAttempts(IRProgram*, RegisterLayout*, const WidthResult&) {}
    // Appends the instrumentation code of the program's mode (1 to 5) to the
    // final code; other modes add nothing. The status of the writes is not
    // the compile's: always 1.
    CompilerStatus AppendInstrumentationEpilogue(NativeCodeEmitter* emitter, ChunkedBuffer* code,
                                                 BackEndProgram* program);
    // Dependency hints, the per-block pass when the compile options ask for
    // it, and scheduling, each while the status has bit 0.
    CompilerStatus RunSchedulingPasses(NativeCodeEmitter* emitter, BackEndProgram* program,
                                       uint32_t* scheduleFigure);
    // The post-passes of the skeleton while the status has bit 0;
    // scheduleFigure receives the scheduler's figure when given.
    CompilerStatus RunPostPasses(NativeCodeEmitter* emitter, BackEndProgram* program,
                                 uint32_t* scheduleFigure, uint32_t section, bool compact = true);

    uint64_t referenceCount = 0;
    ChunkedBuffer code;
    OutputSectionContainer* outputSections = nullptr;
    uint8_t codeFlag = 0;
    const BackendContext* backendContext = nullptr;
    CompilerPlatformRecord platform{};
    uint8_t dataPortFlag = 0;
    const uint32_t* limits = nullptr;
    uint32_t bindingTableSize = 0;
    uint32_t samplerStateCount = 0;
    uint32_t bindingTableBlockMask = 0;
    uint32_t payloadItemMask = 0;
    uint32_t payloadItemCount = 0;
    uint32_t inputPairCount = 0;
    InputSlotSet* inputSlots = nullptr;
    uint32_t extraOutputCount = 0;
    uint32_t allocatedRegisterCount = 0;
    uint32_t instructionCount = 0;
    uint8_t driverFlag = 0;
    uint32_t scratchSize = 0;
    // The retry option bytes the pipeline last asked to change.
    uint8_t retryBytes[4] = {};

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
    // The register of the pushed constant block (counted from its first)
    // that holds the work-group counts; kNoGroupCountRegister when none does.
    static constexpr uint32_t kNoGroupCountRegister = ~0u;
    uint32_t groupCountRegister = kNoGroupCountRegister;
    uint32_t threadsPerGroup = 0;
    uint32_t barrierFlag = 0;
    uint32_t walkDimension = 4;
    uint32_t payloadRegisters = 0;

    // Device-kernel driver.
    uint32_t perUnitSize = 0;
    uint32_t baseSize = 0;

    // Fragment driver, as the fragment compile entry reads it: the SIMD8,
    // SIMD16 and SIMD32 variants, their start offsets and payload ends, the
    // barycentric flags, the position and depth-w modes, the source depth and
    // w flags, and the special-output, stage-byte-119, SIMD16-retry and
    // input-coverage answers.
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

// What the drivers read of the back-end context and the program's optimiser,
// reached through plain types (the emitter's headers and the optimiser's
// headers do not meet in one file).
bool DriverCapabilityBit(const BackendContext* context, uint32_t byte, uint32_t bit);
// The capability bytes the emitter reads as its compile-option flags.
const uint8_t* DriverCapabilityBytes(const BackendContext* context);
int32_t DriverClientMode(const BackEndProgram* program);
// Byte i of the back-end context's device option record (0 without one).
uint8_t DriverDeviceOptionByte(const BackendContext* context, uint32_t i);
// The 25 words of the program type's resource layout row; false without one.
bool DriverLayoutRow(const BackEndProgram* program, uint32_t programType, uint32_t words[25]);

// Bytes that pad size up to a multiple of alignment (not 0).
uint32_t PaddingToAlignment(uint32_t size, uint32_t alignment);

// Per-thread scratch bytes for a byte count: 0 for 0, else the smallest
// minimum x 2^k (the limits' minimum scratch size) not below bytes.
uint32_t ComputeScratchSize(const CompileDriver* driver, uint32_t bytes);

// Places the constant block and the code-unit block of a thread payload
// (register multiplier m, 1 or 2) and enters the code units' keys in the
// layout's location map.
void LayOutConstantPayload(CompileDriver* driver, const ILCodeUnit* unit, uint32_t m,
                           RegisterLayout* layout);

// Keeps only the input components the program reads (the register-file
// set's used-input masks) and drops inputs left without a component.
void PruneUnusedInputComponents(BackEndProgram* program);

// The factory pattern of the per-stage drivers: takes one reference on the
// new driver (null: 4) and runs it; a failed run drops the driver and
// returns its status without bit 0, else *out holds the driver.
CompilerStatus RunNewCompileDriver(CompileDriver* driver, CompileDriver** out);

// Highest declared index + 1 of an IL table, 0 when it has no entries.
uint32_t DeclaredTableSize(const ILIndexRange* table);

// Appends a copy of the record to the layout list, creating the list; false
// when memory runs out.
bool AppendPayloadRecord(LayoutRecordList** list, const PayloadInputRecord& record);

// The binding-table size with the class-C image range counted: when size
// does not pass the range's end and the program's images are declared,
// at least the range's base plus the highest image index plus one.
uint32_t WithImageRange(BackEndProgram* program, uint32_t programType, uint32_t size);

// Records indexed temporary array a of the given size: in registers from
// reg, or in scratch after the arrays placed so far when reg is unassigned
// (the scratch total then grows by the size).
void PlaceIndexedTemporary(RegisterLayout* layout, uint32_t a, uint32_t reg, uint32_t size);

// Places the blocks every four-component layout has after its own: each
// output slot's entry in every slot table, then the 51- and 32-register
// tables and the four singles, each register taken from next().
void PlaceVec4Blocks(Vec4RegisterLayout* layout, const std::function<uint32_t()>& next);
// The staging columns past the 32-register block, after every other
// register of the layout, so that the others keep their numbers.
void PlaceVec4StagingTail(Vec4RegisterLayout* layout, const std::function<uint32_t()>& next);
// Names the source staging table: columns 0-3 from the 32-register block
// (eight rows each), the further columns from the layout's staging tail.
void NameVec4Staging(const Vec4RegisterLayout* layout, const uint32_t* block32,
                     TranslatorRegisterNames::Vec4* v);

// Names those blocks for the translator: the first slot table is the output
// staging list; the 51-register table holds the result rows (4 x 8), the
// flags (3) and the address rows (2 x 8); the 32-register table stages
// sources (four columns of 8 rows); the singles are the predicate, the
// type-10 register and the two clip-distance registers. The temporaries and
// the IL input and output registers are named as the layout holds them.
void NameVec4Blocks(Vec4RegisterLayout* layout);

// Names for the translator the register of each constant below 96 that the
// map holds (its bit set in placed); the others stay unassigned.
void NameConstantRegisters(const uint32_t* map, const BitSet& placed,
                           TranslatorRegisterArray<96>* names);

// Names the block of channel byte offsets of relatively indexed registers,
// half h and register k at first + h R + k: the offsets of the first eight
// channels, of the next eight (two registers a value) and of the second
// half, and the same registers as the per-half bases that register-resident
// element addresses add. An unassigned first names nothing.
void NameChannelOffsets(uint32_t first, uint32_t halves, uint32_t registersPerValue,
                        TranslatorRegisterNames::Simd* names);

// Names address registers first to 5 of the SIMD translator in a block of
// six groups of H x R registers: address a, half h, register k at
// base + R (h + H a) + k. An unassigned base names nothing.
void NameAddressRegisters(uint32_t base, uint32_t first, uint32_t halves,
                          uint32_t registersPerValue, TranslatorRegisterNames::Simd* names);

// Registers from address register 0 on that a message reply block may
// take: five a message, one message per half and register of a value.
constexpr uint32_t MessageReplyBlockRegisters(uint32_t halves, uint32_t registersPerValue) {
    return 5 * halves * registersPerValue;
}

// Sum of the layout's scratch and spill counters (registers).
uint32_t LayoutScratchRegisters(const RegisterLayout* layout);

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
    virtual CompilerStatus CreateTessEvalDriver(const BackendContext* context,
                                                const uint32_t* stageLimits,
                                                BackEndProgram* program,
                                                const TessEvalDriverKey* key,
                                                const BackEndPlatformRecord& platform,
                                                CompileDriver** out) = 0;
    virtual CompilerStatus CreateGeometryDriver(
        const BackendContext* context, const uint32_t* stageLimits, BackEndProgram* program,
        CaptureDescription* capture, const BackEndPlatformRecord& platform,
        const GeometryDriverKey* key, CompileDriver** out) = 0;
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
    virtual CompilerStatus RunTessControlDriver(const BackendContext* context,
                                                BackEndProgram* program,
                                                const uint32_t* stageLimits,
                                                const TessControlDriverKey* key,
                                                const BackEndPlatformRecord& platform,
                                                CompileDriver** out) = 0;
};

// The creators the compile entries call. Each clears *out first, checks the
// core families its driver exists for and asks the context's factory.
CompilerStatus CreateVertexCompileDriver(const BackendContext* context, BackEndProgram* program,
                                         const uint32_t* stageLimits, const VertexDriverKey* key,
                                         CompileDriver** out,
                                         const BackEndPlatformRecord& platform);
CompilerStatus CreateTessEvalDriver(const BackendContext* context, const uint32_t* stageLimits,
                                    BackEndProgram* program, const TessEvalDriverKey* key,
                                    CompileDriver** out, const BackEndPlatformRecord& platform);
CompilerStatus CreateGeometryDriver(const BackendContext* context, const uint32_t* stageLimits,
                                    BackEndProgram* program, CaptureDescription* capture,
                                    const BackEndPlatformRecord& platform,
                                    const GeometryDriverKey* key, CompileDriver** out);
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
