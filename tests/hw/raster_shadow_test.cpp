// The rasteriser, viewport and scissor, stream-output and L3 shadow updates:
// the bit fields they write into the state shadow, their compare-before-write
// (no dirty group for an unchanged value) and the commands they lead to.
#include "hw/raster_shadow.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "dri/settings.h"
#include "gl/core/framebuffer.h"
#include "gl/core/gl_error.h"
#include "gl/draw/stream_output_operations.h"
#include "gl/state/state_queries.h"
#include "gl/texture/sampler_state.h"
#include "gl/texture/texture_object.h"
#include "hw/buffer_surface_state.h"
#include "hw/command_encoders.h"
#include "hw/l3_config.h"
#include "hw/stage_kernel.h"
#include "hw/stream_output_state.h"
#include "hw/texture_sampler_state.h"
#include "hw/viewport_scissor_shadow.h"
#include "tests/hw/hw_fixture.h"

namespace {

uint32_t Bits(uint32_t word, int low, int count) {
    return (word >> low) & ((1u << count) - 1);
}

class RasterShadowTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    HwStateShadow* S() { return Hw()->shadow; }
    // Clears every dirty group so that a call shows what it marks.
    void Clean() {
        Hw()->dirty = 0;
        Hw()->dirtyI = 0;
    }
    void TearDown() override {
        if (window_ != nullptr) {
            context_->drawFramebuffer = nullptr;
            DestroyFramebuffer(context_, window_);
            window_ = nullptr;
        }
        HwTest::TearDown();
    }
    // A window-system framebuffer (name 0) of that size as the draw one.
    Framebuffer* Window(int32_t width, int32_t height) {
        if (window_ == nullptr) window_ = CreateFramebuffer(context_, 0, nullptr);
        window_->width = width;
        window_->height = height;
        context_->drawFramebuffer = window_;
        return window_;
    }
    Framebuffer* window_ = nullptr;
};

TEST_F(RasterShadowTest, PointSizeFieldsByPointMode) {
    struct Case {
        uint8_t mode;
        float size, minimum, maximum;
        int32_t aliased;
        uint32_t width, low, high;
    };
    const Case cases[] = {
        {0, 3.0f, 0.5f, 300.0f, 3, 24, 8, 2040},  // aliased limits: 1.0 and 255.0
        {1, 2.5f, 0.5f, 30.0f, 2, 20, 8, 160},    // multisample: at most 20.0
        {2, 2.5f, 4.0f, 10.0f, 2, 24, 32, 80},    // smooth: the size + 0.5
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        context_->device.pointSmoothMode = c.mode;
        PointState& points = context_->glState.points;
        points.size = c.size;
        points.sizeMin = c.minimum;
        points.sizeMax = c.maximum;
        points.aliasedSize = c.aliased;
        UpdateHwPointSize(context_);
        EXPECT_EQ(Bits(S()->setup[3], 0, 11), c.width);
        EXPECT_EQ(Bits(S()->clip[3], 17, 11), c.low);
        EXPECT_EQ(Bits(S()->clip[3], 6, 11), c.high);
        Clean();
        UpdateHwPointSize(context_);
        EXPECT_EQ(Hw()->dirty, 0u);  // unchanged: nothing marked
    }
}

// The line mode follows the state: multisample lines while the draw
// framebuffer's multisampling is active (GL_LINE_SMOOTH ignored), smooth
// lines for GL_LINE_SMOOTH otherwise, else aliased ones.
TEST_F(RasterShadowTest, LineWidthAndAntialiasing) {
    struct Case {
        bool smooth, multisampled;
        float width;
        int32_t aliased;
        uint32_t mode, field, antialias;
    };
    const Case cases[] = {
        {false, false, 1.0f, 1, 0, 0, 0},    // an aliased width of 1 writes 0
        {false, false, 2.0f, 2, 0, 256, 0},  // 2.0 x 128
        {false, true, 20.0f, 20, 1, 1023, 0},
        {true, true, 2.0f, 2, 1, 256, 0},    // smooth ignored while multisampling
        {true, false, 2.0f, 2, 2, 384, 1},   // smooth lines are one wider
    };
    for (const Case& c : cases) {
        uint32_t& enables = context_->glState.enables.word;
        enables = c.smooth ? enables | kEnableLineSmooth : enables & ~kEnableLineSmooth;
        context_->framebufferState.multisampleActive = c.multisampled ? 1 : 0;
        context_->glState.lines.width = c.width;
        context_->glState.lines.aliasedWidth = c.aliased;
        Clean();
        UpdateHwLineWidth(context_);
        EXPECT_EQ(context_->device.lineSmoothMode, c.mode) << c.width;
        EXPECT_EQ(Bits(S()->setup[2], 18, 10), c.field) << c.width;
        EXPECT_EQ(Bits(S()->setup[2], 31, 1), c.antialias);
        EXPECT_NE(Hw()->dirty & kHwDirtySetup, 0u);
    }
    context_->framebufferState.multisampleActive = 0;
}

