#include "OpenGL/source/core/glsl/current_program_manager.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <unordered_map>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "OpenGL/source/core/glsl/program/link_tables.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/program/varying_table.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"
#include "dri/settings.h"
#include "gl/core/context_state_word.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/program_namespace.h"
#include "gl/core/shader_program_object.h"
#include "gl/core/state_validation.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "gl/meta/stage_buffer_binding.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/viewports.h"
#include "gl/texture/image_units.h"
#include "hw/hw_context.h"
#include "hw/hw_draw.h"
#include "hw/l3_config.h"
#include "hw/surface_slots.h"
#include "hw/texture_surface_state.h"
#include "hw/vertex_fetch.h"
#include "os/allocation.h"

// The manager's own record, made when a context first uses a program: the
// names of the programs made current (with the object each name held then),
// the bound link generation, the changed byte, and the host and tables the
// context compiles with.
struct CurrentProgramNameMap {
    std::unordered_map<uint32_t, const ShaderProgramObject*> names;
    uint32_t boundGeneration = 0;
    uint8_t changed = 0;
    GlslHost* host = nullptr;
    void (*destroyHost)(GlslHost*) = nullptr;
    // The context-level tables of the links and first uses: the context's
    // built-in name maps (copied when the inputs are first taken) and its
    // built-in uniform manager.
    BuiltinVariableMaps maps;
    uint8_t mapsFilled = 0;
    VaryingPacker packer;
    StageCompileTables tables{&maps, nullptr, &packer};

    ~CurrentProgramNameMap() {
        if (host != nullptr && destroyHost != nullptr) destroyHost(host);
    }
};

