// The processor's pause hint for the loops that spin on GPU-written memory.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

inline void PauseHint() {
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}
