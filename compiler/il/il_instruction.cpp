#include "compiler/il/il_instruction.h"

#include <algorithm>
#include <cstdlib>

namespace {

template <typename T>
bool AllocateArray(T*& out, uint32_t elements) {
    out = static_cast<T*>(calloc(elements, sizeof(T)));
    return out != nullptr;
}

template <typename T>
void FreeArray(T*& p) {
    if (p == nullptr) return;
    free(p);
    p = nullptr;
}

constexpr ILOperand kMarkBitsDestination = uint64_t{3} << 45;
constexpr ILOperand kMarkBitsSource = uint64_t{3} << 53;

}  // namespace

void ILInstruction::Init() {
    xDestination_ = nullptr;
    xDestinationRelative_ = nullptr;
    xDestinationRelativeOffset_ = nullptr;
    xDestinationOffset_ = nullptr;
    xSource_ = nullptr;
    xLiteral_ = nullptr;
    xSourceRelative_ = nullptr;
    xSourceRelativeOffset_ = nullptr;
    xSourceOffset_ = nullptr;
    xSourceSecond_ = nullptr;
    xSourceSecondIndexOffset_ = nullptr;
    xSourceSecondOffset_ = nullptr;
    xSourceTag_ = nullptr;
    xSourceTagValue_ = nullptr;
    extraWord_ = 0;
    ResetFields();
}

void ILInstruction::Reset() {
    FreeOverflowArrays();
    ResetFields();
}

void ILInstruction::ResetFields() {
    token_ = 0;
    std::ranges::fill(destination_, kILDefaultDestination);
    predicate_ = kILDefaultSource;
    std::ranges::fill(source_, kILDefaultSource);
    for (auto& literals : literal_) std::ranges::fill(literals, 0u);
    // The other operand slots take their reset values when first written.
    std::ranges::fill(ready_, uint8_t{0});
    triple_[0] = triple_[1] = triple_[2] = 0;
    targetNumber_ = 0;
    encodedSize_ = 0;
    opcodeArgument_ = 0;
    destinationCapacity_ = kInlineDestinations;
    sourceCapacity_ = kInlineSources;
    scope_ = 0;
    trailer_ = 0;
    id_ = -1;
}

// Gives slot i of group g its reset values.
void ILInstruction::ReadySlot(SlotGroup g, uint32_t i) {
    switch (g) {
        case kDestinationIndexes:
            destinationRelative_[i] = kILDefaultSource;
            destinationRelativeOffset_[i] = 0;
            destinationOffset_[i] = 0;
            break;
        case kSourceIndexes:
            sourceRelative_[i] = kILDefaultSource;
            sourceRelativeOffset_[i] = 0;
            sourceOffset_[i] = 0;
            sourceSecond_[i] = kILDefaultSource;
            sourceSecondIndexOffset_[i] = 0;
            sourceSecondOffset_[i] = 0;
            break;
        case kSourceTags:
            sourceTag_[i] = 0;
            sourceTagValue_[i] = -1;
            break;
        case kSlotGroupCount:
            return;
    }
    ready_[g] = static_cast<uint8_t>(ready_[g] | 1u << i);
}

void ILInstruction::FreeAllocatedOverflowArrays() {
    // Each group's arrays are allocated in this order, the first one first,
    // and none after a failure: a group whose first array is null has none.
    if (xDestination_ != nullptr) {
        FreeArray(xDestination_);
        FreeArray(xDestinationRelative_);
        FreeArray(xDestinationRelativeOffset_);
        FreeArray(xDestinationOffset_);
    }
    if (xSource_ == nullptr) return;
    FreeArray(xSource_);
    FreeArray(xLiteral_);
    FreeArray(xSourceRelative_);
    FreeArray(xSourceRelativeOffset_);
    FreeArray(xSourceOffset_);
    FreeArray(xSourceSecond_);
    FreeArray(xSourceSecondIndexOffset_);
    FreeArray(xSourceSecondOffset_);
    FreeArray(xSourceTag_);
    FreeArray(xSourceTagValue_);
}

