// The hardware state updaters: field layouts of the shadow images they
// write, and comparison before writing where they compare.
#include "hw/shadow_updates.h"

#include "gl/core/context_state_word.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/state_entry.h"
#include "tests/hw/hw_fixture.h"

namespace {

using ShadowUpdatesTest = HwTest;

TEST(HwCodesTest, TranslationTables) {
    const int compare[8] = {1, 2, 3, 4, 5, 6, 7, 0};
    const int stencil[8] = {1, 0, 2, 3, 4, 7, 5, 6};
    const int logic[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(HwCompareCode(i), compare[i]);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(HwStencilOpCode(i), stencil[i]);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(HwLogicOpCode(i), logic[i]);
    EXPECT_EQ(HwBlendFactorCode(0), 17);
    EXPECT_EQ(HwBlendFactorCode(5), 19);
    EXPECT_EQ(HwBlendFactorCode(14), 24);
    EXPECT_EQ(HwBlendFactorCode(18), 26);
}

TEST_F(ShadowUpdatesTest, DepthTestWritesItsFieldsOnlyOnAChange) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    HwStateShadow* s = Hw()->shadow;
    ContextGLState& gl = context_->glState;
    s->depthBuffer[1] = (s->depthBuffer[1] & 0x1FFFFFFFu) | (1u << 29);  // a 2D depth buffer
    gl.enables.word |= kEnableDepthTest;
    gl.depth.function = 3;  // GL_LEQUAL
    Hw()->dirty = 0;
    UpdateHwDepthTestState(context_);
    EXPECT_EQ(s->depthStencilState[2] >> 31, 1u);
    EXPECT_EQ((s->depthStencilState[2] >> 27) & 7, 4u);
    EXPECT_EQ((s->depthStencilState[2] >> 26) & 1, 1u);
    EXPECT_EQ((s->depthBuffer[1] >> 28) & 1, 1u);
    EXPECT_EQ(Hw()->dirty, kHwDirtyDepthStencilState | HwDirty('F', 2));
    Hw()->dirty = 0;
    UpdateHwDepthTestState(context_);  // unchanged: nothing marked
    EXPECT_EQ(Hw()->dirty, 0u);
    gl.depth.function = 2;  // GL_EQUAL: no depth writes
    UpdateHwDepthTestState(context_);
    EXPECT_EQ((s->depthStencilState[2] >> 26) & 1, 0u);
    gl.enables.word &= ~kEnableDepthTest;
    UpdateHwDepthTestState(context_);
    EXPECT_EQ(s->depthStencilState[2] >> 31, 0u);
    EXPECT_EQ((s->depthStencilState[2] >> 27) & 7, 1u);  // never
}

TEST_F(ShadowUpdatesTest, BlendEntriesTakeFactorsAndEquations) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    HwStateShadow* s = Hw()->shadow;
    ContextGLState& gl = context_->glState;
    gl.enables.blendEnables = 0xFF;
    gl.blend.sourceRgb[0] = 4;       // GL_SRC_ALPHA
    gl.blend.destinationRgb[0] = 5;  // GL_ONE_MINUS_SRC_ALPHA
    gl.blend.sourceAlpha[0] = 1;
    gl.blend.destinationAlpha[0] = 0;
    Hw()->dirty = 0;
    UpdateHwBlendState(context_);
    const uint32_t d0 = s->blendState[0][0];
    EXPECT_EQ(d0 >> 31, 1u);
    EXPECT_EQ((d0 >> 30) & 1, 1u);    // alpha factors differ
    EXPECT_EQ((d0 >> 5) & 31, 3u);    // source alpha
    EXPECT_EQ(d0 & 31, 19u);          // one minus source alpha
    EXPECT_EQ((d0 >> 20) & 31, 1u);   // one
    EXPECT_EQ((d0 >> 15) & 31, 17u);  // zero
    EXPECT_EQ(Hw()->destinationReadMask, 1);
    EXPECT_EQ(Hw()->dirty, kHwDirtyFragmentShader | kHwDirtyBlendState);
    gl.blend.equationRgb[0] = gl.blend.equationAlpha[0] = 4;  // maximum: factors one
    UpdateHwBlendState(context_);
    EXPECT_EQ((s->blendState[0][0] >> 5) & 31, 1u);
    EXPECT_EQ(s->blendState[0][0] & 31, 1u);
    EXPECT_EQ((s->blendState[0][0] >> 11) & 7, 4u);
    gl.enables.blendEnables = 0;
    UpdateHwBlendState(context_);
    EXPECT_EQ(s->blendState[0][0] >> 31, 0u);
    EXPECT_EQ(Hw()->destinationReadMask, 0);
}

