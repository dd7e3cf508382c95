// A screen bound to a simulated GPU: the simulated PCI tree under the test's
// temporary folder, the device opened on it and the screen initialised.
// Fixtures that build GL contexts derive from this and add their own state.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "dri/driver_global_state.h"
#include "dri/screen.h"
#include "gl/core/driver_lock.h"
#include "gl/core/object_kinds.h"
#include "os/libdrm_functions.h"
#include "sim/kernel/sim_kernel.h"

class SimScreenTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!GetLibdrmFunctions().intelHandle) ManageLibdrmBinding(1);
        // The driver's globals are built once per process, as the library's
        // load step does; every suite of the executable shares them.
        if (GetDriverGlobalState().defaultContext == nullptr) ManageDriverGlobalState(1);
        ManageObjectKinds(1);
    }
    static void TearDownTestSuite() { ManageObjectKinds(0); }

    // Writes the PCI tree (a folder named from `tag` and the pid), opens a
    // simulated `device` of the PCI revision on it and initialises screen_
    // on that device. Call through ASSERT_NO_FATAL_FAILURE.
    void OpenScreen(const char* tag, uint16_t device, uint8_t revision = 3) {
        root_ = testing::TempDir() + tag + std::to_string(getpid());
        ASSERT_EQ(simk_write_pci_fixture(root_.c_str(), "0000:00:02.0", device, revision), 0);
        simk_set_pci_root(root_.c_str());
        fd_ = simk_open_device(device);
        ASSERT_GE(fd_, 0);
        screen_ = std::make_shared<ScreenRecord>();
        screen_->fd = fd_;
        DriverLockGuard lock;
        ASSERT_TRUE(InitScreen(screen_.get()));
    }

    // Drops the screen, closes the device and removes the PCI tree.
    void CloseScreen() {
        screen_.reset();
        simk_close_device(fd_);
        simk_set_pci_root(nullptr);
        ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0);
    }

    std::string root_;
    int fd_ = -1;
    std::shared_ptr<ScreenRecord> screen_;
};
