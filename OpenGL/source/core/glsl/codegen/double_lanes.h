// Lane mapping of operations on doubles held in one register.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <vector>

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

// Registers one column (a row of a row-major layout) takes: two for
// doubles kept a column per register pair (default-block uniforms and
// locals), else one.
inline uint32_t RegistersPerColumn(const ILOperandDesc& d) {
    return d.resourceRecord != nullptr && d.resourceRecord->doubleColumns != 0 ? 2 : 1;
}

inline uint32_t RegistersPerElement(const ILOperandDesc& d) {
    const uint32_t column = RegistersPerColumn(d);
    if (d.descriptor.columnCount < 2) return column;
    return column * static_cast<uint32_t>(IsRowRegisterLayout(d) ? d.descriptor.componentCount
                                                                 : d.descriptor.columnCount);
}

// Constant register offsets of double operands: element indexes that count
// registers (a column's second register, a constant element and column
// folded together). The generator owns them, so they stay in place while
// operands point at them.
class DoubleRegisterOffsets {
  public:
    CodegenValue* Get(uint32_t registers) {
        auto [at, added] = values_.try_emplace(registers);
        if (added) {
            at->second = CodegenValue::Immediate(kCodegenInt, registers, 1);
            at->second.countsRegisters = true;
        }
        return &at->second;
    }
    // A register offset computed at run time and the one of the register
    // after it; both live while the operation that made them runs.
    void Link(const CodegenValue* offset, CodegenValue* next) { next_[offset] = next; }
    CodegenValue* Next(const CodegenValue* offset) const {
        auto at = next_.find(offset);
        return at != next_.end() ? at->second : nullptr;
    }

  private:
    std::map<uint32_t, CodegenValue> values_;
    std::map<const CodegenValue*, CodegenValue*> next_;
};

inline bool IsConstantIndex(const CodegenValue& index) {
    return index.registerId == 0 &&
           (index.componentType == kCodegenInt || index.componentType == kCodegenUnsigned);
}

// A component of a vector picked by a constant index is the scalar its
// swizzle names there: the value becomes that selection, without the index.
inline void FoldConstantComponentIndex(CodegenValue* v) {
    CodegenValue** index = v->columnIndex != nullptr ? &v->columnIndex : &v->componentIndex;
    if (v->componentCount != 1 || *index == nullptr ||
        (v->columnIndex != nullptr && v->componentIndex != nullptr) ||
        !IsConstantIndex(**index) || (*index)->Word(0) > 3)
        return;
    const int32_t picked = v->selectors[(*index)->Word(0)];
    for (int32_t& sel : v->selectors) sel = picked;
    *index = nullptr;
}

// Whether a value's register is reached by a register offset alone (no
// element index, or one that counts registers).
inline bool HasRegisterOffset(const CodegenValue& v) {
    return v.elementIndex == nullptr || v.elementIndex->countsRegisters;
}

// Whether a value's register is already chosen by a register offset (a
// column of a matrix among them).
inline bool ChosenByRegisterOffset(const CodegenValue& v) {
    return v.elementIndex != nullptr && v.elementIndex->countsRegisters;
}

// Moves a value with a register offset one register on: doubles 2 and 3
// of its column.
inline void MoveToSecondRegister(CodegenValue* v, DoubleRegisterOffsets* offsets) {
    if (v->elementIndex != nullptr && v->elementIndex->registerId != 0) {
        v->elementIndex = offsets->Next(v->elementIndex);
        return;
    }
    const uint32_t base = v->elementIndex != nullptr ? v->elementIndex->Word(0) : 0;
    v->elementIndex = offsets->Get(base + 1);
}

// Whether an operation on doubles steps over a second register of its
// result (or of a source) while a source lies in the result's registers: a
// later step would read what an earlier one wrote.
inline bool StepsMayReadTheirResult(const CodegenValue& result, const ILOperandDesc& rd,
                                    std::initializer_list<const CodegenValue*> sources) {
    if (result.registerId == 0 || !IsDoubleType(rd.descriptor.componentType)) return false;
    // Whole matrices go column by column, each column from its own.
    if (rd.descriptor.columnCount > 1 && result.columnIndex == nullptr &&
        !ChosenByRegisterOffset(result))
        return false;
    bool second = false;
    for (uint32_t c = 2; c < 4; ++c) second = second || result.enables[c];
    for (const CodegenValue* s : sources) {
        if (s->registerId != result.registerId) continue;
        bool steps = second;
        for (uint32_t c = 0; c < 4; ++c)
            steps = steps || (result.enables[c] && s->selectors[c] >= 2);
        if (steps && CodegenValue::MayOverlap(result, *s)) return true;
    }
    return false;
}

// A buffer member that is no array of its own carries the index of the
// structure element it belongs to, which its access chain applies: it
// moves the member by no register of its own. A double counts its element
// stride twice; a 32-bit member of stride 2 is an array of two, whose
// index is its own.
inline bool CarriesChainIndex(const CodegenValue& v, const ILOperandDesc& d) {
    const int32_t single = IsDoubleType(d.descriptor.componentType) ? 2 : 1;
    return v.chainLink != nullptr && v.elementIndex != nullptr &&
           !v.elementIndex->countsRegisters && d.descriptor.arrayLength <= single;
}

