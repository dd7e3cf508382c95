#include "OpenGL/source/core/glsl/program/builtin_uniform_updates.h"

#include <cstring>

#include "OpenGL/source/core/glsl/program/variable_descriptor.h"

namespace {

constexpr uint32_t kInvalidValue = 0x0501, kInvalidOperation = 0x0502;
constexpr uint64_t kImageUnitStateBits = 0x100400000000000;

// Draw-state bits of the state word.
constexpr uint64_t kVertexStateChanged = 0x2000000, kFragmentStateChanged = 0x8000000,
                   kTransformOrLighting = 0xC0000, kNormalScaleChanged = 0x80000,
                   kPointChanged = 0x10000000, kDepthRangeChanged = 0x400000,
                   kFogChanged = 0x200000, kSampleCountChanged = 0x8000000;

// The 4x4 matrices of one transform: the matrix, its inverse, its
// transpose and its inverse transpose.
struct MatrixGroup {
    uint32_t bit;
    int32_t indices[4];
};
constexpr MatrixGroup kMatrixGroups[3] = {
    {0x800, {0, 12, 23, 34}}, {0x1000, {1, 13, 24, 35}}, {0x2000, {2, 14, 25, 36}}};
constexpr int32_t kTextureMatrices[4] = {3, 15, 26, 37};
constexpr int32_t kModelviewInverseTranspose = 34, kNormalMatrix = 11, kNormalScale = 45;

uint32_t Bit(int32_t i) {
    return 1u << i;
}

}  // namespace

UniformRecord* BuiltinUniformUpdater::Prologue(int32_t index, int32_t element,
                                               uint32_t* error) const {
    *error = 0;
    // A built-in the current program does not read changes nothing.
    if (used_ == nullptr || used_->count(index) == 0) return nullptr;
    if (index < 0 || index >= static_cast<int32_t>(builtins_->uniforms.size())) {
        *error = kInvalidOperation;
        return nullptr;
    }
    return builtins_->Record(index + element);
}

uint32_t BuiltinUniformUpdater::SetVector(int32_t index, int32_t element, const void* values,
                                          int32_t components, bool fromInts) {
    uint32_t error = 0;
    UniformRecord* r = Prologue(index, element, &error);
    if (r == nullptr) return error;
    const int32_t type = r->componentType;
    if (type != kTypeBool && type != (fromInts ? kTypeInt : kTypeFloat)) return kInvalidOperation;
    if (UniformComponentsPerColumn(*r) != components) return kInvalidOperation;
    UniformStorageSlot* slot = RecordValueSlots(builtins_, r);
    if (slot == nullptr) return 0;
    const auto* ints = static_cast<const int32_t*>(values);
    const auto* floats = static_cast<const float*>(values);
    if (fromInts && slot->kind == kImageStorageKind && (ints[0] < 0 || ints[0] >= 8))
        return kInvalidValue;
    if (fromInts && slot->kind == kSamplerStorageKind && r->elementCount != 0 && ints[0] > 95) {
        return kInvalidValue;
    }
    r->locked = 1;
    if (r->elementCount == 0) return 0;
    switch (slot->kind) {
        case kFloatStorageKind:
            if (!fromInts) std::memcpy(slot->current, floats, 4 * size_t(components));
            break;
        case kBoolStorageKind:
            // Nonzero, NaN included, is true.
            for (int32_t c = 0; c < components; ++c) {
                const bool set = fromInts ? ints[c] != 0 : floats[c] != 0.0f;
                slot->current[c] = set ? 0xFFFFFFFFu : 0u;
            }
            break;
        case kIntegerStorageKind:
        case kSamplerStorageKind:
        case kImageStorageKind:
            if (!fromInts) break;
            std::memcpy(slot->current, ints, 4 * size_t(components));
            if (slot->kind == kImageStorageKind) stateBits_ |= kImageUnitStateBits;
            break;
        default:
            break;
    }
    stateBits_ |= PropagateRecordValues(builtins_, r, area_);
    return 0;
}

