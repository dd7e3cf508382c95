// Register and synchronisation commands with their relocations, the L3
// cache configurations and the process-wide command templates whose
// cache-policy fields are set once per device.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

struct GLContext;
struct OsBuffer;
class GpuResource;

// The address-space select bit of the memory-interface command headers.
inline constexpr uint32_t kAddressSpaceSelect = 1u << 22;
// A memory-interface header with the address-space bit the device answers.
constexpr uint32_t WithAddressSpace(uint32_t header, uint32_t bit) {
    return (header & ~kAddressSpaceSelect) | bit;
}
inline constexpr uint32_t kEncoderUsage = 1190;
inline constexpr int kL3ConfigCount = 29;

// The answers of the device workaround queries, asked once per process.
struct WorkaroundAnswers {
    uint32_t globalStampBit;  // kind 15 value 1, in bit 24
    uint32_t globalLoadBit;   // kind 6 value 1, in bit 22
    uint32_t globalImmBit;    // kind 11, in bit 22
    uint32_t globalStoreBit;  // kind 13, in bit 22
};
const WorkaroundAnswers& GetWorkaroundAnswers();

struct L3ConfigRow {
    uint32_t reg0xB020;
    uint32_t reg0xB024;
};
const L3ConfigRow& L3Config(int index);
// The value of register 0xB010 for a row.
uint32_t L3FirstRegisterValue(int index, bool alternateL3);

struct L3ConfigChoice {
    int32_t index3d;
    int32_t indexDataCache;
    int32_t indexCompute;
};
// The process-wide indices, rewritten at every hardware-context set-up.
L3ConfigChoice& ChosenL3Configs();
void ChooseL3Config3D(int32_t override3d, int32_t overrideDataCache, int32_t gpuClass);
void ChooseL3ConfigCompute(int32_t overrideCompute, int32_t gpuClass);
uint32_t GetL3EntryBufferSize(int32_t gpuClass, int32_t index);

// Push-constant allocation per pipeline configuration (0 vertex and pixel,
// 1 with geometry, 2 with tessellation, 3 with both): five two-dword
// commands, vertex, tessellation control, tessellation evaluation, geometry,
// pixel; dword 1 holds the offset in bits 19-16 and the size in bits 4-0.
inline constexpr int kPushConstantConfigurations = 4;
using PushConstantAllocationRow = uint32_t[5][2];
struct PushConstantAllocationTable {
    uint32_t rowCount;
    const PushConstantAllocationRow* rows;
};
const PushConstantAllocationTable& PushConstantAllocations();

// The surface-format capability table, 512 four-byte entries indexed by the
// hardware surface-format number.
struct SurfaceFormatCapabilityDescriptor {
    uint64_t entryCount;
    uint32_t* entries;
};
const SurfaceFormatCapabilityDescriptor& SurfaceFormatCapabilities();

