#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"

#include <algorithm>
#include <memory>
#include <new>

#include "OpenGL/source/core/glsl/backend/back_end_passes.h"
#include "OpenGL/source/core/glsl/backend/p_glsl_regmanager.h"
#include "OpenGL/source/core/glsl/backend/p_traverser_codegen.h"
#include "OpenGL/source/core/glsl/builtin_tables.h"
#include "OpenGL/source/core/glsl/codegen/shader_code_generator.h"
#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/compiler_pool.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/program/stage_program_resources.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"

bool GatherStageSubroutineUniforms(int32_t stageKind, StageInstance* instance) {
    const UniformManager* uniforms =
        instance->owner != nullptr ? instance->owner->uniformManager : nullptr;
    if (uniforms == nullptr || stageKind < 0 || stageKind >= 6) return true;
    try {
        for (const auto& entry : uniforms->subroutineAreas[stageKind].uniforms) {
            instance->ownSubroutineUniforms.push_back(&entry->selectedTable);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    instance->subroutineUniforms = &instance->ownSubroutineUniforms;
    return true;
}

namespace {

constexpr char kSourcePath[] = "OpenGL/source/core/glsl/p_glsl_shader_set_object";

// The operation tables of one compile, made when the context holds none.
class OperationTables {
  public:
    explicit OperationTables(void* existing)
        : tables_(static_cast<BuiltinOperationTables*>(existing)) {
        if (tables_ != nullptr) return;
        void* memory = operator new(sizeof(BuiltinOperationTables), std::nothrow);
        if (memory == nullptr) return;
        auto* made = static_cast<BuiltinOperationTables*>(memory);
        if (!InitBuiltinOperationTables(made)) {
            operator delete(memory);
            return;
        }
        tables_ = owned_ = made;
    }
    ~OperationTables() {
        if (owned_ == nullptr) return;
        owned_->~BuiltinOperationTables();
        operator delete(owned_);
    }
    OperationTables(const OperationTables&) = delete;
    OperationTables& operator=(const OperationTables&) = delete;
    BuiltinOperationTables* Get() const { return tables_; }

  private:
    BuiltinOperationTables* tables_;
    BuiltinOperationTables* owned_ = nullptr;
};

// The kernel environment with refused compiles said in the program's log.
StageKernelEnvironment WithProgramLog(const StageKernelEnvironment& environment, InfoLog* log) {
    StageKernelEnvironment local = environment;
    if (local.logMessage == nullptr && log != nullptr) {
        local.logMessage = [](void* user, const char* text) {
            InfoLog::AppendEntry(static_cast<InfoLog*>(user), "SSO", kSourcePath, 0, text);
        };
        local.logUser = log;
    }
    return local;
}

}  // namespace

ShaderSetObject::~ShaderSetObject() {
    for (StageInstance* instance : instances) {
        instance->owner = nullptr;
        if (--instance->references <= 0) delete instance;
    }
    ShaderIR::Destroy(ir);
}

void ShaderSetObject::ReleaseContextInstances(const void* context) {
    CompilerLockHold lock;
    auto kept = std::stable_partition(instances.begin(), instances.end(),
                                      [&](StageInstance* i) { return i->ownerContext != context; });
    for (auto it = kept; it != instances.end(); ++it) {
        if (lastInstance == *it) {
            lastInstance = nullptr;
            lastInstanceContext = nullptr;
        }
        // A stage slot may still hold the instance: it then outlives the
        // list and goes with the slot's release.
        (*it)->owner = nullptr;
        if (--(*it)->references <= 0) delete *it;
    }
    instances.erase(kept, instances.end());
    if (lastInstanceContext == context) {
        lastInstance = nullptr;
        lastInstanceContext = nullptr;
    }
}

void ShaderSetObject::MarkInstanceConstantsChanged(const void* context, uint8_t value) {
    for (StageInstance* instance : instances) {
        if (instance->ownerContext == context) instance->constantsChanged = value;
    }
}

StageInstance* ShaderSetObject::GetInstanceForContext(const void* context,
                                                      const CompileContext& compile,
                                                      const StageCompileTables& tables,
                                                      const StageKernelEnvironment* environment) {
    CompilerLockHold lock;
    const void* previousContext = lastInstanceContext;
    for (StageInstance* instance : instances) {
        if (instance->ownerContext != context) continue;
        lastInstance = instance;
        lastInstanceContext = context;
        // Another context used the stage last: its state chose the kernels'
        // variants, so this context's instance selects again.
        if (previousContext != context) {
            if (environment != nullptr && instance->stageKernel != nullptr) {
                instance->stageKernel->SelectVariant(WithProgramLog(*environment, infoLog));
                instance->BindImageDescriptors();
            }
            // The uniform records may point at the other context's
            // instance: they are bound to this one at its next validation.
            instance->recordsBound = 0;
        }
        return instance;
    }
    lastInstance = nullptr;
    lastInstanceContext = context;
    std::unique_ptr<KernelRecord> record(CompileBackEnd(compile, tables));
    if (record == nullptr) return nullptr;
    StageInstance* made = nullptr;
    return CreateStageInstance(context, record.get(), &made, environment) == 0 ? made : nullptr;
}

void ShaderSetObject::SelectInstanceVariants(const StageKernelEnvironment& environment,
                                             bool firstOnly) {
    CompilerLockHold lock;
    for (StageInstance* instance : instances) {
        if (instance != nullptr && instance->stageKernel != nullptr) {
            instance->stageKernel->SelectVariant(WithProgramLog(environment, infoLog));
        }
        if (firstOnly) break;
    }
}

void ShaderSetObject::ResolveVertexInputs(const void* context) {
    if (stage != 0) return;
    // The table and the last instance are shared by every context.
    CompilerLockHold lock;
    if (vertexInputsResolved != 0) return;
    for (StageInstance* instance : instances) {
        if (instance == nullptr || instance->ownerContext != context) continue;
        const CompiledKernelHeader* header =
            instance->stageKernel != nullptr ? instance->stageKernel->CurrentHeader() : nullptr;
        if (header == nullptr) return;
        lastInstance = instance;
        lastInstanceContext = context;
        activeAttributes.KeepActiveAttributes(&header->declaredInputs);
        vertexInputsResolved = 1;
        return;
    }
}

void ShaderSetObject::MarkUniformBlocksForBinding() {
    if (uniformManager == nullptr || uniformManager->blockCount == 0) return;
    for (StageInstance* instance : instances) {
        if (instance != nullptr) instance->blocksNeedBinding = 1;
    }
}

void ShaderSetObject::MarkStorageBuffersForBinding() {
    if (bufferBlockTable == nullptr || bufferBlockTable->inUse == 0) return;
    for (StageInstance* instance : instances) {
        if (instance != nullptr) instance->storageBuffersNeedBinding = 1;
    }
}

int32_t ShaderSetObject::HasSerializableKernel() const {
    if (stage > 5) return 1;
    if (instances.empty()) return 0;
    const StageInstance* first = instances.front();
    return first->stage == stage && first->stageKernel != nullptr ? 1 : 0;
}

void ShaderSetObject::ReleaseInstance(StageInstance* instance) {
    if (instance == nullptr) return;
    if (--instance->references <= 0) delete instance;
}

void ShaderSetObject::Release(ShaderSetObject* object, const void* context) {
    if (object == nullptr) return;
    if (context != nullptr && object->refCount < 2) object->ReleaseContextInstances(context);
    if (--object->refCount <= 0) delete object;
}

ShaderSetObject* CreateShaderSetObjectFromIR(uint32_t stage, ShaderIR* ir,
                                             const ShaderSetLinkArguments& a) {
    auto* object = new (std::nothrow) ShaderSetObject();
    if (object == nullptr) return nullptr;
    object->stage = object->kernelStage = stage;
    object->ir = ir;
    object->uniformManager = a.uniformManager;
    object->bufferBlockTable = a.bufferBlockTable;
    object->attribBindings = a.attribBindings;
    object->inputVaryings = a.inputVaryings;
    object->outputVaryings = a.outputVaryings;
    object->patchInputs = a.patchInputs;
    object->patchOutputs = a.patchOutputs;
    object->prevStageInterface = a.prevStageInterface;
    object->ownInterface = a.ownInterface;
    object->isFirstStage = a.isFirstStage;
    object->isLastStage = a.isLastStage;
    object->separable = a.separable;
    object->fragDataBindings = a.fragDataBindings;
    object->fragDataLocations = a.fragDataLocations;
    object->infoLog = a.infoLog;
    object->verboseLog = a.verboseLog;
    object->stageMask = a.stageMask;
    object->xfb = a.xfb;
    object->transformFeedbackVaryingCount = a.transformFeedbackVaryingCount;
    return object;
}

namespace {

// The declared global variables of a linked stage.
std::vector<DeclaredStageSymbol> DeclaredSymbols(const ShaderIR* ir) {
    std::vector<DeclaredStageSymbol> symbols;
    if (ir == nullptr) return symbols;
    for (GlslSymbol* symbol : ir->globalSymbols) {
        const GlslVariable* v = symbol->AsVariable();
        if (v == nullptr || v->name == nullptr) continue;
        std::string name(v->name->data(), v->name->size());
        const uint8_t written =
            std::binary_search(ir->writtenOutputs.begin(), ir->writtenOutputs.end(), name) ? 1 : 0;
        int64_t registers = std::max<int64_t>(v->type.rows, 1);
        if (v->type.arraySizes != nullptr)
            for (int32_t size : *v->type.arraySizes) registers *= std::max<int64_t>(size, 1);
        symbols.push_back({std::move(name), v->type.qualifier, v->type.basicType, v->type.columns,
                           v->type.rows, v->type.layoutLocation, registers, written});
    }
    return symbols;
}

}  // namespace

KernelRecord* ShaderSetObject::CompileBackEnd(const CompileContext& context,
                                              const StageCompileTables& tables) {
    // The first compile (the link's or a load's) fills the vertex inputs;
    // a compile for another context finds the same ones and leaves the
    // table that the contexts drawing meanwhile read.
    const bool first = instances.empty();
    if (first) vertexInputsResolved = 0;
    ActiveAttributeTable scratch;
    RegisterManagerSetup setup;
    setup.stageMask = static_cast<int32_t>(stageMask);
    // Which stage's register manager captures is decided by the stage mask.
    setup.fixedFunctionFeed = transformFeedbackVaryingCount != 0 ? 1 : 0;
    setup.separableFirst = separable ? isFirstStage : 0;
    setup.separableLast = separable ? isLastStage : 0;
    setup.separable = separable;
    setup.versionIndex = ir != nullptr ? ir->versionIndex : 0;
    setup.programLog = infoLog;
    setup.verboseLog = verboseLog;
    setup.builtins = tables.builtins;
    setup.packer = tables.packer;
    setup.attributeBindings = attribBindings;
    setup.activeAttributes = first ? &activeAttributes : &scratch;
    setup.varyingTable = inputVaryings;
    setup.outputVaryingTable = outputVaryings;
    setup.patchInputTable = patchInputs;
    setup.patchOutputTable = patchOutputs;
    setup.boundFragData = fragDataBindings;
    setup.fragData = fragDataLocations;
    setup.uniformStorage = uniformManager;
    setup.contextUniforms = tables.contextUniforms;
    setup.storageBlocks = bufferBlockTable;
    const std::vector<DeclaredStageSymbol> previousSymbols = DeclaredSymbols(prevStageInterface);
    const std::vector<DeclaredStageSymbol> ownSymbols = DeclaredSymbols(ownInterface);
    setup.previousSymbols = &previousSymbols;
    setup.ownSymbols = &ownSymbols;
    CompileContext stageContext = context;
    TessellationCompileState tessellation;
    LinkedTessellation& kept = linkedTessellation;
    if (context.tessellation != nullptr) {
        tessellation = *context.tessellation;
        kept = {1,
                tessellation.passThrough,
                tessellation.patchVertexCount,
                tessellation.valueA,
                tessellation.valueB,
                tessellation.attributeCount};
    } else if (kept.kept != 0) {
        tessellation.passThrough = kept.passThrough;
        tessellation.patchVertexCount = kept.patchVertexCount;
        tessellation.valueA = kept.valueA;
        tessellation.valueB = kept.valueB;
        tessellation.attributeCount = kept.attributeCount;
        stageContext.tessellation = &tessellation;
    }
    setup.passThroughControl = stage == 2 && stageContext.tessellation != nullptr &&
                                       stageContext.tessellation->passThrough != 0
                                   ? 1
                                   : 0;
    setup.separablePassThrough = stage == 1 && separable && stageContext.tessellation != nullptr &&
                                         stageContext.tessellation->passThrough != 0
                                     ? 1
                                     : 0;
    return CompileStageBackEnd(stageContext, static_cast<int32_t>(stage), ir, setup);
}

int32_t ShaderSetObject::CreateStageInstance(const void* context, KernelRecord* record,
                                             StageInstance** instance,
                                             const StageKernelEnvironment* environment,
                                             uint8_t deferred, StageInstance* previous) {
    *instance = nullptr;
    ShaderStageKernel* kernel = nullptr;
    if (environment != nullptr) {
        if (record->containerHandle == nullptr || record->containerHandle->container == nullptr) {
            return 6;
        }
        StageKernelRequest request;
        request.stage = stage;
        request.stageMask = stageMask;
        request.captureCount = transformFeedbackVaryingCount;
        if (!capturedElements.empty()) {
            if (capturedOutputs == nullptr)
                capturedOutputs = std::make_shared<CapturedOutputList>();
            *capturedOutputs = {static_cast<uint32_t>(capturedElements.size()),
                                capturedElements.data()};
            request.captures = capturedOutputs.get();
        }
        request.defaultBlockSlot = defaultBlockSlot;
        request.depthLayout = ir != nullptr ? ir->depthLayout : 0;
        request.depthLayoutOverride = depthLayoutOverride;
        request.deferred = deferred;
        request.previous =
            previous != nullptr && previous->stage <= 5 ? previous->stageKernel : nullptr;
        kernel = CreateStageKernel(WithProgramLog(*environment, infoLog), record, request);
        // Without its kernel the stage cannot draw as the program says.
        if (kernel == nullptr) return 6;
        needsVariantSelection |= kernel->parallelCompileHint;
    }
    auto* made = new (std::nothrow) StageInstance(context, this);
    if (made != nullptr) {
        StageInstanceSetup setup;
        setup.stageIndex = stage;
        setup.defaultBlockSlot = defaultBlockSlot;
        // The resources the stage reads, where its compile placed them;
        // a program's subroutine uniforms of the stage.
        StageResourceBindingSet bindings;
        bool collected = true;
        if (const RegisterManager* manager = record->registerManager) {
            const StageProgramResources* resources = record->stageResources;
            collected = manager->CollectResourceBindings(
                [resources](uint32_t recordIndex) {
                    return resources != nullptr
                               ? resources->SamplerUnit(kFirstUniform + recordIndex)
                               : -1;
                },
                [resources](uint32_t recordIndex, uint32_t* first, uint32_t* count) {
                    return resources != nullptr &&
                           resources->DefaultBlockPlacement(recordIndex, first, count);
                },
                &bindings);
        }
        if (collected) {
            const int32_t kind = record->registerManager != nullptr
                                     ? record->registerManager->GetStageKind()
                                     : static_cast<int32_t>(stage);
            collected = GatherStageSubroutineUniforms(kind, made);
        }
        made->stage = stage;
        if (!collected || made->InitFromKernel(kernel, bindings.bindings, setup) != 0) {
            made->stageKernel = nullptr;
            delete made;
            made = nullptr;
        }
    }
    if (made != nullptr) {
        try {
            instances.push_back(made);
        } catch (const std::bad_alloc&) {
            made->stageKernel = nullptr;
            delete made;
            made = nullptr;
        }
    }
    if (made == nullptr) {
        DestroyStageKernel(environment != nullptr ? environment->batch : nullptr, &kernel);
        return 6;
    }
    // With a kernel the container went to its back-end shader.
    if (kernel == nullptr) {
        made->kernel = record->containerHandle;
        record->containerHandle = nullptr;
    }
    lastInstance = made;
    lastInstanceContext = context;
    *instance = made;
    return 0;
}

namespace {

// The tessellation counts word of the linked tree: the output vertex count
// (-1 unset) in the low half, the input control-point count, as the
// container's layout reads it, in the high half.
uint64_t TessellationCounts(const ShaderIR* ir) {
    if (ir == nullptr) return uint64_t{InputControlPointCount(-1)} << 32 | 0xFFFFFFFFu;
    return uint64_t{InputControlPointCount(ir->tcsInputArrayUsed)} << 32 |
           static_cast<uint32_t>(ir->tcsOutputVertices);
}

// The linked tree's layout of the stage goes into its container before the
// shader is finished; the tessellation-control layout also writes the
// pass-through program of a hidden control stage.
void ApplyStageLayout(ShaderCodeGenerator* generator, const CompileContext* context, int32_t stage,
                      const ShaderIR* ir) {
    switch (stage) {
        case 1:
            generator->SetTessControlLayout(context, ir);
            break;
        case 2:
            generator->SetTessEvalLayout(context, ir);
            break;
        case 3:
            generator->SetGeometryLayout(ir);
            break;
        case 4:
            if (ir != nullptr)
                generator->SetFragmentLayout(ir->originUpperLeft, ir->pixelCenterInteger);
            break;
        case 5:
            generator->SetComputeLayout(context, ir);
            break;
        default:
            break;
    }
}

}  // namespace

namespace {

// The generator's creator reference, dropped however the compile ends.
struct GeneratorHold {
    ShaderCodeGenerator* generator = nullptr;
    ~GeneratorHold() {
        if (generator != nullptr) generator->DropReference();
    }
};

// The generator's working memory, released however the compile ends: a
// mark on the host's pool, whose pages stay on the pool's free list for the
// next compile; without a host pool, a pool of the compile's own.
struct PoolHold {
    CompilerLockHold lock;  // the host's pool serves every compile of its host
    CompilerPool own;
    CompilerPool* ownSlot = &own;
    CompilerPool* marked = nullptr;
    CompilerPool** previous = nullptr;
    explicit PoolHold(GlslHost* host) {
        CompilerPool** slot = host != nullptr ? host->CompilerPoolSlot() : nullptr;
        if (slot != nullptr && *slot != nullptr && CompilerPool::Push(*slot)) {
            marked = *slot;
            previous = SetCompilerPoolSlot(slot);
            return;
        }
        CompilerPool::Init(&own, 0, 4096, 8);
        previous = SetCompilerPoolSlot(&ownSlot);
    }
    ~PoolHold() {
        SetCompilerPoolSlot(previous);
        if (marked != nullptr)
            CompilerPool::Pop(marked);
        else
            CompilerPool::Destroy(&own);
    }
    PoolHold(const PoolHold&) = delete;
    PoolHold& operator=(const PoolHold&) = delete;
};

KernelRecord* CompileStage(const CompileContext& context, int32_t stage, ShaderIR* ir,
                           const RegisterManagerSetup& setup, int32_t& result);

}  // namespace

KernelRecord* CompileStageBackEnd(const CompileContext& context, int32_t stage, ShaderIR* ir,
                                  const RegisterManagerSetup& setup, int32_t* status) {
    int32_t ignored = 0;
    int32_t& result = status != nullptr ? *status : ignored;
    result = kBackEndBadArgument;
    // Running out of memory anywhere in the compile fails the stage; no
    // exception leaves it.
    try {
        return CompileStage(context, stage, ir, setup, result);
    } catch (const std::bad_alloc&) {
        InfoLog::AppendEntry(setup.programLog, "SSO", kSourcePath, 473, "Out of resource error.");
        result = kBackEndInternal;
        return nullptr;
    }
}

namespace {

KernelRecord* CompileStage(const CompileContext& context, int32_t stage, ShaderIR* ir,
                           const RegisterManagerSetup& setup, int32_t& result) {
    std::unique_ptr<RegisterManager> manager(RegisterManager::Create(stage, setup));
    if (manager == nullptr) {
        // No register manager: a stage outside 0-5, or out of memory.
        InfoLog::AppendEntry(setup.verboseLog, "VRM", kSourcePath, 449,
                             "Unable to create vrm in BE compile.");
        InfoLog::AppendEntry(setup.programLog, "VRM", kSourcePath, 450, "Out of resource error.");
        result = kBackEndInternal;
        return nullptr;
    }
    if (ir == nullptr || ir->root == nullptr) return nullptr;
    OperationTables tables(context.builtinFunctionTables);
    GeneratorHold hold;
    hold.generator =
        tables.Get() != nullptr
            ? ShaderCodeGenerator::Create(manager.get(), setup.programLog, setup.verboseLog, stage)
            : nullptr;
    ShaderCodeGenerator* generator = hold.generator;
    if (generator == nullptr) {
        InfoLog::AppendEntry(setup.verboseLog, "SSO", kSourcePath, 472,
                             "Unable to create code generator in BE compile.");
        InfoLog::AppendEntry(setup.programLog, "SSO", kSourcePath, 473, "Out of resource error.");
        result = kBackEndInternal;
        return nullptr;
    }
    CompileContext stageContext = context;
    stageContext.builtinFunctionTables = tables.Get();
    // Builders of a compile context leave the generator's settings out:
    // read them from the driver settings for this compile.
    CodegenSettings settings;
    if (stageContext.codegenSettings == nullptr) {
        settings = ReadCodegenSettings();
        stageContext.codegenSettings = &settings;
    }
    {
        // The generator's working nodes live under a mark of this compile.
        PoolHold pool(context.host);
        CodeEmission emission(&stageContext, tables.Get(), generator);
        result = RunBackEndPasses(BackEndPassSettings{}, ir, manager.get(), &emission,
                                  setup.programLog, setup.verboseLog);
    }
    if (result == 0) ApplyStageLayout(generator, &stageContext, stage, ir);
    if (result == 0 && generator->FinishShader(0) == nullptr) result = kBackEndInternal;
    if (result != 0) return nullptr;
    std::unique_ptr<KernelRecord> record(new (std::nothrow) KernelRecord());
    if (record == nullptr) {
        result = kBackEndNoSpace;
        return nullptr;
    }
    generator->FillKernelRecord(record.get(), &stageContext, 0, TessellationCounts(ir));
    record->registerManager = manager.release();
    return record.release();
}

}  // namespace
