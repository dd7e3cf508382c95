// A GL context on a simulated device for the benchmarks, with batches built
// and dropped (the kernel is not asked to execute them).
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "bench/opened_once.h"
#include "dri/driver_global_state.h"
#include "dri/gl_context.h"
#include "dri/screen.h"
#include "dri/settings.h"
#include "gl/core/current_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_context.h"
#include "gl/core/object_kinds.h"
#include "os/libdrm_functions.h"
#include "sim/kernel/sim_kernel.h"

struct SimBenchDevice {
    std::string root;
    int fd = -1;
    std::shared_ptr<ScreenRecord> screen;
    GLContext* context = nullptr;

    // Opens the device of `id` and makes a context current; false on failure.
    bool Open(const char* name, uint16_t id) {
        ManageLibdrmBinding(1);
        ManageDriverGlobalState(1);
        ManageObjectKinds(1);
        const char* tmp = std::getenv("TMPDIR");
        root =
            std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "_" + std::to_string(getpid());
        if (simk_write_pci_fixture(root.c_str(), "0000:00:02.0", id, 3) != 0) return false;
        simk_set_pci_root(root.c_str());
        fd = simk_open_device(id);
        if (fd < 0) return false;
        screen = std::make_shared<ScreenRecord>();
        screen->fd = fd;
        DriverLockGuard lock;
        if (!InitScreen(screen.get())) return false;
        static FramebufferFormat format{};
        context = CreateGLContext({nullptr, screen->helper}, &format, nullptr);
        if (context == nullptr) return false;
        SetCurrentContext(context);
        SetBoolSetting(Setting::ZIV_disableKMD, true);
        return true;
    }
};
