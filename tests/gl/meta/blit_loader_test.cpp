// glBlitFramebuffer through the test loader and pelo7_dri.so on the
// simulated GPU of every family: each colour format the simulated GPU
// renders (scaled, mirrored, filtered, through multisample storage), the
// GL and OpenGL ES checks, depth and stencil (also through multisample
// storage, samples that differ copied one by one), and the window's
// front, back and no buffer, and blits into each level above 0 of a
// mipmapped texture, read back with glReadPixels (and glGetTexImage) and
// compared with what the host computes from the source. Every batch must run to its end.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "tests/support/loader_programs.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <class F, class... A>
auto Gl(const char* name, A... args) {
    return TestLoader::Call<F>(name, args...);
}

constexpr uint16_t kEveryFamily[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};
constexpr int kApiGl = 0, kApiEs = 2;
constexpr uint32_t kMajorKey = 0, kMinorKey = 1;
constexpr int kW = 16, kH = 8;  // every test surface

GLenum Error() {
    return Gl<GLenum()>("glGetError");
}
void Blit(int sx0, int sy0, int sx1, int sy1, int dx0, int dy0, int dx1, int dy1, GLbitfield mask,
          GLenum filter) {
    Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
        "glBlitFramebuffer", sx0, sy0, sx1, sy1, dx0, dy0, dx1, dy1, mask, filter);
}
void BindFramebuffer(GLenum target, GLuint name) {
    Gl<void(GLenum, GLuint)>("glBindFramebuffer", target, name);
}
void ReadBuffer(GLenum buffer) {
    Gl<void(GLenum)>("glReadBuffer", buffer);
}
void DrawBuffer(GLenum buffer) {
    Gl<void(GLenum)>("glDrawBuffer", buffer);
}
void ReadPixels(int x, int y, int w, int h, GLenum format, GLenum type, void* out) {
    Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>("glReadPixels", x, y, w, h,
                                                                    format, type, out);
}
void ClearColor(float r, float g, float b, float a) {
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", r, g, b, a);
}
void Clear(GLbitfield mask) {
    Gl<void(GLbitfield)>("glClear", mask);
}

// Four quadrants of distinct depth and stencil values, and their clear into
// the bound framebuffer's buffers of `mask`, quadrant by quadrant.
constexpr double kDepths[4] = {0.125, 0.375, 0.625, 0.875};
constexpr int kStencils[4] = {3, 0x5A, 0xC3, 0xFF};
void ClearQuadrants(GLbitfield mask) {
    Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
    for (int q = 0; q < 4; ++q) {
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", (q & 1) * kW / 2, (q >> 1) * kH / 2,
                                                 kW / 2, kH / 2);
        Gl<void(GLdouble)>("glClearDepth", kDepths[q]);
        Gl<void(GLint)>("glClearStencil", kStencils[q]);
        Clear(mask);
    }
    Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
}

// One colour format: how its texels are given and read back, how many
// channels and bytes a channel they have, and the kind of data.
enum class Kind { kUnorm, kSnorm, kFloat, kSigned, kUnsigned, kSrgb };
struct ColorFormat {
    const char* name;
    GLenum internal, format, type;
    int channels, bytes;  // channels a pixel, bytes a channel (0: one packed word)
    Kind kind;
    bool filtered;  // also blitted with GL_LINEAR
};
const ColorFormat kColorFormats[] = {
    {"RGBA8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 1, Kind::kUnorm, true},
    {"R8", GL_R8, GL_RED, GL_UNSIGNED_BYTE, 1, 1, Kind::kUnorm, true},
    {"RG8", GL_RG8, GL_RG, GL_UNSIGNED_BYTE, 2, 1, Kind::kUnorm, false},
    {"RGBA16", GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT, 4, 2, Kind::kUnorm, false},
    {"RGBA8_SNORM", GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, 4, 1, Kind::kSnorm, false},
    {"RGB10_A2", GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV, 1, 4, Kind::kUnorm, false},
    {"RGB10_A2UI", GL_RGB10_A2UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT_2_10_10_10_REV, 1, 4,
     Kind::kUnsigned, false},
    {"RGBA16F", GL_RGBA16F, GL_RGBA, GL_FLOAT, 4, 4, Kind::kFloat, true},
    {"R16F", GL_R16F, GL_RED, GL_FLOAT, 1, 4, Kind::kFloat, false},
    {"RG32F", GL_RG32F, GL_RG, GL_FLOAT, 2, 4, Kind::kFloat, false},
    {"RGBA32F", GL_RGBA32F, GL_RGBA, GL_FLOAT, 4, 4, Kind::kFloat, true},
    {"RGBA8I", GL_RGBA8I, GL_RGBA_INTEGER, GL_BYTE, 4, 1, Kind::kSigned, false},
    {"RGBA8UI", GL_RGBA8UI, GL_RGBA_INTEGER, GL_UNSIGNED_BYTE, 4, 1, Kind::kUnsigned, false},
    {"RGBA16I", GL_RGBA16I, GL_RGBA_INTEGER, GL_SHORT, 4, 2, Kind::kSigned, false},
    {"RG16UI", GL_RG16UI, GL_RG_INTEGER, GL_UNSIGNED_SHORT, 2, 2, Kind::kUnsigned, false},
    {"RGBA32I", GL_RGBA32I, GL_RGBA_INTEGER, GL_INT, 4, 4, Kind::kSigned, false},
    {"R32UI", GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 1, 4, Kind::kUnsigned, false},
    {"RGBA32UI", GL_RGBA32UI, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 4, 4, Kind::kUnsigned, false},
};

const ColorFormat* FormatOf(GLenum internal) {
    for (const ColorFormat& f : kColorFormats)
        if (f.internal == internal) return &f;
    return nullptr;
}

size_t PixelBytes(const ColorFormat& f) {
    return static_cast<size_t>(f.channels * f.bytes);
}

// Distinct texels of a format, each value exact in the format (floats are
// multiples of 1/8 that the 10- and 11-bit floats hold; signed normalized
// bytes avoid -128, which reads back as -127).
std::vector<uint8_t> Texels(const ColorFormat& f, uint32_t seed) {
    std::vector<uint8_t> out(PixelBytes(f) * kW * kH);
    uint32_t h = seed * 2654435761u + 12345;
    auto next = [&] {
        h ^= h << 13, h ^= h >> 17, h ^= h << 5;
        return h;
    };
    for (size_t at = 0; at < out.size(); at += static_cast<size_t>(f.bytes)) {
        const uint32_t v = next();
        if (f.kind == Kind::kFloat) {
            const bool positive = f.internal == GL_R11F_G11F_B10F;
            const int k = positive ? static_cast<int>(v % 32) : static_cast<int>(v % 97) - 48;
            const float x = static_cast<float>(k) / 8.0f;
            std::memcpy(&out[at], &x, 4);
        } else if (f.kind == Kind::kSnorm) {
            out[at] = static_cast<uint8_t>(static_cast<int8_t>(static_cast<int>(v % 255) - 127));
        } else {
            std::memcpy(&out[at], &v, static_cast<size_t>(f.bytes));
        }
    }
    return out;
}

// A channel as a double: normalized data over its range, the rest as is.
double Channel(const ColorFormat& f, const uint8_t* pixel, int c) {
    if (f.kind == Kind::kFloat) {
        float x = 0;
        std::memcpy(&x, pixel + 4 * c, 4);
        return x;
    }
    const uint8_t* p = pixel + c * f.bytes;
    return f.bytes == 1 ? p[0] / 255.0 : (p[0] | p[1] << 8) / 65535.0;
}

// Compares two images pixel by pixel: the count of differing pixels and
// the first of them, instead of every byte.
::testing::AssertionResult SameImage(const std::vector<uint8_t>& got,
                                     const std::vector<uint8_t>& want, size_t pixelBytes,
                                     int width = kW) {
    if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
    size_t wrong = 0, first = 0;
    for (size_t p = 0; p < got.size() / pixelBytes; ++p)
        if (std::memcmp(&got[p * pixelBytes], &want[p * pixelBytes], pixelBytes) != 0 &&
            wrong++ == 0)
            first = p;
    if (wrong == 0) return ::testing::AssertionSuccess();
    auto hex = [&](const std::vector<uint8_t>& v) {
        std::string out;
        char b[4];
        for (size_t i = 0; i < pixelBytes; ++i) {
            std::snprintf(b, sizeof b, "%02X", v[first * pixelBytes + i]);
            out += b;
        }
        return out;
    };
    return ::testing::AssertionFailure()
           << wrong << " of " << got.size() / pixelBytes << " pixels differ; first at ("
           << first % width << ", " << first / width << "): " << hex(got) << " instead of "
           << hex(want);
}

::testing::AssertionResult SameWords(const std::vector<uint32_t>& got,
                                     const std::vector<uint32_t>& want, int width) {
    auto bytes = [](const std::vector<uint32_t>& v) {
        std::vector<uint8_t> out(v.size() * 4);
        std::memcpy(out.data(), v.data(), out.size());
        return out;
    };
    return SameImage(bytes(got), bytes(want), 4, width);
}

// Where a blit's destination pixel centre lands in the source, in texels.
double SourceAt(int d, int d0, int d1, int s0, int s1) {
    return s0 + (d + 0.5 - d0) * (s1 - s0) / static_cast<double>(d1 - d0);
}
bool Inside(int v, int a, int b) {
    return v >= std::min(a, b) && v < std::max(a, b);
}

struct BlitRect {
    const char* name;
    int s[4], d[4];
};
// Identity, mirrored by the source and by the destination, enlarged and
// reduced (no destination pixel centre falls on a source texel edge).
const BlitRect kRects[] = {
    {"identity", {0, 0, kW, kH}, {0, 0, kW, kH}},
    {"mirrored source", {kW, kH, 0, 0}, {0, 0, kW, kH}},
    {"mirrored destination", {0, 0, kW, kH}, {kW, 0, 0, kH}},
    {"enlarged", {2, 1, 10, 5}, {0, 0, kW, kH}},
    {"reduced", {1, 0, kW, 7}, {3, 2, 9, 6}},
};

// The destination after a GL_NEAREST blit of `source` over `before`, inside
// the scissor box (x, y, width, height) when there is one. A destination
// pixel whose source pixel lies outside the read buffer keeps its value.
std::vector<uint8_t> NearestBlit(const std::vector<uint8_t>& source,
                                 const std::vector<uint8_t>& before, size_t pixelBytes,
                                 const BlitRect& r, const int* scissor = nullptr) {
    std::vector<uint8_t> out = before;
    for (int y = 0; y < kH; ++y)
        for (int x = 0; x < kW; ++x) {
            if (!Inside(x, r.d[0], r.d[2]) || !Inside(y, r.d[1], r.d[3])) continue;
            if (scissor != nullptr && (!Inside(x, scissor[0], scissor[0] + scissor[2]) ||
                                       !Inside(y, scissor[1], scissor[1] + scissor[3])))
                continue;
            const int sx =
                static_cast<int>(std::floor(SourceAt(x, r.d[0], r.d[2], r.s[0], r.s[2])));
            const int sy =
                static_cast<int>(std::floor(SourceAt(y, r.d[1], r.d[3], r.s[1], r.s[3])));
            if (!Inside(sx, 0, kW) || !Inside(sy, 0, kH)) continue;
            std::memcpy(&out[(size_t(y) * kW + x) * pixelBytes],
                        &source[(size_t(sy) * kW + sx) * pixelBytes], pixelBytes);
        }
    return out;
}

struct StencilSide;
// A stencil blit between two multisampled buffers: source x0, y0, x1, y1,
// destination x0, y0, x1, y1.
struct SampleBlitCase {
    const char* name;
    int rect[8];
};

class BlitLoaderTest : public LoaderScreenTest, public ::testing::WithParamInterface<uint16_t> {
  protected:
    // A screen of the family, a double-buffered drawable of 32-bit colour
    // with 24-bit depth and 8-bit stencil, single-sampled or of `samples`
    // samples, and a bound context of the API (OpenGL, or OpenGL ES 3.0).
    void Start(int api = kApiGl, unsigned samples = 0) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(GetParam()));
        const ScreenConfig* chosen = nullptr;
        for (const ScreenConfig** it = configs_; *it != nullptr && chosen == nullptr; ++it) {
            auto get = [&](unsigned attribute) {
                unsigned v = 0;
                loader_.Core()->getConfigAttrib(*it, attribute, &v);
                return v;
            };
            if (get(kBufferSize) == 32 && get(kAlphaSize) == 8 && get(kDoubleBuffer) != 0 &&
                get(kDepthSize) == 24 && get(kStencilSize) == 8 &&
                get(kSampleBuffers) == (samples > 1 ? 1u : 0u) &&
                (samples <= 1 || get(kSamples) == samples))
                chosen = *it;
        }
        ASSERT_NE(chosen, nullptr);
        loader_.Core()->destroyDrawable(drawable_);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, chosen, nullptr);
        ASSERT_NE(drawable_, nullptr);
        std::vector<uint32_t> attributes;
        if (api == kApiEs) attributes = {kMajorKey, 3, kMinorKey, 0};
        unsigned error = 0;
        ContextWrapper* context = loader_.Dri2()->createContextAttribs(
            screen_, api, chosen, nullptr, static_cast<unsigned>(attributes.size() / 2),
            attributes.data(), &error, nullptr);
        ASSERT_NE(context, nullptr) << error;
        contexts_.push_back(context);
        ASSERT_EQ(loader_.Core()->bindContext(context, drawable_, drawable_), 1);
        first_ = simk_batch_count(fd_);
    }

    void TearDown() override {
        if (screen_ != nullptr && !contexts_.empty()) ExpectBatchesRan();
        LoaderScreenTest::TearDown();
    }

    // Every batch submitted since the last check ran to its end.
    void ExpectBatchesRan() {
        Gl<void()>("glFinish");
        const size_t count = simk_batch_count(fd_);
        for (size_t i = first_; i < count; ++i) {
            const simk_batch* b = simk_get_batch(fd_, i);
            EXPECT_TRUE(b->gpu_ended)
                << "batch " << i << ": " << (b->gpu_fault != nullptr ? b->gpu_fault : "");
        }
        first_ = count;
    }

    GLuint Texture(GLenum internal, GLenum format, GLenum type, const void* data) {
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &name);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, name);
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, static_cast<GLint>(internal), kW, kH, 0,
            format, type, data);
        return name;
    }
    GLuint Renderbuffer(GLenum internal, int samples) {
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &name);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, name);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(
            "glRenderbufferStorageMultisample", GLenum{GL_RENDERBUFFER}, samples, internal, kW, kH);
        return name;
    }
    // A framebuffer bound to both targets with the texture or renderbuffer
    // at the attachment point.
    GLuint WithTexture(GLuint texture, GLenum point = GL_COLOR_ATTACHMENT0) {
        const GLuint name = NewFramebuffer();
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D",
                                                        GLenum{GL_FRAMEBUFFER}, point,
                                                        GLenum{GL_TEXTURE_2D}, texture, 0);
        return name;
    }
    GLuint WithRenderbuffer(GLuint renderbuffer, GLenum point = GL_COLOR_ATTACHMENT0) {
        const GLuint name = NewFramebuffer();
        Attach(renderbuffer, point);
        return name;
    }
    void Attach(GLuint renderbuffer, GLenum point) {
        Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                 GLenum{GL_FRAMEBUFFER}, point,
                                                 GLenum{GL_RENDERBUFFER}, renderbuffer);
    }
    // A new renderbuffer of the format, sample count and size at the bound
    // framebuffer's attachment point.
    void AttachStorage(GLenum internal, int samples, int width, int height, GLenum point) {
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &name);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, name);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glRenderbufferStorageMultisample",
                                                            GLenum{GL_RENDERBUFFER}, samples,
                                                            internal, width, height);
        Attach(name, point);
    }
    GLuint NewFramebuffer() {
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &name);
        BindFramebuffer(GL_FRAMEBUFFER, name);
        return name;
    }
    // The largest count GL_SAMPLES lists for a renderbuffer (or another
    // target) of the format.
    static int LargestSamples(GLenum internal, GLenum target = GL_RENDERBUFFER) {
        GLint largest = 0;
        Gl<void(GLenum, GLenum, GLenum, GLsizei, GLint*)>("glGetInternalformativ", target, internal,
                                                          GLenum{GL_SAMPLES}, 1, &largest);
        return largest;
    }
    // The multisample counts 2, 4 and 8 up to GL_MAX_SAMPLES (4 before
    // family 12).
    static std::vector<int> SampleCountsUpToTheLimit() {
        GLint limit = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_MAX_SAMPLES}, &limit);
        std::vector<int> counts;
        for (int n : {2, 4, 8})
            if (n <= limit) counts.push_back(n);
        return counts;
    }
    GLuint MultisampleTexture(GLenum internal, int samples) {
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &name);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE}, name);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean)>(
            "glTexImage2DMultisample", GLenum{GL_TEXTURE_2D_MULTISAMPLE}, samples, internal, kW, kH,
            GLboolean{GL_TRUE});
        return name;
    }
    GLuint WithMultisampleTexture(GLuint texture) {
        const GLuint name = NewFramebuffer();
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D_MULTISAMPLE}, texture, 0);
        return name;
    }
    static GLenum Status() {
        return Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER});
    }
    // The colour of the bound read framebuffer's read buffer.
    static std::vector<uint8_t> ReadColor(const ColorFormat& f) {
        std::vector<uint8_t> out(PixelBytes(f) * kW * kH, 0xEE);
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
        ReadPixels(0, 0, kW, kH, f.format, f.type, out.data());
        return out;
    }

    void ResolvesToOneSample(bool (*stencilCase)(uint16_t family, int samples, bool scissored));
    void StencilSamplesAfterBlits(const SampleBlitCase* cases, size_t count);
    // A width x height buffer of the stencil format attached to the bound
    // framebuffer: a renderbuffer of `samples` samples, or a texture.
    void AttachStencilBuffer(const StencilSide& f, int samples, int width, int height,
                             bool texture);

    size_t first_ = 0;
};