namespace {
constexpr uint32_t kBinaryFormats[] = {1};
constexpr int32_t kGeometryStageIndex = 3;
constexpr int32_t kComputeStageIndex = 5;

CurrentProgramNameMap* EnsureMap(CurrentProgramState* state) {
    if (state->names != nullptr) return state->names;
    void* memory = AllocateMemoryNoThrow(sizeof(CurrentProgramNameMap), kNoThrow);
    if (memory == nullptr) return nullptr;
    try {
        state->names = new (memory) CurrentProgramNameMap();
    } catch (const std::bad_alloc&) {
        FreeMemory(memory);
        return nullptr;
    }
    return state->names;
}

CurrentProgramState* StateOf(const GLContext* context) {
    return static_cast<CurrentProgramState*>(context->currentProgramState);
}

uint32_t TransformFeedbackState(const GLContext* context) {
    const TransformFeedbackObject* object = context->boundTransformFeedback;
    return object != nullptr ? object->state : kXfbInactive;
}

TessellationState* TessellationOf(GLContext* context) {
    return static_cast<TessellationState*>(context->tessellationState);
}

// Programs and pipelines are both program objects; anything else (or null)
// gives null.
ProgramObject* AsProgramObject(ShaderProgramObject* object) {
    return object != nullptr && object->IsProgram() ? static_cast<ProgramObject*>(object) : nullptr;
}

bool IsPipeline(const ShaderProgramObject* object) {
    return object != nullptr && object->type == kPipelineObjectType;
}

bool HasActiveUniformBlocks(const ProgramObject* program) {
    const UniformManager* manager = program != nullptr ? program->uniformManager : nullptr;
    if (manager == nullptr) return false;
    for (int32_t b = 0; b < manager->blockCount && b < UniformManager::kBlockCount; ++b) {
        if (manager->blocks[b].active) return true;
    }
    return false;
}

// A pipeline's manager holds no counters of its own, only the stage
// lists copied from its stage programs.
bool UsesAtomicCounters(const ProgramObject* program) {
    const UniformManager* manager = program->uniformManager;
    if (manager == nullptr) return false;
    if (!manager->atomicCounterBuffers.empty()) return true;
    return std::any_of(std::begin(manager->atomicStageBindings),
                       std::end(manager->atomicStageBindings),
                       [](const std::vector<uint32_t>& list) { return !list.empty(); });
}

// The program's image uniforms hold slots in its stages: its sampler
// binding list is not empty.
bool HasSamplerBindings(const ProgramObject* program) {
    return program->uniformManager != nullptr && !program->uniformManager->imageSlots.empty();
}

void MarkProgramTailDirty(GLContext* context) {
    context->programStateDirty[0] |= kProgramTailDirtyA;
    context->programStateDirty[1] |= kProgramTailDirtyB;
    context->programStateDirty[2] |= kProgramTailDirtyC;
}

void SetPipelineConfiguration(GLContext* context, int32_t configuration) {
    HwContext::SetPipelineConfiguration(&context->device.hw, context, configuration);
}

// The context's tessellation bytes follow the program (or pipeline) made
// current: whether it has a tessellation stage, and whether it draws with a
// hidden pass-through control or evaluation stage. They are kept per program
// by its link and applied here, so linking another program changes nothing
// of the current one.
void UpdateTessellationState(GLContext* context, const ProgramObject* program) {
    TessellationState* tess = TessellationOf(context);
    if (tess == nullptr) return;
    const bool active = program != nullptr &&
                        (program->stageSets[1] != nullptr || program->stageSets[2] != nullptr);
    const uint8_t evaluation = program != nullptr && program->HidesStage(2) ? 1 : 0;
    tess->pipelineControlFlag = program != nullptr && program->HidesStage(1) ? 1 : 0;
    if ((tess->tessellationActive != 0) == active && tess->pipelineEvaluationFlag == evaluation) {
        return;
    }
    tess->tessellationActive = active ? 1 : 0;
    tess->pipelineEvaluationFlag = evaluation;
    tess->allowedModeMask = TessellationState::ComputeAllowedPrimitiveModes(tess);
}

// The stages of the current object that select the pipeline mode, the draw
// validation and the fixed-function and ARB programs; none without one.
void SetPipelineInputStages(GLContext* context, const ProgramObject* program) {
    PipelineInputs& in = context->validation.inputs;
    const auto has = [program](int32_t stage) -> uint8_t {
        return program != nullptr && program->stageSets[stage] != nullptr ? 1 : 0;
    };
    // The user clip planes a kernel takes depend on whether a GLSL vertex
    // stage is there (else they pass through the inverse projection).
    if (in.programHasVertexStage != has(0)) context->device.hw.dirty |= kHwDirtyClip;
    in.programHasVertexStage = has(0);
    in.programHasFragmentStage = has(4);
    ForgetQuietDraw(context->draw);
    in.programHasGraphicsStage = has(0) | has(1) | has(2) | has(3) | has(4);
}

StageInstance*& Slot(CurrentProgramState* state, int32_t stage) {
    return reinterpret_cast<StageInstance*&>(state->stages[stage]);
}

void ReleaseSlot(CurrentProgramState* state, int32_t stage) {
    ShaderSetObject::ReleaseInstance(Slot(state, stage));
    Slot(state, stage) = nullptr;
}

// The context's stage instances of the current program, when the context
// has its compile host (the instances are otherwise chosen at the draw).
void SelectInstancesIfPossible(CurrentProgramState* state, GLContext* context) {
    ProgramCompileInputs inputs{};
    if (!CurrentProgramManager::CompileInputs(context, &inputs)) return;
    const CompileContext compile{inputs.host, &context->glslCompiler, nullptr};
    CurrentProgramManager::SelectStageInstances(state, context, compile, *inputs.tables);
}

// The state-word bits after which a dispatch selects the compute instance
// again.
constexpr uint64_t kComputeSelectionBits = (uint64_t{1} << 51) | (uint64_t{1} << 52);

// The state-word bit of texture-binding changes after which a draw checks
// the samplers of the current program again (the dispatch has its own).
constexpr uint64_t kSamplerRecheckBits = uint64_t{1} << 40;

// The draw-mode sampler checks of a program, run when its uniforms or the
// texture bindings changed since the last ones or the last ones failed.
bool ValidateSamplersForDraw(GLContext* context, ProgramObject* program, bool texturesChanged) {
    if (program == nullptr || !program->linkStatus) return true;
    if (!texturesChanged && program->uniformsChanged == 0 && program->samplerError == 0) {
        return true;
    }
    return program->ValidateProgram(context, false);
}

// Brings the current program up to date before its stages are used: a
// pipeline its stage programs and, when stale, its merged state.
void RevalidateCurrent(GLContext* context, ProgramObject* program) {
    if (!IsPipeline(program)) {
        program->Revalidate(context);
        return;
    }
    auto* pipeline = static_cast<PipelineObject*>(program);
    ProgramObject* const* programs = pipeline->stagePrograms;
    for (int32_t i = 0; i < kProgramStageCount; ++i) {
        if (programs[i] == nullptr ||
            std::find(programs, programs + i, programs[i]) != programs + i) {
            continue;
        }
        programs[i]->Revalidate(context);
    }
    if (!pipeline->mergedStateValid) pipeline->RebuildMergedState(context);
}

// The texture check of the current program or pipeline, when texture state
// changed or a new check is pending; a failed check with nothing changed
// since is not repeated (the fragment stage stays refused).
bool ValidateTexturesForDraw(GLContext* context, ShaderProgramObject* current,
                             bool texturesChanged) {
    ProgramObject* program = AsProgramObject(current);
    if (program == nullptr || !program->linkStatus) return true;
    RevalidateCurrent(context, program);
    if (!texturesChanged && program->revalidationPending == 0) return true;
    return program->ValidateTextures(context);
}

// Before every draw with a current program or pipeline: the sampler checks
// of its programs and the texture check (a failure skips the draw), then
// the stages' own checks.
bool ValidateCurrentProgramForDraw(GLContext* context) {
    const CurrentProgramState* state = StateOf(context);
    ShaderProgramObject* current =
        state != nullptr ? CurrentProgramManager::Current(state) : nullptr;
    // An ES context has no fixed-function stages to draw with: a program
    // with none of the graphics stages (only a compute stage) draws nothing.
    if (current != nullptr && context->request.es != 0 &&
        context->validation.inputs.programHasGraphicsStage == 0) {
        return false;
    }
    // The draw's validation has cleared the texture groups it found dirty.
    uint64_t& validated = context->validation.programTextureBits;
    const uint64_t textureBits = (context->stateWord | validated) & kSamplerRecheckBits;
    const bool texturesChanged = textureBits != 0;
    validated = 0;
    if (IsPipeline(current)) {
        ProgramObject* const* programs = static_cast<PipelineObject*>(current)->stagePrograms;
        for (int32_t i = 0; i < kProgramStageCount; ++i) {
            if (std::find(programs, programs + i, programs[i]) != programs + i) continue;
            if (!ValidateSamplersForDraw(context, programs[i], texturesChanged)) return false;
        }
    } else if (!ValidateSamplersForDraw(context, AsProgramObject(current), texturesChanged)) {
        return false;
    }
    if (!ValidateTexturesForDraw(context, current, texturesChanged)) return false;
    // The stages' texture pass (hidden uniforms, sampled levels, swizzle
    // keys) runs on the texture groups the validation cleared as well.
    return ValidateCurrentProgramStagesForDraw(context, textureBits);
}

// The compute stage set of a program, or of a pipeline's compute
// program; null when it has none.
void* ComputeStageOf(ShaderProgramObject* object) {
    ProgramObject* program = IsPipeline(object)
                                 ? static_cast<PipelineObject*>(object)->stagePrograms[5]
                                 : AsProgramObject(object);
    return program != nullptr ? program->stageSets[5] : nullptr;
}

// Before a dispatch with dirty program state: the compute slot takes the
// context's instance of the current program's compute stage (compiled on
// its first use), which then brings its constants and buffers up to date.
void PrepareComputeStageForDispatch(GLContext* context) {
    CurrentProgramState* state = StateOf(context);
    if (state == nullptr) return;
    if ((context->stateWord & kComputeSelectionBits) != 0) {
        ProgramCompileInputs inputs{};
        if (CurrentProgramManager::CompileInputs(context, &inputs)) {
            const CompileContext compile{inputs.host, &context->glslCompiler, nullptr};
            CurrentProgramManager::SelectComputeInstance(state, context, compile, *inputs.tables);
        }
    }
    ValidateCurrentComputeStageForDispatch(context);
}

// What every change of the current object ends with.
void CommonTail(CurrentProgramState* state, GLContext* context) {
    const ProgramObject* current = AsProgramObject(CurrentProgramManager::Current(state));
    if (TransformFeedbackState(context) == kXfbInactive) {
        // While transform feedback is paused the missing stages keep their
        // kernels.
        HwContext* hw = &context->device.hw;
        if (current == nullptr || current->stageSets[1] == nullptr) {
            HwContext::BindTessControlKernel(hw, context, nullptr);
        }
        if (current == nullptr || current->stageSets[2] == nullptr) {
            HwContext::BindTessEvalKernel(hw, context, nullptr);
        }
        if (current == nullptr || current->stageSets[3] == nullptr) {
            HwContext::BindGeometryKernel(hw, context, nullptr);
        }
    }
    MarkProgramTailDirty(context);
    context->stateWord |= kProgramTailBits;
    RecomputeContextModeMask(context);
    context->allowedPrimitiveWord = 0;
}

// Replaces the current object by `next` (a program or a pipeline) and
// brings the context along.
bool MakeCurrent(CurrentProgramState* state, GLContext* context, ShaderProgramObject* object) {
    CurrentProgramNameMap* map = EnsureMap(state);
    if (map == nullptr) return false;
    auto* next = static_cast<ProgramObject*>(object);
    // The programs the context renders with, also those it uses only
    // through a pipeline: the context's destruction drops their instances.
    try {
        if (!IsPipeline(object)) {
            map->names[object->name] = object;
        } else {
            for (const ProgramObject* program :
                 static_cast<PipelineObject*>(object)->stagePrograms) {
                if (program != nullptr) map->names[program->name] = program;
            }
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    ShaderProgramObject* previousObject = CurrentProgramManager::Current(state);
    if (previousObject == object && map->boundGeneration == next->linkGeneration) return true;
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    map->changed = 1;
    int32_t previousConfiguration = 0;
    ProgramObject* previous = AsProgramObject(previousObject);
    if (previous != nullptr) {
        if (HasActiveUniformBlocks(previous) || HasActiveUniformBlocks(next)) {
            // A draw rewrites only the binding-table slots marked changed,
            // so both the program that leaves and the one that comes are
            // marked.
            CurrentProgramManager::MarkUniformBlockBindingsDirty(context, previous);
            CurrentProgramManager::MarkUniformBlockBindingsDirty(context, next);
        }
        CurrentProgramManager::MarkStorageBlockBindingsDirty(context, previous);
        previousConfiguration = static_cast<int32_t>(previous->pipelineConfiguration);
    }
    ++object->references;
    // From the first program on, draws validate the current program's
    // stages.
    SetProgramStageDrawValidator(ValidateCurrentProgramForDraw);
    SetProgramComputeDispatchValidator(PrepareComputeStageForDispatch);
    state->program = object;
    state->computeStage = ComputeStageOf(object);
    map->boundGeneration = next->linkGeneration;
    if (previousObject != nullptr) {
        DriverLockGuard guard;
        ShaderProgramObject::Release(previousObject, context);
    }
    UpdateTessellationState(context, next);
    SetPipelineInputStages(context, next);
    const auto configuration = static_cast<int32_t>(next->pipelineConfiguration);
    if (configuration != previousConfiguration) SetPipelineConfiguration(context, configuration);
    InvalidateProgramDependentState(context);
    SelectInstancesIfPossible(state, context);
    if (!IsPipeline(object)) next->Revalidate(context);
    SetVertexStageInputs(context, next->stageSets[0]);
    if (next->uniformManager != nullptr && next->uniformManager->blockCount > 0) {
        context->stateWord |= kProgramUniformBlockBits;
    }
    if (next->bufferBlockTable.inUse) context->stateWord |= kProgramStorageBlockBits;
    if (UsesAtomicCounters(next)) context->stateWord |= kProgramAtomicCounterBits;
    if (HasSamplerBindings(next)) context->stateWord |= kProgramSamplerBindingBits;
    CurrentProgramManager::UpdateL3Config(state, context);
    if (previousObject == nullptr) {
        UpdateTwoSidedColorSelect(context);
        context->stateWord |= kProgramFirstUseBits;
    }
    CommonTail(state, context);
    return true;
}

// Drops the current object: null kernels for the optional stages, the
// default configuration, no stage instances.
void DropCurrent(CurrentProgramState* state, GLContext* context) {
    ShaderProgramObject* object = CurrentProgramManager::Current(state);
    const ProgramObject* program = AsProgramObject(object);
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    HwContext* hw = &context->device.hw;
    HwContext::BindTessControlKernel(hw, context, nullptr);
    HwContext::BindTessEvalKernel(hw, context, nullptr);
    HwContext::BindGeometryKernel(hw, context, nullptr);
    if (program != nullptr && program->pipelineConfiguration != 0) {
        SetPipelineConfiguration(context, 0);
    }
    if (state->names != nullptr) state->names->changed = 1;
    state->program = nullptr;
    state->computeStage = nullptr;
    {
        DriverLockGuard guard;
        ShaderProgramObject::Release(object, context);
    }
    context->stateWord |= kProgramDroppedBits;
    context->programStateDirty[3] |= kProgramDroppedDirtyD;
    UpdateTessellationState(context, nullptr);
    SetPipelineInputStages(context, nullptr);
    InvalidateProgramDependentState(context);
    for (int32_t stage = 0; stage < 6; ++stage) ReleaseSlot(state, stage);
    SetVertexStageInputs(context, nullptr);
    // Without a program the built-in kernels draw again and no compute
    // kernel stays bound.
    if (ContextCompilesStageKernels(context)) {
        for (uint32_t stage = 0; stage < 6; ++stage)
            BindStageInstanceKernel(context, stage, nullptr);
    }
}

void FinishDrop(CurrentProgramState* state, GLContext* context, bool dropped) {
    SelectHwL3LayoutForProgram(context, false);
    if (dropped) {
        UpdateTwoSidedColorSelect(context);
        context->stateWord |= kProgramFirstUseBits;
    }
    CommonTail(state, context);
}

// Whether `program` is what the context renders with: the current program,
// or a stage program of the current pipeline.
bool InUse(const CurrentProgramState* state, const ProgramObject* program) {
    const ShaderProgramObject* current = CurrentProgramManager::Current(state);
    if (current == program) return true;
    return IsPipeline(current) && static_cast<const PipelineObject*>(current)->UsesProgram(program);
}

ProgramObject* LookupProgram(GLContext* context, uint32_t name) {
    ShaderProgramObject* object = ProgramNamespace::Lookup(context, name);
    if (object == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return nullptr;
    }
    if (object->type != kProgramObjectType) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    return static_cast<ProgramObject*>(object);
}

bool AddUsedName(GLContext* context, CurrentProgramState* state,
                 const ShaderProgramObject* object) {
    CurrentProgramNameMap* map = EnsureMap(state);
    if (map != nullptr) {
        try {
            map->names[object->name] = object;
            return true;
        } catch (const std::bad_alloc&) {
        }
    }
    RecordGLError(context, GL_OUT_OF_MEMORY);
    return false;
}

// Before a relink or reload of a program in use.
void PrepareInPlaceChange(CurrentProgramState* state, GLContext* context, ProgramObject* program) {
    if ((context->stateWord & kStatePrimitivesPending) != 0) FlushImmediatePrimitives(context);
    if (state->names != nullptr) state->names->changed = 1;
    // The relink decides the compute stage again; a failed one leaves none.
    state->computeStage = nullptr;
    program->relinkedWhileBound = 1;
    program->revalidationPending = 1;
    MarkProgramTailDirty(context);
    context->stateWord |= 0xB800000ull;
    InvalidateProgramDependentState(context);
}

// After a relink or reload: a linked program in use is bound again in full.
void RebindAfterChange(CurrentProgramState* state, GLContext* context, ProgramObject* program) {
    if (!program->linkStatus) return;
    ShaderProgramObject* current = CurrentProgramManager::Current(state);
    if (current == program) {
        CurrentProgramManager::UseProgram(state, context, program);
    } else if (IsPipeline(current)) {
        RebindPipeline(context, current->name);
    }
}

}  // namespace

bool CurrentProgramManager::UseProgram(CurrentProgramState* state, GLContext* context,
                                       ShaderProgramObject* object) {
    if (object != nullptr) return MakeCurrent(state, context, object);
    if (Current(state) == nullptr) return true;
    DropCurrent(state, context);
    FinishDrop(state, context, true);
    return true;
}

void CurrentProgramManager::UseProgramName(GLContext* context, uint32_t name) {
    CurrentProgramState* state = StateOf(context);
    if (state == nullptr) return;
    if (TransformFeedbackState(context) == kXfbActive) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (name != 0) {
        ShaderProgramObject* object = ProgramNamespace::Lookup(context, name);
        if (object == nullptr) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        if (object->type != kProgramObjectType ||
            !static_cast<ProgramObject*>(object)->linkStatus) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        if (!UseProgram(state, context, object)) RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    ShaderProgramObject* current = Current(state);
    if (current == nullptr) return;
    const bool dropped = !IsPipeline(current);
    if (dropped) DropCurrent(state, context);
    SelectHwL3LayoutForProgram(context, false);
    // The bound pipeline takes over when it is validated.
    const auto* holder = static_cast<PipelineNamespaceHolder*>(context->pipelineNamespaceHolder);
    if (holder != nullptr && holder->boundPipeline != 0 && holder->pipelines != nullptr) {
        const auto* pipeline = static_cast<const PipelineObject*>(
            ObjectNamespace::Lookup(holder->pipelines, holder->boundPipeline));
        if (pipeline != nullptr && pipeline->linkStatus) {
            RebindPipeline(context, holder->boundPipeline);
            return;
        }
    }
    if (dropped) {
        UpdateTwoSidedColorSelect(context);
        context->stateWord |= kProgramFirstUseBits;
    }
    CommonTail(state, context);
}

void CurrentProgramManager::LinkProgram(GLContext* context, uint32_t name) {
    ProgramCompileInputs inputs{};
    if (!CompileInputs(context, &inputs)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    LinkProgram(context, name, inputs.host, *inputs.tables);
}

void CurrentProgramManager::LinkProgram(GLContext* context, uint32_t name, GlslHost* host,
                                        const StageCompileTables& tables) {
    CurrentProgramState* state = StateOf(context);
    ProgramObject* program = LookupProgram(context, name);
    if (program == nullptr || state == nullptr) return;
    if (program->programXfb != nullptr && program->programXfb->activeUseCount != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!AddUsedName(context, state, program)) return;
    const bool inUse = InUse(state, program);
    if (inUse) PrepareInPlaceChange(state, context, program);
    // The link refreshes the pipelines that use the program.
    LinkProgramWithContext(context, host, tables, program);
    // With "ZIV_parallelCompilation" the first instance of each stage
    // compiles its variant for the current state now rather than at the next
    // draw.
    if (GetIntSetting(Setting::ZIV_parallelCompilation) != 0) {
        const ContextStageKernels kernels(context);
        if (const StageKernelEnvironment* environment = kernels.Get()) {
            for (ShaderSetObject* set : program->stageSets) {
                if (set != nullptr) set->SelectInstanceVariants(*environment, true);
            }
        }
    }
    if (inUse) RebindAfterChange(state, context, program);
}

void CurrentProgramManager::LoadProgramBinary(GLContext* context, uint32_t name, GLenum format,
                                              const void* binary, GLsizei length) {
    CurrentProgramState* state = StateOf(context);
    ProgramObject* program = LookupProgram(context, name);
    if (program == nullptr || state == nullptr) return;
    if (!AddUsedName(context, state, program)) return;
    const bool inUse = InUse(state, program);
    if (inUse) PrepareInPlaceChange(state, context, program);
    // A negative length reads as no bytes (refused as truncated).
    program->LoadBinary(context, format, binary,
                        length > 0 ? static_cast<uint64_t>(length) : uint64_t{0});
    if (inUse) RebindAfterChange(state, context, program);
}

ShaderProgramObject* CurrentProgramManager::Current(const CurrentProgramState* state) {
    return static_cast<ShaderProgramObject*>(state->program);
}

uint32_t CurrentProgramManager::AllowedDrawModes(const CurrentProgramState* state) {
    const ShaderProgramObject* current = state != nullptr ? Current(state) : nullptr;
    if (current == nullptr) return kXfbAllModes;
    // A pipeline keeps the mask of the program of its geometry stage.
    if (IsPipeline(current)) return static_cast<const PipelineObject*>(current)->allowedDrawModes;
    return current->IsProgram() ? static_cast<const ProgramObject*>(current)->GetAllowedDrawModes()
                                : kXfbAllModes;
}

ProgramObject* CurrentProgramManager::ActiveProgram(const CurrentProgramState* state) {
    if (state == nullptr) return nullptr;
    ShaderProgramObject* current = Current(state);
    if (IsPipeline(current)) return static_cast<PipelineObject*>(current)->activeProgram;
    return AsProgramObject(current);
}

void CurrentProgramManager::EraseName(CurrentProgramState* state, uint32_t name) {
    if (state == nullptr || state->names == nullptr) return;
    state->names->names.erase(name);
}

bool CurrentProgramManager::HasName(const CurrentProgramState* state, uint32_t name) {
    return state != nullptr && state->names != nullptr && state->names->names.count(name) != 0;
}

uint32_t CurrentProgramManager::BoundGeneration(const CurrentProgramState* state) {
    return state->names != nullptr ? state->names->boundGeneration : 0;
}

bool CurrentProgramManager::Changed(const CurrentProgramState* state) {
    return state->names != nullptr && state->names->changed != 0;
}

bool CurrentProgramManager::InstallCompileHost(CurrentProgramState* state, GlslHost* host,
                                               void (*destroy)(GlslHost*)) {
    CurrentProgramNameMap* map = EnsureMap(state);
    if (map == nullptr) {
        destroy(host);
        return false;
    }
    if (map->host != nullptr && map->destroyHost != nullptr) map->destroyHost(map->host);
    map->host = host;
    map->destroyHost = destroy;
    return true;
}

bool CurrentProgramManager::CompileInputs(GLContext* context, ProgramCompileInputs* inputs) {
    CurrentProgramState* state = context != nullptr ? StateOf(context) : nullptr;
    if (state == nullptr || state->names == nullptr || state->names->host == nullptr) return false;
    CurrentProgramNameMap* map = state->names;
    if (!map->mapsFilled) {
        const BuiltinNameMaps& names = context->builtinNames;
        try {
            map->maps.stateUniforms = names.uniforms;
            map->maps.attributeNumbers = names.attributes;
            map->maps.varyingKinds = names.tessLevels;
            map->maps.fragmentOutputKinds = names.fragmentOutputs;
            map->maps.systemValueKinds = names.systemValues;
        } catch (const std::bad_alloc&) {
            map->maps = BuiltinVariableMaps();
            return false;
        }
        map->mapsFilled = 1;
    }
    map->tables.contextUniforms = ContextUniformManagerOf(context);
    inputs->host = map->host;
    inputs->tables = &map->tables;
    return true;
}

namespace {

// Slot `stage` takes the context's instance of the stage set (null: none).
bool UpdateSlot(CurrentProgramState* state, int32_t stage, ShaderSetObject* set, GLContext* context,
                const CompileContext& compile, const StageCompileTables& tables) {
    const ContextStageKernels kernels(context);
    StageInstance* instance =
        set != nullptr ? set->GetInstanceForContext(context, compile, tables, kernels.Get())
                       : nullptr;
    if (instance == Slot(state, stage)) return false;
    // The context's push-constant area holds the values of the stage's
    // previous instance: the next draw binds and pushes this one's again.
    if (instance != nullptr) {
        ++instance->references;
        instance->recordsBound = 0;
    }
    ReleaseSlot(state, stage);
    Slot(state, stage) = instance;
    return true;
}

// A geometry stage that writes gl_ViewportIndex draws into every viewport:
// the context switches to all 16, each a copy of viewport and scissor 0.
// Once switched, later draws copy nothing.
void UseAllViewportsForGeometry(GLContext* context, ShaderSetObject* geometry) {
    if (!WritesViewportIndex(geometry)) return;
    ViewportState& viewports = context->glState.viewports;
    if (viewports.count == kMaxViewports) return;
    viewports.count = kMaxViewports;
    BroadcastViewportZero(context);
}

ProgramObject* LinkedCurrentProgram(const CurrentProgramState* state) {
    ProgramObject* program = AsProgramObject(CurrentProgramManager::Current(state));
    return program != nullptr && program->linkStatus ? program : nullptr;
}

}  // namespace

int32_t CurrentProgramManager::SelectStageInstances(CurrentProgramState* state, GLContext* context,
                                                    const CompileContext& compile,
                                                    const StageCompileTables& tables) {
    ProgramObject* program = LinkedCurrentProgram(state);
    if (program == nullptr) return 0;
    int32_t changed = 0;
    auto update = [&](int32_t stage) {
        changed += UpdateSlot(state, stage, program->stageSets[stage], context, compile, tables);
    };
    update(0);
    switch (program->pipelineConfiguration) {
        case 0:
            for (int32_t stage : {1, 2, 3}) {
                changed += Slot(state, stage) != nullptr;
                ReleaseSlot(state, stage);
            }
            break;
        case 1:
            update(3);
            break;
        default:
            update(1);
            update(2);
            if (program->pipelineConfiguration == 3) update(3);
            break;
    }
    if (Slot(state, kGeometryStageIndex) != nullptr) {
        UseAllViewportsForGeometry(context, program->stageSets[kGeometryStageIndex]);
    }
    update(4);
    if (ContextCompilesStageKernels(context)) {
        for (int32_t stage = 0; stage < 5; ++stage) {
            BindStageInstanceKernel(context, static_cast<uint32_t>(stage), Slot(state, stage));
        }
    }
    if (changed != 0) RevalidateCurrent(context, program);
    return changed;
}

StageInstance* CurrentProgramManager::SelectComputeInstance(CurrentProgramState* state,
                                                            GLContext* context,
                                                            const CompileContext& compile,
                                                            const StageCompileTables& tables) {
    ProgramObject* program = LinkedCurrentProgram(state);
    const bool changed = UpdateSlot(state, 5, program != nullptr ? program->stageSets[5] : nullptr,
                                    context, compile, tables);
    if (changed && Slot(state, 5) != nullptr) RevalidateCurrent(context, program);
    return Slot(state, 5);
}

namespace {

// The program state bits the general path's preparation serves.
constexpr uint64_t kPreparedProgramBits = (uint64_t{1} << 42) | (uint64_t{1} << 43) |
                                          (uint64_t{7} << 45) | (uint64_t{3} << 52) |
                                          (uint64_t{7} << 55);

// Each stage's status from `step` on its slot's instance, 0 for an empty
// slot.
void RunStageStep(CurrentProgramState* state, GLContext* context,
                  int32_t (*step)(GLContext*, StageInstance*)) {
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        StageInstance* instance = Slot(state, stage);
        state->stageStatus[stage] =
            instance != nullptr ? static_cast<uint8_t>(step(context, instance) != 0) : 0;
    }
}

// Room in the upload ring for the constant blocks of the six slots.
bool ReserveStageConstants(CurrentProgramState* state, GLContext* context) {
    uint64_t total = 0;
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        total += PendingConstantUploadSize(context, Slot(state, stage));
    }
    return total <= UINT32_MAX && ReserveConstantUploadSpace(context, static_cast<uint32_t>(total));
}

// Whether every occupied graphics slot is ready.
bool GraphicsStagesReady(const CurrentProgramState* state) {
    for (int32_t stage = 0; stage < kComputeStageIndex; ++stage) {
        if (state->stages[stage] != nullptr && state->stageStatus[stage] == 0) return false;
    }
    return true;
}

// The first binding slot of a stage's images: after its counter and
// storage buffers.
uint32_t FirstImageSlot(const StageInstance* instance) {
    const int32_t counters = std::max(instance->atomicCounterBufferCount, 0);
    return static_cast<uint32_t>(counters) + instance->storageBufferCount;
}

}  // namespace

uint8_t CurrentProgramManager::StageStatus(const CurrentProgramState* state, int32_t stage) {
    return state != nullptr && stage >= 0 && stage < kProgramStageCount ? state->stageStatus[stage]
                                                                        : 0;
}

bool CurrentProgramManager::PrepareStageConstants(CurrentProgramState* state, GLContext* context) {
    const bool reserved = ReserveStageConstants(state, context);
    RunStageStep(state, context, PrepareStageInstanceConstants);
    return reserved;
}

bool CurrentProgramManager::PrepareAllStages(CurrentProgramState* state, GLContext* context) {
    const bool reserved = ReserveStageConstants(state, context);
    const ProgramObject* program = LinkedCurrentProgram(state);
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        StageInstance* instance = Slot(state, stage);
        const bool present = program != nullptr && program->stageSets[stage] != nullptr;
        state->stageStatus[stage] =
            present && instance != nullptr
                ? static_cast<uint8_t>(PrepareStageInstanceBuffers(context, instance) != 0)
                : 0;
    }
    BindImageUniforms(state, context);
    context->stateWord &= ~kPreparedProgramBits;
    return reserved;
}

void CurrentProgramManager::RefreshUniformBufferBindings(CurrentProgramState* state,
                                                         GLContext* context) {
    RunStageStep(state, context, RefreshStageInstanceUniformBuffers);
}

void CurrentProgramManager::RefreshStorageBufferBindings(CurrentProgramState* state,
                                                         GLContext* context) {
    RunStageStep(state, context, RefreshStageInstanceStorageBuffers);
}

void CurrentProgramManager::RefreshComputeState(CurrentProgramState* state, GLContext* context) {
    StageInstance* instance = Slot(state, kComputeStageIndex);
    if (instance != nullptr) RefreshComputeBufferSurface(context, instance);
    state->stageStatus[kComputeStageIndex] = instance != nullptr ? 1 : 0;
}

void CurrentProgramManager::BindImageUniforms(CurrentProgramState* state, GLContext* context) {
    ProgramObject* program = LinkedCurrentProgram(state);
    UniformManager* manager = program != nullptr ? program->uniformManager : nullptr;
    if (manager == nullptr) return;
    // A pipeline's values are its stage programs': the merged bindings keep
    // the records of the program that supplies each stage.
    const auto* pipeline = IsPipeline(program) ? static_cast<PipelineObject*>(program) : nullptr;
    for (const SamplerBindingEntry& entry : manager->imageSlots) {
        UniformManager* values = manager;
        if (pipeline != nullptr) {
            values = nullptr;
            for (int32_t stage = 0; stage < kProgramStageCount && values == nullptr; ++stage) {
                const ProgramObject* supplier = pipeline->stagePrograms[stage];
                if (entry.stages[stage].slot != -1 && supplier != nullptr) {
                    values = supplier->uniformManager;
                }
            }
        }
        UniformRecord* record = values != nullptr ? values->Record(entry.record) : nullptr;
        const UniformStorageSlot* value =
            record != nullptr ? RecordValueSlots(values, record) : nullptr;
        if (value == nullptr || value->current[0] >= static_cast<uint32_t>(kImageUnitCount)) {
            continue;
        }
        // The unit rebuilds its surface only when it or the program's
        // layout for it changed; the slots follow the unit's identifier.
        ImageUnit* unit = GetImageUnit(context, value->current[0]);
        HwImageBinding* surface = ContextImageUnitBinding(context, value->current[0]);
        if (unit == nullptr || surface == nullptr) continue;
        SetImageUnitProgramValues(unit, entry.formatClass, entry.target, entry.flag);
        GetImageUnitSurfaceState(context, unit);
        for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
            const SamplerBindingEntry::Stage& use = entry.stages[stage];
            const StageInstance* instance = Slot(state, stage);
            if ((use.slot == -1 && use.boundSlot == -1) || instance == nullptr) continue;
            const uint32_t first = FirstImageSlot(instance);
            if (stage == kComputeStageIndex) {
                HwContext::BindComputeImage(context, surface, use.slot, use.boundSlot, first);
            } else {
                HwContext::BindStageImage(context, instance->programType, surface, use.slot,
                                          use.boundSlot, first);
            }
        }
    }
}

