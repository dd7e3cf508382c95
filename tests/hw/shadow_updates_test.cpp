// The hardware state updaters: field layouts of the shadow images they
// write, and comparison before writing where they compare.
#include "hw/shadow_updates.h"

#include <GL/gl.h>
#include <GL/glext.h>

#include "gl/core/context_state_word.h"
#include "gl/core/framebuffer_entry_points.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/state_entry.h"
#include "gl/state/viewports.h"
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
    EXPECT_EQ(gl.colorMask.anyChannelWritten, 1);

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

// glClipControlEXT's depth convention reaches the clip command of the next
// draw: 0..1 depth sets clip dword 2 bit 30, -1..1 clears it again.
TEST_F(ShadowUpdatesTest, ClipControlDepthModeReachesTheClipCommand) {
    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        Draw3();
        const struct {
            GLenum depth;
            uint32_t bit;
        } steps[] = {{0x20BF, 1}, {0x20BE, 0}};
        for (const auto& step : steps) {
            gl::glClipControlEXT(GL_LOWER_LEFT, step.depth);
            ASSERT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
            Mark();
            Draw3();
            const DecodedBatch batch = Written();
            const BatchCommand* clip = batch.Find("clip");
            ASSERT_NE(clip, nullptr) << batch.Summary();
            EXPECT_EQ(clip->Field(2, 30, 1), step.bit);
        }
        // The same mode again changes nothing: no clip command on the next draw.
        gl::glClipControlEXT(GL_LOWER_LEFT, 0x20BE);
        Mark();
        Draw3();
        EXPECT_EQ(Written().Find("clip"), nullptr);
        Close();
    }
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

namespace {

TEST_F(ShadowUpdatesTest, StencilFacesReferencesAndWrites) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    HwStateShadow* s = Hw()->shadow;
    ContextGLState& gl = context_->glState;
    s->depthBuffer[1] = (s->depthBuffer[1] & 0x1FFFFFFFu) | (1u << 29);
    gl.enables.word |= kEnableStencilTest;
    gl.stencil.maxValue = 255;
    // GL_KEEP everywhere writes nothing, even with a full write mask.
    UpdateHwStencilState(context_);
    EXPECT_EQ((s->depthStencilState[0] >> 31) & 1, 1u);
    EXPECT_EQ((s->depthStencilState[0] >> 18) & 1, 0u);
    EXPECT_EQ((s->depthStencilState[0] >> 15) & 1, 0u);  // faces equal
    // A reference above the stencil maximum is stored as the maximum; only
    // the back reference differs: two-sided.
    gl.stencil.faces[1].reference = 300;
    gl.stencil.faces[1].pass = 2;  // GL_REPLACE on the back face
    UpdateHwStencilState(context_);
    EXPECT_EQ((s->colorCalcState[0] >> 16) & 0xFF, 255u);
    EXPECT_EQ((s->depthStencilState[0] >> 15) & 1, 1u);
    EXPECT_EQ(gl.stencil.facesDiffer, 1);
    EXPECT_EQ((s->depthStencilState[0] >> 18) & 1, 1u);  // the back face writes
    EXPECT_EQ((s->depthBuffer[1] >> 27) & 1, 1u);
    // With GL_STENCIL_TEST_TWO_SIDE_EXT the extension's faces are used.
    gl.enables.word |= kEnableStencilTwoSide;
    UpdateHwStencilState(context_);
    EXPECT_EQ((s->depthStencilState[0] >> 15) & 1, 0u);
    EXPECT_EQ((s->depthStencilState[0] >> 18) & 1, 0u);
    EXPECT_EQ(gl.stencil.facesDiffer, 0);
}

