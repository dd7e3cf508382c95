// The pixel rectangle commands through the test loader and pelo7_dri.so on
// the simulated screen: what glDrawPixels writes comes back through
// glReadPixels, with the per-fragment operations, zoom and clipping.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/batch_decoder.h"
#include "tests/support/loader_programs.h"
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
        ASSERT_NO_FATAL_FAILURE(OpenChosenScreen(SIMK_ID_GEN9));
    }
    // The device's screen with the config below bound in a new context.
    void OpenChosenScreen(uint16_t device) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(device));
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
    // After glFinish, the primitives of the batches submitted since they were
    // last cleared; each batch must have run to its end.
    size_t PrimitivesSubmitted() {
        Gl<void()>("glFinish");
        size_t primitives = 0;
        for (size_t i = 0; i < simk_batch_count(fd_); ++i) {
            const simk_batch* b = simk_get_batch(fd_, i);
            EXPECT_TRUE(b->gpu_ended) << i << ": " << (b->gpu_fault ? b->gpu_fault : "");
            primitives += DecodeBatch(b->bytes, b->batch_len).Count("primitive");
        }
        return primitives;
    }
    // A user framebuffer of one size x size renderbuffer of `format` at
    // colour attachment 0, bound.
    static void BindOneRenderbuffer(GLenum format, GLsizei size) {
        GLuint fbo = 0, rb = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &fbo);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{1}, &rb);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, rb);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                                   format, size, size);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_RENDERBUFFER}, rb);
    }
    // A user framebuffer of two size x size RGBA8 renderbuffers at colour
    // attachments 0 and 1, bound.
    static void BindTwoRgba8Buffers(GLsizei size) {
        GLuint fbo = 0, rb[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &fbo);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{2}, rb);
        for (int i = 0; i < 2; ++i) {
            Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, rb[i]);
            Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, GLenum{GL_RGBA8}, size, size);
            Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                static_cast<GLenum>(GL_COLOR_ATTACHMENT0 + i), GLenum{GL_RENDERBUFFER}, rb[i]);
        }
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

// Reads of the surface's own layout under the pack store: row length and
// skips place the rows, and the byte swap reverses the 32-bit words of
// UNSIGNED_INT_8_8_8_8_REV; nothing outside the addressed pixels changes.
TEST_F(PixelCommandsLoaderTest, ReadsOfTheSurfaceLayoutUnderThePackStore) {
    const std::vector<uint32_t> image = Pattern();
    WindowPos(0, 0);
    Draw(32, 32, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    auto store = [](GLenum pname, GLint v) { Gl<void(GLenum, GLint)>("glPixelStorei", pname, v); };
    struct Case {
        GLenum type;
        bool swap;
    };
    for (const Case c : {Case{GL_UNSIGNED_BYTE, false}, Case{GL_UNSIGNED_INT_8_8_8_8_REV, true}}) {
        store(GL_PACK_ROW_LENGTH, 12);
        store(GL_PACK_SKIP_PIXELS, 3);
        store(GL_PACK_SKIP_ROWS, 2);
        store(GL_PACK_SWAP_BYTES, c.swap ? 1 : 0);
        std::vector<uint32_t> out(12 * 9, 0xA5A5A5A5u);
        Read(5, 9, 8, 7, GL_RGBA, c.type, out.data());
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 12; ++x) {
                const bool inside = x >= 3 && x < 11 && y >= 2;
                uint32_t expected = 0xA5A5A5A5u;
                if (inside) {
                    expected = image[(y - 2 + 9) * 32 + (x - 3 + 5)];
                    if (c.swap) expected = __builtin_bswap32(expected);
                }
                EXPECT_EQ(out[y * 12 + x], expected) << x << " " << y << " swap " << c.swap;
            }
    }
    store(GL_PACK_ROW_LENGTH, 0);
    store(GL_PACK_SKIP_PIXELS, 0);
    store(GL_PACK_SKIP_ROWS, 0);
    store(GL_PACK_SWAP_BYTES, 0);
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
    // Pixel fragments face the front: the back state (a write mask of 0
    // and a test that never passes) changes nothing.
    Gl<void(GLenum, GLuint)>("glStencilMaskSeparate", GLenum{GL_BACK}, GLuint{0});
    Gl<void(GLenum, GLenum, GLint, GLuint)>("glStencilFuncSeparate", GLenum{GL_BACK},
                                            GLenum{GL_NEVER}, GLint{0}, GLuint{0xFF});
    Enable(GL_STENCIL_TEST);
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
    Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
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

// Blending, logic operations and colour masks on two colour attachments of
// a user framebuffer, each draw buffer with its own state.
TEST_F(PixelCommandsLoaderTest, BlendLogicOpAndMasksOnTwoDrawBuffers) {
    BindTwoRgba8Buffers(8);
    ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
    const uint32_t destination = 0xFF00FF00u;  // green, opaque
    // Each attachment gets the destination colour, drawn as a single buffer.
    for (GLenum buffer : both) {
        Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", GLsizei{1}, &buffer);
        std::vector<uint32_t> fill(64, destination);
        WindowPos(0, 0);
        Draw(8, 8, GL_RGBA, GL_UNSIGNED_BYTE, fill.data());
    }
    Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", GLsizei{2}, both);
    auto readBuffer = [](GLenum buffer, int x) {
        Gl<void(GLenum)>("glReadBuffer", buffer);
        return Pixel(x, 1);
    };
    ASSERT_EQ(readBuffer(GL_COLOR_ATTACHMENT1, 3), destination);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // Source (200, 100, 50, 64): buffer 0 blends SRC_ALPHA, ONE_MINUS_SRC_ALPHA;
    // buffer 1 blends ONE, ONE.
    const uint32_t source = 200u | 100u << 8 | 50u << 16 | 64u << 24;
    Gl<void(GLuint, GLenum, GLenum)>("glBlendFunci", GLuint{0}, GLenum{GL_SRC_ALPHA},
                                     GLenum{GL_ONE_MINUS_SRC_ALPHA});
    Gl<void(GLuint, GLenum, GLenum)>("glBlendFunci", GLuint{1}, GLenum{GL_ONE}, GLenum{GL_ONE});
    Enable(GL_BLEND);
    WindowPos(1, 1);
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &source);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    auto channel = [](uint32_t p, int c) {
        return static_cast<double>((p >> (8 * c)) & 0xFF) / 255.0;
    };
    auto over = [&](int c) {
        const double a = channel(source, 3);
        const double v = channel(source, c) * a + channel(destination, c) * (1.0 - a);
        return static_cast<uint32_t>(std::lround(v * 255.0)) << (8 * c);
    };
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT0, 1), over(0) | over(1) | over(2) | over(3));
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT1, 1), 200u | 255u << 8 | 50u << 16 | 255u << 24);
    // Blending disabled on buffer 1 only: it takes the colour as it is.
    Gl<void(GLenum, GLuint)>("glDisablei", GLenum{GL_BLEND}, GLuint{1});
    WindowPos(2, 1);
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &source);
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT1, 2), source);
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT0, 2), over(0) | over(1) | over(2) | over(3));
    // The logic op replaces blending on both: XOR of the packed words.
    Gl<void(GLenum)>("glLogicOp", GLenum{GL_XOR});
    Enable(GL_COLOR_LOGIC_OP);
    WindowPos(3, 1);
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &source);
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT0, 3), source ^ destination);
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT1, 3), source ^ destination);
    // Colour masks per buffer: red only on 0, alpha only on 1.
    Disable(GL_COLOR_LOGIC_OP);
    Disable(GL_BLEND);
    Gl<void(GLuint, GLboolean, GLboolean, GLboolean, GLboolean)>(
        "glColorMaski", GLuint{0}, GLboolean{1}, GLboolean{0}, GLboolean{0}, GLboolean{0});
    Gl<void(GLuint, GLboolean, GLboolean, GLboolean, GLboolean)>(
        "glColorMaski", GLuint{1}, GLboolean{0}, GLboolean{0}, GLboolean{0}, GLboolean{1});
    WindowPos(4, 1);
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &source);
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT0, 4), (destination & ~0xFFu) | 200u);
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT1, 4), (destination & 0x00FFFFFFu) | 64u << 24);
    // The first draw buffer GL_NONE: the second is still written through the
    // fragment path (blending on).
    Gl<void(GLuint, GLboolean, GLboolean, GLboolean, GLboolean)>(
        "glColorMaski", GLuint{1}, GLboolean{1}, GLboolean{1}, GLboolean{1}, GLboolean{1});
    const GLenum second[2] = {GL_NONE, GL_COLOR_ATTACHMENT1};
    Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", GLsizei{2}, second);
    Enable(GL_BLEND);
    Gl<void(GLuint, GLenum, GLenum)>("glBlendFunci", GLuint{1}, GLenum{GL_ONE}, GLenum{GL_ZERO});
    WindowPos(5, 1);
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &source);
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT1, 5), source);
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT0, 5), destination);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // glCopyPixels of GL_COLOR draws only when the first draw buffer has an
    // attachment: with GL_NONE first nothing is drawn; with attachment 1
    // first the pixel copies.
    Disable(GL_BLEND);
    Gl<void(GLenum)>("glReadBuffer", GLenum{GL_COLOR_ATTACHMENT1});
    WindowPos(6, 1);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 5, 1, 1, 1, GLenum{GL_COLOR});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT1, 6), destination);
    const GLenum first[1] = {GL_COLOR_ATTACHMENT1};
    Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", GLsizei{1}, first);
    Gl<void(GLuint, GLboolean, GLboolean, GLboolean, GLboolean)>(
        "glColorMaski", GLuint{0}, GLboolean{1}, GLboolean{1}, GLboolean{1}, GLboolean{1});
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 5, 1, 1, 1, GLenum{GL_COLOR});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT1, 6), source);
}

