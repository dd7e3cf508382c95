#include "OpenGL/source/core/glsl/pipeline_objects.h"

#include <GL/glext.h>

#include <algorithm>
#include <map>
#include <new>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/program_entry_checks.h"
#include "OpenGL/source/core/glsl/separate_shader_objects.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_kinds.h"
#include "gl/core/object_namespace.h"
#include "gl/core/program_namespace.h"
#include "gl/draw/transform_feedback_object.h"

namespace {

constexpr uint32_t kStageBits[kProgramStageCount] = {
    GL_VERTEX_SHADER_BIT,   GL_TESS_CONTROL_SHADER_BIT, GL_TESS_EVALUATION_SHADER_BIT,
    GL_GEOMETRY_SHADER_BIT, GL_FRAGMENT_SHADER_BIT,     GL_COMPUTE_SHADER_BIT};

class PipelineObjectKind : public ObjectKindDescriptor {
  public:
    void* Create(GLContext*, uint32_t name) override {
        return new (std::nothrow) PipelineObject(name);
    }
    // A pipeline let go while it still holds stage programs (its namespace
    // going with the last context) releases them first.
    void Destroy(GLContext* context, void* object) override {
        auto* pipeline = static_cast<PipelineObject*>(object);
        if (pipeline == nullptr) return;
        pipeline->SetStages(context, 0xFFFFFFFFu, false, nullptr);
        delete pipeline;
    }
};

PipelineObjectKind g_pipelineKind;

PipelineNamespaceHolder* HolderOf(GLContext* context) {
    return static_cast<PipelineNamespaceHolder*>(context->pipelineNamespaceHolder);
}

ObjectNamespace* NamespaceOf(GLContext* context) {
    PipelineNamespaceHolder* holder = HolderOf(context);
    return holder != nullptr ? holder->pipelines : nullptr;
}

CurrentProgramState* StateOf(GLContext* context) {
    return static_cast<CurrentProgramState*>(context->currentProgramState);
}

// Whether the current program object is a program (glUseProgram), which
// takes precedence over the bound pipeline.
bool ProgramObjectIsCurrent(GLContext* context) {
    const ShaderProgramObject* current = CurrentProgramManager::Current(StateOf(context));
    return current != nullptr && current->type != kPipelineObjectType;
}

bool PipelineIsCurrent(GLContext* context) {
    const ShaderProgramObject* current = CurrentProgramManager::Current(StateOf(context));
    return current != nullptr && current->type == kPipelineObjectType;
}

void UsePipeline(GLContext* context, PipelineObject* pipeline) {
    CurrentProgramManager::UseProgram(StateOf(context), context, pipeline);
}

const char* LabelOrEmpty(const char* label) {
    return label != nullptr ? label : "";
}

}  // namespace

uint32_t StageBitOfStage(int32_t stage) {
    return stage >= 0 && stage < kProgramStageCount ? kStageBits[stage] : 0;
}

PipelineObject::PipelineObject(uint32_t name) : ProgramObject(name, &g_pipelineKind) {
    type = kPipelineObjectType;
}

PipelineObject::~PipelineObject() {
    // Nothing borrowed is released with the pipeline.
    for (int32_t s = 0; s < kProgramStageCount; ++s) {
        stageSets[s] = nullptr;
        stagePrograms[s] = nullptr;
    }
    activeProgram = nullptr;
    vertexAttribMask = 0;
}

bool PipelineObject::UsesProgram(const ProgramObject* program) const {
    for (const ProgramObject* p : stagePrograms) {
        if (p != nullptr && p == program) return true;
    }
    return false;
}

