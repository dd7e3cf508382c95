// Generator operation code -> IL opcode, for the codes that lower to one IL
// instruction; 0 where the code takes its own expansion path.
#pragma once

#include <cstdint>

inline constexpr int32_t kOperationCodeCount = 302;

// Filled once by the first code generator made (under the compiler lock).
void FillOperationOpcodeTables();
// Entry of `code`, 0 outside 0-301 or before the tables are filled.
int32_t OperationOpcode(int32_t code);
// The same, from the copy taken before the sampling, image, atomic, barrier
// and stream entries, in which a right shift is logical.
int32_t UnsignedOperationOpcode(int32_t code);
