// libFuzzer entry for the shader blob reader.
#include "tests/compiler/backend/fuzz/blob_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunBlobFuzzInput(data, size);
    return 0;
}
