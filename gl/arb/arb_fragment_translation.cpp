// ARB fragment program instruction stream to fragment IL.
#include <algorithm>
#include <cstdint>

#include "compiler/backend/shader_container.h"
#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_program_parser.h"
#include "gl/arb/arb_translator.h"

namespace {

constexpr uint32_t kMove = 1, kCompareSelect = 4, kSelect = 8, kAdd = 12, kDivide = 19,
                   kMinimum = 37, kMaximum = 36, kMultiply = 38, kPower = 42, kSetPredicate = 216,
                   kDiscardIf = 296, kEnd = 450;
constexpr uint32_t kNone = 467;

struct FragmentOpcode {
    uint32_t il;
    uint32_t instructionClass;
};
// By ARB fragment opcode / 2 (0-28); the odd opcodes saturate.
constexpr FragmentOpcode kFragmentOpcodes[29] = {
    {1, 1},  {45, 1}, {26, 1}, {kNone, 3}, {1, 1},  {17, 0}, {24, 0},    {28, 0}, {43, 0}, {48, 0},
    {51, 0}, {50, 0}, {12, 3}, {21, 3},    {22, 3}, {23, 3}, {kNone, 5}, {36, 3}, {37, 3}, {38, 3},
    {4, 3},  {4, 3},  {12, 3}, {18, 3},    {42, 2}, {4, 5},  {27, 4},    {35, 4}, {8, 5},
};

// Fragment attribute index to IL input register.
int32_t FragmentInputSlot(uint32_t attribute) {
    static constexpr int32_t kTable[15] = {7, 8, 9, 10, 11, 12, 13, 14, 6, 2, 4, 0, 17, 1, 18};
    return attribute < 15 ? kTable[attribute] : -1;
}

uint32_t ResourceKind(uint32_t target) {
    static constexpr uint32_t kKinds[5] = {2, 4, 4, 6, 7};
    if (target < 5) return kKinds[target];
    return target == 11 ? 8 : 4;
}

uint32_t CoordinateMask(uint32_t target) {
    static constexpr uint32_t kMasks[6] = {0x1, 0x3, 0x3, 0x7, 0x7, 0x3};
    return target < 6 ? kMasks[target] : 0xF;
}

constexpr uint32_t kDepthOutput = 8;
constexpr uint32_t kAllColorOutputs = 10;
constexpr uint32_t kPointCoordinate = 12;
constexpr uint32_t kPointVector = 14;
constexpr uint32_t kPrimaryColor = 9;

}  // namespace

ArbFragmentTranslator::~ArbFragmentTranslator() = default;

uint32_t ArbFragmentTranslator::TranslateSourceRegister(uint32_t index, uint32_t file,
                                                        ILOperand* operand, uint32_t slot) {
    switch (file) {
        case kArbFileTemporary:
            return MapTemporary(index, operand);
        case kArbFileParameter:
            return MapParameter(index, file, -1, operand, slot);
        case kArbFileAttribute:
            return MapInput(index, FragmentInputSlot(index), operand);
        case kArbFileAddress:
            return kArbTranslateMapFull;
        default:
            return 0;
    }
}

uint32_t ArbFragmentTranslator::TranslateDestination(uint32_t index, uint32_t file,
                                                     ShaderContainer* container) {
    bool fresh = false;
    int32_t at = -1;
    switch (file) {
        case kArbFileTemporary:
            destination = kILDefaultDestination;
            return MapTemporary(index, &destination);
        case kArbFileAddress:
            return kArbTranslateMapFull;
        case kArbFileOutput:
            if (index == kAllColorOutputs) return 0;
            at = MapRegister(outputMap, limits.outputs, static_cast<int32_t>(index), file,
                             static_cast<int32_t>(index), nullptr, &fresh);
            if (at < 0) return kArbTranslateContainer;
            destination = ILWithIndex(ILWithType(kILDefaultDestination, kILRegOutput), index);
            if (fresh) {
                if (index < 8) {
                    DeclareOutput(container, index, 13, index, 0xF);
                } else if (index == kDepthOutput) {
                    DeclareOutput(container, index, 3, 0, 0x4);
                } else if (index == 9) {
                    DeclareOutput(container, index, 30, 0, 0x1);
                }
            }
            return 0;
        default:
            return 0;
    }
}