CompilerStatus ILInstruction::SetOperandCapacity(uint32_t a, uint32_t b) {
    // Arrays of an earlier call would otherwise be lost.
    FreeOverflowArrays();
    destinationCapacity_ = kInlineDestinations;
    sourceCapacity_ = kInlineSources;
    bool ok = true;
    if (a > kInlineDestinations) {
        const uint32_t n = a - kInlineDestinations;
        ok = AllocateArray(xDestination_, n) && AllocateArray(xDestinationRelative_, n) &&
             AllocateArray(xDestinationRelativeOffset_, n) && AllocateArray(xDestinationOffset_, n);
        if (ok) {
            for (uint32_t k = 0; k < n; ++k) {
                xDestination_[k] = kILDefaultDestination;
                xDestinationRelative_[k] = kILDefaultSource;
            }
        }
    }
    if (ok && b > kInlineSources) {
        const uint32_t n = b - kInlineSources;
        ok = AllocateArray(xSource_, n) && AllocateArray(xLiteral_, 4 * n) &&
             AllocateArray(xSourceRelative_, n) && AllocateArray(xSourceRelativeOffset_, n) &&
             AllocateArray(xSourceOffset_, n) && AllocateArray(xSourceSecond_, n) &&
             AllocateArray(xSourceSecondIndexOffset_, n) &&
             AllocateArray(xSourceSecondOffset_, n) && AllocateArray(xSourceTag_, n) &&
             AllocateArray(xSourceTagValue_, n);
        if (ok) {
            for (uint32_t k = 0; k < n; ++k) {
                xSource_[k] = kILDefaultSource;
                xSourceRelative_[k] = kILDefaultSource;
                xSourceSecond_[k] = kILDefaultSource;
                xSourceTagValue_[k] = -1;
            }
        }
    }
    if (!ok) return kStatusOutOfMemory;
    destinationCapacity_ = a;
    sourceCapacity_ = b;
    return kStatusOk;
}

void ILInstruction::SetTriple(int32_t a, int32_t b, int32_t c) {
    triple_[0] = a;
    triple_[1] = b;
    triple_[2] = c;
    source_[0] = ILWithBit(source_[0], kILSrcTriple, a != 0 || b != 0 || c != 0);
}

// Copies.

CompilerStatus ILInstruction::CopyFrom(const ILInstruction& other) {
    CompilerStatus status = kStatusOk;
    uint32_t sources = other.SourceCount();
    if (other.HasExplicitSourceCount()) {
        status = SetOperandCapacity(other.DestinationCount(), other.sourceCapacity_);
        sources = other.sourceCapacity_;
    }
    token_ = other.token_;
    const uint32_t destinations = other.DestinationCount();
    for (uint32_t i = 0; i < destinations; ++i) {
        const ILOperand w = other.GetDestination(i);
        SetDestination(i, w);
        if (ILBit(w, kILDstRelative)) {
            const ILOperand rel = other.GetDestinationRelativeIndex(i);
            SetDestinationRelativeIndex(i, rel);
            if (ILBit(rel, kILSrcOffset))
                SetDestinationRelativeIndexOffset(i, other.GetDestinationRelativeIndexOffset(i));
        }
        if (ILBit(w, kILDstOffset)) SetDestinationOffset(i, other.GetDestinationOffset(i));
    }
    if (ILTokenBit(other.token_, 15)) predicate_ = other.predicate_;
    const bool explicitCount = other.HasExplicitSourceCount();
    for (uint32_t s = 0; s < sources; ++s) {
        if (explicitCount) {
            SetSourceTag(s, other.GetSourceTag(s));
            SetSourceTagValue(s, other.GetSourceTagValue(s));
        }
        const ILOperand w = other.GetSource(s);
        SetSource(s, w);
        if (ILOperandType(w) == kILRegImmediate) {
            const uint32_t n = ILOperandIndex(w) < 4 ? ILOperandIndex(w) : 4;
            for (uint32_t c = 0; c < n; ++c) SetSourceLiteral(s, c, other.GetSourceLiteral(s, c));
            continue;
        }
        if (ILBit(w, kILSrcSecondIndex)) {
            const ILOperand second = other.GetSourceSecondIndex(s);
            SetSourceSecondIndex(s, second);
            if (ILBit(second, kILSrcOffset))
                SetSourceSecondIndexOffset(s, other.GetSourceSecondIndexOffset(s));
        }
        if (ILBit(w, kILSrcSecondOffset)) SetSourceSecondOffset(s, other.GetSourceSecondOffset(s));
        if (ILBit(w, kILSrcRelative)) {
            const ILOperand rel = other.GetSourceRelativeIndex(s);
            SetSourceRelativeIndex(s, rel);
            if (ILBit(rel, kILSrcOffset))
                SetSourceRelativeIndexOffset(s, other.GetSourceRelativeIndexOffset(s));
        }
        if (ILBit(w, kILSrcOffset)) SetSourceOffset(s, other.GetSourceOffset(s));
        if (ILBit(w, kILSrcTriple)) {
            triple_[0] = other.triple_[0];
            triple_[1] = other.triple_[1];
            triple_[2] = other.triple_[2];
        }
    }
    if (other.HasTargetNumber()) targetNumber_ = other.targetNumber_;
    if (other.HasOpcodeArgument()) opcodeArgument_ = other.opcodeArgument_;
    if (other.HasScopeAttribute()) scope_ = other.scope_;
    if (ILTokenBit(other.token_, 21)) SetExtraWord(other.extraWord_);
    trailer_ = other.trailer_;
    id_ = other.id_;
    return status;
}

