// The path choice of pixel operations: a table of tokens, state and
// settings to path codes, and the trace lines on standard output.
#include "gl/pixel/paths/pixel_operation.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <tuple>

#include "dri/settings.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/render_surface.h"
#include "gl/pixel/convert/conversion_tables.h"
#include "gl/pixel/format_tokens.h"
#include "gl/pixel/paths/temporary_surface.h"
#include "gl/texture/surface_format_descriptors.h"
#include "gl/texture/texture_object.h"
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
        {"BGRA bytes: both viewed by the device", 88, 0, false, 0, kPathSimple},
        {"RGBA float: the copy kernel converts", 338, 0, false, 0, kPathSimple},
        {"colour map", 72, kTransferMapColor, false, 0, kPathUberShader},
        {"scale and bias", 72, kTransferColorScaleBias, false, 0, kPathUberShader},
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

// The depth/stencil draw gate: zoom, the fragment operations, the stencil
// write masks and the target surface each refuse on their own.
TEST_F(PixelOperationTest, DepthStencilDrawGate) {
    FramebufferAttachment target{};
    AttachmentImageRef ref{};
    struct Case {
        const char* what;
        std::function<void(GLContext*, FramebufferAttachment*)> change;
        bool allowed;
    };
    const auto enable = [](uint32_t bit) {
        return [bit](GLContext* c, FramebufferAttachment*) { c->glState.enables.word |= bit; };
    };
    const auto token = [](int32_t t) {
        return [t](GLContext*, FramebufferAttachment* a) { a->formatId = t; };
    };
    const Case cases[] = {
        {"stencil surface of its own", nullptr, true},
        {"zoom x 2", [](GLContext* c, FramebufferAttachment*) { c->pixelStore.transfer.zoomX = 2; },
         false},
        {"zoom y -1",
         [](GLContext* c, FramebufferAttachment*) { c->pixelStore.transfer.zoomY = -1; }, false},
        {"texturing",
         [](GLContext* c, FramebufferAttachment*) { c->glState.enables.anyTextureEnabled = 1; },
         false},
        {"colour sum", enable(kEnableColorSum), false},
        {"lighting with a separate specular colour",
         [](GLContext* c, FramebufferAttachment*) {
             c->glState.enables.word |= kEnableLighting;
             c->glState.lighting.model.colorControl = GL_SEPARATE_SPECULAR_COLOR;
         },
         false},
        {"lighting with a single colour", enable(kEnableLighting), true},
        {"alpha test", enable(kEnableAlphaTest), false},
        {"fog", enable(kEnableFog), false},
        {"scissor", enable(kEnableScissorTest), false},
        {"stencil test", enable(kEnableStencilTest), false},
        {"front write mask 0x0F",
         [](GLContext* c, FramebufferAttachment*) {
             c->glState.stencil.faces[kStencilFront].writeMask = 0x0F;
         },
         false},
        {"back face differs, its write mask 0x0F",
         [](GLContext* c, FramebufferAttachment*) {
             c->glState.stencil.faces[kStencilBack].writeMask = 0x0F;
         },
         false},
        {"back face differs in its function only",
         [](GLContext* c, FramebufferAttachment*) {
             c->glState.stencil.faces[kStencilBack].function = GL_NEVER;
         },
         true},
        {"two-sided: the active front's mask",
         [](GLContext* c, FramebufferAttachment*) {
             c->glState.enables.word |= kEnableStencilTwoSide;
             c->glState.stencil.faces[kStencilActiveFront].writeMask = 0x7F;
         },
         false},
        {"packed depth-stencil", token(kTokenDepth24StencilSecond), true},
        {"depth-stencil of the first layout", token(kTokenDepth24Stencil), false},
        {"float depth", token(kTokenDepthFloat), false},
        {"float depth with stencil", token(kTokenDepthFloatStencil), false},
        {"texture image attached",
         [&ref](GLContext*, FramebufferAttachment* a) { a->imageRef = &ref; }, false},
    };
    const ContextGLState freshState = context_->glState;
    const PixelTransferState freshTransfer = context_->pixelStore.transfer;
    for (const Case& c : cases) {
        context_->glState = freshState;
        context_->pixelStore.transfer = freshTransfer;
        context_->glState.stencil.maxValue = 0xFF;
        for (StencilFaceState& f : context_->glState.stencil.faces) f.writeMask = 0xFF;
        target = FramebufferAttachment{};
        target.formatId = static_cast<int32_t>(kTokenStencil8);
        if (c.change) c.change(context_.get(), &target);
        DrawPxOperation op(context_.get(), 0, 0, 4, 4, kFormatStencilIndex, kTypeUnsignedByte, 0,
                           AttachmentFormatToken(&target), &target);
        EXPECT_EQ(vokCanPixelOpsDrawDepthStencil(&op), c.allowed) << c.what;
    }
    context_->glState = freshState;
    context_->pixelStore.transfer = freshTransfer;
    // A 24-bit depth buffer without stencil bits takes depth images only;
    // with stencil testing on, nothing draws on the GPU.
    for (const auto& [formatIndex, stencilTest, allowed] :
         {std::tuple{kFormatDepthComponent, false, true},
          std::tuple{kFormatDepthComponent, true, false},
          std::tuple{kFormatDepthStencil, false, false},
          std::tuple{kFormatStencilIndex, false, false}}) {
        context_->glState = freshState;
        context_->glState.stencil.maxValue = 0xFF;
        for (StencilFaceState& f : context_->glState.stencil.faces) f.writeMask = 0xFF;
        if (stencilTest) context_->glState.enables.word |= kEnableStencilTest;
        target = FramebufferAttachment{};
        target.formatId = static_cast<int32_t>(kTokenDepth24Stencil);
        DrawPxOperation op(context_.get(), 0, 0, 4, 4, formatIndex, kTypeFloat, 0,
                           AttachmentFormatToken(&target), &target);
        EXPECT_EQ(vokCanPixelOpsDrawDepthStencil(&op), allowed)
            << formatIndex << " " << stencilTest;
    }
    context_->glState = freshState;
    // No attachment: nothing to draw into on the GPU.
    DrawPxOperation none(context_.get(), 0, 0, 4, 4, kFormatStencilIndex, kTypeUnsignedByte, 0,
                         kTokenStencil8, nullptr);
    EXPECT_FALSE(vokCanPixelOpsDrawDepthStencil(&none));
}