// A new context uses GL's initial convention, the last vertex, in what it
// reports and in the selects the hardware starts with.
TEST_F(RasterShadowTest, ANewContextProvokesWithTheLastVertex) {
    GLint convention = 0;
    gl::glGetIntegerv(GL_PROVOKING_VERTEX, &convention);
    EXPECT_EQ(convention, GL_LAST_VERTEX_CONVENTION);
    EXPECT_EQ(context_->draw.provokingVertex, 1u);
    EXPECT_EQ(Bits(S()->clip[2], 4, 2), 2u);
    EXPECT_EQ(Bits(S()->clip[2], 2, 2), 1u);
    EXPECT_EQ(Bits(S()->clip[2], 0, 2), 2u);
    EXPECT_EQ(Bits(S()->setup[3], 29, 2), 2u);
    EXPECT_EQ(Bits(S()->setup[3], 27, 2), 1u);
    EXPECT_EQ(Bits(S()->setup[3], 25, 2), 2u);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RasterShadowTest, ProvokingVertexSelects) {
    // Strips and lists, lines, fans per convention.
    const uint32_t expected[2][3] = {{0, 0, 1}, {2, 1, 2}};
    for (uint32_t convention = 0; convention < 2; ++convention) {
        Clean();
        EXPECT_EQ(SetHwProvokingVertex(context_, convention), 1);
        const uint32_t* e = expected[convention];
        EXPECT_EQ(Bits(S()->clip[2], 4, 2), e[0]);
        EXPECT_EQ(Bits(S()->clip[2], 2, 2), e[1]);
        EXPECT_EQ(Bits(S()->clip[2], 0, 2), e[2]);
        EXPECT_EQ(Bits(S()->setup[3], 29, 2), e[0]);
        EXPECT_EQ(Bits(S()->setup[3], 27, 2), e[1]);
        EXPECT_EQ(Bits(S()->setup[3], 25, 2), e[2]);
        EXPECT_EQ(Hw()->dirty & (kHwDirtyClip | kHwDirtySetup), kHwDirtyClip | kHwDirtySetup);
    }
    const uint32_t clip = S()->clip[2];
    Clean();
    EXPECT_EQ(SetHwProvokingVertex(context_, 2), 0);
    EXPECT_EQ(S()->clip[2], clip);
    EXPECT_EQ(Hw()->dirty, 0u);

    // glProvokingVertex keeps the convention only when the hardware took it.
    gl::glProvokingVertex(GL_LAST_VERTEX_CONVENTION);
    EXPECT_EQ(context_->draw.provokingVertex, 1u);
    gl::glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    EXPECT_EQ(context_->draw.provokingVertex, 0u);
    EXPECT_EQ(Bits(S()->clip[2], 0, 2), 1u);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(RasterShadowTest, SampleCoverageAndMask) {
    ContextGLState& gl = context_->glState;
    context_->framebufferState.sampleCount = 4;
    context_->framebufferState.multisampleActive = 1;
    gl.multisample.coverageValue = 0.5f;
    gl.multisample.coverageInvert = 0;
    gl.enables.multisample = kMultisampleEnable | kSampleCoverage;
    UpdateHwSampleMask(context_);
    EXPECT_EQ(gl.multisample.coverageMask, 0b0011);
    EXPECT_EQ(S()->sampleMask[1], 0b0011u);
    gl.multisample.coverageInvert = 1;
    UpdateHwSampleMask(context_);
    EXPECT_EQ(static_cast<uint32_t>(gl.multisample.coverageMask), 0xFFFFFFFCu);
    EXPECT_EQ(S()->sampleMask[1], 0b1100u);
    gl.enables.multisample = kMultisampleEnable | kSampleMask;
    gl.multisample.sampleMask = 0b0110;
    UpdateHwSampleMask(context_);
    EXPECT_EQ(S()->sampleMask[1], 0b0110u);
    // Without multisampling every sample is written.
    gl.enables.multisample = 0;
    UpdateHwSampleMask(context_);
    EXPECT_EQ(S()->sampleMask[1], 255u);
    Clean();
    UpdateHwSampleMask(context_);
    EXPECT_EQ(Hw()->dirty & kHwDirtySampleMask, 0u);

    gl.enables.multisample = kMultisampleEnable;
    UpdateHwMultisampleRasterMode(context_);
    EXPECT_EQ(Bits(S()->setup[2], 8, 2), 3u);
    EXPECT_EQ(Bits(S()->windower[1], 0, 2), 3u);
    context_->framebufferState.multisampleActive = 0;
    UpdateHwMultisampleRasterMode(context_);
    EXPECT_EQ(Bits(S()->setup[2], 8, 2), 0u);
    EXPECT_EQ(Bits(S()->windower[1], 0, 2), 0u);
}

TEST_F(RasterShadowTest, StippleOffsetOfTheWindowAndPointSpriteOrigin) {
    Window(64, 37);
    context_->glState.polygon.stipple[0] = 0x80000001;
    UpdateHwPolygonStipple(context_);
    EXPECT_EQ(S()->polygonStippleOffset[1], 27u);
    EXPECT_EQ(S()->polygonStipple[32], 0x80000001u);  // GL row 0 is the bottom

    ContextGLState& gl = context_->glState;
    gl.enables.word |= kEnablePointSprite;
    gl.textures.env[0].coordReplace = 1;
    gl.textures.env[2].coordReplace = 1;
    gl.points.spriteOrigin = 1;
    UpdateHwPointSpriteState(context_);
    EXPECT_EQ(Hw()->coordReplaceMask, 0x105u);
    EXPECT_EQ(Bits(S()->attributeSetup[1], 20, 1), 1u);
    gl.enables.word &= ~kEnablePointSprite;
    context_->device.pointSmoothMode = 0;
    UpdateHwPointSpriteState(context_);
    EXPECT_EQ(Hw()->coordReplaceMask, 0u);
    EXPECT_EQ(Bits(S()->attributeSetup[1], 20, 1), 1u);  // the origin is left alone
}

// The override mask names the fragment inputs, in register order, that
// hold the texture coordinate sets of units replacing their coordinates;
// the attribute-setup entries keep the sprite origin bit.
TEST_F(RasterShadowTest, PointSpritesOverrideTheInputsOfReplacingUnits) {
    StageKernel fragment{};
    fragment.info.ioRegistersKnown = 1;
    StageKernel* const saved = Hw()->fragmentKernel;
    Hw()->fragmentKernel = &fragment;
    ContextGLState& gl = context_->glState;
    gl.textures.env[0].coordReplace = 1;
    gl.textures.env[2].coordReplace = 1;
    gl.textures.env[5].coordReplace = 1;
    gl.points.spriteOrigin = 1;
    const struct {
        const char* what;
        uint32_t registers;
        uint32_t texCoords;  // registers 7 + k + shift holding set k
        int32_t shift;
        uint32_t mask;
    } cases[] = {
        // Colour 2, texture coordinates 0, 1, 2 at 7, 8, 9 and 5 at 12.
        {"fixed-function registers", 0x1384, 0x1380, 0, 0b11010},
        // A kernel whose registers 7 and 8 hold other inputs.
        {"other inputs in those registers", 0x1384, 0x1200, 0, 0b11000},
        {"no texture coordinates", 0x1384, 0, 0, 0},
        // A varying at 0, then sets 0 to 5 from register 1 (shift -6).
        {"sets from register 1", 0x7F, 0x7E, -6, 0b1001010},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fragment.info.inputRegisterMask = c.registers;
        fragment.info.inputCount = static_cast<uint32_t>(std::popcount(c.registers));
        fragment.info.texCoordInputMask = c.texCoords;
        fragment.info.texCoordRegisterShift = c.shift;
        gl.enables.word &= ~kEnablePointSprite;
        UpdateHwPointSpriteState(context_);
        EXPECT_EQ(Hw()->fragmentInputOverrideMask, 0u);  // sprites off
        gl.enables.word |= kEnablePointSprite;
        Clean();
        UpdateHwPointSpriteState(context_);
        EXPECT_EQ(Hw()->fragmentInputOverrideMask, c.mask);
        if (c.mask != 0) {
            EXPECT_NE(Hw()->dirty & kHwDirtyAttributeSetup, 0u);
        }
        const uint32_t origin = Bits(S()->attributeSetup[1], 20, 1);
        EXPECT_EQ(origin, 1u);
        HwContext::BuildAttributeSetupEntries(Hw(), context_);
        EXPECT_EQ(Bits(S()->attributeSetup[1], 20, 1), origin);
        EXPECT_EQ(Bits(S()->attributeSetup[1], 22, 6), fragment.info.inputCount);
    }
    // A kernel whose registers are not known names no input.
    fragment.info.ioRegistersKnown = 0;
    HwContext::UpdateFragmentInputOverrideMask(Hw(), context_);
    EXPECT_EQ(Hw()->fragmentInputOverrideMask, 0u);
    Hw()->fragmentKernel = saved;
}

TEST_F(RasterShadowTest, DepthOffsetEnablesWithTheDevicesSynchronisation) {
    context_->device.batch.features.depthOffsetSync = 1;
    Hw()->polygonOffsetFill = 1;
    Mark();
    UpdateHwDepthOffsetEnables(context_);
    // The fill enable offsets solid faces alone (bit 9).
    EXPECT_EQ(Bits(S()->setup[1], 7, 3), 4u);
    const DecodedBatch written = Written();
    ASSERT_EQ(written.Count("pipeline-sync"), 1u) << written.Summary();
    EXPECT_EQ((*written.Find("pipeline-sync"))[1], 0x01100002u);
    Mark();
    UpdateHwDepthOffsetEnables(context_);  // unchanged: no command
    EXPECT_EQ(Written().commands.size(), 0u);
    // GL_POLYGON_OFFSET_LINE and GL_POLYGON_OFFSET_POINT: bits 8 and 7.
    uint32_t& word = context_->glState.enables.word;
    word |= kEnablePolygonOffsetLine;
    UpdateHwDepthOffsetEnables(context_);
    EXPECT_EQ(Bits(S()->setup[1], 7, 3), 6u);
    Hw()->polygonOffsetFill = 0;
    word = (word & ~kEnablePolygonOffsetLine) | kEnablePolygonOffsetPoint;
    UpdateHwDepthOffsetEnables(context_);
    EXPECT_EQ(Bits(S()->setup[1], 7, 3), 1u);
}

TEST_F(RasterShadowTest, WindowViewportScissorAndGuardBand) {
    Framebuffer* window = Window(640, 480);
    ViewportState& v = context_->glState.viewports;
    v.count = 1;
    v.entries[0] = ViewportEntry{0, 0, 640, 480, 0, 1};
    context_->glState.enables.scissorEnables = 0;
    UpdateHwScissorState(context_);
    UpdateHwViewportTransform(context_);
    EXPECT_EQ(S()->scissors[0][0], 0u);
    EXPECT_EQ(S()->scissors[0][1], (479u << 16) | 639u);
    EXPECT_EQ(S()->drawingRectangle[1], 0u);
    EXPECT_EQ(S()->drawingRectangle[2], (479u << 16) | 639u);
    const float* m = S()->clipViewports[0];
    EXPECT_FLOAT_EQ(m[0], 320.0f);
    EXPECT_FLOAT_EQ(m[1], -240.0f);
    EXPECT_FLOAT_EQ(m[3], 320.0f);
    EXPECT_FLOAT_EQ(m[4], 240.0f);
    EXPECT_FLOAT_EQ(m[8], (-32768.0f - 320.0f) / 320.0f);
    EXPECT_FLOAT_EQ(m[9], (32768.0f - 320.0f) / 320.0f);
    EXPECT_FLOAT_EQ(m[10], (32768.0f - 240.0f) / -240.0f);

    // Nothing changed: nothing is marked.
    Clean();
    UpdateHwScissorState(context_);
    UpdateHwViewportTransform(context_);
    EXPECT_EQ(Hw()->dirty & (kHwDirtyScissors | kHwDirtyDrawingRectangle | kHwDirtyViewports), 0u);
    // A resize recomputes the transform of unchanged viewports.
    window->height = 400;
    UpdateHwViewportTransform(context_);
    EXPECT_NE(Hw()->dirty & kHwDirtyViewports, 0u);

    // A scissor box outside the drawable: the empty entry, an empty union.
    window->height = 480;
    context_->glState.enables.scissorEnables = 1;
    context_->glState.scissors[0][0] = 700;
    context_->glState.scissors[0][1] = 0;
    context_->glState.scissors[0][2] = 10;
    context_->glState.scissors[0][3] = 10;
    UpdateHwScissorState(context_);
    EXPECT_EQ(S()->scissors[0][0], (1u << 16) | 1u);
    EXPECT_EQ(S()->scissors[0][1], 0u);
    EXPECT_EQ(S()->drawingRectangle[1], 0u);
    EXPECT_EQ(S()->drawingRectangle[2], 0u);

    // Two viewports over the lower and the upper half cover the whole height.
    context_->glState.enables.scissorEnables = 0;
    v.count = 2;
    v.entries[0] = ViewportEntry{0, 0, 640, 240, 0, 1};
    v.entries[1] = ViewportEntry{0, 240, 640, 240, 0, 1};
    UpdateHwScissorState(context_);
    EXPECT_EQ(S()->scissors[0][0], 240u << 16);  // the lower half is at the bottom rows
    EXPECT_EQ(S()->scissors[1][1], (239u << 16) | 639u);
    EXPECT_EQ(S()->drawingRectangle[1], 0u);
    EXPECT_EQ(S()->drawingRectangle[2], (479u << 16) | 639u);

    // A viewport of width 0 has no guard band.
    v.entries[1].width = 0;
    UpdateHwViewportTransform(context_);
    for (int i = 8; i < 12; ++i) EXPECT_EQ(S()->clipViewports[1][i], 0.0f);
}

TEST_F(RasterShadowTest, StreamOutputEnablesAndDeclarations) {
    for (int i = 0; i < 2; ++i) {
        Clean();
        EnableHwStreamOutput(context_);
        EXPECT_EQ(Bits(S()->streamOutput[1], 31, 1), 1u);
        EXPECT_NE(Hw()->dirty & kHwDirtyStreamOutput, 0u);
        EXPECT_NE(Hw()->dirtyI & kHwDirtyStreamOutputEnable, 0u);
    }
    DisableHwStreamOutput(context_);
    EXPECT_EQ(Bits(S()->streamOutput[1], 31, 1), 0u);

    const uint32_t entries[4] = {2, 0, 0, 0};
    const uint32_t pitches[2] = {12, 8};
    Clean();
    SetStreamOutputDeclarationHeader(context_, entries, 2, 2, pitches);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[0], 0, 9), 5u);
    EXPECT_EQ(S()->streamOutputDeclarations[2], 2u);
    EXPECT_EQ(Bits(S()->streamOutput[1], 8, 4), 3u);
    EXPECT_EQ(Bits(S()->streamOutputBuffers[1][1], 0, 12), 8u);
    EXPECT_EQ(Hw()->dirtyI & (3u << 3), 3u << 3);  // buffer packets 0 and 1
    // Register 62 with the register-offset flag wraps to 0.
    SetStreamOutputDeclarationEntry(context_, 1, 1, 62, 0x7, 0, false, true);
    const uint32_t declaration = S()->streamOutputDeclarations[3 + 2];
    EXPECT_EQ(Bits(declaration, 12, 2), 1u);
    EXPECT_EQ(Bits(declaration, 4, 6), 0u);
    EXPECT_EQ(Bits(declaration, 0, 4), 7u);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[1], 0, 4), 2u);  // stream 0 selects buffer 1
    // A hole in stream 3.
    SetStreamOutputDeclarationEntry(context_, 0, 2, 5, 0xF, 3, true, false);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[4], 16, 16),
              (2u << 12) | (1u << 11) | (5u << 4) | 0xF);

    // The query layout: four buffers of pitch 4, none enabled.
    SetHwStreamOutputForQueries(context_);
    EXPECT_EQ(Bits(S()->streamOutput[1], 8, 4), 0u);
    for (int b = 0; b < 4; ++b) {
        EXPECT_EQ(Bits(S()->streamOutputBuffers[b][1], 0, 12), 4u);
        EXPECT_EQ(Bits(S()->streamOutputBuffers[b][1], 29, 2), static_cast<uint32_t>(b));
    }
    EXPECT_EQ(S()->streamOutputDeclarations[1], 0x8421u);
    EXPECT_EQ(S()->streamOutputDeclarations[2], 0x01010101u);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[3], 0, 16), 1u);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[4], 16, 16), (3u << 12) | 1u);
    EXPECT_EQ(context_->streamOutputDeclarationStale, 1);

    // A device that leads with its own entry counts it and shifts the rest.
    context_->device.batch.features.leadingDeclaration = 1;
    const uint32_t one[4] = {1, 1, 1, 1};
    const uint32_t pitch[1] = {16};
    SetStreamOutputDeclarationHeader(context_, one, 1, 1, pitch);
    EXPECT_EQ(S()->streamOutputDeclarations[2], 0x02020202u);
    SetStreamOutputDeclarationEntry(context_, 0, 0, 4, 0xF, 0, false, false);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[5], 0, 16), (4u << 4) | 0xF);
    // 128 one-component declarations still fit behind the leading entry.
    const uint32_t full[4] = {128, 0, 0, 0};
    SetStreamOutputDeclarationHeader(context_, full, 128, 1, pitch);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[2], 0, 8), 129u);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[0], 0, 9), 257u);
    SetStreamOutputDeclarationEntry(context_, 127, 0, 9, 0x1, 0, false, false);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[3 + 2 * 128], 0, 16), (9u << 4) | 0x1);

    // The feedback layout: one buffer of 16 bytes per output.
    context_->device.batch.features.leadingDeclaration = 0;
    SetFeedbackStreamOutputLayout(context_, 3);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[2], 0, 8), 3u);
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[0], 0, 9), 7u);
    EXPECT_EQ(Bits(S()->streamOutputBuffers[0][1], 0, 12), 48u);
    EXPECT_EQ(Bits(S()->streamOutput[1], 8, 4), 1u);
}