bool PipelineObject::SetStages(GLContext* context, uint32_t stages, bool refresh,
                               ProgramObject* program) {
    for (int32_t s = 0; s < kProgramStageCount; ++s) {
        if (!(stages & kStageBits[s])) continue;
        if (ProgramObject* old = stagePrograms[s]) {
            stageSets[s] = nullptr;
            stagePrograms[s] = nullptr;
            if (s == 0) vertexAttribMask = 0;
            if (!refresh && !UsesProgram(old)) old->RemovePipeline(this);
            ShaderProgramObject::Release(old, context);
        }
        if (program != nullptr) linkStatus = 1;
        // A stage the program has no executable for is left without one.
        if (program != nullptr && program->stageSets[s] != nullptr) {
            stagePrograms[s] = program;
            stageSets[s] = program->stageSets[s];
            if (s == 0 && program->stageSets[0] != nullptr) {
                vertexAttribMask = program->vertexAttribMask;
            }
            ++program->references;
            if (!refresh) program->AddPipeline(this);
        }
    }
    const bool tessellation = stageSets[1] != nullptr || stageSets[2] != nullptr;
    pipelineConfiguration =
        stageSets[3] != nullptr ? (tessellation ? 3 : 1) : (tessellation ? 2 : 0);
    allowedDrawModes = stagePrograms[3] != nullptr && stageSets[3] != nullptr
                           ? stagePrograms[3]->GetAllowedDrawModes()
                           : 0x7fff;
    if (program != nullptr) ShareTessellationStages(stages, program);
    stagesPassed = CheckStages(context) ? 1 : 0;
    validateStatus = stagesPassed;
    // The merged rows may name a program just released.
    mergedStateValid = 0;
    samplerRowCount = 0;
    if (refresh) {
        RebuildMergedState(context);
        // The current-program manager selects the refreshed stages again.
        ++linkGeneration;
    }
    return validateStatus != 0;
}

bool PipelineObject::CheckStages(GLContext* context) {
    const ProgramObject* previous = nullptr;
    for (int32_t i = 0; i < kProgramStageCount; ++i) {
        const ProgramObject* p = stagePrograms[i];
        if (p == nullptr || p == previous) continue;
        previous = p;
        if (!p->separable) {
            InfoLog::AppendEntry(&infoLog, "Validation:", "", 0,
                                 "Pipeline contains a program which is not separable.");
            return false;
        }
        // The program must be active for every stage it holds (its hidden
        // pass-through stages aside), and no stage of another program may
        // lie between two of its stages.
        bool another = false;
        for (int32_t j = 0; j < kProgramStageCount; ++j) {
            const bool hidden = p->HidesStage(j);
            if (p->stageSets[j] == nullptr || hidden) {
                if (j > i && stageSets[j] != nullptr && stageSets[j] != p->stageSets[j]) {
                    another = true;
                }
                continue;
            }
            if (another || stageSets[j] != p->stageSets[j]) {
                InfoLog::AppendEntry(
                    &infoLog, "Validation:", "", 0,
                    "Pipeline contains a program which is not active for all its stages.");
                return false;
            }
        }
    }
    uint32_t mask = 0;
    for (int32_t s = 0; s < kProgramStageCount; ++s) {
        if (stageSets[s] != nullptr) mask |= 1u << s;
    }
    ContextApiInfo api{};
    if (context != nullptr) {
        api.es = context->request.es1 || context->request.es2OrLater ? 1 : 0;
        api.es31 = context->request.es31OrLater ? 1 : 0;
    }
    return CheckAttachments(this, false, mask, api);
}

void PipelineObject::ShareTessellationStages(uint32_t stages, ProgramObject* program) {
    auto copyLayout = [&] {
        if (stageSets[1] != nullptr && stageSets[2] != nullptr && stageSets[1]->ir != nullptr &&
            stageSets[2]->ir != nullptr) {
            // The evaluation stage's input control points are the control
            // stage's output vertices.
            stageSets[2]->ir->tcsInputArrayUsed = stageSets[1]->ir->tcsOutputVertices;
            stageSets[2]->ir->tcsOutputVertices = stageSets[1]->ir->tcsOutputVertices;
        }
    };
    if (stages & GL_TESS_CONTROL_SHADER_BIT) {
        passThroughControlName = 0;
        if (program->HidesStage(2) && stageSets[2] == nullptr) {
            stageSets[2] = program->stageSets[2];
            passThroughEvalName = program->name;
        }
        copyLayout();
    }
    if (stages & GL_TESS_EVALUATION_SHADER_BIT) {
        passThroughEvalName = 0;
        if (program->HidesStage(1) && stageSets[1] == nullptr) {
            stageSets[1] = program->stageSets[1];
            passThroughControlName = program->name;
        }
        copyLayout();
    }
}