// Source rectangles reaching past the read buffer, 1:1, mirrored and
// stretched (no pixel centre on a texel edge), with and without a scissor
// box, for every colour format: GL
// copies nothing into the destination pixels whose source pixels lie
// outside the read buffer, and scales the rest as though nothing were cut.
TEST_P(BlitLoaderTest, SourcePixelsOutsideTheReadBufferWriteNothing) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const BlitRect kClipped[] = {
        {"left and below", {-5, -3, kW - 5, kH - 3}, {0, 0, kW, kH}},
        {"right and above, mirrored", {kW + 4, kH + 2, 4, 2}, {0, 0, kW, kH}},
        {"enlarged past the bottom left", {-2, -1, 6, 5}, {0, 0, kW, kH}},
        {"reduced past every edge", {-4, -2, kW + 5, kH + 2}, {1, 0, kW - 1, kH}},
        {"reduced, mirrored destination", {-7, 2, kW + 7, kH + 5}, {kW - 2, 1, 2, kH - 1}},
        {"wholly outside", {kW, 0, 2 * kW, kH}, {0, 0, kW, kH}},
    };
    const int kBox[4] = {3, 2, 9, 4};
    for (const ColorFormat& f : kColorFormats) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> texels = Texels(f, 3);
        const std::vector<uint8_t> fill = Texels(f, 4);
        const GLuint from = WithTexture(Texture(f.internal, f.format, f.type, texels.data()));
        ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        const std::vector<uint8_t> source = ReadColor(f);
        for (const BlitRect& r : kClipped) {
            for (const bool scissored : {false, true}) {
                SCOPED_TRACE(std::string(r.name) + (scissored ? ", scissored" : ""));
                const GLuint to = WithTexture(Texture(f.internal, f.format, f.type, fill.data()));
                ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                const std::vector<uint8_t> before = ReadColor(f);
                BindFramebuffer(GL_READ_FRAMEBUFFER, from);
                if (scissored) {
                    Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", kBox[0], kBox[1],
                                                             kBox[2], kBox[3]);
                }
                Blit(r.s[0], r.s[1], r.s[2], r.s[3], r.d[0], r.d[1], r.d[2], r.d[3],
                     GL_COLOR_BUFFER_BIT, GL_NEAREST);
                Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
                ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                BindFramebuffer(GL_READ_FRAMEBUFFER, to);
                EXPECT_TRUE(SameImage(
                    ReadColor(f),
                    NearestBlit(source, before, PixelBytes(f), r, scissored ? kBox : nullptr),
                    PixelBytes(f)));
            }
        }
    }
}

// Every colour format through every blit rectangle with GL_NEAREST, the
// filtered formats also enlarged with GL_LINEAR: the destination read back
// is the source read back, placed as GL places it; outside the destination
// rectangle it keeps its texels.
TEST_P(BlitLoaderTest, ColorFormatsScaledMirroredAndFiltered) {
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const ColorFormat& f : kColorFormats) {
        SCOPED_TRACE(f.name);
        const std::vector<uint8_t> texels = Texels(f, 1);
        const std::vector<uint8_t> fill = Texels(f, 2);
        const GLuint from = WithTexture(Texture(f.internal, f.format, f.type, texels.data()));
        ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        const std::vector<uint8_t> source = ReadColor(f);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        // What was given is what reads back (sRGB reads may decode).
        if (f.kind != Kind::kSrgb) {
            EXPECT_TRUE(SameImage(source, texels, PixelBytes(f)));
        }
        for (const BlitRect& r : kRects) {
            SCOPED_TRACE(r.name);
            const GLuint to = WithTexture(Texture(f.internal, f.format, f.type, fill.data()));
            ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            const std::vector<uint8_t> before = ReadColor(f);
            BindFramebuffer(GL_READ_FRAMEBUFFER, from);
            Blit(r.s[0], r.s[1], r.s[2], r.s[3], r.d[0], r.d[1], r.d[2], r.d[3],
                 GL_COLOR_BUFFER_BIT, GL_NEAREST);
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            BindFramebuffer(GL_READ_FRAMEBUFFER, to);
            EXPECT_TRUE(SameImage(ReadColor(f), NearestBlit(source, before, PixelBytes(f), r),
                                  PixelBytes(f)));
        }
        if (!f.filtered) continue;
        // GL_LINEAR, enlarged: the bilinear mean of the four nearest texels.
        const BlitRect& r = kRects[3];
        const GLuint to = WithTexture(Texture(f.internal, f.format, f.type, fill.data()));
        BindFramebuffer(GL_READ_FRAMEBUFFER, from);
        Blit(r.s[0], r.s[1], r.s[2], r.s[3], r.d[0], r.d[1], r.d[2], r.d[3], GL_COLOR_BUFFER_BIT,
             GL_LINEAR);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        BindFramebuffer(GL_READ_FRAMEBUFFER, to);
        const std::vector<uint8_t> got = ReadColor(f);
        const size_t n = PixelBytes(f);
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                const double u = SourceAt(x, r.d[0], r.d[2], r.s[0], r.s[2]) - 0.5;
                const double v = SourceAt(y, r.d[1], r.d[3], r.s[1], r.s[3]) - 0.5;
                const int i = static_cast<int>(std::floor(u)), j = static_cast<int>(std::floor(v));
                const double a = u - i, b = v - j;
                auto at = [&](int tx, int ty) { return &source[(size_t(ty) * kW + tx) * n]; };
                for (int c = 0; c < f.channels; ++c) {
                    const double want = (1 - a) * (1 - b) * Channel(f, at(i, j), c) +
                                        a * (1 - b) * Channel(f, at(i + 1, j), c) +
                                        (1 - a) * b * Channel(f, at(i, j + 1), c) +
                                        a * b * Channel(f, at(i + 1, j + 1), c);
                    const double tolerance = f.kind == Kind::kUnorm
                                                 ? 1.01 / 255
                                                 : std::max(1e-3 * std::fabs(want), 1e-3);
                    EXPECT_NEAR(Channel(f, &got[(size_t(y) * kW + x) * n], c), want, tolerance)
                        << "linear at " << x << ", " << y << " channel " << c;
                }
            }
    }
}

// A 4-sample copy of each colour format, resolved back into a single-sample
// texture, gives the source's texels: all samples of a pixel hold one value.
TEST_P(BlitLoaderTest, ColorFormatsThroughFourSamples) {
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const ColorFormat& f : kColorFormats) {
        SCOPED_TRACE(f.name);
        const GLuint from = WithTexture(Texture(f.internal, f.format, f.type, Texels(f, 3).data()));
        const std::vector<uint8_t> source = ReadColor(f);
        const GLuint samples = WithRenderbuffer(Renderbuffer(f.internal, 4));
        ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        BindFramebuffer(GL_READ_FRAMEBUFFER, from);
        Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const GLuint to = WithTexture(Texture(f.internal, f.format, f.type, Texels(f, 4).data()));
        BindFramebuffer(GL_READ_FRAMEBUFFER, samples);
        Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        BindFramebuffer(GL_READ_FRAMEBUFFER, to);
        EXPECT_TRUE(SameImage(ReadColor(f), source, PixelBytes(f)));
    }
}

// An unsized GL_ALPHA renderbuffer is GL_ALPHA8's storage, multisampled or
// not: it takes storage, reports 8 alpha bits, and its cleared samples
// resolve into a GL_ALPHA8 buffer as 0.25 stores (64).
TEST_P(BlitLoaderTest, UnsizedAlphaRenderbuffersAreAlpha8) {
    ASSERT_NO_FATAL_FAILURE(Start());
    for (int samples : {0, 4}) {
        SCOPED_TRACE(std::to_string(samples) + " samples");
        const GLuint multi = WithRenderbuffer(Renderbuffer(GL_ALPHA, samples));
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        GLint bits = 0;
        Gl<void(GLenum, GLenum, GLint*)>("glGetRenderbufferParameteriv", GLenum{GL_RENDERBUFFER},
                                         GLenum{GL_RENDERBUFFER_ALPHA_SIZE}, &bits);
        EXPECT_EQ(bits, 8);
        ClearColor(1.0f, 1.0f, 1.0f, 0.25f);
        Clear(GL_COLOR_BUFFER_BIT);
        const GLuint single = WithRenderbuffer(Renderbuffer(GL_ALPHA8, 0));
        BindFramebuffer(GL_READ_FRAMEBUFFER, multi);
        Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        BindFramebuffer(GL_READ_FRAMEBUFFER, single);
        std::vector<uint8_t> got(kW * kH, 0);
        ReadPixels(0, 0, kW, kH, GL_ALPHA, GL_UNSIGNED_BYTE, got.data());
        EXPECT_EQ(got, std::vector<uint8_t>(kW * kH, 64));
        ExpectBatchesRan();
    }
}

// Each attachment reports its format's component type (GL's table of
// GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE), single- and multisampled, in
// renderbuffers and textures; stencil values are unsigned integers. The
// component type decides the read: an integer buffer reads with an integer
// format only, a normalized or float one never with one.
TEST_P(BlitLoaderTest, AttachmentsReportTheirFormatsComponentType) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const struct {
        GLenum internal;
        GLenum point;
        GLenum type;  // expected component type
        int redBits;
    } cases[] = {
        {GL_RGBA8, GL_COLOR_ATTACHMENT0, GL_UNSIGNED_NORMALIZED, 8},
        {GL_R8, GL_COLOR_ATTACHMENT0, GL_UNSIGNED_NORMALIZED, 8},
        {GL_SRGB8_ALPHA8, GL_COLOR_ATTACHMENT0, GL_UNSIGNED_NORMALIZED, 8},
        {GL_RGB10_A2, GL_COLOR_ATTACHMENT0, GL_UNSIGNED_NORMALIZED, 10},
        {GL_RGBA16, GL_COLOR_ATTACHMENT0, GL_UNSIGNED_NORMALIZED, 16},
        {GL_R8_SNORM, GL_COLOR_ATTACHMENT0, GL_SIGNED_NORMALIZED, 8},
        {GL_RGBA16_SNORM, GL_COLOR_ATTACHMENT0, GL_SIGNED_NORMALIZED, 16},
        {GL_R16F, GL_COLOR_ATTACHMENT0, GL_FLOAT, 16},
        {GL_RGBA32F, GL_COLOR_ATTACHMENT0, GL_FLOAT, 32},
        {GL_R11F_G11F_B10F, GL_COLOR_ATTACHMENT0, GL_FLOAT, 11},
        {GL_R8I, GL_COLOR_ATTACHMENT0, GL_INT, 8},
        {GL_RG16I, GL_COLOR_ATTACHMENT0, GL_INT, 16},
        {GL_RGBA32I, GL_COLOR_ATTACHMENT0, GL_INT, 32},
        {GL_R8UI, GL_COLOR_ATTACHMENT0, GL_UNSIGNED_INT, 8},
        {GL_RGBA16UI, GL_COLOR_ATTACHMENT0, GL_UNSIGNED_INT, 16},
        {GL_RG32UI, GL_COLOR_ATTACHMENT0, GL_UNSIGNED_INT, 32},
        {GL_RGB10_A2UI, GL_COLOR_ATTACHMENT0, GL_UNSIGNED_INT, 10},
        {GL_DEPTH_COMPONENT16, GL_DEPTH_ATTACHMENT, GL_UNSIGNED_NORMALIZED, 0},
        {GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT, GL_UNSIGNED_NORMALIZED, 0},
        {GL_DEPTH_COMPONENT32F, GL_DEPTH_ATTACHMENT, GL_FLOAT, 0},
        {GL_DEPTH24_STENCIL8, GL_DEPTH_ATTACHMENT, GL_UNSIGNED_NORMALIZED, 0},
        {GL_DEPTH24_STENCIL8, GL_STENCIL_ATTACHMENT, GL_UNSIGNED_INT, 0},
        {GL_DEPTH32F_STENCIL8, GL_DEPTH_ATTACHMENT, GL_FLOAT, 0},
        {GL_STENCIL_INDEX8, GL_STENCIL_ATTACHMENT, GL_UNSIGNED_INT, 0},
    };
    auto query = [](GLenum target, GLenum point, GLenum pname) {
        GLint value = -1;
        Gl<void(GLenum, GLenum, GLenum, GLint*)>("glGetFramebufferAttachmentParameteriv",
                                                 target, point, pname, &value);
        return value;
    };
    for (const auto& c : cases) {
        for (int samples : {0, 4}) {
            SCOPED_TRACE(std::to_string(c.internal) + ", " + std::to_string(samples) +
                         " samples");
            WithRenderbuffer(Renderbuffer(c.internal, samples), c.point);
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            for (GLenum target : {GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER}) {
                EXPECT_EQ(query(target, c.point, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE),
                          static_cast<GLint>(c.type));
                EXPECT_EQ(query(target, c.point, GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE), c.redBits);
            }
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        }
        if (c.point != GL_COLOR_ATTACHMENT0) continue;
        // The same format as a texture level, read as its class allows.
        const bool integer = c.type == GL_INT || c.type == GL_UNSIGNED_INT;
        const GLenum format = integer ? GL_RGBA_INTEGER : GL_RGBA;
        const GLenum type = c.type == GL_INT ? GL_INT : integer ? GL_UNSIGNED_INT : GL_FLOAT;
        WithTexture(Texture(c.internal, format, type, nullptr));
        ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        EXPECT_EQ(query(GL_READ_FRAMEBUFFER, c.point, GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE),
                  static_cast<GLint>(c.type));
        std::vector<float> pixel(4 * kW * kH);
        ReadPixels(0, 0, kW, kH, format, type, pixel.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        ReadPixels(0, 0, kW, kH, integer ? GL_RGBA : GL_RGBA_INTEGER, integer ? GL_FLOAT : GL_INT,
                   pixel.data());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    }
    // Of an empty attachment point GL answers the object type and name;
    // every other query of an image is GL_INVALID_OPERATION, an unknown one
    // GL_INVALID_ENUM.
    NewFramebuffer();
    const struct {
        GLenum pname;
        GLint value;  // when there is no error
        GLenum error;
    } empty[] = {
        {GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, GL_NONE, GL_NO_ERROR},
        {GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, 0, GL_NO_ERROR},
        {GL_FRAMEBUFFER_ATTACHMENT_COMPONENT_TYPE, -1, GL_INVALID_OPERATION},
        {GL_FRAMEBUFFER_ATTACHMENT_COLOR_ENCODING, -1, GL_INVALID_OPERATION},
        {GL_FRAMEBUFFER_ATTACHMENT_RED_SIZE, -1, GL_INVALID_OPERATION},
        {GL_FRAMEBUFFER_ATTACHMENT_DEPTH_SIZE, -1, GL_INVALID_OPERATION},
        {GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, -1, GL_INVALID_OPERATION},
        {GL_FRAMEBUFFER_ATTACHMENT_LAYERED, -1, GL_INVALID_OPERATION},
        {GL_TEXTURE_2D, -1, GL_INVALID_ENUM},
    };
    for (GLenum point : {GL_COLOR_ATTACHMENT0, GL_DEPTH_ATTACHMENT, GL_STENCIL_ATTACHMENT}) {
        for (const auto& e : empty) {
            SCOPED_TRACE(std::to_string(point) + " " + std::to_string(e.pname));
            const GLint value = query(GL_FRAMEBUFFER, point, e.pname);
            EXPECT_EQ(Error(), e.error);
            if (e.error == GL_NO_ERROR) EXPECT_EQ(value, e.value);
        }
    }
}