void ILInstruction::CopyDestination(const ILInstruction& other, uint32_t j, uint32_t i) {
    if (!DestinationInRange(i)) return;
    SetDestination(i, other.GetDestination(j));
    SetDestinationRelativeIndex(i, other.GetDestinationRelativeIndex(j));
    SetDestinationRelativeIndexOffset(i, other.GetDestinationRelativeIndexOffset(j));
    SetDestinationOffset(i, other.GetDestinationOffset(j));
}

void ILInstruction::CopySource(const ILInstruction& other, uint32_t j, uint32_t i) {
    if (!SourceInRange(i)) return;
    SetSource(i, other.GetSource(j));
    for (uint32_t c = 0; c < kLiteralsPerSource; ++c)
        SetSourceLiteral(i, c, other.GetSourceLiteral(j, c));
    SetSourceRelativeIndex(i, other.GetSourceRelativeIndex(j));
    SetSourceRelativeIndexOffset(i, other.GetSourceRelativeIndexOffset(j));
    SetSourceOffset(i, other.GetSourceOffset(j));
    SetSourceSecondIndex(i, other.GetSourceSecondIndex(j));
    SetSourceSecondIndexOffset(i, other.GetSourceSecondIndexOffset(j));
    SetSourceSecondOffset(i, other.GetSourceSecondOffset(j));
}

// Modifiers: mode 0 negate, 1 absolute value, 2 negated absolute value.

void ILInstruction::ChangeModifiers(uint32_t s, int mode) {
    ILOperand& w = MutableSource(s);
    if (mode == 0) {
        w ^= uint64_t{1} << kILSrcNegate;
    } else if (mode == 1) {
        w = ILWithBit(ILWithBit(w, kILSrcAbsolute, true), kILSrcNegate, false);
    } else {
        w = ILWithBit(ILWithBit(w, kILSrcAbsolute, true), kILSrcNegate, true);
    }
}

void ILInstruction::ChangeImmediate(uint32_t s, int mode) {
    const bool isFloat = SourceDataType(s) == 1;
    for (uint32_t c = 0; c < kLiteralsPerSource; ++c) {
        uint32_t* p = LiteralSlot(s, c);
        if (p == nullptr) return;
        const uint32_t v = *p;
        const int32_t sv = static_cast<int32_t>(v);
        const uint32_t magnitude = sv < 0 ? 0u - v : v;
        if (isFloat) {
            *p = mode == 0 ? v ^ 0x80000000u : mode == 1 ? v & 0x7FFFFFFFu : v | 0x80000000u;
        } else {
            *p = mode == 0 ? 0u - v : mode == 1 ? magnitude : 0u - magnitude;
        }
    }
}

namespace {

enum { kNegate = 0, kAbsolute = 1, kNegatedAbsolute = 2 };

}  // namespace

void ILInstruction::NegateSource(uint32_t s) {
    const bool inRange = SourceInRange(s);
    const uint32_t target = inRange ? s : 0;
    if (ILOperandType(GetSource(target)) == kILRegImmediate) {
        if (inRange) ChangeImmediate(s, kNegate);
        return;
    }
    ChangeModifiers(target, kNegate);
}

void ILInstruction::AbsSource(uint32_t s) {
    const bool inRange = SourceInRange(s);
    const uint32_t target = inRange ? s : 0;
    if (ILOperandType(GetSource(target)) == kILRegImmediate) {
        if (inRange) ChangeImmediate(s, kAbsolute);
        return;
    }
    ChangeModifiers(target, kAbsolute);
}

void ILInstruction::NegAbsSource(uint32_t s) {
    const bool inRange = SourceInRange(s);
    const uint32_t target = inRange ? s : 0;
    if (ILOperandType(GetSource(target)) == kILRegImmediate) {
        if (inRange) ChangeImmediate(s, kNegatedAbsolute);
        return;
    }
    ChangeModifiers(target, kNegatedAbsolute);
}

void ILInstruction::ClearOperandMarks() {
    const uint32_t destinations = DestinationCount();
    for (uint32_t i = 0; i < destinations; ++i) {
        ILOperand& w = MutableDestination(i);
        w &= ~kMarkBitsDestination;
        if (ILBit(w, kILDstRelative)) MutableDestinationRelativeIndex(i) &= ~kMarkBitsSource;
    }
    const uint32_t sources = SourceCount();
    for (uint32_t s = 0; s < sources; ++s) {
        ILOperand& w = MutableSource(s);
        w &= ~kMarkBitsSource;
        if (ILBit(w, kILSrcSecondIndex)) MutableSourceSecondIndex(s) &= ~kMarkBitsSource;
        if (ILBit(w, kILSrcRelative)) MutableSourceRelativeIndex(s) &= ~kMarkBitsSource;
    }
    if (ILTokenBit(token_, 15)) predicate_ &= ~kMarkBitsSource;
}
