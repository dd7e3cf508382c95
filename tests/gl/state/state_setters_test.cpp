// The state setters on a context made as context creation makes it: their
// errors in order, the values they store and the defaults of a new context.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "dri/drawable.h"
#include "dri/frame_buffer_configs.h"
#include "dri/settings.h"
#include "dri/version_tables.h"
#include "gl/core/current_context.h"
#include "gl/core/debug_output.h"
#include "gl/core/framebuffer_attachment.h"
#include "gl/core/gl_context.h"
#include "gl/core/gl_error.h"
#include "gl/core/render_surface.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/material_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/attrib_stack.h"
#include "gl/state/context_gl_state.h"
#include "gl/state/draw_buffer_state.h"
#include "gl/state/enables.h"
#include "gl/state/evaluators.h"
#include "gl/state/fragment_state.h"
#include "gl/state/lights.h"
#include "gl/state/matrix_entry_points.h"
#include "gl/state/raster_state.h"
#include "gl/state/state_entry.h"
#include "gl/state/state_entry_points.h"
#include "gl/state/state_extensions.h"
#include "gl/state/state_queries.h"
#include "gl/state/texture_env.h"
#include "gl/state/viewports.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "os/platform_types.h"
#include "tests/gl/state/state_fixture.h"

namespace {

TEST_F(StateSettersErrors, EntryPointsGiveTheirErrorsInOrder) {
    context_->extensionEnables[kExtNvBlendSquare] = 0;
    const std::vector<ErrorCase> cases = {
        {"alpha func", [] { gl::glAlphaFunc(GL_ZERO, 0.5f); }, GL_INVALID_ENUM},
        {"src colour as source without blend square", [] { gl::glBlendFunc(GL_SRC_COLOR, GL_ZERO); },
         GL_INVALID_ENUM},
        {"src colour as destination", [] { gl::glBlendFunc(GL_ZERO, GL_SRC_COLOR); }, GL_NO_ERROR},
        {"blend equation", [] { gl::glBlendEquation(GL_BLEND_EQUATION); }, GL_INVALID_ENUM},
        {"blendi buffer", [] { gl::glBlendFunci(8, GL_ONE, GL_ZERO); }, GL_INVALID_VALUE},
        {"colour maski buffer", [] { gl::glColorMaski(8, 1, 1, 1, 1); }, GL_INVALID_OPERATION},
        {"logic op", [] { gl::glLogicOp(GL_CLEAR + 16); }, GL_INVALID_ENUM},
        {"stencil op", [] { gl::glStencilOp(GL_KEEP, GL_ONE, GL_KEEP); }, GL_INVALID_ENUM},
        {"stencil face", [] { gl::glStencilMaskSeparate(GL_LEFT, 1); }, GL_INVALID_ENUM},
        {"clamp read colour", [] { gl::glClampColor(GL_CLAMP_READ_COLOR, 5); }, GL_INVALID_ENUM},
        {"point size", [] { gl::glPointSize(0.0f); }, GL_INVALID_VALUE},
        {"line width", [] { gl::glLineWidth(-1.0f); }, GL_INVALID_VALUE},
        {"polygon mode", [] { gl::glPolygonMode(GL_FRONT, GL_TRIANGLES); }, GL_INVALID_ENUM},
        {"hint mode", [] { gl::glHint(GL_LINE_SMOOTH_HINT, GL_LINEAR); }, GL_INVALID_ENUM},
        {"sample mask index", [] { gl::glSampleMaski(1, 0); }, GL_INVALID_VALUE},
        {"sprite origin vector", [] {
             const GLfloat v = GL_LOWER_LEFT;
             gl::glPointParameterfv(GL_POINT_SPRITE_COORD_ORIGIN, &v);
         }, GL_INVALID_ENUM},
        {"fog density", [] { gl::glFogf(GL_FOG_DENSITY, -1.0f); }, GL_INVALID_VALUE},
        {"fog colour scalar", [] { gl::glFogf(GL_FOG_COLOR, 1.0f); }, GL_INVALID_ENUM},
        {"viewport size", [] { gl::glViewport(0, 0, -1, 5); }, GL_INVALID_VALUE},
        {"viewport array range", [] {
             const GLfloat v[8] = {};
             gl::glViewportArrayv(15, 2, v);
         }, GL_INVALID_VALUE},
        {"viewport array count", [] { gl::glViewportArrayv(0, -1, nullptr); }, GL_INVALID_VALUE},
        {"depth range index", [] { gl::glDepthRangeIndexed(16, 0, 1); }, GL_INVALID_VALUE},
        {"scissor index", [] { gl::glScissorIndexed(16, 0, 0, 1, 1); }, GL_INVALID_VALUE},
        {"clip plane", [] {
             const GLdouble e[4] = {};
             gl::glClipPlane(GL_CLIP_PLANE0 - 1, e);
         }, GL_INVALID_ENUM},
        {"clip control", [] { gl::glClipControlEXT(GL_UPPER_LEFT, 0x20C0); }, GL_INVALID_ENUM},
        {"enablei blend", [] { gl::glEnablei(GL_BLEND, 8); }, GL_INVALID_OPERATION},
        {"enablei scissor", [] { gl::glEnablei(GL_SCISSOR_TEST, 16); }, GL_INVALID_VALUE},
        {"enablei depth", [] { gl::glEnablei(GL_DEPTH_TEST, 0); }, GL_INVALID_ENUM},
        {"enable unknown", [] { gl::glEnable(0x1234); }, GL_INVALID_ENUM},
        {"matrix mode", [] { gl::glMatrixMode(GL_COLOR); }, GL_INVALID_ENUM},
        {"light", [] { gl::glLightf(GL_LIGHT0 + 8, GL_SPOT_CUTOFF, 1); }, GL_INVALID_ENUM},
        {"light scalar colour", [] { gl::glLightf(GL_LIGHT0, GL_AMBIENT, 1); }, GL_INVALID_ENUM},
        {"spot cutoff", [] { gl::glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 90.5f); }, GL_INVALID_VALUE},
        {"spot exponent", [] { gl::glLighti(GL_LIGHT0, GL_SPOT_EXPONENT, 200); }, GL_INVALID_VALUE},
        {"light model ambient scalar", [] { gl::glLightModelf(GL_LIGHT_MODEL_AMBIENT, 1); },
         GL_INVALID_ENUM},
        {"colour material face", [] { gl::glColorMaterial(0, GL_DIFFUSE); }, GL_INVALID_ENUM},
        {"colour material mode", [] { gl::glColorMaterial(GL_FRONT, 0); }, GL_INVALID_ENUM},
        {"active texture", [] { gl::glActiveTexture(GL_TEXTURE0 - 1); }, GL_INVALID_ENUM},
        {"tex env scale", [] { gl::glTexEnvi(GL_TEXTURE_ENV, GL_RGB_SCALE, 3); }, GL_INVALID_VALUE},
        {"tex env colour scalar", [] { gl::glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 1); },
         GL_INVALID_ENUM},
        {"combine alpha dot3", [] { gl::glTexEnvi(GL_TEXTURE_ENV, GL_COMBINE_ALPHA, GL_DOT3_RGB); },
         GL_INVALID_ENUM},
        {"tex gen sphere on r", [] { gl::glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP); },
         GL_INVALID_ENUM},
        {"tex gen plane scalar", [] { gl::glTexGenf(GL_S, GL_OBJECT_PLANE, 1.0f); }, GL_INVALID_ENUM},
        {"map1 domain", [] {
             const GLfloat p[12] = {};
             gl::glMap1f(GL_MAP1_VERTEX_3, 0, 0, 3, 4, p);
         }, GL_INVALID_VALUE},
        {"map1 order", [] {
             const GLfloat p[99] = {};
             gl::glMap1f(GL_MAP1_VERTEX_3, 0, 1, 3, 33, p);
         }, GL_INVALID_VALUE},
        {"map grid", [] { gl::glMapGrid1f(0, 0, 1); }, GL_INVALID_VALUE},
        {"draw buffers negative", [] { gl::glDrawBuffers(-1, nullptr); }, GL_INVALID_VALUE},
        {"draw buffers nine", [] {
             const GLenum b[9] = {};
             gl::glDrawBuffers(9, b);
         }, GL_INVALID_OPERATION},
        {"read buffer attachment on the window", [] { gl::glReadBuffer(GL_COLOR_ATTACHMENT3); },
         GL_INVALID_OPERATION},
    };
    ExpectErrors(cases);
}

