// Image units of compute programs on the simulated GPU, through the test
// loader and pelo7_dri.so on families 9 to 12: imageLoad returns the
// texels the CPU uploaded in the image's format, imageStore converts
// through it, and every image atomic function combines the operands of
// every invocation; expected values come from GL's conversion rules on
// the host.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/compute_dispatch.h"
#include "tests/support/loader_programs.h"
#include "tests/support/reference_raster.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr uint16_t kFamilies[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};
constexpr uint32_t kWords = 1024;
constexpr uint32_t kUnwritten = 0xDEADBEEF;
constexpr GLsizei kWidth = 8, kHeight = 4;

float AsFloat(uint32_t bits) {
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

struct FragmentLoadImage;

class GpuImageTest : public ComputeProgramTest {
  protected:
    // An OpenGL ES 3.1 context with the program current (the compute
    // shader `body`, or with a vertex shader the fragment shader `body`)
    // and a storage buffer of kWords words, all kUnwritten, at binding 0.
    void Open(uint16_t family, const std::string& body, const char* vertex = nullptr) {
        const std::string header = "#version 310 es\nprecision highp float;\n";
        std::vector<std::pair<GLenum, std::string>> stages = {
            {vertex != nullptr ? GL_FRAGMENT_SHADER : GL_COMPUTE_SHADER, header + body}};
        if (vertex != nullptr) stages.emplace_back(GL_VERTEX_SHADER, header + vertex);
        ASSERT_NO_FATAL_FAILURE(OpenWithStorage(family, stages, kWords, kUnwritten));
    }

    // A `width` x `height` texture of `format` holding `texels` (rows from
    // the bottom, in `format`/`type`), bound to image unit `unit`.
    GLuint Image(GLuint unit, GLenum internal, GLenum format, GLenum type, const void* texels,
                 GLsizei width = kWidth, GLsizei height = kHeight) {
        GLuint texture = 0;
        Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, texture);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glTexStorage2D", GLenum{GL_TEXTURE_2D},
                                                            GLsizei{1}, internal, width, height);
        Gl<void(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glTexSubImage2D", GLenum{GL_TEXTURE_2D}, GLint{0}, GLint{0}, GLint{0}, width, height,
            format, type, texels);
        Gl<void(GLuint, GLuint, GLint, GLboolean, GLint, GLenum, GLenum)>(
            "glBindImageTexture", unit, texture, GLint{0}, GLboolean{GL_FALSE}, GLint{0},
            GLenum{GL_READ_WRITE}, internal);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        return texture;
    }

    // Runs the dispatch; every batch it went into ran to its end.
    void Dispatch(GLuint x, GLuint y) {
        ASSERT_NO_FATAL_FAILURE(compute_dispatch::Dispatch(fd_, x, y, 1, GL_ALL_BARRIER_BITS));
    }

    // The texture's level 0 as glReadPixels returns it in `format` and
    // `type` through a framebuffer.
    std::vector<uint8_t> TexImage(GLuint texture, GLenum format, GLenum type, size_t bytes,
                                  GLsizei width = kWidth, GLsizei height = kHeight) {
        std::vector<uint8_t> out(bytes, 0xEE);
        GLuint framebuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, texture, GLint{0});
        EXPECT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", GLint{0}, GLint{0}, width, height, format, type, out.data());
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, GLuint{0});
        Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
        return out;
    }

    // Draws a quad over the whole window and waits for it; every batch
    // it went into ran to its end.
    void DrawWindow() {
        ASSERT_NO_FATAL_FAILURE(Draw({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}, GL_TRIANGLE_FAN));
    }
    // Draws the clip-space vertices as `mode` and waits for the draw; every
    // batch it went into ran to its end.
    void Draw(const std::vector<std::array<float, 2>>& corners, GLenum mode) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ARRAY_BUFFER},
            static_cast<GLsizeiptr>(sizeof(corners[0]) * corners.size()), corners.data(),
            GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 2, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
        const size_t first = simk_batch_count(fd_);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0,
                                         static_cast<GLsizei>(corners.size()));
        Gl<void(GLbitfield)>("glMemoryBarrier", GLbitfield{GL_ALL_BARRIER_BITS});
        Gl<void()>("glFinish");
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        for (size_t i = first; i < simk_batch_count(fd_); ++i) {
            const simk_batch* b = simk_get_batch(fd_, i);
            ASSERT_TRUE(b->gpu_ended) << "batch " << i << ": " << b->gpu_fault;
        }
    }

    void ExpectFragmentsStoreAndCount(uint32_t width);
    void ExpectFragmentImageLoads(uint32_t width, const FragmentLoadImage* images, size_t count);
    void ExpectFragmentsReadWriteAndCountStorage(uint32_t width, bool atomics);
    void ExpectOnlyCoveredPixelsWrite(const std::vector<uint16_t>& families, bool discarding);
};

