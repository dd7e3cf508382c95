#include "OpenGL/source/core/glsl/stage/stage_instance_context.h"

#include <GL/gl.h>

#include <bit>
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/buffer_block_table.h"
#include "OpenGL/source/core/glsl/program/uniform_binding.h"
#include "OpenGL/source/core/glsl/program/uniform_propagation.h"
#include "OpenGL/source/core/glsl/program/uniform_store.h"
#include "OpenGL/source/core/glsl/stage/stage_hw_parameters.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel_environment.h"
#include "compiler/backend/compile_driver.h"
#include "compiler/backend/program_type.h"
#include "compiler/backend/subroutine_layout.h"
#include "compiler/ilopt/il_optimizer.h"
#include "gl/core/buffer_object.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/indexed_buffer_binding_table.h"
#include "gl/meta/context_resource_access.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "hw/stage_kernel.h"
#include "os/constant_upload_ring.h"
#include "os/gpu_resource.h"

namespace {

constexpr uint32_t kVertexStage = 0;
constexpr uint32_t kFragmentStage = 4;
// The clip words of the context's initial clip-stage image.
constexpr uint32_t kInitialClipWord = 0x00150400;

// Whether the binding layout the program type's kernels compile for puts
// constant buffers, textures, images and storage buffers (and, for the
// fragment stage, every colour output) at the binding-table entries the
// hardware side fills. A kernel compiled for another layout would read and
// write other surfaces: the built-in kernel draws instead.
bool LayoutMatchesBindingTable(const ILOptimizer* optimizer, uint32_t programType) {
    if (optimizer == nullptr) return false;
    using R = ResourceLayoutRow;
    const uint32_t* w = optimizer->GetStageResourceLayouts()[programType].words;
    const bool targets = programType != kProgramFragment ||
                         (w[R::kFragmentOutputBase] == kBindingSlotRenderTargets &&
                          w[R::kFragmentOutputDefault] == kBindingSlotRenderTargets);
    return targets && w[R::kBaseA] == kBindingSlotBuffers && w[R::kBaseG] == kBindingSlotTextures &&
           w[R::kBaseB] == kBindingSlotImages;
}

// The hardware side's kernel of a compiled vertex variant: its code,
// stage command and entry size are the variant's; the hardware side
// uploads and keys it as its own. Null when the variant has no code or
// its binding layout is not the hardware side's.
StageKernel* MakeVertexHwKernel(const ILOptimizer* optimizer, const VertexVariantRecord& record) {
    const auto* compiled = reinterpret_cast<const VertexCompiledKernel*>(record.result->kernel);
    if (!LayoutMatchesBindingTable(optimizer, kProgramVertex) || compiled == nullptr ||
        compiled->code == nullptr || compiled->codeSize == 0) {
        return nullptr;
    }
    StageKernel* kernel = StageKernel::Create(kHwStageVertex);
    if (kernel == nullptr) return nullptr;
    CompiledStageProgram& p = kernel->program;
    p.code = compiled->code;
    p.codeSize = compiled->codeSize;
    p.scratchSize = compiled->scratchSize;
    p.threadCount = compiled->maxThreadIndex;
    std::memcpy(p.command, record.packet, sizeof(record.packet));
    p.entries[0][0] = record.entries[0][0];
    kernel->info.bindingTableEntries = compiled->bindingTableSize;
    kernel->info.attributeCount =
        static_cast<uint32_t>(std::popcount(compiled->header.declaredInputs));
    kernel->info.outputCount = compiled->outputCount;
    kernel->clipWordA = kInitialClipWord;
    return kernel;
}

// The hardware side's kernel of a compiled fragment variant (its programs
// already in their dispatch slots): the programs in one code block at the
// offsets the variant's upload used, the fragment-stage command from the
// variant's binding table, sampler, dispatch and thread fields, its
// computed-depth mode and input count. Null when the variant has no
// program to dispatch or its binding layout is not the hardware side's.
StageKernel* MakeFragmentHwKernel(const ILOptimizer* optimizer,
                                  const FragmentVariantRecord& record) {
    const auto* compiled = reinterpret_cast<const FragmentCompiledKernel*>(record.result->kernel);
    if (!LayoutMatchesBindingTable(optimizer, kProgramFragment)) return nullptr;
    if (compiled == nullptr || (compiled->kernelPresent[0] | compiled->kernelPresent[1] |
                                compiled->kernelPresent[2]) == 0) {
        return nullptr;
    }
    FragmentHwValues v{};
    std::vector<uint8_t> code = FragmentCodeBlock(*compiled, v.offsets);
    if (code.empty()) return nullptr;
    StageKernel* kernel = StageKernel::Create(kHwStageFragment);
    if (kernel == nullptr) return nullptr;
    v.bindingTableEntries = compiled->bindingTableSize;
    v.samplerCount = compiled->samplerGroups;
    v.singleProgramFlow = compiled->driverFlag;
    for (uint32_t i = 0; i < 3; ++i) {
        v.enabled[i] = compiled->kernelPresent[i];
        v.start[i] = compiled->startValue[i];
    }
    v.maxThread = compiled->maxThreadIndex;
    kernel->ownCode = std::move(code);
    CompiledStageProgram& p = kernel->program;
    p.code = kernel->ownCode.data();
    p.codeSize = static_cast<uint32_t>(kernel->ownCode.size());
    p.scratchSize = compiled->scratchSize;
    p.threadCount = compiled->maxThreadIndex;
    BuildFragmentCommand(v, p.command);
    p.properties[11] = compiled->depthMode & 3;
    kernel->info.bindingTableEntries = compiled->bindingTableSize;
    kernel->info.samplerCount = compiled->samplerGroups;
    kernel->info.inputCount = compiled->inputCount;
    kernel->clipWordA = kInitialClipWord;
    return kernel;
}

// The current record of a stage kernel whose last selection left a usable
// variant, or null.
template <class Kernel>
const typename Kernel::Record* UsableRecord(ShaderStageKernel* kernel) {
    auto* stage = static_cast<Kernel*>(kernel);
    const auto* record = stage->valid != 0 ? stage->CurrentRecord() : nullptr;
    return record != nullptr && record->result != nullptr ? record : nullptr;
}

// The instance's hardware kernel for its kernel's current variant, made
// again when the variant changed; null where nothing compiled.
StageKernel* CurrentHwKernel(GLContext* context, StageInstance* instance) {
    if (instance->stageKernel == nullptr) return nullptr;
    const void* record = nullptr;
    if (instance->stage == kVertexStage) {
        record = UsableRecord<VertexKernel>(instance->stageKernel);
    } else if (instance->stage == kFragmentStage) {
        record = UsableRecord<FragmentKernel>(instance->stageKernel);
    }
    if (record == nullptr) return nullptr;
    if (instance->hwKernel != nullptr && instance->hwKernelVariant == record) {
        return instance->hwKernel;
    }
    const ILOptimizer* optimizer = context->device.batch.optimizer;
    StageKernel* made =
        instance->stage == kVertexStage
            ? MakeVertexHwKernel(optimizer, *static_cast<const VertexVariantRecord*>(record))
            : MakeFragmentHwKernel(optimizer, *static_cast<const FragmentVariantRecord*>(record));
    if (made == nullptr) return nullptr;
    RetireHwKernel(&instance->hwKernel);
    instance->hwKernel = made;
    instance->hwKernelVariant = record;
    return made;
}

// The subroutine layout of the kernel's current variant (each stage's
// result record has its own).
const SubroutineLayout* CurrentSubroutineLayout(uint32_t programType,
                                                const ShaderStageKernel* kernel) {
    const void* result = kernel->CurrentResult();
    if (result == nullptr) return nullptr;
    switch (programType) {
        case 0:
            return static_cast<const VertexVariantResult*>(result)->subroutineLayout;
        case 2:
            return static_cast<const FragmentVariantResult*>(result)->subroutineLayout;
        case 5:
            return static_cast<const ComputeVariantResult*>(result)->subroutineLayout;
        default:
            return static_cast<const StageVariantResult*>(result)->subroutineLayout;
    }
}

// The selection of the kernel for the context's current keys.
bool SelectForContext(GLContext* context, ShaderStageKernel* kernel) {
    const ContextStageKernels kernels(context);
    return kernels.Get() != nullptr && kernel->SelectVariant(*kernels.Get());
}

}  // namespace

