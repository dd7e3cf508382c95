// glGetInternalformativ and glGetInternalformati64v: the order of the
// errors, the refusals with and without GL_ARB_internalformat_query2, the
// sample counts of the capability table, the size answers and their 32- and
// 64-bit forms, and the image-unit format table.
#include "gl/state/internalformat_queries.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "gl/core/debug_output.h"
#include "gl/state/extension_index.h"
#include "gl/state/image_format_index.h"
#include "gl/texture/storage/storage_format_selection.h"
#include "gl/texture/surface_format_descriptors.h"
#include "tests/gl/state/state_fixture.h"

namespace {

constexpr Api kCompat42{4, 2, kProfileCompatibility, false};
constexpr Api kEs30{3, 0, kProfileEs2, false};
constexpr GLint kCanary = 0x5A5A5A5A;

class InternalformatQueriesTest : public StateSettersTest {
  protected:
    void Enable(int extension, bool on = true) {
        context_->extensionEnables[extension] = on ? 1 : 0;
    }
    void Query2(bool on = true) { Enable(Ext("GL_ARB_internalformat_query2"), on); }
    static std::vector<GLint> Ints(GLenum target, GLenum format, GLenum pname,
                                   GLsizei bufSize = 1) {
        std::vector<GLint> out(6, kCanary);
        gl::glGetInternalformativ(target, format, pname, bufSize, out.data());
        return out;
    }
    static std::vector<GLint64> Int64s(GLenum target, GLenum format, GLenum pname,
                                       GLsizei bufSize = 1) {
        std::vector<GLint64> out(6, kCanary);
        gl::glGetInternalformati64v(target, format, pname, bufSize, out.data());
        return out;
    }
    GLint One(GLenum target, GLenum format, GLenum pname) {
        const GLint v = Ints(target, format, pname)[0];
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << std::hex << pname;
        return v;
    }
    static uint32_t SampleBits(GLenum format) {
        return (HwSurfaceFormatCapability(FindSurfaceFormatDescriptor(format)->hwFormat) >> 8) &
               0x1F;
    }
};

TEST_F(InternalformatQueriesTest, ErrorsInTheirOrderAndNothingWritten) {
    Query2(false);
    struct Case {
        const char* what;
        GLenum target, pname;
        GLsizei bufSize;
        GLenum error;
    };
    const Case cases[] = {
        {"bad target first", GL_TEXTURE_CUBE_MAP_POSITIVE_X, GL_SAMPLES, -1, GL_INVALID_ENUM},
        {"bad target with bufSize 0", GL_PROXY_TEXTURE_2D, 0x1234, 0, GL_INVALID_ENUM},
        {"negative bufSize", GL_RENDERBUFFER, 0x1234, -1, GL_INVALID_VALUE},
        {"bufSize 0 with a bad pname", GL_RENDERBUFFER, 0x1234, 0, GL_NO_ERROR},
        {"query2 pname without it", GL_TEXTURE_2D, GL_INTERNALFORMAT_SUPPORTED, 1, GL_INVALID_ENUM},
        {"no sample counts for 2D", GL_TEXTURE_2D, GL_SAMPLES, 4, GL_INVALID_ENUM},
        {"no sample counts for 2D", GL_TEXTURE_2D, GL_NUM_SAMPLE_COUNTS, 4, GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        const std::vector<GLint> out = Ints(c.target, GL_RGBA8, c.pname, c.bufSize);
        EXPECT_EQ(Error(), c.error) << c.what;
        EXPECT_EQ(out[0], kCanary) << c.what;
    }
    // Without an array the argument errors (the first five) are recorded
    // all the same.
    for (size_t i = 0; i < 5; ++i) {
        const Case& c = cases[i];
        gl::glGetInternalformativ(c.target, GL_RGBA8, c.pname, c.bufSize, nullptr);
        EXPECT_EQ(Error(), c.error) << c.what << ", no array";
        gl::glGetInternalformati64v(c.target, GL_RGBA8, c.pname, c.bufSize, nullptr);
        EXPECT_EQ(Error(), c.error) << c.what << ", no 64-bit array";
    }
    Query2();
    // Unsupported targets and formats answer 0; an unknown pname and
    // GL_SRGB_DECODE_ARB without its extension stay errors.
    EXPECT_EQ(Ints(GL_TEXTURE_2D, 0x1234, GL_INTERNALFORMAT_SUPPORTED)[0], 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Enable(Ext("GL_EXT_texture_rectangle"), false);
    EXPECT_EQ(Ints(GL_TEXTURE_RECTANGLE, GL_RGBA8, GL_INTERNALFORMAT_SUPPORTED)[0], 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (const GLenum pname : {GLenum{0x82AB}, GLenum{0x82B0}, GLenum{GL_TEXTURE_WIDTH}}) {
        EXPECT_EQ(Ints(GL_TEXTURE_2D, GL_RGBA8, pname)[0], kCanary);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM)) << std::hex << pname;
    }
    Enable(Ext("GL_EXT_texture_sRGB_decode"), false);
    EXPECT_EQ(Ints(GL_TEXTURE_2D, GL_SRGB8_ALPHA8, GL_SRGB_DECODE_ARB)[0], kCanary);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    Enable(Ext("GL_EXT_texture_sRGB_decode"));
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_SRGB8_ALPHA8, GL_SRGB_DECODE_ARB), GL_FULL_SUPPORT);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_SRGB_DECODE_ARB), 0);
    // Without sample counts for the target: GL_SAMPLES writes nothing, the
    // count is 0.
    EXPECT_EQ(Ints(GL_TEXTURE_2D, GL_RGBA8, GL_SAMPLES, 4)[0], kCanary);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_NUM_SAMPLE_COUNTS), 0);
    // So does a format the target cannot hold (no format, a compressed
    // format of a 3D texture, a disabled target), the count again 0.
    Enable(Ext("GL_EXT_texture_rectangle"), false);
    const struct {
        GLenum target, format;
    } refused[] = {{GL_RENDERBUFFER, 0x1234},
                   {GL_TEXTURE_2D_MULTISAMPLE, 0x1234},
                   {GL_TEXTURE_3D, GL_COMPRESSED_SIGNED_RG_RGTC2},
                   {GL_TEXTURE_RECTANGLE, GL_RGBA8},
                   // not renderable, though stored in a format with samples
                   {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_COMPRESSED_SLUMINANCE_ALPHA},
                   {GL_RENDERBUFFER, GL_LUMINANCE8}};
    for (const auto& r : refused) {
        EXPECT_EQ(Ints(r.target, r.format, GL_SAMPLES, 4)[0], kCanary) << std::hex << r.format;
        EXPECT_EQ(One(r.target, r.format, GL_NUM_SAMPLE_COUNTS), 0) << std::hex << r.format;
    }
    Enable(Ext("GL_EXT_texture_rectangle"));
    EXPECT_EQ(One(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_NUM_SAMPLE_COUNTS), 4);
    EXPECT_EQ(Ints(GL_TEXTURE_2D_MULTISAMPLE, GL_SRGB8_ALPHA8, GL_SAMPLES)[0], 8);

    context_->stateWord |= kStateInsideBeginEnd;
    EXPECT_EQ(Ints(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES)[0], kCanary);
    context_->stateWord &= ~kStateInsideBeginEnd;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(InternalformatQueriesTest, SampleCountsComeLargestFirstFromTheCapabilityBits) {
    // The fixture: RGBA8's hardware format has the bits for 8, 4 and 1; two
    // samples, stored as four, come with four.
    ASSERT_EQ(SampleBits(GL_RGBA8), 0xDu);
    std::vector<GLint> out = Ints(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, 1);
    EXPECT_EQ(out[0], 8);
    EXPECT_EQ(out[1], kCanary);
    out = Ints(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, 6);
    EXPECT_EQ(std::vector<GLint>(out.begin(), out.begin() + 5),
              (std::vector<GLint>{8, 4, 2, 1, kCanary}));
    EXPECT_EQ(One(GL_RENDERBUFFER, GL_RGBA8, GL_NUM_SAMPLE_COUNTS), 4);
    const std::vector<GLint64> wide = Int64s(GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, GL_SAMPLES, 6);
    EXPECT_EQ(std::vector<GLint64>(wide.begin(), wide.begin() + 5),
              (std::vector<GLint64>{8, 4, 2, 1, kCanary}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // The same call serves the storage checks with a one-element buffer.
    GLint largest = 0;
    GetInternalformatSampleCounts(context_.get(), GL_RENDERBUFFER,
                                  FindSurfaceFormatDescriptor(GL_RGBA8), GL_SAMPLES, 1, &largest);
    EXPECT_EQ(largest, 8);

    // OpenGL ES: an integer format answers a single 0; ES 3.0 refuses array
    // targets before the counts.
    MakeCurrent(kEs30);
    EXPECT_EQ(Ints(GL_RENDERBUFFER, GL_RGBA8UI, GL_SAMPLES, 4),
              (std::vector<GLint>{0, kCanary, kCanary, kCanary, kCanary, kCanary}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Query2(false);
    EXPECT_EQ(Ints(GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_SAMPLES, 4)[0], kCanary);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Ints(GL_RENDERBUFFER, GL_RGBA8, GL_SAMPLES, 4)[0], 8);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(InternalformatQueriesTest, SizesPerTargetInBothWidths) {
    Query2();
    Enable(Ext("GL_EXT_texture_array"));
    struct Case {
        GLenum target, format, pname;
        GLint64 answer;
    };
    // The size limits of each target, whatever the texel size: 16384 (2048
    // for 3D images and layers, 4194304 texels for buffers); a 1D array's
    // height is its layers. The combined dimensions multiply them (faces
    // and samples included).
    constexpr GLint64 k = 16384;
    const Case cases[] = {
        {GL_TEXTURE_2D, GL_RGBA8, GL_MAX_WIDTH, k},
        {GL_TEXTURE_2D, GL_RGBA32F, GL_MAX_WIDTH, k},
        {GL_TEXTURE_CUBE_MAP, GL_RGBA8, GL_MAX_WIDTH, k},
        {GL_TEXTURE_3D, GL_RGBA8, GL_MAX_WIDTH, 2048},
        {GL_TEXTURE_3D, GL_RGBA8, GL_MAX_DEPTH, 2048},
        {GL_TEXTURE_1D, GL_RGBA8, GL_MAX_HEIGHT, 0},
        {GL_TEXTURE_RECTANGLE, GL_R8, GL_MAX_HEIGHT, k},
        {GL_TEXTURE_BUFFER, GL_RGBA8, GL_MAX_WIDTH, 4194304},
        {GL_TEXTURE_BUFFER, GL_RGBA8, GL_MAX_HEIGHT, 0},
        {GL_RENDERBUFFER, GL_RGBA8, GL_MAX_WIDTH, k},
        {GL_RENDERBUFFER, GL_RGBA8, GL_MAX_HEIGHT, k},
        {GL_TEXTURE_1D_ARRAY, GL_RGBA8, GL_MAX_HEIGHT, 2048},
        {GL_TEXTURE_1D_ARRAY, GL_RGBA8, GL_MAX_LAYERS, 2048},
        {GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_MAX_LAYERS, 2048},
        {GL_TEXTURE_2D_ARRAY, GL_RGBA32F, GL_MAX_LAYERS, 2048},
        {GL_TEXTURE_2D, GL_RGBA8, GL_MAX_LAYERS, 0},
        {GL_TEXTURE_2D, GL_R8, GL_MAX_COMBINED_DIMENSIONS, k * k},
        {GL_TEXTURE_RECTANGLE, GL_R8, GL_MAX_COMBINED_DIMENSIONS, k * k},
        {GL_RENDERBUFFER, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS, k * k},
        {GL_TEXTURE_1D_ARRAY, GL_R8, GL_MAX_COMBINED_DIMENSIONS, k * 2048},
        {GL_TEXTURE_CUBE_MAP, GL_RGBA32F, GL_MAX_COMBINED_DIMENSIONS, k * k * 6},
        {GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, GL_MAX_COMBINED_DIMENSIONS, k * k * 8},
        {GL_TEXTURE_2D_ARRAY, GL_R8, GL_MAX_COMBINED_DIMENSIONS, 1LL << 39},
        {GL_TEXTURE_BUFFER, GL_R8, GL_MAX_COMBINED_DIMENSIONS, 4194304},
        {GL_TEXTURE_2D, GL_RGBA8, GL_INTERNALFORMAT_RED_SIZE, 8},
        {GL_TEXTURE_2D, GL_RGBA8, GL_INTERNALFORMAT_DEPTH_TYPE, 0},
        {GL_TEXTURE_2D, GL_RGBA8, GL_INTERNALFORMAT_RED_TYPE, GL_UNSIGNED_NORMALIZED},
        {GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_INTERNALFORMAT_STENCIL_SIZE, 8},
        {GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_TEXTURE_SHADOW, GL_FULL_SUPPORT},
        {GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_TEXTURE_SHADOW, 0},
        {GL_TEXTURE_2D, GL_RGB9_E5, GL_INTERNALFORMAT_SHARED_SIZE, 5},
        {GL_TEXTURE_2D, GL_RGBA8, GL_INTERNALFORMAT_PREFERRED, GL_RGBA8},
        {GL_RENDERBUFFER, GL_RGBA8, GL_TEXTURE_IMAGE_FORMAT, 0},
        // The client format and type that carry each format's texels.
        {GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_IMAGE_FORMAT, GL_RGBA},
        {GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_IMAGE_TYPE, GL_UNSIGNED_BYTE},
        {GL_TEXTURE_2D, GL_SRGB8_ALPHA8, GL_GET_TEXTURE_IMAGE_FORMAT, GL_RGBA},
        {GL_TEXTURE_2D, GL_RGBA16, GL_READ_PIXELS_TYPE, GL_UNSIGNED_SHORT},
        {GL_TEXTURE_2D, GL_RG8_SNORM, GL_TEXTURE_IMAGE_FORMAT, GL_RG},
        {GL_TEXTURE_2D, GL_RG8_SNORM, GL_TEXTURE_IMAGE_TYPE, GL_BYTE},
        {GL_TEXTURE_2D, GL_R16F, GL_TEXTURE_IMAGE_FORMAT, GL_RED},
        {GL_TEXTURE_2D, GL_R16F, GL_TEXTURE_IMAGE_TYPE, GL_HALF_FLOAT},
        {GL_TEXTURE_2D, GL_RGBA32F, GL_GET_TEXTURE_IMAGE_TYPE, GL_FLOAT},
        {GL_TEXTURE_2D, GL_RGBA8UI, GL_TEXTURE_IMAGE_FORMAT, GL_RGBA_INTEGER},
        {GL_TEXTURE_2D, GL_RGBA8UI, GL_TEXTURE_IMAGE_TYPE, GL_UNSIGNED_BYTE},
        {GL_TEXTURE_2D, GL_R32I, GL_READ_PIXELS_FORMAT, GL_RED_INTEGER},
        {GL_TEXTURE_2D, GL_R32I, GL_READ_PIXELS_TYPE, GL_INT},
        {GL_TEXTURE_2D, GL_RGB9_E5, GL_TEXTURE_IMAGE_FORMAT, GL_RGB},
        {GL_TEXTURE_2D, GL_RGB9_E5, GL_TEXTURE_IMAGE_TYPE, GL_UNSIGNED_INT_5_9_9_9_REV},
        {GL_TEXTURE_2D, GL_R11F_G11F_B10F, GL_TEXTURE_IMAGE_TYPE, GL_UNSIGNED_INT_10F_11F_11F_REV},
        {GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_TEXTURE_IMAGE_FORMAT, GL_DEPTH_COMPONENT},
        {GL_TEXTURE_2D, GL_DEPTH_COMPONENT16, GL_TEXTURE_IMAGE_TYPE, GL_UNSIGNED_SHORT},
        {GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_TEXTURE_IMAGE_FORMAT, GL_DEPTH_STENCIL},
        {GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_TEXTURE_IMAGE_TYPE, GL_UNSIGNED_INT_24_8},
        {GL_TEXTURE_2D, GL_DEPTH32F_STENCIL8, GL_TEXTURE_IMAGE_TYPE,
         GL_FLOAT_32_UNSIGNED_INT_24_8_REV},
        {GL_TEXTURE_2D, GL_RGBA8, GL_COLOR_ENCODING, GL_LINEAR},
        {GL_TEXTURE_2D, GL_SRGB8_ALPHA8, GL_COLOR_ENCODING, GL_SRGB},
        {GL_TEXTURE_2D, GL_DEPTH_COMPONENT24, GL_COLOR_ENCODING, 0},
        {GL_TEXTURE_2D, GL_RGBA8UI, GL_FILTER, 0},
        {GL_TEXTURE_2D, GL_RGBA8, GL_FILTER, GL_FULL_SUPPORT},
        {GL_TEXTURE_2D, GL_RGBA8, GL_MIPMAP, 1},
        {GL_TEXTURE_RECTANGLE, GL_RGBA8, GL_MIPMAP, 0},
        {GL_TEXTURE_2D, GL_RGBA8, GL_COLOR_RENDERABLE, 1},
        {GL_TEXTURE_2D, GL_LUMINANCE8, GL_COLOR_RENDERABLE, 0},
        {GL_TEXTURE_2D, GL_DEPTH24_STENCIL8, GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_WRITE,
         GL_FULL_SUPPORT},
        {GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GL_SIMULTANEOUS_TEXTURE_AND_DEPTH_WRITE, 0},
        {GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_COMPRESSED, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.target << " " << c.format << " " << c.pname);
        const std::vector<GLint64> wide = Int64s(c.target, c.format, c.pname);
        EXPECT_EQ(wide[0], c.answer);
        EXPECT_EQ(wide[1], kCanary);
        const std::vector<GLint> narrow = Ints(c.target, c.format, c.pname);
        EXPECT_EQ(narrow[0], static_cast<GLint>(static_cast<uint32_t>(c.answer)));
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    }
    Enable(Ext("GL_EXT_texture_array"), false);
    EXPECT_EQ(One(GL_TEXTURE_2D_ARRAY, GL_RGBA8, GL_MAX_LAYERS), 0);
    EXPECT_EQ(One(GL_TEXTURE_CUBE_MAP_ARRAY, GL_RGBA8, GL_MAX_LAYERS), 2048);
}

// A format a target's images cannot take is answered as unsupported (0 for
// every answer, GL_NONE for formats): formats glTexBuffer refuses, depth and
// stencil formats in 3D images, compressed formats in rectangle and
// cube-map-array images (the image calls refuse them), and formats no
// framebuffer draws into in multisample images. The pname is still checked.
TEST_F(InternalformatQueriesTest, FormatsATargetCannotHoldAreUnsupported) {
    Query2();
    struct Case {
        GLenum target, format;
        bool supported;
    };
    const Case cases[] = {
        {GL_TEXTURE_BUFFER, GL_RGB8, false},
        {GL_TEXTURE_BUFFER, GL_RGBA8_SNORM, false},
        {GL_TEXTURE_BUFFER, GL_DEPTH_COMPONENT16, false},
        {GL_TEXTURE_BUFFER, GL_R8, true},
        {GL_TEXTURE_BUFFER, GL_RGB32F, true},
        {GL_TEXTURE_3D, GL_DEPTH_COMPONENT24, false},
        {GL_TEXTURE_3D, GL_DEPTH24_STENCIL8, false},
        {GL_TEXTURE_3D, GL_RGBA8, true},
        {GL_TEXTURE_2D_ARRAY, GL_DEPTH_COMPONENT24, true},
        {GL_TEXTURE_RECTANGLE, GL_COMPRESSED_RED_RGTC1, false},
        {GL_TEXTURE_RECTANGLE, GL_COMPRESSED_RGBA_BPTC_UNORM, false},
        {GL_TEXTURE_RECTANGLE, GL_RGBA8, true},
        {GL_TEXTURE_CUBE_MAP_ARRAY, GL_COMPRESSED_SIGNED_RG_RGTC2, false},
        {GL_TEXTURE_2D, GL_COMPRESSED_RED_RGTC1, true},
        {GL_TEXTURE_2D_MULTISAMPLE, GL_COMPRESSED_RGBA, false},
        {GL_TEXTURE_2D_MULTISAMPLE_ARRAY, GL_COMPRESSED_RG_RGTC2, false},
        {GL_TEXTURE_2D_MULTISAMPLE, GL_RGBA8, true},
        {GL_TEXTURE_2D_MULTISAMPLE, GL_DEPTH_COMPONENT24, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.target << " " << c.format);
        EXPECT_EQ(One(c.target, c.format, GL_INTERNALFORMAT_SUPPORTED),
                  c.supported ? GL_TRUE : GL_FALSE);
        EXPECT_EQ(One(c.target, c.format, GL_MAX_WIDTH) != 0, c.supported);
        EXPECT_EQ(One(c.target, c.format, GL_INTERNALFORMAT_PREFERRED) != 0, c.supported);
        EXPECT_EQ(Int64s(c.target, c.format, GL_TEXTURE_IMAGE_FORMAT)[0] != 0, c.supported);
        // Not a pname of the query: refused, nothing written.
        EXPECT_EQ(Ints(c.target, c.format, GL_RED_BITS)[0], kCanary);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    }
}

TEST_F(InternalformatQueriesTest, AutomaticMipmapsCarryACaveatAndADebugMessage) {
    Query2();
    InitDebugOutputState(&context_->debugOutput, true);
    // Low-severity messages start filtered out.
    gl::glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_LOW, 0, nullptr,
                              GL_TRUE);
    const uint32_t before = DebugLoggedMessageCount(context_->debugOutput);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_AUTO_GENERATE_MIPMAP), GL_CAVEAT_SUPPORT);
    ASSERT_EQ(DebugLoggedMessageCount(context_->debugOutput), before + 1);
    GLenum source = 0, type = 0, severity = 0;
    GLuint id = 0;
    GLsizei length = 0;
    char text[128] = {};
    ASSERT_EQ(
        gl::glGetDebugMessageLog(1, sizeof text, &source, &type, &id, &severity, &length, text),
        1u);
    EXPECT_EQ(source, static_cast<GLenum>(GL_DEBUG_SOURCE_API));
    EXPECT_EQ(type, static_cast<GLenum>(GL_DEBUG_TYPE_PERFORMANCE));
    EXPECT_EQ(id, 7u);
    EXPECT_EQ(severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_LOW));
    EXPECT_STREQ(text,
                 "This internal format is not performance optimal for auto mipmap generation.");
    EXPECT_EQ(One(GL_TEXTURE_RECTANGLE, GL_RGBA8, GL_AUTO_GENERATE_MIPMAP), 0);
    EXPECT_EQ(DebugLoggedMessageCount(context_->debugOutput), before);
    context_->debugOutput.enabled = 0;
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_AUTO_GENERATE_MIPMAP), GL_CAVEAT_SUPPORT);
    EXPECT_EQ(DebugLoggedMessageCount(context_->debugOutput), before);

    MakeCurrent(kCore33);
    Query2();
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_AUTO_GENERATE_MIPMAP), 0);
}

