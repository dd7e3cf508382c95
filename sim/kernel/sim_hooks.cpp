#include "sim/kernel/sim_hooks.h"

#include <cerrno>
#include <cstdio>

#include "sim/kernel/sim_pci.h"
#include "sim/kernel/sim_requests.h"
#include "sim/kernel/sim_state.h"

using namespace simk;

extern "C" int simk_hook_ioctl(int fd, unsigned long request, void* arg, int* handled) {
    *handled = 0;
    if (!existing_state()) return 0;
    int err = 0;
    bool unknown = false;
    {
        Lock lock;
        Device* dev = find_device(fd);
        if (!dev) return 0;
        *handled = 1;
        unsigned nr = request_number(request);
        ++dev->request_counts[nr];
        auto inj = dev->injections.find(nr);
        if (inj != dev->injections.end() && inj->second.count > 0) {
            if (--inj->second.count == 0) {
                err = inj->second.err;
                dev->injections.erase(inj);
            } else {
                err = inj->second.err;
            }
        } else {
            err = answer_request(*dev, request, arg, &unknown);
            if (unknown) state().unknown_requests.push_back(request);
        }
    }
    if (unknown)
        std::fprintf(stderr, "simkernel: unanswered request 0x%lx on fd %d\n", request, fd);
    if (err) {
        errno = err;
        return -1;
    }
    return 0;
}

extern "C" void simk_hook_close(int fd) {
    if (!existing_state()) return;
    Lock lock;
    destroy_device(fd);
}

extern "C" const char* simk_hook_rewrite_path(const char* path, char* buf, size_t size) {
    return rewrite_pci_path(path, buf, size);
}
