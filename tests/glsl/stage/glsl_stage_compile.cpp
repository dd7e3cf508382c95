#include "tests/glsl/stage/glsl_stage_compile.h"

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/program/stage_link_tables.h"
#include "sim/glsl/glsl_session.h"
#include "tests/glsl/glsl_test_support.h"

struct GlslStageCompile::State {
    GlslSession session{CoreApi(), DesktopExtensions()};
    std::unique_ptr<StageLinkTables> tables;
};

GlslStageCompile::GlslStageCompile() : state_(std::make_unique<State>()) {}

GlslStageCompile::~GlslStageCompile() {
    ShaderSetObject::Release(set, nullptr);
}

KernelRecord* GlslStageCompile::Compile(const std::string& source, int32_t stage,
                                        uint32_t stageMask, uint32_t captures) {
    GlslSession& session = state_->session;
    const GlslCompileOutput compiled = session.Compile({source}, stage);
    if (session.ir == nullptr) {
        log = "compile " + std::to_string(compiled.result) + ": " + compiled.infoLog;
        return nullptr;
    }
    state_->tables = std::make_unique<StageLinkTables>(static_cast<int32_t>(stageMask),
                                                       session.ir->versionIndex);
    StageLinkTables& lone = *state_->tables;
    for (const auto& [name, index] : stateUniforms) lone.EditMaps().stateUniforms[name] = index;
    ShaderSetLinkArguments arguments;
    arguments.stageMask = stageMask;
    arguments.uniformManager = &lone.programUniforms;
    arguments.attribBindings = &lone.bindings;
    arguments.inputVaryings = &lone.varyings;
    arguments.outputVaryings = &lone.outputVaryings;
    arguments.patchInputs = &lone.patchInputs;
    arguments.patchOutputs = &lone.patchOutputs;
    arguments.bufferBlockTable = &lone.storageBlocks;
    arguments.fragDataBindings = &lone.boundFragData;
    arguments.fragDataLocations = &lone.fragData;
    arguments.infoLog = &lone.programLog;
    arguments.verboseLog = &lone.verboseLog;
    arguments.transformFeedbackVaryingCount = captures;
    set = CreateShaderSetObjectFromIR(static_cast<uint32_t>(stage), session.ir, arguments);
    if (set == nullptr) return nullptr;
    session.ir = nullptr;  // the set object owns it
    const StageCompileTables tables{&lone.Maps(), &lone.contextUniforms, &lone.packer};
    const CompileContext context{&session.host, session.compiler, nullptr};
    KernelRecord* record = set->CompileBackEnd(context, tables);
    log = "back end: " + lone.programLog.text + lone.verboseLog.text;
    return record;
}

bool GlslStageCompile::Captures(const KernelRecord* record) {
    return record->registerManager != nullptr && record->registerManager->transformFeedback != 0;
}
