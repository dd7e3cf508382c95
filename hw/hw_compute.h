// Compute work of the hardware layer: switching the GPU between its 3D and
// compute pipelines, the compute variant's descriptor block, the dispatch
// preparation (binding table, samplers, constants, interface descriptor) and
// the walker.
#pragma once

#include <cstdint>

#include "hw/hw_state_shadow.h"

struct GLContext;
struct HwContext;
struct StageVariant;

// Commands of a dispatch start as copies of their templates
// (CommandTemplates()); the predicate command carries its operation in the
// low byte. The draw path appends the arbitration check word directly.
inline constexpr uint32_t kCmdComputeWalkerWords = 11;
inline constexpr uint32_t kCmdArbitrationCheck = 0x02800000;
inline constexpr uint32_t kWalkerPredicateEnable = 1u << 8;
inline constexpr uint32_t kWalkerIndirect = 1u << 10;
// Group-count registers an indirect dispatch loads, and the registers the
// predicated form tests.
inline constexpr uint32_t kRegDispatchX = 0x2500;
inline constexpr uint32_t kRegDispatchY = 0x2504;
inline constexpr uint32_t kRegDispatchZ = 0x2508;
inline constexpr uint32_t kRegPredicateSource = 0x2400;
inline constexpr uint32_t kRegPredicateSourceHigh = 0x2408;
inline constexpr uint32_t kRegPredicateResult = 0x2418;

// Compute dirty byte and interface word.
inline constexpr uint8_t kComputeDirtyKernel = 1u << 1;
inline constexpr uint8_t kComputeDirtySurfaces = 1u << 4;
inline constexpr uint8_t kComputeDirtySamplers = 1u << 5;
inline constexpr uint32_t kComputeInterfaceIndirect = 1u << 0;
inline constexpr uint32_t kComputeInterfaceExtraBlock = 1u << 1;

// Binding-table plan of the compute stage: images 0-15, textures 16 + unit,
// buffers 40 + slot.
inline constexpr int kComputeBindingTextures = 16;
inline constexpr int kComputeBindingBuffers = 40;
inline constexpr int kComputeBindingEntries = 56;

// Usage codes of the compute stage's relocations.
inline constexpr uint32_t kUsageComputeKernel = 289;
inline constexpr uint32_t kUsageComputeScratch = 290;
inline constexpr uint32_t kUsageComputeBuffer = 291;
inline constexpr uint32_t kUsageComputeImage = 306;
inline constexpr uint32_t kUsageComputeTexture = 1050;

// What a compiled compute program tells the dispatch besides its code.
struct ComputeProgramInfo {
    // Program information words by number; the descriptor reads 73-97 (85
    // is the per-thread scratch size in bytes, 97 the shared memory size).
    uint32_t words[98];
    uint32_t simdWidth;  // compiled width code: 0 SIMD8, 1 SIMD16, 2 SIMD32
    uint32_t groupSize;  // invocations per work group
    const uint8_t* constantData;
    uint32_t constantBytes;
    // Work-group-count slots in the constant data: count, the distance
    // between them and the first one's place, both in 32-byte units.
    uint32_t groupCountSlots;
    uint32_t groupCountSlotStride;
    uint32_t groupCountFirstSlot;
};

// The compute interface record: the variant key word, the extra block it
// may carry and the descriptor block copied into the key.
struct HwComputeInterface {
    uint32_t word;
    uint8_t extra[32];
    uint8_t descriptor[192];
};

// The compute stage's binding state, kept by the hardware context.
struct HwComputeBlock {
    uint32_t bindingTable[kComputeBindingEntries];
    uint32_t imageMask;    // image slots whose surfaces are written
    uint32_t samplerMask;  // texture units bound for the stage
    uint32_t bufferMask;   // buffer slots whose surfaces are written
    HwSurfaceRecord images[kStageSecondSlots];
    HwTextureSlot textures[kStageSlots];
    HwSurfaceRecord buffers[kStageSlots];
    HwSurfaceRecord indirect;  // the dispatch-indirect buffer's surface
    uint8_t indirectPresent;
    uint32_t samplerStates[kStageSlots][4];
    uint32_t borderColors[kStageSlots][4];
    uint32_t samplerStateOffset;
    uint32_t bindingTableOffset;
    uint32_t indirectMarker;  // written into the group-count slots of an indirect dispatch
    // Per-dispatch counters.
    uint32_t surfacesWritten;
    uint32_t samplersWritten;
};

// The draw state a pipeline switch invalidates.
struct HwPipelineState {
    uint32_t cachedDrawWords[2];  // start values 0
    int32_t cachedStateWords[3];  // -1: emit again at the next draw
    uint8_t cachedStateStale;     // 1: the words above must be emitted again
};

// The variant's compute-state command and interface descriptor from its
// program information, with its scratch buffer; false when the scratch
// allocation fails.
bool BuildComputeDescriptor(GLContext* context, StageVariant* variant);
// The per-thread scratch code of the compute-state command for S bytes.
uint32_t ComputeScratchCode(uint32_t bytes, bool doubling, bool minimum);
// The scratch buffer's size for S bytes per thread and its mode bits.
uint64_t ComputeScratchBufferSize(uint32_t bytes, bool minimum, bool large, int32_t gpuClass,
                                  uint32_t* mode);
// The walker's fields from the compiled width and the group size.
void FillComputeWalker(uint32_t* walker, uint32_t simdWidth, uint32_t groupSize);
// The draw state the pipeline switch invalidated is emitted again.
void ResetCachedDrawState(HwContext* hw);