uint32_t BuiltinUniformUpdater::SetBuiltinFloat(int32_t index, int32_t element,
                                                const float* values) {
    return SetVector(index, element, values, 1, false);
}

uint32_t BuiltinUniformUpdater::SetBuiltinVec3(int32_t index, int32_t element,
                                               const float* values) {
    return SetVector(index, element, values, 3, false);
}

uint32_t BuiltinUniformUpdater::SetBuiltinVec4(int32_t index, int32_t element,
                                               const float* values) {
    return SetVector(index, element, values, 4, false);
}

uint32_t BuiltinUniformUpdater::SetBuiltinInt(int32_t index, int32_t element,
                                              const int32_t* values) {
    return SetVector(index, element, values, 1, true);
}

uint32_t BuiltinUniformUpdater::SetBuiltinIVec3(int32_t index, int32_t element,
                                                const int32_t* values) {
    return SetVector(index, element, values, 3, true);
}

uint32_t BuiltinUniformUpdater::SetBuiltinIVec4(int32_t index, int32_t element,
                                                const int32_t* values) {
    return SetVector(index, element, values, 4, true);
}

uint32_t BuiltinUniformUpdater::SetMatrix(int32_t index, int32_t element, const float* values,
                                          int32_t rows, int32_t columns, int32_t count,
                                          bool transpose) {
    uint32_t error = 0;
    UniformRecord* r = Prologue(index, element, &error);
    if (r == nullptr) return error;
    if (count < 0) return kInvalidValue;
    if (count > r->elementCount || columns != UniformColumnsPerElement(*r) ||
        UniformComponentsPerColumn(*r) != rows) {
        return kInvalidOperation;
    }
    r->locked = 1;
    for (int32_t m = 0; m < count; ++m) {
        UniformRecord* target = builtins_->Record(index + element + m);
        UniformStorageSlot* slots =
            target != nullptr ? RecordValueSlots(builtins_, target) : nullptr;
        if (slots == nullptr) continue;
        const float* source = values + static_cast<ptrdiff_t>(m) * rows * columns;
        // Value slot c is column c; a 3-row column keeps its fourth word.
        for (int32_t c = 0; c < columns; ++c) {
            for (int32_t k = 0; k < rows; ++k) {
                std::memcpy(&slots[c].current[k],
                            &source[transpose ? c + k * columns : c * rows + k], 4);
            }
        }
        stateBits_ |= PropagateRecordValues(builtins_, target, area_);
    }
    return 0;
}

uint32_t BuiltinUniformUpdater::SetBuiltinMatrix4(int32_t index, int32_t element,
                                                  const float* values, int32_t columns,
                                                  int32_t count, bool transpose) {
    return SetMatrix(index, element, values, 4, columns, count, transpose);
}

uint32_t BuiltinUniformUpdater::SetBuiltinMatrix3(int32_t index, int32_t element,
                                                  const float* values, int32_t columns,
                                                  int32_t count, bool transpose) {
    return SetMatrix(index, element, values, 3, columns, count, transpose);
}

void BuiltinUniformUpdater::Source(int32_t index, int32_t element, int32_t components) {
    const float* v = source_->Values(index, element);
    if (v == nullptr) return;
    SetVector(index, element, v, components, false);
}

void BuiltinUniformUpdater::SourceMatrix(int32_t index, int32_t element, int32_t rows) {
    const float* v = source_->Values(index, element);
    if (v != nullptr) SetMatrix(index, element, v, rows, rows, 1, false);
}

