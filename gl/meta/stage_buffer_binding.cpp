#include "gl/meta/stage_buffer_binding.h"

#include <cstring>

void StageBufferBinding::Init(StageBufferBinding* binding, uint32_t kind) {
    std::memset(binding, 0, sizeof(*binding));
    binding->kind = kStageBindingUnbound;
    binding->surfaceKind = kind;
}

void StageBufferBinding::Unbind(StageBufferBinding* binding, GLContext*) {
    if (binding->kind == kStageBindingUnbound) return;
    std::memset(binding->surfaceState, 0, sizeof(binding->surfaceState));
    ++binding->emitCount;
    binding->kind = kStageBindingUnbound;
}
