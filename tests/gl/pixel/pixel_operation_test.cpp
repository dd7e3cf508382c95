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

// The transfer check by rule: applies, supported, the transfer body and
// the pixel-map surface format (-1: no maps).
TEST_F(PixelOperationTest, TransferCheckTable) {
    struct Case {
        const char* what;
        int32_t format, type;
        uint32_t destination, flags;
        int32_t shift;
        bool applies, supported;
        int32_t body, mapFormat;
    };
    const uint32_t mapColor = kTransferMapColor, shift = kTransferIndexShiftOffset,
                   scale = kTransferColorScaleBias;
    const Case cases[] = {
        {"none", kFormatRgba, kTypeUnsignedByte, 317, 0, 0, false, false, 24, -1},
        {"depth scale", kFormatRgba, kTypeUnsignedByte, 317, kTransferDepthScaleBias, 0, true, true,
         25, -1},
        {"map stencil shifted up", kFormatStencilIndex, kTypeUnsignedByte, 428,
         kTransferMapStencil | shift, 1, true, true, 84, 215},
        {"map stencil shifted down", kFormatStencilIndex, kTypeUnsignedByte, 428,
         kTransferMapStencil | shift, -1, true, true, 85, 215},
        {"map stencil", kFormatStencilIndex, kTypeUnsignedByte, 428, kTransferMapStencil, 0, true,
         true, 71, 215},
        {"stencil shift", kFormatStencilIndex, kTypeUnsignedByte, 428, shift, 2, true, true, 75,
         -1},
        {"float index to colour, shifted", kFormatColorIndex, kTypeFloat, 317, shift, 3, true, true,
         82, 0},
        {"index to colour, shifted down", kFormatColorIndex, kTypeUnsignedByte, 317, shift, 0, true,
         true, 81, 0},
        {"half index to colour", kFormatColorIndex, kTypeHalfFloat, 317, 0, 0, true, true, 73, 0},
        {"index to colour", kFormatColorIndex, kTypeUnsignedByte, 317, 0, 0, true, true, 74, 0},
        {"index to index, shift and map", kFormatColorIndex, kTypeUnsignedByte, 324,
         shift | mapColor, 1, true, false, 24, -1},
        {"index to index, shift", kFormatColorIndex, kTypeUnsignedByte, 324, shift, -2, true, true,
         77, -1},
        {"index to index, map", kFormatColorIndex, kTypeFloat, 324, mapColor, 0, true, true, 72,
         215},
        {"index to index", kFormatColorIndex, kTypeUnsignedByte, 324, 0, 0, true, false, 24, -1},
        {"scale and map", kFormatRgba, kTypeFloat, 317, scale | mapColor, 0, true, true, 79, 0},
        {"scale", kFormatRgba, kTypeFloat, 317, scale, 0, true, true, 25, -1},
        {"map colour", kFormatRgba, kTypeFloat, 317, mapColor, 0, true, true, 70, 0},
        {"integer source", 11, kTypeUnsignedByte, 374, scale, 0, false, false, 24, -1},
    };
    for (const Case& c : cases) {
        context_->pixelStore.transfer.transferFlags = c.flags;
        context_->pixelStore.transfer.indexShift = c.shift;
        DrawPxOperation op(context_.get(), 0, 0, 4, 4, c.format, c.type, 0, c.destination, nullptr);
        bool applies = true, supported = true;
        op.CheckTransferOps(&applies, &supported);
        EXPECT_EQ(applies, c.applies) << c.what;
        EXPECT_EQ(supported, c.supported) << c.what;
        EXPECT_EQ(op.selections[2], c.body) << c.what;
        EXPECT_EQ(op.needsPixelMap, c.mapFormat >= 0 ? 1 : 0) << c.what;
        if (c.mapFormat >= 0) {
            EXPECT_EQ(op.pixelMapSurfaceFormat, c.mapFormat) << c.what;
        }
    }
    // A transfer that applies unsupported is marked in the trace and keeps
    // the operation on the software path.
    context_->pixelStore.transfer.transferFlags = shift | mapColor;
    context_->pixelStore.transfer.indexShift = 1;
    SetIntSetting(Setting::ZIV_gpuPixelOpsDebug, 1);
    DrawPxOperation op(context_.get(), 0, 0, 4, 4, kFormatColorIndex, kTypeUnsignedByte, 0, 324,
                       nullptr);
    EXPECT_EQ(Choose(op), std::make_pair(kPathSoftware,
                                         std::string("SWPath=WhichPxFuncToCall(DrawPx,src=1  ,dst="
                                                     "144)--xx,!SRC,!DST,!cl,?TR,!sw,!1x1,!z\n")));
}

// Texture transfers out of an integer layout clamp by the two sides'
// signedness.
TEST_F(PixelOperationTest, IntegerTextureClamp) {
    struct Case {
        int32_t format, type;
        uint32_t destination;
        bool needed;
        int32_t body;
    } cases[] = {
        {11, kTypeUnsignedByte, 374, false, 26},  // identical layouts
        {11, kTypeUnsignedByte, 373, true, 98},   // unsigned into signed
        {11, kTypeByte, 374, true, 97},           // signed into unsigned
        {11, kTypeShort, 373, true, 99},          {11, kTypeUnsignedShort, 374, true, 96},
        {kFormatRgba, kTypeByte, 374, false, 26},  // not an integer source
    };
    for (const Case& c : cases) {
        TexImgOperation op(context_.get(), 0, 0, 0, 4, 4, 1, c.format, c.type, 0, 0, 0, nullptr,
                           nullptr);
        op.destinationToken = c.destination;
        bool needed = false, floatSource = true, supported = false;
        op.CheckClamping(&needed, &floatSource, &supported);
        EXPECT_EQ(needed, c.needed) << c.type << " " << c.destination;
        EXPECT_EQ(supported, c.needed);
        EXPECT_FALSE(floatSource);
        EXPECT_EQ(op.selections[3], c.body) << c.type << " " << c.destination;
        EXPECT_EQ(op.decisions[kDecisionClampingActive], c.needed ? 1 : 0);
    }
}

}  // namespace
