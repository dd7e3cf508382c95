#include "dri/context_request.h"

#include <gtest/gtest.h>

#include <memory>

#include "dri/frame_buffer_configs.h"
#include "dri/settings.h"
#include "dri/version_tables.h"
#include "gl/core/gl_context.h"

namespace {

TEST(VersionTableTest, RowsAndTexts) {
    int es = 0;
    for (int32_t kind = 0; kind < kVersionRowCount; ++kind) {
        ASSERT_NE(GetVersionRow(kind), nullptr);
        EXPECT_EQ(GetVersionRow(kind)->kind, kind);
        es += GetVersionRow(kind)->es;
    }
    EXPECT_EQ(es, 4);
    EXPECT_EQ(GetVersionRow(20), nullptr);
    EXPECT_EQ(GetVersionRow(-1), nullptr);
    EXPECT_STREQ(GetVersionRow(3)->text, "OpenGL ES-CM 1.1");
    EXPECT_STREQ(GetVersionRow(9)->text, "OpenGL ES 2.0 - Build 2.0.14753-qvor");
    EXPECT_STREQ(GetVersionRow(17)->text, "4.0.0 - Build 2.0.14753-qvor");
    EXPECT_EQ(GetVersionRow(19)->major, 4);
    EXPECT_EQ(GetVersionRow(19)->minor, 2);
}

TEST(ContextRequestTest, CheckRequestedVersion) {
    struct Case {
        int32_t major, minor, profile;
        bool forwardCompatible;
        int result;
        int32_t kind, storedProfile;
        uint8_t storedForward;
    };
    const Case cases[] = {
        {1, 1, kProfileEs1, true, kRequestOk, 3, kProfileEs1, 0},
        {2, 0, kProfileEs2, false, kRequestOk, 9, kProfileEs2, 0},
        {3, 0, kProfileEs2, false, kRequestOk, 12, kProfileEs2, 0},
        {3, 1, kProfileEs2, false, kRequestOk, 14, kProfileEs2, 0},
        {2, 1, kProfileCore, true, kRequestOk, 10, kProfileCompatibility, 0},
        {3, 0, kProfileCore, true, kRequestOk, 11, kProfileCompatibility, 1},
        {3, 1, kProfileCore, false, kRequestOk, 13, kProfileCompatibility, 0},
        {3, 2, kProfileCore, false, kRequestOk, 15, kProfileCore, 0},
        {3, 3, kProfileCore, false, kRequestOk, 16, kProfileCore, 0},
        {4, 0, kProfileCompatibility, false, kRequestOk, 17, kProfileCompatibility, 0},
        {4, 2, kProfileCore, true, kRequestOk, 19, kProfileCore, 1},
        {3, 3, 4, false, kRequestBadProfile, -1, 0, 0},
        {0, 0, kProfileCore, false, kRequestBadVersion, -1, 0, 0},
        {3, -1, kProfileCore, false, kRequestBadVersion, -1, 0, 0},
        {4, 3, kProfileCore, false, kRequestBadVersion, -1, 0, 0},
        {3, 3, kProfileEs2, false, kRequestBadVersion, -1, 0, 0},
        // An ES row of the other ES family.
        {2, 0, kProfileEs1, false, kRequestBadVersion, -1, 0, 0},
        {3, 0, kProfileEs1, false, kRequestBadVersion, -1, 0, 0},
        {1, 1, kProfileEs2, false, kRequestBadVersion, -1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << " p" << c.profile);
        ContextRequest request{};
        request.kind = -1;
        EXPECT_EQ(
            CheckRequestedVersion(&request, c.major, c.minor, c.profile, c.forwardCompatible, true),
            c.result);
        EXPECT_EQ(request.kind, c.kind);
        if (c.result != kRequestOk) continue;
        EXPECT_EQ(request.profile, c.storedProfile);
        EXPECT_EQ(request.forwardCompatible, c.storedForward);
        EXPECT_EQ(request.debug, 1);
    }
}

TEST(ContextRequestTest, DerivedFlagsAndStubDecision) {
    struct Case {
        int32_t major, minor, profile;
        bool forward;
        bool core32, compat32, deprecatedRemoved, es1, es, es2OrLater, es3OrLater, es31, stubs;
    };
    const Case cases[] = {
        {4, 0, kProfileCompatibility, false, 0, 1, 0, 0, 0, 0, 0, 0, 0},
        {3, 3, kProfileCore, false, 1, 0, 1, 0, 0, 0, 0, 0, 1},
        {3, 2, kProfileCore, false, 1, 0, 1, 0, 0, 0, 0, 0, 1},
        {3, 1, kProfileCore, false, 0, 0, 0, 0, 0, 0, 0, 0, 0},  // became compatibility
        {3, 0, kProfileCompatibility, true, 0, 0, 1, 0, 0, 0, 0, 0, 1},
        {1, 1, kProfileEs1, false, 0, 0, 0, 1, 1, 0, 0, 0, 0},
        {2, 0, kProfileEs2, false, 0, 0, 0, 0, 1, 1, 0, 0, 0},
        {3, 1, kProfileEs2, false, 0, 0, 0, 0, 1, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.major << "." << c.minor << " p" << c.profile);
        ContextRequest r{};
        ASSERT_EQ(CheckRequestedVersion(&r, c.major, c.minor, c.profile, c.forward, false), 0);
        EXPECT_EQ(r.core32OrLater, c.core32);
        EXPECT_EQ(r.compatibility32OrLater, c.compat32);
        EXPECT_EQ(r.deprecatedRemoved, c.deprecatedRemoved);
        EXPECT_EQ(r.es1, c.es1);
        EXPECT_EQ(r.es, c.es);
        EXPECT_EQ(r.es2OrLater, c.es2OrLater);
        EXPECT_EQ(r.es3OrLater, c.es3OrLater);
        EXPECT_EQ(r.es31, c.es31);
        EXPECT_EQ(NeedsInvalidOperationStubs(r), c.stubs);
    }

    ContextRequest def;
    InitDefaultContextRequest(&def);
    EXPECT_EQ(def.kind, kVersionRowGl40);
    EXPECT_EQ(def.profile, kProfileCompatibility);
    EXPECT_EQ(def.loseContextOnReset, 1);
    EXPECT_EQ(def.compatibility32OrLater, 1);
    EXPECT_TRUE(IsAcceptedRequestVersion(def));
    ContextRequest gl41{};
    ASSERT_EQ(CheckRequestedVersion(&gl41, 4, 1, kProfileCore, false, false), 0);
    EXPECT_FALSE(IsAcceptedRequestVersion(gl41));
    SetContextRobustness(&gl41, true, false);
    EXPECT_EQ(gl41.robustAccess, 1);
    EXPECT_EQ(gl41.loseContextOnReset, 0);
}

TEST(ContextRequestTest, VersionAndShadingLanguageTexts) {
    ContextRequest r{};
    ASSERT_EQ(CheckRequestedVersion(&r, 3, 2, kProfileCore, false, false), 0);
    EXPECT_STREQ(GetVersionString(r, 0), "3.2.0 - Build 2.0.14753-qvor");
    EXPECT_STREQ(GetVersionString(r, 10), "2.1.0 - Build 2.0.14753-qvor");  // override row
    EXPECT_EQ(GetVersionString(r, 20), nullptr);
    EXPECT_STREQ(GetShadingLanguageVersionString(r), "1.50 - Build 2.0.14753-qvor");
    EXPECT_EQ(GetShadingLanguageLevel(r), 4);

    struct Case {
        int32_t kind;
        const char* text;
        int32_t level;
    };
    const Case cases[] = {
        {3, "1.50 - Build 2.0.14753-qvor", 4},
        {8, "1.10 - Build 2.0.14753-qvor", 0},
        {9, "OpenGL ES GLSL ES 1.0 - Build 2.0.14753-qvor", 10},
        {12, "OpenGL ES GLSL ES 3.0 - Build 2.0.14753-qvor", 11},
        {16, "3.30 - Build 2.0.14753-qvor", 5},
        {17, "4.00 - Build 2.0.14753-qvor", 6},
        {19, "4.20 - Build 2.0.14753-qvor", 8},
        {25, "1.50 - Build 2.0.14753-qvor", 4},
    };
    for (const Case& c : cases) {
        r.kind = c.kind;
        EXPECT_STREQ(GetShadingLanguageVersionString(r), c.text) << c.kind;
        EXPECT_EQ(GetShadingLanguageLevel(r), c.level) << c.kind;
    }
}

TEST(ContextLimitsTest, LimitsFollowRequestSettingsAndFormat) {
    LoadSettings();
    auto context = std::make_unique<GLContext>();
    InitDefaultContextRequest(&context->request);
    FramebufferFormat format{};
    format.depthBits = 24;
    InitContextLimits(context.get(), &format);
    const ContextLimits& l = context->limits;
    EXPECT_EQ(l.maxTextureSize, 16384);
    EXPECT_EQ(l.maxTextureLevels, 15);
    EXPECT_EQ(l.max3DTextureSize, 2048);
    EXPECT_EQ(l.maxRenderbufferSize, 16384);
    EXPECT_STREQ(context->vendorString, "Quelt");
    EXPECT_STREQ(context->rendererString, "Unknown renderer");
    EXPECT_FLOAT_EQ(context->depthScale, 16777215.0f / 16777216.0f);
    EXPECT_FLOAT_EQ(l.inverseDepthScale, 16777216.0f / 16777215.0f);
    EXPECT_EQ(l.colorTableFormat, nullptr);  // no colour-table format exists
    EXPECT_EQ(l.arbProgramLimits[0], 1024u);
    EXPECT_EQ(l.arbProgramLimits[10], 1447u);
    EXPECT_EQ(l.arbProgramLimits[19], 256u);
    EXPECT_EQ(l.kindIndexPairs[5][0], 16);
    EXPECT_EQ(l.kindIndexPairs[5][1], 1);
    // Defaults: block 4,096, data block 256, optimisation count 0 -> 32, bbox 256,
    // concatenation 512 KiB.
    EXPECT_EQ(l.dlistBlockSize, 4096u);
    EXPECT_EQ(l.dlistOptVertexCount, 32u);
    EXPECT_EQ(l.dlistBboxVertexCount, 256u);
    EXPECT_EQ(l.concatBufferSize, 512u * 1024u);
    EXPECT_EQ(l.concatBufferVertexLimit, 12288u);

    SetIntSetting(Setting::ZIV_dispListBlockSize, 10);
    SetIntSetting(Setting::ZIV_dispListOptVertexCount, 1000);
    SetIntSetting(Setting::ZIV_drawArraysConcatBufferSize, 64);
    ASSERT_EQ(CheckRequestedVersion(&context->request, 3, 0, kProfileEs2, false, false), 0);
    format.depthBits = 0;
    InitContextLimits(context.get(), &format);
    EXPECT_EQ(l.dlistBlockSize, 256u);
    EXPECT_EQ(l.dlistBboxVertexCount, 1000u);
    EXPECT_EQ(l.concatBufferVertexLimit, 64u * 1024u / 16u);
    EXPECT_EQ(l.maxTextureSize, 8192);
    EXPECT_EQ(l.maxTextureLevels, 14);
    EXPECT_FLOAT_EQ(context->depthScale, 1.0f);
    SetIntSetting(Setting::ZIV_dispListBlockSize, 4096);
    SetIntSetting(Setting::ZIV_dispListOptVertexCount, 0);
    SetIntSetting(Setting::ZIV_drawArraysConcatBufferSize, 512);
}

}  // namespace
