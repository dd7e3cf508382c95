// A loader whose executable lacks _glapi_add_dispatch gets no screen.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"

namespace {

TEST(MissingLoaderFunctionTest, CreateNewScreenFails) {
    ASSERT_EQ(dlsym(RTLD_DEFAULT, "_glapi_add_dispatch"), nullptr);
    ASSERT_NE(dlsym(RTLD_DEFAULT, "_glapi_set_dispatch"), nullptr);
    TestLoader loader;
    ASSERT_TRUE(loader.Open(PELO7_DRI_PATH)) << loader.Error();
    SimulatedPci pci(testing::TempDir());
    const int fd = pci.OpenDevice(SIMK_ID_GEN9);
    ASSERT_GE(fd, 0);
    const ScreenConfig** configs = reinterpret_cast<const ScreenConfig**>(0x1);
    EXPECT_EQ(loader.CreateScreen(0, fd, &configs), nullptr);
    // The screen failed before its configs were built: the out list is untouched.
    EXPECT_EQ(configs, reinterpret_cast<const ScreenConfig**>(0x1));
}

}  // namespace
