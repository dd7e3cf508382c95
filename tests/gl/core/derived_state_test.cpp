// The recomputations of derived-state validation on a context over the
// simulated device: matrices, point sizes and rasterisation, texture
// coordinate and vertex input masks, two-sided colour, and the
// multisample-dependent state a context starts with.
#include <GL/gl.h>
#include <GL/glext.h>

#include "dri/gl_context.h"
#include "gl/core/context_state_word.h"
#include "gl/core/state_validation.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/viewports.h"
#include "hw/hw_draw.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

class DerivedStateTest : public DrawContextTest {
  protected:
    FixedFunctionState& Fixed() { return context_->fixedState; }
    ContextGLState& Gl() { return context_->glState; }
    MatrixRecord& Top(MatrixStack& stack) { return StackTop(stack); }
};

void SetMatrix(MatrixRecord* record, const float (&m)[16], uint32_t typeFlags) {
    for (int i = 0; i < 16; ++i) record->m[i] = m[i];
    record->typeFlags = typeFlags;
}

TEST_F(DerivedStateTest, EffectivePointSizeIsClampedAndRoundedToTheGranularity) {
    FixedFunctionState& state = Fixed();
    PointState& points = Gl().points;
    points.size = 10.0f;
    points.sizeMax = 8.0f;
    state.smoothPointRange[0] = 1.0f;
    state.smoothPointRange[1] = 63.0f;
    state.pointGranularity = 0.125f;
    context_->stateWord &= ~kDirtyPointSize;
    ComputeEffectivePointSize(context_);
    EXPECT_FLOAT_EQ(points.smoothSize, 8.0f);
    EXPECT_EQ(points.aliasedSize, 8);
    EXPECT_FLOAT_EQ(state.pointInverseSize[0], 1.0f / 24.0f);
    EXPECT_FLOAT_EQ(state.pointInverseSize[1], -1.0f / 24.0f);
    EXPECT_NE(context_->stateWord & kDirtyPointSize, 0u);

    // Attenuation by the constant coefficient, then the smooth minimum.
    points.size = 2.0f;
    points.distanceAttenuation[0] = 16.0f;  // 2 / 4 = 0.5
    ComputeEffectivePointSize(context_);
    EXPECT_FLOAT_EQ(points.smoothSize, 1.0f);
    EXPECT_EQ(points.aliasedSize, 1);  // the aliased minimum
}

TEST_F(DerivedStateTest, MatrixUpdatesRefreshCopiesAndCombineTypeFlags) {
    FixedFunctionState& state = Fixed();
    const float projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 2, 0};
    SetMatrix(&Top(Gl().matrices.projection), projective, kMatrixGeneral);
    Gl().matrices.changeMask = kMatrixProjectionChanged | TextureMatrixChanged(2);
    context_->stateWord &= ~(kDirtyMatrixFog | kDirtyTexCoordMasks);
    UpdateMatrixDerivedState(context_);
    EXPECT_EQ(Top(Gl().matrices.combined).typeFlags & kMatrixGeneral,
              kMatrixGeneral);  // identity x general
    EXPECT_FLOAT_EQ(Top(Gl().matrices.combined).m[11], -1.0f);
    EXPECT_EQ(Gl().matrices.changeMask, 0u);
    EXPECT_NE(context_->stateWord & kDirtyMatrixFog, 0u);
    EXPECT_NE(context_->stateWord & kDirtyTexCoordMasks, 0u);
    EXPECT_EQ(state.textureUnitChangeMask, 1u << 23);
    EXPECT_FLOAT_EQ(Top(Gl().matrices.projection).transposed[14], -1.0f);

    // A singular modelview keeps its previous inverse.
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    SetMatrix(&Top(Gl().matrices.modelview), scale, 1);
    Gl().matrices.changeMask = kMatrixModelviewChanged;
    UpdateMatrixDerivedState(context_);
    EXPECT_FLOAT_EQ(Top(Gl().matrices.modelview).inverse[0], 0.5f);
    EXPECT_FLOAT_EQ(state.normalRescale, 2.0f);
    EXPECT_NE(context_->stateWord & kDirtyLights, 0u);
    const float singular[16] = {0};
    SetMatrix(&Top(Gl().matrices.modelview), singular, 1);
    Gl().matrices.changeMask = kMatrixModelviewChanged;
    UpdateMatrixDerivedState(context_);
    EXPECT_FLOAT_EQ(Top(Gl().matrices.modelview).inverse[0], 0.5f);
}

