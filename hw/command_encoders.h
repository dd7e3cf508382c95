// Register and synchronisation commands with their relocations, the L3
// cache configurations and the process-wide command templates whose
// cache-policy fields are set once per device.
#pragma once

#include <cstdint>

struct GLContext;
struct OsBuffer;
class GpuResource;

inline constexpr uint32_t kCmdRegisterImmediate = 0x11000001;
inline constexpr uint32_t kCmdRegisterFromMemory = 0x14C00001;
inline constexpr uint32_t kCmdRegisterToMemory = 0x12000001;
inline constexpr uint32_t kCmdMemoryImmediate64 = 0x10400003;
inline constexpr uint32_t kCmdPipelineSync = 0x7A000003;
inline constexpr uint32_t kPipelineSyncTemplate = 0x01000000;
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

// Command templates whose cache-policy fields follow the device.
struct HwCommandTemplates {
    uint32_t stateBaseAddress[10];
    uint32_t hizBuffer[3];
    uint32_t pushConstantDword3;
    uint32_t depthBuffer[7];
    uint32_t stencilBuffer[3];
    uint32_t streamOutputBuffer[4];
    uint32_t indexBuffer[3];
    uint32_t nullSurface[8];
};
const HwCommandTemplates& CommandTemplates();
// The values of usages 34, 35, 36, 37, 38, 39, 40 and 30, in that order.
void ApplyCachePoliciesToTemplates(const uint32_t policies[8]);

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