TEST_F(ShadowUpdatesTest, CullDepthRangeMasksAndAlphaTest) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    HwStateShadow* s = Hw()->shadow;
    ContextGLState& gl = context_->glState;
    gl.enables.word |= kEnableCullFace;
    gl.polygon.cullFace = 1;  // back
    Hw()->dirty = 0;
    UpdateHwCullMode(context_);
    EXPECT_EQ((s->setup[2] >> 29) & 3, 3u);
    EXPECT_EQ((s->clip[1] >> 16) & 3, 3u);
    EXPECT_EQ(Hw()->dirty, kHwDirtySetup | kHwDirtyClip);
    Hw()->dirty = 0;
    UpdateHwCullMode(context_);
    EXPECT_EQ(Hw()->dirty, 0u);

    gl.viewports.entries[0].nearZ = 0.25;
    gl.viewports.entries[0].farZ = 0.75;
    UpdateHwDepthRangeState(context_);
    EXPECT_FLOAT_EQ(s->colorCalcViewports[0][0], 0.25f);
    EXPECT_FLOAT_EQ(s->colorCalcViewports[0][1], 0.75f);
    EXPECT_FLOAT_EQ(s->clipViewports[0][2], 0.25f);  // (f - n) / 2
    EXPECT_FLOAT_EQ(s->clipViewports[0][5], 0.5f);   // (n + f) / 2
    EXPECT_EQ(Hw()->dirty, kHwDirtyViewports | kHwDirtyColorCalcViewports);

    gl.colorMask.channels[0][0] = 0;  // red off
    UpdateHwColorMaskState(context_);
    EXPECT_EQ((s->blendState[0][1] >> 24) & 15, 4u);
    EXPECT_EQ(Hw()->colorChannelWritten, 1);

    gl.blend.alphaFunction = 4;  // GL_GREATER
    gl.blend.alphaReference = 0.5f;
    Hw()->dirty = 0;
    UpdateHwAlphaTestState(context_);
    EXPECT_EQ((s->blendState[3][1] >> 13) & 7, 5u);
    float reference = 0;
    std::memcpy(&reference, &s->colorCalcState[1], 4);
    EXPECT_FLOAT_EQ(reference, 0.5f);
    EXPECT_EQ(Hw()->dirty, kHwDirtyBlendState | kHwDirtyColorCalcState);
    Hw()->dirty = 0;
    UpdateHwAlphaTestState(context_);
    EXPECT_EQ(Hw()->dirty, 0u);
}

TEST_F(ShadowUpdatesTest, ADepthFunctionChangeReachesTheNextDraw) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    Draw3();
    Draw3();
    HwStateShadow* s = Hw()->shadow;
    s->depthBuffer[1] = (s->depthBuffer[1] & 0x1FFFFFFFu) | (1u << 29);
    context_->glState.enables.word |= kEnableDepthTest;
    UpdateHwDepthTestState(context_);
    Mark();
    Draw3();
    const DecodedBatch batch = Written();
    EXPECT_EQ(batch.Count("depth-stencil-state-pointer"), 1u);
    EXPECT_EQ(batch.Count("primitive"), 1u);
}

}  // namespace

namespace {

TEST_F(ShadowUpdatesTest, StateEntriesInsideBeginEndAreRefused) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    context_->stripJoinMarker = 0x10004;
    context_->stateWord |= kStatePrimitivesPending;
    EXPECT_EQ(BeginStateEntry(), context_);
    EXPECT_EQ(context_->stripJoinMarker, 0);
    EXPECT_EQ(context_->stateWord & kStatePrimitivesPending, 0u);
    context_->stateWord |= kStateBeginEnd;
    EXPECT_EQ(BeginStateEntry(), nullptr);
    EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_INVALID_OPERATION));
    context_->stateWord &= ~kStateBeginEnd;
}

}  // namespace
