#include "OpenGL/source/core/glsl/stage/stage_kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>

#include "OpenGL/source/core/glsl/compiler_lock.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "compiler/backend/back_end_shader.h"
#include "compiler/backend/shader_container.h"
#include "hw/batch_buffer.h"
#include "hw/stage_kernel.h"
#include "os/gpu_resource.h"

namespace {

constexpr uint32_t kMaxScratchBytes = 0xFFFFFFFFu;

bool HasUsage(const DeclTable* table, uint32_t r, uint32_t usage) {
    for (uint32_t c = 0; c < 4; ++c) {
        if (GetComponentUsage(table, r, c) == usage) return true;
    }
    return false;
}

bool Declared(const DeclTable* table, uint32_t r) {
    return GetEntryCount(table) != 0 && r <= GetHighestIndex(table) && HasEntry(table, r);
}

const CompiledKernelHeader* HeaderOf(const void* compiled) {
    return static_cast<const CompiledKernelHeader*>(compiled);
}

bool HasUsageList(const CompiledKernelHeader* h) {
    return h != nullptr && h->slotMap != nullptr && h->slotRegisterMask != 0 &&
           h->slotMapCount != 0;
}

const uint8_t* UsageBytes(const CompiledKernelHeader* h) {
    return reinterpret_cast<const uint8_t*>(h->slotMap);
}

void Log(const StageKernelEnvironment& env, const char* text) {
    if (env.logMessage != nullptr) env.logMessage(env.logUser, text);
}

// The rasteriser-stage flag: from the key of the stage that ends the
// geometry pipeline in the current configuration.
uint32_t RasteriserFlag(uint8_t lastGeometryStage, const StageKernelEnvironment& env) {
    if (lastGeometryStage == 0 || env.keys == nullptr) return 0;
    switch (env.pipelineConfiguration) {
        case 0:
            return (env.keys->vertex.head >> 2) & 1;
        case 1:
        case 3:
            return env.keys->geometry.head & 1;
        case 2:
            return env.keys->tessEval.head & 1;
        default:
            return 0;
    }
}

uint32_t WithBits(uint32_t head, uint32_t low, uint32_t width, uint32_t value) {
    const uint32_t mask = ((1u << width) - 1) << low;
    return (head & ~mask) | ((value << low) & mask);
}

}  // namespace

// ---- Base ----

ShaderStageKernel::ShaderStageKernel(uint32_t type, const ShaderContainer* c, int32_t slot,
                                     const CapturedOutputList* captures, uint8_t deferred,
                                     ShaderStageKernel* previous)
    : programType(type),
      previousStageKernel(previous),
      transformFeedbackVaryings(captures),
      deferredIoOptimisation(deferred),
      defaultBlockSlot(slot),
      container(const_cast<ShaderContainer*>(c)) {
    if (previous != nullptr) previous->nextStageKernel = this;
    for (uint32_t& m : outputComponentMasks) m = 15;
    std::memset(pushedComponents, 0, sizeof(pushedComponents));
    if (c == nullptr) {
        defaultBlockSlot = 0;
        return;
    }
    if (GetEntryCount(&c->registerType7) != 0) {
        firstPushRegister = (GetHighestIndex(&c->registerType7) | 1) + 1;
    }
    inputInterface = static_cast<StageInterfaceRecord*>(calloc(1, sizeof(StageInterfaceRecord)));
    outputInterface = static_cast<StageInterfaceRecord*>(calloc(1, sizeof(StageInterfaceRecord)));
    if (inputInterface == nullptr || outputInterface == nullptr) valid = 0;
}

ShaderStageKernel::~ShaderStageKernel() {
    if (previousStageKernel != nullptr) previousStageKernel->nextStageKernel = nextStageKernel;
    if (nextStageKernel != nullptr) nextStageKernel->previousStageKernel = previousStageKernel;
    free(inputInterface);
    free(outputInterface);
    free(promotedConstants);
    free(pendingBinary);
    pendingBinary = nullptr;
}

void ShaderStageKernel::ApplyDriverConstantSlot() {
    const CompiledKernelHeader* h = CurrentHeader();
    if (h != nullptr && h->subroutineStorage != 0 && inputInterface != nullptr) {
        StageInterfaceRecord::AddSubroutineTableSlot(inputInterface);
    }
}

void ShaderStageKernel::PostRecompileMessage(const StageKernelEnvironment& env,
                                             const char* text) const {
    if (text != nullptr && env.debugOutput && env.postDebugMessage != nullptr) {
        env.postDebugMessage(env.debugUser, text);
    }
}

void ShaderStageKernel::BuildConstantTables(const StageKernelEnvironment& env,
                                            const CompiledKernelHeader* h) {
    const bool usage = HasUsageList(h);
    promotedVec4Count = 0;
    free(promotedConstants);
    promotedConstants = nullptr;
    if (defaultBlockSlot >= 0 && usage) {
        uint32_t count = 0;
        for (uint32_t i = 0; i < h->slotMapCount; ++i) {
            const uint8_t* pair = UsageBytes(h) + 2 * i;
            if (static_cast<int32_t>(pair[0] & 0xF) == defaultBlockSlot) {
                count = std::max<uint32_t>(count, pair[1] + 1u);
            }
        }
        promotedVec4Count = count;
        if (count != 0) {
            promotedConstants =
                static_cast<PromotedConstantEntry*>(calloc(count, sizeof(PromotedConstantEntry)));
            if (promotedConstants == nullptr) {
                valid = 0;
            } else {
                AssignPushConstantRegisters(UsageBytes(h), h->slotMapCount, promotedConstants,
                                            count, defaultBlockSlot, firstPushRegister);
            }
        }
    }
    pushedComponentCount = 0;
    if (usage) {
        const bool fits = GatherPushedComponents(UsageBytes(h), h->slotMapCount, defaultBlockSlot,
                                                 firstPushRegister, pushedComponents,
                                                 kPushedComponentCapacity, &pushedComponentCount);
        if (!fits) {
            Log(env, "Too many pushed constant components: the variant is refused.");
            valid = 0;
        }
    }
}

void ShaderStageKernel::BuildInterfaceRecords(const StageKernelEnvironment& env,
                                              const CompiledKernelHeader* h) {
    if (inputInterface == nullptr || outputInterface == nullptr || container == nullptr) return;
    StageInterfaceRecord::BuildInputs(inputInterface, container, h->declaredInputs);
    StageInterfaceRecord::BuildOutputs(outputInterface, container, outputMask);
    StageInterfaceRecord& in = *inputInterface;
    in.headerSize = in.imageSlotCount != 0 ? in.imageSlotCount + 40 : in.textureSlotCount + 16;
    in.headerSizeAlt = env.systemThread == 1 ? 76 : in.headerSize;
}