void BuiltinUniformUpdater::UpdateBuiltinMatrices(uint32_t usedMask, BuiltinDirtyState* dirty) {
    for (const MatrixGroup& group : kMatrixGroups) {
        if ((dirty->firstGroup & group.bit) == 0 || (usedMask & group.bit) == 0) continue;
        for (int32_t index : group.indices) SourceMatrix(index, 0, 4);
        if (group.bit == 0x800) {
            // The normal matrix: the upper-left 3x3 of the inverse transpose.
            if (const float* m = source_->Values(kModelviewInverseTranspose, 0)) {
                float normal[9];
                for (int c = 0; c < 3; ++c) {
                    for (int k = 0; k < 3; ++k) normal[c * 3 + k] = m[c * 4 + k];
                }
                SetMatrix(kNormalMatrix, 0, normal, 3, 3, 1, false);
            }
        }
        dirty->firstGroup &= ~group.bit;
        dirty->state |= kDepthRangeChanged;
    }
    if ((dirty->firstGroup & 0x4000) != 0 && (usedMask & 0x4000) != 0) {
        for (int32_t u = 0; u < 8; ++u) {
            for (int32_t index : kTextureMatrices) SourceMatrix(index, u, 4);
            dirty->textureMatrices &= ~(0x10000u << u);
        }
        dirty->firstGroup &= ~0x4000u;
    }
}

void BuiltinUniformUpdater::UpdateBuiltinLighting(uint32_t usedMask, BuiltinDirtyState* dirty) {
    const bool products = (dirty->firstGroup & 0x20) != 0 && (usedMask & 0x20) != 0;
    const bool lights = (dirty->firstGroup & 0x8) != 0 && (usedMask & 0x8) != 0;
    for (int32_t i = 0; i < 8; ++i) {
        const int32_t b = 18 * i;
        if (products) {
            if ((dirty->frontProducts & Bit(i)) != 0) {
                for (int32_t m = 12; m <= 14; ++m) Source(155 + b + m, 0, 4);
                dirty->frontProducts &= ~Bit(i);
            }
            if ((dirty->backProducts & Bit(i)) != 0) {
                for (int32_t m = 15; m <= 17; ++m) Source(155 + b + m, 0, 4);
                dirty->backProducts &= ~Bit(i);
            }
        }
        if (!lights) continue;
        for (int32_t m = 0; m <= 2; ++m) Source(155 + b + m, 0, 4);
        if ((dirty->lightPositions & Bit(i)) != 0) {
            Source(158 + b, 0, 4);
            Source(159 + b, 0, 4);
            dirty->lightPositions &= ~Bit(i);
        }
        Source(160 + b, 0, 3);
        if ((dirty->spots & Bit(i)) != 0) {
            for (int32_t m = 6; m <= 8; ++m) Source(155 + b + m, 0, 1);
            dirty->spots &= ~Bit(i);
        }
        for (int32_t m = 9; m <= 11; ++m) Source(155 + b + m, 0, 1);
    }
    dirty->firstGroup &= ~0x28u;
    if ((dirty->state & kNormalScaleChanged) != 0) {
        // The scale the modelview gives normals; the rescale enable only
        // decides whether fixed-function processing applies it.
        const float* scale = source_->Values(kNormalScale, 0);
        if (scale != nullptr) SetVector(kNormalScale, 0, scale, 1, false);
    }
    if ((dirty->firstGroup & 0x10) != 0 && (usedMask & 0x10) != 0) {
        Source(75, 0, 4);
        if ((dirty->frontProducts & Bit(16)) != 0) {
            Source(76, 0, 4);
            dirty->frontProducts &= ~Bit(16);
        }
        if ((dirty->backProducts & Bit(16)) != 0) {
            Source(77, 0, 4);
            dirty->backProducts &= ~Bit(16);
        }
        dirty->firstGroup &= ~0x10u;
    }
    if ((dirty->firstGroup & 0x4) != 0 && (usedMask & 0x4) != 0) {
        if ((dirty->material & Bit(24)) != 0) {
            for (int32_t index : {65, 66, 70, 71}) Source(index, 0, 4);
            dirty->material &= ~Bit(24);
        }
        if ((dirty->frontProducts & 0xFFFF) != 0) {
            Source(67, 0, 4);
            Source(68, 0, 4);
            dirty->frontProducts &= ~0xFFFFu;
        }
        if ((dirty->backProducts & 0xFFFF) != 0) {
            Source(72, 0, 4);
            Source(73, 0, 4);
        }
        if ((dirty->material & Bit(25)) != 0) {
            Source(69, 0, 1);
            Source(74, 0, 1);
            dirty->material &= ~Bit(25);
        }
        dirty->firstGroup &= ~0x4u;
    }
}