TEST_F(StateSettersErrors, InsideBeginEndOnlyTheShortChecksComeFirst) {
    context_->stateWord |= kStateBeginEnd;
    const std::vector<ErrorCase> cases = {
        {"point size zero first", [] { gl::glPointSize(0.0f); }, GL_INVALID_VALUE},
        {"point size", [] { gl::glPointSize(2.0f); }, GL_INVALID_OPERATION},
        {"colour maski buffer", [] { gl::glColorMaski(8, 1, 1, 1, 1); }, GL_INVALID_OPERATION},
        {"clear colour", [] { gl::glClearColor(1, 0, 0, 0); }, GL_INVALID_OPERATION},
        {"blend func", [] { gl::glBlendFunc(GL_ONE, GL_ONE); }, GL_INVALID_OPERATION},
        {"matrix mode", [] { gl::glMatrixMode(GL_PROJECTION); }, GL_INVALID_OPERATION},
        {"same active texture", [] { gl::glActiveTexture(GL_TEXTURE0); }, GL_NO_ERROR},
        {"other active texture", [] { gl::glActiveTexture(GL_TEXTURE1); }, GL_INVALID_OPERATION},
    };
    ExpectErrors(cases);
    EXPECT_EQ(Gl().blend.clearColor[0], 0.0f);
    context_->stateWord &= ~kStateBeginEnd;
}

