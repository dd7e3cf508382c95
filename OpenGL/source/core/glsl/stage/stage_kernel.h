// Stage kernels: the compiled form of one linked shader stage for one
// context. A kernel owns the stage's back-end shader, a map of compiled
// variants keyed by the stage's draw-time state, and the tables the
// hardware state code and the stage instances read from the variant in
// use: its interface records, promoted and pushed constants and the output
// mask that links it to the next stage. One class per stage derives from
// the base; the stage dispatcher makes them from a back-end compile's
// kernel record.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "OpenGL/source/core/glsl/stage/stage_hw_parameters.h"
#include "OpenGL/source/core/glsl/stage/stage_interface_record.h"
#include "OpenGL/source/core/glsl/stage/stage_variant_keys.h"
#include "compiler/backend/compiled_kernel.h"
#include "compiler/backend/variant_compile.h"

struct BackEndShader;
class BackEndProgramSource;
struct BatchBuffer;
class GpuResource;
struct KernelRecord;
struct ShaderContainer;
struct ShaderContainerHandle;

inline constexpr uint32_t kPushedComponentCapacity = 256;

// The program's transform-feedback captures, one element per captured
// output: register = (element >> 2) masked to 22 bits.
struct CapturedOutputList {
    uint32_t count = 0;
    const uint32_t* elements = nullptr;
};

// What the kernels read of their context: its optimiser and batch, the
// stage keys, the pipeline configuration, the hardware state shadow's
// return-buffer figures, the device bytes and the settings, and where debug
// messages go.
struct StageKernelEnvironment {
    BackEndProgramSource* optimizer = nullptr;
    BatchBuffer* batch = nullptr;
    StageVariantKeys* keys = nullptr;
    int32_t pipelineConfiguration = 0;
    uint32_t vertexBufferSize[4] = {};
    uint32_t vertexMinimum = 0, vertexMaximum = 0;
    StageUrbLimits tessControlUrb{}, tessEvalUrb{}, geometryUrb{};
    uint8_t capabilityByte = 0;
    uint32_t deviceVariant = 0;
    int32_t cb2cr = -1;
    int32_t ioOptimization = 3;
    int32_t systemThread = 0;
    int32_t parallelCompilation = -1;
    bool debugOutput = false;
    void (*postDebugMessage)(void* user, const char* text) = nullptr;
    void* debugUser = nullptr;
    // Where a refused compile says why (the program's log), or nowhere.
    void (*logMessage)(void* user, const char* text) = nullptr;
    void* logUser = nullptr;
};

inline constexpr char kVertexRecompiledMessage[] = "Vertex shader recompiled due to state change.";
inline constexpr char kFragmentRecompiledMessage[] =
    "Fragment shader recompiled due to state change.";

// The base of the six stage classes.
class ShaderStageKernel {
  public:
    virtual ~ShaderStageKernel();
    ShaderStageKernel(const ShaderStageKernel&) = delete;
    ShaderStageKernel& operator=(const ShaderStageKernel&) = delete;

