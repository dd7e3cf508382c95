// display_webcfg: a local web page on 127.0.0.1:8888 to read and change the
// display module's settings and the X server's screen modes.
#include <microhttpd.h>
#include <pthread.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "tools/webcfg/dispatch.h"
#include "tools/webcfg/key_phrase.h"

namespace {

webcfg::KeyPhrase g_key;
MHD_Daemon* my_daemon = nullptr;

// Stops the server at SIGINT or SIGTERM and ends with the signal's number.
// Called from the main thread after sigwait, so it may do anything.
[[noreturn]] void signal_exit(int sig) {
    std::printf("\nCleaning up and exiting. (Caught signal %d)\n", sig);
    std::fflush(stdout);
    MHD_stop_daemon(my_daemon);
    std::exit(sig);
}

}  // namespace

int main(int argc, char** argv) {
    const webcfg::StartOptions opts = webcfg::settleKeyPhrase(argc, argv, std::cin, std::cout);
    std::cout.flush();
    if (opts.usage) return 0;
    g_key = opts.key;
    // Other local users must not read the key phrase in the process list.
    if (argc == 2 && g_key) std::memset(argv[1], 0, std::strlen(argv[1]));

    std::printf("Daemon started. Open a browser to localhost:%d\n", webcfg::kPort);
    std::fflush(stdout);

    // The server's threads inherit this mask, so the signals reach only the
    // sigwait below.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    my_daemon = webcfg::startServer(g_key);
    if (my_daemon == nullptr) return 1;

    for (;;) {
        int sig = 0;
        if (sigwait(&stop_signals, &sig) == 0) signal_exit(sig);
    }
}
