#include "gl/query/query_objects.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include <new>

#include "dri/settings.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/stream_output_operations.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/query/query_gpu_record.h"
#include "os/allocation.h"
#include "os/os_device.h"

namespace {

void ReleaseFromNamespace(GLContext* context, void* object) {
    ReleaseQueryReference(context, static_cast<QueryObject*>(object));
}

char** QueryLabelSlot(void* object) {
    return &static_cast<QueryObject*>(object)->label;
}

void FreeQueryObject(GLContext* context, QueryObject* object) {
    if (object->record != nullptr) {
        QueryGpuRecord::ReleaseBuffer(object->record, context);
        FreeMemory(object->record);
    }
    FreeMemory(object->label);
    FreeMemory(object);
}

bool CountingSlotsEmpty(const ActiveQueryState& slots) {
    return !StreamOutputQueriesActive(slots);
}

void Hold(QueryObject* object) {
    ++object->references;
}

}  // namespace

const ObjectNamespaceKind& QueryNamespaceKind() {
    static constexpr ObjectNamespaceKind kind = {ReleaseFromNamespace, QueryLabelSlot};
    return kind;
}

void ReleaseQueryReference(GLContext* context, QueryObject* object) {
    if (object == nullptr || --object->references != 0) return;
    FreeQueryObject(context, object);
}

void* QueryContextState::Create(GLContext* /*context*/, uint32_t name) {
    auto* object = static_cast<QueryObject*>(AllocateMemoryNoThrow(sizeof(QueryObject), kNoThrow));
    if (object == nullptr) return nullptr;
    *object = QueryObject{};
    object->target = pendingTarget;
    object->name = name;
    object->descriptor = this;
    object->references = 1;
    auto* record =
        static_cast<QueryGpuRecord*>(AllocateMemoryNoThrow(sizeof(QueryGpuRecord), kNoThrow));
    if (record != nullptr) {
        const bool streamed = pendingTarget == GL_PRIMITIVES_GENERATED ||
                              pendingTarget == GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN;
        QueryGpuRecord::Init(record, pendingTarget, streamed ? pendingStream : 0);
    }
    object->record = record;
    return object;
}

void QueryContextState::Destroy(GLContext* context, void* object) {
    FreeQueryObject(context, static_cast<QueryObject*>(object));
}

QueryObject** ActiveQuerySlot(GLContext* context, uint32_t target, uint32_t stream) {
    ActiveQueryState& slots = context->activeQueries;
    switch (target) {
        case GL_SAMPLES_PASSED:
        case GL_ANY_SAMPLES_PASSED:
        case GL_ANY_SAMPLES_PASSED_CONSERVATIVE:
            return &slots.occlusion;
        case GL_TIME_ELAPSED:
            return &slots.timeElapsed;
        case GL_PRIMITIVES_GENERATED:
            return stream < kQueryVertexStreams ? &slots.primitivesGenerated[stream] : nullptr;
        case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN:
            return stream < kQueryVertexStreams ? &slots.primitivesWritten[stream] : nullptr;
        default:
            return nullptr;
    }
}

