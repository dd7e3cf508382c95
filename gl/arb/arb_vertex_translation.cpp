// ARB vertex program instruction stream to vertex IL.
#include <cstdint>

#include "compiler/backend/shader_container.h"
#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_program_parser.h"
#include "gl/arb/arb_translator.h"

namespace {

// IL opcodes.
constexpr uint32_t kMove = 1, kCompareSelect = 4, kSelect = 8, kAdd = 12, kDivide = 19, kDot4 = 22,
                   kExp2 = 24, kFraction = 26, kLog2 = 28, kMultiplyAdd = 35, kMaximum = 36,
                   kMultiply = 38, kPower = 42, kReciprocal = 43, kFloor = 45, kRsq = 48,
                   kFloatToInt = 144, kSetPredicate = 216, kEnd = 450;
constexpr uint32_t kNone = 467;

struct VertexOpcode {
    uint32_t il;
    uint32_t instructionClass;
};
// By ARB vertex opcode 0-26.
constexpr VertexOpcode kVertexOpcodes[27] = {
    {24, 0},    {kNone, 1}, {28, 0}, {kNone, 1}, {43, 0}, {48, 0}, {1, 1},  {45, 1},    {26, 1},
    {kNone, 3}, {1, 1},     {42, 2}, {12, 3},    {21, 3}, {22, 3}, {23, 3}, {kNone, 5}, {36, 3},
    {37, 3},    {38, 3},    {4, 3},  {4, 3},     {12, 3}, {18, 3}, {35, 4}, {kNone, 1}, {8, 5},
};

// Vertex attribute index to IL input register (-1: none).
int32_t VertexInputSlot(uint32_t attribute) {
    static constexpr int32_t kTable[16] = {0, 1, 15, 2, 4, 6, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14};
    if (attribute < 16) return kTable[attribute];
    return attribute <= 26 ? static_cast<int32_t>(attribute) : -1;
}

// Vertex output index to IL output register (-1: none).
int32_t VertexOutputSlot(uint32_t output) {
    if (output >= 7 && output <= 16) return static_cast<int32_t>(output);
    switch (output) {
        case 1:
            return 6;
        case 2:
            return 1;
        case 3:
            return 2;
        case 4:
            return 4;
        case 5:
            return 3;
        case 6:
            return 5;
        case 18:
            return 16;
        case 19:
            return 0;
        case 23:
            return 18;
        default:
            return -1;
    }
}

uint32_t InputUsage(uint32_t slot) {
    if (slot >= 7 && slot <= 14) return 9;
    switch (slot) {
        case 0:
            return 1;
        case 2:
            return 13;
        case 4:
            return 14;
        case 6:
            return 15;
        case 15:
            return 7;
        case 16:
            return 17;
        default:
            return 0;
    }
}

constexpr uint32_t kPositionOutput = 19;
constexpr uint32_t kPointSizeOutput = 2;
constexpr uint32_t kFogOutput = 1;
constexpr uint32_t kPointVectorOutput = 23;

uint32_t OutputWord(uint32_t index, uint32_t mask) {
    return index | kArbFileOutput << 10 | mask << 16;
}
}  // namespace

ArbVertexTranslator::~ArbVertexTranslator() = default;