// The sample counts a renderbuffer format lists hold all of a pixel's
// samples in the device's layout (512 bits before family 12, 2,048 from
// it), and GL_MAX_SAMPLES with the per-type maxima is what the 16-byte
// formats hold, since GL_RGBA32F and the 32-bit integer RGBA formats must
// take up to it: 4 on families 9 to 11 (8 x 128 bits do not fit), 8 on
// family 12. GL_SAMPLES lists 8, 4, 2 and 1 up to that limit (two samples
// are stored as four), every listed count makes storage that clears and
// resolves, a renderbuffer above GL_MAX_SAMPLES is GL_INVALID_VALUE, and a
// multisample texture of GL_MAX_COLOR_TEXTURE_SAMPLES samples is complete.
TEST_P(BlitLoaderTest, SampleCountsOfEachFormatFitTheDevice) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const int family = GetParam() == SIMK_ID_GEN9    ? 9
                       : GetParam() == SIMK_ID_GEN10 ? 10
                       : GetParam() == SIMK_ID_GEN11 ? 11
                                                     : 12;
    const GLint limit = family < 12 ? 4 : 8;
    for (GLenum pname : {GL_MAX_SAMPLES, GL_MAX_COLOR_TEXTURE_SAMPLES, GL_MAX_DEPTH_TEXTURE_SAMPLES,
                         GL_MAX_INTEGER_SAMPLES}) {
        GLint value = -1;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", pname, &value);
        EXPECT_EQ(value, limit) << std::hex << pname;
    }
    const GLenum formats[] = {GL_RGBA8,   GL_RGBA16F, GL_RG32F,    GL_RGBA16UI,
                              GL_RGBA32F, GL_RGB32F,  GL_RGBA32UI, GL_RGBA32I};
    const std::vector<GLint> expected =
        limit == 8 ? std::vector<GLint>{8, 4, 2, 1} : std::vector<GLint>{4, 2, 1};
    for (GLenum internal : formats) {
        SCOPED_TRACE(std::to_string(internal));
        GLint count = -1;
        Gl<void(GLenum, GLenum, GLenum, GLsizei, GLint*)>("glGetInternalformativ",
                                                          GLenum{GL_RENDERBUFFER}, internal,
                                                          GLenum{GL_NUM_SAMPLE_COUNTS}, 1, &count);
        GLint counts[4] = {-1, -1, -1, -1};
        Gl<void(GLenum, GLenum, GLenum, GLsizei, GLint*)>(
            "glGetInternalformativ", GLenum{GL_RENDERBUFFER}, internal, GLenum{GL_SAMPLES}, 4,
            counts);
        EXPECT_EQ(count, static_cast<GLint>(expected.size()));
        EXPECT_EQ(std::vector<GLint>(counts, counts + expected.size()), expected);
        EXPECT_EQ(LargestSamples(internal, GL_TEXTURE_2D_MULTISAMPLE), limit);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        for (int n : {2, 4, 8}) {
            SCOPED_TRACE(std::to_string(n) + " samples");
            const GLuint framebuffer = WithRenderbuffer(Renderbuffer(internal, n));
            if (n > limit) {
                EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
                continue;
            }
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            // The storage is there: a clear and a resolve run.
            const GLuint single = WithRenderbuffer(Renderbuffer(internal, 0));
            BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            Clear(GL_COLOR_BUFFER_BIT);
            BindFramebuffer(GL_DRAW_FRAMEBUFFER, single);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        }
        WithMultisampleTexture(MultisampleTexture(internal, limit));
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    }
}

// GL resolves integer data to a single sample's value: each sample of an
// integer buffer (a renderbuffer, or a multisample texture, which the
// three-channel 32-bit formats need: their renderbuffers are refused) is
// drawn with its own value (through the sample mask), and every resolved
// pixel must hold all four channels of one of them, never an average
// (which for these values is none of them).
TEST_P(BlitLoaderTest, IntegerSamplesResolveToOneSamplesValue) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const struct {
        GLenum internal;
        bool isSigned;
        int channels;
    } formats[] = {
        {GL_RGBA8UI, false, 4}, {GL_RGBA16UI, false, 4}, {GL_RGBA32UI, false, 4},
        {GL_RGBA8I, true, 4},   {GL_RGBA16I, true, 4},   {GL_RGBA32I, true, 4},
        {GL_RG8UI, false, 2},   {GL_R16I, true, 1},      {GL_RGB10_A2UI, false, 4},
        {GL_RGB32UI, false, 3}, {GL_RGB32I, true, 3},    {GL_RGB16UI, false, 3},
    };
    // The value of sample s, in range for every format above (RGB10_A2UI's
    // alpha holds 0-3).
    auto value = [](int s, bool isSigned) {
        std::array<int32_t, 4> v = {5 + 30 * s, 200 - 25 * s, 1 + 3 * s, s % 4};
        if (isSigned) v[0] = 15 * s - 55, v[1] = 100 - 25 * s, v[2] = -v[2];
        return v;
    };
    for (bool isSigned : {false, true}) {
        GLuint program = 0;
        const std::string type = isSigned ? "ivec4" : "uvec4";
        ASSERT_NO_FATAL_FAILURE(loader_programs::UseProgram(
            {{GL_VERTEX_SHADER, "#version 130\nvoid main() { gl_Position = gl_Vertex; }\n"},
             {GL_FRAGMENT_SHADER, "#version 130\nuniform " + type + " v;\nout " + type +
                                      " c;\nvoid main() { c = v; }\n"}},
            &program));
        const GLint at = Gl<GLint(GLuint, const char*)>("glGetUniformLocation", program, "v");
        for (const auto& f : formats) {
            if (f.isSigned != isSigned) continue;
            for (const GLenum kind : {GLenum{GL_RENDERBUFFER}, GLenum{GL_TEXTURE_2D_MULTISAMPLE}}) {
                for (int n : {2, 4, 8}) {
                    if (n > LargestSamples(f.internal, kind)) continue;  // checked below
                    SCOPED_TRACE(std::to_string(f.internal) + ", " + std::to_string(n) +
                                 (kind == GL_RENDERBUFFER ? " samples" : " samples, texture"));
                    const GLuint samples =
                        kind == GL_RENDERBUFFER
                            ? WithRenderbuffer(Renderbuffer(f.internal, n))
                            : WithMultisampleTexture(MultisampleTexture(f.internal, n));
                    ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kW, kH);
                    Gl<void(GLenum)>("glEnable", GLenum{GL_SAMPLE_MASK});
                    for (int s = 0; s < n; ++s) {
                        const std::array<int32_t, 4> v = value(s, isSigned);
                        Gl<void(GLuint, GLbitfield)>("glSampleMaski", 0u, GLbitfield{1u << s});
                        if (isSigned)
                            Gl<void(GLint, GLint, GLint, GLint, GLint)>("glUniform4i", at, v[0],
                                                                        v[1], v[2], v[3]);
                        else
                            Gl<void(GLint, GLuint, GLuint, GLuint, GLuint)>(
                                "glUniform4ui", at, GLuint(v[0]), GLuint(v[1]), GLuint(v[2]),
                                GLuint(v[3]));
                        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf", -1.0f, -1.0f, 1.0f,
                                                                     1.0f);
                    }
                    Gl<void(GLuint, GLbitfield)>("glSampleMaski", 0u, GLbitfield{~0u});
                    Gl<void(GLenum)>("glDisable", GLenum{GL_SAMPLE_MASK});
                    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                    const GLuint single =
                        kind == GL_RENDERBUFFER
                            ? WithRenderbuffer(Renderbuffer(f.internal, 0))
                            : WithTexture(Texture(
                                  f.internal, f.channels == 3 ? GL_RGB_INTEGER : GL_RGBA_INTEGER,
                                  isSigned ? GL_INT : GL_UNSIGNED_INT, nullptr));
                    ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                    BindFramebuffer(GL_READ_FRAMEBUFFER, samples);
                    ASSERT_EQ(
                        Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_READ_FRAMEBUFFER}),
                        static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                    Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                    BindFramebuffer(GL_READ_FRAMEBUFFER, single);
                    std::vector<int32_t> out(4 * kW * kH, -999);
                    ReadPixels(0, 0, kW, kH, GL_RGBA_INTEGER, isSigned ? GL_INT : GL_UNSIGNED_INT,
                               out.data());
                    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                    int wrong = 0;
                    for (int p = 0; p < kW * kH; ++p) {
                        bool one = false;
                        for (int s = 0; s < n && !one; ++s) {
                            std::array<int32_t, 4> v = value(s, isSigned);
                            for (int c = f.channels; c < 3; ++c) v[c] = 0;
                            if (f.channels < 4) v[3] = 1;
                            one = std::equal(v.begin(), v.end(), &out[4 * p]);
                        }
                        wrong += one ? 0 : 1;
                    }
                    EXPECT_EQ(wrong, 0) << "first pixel " << out[0] << " " << out[1] << " "
                                        << out[2] << " " << out[3];
                }
            }
        }
        Gl<void(GLuint)>("glUseProgram", 0u);
    }
}

// A cleared multisampled colour buffer of 2, 4 and 8 samples resolves to
// its clear colour, whether the clear is fast (0/1 channels) or drawn, and
// a scissored clear over it to its own colour inside the scissor.
TEST_P(BlitLoaderTest, ClearedSamplesResolveToTheClearColor) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const ColorFormat& f = kColorFormats[0];
    const struct {
        float r, g, b, a;
        uint32_t word;
    } colors[] = {
        {1, 0, 1, 1, 0xFFFF00FF}, {0, 1, 0, 0, 0x0000FF00}, {0.2f, 0.4f, 0.6f, 0.8f, 0xCC996633}};
    for (int samples : SampleCountsUpToTheLimit()) {
        for (const auto& c : colors) {
            SCOPED_TRACE(std::to_string(samples) + " samples, clear " + std::to_string(c.word));
            const GLuint multi = WithRenderbuffer(Renderbuffer(f.internal, samples));
            ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            ClearColor(c.r, c.g, c.b, c.a);
            Clear(GL_COLOR_BUFFER_BIT);
            Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", 3, 2, 8, 4);
            ClearColor(0.4f, 0.2f, 1.0f, 0.6f);
            Clear(GL_COLOR_BUFFER_BIT);
            Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
            std::vector<uint32_t> want(kW * kH, c.word);
            for (int y = 2; y < 6; ++y)
                for (int x = 3; x < 11; ++x) want[size_t(y) * kW + x] = 0x99FF3366;
            const std::vector<uint32_t> fill(kW * kH, 0x55AA55AA);
            const GLuint to = WithTexture(Texture(f.internal, f.format, f.type, fill.data()));
            BindFramebuffer(GL_READ_FRAMEBUFFER, multi);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            BindFramebuffer(GL_READ_FRAMEBUFFER, to);
            std::vector<uint32_t> got(kW * kH);
            ReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
            EXPECT_TRUE(SameWords(got, want, kW));
            ExpectBatchesRan();
        }
    }
}

// The GL checks of a colour blit: no read buffer skips colour silently (the
// depth still goes); the integer kinds must match; a refused blit draws
// nothing.
TEST_P(BlitLoaderTest, ColorKindRulesAndNoReadBuffer) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const ColorFormat* rgba8 = &kColorFormats[0];
    const struct {
        GLenum from, to, error;
    } cases[] = {
        {GL_RGBA8I, GL_RGBA8UI, GL_INVALID_OPERATION},
        {GL_RGBA8UI, GL_RGBA8I, GL_INVALID_OPERATION},
        {GL_RGBA8, GL_RGBA8I, GL_INVALID_OPERATION},
        {GL_RGBA8I, GL_RGBA8, GL_INVALID_OPERATION},
        {GL_RGBA32F, GL_RGBA8UI, GL_INVALID_OPERATION},
        {GL_RGBA8I, GL_RGBA16I, GL_NO_ERROR},
        {GL_RGBA8UI, GL_RGBA32UI, GL_NO_ERROR},
        {GL_RGBA8, GL_RGBA32F, GL_NO_ERROR},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
        const ColorFormat& a = *FormatOf(c.from);
        const ColorFormat& b = *FormatOf(c.to);
        const GLuint from = WithTexture(Texture(a.internal, a.format, a.type, Texels(a, 5).data()));
        const GLuint to = WithTexture(Texture(b.internal, b.format, b.type, Texels(b, 6).data()));
        const std::vector<uint8_t> before = ReadColor(b);
        BindFramebuffer(GL_READ_FRAMEBUFFER, from);
        Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        EXPECT_EQ(Error(), c.error);
        BindFramebuffer(GL_READ_FRAMEBUFFER, to);
        if (c.error != GL_NO_ERROR) {
            EXPECT_TRUE(SameImage(ReadColor(b), before, PixelBytes(b)));
        }
    }
    // No read buffer: colour is skipped without an error, depth is blitted.
    const GLuint from =
        WithTexture(Texture(rgba8->internal, rgba8->format, rgba8->type, Texels(*rgba8, 7).data()));
    Attach(Renderbuffer(GL_DEPTH_COMPONENT24, 0), GL_DEPTH_ATTACHMENT);
    Gl<void(GLdouble)>("glClearDepth", 0.25);
    Clear(GL_DEPTH_BUFFER_BIT);
    ReadBuffer(GL_NONE);
    const GLuint to =
        WithTexture(Texture(rgba8->internal, rgba8->format, rgba8->type, Texels(*rgba8, 8).data()));
    Attach(Renderbuffer(GL_DEPTH_COMPONENT24, 0), GL_DEPTH_ATTACHMENT);
    Gl<void(GLdouble)>("glClearDepth", 1.0);
    Clear(GL_DEPTH_BUFFER_BIT);
    const std::vector<uint8_t> before = ReadColor(*rgba8);
    BindFramebuffer(GL_READ_FRAMEBUFFER, from);
    Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    BindFramebuffer(GL_READ_FRAMEBUFFER, to);
    EXPECT_TRUE(SameImage(ReadColor(*rgba8), before, 4));
    std::vector<float> depth(kW * kH, -1.0f);
    ReadPixels(0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
    for (float d : depth) EXPECT_NEAR(d, 0.25, 1e-6);
}

