// Message sinks, the per-stage compile log and the info log of shader and
// program objects, with the prefixes and formats of every message.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

enum MessageKind : int32_t {
    kMessageNone = 0,
    kMessageWarning = 1,
    kMessageError = 2,
    kMessageInternalError = 3,
    kMessageUnimplemented = 4,
    kMessageNote = 5,
};

inline constexpr int32_t kSinkKeep = 4;
inline constexpr int32_t kSinkEcho = 2;

struct MessageSink {
    std::string text;
    int32_t outputFlags = kSinkKeep;

    static void Append(MessageSink* sink, const char* text);
    static void AppendString(MessageSink* sink, const std::string& text);
    static MessageSink* AppendNumber(MessageSink* sink, int32_t number);
    static void AppendKindPrefix(MessageSink* sink, int32_t kind);
    // Prefix, "string:line" (or "string:? "), ": ", the message and a line end.
    static void AppendLocation(MessageSink* sink, int32_t kind, const char* message,
                               int32_t location);
};

// Formats into a fixed buffer, always zero-terminated; answers the length the
// whole text would have had. One formatter serves the whole front end.
int FormatMessageBounded(char* buffer, size_t size, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
int FormatBoundedV(char* buffer, size_t size, const char* format, va_list arguments);

// The location text of a location word: "%d:%d", or "%d:? " without a line.
void FormatLocation(char* buffer, size_t size, int32_t location);

class CompileLog;

class CompileLogBase {
  public:
    virtual ~CompileLogBase() = default;
    virtual CompileLog* AsCompileLog() { return nullptr; }
    virtual void* AsOtherLogA() { return nullptr; }
    virtual void* AsOtherLogB() { return nullptr; }
};

class CompileLog : public CompileLogBase {
  public:
    CompileLog(int32_t stage, int32_t option);
    CompileLog* AsCompileLog() override { return this; }
    virtual MessageSink* GetSink() { return sink; }
    virtual bool SetMark() {
        mark = true;
        return true;
    }
    virtual bool GetMark() { return mark; }
    void Clear() {
        messages.text.clear();
        auxMessages.text.clear();
    }

    MessageSink* sink;
    int32_t stage;
    bool mark = false;
    MessageSink messages;
    MessageSink auxMessages;
    int32_t option;
};

// Null when the record cannot be allocated.
CompileLog* CreateCompileLog(int32_t stage, int32_t option);
void DestroyCompileLog(CompileLog* log);

struct InfoLog {
    std::string text;
    bool withLocation = false;
    bool withCategory = false;

    static void AppendEntry(InfoLog* log, const std::string& category, const std::string& path,
                            int32_t line, const std::string& message);
};