// Colour clamping of DrawPixels and ReadPixels by GL_CLAMP_FRAGMENT_COLOR and
// GL_CLAMP_READ_COLOR: fixed-point buffers clamp under GL_FIXED_ONLY, and
// only signed or float sources need the clamp body.
TEST_F(PixelOperationTest, ColorClampChecks) {
    struct Case {
        GLenum clamp;
        uint32_t type;
        bool active, needed;
    };
    const Case draws[] = {
        {GL_FALSE, kTypeFloat, false, false},    {GL_TRUE, kTypeFloat, false, false},
        {GL_FIXED_ONLY, kTypeFloat, true, true}, {GL_FIXED_ONLY, kTypeUnsignedByte, true, false},
        {GL_FIXED_ONLY, kTypeByte, true, true},  {GL_FALSE, kTypeByte, false, false},
    };
    for (const Case& c : draws) {
        context_->glState.colorClamp.fragmentClamp = c.clamp;
        DrawPxOperation op(context_.get(), 0, 0, 4, 4, kFormatRgba, c.type, 0, 317, nullptr);
        bool needed = false, floatSource = false, supported = false;
        op.CheckClamping(&needed, &floatSource, &supported);
        SCOPED_TRACE(testing::Message() << "clamp 0x" << std::hex << c.clamp << " type " << c.type);
        EXPECT_EQ(op.decisions[kDecisionClampingActive], c.active ? 1 : 0);
        EXPECT_EQ(needed, c.needed);
        EXPECT_EQ(supported, c.needed);
        EXPECT_EQ(op.selections[3], c.needed ? 27 : 26);
        const FormatTokenDescriptor* s = DescribeFormatToken(op.sourceToken);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(floatSource, c.needed && c.type == kTypeFloat && s->read.kernelClass == 0);
    }
    // A read of a fixed-point surface (none attached here is not float):
    // GL_TRUE and GL_FIXED_ONLY turn clamping on, and no clamp body is needed.
    for (GLenum clamp : {GLenum{GL_FALSE}, GLenum{GL_TRUE}, GLenum{GL_FIXED_ONLY}}) {
        context_->glState.colorClamp.readClamp = clamp;
        ReadPxOperation op(context_.get(), 0, 0, 4, 4, kFormatRgba, kTypeFloat, 0, nullptr);
        op.sourceToken = 317;
        bool needed = true, floatSource = true, supported = true;
        op.CheckClamping(&needed, &floatSource, &supported);
        EXPECT_EQ(op.decisions[kDecisionClampingActive], clamp != GL_FALSE ? 1 : 0) << clamp;
        EXPECT_FALSE(needed);
        EXPECT_EQ(op.selections[3], 26);
    }
}