// OpenGL ES: a blit whose draw buffer is its read buffer is refused, as are
// a multisampled draw buffer and a multisampled read buffer into a format
// of other channel sizes; a refused blit draws nothing.
TEST_P(BlitLoaderTest, EsBlitRules) {
    ASSERT_NO_FATAL_FAILURE(Start(kApiEs));
    const ColorFormat& f = kColorFormats[0];
    const std::vector<uint8_t> texels = Texels(f, 9);
    const GLuint self = WithTexture(Texture(f.internal, f.format, f.type, texels.data()));
    Blit(0, 0, 4, 4, 8, 4, 12, 8, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_TRUE(SameImage(ReadColor(f), texels, 4));
    // A 4-sample RGBA8 buffer, cleared (a blit into it is refused here).
    const GLuint samples = WithRenderbuffer(Renderbuffer(GL_RGBA8, 4));
    ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    ClearColor(0.2f, 0.4f, 0.6f, 0.8f);
    Clear(GL_COLOR_BUFFER_BIT);
    BindFramebuffer(GL_READ_FRAMEBUFFER, self);
    BindFramebuffer(GL_DRAW_FRAMEBUFFER, samples);
    Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    const ColorFormat& other = *FormatOf(GL_RGB10_A2);  // other channel sizes
    const GLuint refused =
        WithTexture(Texture(other.internal, other.format, other.type, Texels(other, 10).data()));
    const std::vector<uint8_t> kept = ReadColor(other);
    BindFramebuffer(GL_READ_FRAMEBUFFER, samples);
    Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    BindFramebuffer(GL_READ_FRAMEBUFFER, refused);
    EXPECT_TRUE(SameImage(ReadColor(other), kept, 4));
}

// A multisampled window draws its colour buffers through one multisample
// buffer: a change of glDrawBuffer resolves what was drawn into the old
// buffer and brings the new buffer's pixels into the multisample buffer, so
// each buffer keeps every draw made into it, a scissored one over what it
// held before. The same draw buffer set again changes nothing.
TEST_P(BlitLoaderTest, MultisampledWindowBuffersKeepTheirDrawsAcrossDrawBufferChanges) {
    ASSERT_NO_FATAL_FAILURE(Start(kApiGl, 4));
    const uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000,
                   kYellow = 0xFF00FFFF;
    struct Box {
        int x, y, w, h;
    };
    const Box backBox{2, 3, 9, 5}, frontBox{14, 10, 11, 13};
    auto draw = [](GLenum buffer, float r, float g, float b, const Box* box) {
        DrawBuffer(buffer);
        if (box != nullptr) {
            Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", box->x, box->y, box->w, box->h);
        }
        ClearColor(r, g, b, 1);
        Clear(GL_COLOR_BUFFER_BIT);
        Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
    };
    BindFramebuffer(GL_FRAMEBUFFER, 0);
    draw(GL_BACK, 1, 0, 0, nullptr);
    draw(GL_FRONT, 0, 1, 0, nullptr);
    draw(GL_BACK, 1, 1, 0, &backBox);
    draw(GL_FRONT, 0, 0, 1, &frontBox);
    DrawBuffer(GL_FRONT);
    DrawBuffer(GL_BACK);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (const auto& [buffer, clear, boxColour, box] :
         {std::tuple{GLenum{GL_FRONT}, kGreen, kBlue, frontBox},
          std::tuple{GLenum{GL_BACK}, kRed, kYellow, backBox}}) {
        SCOPED_TRACE(buffer);
        ReadBuffer(buffer);
        std::vector<uint32_t> window(32 * 32);
        ReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        std::vector<uint32_t> want(32 * 32, clear);
        for (int y = box.y; y < box.y + box.h; ++y)
            for (int x = box.x; x < box.x + box.w; ++x) want[size_t(y) * 32 + x] = boxColour;
        EXPECT_TRUE(SameWords(window, want, 32));
    }
}

// Every colour point of the default framebuffer is GL_FRAMEBUFFER_DEFAULT,
// also the right-eye buffers a window without stereo lacks; its depth and
// stencil points are GL_FRAMEBUFFER_DEFAULT when the config has those bits.
TEST_P(BlitLoaderTest, DefaultFramebufferPointsAreTheWindows) {
    ASSERT_NO_FATAL_FAILURE(Start());
    BindFramebuffer(GL_FRAMEBUFFER, 0);
    for (GLenum point : {GL_FRONT_LEFT, GL_BACK_LEFT, GL_FRONT_RIGHT, GL_BACK_RIGHT, GL_DEPTH,
                         GL_STENCIL}) {
        for (GLenum target : {GL_FRAMEBUFFER, GL_READ_FRAMEBUFFER, GL_DRAW_FRAMEBUFFER}) {
            SCOPED_TRACE(std::to_string(point) + ", target " + std::to_string(target));
            GLint type = -1;
            Gl<void(GLenum, GLenum, GLenum, GLint*)>(
                "glGetFramebufferAttachmentParameteriv", target, point,
                GLenum{GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE}, &type);
            EXPECT_EQ(type, GL_FRAMEBUFFER_DEFAULT);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
}

// The window's buffers: glReadPixels and a blit out of the window read the
// buffer glReadBuffer chose (front, back; none reads nothing and blits no
// colour), and a blit into the window writes the buffers glDrawBuffer chose,
// upright. The window is 32 x 32; its rectangles are 16 x 8.
TEST_P(BlitLoaderTest, WindowFrontBackAndNoBuffer) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const ColorFormat& f = kColorFormats[0];
    auto fillWindow = [](GLenum buffer, float r, float g, float b) {
        BindFramebuffer(GL_FRAMEBUFFER, 0);
        DrawBuffer(buffer);
        ClearColor(r, g, b, 1);
        Clear(GL_COLOR_BUFFER_BIT);
    };
    const uint32_t kRed = 0xFF0000FF, kGreen = 0xFF00FF00, kBlue = 0xFFFF0000;
    fillWindow(GL_BACK, 1, 0, 0);
    fillWindow(GL_FRONT, 0, 1, 0);
    const struct {
        GLenum buffer;
        uint32_t window;  // 0: glReadPixels refuses
    } reads[] = {{GL_FRONT, kGreen}, {GL_BACK, kRed}, {GL_NONE, 0}};
    for (const auto& c : reads) {
        SCOPED_TRACE(c.buffer);
        BindFramebuffer(GL_FRAMEBUFFER, 0);
        ReadBuffer(c.buffer);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        uint32_t pixel = 0x12345678;
        ReadPixels(5, 6, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, &pixel);
        EXPECT_EQ(Error(), c.window != 0 ? static_cast<GLenum>(GL_NO_ERROR)
                                         : static_cast<GLenum>(GL_INVALID_OPERATION));
        EXPECT_EQ(pixel, c.window != 0 ? c.window : 0x12345678u);
        const std::vector<uint32_t> blue(kW * kH, kBlue);
        const GLuint to = WithTexture(Texture(f.internal, f.format, f.type, blue.data()));
        BindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        Blit(4, 4, 4 + kW, 4 + kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        BindFramebuffer(GL_READ_FRAMEBUFFER, to);
        std::vector<uint32_t> got(kW * kH);
        ReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
        EXPECT_TRUE(
            SameWords(got, std::vector<uint32_t>(kW * kH, c.window != 0 ? c.window : kBlue), kW));
    }
    // Into the window: a pattern lands upright in the chosen buffer, at
    // (3, 5), and the other buffer keeps its colour.
    const std::vector<uint8_t> texels = Texels(f, 12);
    const GLuint from = WithTexture(Texture(f.internal, f.format, f.type, texels.data()));
    const struct {
        GLenum buffer;
        bool front, back;
    } draws[] = {{GL_FRONT, true, false},
                 {GL_BACK, false, true},
                 {GL_NONE, false, false},
                 {GL_FRONT_AND_BACK, true, true}};
    for (const auto& c : draws) {
        SCOPED_TRACE(c.buffer);
        fillWindow(GL_BACK, 1, 0, 0);
        fillWindow(GL_FRONT, 0, 1, 0);
        DrawBuffer(c.buffer);
        BindFramebuffer(GL_READ_FRAMEBUFFER, from);
        Blit(0, 0, kW, kH, 3, 5, 3 + kW, 5 + kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        BindFramebuffer(GL_FRAMEBUFFER, 0);
        for (const auto& [buffer, written, clear] : {std::tuple{GLenum{GL_FRONT}, c.front, kGreen},
                                                     std::tuple{GLenum{GL_BACK}, c.back, kRed}}) {
            SCOPED_TRACE(buffer);
            ReadBuffer(buffer);
            std::vector<uint32_t> window(32 * 32);
            ReadPixels(0, 0, 32, 32, GL_RGBA, GL_UNSIGNED_BYTE, window.data());
            std::vector<uint32_t> want(32 * 32, clear);
            if (written)
                for (int y = 0; y < kH; ++y)
                    std::memcpy(&want[(size_t(y) + 5) * 32 + 3], &texels[size_t(y) * kW * 4],
                                kW * 4);
            EXPECT_TRUE(SameWords(window, want, 32));
        }
    }
}

// Depth and stencil formats, each blitted between single-sample buffers
// (as is, and mirrored) and through multisampled buffers and back: the
// values read back are those of the source, placed as GL places them.
struct DepthStencilFormat {
    const char* name;
    GLenum internal;
    int depthBits, stencilBits;
};
const DepthStencilFormat kDepthStencilFormats[] = {
    {"DEPTH_COMPONENT16", GL_DEPTH_COMPONENT16, 16, 0},
    {"DEPTH_COMPONENT24", GL_DEPTH_COMPONENT24, 24, 0},
    {"DEPTH_COMPONENT32F", GL_DEPTH_COMPONENT32F, 32, 0},
    {"DEPTH24_STENCIL8", GL_DEPTH24_STENCIL8, 24, 8},
    {"DEPTH32F_STENCIL8", GL_DEPTH32F_STENCIL8, 32, 8},
    {"STENCIL_INDEX8", GL_STENCIL_INDEX8, 0, 8},
};

TEST_P(BlitLoaderTest, DepthAndStencilWithAndWithoutSamples) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto quadrant = [](int x, int y) { return (x >= kW / 2 ? 1 : 0) + (y >= kH / 2 ? 2 : 0); };
    for (const DepthStencilFormat& f : kDepthStencilFormats) {
        SCOPED_TRACE(f.name);
        const GLenum point = f.depthBits == 0     ? GL_STENCIL_ATTACHMENT
                             : f.stencilBits == 0 ? GL_DEPTH_ATTACHMENT
                                                  : GL_DEPTH_STENCIL_ATTACHMENT;
        const GLbitfield mask = (f.depthBits != 0 ? GL_DEPTH_BUFFER_BIT : 0u) |
                                (f.stencilBits != 0 ? GL_STENCIL_BUFFER_BIT : 0u);
        auto buffer = [&](int samples) {
            const GLuint name = WithRenderbuffer(Renderbuffer(f.internal, samples), point);
            EXPECT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            Gl<void(GLdouble)>("glClearDepth", 1.0);
            Gl<void(GLint)>("glClearStencil", 0);
            Clear(mask);
            return name;
        };
        // The bound framebuffer's buffers cleared quadrant by quadrant.
        auto paint = [&] { ClearQuadrants(mask); };
        const GLuint source = buffer(0);
        paint();
        // The depth and stencil a framebuffer reads back, against the
        // quadrants seen through `mirror`.
        auto expect = [&](GLuint framebuffer, bool mirror) {
            BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            const double step = f.depthBits == 16   ? 1.0 / 65535
                                : f.depthBits == 24 ? 1.0 / 16777215
                                                    : 1e-7;
            int wrong = 0;
            std::string first;
            auto check = [&](bool same, int x, int y, const char* what, double got, double want) {
                if (same || wrong++ != 0) return;
                first = std::string(what) + " at (" + std::to_string(x) + ", " + std::to_string(y) +
                        "): " + std::to_string(got) + " instead of " + std::to_string(want);
            };
            if (f.depthBits != 0) {
                std::vector<float> depth(kW * kH, -1.0f);
                ReadPixels(0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        const int q = mirror ? quadrant(kW - 1 - x, kH - 1 - y) : quadrant(x, y);
                        const double got = depth[size_t(y) * kW + x];
                        check(std::fabs(got - kDepths[q]) <= 1.5 * step, x, y, "depth", got,
                              kDepths[q]);
                    }
            }
            if (f.stencilBits != 0) {
                std::vector<uint8_t> stencil(kW * kH, 0xEE);
                Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                ReadPixels(0, 0, kW, kH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
                for (int y = 0; y < kH; ++y)
                    for (int x = 0; x < kW; ++x) {
                        const int q = mirror ? quadrant(kW - 1 - x, kH - 1 - y) : quadrant(x, y);
                        const int got = stencil[size_t(y) * kW + x];
                        check(got == kStencils[q], x, y, "stencil", got, kStencils[q]);
                    }
            }
            EXPECT_EQ(wrong, 0) << first;
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        };
        ASSERT_NO_FATAL_FAILURE(expect(source, false));
        {
            SCOPED_TRACE("single-sampled");
            const GLuint copy = buffer(0);
            BindFramebuffer(GL_READ_FRAMEBUFFER, source);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, mask, GL_NEAREST);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            expect(copy, false);
            const GLuint mirrored = buffer(0);
            BindFramebuffer(GL_READ_FRAMEBUFFER, source);
            Blit(kW, kH, 0, 0, 0, 0, kW, kH, mask, GL_NEAREST);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            expect(mirrored, true);
        }
        // Through 2, 4 and 8 samples and back. Single-sampled into
        // multisampled gives every sample the source pixel's value, between
        // two multisampled buffers of one count each sample is copied, and
        // multisampled into single-sampled turns the samples of a pixel into
        // one value: where they are equal, that value. Buffers cleared with
        // samples resolve to the values cleared.
        for (int n : SampleCountsUpToTheLimit()) {
            SCOPED_TRACE(std::to_string(n) + " samples");
            const GLuint samples = buffer(n);
            BindFramebuffer(GL_READ_FRAMEBUFFER, source);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, mask, GL_NEAREST);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            const GLuint copied = buffer(n);
            BindFramebuffer(GL_READ_FRAMEBUFFER, samples);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, mask, GL_NEAREST);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            const GLuint back = buffer(0);
            BindFramebuffer(GL_READ_FRAMEBUFFER, copied);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, mask, GL_NEAREST);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            {
                SCOPED_TRACE("blitted in and out");
                expect(back, false);
            }
            const GLuint cleared = buffer(n);
            paint();
            const GLuint resolved = buffer(0);
            BindFramebuffer(GL_READ_FRAMEBUFFER, cleared);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, mask, GL_NEAREST);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            {
                SCOPED_TRACE("cleared with samples");
                expect(resolved, false);
            }
        }
        ExpectBatchesRan();
    }
}

