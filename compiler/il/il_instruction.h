// Decoded form of one IL instruction: the token, its destinations, predicate
// and sources with their index operands, constants and literals, and the
// per-opcode words. Destinations 0-3 and sources 0-6 live inline; opcode 449
// keeps further sources in owned overflow arrays.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "compiler/il/il_opcode.h"
#include "compiler/il/il_operand.h"
#include "compiler/ir/compiler_status.h"

class ILInstruction {
  public:
    static constexpr uint32_t kInlineDestinations = 4;
    static constexpr uint32_t kInlineSources = 7;
    static constexpr uint32_t kLiteralsPerSource = 4;

    // Life cycle. Init clears the overflow pointers of fresh memory and resets;
    // Destroy must run before the record's memory is released.
    void Init();
    void Reset();
    void FreeOverflowArrays() {
        // Most records never have overflow arrays; skip the call for them.
        if (xDestination_ != nullptr || xSource_ != nullptr) FreeAllocatedOverflowArrays();
    }
    void Destroy() { FreeOverflowArrays(); }

    // Allocates overflow arrays for a destinations and b sources on a record
    // without overflow arrays. On a failed allocation the capacities stay 4 and
    // 7 and the answer is 4.
    CompilerStatus SetOperandCapacity(uint32_t a, uint32_t b);
    uint32_t GetDestinationCapacity() const { return destinationCapacity_; }
    uint32_t GetSourceCapacity() const { return sourceCapacity_; }
    uint32_t GetEncodedSize() const { return encodedSize_; }

    // Opcode queries on the token's opcode.
    uint32_t Opcode() const { return ILTokenOpcode(token_); }
    uint32_t DestinationCount() const { return ILOpcodeDestinationCount(Opcode()); }
    uint32_t SourceCount() const { return ILOpcodeSourceCount(Opcode()); }
    uint32_t SourceDataType(uint32_t s) const { return ILOpcodeSourceDataType(Opcode(), s); }
    bool HasExplicitSourceCount() const { return ILOpcodeHasExplicitSourceCount(Opcode()); }
    bool HasTargetNumber() const { return ILOpcodeHasTargetNumber(Opcode()); }
    bool HasOpcodeArgument() const { return ILOpcodeHasOpcodeArgument(Opcode()); }
    bool HasScopeAttribute() const { return ILOpcodeHasScopeAttribute(Opcode()); }
    bool UsesCompareKind() const { return ILOpcodeUsesCompareKind(Opcode()); }
    bool UsesTokenBits12() const { return ILOpcodeUsesTokenBits12(Opcode()); }
    bool IsControlFlow() const { return ILOpcodeIsControlFlow(Opcode()); }
    // Sources that the stream and the hash cover: the capacity for opcode 449.
    uint32_t EncodedSourceCount() const {
        return HasExplicitSourceCount() ? sourceCapacity_ : SourceCount();
    }

    // Token.
    ILToken Token() const { return token_; }
    ILToken& MutableToken() { return token_; }
    void SetToken(ILToken t) { token_ = t; }

    // Destinations.
    ILOperand GetDestination(uint32_t i) const;
    ILOperand& MutableDestination(uint32_t i);
    void SetDestination(uint32_t i, ILOperand w);
    ILOperand GetDestinationRelativeIndex(uint32_t i) const;
    ILOperand& MutableDestinationRelativeIndex(uint32_t i);
    void SetDestinationRelativeIndex(uint32_t i, ILOperand w);
    int64_t GetDestinationRelativeIndexOffset(uint32_t i) const;
    void SetDestinationRelativeIndexOffset(uint32_t i, int64_t v);
    int64_t GetDestinationOffset(uint32_t i) const;
    void SetDestinationOffset(uint32_t i, int64_t v);

    // Predicate; the caller sets token bit 15.
    ILOperand GetPredicate() const { return predicate_; }
    ILOperand& MutablePredicate() { return predicate_; }
    void SetPredicate(ILOperand w) { predicate_ = w; }

