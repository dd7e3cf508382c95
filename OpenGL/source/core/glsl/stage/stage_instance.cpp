#include "OpenGL/source/core/glsl/stage/stage_instance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "hw/stage_kernel.h"
#include "os/constant_upload_ring.h"
#include "os/gpu_resource.h"

namespace {

// The constant-dirty bit of each program type (0 vertex, 1 geometry, 2
// fragment, 3 tessellation control, 4 tessellation evaluation, 5 compute).
constexpr uint32_t kDirtyBitOfProgramType[6] = {0x04, 0x20, 0x40, 0x08, 0x10, 0x01};
constexpr uint32_t kValueTypeNeverCopied = 5;

// Grows a slot index vector with -1 entries to hold `position`; false out
// of memory.
bool StoreFirstSlot(std::vector<int32_t>* index, size_t position, int32_t first) {
    try {
        if (index->size() <= position) index->resize(position + 1, -1);
    } catch (const std::bad_alloc&) {
        return false;
    }
    (*index)[position] = first;
    return true;
}

}  // namespace

void RetireHwKernel(StageKernel** kernel) {
    if (*kernel == nullptr) return;
    // A hardware context may still bind it: it keeps the variants it has
    // uploaded but makes none from code that goes with the stage kernel.
    (*kernel)->compileFails = 1;
    (*kernel)->program.code = nullptr;
    (*kernel)->program.codeSize = 0;
    StageKernel::ForgetSourceBuffers(*kernel);
    StageKernel::Release(*kernel, nullptr);
    *kernel = nullptr;
}

uint32_t ProgramTypeOfStage(uint32_t stageIndex) {
    static constexpr uint32_t kTypes[6] = {0, 3, 4, 1, 2, 5};
    return stageIndex < 6 ? kTypes[stageIndex] : 6;
}

uint32_t ImageDescriptorSurfaceFormat(uint32_t formatCode) {
    switch (formatCode) {
        case 46:
            return 131;
        case 62:
            return 207;
        case 69:
            return 269;
        case 94:
            return 203;
        case 114:
            return 265;
        case 120:
            return 323;
        default:
            return 215;
    }
}

StageInstance::StageInstance(const void* context, ShaderSetObject* setObject)
    : ownerContext(context), owner(setObject) {}

StageInstance::~StageInstance() {
    std::free(constantStorageBlock);
    for (uint32_t i = 0; i < samplerEntries.count; ++i) delete samplerEntries.At(i);
    GpuResource::ReleaseAndDelete(subroutineBuffer, nullptr, &subroutineBuffer);
    RetireHwKernel(&hwKernel);
    DestroyShaderContainerHandle(kernel);
    ReleaseStageKernel(nullptr, &stageKernel);
}

uint32_t StageInstance::ConstantDirtyBit() const {
    return programType < 6 ? kDirtyBitOfProgramType[programType] : 0;
}

int32_t StageInstance::InitFromKernel(ShaderStageKernel* stageKernelIn,
                                      const StageResourceBindingList& bindings,
                                      const StageInstanceSetup& setup) {
    stage = setup.stageIndex;
    programType = ProgramTypeOfStage(stage);
    if (programType < 6) stageKernel = stageKernelIn;
    for (const StageResourceBinding& binding : bindings) {
        if (binding.info == nullptr) continue;
        switch (binding.kind) {
            case StageResourceBinding::kBlockUniform:
                // A block in another slot than the default block's is bound
                // as a buffer at draw time.
                if (binding.blockSlot != setup.defaultBlockSlot) {
                    blocksNeedBinding = 1;
                    break;
                }
                AddConstantSlots(binding, *binding.info);
                break;
            case StageResourceBinding::kUniform:
                AddConstantSlots(binding, *binding.info);
                break;
            case StageResourceBinding::kSamplerUniform:
                AddConstantSlots(binding, *binding.info);
                AddSamplerEntries(*binding.info);
                break;
            case StageResourceBinding::kBufferResource:
                if (binding.info->storageKind == StageUniformInfo::kStorageBuffer) {
                    storageBuffersNeedBinding = 1;
                } else {
                    atomicCountersNeedBinding = 1;
                }
                break;
            default:
                break;
        }
    }
    // Slots in the storage state would point into no storage: the instance
    // cannot be made.
    if (!AllocateConstantStorage()) return 6;
    PlaceConstantSlots(setup.pushRegionWord);
    return 0;
}