void ShaderStageKernel::DeriveTables(const StageKernelEnvironment& env,
                                     const CompiledKernelHeader* h, bool deriveOtherBuffers,
                                     bool computeOutputMask) {
    // A kernel loaded from a program binary has no container until its
    // back-end shader is rebuilt: it keeps the output mask it was saved with.
    if (computeOutputMask && deferredIoOptimisation == 0 && container != nullptr) {
        ComputeStageOutputMask(container, nullptr, nullptr, &outputMask, nullptr);
    }
    if (deriveOtherBuffers) {
        usesOtherConstantBuffers = 1;
        if (h != nullptr) {
            const uint32_t mask = h->slotRegisterMask;
            const uint32_t own =
                defaultBlockSlot >= 0 && defaultBlockSlot < 16 ? 1u << defaultBlockSlot : 0u;
            if ((mask & ~own) == 0) usesOtherConstantBuffers = 0;
        }
    }
    if (env.cb2cr == -1 || env.cb2cr == 1) {
        BuildConstantTables(env, h);
    } else {
        // No tables of an earlier variant outlive it.
        free(promotedConstants);
        promotedConstants = nullptr;
        promotedVec4Count = pushedComponentCount = 0;
    }
    if (h != nullptr && h->slotRegisterMask != 0 && h->slotMap != nullptr) {
        for (uint32_t i = 0; i < h->slotMapCount; ++i) {
            usedConstantBufferMask |= 1u << (UsageBytes(h)[2 * i] & 0xF);
        }
    }
    if (h == nullptr) return;
    BuildInterfaceRecords(env, h);
    if (h->subroutineStorage != 0 && inputInterface != nullptr) {
        StageInterfaceRecord::AddSubroutineTableSlot(inputInterface);
    }
}

void ShaderStageKernel::CompileDeferred(ShaderStageKernel* k, const StageKernelEnvironment& env) {
    if (k->programType > 5) return;
    const bool endsAlone = k->programType == kProgramVertex || k->programType == kProgramCompute;
    if (k->variantReady == 0) {
        k->SelectVariant(env);
    } else if (endsAlone) {
        return;
    }
    if (endsAlone) return;
    ShaderStageKernel* previous = k->previousStageKernel;
    if (k->deferredIoOptimisation == 0 || previous == nullptr || previous->container == nullptr) {
        return;
    }
    const CompiledKernelHeader* consumer = k->CurrentHeader();
    if (k->CurrentResult() == nullptr) return;
    // The consumer's inputs in the previous stage's registers: a moved
    // input reads the output below it, a set that stage does not write
    // keeps no output.
    CompiledKernelHeader unmoved;
    if (consumer != nullptr && k->inputMoveCount != 0) {
        uint32_t rank = 0, kept = 0;
        for (uint32_t r = 0; r < 32; ++r) {
            if ((consumer->declaredInputs & (1u << r)) == 0) continue;
            const int32_t source = PreviousStageRegister(static_cast<int32_t>(r),
                                                         k->inputMoveFirst, k->inputMoveCount);
            if (source >= 0) {
                unmoved.declaredInputs |= 1u << source;
                unmoved.inputMasks[kept++] = consumer->inputMasks[rank];
            }
            ++rank;
        }
        consumer = &unmoved;
    }
    ComputeStageOutputMask(previous->container, consumer, previous->transformFeedbackVaryings,
                           &previous->outputMask, previous->outputComponentMasks);
}

void ComputeStageOutputMask(const ShaderContainer* producer, const CompiledKernelHeader* consumer,
                            const CapturedOutputList* captures, uint32_t* mask, uint32_t* table) {
    const DeclTable* outputs = &producer->outputs;
    const uint32_t highest = GetEntryCount(outputs) != 0 ? GetHighestIndex(outputs) : 0;
    if (consumer == nullptr) {
        *mask = 0;
        if (table != nullptr) std::memset(table, 0, 32 * sizeof(uint32_t));
        uint32_t rank = 0;
        for (uint32_t r = 0; r <= highest && r < 32; ++r) {
            if (!Declared(outputs, r)) continue;
            *mask |= 1u << r;
            if (table != nullptr) table[rank++] = 15;
        }
        return;
    }
    *mask = consumer->declaredInputs;
    if (table != nullptr) std::memcpy(table, consumer->inputMasks, 32 * sizeof(uint32_t));
    for (uint32_t r = 0; r <= highest && r < 32; ++r) {
        if (!Declared(outputs, r)) continue;
        for (uint32_t usage : {1u, 2u, 8u, 20u, 22u}) {
            if (HasUsage(outputs, r, usage)) {
                InsertRegisterInMask(mask, table, r);
                break;
            }
        }
    }
    if (captures != nullptr && captures->elements != nullptr) {
        for (uint32_t i = 0; i < captures->count; ++i) {
            InsertRegisterInMask(mask, table, (captures->elements[i] >> 2) & 0x3FFFFF);
        }
    }
    // Each set bit once, in ascending order; a register added as the
    // partner of a colour is not examined again.
    uint32_t examined = 0;
    for (uint32_t c = 0; c < 32; ++c) {
        const uint32_t bit = 1u << c;
        if ((*mask & bit) == 0 || (examined & bit) != 0) continue;
        examined |= bit;
        if (!Declared(outputs, c)) {
            const uint32_t rank = static_cast<uint32_t>(__builtin_popcount(*mask & (bit - 1)));
            *mask &= ~bit;
            if (table != nullptr) {
                for (uint32_t i = rank; i < 31; ++i) table[i] = table[i + 1];
                table[31] = 0;
            }
            continue;
        }
        auto pairAbove = [&](uint32_t partnerUsage) {
            for (uint32_t r = c + 1; r <= highest && r < 32; ++r) {
                if (!Declared(outputs, r)) continue;
                if (HasUsage(outputs, r, partnerUsage)) {
                    InsertRegisterInMask(mask, table, r);
                    examined |= 1u << r;
                }
                return;
            }
        };
        auto pairBelow = [&](uint32_t partnerUsage) {
            for (int32_t r = static_cast<int32_t>(c) - 1; r >= 0; --r) {
                if (!Declared(outputs, static_cast<uint32_t>(r))) continue;
                if (HasUsage(outputs, static_cast<uint32_t>(r), partnerUsage)) {
                    InsertRegisterInMask(mask, table, static_cast<uint32_t>(r));
                }
                return;
            }
        };
        if (HasUsage(outputs, c, kUsageFrontColour0)) pairAbove(kUsageBackColour0);
        if (HasUsage(outputs, c, kUsageFrontColour1)) pairAbove(kUsageBackColour1);
        if (HasUsage(outputs, c, kUsageBackColour0)) pairBelow(kUsageFrontColour0);
        if (HasUsage(outputs, c, kUsageBackColour1)) pairBelow(kUsageFrontColour1);
    }
}

// ---- The selection skeleton ----

template <class T>
StageKernelOf<T>::StageKernelOf(uint32_t type, const ShaderContainer* c, int32_t slot,
                                const CapturedOutputList* captures, uint8_t deferred,
                                ShaderStageKernel* previous)
    : ShaderStageKernel(type, c, slot, captures, deferred, previous) {
    firstVariant = currentVariant = variantMap.end();
}

template <class T>
StageKernelOf<T>::~StageKernelOf() {
    // The results go before the shader whose program made them.
    ReleaseVariants(nullptr);
    DestroyBackEndShader(&backEndShader);
    container = nullptr;
}

template <class T>
bool StageKernelOf<T>::CreateBackEndShader(const StageKernelEnvironment& env,
                                           ShaderContainerHandle* handle) {
    if (handle == nullptr || handle->container == nullptr || env.optimizer == nullptr) return false;
    if (T::Build(handle->container, env.optimizer, &backEndShader) != 1) return false;
    // The shader owns the container from here on.
    container = handle->container;
    handle->container = nullptr;
    return true;
}

