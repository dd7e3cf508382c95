// libFuzzer entry: the daemon's request parsing called directly.
#include <cstdio>
#include <cstdlib>

#include "tests/tools/webcfg/fuzz/webcfg_parser_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = webcfg_fuzz::RunParserInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "webcfg parser input: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
