#include "tests/tools/webcfg/daemon_harness.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace webcfg_test {
namespace {

using Clock = std::chrono::steady_clock;

bool connectable() {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in a = loopback8888();
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    close(fd);
    return ok;
}

int waitChild(pid_t pid, std::chrono::seconds limit) {
    const auto end = Clock::now() + limit;
    int status = 0;
    while (Clock::now() < end) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -2;
}

}  // namespace

sockaddr_in loopback8888() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(8888);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

std::string enterPrivateNamespaces(bool everything) {
    if (geteuid() != 0) return "the daemon tests need root for their namespaces";
    if (unshare(CLONE_NEWNS | (everything ? CLONE_NEWNET : 0)) != 0)
        return std::string("unshare: ") + std::strerror(errno);
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return std::string("private mounts: ") + std::strerror(errno);
    // The source and build trees may themselves lie under /tmp: keep a handle
    // on them and bind them back into the private /tmp.
    std::vector<std::pair<std::string, int>> kept;
    for (const std::string dir : {WEBCFG_SOURCE_DIR, WEBCFG_BINARY_DIR}) {
        if (dir.rfind("/tmp/", 0) != 0) continue;
        const int fd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return "open " + dir + ": " + std::strerror(errno);
        kept.emplace_back(dir, fd);
    }
    for (const char* dir : {"/tmp", "/sys/module"}) {
        if (!everything && std::strcmp(dir, "/tmp") == 0) continue;
        if (mount("tmpfs", dir, "tmpfs", 0, "mode=0755") != 0)
            return std::string("tmpfs on ") + dir + ": " + std::strerror(errno);
    }
    if (everything) chmod("/tmp", 01777);
    for (const auto& [dir, fd] : kept) {
        std::error_code ec;
        fs::create_directories(dir, ec);
        const std::string source = "/proc/self/fd/" + std::to_string(fd);
        const int bound = mount(source.c_str(), dir.c_str(), nullptr, MS_BIND | MS_REC, nullptr);
        const int saved = errno;
        close(fd);
        if (bound != 0) return "bind " + dir + ": " + std::strerror(saved);
    }
    if (!everything) return {};
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = s >= 0 && ioctl(s, SIOCGIFFLAGS, &ifr) == 0;
    ifr.ifr_flags = static_cast<short>(ifr.ifr_flags | IFF_UP);
    up = up && ioctl(s, SIOCSIFFLAGS, &ifr) == 0;
    if (s >= 0) close(s);
    if (!up) return std::string("loopback up: ") + std::strerror(errno);
    return {};
}

void writeFile(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void makeLink(const std::string& target, const std::string& link) {
    fs::create_directories(fs::path(link).parent_path());
    fs::create_symlink(target, link);
}

void makeModule() {
    const std::string z = "/sys/module/zelk";
    static constexpr std::pair<const char*, const char*> kFiles[] = {
        {"info/description", "Pelo7 display <module>\n"},
        {"info/version", "1.4.2\n"},
        {"info/builddate", "2026-01-10\n"},
        {"info/chipset", "P7-GT2\n"},
        {"control/crtc0/current_mode", "1920x1080@60\nHDMI-1\n"},
        {"control/crtc0/DPMS", "On\n"},
        {"control/crtc0/fb_blend_ovl", "0x1\n"},
        {"control/crtc0/palette_persistence", "0\n"},
        {"control/crtc0/ovl_zorder", "PlaneId1,PlaneId2\n"},
        {"fbs/fb7/fb_width", "1920\n"},
        {"fbs/fb7/fb_height", "1080\n"},
        {"control/VGA-1/brightness", "0x00FF8040\n"},
        {"control/VGA-1/contrast", "0x00808080\n"},
        {"control/VGA-1/gamma", "0x00202020\n"},
        {"control/HDMI-1/brightness", "0x00010203\n"},
        {"control/HDMI-1/contrast", "0\n"},
        {"control/HDMI-1/gamma", "0\n"},
    };
    for (const auto& [path, text] : kFiles) writeFile(z + "/" + path, text);
    const std::string c = z + "/control";
    makeLink("../../fbs/fb7", c + "/crtc0/framebuffer");
    const char* planes[] = {"PlaneId1", "PlaneId2", "PlaneId3", "PlaneId4"};
    for (const char* p : planes) {
        for (const char* f : {"ovlgamma_on", "ovlgamma_red", "ovlgamma_green", "ovlgamma_blue",
                              "ovlbrightness", "ovlcontrast", "ovlsaturation"})
            writeFile(c + "/" + p + "/" + f, "0\n");
    }
    writeFile(c + "/PlaneId1/ovlgamma_red", "384\n");
}

void installFakeXrandr(const std::string& listing, const std::string& root) {
    writeFile(root + "/xrandr_listing", listing);
    writeFile(root + "/fakebin/xrandr",
              "#!/bin/sh\n"
              "line=''\n"
              "for a in \"$@\"; do line=\"$line[$a]\"; done\n"
              "printf '%s\\n' \"$line\" >> " + root + "/xrandr_argv\n"
              "if [ \"$1\" = \"-q\" ]; then cat " + root + "/xrandr_listing; exit 0; fi\n"
              "exit $(cat " + root + "/xrandr_status 2>/dev/null || echo 0)\n");
    chmod((root + "/fakebin/xrandr").c_str(), 0755);
}

std::vector<std::string> fakeXrandrRuns() {
    std::vector<std::string> runs;
    std::istringstream in(readFile("/tmp/xrandr_argv"));
    for (std::string line; std::getline(in, line);) {
        if (line != "[-q]") runs.push_back(line);
    }
    return runs;
}

std::string makeWorkdir(const std::string& root) {
    const std::string wd = root + "/wd";
    if (fs::exists(wd + "/browser_inc")) return wd;
    fs::create_directories(wd);
    fs::copy(WEBCFG_ASSET_DIR, wd + "/browser_inc", fs::copy_options::recursive);
    return wd;
}

std::string urlEncode(const std::string& value) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : value) {
        if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

Reply httpRequest(const std::string& method, const std::string& target) {
    Reply reply;
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return reply;
    sockaddr_in a = loopback8888();
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        return reply;
    }
    const std::string req = method + " " + target +
                            " HTTP/1.1\r\nHost: localhost:8888\r\nConnection: close\r\n"
                            "Content-Length: 0\r\n\r\n";
    if (send(fd, req.data(), req.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(req.size())) {
        close(fd);
        return reply;
    }
    std::string raw;
    const auto end = Clock::now() + std::chrono::seconds(30);
    char buf[65536];
    while (Clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 1000) <= 0) continue;
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        raw.append(buf, static_cast<size_t>(n));
    }
    close(fd);
    const size_t head_end = raw.find("\r\n\r\n");
    if (raw.compare(0, 9, "HTTP/1.1 ") != 0 || head_end == std::string::npos) return reply;
    reply.status = std::atoi(raw.c_str() + 9);
    reply.headers = raw.substr(0, head_end);
    reply.body = raw.substr(head_end + 4);
    return reply;
}