template <class T>
bool StageKernelOf<T>::SelectVariant(const StageKernelEnvironment& env) {
    CompilerLockHold lock;
    return RunSelection(env);
}

template <class T>
bool StageKernelOf<T>::FindOrInsertNode(const Key& key, typename Map::iterator* node,
                                        bool* inserted) {
    try {
        auto found = variantMap.try_emplace(key);
        *node = found.first;
        *inserted = found.second;
    } catch (const std::bad_alloc&) {
        return false;
    }
    if (firstVariant == variantMap.end()) firstVariant = *node;
    return true;
}

template <class T>
void StageKernelOf<T>::CompileInserted(const StageKernelEnvironment& env,
                                       typename Map::iterator node) {
    if (variantMap.size() > 1) PostRecompileMessage(env, T::RecompileMessage());
    typename T::Options options;
    T::Expand(*this, &options, node->first);
    if (deferredIoOptimisation != 0 && programType != kProgramFragment &&
        programType != kProgramCompute) {
        options.common.inputMask = outputMask;
        if (env.ioOptimization > 2) {
            std::memcpy(options.common.inputComponentMasks, outputComponentMasks,
                        sizeof(outputComponentMasks));
        }
    }
    if (pendingBinarySize != 0 && programType != kProgramCompute) {
        DestroyBackEndShader(&backEndShader);
        CreateBackEndShaderFromBinary(pendingBinary, pendingBinarySize, programType, env.optimizer,
                                      &backEndShader);
        // The interface tables are read from the rebuilt shader's container.
        container = backEndShader != nullptr ? backEndShader->container : nullptr;
        pendingBinarySize = 0;
        free(pendingBinary);
        pendingBinary = nullptr;
    }
    Record& record = node->second;
    if (backEndShader != nullptr) T::Compile(backEndShader, &options, &record.result);
    record.gpu.ready = record.result != nullptr && T::Prepare(*this, env, record) ? 1 : 0;
}

template <class T>
bool StageKernelOf<T>::RunSelection(const StageKernelEnvironment& env) {
    // Only the fragment stage keeps its own key.
    if (env.keys == nullptr && programType != kProgramFragment) {
        valid = 0;
        currentCompiled = nullptr;
        return false;
    }
    Key& key = T::ContextKey(*this, env);
    T::AdjustKey(*this, env, key);
    const uint32_t units = inputInterface != nullptr ? inputInterface->textureSlotCount : 0;
    typename Map::iterator node = variantMap.end();
    bool inserted = false;
    if (currentVariant != variantMap.end() && SameVariantKey(currentVariant->first, key, units)) {
        node = currentVariant;
    } else if (!FindOrInsertNode(key, &node, &inserted)) {
        // No node: nothing changes, and this draw goes without.
        return false;
    }
    if (inserted) CompileInserted(env, node);
    currentVariant = node;
    valid = node->second.gpu.ready;
    currentCompiled = valid != 0 ? node->second.result : nullptr;
    if (currentCompiled == nullptr) {
        valid = 0;
        variantReady = 0;
        return false;
    }
    T::Derive(*this, env, node->second);
    variantReady = 1;
    return valid != 0;
}

template <class T>
const CompiledKernelHeader* StageKernelOf<T>::CurrentHeader() const {
    const typename T::Result* result = GetConstantTable();
    return result != nullptr ? HeaderOf(result->kernel) : nullptr;
}

template <class T>
void StageKernelOf<T>::ReleaseVariants(BatchBuffer*) {
    for (auto& [key, record] : variantMap) {
        (void)key;
        if (record.gpu.owned != 0) {
            // Built on the kernel side: the code it points at is not its own.
            if (record.result != nullptr) free(record.result->kernel);
            free(record.result);
            record.result = nullptr;
        } else {
            T::DestroyResult(&record.result);
        }
        if constexpr (std::is_same_v<Record, FragmentVariantRecord>) {
            ReleaseStageVariant(record.hardware);
            record.hardware = nullptr;
        }
        ReleaseVariantBuffers(&record.gpu.code, &record.gpu.scratch);
    }
    variantMap.clear();
    currentCompiled = nullptr;
    derivedRecord = nullptr;
}

// ---- Stage operations ----

namespace {

template <class Kernel>
Kernel& As(ShaderStageKernel& k) {
    return static_cast<Kernel&>(k);
}

template <class Compiled, class Result>
Compiled* CompiledOf(Result* result) {
    return result != nullptr ? reinterpret_cast<Compiled*>(result->kernel) : nullptr;
}

uint64_t ScratchBytes(uint32_t perThread, uint32_t threadField) {
    return perThread == 0 ? 0 : uint64_t{perThread} * (uint64_t{threadField} + 1);
}

void DeriveCommon(ShaderStageKernel& k, const StageKernelEnvironment& env, bool geometry) {
    k.DeriveTables(env, k.CurrentHeader(), !geometry, true);
}

}  // namespace

// Vertex.
VertexVariantKey& VertexTraits::ContextKey(ShaderStageKernel&, const StageKernelEnvironment& env) {
    return env.keys->vertex;
}
void VertexTraits::AdjustKey(ShaderStageKernel& k, const StageKernelEnvironment& env,
                             VertexVariantKey& key) {
    VertexKernel& v = As<VertexKernel>(k);
    key.head = WithBits(key.head, 2, 1, RasteriserFlag(v.lastGeometryStage, env));
    // Bit 3: the draw-start flag. Bit 4 (sampler swizzles present) stays as
    // the texture validation recorded it: the swizzles select the variant.
    key.head = WithBits(key.head, 3, 1, v.drawStartFlag & 1);
    // Only the stage that feeds the rasteriser clips. Bit 6, which the key
    // layout leaves free, says that the kernel clips at its own distances.
    key.head = WithBits(key.head, 6, 1, v.writesClipDistances & v.lastGeometryStage & 1);
    if (v.lastGeometryStage == 0) {
        key.head &= ~(1u << 5);
        key.extraWord = 0;
    }
}
uint32_t VertexTraits::Build(ShaderContainer* c, BackEndProgramSource* o, BackEndShader** out) {
    return BuildVertexBackEndShader(c, nullptr, o, out);
}
void VertexTraits::Expand(ShaderStageKernel& k, VertexVariantCompileOptions* o,
                          const VertexVariantKey& key) {
    ExpandVertexVariantKey(o, key, As<VertexKernel>(k).vertexFragmentOnly);
}
uint32_t VertexTraits::Compile(BackEndShader* s, VertexVariantCompileOptions* o,
                               VertexVariantResult** out) {
    return CompileVertexShaderVariant(s, 1, o, out);
}
bool VertexTraits::Prepare(ShaderStageKernel&, const StageKernelEnvironment& env,
                           VertexVariantRecord& r) {
    const VertexCompiledKernel* c = CompiledOf<VertexCompiledKernel>(r.result);
    if (c == nullptr) return false;
    if (!UploadVariantCode(env.batch, c->code, c->codeSize,
                           ScratchBytes(c->scratchSize, c->maxThreadIndex), &r.gpu.code,
                           &r.gpu.scratch)) {
        return false;
    }
    VertexHwValues v{};
    v.bindingTableEntries = c->bindingTableSize;
    v.samplerCount = c->samplerGroups;
    v.singleDispatch = c->driverFlag;
    v.scratchSize = c->scratchSize;
    v.readOffset = c->registerBase;
    v.readLength = c->inputReadLength;
    v.dispatchRegister = c->payloadStartRegister;
    v.hasCode = c->code != nullptr ? 1 : 0;
    v.maxThread = c->maxThreadIndex;
    v.outputRegisterCount = c->outputCount;
    BuildVertexPacket(v, r.packet);
    BuildVertexEntries(v, env.vertexBufferSize, env.vertexMinimum, env.vertexMaximum, r.entries);
    return true;
}
void VertexTraits::DestroyResult(VertexVariantResult** r) {
    DestroyVertexVariantRecord(r);
}
const char* VertexTraits::RecompileMessage() {
    return kVertexRecompiledMessage;
}
void VertexTraits::Derive(ShaderStageKernel& k, const StageKernelEnvironment& env,
                          VertexVariantRecord& record) {
    // The tables depend on the variant's header, the output mask and the
    // settings only: a state change that selects the current variant again
    // (a point size, a fixed-function key bit outside the variant) keeps them.
    if (k.derivedRecord == &record && k.derivedOutputMask == k.outputMask &&
        k.derivedCb2cr == env.cb2cr && k.derivedSystemThread == env.systemThread) {
        return;
    }
    DeriveCommon(k, env, false);
    k.derivedRecord = &record;
    k.derivedOutputMask = k.outputMask;
    k.derivedCb2cr = env.cb2cr;
    k.derivedSystemThread = env.systemThread;
}

