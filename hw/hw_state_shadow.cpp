#include "hw/hw_state_shadow.h"

#include <cstring>

#include "dri/settings.h"
#include "hw/command_encoders.h"

namespace {

const PushConstantPartition kDefaultPartition = {
    4,
    {0x79120000, 0x00000008, 0x79130000, 0x00080000, 0x79140000, 0x00080000, 0x79150000, 0x00080000,
     0x79160000, 0x00080008}};

constexpr uint32_t kPushConstantHeaders[kHwGraphicsStages] = {
    0x78150005,  // vertex
    0x78160005,  // geometry
    0x78170005,  // fragment
    0x78190005,  // tessellation control
    0x781A0005,  // tessellation evaluation
};
constexpr uint32_t kBindingTablePointerHeaders[kHwGraphicsStages] = {
    0x78260000, 0x78290000, 0x782A0000, 0x78270000, 0x78280000};
constexpr uint32_t kBindingTableEditHeaders[kHwGraphicsStages] = {
    0x78430001, 0x78440001, 0x78470001, 0x78450001, 0x78460001};
// Sampler-state pointers: vertex 0x782B, tessellation control 0x782C,
// tessellation evaluation 0x782D, geometry 0x782E, fragment 0x782F.
constexpr uint32_t kSamplerPointerHeaders[kHwGraphicsStages] = {0x782B0000, 0x782E0000, 0x782F0000,
                                                                0x782C0000, 0x782D0000};

void SetMultisample(uint32_t* image, uint32_t countField, const uint8_t* positions, int count) {
    image[0] = 0x790D0002;
    image[1] = countField << 1;
    uint8_t bytes[8] = {};
    for (int i = 0; i < 8; ++i) bytes[i] = positions[i % count];
    std::memcpy(&image[2], bytes, 8);
}

}  // namespace

const PushConstantPartition& DefaultPushConstantPartition() {
    return kDefaultPartition;
}

