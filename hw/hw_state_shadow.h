// The software copy of the GPU's 3D state, kept as ready-made command
// images that the draw-state emitters copy into batches, and the dirty bits
// that say which images changed since they were last written.
#pragma once

#include <cstdint>

struct OsBuffer;
class GpuResource;

// Per-stage arrays are indexed vertex 0, geometry 1, fragment 2,
// tessellation control 3, tessellation evaluation 4, compute 5.
enum HwStage : int {
    kHwStageVertex = 0,
    kHwStageGeometry = 1,
    kHwStageFragment = 2,
    kHwStageTessControl = 3,
    kHwStageTessEval = 4,
    kHwStageCompute = 5,
};
inline constexpr int kHwGraphicsStages = 5;
inline constexpr int kHwStages = 6;

// Dirty bit X.n of bytes A to H: bit 8 x (X - 'A') + n of the dirty word.
constexpr uint64_t HwDirty(char byte, int bit) {
    return uint64_t{1} << ((byte - 'A') * 8 + bit);
}
inline constexpr uint64_t kHwDirtyAllBytes = ~uint64_t{0};
inline constexpr uint64_t kHwFullStateRequired = HwDirty('H', 7);
// Byte I (the low byte of its own 64-bit word).
inline constexpr uint64_t kHwDirtyL3Config = 1u << 0;
inline constexpr uint64_t kHwDirtyStreamOutputEnable = 1u << 1;
inline constexpr uint64_t kHwDirtyStreamOutputDeclarations = 1u << 2;
inline constexpr uint64_t kHwDirtyStreamOutputBuffers = 0xFu << 3;  // I.3-I.6

// Names of the groups the draw path and the state updaters use.
inline constexpr uint64_t kHwDirtyEntryBufferAll =
    HwDirty('A', 0) | HwDirty('A', 1) | HwDirty('A', 2) | HwDirty('A', 3);
inline constexpr uint64_t kHwDirtyDrawingRectangle = HwDirty('A', 5);
inline constexpr uint64_t kHwDirtyVertexBuffers = HwDirty('A', 6);
inline constexpr uint64_t kHwDirtyIndexBuffer = HwDirty('A', 7);
inline constexpr uint64_t kHwDirtyVertexElements = HwDirty('B', 0);
inline constexpr uint64_t kHwDirtyVertexShader = HwDirty('B', 1);
inline constexpr uint64_t kHwDirtyTessControlStage = HwDirty('B', 2);
inline constexpr uint64_t kHwDirtyTessEvalStage = HwDirty('B', 4);
inline constexpr uint64_t kHwDirtyGeometryStage = HwDirty('B', 5);
inline constexpr uint64_t kHwDirtyStreamOutput = HwDirty('B', 6);
inline constexpr uint64_t kHwDirtyClip = HwDirty('B', 7);
inline constexpr uint64_t kHwDirtySetup = HwDirty('C', 0);
inline constexpr uint64_t kHwDirtyAttributeSetup = HwDirty('C', 1);
inline constexpr uint64_t kHwDirtyFragmentShader = HwDirty('C', 2);
inline constexpr uint64_t kHwDirtyWindower = HwDirty('C', 3);
inline constexpr uint64_t kHwDirtyPushConstantPartition = HwDirty('C', 4);
inline constexpr uint64_t kHwDirtyPushConstantsAll =
    HwDirty('C', 5) | HwDirty('C', 6) | HwDirty('C', 7) | HwDirty('D', 0) | HwDirty('D', 1);
