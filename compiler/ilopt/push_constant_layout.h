// The program's record of which constant-buffer components each constant
// register holds, filled by constant-buffer promotion and read when the
// constant registers are loaded. Tables are indexed by register, then
// component.
#pragma once

#include <cstdint>
#include <new>

#include "compiler/ir/compiler_object.h"
#include "compiler/ir/compiler_status.h"

class PushConstantLayout : public CompilerObject {
  public:
    static constexpr uint32_t kSlots = 96;
    static constexpr uint32_t kRecords = 4;

    // A zeroed record with one reference; 4 with a null out when memory runs
    // out, init's status with bit 0 clear when init fails.
    static CompilerStatus Create(PushConstantLayout** out) {
        *out = new (std::nothrow) PushConstantLayout();
        if (*out == nullptr) return kStatusOutOfMemory;
        (*out)->referenceCount = 1;
        const CompilerStatus status = (*out)->Init();
        if (!StatusSucceeded(status)) {
            Release(out);
            return status & ~1u;
        }
        return kStatusOk;
    }
    // Drops one reference (deleting at zero) and clears the holder; a null
    // holder or record is allowed.
    static void Release(PushConstantLayout** holder) {
        if (holder == nullptr) return;
        if (*holder != nullptr && --(*holder)->referenceCount == 0) delete *holder;
        *holder = nullptr;
    }

    virtual CompilerStatus Init() { return kStatusOk; }

    // Records that count components of (buffer, offset) from component on
    // sit in slots slot... of constant register reg; 2 (nothing written) for
    // a register above 95 or slots past 3.
    CompilerStatus Place(uint32_t buffer, uint32_t offset, uint32_t component, uint32_t reg,
                         uint32_t slot, uint32_t count, int32_t tag);
    // Where a read of (buffer, offset) with swizzle and tag now lives: one
    // register holding every read component, and the swizzle of its slots.
    bool FindPromotedConstant(uint32_t buffer, uint32_t offset, uint32_t swizzle, int32_t tag,
                              uint32_t* reg, uint32_t* slots) const;

    uint64_t referenceCount = 0;
    // One flag per constant register.
    uint8_t present[kSlots] = {};
    // Per register component: run length (consecutive slots from this one
    // that hold consecutive components of one element and tag; 0 empty),
    // buffer, offset, component and tag.
    int32_t componentCount[kSlots][kRecords] = {};
    int32_t registerHigh[kSlots][kRecords] = {};
    int32_t registerLow[kSlots][kRecords] = {};
    int32_t firstComponent[kSlots][kRecords] = {};
    int32_t fifth[kSlots][kRecords] = {};

  private:
    PushConstantLayout() = default;
};
