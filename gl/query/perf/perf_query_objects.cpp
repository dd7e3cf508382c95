#include "gl/query/perf/perf_query_objects.h"

#include <cstring>
#include <new>

#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/meta/context_resource_access.h"
#include "gl/meta/mapped_gpu_buffer.h"
#include "gl/query/perf/metrics_state.h"
#include "gl/query/perf/perf_query_sampling.h"
#include "gl/query/perf_counter_sets.h"
#include "hw/batch_buffer.h"
#include "hw/hw_context.h"
#include "os/allocation.h"
#include "os/gpu_resource.h"
#include "os/os_device.h"

namespace {

PerfQueryProcessState g_process;

void ReleasePerfQueryFromNamespace(GLContext* context, void* object) {
    ReleaseInstance(context, static_cast<PerfQueryInstance*>(object));
}

char** InstanceLabelSlot(void* object) {
    return &static_cast<PerfQueryInstance*>(object)->label;
}

void ReleaseMapped(GLContext* context, GpuResource** resource) {
    if (*resource == nullptr) return;
    ContextResourceAccess access(context);
    (*resource)->Unmap();
    GpuResource::ReleaseAndDelete(*resource, &access, resource);
}

// The last sampling object is gone: the counters go off, programmed clock
// gating is put back and the register save buffer goes.
void FinishPerfQueries(GLContext* context) {
    OsDevice::SetPerfQueryMode(context->device.device, false);
    if (g_process.clockGatingProgrammed != 0) {
        BatchBuffer* batch = &context->device.batch;
        const uint64_t bytes = uint64_t{12} * g_process.programmedCount + 4116;
        if (BatchBuffer::FreeRelocations(batch) <= 16 ||
            uint64_t{BatchBuffer::WriteOffset(batch)} + bytes >= batch->commandAreaSize) {
            HwContext::SubmitBatch(&context->device.hw, context);
        }
        RestoreClockGatingRegisters(context);
    }
    ReleaseMapped(context, &g_process.saveBuffer);
    g_process.saveCpu = nullptr;
}

// The device class code of a core-configuration code.
uint32_t DeviceClassOfCode(uint32_t code) {
    switch (code) {
        case 3:
        case 16:
            return 3;
        case 4:
        case 12:
        case 18:
            return 2;
        case 8:
        case 9:
            return 15;
        case 10:
            return 5;
        default:
            return 1;
    }
}

void FetchDeviceParameters(GLContext* context) {
    PerformanceQueryRegistry* sets = context->device.perfRegistry;
    if (sets == nullptr) return;
    if (sets->threadsPerCore != 0 && sets->coreCount != 0 && sets->deviceClass != 0) return;
    uint32_t cores = 0, threads = 0, code = 255;
    QueryMetricsDeviceParameters(&cores, &threads, &code);
    sets->threadsPerCore = threads;
    sets->coreCount = cores;
    sets->deviceClass = DeviceClassOfCode(code);
}

void FreeInstance(PerfQueryInstance* instance) {
    FreeMemory(instance->label);
    FreeMemory(instance);
}

uint32_t SnapshotSize(uint32_t kind) {
    return kind == 1 ? 184 : kind == 2 ? 704 : 8;
}

}  // namespace

PerfQueryProcessState& GetPerfQueryProcessState() {
    return g_process;
}

bool GetPerfSetKindAndGroup(uint32_t queryId, uint32_t* kind, int32_t* group) {
    struct Row {
        uint32_t id;
        int32_t group;
    };
    static constexpr Row kGroups[] = {
        {0x102, 5}, {0x204, 1},      {0x205, 1},      {0x206, 3},      {0x207, 4},      {0x208, 1},
        {0x209, 3}, {0x20A, 1},      {0x20B, 4},      {0x20C, 1},      {0x20D, 3},      {0x301, 5},
        {0x302, 5}, {0x80000106, 5}, {0x80000203, 0}, {0x80000204, 1}, {0x80000205, 2},
    };
    for (const Row& row : kGroups) {
        if (row.id != queryId) continue;
        *kind = (queryId & 0x7FFFFFFF) >> 8;
        *group = row.group;
        return true;
    }
    return false;
}

uint32_t InstanceLimit(uint32_t queryId) {
    return CounterSetInstanceLimit(static_cast<int32_t>(queryId));
}

