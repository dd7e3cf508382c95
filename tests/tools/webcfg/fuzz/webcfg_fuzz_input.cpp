#include "tests/tools/webcfg/fuzz/webcfg_fuzz_input.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "tests/tools/webcfg/daemon_harness.h"
#include "tools/webcfg/dispatch.h"

namespace webcfg_fuzz {
namespace {

// Turns of the daemon in a row that move no byte before the connection
// counts as held open (about 10 s on an idle machine).
constexpr int kIdleTurnLimit = 10000;

// Hands the daemon one connection of a socket pair, sends `request` on the
// other end and serves the connection in this thread until the daemon
// closes it or kIdleTurnLimit turns in a row move no byte; false then, or
// when the connection cannot be made. The daemon works only inside
// MHD_run in this thread, so a turn without progress is one the daemon
// had nothing to do in: the bound counts turns, not time, and a loaded
// machine that stops this process for a while does not reach it.
bool Exchange(MHD_Daemon* daemon, const std::string& request, std::string* reply) {
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // The daemon takes the client for a browser on the loopback address.
    const sockaddr_in address = webcfg_test::loopback8888();
    if (MHD_add_connection(daemon, pair[0], reinterpret_cast<const sockaddr*>(&address),
                           sizeof address) != MHD_YES) {
        close(pair[0]);
        close(pair[1]);
        return false;
    }
    const int s = pair[1];
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
    size_t sent = 0;
    bool shut = false, closed = false;
    for (int idle = 0; !closed && idle < kIdleTurnLimit;) {
        bool progress = false;
        if (sent < request.size()) {
            const ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                progress = true;
            } else if (n < 0 && errno != EAGAIN) {
                sent = request.size();  // the daemon may close early on a request it refuses
            }
        }
        if (sent == request.size() && !shut) {
            shutdown(s, SHUT_WR);
            shut = true;
        }
        MHD_run(daemon);
        char buffer[4096];
        for (;;) {
            const ssize_t n = recv(s, buffer, sizeof buffer, 0);
            if (n > 0) {
                reply->append(buffer, static_cast<size_t>(n));
                progress = true;
                continue;
            }
            closed = n == 0 || errno != EAGAIN;
            break;
        }
        if (progress) {
            idle = 0;
        } else if (!closed) {
            ++idle;
            pollfd p{s, POLLIN, 0};
            poll(&p, 1, 1);
        }
    }
    // One more turn lets the daemon release a connection it closed.
    MHD_run(daemon);
    close(s);
    return closed;
}

// The daemon's handler, limits and decoding, served in the calling thread
// (libFuzzer sees the coverage of every request as its own). That thread
// has a mount namespace of its own with a private /sys/module (the module's
// folder); /tmp stays the host's, where libFuzzer's folders may lie (a
// private /tmp would hide them from it), and holds a scratch folder with
// the fake xrandr and the working folder. No port is bound.
struct Server {
    std::string error, root;
    MHD_Daemon* daemon = nullptr;
    webcfg::KeyPhrase key;  // no key: every page is open to the requests
    Server() {
        error = webcfg_test::enterPrivateNamespaces(false);
        if (!error.empty()) return;
        char folder[] = "/tmp/webcfg_request_XXXXXX";
        if (mkdtemp(folder) == nullptr) {
            error = "no scratch folder";
            return;
        }
        root = folder;
        webcfg_test::installFakeXrandr(
            "Screen 0: minimum 8 x 8, current 640 x 480, maximum 4096 x 4096\n"
            "screen connected 640x480+0+0 0mm x 0mm\n   640x480       60.00*+\n",
            root);
        setenv("PATH", (root + "/fakebin:" + std::string(std::getenv("PATH") ?: "")).c_str(), 1);
        const std::string workdir = webcfg_test::makeWorkdir(root);
        if (chdir(workdir.c_str()) != 0) error = "no working folder";
        daemon = webcfg::startUnlistenedServer(key);
        if (daemon == nullptr) error = "the daemon did not start";
    }
    ~Server() {
        if (daemon != nullptr) MHD_stop_daemon(daemon);
        std::error_code ignored;
        if (!root.empty()) std::filesystem::remove_all(root, ignored);
    }
};

}  // namespace

std::string RunRequestInput(const uint8_t* data, size_t size) {
    static Server server;
    if (!server.error.empty()) return server.error;
    // Each input starts from the same module folder: a request that sets a
    // value leaves no trace for the next.
    std::error_code ignored;
    std::filesystem::remove_all("/sys/module/zelk", ignored);
    webcfg_test::makeModule();
    std::filesystem::remove(server.root + "/xrandr_argv", ignored);
    std::string reply;
    if (!Exchange(server.daemon, std::string(reinterpret_cast<const char*>(data), size), &reply))
        return "the daemon kept the connection open with nothing to do";
    if (!reply.empty() && reply.rfind("HTTP/1.", 0) != 0) return "a reply that is not HTTP";
    std::string page;
    if (!Exchange(server.daemon, "GET /main HTTP/1.0\r\n\r\n", &page) ||
        page.find(" 200 ") == std::string::npos)
        return "the daemon does not answer after the request";
    return "";
}

}  // namespace webcfg_fuzz
