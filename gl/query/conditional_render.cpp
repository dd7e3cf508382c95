#include "gl/query/conditional_render.h"

#include <GL/glext.h>

#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/query/query_gpu_record.h"
#include "gl/query/query_objects.h"
#include "gl/state/state_entry.h"

namespace {

bool WaitMode(uint32_t mode) {
    return mode == GL_QUERY_WAIT || mode == GL_QUERY_BY_REGION_WAIT;
}

bool KnownMode(GLenum mode) {
    return WaitMode(mode) || mode == GL_QUERY_NO_WAIT || mode == GL_QUERY_BY_REGION_NO_WAIT;
}

bool OcclusionTarget(uint32_t target) {
    return target == GL_SAMPLES_PASSED || target == GL_ANY_SAMPLES_PASSED ||
           target == GL_ANY_SAMPLES_PASSED_CONSERVATIVE;
}

}  // namespace

bool EvaluateConditionalRender(QueryContextState* state, GLContext* context) {
    QueryObject* query = state != nullptr ? state->conditionQuery : nullptr;
    if (query == nullptr) return true;
    QueryGpuRecord* record = query->record;
    if (record == nullptr || record->buffer == nullptr) return true;
    if (!WaitMode(state->conditionMode) && !QueryGpuRecord::IsResultAvailable(record, context)) {
        return true;
    }
    const bool render = QueryGpuRecord::GetResult(record, context) != 0;
    context->activeQueries.renderConditionState = render ? kConditionRender : kConditionDiscard;
    return render;
}

bool ConditionalRenderAllows(GLContext* context) {
    switch (context->activeQueries.renderConditionState) {
        case kConditionRender:
            return true;
        case kConditionDiscard:
            return false;
        default:
            return EvaluateConditionalRender(context->queryState, context);
    }
}

bool ConditionalRenderDiscards(const GLContext* context) {
    return context->activeQueries.renderConditionState == kConditionDiscard;
}

namespace gl {

void glBeginConditionalRender(GLuint id, GLenum mode) {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    if (!KnownMode(mode)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    QueryContextState* state = context->queryState;
    if (state == nullptr || state->conditionQuery != nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    QueryObject* query = nullptr;
    {
        // Another thread of the share group may delete the name meanwhile.
        DriverLockGuard lock;
        if (context->queries != nullptr && id != 0) {
            query = static_cast<QueryObject*>(ObjectNamespace::Lookup(context->queries, id));
        }
        if (query == nullptr) {
            RecordGLError(context, GL_INVALID_VALUE);
            return;
        }
        if (query->active != 0 || !OcclusionTarget(query->target)) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        ++query->references;
    }
    state->conditionMode = mode;
    state->conditionQuery = query;
    ActiveQueryState& slots = context->activeQueries;
    // Without a result buffer there is nothing to predicate on: the
    // operations render.
    QueryGpuRecord* record = query->record;
    if (record == nullptr || record->buffer == nullptr) {
        slots.renderConditionState = kConditionRender;
        return;
    }
    if (WaitMode(mode)) {
        slots.renderConditionState =
            GetQueryObjectResult(query, context) == 0 ? kConditionDiscard : kConditionRender;
    } else {
        slots.renderConditionState = kConditionUndecided;
    }
    QueryGpuRecord::EmitRenderPredicate(record, context);
    context->renderPredicateActive = 1;
}

void glEndConditionalRender() {
    GLContext* context = BeginStateEntry();
    if (context == nullptr) return;
    context->activeQueries.renderConditionState = kConditionRender;
    QueryContextState* state = context->queryState;
    if (state == nullptr || state->conditionQuery == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    context->renderPredicateActive = 0;
    DriverLockGuard lock;
    ReleaseQueryReference(context, state->conditionQuery);
    state->conditionQuery = nullptr;
}

}  // namespace gl