void PipelineObject::RefreshProgram(GLContext* context, ProgramObject* program) {
    uint32_t bits = 0;
    for (int32_t s = 0; s < kProgramStageCount; ++s) {
        if (stagePrograms[s] == program) bits |= kStageBits[s];
    }
    // A pass-through stage borrowed from the program goes with its stage
    // sets: it is borrowed again from the new link (or dropped).
    if (passThroughControlName == program->name && stagePrograms[1] == nullptr) {
        stageSets[1] = nullptr;
        passThroughControlName = 0;
    }
    if (passThroughEvalName == program->name && stagePrograms[2] == nullptr) {
        stageSets[2] = nullptr;
        passThroughEvalName = 0;
    }
    if (bits == 0) return;
    SetStages(context, bits, true, nullptr);
    SetStages(context, bits, true, program);
}

uint32_t PipelineObject::GetLastVertexStageProgramName() const {
    for (int32_t s : {3, 2, 1, 0}) {
        if (stagePrograms[s] != nullptr) return stagePrograms[s]->name;
    }
    return 0;
}

namespace {

// The opaque bindings of the stage programs (in program address order) that
// a stage the program supplies uses, each with the stages its program does
// not supply cleared. False when memory runs out (the list is then empty).
bool MergeOpaqueBindings(UniformManager* merged, ProgramObject* const* stagePrograms) {
    merged->imageSlots.clear();
    try {
        std::map<ProgramObject*, uint32_t> supplied;
        for (int32_t i = 0; i < kProgramStageCount; ++i) {
            if (stagePrograms[i] != nullptr) supplied[stagePrograms[i]] |= 1u << i;
        }
        for (const auto& [program, stages] : supplied) {
            if (program->uniformManager == nullptr) continue;
            for (const SamplerBindingEntry& binding : program->uniformManager->imageSlots) {
                SamplerBindingEntry copy = binding;
                bool used = false;
                for (int32_t k = 0; k < kUniformStages; ++k) {
                    if ((stages >> k & 1u) == 0) {
                        copy.stages[k] = SamplerBindingEntry::Stage{};
                    } else if (binding.stages[k].slot != -1) {
                        used = true;
                    }
                }
                if (used) merged->imageSlots.push_back(copy);
            }
        }
    } catch (const std::bad_alloc&) {
        merged->imageSlots.clear();
        return false;
    }
    return true;
}

// Each stage's atomic counter bindings from the program that supplies the
// stage; a stage without one keeps none. False when memory runs out.
bool CopyStageCounterBindings(UniformManager* merged, ProgramObject* const* stagePrograms) {
    try {
        for (int32_t i = 0; i < kUniformStages; ++i) {
            merged->atomicStageBindings[i].clear();
            merged->atomicStageBuffers[i].clear();
            const UniformManager* own =
                stagePrograms[i] != nullptr ? stagePrograms[i]->uniformManager : nullptr;
            if (own == nullptr) continue;
            merged->atomicStageBindings[i] = own->atomicStageBindings[i];
            merged->atomicStageBuffers[i] = own->atomicStageBuffers[i];
        }
    } catch (const std::bad_alloc&) {
        for (int32_t i = 0; i < kUniformStages; ++i) {
            merged->atomicStageBindings[i].clear();
            merged->atomicStageBuffers[i].clear();
        }
        return false;
    }
    return true;
}

}  // namespace

