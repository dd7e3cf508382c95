// Depth texture uploads through the test loader on the simulated GPU, on
// every device family: the depth transfer (GL_DEPTH_SCALE, GL_DEPTH_BIAS)
// on whichever upload path takes the image, read back and compared with
// GL's conversion computed on the host.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/loader_programs.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

using loader_programs::Gl;

GLenum Error() {
    return Gl<GLenum()>("glGetError");
}

constexpr int kW = 16, kH = 8;

class DepthUploadsLoaderTest : public LoaderScreenTest {};

void SetDepthTransfer(float scale, float bias) {
    Gl<void(GLenum, GLfloat)>("glPixelTransferf", GLenum{GL_DEPTH_SCALE}, scale);
    Gl<void(GLenum, GLfloat)>("glPixelTransferf", GLenum{GL_DEPTH_BIAS}, bias);
}

// A new 2D texture bound, of levels 0 to `level` whose level `level` is
// kW x kH.
GLuint BoundTextureOfLevels(GLenum internal, int level) {
    GLuint texture = 0;
    Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{1}, &texture);
    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
    Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glTexStorage2D", GLenum{GL_TEXTURE_2D},
                                                        GLsizei{level + 1}, internal, kW << level,
                                                        kH << level);
    return texture;
}

// Every batch since `first` ran to its end.
void ExpectBatchesEnded(int fd, size_t first) {
    Gl<void()>("glFinish");
    for (size_t b = first; b < simk_batch_count(fd); ++b) {
        const simk_batch* batch = simk_get_batch(fd, b);
        EXPECT_TRUE(batch->gpu_ended) << b << ": " << (batch->gpu_fault ? batch->gpu_fault : "");
    }
}

// Depth values scaled and biased as GL's depth transfer does, clamped to
// [0, 1] into fixed-point levels. The cases
// reach each upload path: the GPU job (float and unsigned short into level
// 0), and the staged or CPU conversion (32-bit integer words, level 1, a
// compare-mode texture, float depth storage).
TEST_F(DepthUploadsLoaderTest, DepthScaleAndBiasOnEveryUploadPath) {
    struct Case {
        const char* name;
        GLenum internal, type;
        int level;
        bool compare;
    };
    const Case cases[] = {
        {"24 float", GL_DEPTH_COMPONENT24, GL_FLOAT, 0, false},
        {"16 ushort", GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT, 0, false},
        {"24 uint", GL_DEPTH_COMPONENT24, GL_UNSIGNED_INT, 0, false},
        {"16 uint", GL_DEPTH_COMPONENT16, GL_UNSIGNED_INT, 0, false},
        {"24 float level 1", GL_DEPTH_COMPONENT24, GL_FLOAT, 1, false},
        {"16 ushort compare", GL_DEPTH_COMPONENT16, GL_UNSIGNED_SHORT, 0, true},
        {"32F float", GL_DEPTH_COMPONENT32F, GL_FLOAT, 0, false},
        {"32F ushort", GL_DEPTH_COMPONENT32F, GL_UNSIGNED_SHORT, 0, false},
    };
    struct Transfer {
        float scale, bias;
    };
    // The second pair leaves [0, 1] at both ends.
    const Transfer transfers[] = {{0.5f, 0.25f}, {2.0f, -0.5f}};
    for (uint16_t device : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(device));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        const size_t firstBatch = simk_batch_count(fd_);
        for (const Case& c : cases)
            for (const Transfer& t : transfers) {
                SCOPED_TRACE(std::string(c.name) + " scale " + std::to_string(t.scale) +
                             " on device " + std::to_string(device));
                const bool floatLevel = c.internal == GL_DEPTH_COMPONENT32F;
                // Float levels stay within [0, 1], where no clamp of the
                // upload or the read-back can differ.
                if (floatLevel && t.scale != 0.5f) continue;
                const int bits = c.internal == GL_DEPTH_COMPONENT16 ? 16 : 24;
                const double max = std::ldexp(1.0, bits) - 1.0;
                std::vector<uint32_t> words(kW * kH);
                std::vector<uint16_t> shorts(kW * kH);
                std::vector<float> floats(kW * kH);
                std::vector<double> expected(kW * kH);
                for (int i = 0; i < kW * kH; ++i) {
                    const uint32_t v = 0x01234567u * static_cast<uint32_t>(i + 1) + 0x89ABCDEFu;
                    words[i] = v;
                    shorts[i] = static_cast<uint16_t>(v >> 16);
                    floats[i] = static_cast<float>(i) / (kW * kH - 1);
                    const double d = c.type == GL_FLOAT          ? floats[i]
                                     : c.type == GL_UNSIGNED_INT ? v / 4294967295.0
                                                                 : shorts[i] / 65535.0;
                    const double s = d * t.scale + t.bias;
                    expected[i] = std::clamp(s, 0.0, 1.0);
                }
                const void* data = c.type == GL_FLOAT ? static_cast<const void*>(floats.data())
                                   : c.type == GL_UNSIGNED_SHORT
                                       ? static_cast<const void*>(shorts.data())
                                       : static_cast<const void*>(words.data());
                const GLuint texture = BoundTextureOfLevels(c.internal, c.level);
                if (c.compare)
                    Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                                    GLenum{GL_TEXTURE_COMPARE_MODE},
                                                    GLint{GL_COMPARE_REF_TO_TEXTURE});
                ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                SetDepthTransfer(t.scale, t.bias);
                Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum,
                        const void*)>("glTexSubImage2D", GLenum{GL_TEXTURE_2D}, c.level, 0, 0, kW,
                                      kH, GLenum{GL_DEPTH_COMPONENT}, c.type, data);
                // The read-back applies the depth transfer too: none now.
                SetDepthTransfer(1.0f, 0.0f);
                std::vector<float> back(kW * kH, -7.0f);
                Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
                    "glGetTexImage", GLenum{GL_TEXTURE_2D}, c.level, GLenum{GL_DEPTH_COMPONENT},
                    GLenum{GL_FLOAT}, back.data());
                ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                // Either of the two nearest stored values; float levels hold
                // the float result.
                const double tolerance = floatLevel ? 1e-6 : 1.0 / max;
                for (int i = 0; i < kW * kH; ++i) EXPECT_NEAR(back[i], expected[i], tolerance) << i;
                Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", GLsizei{1}, &texture);
            }
        ExpectBatchesEnded(fd_, firstBatch);
        CloseScreen();
    }
}

