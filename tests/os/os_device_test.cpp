#include "os/os_device.h"

#include <dirent.h>
#include <gtest/gtest.h>
#include <i915_drm.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "dri/settings.h"
#include "os/hardware_identification.h"
#include "os/hardware_info.h"
#include "sim/kernel/sim_kernel.h"

namespace {

class OsDeviceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (!GetLibdrmFunctions().intelHandle) ManageLibdrmBinding(1);
    }

    void SetUp() override {
        const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
        pciRoot_ =
            testing::TempDir() + "pelo7_pci_" + std::to_string(getpid()) + "_" + info->name();
        std::filesystem::create_directories(pciRoot_);
        simk_set_pci_root(pciRoot_.c_str());
    }

    void TearDown() override {
        simk_set_pci_root(nullptr);
        for (int fd : fds_) simk_close_device(fd);
        std::filesystem::remove_all(pciRoot_);
    }

    int OpenDevice(uint16_t deviceId) {
        int fd = simk_open_device(deviceId);
        EXPECT_GE(fd, 0);
        fds_.push_back(fd);
        return fd;
    }

    // Creates a device on a fresh simulated GPU with this id.
    OsDevice* CreateDevice(uint16_t deviceId, HardwareDescription* hardware) {
        screen_ = {OpenDevice(deviceId), hardware};
        return OsDevice::Create(&screen_, getpid());
    }

    std::string pciRoot_;
    std::vector<int> fds_;
    OsDeviceScreen screen_{};
};

std::vector<std::string> DirectoryOrder(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = opendir(dir.c_str());
    while (dirent* entry = d ? readdir(d) : nullptr) {
        if (strcmp(entry->d_name, ".") && strcmp(entry->d_name, "..")) {
            names.push_back(entry->d_name);
        }
    }
    if (d) closedir(d);
    return names;
}

TEST_F(OsDeviceTest, CreatesADevicePerCoreFamily) {
    struct Case {
        uint16_t id;
        uint32_t productFamily;
        uint32_t coreFamily;
    };
    const Case cases[] = {
        {SIMK_ID_GEN9, 13, 9},   {0x5912, 14, 10}, {0x5A84, 15, 9},
        {SIMK_ID_GEN11, 16, 11}, {0x4571, 17, 11}, {SIMK_ID_GEN12, 18, 12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        ASSERT_EQ(simk_write_pci_fixture(pciRoot_.c_str(), "0000:00:02.0", c.id, 0x0B), 0);
        HardwareDescription hardware{};
        OsDevice* device = CreateDevice(c.id, &hardware);
        ASSERT_NE(device, nullptr);
        const uint32_t expected[7] = {c.productFamily, 0, c.coreFamily, c.coreFamily, 0, 0x0B, 0};
        EXPECT_EQ(0, memcmp(device->platform.words, expected, sizeof(expected)));
        EXPECT_EQ(0, memcmp(&hardware.platform, &device->platform, sizeof(PlatformRecord)));
        EXPECT_EQ(0, memcmp(&hardware.features, &device->features, sizeof(FeatureTable)));
        EXPECT_EQ(0, memcmp(&hardware.workarounds, &device->workarounds, sizeof(WorkaroundTable)));
        EXPECT_STREQ(device->rendererName, "Quelt(R) Sarvo Library");
        EXPECT_EQ(device->fd, screen_.fd);
        EXPECT_NE(device->bufmgr, nullptr);
        EXPECT_EQ(DeviceUseCount(device), 0);
        EXPECT_EQ(device->resourceBytes, 0);
        EXPECT_EQ(device->importedCount, 0);
        EXPECT_EQ(OsDevice::GetMemoryBudget(device),
                  ComputeMemoryBudget(sysconf(_SC_PAGESIZE), sysconf(_SC_PHYS_PAGES)));
        EXPECT_EQ(OsDevice::GetResourceBytes(device), 0);
        ASSERT_NE(GetHardwareInfo(), nullptr);
        OsDevice::Destroy(device);
    }
}

// Every id of the table except the all-ones one is known to the installed
// GPU library: a device can be created with each.
TEST_F(OsDeviceTest, EveryTableIdCreatesADevice) {
    for (size_t i = 0; i < kIdentificationEntryCount; ++i) {
        const IdentificationEntry& entry = IdentificationTable()[i];
        if (entry.deviceId == 0xFFFF) continue;
        SCOPED_TRACE(testing::Message() << std::hex << entry.deviceId);
        HardwareDescription hardware{};
        OsDevice* device = CreateDevice(entry.deviceId, &hardware);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->platform.words[0], entry.productFamily);
        EXPECT_EQ(device->platform.Revision(), kPciRevisionFallback);
        OsDevice::Destroy(device);
        simk_close_device(fds_.back());
        fds_.pop_back();
    }
}

