// The pixel rectangle commands through the test loader and pelo7_dri.so on
// the simulated screen: what glDrawPixels writes comes back through
// glReadPixels, with the per-fragment operations, zoom and clipping.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "tests/support/loader_screen_fixture.h"

namespace {

template <class F, class... A>
auto Gl(const char* name, A... args) {
    return TestLoader::Call<F>(name, args...);
}

// DRI config attributes.
constexpr unsigned kAttribBufferSize = 1;
constexpr unsigned kAttribDepthSize = 9;
constexpr unsigned kAttribStencilSize = 10;
constexpr unsigned kAttribAccumRedSize = 11;
constexpr unsigned kAttribSampleBuffers = 15;

class PixelCommandsLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        // A 32-bit colour buffer with 24-bit depth, stencil and an
        // accumulation buffer, single-sampled.
        const ScreenConfig* chosen = nullptr;
        for (const ScreenConfig** it = configs_; *it != nullptr && chosen == nullptr; ++it) {
            auto get = [&](unsigned attribute) {
                unsigned v = 0;
                loader_.Core()->getConfigAttrib(*it, attribute, &v);
                return v;
            };
            if (get(kAttribBufferSize) == 32 && get(kAttribDepthSize) == 24 &&
                get(kAttribStencilSize) == 8 && get(kAttribAccumRedSize) > 0 &&
                get(kAttribSampleBuffers) == 0)
                chosen = *it;
        }
        ASSERT_NE(chosen, nullptr);
        loader_.Core()->destroyDrawable(drawable_);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, chosen, nullptr);
        ASSERT_NE(drawable_, nullptr);
        unsigned error = 0;
        ContextWrapper* context = loader_.Dri2()->createContextAttribs(screen_, 0, chosen, nullptr,
                                                                       0, nullptr, &error, nullptr);
        ASSERT_NE(context, nullptr) << error;
        contexts_.push_back(context);
        ASSERT_EQ(loader_.Core()->bindContext(context, drawable_, drawable_), 1);
    }
    static GLenum Error() { return Gl<GLenum()>("glGetError"); }
    static void WindowPos(float x, float y) { Gl<void(GLfloat, GLfloat)>("glWindowPos2f", x, y); }
    static void Draw(GLsizei w, GLsizei h, GLenum format, GLenum type, const void* pixels) {
        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>("glDrawPixels", w, h, format, type,
                                                                pixels);
    }
    static void Read(GLint x, GLint y, GLsizei w, GLsizei h, GLenum format, GLenum type,
                     void* pixels) {
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels", x, y, w, h,
                                                                        format, type, pixels);
    }
    static void Enable(GLenum cap) { Gl<void(GLenum)>("glEnable", cap); }
    static void Disable(GLenum cap) { Gl<void(GLenum)>("glDisable", cap); }
    static GLint Integer(GLenum pname) {
        GLint v = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", pname, &v);
        return v;
    }
    // Fills the whole drawable with one RGBA8 colour.
    static void Fill(uint32_t rgba) {
        std::vector<uint32_t> image(32 * 32, rgba);
        WindowPos(0, 0);
        Draw(32, 32, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    }
    static uint32_t Pixel(int x, int y) {
        uint32_t v = 0;
        Read(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &v);
        return v;
    }
};

// A pattern of distinct RGBA8 pixels over the drawable.
std::vector<uint32_t> Pattern() {
    std::vector<uint32_t> image(32 * 32);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            image[y * 32 + x] = static_cast<uint32_t>(x * 7 + 1) |
                                static_cast<uint32_t>(y * 5 + 2) << 8 |
                                static_cast<uint32_t>(x + y) << 16 | (0xC0u + x) << 24;
    return image;
}

