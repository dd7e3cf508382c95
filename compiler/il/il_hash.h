// Hashing scheme of the IL: lookup2's mix step over 32-bit words, folded into
// a running 64-bit value.
#pragma once

#include <cstdint>

// Word hash: a, b, c start at the first three SHA-256 round constants; each
// word is xored into a and mixed; the result is (b << 32) | c.
uint64_t ILWordHash(const uint32_t* words, uint32_t count);

// H = word hash of the two halves of H + x (modulo 2^64).
uint64_t ILHashAccumulate(uint64_t h, uint64_t x);