// What a context's stage kernels keep for the context's life: the stage
// keys and the program source their back-end shaders compile with.
struct StageKernelContext {
    explicit StageKernelContext(ILOptimizer* optimizer) : source(optimizer) {}
    StageVariantKeys keys{};
    ProgramSource source;
    // Stages whose push-constant words changed since they were last sent
    // (vertex 0x4, tessellation 0x8 and 0x10, geometry 0x20, fragment 0x40,
    // compute 0x1).
    uint32_t constantDirtyMask = 0;
    // The ring the instances' constant storage is uploaded into.
    ConstantUploadRing constantRing{};
    uint8_t ringReady = 0;

    ~StageKernelContext() {
        if (ringReady == 0) return;
        ConstantUploadRing::Release(&constantRing, nullptr);
        ConstantUploadRing::Detach(&constantRing);
    }
};

namespace {

// The record lives with the context's hardware side, which releases it; a
// context without one (no device) gets none.
StageKernelContext* ContextRecord(GLContext* context) {
    HwContext& hw = context->device.hw;
    if (hw.initialized == 0) return nullptr;
    if (hw.stageKernelContext == nullptr) {
        hw.stageKernelContext =
            new (std::nothrow) StageKernelContext(context->device.batch.optimizer);
        hw.releaseStageKernelContext = [](StageKernelContext* record) { delete record; };
    }
    return hw.stageKernelContext;
}

}  // namespace

