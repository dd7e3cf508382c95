// A set of code edits (moves, insertions, deletions) that corrects label
// positions, recorded positions and resolved jump distances for them.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_status.h"
#include "compiler/native/pointer_array.h"

struct CodeInsertion {
    uint32_t position = 0;
    uint32_t size = 0;
    uint8_t keepLabels = 0;  // labels exactly at position stay
};

struct CodeDeletion {
    uint32_t position = 0;
    uint32_t size = 0;
};

struct CodeMove {
    int32_t shift = 0;
    uint32_t start = 0;
    uint32_t length = 0;  // the length bytes after start move by shift
};

class CodeMotionRecord {
  public:
    CodeMotionRecord(uint32_t insertionCount, uint32_t deletionCount, uint32_t moveCount);

    CompilerStatus AddInsertion(CodeInsertion* entry) { return Add(&insertions, entry); }
    CompilerStatus AddDeletion(CodeDeletion* entry) { return Add(&deletions, entry); }
    CompilerStatus AddMove(CodeMove* entry) { return Add(&moves, entry); }

    PointerSlotArray<CodeInsertion*> insertions;
    PointerSlotArray<CodeDeletion*> deletions;
    PointerSlotArray<CodeMove*> moves;

  private:
    template <typename T>
    static CompilerStatus Add(PointerSlotArray<T*>* array, T* entry) {
        return array->Add(entry);
    }
};

// Corrects position t for the record's edits; always 1.
CompilerStatus ApplyToPosition(const CodeMotionRecord& record, uint32_t* t);
// Corrects the distance d of a jump at from; 2 when the jump enters or leaves
// a moved block.
CompilerStatus ApplyToJump(const CodeMotionRecord& record, uint32_t from, int32_t* d);
