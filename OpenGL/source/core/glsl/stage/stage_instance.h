// Stage instances: one linked stage of a program as one GL context uses it.
// Around the context's stage kernel an instance keeps where each uniform
// vec4 goes (push-constant words, the instance's constant storage, or
// both), the constant storage itself, the stage's sampler elements, the
// buffer kinds that need binding at draw time and the stage's subroutine
// table buffer. This header includes no GL context header: contexts are
// opaque keys here; the context side is stage_instance_context.h.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "compiler/native/pointer_array.h"

class GpuResource;
class GpuResourceContext;
struct ConstantUploadRing;
class ShaderSetObject;
class ShaderStageKernel;
struct ShaderContainerHandle;
struct StageKernel;
struct StageInterfaceRecord;
struct VariantSlotEntry;

// Uniform numbers at or below this one are the context's built-in and
// hidden uniforms; the program's own start one above.
inline constexpr uint32_t kLastBuiltinUniformIndex = 1260;
inline constexpr uint32_t kFirstProgramUniformIndex = 1261;
// Subroutine uniform selections one stage can hold.
inline constexpr uint32_t kMaxSubroutineSelections = 256;
// The binding-table entry of a stage's subroutine table.
inline constexpr uint32_t kSubroutineTableEntry = 15;
// The answer of a constant storage upload that failed.
inline constexpr int32_t kConstantUploadFailed = 8;

struct SamplerEntry;
// The sampler elements of an instance by program uniform index - 1261 +
// array element.
class SamplerEntryTable : public PointerArray<SamplerEntry*> {
  public:
    SamplerEntry* At(uint32_t i) const { return i < count ? data[i] : nullptr; }
};

// Where one vec4 of a uniform element goes.
struct ConstantSlot {
    enum State : int32_t { kRegister = 0, kStorage = 1, kBoth = 2 };
    // Register state: word index of component 0 in the push-constant area;
    // storage state: the 16 bytes in the constant storage.
    uintptr_t location = 0;
    uint32_t dirtyBit = 0;
    uint8_t* storageCopy = nullptr;  // both state: the vec4 in the storage
    int32_t componentIndex[4] = {-1, -1, -1, -1};
    const uint32_t* value = nullptr;  // the value slot; type code 5 is never copied
    uint8_t wholeVec4 = 1;
    uint8_t active = 1;
    int32_t state = kRegister;
    // Register state: the push-constant register; storage state: the word
    // offset in the constant storage.
    uint32_t slot = 0;
    uint8_t storageAssigned = 0;
};

// One element of a sampler uniform.
struct SamplerEntry {
    uint32_t bindingSlot = 0;
    uint32_t unit = 0;
    uint32_t reserved = 0;
    uint32_t target = 0;
    int32_t altTarget = -1;
    uint8_t storesBindingEntry = 0;
    uint8_t carriedFlag = 0;
    uint8_t alternateSurface = 0;
    uint8_t hasHiddenUniforms = 0;
    std::vector<int32_t> hiddenUniforms;
    int32_t swizzle[4] = {0x1903, 0x1904, 0x1905, 0x1906};  // GL_RED .. GL_ALPHA
};

// What the stage's register manager collected of one uniform.
struct StageUniformInfo {
    enum StorageKind : uint32_t { kPushConstants = 0, kConstantStorage = 2, kStorageBuffer = 5 };
    uint32_t storageKind = kPushConstants;  // first word; 5 in a buffer resource: storage buffer
    uint8_t hasHiddenUniforms = 0;
    uint32_t target = 0;
    int32_t altTarget = -1;
    uint8_t flags[3] = {};  // binding entry, alternate surface, carried
    uint32_t elementCount = 0;
    uint32_t elementsPerLocation = 1;
    int32_t swizzle[4] = {0x1903, 0x1904, 0x1905, 0x1906};
    std::vector<uint32_t> uniformIndices;              // one per location
    std::vector<uint32_t> bindingSlots;                // one per element
    std::vector<std::vector<int32_t>> hiddenUniforms;  // per element
};

// One resource the stage reads, in the register manager's order.
struct StageResourceBinding {
    enum Kind : int32_t {
        kSamplerUniform = 4,
        kBlockUniform = 6,
        kUniform = 7,
        kBufferResource = 19,
    };
    int32_t kind = kUniform;
    int32_t blockSlot = -1;
    const StageUniformInfo* info = nullptr;
};
using StageResourceBindingList = std::vector<StageResourceBinding>;

// A binding list with the uniform infos its entries point at.
struct StageResourceBindingSet {
    std::vector<std::unique_ptr<StageUniformInfo>> infos;
    StageResourceBindingList bindings;
};

// One image uniform of the program as a stage sees it.
struct ImageUniformStageRecord {
    int32_t declaredSlot = -1;
    int32_t currentSlot = -1;
    int32_t bindingEntry = -1;
    uint32_t formatCode = 0;
    uint8_t formatByte = 0;
};

// The surface format of an image descriptor's format code.
uint32_t ImageDescriptorSurfaceFormat(uint32_t formatCode);

// What an instance needs besides its kernel and its bindings.
struct StageInstanceSetup {
    uint32_t stageIndex = 0;
    // The default uniform block's constant-buffer slot of the stage.
    int32_t defaultBlockSlot = -1;
    // Word offset of the stage's region in the push-constant area.
    uint32_t pushRegionWord = 0;
};

