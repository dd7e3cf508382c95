#include "hw/stage_kernel.h"

#include <algorithm>
#include <new>

#include "gl/core/gl_context.h"
#include "hw/batch_buffer.h"
#include "hw/command_encoders.h"
#include "hw/hw_context.h"
#include "hw/hw_emit.h"
#include "os/allocation.h"
#include "os/gpu_resource.h"

namespace {

uint32_t Bits(uint32_t value, int low, int count) {
    return (value & ((1u << count) - 1)) << low;
}

uint32_t Clamp63(uint32_t value, uint32_t lowest) {
    return std::clamp<uint32_t>(value, lowest, 63);
}

int CompareBytes(const void* a, const void* b, size_t n) {
    return n == 0 ? 0 : std::memcmp(a, b, n);
}

// The stage's entry-buffer pairs of the configurations that use it.
void ComputeEntries(const HwStateShadow* shadow, HwStage stage, uint32_t size,
                    uint32_t entries[4][2]) {
    std::memset(entries, 0, sizeof(uint32_t) * 8);
    if (size == 0 || shadow == nullptr) return;
    // Share column and limit row of the stage.
    int column = 0;
    int limitRow = 0;
    int configCount = 2;
    const int* configs = nullptr;
    static constexpr int kAll[4] = {0, 1, 2, 3};
    static constexpr int kTess[2] = {2, 3};
    static constexpr int kGeometry[2] = {1, 3};
    if (stage == kHwStageVertex) {
        configs = kAll, configCount = 4;
    } else if (stage == kHwStageTessControl) {
        column = 1, limitRow = 1, configs = kTess;
    } else if (stage == kHwStageTessEval) {
        column = 2, limitRow = 2, configs = kTess;
    } else {
        column = 3, limitRow = 3, configs = kGeometry;
    }
    // Limits: words 2-5 vertex, 6-9 tessellation control, 10-13
    // tessellation evaluation, 14-17 geometry (entry size, min, max, 1).
    const uint32_t minimum = shadow->entryBufferLimits[2 + limitRow * 4 + 1];
    const uint32_t maximum = shadow->entryBufferLimits[2 + limitRow * 4 + 2];
    for (int i = 0; i < configCount; ++i) {
        const int config = configs[i];
        const uint32_t share = shadow->entryBufferShares[config * 4 + column];
        uint32_t count = share * 128 / size;
        count = std::max(count, minimum);
        count = std::min(count, maximum);
        if (size <= 8) count &= ~7u;
        entries[config][0] = size;
        entries[config][1] = count;
    }
}

}  // namespace

StageVariant* CreateStageVariant() {
    void* block = AllocateMemoryNoThrow(sizeof(StageVariant), kNoThrow);
    return block != nullptr ? new (block) StageVariant{} : nullptr;
}

void ReleaseStageVariant(StageVariant* variant) {
    if (variant == nullptr) return;
    if (variant->borrowed == 0) {
        GpuResource::ReleaseAndDelete(variant->code, nullptr, &variant->code);
        GpuResource::ReleaseAndDelete(variant->scratch, nullptr, &variant->scratch);
    }
    variant->~StageVariant();
    FreeMemory(variant);
}

void BuildTessControlCommand(const CompiledStageProgram& p, uint32_t c[8]) {
    std::memset(c, 0, 32);
    std::memcpy(c, CommandTemplates().tessControlStage,
                sizeof(CommandTemplates().tessControlStage));
    c[1] = Bits(p.threadCount, 0, 7) | Bits(p.values[2], 27, 3);
    c[2] = Bits(p.values[3] - 1, 0, 8) | (1u << 29) | (p.code != nullptr ? 1u << 31 : 0);
    c[4] = ScratchSizeCode(p.scratchSize);
    c[5] = Bits(std::min<uint32_t>(p.values[10], 63), 4, 6) | Bits(Clamp63(p.values[9], 1), 11, 6) |
           Bits(p.values[8], 19, 5) | Bits(p.values[7], 24, 1) | Bits(p.values[6], 27, 1);
    c[6] = 0x040;
}

