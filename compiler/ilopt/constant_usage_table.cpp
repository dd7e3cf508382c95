// The constant usage table and its weight arithmetic.
#include "compiler/ilopt/constant_usage_table.h"

#include <cstddef>
#include <new>
#include <utility>

namespace {

uint32_t Bits4(int32_t mask) {
    return static_cast<uint32_t>(__builtin_popcount(static_cast<uint32_t>(mask) & 0xF));
}

constexpr float kNegligible = 1e-6f;

}  // namespace

bool ConstantUsageIndex::Find(uint32_t buffer, uint32_t offset, uint32_t component,
                              uint32_t* entry) const {
    const uint32_t h = Hash(buffer, offset, component);
    for (const Node& n : buckets_[h % kBuckets])
        if (n.hash == h && n.buffer == buffer && n.offset == offset && n.component == component) {
            *entry = n.entry;
            return true;
        }
    return false;
}

bool ConstantUsageIndex::Insert(uint32_t buffer, uint32_t offset, uint32_t component,
                                uint32_t entry) {
    const uint32_t h = Hash(buffer, offset, component);
    try {
        buckets_[h % kBuckets].push_back({buffer, offset, component, h, entry});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

const ConstantUsageEntry* ConstantUsageTable::Lookup(uint32_t buffer, uint32_t offset,
                                                     uint32_t component) const {
    uint32_t e = 0;
    return index.Find(buffer, offset, component, &e) ? &entries[e] : nullptr;
}

CompilerStatus ConstantUsageTable::Record(uint32_t buffer, uint32_t offset, int32_t mask,
                                          uint32_t lastUse, int32_t tag, float weight) {
    int32_t merged = mask;
    uint32_t last = lastUse;
    int32_t t = tag;
    float w = weight;
    int64_t chosen = -1;
    for (uint32_t c = 0; c < 4; ++c) {
        uint32_t e = 0;
        if (((mask >> c) & 1) == 0 || !index.Find(buffer, offset, c, &e)) continue;
        ConstantUsageEntry& entry = entries[e];
        merged |= entry.componentMask;
        if (entry.lastUse > last) last = entry.lastUse;
        if (entry.tag != t) t = 0;
        w += entry.weight;
        entry.weight = 0.0f;
        chosen = e;
    }
    try {
        if (chosen < 0) {
            chosen = static_cast<int64_t>(entries.size());
            entries.emplace_back();
        }
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    ConstantUsageEntry& entry = entries[static_cast<size_t>(chosen)];
    entry = {buffer, offset, merged, last, w, t};
    for (uint32_t c = 0; c < 4; ++c)
        if (((mask >> c) & 1) && !index.Insert(buffer, offset, c, static_cast<uint32_t>(chosen)))
            return kStatusOutOfMemory;
    return kStatusOk;
}

CompilerStatus ConstantUsageTable::AddAll(const ConstantUsageTable& other) {
    for (const ConstantUsageEntry& e : other.entries) {
        if (!(e.weight > 0.0f)) continue;
        const CompilerStatus status =
            Record(e.bufferIndex, e.elementOffset, e.componentMask, e.lastUse, e.tag, e.weight);
        if (!StatusSucceeded(status)) return status;
    }
    return kStatusOk;
}

CompilerStatus ConstantUsageTable::NormaliseWeights() {
    for (ConstantUsageEntry& e : entries) {
        if (!(e.weight > 0.0f)) continue;
        const uint32_t n = Bits4(e.componentMask);
        if (n == 3)
            e.weight /= 3.5f;
        else if (n != 0)
            e.weight /= static_cast<float>(n);
    }
    return kStatusOk;
}

CompilerStatus ConstantUsageTable::ScaleByUncoveredComponents(const ConstantUsageStack& stack,
                                                              uint32_t depth) {
    const size_t enclosing = depth < stack.size() ? depth : stack.size();
    for (ConstantUsageEntry& e : entries) {
        if (!(e.weight > 0.0f)) continue;
        int32_t covered = 0;
        for (size_t t = 0; t < enclosing; ++t)
            for (uint32_t c = 0; c < 4; ++c)
                if (stack[t] != nullptr)
                    if (const ConstantUsageEntry* o =
                            stack[t]->Lookup(e.bufferIndex, e.elementOffset, c))
                        covered |= o->componentMask;
        const uint32_t k = Bits4(e.componentMask & ~covered);
        e.weight = k > 0 ? e.weight * static_cast<float>(k) : kNegligible;
    }
    return kStatusOk;
}

CompilerStatus ConstantUsageTable::DistributeGroupWeights(const ConstantUsageStack& stack,
                                                          uint32_t depth) {
    const size_t enclosing = depth < stack.size() ? depth : stack.size();
    bool started = false;
    uint64_t previous = 0;
    for (;;) {
        // The next (buffer, group) after the previous one.
        bool found = false;
        uint64_t next = 0;
        for (const ConstantUsageEntry& e : entries) {
            if (!(e.weight > 0.0f) || static_cast<int64_t>(e.bufferIndex) >= bufferLimit) continue;
            const uint64_t key = (uint64_t{e.bufferIndex} << 32) | (e.elementOffset / 8);
            if (started && key <= previous) continue;
            if (!found || key < next) next = key;
            found = true;
        }
        if (!found) return kStatusOk;
        started = true;
        previous = next;
        const uint32_t buffer = static_cast<uint32_t>(next >> 32);
        const uint32_t group = static_cast<uint32_t>(next);
        uint32_t count[8] = {};
        uint32_t present = 0;
        for (const ConstantUsageEntry& e : entries)
            if (e.bufferIndex == buffer && e.elementOffset / 8 == group) {
                ++count[e.elementOffset % 8];
                present |= 1u << (e.elementOffset % 8);
            }
        uint32_t covered = 0;
        for (size_t t = 0; t < enclosing; ++t)
            if (stack[t] != nullptr)
                for (const ConstantUsageEntry& o : stack[t]->entries)
                    if (o.weight > 0.0f && o.bufferIndex == buffer && o.elementOffset / 8 == group)
                        covered |= 1u << (o.elementOffset % 8);
        const uint32_t uncovered = present & ~covered;
        auto inGroup = [&](const ConstantUsageEntry& e) {
            return e.bufferIndex == buffer && e.elementOffset / 8 == group;
        };
        if (uncovered == 0) {
            for (ConstantUsageEntry& e : entries)
                if (inGroup(e)) e.weight = kNegligible;
            continue;
        }
        const uint32_t n = static_cast<uint32_t>(__builtin_popcount(uncovered));
        const uint32_t all = uncovered | covered;
        const uint32_t low = static_cast<uint32_t>(__builtin_ctz(all));
        const uint32_t high = 31 - static_cast<uint32_t>(__builtin_clz(all));
        const uint32_t g = ((all >> (low + 4)) & 1) + ((all >> (low + 5)) & 1);
        float a;
        float b;
        if (high - low == 4 || high - low == 5) {
            // n - g may be 0 or negative: then the other positions keep
            // their weight.
            a = n > g ? 1.0f / static_cast<float>(n - g) : 1.0f;
            b = g > 0 ? 1.0f / static_cast<float>(g) : a;
        } else {
            a = b = 1.0f / static_cast<float>(n);
        }
        for (ConstantUsageEntry& e : entries) {
            if (!inGroup(e)) continue;
            const uint32_t p = e.elementOffset % 8;
            const float f = (p == low + 4 || p == low + 5) ? b : a;
            e.weight = (f / static_cast<float>(count[p])) * e.weight;
            if (!(e.weight > 0.0f)) e.weight = kNegligible;
        }
    }
}

CompilerStatus ConstantUsageTable::SelectHottest(uint32_t componentBudget, uint32_t registerBudget,
                                                 float threshold) {
    std::vector<bool> taken;
    try {
        taken.assign(entries.size(), false);
    } catch (const std::bad_alloc&) {
        return kStatusOutOfMemory;
    }
    uint64_t cost = 0;
    uint64_t components = 0;
    uint32_t singles = 0;
    uint32_t triples = 0;
    for (;;) {
        int64_t best = -1;
        for (size_t i = 0; i < entries.size(); ++i)
            if (!taken[i] &&
                (best < 0 || entries[i].weight > entries[static_cast<size_t>(best)].weight))
                best = static_cast<int64_t>(i);
        if (best < 0) return kStatusOk;
        const ConstantUsageEntry& e = entries[static_cast<size_t>(best)];
        taken[static_cast<size_t>(best)] = true;
        if (e.weight < threshold || !(e.weight > 0.0f)) return kStatusOk;
        const uint32_t n = Bits4(e.componentMask);
        if (n == 1) {
            if (triples > 0) {
                --triples;
                cost += 5;
            } else {
                ++singles;
                cost += 25;
            }
        } else if (n == 3) {
            if (singles > 0) {
                --singles;
                cost += 80;
            } else {
                ++triples;
                cost += 100;
            }
        } else {
            cost += 25 * n;
        }
        if (cost > 100 * uint64_t{registerBudget}) return kStatusOk;
        components += n;
        if (components > componentBudget) return kStatusOk;
        try {
            selected.push_back(static_cast<uint32_t>(best));
        } catch (const std::bad_alloc&) {
            return kStatusOutOfMemory;
        }
    }
}

CompilerStatus ConstantUsageTable::SortSelectedByLastUse() {
    for (size_t i = 0; i + 1 < selected.size(); ++i)
        for (size_t j = i + 1; j < selected.size(); ++j)
            if (entries[selected[i]].lastUse < entries[selected[j]].lastUse)
                std::swap(selected[i], selected[j]);
    return kStatusOk;
}

CompilerStatus CreateConstantUsageTable(ConstantUsageTable** out, int32_t bufferLimit) {
    *out = new (std::nothrow) ConstantUsageTable(bufferLimit);
    if (*out == nullptr) return kStatusOutOfMemory;
    (*out)->referenceCount = 1;
    const CompilerStatus status = (*out)->Init();
    if (!StatusSucceeded(status)) ReleaseConstantUsageTable(out);
    return status;
}

void ReleaseConstantUsageTable(ConstantUsageTable** table) {
    if (*table != nullptr && --(*table)->referenceCount == 0) delete *table;
    *table = nullptr;
}
