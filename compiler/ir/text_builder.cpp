#include "compiler/ir/text_builder.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

TextBuilder::~TextBuilder() {
    free(text);
}

bool TextBuilder::Reserve(uint64_t n) {
    if (text == nullptr) {
        char* fresh = static_cast<char*>(malloc(n + 1));
        if (fresh == nullptr) return false;
        fresh[0] = '\0';
        text = fresh;
        length = 0;
        capacity = n + 1;
        return true;
    }
    if (capacity >= length + n + 1) return true;
    const uint64_t size = length + n + 1 + slack;
    char* fresh = static_cast<char*>(malloc(size));
    if (fresh == nullptr) return false;
    memcpy(fresh, text, length + 1);
    free(text);
    text = fresh;
    capacity = size;
    return true;
}

void TextBuilder::Append(const char* appended) {
    if (appended == nullptr) return;
    const uint64_t n = strlen(appended);
    if (!Reserve(n)) return;
    memcpy(text + length, appended, n + 1);
    length += n;
}

void TextBuilder::AppendFormat(const char* format, ...) {
    if (format == nullptr) return;
    va_list arguments;
    va_start(arguments, format);
    va_list copy;
    va_copy(copy, arguments);
    const int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n >= 0 && Reserve(static_cast<uint64_t>(n))) {
        vsnprintf(text + length, static_cast<size_t>(n) + 1, format, arguments);
        length += static_cast<uint64_t>(n);
    }
    va_end(arguments);
}