// Tessellation control.
TessControlVariantKey& TessControlTraits::ContextKey(ShaderStageKernel&,
                                                     const StageKernelEnvironment& env) {
    return env.keys->tessControl;
}
void TessControlTraits::AdjustKey(ShaderStageKernel& k, const StageKernelEnvironment&,
                                  TessControlVariantKey& key) {
    TessControlKernel& t = As<TessControlKernel>(k);
    key.head = WithBits(key.head, 1, 1, t.tessValueA == 0 ? 1 : 0);
    key.head = WithBits(key.head, 2, 1, t.tessFlag & 1);
    // The patch size the context put in the key; the link's count where
    // none is known.
    if (((key.head >> 3) & 0x3F) == 0)
        key.head = WithBits(key.head, 3, 6, static_cast<uint32_t>(t.tessValueD) & 0x3F);
    key.head = WithBits(key.head, 10, 1, t.tessFlagB & 1);
}
uint32_t TessControlTraits::Build(ShaderContainer* c, BackEndProgramSource* o,
                                  BackEndShader** out) {
    return BuildTessControlBackEndShader(c, nullptr, o, out) != 0 ? 1 : 0;
}
void TessControlTraits::Expand(ShaderStageKernel&, TessControlVariantCompileOptions* o,
                               const TessControlVariantKey& key) {
    ExpandTessControlVariantKey(o, key);
}
uint32_t TessControlTraits::Compile(BackEndShader* s, TessControlVariantCompileOptions* o,
                                    StageVariantResult** out) {
    return CompileStageShaderVariant(s, 1, o, out);
}
bool TessControlTraits::Prepare(ShaderStageKernel&, const StageKernelEnvironment& env,
                                TessControlVariantRecord& r) {
    const TessControlCompiledKernel* c = CompiledOf<TessControlCompiledKernel>(r.result);
    if (c == nullptr) return false;
    if (!UploadVariantCode(env.batch, c->code, c->codeSize,
                           ScratchBytes(c->scratchSize, c->maxThreadIndex), &r.gpu.code,
                           &r.gpu.scratch)) {
        return false;
    }
    SetupTessControlHwParameters(*c, env.tessControlUrb, r.words, r.urbWords);
    return true;
}
void TessControlTraits::DestroyResult(StageVariantResult** r) {
    DestroyStageVariantRecord(r);
}
const char* TessControlTraits::RecompileMessage() {
    return nullptr;
}
void TessControlTraits::Derive(ShaderStageKernel& k, const StageKernelEnvironment& env,
                               TessControlVariantRecord&) {
    DeriveCommon(k, env, false);
}

// Tessellation evaluation.
TessEvalVariantKey& TessEvalTraits::ContextKey(ShaderStageKernel&,
                                               const StageKernelEnvironment& env) {
    return env.keys->tessEval;
}
void TessEvalTraits::AdjustKey(ShaderStageKernel& k, const StageKernelEnvironment& env,
                               TessEvalVariantKey& key) {
    TessEvalKernel& t = As<TessEvalKernel>(k);
    key.head = WithBits(key.head, 1, 6, static_cast<uint32_t>(t.tessValueC) & 0x3F);
    key.head = WithBits(key.head, 0, 1, RasteriserFlag(t.lastGeometryStage, env));
    // Only the stage that feeds the rasteriser clips at the user planes.
    if (t.lastGeometryStage == 0) {
        key.head &= ~(1u << 8);
        key.extraWord = 0;
    }
}
uint32_t TessEvalTraits::Build(ShaderContainer* c, BackEndProgramSource* o, BackEndShader** out) {
    return BuildTessEvalBackEndShader(c, nullptr, o, out) != 0 ? 1 : 0;
}
void TessEvalTraits::Expand(ShaderStageKernel&, TessEvalVariantCompileOptions* o,
                            const TessEvalVariantKey& key) {
    ExpandTessEvalVariantKey(o, key);
}
uint32_t TessEvalTraits::Compile(BackEndShader* s, TessEvalVariantCompileOptions* o,
                                 StageVariantResult** out) {
    return CompileStageShaderVariant(s, 1, o, out);
}
bool TessEvalTraits::Prepare(ShaderStageKernel&, const StageKernelEnvironment& env,
                             TessEvalVariantRecord& r) {
    const TessEvalCompiledKernel* c = CompiledOf<TessEvalCompiledKernel>(r.result);
    if (c == nullptr) return false;
    if (!UploadVariantCode(env.batch, c->code, c->codeSize,
                           ScratchBytes(c->scratchSize, c->maxThreadIndex), &r.gpu.code,
                           &r.gpu.scratch)) {
        return false;
    }
    SetupTessEvalHwParameters(*c, env.tessEvalUrb, r.words, r.tessellator, r.urbWords);
    return true;
}
void TessEvalTraits::DestroyResult(StageVariantResult** r) {
    DestroyStageVariantRecord(r);
}
const char* TessEvalTraits::RecompileMessage() {
    return nullptr;
}
void TessEvalTraits::Derive(ShaderStageKernel& k, const StageKernelEnvironment& env,
                            TessEvalVariantRecord&) {
    DeriveCommon(k, env, false);
}

