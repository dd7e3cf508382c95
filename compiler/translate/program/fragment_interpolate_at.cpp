// Interpolation of a fragment input at an offset, a sample or the centroid
// (IL 339-341): the pixel interpolator returns barycentric pairs per half,
// which then weight the input's set-up data as the prologue does.
#include <utility>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_io_tables.h"
#include "compiler/il/il_operand.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/fragment_value_instruction.h"
#include "compiler/translate/fragment_program_translator.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

// The operand layer's moves without per-instruction control.
constexpr uint8_t kNoControl = 0;

constexpr uint32_t kOffsetFromRegisters = 799;
constexpr uint32_t kOffsetImmediate = 800;
constexpr uint32_t kAtSample = 801;
constexpr uint32_t kAtCentroid = 802;
constexpr uint32_t kMissingForm = 1039;
constexpr uint32_t kModeConstant = 2;
constexpr uint32_t kModeCentroidBarycentrics = 4;
// The interpolation modes without perspective correction (pixel centre,
// centroid, sample).
constexpr bool IsLinearMode(uint32_t mode) { return mode == 5 || mode == 6 || mode == 8; }
// The work-register entry of the register sample number.
constexpr uint32_t kSampleWorkEntry = 4;

// The source staging register of (slot, component, half, offset).
uint32_t SourceStaging(const RegisterLayout* layout, uint32_t slot, uint32_t component,
                       uint32_t half) {
    if (slot >= 9 || component >= 4 || half >= 2) return 0;
    return layout->Checked(
        layout->names.fragment.payloadSlots[((slot * 4 + component) * 2 + half) * 2]);
}

// A block of `count` registers taken after those assigned so far.
uint32_t FreshBlock(RegisterLayout* layout, uint32_t count) {
    const uint32_t first = layout->PayloadRegisterLimit();
    layout->registersAfterPayload += count;
    return first;
}

}  // namespace

