#include "gl/meta/kernels/internal_kernel_table.h"

#include <new>

#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel.h"
#include "OpenGL/source/core/glsl/stage/stage_kernel_environment.h"
#include "dri/settings.h"
#include "gl/core/gl_context.h"
#include "gl/core/recursive_lock.h"
#include "gl/core/screen_helper.h"
#include "gl/meta/kernels/internal_kernel_skeleton.h"
#include "gl/meta/kernels/layout_kernels.h"
#include "gl/meta/kernels/multisample_kernels.h"
#include "gl/meta/kernels/sampling_kernels.h"
#include "gl/meta/kernels/uber_shader_kernel.h"
#include "os/allocation.h"

namespace {

constexpr int32_t R = 0x1903, G = 0x1904, B = 0x1905, A = 0x1906, Z = 0, O = 1;

constexpr InternalKernelId kIds[kInternalKernelCount] = {
#define INTERNAL_KERNEL(id, builder, kind, first, second, samples, has, ...) \
    {id, builder, kind, first, second, samples, has, __VA_ARGS__},
#include "gl/meta/kernels/internal_kernel_ids.inc"
#undef INTERNAL_KERNEL
};

InternalKernelTable* TableOf(GLContext* context) {
    ScreenHelper* helper = context != nullptr ? context->screenHelper : nullptr;
    return helper != nullptr ? helper->kernelTable : nullptr;
}

void DeleteKernel(InternalKernelHolder* holder) {
    if (holder->released.exchange(true)) return;
    ShaderStageKernel* kernel = holder->kernel;
    holder->kernel = nullptr;
    DestroyStageKernel(nullptr, &kernel);
}

// Drops one use; the last use of a kernel the table gave up deletes it.
void DropUse(InternalKernelHolder* holder) {
    if (holder->uses.fetch_sub(1, std::memory_order_acq_rel) == 1) DeleteKernel(holder);
}

// Takes the entry out of the table: its reference goes, and the holder
// waits on the retired list until the table is freed.
void RetireEntry(InternalKernelTable* table, int id) {
    InternalKernelHolder* holder = table->entries[id].exchange(nullptr, std::memory_order_acq_rel);
    if (holder == nullptr) return;
    holder->nextRetired = table->retired;
    table->retired = holder;
    DropUse(holder);
}

void FreeTable(ScreenHelper* helper) {
    InternalKernelTable* table = helper->kernelTable;
    if (table == nullptr) return;
    for (int id = 0; id < kInternalKernelCount; ++id) RetireEntry(table, id);
    for (InternalKernelHolder* h = table->retired; h != nullptr;) {
        InternalKernelHolder* next = h->nextRetired;
        DeleteKernel(h);
        h->~InternalKernelHolder();
        FreeMemory(h);
        h = next;
    }
    DestroyRecursiveLock(table->lock);
    table->~InternalKernelTable();
    FreeMemory(table);
    helper->kernelTable = nullptr;
}

// The id's kernel from its builder, or null where no kernel is built here.
ShaderContainerHandle* RunBuilder(int32_t id) {
    const InternalKernelId& k = kIds[id];
    switch (k.builder) {
        case kBuildSample:
            return BuildSampleKernel(k.kind, k.first != 0, k.second != 0);
        case kBuildTexelTriple:
            return BuildTexelTripleKernel(k.kind, k.first != 0);
        case kBuildTexelFetch:
            return BuildTexelFetchKernel(k.kind, k.first != 0);
        case kBuildChannelBroadcast:
            return BuildChannelBroadcastKernel(k.kind, k.first != 0);
        case kBuildDepthSample:
            return BuildDepthSampleKernel();
        case kBuildSampleCopy:
            return BuildSampleCopyKernel(k.first != 0);
        case kBuildResolve: {
            // Id 39 too: the driver has no prebuilt resolve.
            const ResolveKernelParams params{static_cast<int32_t>(k.samples), k.first,
                                             static_cast<uint8_t>(k.second & 1),
                                             static_cast<uint8_t>(k.second >> 1 & 1)};
            return BuildResolveKernel(params);
        }
        case kBuildSampleZero:
            return BuildSampleZeroKernel();
        case kBuildOffsetQuotient:
            return BuildOffsetQuotientKernel();
        case kBuildSampleInterleaveA:
            return BuildSampleInterleaveKernelA(k.samples);
        case kBuildSampleInterleaveB:
            return BuildSampleInterleaveKernelB(k.samples);
        case kBuildTileRetile:
            return BuildTileRetileKernel(k.first != 0);
        case kBuildRowInterleave:
            return BuildRowInterleaveKernel(k.first != 0, k.samples);
        case kBuildTileTranslate:
            return BuildTileTranslateKernel(k.samples, k.first != 0);
        case kBuildTileTranslateBroadcast:
            return BuildTileTranslateBroadcastKernel();
        case kBuildPixelPath:
            return BuildUberShaderKernel();
        default:
            return nullptr;
    }
}

}  // namespace

const InternalKernelId* InternalKernelIds() {
    return kIds;
}

const int32_t* InternalKernelSwizzle(int32_t id) {
    if (id < 0 || id >= kInternalKernelCount || kIds[id].hasSwizzle == 0) return nullptr;
    return kIds[id].swizzle;
}

