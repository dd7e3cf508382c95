// Loading with an installation configured to accept user names whose byte
// sum is PELO7_TEST_USERNAME_SUM.
#include "dri/settings_load.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "dri/settings.h"

namespace {

static_assert(PELO7_TEST_USERNAME_SUM % 100 == 0);
const std::string kAcceptedName(PELO7_TEST_USERNAME_SUM / 100, 'd');  // 'd' is 100
const std::string kRejectedName = kAcceptedName.substr(1) + "e";
constexpr const char* kPanelKey = "Software\\Quelt\\Display\\mirnxol\\3D";

class SettingsLoadTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* v :
             {"ZIV_userName", "ZIV_dumpEnvVariables", "PELO_commandBufferLevel", kPanelKey}) {
            unsetenv(v);
        }
        std::memset(&record_, 0, sizeof(record_));
        saved_ = GetSettingsRecord();
        SetProcessSettings(&record_);
        path_ = ::testing::TempDir() + "settings_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".conf";
        WriteFile("");
    }
    void TearDown() override {
        for (const std::string& v : env_) unsetenv(v.c_str());
        SetProcessSettings(saved_);
        std::remove(path_.c_str());
    }

    void SetEnv(const std::string& name, const std::string& value) {
        setenv(name.c_str(), value.c_str(), 1);
        env_.push_back(name);
    }
    void WriteFile(const std::string& text) { std::ofstream(path_) << text; }
    std::string Lookup(const char* key, size_t size = 64) {
        std::vector<char> buffer(size, 'x');
        if (!LookupSettingIn(path_.c_str(), key, buffer.data(), size)) return "<none>";
        return buffer.data();
    }

    SettingsRecord record_;
    SettingsRecord* saved_ = nullptr;
    std::string path_;
    std::vector<std::string> env_;
};

TEST_F(SettingsLoadTest, FileLineParsing) {
    const std::string longKey(300, 'k');
    WriteFile(
        "ZIV_dup first\n"
        "ZIV_dup second\n"
        "ZIV_single\n"
        "ZIV_single found\n"
        " \t ZIV_spaced \t value  trailing\n"
        "ZIV_case lower\n"
        "ZIV_prefixLonger 1\n"
        "\n"
        "A " +
        std::string(319, 'x') + " ZIV_lineRest 7\n" + longKey + " overlong\n" + "ZIV_longValue " +
        std::string(100, 'v') + "\n");
    struct Case {
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"ZIV_dup", "first"},                     // the first matching line wins
        {"ZIV_single", "found"},                  // a one-token line is skipped
        {"ZIV_spaced", "value"},                  // any whitespace splits, extra tokens ignored
        {"ZIV_Case", "<none>"},                   // keys are case-sensitive
        {"ZIV_prefix", "<none>"},                 // the whole token must match
        {"ZIV_lineRest", "7"},                    // a long line is split every 321 characters
        {longKey.c_str(), "<none>"},              // a key token is cut to 255 characters
        {"ZIV_longValue", std::string(63, 'v')},  // value cut to the caller's buffer
        {"ZIV_absent", "<none>"},
    };
    for (const Case& c : cases) EXPECT_EQ(Lookup(c.key), c.expected) << c.key;
    EXPECT_EQ(Lookup(longKey.substr(0, 255).c_str()), "overlong");
    EXPECT_EQ(Lookup("ZIV_longValue", 100), std::string(71, 'v'));
}

TEST_F(SettingsLoadTest, EnvironmentBeforeFile) {
    WriteFile("ZIV_both file\nZIV_fileOnly file\n");
    SetEnv("ZIV_both", "environment");
    EXPECT_EQ(Lookup("ZIV_both"), "environment");
    EXPECT_EQ(Lookup("ZIV_fileOnly"), "file");
    SetEnv("ZIV_envLong", std::string(80, 'e'));
    EXPECT_EQ(Lookup("ZIV_envLong"), std::string(63, 'e'));
    EXPECT_EQ(Lookup("ZIV_envLong", 4), "eee");
    // A missing file only hides the file's keys.
    char buffer[64];
    EXPECT_TRUE(LookupSettingIn("/nonexistent/3d.conf", "ZIV_both", buffer, sizeof(buffer)));
    EXPECT_FALSE(LookupSettingIn("/nonexistent/3d.conf", "ZIV_fileOnly", buffer, sizeof(buffer)));
}

