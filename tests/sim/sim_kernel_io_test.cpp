// The interposed calls: requests nobody answers, calls on other files,
// get-param answers and failures, and the PCI identification files.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <libdrm/drm.h>
#include <libdrm/i915_drm.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/sim/intel_library.h"

extern "C" int __open_2(const char* path, int flags);
extern "C" int __openat_2(int dirfd, const char* path, int flags);

namespace {

int get_param(int fd, int param, int* value) {
    drm_i915_getparam_t gp{param, value};
    return ioctl(fd, DRM_IOCTL_I915_GETPARAM, &gp) == 0 ? 0 : errno;
}

TEST(SimKernelRequests, UnknownRequestsAnswerEnottyAndAreLogged) {
    int fd = simk_open_device(SIMK_ID_GEN11);
    ASSERT_GE(fd, 0);
    simk_clear_unknown_requests();
    drm_version_t version{};
    errno = 0;
    EXPECT_EQ(ioctl(fd, DRM_IOCTL_VERSION, &version), -1);
    EXPECT_EQ(errno, ENOTTY);
    drm_i915_gem_context_param cp{};
    EXPECT_EQ(ioctl(fd, DRM_IOCTL_I915_GEM_CONTEXT_GETPARAM, &cp), -1);
    EXPECT_EQ(errno, ENOTTY);
    ASSERT_EQ(simk_unknown_request_count(), 2u);
    EXPECT_EQ(simk_unknown_request(0), static_cast<unsigned long>(DRM_IOCTL_VERSION));
    EXPECT_EQ(simk_unknown_request(1),
              static_cast<unsigned long>(DRM_IOCTL_I915_GEM_CONTEXT_GETPARAM));
    EXPECT_EQ(simk_unknown_request(2), 0u);
    simk_clear_unknown_requests();
    EXPECT_EQ(simk_unknown_request_count(), 0u);
    close(fd);
}

TEST(SimKernelRequests, OtherFilesReachTheRealCalls) {
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    ASSERT_EQ(write(pipe_fds[1], "abc", 3), 3);
    int pending = 0;
    ASSERT_EQ(ioctl(pipe_fds[0], FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 3);
    EXPECT_FALSE(simk_is_device(pipe_fds[0]));
    EXPECT_EQ(close(pipe_fds[0]), 0);
    EXPECT_EQ(close(pipe_fds[1]), 0);
    EXPECT_EQ(close(pipe_fds[1]), -1);
    EXPECT_EQ(errno, EBADF);

    // A closed device is forgotten: its fd number answers like any other fd.
    int fd = simk_open_device(SIMK_ID_GEN9);
    ASSERT_TRUE(simk_is_device(fd));
    simk_close_device(fd);
    EXPECT_FALSE(simk_is_device(fd));
    int value = 0;
    EXPECT_EQ(get_param(fd, I915_PARAM_CHIPSET_ID, &value), EBADF);
}

TEST(SimKernelRequests, GetParamAnswersOverridesAndFailures) {
    int fd = simk_open_device(SIMK_ID_GEN10);
    ASSERT_GE(fd, 0);
    struct Case {
        int param;
        int value;  // expected answer, or
        int err;    // expected errno
    };
    const Case defaults[] = {
        {I915_PARAM_CHIPSET_ID, SIMK_ID_GEN10, 0},
        {I915_PARAM_HAS_EXECBUF2, 1, 0},
        {I915_PARAM_HAS_BSD, 1, 0},
        {I915_PARAM_HAS_BLT, 1, 0},
        {I915_PARAM_HAS_RELAXED_FENCING, 1, 0},
        {I915_PARAM_HAS_LLC, 1, 0},
        {I915_PARAM_HAS_WAIT_TIMEOUT, 1, 0},
        {I915_PARAM_HAS_ALIASING_PPGTT, 2, 0},
        {I915_PARAM_REVISION, 0, 0},
        {I915_PARAM_IRQ_ACTIVE, 0, ENODEV},
        {9999, 0, EINVAL},
    };
    for (const Case& c : defaults) {
        SCOPED_TRACE(c.param);
        int value = -1;
        EXPECT_EQ(get_param(fd, c.param, &value), c.err);
        if (!c.err) {
            EXPECT_EQ(value, c.value);
        }
    }

    int value = -1;
    simk_fail_param(fd, I915_PARAM_HAS_ALIASING_PPGTT, EPERM);
    EXPECT_EQ(get_param(fd, I915_PARAM_HAS_ALIASING_PPGTT, &value), EPERM);
    simk_fail_param(fd, I915_PARAM_HAS_ALIASING_PPGTT, 0);
    EXPECT_EQ(get_param(fd, I915_PARAM_HAS_ALIASING_PPGTT, &value), 0);
    simk_fail_param(fd, I915_PARAM_HAS_ALIASING_PPGTT, EINVAL);
    simk_set_param(fd, I915_PARAM_HAS_ALIASING_PPGTT, 0);  // also ends the failure
    EXPECT_EQ(get_param(fd, I915_PARAM_HAS_ALIASING_PPGTT, &value), 0);
    EXPECT_EQ(value, 0);

    // A chipset id of 0: the library refuses the device.
    simk_set_param(fd, I915_PARAM_CHIPSET_ID, 0);
    EXPECT_EQ(get_param(fd, I915_PARAM_CHIPSET_ID, &value), 0);
    EXPECT_EQ(value, 0);
    ASSERT_TRUE(intel_library().complete);
    EXPECT_EQ(intel_library().drm_intel_bufmgr_gem_init(fd, 65536), nullptr);

    // Settings belong to one device.
    int other = simk_open_device(SIMK_ID_GEN10);
    EXPECT_EQ(get_param(other, I915_PARAM_CHIPSET_ID, &value), 0);
    EXPECT_EQ(value, SIMK_ID_GEN10);
    close(other);
    close(fd);
}

class PciFixtureTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/simk-pci-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        ASSERT_EQ(simk_write_pci_fixture(dir_.c_str(), kName, SIMK_ID_GEN9, 0x07), 0);
        ASSERT_EQ(simk_write_pci_fixture(dir_.c_str(), "0000:00:1f.0", 0xA102, 0x21), 0);
        simk_set_pci_root(dir_.c_str());
    }
    void TearDown() override {
        simk_set_pci_root(nullptr);
        std::filesystem::remove_all(dir_);
    }
    static void expect_config(const unsigned char* c, uint16_t id, uint8_t rev) {
        EXPECT_EQ(c[0] | (c[1] << 8), 0x8086);
        EXPECT_EQ(c[2] | (c[3] << 8), id);
        EXPECT_EQ(c[8], rev);
    }
    // Unlikely to exist on a real machine, so unrewritten opens fail.
    static constexpr const char* kName = "0000:7f:02.0";
    std::string dir_;
};