// Geometry.
GeometryVariantKey& GeometryTraits::ContextKey(ShaderStageKernel&,
                                               const StageKernelEnvironment& env) {
    return env.keys->geometry;
}
void GeometryTraits::AdjustKey(ShaderStageKernel& k, const StageKernelEnvironment& env,
                               GeometryVariantKey& key) {
    const uint8_t last = As<GeometryKernel>(k).lastGeometryStage;
    key.head = WithBits(key.head, 0, 1, RasteriserFlag(last, env));
    // Only the stage that feeds the rasteriser clips at the user planes.
    if (last == 0) {
        key.head &= ~(1u << 2);
        key.extraWord = 0;
    }
}
uint32_t GeometryTraits::Build(ShaderContainer* c, BackEndProgramSource* o, BackEndShader** out) {
    return BuildGeometryBackEndShader(c, nullptr, o, out) != 0 ? 1 : 0;
}
void GeometryTraits::Expand(ShaderStageKernel&, GeometryVariantCompileOptions* o,
                            const GeometryVariantKey& key) {
    ExpandGeometryVariantKey(o, key);
}
uint32_t GeometryTraits::Compile(BackEndShader* s, GeometryVariantCompileOptions* o,
                                 StageVariantResult** out) {
    return CompileStageShaderVariant(s, 1, o, out);
}
bool GeometryTraits::Prepare(ShaderStageKernel&, const StageKernelEnvironment& env,
                             GeometryVariantRecord& r) {
    const GeometryCompiledKernel* c = CompiledOf<GeometryCompiledKernel>(r.result);
    if (c == nullptr) return false;
    if (!UploadVariantCode(env.batch, c->codePartB, c->partBSize,
                           ScratchBytes(c->scratchSize, c->maxThreadIndex), &r.gpu.code,
                           &r.gpu.scratch)) {
        return false;
    }
    SetupGeometryHwParameters(*c, r.words);
    return true;
}
void GeometryTraits::DestroyResult(StageVariantResult** r) {
    DestroyStageVariantRecord(r);
}
const char* GeometryTraits::RecompileMessage() {
    return nullptr;
}
void GeometryTraits::Derive(ShaderStageKernel& k, const StageKernelEnvironment& env,
                            GeometryVariantRecord&) {
    DeriveCommon(k, env, true);
}

// Fragment.
VariantKey& FragmentTraits::ContextKey(ShaderStageKernel& k, const StageKernelEnvironment&) {
    return As<FragmentKernel>(k).storedKey;
}
void TakeContextFragmentKeyParts(VariantKey* key, const VariantKey& context) {
    SetVariantKeyColourMode(key, VariantKeyColourMode(context));
    SetVariantKeyYInverted(key, VariantKeyYInverted(context));
    const uint64_t sampleShading = uint64_t{1} << kVariantKeySampleShadingBit |
                                   uint64_t{1} << kVariantKeyTwoSamplesBit |
                                   uint64_t{1} << kVariantKeyAlphaCoverageBit;
    SetVariantKeyHeadBits(key, sampleShading, VariantKeyHead(context));
    uint8_t& flags = key->bytes[kVariantKeyFlagsByte];
    const bool swizzles = (VariantKeyFlags(context) & kVariantKeyHasSwizzles) != 0;
    flags = static_cast<uint8_t>((flags & ~kVariantKeyHasSwizzles) |
                                 (swizzles ? kVariantKeyHasSwizzles : 0));
    uint8_t* entries = key->bytes + kVariantKeySwizzles;
    if (swizzles) {
        std::memcpy(entries, context.bytes + kVariantKeySwizzles, 2 * kVariantKeySwizzleUnits);
    } else {
        std::memset(entries, 0, 2 * kVariantKeySwizzleUnits);
    }
    // The address modes of the sampled units (written, and compared, where
    // the compile rewrites texel fetches with them).
    const uint64_t modes = uint64_t{1} << kVariantKeyCompileStateBit;
    SetVariantKeyHeadBits(key, modes, VariantKeyHead(context));
    std::memcpy(key->bytes + kVariantKeyCompileState, context.bytes + kVariantKeyCompileState,
                kVariantKeyCompileStateBytes);
}
void FragmentTraits::AdjustKey(ShaderStageKernel& k, const StageKernelEnvironment& env,
                               VariantKey& key) {
    // The colour interpolation mode, the y direction and the texture
    // swizzles the texture validation recorded are the context's.
    if (env.keys != nullptr && env.keys->fragment != nullptr)
        TakeContextFragmentKeyParts(&key, *env.keys->fragment);
    uint8_t& flags = key.bytes[kVariantKeyFlagsByte];
    flags =
        static_cast<uint8_t>((flags & ~0x10u) | (As<FragmentKernel>(k).colourBroadcast & 1) << 4);
}
bool FragmentKernel::CurrentFollows(const VariantKey& context) const {
    if (currentVariant == variantMap.end()) return false;
    const VariantKey& current = currentVariant->first;
    if (followsKnown != 0 && std::memcmp(&followedContext, &context, sizeof context) == 0 &&
        std::memcmp(&followedCurrent, &current, sizeof current) == 0) {
        return true;
    }
    VariantKey key = current;
    TakeContextFragmentKeyParts(&key, context);
    if (!SameVariantKey(current, key, kVariantKeySwizzleUnits)) return false;
    followedCurrent = current;
    followedContext = context;
    followsKnown = 1;
    return true;
}
uint32_t FragmentTraits::Build(ShaderContainer* c, BackEndProgramSource* o, BackEndShader** out) {
    return BuildFragmentBackEndShader(c, nullptr, o, out);
}
void FragmentTraits::Expand(ShaderStageKernel&, FragmentVariantCompileOptions* o,
                            const VariantKey& key) {
    ExpandVariantKey(o, key);
}
uint32_t FragmentTraits::Compile(BackEndShader* s, FragmentVariantCompileOptions* o,
                                 FragmentVariantResult** out) {
    return CompileFragmentShaderVariant(s, 1, 0, o, out);
}
bool FragmentTraits::Prepare(ShaderStageKernel& k, const StageKernelEnvironment& env,
                             FragmentVariantRecord& r) {
    FragmentCompiledKernel* c = CompiledOf<FragmentCompiledKernel>(r.result);
    if (c == nullptr) return false;
    As<FragmentKernel>(k).ApplyDepthLayout(c);
    PackCompiledDispatchPrograms(c);
    return UploadFragmentVariant(env.batch, r.result, &r.gpu.code, &r.gpu.scratch,
                                 r.programOffsets);
}
void FragmentTraits::DestroyResult(FragmentVariantResult** r) {
    DestroyFragmentVariantRecord(r);
}
const char* FragmentTraits::RecompileMessage() {
    return kFragmentRecompiledMessage;
}
void FragmentTraits::Derive(ShaderStageKernel& k, const StageKernelEnvironment& env,
                            FragmentVariantRecord& r) {
    FragmentKernel& f = As<FragmentKernel>(k);
    FragmentCompiledKernel* c = CompiledOf<FragmentCompiledKernel>(r.result);
    if ((VariantKeyFlags(f.storedKey) & 0x20) != 0 && c != nullptr && f.inputInterface != nullptr) {
        static_assert(sizeof(c->unitIndexPairs) == sizeof(f.inputInterface->textureSlotWords));
        std::memcpy(f.inputInterface->textureSlotWords, c->unitIndexPairs,
                    sizeof(c->unitIndexPairs));
    }
    // A kernel loaded from a program binary has no container: its output
    // mask came with it.
    if (f.container != nullptr)
        ComputeStageOutputMask(f.container, nullptr, nullptr, &f.outputMask, nullptr);
    if (c != nullptr) f.ApplyDepthLayout(c);
    // The constant tables as every stage; the output mask is already set.
    f.DeriveTables(env, f.CurrentHeader(), true, false);
    if (f.container != nullptr) {
        f.ilHash = static_cast<uint32_t>(ComputeContentHash(f.container) & 0xFFFFFFFFu);
    }
    StageInterfaceRecord* out = f.outputInterface;
    StageInterfaceRecord* in = f.inputInterface;
    if (in != nullptr && out != nullptr && f.container != nullptr) {
        out->colourOutputCount = out->colourOutputEnd = out->colourOutputMask = 0;
        out->firstColourOutput = -1;
        for (uint32_t reg = 0; reg < kInterfaceColourOutputs; ++reg) {
            const bool colour = HasFrontColorOutput(f.container, reg) != 0;
            out->colourOutputFlags[reg] = colour ? 1 : 0;
            if (!colour) continue;
            out->colourOutputCount += 1;
            out->colourOutputEnd = reg + 1;
            out->colourOutputMask |= 1u << reg;
            if (out->firstColourOutput < 0) out->firstColourOutput = static_cast<int32_t>(reg);
        }
        if (in->imageSlotCount != 0) {
            in->headerSize = in->imageSlotCount + 40;
        } else {
            in->headerSize =
                32 + (f.colourBroadcast ? 8 : std::max<uint32_t>(1, out->colourOutputEnd));
        }
        in->headerSizeAlt = env.systemThread == 1 ? 76 : in->headerSize;
        if (f.readsFragmentPosition == 0) f.readsFragmentPosition = in->hasPosition;
    }
}

