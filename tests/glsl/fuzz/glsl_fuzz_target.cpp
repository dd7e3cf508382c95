// libFuzzer entry over the compile entry (and the preprocess-only path).
#include "tests/glsl/fuzz/glsl_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunGlslFuzzInput(data, size);
    return 0;
}
