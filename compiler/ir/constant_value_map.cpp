#include "compiler/ir/constant_value_map.h"

#include <new>

namespace {

bool SetUpTable(BucketHashMap* table) {
    table->SetBucketCount(BucketHashMap::kDefaultBuckets);
    return table->BucketCount() == BucketHashMap::kDefaultBuckets;
}

}  // namespace

CompilerStatus ConstantValueMap::Init() {
    if (!SetUpTable(&wholeRegisters)) return kStatusOutOfMemory;
    for (BucketHashMap& table : components) {
        if (!SetUpTable(&table)) return kStatusOutOfMemory;
    }
    return kStatusOk;
}

void ConstantValueMap::FindValue(uint32_t reg, uint32_t* found, uint32_t* value) const {
    *found = wholeRegisters.Find(reg, value) ? 1 : 0;
}

void ConstantValueMap::FindComponentValue(uint32_t reg, uint32_t component, uint32_t* found,
                                          uint32_t* value) const {
    *found = component <= 3 && components[component].Find(reg, value) ? 1 : 0;
}

CompilerStatus ConstantValueMap::InsertValue(uint32_t reg, uint32_t value) {
    return wholeRegisters.Insert(reg, value) ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus SetComponentValue(ConstantValueMap* map, uint32_t reg, uint32_t component,
                                 uint32_t value) {
    if (component > 3) return kStatusFailed;
    return map->components[component].Insert(reg, value) ? kStatusOk : kStatusOutOfMemory;
}

CompilerStatus CreateConstantValueMap(ConstantValueMap** out) {
    *out = nullptr;
    auto* map = new (std::nothrow) ConstantValueMap();
    if (map == nullptr) return kStatusOutOfMemory;
    if (!StatusSucceeded(map->Init())) {
        ReleaseConstantValueMap(&map);
        return kStatusOutOfMemory;
    }
    *out = map;
    return kStatusOk;
}

void ReleaseConstantValueMap(ConstantValueMap** map) {
    ConstantValueMap* held = *map;
    *map = nullptr;
    if (held != nullptr && --held->referenceCount == 0) delete held;
}

CompilerStatus CreateExpressionRegisterMap(ExpressionRegisterMap** out) {
    *out = nullptr;
    auto* map = new (std::nothrow) ExpressionRegisterMap();
    if (map == nullptr) return kStatusOutOfMemory;
    map->referenceCount = 1;
    if (!SetUpTable(&map->entries) || !StatusSucceeded(map->Init())) {
        ReleaseExpressionRegisterMap(&map);
        return kStatusOutOfMemory;
    }
    *out = map;
    return kStatusOk;
}

void ReleaseExpressionRegisterMap(ExpressionRegisterMap** map) {
    ExpressionRegisterMap* held = *map;
    *map = nullptr;
    // The map's destructor releases every entry and bucket.
    if (held != nullptr && --held->referenceCount == 0) delete held;
}

uint32_t FindExpression(const ExpressionRegisterMap* map, uint32_t key, uint32_t* reg) {
    return map->entries.Find(key, reg) ? 1 : 0;
}

CompilerStatus AddExpression(ExpressionRegisterMap* map, uint32_t key, uint32_t reg) {
    return map->entries.Insert(key, reg) ? kStatusOk : kStatusOutOfMemory;
}