    uint32_t programType = 0;
    StageInterfaceRecord* inputInterface = nullptr;
    StageInterfaceRecord* outputInterface = nullptr;
    uint32_t refCount = 1;
    uint8_t valid = 1;
    uint8_t parallelCompileHint = 0;
    uint8_t variantReady = 0;
    ShaderStageKernel* previousStageKernel = nullptr;
    ShaderStageKernel* nextStageKernel = nullptr;
    const CapturedOutputList* transformFeedbackVaryings = nullptr;
    uint8_t deferredIoOptimisation = 0;
    // Fragment: the inputs from IL register `inputMoveFirst` on sit
    // `inputMoveCount` registers above the previous stage's outputs of the
    // same varyings (texture-coordinate sets that stage does not write took
    // the registers between); 0: the registers are the previous stage's.
    uint32_t inputMoveFirst = 0;
    uint32_t inputMoveCount = 0;
    uint32_t outputMask = 0xFFFFFFFFu;
    uint32_t outputComponentMasks[32];
    PromotedConstantEntry* promotedConstants = nullptr;
    uint32_t promotedVec4Count = 0;
    uint32_t pushedComponentCount = 0;
    PushedComponent pushedComponents[kPushedComponentCapacity];
    int32_t defaultBlockSlot = -1;
    uint32_t firstPushRegister = 0;
    uint8_t usesOtherConstantBuffers = 0;
    uint32_t usedConstantBufferMask = 0;
    uint8_t* pendingBinary = nullptr;
    uint32_t pendingBinarySize = 0;
    ShaderContainer* container = nullptr;
    BackEndShader* backEndShader = nullptr;
    // What the current vertex variant's tables were derived for: its record,
    // the output mask and the two settings they read. Selecting the same
    // variant again with these unchanged derives nothing anew.
    const void* derivedRecord = nullptr;
    uint32_t derivedOutputMask = 0;
    int32_t derivedCb2cr = 0;
    int32_t derivedSystemThread = 0;

    // Brings the current variant up to the context's key: kept, found or
    // compiled; false when the kernel is left invalid. Runs under the
    // compiler lock.
    virtual bool SelectVariant(const StageKernelEnvironment& environment) = 0;
    // The compiled kernel's header of the current variant, or null.
    virtual const CompiledKernelHeader* CurrentHeader() const = 0;
    virtual uint32_t VariantCount() const = 0;
    // The current variant's back-end result, or null.
    virtual const void* CurrentResult() const = 0;
    // Releases every variant's result and GPU buffers and empties the map.
    virtual void ReleaseVariants(BatchBuffer* batch) = 0;
    // Appends constant-buffer slot 15 to the input record when the current
    // variant has a subroutine table.
    void ApplyDriverConstantSlot();

    // Selects a variant for a kernel whose compile was deferred, then hands
    // the consumer's output mask back to the previous stage.
    static void CompileDeferred(ShaderStageKernel* kernel, const StageKernelEnvironment& env);

    // The steps after a successful selection: the output mask (unless
    // deferred or already set), whether other constant buffers are read, the
    // constant tables, the interface records and the subroutine-table slot.
    void DeriveTables(const StageKernelEnvironment& env, const CompiledKernelHeader* header,
                      bool deriveOtherBuffers, bool computeOutputMask);
    void BuildConstantTables(const StageKernelEnvironment& env, const CompiledKernelHeader* header);
    void BuildInterfaceRecords(const StageKernelEnvironment& env,
                               const CompiledKernelHeader* header);
    void PostRecompileMessage(const StageKernelEnvironment& env, const char* text) const;

  protected:
    // The base constructor: the container and its constant declarations
    // (none: an empty kernel).
    ShaderStageKernel(uint32_t type, const ShaderContainer* container, int32_t slot,
                      const CapturedOutputList* captures, uint8_t deferred,
                      ShaderStageKernel* previous);
};

// The output mask of a producer: without a consumer one bit per declared
// output; with one, the consumer's inputs plus the position, point-size
// and usage-2/20/22 outputs, the captured outputs and the back colours of
// kept front colours (and the reverse), less what the producer does not
// declare. With a table, the per-rank component masks follow.
void ComputeStageOutputMask(const ShaderContainer* producer, const CompiledKernelHeader* consumer,
                            const CapturedOutputList* captures, uint32_t* mask, uint32_t* table);

