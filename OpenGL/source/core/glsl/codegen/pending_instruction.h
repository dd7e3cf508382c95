// One IL instruction under construction: opcode, token fields, two
// destinations and six sources, each as the value the tree computes and as
// the operand description it resolved to.
#pragma once

#include <bit>
#include <cstdint>
#include <new>

#include "OpenGL/source/core/glsl/codegen/codegen_value.h"

// A fixed row of slots, each made (default constructed, or as a copy)
// when first used: an instruction fills one or two of its operand slots,
// and making all eight values and descriptions cost more than the rest of
// most instructions. A slot may instead refer to a caller's object, which
// it reads until it is first written: then it becomes a copy of it.
template <typename T, uint32_t N>
class LazySlots {
  public:
    LazySlots() = default;
    LazySlots(const LazySlots&) = delete;
    LazySlots& operator=(const LazySlots&) = delete;
    ~LazySlots() {
        // A slot holds exactly a T: its destructor is called directly, not
        // looked up in the virtual table. Only made slots are visited.
        for (uint32_t made = made_; made != 0; made &= made - 1)
            Slot(static_cast<uint32_t>(std::countr_zero(made)))->T::~T();
    }

    // The slot to write: a slot that refers to an object copies it first.
    T& operator[](uint32_t i) {
        if (!Made(i)) {
            if (Referred(i))
                new (storage_[i]) T(*referents_[i]);
            else
                new (storage_[i]) T();
            made_ |= 1u << i;
            referred_ &= ~(1u << i);
        }
        return *Slot(i);
    }
    // The slot to read, without copying an object it refers to.
    const T& Read(uint32_t i) {
        if (Referred(i)) return *referents_[i];
        return (*this)[i];
    }
    // Slot i becomes a copy of `value`.
    void Set(uint32_t i, const T& value) {
        if (Made(i)) {
            *Slot(i) = value;
        } else {
            new (storage_[i]) T(value);
            made_ |= 1u << i;
            referred_ &= ~(1u << i);
        }
    }
    // Slot i reads `value`, which outlives the slot's use, until written.
    void Refer(uint32_t i, const T& value) {
        if (Made(i)) {
            *Slot(i) = value;
            return;
        }
        referents_[i] = &value;
        referred_ |= 1u << i;
    }

    bool Made(uint32_t i) const { return (made_ >> i & 1u) != 0; }

  private:
    bool Referred(uint32_t i) const { return (referred_ >> i & 1u) != 0; }
    T* Slot(uint32_t i) { return std::launder(reinterpret_cast<T*>(storage_[i])); }
    alignas(T) unsigned char storage_[N][sizeof(T)];
    const T* referents_[N];
    uint32_t made_ = 0;
    uint32_t referred_ = 0;
};

struct PendingInstruction {
    static constexpr uint32_t kDestinations = 2;
    static constexpr uint32_t kSources = 6;

    int32_t opcode = 0;
    LazySlots<CodegenValue, kDestinations> destinations;
    LazySlots<CodegenValue, kSources> sources;
    LazySlots<ILOperandDesc, kDestinations> destinationDescs;
    LazySlots<ILOperandDesc, kSources> sourceDescs;
    int32_t compareKind = 0;
    bool hasCompareKind = false;
    int32_t tokenField = 0;
    bool hasTokenField = false;
    bool tokenBit14 = false;
    bool predicated = false;
    // Swizzle of the predicate register that a predicated instruction tests.
    uint32_t predicateSwizzle = 0xE4;
    struct DestinationFlags {
        bool saturate = false;
        bool relativeIndex = false;
        bool constantOffset = false;
    } destinationFlags[kDestinations];
    struct SourceFlags {
        bool triple = false;
        bool relativeIndex = false;
        bool constantOffset = false;
        bool negate = false;
        bool absolute = false;
        bool secondOffset = false;
    } sourceFlags[kSources];
    int32_t trailerWord = 0;
    bool hasTrailerWord = false;

    void SetCompareKind(int32_t kind) {
        compareKind = kind;
        hasCompareKind = true;
    }
    void SetTokenField(int32_t field) {
        tokenField = field;
        hasTokenField = true;
    }
    // Destination n writes `value` (which outlives the instruction) through
    // the description the resources keep for its register.
    int32_t ReferDestination(class StageProgramResources* resources, uint32_t n,
                             const CodegenValue& value);
    // Source n reads `value` (which outlives the instruction) through the
    // description the resources keep; only an immediate's, or a remapped
    // input's, is made in the slot.
    int32_t ReferSource(class StageProgramResources* resources, uint32_t n,
                        const CodegenValue& value);
    // Source n's negate and absolute flags from its value's modifier.
    void TakeSourceModifier(uint32_t n) {
        const int32_t modifier = sources.Read(n).sourceModifier;
        sourceFlags[n].negate = (modifier & 1) != 0;
        sourceFlags[n].absolute = (modifier & 2) != 0;
    }
};

#include <list>

#include "OpenGL/source/core/glsl/codegen/expansion_temporary.h"

// Index values and temporaries that one emission makes (buffer addresses,
// index copies, selected components, special registers read); they live
// until the instruction is appended and its destinations stored.
struct BufferScratch {
    explicit BufferScratch(TemporaryArena* arena) : temporaries(arena) {}
    std::list<CodegenValue> values;
    TemporaryScope temporaries;
};

// The memory register a buffer operand names: shared variables count from
// their first flat number, buffer blocks by their buffer's number.
uint32_t BufferRegister(const CodegenValue& value, const ILOperandDesc& desc);
// The buffer-variable record of a flat number, null for any other class.
const class BufferVariableRecord* BufferVariableOf(const class RegisterManager* manager,
                                                   uint32_t number);
