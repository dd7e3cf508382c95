#include "gl/core/debug_output.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "gl/core/current_context.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "os/allocation.h"

namespace {

constexpr GLenum kSourceEnums[kDebugSourceCount] = {
    GL_DEBUG_SOURCE_API,         GL_DEBUG_SOURCE_WINDOW_SYSTEM, GL_DEBUG_SOURCE_SHADER_COMPILER,
    GL_DEBUG_SOURCE_THIRD_PARTY, GL_DEBUG_SOURCE_APPLICATION,   GL_DEBUG_SOURCE_OTHER,
};
constexpr GLenum kTypeEnums[kDebugTypeCount] = {
    GL_DEBUG_TYPE_ERROR,       GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR, GL_DEBUG_TYPE_UNDEFINED_BEHAVIOR,
    GL_DEBUG_TYPE_PORTABILITY, GL_DEBUG_TYPE_PERFORMANCE,         GL_DEBUG_TYPE_OTHER,
    GL_DEBUG_TYPE_MARKER,      GL_DEBUG_TYPE_PUSH_GROUP,          GL_DEBUG_TYPE_POP_GROUP,
};
constexpr GLenum kSeverityEnums[kDebugSeverityCount] = {
    GL_DEBUG_SEVERITY_HIGH,
    GL_DEBUG_SEVERITY_MEDIUM,
    GL_DEBUG_SEVERITY_LOW,
    GL_DEBUG_SEVERITY_NOTIFICATION,
};

template <size_t N>
int IndexOf(const GLenum (&table)[N], GLenum value) {
    for (size_t i = 0; i < N; ++i) {
        if (table[i] == value) return static_cast<int>(i);
    }
    return -1;
}

void ResetGroupFilters(DebugGroup* group) {
    for (int s = 0; s < kDebugSourceCount; ++s) {
        for (int t = 0; t < kDebugTypeCount; ++t) {
            for (int v = 0; v < kDebugSeverityCount; ++v) {
                group->enables[s][t][v] = v != kDebugSeverityLow;
                group->stamps[s][t][v] = 0;
            }
        }
    }
}

void ReleaseIdSettings(DebugGroup* group) {
    for (auto& bySource : group->idSettings) {
        for (auto& map : bySource) std::unordered_map<uint32_t, DebugIdSetting>().swap(map);
    }
}

void ReleasePushedGroup(DebugGroup* group) {
    FreeMemory(group->message);
    group->~DebugGroup();
    FreeMemory(group);
}

int32_t BoundedLength(const char* text) {
    return static_cast<int32_t>(strnlen(text, kMaxDebugMessageLength));
}

bool Passes(const DebugOutputState& state, int s, int t, uint32_t id, int v) {
    const DebugGroup* top = state.groups[state.top];
    const bool severityEnabled = top->enables[s][t][v] != 0;
    const auto severityStamp = static_cast<uint32_t>(top->stamps[s][t][v]);
    for (uint32_t i = state.top + 1; i-- > 0;) {
        const auto& map = state.groups[i]->idSettings[s][t];
        if (map.empty()) continue;
        const auto it = map.find(id);
        if (it == map.end()) continue;
        // The later of the id-level and the severity-level setting decides.
        if (it->second.stamp > severityStamp) return it->second.enabled != 0;
        return severityEnabled;
    }
    return severityEnabled;
}

// Delivers a message that passed the filter: to the callback, else to the
// log. When the log copy cannot be allocated, GL_OUT_OF_MEMORY is recorded
// and reported once in its place.
void Deliver(DebugOutputState* state, GLContext* context, int s, int t, uint32_t id, int v,
             int32_t length, const char* text, bool reportFailure) {
    if (length < 0) length = BoundedLength(text);
    if (state->callback != nullptr) {
        state->callback(kSourceEnums[s], kTypeEnums[t], id, kSeverityEnums[v], length, text,
                        state->userParam);
        return;
    }
    if (state->count >= kMaxDebugLoggedMessages) return;
    auto* copy = static_cast<char*>(
        AllocateMemoryNoThrow(static_cast<size_t>(length) + (length == 0), kNoThrow));
    if (copy == nullptr) {
        if (context != nullptr && context->pendingError == GL_NO_ERROR) {
            context->pendingError = GL_OUT_OF_MEMORY;
        }
        if (!reportFailure) return;
        const char* oom = GLErrorText(GL_OUT_OF_MEMORY);
        if (Passes(*state, kDebugSourceApi, kDebugTypeError, GL_OUT_OF_MEMORY,
                   kDebugSeverityHigh)) {
            Deliver(state, context, kDebugSourceApi, kDebugTypeError, GL_OUT_OF_MEMORY,
                    kDebugSeverityHigh, BoundedLength(oom), oom, false);
        }
        return;
    }
    std::memcpy(copy, text, static_cast<size_t>(length));
    DebugLogEntry& entry = state->log[state->tail];
    entry = {kSourceEnums[s], kTypeEnums[t], id, kSeverityEnums[v], length, copy};
    state->tail = (state->tail + 1) % kMaxDebugLoggedMessages;
    ++state->count;
}

void DeliverFormattedDebugMessage(DebugOutputState* state, GLContext* context, int s, int t,
                                  uint32_t id, int v, const char* format, va_list args) {
    char text[kMaxDebugMessageLength];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    int n = std::vsnprintf(text, sizeof(text), format, args);
#pragma GCC diagnostic pop
    if (n < 0) {
        text[0] = '\0';
        n = 0;
    }
    if (n >= kMaxDebugMessageLength) n = kMaxDebugMessageLength - 1;
    Deliver(state, context, s, t, id, v, n, text, true);
}

bool ValidIndex(int s, int t, int v) {
    return s >= 0 && s < kDebugSourceCount && t >= 0 && t < kDebugTypeCount && v >= 0 &&
           v < kDebugSeverityCount;
}

bool IsInsertableType(GLenum type) {
    return (type >= GL_DEBUG_TYPE_ERROR && type <= GL_DEBUG_TYPE_OTHER) ||
           (type >= GL_DEBUG_TYPE_MARKER && type <= GL_DEBUG_TYPE_POP_GROUP);
}

bool IsInsertableSeverity(GLenum severity) {
    return (severity >= GL_DEBUG_SEVERITY_HIGH && severity <= GL_DEBUG_SEVERITY_LOW) ||
           severity == GL_DEBUG_SEVERITY_NOTIFICATION;
}

// glDebugMessageControl after validation.
void ControlDebugMessages(GLContext* context, GLenum source, GLenum type, GLenum severity,
                          GLsizei count, const GLuint* ids, bool enabled) {
    DebugOutputState& state = context->debugOutput;
    const auto stamp = ++state.controlStamp;
    int s0 = 0, s1 = kDebugSourceCount - 1;
    if (source != GL_DONT_CARE) s0 = s1 = IndexOf(kSourceEnums, source);
    int t0 = 0, t1 = kDebugTypeCount - 1;
    if (type != GL_DONT_CARE) {
        t0 = t1 = IndexOf(kTypeEnums, type);
        // The ids of a group apply to both its push and its pop message.
        if (count > 0 && (t0 == kDebugTypePushGroup || t0 == kDebugTypePopGroup)) {
            t0 = kDebugTypePushGroup;
            t1 = kDebugTypePopGroup;
        }
    }
    int v0 = 0, v1 = kDebugSeverityCount - 1;
    if (severity != GL_DONT_CARE) v0 = v1 = IndexOf(kSeverityEnums, severity);

    DebugGroup* top = state.groups[state.top];
    if (count == 0) {
        for (int s = s0; s <= s1; ++s) {
            for (int t = t0; t <= t1; ++t) {
                for (int v = v0; v <= v1; ++v) {
                    top->enables[s][t][v] = enabled;
                    top->stamps[s][t][v] = stamp;
                }
            }
        }
        return;
    }
    try {
        for (int s = s0; s <= s1; ++s) {
            for (int t = t0; t <= t1; ++t) {
                for (GLsizei i = 0; i < count; ++i) {
                    top->idSettings[s][t][ids[i]] = {enabled, static_cast<uint32_t>(stamp)};
                }
            }
        }
    } catch (const std::bad_alloc&) {
        RecordGLError(context, GL_OUT_OF_MEMORY);
    }
}

void PushDebugGroupEntry(GLContext* context, int source, GLuint id, GLsizei length,
                         const GLchar* message) {
    DebugOutputState& state = context->debugOutput;
    if (state.top + 1 > kMaxDebugGroupStackDepth - 1) {
        RecordGLError(context, GL_STACK_OVERFLOW);
        return;
    }
    void* block = AllocateMemoryNoThrow(sizeof(DebugGroup), kNoThrow);
    auto* copy =
        static_cast<char*>(AllocateMemoryNoThrow(static_cast<size_t>(length) + 1, kNoThrow));
    if (block == nullptr || copy == nullptr) {
        FreeMemory(block);
        FreeMemory(copy);
        RecordGLError(context, GL_OUT_OF_MEMORY);
        return;
    }
    auto* group = new (block) DebugGroup{};
    if (length > 0) std::memcpy(copy, message, static_cast<size_t>(length));
    copy[length] = '\0';
    group->source = source;
    group->id = id;
    group->length = length;
    group->message = copy;

    const DebugGroup* below = state.groups[state.top];
    std::memcpy(group->enables, below->enables, sizeof(group->enables));
    std::memcpy(group->stamps, below->stamps, sizeof(group->stamps));
    state.groups[++state.top] = group;

    if (state.enabled) {
        PostDebugMessage(&state, context, source, kDebugTypePushGroup, id,
                         kDebugSeverityNotification, length, copy);
    }
}

void PopDebugGroupEntry(GLContext* context) {
    DebugOutputState& state = context->debugOutput;
    if (state.top == 0) {
        RecordGLError(context, GL_STACK_UNDERFLOW);
        return;
    }
    // The pop message is filtered by the group it returns to, as the push
    // message was by the copy of it.
    DebugGroup* group = state.groups[state.top];
    state.groups[state.top--] = nullptr;
    if (state.enabled) {
        PostDebugMessage(&state, context, group->source, kDebugTypePopGroup, group->id,
                         kDebugSeverityNotification, group->length, group->message);
    }
    ReleasePushedGroup(group);
}

// Makes a null message empty and measures one of negative length (bounded
// by the message limit); false after recording GL_INVALID_VALUE when the
// message is too long to log.
bool AcceptMessageText(GLContext* context, const GLchar*& text, GLsizei& length) {
    if (text == nullptr) {
        text = "";
        length = 0;
    }
    if (length < 0) length = BoundedLength(text);
    if (length > kMaxDebugMessageLength - 1) {
        RecordGLError(context, GL_INVALID_VALUE);
        return false;
    }
    return true;
}

}  // namespace