inline constexpr uint64_t kHwDirtyColorCalcViewports = HwDirty('E', 5);
inline constexpr uint64_t kHwDirtyViewports = HwDirty('E', 4);
inline constexpr uint64_t kHwDirtyScissors = HwDirty('E', 6);
inline constexpr uint64_t kHwDirtyColorCalcState = HwDirty('E', 7);
inline constexpr uint64_t kHwDirtyDepthStencilState = HwDirty('F', 0);
inline constexpr uint64_t kHwDirtyBlendState = HwDirty('F', 1);
inline constexpr uint64_t kHwDirtyDepthBuffers = HwDirty('F', 2) | HwDirty('F', 3);
inline constexpr uint64_t kHwDirtyAaLine = HwDirty('F', 6);
inline constexpr uint64_t kHwDirtySampleMask = HwDirty('G', 0);
inline constexpr uint64_t kHwDirtyMultisample = HwDirty('G', 1);
inline constexpr uint64_t kHwDirtyLineStipple = HwDirty('G', 3);
inline constexpr uint64_t kHwDirtyPolygonStippleOffset = HwDirty('G', 4);
inline constexpr uint64_t kHwDirtyPolygonStipple = HwDirty('G', 5);
// Groups the fixed-function refreshers of derived-state validation mark.
inline constexpr uint64_t kHwDirtyFog = kHwDirtyWindower;
inline constexpr uint64_t kHwDirtyPointSprite = kHwDirtyAttributeSetup;
inline constexpr uint64_t kHwDirtyPointSize = kHwDirtySetup;
inline constexpr uint64_t kHwDirtyDepthOffset = kHwDirtySetup;

// Binding-table slot plan.
inline constexpr int kBindingSlotBuffers = 0;
inline constexpr int kBindingSlotTextures = 16;
inline constexpr int kBindingSlotRenderTargets = 32;
inline constexpr int kBindingSlotImages = 40;
inline constexpr int kBindingTableEntries = 256;
inline constexpr int kStageSlots = 16;
// The second surface slot range of a stage: image units and the buffer
// bindings placed after the program's own entries.
inline constexpr int kStageSecondSlots = 32;

// A prepared 32-byte surface state with the storage it points at: the
// offset into that storage (word A), the resource owning it and word B (a
// buffer store's or image binding's stamp, so that a change of storage binds
// the slot again).
struct HwSurfaceRecord {
    uint32_t state[8];
    uint32_t delta;
    OsBuffer* buffer;
    GpuResource* resource;
    uint32_t wordB;
};

// A texture unit's binding for the surface writers, with what it was taken
// from: the texture, the stamp of its surface states and the sampler's sRGB
// decode flag.
struct HwTextureSlot {
    OsBuffer* buffer;       // the texture's storage (null: none)
    const uint32_t* state;  // its 32-byte surface state
    OsBuffer* auxBuffer;    // the auxiliary buffer dword 6 points at
    const void* texture;
    uint32_t surfaceStamp;
    uint8_t decode;
};

// Fragment-stage unit masks (bit u: unit u) the shadow-compare key reads.
struct HwFragmentUnitMasks {
    uint32_t depth24;         // surface format 0xD9 or 0xE1
    uint32_t singleLevel;     // level count field of exactly 1
    uint32_t shadowCompare;   // a compare the hardware shadow test can take
    uint32_t noMipmap;        // among those, without mipmapping
    uint32_t linear;          // among those, linear minification
    uint32_t planar;          // textures with plane surface states
    uint32_t compareIndex[kStageSlots];
};

// The push-constant space partition: five allocation commands.
struct PushConstantPartition {
    uint32_t count;
    uint32_t commands[10];
};

