// libFuzzer entry over the program-binary reader.
#include "tests/glsl/fuzz/program_binary_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunProgramBinaryFuzzInput(data, size);
    return 0;
}