TEST_F(SettingsLoadTest, OverrideAppliesTheTableWithParsing) {
    SetEnv("ZIV_userName", kAcceptedName);
    SetEnv("ZIV_forceResolve", "3");
    WriteFile(
        "ZIV_forceResolve 9\n"
        "ZIV_maxDirectNamesDbaseSize 0x10\n"
        "ZIV_dispListBlockSize 010\n"
        "ZIV_commandBufferSize letters\n"
        "ZIV_gttCacheType 0x100000001\n"
        "ZIV_nullHardware 5\n"
        "ZIV_enableBTE abc\n"
        "ZIV_support_GL_EXT_debug_marker 0\n"
        "ZIV_devTrcFileName trace.out\n"
        "ZIV_notAKey 1\n");
    ASSERT_TRUE(LoadSettingsFrom(path_.c_str()));
    EXPECT_EQ(record_.loaded, 1);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_forceResolve), 3);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_maxDirectNamesDbaseSize), 16);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_dispListBlockSize), 8);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_commandBufferSize), 0);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_gttCacheType), 1);  // the low 32 bits
    EXPECT_EQ(GetIntSetting(Setting::ZIV_nullHardware), 1);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_enableBTE), 0);
    EXPECT_FALSE(GetBoolSetting(Setting::ZIV_support_GL_EXT_debug_marker));
    EXPECT_STREQ(GetStringSetting(Setting::ZIV_devTrcFileName), "trace.out");
    // Untouched keys keep their defaults.
    EXPECT_EQ(GetIntSetting(Setting::ZIV_dispListDataBlockSize), 256);
    EXPECT_STREQ(GetStringSetting(Setting::ZIV_memTrcFileName), "OGLmem.trc");

    // Later calls find the loaded flag and change nothing.
    SetIntSetting(Setting::ZIV_forceResolve, 42);
    ASSERT_TRUE(LoadSettingsFrom(path_.c_str()));
    EXPECT_EQ(GetIntSetting(Setting::ZIV_forceResolve), 42);
}

TEST_F(SettingsLoadTest, TableIgnoredWithoutAcceptedUserName) {
    for (const char* name : {"<unset>", "rejected", "file"}) {
        SCOPED_TRACE(name);
        std::memset(&record_, 0, sizeof(record_));
        unsetenv("ZIV_userName");
        std::string file = "ZIV_forceResolve 9\n";
        if (std::strcmp(name, "rejected") == 0) SetEnv("ZIV_userName", kRejectedName);
        if (std::strcmp(name, "file") == 0) file += "ZIV_userName " + kRejectedName + "\n";
        WriteFile(file);
        SetEnv("ZIV_dispListBlockSize", "7");
        SetEnv(kPanelKey, "30412");
        SetEnv("PELO_commandBufferLevel", "2");
        ASSERT_TRUE(LoadSettingsFrom(path_.c_str()));
        EXPECT_EQ(GetIntSetting(Setting::ZIV_forceResolve), 0);
        EXPECT_EQ(GetIntSetting(Setting::ZIV_dispListBlockSize), 4096);
        // The always-read keys apply either way.
        EXPECT_EQ(GetIntSetting(Setting::ZIV_maxAnisotropy), 1);
        EXPECT_EQ(GetIntSetting(Setting::ZIV_vsyncXol), 2);
        EXPECT_EQ(GetIntSetting(Setting::ZIV_commandBufferUseLimit), 1024);
    }
}

TEST_F(SettingsLoadTest, UserNameFromFileEnablesTheTable) {
    WriteFile("ZIV_userName " + kAcceptedName + "\nZIV_forceResolve 9\n");
    ASSERT_TRUE(LoadSettingsFrom(path_.c_str()));
    EXPECT_EQ(GetIntSetting(Setting::ZIV_forceResolve), 9);
}