void PipelineObject::RebuildMergedState(GLContext* context) {
    // The sampler rows of the distinct stage programs, in stage order, and
    // their opaque bindings.
    samplerRowCount = 0;
    for (int32_t i = 0; i < kProgramStageCount; ++i) {
        ProgramObject* program = stagePrograms[i];
        if (program == nullptr ||
            std::find(stagePrograms, stagePrograms + i, program) != stagePrograms + i) {
            continue;
        }
        program->Revalidate(context);
        for (uint32_t r = 0; r < program->samplerRowCount && samplerRowCount < kSamplerRowCapacity;
             ++r) {
            samplerRows[samplerRowCount++] = program->samplerRows[r];
        }
    }
    if (uniformManager != nullptr &&
        (!MergeOpaqueBindings(uniformManager, stagePrograms) ||
         !CopyStageCounterBindings(uniformManager, stagePrograms)) &&
        context != nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
    mergedStateValid = 1;
}

GLenum PipelineObject::QueryPipelineParameter(GLenum pname, GLint* value) const {
    auto nameOf = [](const ProgramObject* p) {
        return p != nullptr ? static_cast<GLint>(p->name) : 0;
    };
    switch (pname) {
        case GL_ACTIVE_PROGRAM:
            *value = nameOf(activeProgram);
            return 0;
        case GL_VERTEX_SHADER:
            *value = nameOf(stagePrograms[0]);
            return 0;
        case GL_TESS_CONTROL_SHADER:
            *value = nameOf(stagePrograms[1]);
            return 0;
        case GL_TESS_EVALUATION_SHADER:
            *value = nameOf(stagePrograms[2]);
            return 0;
        case GL_GEOMETRY_SHADER:
            *value = nameOf(stagePrograms[3]);
            return 0;
        case GL_FRAGMENT_SHADER:
            *value = nameOf(stagePrograms[4]);
            return 0;
        case GL_COMPUTE_SHADER:
            *value = nameOf(stagePrograms[5]);
            return 0;
        case GL_INFO_LOG_LENGTH:
            *value = infoLog.text.empty() ? 0 : static_cast<GLint>(infoLog.text.size() + 1);
            return 0;
        default:
            return QueryObjectParameter(pname, value) ? 0 : GL_INVALID_ENUM;
    }
}

void PipelineObject::GetParameteriv(GLContext* context, GLenum pname, GLint* params) {
    if (GLenum error = QueryPipelineParameter(pname, params)) RecordGLError(context, error);
}

void PipelineObject::GetParameterfv(GLContext* context, GLenum pname, GLfloat* params) {
    GLint value = 0;
    if (GLenum error = QueryPipelineParameter(pname, &value)) {
        RecordGLError(context, error);
        return;
    }
    *params = static_cast<GLfloat>(value);
}

void ProgramObject::AddPipeline(PipelineObject* pipeline) {
    try {
        pipelines.insert(pipeline);
    } catch (const std::bad_alloc&) {
        // The pipeline then keeps the stages of the old link until it is
        // set again; nothing it borrows is freed while it holds the program.
    }
}

void ProgramObject::RemovePipeline(PipelineObject* pipeline) {
    pipelines.erase(pipeline);
}

void ProgramObject::UpdatePipelines(GLContext* context) {
    // A refresh may change the set: walk a copy.
    const std::set<PipelineObject*> current = pipelines;
    for (PipelineObject* pipeline : current) pipeline->RefreshProgram(context, this);
}

PipelineObject* LookupOrCreatePipeline(GLContext* context, GLuint pipeline) {
    ObjectNamespace* ns = NamespaceOf(context);
    if (ns == nullptr || pipeline == 0 || !ObjectNamespace::IsGenerated(ns, pipeline)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    if (void* object = ObjectNamespace::Lookup(ns, pipeline)) {
        return static_cast<PipelineObject*>(object);
    }
    if (!ObjectNamespace::InsertNew(ns, context, &g_pipelineKind, pipeline)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return nullptr;
    }
    return static_cast<PipelineObject*>(ObjectNamespace::Lookup(ns, pipeline));
}

void GenProgramPipelinesWithContext(GLContext* context, GLsizei n, GLuint* pipelines) {
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ObjectNamespace* ns = NamespaceOf(context);
    if (n == 0 || ns == nullptr) return;
    const uint32_t first = ObjectNamespace::GenNames(ns, static_cast<uint32_t>(n));
    if (first == 0) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    for (GLsizei i = 0; i < n; ++i) pipelines[i] = first + static_cast<GLuint>(i);
}

void DeleteProgramPipelinesWithContext(GLContext* context, GLsizei n, const GLuint* pipelines) {
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ObjectNamespace* ns = NamespaceOf(context);
    PipelineNamespaceHolder* holder = HolderOf(context);
    if (ns == nullptr) return;
    for (GLsizei i = 0; i < n; ++i) {
        const GLuint name = pipelines[i];
        if (name == 0) continue;
        auto* object = static_cast<PipelineObject*>(ObjectNamespace::Lookup(ns, name));
        if (holder->boundPipeline == name) {
            holder->boundPipeline = 0;
            if (PipelineIsCurrent(context)) UsePipeline(context, nullptr);
        }
        if (object != nullptr) {
            // Its stage programs go before the namespace lets it go.
            object->SetStages(context, 0xFFFFFFFFu, false, nullptr);
            object->linkStatus = 0;
        }
        ObjectNamespace::DeleteNames(ns, context, name, 1);
    }
}

namespace {

// glBindProgramPipeline; `overProgram` also makes the pipeline current when
// a program object is.
void BindPipeline(GLContext* context, GLuint pipeline, bool overProgram) {
    PipelineNamespaceHolder* holder = HolderOf(context);
    if (holder == nullptr) return;
    if (pipeline == 0) {
        holder->boundPipeline = 0;
        if (PipelineIsCurrent(context)) UsePipeline(context, nullptr);
        return;
    }
    PipelineObject* object = LookupOrCreatePipeline(context, pipeline);
    if (object == nullptr) return;
    holder->boundPipeline = pipeline;
    if ((!overProgram && ProgramObjectIsCurrent(context)) || !object->linkStatus) return;
    ++object->linkGeneration;
    // The merged state first: making the pipeline current reads its merged
    // bindings (the L3 layout, the state the next draw binds).
    if (!object->mergedStateValid) object->RebuildMergedState(context);
    UsePipeline(context, object);
}

}  // namespace

void BindProgramPipelineWithContext(GLContext* context, GLuint pipeline) {
    // The captured stages may not change while transform feedback captures.
    if (CapturingTransformFeedback(context) != nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    BindPipeline(context, pipeline, false);
}

void RebindPipeline(GLContext* context, GLuint pipeline) {
    BindPipeline(context, pipeline, true);
}

void UseProgramStagesWithContext(GLContext* context, GLuint pipeline, GLbitfield stages,
                                 GLuint program) {
    const bool arb = context->extensionEnables[kArbSeparateShaderObjects] != 0 ||
                     context->request.es31OrLater != 0;
    const bool ext = context->extensionEnables[kExtSeparateShaderObjects] != 0;
    if (stages != 0xFFFFFFFFu && !(arb && stages < 64) && !(ext && stages < 4)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    PipelineObject* object = LookupOrCreatePipeline(context, pipeline);
    if (object == nullptr) return;
    // The stages of the pipeline in use may not change while transform
    // feedback captures; those of another pipeline may.
    if (CapturingTransformFeedback(context) != nullptr &&
        CurrentProgramManager::Current(StateOf(context)) == object) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (program != 0) {
        // An unknown name is GL_INVALID_VALUE, a shader object
        // GL_INVALID_OPERATION.
        ShaderProgramObject* named = ProgramNamespace::Lookup(context, program);
        ProgramObject* p = named != nullptr && named->type == kProgramObjectType
                               ? static_cast<ProgramObject*>(named)
                               : nullptr;
        const char* problem = p == nullptr     ? "valid"
                              : !p->linkStatus ? "linked"
                              : !p->separable  ? "separable"
                                               : nullptr;
        if (problem != nullptr) {
            RecordGLErrorFormatted(
                context, named == nullptr ? GL_INVALID_VALUE : GL_INVALID_OPERATION,
                "program %d, \"%s\" for pipeline %d, \"%s\" is not %s", static_cast<int>(program),
                LabelOrEmpty(GetProgramObjectLabel(context, program)), static_cast<int>(pipeline),
                LabelOrEmpty(object->label), problem);
            return;
        }
        object->SetStages(context, stages, false, p);
    } else {
        object->SetStages(context, stages, false, nullptr);
        bool empty = true;
        for (const ProgramObject* p : object->stagePrograms) empty = empty && p == nullptr;
        if (empty) object->linkStatus = 0;
    }
    PipelineNamespaceHolder* holder = HolderOf(context);
    if (holder->boundPipeline != pipeline || ProgramObjectIsCurrent(context)) return;
    if (object->linkStatus) {
        ++object->linkGeneration;
        UsePipeline(context, object);
    } else {
        UsePipeline(context, nullptr);
    }
}

void ActiveShaderProgramWithContext(GLContext* context, GLuint pipeline, GLuint program) {
    PipelineObject* object = LookupOrCreatePipeline(context, pipeline);
    if (object == nullptr) return;
    // Program 0 leaves the pipeline without an active program; an unknown
    // name is GL_INVALID_VALUE, a shader object or an unlinked program
    // GL_INVALID_OPERATION.
    ProgramObject* p = nullptr;
    if (program != 0) {
        p = program_entry::ExpectProgram(context, program);
        if (p == nullptr) return;
        if (!p->linkStatus) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
    }
    object->activeProgram = p;
}

// A generated name is a pipeline only once its object exists (first bound
// or used).
GLboolean IsProgramPipelineWithContext(GLContext* context, GLuint pipeline) {
    ObjectNamespace* ns = NamespaceOf(context);
    return pipeline != 0 && ns != nullptr && ObjectNamespace::IsGenerated(ns, pipeline) &&
                   ObjectNamespace::Lookup(ns, pipeline) != nullptr
               ? GL_TRUE
               : GL_FALSE;
}

void GetProgramPipelineivWithContext(GLContext* context, GLuint pipeline, GLenum pname,
                                     GLint* params) {
    // A generated name gets its object first, as when it is bound.
    if (PipelineObject* object = LookupOrCreatePipeline(context, pipeline)) {
        object->GetParameteriv(context, pname, params);
    }
}

void ValidateProgramPipelineWithContext(GLContext* context, GLuint pipeline) {
    ObjectNamespace* ns = NamespaceOf(context);
    auto* object = ns != nullptr && pipeline != 0 && ObjectNamespace::IsGenerated(ns, pipeline)
                       ? static_cast<PipelineObject*>(ObjectNamespace::Lookup(ns, pipeline))
                       : nullptr;
    if (object == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (object->stagesPassed) {
        object->Validate(context);
    } else {
        object->validateStatus = 0;
    }
}

void GetProgramPipelineInfoLogWithContext(GLContext* context, GLuint pipeline, GLsizei bufSize,
                                          GLsizei* length, GLchar* infoLog) {
    ObjectNamespace* ns = NamespaceOf(context);
    auto* object = ns != nullptr && pipeline != 0
                       ? static_cast<PipelineObject*>(ObjectNamespace::Lookup(ns, pipeline))
                       : nullptr;
    if (object == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    ShaderProgramObject::CopyInfoLog(object, context, bufSize, length, infoLog);
}
