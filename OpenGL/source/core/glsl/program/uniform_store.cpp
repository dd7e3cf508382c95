#include "OpenGL/source/core/glsl/program/uniform_store.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "OpenGL/source/core/glsl/program/variable_descriptor.h"

namespace {

constexpr uint32_t kGlInt = 0x1404, kGlUnsignedInt = 0x1405, kGlFloat = 0x1406, kGlDouble = 0x140A,
                   kGlBool = 0x8B56;
constexpr uint32_t kInvalidValue = 0x0501, kInvalidOperation = 0x0502;
constexpr int32_t kSamplerUnits = 96, kImageUnits = 8;

uint32_t GlTypeOf(UniformBaseType type) {
    switch (type) {
        case UniformBaseType::kFloat:
            return kGlFloat;
        case UniformBaseType::kInt:
            return kGlInt;
        case UniformBaseType::kUnsignedInt:
            return kGlUnsignedInt;
        case UniformBaseType::kDouble:
            return kGlDouble;
    }
    return 0;
}

// Component i of element j as a number (units are compared as numbers).
double NumberAt(UniformBaseType type, const void* values, int64_t i) {
    switch (type) {
        case UniformBaseType::kFloat:
            return static_cast<const float*>(values)[i];
        case UniformBaseType::kInt:
            return static_cast<const int32_t*>(values)[i];
        case UniformBaseType::kUnsignedInt:
            return static_cast<const uint32_t*>(values)[i];
        case UniformBaseType::kDouble:
            return static_cast<const double*>(values)[i];
    }
    return 0;
}

uint32_t WordAt(UniformBaseType type, const void* values, int64_t i) {
    uint32_t word = 0;
    if (type == UniformBaseType::kDouble) return 0;
    std::memcpy(&word, static_cast<const uint32_t*>(values) + i, 4);
    return word;
}

// 0 for a zero value (0.0 and -0.0; a NaN is not zero), else all ones.
uint32_t BoolAt(UniformBaseType type, const void* values, int64_t i) {
    if (type == UniformBaseType::kFloat || type == UniformBaseType::kDouble) {
        return NumberAt(type, values, i) == 0.0 ? 0u : 0xFFFFFFFFu;
    }
    return WordAt(type, values, i) == 0 ? 0u : 0xFFFFFFFFu;
}

uint32_t* DirtyWord(const UniformPushTarget& target) {
    return target.compute ? target.computeDirty : target.graphicsDirty;
}

void MarkStage(const UniformPushTarget& target, uint32_t stageBit) {
    if (uint32_t* word = DirtyWord(target)) *word |= stageBit;
}

bool ConstantWordsFit(const UniformPushTarget& target, uint64_t first, uint64_t words) {
    return target.constantArea != nullptr && first <= target.constantWords &&
           words <= target.constantWords - first;
}

// Pushes `bytes` (4 per component, 8 per double) of a slot's value to its
// location; `floats` compares the spread components as floats.
void PushRow(const UniformStorageSlot& slot, int32_t components, bool doubles, bool floats,
             const UniformPushTarget& target, UniformStoreResult* result) {
    const StageConstantLocation* l = slot.location;
    if (l == nullptr || !l->active) return;
    const int32_t words = doubles ? components * 2 : components;
    if (l->mode == 1) {
        if (target.immediate != nullptr &&
            target.immediate->UpdateConstantImmediate(l->immediateOffset, slot.current)) {
            MarkStage(target, slot.stageBit);
            return;
        }
        auto* copy = reinterpret_cast<uint32_t*>(static_cast<uintptr_t>(l->target));
        if (copy == nullptr) return;
        const bool differs = words < 1 || words > 4 ||
                             std::memcmp(copy, slot.current, 4 * static_cast<size_t>(words)) != 0;
        if (!differs) return;
        std::memcpy(copy, slot.current, doubles ? 16 : 4 * static_cast<size_t>(words));
        if (target.instanceConstantsChanged != nullptr) *target.instanceConstantsChanged = 1;
        result->stateBits |= kUniformInstanceConstantsBits;
        return;
    }
    if (l->mode != 0) return;
    if (l->contiguous) {
        if (!ConstantWordsFit(target, l->target, 4)) return;
        uint32_t* area = target.constantArea + l->target;
        const bool differs = words < 1 || words > 4 ||
                             std::memcmp(area, slot.current, 4 * static_cast<size_t>(words)) != 0;
        if (!differs) return;
        std::memcpy(area, slot.current, 16);
        MarkStage(target, slot.stageBit);
        return;
    }
    bool changed = false;
    for (int32_t c = 0; c < components && c < 4; ++c) {
        const int32_t index = l->componentWords[doubles ? 2 * c : c];
        if (index < 0) continue;
        const uint64_t word = static_cast<uint64_t>(index);
        if (!ConstantWordsFit(target, word, doubles ? 2 : 1)) continue;
        uint32_t* area = target.constantArea + word;
        if (doubles) {
            double now = 0, stored = 0;
            std::memcpy(&now, &slot.current[2 * c], 8);
            std::memcpy(&stored, area, 8);
            if (now == stored) continue;  // unequal or unordered is a change
            std::memcpy(area, &now, 8);
        } else if (floats) {
            float now = 0, stored = 0;
            std::memcpy(&now, &slot.current[c], 4);
            std::memcpy(&stored, area, 4);
            if (now == stored) continue;
            *area = slot.current[c];
        } else {
            if (*area == slot.current[c]) continue;
            *area = slot.current[c];
        }
        changed = true;
    }
    if (changed) MarkStage(target, slot.stageBit);
}

// The record at a location: null with GL_INVALID_OPERATION outside the
// location table or past an array's active elements, null without an error
// for an empty entry.
UniformRecord* FindRecord(UniformManager* manager, int32_t location, UniformStoreResult* result) {
    const int64_t first = manager != nullptr ? manager->firstIndex : 0;
    const int64_t end =
        manager != nullptr ? first + static_cast<int64_t>(manager->uniforms.size()) : 0;
    const UniformRecord* found =
        location >= first && location < end ? manager->Record(location) : nullptr;
    if (location < 0 || location < first || location >= end ||
        (found != nullptr && found->elementIndex >= found->ActiveElements())) {
        result->error = kInvalidOperation;
        return nullptr;
    }
    result->record = manager->Record(location);
    return manager->Record(location);
}

}  // namespace