uint32_t ArbVertexTranslator::TranslateSourceRegister(uint32_t index, uint32_t file,
                                                      ILOperand* operand, uint32_t slot) {
    switch (file) {
        case kArbFileTemporary:
            return MapTemporary(index, operand);
        case kArbFileParameter:
        case kArbFileRelative: {
            // With a constant buffer a parameter's vector is its index.
            const bool buffer = limits.constantType == kArbConstantBufferStorage;
            // A relative access's base may lie before the first parameter
            // (a negative offset from element 0, "a[A0.x - 1]"): the ten
            // bits hold it signed, and the address brings it back inside.
            if (file == kArbFileRelative && buffer && index >= 512) {
                *operand = ILWithBit(ILWithIndex(ILWithType(*operand, limits.constantType), 0),
                                     kILSrcOffset, true);
                il.SetSourceOffset(slot, static_cast<int64_t>(index) - 1024);
                return 0;
            }
            return MapParameter(index, file, buffer ? static_cast<int32_t>(index) : -1, operand,
                                slot);
        }
        case kArbFileAttribute:
            return MapInput(index, VertexInputSlot(index), operand);
        case kArbFileAddress: {
            bool fresh = false;
            const int32_t at =
                MapRegister(addressMap, limits.addressRegisters, static_cast<int32_t>(index), file,
                            -1, &addressRegistersUsed, &fresh);
            if (at < 0) return kArbTranslateMapFull;
            *operand = ILWithIndex(ILWithType(*operand, kILRegTemporary),
                                   static_cast<uint32_t>(at) + limits.temporaries);
            return 0;
        }
        default:
            return kArbTranslateNoMapping;
    }
}

uint32_t ArbVertexTranslator::TranslateDestination(uint32_t word, ShaderContainer* container) {
    const uint32_t index = word & 0x3FF;
    const uint32_t file = FileOf(word);
    const uint32_t mask = (word >> 16) & 0xF;
    bool fresh = false;
    int32_t at = -1;
    ILOperand operand = kILDefaultDestination;
    switch (file) {
        case kArbFileTemporary:
            if (const uint32_t status = MapTemporary(index, &operand); status != 0) return status;
            break;
        case kArbFileAddress:
            at = MapRegister(addressMap, limits.addressRegisters, static_cast<int32_t>(index), file,
                             -1, &addressRegistersUsed, &fresh);
            if (at < 0) return kArbTranslateMapFull;
            operand = ILWithIndex(ILWithType(operand, kILRegTemporary),
                                  static_cast<uint32_t>(at) + limits.temporaries);
            break;
        case kArbFileOutput: {
            const int32_t fixed = VertexOutputSlot(index);
            if (fixed < 0) {
                // An output without an IL register: the value goes to the
                // third scratch temporary and is dropped.
                SetTemporaryDestination(firstScratch + 2, mask);
                scratchUsed[2] = 1;
                return 0;
            }
            at = MapRegister(outputMap, limits.outputs, static_cast<int32_t>(index), file, fixed,
                             &outputsUsed, &fresh);
            if (at < 0) return kArbTranslateContainer;
            const auto reg = static_cast<uint32_t>(at);
            operand = ILWithIndex(ILWithType(operand, kILRegOutput), reg);
            if (fresh) {
                if (index >= 7 && index <= 14) {
                    DeclareOutput(container, reg, 9, 0, 0xF);
                } else {
                    switch (index) {
                        case 2:
                            DeclareOutput(container, reg, 8, 0, 0x1);
                            break;
                        case 3:
                            DeclareOutput(container, reg, 13, 0, 0xF);
                            break;
                        case 4:
                            DeclareOutput(container, reg, 14, 0, 0xF);
                            break;
                        case 5:
                            DeclareOutput(container, reg, 18, 0, 0xF);
                            break;
                        case 6:
                            DeclareOutput(container, reg, 19, 0, 0xF);
                            break;
                        case 15:
                        case 16:
                            DeclareOutput(container, reg, 20, 0, 0xF);
                            break;
                        case 18:
                            DeclareOutput(container, reg, 17, 0, 0x1);
                            break;
                        case 19:
                            DeclareOutput(container, reg, 1, 0, 0xF);
                            break;
                        case 23:
                            DeclareOutput(container, reg, 0, 0, 0xF);
                            break;
                        default:
                            break;
                    }
                }
            }
            if (index == kPositionOutput) positionWritten = 1;
            if (index == kFogOutput) fogWritten = 1;
            // The fog coordinate's x is declared on its first write of x.
            if (index == 1 && (mask & 1) != 0 &&
                (GetComponentMask(&container->outputs, reg) & 1) == 0) {
                DeclareOutput(container, reg, 15, 0, 0x1);
            }
            break;
        }
        default:
            return kArbTranslateNoMapping;
    }
    destination = ILWithWriteMask(operand, mask);
    writeMask = static_cast<uint8_t>(mask);
    return 0;
}

