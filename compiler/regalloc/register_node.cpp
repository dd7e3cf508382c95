#include "compiler/regalloc/register_node.h"

#include <new>

RegisterNodeArray* RegisterNodeArray::Create(uint32_t n) {
    RegisterNodeArray* a = new (std::nothrow) RegisterNodeArray();
    if (a == nullptr) return nullptr;
    const size_t m = n == 0 ? 1 : n;
    a->parent = static_cast<uint32_t*>(malloc(m * sizeof(uint32_t)));
    a->value = static_cast<uint32_t*>(malloc(m * sizeof(uint32_t)));
    if (a->parent == nullptr || a->value == nullptr) {
        Destroy(&a);
        return nullptr;
    }
    a->count = n;
    for (uint32_t i = 0; i < n; ++i) {
        a->parent[i] = i;
        a->value[i] = kUnset;
    }
    return a;
}

RegisterNodeArray* RegisterNodeArray::CreateIdentity(uint32_t n) {
    RegisterNodeArray* a = Create(n);
    if (a != nullptr)
        for (uint32_t i = 0; i < n; ++i) a->value[i] = i;
    return a;
}

void RegisterNodeArray::Destroy(RegisterNodeArray** holder) {
    RegisterNodeArray* a = *holder;
    *holder = nullptr;
    if (a == nullptr) return;
    free(a->parent);
    free(a->value);
    delete a;
}

void ReleaseRegisterIndexMap(RegisterIndexMap** holder) {
    RegisterIndexMap* map = *holder;
    *holder = nullptr;
    if (map != nullptr && --map->referenceCount <= 0) delete map;
}