    // Sources.
    ILOperand GetSource(uint32_t s) const;
    ILOperand& MutableSource(uint32_t s);
    void SetSource(uint32_t s, ILOperand w);
    uint32_t GetSourceLiteral(uint32_t s, uint32_t c) const;
    void SetSourceLiteral(uint32_t s, uint32_t c, uint32_t v);
    ILOperand GetSourceRelativeIndex(uint32_t s) const;
    ILOperand& MutableSourceRelativeIndex(uint32_t s);
    void SetSourceRelativeIndex(uint32_t s, ILOperand w);
    int64_t GetSourceRelativeIndexOffset(uint32_t s) const;
    void SetSourceRelativeIndexOffset(uint32_t s, int64_t v);
    int64_t GetSourceOffset(uint32_t s) const;
    void SetSourceOffset(uint32_t s, int64_t v);
    ILOperand GetSourceSecondIndex(uint32_t s) const;
    ILOperand& MutableSourceSecondIndex(uint32_t s);
    void SetSourceSecondIndex(uint32_t s, ILOperand w);
    int64_t GetSourceSecondIndexOffset(uint32_t s) const;
    void SetSourceSecondIndexOffset(uint32_t s, int64_t v);
    int64_t GetSourceSecondOffset(uint32_t s) const;
    void SetSourceSecondOffset(uint32_t s, int64_t v);
    uint32_t GetSourceTag(uint32_t s) const;
    void SetSourceTag(uint32_t s, uint32_t v);
    int64_t GetSourceTagValue(uint32_t s) const;
    void SetSourceTagValue(uint32_t s, int64_t v);

    // Per-instruction words. SetTriple sets bit 48 of source 0 when any word is
    // non-zero and clears it otherwise; SetExtraWord sets token bit 21.
    int32_t* GetTripleA() { return &triple_[0]; }
    int32_t* GetTripleB() { return &triple_[1]; }
    int32_t* GetTripleC() { return &triple_[2]; }
    const int32_t* Triple() const { return triple_; }
    void SetTriple(int32_t a, int32_t b, int32_t c);
    uint32_t* GetTargetNumber() { return &targetNumber_; }
    uint32_t TargetNumber() const { return targetNumber_; }
    void SetTargetNumber(uint32_t v) { targetNumber_ = v; }
    uint32_t* GetOpcodeArgument() { return &opcodeArgument_; }
    uint32_t OpcodeArgument() const { return opcodeArgument_; }
    void SetOpcodeArgument(uint32_t v) { opcodeArgument_ = v; }
    uint32_t GetExtraWord() const { return extraWord_; }
    void SetExtraWord(uint32_t w) {
        extraWord_ = w;
        token_ |= kILTokenExtraWord;
    }
    uint8_t GetScopeAttribute() const { return scope_; }
    void SetScopeAttribute(uint8_t v) { scope_ = v; }
    uint32_t GetTrailerWord() const { return trailer_; }
    void SetTrailerWord(uint32_t v) { trailer_ = v; }
    int32_t GetId() const { return id_; }
    void SetId(int32_t v) { id_ = v; }

    // Whole-operand and whole-instruction operations.
    CompilerStatus CopyFrom(const ILInstruction& other);
    // CopyFrom of a record that ComputeEncodedSize found well formed and that
    // has not changed since, keeping its measured size: the copy holds the
    // fields the measure reads, so measuring it again gives the same answer.
    CompilerStatus CopyMeasuredFrom(const ILInstruction& other) {
        const CompilerStatus status = CopyFrom(other);
        encodedSize_ = other.encodedSize_;
        return status;
    }
    void CopyDestination(const ILInstruction& other, uint32_t j, uint32_t i);
    void CopySource(const ILInstruction& other, uint32_t j, uint32_t i);
    void NegateSource(uint32_t s);
    void AbsSource(uint32_t s);
    void NegAbsSource(uint32_t s);
    void ClearOperandMarks();