void InitHwStateShadow(HwStateShadow* s, int32_t gpuClass, int32_t l3Index) {
    std::memset(static_cast<void*>(s), 0, sizeof(*s));
    const HwCommandTemplates& t = CommandTemplates();
    for (auto& image : s->registerImages) image[0] = kCmdRegisterImmediate;
    s->registerImages[1][1] = 0xB010;
    s->registerImages[2][1] = 0xB020;
    s->registerImages[3][1] = 0xB024;
    for (int i = 0; i < 4; ++i) s->entryBufferAlloc[i][0] = 0x78300000 + (uint32_t(i) << 16);
    std::memcpy(s->stateBaseAddress, t.stateBaseAddress, sizeof(s->stateBaseAddress));
    s->drawingRectangle[0] = 0x79000002;
    s->drawingRectangle[2] = 0x3FFF3FFF;
    std::memcpy(s->indexBuffer, t.indexBuffer, sizeof(s->indexBuffer));
    s->streamOutput[0] = 0x781E0001;
    s->streamOutput[1] = 0x06000000;
    s->clip[0] = 0x78120002;
    s->clip[1] = 0x00150400;
    s->clip[2] = GetBoolSetting(Setting::ZIV_nullRaster) || GetBoolSetting(Setting::ZIV_cullAtCL)
                     ? 0x9C006026
                     : 0x9C000026;
    s->clip[3] = 0x0003FFE0;
    const uint32_t setup[7] = {0x78130005, 0x00003403, 0xA0010800, 0x4C004808, 0, 0, 0};
    std::memcpy(s->setup, setup, sizeof(setup));
    s->attributeSetup[0] = 0x781F000C;
    for (int i = 0; i < 8; ++i) {
        s->attributeSetup[2 + i] = (uint32_t(2 * i + 1) << 16) | uint32_t(2 * i);
    }
    s->windower[0] = 0x78140001;
    s->windower[1] = 0xA0000184;
    s->partition = &kDefaultPartition;
    for (int i = 0; i < kHwGraphicsStages; ++i) {
        s->pushConstants[i][0] = kPushConstantHeaders[i];
        s->pushConstants[i][3] = t.pushConstantDword3;
        s->bindingTablePointers[i][0] = kBindingTablePointerHeaders[i];
        s->bindingTableEdit[i][0] = kBindingTableEditHeaders[i];
        s->bindingTableEdit[i][1] = 3;
        s->samplerPointers[i][0] = kSamplerPointerHeaders[i];
        for (auto& state : s->samplerStates[i]) {
            state[0] = 0x80000001;
            state[1] = 0x00000002;
        }
        for (auto& slot : s->buffers[i]) std::memcpy(slot.state, t.nullSurface, 32);
        for (auto& slot : s->images[i]) std::memcpy(slot.state, t.nullSurface, 32);
    }
    for (int i = 0; i < kHwStages; ++i) {
        s->bufferSlotMask[i] = ~0u;
        s->textureSlotMask[i] = ~0u;
    }
    s->constantBufferSlot[0] = s->constantBufferSlot[1] = -1;
    for (auto& surface : s->constantBufferSurface) {
        std::memcpy(surface, t.nullSurface, 32);
        surface[0] = (surface[0] & ~(7u << 29) & ~(0x3FFu << 18)) | (4u << 29);
        surface[2] = (surface[2] & ~0x3FFFu & ~(0x3FFFu << 16)) | 0x7F | (3u << 16);
        surface[3] = (surface[3] & ~0x3FFFFu & ~(0x7FFu << 21)) | 0xF;
    }
    s->immediateConstant[0][0] = 0x78390004;
    s->immediateConstant[1][0] = 0x783A0004;
    s->immediateConstant[0][1] = s->immediateConstant[1][1] = 1u << 15;
    s->viewportCount = 1;
    s->viewportPointer[0] = 0x78210000;
    for (auto& viewport : s->clipViewports) {
        viewport[2] = 0.5f;
        viewport[5] = 0.5f;
        viewport[8] = -1.0f;
        viewport[9] = 1.0f;
        viewport[10] = -1.0f;
        viewport[11] = 1.0f;
    }
    s->colorCalcViewportPointer[0] = 0x78230000;
    for (auto& viewport : s->colorCalcViewports) viewport[1] = 1.0f;
    s->scissorPointer[0] = 0x780F0000;
    for (auto& scissor : s->scissors) scissor[1] = 0xFFFFFFFF;
    s->colorCalcPointer[0] = 0x780E0000;
    s->colorCalcPointer[1] = 1;
    s->colorCalcState[0] = 1;
    s->depthStencilPointer[0] = 0x78250000;
    s->depthStencilPointer[1] = 1;
    s->blendPointer[0] = 0x78240000;
    s->blendPointer[1] = 1;
    for (auto& entry : s->blendState) {
        entry[0] = 0x00108021;
        entry[1] = 0x00000F0A;
    }
    std::memcpy(s->depthBuffer, t.depthBuffer, sizeof(s->depthBuffer));
    std::memcpy(s->stencilBuffer, t.stencilBuffer, sizeof(s->stencilBuffer));
    std::memcpy(s->hizBuffer, t.hizBuffer, sizeof(s->hizBuffer));
    s->aaLine[0] = 0x790A0001;
    for (uint32_t i = 0; i < 4; ++i) {
        s->cmd790B[i][0] = 0x790B0002;
        s->cmd790B[i][1] = i << 29;
        s->cmd790B[i][3] = 0xFFFFFFFF;
    }
    s->cmd7911[0] = 0x79110000;
    s->sampleMask[0] = 0x78180000;
    s->sampleMask[1] = 1;
    static constexpr uint8_t kOne[1] = {0x88};
    static constexpr uint8_t kFour[4] = {0x26, 0x6E, 0xA2, 0xEA};
    static constexpr uint8_t kEight[8] = {0x59, 0xB7, 0x9D, 0x35, 0xD3, 0x71, 0xFB, 0x1F};
    SetMultisample(s->multisample[0], 0, kOne, 1);
    SetMultisample(s->multisample[1], 0, kOne, 1);
    SetMultisample(s->multisample[2], 2, kFour, 4);
    SetMultisample(s->multisample[3], 3, kEight, 8);
    s->vertexFetchStatistics = 0x680B0000 | 1u;
    s->cutIndex[0] = 0x780C0000;
    s->lineStipple[0] = 0x79080001;
    s->polygonStippleOffset[0] = 0x79060000;
    s->polygonStipple[0] = 0x7907001F;
    for (int i = 1; i <= 32; ++i) s->polygonStipple[i] = 0xFFFFFFFF;  // the GL default pattern
    s->cmd7850[0] = 0x78500003;
    s->cmd7850[1] = 0x00210002;
    s->identitySwizzle[0] = s->identitySwizzle[1] = 0;
    for (int i = 0; i < 16; ++i) s->identitySwizzle[2 + i] = static_cast<uint16_t>(i);
    s->cmd784F[0] = 0x784F0000;
    s->cmd784F[1] = 0x80000000;
    s->gpuClass = gpuClass;
    s->register7008[0] = kCmdRegisterImmediate;
    s->register7008[1] = 0x7008;
    s->streamOutputDeclarations[0] = 0x79170101;
    for (auto& buffer : s->streamOutputBuffers) {
        std::memcpy(buffer, t.streamOutputBuffer, sizeof(buffer));
    }
    const int32_t instances = GetIntSetting(Setting::ZIV_instanceCountOverrideNonRender);
    const uint32_t primitive[7] = {0x7B000005, 1, 0, 0, 0, 0, 0};
    for (auto& image : s->primitiveImages) std::memcpy(image, primitive, sizeof(primitive));
    s->primitiveImages[1][1] = 0x0F;
    s->primitiveImages[1][2] = 3;
    s->primitiveImages[1][4] = static_cast<uint32_t>(instances);
    s->primitiveImages[2][1] = 5;
    s->primitiveImages[2][2] = 4;
    s->primitiveImages[2][4] = static_cast<uint32_t>(instances);
    s->primitiveTotals[0] = uint64_t{3} * static_cast<uint32_t>(instances);
    s->primitiveTotals[1] = uint64_t{4} * static_cast<uint32_t>(instances);
    s->l3ConfigIndex = l3Index;
    s->renderTargetRegister[0] = kCmdRegisterImmediate;
    s->renderTargetRegister[1] = 0x7008;
    s->register0xB034[0] = kCmdRegisterImmediate;
    s->restartValue = 0xFFFFFFFF;
}