const ObjectNamespaceKind& PerfQueryNamespaceKind() {
    static constexpr ObjectNamespaceKind kind = {ReleasePerfQueryFromNamespace, InstanceLabelSlot};
    return kind;
}

bool InitPerfQueryObject(PerfQueryObject* object, GLContext* context, uint32_t queryId) {
    const bool first = g_process.live[6] == 0;
    if (first) {
        OsDevice::SetPerfQueryMode(context->device.device, true);
        RefreshMetricsState();
        g_process.saveCpu = static_cast<uint8_t*>(
            CreateMappedGpuBuffer(context, &g_process.saveBuffer, kRegisterSaveBufferSize));
    }
    auto fail = [&](GLenum error) {
        if (first) FinishPerfQueries(context);
        RecordGLError(context, error);
        return false;
    };
    if ((queryId & 0x80000000u) != 0 && !CheckRawQueryPermission(nullptr, 0)) {
        return fail(GL_INVALID_VALUE);
    }
    std::memset(object->rawResult, 0, sizeof(object->rawResult));
    object->queryId = queryId;
    uint32_t kind = 0, counters = 0, dataSize = 0;
    int32_t group = kPerfGroupNone;
    if (!GetPerfSetKindAndGroup(queryId, &kind, &group) ||
        !GetCounterSetSize(static_cast<int32_t>(queryId), &dataSize, &counters)) {
        return fail(GL_INVALID_VALUE);
    }
    object->dataSize = dataSize;
    object->group = group;
    if (static_cast<uint32_t>(g_process.live[group]) >= InstanceLimit(queryId)) {
        return fail(GL_OUT_OF_MEMORY);
    }
    object->kind = kind;
    const uint32_t size = SnapshotSize(kind);
    if (object->snapshotCpu == nullptr) {
        object->snapshotCpu =
            static_cast<uint8_t*>(CreateMappedGpuBuffer(context, &object->snapshot, size));
    }
    if (object->snapshotCpu == nullptr) return fail(GL_OUT_OF_MEMORY);
    std::memset(object->snapshotCpu, 0xFF, size);
    if (kind == 2) {
        GetMetricSetConfiguration(static_cast<uint32_t>(group), &object->configuration);
        CreateReportList(&object->reportList);
    }
    ++g_process.live[group];
    ++g_process.live[6];
    FetchDeviceParameters(context);
    return true;
}

void ReleasePerfQueryObject(PerfQueryObject* object, GLContext* context) {
    if (object->snapshot == nullptr) return;
    ReleaseMapped(context, &object->snapshot);
    if (object->kind == 2) ReleaseReportList(&object->reportList);
    object->reportList = nullptr;
    object->snapshotCpu = nullptr;
    --g_process.live[object->group];
    if (--g_process.live[6] == 0) FinishPerfQueries(context);
}

void* PerfQueryManager::Create(GLContext* context, uint32_t name) {
    auto* instance =
        static_cast<PerfQueryInstance*>(AllocateMemoryNoThrow(sizeof(PerfQueryInstance), kNoThrow));
    if (instance == nullptr) return nullptr;
    *instance = PerfQueryInstance{nullptr, 0, pendingQueryId, 0, name, this, 1, nullptr, nullptr};
    auto* object =
        static_cast<PerfQueryObject*>(AllocateMemoryNoThrow(sizeof(PerfQueryObject), kNoThrow));
    if (object == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return instance;
    }
    std::memset(object, 0, sizeof(*object));
    object->group = kPerfGroupNone;
    if (!InitPerfQueryObject(object, context, pendingQueryId)) {
        ReleasePerfQueryObject(object, context);
        FreeMemory(object);
        return instance;
    }
    instance->sampling = object;
    return instance;
}

void PerfQueryManager::Destroy(GLContext* /*context*/, void* object) {
    FreeInstance(static_cast<PerfQueryInstance*>(object));
}

PerfQueryInstance* LookupInstance(ObjectNamespace* ns, uint32_t handle) {
    return ns != nullptr ? static_cast<PerfQueryInstance*>(ObjectNamespace::Lookup(ns, handle))
                         : nullptr;
}

PerfQueryInstance* FindSampledInstance(PerfQueryManager* manager, GLContext* context,
                                       uint32_t handle) {
    PerfQueryInstance* instance = LookupInstance(manager->ns, handle);
    if (instance != nullptr && instance->sampling != nullptr) return instance;
    RecordGLError(context, GL_INVALID_VALUE);
    return nullptr;
}

