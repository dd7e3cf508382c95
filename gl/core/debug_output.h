// Per-context debug output: the debug-group stack with its message filters,
// the application callback and the 128-message log, and the KHR_debug entry
// points that drive them.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>

#include <cstdarg>
#include <cstdint>
#include <unordered_map>

struct GLContext;

// Sources, types and severities are small indices inside the driver.
inline constexpr int kDebugSourceApi = 0;
inline constexpr int kDebugSourceWindowSystem = 1;
inline constexpr int kDebugSourceShaderCompiler = 2;
inline constexpr int kDebugSourceThirdParty = 3;
inline constexpr int kDebugSourceApplication = 4;
inline constexpr int kDebugSourceOther = 5;
inline constexpr int kDebugSourceCount = 6;

inline constexpr int kDebugTypeError = 0;
inline constexpr int kDebugTypeDeprecatedBehavior = 1;
inline constexpr int kDebugTypeUndefinedBehavior = 2;
inline constexpr int kDebugTypePortability = 3;
inline constexpr int kDebugTypePerformance = 4;
inline constexpr int kDebugTypeOther = 5;
inline constexpr int kDebugTypeMarker = 6;
inline constexpr int kDebugTypePushGroup = 7;
inline constexpr int kDebugTypePopGroup = 8;
inline constexpr int kDebugTypeCount = 9;

inline constexpr int kDebugSeverityHigh = 0;
inline constexpr int kDebugSeverityMedium = 1;
inline constexpr int kDebugSeverityLow = 2;
inline constexpr int kDebugSeverityNotification = 3;
inline constexpr int kDebugSeverityCount = 4;

// KHR_debug limits.
inline constexpr int kMaxDebugMessageLength = 1024;  // with the terminator
inline constexpr int kMaxDebugLoggedMessages = 128;
inline constexpr int kMaxDebugGroupStackDepth = 64;

// The GL enums of the indices above; 0 outside the tables.
GLenum DebugSourceEnum(int index);
GLenum DebugTypeEnum(int index);
GLenum DebugSeverityEnum(int index);

struct DebugIdSetting {
    uint8_t enabled;
    uint32_t stamp;  // control stamp of the call that made the setting
};

struct DebugGroup {
    uint8_t enables[kDebugSourceCount][kDebugTypeCount][kDebugSeverityCount];
    int32_t stamps[kDebugSourceCount][kDebugTypeCount][kDebugSeverityCount];
    // Per (source, type): message id to its setting.
    std::unordered_map<uint32_t, DebugIdSetting> idSettings[kDebugSourceCount][kDebugTypeCount];
    int32_t source;  // index of the glPushDebugGroup source
    uint32_t id;
    int32_t length;
    char* message;  // owned, NUL-terminated; null for the default group
};

struct DebugLogEntry {
    GLenum source;
    GLenum type;
    GLuint id;
    GLenum severity;
    int32_t length;  // text bytes, without a terminator
    char* text;      // owned, not terminated
};

class DebugOutputState {
  public:
    DebugOutputState();
    ~DebugOutputState();
    DebugOutputState(const DebugOutputState&) = delete;
    DebugOutputState& operator=(const DebugOutputState&) = delete;

    uint8_t enabled;      // GL_DEBUG_OUTPUT
    uint8_t synchronous;  // GL_DEBUG_OUTPUT_SYNCHRONOUS; delivery is always synchronous
    int32_t controlStamp;
    GLDEBUGPROC callback;
    const void* userParam;
    uint32_t top;  // index of the current group; 0 with only the default group
    DebugGroup defaultGroup;
    DebugGroup* groups[kMaxDebugGroupStackDepth];
    DebugLogEntry log[kMaxDebugLoggedMessages];
    uint32_t head;  // oldest message
    uint32_t tail;  // next free slot
    uint32_t count;
};

// Resets the state to its creation defaults with the given enabled flag.
void InitDebugOutputState(DebugOutputState* state, bool enabled);
// Releases pushed groups, id settings and logged texts; the state is left as
// a fresh, disabled one.
void DestroyDebugOutputState(DebugOutputState* state);

// Filtered post of a text of `length` bytes.
void PostDebugMessage(DebugOutputState* state, GLContext* context, int source, int type,
                      uint32_t id, int severity, int32_t length, const char* text);
// Filtered post of a printf-style message, cut to 1,023 characters.
void PostDebugMessageFormatted(DebugOutputState* state, GLContext* context, int source, int type,
                               uint32_t id, int severity, const char* format, va_list args);
// Driver diagnostics; callers test the enabled flag first.
void InsertDebugMessageV(DebugOutputState* state, GLContext* context, int source, int type,
                         uint32_t id, int severity, const char* format, ...)
    __attribute__((format(printf, 7, 8)));

// Number of messages in the log and the length (with terminator) of the
// oldest one, 0 when the log is empty.
uint32_t DebugLoggedMessageCount(const DebugOutputState& state);
int32_t DebugNextLoggedMessageLength(const DebugOutputState& state);

namespace gl {
void glDebugMessageControl(GLenum source, GLenum type, GLenum severity, GLsizei count,
                           const GLuint* ids, GLboolean enabled);
void glDebugMessageInsert(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                          const GLchar* buf);
void glDebugMessageCallback(GLDEBUGPROC callback, const void* userParam);
GLuint glGetDebugMessageLog(GLuint count, GLsizei bufSize, GLenum* sources, GLenum* types,
                            GLuint* ids, GLenum* severities, GLsizei* lengths, GLchar* messageLog);
void glPushDebugGroup(GLenum source, GLuint id, GLsizei length, const GLchar* message);
void glPopDebugGroup();
void glInsertEventMarkerEXT(GLsizei length, const GLchar* marker);
void glPushGroupMarkerEXT(GLsizei length, const GLchar* marker);
void glPopGroupMarkerEXT();
}  // namespace gl
