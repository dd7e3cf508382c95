#include "compiler/translate/label_stack.h"

bool LabelStack::Push(uint32_t value) { return entries.Push(value); }

uint32_t LabelStack::Pop() {
    if (entries.Empty()) return 2;
    entries.Pop();
    return 1;
}

uint32_t LabelStack::Top() const { return entries.Empty() ? 0 : entries.Top(); }
