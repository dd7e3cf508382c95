// The software fragment path into every colour format a framebuffer can
// render to, through the test loader on the simulated GPU: glDrawPixels,
// glCopyPixels and glBitmap with blending, a colour mask and the logic
// operation, compared pixel by pixel with a host computation of GL's rules.
// The pixels around each drawn run are guards that must keep the clear
// colour, and the last run ends at the surface's last pixel.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/loader_programs.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

using loader_programs::Gl;

GLenum Error() {
    return Gl<GLenum()>("glGetError");
}

// How a stored channel holds its value.
enum class Code { kNone, kUnorm, kHalf, kFloat };

struct Channel {
    Code code;
    int bits;  // unorm bits
};

constexpr Channel kNo{Code::kNone, 0};
constexpr Channel U(int bits) {
    return {Code::kUnorm, bits};
}
constexpr Channel kH{Code::kHalf, 0};
constexpr Channel kF{Code::kFloat, 0};

// One colour format: the internal format, the red, green, blue and alpha
// the framebuffer holds and the client format that reads exactly those
// channels back.
struct Format {
    const char* name;
    GLenum internal;
    std::array<Channel, 4> channels;
    GLenum readFormat;
};

const Format kFormats[] = {
    {"R8", GL_R8, {U(8), kNo, kNo, kNo}, GL_RED},
    {"RG8", GL_RG8, {U(8), U(8), kNo, kNo}, GL_RG},
    {"RGB8", GL_RGB8, {U(8), U(8), U(8), kNo}, GL_RGB},
    {"RGBA8", GL_RGBA8, {U(8), U(8), U(8), U(8)}, GL_RGBA},
    {"SRGB8_ALPHA8", GL_SRGB8_ALPHA8, {U(8), U(8), U(8), U(8)}, GL_RGBA},
    {"RGB565", GL_RGB565, {U(5), U(6), U(5), kNo}, GL_RGB},
    {"RGBA4", GL_RGBA4, {U(4), U(4), U(4), U(4)}, GL_RGBA},
    {"RGB5_A1", GL_RGB5_A1, {U(5), U(5), U(5), U(1)}, GL_RGBA},
    {"RGB10_A2", GL_RGB10_A2, {U(10), U(10), U(10), U(2)}, GL_RGBA},
    {"R16", GL_R16, {U(16), kNo, kNo, kNo}, GL_RED},
    {"RG16", GL_RG16, {U(16), U(16), kNo, kNo}, GL_RG},
    {"RGB16", GL_RGB16, {U(16), U(16), U(16), kNo}, GL_RGB},
    {"RGBA16", GL_RGBA16, {U(16), U(16), U(16), U(16)}, GL_RGBA},
    {"ALPHA8", GL_ALPHA8, {kNo, kNo, kNo, U(8)}, GL_ALPHA},
    {"R16F", GL_R16F, {kH, kNo, kNo, kNo}, GL_RED},
    {"RG16F", GL_RG16F, {kH, kH, kNo, kNo}, GL_RG},
    {"RGB16F", GL_RGB16F, {kH, kH, kH, kNo}, GL_RGB},
    {"RGBA16F", GL_RGBA16F, {kH, kH, kH, kH}, GL_RGBA},
    {"R32F", GL_R32F, {kF, kNo, kNo, kNo}, GL_RED},
    {"RG32F", GL_RG32F, {kF, kF, kNo, kNo}, GL_RG},
    {"RGB32F", GL_RGB32F, {kF, kF, kF, kNo}, GL_RGB},
    {"RGBA32F", GL_RGBA32F, {kF, kF, kF, kF}, GL_RGBA},
};

// A float's half-float value: the software conversions truncate, as GL
// allows.
double TruncateToHalf(float v) {
    if (v == 0.0f) return 0.0;
    const int e = std::max(static_cast<int>(std::floor(std::log2(std::fabs(v)))), -14);
    const double unit = std::ldexp(1.0, e - 10);
    return std::trunc(v / unit) * unit;
}

