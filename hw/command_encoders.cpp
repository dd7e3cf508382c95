#include "hw/command_encoders.h"

#include <cstring>
#include <mutex>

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

// Sub-opcodes of the per-stage commands, in the kHwStage order (vertex,
// geometry, fragment, tessellation control, tessellation evaluation).
constexpr uint32_t kConstantsSubOpcodes[5] = {0x15, 0x16, 0x17, 0x19, 0x1A};
constexpr uint32_t kBindingTablePointerSubOpcodes[5] = {0x26, 0x29, 0x2A, 0x27, 0x28};
constexpr uint32_t kSamplerPointerSubOpcodes[5] = {0x2B, 0x2E, 0x2F, 0x2C, 0x2D};
constexpr uint32_t kGatherConstantSubOpcodes[5] = {0x34, 0x35, 0x38, 0x36, 0x37};
constexpr uint32_t kBindingTableEditSubOpcodes[5] = {0x43, 0x44, 0x47, 0x45, 0x46};
constexpr uint32_t kPushAllocationSubOpcodes[5] = {0x12, 0x15, 0x16, 0x13, 0x14};
// Row position (vertex, tess control, tess eval, geometry, pixel) of each
// kHwStage-ordered stage.
constexpr int kPushAllocationRowIndex[5] = {0, 3, 4, 1, 2};

// {offset, size} per row position; every configuration allots 16 units.
constexpr uint8_t kPushAllocations[kPushConstantConfigurations][5][2] = {
    {{0, 8}, {8, 0}, {8, 0}, {8, 0}, {8, 8}},
    {{0, 5}, {5, 0}, {5, 0}, {5, 6}, {11, 5}},
    {{0, 4}, {4, 4}, {8, 4}, {12, 0}, {12, 4}},
    {{0, 3}, {3, 3}, {6, 3}, {9, 4}, {13, 3}},
};

constexpr PushConstantAllocationRow* MakePushRows(PushConstantAllocationRow* rows) {
    constexpr uint32_t kHeaders[5] = {0x79120000, 0x79130000, 0x79140000, 0x79150000, 0x79160000};
    for (int c = 0; c < kPushConstantConfigurations; ++c) {
        for (int i = 0; i < 5; ++i) {
            rows[c][i][0] = kHeaders[i];
            rows[c][i][1] = uint32_t(kPushAllocations[c][i][0]) << 16 | kPushAllocations[c][i][1];
        }
    }
    return rows;
}

struct PushRows {
    PushConstantAllocationRow rows[kPushConstantConfigurations];
    constexpr PushRows() : rows{} { MakePushRows(rows); }
};
constexpr PushRows kPushRows;
constexpr PushConstantAllocationTable kPushTable = {kPushConstantConfigurations, kPushRows.rows};

constexpr uint32_t Command3D(uint32_t opcode, uint32_t subOpcode, uint32_t dwords) {
    return 0x78000000u | opcode << 24 | subOpcode << 16 | (dwords - 2);
}

// Sixteen 16-bit entries, entry i = i, from dword `first` on.
void FillIdentityRoutes(uint32_t* words, int first) {
    for (uint32_t k = 0; k < 8; ++k) words[first + k] = (2 * k + 1) << 16 | 2 * k;
}

void FillSurface(uint32_t* state) {
    state[0] = 0xE31D0000;  // null surface, format 0x0C7, bit 16
    state[5] = 0x00030000;  // cache control 3
}

