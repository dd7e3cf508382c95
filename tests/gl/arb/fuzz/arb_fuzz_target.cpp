// libFuzzer entry: ARB program texts through both parsers, the compile entry
// and the translation to IL.
#include <cstdio>
#include <cstdlib>

#include "tests/gl/arb/fuzz/arb_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = RunArbFuzzInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "ARB fuzz input: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
