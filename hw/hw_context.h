// The hardware context of a GL context: the state shadow with its dirty
// bits, the bound stage kernels and their variant keys, the pipeline
// configuration and the batch-level operations (batch start, invariant
// state, fence stamps, flushes and submission).
#pragma once

#include <cstdint>

#include "hw/hw_compute.h"
#include "hw/hw_state_shadow.h"
#include "hw/stage_kernel.h"
#include "os/hardware_feature_record.h"

struct GLContext;
struct HwImageBinding;
class GpuResource;

inline constexpr uint32_t kStampOffsetBatchEnd = 0;
inline constexpr uint32_t kStampOffsetFence = 8;
inline constexpr uint32_t kStampOffsetBatchCounter = 24;
inline constexpr uint32_t kConstantStagingBytes = 1024;
inline constexpr uint8_t kInterpolationFlat = 2;
inline constexpr uint8_t kInterpolationSmooth = 3;

// The binding records a stage's sampler entries store, by entry index, in
// three parallel word arrays per stage (program type 0-5).
inline constexpr uint32_t kStageBindingEntries = 96;
struct HwStageBindingTable {
    uint32_t words[3][kHwStages][kStageBindingEntries];
};

// Room every draw-state emission reserves before it writes.
inline constexpr uint32_t kEmitDynamicStateMargin = 10240;
inline constexpr uint32_t kEmitSurfaceStateMargin = 4096;
inline constexpr uint32_t kEmitCommandMargin = 4096;
inline constexpr uint32_t kEmitRelocationMargin = 48;

// The hardware context's description of the outputs the fragment stage
// reads: word 0 holds the read range (bits 10-14 length, 15-16 mode, 17-20
// the fallback's marker).
struct HwStageOutputDescription {
    uint32_t words[2];
};

