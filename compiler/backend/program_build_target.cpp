// The builders' operations on a real back-end program: the common
// declarations go to BackEndProgram, the stage-specific ones to the program
// type's own declarations and stage-property setters.
#include "compiler/backend/program_build_target.h"

#include "compiler/il/il_texture_rewriter.h"

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_geometry_program.h"
#include "compiler/backend/back_end_tess_control_program.h"
#include "compiler/backend/back_end_tess_eval_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/ilopt/il_optimizer.h"

namespace {

// The program of the type, or null when the program is of another type (the
// builders only call a type's operations on programs of that type).
template <typename Program>
Program* As(BackEndProgram* program, int32_t type) {
    return program != nullptr && program->GetProgramType() == type ? static_cast<Program*>(program)
                                                                   : nullptr;
}

}  // namespace

ProgramBuildTarget::~ProgramBuildTarget() {
    BackEndProgram::Release(&program_);
}

void ProgramBuildTarget::Release() {
    delete this;
}

void ProgramBuildTarget::DeclareVertexInput(uint32_t reg, uint32_t usage, uint32_t value,
                                            uint32_t mask) {
    if (auto* vertex = As<BackEndVertexProgram>(program_, kProgramVertex))
        vertex->DeclareInputWithUsageIndex(reg, usage, value, mask);
}

void ProgramBuildTarget::DeclareFragmentInput(uint32_t reg, uint32_t usage, uint32_t value,
                                              uint32_t mask, uint32_t mode) {
    if (auto* fragment = As<BackEndFragmentProgram>(program_, kProgramFragment))
        fragment->DeclareInputInterpolated(reg, usage, value, mask, mode);
}

void ProgramBuildTarget::DeclareOutput(uint32_t reg, uint32_t usage, uint32_t value,
                                       uint32_t mask) {
    program_->DeclareOutput(reg, usage, value, mask);
    // After the counts, the fragment builder declares the extra colour
    // outputs: they are the program's spare outputs.
    if (sparePending_ == 0) return;
    if (auto* fragment = As<BackEndFragmentProgram>(program_, kProgramFragment))
        fragment->SetSpareOutputRegister(spareCount_++, reg);
    --sparePending_;
}

void ProgramBuildTarget::DeclareRegisterType6(uint32_t index) {
    program_->DeclareRegisterType6(index);
    ILRegisterFileSet* set = program_->GetRegisterFileSet();
    if (set != nullptr && index < 32) set->type6Mask |= 1u << index;
}

void ProgramBuildTarget::DeclareInputUsage(uint32_t reg, uint32_t value, uint32_t mask) {
    program_->DeclareSecondOutput(reg, value, mask);
}

void ProgramBuildTarget::DeclareOutputUsage(uint32_t reg, uint32_t value, uint32_t mask) {
    program_->DeclareThirdOutput(reg, value, mask);
}

void ProgramBuildTarget::DeclarePatchInput(uint32_t reg, uint32_t usage, uint32_t mask,
                                           uint32_t /*flag*/) {
    if (auto* control = As<BackEndTessControlProgram>(program_, kProgramTessControl))
        control->DeclarePhaseInputA(reg, usage, mask);
    else if (auto* eval = As<BackEndTessEvalProgram>(program_, kProgramTessEval))
        eval->DeclarePatchInput(reg, usage, mask);
}

void ProgramBuildTarget::DeclareIndexedPatchInputRange(uint32_t first, uint32_t last) {
    if (auto* control = As<BackEndTessControlProgram>(program_, kProgramTessControl))
        control->DeclarePhaseIndexedRangeA(first, last);
    else if (auto* eval = As<BackEndTessEvalProgram>(program_, kProgramTessEval))
        eval->MarkPatchInputsIndexed(first, last);
}

void ProgramBuildTarget::DeclareSecondPatchInput(uint32_t reg, uint32_t usage, uint32_t mask) {
    if (auto* control = As<BackEndTessControlProgram>(program_, kProgramTessControl))
        control->DeclarePhaseInputB(reg, usage, mask);
}

void ProgramBuildTarget::DeclareIndexedSecondPatchInputRange(uint32_t first, uint32_t last) {
    if (auto* control = As<BackEndTessControlProgram>(program_, kProgramTessControl))
        control->DeclarePhaseIndexedRangeB(first, last);
}

void ProgramBuildTarget::DeclarePatchOutputComponent(uint32_t reg, uint32_t usage,
                                                     uint32_t componentBit) {
    if (auto* control = As<BackEndTessControlProgram>(program_, kProgramTessControl))
        control->DeclarePatchOutput(reg, usage, componentBit);
}

