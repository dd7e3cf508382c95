#include "dri/frame_buffer_configs.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "dri/settings.h"
#include "gl/texture/texture_format_records.h"

namespace {

class ConfigsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        LoadSettings();
        saved_ = *GetSettingsRecord();
    }
    void TearDown() override {
        SettingsRecord* record = GetSettingsRecord();
        BuiltinOperationTables* tables = record->builtinOperationTables;
        *record = saved_;
        record->builtinOperationTables = tables;
        unsetenv("vblank_mode");
    }

    static std::vector<ScreenConfig> Build() {
        std::vector<ScreenConfig> out;
        ScreenConfig** list = BuildScreenConfigList();
        for (ScreenConfig** it = list; it && *it; ++it) {
            out.push_back(**it);
            std::free(*it);
        }
        std::free(list);
        return out;
    }

    SettingsRecord saved_{};
};

TEST_F(ConfigsTest, TemplateTableHoldsFortyFiveRowsAndAnEndMarker) {
    const ConfigTemplateRow* rows = ConfigTemplates();
    for (int i = 0; i < kConfigTemplateCount; ++i) EXPECT_EQ(rows[i].marker, 1u) << i;
    EXPECT_EQ(rows[kConfigTemplateCount].marker, 2u);
    // A few rows in full: render type, double, sizes, depth, stencil, samples.
    const uint32_t* r3 = rows[3].config.fields;
    EXPECT_EQ(r3[kFieldRenderType], kRenderRgba);
    EXPECT_EQ(r3[kFieldDoubleBuffer], 1u);
    EXPECT_EQ(r3[kFieldRedSize], 5u);
    EXPECT_EQ(r3[kFieldAccumAlphaSize], 16u);
    EXPECT_EQ(r3[kFieldDepthSize], 24u);
    EXPECT_EQ(r3[kFieldStencilSize], 8u);
    EXPECT_EQ(r3[kFieldTransparentType], 0x8000u);
    EXPECT_EQ(r3[kFieldTransparentIndex], 0xFFFFFFFFu);
    EXPECT_EQ(r3[kFieldBindToTextureTargets], 7u);
    const uint32_t* r35 = rows[35].config.fields;
    EXPECT_EQ(r35[kFieldSampleBuffers], 1u);
    EXPECT_EQ(r35[kFieldSamples], 8u);
    EXPECT_EQ(r35[kFieldBindToTextureTargets], 0u);
    EXPECT_EQ(rows[44].config.fields[kFieldRenderType], kRenderPackedFloat);
    EXPECT_EQ(rows[36].config.fields[kFieldRenderType], kRenderFloat);
    // The duplicated rows are both offered.
    EXPECT_EQ(0, memcmp(&rows[15], &rows[16], sizeof(ConfigTemplateRow)));
    EXPECT_EQ(0, memcmp(&rows[21], &rows[22], sizeof(ConfigTemplateRow)));
}

TEST_F(ConfigsTest, FloatSettingsChooseTheOfferedRows) {
    struct Case {
        bool arbFloat, packedFloat, floatModes;
        size_t count;
        uint32_t lastRenderType;
    };
    const Case cases[] = {
        {true, true, false, 36, kRenderRgba},  // defaults
        {false, false, false, 36, kRenderRgba},
        {true, false, false, 36, kRenderRgba},  // float modes off
        {true, true, true, 45, kRenderPackedFloat},
        {true, false, true, 42, kRenderFloat},
        {false, true, true, 39, kRenderPackedFloat},
        {false, false, true, 36, kRenderRgba},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.arbFloat << c.packedFloat << c.floatModes);
        SetBoolSetting(Setting::ZIV_support_GLX_ARB_fbconfig_float, c.arbFloat);
        SetBoolSetting(Setting::ZIV_support_GLX_EXT_fbconfig_packed_float, c.packedFloat);
        SetBoolSetting(Setting::ZIV_oswmEnableFloatModes, c.floatModes);
        std::vector<ScreenConfig> configs = Build();
        ASSERT_EQ(configs.size(), c.count);
        EXPECT_EQ(configs.back().fields[kFieldRenderType], c.lastRenderType);
        // Order follows the template table.
        for (size_t i = 0; i < 36; ++i) {
            EXPECT_EQ(configs[i].fields[kFieldBufferSize],
                      ConfigTemplates()[i].config.fields[kFieldBufferSize]);
        }
    }
}

