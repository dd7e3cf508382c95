#include "gl/query/perf/perf_query_entry_points.h"

#include <cstring>

#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/core/recursive_lock.h"
#include "gl/query/perf/metrics_configuration.h"
#include "gl/query/perf/perf_counter_descriptors.h"
#include "gl/query/perf/perf_query_objects.h"
#include "gl/query/perf/perf_query_read.h"
#include "gl/query/perf/perf_query_sampling.h"
#include "gl/query/perf_counter_sets.h"
#include "gl/state/state_entry.h"

namespace {

// Extension-table index of the performance-query extension.
constexpr int kPerfQueriesExtension = 108;

// The current context when it offers the extension (else GL_INVALID_OPERATION).
GLContext* ExtensionContext() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return nullptr;
    if (context->extensionEnables[kPerfQueriesExtension] == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return nullptr;
    }
    return context;
}

// The context's table after its replacement step; null without one.
PerformanceQueryRegistry* CounterSets(GLContext* context) {
    PerformanceQueryRegistry* sets = context->device.perfRegistry;
    if (sets != nullptr) ValidateCounterSets(sets, context->device.device);
    return sets;
}

// The table index of a listed id (not 0, one of the 16 entries), or -1.
int ListedIndex(const PerformanceQueryRegistry* sets, GLuint queryId) {
    if (sets == nullptr || queryId == 0) return -1;
    for (int i = 0; i < kCounterSetSlots; ++i) {
        if (static_cast<GLuint>(sets->ids[i]) == queryId) return i;
    }
    return -1;
}

bool Hidden(GLuint queryId) {
    return static_cast<GLint>(queryId) < 0;
}

// The entry after queryId; 0 at the end of the public sets, which stops at
// the first hidden one.
GLuint NextQueryId(const PerformanceQueryRegistry& sets, GLuint queryId) {
    for (int i = 0; i + 1 < kCounterSetSlots && sets.ids[i] != 0; ++i) {
        if (static_cast<GLuint>(sets.ids[i]) == queryId && sets.ids[i + 1] >= 0) {
            return static_cast<GLuint>(sets.ids[i + 1]);
        }
    }
    return 0;
}

// Begin and end: the extension check and the state-change prologue, then
// the worker under the namespace lock.
void RunSampleWorker(GLuint handle, void (*worker)(PerfQueryManager*, GLContext*, uint32_t)) {
    GLContext* context = ExtensionContext();
    if (context == nullptr || !EnterState(context)) return;
    auto* manager = static_cast<PerfQueryManager*>(context->perfQueryManager);
    if (manager == nullptr) return;
    RecursiveLockGuard guard(manager->ns->lock);
    worker(manager, context, handle);
}

}  // namespace