TEST_F(PixelCommandsLoaderTest, DepthStencilReadsOfBothPackedTypes) {
    // Stencil 0x5A and depth words through glDrawPixels of GL_DEPTH_STENCIL.
    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GLboolean{0}, GLboolean{0},
                                                         GLboolean{0}, GLboolean{0});
    Enable(GL_DEPTH_TEST);
    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
    uint32_t words[4];
    for (int i = 0; i < 4; ++i) words[i] = (0x123456u * (i + 1) & 0xFFFFFFu) << 8 | (0x5Au + i);
    WindowPos(1, 1);
    Draw(4, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, words);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    uint32_t back[4] = {};
    Read(1, 1, 4, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, back);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(back[i], words[i]) << i;
    uint32_t rev[8] = {};
    Read(1, 1, 4, 1, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, rev);
    for (int i = 0; i < 4; ++i) {
        float depth;
        std::memcpy(&depth, &rev[2 * i], 4);
        EXPECT_FLOAT_EQ(depth, static_cast<float>((words[i] >> 8) / 16777215.0)) << i;
        EXPECT_EQ(rev[2 * i + 1] & 0xFF, words[i] & 0xFF) << i;
    }
    // With a depth scale the read takes two passes, each writing only its bits.
    Gl<void(GLenum, GLfloat)>("glPixelTransferf", GLenum{GL_DEPTH_SCALE}, 0.5f);
    uint32_t scaled[4] = {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
    Read(1, 1, 4, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, scaled);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(scaled[i] & 0xFF, words[i] & 0xFF) << i;
        const double half = (words[i] >> 8) / 16777215.0 * 0.5;
        EXPECT_NEAR(static_cast<double>(scaled[i] >> 8), half * 16777215.0, 1.0) << i;
    }
    uint32_t scaledRev[8];
    std::memset(scaledRev, 0xEE, sizeof scaledRev);
    Read(1, 1, 4, 1, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, scaledRev);
    for (int i = 0; i < 4; ++i) {
        float depth;
        std::memcpy(&depth, &scaledRev[2 * i], 4);
        EXPECT_NEAR(depth, (words[i] >> 8) / 16777215.0 * 0.5, 1e-7) << i;
        EXPECT_EQ(scaledRev[2 * i + 1], 0xEEEEEE00u | (words[i] & 0xFF)) << i;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PixelCommandsLoaderTest, BitmapDrawsItsOnesAndMovesTheRaster) {
    Fill(0x00000000u);
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
    WindowPos(4, 4);
    // Rows of 8 bits at the unpack alignment of 4, most significant bit
    // leftmost: 0xA0 = x, ., x, .
    const GLubyte rows[8] = {0xA0, 0, 0, 0, 0x40, 0, 0, 0};
    auto bitmap = [](GLsizei w, GLsizei h, float xo, float yo, float xm, float ym,
                     const GLubyte* b) {
        Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
            "glBitmap", w, h, xo, yo, xm, ym, b);
    };
    bitmap(4, 2, 1.0f, 0.0f, 10.0f, 2.0f, rows);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) {
            const bool on = ((rows[4 * y] >> (7 - x)) & 1) != 0;
            EXPECT_EQ(Pixel(3 + x, 4 + y), on ? 0xFF0000FFu : 0u) << x << " " << y;
        }
    GLfloat raster[4] = {};
    Gl<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_CURRENT_RASTER_POSITION}, raster);
    EXPECT_EQ(raster[0], 14.0f);
    EXPECT_EQ(raster[1], 6.0f);
    // A null bitmap only moves; LSB first takes the bits from the other end,
    // and the application's maps and zoom stay.
    bitmap(0, 0, 0, 0, -4.0f, -1.0f, nullptr);
    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, GLint{1});
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 3.0f, 3.0f);
    const GLubyte lsb[1] = {0x01};
    bitmap(2, 1, 0, 0, 0, 0, lsb);
    EXPECT_EQ(Pixel(10, 5), 0xFF0000FFu);
    EXPECT_EQ(Pixel(11, 5), 0u);
    GLfloat zoom = 0;
    Gl<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_ZOOM_X}, &zoom);
    EXPECT_EQ(zoom, 3.0f);
    // Clipped on the left: the visible bits land in place and the
    // application's skip pixels stay.
    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, GLint{0});
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 1.0f, 1.0f);
    Fill(0x00000000u);
    WindowPos(-3, 20);
    const GLubyte wide[4] = {0x15, 0x80, 0, 0};  // 0001 0101 1: on at 3, 5, 7, 8
    bitmap(9, 1, 0, 0, 0, 0, wide);
    for (int x = 0; x < 7; ++x)
        EXPECT_EQ(Pixel(x, 20), x == 0 || x == 2 || x == 4 || x == 5 ? 0xFF0000FFu : 0u) << x;
    EXPECT_EQ(Integer(GL_UNPACK_SKIP_PIXELS), 0);
    // Width -1: GL_INVALID_VALUE, the raster position stays.
    bitmap(-1, 1, 0, 0, 5.0f, 5.0f, lsb);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Gl<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_CURRENT_RASTER_POSITION}, raster);
    EXPECT_EQ(raster[0], -3.0f);
}

TEST_F(PixelCommandsLoaderTest, RasterFogOfDrawPixels) {
    // Fog colour white; a grey image drawn with GL_EXP and GL_EXP2 at a
    // raster distance of 1 comes out blended by the fog factor.
    Enable(GL_FOG);
    const GLfloat white[4] = {1, 1, 1, 1};
    Gl<void(GLenum, const GLfloat*)>("glFogfv", GLenum{GL_FOG_COLOR}, white);
    Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_DENSITY}, 0.5f);
    for (GLenum mode : {GLenum{GL_EXP}, GLenum{GL_EXP2}}) {
        Gl<void(GLenum, GLint)>("glFogi", GLenum{GL_FOG_MODE}, static_cast<GLint>(mode));
        Gl<void(GLfloat, GLfloat, GLfloat)>("glRasterPos3f", -1.0f, -1.0f, 0.0f);
        GLfloat distance = 0;
        Gl<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_CURRENT_RASTER_DISTANCE}, &distance);
        const uint32_t grey = 0xFF404040u;
        Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &grey);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const double x = mode == GL_EXP ? 0.5 * distance : 0.25 * distance * distance;
        const double f = std::exp(-x);
        const double c = 64.0 / 255.0 * f + (1.0 - f);
        const uint32_t p = Pixel(0, 0);
        EXPECT_NEAR(static_cast<double>(p & 0xFF), c * 255.0, 1.0) << mode << " " << distance;
        EXPECT_EQ(p >> 24, 0xFFu);
    }
    // The fog distance is |eye z|, not divided by w: (-2, -2, -1, 2) lands
    // on pixel (0, 0) with eye z -1, so GL_EXP at density 0.5 gives
    // exp(-0.5).
    Gl<void(GLenum, GLint)>("glFogi", GLenum{GL_FOG_MODE}, GLint{GL_EXP});
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRasterPos4f", -2.0f, -2.0f, -1.0f, 2.0f);
    GLfloat distance = 0;
    Gl<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_CURRENT_RASTER_DISTANCE}, &distance);
    EXPECT_EQ(distance, 1.0f);
    const uint32_t grey = 0xFF404040u;
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &grey);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const double f = std::exp(-0.5);
    EXPECT_NEAR(static_cast<double>(Pixel(0, 0) & 0xFF), (64.0 / 255.0 * f + (1.0 - f)) * 255.0,
                1.0);
}