TEST_F(InternalformatQueriesTest, ImageAnswersNeedDesktop41AndImageUnits) {
    MakeCurrent(kCompat42);
    Query2();
    Enable(Ext("GL_ARB_shader_image_load_store"));
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGB8, GL_IMAGE_TEXEL_SIZE), 0);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGB8, GL_SHADER_IMAGE_ATOMIC), GL_FULL_SUPPORT);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGB8, GL_SHADER_IMAGE_LOAD), 0);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA32F, GL_IMAGE_TEXEL_SIZE), 128);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA32F, GL_IMAGE_COMPATIBILITY_CLASS), GL_IMAGE_CLASS_4_X_32);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_R11F_G11F_B10F, GL_IMAGE_PIXEL_TYPE),
              GL_UNSIGNED_INT_10F_11F_11F_REV);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RG16I, GL_IMAGE_PIXEL_FORMAT), GL_RG_INTEGER);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_SHADER_IMAGE_STORE), GL_FULL_SUPPORT);
    EXPECT_EQ(One(GL_RENDERBUFFER, GL_RGBA8, GL_SHADER_IMAGE_ATOMIC), 0);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_IMAGE_FORMAT_COMPATIBILITY_TYPE),
              GL_IMAGE_FORMAT_COMPATIBILITY_BY_SIZE);
    EXPECT_EQ(One(GL_TEXTURE_BUFFER, GL_RGBA8, GL_CLEAR_BUFFER), GL_FULL_SUPPORT);
    EXPECT_EQ(One(GL_TEXTURE_BUFFER, GL_RGB8, GL_CLEAR_BUFFER), 0);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_VIEW_COMPATIBILITY_CLASS), GL_VIEW_CLASS_32_BITS);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_VIEW), GL_FULL_SUPPORT);
    EXPECT_EQ(One(GL_RENDERBUFFER, GL_RGBA8, GL_TEXTURE_VIEW), 0);
    // Below 4.1 the same questions answer 0.
    MakeCurrent(kCompat40);
    Query2();
    Enable(Ext("GL_ARB_shader_image_load_store"));
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA32F, GL_IMAGE_TEXEL_SIZE), 0);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_SHADER_IMAGE_ATOMIC), 0);
    EXPECT_EQ(One(GL_TEXTURE_2D, GL_RGBA8, GL_TEXTURE_VIEW), 0);
}