StageVariantKeys* ContextStageKeys(GLContext* context) {
    StageKernelContext* record = ContextRecord(context);
    return record != nullptr ? &record->keys : nullptr;
}

UniformBindContext ContextUniformBinding(GLContext* context) {
    UniformBindContext binding;
    const HwContext& hw = context->device.hw;
    const uint32_t* area = hw.constantStaging[kHwStageVertex];
    binding.pushConstantsEnabled = hw.stagingBlock != nullptr && area != nullptr ? 1 : 0;
    for (uint32_t s = 0; s < 6 && binding.pushConstantsEnabled != 0; ++s) {
        binding.regionWord[s] =
            static_cast<uint32_t>(hw.constantStaging[ProgramTypeOfStage(s)] - area);
    }
    return binding;
}

ConstantUploadRing* ContextConstantUploadRing(GLContext* context) {
    StageKernelContext* record = ContextRecord(context);
    if (record == nullptr) return nullptr;
    if (record->ringReady == 0) {
        if (!ConstantUploadRing::Init(&record->constantRing)) {
            ConstantUploadRing::Detach(&record->constantRing);
            return nullptr;
        }
        record->ringReady = 1;
    }
    return &record->constantRing;
}

UniformPushArea ContextUniformPushArea(GLContext* context) {
    HwContext& hw = context->device.hw;
    UniformPushArea area;
    if (hw.stagingBlock != nullptr) {
        area.words = hw.constantStaging[kHwStageVertex];
        area.wordCount = kConstantStagingBytes / 4 * kHwStages;
    }
    StageKernelContext* record = ContextRecord(context);
    area.dirty = record != nullptr ? &record->constantDirtyMask : nullptr;
    return area;
}

bool ContextCompilesStageKernels(const GLContext* context) {
    return context != nullptr && context->device.batch.optimizer != nullptr &&
           context->device.hw.initialized != 0;
}

