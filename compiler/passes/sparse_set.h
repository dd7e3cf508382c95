// Set of small integers with a dense member array and a sparse index array:
// constant-time membership, add and remove, and emptying by count.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>

class SparseSet {
  public:
    SparseSet() = default;
    SparseSet(const SparseSet&) = delete;
    SparseSet& operator=(const SparseSet&) = delete;
    ~SparseSet() {
        free(dense);
        free(sparse);
    }

    // Makes the universe n. Growing keeps the members; shrinking empties
    // the set; n = 0 frees both arrays. When memory runs out the set stays
    // as it was.
    void Resize(uint32_t n) {
        if (n == universe) return;
        if (n == 0) {
            free(dense);
            free(sparse);
            dense = sparse = nullptr;
            universe = count = 0;
            return;
        }
        uint32_t* newDense = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
        uint32_t* newSparse = static_cast<uint32_t*>(calloc(n, sizeof(uint32_t)));
        if (newDense == nullptr || newSparse == nullptr) {
            free(newDense);
            free(newSparse);
            return;
        }
        uint32_t kept = 0;
        if (n > universe) {
            for (uint32_t k = 0; k < count; ++k) {
                newDense[kept] = dense[k];
                newSparse[dense[k]] = kept;
                ++kept;
            }
        }
        free(dense);
        free(sparse);
        dense = newDense;
        sparse = newSparse;
        universe = n;
        count = kept;
    }
    bool Contains(uint32_t r) const {
        return r < universe && sparse[r] < count && dense[sparse[r]] == r;
    }
    // False when r lies beyond the universe.
    bool Add(uint32_t r) {
        if (r >= universe) return false;
        if (Contains(r)) return true;
        dense[count] = r;
        sparse[r] = count++;
        return true;
    }
    // Adds x, first growing the universe to x + 1 when x lies beyond it;
    // false when it cannot grow.
    bool Insert(uint32_t x) {
        if (x >= universe) Resize(x + 1);
        return Add(x);
    }
    // Member at dense position k.
    uint32_t At(uint32_t k) const { return dense[k]; }
    // Removes r; a number beyond the universe first grows the set.
    void Remove(uint32_t r) {
        if (r >= universe) Resize(r + 1);
        if (!Contains(r)) return;
        const uint32_t hole = sparse[r];
        const uint32_t last = dense[--count];
        dense[hole] = last;
        sparse[last] = hole;
    }
    void Clear() { count = 0; }
    uint32_t Universe() const { return universe; }
    uint32_t Count() const { return count; }

    uint32_t* dense = nullptr;
    uint32_t* sparse = nullptr;
    uint32_t universe = 0;
    uint32_t count = 0;
};