bool ArbFragmentTranslator::Destination(uint32_t word, bool saturate, uint32_t* status,
                                        ShaderContainer* container) {
    const uint32_t index = word & 0x3FF;
    const uint32_t file = FileOf(word);
    uint32_t mask = (word >> 16) & 0xF;
    const bool depth = file == kArbFileOutput && index == kDepthOutput;
    if (depth && (mask & 0x4) == 0) return false;
    if (depth) mask = 0x4;
    *status |= TranslateDestination(index, file, container);
    writeMask = static_cast<uint8_t>(mask);
    destination = ILWithBit(ILWithWriteMask(destination, mask), kILDstSaturate, saturate);
    return true;
}

void ArbFragmentTranslator::EmitResult(uint32_t destinationWord, uint32_t drawBufferCount,
                                       ShaderContainer* container, uint32_t instructionClass,
                                       bool sampling) {
    const uint32_t index = destinationWord & 0x3FF;
    const bool output = FileOf(destinationWord) == kArbFileOutput;
    const bool saturate = ILBit(destination, kILDstSaturate);
    auto append = [&]() {
        if (!sampling) RecordInputReads(instructionClass);
        AppendInstruction(container);
    };
    auto toScratch = [&](uint32_t n) {
        SetTemporaryDestination(firstScratch + 2 + n, writeMask);
        destination = ILWithBit(destination, kILDstSaturate, saturate);
        scratchUsed[2 + n] = 1;
        redirected[n] = 1;
    };
    const uint32_t mask = writeMask;
    if (output && index == kAllColorOutputs) {
        for (uint32_t i = 0; i < drawBufferCount && i < 8; ++i) {
            if (pointEmulationMode == 2) {
                writeMask = static_cast<uint8_t>(mask);
                toScratch(i);
            } else {
                TranslateDestination(i, kArbFileOutput, container);
                destination =
                    ILWithBit(ILWithWriteMask(destination, mask), kILDstSaturate, saturate);
            }
            append();
        }
        return;
    }
    if (pointEmulationMode == 2 && output && index < 8) toScratch(index);
    append();
}

uint32_t ArbFragmentTranslator::Sample(const uint32_t* words, uint32_t opcode,
                                       ShaderContainer* container, uint32_t drawBufferCount) {
    auto* fp = static_cast<ArbFragmentProgram*>(program);
    const uint32_t dst = words[1], s = words[2], unit = words[3] & 0xF, target = words[4];
    const uint32_t base = opcode & ~1u;
    const bool shadow = fp->textureUnits[unit].shadow != 0;
    const uint32_t tmp0 = firstScratch;
    uint32_t status = 0;
    const bool rectangle = target == kArbTargetRect;
    if (rectangle) {
        BeginInstruction(kMove);
        status |= TranslateSource(s, 0);
        SetTemporaryDestination(tmp0, 0xF);
        scratchUsed[0] = 1;
        FinishInstruction(container, 1);
        BeginInstruction(kMultiply);
        SetTemporarySource(0, tmp0);
        const int32_t slot =
            fp->textureUnits[unit].rectangleSlot < 0 ? 0 : fp->textureUnits[unit].rectangleSlot;
        ILOperand scale = kILDefaultSource;
        status |= TranslateSourceRegister(fp->parameterCount + static_cast<uint32_t>(slot) / 2,
                                          kArbFileParameter, &scale, 1);
        sources[1] = ILWithSwizzle(scale, slot % 2 == 0 ? 0x44 : 0xEE);
        sourcesBuilt = 2;
        SetTemporaryDestination(tmp0, 0x3);
        FinishInstruction(container, 3);
    }
    uint32_t il = 0;
    switch (base) {
        case kArbFpTex:
            il = shadow ? 268 : 260;
            break;
        case kArbFpTxp:
            il = shadow ? 273 : 267;
            break;
        default:
            il = shadow ? 271 : 262;
            break;
    }
    BeginInstruction(il);
    if (rectangle) {
        SetTemporarySource(0, tmp0);
    } else {
        status |= TranslateSource(s, 0);
    }
    bool fresh = false;
    const int32_t at = MapRegister(samplerMap, limits.samplers, static_cast<int32_t>(unit), 6, -1,
                                   &samplersUsed, &fresh);
    if (at < 0) {
        status |= kArbTranslateContainer;
    } else {
        if (fresh) DeclareTextureResource(container, unit, ResourceKind(target), 1);
        sources[1] = ILWithType(ILWithIndex(kILDefaultSource, unit), kILRegTextureResource);
    }
    sources[2] = ILWithType(ILWithIndex(kILDefaultSource, unit), kILRegSampler);
    const ILOperand coordinate = sources[0];
    if (shadow || base == kArbFpTxb) {
        status |= TranslateSourceReplicated(s, 3, shadow ? 2 : 3, false);
    }
    sources[0] = coordinate;
    if (!Destination(dst, (opcode & 1) != 0, &status, container)) return status;
    ++textureInstructionCount;
    RecordInputReadsMasked(0, il == 260 ? CoordinateMask(target) : 0xF);
    EmitResult(dst, drawBufferCount, container, 6, true);
    return status;
}

