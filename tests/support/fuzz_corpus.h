// Replays every file of a fuzz corpus folder through a fuzz input function.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <type_traits>
#include <vector>

// The number of inputs replayed. `run` takes the bytes and their size, and
// may take the file's name third.
template <typename F>
size_t ReplayFuzzCorpus(const std::filesystem::path& corpus, F&& run) {
    size_t inputs = 0;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                                        std::istreambuf_iterator<char>());
        const std::string name = entry.path().filename().string();
        SCOPED_TRACE(name);
        if constexpr (std::is_invocable_v<F, const uint8_t*, size_t, const std::string&>) {
            run(data.data(), data.size(), name);
        } else {
            run(data.data(), data.size());
        }
        ++inputs;
    }
    return inputs;
}