// Every invocation loads its texel of four images and stores the channels'
// bits: normalised ones as GL converts them (within a unit of the last
// place, as the kernel scales in float), 16-bit floats and integers exactly.
TEST_F(GpuImageTest, ImageLoadsReturnTheUploadedTexelsInTheirFormat) {
    constexpr uint32_t kTexels = kWidth * kHeight;
    std::vector<uint8_t> rgba8(4 * kTexels), snorm(4 * kTexels);
    std::vector<uint16_t> half(4 * kTexels);
    std::vector<uint32_t> r32ui(kTexels);
    for (uint32_t i = 0; i < 4 * kTexels; ++i) {
        rgba8[i] = static_cast<uint8_t>(37 * i + 11);
        snorm[i] = static_cast<uint8_t>(i == 5 ? 0x80 : 29 * i + 3);
        // 1 + i / 1024 and negatives: exact halves.
        half[i] = static_cast<uint16_t>((i % 2 ? 0xBC00 : 0x3C00) + i);
    }
    for (uint32_t i = 0; i < kTexels; ++i) r32ui[i] = 0x9E3779B9u * (i + 1);
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(local_size_x = 8) in;\n"
                 "layout(std430, binding = 0) buffer B { uint v[]; };\n"
                 "layout(rgba8, binding = 0) readonly uniform highp image2D a;\n"
                 "layout(rgba8_snorm, binding = 1) readonly uniform highp image2D b;\n"
                 "layout(rgba16f, binding = 2) readonly uniform highp image2D c;\n"
                 "layout(r32ui, binding = 3) readonly uniform highp uimage2D d;\n"
                 "void main() {\n"
                 "  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                 "  uint i = uint(p.y * 8 + p.x) * 13u;\n"
                 "  vec4 x = imageLoad(a, p), y = imageLoad(b, p), z = imageLoad(c, p);\n"
                 "  for (int k = 0; k < 4; ++k) {\n"
                 "    v[i + uint(k)] = floatBitsToUint(x[k]);\n"
                 "    v[i + 4u + uint(k)] = floatBitsToUint(y[k]);\n"
                 "    v[i + 8u + uint(k)] = floatBitsToUint(z[k]);\n"
                 "  }\n"
                 "  v[i + 12u] = imageLoad(d, p).x;\n"
                 "}\n"));
        Image(0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, rgba8.data());
        Image(1, GL_RGBA8_SNORM, GL_RGBA, GL_BYTE, snorm.data());
        Image(2, GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, half.data());
        Image(3, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, r32ui.data());
        ASSERT_NO_FATAL_FAILURE(Dispatch(1, kHeight));
        const std::vector<uint32_t> words = StoredWords();
        uint32_t wrong = 0;
        for (uint32_t t = 0; t < kTexels; ++t) {
            const uint32_t* w = &words[13 * t];
            for (uint32_t k = 0; k < 4; ++k) {
                const uint32_t i = 4 * t + k;
                const float unorm = rgba8[i] / 255.0f;
                const float sn = std::max(static_cast<int8_t>(snorm[i]) / 127.0f, -1.0f);
                const float h =
                    (half[i] & 0x8000 ? -1.0f : 1.0f) * (1.0f + (half[i] & 0x3FF) / 1024.0f);
                const bool ok = std::fabs(AsFloat(w[k]) - unorm) <= 1e-6f &&
                                std::fabs(AsFloat(w[4 + k]) - sn) <= 1e-6f &&
                                AsFloat(w[8 + k]) == h;
                if (!ok && ++wrong <= 8)
                    ADD_FAILURE() << "texel " << t << " channel " << k << ": " << AsFloat(w[k])
                                  << " " << AsFloat(w[4 + k]) << " " << AsFloat(w[8 + k]);
            }
            if (w[12] != r32ui[t] && ++wrong <= 8) ADD_FAILURE() << "texel " << t << ": " << w[12];
        }
        EXPECT_EQ(wrong, 0u);
        CloseScreen();
    }
}

// Every invocation stores values of its coordinates into three images,
// which the CPU reads back: normalised values rounded to the nearest code
// and clamped, floats and integers as they are.
TEST_F(GpuImageTest, ImageStoresConvertThroughTheImageFormat) {
    constexpr uint32_t kTexels = kWidth * kHeight;
    const std::vector<uint8_t> zeros(16 * kTexels, 0);
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(local_size_x = 8) in;\n"
                 "layout(rgba8, binding = 0) writeonly uniform highp image2D a;\n"
                 "layout(rgba32f, binding = 1) writeonly uniform highp image2D b;\n"
                 "layout(r32ui, binding = 2) writeonly uniform highp uimage2D c;\n"
                 "void main() {\n"
                 "  ivec2 p = ivec2(gl_GlobalInvocationID.xy);\n"
                 "  vec2 f = vec2(p);\n"
                 "  imageStore(a, p, vec4(f.x / 7.0, f.y / 3.0, f.x - 3.0, 0.5));\n"
                 "  imageStore(b, p, vec4(f.x * 0.25, -f.y, f.x + f.y, 1.5));\n"
                 "  imageStore(c, p, uvec4(uint(p.y * 100 + p.x) * 0x10001u, 0u, 0u, 0u));\n"
                 "}\n"));
        const GLuint a = Image(0, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data());
        const GLuint b = Image(1, GL_RGBA32F, GL_RGBA, GL_FLOAT, zeros.data());
        const GLuint c = Image(2, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, zeros.data());
        ASSERT_NO_FATAL_FAILURE(Dispatch(1, kHeight));
        const std::vector<uint8_t> bytes = TexImage(a, GL_RGBA, GL_UNSIGNED_BYTE, 4 * kTexels);
        const std::vector<uint8_t> floats = TexImage(b, GL_RGBA, GL_FLOAT, 16 * kTexels);
        const std::vector<uint8_t> ints =
            TexImage(c, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16 * kTexels);
        uint32_t wrong = 0;
        const auto unorm = [](float v) {
            return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
        };
        for (uint32_t t = 0; t < kTexels; ++t) {
            const float x = static_cast<float>(t % kWidth), y = static_cast<float>(t / kWidth);
            const uint8_t e8[4] = {unorm(x / 7.0f), unorm(y / 3.0f), unorm(x - 3.0f), 128};
            const float ef[4] = {x * 0.25f, -y, x + y, 1.5f};
            float f[4];
            uint32_t u;
            std::memcpy(f, floats.data() + 16 * t, 16);
            std::memcpy(&u, ints.data() + 16 * t, 4);
            const bool ok = std::memcmp(bytes.data() + 4 * t, e8, 4) == 0 &&
                            std::memcmp(f, ef, 16) == 0 &&
                            u == static_cast<uint32_t>((t / kWidth) * 100 + t % kWidth) * 0x10001u;
            if (!ok && ++wrong <= 8)
                ADD_FAILURE() << "texel " << t << ": " << int(bytes[4 * t]) << " "
                              << int(bytes[4 * t + 1]) << " " << int(bytes[4 * t + 2]) << " "
                              << int(bytes[4 * t + 3]) << ", " << f[0] << " " << f[1] << " " << f[2]
                              << " " << f[3] << ", " << u;
        }
        EXPECT_EQ(wrong, 0u);
        CloseScreen();
    }
}