bool CurrentProgramManager::PrepareStagesForDraw(CurrentProgramState* state, GLContext* context) {
    if (IsPipeline(Current(state))) {
        return PrepareAllStages(state, context) && GraphicsStagesReady(state);
    }
    if (!PrepareStageConstants(state, context) || !GraphicsStagesReady(state)) return false;
    RefreshUniformBufferBindings(state, context);
    if (!GraphicsStagesReady(state)) return false;
    // A failed counter or storage binding stays flagged for the next draw
    // without keeping the stage from this one.
    RefreshStorageBufferBindings(state, context);
    BindImageUniforms(state, context);
    return true;
}

void CurrentProgramManager::MarkUniformBlockBindingsDirty(GLContext* context,
                                                          const ProgramObject* program) {
    if (!HasActiveUniformBlocks(program)) return;
    for (ShaderSetObject* set : program->stageSets) {
        if (set != nullptr) set->MarkUniformBlocksForBinding();
    }
    context->stateWord |= kProgramUniformBlockBits;
}

void CurrentProgramManager::MarkStorageBlockBindingsDirty(GLContext* context,
                                                          const ProgramObject* program) {
    if (program == nullptr || !program->bufferBlockTable.inUse) return;
    for (ShaderSetObject* set : program->stageSets) {
        if (set != nullptr) set->MarkStorageBuffersForBinding();
    }
    context->stateWord |= kProgramStorageBlockBits;
}

