#include "hw/command_encoders.h"

#include <cstring>

#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/texture/surface_format_descriptors.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "hw/relocated_address.h"
#include "os/hardware_feature_record.h"
#include "os/hardware_info.h"
#include "os/os_buffer.h"
#include "os/os_device.h"

namespace {

constexpr L3ConfigRow kL3Rows[kL3ConfigCount] = {
#include "hw/l3_config_table.inc"
};

HwCommandTemplates MakeTemplates() {
    HwCommandTemplates t{};
    t.stateBaseAddress[0] = 0x61010008;
    // Modify enables, except the surface-state base's: the submission's own
    // state base address sets that one.
    for (int i = 1; i < 10; ++i) t.stateBaseAddress[i] = i == 2 ? 0 : 1;
    t.hizBuffer[0] = 0x78070001;
    t.hizBuffer[1] = 0x04000000;
    t.pushConstantDword3 = 3;
    t.depthBuffer[0] = 0x78050005;
    t.depthBuffer[1] = 0xE00C0000;
    t.depthBuffer[4] = 2;
    t.stencilBuffer[0] = 0x78060001;
    t.stencilBuffer[1] = 0x04000000;
    t.streamOutputBuffer[0] = 0x79180002;
    t.streamOutputBuffer[1] = 0x06000000;
    t.indexBuffer[0] = 0x780A3001;
    const uint32_t nullSurface[8] = {0xE31D0000, 0, 0, 0, 0, 0x00030000, 0, 0};
    std::memcpy(t.nullSurface, nullSurface, sizeof(nullSurface));
    return t;
}

HwCommandTemplates g_templates = MakeTemplates();
L3ConfigChoice g_l3 = {-1, -1, -1};

uint32_t SetField(uint32_t word, int low, int bits, uint32_t value) {
    const uint32_t mask = ((1u << bits) - 1) << low;
    return (word & ~mask) | ((value << low) & mask);
}

// Appends the words; the offset of the first is returned through `at`.
uint32_t* Append(GLContext* context, const uint32_t* words, uint32_t count, uint32_t* at) {
    BatchBuffer* batch = Batch(context);
    *at = BatchBuffer::WriteOffset(batch);
    uint8_t* dest = BatchBuffer::Reserve(batch, count * 4);
    if (dest == nullptr) return nullptr;
    std::memcpy(dest, words, count * 4);
    return reinterpret_cast<uint32_t*>(dest);
}

}  // namespace

const WorkaroundAnswers& GetWorkaroundAnswers() {
    static const WorkaroundAnswers answers = [] {
        WorkaroundAnswers a{};
        a.globalStampBit = QueryHardwareWorkaround(1, 15, nullptr) ? 1u << 24 : 0;
        a.globalLoadBit = QueryHardwareWorkaround(1, 6, nullptr) ? 1u << 22 : 0;
        a.globalImmBit = QueryHardwareWorkaround(1, 11, nullptr) ? 1u << 22 : 0;
        a.globalStoreBit = QueryHardwareWorkaround(1, 13, nullptr) ? 1u << 22 : 0;
        return a;
    }();
    return answers;
}

const L3ConfigRow& L3Config(int index) {
    if (index < 0 || index >= kL3ConfigCount) index = 0;
    return kL3Rows[index];
}

uint32_t L3FirstRegisterValue(int index, bool alternateL3) {
    if (GetBoolSetting(Setting::ZIV_L3SQCReg1OverrideEnable)) {
        return static_cast<uint32_t>(GetIntSetting(Setting::ZIV_L3SQCReg1Override));
    }
    uint32_t value = alternateL3 ? 0x00E20000 : 0x00730000;
    if ((L3Config(index).reg0xB020 & (0x3Fu << 21)) == 0) value |= 1u << 24;
    return value;
}

L3ConfigChoice& ChosenL3Configs() {
    return g_l3;
}

void ChooseL3Config3D(int32_t o3d, int32_t odc, int32_t gt) {
    const auto pick = [gt](int32_t o, int32_t c2, int32_t c3, int32_t other) {
        if (static_cast<uint32_t>(o) <= 28) return o;
        return gt == 2 ? c2 : gt == 3 ? c3 : other;
    };
    g_l3.index3d = pick(o3d, 22, 12, 7);
    g_l3.indexDataCache = pick(odc, 22, 11, 1);
}

void ChooseL3ConfigCompute(int32_t oc, int32_t gt) {
    g_l3.indexCompute = static_cast<uint32_t>(oc) <= 28 ? oc : (gt == 2 || gt == 3) ? 18 : 14;
}

uint32_t GetL3EntryBufferSize(int32_t gt, int32_t index) {
    static constexpr uint32_t kMultiplier[4] = {4, 8, 2, 4};
    const uint32_t v = L3Config(index).reg0xB020;
    const uint32_t m = kMultiplier[gt >= 0 && gt < 4 ? gt : 0];
    return ((v & 0xFF) >> 1 & 0x3F) * m * 1024;
}

const HwCommandTemplates& CommandTemplates() {
    return g_templates;
}