HwCommandTemplates MakeTemplates() {
    HwCommandTemplates t{};
    t.depthClearValue[0] = Command3D(0, 0x04, 3);
    t.depthBuffer[0] = Command3D(0, 0x05, 7);
    t.depthBuffer[1] = 0xE00C0000;
    t.depthBuffer[4] = 2;
    t.stencilBuffer[0] = Command3D(0, 0x06, 3);
    t.stencilBuffer[1] = 0x04000000;
    t.hizBuffer[0] = Command3D(0, 0x07, 3);
    t.hizBuffer[1] = 0x04000000;
    t.vertexBuffers[0] = t.vertexBuffersHeader[0] = Command3D(0, 0x08, 133);
    for (uint32_t i = 0; i < 33; ++i) t.vertexBuffers[1 + 4 * i] = i << 26 | 0x00034000;
    t.vertexElements[0] = t.vertexElementsHeader[0] = Command3D(0, 0x09, 69);
    for (int i = 0; i < 34; ++i) t.vertexElements[2 + 2 * i] = 0x20000000;
    t.indexBuffer[0] = Command3D(0, 0x0A, 3) | 0x3000;
    t.vertexFetchControl[0] = Command3D(0, 0x0C, 2);
    t.colorCalcStatePointer[0] = Command3D(0, 0x0E, 2);
    t.colorCalcStatePointer[1] = 1;
    t.scissorStatePointer[0] = Command3D(0, 0x0F, 2);
    t.vertexStage[0] = Command3D(0, 0x10, 6);
    t.geometryStage[0] = Command3D(0, 0x11, 7);
    t.geometryStage[4] = 0x00020000;
    const uint32_t clip[4] = {Command3D(0, 0x12, 4), 0x00150000, 0x00000026, 0x0003FFE0};
    std::memcpy(t.clip, clip, sizeof(clip));
    const uint32_t setup[4] = {Command3D(0, 0x13, 7), 0x00003003, 0xA0010800, 0x4C004808};
    std::memcpy(t.setup, setup, sizeof(setup));
    t.windower[0] = Command3D(0, 0x14, 3);
    t.windower[1] = 0x20000184;
    for (int i = 0; i < 5; ++i) {
        t.stageConstants[i][0] = Command3D(0, kConstantsSubOpcodes[i], 7);
        t.stageConstants[i][3] = 3;
        t.bindingTablePointer[i][0] = Command3D(0, kBindingTablePointerSubOpcodes[i], 2);
        t.samplerStatePointer[i][0] = Command3D(0, kSamplerPointerSubOpcodes[i], 2);
        t.gatherConstant[i][0] = Command3D(0, kGatherConstantSubOpcodes[i], 3);
        t.bindingTableEdit[i][0] = Command3D(0, kBindingTableEditSubOpcodes[i], 3);
        t.bindingTableEdit[i][1] = 3;
        t.pushConstantAllocation[i][0] = Command3D(1, kPushAllocationSubOpcodes[i], 2);
        t.pushConstantAllocation[i][1] = kPushRows.rows[0][kPushAllocationRowIndex[i]][1];
    }
    t.sampleMask[0] = t.sampleMaskInternal[0] = Command3D(0, 0x18, 2);
    t.sampleMask[1] = 0x00000001;
    t.sampleMaskInternal[1] = 0x000000FF;
    t.tessControlStage[0] = Command3D(0, 0x1B, 7);
    t.tessellator[0] = Command3D(0, 0x1C, 4);
    t.tessellator[2] = 0x427C0000;  // 63.0
    t.tessellator[3] = 0x42800000;  // 64.0
    t.tessEvalStage[0] = Command3D(0, 0x1D, 6);
    t.streamOutputState[0] = Command3D(0, 0x1E, 3);
    t.streamOutputState[1] = 0x04000000;
    t.setupBackEnd[0] = Command3D(0, 0x1F, 14);
    FillIdentityRoutes(t.setupBackEnd, 2);
    t.pixelStage[0] = Command3D(0, 0x20, 8);
    t.pixelStage[2] = 0x04000000;
    t.pixelStage[4] = 0x07000000;
    t.clipViewportPointer[0] = Command3D(0, 0x21, 2);
    t.colorCalcViewportPointer[0] = Command3D(0, 0x23, 2);
    t.blendStatePointer[0] = Command3D(0, 0x24, 2);
    t.blendStatePointer[1] = 1;
    t.depthStencilStatePointer[0] = Command3D(0, 0x25, 2);
    t.depthStencilStatePointer[1] = 1;
    for (uint32_t i = 0; i < 4; ++i) t.vertexDataAllocation[i][0] = Command3D(0, 0x30 + i, 2);
    for (uint32_t i = 0; i < 2; ++i) {
        // The upload's length field counts 1024 dwords of constants.
        t.floatConstantUpload[i][0] = 0x78000000u | (0x39 + i) << 16 | 0x400;
        t.constantValidMask[i][0] = Command3D(0, 0x3F + i, 10);
        t.activeConstantGeneration[i][0] = Command3D(0, 0x41 + i, 2);
    }
    t.stateCommand4F[0] = Command3D(0, 0x4F, 2);
    t.stateCommand4F[1] = 0x80000000;
    t.stateCommand50[0] = Command3D(0, 0x50, 5);
    t.stateCommand50[1] = 0x00210002;
    t.attributeSwizzle[0] = Command3D(0, 0x51, 11);
    FillIdentityRoutes(t.attributeSwizzle, 1);

    t.drawingRectangle[0] = Command3D(1, 0x00, 4);
    t.drawingRectangle[2] = 0x3FFF3FFF;
    t.polygonStippleOffset[0] = Command3D(1, 0x06, 2);
    t.polygonStipplePattern[0] = Command3D(1, 0x07, 33);
    t.lineStipple[0] = Command3D(1, 0x08, 3);
    t.antialiasedLine[0] = Command3D(1, 0x0A, 3);
    for (uint32_t b = 0; b < 4; ++b) {
        t.streamOutputVertexIndex[b][0] = Command3D(1, 0x0B, 4);
        t.streamOutputVertexIndex[b][1] = b << 29;
        t.streamOutputVertexIndex[b][3] = 0xFFFFFFFF;
    }
    t.multisample[0] = Command3D(1, 0x0D, 4);
    t.stateCommand7911[0] = Command3D(1, 0x11, 2);
    t.streamOutputDeclarations[0] = Command3D(1, 0x17, 259);
    t.streamOutputBuffer[0] = Command3D(1, 0x18, 4);
    t.streamOutputBuffer[1] = 0x06000000;

    t.stateBaseAddress[0] = 0x61010008;
    t.stateBaseAddress[1] = 0x00000331;
    t.stateBaseAddress[2] = 0x00000300;  // no modify enable of its own
    for (int i = 3; i <= 5; ++i) t.stateBaseAddress[i] = 0x00000301;
    for (int i = 6; i <= 9; ++i) t.stateBaseAddress[i] = 0x00000001;
    t.systemRoutinePointer[0] = 0x61020000;
    t.pipelineSelect3D[0] = 0x69040000;
    t.pipelineSelectCompute[0] = 0x69040002;
    t.vertexFetchStatistics[0] = 0x680B0000;
    t.pipelineSync[0] = 0x7A000003;
    t.pipelineSync[1] = 0x01000000;
    t.primitive[0] = 0x7B000005;
    t.primitive[1] = 0x00000001;

    t.computeFrontEnd[0] = 0x70000006;
    t.computeFrontEnd[2] = 0x00000044;
    t.computeFrontEnd[4] = 0x000007C0;
    t.computeFrontEnd[5] = 0x80000000;
    t.computeConstantLoad[0] = 0x70010002;
    t.computeDescriptorLoad[0] = 0x70020002;
    t.computeStateFlush[0] = 0x70040000;
    t.computeWalker[0] = 0x71050009;

    t.storeImmediate1[0] = 0x10400002;
    t.storeImmediate2[0] = 0x10400003;
    t.loadRegisterImmediate[0] = 0x11000001;
    t.storeRegisterToMemory[0] = 0x12400001;
    t.counterReport[0] = 0x14000001;
    t.counterReport[1] = 0x00000001;
    t.loadRegisterFromMemory[0] = 0x14C00001;
    t.singleDword05[0] = 0x02800000;
    t.singleDword0C[0] = 0x06000000;
    t.singleDword0D[0] = 0x06800000;
    t.partitionRegister[0] = 0x00730000;
    t.partitionRegister[1] = 0x00E20000;

    FillSurface(t.bufferSurface);
    FillSurface(t.generalSurfaceA);
    FillSurface(t.generalSurfaceB);
    FillSurface(t.batchSurface);
    for (auto& surface : t.builderSurfaces) FillSurface(surface);
    t.vertexBufferEntry = 0x00034000;
    t.samplerState[0] = 0x80000001;
    t.samplerState[1] = 0x00000002;
    for (auto& entry : t.blendState) {
        entry[0] = 0x00108021;
        entry[1] = 0x00000F0B;
    }
    t.blendStateSingle[0] = 0x00108021;
    t.blendStateSingle[1] = 0x00000F0B;
    const float viewport[12] = {0.0f, 0.0f, 0.5f,  0.0f, 0.0f,  0.5f,
                                0.0f, 0.0f, -1.0f, 1.0f, -1.0f, 1.0f};
    std::memcpy(t.clipViewport, viewport, sizeof(viewport));
    t.colorCalcViewport[1] = 1.0f;
    t.scissorRect[1] = 0xFFFFFFFF;
    t.colorCalcState[0] = 1;
    t.computeDescriptor[5] = 0x0000FF00;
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

void ApplyTemplateCacheControl(const uint32_t p[8]) {
    static std::once_flag once;
    std::call_once(once, [p] {
        // p: usages 34, 35, 36, 37, 38, 39, 40, 30.
        HwCommandTemplates& t = g_templates;
        uint32_t* sba = t.stateBaseAddress;
        sba[1] = SetField(sba[1], 4, 3, p[3]);
        sba[1] = SetField(sba[1], 8, 3, p[2]);
        sba[2] = SetField(sba[2], 8, 3, p[0]);
        sba[3] = SetField(sba[3], 8, 3, p[1]);
        sba[4] = SetField(sba[4], 8, 3, p[4]);
        sba[5] = SetField(sba[5], 8, 3, p[5]);
        t.hizBuffer[1] = SetField(t.hizBuffer[1], 25, 3, p[6]);
        for (auto& constants : t.stageConstants) constants[3] = SetField(constants[3], 0, 3, p[7]);
        t.depthBuffer[4] = SetField(t.depthBuffer[4], 0, 3, 0);
        t.stencilBuffer[1] = SetField(t.stencilBuffer[1], 25, 3, 0);
        t.streamOutputBuffer[1] = SetField(t.streamOutputBuffer[1], 25, 3, 0);
        t.indexBuffer[0] = SetField(t.indexBuffer[0], 12, 3, 0);
        t.vertexBufferEntry = SetField(t.vertexBufferEntry, 16, 3, 0);
        for (uint32_t* surface : {t.bufferSurface, t.generalSurfaceA, t.generalSurfaceB}) {
            surface[5] = SetField(surface[5], 16, 3, 0);
        }
    });
}

const PushConstantAllocationTable& PushConstantAllocations() {
    return kPushTable;
}

const SurfaceFormatCapabilityDescriptor& SurfaceFormatCapabilities() {
    static const SurfaceFormatCapabilityDescriptor descriptor = {512,
                                                                 SurfaceFormatCapabilityTable()};
    return descriptor;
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
        (PipelineSyncDefaults() & ~(1u << 24)) | GetWorkaroundAnswers().globalStampBit | flags;
    uint32_t words[5];
    PipelineSyncWords(words, dword1, value);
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
    HwPipelineSync(batch, PipelineSyncDefaults() | kPipeSyncStreamerStall | (1u << 4) | (1u << 1));
    if (batch->features.periodicStall != 0) batch->everyFourthCounter = 0;
}

void EmitStoreRegisterToBuffer(GLContext* context, OsBuffer* target, uint32_t reg,
                               uint32_t offset) {
    uint32_t words[3];
    CopyCommand(words, g_templates.storeRegisterToMemory);
    words[0] = WithAddressSpace(words[0], GetWorkaroundAnswers().globalStoreBit);
    words[1] = reg & 0x03FFFFFCu;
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
    uint32_t words[3];
    CopyCommand(words, g_templates.loadRegisterFromMemory);
    words[0] = WithAddressSpace(words[0], GetWorkaroundAnswers().globalLoadBit);
    words[1] = reg & 0x03FFFFFCu;
    uint32_t at = 0;
    if (Append(context, words, 3, &at) == nullptr) return;
    WriteRelocatedAddress(context, at + 8, source, offset, usage, true);
}

void EmitLoadRegisterImmediate(GLContext* context, uint32_t reg, uint32_t value) {
    uint32_t words[3];
    CopyCommand(words, g_templates.loadRegisterImmediate);
    words[1] = reg & ~3u;
    words[2] = value;
    uint32_t at = 0;
    Append(context, words, 3, &at);
}

void EmitScoreboardStall(GLContext* context) {
    uint32_t words[5];
    PipelineSyncWords(words, PipelineSyncDefaults() | (1u << 1) | (1u << 20));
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
