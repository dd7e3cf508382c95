// A context of the installed driver, bound through the test loader on a
// simulated family-9 device, for the benchmarks that call GL through the
// dispatch table the driver installs.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "bench/opened_once.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

struct LoaderBenchContext {
    TestLoader loader;
    std::unique_ptr<SimulatedPci> pci;
    ScreenRecord* screen = nullptr;
    const ScreenConfig** configs = nullptr;
    ContextWrapper* context = nullptr;
    int fd = -1;  // the simulated device

    // Opens the driver, creates a screen and binds a context of its first
    // config, of the DRI API with the attribute pairs createContextAttribs
    // takes; false on failure.
    bool Open(int api = 0, std::vector<uint32_t> attributes = {}) {
        if (!loader.Open(PELO7_DRI_PATH)) return false;
        const char* tmp = std::getenv("TMPDIR");
        pci = std::make_unique<SimulatedPci>(tmp && *tmp ? tmp : "/tmp");
        fd = pci->OpenDevice(SIMK_ID_GEN9);
        screen = loader.CreateScreen(0, fd, &configs);
        if (screen == nullptr) return false;
        unsigned error = 0;
        context = loader.Dri2()->createContextAttribs(screen, api, configs[0], nullptr,
                                                      static_cast<unsigned>(attributes.size() / 2),
                                                      attributes.data(), &error, nullptr);
        return context != nullptr && loader.Core()->bindContext(context, nullptr, nullptr) == 1;
    }
};

// The entry the current dispatch table holds for name, typed; a benchmark
// cannot run without it, so a missing entry aborts.
template <typename Fn>
Fn* GlEntry(const char* name) {
    void* entry = TestLoader::CurrentEntry(name);
    if (entry == nullptr) std::abort();
    return reinterpret_cast<Fn*>(entry);
}

// The entry every slot without a function of its own holds (the one no-op):
// the entry that the most slots of the current dispatch table share; null
// when no entry is shared.
inline void* SharedNoopEntry() {
    static const char* const kNames[] = {
#define PELO7_GL_SLOT(name, signature, tables) #name,
#define PELO7_GL_UNNAMED_SLOT(count)
#include "dri/gl_function_names.inc"
#undef PELO7_GL_SLOT
#undef PELO7_GL_UNNAMED_SLOT
    };
    std::map<void*, int> uses;
    for (const char* name : kNames)
        if (void* entry = TestLoader::CurrentEntry(name)) ++uses[entry];
    void* best = nullptr;
    int most = 1;
    for (const auto& [entry, count] : uses) {
        if (count > most) {
            best = entry;
            most = count;
        }
    }
    return best;
}