uint32_t ArbFragmentTranslator::TranslateInstruction(const uint32_t* words,
                                                     uint32_t drawBufferCount,
                                                     ShaderContainer* container) {
    const uint32_t opcode = (words[0] >> 8) & 0xFF;
    if (opcode > kArbFpKil) return kArbTranslateBadOpcode;
    const uint32_t tmp0 = firstScratch;
    uint32_t status = 0;
    if (opcode == kArbFpKil) {
        const uint32_t s = words[1];
        for (uint32_t c = 0; c < 4; ++c) {
            BeginInstruction(kDiscardIf);
            token |= 4u << 9;
            status |= TranslateSourceReplicated(s, 0, c);
            SetScalarImmediate(1, 0.0f);
            ++textureInstructionCount;
            RecordInputReadsMasked(0, 0xF);
            AppendInstruction(container);
        }
        return status;
    }
    if (opcode >= kArbFpTex) return Sample(words, opcode, container, drawBufferCount);
    const uint32_t dst = words[1];
    // Only the instruction's own source words are read.
    const uint32_t sourceCount = std::min<uint32_t>((words[0] >> 16) & 0xF, 3);
    uint32_t s[3] = {0, 0, 0};
    for (uint32_t i = 0; i < sourceCount; ++i) s[i] = words[2 + i];
    const FragmentOpcode entry = kFragmentOpcodes[opcode / 2];
    const uint32_t base = opcode & ~1u;
    const bool saturate = (opcode & 1) != 0;
    auto useTmp0 = [&](uint32_t mask) {
        SetTemporaryDestination(tmp0, mask);
        scratchUsed[0] = 1;
    };
    // The expansion's last instruction: to the ARB destination, skipped for
    // a depth write without z.
    auto emit = [&](uint32_t instructionClass) {
        if (Destination(dst, saturate, &status, container))
            EmitResult(dst, drawBufferCount, container, instructionClass, false);
    };
    switch (base) {
        case kArbFpFlr:
        case kArbFpFrc:
        case kArbFpMov:
        case kArbFpCos:
        case kArbFpEx2:
        case kArbFpLg2:
        case kArbFpRcp:
        case kArbFpScs:
        case kArbFpSin:
            BeginInstruction(entry.il);
            status |= TranslateSource(s[0], 0);
            emit(entry.instructionClass);
            return status;
        case kArbFpAbs:
        case kArbFpRsq:
            BeginInstruction(entry.il);
            status |= TranslateSource(s[0], 0, false);
            sources[0] = ILWithBit(sources[0], kILSrcAbsolute, true);
            emit(entry.instructionClass);
            return status;
        case kArbFpAdd:
        case kArbFpDp3:
        case kArbFpDp4:
        case kArbFpDph:
        case kArbFpMax:
        case kArbFpMin:
        case kArbFpMul:
        case kArbFpXpd:
        case kArbFpPow:
        case kArbFpSub:
            BeginInstruction(entry.il);
            status |= TranslateSource(s[0], 0);
            status |= TranslateSource(s[1], 1);
            if (base == kArbFpSub) sources[1] ^= uint64_t{1} << kILSrcNegate;
            emit(entry.instructionClass);
            return status;
        case kArbFpSge:
        case kArbFpSlt:
            BeginInstruction(kCompareSelect);
            token |= (base == kArbFpSge ? 3u : 4u) << 9;
            status |= TranslateSource(s[0], 0);
            status |= TranslateSource(s[1], 1);
            SetImmediate(2, 1.0f, 1.0f, 1.0f, 1.0f);
            SetImmediate(3, 0.0f, 0.0f, 0.0f, 0.0f);
            emit(3);
            return status;
        case kArbFpCmp:
            BeginInstruction(kCompareSelect);
            token |= 4u << 9;
            status |= TranslateSource(s[0], 0);
            SetImmediate(1, 0.0f, 0.0f, 0.0f, 0.0f);
            status |= TranslateSource(s[1], 2);
            status |= TranslateSource(s[2], 3);
            emit(5);
            return status;
        case kArbFpLrp:
        case kArbFpMad:
            BeginInstruction(entry.il);
            for (uint32_t i = 0; i < 3; ++i) status |= TranslateSource(s[i], i);
            emit(4);
            return status;
        case kArbFpLit:
            BeginInstruction(kMaximum);
            status |= TranslateSource(s[0], 0);
            SetImmediate(1, 0.0f, 0.0f, 0.0f, -128.0f);
            useTmp0(0xB);
            FinishInstruction(container, 3);
            BeginInstruction(kMinimum);
            SetTemporarySource(0, tmp0, 0xFF);
            SetImmediate(1, 128.0f, 128.0f, 128.0f, 128.0f);
            useTmp0(0x8);
            FinishInstruction(container, 3);
            BeginInstruction(kPower);
            SetTemporarySource(0, tmp0, 0x55);
            SetTemporarySource(1, tmp0, 0xFF);
            useTmp0(0x4);
            FinishInstruction(container, 3);
            BeginInstruction(kCompareSelect);
            token |= 1u << 9;
            SetTemporarySource(0, tmp0, 0x00);
            SetImmediate(1, 0.0f, 0.0f, 0.0f, 0.0f);
            SetTemporarySource(2, tmp0, 0xAA);
            SetImmediate(3, 0.0f, 0.0f, 0.0f, 0.0f);
            useTmp0(0x4);
            FinishInstruction(container, 5);
            BeginInstruction(kSelect);
            SetScalarImmediate(0, 1.0f);
            SetTemporarySource(1, tmp0, 0x00);
            SetTemporarySource(2, tmp0, 0xAA);
            SetScalarImmediate(3, 1.0f);
            emit(5);
            return status;
        case kArbFpDst:
            BeginInstruction(kSelect);
            SetScalarImmediate(0, 1.0f);
            status |= TranslateSourceReplicated(s[0], 1, 1);
            status |= TranslateSourceReplicated(s[0], 2, 2);
            SetScalarImmediate(3, 1.0f);
            useTmp0(0xF);
            FinishInstruction(container, 5);
            BeginInstruction(kMultiply);
            SetTemporarySource(0, tmp0);
            status |= TranslateSource(s[1], 1);
            useTmp0(0xA);
            FinishInstruction(container, 3);
            BeginInstruction(kMove);
            SetTemporarySource(0, tmp0);
            emit(1);
            return status;
        case kArbFpSwz:
            BeginInstruction(kSelect);
            for (uint32_t c = 0; c < 4; ++c) {
                status |= TranslateSwizzleSelector(s[0], c, static_cast<int32_t>(words[3 + c]));
            }
            emit(5);
            return status;
        default:
            return 0;
    }
}