TEST_F(SettingsLoadTest, PanelString) {
    struct Case {
        const char* panel;  // null: not set
        int32_t maxAnisotropy;
        int32_t vsyncXol;
    };
    const Case cases[] = {
        {"30412", 1, 2}, {"10412", 0, 2},  {"3041", 0, 0},  {nullptr, 0, 0},
        {"3a4b2", 0, 2}, {"30495x", 9, 5}, {"abcde", 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.panel ? c.panel : "<unset>");
        std::memset(&record_, 0, sizeof(record_));
        if (c.panel) {
            SetEnv(kPanelKey, c.panel);
        } else {
            unsetenv(kPanelKey);
        }
        ASSERT_TRUE(LoadSettingsFrom(path_.c_str()));
        EXPECT_EQ(GetIntSetting(Setting::ZIV_maxAnisotropy), c.maxAnisotropy);
        EXPECT_EQ(GetIntSetting(Setting::ZIV_vsyncXol), c.vsyncXol);
    }
    // Read from the file too, and overridden by a table key when that applies.
    std::memset(&record_, 0, sizeof(record_));
    unsetenv(kPanelKey);
    WriteFile(std::string(kPanelKey) + " 30713\nZIV_userName " + kAcceptedName +
              "\nZIV_vsyncXol 1\n");
    ASSERT_TRUE(LoadSettingsFrom(path_.c_str()));
    EXPECT_EQ(GetIntSetting(Setting::ZIV_maxAnisotropy), 1);
    EXPECT_EQ(GetIntSetting(Setting::ZIV_vsyncXol), 1);
}

TEST_F(SettingsLoadTest, CommandBufferLevel) {
    const std::pair<const char*, int32_t> cases[] = {
        {"1", 512}, {"2", 1024}, {"3", 2048}, {"4", 4096}, {"03", 2048}, {"3x", 2048},
        {"34", 77}, {"5", 77},   {"0", 77},   {"x", 77},   {"", 77},
    };
    SetEnv("ZIV_userName", kAcceptedName);
    WriteFile("ZIV_commandBufferUseLimit 77\n");
    for (auto [level, expected] : cases) {
        SCOPED_TRACE(level);
        std::memset(&record_, 0, sizeof(record_));
        SetEnv("PELO_commandBufferLevel", level);
        ASSERT_TRUE(LoadSettingsFrom(path_.c_str()));
        EXPECT_EQ(GetIntSetting(Setting::ZIV_commandBufferUseLimit), expected);
    }
}

TEST_F(SettingsLoadTest, EchoOfAppliedKeys) {
    SetEnv("ZIV_userName", kAcceptedName);
    WriteFile("ZIV_forceResolve 0x10\nZIV_nullHardware 3\nZIV_devTrcFileName t.trc\n");

    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(LoadSettingsFrom(path_.c_str()));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    std::memset(&record_, 0, sizeof(record_));
    SetEnv("ZIV_dumpEnvVariables", "");
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(LoadSettingsFrom(path_.c_str()));
    std::string echoed = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(echoed,
              "ENV ZIV_forceResolve = 16\n"
              "ENV ZIV_nullHardware = 1\n"
              "ENV ZIV_devTrcFileName = t.trc\n");
    EXPECT_EQ(echoed.find(std::to_string(PELO7_TEST_USERNAME_SUM)), std::string::npos);
    EXPECT_EQ(echoed.find(kAcceptedName), std::string::npos);
}

TEST(SettingsOverrideCheck, ComparesTheByteSum) {
    EXPECT_TRUE(CheckSettingsOverride(kAcceptedName.c_str()));
    EXPECT_TRUE(CheckSettingsOverride(std::string(PELO7_TEST_USERNAME_SUM / 50, '2').c_str()));
    EXPECT_FALSE(CheckSettingsOverride(kRejectedName.c_str()));
    EXPECT_FALSE(CheckSettingsOverride(""));
    EXPECT_FALSE(CheckSettingsOverride(nullptr));
    // Bytes count unsigned: 0xE8 is 232.
    std::string high(1, static_cast<char>(0xE8));
    high += std::string((PELO7_TEST_USERNAME_SUM - 232) / 8, '\x08');
    EXPECT_TRUE(CheckSettingsOverride(high.c_str()));
}

}  // namespace
