#include "OpenGL/source/core/glsl/program/uniform_propagation.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "OpenGL/source/core/glsl/program/uniform_binding.h"
#include "OpenGL/source/core/glsl/program/uniform_store.h"
#include "OpenGL/source/core/glsl/program/variable_descriptor.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"

// A constant slot reads its value slot as the type code followed by the
// four value words.
static_assert(offsetof(UniformStorageSlot, kind) == 0 && offsetof(UniformStorageSlot, current) == 4,
              "a constant slot reads the type code, then the value");

namespace {

bool IsMatrix(const UniformRecord& r) {
    return r.rows >= 2;
}

// What one copy writes into: the push-constant area and the instance whose
// constant storage the slot addresses.
struct CopyTarget {
    const UniformPushArea& area;
    StageInstance* instance;
    uint64_t stateBits = 0;

    uint32_t* Word(int64_t index, uint32_t words) const {
        if (area.words == nullptr || index < 0 || static_cast<uint64_t>(index) > area.wordCount ||
            words > area.wordCount - static_cast<uint64_t>(index)) {
            return nullptr;
        }
        return area.words + index;
    }
    void MarkDirty(uint32_t bit) const {
        if (area.dirty != nullptr) *area.dirty |= bit;
    }
    bool HasStorage() const { return instance != nullptr && instance->constantStorage != nullptr; }
    void MarkStorageChanged() {
        instance->constantsChanged = 1;
        stateBits |= kUniformInstanceConstantsBits;
    }
};

// The whole-vec4 compare: the used components bit for bit; a difference
// copies all four words.
bool CopyVec4(uint32_t* to, const uint32_t* value, int32_t used) {
    const size_t bytes = 4 * static_cast<size_t>(std::clamp(used, 1, 4));
    if (std::memcmp(to, value, bytes) == 0) return false;
    std::memcpy(to, value, 16);
    return true;
}

// Per-component stores into their own push-constant words: floats compare
// as floats (+0.0 equals -0.0, a NaN always differs), other kinds bit for
// bit.
bool ScatterComponents(CopyTarget* t, const ConstantSlot& e, const UniformStorageSlot& v,
                       int32_t used) {
    bool changed = false;
    for (int32_t k = 0; k < used && k < 4; ++k) {
        uint32_t* word = e.componentIndex[k] >= 0 ? t->Word(e.componentIndex[k], 1) : nullptr;
        if (word == nullptr) continue;
        if (v.kind == kFloatStorageKind) {
            float now = 0, stored = 0;
            std::memcpy(&now, &v.current[k], 4);
            std::memcpy(&stored, word, 4);
            if (now == stored) continue;
        } else if (*word == v.current[k]) {
            continue;
        }
        *word = v.current[k];
        changed = true;
    }
    return changed;
}

void CopyToSlot(CopyTarget* t, const ConstantSlot& e, const UniformStorageSlot& v, int32_t used) {
    if (e.active == 0) return;
    switch (e.state) {
        case ConstantSlot::kRegister:
            if (e.wholeVec4 != 0) {
                uint32_t* to = t->Word(static_cast<int64_t>(e.location), 4);
                if (to != nullptr && CopyVec4(to, v.current, used)) t->MarkDirty(e.dirtyBit);
            } else if (ScatterComponents(t, e, v, used)) {
                t->MarkDirty(e.dirtyBit);
            }
            break;
        case ConstantSlot::kStorage:
            if (t->HasStorage() && e.location != 0 &&
                CopyVec4(reinterpret_cast<uint32_t*>(e.location), v.current, used)) {
                t->MarkStorageChanged();
            }
            break;
        case ConstantSlot::kBoth:
            if (ScatterComponents(t, e, v, used)) t->MarkDirty(e.dirtyBit);
            if (t->HasStorage() && e.storageCopy != nullptr &&
                CopyVec4(reinterpret_cast<uint32_t*>(e.storageCopy), v.current, used)) {
                t->MarkStorageChanged();
            }
            break;
        default:
            break;
    }
}

// A double differs when unequal or unordered.
bool DoubleDiffers(const void* a, const void* b) {
    double x = 0, y = 0;
    std::memcpy(&x, a, 8);
    std::memcpy(&y, b, 8);
    return !(x == y);
}

bool ScatterDoubles(CopyTarget* t, const ConstantSlot& e, const UniformStorageSlot& v,
                    int32_t carried) {
    bool changed = false;
    for (int32_t d = 0; d < carried; ++d) {
        const int32_t index = e.componentIndex[2 * d];
        uint32_t* word = index >= 0 ? t->Word(index, 2) : nullptr;
        if (word == nullptr || !DoubleDiffers(word, &v.current[2 * d])) continue;
        std::memcpy(word, &v.current[2 * d], 8);
        changed = true;
    }
    return changed;
}

// One vec4 of doubles carrying `carried` (1 or 2) of them.
void CopyDoublesToSlot(CopyTarget* t, const ConstantSlot& e, const UniformStorageSlot& v,
                       int32_t carried) {
    if (e.active == 0) return;
    switch (e.state) {
        case ConstantSlot::kRegister:
            if (e.wholeVec4 != 0) {
                uint32_t* to = t->Word(static_cast<int64_t>(e.location), 4);
                if (to == nullptr || std::memcmp(to, v.current, carried == 1 ? 8 : 16) == 0) break;
                std::memcpy(to, v.current, 16);
                t->MarkDirty(e.dirtyBit);
            } else if (ScatterDoubles(t, e, v, carried)) {
                t->MarkDirty(e.dirtyBit);
            }
            break;
        case ConstantSlot::kStorage:
            // Stored doubles are rewritten on every set.
            if (!t->HasStorage() || e.location == 0) break;
            std::memcpy(reinterpret_cast<void*>(e.location), v.current, 8 * size_t(carried));
            t->MarkStorageChanged();
            break;
        case ConstantSlot::kBoth: {
            if (ScatterDoubles(t, e, v, carried)) t->MarkDirty(e.dirtyBit);
            if (!t->HasStorage() || e.storageCopy == nullptr) break;
            bool stored = false;
            for (int32_t d = 0; d < carried; ++d) {
                uint8_t* to = e.storageCopy + 8 * d;
                if (!DoubleDiffers(to, &v.current[2 * d])) continue;
                std::memcpy(to, &v.current[2 * d], 8);
                stored = true;
            }
            // The variant also reads the storage: it must be uploaded again.
            if (stored) {
                t->MarkDirty(e.dirtyBit);
                t->MarkStorageChanged();
            }
            break;
        }
        default:
            break;
    }
}

// Doubles carried by vec4 j of a column of `rows` doubles: the even vec4
// holds doubles 0 and 1, the odd one 2 and 3.
int32_t CarriedDoubles(int32_t j, int32_t rows) {
    return j % 2 == 0 ? std::min(rows, 2) : rows - 2;
}

uint32_t UniformNumber(const UniformManager& manager, const UniformRecord& record) {
    return static_cast<uint32_t>(record.baseIndex + manager.indexBase);
}

}  // namespace

