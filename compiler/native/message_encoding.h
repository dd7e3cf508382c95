// Writer steps the message encoders share: the four channel selects of a
// vector-mode source 0, and the descriptor source of a send, which is the
// address register after a pre-send set-up and an immediate otherwise.
#pragma once

#include <cstdint>

#include "compiler/native/native_code_emitter.h"

// Channel selects x, y, z, w (two bits each, x lowest) of vector-mode source 0.
inline void SetSourceZeroSelects(NativeWriterBase* w, uint32_t selects) {
    SetBits(w->instruction, 65, 64, selects & 3);
    SetBits(w->instruction, 67, 66, (selects >> 2) & 3);
    SetBits(w->instruction, 81, 80, (selects >> 4) & 3);
    SetBits(w->instruction, 83, 82, (selects >> 6) & 3);
}

// Source 1 of a send: a0.0, which the pre-send set-up filled, or the descriptor.
template <typename Writer>
void SetSendDescriptor(Writer* w, NativeCodeEmitter* native, bool fromAddressRegister,
                       uint32_t descriptor) {
    if (fromAddressRegister)
        w->SetSourceRegister(1, kFileArchitecture, native->RegisterMap()->Encode(0x10, 0), 0,
                             kTypeUD);
    else
        w->SetSourceImmediate(1, descriptor, kTypeUD);
}

// One channel without mask into architecture register dst (a0.0, the
// accumulator): the set-up steps of run-time descriptors.
inline NativeInstructionWriter* BeginDescriptorStep(NativeCodeEmitter* native, uint32_t op,
                                                    uint32_t dst) {
    NativeInstructionWriter* w = native->RegionWriter();
    w->ResetToNop();
    w->SetOpcode(op);
    w->SetExecutionSize(0);
    w->SetMaskControl(1);
    w->SetDestinationRegister(kFileArchitecture, dst, 0, kTypeUD);
    return w;
}