TEST_F(RasterShadowTest, TransformFeedbackCallsReachTheStreamOutputShadow) {
    // The calls transform feedback makes land in this shadow by default.
    const uint32_t entries[4] = {1, 0, 0, 0};
    const uint32_t pitches[1] = {16};
    XfbSetDeclarationHeader(context_, entries, 1, 1, pitches);
    EXPECT_EQ(Bits(S()->streamOutputBuffers[0][1], 0, 12), 16u);
    XfbSetDeclarationEntry(context_, 0, 0, 3, 0xF, 0, 0, 1);  // register 3 + 2
    EXPECT_EQ(Bits(S()->streamOutputDeclarations[3], 0, 16), (5u << 4) | 0xF);
    XfbEnableStreamOutput(context_);
    EXPECT_EQ(Bits(S()->streamOutput[1], 31, 1), 1u);
    Hw()->dirtyI = 0;
    XfbMarkStreamOutputBufferDirty(context_, 2);
    XfbMarkStreamOutputBufferDirty(context_, 4);  // no such buffer: nothing
    EXPECT_EQ(Hw()->dirtyI, uint64_t{1} << 5);
    XfbDisableStreamOutput(context_);
    EXPECT_EQ(Bits(S()->streamOutput[1], 31, 1), 0u);
}