void ArbFragmentTranslator::EmitPointEmulation(uint32_t drawBufferCount,
                                               ShaderContainer* container) {
    const uint32_t tmp0 = firstScratch, tmp1 = firstScratch + 1;
    scratchUsed[0] = 1;
    const uint32_t identity = kArbIdentitySelectors;
    auto pointCoordinate = [&](uint32_t slot) {
        TranslateSource(kPointCoordinate | kArbFileAttribute << 10 | identity, slot);
    };
    auto distance = [&]() {
        BeginInstruction(kMultiply);
        SetTemporarySource(0, tmp0);
        SetTemporarySource(1, tmp0);
        SetTemporaryDestination(tmp0, 0xF);
        FinishInstruction(container, 3);
        BeginInstruction(kAdd);
        SetTemporarySource(0, tmp0, 0x00);
        SetTemporarySource(1, tmp0, 0x55);
        SetTemporaryDestination(tmp0, 0xF);
        FinishInstruction(container, 3);
    };
    auto centre = [&]() {
        BeginInstruction(kAdd);
        pointCoordinate(0);
        SetImmediate(1, -0.5f, -0.5f, 0.0f, 0.0f);
        SetTemporaryDestination(tmp0, 0xF);
        FinishInstruction(container, 3);
    };
    if (pointEmulationMode == 1) {
        centre();
        distance();
        BeginInstruction(kDiscardIf);
        token |= 1u << 9;
        SetTemporarySource(0, tmp0);
        SetScalarImmediate(1, 0.25f);
        FinishInstruction(container, 3);
        return;
    }
    scratchUsed[1] = 1;
    BeginInstruction(kMove);
    SetImmediate(0, 1.0f, 1.0f, 1.0f, 0.0f);
    SetTemporaryDestination(tmp1, 0xF);
    FinishInstruction(container, 1);
    static constexpr uint32_t kOffsetSelector[3] = {0, 2, 1};  // +d, 0, -d
    const ILOperand predicate = ILWithType(kILDefaultSource, kILRegPredicate);
    for (uint32_t i = 0; i < 3; ++i) {
        for (uint32_t j = 0; j < 3; ++j) {
            centre();
            BeginInstruction(kAdd);
            TranslateSource(kPointVector | kArbFileAttribute << 10 | identity, 0);
            sources[0] = ILWithSwizzle(
                sources[0], kOffsetSelector[i] | kOffsetSelector[j] << 2 | 2u << 4 | 3u << 6);
            SetTemporarySource(1, tmp0);
            SetTemporaryDestination(tmp0, 0xF);
            FinishInstruction(container, 3);
            distance();
            BeginInstruction(kSetPredicate);
            token |= 6u << 9;
            SetTemporarySource(0, tmp0);
            SetScalarImmediate(1, 0.25f);
            destination = ILWithWriteMask(ILWithType(kILDefaultDestination, kILRegPredicate), 0x1);
            FinishInstruction(container, 3);
            BeginInstruction(kAdd);
            SetTemporarySource(0, tmp1, 0xFF);
            SetScalarImmediate(1, 1.0f);
            SetTemporaryDestination(tmp1, 0x8);
            token |= kILTokenPredicated;
            il.SetPredicate(ILWithSwizzle(predicate, 0x00));
            FinishInstruction(container, 3);
        }
    }
    BeginInstruction(kDivide);
    SetTemporarySource(0, tmp1, 0xFF);
    SetScalarImmediate(1, 9.0f);
    SetTemporaryDestination(tmp1, 0x8);
    FinishInstruction(container, 3);
    for (uint32_t i = 0; i < drawBufferCount && i < 8; ++i) {
        BeginInstruction(kMultiply);
        if (redirected[i] != 0) {
            SetTemporarySource(0, firstScratch + 2 + i);
        } else {
            TranslateSource(kPrimaryColor | kArbFileAttribute << 10 | identity, 0);
        }
        SetTemporarySource(1, tmp1);
        TranslateDestination(i, kArbFileOutput, container);
        destination = ILWithWriteMask(destination, 0xF);
        FinishInstruction(container, 3);
    }
}

