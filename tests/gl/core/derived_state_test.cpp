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
#include "tests/gl/core/draw_context_fixture.h"

namespace {

class DerivedStateTest : public DrawContextTest {
  protected:
    FixedFunctionState& Fixed() { return context_->fixedState; }
};

void SetMatrix(MatrixRecord* record, const float (&m)[16], uint32_t typeFlags) {
    for (int i = 0; i < 16; ++i) record->m[i] = m[i];
    record->typeFlags = typeFlags;
}

TEST_F(DerivedStateTest, EffectivePointSizeIsClampedAndRoundedToTheGranularity) {
    FixedFunctionState& state = Fixed();
    state.pointSize = 10.0f;
    state.pointSizeMax = 8.0f;
    state.smoothPointRange[0] = 1.0f;
    state.smoothPointRange[1] = 63.0f;
    state.pointGranularity = 0.125f;
    context_->stateWord &= ~kDirtyPointSize;
    ComputeEffectivePointSize(context_);
    EXPECT_FLOAT_EQ(state.effectivePointSize, 8.0f);
    EXPECT_EQ(state.integerPointSize, 8);
    EXPECT_FLOAT_EQ(state.pointInverseSize[0], 1.0f / 24.0f);
    EXPECT_FLOAT_EQ(state.pointInverseSize[1], -1.0f / 24.0f);
    EXPECT_NE(context_->stateWord & kDirtyPointSize, 0u);

    // Attenuation by the constant coefficient, then the smooth minimum.
    state.pointSize = 2.0f;
    state.distanceAttenuation[0] = 16.0f;  // 2 / 4 = 0.5
    ComputeEffectivePointSize(context_);
    EXPECT_FLOAT_EQ(state.effectivePointSize, 1.0f);
    EXPECT_EQ(state.integerPointSize, 1);  // the aliased minimum
}

TEST_F(DerivedStateTest, MatrixUpdatesRefreshCopiesAndCombineTypeFlags) {
    FixedFunctionState& state = Fixed();
    const float projective[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, -1, 0, 0, 2, 0};
    SetMatrix(&state.projection, projective, kMatrixGeneral);
    state.matrixChangeFlags = kMatrixProjectionChanged | TextureMatrixChanged(2);
    context_->stateWord &= ~(kDirtyMatrixFog | kDirtyTexCoordMasks);
    UpdateMatrixDerivedState(context_);
    EXPECT_EQ(state.combined.typeFlags & kMatrixGeneral, kMatrixGeneral);  // identity x general
    EXPECT_FLOAT_EQ(state.combined.m[11], -1.0f);
    EXPECT_EQ(state.matrixChangeFlags, 0u);
    EXPECT_NE(context_->stateWord & kDirtyMatrixFog, 0u);
    EXPECT_NE(context_->stateWord & kDirtyTexCoordMasks, 0u);
    EXPECT_EQ(state.textureUnitChangeMask, 1u << 23);
    EXPECT_FLOAT_EQ(state.projection.transposed[14], -1.0f);

    // A singular modelview keeps its previous inverse.
    const float scale[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
    SetMatrix(&state.modelview, scale, 1);
    state.matrixChangeFlags = kMatrixModelviewChanged;
    UpdateMatrixDerivedState(context_);
    EXPECT_FLOAT_EQ(state.modelview.inverse[0], 0.5f);
    EXPECT_FLOAT_EQ(state.normalRescale, 2.0f);
    EXPECT_NE(context_->stateWord & kDirtyLights, 0u);
    const float singular[16] = {0};
    SetMatrix(&state.modelview, singular, 1);
    state.matrixChangeFlags = kMatrixModelviewChanged;
    UpdateMatrixDerivedState(context_);
    EXPECT_FLOAT_EQ(state.modelview.inverse[0], 0.5f);
}

TEST_F(DerivedStateTest, LightPositionsFollowTheModelviewUnlessAGlslVertexStageIsCurrent) {
    FixedFunctionState& state = Fixed();
    const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1};
    SetMatrix(&state.modelview, translate, 1);
    state.lights[1].position[0] = 1.0f;
    state.lights[1].position[3] = 1.0f;
    for (const uint8_t glsl : {uint8_t{1}, uint8_t{0}}) {
        context_->validation.inputs.programHasVertexStage = glsl;
        state.matrixChangeFlags = kMatrixLightPositionsStale;
        UpdateMatrixDerivedState(context_);
        EXPECT_EQ(state.matrixChangeFlags & kMatrixLightPositionsStale, 0u);
        EXPECT_FLOAT_EQ(state.lights[1].eyePosition[0], glsl ? 0.0f : 4.0f);
    }
    context_->validation.inputs.programHasVertexStage = 0;
}

TEST_F(DerivedStateTest, LightingProductsFollowTheChangedLightsAndSides) {
    FixedFunctionState& state = Fixed();
    state.arbVertexStateMask = (1u << 4) | (1u << 5);  // scene colour and light products
    state.lights[2].diffuse[0] = 0.5f;
    state.material[1].diffuse[0] = 0.5f;
    state.material[1].diffuse[3] = 0.25f;
    state.material[1].emission[1] = 0.125f;
    state.lightChangeMask[0] = 0;
    state.lightChangeMask[1] = 1u << 2;  // light 2, back side
    UpdateLightingProducts(context_);
    EXPECT_FLOAT_EQ(state.products[1][2].diffuse[0], 0.25f);
    EXPECT_FLOAT_EQ(state.products[1][0].diffuse[0], 0.0f);  // light 0 did not change
    EXPECT_FLOAT_EQ(state.sceneColor[1][1], 0.125f + 0.2f * 0.2f);
    EXPECT_FLOAT_EQ(state.sceneColor[1][3], 0.25f);  // the diffuse alpha
    EXPECT_FLOAT_EQ(state.sceneColor[0][1], 0.0f);   // the front side did not change
    EXPECT_EQ(state.lightChangeMask[1], 0u);
}

TEST_F(DerivedStateTest, ValidationRecomputesTheMatrixGroupBeforeClearingIt) {
    FixedFunctionState& state = Fixed();
    const float scale[16] = {4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 4, 0, 0, 0, 0, 1};
    SetMatrix(&state.modelview, scale, 1);
    state.matrixChangeFlags = kMatrixModelviewChanged;
    context_->stateWord |= kDirtyMatrices;
    ASSERT_TRUE(ValidateDerivedStateForDraw(context_));
    EXPECT_EQ(context_->stateWord & kDirtyMatrices, 0u);
    EXPECT_FLOAT_EQ(state.modelview.inverse[0], 0.25f);
}

TEST_F(DerivedStateTest, FeedbackModeTextureCoordinateMasks) {
    FixedFunctionState& state = Fixed();
    context_->validation.inputs.renderMode = GL_FEEDBACK;
    state.units[0].enabledTarget = GL_TEXTURE_2D;
    state.units[1].enabledTarget = GL_TEXTURE_2D;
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
    // In GL_RENDER the enabled target decides; a sprite-replaced unit gets 0.
    context_->validation.inputs.renderMode = GL_RENDER;
    state.textureUnitChangeMask = 0x1FE00000u;
    state.units[1].coordReplace = 1;
    state.enables |= kFixedEnablePointSprite;
    context_->validation.pointsDrawn = 1;
    UpdateTextureCoordinateMasks(context_, false);
    EXPECT_EQ(state.texCoordComponentMask, 0x3u);
    EXPECT_EQ(state.vertexInputRequirement & InputTexCoordFromVertex(1), 0u);
}

TEST_F(DerivedStateTest, PointRasterStateFollowsPolygonModesAndAntialiasing) {
    FixedFunctionState& state = Fixed();
    FramebufferContextState& fb = context_->framebufferState;
    const struct {
        const char* what;
        GLenum mode;
        GLenum back;
        uint32_t enables;
        uint8_t multisampleActive;
        uint8_t drawn, antialias;
    } cases[] = {
        {"smooth points", GL_POINTS, GL_FILL, kFixedEnablePointSmooth, 0, 1, 2},
        {"multisampled points", GL_POINTS, GL_FILL, kFixedEnablePointSmooth, 1, 1, 1},
        {"sprites", GL_POINTS, GL_FILL, kFixedEnablePointSprite | kFixedEnablePointSmooth, 1, 1, 0},
        {"lines", GL_LINES, GL_FILL, kFixedEnablePointSmooth, 0, 0, 2},
        {"back faces as points", GL_TRIANGLES, GL_POINT, kFixedEnablePointSmooth, 0, 1, 2},
        {"filled triangles", GL_TRIANGLES, GL_FILL, kFixedEnablePointSmooth, 0, 0, 2},
    };
    for (const auto& c : cases) {
        state.enables = c.enables;
        state.polygonMode[1] = c.back;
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
    state.lightModelTwoSide = 1;
    UpdateTwoSidedColorSelect(context_);
    EXPECT_EQ(state.twoSidedColorBack, 1);
    context_->validation.inputs.programHasVertexStage = 1;  // then the program's enable decides
    UpdateTwoSidedColorSelect(context_);
    EXPECT_EQ(state.twoSidedColorBack, 0);
    context_->validation.inputs.programHasVertexStage = 0;

    // glViewport feeds viewport 0 of the hardware viewports.
    context_->stateWord &= ~kDirtyViewportLighting;
    gl::glViewport(2, 4, 40, 30);
    EXPECT_NE(context_->stateWord & kDirtyViewportLighting, 0u);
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
    EXPECT_EQ(multisampled->framebufferState.multisampleEnabled, 1);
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
