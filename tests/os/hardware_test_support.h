// Publishes a HardwareInfo for a chosen core family with chosen table bits.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <utility>

#include "os/hardware_info.h"

using TableBits = std::initializer_list<std::pair<int, int>>;

// Product family of a core family's usual products (family 9 -> 13).
inline int ProductOfCore(int coreFamily) {
    switch (coreFamily) {
        case 9:
            return 13;
        case 10:
            return 14;
        case 11:
            return 16;
        default:
            return 18;
    }
}

inline const HardwareInfo& PublishHardware(int coreFamily, TableBits features = {},
                                           TableBits workarounds = {}, int productFamily = 0) {
    FeatureTable f{};
    WorkaroundTable w{};
    for (auto [byte, bit] : features) f.Set(byte, bit);
    for (auto [byte, bit] : workarounds) w.Set(byte, bit);
    PlatformRecord platform{};
    platform.words[0] = productFamily ? productFamily : ProductOfCore(coreFamily);
    platform.words[2] = platform.words[3] = coreFamily;
    EXPECT_EQ(PmqInitGlobalContext(&f, &w, 1, platform), 0);
    return *GetHardwareInfo();
}
