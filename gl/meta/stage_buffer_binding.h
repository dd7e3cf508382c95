// The hardware view of an indexed buffer binding: the surface state that the
// shader stages read it through, and the slot of a stage it is placed in.
#pragma once

#include <cstdint>

struct BufferStore;
struct GLContext;
struct UploadBuffer;

// Kinds of a stage buffer binding.
inline constexpr uint32_t kStageBindingUnbound = 6;
inline constexpr uint32_t kStageBindingUniform = 7;
inline constexpr uint32_t kStageBindingAtomicCounter = 10;
inline constexpr uint32_t kStageBindingShaderStorage = 11;

struct StageBufferBinding {
    uint32_t kind;         // kStageBindingUnbound while nothing is bound
    uint32_t surfaceKind;  // the kind its surface state is built for
    uint32_t surfaceState[16];
    uint32_t emitCount;  // times the slot was re-emitted
    // Where the binding goes: stage 0-5 and slot; offset A into the resource,
    // word B (the store's stamp) and the byte size the state was built for.
    int32_t stage;
    uint32_t slot;
    uint32_t wordA;
    uint32_t wordB;
    uint32_t builtSize;
    uint32_t slotBase;  // the program's entries before it when last emitted

    // Unbound, with an empty surface state of the kind.
    static void Init(StageBufferBinding* binding, uint32_t kind);
    // Emits the slot with no resource unless already unbound, then unbound.
    static void Unbind(StageBufferBinding* binding, GLContext* context);
    // Binds `size` bytes at `offset` of the store's data to `slot` of
    // `stage` (0-5): the store is made GPU-resident, a size of 0 binds its
    // whole data, and the range is checked in 64 bits against the data and
    // against the storage behind it (the store's offset added). 1 when
    // bound and emitted; 0, the binding unchanged, when the store gets no
    // GPU storage or the range does not fit.
    static int Bind(StageBufferBinding* binding, GLContext* context, BufferStore* store,
                    int32_t stage, uint32_t slot, int64_t offset, int64_t size, uint32_t slotBase);
    // Places the binding of `size` bytes of the holder's resource (or of
    // none) in the hardware shadow: the state is built again when the size
    // changed (uniform blocks as 16-byte elements, the other kinds as raw
    // bytes), then uniform blocks go to the first slot range, atomic
    // counters to the second after the program's own `slotBase` entries and
    // storage buffers to the second at their slot.
    static void Emit(StageBufferBinding* binding, GLContext* context, const UploadBuffer* holder,
                     uint32_t size, uint32_t slotBase);
};