TEST_F(PixelCommandsLoaderTest, ErrorsInTheirOrder) {
    uint32_t pixel = 0;
    struct {
        const char* what;
        std::function<void()> call;
        GLenum error;
    } const cases[] = {
        {"size test after format", [&] { Read(0, 0, 0, 1, 0x1234, GL_UNSIGNED_BYTE, &pixel); },
         GL_INVALID_ENUM},
        {"negative size", [&] { Read(0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel); },
         GL_INVALID_VALUE},
        {"integer format of a normalized buffer",
         [&] { Read(0, 0, 1, 1, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, &pixel); },
         GL_INVALID_OPERATION},
        {"negative bufSize",
         [&] {
             Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLsizei, void*)>(
                 "glReadnPixelsARB", 0, 0, 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, -1,
                 &pixel);
         },
         GL_INVALID_VALUE},
        {"draw of negative size", [&] { Draw(-1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel); },
         GL_INVALID_VALUE},
        {"draw larger than GL_MAX_TEXTURE_SIZE",
         [&] { Draw(1 << 20, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel); }, GL_INVALID_VALUE},
        {"copy of a bad type",
         [&] {
             Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 1, 1,
                                                              GLenum{0x1234});
         },
         GL_INVALID_ENUM},
        {"copy of a negative size",
         [&] {
             Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, -1, 1,
                                                              GLenum{GL_COLOR});
         },
         GL_INVALID_VALUE},
        {"inside glBegin",
         [&] {
             Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
             Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 1, 1,
                                                              GLenum{0x1234});
             Read(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
             Gl<void(GLenum, GLfloat)>("glAccum", GLenum{0x105}, 1.0f);
             Gl<void()>("glEnd");
         },
         GL_INVALID_OPERATION},
    };
    for (const auto& c : cases) {
        c.call();
        EXPECT_EQ(Error(), c.error) << c.what;
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << c.what;
    }
    // The robust bound: exactly height x row stride reads, one byte less fails.
    std::vector<uint8_t> buffer(32, 0xCC);
    auto readn = [&](GLsizei size) {
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLsizei, void*)>(
            "glReadnPixelsARB", 0, 0, 3, 2, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, size,
            buffer.data());
        return Error();
    };
    EXPECT_EQ(readn(24), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(buffer[24], 0xCC);
    std::fill(buffer.begin(), buffer.end(), 0xCC);
    EXPECT_EQ(readn(23), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(buffer[0], 0xCC);
    // Skips count toward the bound.
    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_SKIP_PIXELS}, GLint{1});
    EXPECT_EQ(readn(24), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(readn(25), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(readn(28), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PixelCommandsLoaderTest, BadInputDrawsAndReadsNothingOutside) {
    const std::vector<uint32_t> image = Pattern();
    WindowPos(0, 0);
    Draw(32, 32, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    const uint32_t small[4] = {1, 2, 3, 4};
    auto unchanged = [&] {
        std::vector<uint32_t> back(32 * 32);
        Read(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
        return back == image;
    };
    // Raster positions and zooms of 1e30, inf and NaN, far outside.
    for (float v : {1e30f, -1e30f, INFINITY, NAN, 2147483520.0f}) {
        WindowPos(v, 0);
        Draw(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, small);
        WindowPos(0, v);
        Draw(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, small);
    }
    EXPECT_TRUE(unchanged());
    for (float z : {NAN, INFINITY, -1e30f}) {
        WindowPos(0, 0);
        Gl<void(GLfloat, GLfloat)>("glPixelZoom", z, 1.5f);
        Draw(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, small);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 2, 2,
                                                         GLenum{GL_COLOR});
    }
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 1.0f, 1.0f);
    EXPECT_TRUE(unchanged());
    // A zoom of 1e30 covers the drawable with the first source pixel.
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 1e30f, 1e30f);
    WindowPos(0, 0);
    Draw(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, small);
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 1.0f, 1.0f);
    EXPECT_EQ(Pixel(31, 31), small[0]);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Draw(32, 32, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    // Null client pointers without a pixel buffer: nothing read or drawn.
    Read(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    Draw(4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
        "glBitmap", 4, 4, 0.0f, 0.0f, 0.0f, 0.0f, nullptr);
    EXPECT_TRUE(unchanged());
    // Huge sizes and pack offsets near 2^64 against a small bufSize.
    uint32_t guard[4] = {7, 7, 7, 7};
    auto readn = [&](GLsizei w, GLsizei h) {
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, GLsizei, void*)>(
            "glReadnPixelsARB", 0, 0, w, h, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, GLsizei{16},
            guard);
        return Error();
    };
    EXPECT_EQ(readn(1 << 30, 2), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(readn(0x7FFFFFFF, 0x7FFFFFFF), static_cast<GLenum>(GL_INVALID_OPERATION));
    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_SKIP_ROWS}, GLint{0x7FFFFFFF});
    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ROW_LENGTH}, GLint{0x7FFFFFFF});
    EXPECT_NE(readn(1, 1), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(guard[0], 7u);
    GLuint pack = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &pack);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_PACK_BUFFER}, pack);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_PIXEL_PACK_BUFFER},
                                                      GLsizeiptr{64}, nullptr,
                                                      GLenum{GL_STREAM_READ});
    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_SKIP_ROWS}, GLint{0});
    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ROW_LENGTH}, GLint{0});
    Read(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, reinterpret_cast<void*>(~uintptr_t{3}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Read(0, 0, 4, 5, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);  // 80 bytes into 64
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Read(0, 0, 4, 4, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const auto* mapped = static_cast<const uint32_t*>(Gl<void*(GLenum, GLenum)>(
        "glMapBuffer", GLenum{GL_PIXEL_PACK_BUFFER}, GLenum{GL_READ_ONLY}));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped[5], image[32 + 1]);
}

// Unpack skips whose byte offset passes 64 bits, against a small unpack
// buffer: the draw is refused (the image lies past the buffer).
TEST_F(PixelCommandsLoaderTest, UnpackSkipsPastSixtyFourBitsDrawNothing) {
    Fill(0x11223344u);
    GLuint unpack = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei{1}, &unpack);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER}, unpack);
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_PIXEL_UNPACK_BUFFER}, GLsizeiptr{16}, nullptr,
        GLenum{GL_STREAM_DRAW});
    struct Case {
        GLenum pname;
        GLint value;
    } cases[][2] = {
        {{GL_UNPACK_ROW_LENGTH, 0x7FFFFFFF}, {GL_UNPACK_SKIP_ROWS, 0x7FFFFFFF}},
        {{GL_UNPACK_SKIP_PIXELS, 0x7FFFFFFF}, {GL_UNPACK_SKIP_ROWS, 0x7FFFFFFF}},
        {{GL_UNPACK_SKIP_PIXELS, 0x7FFFFFFF}, {GL_UNPACK_ALIGNMENT, 8}},
    };
    for (const auto& c : cases) {
        for (const Case& store : c)
            Gl<void(GLenum, GLint)>("glPixelStorei", store.pname, store.value);
        WindowPos(0, 0);
        Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << std::hex << c[0].pname;
        for (const Case& store : c)
            Gl<void(GLenum, GLint)>("glPixelStorei", store.pname,
                                    store.pname == GL_UNPACK_ALIGNMENT ? 4 : 0);
    }
    EXPECT_EQ(Pixel(0, 0), 0x11223344u);
}

TEST_F(PixelCommandsLoaderTest, FlippedAndZoomedDraws) {
    Fill(0x00000000u);
    const uint32_t two[2] = {0xFF0000FFu, 0xFF00FF00u};  // bottom row red, top row green
    // Zoom (1, -1): the image grows downward, its first row at ceil(4 - 0.5) - 1.
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 1.0f, -1.0f);
    WindowPos(1, 4);
    Draw(1, 2, GL_RGBA, GL_UNSIGNED_BYTE, two);
    EXPECT_EQ(Pixel(1, 3), two[0]);
    EXPECT_EQ(Pixel(1, 2), two[1]);
    EXPECT_EQ(Pixel(1, 4), 0u);
    // Zoom (2, 3) through the fragment path (blending on, ONE, ZERO): each
    // source pixel covers 2 x 3 destination pixels.
    Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ZERO});
    Enable(GL_BLEND);
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 2.0f, 3.0f);
    WindowPos(10, 10);
    Draw(1, 2, GL_RGBA, GL_UNSIGNED_BYTE, two);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (int y = 9; y < 17; ++y)
        for (int x = 9; x < 13; ++x) {
            const uint32_t expected = x < 10 || x >= 12 || y < 10 || y >= 16 ? 0u
                                      : y < 13                               ? two[0]
                                                                             : two[1];
            EXPECT_EQ(Pixel(x, y), expected) << x << " " << y;
        }
    // Zoom -1.25 in x through a scissor box: only the box, mirrored.
    Enable(GL_SCISSOR_TEST);
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", 20, 0, 3, 32);
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", -1.25f, 1.0f);
    const uint32_t row[4] = {0xFF000001u, 0xFF000002u, 0xFF000003u, 0xFF000004u};
    WindowPos(25, 0);
    Draw(4, 1, GL_RGBA, GL_UNSIGNED_BYTE, row);
    // Left edge 25 - 5 = 20; centres 20.5, 21.5, 22.5 fall in source pixels
    // (counted from the left) 0, 1, 2 of width 1.25: mirrored indices 3, 2, 1.
    EXPECT_EQ(Pixel(19, 0), 0u);
    EXPECT_EQ(Pixel(20, 0), row[3]);
    EXPECT_EQ(Pixel(21, 0), row[2]);
    EXPECT_EQ(Pixel(22, 0), row[1]);
    EXPECT_EQ(Pixel(23, 0), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// glCopyPixels(GL_DEPTH) inside a depth-only framebuffer of every depth
// renderbuffer format: the copied rectangle reads back as its source does.
TEST_F(PixelCommandsLoaderTest, CopyPixelsOfEveryDepthFormat) {
    for (const GLenum format :
         {GLenum{GL_DEPTH_COMPONENT16}, GLenum{GL_DEPTH_COMPONENT24}, GLenum{GL_DEPTH_COMPONENT32F},
          GLenum{GL_DEPTH24_STENCIL8}}) {
        SCOPED_TRACE(std::to_string(format));
        GLuint renderbuffer = 0, framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                   GLenum{GL_RENDERBUFFER}, format, 16, 16);
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                 GLenum{GL_FRAMEBUFFER}, GLenum{GL_DEPTH_ATTACHMENT},
                                                 GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
        Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  GLenum{GL_FRAMEBUFFER_COMPLETE});
        Gl<void(GLdouble)>("glClearDepth", 1.0);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT});
        Enable(GL_DEPTH_TEST);
        Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
        // Quarter steps, which every depth format holds exactly enough for
        // 16-bit reads.
        const uint16_t values[4] = {0x4000, 0x8000, 0xC000, 0x2000};
        WindowPos(0, 0);
        Draw(4, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, values);
        WindowPos(6, 9);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 4, 1,
                                                         GLenum{GL_DEPTH});
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        uint16_t copied[4] = {}, source[4] = {};
        Read(0, 0, 4, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, source);
        Read(6, 9, 4, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT, copied);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(source[i], values[i]) << i;
            EXPECT_EQ(copied[i], values[i]) << i;
        }
        Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_TEST});
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
        Gl<void(GLsizei, const GLuint*)>("glDeleteRenderbuffers", 1, &renderbuffer);
    }
}

