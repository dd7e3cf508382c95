#pragma once

// Runs a built converter as a child process in a given directory and
// captures its standard output. PELO7_CONVERTER_BUILD=windows selects the
// Windows executables, run under wine; line ends are normalised to "\n".

#include <filesystem>
#include <string>
#include <vector>

namespace pelo7::test {

struct RunResult {
    int status = -1;
    std::string output;
};

struct RunOptions {
    unsigned splash_kib = 150;
    long long file_size_limit = -1;  // RLIMIT_FSIZE for the child, -1 for none
};

bool running_windows_build();

RunResult run_converter(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const RunOptions& options = {});

}  // namespace pelo7::test