// Variant records of the stages: the back end's result, the hardware state,
// the GPU buffers and whether the kernel side allocated the result. A
// program binary stores the records byte for byte, so their padding is
// spelled out as zeroed members: implicit padding would carry whatever the
// memory held into the binary.
struct VariantGpuBuffers {
    GpuResource* code = nullptr;
    GpuResource* scratch = nullptr;
    uint8_t owned = 0;
    // The variant was compiled and prepared for the hardware: what the
    // kernel's ready state becomes whenever the variant is selected.
    uint8_t ready = 0;
    uint8_t reserved[6] = {};
};
struct VertexVariantRecord {
    VertexVariantResult* result = nullptr;
    uint32_t packet[6] = {};
    uint32_t entries[4][2] = {};
    VariantGpuBuffers gpu;
};
struct TessControlVariantRecord {
    StageVariantResult* result = nullptr;
    uint32_t words[7] = {};
    uint32_t urbWords[8] = {};
    uint32_t reserved = 0;
    VariantGpuBuffers gpu;
};
struct TessEvalVariantRecord {
    StageVariantResult* result = nullptr;
    uint32_t words[6] = {};
    uint32_t tessellator[4] = {};
    uint32_t urbWords[8] = {};
    VariantGpuBuffers gpu;
};
struct GeometryVariantRecord {
    StageVariantResult* result = nullptr;
    uint32_t words[7] = {};
    uint32_t urbWords[8] = {};
    uint32_t reserved = 0;
    VariantGpuBuffers gpu;
};
// The hardware side of a fragment variant (its program record, finished
// command words and readiness; its code and scratch are `gpu`'s), made on
// the variant's first selection for a draw and released with the record.
struct StageVariant;
struct FragmentVariantRecord {
    FragmentVariantResult* result = nullptr;
    uint32_t programOffsets[3] = {};
    uint32_t reserved = 0;
    VariantGpuBuffers gpu;
    StageVariant* hardware = nullptr;
};
struct ComputeVariantRecord {
    ComputeVariantResult* result = nullptr;
    uint8_t scratchFlags = 0;
    uint8_t reserved[7] = {};
    uint64_t scratchBytes = 0;
    VariantGpuBuffers gpu;
};

// The variant map and selection of one stage; Traits names its key, record,
// options and back-end operations.
template <class Traits>
class StageKernelOf : public ShaderStageKernel {
  public:
    using Key = typename Traits::Key;
    using Record = typename Traits::Record;
    using Map = std::map<Key, Record, VariantKeyLess>;

    ~StageKernelOf() override;
    bool SelectVariant(const StageKernelEnvironment& environment) override;
    const CompiledKernelHeader* CurrentHeader() const override;
    uint32_t VariantCount() const override { return static_cast<uint32_t>(variantMap.size()); }
    const void* CurrentResult() const override { return GetConstantTable(); }
    void ReleaseVariants(BatchBuffer* batch) override;

    // The current variant's result (the constant table), or null.
    typename Traits::Result* GetConstantTable() const {
        return currentVariant != variantMap.end() ? currentVariant->second.result : nullptr;
    }
    const Record* CurrentRecord() const {
        return currentVariant != variantMap.end() ? &currentVariant->second : nullptr;
    }
    template <class Kernel>
    static void AddRef(Kernel** kernel) {
        if (*kernel != nullptr) (*kernel)->refCount += 1;
    }

    typename Traits::Result* currentCompiled = nullptr;
    Map variantMap;
    typename Map::iterator firstVariant;
    typename Map::iterator currentVariant;

    // Creates the back-end shader; on success the shader owns the container.
    bool CreateBackEndShader(const StageKernelEnvironment& env, ShaderContainerHandle* handle);
    // The selection skeleton: key adjustment, quick check, find or insert,
    // compile and hardware preparation, then the derived tables.
    bool RunSelection(const StageKernelEnvironment& env);
    // The node of the key, inserted empty when the map has none (the first
    // node inserted becomes the first variant); false without memory.
    bool FindOrInsertNode(const Key& key, typename Map::iterator* node, bool* inserted);
    // Compiles the variant of a node just inserted for its key and prepares
    // it for the hardware; the record's ready byte tells whether it worked.
    void CompileInserted(const StageKernelEnvironment& env, typename Map::iterator node);