TEST_F(PixelCommandsLoaderTest, CopyPixelsOfDepthAndStencil) {
    auto copy = [](GLint x, GLint y, GLsizei w, GLsizei h, GLenum type) {
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", x, y, w, h, type);
    };
    std::vector<uint8_t> stencil(16);
    for (int i = 0; i < 16; ++i) stencil[i] = static_cast<uint8_t>(i * 13 + 1);
    WindowPos(0, 0);
    Draw(4, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
    WindowPos(10, 10);
    copy(0, 0, 4, 4, GL_STENCIL);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    std::vector<uint8_t> back(16);
    Read(10, 10, 4, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, stencil);
    // Depth words with depth writes through GL_ALWAYS and no colour.
    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GLboolean{0}, GLboolean{0},
                                                         GLboolean{0}, GLboolean{0});
    Enable(GL_DEPTH_TEST);
    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
    uint32_t words[4] = {0x10000000u, 0x20000000u, 0x30000000u, 0x40000000u};
    WindowPos(0, 0);
    Draw(4, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, words);
    WindowPos(5, 20);
    copy(0, 0, 4, 1, GL_DEPTH);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    uint32_t copied[4] = {}, source[4] = {};
    Read(0, 0, 4, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, source);
    Read(5, 20, 4, 1, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, copied);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(copied[i], source[i]) << i;
    // A stencil write mask of 0 copies nothing and records nothing.
    Gl<void(GLuint)>("glStencilMask", GLuint{0});
    WindowPos(20, 20);
    copy(0, 0, 4, 4, GL_STENCIL);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Read(20, 20, 4, 4, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, back.data());
    EXPECT_EQ(back, std::vector<uint8_t>(16, 0));
    // GL_COLOR with the read buffer GL_NONE.
    Gl<void(GLenum)>("glReadBuffer", GLenum{GL_NONE});
    copy(0, 0, 1, 1, GL_COLOR);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

// Float depth beside a separate stencil buffer: glCopyPixels of
// GL_DEPTH_STENCIL copies the depth, as GL_DEPTH alone does.
TEST_F(PixelCommandsLoaderTest, DepthStencilCopyOfFloatDepthBesideSeparateStencil) {
    GLuint fbo = 0, rb[3] = {};
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &fbo);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo);
    Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{3}, rb);
    const struct {
        GLenum format, attachment;
    } buffers[] = {{GL_RGBA8, GL_COLOR_ATTACHMENT0},
                   {GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT},
                   {GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT}};
    for (int i = 0; i < 3; ++i) {
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, rb[i]);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                                   buffers[i].format, GLsizei{8}, GLsizei{8});
        Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                 GLenum{GL_FRAMEBUFFER}, buffers[i].attachment,
                                                 GLenum{GL_RENDERBUFFER}, rb[i]);
    }
    ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
              GLenum(GL_FRAMEBUFFER_COMPLETE));
    Gl<void(GLdouble)>("glClearDepth", 1.0);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT});
    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", GLboolean{0}, GLboolean{0},
                                                         GLboolean{0}, GLboolean{0});
    Enable(GL_DEPTH_TEST);
    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
    const float depths[4] = {0.125f, 0.25f, 0.5f, 0.75f};
    WindowPos(0, 0);
    Draw(4, 1, GL_DEPTH_COMPONENT, GL_FLOAT, depths);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    float back[4] = {};
    const auto row = [&](int y) {
        Read(0, y, 4, 1, GL_DEPTH_COMPONENT, GL_FLOAT, back);
        return std::vector<float>(back, back + 4);
    };
    ASSERT_EQ(row(0), std::vector<float>(depths, depths + 4));
    ASSERT_EQ(row(2), std::vector<float>(4, 1.0f));
    WindowPos(0, 2);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 4, 1,
                                                     GLenum{GL_DEPTH_STENCIL});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(row(2), std::vector<float>(depths, depths + 4));
    WindowPos(0, 4);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 4, 1, GLenum{GL_DEPTH});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(row(4), std::vector<float>(depths, depths + 4));
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
}

// glCopyPixels(GL_DEPTH_STENCIL) of a depth and stencil pattern from one
// rectangle to another, on each family, in D24S8 and D32FS8 framebuffers
// and the window's depth-stencil buffer: both values reach the destination
// and the pixels beside it keep the clear values.
TEST_F(PixelCommandsLoaderTest, DepthStencilCopyCarriesDepthAndStencil) {
    constexpr double kMax24 = 16777215.0;
    // Packed 24/8 words: depth in bits 8-31, stencil in bits 0-7.
    std::vector<uint32_t> pattern(4 * 2);
    for (uint32_t i = 0; i < pattern.size(); ++i)
        pattern[i] = ((0x100000u * (i + 1) + 0x1357u * i) << 8) | (0x11u * i + 0x23u);
    const struct {
        const char* name;
        GLenum format;  // 0: the window's buffers
        bool floatDepth, texture;
        GLsizei size;  // of the framebuffer
        int at;        // the corner the rectangles are placed from
    } cases[] = {{"D24S8", GL_DEPTH24_STENCIL8, false, false, 8, 0},
                 {"D32FS8", GL_DEPTH32F_STENCIL8, true, false, 8, 0},
                 {"D24S8 texture", GL_DEPTH24_STENCIL8, false, true, 123, 64},
                 {"D32FS8 texture", GL_DEPTH32F_STENCIL8, true, true, 123, 64},
                 {"GL_DEPTH_STENCIL texture", GL_DEPTH_STENCIL, false, true, 123, 64},
                 {"window", 0, false, false, 32, 0}};
    for (uint16_t device : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        CloseScreen();
        ASSERT_NO_FATAL_FAILURE(OpenChosenScreen(device));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on device " + std::to_string(device));
            GLuint fbo = 0, rb[2] = {}, texture = 0;
            if (c.format != 0) {
                Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &fbo);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo);
                Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{2}, rb);
                const GLenum formats[2] = {GL_RGBA8, c.format};
                const GLenum points[2] = {GL_COLOR_ATTACHMENT0, GL_DEPTH_STENCIL_ATTACHMENT};
                if (c.texture) {
                    // Depth and stencil of one texture, attached at both points.
                    Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
                    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, GLint{0},
                                          static_cast<GLint>(c.format), c.size, c.size,
                                          GLint{0}, GLenum{GL_DEPTH_STENCIL},
                                          c.floatDepth ? GLenum{GL_FLOAT_32_UNSIGNED_INT_24_8_REV}
                                                       : GLenum{GL_UNSIGNED_INT_24_8},
                                          static_cast<const void*>(nullptr));
                    for (GLenum point : {GLenum{GL_DEPTH_ATTACHMENT}, GLenum{GL_STENCIL_ATTACHMENT}})
                        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, point,
                            GLenum{GL_TEXTURE_2D}, texture, GLint{0});
                }
                for (int i = 0; i < (c.texture ? 1 : 2); ++i) {
                    Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, rb[i]);
                    Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                               GLenum{GL_RENDERBUFFER}, formats[i],
                                                               c.size, c.size);
                    Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                        "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, points[i],
                        GLenum{GL_RENDERBUFFER}, rb[i]);
                }
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          GLenum(GL_FRAMEBUFFER_COMPLETE));
            }
            Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>(
                "glColorMask", GLboolean{1}, GLboolean{1}, GLboolean{1}, GLboolean{1});
            Gl<void(GLdouble)>("glClearDepth", 1.0);
            Gl<void(GLint)>("glClearStencil", GLint{0xFE});
            Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>(
                "glColorMask", GLboolean{0}, GLboolean{0}, GLboolean{0}, GLboolean{0});
            Enable(GL_DEPTH_TEST);
            Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT});
            const int a = c.at;
            WindowPos(a + 1, a + 1);
            Draw(4, 2, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, pattern.data());
            WindowPos(a + 2, a + 5);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", a + 1, a + 1, 4, 2,
                                                             GLenum{GL_DEPTH_STENCIL});
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            // A draw afterwards, away from the rectangles, must not bring
            // back what the stencil held before the copy.
            Enable(GL_STENCIL_TEST);
            Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS}, GLint{0x66},
                                            GLuint{0xFF});
            Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_REPLACE}, GLenum{GL_REPLACE},
                                             GLenum{GL_REPLACE});
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf", 0.75f, -1.0f, 1.0f, -0.75f);
            Disable(GL_STENCIL_TEST);
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            // Rows 5-6 from column 1: the clear value, then the pattern.
            std::vector<float> depth(5 * 2, -1.0f);
            std::vector<uint32_t> stencil(5 * 2, 0xEE);
            Read(a + 1, a + 5, 5, 2, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
            Read(a + 1, a + 5, 5, 2, GL_STENCIL_INDEX, GL_UNSIGNED_INT, stencil.data());
            for (int y = 0; y < 2; ++y) {
                EXPECT_EQ(depth[y * 5], 1.0f) << y;
                EXPECT_EQ(stencil[y * 5], 0xFEu) << y;
                for (int x = 0; x < 4; ++x) {
                    const uint32_t word = pattern[y * 4 + x];
                    // Depth stored as (word >> 8) / (2^24 - 1): exact in a
                    // 24-bit buffer, to the nearest float in a float one.
                    const double want = (word >> 8) / kMax24;
                    EXPECT_NEAR(depth[y * 5 + 1 + x], want, c.floatDepth ? 1e-7 : 0.5 / kMax24)
                        << x << "," << y;
                    EXPECT_EQ(stencil[y * 5 + 1 + x], word & 0xFF) << x << "," << y;
                }
            }
            Disable(GL_DEPTH_TEST);
            if (c.format != 0) {
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
                Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", GLsizei{1}, &fbo);
                Gl<void(GLsizei, const GLuint*)>("glDeleteRenderbuffers", GLsizei{2}, rb);
                if (texture != 0)
                    Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", GLsizei{1}, &texture);
            }
        }
    }
}