TEST_F(RasterShadowTest, L3IndexIsComparedAndItsRegisterLoadsDecode) {
    SetHwL3ConfigIndex(context_, 5);
    EXPECT_EQ(S()->l3ConfigIndex, 5);
    EXPECT_NE(Hw()->dirtyI & kHwDirtyL3Config, 0u);
    Clean();
    SetHwL3ConfigIndex(context_, 5);
    EXPECT_EQ(Hw()->dirtyI & kHwDirtyL3Config, 0u);

    SetHwL3ConfigIndex(context_, 6);
    Mark();
    Draw3();
    const DecodedBatch written = Written();
    std::vector<std::pair<uint32_t, uint32_t>> loads;
    for (const BatchCommand& c : written.commands) {
        if (std::string(c.name) == "register-immediate") loads.push_back({c[1], c[2]});
    }
    // Row 6: 0xB020 = 0x00000040 (bits 26:21 clear: bit 24 of 0xB010 set).
    const std::vector<std::pair<uint32_t, uint32_t>> expected = {
        {0xB010, 0x01730000}, {0xB020, 0x00000040}, {0xB024, 0x00080020}};
    EXPECT_NE(std::search(loads.begin(), loads.end(), expected.begin(), expected.end()),
              loads.end())
        << written.Summary();
}