void ApplyCachePoliciesToTemplates(const uint32_t p[8]) {
    // p: usages 34, 35, 36, 37, 38, 39, 40, 30. Fields are replaced.
    uint32_t* sba = g_templates.stateBaseAddress;
    sba[1] = SetField(sba[1], 4, 3, p[3]);
    sba[1] = SetField(sba[1], 8, 3, p[2]);
    sba[2] = SetField(sba[2], 8, 3, p[0]);
    sba[3] = SetField(sba[3], 8, 3, p[1]);
    sba[4] = SetField(sba[4], 8, 3, p[4]);
    sba[5] = SetField(sba[5], 8, 3, p[5]);
    g_templates.hizBuffer[1] = SetField(g_templates.hizBuffer[1], 25, 3, p[6]);
    g_templates.pushConstantDword3 = SetField(g_templates.pushConstantDword3, 0, 3, p[7]);
    g_templates.depthBuffer[4] = SetField(g_templates.depthBuffer[4], 0, 3, 0);
    g_templates.stencilBuffer[1] = SetField(g_templates.stencilBuffer[1], 25, 3, 0);
    g_templates.streamOutputBuffer[1] = SetField(g_templates.streamOutputBuffer[1], 25, 3, 0);
    g_templates.indexBuffer[0] = SetField(g_templates.indexBuffer[0], 12, 3, 0);
    g_templates.nullSurface[5] = SetField(g_templates.nullSurface[5], 16, 3, 0);
}

void GetStampWriteDomains(uint32_t* readDomain, uint32_t* writeDomain) {
    *readDomain = kDomainRender;
    *writeDomain = kDomainRender;
}

void EmitPipelineSyncWrite(GLContext* context, OsBuffer* target, uint32_t offset, uint64_t value) {
    EmitPipelineSyncPostSync(context, target, offset, kPipeSyncWriteData | kPipeSyncStreamerStall,
                             value);
}

void EmitPipelineSyncPostSync(GLContext* context, OsBuffer* target, uint32_t offset, uint32_t flags,
                              uint64_t value) {
    const uint32_t dword1 =
        (kPipelineSyncTemplate & ~(1u << 24)) | GetWorkaroundAnswers().globalStampBit | flags;
    const uint32_t words[5] = {kCmdPipelineSync, dword1, 0, static_cast<uint32_t>(value),
                               static_cast<uint32_t>(value >> 32)};
    uint32_t at = 0;
    if (Append(context, words, 5, &at) == nullptr) return;
    WriteRelocatedAddress(context, at + 8, target, offset, kEncoderUsage, true);
}

void EmitCommandStreamerStall(GLContext* context) {
    BatchBuffer* batch = Batch(context);
    if (batch->features.stampedStall != 0) {
        HwContext::WriteStampedStall(&context->device.hw, context);
    }
    // Stall at the pixel scoreboard, invalidate the vertex fetch cache.
    HwPipelineSync(batch, kPipelineSyncTemplate | kPipeSyncStreamerStall | (1u << 4) | (1u << 1));
    if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
}

void EmitStoreRegisterToBuffer(GLContext* context, OsBuffer* target, uint32_t reg,
                               uint32_t offset) {
    const uint32_t words[3] = {kCmdRegisterToMemory | GetWorkaroundAnswers().globalStoreBit,
                               reg & 0x03FFFFFCu, 0};
    uint32_t at = 0;
    if (Append(context, words, 3, &at) == nullptr) return;
    WriteRelocatedAddress(context, at + 8, target, offset, kEncoderUsage, true);
}

void EmitStoreRegister64ToBuffer(GLContext* context, OsBuffer* target, uint32_t reg,
                                 uint32_t offset) {
    EmitStoreRegisterToBuffer(context, target, reg, offset);
    EmitStoreRegisterToBuffer(context, target, reg + 4, offset + 4);
}

void EmitLoadRegisterFromBuffer(GLContext* context, OsBuffer* source, uint32_t reg, uint32_t offset,
                                uint32_t usage) {
    const uint32_t words[3] = {
        (kCmdRegisterFromMemory & ~(1u << 22)) | GetWorkaroundAnswers().globalLoadBit,
        reg & 0x03FFFFFCu, 0};
    uint32_t at = 0;
    if (Append(context, words, 3, &at) == nullptr) return;
    WriteRelocatedAddress(context, at + 8, source, offset, usage, true);
}

void EmitLoadRegisterImmediate(GLContext* context, uint32_t reg, uint32_t value) {
    const uint32_t words[3] = {kCmdRegisterImmediate, reg & ~3u, value};
    uint32_t at = 0;
    Append(context, words, 3, &at);
}

void EmitScoreboardStall(GLContext* context) {
    const uint32_t words[5] = {kCmdPipelineSync, kPipelineSyncTemplate | (1u << 1) | (1u << 20), 0,
                               0, 0};
    uint32_t at = 0;
    Append(context, words, 5, &at);
    BatchBuffer* batch = Batch(context);
    if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
}

void* MapResourceForRead(GLContext* context, OsBuffer* buffer) {
    if (buffer == nullptr) return nullptr;
    void* pointer = nullptr;
    uint32_t pitch = 0;
    if (OsDevice::MapBuffer(buffer->device, buffer, kMapRead, &pointer, &pitch,
                            context->device.commandBuffer) != kMapOk) {
        return nullptr;
    }
    return pointer;
}

void UnmapResource(GLContext* /*context*/, OsBuffer* buffer) {
    if (buffer != nullptr) OsDevice::UnmapBuffer(buffer->device, buffer);
}

void EnableExtraSurfaceFormats(const HardwareFeatureRecord& features) {
    if (features.extraSurfaceFormats == 0) return;
    struct Range {
        int first;
        int last;
        uint32_t capability;
    };
    static constexpr Range kExtraFormats[] = {
        {292, 292, 0x7F420D03}, {425, 431, 0x7F400003}, {432, 432, 0x7F460D41},
        {433, 433, 0x7F460040}, {434, 443, 0x7F440040}, {448, 451, 0x7F400003},
        {456, 456, 0x7F430D01},
    };
    uint32_t* table = SurfaceFormatCapabilityTable();
    for (const Range& range : kExtraFormats) {
        for (int code = range.first; code <= range.last; ++code) table[code] = range.capability;
    }
}