TEST_F(StateSettersTest, ApiDifferencesOfCoreAndEsContexts) {
    MakeCurrent(kCore33);
    gl::glEnable(GL_LIGHTING);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glEnable(GL_BLEND);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glPolygonMode(GL_FRONT, GL_LINE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_NE(Gl().vertexPathFlags & kVertexPathNonFill, 0u);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glClampColor(GL_CLAMP_VERTEX_COLOR, GL_TRUE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    MakeCurrent(kEs20);
    gl::glEnable(GL_LIGHTING);  // no capability is removed in ES
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_NE(Gl().enables.word & kEnableLighting, 0u);
    gl::glEnable(GL_FRAMEBUFFER_SRGB);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glHint(GL_FOG_HINT, GL_NICEST);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glActiveTexture(GL_TEXTURE0 + 32);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    MakeCurrent(kEs11);
    gl::glHint(GL_FOG_HINT, GL_NICEST);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const GLdouble plane[4] = {};
    gl::glClipPlane(GL_CLIP_PLANE0 + 6, plane);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glFogi(GL_FOG_COORD_SRC, GL_FOG_COORD);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(StateSettersTest, DefaultsOfANewContext) {
    EXPECT_EQ(context_->stateWord & 0x40108FFFC0000ull, 0x40108FFFC0000ull);
    EXPECT_EQ(Gl().enables.word, kEnableDither);
    EXPECT_EQ(Gl().stencil.maxValue, 255);
    EXPECT_EQ(Gl().stencil.faces[3].valueMask, 255);
    EXPECT_EQ(Gl().points.sizeMax, 255.0f);
    EXPECT_EQ(Gl().depth.function, 1);
    EXPECT_EQ(Gl().blend.logicOp, 3);
    EXPECT_EQ(Gl().colorMask.maskClass[0], 0);
    EXPECT_EQ(Gl().colorMask.writtenBits[0], 0xFFFFFFFFu);
    EXPECT_EQ(context_->drawBufferState.buffers[0], static_cast<GLenum>(GL_BACK_LEFT));
    EXPECT_EQ(context_->drawBufferState.slots[0], 1);
    EXPECT_EQ(context_->drawBufferState.windowReadMode, static_cast<GLenum>(GL_BACK));
    EXPECT_EQ(Gl().lighting.lights[0].diffuse[0], 1.0f);
    EXPECT_EQ(Gl().lighting.lights[1].diffuse[0], 0.0f);
    EXPECT_EQ(Gl().lighting.lights[3].lightBit, 1u << 3);
    EXPECT_EQ(Gl().lighting.material[1].diffuse[0], 0.8f);
    EXPECT_EQ(Gl().matrices.modelview.depth, 32);
    EXPECT_EQ(Gl().matrices.current, &Gl().matrices.modelview);
    EXPECT_EQ(Gl().textures.env[0].sourceRgb[1], 3);
    EXPECT_EQ(Gl().textures.env[2].rgbSourceUnitMask, 1u << 8);
    EXPECT_EQ(Gl().textures.eyeLinearMask, 0xFFFFFFFFu);
    EXPECT_EQ(Gl().evaluators.map1[0].points[0], 1.0f);
    EXPECT_EQ(Gl().enables.unitSelectedTarget[95], -1);
    const RasterPositionState& raster = Gl().rasterPosition;
    EXPECT_EQ(raster.valid, 1);
    EXPECT_EQ(raster.color[1], 1.0f);
    EXPECT_EQ(raster.secondaryColor[3], 1.0f);
    EXPECT_EQ(raster.texCoords[7][3], 1.0f);
    ASSERT_NE(Gl().selection.names, nullptr);
    EXPECT_EQ(Gl().selection.current, Gl().selection.names);
    EXPECT_EQ(BoundTexture(context_.get(), 95, 11), context_->textureBindings.defaults[11]);
    EXPECT_EQ(context_->textureBindings.defaults[4]->kind, static_cast<GLenum>(GL_TEXTURE_CUBE_MAP));

    // Single-buffered, no stencil, no alpha.
    format_ = FramebufferFormat{};
    format_.redMask = 0xF800;
    format_.greenMask = 0x7E0;
    format_.blueMask = 0x1F;
    MakeCurrent(kCompat40);
    EXPECT_EQ(Gl().stencil.maxValue, 0);
    EXPECT_EQ(Gl().stencil.faces[0].valueMask, 0);
    EXPECT_EQ(context_->drawBufferState.buffers[0], static_cast<GLenum>(GL_FRONT_LEFT));
    EXPECT_EQ(context_->drawBufferState.windowReadSlot, 0);
    EXPECT_EQ(Gl().colorMask.writtenBits[0], 0xFFFFu);
}

TEST_F(StateSettersTest, FragmentOperationValues) {
    gl::glStencilFunc(GL_LESS, -5, 0xFF);
    EXPECT_EQ(Gl().stencil.faces[kStencilFront].reference, 0);
    EXPECT_EQ(Gl().stencil.faces[kStencilActiveFront].function, 1);
    gl::glActiveStencilFaceEXT(GL_BACK);
    gl::glStencilMask(0x0F);
    EXPECT_EQ(Gl().stencil.faces[kStencilActiveBack].writeMask, 0x0F);
    EXPECT_EQ(Gl().stencil.faces[kStencilBack].writeMask, -1);
    EXPECT_EQ(Gl().stencil.faces[kStencilFront].writeMask, -1);

    gl::glClearDepth(2.0);
    EXPECT_EQ(Gl().depth.clearDepth, 1.0);
    gl::glClearAccum(-3, 0, 0, 0);
    EXPECT_EQ(Gl().depth.clearAccum[0], -1.0f);
    gl::glClearColor(2, 0, 0, 0);
    EXPECT_EQ(Gl().blend.clearColor[0], 2.0f);
    gl::glClearColorx(0x10000, 0, 0, 0x8000);
    EXPECT_EQ(Gl().blend.clearColor[0], 1.0f);
    EXPECT_EQ(Gl().blend.clearColor[3], 0.5f);

    context_->extensionEnables[kExtArbBlendFuncExtended] = 1;
    gl::glBlendFunc(GL_SRC1_ALPHA, GL_ONE);
    EXPECT_EQ(Gl().blend.dualSource, 1);
    EXPECT_EQ(Gl().blend.sourceRgb[7], 17);
    gl::glBlendFunc(GL_ONE, GL_ZERO);
    EXPECT_EQ(Gl().blend.dualSource, 0);
    gl::glBlendFunci(2, GL_SRC_ALPHA, GL_ONE);
    EXPECT_EQ(Gl().blend.sourceRgb[2], 4);
    EXPECT_EQ(Gl().blend.sourceRgb[1], 1);
    EXPECT_EQ(Gl().blend.independent, 1);

    gl::glColorMask(1, 1, 1, 0);
    EXPECT_EQ(Gl().colorMask.channels[5][3], 0);
}

TEST_F(StateSettersTest, PolygonStippleFollowsTheUnpackState) {
    GLubyte mask[8 * 33] = {};
    mask[0] = 0x80;  // row 0, pixel 0 most significant first
    mask[4] = 0x01;  // row 1, pixel 15 (byte 1 of the row would be pixel 8)
    gl::glPolygonStipple(mask);
    EXPECT_EQ(Gl().polygon.stipple[0], 0x80000000u);
    EXPECT_EQ(Gl().polygon.stipple[1], 0x01000000u);
    EXPECT_EQ(Gl().polygon.stipple[2], 0u);
    // Least significant bit first, 8-byte rows and one pixel skipped.
    PixelStoreState& unpack = context_->pixelStore.unpack;
    unpack.lsbFirst = 1;
    unpack.alignment = 8;
    unpack.skipPixels = 1;
    std::fill(std::begin(mask), std::end(mask), 0);
    mask[8] = 0x02;  // row 1: bit 1 is pixel 1, the first after the skip
    gl::glPolygonStipple(mask);
    EXPECT_EQ(Gl().polygon.stipple[0], 0u);
    EXPECT_EQ(Gl().polygon.stipple[1], 0x80000000u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// A width above 1 posts the deprecation message on every call, also when the
// width is unchanged; widths up to 1 post nothing.
TEST_F(StateSettersTest, WideLinesPostTheDeprecationMessage) {
    context_->debugOutput.enabled = 1;
    gl::glLineWidth(1.0f);
    EXPECT_EQ(DebugLoggedMessageCount(context_->debugOutput), 0u);
    gl::glLineWidth(2.0f);
    gl::glLineWidth(2.0f);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Gl().lines.smoothWidth, 2.0f);
    GLenum sources[3] = {}, types[3] = {}, severities[3] = {};
    GLuint ids[3] = {};
    GLsizei lengths[3] = {};
    char text[1024] = {};
    ASSERT_EQ(
        gl::glGetDebugMessageLog(3, sizeof(text), sources, types, ids, severities, lengths, text),
        2u);
    const std::string expected =
        "Wide lines have been deprecated. glLineWidth set to 2.000000. glLineWidth with width "
        "greater than 1.0 will generate GL_INVALID_VALUE error in future versions";
    const char* message = text;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(sources[i], static_cast<GLenum>(GL_DEBUG_SOURCE_API));
        EXPECT_EQ(types[i], static_cast<GLenum>(GL_DEBUG_TYPE_DEPRECATED_BEHAVIOR));
        EXPECT_EQ(ids[i], 2u);
        EXPECT_EQ(severities[i], static_cast<GLenum>(GL_DEBUG_SEVERITY_MEDIUM));
        EXPECT_EQ(std::string(message), expected);
        message += lengths[i];
    }
}

TEST_F(StateSettersTest, RasterValues) {
    gl::glLineWidth(1.4f);
    EXPECT_EQ(Gl().lines.aliasedWidth, 1);
    gl::glLineWidth(1.5f);
    EXPECT_EQ(Gl().lines.aliasedWidth, 2);
    EXPECT_EQ(Gl().lines.smoothWidth, 1.5f);
    gl::glLineStipple(0, 0xABCD);
    EXPECT_EQ(Gl().lines.stippleRepeat, 1);
    gl::glLineStipple(1000, 0xABCD);
    EXPECT_EQ(Gl().lines.stippleRepeat, 256);
    gl::glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    EXPECT_EQ(Gl().points.spriteOrigin, 1);
    gl::glFogf(GL_FOG_START, 5);
    gl::glFogf(GL_FOG_END, 5);
    EXPECT_EQ(Gl().fog.reciprocalRange, 0.0f);
    const GLint color[4] = {0x7FFFFFFF, 0, std::numeric_limits<GLint>::min(), 0};
    gl::glFogiv(GL_FOG_COLOR, color);
    EXPECT_EQ(Gl().fog.color[0], 1.0f);
    EXPECT_EQ(Gl().fog.color[2], -1.0f);
    gl::glFogx(GL_FOG_MODE, GL_LINEAR);
    EXPECT_EQ(Gl().fog.mode, 0);
    gl::glFogx(GL_FOG_DENSITY, 0x8000);
    EXPECT_EQ(Gl().fog.density, 0.5f);
    gl::glCullFace(GL_FRONT_AND_BACK);
    EXPECT_EQ(Gl().polygon.cullFace, 2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StateSettersTest, ViewportsAndClipPlanes) {
    gl::glViewport(0, 0, 20000, 100);
    EXPECT_EQ(Gl().viewports.entries[0].width, 16384.0f);
    gl::glViewport(-40000, 0, 10, 10);
    EXPECT_EQ(Gl().viewports.entries[0].x, -32768.0f);
    const GLfloat two[8] = {0, 0, 1, 1, 0, 0, 1, -1};
    gl::glViewportArrayv(0, 2, two);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(Gl().viewports.count, 1);  // nothing changed, the switch included
    gl::glViewportIndexedf(3, 1, 2, 3, 4);
    EXPECT_EQ(Gl().viewports.count, 16);
    EXPECT_EQ(Gl().viewports.entries[15].x, -32768.0f);  // viewport 0 replicated
    gl::glViewport(5, 5, 5, 5);
    EXPECT_EQ(Gl().viewports.entries[15].x, 5.0f);
    gl::glDepthRange(-1, 2);
    EXPECT_EQ(Gl().viewports.entries[0].nearZ, 0.0);
    EXPECT_EQ(Gl().viewports.depthRangeParameters[2], 1.0f);
    gl::glScissor(-5, -5, 10, 10);
    EXPECT_EQ(Gl().scissors[0][0], -5);

    gl::glTranslatef(5, 0, 0);
    UpdateMatrixDerivedState(context_.get());
    const GLdouble plane[4] = {1, 0, 0, 0};
    gl::glClipPlane(GL_CLIP_PLANE1, plane);
    EXPECT_FLOAT_EQ(Gl().clip.planes[1][3], -5.0f);
    context_->stateWord &= ~(kMatrixDerivedChanged | kVertexParamsChanged);
    gl::glClipPlane(GL_CLIP_PLANE1, plane);  // the same equation: nothing marked
    EXPECT_EQ(context_->stateWord & kVertexParamsChanged, 0u);
    gl::glClipControlEXT(GL_UPPER_LEFT, 0x20BE);
    EXPECT_EQ(Gl().clip.origin, static_cast<GLenum>(GL_UPPER_LEFT));
    EXPECT_EQ(Gl().clip.depthMode, 0x20BE);
}

// The stored rectangle of every viewport setter, NaN and infinities
// included: the origin clamped to [-32768, 32768] as std::clamp does (a NaN
// stays), the size limited to 16384 as "w < 16384 ? w : 16384" does (a NaN
// becomes 16384), bit for bit.
TEST_F(StateSettersTest, ViewportRectanglesStoreTheClampedValuesBitForBit) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float nan = std::nanf("");
    const float values[] = {0.0f,     -0.0f,   1.5f,     -32768.0f, -32768.5f, 32768.0f,
                            32769.0f, 16384.0f, 16383.5f, 16384.5f,  kInf,      -kInf,
                            nan,      1e-40f,   -1e30f,   7.25f};
    auto origin = [](float v) { return std::clamp(v, -32768.0f, 32768.0f); };
    auto size = [](float v) { return v < 16384.0f ? v : 16384.0f; };
    auto bits = [](float v) {
        uint32_t b;
        std::memcpy(&b, &v, sizeof(b));
        return b;
    };
    const int n = static_cast<int>(std::size(values));
    for (int i = 0; i < n; ++i) {
        const float x = values[i], y = values[(i + 5) % n];
        const float w = std::fabs(values[(i + 3) % n]), h = std::fabs(values[(i + 11) % n]);
        const float expected[4] = {origin(x), origin(y), size(w), size(h)};
        const GLfloat boxes[8] = {1, 1, 1, 1, x, y, w, h};
        gl::glViewportArrayv(2, 2, boxes);
        gl::glViewportIndexedf(6, x, y, w, h);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << i;
        for (const int entry : {3, 6}) {
            const ViewportEntry& e = Gl().viewports.entries[entry];
            const float stored[4] = {e.x, e.y, e.width, e.height};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(bits(stored[c]), bits(expected[c])) << i << " entry " << entry << " " << c;
        }
    }
    // A negative size in any rectangle of the array stores none of them.
    const GLfloat bad[8] = {9, 9, 9, 9, 1, 1, -1, 1};
    gl::glViewportArrayv(2, 2, bad);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(Gl().viewports.entries[2].x, 1.0f);
}

// A whole-array setter (glViewport, glDepthRange, glScissor) given the value
// of entry 0 after another writer changed a later entry alone still stores
// it into every entry: no writer leaves the entries taken for all equal.
TEST_F(StateSettersTest, WholeArraySettersReachEveryEntryAfterEachWriter) {
    struct Case {
        const char* name;
        std::function<void()> change;  // changes entry 5 (or more) only
        std::function<void()> whole;   // the setter of all entries
        std::function<bool(int)> holds;  // entry i holds the whole value
    };
    const auto viewport = [] { gl::glViewport(1, 2, 30, 40); };
    const auto viewportHolds = [this](int i) {
        const ViewportEntry& e = Gl().viewports.entries[i];
        return e.x == 1.0f && e.y == 2.0f && e.width == 30.0f && e.height == 40.0f;
    };
    const auto depth = [] { gl::glDepthRange(0.25, 0.5); };
    const auto depthHolds = [this](int i) {
        return Gl().viewports.entries[i].nearZ == 0.25 && Gl().viewports.entries[i].farZ == 0.5;
    };
    const auto scissor = [] { gl::glScissor(3, 4, 50, 60); };
    const auto scissorHolds = [this](int i) {
        const int32_t* b = Gl().scissors[i];
        return b[0] == 3 && b[1] == 4 && b[2] == 50 && b[3] == 60;
    };
    // The change, then the whole value stored under a pushed group that the
    // pop takes back.
    const auto popped = [](std::function<void()> change, std::function<void()> whole,
                           GLbitfield group) {
        return [=] {
            change();
            gl::glPushAttrib(group);
            whole();
            gl::glPopAttrib();
        };
    };
    const GLfloat rect[4] = {7, 7, 7, 7};
    const GLdouble range[2] = {0.75, 1.0};
    const GLint box[4] = {8, 8, 8, 8};
    const std::vector<Case> cases = {
        {"glViewportIndexedf", [] { gl::glViewportIndexedf(5, 7, 7, 7, 7); }, viewport,
         viewportHolds},
        {"glViewportIndexedfv", [&] { gl::glViewportIndexedfv(5, rect); }, viewport, viewportHolds},
        {"glViewportArrayv", [&] { gl::glViewportArrayv(5, 1, rect); }, viewport, viewportHolds},
        {"glPopAttrib(GL_VIEWPORT_BIT)",
         popped([] { gl::glViewportIndexedf(5, 7, 7, 7, 7); }, viewport, GL_VIEWPORT_BIT),
         viewport, viewportHolds},
        {"glDepthRangeIndexed", [] { gl::glDepthRangeIndexed(5, 0.75, 1.0); }, depth, depthHolds},
        {"glDepthRangeArrayv", [&] { gl::glDepthRangeArrayv(5, 1, range); }, depth, depthHolds},
        {"glPopAttrib(GL_VIEWPORT_BIT) depth",
         popped([] { gl::glDepthRangeIndexed(5, 0.75, 1.0); }, depth, GL_VIEWPORT_BIT), depth,
         depthHolds},
        {"glScissorIndexed", [] { gl::glScissorIndexed(5, 8, 8, 8, 8); }, scissor, scissorHolds},
        {"glScissorIndexedv", [&] { gl::glScissorIndexedv(5, box); }, scissor, scissorHolds},
        {"glScissorArrayv", [&] { gl::glScissorArrayv(5, 1, box); }, scissor, scissorHolds},
        {"glPopAttrib(GL_SCISSOR_BIT)",
         popped([] { gl::glScissorIndexed(5, 8, 8, 8, 8); }, scissor, GL_SCISSOR_BIT), scissor,
         scissorHolds},
    };
    gl::glViewportIndexedf(1, 0, 0, 1, 1);  // sixteen viewports in use
    ASSERT_EQ(Gl().viewports.count, 16);
    for (const Case& c : cases) {
        c.whole();
        c.whole();  // the redundant call, after every entry was stored
        c.change();
        ASSERT_FALSE(c.holds(5)) << c.name;
        c.whole();
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
        for (int i = 0; i < 16; ++i) EXPECT_TRUE(c.holds(i)) << c.name << " entry " << i;
    }
}

TEST_F(StateSettersTest, MatrixStacksGiveTheirValues) {
    gl::glMatrixMode(GL_MODELVIEW);
    for (int i = 0; i < 31; ++i) gl::glPushMatrix();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glPushMatrix();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_STACK_OVERFLOW));
    EXPECT_EQ(Gl().matrices.modelview.top, Gl().matrices.modelview.base + 31);
    for (int i = 0; i < 31; ++i) gl::glPopMatrix();
    gl::glPopMatrix();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_STACK_UNDERFLOW));
    gl::glMatrixMode(GL_PROJECTION);
    for (int i = 0; i < 4; ++i) gl::glPushMatrix();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_STACK_OVERFLOW));  // three fit
    gl::glMatrixMode(GL_MODELVIEW);

    gl::glRotatef(90, 0, 0, 1);
    const float* m = Modelview().m;
    EXPECT_NE(Modelview().typeFlags & kMatrixRotatedZ, 0u);
    EXPECT_NEAR(MatrixAt(m, 0, 1), -1.0f, 1e-6f);
    EXPECT_NEAR(MatrixAt(m, 1, 0), 1.0f, 1e-6f);
    EXPECT_NEAR(MatrixAt(m, 0, 0), 0.0f, 1e-6f);
    gl::glLoadIdentity();
    gl::glScalef(2, 3, 4);
    gl::glTranslatef(1, 1, 1);
    EXPECT_EQ(MatrixAt(m, 0, 3), 2.0f);
    EXPECT_EQ(MatrixAt(m, 2, 3), 4.0f);

    gl::glLoadIdentity();
    gl::glFrustum(-1, 1, -1, 1, 0, 10);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(Modelview().typeFlags, kMatrixProjective);
    EXPECT_EQ(MatrixAt(m, 0, 0), 1.0f);
    gl::glFrustum(-1, 1, -1, 1, 1, 3);
    EXPECT_EQ(MatrixAt(m, 2, 2), -2.0f);
    EXPECT_EQ(MatrixAt(m, 2, 3), -3.0f);
    EXPECT_EQ(MatrixAt(m, 3, 2), -1.0f);
    gl::glLoadIdentity();
    gl::glOrtho(0, 2, 0, 4, -1, 1);
    EXPECT_EQ(MatrixAt(m, 0, 0), 1.0f);
    EXPECT_EQ(MatrixAt(m, 1, 1), 0.5f);
    EXPECT_EQ(MatrixAt(m, 2, 2), -1.0f);
    EXPECT_EQ(MatrixAt(m, 0, 3), -1.0f);
    EXPECT_EQ(MatrixAt(m, 1, 3), -1.0f);
    gl::glOrtho(0, 1, 0, 1, 2, 2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    const GLfloat negativeZero[16] = {1, -0.0f, -0.0f, 0, -0.0f, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gl::glLoadMatrixf(negativeZero);
    EXPECT_EQ(Modelview().typeFlags, 0u);
    const GLfloat rows[16] = {1, 0, 0, 7, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    gl::glLoadTransposeMatrixf(rows);
    EXPECT_EQ(MatrixAt(m, 0, 3), 7.0f);
    EXPECT_EQ(Modelview().typeFlags, kMatrixAffine);
    Gl().matrices.changeMask = 0;
    gl::glMultMatrixf(negativeZero);  // setting at its default: still marked
    EXPECT_NE(Gl().matrices.changeMask, 0u);

    gl::glActiveTexture(GL_TEXTURE9);
    gl::glMatrixMode(GL_TEXTURE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glLoadIdentity();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glActiveTexture(GL_TEXTURE2);
    EXPECT_EQ(Gl().matrices.current, &Gl().matrices.texture[2]);
}

TEST_F(StateSettersTest, LightsCarryTheirVectorsIntoEyeSpace) {
    gl::glLightf(GL_LIGHT0, GL_SPOT_CUTOFF, 180);
    EXPECT_EQ(Gl().lighting.lights[0].spotEnabled, 0);
    EXPECT_FLOAT_EQ(Gl().lighting.lights[0].spotDirection[3], -1.0f);
    const GLfloat directional[4] = {0, 0, 1, 0};
    gl::glLightfv(GL_LIGHT2, GL_POSITION, directional);
    EXPECT_NE(Gl().lighting.directionalMask & (1u << 2), 0u);
    const GLfloat positional[4] = {0, 0, 2, 2};
    gl::glLightfv(GL_LIGHT2, GL_POSITION, positional);
    EXPECT_EQ(Gl().lighting.directionalMask & (1u << 2), 0u);
    EXPECT_EQ(Gl().lighting.lights[2].normalisedPosition[2], 1.0f);
    EXPECT_EQ(Gl().lighting.lights[2].normalisedPosition[3], 1.0f);
    gl::glTranslatef(1, 0, 0);
    const GLfloat origin[4] = {0, 0, 0, 1};
    gl::glLightfv(GL_LIGHT3, GL_POSITION, origin);
    EXPECT_EQ(Gl().lighting.lights[3].eyePosition[0], 1.0f);
    const GLfloat tiny[3] = {1e-30f, 0, 0};
    gl::glLightfv(GL_LIGHT3, GL_SPOT_DIRECTION, tiny);
    EXPECT_EQ(Gl().lighting.lights[3].unitSpotDirection[0], 0.0f);
    const GLint diffuse[4] = {0x7FFFFFFF, 0, std::numeric_limits<GLint>::min(), 0x7FFFFFFF};
    gl::glLightiv(GL_LIGHT1, GL_DIFFUSE, diffuse);
    EXPECT_EQ(Gl().lighting.lights[1].diffuse[0], 1.0f);
    EXPECT_EQ(Gl().lighting.lights[1].diffuse[2], -1.0f);
    gl::glLightModelf(GL_LIGHT_MODEL_COLOR_CONTROL, 33274.7f);
    EXPECT_EQ(Gl().lighting.model.colorControl, static_cast<GLenum>(GL_SEPARATE_SPECULAR_COLOR));
    gl::glLightModelx(GL_LIGHT_MODEL_COLOR_CONTROL, GL_SINGLE_COLOR);
    EXPECT_EQ(Gl().lighting.model.colorControl, static_cast<GLenum>(GL_SINGLE_COLOR));
    Gl().lighting.spotMask = 0;
    gl::glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 3);
    Gl().lighting.spotMask = 0;
    gl::glLightf(GL_LIGHT0, GL_SPOT_EXPONENT, 3);
    EXPECT_EQ(Gl().lighting.spotMask, 0u);
    const float indexes[3] = {1, 2, 3};
    SetMaterialParameter(context_.get(), 0, kMaterialColorIndexes, indexes);
    EXPECT_EQ(Gl().lighting.material[0].colorIndexes[1], 3.0f);  // specular
    gl::glColorMaterial(GL_BACK, GL_AMBIENT_AND_DIFFUSE);
    EXPECT_EQ(Gl().lighting.colorMaterial.face, 1);
    EXPECT_EQ(Gl().lighting.colorMaterial.parameter, 4);
    EXPECT_EQ(Gl().lighting.colorMaterial.mask, 0x60);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StateSettersTest, EnablesAndTextureUnits) {
    gl::glEnable(GL_TEXTURE_2D);
    gl::glEnable(GL_TEXTURE_3D);
    EXPECT_EQ(Gl().enables.unitSelectedTarget[0], 3);
    gl::glDisable(GL_TEXTURE_3D);
    EXPECT_EQ(Gl().enables.unitSelectedTarget[0], 1);
    EXPECT_EQ(Gl().enables.anyTextureEnabled, 1);
    gl::glActiveTexture(GL_TEXTURE8);
    gl::glEnable(GL_TEXTURE_GEN_S);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glTexGeni(GL_S, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glActiveTexture(GL_TEXTURE0 + 95);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glActiveTexture(GL_TEXTURE12);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    EXPECT_EQ(Gl().textures.env[12].mode, 4);
    gl::glTexEnvi(GL_POINT_SPRITE, GL_COORD_REPLACE, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));

    gl::glActiveTexture(GL_TEXTURE2);
    gl::glTexEnvf(GL_TEXTURE_ENV, GL_RGB_SCALE, 2.9f);
    EXPECT_EQ(Gl().textures.env[2].rgbScale, 1);
    gl::glTexEnvx(GL_TEXTURE_ENV, GL_ALPHA_SCALE, 0x28000);
    EXPECT_EQ(Gl().textures.env[2].alphaScale, 1);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_TEXTURE3);
    EXPECT_EQ(Gl().textures.env[2].rgbSourceUnitMask, (1u << 8) | (1u << 13));
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_SOURCE1_RGB, GL_CONSTANT);
    EXPECT_EQ(Gl().textures.env[2].rgbSourceUnitMask, 1u << 8);
    const GLint big[4] = {0x7FFFFFFF, std::numeric_limits<GLint>::min(), 0, 0};
    gl::glTexEnviv(GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, big);
    EXPECT_EQ(Gl().textures.env[2].color[0], 1.0f);
    EXPECT_EQ(Gl().textures.env[2].color[1], -1.0f);
    gl::glTexEnvf(GL_POINT_SPRITE, GL_COORD_REPLACE, 0.5f);
    EXPECT_EQ(Gl().textures.env[2].coordReplace, 0);
    gl::glTexEnvx(GL_POINT_SPRITE, GL_COORD_REPLACE, 0x8000);
    EXPECT_NE(Gl().textures.env[2].coordReplace, 0);

    gl::glActiveTexture(GL_TEXTURE0);
    gl::glTranslatef(5, 0, 0);
    const GLfloat plane[4] = {1, 0, 0, 0};
    gl::glTexGenfv(GL_S, GL_EYE_PLANE, plane);
    EXPECT_FLOAT_EQ(Gl().textures.texGen[0][0].eyePlane[3], -5.0f);
    gl::glTranslatef(5, 0, 0);
    EXPECT_FLOAT_EQ(Gl().textures.texGen[0][0].eyePlane[3], -5.0f);
    gl::glTexGeni(GL_T, GL_TEXTURE_GEN_MODE, GL_SPHERE_MAP);
    EXPECT_EQ(Gl().textures.eyeLinearMask & 2u, 0u);
    EXPECT_EQ(Gl().textures.sphereMapMask, 2u);
    gl::glTexGeni(GL_R, GL_TEXTURE_GEN_MODE, GL_REFLECTION_MAP);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    gl::glEnablei(GL_SCISSOR_TEST, 3);
    EXPECT_NE(Gl().enables.word & kEnableScissorTest, 0u);
    gl::glDisablei(GL_SCISSOR_TEST, 3);
    EXPECT_EQ(Gl().enables.word & kEnableScissorTest, 0u);
    gl::glEnable(GL_CLIP_PLANE2);
    Gl().clip.packedCount = 9;  // the second call leaves the hardware side alone
    gl::glEnable(GL_CLIP_PLANE2);
    EXPECT_EQ(Gl().clip.packedCount, 9);
    EXPECT_NE(Gl().matrices.changeMask & kMatrixLightPositionsStale, 0u);
    gl::glEnable(GL_DEBUG_OUTPUT);  // without GL_KHR_debug: ignored silently
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StateSettersTest, EvaluatorMapsAndDrawBuffers) {
    const GLfloat points[12] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    gl::glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, points);
    const Map2Record& map = Gl().evaluators.map2[7];
    EXPECT_EQ(map.uorder, 2);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(map.points[i], points[i]);
    const GLdouble doubles[3] = {0.1, 0.2, 0.3};
    gl::glMap1d(GL_MAP1_VERTEX_3, 0, 1, 3, 1, doubles);
    EXPECT_EQ(Gl().evaluators.map1[7].points[0], 0.1f);
    gl::glMapGrid1f(4, 1, 1);
    EXPECT_EQ(Gl().evaluators.grid1[2], 0.0f);
    gl::glActiveTexture(GL_TEXTURE1);
    gl::glMap2f(GL_MAP2_VERTEX_3, 0, 1, 3, 2, 0, 1, 6, 2, points);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glActiveTexture(GL_TEXTURE0);

    // No framebuffer bound: the window-system list of the context, on a
    // single-buffered window.
    gl::glDrawBuffer(GL_FRONT_AND_BACK);
    EXPECT_EQ(context_->drawBufferState.windowCount, 1);
    EXPECT_EQ(context_->drawBufferState.windowBuffers[0], static_cast<GLenum>(GL_FRONT_LEFT));
    gl::glDrawBuffer(GL_BACK);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    const GLenum repeated[3] = {GL_FRONT_LEFT, GL_NONE, GL_FRONT_LEFT};
    gl::glDrawBuffers(3, repeated);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    const GLenum trailing[3] = {GL_FRONT_LEFT, GL_NONE, GL_NONE};
    gl::glDrawBuffers(3, trailing);
    EXPECT_EQ(context_->drawBufferState.windowCount, 1);
    EXPECT_EQ(context_->drawBufferState.fromList, 1);
    gl::glReadBuffer(GL_FRONT);
    EXPECT_EQ(context_->drawBufferState.windowReadSlot, 0);
}