TEST_F(PixelCommandsLoaderTest, ReadPixelsOfRgba8AsUbyteAndBgraFloat) {
    const std::vector<uint32_t> image = Pattern();
    WindowPos(0, 0);
    Draw(32, 32, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint32_t> back(32 * 32, 0);
    Read(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, image);
    // BGRA floats: each byte over 255, blue first.
    std::vector<float> floats(6 * 5 * 4, -1.0f);
    Read(3, 7, 6, 5, GL_BGRA, GL_FLOAT, floats.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint32_t p = image[(y + 7) * 32 + x + 3];
            const float* f = &floats[(y * 6 + x) * 4];
            const int order[4] = {16, 8, 0, 24};
            for (int c = 0; c < 4; ++c)
                EXPECT_EQ(f[c], static_cast<float>((p >> order[c]) & 0xFF) / 255.0f) << x << y << c;
        }
    // A rectangle partly outside reads the inside part only, at its place
    // in the client image; one entirely outside leaves the image alone.
    std::vector<uint32_t> part(4 * 4, 0xAAAAAAAAu);
    Read(30, -2, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, part.data());
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(part[y * 4 + x], x < 2 && y >= 2 ? image[(y - 2) * 32 + 30 + x] : 0xAAAAAAAAu)
                << x << " " << y;
    std::vector<uint32_t> none(4, 0x12345678u);
    Read(40, 40, 2, 2, GL_RGBA, GL_UNSIGNED_BYTE, none.data());
    EXPECT_EQ(none, std::vector<uint32_t>(4, 0x12345678u));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PixelCommandsLoaderTest, DepthThroughTheDepthTestAnd24BitDepthExact) {
    // Depth words written with GL_ALWAYS and no colour: straight into the buffer.
    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GLboolean{0}, GLboolean{0},
                                                         GLboolean{0}, GLboolean{0});
    Enable(GL_DEPTH_TEST);
    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
    std::vector<uint32_t> words(32 * 32);
    for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 16411u) << 8;
    WindowPos(0, 0);
    Draw(32, 32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, words.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint32_t> back(32 * 32, 0);
    Read(0, 0, 32, 32, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, back.data());
    // 24 bits kept exactly: 32-bit depth d reads back as d24 x 2^32-1 / 2^24-1.
    for (size_t i = 0; i < words.size(); ++i) {
        const uint64_t d24 = words[i] >> 8;
        const auto expected =
            static_cast<uint32_t>(static_cast<double>(d24) / 16777215.0 * 4294967295.0 + 0.5);
        ASSERT_EQ(back[i] >> 8, expected >> 8) << i;
    }
    // Half the fragments pass GL_LESS; passing ones write their depth and
    // the raster colour.
    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GLboolean{1}, GLboolean{1},
                                                         GLboolean{1}, GLboolean{1});
    Disable(GL_DEPTH_TEST);
    Fill(0x00000000u);
    Enable(GL_DEPTH_TEST);
    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 0.0f, 1.0f, 1.0f);
    WindowPos(2, 3);
    std::vector<float> depth(4);
    uint32_t stored[4] = {}, after[4] = {};
    Read(2, 3, 4, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, stored);
    for (int i = 0; i < 4; ++i) {
        const double d = stored[i] / 4294967295.0;
        depth[i] = static_cast<float>(i % 2 == 0 ? d * 0.5 : std::min(1.0, d + 0.25));
    }
    Draw(4, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Read(2, 3, 4, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, after);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(Pixel(2 + i, 3), i % 2 == 0 ? 0xFFFF00FFu : 0u) << i;
        const uint32_t d24 = static_cast<uint32_t>(static_cast<double>(depth[i]) * 16777215.0 +
                                                   0.5);  // no tie among these values
        EXPECT_EQ(after[i] >> 8, i % 2 == 0 ? d24 : stored[i] >> 8) << i;
    }
}