bool IsFloat(Code code) {
    return code == Code::kHalf || code == Code::kFloat;
}

// The value a channel stores for v, as the reader gets it back; the
// stored integer of a unorm channel in *q. A value within a hundredth of a
// rounding tie fails the test: the host result would be ambiguous.
double Store(const Channel& ch, float v, uint32_t* q = nullptr) {
    switch (ch.code) {
        case Code::kUnorm: {
            const double max = std::ldexp(1.0, ch.bits) - 1.0;
            const double t = std::clamp(static_cast<double>(v), 0.0, 1.0) * max;
            EXPECT_GT(std::fabs(t - std::floor(t) - 0.5), 0.01) << "tie at " << v;
            const double r = std::floor(t + 0.5);
            if (q != nullptr) *q = static_cast<uint32_t>(r);
            return r / max;
        }
        case Code::kHalf:
            return TruncateToHalf(v);
        case Code::kFloat:
            return v;
        case Code::kNone:
            break;
    }
    return 0.0;
}

using Rgba = std::array<float, 4>;

// The framebuffer's colour of a stored pixel: absent colour channels read
// 0, an absent alpha 1.
Rgba Stored(const Format& f, const Rgba& c) {
    Rgba out{};
    for (int i = 0; i < 4; ++i)
        out[i] = f.channels[i].code == Code::kNone ? (i == 3 ? 1.0f : 0.0f)
                                                   : static_cast<float>(Store(f.channels[i], c[i]));
    return out;
}

constexpr int kWidth = 8, kHeight = 5;

class FragmentFormatsLoaderTest : public LoaderScreenTest {
  protected:
    // A texture of the format attached as colour buffer 0 of a new
    // framebuffer, drawn and read.
    void Attach(const Format& f) {
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture_);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture_);
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, static_cast<GLint>(f.internal), kWidth,
            kHeight, 0, GLenum{GL_RGBA}, GLenum{GL_FLOAT}, nullptr);
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer_);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer_);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, texture_, 0);
        Gl<void(GLenum)>("glDrawBuffer", GLenum{GL_COLOR_ATTACHMENT0});
        Gl<void(GLenum)>("glReadBuffer", GLenum{GL_COLOR_ATTACHMENT0});
    }
    void Detach() {
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer_);
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 1, &texture_);
    }
    GLuint texture_ = 0, framebuffer_ = 0;
};

void Enable(GLenum cap, bool on) {
    Gl<void(GLenum)>(on ? "glEnable" : "glDisable", cap);
}

void WindowPos(int x, int y) {
    Gl<void(GLint, GLint)>("glWindowPos2i", x, y);
}

void DrawRow(int x, int y, const std::vector<Rgba>& row) {
    WindowPos(x, y);
    Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
        "glDrawPixels", static_cast<GLsizei>(row.size()), 1, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
        row.data());
}

// Batches were submitted since `first`, and every one ran to its end.
void ExpectBatchesRan(int fd, size_t first) {
    const size_t last = simk_batch_count(fd);
    EXPECT_GT(last, first);
    for (size_t b = first; b < last; ++b) {
        const simk_batch* batch = simk_get_batch(fd, b);
        EXPECT_TRUE(batch->gpu_ended) << b << ": " << (batch->gpu_fault ? batch->gpu_fault : "");
    }
}

void ColorMask(bool r, bool g, bool b, bool a) {
    Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask", r, g, b, a);
}

