// Runs the unmodified display_webcfg daemon in private mount and network
// namespaces of the test process: a tmpfs over /tmp and /sys/module (where
// the fixture module folder is made), a loopback of its own, an optional fake
// xrandr first on PATH or a real Xvfb server, and a small HTTP client.
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace webcfg_test {

// Moves the calling (single-threaded) process into new mount and network
// namespaces with lo up and empty tmpfs mounts on /tmp and /sys/module.
// Without `everything` only a mount namespace with an empty /sys/module is
// entered (/tmp and the network stay the host's), which the calling thread
// may do while others run: it and the threads it starts after see the
// private folder. Returns an error text, or empty on success.
std::string enterPrivateNamespaces(bool everything = true);

// The display module's folder in the private /sys/module: its information,
// a CRTC with a framebuffer link, a VGA and an HDMI display and four planes,
// each file with a value of its own.
void makeModule();

// The daemon's address, 127.0.0.1 port 8888.
sockaddr_in loopback8888();

// Writes a file, making its folders.
void writeFile(const std::string& path, const std::string& text);
std::string readFile(const std::string& path);
void makeLink(const std::string& target, const std::string& link);

// A fake xrandr in ROOT/fakebin: "-q" prints ROOT/xrandr_listing, any run
// appends its arguments, each in brackets, as one line to ROOT/xrandr_argv
// and ends with the status held in ROOT/xrandr_status (0 when missing).
void installFakeXrandr(const std::string& listing, const std::string& root = "/tmp");
std::vector<std::string> fakeXrandrRuns();

// The working folder ROOT/wd with a copy of the built asset folder (made
// on the first call).
std::string makeWorkdir(const std::string& root = "/tmp");

struct Reply {
    int status = 0;  // 0 when no answer came
    std::string headers;
    std::string body;
};

// One request over a new connection to 127.0.0.1:8888.
Reply httpRequest(const std::string& method, const std::string& target);
inline Reply httpGet(const std::string& target) {
    return httpRequest("GET", target);
}

// Percent-encodes a query value.
std::string urlEncode(const std::string& value);

class Daemon {
  public:
    ~Daemon();
    // Starts the daemon with the arguments (after the program name) in
    // `workdir`, writes `input` to its standard input, and waits until it
    // listens or has ended. `path_prefix` goes first on PATH.
    bool start(const std::vector<std::string>& args, const std::string& input = "",
               const std::string& path_prefix = "", const std::string& display = "");
    // Waits for the daemon to end by itself (bounded); returns its status.
    int waitExit();
    // Sends the signal and waits for the end; returns the exit status.
    int stop(int sig = 15);
    std::string output() const;
    std::string errors() const;
    bool running();
    pid_t pid() const { return pid_; }
    std::string workdir;
    // PATH is only the prefix given to start(), without the standard folders.
    bool path_only = false;

  private:
    pid_t pid_ = -1;
    int status_ = -1;
};

// A real Xvfb server on display :5 of the private /tmp, ended by the
// destructor.
class Xvfb {
  public:
    ~Xvfb();
    bool start();
    const char* display() const { return ":5"; }

  private:
    pid_t pid_ = -1;
};

}  // namespace webcfg_test