TEST_F(DerivedStateTest, LightPositionsStayWhereGlLightPutThem) {
    // Positions are carried into eye space by glLight; a later modelview
    // change only clears the stale bit.
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    SetMatrix(&Top(Gl().matrices.modelview), translate, 1);
    Gl().lighting.lights[1].eyePosition[0] = 1.0f;
    Gl().matrices.changeMask = kMatrixLightPositionsStale;
    UpdateMatrixDerivedState(context_);
    EXPECT_EQ(Gl().matrices.changeMask & kMatrixLightPositionsStale, 0u);
    EXPECT_FLOAT_EQ(Gl().lighting.lights[1].eyePosition[0], 1.0f);
}

TEST_F(DerivedStateTest, LightingProductsFollowTheChangedLightsAndSides) {
    FixedFunctionState& state = Fixed();
    state.arbVertexStateMask = (1u << 4) | (1u << 5);  // scene colour and light products
    Gl().lighting.lights[2].diffuse[0] = 0.5f;
    Gl().lighting.material[1].diffuse[0] = 0.5f;
    Gl().lighting.material[1].diffuse[3] = 0.25f;
    Gl().lighting.material[1].emission[1] = 0.125f;
    Gl().lighting.productMask[0] = 0;
    Gl().lighting.productMask[1] = 1u << 2;  // light 2, back side
    UpdateLightingProducts(context_);
    EXPECT_FLOAT_EQ(Gl().lighting.lights[2].products[1].diffuse[0], 0.25f);
    EXPECT_FLOAT_EQ(Gl().lighting.lights[0].products[1].diffuse[0],
                    0.0f);  // light 0 did not change
    EXPECT_FLOAT_EQ(Gl().lighting.material[1].sceneColor[1], 0.125f + 0.2f * 0.2f);
    EXPECT_FLOAT_EQ(Gl().lighting.material[1].sceneColor[3], 0.25f);  // the diffuse alpha
    EXPECT_FLOAT_EQ(Gl().lighting.material[0].sceneColor[1],
                    0.0f);  // the front side did not change
    EXPECT_EQ(Gl().lighting.productMask[1], 0u);

    // A program that reads neither group leaves the change pending for the
    // next one that reads both.
    Gl().lighting.lights[3].ambient[0] = 0.5f;
    Gl().lighting.productMask[0] = 1u << 3;
    state.arbVertexStateMask = 0;
    UpdateLightingProducts(context_);
    EXPECT_FLOAT_EQ(Gl().lighting.lights[3].products[0].ambient[0], 0.0f);
    EXPECT_EQ(Gl().lighting.productMask[0], 1u << 3);
    state.arbVertexStateMask = (1u << 4) | (1u << 5);
    UpdateLightingProducts(context_);
    EXPECT_FLOAT_EQ(Gl().lighting.lights[3].products[0].ambient[0],
                    0.5f * Gl().lighting.material[0].ambient[0]);
    EXPECT_EQ(Gl().lighting.productMask[0], 0u);
}

