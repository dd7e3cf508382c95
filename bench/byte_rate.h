// Bytes per second of a repeated operation, for the benchmarks that print a
// rate beside a memcpy baseline.
#pragma once

#include <chrono>
#include <cstddef>

// Runs `run` once to warm up, then repeatedly for at least 0.25 s, and
// returns `bytes` per run divided by the time per run.
template <class F>
double BytesPerSecond(size_t bytes, F&& run) {
    using Clock = std::chrono::steady_clock;
    run();  // warm-up
    size_t rounds = 0;
    const auto start = Clock::now();
    double elapsed = 0;
    do {
        run();
        ++rounds;
        elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 0.25);
    return static_cast<double>(bytes) * static_cast<double>(rounds) / elapsed;
}