uint32_t ArbVertexTranslator::ArbDestination(uint32_t word, ShaderContainer* container) {
    const uint32_t status = TranslateDestination(word, container);
    if (status == 0 && smoothPoints != 0 && FileOf(word) == kArbFileOutput &&
        (word & 0x3FF) == kPointSizeOutput) {
        SetTemporaryDestination(firstScratch + 1, writeMask);
        scratchUsed[1] = 1;
    }
    return status;
}

uint32_t ArbVertexTranslator::TranslateInstruction(const uint32_t* words,
                                                   ShaderContainer* container) {
    const uint32_t opcode = (words[0] >> 8) & 0xFF;
    const uint32_t sourceCount = (words[0] >> 16) & 0xF;
    if (opcode > kArbVpSwz) return 0;
    const uint32_t dst = words[1];
    uint32_t s[3] = {0, 0, 0};
    uint32_t n = 2;
    for (uint32_t i = 0; i < sourceCount && i < 3; ++i) {
        s[i] = words[n++];
        if (FileOf(s[i]) == kArbFileRelative) {
            // The address word becomes the instruction's relative index.
            ILOperand address = kILDefaultSource;
            const uint32_t status = TranslateSourceWord(words[n], &address, 0);
            if (status != 0) return status;
            address = ILWithSwizzle(address, ReadSwizzle(words[n]));
            for (int bit = kILSrcNegate; bit <= kILSrcSecondOffset; ++bit)
                address = ILWithBit(address, bit, false);
            relativeIndex = address;
            ++n;
        }
    }
    const VertexOpcode entry = kVertexOpcodes[opcode];
    const uint32_t tmp0 = firstScratch;
    uint32_t status = 0;
    auto finish = [&](uint32_t instructionClass) {
        FinishInstruction(container, instructionClass);
    };
    auto useTmp0 = [&](uint32_t mask) {
        SetTemporaryDestination(tmp0, mask);
        scratchUsed[0] = 1;
    };
    switch (opcode) {
        case kArbVpEx2:
        case kArbVpLg2:
        case kArbVpRcp:
        case kArbVpFlr:
        case kArbVpFrc:
        case kArbVpMov:
            BeginInstruction(entry.il);
            status |= TranslateSource(s[0], 0);
            status |= ArbDestination(dst, container);
            finish(entry.instructionClass);
            return status;
        case kArbVpRsq:
        case kArbVpAbs:
            BeginInstruction(entry.il);
            status |= TranslateSource(s[0], 0, opcode == kArbVpRsq);
            sources[0] = ILWithBit(sources[0], kILSrcAbsolute, true);
            status |= ArbDestination(dst, container);
            finish(entry.instructionClass);
            return status;
        case kArbVpPow:
        case kArbVpAdd:
        case kArbVpDp3:
        case kArbVpDp4:
        case kArbVpDph:
        case kArbVpMax:
        case kArbVpMin:
        case kArbVpMul:
        case kArbVpXpd:
        case kArbVpSub:
            BeginInstruction(entry.il);
            status |= TranslateSource(s[0], 0);
            status |= TranslateSource(s[1], 1);
            if (opcode == kArbVpSub) sources[1] ^= uint64_t{1} << kILSrcNegate;
            status |= ArbDestination(dst, container);
            finish(entry.instructionClass);
            return status;
        case kArbVpSge:
        case kArbVpSlt:
            BeginInstruction(kCompareSelect);
            token |= (opcode == kArbVpSge ? 3u : 4u) << 9;
            status |= TranslateSource(s[0], 0);
            status |= TranslateSource(s[1], 1);
            SetImmediate(2, 1.0f, 1.0f, 1.0f, 1.0f);
            SetImmediate(3, 0.0f, 0.0f, 0.0f, 0.0f);
            status |= ArbDestination(dst, container);
            finish(3);
            return status;
        case kArbVpMad:
            BeginInstruction(kMultiplyAdd);
            for (uint32_t i = 0; i < 3; ++i) status |= TranslateSource(s[i], i);
            status |= ArbDestination(dst, container);
            finish(4);
            return status;
        case kArbVpExp:
            BeginInstruction(kFraction);
            status |= TranslateSource(s[0], 0);
            useTmp0(0x2);
            finish(1);
            BeginInstruction(kFloor);
            status |= TranslateSource(s[0], 0);
            useTmp0(0x1);
            finish(1);
            BeginInstruction(kMove);
            status |= TranslateSource(s[0], 0);
            useTmp0(0x4);
            finish(1);
            BeginInstruction(kExp2);
            SetTemporarySource(0, tmp0);
            useTmp0(0x5);
            finish(0);
            BeginInstruction(kSelect);
            SetTemporarySource(0, tmp0, 0x00);
            SetTemporarySource(1, tmp0, 0x55);
            SetTemporarySource(2, tmp0, 0xAA);
            SetScalarImmediate(3, 1.0f);
            status |= ArbDestination(dst, container);
            finish(5);
            return status;
        case kArbVpLog:
            BeginInstruction(kMove);
            status |= TranslateSource(s[0], 0, false);
            sources[0] = ILWithBit(sources[0], kILSrcAbsolute, true);
            useTmp0(0xF);
            finish(1);
            BeginInstruction(kLog2);
            SetTemporarySource(0, tmp0);
            useTmp0(0x4);
            finish(0);
            BeginInstruction(kFloor);
            SetTemporarySource(0, tmp0, 0xAA);
            useTmp0(0x1);
            finish(1);
            BeginInstruction(kExp2);
            SetTemporarySource(0, tmp0, 0x00);
            useTmp0(0x2);
            finish(0);
            BeginInstruction(kDivide);
            SetTemporarySource(0, tmp0, 0xFF);
            SetTemporarySource(1, tmp0, 0x55);
            useTmp0(0x2);
            finish(3);
            BeginInstruction(kMove);
            SetScalarImmediate(0, 1.0f);
            useTmp0(0x8);
            finish(1);
            BeginInstruction(kMove);
            SetTemporarySource(0, tmp0);
            status |= ArbDestination(dst, container);
            finish(1);
            return status;
        case kArbVpLit: {
            const uint32_t mask = (dst >> 16) & 0xF;
            BeginInstruction(kMaximum);
            status |= TranslateSource(s[0], 0);
            SetImmediate(1, 0.0f, 0x1p-126f, 0.0f, -128.0f);
            useTmp0(0xB);
            finish(3);
            if (mask & 0x4) {
                BeginInstruction(kSetPredicate);
                token |= 1u << 9;
                status |= TranslateSource(s[0], 0);
                SetImmediate(1, 0.0f, 0.0f, 128.0f, 128.0f);
                destination =
                    ILWithWriteMask(ILWithType(kILDefaultDestination, kILRegPredicate), 0x9);
                finish(3);
            }
            BeginInstruction(kMove);
            SetImmediate(0, 1.0f, 0.0f, 0.0f, 1.0f);
            status |= ArbDestination(dst, container);
            finish(1);
            const ILOperand predicate = ILWithType(kILDefaultSource, kILRegPredicate);
            if (mask & 0x2) {
                BeginInstruction(kMove);
                SetTemporarySource(0, tmp0, 0x00);
                status |= ArbDestination((dst & ~(0xFu << 16)) | 0x2u << 16, container);
                if (mask & 0x4) {
                    token |= kILTokenPredicated;
                    il.SetPredicate(ILWithSwizzle(predicate, 0x00));
                }
                finish(1);
            }
            if (mask & 0x4) {
                BeginInstruction(kMove);
                SetScalarImmediate(0, 128.0f);
                useTmp0(0x8);
                token |= kILTokenPredicated;
                il.SetPredicate(ILWithSwizzle(predicate, 0xFF));
                finish(1);
                BeginInstruction(kPower);
                SetTemporarySource(0, tmp0, 0x55);
                SetTemporarySource(1, tmp0, 0xFF);
                status |= ArbDestination((dst & ~(0xFu << 16)) | 0x4u << 16, container);
                token |= kILTokenPredicated | 1u << 14;
                il.SetPredicate(ILWithSwizzle(predicate, 0x00));
                finish(0);
            }
            return status;
        }
        case kArbVpDst:
            BeginInstruction(kSelect);
            SetScalarImmediate(0, 1.0f);
            status |= TranslateSourceReplicated(s[0], 1, 1);
            status |= TranslateSourceReplicated(s[0], 2, 2);
            SetScalarImmediate(3, 1.0f);
            useTmp0(0xF);
            finish(5);
            BeginInstruction(kMultiply);
            SetTemporarySource(0, tmp0);
            status |= TranslateSource(s[1], 1);
            useTmp0(0xA);
            finish(3);
            BeginInstruction(kMove);
            SetTemporarySource(0, tmp0);
            status |= ArbDestination(dst, container);
            finish(1);
            return status;
        case kArbVpArl:
            BeginInstruction(kFloor);
            status |= TranslateSource(s[0], 0);
            useTmp0(0xF);
            finish(1);
            BeginInstruction(kFloatToInt);
            SetTemporarySource(0, tmp0);
            status |= ArbDestination(dst, container);
            finish(1);
            return status;
        case kArbVpSwz:
            BeginInstruction(kSelect);
            for (uint32_t c = 0; c < 4; ++c) {
                status |= TranslateSwizzleSelector(s[0], c, static_cast<int32_t>(words[n + c]));
            }
            status |= ArbDestination(dst, container);
            finish(5);
            return status;
        default:
            return 0;
    }
}