class StageInstance {
  public:
    // An empty instance (what a program binary load fills).
    StageInstance(const void* context, ShaderSetObject* owner);
    virtual ~StageInstance();
    StageInstance(const StageInstance&) = delete;
    StageInstance& operator=(const StageInstance&) = delete;

    // Takes the kernel (its reference passes to the instance) and lays out
    // the constants of the bindings: 0, or 6 when the constant storage the
    // slots need cannot be allocated.
    int32_t InitFromKernel(ShaderStageKernel* kernel, const StageResourceBindingList& bindings,
                           const StageInstanceSetup& setup);
    int32_t AddConstantSlots(const StageResourceBinding& binding, const StageUniformInfo& info);
    // The constant storage of the slots (none without slot indices or a
    // size, or when already made): false when out of memory.
    bool AllocateConstantStorage();
    // Points every slot at its push-constant words (from the stage's region
    // word) or its vec4 in the constant storage.
    void PlaceConstantSlots(uint32_t pushRegionWord);
    void AddSamplerEntries(const StageUniformInfo& info);
    // The slot of a uniform index's element (element = array element x
    // columns + column), or null.
    ConstantSlot* FindConstantSlot(uint32_t uniformIndex, uint32_t element);

    // Copies the bound values into the push-constant area (words from the
    // vertex region's start) and the constant storage; the stage's
    // constant-dirty bit when a register was written, else 0. Sets
    // `constantsChanged` when the storage was written.
    uint32_t PushConstants(uint32_t* area, size_t areaWords);
    // Appends the constant storage to the context's upload ring when it
    // changed or the ring moved to other storage since the last upload: 0
    // when done or nothing to do, 8 when the upload failed.
    int32_t UploadConstantStorage(ConstantUploadRing* ring, GpuResourceContext* context);
    // Whether the next upload into the ring appends the constant storage.
    bool NeedsConstantUpload(const ConstantUploadRing* ring) const;
    // Gathers the selected subroutine indices: false when the stage has
    // more subroutine uniforms than the table holds.
    bool GatherSubroutineSelections(uint32_t* selections, uint32_t* count) const;
    // Records the current variant's image descriptors and gives each image
    // uniform the stage uses its binding-table entry: 1, or 0 without a
    // compiled variant.
    int32_t BindImageDescriptors();
    // The stage's constant-dirty bit of the hardware context.
    uint32_t ConstantDirtyBit() const;

    // Shared by the contexts' stage slots: atomic.
    std::atomic<int32_t> references{1};
    const void* ownerContext = nullptr;
    ShaderContainerHandle* kernel = nullptr;   // without a stage kernel: the container
    ShaderStageKernel* stageKernel = nullptr;  // one reference
    // The hardware side's kernel made from the stage kernel's current
    // variant (one reference), and the variant it was made from.
    StageKernel* hwKernel = nullptr;
    const void* hwKernelVariant = nullptr;
    uint32_t stage = 0;  // GLSL stage index 0-5
    ShaderSetObject* owner = nullptr;
    uint8_t active = 0;

    uint32_t programType = 0;
    uint32_t constantStorageSize = 0;
    uint8_t* constantStorage = nullptr;
    uint8_t blocksNeedBinding = 0;
    uint8_t atomicCountersNeedBinding = 0;
    uint8_t storageBuffersNeedBinding = 0;
    SamplerEntryTable samplerEntries;
    uint32_t samplerEntryEnd = 0;
    const VariantSlotEntry* imageDescriptors = nullptr;
    uint32_t imageDescriptorCount = 0;
    // The program's subroutine uniforms of the stage: each its selected
    // index. Null or empty: none.
    const std::vector<const int32_t*>* subroutineUniforms = nullptr;
    // The selections of the program's subroutine uniforms of the stage,
    // when the instance gathered them itself.
    std::vector<const int32_t*> ownSubroutineUniforms;
    // The program's image uniforms as this stage sees them, and the
    // manager's first descriptor index of the stage.
    ImageUniformStageRecord* imageUniforms = nullptr;
    uint32_t imageUniformCount = 0;
    uint32_t imageBaseIndex = 0;
    uint8_t constantsChanged = 0;
    uint32_t uploadGeneration = 0;
    const void* uploadBuffer = nullptr;
    uint32_t uploadOffset = 0;
    uint32_t nextConstantRegister = 0;
    uint8_t* constantStorageBlock = nullptr;
    GpuResource* subroutineBuffer = nullptr;
    uint8_t subroutineBufferMapped = 0;
    std::vector<int32_t> builtinSlotIndex;
    std::vector<int32_t> programSlotIndex;
    std::vector<ConstantSlot> constantSlots;
    // The kernel result the uniform records were last bound for (bound
    // once `recordsBound` is set): another variant rebinds them.
    const void* boundVariant = nullptr;
    uint8_t recordsBound = 0;
    int32_t atomicCounterBufferCount = -1;
    uint32_t storageBufferCount = 0;
};

// Drops an instance's reference on its hardware kernel, which from then on
// makes no new variants (the code it copies goes with the stage kernel).
void RetireHwKernel(StageKernel** kernel);

// The back end's program type of a GLSL stage index (0 vertex, 1
// geometry, 2 fragment, 3 and 4 tessellation, 5 compute); 6 outside.
uint32_t ProgramTypeOfStage(uint32_t stageIndex);
