#include "gl/query/query_entry_points.h"

#include <cstdint>
#include <new>
#include <vector>

#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/query/query_gpu_record.h"
#include "gl/query/query_objects.h"
#include "gl/state/state_entry.h"

namespace {

// Extension-table indices of the two timer-query extensions.
constexpr int kArbTimerQueryExtension = 133;
constexpr int kQueltTimerQueryExtension = 214;
constexpr uint32_t kMaxQueryIndex = 3;

bool TimerQueriesEnabled(const GLContext* context) {
    return context->extensionEnables[kArbTimerQueryExtension] != 0 ||
           context->extensionEnables[kQueltTimerQueryExtension] != 0;
}

// Whether the target is one of the query targets of the context.
bool TargetAccepted(const GLContext* context, GLenum target, bool timestamp) {
    switch (target) {
        case GL_SAMPLES_PASSED:
            return context->request.es == 0;
        case GL_ANY_SAMPLES_PASSED:
        case GL_ANY_SAMPLES_PASSED_CONSERVATIVE:
        case GL_PRIMITIVES_GENERATED:
        case GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN:
            return true;
        case GL_TIME_ELAPSED:
            return TimerQueriesEnabled(context);
        case GL_TIMESTAMP:
            return timestamp && TimerQueriesEnabled(context);
        default:
            return false;
    }
}

// The target and index checks shared by begin, end and the target getter.
bool CheckTargetAndIndex(GLContext* context, GLenum target, GLuint index, bool timestamp) {
    if (!TargetAccepted(context, target, timestamp)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return false;
    }
    if (index > kMaxQueryIndex) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    return true;
}

// The target's active query: another occlusion target in the occlusion slot
// counts as none.
QueryObject* ActiveQuery(GLContext* context, GLenum target, GLuint index) {
    QueryObject** slot = ActiveQuerySlot(context, target, index);
    if (slot == nullptr || *slot == nullptr) return nullptr;
    QueryObject* object = *slot;
    if (slot == &context->activeQueries.occlusion && object->target != target) return nullptr;
    return object;
}

const char* LabelOf(ObjectNamespace* ns, uint32_t name) {
    const char* label = ns != nullptr ? ObjectNamespace::GetLabel(ns, name) : nullptr;
    return label != nullptr ? label : "";
}

QueryObject* LookupQuery(GLContext* context, GLuint id) {
    if (context->queries == nullptr || id == 0) return nullptr;
    return static_cast<QueryObject*>(ObjectNamespace::Lookup(context->queries, id));
}

// The common body of the glGetQueryObject getters; false when an error was
// recorded.
bool ReadQueryObject(GLuint id, GLenum pname, uint64_t* value) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return false;
    DriverLockGuard lock;
    QueryObject* object = LookupQuery(context, id);
    if (object == nullptr || object->active != 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return false;
    }
    switch (pname) {
        case GL_QUERY_RESULT:
            *value = GetQueryObjectResult(object, context);
            return true;
        case GL_QUERY_RESULT_AVAILABLE:
            *value = object->record != nullptr &&
                             QueryGpuRecord::IsResultAvailable(object->record, context)
                         ? 1
                         : 0;
            return true;
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            return false;
    }
}

void DeleteNames(GLContext* context, GLsizei n, const GLuint* ids) {
    for (GLsizei i = 0; i < n; ++i) {
        if (ids[i] != 0) ObjectNamespace::DeleteNames(context->queries, context, ids[i], 1);
    }
}

// glDeleteQueries deletes every name; glDeleteQueriesARB (`onlyObjects`)
// only the names that have an object, and none when one of them is active.
void DeleteQueries(GLsizei n, const GLuint* ids, bool onlyObjects) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    DriverLockGuard lock;
    if (n < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (context->queries == nullptr) return;
    if (!onlyObjects) {
        // A deleted query is unbound from the current context: one active
        // here ends now, and glEndQuery of its target then finds none.
        for (GLsizei i = 0; i < n; ++i) {
            const QueryObject* object = LookupQuery(context, ids[i]);
            if (object != nullptr && object->active != 0)
                QueryContextState::EndHeldQuery(context, object);
        }
        DeleteNames(context, n, ids);
        return;
    }
    std::vector<GLuint> collected;
    for (GLsizei i = 0; i < n; ++i) {
        QueryObject* object = LookupQuery(context, ids[i]);
        if (object == nullptr) continue;
        if (object->active != 0) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        try {
            collected.push_back(ids[i]);
        } catch (const std::bad_alloc&) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
    }
    DeleteNames(context, static_cast<GLsizei>(collected.size()), collected.data());
}

}  // namespace

namespace gl {

void glGenQueries(GLsizei n, GLuint* ids) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return;
    DriverLockGuard lock;
    // Names may be generated while a query is active (GL 1.5 dropped the
    // extension's error).
    if (n == 0) return;
    // Negative n, no namespace, or no n consecutive free names.
    GenerateNamesForEntry(context, context->queries, n, ids);
}