void CurrentProgramManager::MarkCurrentStageBuffersDirty(GLContext* context, uint32_t kind) {
    auto* state = static_cast<CurrentProgramState*>(context->currentProgramState);
    const ProgramObject* program = state != nullptr ? LinkedCurrentProgram(state) : nullptr;
    if (program == nullptr) return;
    uint8_t StageInstance::*flag = nullptr;
    bool uses = false;
    switch (kind) {
        case kStageBindingUniform:
            flag = &StageInstance::blocksNeedBinding;
            uses = HasActiveUniformBlocks(program);
            break;
        case kStageBindingAtomicCounter:
            flag = &StageInstance::atomicCountersNeedBinding;
            uses = UsesAtomicCounters(program);
            break;
        case kStageBindingShaderStorage:
            flag = &StageInstance::storageBuffersNeedBinding;
            uses = program->bufferBlockTable.inUse != 0;
            break;
        default:
            return;
    }
    if (!uses) return;
    for (int32_t stage = 0; stage < 6; ++stage) {
        StageInstance* instance = Slot(state, stage);
        if (instance != nullptr) instance->*flag = 1;
    }
}

void CurrentProgramManager::UpdateL3Config(const CurrentProgramState* state, GLContext* context) {
    const ProgramObject* program = AsProgramObject(Current(state));
    if (program == nullptr) return;
    SelectHwL3LayoutForProgram(context, program->bufferBlockTable.inUse != 0 ||
                                            UsesAtomicCounters(program) ||
                                            HasSamplerBindings(program));
}