// How the PCI walk finds the revision: entries are laid out in the order the
// directory lists them, so each case names what sits at each position.
TEST_F(OsDeviceTest, RevisionComesFromThePciConfiguration) {
    enum Slot { kOther, kGpu, kNoConfig, kEmptyConfig };
    struct Case {
        const char* what;
        size_t nameLength;
        std::vector<Slot> slots;
        uint16_t revision;
    };
    const Case cases[] = {
        {"first match", 12, {kOther, kGpu, kOther}, 0x2A},
        {"no match", 12, {kOther, kOther}, kPciRevisionFallback},
        {"within 511 bytes of names", 100, {kOther, kOther, kOther, kOther, kGpu}, 0x2A},
        {"past 511 bytes of names",
         100,
         {kOther, kOther, kOther, kOther, kOther, kGpu},
         kPciRevisionFallback},
        {"unreadable configuration first", 12, {kNoConfig, kGpu}, kPciRevisionFallback},
        {"empty configuration first", 12, {kEmptyConfig, kGpu}, kPciRevisionFallback},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove_all(pciRoot_);
        std::filesystem::create_directories(pciRoot_);
        for (size_t i = 0; i < c.slots.size(); ++i) {
            std::string name = std::string(c.nameLength - 2, 'a' + i) + "." + std::to_string(i);
            ASSERT_EQ(mkdir((pciRoot_ + "/" + name).c_str(), 0755), 0);
        }
        std::vector<std::string> order = DirectoryOrder(pciRoot_);
        ASSERT_EQ(order.size(), c.slots.size());
        for (size_t i = 0; i < order.size(); ++i) {
            const char* name = order[i].c_str();
            switch (c.slots[i]) {
                case kOther:
                    ASSERT_EQ(simk_write_pci_fixture(pciRoot_.c_str(), name, 0x1234, 7), 0);
                    break;
                case kGpu:
                    ASSERT_EQ(simk_write_pci_fixture(pciRoot_.c_str(), name, SIMK_ID_GEN9, 0x2A),
                              0);
                    break;
                case kNoConfig:
                    break;
                case kEmptyConfig:
                    fclose(fopen((pciRoot_ + "/" + order[i] + "/config").c_str(), "w"));
                    break;
            }
        }
        EXPECT_EQ(ReadPciRevision(SIMK_ID_GEN9), c.revision);
    }
    simk_set_pci_root((pciRoot_ + "/absent").c_str());
    EXPECT_EQ(ReadPciRevision(SIMK_ID_GEN9), kPciRevisionFallback) << "no directory";
}