// GL_DEPTH_STENCIL words take the depth transfer on their depth and keep
// their stencil: 24/8 words into 24/8 levels (0 and 1) with both transfer
// pairs, float-and-word pairs into 32F/8 levels within [0, 1].
TEST_F(DepthUploadsLoaderTest, DepthStencilWordsScaleTheirDepthAndKeepTheirStencil) {
    struct Case {
        const char* name;
        GLenum internal, type;
        int level;
        float scale, bias;
    };
    const Case cases[] = {
        {"24/8", GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 0, 0.5f, 0.25f},
        {"24/8 level 1", GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 1, 0.5f, 0.25f},
        {"24/8 clamped", GL_DEPTH24_STENCIL8, GL_UNSIGNED_INT_24_8, 0, 2.0f, -0.5f},
        {"32F/8", GL_DEPTH32F_STENCIL8, GL_FLOAT_32_UNSIGNED_INT_24_8_REV, 0, 0.5f, 0.25f},
    };
    for (uint16_t device : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(device));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        const size_t firstBatch = simk_batch_count(fd_);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " on device " + std::to_string(device));
            const bool wide = c.type == GL_FLOAT_32_UNSIGNED_INT_24_8_REV;
            const double max = wide ? 1.0 : std::ldexp(1.0, 24) - 1.0;
            std::vector<uint32_t> words(kW * kH * (wide ? 2 : 1));
            std::vector<double> depth(kW * kH);
            std::vector<uint32_t> stencil(kW * kH);
            for (int i = 0; i < kW * kH; ++i) {
                const uint32_t v = 0x01234567u * static_cast<uint32_t>(i + 1) + 0x89ABCDEFu;
                stencil[i] = v & 0xFF;
                double d = 0.0;
                if (wide) {
                    const float f = static_cast<float>(i) / (kW * kH - 1);
                    std::memcpy(&words[2 * i], &f, 4);
                    words[2 * i + 1] = v & 0xFF;
                    d = f;
                } else {
                    words[i] = v;
                    d = (v >> 8) / max;
                }
                depth[i] = std::clamp(d * c.scale + c.bias, 0.0, 1.0);
            }
            const GLuint texture = BoundTextureOfLevels(c.internal, c.level);
            SetDepthTransfer(c.scale, c.bias);
            Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
                "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, c.level, 0, 0, kW, kH,
                GLenum{GL_DEPTH_STENCIL}, c.type, words.data());
            SetDepthTransfer(1.0f, 0.0f);
            std::vector<uint32_t> back(words.size(), 0xDEADBEEFu);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D},
                                                           c.level, GLenum{GL_DEPTH_STENCIL},
                                                           c.type, back.data());
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            for (int i = 0; i < kW * kH; ++i) {
                float f = 0.0f;
                if (wide) std::memcpy(&f, &back[2 * i], 4);
                const double got = wide ? f : (back[i] >> 8) / max;
                EXPECT_NEAR(got, depth[i], wide ? 1e-6 : 1.0 / max) << i;
                EXPECT_EQ((wide ? back[2 * i + 1] : back[i]) & 0xFF, stencil[i]) << i;
            }
            Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", GLsizei{1}, &texture);
        }
        ExpectBatchesEnded(fd_, firstBatch);
        CloseScreen();
    }
}

}  // namespace