bool StageInstance::AllocateConstantStorage() {
    if (constantStorageSize == 0 || (builtinSlotIndex.empty() && programSlotIndex.empty()) ||
        constantStorageBlock != nullptr) {
        return true;
    }
    constantStorageBlock = static_cast<uint8_t*>(std::malloc(constantStorageSize + 64));
    if (constantStorageBlock == nullptr) return false;
    std::memset(constantStorageBlock, 0, constantStorageSize + 64);
    constantStorage = reinterpret_cast<uint8_t*>(
        (reinterpret_cast<uintptr_t>(constantStorageBlock) & ~uintptr_t{63}) + 64);
    return true;
}

void StageInstance::PlaceConstantSlots(uint32_t pushRegionWord) {
    for (ConstantSlot& s : constantSlots) {
        if (s.state == ConstantSlot::kRegister) {
            s.location = 4 * s.slot + pushRegionWord;
            s.dirtyBit = ConstantDirtyBit();
        } else if (s.state == ConstantSlot::kStorage || s.storageAssigned != 0) {
            s.dirtyBit = 0;
            s.location = reinterpret_cast<uintptr_t>(constantStorage + 4 * s.slot);
        }
    }
}

int32_t StageInstance::AddConstantSlots(const StageResourceBinding& binding,
                                        const StageUniformInfo& info) {
    const uint32_t group = std::max<uint32_t>(info.elementsPerLocation, 1);
    size_t location = 0;
    for (uint32_t e = 0; e < info.elementCount; ++e) {
        if (e % group == 0) {
            // Elements beyond the listed locations have no index entry.
            if (location < info.uniformIndices.size()) {
                const uint32_t u = info.uniformIndices[location];
                const auto first = static_cast<int32_t>(constantSlots.size());
                const bool stored =
                    u <= kLastBuiltinUniformIndex
                        ? StoreFirstSlot(&builtinSlotIndex, u, first)
                        : StoreFirstSlot(&programSlotIndex, u - kFirstProgramUniformIndex, first);
                if (!stored) return 6;
            }
            ++location;
        }
        ConstantSlot slot;
        if (info.storageKind == StageUniformInfo::kConstantStorage) {
            slot.state = ConstantSlot::kStorage;
            slot.slot = constantStorageSize / 4;
            constantStorageSize += 16;
        } else {
            slot.state = ConstantSlot::kRegister;
            slot.slot = nextConstantRegister;
            // Sampler elements take a slot but no register.
            if (binding.kind != StageResourceBinding::kSamplerUniform) ++nextConstantRegister;
        }
        try {
            constantSlots.push_back(slot);
        } catch (const std::bad_alloc&) {
            return 6;
        }
    }
    return 0;
}

void StageInstance::AddSamplerEntries(const StageUniformInfo& info) {
    // Without a listed program uniform index there is no table position.
    if (info.uniformIndices.empty() || info.uniformIndices.front() < kFirstProgramUniformIndex) {
        return;
    }
    const uint32_t first = info.uniformIndices.front() - kFirstProgramUniformIndex;
    for (uint32_t e = 0; e < info.elementCount; ++e) {
        auto* entry = new (std::nothrow) SamplerEntry();
        if (entry == nullptr) return;
        entry->bindingSlot = e < info.bindingSlots.size() ? info.bindingSlots[e] : 0;
        entry->target = info.target;
        entry->altTarget = info.altTarget;
        entry->storesBindingEntry = info.flags[0];
        entry->carriedFlag = info.flags[2];
        entry->alternateSurface = info.flags[1];
        if (info.hasHiddenUniforms != 0) {
            entry->hasHiddenUniforms = 1;
            if (e < info.hiddenUniforms.size()) {
                try {
                    entry->hiddenUniforms = info.hiddenUniforms[e];
                } catch (const std::bad_alloc&) {
                    delete entry;
                    return;
                }
            }
        }
        std::copy(std::begin(info.swizzle), std::end(info.swizzle), entry->swizzle);
        const uint32_t i = first + e;
        if (i >= samplerEntries.count) samplerEntries.Resize(i + 1);
        if (i >= samplerEntries.count) {
            delete entry;
            return;
        }
        delete samplerEntries.At(i);
        samplerEntries.data[i] = entry;
        samplerEntryEnd = std::max(samplerEntryEnd, i + 1);
    }
}

ConstantSlot* StageInstance::FindConstantSlot(uint32_t uniformIndex, uint32_t element) {
    const std::vector<int32_t>& index =
        uniformIndex <= kLastBuiltinUniformIndex ? builtinSlotIndex : programSlotIndex;
    const size_t position = uniformIndex <= kLastBuiltinUniformIndex
                                ? uniformIndex
                                : uniformIndex - kFirstProgramUniformIndex;
    if (position >= index.size() || index[position] < 0) return nullptr;
    const size_t slot = static_cast<size_t>(index[position]) + element;
    return slot < constantSlots.size() ? &constantSlots[slot] : nullptr;
}