CompilerStatus FragmentProgramTranslator9::TranslateOpcodes339To341(
    const ILInstruction* instruction, IRInstructionStream* stream) {
    const uint32_t opcode = instruction->Opcode();
    const ILOperand source0 = instruction->GetSource(0);
    const uint32_t s = static_cast<uint32_t>(static_cast<int64_t>(ILOperandIndex(source0)) +
                                             instruction->GetSourceOffset(0));
    ILInputTable* inputs = InputTable();
    const bool declared = inputs != nullptr && inputs->Contains(s);
    const uint32_t mode = declared ? inputs->GetEntryBits4to7(s) : 0;
    const bool predicated = (instruction->Token() & kILTokenPredicated) != 0;
    const uint32_t R = RegistersPerComponent();
    const uint32_t halves = HalfCount();
    CompilerStatus status = kStatusOk;

    if (mode == kModeConstant || predicated) {
        // A constant or predicated input is copied as it stands.
        for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
            for (uint32_t h = 0; h < halves && StatusSucceeded(status); ++h) {
                IRInstruction* i = nullptr;
                status = CreateKind0InstructionWithImplicitRead(
                    stream->arena, 18, static_cast<uint8_t>(dispatchWidth), static_cast<uint8_t>(R),
                    predicated ? 1 : 0, &i, platform);
                if (!StatusSucceeded(status)) return status & ~1u;
                i->channelGroup = HalfQuarter(h, dispatchWidth);
                SetRegisterOperand(i->Destination(0), h < 2 ? InputScratch(0, c, h, 0) : 0,
                                   kFullWriteMask, static_cast<uint8_t>(R));
                SetRegisterOperand(i->Source(0), h < 2 ? ILRegister(2, s, c, h) : 0,
                                   kIdentitySwizzle, static_cast<uint8_t>(R));
                status = AppendTo(stream, i);
            }
    } else {
        const bool immediate = ILOperandType(instruction->GetSource(1)) == kILRegImmediate;
        uint32_t descriptor = kMissingForm;
        bool sendMessage = true;
        if (opcode == 340) {
            descriptor = kAtSample;
            if (!immediate) status = StageSampleNumber(instruction, stream);
        } else if (opcode == 341) {
            descriptor = kAtCentroid;
            sendMessage =
                !(ClientMode() == 1 && HasOption(TranslatorOption::kCentroidBarycentricLoop));
        } else if (opcode == 339) {
            descriptor = immediate ? kOffsetImmediate : kOffsetFromRegisters;
            if (!immediate && simd != nullptr)
                for (uint32_t c = 0; c < 2 && StatusSucceeded(status); ++c)
                    status = simd->LoadSourceComponent(&kNoControl, instruction, 1, c, stream);
        }
        if (descriptor == kMissingForm) return kStatusFailed;
        // The input's weights, perspective-correct or screen-linear, as the
        // prologue takes them (a mode the key chooses resolved through the
        // usage of the input's first component).
        uint32_t first = 0;
        if (declared)
            while (first < 3 && ((inputs->GetComponentMask(s) >> first) & 1) == 0) ++first;
        const bool linear = IsLinearMode(ResolveInterpolationMode(
            declared ? inputs->GetComponentUsage(s, first) : 0, first, mode));
        uint32_t blocks[2] = {0, 0};
        for (uint32_t h = 0; h < halves && sendMessage && StatusSucceeded(status); ++h) {
            Kind28InterpolatorInstruction* i = nullptr;
            const bool sampleInRegister = descriptor == kAtSample && !immediate;
            status = CreateKind28InterpolatorInstruction(stream->arena, descriptor,
                                                         static_cast<uint8_t>(dispatchWidth), R,
                                                         sampleInRegister ? 1 : 0, h, platform, &i);
            if (!StatusSucceeded(status)) return status & ~1u;
            i->channelGroup = HalfQuarter(h, dispatchWidth);
            i->SetLinear(linear);
            const uint32_t block = FreshBlock(layout, 2 * R);
            if (h < 2) blocks[h] = block;
            SetRegisterOperand(i->Destination(0), block, kFullWriteMask,
                               static_cast<uint8_t>(2 * R));
            if (descriptor == kOffsetFromRegisters) {
                if (i->destinationCount > 1)
                    SetRegisterOperand(i->Destination(1), FreshBlock(layout, 2 * R), kFullWriteMask,
                                       static_cast<uint8_t>(2 * R));
                for (uint32_t c = 0; c < 2 && c < i->sourceCount; ++c)
                    SetRegisterOperand(i->Source(c), SourceStaging(layout, 1, c, h),
                                       kIdentitySwizzle, static_cast<uint8_t>(R));
            } else if (descriptor == kAtSample && sampleInRegister) {
                if (i->sourceCount != 0) SetRegisterOperand(i->Source(0), SampleNumberRegister());
            } else if (descriptor == kAtSample) {
                i->SetSampleIndex(instruction->GetSourceLiteral(1, 0) & 0xF);
            } else if (descriptor == kOffsetImmediate) {
                i->SetOffsetX(instruction->GetSourceLiteral(1, 0) & 0xF);
                i->SetOffsetY(instruction->GetSourceLiteral(1, 1) & 0xF);
            }
            status = AppendTo(stream, i);
        }
        if (StatusSucceeded(status) && declared) {
            const uint32_t mask = inputs->GetComponentMask(s);
            for (uint32_t c = 0; c < 4 && StatusSucceeded(status); ++c)
                if (((mask >> c) & 1) != 0)
                    status = InterpolateAtBarycentrics(
                        blocks, stream, s, c, inputs->GetComponentUsage(s, c), mode, descriptor);
        }
    }
    // The staged results into the destination's written components.
    const uint32_t writeMask = ILOperandWriteMask(instruction->GetDestination(0));
    const uint32_t swizzle = ILOperandSwizzle(source0);
    for (uint32_t c = 0; c < 4 && StatusSucceeded(status) && simd != nullptr; ++c)
        if (((writeMask >> c) & 1) != 0)
            status = simd->StoreDestinationComponent(&kNoControl, instruction, 0,
                                                     ILSwizzleSelector(swizzle, c), c, stream);
    return status;
}