// The attachment condition: a colour texture attachment of a face other
// than the first shows in the trace and keeps the GPU paths away.
TEST_F(PixelOperationTest, AttachmentConditionInTheTrace) {
    SetIntSetting(Setting::ZIV_gpuPixelOpsDebug, 1);
    for (uint32_t face : {0u, 2u}) {
        FramebufferAttachment a{};
        ASSERT_EQ(CreateRenderSurface(&a, kSurfaceColorTexture), 1);
        AttachmentImageRef ref{};
        ref.face = face;
        a.imageRef = &ref;
        DrawPxOperation op(context_.get(), 0, 0, 4, 4, kFormatRgba, kTypeUnsignedByte, 0, 88, &a);
        const auto [path, trace] = Choose(op);
        EXPECT_EQ(path, face != 0 ? kPathSoftware : kPathSimple);
        EXPECT_EQ(trace.substr(trace.size() - 3), face != 0 ? " Z\n" : "!z\n") << trace;
        EXPECT_EQ(op.decisions[kDecisionAttachment], face != 0 ? 1 : 0);
        FramebufferAttachment::ResetSurface(&a);
    }
}

// The texture choosers' refusals in their order, each with its reason line.
TEST_F(PixelOperationTest, TextureChooserRefusals) {
    SurfaceFormatDescriptor rgba8 = *StorageFormatRow(0);
    rgba8.formatToken = 317;
    rgba8.compressedFormat = 0;
    SurfaceFormatDescriptor bgra8 = rgba8;
    bgra8.formatToken = 318;
    SurfaceFormatDescriptor compressed = rgba8;
    compressed.formatToken = 400;
    compressed.compressedFormat = GL_COMPRESSED_RGBA;
    SetIntSetting(Setting::ZIV_gpuPixelOpsDebug, 1);
    struct Case {
        const char* what;
        int32_t targetIndex;
        const SurfaceFormatDescriptor* textureFormat;
        const SurfaceFormatDescriptor* imageFormat;
        uint32_t consistent, system;
        bool current;
        const char* upload;    // reason of the TexImg chooser, "" when it chooses
        const char* readBack;  // reason of the GetTex chooser
    };
    const Case cases[] = {
        {"2D", 1, &rgba8, &rgba8, 1, 1, true, "", ""},
        {"3D", 3, &rgba8, &rgba8, 1, 1, true, "", "__GL_TEXTURE_3D or CUBE_MAP"},
        {"cube map", 4, &rgba8, &rgba8, 1, 1, true, "", "__GL_TEXTURE_3D or CUBE_MAP"},
        {"buffer texture", 8, &rgba8, &rgba8, 1, 1, true, "UNSUPPORTED TARGET",
         "__GL_TEXTURE_3D or CUBE_MAP"},
        {"level not consistent", 1, &rgba8, &rgba8, 0, 1, true, "Inconsistent", "Inconsistent"},
        {"level held nowhere", 1, &rgba8, &rgba8, 1, 0, true, "Inconsistent", "Inconsistent"},
        {"no storage", 1, &rgba8, &rgba8, 1, 1, false, "mpTexture==NULL", "mpTexture==NULL"},
        {"compressed", 1, &compressed, &compressed, 1, 1, true, "COMPRESSED_FORMAT",
         "COMPRESSED_FORMAT"},
        {"newest format differs", 1, &bgra8, &rgba8, 1, 1, true, "Nonconsistent_Tokens", ""},
    };
    for (const Case& c : cases) {
        TextureObject texture{};
        TextureImage image{};
        texture.targetIndex = c.targetIndex;
        texture.format = c.textureFormat;
        texture.images[0][0] = &image;
        texture.faces[0].consistentLevels = c.consistent;
        texture.faces[0].systemLevels = c.system;
        image.format = c.imageFormat;
        image.currentImage = c.current ? &image.systemImage : nullptr;
        const std::string upload = c.upload;
        TexImgOperation up(context_.get(), 0, 0, 0, 4, 4, 1, kFormatRgba, kTypeUnsignedByte, 0, 0,
                           0, &texture, &image);
        const auto [upPath, upTrace] = Choose(up);
        const std::string upLine = "SWPath=WhichPxFuncToCall(TexImg,src=48 ,dst=" +
                                   (c.textureFormat == &bgra8   ? std::string("13e")
                                    : c.textureFormat == &rgba8 ? std::string("13d")
                                                                : std::string("190")) +
                                   ")--" + upload + "\n";
        if (upload.empty()) {
            EXPECT_EQ(upPath, kPathMemcpy) << c.what;
        } else if (upload == "Nonconsistent_Tokens") {
            EXPECT_EQ(upTrace, upLine + "  The nonconsistent texture tokens are: 0x13e != 0x13d\n")
                << c.what;
        } else {
            EXPECT_EQ(upTrace, upLine) << c.what;
        }
        const std::string readBack = c.readBack;
        GetTexOperation down(context_.get(), 4, 4, 1, kFormatRgba, kTypeUnsignedByte, 0, 0, 0,
                             &texture, &image);
        const auto [downPath, downTrace] = Choose(down);
        if (readBack.empty()) {
            EXPECT_EQ(downPath, kPathMemcpy) << c.what;
        } else {
            EXPECT_EQ(downPath, kPathSoftware) << c.what;
            EXPECT_NE(downTrace.find(")--" + readBack + "\n"), std::string::npos)
                << c.what << ": " << downTrace;
        }
    }
}

