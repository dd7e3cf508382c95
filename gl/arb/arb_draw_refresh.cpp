#include "gl/arb/arb_draw_refresh.h"

#include "gl/arb/arb_program.h"
#include "gl/arb/arb_state_vectors.h"
#include "gl/core/gl_context.h"

namespace {

// Groups that a vertex program's constants follow besides its bindings:
// the matrices and clip planes of a position-invariant program, and the
// point size.
constexpr uint32_t kPositionInvariantGroups = 0x82800;
constexpr uint32_t kPointSizeGroup = 0x100000;
// What each word keeps when its groups are consumed.
constexpr uint32_t kVertexKept = 0xFE000640;
constexpr uint32_t kFragmentKept = 0xFE3E0400;

}  // namespace

void RefreshVertexProgramState(GLContext* context) {
    if (context->validation.inputs.programHasVertexStage != 0) return;
    uint32_t& word = context->glState.fixedVertexParamDirty;
    auto* program =
        static_cast<ArbVertexProgram*>(context->arbProgramState.programs[kArbCurrentSlot + 0]);
    if (program == nullptr || program->valid == 0 || program->translator == nullptr) {
        word &= kVertexKept;
        return;
    }
    const uint32_t d = word;
    const bool fetched = RefreshArbProgramParameters(context, program);
    const bool follow = ((program->options & 1) != 0 && (d & kPositionInvariantGroups) != 0) ||
                        (program->translatedSmoothPoints != 0 && (d & kPointSizeGroup) != 0);
    auto* translator = static_cast<ArbVertexTranslator*>(program->translator);
    if ((fetched || follow) && translator->limits.constantType == kArbConstantRegisterStorage)
        translator->UpdateConstantRegisters(context);
    word &= kVertexKept;
}

void RefreshFragmentProgramState(GLContext* context) {
    uint32_t& word = context->glState.fixedFragmentParamDirty;
    auto* program =
        static_cast<ArbFragmentProgram*>(context->arbProgramState.programs[kArbCurrentSlot + 1]);
    const PipelineInputs& in = context->validation.inputs;
    if (in.programHasFragmentStage != 0 || in.arbFragmentEnabled == 0 || program == nullptr ||
        program->valid == 0 || program->translator == nullptr) {
        word &= kFragmentKept;
        return;
    }
    RefreshArbProgramParameters(context, program);
    bool pending = false;
    const uint32_t count = program->parameterCount + program->extraConstantCount;
    for (uint32_t i = 0; i < count && program->stateValues != nullptr; ++i)
        pending = pending || (program->stateValues[i].changed != 0 &&
                              program->stateValues[i].needsUpload != 0);
    auto* translator = static_cast<ArbFragmentTranslator*>(program->translator);
    if (pending && translator->limits.constantType == kArbConstantRegisterStorage)
        translator->UpdateConstantRegisters(context);
    word &= kFragmentKept;
}
