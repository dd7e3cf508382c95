#include "compiler/il/il_code_unit.h"

#include <algorithm>
#include <new>

CompilerStatus ILCodeUnit::Create(int32_t kind, int32_t id, ILCodeUnit** out) {
    *out = nullptr;
    ILCodeUnit* unit = new (std::nothrow) ILCodeUnit();
    if (unit == nullptr) return kStatusOutOfMemory;
    unit->kind = kind;
    unit->id = id;
    unit->secondId = id;
    unit->referenceCount = 1;
    const CompilerStatus status = unit->Initialize();
    if (!StatusSucceeded(status)) {
        Release(&unit);
        return status;
    }
    *out = unit;
    return kStatusOk;
}

void ILCodeUnit::Release(ILCodeUnit** holder) {
    ILCodeUnit* unit = *holder;
    if (unit != nullptr && --unit->referenceCount == 0) delete unit;
    *holder = nullptr;
}

ILCodeUnit::~ILCodeUnit() {
    ILInstructionList::Release(&instructions);
}

CompilerStatus ILCodeUnit::Initialize() {
    return ILInstructionList::Create(&instructions);
}

ILInstructionList* ILCodeUnit::Instructions() {
    if (instructions != nullptr) instructions->Materialize();
    return instructions;
}

void ILCodeUnit::ClearCallGraphState() {
    done = inCycle = reachesRecursion = visited = 0;
    depthBelow = weightBelow = cycleLength = activeDepth = 0;
    counter = 0;
}

ILCodeUnit::CallDepth ILCodeUnit::ComputeCallDepth(int32_t d, int32_t w) {
    CallDepth result;
    visited = 1;
    if (activeDepth != 0) {
        // On the current path: the program recurses.
        result.cycle = d - activeDepth;
        result.deepest = d - 1;
        result.largestWeight = w - (kind != kFunctionBody ? 1 : 0);
        result.recursive = true;
        return result;
    }
    if (done != 0) {
        result.deepest = d + depthBelow;
        result.largestWeight = w + weightBelow;
        result.recursive = reachesRecursion != 0;
        result.cycle = reachesRecursion != 0 ? cycleLength - 1 : 0;
        return result;
    }
    activeDepth = d;
    int32_t deepest = d;
    int32_t largest = w;
    int32_t cycleMaximum = 0;
    bool recursive = false;
    for (uint32_t i = 0; i < callees.count; ++i) {
        ILCodeUnit* callee = callees.data[i];
        if (callee == nullptr) continue;
        const CallDepth below =
            callee->ComputeCallDepth(d + 1, w + (callee->kind != kFunctionBody ? 1 : 0));
        deepest = std::max(deepest, below.deepest);
        largest = std::max(largest, below.largestWeight);
        cycleMaximum = std::max(cycleMaximum, below.cycle);
        recursive = recursive || below.recursive;
    }
    if (callees.count != 0 && cycleMaximum != 0) {
        cycleLength = cycleMaximum;
        inCycle = 1;
        result.cycle = cycleMaximum - 1;
    } else {
        cycleLength = 0;
        result.cycle = 0;
    }
    depthBelow = deepest - d;
    weightBelow = largest - w;
    reachesRecursion = recursive ? 1 : 0;
    activeDepth = 0;
    done = 1;
    result.deepest = deepest;
    result.largestWeight = largest;
    result.recursive = recursive;
    return result;
}

CompilerStatus ILCodeUnitTable::Create(ILCodeUnitTable** out) {
    *out = nullptr;
    ILCodeUnitTable* table = new (std::nothrow) ILCodeUnitTable();
    if (table == nullptr) return kStatusOutOfMemory;
    table->referenceCount = 1;
    table->idIndex.SetBucketCount(BucketHashMap::kDefaultBuckets);
    CompilerStatus status = table->idIndex.BucketCount() == BucketHashMap::kDefaultBuckets
                                ? table->Initialize()
                                : kStatusOutOfMemory;
    if (!StatusSucceeded(status)) {
        Release(&table);
        return status;
    }
    *out = table;
    return kStatusOk;
}

void ILCodeUnitTable::Release(ILCodeUnitTable** holder) {
    ILCodeUnitTable* table = *holder;
    if (table != nullptr && --table->referenceCount == 0) delete table;
    *holder = nullptr;
}

ILCodeUnitTable::~ILCodeUnitTable() {
    for (uint32_t i = units.count; i-- > 0;) {
        ILCodeUnit* unit = units.data[i];
        ILCodeUnit::Release(&unit);
        units.data[i] = nullptr;
    }
}

CompilerStatus ILCodeUnitTable::AddUnit(ILCodeUnit* unit) {
    ++unit->referenceCount;
    const uint32_t slot = units.count;
    bool ok = true;
    if (unit->kind != ILCodeUnit::kMainBody) {
        // The index grows with the units, so that a lookup walks a chain of
        // about two entries however many units the table holds; a failed
        // growth keeps the smaller index, which still finds every unit.
        if (idIndex.entryCount >= 2 * idIndex.BucketCount())
            idIndex.Rehash(2 * idIndex.BucketCount() + 1);
        ok = idIndex.Insert(static_cast<uint32_t>(unit->id), slot);
    }
    if (ok) {
        units.Resize(slot + 1);
        ok = units.count == slot + 1;
    }
    if (!ok) {
        --unit->referenceCount;
        return kStatusOutOfMemory;
    }
    units.data[slot] = unit;
    if (units.nextIndex < slot + 1) units.nextIndex = slot + 1;
    unit->slot = static_cast<int32_t>(slot);
    return kStatusOk;
}

ILCodeUnit* ILCodeUnitTable::FindById(int32_t id) const {
    uint32_t slot = 0;
    if (!idIndex.Find(static_cast<uint32_t>(id), &slot)) return nullptr;
    return units.At(slot);
}
