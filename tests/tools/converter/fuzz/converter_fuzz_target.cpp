// libFuzzer entries for the converter's parsers: build with
// -DPELO7_CONVERTER_FUZZ_IMAGE for the bitmap reader, else the text parser.
#include <cstdio>
#include <cstdlib>

#include "tests/tools/converter/fuzz/converter_fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
#ifdef PELO7_CONVERTER_FUZZ_IMAGE
    const std::string fault = converter_fuzz::RunImageInput(data, size);
#else
    const std::string fault = converter_fuzz::RunTextInput(data, size);
#endif
    if (!fault.empty()) {
        std::fprintf(stderr, "converter fuzz input: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
