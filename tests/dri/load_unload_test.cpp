// Opening and closing pelo7_dri.so without a screen: the load steps bind
// libdrm and the unload steps release it and everything the load built
// (the sanitizer's leak check covers the default context and the locks).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "sim/loader/test_loader.h"

namespace {

bool Mapped(const std::string& library) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        if (line.find(library) != std::string::npos) return true;
    }
    return false;
}

TEST(LoadUnloadTest, LibdrmIsBoundAtLoadAndClosedAtUnload) {
    ASSERT_FALSE(Mapped("libdrm_intel.so"));
    for (int round = 0; round < 2; ++round) {
        TestLoader loader;
        ASSERT_TRUE(loader.Open(PELO7_DRI_PATH)) << loader.Error();
        EXPECT_TRUE(Mapped("pelo7_dri.so"));
        EXPECT_TRUE(Mapped("libdrm_intel.so"));
        loader.Close();
        EXPECT_FALSE(Mapped("pelo7_dri.so"));
        EXPECT_FALSE(Mapped("libdrm_intel.so"));
    }
}

}  // namespace