int CreateInternalKernelTable(ScreenHelper* helper) {
    FreeTable(helper);
    void* memory = AllocateMemoryNoThrow(sizeof(InternalKernelTable), kNoThrow);
    if (memory == nullptr) return 0;
    auto* table = new (memory) InternalKernelTable();
    for (auto& entry : table->entries) entry.store(nullptr, std::memory_order_relaxed);
    table->retired = nullptr;
    table->lock = CreateRecursiveLock();
    helper->kernelTable = table;
    if (table->lock == nullptr) {
        FreeTable(helper);
        return 0;
    }
    return 1;
}

void ClearInternalKernelTable(ScreenHelper* helper) {
    InternalKernelTable* table = helper != nullptr ? helper->kernelTable : nullptr;
    if (table == nullptr) return;
    RecursiveLockGuard guard(table->lock);
    for (int id = 0; id < kInternalKernelCount; ++id) RetireEntry(table, id);
}

int DestroyInternalKernelTable(ScreenHelper* helper) {
    FreeTable(helper);
    return 1;
}

int GetInternalKernel(GLContext* context, int32_t id, FragmentKernel** kernel,
                      FragmentVariantResult** compiled, FragmentVariantRecord** state) {
    *kernel = nullptr;
    *compiled = nullptr;
    *state = nullptr;
    if (id < 0 || id >= kInternalKernelCount) return 0;
    InternalKernelTable* table = TableOf(context);
    if (table == nullptr) return 0;
    InternalKernelHolder* holder = table->entries[id].load(std::memory_order_acquire);
    int result = 1;
    if (holder == nullptr) {
        // A lock that cannot be taken refuses the build.
        if (!RecursiveLock::Take(table->lock)) return 0;
        holder = table->entries[id].load(std::memory_order_acquire);
        if (holder == nullptr) {
            result = BuildInternalKernel(context, id);
            holder = table->entries[id].load(std::memory_order_acquire);
        }
        RecursiveLock::Release(table->lock);
    }
    if (holder != nullptr) {
        *kernel = holder->kernel;
        *compiled = holder->compiled;
        *state = holder->state;
    }
    return result;
}

int BuildInternalKernel(GLContext* context, int32_t id) {
    if (id < 0 || id >= kInternalKernelCount) return 0;
    if (kIds[id].builder == kBuildNone) return 1;  // ids 56-59
    InternalKernelTable* table = TableOf(context);
    if (table == nullptr) return 0;

    VariantKey key{};
    key.bytes[0] = 3;
    if (const int32_t* swizzle = InternalKernelSwizzle(id)) SetSamplerSwizzleKey(&key, 0, swizzle);
    ShaderContainerHandle* handle = RunBuilder(id);
    if (handle == nullptr) return 0;

    StageVariantKeys keys{};
    keys.fragment = &key;
    ContextStageEnvironment environment(context, &keys);
    FragmentKernel* kernel = nullptr;
    int result = 0;
    if (CreateFragmentKernel(environment.Get(), handle, key, -1, 0, 0, 0, 0, 0, 0, nullptr,
                             &kernel) == 1 &&
        kernel != nullptr) {
        const FragmentVariantRecord* record = kernel->CurrentRecord();
        void* memory = AllocateMemoryNoThrow(sizeof(InternalKernelHolder), kNoThrow);
        if (kernel->variantReady != 0 && record != nullptr && record->result != nullptr &&
            memory != nullptr) {
            auto* holder = new (memory) InternalKernelHolder();
            holder->kernel = kernel;
            holder->compiled = record->result;
            holder->state = const_cast<FragmentVariantRecord*>(record);
            holder->uses.store(1, std::memory_order_relaxed);
            holder->released.store(false, std::memory_order_relaxed);
            holder->nextRetired = nullptr;
            // Published last: readers test the entry without the lock.
            table->entries[id].store(holder, std::memory_order_release);
            result = 1;
        } else {
            FreeMemory(memory);
            ShaderStageKernel* base = kernel;
            DestroyStageKernel(nullptr, &base);
        }
    }
    ReleaseShaderContainerHandle(handle);
    DestroyShaderContainerHandle(handle);
    return result;
}

int PrecompileInternalKernels(GLContext* context) {
    if (!GetBoolSetting(Setting::ZIV_enableEarlyBlitShadersCompilation)) return 1;
    int result = 1;
    for (int32_t id = 0; id < kInternalKernelCount && result != 0; ++id) {
        FragmentKernel* kernel = nullptr;
        FragmentVariantResult* compiled = nullptr;
        FragmentVariantRecord* state = nullptr;
        result = GetInternalKernel(context, id, &kernel, &compiled, &state);
    }
    return result;
}

InternalKernelHolder* AcquireInternalKernel(GLContext* context, int32_t id) {
    InternalKernelTable* table = TableOf(context);
    if (table == nullptr || id < 0 || id >= kInternalKernelCount) return nullptr;
    InternalKernelHolder* holder = table->entries[id].load(std::memory_order_acquire);
    if (holder == nullptr) return nullptr;
    // A holder whose uses already reached 0 has been given up: its kernel
    // is gone or going.
    int32_t uses = holder->uses.load(std::memory_order_acquire);
    do {
        if (uses == 0) return nullptr;
    } while (!holder->uses.compare_exchange_weak(uses, uses + 1, std::memory_order_acq_rel));
    return holder;
}

void ReleaseInternalKernel(InternalKernelHolder* holder) {
    if (holder != nullptr) DropUse(holder);
}
