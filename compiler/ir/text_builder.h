// Growable zero-terminated text buffer; text is dropped silently when memory
// runs out.
#pragma once

#include <cstdint>

class TextBuilder {
  public:
    TextBuilder() = default;
    TextBuilder(const TextBuilder&) = delete;
    TextBuilder& operator=(const TextBuilder&) = delete;
    ~TextBuilder();

    void Append(const char* text);
    // Formats are literals, checked by the compiler.
    void AppendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));
    const char* Text() const { return text == nullptr ? "" : text; }

    char* text = nullptr;
    uint64_t length = 0;
    uint64_t capacity = 0;
    uint64_t slack = 0;

  private:
    // Makes room for n more characters; false when memory ran out.
    bool Reserve(uint64_t n);
};