uint32_t UniformSetterType(const UniformRecord& record) {
    switch (record.componentType) {
        case kTypeBool:
            return kGlBool;
        case kTypeInt:
            return kGlInt;
        case kTypeUnsignedInt:
            return kGlUnsignedInt;
        case kTypeFloat:
            return kGlFloat;
        case kTypeGlDouble:
        case kTypeDouble:
            return kGlDouble;
        default:
            return kGlInt;
    }
}

UniformStoreResult StoreUniform(UniformManager* manager, int32_t location, UniformBaseType type,
                                int32_t n, const void* values, int32_t count,
                                const UniformPushTarget& target) {
    UniformStoreResult result;
    UniformRecord* r = FindRecord(manager, location, &result);
    if (r == nullptr) return result;
    // A boolean takes the float and integer setters, never the double ones.
    const uint32_t declared = UniformSetterType(*r);
    if (declared == kGlBool ? type == UniformBaseType::kDouble : declared != GlTypeOf(type)) {
        result.error = kInvalidOperation;
        result.typeMismatch = 1;
        return result;
    }
    if (r->columns != n) {
        result.error = kInvalidOperation;
        return result;
    }
    if (count < 0) {
        result.error = kInvalidValue;
        return result;
    }
    if (count > 1 && r->elementCount == 1) {
        result.error = kInvalidOperation;
        return result;
    }
    const int64_t left = static_cast<int64_t>(r->elementCount) - r->elementIndex;
    const int64_t elements = std::max<int64_t>(0, std::min<int64_t>(count, left));
    // Every element's first slot must exist.
    for (int64_t j = 0; j < elements; ++j) {
        const UniformRecord* rj = manager->Record(location + static_cast<int32_t>(j));
        if (rj == nullptr || rj->firstSlot < 0 ||
            static_cast<size_t>(rj->firstSlot) >= manager->slots.size()) {
            result.error = kInvalidOperation;
            return result;
        }
    }
    if (r->firstSlot < 0 || static_cast<size_t>(r->firstSlot) >= manager->slots.size()) {
        r->locked = 1;
        return result;
    }
    const int32_t kind = manager->slots[r->firstSlot].kind;
    if (kind == kSamplerStorageKind || kind == kImageStorageKind) {
        const double limit = kind == kSamplerStorageKind ? kSamplerUnits : kImageUnits;
        for (int64_t j = 0; j < elements; ++j) {
            const double unit = NumberAt(type, values, j * n);
            if (!(unit >= 0 && unit < limit)) {
                result.error = kInvalidValue;
                return result;
            }
        }
    }
    r->locked = 1;
    const bool integerSetter =
        type == UniformBaseType::kInt || type == UniformBaseType::kUnsignedInt;
    const bool stores =
        (kind == kFloatStorageKind && type == UniformBaseType::kFloat) ||
        (kind == kIntegerStorageKind && integerSetter) || kind == kBoolStorageKind ||
        (kind == kDoubleStorageKind && type == UniformBaseType::kDouble) ||
        ((kind == kSamplerStorageKind || kind == kImageStorageKind) && integerSetter);
    if (!stores) return result;
    if (kind == kImageStorageKind) {
        bool same = true;
        for (int64_t j = 0; j < elements; ++j) {
            const UniformRecord* rj = manager->Record(location + static_cast<int32_t>(j));
            same = same && manager->slots[rj->firstSlot].current[0] == WordAt(type, values, j * n);
        }
        if (same) return result;
        result.stateBits |= kUniformImageUnitBits;
    }
    for (int64_t j = 0; j < elements; ++j) {
        UniformRecord* rj = manager->Record(location + static_cast<int32_t>(j));
        const int64_t base = j * n;
        if (kind == kDoubleStorageKind) {
            // Two slots per element: components 0-1, then 2-3.
            const size_t first = static_cast<size_t>(rj->firstSlot);
            for (int32_t c = 0; c < n; ++c) {
                const size_t slot = first + static_cast<size_t>(c / 2);
                if (slot >= manager->slots.size()) break;
                const double value = static_cast<const double*>(values)[base + c];
                std::memcpy(&manager->slots[slot].current[2 * (c % 2)], &value, 8);
            }
            if (!rj->singleStage) continue;
            PushRow(manager->slots[first], std::min(n, 2), true, false, target, &result);
            if (n > 2 && first + 1 < manager->slots.size()) {
                PushRow(manager->slots[first + 1], n - 2, true, false, target, &result);
            }
            continue;
        }
        UniformStorageSlot& slot = manager->slots[rj->firstSlot];
        if (kind == kSamplerStorageKind) {
            const uint32_t unit = WordAt(type, values, base);
            if (slot.current[0] != unit) result.samplerChanged = 1;
            slot.current[0] = unit;
            continue;
        }
        for (int32_t c = 0; c < n; ++c) {
            slot.current[c] = kind == kBoolStorageKind ? BoolAt(type, values, base + c)
                                                       : WordAt(type, values, base + c);
        }
        if (rj->singleStage) PushRow(slot, n, false, kind == kFloatStorageKind, target, &result);
    }
    return result;
}