uint32_t ArbFragmentTranslator::Translate(const ArbTranslationState& state,
                                          ShaderContainer* container) {
    auto* fp = static_cast<ArbFragmentProgram*>(program);
    if (fp == nullptr || fp->instructionWords == nullptr) return kArbTranslateContainer;
    fp->drawBufferCount = state.drawBufferCount;
    fp->translatedPointMode = state.pointEmulationMode;
    pointEmulationMode = state.pointEmulationMode;
    uint32_t status = 0;
    // fragment.position's conventions: byte 0 of the fragment flags asks for
    // half-pixel centres, byte 1 for the upper-left origin.
    if (container != nullptr)
        container->parameters[container_parameter::kFragmentFlags] =
            ((fp->options & kArbPixelCenterIntegerOption) != 0 ? 0u : 1u) |
            ((fp->options & kArbOriginUpperLeftOption) != 0 ? 0x100u : 0u);
    BeginInstruction(kMove);
    SetImmediate(0, 0.0f, 0.0f, 0.0f, 1.0f);
    status |= TranslateDestination(0, kArbFileOutput, container);
    FinishInstruction(container, 1);
    const uint32_t* words = fp->instructionWords;
    const uint32_t count = fp->instructionWordCount;
    for (uint32_t at = 1; at < count && words[at] != kArbStreamEnd;) {
        const uint32_t length = words[at] & 0xFF;
        if (length == 0 || at + length > count) return kArbTranslateContainer;
        status = TranslateInstruction(words + at, state.drawBufferCount, container);
        if (status != 0) return status;
        at += length;
    }
    if (pointEmulationMode == 1 || pointEmulationMode == 2) {
        EmitPointEmulation(state.drawBufferCount, container);
    } else if (pointEmulationMode != 0) {
        return kArbTranslateNoMapping;
    }
    BeginInstruction(kEnd);
    AppendInstruction(container);
    uint32_t samplers = 0;
    for (uint32_t unit = 0; unit < 16; ++unit) {
        if (fp->textureUnits[unit].used == 0) continue;
        DeclareSampler(container, unit, 0);
        ++samplers;
    }
    if (samplers > 16) return kArbTranslateContainer;
    for (uint32_t slot = 0; slot < limits.inputs; ++slot) {
        if (inputMap[slot].used == 0) continue;
        const uint32_t mask = inputReadMasks[slot];
        if (slot >= 7 && slot <= 14) {
            DeclareInputInterpolated(container, slot, 9, slot - 7, mask, 3);
            textureCoordinateMasks[slot - 7] = mask;
            continue;
        }
        switch (slot) {
            case 0:
                DeclareInputInterpolated(container, slot, 1, 0, mask, 1);
                break;
            case 1:
                DeclareInputInterpolated(container, slot, 9, 0, 0xF, 3);
                break;
            case 2:
                DeclareInputInterpolated(container, slot, 13, 0, mask, 1);
                break;
            case 4:
                DeclareInputInterpolated(container, slot, 14, 0, mask, 1);
                secondaryColorRead = 1;
                break;
            case 6:
                DeclareInputInterpolated(container, slot, 15, 0, mask, 3);
                fogRead = 1;
                break;
            case 15:
            case 16:
                DeclareInputInterpolated(container, slot, 20, 0, mask, 3);
                break;
            case 17:
                DeclareInputInterpolated(container, slot, 9, 8, mask, 3);
                break;
            case 18:
                DeclareInputInterpolated(container, slot, 0, 0, 0xF, 3);
                break;
            default:
                break;
        }
    }
    DeclareRegisters(container, fp->parameterCount + fp->extraConstantCount != 0);
    return 0;
}

uint32_t ArbFragmentTranslator::Prepare(const ArbTranslationState& state) {
    auto* fp = static_cast<ArbFragmentProgram*>(program);
    // As the vertex stage's: no address register, a sampler map.
    limits = {kArbConstantRegisterStorage, 256, 32, 10, 128, 0, 0, 64, 1024, 10};
    firstScratch = 256;
    fp->extraConstantCount = (fp->rectangleSlotCount + 1) / 2;
    ChooseConstantStorage(state, fp->parameterCount + fp->extraConstantCount, false,
                          "PERF: FP: Use Constant Buffer\n");
    return AllocateRegisterMaps() ? 0 : kArbTranslateOutOfMemory;
}