TEST_F(OsDeviceTest, ChipsetIdRequestFailureEndsTheProcess) {
    struct Case {
        const char* what;
        void (*arrange)(int fd);
        const char* message;
    };
    const Case cases[] = {
        {"request fails", [](int fd) { simk_fail_param(fd, I915_PARAM_CHIPSET_ID, EINVAL); },
         "^Fatal error - unable to get HW ID$"},
        {"id is zero", [](int fd) { simk_set_param(fd, I915_PARAM_CHIPSET_ID, 0); },
         "^Fatal error - unable to get HW ID$"},
        {"id outside the table", [](int fd) { simk_set_param(fd, I915_PARAM_CHIPSET_ID, 0x1234); },
         "^Fatal error - unsuccesfull Sku/Wa initialization$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HardwareDescription hardware{};
        OsDeviceScreen screen{OpenDevice(SIMK_ID_GEN9), &hardware};
        c.arrange(screen.fd);
        EXPECT_EXIT(
            {
                dup2(STDERR_FILENO, STDOUT_FILENO);
                OsDevice::Create(&screen, getpid());
            },
            testing::ExitedWithCode(1), c.message);
    }
}

TEST_F(OsDeviceTest, AliasingAddressSpaceAnswerSetsTheWorkaroundOverride) {
    struct Case {
        const char* what;
        int answer;  // -1: the request fails
        bool overrideSet;
    };
    const Case cases[] = {
        {"kernel answers 0", 0, true},
        {"kernel answers 1", 1, false},
        {"kernel answers 2", 2, false},
        {"request fails", -1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HardwareDescription hardware{};
        screen_ = {OpenDevice(SIMK_ID_GEN12), &hardware};
        if (c.answer < 0) {
            simk_fail_param(screen_.fd, I915_PARAM_HAS_ALIASING_PPGTT, EINVAL);
        } else {
            simk_set_param(screen_.fd, I915_PARAM_HAS_ALIASING_PPGTT, c.answer);
        }
        OsDevice* device = OsDevice::Create(&screen_, getpid());
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->workarounds.Test(101, 3), c.overrideSet);
        EXPECT_EQ(hardware.workarounds.Test(101, 3), c.overrideSet);
        // Every hardware-workaround query follows the override.
        EXPECT_EQ(QueryHardwareWorkaround(1, 6, nullptr), c.overrideSet);
        OsDevice::Destroy(device);
    }
}

TEST_F(OsDeviceTest, CreationRefusals) {
    HardwareDescription hardware{};
    EXPECT_EQ(OsDevice::Create(nullptr, getpid()), nullptr);

    screen_ = {OpenDevice(SIMK_ID_GEN9), &hardware};
    EXPECT_EQ(OsDevice::Create(&screen_, 0), nullptr) << "process id 0";

    screen_.hardware = nullptr;
    EXPECT_EQ(OsDevice::Create(&screen_, getpid()), nullptr) << "no hardware description";

    // A device id the GPU library does not know gives no buffer manager.
    screen_ = {OpenDevice(SIMK_ID_GEN9), &hardware};
    simk_set_param(screen_.fd, I915_PARAM_CHIPSET_ID, 0xFFFF);
    EXPECT_EQ(OsDevice::Create(&screen_, getpid()), nullptr) << "no buffer manager";

    LibdrmFunctions& drm = GetLibdrmFunctions();
    const LibdrmFunctions saved = drm;
    drm.gemBoClearRelocs = nullptr;
    hardware = {};
    screen_ = {OpenDevice(SIMK_ID_GEN9), &hardware};
    EXPECT_EQ(OsDevice::Create(&screen_, getpid()), nullptr) << "no clear-relocations";
    EXPECT_EQ(hardware.platform.ProductFamily(), 13) << "identification ran first";
    drm = saved;

    drm.boAlloc = nullptr;
    EXPECT_EQ(OsDevice::Create(&screen_, getpid()), nullptr) << "no buffer allocation";
    drm = saved;
}

TEST_F(OsDeviceTest, IdentificationMarksReachTheFeatureTable) {
    struct Case {
        uint16_t id;
        int byte;
        unsigned bit;
        bool set;
    };
    const Case cases[] = {
        // Both carry variant code 9, whose fill sets feature byte 55 bit 2;
        // identification clears it again for one of them.
        {0x5926, 55, 2, true},
        {0x5927, 55, 2, false},
        // The extra flag of four family-14 ids sets feature byte 3 bit 4.
        {0x5917, 3, 4, true},
        {0x5916, 3, 4, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.id);
        HardwareDescription hardware{};
        OsDevice* device = CreateDevice(c.id, &hardware);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->features.Test(c.byte, c.bit), c.set);
        OsDevice::Destroy(device);
    }
}

TEST_F(OsDeviceTest, SomeFamily15IdsForceGttResourceMapping) {
    for (size_t i = 0; i < kIdentificationEntryCount; ++i) {
        const IdentificationEntry& entry = IdentificationTable()[i];
        if (entry.productFamily != 15) continue;
        SCOPED_TRACE(testing::Message() << std::hex << entry.deviceId);
        SetIntSetting(Setting::ZIV_forceGttResourceMapping, -1);
        HardwareDescription hardware{};
        OsDevice* device = CreateDevice(entry.deviceId, &hardware);
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(GetIntSetting(Setting::ZIV_forceGttResourceMapping),
                  (entry.flags & kIdForcesGttMapping) ? 1 : -1);
        OsDevice::Destroy(device);
    }
}

TEST_F(OsDeviceTest, UseCountDestroysAtTheLastRelease) {
    HardwareDescription hardware{};
    OsDevice* device = CreateDevice(SIMK_ID_GEN9, &hardware);
    ASSERT_NE(device, nullptr);
    AddDeviceUse(device);
    AddDeviceUse(device);
    EXPECT_EQ(DeviceUseCount(device), 2);
    EXPECT_FALSE(ReleaseDeviceUse(device));
    EXPECT_EQ(DeviceUseCount(device), 1);
    EXPECT_TRUE(ReleaseDeviceUse(device));  // the sanitizer build catches a leak or a reuse
    OsDevice::Destroy(nullptr);
}

TEST_F(OsDeviceTest, GpuTimestampIsReadThroughTheRegisterRead) {
    HardwareDescription hardware{};
    OsDevice* device = CreateDevice(SIMK_ID_GEN11, &hardware);
    ASSERT_NE(device, nullptr);
    const uint64_t first = OsDevice::ReadGpuTimestamp(device);
    const uint64_t second = OsDevice::ReadGpuTimestamp(device);
    EXPECT_NE(first, 0u);
    EXPECT_GE(second, first);

    LibdrmFunctions& drm = GetLibdrmFunctions();
    const LibdrmFunctions saved = drm;
    drm.regRead = nullptr;
    EXPECT_EQ(OsDevice::ReadGpuTimestamp(device), 0u);
    drm = saved;
    OsDevice::Destroy(device);
}

