// The flow-control labels of a program translator: one counter, the open
// if, loop-head, continue and break labels, and the subroutine labels by
// function number. Labels persist across the functions of one compile, so
// they are unique within it.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"
#include "compiler/translate/bucket_hash_map.h"
#include "compiler/translate/label_stack.h"

struct LabelBook {
    // The fragment and compute translators keep their labels below this.
    static constexpr uint32_t kLabelLimit = 0x8000;

    explicit LabelBook(uint32_t first) : nextLabel(first) { subroutineLabels.SetBucketCount(53); }

    // L, L+1, L+2 on the loop-head, continue and break stacks; with a bound,
    // 2 (and nothing pushed) once the counter reaches the limit; the counter
    // moves by three either way.
    CompilerStatus PushLoop(bool bounded) {
        const uint32_t first = nextLabel;
        nextLabel += 3;
        if (bounded && nextLabel >= kLabelLimit) return kStatusFailed;
        if (!loopHeadLabels.Push(first) || !continueLabels.Push(first + 1) ||
            !breakLabels.Push(first + 2))
            return kStatusOutOfMemory;
        return kStatusOk;
    }
    CompilerStatus PopLoop() {
        if (loopHeadLabels.IsEmpty() || continueLabels.IsEmpty() || breakLabels.IsEmpty())
            return kStatusFailed;
        loopHeadLabels.Pop();
        continueLabels.Pop();
        breakLabels.Pop();
        return kStatusOk;
    }
    // One label on the stack; with a bound, 2 once the counter reaches the
    // limit (the label is consumed either way).
    CompilerStatus PushOne(LabelStack& stack, bool bounded) {
        const uint32_t label = nextLabel++;
        if (bounded && nextLabel >= kLabelLimit) return kStatusFailed;
        return stack.Push(label) ? kStatusOk : kStatusOutOfMemory;
    }
    // A new label; 2 once the counter reaches the limit (the label is
    // consumed either way).
    CompilerStatus Take(uint32_t* label) {
        *label = nextLabel++;
        return nextLabel < kLabelLimit ? kStatusOk : kStatusFailed;
    }
    // The label stored for the function, else a new one stored for it.
    CompilerStatus SubroutineLabel(uint32_t function, uint32_t* label, bool bounded) {
        uint32_t found = 0;
        if (subroutineLabels.Find(function, &found)) {
            *label = found;
            return kStatusOk;
        }
        *label = nextLabel++;
        if (bounded && nextLabel >= kLabelLimit) return kStatusFailed;
        return subroutineLabels.Insert(function, *label) ? kStatusOk : kStatusOutOfMemory;
    }

    uint32_t nextLabel;
    LabelStack ifLabels;
    LabelStack loopHeadLabels;
    LabelStack continueLabels;
    LabelStack breakLabels;
    BucketHashMap subroutineLabels;
};