  protected:
    StageKernelOf(uint32_t type, const ShaderContainer* container, int32_t slot,
                  const CapturedOutputList* captures, uint8_t deferred,
                  ShaderStageKernel* previous);
};

// The stage operations of the selection, one set per stage.
#define PELO7_STAGE_TRAITS(Name, KeyT, RecordT, ResultT, OptionsT, CompiledT)                 \
    struct Name {                                                                             \
        using Key = KeyT;                                                                     \
        using Record = RecordT;                                                               \
        using Result = ResultT;                                                               \
        using Options = OptionsT;                                                             \
        using Compiled = CompiledT;                                                           \
        static Key& ContextKey(ShaderStageKernel& kernel, const StageKernelEnvironment& env); \
        static void AdjustKey(ShaderStageKernel& kernel, const StageKernelEnvironment& env,   \
                              Key& key);                                                      \
        static uint32_t Build(ShaderContainer* container, BackEndProgramSource* optimizer,    \
                              BackEndShader** out);                                           \
        static void Expand(ShaderStageKernel& kernel, Options* options, const Key& key);      \
        static uint32_t Compile(BackEndShader* shader, Options* options, Result** out);       \
        static bool Prepare(ShaderStageKernel& kernel, const StageKernelEnvironment& env,     \
                            Record& record);                                                  \
        static void DestroyResult(Result** result);                                           \
        static const char* RecompileMessage();                                                \
        static void Derive(ShaderStageKernel& kernel, const StageKernelEnvironment& env,      \
                           Record& record);                                                   \
    }

PELO7_STAGE_TRAITS(VertexTraits, VertexVariantKey, VertexVariantRecord, VertexVariantResult,
                   VertexVariantCompileOptions, VertexCompiledKernel);
PELO7_STAGE_TRAITS(TessControlTraits, TessControlVariantKey, TessControlVariantRecord,
                   StageVariantResult, TessControlVariantCompileOptions, TessControlCompiledKernel);
PELO7_STAGE_TRAITS(TessEvalTraits, TessEvalVariantKey, TessEvalVariantRecord, StageVariantResult,
                   TessEvalVariantCompileOptions, TessEvalCompiledKernel);
PELO7_STAGE_TRAITS(GeometryTraits, GeometryVariantKey, GeometryVariantRecord, StageVariantResult,
                   GeometryVariantCompileOptions, GeometryCompiledKernel);
PELO7_STAGE_TRAITS(FragmentTraits, VariantKey, FragmentVariantRecord, FragmentVariantResult,
                   FragmentVariantCompileOptions, FragmentCompiledKernel);
PELO7_STAGE_TRAITS(ComputeTraits, ComputeVariantKey, ComputeVariantRecord, ComputeVariantResult,
                   ComputeVariantCompileOptions, ComputeCompiledKernel);
#undef PELO7_STAGE_TRAITS

class VertexKernel : public StageKernelOf<VertexTraits> {
  public:
    VertexKernel(const ShaderContainer* container, int32_t slot, const CapturedOutputList* captures,
                 uint8_t deferred);
    uint8_t lastGeometryStage = 0;
    uint8_t vertexFragmentOnly = 0;
    uint8_t clipFlag = 0;
    uint8_t drawStartFlag = 0;
    // The GLSL shader writes gl_ClipDistance: enabled planes clip at its own
    // distances (fixed-function and ARB kernels never set it).
    uint8_t writesClipDistances = 0;
    static uint8_t GetClipFlag(const VertexKernel* k) { return k->clipFlag; }
    static uint8_t GetDrawStartFlag(const VertexKernel* k) { return k->drawStartFlag; }
};

class TessControlKernel : public StageKernelOf<TessControlTraits> {
  public:
    TessControlKernel(const ShaderContainer* container, int32_t slot, uint8_t deferred,
                      ShaderStageKernel* previous);
    int32_t tessValueA = -1;
    uint8_t tessFlag = 0;
    int32_t tessValueD = 0;
    int32_t tessValueC = 0;
    uint8_t tessFlagB = 0;
};

