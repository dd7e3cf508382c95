#include "compiler/native/code_motion_record.h"

#include <algorithm>

CodeMotionRecord::CodeMotionRecord(uint32_t insertionCount, uint32_t deletionCount,
                                   uint32_t moveCount) {
    insertions.Resize(insertionCount);
    deletions.Resize(deletionCount);
    moves.Resize(moveCount);
}

CompilerStatus ApplyToPosition(const CodeMotionRecord& record, uint32_t* t) {
    int64_t u = *t, r = *t;
    for (uint32_t i = 0; i < record.moves.count; ++i) {
        const CodeMove* m = record.moves.data[i];
        if (m == nullptr) continue;
        const int64_t start = m->start, end = int64_t{m->start} + m->length;
        if (start < u && u <= end) {
            u += m->length + m->shift;
            r += m->shift;
        } else if (m->shift > 0 && end < u && u <= end + m->shift) {
            u -= m->length;
            r -= m->length;
        } else if (m->shift < 0 && start + m->shift < u && u <= start) {
            u += m->length;
            r += m->length;
        }
    }
    for (uint32_t i = 0; i < record.insertions.count; ++i) {
        const CodeInsertion* e = record.insertions.data[i];
        if (e != nullptr && e->position <= u && (!e->keepLabels || u != e->position)) r += e->size;
    }
    for (uint32_t i = 0; i < record.deletions.count; ++i) {
        const CodeDeletion* e = record.deletions.data[i];
        if (e != nullptr && int64_t{e->position} + e->size <= u) r -= e->size;
    }
    *t = static_cast<uint32_t>(r);
    return kStatusOk;
}

CompilerStatus ApplyToJump(const CodeMotionRecord& record, uint32_t from, int32_t* d) {
    const int64_t f = from, to = int64_t{from} + *d;
    const int64_t lo = std::min(f, to), hi = std::max(f, to);
    auto crosses = [&](int64_t x) { return lo < x && x <= hi; };
    int64_t distance = *d;
    // Code that appears or disappears between a jump and its target lengthens
    // or shortens the jump in its own direction.
    const int64_t sign = *d < 0 ? -1 : 1;
    for (uint32_t i = 0; i < record.moves.count; ++i) {
        const CodeMove* m = record.moves.data[i];
        if (m == nullptr) continue;
        const int64_t start = m->start, end = start + m->length;
        const bool fromInside = start < f && f <= end, toInside = start < to && to <= end;
        if (fromInside) {
            if (!toInside) return kStatusFailed;
            continue;
        }
        if (toInside) return kStatusFailed;
        const int64_t newEnd = end + m->shift;
        if (!crosses(start)) {
            if (crosses(newEnd)) distance += sign * m->length;
        } else if (!crosses(newEnd)) {
            distance -= sign * m->length;
        }
    }
    for (uint32_t i = 0; i < record.insertions.count; ++i) {
        const CodeInsertion* e = record.insertions.data[i];
        if (e != nullptr && crosses(e->position) && (!e->keepLabels || to != e->position))
            distance += sign * e->size;
    }
    for (uint32_t i = 0; i < record.deletions.count; ++i) {
        const CodeDeletion* e = record.deletions.data[i];
        if (e != nullptr && crosses(e->position)) distance -= sign * e->size;
    }
    *d = static_cast<int32_t>(distance);
    return kStatusOk;
}
