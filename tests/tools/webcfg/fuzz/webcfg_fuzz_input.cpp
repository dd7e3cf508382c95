#include "tests/tools/webcfg/fuzz/webcfg_fuzz_input.h"

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>

#include "tests/tools/webcfg/daemon_harness.h"
#include "tools/webcfg/dispatch.h"

namespace webcfg_fuzz {
namespace {

// Sends `request` on a new connection and reads until the daemon closes it
// or `limit` passes; false when the connection fails or the time runs out.
bool Exchange(const std::string& request, std::string* reply,
              std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    const sockaddr_in address = webcfg_test::loopback8888();
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return false;
    }
    size_t sent = 0;
    while (sent < request.size()) {
        const ssize_t n = send(s, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;  // the daemon may close early on a request it refuses
        sent += static_cast<size_t>(n);
    }
    shutdown(s, SHUT_WR);
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    bool closed = false;
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{s, POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) {
            closed = true;
            break;
        }
        reply->append(buffer, static_cast<size_t>(n));
    }
    close(s);
    return closed;
}

struct Server {
    std::string error;
    MHD_Daemon* daemon = nullptr;
    webcfg::KeyPhrase key;  // no key: every page is open to the requests
    Server() {
        error = webcfg_test::enterPrivateNamespaces();
        if (!error.empty()) return;
        webcfg_test::installFakeXrandr(
            "Screen 0: minimum 8 x 8, current 640 x 480, maximum 4096 x 4096\n"
            "screen connected 640x480+0+0 0mm x 0mm\n   640x480       60.00*+\n");
        setenv("PATH", ("/tmp/fakebin:" + std::string(std::getenv("PATH") ?: "")).c_str(), 1);
        const std::string workdir = webcfg_test::makeWorkdir();
        if (chdir(workdir.c_str()) != 0) error = "no working folder";
        daemon = webcfg::startServer(key);
        if (daemon == nullptr) error = "the daemon did not start";
    }
};

}  // namespace

std::string RunRequestInput(const uint8_t* data, size_t size) {
    // One daemon for every input, started on the first (the process is
    // single-threaded until then, as entering the namespaces needs).
    static Server* const server = new Server();
    if (!server->error.empty()) return server->error;
    std::string reply;
    if (!Exchange(std::string(reinterpret_cast<const char*>(data), size), &reply))
        return "the daemon kept the connection open past 10 s";
    if (!reply.empty() && reply.rfind("HTTP/1.", 0) != 0) return "a reply that is not HTTP";
    std::string page;
    if (!Exchange("GET /main HTTP/1.0\r\n\r\n", &page) || page.find(" 200 ") == std::string::npos)
        return "the daemon does not answer after the request";
    return "";
}

}  // namespace webcfg_fuzz