class TessEvalKernel : public StageKernelOf<TessEvalTraits> {
  public:
    TessEvalKernel(const ShaderContainer* container, int32_t slot,
                   const CapturedOutputList* captures, uint8_t deferred,
                   ShaderStageKernel* previous);
    uint8_t lastGeometryStage = 0;
    int32_t tessValueA = -1;
    int32_t tessValueB = -1;
    int32_t tessValueC = 0;
    uint8_t clipFlag = 0;
    static uint8_t GetClipFlag(const TessEvalKernel* k) { return k->clipFlag; }
};

class GeometryKernel : public StageKernelOf<GeometryTraits> {
  public:
    GeometryKernel(const ShaderContainer* container, int32_t slot,
                   const CapturedOutputList* captures, uint8_t deferred,
                   ShaderStageKernel* previous);
    uint8_t lastGeometryStage = 0;
    uint8_t clipFlag = 0;
    static uint8_t GetClipFlag(const GeometryKernel* k) { return k->clipFlag; }
};

// A prebuilt fragment variant: patches written into a zeroed compiled
// kernel, each {byte offset, size 1, 2, 4 or 8, value}; values may be
// addresses of prebuilt program code.
struct InternalVariantPatch {
    uint32_t offset;
    uint32_t size;
    uint64_t value;
};
struct InternalVariantImage {
    uint32_t count;
    const InternalVariantPatch* patches;
};

class FragmentKernel : public StageKernelOf<FragmentTraits> {
  public:
    // The variant of the key built from the image (uploaded when a batch is
    // given), or the current one when the key matches it; null when it
    // cannot be made (a node made for it stays).
    FragmentVariantResult* FindOrCreateInternalVariant(const InternalVariantImage& image,
                                                       BatchBuffer* batch, const VariantKey& key);
    // The variant of the key, compiled and prepared when the map has none
    // yet (`inserted` then set); the current variant stays as it is. Null
    // when the variant cannot be compiled (its node stays, so the key is not
    // compiled again).
    FragmentVariantRecord* FindOrCompileVariant(const StageKernelEnvironment& env,
                                                const VariantKey& key, bool* inserted);
    FragmentKernel(const ShaderContainer* container, const VariantKey& key, int32_t slot,
                   uint8_t deferred, ShaderStageKernel* previous);
    VariantKey storedKey{};
    uint8_t readsFragmentPosition = 0;
    int32_t depthLayout = 0;
    uint8_t depthLayoutOverride = 0;
    uint8_t colourBroadcast = 0;
    uint32_t ilHash = 0;
    // Depth layout codes 7-10 set the variant's computed-depth mode to 0,
    // 2, 3, 1; the override clears the flag word before it.
    void ApplyDepthLayout(FragmentCompiledKernel* kernel) const;
    // The current variant's key holds the colour interpolation mode, the y
    // direction and the texture swizzles of the context's key.
    bool CurrentFollows(const VariantKey& context) const;
    // The last current key and context key CurrentFollows found to follow:
    // the same two keys answer again without the copy (the answer depends
    // on them alone).
    mutable VariantKey followedCurrent{};
    mutable VariantKey followedContext{};
    mutable uint8_t followsKnown = 0;
};

// Copies the parts of a fragment key that follow the context's key (the
// colour interpolation mode, the y direction, sample shading, the texture
// swizzles and the address modes of the sampled units).
void TakeContextFragmentKeyParts(VariantKey* key, const VariantKey& context);

class ComputeKernel : public StageKernelOf<ComputeTraits> {
  public:
    ComputeKernel(const ShaderContainer* container, int32_t slot);
};

