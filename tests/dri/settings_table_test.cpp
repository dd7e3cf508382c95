#include <gtest/gtest.h>

#include <cstring>
#include <iterator>
#include <set>
#include <string>

#include "dri/settings.h"
#include "dri/settings_format.h"
#include "dri/settings_load.h"

namespace {

TEST(SettingsKeyTable, HasAllRowsWithUniqueNames) {
    ASSERT_EQ(SettingsKeyCount(), 498u);
    std::set<std::string> names;
    for (size_t i = 0; i < SettingsKeyCount(); ++i) names.insert(SettingsKeyTable()[i].name);
    EXPECT_EQ(names.size(), 498u);
}

TEST(SettingsKeyTable, SelectedRows) {
    struct Case {
        size_t row;
        Setting key;
        const char* name;
        SettingType type;
        int32_t offset;
    };
    const Case cases[] = {
        {0, Setting::ZIV_enableBTE, "ZIV_enableBTE", SettingType::Bool, 0},
        {17, Setting::ZIV_surfaceStateBufferSize, "ZIV_surfaceStateBufferSize", SettingType::Int,
         68},
        {248, Setting::ZIV_dumpShaderCompilationLogAndSource,
         "ZIV_dumpShaderCompilationLogAndSource", SettingType::Int, 1044},
        {249, Setting::ZIV_support_GL_dummy, "ZIV_support_GL_dummy", SettingType::Bool, 1048},
        {484, Setting::ZIV_support_GL_EXT_debug_marker, "ZIV_support_GL_EXT_debug_marker",
         SettingType::Bool, 1988},
        {485, Setting::ZIV_support_GLX_dummy, "ZIV_support_GLX_dummy", SettingType::Bool, 1992},
        {497, Setting::ZIV_support_GLX_ARB_create_context_robustness,
         "ZIV_support_GLX_ARB_create_context_robustness", SettingType::Bool, 2040},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(static_cast<size_t>(c.key), c.row);
        const SettingsKeyRow& row = SettingsKeyTable()[c.row];
        EXPECT_STREQ(row.name, c.name);
        EXPECT_EQ(row.type, c.type);
        EXPECT_EQ(row.offset, c.offset);
        EXPECT_EQ(SettingOffset(c.key), c.offset);
    }
    const char* strings[] = {"ZIV_bboxOptTraceFileName",
                             "ZIV_debugMessageLogFileName",
                             "ZIV_memTrcFileName",
                             "ZIV_devTrcFileName",
                             "ZIV_debugMessageIncludeFiles",
                             "ZIV_debugMessageExcludeFiles",
                             "ZIV_debugMessageIncludeFunctions",
                             "ZIV_debugMessageExcludeFunctions"};
    size_t stringRows = 0;
    for (size_t i = 0; i < SettingsKeyCount(); ++i) {
        if (SettingsKeyTable()[i].type != SettingType::String) continue;
        ++stringRows;
        bool listed = false;
        for (const char* s : strings) listed |= std::strcmp(s, SettingsKeyTable()[i].name) == 0;
        EXPECT_TRUE(listed) << SettingsKeyTable()[i].name;
    }
    EXPECT_EQ(stringRows, 8u);
}

TEST(SettingsKeyTable, OffsetsFollowTheSlotRules) {
    const SettingsKeyRow* t = SettingsKeyTable();
    for (size_t i = 0; i < SettingsKeyCount(); ++i) {
        SCOPED_TRACE(t[i].name);
        int width = t[i].type == SettingType::String ? 8 : 4;
        if (t[i].type == SettingType::String) {
            EXPECT_EQ(t[i].offset % 8, 0);
        }
        EXPECT_LE(t[i].offset + width, static_cast<int32_t>(kSettingsValuesSize));
        if (i + 1 < SettingsKeyCount()) {
            int32_t gap = t[i + 1].offset - t[i].offset;
            if (t[i].type == SettingType::String) {
                EXPECT_EQ(gap, 8);
            } else if (t[i + 1].type == SettingType::String) {
                EXPECT_TRUE(gap == 4 || gap == 8);  // padding to the 8-byte slot
            } else {
                EXPECT_EQ(gap, 4);
            }
        }
        bool support = std::strncmp(t[i].name, "ZIV_support_", 12) == 0;
        EXPECT_EQ(support, i >= 249) << "support keys are rows 250 to 498";
    }
    EXPECT_EQ(t[SettingsKeyCount() - 1].offset, 2040);
}

#if __has_include("dri/extension_names.inc")
// The support keys follow the extension table entry for entry.
TEST(SettingsKeyTable, SupportKeysFollowTheExtensionTable) {
    const char* extensions[] = {
#define EXTENSION(index, name) name,
#include "dri/extension_names.inc"
#undef EXTENSION
    };
    ASSERT_EQ(std::size(extensions), 236u);
    for (size_t i = 0; i < std::size(extensions); ++i) {
        EXPECT_EQ(std::string(SettingsKeyTable()[249 + i].name),
                  std::string("ZIV_support_") + extensions[i]);
    }
}
#endif

class SettingsDefaultsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::memset(&record_, 0, sizeof(record_));
        saved_ = GetSettingsRecord();
        SetProcessSettings(&record_);
        std::memcpy(record_.values, SettingsDefaults(), kSettingsValuesSize);
    }
    void TearDown() override { SetProcessSettings(saved_); }

    SettingsRecord record_;
    SettingsRecord* saved_ = nullptr;
};

