#include "compiler/translate/vec4_instruction_translator.h"

#include <cmath>
#include <cstring>
#include <new>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/program_register_file_set.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ir/ir_kind0.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/translator_support.h"

CompilerStatus Vec4InstructionTranslator::TranslateInstruction(uint32_t index,
                                                               ILInstructionList* list,
                                                               IRInstructionStream*) {
    ILInstruction* instruction = nullptr;
    if (list == nullptr || !list->At(index, &instruction) || instruction == nullptr)
        return kStatusFailed;
    log.push_back("il " + std::to_string(instruction->Opcode()));
    return kStatusOk;
}

CompilerStatus Vec4InstructionTranslator::EmitProgramModeOps(BackEndProgram* program,
                                                             IRInstructionStream* stream) {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if (set == nullptr) return kStatusOk;
    CompilerStatus status = kStatusOk;
    for (uint32_t k = 1; k <= 2 && StatusSucceeded(status); ++k) {
        const uint32_t mask = ProgramModeMask(platform.CoreFamily(), set->modeWords, k, 1);
        if (mask == 0) continue;
        IRInstruction* i = nullptr;
        status = CreateKind0Instruction(stream->arena, k == 1 ? 83 : 84,
                                        static_cast<uint8_t>(dispatchWidth), 1, &i, platform);
        if (!StatusSucceeded(status)) return status & ~1u;
        i->flags |= kInstructionAllChannels;
        if (i->sourceCount != 0) SetImmediate(i->Source(0), mask);
        status = AppendTo(stream, i);
    }
    return status;
}

CompilerStatus CreateVec4InstructionTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               uint32_t programType, ILTranslator* owner,
                                               RegisterLayout* layout,
                                               Vec4InstructionTranslator** out,
                                               CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!((family >= 9 && family <= 12) || family == kNextCoreFamily)) return kStatusFailed;
    Vec4InstructionTranslator* t;
    if (family == 12)
        t = new (std::nothrow) Vec4InstructionTranslator12(context, dispatchWidth, programType,
                                                           owner, layout, platform);
    else if (family == 11 || family == kNextCoreFamily)
        t = new (std::nothrow) Vec4InstructionTranslator11(context, dispatchWidth, programType,
                                                           owner, layout, platform);
    else
        t = new (std::nothrow)
            Vec4InstructionTranslator(context, dispatchWidth, programType, owner, layout, platform);
    return FinishTranslatorFactory(t, out, ReleaseVec4TranslatorRef);
}

void ReleaseVec4TranslatorRef(Vec4InstructionTranslator** holder) {
    ILTranslator* t = *holder;
    *holder = nullptr;
    ILTranslator::Release(&t);
}

namespace {

bool PackOne(float f, uint32_t* out) {
    if (f == 0.0f) {
        *out = std::signbit(f) ? 0x80 : 0;
        return true;
    }
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof(bits));
    const uint32_t sign = bits >> 31;
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xFF) - 127;
    const uint32_t mantissa = bits & 0x7FFFFF;
    // Four mantissa bits and exponents -2 to 4 (an exponent field of 0 with
    // a zero mantissa is the zero code).
    if ((mantissa & 0x7FFFF) != 0 || exponent < -2 || exponent > 4) return false;
    *out = sign << 7 | static_cast<uint32_t>(exponent + 3) << 4 | mantissa >> 19;
    return true;
}

}  // namespace

bool PackVectorFloatImmediate(uint32_t* out, const float values[4]) {
    uint32_t packed = 0;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t byte = 0;
        if (!PackOne(values[c], &byte)) return false;
        packed |= byte << (8 * c);
    }
    *out = packed;
    return true;
}