// The window's stencil buffer: a glClear of every value of the table reads
// back as itself (masked by the write mask) over the whole drawable or
// inside the scissor box, with and without depth in the same clear,
// whichever colour buffer is drawn, the depth read back the cleared depth;
// and stencil drawn with glDrawPixels is what a draw's stencil test sees.
TEST_F(PixelCommandsLoaderTest, WindowStencilClearsReadBackTheirValue) {
    const struct {
        GLint value;
        GLuint writeMask;
        bool withDepth, scissored;
        GLenum drawBuffer;  // 0: the drawable's own
    } cases[] = {{0xFE, 0xFF, true, false, 0},          {0xFE, 0xFF, false, false, 0},
                 {0x01, 0xFF, false, false, GL_FRONT}, {0x7F, 0xFF, true, true, 0},
                 {0x80, 0xFF, false, true, GL_FRONT},  {0xFF, 0xFF, true, false, GL_NONE},
                 {0x5A, 0xF0, false, false, 0},        {0x1FE, 0xFF, true, false, 0}};
    for (uint16_t device : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        CloseScreen();
        ASSERT_NO_FATAL_FAILURE(OpenChosenScreen(device));
        for (const auto& c : cases) {
            SCOPED_TRACE("value " + std::to_string(c.value) + " on device " +
                         std::to_string(device));
            // The whole buffer at 0x33 and depth 0.25 first.
            Gl<void(GLuint)>("glStencilMask", GLuint{0xFF});
            Gl<void(GLint)>("glClearStencil", GLint{0x33});
            Gl<void(GLdouble)>("glClearDepth", 0.25);
            Gl<void(GLbitfield)>("glClear",
                                 GLbitfield{GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT});
            const auto initial = static_cast<GLenum>(Integer(GL_DRAW_BUFFER));
            Gl<void(GLenum)>("glDrawBuffer", c.drawBuffer != 0 ? c.drawBuffer : initial);
            Gl<void(GLuint)>("glStencilMask", c.writeMask);
            Gl<void(GLint)>("glClearStencil", c.value);
            Gl<void(GLdouble)>("glClearDepth", 0.75);
            if (c.scissored) {
                Enable(GL_SCISSOR_TEST);
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", 5, 9, 17, 11);
            }
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_STENCIL_BUFFER_BIT |
                                                       (c.withDepth ? GL_DEPTH_BUFFER_BIT : 0u)});
            Disable(GL_SCISSOR_TEST);
            Gl<void(GLenum)>("glDrawBuffer", initial);
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            std::vector<uint8_t> stencil(32 * 32, 0xEE);
            std::vector<float> depth(32 * 32, -1.0f);
            Read(0, 0, 32, 32, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
            Read(0, 0, 32, 32, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
            // GL: the cleared value is masked to the buffer's 8 bits, then
            // written through the write mask; depth is stored in 24 bits.
            const uint32_t cleared =
                (0x33u & ~c.writeMask) | (uint32_t(c.value) & 0xFFu & c.writeMask);
            const auto stored = [](double d) { return std::round(d * 16777215.0) / 16777215.0; };
            int wrong = 0;
            for (int y = 0; y < 32; ++y) {
                for (int x = 0; x < 32; ++x) {
                    const bool inside = !c.scissored || (x >= 5 && x < 22 && y >= 9 && y < 20);
                    const uint32_t wantStencil = inside ? cleared : 0x33u;
                    const double wantDepth = stored(inside && c.withDepth ? 0.75 : 0.25);
                    const uint8_t s = stencil[y * 32 + x];
                    const float d = depth[y * 32 + x];
                    if ((s != wantStencil || std::fabs(d - wantDepth) > 1e-7) && ++wrong <= 3)
                        ADD_FAILURE() << x << "," << y << ": stencil " << int(s) << " want "
                                      << wantStencil << ", depth " << d << " want " << wantDepth;
                }
            }
            EXPECT_EQ(wrong, 0);
        }
        // The other way: stencil written by glDrawPixels is what the stencil
        // test of a draw compares with.
        SCOPED_TRACE("stencil test on device " + std::to_string(device));
        Gl<void(GLuint)>("glStencilMask", GLuint{0xFF});
        std::vector<uint8_t> pattern(32 * 32);
        for (int i = 0; i < 32 * 32; ++i) pattern[i] = uint8_t(((i % 32) ^ (i / 32)) & 7);
        WindowPos(0, 0);
        Draw(32, 32, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, pattern.data());
        Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>(
            "glColorMask", GLboolean{1}, GLboolean{1}, GLboolean{1}, GLboolean{1});
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        Enable(GL_STENCIL_TEST);
        Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_EQUAL}, GLint{5}, GLuint{0xFF});
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 1.0f, 1.0f, 1.0f);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf", -1.0f, -1.0f, 1.0f, 1.0f);
        Disable(GL_STENCIL_TEST);
        std::vector<uint32_t> color(32 * 32, 0x12345678u);
        Read(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, color.data());
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        int wrong = 0;
        for (int i = 0; i < 32 * 32; ++i) {
            const uint32_t want = pattern[i] == 5 ? 0xFFFFFFFFu : 0u;
            if (color[i] != want && ++wrong <= 3)
                ADD_FAILURE() << i % 32 << "," << i / 32 << ": " << std::hex << color[i]
                              << " want " << want;
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(PixelCommandsLoaderTest, UserFramebufferWithoutDepthOrAccumulation) {
    BindOneRenderbuffer(GL_RGBA8, 4);
    uint32_t pixel = 0;
    Read(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &pixel);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Read(0, 0, 1, 1, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, &pixel);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    WindowPos(0, 0);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 1, 1, GLenum{GL_DEPTH});
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // Without an accumulation buffer even a bad op is GL_INVALID_OPERATION.
    Gl<void(GLenum, GLfloat)>("glAccum", GLenum{0x105}, 1.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // An incomplete user framebuffer: the framebuffer error comes before the size error.
    Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                                             GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_RENDERBUFFER},
                                             GLuint{0});
    Read(0, 0, -1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_FRAMEBUFFER_OPERATION));
}

// glCopyPixels of colour tries the colour job of the chosen path before the
// 3D pipeline's rectangle copy: a plain copy between two RGBA8 buffers reads
// into a temporary and draws it (two primitives, not the rectangle's one),
// every batch ending, with the pixels of the source.
TEST_F(PixelCommandsLoaderTest, CopyPixelsTriesTheColourJobFirst) {
    BindTwoRgba8Buffers(16);
    const std::vector<uint32_t> image = Pattern();
    Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_COLOR_ATTACHMENT1});
    Gl<void(GLint, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ROW_LENGTH}, 32);
    WindowPos(0, 0);
    Draw(16, 16, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    Gl<void(GLint, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ROW_LENGTH}, 0);
    Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_COLOR_ATTACHMENT0});
    Gl<void(GLenum)>("glReadBuffer", GLenum{GL_COLOR_ATTACHMENT1});
    Gl<void()>("glFinish");
    simk_clear_batches(fd_);
    WindowPos(2, 3);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 1, 1, 8, 6, GLenum{GL_COLOR});
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const size_t primitives = PrimitivesSubmitted();
    EXPECT_EQ(primitives, 2u);
    Gl<void(GLenum)>("glReadBuffer", GLenum{GL_COLOR_ATTACHMENT0});
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_EQ(Pixel(2 + x, 3 + y), image[(1 + y) * 32 + 1 + x]) << x << " " << y;
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
}

// Depth and depth-stencil uploads into levels in GPU storage (written by
// the GPU, every batch ending) read back as GL converts them: floats and
// integers to 24 or 16 bits (either nearest value), 24/8 words as they are.
TEST_F(PixelCommandsLoaderTest, DepthTextureUploadsOnTheGpu) {
    constexpr int kW = 16, kH = 8;
    struct Case {
        GLenum internal, format, type;
    };
    const Case cases[] = {
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_FLOAT},
        {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_FLOAT},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
        {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT, GL_UNSIGNED_SHORT},
        {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_COMPONENT, GL_UNSIGNED_INT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.internal) + " " + std::to_string(c.type));
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glTexStorage2D", GLenum{GL_TEXTURE_2D},
                                                            GLsizei{1}, c.internal, kW, kH);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        // Client words and the depth of each in units of the level's bits.
        const int bits = c.internal == GL_DEPTH_COMPONENT16 ? 16 : 24;
        const double max = std::ldexp(1.0, bits) - 1.0;
        std::vector<uint32_t> words(kW * kH);
        std::vector<uint16_t> shorts(kW * kH);
        std::vector<float> floats(kW * kH);
        std::vector<double> stored(kW * kH);
        for (int i = 0; i < kW * kH; ++i) {
            const uint32_t v = 0x01234567u * static_cast<uint32_t>(i + 1) + 0x89ABCDEFu;
            words[i] = v;
            shorts[i] = static_cast<uint16_t>(v >> 16);
            floats[i] = static_cast<float>(i) / (kW * kH - 1);
            double d = 0.0;
            if (c.type == GL_FLOAT) d = floats[i] * max;
            if (c.type == GL_UNSIGNED_INT) d = v / 4294967295.0 * max;
            if (c.type == GL_UNSIGNED_SHORT) d = shorts[i] / 65535.0 * max;
            if (c.type == GL_UNSIGNED_INT_24_8) d = v >> 8;
            stored[i] = d;
        }
        const void* data = c.type == GL_FLOAT            ? static_cast<const void*>(floats.data())
                           : c.type == GL_UNSIGNED_SHORT ? static_cast<const void*>(shorts.data())
                                                         : static_cast<const void*>(words.data());
        Gl<void()>("glFinish");
        simk_clear_batches(fd_);
        Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, 0, 0, 0, kW, kH, c.format, c.type, data);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const size_t primitives = PrimitivesSubmitted();
        EXPECT_GE(primitives, 1u);
        if (c.format == GL_DEPTH_STENCIL) {
            std::vector<uint32_t> back(kW * kH, 0);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D},
                                                           0, c.format, c.type, back.data());
            EXPECT_EQ(back, words);
        } else {
            std::vector<float> back(kW * kH, -1.0f);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D},
                                                           0, GLenum{GL_DEPTH_COMPONENT},
                                                           GLenum{GL_FLOAT}, back.data());
            // GL stores either of the two nearest depth values.
            for (int i = 0; i < kW * kH; ++i) EXPECT_NEAR(back[i], stored[i] / max, 1.0 / max) << i;
        }
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", GLsizei{1}, &texture);
    }
}

