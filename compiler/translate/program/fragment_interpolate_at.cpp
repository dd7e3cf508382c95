// Interpolation of a fragment input at an offset, a sample or the centroid
// (IL 339-341): the pixel interpolator returns barycentric pairs per half,
// which then weight the input's set-up data as the prologue does.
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
            // A sample number in a register needs the lane and scratch
            // registers of the sample loop, which the layout does not
            // provide: not translated.
            if (!immediate) return kStatusFailed;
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
        uint32_t blocks[2] = {0, 0};
        for (uint32_t h = 0; h < halves && sendMessage && StatusSucceeded(status); ++h) {
            Kind28InterpolatorInstruction* i = nullptr;
            status = CreateKind28InterpolatorInstruction(stream->arena, descriptor,
                                                         static_cast<uint8_t>(dispatchWidth), R, 0,
                                                         h, platform, &i);
            if (!StatusSucceeded(status)) return status & ~1u;
            i->channelGroup = HalfQuarter(h, dispatchWidth);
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
