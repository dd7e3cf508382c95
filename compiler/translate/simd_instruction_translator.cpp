#include "compiler/translate/simd_instruction_translator.h"

#include <new>
#include <string>

#include "compiler/backend/back_end_program.h"
#include "compiler/il/il_instruction.h"
#include "compiler/il/il_instruction_list.h"
#include "compiler/ir/ir_instruction_list.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/program_translator_base.h"
#include "compiler/translate/simd_emit_context.h"
#include "compiler/translate/simd_emit_operations.h"
#include "compiler/translate/simd_value.h"
#include "compiler/translate/translator_support.h"

SimdInstructionTranslator::SimdInstructionTranslator(BackendContext* context,
                                                     uint32_t dispatchWidth, uint32_t programType,
                                                     ILTranslator* owner, RegisterLayout* layout,
                                                     CompilerPlatformRecord platform)
    : ILTranslator(context, dispatchWidth, layout, platform),
      owner(owner),
      programType(programType) {
    for (auto& row : rows)
        for (int32_t& e : row) e = -1;
}

bool SimdInstructionTranslator::SetCurrentEmitContext(SimdEmitContext* context) {
    if (currentContext != nullptr || context == nullptr) return false;
    currentContext = context;
    return true;
}

bool SimdInstructionTranslator::ClearCurrentEmitContext() {
    const bool was = currentContext != nullptr;
    currentContext = nullptr;
    return was;
}

uint32_t SimdInstructionTranslator::RegistersPerComponent() const {
    return registerLayout != nullptr ? registerLayout->names.registersPerComponent : 1;
}

uint32_t SimdInstructionTranslator::HalfCount() const {
    return registerLayout != nullptr ? registerLayout->names.halfCount : 1;
}

uint32_t SimdInstructionTranslator::GetTotalChannelCount() {
    return dispatchWidth * HalfCount();
}

CompilerStatus SimdInstructionTranslator::TranslateInstruction(uint32_t index,
                                                               ILInstructionList* list,
                                                               IRInstructionStream*) {
    ILInstruction* instruction = nullptr;
    if (list == nullptr || !list->At(index, &instruction) || instruction == nullptr)
        return kStatusFailed;
    log.push_back("il " + std::to_string(instruction->Opcode()));
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator::LoadSourceComponent(const ILInstruction*, uint32_t source,
                                                              uint32_t component,
                                                              IRInstructionStream*) {
    log.push_back("load " + std::to_string(source) + "." + std::to_string(component));
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator::StoreResultComponent(const ILInstruction*,
                                                               uint32_t destination,
                                                               uint32_t resultComponent,
                                                               uint32_t component,
                                                               IRInstructionStream*) {
    log.push_back("store " + std::to_string(destination) + "." + std::to_string(resultComponent) +
                  "->" + std::to_string(component));
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator::EmitProgramModeOps(BackEndProgram* program,
                                                             IRInstructionStream* stream) {
    ILRegisterFileSet* set = program != nullptr ? program->GetRegisterFileSet() : nullptr;
    if (set == nullptr) return kStatusOk;
    SimdEmitContext c;
    c.Begin(registerLayout, this, stream, nullptr);
    for (uint32_t k = 1; k <= 2 && c.Ok(); ++k) {
        const uint32_t mask = ProgramModeMask(platform.CoreFamily(), set->modeWords, k, 4);
        if (mask == 0) continue;
        SimdOperand source;
        source.InitImmediate(mask);
        EmitSimdSourceOnlyOp(this, k == 1 ? 83 : 84, source);
    }
    c.End();
    return c.status;
}

CompilerStatus SimdInstructionTranslator::LoadPredicateComponent(const ILInstruction*,
                                                                 IRInstructionStream*) {
    log.push_back("load predicate");
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator::BuildMessageHeader(const ILInstruction*,
                                                             IRInstructionStream*, uint32_t i) {
    log.push_back("header " + std::to_string(i));
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator::EmitFragmentInputLoop() {
    log.push_back("pixel mask");
    return currentContext != nullptr ? currentContext->status : kStatusOk;
}

CompilerStatus SimdInstructionTranslator::BeginFlagConditional(uint32_t flag, uint32_t condition,
                                                               uint32_t modifier,
                                                               IRInstructionStream*) {
    log.push_back("begin flag " + std::to_string(flag) + "." + std::to_string(condition) + "." +
                  std::to_string(modifier));
    return kStatusOk;
}

CompilerStatus SimdInstructionTranslator::EndFlagConditional(IRInstructionStream*) {
    log.push_back("end flag");
    return kStatusOk;
}

void SimdInstructionTranslator::BindSourceValue(SimdValue* value, const ILInstruction*,
                                                uint32_t source, uint32_t component) {
    log.push_back("bind " + std::to_string(source) + "." + std::to_string(component));
    value->AssignRegisters();
}

bool SimdInstructionTranslator::BindPredicate(SimdValue* value, const ILInstruction* instruction) {
    log.push_back("bind predicate");
    value->AssignRegisters();
    return ((instruction->GetPredicate() >> 46) & 1) != 0;
}

CompilerStatus CreateSimdInstructionTranslator(BackendContext* context, uint32_t dispatchWidth,
                                               uint32_t programType, ILTranslator* owner,
                                               RegisterLayout* layout,
                                               SimdInstructionTranslator** out,
                                               CompilerPlatformRecord platform) {
    *out = nullptr;
    const uint32_t family = platform.CoreFamily();
    if (!((family >= 9 && family <= 12) || family == kNextCoreFamily)) return kStatusFailed;
    auto* t = new (std::nothrow)
        SimdInstructionTranslator(context, dispatchWidth, programType, owner, layout, platform);
    return FinishTranslatorFactory(t, out, ReleaseSimdTranslatorRef);
}

void ReleaseSimdTranslatorRef(SimdInstructionTranslator** holder) {
    ILTranslator* t = *holder;
    *holder = nullptr;
    ILTranslator::Release(&t);
}
