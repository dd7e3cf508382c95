// Devices on simulated GPUs for the buffer tests.
#pragma once

#include <gtest/gtest.h>
#include <i915_drm.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "dri/settings.h"
#include "os/os_buffer.h"
#include "sim/kernel/sim_kernel.h"

class SimDeviceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!GetLibdrmFunctions().intelHandle) ManageLibdrmBinding(1);
    }

    void SetUp() override {
        // An empty PCI directory: the revision falls back, nothing of the
        // machine is read.
        pciRoot_ = testing::TempDir() + "pelo7_buffers_" + std::to_string(getpid());
        std::filesystem::create_directories(pciRoot_);
        simk_set_pci_root(pciRoot_.c_str());
        SetIntSetting(Setting::ZIV_forceGttResourceMapping, -1);
    }

    void TearDown() override {
        for (OsDevice* device : devices_) ReleaseDeviceUse(device);
        for (int fd : fds_) simk_close_device(fd);
        simk_set_pci_root(nullptr);
        std::filesystem::remove_all(pciRoot_);
    }

    // A device on a fresh simulated GPU; the fixture holds one use of it.
    OsDevice* NewDevice(uint16_t deviceId = SIMK_ID_GEN9) {
        const int fd = simk_open_device(deviceId);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        hardware_.emplace_back(new HardwareDescription{});
        OsDeviceScreen screen{fd, hardware_.back().get()};
        OsDevice* device = OsDevice::Create(&screen, getpid());
        EXPECT_NE(device, nullptr);
        if (device) {
            AddDeviceUse(device);
            devices_.push_back(device);
        }
        return device;
    }

    // The tiling mode the simulated kernel holds for a buffer.
    static uint32_t KernelTiling(const OsBuffer* buffer) {
        drm_i915_gem_get_tiling request{};
        request.handle = OsBuffer::GetHandle(buffer);
        EXPECT_EQ(
            GetLibdrmFunctions().ioctl(buffer->device->fd, DRM_IOCTL_I915_GEM_GET_TILING, &request),
            0);
        return request.tiling_mode;
    }

    static size_t Requests(const OsDevice* device, unsigned long request) {
        return simk_request_count(device->fd, request);
    }

    std::string pciRoot_;
    std::vector<int> fds_;
    std::vector<std::unique_ptr<HardwareDescription>> hardware_;
    std::vector<OsDevice*> devices_;
};

// A zeroed 2D texture-like description (flag A bit 17) of width x height
// with the given tiling bit of flag word B (14 linear, 23 X, 24 Y).
inline SurfaceLayoutParams Params2D(uint32_t width, uint32_t height, int tilingBit,
                                    int32_t format = 23) {
    SurfaceLayoutParams p{};
    p.resourceType = 2;
    p.format = format;
    p.flagsA = SurfaceFlag(17);
    p.flagsB = SurfaceFlag(tilingBit);
    p.sampleCount = 1;
    p.width = width;
    p.height = height;
    p.depth = 1;
    return p;
}

// Restores a LibdrmFunctions field when it goes out of scope.
template <typename T>
class ScopedNullFunction {
  public:
    explicit ScopedNullFunction(T& field) : field_(field), saved_(field) { field_ = nullptr; }
    ~ScopedNullFunction() { field_ = saved_; }

  private:
    T& field_;
    T saved_;
};
