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
#include <utility>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "sim/loader/test_loader.h"
#include "tests/support/loader_screen_fixture.h"

namespace fragment_position_draw_loader_test {

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr uint16_t kFamilies[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};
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

class FragmentPositionDrawTest : public LoaderScreenTest {
  protected:
    // A screen on a device of `family` whose window is kWidth x `height`,
    // with a bound compatibility context; fragment kernels run `channels`
    // wide.
    void Open(uint16_t family, int height, uint32_t channels) {
        fd_ = pci_->OpenDevice(family);
        ASSERT_GE(fd_, 0);
        screen_ = loader_.CreateScreen(0, fd_, &configs_);
        ASSERT_NE(screen_, nullptr);
        // The first single-sample configuration of 32 bits a pixel.
        for (const ScreenConfig** it = configs_; *it != nullptr; ++it) {
            unsigned size = 0, samples = 0;
            loader_.Core()->getConfigAttrib(*it, kBufferSize, &size);
            loader_.Core()->getConfigAttrib(*it, kSampleBuffers, &samples);
            if (size == 32 && samples == 0) {
                std::swap(*it, configs_[0]);
                break;
            }
        }
        TestLoader::SetDrawableSize(kWidth, height);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, configs_[0], nullptr);
        ASSERT_NE(drawable_, nullptr);
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        simk_gpu_force_fragment_width(fd_, channels);
        GLuint buffer = 0;
        const float corners[] = {-1, -1, 1, -1, 1, 1, -1, 1};
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr{sizeof corners}, corners,
                                                          GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 2, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
    }

    // A bound framebuffer object of one kWidth x `height` RGBA8 colour
    // renderbuffer.
    static void BindFramebufferObject(int height) {
        GLuint framebuffer = 0, renderbuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                   GLenum{GL_RENDERBUFFER}, GLenum{GL_RGBA8},
                                                   kWidth, height);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                 GLenum{GL_FRAMEBUFFER},
                                                 GLenum{GL_COLOR_ATTACHMENT0},
                                                 GLenum{GL_RENDERBUFFER}, renderbuffer);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  GLenum{GL_FRAMEBUFFER_COMPLETE});
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kWidth, height);
    }

    static GLuint Program(const std::string& fragment) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        const char* sources[] = {kVertex, fragment.c_str()};
        const GLenum kinds[] = {GL_VERTEX_SHADER, GL_FRAGMENT_SHADER};
        for (int i = 0; i < 2; ++i) {
            const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kinds[i]);
            Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
                "glShaderSource", shader, GLsizei{1}, &sources[i],
                static_cast<const GLint*>(nullptr));
            Gl<void(GLuint)>("glCompileShader", shader);
            Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        }
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                         &linked);
        char log[512] = {};
        Gl<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramInfoLog", program,
                                                    GLsizei{sizeof log},
                                                    static_cast<GLsizei*>(nullptr), log);
        EXPECT_EQ(linked, GL_TRUE) << log;
        Gl<void(GLuint)>("glUseProgram", program);
        return program;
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
    for (uint16_t family : kFamilies) {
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
                        Program(Fragment(c.layout));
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