TEST_F(ConfigsTest, MasksFollowTheChannelPositions) {
    SetBoolSetting(Setting::ZIV_oswmEnableFloatModes, true);
    std::vector<ScreenConfig> configs = Build();
    ASSERT_EQ(configs.size(), 45u);
    struct Case {
        int row;
        uint32_t r, g, b, a;
    };
    const Case cases[] = {
        {0, 0xf800, 0x7e0, 0x1f, 0},
        {7, 0xff0000, 0xff00, 0xff, 0},
        {20, 0xff0000, 0xff00, 0xff, 0xff000000},
        {36, 0xffffffff, 0, 0xffffffff, 0},  // 128-bit float, no stencil
        {38, 0xffffffff, 0, 0xffffffff, 0},  // 128-bit float, stencil
        {39, 0, 0xffff0000, 0xffff, 0},      // 64-bit float, no stencil
        {41, 0xffff, 0xffff0000, 0, 0},      // 64-bit float, stencil
        {42, 0x7ff, 0x1ffc00, 0xffc00000, 0},
        {44, 0xffc00000, 0x1ffc00, 0x3ff, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        const uint32_t* f = configs[c.row].fields;
        EXPECT_EQ(f[kFieldRedMask], c.r);
        EXPECT_EQ(f[kFieldGreenMask], c.g);
        EXPECT_EQ(f[kFieldBlueMask], c.b);
        EXPECT_EQ(f[kFieldAlphaMask], c.a);
    }
}

TEST_F(ConfigsTest, AttributeAnswers) {
    SetBoolSetting(Setting::ZIV_oswmEnableFloatModes, true);
    std::vector<ScreenConfig> configs = Build();
    ASSERT_EQ(configs.size(), 45u);
    struct Case {
        int row;
        unsigned attribute;
        unsigned value;
    };
    const Case cases[] = {
        {3, 17, kRenderRgba},
        {3, 1, 16},
        {3, 3, 5},
        {3, 4, 6},
        {3, 9, 24},
        {3, 10, 8},
        {3, 11, 16},
        {3, 14, 16},
        {3, 20, 1},
        {3, 23, 0x8000},
        {3, 24, 0x8000},
        {3, 25, ~0u},
        {3, 30, 0xf800},
        {3, 43, 1},
        {3, 44, 0},
        {3, 46, 7},
        {12, 48, 0},
        {12, 44, 1},
        {12, 33, 0xff000000},
        {35, 15, 1},
        {35, 16, 8},
        {3, 29, 0},
        {36, 29, 1},
        {44, 29, 1},
        {3, 41, 0},
        {3, 42, 0},
        {3, 39, 0},
        {3, 19, 0},
        {3, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " attribute " << c.attribute);
        unsigned value = 12345;
        ASSERT_EQ(getConfigAttrib(&configs[c.row], c.attribute, &value), 1);
        EXPECT_EQ(value, c.value);
    }
    unsigned untouched = 77;
    for (unsigned attribute : {0u, 6u, 8u, 49u, 1000u}) {
        EXPECT_EQ(getConfigAttrib(&configs[0], attribute, &untouched), 0) << attribute;
    }
    EXPECT_EQ(untouched, 77u);

    // Index order matches the attribute table; beyond 45 nothing is written.
    const unsigned expectedOrder[] = {
        17, 1,  2,  3,  4,  5,  7,  9,  10, 11, 12, 13, 14, 15, 16, 18, 20, 21, 22, 23, 24, 25, 26,
        27, 28, 30, 31, 32, 33, 34, 35, 36, 37, 38, 40, 43, 44, 45, 46, 47, 48, 29, 41, 42, 39, 19};
    for (int i = 0; i < kConfigAttributeCount; ++i) {
        unsigned attribute = 0, value = 0, direct = 0;
        ASSERT_EQ(indexConfigAttrib(&configs[12], i, &attribute, &value), 1);
        EXPECT_EQ(attribute, expectedOrder[i]) << i;
        ASSERT_EQ(getConfigAttrib(&configs[12], attribute, &direct), 1);
        EXPECT_EQ(value, direct) << i;
    }
    unsigned attribute = 5, value = 6;
    EXPECT_EQ(indexConfigAttrib(&configs[12], 46, &attribute, &value), 0);
    EXPECT_EQ(indexConfigAttrib(&configs[12], -1, &attribute, &value), 0);
    EXPECT_EQ(attribute, 5u);
    EXPECT_EQ(value, 6u);
}

TEST_F(ConfigsTest, FramebufferFormats) {
    SetBoolSetting(Setting::ZIV_oswmEnableFloatModes, true);
    std::vector<ScreenConfig> configs = Build();
    ASSERT_EQ(configs.size(), 45u);
    struct Case {
        int row;
        int32_t colorBits;
        int32_t shifts[4];
        TextureFormatId color;  // 0: none
        uint32_t bufferMask;
        int32_t samples;
    };
    const Case cases[] = {
        {3, 16, {11, 5, 0, 0}, kFormatRgb565, 0x1803, 1},
        {7, 32, {16, 8, 0, 24}, kFormatBgr8, 0x1803, 1},
        {12, 32, {16, 8, 0, 24}, kFormatBgra8, 0x1, 1},
        {29, 32, {16, 8, 0, 24}, kFormatBgra8, 0x5803, 4},
        {36, 128, {64, 32, 0, 96}, kFormatRgba32F, 0x1, 1},
        {38, 128, {0, 32, 64, 96}, kFormatRgba32F, 0x1801, 1},
        {40, 64, {32, 16, 0, 48}, kFormatRgba16F, 0x801, 1},
        {41, 64, {0, 16, 32, 48}, kFormatRgba16F, 0x1801, 1},
        {42, 32, {0, 10, 22, 0}, kFormatR11G11B10F, 0x1, 1},
        {44, 32, {22, 10, 0, 0}, kFormatR11G11B10F, 0x1801, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        FramebufferFormat format{};
        MakeFramebufferFormat(&configs[c.row], &format, kDrawableKindWindow);
        const uint32_t* f = configs[c.row].fields;
        EXPECT_EQ(format.rgbaMode, 1);
        EXPECT_EQ(format.doubleBuffered, f[kFieldDoubleBuffer]);
        EXPECT_EQ(format.colorBits, c.colorBits);
        EXPECT_EQ(format.colorBitsCopy, c.colorBits);
        EXPECT_EQ(format.redShift, c.shifts[0]);
        EXPECT_EQ(format.greenShift, c.shifts[1]);
        EXPECT_EQ(format.blueShift, c.shifts[2]);
        EXPECT_EQ(format.alphaShift, c.shifts[3]);
        EXPECT_EQ(format.redMask, f[kFieldRedMask]);
        EXPECT_EQ(format.colorFormat, GetTextureFormatRecord(c.color));
        EXPECT_EQ(format.bufferMask, c.bufferMask);
        EXPECT_EQ(format.samples, c.samples);
        EXPECT_EQ(format.hasDepth, f[kFieldDepthSize] > 0);
        EXPECT_EQ(format.depthFormat,
                  f[kFieldDepthSize] ? GetTextureFormatRecord(kFormatDepth24) : nullptr);
        EXPECT_EQ(format.stencilFormat,
                  f[kFieldStencilSize] ? GetTextureFormatRecord(kFormatStencil8) : nullptr);
        EXPECT_EQ(format.hasAccum, f[kFieldAccumRedSize] > 0);
        EXPECT_EQ(format.srgbCapable, f[kFieldSrgbCapable]);
    }

    // Forcing single buffering turns a double-buffered config single.
    SetBoolSetting(Setting::ZIV_forceSingleBuffer, true);
    FramebufferFormat single{};
    MakeFramebufferFormat(&configs[3], &single, kDrawableKindWindow);
    EXPECT_EQ(single.doubleBuffered, 0);
    EXPECT_EQ(single.bufferMask, 0x1801u);

    // The surfaceless kind leaves everything but the kind at zero.
    FramebufferFormat surfaceless{};
    MakeFramebufferFormat(&configs[3], &surfaceless, kDrawableKindSurfaceless);
    FramebufferFormat expected{};
    expected.drawableKind = kDrawableKindSurfaceless;
    EXPECT_EQ(0, memcmp(&surfaceless, &expected, sizeof(expected)));
}

TEST_F(ConfigsTest, ConfigQueries) {
    unsigned char b = 0;
    float f = 0;
    int i = 0;
    EXPECT_EQ(configQueryb(nullptr, "anything", &b), 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(configQueryf(nullptr, "anything", &f), 0);
    EXPECT_EQ(f, 1.0f);
    EXPECT_EQ(configQueryi(nullptr, "vblank_mode_x", &i), 0);
    EXPECT_EQ(i, 1);
    struct Case {
        const char* env;  // null: unset
        int answer;
    };
    const Case cases[] = {{nullptr, 2}, {"3", 3}, {"0", 0}, {"7", 2}, {"-1", 2}, {"1", 1}};
    for (const Case& c : cases) {
        if (c.env) {
            setenv("vblank_mode", c.env, 1);
        } else {
            unsetenv("vblank_mode");
        }
        i = -5;
        EXPECT_EQ(configQueryi(nullptr, "vblank_mode", &i), 0);
        EXPECT_EQ(i, c.answer) << (c.env ? c.env : "unset");
    }
}

}  // namespace
