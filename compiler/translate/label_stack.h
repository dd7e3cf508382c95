// Stack of 32-bit labels: four entries inline, the rest in a chain of heap
// chunks growing by about 1.35 times.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"

struct LabelChunk {
    int64_t referenceCount = 1;
    uint32_t capacity = 0;
    uint32_t used = 0;
    uint32_t* items = nullptr;
    LabelChunk* previous = nullptr;
    ~LabelChunk();
};

class LabelStack : public CompilerObject {
  public:
    static constexpr uint32_t kInlineEntries = 4;
    static constexpr uint32_t kFirstChunkCapacity = 6;

    LabelStack() = default;
    ~LabelStack() override;

    // False when memory ran out; the chunk chain is then let go.
    bool Push(uint32_t value);
    // 1, or 2 when the stack is empty.
    uint32_t Pop();
    // The newest entry; 0 for an empty stack.
    uint32_t Top() const;
    bool IsEmpty() const { return count == 0; }

    uint32_t count = 0;
    LabelChunk* head = nullptr;
    uint32_t inlineEntries[kInlineEntries] = {};

  private:
    void DropChain();
};