TEST_F(ShadowUpdatesTest, BlendFactorsFollowTheTargetsAlphaAndTheLogicOp) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    HwStateShadow* s = Hw()->shadow;
    ContextGLState& gl = context_->glState;
    gl.enables.blendEnables = 0xFF;
    // Two draw buffers into framebuffer slots 0 and 3.
    context_->drawBufferState.count = 2;
    context_->drawBufferState.slots[1] = 3;
    LoadHwRenderTargetMap(context_);
    gl.blend.sourceRgb[0] = gl.blend.sourceAlpha[0] = 6;             // GL_DST_ALPHA
    gl.blend.destinationRgb[0] = gl.blend.destinationAlpha[0] = 7;   // GL_ONE_MINUS_DST_ALPHA
    // Slot 0 has no alpha: its factors read one and zero; slot 1 has alpha
    // and keeps the destination-alpha factors (codes 4 and 20).
    Hw()->noAlphaMask = 1;
    Hw()->dirty = 0;
    UpdateHwBlendState(context_);
    const uint32_t source[2] = {1, 4}, destination[2] = {17, 20};
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ((s->blendState[i][0] >> 5) & 31, source[i]) << i;
        EXPECT_EQ(s->blendState[i][0] & 31, destination[i]) << i;
        EXPECT_EQ(s->blendState[i][0] >> 31, 1u) << i;
    }
    EXPECT_EQ(context_->glState.blend.blendingInUse, 1);
    EXPECT_EQ(Hw()->destinationReadMask, 9);  // the bits of the mapped targets
    // Paired pointers on this family: the colour-calculator state goes too.
    EXPECT_EQ(Hw()->dirty, kHwDirtyFragmentShader | kHwDirtyBlendState | kHwDirtyColorCalcState);
    gl.enables.word |= kEnableColorLogicOp;
    UpdateHwBlendState(context_);
    EXPECT_EQ(s->blendState[0][0] >> 31, 0u);
    EXPECT_EQ(s->blendState[1][0] >> 31, 0u);
    EXPECT_EQ(context_->glState.blend.blendingInUse, 0);
    EXPECT_EQ(Hw()->destinationReadMask, 9);  // the logic op reads the targets
    UpdateHwLogicOpEnable(context_, true);
    EXPECT_EQ((s->blendState[7][1] >> 22) & 1, 1u);
    EXPECT_EQ(Hw()->logicOpMask, 9);
    UpdateHwLogicOpEnable(context_, false);
    EXPECT_EQ(Hw()->logicOpMask, 0);
}

TEST_F(ShadowUpdatesTest, DepthOffsetChangesStallFirstWhereTheDeviceAsks) {
    for (const Family& family : {kFamilies[0], kFamilies[1]}) {
        SCOPED_TRACE(family.name);
        ASSERT_NO_FATAL_FAILURE(Open(family));
        const bool stalls = family.core == 9;
        context_->glState.polygon.offsetUnits = 2.0f;
        context_->glState.polygon.offsetFactor = 0.5f;
        Mark();
        UpdateHwPolygonOffset(context_);
        float units = 0;
        std::memcpy(&units, &Hw()->shadow->setup[4], sizeof(units));
        EXPECT_EQ(units, 4.0f);  // two device units per GL unit
        const DecodedBatch written = Written();
        ASSERT_EQ(written.Count("pipeline-sync"), stalls ? 1u : 0u);
        if (stalls) {
            const BatchCommand* sync = written.Find("pipeline-sync");
            EXPECT_EQ(sync->Field(1, 1, 1), 1u);   // stall at the pixel scoreboard
            EXPECT_EQ(sync->Field(1, 20, 1), 1u);  // command-streamer stall
        }
        Mark();
        UpdateHwPolygonOffset(context_);  // unchanged: no stall
        EXPECT_EQ(Written().Count("pipeline-sync"), 0u);
        Close();
    }
}

TEST_F(ShadowUpdatesTest, SingleBitUpdatersWriteOnlyOnAChange) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    HwStateShadow* s = Hw()->shadow;
    ContextGLState& gl = context_->glState;
    struct Case {
        const char* name;
        void (*update)(GLContext*);
        const uint32_t* word;
        int bit;
        uint32_t on;
        uint64_t dirty;
    };
    const Case cases[] = {
        {"depth clamp", [](GLContext* c) { c->glState.enables.word |= kEnableDepthClamp;
                                            UpdateHwDepthClampState(c); },
         &s->clip[2], 27, 0, kHwDirtyClip},
        {"depth mode", [](GLContext* c) { c->glState.clip.depthMode = 0x20BF;
                                           UpdateHwDepthModeState(c); },
         &s->clip[2], 30, 1, kHwDirtyClip},
        {"alpha to one", [](GLContext* c) { UpdateHwAlphaToOne(c, true); },
         &s->blendState[7][1], 30, 1, kHwDirtyBlendState},
        {"alpha to coverage", [](GLContext* c) { UpdateHwAlphaToCoverage(c, true); },
         &s->blendState[7][1], 31, 1, kHwDirtyBlendState | kHwDirtyWindower |
                                          kHwDirtyFragmentShader},  // fragment-dispatch family
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Hw()->dirty = 0;
        c.update(context_);
        EXPECT_EQ((*c.word >> c.bit) & 1, c.on);
        EXPECT_EQ(Hw()->dirty, c.dirty);
        Hw()->dirty = 0;
        c.update(context_);
        EXPECT_EQ(Hw()->dirty & ~(kHwDirtyWindower | kHwDirtyFragmentShader), 0u);
    }
    (void)gl;
}