ContextStageKernels::ContextStageKernels(GLContext* context) {
    if (!ContextCompilesStageKernels(context)) return;
    StageKernelContext* record = ContextRecord(context);
    if (record != nullptr) environment_.emplace(context, &record->keys, &record->source);
}

int32_t SelectStageInstanceVariant(GLContext* context, StageInstance* instance) {
    ShaderStageKernel* kernel = instance->stageKernel;
    if (kernel == nullptr) return 0;
    CompilerLockHold lock;
    if (kernel->variantReady == 0) SelectForContext(context, kernel);
    return instance->BindImageDescriptors();
}

void UpdateStageSubroutineTable(GLContext* context, StageInstance* instance) {
    ShaderStageKernel* kernel = instance->stageKernel;
    if (kernel == nullptr) return;
    uint32_t selections[kMaxSubroutineSelections];
    uint32_t n = 0;
    if (!instance->GatherSubroutineSelections(selections, &n)) return;
    CompilerLockHold lock;
    if (!SelectForContext(context, kernel)) return;
    const CompiledKernelHeader* header = kernel->CurrentHeader();
    if (header == nullptr) return;
    const SubroutineLayout* subroutines = CurrentSubroutineLayout(instance->programType, kernel);
    const uint32_t entries = header->subroutineStorage;
    const uint32_t size = (entries * 16 + 63) / 64 * 64;
    GpuResource::ReleaseAndDelete(instance->subroutineBuffer, nullptr, &instance->subroutineBuffer);
    instance->subroutineBufferMapped = 0;
    std::vector<uint32_t> words(size / 4, 0);
    ResolveSubroutineSelections(subroutines, words.data(), entries * 4, n, selections);
    if (size == 0 || !CreateInitializedGpuBuffer(&instance->subroutineBuffer,
                                                 &context->device.batch, size, words.data())) {
        instance->subroutineBuffer = nullptr;
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
}

void BindStageInstanceKernel(GLContext* context, uint32_t stage, StageInstance* instance) {
    HwContext* hw = &context->device.hw;
    StageKernel* kernel = instance != nullptr ? CurrentHwKernel(context, instance) : nullptr;
    switch (stage) {
        case kVertexStage:
            HwContext::BindVertexKernel(hw, context,
                                        kernel != nullptr ? kernel : hw->defaultVertexKernel);
            break;
        case kFragmentStage:
            HwContext::BindFragmentKernel(hw, context,
                                          kernel != nullptr ? kernel : hw->defaultFragmentKernel);
            break;
        case 1:
            HwContext::BindTessControlKernel(hw, context, kernel);
            break;
        case 2:
            HwContext::BindTessEvalKernel(hw, context, kernel);
            break;
        case 3:
            HwContext::BindGeometryKernel(hw, context, kernel);
            break;
        default:
            break;
    }
}

namespace {

constexpr uint32_t kStageBufferSlots = 8;
constexpr uint32_t kUniformBufferBindings = 70;

// Places a bound buffer range in slot `slot` of the instance's stage: 1, or
// 0 when the range does not fit its buffer.
int32_t BindBufferRangeToStage(IndexedBufferBinding* binding, GLContext* context,
                               uint32_t programType, uint32_t slot) {
    BufferObject* buffer = binding->buffer;
    const uint64_t end = uint64_t{binding->offset} + binding->size;
    if (int64_t{binding->offset} >= buffer->size || end > static_cast<uint64_t>(buffer->size)) {
        return 0;
    }
    StageBufferBinding* view = IndexedBufferBinding::GetHardwareView(binding);
    view->stage = static_cast<int32_t>(programType);
    view->slot = slot;
    view->wordA = buffer->store.offset + binding->offset;
    view->wordB = buffer->store.stamp;
    StageBufferBinding::Dispatch(view, context, buffer->store.uploadBuffer,
                                 static_cast<uint32_t>(IndexedBufferBinding::ViewSize(binding)), 0);
    return 1;
}

IndexedBufferBinding* BoundBuffer(IndexedBufferBindingTable* table, uint32_t point) {
    IndexedBufferBinding* binding = IndexedBufferBindingTable::At(table, point);
    return binding != nullptr && binding->buffer != nullptr ? binding : nullptr;
}

UniformManager* ProgramUniformsOf(const StageInstance* instance) {
    return instance->owner != nullptr ? instance->owner->uniformManager : nullptr;
}

}  // namespace

int32_t BindUniformBlocks(GLContext* context, StageInstance* instance) {
    UniformManager* manager = ProgramUniformsOf(instance);
    if (manager == nullptr || instance->stage >= 6) return 1;
    const auto stage = static_cast<int32_t>(instance->stage);
    for (int32_t i = 0; i < UniformManager::kBlockCount; ++i) {
        const int32_t slot = manager->GetStageBlockSlot(stage, i);
        const UniformBlockRecord& block = manager->blocks[i];
        if (slot < 0 || block.used == 0 || block.binding >= kUniformBufferBindings) continue;
        IndexedBufferBinding* binding =
            BoundBuffer(&context->bufferState.uniformBuffers, block.binding);
        if (binding != nullptr && BindBufferRangeToStage(binding, context, instance->programType,
                                                         static_cast<uint32_t>(slot)) == 0) {
            return 0;
        }
    }
    return 1;
}

int32_t BindAtomicCounterBuffers(GLContext* context, StageInstance* instance) {
    instance->atomicCounterBufferCount = 0;
    UniformManager* manager = ProgramUniformsOf(instance);
    if (manager == nullptr || instance->stage >= 6) return 1;
    const std::vector<uint32_t>& points = manager->atomicStageBindings[instance->stage];
    for (uint32_t i = 0; i < kStageBufferSlots && i < points.size(); ++i) {
        if (points[i] == UINT32_MAX) continue;
        IndexedBufferBinding* binding =
            BoundBuffer(&context->bufferState.atomicCounterBuffers, points[i]);
        if (binding != nullptr &&
            BindBufferRangeToStage(binding, context, instance->programType, i) == 0) {
            return 0;
        }
        ++instance->atomicCounterBufferCount;
    }
    return 1;
}

int32_t BindShaderStorageBuffers(GLContext* context, StageInstance* instance) {
    instance->storageBufferCount = 0;
    const BufferBlockTable* table =
        instance->owner != nullptr ? instance->owner->bufferBlockTable : nullptr;
    if (table == nullptr || instance->stage >= 6) return 1;
    const std::vector<int32_t>& blocks = table->stageBlocks[instance->stage];
    for (uint32_t i = 0; i < kStageBufferSlots && i < blocks.size(); ++i) {
        const int32_t b = blocks[i];
        const uint8_t declared =
            b >= 0 && static_cast<size_t>(b) < table->blocks.size() ? table->blocks[b].binding : 0;
        // A block without a binding below 8 reads binding point 0.
        const uint32_t point = declared < kStageBufferSlots ? declared : 0;
        IndexedBufferBinding* binding =
            BoundBuffer(&context->bufferState.shaderStorageBuffers, point);
        if (binding != nullptr &&
            BindBufferRangeToStage(binding, context, instance->programType, i) == 0) {
            return 0;
        }
        ++instance->storageBufferCount;
    }
    return 1;
}

int32_t ValidateStageInstanceForDraw(GLContext* context, StageInstance* instance) {
    if (instance == nullptr || instance->stageKernel == nullptr) return 1;
    {
        // A state change that needs another variant compiles it here, once:
        // the variant stays in the kernel's map for the next time.
        CompilerLockHold lock;
        SelectForContext(context, instance->stageKernel);
    }
    BindStageInstanceKernel(context, instance->stage, instance);
    if (instance->subroutineUniforms != nullptr && !instance->subroutineUniforms->empty()) {
        UpdateStageSubroutineTable(context, instance);
    }
    // Blocks that do not fit their buffer stay flagged for the next draw.
    if (instance->blocksNeedBinding != 0) {
        if (BindUniformBlocks(context, instance) == 0) return 0;
        instance->blocksNeedBinding = 0;
    }
    if (instance->atomicCountersNeedBinding != 0 &&
        BindAtomicCounterBuffers(context, instance) == 1) {
        instance->atomicCountersNeedBinding = 0;
    }
    if (instance->storageBuffersNeedBinding != 0 &&
        BindShaderStorageBuffers(context, instance) == 1) {
        instance->storageBuffersNeedBinding = 0;
    }
    return 1;
}

namespace {

const void* CurrentResultOf(const StageInstance* instance) {
    return instance->stageKernel != nullptr ? instance->stageKernel->CurrentResult() : nullptr;
}

// Binds the program's uniform records (and the built-in ones it reads) to
// its instances when one of them has not been bound for its current
// variant, then copies every stored value into the new places.
void BindProgramUniforms(GLContext* context, ProgramObject* program,
                         StageInstance* const* instances) {
    bool rebind = false;
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        const StageInstance* instance = instances[stage];
        if (instance != nullptr &&
            (instance->recordsBound == 0 || instance->boundVariant != CurrentResultOf(instance))) {
            rebind = true;
        }
    }
    auto* builtins = static_cast<UniformManager*>(context->uniformManager);
    UniformManager* own = program->uniformManager;
    const bool builtinsPending =
        builtins != nullptr && builtins->rebindNeeded != 0 && !own->stateIds.empty();
    if (!rebind && !builtinsPending) return;
    const UniformBindContext binding = ContextUniformBinding(context);
    if (rebind) own->BindAllRecords(binding, program->stageSets);
    if (builtins != nullptr && !own->stateIds.empty()) {
        builtins->PushDirtyUniforms(binding, own->stateIds, program->stageSets);
    }
    if (!rebind) return;
    const UniformPushArea area = ContextUniformPushArea(context);
    for (int32_t stage = 0; stage < kProgramStageCount; ++stage) {
        StageInstance* instance = instances[stage];
        if (instance == nullptr) continue;
        instance->recordsBound = 1;
        instance->boundVariant = CurrentResultOf(instance);
        const uint32_t bit = instance->PushConstants(area.words, area.wordCount);
        if (area.dirty != nullptr) *area.dirty |= bit;
        if (instance->constantsChanged != 0) context->stateWord |= kUniformInstanceConstantsBits;
    }
}

}  // namespace