TEST(L3ConfigTableTest, CountAndRows) {
    EXPECT_EQ(kL3ConfigCount, 29);
    EXPECT_EQ(L3Config(0).reg0xB020, 0x02000040u);
    EXPECT_EQ(L3Config(15).reg0xB024, 0x00040810u);
    EXPECT_EQ(L3Config(28).reg0xB020, 0x02020011u);
    EXPECT_EQ(L3FirstRegisterValue(15, false), 0x00730000u);  // 0x01000021: bits 26:21 set
    EXPECT_EQ(L3FirstRegisterValue(0, true), 0x00E20000u);
}

class SamplerStateTest : public RasterShadowTest {
  protected:
    void TearDown() override {
        SetIntSetting(Setting::ZIV_maxAnisotropy, 0);
        SetBoolSetting(Setting::ZIV_enableOverrideLODBias, false);
        RasterShadowTest::TearDown();
    }
    // Builds for a 2D texture (target kind 1) unless told otherwise.
    void Build(const SamplerState& sampler, int kind = 1) {
        texture_.targetIndex = kind;
        texture_.samplerRebuild = 1;
        BuildSamplerState(context_, &texture_, &sampler, 0, state_, border_);
        EXPECT_EQ(texture_.samplerRebuild, 0);
    }
    static SamplerState Nearest() {
        SamplerState s{};
        s.minFilter = 0;
        s.magFilter = 0;
        s.maxLod = 1000.0f;
        s.minLod = -1000.0f;
        s.maxAnisotropy = 1.0f;
        return s;
    }
    TextureObject texture_{};
    uint32_t state_[4] = {};
    uint32_t border_[4] = {};
};