    // Token stream (il_encoding.cpp). ComputeEncodedSize measures and checks
    // the instruction (1 well formed, 2 not) and normalises immediate swizzles.
    // Encode refuses an ill-formed instruction and never writes more than
    // capacity bytes; *written receives the bytes written. Decode reads at most
    // remaining bytes; *consumed receives the bytes read, which equal the
    // encoded size whenever the answer is 1.
    // EncodeMeasured writes an instruction that ComputeEncodedSize found
    // well formed and that has not changed since: what Encode does without
    // measuring again.
    CompilerStatus ComputeEncodedSize();
    CompilerStatus Encode(uint8_t* out, uint32_t capacity, uint32_t* written);
    CompilerStatus EncodeMeasured(uint8_t* out, uint32_t capacity, uint32_t* written);
    CompilerStatus Decode(const uint8_t* in, uint32_t remaining, uint32_t* consumed);

    // Hashes (il_hash.cpp): the token fields, and everything that defines what
    // the instruction computes apart from destination register numbers, the
    // trailer word and the id.
    uint64_t HashToken() const;
    uint64_t Hash() const;

  private:
    friend class ILInstructionCodec;

    // The operand words and literals are reset eagerly. The rest of the
    // inline operand slots, read only where a word's flags or the opcode call
    // for them, are reset lazily in groups of arrays: a slot of a group whose bit in
    // ready_ is clear holds nothing of its own and reads as reset; the first
    // write of it resets the group's slot first. Reset only clears the masks.
    enum SlotGroup : uint8_t {
        kDestinationIndexes,  // relative-index operands, their constants, offsets
        kSourceIndexes,       // relative and second indexes, their constants, offsets
        kSourceTags,          // tags and tag values
        kSlotGroupCount,
        kEager = kSlotGroupCount  // destination and source words, literals
    };
    bool Ready(SlotGroup g, uint32_t i) const { return g == kEager || (ready_[g] >> i & 1u) != 0; }
    void ReadySlot(SlotGroup g, uint32_t i);

    // Element i of an operand array: inline, in the overflow array (element
    // i - N) within the capacity, or null beyond. A read finds null for an
    // inline slot without a value of its own (the getters answer the reset
    // value); a write makes the slot ready.
    template <typename T, size_t N>
    const T* ReadSlot(const T (&inlineArray)[N], const std::type_identity_t<T>* overflow,
                      uint32_t i, uint32_t capacity, SlotGroup g) const {
        if (i < N) return Ready(g, i) ? &inlineArray[i] : nullptr;
        if (i < capacity && overflow != nullptr) return &overflow[i - N];
        return nullptr;
    }
    template <typename T, size_t N>
    T* WriteSlot(T (&inlineArray)[N], std::type_identity_t<T>* overflow, uint32_t i,
                 uint32_t capacity, SlotGroup g) {
        if (i < N) {
            if (!Ready(g, i)) ReadySlot(g, i);
            return &inlineArray[i];
        }
        if (i < capacity && overflow != nullptr) return &overflow[i - N];
        return nullptr;
    }
    template <typename T>
    const T* DstSlot(const T (&inlineArray)[kInlineDestinations],
                     const std::type_identity_t<T>* overflow, uint32_t i, SlotGroup g) const {
        return ReadSlot(inlineArray, overflow, i, destinationCapacity_, g);
    }
    template <typename T>
    const T* SrcSlot(const T (&inlineArray)[kInlineSources],
                     const std::type_identity_t<T>* overflow, uint32_t s, SlotGroup g) const {
        return ReadSlot(inlineArray, overflow, s, sourceCapacity_, g);
    }
    template <typename T>
    T* DstSlot(T (&inlineArray)[kInlineDestinations], std::type_identity_t<T>* overflow, uint32_t i,
               SlotGroup g) {
        return WriteSlot(inlineArray, overflow, i, destinationCapacity_, g);
    }
    template <typename T>
    T* SrcSlot(T (&inlineArray)[kInlineSources], std::type_identity_t<T>* overflow, uint32_t s,
               SlotGroup g) {
        return WriteSlot(inlineArray, overflow, s, sourceCapacity_, g);
    }
    // Every field but the overflow pointers and the extra word to its reset value.
    void ResetFields();
    void FreeAllocatedOverflowArrays();