// Every image atomic function, from every invocation of four groups, on
// texels of an unsigned and a signed image; the exchanged texel's old
// values are each invocation's once.
TEST_F(GpuImageTest, EveryImageAtomicFunctionCombinesTheOperandsOfEveryInvocation) {
    constexpr uint32_t kInvocations = 128;
    std::vector<uint32_t> unsignedTexels(kWidth * kHeight, 0), signedTexels(kWidth * kHeight, 0);
    const uint32_t initial[8] = {0, 1000, 5, 0xFFFFFFFFu, 0, 0x12345678u, 77777, 100};
    std::memcpy(unsignedTexels.data(), initial, sizeof initial);
    signedTexels[1] = static_cast<uint32_t>(-1000);
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(local_size_x = 32) in;\n"
                 "layout(std430, binding = 0) buffer B { uint old[]; };\n"
                 "layout(r32ui, binding = 0) uniform highp uimage2D u;\n"
                 "layout(r32i, binding = 1) uniform highp iimage2D s;\n"
                 "uniform uint swapped;\n"
                 "void main() {\n"
                 "  uint i = gl_GlobalInvocationID.x;\n"
                 "  imageAtomicAdd(u, ivec2(0, 0), i);\n"
                 "  imageAtomicMin(u, ivec2(1, 0), i + 7u);\n"
                 "  imageAtomicMax(u, ivec2(2, 0), i);\n"
                 "  imageAtomicAnd(u, ivec2(3, 0), ~(1u << (i % 32u)));\n"
                 "  imageAtomicOr(u, ivec2(4, 0), 1u << (i % 32u));\n"
                 "  imageAtomicXor(u, ivec2(5, 0), i + 1u);\n"
                 "  old[i] = imageAtomicExchange(u, ivec2(6, 0), i);\n"
                 "  imageAtomicCompSwap(u, ivec2(7, 0), 100u + i, swapped);\n"
                 "  old[128u + i] = uint(imageAtomicAdd(s, ivec2(int(i % 8u), 1), 1));\n"
                 "  imageAtomicMin(s, ivec2(0, 0), int(i) - 100);\n"
                 "  imageAtomicMax(s, ivec2(1, 0), int(i) - 300);\n"
                 "}\n"));
        ASSERT_NO_FATAL_FAILURE(SetUint("swapped", 500u));
        const GLuint u = Image(0, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, unsignedTexels.data());
        const GLuint s = Image(1, GL_R32I, GL_RED_INTEGER, GL_INT, signedTexels.data());
        ASSERT_NO_FATAL_FAILURE(Dispatch(kInvocations / 32, 1));
        std::vector<uint32_t> texels(kWidth * kHeight), signedOut(kWidth * kHeight);
        std::vector<uint8_t> bytes =
            TexImage(u, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16 * texels.size());
        for (size_t t = 0; t < texels.size(); ++t) std::memcpy(&texels[t], &bytes[16 * t], 4);
        bytes = TexImage(s, GL_RGBA_INTEGER, GL_INT, 16 * signedOut.size());
        for (size_t t = 0; t < signedOut.size(); ++t) std::memcpy(&signedOut[t], &bytes[16 * t], 4);
        // Sum of 0..127; the xor of 1..128 is 128.
        const uint32_t expected[] = {8128, 7, 127, 0, 0xFFFFFFFFu, 0x12345678u ^ 128u};
        for (uint32_t k = 0; k < 6; ++k) EXPECT_EQ(texels[k], expected[k]) << "texel " << k;
        // Only invocation 0 compares equal.
        EXPECT_EQ(texels[7], 500u);
        EXPECT_EQ(static_cast<int32_t>(signedOut[0]), -100);
        EXPECT_EQ(static_cast<int32_t>(signedOut[1]), 127 - 300);
        const std::vector<uint32_t> words = StoredWords();
        std::vector<uint32_t> seen(kInvocations, 0), counts(8, 0);
        uint32_t first = 0;
        for (uint32_t i = 0; i <= kInvocations; ++i) {
            const uint32_t value = i < kInvocations ? words[i] : texels[6];
            if (value == initial[6])
                ++first;
            else if (value < kInvocations)
                ++seen[value];
            else
                ADD_FAILURE() << "exchanged texel " << value;
        }
        EXPECT_EQ(first, 1u);
        for (uint32_t g = 0; g < kInvocations; ++g) EXPECT_EQ(seen[g], 1u) << "invocation " << g;
        // The 16 adds to each signed texel returned 0 to 15 once each.
        for (uint32_t i = 0; i < kInvocations; ++i) {
            const uint32_t old = words[kInvocations + i];
            if (old < 16) counts[i % 8] += 1u << old;
        }
        for (uint32_t x = 0; x < 8; ++x) {
            EXPECT_EQ(counts[x], 0xFFFFu) << "texel " << x;
            EXPECT_EQ(signedOut[kWidth + x], 16u) << "texel " << x;
        }
        CloseScreen();
    }
}

