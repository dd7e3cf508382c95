// The path choice of pixel operations: a table of tokens, state and
// settings to path codes, and the trace lines on standard output.
#include "gl/pixel/paths/pixel_operation.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>

#include "dri/settings.h"
#include "gl/pixel/format_tokens.h"
#include "tests/gl/state/state_fixture.h"

namespace {

class PixelOperationTest : public StateSettersTest {
  protected:
    void TearDown() override {
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForReadPixels, false);
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForTexImage, false);
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForGetTexImage, false);
        SetIntSetting(Setting::ZIV_gpuPixelOpsDisableForSrcToken, 0);
        SetIntSetting(Setting::ZIV_gpuPixelOpsPreferedMode, 0);
        SetIntSetting(Setting::ZIV_gpuPixelOpsDebug, 0);
        StateSettersTest::TearDown();
    }
    // The path and what the choice printed.
    template <class Op>
    std::pair<int32_t, std::string> Choose(Op& op) {
        testing::internal::CaptureStdout();
        const int32_t path = static_cast<PixelOperation&>(op).WhichPxFuncToCall();
        return {path, testing::internal::GetCapturedStdout()};
    }
};

TEST_F(PixelOperationTest, ChooserTable) {
    struct Case {
        const char* what;
        uint32_t destination;  // DrawPx of RGBA / UNSIGNED_BYTE (token 72)
        uint32_t transferFlags;
        bool disable;
        int32_t disabledToken;
        int32_t path;
    };
    const Case cases[] = {
        {"identical layouts", 72, 0, false, 0, kPathMemcpy},
        {"RGBA 8 storage of the same bytes", 317, 0, false, 0, kPathMemcpy},
        {"8_8_8_8_REV words of the same bytes", 85, 0, false, 0, kPathMemcpy},
        {"BGRA bytes", 88, 0, false, 0, kPathSoftware},
        {"RGBA float", 338, 0, false, 0, kPathSoftware},
        {"colour map", 72, kTransferMapColor, false, 0, kPathSoftware},
        {"scale and bias", 72, kTransferColorScaleBias, false, 0, kPathSoftware},
        {"zoom alone changes no pixel", 72, kTransferPixelZoom, false, 0, kPathMemcpy},
        {"all disabled", 72, 0, true, 0, kPathSoftware},
        {"source token disabled", 72, 0, false, 72, kPathSoftware},
        {"other source token disabled", 72, 0, false, 71, kPathMemcpy},
        {"token past the tables", 429, 0, false, 0, kPathSoftware},
        {"no token", kNoToken, 0, false, 0, kPathSoftware},
    };
    for (const Case& c : cases) {
        context_->pixelStore.transfer.transferFlags = c.transferFlags;
        SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, c.disable);
        SetIntSetting(Setting::ZIV_gpuPixelOpsDisableForSrcToken, c.disabledToken);
        DrawPxOperation op(context_.get(), 0, 0, 4, 4, kFormatRgba, kTypeUnsignedByte, 0,
                           c.destination, nullptr);
        EXPECT_EQ(op.pathCode, kPathSoftware) << c.what;
        EXPECT_EQ(Choose(op).first, c.path) << c.what;
        EXPECT_EQ(op.pathCode, c.path) << c.what;
    }
    // Depth and stencil layouts never take the plain copy.
    DrawPxOperation depth(context_.get(), 0, 0, 4, 4, kFormatDepthComponent, kTypeFloat, 0, 297,
                          nullptr);
    EXPECT_EQ(Choose(depth).first, kPathSoftware);
    // ReadPixels with its own switch; a texture upload needs its texture.
    ReadPxOperation read(context_.get(), 0, 0, 1, 1, kFormatRgba, kTypeUnsignedByte, 0, nullptr);
    EXPECT_EQ(Choose(read).first, kPathSoftware);
    TexImgOperation upload(context_.get(), 0, 0, 0, 4, 4, 1, kFormatRgba, kTypeUnsignedByte, 0, 0,
                           0, nullptr, nullptr);
    EXPECT_EQ(upload.textureCopyCheck, 1);
    EXPECT_EQ(Choose(upload).first, kPathSoftware);
    GetTexOperation readBack(context_.get(), 4, 4, 1, kFormatRgba, kTypeUnsignedByte, 0, 0, 0,
                             nullptr, nullptr);
    EXPECT_EQ(Choose(readBack).first, kPathSoftware);
    CopyPxOperation copy(context_.get(), 0, 0, 4, 4, GL_DEPTH, nullptr);
    EXPECT_EQ(copy.destinationToken, 338u);
    EXPECT_EQ(Choose(copy).first, kPathSoftware);
}

TEST_F(PixelOperationTest, TraceLines) {
    DrawPxOperation op(context_.get(), 0, 0, 4, 4, kFormatRgba, kTypeUnsignedByte, 0, 72, nullptr);
    EXPECT_EQ(Choose(op).second, "");
    SetIntSetting(Setting::ZIV_gpuPixelOpsDebug, 1);
    EXPECT_EQ(Choose(op).second, "Memcpy=WhichPxFuncToCall(DrawPx,src=48 ,dst=48 )\n");
    SetIntSetting(Setting::ZIV_gpuPixelOpsDisableForSrcToken, 72);
    DrawPxOperation refused(context_.get(), 0, 0, 4, 4, kFormatRgba, kTypeUnsignedByte, 0, 72,
                            nullptr);
    EXPECT_EQ(Choose(refused).second,
              "SWPath=WhichPxFuncToCall(DrawPx,src=48 ,dst=48 )--GPU PxOps disabled for src "
              "token\n"
              "SWPath=WhichPxFuncToCall(DrawPx,src=48 ,dst=48 )--xx,!SRC,!DST,~CL,!tr,+sw,!1x1,"
              "!z\n");
    SetIntSetting(Setting::ZIV_gpuPixelOpsDisableForSrcToken, 0);
    // With every GPU path disabled the base prints nothing but the choosers
    // still print their line, all decision flags 0.
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, true);
    CopyPxOperation copy(context_.get(), 0, 0, 4, 4, GL_COLOR, nullptr);
    EXPECT_EQ(
        Choose(copy),
        std::make_pair(kPathSoftware,
                       std::string("SWPath=WhichPxFuncToCall(CopyPx,src=fff,dst=152)--xx,!SRC,"
                                   "!DST,~CL,!tr,+sw,!1x1,!z\n")));
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisable, false);
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForReadPixels, true);
    ReadPxOperation read(context_.get(), 0, 0, 2, 2, kFormatRgba, kTypeFloat, 0, nullptr);
    EXPECT_EQ(Choose(read), std::make_pair(kPathSoftware, std::string()));
    TexImgOperation upload(context_.get(), 0, 0, 0, 4, 4, 1, kFormatRgba, kTypeUnsignedByte, 0, 0,
                           0, nullptr, nullptr);
    EXPECT_EQ(Choose(upload).second,
              "SWPath=WhichPxFuncToCall(TexImg,src=48 ,dst=fff)--mpTexture and/or mpTexFace is a "
              "NULL\n");
    SetBoolSetting(Setting::ZIV_gpuPixelOpsDisableForGetTexImage, true);
    GetTexOperation readBack(context_.get(), 4, 4, 1, kFormatRgba, kTypeUnsignedByte, 0, 0, 0,
                             nullptr, nullptr);
    EXPECT_EQ(Choose(readBack).second,
              "SWPath=WhichPxFuncToCall(GetTex,src=fff,dst=48 )--Disable for GetTexImage\n");
}

}  // namespace