// Each family's device, every format: the clear, then five runs of
// per-fragment work, each compared with the host's pixels.
TEST_F(FragmentFormatsLoaderTest, EveryColourFormatThroughTheFragmentPath) {
    for (uint16_t device : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(device));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        const size_t firstBatch = simk_batch_count(fd_);
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(f.name) + " on device " + std::to_string(device));
            Attach(f);
            const GLenum status =
                Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER});
            if (status != GL_FRAMEBUFFER_COMPLETE) {
                ADD_FAILURE() << "incomplete " << std::hex << status;
                Detach();
                continue;
            }
            // The host's picture of the surface.
            // Exact in half floats (k / 1024), away from the unorm ties.
            const Rgba clear{400.0f / 1024, 899.0f / 1024, 369.0f / 1024, 323.0f / 1024};
            std::vector<Rgba> expected(kWidth * kHeight, Stored(f, clear));
            auto at = [&](int x, int y) -> Rgba& { return expected[y * kWidth + x]; };
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", clear[0], clear[1],
                                                         clear[2], clear[3]);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});

            // Row 0, columns 2-4: additive blending over the clear colour.
            // Values and sums chosen away from the rounding ties of every
            // channel width.
            const std::vector<Rgba> source = {{0.221f, 0.142f, 0.335f, 0.329f},
                                              {0.09f, 0.123f, 0.309f, 0.424f},
                                              {0.298f, 0.205f, 0.439f, 0.023f}};
            Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ONE});
            Enable(GL_BLEND, true);
            DrawRow(2, 0, source);
            Enable(GL_BLEND, false);
            for (int i = 0; i < 3; ++i) {
                Rgba sum;
                for (int c = 0; c < 4; ++c) sum[c] = source[i][c] + at(2 + i, 0)[c];
                at(2 + i, 0) = Stored(f, sum);
            }
            // Row 1, columns 0-2: green and alpha masked.
            ColorMask(true, false, true, false);
            DrawRow(0, 1, source);
            ColorMask(true, true, true, true);
            for (int i = 0; i < 3; ++i) {
                const Rgba old = at(i, 1);
                const Rgba drawn = Stored(f, source[i]);
                at(i, 1) = Rgba{drawn[0], old[1], drawn[2], old[3]};
            }
            // Row 2, columns 5-7: XOR of the stored integers of normalised
            // channels; float buffers take the colour unchanged.
            Gl<void(GLenum)>("glLogicOp", GLenum{GL_XOR});
            Enable(GL_COLOR_LOGIC_OP, true);
            DrawRow(5, 2, source);
            Enable(GL_COLOR_LOGIC_OP, false);
            for (int i = 0; i < 3; ++i) {
                Rgba& p = at(5 + i, 2);
                for (int c = 0; c < 4; ++c) {
                    const Channel& ch = f.channels[c];
                    if (ch.code != Code::kUnorm) {
                        if (ch.code != Code::kNone)
                            p[c] = static_cast<float>(Store(ch, source[i][c]));
                        continue;
                    }
                    uint32_t s = 0, d = 0;
                    Store(ch, source[i][c], &s);
                    Store(ch, clear[c], &d);
                    p[c] = static_cast<float>((s ^ d) / (std::ldexp(1.0, ch.bits) - 1.0));
                }
            }
            // Row 3: a glBitmap of LSB-first bits 10100110 (columns 1, 2, 5
            // and 7 set), blended additively with the raster colour.
            const Rgba raster{0.043f, 0.316f, 0.176f, 0.037f};
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", raster[0], raster[1],
                                                         raster[2], raster[3]);
            WindowPos(0, 3);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, 1);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
            const uint8_t bits = 0xA6;
            Enable(GL_BLEND, true);
            Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
                "glBitmap", 8, 1, 0.0f, 0.0f, 0.0f, 0.0f, &bits);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_LSB_FIRST}, 0);
            for (int x : {1, 2, 5, 7}) {
                Rgba sum;
                for (int c = 0; c < 4; ++c) sum[c] = raster[c] + at(x, 3)[c];
                at(x, 3) = Stored(f, sum);
            }
            // Row 4, columns 5-7: glCopyPixels of row 0's blended run, blended
            // over the clear colour; the run ends at the surface's last pixel.
            WindowPos(5, 4);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 2, 0, 3, 1,
                                                             GLenum{GL_COLOR});
            for (int i = 0; i < 3; ++i) {
                Rgba sum;
                for (int c = 0; c < 4; ++c) sum[c] = at(2 + i, 0)[c] + at(5 + i, 4)[c];
                at(5 + i, 4) = Stored(f, sum);
            }
            Enable(GL_BLEND, false);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

            // Every pixel back, drawn or guard.
            int count = 0;
            for (const Channel& ch : f.channels) count += ch.code != Code::kNone ? 1 : 0;
            std::vector<float> back(kWidth * kHeight * count, -7.0f);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
            Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                "glReadPixels", 0, 0, kWidth, kHeight, f.readFormat, GLenum{GL_FLOAT}, back.data());
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            for (int y = 0; y < kHeight; ++y)
                for (int x = 0; x < kWidth; ++x) {
                    const float* got = &back[(y * kWidth + x) * count];
                    int k = 0;
                    for (int c = 0; c < 4; ++c) {
                        const Channel& ch = f.channels[c];
                        if (ch.code == Code::kNone) continue;
                        const double tolerance =
                            IsFloat(ch.code) ? 0.0 : 0.25 / (std::ldexp(1.0, ch.bits) - 1.0);
                        EXPECT_NEAR(got[k], at(x, y)[c], tolerance)
                            << "pixel " << x << "," << y << " channel " << c;
                        ++k;
                    }
                }
            Detach();
        }
        ExpectBatchesRan(fd_, firstBatch);
        CloseScreen();
    }
}