TEST_F(SamplerStateTest, FiltersRoundingAndAnisotropy) {
    SamplerState s = Nearest();
    Build(s);
    EXPECT_EQ(Bits(state_[3], 13, 6), 0u);  // no address rounding
    EXPECT_EQ(Bits(state_[0], 31, 1), 0u);
    EXPECT_EQ(Bits(state_[0], 28, 1), 1u);
    s.minFilter = 5;  // linear mipmap linear
    s.magFilter = 1;
    Build(s);
    EXPECT_EQ(Bits(state_[0], 20, 2), 3u);
    EXPECT_EQ(Bits(state_[0], 14, 3), 1u);
    EXPECT_EQ(Bits(state_[0], 17, 3), 1u);
    EXPECT_EQ(Bits(state_[3], 13, 6), 0x3Fu);
    s.magFilter = 0;
    Build(s);
    EXPECT_EQ(Bits(state_[3], 13, 6), 0x15u);  // the three minification bits
    // Anisotropy 1.5 keeps the plain filters; more takes the anisotropic one.
    s.magFilter = 1;
    s.maxAnisotropy = 1.5f;
    Build(s);
    EXPECT_EQ(Bits(state_[0], 14, 3), 1u);
    s.maxAnisotropy = 4.0f;
    Build(s);
    EXPECT_EQ(Bits(state_[0], 14, 3), 2u);
    EXPECT_EQ(Bits(state_[3], 19, 3), 1u);  // n = 5: ratio 4
    // The setting wins: negative becomes 1.0, 40 becomes 16.0.
    SetIntSetting(Setting::ZIV_maxAnisotropy, -3);
    Build(s);
    EXPECT_EQ(Bits(state_[0], 14, 3), 1u);
    EXPECT_EQ(Bits(state_[3], 19, 3), 0u);
    SetIntSetting(Setting::ZIV_maxAnisotropy, 40);
    Build(s);
    EXPECT_EQ(Bits(state_[3], 19, 3), 7u);
}