GLenum DebugSourceEnum(int index) {
    return index >= 0 && index < kDebugSourceCount ? kSourceEnums[index] : 0;
}
GLenum DebugTypeEnum(int index) {
    return index >= 0 && index < kDebugTypeCount ? kTypeEnums[index] : 0;
}
GLenum DebugSeverityEnum(int index) {
    return index >= 0 && index < kDebugSeverityCount ? kSeverityEnums[index] : 0;
}

DebugOutputState::DebugOutputState()
    : enabled(0),
      synchronous(0),
      controlStamp(0),
      callback(nullptr),
      userParam(nullptr),
      top(0),
      defaultGroup{},
      groups{},
      log{},
      head(0),
      tail(0),
      count(0) {
    ResetGroupFilters(&defaultGroup);
    groups[0] = &defaultGroup;
}

DebugOutputState::~DebugOutputState() {
    DestroyDebugOutputState(this);
}

void InitDebugOutputState(DebugOutputState* state, bool enabled) {
    DestroyDebugOutputState(state);
    state->enabled = enabled ? 1 : 0;
}

void DestroyDebugOutputState(DebugOutputState* state) {
    for (uint32_t i = 1; i <= state->top; ++i) ReleasePushedGroup(state->groups[i]);
    for (DebugGroup*& group : state->groups) group = nullptr;
    ReleaseIdSettings(&state->defaultGroup);
    ResetGroupFilters(&state->defaultGroup);
    state->groups[0] = &state->defaultGroup;
    state->top = 0;
    for (uint32_t i = 0; i < state->count; ++i) {
        FreeMemory(state->log[(state->head + i) % kMaxDebugLoggedMessages].text);
    }
    for (DebugLogEntry& entry : state->log) entry = DebugLogEntry{};
    state->head = state->tail = state->count = 0;
    state->enabled = 0;
    state->synchronous = 0;
    state->controlStamp = 0;
    state->callback = nullptr;
    state->userParam = nullptr;
}