void BuildTessEvalCommands(const CompiledStageProgram& p, uint32_t c[8], uint32_t t[4]) {
    std::memset(c, 0, 32);
    std::memcpy(c, CommandTemplates().tessEvalStage, sizeof(CommandTemplates().tessEvalStage));
    c[2] = Bits(p.values[3], 27, 3) | Bits(p.values[2], 31, 1);
    c[3] = ScratchSizeCode(p.scratchSize);
    c[4] = Bits(std::min<uint32_t>(p.values[7], 63), 4, 6) | Bits(Clamp63(p.values[6], 1), 11, 7) |
           Bits(p.values[5], 20, 5);
    c[5] = (p.code != nullptr ? 1u : 0u) | Bits(p.values[10], 1, 1) | Bits(p.values[9], 2, 1) |
           (1u << 10) | Bits(p.threadCount, 25, 7);
    static constexpr uint32_t kT2[4] = {0, 0, 1, 2};
    std::memcpy(t, CommandTemplates().tessellator, sizeof(CommandTemplates().tessellator));
    t[1] = 1u | Bits(p.tessellator[1], 4, 2) | Bits(p.tessellator[3], 8, 2) |
           Bits(kT2[p.tessellator[2] & 3], 12, 2);
}

void BuildGeometryCommand(const CompiledStageProgram& p, uint32_t c[8]) {
    const uint32_t* g = p.values;
    std::memset(c, 0, 32);
    std::memcpy(c, CommandTemplates().geometryStage, sizeof(CommandTemplates().geometryStage));
    c[2] = Bits(g[3], 18, 8) | Bits(g[2], 27, 3) | Bits(g[1], 31, 1);
    c[3] = ScratchSizeCode(p.scratchSize);
    // Every field of dword 4 is the program's, the template's default
    // (bit 17) included.
    c[4] = Bits(g[10], 0, 4) | Bits(std::min<uint32_t>(g[9], 63), 4, 6) | Bits(g[8], 10, 1) |
           Bits(Clamp63(g[7], 1), 11, 6) | Bits(g[6], 17, 6) | Bits(g[5] - 1, 23, 6);
    c[5] = 1u | Bits(g[18], 1, 1) | Bits(g[17], 2, 1) | Bits(g[16], 4, 1) | (1u << 10) |
           Bits(g[15], 11, 2) | Bits(g[14] - 1, 15, 5) | Bits(g[13], 20, 4) | Bits(g[12], 24, 1) |
           Bits(p.threadCount, 25, 7);
}

bool HwVariantKeyLess::operator()(const HwVariantKey& a, const HwVariantKey& b) const {
    const uint32_t ha = static_cast<uint32_t>(a.head);
    const uint32_t hb = static_cast<uint32_t>(b.head);
    if (ha != hb) return ha < hb;
    int c = 0;
    switch (stage) {
        case kHwStageVertex:
            if ((ha & 0x10) != 0 &&
                (c = CompareBytes(a.textureUnits, b.textureUnits, significantTextureBytes)) != 0) {
                return c < 0;
            }
            if ((ha & 0x20) != 0 && a.extra != b.extra) return a.extra < b.extra;
            if ((ha & 0x02) != 0) return CompareBytes(a.attributes, b.attributes, 16) < 0;
            return false;
        case kHwStageTessControl:
            return (ha & (1u << 9)) != 0 && CompareBytes(a.inputs, b.inputs, 32) < 0;
        case kHwStageTessEval:
            if ((ha & (1u << 7)) != 0 && (c = CompareBytes(a.inputs, b.inputs, 32)) != 0) {
                return c < 0;
            }
            return (ha & (1u << 8)) != 0 && a.extra < b.extra;
        default:  // geometry
            if ((ha & (1u << 1)) != 0 && (c = CompareBytes(a.inputs, b.inputs, 32)) != 0) {
                return c < 0;
            }
            return (ha & (1u << 2)) != 0 && a.extra < b.extra;
    }
}

uint32_t ScratchSizeCode(uint32_t bytes) {
    if (bytes < 2048) return 0;
    uint32_t code = 0;
    for (uint32_t units = bytes / 1024; units > 1; units >>= 1) ++code;
    return code & 0xF;
}

