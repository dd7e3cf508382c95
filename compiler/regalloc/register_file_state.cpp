#include "compiler/regalloc/register_file_state.h"

#include <algorithm>
#include <new>

#include "compiler/regalloc/counted_object.h"

#include "compiler/passes/dataflow/interference_graph.h"

namespace {

bool FitsAlignment(uint32_t i, uint32_t p) {
    return p == 0 || (p == 1 && i % 2 == 0) || (p == 2 && i % 2 == 1);
}

}  // namespace

uint32_t UnitRegisterBank(uint32_t i, uint32_t unit) {
    const uint32_t h = unit == 2 ? i >> 1 : i;
    return (h & 1) | (((h >> 6) & 1) << 1);
}

RegisterFileState::RegisterFileState(IntervalInterferenceGraph* graph, uint32_t n, uint32_t r,
                                     uint32_t s, bool compaction, bool mayCompact,
                                     uint32_t threshold)
    : graph(graph), R(r), S(s), N(n), compaction(compaction), mayCompact(mayCompact),
      threshold(threshold) {}

CompilerStatus RegisterFileState::Init() {
    try {
        assignment.assign(N, R);
        rangeLength.assign(R, 1);
        rangeHighWater = R;
        intervals.assign(R, {});
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    flagBusy.Resize(S);
    occupied.Resize(R);
    rangeStart.Resize(R);
    if (flagBusy.Size() != S || occupied.Size() != R || rangeStart.Size() != R)
        return kStatusOutOfMemory;
    return kStatusOk;
}

RegisterGroup* RegisterFileState::NodeOf(uint32_t v) const {
    return graph->Group(graph->GroupOf(v));
}

int32_t RegisterFileState::Start(uint32_t v) const { return graph->Start(v); }
int32_t RegisterFileState::End(uint32_t v) const { return graph->End(v); }

uint32_t RegisterFileState::OccupiedCount() const {
    return occupied.CountSetBits();
}

uint32_t RegisterFileState::RequiredAlignment(uint32_t v) const {
    RegisterGroup* node = NodeOf(v);
    if (node == nullptr) return 0;
    uint32_t p = node->alignmentState;
    if (p == 0) {
        if (node->length % 2 != 0) return 0;
        p = 1;
    }
    if (((v - node->firstRegister) & 1) != 0) p = p == 1 ? 2 : 1;
    return p;
}

uint32_t RegisterFileState::RequiredBank(uint32_t v) const {
    RegisterGroup* node = NodeOf(v);
    if (node == nullptr) return 255;
    uint32_t b = node->allocatorByte;
    if (b != 255 && ((v - node->firstRegister) & 1) != 0) b ^= 1;
    const uint32_t p = RequiredAlignment(v);
    if (p != 0 && b != 255 && ((p == 1 && (b & 1) != 0) || (p == 2 && (b & 1) == 0)))
        b = b > 3 ? 0 : b ^ 1;
    return b;
}

bool RegisterFileState::IsGroupAssigned(uint32_t v, uint32_t count) const {
    for (uint32_t k = 0; k < count; ++k)
        if (v + k < assignment.size() && assignment[v + k] == R) return false;
    return true;
}

bool RegisterFileState::IsRegisterFreeFor(uint32_t v, uint32_t p) const {
    if (p >= intervals.size()) return true;
    const int32_t s = Start(v), e = End(v);
    for (const Interval& c : intervals[p])
        if (c.second >= s && e >= c.first) return false;
    return true;
}

CompilerStatus RegisterFileState::InsertInterval(uint32_t v, uint32_t p) {
    if (p >= intervals.size()) return kStatusOutOfMemory;
    std::vector<Interval>& list = intervals[p];
    const int32_t s = Start(v);
    size_t at = 0;
    while (at < list.size() && list[at].first >= s) ++at;
    try {
        list.insert(list.begin() + static_cast<std::ptrdiff_t>(at), Interval{s, End(v)});
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

void RegisterFileState::RemoveIntervals(uint32_t v, uint32_t count, bool exact) {
    for (uint32_t i = 0; i < count; ++i) {
        if (v + i >= assignment.size()) continue;
        const uint32_t p = assignment[v + i];
        if (p >= R || p >= intervals.size()) continue;
        std::vector<Interval>& list = intervals[p];
        if (exact) {
            for (size_t k = 0; k < list.size(); ++k)
                if (list[k].second == End(v + i) || list[k].first == Start(v + i)) {
                    list.erase(list.begin() + static_cast<std::ptrdiff_t>(k));
                    break;
                }
        } else if (!list.empty()) {
            list.erase(list.begin());
        }
        if (list.empty()) occupied.ClearBit(p);
    }
}

void RegisterFileState::FreeFlagRegisters(uint32_t v, uint32_t count) {
    for (uint32_t i = 0; i < count; ++i)
        if (v + i < assignment.size()) flagBusy.ClearBit(assignment[v + i]);
}

CompilerStatus RegisterFileState::AssignFixed(uint32_t v, uint32_t p, uint32_t count) {
    if (count > R || p > R - count) return kStatusOutOfMemory;
    CompilerStatus status = kStatusOk;
    if (compaction && mayCompact) {
        fixedRange.SetBit(p);
        status = RecordRange(p, count);
    }
    for (uint32_t j = 0; j < count && StatusSucceeded(status); ++j) {
        occupied.SetBit(p + j);
        if (v + j >= assignment.size()) return kStatusOutOfMemory;
        if (assignment[v + j] == R) assignedOrder.push_back(v + j);
        assignment[v + j] = p + j;
        status = InsertInterval(v + j, p + j);
    }
    return status;
}

CompilerStatus RegisterFileState::FindGeneralRegisters(uint32_t v, uint32_t count, uint32_t unit,
                                                       uint32_t* out, bool* found,
                                                       uint32_t cursor, bool useBanks) {
    *found = false;
    if (count == 0 || count > R) return kStatusOk;
    const uint32_t limit = !compaction && mayCompact ? R * 98 / 100 : threshold;
    const uint32_t b = useBanks ? RequiredBank(v) : 255;
    const uint32_t p = RequiredAlignment(v);
    const auto fits = [&](uint32_t i) {
        return (b == 255 || UnitRegisterBank(i, unit) == b) && FitsAlignment(i, p);
    };
    uint32_t first = 0;
    bool place = OccupiedCount() > limit && FindRegistersByIntervals(v, unit, b, count, &first);
    const auto scan = [&](uint32_t from, uint32_t end) {
        uint32_t run = 0;
        for (uint32_t i = from; i < end; ++i) {
            if (occupied.TestBit(i)) {
                run = 0;
                continue;
            }
            if (run == 0 && !fits(i)) continue;
            if (++run == count) {
                first = i - count + 1;
                return true;
            }
        }
        return false;
    };
    if (!place) place = scan(cursor, R);
    if (!place) place = scan(0, std::min<uint32_t>(R, cursor + count));
    CompilerStatus status = kStatusOk;
    if (!place && compaction && mayCompact) {
        status = CompactAndFind(&first, &place, count);
        if (place && !fits(first)) place = false;
    }
    if (!place || !StatusSucceeded(status)) return status;
    if (compaction && mayCompact) status = RecordRange(first, count);
    for (uint32_t k = 0; k < count && StatusSucceeded(status); ++k) {
        status = InsertInterval(v + k, first + k);
        occupied.SetBit(first + k);
        if (v + k >= assignment.size()) return kStatusOutOfMemory;
        if (assignment[v + k] == R) assignedOrder.push_back(v + k);
        assignment[v + k] = first + k;
    }
    *out = first;
    *found = StatusSucceeded(status);
    return status;
}

bool RegisterFileState::FindRegistersByIntervals(uint32_t v, uint32_t unit, uint32_t bank,
                                                 uint32_t count, uint32_t* out) const {
    const uint32_t p = RequiredAlignment(v);
    if (compaction && mayCompact) bank = 255;
    uint32_t e = 0, candidate = 0;
    for (uint32_t i = 0; i < R; ++i) {
        if (e == 0) {
            if (!FitsAlignment(i, p) || (bank != 255 && UnitRegisterBank(i, unit) != bank)) continue;
            candidate = i;
        }
        e = IsRegisterFreeFor(v + e, i) ? e + 1 : 0;
        if (e == count) {
            *out = candidate;
            return true;
        }
    }
    return false;
}

CompilerStatus RegisterFileState::FindFlagRegisters(uint32_t v, uint32_t count, uint32_t* out,
                                                    bool* found) {
    *found = false;
    const uint32_t p = RequiredAlignment(v);
    uint32_t first = 0;
    bool place = false;
    uint32_t run = 0;
    for (uint32_t i = 0; i < S && count != 0 && !place; ++i) {
        if (flagBusy.TestBit(i)) {
            run = 0;
            continue;
        }
        if (run == 0 && !FitsAlignment(i, p)) continue;
        if (++run == count) {
            first = i - count + 1;
            place = true;
        }
    }
    if (!place) return kStatusOk;
    for (uint32_t k = 0; k < count; ++k) {
        flagBusy.SetBit(first + k);
        if (v + k >= assignment.size()) return kStatusOutOfMemory;
        if (assignment[v + k] == R) assignedOrder.push_back(v + k);
        assignment[v + k] = first + k;
    }
    *out = first;
    *found = true;
    return kStatusOk;
}

// ---- Range compaction ----

CompilerStatus RegisterFileState::RecordRange(uint32_t s, uint32_t L) {
    try {
        bool merged = false;
        for (uint32_t i = 0; i < R; ++i) {
            if (!rangeStart.TestBit(i)) continue;
            const uint32_t g = i < rangeLength.size() ? rangeLength[i] : 1;
            if (s + L - 1 < i || i + g - 1 < s) continue;
            const uint32_t m = std::max(i, s);
            const uint32_t oldEnd = s + L - 1;
            s = std::min(s, i);
            L = std::max(i + g - 1, oldEnd) - s + 1;
            rangeStart.ClearBit(m);
            if (fixedRange.TestBit(i)) fixedRange.SetBit(s);
            merged = true;
        }
        if (s + L > rangeLength.size()) rangeLength.resize(s + L, 1);
        if (rangeHighWater < s + L) rangeHighWater = s + L;
        for (uint32_t j = s; j < s + L; ++j) {
            if (merged) {
                rangeStart.ClearBit(j);
                if (fixedRange.TestBit(s)) fixedRange.SetBit(j);
            }
            rangeLength[j] = L;
        }
        rangeStart.SetBit(s);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus RegisterFileState::RepackStretch(uint32_t first, uint32_t last) {
    if (last < first || last >= R) return kStatusOk;
    struct Item {
        uint32_t start;
        float weight;
    };
    try {
        std::vector<Item> items;
        for (uint32_t i = first; i <= last; ++i) {
            if (!rangeStart.TestBit(i)) continue;
            const uint32_t n = rangeLength[i];
            if (!occupied.TestBit(i) && n == 1) {
                items.push_back({i, -1.0f});
                continue;
            }
            uint32_t used = 0;
            for (uint32_t k = i; k < i + n && k < R; ++k) used += occupied.TestBit(k) ? 1 : 0;
            items.push_back({i, static_cast<float>(used) / static_cast<float>(n)});
        }
        if (items.empty()) return kStatusOk;
        std::stable_sort(items.begin(), items.end(),
                         [](const Item& a, const Item& b) { return a.weight < b.weight; });
        const uint32_t W = last - first + 1;
        // Where each register of the window goes; an occupied register moved
        // by an odd distance would break its alignment, so such a stretch
        // stays as it is.
        std::vector<uint32_t> target(W, UINT32_MAX);
        uint32_t k = first;
        for (const Item& item : items) {
            const uint32_t n = rangeLength[item.start];
            for (uint32_t o = 0; o < n && item.start + o <= last && k <= last; ++o, ++k)
                target[item.start + o - first] = k;
        }
        for (uint32_t t = 0; t < W; ++t) {
            if (target[t] == UINT32_MAX) return kStatusOk;
            if (occupied.TestBit(first + t) && ((target[t] - first - t) & 1) != 0) return kStatusOk;
        }
        std::vector<std::vector<Interval>> lists(W);
        std::vector<uint32_t> lengths(W);
        std::vector<uint8_t> bits(W);
        for (uint32_t t = 0; t < W; ++t) {
            const uint32_t r = first + t;
            lists[t] = std::move(intervals[r]);
            intervals[r].clear();
            lengths[t] = rangeLength[r];
            bits[t] = static_cast<uint8_t>((occupied.TestBit(r) ? 1 : 0) | (rangeStart.TestBit(r) ? 2 : 0) |
                                           (fixedRange.TestBit(r) ? 4 : 0));
        }
        for (uint32_t t = 0; t < W; ++t) {
            const uint32_t to = target[t];
            intervals[to] = std::move(lists[t]);
            rangeLength[to] = lengths[t];
            const auto put = [&](BitSet& set, bool on) { on ? set.SetBit(to) : set.ClearBit(to); };
            put(occupied, bits[t] & 1);
            put(rangeStart, bits[t] & 2);
            put(fixedRange, bits[t] & 4);
        }
        for (uint32_t v = 0; v < N; ++v) {
            RegisterGroup* node = NodeOf(v);
            if (node == nullptr || node->accessTag != 1) continue;
            const uint32_t p = assignment[v];
            if (p >= first && p <= last) assignment[v] = target[p - first];
        }
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    return kStatusOk;
}

CompilerStatus RegisterFileState::CompactAndFind(uint32_t* out, bool* found, uint32_t count) {
    *found = false;
    if (R - OccupiedCount() < count) return kStatusOk;
    CompilerStatus status = kStatusOk;
    bool inside = false;
    uint32_t d = 0;
    for (uint32_t j = 0; j < R && StatusSucceeded(status); ++j) {
        if (rangeLength[j] == 1 && !occupied.TestBit(j)) rangeStart.SetBit(j);
        if (fixedRange.TestBit(j)) {
            if (!inside) {
                if (j > 0) status = RepackStretch(d, j - 1);
                inside = true;
            }
            continue;
        }
        if (inside) {
            d = j;
            inside = false;
        }
        if (j == R - 1) status = RepackStretch(d, R - 1);
    }
    if (!StatusSucceeded(status)) return status;
    uint32_t run = 0;
    for (uint32_t i = 0; i < R; ++i) {
        run = occupied.TestBit(i) ? 0 : run + 1;
        if (run == count) {
            *out = i - count + 1;
            *found = true;
            return kStatusOk;
        }
    }
    return kStatusOk;
}

CompilerStatus CreateRegisterFileState(IntervalInterferenceGraph* graph, uint32_t n, uint32_t r,
                                       uint32_t s, bool compaction, bool mayCompact,
                                       uint32_t threshold, RegisterFileState** out) {
    return CreateCounted(out, graph, n, r, s, compaction, mayCompact, threshold);
}

void ReleaseRegisterFileState(RegisterFileState** holder) { ReleaseCounted(holder); }