    bool DestinationInRange(uint32_t i) const {
        return i < kInlineDestinations || (i < destinationCapacity_ && xDestination_ != nullptr);
    }
    bool SourceInRange(uint32_t s) const {
        return s < kInlineSources || (s < sourceCapacity_ && xSource_ != nullptr);
    }
    uint32_t* LiteralSlot(uint32_t s, uint32_t c);
    const uint32_t* LiteralSlot(uint32_t s, uint32_t c) const;
    void ChangeImmediate(uint32_t s, int mode);
    void ChangeModifiers(uint32_t s, int mode);

    // Fields every record reads or resets come first, so a record's working
    // set is a few adjacent cache lines; the lazily reset operand slots
    // follow and stay untouched unless an operand's flags call for them.
    ILToken token_;
    ILOperand destination_[4];
    ILOperand predicate_;
    ILOperand source_[7];
    uint32_t literal_[7][4];
    int32_t triple_[3];
    uint32_t targetNumber_;
    uint32_t extraWord_;
    uint32_t encodedSize_;
    uint32_t opcodeArgument_;
    uint32_t destinationCapacity_;
    uint32_t sourceCapacity_;
    uint8_t scope_;
    // Per slot group, bit i: inline slot i holds a value of its own.
    uint8_t ready_[kSlotGroupCount];
    uint32_t trailer_;
    int32_t id_;
    // Overflow arrays, element i-4 for destination i and s-7 for source s.
    ILOperand* xDestination_;
    ILOperand* xDestinationRelative_;
    int64_t* xDestinationRelativeOffset_;
    int64_t* xDestinationOffset_;
    ILOperand* xSource_;
    uint32_t* xLiteral_;
    ILOperand* xSourceRelative_;
    int64_t* xSourceRelativeOffset_;
    int64_t* xSourceOffset_;
    ILOperand* xSourceSecond_;
    int64_t* xSourceSecondIndexOffset_;
    int64_t* xSourceSecondOffset_;
    uint32_t* xSourceTag_;
    int64_t* xSourceTagValue_;
    ILOperand destinationRelative_[4];
    int64_t destinationRelativeOffset_[4];
    int64_t destinationOffset_[4];
    ILOperand sourceRelative_[7];
    int64_t sourceRelativeOffset_[7];
    int64_t sourceOffset_[7];
    ILOperand sourceSecond_[7];
    int64_t sourceSecondIndexOffset_[7];
    int64_t sourceSecondOffset_[7];
    uint32_t sourceTag_[7];
    int64_t sourceTagValue_[7];
};

// Whether the instruction runs under its predicate.
inline bool ILInstructionPredicated(const ILInstruction& in) {
    return (in.Token() & kILTokenPredicated) != 0;
}

// Operand accessors, inline: the encoder and the generators reach every
// operand through them.
namespace il_instruction_detail {

// Accessor steps on an operand slot that may be null (out of range): a read
// answers the fallback, a reference falls back to a slot of the record, and
// a store is dropped.
template <typename T>
T ValueOr(const T* slot, std::type_identity_t<T> fallback) {
    return slot != nullptr ? *slot : fallback;
}
template <typename T>
T& RefOr(T* slot, T* fallback) {
    return slot != nullptr ? *slot : *fallback;
}
template <typename T>
void StoreIn(T* slot, std::type_identity_t<T> value) {
    if (slot != nullptr) *slot = value;
}

}  // namespace il_instruction_detail

// Destinations.