// A fragment program over the whole 32 x 32 window, `width` channels
// wide: every fragment adds 1 to the texel of its 4 x 4 block and stores a
// value of its position into its own texel.
void GpuImageTest::ExpectFragmentsStoreAndCount(uint32_t width) {
    constexpr GLsizei kWindow = 32, kBlocks = kWindow / 4;
    const std::vector<uint32_t> zeros(kWindow * kWindow, 0);
    for (uint16_t family : kFamilies) {
        {
            SCOPED_TRACE("device " + std::to_string(family) + ", SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(
                Open(family,
                     "layout(r32ui, binding = 0) uniform highp uimage2D counts;\n"
                     "layout(rgba8, binding = 1) writeonly uniform highp image2D picture;\n"
                     "out vec4 colour;\n"
                     "void main() {\n"
                     "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
                     "  imageAtomicAdd(counts, p / 4, 1u);\n"
                     "  imageStore(picture, p, vec4(vec2(p) / 31.0, 0.25, 1.0));\n"
                     "  colour = vec4(1.0);\n"
                     "}\n",
                     "in vec4 position;\nvoid main() { gl_Position = position; }\n"));
            simk_gpu_force_fragment_width(fd_, width);
            const GLuint counts =
                Image(0, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, zeros.data(), kBlocks, kBlocks);
            const GLuint picture =
                Image(1, GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, zeros.data(), kWindow, kWindow);
            ASSERT_NO_FATAL_FAILURE(DrawWindow());
            const std::vector<uint8_t> counted = TexImage(counts, GL_RGBA_INTEGER, GL_UNSIGNED_INT,
                                                          16 * kBlocks * kBlocks, kBlocks, kBlocks);
            const std::vector<uint8_t> stored = TexImage(picture, GL_RGBA, GL_UNSIGNED_BYTE,
                                                         4 * kWindow * kWindow, kWindow, kWindow);
            uint32_t wrong = 0;
            for (GLsizei b = 0; b < kBlocks * kBlocks; ++b) {
                uint32_t n = 0;
                std::memcpy(&n, counted.data() + 16 * b, 4);
                if (n != 16 && ++wrong <= 8) ADD_FAILURE() << "block " << b << ": " << n;
            }
            for (GLsizei t = 0; t < kWindow * kWindow; ++t) {
                const uint8_t want[4] = {
                    static_cast<uint8_t>(std::lround((t % kWindow) * 255 / 31.0)),
                    static_cast<uint8_t>(std::lround((t / kWindow) * 255 / 31.0)), 64, 255};
                if (std::memcmp(stored.data() + 4 * t, want, 4) != 0 && ++wrong <= 8)
                    ADD_FAILURE() << "texel " << t << ": " << int(stored[4 * t]) << " "
                                  << int(stored[4 * t + 1]) << " " << int(stored[4 * t + 2]) << " "
                                  << int(stored[4 * t + 3]);
            }
            EXPECT_EQ(wrong, 0u);
            CloseScreen();
        }
    }
}

TEST_F(GpuImageTest, FragmentProgramsStoreAndCountThroughImageUnits) {
    ExpectFragmentsStoreAndCount(8);
}

// Sixteen channels wide, both eight-channel messages take their header
// from the one pixel-mask register, the upper one its upper slot group.
TEST_F(GpuImageTest, SixteenWideFragmentProgramsStoreAndCountThroughImageUnits) {
    ExpectFragmentsStoreAndCount(16);
}

// A fragment program over the whole 32 x 32 window, `width` channels wide:
// every fragment loads its own texel of each image of `images` and stores
// the bits of its channels into its words of a storage buffer; the typed
// reads take their header from the all-pixels mask. Expected words are the
// texels as GL's format rules give them, computed on the host.
struct FragmentLoadImage {
    const char* declaration;  // the layout qualifier and type
    GLenum internal, format, type;
    uint32_t channels;        // the channels the program stores
    uint32_t bytesPerTexel;
    // The bits of channel k of texel t from the uploaded bytes.
    uint32_t (*expected)(const uint8_t* texel, uint32_t k);
    float tolerance;          // for normalised channels, else 0 (exact)
};

