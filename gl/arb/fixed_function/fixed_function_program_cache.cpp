#include "gl/arb/fixed_function/fixed_function_program_cache.h"

uint32_t FoldKeyWords(const uint32_t* words, size_t count) {
    if (count == 0) return 0;
    uint32_t h = words[0];
    for (size_t i = 1; i < count; ++i) h = words[i] ^ (h * 2u);
    return h;
}

uint32_t HashTextureEnvironmentKey(const uint32_t words[57]) {
    return FoldKeyWords(words, 57);
}