StageKernel* StageKernel::Create(HwStage stage) {
    void* block = AllocateMemoryNoThrow(sizeof(StageKernel), kNoThrow);
    if (block == nullptr) return nullptr;
    auto* kernel = new (block) StageKernel{};
    kernel->references = 1;
    kernel->stage = stage;
    kernel->variants =
        std::map<HwVariantKey, StageVariant*, HwVariantKeyLess>(HwVariantKeyLess{stage, 32});
    return kernel;
}

void StageKernel::AddReference(StageKernel* kernel) {
    if (kernel != nullptr) ++kernel->references;
}

void StageKernel::Release(StageKernel* kernel, GLContext* /*context*/) {
    if (kernel == nullptr || --kernel->references > 0) return;
    for (auto& entry : kernel->variants) ReleaseStageVariant(entry.second);
    for (auto& entry : kernel->fragmentVariants) ReleaseStageVariant(entry.second);
    kernel->~StageKernel();
    FreeMemory(kernel);
}

namespace {

// Fragment key byte 4 bit 5: the first 16-byte block is compared, and the
// variant's extra binding slots serve the binding tables.
constexpr uint64_t kFragmentBlock1Compared = uint64_t{1} << 37;
constexpr uint64_t kFragmentOverrideBit = uint64_t{1} << 4;
// Head bit 36: the draw-buffer byte (`single`) is part of the key.
constexpr uint64_t kFragmentDrawBufferBit = uint64_t{1} << 36;

// The fragment properties a new variant takes from its kernel: property 11
// from the mode word, property 10 cleared when the kernel asks.
void ApplyKernelProperties(const StageKernel* kernel, CompiledStageProgram* program) {
    switch (kernel->modeWord) {
        case 7:
            program->properties[11] = 0;
            break;
        case 8:
            program->properties[11] = 2;
            break;
        case 9:
            program->properties[11] = 3;
            break;
        case 10:
            program->properties[11] = 1;
            break;
        default:
            break;
    }
    if (kernel->clearProperty10 != 0) program->properties[10] = 0;
}

// The fast check: the current variant serves the key when the parts the
// key's flags select are equal, the texture-unit entries (the swizzles of a
// fragment key) only as far as the program's units reach.
bool CurrentServes(const StageKernel* kernel, const HwVariantKey& key) {
    const StageVariant* current = kernel->current;
    if (current == nullptr) return false;
    const uint32_t prefix = std::min<uint32_t>(32, 2 * kernel->info.textureUnitCount);
    const HwVariantKeyLess less{kernel->stage, prefix};
    return !less(current->key, key) && !less(key, current->key);
}
bool CurrentServes(const StageKernel* kernel, const VariantKey& key) {
    const StageVariant* current = kernel->current;
    return current != nullptr &&
           SameVariantKeyForSamplers(current->fragmentKey, key, kernel->info.textureUnitCount);
}

void StoreKey(StageVariant* variant, const HwVariantKey& key) {
    variant->key = key;
}
void StoreKey(StageVariant* variant, const VariantKey& key) {
    variant->fragmentKey = key;
}

// The variant of the key in the stage's map: the current one when it
// serves the key, else the one found, else a new one made from the
// kernel's program record and prepared (`inserted` set). Null without
// memory.
template <class Map, class Key>
StageVariant* FindOrMakeVariant(StageKernel* kernel, GLContext* context, Map& map, const Key& key,
                                bool* inserted) {
    StageVariant* variant = nullptr;
    if (CurrentServes(kernel, key)) {
        variant = kernel->current;
    } else if (auto found = map.find(key); found != map.end()) {
        variant = found->second;
    } else {
        variant = CreateStageVariant();
        if (variant == nullptr) return nullptr;
        StoreKey(variant, key);
        map.emplace(key, variant);
        if (kernel->first == nullptr) kernel->first = variant;
        *inserted = true;
        if (kernel->compileFails == 0) variant->program = kernel->program;
        if (kernel->stage == kHwStageFragment) {
            FinishFragmentVariant(context, kernel, variant, kernel->compileFails == 0);
        } else {
            if (kernel->compileFails == 0) variant->holder = &variant->program;
            variant->ready =
                variant->holder != nullptr && PrepareVariantForHardware(context, kernel, variant)
                    ? 1
                    : 0;
        }
        kernel->usable = variant->ready;
    }
    kernel->current = variant;
    return variant;
}

// The fragment variant of the key in the back-end kernel's map: the current
// one when the key is the last selection's, else the finder's; a variant
// widens the kernel's staging area and binding table to its own.
StageVariant* FindSourceVariant(StageKernel* kernel, GLContext* context, const VariantKey& key,
                                bool* inserted) {
    if (kernel->current != nullptr &&
        SameVariantKeyForSamplers(kernel->selectedKey, key, kernel->info.textureUnitCount)) {
        return kernel->current;
    }
    StageVariant* variant = kernel->findVariant(kernel, context, key, inserted);
    kernel->current = variant;
    kernel->selectedKey = key;
    kernel->usable = variant != nullptr ? variant->ready : 0;
    if (variant == nullptr) return nullptr;
    kernel->info.pushConstantUnits =
        std::max(kernel->info.pushConstantUnits, variant->pushConstantUnits);
    kernel->info.bindingTableEntries =
        std::max(kernel->info.bindingTableEntries, variant->program.fragment.bindingTableEntries);
    kernel->info.samplerStateCount =
        std::max(kernel->info.samplerStateCount, variant->program.fragment.samplerStateCount);
    return variant;
}

}  // namespace