uint32_t ArbVertexTranslator::EmitTail(const ArbTranslationState& state,
                                       ShaderContainer* container) {
    auto* vp = static_cast<ArbVertexProgram*>(program);
    uint32_t status = 0;
    const uint32_t identity = kArbIdentitySelectors;
    if ((vp->options & 1) != 0 && state.clipPlaneMask != 0) {
        uint32_t n = 0;
        for (uint32_t plane = 0; plane < 8; ++plane) {
            if (((state.clipPlaneMask >> plane) & 1) == 0) continue;
            BeginInstruction(kDot4);
            status |= TranslateSource(
                vp->clipPlaneConstant[plane] | kArbFileParameter << 10 | identity, 0);
            status |= TranslateSource(kArbFileAttribute << 10 | identity, 1);
            status |= TranslateDestination(
                OutputWord(ArbClipDistanceOutput(n), 1u << ArbClipDistanceComponent(n)), container);
            FinishInstruction(container, 3);
            ++n;
            if (status != 0) return status;
        }
    }
    // A fragment program reads the fog coordinate as (f, 0, 0, 1): only x
    // is the program's.
    if (fogWritten != 0) {
        BeginInstruction(kMove);
        SetImmediate(0, 0.0f, 0.0f, 0.0f, 1.0f);
        status |= TranslateDestination(OutputWord(kFogOutput, 0xE), container);
        FinishInstruction(container, 1);
    }
    if (positionWritten == 0) {
        BeginInstruction(kMove);
        status |= TranslateSource(kArbFileAttribute << 10 | identity, 0);
        status |= TranslateDestination(OutputWord(kPositionOutput, 0xF), container);
        FinishInstruction(container, 1);
    }
    if (smoothPoints != 0) {
        const uint32_t tmp1 = firstScratch + 1;
        if (scratchUsed[1] != 0) {
            BeginInstruction(kMove);
            SetTemporarySource(0, tmp1);
            status |= TranslateDestination(OutputWord(kPointSizeOutput, 0xF), container);
            FinishInstruction(container, 1);
            BeginInstruction(kMultiply);
            SetTemporarySource(0, tmp1);
            SetScalarImmediate(1, 3.0f);
            SetTemporaryDestination(tmp1, 0xF);
            FinishInstruction(container, 3);
            BeginInstruction(kReciprocal);
            SetTemporarySource(0, tmp1);
            SetTemporaryDestination(tmp1, 0xF);
            FinishInstruction(container, 0);
            BeginInstruction(kMultiply);
            SetTemporarySource(0, tmp1, 0x00);
            SetImmediate(1, 1.0f, -1.0f, 0.0f, 0.0f);
            SetTemporaryDestination(tmp1, 0xF);
            FinishInstruction(container, 3);
            BeginInstruction(kMove);
            SetTemporarySource(0, tmp1);
        } else {
            BeginInstruction(kMove);
            status |=
                TranslateSource(vp->pointSizeConstant | kArbFileParameter << 10 | identity, 0);
        }
        status |= TranslateDestination(OutputWord(kPointVectorOutput, 0xF), container);
        FinishInstruction(container, 1);
    }
    return status;
}