TEST_F(InternalformatQueriesTest, FormatTablesHoldTheirRows) {
    std::set<uint32_t> rows;
    int renderable = 0, bufferFormats = 0;
    for (GLenum f = 0; f < 0x10000; ++f) {
        if (const uint32_t row = ImageFormatToIndex(f); row != 0) {
            EXPECT_TRUE(rows.insert(row).second);
        }
        renderable += IsColorRenderableFormat(f);
        bufferFormats += IsTextureBufferFormat(f);
    }
    EXPECT_EQ(rows.size(), 39u);
    EXPECT_EQ(*rows.begin(), 1u);
    EXPECT_EQ(*rows.rbegin(), 39u);
    EXPECT_EQ(renderable, 74);
    EXPECT_EQ(bufferFormats, 33);
    EXPECT_EQ(ImageFormatToIndex(GL_RGBA8), 10u);
    EXPECT_EQ(ImageFormatToIndex(GL_R8), 14u);
    EXPECT_EQ(ImageFormatToIndex(GL_R8UI), 39u);
    EXPECT_EQ(ImageFormatToIndex(GL_RGB8), 0u);
    const ImageUnitFormat& r11 = ImageUnitFormatRow(5);
    EXPECT_EQ(std::string(r11.layoutName), "r11f_g11f_b10f");
    EXPECT_EQ(r11.kind, kImageKindFloat);
    EXPECT_EQ(r11.components, 3);
    EXPECT_EQ(r11.texelBytes, 4);
    const ImageUnitFormat& ui = ImageUnitFormatRow(32);
    EXPECT_EQ(std::string(ui.layoutName), "rgb10_a2ui");
    EXPECT_EQ(ui.kind, kImageKindUnsignedInt);
    EXPECT_EQ(ui.compatibilityClass, static_cast<GLenum>(GL_IMAGE_CLASS_10_10_10_2));
    EXPECT_EQ(ui.pixelType, static_cast<GLenum>(GL_UNSIGNED_INT_2_10_10_10_REV));
    EXPECT_EQ(std::string(ImageUnitFormatRow(0).layoutName), "");
    EXPECT_EQ(ImageUnitFormatRow(40).texelBytes, 0);
}

}  // namespace