// Compute.
ComputeVariantKey& ComputeTraits::ContextKey(ShaderStageKernel&,
                                             const StageKernelEnvironment& env) {
    return env.keys->compute;
}
void ComputeTraits::AdjustKey(ShaderStageKernel&, const StageKernelEnvironment&,
                              ComputeVariantKey&) {}
uint32_t ComputeTraits::Build(ShaderContainer* c, BackEndProgramSource* o, BackEndShader** out) {
    return BuildComputeBackEndShader(c, nullptr, o, out) != 0 ? 1 : 0;
}
void ComputeTraits::Expand(ShaderStageKernel&, ComputeVariantCompileOptions* o,
                           const ComputeVariantKey& key) {
    ExpandComputeVariantKey(o, key);
}
uint32_t ComputeTraits::Compile(BackEndShader* s, ComputeVariantCompileOptions* o,
                                ComputeVariantResult** out) {
    return CompileComputeShader(s, 1, o, out);
}
bool ComputeTraits::Prepare(ShaderStageKernel&, const StageKernelEnvironment& env,
                            ComputeVariantRecord& r) {
    const ComputeCompiledKernel* c = CompiledOf<ComputeCompiledKernel>(r.result);
    if (c == nullptr) return false;
    const uint64_t factor =
        ComputeScratchSize(c->scratchSize, env.capabilityByte, env.deviceVariant, &r.scratchFlags);
    r.scratchBytes = factor == 0 ? 0 : factor * (uint64_t{c->maxThreadIndex} + 1);
    return UploadVariantCode(env.batch, c->code, c->codeSize, r.scratchBytes, &r.gpu.code,
                             &r.gpu.scratch);
}
void ComputeTraits::DestroyResult(ComputeVariantResult** r) {
    DestroyComputeVariantRecord(r);
}
const char* ComputeTraits::RecompileMessage() {
    return nullptr;
}
void ComputeTraits::Derive(ShaderStageKernel& k, const StageKernelEnvironment& env,
                           ComputeVariantRecord&) {
    DeriveCommon(k, env, false);
}

template class StageKernelOf<VertexTraits>;
template class StageKernelOf<TessControlTraits>;
template class StageKernelOf<TessEvalTraits>;
template class StageKernelOf<GeometryTraits>;
template class StageKernelOf<FragmentTraits>;
template class StageKernelOf<ComputeTraits>;

// ---- Stage classes ----

VertexKernel::VertexKernel(const ShaderContainer* c, int32_t slot,
                           const CapturedOutputList* captures, uint8_t deferred)
    : StageKernelOf(kProgramVertex, c, slot, captures, deferred, nullptr) {
    RefreshVertexTemplate();
}

TessControlKernel::TessControlKernel(const ShaderContainer* c, int32_t slot, uint8_t deferred,
                                     ShaderStageKernel* previous)
    : StageKernelOf(kProgramTessControl, c, slot, nullptr, deferred, previous) {}

TessEvalKernel::TessEvalKernel(const ShaderContainer* c, int32_t slot,
                               const CapturedOutputList* captures, uint8_t deferred,
                               ShaderStageKernel* previous)
    : StageKernelOf(kProgramTessEval, c, slot, captures, deferred, previous) {}

GeometryKernel::GeometryKernel(const ShaderContainer* c, int32_t slot,
                               const CapturedOutputList* captures, uint8_t deferred,
                               ShaderStageKernel* previous)
    : StageKernelOf(kProgramGeometry, c, slot, captures, deferred, previous) {}

FragmentKernel::FragmentKernel(const ShaderContainer* c, const VariantKey& key, int32_t slot,
                               uint8_t deferred, ShaderStageKernel* previous)
    : StageKernelOf(kProgramFragment, c, slot, nullptr, deferred, previous), storedKey(key) {}

void FragmentKernel::ApplyDepthLayout(FragmentCompiledKernel* c) const {
    switch (depthLayout) {
        case 7:
            c->depthMode = 0;
            break;
        case 8:
            c->depthMode = 2;
            break;
        case 9:
            c->depthMode = 3;
            break;
        case 10:
            c->depthMode = 1;
            break;
        default:
            break;
    }
    if (depthLayoutOverride != 0) c->imageUse = 0;
}

FragmentVariantRecord* FragmentKernel::FindOrCompileVariant(const StageKernelEnvironment& env,
                                                            const VariantKey& key,
                                                            bool* inserted) {
    Map::iterator node;
    *inserted = false;
    if (!FindOrInsertNode(key, &node, inserted)) return nullptr;
    if (*inserted) CompileInserted(env, node);
    return node->second.gpu.ready != 0 && node->second.result != nullptr ? &node->second : nullptr;
}