TEST_F(PciFixtureTest, EveryOpenFormReadsTheFixture) {
    const std::string path = std::string("/sys/bus/pci/devices/") + kName + "/config";
    using Opener = int (*)(const char*);
    const Opener openers[] = {
        [](const char* p) { return open(p, O_RDONLY); },
        [](const char* p) { return open64(p, O_RDONLY); },
        [](const char* p) { return openat(AT_FDCWD, p, O_RDONLY); },
        [](const char* p) { return openat64(AT_FDCWD, p, O_RDONLY); },
        [](const char* p) { return __open_2(p, O_RDONLY); },
        [](const char* p) { return __openat_2(AT_FDCWD, p, O_RDONLY); },
    };
    for (Opener op : openers) {
        int fd = op(path.c_str());
        ASSERT_GE(fd, 0) << errno;
        unsigned char config[128] = {};
        EXPECT_EQ(read(fd, config, sizeof config), 64);
        expect_config(config, SIMK_ID_GEN9, 0x07);
        close(fd);
    }

    for (auto* opener : {&fopen, &fopen64}) {
        FILE* f = opener(path.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        unsigned char config[64] = {};
        EXPECT_EQ(fread(config, 1, sizeof config, f), 64u);
        expect_config(config, SIMK_ID_GEN9, 0x07);
        fclose(f);
    }

    DIR* d = opendir("/sys/bus/pci/devices");
    ASSERT_NE(d, nullptr);
    std::set<std::string> names;
    while (dirent* e = readdir(d)) names.insert(e->d_name);
    closedir(d);
    EXPECT_EQ(names, (std::set<std::string>{".", "..", kName, "0000:00:1f.0"}));
}

TEST_F(PciFixtureTest, OnlyTheDevicePrefixIsRewritten) {
    // A similar prefix is left alone, and so is everything once the root is cleared.
    EXPECT_LT(open((std::string("/sys/bus/pci/devicesX/") + kName + "/config").c_str(), O_RDONLY),
              0);
    simk_set_pci_root(nullptr);
    errno = 0;
    EXPECT_LT(open((std::string("/sys/bus/pci/devices/") + kName + "/config").c_str(), O_RDONLY),
              0);
    EXPECT_EQ(errno, ENOENT);
    // Files outside the prefix still open normally, also while a root is set.
    simk_set_pci_root(dir_.c_str());
    int fd = open((dir_ + "/0000:00:1f.0/config").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    unsigned char config[64] = {};
    EXPECT_EQ(read(fd, config, sizeof config), 64);
    expect_config(config, 0xA102, 0x21);
    close(fd);

    EXPECT_EQ(simk_write_pci_fixture(dir_.c_str(), "bad/name", 1, 1), -1);
    EXPECT_EQ(errno, EINVAL);
}

}  // namespace

namespace {

// Several threads, each with its own device, share the one store and lock.
TEST(SimKernelRequests, ConcurrentDevicesKeepTheirOwnObjects) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 200;
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t, &failures] {
            int fd = simk_open_device(SIMK_ID_GEN9);
            for (int r = 0; r < kRounds; ++r) {
                drm_i915_gem_create c{};
                c.size = 4096;
                if (ioctl(fd, DRM_IOCTL_I915_GEM_CREATE, &c) != 0) ++failures;
                uint64_t stamp = (uint64_t(t) << 32) | unsigned(r);
                drm_i915_gem_pwrite pw{c.handle, 0, 16, sizeof stamp,
                                       reinterpret_cast<uintptr_t>(&stamp)};
                uint64_t back = 0;
                drm_i915_gem_pread pr{c.handle, 0, 16, sizeof back,
                                      reinterpret_cast<uintptr_t>(&back)};
                if (ioctl(fd, DRM_IOCTL_I915_GEM_PWRITE, &pw) != 0 ||
                    ioctl(fd, DRM_IOCTL_I915_GEM_PREAD, &pr) != 0 || back != stamp)
                    ++failures;
                drm_gem_close cl{c.handle, 0};
                if (ioctl(fd, DRM_IOCTL_GEM_CLOSE, &cl) != 0) ++failures;
            }
            if (simk_bo_count(fd) != 0) ++failures;
            close(fd);
        });
    }
    for (std::thread& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