TEST_F(StateSettersTest, TheDispatchFindsTheStateEntryPoints) {
    EXPECT_EQ(FindStateEntryPoint("glBlendFunc"), reinterpret_cast<void (*)()>(&gl::glBlendFunc));
    EXPECT_EQ(FindStateEntryPoint("glBlendEquationOES"),
              reinterpret_cast<void (*)()>(&gl::glBlendEquation));
    EXPECT_EQ(FindStateEntryPoint("glRotatexOES"), reinterpret_cast<void (*)()>(&gl::glRotatex));
    EXPECT_EQ(FindStateEntryPoint("glNoSuchThing"), nullptr);
    // The extension indexes name what the table holds.
    EXPECT_STREQ(GetExtensionName(kExtNvBlendSquare), "GL_NV_blend_square");
    EXPECT_STREQ(GetExtensionName(kExtOesTextureCubeMap), "GL_OES_texture_cube_map");
    EXPECT_STREQ(GetExtensionName(kExtQueltMapTexture), "GL_QUELT_map_texture");
    EXPECT_STREQ(GetExtensionName(kExtArbCompatibility), "GL_ARB_compatibility");
    for (const char* name : {"glTexParameterxvOES", "glSamplerParameterIuiv", "glRectsv",
                             "glColorSubTableEXT", "glPushClientAttrib", "glTextureParameteriEXT"}) {
        EXPECT_NE(FindStateEntryPoint(name), nullptr) << name;
    }
}

}  // namespace