void PostDebugMessage(DebugOutputState* state, GLContext* context, int source, int type,
                      uint32_t id, int severity, int32_t length, const char* text) {
    if (!ValidIndex(source, type, severity)) return;
    if (!Passes(*state, source, type, id, severity)) return;
    Deliver(state, context, source, type, id, severity, length, text, true);
}

void PostDebugMessageFormatted(DebugOutputState* state, GLContext* context, int source, int type,
                               uint32_t id, int severity, const char* format, va_list args) {
    if (!ValidIndex(source, type, severity)) return;
    if (!Passes(*state, source, type, id, severity)) return;
    DeliverFormattedDebugMessage(state, context, source, type, id, severity, format, args);
}

void InsertDebugMessageV(DebugOutputState* state, GLContext* context, int source, int type,
                         uint32_t id, int severity, const char* format, ...) {
    va_list args;
    va_start(args, format);
    PostDebugMessageFormatted(state, context, source, type, id, severity, format, args);
    va_end(args);
}

uint32_t DebugLoggedMessageCount(const DebugOutputState& state) {
    return state.count;
}

int32_t DebugNextLoggedMessageLength(const DebugOutputState& state) {
    return state.count == 0 ? 0 : state.log[state.head].length + 1;
}

namespace gl {

void glDebugMessageControl(GLenum source, GLenum type, GLenum severity, GLsizei count,
                           const GLuint* ids, GLboolean enabled) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (count < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return;
    }
    if (count > 0 && (source == GL_DONT_CARE || type == GL_DONT_CARE || severity != GL_DONT_CARE)) {
        RecordGLError(context, GL_INVALID_OPERATION);
        return;
    }
    if ((source != GL_DONT_CARE && IndexOf(kSourceEnums, source) < 0) ||
        (type != GL_DONT_CARE && IndexOf(kTypeEnums, type) < 0) ||
        (severity != GL_DONT_CARE && IndexOf(kSeverityEnums, severity) < 0)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    ControlDebugMessages(context, source, type, severity, count, ids, enabled != GL_FALSE);
}

void glDebugMessageInsert(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                          const GLchar* buf) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!AcceptMessageText(context, buf, length)) return;
    if ((source != GL_DEBUG_SOURCE_THIRD_PARTY && source != GL_DEBUG_SOURCE_APPLICATION) ||
        !IsInsertableType(type) || !IsInsertableSeverity(severity)) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    DebugOutputState& state = context->debugOutput;
    if (!state.enabled) return;
    PostDebugMessage(&state, context, IndexOf(kSourceEnums, source), IndexOf(kTypeEnums, type), id,
                     IndexOf(kSeverityEnums, severity), length, buf);
}