void ProgramBuildTarget::DeclarePatchInputUsage(uint32_t reg, uint32_t value, uint32_t mask) {
    if (auto* eval = As<BackEndTessEvalProgram>(program_, kProgramTessEval))
        eval->DeclarePatchValue(reg, value, mask);
}

void ProgramBuildTarget::DeclarePatchOutputUsage(uint32_t reg, uint32_t value, uint32_t mask) {
    if (auto* control = As<BackEndTessControlProgram>(program_, kProgramTessControl))
        control->DeclarePhase1Output(reg, value, mask);
}

void ProgramBuildTarget::SetupTessControlPhases() {
    if (auto* control = As<BackEndTessControlProgram>(program_, kProgramTessControl))
        control->BeginPhase1();
}

void ProgramBuildTarget::DeclareComputePair(uint32_t index, uint32_t first, uint32_t second) {
    if (auto* compute = As<BackEndComputeProgram>(program_, kProgramCompute))
        compute->DeclareGroupStorage(index, first, second);
}

void ProgramBuildTarget::SetWorkGroupSize(uint32_t x, uint32_t y, uint32_t z) {
    if (auto* compute = As<BackEndComputeProgram>(program_, kProgramCompute))
        compute->SetWorkGroupSize(x, y, z);
}

void ProgramBuildTarget::RecordFragmentOutput(uint32_t reg) {
    if (auto* fragment = As<BackEndFragmentProgram>(program_, kProgramFragment))
        fragment->SetOutputRegister(outputCount_++, reg);
}

void ProgramBuildTarget::RecordColourOutput(uint32_t reg) {
    if (auto* fragment = As<BackEndFragmentProgram>(program_, kProgramFragment))
        fragment->SetClientColourRegister(colourCount_++, reg);
}

void ProgramBuildTarget::SetFragmentOutputCounts(uint32_t outputs, uint32_t colours,
                                                 uint32_t extras) {
    auto* fragment = As<BackEndFragmentProgram>(program_, kProgramFragment);
    if (fragment == nullptr) return;
    fragment->SetOutputRegisterCount(outputs);
    fragment->SetClientColourOutputCount(colours);
    fragment->SetSpareOutputCount(extras);
    sparePending_ = extras;
}

void ProgramBuildTarget::SetStageParameter(StageParameter which, uint32_t value) {
    const auto flag = static_cast<uint8_t>(value != 0);
    if (auto* geometry = As<BackEndGeometryProgram>(program_, kProgramGeometry)) {
        switch (which) {
            case StageParameter::kGeometryInputPrimitive:
                geometry->SetInputPrimitive(value);
                break;
            case StageParameter::kGeometryOutputPrimitive:
                geometry->SetOutputTopology(value);
                break;
            case StageParameter::kGeometryMaxVertices:
                geometry->SetOutputVertexLimit(value);
                break;
            case StageParameter::kGeometryInvocations:
                geometry->SetInvocationCount(value);
                break;
            // The primitive id (usage 26) and the invocation id (usage 27)
            // are not declared as inputs: their flags let the program read
            // register types 10 and 27.
            case StageParameter::kGeometryFlagA:
                if (flag) geometry->EnableRegisterType10();
                break;
            case StageParameter::kGeometryFlagB:
                if (flag) geometry->EnableRegisterType27();
                break;
            default:
                break;
        }
    } else if (auto* fragment = As<BackEndFragmentProgram>(program_, kProgramFragment)) {
        switch (which) {
            case StageParameter::kFragmentFlagA:
                fragment->SetClientFlagA(flag);
                break;
            case StageParameter::kFragmentFlagB:
                fragment->SetClientFlagB(flag);
                break;
            case StageParameter::kFragmentMode:
                fragment->SetClientValue(value);
                break;
            case StageParameter::kFragmentUsage50:
                fragment->SetOutputUsage50Seen();
                break;
            default:
                break;
        }
    } else if (auto* control = As<BackEndTessControlProgram>(program_, kProgramTessControl)) {
        switch (which) {
            case StageParameter::kTessControlPassThrough:
                control->MarkPhase1PassThrough();
                break;
            case StageParameter::kTessControlCountA:
                control->SetPatchValueA(value);
                break;
            case StageParameter::kTessControlCountB:
                control->SetPatchValueB(value);
                break;
            case StageParameter::kTessControlFlagA:
                control->AllowType10InCurrentPhase();
                break;
            default:
                break;
        }
    } else if (auto* eval = As<BackEndTessEvalProgram>(program_, kProgramTessEval)) {
        switch (which) {
            case StageParameter::kTessEvalDomain:
                eval->SetTessSettingA(value);
                break;
            case StageParameter::kTessEvalPartitioning:
                eval->SetTessSettingB(value);
                break;
            case StageParameter::kTessEvalOutputTopology:
                eval->SetTessSettingC(value);
                break;
            case StageParameter::kTessEvalPatchVertexCount:
                eval->SetPatchVertexCount(value);
                break;
            case StageParameter::kTessEvalParameter:
                eval->SetTessSettingD(value);
                break;
            case StageParameter::kTessEvalFlag:
                eval->EnableRegisterType10();
                break;
            default:
                break;
        }
    }
}