namespace {

TEST_F(StateSettersTest, AttributeGroupsRoundTripThroughPushAndPop) {
    gl::glPushAttrib(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_POLYGON_BIT | GL_TEXTURE_BIT);
    gl::glEnable(GL_BLEND);
    gl::glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
    gl::glDepthFunc(GL_GREATER);
    gl::glCullFace(GL_FRONT);
    gl::glEnable(GL_CULL_FACE);
    gl::glEnable(GL_TEXTURE_2D);
    gl::glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);
    gl::glPopAttrib();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Gl().enables.blendEnables, 0u);
    EXPECT_EQ(Gl().blend.sourceRgb[0], 1);
    EXPECT_EQ(Gl().depth.function, 1);
    EXPECT_EQ(Gl().polygon.cullFace, 1);
    EXPECT_EQ(Gl().enables.word & kEnableCullFace, 0u);
    EXPECT_EQ(Gl().enables.unitSelectedTarget[0], -1);
    EXPECT_EQ(Gl().textures.env[0].mode, 1);
    EXPECT_EQ(context_->stateWord & 0x401087FFC0000ull, 0x401087FFC0000ull);

    // A group outside the mask keeps its new value.
    gl::glPushAttrib(GL_FOG_BIT);
    gl::glDepthFunc(GL_EQUAL);
    gl::glFogf(GL_FOG_DENSITY, 0.25f);
    gl::glPopAttrib();
    EXPECT_EQ(Gl().depth.function, 2);
    EXPECT_EQ(Gl().fog.density, 1.0f);

    for (int i = 0; i < 16; ++i) gl::glPushAttrib(GL_ALL_ATTRIB_BITS);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glPushAttrib(GL_ALL_ATTRIB_BITS);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_STACK_OVERFLOW));
    for (int i = 0; i < 16; ++i) gl::glPopAttrib();
    gl::glPopAttrib();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_STACK_UNDERFLOW));
    gl::glPushAttrib(GL_ENABLE_BIT);  // left on the stack: freed with the context
}

