#include "hw/hw_state_shadow.h"

#include <cstring>

#include "dri/settings.h"
#include "hw/command_encoders.h"

namespace {

const PushConstantPartition kDefaultPartition = {
    4,
    {0x79120000, 0x00000008, 0x79130000, 0x00080000, 0x79140000, 0x00080000, 0x79150000, 0x00080000,
     0x79160000, 0x00080008}};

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
    for (auto& image : s->registerImages) {
        std::memcpy(image, t.loadRegisterImmediate, sizeof(t.loadRegisterImmediate));
    }
    s->registerImages[1][1] = 0xB010;
    s->registerImages[2][1] = 0xB020;
    s->registerImages[3][1] = 0xB024;
    for (int i = 0; i < 4; ++i) {
        std::memcpy(s->entryBufferAlloc[i], t.vertexDataAllocation[i],
                    sizeof(t.vertexDataAllocation[i]));
    }
    std::memcpy(s->stateBaseAddress, t.stateBaseAddress, sizeof(s->stateBaseAddress));
    std::memcpy(s->drawingRectangle, t.drawingRectangle, sizeof(s->drawingRectangle));
    std::memcpy(s->indexBuffer, t.indexBuffer, sizeof(s->indexBuffer));
    std::memcpy(s->streamOutput, t.streamOutputState, sizeof(s->streamOutput));
    s->streamOutput[1] = 0x06000000;
    std::memcpy(s->clip, t.clip, sizeof(s->clip));
    s->clip[1] = 0x00150400;
    s->clip[2] = GetBoolSetting(Setting::ZIV_nullRaster) || GetBoolSetting(Setting::ZIV_cullAtCL)
                     ? 0x9C006026
                     : 0x9C000026;
    std::memcpy(s->setup, t.setup, sizeof(s->setup));
    s->setup[1] = 0x00003403;
    std::memcpy(s->attributeSetup, t.setupBackEnd, sizeof(s->attributeSetup));
    std::memcpy(s->windower, t.windower, sizeof(s->windower));
    s->windower[1] = 0xA0000184;
    s->partition = &kDefaultPartition;
    for (int i = 0; i < kHwGraphicsStages; ++i) {
        std::memcpy(s->pushConstants[i], t.stageConstants[i], sizeof(s->pushConstants[i]));
        std::memcpy(s->bindingTablePointers[i], t.bindingTablePointer[i],
                    sizeof(s->bindingTablePointers[i]));
        std::memcpy(s->bindingTableEdit[i], t.bindingTableEdit[i], sizeof(s->bindingTableEdit[i]));
        std::memcpy(s->samplerPointers[i], t.samplerStatePointer[i], sizeof(s->samplerPointers[i]));
        for (auto& state : s->samplerStates[i]) std::memcpy(state, t.samplerState, sizeof(state));
        for (auto& slot : s->buffers[i]) std::memcpy(slot.state, t.bufferSurface, 32);
        for (auto& slot : s->images[i]) std::memcpy(slot.state, t.bufferSurface, 32);
    }
    for (int i = 0; i < kHwStages; ++i) {
        s->bufferSlotMask[i] = ~0u;
        s->textureSlotMask[i] = ~0u;
    }
    s->constantBufferSlot[0] = s->constantBufferSlot[1] = -1;
    for (auto& surface : s->constantBufferSurface) {
        std::memcpy(surface, t.bufferSurface, 32);
        surface[0] = (surface[0] & ~(7u << 29) & ~(0x3FFu << 18)) | (4u << 29);
        surface[2] = (surface[2] & ~0x3FFFu & ~(0x3FFFu << 16)) | 0x7F | (3u << 16);
        surface[3] = (surface[3] & ~0x3FFFFu & ~(0x7FFu << 21)) | 0xF;
    }
    s->immediateConstant[0][0] = 0x78390004;
    s->immediateConstant[1][0] = 0x783A0004;
    s->immediateConstant[0][1] = s->immediateConstant[1][1] = 1u << 15;
    s->viewportCount = 1;
    std::memcpy(s->viewportPointer, t.clipViewportPointer, sizeof(s->viewportPointer));
    for (auto& viewport : s->clipViewports) std::memcpy(viewport, t.clipViewport, sizeof(viewport));
    std::memcpy(s->colorCalcViewportPointer, t.colorCalcViewportPointer,
                sizeof(s->colorCalcViewportPointer));
    for (auto& viewport : s->colorCalcViewports) {
        std::memcpy(viewport, t.colorCalcViewport, sizeof(viewport));
    }
    std::memcpy(s->scissorPointer, t.scissorStatePointer, sizeof(s->scissorPointer));
    for (auto& scissor : s->scissors) std::memcpy(scissor, t.scissorRect, sizeof(scissor));
    std::memcpy(s->colorCalcPointer, t.colorCalcStatePointer, sizeof(s->colorCalcPointer));
    std::memcpy(s->colorCalcState, t.colorCalcState, sizeof(s->colorCalcState));
    std::memcpy(s->depthStencilPointer, t.depthStencilStatePointer, sizeof(s->depthStencilPointer));
    std::memcpy(s->depthStencilState, t.depthStencilState, sizeof(s->depthStencilState));
    std::memcpy(s->blendPointer, t.blendStatePointer, sizeof(s->blendPointer));
    std::memcpy(s->blendState, t.blendState, sizeof(s->blendState));
    for (auto& entry : s->blendState) entry[1] &= ~1u;
    std::memcpy(s->depthBuffer, t.depthBuffer, sizeof(s->depthBuffer));
    std::memcpy(s->stencilBuffer, t.stencilBuffer, sizeof(s->stencilBuffer));
    std::memcpy(s->hizBuffer, t.hizBuffer, sizeof(s->hizBuffer));
    std::memcpy(s->aaLine, t.antialiasedLine, sizeof(s->aaLine));
    std::memcpy(s->cmd790B, t.streamOutputVertexIndex, sizeof(s->cmd790B));
    std::memcpy(s->cmd7911, t.stateCommand7911, sizeof(s->cmd7911));
    std::memcpy(s->sampleMask, t.sampleMask, sizeof(s->sampleMask));
    static constexpr uint8_t kOne[1] = {0x88};
    static constexpr uint8_t kFour[4] = {0x26, 0x6E, 0xA2, 0xEA};
    static constexpr uint8_t kEight[8] = {0x59, 0xB7, 0x9D, 0x35, 0xD3, 0x71, 0xFB, 0x1F};
    SetMultisample(s->multisample[0], 0, kOne, 1);
    SetMultisample(s->multisample[1], 0, kOne, 1);
    SetMultisample(s->multisample[2], 2, kFour, 4);
    SetMultisample(s->multisample[3], 3, kEight, 8);
    s->vertexFetchStatistics = VertexFetchStatisticsCommand(true);
    std::memcpy(s->cutIndex, t.vertexFetchControl, sizeof(s->cutIndex));
    std::memcpy(s->lineStipple, t.lineStipple, sizeof(s->lineStipple));
    std::memcpy(s->polygonStippleOffset, t.polygonStippleOffset, sizeof(s->polygonStippleOffset));
    std::memcpy(s->polygonStipple, t.polygonStipplePattern, sizeof(s->polygonStipple));
    for (int i = 1; i <= 32; ++i) s->polygonStipple[i] = 0xFFFFFFFF;  // the GL default pattern
    std::memcpy(s->cmd7850, t.stateCommand50, sizeof(s->cmd7850));
    s->identitySwizzle[0] = s->identitySwizzle[1] = 0;
    for (int i = 0; i < 16; ++i) s->identitySwizzle[2 + i] = static_cast<uint16_t>(i);
    std::memcpy(s->cmd784F, t.stateCommand4F, sizeof(t.stateCommand4F));
    s->gpuClass = gpuClass;
    CopyCommand(s->register7008, t.loadRegisterImmediate);
    s->register7008[1] = 0x7008;
    std::memcpy(s->streamOutputDeclarations, t.streamOutputDeclarations,
                sizeof(t.streamOutputDeclarations));
    for (auto& buffer : s->streamOutputBuffers) {
        std::memcpy(buffer, t.streamOutputBuffer, sizeof(buffer));
    }
    const int32_t instances = GetIntSetting(Setting::ZIV_instanceCountOverrideNonRender);
    for (auto& image : s->primitiveImages) std::memcpy(image, t.primitive, sizeof(image));
    s->primitiveImages[1][1] = 0x0F;
    s->primitiveImages[1][2] = 3;
    s->primitiveImages[1][4] = static_cast<uint32_t>(instances);
    s->primitiveImages[2][1] = 5;
    s->primitiveImages[2][2] = 4;
    s->primitiveImages[2][4] = static_cast<uint32_t>(instances);
    s->primitiveTotals[0] = uint64_t{3} * static_cast<uint32_t>(instances);
    s->primitiveTotals[1] = uint64_t{4} * static_cast<uint32_t>(instances);
    s->l3ConfigIndex = l3Index;
    CopyCommand(s->renderTargetRegister, t.loadRegisterImmediate);
    s->renderTargetRegister[1] = 0x7008;
    CopyCommand(s->register0xB034, t.loadRegisterImmediate);
    s->restartValue = 0xFFFFFFFF;
}