TEST_F(PixelCommandsLoaderTest, StencilWithAPartialWriteMask) {
    std::vector<uint8_t> ones(32 * 32, 0xFF);
    WindowPos(0, 0);
    Draw(32, 32, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, ones.data());
    Gl<void(GLuint)>("glStencilMask", GLuint{0x0F});
    const uint8_t values[3] = {0x35, 0x00, 0xA7};
    WindowPos(5, 6);
    Draw(3, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    uint8_t back[5] = {};
    Read(4, 6, 5, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back);
    const uint8_t expected[5] = {0xFF, 0xF5, 0xF0, 0xF7, 0xFF};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i], expected[i]) << i;
    // A write mask of 0: nothing drawn.
    Gl<void(GLuint)>("glStencilMask", GLuint{0});
    Draw(3, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, values);
    Read(4, 6, 5, 1, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(back[i], expected[i]) << i;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PixelCommandsLoaderTest, CopyPixelsWithZoomAndClipping) {
    const std::vector<uint32_t> image = Pattern();
    WindowPos(0, 0);
    Draw(32, 32, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 2.0f, 2.0f);
    WindowPos(20, 20);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 8, 8, GLenum{GL_COLOR});
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint32_t> back(32 * 32);
    Read(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x) {
            const uint32_t expected =
                x >= 20 && y >= 20 ? image[((y - 20) / 2) * 32 + (x - 20) / 2] : image[y * 32 + x];
            ASSERT_EQ(back[y * 32 + x], expected) << x << " " << y;
        }
    // A source partly left of the surface lands moved by the clipped amount.
    Draw(32, 32, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 1.0f, 1.0f);
    WindowPos(10, 10);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", -2, 0, 4, 1, GLenum{GL_COLOR});
    EXPECT_EQ(Pixel(10, 10), image[10 * 32 + 10]);
    EXPECT_EQ(Pixel(12, 10), image[0]);
    EXPECT_EQ(Pixel(13, 10), image[1]);
    EXPECT_EQ(Pixel(14, 10), image[10 * 32 + 14]);
    // Entirely outside: nothing copied, no error; zoom (0, 1): nothing copied.
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 40, 40, 4, 4,
                                                     GLenum{GL_COLOR});
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 0.0f, 1.0f);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 4, 4, GLenum{GL_COLOR});
    EXPECT_EQ(Pixel(10, 10), image[10 * 32 + 10]);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PixelCommandsLoaderTest, AccumLoadThenReturn) {
    std::vector<uint32_t> image(32 * 32, 0xFF0000FFu);
    image[5 * 32 + 7] = 0x00008000u | 0x80u;
    WindowPos(0, 0);
    Draw(32, 32, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    Gl<void(GLenum, GLfloat)>("glAccum", GLenum{GL_LOAD}, 1.0f);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Fill(0x11111111u);
    Gl<void(GLenum, GLfloat)>("glAccum", GLenum{GL_RETURN}, 1.0f);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Pixel(0, 0), 0xFF0000FFu);
    EXPECT_EQ(Pixel(7, 5), 0x00008080u);
    // GL_RETURN with 0.5: round(D(32767) x 127.5) = 128, D(16448) x 127.5 = 64.
    Gl<void(GLenum, GLfloat)>("glAccum", GLenum{GL_RETURN}, 0.5f);
    EXPECT_EQ(Pixel(0, 0), 0x80000080u);
    EXPECT_EQ(Pixel(7, 5), 0x00004040u);
    // With the scissor box only the box changes.
    Fill(0x11111111u);
    Enable(GL_SCISSOR_TEST);
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", 4, 4, 2, 2);
    Gl<void(GLenum, GLfloat)>("glAccum", GLenum{GL_RETURN}, 1.0f);
    EXPECT_EQ(Pixel(4, 4), 0xFF0000FFu);
    EXPECT_EQ(Pixel(3, 4), 0x11111111u);
    EXPECT_EQ(Pixel(6, 5), 0x11111111u);
    // A bad op after the checks; with GL_RASTERIZER_DISCARD nothing at all.
    Gl<void(GLenum, GLfloat)>("glAccum", GLenum{0x105}, 1.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    Enable(GL_RASTERIZER_DISCARD);
    Gl<void(GLenum, GLfloat)>("glAccum", GLenum{0x105}, 1.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