double EncodeSrgb(double c) {
    return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// sRGB colour buffers, with and without alpha, encode red, green and blue
// only while GL_FRAMEBUFFER_SRGB is on, on the direct draw path and
// through the fragment path (a blend of GL_ONE, GL_ZERO, which reads the
// destination back). The pixels are read with the encoding off: as stored.
// Every pixel read is drawn with a blend that ignores the destination, so
// the buffers are not cleared.
TEST_F(FragmentFormatsLoaderTest, SrgbBuffersEncodeOnlyWhileFramebufferSrgbIsOn) {
    const Format formats[] = {
        {"SRGB8", GL_SRGB8, {U(8), U(8), U(8), kNo}, GL_RGB},
        {"SRGB8_ALPHA8", GL_SRGB8_ALPHA8, {U(8), U(8), U(8), U(8)}, GL_RGBA},
    };
    const std::vector<Rgba> source = {{0.221f, 0.142f, 0.335f, 0.329f},
                                      {0.09f, 0.002f, 0.309f, 0.424f},
                                      {0.298f, 0.705f, 0.439f, 0.023f}};
    for (uint16_t device : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(device));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        const size_t firstBatch = simk_batch_count(fd_);
        for (const Format& f : formats)
            for (bool srgb : {false, true})
                for (bool blend : {false, true}) {
                    SCOPED_TRACE(std::string(f.name) + (srgb ? " encoding" : " plain") +
                                 (blend ? " blended" : "") + " on device " +
                                 std::to_string(device));
                    Attach(f);
                    ASSERT_EQ(
                        Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                        static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                    Enable(GL_FRAMEBUFFER_SRGB, srgb);
                    Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE}, GLenum{GL_ZERO});
                    Enable(GL_BLEND, blend);
                    DrawRow(1, 1, source);
                    Enable(GL_BLEND, false);
                    Enable(GL_FRAMEBUFFER_SRGB, false);
                    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                    const int count = f.channels[3].code == Code::kNone ? 3 : 4;
                    std::vector<float> back(3 * count, -7.0f);
                    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
                        "glReadPixels", 1, 1, 3, 1, f.readFormat, GLenum{GL_FLOAT}, back.data());
                    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                    for (int i = 0; i < 3; ++i)
                        for (int c = 0; c < count; ++c) {
                            const float v = source[i][c];
                            const float stored =
                                srgb && c < 3 ? static_cast<float>(EncodeSrgb(v)) : v;
                            EXPECT_NEAR(back[i * count + c], Store(U(8), stored), 0.25 / 255)
                                << "pixel " << i << " channel " << c;
                        }
                    Detach();
                }
        ExpectBatchesRan(fd_, firstBatch);
        CloseScreen();
    }
}