uint32_t Word(const uint8_t* texel, uint32_t k) {
    uint32_t w = 0;
    std::memcpy(&w, texel + 4 * k, 4);
    return w;
}
uint32_t Unorm8(const uint8_t* texel, uint32_t k) {
    const float f = texel[k] / 255.0f;
    uint32_t w = 0;
    std::memcpy(&w, &f, 4);
    return w;
}
uint32_t Half(const uint8_t* texel, uint32_t k) {
    uint16_t h = 0;
    std::memcpy(&h, texel + 2 * k, 2);
    // Uploads are +-(1 + m / 1024): normal halves.
    const float f = (h & 0x8000 ? -1.0f : 1.0f) * (1.0f + (h & 0x3FF) / 1024.0f);
    uint32_t w = 0;
    std::memcpy(&w, &f, 4);
    return w;
}

const FragmentLoadImage kRawImages[] = {
    {"r32ui) readonly uniform highp uimage2D", GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, 1, 4,
     Word, 0},
    {"r32i) readonly uniform highp iimage2D", GL_R32I, GL_RED_INTEGER, GL_INT, 1, 4, Word, 0},
    {"r32f) readonly uniform highp image2D", GL_R32F, GL_RED, GL_FLOAT, 1, 4, Word, 0},
};
const FragmentLoadImage kFormattedImages[] = {
    {"rgba8) readonly uniform highp image2D", GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, Unorm8,
     1e-6f},
    {"rgba16f) readonly uniform highp image2D", GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT, 4, 8, Half, 0},
};

void GpuImageTest::ExpectFragmentImageLoads(uint32_t width, const FragmentLoadImage* images,
                                            size_t count) {
    constexpr GLsizei kWindow = 32;
    constexpr uint32_t kTexels = kWindow * kWindow;
    uint32_t stride = 0;
    std::string body = "layout(std430, binding = 1) buffer B { uint v[]; };\n";
    std::string loads;
    for (size_t n = 0; n < count; ++n) {
        const std::string u = std::to_string(n);
        body += "layout(binding = " + u + ", " + images[n].declaration + " image" + u + ";\n";
        for (uint32_t k = 0; k < images[n].channels; ++k) {
            const std::string at = "v[i + " + std::to_string(stride + k) + "u]";
            const std::string texel = "imageLoad(image" + u + ", p)[" + std::to_string(k) + "]";
            loads += "  " + at + " = " +
                     (images[n].type == GL_FLOAT || images[n].type == GL_HALF_FLOAT ||
                              images[n].type == GL_UNSIGNED_BYTE
                          ? "floatBitsToUint(" + texel + ")"
                          : "uint(" + texel + ")") +
                     ";\n";
        }
        stride += images[n].channels;
    }
    body += "out vec4 colour;\nvoid main() {\n  ivec2 p = ivec2(gl_FragCoord.xy);\n"
            "  uint i = uint(p.y * 32 + p.x) * " + std::to_string(stride) + "u;\n" +
            loads + "  colour = vec4(1.0);\n}\n";
    // Texel bytes: a pattern that gives distinct words, bytes and halves.
    std::vector<std::vector<uint8_t>> uploads(count);
    for (size_t n = 0; n < count; ++n) {
        uploads[n].resize(images[n].bytesPerTexel * kTexels);
        for (size_t b = 0; b < uploads[n].size(); ++b)
            uploads[n][b] = static_cast<uint8_t>(37 * b + 11 + 5 * n);
        if (images[n].type == GL_HALF_FLOAT)
            for (size_t h = 0; h < uploads[n].size() / 2; ++h) {
                const uint16_t v = static_cast<uint16_t>((h % 2 ? 0xBC00 : 0x3C00) + h % 1024);
                std::memcpy(uploads[n].data() + 2 * h, &v, 2);
            }
        if (images[n].type == GL_FLOAT)  // finite floats: clear the top exponent bit
            for (size_t w = 0; w < kTexels; ++w) uploads[n][4 * w + 3] &= 0xBF;
    }
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family) + ", SIMD" + std::to_string(width));
        ASSERT_NO_FATAL_FAILURE(
            Open(family, body, "in vec4 position;\nvoid main() { gl_Position = position; }\n"));
        simk_gpu_force_fragment_width(fd_, width);
        for (size_t n = 0; n < count; ++n)
            Image(static_cast<GLuint>(n), images[n].internal, images[n].format, images[n].type,
                  uploads[n].data(), kWindow, kWindow);
        // The words of every fragment, at binding 1.
        std::vector<uint32_t> words(stride * kTexels, kUnwritten);
        const GLuint buffer =
            loader_programs::IndexedBuffer(GL_SHADER_STORAGE_BUFFER, words, 1);
        ASSERT_NO_FATAL_FAILURE(DrawWindow());
        words = loader_programs::MappedWords(GL_SHADER_STORAGE_BUFFER, buffer, words.size());
        uint32_t wrong = 0;
        for (uint32_t t = 0; t < kTexels; ++t) {
            uint32_t at = stride * t;
            for (size_t n = 0; n < count; ++n) {
                const FragmentLoadImage& m = images[n];
                const uint8_t* texel = uploads[n].data() + m.bytesPerTexel * t;
                for (uint32_t k = 0; k < m.channels; ++k, ++at) {
                    const uint32_t want = m.expected(texel, k);
                    const bool ok = m.tolerance == 0
                                        ? words[at] == want
                                        : std::fabs(AsFloat(words[at]) - AsFloat(want)) <=
                                              m.tolerance;
                    if (!ok && ++wrong <= 8)
                        ADD_FAILURE() << "image " << n << " texel " << t << " channel " << k
                                      << ": " << std::hex << words[at] << " for " << want;
                }
            }
        }
        EXPECT_EQ(wrong, 0u);
        CloseScreen();
    }
}

