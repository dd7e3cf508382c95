// The process-wide spin-lock word that guards the one-time build of the
// native opcode property table: the builder takes it by exchanging 1 in and
// frees it by storing 0.
#pragma once

#include <atomic>
#include <cstdint>

std::atomic<uint32_t>& NativeOpcodeTableLock();

// Library load: the lock starts free.
void ResetNativeOpcodeTableLock();