TEST_F(SamplerStateTest, LodBiasLimitsCompareAndWraps) {
    SamplerState s = Nearest();
    s.lodBias = -20.0f;
    Build(s);
    EXPECT_EQ(Bits(state_[0], 1, 13), 0x1000u);
    s.lodBias = 100.0f;
    Build(s);
    EXPECT_EQ(Bits(state_[0], 1, 13), 3840u);
    SetBoolSetting(Setting::ZIV_enableOverrideLODBias, true);
    SetIntSetting(Setting::ZIV_overrideLODBias, -1);
    Build(s);
    EXPECT_EQ(Bits(state_[0], 1, 13), 0x1FFFu);
    SetIntSetting(Setting::ZIV_overrideLODBias, 0);

    s.maxLod = -2.0f;
    s.minLod = 3.0f;
    Build(s);
    EXPECT_EQ(Bits(state_[1], 8, 12), 0u);
    EXPECT_EQ(Bits(state_[1], 20, 12), 0u);
    s.maxLod = 2.5f;
    s.minLod = 1.0f;
    Build(s);
    EXPECT_EQ(Bits(state_[1], 8, 12), 640u);
    EXPECT_EQ(Bits(state_[1], 20, 12), 256u);

    const struct {
        int32_t compare;
        uint32_t shadow;
    } compares[] = {{0, 0}, {3, 2}, {7, 1}, {9, 1}};
    for (const auto& c : compares) {
        s.compareFunc = c.compare;
        Build(s);
        EXPECT_EQ(Bits(state_[1], 1, 3), c.shadow) << c.compare;
    }

    // Wraps S, T, R: clamp to border 4, mirrored 1; a 2D texture has R wrap 0.
    s.wrapS = kWrapClampToBorder;
    s.wrapT = kWrapMirroredRepeat;
    s.wrapR = kWrapClampToEdge;
    Build(s);
    EXPECT_EQ(Bits(state_[3], 6, 3), 4u);
    EXPECT_EQ(Bits(state_[3], 3, 3), 1u);
    EXPECT_EQ(Bits(state_[3], 0, 3), 0u);
    Build(s, 3);  // 3D keeps R
    EXPECT_EQ(Bits(state_[3], 0, 3), 2u);
    Build(s, 0);  // 1D: T wrap 0 too
    EXPECT_EQ(Bits(state_[3], 3, 3), 0u);
    // A cube map without seamless filtering clamps everywhere.
    context_->glState.enables.seamlessCubeMap = 0;
    Build(s, 4);
    EXPECT_EQ(Bits(state_[3], 0, 9), 0x92u);
    EXPECT_EQ(Bits(state_[1], 0, 1), 0u);
    context_->glState.enables.seamlessCubeMap = 1;
    Build(s, 4);
    EXPECT_EQ(Bits(state_[3], 6, 3), 4u);
    EXPECT_EQ(Bits(state_[1], 0, 1), 1u);
}

