// libFuzzer entry: an input is a sequence of GL calls on a fresh context
// (gl_call_session.h); a failed oracle aborts with what failed.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/gl_calls/gl_call_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = gl_calls::RunInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "GL call fuzz input: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