StageInstance* CurrentProgramManager::StageSlot(const CurrentProgramState* state, int32_t stage) {
    return stage >= 0 && stage < 6 ? static_cast<StageInstance*>(state->stages[stage]) : nullptr;
}

void CurrentProgramManager::ReleaseAll(CurrentProgramState* state, GLContext* context) {
    if (state == nullptr) return;
    auto* program = static_cast<ShaderProgramObject*>(state->program);
    state->program = nullptr;
    ShaderProgramObject::Release(program, context);
    for (int32_t stage = 0; stage < 6; ++stage) ReleaseSlot(state, stage);
    if (state->names != nullptr && context != nullptr) {
        for (const auto& [name, object] : state->names->names) {
            ShaderProgramObject* found = ProgramNamespace::Lookup(context, name);
            if (found == nullptr || found != object || !found->IsProgram()) continue;
            for (ShaderSetObject* set : static_cast<ProgramObject*>(found)->stageSets) {
                if (set != nullptr) set->ReleaseContextInstances(context);
            }
        }
    }
    if (state->names != nullptr) {
        state->names->~CurrentProgramNameMap();
        FreeMemory(state->names);
        state->names = nullptr;
    }
}

int32_t CurrentProgramManager::GetNumBinaryFormats() {
    return static_cast<int32_t>(std::size(kBinaryFormats));
}

uint32_t CurrentProgramManager::GetBinaryFormat(int32_t index) {
    return index >= 0 && index < GetNumBinaryFormats() ? kBinaryFormats[index] : 0xFFFFFFFFu;
}

bool CurrentProgramManager::IsBinaryFormatSupported(uint32_t format) {
    return std::find(std::begin(kBinaryFormats), std::end(kBinaryFormats), format) !=
           std::end(kBinaryFormats);
}