uint32_t FragmentProgramTranslator9::SampleNumberRegister() const {
    return layout->Checked(layout->names.fragment.workRegisters[kSampleWorkEntry * 4]);
}

CompilerStatus FragmentProgramTranslator9::StageSampleNumber(const ILInstruction* instruction,
                                                             IRInstructionStream* stream) {
    const auto& f = layout->names.fragment;
    const uint32_t halves = HalfCount();
    const uint8_t R = static_cast<uint8_t>(RegistersPerComponent());
    const uint32_t work = SampleNumberRegister();
    CompilerStatus status = simd != nullptr
                                ? simd->LoadSourceComponent(&kNoControl, instruction, 1, 0, stream)
                                : kStatusFailed;
    if (StatusSucceeded(status)) status = EmitOpcode70IfFlagged(stream);
    if (!StatusSucceeded(status)) return status;
    // The first lane's sample number, read through the scratch block.
    IRInstruction* read = nullptr;
    status = CreateKind0Instruction(stream->arena, 71, static_cast<uint8_t>(dispatchWidth * halves),
                                    R, &read, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    SetRegisterOperand(read->Destination(0), work, kFullWriteMask);
    if (read->destinationCount > 1)
        SetRegisterOperand(read->Destination(1), layout->Checked(f.laneRegisters[0]),
                           kFullWriteMask, read->Destination(1).registerCount);
    uint32_t next = 0;
    for (uint32_t h = 0; h < halves && next + 1 < read->sourceCount; ++h)
        SetRegisterOperand(read->Source(next++), SourceStaging(layout, 1, 0, h), kIdentitySwizzle,
                           R);
    if (next < read->sourceCount)
        SetRegisterOperand(read->Source(next), layout->Checked(f.scratchBlockRegister));
    status = AppendTo(stream, read);
    // Its low four bits into the message's sample field (bits 4-7).
    for (const auto& [opcode, value] : {std::pair<uint32_t, uint32_t>{334, 15}, {338, 4}}) {
        if (!StatusSucceeded(status)) return status;
        IRInstruction* i = nullptr;
        status = CreateKind16Instruction(stream->arena, opcode, 1, 1, 0, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetRegisterOperand(i->Destination(0), work, kFullWriteMask);
        SetRegisterOperand(i->Source(0), work);
        SetImmediate(i->Source(1), value);
        i->flags |= kInstructionAllChannels;
        status = AppendTo(stream, i);
    }
    return status;
}

CompilerStatus FragmentProgramTranslator9::InterpolateAtBarycentrics(
    const uint32_t perHalf[2], IRInstructionStream* stream, uint32_t input, uint32_t component,
    uint32_t, uint32_t, uint32_t descriptor) {
    const uint32_t R = RegistersPerComponent();
    const bool centroidLoop = descriptor == kAtCentroid && ClientMode() == 1 &&
                              HasOption(TranslatorOption::kCentroidBarycentricLoop);
    CompilerStatus status = kStatusOk;
    for (uint32_t h = 0; h < HalfCount() && StatusSucceeded(status); ++h) {
        IRInstruction* i = nullptr;
        status = CreateKind16Instruction(stream->arena, component % 2 == 0 ? 703 : 704,
                                         static_cast<uint8_t>(dispatchWidth),
                                         static_cast<uint8_t>(R), 0, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        i->channelGroup = HalfQuarter(h, dispatchWidth);
        SetRegisterOperand(i->Destination(0),
                           component <= 3 && h <= 1 ? InputScratch(0, component, h, 0) : 0,
                           kFullWriteMask, static_cast<uint8_t>(R));
        SetRegisterOperand(i->Source(0), SetupRegister(input, component));
        const uint32_t weights = centroidLoop
                                     ? GetBarycentricRegister(kModeCentroidBarycentrics, h, 0)
                                 : h < 2 ? perHalf[h]
                                         : 0;
        SetRegisterOperand(i->Source(1), weights);
        status = AppendTo(stream, i);
    }
    return status;
}
