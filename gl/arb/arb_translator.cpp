#include "gl/arb/arb_translator.h"

#include <syslog.h>

#include <algorithm>
#include <cstdlib>

#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "compiler/backend/shader_container.h"
#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_context.h"

ArbTranslationState ReadArbTranslationState(const GLContext* context) {
    ArbTranslationState state;
    const ContextGLState& gl = context->glState;
    state.clipPlaneMask = gl.clip.enableMask & 0xFF;
    const bool multisampled = (gl.enables.multisample & kMultisampleEnable) != 0 &&
                              context->framebufferState.multisampleActive == 1;
    state.smoothPoints = IsEnabled(gl, kEnablePointSmooth) && !IsEnabled(gl, kEnablePointSprite) &&
                                 context->pointSmoothUnavailable == 0 && context->request.es == 0 &&
                                 !multisampled
                             ? 1
                             : 0;
    const auto* draw = static_cast<const Framebuffer*>(context->drawFramebuffer);
    state.drawBufferCount = draw != nullptr && draw->drawBufferCount >= 0
                                ? static_cast<uint32_t>(draw->drawBufferCount)
                                : 1;
    state.pointEmulationMode = context->validation.pointValue;
    state.constantPushMode = context->device.batch.constantSwitch[1];
    state.registerPreference = context->device.batch.constantSwitch[3];
    state.registersUnread = ContextCompilesStageKernels(context) ? 1 : 0;
    return state;
}

ArbProgramTranslator::ArbProgramTranslator() {
    il.Init();
    ResetState();
}

ArbProgramTranslator::~ArbProgramTranslator() {
    FreeRegisterMaps();
    il.Destroy();
}

void ArbProgramTranslator::ResetState() {
    maps = temporaryMap = inputMap = outputMap = parameterMap = samplerMap = addressMap = nullptr;
    inputReadMasks = nullptr;
    limits = ArbTranslatorLimits{};
    temporariesUsed = parametersUsed = inputsUsed = samplersUsed = 0;
    addressRegistersUsed = outputsUsed = instructionCount = 0;
    firstScratch = 0;
    std::fill(std::begin(scratchUsed), std::end(scratchUsed), uint8_t{0});
    relativeIndex = kILDefaultSource;
}

void ArbProgramTranslator::FreeRegisterMaps() {
    std::free(maps);
    std::free(inputReadMasks);
    maps = temporaryMap = inputMap = outputMap = parameterMap = samplerMap = addressMap = nullptr;
    inputReadMasks = nullptr;
}

bool ArbProgramTranslator::AllocateRegisterMaps() {
    const ArbTranslatorLimits& l = limits;
    inputReadMasks = static_cast<uint32_t*>(std::calloc(l.inputs == 0 ? 1 : l.inputs, 4));
    const size_t count = size_t{l.inputs} + l.temporaries + l.extraTemporaries + l.outputs +
                         l.parameters + l.addressRegisters + l.samplers;
    maps = static_cast<ArbRegisterMapEntry*>(
        std::calloc(count == 0 ? 1 : count, sizeof(ArbRegisterMapEntry)));
    if (inputReadMasks == nullptr || maps == nullptr) {
        FreeRegisterMaps();
        return false;
    }
    for (size_t i = 0; i < count; ++i) maps[i].index = -1;
    ArbRegisterMapEntry* at = maps;
    temporaryMap = at;
    at += l.temporaries + l.extraTemporaries;
    inputMap = at;
    at += l.inputs;
    outputMap = at;
    at += l.outputs;
    parameterMap = at;
    at += l.parameters;
    samplerMap = l.samplers != 0 ? at : nullptr;
    at += l.samplers;
    addressMap = l.addressRegisters != 0 ? at : nullptr;
    return true;
}

int32_t ArbProgramTranslator::MapRegister(ArbRegisterMapEntry* map, uint32_t size, int32_t index,
                                          uint32_t kind, int32_t fixedSlot, uint32_t* counter,
                                          bool* fresh) {
    *fresh = false;
    if (map == nullptr || size == 0) return -1;
    int32_t slot = -1;
    if (fixedSlot >= 0) {
        if (static_cast<uint32_t>(fixedSlot) < size) slot = fixedSlot;
    } else {
        for (uint32_t i = 0; i < size; ++i) {
            if (map[i].index == index || map[i].used == 0) {
                slot = static_cast<int32_t>(i);
                break;
            }
        }
    }
    if (slot < 0) return -1;
    ArbRegisterMapEntry& entry = map[slot];
    if (entry.used != 0) return slot;
    entry = {kind, index, 1};
    if (counter != nullptr) ++*counter;
    *fresh = true;
    return slot;
}