TEST_F(SettingsDefaultsTest, IntegerBooleanAndStringDefaults) {
    const std::pair<Setting, int32_t> ints[] = {
        {Setting::ZIV_enableSVP11WA, -1},
        {Setting::ZIV_maxDirectNamesDbaseSize, 1000},
        {Setting::ZIV_maxTextureUnits, 65535},
        {Setting::ZIV_indirectStateScratchBufferSize, 3145728},
        {Setting::ZIV_allocationReuseMaxListSize, 20971520},
        {Setting::ZIV_commandBufferUseLimit, -1},
        {Setting::ZIV_vsyncXol, 0},
        {Setting::ZIV_bboxExperimentRecordMode, 11},
        {Setting::ZIV_debugMessageLevel, 1},
        {Setting::ZIV_dumpShaderCompilationLogAndSource, 0},
    };
    for (auto [key, value] : ints) {
        EXPECT_EQ(GetIntSetting(key), value) << SettingsKeyTable()[static_cast<int>(key)].name;
    }
    const std::pair<Setting, bool> bools[] = {
        {Setting::ZIV_enableBTE, true},
        {Setting::ZIV_exclusiveMode, true},
        {Setting::ZIV_debugMessageCriticalPMQ, true},
        {Setting::ZIV_forcePrimary, false},
        {Setting::ZIV_nullHardware, false},
        {Setting::ZIV_perfThreadSpecificFunctions, false},
    };
    for (auto [key, value] : bools) {
        const char* name = SettingsKeyTable()[static_cast<int>(key)].name;
        EXPECT_EQ(GetBoolSetting(key), value) << name;
        // A boolean is one byte at the start of a slot whose other bytes are 0.
        const uint8_t* slot = record_.values + SettingOffset(key);
        EXPECT_EQ(slot[1] | slot[2] | slot[3], 0) << name;
    }
    EXPECT_STREQ(GetStringSetting(Setting::ZIV_bboxOptTraceFileName), "OGLbbox");
    EXPECT_STREQ(GetStringSetting(Setting::ZIV_debugMessageLogFileName), "OGLdpf.log");
    EXPECT_STREQ(GetStringSetting(Setting::ZIV_devTrcFileName), "OGLdev.trc");
    EXPECT_STREQ(GetStringSetting(Setting::ZIV_debugMessageExcludeFunctions), "");
}

TEST_F(SettingsDefaultsTest, EverySupportKeyDefaultsToOne) {
    const SettingsKeyRow* t = SettingsKeyTable();
    size_t ones = 0;
    for (size_t i = 0; i < SettingsKeyCount(); ++i) {
        if (std::strncmp(t[i].name, "ZIV_support_", 12) != 0) continue;
        EXPECT_EQ(GetIntSetting(static_cast<Setting>(i)), 1) << t[i].name;
        ++ones;
    }
    EXPECT_EQ(ones, 249u);
}

TEST_F(SettingsDefaultsTest, AccessorsWriteTheSlots) {
    SetIntSetting(Setting::ZIV_forceResolve, -7);
    SetBoolSetting(Setting::ZIV_bufferAppend, true);
    int32_t raw;
    std::memcpy(&raw, record_.values + SettingOffset(Setting::ZIV_forceResolve), 4);
    EXPECT_EQ(raw, -7);
    EXPECT_EQ(record_.values[SettingOffset(Setting::ZIV_bufferAppend)], 1);
    EXPECT_TRUE(GetBoolSetting(Setting::ZIV_bufferAppend));
}

TEST(FormatToFixedBuffer, LimitAndSize) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    // Limit within the buffer: formats into limit bytes.
    EXPECT_EQ(FormatToFixedBuffer(buffer, sizeof(buffer), 4, "%s", "abcdef"), 6);
    EXPECT_STREQ(buffer, "abc");
    EXPECT_EQ(buffer[4], 'x');
    // Limit beyond the buffer: formats into the buffer and terminates it.
    EXPECT_EQ(FormatToFixedBuffer(buffer, sizeof(buffer), 100, "%d-%s", 42, "abcdefgh"), 11);
    EXPECT_STREQ(buffer, "42-abcd");
}

}  // namespace
