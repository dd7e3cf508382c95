// The hardware view of an indexed buffer binding: the surface state that the
// shader stages read it through.
#pragma once

#include <cstdint>

struct GLContext;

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

    // Unbound, with an empty surface state of the kind.
    static void Init(StageBufferBinding* binding, uint32_t kind);
    // Re-emits the slot with no resource unless already unbound.
    static void Unbind(StageBufferBinding* binding, GLContext* context);
};
