// gl_FragCoord as GLSL programs read it, through the test loader and
// pelo7_dri.so on the simulated GPU of every family: with the lower-left or
// the upper-left origin and half-integer or integer pixel centres, drawn
// into windows and framebuffer objects of several heights, every pixel
// reads the position GL's conventions give it.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/sim/gpu_picture_fixture.h"

namespace fragment_position_draw_loader_test {

namespace {

using gpu_picture::GpuPictureTest;
using gpu_picture::kEveryFamily;

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr int kWidth = 16;

const char kVertex[] =
    "#version 130\nin vec2 position;\nvoid main() { gl_Position = vec4(position, 0.0, 1.0); }\n";

// The position's whole parts in red and green and its fractions (0 or 0.5)
// in blue, 64 for x's and 128 for y's: every value lands exactly on an 8-bit
// code.
std::string Fragment(const char* layout) {
    std::string s = "#version 130\n#extension GL_ARB_fragment_coord_conventions : enable\n";
    if (*layout != '\0') s += std::string("layout(") + layout + ") in vec4 gl_FragCoord;\n";
    return s +
           "void main() {\n"
           "  vec2 p = gl_FragCoord.xy;\n"
           "  gl_FragColor = vec4(floor(p) / 255.0, dot(fract(p), vec2(128.0, 256.0)) / 255.0, 1.0);\n"
           "}\n";
}

class FragmentPositionDrawTest : public GpuPictureTest {
  protected:
    // A screen on a device of `family` whose window is kWidth x `height`,
    // with a bound compatibility context and a quad over the drawable;
    // fragment kernels run `channels` wide.
    void Open(uint16_t family, int height, uint32_t channels) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family, 32, kWidth, height));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        simk_gpu_force_fragment_width(fd_, channels);
        ASSERT_NO_FATAL_FAILURE(Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
    }

    // A bound framebuffer object of one kWidth x `height` RGBA8 colour
    // renderbuffer.
    static void BindFramebufferObject(int height) {
        ASSERT_NO_FATAL_FAILURE(BindColourRenderbuffer(GL_RGBA8, kWidth, height));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kWidth, height);
    }
};

// Every family, both kernel widths, windows and framebuffer objects of
// three heights, each origin and pixel-centre convention: pixel (x, y) of
// GL's window coordinates (from the bottom row) reads x + c and y + c with
// the lower-left origin, x + c and height - 1 - y + c with the upper-left
// one, where c is 0.5 for half-integer centres and 0 for integer ones.
TEST_F(FragmentPositionDrawTest, EveryPixelReadsItsPositionUnderEachConvention) {
    const struct {
        const char* layout;
        bool upperLeft;
        bool integerCentres;
    } conventions[] = {
        {"", false, false},
        {"origin_upper_left", true, false},
        {"pixel_center_integer", false, true},
        {"origin_upper_left, pixel_center_integer", true, true},
    };
    for (uint16_t family : kEveryFamily) {
        for (uint32_t channels : {8u, 16u}) {
            for (int height : {7, 20, 32}) {
                ASSERT_NO_FATAL_FAILURE(Open(family, height, channels));
                for (bool framebufferObject : {false, true}) {
                    if (framebufferObject) ASSERT_NO_FATAL_FAILURE(BindFramebufferObject(height));
                    for (const auto& c : conventions) {
                        SCOPED_TRACE(testing::Message()
                                     << "device " << family << ", SIMD" << channels << ", "
                                     << (framebufferObject ? "framebuffer object" : "window")
                                     << " of height " << height << ", layout \"" << c.layout
                                     << "\"");
                        Program(kVertex, Fragment(c.layout).c_str());
                        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0, 0, 0, 0);
                        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays",
                                                         GLenum{GL_TRIANGLE_FAN}, 0, 4);
                        std::vector<uint8_t> pixels(4 * kWidth * size_t(height));
                        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                            "glReadPixels", 0, 0, kWidth, height, GLenum{GL_RGBA},
                            GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(pixels.data()));
                        ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                        const int fraction = c.integerCentres ? 0 : 64 + 128;
                        int wrong = 0;
                        for (int y = 0; y < height; ++y) {
                            for (int x = 0; x < kWidth; ++x) {
                                const int wy = c.upperLeft ? height - 1 - y : y;
                                const int want[3] = {x, wy, fraction};
                                const uint8_t* got = &pixels[4 * (size_t(y) * kWidth + x)];
                                bool same = true;
                                for (int k = 0; k < 3; ++k) same = same && got[k] == want[k];
                                if (!same && ++wrong <= 3)
                                    ADD_FAILURE()
                                        << "pixel " << x << ", " << y << ": " << int(got[0])
                                        << " " << int(got[1]) << " " << int(got[2]) << ", want "
                                        << want[0] << " " << want[1] << " " << want[2];
                            }
                        }
                        EXPECT_EQ(wrong, 0);
                    }
                }
                CloseScreen();
            }
        }
    }
}

}  // namespace

}  // namespace fragment_position_draw_loader_test