uint32_t StageInstance::PushConstants(uint32_t* area, size_t areaWords) {
    bool registerWritten = false;
    auto scatter = [&](const ConstantSlot& s) {
        const uint32_t* v = s.value + 1;
        if (s.wholeVec4 != 0) {
            if (s.location + 4 <= areaWords) std::memcpy(area + s.location, v, 16);
        } else {
            for (int j = 0; j < 4; ++j) {
                const int32_t word = s.componentIndex[j];
                if (word >= 0 && static_cast<size_t>(word) < areaWords) area[word] = v[j];
            }
        }
        registerWritten = true;
    };
    for (const ConstantSlot& s : constantSlots) {
        if (s.active == 0 || s.value == nullptr || s.value[0] == kValueTypeNeverCopied) continue;
        switch (s.state) {
            case ConstantSlot::kRegister:
                if (area != nullptr) scatter(s);
                break;
            case ConstantSlot::kStorage:
                if (constantStorage == nullptr) break;
                std::memcpy(reinterpret_cast<void*>(s.location), s.value + 1, 16);
                constantsChanged = 1;
                break;
            case ConstantSlot::kBoth:
                if (area != nullptr) scatter(s);
                if (s.storageCopy != nullptr) {
                    std::memcpy(s.storageCopy, s.value + 1, 16);
                    constantsChanged = 1;
                }
                break;
            default:
                break;
        }
    }
    return registerWritten ? ConstantDirtyBit() : 0;
}

bool StageInstance::NeedsConstantUpload(const ConstantUploadRing* ring) const {
    if (constantStorageSize == 0 || constantStorage == nullptr) return false;
    return constantsChanged != 0 || ring->resource != uploadBuffer ||
           ring->generation != uploadGeneration;
}

int32_t StageInstance::UploadConstantStorage(ConstantUploadRing* ring,
                                             GpuResourceContext* context) {
    if (!NeedsConstantUpload(ring)) return 0;
    const uint32_t block = (constantStorageSize + 63) / 64 * 64;
    if (ConstantUploadRing::Reserve(ring, context, block, 0) != 0 ||
        ConstantUploadRing::Append(ring, context, constantStorageSize, constantStorage) != 0) {
        return kConstantUploadFailed;
    }
    uploadOffset = ring->lastBlockStart;
    uploadGeneration = ring->generation;
    uploadBuffer = ring->resource;
    constantsChanged = 0;
    return 0;
}

bool StageInstance::GatherSubroutineSelections(uint32_t* selections, uint32_t* count) const {
    *count = 0;
    if (subroutineUniforms == nullptr) return true;
    if (subroutineUniforms->size() > kMaxSubroutineSelections) return false;
    for (const int32_t* selected : *subroutineUniforms) {
        selections[(*count)++] = selected != nullptr ? static_cast<uint32_t>(*selected) : 0;
    }
    return true;
}

int32_t StageInstance::BindImageDescriptors() {
    const CompiledKernelHeader* header =
        stageKernel != nullptr ? stageKernel->CurrentHeader() : nullptr;
    if (header == nullptr) return 0;
    imageDescriptors = header->imageSlotMap;
    imageDescriptorCount = header->imageSlotMap != nullptr ? header->imageSlotCount : 0;
    StageInterfaceRecord* in = stageKernel->inputInterface;
    for (uint32_t i = 0; i < imageUniformCount; ++i) {
        ImageUniformStageRecord& record = imageUniforms[i];
        if (record.declaredSlot == -1) continue;
        record.currentSlot = record.declaredSlot;
        const uint64_t d = uint64_t{imageBaseIndex} + static_cast<uint32_t>(record.declaredSlot);
        // Slots the variant's table does not hold have no descriptor.
        if (record.declaredSlot < 0 || d >= imageDescriptorCount) continue;
        const VariantSlotEntry& descriptor = imageDescriptors[d];
        if (descriptor.valid == 0) continue;
        const int32_t e = descriptor.slot;
        if (e < 0 || static_cast<uint32_t>(e) >= kInterfaceImageSlots) continue;
        if (in != nullptr) {
            in->imageSlotMask |= 1u << e;
            in->imageSlotUsed[e] = 1;
            in->imageSlotCount = std::max(in->imageSlotCount, static_cast<uint32_t>(e) + 1);
        }
        record.bindingEntry = e;
        if (record.formatCode == 510) {
            record.formatCode =
                ImageDescriptorSurfaceFormat(static_cast<uint32_t>(descriptor.substituteFormat));
            record.formatByte = descriptor.substitution;
        }
    }
    return 1;
}
