// Screen records against a simulated device: device release on destruction
// and at library unload.
#include <gtest/gtest.h>
#include <i915_drm.h>
#include <unistd.h>

#include <memory>

#include "dri/driver_global_state.h"
#include "dri/screen.h"
#include "gl/core/driver_lock.h"
#include "gl/core/screen_helper.h"
#include "os/libdrm_functions.h"
#include "os/os_device.h"
#include "sim/kernel/sim_kernel.h"

namespace {

class ScreenLifecycleTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!GetLibdrmFunctions().intelHandle) ManageLibdrmBinding(1);
        ManageDriverGlobalState(1);
    }

    void SetUp() override {
        root_ = testing::TempDir() + "pelo7_screen_pci_" + std::to_string(getpid());
        ASSERT_EQ(simk_write_pci_fixture(root_.c_str(), "0000:00:02.0", SIMK_ID_GEN11, 3), 0);
        simk_set_pci_root(root_.c_str());
        fd_ = simk_open_device(SIMK_ID_GEN11);
        ASSERT_GE(fd_, 0);
    }

    void TearDown() override {
        simk_close_device(fd_);
        simk_set_pci_root(nullptr);
        ASSERT_EQ(system(("rm -rf '" + root_ + "'").c_str()), 0);
    }

    std::shared_ptr<ScreenRecord> BoundScreen() {
        auto screen = std::make_shared<ScreenRecord>();
        screen->fd = fd_;
        DriverLockGuard lock;
        EXPECT_TRUE(InitScreen(screen.get()));
        return screen;
    }

    std::string root_;
    int fd_ = -1;
};

TEST_F(ScreenLifecycleTest, BoundDeviceIsReleasedEvenBeforeTheScreenIsReady) {
    std::shared_ptr<ScreenRecord> screen = BoundScreen();
    ASSERT_NE(screen->helper, nullptr);
    EXPECT_EQ(screen->ready, 0);
    EXPECT_EQ(screen->deviceBound, 1);
    EXPECT_EQ(ScreenHelper::GetDeviceFd(screen->helper), fd_);
    OsDevice* device = screen->helper->device;
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->fd, fd_);
    EXPECT_EQ(screen->helper->hardware->platform.CoreFamily(), 11);
    EXPECT_EQ(screen->helper->hardware->platform.Revision(), 3u);

    AddDeviceUse(device);  // keeps the device alive to look at it
    EXPECT_EQ(DeviceUseCount(device), 2);
    screen.reset();  // as when building the configs fails
    EXPECT_EQ(DeviceUseCount(device), 1);
    EXPECT_TRUE(ReleaseDeviceUse(device));
}

TEST_F(ScreenLifecycleTest, RefusedDeviceLeavesNoHelper) {
    simk_set_param(fd_, I915_PARAM_CHIPSET_ID, 0xFFFF);
    auto screen = std::make_shared<ScreenRecord>();
    screen->fd = fd_;
    DriverLockGuard lock;
    EXPECT_FALSE(InitScreen(screen.get()));
    EXPECT_EQ(screen->helper, nullptr);
    EXPECT_EQ(screen->deviceBound, 0);
}

TEST_F(ScreenLifecycleTest, LoaderTableSlots) {
    ScreenRecord screen;
    for (int kind = 0; kind < kLoaderTableKinds; ++kind) {
        EXPECT_EQ(LoaderTableSlot(&screen, kind), &screen.loaderTables[kind]);
    }
    EXPECT_EQ(LoaderTableSlot(&screen, kLoaderTableKinds), nullptr);
    EXPECT_EQ(LoaderTableSlot(&screen, -1), nullptr);
}

// Runs last: unloading takes the driver globals down.
TEST_F(ScreenLifecycleTest, UnloadForgetsScreensWithoutReleasingDevices) {
    std::shared_ptr<ScreenRecord> screen = BoundScreen();
    screen->ready = 1;
    GetDriverGlobalState().screens.emplace(screen.get(), screen);
    OsDevice* device = screen->helper->device;
    ScreenHelper* helper = screen->helper;
    ASSERT_NE(GetDriverGlobalState().defaultContext, nullptr);

    ManageDriverGlobalState(0);
    EXPECT_EQ(GetDriverLock(), nullptr);
    EXPECT_EQ(screen->ready, 0);
    EXPECT_EQ(screen->deviceBound, 0);
    screen.reset();
    EXPECT_EQ(DeviceUseCount(device), 1) << "no device is released at unload";

    // Release what unload deliberately left behind.
    ScreenHelper::ReleaseDevice(helper, getpid());
    DestroyScreenHelper(helper);
    ManageDriverGlobalState(1);
}

}  // namespace