TEST_F(DerivedStateTest, ValidationRecomputesTheMatrixGroupBeforeClearingIt) {
    const float scale[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    SetMatrix(&Top(Gl().matrices.modelview), scale, 1);
    Gl().matrices.changeMask = kMatrixModelviewChanged;
    context_->stateWord |= kDirtyMatrices;
    ASSERT_TRUE(ValidateDerivedStateForDraw(context_));
    EXPECT_EQ(context_->stateWord & kDirtyMatrices, 0u);
    EXPECT_FLOAT_EQ(Top(Gl().matrices.modelview).inverse[0], 0.25f);
}

// A submission asks the next draw for the window-system buffers only: a
// group it did not mark keeps what the last validation derived, a group
// marked beside it is recomputed.
TEST_F(DerivedStateTest, ASubmissionRevalidatesOnlyTheGroupsMarkedBesideIt) {
    const float scale4[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    const float scale2[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    SetMatrix(&Top(Gl().matrices.modelview), scale4, 1);
    Gl().matrices.changeMask = kMatrixModelviewChanged;
    context_->stateWord |= kDirtyMatrices;
    ASSERT_TRUE(ValidateDerivedStateForDraw(context_));
    ASSERT_FLOAT_EQ(Top(Gl().matrices.modelview).inverse[0], 0.25f);

    struct Case {
        uint64_t marked;  // besides what the submission sets
        float inverse;
    };
    for (const Case c : {Case{0, 0.25f}, Case{kDirtyMatrices, 0.5f}}) {
        SCOPED_TRACE(c.marked);
        SetMatrix(&Top(Gl().matrices.modelview), scale2, 1);
        Gl().matrices.changeMask = kMatrixModelviewChanged;
        FlushBatch(context_, 0);
        ASSERT_NE(context_->stateWord & kDirtyDrawBuffers, 0u);
        context_->stateWord |= c.marked;
        ASSERT_TRUE(ValidateDerivedStateForDraw(context_));
        EXPECT_EQ(context_->stateWord & (kDirtyDrawBuffers | kDirtyMatrices), 0u);
        EXPECT_FLOAT_EQ(Top(Gl().matrices.modelview).inverse[0], c.inverse);
    }
}

TEST_F(DerivedStateTest, FeedbackModeTextureCoordinateMasks) {
    FixedFunctionState& state = Fixed();
    context_->validation.inputs.renderMode = GL_FEEDBACK;
    Gl().enables.unitSelectedTarget[0] = 1;
    Gl().enables.unitSelectedTarget[1] = 1;
    const struct {
        GLenum type;
        uint32_t mask;
    } cases[] = {{GL_3D_COLOR_TEXTURE, 0xF}, {GL_3D_COLOR, 0}};
    for (const auto& c : cases) {
        state.feedbackType = c.type;
        state.textureUnitChangeMask = 0x1FE00000u;
        UpdateTextureCoordinateMasks(context_, false);
        EXPECT_EQ(state.texCoordComponentMask, c.mask) << std::hex << c.type;
        EXPECT_EQ((state.vertexInputRequirement & InputTexCoordFromVertex(0)) != 0, c.mask != 0);
    }
    // In GL_RENDER the enabled target decides (a 2D lookup reads s and t,
    // each divided by q); a sprite-replaced unit gets 0.
    context_->validation.inputs.renderMode = GL_RENDER;
    state.textureUnitChangeMask = 0x1FE00000u;
    Gl().textures.env[1].coordReplace = 1;
    Gl().enables.word |= kEnablePointSprite;
    context_->validation.pointsDrawn = 1;
    UpdateTextureCoordinateMasks(context_, false);
    EXPECT_EQ(state.texCoordComponentMask, 0xBu);
    EXPECT_EQ(state.vertexInputRequirement & InputTexCoordFromVertex(1), 0u);
}

TEST_F(DerivedStateTest, PointRasterStateFollowsPolygonModesAndAntialiasing) {
    FramebufferContextState& fb = context_->framebufferState;
    const struct {
        const char* what;
        GLenum mode;
        GLenum back;
        uint32_t enables;
        uint8_t multisampleActive;
        uint8_t drawn, antialias;
    } cases[] = {
        {"smooth points", GL_POINTS, GL_FILL, kEnablePointSmooth, 0, 1, 2},
        {"multisampled points", GL_POINTS, GL_FILL, kEnablePointSmooth, 1, 1, 1},
        {"sprites", GL_POINTS, GL_FILL, kEnablePointSprite | kEnablePointSmooth, 1, 1, 0},
        {"lines", GL_LINES, GL_FILL, kEnablePointSmooth, 0, 0, 2},
        {"back faces as points", GL_TRIANGLES, GL_POINT, kEnablePointSmooth, 0, 1, 2},
        {"filled triangles", GL_TRIANGLES, GL_FILL, kEnablePointSmooth, 0, 0, 2},
    };
    for (const auto& c : cases) {
        Gl().enables.word = c.enables;
        Gl().polygon.backMode = static_cast<int32_t>(c.back - GL_POINT);
        fb.multisampleActive = c.multisampleActive;
        UpdatePointRasterState(context_, c.mode);
        EXPECT_EQ(context_->validation.pointsDrawn, c.drawn) << c.what;
        EXPECT_EQ(context_->device.hw.pointAntialiasMode, c.antialias) << c.what;
        EXPECT_EQ(context_->validation.pointValue, c.drawn ? c.antialias : 0) << c.what;
    }
}

TEST_F(DerivedStateTest, VertexInputMasksCollapsePositionAndGenericZero) {
    FixedFunctionState& state = Fixed();
    state.programInputMask = (1u << 16) | (1u << 3);
    state.vertexInputRequirement = 0;
    state.textureUnitChangeMask = 0x1FE00000u;
    const struct {
        uint8_t arrays;
        uint32_t enabled;
        uint32_t used, fromArrays;
    } cases[] = {
        {1, 0x1 | 0x8, 0x1 | 0x8, 0x1 | 0x8},  // position array on: position
        {1, 0x8, (1u << 16) | 0x8, 0x8},       // else generic 0
        {0, 0x1, (1u << 16) | 0x8, 0},         // no arrays: generic 0, all current
    };
    for (const auto& c : cases) {
        state.vertexArraysInUse = c.arrays;
        context_->draw.enabledArrayMask = c.enabled;
        UpdateVertexInputMasks(context_, false);
        EXPECT_EQ(state.usedAttributeMask, c.used);
        EXPECT_EQ(state.arrayAttributeMask, c.fromArrays);
        EXPECT_EQ(state.currentAttributeMask, c.used & ~c.fromArrays);
        EXPECT_EQ(state.textureUnitChangeMask, 0u);
    }
}

TEST_F(DerivedStateTest, TwoSidedColourAndViewportReset) {
    FixedFunctionState& state = Fixed();
    Gl().lighting.model.twoSide = 1;
    UpdateTwoSidedColorSelect(context_);
    EXPECT_EQ(state.twoSidedColorBack, 1);
    context_->validation.inputs.programHasVertexStage = 1;  // then the program's enable decides
    UpdateTwoSidedColorSelect(context_);
    EXPECT_EQ(state.twoSidedColorBack, 0);
    context_->validation.inputs.programHasVertexStage = 0;

    // glViewport feeds viewport 0 of the hardware viewports.
    gl::glViewport(2, 4, 40, 30);
    const HwViewportEntry& hw = context_->hwFramebuffer.viewports[0];
    EXPECT_FLOAT_EQ(hw.rect[2], 40.0f);
    EXPECT_FLOAT_EQ(hw.scale[0], 20.0f);
    EXPECT_FLOAT_EQ(hw.translate[0], 22.0f);

    // Without a draw framebuffer the internal viewport is 1 x 1.
    ResetViewportToDrawFramebuffer(context_);
    EXPECT_EQ(state.internalViewport[2], 1);
    EXPECT_EQ(state.internalViewport[3], 1);
}

TEST_F(DerivedStateTest, AContextOnAMultisampledConfigStartsWithMultisampleModes) {
    format_.samples = 4;
    GLContext* multisampled = Create();
    ASSERT_NE(multisampled, nullptr);
    extras_.push_back(multisampled);
    EXPECT_EQ(multisampled->glState.enables.multisample & kMultisampleEnable, kMultisampleEnable);
    EXPECT_EQ(multisampled->framebufferState.multisampleActive, 1);
    EXPECT_EQ(multisampled->device.pointSmoothMode, 1);
    EXPECT_EQ(multisampled->device.lineSmoothMode, 1);
    EXPECT_NE(multisampled->stateWord & StateBit(23), 0u);
    EXPECT_NE(multisampled->stateWord & StateBit(28), 0u);
    EXPECT_EQ(multisampled->hwFramebuffer.multisampleRaster, 1);
    // The single-sampled context of the fixture starts at mode 0.
    EXPECT_EQ(context_->device.pointSmoothMode, 0);
    EXPECT_EQ(context_->device.lineSmoothMode, 0);
}

TEST_F(DerivedStateTest, ReleaseGivesBackTheStreamingStoresMarkedForRelease) {
    context_->bufferState.streamingReleaseMask = 0x5;
    context_->bufferState.indexStoreReleaseMark = 1;
    ASSERT_TRUE(ReleaseContextGL(context_));
    EXPECT_EQ(context_->bufferState.streamingReleaseMask, 0u);
    EXPECT_EQ(context_->bufferState.indexStoreReleaseMark, 0);
    SetCurrentContext(context_);
}

}  // namespace