void QueryContextState::BeginQuery(GLContext* context, uint32_t target, uint32_t stream,
                                   uint32_t name) {
    QueryContextState* state = context->queryState;
    ObjectNamespace* ns = context->queries;
    if (state == nullptr || ns == nullptr) return;
    auto* object = static_cast<QueryObject*>(ObjectNamespace::Lookup(ns, name));
    if (object == nullptr) {
        state->pendingTarget = target;
        state->pendingStream = stream;
        if (!ObjectNamespace::InsertNew(ns, context, state, name)) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
        object = static_cast<QueryObject*>(ObjectNamespace::Lookup(ns, name));
        if (object == nullptr) return;
    }
    // A query running elsewhere (another stream, another context) would end
    // instead of beginning.
    if (object->target != target || object->active != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    Hold(object);
    if (QueryObject** slot = ActiveQuerySlot(context, target, stream)) *slot = object;
    Hold(object);
    object->active = 1;
    if (object->record != nullptr && !QueryGpuRecord::Begin(object->record, context)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
    if (target == GL_TIMESTAMP) {
        object->active = 0;
        ReleaseQueryReference(context, object);
        if (object->record != nullptr && !QueryGpuRecord::End(object->record, context)) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
        }
        ReleaseQueryReference(context, object);
    }
    if (!GetBoolSetting(Setting::ZIV_hwStatsAlwaysOn) &&
        !CountingSlotsEmpty(context->activeQueries)) {
        EnableQueryStatistics(context);
    }
}

void QueryContextState::EndQuery(GLContext* context, uint32_t target, uint32_t stream) {
    QueryObject** slot = ActiveQuerySlot(context, target, stream);
    if (slot == nullptr || *slot == nullptr) return;
    QueryObject* object = *slot;
    if (slot == &context->activeQueries.occlusion && object->target != target) return;
    if (object->active != 0) {
        object->active = 0;
        ReleaseQueryReference(context, object);
    }
    if (object->record != nullptr && !QueryGpuRecord::End(object->record, context)) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
    *slot = nullptr;
    ReleaseQueryReference(context, object);
    if (!GetBoolSetting(Setting::ZIV_hwStatsAlwaysOn) &&
        CountingSlotsEmpty(context->activeQueries)) {
        DisableQueryStatistics(context);
    }
}

void QueryContextState::EndHeldQuery(GLContext* context, const QueryObject* object) {
    ActiveQueryState& slots = context->activeQueries;
    if (slots.occlusion == object || slots.timeElapsed == object) {
        EndQuery(context, object->target, 0);
        return;
    }
    for (int s = 0; s < kQueryVertexStreams; ++s) {
        if (slots.primitivesGenerated[s] == object || slots.primitivesWritten[s] == object) {
            EndQuery(context, object->target, static_cast<uint32_t>(s));
            return;
        }
    }
}

void AddCpuSamplesToOcclusionQuery(GLContext* context, uint64_t samples) {
    QueryObject* object = context->activeQueries.occlusion;
    if (object != nullptr && object->record != nullptr) object->record->cpuSamples += samples;
}

uint64_t GetQueryObjectResult(QueryObject* object, GLContext* context) {
    return object->record != nullptr ? QueryGpuRecord::GetResult(object->record, context) : 0;
}

void EnableQueryStatistics(GLContext* context) {
    if (OpenTransformFeedback(context) != nullptr) return;
    XfbStreamOutputForQueries(context);
    XfbEnableStreamOutput(context);
}

void DisableQueryStatistics(GLContext* context) {
    if (OpenTransformFeedback(context) != nullptr) return;
    XfbDisableStreamOutput(context);
}

uint64_t ReadGpuTimestamp(GLContext* context) {
    return OsDevice::ReadGpuTimestamp(context->device.device);
}

void CreateQueryContextState(GLContext* context) {
    void* block = AllocateMemoryNoThrow(sizeof(QueryContextState), kNoThrow);
    if (block == nullptr) {
        context->queryState = nullptr;
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    context->queryState = new (block) QueryContextState();
    context->activeQueries = ActiveQueryState{};
}

void DestroyQueryContextState(GLContext* context) {
    QueryContextState* state = context->queryState;
    if (state != nullptr) {
        // Another thread may look the names up meanwhile.
        DriverLockGuard guard;
        ActiveQueryState& slots = context->activeQueries;
        QueryObject** all[] = {&slots.occlusion,
                               &slots.timeElapsed,
                               &slots.primitivesGenerated[0],
                               &slots.primitivesGenerated[1],
                               &slots.primitivesGenerated[2],
                               &slots.primitivesGenerated[3],
                               &slots.primitivesWritten[0],
                               &slots.primitivesWritten[1],
                               &slots.primitivesWritten[2],
                               &slots.primitivesWritten[3]};
        for (QueryObject** slot : all) {
            QueryObject* object = *slot;
            if (object == nullptr) continue;
            *slot = nullptr;
            if (object->active != 0) {
                object->active = 0;
                ReleaseQueryReference(context, object);
            }
            ReleaseQueryReference(context, object);
        }
        ReleaseQueryReference(context, state->conditionQuery);
        state->conditionQuery = nullptr;
        slots.renderConditionState = kConditionRender;
        context->renderPredicateActive = 0;
        state->~QueryContextState();
        FreeMemory(state);
        context->queryState = nullptr;
    }
    ObjectNamespace::Release(context->queries, context);
    context->queries = nullptr;
}