void CompleteFogCoordinateKey(const StageProgramInfo& fragment, const StageProgramInfo* previous,
                              uint64_t* head) {
    constexpr uint64_t kFogInUse = uint64_t{1} << 5;
    constexpr uint64_t kEvaluation = uint64_t{3} << 8;
    constexpr uint64_t kInterpolated = uint64_t{2} << 8;
    if ((*head & kFogInUse) == 0 || (*head & kEvaluation) != kInterpolated) return;
    const StageProgramInfo* from = &fragment;
    if (fragment.hasFogCoordinate == 0) {
        if (previous == nullptr || previous->hasFogCoordinate == 0) return;
        from = previous;
        *head = (*head & ~(uint64_t{0xF} << 17)) | uint64_t{3} << 17;
    }
    *head = (*head & ~(uint64_t{0x7F} << 10)) |
            uint64_t{from->fogCoordinateRegister & 0x1Fu} << 10 |
            uint64_t{from->fogCoordinateComponent & 3u} << 15;
}

bool HwContext::ApplyStageOutputReadRange(uint32_t* target, const StageProgramInfo& kernel,
                                          const StageProgramInfo* fallback, bool skip) {
    constexpr uint32_t kLength = 0x1Fu << 10;  // byte 1 bits 2-6
    constexpr uint32_t kMode = 3u << 15;
    constexpr uint32_t kMarker = 0xFu << 17;  // byte 2 bits 1-4
    if (kernel.hasReadRange != 0) {
        *target = (*target & ~(kLength | kMode)) | Bits(kernel.readLength, 10, 5) |
                  Bits(kernel.readMode, 15, 2);
        return true;
    }
    if (skip || fallback == nullptr) return false;
    const uint32_t length = fallback->readLength != 0 ? fallback->readLength + 1u : 0u;
    *target = (*target & ~(kLength | kMode | kMarker)) | Bits(fallback->readMode, 15, 2) |
              Bits(length, 10, 5) | Bits(3, 17, 4);
    return false;
}

