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

}  // namespace

StageInstance::~StageInstance() {
    DestroyShaderContainerHandle(kernel);
}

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

StageInstance* ShaderSetObject::GetInstanceForContext(const void* context,
                                                      const CompileContext& compile,
                                                      const StageCompileTables& tables) {
    CompilerLockHold lock;
    for (StageInstance* instance : instances) {
        if (instance->ownerContext != context) continue;
        lastInstance = instance;
        lastInstanceContext = context;
        return instance;
    }
    std::unique_ptr<KernelRecord> record(CompileBackEnd(compile, tables));
    if (record == nullptr) return nullptr;
    StageInstance* made = nullptr;
    return CreateStageInstance(context, record.get(), &made) == 0 ? made : nullptr;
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
    return object;
}

KernelRecord* ShaderSetObject::CompileBackEnd(const CompileContext& context,
                                              const StageCompileTables& tables) {
    RegisterManagerSetup setup;
    setup.stageMask = static_cast<int32_t>(stageMask);
    setup.separableFirst = separable ? isFirstStage : 0;
    setup.separableLast = separable ? isLastStage : 0;
    setup.separable = separable;
    setup.versionIndex = ir != nullptr ? ir->versionIndex : 0;
    setup.programLog = infoLog;
    setup.verboseLog = verboseLog;
    setup.builtins = tables.builtins;
    setup.packer = tables.packer;
    setup.attributeBindings = attribBindings;
    setup.activeAttributes = &activeAttributes;
    setup.varyingTable = inputVaryings;
    setup.outputVaryingTable = outputVaryings;
    setup.patchInputTable = patchInputs;
    setup.patchOutputTable = patchOutputs;
    setup.boundFragData = fragDataBindings;
    setup.fragData = fragDataLocations;
    setup.uniformStorage = uniformManager;
    setup.contextUniforms = tables.contextUniforms;
    setup.storageBlocks = bufferBlockTable;
    return CompileStageBackEnd(context, static_cast<int32_t>(stage), ir, setup);
}

int32_t ShaderSetObject::CreateStageInstance(const void* context, KernelRecord* record,
                                             StageInstance** instance) {
    *instance = nullptr;
    auto* made = new (std::nothrow) StageInstance();
    if (made == nullptr) return 6;
    try {
        instances.push_back(made);
    } catch (const std::bad_alloc&) {
        delete made;
        return 6;
    }
    made->ownerContext = context;
    made->owner = this;
    made->kernel = record->containerHandle;
    record->containerHandle = nullptr;
    lastInstance = made;
    lastInstanceContext = context;
    *instance = made;
    return 0;
}

KernelRecord* CompileStageBackEnd(const CompileContext& context, int32_t stage, ShaderIR* ir,
                                  const RegisterManagerSetup& setup, int32_t* status) {
    int32_t ignored = 0;
    int32_t& result = status != nullptr ? *status : ignored;
    result = kBackEndBadArgument;
    if (ir == nullptr || ir->root == nullptr) return nullptr;
    std::unique_ptr<RegisterManager> manager(RegisterManager::Create(stage, setup));
    OperationTables tables(context.builtinFunctionTables);
    ShaderCodeGenerator* generator =
        manager != nullptr && tables.Get() != nullptr
            ? ShaderCodeGenerator::Create(manager.get(), setup.programLog, setup.verboseLog, stage)
            : nullptr;
    if (generator == nullptr) {
        InfoLog::AppendEntry(setup.verboseLog, "Linker", kSourcePath, 0,
                             "Unable to create code generator in BE compile.");
        InfoLog::AppendEntry(setup.programLog, "Linker", kSourcePath, 0, "Out of resource error.");
        result = kBackEndInternal;
        return nullptr;
    }
    CompileContext stageContext = context;
    stageContext.builtinFunctionTables = tables.Get();
    // The generator's working nodes live in a pool of this compile.
    CompilerPool pool;
    CompilerPool::Init(&pool, 0, 4096, 8);
    CompilerPool* slot = &pool;
    CompilerPool** previous = SetCompilerPoolSlot(&slot);
    CodeEmission emission(&stageContext, tables.Get(), generator);
    result = RunBackEndPasses(BackEndPassSettings{}, ir, manager.get(), &emission, setup.programLog,
                              setup.verboseLog);
    SetCompilerPoolSlot(previous);
    CompilerPool::Destroy(&pool);
    KernelRecord* record = nullptr;
    if (result == 0 && generator->FinishShader(0) == nullptr) result = kBackEndInternal;
    if (result == 0) {
        record = new (std::nothrow) KernelRecord();
        if (record == nullptr) result = kBackEndNoSpace;
        if (record != nullptr) {
            generator->FillKernelRecord(record, &stageContext, 0, 0);
            record->registerManager = manager.release();
        }
    }
    generator->DropReference();
    return record;
}
