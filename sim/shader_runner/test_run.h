// Runs one .shader_test file through the test loader and pelo7_dri.so on a
// simulated device: the window, the programs, the [test] commands and the
// probes. Meant for a process of its own: the driver and the simulated
// device stay loaded until the process ends.
#pragma once

#include <string>

namespace shader_runner {

struct RunOptions {
    int family = 9;
    std::string driverPath;
    std::string png;  // where the window goes after the last command; empty = nowhere
};

struct RunResult {
    enum class Status { kPass, kFail, kSkip, kWarn };
    Status status = Status::kFail;
    std::string message;  // the failure or the unmet requirement
    // "pass", "fail: <message>", "skip: <message>" or "warn: <message>" (a
    // `probe warn` that did not match, as the suite's own runner reports it).
    std::string Line() const;
};

RunResult RunShaderTestFile(const std::string& path, const RunOptions& options);
// The same for a file's text; `folder` is where "file" sections are read.
RunResult RunShaderTest(const std::string& text, const std::string& folder,
                        const RunOptions& options);

// The device id the runner opens for a core family; 0 when it has none.
unsigned DeviceIdOfFamily(int family);

}  // namespace shader_runner