StageVariant* StageKernel::Select(StageKernel* kernel, GLContext* context,
                                  const VariantKey& given, bool* inserted,
                                  bool withoutPreviousStage) {
    *inserted = false;
    VariantKey key = given;
    HwContext* hw = &context->device.hw;
    const StageKernel* previous = withoutPreviousStage ? nullptr : LastPreRasterKernel(hw);
    const StageProgramInfo* before = previous != nullptr ? &previous->info : nullptr;
    uint64_t head = VariantKeyHead(key);
    // Auxiliary constants wanted with interpolated evaluation: the read
    // range of the fragment inputs, the previous stage's as fallback.
    if ((head & (uint64_t{1} << 5)) != 0 && ((head >> 8) & 3) == 2) {
        HwContext::ApplyStageOutputReadRange(&hw->outputDescription.words[0], kernel->info, before,
                                             before == nullptr);
    }
    CompleteFogCoordinateKey(kernel->info, before, &head);
    const bool overrideOn = kernel->useOverride != 0 && hw->overrideFlag != 0;
    head = (head & ~kFragmentOverrideBit) | (overrideOn ? kFragmentOverrideBit : 0);
    // The draw-buffer byte takes part only for a kernel whose one colour
    // goes to every draw buffer.
    const bool buffers = kernel->keysDrawBuffers != 0;
    head = (head & ~kFragmentDrawBufferBit) | (buffers ? kFragmentDrawBufferBit : 0);
    SetVariantKeyHead(&key, head);
    if (!buffers) key.bytes[kVariantKeyDrawBuffers] = 0;
    StageVariant* variant =
        kernel->findVariant != nullptr
            ? FindSourceVariant(kernel, context, key, inserted)
            : FindOrMakeVariant(kernel, context, kernel->fragmentVariants, key, inserted);
    if (variant != nullptr && kernel->usable != 0 && variant->holder != nullptr &&
        (head & kFragmentBlock1Compared) != 0) {
        std::memcpy(kernel->info.extraBindingSlots, variant->holder->extraBindingSlots,
                    sizeof(kernel->info.extraBindingSlots));
    }
    return variant;
}

StageVariant* StageKernel::Select(StageKernel* kernel, GLContext* context,
                                  const HwVariantKey& key, bool* inserted) {
    *inserted = false;
    return FindOrMakeVariant(kernel, context, kernel->variants, key, inserted);
}

void StageKernel::ForgetSourceBuffers(StageKernel* kernel) {
    kernel->sourceCode = nullptr;
    kernel->sourceScratch = nullptr;
    // The variants of a back-end source go with its records.
    if (kernel->findVariant != nullptr) {
        kernel->current = nullptr;
        kernel->usable = 0;
    }
    kernel->findVariant = nullptr;
    kernel->variantSource = nullptr;
    const auto forget = [](StageVariant* variant) {
        if (variant->borrowed == 0) return;
        variant->code = nullptr;
        variant->scratch = nullptr;
    };
    for (auto& entry : kernel->variants) forget(entry.second);
    for (auto& entry : kernel->fragmentVariants) forget(entry.second);
}

void BuildFragmentStageCommand(const CompiledStageProgram& p, bool threadLimit,
                               uint32_t command[8]) {
    const FragmentStageFields& f = p.fragment;
    std::memcpy(command, CommandTemplates().pixelStage, sizeof(CommandTemplates().pixelStage));
    const uint32_t threads = threadLimit ? std::min<uint32_t>(p.threadCount, 7) : p.threadCount;
    command[1] = f.offsets[0];
    command[2] |= Bits(f.bindingTableEntries, 18, 8) | Bits(f.samplerCount, 27, 3) |
                  Bits(f.singleProgramFlow, 31, 1);
    command[3] = ScratchSizeCode(p.scratchSize);
    // The thread count (bits 24-31) replaces the template's default.
    command[4] = Bits(f.enabled[0] != 0, 0, 1) | Bits(f.enabled[1] != 0, 1, 1) |
                 Bits(f.enabled[2] != 0, 2, 1) | Bits(f.positionOffset, 3, 2) |
                 Bits(f.flag9, 9, 1) | Bits(f.flag10, 10, 1) | Bits(threads, 24, 8);
    command[5] = Bits(f.start[2], 0, 7) | Bits(f.start[1], 8, 7) | Bits(f.start[0], 16, 7);
    command[6] = f.offsets[1];
    command[7] = f.offsets[2];
}