uint32_t ArbProgramTranslator::MapTemporary(uint32_t index, ILOperand* operand) {
    bool fresh = false;
    const int32_t at = MapRegister(temporaryMap, limits.temporaries, static_cast<int32_t>(index), 2,
                                   -1, &temporariesUsed, &fresh);
    if (at < 0) return kArbTranslateMapFull;
    *operand = ILWithIndex(ILWithType(*operand, kILRegTemporary), static_cast<uint32_t>(at));
    return 0;
}

uint32_t ArbProgramTranslator::MapParameter(uint32_t index, uint32_t file, int32_t fixedSlot,
                                            ILOperand* operand, uint32_t slot) {
    bool fresh = false;
    const int32_t at = MapRegister(parameterMap, limits.parameters, static_cast<int32_t>(index),
                                   file, fixedSlot, &parametersUsed, &fresh);
    if (at < 0) return kArbTranslateParameterMapFull;
    *operand = ILWithType(*operand, limits.constantType);
    if (limits.constantType == kArbConstantBufferStorage) {
        *operand = ILWithBit(ILWithIndex(*operand, 0), kILSrcOffset, true);
        il.SetSourceOffset(slot, at);
    } else {
        *operand = ILWithIndex(*operand, static_cast<uint32_t>(at));
    }
    return 0;
}

uint32_t ArbProgramTranslator::MapInput(uint32_t index, int32_t fixedSlot, ILOperand* operand) {
    bool fresh = false;
    const int32_t at = MapRegister(inputMap, limits.inputs, static_cast<int32_t>(index), 4,
                                   fixedSlot, &inputsUsed, &fresh);
    if (at < 0) return kArbTranslateNoMapping;
    *operand = ILWithIndex(ILWithType(*operand, kILRegInput), static_cast<uint32_t>(at));
    return 0;
}

uint32_t ArbProgramTranslator::TranslateSourceWord(uint32_t word, ILOperand* operand,
                                                   uint32_t slot) {
    return TranslateSourceRegister(word & 0x3FF, (word >> 10) & 0x3F, operand, slot);
}

uint32_t ArbProgramTranslator::ReadSwizzle(uint32_t word) const {
    uint32_t result = 0;
    for (uint32_t c = 0; c < 4; ++c) result |= ((word >> (16 + 3 * c)) & 3) << (2 * c);
    return result;
}

void ArbProgramTranslator::BeginInstruction(uint32_t opcode) {
    token = opcode & 0x1FF;
    destination = kILDefaultDestination;
    for (ILOperand& s : sources) s = kILDefaultSource;
    sourcesBuilt = 0;
    swizzle = kILIdentitySwizzle;
    writeMask = 15;
    il.Reset();
    il.SetToken(token);
}

uint32_t ArbProgramTranslator::TranslateSource(uint32_t word, uint32_t slot, bool negate) {
    ILOperand operand = kILDefaultSource;
    const uint32_t status = TranslateSourceWord(word, &operand, slot);
    swizzle = static_cast<uint8_t>(ReadSwizzle(word));
    operand = ILWithSwizzle(operand, swizzle);
    operand = ILWithBit(operand, kILSrcNegate, negate && ((word >> 28) & 1) != 0);
    if (((word >> 10) & 0x3F) == 7) {
        operand = ILWithBit(operand, kILSrcRelative, true);
        il.SetSourceRelativeIndex(slot, relativeIndex);
    }
    sources[slot] = operand;
    sourcesBuilt = std::max(sourcesBuilt, slot + 1);
    return status;
}

uint32_t ArbProgramTranslator::TranslateSourceReplicated(uint32_t word, uint32_t slot, uint32_t c,
                                                         bool negate) {
    const uint32_t status = TranslateSource(word, slot, negate);
    const uint32_t selector = (ReadSwizzle(word) >> (2 * c)) & 3;
    sources[slot] = ILWithSwizzle(sources[slot], selector * 0x55);
    return status;
}

void ArbProgramTranslator::SetTemporarySource(uint32_t slot, uint32_t reg, uint32_t sw) {
    sources[slot] =
        ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, reg), kILRegTemporary), sw);
    sourcesBuilt = std::max(sourcesBuilt, slot + 1);
}

void ArbProgramTranslator::SetInputSource(uint32_t slot, uint32_t reg, uint32_t sw) {
    sources[slot] = ILWithSwizzle(ILWithType(ILWithIndex(kILDefaultSource, reg), kILRegInput), sw);
    sourcesBuilt = std::max(sourcesBuilt, slot + 1);
}

namespace {

uint32_t Bits(float f) {
    uint32_t u;
    __builtin_memcpy(&u, &f, sizeof u);
    return u;
}

}  // namespace

