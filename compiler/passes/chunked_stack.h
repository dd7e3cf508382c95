// Work stacks of the graph walks and the per-register rename stacks: four
// entries inline, then a chain of heap chunks of growing size.
#pragma once

#include <cstdint>

#include "compiler/backend/segmented_stack.h"

template <typename T>
using ChunkedStack = SegmentedStack<T>;
template <typename T>
using ChunkedPointerStack = SegmentedStack<T*>;
using ChunkedValueStack = SegmentedStack<uint32_t>;
