#include "OpenGL/source/core/glsl/frontend/compile_log.h"

#include <cstdio>
#include <new>

#include "os/allocation.h"

void MessageSink::Append(MessageSink* sink, const char* text) {
    if ((sink->outputFlags & kSinkKeep) != 0) {
        const size_t length = std::char_traits<char>::length(text);
        if (sink->text.capacity() < sink->text.size() + length + 2) {
            sink->text.reserve(sink->text.capacity() + sink->text.capacity() / 2);
        }
        sink->text.append(text, length);
    }
    if ((sink->outputFlags & kSinkEcho) != 0) std::fputs(text, stdout);
}

void MessageSink::AppendString(MessageSink* sink, const std::string& text) {
    Append(sink, text.c_str());
}

MessageSink* MessageSink::AppendNumber(MessageSink* sink, int32_t number) {
    char buffer[16];
    FormatMessageBounded(buffer, sizeof(buffer), "%d", number);
    Append(sink, buffer);
    return sink;
}

void MessageSink::AppendKindPrefix(MessageSink* sink, int32_t kind) {
    static const char* const kPrefixes[] = {
        "", "WARNING: ", "ERROR: ", "INTERNAL ERROR: ", "UNIMPLEMENTED: ", "NOTE: "};
    Append(sink, kind >= 0 && kind <= 5 ? kPrefixes[kind] : "UNKOWN ERROR: ");
}

void FormatLocation(char* buffer, size_t size, int32_t location) {
    if ((location & 0xFFFF) != 0) {
        FormatMessageBounded(buffer, size, "%d:%d", location >> 16, location & 0xFFFF);
    } else {
        FormatMessageBounded(buffer, size, "%d:? ", location >> 16);
    }
}

void MessageSink::AppendLocation(MessageSink* sink, int32_t kind, const char* message,
                                 int32_t location) {
    AppendKindPrefix(sink, kind);
    char buffer[64];
    FormatLocation(buffer, sizeof(buffer), location);
    Append(sink, buffer);
    Append(sink, ": ");
    Append(sink, message);
    Append(sink, "\n");
}

int FormatBoundedV(char* buffer, size_t size, const char* format, va_list arguments) {
    const int length = std::vsnprintf(buffer, size, format, arguments);
    if (size != 0) buffer[size - 1] = '\0';
    return length;
}

int FormatMessageBounded(char* buffer, size_t size, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int length = FormatBoundedV(buffer, size, format, arguments);
    va_end(arguments);
    return length;
}

CompileLog::CompileLog(int32_t stage, int32_t option)
    : sink(&messages), stage(stage), option(option) {}

CompileLog* CreateCompileLog(int32_t stage, int32_t option) {
    void* memory = AllocateMemory(sizeof(CompileLog));
    if (memory == nullptr) return nullptr;
    return new (memory) CompileLog(stage, option);
}

void DestroyCompileLog(CompileLog* log) {
    if (log == nullptr) return;
    log->~CompileLog();
    FreeMemory(log);
}

void InfoLog::AppendEntry(InfoLog* log, const std::string& category, const std::string& path,
                          int32_t line, const std::string& message) {
    if (log->withCategory) {
        log->text += "[";
        log->text += category;
        log->text += "] ";
    }
    if (log->withLocation) {
        char number[32];
        FormatMessageBounded(number, sizeof(number), "%d", line);
        log->text += "(";
        log->text += path;
        log->text += ": ";
        log->text += number;
        log->text += ") ";
    }
    log->text += message;
    log->text += "\n";
}
