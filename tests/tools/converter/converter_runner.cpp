#include "tests/tools/converter/converter_runner.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace pelo7::test {
namespace {

std::string executable_for(unsigned splash_kib) {
    bool windows = running_windows_build();
    if (splash_kib == 200) return windows ? PELO7_CONVERTER_200K_EXE : PELO7_CONVERTER_200K;
    if (splash_kib == 150) return windows ? PELO7_CONVERTER_EXE : PELO7_CONVERTER;
    throw std::invalid_argument("no converter built for that splash size");
}

std::string normalise_line_ends(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

}  // namespace

bool running_windows_build() {
    const char* build = std::getenv("PELO7_CONVERTER_BUILD");
    return build != nullptr && std::strcmp(build, "windows") == 0;
}

RunResult run_converter(const std::filesystem::path& dir, const std::vector<std::string>& args,
                        const RunOptions& options) {
    std::vector<std::string> argv_text;
    if (running_windows_build()) argv_text.push_back(PELO7_WINE);
    argv_text.push_back(executable_for(options.splash_kib));
    argv_text.insert(argv_text.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipe_fds[2];
    if (pipe(pipe_fds) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipe_fds[1], STDOUT_FILENO);
        close(pipe_fds[0]);
        close(pipe_fds[1]);
        if (chdir(dir.c_str()) != 0) _exit(127);
        if (running_windows_build()) {
            setenv("WINEPREFIX", PELO7_WINE_PREFIX, 1);
            setenv("WINEDEBUG", "-all", 1);
        }
        if (options.file_size_limit >= 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(options.file_size_limit),
                                   static_cast<rlim_t>(options.file_size_limit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(pipe_fds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = read(pipe_fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, n);
    close(pipe_fds[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    RunResult result;
    result.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
    result.output = normalise_line_ends(output);
    return result;
}

}  // namespace pelo7::test
