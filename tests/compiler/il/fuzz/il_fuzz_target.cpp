// libFuzzer entry for the token-stream decoder and the table readers.
#include "tests/compiler/il/fuzz/il_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    RunILFuzzInput(data, size);
    return 0;
}