FragmentVariantResult* FragmentKernel::FindOrCreateInternalVariant(
    const InternalVariantImage& image, BatchBuffer* batch, const VariantKey& key) {
    const uint32_t units = inputInterface != nullptr ? inputInterface->textureSlotCount : 0;
    if (currentVariant != variantMap.end() && SameVariantKey(currentVariant->first, key, units)) {
        return currentVariant->second.gpu.ready != 0 ? currentVariant->second.result : nullptr;
    }
    Map::iterator node;
    bool inserted = false;
    if (!FindOrInsertNode(key, &node, &inserted)) return nullptr;
    if (inserted) {
        FragmentVariantRecord& record = node->second;
        record = FragmentVariantRecord{};
        auto* result =
            static_cast<FragmentVariantResult*>(calloc(1, sizeof(FragmentVariantResult)));
        auto* compiled =
            static_cast<FragmentCompiledKernel*>(calloc(1, sizeof(FragmentCompiledKernel)));
        if (result == nullptr || compiled == nullptr) {
            free(result);
            free(compiled);
            return nullptr;
        }
        result->kernel = reinterpret_cast<CompiledKernel*>(compiled);
        record.result = result;
        record.gpu.owned = 1;
        auto* bytes = reinterpret_cast<uint8_t*>(compiled);
        for (uint32_t i = 0; i < image.count; ++i) {
            const InternalVariantPatch& patch = image.patches[i];
            const bool sized =
                patch.size == 1 || patch.size == 2 || patch.size == 4 || patch.size == 8;
            // Patches outside the compiled kernel are refused.
            if (!sized || patch.offset > sizeof(FragmentCompiledKernel) - patch.size) continue;
            // Little-endian: the value's low bytes.
            std::memcpy(bytes + patch.offset, &patch.value, patch.size);
        }
        PackCompiledDispatchPrograms(compiled);
        if (batch != nullptr &&
            !UploadFragmentVariant(batch, result, &record.gpu.code, &record.gpu.scratch,
                                   record.programOffsets)) {
            return nullptr;
        }
        record.gpu.ready = 1;
    }
    currentVariant = node;
    // A variant whose upload failed is never used.
    return node->second.gpu.ready != 0 ? node->second.result : nullptr;
}

ComputeKernel::ComputeKernel(const ShaderContainer* c, int32_t slot)
    : StageKernelOf(kProgramCompute, c, slot, nullptr, 0, nullptr) {
    RefreshComputeTemplates();
}

// ---- Create functions ----

namespace {

// The common tail of every create function: the back-end shader, then the
// first variant unless deferred; a failed kernel is destroyed.
template <class Kernel>
int FinishCreate(const StageKernelEnvironment& env, ShaderContainerHandle* handle, Kernel* k,
                 uint8_t hint, Kernel** out) {
    k->parallelCompileHint = hint;
    *out = k;
    if (k->valid != 0) {
        CompilerLockHold lock;
        if (!k->CreateBackEndShader(env, handle)) {
            k->valid = 0;
        } else if (k->deferredIoOptimisation == 0 && k->variantReady == 0) {
            k->RunSelection(env);
        } else if (k->programType == kProgramFragment) {
            for (ShaderStageKernel* s = k; s != nullptr; s = s->previousStageKernel) {
                ShaderStageKernel::CompileDeferred(s, env);
            }
        }
    }
    if (k->valid != 0) return 1;
    ShaderStageKernel* base = k;
    DestroyStageKernel(env.batch, &base);
    *out = nullptr;
    return 0;
}

}  // namespace

int CreateVertexKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                       int32_t slot, uint8_t lastGeometryStage, const CapturedOutputList* captures,
                       uint8_t vertexFragmentOnly, uint8_t drawStartFlag, uint8_t hint,
                       uint8_t deferred, VertexKernel** out) {
    *out = nullptr;
    const ShaderContainer* c = handle != nullptr ? handle->container : nullptr;
    auto* k = new (std::nothrow)
        VertexKernel(c, slot, lastGeometryStage != 0 ? captures : nullptr, deferred);
    if (k == nullptr) return 0;
    k->lastGeometryStage = lastGeometryStage;
    k->vertexFragmentOnly = vertexFragmentOnly;
    k->drawStartFlag = drawStartFlag;
    return FinishCreate(env, handle, k, hint, out);
}

int CreateTessControlKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                            int32_t slot, uint8_t tessFlag, int32_t tessValueD, uint8_t tessFlagB,
                            int32_t tessValueA, uint8_t hint, uint8_t deferred,
                            ShaderStageKernel* previous, TessControlKernel** out) {
    *out = nullptr;
    const ShaderContainer* c = handle != nullptr ? handle->container : nullptr;
    auto* k = new (std::nothrow) TessControlKernel(c, slot, deferred, previous);
    if (k == nullptr) return 0;
    k->tessFlag = tessFlag;
    k->tessValueD = tessValueD;
    k->tessFlagB = tessFlagB;
    k->tessValueA = tessValueA;
    return FinishCreate(env, handle, k, hint, out);
}

int CreateTessEvalKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                         int32_t slot, uint8_t lastGeometryStage,
                         const CapturedOutputList* captures, int32_t tessValueC, uint8_t hint,
                         uint8_t deferred, ShaderStageKernel* previous, TessEvalKernel** out) {
    *out = nullptr;
    const ShaderContainer* c = handle != nullptr ? handle->container : nullptr;
    auto* k = new (std::nothrow)
        TessEvalKernel(c, slot, lastGeometryStage != 0 ? captures : nullptr, deferred, previous);
    if (k == nullptr) return 0;
    k->lastGeometryStage = lastGeometryStage;
    k->tessValueC = tessValueC;
    return FinishCreate(env, handle, k, hint, out);
}

int CreateGeometryKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                         int32_t slot, uint8_t lastGeometryStage,
                         const CapturedOutputList* captures, uint8_t hint, uint8_t deferred,
                         ShaderStageKernel* previous, GeometryKernel** out) {
    *out = nullptr;
    const ShaderContainer* c = handle != nullptr ? handle->container : nullptr;
    auto* k = new (std::nothrow)
        GeometryKernel(c, slot, lastGeometryStage != 0 ? captures : nullptr, deferred, previous);
    if (k == nullptr) return 0;
    k->lastGeometryStage = lastGeometryStage;
    return FinishCreate(env, handle, k, hint, out);
}

int CreateFragmentKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                         const VariantKey& key, int32_t slot, uint8_t readsPosition,
                         int32_t depthLayout, uint8_t depthLayoutOverride, uint8_t broadcast,
                         uint8_t hint, uint8_t deferred, ShaderStageKernel* previous,
                         FragmentKernel** out, const uint32_t* inputMove) {
    *out = nullptr;
    if (handle == nullptr) {
        // The empty kernel of the internal operations: valid, no variants.
        VariantKey empty{};
        empty.bytes[0] = 3;
        auto* k = new (std::nothrow) FragmentKernel(nullptr, empty, 0, 0, nullptr);
        if (k == nullptr) return 0;
        k->variantReady = 1;
        *out = k;
        return 1;
    }
    auto* k = new (std::nothrow) FragmentKernel(handle->container, key, slot, deferred, previous);
    if (k == nullptr) return 0;
    k->readsFragmentPosition = readsPosition;
    k->depthLayout = depthLayout;
    k->depthLayoutOverride = depthLayoutOverride;
    k->colourBroadcast = broadcast;
    // Known before the first selection, which hands the inputs back to the
    // previous stage.
    if (inputMove != nullptr) {
        k->inputMoveFirst = inputMove[0];
        k->inputMoveCount = inputMove[1];
    }
    return FinishCreate(env, handle, k, hint, out);
}

int CreateComputeKernel(const StageKernelEnvironment& env, ShaderContainerHandle* handle,
                        int32_t slot, uint8_t hint, ComputeKernel** out) {
    *out = nullptr;
    const ShaderContainer* c = handle != nullptr ? handle->container : nullptr;
    auto* k = new (std::nothrow) ComputeKernel(c, slot);
    if (k == nullptr) return 0;
    return FinishCreate(env, handle, k, hint, out);
}

