#include "tools/webcfg/xrandr_tool.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <sstream>

#include "tools/webcfg/html_text.h"

extern char** environ;

namespace webcfg {
namespace {

constexpr size_t kMaxLine = 510;

std::string firstWord(const std::string& line) {
    const size_t b = line.find_first_not_of(" \t");
    if (b == std::string::npos) return {};
    const size_t e = line.find_first_of(" \t", b);
    return line.substr(b, e == std::string::npos ? std::string::npos : e - b);
}

std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    return argv;
}

// Spawns xrandr with stdout going to `out_fd` (or inherited when -1). Sets
// `spawn_error` to the spawn's error number; returns the child's pid or -1.
pid_t spawnXrandr(const std::vector<std::string>& args, int out_fd, int& spawn_error) {
    std::vector<std::string> words{"xrandr"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv = argvOf(words);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (out_fd >= 0) posix_spawn_file_actions_adddup2(&actions, out_fd, STDOUT_FILENO);
    // The daemon's threads block SIGINT and SIGTERM; the tool gets a clear mask.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
    pid_t pid = -1;
    spawn_error = posix_spawnp(&pid, "xrandr", &actions, &attr, argv.data(), environ);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
    return spawn_error == 0 ? pid : -1;
}

int waitStatus(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return -1;
    }
    return status;
}

}  // namespace

std::vector<XrandrOutput> parseXrandrListing(const std::string& listing) {
    std::vector<XrandrOutput> outputs;
    std::istringstream in(listing);
    std::string line;
    while (std::getline(in, line)) {
        if (line.size() > kMaxLine) line.resize(kMaxLine);
        const std::string word = firstWord(line);
        if (word.empty()) continue;
        if (line.find("connected") != std::string::npos) {
            XrandrOutput out;
            out.name = word;
            out.connected = line.find("disconnected") == std::string::npos;
            outputs.push_back(std::move(out));
        } else if (line.find("Screen") == std::string::npos && !outputs.empty() &&
                   word.find('x') != std::string::npos) {
            outputs.back().modes.push_back({word, line.find('*') != std::string::npos});
        }
    }
    return outputs;
}

XrandrStatus readXrandrListing(std::string& listing) {
    listing.clear();
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return XrandrStatus::kFailed;
    int err = 0;
    const pid_t pid = spawnXrandr({"-q"}, fds[1], err);
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return err == ENOENT ? XrandrStatus::kNotFound : XrandrStatus::kFailed;
    }
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fds[0], buf, sizeof buf);
        if (n > 0) {
            listing.append(buf, static_cast<size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(fds[0]);
    waitStatus(pid);
    return XrandrStatus::kOk;
}

bool runXrandr(const std::vector<std::string>& args) {
    int err = 0;
    const pid_t pid = spawnXrandr(args, -1, err);
    if (pid < 0) return false;
    const int status = waitStatus(pid);
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

XrandrPageTexts xrandrPageTexts(XrandrStatus status, const std::string& listing) {
    XrandrPageTexts t;
    t.ports = "\n";
    if (status != XrandrStatus::kOk) {
        t.ports += "'(unknown)'";
        return t;
    }
    std::string disconnected;
    int connected = 0;
    for (const XrandrOutput& out : parseXrandrListing(listing)) {
        const std::string entry = "'" + js_escape(out.name) + "', ";
        if (!out.connected) {
            disconnected += entry;
            continue;
        }
        ++connected;
        t.ports += entry;
        if (connected > 2) continue;
        std::string& options = connected == 1 ? t.modes1 : t.modes2;
        for (const XrandrMode& m : out.modes) {
            options += m.current ? "<option selected='true'>" : "<option>";
            options += html_escape(m.name) + "</option>\n";
        }
    }
    t.ports += disconnected + "'(disabled)'";
    return t;
}

XrandrPageTexts queryXrandr() {
    std::string listing;
    const XrandrStatus status = readXrandrListing(listing);
    if (status == XrandrStatus::kNotFound) {
        std::printf("xrandr not found\n");
        std::fflush(stdout);
    } else if (status == XrandrStatus::kFailed) {
        std::printf("xrandr failed\n");
        std::fflush(stdout);
    }
    return xrandrPageTexts(status, listing);
}

}  // namespace webcfg
