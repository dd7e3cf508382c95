// Bookkeeping shared by the register allocators' interference graphs: a
// union-find forest over the virtual registers, the groups of consecutive
// registers that operands address together (register tuples) and the group
// index of every register. Subclasses decide interference and how two groups
// merge.
#pragma once

#include <cstdint>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_platform_record.h"
#include "compiler/ir/compiler_status.h"
#include "compiler/native/pointer_array.h"

// One node of the union-find forest; the root's representative names the
// register whose group index counts.
class RegisterSetNode : public CompilerObject {
  public:
    uint64_t referenceCount = 0;
    RegisterSetNode* parent = this;
    uint32_t representative = 0;
};

// A run of consecutive registers allocated as one.
class RegisterGroup : public CompilerObject {
  public:
    RegisterGroup(uint32_t first, uint8_t length) : firstRegister(first), length(length) {}
    virtual CompilerStatus Initialize() { return kStatusOk; }

    // Allocates a group with one reference; 4 and a null out when memory runs
    // out, or the failure of its initialisation.
    static CompilerStatus Create(uint32_t first, uint8_t length, RegisterGroup** out);

    uint64_t referenceCount = 0;
    uint32_t firstRegister;
    uint8_t length;
    // 1 for runs read as sources, 2 for runs written, 0 otherwise.
    uint32_t accessTag = 0;
    // 0 none, 1 or 2: the parity the group's first register must keep.
    uint32_t alignmentState = 0;
    // Left to the allocator.
    uint8_t allocatorByte = 255;
};

class InterferenceGraph : public CompilerObject {
  public:
    static constexpr uint32_t kNoGroup = UINT32_MAX;

    InterferenceGraph(uint32_t registerCount, CompilerPlatformRecord platform);
    ~InterferenceGraph() override;

    // 1 when the two registers (by representative) may not share storage.
    virtual bool Interferes(uint32_t a, uint32_t b) = 0;
    // Absorbs group a into group b, a's registers lining up with b's at the
    // register offset.
    virtual void Merge(uint32_t a, uint32_t b, uint8_t offset) = 0;
    virtual CompilerStatus CreateGroup(uint32_t first, uint8_t length, RegisterGroup** out);
    // Drops the reference held in *slot and clears it.
    virtual void ReleaseGroup(RegisterGroup** slot);
    // Every group index to none and a fresh forest; 4 when the index array
    // does not match the register count or the forest cannot be had.
    virtual CompilerStatus Reset();

    // The representative of r (path halving); r itself before Reset.
    uint32_t Find(uint32_t r);
    // The group index of r's representative; 0 for a representative outside
    // the index array.
    uint32_t GroupOf(uint32_t r);

    // The groups the run [first, first + count) touches: the first found
    // scanning upward, and a different one found scanning down from the end
    // (-1 for none).
    void FindRangeGroups(uint32_t first, uint32_t count, int32_t* firstGroup,
                         int32_t* lastGroup);
    // Extends group target to cover the run and, unless other is -1, group
    // other too, absorbing every group in the new span.
    void MergeRangeIntoGroup(uint32_t first, uint32_t count, int32_t target, int32_t other);
    // Joins the run to the groups it touches, or gives it a new group with
    // the tag.
    CompilerStatus AddRegisterRange(uint32_t first, uint32_t count, uint32_t tag);
    void DumpGraph(uint32_t /*limitA*/, uint32_t /*limitB*/, uint32_t /*flags*/) {}

    RegisterGroup* Group(uint32_t index) const {
        return index < groups.count ? groups.data[index] : nullptr;
    }

    uint64_t referenceCount = 0;
    uint32_t registerCount;
    RegisterSetNode* nodes = nullptr;
    int32_t unusedWord = -1;
    uint32_t* groupIndex = nullptr;
    uint32_t groupIndexCount = 0;
    PointerArray<RegisterGroup*> groups;
    CompilerPlatformRecord platform;

  private:
    void SetGroupIndex(uint32_t r, uint32_t index) {
        if (r < groupIndexCount) groupIndex[r] = index;
    }
};

void ReleaseInterferenceGraph(InterferenceGraph** holder);
