// Formatting into fixed-size buffers.
#include "dri/settings_format.h"

#include <cstdio>

int FormatToFixedBufferV(char* buffer, size_t size, size_t limit, const char* format,
                         va_list args) {
    if (limit <= size) return std::vsnprintf(buffer, limit, format, args);
    int result = std::vsnprintf(buffer, size, format, args);
    if (size > 0) buffer[size - 1] = '\0';
    return result;
}

int FormatToFixedBuffer(char* buffer, size_t size, size_t limit, const char* format, ...) {
    va_list args;
    va_start(args, format);
    int result = FormatToFixedBufferV(buffer, size, limit, format, args);
    va_end(args);
    return result;
}