void glDebugMessageCallback(GLDEBUGPROC callback, const void* userParam) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    context->debugOutput.callback = callback;
    context->debugOutput.userParam = userParam;
}

GLuint glGetDebugMessageLog(GLuint count, GLsizei bufSize, GLenum* sources, GLenum* types,
                            GLuint* ids, GLenum* severities, GLsizei* lengths, GLchar* messageLog) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return 0;
    if (messageLog != nullptr && bufSize < 0) {
        RecordGLError(context, GL_INVALID_VALUE);
        return 0;
    }
    DebugOutputState& state = context->debugOutput;
    GLuint fetched = 0;
    size_t written = 0;
    while (fetched < count && state.count > 0) {
        DebugLogEntry& entry = state.log[state.head];
        if (messageLog != nullptr &&
            static_cast<size_t>(entry.length) + written >= static_cast<size_t>(bufSize)) {
            break;
        }
        if (messageLog != nullptr) {
            std::memcpy(messageLog + written, entry.text, static_cast<size_t>(entry.length));
            messageLog[written + entry.length] = '\0';
            written += static_cast<size_t>(entry.length) + 1;
        }
        if (lengths != nullptr) lengths[fetched] = entry.length + 1;
        if (sources != nullptr) sources[fetched] = entry.source;
        if (ids != nullptr) ids[fetched] = entry.id;
        if (types != nullptr) types[fetched] = entry.type;
        if (severities != nullptr) severities[fetched] = entry.severity;
        FreeMemory(entry.text);
        entry = DebugLogEntry{};
        state.head = (state.head + 1) % kMaxDebugLoggedMessages;
        --state.count;
        ++fetched;
    }
    return fetched;
}

void glPushDebugGroup(GLenum source, GLuint id, GLsizei length, const GLchar* message) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!AcceptMessageText(context, message, length)) return;
    if (source != GL_DEBUG_SOURCE_THIRD_PARTY && source != GL_DEBUG_SOURCE_APPLICATION) {
        RecordGLError(context, GL_INVALID_ENUM);
        return;
    }
    PushDebugGroupEntry(context, IndexOf(kSourceEnums, source), id, length, message);
}

void glPopDebugGroup() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    PopDebugGroupEntry(context);
}

void glInsertEventMarkerEXT(GLsizei length, const GLchar* marker) {
    glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_MARKER, 0,
                         GL_DEBUG_SEVERITY_NOTIFICATION, length, marker);
}

void glPushGroupMarkerEXT(GLsizei length, const GLchar* marker) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    if (!AcceptMessageText(context, marker, length)) return;
    PushDebugGroupEntry(context, kDebugSourceApplication, 0, length, marker);
}

void glPopGroupMarkerEXT() {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return;
    PopDebugGroupEntry(context);
}

}  // namespace gl
