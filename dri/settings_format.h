// Formatting into fixed-size buffers.
#pragma once

#include <cstdarg>
#include <cstddef>

// Formats into limit bytes of buffer when limit <= size; otherwise into size
// bytes, with a NUL then stored in the last byte of the buffer. Returns what
// vsnprintf returns.
int FormatToFixedBuffer(char* buffer, size_t size, size_t limit, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
int FormatToFixedBufferV(char* buffer, size_t size, size_t limit, const char* format, va_list args)
    __attribute__((format(printf, 4, 0)));