// Integer and signed-normalized draw buffers refuse the raster commands
// unless the current program has a fragment stage: a program of a vertex
// stage alone is refused like no program.
TEST_F(PixelCommandsLoaderTest, IntegerBuffersNeedAFragmentStage) {
    GLuint vertexOnly = 0;
    ASSERT_NO_FATAL_FAILURE(
        loader_programs::UseProgram({{GL_VERTEX_SHADER,
                                      "#version 130\nin vec4 position;\n"
                                      "void main() { gl_Position = position; }\n"}},
                                    &vertexOnly));
    Gl<void(GLuint)>("glUseProgram", GLuint{0});
    GLuint fbo = 0, rb = 0;
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", GLsizei{1}, &fbo);
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo);
    Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", GLsizei{1}, &rb);
    Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, rb);
    Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                                             GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_RENDERBUFFER},
                                             rb);
    const uint32_t source[4] = {0x11223344u, 0x55667788u, 0x99AABBCCu, 0xDDEEFF00u};
    const uint8_t bits = 0xFF;
    const std::function<void()> commands[] = {
        [&] { Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, source); },
        [&] {
            Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
                "glBitmap", 1, 1, 0.0f, 0.0f, 0.0f, 0.0f, &bits);
        },
        [&] {
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 1, 1,
                                                             GLenum{GL_COLOR});
        },
    };
    struct Case {
        GLenum format;
        GLuint program;
        GLenum error;
    };
    const Case cases[] = {
        {GL_RGBA8I, 0, GL_INVALID_OPERATION},
        {GL_RGBA8I, vertexOnly, GL_INVALID_OPERATION},
        {GL_RGBA8UI, vertexOnly, GL_INVALID_OPERATION},
        {GL_RGBA8_SNORM, 0, GL_NO_ERROR},
        {GL_RGBA8_SNORM, vertexOnly, GL_NO_ERROR},
        {GL_RGBA8, vertexOnly, GL_NO_ERROR},
    };
    for (const Case& c : cases) {
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                                   c.format, GLsizei{2}, GLsizei{2});
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE))
            << std::hex << c.format;
        Gl<void(GLuint)>("glUseProgram", c.program);
        for (size_t k = 0; k < std::size(commands); ++k) {
            WindowPos(1, 1);
            commands[k]();
            EXPECT_EQ(Error(), c.error) << std::hex << c.format << " command " << k;
        }
        Gl<void(GLuint)>("glUseProgram", GLuint{0});
    }
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
}

// A signed-normalized draw buffer is fixed-point: glDrawPixels clamps its
// colours to [0, 1] under GL_TRUE and GL_FIXED_ONLY, and to the format's
// [-1, 1] under GL_FALSE, on the direct path and on the per-fragment one.
TEST_F(PixelCommandsLoaderTest, SignedNormalizedBuffersClampDrawnColoursByTheClampMode) {
    BindOneRenderbuffer(GL_RGBA8_SNORM, 4);
    ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Read back as stored: no read clamp.
    Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_READ_COLOR}, GLenum{GL_FALSE});
    // Values k / 127 store k exactly.
    const float source[4] = {-2.0f, -64.0f / 127.0f, 32.0f / 127.0f, 3.0f};
    const int8_t unclamped[4] = {-127, -64, 32, 127};
    const int8_t clamped[4] = {0, 0, 32, 127};
    struct Case {
        GLenum mode;
        bool perFragment;
        const int8_t* expected;
    };
    const Case cases[] = {
        {GL_FALSE, false, unclamped}, {GL_TRUE, false, clamped}, {GL_FIXED_ONLY, false, clamped},
        {GL_FALSE, true, unclamped},  {GL_TRUE, true, clamped},  {GL_FIXED_ONLY, true, clamped},
    };
    for (const Case& c : cases) {
        Gl<void(GLenum, GLenum)>("glClampColor", GLenum{GL_CLAMP_FRAGMENT_COLOR}, c.mode);
        // An alpha test that passes everything sends the fragments through
        // the per-fragment operations.
        if (c.perFragment) {
            Gl<void(GLenum, GLfloat)>("glAlphaFunc", GLenum{GL_ALWAYS}, 0.0f);
            Enable(GL_ALPHA_TEST);
        }
        WindowPos(1, 1);
        Draw(1, 1, GL_RGBA, GL_FLOAT, source);
        Disable(GL_ALPHA_TEST);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        int8_t pixel[4] = {1, 1, 1, 1};
        Read(1, 1, 1, 1, GL_RGBA, GL_BYTE, pixel);
        for (int k = 0; k < 4; ++k)
            EXPECT_EQ(pixel[k], c.expected[k])
                << std::hex << c.mode << " per-fragment " << c.perFragment << " channel " << k;
    }
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
}

TEST_F(PixelCommandsLoaderTest, SelectModeAndSilentEnds) {
    Fill(0x11223344u);
    // GL_SELECT: everything is checked, nothing read or drawn.
    GLuint names[16] = {};
    Gl<void(GLsizei, GLuint*)>("glSelectBuffer", GLsizei{16}, names);
    Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_SELECT});
    uint32_t pixel = 0xABABABABu;
    Read(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
    EXPECT_EQ(pixel, 0xABABABABu);
    Read(0, 0, 1, 1, GL_RGBA, 0x1234, &pixel);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    const uint32_t red = 0xFF0000FFu;
    WindowPos(0, 0);
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &red);
    Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER});
    EXPECT_EQ(Pixel(0, 0), 0x11223344u);
    // Depth without depth test, stencil or alpha test into GL_NONE: nothing.
    Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_NONE});
    const float depth = 0.25f;
    Draw(1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &depth);
    Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_FRONT});
    float stored = -1.0f;
    Read(0, 0, 1, 1, GL_DEPTH_COMPONENT, GL_FLOAT, &stored);
    EXPECT_NE(stored, 0.25f);
    // Rasterizer discard and zoom 0 end the commands silently.
    Enable(GL_RASTERIZER_DISCARD);
    Draw(1, 1, GL_RGBA, 0x1234, &red);
    Disable(GL_RASTERIZER_DISCARD);
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 1.0f, 0.0f);
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &red);
    Gl<void(GLfloat, GLfloat)>("glPixelZoom", 1.0f, 1.0f);
    EXPECT_EQ(Pixel(0, 0), 0x11223344u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PixelCommandsLoaderTest, FeedbackTokensOfThePixelCommands) {
    Fill(0x11223344u);
    GLfloat feedback[16];
    std::fill(std::begin(feedback), std::end(feedback), -7.0f);
    Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", GLsizei{16}, GLenum{GL_2D}, feedback);
    Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    WindowPos(3, 4);
    const uint32_t red = 0xFF0000FFu;
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &red);
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 2, 2, GLenum{GL_COLOR});
    GLubyte ones[16];
    std::memset(ones, 0xFF, sizeof ones);
    // Each bitmap token carries the raster position before its move.
    Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
        "glBitmap", 8, 4, 0.0f, 0.0f, 2.0f, 1.0f, ones);
    Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
        "glBitmap", 0, 0, 0.0f, 0.0f, 1.0f, 0.0f, nullptr);
    // Errors and silent ends write no token.
    Draw(-1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &red);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    Draw(1, 1, GL_RGBA, 0x1234, &red);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 40, 40, 2, 2,
                                                     GLenum{GL_COLOR});
    EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 12);
    const GLfloat expected[13] = {GL_DRAW_PIXEL_TOKEN,
                                  3,
                                  4,
                                  GL_COPY_PIXEL_TOKEN,
                                  3,
                                  4,
                                  GL_BITMAP_TOKEN,
                                  3,
                                  4,
                                  GL_BITMAP_TOKEN,
                                  5,
                                  5,
                                  -7.0f};
    for (int i = 0; i < 13; ++i) EXPECT_EQ(feedback[i], expected[i]) << i;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // Nothing reached the framebuffer.
    EXPECT_EQ(Pixel(3, 4), 0x11223344u);
    EXPECT_EQ(Pixel(5, 5), 0x11223344u);
}