// Create functions: 1 with the kernel in *out, 0 (and null) on failure,
// the half-made kernel destroyed. The handle's container passes to the
// kernel's back-end shader.
int CreateVertexKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                       int32_t slot, uint8_t lastGeometryStage, const CapturedOutputList* captures,
                       uint8_t vertexFragmentOnly, uint8_t drawStartFlag, uint8_t hint,
                       uint8_t deferred, VertexKernel** out);
int CreateTessControlKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                            int32_t slot, uint8_t tessFlag, int32_t tessValueD, uint8_t tessFlagB,
                            int32_t tessValueA, uint8_t hint, uint8_t deferred,
                            ShaderStageKernel* previous, TessControlKernel** out);
int CreateTessEvalKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                         int32_t slot, uint8_t lastGeometryStage,
                         const CapturedOutputList* captures, int32_t tessValueC, uint8_t hint,
                         uint8_t deferred, ShaderStageKernel* previous, TessEvalKernel** out);
int CreateGeometryKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                         int32_t slot, uint8_t lastGeometryStage,
                         const CapturedOutputList* captures, uint8_t hint, uint8_t deferred,
                         ShaderStageKernel* previous, GeometryKernel** out);
// Without a handle: a valid empty kernel with no variants. `inputMove`,
// when given, holds the kernel's `inputMoveFirst` and `inputMoveCount`.
int CreateFragmentKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                         const VariantKey& key, int32_t slot, uint8_t readsPosition,
                         int32_t depthLayout, uint8_t depthLayoutOverride, uint8_t broadcast,
                         uint8_t hint, uint8_t deferred, ShaderStageKernel* previous,
                         FragmentKernel** out, const uint32_t* inputMove = nullptr);
int CreateComputeKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                        int32_t slot, uint8_t hint, ComputeKernel** out);

// What the stage dispatcher needs besides the kernel record.
struct StageKernelRequest {
    uint32_t stage = 0;      // GL stage index 0-5
    uint32_t stageMask = 0;  // bit per present GL stage
    const CapturedOutputList* captures = nullptr;
    uint32_t captureCount = 0;  // varyings the program captures
    int32_t defaultBlockSlot = -1;
    int32_t depthLayout = 0;
    uint8_t depthLayoutOverride = 0;
    uint8_t deferred = 0;
    ShaderStageKernel* previous = nullptr;
};
// The kernel of the record's stage, or null (stage above 5, out of memory,
// failed construction).
ShaderStageKernel* CreateStageKernel(const StageKernelEnvironment& env, KernelRecord* record,
                                     const StageKernelRequest& request);

// Drops one reference; at zero the kernel and its variants go and *kernel
// is cleared.
void ReleaseStageKernel(BatchBuffer* batch, ShaderStageKernel** kernel);
// Releases the variants and deletes the kernel; null does nothing.
void DestroyStageKernel(BatchBuffer* batch, ShaderStageKernel** kernel);

// GPU uploads of a compiled variant: the code buffer, and a scratch buffer
// of per-thread scratch x (thread count + 1) when the variant has scratch.
bool UploadVariantCode(BatchBuffer* batch, const uint8_t* code, uint32_t codeSize,
                       uint64_t scratchBytes, GpuResource** codeBuffer,
                       GpuResource** scratchBuffer);
// Moves a fragment variant's dispatch programs into the slots their enables
// give them (PackFragmentDispatchKernels).
void PackCompiledDispatchPrograms(FragmentCompiledKernel* compiled);
// The three fragment programs in one zero-filled block at their offsets;
// empty without code or memory.
std::vector<uint8_t> FragmentCodeBlock(const FragmentCompiledKernel& compiled, uint32_t offsets[3]);
// The three fragment programs in one code block at their offsets.
bool UploadFragmentVariant(BatchBuffer* batch, FragmentVariantResult* result,
                           GpuResource** codeBuffer, GpuResource** scratchBuffer,
                           uint32_t offsets[3]);
void ReleaseVariantBuffers(GpuResource** codeBuffer, GpuResource** scratchBuffer);