bool BuiltinUniformUpdater::UpdateBuiltinUniforms(uint32_t stage, BuiltinDirtyState* dirty) {
    const uint32_t mask = builtins_->stateGroups;
    if (mask == 0) return false;
    switch (stage) {
        case 0:
            if ((dirty->state & kVertexStateChanged) == 0 || (dirty->firstGroup & mask) == 0) {
                return false;
            }
            break;
        case 4:
            if ((dirty->state & kFragmentStateChanged) == 0 || (dirty->secondGroup & mask) == 0) {
                return false;
            }
            break;
        case 1:
        case 2:
        case 3:
        case 5:
            return false;
        default:
            break;
    }
    if ((dirty->state & kTransformOrLighting) != 0) {
        UpdateBuiltinMatrices(mask, dirty);
        UpdateBuiltinLighting(mask, dirty);
    }
    if ((dirty->state & kPointChanged) != 0) {
        if ((dirty->firstGroup & 0x100000) != 0 && (mask & 0x100000) != 0) {
            for (int32_t index = 58; index <= 61; ++index) Source(index, 0, 1);
            dirty->firstGroup &= ~0x100000u;
        }
        if ((dirty->firstGroup & 0x200000) != 0 && (mask & 0x200000) != 0) {
            for (int32_t index = 62; index <= 64; ++index) Source(index, 0, 1);
            dirty->firstGroup &= ~0x200000u;
            dirty->state &= ~kPointChanged;
        }
    }
    if ((dirty->state & kDepthRangeChanged) != 0 && (mask & 0x200) != 0) {
        for (int32_t index = 46; index <= 48; ++index) Source(index, 0, 1);
        dirty->state &= ~kDepthRangeChanged;
    }
    if ((dirty->state & kFogChanged) != 0 && (mask & 0x180) != 0) {
        Source(150, 0, 4);
        for (int32_t index = 151; index <= 154; ++index) Source(index, 0, 1);
        dirty->state &= ~kFogChanged;
    }
    if ((dirty->firstGroup & 0x80000) != 0 && (mask & 0x80000) != 0) {
        // Every plane's equation, enabled or not: the uniform is the state.
        for (int32_t p = 0; p < 8; ++p) Source(50, p, 4);
        dirty->firstGroup &= ~0x80000u;
    }
    const struct {
        uint32_t bit;
        int32_t indices[4];
    } planes[2] = {{0x20000, {86, 94, 102, 110}}, {0x40000, {118, 126, 134, 142}}};
    for (const auto& group : planes) {
        if ((dirty->firstGroup & group.bit) == 0 || (mask & group.bit) == 0) continue;
        for (int32_t u = 0; u < 8; ++u) {
            for (int32_t index : group.indices) Source(index, u, 4);
        }
        dirty->firstGroup &= ~group.bit;
    }
    if ((dirty->secondGroup & 0x40) != 0 && (mask & 0x40) != 0) {
        for (uint32_t u = 0; u < source_->TextureUnitCount(); ++u) {
            Source(78, static_cast<int32_t>(u), 4);
        }
        dirty->secondGroup &= ~0x40u;
    }
    if ((dirty->state & kSampleCountChanged) != 0 && (mask & 0x800000) != 0) {
        const int32_t samples = source_->SampleCount();
        SetBuiltinInt(49, 0, &samples);
    }
    return true;
}
