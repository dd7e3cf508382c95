// pelo7_dri.so opened through the test loader on simulated devices.
#include <gtest/gtest.h>
#include <i915_drm.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "dri/drawable.h"
#include "dri/dri_interface.h"
#include "dri/screen.h"
#include "gl/core/screen_helper.h"
#include "os/os_device.h"
#include "sim/kernel/sim_kernel.h"
#include "sim/loader/glapi.h"
#include "sim/loader/test_loader.h"

namespace {

// Reads the driver's own records behind the handles; the layouts come from
// the same headers the driver is built from.
OsDevice* DeviceOf(ScreenRecord* screen) {
    return screen->helper->device;
}
int32_t UseCount(const OsDevice* device) {
    return __atomic_load_n(&device->useCount, __ATOMIC_SEQ_CST);
}

class EntryTest : public ::testing::Test {
  protected:
    // The driver stays loaded until the process ends, as under a real loader.
    static void SetUpTestSuite() {
        loader_ = new TestLoader;
        ASSERT_TRUE(loader_->Open(PELO7_DRI_PATH)) << loader_->Error();
    }
    void SetUp() override { pci_ = std::make_unique<SimulatedPci>(testing::TempDir()); }
    void TearDown() override {
        for (ScreenRecord* screen : screens_) loader_->Core()->destroyScreen(screen);
        for (const ScreenConfig** configs : configs_) TestLoader::FreeConfigs(configs);
        pci_.reset();
    }

    ScreenRecord* Create(unsigned deviceId, const DriExtension** loaderExtensions = nullptr,
                         const ScreenConfig*** outConfigs = nullptr) {
        const int fd = pci_->OpenDevice(deviceId);
        EXPECT_GE(fd, 0);
        const ScreenConfig** configs = nullptr;
        ScreenRecord* screen = loader_->CreateScreen(0, fd, &configs, loaderExtensions);
        if (screen != nullptr) screens_.push_back(screen);
        if (configs != nullptr) configs_.push_back(configs);
        if (outConfigs != nullptr) *outConfigs = configs;
        return screen;
    }

    void Destroy(ScreenRecord* screen) {
        loader_->Core()->destroyScreen(screen);
        std::erase(screens_, screen);
    }