bool ValidateCurrentProgramStagesForDraw(GLContext* context) {
    const auto* state = static_cast<const CurrentProgramState*>(context->currentProgramState);
    if (state == nullptr || !ContextCompilesStageKernels(context)) return true;
    StageInstance* instances[kProgramStageCount] = {};
    for (int32_t stage = 0; stage < 5; ++stage) {
        StageInstance* instance = CurrentProgramManager::StageSlot(state, stage);
        if (instance != nullptr && ValidateStageInstanceForDraw(context, instance) == 0) {
            return false;
        }
        instances[stage] = instance;
    }
    ShaderProgramObject* current = CurrentProgramManager::Current(state);
    if (current == nullptr || !current->IsProgram()) return true;
    auto* program = static_cast<ProgramObject*>(current);
    if (program->uniformManager != nullptr) BindProgramUniforms(context, program, instances);
    // Changed constant storage goes to the context's ring.
    if ((context->stateWord & kUniformInstanceConstantsBits) == 0) return true;
    ConstantUploadRing* ring = ContextConstantUploadRing(context);
    if (ring == nullptr) return false;
    ContextResourceAccess access(context);
    for (StageInstance* instance : instances) {
        if (instance != nullptr && instance->UploadConstantStorage(ring, &access) != 0)
            return false;
    }
    return true;
}