struct HwStateShadow {
    uint32_t registerImages[5][4];  // 16-byte slots; 1-3 hold the L3 registers
    uint32_t entryBufferAlloc[4][4];
    uint32_t stateBaseAddress[10];
    uint32_t drawingRectangle[4];
    uint32_t indexBuffer[3];
    uint32_t streamOutput[3];
    uint32_t clip[4];
    uint32_t setup[7];
    uint32_t attributeSetup[14];
    uint32_t windower[3];
    uint32_t windowerFollow;
    const PushConstantPartition* partition;
    uint32_t pushConstants[kHwGraphicsStages][7];
    uint32_t bindingTablePointers[kHwGraphicsStages][2];
    uint32_t bindingTableEdit[kHwGraphicsStages][2];
    uint32_t bindingTables[kHwGraphicsStages][kBindingTableEntries];
    uint32_t bufferSlotMask[kHwStages];
    uint32_t imageSlotMask[kHwStages];
    uint32_t rebuildCount[kHwStages];
    uint32_t textureSlotMask[kHwStages];
    HwTextureSlot textures[kHwGraphicsStages][kStageSlots];
    uint32_t texturesWithSurface[kHwStages];  // units given a real surface
    HwFragmentUnitMasks fragmentUnits;
    HwSurfaceRecord buffers[kHwGraphicsStages][kStageSlots];
    HwSurfaceRecord images[kHwGraphicsStages][kStageSecondSlots];
    uint8_t gatherPreceding;
    // Per-stage pool records; the first word holds the debug-surface entry.
    uint32_t poolRecords[kHwStages];
    int32_t constantBufferSlot[2];  // vertex, fragment (-1 none)
    uint32_t constantBufferSurface[2][8];
    uint32_t immediateConstant[2][6];
    uint32_t samplerPointers[kHwGraphicsStages][2];
    uint32_t samplerStates[kHwGraphicsStages][kStageSlots][4];
    uint32_t borderColors[kHwGraphicsStages][kStageSlots][4];
    uint32_t samplerMask[kHwGraphicsStages];
    uint32_t viewportCount;
    uint32_t viewportPointer[2];
    float clipViewports[16][16];
    uint32_t colorCalcViewportPointer[2];
    float colorCalcViewports[16][2];
    uint32_t scissorPointer[2];
    uint32_t scissors[16][2];
    uint32_t colorCalcPointer[2];
    uint32_t colorCalcState[6];
    uint32_t depthStencilPointer[2];
    uint32_t depthStencilState[3];
    uint32_t blendPointer[2];
    uint32_t blendState[8][2];
    uint32_t depthBuffer[7];
    uint32_t stencilBuffer[3];
    uint32_t hizBuffer[3];
    uint32_t aaLine[3];
    uint32_t cmd790B[4][4];
    uint32_t cmd7911[2];
    uint32_t sampleMask[2];
    uint32_t multisample[4][4];  // current, 1, 4 and 8 samples
    uint32_t vertexFetchStatistics;
    uint32_t cutIndex[2];
    uint32_t lineStipple[3];
    uint32_t polygonStippleOffset[2];
    uint32_t polygonStipple[33];
    uint32_t cmd7850[5];
    uint16_t identitySwizzle[20];
    uint32_t cmd784F[3];
    int32_t gpuClass;
    uint32_t register7008[3];
    uint32_t streamOutputDeclarations[3 + 2 * 129];  // header and 129 entries
    // The declarations count their registers from the vertex entry's start
    // (read offset 0) rather than after its header and position.
    uint8_t streamOutputFromEntryStart;
    // A program's declarations follow the clip distances the vertex header
    // carries: their registers past the header pair are shifted by the
    // two registers of the distances (`streamOutputRegisterShift`, 0 or 2)
    // while the bound kernels write them.
    uint8_t streamOutputFollowsClipDistances;
    uint8_t streamOutputRegisterShift;
    uint32_t streamOutputBuffers[4][4];
    uint32_t entryBufferLimits[20];
    uint32_t entryBufferShares[16];
    uint32_t primitiveImages[3][7];
    uint64_t primitiveTotals[2];
    uint8_t batchStartMark;
    uint8_t depthWriteSummary[6];
    int32_t l3ConfigIndex;
    uint32_t geometryEnabled;
    uint32_t lastFragmentThreadLimit;
    uint8_t renderTargetFlag;
    uint32_t renderTargetRegister[3];
    uint32_t register0xB034[3];
    uint32_t fragmentValueBlock[8];
    uint32_t rasterMaskBlock[8];
    uint32_t targetMasks[5];  // render-target masks A-E of the fragment output flags
    uint32_t targetKinds[8];
    // Packed user clip planes (16 bytes each) and their 32-byte unit count.
    float clipPlanes[8][4];
    uint32_t clipPlaneUnits;
    // Fields the hardware draw path keeps with the shadow.
    uint32_t restartEnabled;  // hardware primitive restart in effect
    uint32_t restartValue;
    uint32_t rasterFlags;  // bit 5 fixed-function fog
    uint32_t pointSizeFixed;
    uint32_t depthOffsetEnables;
    uint32_t pointSpriteWord;
};

// Fills the shadow with the values every context starts with.
void InitHwStateShadow(HwStateShadow* shadow, int32_t gpuClass, int32_t l3Index);
// The partition of the vertex and fragment stages, 8 units each.
const PushConstantPartition& DefaultPushConstantPartition();