namespace gl {

void glGetNextPerfQueryIdQUELT(GLuint queryId, GLuint* nextQueryId) {
    GLContext* context = ExtensionContext();
    if (context == nullptr) return;
    if (nextQueryId == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    *nextQueryId = 0;
    const PerformanceQueryRegistry* sets = CounterSets(context);
    if (ListedIndex(sets, queryId) < 0 || Hidden(queryId)) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    *nextQueryId = NextQueryId(*sets, queryId);
}

void glGetFirstPerfQueryIdQUELT(GLuint* queryId) {
    GLContext* context = ExtensionContext();
    if (context == nullptr) return;
    if (queryId == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const PerformanceQueryRegistry* sets = CounterSets(context);
    const int32_t first = sets != nullptr ? sets->ids[0] : 0;
    *queryId = static_cast<GLuint>(first);
    if (first < 0) glGetNextPerfQueryIdQUELT(*queryId, queryId);
}

void glGetPerfQueryIdByNameQUELT(GLchar* queryName, GLuint* queryId) {
    GLContext* context = ExtensionContext();
    if (context == nullptr) return;
    const PerformanceQueryRegistry* sets = CounterSets(context);
    if (queryName == nullptr || queryId == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    for (int i = 0; sets != nullptr && i < kCounterSetSlots; ++i) {
        if (std::strcmp(sets->names[i], queryName) == 0) {
            *queryId = static_cast<GLuint>(sets->ids[i]);
            return;
        }
    }
    *queryId = 0;
    RecordGLError(context, GL_INVALID_VALUE);
}

void glGetPerfQueryInfoQUELT(GLuint queryId, GLuint queryNameLength, GLchar* queryName,
                             GLuint* dataSize, GLuint* noCounters, GLuint* noInstances,
                             GLuint* capsMask) {
    GLContext* context = ExtensionContext();
    if (context == nullptr) return;
    if (queryName == nullptr || dataSize == nullptr || noCounters == nullptr ||
        noInstances == nullptr || capsMask == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const PerformanceQueryRegistry* sets = CounterSets(context);
    const int index = ListedIndex(sets, queryId);
    if (index < 0 || Hidden(queryId)) {
        *dataSize = *noCounters = *noInstances = *capsMask = 0;
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    // The name is never written in part.
    const char* name = sets->names[index];
    const size_t length = std::strlen(name);
    if (length >= queryNameLength) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    std::memcpy(queryName, name, length);
    queryName[length] = '\0';
    queryName[queryNameLength - 1] = '\0';
    uint32_t size = 0, counters = 0;
    GetCounterSetSize(static_cast<int32_t>(queryId), &size, &counters);
    *dataSize = size;
    *noCounters = counters;
    *noInstances = CounterSetInstanceLimit(static_cast<int32_t>(queryId));
    *capsMask = sets->capabilityWord;
}

void glGetPerfCounterInfoQUELT(GLuint queryId, GLuint counterId, GLuint counterNameLength,
                               GLchar* counterName, GLuint counterDescLength, GLchar* counterDesc,
                               GLuint* counterOffset, GLuint* counterDataSize,
                               GLuint* counterTypeEnum, GLuint* counterDataTypeEnum,
                               GLuint64* rawCounterMaxValue) {
    GLContext* context = ExtensionContext();
    if (context == nullptr) return;
    if (counterName == nullptr || counterDesc == nullptr || counterOffset == nullptr ||
        counterDataSize == nullptr || counterTypeEnum == nullptr ||
        counterDataTypeEnum == nullptr || rawCounterMaxValue == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const PerformanceQueryRegistry* sets = CounterSets(context);
    if (ListedIndex(sets, queryId) < 0 || Hidden(queryId)) {
        counterName[0] = '\0';
        counterDesc[0] = '\0';
        *counterOffset = *counterDataSize = *counterTypeEnum = *counterDataTypeEnum = 0;
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    const PerfCounterDescriptor& counter =
        GetPerfCounterDescriptor(queryId, static_cast<int32_t>(counterId));
    // Neither text is ever written in part.
    if (!counter.present || std::strlen(counter.name) >= counterNameLength ||
        std::strlen(counter.description) >= counterDescLength) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    std::strcpy(counterName, counter.name);
    std::strcpy(counterDesc, counter.description);
    *counterOffset = counter.dataOffset;
    *counterDataSize = counter.dataSize;
    *counterTypeEnum = counter.counterType;
    *counterDataTypeEnum = counter.dataType;
    *rawCounterMaxValue = counter.rawMaximum;
}

void glCreatePerfQueryQUELT(GLuint queryId, GLuint* queryHandle) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (queryHandle == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    *queryHandle = 0;
    if (ExtensionContext() == nullptr) return;
    const PerformanceQueryRegistry* sets = CounterSets(context);
    auto* manager = static_cast<PerfQueryManager*>(context->perfQueryManager);
    if (ListedIndex(sets, queryId) < 0 || manager == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    RecursiveLockGuard guard(manager->ns->lock);
    CreatePerfQueryInstance(manager, context, queryId, queryHandle);
}

void glDeletePerfQueryQUELT(GLuint queryHandle) {
    GLContext* context = ExtensionContext();
    if (context == nullptr) return;
    auto* manager = static_cast<PerfQueryManager*>(context->perfQueryManager);
    if (manager == nullptr) return;
    RecursiveLockGuard guard(manager->ns->lock);
    DeletePerfQueryInstance(manager, context, queryHandle);
}

void glBeginPerfQueryQUELT(GLuint queryHandle) {
    RunSampleWorker(queryHandle, BeginPerfQueryWorker);
}

void glEndPerfQueryQUELT(GLuint queryHandle) {
    RunSampleWorker(queryHandle, EndPerfQueryWorker);
}

void glGetPerfQueryDataQUELT(GLuint queryHandle, GLuint flags, GLsizei dataSize, GLvoid* data,
                             GLuint* bytesWritten) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (data == nullptr || bytesWritten == nullptr) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (ExtensionContext() == nullptr) return;
    auto* manager = static_cast<PerfQueryManager*>(context->perfQueryManager);
    if (manager == nullptr) return;
    RecursiveLockGuard guard(manager->ns->lock);
    PerfQueryInstance* instance = FindSampledInstance(manager, context, queryHandle);
    if (instance == nullptr) return;
    if (instance->active != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (dataSize < 0 || static_cast<uint32_t>(dataSize) < instance->sampling->dataSize) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    ReadPerfQueryData(instance->sampling, context, flags, dataSize, data, bytesWritten);
}

void glSetPerfQueryConfigQUELT(GLint count, const GLuint* registers, const GLuint* values) {
    GLContext* context = ExtensionContext();
    if (context == nullptr) return;
    // The application configuration is process-wide metrics state, which
    // every path changes under the DriverLock.
    DriverLockGuard lock;
    if (registers == nullptr || values == nullptr || count <= 0 ||
        !SetApplicationRegisterConfiguration(static_cast<uint32_t>(count), registers, values)) {
        RecordGLError(context, GL_INVALID_VALUE);
    }
}

}  // namespace gl
