#include "sim/glsl/glsl_il.h"

#include <memory>
#include <new>

#include "OpenGL/source/core/glsl/backend/back_end_passes.h"
#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_codegen.h"
#include "OpenGL/source/core/glsl/builtin_tables.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/program/storage_block_table.h"
#include "compiler/backend/shader_container.h"
#include "sim/il/il_listing.h"

namespace {

// The link tables a stage's register manager works against, empty: the
// stage is compiled without the program's other stages.
struct LoneStage {
    InfoLog programLog;
    InfoLog verboseLog;
    BuiltinVariableMaps maps = BuiltinVariableMaps::Standard();
    VaryingPacker packer;
    AttribLocationTable bindings;
    ActiveAttributeTable active;
    VaryingTable varyings, outputVaryings, patchInputs, patchOutputs;
    FragDataLocationTable boundFragData, fragData;
    UniformManager programUniforms, contextUniforms;
    ShaderStorageBlockTable storageBlocks;
    RegisterManagerSetup setup;

    LoneStage(int32_t stage, int32_t versionIndex) {
        constexpr int32_t kFragmentBit = 1 << 4;
        setup.stageMask = (1 << stage) | (stage == 4 ? 1 : stage < 4 ? kFragmentBit : 0);
        setup.versionIndex = versionIndex;
        setup.programLog = &programLog;
        setup.verboseLog = &verboseLog;
        setup.builtins = &maps;
        setup.packer = &packer;
        setup.attributeBindings = &bindings;
        setup.activeAttributes = &active;
        setup.varyingTable = &varyings;
        setup.outputVaryingTable = &outputVaryings;
        setup.patchInputTable = &patchInputs;
        setup.patchOutputTable = &patchOutputs;
        setup.boundFragData = &boundFragData;
        setup.fragData = &fragData;
        setup.uniformStorage = &programUniforms;
        setup.contextUniforms = &contextUniforms;
        setup.storageBlocks = &storageBlocks;
        programLog.withCategory = verboseLog.withCategory = true;
    }
};

}  // namespace

GlslIlOutput GenerateStageIl(GlslSession* session, int32_t stage) {
    GlslIlOutput out;
    if (session->ir == nullptr || session->ir->root == nullptr) {
        out.result = kBackEndBadArgument;
        out.log = "no compiled stage\n";
        return out;
    }
    LoneStage lone(stage, session->ir->versionIndex);
    std::unique_ptr<RegisterManager> manager(RegisterManager::Create(stage, lone.setup));
    auto* tables =
        static_cast<BuiltinOperationTables*>(operator new(sizeof(BuiltinOperationTables)));
    const bool filled = manager != nullptr && InitBuiltinOperationTables(tables);
    ShaderCodeGenerator* generator =
        filled
            ? ShaderCodeGenerator::Create(manager.get(), &lone.programLog, &lone.verboseLog, stage)
            : nullptr;
    if (generator == nullptr) {
        out.result = kBackEndInternal;
        out.log = "Unable to create code generator in BE compile.\n";
    } else {
        CompilerPool pool;
        CompilerPool::Init(&pool, 0, 4096, 8);
        CompilerPool* slot = &pool;
        CompilerPool** previous = SetCompilerPoolSlot(&slot);
        CompileContext context{&session->host, session->compiler, tables};
        CodeEmission emission(&context, tables, generator);
        out.result = RunBackEndPasses(BackEndPassSettings{}, session->ir, manager.get(), &emission,
                                      &lone.programLog, &lone.verboseLog);
        SetCompilerPoolSlot(previous);
        CompilerPool::Destroy(&pool);
        if (out.result == 0) {
            if (ShaderContainerHandle* handle = generator->FinishShader(0)) {
                sim_il::DecodedProgram program = sim_il::DecodeContainer(*handle->container);
                out.listing = program.error.empty() ? sim_il::FormatListing(program.instructions)
                                                    : program.error + "\n";
            }
        }
        out.log = lone.programLog.text + lone.verboseLog.text;
        generator->DropReference();
    }
    if (filled) tables->~BuiltinOperationTables();
    operator delete(tables);
    return out;
}