TEST_F(GpuImageTest, FragmentProgramsLoadTheUploadedTexels) {
    ExpectFragmentImageLoads(8, kRawImages, std::size(kRawImages));
}

// Sixteen channels wide, the typed read is one message per half: each
// half's response reaches its own channels.
TEST_F(GpuImageTest, SixteenWideFragmentProgramsLoadTheUploadedTexels) {
    ExpectFragmentImageLoads(16, kRawImages, std::size(kRawImages));
}

// The typed read returns rgba8 texels as their bytes and rgba16f ones as
// their halves; the kernel converts them by the image's format. A fragment
// program is compiled from a clone of its declarations (the texture
// rewrite's), which must keep each image's format: without it the raw
// channels came back unconverted.
TEST_F(GpuImageTest, FragmentProgramsLoadTexelsConvertedFromTheirFormat) {
    ExpectFragmentImageLoads(8, kFormattedImages, std::size(kFormattedImages));
}

TEST_F(GpuImageTest, SixteenWideFragmentProgramsLoadTexelsConvertedFromTheirFormat) {
    ExpectFragmentImageLoads(16, kFormattedImages, std::size(kFormattedImages));
}

// A fragment program over the whole 32 x 32 window, `width` channels wide,
// on storage buffers: every fragment reads its own word and stores a value
// of it into its own word of another buffer; with `atomics` it also adds 1
// to the counter of its 4 x 4 block and keeps what a returning add to one
// total gave it.
void GpuImageTest::ExpectFragmentsReadWriteAndCountStorage(uint32_t width, bool atomics) {
    constexpr uint32_t kWindow = 32, kFragments = kWindow * kWindow, kBlocks = 64;
    // source[1024], counts[64], total, returned[1024]
    constexpr uint32_t kCounts = kFragments, kTotal = kCounts + kBlocks, kReturned = kTotal + 1;
    std::vector<uint32_t> data(kReturned + kFragments, kUnwritten);
    for (uint32_t i = 0; i < kFragments; ++i) data[i] = i * 7 + 3;
    std::fill(data.begin() + kCounts, data.begin() + kReturned, 0u);
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family) + ", SIMD" + std::to_string(width));
        ASSERT_NO_FATAL_FAILURE(
            Open(family,
                 "layout(std430, binding = 0) buffer Out { uint stored[]; };\n"
                 "layout(std430, binding = 1) buffer Data {\n"
                 "  uint source[1024]; uint counts[64]; uint total; uint returned[1024];\n"
                 "};\n"
                 "out vec4 colour;\n"
                 "void main() {\n"
                 "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
                 "  int i = p.y * 32 + p.x;\n"
                 "  stored[i] = source[i] ^ 0x5A5A0000u;\n" +
                     std::string(atomics ? "  atomicAdd(counts[(p.y / 4) * 8 + p.x / 4], 1u);\n"
                                           "  returned[i] = atomicAdd(total, 1u);\n"
                                         : "") +
                     "  colour = vec4(1.0);\n"
                     "}\n",
                 "in vec4 position;\nvoid main() { gl_Position = position; }\n"));
        simk_gpu_force_fragment_width(fd_, width);
        const GLuint buffer =
            loader_programs::IndexedBuffer(GL_SHADER_STORAGE_BUFFER, data, 1);
        ASSERT_NO_FATAL_FAILURE(DrawWindow());
        const std::vector<uint32_t> stored = StoredWords();
        const std::vector<uint32_t> words =
            loader_programs::MappedWords(GL_SHADER_STORAGE_BUFFER, buffer, data.size());
        uint32_t wrong = 0;
        for (uint32_t i = 0; i < kFragments; ++i)
            if (stored[i] != ((i * 7 + 3) ^ 0x5A5A0000u) && ++wrong <= 8)
                ADD_FAILURE() << "word " << i << ": " << std::hex << stored[i];
        if (!atomics) {
            EXPECT_EQ(wrong, 0u);
            CloseScreen();
            continue;
        }
        for (uint32_t b = 0; b < kBlocks; ++b)
            if (words[kCounts + b] != 16 && ++wrong <= 8)
                ADD_FAILURE() << "block " << b << ": " << words[kCounts + b];
        EXPECT_EQ(words[kTotal], kFragments);
        // The returning adds handed out 0 to 1023 once each.
        std::vector<uint32_t> seen(kFragments, 0);
        for (uint32_t i = 0; i < kFragments; ++i) {
            const uint32_t old = words[kReturned + i];
            if (old < kFragments)
                ++seen[old];
            else if (++wrong <= 8)
                ADD_FAILURE() << "fragment " << i << " returned " << old;
        }
        for (uint32_t v = 0; v < kFragments; ++v)
            if (seen[v] != 1 && ++wrong <= 8) ADD_FAILURE() << v << " returned " << seen[v];
        EXPECT_EQ(wrong, 0u);
        CloseScreen();
    }
}

TEST_F(GpuImageTest, FragmentProgramsReadAndWriteStorageBuffers) {
    ExpectFragmentsReadWriteAndCountStorage(8, false);
}

TEST_F(GpuImageTest, SixteenWideFragmentProgramsReadAndWriteStorageBuffers) {
    ExpectFragmentsReadWriteAndCountStorage(16, false);
}