struct HwContext {
    int32_t pipelineConfiguration;  // 0 VS+FS, 1 +GS, 2 +tessellation, 3 all
    HwStateShadow* shadow;
    void* shadowBlock;
    // The raster rectangles' private copy of the shadow, made at the first
    // one: too large for an application thread's stack.
    HwStateShadow* rectangleShadow;
    uint64_t dirty;   // bytes A to H
    uint64_t dirtyI;  // byte I in the low byte
    StageKernel* vertexKernel;
    StageKernel* tessControlKernel;
    StageKernel* tessEvalKernel;
    StageKernel* geometryKernel;
    StageKernel* fragmentKernel;
    StageKernel* computeKernel;
    StageKernel* defaultVertexKernel;
    StageKernel* defaultFragmentKernel;
    uint32_t* constantStaging[kHwStages];  // per stage, 1,024 bytes each
    void* stagingBlock;
    GpuResource* constantResource;
    int32_t bindingCounts[kHwStages][2];
    uint8_t config0Control;   // bit 2 last stage, bit 3 vertex flag B, bit 5 clip distances
    int32_t clipPlaneMaskVG;  // user clip planes of configurations 0, 1 and 3
    uint16_t tessControlWord;
    uint8_t config2Control[2];
    int32_t clipPlaneMaskTE;
    uint8_t config13Control;
    uint8_t fragmentAttributeByte;
    // Attribute interpolation (2 flat, 3 smooth) and whether it changed
    // since the attribute set-up last looked; the polygon-offset-fill enable.
    uint8_t interpolationNibble;
    uint8_t interpolationChanged;
    uint8_t polygonOffsetFill;
    int32_t lastTopology;
    uint32_t coordReplaceMask;
    uint32_t fragmentInputOverrideMask;
    uint8_t* smallBlock;
    uint8_t fragmentOutputFlags[2];
    uint32_t stageGroupMask;
    // Render target of each draw-buffer slot (-1 none) and how many slots
    // are in use; the draw-buffer slots whose targets have no alpha.
    int32_t renderTargetMap[8];
    int32_t renderTargetCount;
    uint32_t noAlphaMask;
    int32_t destinationReadMask;
    int32_t alphaTestMask;
    int32_t logicOpMask;
    const void* currentProgram;
    uint32_t stampRegister;
    uint64_t submittedBatchCounter;
    HwPipelineState pipeline;  // compute or 3D pipeline, cached compute state
    int32_t pipelineMode;      // 0 3D, 2 compute
    // The compute stage: its binding state, dirty byte, group flags, the
    // interface record that keys its variants and the variant last set up.
    HwComputeBlock* computeBlock;
    uint8_t computeDirty;
    uint8_t computeGroupFlags;
    HwComputeInterface computeInterface;
    const StageVariant* lastComputeVariant;
    // batchCount + 1 of the batch whose heaps hold the compute binding
    // table, samplers and constants (0: none yet).
    uint64_t computeStateBatch;
    uint8_t batchStartByte;
    int32_t batchStartWord;
    uint64_t drawScratch;
    uint8_t maskedControl;
    // Variant keys kept by derived-state validation.
    HwVariantKey vertexKey;
    VariantKey fragmentKey;
    HwVariantKey tessControlKey;
    HwVariantKey tessEvalKey;
    HwVariantKey geometryKey;
    HwStageOutputDescription outputDescription;
    // Set wherever a variant key is written; cleared once the draw-state
    // emitter has selected the variants of the keys in force.
    uint8_t stageKeyChanged;
    // The kernels and variants of the emitter's last variant selection per
    // graphics stage (null kernel: the stage took no part), for the draws
    // that change nothing.
    const StageKernel* selectedKernels[kHwGraphicsStages];
    const StageVariant* selectedVariants[kHwGraphicsStages];
    // Whether the last selection took a geometry or tessellation kernel.
    uint8_t selectedExtraStages;
    // Load-time settings the draws read, taken once per context.
    uint8_t sendStatePerPrimitive;
    uint8_t flushCachesPerPrimitive;
    uint8_t flushBatchPerPrimitive;
    uint8_t finishPerPrimitive;
    // The GLSL stages' variant keys (one record per stage) and what their
    // kernels compile with: made by the first program stage of the context,
    // freed with the context through `releaseStageKernelContext`.
    struct StageKernelContext* stageKernelContext;
    void (*releaseStageKernelContext)(StageKernelContext*);
    uint8_t overrideFlag;
    uint8_t pointRasterFlag;
    uint8_t stateEmittedSinceDraw;
    uint8_t vertexFetchInvalidated;
    uint8_t secondSourceBlend;
    uint32_t attributeModes[34];
    uint32_t vertexAuxBlock[8];
    uint32_t fragmentValueWord;
    uint32_t pushConstantUnits[kHwStages];
    uint32_t tessDefaultLevels[8];
    uint32_t preemptionVertexCount;
    const void* lastIndexBuffer;  // index store of the last index-buffer command
    // The first vertex of the last draw whose start the vertex kernel reads,
    // and the start-dependent-state dirty byte (bit 2: that value changed).
    uint32_t drawStartValue;
    uint8_t startStateDirty;
    // Per graphics stage and texture unit: the stamp of the sampler record
    // whose state the shadow's sampler table holds (0 at creation).
    uint32_t samplerStamps[kHwStages][kStageSlots];
    HwStageBindingTable stageBindings;
    uint32_t draws;         // draws whose primitive reached a batch
    uint32_t droppedDraws;  // draws dropped for lack of room or of a kernel
    // Context-level bookkeeping of the older draw path.
    uint8_t mode;  // 3 until the context is fully built
    uint8_t esContext;
    uint8_t initialized;
    uint8_t pointAntialiasMode;

    // Allocates the shadow and the per-stage blocks, fills the shadow and
    // opens the first batch. False (nothing left allocated) on failure.
    static bool Init(HwContext* hw, GLContext* context);
    static void Destroy(HwContext* hw, GLContext* context);
    static void Release(HwContext* hw) { Destroy(hw, nullptr); }
    // The first state of a context is written by Init.
    static void EmitInitialState(HwContext* /*hw*/, GLContext* /*context*/) {}

