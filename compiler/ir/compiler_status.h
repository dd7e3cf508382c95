// Status words shared by the compiler's objects: bit 0 success, value 2 a
// failed or ill-formed request, bit 2 out of memory.
#pragma once

#include <cstdint>

using CompilerStatus = uint32_t;

inline constexpr CompilerStatus kStatusOk = 1;
inline constexpr CompilerStatus kStatusFailed = 2;
inline constexpr CompilerStatus kStatusOutOfMemory = 4;

inline constexpr bool StatusSucceeded(CompilerStatus status) {
    return (status & 1u) != 0;
}