bool UniformRecordHoldsDoubles(const UniformRecord& r) {
    return r.componentType == kTypeGlDouble || r.componentType == kTypeDouble;
}

int32_t UniformColumnsPerElement(const UniformRecord& r) {
    if (!IsMatrix(r)) return 1;
    return r.rowMajor != 0 ? r.rows : std::max(r.columns, 1);
}

int32_t UniformComponentsPerColumn(const UniformRecord& r) {
    if (!IsMatrix(r)) return std::clamp(r.columns, 1, 4);
    return std::clamp(r.rowMajor != 0 ? r.columns : r.rows, 1, 4);
}

int32_t UniformVec4sPerElement(const UniformRecord& r) {
    const int32_t columns = UniformColumnsPerElement(r);
    return UniformRecordHoldsDoubles(r) ? 2 * columns : columns;
}

UniformStorageSlot* RecordValueSlots(UniformManager* manager, UniformRecord* record) {
    const int64_t first = record->firstSlot;
    const int64_t vec4s = UniformVec4sPerElement(*record);
    if (first < 0 || first + vec4s > static_cast<int64_t>(manager->slots.size())) {
        record->firstValue = nullptr;
        return nullptr;
    }
    record->firstValue = &manager->slots[static_cast<size_t>(first)];
    return record->firstValue;
}

namespace {

// Vec4 j of a record's value into one constant slot.
void CopyVec4ToSlot(CopyTarget* t, const ConstantSlot& e, const UniformStorageSlot& v, int32_t j,
                    int32_t rows, bool doubles) {
    if (!doubles) {
        CopyToSlot(t, e, v, rows);
    } else if (CarriedDoubles(j, rows) > 0) {
        CopyDoublesToSlot(t, e, v, CarriedDoubles(j, rows));
    }
}

uint64_t PushBoundSlots(UniformManager* manager, UniformRecord* record, const UniformPushArea& area,
                        bool doubles) {
    UniformStorageSlot* values = RecordValueSlots(manager, record);
    if (values == nullptr) return 0;
    const int32_t vec4s = UniformVec4sPerElement(*record);
    const int32_t rows = UniformComponentsPerColumn(*record);
    uint64_t bits = 0;
    for (const UniformBoundStage& bound : record->boundStages) {
        if (bound.instance == nullptr) break;
        CopyTarget t{area, bound.instance};
        for (int32_t j = 0; j < vec4s; ++j) {
            const ConstantSlot* e = bound.instance->FindConstantSlot(
                UniformNumber(*manager, *record),
                static_cast<uint32_t>(record->elementIndex * vec4s + j));
            if (e != nullptr) CopyVec4ToSlot(&t, *e, values[j], j, rows, doubles);
        }
        bits |= t.stateBits;
    }
    return bits;
}

}  // namespace

uint64_t PushRecordValues(UniformManager* manager, UniformRecord* record,
                          const UniformPushArea& area) {
    return PushBoundSlots(manager, record, area, false);
}

uint64_t PushRecordDoubleValues(UniformManager* manager, UniformRecord* record,
                                const UniformPushArea& area) {
    return PushBoundSlots(manager, record, area, true);
}

uint64_t PropagateRecordValues(UniformManager* manager, UniformRecord* record,
                               const UniformPushArea& area) {
    // Sampler units reach the stages through their sampler entries, which
    // the sampler setters refresh themselves (with the swizzle check).
    UniformStorageSlot* first = RecordValueSlots(manager, record);
    if (first == nullptr || first->kind == kSamplerStorageKind) return 0;
    const bool doubles = UniformRecordHoldsDoubles(*record);
    if (record->singleStage == 0 || record->boundStages[0].instance == nullptr) {
        return doubles ? PushRecordDoubleValues(manager, record, area)
                       : PushRecordValues(manager, record, area);
    }
    UniformStorageSlot* values = RecordValueSlots(manager, record);
    if (values == nullptr) return 0;
    // One stage holds the record: each value slot knows its constant slot.
    CopyTarget t{area, record->boundStages[0].instance};
    const int32_t rows = UniformComponentsPerColumn(*record);
    for (int32_t j = 0; j < UniformVec4sPerElement(*record); ++j) {
        const ConstantSlot* e = values[j].fastSlot;
        if (e != nullptr) CopyVec4ToSlot(&t, *e, values[j], j, rows, doubles);
    }
    return t.stateBits;
}