// Multisampled depth whose samples differ: a triangle at window depth 0.25
// drawn over a depth of 1 leaves the pixels along its long edge with
// samples of both depths. Between two buffers of one sample count GL
// copies each sample, so a quad at depth 0.5 tested GL_LESS against either
// buffer passes at the same samples and the two resolved colours agree
// pixel by pixel. Into a single-sampled buffer the samples of a pixel
// become one value: 0.25 where the quad passed at no sample, 1 where it
// passed at every sample, one of the two elsewhere.
TEST_P(BlitLoaderTest, DepthSamplesThatDifferAreCopiedOneByOne) {
    ASSERT_NO_FATAL_FAILURE(Start());
    auto vertex = [](float x, float y, float z) {
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", x, y, z);
    };
    auto colorBuffer = [&](int samples) {
        const GLuint name = Renderbuffer(GL_RGBA8, samples);
        Attach(name, GL_COLOR_ATTACHMENT0);
        return name;
    };
    for (const DepthStencilFormat& f : kDepthStencilFormats) {
        if (f.depthBits == 0) continue;
        const GLenum point = f.stencilBits == 0 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT;
        const double step = f.depthBits == 16   ? 1.0 / 65535
                            : f.depthBits == 24 ? 1.0 / 16777215
                                                : 1e-7;
        for (int n : SampleCountsUpToTheLimit()) {
            SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(n) + " samples");
            auto buffers = [&] {
                const GLuint name = WithRenderbuffer(Renderbuffer(f.internal, n), point);
                colorBuffer(n);
                EXPECT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                ClearColor(0, 0, 0, 0);
                Gl<void(GLdouble)>("glClearDepth", 1.0);
                Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                return name;
            };
            const GLuint drawn = buffers();
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kW, kH);
            Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
            Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
            Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
            vertex(-1, -1, -0.5f);
            vertex(1, -1, -0.5f);
            vertex(-1, 1, -0.5f);
            Gl<void()>("glEnd");
            const GLuint copied = buffers();
            BindFramebuffer(GL_READ_FRAMEBUFFER, drawn);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            // The red channel, resolved, of a white quad at depth 0.5 drawn
            // over black into the framebuffer, its depth kept.
            const GLuint resolved = WithRenderbuffer(Renderbuffer(GL_RGBA8, 0));
            auto passed = [&](GLuint framebuffer) {
                BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
                Clear(GL_COLOR_BUFFER_BIT);
                Gl<void(GLboolean)>("glDepthMask", GLboolean{GL_FALSE});
                Gl<void(GLfloat, GLfloat, GLfloat)>("glColor3f", 1.0f, 1.0f, 1.0f);
                Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
                vertex(-1, -1, 0);
                vertex(1, -1, 0);
                vertex(1, 1, 0);
                vertex(-1, 1, 0);
                Gl<void()>("glEnd");
                Gl<void(GLboolean)>("glDepthMask", GLboolean{GL_TRUE});
                BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
                BindFramebuffer(GL_DRAW_FRAMEBUFFER, resolved);
                Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                BindFramebuffer(GL_FRAMEBUFFER, resolved);
                std::vector<uint8_t> rgba(kW * kH * 4, 0xEE);
                ReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
                std::vector<int> red(kW * kH);
                for (size_t i = 0; i < red.size(); ++i) red[i] = rgba[4 * i];
                return red;
            };
            const std::vector<int> fromDrawn = passed(drawn);
            const std::vector<int> fromCopied = passed(copied);
            Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_TEST});
            EXPECT_EQ(fromCopied, fromDrawn);
            const auto mixed = std::count_if(fromDrawn.begin(), fromDrawn.end(),
                                             [](int r) { return r != 0 && r != 255; });
            EXPECT_GT(mixed, 0) << "no pixel has samples of both depths";
            EXPECT_GT(std::count(fromDrawn.begin(), fromDrawn.end(), 0), 0);
            EXPECT_GT(std::count(fromDrawn.begin(), fromDrawn.end(), 255), 0);
            const GLuint single = WithRenderbuffer(Renderbuffer(f.internal, 0), point);
            BindFramebuffer(GL_READ_FRAMEBUFFER, drawn);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
            EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            BindFramebuffer(GL_READ_FRAMEBUFFER, single);
            std::vector<float> depth(kW * kH, -1.0f);
            ReadPixels(0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
            int wrong = 0;
            std::string first;
            for (size_t i = 0; i < depth.size(); ++i) {
                const bool low = std::fabs(depth[i] - 0.25) <= 1.5 * step;
                const bool high = std::fabs(depth[i] - 1.0) <= 1.5 * step;
                const bool ok = fromDrawn[i] == 0 ? low : fromDrawn[i] == 255 ? high : low || high;
                if (!ok && wrong++ == 0)
                    first = "pixel " + std::to_string(i) + ": " + std::to_string(depth[i]) +
                            " where the quad's red is " + std::to_string(fromDrawn[i]);
            }
            EXPECT_EQ(wrong, 0) << first;
            ExpectBatchesRan();
        }
    }
}

// A texture fast-cleared (to 0 or 1 in every channel) keeps the pending
// clear in its auxiliary surface: a blit into it writes through that
// surface, so the destination read back holds the blitted colour (not the
// clear resolved over it), and a blit out of it reads the clear colour.
// From a texture or a renderbuffer cleared to 1 into a texture or a
// renderbuffer cleared to 0.
TEST_P(BlitLoaderTest, FastClearedTexturesBlitTheirTexels) {
    ASSERT_NO_FATAL_FAILURE(Start());
    for (const bool fromTexture : {false, true}) {
        for (const bool toTexture : {false, true}) {
            SCOPED_TRACE(std::string(fromTexture ? "texture" : "renderbuffer") + " to " +
                         (toTexture ? "texture" : "renderbuffer"));
            const auto side = [&](bool texture) {
                return texture ? WithTexture(Texture(GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, nullptr))
                               : WithRenderbuffer(Renderbuffer(GL_RGBA8, 0));
            };
            const GLuint source = side(fromTexture);
            ASSERT_EQ(Status(), GLenum{GL_FRAMEBUFFER_COMPLETE});
            ClearColor(1, 1, 1, 1);
            Clear(GL_COLOR_BUFFER_BIT);
            const GLuint destination = side(toTexture);
            ASSERT_EQ(Status(), GLenum{GL_FRAMEBUFFER_COMPLETE});
            ClearColor(0, 0, 0, 0);
            Clear(GL_COLOR_BUFFER_BIT);
            BindFramebuffer(GL_READ_FRAMEBUFFER, source);
            BindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
            Blit(0, 0, kW / 2, kH, 0, 0, kW / 2, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
            BindFramebuffer(GL_READ_FRAMEBUFFER, destination);
            std::vector<uint8_t> out(4 * kW * kH, 0xEE);
            ReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
            ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
            int wrong = 0;
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x) {
                    const uint8_t want = x < kW / 2 ? 255 : 0;
                    const uint8_t* p = &out[4 * (size_t(y) * kW + size_t(x))];
                    if ((p[0] != want || p[1] != want || p[2] != want || p[3] != want) &&
                        ++wrong <= 3)
                        ADD_FAILURE()
                            << "pixel " << x << ", " << y << ": " << int(p[0]) << " " << int(p[1])
                            << " " << int(p[2]) << " " << int(p[3]) << ", want " << int(want);
                }
            EXPECT_EQ(wrong, 0);
            ExpectBatchesRan();
        }
    }
}

// Between textures and renderbuffers, single-sampled or of four samples,
// GL_FRAMEBUFFER_SRGB decides the sRGB conversions of a blit: off, the
// bytes are copied as stored; on, an sRGB source is decoded to linear and
// an sRGB destination encodes (GL 4.5, 18.3.1). A renderbuffer source is
// filled, and a multisampled destination read, through blits with the
// encoding off, which copy the stored bytes (the samples are equal).
TEST_P(BlitLoaderTest, SrgbSidesConvertOnlyWhileFramebufferSrgbIsOn) {
    ASSERT_NO_FATAL_FAILURE(Start());
    const auto decode = [](double c) {
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const auto encode = [](double c) {
        return c <= 0.0031308 ? 12.92 * c : 1.055 * std::pow(c, 1 / 2.4) - 0.055;
    };
    const uint8_t stored = 188, alpha = 100;
    std::vector<uint8_t> texels(4 * kW * kH);
    for (size_t i = 0; i < texels.size(); i += 4) {
        texels[i] = texels[i + 1] = texels[i + 2] = stored;
        texels[i + 3] = alpha;
    }
    // -1: a texture; else a renderbuffer of that many samples.
    const struct {
        int source, destination;
    } sides[] = {{-1, -1}, {-1, 0}, {-1, 4}, {4, -1}, {0, -1}};
    const auto name = [](int side) {
        return side < 0 ? std::string("texture") : std::to_string(side) + "-sample renderbuffer";
    };
    const auto copy = [&](GLuint from, GLuint to) {
        BindFramebuffer(GL_READ_FRAMEBUFFER, from);
        BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        Blit(0, 0, kW, kH, 0, 0, kW, kH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    for (const auto& side : sides) {
        for (const bool srgbSource : {false, true}) {
            for (const bool enabled : {false, true}) {
                SCOPED_TRACE(name(side.source) + " to " + name(side.destination) + ", " +
                             (srgbSource ? "sRGB to linear" : "linear to sRGB") +
                             (enabled ? ", encoding on" : ", encoding off"));
                const GLenum from = srgbSource ? GL_SRGB8_ALPHA8 : GL_RGBA8;
                const GLenum to = srgbSource ? GL_RGBA8 : GL_SRGB8_ALPHA8;
                Gl<void(GLenum)>("glDisable", GLenum{GL_FRAMEBUFFER_SRGB});
                GLuint source =
                    WithTexture(Texture(from, GL_RGBA, GL_UNSIGNED_BYTE, texels.data()));
                ASSERT_EQ(Status(), GLenum{GL_FRAMEBUFFER_COMPLETE});
                if (side.source >= 0) {
                    const GLuint filled = WithRenderbuffer(Renderbuffer(from, side.source));
                    ASSERT_EQ(Status(), GLenum{GL_FRAMEBUFFER_COMPLETE});
                    copy(source, filled);
                    source = filled;
                }
                const GLuint destination =
                    side.destination < 0
                        ? WithTexture(Texture(to, GL_RGBA, GL_UNSIGNED_BYTE, nullptr))
                        : WithRenderbuffer(Renderbuffer(to, side.destination));
                ASSERT_EQ(Status(), GLenum{GL_FRAMEBUFFER_COMPLETE});
                Gl<void(GLenum)>(enabled ? "glEnable" : "glDisable", GLenum{GL_FRAMEBUFFER_SRGB});
                copy(source, destination);
                Gl<void(GLenum)>("glDisable", GLenum{GL_FRAMEBUFFER_SRGB});
                GLuint read = destination;
                if (side.destination > 0) {
                    read = WithTexture(Texture(to, GL_RGBA, GL_UNSIGNED_BYTE, nullptr));
                    ASSERT_EQ(Status(), GLenum{GL_FRAMEBUFFER_COMPLETE});
                    copy(destination, read);
                }
                BindFramebuffer(GL_READ_FRAMEBUFFER, read);
                std::vector<uint8_t> out(4 * kW * kH, 0xEE);
                ReadPixels(0, 0, kW, kH, GL_RGBA, GL_UNSIGNED_BYTE, out.data());
                ASSERT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
                const double c = stored / 255.0;
                const double converted = !enabled ? c : srgbSource ? decode(c) : encode(c);
                const int want = static_cast<int>(std::lround(converted * 255));
                int wrong = 0;
                for (size_t i = 0; i < out.size(); i += 4) {
                    bool near = std::abs(out[i + 3] - alpha) <= 1;
                    for (size_t k = 0; k < 3; ++k) near = near && std::abs(out[i + k] - want) <= 1;
                    if (!near && ++wrong <= 2)
                        ADD_FAILURE() << "pixel " << i / 4 << ": " << int(out[i]) << " "
                                      << int(out[i + 3]) << ", want " << want << " " << int(alpha);
                }
                EXPECT_EQ(wrong, 0);
                ExpectBatchesRan();
            }
        }
    }
}

// Stencil blits between the depth-stencil formats the blit pairs by their
// stencil size alone: every stencil value 0-255 drawn into a 16 x 16 source
// reads back unchanged from the destination, whose depth (where it has any)
// keeps its clear value. Renderbuffers and textures on either side, the
// copy also mirrored and through a 4-sample buffer of the destination's
// format.
struct StencilSide {
    const char* name;
    GLenum internal, format, type, point;
    bool depth;
};
const StencilSide kStencilSides[] = {
    {"DEPTH24_STENCIL8", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
     GL_DEPTH_STENCIL_ATTACHMENT, true},
    {"DEPTH32F_STENCIL8", GL_DEPTH32F_STENCIL8, GL_DEPTH_STENCIL, GL_FLOAT_32_UNSIGNED_INT_24_8_REV,
     GL_DEPTH_STENCIL_ATTACHMENT, true},
    {"STENCIL_INDEX8", GL_STENCIL_INDEX8, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, GL_STENCIL_ATTACHMENT,
     false},
};

void BlitLoaderTest::AttachStencilBuffer(const StencilSide& f, int samples, int width, int height,
                                         bool texture) {
    GLuint name = 0;
    if (texture) {
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &name);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, name);
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, static_cast<GLint>(f.internal), width, height,
            0, f.format, f.type, nullptr);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D",
                                                        GLenum{GL_FRAMEBUFFER}, f.point,
                                                        GLenum{GL_TEXTURE_2D}, name, 0);
        return;
    }
    AttachStorage(f.internal, samples, width, height, f.point);
}

TEST_P(BlitLoaderTest, StencilBlitsBetweenDepthStencilFormatsKeepEveryValue) {
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr int kSide = 16;
    // Values spread so that neighbours differ in every bit position.
    std::vector<uint8_t> values(kSide * kSide);
    for (int i = 0; i < kSide * kSide; ++i) values[i] = static_cast<uint8_t>(i * 167 + 13);
    auto attachment = [&](const StencilSide& f, bool texture, int samples) {
        const GLuint framebuffer = NewFramebuffer();
        GLuint name = 0;
        if (texture) {
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &name);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, name);
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, static_cast<GLint>(f.internal), kSide,
                kSide, 0, f.format, f.type, nullptr);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D",
                                                            GLenum{GL_FRAMEBUFFER}, f.point,
                                                            GLenum{GL_TEXTURE_2D}, name, 0);
        } else {
            Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &name);
            Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, name);
            Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glRenderbufferStorageMultisample",
                                                                GLenum{GL_RENDERBUFFER}, samples,
                                                                f.internal, kSide, kSide);
            Attach(name, f.point);
        }
        EXPECT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLdouble)>("glClearDepth", 0.25);
        Gl<void(GLint)>("glClearStencil", 0x5A);
        Clear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        return framebuffer;
    };
    auto readStencil = [&](GLuint framebuffer) {
        BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
        std::vector<uint8_t> out(kSide * kSide, 0xEE);
        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
        ReadPixels(0, 0, kSide, kSide, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, out.data());
        return out;
    };
    auto blit = [&](GLuint from, GLuint to, bool mirrored) {
        BindFramebuffer(GL_READ_FRAMEBUFFER, from);
        BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        if (mirrored)
            Blit(kSide, kSide, 0, 0, 0, 0, kSide, kSide, GL_STENCIL_BUFFER_BIT, GL_NEAREST);
        else
            Blit(0, 0, kSide, kSide, 0, 0, kSide, kSide, GL_STENCIL_BUFFER_BIT, GL_NEAREST);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    };
    std::vector<uint8_t> mirror(values.size());
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            mirror[size_t(y) * kSide + x] = values[size_t(kSide - 1 - y) * kSide + kSide - 1 - x];
    auto same = [](const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
        return SameImage(got, want, 1, kSide);
    };
    for (const StencilSide& from : kStencilSides) {
        for (const StencilSide& to : kStencilSides) {
            for (const bool fromTexture : {false, true}) {
                for (const bool toTexture : {false, true}) {
                    // Stencil-only textures are not a framebuffer attachment here.
                    if ((fromTexture && !from.depth) || (toTexture && !to.depth)) continue;
                    SCOPED_TRACE(std::string(from.name) + (fromTexture ? " texture" : "") + " to " +
                                 to.name + (toTexture ? " texture" : ""));
                    const GLuint source = attachment(from, fromTexture, 0);
                    Gl<void(GLint, GLint)>("glWindowPos2i", 0, 0);
                    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
                    Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
                        "glDrawPixels", kSide, kSide, GLenum{GL_STENCIL_INDEX},
                        GLenum{GL_UNSIGNED_BYTE}, values.data());
                    ASSERT_TRUE(same(readStencil(source), values)) << "the source";
                    const GLuint copy = attachment(to, toTexture, 0);
                    blit(source, copy, false);
                    EXPECT_TRUE(same(readStencil(copy), values));
                    if (to.depth) {
                        std::vector<float> depth(kSide * kSide, -1.0f);
                        BindFramebuffer(GL_READ_FRAMEBUFFER, copy);
                        ReadPixels(0, 0, kSide, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
                        const double step =
                            to.internal == GL_DEPTH24_STENCIL8 ? 1.0 / 16777215 : 1e-7;
                        EXPECT_EQ(std::count_if(
                                      depth.begin(), depth.end(),
                                      [&](float d) { return std::fabs(d - 0.25) <= 1.5 * step; }),
                                  kSide * kSide)
                            << "the destination's depth changed";
                    }
                    const GLuint mirrored = attachment(to, toTexture, 0);
                    blit(source, mirrored, true);
                    EXPECT_TRUE(same(readStencil(mirrored), mirror)) << "mirrored";
                    if (fromTexture || toTexture) continue;
                    // Into 4 samples of the destination's format and out again.
                    const GLuint samples = attachment(to, false, 4);
                    blit(source, samples, false);
                    const GLuint back = attachment(from, false, 0);
                    blit(samples, back, false);
                    EXPECT_TRUE(same(readStencil(back), values)) << "through 4 samples";
                    ExpectBatchesRan();
                }
            }
        }
    }
}

