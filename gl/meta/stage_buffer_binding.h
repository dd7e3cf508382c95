// The hardware view of an indexed buffer binding: the surface state that the
// shader stages read it through, and the slot of a stage it is placed in.
#pragma once

#include <cstdint>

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

    // Unbound, with an empty surface state of the kind.
    static void Init(StageBufferBinding* binding, uint32_t kind);
    // Re-emits the slot with no resource unless already unbound.
    static void Unbind(StageBufferBinding* binding, GLContext* context);
    // Places the binding of `size` bytes of the holder's resource: the state
    // is built again when the size changed (uniform blocks as 16-byte
    // elements, the other kinds as raw bytes), then uniform blocks go to the
    // first slot range, atomic counters to the second after the program's
    // own `slotBase` entries and storage buffers to the second at their slot.
    static void Dispatch(StageBufferBinding* binding, GLContext* context,
                         const UploadBuffer* holder, uint32_t size, uint32_t slotBase);
};
