#include "dri/version_tables.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dri/settings.h"
#include "gl/core/screen_helper.h"
#include "os/platform_types.h"

namespace {

int Count(ExtensionApi api) {
    const uint8_t* table = GetApiExtensionTable(api);
    int n = 0;
    for (int i = 0; i < kExtensionCount; ++i) n += table[i];
    return n;
}

bool Enabled(ExtensionApi api, const char* name) {
    for (int i = 0; i < kExtensionCount; ++i) {
        if (std::strcmp(GetExtensionName(i), name) == 0) return GetApiExtensionTable(api)[i] != 0;
    }
    ADD_FAILURE() << "no extension " << name;
    return false;
}

ScreenHelper HelperFor(HardwareDescription* hardware, int coreFamily, bool astc) {
    *hardware = HardwareDescription{};
    hardware->platform.words[2] = hardware->platform.words[3] = coreFamily;
    hardware->features.Assign(42, 1, astc);
    ScreenHelper helper{};
    helper.hardware = hardware;
    return helper;
}

TEST(ExtensionTablesTest, NamesAndBuiltInTables) {
    EXPECT_STREQ(GetExtensionName(0), "GL_dummy");
    EXPECT_STREQ(GetExtensionName(1), "GL_EXT_blend_minmax");
    EXPECT_STREQ(GetExtensionName(129), "GL_ARB_compatibility");
    EXPECT_STREQ(GetExtensionName(232), "GL_KHR_texture_compression_astc_ldr");
    EXPECT_STREQ(GetExtensionName(235), "GL_EXT_debug_marker");
    EXPECT_EQ(GetExtensionName(236), nullptr);
    EXPECT_EQ(GetExtensionName(-1), nullptr);
    // Each extension has its "ZIV_support_" key, in table order.
    const SettingsKeyRow* rows = SettingsKeyTable();
    const int first = static_cast<int>(Setting::ZIV_support_GL_dummy);
    for (int i = 0; i < kExtensionCount; ++i) {
        EXPECT_EQ(std::string(rows[first + i].name),
                  std::string("ZIV_support_") + GetExtensionName(i));
    }

    EXPECT_EQ(Count(ExtensionApi::kDesktop), 166);
    EXPECT_EQ(Count(ExtensionApi::kEs1), 52);
    EXPECT_EQ(Count(ExtensionApi::kEs2), 68);
    for (ExtensionApi api : {ExtensionApi::kDesktop, ExtensionApi::kEs1, ExtensionApi::kEs2}) {
        EXPECT_EQ(GetApiExtensionTable(api)[0], 0);
    }
    EXPECT_FALSE(GetApiExtensionTable(ExtensionApi::kDesktop)[70]);
    EXPECT_TRUE(GetApiExtensionTable(ExtensionApi::kDesktop)[232]);
    EXPECT_TRUE(GetApiExtensionTable(ExtensionApi::kEs1)[234]);
    EXPECT_FALSE(GetApiExtensionTable(ExtensionApi::kEs1)[235]);
    EXPECT_TRUE(GetApiExtensionTable(ExtensionApi::kEs2)[235]);
}

// The tables only lose entries, so the narrowing steps are checked in one
// sequence.
TEST(ExtensionTablesTest, ScreenSetUpNarrowsTheTables) {
    LoadSettings();
    HardwareDescription hardware;

    // Core family 11 with ASTC: only the always-removed entries go.
    ScreenHelper helper = HelperFor(&hardware, 11, true);
    FillExtensionTables(&helper);
    EXPECT_EQ(Count(ExtensionApi::kDesktop), 166 - 4);  // 8, 65, 116, 142 (231 not offered)
    EXPECT_FALSE(Enabled(ExtensionApi::kDesktop, "GL_EXT_cull_vertex"));
    EXPECT_TRUE(Enabled(ExtensionApi::kDesktop, "GL_KHR_texture_compression_astc_ldr"));
    EXPECT_EQ(GetApiExtensionTable(ExtensionApi::kDesktop)[130],
              GetApiExtensionTable(ExtensionApi::kDesktop)[103]);

    // Core family 9 loses the compute-era entries.
    helper = HelperFor(&hardware, 9, true);
    EXPECT_TRUE(GetApiExtensionTable(ExtensionApi::kDesktop)[143]);
    FillExtensionTables(&helper);
    for (int i : {143, 144, 156, 160, 163}) {
        EXPECT_FALSE(GetApiExtensionTable(ExtensionApi::kDesktop)[i]) << i;
    }
    EXPECT_TRUE(GetApiExtensionTable(ExtensionApi::kDesktop)[108]);

    // Core family 12 loses 108; no ASTC feature loses 232 everywhere.
    helper = HelperFor(&hardware, 12, false);
    FillExtensionTables(&helper);
    for (ExtensionApi api : {ExtensionApi::kDesktop, ExtensionApi::kEs1, ExtensionApi::kEs2}) {
        EXPECT_FALSE(GetApiExtensionTable(api)[108]);
        EXPECT_FALSE(GetApiExtensionTable(api)[232]);
    }

    // A per-extension key removes one entry; a later screen cannot bring it back.
    SetBoolSetting(Setting::ZIV_support_GL_EXT_blend_minmax, false);
    FillExtensionTables(&helper);
    EXPECT_FALSE(GetApiExtensionTable(ExtensionApi::kEs2)[1]);
    SetBoolSetting(Setting::ZIV_support_GL_EXT_blend_minmax, true);
    FillExtensionTables(&helper);
    EXPECT_FALSE(GetApiExtensionTable(ExtensionApi::kEs2)[1]);
    EXPECT_TRUE(GetApiExtensionTable(ExtensionApi::kEs2)[16]);

    // "ZIV_supportExtensions" 0 clears every table.
    SetBoolSetting(Setting::ZIV_supportExtensions, false);
    FillExtensionTables(&helper);
    EXPECT_EQ(Count(ExtensionApi::kDesktop), 0);
    EXPECT_EQ(Count(ExtensionApi::kEs1), 0);
    EXPECT_EQ(Count(ExtensionApi::kEs2), 0);
    SetBoolSetting(Setting::ZIV_supportExtensions, true);
}

}  // namespace
