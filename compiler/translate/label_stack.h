// Stack of 32-bit labels: the chunked stack of the passes (four entries
// inline, the rest in chunks growing by about 1.35 times) with the status
// answers the translators use.
#pragma once

#include <cstdint>

#include "compiler/backend/segmented_stack.h"
#include "compiler/ir/compiler_object.h"

class LabelStack : public CompilerObject {
  public:
    LabelStack() = default;

    // False when memory ran out; the stack is then unchanged.
    bool Push(uint32_t value);
    // 1, or 2 when the stack is empty.
    uint32_t Pop();
    // The newest entry; 0 for an empty stack.
    uint32_t Top() const;
    bool IsEmpty() const { return entries.Empty(); }

    SegmentedStack<uint32_t> entries;
};
