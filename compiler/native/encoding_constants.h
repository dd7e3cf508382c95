#pragma once

#include <cstdint>

// Register-file classes, condition codes and message functions of the native
// encoding that several emitters write.
inline constexpr uint32_t kAddressClass = 0x10;  // the address register file
inline constexpr uint32_t kIpClass = 0xA0;       // the instruction pointer

// Conditional modifiers of a compare (equal also tests for zero).
inline constexpr uint32_t kConditionEqual = 1;
inline constexpr uint32_t kConditionNotEqual = 2;
inline constexpr uint32_t kConditionGreater = 3;
inline constexpr uint32_t kConditionGreaterOrEqual = 4;
inline constexpr uint32_t kConditionLess = 5;
inline constexpr uint32_t kConditionLessOrEqual = 6;

// The shared function of the return-buffer messages.
inline constexpr uint32_t kReturnBufferTarget = 6;