// Stencil blits between sample counts, and between multisampled buffers,
// that do not copy a whole buffer onto a whole buffer: GL writes only the
// destination rectangle, from the source rectangle, whether the rectangle
// moves or covers part of both buffers at the same place. Into a
// multisampled buffer (read back through a whole copy into a single-sampled
// one), out of one (filled by a whole copy first) and from one into another
// of the same count, the single-sampled side a renderbuffer or a texture, at
// 2, 4 and 8 samples of every stencil format, in buffers whose side is a
// multiple of the stencil tile and one that is not; the pixels outside the
// rectangle keep the destination's clear value.
TEST_P(BlitLoaderTest, StencilBlitsBetweenSampleCountsWriteOnlyTheRectangle) {
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr int kCleared = 0x5A;
    enum Route { kInto, kOutOf, kBetween };
    auto blit = [&](GLuint from, GLuint to, const int(&r)[8]) {
        BindFramebuffer(GL_READ_FRAMEBUFFER, from);
        BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        Blit(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], GL_STENCIL_BUFFER_BIT, GL_NEAREST);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    };
    struct Case {
        const char* name;
        Route route;
        int singleWidth;  // of the single-sampled side, in sides (the other is one side wide)
        // Source x0, y0, x1, y1, destination x0, y0, x1, y1, in sixteenths of a side.
        int rect[8];
    };
    const Case kCases[] = {
        {"into the right half", kInto, 1, {0, 0, 8, 16, 8, 0, 16, 16}},
        {"into a corner at the origin", kInto, 1, {0, 0, 8, 8, 0, 0, 8, 8}},
        {"the left of a wider buffer into the whole", kInto, 3, {0, 0, 16, 16, 0, 0, 16, 16}},
        {"moved into the middle", kOutOf, 1, {0, 0, 8, 8, 4, 4, 12, 12}},
        {"out of a corner at the origin", kOutOf, 1, {0, 0, 8, 8, 0, 0, 8, 8}},
        {"out of the top half into the bottom", kOutOf, 1, {0, 8, 16, 16, 0, 0, 16, 8}},
        {"the whole into the left of a wider buffer", kOutOf, 3, {0, 0, 16, 16, 0, 0, 16, 16}},
        {"between two, moved", kBetween, 1, {0, 0, 8, 8, 5, 3, 13, 11}},
        {"between two, the top right quarter in place", kBetween, 1, {8, 8, 16, 16, 8, 8, 16, 16}},
    };
    for (const int side : {16, 50}) {
        std::vector<uint8_t> values(size_t(side) * side);
        for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint8_t>(i * 167 + 13);
        const int whole[8] = {0, 0, side, side, 0, 0, side, side};
        auto buffer = [&](const StencilSide& f, int samples, int width, bool texture) {
            const GLuint framebuffer = NewFramebuffer();
            AttachStencilBuffer(f, samples, width, side, texture);
            EXPECT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            Gl<void(GLint)>("glClearStencil", kCleared);
            Clear(GL_STENCIL_BUFFER_BIT);
            return framebuffer;
        };
        // The destination's first `side` columns.
        auto readStencil = [&](GLuint framebuffer) {
            BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer);
            std::vector<uint8_t> out(size_t(side) * side, 0xEE);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
            ReadPixels(0, 0, side, side, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, out.data());
            return out;
        };
        for (const StencilSide& f : kStencilSides) {
            for (const bool texture : {false, true}) {
                // Stencil-only textures are not a framebuffer attachment here.
                if (texture && !f.depth) continue;
                for (int n : SampleCountsUpToTheLimit()) {
                    // Two samples are stored as four: one size shows that layout.
                    if (n == 2 && side != 16) continue;
                    for (const Case& c : kCases) {
                        if (texture && c.route == kBetween) continue;
                        SCOPED_TRACE(std::to_string(side) + " pixels, " + f.name +
                                     (texture ? " texture" : "") + ", " + std::to_string(n) +
                                     " samples, " + c.name);
                        int rect[8];
                        for (int i = 0; i < 8; ++i) rect[i] = c.rect[i] * side / 16;
                        const int singleWidth = c.singleWidth * side;
                        const GLuint source = buffer(f, 0, c.route == kInto ? singleWidth : side,
                                                     texture && c.route == kInto);
                        Gl<void(GLint, GLint)>("glWindowPos2i", 0, 0);
                        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
                        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
                            "glDrawPixels", side, side, GLenum{GL_STENCIL_INDEX},
                            GLenum{GL_UNSIGNED_BYTE}, values.data());
                        const GLuint samples = buffer(f, n, side, false);
                        std::vector<uint8_t> got;
                        if (c.route == kInto) {
                            blit(source, samples, rect);
                            const GLuint single = buffer(f, 0, side, false);
                            blit(samples, single, whole);
                            got = readStencil(single);
                        } else if (c.route == kOutOf) {
                            blit(source, samples, whole);
                            const GLuint single = buffer(f, 0, singleWidth, texture);
                            blit(samples, single, rect);
                            got = readStencil(single);
                        } else {
                            blit(source, samples, whole);
                            const GLuint other = buffer(f, n, side, false);
                            blit(samples, other, rect);
                            const GLuint single = buffer(f, 0, side, false);
                            blit(other, single, whole);
                            got = readStencil(single);
                        }
                        std::vector<uint8_t> want(values.size(), kCleared);
                        for (int y = rect[5]; y < rect[7]; ++y)
                            for (int x = rect[4]; x < rect[6]; ++x)
                                want[size_t(y) * side + x] =
                                    values[size_t(rect[1] + y - rect[5]) * side + rect[0] + x -
                                           rect[4]];
                        EXPECT_TRUE(SameImage(got, want, 1, side));
                        ExpectBatchesRan();
                    }
                }
            }
        }
    }
}

// Stencil blitted into a multisampled buffer is what the stencil test of
// every sample then reads: a draw for each of four stencil values, with the
// test passing where the buffer holds that value, colours every sample of
// the pixels holding it, so the colour resolved out of the samples is the
// value's colour whole, never mixed with the clear colour. Whole buffers,
// the source a renderbuffer or a texture whose stencil glDrawPixels or a
// draw gave, at 2, 4 and 8 samples of every stencil format.
TEST_P(BlitLoaderTest, StencilBlittedIntoSamplesPassesTheStencilTestOfEverySample) {
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr int kSide = 16;
    constexpr int kValues[4] = {0x11, 0x5A, 0xC3, 0xFF};
    constexpr uint8_t kColours[4][4] = {
        {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    // Constant over each 4 x 4 block, which a draw can give.
    auto valueAt = [](int x, int y) { return (x / 4 + 3 * (y / 4)) % 4; };
    std::vector<uint8_t> values(kSide * kSide);
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            values[size_t(y) * kSide + x] = static_cast<uint8_t>(kValues[valueAt(x, y)]);
    auto renderbuffer = [&](GLenum internal, int samples, GLenum point, int width) {
        AttachStorage(internal, samples, width, kSide, point);
    };
    struct Case {
        const char* name;
        bool drawn;  // the source's stencil drawn on the GPU, else by glDrawPixels
        int sourceWidth;
        int rect[8];
    };
    const Case kCases[] = {
        {"glDrawPixels", false, kSide, {0, 0, kSide, kSide, 0, 0, kSide, kSide}},
        {"drawn", true, kSide, {0, 0, kSide, kSide, 0, 0, kSide, kSide}},
    };
    for (const StencilSide& f : kStencilSides) {
        for (const bool texture : {false, true}) {
            // Stencil-only textures are not a framebuffer attachment here.
            if (texture && !f.depth) continue;
            for (int n : SampleCountsUpToTheLimit()) {
                for (const Case& c : kCases) {
                    SCOPED_TRACE(std::string(f.name) + (texture ? " texture" : "") + ", " +
                                 std::to_string(n) + " samples, " + c.name);
                    // The values from the source rectangle's left edge on.
                    const int* r = c.rect;
                    const GLuint source = NewFramebuffer();
                    AttachStencilBuffer(f, 0, c.sourceWidth, kSide, texture);
                    if (!c.drawn) {
                        Gl<void(GLint, GLint)>("glWindowPos2i", r[0], 0);
                        Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
                        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
                            "glDrawPixels", kSide, kSide, GLenum{GL_STENCIL_INDEX},
                            GLenum{GL_UNSIGNED_BYTE}, values.data());
                    } else {
                        // Drawn on the GPU: a rectangle of each 4 x 4 block with
                        // the stencil test replacing the value.
                        Gl<void(GLint)>("glClearStencil", 0);
                        Clear(GL_STENCIL_BUFFER_BIT);
                        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", r[0], 0, kSide,
                                                                 kSide);
                        Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
                        Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP},
                                                         GLenum{GL_KEEP}, GLenum{GL_REPLACE});
                        for (int by = 0; by < kSide; by += 4)
                            for (int bx = 0; bx < kSide; bx += 4) {
                                Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS},
                                                                kValues[valueAt(bx, by)], 0xFFu);
                                auto ndc = [](int v) { return 2.0f * v / kSide - 1.0f; };
                                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>(
                                    "glRectf", ndc(bx), ndc(by), ndc(bx + 4), ndc(by + 4));
                            }
                        Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
                    }
                    const GLuint samples = NewFramebuffer();
                    renderbuffer(GL_RGBA8, n, GL_COLOR_ATTACHMENT0, kSide);
                    renderbuffer(f.internal, n, f.point, kSide);
                    ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                    ClearColor(0, 0, 0, 0);
                    Gl<void(GLint)>("glClearStencil", 0);
                    Clear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
                    BindFramebuffer(GL_READ_FRAMEBUFFER, source);
                    Blit(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], GL_STENCIL_BUFFER_BIT,
                         GL_NEAREST);
                    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                    BindFramebuffer(GL_FRAMEBUFFER, samples);
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
                    Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
                    Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP},
                                                     GLenum{GL_KEEP}, GLenum{GL_KEEP});
                    for (int k = 0; k < 4; ++k) {
                        Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_EQUAL},
                                                        kValues[k], 0xFFu);
                        Gl<void(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub", kColours[k][0],
                                                                     kColours[k][1], kColours[k][2],
                                                                     kColours[k][3]);
                        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf", -1.0f, -1.0f, 1.0f,
                                                                     1.0f);
                    }
                    Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
                    const GLuint single = NewFramebuffer();
                    renderbuffer(GL_RGBA8, 0, GL_COLOR_ATTACHMENT0, kSide);
                    BindFramebuffer(GL_READ_FRAMEBUFFER, samples);
                    Blit(0, 0, kSide, kSide, 0, 0, kSide, kSide, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                    BindFramebuffer(GL_READ_FRAMEBUFFER, single);
                    std::vector<uint8_t> got(size_t(4) * kSide * kSide, 0xEE);
                    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                    ReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
                    // Outside the rectangle the stencil keeps its clear value 0,
                    // which no draw passes on: the clear colour.
                    std::vector<uint8_t> want(got.size(), 0);
                    for (int y = r[5]; y < r[7]; ++y)
                        for (int x = r[4]; x < r[6]; ++x)
                            std::memcpy(&want[(size_t(y) * kSide + x) * 4],
                                        kColours[valueAt(x - r[4], r[1] + y - r[5])], 4);
                    EXPECT_TRUE(SameImage(got, want, 4, kSide));
                    ExpectBatchesRan();
                }
            }
        }
    }
}

