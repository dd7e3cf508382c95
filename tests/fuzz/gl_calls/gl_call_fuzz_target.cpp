// libFuzzer entry: an input is a sequence of GL calls on a fresh context
// (gl_call_session.h); a failed oracle aborts with what failed.
//
// Besides the compiler's coverage, each (entry, recorded error) pair a run
// reaches is a feature of its own, handed to libFuzzer as an 8-bit counter
// table: inputs that reach a new call or a new error of a call are kept
// even where the code has no coverage instrumentation.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/fuzz/gl_calls/gl_call_session.h"

extern "C" void __sanitizer_cov_8bit_counters_init(uint8_t* start, uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const uintptr_t* begin, const uintptr_t* end);

namespace {

// Error classes: none, then GL_INVALID_ENUM (0x500) to GL_CONTEXT_LOST (0x507).
constexpr size_t kClasses = 9;
uint8_t* g_counters = nullptr;

void Observe(size_t call, uint32_t error) {
    const size_t cls = error == 0 ? 0 : error >= 0x500 && error <= 0x507 ? error - 0x4ff : 0;
    uint8_t& counter = g_counters[call * kClasses + cls];
    if (counter != 0xff) ++counter;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const size_t n = gl_calls::Calls().size() * kClasses;
    g_counters = new uint8_t[n]();
    auto* pcs = new uintptr_t[2 * n]();
    for (size_t i = 0; i < n; ++i) pcs[2 * i] = i + 1;  // one made-up "address" a feature
    __sanitizer_cov_8bit_counters_init(g_counters, g_counters + n);
    __sanitizer_cov_pcs_init(pcs, pcs + 2 * n);
    gl_calls::SetCallObserver(&Observe);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = gl_calls::RunInput(data, size);
    if (!fault.empty()) {
        std::fprintf(stderr, "GL call fuzz input: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
