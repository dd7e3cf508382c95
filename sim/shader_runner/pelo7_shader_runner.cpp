// pelo7-shader-runner: runs .shader_test files through the test loader and
// pelo7_dri.so on the simulated GPU, each file in a process of its own.
//
//     pelo7-shader-runner [--family N] [--png OUT] [-j N] [--timeout S] FILE|FOLDER...
//
// Prints "FILE: pass", "FILE: fail: <why>" or "FILE: skip: <why>" per file
// as each ends, then "N passed, N failed, N skipped"; exits 0 only when none
// failed. A folder stands for the .shader_test files below it, in name order.
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "sim/shader_runner/test_run.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Child {
    pid_t pid = -1;
    int pipe = -1;
    size_t file = 0;
    Clock::time_point deadline;
    std::string output;
};

int Usage() {
    std::fprintf(stderr,
                 "usage: pelo7-shader-runner [--family N] [--png OUT] [-j N] [--timeout S] "
                 "FILE|FOLDER...\n");
    return 2;
}

// The .shader_test files a command-line operand names.
bool AddFiles(const std::string& operand, std::vector<std::string>* files) {
    std::error_code ec;
    if (!std::filesystem::is_directory(operand, ec)) {
        files->push_back(operand);
        return true;
    }
    std::vector<std::string> found;
    for (auto it = std::filesystem::recursive_directory_iterator(operand, ec);
         !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file(ec) && it->path().extension() == ".shader_test") {
            found.push_back(it->path().string());
        }
    }
    if (ec) {
        std::fprintf(stderr, "pelo7-shader-runner: cannot list %s: %s\n", operand.c_str(),
                     ec.message().c_str());
        return false;
    }
    std::sort(found.begin(), found.end());
    files->insert(files->end(), found.begin(), found.end());
    return true;
}

// Where a file's picture goes: OUT itself for one file, else OUT/<name>.png.
std::string PngOf(const std::string& out, const std::string& file, size_t count) {
    if (out.empty() || count == 1) return out;
    return out + "/" + std::filesystem::path(file).stem().string() + ".png";
}

}  // namespace

int main(int argc, char** argv) {
    shader_runner::RunOptions options;
    options.driverPath = PELO7_DRI_PATH;
    if (const char* path = std::getenv("PELO7_DRI_PATH"); path && *path) options.driverPath = path;
    int jobs = 1;
    double timeout = 60;
    std::string png;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
        if (arg == "--family") {
            const char* v = value();
            if (v == nullptr) return Usage();
            options.family = std::atoi(v);
        } else if (arg == "--png") {
            const char* v = value();
            if (v == nullptr) return Usage();
            png = v;
        } else if (arg == "-j" || (arg.size() > 2 && arg.compare(0, 2, "-j") == 0)) {
            const char* v = arg == "-j" ? value() : arg.c_str() + 2;
            if (v == nullptr || std::atoi(v) < 1) return Usage();
            jobs = std::atoi(v);
        } else if (arg == "--timeout") {
            const char* v = value();
            if (v == nullptr || std::atof(v) <= 0) return Usage();
            timeout = std::atof(v);
        } else if (!arg.empty() && arg[0] == '-') {
            return Usage();
        } else if (!AddFiles(arg, &files)) {
            return 2;
        }
    }
    if (files.empty()) return Usage();
    if (shader_runner::DeviceIdOfFamily(options.family) == 0) {
        std::fprintf(stderr, "pelo7-shader-runner: no simulated device of family %d\n",
                     options.family);
        return 2;
    }
    if (!png.empty() && files.size() > 1) {
        std::error_code ec;
        std::filesystem::create_directories(png, ec);
    }

    size_t next = 0, passed = 0, failed = 0, skipped = 0;
    std::vector<Child> running;
    auto report = [&](const Child& child, const std::string& line) {
        if (line.rfind("pass", 0) == 0) {
            ++passed;
        } else if (line.rfind("skip", 0) == 0) {
            ++skipped;
        } else {
            ++failed;
        }
        std::printf("%s: %s\n", files[child.file].c_str(), line.c_str());
        std::fflush(stdout);
    };
    const auto limit =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(timeout));
    while (next < files.size() || !running.empty()) {
        while (next < files.size() && running.size() < size_t(jobs)) {
            int fds[2];
            if (pipe(fds) != 0) {
                std::perror("pelo7-shader-runner: pipe");
                return 2;
            }
            std::fflush(stdout);
            const pid_t pid = fork();
            if (pid < 0) {
                std::perror("pelo7-shader-runner: fork");
                return 2;
            }
            if (pid == 0) {
                close(fds[0]);
                // What the driver and the simulated GPU print is not the
                // runner's output.
                if (std::getenv("PELO7_SHADER_RUNNER_VERBOSE") == nullptr) {
                    std::freopen("/dev/null", "w", stdout);
                    std::freopen("/dev/null", "w", stderr);
                }
                options.png = PngOf(png, files[next], files.size());
                const std::string line =
                    shader_runner::RunShaderTestFile(files[next], options).Line() + "\n";
                ssize_t ignored = write(fds[1], line.data(), line.size());
                (void)ignored;
                std::fflush(nullptr);
                _exit(0);
            }
            close(fds[1]);
            running.push_back({pid, fds[0], next++, Clock::now() + limit, {}});
        }
        std::vector<pollfd> polls;
        for (const Child& c : running) polls.push_back({c.pipe, POLLIN, 0});
        auto wait = limit;
        for (const Child& c : running) wait = std::min(wait, c.deadline - Clock::now());
        const int ms = int(std::max<long long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(wait).count() + 1));
        if (poll(polls.data(), polls.size(), ms) < 0 && errno != EINTR) {
            std::perror("pelo7-shader-runner: poll");
            return 2;
        }
        for (size_t i = running.size(); i-- > 0;) {
            Child& c = running[i];
            bool ended = false;
            if (polls[i].revents != 0) {
                char buffer[4096];
                const ssize_t n = read(c.pipe, buffer, sizeof(buffer));
                if (n > 0) {
                    c.output.append(buffer, size_t(n));
                } else if (n == 0 || errno != EINTR) {
                    ended = true;
                }
            }
            std::string line;
            if (ended) {
                int status = 0;
                while (waitpid(c.pid, &status, 0) < 0 && errno == EINTR) {
                }
                line = c.output.substr(0, c.output.find('\n'));
                if (line.empty()) {
                    char buffer[64];
                    if (WIFSIGNALED(status)) {
                        std::snprintf(buffer, sizeof(buffer), "fail: ended by signal %d",
                                      WTERMSIG(status));
                    } else {
                        std::snprintf(buffer, sizeof(buffer), "fail: ended with status %d",
                                      WIFEXITED(status) ? WEXITSTATUS(status) : -1);
                    }
                    line = buffer;
                }
            } else if (Clock::now() >= c.deadline) {
                kill(c.pid, SIGKILL);
                while (waitpid(c.pid, nullptr, 0) < 0 && errno == EINTR) {
                }
                char buffer[64];
                std::snprintf(buffer, sizeof(buffer), "fail: timed out after %g s", timeout);
                line = buffer;
            } else {
                continue;
            }
            close(c.pipe);
            report(c, line);
            running.erase(running.begin() + long(i));
        }
    }
    std::printf("%zu passed, %zu failed, %zu skipped\n", passed, failed, skipped);
    return failed == 0 ? 0 : 1;
}