TEST_F(ShadowUpdatesTest, ColorClampRangeFollowsBlending) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[2]));
    HwStateShadow* s = Hw()->shadow;
    ContextGLState& gl = context_->glState;
    gl.colorClamp.fragmentClamp = GL_FALSE;
    UpdateHwColorClampState(context_);  // not clamped: range 2
    EXPECT_EQ((s->blendState[5][1] >> 2) & 3, 2u);
    gl.colorClamp.fragmentClamp = GL_TRUE;
    s->blendPointer[1] &= ~1u;
    Hw()->dirty = 0;
    UpdateHwColorClampState(context_);  // no blending: range 0
    EXPECT_EQ((s->blendState[5][1] >> 2) & 3, 0u);
    EXPECT_EQ(s->blendPointer[1] & 1, 1u);
    EXPECT_EQ(Hw()->dirty, kHwDirtyColorCalcState);
    EXPECT_EQ(VariantKeyHead(Hw()->fragmentKey) & (1u << 21), 0u);
    gl.enables.blendEnables = 0xFF;
    UpdateHwBlendState(context_);
    UpdateHwColorClampState(context_);  // blending: range 2, the program clamps
    EXPECT_EQ((s->blendState[0][1] >> 2) & 3, 2u);
    EXPECT_NE(VariantKeyHead(Hw()->fragmentKey) & (1u << 21), 0u);
    Hw()->dirty = 0;
    UpdateHwColorClampState(context_);
    EXPECT_EQ(Hw()->dirty, 0u);
    // GL_FIXED_ONLY clamps as GL_TRUE does: the window-system buffers are
    // fixed-point.
    gl.colorClamp.fragmentClamp = GL_FIXED_ONLY;
    UpdateHwColorClampState(context_);
    EXPECT_EQ(Hw()->dirty, 0u);
    EXPECT_NE(VariantKeyHead(Hw()->fragmentKey) & (1u << 21), 0u);
    gl.enables.blendEnables = 0;
    UpdateHwBlendState(context_);
    UpdateHwColorClampState(context_);
    EXPECT_EQ((s->blendState[0][1] >> 2) & 3, 0u);
}

TEST_F(ShadowUpdatesTest, AlphaTestEnableAndTheDeferredFamily) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));  // deferred alpha test
    HwStateShadow* s = Hw()->shadow;
    ContextGLState& gl = context_->glState;
    gl.blend.alphaFunction = 1;  // GL_LESS
    gl.blend.alphaReference = 0.25f;
    UpdateHwAlphaTestState(context_);  // disabled: nothing written yet
    EXPECT_EQ((s->blendState[0][1] >> 13) & 7, 0u);
    Hw()->dirty = 0;
    UpdateHwAlphaTestEnable(context_, true);
    for (const auto& entry : s->blendState) {
        EXPECT_EQ((entry[1] >> 16) & 1, 1u);
        EXPECT_EQ((entry[1] >> 13) & 7, 2u);
    }
    EXPECT_EQ(Hw()->alphaTestMask, 1);  // the front buffer's target
    EXPECT_NE(Hw()->dirty & kHwDirtyWindower, 0u);
    UpdateHwAlphaTestEnable(context_, false);  // the function is zapped too
    EXPECT_EQ((s->blendState[0][1] >> 16) & 1, 0u);
    EXPECT_EQ((s->blendState[0][1] >> 13) & 7, 0u);
    EXPECT_EQ(Hw()->alphaTestMask, 0);
}