// Helper pixels count nothing: along the diagonal the two triangles share,
// each 4 x 4 block still counts 16 fragments and the total reaches 1024.
TEST_F(GpuImageTest, FragmentProgramsCountThroughStorageBufferAtomics) {
    ExpectFragmentsReadWriteAndCountStorage(8, true);
}

TEST_F(GpuImageTest, SixteenWideFragmentProgramsCountThroughStorageBufferAtomics) {
    ExpectFragmentsReadWriteAndCountStorage(16, true);
}

// The fragment's position and everything made of it are mediump integers;
// the texel fetch's coordinates and the storage-buffer index they give are
// 32-bit operands of their messages. Every fragment of the 32 x 32 window
// fetches the texel of its 4 x 4 block of an 8 x 8 R32UI texture and
// stores it into its own word, eight and sixteen channels wide.
TEST_F(GpuImageTest, MediumPrecisionCoordinatesAndIndicesReachTheirMessagesWhole) {
    constexpr uint32_t kWindow = 32, kBlocks = kWindow / 4;
    std::vector<uint32_t> texels(kBlocks * kBlocks);
    for (uint32_t t = 0; t < texels.size(); ++t) texels[t] = 0x9E370000u + t * 0x10001u;
    for (uint16_t family : kFamilies) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + ", SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(
                Open(family,
                     "layout(std430, binding = 0) buffer Out { highp uint stored[]; };\n"
                     "uniform highp usampler2D blocks;\n"
                     "out vec4 colour;\n"
                     "void main() {\n"
                     "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
                     "  stored[p.y * 32 + p.x] = texelFetch(blocks, p / 4, 0).r;\n"
                     "  colour = vec4(1.0);\n"
                     "}\n",
                     "in vec4 position;\nvoid main() { gl_Position = position; }\n"));
            simk_gpu_force_fragment_width(fd_, width);
            Image(0, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT, texels.data(), kBlocks, kBlocks);
            for (GLenum filter : {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER})
                Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", GLenum{GL_TEXTURE_2D}, filter,
                                                GLint{GL_NEAREST});
            ASSERT_NO_FATAL_FAILURE(DrawWindow());
            const std::vector<uint32_t> stored = StoredWords();
            uint32_t wrong = 0;
            for (uint32_t i = 0; i < kWindow * kWindow; ++i) {
                const uint32_t want = texels[(i / kWindow / 4) * kBlocks + (i % kWindow) / 4];
                if (stored[i] != want && ++wrong <= 8)
                    ADD_FAILURE() << "word " << i << ": " << std::hex << stored[i];
            }
            EXPECT_EQ(wrong, 0u);
            CloseScreen();
        }
    }
}