    static TestLoader* loader_;
    std::unique_ptr<SimulatedPci> pci_;
    std::vector<ScreenRecord*> screens_;
    std::vector<const ScreenConfig**> configs_;
};

TestLoader* EntryTest::loader_ = nullptr;

TEST_F(EntryTest, DriverRecordsAndSlotOrders) {
    const DriExtension* const* list = loader_->DriverExtensions();
    ASSERT_NE(list[0], nullptr);
    ASSERT_NE(list[1], nullptr);
    EXPECT_EQ(list[2], nullptr);
    EXPECT_STREQ(list[0]->name, "DRI_Core");
    EXPECT_EQ(list[0]->version, 1);
    EXPECT_STREQ(list[1]->name, "DRI_DRI2");
    EXPECT_EQ(list[1]->version, 3);

    // Slot positions: null exactly where the record leaves a slot empty.
    auto slots = [](const DriExtension* record, size_t count) {
        std::vector<bool> filled;
        auto* words = reinterpret_cast<void* const*>(reinterpret_cast<const char*>(record) +
                                                     sizeof(DriExtension));
        for (size_t i = 0; i < count; ++i) filled.push_back(words[i] != nullptr);
        return filled;
    };
    EXPECT_EQ(slots(list[0], 13), (std::vector<bool>{0, 1, 1, 1, 1, 0, 1, 0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(slots(list[1], 8), std::vector<bool>(8, true));

    ScreenRecord* screen = Create(SIMK_ID_GEN9);
    ASSERT_NE(screen, nullptr);
    const DriExtension** screenList = loader_->Core()->getExtensions(screen);
    struct Expected {
        const char* name;
        int version;
        size_t slots;
    };
    const Expected expected[] = {{"DRI_TexBuffer", 2, 3},    {"DRI2_Flush", 4, 3},
                                 {"DRI2_Throttle", 1, 1},    {"DRI_IMAGE", 6, 10},
                                 {"DRI_CONFIG_QUERY", 1, 3}, {"DRI_Robustness", 1, 0}};
    for (size_t i = 0; i < std::size(expected); ++i) {
        ASSERT_NE(screenList[i], nullptr) << i;
        EXPECT_STREQ(screenList[i]->name, expected[i].name);
        EXPECT_EQ(screenList[i]->version, expected[i].version);
        EXPECT_EQ(slots(screenList[i], expected[i].slots),
                  std::vector<bool>(expected[i].slots, true))
            << expected[i].name;
    }
    EXPECT_EQ(screenList[std::size(expected)], nullptr);
    // The same list for every screen, and for none.
    EXPECT_EQ(loader_->Core()->getExtensions(nullptr), screenList);
    EXPECT_EQ(loader_->Core()->getExtensions(reinterpret_cast<ScreenRecord*>(0x10)), screenList);
}

TEST_F(EntryTest, ScreenPerCoreFamilyOffersTheDefaultConfigs) {
    struct Case {
        unsigned id;
        int coreFamily;
    };
    for (const Case& c : {Case{SIMK_ID_GEN9, 9}, Case{0x5912, 10}, Case{SIMK_ID_GEN11, 11},
                          Case{SIMK_ID_GEN12, 12}}) {
        SCOPED_TRACE(c.id);
        const ScreenConfig** configs = nullptr;
        ScreenRecord* screen = Create(c.id, nullptr, &configs);
        ASSERT_NE(screen, nullptr);
        ASSERT_NE(configs, nullptr);
        size_t count = 0;
        while (configs[count] != nullptr) ++count;
        EXPECT_EQ(count, 36u);
        EXPECT_EQ(screen->configs, const_cast<ScreenConfig**>(configs));
        EXPECT_EQ(screen->helper->hardware->platform.CoreFamily(), c.coreFamily);
        EXPECT_EQ(UseCount(DeviceOf(screen)), 1);
        EXPECT_EQ(screen->ready, 1);
        // The surfaceless drawable exists.
        ASSERT_EQ(screen->drawables.size(), 1u);
        EXPECT_EQ(screen->drawables.begin()->second->kind, kDrawableKindSurfaceless);

        unsigned value = 0, attribute = 0;
        EXPECT_EQ(loader_->Core()->getConfigAttrib(configs[3], 9, &value), 1);
        EXPECT_EQ(value, 24u);
        EXPECT_EQ(loader_->Core()->indexConfigAttrib(configs[20], 28, &attribute, &value), 1);
        EXPECT_EQ(attribute, 33u);
        EXPECT_EQ(value, 0xff000000u);
        EXPECT_EQ(loader_->Core()->indexConfigAttrib(configs[20], 46, &attribute, &value), 0);
    }

    auto* query = reinterpret_cast<const DriConfigQueryExtension*>(
        loader_->FindScreenExtension(screens_[0], "DRI_CONFIG_QUERY"));
    ASSERT_NE(query, nullptr);
    unsigned char b = 0;
    int i = 0;
    float f = 0;
    unsetenv("vblank_mode");
    EXPECT_EQ(query->configQueryb(screens_[0], "any", &b), 0);
    EXPECT_EQ(query->configQueryi(screens_[0], "vblank_mode", &i), 0);
    EXPECT_EQ(query->configQueryf(screens_[0], "any", &f), 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(i, 2);
    EXPECT_EQ(f, 1.0f);
}

TEST_F(EntryTest, LoaderRecordsAreKeptByExactName) {
    const DriExtension first = {"DRI_IMAGE_LOOKUP", 1};
    const DriExtension second = {"DRI_IMAGE_LOOKUP", 1};
    const DriExtension prefix = {"DRI_DRI2", 1};            // begins DRI_DRI2Loader
    const DriExtension longer = {"DRI_UseInvalidateX", 1};  // begins with DRI_UseInvalidate
    const DriExtension loader = {"DRI_DRI2Loader", 3};
    const DriExtension* list[] = {&first, &prefix, &longer, &second, &loader, nullptr};
    ScreenRecord* screen = Create(SIMK_ID_GEN11, list);
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(static_cast<const void*>(screen->imageLookup), &second);
    EXPECT_EQ(static_cast<const void*>(screen->dri2Loader), &loader);
    EXPECT_EQ(screen->useInvalidate, nullptr);

    const DriExtension* none[] = {&prefix, &longer, nullptr};
    ScreenRecord* bare = Create(SIMK_ID_GEN11, none);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->imageLookup, nullptr);
    EXPECT_EQ(bare->dri2Loader, nullptr);
    EXPECT_EQ(bare->useInvalidate, nullptr);
    EXPECT_EQ(bare->screenNumber, 0);
}

TEST_F(EntryTest, TwoScreensGetTwoDevices) {
    ScreenRecord* a = Create(SIMK_ID_GEN12);
    ScreenRecord* b = Create(SIMK_ID_GEN12);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    OsDevice* deviceA = DeviceOf(a);
    OsDevice* deviceB = DeviceOf(b);
    EXPECT_NE(deviceA, deviceB);
    EXPECT_NE(a->fd, b->fd);
    EXPECT_EQ(deviceB->fd, b->fd);

    // The last holder going resets the thread's loader dispatch once per
    // cache slot.
    const size_t nullSets = glapi::NullSetCount();
    Destroy(a);
    EXPECT_EQ(glapi::NullSetCount(), nullSets + 6);  // one per cache slot
    EXPECT_EQ(UseCount(deviceB), 1);
    EXPECT_EQ(b->helper->device, deviceB);
    EXPECT_EQ(b->ready, 1);

    // The remaining screen still works: a drawable can be made and destroyed.
    auto* dri2 = loader_->Dri2();
    Drawable* drawable = dri2->createNewDrawable(b, b->configs[0], nullptr);
    ASSERT_NE(drawable, nullptr);
    EXPECT_EQ(b->drawables.size(), 2u);
    EXPECT_EQ(drawable->buffers.needsFront, 1);
    EXPECT_EQ(drawable->buffers.frontName, -1);
    loader_->Core()->destroyDrawable(drawable);
    EXPECT_EQ(b->drawables.size(), 1u);
    // A drawable of a destroyed screen is refused.
    EXPECT_EQ(dri2->createNewDrawable(a, nullptr, nullptr), nullptr);
}

TEST_F(EntryTest, UnidentifiedGpuEndsTheProcess) {
    const int fd = pci_->OpenDevice(SIMK_ID_GEN9);
    ASSERT_GE(fd, 0);
    simk_set_param(fd, I915_PARAM_CHIPSET_ID, 0x1234);
    EXPECT_EXIT(
        {
            const ScreenConfig** configs = nullptr;
            loader_->CreateScreen(0, fd, &configs);
        },
        testing::ExitedWithCode(1), "");
}

TEST_F(EntryTest, ContextsReportTheirFailureCodes) {
    ScreenRecord* screen = Create(SIMK_ID_GEN9);
    ASSERT_NE(screen, nullptr);
    auto* dri2 = loader_->Dri2();
    EXPECT_EQ(dri2->getAPIMask(screen), 31u);
    unsigned error = 99;
    EXPECT_EQ(dri2->createContextAttribs(screen, 5, screen->configs[0], nullptr, 0, nullptr, &error,
                                         nullptr),
              nullptr);
    EXPECT_EQ(error, 2u);
    error = 99;
    auto* unknown = reinterpret_cast<ScreenRecord*>(0x1000);
    EXPECT_EQ(dri2->createContextAttribs(unknown, 0, nullptr, nullptr, 0, nullptr, &error, nullptr),
              nullptr);
    EXPECT_EQ(error, 0u);
    EXPECT_EQ(loader_->Core()->bindContext(nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(loader_->Core()->unbindContext(nullptr), 0);
}

}  // namespace