TEST_F(ShadowUpdatesTest, RenderingDisableAndRasterizerDiscard) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[1]));
    HwStateShadow* s = Hw()->shadow;
    Hw()->dirty = Hw()->dirtyI = 0;
    SetHwRenderingDisable(context_, true);
    EXPECT_EQ((s->streamOutput[1] >> 30) & 1, 1u);
    EXPECT_EQ((s->clip[2] >> 13) & 7, 0u);
    EXPECT_EQ(Hw()->dirty, kHwDirtyStreamOutput | kHwDirtyClip);
    EXPECT_EQ(Hw()->dirtyI, kHwDirtyStreamOutputEnable);
    context_->glState.enables.word |= kEnableRasterizerDiscard;
    SetHwRenderingDisable(context_, false);
    EXPECT_EQ((s->streamOutput[1] >> 30) & 1, 0u);
    EXPECT_EQ((s->clip[2] >> 13) & 7, 3u);  // reject every primitive
}

TEST_F(ShadowUpdatesTest, FogKeyBitsAndConstants) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[3]));
    ContextGLState& gl = context_->glState;
    const float* aux = reinterpret_cast<const float*>(Hw()->smallBlock);
    const auto key = [&] { return VariantKeyHead(Hw()->fragmentKey); };
    gl.fog.color[0] = 0.5f;
    Hw()->stageGroupMask = 0;
    UpdateHwFogColor(context_);  // fog not in use: constants stored, nothing sent
    EXPECT_FLOAT_EQ(aux[0], 0.5f);
    EXPECT_EQ(Hw()->stageGroupMask, 0u);
    gl.enables.word |= kEnableFog;
    gl.fog.mode = 0;  // GL_LINEAR
    gl.fog.end = 4.0f;
    gl.fog.reciprocalRange = 0.25f;
    EXPECT_EQ(UpdateHwFogEnable(context_), 1);
    EXPECT_NE(key() & (1u << 5), 0u);
    EXPECT_EQ((key() >> 6) & 3, 3u);
    EXPECT_EQ((key() >> 8) & 3, 2u);
    EXPECT_FLOAT_EQ(aux[4], 1.0f);
    EXPECT_FLOAT_EQ(aux[5], 0.25f);
    EXPECT_EQ(Hw()->stageGroupMask, 1u << 6);
    gl.fog.density = 2.0f;
    UpdateHwFogMode(context_, 2);  // GL_EXP2
    EXPECT_EQ((key() >> 6) & 3, 2u);
    EXPECT_FLOAT_EQ(aux[6], 2.0f / 0.6931471f);
    EXPECT_FLOAT_EQ(aux[7], 2.0f / 0.8325546f);
    gl.enables.word &= ~kEnableFog;
    Hw()->stageGroupMask = 0;
    UpdateHwFogEnable(context_);
    EXPECT_EQ(key() & (1u << 5), 0u);
    EXPECT_EQ(Hw()->stageGroupMask, 1u << 6);
}

}  // namespace

namespace {

TEST_F(ShadowUpdatesTest, WindingFollowsTheFramebufferOrientation) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    HwStateShadow* s = Hw()->shadow;
    context_->glState.polygon.frontFace = 1;  // GL_CCW
    // A user framebuffer's rows are not inverted: the winding bit inverted.
    GLuint name = 0;
    gl::glGenFramebuffers(1, &name);
    gl::glBindFramebuffer(GL_FRAMEBUFFER, name);
    UpdateHwFrontFace(context_);
    EXPECT_EQ(s->setup[1] & 1, 0u);
    EXPECT_EQ((s->clip[1] >> 20) & 1, 0u);
    // With an upper-left clip origin its rows run opposite: the code as is.
    context_->glState.clip.origin = GL_UPPER_LEFT;
    Hw()->dirty = 0;
    UpdateHwFrontFace(context_);
    EXPECT_EQ(s->setup[1] & 1, 1u);
    EXPECT_EQ((s->clip[1] >> 20) & 1, 1u);
    EXPECT_EQ(Hw()->dirty, kHwDirtySetup | kHwDirtyClip);
    context_->glState.clip.origin = GL_LOWER_LEFT;
}

}  // namespace