CompilerStatus ProgramBuildTarget::GetCallSiteOffset(uint32_t interfaceId, uint32_t callSite,
                                                     uint32_t* offset) {
    // An undeclared interface or a call site beyond its count has offset 0.
    if (program_->GetSubroutineSlot(interfaceId, callSite, offset) == 0) *offset = 0;
    return kStatusOk;
}

CompilerStatus ProgramBuildTarget::CloneProgram(BackEndProgramBuildTarget** out) {
    *out = nullptr;
    BackEndProgram* copy = program_->Clone();
    if (copy == nullptr) return kStatusFailed;
    auto* target = new (std::nothrow) ProgramBuildTarget(copy);
    if (target == nullptr) {
        BackEndProgram::Release(&copy);
        return kStatusFailed;
    }
    *out = target;
    return kStatusOk;
}

CompilerStatus ProgramBuildTarget::RewriteTextures(BackEndProgramBuildTarget* source,
                                                  const uint8_t enabled[16],
                                                  const uint8_t selects[16][4],
                                                  const uint32_t codes[16][3],
                                                  const uint32_t words[16][4]) {
    BackEndProgram* original = static_cast<ProgramBuildTarget*>(source)->Program();
    BackEndProgram* fresh = original->CloneWithDeclarations(false);
    if (fresh == nullptr) return kStatusOutOfMemory;
    ILTextureRewriter* rewriter = nullptr;
    CompilerStatus status = ILTextureRewriter::Create(fresh, original, &rewriter);
    if (StatusSucceeded(status)) {
        int32_t channelSelects[ILTextureRewriter::kUnits][4];
        int32_t addressModes[ILTextureRewriter::kUnits][3];
        for (uint32_t u = 0; u < ILTextureRewriter::kUnits; ++u) {
            for (uint32_t c = 0; c < 4; ++c) channelSelects[u][c] = selects[u][c];
            for (uint32_t k = 0; k < 3; ++k) addressModes[u][k] = static_cast<int32_t>(codes[u][k]);
        }
        status = rewriter->Run(enabled, channelSelects, ILTextureRewriter::kUnits, addressModes,
                               words);
        ILTextureRewriter::Release(&rewriter);
    }
    if (!StatusSucceeded(status)) {
        BackEndProgram::Release(&fresh);
        return status;
    }
    BackEndProgram::Release(&program_);
    program_ = fresh;
    return status;
}

uint32_t ProgramSource::CoreFamily() const {
    return optimizer_ != nullptr ? optimizer_->CoreFamily() : 0;
}

CompilerStatus ProgramSource::CreateProgram(uint32_t programType, uint32_t sourceKind,
                                            BackEndProgramBuildTarget** out) {
    *out = nullptr;
    const auto level = static_cast<int32_t>(sourceKind);
    BackEndProgram* program = nullptr;
    auto create = [&](auto factory, auto** typed) {
        const CompilerStatus status = factory(optimizer_, level, typed);
        program = *typed;
        return status;
    };
    CompilerStatus status = kStatusFailed;
    switch (programType) {
        case kProgramVertex: {
            BackEndVertexProgram* p = nullptr;
            status = create(CreateBackEndVertexProgram, &p);
            break;
        }
        case kProgramGeometry: {
            BackEndGeometryProgram* p = nullptr;
            status = create(CreateBackEndGeometryProgram, &p);
            break;
        }
        case kProgramFragment: {
            BackEndFragmentProgram* p = nullptr;
            status = create(CreateBackEndFragmentProgram, &p);
            break;
        }
        case kProgramTessControl: {
            BackEndTessControlProgram* p = nullptr;
            status = create(CreateBackEndTessControlProgram, &p);
            break;
        }
        case kProgramTessEval: {
            BackEndTessEvalProgram* p = nullptr;
            status = create(CreateBackEndTessEvalProgram, &p);
            break;
        }
        case kProgramCompute: {
            BackEndComputeProgram* p = nullptr;
            status = create(CreateBackEndComputeProgram, &p);
            break;
        }
        default:
            return kStatusFailed;
    }
    if (!StatusSucceeded(status) || program == nullptr) return status & ~1u;
    auto* target = new (std::nothrow) ProgramBuildTarget(program);
    if (target == nullptr) {
        BackEndProgram::Release(&program);
        return kStatusOutOfMemory;
    }
    *out = target;
    return kStatusOk;
}