bool PrepareVariantForHardware(GLContext* context, StageKernel* kernel, StageVariant* variant) {
    BatchBuffer* batch = &context->device.batch;
    const CompiledStageProgram& p = variant->program;
    if (variant->borrowed == 0 && kernel->sourceCode != nullptr) {
        // The compiled variant uploaded the code (and scratch) already.
        variant->borrowed = 1;
        variant->code = kernel->sourceCode;
        variant->scratch = kernel->sourceScratch;
    }
    if (variant->borrowed != 0) {
        if (variant->code == nullptr || (p.scratchSize != 0 && variant->scratch == nullptr))
            return false;
    } else if (p.code != nullptr && p.codeSize != 0 &&
               !CreateInitializedGpuBuffer(&variant->code, batch, p.codeSize, p.code)) {
        return false;
    }
    // A compute variant sizes its scratch buffer with its descriptor.
    if (kernel->stage == kHwStageCompute) return BuildComputeDescriptor(context, variant);
    if (p.scratchSize != 0 && variant->borrowed == 0 &&
        !CreateInitializedGpuBuffer(&variant->scratch, batch, p.scratchSize * (p.threadCount + 1),
                                    nullptr)) {
        return false;
    }
    const HwStateShadow* shadow = context->device.hw.shadow;
    switch (kernel->stage) {
        case kHwStageVertex:
            std::memcpy(variant->command, p.command, 24);
            variant->command[0] = CommandTemplates().vertexStage[0];
            variant->command[3] = (variant->command[3] & ~0xFu) | ScratchSizeCode(p.scratchSize);
            ComputeEntries(shadow, kHwStageVertex, p.entries[0][0] != 0 ? p.entries[0][0] : 2,
                           variant->entries);
            break;
        case kHwStageFragment:
            BuildFragmentStageCommand(p, batch->features.threadClamp != 0, variant->command);
            break;
        case kHwStageTessControl: {
            BuildTessControlCommand(p, variant->command);
            const uint32_t size = (p.values[11] + p.values[12] * p.values[13] + 2) / 2;
            ComputeEntries(shadow, kHwStageTessControl, size, variant->entries);
            break;
        }
        case kHwStageTessEval:
            BuildTessEvalCommands(p, variant->command, variant->tessellator);
            ComputeEntries(shadow, kHwStageTessEval, (p.values[11] + 1) / 2, variant->entries);
            break;
        case kHwStageGeometry: {
            BuildGeometryCommand(p, variant->command);
            uint32_t size = (p.values[13] + (p.values[5] * p.values[20] + 1) / 2 + 1) / 2;
            if (size == 5) size = 6;
            ComputeEntries(shadow, kHwStageGeometry, size, variant->entries);
            break;
        }
        default:
            break;
    }
    return true;
}

bool FinishFragmentVariant(GLContext* context, StageKernel* kernel, StageVariant* variant,
                           bool filled) {
    if (filled) {
        ApplyKernelProperties(kernel, &variant->program);
        variant->holder = &variant->program;
    }
    variant->ready =
        filled && PrepareVariantForHardware(context, kernel, variant) ? 1 : 0;
    return variant->ready != 0;
}

StageKernel* CreateBuiltInStageKernel(HwStage stage) {
    // An end-of-thread send: the kernels of the built-in stages write nothing.
    static const uint8_t kCode[64] = {0x31, 0x00, 0x60, 0x07, 0x00, 0x00, 0x00, 0x00,
                                      0x7F, 0x0F, 0x00, 0x00, 0x00, 0x00, 0x00, 0x82};
    StageKernel* kernel = StageKernel::Create(stage);
    if (kernel == nullptr) return nullptr;
    kernel->program.code = kCode;
    kernel->program.codeSize = sizeof(kCode);
    kernel->program.threadCount = 15;
    kernel->info.bindingTableEntries = stage == kHwStageFragment ? 40 : 16;
    // The clip words of the context's initial clip-stage image.
    kernel->clipWordA = 0x00150400;
    if (stage == kHwStageVertex) {
        kernel->info.attributeCount = 1;
        kernel->program.command[2] = 0x00000000;
        // Its two inputs (position and colour) in one register pair from r1.
        kernel->program.command[4] = 1u << 20 | 1u << 11;
        kernel->program.command[5] = 0x00000001;  // enable
    }
    if (stage == kHwStageFragment) {
        // An ordinary 8-pixel dispatch of kernel slot 0 (no fast clear or
        // resolve), its payload the two header registers.
        kernel->program.fragment.enabled[0] = 1;
        kernel->program.fragment.start[0] = 2;
    }
    return kernel;
}
