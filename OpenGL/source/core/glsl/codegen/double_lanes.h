// Lane mapping of operations on doubles held in one register.
#pragma once

#include <cstdint>

#include "OpenGL/source/core/glsl/codegen/codegen_value.h"

inline bool IsDoubleType(int32_t type) {
    return type == kCodegenDouble || type == kCodegenDoubleHalves;
}

// A double takes two 32-bit channels of its register: double k in
// channels 2k (low word) and 2k + 1 (high word). The lanes of an operation
// on doubles are the double components (or, for a 32-bit result, the
// channels) it writes; a register holds lanes 0 and 1.
struct DoubleLanes {
    bool used[2] = {false, false};
    int32_t first = -1;
};

// The lanes of `count` components, or of the value's enabled channels when
// `count` is 0; false when one lies beyond the first register.
inline bool LanesOf(const CodegenValue& v, uint32_t count, DoubleLanes* lanes) {
    for (uint32_t c = 0; c < 4; ++c) {
        if (count != 0 ? c >= count : !v.enables[c]) continue;
        if (c >= 2) return false;
        lanes->used[c] = true;
        if (lanes->first < 0) lanes->first = static_cast<int32_t>(c);
    }
    return lanes->first >= 0;
}

// A constant component of a double vector (its column index, or a
// component index) selects a double like a swizzle: a source's selectors
// or a destination's enabled component. A matrix column, a dynamic index
// or a second register keeps its addressing, which the per-lane mapping
// does not handle: false.
inline bool FoldDoubleComponent(CodegenValue* v, int32_t columns, bool destination) {
    CodegenValue** index = v->componentIndex != nullptr ? &v->componentIndex : &v->columnIndex;
    if (*index == nullptr) return true;
    if (v->componentIndex != nullptr && v->columnIndex != nullptr) return false;
    if (index == &v->columnIndex && columns > 1) return false;
    const CodegenValue& constant = **index;
    if (constant.registerId != 0 ||
        (constant.componentType != kCodegenInt && constant.componentType != kCodegenUnsigned))
        return false;
    const uint32_t component = constant.immediate.words[0];
    if (component > 3) return false;
    for (uint32_t c = 0; c < 4; ++c) {
        if (destination)
            v->enables[c] = c == component;
        else
            v->selectors[c] = static_cast<int32_t>(component);
    }
    *index = nullptr;
    return true;
}

// Writes through the channels of the lanes: both words of a double result,
// one channel per lane for a 32-bit result.
inline bool MapDoubleDestination(CodegenValue* v, bool isDouble, const DoubleLanes& lanes) {
    if (v->columnIndex != nullptr || v->componentIndex != nullptr) return false;
    for (uint32_t c = 0; c < 4; ++c) {
        const uint32_t lane = isDouble ? c / 2 : c;
        v->enables[c] = lane < 2 && lanes.used[lane];
    }
    return true;
}

// Reads the component that feeds each lane: for a double the pair of words
// of its selected double (a single lane fills both pairs), for a 32-bit
// source the selected channel in the lane's place. Double literals become
// their raw words.
inline bool MapDoubleSource(CodegenValue* v, bool isDouble, const DoubleLanes& lanes,
                            int32_t columns) {
    // A 32-bit source keeps its own addressing.
    if (!isDouble) {
        if (v->componentIndex != nullptr || v->columnIndex != nullptr) return true;
    } else if (!FoldDoubleComponent(v, columns, false)) {
        return false;
    }
    int32_t chosen[2];
    for (uint32_t k = 0; k < 2; ++k) {
        const uint32_t lane = lanes.used[k] ? k : static_cast<uint32_t>(lanes.first);
        chosen[k] = v->selectors[lane];
        if (chosen[k] < 0 || chosen[k] > 3) return false;
        if (isDouble && chosen[k] > 1 && v->registerId != 0) return false;
    }
    if (!isDouble) {
        for (uint32_t c = 0; c < 4; ++c) v->selectors[c] = chosen[c & 1];
        return true;
    }
    if (v->registerId == 0) {
        uint32_t words[4];
        for (uint32_t k = 0; k < 2; ++k) {
            uint64_t bits;
            __builtin_memcpy(&bits, &v->immediate.doubles[chosen[k]], 8);
            words[2 * k] = static_cast<uint32_t>(bits);
            words[2 * k + 1] = static_cast<uint32_t>(bits >> 32);
        }
        *v = CodegenValue::ImmediateWords(kCodegenUnsigned, words, 4);
        return true;
    }
    for (uint32_t k = 0; k < 2; ++k) {
        v->selectors[2 * k] = 2 * chosen[k];
        v->selectors[2 * k + 1] = 2 * chosen[k] + 1;
    }
    return true;
}