    // Batch start, invariant state and pipeline selection.
    static void EmitBatchStartState(HwContext* hw, GLContext* context);
    static void EmitL3Config3D(HwContext* hw, GLContext* context);
    static void EmitL3ConfigCompute(HwContext* hw, GLContext* context);
    static void EmitStateBaseAddress(HwContext* hw, GLContext* context);
    static void EnterRenderPipeline(HwContext* hw, GLContext* context);
    static void EnterComputePipeline(HwContext* hw, GLContext* context, bool force);
    // The dispatch's state: variant, binding table, samplers, constants and
    // interface descriptor. 1 when the dispatch can run, 0 when nothing was
    // written for it.
    static int PrepareComputeDispatch(HwContext* hw, GLContext* context);
    // The walker of the dispatch (direct or indirect) and its flush.
    static void EmitComputeWalker(HwContext* hw, GLContext* context);
    static void SetMaskedControlBits(HwContext* hw, GLContext* context, bool on);
    static void InitEntryBufferLimits(HwContext* hw, GLContext* context);
    static void InitEntryBufferShares(HwContext* hw, GLContext* context);
    // With "ZIV_enableSystemThread" 1 and a system-routine record: the
    // routine's registers, its address and the per-stage debug surfaces.
    static void EmitSystemRoutineSetup(HwContext* hw, GLContext* context);

    // Fence stamps, flushes and submission.
    static void WriteFenceStamp(HwContext* hw, GLContext* context);
    static void WriteBarrierStamp(HwContext* hw, GLContext* context);
    static void WriteStampedStall(HwContext* hw, GLContext* context);
    static void WriteStampAndRegisterLoad(HwContext* hw, GLContext* context);
    static void WriteBatchCounter(HwContext* hw, GLContext* context);
    static void InvalidateReadCaches(HwContext* hw, GLContext* context, bool vertexFetch,
                                     bool constants, bool textures);
    static void EmitInvalidateSequence(HwContext* hw, GLContext* context);
    static void FlushRenderTargetCache(HwContext* hw, GLContext* context);
    static void EmitVertexFetchInvalidate(HwContext* hw, GLContext* context);
    // Vertex buffers are read through the client-array paths, which never
    // let the GPU write them in the same batch: nothing to invalidate.
    static int InvalidateVertexFetchCacheIfWritten(HwContext* /*hw*/, GLContext* /*context*/) {
        return 0;
    }
    static void EmitDepthStall(HwContext* hw, GLContext* context);
    static void ChangeL3Config(HwContext* hw, GLContext* context);
    static void FlushPipelineCaches(HwContext* hw, GLContext* context);
    // 1 on success. With no open batch the start is retried.
    static int SubmitBatch(HwContext* hw, GLContext* context);
    // Submits and emits the whole draw state into the new batch.
    static int SubmitAndReemit(HwContext* hw, GLContext* context);