Daemon::~Daemon() {
    if (pid_ > 0 && status_ == -1) stop(SIGKILL);
}

bool Daemon::start(const std::vector<std::string>& args, const std::string& input,
                   const std::string& path_prefix, const std::string& display) {
    if (workdir.empty()) workdir = makeWorkdir();
    int in_pipe[2];
    if (pipe(in_pipe) != 0) return false;
    pid_ = fork();
    if (pid_ == 0) {
        dup2(in_pipe[0], 0);
        close(in_pipe[0]);
        close(in_pipe[1]);
        const int out = open("/tmp/daemon.out", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("/tmp/daemon.err", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        if (chdir(workdir.c_str()) != 0) _exit(120);
        std::string path = "/usr/local/bin:/usr/bin:/bin";
        if (path_only) {
            path = path_prefix;
        } else if (!path_prefix.empty()) {
            path = path_prefix + ":" + path;
        }
        setenv("PATH", path.c_str(), 1);
        if (display.empty()) {
            unsetenv("DISPLAY");
        } else {
            setenv("DISPLAY", display.c_str(), 1);
        }
        std::vector<std::string> words{"display_webcfg"};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        execv(WEBCFG_DAEMON, argv.data());
        _exit(121);
    }
    close(in_pipe[0]);
    if (!input.empty()) {
        const ssize_t n = write(in_pipe[1], input.data(), input.size());
        (void)n;
    }
    close(in_pipe[1]);
    if (pid_ < 0) return false;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        if (connectable()) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

int Daemon::waitExit() {
    if (status_ == -1 && pid_ > 0) status_ = waitChild(pid_, std::chrono::seconds(30));
    return status_ >= 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

int Daemon::stop(int sig) {
    if (status_ == -1 && pid_ > 0) {
        kill(pid_, sig);
        status_ = waitChild(pid_, std::chrono::seconds(30));
    }
    return status_ >= 0 && WIFEXITED(status_) ? WEXITSTATUS(status_) : -1;
}

bool Daemon::running() {
    if (status_ != -1 || pid_ <= 0) return false;
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
        status_ = status;
        return false;
    }
    return true;
}

std::string Daemon::output() const {
    return readFile("/tmp/daemon.out");
}
std::string Daemon::errors() const {
    return readFile("/tmp/daemon.err");
}

Xvfb::~Xvfb() {
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        waitChild(pid_, std::chrono::seconds(10));
    }
}

bool Xvfb::start() {
    pid_ = fork();
    if (pid_ == 0) {
        const int log = open("/tmp/xvfb.log", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(log, 1);
        dup2(log, 2);
        // Without -noreset the server resets each time its last client leaves, and
        // an xrandr run that connects during the reset cannot open the display.
        execlp("Xvfb", "Xvfb", display(), "-nolisten", "tcp", "-noreset", "-screen", "0",
               "1024x768x24", static_cast<char*>(nullptr));
        _exit(121);
    }
    if (pid_ < 0) return false;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < end) {
        struct stat st {};
        if (stat("/tmp/.X11-unix/X5", &st) == 0) return true;
        int status = 0;
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

}  // namespace webcfg_test