TEST_F(StateSettersTest, ArbProgramEnablesSwitchTheProgramSlotsAndPopRebindsThem) {
    int fixedVertex = 0, fixedFragment = 0, arbVertex = 0, arbFragment = 0, bound = 0;
    FixedFunctionProgramSlots& slots = context_->programSlots;
    slots = {&fixedVertex, &fixedFragment, nullptr, nullptr,
             &arbVertex,   &arbFragment,   nullptr, nullptr};
    gl::glEnable(GL_VERTEX_PROGRAM_ARB);
    EXPECT_EQ(slots.currentVertex, &arbVertex);
    EXPECT_EQ(context_->validation.inputs.arbVertexEnabled, 1);
    gl::glDisable(GL_VERTEX_PROGRAM_ARB);
    EXPECT_EQ(slots.currentVertex, &fixedVertex);
    gl::glEnable(GL_FRAGMENT_PROGRAM_ARB);
    EXPECT_EQ(slots.currentFragment, &arbFragment);
    // Switched off, a program bound, switched back on by the pop: the
    // bound program becomes the current one.
    gl::glPushAttrib(GL_ENABLE_BIT);
    gl::glDisable(GL_FRAGMENT_PROGRAM_ARB);
    EXPECT_EQ(slots.currentFragment, &fixedFragment);
    slots.boundArbFragment = &bound;
    gl::glPopAttrib();
    EXPECT_EQ(slots.arbFragment, &bound);
    EXPECT_EQ(slots.currentFragment, &bound);
    EXPECT_EQ(context_->validation.inputs.arbFragmentEnabled, 1);
    // A pop that leaves the enable as it was keeps the current program.
    int other = 0;
    slots.boundArbFragment = &other;
    gl::glPushAttrib(GL_ENABLE_BIT);
    gl::glPopAttrib();
    EXPECT_EQ(slots.currentFragment, &bound);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(StateSettersTest, PixelModeRestoresTheTransferBlockAndTheReadBuffer) {
    PixelTransferState& transfer = context_->pixelStore.transfer;
    EXPECT_EQ(transfer.colorScale[0], 1.0f);
    EXPECT_EQ(transfer.zoomX, 1.0f);
    const int32_t slot = context_->drawBufferState.windowReadSlot;
    const GLenum mode = context_->drawBufferState.windowReadMode;
    gl::glPushAttrib(GL_PIXEL_MODE_BIT);
    context_->pixelStore.pathChangeWord = 0;
    gl::glReadBuffer(GL_FRONT);
    EXPECT_EQ(context_->pixelStore.pathChangeWord, 0x6u);
    transfer.transferFlags = kTransferColorScaleBias;
    transfer.colorScale[0] = 2.0f;
    gl::glPopAttrib();
    EXPECT_EQ(context_->drawBufferState.windowReadSlot, slot);
    EXPECT_EQ(context_->drawBufferState.windowReadMode, mode);
    EXPECT_EQ(transfer.transferFlags, 0u);
    EXPECT_EQ(transfer.colorScale[0], 1.0f);
    // The enables bring back only the flags word.
    gl::glPushAttrib(GL_ENABLE_BIT);
    transfer.transferFlags = kTransferPixelZoom;
    transfer.zoomX = 3.0f;
    gl::glPopAttrib();
    EXPECT_EQ(transfer.transferFlags, 0u);
    EXPECT_EQ(transfer.zoomX, 3.0f);
}

// The draw-buffer state of a window drawn through a multisample
// attachment (the resolve and the sync of its buffers on a change are shown
// by the pixels in
// BlitLoaderTest.MultisampledWindowBuffersKeepTheirDrawsAcrossDrawBufferChanges).
TEST_F(StateSettersTest, WindowDrawBufferChangesResolveAndSyncTheSurfaces) {
    // A double-buffered four-sample window: its colour buffers are drawn
    // through one multisample colour attachment.
    WinsysFramebuffer winsys{};
    Framebuffer framebuffer{};
    Framebuffer::Init(&framebuffer);
    framebuffer.format.doubleBuffered = 1;
    framebuffer.format.samples = 4;
    FramebufferAttachment color{};
    FramebufferAttachment multisample{};
    ASSERT_EQ(CreateRenderSurface(&color, kSurfaceColor), 1);
    ASSERT_EQ(CreateRenderSurface(&multisample, kSurfaceMultisample), 1);
    framebuffer.attachments[0] = &color;
    framebuffer.attachments[kMultisampleSlot] = &multisample;
    winsys.framebuffer = &framebuffer;
    context_->drawHolder = &winsys;
    context_->drawFramebuffer = &winsys;
    gl::glDrawBuffer(GL_FRONT);
    EXPECT_EQ(winsys.frontWritten, 1);
    EXPECT_EQ(context_->drawBufferState.slots[0], 0);
    // The same list again changes nothing.
    context_->stateWord = 0;
    gl::glDrawBuffer(GL_FRONT);
    EXPECT_EQ(context_->stateWord, 0u);
    // With an ARB fragment program a new draw-buffer count re-translates it.
    gl::glEnable(GL_FRAGMENT_PROGRAM_ARB);
    Gl().fixedFragmentParamDirty = 0;
    context_->stateWord = 0;
    gl::glDrawBuffer(GL_NONE);
    EXPECT_EQ(Gl().fixedFragmentParamDirty, kAllFragmentParams);
    EXPECT_NE(context_->stateWord & kFragmentProgramChanged, 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    context_->drawHolder = nullptr;
    context_->drawFramebuffer = nullptr;
    FramebufferAttachment::DestroySurface(&color);
    FramebufferAttachment::DestroySurface(&multisample);
}

std::vector<float> CurrentFloats(GLContext* context, uint32_t slot, int count) {
    std::vector<float> v(count);
    std::memcpy(v.data(), context->bufferState.currentValues[slot], sizeof(float) * count);
    return v;
}

TEST_F(StateSettersTest, CurrentAttributesReplayThroughPushAndPop) {
    gl::glColor4f(0.25f, 0.5f, 0.75f, 1.0f);
    gl::glNormal3f(0, 1, 0);
    gl::glSecondaryColor3f(0.5f, 0.5f, 0.5f);
    gl::glMultiTexCoord2f(GL_TEXTURE1, 0.5f, 0.25f);
    gl::glVertexAttrib4f(3, 1, 2, 3, 4);
    gl::glFogCoordf(2.0f);
    Gl().rasterPosition.position[0] = 7.0f;
    gl::glPushAttrib(GL_CURRENT_BIT);
    gl::glColor4f(1, 0, 0, 0);
    gl::glNormal3f(1, 0, 0);
    gl::glSecondaryColor3f(0, 0, 0);
    gl::glMultiTexCoord4f(GL_TEXTURE1, 9, 9, 9, 9);
    gl::glVertexAttrib4f(3, 0, 0, 0, 0);
    gl::glEdgeFlag(GL_FALSE);
    gl::glFogCoordf(5.0f);
    Gl().rasterPosition.position[0] = 0.0f;
    gl::glPopAttrib();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(CurrentFloats(context_.get(), kSlotColor, 4),
              (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    EXPECT_EQ(CurrentFloats(context_.get(), kSlotNormal, 3), (std::vector<float>{0, 1, 0}));
    EXPECT_EQ(CurrentFloats(context_.get(), kSlotSecondaryColor, 3),
              (std::vector<float>{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(CurrentFloats(context_.get(), kSlotTexCoord0 + 1, 4),
              (std::vector<float>{0.5f, 0.25f, 0, 1}));
    EXPECT_EQ(CurrentFloats(context_.get(), 3, 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(CurrentFloats(context_.get(), kSlotFogCoord, 1), (std::vector<float>{2.0f}));
    EXPECT_EQ(context_->bufferState.currentValues[kSlotEdgeFlag][0], 1);
    EXPECT_EQ(Gl().rasterPosition.position[0], 7.0f);
}

TEST_F(StateSettersTest, CurrentBitRestoresOnlyWhatWasSet) {
    // Unit 3 never received a coordinate and the fog coordinate was never
    // set: the pop restores nothing for the unit and 0 for the fog.
    gl::glPushAttrib(GL_CURRENT_BIT);
    gl::glMultiTexCoord4f(GL_TEXTURE3, 1, 2, 3, 4);
    gl::glFogCoordf(5.0f);
    gl::glPopAttrib();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(CurrentFloats(context_.get(), kSlotTexCoord0 + 3, 4),
              (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(CurrentFloats(context_.get(), kSlotFogCoord, 1), (std::vector<float>{0.0f}));
    // Once set, the unit is saved and restored like the others.
    gl::glPushAttrib(GL_CURRENT_BIT);
    gl::glMultiTexCoord4f(GL_TEXTURE3, 9, 9, 9, 9);
    gl::glPopAttrib();
    EXPECT_EQ(CurrentFloats(context_.get(), kSlotTexCoord0 + 3, 4),
              (std::vector<float>{1, 2, 3, 4}));
}

TEST_F(StateSettersTest, LightingPopRestoresThePerVertexMaterials) {
    const GLfloat diffuse[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    gl::glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    gl::glPushAttrib(GL_LIGHTING_BIT);
    const GLfloat white[4] = {1, 1, 1, 1};
    gl::glMaterialfv(GL_FRONT_AND_BACK, GL_DIFFUSE, white);
    gl::glMaterialf(GL_BACK, GL_SHININESS, 64.0f);
    gl::glPopAttrib();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const BufferContextState& state = context_->bufferState;
    const auto value = [&state](int array, int n) {
        std::vector<float> v(n);
        std::memcpy(v.data(), state.secondCurrentValues[array], sizeof(float) * n);
        return v;
    };
    // Arrays 0-4 front ambient, diffuse, specular, emission, shininess; 5-9 back.
    EXPECT_EQ(value(1, 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
    EXPECT_EQ(value(6, 4), (std::vector<float>{0.8f, 0.8f, 0.8f, 1.0f}));
    EXPECT_EQ(value(9, 1), (std::vector<float>{0.0f}));
    EXPECT_EQ(value(0, 3), (std::vector<float>{0.2f, 0.2f, 0.2f}));
    // The element of the vertex being assembled holds the same values.
    const AttributeStoreRecord& front = state.secondAttributeStores[1];
    ASSERT_NE(front.store.cpuPointer, nullptr);
    float element[4];
    std::memcpy(element,
                static_cast<const uint8_t*>(front.store.cpuPointer) +
                    size_t{state.immediateVertexCount} * front.stride,
                sizeof(element));
    EXPECT_EQ(element[2], 0.3f);
    EXPECT_EQ(Gl().lighting.material[0].diffuse[3], 0.4f);
}

// glEnable and glDisable of each capability kept in the enable word: the
// first call sets or clears its bit alone, a repeated call keeps it, and
// glIsEnabled answers the bit, in a compatibility and an ES context.
TEST_F(StateSettersTest, EnableWordCapabilitiesSetTheirBitAloneAndRepeatedCallsKeepIt) {
    struct Row {
        GLenum cap;
        uint32_t bit;
        bool es;  // a capability of OpenGL ES 2.0 too
    };
    const Row rows[] = {
        {GL_POINT_SMOOTH, kEnablePointSmooth, false},
        {GL_LINE_SMOOTH, kEnableLineSmooth, false},
        {GL_LINE_STIPPLE, kEnableLineStipple, false},
        {GL_POLYGON_SMOOTH, kEnablePolygonSmooth, false},
        {GL_POLYGON_STIPPLE, kEnablePolygonStipple, false},
        {GL_CULL_FACE, kEnableCullFace, true},
        {GL_LIGHTING, kEnableLighting, false},
        {GL_COLOR_MATERIAL, kEnableColorMaterial, false},
        {GL_FOG, kEnableFog, false},
        {GL_DEPTH_TEST, kEnableDepthTest, true},
        {GL_STENCIL_TEST, kEnableStencilTest, true},
        {GL_NORMALIZE, kEnableNormalize, false},
        {GL_ALPHA_TEST, kEnableAlphaTest, false},
        {GL_DITHER, kEnableDither, true},
        {GL_INDEX_LOGIC_OP, kEnableIndexLogicOp, false},
        {GL_COLOR_LOGIC_OP, kEnableColorLogicOp, false},
        {GL_SCISSOR_TEST, kEnableScissorTest, true},
    };
    for (const bool es : {false, true}) {
        MakeCurrent(es ? kEs20 : kCompat40);
        for (const Row& row : rows) {
            if (es && !row.es) continue;
            SCOPED_TRACE(testing::Message() << (es ? "ES 2.0 " : "compatibility ") << std::hex
                                            << row.cap);
            gl::glDisable(row.cap);
            const uint32_t others = Gl().enables.word & ~row.bit;
            for (const bool on : {true, true, false, false, true, false}) {
                if (on)
                    gl::glEnable(row.cap);
                else
                    gl::glDisable(row.cap);
                EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                EXPECT_EQ(Gl().enables.word, others | (on ? row.bit : 0u));
                EXPECT_EQ(gl::glIsEnabled(row.cap), on ? GL_TRUE : GL_FALSE);
            }
        }
    }
}

}  // namespace

// GL_FRAMEBUFFER_SRGB belongs to the enable and the colour-buffer groups and
// to no other: each mask pops back the value of its push or keeps the new one.
TEST_F(StateSettersTest, FramebufferSrgbFollowsTheEnableAndColourBufferGroups) {
    struct Case {
        GLbitfield mask;
        bool restored;
    };
    const Case cases[] = {
        {GL_ENABLE_BIT, true},
        {GL_COLOR_BUFFER_BIT, true},
        {GL_FOG_BIT, false},
        {GL_ALL_ATTRIB_BITS, true},
    };
    for (const Case& c : cases) {
        for (const bool initial : {false, true}) {
            SCOPED_TRACE(testing::Message() << "mask 0x" << std::hex << c.mask << " initial "
                                            << initial);
            if (initial) gl::glEnable(GL_FRAMEBUFFER_SRGB);
            else gl::glDisable(GL_FRAMEBUFFER_SRGB);
            gl::glPushAttrib(c.mask);
            if (initial) gl::glDisable(GL_FRAMEBUFFER_SRGB);
            else gl::glEnable(GL_FRAMEBUFFER_SRGB);
            gl::glPopAttrib();
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            const bool expected = c.restored ? initial : !initial;
            EXPECT_EQ(gl::glIsEnabled(GL_FRAMEBUFFER_SRGB), expected ? GL_TRUE : GL_FALSE);
        }
    }
}