// A constant component of a vector (its column index, or a component
// index) selects the component like a swizzle: a source's selectors or a
// destination's enabled component. For operands whose columns take two
// registers, a constant element index and a constant matrix column become
// one register offset first. A dynamic index keeps its addressing, which
// the per-lane mapping does not handle: false (and for a dynamic element,
// a matrix column).
inline bool FoldDoubleComponent(CodegenValue* v, const ILOperandDesc& d, bool destination,
                                DoubleRegisterOffsets* offsets) {
    if (CarriesChainIndex(*v, d)) v->elementIndex = nullptr;
    const int32_t columns = d.descriptor.columnCount;
    const bool pairs = v->registerId != 0 && (RegistersPerColumn(d) == 2 || columns > 1) &&
                       !IsRowRegisterLayout(d);
    if (pairs && (v->elementIndex != nullptr || (columns > 1 && v->columnIndex != nullptr))) {
        uint32_t registers = 0;
        if (v->elementIndex != nullptr) {
            const CodegenValue& element = *v->elementIndex;
            if (!IsConstantIndex(element)) {
                if (columns > 1 && v->columnIndex != nullptr) return false;
            } else {
                registers = element.countsRegisters ? element.Word(0)
                                                    : element.Word(0) * RegistersPerElement(d);
            }
        }
        if (v->elementIndex == nullptr || IsConstantIndex(*v->elementIndex)) {
            if (columns > 1 && v->columnIndex != nullptr) {
                if (!IsConstantIndex(*v->columnIndex)) return false;
                registers += v->columnIndex->Word(0) * RegistersPerColumn(d);
                v->columnIndex = nullptr;
            }
            v->elementIndex = offsets->Get(registers);
        }
    }
    CodegenValue** index = v->componentIndex != nullptr ? &v->componentIndex : &v->columnIndex;
    if (*index == nullptr) return true;
    if (v->componentIndex != nullptr && v->columnIndex != nullptr) {
        // An element of a 32-bit matrix: the index that selects its register
        // stays, the one that selects its component becomes a selection.
        if (IsDoubleType(d.descriptor.componentType) || columns < 2) return false;
        index = IsRowRegisterLayout(d) ? &v->columnIndex : &v->componentIndex;
    } else if (index == &v->columnIndex && columns > 1) {
        return false;
    }
    const CodegenValue& constant = **index;
    if (!IsConstantIndex(constant)) return false;
    const uint32_t component = constant.immediate.words[0];
    if (component > 3) return false;
    // A source's index picks a component of its swizzled vector (in the row
    // layout, a matrix's swizzle picks its register, not the channel).
    const bool rowChannel = v->columnIndex != nullptr && v->componentIndex != nullptr &&
                            IsRowRegisterLayout(d);
    const int32_t selected = rowChannel ? static_cast<int32_t>(component)
                                        : v->selectors[component];
    for (uint32_t c = 0; c < 4; ++c) {
        if (destination)
            v->enables[c] = c == component;
        else
            v->selectors[c] = selected;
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
                            const ILOperandDesc& d, DoubleRegisterOffsets* offsets) {
    if (!FoldDoubleComponent(v, d, false, offsets)) return false;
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

// A dvec3 or dvec4 spans two registers: doubles 0 and 1 in the first,
// 2 and 3 in the second. An operation over both goes one step per
// register of the result, and one per component where the doubles its
// sources read for two components lie in different registers.
struct DoubleRegisterStep {
    uint32_t first = 0;
    bool pair = false;
};

// Whether the operation writing `result` from `sources` reaches a second
// register; the steps then cover its enabled components in order.
inline bool SplitDoubleRegisters(const CodegenValue& result, CodegenValue* const* sources,
                                 const bool* doubleRegister, size_t count,
                                 std::vector<DoubleRegisterStep>* steps) {
    bool second = false;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!result.enables[c]) continue;
        second = second || c >= 2;
        for (size_t i = 0; i < count; ++i)
            second = second || (doubleRegister[i] && sources[i]->selectors[c] >= 2);
    }
    if (!second) return false;
    for (uint32_t c = 0; c < 4; ++c) {
        if (!result.enables[c]) continue;
        bool pair = c % 2 == 0 && c + 1 < 4 && result.enables[c + 1];
        for (size_t i = 0; i < count && pair; ++i) {
            if (!doubleRegister[i]) continue;
            pair = sources[i]->selectors[c] / 2 == sources[i]->selectors[c + 1] / 2;
        }
        steps->push_back({c, pair});
        if (pair) ++c;
    }
    return true;
}

// Narrows a value to one step: the destination to its register and the
// step's doubles there; a double source of a register to the register of
// the step's first double (one register on for doubles 2 and 3) and their
// positions in it; a literal or 32-bit source to the step's components.
// The result is a one-register operation: lanes 0 and 1. Double operands
// of a register come with a register offset (HasRegisterOffset). A scalar
// picked from a 32-bit vector (or a literal) by a constant index is its
// selection first: the step reads the source's selectors at the result's
// components, which the index would otherwise have chosen among.
inline void NarrowToDoubleStep(CodegenValue* v, const DoubleRegisterStep& step, bool destination,
                               bool doubleRegister, DoubleRegisterOffsets* offsets) {
    const uint32_t lanes = step.pair ? 2 : 1;
    if (destination) {
        for (uint32_t c = 0; c < 4; ++c) v->enables[c] = false;
        for (uint32_t l = 0; l < lanes; ++l) v->enables[(step.first + l) % 2] = true;
        if (step.first >= 2) MoveToSecondRegister(v, offsets);
        return;
    }
    if (!doubleRegister) FoldConstantComponentIndex(v);
    int32_t chosen[2];
    for (uint32_t l = 0; l < 2; ++l) chosen[l] = v->selectors[step.first + (l < lanes ? l : 0)];
    const uint32_t base = step.first % 2;
    for (uint32_t c = 0; c < 4; ++c) v->selectors[c] = chosen[0];
    for (uint32_t l = 0; l < lanes; ++l) v->selectors[(base + l) % 2] = chosen[l];
    if (doubleRegister) {
        for (int32_t& s : v->selectors) s %= 2;
        if (chosen[0] >= 2) MoveToSecondRegister(v, offsets);
    }
}