    // Kernel binds, pipeline configuration and draw-state dispatch.
    static void BindVertexKernel(HwContext* hw, GLContext* context, StageKernel* kernel);
    static void BindTessControlKernel(HwContext* hw, GLContext* context, StageKernel* kernel);
    static void BindTessEvalKernel(HwContext* hw, GLContext* context, StageKernel* kernel);
    static void BindGeometryKernel(HwContext* hw, GLContext* context, StageKernel* kernel);
    static void BindFragmentKernel(HwContext* hw, GLContext* context, StageKernel* kernel);
    // The compute kernel of the next dispatches (a reference is taken; null
    // unbinds); marks the compute stage dirty.
    static void BindComputeKernel(HwContext* hw, GLContext* context, StageKernel* kernel);
    // An image uniform's surface into the stage's binding table: the typed
    // state at `firstSlot` + `slotWord`, the raw state at `secondWord` (each
    // -1: none); graphics program types 0-4, then compute. The binding table
    // is marked dirty when a slot changed; a null surface empties the slots.
    static void BindStageImage(GLContext* context, uint32_t programType,
                               const HwImageBinding* surface, int32_t slotWord, int32_t secondWord,
                               uint32_t firstSlot);
    static void BindComputeImage(GLContext* context, const HwImageBinding* surface,
                                 int32_t slotWord, int32_t secondWord, uint32_t firstSlot);
    static void SetPipelineConfiguration(HwContext* hw, GLContext* context, int32_t configuration);
    // Marks every group dirty, then emits as EmitDirtyState does.
    static bool MarkAllDirtyAndEmit(HwContext* hw, GLContext* context, int32_t topology);
    // Runs the emitter of the configuration (the full one while full state
    // is required). False when the draw must be dropped.
    static bool EmitDirtyState(HwContext* hw, GLContext* context, int32_t topology);
    static void UpdateSetupStageInputs(HwContext* hw);
    static void UpdateFragmentInputOverrideMask(HwContext* hw, GLContext* context);
    static void SetPatchVertexCount(HwContext* hw, uint32_t count);
    static void SetVertexConstantBufferSlot(HwContext* hw, int32_t slot);
    static void SetFragmentConstantBufferSlot(HwContext* hw, int32_t slot);
    static void EmitVertexConstantUpdate(HwContext* hw, GLContext* context, uint32_t reg,
                                         const uint32_t value[4]);
    static void EmitFragmentConstantUpdate(HwContext* hw, GLContext* context, uint32_t reg,
                                           const uint32_t value[4]);
    static void UpdateFragmentOutputFlags(HwContext* hw);
    // Writes the kernel's read range into `target`; without one, unless
    // `skip` is set (or there is no fallback), the fallback's mode and
    // length (+ 1 when nonzero) and the fallback marker. True when the
    // kernel had a read range.
    static bool ApplyStageOutputReadRange(uint32_t* target, const StageProgramInfo& kernel,
                                          const StageProgramInfo* fallback, bool skip);
    static void BuildAttributeSetupEntries(HwContext* hw, GLContext* context);

    // Stage commands and per-stage resources written by the emitters.
    static void EmitIndexBuffer(HwContext* hw, GLContext* context);
    static void EmitStreamOutputBuffers(HwContext* hw, GLContext* context, uint32_t mask);
    static void EmitStreamOutputState(HwContext* hw, GLContext* context);
    static void EmitEntryBufferAllocation(HwContext* hw, GLContext* context,
                                          const StageVariant* vertex,
                                          const StageVariant* tessControl,
                                          const StageVariant* tessEval,
                                          const StageVariant* geometry);
    static void EmitTessControlStage(HwContext* hw, GLContext* context, StageKernel* kernel,
                                     StageVariant* variant);
    static void EmitTessEvalStage(HwContext* hw, GLContext* context, StageKernel* kernel,
                                  StageVariant* variant);
    static void EmitGeometryStage(HwContext* hw, GLContext* context, StageKernel* kernel,
                                  StageVariant* variant);
};

// Stores a three-word record as entry `index` of the stage's binding
// records; a program type above 5 or an index past the table stores nothing.
void StoreStageBindingEntry(HwStageBindingTable* table, uint32_t programType, uint32_t index,
                            const uint32_t record[3]);
// Marks the bound fragment kernel's state to be sent again, as binding it
// does, and flags the constants of every stage of the current program as
// changed so that they are sent again too.
void RebindFragmentKernel(GLContext* context);

// Clears the record and sets the initial mode byte to 3.
void InitHwContextEarly(HwContext* hw);
// Sets the dirty bytes A to H and the word of byte I to all ones.
void MarkAllHwStateDirty(HwContext* hw);
// Dirty state of a new batch: every group, slot masks, full state required.
void MarkHwStateDirtyForNewBatch(HwContext* hw);
// The GPU class of the device record.
int32_t HwGpuClass(const HardwareFeatureRecord& features);