inline ILOperand ILInstruction::GetDestination(uint32_t i) const {
    return il_instruction_detail::ValueOr(DstSlot(destination_, xDestination_, i, kEager),
                                          kILDefaultDestination);
}
inline ILOperand& ILInstruction::MutableDestination(uint32_t i) {
    return il_instruction_detail::RefOr(DstSlot(destination_, xDestination_, i, kEager),
                                        &destination_[0]);
}
inline void ILInstruction::SetDestination(uint32_t i, ILOperand w) {
    il_instruction_detail::StoreIn(DstSlot(destination_, xDestination_, i, kEager), w);
}
inline ILOperand ILInstruction::GetDestinationRelativeIndex(uint32_t i) const {
    return il_instruction_detail::ValueOr(
        DstSlot(destinationRelative_, xDestinationRelative_, i, kDestinationIndexes),
        kILDefaultSource);
}
inline ILOperand& ILInstruction::MutableDestinationRelativeIndex(uint32_t i) {
    return il_instruction_detail::RefOr(
        DstSlot(destinationRelative_, xDestinationRelative_, i, kDestinationIndexes),
        DstSlot(destinationRelative_, nullptr, 0, kDestinationIndexes));
}
inline void ILInstruction::SetDestinationRelativeIndex(uint32_t i, ILOperand w) {
    il_instruction_detail::StoreIn(
        DstSlot(destinationRelative_, xDestinationRelative_, i, kDestinationIndexes), w);
}
inline int64_t ILInstruction::GetDestinationRelativeIndexOffset(uint32_t i) const {
    return il_instruction_detail::ValueOr(
        DstSlot(destinationRelativeOffset_, xDestinationRelativeOffset_, i, kDestinationIndexes),
        0);
}
inline void ILInstruction::SetDestinationRelativeIndexOffset(uint32_t i, int64_t v) {
    il_instruction_detail::StoreIn(
        DstSlot(destinationRelativeOffset_, xDestinationRelativeOffset_, i, kDestinationIndexes),
        v);
}
inline int64_t ILInstruction::GetDestinationOffset(uint32_t i) const {
    return il_instruction_detail::ValueOr(
        DstSlot(destinationOffset_, xDestinationOffset_, i, kDestinationIndexes), 0);
}
inline void ILInstruction::SetDestinationOffset(uint32_t i, int64_t v) {
    il_instruction_detail::StoreIn(
        DstSlot(destinationOffset_, xDestinationOffset_, i, kDestinationIndexes), v);
}

// Sources.

inline ILOperand ILInstruction::GetSource(uint32_t s) const {
    return il_instruction_detail::ValueOr(SrcSlot(source_, xSource_, s, kEager), kILDefaultSource);
}
inline ILOperand& ILInstruction::MutableSource(uint32_t s) {
    return il_instruction_detail::RefOr(SrcSlot(source_, xSource_, s, kEager), &source_[0]);
}
inline void ILInstruction::SetSource(uint32_t s, ILOperand w) {
    il_instruction_detail::StoreIn(SrcSlot(source_, xSource_, s, kEager), w);
}

inline uint32_t* ILInstruction::LiteralSlot(uint32_t s, uint32_t c) {
    if (c >= kLiteralsPerSource) return nullptr;
    if (s < kInlineSources) return &literal_[s][c];
    if (s < sourceCapacity_ && xLiteral_ != nullptr) return &xLiteral_[4 * (s - 7) + c];
    return nullptr;
}
inline const uint32_t* ILInstruction::LiteralSlot(uint32_t s, uint32_t c) const {
    return const_cast<ILInstruction*>(this)->LiteralSlot(s, c);
}
inline uint32_t ILInstruction::GetSourceLiteral(uint32_t s, uint32_t c) const {
    return il_instruction_detail::ValueOr(LiteralSlot(s, c), 0);
}
inline void ILInstruction::SetSourceLiteral(uint32_t s, uint32_t c, uint32_t v) {
    il_instruction_detail::StoreIn(LiteralSlot(s, c), v);
}