// "ZIV_gpuPixelOpsPreferedMode" 2 keeps plain copies out of textures (the
// device copies the layout it views); a read-back of the same layout still
// copies.
TEST_F(PixelOperationTest, PreferredModeKeepsCopiesOutOfTextures) {
    SurfaceFormatDescriptor rgba8 = *StorageFormatRow(0);
    rgba8.formatToken = 317;
    rgba8.compressedFormat = 0;
    TextureObject texture{};
    TextureImage image{};
    texture.targetIndex = 1;
    texture.format = &rgba8;
    texture.images[0][0] = &image;
    texture.faces[0].consistentLevels = texture.faces[0].systemLevels = 1;
    image.format = &rgba8;
    image.currentImage = &image.systemImage;
    for (int32_t mode : {0, 1, 2}) {
        SetIntSetting(Setting::ZIV_gpuPixelOpsPreferedMode, mode);
        TexImgOperation up(context_.get(), 0, 0, 0, 4, 4, 1, kFormatRgba, kTypeUnsignedByte, 0, 0,
                           0, &texture, &image);
        EXPECT_EQ(up.WhichPxFuncToCall(), mode == 2 ? kPathSimple : kPathMemcpy) << mode;
        GetTexOperation down(context_.get(), 4, 4, 1, kFormatRgba, kTypeUnsignedByte, 0, 0, 0,
                             &texture, &image);
        EXPECT_EQ(down.WhichPxFuncToCall(), kPathMemcpy) << mode;
    }
}

// A temporary surface whose storage cannot be made is no surface (the
// object freed again); destroying none does nothing.
TEST_F(PixelOperationTest, TemporarySurfaceWithoutStorageIsNull) {
    ASSERT_EQ(context_->device.device, nullptr);
    EXPECT_EQ(CreateTemporaryRenderSurface(context_.get(), 16, 16, StorageFormatRow(0)), nullptr);
    EXPECT_EQ(CreateTemporaryRenderSurface(context_.get(), 16, 16, nullptr), nullptr);
    DestroyTemporarySurface(context_.get(), nullptr);
}

}  // namespace