uint32_t ArbVertexTranslator::Translate(const ArbTranslationState& state,
                                        ShaderContainer* container) {
    auto* vp = static_cast<ArbVertexProgram*>(program);
    if (vp == nullptr || vp->instructionWords == nullptr) return kArbTranslateContainer;
    vp->translatedClipPlaneMask = state.clipPlaneMask;
    vp->translatedSmoothPoints = state.smoothPoints;
    smoothPoints = state.smoothPoints;
    const uint32_t identity = kArbIdentitySelectors;
    uint32_t status = 0;
    if ((vp->options & 1) != 0) {
        for (uint32_t k = 0; k < 4; ++k) {
            const uint32_t row = 3 - k;
            BeginInstruction(kDot4);
            status |=
                TranslateSource((vp->parameterCount + row) | kArbFileParameter << 10 | identity, 0);
            status |= TranslateSource(kArbFileAttribute << 10 | identity, 1);
            status |= TranslateDestination(OutputWord(kPositionOutput, 1u << row), container);
            FinishInstruction(container, 3);
            if (status != 0) return status;
        }
    }
    const uint32_t* words = vp->instructionWords;
    const uint32_t count = vp->instructionWordCount;
    for (uint32_t at = 1; at < count && words[at] != kArbStreamEnd;) {
        const uint32_t length = words[at] & 0xFF;
        if (length == 0 || at + length > count) return kArbTranslateContainer;
        status = TranslateInstruction(words + at, container);
        if (status != 0) return status;
        at += length;
    }
    status = EmitTail(state, container);
    if (status != 0) return status;
    BeginInstruction(kEnd);
    AppendInstruction(container);
    for (uint32_t slot = 0; slot <= 26 && slot < limits.inputs; ++slot) {
        if (inputMap[slot].used == 0) continue;
        DeclareInput(container, slot, InputUsage(slot), inputReadMasks[slot]);
    }
    DeclareRegisters(container, vp->parameterCount + vp->extraConstantCount != 0);
    return 0;
}

uint32_t ArbVertexTranslator::Prepare(const ArbTranslationState& state) {
    auto* vp = static_cast<ArbVertexProgram*>(program);
    // Storage type, temporaries, inputs, outputs, samplers, address
    // registers, parameters, constant registers, buffer vectors, extra
    // temporaries.
    limits = {kArbConstantRegisterStorage, 31, 34, 34, 0, 1, 0, 64, 4096, 3};
    firstScratch = 32;
    uint32_t extras = 0;
    if ((vp->options & 1) != 0) {
        extras = 4;
        for (uint32_t plane = 0; plane < 8; ++plane) {
            if (((state.clipPlaneMask >> plane) & 1) == 0) continue;
            vp->clipPlaneConstant[plane] = vp->parameterCount + extras++;
        }
    }
    if (state.smoothPoints != 0) vp->pointSizeConstant = vp->parameterCount + extras++;
    vp->extraConstantCount = extras;
    ChooseConstantStorage(state, vp->parameterCount + extras, vp->usesRelativeAddressing != 0,
                          "PERF: VP: Use Constant Buffer\n");
    return AllocateRegisterMaps() ? 0 : kArbTranslateOutOfMemory;
}