inline ILOperand ILInstruction::GetSourceRelativeIndex(uint32_t s) const {
    return il_instruction_detail::ValueOr(
        SrcSlot(sourceRelative_, xSourceRelative_, s, kSourceIndexes), kILDefaultSource);
}
inline ILOperand& ILInstruction::MutableSourceRelativeIndex(uint32_t s) {
    return il_instruction_detail::RefOr(
        SrcSlot(sourceRelative_, xSourceRelative_, s, kSourceIndexes),
        SrcSlot(sourceRelative_, nullptr, 0, kSourceIndexes));
}
inline void ILInstruction::SetSourceRelativeIndex(uint32_t s, ILOperand w) {
    il_instruction_detail::StoreIn(SrcSlot(sourceRelative_, xSourceRelative_, s, kSourceIndexes),
                                   w);
}
inline int64_t ILInstruction::GetSourceRelativeIndexOffset(uint32_t s) const {
    return il_instruction_detail::ValueOr(
        SrcSlot(sourceRelativeOffset_, xSourceRelativeOffset_, s, kSourceIndexes), 0);
}
inline void ILInstruction::SetSourceRelativeIndexOffset(uint32_t s, int64_t v) {
    il_instruction_detail::StoreIn(
        SrcSlot(sourceRelativeOffset_, xSourceRelativeOffset_, s, kSourceIndexes), v);
}
inline int64_t ILInstruction::GetSourceOffset(uint32_t s) const {
    return il_instruction_detail::ValueOr(SrcSlot(sourceOffset_, xSourceOffset_, s, kSourceIndexes),
                                          0);
}
inline void ILInstruction::SetSourceOffset(uint32_t s, int64_t v) {
    il_instruction_detail::StoreIn(SrcSlot(sourceOffset_, xSourceOffset_, s, kSourceIndexes), v);
}
inline ILOperand ILInstruction::GetSourceSecondIndex(uint32_t s) const {
    return il_instruction_detail::ValueOr(SrcSlot(sourceSecond_, xSourceSecond_, s, kSourceIndexes),
                                          kILDefaultSource);
}
inline ILOperand& ILInstruction::MutableSourceSecondIndex(uint32_t s) {
    return il_instruction_detail::RefOr(SrcSlot(sourceSecond_, xSourceSecond_, s, kSourceIndexes),
                                        SrcSlot(sourceSecond_, nullptr, 0, kSourceIndexes));
}
inline void ILInstruction::SetSourceSecondIndex(uint32_t s, ILOperand w) {
    il_instruction_detail::StoreIn(SrcSlot(sourceSecond_, xSourceSecond_, s, kSourceIndexes), w);
}
inline int64_t ILInstruction::GetSourceSecondIndexOffset(uint32_t s) const {
    return il_instruction_detail::ValueOr(
        SrcSlot(sourceSecondIndexOffset_, xSourceSecondIndexOffset_, s, kSourceIndexes), 0);
}
inline void ILInstruction::SetSourceSecondIndexOffset(uint32_t s, int64_t v) {
    il_instruction_detail::StoreIn(
        SrcSlot(sourceSecondIndexOffset_, xSourceSecondIndexOffset_, s, kSourceIndexes), v);
}
inline int64_t ILInstruction::GetSourceSecondOffset(uint32_t s) const {
    return il_instruction_detail::ValueOr(
        SrcSlot(sourceSecondOffset_, xSourceSecondOffset_, s, kSourceIndexes), 0);
}
inline void ILInstruction::SetSourceSecondOffset(uint32_t s, int64_t v) {
    il_instruction_detail::StoreIn(
        SrcSlot(sourceSecondOffset_, xSourceSecondOffset_, s, kSourceIndexes), v);
}
inline uint32_t ILInstruction::GetSourceTag(uint32_t s) const {
    return il_instruction_detail::ValueOr(SrcSlot(sourceTag_, xSourceTag_, s, kSourceTags), 0);
}
inline void ILInstruction::SetSourceTag(uint32_t s, uint32_t v) {
    il_instruction_detail::StoreIn(SrcSlot(sourceTag_, xSourceTag_, s, kSourceTags), v);
}
inline int64_t ILInstruction::GetSourceTagValue(uint32_t s) const {
    // An inline slot without a value of its own reads its reset value, -1.
    if (s < kInlineSources && !Ready(kSourceTags, s)) return -1;
    return il_instruction_detail::ValueOr(
        SrcSlot(sourceTagValue_, xSourceTagValue_, s, kSourceTags), 0);
}
inline void ILInstruction::SetSourceTagValue(uint32_t s, int64_t v) {
    il_instruction_detail::StoreIn(SrcSlot(sourceTagValue_, xSourceTagValue_, s, kSourceTags), v);
}
