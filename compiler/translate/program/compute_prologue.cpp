// The directly built steps of the family-9 compute prologue: the header
// set-ups before the inputs, the IR 8 load and the thread-id expansion. The
// payload delivers the thread ids of the used dimensions in 16-bit form (or
// one packed register per row); the expansion widens them in place, from
// the last thread-id register down so that no source is overwritten before
// it is read. The ids end the payload on families 9 and 10; families 11 and
// 12 may place them ahead of the pushed constants.
#include <cstdint>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/ir/ir_instruction.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/ir/ir_kind16.h"
#include "compiler/ir/ir_range_kinds.h"
#include "compiler/ir/register_layout.h"
#include "compiler/native/integer_sequence_instruction.h"
#include "compiler/translate/compute_program_translator.h"
#include "compiler/translate/simd_instruction_translator.h"
#include "compiler/translate/translator_support.h"

namespace {

constexpr uint32_t kIRFloatMove = 306;
constexpr uint32_t kIRWidenWords = 629;
constexpr uint32_t kIRSplitPair = 49;
constexpr uint32_t kIRGroupStorageMark = 82;
constexpr uint32_t kIROpcode630 = 630;
constexpr uint32_t kIRHeaderShift = 814;
constexpr uint32_t kIRHeaderOffset = 815;
constexpr uint32_t kIRThreadHeader = 817;
constexpr uint32_t kIROpcode8 = 8;

bool OneDimension(uint32_t a) {
    return a == 1 || a == 2 || a == 4;
}

}  // namespace

uint32_t ComputeProgramTranslator9::ClassifyThreadIdLayout() const {
    const ComputeStageProperties* stage = Stage();
    const uint32_t a = stage != nullptr ? (stage->localIdMasks[0] | stage->localIdMasks[1]) & 7 : 0;
    const bool packed = stage != nullptr && stage->localIndexWord != 0;
    const uint32_t R = RegistersPerValue();
    if (packed && R == 1) {
        if (a == 0) return 4;
        if (OneDimension(a)) return 2;
        return a == 7 ? 1 : 3;
    }
    if (packed && R == 2 && OneDimension(a)) return HalfCount() != 1 ? 7 : 6;
    if (!packed && R == 1) {
        if (OneDimension(a)) return 4;
        if (a == 7) return 5;
    }
    return 1;
}