TEST_F(SamplerStateTest, UnitUpdateRebuildsOnStampsAndCopiesOnlyChanges) {
    SamplerState sampler = Nearest();
    sampler.stamp = 77;
    texture_.targetIndex = 1;
    texture_.samplerRebuild = 1;
    const uint64_t fragmentSamplers = HwDirty('E', 3);
    UpdateTextureUnitSamplerHwState(context_, &texture_, &sampler, 3, kHwStageFragment, true);
    EXPECT_EQ(texture_.samplerRebuild, 0);
    EXPECT_NE(Hw()->dirty & fragmentSamplers, 0u);
    EXPECT_EQ(std::memcmp(S()->samplerStates[kHwStageFragment][3], texture_.hwSamplerState, 16), 0);
    EXPECT_EQ(Hw()->samplerStamps[kHwStageFragment][3], sampler.stamp);
    // The same texture and sampler again: nothing is rebuilt or copied.
    const uint32_t stamp = sampler.stamp;
    Clean();
    UpdateTextureUnitSamplerHwState(context_, &texture_, &sampler, 3, kHwStageFragment, false);
    EXPECT_EQ(Hw()->dirty, 0u);
    EXPECT_EQ(sampler.stamp, stamp);
    // A sampler parameter change (a new stamp) rebuilds and copies.
    sampler.wrapS = kWrapMirroredRepeat;
    sampler.stamp = stamp + 1000;
    UpdateTextureUnitSamplerHwState(context_, &texture_, &sampler, 3, kHwStageFragment, false);
    EXPECT_EQ(Bits(S()->samplerStates[kHwStageFragment][3][3], 6, 3), 1u);
    EXPECT_NE(Hw()->dirty & fragmentSamplers, 0u);
    // A new texture-environment bias changes the field: new stamps, a copy.
    Clean();
    const uint32_t before = sampler.stamp;
    context_->glState.textures.env[3].lodBias = 2.0f;
    UpdateTextureUnitSamplerHwState(context_, &texture_, &sampler, 3, kHwStageFragment, false);
    EXPECT_EQ(Bits(S()->samplerStates[kHwStageFragment][3][0], 1, 13), 512u);
    EXPECT_NE(sampler.stamp, before);
    EXPECT_EQ(texture_.hwSamplerStamp, sampler.stamp);
    EXPECT_NE(Hw()->dirty & fragmentSamplers, 0u);
    context_->glState.textures.env[3].lodBias = 0.0f;
    // The vertex stage marks its own group.
    Clean();
    UpdateTextureUnitSamplerHwState(context_, &texture_, &sampler, 0, kHwStageVertex, true);
    EXPECT_EQ(Hw()->dirty & (HwDirty('D', 7) | fragmentSamplers), HwDirty('D', 7));
}

TEST(TextureFormatTablesTest, DepthModesAndImageFormats) {
    EXPECT_EQ(DepthTextureModeFormat(424, GL_LUMINANCE, 7), 0xE1u);
    EXPECT_EQ(DepthTextureModeFormat(426, GL_INTENSITY, 7), 0xE3u);
    EXPECT_EQ(DepthTextureModeFormat(427, GL_RED, 7), 0x88u);
    EXPECT_EQ(DepthTextureModeFormat(423, GL_ALPHA, 7), 0x113u);  // any other depth format
    EXPECT_EQ(DepthTextureModeFormat(424, GL_RGBA, 7), 7u);
    EXPECT_EQ(HwImageFormatCount(), 39u);
    EXPECT_EQ(HwImageFormat(GL_RGBA8), 0x0C7u);
    EXPECT_EQ(HwImageFormat(GL_RGBA32F), 0x000u);
    EXPECT_EQ(HwImageFormat(GL_RGB10_A2UI), 0x0C4u);
    EXPECT_EQ(HwImageFormat(GL_RGB8), kHwNoImageFormat);
    uint32_t read = 0, write = 0;
    GetVertexRelocationDomains(&read, &write);
    EXPECT_EQ(read, 0x20u);
    EXPECT_EQ(write, 0u);
    uint32_t pair[3] = {9, 9, 9};
    GetUploadRelocationDomains(nullptr, pair, 0);
    EXPECT_EQ(pair[0], 4u);
    EXPECT_EQ(pair[2], 9u);
    GetUploadRelocationDomains(nullptr, pair, 2);
    EXPECT_EQ(pair[0], 2u);
    EXPECT_EQ(pair[2], 0u);
}

TEST(BufferSurfaceStateTest, SizeFieldsOfTypedAndRawBuffers) {
    SurfaceStateRecord state{};
    BuildBufferSurfaceState(&state, nullptr, 65536);  // e = 4095
    EXPECT_EQ(Bits(state.dwords[0], 29, 3), 4u);
    EXPECT_EQ(Bits(state.dwords[0], 18, 10), 0u);
    EXPECT_EQ(Bits(state.dwords[2], 0, 7), 0x7Fu);
    EXPECT_EQ(Bits(state.dwords[2], 16, 14), 31u);
    EXPECT_EQ(Bits(state.dwords[3], 21, 11), 0u);
    EXPECT_EQ(Bits(state.dwords[3], 0, 18), 15u);
    // The template's cache control: 3 until the first hardware context, then 0.
    EXPECT_EQ(state.dwords[5], CommandTemplates().bufferSurface[5]);
    for (auto build : {BuildRawBufferSurfaceState, BuildRawBufferSurfaceStateB}) {
        build(&state, nullptr, 1);
        EXPECT_EQ(Bits(state.dwords[0], 18, 10), 0x1FFu);
        EXPECT_EQ(state.dwords[2], 0u);
        EXPECT_EQ(state.dwords[3], 0u);
        build(&state, nullptr, (1u << 26) + 1);  // e = 2^26: the depth field's sixth bit
        EXPECT_EQ(Bits(state.dwords[3], 21, 6), 0x20u);
        EXPECT_EQ(Bits(state.dwords[2], 0, 7), 0u);
    }
}

}  // namespace