// One ready-made record per GPU command and per hardware state record, laid
// out as the GPU reads it. Emitters copy a record and patch the copy; only
// the cache-control rewrite writes into the records after load. Per-stage
// arrays are indexed vertex, geometry, fragment, tessellation control,
// tessellation evaluation (the kHwStage order).
struct HwCommandTemplates {
    // 3D state, opcode 0.
    uint32_t depthClearValue[3];
    uint32_t depthBuffer[7];
    uint32_t stencilBuffer[3];
    uint32_t hizBuffer[3];
    uint32_t vertexBuffers[133];
    uint32_t vertexBuffersHeader[1];
    uint32_t vertexElements[69];
    uint32_t vertexElementsHeader[1];
    uint32_t indexBuffer[3];
    uint32_t vertexFetchControl[2];
    uint32_t colorCalcStatePointer[2];
    uint32_t scissorStatePointer[2];
    uint32_t vertexStage[6];
    uint32_t geometryStage[7];
    uint32_t clip[4];
    uint32_t setup[7];
    uint32_t windower[3];
    uint32_t stageConstants[5][7];
    uint32_t sampleMask[2];
    uint32_t sampleMaskInternal[2];
    uint32_t tessControlStage[7];
    uint32_t tessellator[4];
    uint32_t tessEvalStage[6];
    uint32_t streamOutputState[3];
    uint32_t setupBackEnd[14];
    uint32_t pixelStage[8];
    uint32_t clipViewportPointer[2];
    uint32_t colorCalcViewportPointer[2];
    uint32_t blendStatePointer[2];
    uint32_t depthStencilStatePointer[2];
    uint32_t bindingTablePointer[5][2];
    uint32_t samplerStatePointer[5][2];
    uint32_t vertexDataAllocation[4][2];  // vertex, tess control, tess eval, geometry
    uint32_t gatherConstant[5][3];
    uint32_t floatConstantUpload[2][2];  // vertex, pixel
    uint32_t constantValidMask[2][10];
    uint32_t activeConstantGeneration[2][2];
    uint32_t bindingTableEdit[5][3];
    uint32_t stateCommand4F[2];
    uint32_t stateCommand50[5];
    uint32_t attributeSwizzle[11];
    // 3D state, opcode 1.
    uint32_t drawingRectangle[4];
    uint32_t polygonStippleOffset[2];
    uint32_t polygonStipplePattern[33];
    uint32_t lineStipple[3];
    uint32_t antialiasedLine[3];
    uint32_t streamOutputVertexIndex[4][4];
    uint32_t multisample[4];
    uint32_t stateCommand7911[2];
    uint32_t pushConstantAllocation[5][2];
    uint32_t streamOutputDeclarations[259];
    uint32_t streamOutputBuffer[4];
    // Pipeline control.
    uint32_t stateBaseAddress[10];
    uint32_t systemRoutinePointer[2];
    uint32_t pipelineSelect3D[1];
    uint32_t pipelineSelectCompute[1];
    uint32_t vertexFetchStatistics[1];
    uint32_t pipelineSync[5];
    uint32_t primitive[7];
    // Compute and media.
    uint32_t computeFrontEnd[8];
    uint32_t computeConstantLoad[4];
    uint32_t computeDescriptorLoad[4];
    uint32_t computeStateFlush[2];
    uint32_t computeWalker[11];
    // Memory interface.
    uint32_t storeImmediate1[4];
    uint32_t storeImmediate2[5];
    uint32_t loadRegisterImmediate[3];
    uint32_t storeRegisterToMemory[3];
    uint32_t counterReport[3];
    uint32_t loadRegisterFromMemory[3];
    uint32_t singleDword05[1];
    uint32_t singleDword0C[1];
    uint32_t singleDword0D[1];
    // Register 0xB010 of the partition configuration: [0] without, [1] with
    // the device's workaround flag 0x20.
    uint32_t partitionRegister[2];
    // State records.
    uint32_t bufferSurface[8];
    uint32_t generalSurfaceA[8];
    uint32_t generalSurfaceB[8];
    uint32_t batchSurface[8];
    uint32_t builderSurfaces[5][8];
    uint32_t vertexBufferEntry;
    uint32_t samplerState[4];
    uint32_t blendState[8][2];
    uint32_t blendStateSingle[2];
    float clipViewport[16];
    float colorCalcViewport[2];
    uint32_t scissorRect[2];
    uint32_t depthStencilState[3];
    uint32_t colorCalcState[6];
    uint32_t computeDescriptor[8];
};
const HwCommandTemplates& CommandTemplates();
// Copies a command template whole, for the caller to patch the copy.
template <std::size_t N>
void CopyCommand(uint32_t (&copy)[N], const uint32_t (&from)[N]) {
    std::memcpy(copy, from, sizeof(copy));
}
// The pipeline-sync template's dword 1, the base of every sync's flags.
inline uint32_t PipelineSyncDefaults() {
    return CommandTemplates().pipelineSync[1];
}
// A pipeline-sync command from its template with `dword1` and the post-sync
// data `value` (dwords 3-4); the address (dword 2) stays 0.
inline void PipelineSyncWords(uint32_t (&words)[5], uint32_t dword1, uint64_t value = 0) {
    CopyCommand(words, CommandTemplates().pipelineSync);
    words[1] = dword1;
    words[3] = static_cast<uint32_t>(value);
    words[4] = static_cast<uint32_t>(value >> 32);
}
// The vertex-fetch statistics command from its template (counting off),
// with bit 0 set on the copy when the pipeline statistics count again.
inline uint32_t VertexFetchStatisticsCommand(bool counting) {
    return CommandTemplates().vertexFetchStatistics[0] | (counting ? 1u : 0u);
}
// Writes the cache-control values of usages 34, 35, 36, 37, 38, 39, 40 and
// 30 (in that order) into the templates and clears the fields of the
// depth, stencil, stream-output, index and vertex-buffer commands and of the
// buffer and general surfaces. Only the first call writes: the values
// depend only on the process-wide hardware information, and later calls
// must not write words that emitters on other threads read.
void ApplyTemplateCacheControl(const uint32_t policies[8]);

void GetStampWriteDomains(uint32_t* readDomain, uint32_t* writeDomain);

// Encoders: each appends its command to the context's batch; the callers
// have reserved the room.
void EmitPipelineSyncWrite(GLContext* context, OsBuffer* target, uint32_t offset, uint64_t value);

// Pipeline-sync dword 1 bits of the post-sync writes.
inline constexpr uint32_t kPipeSyncStreamerStall = 1u << 20;
inline constexpr uint32_t kPipeSyncWriteData = 1u << 14;
inline constexpr uint32_t kPipeSyncWriteDepthCount = 2u << 14;
inline constexpr uint32_t kPipeSyncWriteTimestamp = 3u << 14;
inline constexpr uint32_t kPipeSyncDepthStall = 1u << 13;
// A pipeline-sync command with `flags` in dword 1 (the post-sync operation
// among them) and the global-address bit of the device, whose post-sync
// write goes to `target` at `offset`; dwords 3-4 hold `value`.
void EmitPipelineSyncPostSync(GLContext* context, OsBuffer* target, uint32_t offset, uint32_t flags,
                              uint64_t value);
// The command-streamer stall sequence: the stamped stall (and its register
// load) on devices that stamp their stalls, then a stall at the pixel
// scoreboard with vertex-fetch invalidation; both restart the every-fourth
// count.
void EmitCommandStreamerStall(GLContext* context);
void EmitStoreRegisterToBuffer(GLContext* context, OsBuffer* target, uint32_t reg, uint32_t offset);
void EmitStoreRegister64ToBuffer(GLContext* context, OsBuffer* target, uint32_t reg,
                                 uint32_t offset);
void EmitLoadRegisterFromBuffer(GLContext* context, OsBuffer* source, uint32_t reg, uint32_t offset,
                                uint32_t usage);
void EmitLoadRegisterImmediate(GLContext* context, uint32_t reg, uint32_t value);
void EmitScoreboardStall(GLContext* context);

void* MapResourceForRead(GLContext* context, OsBuffer* buffer);
void UnmapResource(GLContext* context, OsBuffer* buffer);

struct HardwareFeatureRecord;
// On devices with the extra-surface-formats flag, 25 formats of the
// surface-format capability table become supported.
void EnableExtraSurfaceFormats(const HardwareFeatureRecord& features);
