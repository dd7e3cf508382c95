#include "dri/settings_screen.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "dri/settings.h"
#include "dri/settings_load.h"

namespace {

using KeyValues = std::vector<std::pair<Setting, int32_t>>;

class SettingsScreenTest : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = GetSettingsRecord();
        SetProcessSettings(&record_);
        ResetToDefaults();
        std::memset(&hardware_, 0, sizeof(hardware_));
        path_ = ::testing::TempDir() + "settings_screen_" + std::to_string(getpid()) + ".conf";
        std::ofstream(path_) << "_oglapp_fromfile 33\n";
    }
    void TearDown() override {
        for (const std::string& v : env_) unsetenv(v.c_str());
        std::remove(path_.c_str());
        SetProcessSettings(saved_);
    }
    void ResetToDefaults() {
        std::memset(&record_, 0, sizeof(record_));
        std::memcpy(record_.values, SettingsDefaults(), kSettingsValuesSize);
        record_.loaded = 1;
    }
    void SetEnv(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        env_.push_back(name);
    }

    SettingsRecord record_;
    SettingsRecord* saved_ = nullptr;
    HardwareDescription hardware_;
    std::string path_;
    std::vector<std::string> env_;
};

TEST_F(SettingsScreenTest, ApplicationFlagsFromProgramName) {
    SetEnv("_oglapp_game", "172");
    SetEnv("_oglapp_partial", "12abc");
    SetEnv("_oglapp_", "5");
    struct Case {
        const char* path;
        bool found;
        int32_t flags;
    };
    const Case cases[] = {
        {"/usr/bin/game", true, 172},
        {"/opt/x/partial", true, 12},     // parsed as far as it is a number
        {"/usr/bin/fromfile", true, 33},  // the settings file when the environment has none
        {"/usr/bin/game2", false, 0},
        {"game", false, 0},  // no "/"
        {"/usr/bin/", true, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        int32_t flags = -1;
        EXPECT_EQ(ReadApplicationFlagsForPath(path_.c_str(), c.path, &flags), c.found);
        EXPECT_EQ(flags, c.flags);
    }
    // A long program name is cut to fit the 256-byte key.
    std::string name(5000, 'n');
    SetEnv("_oglapp_" + name.substr(0, 255 - 8), "2");
    int32_t flags = 0;
    EXPECT_TRUE(ReadApplicationFlagsForPath(path_.c_str(), ("/bin/" + name).c_str(), &flags));
    EXPECT_EQ(flags, 2);
}

TEST_F(SettingsScreenTest, ScreenPassRules) {
    const KeyValues untouched = {
        {Setting::ZIV_enableDlistOpt, 0},          {Setting::ZIV_dispListDrawRange, 0},
        {Setting::ZIV_drawCallsConcatenation, 0},  {Setting::ZIV_perfThreadSpecificFunctions, 0},
        {Setting::ZIV_enableMergingPrimitives, 0},
    };
    struct Case {
        const char* name;
        ApplicationFlags app;
        bool wstnFeature;
        KeyValues preset;
        KeyValues expected;
        int32_t versionOverride;
    };
    const Case cases[] = {
        {"defaults",
         {false, 0},
         false,
         {},
         {{Setting::ZIV_tripleBufferMode, 0},
          {Setting::ZIV_enableNotLockableTextures, 0},
          {Setting::ZIV_enableSVP11WA, 0},
          {Setting::ZIV_noErrOnSamplersErr, 0},
          {Setting::ZIV_clampRenderTargetNanToZeroWA, -1},
          {Setting::ZIV_disableVBOLockDiscard, -1},
          {Setting::ZIV_enableWstnOptimizations, 0},
          {Setting::ZIV_enableSingleDataCopy, 0},
          {Setting::ZIV_disableHiZ, 0},
          {Setting::ZIV_adaptiveHiZenable, 0}},
         0},
        {"triple buffering kept with exclusive mode and vsyncXol 1",
         {false, 0},
         false,
         {{Setting::ZIV_vsyncXol, 1}, {Setting::ZIV_tripleBufferMode, 2}},
         {{Setting::ZIV_tripleBufferMode, 2}},
         0},
        {"triple buffering off without exclusive mode",
         {false, 0},
         false,
         {{Setting::ZIV_vsyncXol, 1},
          {Setting::ZIV_tripleBufferMode, 2},
          {Setting::ZIV_exclusiveMode, 0}},
         {{Setting::ZIV_tripleBufferMode, 0}},
         0},
        {"all application bits",
         {true, 4 | 8 | 32 | 128},
         false,
         {},
         {{Setting::ZIV_enableSVP11WA, 1},
          {Setting::ZIV_noErrOnSamplersErr, 1},
          {Setting::ZIV_clampRenderTargetNanToZeroWA, 1},
          {Setting::ZIV_disableVBOLockDiscard, 1}},
         10},
        {"flags found without the bits",
         {true, 0x7F & ~(4 | 8 | 32)},
         false,
         {},
         {{Setting::ZIV_enableSVP11WA, 0},
          {Setting::ZIV_noErrOnSamplersErr, 0},
          {Setting::ZIV_clampRenderTargetNanToZeroWA, 0},
          {Setting::ZIV_disableVBOLockDiscard, 0}},
         0},
        {"flags not found are not looked at",
         {false, 0xFF},
         false,
         {},
         {{Setting::ZIV_enableSVP11WA, 0},
          {Setting::ZIV_noErrOnSamplersErr, 0},
          {Setting::ZIV_clampRenderTargetNanToZeroWA, -1},
          {Setting::ZIV_disableVBOLockDiscard, -1}},
         0},
        {"values set by the user stay",
         {true, 8 | 32 | 128},
         false,
         {{Setting::ZIV_enableSVP11WA, 5},
          {Setting::ZIV_clampRenderTargetNanToZeroWA, 0},
          {Setting::ZIV_disableVBOLockDiscard, 0},
          {Setting::ZIV_enableNotLockableTextures, 1},
          {Setting::ZIV_disableHiZ, 1}},
         {{Setting::ZIV_enableSVP11WA, 5},
          {Setting::ZIV_noErrOnSamplersErr, 1},
          {Setting::ZIV_clampRenderTargetNanToZeroWA, 0},
          {Setting::ZIV_disableVBOLockDiscard, 0},
          {Setting::ZIV_enableNotLockableTextures, 1},
          {Setting::ZIV_disableHiZ, 1}},
         0},
        {"forced values",
         {false, 0},
         false,
         {{Setting::ZIV_enableSingleDataCopy, 1}, {Setting::ZIV_adaptiveHiZenable, 1}},
         {{Setting::ZIV_enableSingleDataCopy, 0}, {Setting::ZIV_adaptiveHiZenable, 0}},
         0},
        {"workstation feature",
         {false, 0},
         true,
         {},
         {{Setting::ZIV_enableWstnOptimizations, 1},
          {Setting::ZIV_enableDlistOpt, 1},
          {Setting::ZIV_dispListDrawRange, 1},
          {Setting::ZIV_drawCallsConcatenation, 1},
          {Setting::ZIV_perfThreadSpecificFunctions, 1},
          {Setting::ZIV_enableMergingPrimitives, 1}},
         0},
        {"workstation optimisations off by the user",
         {false, 0},
         true,
         {{Setting::ZIV_enableWstnOptimizations, 0}},
         {{Setting::ZIV_enableWstnOptimizations, 0}},
         0},
        {"workstation optimisations on by the user",
         {false, 0},
         false,
         {{Setting::ZIV_enableWstnOptimizations, 1}},
         {{Setting::ZIV_enableWstnOptimizations, 1},
          {Setting::ZIV_enableDlistOpt, 1},
          {Setting::ZIV_enableMergingPrimitives, 1}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResetToDefaults();
        std::memset(&hardware_, 0, sizeof(hardware_));
        if (c.wstnFeature) hardware_.features.Set(41, 7);
        for (auto [key, value] : c.preset) SetIntSetting(key, value);
        int32_t versionOverride = -1;
        AdjustSettingsWithFlags(hardware_, c.app, &versionOverride);
        EXPECT_EQ(versionOverride, c.versionOverride);
        for (auto [key, value] : c.expected) {
            EXPECT_EQ(GetIntSetting(key), value) << SettingsKeyTable()[int(key)].name;
        }
        bool wstn = GetIntSetting(Setting::ZIV_enableWstnOptimizations) == 1;
        if (!wstn) {
            for (auto [key, value] : untouched) {
                EXPECT_EQ(GetIntSetting(key), value) << SettingsKeyTable()[int(key)].name;
            }
        }
        // The pass is idempotent for the same program and hardware.
        SettingsRecord once = record_;
        AdjustSettingsWithFlags(hardware_, c.app, &versionOverride);
        EXPECT_EQ(std::memcmp(&once, &record_, sizeof(once)), 0);
    }
}

TEST_F(SettingsScreenTest, ReservedWordCopiesTheWordAfterThePlatformRecord) {
    const uint8_t word[4] = {0x44, 0x33, 0x22, 0x11};
    std::memcpy(hardware_.features.bytes, word, sizeof(word));
    hardware_.platform.words[6] = 0xDEAD;
    AdjustSettingsWithFlags(hardware_, {false, 0}, nullptr);
    EXPECT_EQ(record_.reserved, 0x11223344);
}

TEST_F(SettingsScreenTest, ScreenPassReadsTheRunningProgram) {
    SetEnv("_oglapp_settings_screen_test", "4");
    int32_t versionOverride = 0;
    AdjustSettingsForScreen(hardware_, &versionOverride);
    EXPECT_EQ(versionOverride, kApplicationVersionOverrideRow);
    EXPECT_TRUE(GetApplicationFlags().found);
    EXPECT_EQ(GetApplicationFlags().flags, 4);

    unsetenv("_oglapp_settings_screen_test");
    AdjustSettingsForScreen(hardware_, &versionOverride);
    EXPECT_EQ(versionOverride, 0);
    EXPECT_FALSE(GetApplicationFlags().found);
}

}  // namespace
