// The union-find array over register numbers that every step of one
// allocation run shares, and the register index map that renumbering makes.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/ir_instruction.h"

// One allocation: parents (indices into the same array; a root is its own
// parent) and, on each root, the register number its whole set stands for.
// After renumbering every root stands for its own index, so the parent array
// doubles as the instructions' coalescing map.
class RegisterNodeArray {
  public:
    static constexpr uint32_t kUnset = UINT32_MAX;

    // n roots with unset values; null when memory runs out.
    static RegisterNodeArray* Create(uint32_t n);
    // n roots, root i standing for i.
    static RegisterNodeArray* CreateIdentity(uint32_t n);
    static void Destroy(RegisterNodeArray** holder);

    uint32_t Find(uint32_t i) {
        if (i >= count) return i;
        while (parent[i] != i) {
            parent[i] = parent[parent[i]];
            i = parent[i];
        }
        return i;
    }
    // The register that register i now stands for.
    uint32_t Value(uint32_t i) {
        if (i >= count) return i;
        return value[Find(i)];
    }
    void SetRootValue(uint32_t i, uint32_t v) {
        if (i < count) value[Find(i)] = v;
    }
    // Makes the root of child's set a child of the root of parent's set.
    void Union(uint32_t child, uint32_t parentOf) {
        if (child >= count || parentOf >= count) return;
        const uint32_t a = Find(child), b = Find(parentOf);
        if (a != b) parent[a] = b;
    }
    const RegisterCoalescingMap* CoalescingMap() {
        map.parent = parent;
        map.count = count;
        return &map;
    }
    uint32_t Count() const { return count; }

  private:
    RegisterNodeArray() = default;
    uint32_t count = 0;
    uint32_t* parent = nullptr;
    uint32_t* value = nullptr;
    RegisterCoalescingMap map;
};

// Translates a register number into the number under which register groups
// are merged; the identity after renumbering. Without entries every lookup
// answers 0.
class RegisterIndexMap : public CompilerObject {
  public:
    ~RegisterIndexMap() override { free(entries); }
    uint32_t Lookup(uint32_t r) const { return r < count ? entries[r] : 0; }
    int64_t referenceCount = 0;
    uint32_t* entries = nullptr;
    uint32_t count = 0;
};

void ReleaseRegisterIndexMap(RegisterIndexMap** holder);
// The map's number for r: r itself without a map, 0 outside it.
inline uint32_t TranslateIndex(const RegisterIndexMap* map, uint32_t r) {
    return map == nullptr ? r : map->Lookup(r);
}