void glDeleteQueries(GLsizei n, const GLuint* ids) {
    DeleteQueries(n, ids, false);
}

void glDeleteQueriesARB(GLsizei n, const GLuint* ids) {
    DeleteQueries(n, ids, true);
}

GLboolean glIsQuery(GLuint id) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr) return GL_FALSE;
    DriverLockGuard lock;
    return LookupQuery(context, id) != nullptr ? GL_TRUE : GL_FALSE;
}

void glBeginQueryIndexed(GLenum target, GLuint index, GLuint id) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !CheckTargetAndIndex(context, target, index, false)) return;
    if (id == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    DriverLockGuard lock;
    ObjectNamespace* ns = context->queries;
    if (ns == nullptr || context->queryState == nullptr) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    if (!ObjectNamespace::IsGenerated(ns, id)) {
        if (context->request.profile != kProfileCompatibility) {
            RecordGLError(context, GL_INVALID_OPERATION);
            return;
        }
        if (!ObjectNamespace::ReserveName(ns, id)) {
            RecordGLError(context, GL_OUT_OF_MEMORY);
            return;
        }
    }
    QueryObject** slot = ActiveQuerySlot(context, target, index);
    if (slot != nullptr && *slot != nullptr) {
        const QueryObject* active = *slot;
        if (active->target == target && context->request.debug != 0) {
            RecordGLErrorFormatted(context, GL_INVALID_OPERATION,
                                   "Begin query %d, \"%s\" while query %d, \"%s\" is active",
                                   static_cast<int>(id), LabelOf(ns, id),
                                   static_cast<int>(active->name), LabelOf(ns, active->name));
        } else {
            RecordGLError(context, GL_INVALID_OPERATION);
        }
        return;
    }
    if (!EnterState(context)) return;
    QueryContextState::BeginQuery(context, target, index, id);
}

void glBeginQuery(GLenum target, GLuint id) {
    glBeginQueryIndexed(target, 0, id);
}

void glEndQueryIndexed(GLenum target, GLuint index) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr || !CheckTargetAndIndex(context, target, index, false)) return;
    DriverLockGuard lock;
    if (ActiveQuery(context, target, index) == nullptr) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if (!EnterState(context)) return;
    QueryContextState::EndQuery(context, target, index);
}

void glEndQuery(GLenum target) {
    glEndQueryIndexed(target, 0);
}

void glQueryCounter(GLuint id, GLenum target) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (target != GL_TIMESTAMP) {
        if (context->request.debug != 0) {
            DriverLockGuard lock;
            RecordGLErrorFormatted(context, GL_INVALID_ENUM,
                                   "glQueryCounter query %d, \"%s\", with target not GL_TIMESTAMP",
                                   static_cast<int>(id), LabelOf(context->queries, id));
        } else {
            RecordGLError(context, GL_INVALID_ENUM);
        }
        return;
    }
    if (id == 0) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    DriverLockGuard lock;
    QueryContextState::BeginQuery(context, GL_TIMESTAMP, 0, id);
}

void glGetQueryIndexediv(GLenum target, GLuint index, GLenum pname, GLint* params) {
    GLContext* context = BeginShortStateEntry();
    if (context == nullptr || !CheckTargetAndIndex(context, target, index, true)) return;
    DriverLockGuard lock;
    switch (pname) {
        case GL_QUERY_COUNTER_BITS:
            params[0] = 64;
            break;
        case GL_CURRENT_QUERY: {
            const QueryObject* active = ActiveQuery(context, target, index);
            params[0] = active != nullptr ? static_cast<GLint>(active->name) : 0;
            break;
        }
        default:
            RecordGLError(context, GL_INVALID_ENUM);
            break;
    }
}

void glGetQueryiv(GLenum target, GLenum pname, GLint* params) {
    glGetQueryIndexediv(target, 0, pname, params);
}

void glGetQueryObjectiv(GLuint id, GLenum pname, GLint* params) {
    uint64_t value = 0;
    if (ReadQueryObject(id, pname, &value)) params[0] = static_cast<GLint>(value);
}

void glGetQueryObjectuiv(GLuint id, GLenum pname, GLuint* params) {
    uint64_t value = 0;
    if (ReadQueryObject(id, pname, &value)) params[0] = static_cast<GLuint>(value);
}

void glGetQueryObjecti64v(GLuint id, GLenum pname, GLint64* params) {
    uint64_t value = 0;
    if (ReadQueryObject(id, pname, &value)) params[0] = static_cast<GLint64>(value);
}

void glGetQueryObjectui64v(GLuint id, GLenum pname, GLuint64* params) {
    uint64_t value = 0;
    if (ReadQueryObject(id, pname, &value)) params[0] = value;
}

}  // namespace gl