// The memory-writing fragment messages, eight and sixteen channels wide,
// over a triangle that covers parts of its subspans: only the pixels the
// triangle covers (by the host's reference rasteriser) write, never their
// helper pixels. Each fragment works on the word (or texel) of its window
// position; word 1023, outside the triangle, counts, and so does an atomic
// counter that starts at kCounterStart. `discarding` runs the cases whose
// fragments of column 5 discard before they count and write, else the
// others.
void GpuImageTest::ExpectOnlyCoveredPixelsWrite(const std::vector<uint16_t>& families,
                                                bool discarding) {
    constexpr int kWindow = 32;
    const std::vector<std::array<float, 2>> triangle = {{-0.9f, -0.95f}, {0.7f, -0.6f},
                                                        {-0.3f, 0.8f}};
    std::set<std::pair<int, int>> covered;  // window column, window row from the bottom
    for (const auto& [col, row] : reference_raster::Cover(
             {triangle[0][0], triangle[0][1], 0, 1}, {triangle[1][0], triangle[1][1], 0, 1},
             {triangle[2][0], triangle[2][1], 0, 1}, {0, 0, kWindow, kWindow}, kWindow, kWindow,
             true))
        covered.emplace(col, kWindow - 1 - row);
    ASSERT_GT(covered.size(), 100u);
    ASSERT_FALSE(covered.count({31, 31}));
    enum Kind {
        kUntypedWrite,
        kUntypedAtomic,
        kReturningAtomic,
        kDiscardingAtomic,
        kTypedWrite,
        kTypedAtomic,
        kCounterIncrement,
        kCounterDecrement,
        kDiscardingCounter
    };
    constexpr uint32_t kCounterStart = 1000;
    const struct {
        Kind kind;
        const char* body;
    } cases[] = {
        {kUntypedWrite, "  stored[i] = 7u;\n"},
        {kUntypedAtomic, "  atomicAdd(stored[i], 1u);\n"},
        // One address for all: the atomic runs once for the selected channels.
        {kReturningAtomic, "  stored[i] = atomicAdd(stored[1023], 1u);\n"},
        {kDiscardingAtomic,
         "  if (p.x == 5) discard;\n  atomicAdd(stored[1023], 1u);\n  stored[i] = 7u;\n"},
        {kTypedWrite, "  imageStore(texels, p, uvec4(7u));\n"},
        {kTypedAtomic, "  imageAtomicAdd(texels, p, 1u);\n"},
        // Increments return the value before, decrements the value after.
        {kCounterIncrement, "  stored[i] = atomicCounterIncrement(counter);\n"},
        {kCounterDecrement, "  stored[i] = atomicCounterDecrement(counter);\n"},
        {kDiscardingCounter,
         "  if (p.x == 5) discard;\n  atomicCounterIncrement(counter);\n  stored[i] = 7u;\n"},
    };
    const std::vector<uint32_t> zeros(kWindow * kWindow, 0);
    for (uint16_t family : families) {
        for (uint32_t width : {8u, 16u}) {
            for (const auto& c : cases) {
                const bool discards = c.kind == kDiscardingAtomic || c.kind == kDiscardingCounter;
                const bool counts = c.kind == kCounterIncrement || c.kind == kCounterDecrement ||
                                    c.kind == kDiscardingCounter;
                if (discards != discarding) continue;
                SCOPED_TRACE("device " + std::to_string(family) + ", SIMD" +
                             std::to_string(width) + ", case " + std::to_string(c.kind));
                const bool typed = c.kind == kTypedWrite || c.kind == kTypedAtomic;
                ASSERT_NO_FATAL_FAILURE(Open(
                    family,
                    std::string("layout(std430, binding = 0) buffer Out { uint stored[]; };\n"
                                "layout(r32ui, binding = 0) uniform highp uimage2D texels;\n") +
                        (counts ? "layout(binding = 0, offset = 0) uniform atomic_uint counter;\n"
                                : "") +
                        std::string("out vec4 colour;\n"
                                    "void main() {\n"
                                    "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
                                    "  int i = p.y * 32 + p.x;\n") +
                        c.body + "  colour = vec4(1.0);\n}\n",
                    "in vec4 position;\nvoid main() { gl_Position = position; }\n"));
                simk_gpu_force_fragment_width(fd_, width);
                const GLuint image = Image(0, GL_R32UI, GL_RED_INTEGER, GL_UNSIGNED_INT,
                                           zeros.data(), kWindow, kWindow);
                const GLuint counter = counts ? loader_programs::IndexedBuffer(
                                                    GL_ATOMIC_COUNTER_BUFFER, {kCounterStart}, 0)
                                              : 0;
                ASSERT_NO_FATAL_FAILURE(Draw(triangle, GL_TRIANGLES));
                const uint32_t counted =
                    counts ? loader_programs::MappedWords(GL_ATOMIC_COUNTER_BUFFER, counter, 1)[0]
                           : 0;
                std::vector<uint32_t> words(kWords);
                if (typed) {
                    const std::vector<uint8_t> texels =
                        TexImage(image, GL_RGBA_INTEGER, GL_UNSIGNED_INT, 16 * kWords, kWindow,
                                 kWindow);
                    for (uint32_t t = 0; t < kWords; ++t) std::memcpy(&words[t], &texels[16 * t], 4);
                } else {
                    words = StoredWords();
                }
                const uint32_t untouched = typed ? 0u : kUnwritten;
                uint32_t wrong = 0, kept = 0;
                std::set<uint32_t> returned;
                for (int y = 0; y < kWindow; ++y) {
                    for (int x = 0; x < kWindow; ++x) {
                        const uint32_t i = static_cast<uint32_t>(y * kWindow + x);
                        if (i == 1023 && !typed) continue;
                        const bool writes = covered.count({x, y}) != 0 && !(discards && x == 5);
                        kept += writes ? 1 : 0;
                        uint32_t want = untouched;
                        if (writes) {
                            want = c.kind == kUntypedAtomic || c.kind == kTypedAtomic
                                       ? untouched + 1
                                       : 7u;
                            // Each covered fragment gets one of the old values.
                            uint32_t first = ~0u;
                            if (c.kind == kReturningAtomic) first = kUnwritten;
                            if (c.kind == kCounterIncrement) first = kCounterStart;
                            if (c.kind == kCounterDecrement)
                                first = kCounterStart - static_cast<uint32_t>(covered.size());
                            if (first != ~0u) {
                                returned.insert(words[i]);
                                want = words[i] - first < covered.size() ? words[i] : ~0u;
                            }
                        }
                        if (words[i] != want && ++wrong <= 8)
                            ADD_FAILURE() << "pixel " << x << ", " << y << ": " << std::hex
                                          << words[i];
                    }
                }
                EXPECT_EQ(wrong, 0u);
                if (c.kind == kReturningAtomic || c.kind == kCounterIncrement ||
                    c.kind == kCounterDecrement) {
                    EXPECT_EQ(returned.size(), covered.size());
                }
                if (c.kind == kCounterDecrement) {
                    EXPECT_EQ(counted, kCounterStart - covered.size());
                } else if (counts) {
                    EXPECT_EQ(counted, kCounterStart + kept);
                }
                if (c.kind == kReturningAtomic || c.kind == kDiscardingAtomic) {
                    EXPECT_EQ(words[1023], kUnwritten + kept);
                }
                CloseScreen();
            }
        }
    }
}

TEST_F(GpuImageTest, FragmentMessagesWriteOnlyTheCoveredPixels) {
    ExpectOnlyCoveredPixelsWrite({std::begin(kFamilies), std::end(kFamilies)}, false);
}

TEST_F(GpuImageTest, DiscardedFragmentsNeitherCountNorWrite) {
    ExpectOnlyCoveredPixelsWrite({SIMK_ID_GEN9, SIMK_ID_GEN10}, true);
}

// Families 11 and 12 compute the window position in 16-bit words, so the
// discard's compare reads a packed source.
TEST_F(GpuImageTest, DiscardedFragmentsNeitherCountNorWriteOnTheLaterFamilies) {
    ExpectOnlyCoveredPixelsWrite({SIMK_ID_GEN11, SIMK_ID_GEN12}, true);
}

}  // namespace