UniformStoreResult StoreUniformMatrix(UniformManager* manager, int32_t location, bool doubles,
                                      int32_t columns, int32_t rows, const void* values,
                                      int32_t count, bool transpose,
                                      const UniformPushTarget& target) {
    UniformStoreResult result;
    UniformRecord* r = FindRecord(manager, location, &result);
    if (r == nullptr) return result;
    if (count < 0) {
        result.error = kInvalidValue;
        return result;
    }
    if (count > static_cast<int64_t>(r->elementCount) - r->elementIndex || r->rows != rows ||
        r->columns != columns) {
        result.error = kInvalidOperation;
        return result;
    }
    // One value slot per column (per row of a row-major matrix), as the
    // stages read the matrix: one constant register per column holding
    // that column's components; doubles take two slots per column.
    const bool byRows = r->rowMajor != 0;
    const int32_t lines = byRows ? rows : columns;
    const int32_t lineLength = byRows ? columns : rows;
    const int64_t slotsPerLine = doubles ? 2 : 1;
    for (int32_t e = 0; e < count; ++e) {
        const UniformRecord* re = manager->Record(location + e);
        if (re == nullptr || re->firstSlot < 0 ||
            static_cast<uint64_t>(re->firstSlot) + lines * slotsPerLine > manager->slots.size()) {
            result.error = kInvalidOperation;
            return result;
        }
    }
    const int32_t kind =
        r->firstSlot >= 0 && static_cast<size_t>(r->firstSlot) < manager->slots.size()
            ? manager->slots[r->firstSlot].kind
            : -1;
    if ((kind == kDoubleStorageKind) != doubles) {
        result.error = kInvalidOperation;
        return result;
    }
    r->locked = 1;
    const int64_t perElement = static_cast<int64_t>(columns) * rows;
    for (int32_t e = 0; e < count; ++e) {
        UniformRecord* re = manager->Record(location + e);
        const int64_t base = e * perElement;
        for (int32_t line = 0; line < lines; ++line) {
            UniformStorageSlot* slot = &manager->slots[re->firstSlot + line * slotsPerLine];
            // Component k of this line: the matrix value at (column, row).
            auto at = [&](int32_t k) {
                const int64_t column = byRows ? k : line, row = byRows ? line : k;
                return base + (transpose ? row * columns + column : column * rows + row);
            };
            if (!doubles) {
                for (int32_t k = 0; k < lineLength; ++k) {
                    std::memcpy(&slot->current[k], static_cast<const float*>(values) + at(k), 4);
                }
                if (re->singleStage)
                    PushRow(*slot, lineLength, false, kind == kFloatStorageKind, target, &result);
                continue;
            }
            // Without transpose a line is built whole: the components past
            // the matrix become 0.0; with it the values past the matrix stay.
            double vector[4] = {};
            if (transpose) {
                std::memcpy(vector, slot[0].current, 16);
                std::memcpy(vector + 2, slot[1].current, 16);
            }
            for (int32_t k = 0; k < lineLength; ++k)
                vector[k] = static_cast<const double*>(values)[at(k)];
            std::memcpy(slot[0].current, vector, 16);
            std::memcpy(slot[1].current, vector + 2, 16);
            if (!re->singleStage) continue;
            PushRow(slot[0], std::min(lineLength, 2), true, false, target, &result);
            if (lineLength > 2) PushRow(slot[1], lineLength - 2, true, false, target, &result);
        }
    }
    return result;
}