TEST_F(PixelCommandsLoaderTest, ImageCommandsInDisplayLists) {
    Fill(0x11223344u);
    auto store = [](GLenum pname, GLint value) {
        Gl<void(GLenum, GLint)>("glPixelStorei", pname, value);
    };
    auto newList = [](GLuint list, GLenum mode) {
        Gl<void(GLuint, GLenum)>("glNewList", list, mode);
    };
    auto endList = [] { Gl<void()>("glEndList"); };
    auto callList = [](GLuint list) { Gl<void(GLuint)>("glCallList", list); };
    // A 2 x 2 image out of a 3-pixel-wide client image, one pixel skipped:
    // the list keeps the pixels the unpack state picked when it was made.
    std::vector<uint32_t> source = {1, 0xA0A0A0A0u, 0xB0B0B0B0u, 2, 0xC0C0C0C0u, 0xD0D0D0D0u};
    store(GL_UNPACK_ROW_LENGTH, 3);
    store(GL_UNPACK_SKIP_PIXELS, 1);
    newList(1, GL_COMPILE);
    WindowPos(4, 4);
    Draw(2, 2, GL_RGBA, GL_UNSIGNED_BYTE, source.data());
    endList();
    store(GL_UNPACK_ROW_LENGTH, 5);
    source.assign(source.size(), 0);
    EXPECT_EQ(Pixel(4, 4), 0x11223344u);
    callList(1);
    EXPECT_EQ(Pixel(4, 4), 0xA0A0A0A0u);
    EXPECT_EQ(Pixel(5, 4), 0xB0B0B0B0u);
    EXPECT_EQ(Pixel(4, 5), 0xC0C0C0C0u);
    EXPECT_EQ(Pixel(5, 5), 0xD0D0D0D0u);
    store(GL_UNPACK_ROW_LENGTH, 0);
    store(GL_UNPACK_SKIP_PIXELS, 0);

    // glBitmap in GL_COMPILE_AND_EXECUTE draws and moves the raster at once,
    // and again each time the list runs.
    auto rasterX = [] {
        GLfloat v[4] = {};
        Gl<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_CURRENT_RASTER_POSITION}, v);
        return v[0];
    };
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 0.0f, 0.0f, 1.0f);
    WindowPos(10, 10);
    const GLubyte bits[4] = {0xF0, 0, 0, 0};
    newList(2, GL_COMPILE_AND_EXECUTE);
    Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
        "glBitmap", 8, 1, 0.0f, 0.0f, 8.0f, 0.0f, bits);
    endList();
    EXPECT_EQ(rasterX(), 18.0f);
    WindowPos(20, 10);
    callList(2);
    EXPECT_EQ(rasterX(), 28.0f);
    for (int x : {10, 13, 20, 23}) EXPECT_EQ(Pixel(x, 10), 0xFF0000FFu) << x;
    for (int x : {14, 17, 24, 27}) EXPECT_EQ(Pixel(x, 10), 0x11223344u) << x;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // From a pixel unpack buffer: the bytes it held at compile time; a
    // buffer too small records GL_INVALID_OPERATION for each run.
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER}, buffer);
    const uint32_t green = 0xFF00FF00u, blue = 0xFFFF0000u;
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_PIXEL_UNPACK_BUFFER}, 4, &green, GLenum{GL_STATIC_DRAW});
    newList(3, GL_COMPILE);
    WindowPos(1, 1);
    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    Draw(2, 1, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    endList();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_PIXEL_UNPACK_BUFFER}, 4, &blue, GLenum{GL_STATIC_DRAW});
    for (int run = 0; run < 2; ++run) {
        callList(3);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    }
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_PIXEL_UNPACK_BUFFER}, 0u);
    EXPECT_EQ(Pixel(1, 1), green);
    EXPECT_EQ(Pixel(2, 1), 0x11223344u);

    // A stipple recorded least significant bit first comes back reversed,
    // whatever the unpack state is when the list runs.
    GLubyte stipple[128], stored[128];
    for (int i = 0; i < 128; ++i) stipple[i] = static_cast<GLubyte>(i * 37 + 1);
    store(GL_UNPACK_LSB_FIRST, 1);
    newList(4, GL_COMPILE);
    Gl<void(const GLubyte*)>("glPolygonStipple", stipple);
    endList();
    store(GL_UNPACK_LSB_FIRST, 0);
    store(GL_UNPACK_SKIP_ROWS, 2);
    callList(4);
    store(GL_UNPACK_SKIP_ROWS, 0);
    Gl<void(GLubyte*)>("glGetPolygonStipple", stored);
    for (int i = 0; i < 128; ++i) {
        GLubyte reversed = 0;
        for (int b = 0; b < 8; ++b)
            reversed |= static_cast<GLubyte>(((stipple[i] >> b) & 1) << (7 - b));
        EXPECT_EQ(stored[i], reversed) << i;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

constexpr GLenum kTextureCropRect = 0x8B9D;  // GL_TEXTURE_CROP_RECT_OES

// glDrawTex*OES in an OpenGL ES 1 context.
class DrawTexLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(LoaderScreenTest::SetUp());
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_NO_FATAL_FAILURE(Bind(1, {}));
    }
    static GLenum Error() { return Gl<GLenum()>("glGetError"); }
    static std::vector<float> Floats(GLenum pname, int count) {
        std::vector<float> v(count, -99.0f);
        Gl<void(GLenum, GLfloat*)>("glGetFloatv", pname, v.data());
        return v;
    }
    static GLint Integer(GLenum pname) {
        GLint v = -1;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", pname, &v);
        return v;
    }
    static GLboolean Enabled(GLenum cap) { return Gl<GLboolean(GLenum)>("glIsEnabled", cap); }
    // The primitives submitted since the last call.
    size_t Draws() {
        Gl<void()>("glFinish");
        size_t n = 0;
        for (size_t i = 0; i < simk_batch_count(fd_); ++i) {
            const simk_batch* b = simk_get_batch(fd_, i);
            n += DecodeBatch(b->bytes, b->batch_len).Count("primitive");
        }
        simk_clear_batches(fd_);
        return n;
    }
};

TEST_F(DrawTexLoaderTest, DrawsTheCropRectangleAndRestoresTheState) {
    // State the draw changes on its way: a translated modelview, a scaled
    // texture matrix on unit 1, a small viewport, clip plane 0, texture unit
    // 1 active on both sides, GL_TEXTURE matrix mode.
    auto call = [](const char* name, GLenum e) { Gl<void(GLenum)>(name, e); };
    GLuint texture = 0;
    Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
    call("glActiveTexture", GL_TEXTURE1);
    call("glClientActiveTexture", GL_TEXTURE1);
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    // Rows bottom to top: (red, green), (blue, white).
    const uint32_t texels[4] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu};
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA}, 2, 2, 0, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, static_cast<const void*>(texels));
    for (GLenum pname : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, pname,
                                        GLint{GL_NEAREST});
    // Upside down: t runs from 1 to 0.
    const GLint crop[4] = {0, 2, 2, -2};
    Gl<void(GLenum, GLenum, const GLint*)>("glTexParameteriv", GLenum{GL_TEXTURE_2D},
                                           kTextureCropRect, crop);
    call("glEnable", GL_TEXTURE_2D);
    call("glMatrixMode", GL_TEXTURE);
    Gl<void(GLfloat, GLfloat, GLfloat)>("glScalef", 2.0f, 2.0f, 1.0f);
    call("glMatrixMode", GL_MODELVIEW);
    Gl<void(GLfloat, GLfloat, GLfloat)>("glTranslatef", 5.0f, 6.0f, 7.0f);
    call("glMatrixMode", GL_TEXTURE);
    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 1, 2, 3, 4);
    call("glEnable", GL_CLIP_PLANE0);
    GLuint buffer = 0;
    Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
    Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
    Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    const std::vector<float> modelview = Floats(GL_MODELVIEW_MATRIX, 16);
    Draws();
    const std::vector<float> textureMatrix = Floats(GL_TEXTURE_MATRIX, 16);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // Negative sizes: GL_INVALID_VALUE and nothing else.
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat, GLfloat)>("glDrawTexfOES", 0.0f, 0.0f, 0.0f, 1.0f,
                                                          -1.0f);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // 16.16 fixed point: x 0, y 0, z 0.5, 4 x 4.
    const GLfixed rectangle[5] = {0, 0, 32768, 4 << 16, 4 << 16};
    Gl<void(const GLfixed*)>("glDrawTexxvOES", rectangle);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // The application's state is back.
    EXPECT_EQ(Floats(GL_TEXTURE_MATRIX, 16), textureMatrix);
    call("glMatrixMode", GL_MODELVIEW);
    EXPECT_EQ(Floats(GL_MODELVIEW_MATRIX, 16), modelview);
    call("glMatrixMode", GL_TEXTURE);
    EXPECT_EQ(Floats(GL_VIEWPORT, 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(Enabled(GL_CLIP_PLANE0), GL_TRUE);
    EXPECT_EQ(Integer(GL_MATRIX_MODE), GL_TEXTURE);
    EXPECT_EQ(Integer(GL_ACTIVE_TEXTURE), GL_TEXTURE1);
    EXPECT_EQ(Integer(GL_CLIENT_ACTIVE_TEXTURE), GL_TEXTURE1);
    EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer));
    EXPECT_EQ(Enabled(GL_VERTEX_ARRAY), GL_FALSE);
    EXPECT_EQ(Enabled(GL_TEXTURE_COORD_ARRAY), GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // One draw of the rectangle; with no 2D texture enabled on any unit
    // nothing is drawn and the state stays as it was.
    EXPECT_EQ(Draws(), 1u);
    call("glDisable", GL_TEXTURE_2D);
    Gl<void(GLint, GLint, GLint, GLint, GLint)>("glDrawTexiOES", 0, 0, 0, 4, 4);
    EXPECT_EQ(Draws(), 0u);
    EXPECT_EQ(Floats(GL_TEXTURE_MATRIX, 16), textureMatrix);
    EXPECT_EQ(Floats(GL_VIEWPORT, 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(Enabled(GL_CLIP_PLANE0), GL_TRUE);
    EXPECT_EQ(Integer(GL_ARRAY_BUFFER_BINDING), static_cast<GLint>(buffer));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace

// Each glCopyPixels reads what the commands before it drew: a pixel drawn
// at column 0, then copied one column right at a time, reaches every column
// of the row, in the window, in a framebuffer of renderbuffers and in one
// whose colour buffer is a texture level, whether the first pixel comes from
// glDrawPixels or from a quad drawn from a client array.
TEST_F(PixelCommandsLoaderTest, EachCopyReadsTheCopyBeforeIt) {
    constexpr int kColumns = 12;
    const uint32_t green = 0x0000FF00u, red = 0x000000FFu;  // RGBA8 bytes, alpha 0
    const char* const targets[] = {"window", "renderbuffers", "texture level"};
    for (int target = 0; target < 3; ++target) {
        for (int first = 0; first < 3; ++first)
            for (bool raster : {false, true}) {
                const bool rectangle = first != 0;
                const char* const firsts[] = {", glDrawPixels", ", quad", ", strip"};
                SCOPED_TRACE(std::string(targets[target]) + firsts[first] +
                             (raster ? ", glRasterPos" : ", glWindowPos"));
                const bool user = target != 0;
                if (target == 1) BindTwoRgba8Buffers(16);
                if (target == 2) {
                    GLuint fbo = 0, level = 0;
                    Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &level);
                    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, level);
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA},
                                          160, 160, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                          nullptr);
                    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, 0u);
                    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &fbo);
                    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo);
                    Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                        "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER},
                        GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_TEXTURE_2D}, level, 0);
                }
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1.0f, 0.0f, 0.0f,
                                                             0.0f);
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
                // Window coordinates for the first pixel's quad and the raster
                // positions. The raster positions go through a 160-pixel
                // viewport, whose transform lands just below the integers
                // (0.999999 for 1): each copy still covers the next pixel.
                GLint viewport[4] = {};
                Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_VIEWPORT}, viewport);
                const GLint kept[4] = {viewport[0], viewport[1], viewport[2], viewport[3]};
                if (raster) {
                    viewport[2] = viewport[3] = 160;
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 160, 160);
                }
                if (rectangle || raster) {
                    Gl<void(GLenum)>("glMatrixMode", GLenum{GL_PROJECTION});
                    Gl<void()>("glLoadIdentity");
                    Gl<void(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>(
                        "glOrtho", 0.0, double(viewport[2]), 0.0, double(viewport[3]), -1.0, 1.0);
                }
                if (rectangle) {
                    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.0f, 1.0f, 0.0f,
                                                                 0.0f);
                    const bool strip = first == 2;
                    const float quad[8] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0f, 1.0f};
                    const float stripped[8] = {0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 1.0f, 1.0f, 1.0f};
                    Gl<void(GLint, GLenum, GLsizei, const void*)>(
                        "glVertexPointer", 2, GLenum{GL_FLOAT}, 0, strip ? stripped : quad);
                    Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
                    Gl<void(GLenum, GLint, GLsizei)>(
                        "glDrawArrays", GLenum{strip ? GL_TRIANGLE_STRIP : GL_QUADS}, 0, 4);
                    Gl<void(GLenum)>("glDisableClientState", GLenum{GL_VERTEX_ARRAY});
                } else {
                    WindowPos(0, 0);
                    Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &green);
                }
                for (int x = 1; x < kColumns; ++x) {
                    if (raster)
                        Gl<void(GLint, GLint)>("glRasterPos2i", x, 0);
                    else
                        WindowPos(float(x), 0);
                    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", x - 1, 0, 1, 1,
                                                                     GLenum{GL_COLOR});
                }
                ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                std::vector<uint32_t> row(kColumns + 1);
                Read(0, 0, kColumns + 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, row.data());
                std::vector<uint32_t> want(kColumns, green);
                want.push_back(red);
                EXPECT_EQ(row, want);
                Gl<void()>("glLoadIdentity");
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", kept[0], kept[1], kept[2],
                                                         kept[3]);
                if (user) Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
            }
    }
}