CompilerStatus ComputeProgramTranslator9::EmitThreadIdExpansion(IRInstructionStream* s) {
    const uint32_t k = ClassifyThreadIdLayout();
    const ComputeStageProperties* stage = Stage();
    const TranslatorRegisterNames::Compute& names = layout->names.compute;
    // The register after the ids: the payload's end where they come last.
    const int64_t P =
        names.threadIdEnd != kTranslatorUnassigned ? names.threadIdEnd : names.payloadRegisterCount;
    const uint32_t row = PayloadRow(0) < 2 ? PayloadRow(0) : 0;
    // The first register that carries thread ids.
    int64_t d = P;
    if (stage != nullptr && stage->localIndexWord != 0) {
        d = layout->Checked(names.localInvocationIndex[2 * row]);
    } else {
        const uint32_t a = stage != nullptr ? (stage->localIdMasks[0] | stage->localIdMasks[1]) : 0;
        for (uint32_t n = 0; n < 3; ++n)
            if ((a >> n) & 1) {
                d = layout->Checked(names.localInvocationId[(2 * n + row) * 2]);
                break;
            }
    }
    auto make16 = [&](uint32_t opcode, uint8_t width, uint8_t registers, int64_t destination,
                      int64_t source) {
        IRInstruction* i = nullptr;
        CompilerStatus status =
            CreateKind16Instruction(s->arena, opcode, width, registers, 0, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        i->channelGroup = 0;
        if (opcode == kIRWidenWords) i->flags |= kInstructionAllChannels;
        SetRegisterOperand(i->Destination(0), static_cast<uint32_t>(destination), kFullWriteMask,
                           registers);
        SetRegisterOperand(i->Source(0), static_cast<uint32_t>(source), kIdentitySwizzle,
                           registers);
        return AppendTo(s, i);
    };
    // One delivered register: moved to the last thread-id register.
    if (k == 2) return make16(kIRFloatMove, 8, 1, P - 1, d);
    const int64_t start = (P + d - 2) >= 0 ? (P + d - 2) / 2 : -1;
    CompilerStatus status = kStatusOk;
    if (k != 4) {
        int64_t destination = P - 2;
        for (int64_t i = start; i >= d && StatusSucceeded(status); --i, destination -= 2) {
            int64_t source = 0;
            if (k == 1)
                source = i;
            else if (k == 3 || k == 5)
                source = i + 1;
            else if (k == 6)
                source = d;
            else if (k == 7)
                source = d + ((i - d) & 1);
            status = make16(kIRWidenWords, 16, 2, destination, source);
        }
    }
    // Eight channels a register: each widened pair is split into its two
    // registers.
    if (RegistersPerValue() == 1) {
        int64_t e = P - 1;
        for (int64_t i = start; i >= d && StatusSucceeded(status); --i, e -= 2) {
            IRInstruction* split = nullptr;
            status =
                CreateKind2Instruction(s->arena, kIRSplitPair, static_cast<uint8_t>(dispatchWidth),
                                       2, 1, &split, platform);
            if (!StatusSucceeded(status)) return status & ~1u;
            split->flags |= kInstructionAllChannels;
            split->channelGroup = 0;
            SetRegisterOperand(split->Source(0), static_cast<uint32_t>(e - 1), kIdentitySwizzle, 2);
            for (uint32_t r = 0; r < 2 && r < split->destinationCount; ++r)
                SetRegisterOperand(split->Destination(r), static_cast<uint32_t>(e - 1 + r),
                                   kFullWriteMask);
            status = AppendTo(s, split);
        }
    }
    return status;
}

CompilerStatus ComputeProgramTranslator9::EmitPrologueHeaderSteps(IRInstructionStream* s) {
    const TranslatorRegisterNames& names = layout->names;
    const uint32_t header = layout->Checked(names.headerRegister);
    const uint8_t R = static_cast<uint8_t>(RegistersPerValue());
    CompilerStatus status = kStatusOk;
    ILResourceTable* shared = program != nullptr ? program->GetRegisterType20Table() : nullptr;
    if (HasOption(TranslatorOption::kPrologueOpcode82) && shared != nullptr &&
        shared->GetCount() != 0) {
        IRInstruction* mark = nullptr;
        status = CreateKind0Instruction(s->arena, kIRGroupStorageMark,
                                        static_cast<uint8_t>(dispatchWidth), R, &mark, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        status = AppendTo(s, mark);
        if (!StatusSucceeded(status)) return status;
    }
    // The entry operation's answer does not change the prologue's, except
    // that running out of memory is reported.
    if (simd != nullptr) {
        const CompilerStatus entry = simd->EmitProgramEntryOpInContext(program, s);
        if ((entry & kStatusOutOfMemory) != 0) return entry & ~1u;
    }
    if (ClientMode() != 3) {
        if (!HasOption(TranslatorOption::kPrologueOpcode630)) return status;
        const uint32_t named = names.compute.opcode630Register;
        IRInstruction* i = nullptr;
        status = CreateKind16Instruction(s->arena, kIROpcode630, 8, 1, 0, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        i->flags |= kInstructionAllChannels;
        SetRegisterOperand(i->Destination(0),
                           named == kTranslatorUnassigned ? header : layout->Checked(named),
                           kFullWriteMask);
        SetRegisterOperand(i->Source(0), header);
        return AppendTo(s, i);
    }
    // Client mode 3: the header word shifted and offset in the set-up
    // register, then the thread header when asked.
    const uint32_t reg = layout->Checked(names.compute.clientMode3Register);
    struct Step {
        uint32_t opcode;
        uint8_t width;
        uint32_t source0, sub0, source1, sub1;
    };
    const Step steps[] = {{kIRHeaderShift, 1, header, 5, reg, 6},
                          {kIRHeaderOffset, 1, reg, 6, reg, 7}};
    for (const Step& step : steps) {
        Kind40Instruction* i = nullptr;
        status = CreateKind40Instruction(s->arena, step.opcode, step.width, 1, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        SetRegisterOperand(i->Source(0), step.source0);
        i->Source(0).subRegister = static_cast<uint8_t>(step.sub0);
        SetRegisterOperand(i->Source(1), step.source1);
        i->Source(1).subRegister = static_cast<uint8_t>(step.sub1);
        status = AppendTo(s, i);
        if (!StatusSucceeded(status)) return status;
    }
    if (!HasOption(TranslatorOption::kPrologueOpcode817)) return status;
    Kind40Instruction* thread = nullptr;
    status = CreateKind40Instruction(s->arena, kIRThreadHeader, 8, 1, &thread, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    thread->flags |= kInstructionAllChannels;
    SetRegisterOperand(thread->Source(0), header);
    SetRegisterOperand(thread->Destination(0), layout->Checked(names.compute.opcode817Register),
                       kFullWriteMask);
    return AppendTo(s, thread);
}

CompilerStatus ComputeProgramTranslator9::EmitOpcode8Load(IRInstructionStream* s) {
    const uint32_t target = layout->Checked(layout->names.compute.opcode8Register);
    IRInstruction* i = nullptr;
    const CompilerStatus status = CreateKind0InstructionWithParam(
        s->arena, kIROpcode8, static_cast<uint8_t>(dispatchWidth), 1, 1, 0, 0, &i, platform);
    if (!StatusSucceeded(status)) return status & ~1u;
    i->flags |= kInstructionAllChannels;
    if (i->destinationCount != 0) SetRegisterOperand(i->Destination(0), target, kFullWriteMask);
    const uint32_t header = layout->Checked(layout->names.headerRegister);
    if (i->sourceCount > 0) SetRegisterOperand(i->Source(0), header);
    if (i->sourceCount > 1) SetImmediate(i->Source(1), 0);
    if (i->sourceCount > 2) SetRegisterOperand(i->Source(2), target);
    return AppendTo(s, i);
}