ShaderStageKernel* CreateStageKernel(const StageKernelEnvironment& env, KernelRecord* record,
                                     const StageKernelRequest& q) {
    if (q.stage > 5 || record == nullptr) return nullptr;
    const uint8_t hint = env.parallelCompilation != 0 ? 1 : 0;
    const uint32_t mask = q.stageMask;
    ShaderContainerHandle* handle = record->containerHandle;
    const int32_t slot = q.defaultBlockSlot;
    const bool noCaptures =
        q.captureCount == 0 && (q.captures == nullptr || q.captures->count == 0);
    switch (q.stage) {
        case 0: {
            VertexKernel* k = nullptr;
            const uint8_t last = (mask & 1) != 0 && (mask & 0xE) == 0 ? 1 : 0;
            const uint8_t vertexFragment = mask == 0x11 && noCaptures ? 1 : 0;
            CreateVertexKernel(env, handle, slot, last, q.captures, vertexFragment,
                               record->vertexResource, hint, q.deferred, &k);
            if (k != nullptr) {
                k->clipFlag = record->outputKind;
                k->writesClipDistances = record->writesClipDistances;
            }
            return k;
        }
        case 1: {
            TessControlKernel* k = nullptr;
            CreateTessControlKernel(env, handle, slot, record->singlePatch,
                                    record->outputVertexCount, record->passThrough,
                                    record->tessValueA, hint, q.deferred, q.previous, &k);
            if (k != nullptr) k->tessValueC = record->inputVertexCount;
            return k;
        }
        case 2: {
            TessEvalKernel* k = nullptr;
            const uint8_t last = (mask & 4) != 0 && (mask & 8) == 0 ? 1 : 0;
            CreateTessEvalKernel(env, handle, slot, last, q.captures, record->inputVertexCount,
                                 hint, q.deferred, q.previous, &k);
            if (k != nullptr) {
                k->tessValueA = record->tessValueA;
                k->tessValueB = record->tessValueB;
                k->tessValueC = record->inputVertexCount;
                k->clipFlag = record->outputKind;
            }
            return k;
        }
        case 3: {
            GeometryKernel* k = nullptr;
            CreateGeometryKernel(env, handle, slot, (mask & 8) != 0 ? 1 : 0, q.captures, hint,
                                 q.deferred, q.previous, &k);
            if (k != nullptr) k->clipFlag = record->outputKind;
            return k;
        }
        case 4: {
            VariantKey key{};
            if (env.keys != nullptr && env.keys->fragment != nullptr)
                TakeContextFragmentKeyParts(&key, *env.keys->fragment);
            key.bytes[0] &= static_cast<uint8_t>(~0x20u);
            key.bytes[3] &= static_cast<uint8_t>(~0x80u);
            key.bytes[kVariantKeyFlagsByte] &= 0x60;
            FragmentKernel* k = nullptr;
            const uint32_t move[2] = {record->inputMoveFirst, record->inputMoveCount};
            CreateFragmentKernel(env, handle, key, slot, record->fragmentDerivative, q.depthLayout,
                                 q.depthLayoutOverride, record->fragmentResource, hint, q.deferred,
                                 q.previous, &k, move);
            return k;
        }
        default: {
            ComputeKernel* k = nullptr;
            CreateComputeKernel(env, handle, slot, hint, &k);
            return k;
        }
    }
}

void DestroyStageKernel(BatchBuffer* batch, ShaderStageKernel** kernel) {
    if (*kernel == nullptr) return;
    (*kernel)->ReleaseVariants(batch);
    delete *kernel;
    *kernel = nullptr;
}

void ReleaseStageKernel(BatchBuffer* batch, ShaderStageKernel** kernel) {
    if (*kernel == nullptr) return;
    if (--(*kernel)->refCount != 0) return;
    DestroyStageKernel(batch, kernel);
}

// ---- GPU uploads ----

void PackCompiledDispatchPrograms(FragmentCompiledKernel* c) {
    FragmentDispatchPrograms programs{};
    for (uint32_t i = 0; i < 3; ++i) {
        programs.code[i] = c->kernelCode[i];
        programs.size[i] = c->kernelSize[i];
        programs.start[i] = c->startValue[i];
        programs.enabled[i] = c->kernelPresent[i];
    }
    PackFragmentDispatchKernels(&programs);
    for (uint32_t i = 0; i < 3; ++i) {
        c->kernelCode[i] = const_cast<uint8_t*>(programs.code[i]);
        c->kernelSize[i] = programs.size[i];
        c->startValue[i] = programs.start[i];
    }
}

void ReleaseVariantBuffers(GpuResource** code, GpuResource** scratch) {
    if (*code != nullptr) GpuResource::ReleaseAndDelete(*code, nullptr, code);
    if (*scratch != nullptr) GpuResource::ReleaseAndDelete(*scratch, nullptr, scratch);
}

bool UploadVariantCode(BatchBuffer* batch, const uint8_t* code, uint32_t codeSize,
                       uint64_t scratchBytes, GpuResource** codeBuffer,
                       GpuResource** scratchBuffer) {
    if (batch == nullptr || code == nullptr) return false;
    if (!CreateInitializedGpuBuffer(codeBuffer, batch, codeSize, code)) return false;
    if (scratchBytes == 0) return true;
    if (scratchBytes > kMaxScratchBytes) return false;
    return CreateInitializedGpuBuffer(scratchBuffer, batch, static_cast<uint32_t>(scratchBytes),
                                      nullptr);
}

std::vector<uint8_t> FragmentCodeBlock(const FragmentCompiledKernel& c, uint32_t offsets[3]) {
    const bool present[3] = {c.kernelCode[0] != nullptr, c.kernelCode[1] != nullptr,
                             c.kernelCode[2] != nullptr};
    const uint32_t total = FragmentProgramOffsets(c.kernelSize, present, offsets);
    std::vector<uint8_t> block;
    if (total == 0) return block;
    try {
        block.resize(total, 0);
    } catch (const std::bad_alloc&) {
        return block;
    }
    for (uint32_t i = 0; i < 3; ++i) {
        if (present[i]) std::memcpy(block.data() + offsets[i], c.kernelCode[i], c.kernelSize[i]);
    }
    return block;
}

bool UploadFragmentVariant(BatchBuffer* batch, FragmentVariantResult* result,
                           GpuResource** codeBuffer, GpuResource** scratchBuffer,
                           uint32_t offsets[3]) {
    FragmentCompiledKernel* c = CompiledOf<FragmentCompiledKernel>(result);
    if (c == nullptr || batch == nullptr) return false;
    const std::vector<uint8_t> block = FragmentCodeBlock(*c, offsets);
    if (block.empty() ||
        !CreateInitializedGpuBuffer(codeBuffer, batch, static_cast<uint32_t>(block.size()),
                                    block.data())) {
        return false;
    }
    const uint64_t scratch = ScratchBytes(c->scratchSize, c->maxThreadIndex);
    if (scratch == 0) return true;
    if (scratch > kMaxScratchBytes) return false;
    return CreateInitializedGpuBuffer(scratchBuffer, batch, static_cast<uint32_t>(scratch),
                                      nullptr);
}
