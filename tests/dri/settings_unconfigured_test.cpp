// Loading with an installation that configures no expected user-name sum:
// the key table never applies, the always-read keys still do.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>

#include "dri/settings.h"
#include "dri/settings_load.h"

namespace {

TEST(SettingsUnconfigured, TableStaysOffForEveryUserName) {
    SettingsRecord record{};
    SettingsRecord* saved = GetSettingsRecord();
    SetProcessSettings(&record);
    std::string path =
        ::testing::TempDir() + "settings_unconfigured_" + std::to_string(getpid()) + ".conf";
    std::ofstream(path) << "ZIV_forceResolve 9\n"
                        << "Software\\Quelt\\Display\\mirnxol\\3D 30412\n";
    setenv("PELO_commandBufferLevel", "4", 1);
    setenv("ZIV_dispListBlockSize", "7", 1);
    setenv("ZIV_dumpEnvVariables", "1", 1);
    for (const char* name : {"", "a", "dddddddddd", "root", "quelt"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(CheckSettingsOverride(name));
        std::memset(&record, 0, sizeof(record));
        setenv("ZIV_userName", name, 1);
        ::testing::internal::CaptureStderr();
        ASSERT_TRUE(LoadSettingsFrom(path.c_str()));
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
        EXPECT_EQ(GetIntSetting(Setting::ZIV_forceResolve), 0);
        EXPECT_EQ(GetIntSetting(Setting::ZIV_dispListBlockSize), 4096);
        EXPECT_EQ(GetIntSetting(Setting::ZIV_maxAnisotropy), 1);
        EXPECT_EQ(GetIntSetting(Setting::ZIV_vsyncXol), 2);
        EXPECT_EQ(GetIntSetting(Setting::ZIV_commandBufferUseLimit), 4096);
    }
    for (const char* v : {"PELO_commandBufferLevel", "ZIV_dispListBlockSize",
                          "ZIV_dumpEnvVariables", "ZIV_userName"}) {
        unsetenv(v);
    }
    std::remove(path.c_str());
    SetProcessSettings(saved);
}

}  // namespace