// glDrawPixels of RGBA bytes with no per-fragment work into one texture
// redefined in every format in turn (an sRGB one among them), at a small
// size and at 128 x 128, read back through glGetTexImage as floats: each
// texel holds the source colour as the format stores it, and the
// attachment's colour encoding is that of the current format.
TEST_F(FragmentFormatsLoaderTest, PlainDrawPixelsOfBytesStoresEveryFormat) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    const size_t firstBatch = simk_batch_count(fd_);
    for (const int side : {8, 128}) {
        // Texel (x, y): red and green ramps, blue 128, alpha 125 or 255 in a
        // checkerboard of 4 x 4 cells.
        std::vector<uint8_t> bytes(size_t(side) * side * 4);
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                uint8_t* t = &bytes[(size_t(y) * side + x) * 4];
                t[0] = uint8_t(x * 255 / side);
                t[1] = uint8_t(y * 255 / side);
                t[2] = 128;
                t[3] = ((x >> 2) ^ (y >> 2)) & 1 ? 255 : 125;
            }
        // One texture, redefined in each format in turn, as applications do.
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture_);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture_);
        for (const Format& f : kFormats) {
            SCOPED_TRACE(std::string(f.name) + " at " + std::to_string(side));
            for (int level = 0; (side >> level) > 0; ++level)
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", GLenum{GL_TEXTURE_2D}, level,
                                      static_cast<GLint>(f.internal), side >> level, side >> level,
                                      0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, nullptr);
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer_);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer_);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_TEXTURE_2D}, texture_, 0);
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            GLint encoding = 0;
            Gl<void(GLenum, GLenum, GLenum, GLint*)>(
                "glGetFramebufferAttachmentParameteriv", GLenum{GL_FRAMEBUFFER},
                GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING},
                &encoding);
            EXPECT_EQ(encoding, f.internal == GL_SRGB8_ALPHA8 ? GL_SRGB : GL_LINEAR);
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, side, side);
            WindowPos(0, 0);
            Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
                "glDrawPixels", side, side, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                bytes.data());
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            std::vector<float> back(size_t(side) * side * 4, -7.0f);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", GLenum{GL_TEXTURE_2D},
                                                           0, GLenum{GL_RGBA}, GLenum{GL_FLOAT},
                                                           back.data());
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            int wrong = 0;
            for (size_t i = 0; i < back.size() && wrong < 4; i += 4) {
                for (int c = 0; c < 4; ++c) {
                    const Channel& ch = f.channels[c];
                    // Absent colour channels read 0, an absent alpha 1; a
                    // normalised channel holds the source within one step
                    // of its width (the ramps meet rounding ties).
                    const float want =
                        ch.code == Code::kNone ? (c == 3 ? 1.0f : 0.0f) : bytes[i + c] / 255.0f;
                    const double tolerance = ch.code == Code::kUnorm
                                                 ? 1.0 / (std::ldexp(1.0, ch.bits) - 1.0)
                                             : ch.code == Code::kHalf ? 1.0 / 1024
                                                                      : 1e-6;
                    if (std::fabs(back[i + c] - want) > tolerance) {
                        ADD_FAILURE() << "texel " << i / 4 % side << "," << i / 4 / side
                                      << " channel " << c << ": " << back[i + c] << " for " << want;
                        ++wrong;
                        break;
                    }
                }
            }
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 32, 32);
            Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer_);
        }
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 1, &texture_);
    }
    ExpectBatchesRan(fd_, firstBatch);
}

}  // namespace