// Between two multisampled buffers of one sample count GL copies each
// source sample into the same sample of the destination, and nothing
// outside the destination rectangle changes. Both buffers get stencil that
// differs between the samples of a pixel (a stencil-replacing draw per
// sample through the sample mask); after a blit of part of the buffer each
// sample's stencil is read through the stencil test of a draw into that
// sample alone: value k colours channel k of the sample, so the colour
// resolved out of the samples shows which value that sample held.
void BlitLoaderTest::StencilSamplesAfterBlits(const SampleBlitCase* cases, size_t count) {
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr int kSide = 16;
    constexpr int kValues[4] = {0x11, 0x5A, 0xC3, 0xFF};
    // The value index of sample s of a 4 x 4 block, source and destination
    // apart.
    auto sourceAt = [](int s, int x, int y) { return (s + x / 4 + 2 * (y / 4)) % 4; };
    auto destinationAt = [](int s, int x, int y) { return (s + 3 * (x / 4) + y / 4 + 2) % 4; };
    auto ndc = [](int v) { return 2.0f * v / kSide - 1.0f; };
    auto sampleMask = [](uint32_t mask) {
        Gl<void(GLuint, GLbitfield)>("glSampleMaski", 0u, GLbitfield{mask});
    };
    auto fill = [&](GLuint framebuffer, int n, int (*at)(int, int, int)) {
        BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
        Gl<void(GLint)>("glClearStencil", 0);
        Clear(GL_STENCIL_BUFFER_BIT);
        Gl<void(GLenum)>("glEnable", GLenum{GL_SAMPLE_MASK});
        Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
        Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP}, GLenum{GL_KEEP},
                                         GLenum{GL_REPLACE});
        for (int s = 0; s < n; ++s) {
            sampleMask(1u << s);
            for (int by = 0; by < kSide; by += 4)
                for (int bx = 0; bx < kSide; bx += 4) {
                    Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS},
                                                    kValues[at(s, bx, by)], 0xFFu);
                    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf", ndc(bx), ndc(by),
                                                                 ndc(bx + 4), ndc(by + 4));
                }
        }
        sampleMask(~0u);
        Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
        Gl<void(GLenum)>("glDisable", GLenum{GL_SAMPLE_MASK});
    };
    for (const StencilSide& f : kStencilSides) {
        if (f.internal == GL_DEPTH32F_STENCIL8) continue;  // D24S8 and S8 show the layouts
        for (int n : SampleCountsUpToTheLimit()) {
            for (size_t i = 0; i < count; ++i) {
                const SampleBlitCase& c = cases[i];
                SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(n) + " samples, " +
                             c.name);
                const int* r = c.rect;
                auto buffer = [&]() {
                    const GLuint framebuffer = NewFramebuffer();
                    AttachStorage(GL_RGBA8, n, kSide, kSide, GL_COLOR_ATTACHMENT0);
                    AttachStorage(f.internal, n, kSide, kSide, f.point);
                    EXPECT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                    return framebuffer;
                };
                const GLuint source = buffer();
                fill(source, n, sourceAt);
                const GLuint destination = buffer();
                fill(destination, n, destinationAt);
                BindFramebuffer(GL_READ_FRAMEBUFFER, source);
                BindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
                Blit(r[0], r[1], r[2], r[3], r[4], r[5], r[6], r[7], GL_STENCIL_BUFFER_BIT,
                     GL_NEAREST);
                EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                const GLuint single = NewFramebuffer();
                AttachStorage(GL_RGBA8, 0, kSide, kSide, GL_COLOR_ATTACHMENT0);
                for (int s = 0; s < n; ++s) {
                    SCOPED_TRACE("sample " + std::to_string(s));
                    BindFramebuffer(GL_FRAMEBUFFER, destination);
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
                    ClearColor(0, 0, 0, 0);
                    Clear(GL_COLOR_BUFFER_BIT);
                    Gl<void(GLenum)>("glEnable", GLenum{GL_SAMPLE_MASK});
                    sampleMask(1u << s);
                    Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
                    Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP},
                                                     GLenum{GL_KEEP}, GLenum{GL_KEEP});
                    for (int k = 0; k < 4; ++k) {
                        Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_EQUAL},
                                                        kValues[k], 0xFFu);
                        Gl<void(GLubyte, GLubyte, GLubyte, GLubyte)>(
                            "glColor4ub", GLubyte(k == 0 ? 255 : 0), GLubyte(k == 1 ? 255 : 0),
                            GLubyte(k == 2 ? 255 : 0), GLubyte(k == 3 ? 255 : 0));
                        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf", -1.0f, -1.0f,
                                                                     1.0f, 1.0f);
                    }
                    Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
                    sampleMask(~0u);
                    Gl<void(GLenum)>("glDisable", GLenum{GL_SAMPLE_MASK});
                    BindFramebuffer(GL_READ_FRAMEBUFFER, destination);
                    BindFramebuffer(GL_DRAW_FRAMEBUFFER, single);
                    Blit(0, 0, kSide, kSide, 0, 0, kSide, kSide, GL_COLOR_BUFFER_BIT, GL_NEAREST);
                    BindFramebuffer(GL_READ_FRAMEBUFFER, single);
                    std::vector<uint8_t> got(size_t(4) * kSide * kSide, 0xEE);
                    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                    ReadPixels(0, 0, kSide, kSide, GL_RGBA, GL_UNSIGNED_BYTE, got.data());
                    // Which value each pixel's sample s held: the one channel
                    // its draw lit (a resolve of the samples keeps it above 0).
                    std::vector<uint8_t> held(size_t(kSide) * kSide, 0xEE);
                    std::vector<uint8_t> want(held.size());
                    for (int y = 0; y < kSide; ++y)
                        for (int x = 0; x < kSide; ++x) {
                            const uint8_t* p = &got[(size_t(y) * kSide + x) * 4];
                            int lit = -1;
                            for (int k = 0; k < 4; ++k)
                                if (p[k] != 0) lit = lit == -1 ? k : 4;
                            held[size_t(y) * kSide + x] = static_cast<uint8_t>(lit);
                            // GL's mapping of the pixel's centre into the
                            // source rectangle (mirrored pairs mirror); a
                            // source pixel outside the buffer copies nothing.
                            auto source = [&](int d, int d0, int d1, int s0, int s1) {
                                if (d < std::min(d0, d1) || d >= std::max(d0, d1)) return -1;
                                const int v = static_cast<int>(
                                    std::floor(s0 + (d + 0.5 - d0) * (s1 - s0) / double(d1 - d0)));
                                return v >= 0 && v < kSide ? v : -1;
                            };
                            const int u = source(x, r[4], r[6], r[0], r[2]);
                            const int v = source(y, r[5], r[7], r[1], r[3]);
                            want[size_t(y) * kSide + x] = static_cast<uint8_t>(
                                u >= 0 && v >= 0 ? sourceAt(s, u, v) : destinationAt(s, x, y));
                        }
                    EXPECT_TRUE(SameImage(held, want, 1, kSide));
                }
                ExpectBatchesRan();
            }
        }
    }
}

// An empty rectangle copies nothing: every sample keeps its value.
TEST_P(BlitLoaderTest, StencilBlitsBetweenMultisampledBuffersKeepEverySample) {
    const SampleBlitCase kCases[] = {
        {"an empty rectangle", {4, 4, 4, 12, 4, 4, 4, 12}},
        {"a rectangle of no height", {4, 4, 12, 4, 6, 4, 14, 4}},
    };
    StencilSamplesAfterBlits(kCases, std::size(kCases));
}

// Part of the buffer, in place or moved by whole pixel pairs or by odd
// pixels (the interleaved layout keeps two columns of a pixel pair in each
// group of texels), mirrored, and with source pixels outside the read
// buffer (their destination pixels keep their values): each destination
// sample inside takes its source pixel's same sample, nothing outside
// changes.
TEST_P(BlitLoaderTest, StencilBlitsOfPartBetweenMultisampledBuffersKeepEverySample) {
    const SampleBlitCase kCases[] = {
        {"the top right quarter in place", {8, 8, 16, 16, 8, 8, 16, 16}},
        {"moved by a block", {0, 0, 8, 8, 4, 8, 12, 16}},
        {"moved by a pixel", {2, 3, 11, 13, 3, 1, 12, 11}},
        {"mirrored in x", {11, 3, 2, 13, 3, 1, 12, 11}},
        {"mirrored in both", {2, 13, 11, 3, 12, 11, 3, 1}},
        {"partly outside the read buffer", {-3, 10, 6, 19, 5, 2, 14, 11}},
    };
    StencilSamplesAfterBlits(kCases, std::size(kCases));
}

// Out of a multisampled depth and stencil buffer with no colour buffer,
// whose samples differ along a triangle's long edge, into a single-sampled
// one, with and without a scissor box: GL turns the samples of a pixel into
// one sample's value. So a pixel the triangle covers whole reads the
// triangle's depth and stencil, one it does not touch reads the quadrant's
// values cleared under it, one on the edge either of the two; outside the
// scissor box the destination keeps its clear values. `stencilCase` says
// which (sample count, scissored) cases also check the stencil.
void BlitLoaderTest::ResolvesToOneSample(bool (*stencilCase)(uint16_t family, int samples,
                                                             bool scissored)) {
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr double kTriangleDepth = 0.25;  // window depth of z = -0.5
    constexpr int kTriangleStencil = 0x77;
    constexpr double kKeptDepth = 0.5;
    constexpr int kKeptStencil = 0x11;
    auto quadrant = [](int x, int y) { return (x >= kW / 2 ? 1 : 0) + (y >= kH / 2 ? 2 : 0); };
    // The triangle (0, 0), (kW, 0), (0, kH) in window coordinates: 1 where
    // it covers the pixel square whole, 0 where it misses it, -1 between.
    auto covered = [](int x, int y) {
        const auto edge = [](double px, double py) { return px / kW + py / kH; };
        if (edge(x + 1, y + 1) <= 1) return 1;
        if (edge(x, y) >= 1) return 0;
        return -1;
    };
    struct Box {
        const char* name;
        bool on;
        int box[4];
    };
    const Box kBoxes[] = {{"no scissor", false, {0, 0, kW, kH}}, {"scissored", true, {3, 1, 9, 5}}};
    for (const DepthStencilFormat& f : kDepthStencilFormats) {
        const GLenum point = f.depthBits == 0     ? GL_STENCIL_ATTACHMENT
                             : f.stencilBits == 0 ? GL_DEPTH_ATTACHMENT
                                                  : GL_DEPTH_STENCIL_ATTACHMENT;
        const GLbitfield mask = (f.depthBits != 0 ? GL_DEPTH_BUFFER_BIT : 0u) |
                                (f.stencilBits != 0 ? GL_STENCIL_BUFFER_BIT : 0u);
        const double step = f.depthBits == 16   ? 1.0 / 65535
                            : f.depthBits == 24 ? 1.0 / 16777215
                                                : 1e-7;
        for (int n : SampleCountsUpToTheLimit()) {
            for (const Box& b : kBoxes) {
                SCOPED_TRACE(std::string(f.name) + ", " + std::to_string(n) + " samples, " +
                             b.name);
                const GLuint source = WithRenderbuffer(Renderbuffer(f.internal, n), point);
                DrawBuffer(GL_NONE);
                ReadBuffer(GL_NONE);
                ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                ClearQuadrants(mask);
                Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kW, kH);
                Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
                Gl<void(GLenum)>("glDepthFunc", GLenum{GL_ALWAYS});
                Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
                Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS},
                                                kTriangleStencil, 0xFFu);
                Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP}, GLenum{GL_KEEP},
                                                 GLenum{GL_REPLACE});
                Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", -1.0f, -1.0f, -0.5f);
                Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", 1.0f, -1.0f, -0.5f);
                Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", -1.0f, 1.0f, -0.5f);
                Gl<void()>("glEnd");
                Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
                Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_TEST});
                const GLuint single = WithRenderbuffer(Renderbuffer(f.internal, 0), point);
                ASSERT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                Gl<void(GLdouble)>("glClearDepth", kKeptDepth);
                Gl<void(GLint)>("glClearStencil", kKeptStencil);
                Clear(mask);
                BindFramebuffer(GL_READ_FRAMEBUFFER, source);
                if (b.on) {
                    Gl<void(GLenum)>("glEnable", GLenum{GL_SCISSOR_TEST});
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", b.box[0], b.box[1],
                                                             b.box[2], b.box[3]);
                }
                Blit(0, 0, kW, kH, 0, 0, kW, kH, mask, GL_NEAREST);
                Gl<void(GLenum)>("glDisable", GLenum{GL_SCISSOR_TEST});
                EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                BindFramebuffer(GL_READ_FRAMEBUFFER, single);
                auto inBox = [&](int x, int y) {
                    return x >= b.box[0] && x < b.box[0] + b.box[2] && y >= b.box[1] &&
                           y < b.box[1] + b.box[3];
                };
                int wrong = 0;
                std::string first;
                auto check = [&](bool ok, int x, int y, const char* what, double got) {
                    if (ok || wrong++ != 0) return;
                    first = std::string(what) + " at (" + std::to_string(x) + ", " +
                            std::to_string(y) + "): " + std::to_string(got);
                };
                if (f.depthBits != 0) {
                    std::vector<float> depth(kW * kH, -1.0f);
                    ReadPixels(0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
                    for (int y = 0; y < kH; ++y)
                        for (int x = 0; x < kW; ++x) {
                            const double got = depth[size_t(y) * kW + x];
                            auto is = [&](double v) { return std::fabs(got - v) <= 1.5 * step; };
                            const int c = covered(x, y);
                            const bool ok = !inBox(x, y) ? is(kKeptDepth)
                                            : c == 1     ? is(kTriangleDepth)
                                            : c == 0
                                                ? is(kDepths[quadrant(x, y)])
                                                : is(kTriangleDepth) || is(kDepths[quadrant(x, y)]);
                            check(ok, x, y, "depth", got);
                        }
                }
                if (f.stencilBits != 0 && stencilCase(GetParam(), n, b.on)) {
                    std::vector<uint8_t> stencil(kW * kH, 0xEE);
                    Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                    ReadPixels(0, 0, kW, kH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
                    for (int y = 0; y < kH; ++y)
                        for (int x = 0; x < kW; ++x) {
                            const int got = stencil[size_t(y) * kW + x];
                            const int c = covered(x, y);
                            const int under = kStencils[quadrant(x, y)];
                            const bool ok = !inBox(x, y) ? got == kKeptStencil
                                            : c == 1     ? got == kTriangleStencil
                                            : c == 0     ? got == under
                                                         : got == kTriangleStencil || got == under;
                            check(ok, x, y, "stencil", got);
                        }
                }
                EXPECT_EQ(wrong, 0) << first;
                EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                ExpectBatchesRan();
            }
        }
    }
}

// Depth at every sample count, scissored or not; stencil through the
// scissored 4-sample path.
TEST_P(BlitLoaderTest, DepthAndStencilSamplesResolveToOneSampleInsideTheScissor) {
    ResolvesToOneSample(
        [](uint16_t, int samples, bool scissored) { return samples == 4 && scissored; });
}

// Stencil through the whole-surface sample copies out of 2, 4 and 8 samples
// and the scissored copies out of 2 and 8. A 2-sample buffer is stored as
// 4 samples of which the draws write two, so the scissored copy, which
// resolves through a single-sampled buffer, shows a kernel that takes
// another sample than sample 0 for some pixels.
TEST_P(BlitLoaderTest, StencilSamplesResolveToOneSampleAtEveryCount) {
    ResolvesToOneSample(
        [](uint16_t, int samples, bool scissored) { return !(samples == 4 && scissored); });
}

// Which depth-stencil pairs a blit takes, by the formats of the two images
// (a packed image is attached through its depth and its stencil view):
// a pair with a packed side matches by the read side's stencil size when it
// holds stencil, else by its depth size, and a depth pair needs equal depth
// sizes; other pairs need equal formats. A pair taken copies the depth or
// stencil cleared into the source (single-sampled or through 4 samples); a
// pair refused records GL_INVALID_OPERATION and leaves the destination.
TEST_P(BlitLoaderTest, DepthStencilPairsMatchByTheirImagesFormats) {
    ASSERT_NO_FATAL_FAILURE(Start());
    struct Pair {
        GLenum from, to;
        GLbitfield mask;
        bool taken;
    };
    const Pair kPairs[] = {
        {GL_DEPTH_COMPONENT24, GL_DEPTH24_STENCIL8, GL_DEPTH_BUFFER_BIT, true},
        {GL_DEPTH24_STENCIL8, GL_DEPTH_COMPONENT24, GL_DEPTH_BUFFER_BIT, false},
        {GL_DEPTH24_STENCIL8, GL_DEPTH24_STENCIL8, GL_DEPTH_BUFFER_BIT, true},
        {GL_DEPTH_COMPONENT32F, GL_DEPTH32F_STENCIL8, GL_DEPTH_BUFFER_BIT, true},
        {GL_DEPTH24_STENCIL8, GL_DEPTH32F_STENCIL8, GL_DEPTH_BUFFER_BIT, false},
        {GL_DEPTH_COMPONENT16, GL_DEPTH_COMPONENT24, GL_DEPTH_BUFFER_BIT, false},
        {GL_DEPTH_COMPONENT24, GL_DEPTH32F_STENCIL8, GL_DEPTH_BUFFER_BIT, false},
        {GL_STENCIL_INDEX8, GL_DEPTH24_STENCIL8, GL_STENCIL_BUFFER_BIT, true},
        {GL_DEPTH32F_STENCIL8, GL_DEPTH24_STENCIL8, GL_STENCIL_BUFFER_BIT, true},
    };
    auto pointOf = [](GLenum internal) {
        return internal == GL_STENCIL_INDEX8 ? GLenum{GL_STENCIL_ATTACHMENT}
               : internal == GL_DEPTH24_STENCIL8 || internal == GL_DEPTH32F_STENCIL8
                   ? GLenum{GL_DEPTH_STENCIL_ATTACHMENT}
                   : GLenum{GL_DEPTH_ATTACHMENT};
    };
    auto bitsOf = [](GLenum internal) {
        return internal == GL_STENCIL_INDEX8 ? GL_STENCIL_BUFFER_BIT
               : internal == GL_DEPTH24_STENCIL8 || internal == GL_DEPTH32F_STENCIL8
                   ? GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT
                   : GL_DEPTH_BUFFER_BIT;
    };
    constexpr double kSourceDepth = 0.375, kKeptDepth = 0.75;
    constexpr int kSourceStencil = 0xA5, kKeptStencil = 0x3C;
    auto buffer = [&](GLenum internal, int samples, double depth, int stencil) {
        const GLuint name = WithRenderbuffer(Renderbuffer(internal, samples), pointOf(internal));
        DrawBuffer(GL_NONE);
        ReadBuffer(GL_NONE);
        EXPECT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLdouble)>("glClearDepth", depth);
        Gl<void(GLint)>("glClearStencil", stencil);
        Clear(bitsOf(internal));
        return name;
    };
    for (const Pair& p : kPairs) {
        for (int n : {0, 4}) {
            SCOPED_TRACE(std::to_string(p.from) + " to " + std::to_string(p.to) + ", " +
                         std::to_string(n) + " samples");
            const GLuint source = buffer(p.from, n, kSourceDepth, kSourceStencil);
            const GLuint destination = buffer(p.to, n, kKeptDepth, kKeptStencil);
            BindFramebuffer(GL_READ_FRAMEBUFFER, source);
            BindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
            Blit(0, 0, kW, kH, 0, 0, kW, kH, p.mask, GL_NEAREST);
            EXPECT_EQ(Error(), p.taken ? GLenum{GL_NO_ERROR} : GLenum{GL_INVALID_OPERATION});
            // A multisampled destination is read through one sample.
            GLuint read = destination;
            if (n != 0) {
                read = buffer(p.to, 0, 0.0, 0);
                BindFramebuffer(GL_READ_FRAMEBUFFER, destination);
                Blit(0, 0, kW, kH, 0, 0, kW, kH, bitsOf(p.to), GL_NEAREST);
                EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
            }
            BindFramebuffer(GL_READ_FRAMEBUFFER, read);
            if (p.mask == GL_DEPTH_BUFFER_BIT) {
                const double want = p.taken ? kSourceDepth : kKeptDepth;
                std::vector<float> depth(kW * kH, -1.0f);
                ReadPixels(0, 0, kW, kH, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
                EXPECT_EQ(std::count_if(depth.begin(), depth.end(),
                                        [&](float d) { return std::fabs(d - want) <= 1e-4; }),
                          kW * kH)
                    << "first " << depth[0] << " instead of " << want;
            } else {
                const int want = p.taken ? kSourceStencil : kKeptStencil;
                std::vector<uint8_t> stencil(kW * kH, 0xEE);
                Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                ReadPixels(0, 0, kW, kH, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE, stencil.data());
                EXPECT_EQ(std::count(stencil.begin(), stencil.end(), want), kW * kH)
                    << "first " << int{stencil[0]} << " instead of " << want;
            }
            ExpectBatchesRan();
        }
    }
}