void ArbProgramTranslator::SetImmediate(uint32_t slot, float x, float y, float z, float w) {
    sources[slot] = ILWithType(ILWithIndex(kILDefaultSource, 4), kILRegImmediate);
    const float values[4] = {x, y, z, w};
    for (uint32_t c = 0; c < 4; ++c) il.SetSourceLiteral(slot, c, Bits(values[c]));
    sourcesBuilt = std::max(sourcesBuilt, slot + 1);
}

void ArbProgramTranslator::SetScalarImmediate(uint32_t slot, float value) {
    sources[slot] = ILWithType(ILWithIndex(kILDefaultSource, 1), kILRegImmediate);
    il.SetSourceLiteral(slot, 0, Bits(value));
    sourcesBuilt = std::max(sourcesBuilt, slot + 1);
}

void ArbProgramTranslator::SetTemporaryDestination(uint32_t reg, uint32_t mask) {
    destination =
        ILWithWriteMask(ILWithType(ILWithIndex(kILDefaultDestination, reg), kILRegTemporary), mask);
    writeMask = static_cast<uint8_t>(mask);
}

uint32_t ArbProgramTranslator::TranslateSwizzleSelector(uint32_t word, uint32_t slot,
                                                        int32_t selector) {
    if (selector == 0) {
        SetScalarImmediate(slot, 0.0f);
        return 0;
    }
    if (selector == 1 || selector == -1) {
        SetScalarImmediate(slot, static_cast<float>(selector));
        return 0;
    }
    const int32_t magnitude = selector < 0 ? -selector : selector;
    if (magnitude < 2 || magnitude > 5) return kArbTranslateNoMapping;
    const uint32_t status = TranslateSource(word, slot, false);
    const uint32_t c = static_cast<uint32_t>(magnitude - 2);
    sources[slot] = ILWithBit(ILWithSwizzle(sources[slot], c * 0x55), kILSrcNegate, selector < 0);
    return status;
}

void ArbProgramTranslator::RecordInputReadsMasked(uint32_t slot, uint32_t positions) {
    const ILOperand s = sources[slot];
    if (ILOperandType(s) != kILRegInput || inputReadMasks == nullptr) return;
    const uint32_t reg = ILOperandIndex(s);
    if (reg >= limits.inputs) return;
    const uint32_t sw = ILOperandSwizzle(s);
    for (uint32_t c = 0; c < 4; ++c) {
        if ((positions >> c) & 1) inputReadMasks[reg] |= 1u << ILSwizzleSelector(sw, c);
    }
}

void ArbProgramTranslator::RecordInputReads(uint32_t instructionClass) {
    static constexpr uint32_t kSourcesByClass[6] = {1, 1, 2, 2, 3, 4};
    const uint32_t n = instructionClass < 6 ? kSourcesByClass[instructionClass] : 0;
    for (uint32_t s = 0; s < n; ++s) RecordInputReadsMasked(s, 0xF);
    ++instructionCount;
}

void ArbProgramTranslator::AppendInstruction(ShaderContainer* container) {
    il.SetToken(token);
    il.SetDestination(0, destination);
    for (uint32_t s = 0; s < 4; ++s) il.SetSource(s, sources[s]);
    ::AppendInstruction(container, &il);
}

void ArbProgramTranslator::FinishInstruction(ShaderContainer* container,
                                             uint32_t instructionClass) {
    RecordInputReads(instructionClass);
    AppendInstruction(container);
}

void ArbProgramTranslator::DeclareRegisters(ShaderContainer* container, bool anyConstant) {
    for (uint32_t n = 0; n < limits.extraTemporaries; ++n) {
        if (scratchUsed[n] != 0) DeclareTemporary(container, firstScratch + n);
    }
    for (uint32_t n = 0; n < addressRegistersUsed; ++n) {
        DeclareTemporary(container, limits.temporaries + n);
    }
    DeclareTemporaries(container, temporariesUsed);
    if (limits.constantType == kArbConstantBufferStorage) {
        if (anyConstant) DeclareRegisterType6(container, 0);
        return;
    }
    for (uint32_t i = 0; i < limits.parameters; ++i) {
        if (parameterMap[i].used != 0) DeclareRegisterType7(container, i);
    }
}

void ArbProgramTranslator::ChooseConstantStorage(const ArbTranslationState& state, uint32_t count,
                                                 bool forceBuffer, const char* note) {
    const bool buffer = count > limits.constantRegisters || forceBuffer ||
                        state.registersUnread != 0 ||
                        (state.constantPushMode != 0 && state.registerPreference == 0);
    limits.constantType = buffer ? kArbConstantBufferStorage : kArbConstantRegisterStorage;
    limits.parameters = buffer ? limits.constantBufferVectors : limits.constantRegisters;
    if (buffer && GetIntSetting(Setting::ZIV_outputPerfDataLevel) > 1) {
        syslog(LOG_USER | LOG_DEBUG, "%s", note);
    }
}