// Answers of the stand-in reset-statistics query, consumed in order.
struct ResetAnswer {
    int result;
    uint32_t stats[3];
};
std::vector<ResetAnswer> g_resetAnswers;
size_t g_resetCalls;

int FakeResetStats(drm_intel_context*, uint32_t* stats) {
    const ResetAnswer& answer = g_resetAnswers.at(g_resetCalls++);
    if (answer.result == 0) memcpy(stats, answer.stats, sizeof(answer.stats));
    return answer.result;
}

TEST_F(OsDeviceTest, ResetStatusSequence) {
    HardwareDescription hardware{};
    OsDevice* device = CreateDevice(SIMK_ID_GEN9, &hardware);
    ASSERT_NE(device, nullptr);
    auto* context = reinterpret_cast<drm_intel_context*>(0x1000);

    // The installed library has no reset-statistics query: never a reset.
    ASSERT_EQ(GetLibdrmFunctions().gemContextGetResetStats, nullptr);
    EXPECT_EQ(OsDevice::QueryResetStatus(device, true, context), kResetNone);

    LibdrmFunctions& drm = GetLibdrmFunctions();
    const LibdrmFunctions saved = drm;
    drm.gemContextGetResetStats = FakeResetStats;
    struct Step {
        ResetAnswer answer;
        uint32_t status;
        uint32_t lastResetCount;
    };
    const Step steps[] = {
        {{0, {0, 0, 0}}, kResetNone, 0},
        {{0, {1, 0, 0}}, kResetUnknown, 1},
        {{0, {1, 0, 0}}, kResetNone, 1},  // the same count is reported once
        {{0, {2, 1, 0}}, kResetGuilty, 2},
        {{0, {2, 1, 1}}, kResetGuilty, 2},  // active wins over pending
        {{0, {3, 0, 1}}, kResetInnocent, 3},
        {{0, {3, 0, 0}}, kResetNone, 3},
        {{-22, {}}, kResetNone, 3},  // a refused query says nothing
        {{0, {0, 0, 0}}, kResetUnknown, 0},
    };
    g_resetAnswers.clear();
    g_resetCalls = 0;
    for (const Step& step : steps) g_resetAnswers.push_back(step.answer);
    for (size_t i = 0; i < std::size(steps); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(OsDevice::QueryResetStatus(device, true, context), steps[i].status);
        EXPECT_EQ(device->lastResetCount, steps[i].lastResetCount);
    }
    EXPECT_EQ(OsDevice::QueryResetStatus(device, false, nullptr), kResetNone);
    EXPECT_EQ(g_resetCalls, std::size(steps)) << "no command buffer: not asked";
    drm = saved;
    OsDevice::Destroy(device);
}

TEST_F(OsDeviceTest, HooksAndStubs) {
    HardwareDescription hardware{};
    OsDevice* device = CreateDevice(SIMK_ID_GEN9, &hardware);
    ASSERT_NE(device, nullptr);
    bool available = true;
    EXPECT_EQ(OsDevice::QueryCounterAvailability(device, &available), 0);
    EXPECT_FALSE(available);
    EXPECT_FALSE(OsDevice::EndDeviceQuery(device, 1, 2));
    EXPECT_EQ(OsDevice::ReadQuerySample(device), 0);
    EXPECT_EQ(OsDevice::QueryVendorStateA(device, &available), 0);
    EXPECT_EQ(OsDevice::QueryVendorStateB(device, &available), 0);

    static bool s_enabled;
    DeviceMetricsHooks hooks{};
    hooks.enableMetricsSupport = [](bool on) {
        s_enabled = on;
        return true;
    };
    SetDeviceMetricsHooks(&hooks);
    EXPECT_TRUE(OsDevice::SetPerfQueryMode(device, true));
    EXPECT_TRUE(s_enabled);
    EXPECT_EQ(device->perfConfigChanged, 1);
    EXPECT_EQ(device->perfStateReset, 1);
    EXPECT_TRUE(OsDevice::SetPerfQueryMode(device, false));
    EXPECT_FALSE(s_enabled);
    EXPECT_EQ(device->perfConfigChanged, 0);
    SetDeviceMetricsHooks(nullptr);
    EXPECT_FALSE(OsDevice::SetPerfQueryMode(device, true)) << "no metrics support";
    OsDevice::Destroy(device);
}

}  // namespace