// Blits into each level above 0 of a mipmapped texture: colour, depth and
// depth-stencil formats. The level blitted into reads back with
// glGetTexImage as the source's texels; every other level keeps its own.
struct LevelFormat {
    const char* name;
    GLenum internal, format, type, point;
    GLbitfield mask;
    size_t pixelBytes;
    bool depthFloat;  // 32-bit float depth: texels are exact values in [0, 1]
};
const LevelFormat kLevelFormats[] = {
    {"RGBA8", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, GL_COLOR_ATTACHMENT0, GL_COLOR_BUFFER_BIT, 4,
     false},
    {"RGBA", GL_RGBA, GL_RGBA, GL_UNSIGNED_BYTE, GL_COLOR_ATTACHMENT0, GL_COLOR_BUFFER_BIT, 4,
     false},
    {"RGBA16UI", GL_RGBA16UI, GL_RGBA_INTEGER, GL_UNSIGNED_SHORT, GL_COLOR_ATTACHMENT0,
     GL_COLOR_BUFFER_BIT, 8, false},
    {"R32F", GL_R32F, GL_RED, GL_FLOAT, GL_COLOR_ATTACHMENT0, GL_COLOR_BUFFER_BIT, 4, true},
    {"DEPTH_COMPONENT32F", GL_DEPTH_COMPONENT32F, GL_DEPTH_COMPONENT, GL_FLOAT,
     GL_DEPTH_ATTACHMENT, GL_DEPTH_BUFFER_BIT, 4, true},
    {"DEPTH24_STENCIL8", GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8,
     GL_DEPTH_STENCIL_ATTACHMENT, GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT, 4, false},
};

TEST_P(BlitLoaderTest, BlitsIntoLevelsAboveZeroWriteOnlyThatLevel) {
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr int kBaseW = 128, kBaseH = 64, kLevels = 8;
    auto width = [](int level) { return std::max(kBaseW >> level, 1); };
    auto height = [](int level) { return std::max(kBaseH >> level, 1); };
    for (const LevelFormat& f : kLevelFormats) {
        SCOPED_TRACE(f.name);
        auto texels = [&](int level, uint32_t seed) {
            std::vector<uint8_t> out(f.pixelBytes * width(level) * height(level));
            uint32_t h = seed * 2654435761u + 977;
            for (size_t at = 0; at < out.size(); at += 4) {
                h ^= h << 13, h ^= h >> 17, h ^= h << 5;
                if (f.depthFloat) {
                    const float x = static_cast<float>(h % 1025) / 1024.0f;
                    std::memcpy(&out[at], &x, 4);
                } else {
                    std::memcpy(&out[at], &h, 4);
                }
            }
            return out;
        };
        // `size` names the level whose size the image has.
        auto image = [&](GLuint texture, int level, int size, const std::vector<uint8_t>& data) {
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_UNPACK_ALIGNMENT}, 1);
            Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
                "glTexImage2D", GLenum{GL_TEXTURE_2D}, level, static_cast<GLint>(f.internal),
                width(size), height(size), 0, f.format, f.type, data.data());
        };
        auto read = [&](GLuint texture, int level) {
            std::vector<uint8_t> out(f.pixelBytes * width(level) * height(level), 0xEE);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
            Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage",
                                                           GLenum{GL_TEXTURE_2D}, level,
                                                           f.format, f.type, out.data());
            return out;
        };
        // The level read back through a framebuffer it is attached to.
        auto readPixels = [&](GLuint framebuffer, GLuint texture, int level) {
            std::vector<uint8_t> out(f.pixelBytes * width(level) * height(level), 0xEE);
            BindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D",
                                                            GLenum{GL_FRAMEBUFFER}, f.point,
                                                            GLenum{GL_TEXTURE_2D}, texture, level);
            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
            ReadPixels(0, 0, width(level), height(level), f.format, f.type, out.data());
            BindFramebuffer(GL_FRAMEBUFFER, 0);
            return out;
        };
        // One source, attached to the read framebuffer at the base size and
        // defined anew at each level's size while attached; the read
        // framebuffer stays bound through the blits, so that from the second
        // on it was validated at another size.
        GLuint source = 0, texture = 0, framebuffers[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &source);
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 2, framebuffers);
        image(source, 0, 0, texels(0, 7));
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
        std::vector<std::vector<uint8_t>> want;
        for (int level = 0; level < kLevels; ++level) {
            want.push_back(texels(level, static_cast<uint32_t>(10 + level)));
            image(texture, level, level, want.back());
        }
        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D},
                                        GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
        BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
        BindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffers[1]);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D",
                                                        GLenum{GL_READ_FRAMEBUFFER}, f.point,
                                                        GLenum{GL_TEXTURE_2D}, source, 0);
        if (f.point != GL_COLOR_ATTACHMENT0) {
            ReadBuffer(GL_NONE);
            DrawBuffer(GL_NONE);
        }
        for (int target = 1; target < kLevels; ++target) {
            SCOPED_TRACE("blit into level " + std::to_string(target));
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>("glFramebufferTexture2D",
                                                            GLenum{GL_DRAW_FRAMEBUFFER}, f.point,
                                                            GLenum{GL_TEXTURE_2D}, texture, target);
            want[target] = texels(target, 99u + static_cast<uint32_t>(target));
            image(source, 0, target, want[target]);
            BindFramebuffer(GL_READ_FRAMEBUFFER, framebuffers[0]);
            Blit(0, 0, width(target), height(target), 0, 0, width(target), height(target), f.mask,
                 GL_NEAREST);
            EXPECT_EQ(Error(), GLenum{GL_NO_ERROR});
            for (int level = 0; level < kLevels; ++level) {
                SCOPED_TRACE("read level " + std::to_string(level));
                EXPECT_TRUE(SameImage(read(texture, level), want[level], f.pixelBytes,
                                      width(level)));
            }
            ExpectBatchesRan();
        }
        // Every level read through a framebuffer as well.
        for (int level = 0; level < kLevels; ++level) {
            SCOPED_TRACE("read pixels of level " + std::to_string(level));
            EXPECT_TRUE(SameImage(readPixels(framebuffers[1], texture, level), want[level],
                                  f.pixelBytes, width(level)));
        }
        Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 2, framebuffers);
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 1, &source);
        Gl<void(GLsizei, const GLuint*)>("glDeleteTextures", 1, &texture);
        ExpectBatchesRan();
    }
}

// Depth drawn into a multisampled framebuffer without colour buffers and
// then blitted into one of another format of its depth size is the depth
// each pixel was drawn with, through another multisampled framebuffer
// (beside a colour buffer, where a depth-tested draw that counts in the
// stencil shows what the depth test sees, or alone) or straight into a
// single-sampled one: a rectangle over the left half at window depth 0.25,
// the right half keeping the clear depth 1, read back from the
// single-sampled copy. Every pair the blit accepts (one without stencil read
// into one with it, or equal formats) at 2, 4 and 8 samples; the
// multisampled destination is not cleared first.
TEST_P(BlitLoaderTest, DepthDrawnWithoutColourBlitsBetweenFormats) {
    ASSERT_NO_FATAL_FAILURE(Start());
    constexpr int kSide = 16;
    auto storage = [&](GLenum internal, int samples, GLenum point) {
        AttachStorage(internal, samples, kSide, kSide, point);
    };
    auto buffer = [&](const DepthStencilFormat& f, int samples, bool colour, bool clear = true) {
        const GLuint framebuffer = NewFramebuffer();
        if (colour) storage(GL_RGBA8, samples, GL_COLOR_ATTACHMENT0);
        storage(f.internal, samples,
                f.stencilBits == 0 ? GL_DEPTH_ATTACHMENT : GL_DEPTH_STENCIL_ATTACHMENT);
        EXPECT_EQ(Status(), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLdouble)>("glClearDepth", 1.0);
        if (clear) Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        return framebuffer;
    };
    auto blit = [&](GLuint from, GLuint to) {
        BindFramebuffer(GL_READ_FRAMEBUFFER, from);
        BindFramebuffer(GL_DRAW_FRAMEBUFFER, to);
        Blit(0, 0, kSide, kSide, 0, 0, kSide, kSide, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    };
    enum Route { kThroughSamples, kThroughSamplesWithColour, kStraight, kRedrawnAfterTheBlit };
    // Window depth 0.25 over the left half: NDC z -0.5 under the default
    // depth range; the clear depth 1 passes GL_LESS.
    auto drawLeftHalf = [&] {
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSide, kSide);
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
        Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
        Gl<void(GLenum)>("glBegin", GLenum{GL_QUADS});
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", -1.0f, -1.0f, -0.5f);
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", 0.0f, -1.0f, -0.5f);
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", 0.0f, 1.0f, -0.5f);
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", -1.0f, 1.0f, -0.5f);
        Gl<void()>("glEnd");
        Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_TEST});
    };
    for (const DepthStencilFormat& from : kDepthStencilFormats) {
        for (const DepthStencilFormat& to : kDepthStencilFormats) {
            if (from.depthBits == 0 || from.depthBits != to.depthBits) continue;
            // A read side with stencil pairs by its stencil size.
            if (from.stencilBits != 0 && from.internal != to.internal) continue;
            for (int n : SampleCountsUpToTheLimit()) {
                for (const Route route : {kThroughSamples, kThroughSamplesWithColour, kStraight,
                                          kRedrawnAfterTheBlit}) {
                    SCOPED_TRACE(std::string(from.name) + " to " + to.name + ", " +
                                 std::to_string(n) + " samples, " +
                                 (route == kStraight ? "straight"
                                  : route == kThroughSamplesWithColour
                                      ? "through samples beside colour"
                                  : route == kRedrawnAfterTheBlit
                                      ? "beside colour, cleared and drawn again after the blit"
                                      : "through samples"));
                    const GLuint source = buffer(from, n, false);
                    drawLeftHalf();
                    GLuint single = 0;
                    if (route == kStraight) {
                        single = buffer(to, 0, false);
                        blit(source, single);
                    } else {
                        const bool colour = route != kThroughSamples;
                        const GLuint samples = buffer(to, n, colour, false);
                        blit(source, samples);
                        if (route == kRedrawnAfterTheBlit) {
                            // The same depth drawn into the copy itself.
                            BindFramebuffer(GL_FRAMEBUFFER, samples);
                            Clear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
                            drawLeftHalf();
                        }
                        if (colour && to.stencilBits != 0) {
                            // A draw at depth 0.5 passes the depth test only
                            // where the copy holds 1, and counts in the
                            // stencil where it passes. Straight after the
                            // blit, the source still the read framebuffer.
                            Gl<void(GLint)>("glClearStencil", 0);
                            Clear(GL_STENCIL_BUFFER_BIT);
                            Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
                            Gl<void(GLboolean)>("glDepthMask", GLboolean{GL_FALSE});
                            Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
                            Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS}, 0,
                                                            0xFFu);
                            Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP},
                                                             GLenum{GL_KEEP}, GLenum{GL_INCR});
                            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glRectf", -1.0f, -1.0f,
                                                                         1.0f, 1.0f);
                            Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
                            Gl<void(GLboolean)>("glDepthMask", GLboolean{GL_TRUE});
                            Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_TEST});
                            const GLuint counted = buffer(to, 0, false);
                            BindFramebuffer(GL_READ_FRAMEBUFFER, samples);
                            Blit(0, 0, kSide, kSide, 0, 0, kSide, kSide, GL_STENCIL_BUFFER_BIT,
                                 GL_NEAREST);
                            BindFramebuffer(GL_READ_FRAMEBUFFER, counted);
                            std::vector<uint8_t> got(size_t(kSide) * kSide, 0xEE);
                            Gl<void(GLenum, GLint)>("glPixelStorei", GLenum{GL_PACK_ALIGNMENT}, 1);
                            ReadPixels(0, 0, kSide, kSide, GL_STENCIL_INDEX, GL_UNSIGNED_BYTE,
                                       got.data());
                            std::vector<uint8_t> want(got.size());
                            for (int y = 0; y < kSide; ++y)
                                for (int x = 0; x < kSide; ++x)
                                    want[size_t(y) * kSide + x] = x < kSide / 2 ? 0 : 1;
                            EXPECT_TRUE(SameImage(got, want, 1, kSide)) << "the depth test";
                        }
                        single = buffer(to, 0, false);
                        blit(samples, single);
                    }
                    BindFramebuffer(GL_READ_FRAMEBUFFER, single);
                    std::vector<float> depth(size_t(kSide) * kSide, -1.0f);
                    ReadPixels(0, 0, kSide, kSide, GL_DEPTH_COMPONENT, GL_FLOAT, depth.data());
                    const double step = from.depthBits == 16   ? 1.0 / 65535
                                        : from.depthBits == 24 ? 1.0 / 16777215
                                                               : 1e-7;
                    int wrong = 0;
                    std::string first;
                    for (int y = 0; y < kSide; ++y)
                        for (int x = 0; x < kSide; ++x) {
                            const double want = x < kSide / 2 ? 0.25 : 1.0;
                            const double got = depth[size_t(y) * kSide + x];
                            if (std::fabs(got - want) > 1.5 * step && wrong++ == 0)
                                first = "(" + std::to_string(x) + ", " + std::to_string(y) +
                                        "): " + std::to_string(got) + " instead of " +
                                        std::to_string(want);
                        }
                    EXPECT_EQ(wrong, 0) << first;
                    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
                    ExpectBatchesRan();
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Families, BlitLoaderTest, ::testing::ValuesIn(kEveryFamily),
                         [](const ::testing::TestParamInfo<uint16_t>& info) {
                             return "family" + std::to_string(9 + info.index);
                         });

}  // namespace
