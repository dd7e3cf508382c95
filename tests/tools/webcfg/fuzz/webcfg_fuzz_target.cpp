// libFuzzer entry: raw requests to the configuration daemon.
#include <cstdio>
#include <cstdlib>

#include "tests/tools/webcfg/fuzz/webcfg_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = webcfg_fuzz::RunRequestInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "webcfg fuzz input: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