// glDrawPixels with GL_TEXTURE_2D enabled textures its fragments with the
// raster texture coordinate: a 2 x 2 texture whose texel (0, 0) alone is
// red, sampled at (0.25, 0.25) with GL_MODULATE, from the default texture
// object and from a named one, into the window and into a framebuffer whose
// colour buffer is a texture level.
TEST_F(PixelCommandsLoaderTest, DrawPixelsIsTexturedAtTheRasterTexCoord) {
    constexpr int kSize = 8;
    GLuint level = 0, fbo = 0;
    Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &level);
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, level);
    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
        "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA}, kSize, kSize, 0, GLenum{GL_RGBA},
        GLenum{GL_UNSIGNED_BYTE}, nullptr);
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &fbo);
    const float texels[4][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}, {0, 1, 0, 1}};
    // Drawn (0.2, 1, 0.4, 1) x texel (1, 0, 0, 1): 51 0 0 255.
    std::vector<float> drawn;
    for (int i = 0; i < kSize * kSize; ++i) drawn.insert(drawn.end(), {0.2f, 1.0f, 0.4f, 1.0f});
    const uint32_t want = 0xFF000033u;
    for (bool intoLevel : {false, true}) {
        for (GLuint name : {0u, 5u}) {
            SCOPED_TRACE("texture " + std::to_string(name) + (intoLevel ? " into a level" : ""));
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER},
                                     intoLevel ? fbo : 0u);
            if (intoLevel)
                Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                    "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                    GLenum{GL_TEXTURE_2D}, level, 0);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, name);
            for (GLenum p : {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, p,
                                                GLint{GL_NEAREST});
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA}, 2, 2, 0,
                GLenum{GL_RGBA}, GLenum{GL_FLOAT}, texels);
            Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_TEXTURE_ENV},
                                            GLenum{GL_TEXTURE_ENV_MODE}, GLint{GL_MODULATE});
            Gl<void(GLfloat, GLfloat)>("glTexCoord2f", 0.25f, 0.25f);
            Enable(GL_TEXTURE_2D);
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            // glRasterPos takes the current texture coordinate as the raster one.
            Gl<void(GLfloat, GLfloat)>("glRasterPos2f", -1.0f, -1.0f);
            Draw(kSize, kSize, GL_RGBA, GL_FLOAT, drawn.data());
            Gl<void(GLenum)>("glDisable", GLenum{GL_TEXTURE_2D});
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            std::vector<uint32_t> back(kSize * kSize);
            Read(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, back.data());
            EXPECT_EQ(back, std::vector<uint32_t>(kSize * kSize, want));
        }
    }
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
}

// glDrawPixels writes every draw buffer that takes colour, also when the
// first one is GL_NONE or masked off entirely, with and without per-fragment
// work: the other buffer gets the pixel, the first keeps what it held.
TEST_F(PixelCommandsLoaderTest, DrawPixelsWritesTheDrawBuffersAfterAnUnwrittenFirst) {
    BindTwoRgba8Buffers(8);
    const uint32_t before = 0xFF00FF00u, pixel = 0xFF3366CCu;
    auto readBuffer = [](GLenum buffer, int x) {
        Gl<void(GLenum)>("glReadBuffer", buffer);
        return Pixel(x, 1);
    };
    for (bool maskedFirst : {false, true}) {
        for (bool blended : {false, true}) {
            SCOPED_TRACE(std::string(maskedFirst ? "first masked off" : "first GL_NONE") +
                         (blended ? ", blended" : ""));
            const GLenum both[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
            Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", GLsizei{2}, both);
            Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>(
                "glColorMask", GLboolean{1}, GLboolean{1}, GLboolean{1}, GLboolean{1});
            std::vector<uint32_t> fill(64, before);
            WindowPos(0, 0);
            Draw(8, 8, GL_RGBA, GL_UNSIGNED_BYTE, fill.data());
            if (maskedFirst) {
                Gl<void(GLuint, GLboolean, GLboolean, GLboolean, GLboolean)>(
                    "glColorMaski", GLuint{0}, GLboolean{0}, GLboolean{0}, GLboolean{0},
                    GLboolean{0});
            } else {
                const GLenum second[2] = {GL_NONE, GL_COLOR_ATTACHMENT1};
                Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", GLsizei{2}, second);
            }
            if (blended) {
                Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ZERO});
                Enable(GL_BLEND);
            }
            WindowPos(3, 1);
            Draw(1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
            Disable(GL_BLEND);
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT1, 3), pixel);
            EXPECT_EQ(readBuffer(GL_COLOR_ATTACHMENT0, 3), before);
        }
    }
}

// Bitmaps whose bits the GPU tiles do not read in place (LSB first, skip
// pixels inside a byte) draw GL's pixels: bit b of a byte is column b from
// the left with LSB first, 7 - b without, rows from the bottom, in the
// window and in a framebuffer whose colour buffer is a texture level.
TEST_F(PixelCommandsLoaderTest, BitmapsOfEveryBitOrderDrawTheirOnes) {
    const GLubyte heart[8] = {0x00, 0x10, 0x38, 0x7C, 0xFE, 0xFE, 0xEE, 0x44};
    struct Case {
        const char* what;
        GLint lsbFirst, skipPixels, rowLength;
    };
    const Case cases[] = {{"MSB first", 0, 0, 0},
                          {"LSB first", 1, 0, 0},
                          {"MSB first, skip 3 of a 16-bit row", 0, 3, 16},
                          {"LSB first, skip 5 of a 16-bit row", 1, 5, 16}};
    for (bool user : {false, true}) {
        if (user) {
            GLuint fbo = 0, level = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &level);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, level);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, GLint{GL_RGBA}, 32, 32, 0,
                GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, nullptr);
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &fbo);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, fbo);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_TEXTURE_2D}, level, 0);
        }
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(user ? "texture level, " : "window, ") + c.what);
            // Rows of the case's layout holding the heart at its skip.
            const int rowBytes = c.rowLength > 0 ? (c.rowLength + 7) / 8 : 1;
            std::vector<GLubyte> rows(8 * rowBytes, 0);
            for (int r = 0; r < 8; ++r)
                for (int col = 0; col < 8; ++col) {
                    if ((heart[r] >> (7 - col) & 1) == 0) continue;
                    const int bit = c.skipPixels + col;
                    rows[r * rowBytes + bit / 8] |=
                        static_cast<GLubyte>(c.lsbFirst ? 1 << (bit % 8) : 0x80 >> (bit % 8));
                }
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, c.lsbFirst);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_SKIP_PIXELS}, c.skipPixels);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ROW_LENGTH}, c.rowLength);
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.0f, 1.0f, 0.0f, 1.0f);
            WindowPos(5, 7);
            Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
                "glBitmap", 8, 8, 0.0f, 0.0f, 0.0f, 0.0f, rows.data());
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            std::vector<uint32_t> got(12 * 12);
            Read(3, 5, 12, 12, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < 12; ++x) {
                    const int col = x - 2, row = y - 2;
                    const bool on = col >= 0 && col < 8 && row >= 0 && row < 8 &&
                                    (heart[row] >> (7 - col) & 1) != 0;
                    EXPECT_EQ(got[y * 12 + x], on ? 0xFF00FF00u : 0u) << x + 3 << ", " << y + 5;
                }
        }
        // Rows of LSB-first bitmaps, each moving the raster position to
        // the next, one colour per row.
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_SKIP_PIXELS}, 0);
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ROW_LENGTH}, 0);
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, 1);
        GLubyte reversed[8];
        for (int r = 0; r < 8; ++r) {
            reversed[r] = 0;
            for (int b = 0; b < 8; ++b)
                if ((heart[r] >> b & 1) != 0) reversed[r] |= static_cast<GLubyte>(0x80 >> b);
        }
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        const uint32_t colours[3] = {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u};
        for (int row = 0; row < 3; ++row) {
            const GLubyte* c = reinterpret_cast<const GLubyte*>(&colours[row]);
            Gl<void(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub", c[0], c[1], c[2], c[3]);
            WindowPos(1, 1 + 10 * row);
            for (int i = 0; i < 3; ++i)
                Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
                    "glBitmap", 8, 8, 0.0f, 0.0f, 10.0f, 0.0f, reversed);
        }
        std::vector<uint32_t> got(32 * 32);
        Read(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < 32; ++x) {
                const int col = (x - 1) % 10, row = (y - 1) % 10, line = (y - 1) / 10;
                const bool on = x >= 1 && y >= 1 && x < 31 && line < 3 && col < 8 && row < 8 &&
                                (heart[row] >> (7 - col) & 1) != 0;
                EXPECT_EQ(got[y * 32 + x], on ? colours[line] : 0u)
                    << "row of hearts " << x << ", " << y;
            }
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, 0);
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 4);
    }
}
