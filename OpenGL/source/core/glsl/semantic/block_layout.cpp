#include "OpenGL/source/core/glsl/semantic/block_layout.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int32_t kStd430 = 3;
constexpr int32_t kRowMajor = 5;
constexpr int32_t kBufferBlock = 11;

int32_t RaiseTo(int32_t value, int32_t alignment) {
    return (value + alignment - 1) & -alignment;
}

uint8_t LargestMemberAlignment(GlslType* type) {
    uint8_t largest = 0;
    for (GlslType* member : *type->members) {
        const uint8_t a = LayoutAlignment(member);
        if (a > largest) largest = a;
    }
    return largest;
}

PoolIntVector* MemberOffsets(GlslType* type) {
    if (type->names == nullptr) {
        type->names = static_cast<GlslTypeNames*>(PoolAllocateOrThrow(sizeof(GlslTypeNames)));
        std::memset(type->names, 0, sizeof(GlslTypeNames));
    }
    if (type->names->memberOffsets == nullptr)
        type->names->memberOffsets = PoolNew<PoolIntVector>();
    return type->names->memberOffsets;
}

}  // namespace

uint8_t LayoutAlignment(GlslType* type) {
    if (type->alignmentCache != 0) return type->alignmentCache;
    uint8_t alignment;
    if (type->members != nullptr) {
        alignment = LargestMemberAlignment(type);
        type->alignmentCache = alignment;
        if (alignment >= 4) return alignment;
    } else {
        int32_t base =
            type->rows < 2 || type->matrixLayout == kRowMajor ? type->columns : type->rows;
        if (base > 2) base = 4;
        if (type->basicType == kBasicDouble) base *= 2;
        alignment = static_cast<uint8_t>(base);
        type->alignmentCache = alignment;
        if (alignment >= 4) return alignment;
        if (type->arraySizes == nullptr && type->blockArraySizes == nullptr && type->rows < 2) {
            return alignment;
        }
    }
    if (type->blockLayout != kStd430) type->alignmentCache = 4;
    return type->alignmentCache;
}

void ComputeLayoutOffsets(GlslType* type, int32_t* offset) {
    if (type->members != nullptr) {
        if (type->alignmentCache == 0) {
            uint8_t alignment = LargestMemberAlignment(type);
            if (alignment <= 3 && type->blockLayout != kStd430) alignment = 4;
            type->alignmentCache = alignment;
        }
        const int32_t start = *offset;
        *offset = RaiseTo(*offset, type->alignmentCache);
        for (GlslType* member : *type->members) {
            // Every element of every dimension of an array of arrays.
            int32_t repeat = 0;
            if (member->arraySizes != nullptr && !member->arraySizes->empty()) {
                repeat = (*member->arraySizes)[0];
                if (repeat == -1) repeat = type->qualifier == kBufferBlock ? 1 : 0;
                for (size_t k = 1; k < member->arraySizes->size(); ++k)
                    repeat *= std::max((*member->arraySizes)[k], 1);
            }
            int32_t done = 0;
            do {
                ComputeLayoutOffsets(member, offset);
            } while (++done < repeat);
            if (repeat != 0) *offset = RaiseTo(*offset, LayoutAlignment(member));
        }
        *offset = RaiseTo(*offset, type->alignmentCache);
        type->componentCache = static_cast<uint16_t>(*offset - start);
        return;
    }
    PoolIntVector* offsets = MemberOffsets(type);
    const int32_t alignment = LayoutAlignment(type);
    *offset = RaiseTo(*offset, alignment);
    if (type->rows >= 2) {
        const int32_t vectors = type->matrixLayout == kRowMajor ? type->rows : type->columns;
        for (int32_t v = 0; v < vectors; ++v) {
            offsets->push_back(*offset);
            *offset += alignment;
        }
        return;
    }
    offsets->push_back(*offset);
    *offset += type->basicType == kBasicDouble ? 2 * type->columns : type->columns;
}

void PropagateBlockLayout(GlslType* type) {
    type->alignmentCache = 0;
    if (type->members == nullptr) return;
    type->componentCache = 0;
    for (GlslType* member : *type->members) {
        member->blockLayout = type->blockLayout;
        PropagateBlockLayout(member);
    }
}