void ReleaseInstance(GLContext* context, PerfQueryInstance* instance) {
    if (instance == nullptr || --instance->references != 0) return;
    if (instance->sampling != nullptr) {
        ReleasePerfQueryObject(instance->sampling, context);
        FreeMemory(instance->sampling);
    }
    // Not through the manager: the instance may outlive its context's one.
    FreeInstance(instance);
}

void CreatePerfQueryInstance(PerfQueryManager* manager, GLContext* context, uint32_t queryId,
                             uint32_t* handle) {
    ObjectNamespace* ns = manager->ns;
    const uint32_t name = ObjectNamespace::GenNames(ns, 1);
    *handle = name;
    if (name == 0) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    manager->pendingQueryId = queryId;
    ObjectNamespace::InsertNew(ns, context, manager, name);
    PerfQueryInstance* instance = LookupInstance(ns, name);
    if (instance == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    if (instance->sampling == nullptr) {
        ObjectNamespace::DeleteNames(ns, context, name, 1);
        *handle = 0;
        return;
    }
    manager->registry.Insert({name, name}, instance);
}

void DeletePerfQueryInstance(PerfQueryManager* manager, GLContext* context, uint32_t handle) {
    ObjectNamespace* ns = manager->ns;
    PerfQueryInstance* instance = LookupInstance(ns, handle);
    if (instance == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (instance->active != 0) EndPerfQueryWorker(manager, context, handle);
    // The registry that holds the handle is its creator's.
    PerfQueryManager* creator = instance->descriptor != nullptr ? instance->descriptor : manager;
    creator->registry.Remove({handle, handle}, nullptr);
    ObjectNamespace::DeleteNames(ns, context, handle, 1);
}

void LowerActiveSampleCounts(const PerfQueryObject* object) {
    if (object->group >= 0 && object->group < 6) --g_process.activeByGroup[object->group];
    if (object->kind < 4) --g_process.activeByKind[object->kind];
}

void RebindPerfQueryNamespace(GLContext* context) {
    auto* manager = static_cast<PerfQueryManager*>(context->perfQueryManager);
    if (manager != nullptr) manager->ns = context->secondQueries;
}

void CreatePerfQueryState(GLContext* context) {
    auto* manager =
        static_cast<PerfQueryManager*>(AllocateMemoryNoThrow(sizeof(PerfQueryManager), kNoThrow));
    if (manager != nullptr) {
        try {
            new (manager) PerfQueryManager(context->secondQueries);
        } catch (const std::bad_alloc&) {
            FreeMemory(manager);
            manager = nullptr;
        }
    }
    context->perfQueryManager = manager;
    if (context->device.perfRegistry != nullptr) context->device.perfRegistry->validated = 0;
    if (manager == nullptr) RecordGLError(context, GL_OUT_OF_MEMORY);
}

void DestroyPerfQueryState(GLContext* context) {
    auto* manager = static_cast<PerfQueryManager*>(context->perfQueryManager);
    if (manager == nullptr) return;
    DriverLockGuard lock;
    // Instances begun here lose the reference their begin took; the sample
    // is not ended on the GPU but stops counting as running, so no other
    // context meets a phantom group conflict. Instances made here outlive
    // the manager in a shared namespace and forget it.
    ObjectNamespace* ns = manager->ns;
    if (ns != nullptr) {
        // The namespace's own reference keeps every instance alive here.
        auto visit = [&](void* object) {
            auto* instance = static_cast<PerfQueryInstance*>(object);
            if (instance == nullptr) return;
            if (instance->descriptor == manager) instance->descriptor = nullptr;
            if (instance->active == 0 || instance->begunBy != manager) return;
            instance->active = 0;
            instance->begunBy = nullptr;
            PerfQueryObject* sample = instance->sampling;
            if (sample != nullptr && sample->started != 0 && sample->ended == 0) {
                LowerActiveSampleCounts(sample);
                sample->started = 0;
            }
            ReleaseInstance(context, instance);
        };
        for (uint32_t i = 0; i < ns->directSize; ++i) visit(ns->direct[i]);
        for (auto& entry : ns->objects) visit(entry.second);
    }
    manager->~PerfQueryManager();
    FreeMemory(manager);
    context->perfQueryManager = nullptr;
}
