// The translators' stacks: four entries inline, the rest in chunks growing
// by about 1.35 times (6, 9, 13, ...). A push that cannot get memory leaves
// the stack unchanged and answers false. SmallStack holds 32-bit entries (IL
// instruction indices, construct kinds), SmallStack64 pointer-sized ones;
// LabelStack adds the status answers of the label stacks.
#pragma once

#include <cstdint>

#include "compiler/backend/segmented_stack.h"
#include "compiler/ir/compiler_object.h"

using SmallStack = SegmentedStack<uint32_t>;
using SmallStack64 = SegmentedStack<uint64_t>;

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
