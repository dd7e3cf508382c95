// Multisampled drawing on the simulated GPU through the test loader and
// pelo7_dri.so: a triangle in a multisampled window read back through
// glReadPixels (after the window's resolve) holds, in each pixel, the
// average of its samples, and a multisampled renderbuffer blitted into the
// window the same; with a depth buffer each sample is tested at its own
// depth. The expected coverage is the host reference rasteriser's at the
// sample positions of the multisample command's tables: one byte per
// sample, x in the high nibble and y in the low one, in sixteenths of a
// pixel from its top-left corner in memory rows.
#include <libdrm/i915_drm.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <map>

#include "tests/sim/gpu_picture_fixture.h"
#include "tests/support/batch_stops.h"

namespace {

// GL_MAX_SAMPLES of the family: 4 before family 12 (eight 16-byte samples
// do not fit a pixel there), 8 from it. Framebuffer objects take no more.
int FramebufferSampleLimit(uint16_t family) {
    return family == SIMK_ID_GEN12 ? 8 : 4;
}

using namespace gpu_picture;
using reference_raster::SamplePosition;

const uint8_t kFourSamples[] = {0x26, 0x6E, 0xA2, 0xEA};
const uint8_t kEightSamples[] = {0x59, 0xB7, 0x9D, 0x35, 0xD3, 0x71, 0xFB, 0x1F};

constexpr uint16_t kFamilies[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};

// Two samples are stored and drawn as four: each pair at the 2-sample
// places, on the pixel's diagonal a quarter pixel from its centre.
const uint8_t kTwoSamplesDrawn[] = {0xCC, 0x44, 0xCC, 0x44};

// The places the samples of a framebuffer of `samples` samples are drawn
// at (four of them for two).
std::vector<SamplePosition> SamplePositions(unsigned samples) {
    if (samples == 1) return {{128, 128}};  // the pixel centre
    std::vector<SamplePosition> out;
    const uint8_t* bytes = samples == 8   ? kEightSamples
                           : samples == 2 ? kTwoSamplesDrawn
                                          : kFourSamples;
    for (unsigned s = 0; s < std::max(samples, 4u); ++s)
        out.push_back({16 * (bytes[s] >> 4), 16 * (bytes[s] & 15)});
    return out;
}

// A triangle whose edges cross pixels at many slopes.
const std::vector<std::array<float, 2>> kTriangle = {
    {-0.83f, -0.71f}, {0.77f, -0.52f}, {0.06f, 0.88f}};

// The covered samples of each pixel of the triangle, in memory rows.
std::map<Pixel, uint32_t> Coverage(const std::vector<std::array<float, 2>>& t, unsigned samples,
                                   bool yInverted) {
    return reference_raster::CoverSamples(ClipOf(t[0]), ClipOf(t[1]), ClipOf(t[2]), kWindow, kSize,
                                          kSize, yInverted, SamplePositions(samples));
}

// The UNORM8 code of the average of `covered` of `samples` samples of 1.0
// over samples of 0.0, as the resolve's float sum of value / samples gives.
int Average(int covered, unsigned samples) {
    return Unorm8(static_cast<double>(covered) / samples);
}

// The resolved colour of a pixel of `n` samples when a fragment of
// (1, 0.5, 0.25, alpha) over (0, 0, 0, 1) keeps round(n alpha) of them with
// alpha to coverage (all without) and writes alpha 1 with alpha to one.
Rgba KeptShare(int n, float alpha, bool coverage, bool one) {
    const int kept = coverage ? int(std::lround(alpha * n)) : n;
    const double written[4] = {1.0, 0.5, 0.25, one ? 1.0 : double(alpha)};
    const double clear[4] = {0, 0, 0, 1};
    Rgba want;
    for (int k = 0; k < 4; ++k) {
        want[k] = Unorm8((kept * (Unorm8(written[k]) / 255.0) +
                          (n - kept) * (Unorm8(clear[k]) / 255.0)) / n);
    }
    return want;
}

// Every pixel of `got` is `want` to one code; the first three that are not
// are reported.
void ExpectEveryPixel(const std::vector<Rgba>& got, const Rgba& want) {
    int wrong = 0;
    for (const Rgba& g : got) {
        bool same = true;
        for (int k = 0; k < 4; ++k) same = same && std::abs(g[k] - want[k]) <= 1;
        if (!same && ++wrong <= 3) {
            ADD_FAILURE() << g[0] << " " << g[1] << " " << g[2] << " " << g[3] << ", want "
                          << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
        }
    }
    EXPECT_EQ(wrong, 0);
}

class GpuMultisampleTest : public GpuPictureTest {
  protected:
    // A screen of `family` whose drawable has a 32-bit configuration of
    // `samples` samples (1: single-sampled), with `stencil` an 8-bit stencil buffer, and a
    // context bound; false when the screen offers none.
    void OpenMultisampled(uint16_t family, unsigned samples, bool* found, bool stencil = false) {
        *found = false;
        fd_ = pci_->OpenDevice(family);
        ASSERT_GE(fd_, 0);
        screen_ = loader_.CreateScreen(0, fd_, &configs_);
        ASSERT_NE(screen_, nullptr);
        for (const ScreenConfig** it = configs_; *it != nullptr; ++it) {
            unsigned size = 0, buffers = 0, count = 0, stencilBits = 0;
            loader_.Core()->getConfigAttrib(*it, kBufferSize, &size);
            loader_.Core()->getConfigAttrib(*it, kSampleBuffers, &buffers);
            loader_.Core()->getConfigAttrib(*it, kSamples, &count);
            loader_.Core()->getConfigAttrib(*it, kStencilSize, &stencilBits);
            const bool sampled = samples > 1 ? buffers == 1 && count == samples : buffers == 0;
            if (size == 32 && sampled && (!stencil || stencilBits == 8)) {
                std::swap(*it, configs_[0]);
                *found = true;
                break;
            }
        }
        if (!*found) return;
        TestLoader::SetDrawableSize(kSize, kSize);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, configs_[0], nullptr);
        ASSERT_NE(drawable_, nullptr);
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    }

    // The window's pixels through glReadPixels by memory row (row 0 at the
    // top).
    std::vector<Rgba> ReadWindowRows() {
        const std::vector<Rgba> upwards = ReadWindow();
        std::vector<Rgba> out(upwards.size());
        for (int row = 0; row < kSize; ++row)
            std::copy_n(&upwards[size_t(kSize - 1 - row) * kSize], kSize,
                        &out[size_t(row) * kSize]);
        return out;
    }

    // Opens a window of `family` with a `samples` configuration; false,
    // the screen closed, when the screen offers none (a failure when
    // `samples` is `needed`).
    bool OpenOrSkip(uint16_t family, unsigned samples, unsigned needed) {
        bool found = false;
        OpenMultisampled(family, samples, &found);
        if (!found) {
            EXPECT_NE(samples, needed) << "no " << needed << "-sample configuration";
            CloseScreen();
        }
        return found && !HasFatalFailure();
    }

    // Every pixel of `got` (memory rows) holds `colour(v)`, v the resolved
    // share of its samples inside kTriangle.
    static void ExpectTriangleShares(const std::vector<Rgba>& got, unsigned samples,
                                     const std::function<std::array<int, 3>(int)>& colour) {
        const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, samples, true);
        ExpectPicture(got, [&](int col, int row) {
            const auto it = coverage.find({col, row});
            return colour(Average(it == coverage.end() ? 0 : std::popcount(it->second), samples));
        });
    }

    uint32_t TilingOf(uint32_t handle) const {
        drm_i915_gem_get_tiling get{};
        get.handle = handle;
        EXPECT_EQ(ioctl(fd_, DRM_IOCTL_I915_GEM_GET_TILING, &get), 0);
        return get.tiling_mode;
    }

    // The object the depth-buffer command of the last batch that binds one
    // points at, with the command; object 0 when no batch binds one.
    std::pair<uint32_t, BatchCommand> LastDepthBuffer() const {
        for (size_t n = simk_batch_count(fd_); n-- > 0;) {
            const simk_batch* batch = simk_get_batch(fd_, n);
            const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
            for (size_t k = decoded.Count("depth-buffer"); k-- > 0;) {
                const BatchCommand* c = decoded.Find("depth-buffer", k);
                const uint64_t at = batch->batch_start_offset + c->offset + 8;
                for (size_t i = 0; i < batch->reloc_count; ++i) {
                    const simk_reloc& r = batch->relocs[i];
                    if (r.object_handle == batch->batch_handle && r.offset == at)
                        return {r.target_handle, *c};
                }
            }
        }
        return {0, BatchCommand{}};
    }

    void Clear() {
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0, 0, 0, 1);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT});
    }

    // A black triangle over black that marks the stencil of its covered
    // samples, then a white full-window rectangle drawn where the stencil
    // is marked: each pixel is left the share of its samples inside the
    // triangle.
    void StencilMaskedDraws() {
        Program(kPositionShader, "void main() { gl_FragColor = vec4(0.0, 0.0, 0.0, 1.0); }\n");
        std::vector<std::array<float, 2>> corners = kTriangle;
        corners.insert(corners.end(), {{-1, -1}, {1, -1}, {-1, 1}, {-1, 1}, {1, -1}, {1, 1}});
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        Gl<void(GLint)>("glClearStencil", 0);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0, 0, 0, 1);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT});
        Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
        Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_ALWAYS}, 1, 0xFFu);
        Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP}, GLenum{GL_KEEP},
                                         GLenum{GL_REPLACE});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0); }\n");
        Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", GLenum{GL_EQUAL}, 1, 0xFFu);
        Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP}, GLenum{GL_KEEP},
                                         GLenum{GL_KEEP});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 3, 6);
    }

    // Every pixel's red, green and blue equal `want(col, row)` (memory
    // rows), alpha 255.
    static void ExpectPicture(const std::vector<Rgba>& got,
                              const std::function<std::array<int, 3>(int, int)>& want) {
        int wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const std::array<int, 3> w = want(col, row);
                const Rgba& g = got[row * kSize + col];
                if ((g[0] != w[0] || g[1] != w[1] || g[2] != w[2] || g[3] != 255) && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << col << ", row " << row << ": " << g[0] << " "
                                  << g[1] << " " << g[2] << " " << g[3] << ", want " << w[0] << " "
                                  << w[1] << " " << w[2] << " 255";
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

// White over black: each pixel reads the share of its samples inside the
// triangle; the edges hold every share from one sample to all but one.
TEST_F(GpuMultisampleTest, AResolvedWindowAveragesTheCoveredSamples) {
    for (uint16_t family : kFamilies) {
        for (unsigned samples : {4u, 8u}) {
            for (uint32_t width : {8u, 16u}) {
                SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(samples) +
                             " samples, SIMD" + std::to_string(width));
                if (!OpenOrSkip(family, samples, 4u)) {
                    ASSERT_FALSE(HasFatalFailure());
                    continue;
                }
                simk_gpu_force_fragment_width(fd_, width);
                Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0); }\n");
                ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
                Clear();
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
                const std::vector<Rgba> got = ReadWindowRows();
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                ExpectBatchesEnded();
                const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, samples, true);
                std::set<int> shares;
                for (const auto& [pixel, mask] : coverage) shares.insert(std::popcount(mask));
                ASSERT_EQ(shares.size(), samples) << "the edges miss some share";
                ExpectTriangleShares(got, samples, [](int v) {
                    return std::array<int, 3>{v, v, v};
                });
                CloseScreen();
            }
        }
    }
}

// A multisampled window's colour buffer is a Y-tiled surface of the
// device with its multisample-control surface, allocated with it: the
// draw's render target names both (the sample count, Y tiling, the
// control surface enabled at its own Y-tiled object). White over a
// magenta clear: the resolve, which loads each sample through the control
// value of its pixel, gives each pixel the share of its samples inside the
// triangle in green, red and blue staying full, alpha full (two samples are
// stored as four, drawn at the 2-sample places).
TEST_F(GpuMultisampleTest, AMultisampledWindowDrawsIntoATiledSurfaceWithItsControlSurface) {
    for (uint16_t family : kFamilies) {
        for (unsigned samples : {2u, 4u, 8u}) {
            SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(samples) +
                         " samples");
            if (!OpenOrSkip(family, samples, 4u)) {
                ASSERT_FALSE(HasFatalFailure());
                continue;
            }
            Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0); }\n");
            ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
            // Magenta, a colour of 0 and 1 channels, which a fast clear
            // records.
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 1, 0, 1, 1);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
            Gl<void()>("glFlush");
            const simk_batch* batch = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
            std::vector<SubmittedSurface> targets;
            std::string error;
            ASSERT_TRUE(ReadSubmittedRenderTargets(fd_, batch, &targets, &error)) << error;
            ASSERT_FALSE(targets.empty());
            const SubmittedSurface& target = targets[0];
            EXPECT_EQ((target.state[0] >> 13) & 3, 3u) << "Y-major tiling";
            EXPECT_EQ(1u << ((target.state[4] >> 3) & 7), samples == 2 ? 4u : samples);
            EXPECT_EQ(TilingOf(target.target), uint32_t{I915_TILING_Y});
            ASSERT_EQ(target.state[6] & 1, 1u) << "no multisample-control surface";
            const uint64_t control = target.state[6] & ~0xFFFu;
            uint32_t controlObject = 0;
            for (size_t i = 0; i < batch->object_count; ++i) {
                const simk_exec_object& o = batch->objects[i];
                if (control >= o.gpu_address && control < o.gpu_address + o.size)
                    controlObject = o.handle;
            }
            ASSERT_NE(controlObject, 0u) << "the control surface is in no object of the batch";
            EXPECT_NE(controlObject, target.target);
            EXPECT_EQ(TilingOf(controlObject), uint32_t{I915_TILING_Y});
            const std::vector<Rgba> got = ReadWindowRows();
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            ExpectTriangleShares(got, samples, [](int v) {
                return std::array<int, 3>{255, v, 255};
            });
            CloseScreen();
        }
    }
}

// With GL_MULTISAMPLE disabled a pixel is tested at its centre alone and
// then covers all its samples: the resolved window holds the
// single-sample coverage, no partial shares.
TEST_F(GpuMultisampleTest, WithoutMultisamplingAPixelTakesItsCentreForEverySample) {
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        bool found = false;
        ASSERT_NO_FATAL_FAILURE(OpenMultisampled(family, 4, &found));
        ASSERT_TRUE(found);
        Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0); }\n");
        ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
        Clear();
        Gl<void(GLenum)>("glDisable", GLenum{GL_MULTISAMPLE});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        const std::vector<Rgba> got = ReadWindowRows();
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        const std::set<Pixel> covered = Cover(GL_TRIANGLES, kTriangle);
        ExpectPicture(got, [&](int col, int row) {
            const int v = covered.count({col, row}) != 0 ? 255 : 0;
            return std::array<int, 3>{v, v, v};
        });
        CloseScreen();
    }
}

// Alpha to coverage keeps round(4 alpha) of a pixel's 4 samples (the
// simulated GPU's reading: no dithering, docs/probe.md) and alpha to one
// writes alpha 1: a full-window rectangle of (1, 0.5, 0.25, alpha) over
// (0, 0, 0, 1) resolves to the average of the kept samples' written colour
// and the others' clear colour.
TEST_F(GpuMultisampleTest, AlphaToCoverageAndAlphaToOneShapeTheWrittenSamples) {
    const struct {
        float alpha;
        bool coverage, one;
    } cases[] = {{0.0f, true, false},  {0.2f, true, false}, {0.45f, true, false},
                 {0.65f, true, false}, {1.0f, true, false}, {0.45f, false, true},
                 {0.65f, true, true},  {0.2f, false, false}};
    const std::vector<std::array<float, 2>> window = {{-1, -1}, {1, -1}, {-1, 1},
                                                      {-1, 1},  {1, -1}, {1, 1}};
    for (uint16_t family : kFamilies) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + ", SIMD" + std::to_string(width));
            bool found = false;
            ASSERT_NO_FATAL_FAILURE(OpenMultisampled(family, 4, &found));
            ASSERT_TRUE(found);
            simk_gpu_force_fragment_width(fd_, width);
            ASSERT_NO_FATAL_FAILURE(Positions(window));
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message() << "alpha " << c.alpha << ", to coverage "
                                                << c.coverage << ", to one " << c.one);
                const std::string shader = "void main() { gl_FragColor = vec4(1.0, 0.5, 0.25, " +
                                           std::to_string(c.alpha) + "); }\n";
                Program(kPositionShader, shader.c_str());
                for (const auto& [cap, on] : {std::pair{GLenum{GL_SAMPLE_ALPHA_TO_COVERAGE}, c.coverage},
                                              std::pair{GLenum{GL_SAMPLE_ALPHA_TO_ONE}, c.one}})
                    Gl<void(GLenum)>(on ? "glEnable" : "glDisable", cap);
                Clear();
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
                const std::vector<Rgba> got = ReadWindowRows();
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                ExpectBatchesEnded();
                const Rgba want = KeptShare(4, c.alpha, c.coverage, c.one);
                ExpectEveryPixel(got, want);
            }
            CloseScreen();
        }
    }
}

// A 4-sample window's stencil holds each sample apart as its depth does:
// the stencil-masked draws leave each pixel the share of its samples
// inside the triangle.
TEST_F(GpuMultisampleTest, AWindowsStencilIsTestedPerSample) {
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        bool found = false;
        ASSERT_NO_FATAL_FAILURE(OpenMultisampled(family, 4, &found, true));
        ASSERT_TRUE(found) << "no 4-sample configuration with stencil";
        ASSERT_NO_FATAL_FAILURE(StencilMaskedDraws());
        const std::vector<Rgba> got = ReadWindowRows();
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, 4, true);
        ExpectPicture(got, [&](int col, int row) {
            const auto it = coverage.find({col, row});
            const int v = Average(it == coverage.end() ? 0 : std::popcount(it->second), 4);
            return std::array<int, 3>{v, v, v};
        });
        CloseScreen();
    }
}

// A window's depth and stencil buffers are the device's surfaces of the
// window's sample count, tested per sample. The depth buffer is the
// device's drawable depth surface: a Y-tiled object of the window's size,
// its samples interleaved (4 as 2 x 2, 8 as 4 x 2), each of the depth
// format's own size, in whole tiles of 128 bytes by 32 rows. A white
// triangle at depth 0.5 marks the stencil of its samples; a red rectangle
// behind it (0.75) passes the depth test outside it alone; a green one in
// front of everything (0.25) passes the stencil test inside it alone. Each
// pixel resolves to the share k of its n samples inside the triangle in
// green, the rest in red.
TEST_F(GpuMultisampleTest, AMultisampledWindowTestsDepthAndStencilPerSample) {
    const std::vector<std::array<float, 2>> window = {{-1, -1}, {1, -1}, {-1, 1},
                                                      {-1, 1},  {1, -1}, {1, 1}};
    for (uint16_t family : kFamilies) {
        for (unsigned samples : {1u, 2u, 4u, 8u}) {
            SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(samples) +
                         " samples");
            bool found = false;
            ASSERT_NO_FATAL_FAILURE(OpenMultisampled(family, samples, &found, true));
            if (!found) {
                EXPECT_TRUE(samples != 1 && samples != 4)
                    << "no " << samples << "-sample configuration with stencil";
                CloseScreen();
                continue;
            }
            GLint depthBits = 0, stencilBits = 0;
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_DEPTH_BITS}, &depthBits);
            Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_STENCIL_BITS}, &stencilBits);
            ASSERT_GE(depthBits, 16);
            ASSERT_EQ(stencilBits, 8);
            std::vector<float> v;
            const auto add = [&v](const std::vector<std::array<float, 2>>& corners, float z) {
                for (const auto& c : corners) v.insert(v.end(), {c[0], c[1], z, 1.0f});
            };
            add(kTriangle, 0.0f);
            add(window, 0.5f);
            add(window, -0.5f);
            const GLuint program =
                Program("attribute vec4 position;\nvoid main() { gl_Position = position; }\n",
                        "uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n");
            const GLint colour =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "colour");
            const GLint position =
                Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "position");
            ASSERT_GE(position, 0);
            Gl<void(GLuint)>("glEnableVertexAttribArray", static_cast<GLuint>(position));
            Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
                "glVertexAttribPointer", static_cast<GLuint>(position), 4, GLenum{GL_FLOAT},
                GLboolean{GL_FALSE}, 0, v.data());
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0, 0, 0, 1);
            Gl<void(GLdouble)>("glClearDepth", 1.0);
            Gl<void(GLint)>("glClearStencil", 0);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT |
                                                       GL_STENCIL_BUFFER_BIT});
            Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
            Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
            Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
            const struct {
                float rgba[4];
                GLenum stencilFunc, passOp;
                GLint first;
            } draws[] = {{{1, 1, 1, 1}, GL_ALWAYS, GL_REPLACE, 0},
                         {{1, 0, 0, 1}, GL_ALWAYS, GL_KEEP, 3},
                         {{0, 1, 0, 1}, GL_EQUAL, GL_KEEP, 9}};
            for (const auto& d : draws) {
                Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>(
                    "glUniform4f", colour, d.rgba[0], d.rgba[1], d.rgba[2], d.rgba[3]);
                Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", d.stencilFunc, 1, 0xFFu);
                Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", GLenum{GL_KEEP}, GLenum{GL_KEEP},
                                                 d.passOp);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, d.first,
                                                 d.first == 0 ? 3 : 6);
            }
            const std::vector<Rgba> got = ReadWindowRows();
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, samples, true);
            ExpectPicture(got, [&](int col, int row) {
                const auto it = coverage.find({col, row});
                const int k = it == coverage.end() ? 0 : std::popcount(it->second);
                return std::array<int, 3>{Average(static_cast<int>(samples) - k, samples),
                                          Average(k, samples), 0};
            });
            const auto [depth, command] = LastDepthBuffer();
            ASSERT_NE(depth, 0u) << "no batch binds a depth buffer";
            const unsigned stored = samples == 2 ? 4 : samples;
            const uint32_t across = stored == 8 ? 4 : stored == 4 ? 2 : 1;
            const uint32_t down = stored > 1 ? 2 : 1;
            const uint32_t bytes = depthBits > 16 ? 4 : 2;
            const uint32_t pitch = (kSize * across * bytes + 127) / 128 * 128;
            const uint32_t rows = (kSize * down + 31) / 32 * 32;
            EXPECT_EQ(TilingOf(depth), uint32_t{I915_TILING_Y});
            EXPECT_EQ(command.Field(1, 0, 18) + 1, pitch);
            EXPECT_EQ(simk_bo_size(fd_, depth), uint64_t{pitch} * rows);
            CloseScreen();
        }
    }
}

// gl_SampleMaskIn holds the fragment's covered samples: red and green its
// bits 0 and 1, blue (bit 2 + 2 x bit 3) / 3. The fragment's sample mask
// output, the input masked to samples 0 and 2, keeps the others at the
// clear colour. Single-sampled, every fragment covers sample 0 alone and
// the output mask is ignored.
const char kSampleMaskInShader[] =
    "#version 400 compatibility\n"
    "void main() {\n"
    "  int m = gl_SampleMaskIn[0];\n"
    "  gl_FragColor = vec4(m & 1, (m >> 1) & 1, float((m >> 2) & 1) / 3.0 +\n"
    "                      float((m >> 3) & 1) * 2.0 / 3.0, 1.0);\n"
    "  gl_SampleMask[0] = m & 5;\n"
    "}\n";

// The same with both masks indexed by a uniform (0): the one element of
// each is what any index within range names.
const char kSampleMaskInIndexedShader[] =
    "#version 400 compatibility\n"
    "uniform int zero;\n"
    "void main() {\n"
    "  int m = gl_SampleMaskIn[zero];\n"
    "  gl_FragColor = vec4(m & 1, (m >> 1) & 1, float((m >> 2) & 1) / 3.0 +\n"
    "                      float((m >> 3) & 1) * 2.0 / 3.0, 1.0);\n"
    "  gl_SampleMask[zero] = m & 5;\n"
    "}\n";

// The colour a fragment of covered samples `mask` writes.
std::array<double, 3> MaskColour(uint32_t mask) {
    return {double(mask & 1), double((mask >> 1) & 1),
            double((mask >> 2) & 1) / 3.0 + double((mask >> 3) & 1) * 2.0 / 3.0};
}

// Family 9's prologue sets the mask to 1 where the raster mask push constant
// (all ones without multisample rasterization) meets the dispatch mask. At
// SIMD16 that mask spans two registers, and both stay live until it is read:
// a second register left out of the live range is taken by a later scalar.
TEST_F(GpuMultisampleTest, SampleMaskInHoldsTheCoveredSamples) {
    for (const char* shader : {kSampleMaskInShader, kSampleMaskInIndexedShader})
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12}) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE(std::string(shader == kSampleMaskInShader ? "constant" : "uniform") +
                         " index, device " + std::to_string(family) + ", SIMD" +
                         std::to_string(width));
            {
                SCOPED_TRACE("single-sampled");
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                const GLuint program = Program(kPositionShader, shader);
                ASSERT_NE(program, 0u);
                if (shader == kSampleMaskInIndexedShader) {
                    EXPECT_GE(Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program,
                                                              "zero"),
                              0);
                }
                ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
                const std::array<double, 3> c = MaskColour(1);
                ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(
                    kTriangle, Rgba{Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), 255}, 0));
                // A point, whose pixels the rasterizer reports without
                // sample bits, covers sample 0 alone too: a 4-pixel square
                // centred on the window's centre.
                const float middle = Ndc(kSize / 2.0);
                ASSERT_NO_FATAL_FAILURE(Positions({{middle, middle}}));
                Gl<void(GLfloat)>("glPointSize", 4.0f);
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1); },
                    &before, &after));
                std::set<Pixel> square;
                for (int row = kSize / 2 - 2; row < kSize / 2 + 2; ++row)
                    for (int col = kSize / 2 - 2; col < kSize / 2 + 2; ++col) square.insert({col, row});
                ExpectPixels(
                    before, after, square,
                    [&](int, int) { return Rgba{Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), 255}; }, 0);
                ExpectBatchesEnded();
                CloseScreen();
            }
            SCOPED_TRACE("4 samples");
            bool found = false;
            ASSERT_NO_FATAL_FAILURE(OpenMultisampled(family, 4, &found));
            ASSERT_TRUE(found);
            simk_gpu_force_fragment_width(fd_, width);
            Program(kPositionShader, shader);
            ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
            Clear();
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
            const std::vector<Rgba> got = ReadWindowRows();
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            // Each pixel: its covered samples C; the written ones C & 5 hold
            // C's colour, the rest the clear colour 0; the resolve averages.
            const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, 4, true);
            int wrong = 0;
            for (int row = 0; row < kSize; ++row) {
                for (int col = 0; col < kSize; ++col) {
                    const auto it = coverage.find({col, row});
                    const uint32_t covered = it == coverage.end() ? 0 : it->second;
                    const std::array<double, 3> c = MaskColour(covered);
                    const double share = std::popcount(covered & 5u) / 4.0;
                    const Rgba& g = got[row * kSize + col];
                    for (int k = 0; k < 3; ++k) {
                        if (std::abs(g[k] - Unorm8(c[k] * share)) > 1 && ++wrong <= 5) {
                            ADD_FAILURE() << "pixel " << col << ", row " << row << " channel "
                                          << k << ": " << g[k] << ", want "
                                          << Unorm8(c[k] * share) << " (mask " << covered << ")";
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            CloseScreen();
        }
    }
}

class GpuMultisampleBlitTest : public GpuMultisampleTest {
  protected:
    static void SetInt(GLuint program, const char* name, GLint value) {
        const GLint at = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
        ASSERT_GE(at, 0) << name;
        Gl<void(GLint, GLint)>("glUniform1i", at, value);
    }

    // Draws the window with `reads` (uniforms l and s, a texel fetch of
    // layer l, sample s) for each layer and sample, and counts the pixels
    // that do not hold the stored (l x 16 + s, x, y, 255); the first five
    // fail with their values.
    int WrongStoredSamples(GLuint reads, GLint layers, GLint samples) {
        int wrong = 0;
        for (GLint layer = 0; layer < layers; ++layer) {
            for (GLint s = 0; s < samples; ++s) {
                SetInt(reads, "l", layer);
                SetInt(reads, "s", s);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
                const std::vector<Rgba> got = ReadWindow();
                for (int y = 0; y < kSize; ++y) {
                    for (int x = 0; x < kSize; ++x) {
                        const Rgba want = {layer * 16 + s, x, y, 255};
                        const Rgba& g = got[size_t(y) * kSize + x];
                        if (g != want && ++wrong <= 5) {
                            ADD_FAILURE()
                                << "layer " << layer << " sample " << s << " pixel " << x << ", "
                                << y << ": " << g[0] << " " << g[1] << " " << g[2] << " " << g[3];
                        }
                    }
                }
            }
        }
        return wrong;
    }

    // A program drawing its uniform `colour` at the vertices' positions,
    // the depth test GL_LESS on, colour and depth cleared; the uniform's
    // location.
    GLint UniformColourUnderDepthTest() {
        const GLuint program =
            Program("attribute vec4 position;\nvoid main() { gl_Position = position; }\n",
                    "uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n");
        Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
        Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
        Clear();
        return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "colour");
    }

    // Attribute 0 from a buffer of (x, y, z, w) positions.
    static void FourComponentPositions(const std::vector<float>& v) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr(4 * v.size()), v.data(),
                                                          GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
    }

    // Gives `renderbuffer` storage of `samples` samples of `format`, the
    // window's size, and attaches it to the draw framebuffer.
    static void AttachMultisampled(GLuint renderbuffer, GLsizei samples, GLenum format,
                                   GLenum attachment) {
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>("glRenderbufferStorageMultisample",
                                                            GLenum{GL_RENDERBUFFER}, samples,
                                                            format, kSize, kSize);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                 GLenum{GL_DRAW_FRAMEBUFFER}, attachment,
                                                 GLenum{GL_RENDERBUFFER}, renderbuffer);
    }

    // A single-sample window with a framebuffer object bound for drawing:
    // an RGBA8 renderbuffer of `samples` samples (with `texture` a
    // multisample texture) and, with `depth`, a DEPTH_COMPONENT24 one, or
    // with `stencil` a depth-stencil one of that format.
    void MultisampledFramebuffer(uint16_t family, bool depth, GLsizei samples = 4,
                                 GLenum stencil = 0, bool texture = false) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        GLuint framebuffer = 0, renderbuffers[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, framebuffer);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 2, renderbuffers);
        const auto attach = [samples](GLuint renderbuffer, GLenum format, GLenum attachment) {
            AttachMultisampled(renderbuffer, samples, format, attachment);
        };
        if (texture) {
            GLuint colour = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &colour);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE}, colour);
            Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean)>(
                "glTexImage2DMultisample", GLenum{GL_TEXTURE_2D_MULTISAMPLE}, samples,
                GLenum{GL_RGBA8}, kSize, kSize, GLboolean{GL_TRUE});
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_DRAW_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_TEXTURE_2D_MULTISAMPLE}, colour, 0);
        } else {
            attach(renderbuffers[0], GL_RGBA8, GL_COLOR_ATTACHMENT0);
        }
        if (stencil) {
            attach(renderbuffers[1], stencil, GL_DEPTH_STENCIL_ATTACHMENT);
        } else if (depth) {
            attach(renderbuffers[1], GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
        }
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_DRAW_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        framebuffer_ = framebuffer;
    }

    // Blits the renderbuffer into the window and reads the window.
    std::vector<Rgba> BlitAndRead() {
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, framebuffer_);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, 0u);
        Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
            "glBlitFramebuffer", 0, 0, kSize, kSize, 0, 0, kSize, kSize,
            GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
        return ReadWindowRows();
    }

    // Clears the renderbuffer, draws `triangle` with the current program
    // and blits; every batch ran to its end.
    std::vector<Rgba> DrawTriangleAndBlit(
        const std::vector<std::array<float, 2>>& triangle = kTriangle) {
        Positions(triangle);
        Clear();
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        const std::vector<Rgba> got = BlitAndRead();
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        return got;
    }

    // Reads each of the `stored` samples of the multisample texture the
    // draw framebuffer holds through the window (rows upwards, as the
    // framebuffer's) and counts the pixels more than one code from
    // want(sample, x, y); the first five fail with their values.
    int WrongTextureSamples(unsigned stored, const std::function<Rgba(unsigned, int, int)>& want) {
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        const GLuint reads =
            Program("#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    "#version 150\nuniform sampler2DMS t;\nuniform int s;\nout vec4 c;\n"
                    "void main() { c = texelFetch(t, ivec2(gl_FragCoord.xy), s); }\n");
        SetInt(reads, "t", 0);
        Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
        int wrong = 0;
        for (unsigned s = 0; s < stored; ++s) {
            SetInt(reads, "s", static_cast<GLint>(s));
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            const std::vector<Rgba> got = ReadWindow();
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const Rgba w = want(s, x, y);
                    const Rgba& g = got[size_t(y) * kSize + x];
                    bool same = true;
                    for (int i = 0; i < 4; ++i) same = same && std::abs(g[i] - w[i]) <= 1;
                    if (!same && ++wrong <= 5) {
                        ADD_FAILURE()
                            << "sample " << s << " pixel " << x << ", " << y << ": " << g[0] << " "
                            << g[1] << " " << g[2] << " " << g[3] << ", want " << w[0] << " "
                            << w[1] << " " << w[2] << " " << w[3];
                    }
                }
            }
        }
        return wrong;
    }

    GLuint framebuffer_ = 0;
};

// The blit resolves the renderbuffer's samples: the averages of the window
// test, the renderbuffer's rows running upwards as GL's. Two requested
// samples answer 2 to the query and are stored and drawn as four, of which
// the 2-sample resolve averages the first two. A multisample texture
// attached instead (its surface state carries the sample count alone, not
// a render target's multisampled field) is drawn and resolved alike.
TEST_F(GpuMultisampleBlitTest, BlitFromAMultisampledRenderbufferAveragesItsSamples) {
    struct Case {
        uint16_t family;
        GLsizei requested;
        bool texture;
    };
    for (const auto& [family, requested, texture] :
         {Case{SIMK_ID_GEN9, 4, false}, Case{SIMK_ID_GEN10, 4, false},
          Case{SIMK_ID_GEN12, 8, false}, Case{SIMK_ID_GEN9, 2, false},
          Case{SIMK_ID_GEN10, 2, false}, Case{SIMK_ID_GEN9, 4, true},
          Case{SIMK_ID_GEN12, 8, true}}) {
        SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(requested) +
                     (texture ? " samples, texture" : " samples"));
        ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, requested, 0, texture));
        if (!texture) {
            GLint answered = 0;
            Gl<void(GLenum, GLenum, GLint*)>("glGetRenderbufferParameteriv",
                                             GLenum{GL_RENDERBUFFER},
                                             GLenum{GL_RENDERBUFFER_SAMPLES}, &answered);
            EXPECT_EQ(answered, requested);
        }
        const unsigned drawn = static_cast<unsigned>(requested);
        const unsigned samples = static_cast<unsigned>(requested);
        Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0, 0.5, 0.0, 1.0); }\n");
        const std::vector<Rgba> got = DrawTriangleAndBlit();
        // Renderbuffer row r is GL row r, which the window holds in memory
        // row kSize - 1 - r.
        const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, drawn, false);
        const uint32_t resolved = (1u << samples) - 1;
        ExpectPicture(got, [&](int col, int row) {
            const auto it = coverage.find({col, kSize - 1 - row});
            const int n = it == coverage.end() ? 0 : std::popcount(it->second & resolved);
            // Green 0.5 is code 128 in each covered sample; the float
            // average of the decoded codes re-encodes to the nearest code.
            return std::array<int, 3>{Average(n, samples), Unorm8(n * (128 / 255.0) / samples), 0};
        });
        CloseScreen();
    }
}

// A single-sampled window drawing into a multisampled framebuffer object
// takes alpha to coverage and alpha to one when they are enabled after the
// object is bound (or GL_MULTISAMPLE is enabled after them): the draw
// framebuffer's samples make multisampling active, not the window's
// configuration. A full-window rectangle of (1, 0.5, 0.25, alpha) over
// (0, 0, 0, 1) keeps round(n alpha) of each pixel's n samples (no
// dithering); the resolve averages the kept samples' written colour (alpha
// 1 with alpha to one) with the others' clear colour.
TEST_F(GpuMultisampleBlitTest, AlphaToCoverageAndAlphaToOneApplyToAMultisampledFramebuffer) {
    const struct {
        float alpha;
        bool coverage, one, multisampleLast;
    } cases[] = {{0.0f, true, false, false},  {0.2f, true, false, false},
                 {0.45f, true, false, false}, {0.65f, true, false, true},
                 {1.0f, true, false, false},  {0.45f, false, true, false},
                 {0.65f, true, true, false},  {0.3f, true, true, true},
                 {0.2f, false, false, false}};
    const std::vector<std::array<float, 2>> window = {{-1, -1}, {1, -1}, {-1, 1},
                                                      {-1, 1},  {1, -1}, {1, 1}};
    for (uint16_t family : kFamilies) {
        for (GLsizei samples : {4, 8}) {
            if (samples > FramebufferSampleLimit(family)) continue;  // GL_MAX_SAMPLES
            SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(samples) +
                         " samples");
            ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, samples));
            ASSERT_NO_FATAL_FAILURE(Positions(window));
            for (const auto& c : cases) {
                SCOPED_TRACE(testing::Message()
                             << "alpha " << c.alpha << ", to coverage " << c.coverage
                             << ", to one " << c.one << ", multisample last "
                             << c.multisampleLast);
                const std::string shader = "void main() { gl_FragColor = vec4(1.0, 0.5, 0.25, " +
                                           std::to_string(c.alpha) + "); }\n";
                Program(kPositionShader, shader.c_str());
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER},
                                         framebuffer_);
                Clear();
                if (c.multisampleLast) Gl<void(GLenum)>("glDisable", GLenum{GL_MULTISAMPLE});
                for (const auto& [cap, on] :
                     {std::pair{GLenum{GL_SAMPLE_ALPHA_TO_COVERAGE}, c.coverage},
                      std::pair{GLenum{GL_SAMPLE_ALPHA_TO_ONE}, c.one}})
                    Gl<void(GLenum)>(on ? "glEnable" : "glDisable", cap);
                if (c.multisampleLast) Gl<void(GLenum)>("glEnable", GLenum{GL_MULTISAMPLE});
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
                const std::vector<Rgba> got = BlitAndRead();
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                ExpectBatchesEnded();
                const Rgba want = KeptShare(samples, c.alpha, c.coverage, c.one);
                ExpectEveryPixel(got, want);
            }
            CloseScreen();
        }
    }
}

// Two samples are stored as four, of which the resolve and texelFetch take
// the first two. With alpha to coverage GL keeps round(2 alpha) of the two
// (alpha clamped to [0, 1]; 0.25 and 0.75 lie on a half and may round either
// way, to 1 or 2 of them), whatever the stored four: the coverage comes from
// the alpha of colour output 0 and applies to every draw buffer, also when
// draw buffer 0 is GL_NONE and when output 0 is blended dual-source. A
// program's own gl_SampleMask (sample 1 alone) narrows that coverage.
TEST_F(GpuMultisampleBlitTest, AlphaToCoverageOfTwoSamplesKeepsRoundTwiceAlphaOfThem) {
    enum Form { kOneBuffer, kTwoBuffers, kNoBufferZero, kDualSource, kProgramMask };
    const struct {
        Form form;
        const char* what;
    } forms[] = {{kOneBuffer, "one draw buffer"},
                 {kTwoBuffers, "two draw buffers"},
                 {kNoBufferZero, "draw buffer 0 GL_NONE"},
                 {kDualSource, "dual-source blending"},
                 {kProgramMask, "gl_SampleMask of sample 1"}};
    const std::vector<std::array<float, 2>> window = {{-1, -1}, {1, -1}, {-1, 1},
                                                      {-1, 1},  {1, -1}, {1, 1}};
    const Rgba clear = {0, 0, 0, 255};
    for (const uint16_t family : kFamilies) {
        for (const auto& f : forms) {
            for (const float alpha : {0.0f, 0.25f, 0.5f, 0.75f, 1.0f, 1.5f, -0.5f}) {
                SCOPED_TRACE(testing::Message() << "device " << family << ", " << f.what
                                                << ", alpha " << alpha);
                ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, 2, 0, true));
                GLuint second = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &second);
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE},
                                         second);
                Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean)>(
                    "glTexImage2DMultisample", GLenum{GL_TEXTURE_2D_MULTISAMPLE}, 2,
                    GLenum{GL_RGBA8}, kSize, kSize, GLboolean{GL_TRUE});
                Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                    "glFramebufferTexture2D", GLenum{GL_DRAW_FRAMEBUFFER},
                    GLenum{GL_COLOR_ATTACHMENT1}, GLenum{GL_TEXTURE_2D_MULTISAMPLE}, second, 0);
                GLuint first = 0;
                Gl<void(GLenum, GLenum, GLenum, GLint*)>(
                    "glGetFramebufferAttachmentParameteriv", GLenum{GL_DRAW_FRAMEBUFFER},
                    GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME},
                    reinterpret_cast<GLint*>(&first));
                const GLenum buffers[2] = {f.form == kNoBufferZero ? GLenum{GL_NONE}
                                                                   : GLenum{GL_COLOR_ATTACHMENT0},
                                           GLenum{GL_COLOR_ATTACHMENT1}};
                const bool two = f.form == kTwoBuffers || f.form == kNoBufferZero;
                Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", two ? 2 : 1, buffers);
                ASSERT_EQ(
                    Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_DRAW_FRAMEBUFFER}),
                    static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                ASSERT_NO_FATAL_FAILURE(Positions(window));
                // Output 1 has alpha 1 - alpha: only output 0's alpha counts.
                const bool programMask = f.form == kProgramMask;
                const std::string fragment =
                    std::string("#version 130\n") +
                    (programMask ? "#extension GL_ARB_sample_shading : require\n" : "") +
                    "out vec4 c0;\nout vec4 c1;\nvoid main() {\n" +
                    (programMask ? "  gl_SampleMask[0] = 2;\n" : "") +
                    "  c0 = vec4(1.0, 0.5, 0.25, " + std::to_string(alpha) + ");\n"
                    "  c1 = vec4(0.25, 0.75, 1.0, " + std::to_string(1.0f - alpha) + ");\n}\n";
                const bool dual = f.form == kDualSource;
                Program("#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                        fragment.c_str(), [&](GLuint program) {
                            Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation",
                                                                    program, 0u, "position");
                            Gl<void(GLuint, GLuint, GLuint, const GLchar*)>(
                                "glBindFragDataLocationIndexed", program, 0u, 0u, "c0");
                            Gl<void(GLuint, GLuint, GLuint, const GLchar*)>(
                                "glBindFragDataLocationIndexed", program, dual ? 0u : 1u,
                                dual ? 1u : 0u, "c1");
                        });
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER},
                                         framebuffer_);
                const GLfloat black[4] = {0, 0, 0, 1};
                for (GLint b = 0; b < (two ? 2 : 1); ++b)
                    if (buffers[b] != GL_NONE)
                        Gl<void(GLenum, GLint, const GLfloat*)>("glClearBufferfv",
                                                                GLenum{GL_COLOR}, b, black);
                // Dual source: c0 x 1 + destination x (1 - c1.a) with c1.a
                // taken as 1 writes c0 (alpha 0 of c1 would keep the clear).
                if (dual) {
                    Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
                    Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_ONE},
                                             GLenum{GL_ONE_MINUS_SRC1_ALPHA});
                }
                Gl<void(GLenum)>("glEnable", GLenum{GL_SAMPLE_ALPHA_TO_COVERAGE});
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
                Gl<void(GLenum)>("glDisable", GLenum{GL_SAMPLE_ALPHA_TO_COVERAGE});
                Gl<void(GLenum)>("glDisable", GLenum{GL_BLEND});
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                const double a = std::clamp(double(alpha), 0.0, 1.0);
                const double c1a = std::clamp(1.0 - double(alpha), 0.0, 1.0);
                // Each written buffer's colour where a sample is kept.
                struct Written {
                    GLuint texture;
                    Rgba colour;
                };
                std::vector<Written> written;
                if (buffers[0] != GL_NONE) {
                    Rgba c0 = {255, 128, 64, Unorm8(a)};
                    if (dual) {  // c0 + clear x (1 - c1.a)
                        const double keep = 1.0 - c1a;
                        c0 = {Unorm8(1.0), Unorm8(0.5), Unorm8(0.25),
                              Unorm8(std::min(1.0, a + keep))};
                    }
                    written.push_back({first, c0});
                }
                if (two) written.push_back({second, {64, 191, 255, Unorm8(c1a)}});
                // Kept samples of every pixel: 2a rounded, either way on a
                // half.
                const int lowest = int(std::ceil(2.0 * a - 0.5));
                const int highest = int(std::floor(2.0 * a + 0.5));
                const GLuint reads = Program(
                    "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    "#version 150\nuniform sampler2DMS t;\nuniform int s;\nout vec4 c;\n"
                    "void main() { c = texelFetch(t, ivec2(gl_FragCoord.xy), s); }\n");
                SetInt(reads, "t", 0);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
                Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
                int wrong = 0;
                // The kept samples of each pixel, bit s for sample s.
                std::vector<std::vector<unsigned>> kept(
                    written.size(), std::vector<unsigned>(size_t(kSize) * kSize, 0));
                for (size_t w = 0; w < written.size(); ++w) {
                    Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE},
                                             written[w].texture);
                    for (GLint sample = 0; sample < 2; ++sample) {
                        SetInt(reads, "s", sample);
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN},
                                                         0, 4);
                        const std::vector<Rgba> got = ReadWindow();
                        for (size_t i = 0; i < got.size(); ++i) {
                            auto near = [&](const Rgba& want) {
                                for (int k = 0; k < 4; ++k)
                                    if (std::abs(got[i][k] - want[k]) > 1) return false;
                                return true;
                            };
                            if (near(written[w].colour)) {
                                kept[w][i] |= 1u << sample;
                            } else if (!near(clear) && ++wrong <= 5) {
                                ADD_FAILURE() << "buffer " << w << " sample " << sample
                                              << " pixel " << i << ": " << got[i][0] << " "
                                              << got[i][1] << " " << got[i][2] << " " << got[i][3];
                            }
                        }
                    }
                }
                // The program's mask keeps sample 1 at most, and it where
                // alpha covers both.
                const unsigned allowed = programMask ? 2u : 3u;
                for (size_t w = 0; w < written.size(); ++w)
                    for (size_t i = 0; i < kept[w].size(); ++i) {
                        const unsigned k = kept[w][i];
                        const int n = std::popcount(k);
                        const bool right =
                            (k & ~allowed) == 0 && n <= highest &&
                            (programMask ? lowest < 2 || k == allowed : n >= lowest) &&
                            (w == 0 || k == kept[0][i]);
                        if (!right && ++wrong <= 10)
                            ADD_FAILURE() << "buffer " << w << " pixel " << i << " keeps samples "
                                          << k << " (bits)";
                    }
                EXPECT_EQ(wrong, 0);
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// GL's RGB integer formats have no alpha: texelFetch reads the integer 1
// there, also where the layout stores a fourth channel. Clears with an
// alpha of their own (11, or 0 with the other channels, a clear of all
// zeros) and draws of fragments with alpha 7 leave it 1, in single-sampled
// and 4-sample textures, signed and unsigned, of every family.
TEST_F(GpuMultisampleBlitTest, RgbIntegerTargetsReadAlphaOneAfterClearsAndDraws) {
    const struct {
        GLenum internal;
        bool sign;
    } formats[] = {{GL_RGB8I, true}, {GL_RGB16I, true}, {GL_RGB8UI, false}, {GL_RGB16UI, false}};
    for (const uint16_t family : kFamilies) {
        for (const auto& f : formats) {
            for (const GLsizei samples : {0, 4}) {
                SCOPED_TRACE(testing::Message() << "device " << family << ", format 0x" << std::hex
                                                << f.internal << std::dec << ", " << samples
                                                << " samples");
                ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                const GLenum target = samples != 0 ? GLenum{GL_TEXTURE_2D_MULTISAMPLE}
                                                   : GLenum{GL_TEXTURE_2D};
                GLuint texture = 0, framebuffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
                Gl<void(GLenum, GLuint)>("glBindTexture", target, texture);
                if (samples != 0) {
                    Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean)>(
                        "glTexImage2DMultisample", target, samples, f.internal, kSize, kSize,
                        GLboolean{GL_TRUE});
                } else {
                    Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                            const void*)>("glTexImage2D", target, 0, GLint(f.internal), kSize,
                                          kSize, 0, GLenum{GL_RGB_INTEGER},
                                          GLenum{GL_UNSIGNED_BYTE},
                                          static_cast<const void*>(nullptr));
                    // Integer textures are complete with nearest filters only.
                    for (const GLenum filter :
                         {GLenum{GL_TEXTURE_MIN_FILTER}, GLenum{GL_TEXTURE_MAG_FILTER}})
                        Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target, filter,
                                                        GLint{GL_NEAREST});
                }
                Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
                Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                    "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER},
                    GLenum{GL_COLOR_ATTACHMENT0}, target, texture, 0);
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                const std::string type = f.sign ? "ivec4" : "uvec4";
                const GLuint draw = Program(
                    "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    ("#version 150\nout " + type + " c;\nvoid main() { c = " + type +
                     "(2, 4, 6, 7); }\n")
                        .c_str());
                const std::string sampler = std::string(f.sign ? "isampler" : "usampler") +
                                            (samples != 0 ? "2DMS" : "2D");
                const GLuint reads = Program(
                    "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    ("#version 150\nuniform " + sampler +
                     " t;\nuniform int s;\nout vec4 c;\n"
                     "void main() { c = vec4(texelFetch(t, ivec2(gl_FragCoord.xy), s)) / 16.0; "
                     "}\n")
                        .c_str());
                SetInt(reads, "t", 0);
                const struct {
                    const char* what;
                    GLint value[4];
                    bool drawn;
                } steps[] = {{"clear of zeros", {0, 0, 0, 0}, false},
                             {"clear", {3, 5, 9, 11}, false},
                             {"draw", {2, 4, 6, 1}, true}};
                for (const auto& step : steps) {
                    SCOPED_TRACE(step.what);
                    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER},
                                             framebuffer);
                    Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, kSize, kSize);
                    if (step.drawn) {
                        Gl<void(GLuint)>("glUseProgram", draw);
                        Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN},
                                                         0, 4);
                    } else if (f.sign) {
                        Gl<void(GLenum, GLint, const GLint*)>("glClearBufferiv", GLenum{GL_COLOR},
                                                              0, step.value);
                    } else {
                        const GLuint u[4] = {GLuint(step.value[0]), GLuint(step.value[1]),
                                             GLuint(step.value[2]), GLuint(step.value[3])};
                        Gl<void(GLenum, GLint, const GLuint*)>("glClearBufferuiv",
                                                               GLenum{GL_COLOR}, 0, u);
                    }
                    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
                    Gl<void(GLuint)>("glUseProgram", reads);
                    Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
                    const Rgba want = {Unorm8(step.value[0] / 16.0), Unorm8(step.value[1] / 16.0),
                                       Unorm8(step.value[2] / 16.0), Unorm8(1 / 16.0)};
                    for (GLint s = 0; s < std::max(samples, 1); ++s) {
                        SetInt(reads, "s", s);
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN},
                                                         0, 4);
                        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                        ExpectEveryPixel(ReadWindow(), want);
                    }
                }
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// Alpha to one replaces the alpha of the colours that blending reads, the
// second source's of dual-source blending too: a full-window rectangle of
// source (0.625, 0.25, 1, 0.25) (second source (0.375, 0.5, 0.75, 0.375))
// blended over (0, 0, 0, 1) in a 4-sample framebuffer object resolves to
// GL's blend equation worked with those alphas, or with 1.
TEST_F(GpuMultisampleBlitTest, AlphaToOneFeedsBlendingTheAlphaOne) {
    const struct {
        bool dual, one;
    } cases[] = {{false, true}, {false, false}, {true, true}, {true, false}};
    const std::vector<std::array<float, 2>> window = {{-1, -1}, {1, -1}, {-1, 1},
                                                      {-1, 1},  {1, -1}, {1, 1}};
    const double c0[4] = {0.625, 0.25, 1.0, 0.25}, c1[4] = {0.375, 0.5, 0.75, 0.375};
    const double clear[4] = {0, 0, 0, 1};
    for (uint16_t family : kFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, 4));
        ASSERT_NO_FATAL_FAILURE(Positions(window));
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << "dual source " << c.dual << ", to one " << c.one);
            Program("#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    "#version 130\nout vec4 c0;\nout vec4 c1;\n"
                    "void main() {\n"
                    "  c0 = vec4(0.625, 0.25, 1.0, 0.25);\n"
                    "  c1 = vec4(0.375, 0.5, 0.75, 0.375);\n"
                    "}\n",
                    [&](GLuint program) {
                        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program,
                                                                0u, "position");
                        Gl<void(GLuint, GLuint, GLuint, const GLchar*)>(
                            "glBindFragDataLocationIndexed", program, 0u, 0u, "c0");
                        Gl<void(GLuint, GLuint, GLuint, const GLchar*)>(
                            "glBindFragDataLocationIndexed", program, c.dual ? 0u : 1u,
                            c.dual ? 1u : 0u, "c1");
                    });
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER},
                                     framebuffer_);
            Gl<void(GLenum)>("glDisable", GLenum{GL_BLEND});
            Clear();
            Gl<void(GLenum)>(c.one ? "glEnable" : "glDisable", GLenum{GL_SAMPLE_ALPHA_TO_ONE});
            Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
            Gl<void(GLenum, GLenum)>("glBlendFunc",
                                     c.dual ? GLenum{GL_SRC1_ALPHA} : GLenum{GL_SRC_ALPHA},
                                     c.dual ? GLenum{GL_ONE_MINUS_SRC1_ALPHA}
                                            : GLenum{GL_ONE_MINUS_SRC_ALPHA});
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
            Gl<void(GLenum)>("glDisable", GLenum{GL_BLEND});
            Gl<void(GLenum)>("glDisable", GLenum{GL_SAMPLE_ALPHA_TO_ONE});
            const std::vector<Rgba> got = BlitAndRead();
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            const double a0 = c.one ? 1.0 : c0[3], a1 = c.one ? 1.0 : c1[3];
            const double f = c.dual ? a1 : a0;
            Rgba want;
            for (int k = 0; k < 4; ++k)
                want[k] = Unorm8((k == 3 ? a0 : c0[k]) * f + clear[k] * (1.0 - f));
            ExpectEveryPixel(got, want);
        }
        CloseScreen();
    }
}

// While multisampling is active GL ignores GL_LINE_SMOOTH: lines are
// rasterised by their samples alone. White lines of several slopes and
// widths, drawn with blending of the source alpha into a multisampled
// framebuffer object of a single-sampled window, resolve to the picture
// the same lines give without GL_LINE_SMOOTH, whether GL_LINE_SMOOTH is
// enabled before or after the object is bound.
TEST_F(GpuMultisampleBlitTest, LineSmoothIsIgnoredWhileMultisampling) {
    const std::vector<std::array<float, 2>> lines = {
        {-0.9f, -0.8f}, {0.85f, -0.3f}, {-0.7f, 0.9f}, {0.2f, -0.95f}, {-0.95f, 0.1f}, {0.9f, 0.6f}};
    for (const uint16_t family : kFamilies) {
        for (const GLsizei samples : {4, 8}) {
            if (samples > FramebufferSampleLimit(family)) continue;  // GL_MAX_SAMPLES
            for (const bool beforeBind : {false, true}) {
                SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(samples) +
                             " samples, GL_LINE_SMOOTH enabled " +
                             (beforeBind ? "before" : "after") + " the bind");
                ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, samples));
                Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0); }\n");
                ASSERT_NO_FATAL_FAILURE(Positions(lines));
                Gl<void(GLenum)>("glEnable", GLenum{GL_BLEND});
                Gl<void(GLenum, GLenum)>("glBlendFunc", GLenum{GL_SRC_ALPHA},
                                         GLenum{GL_ONE_MINUS_SRC_ALPHA});
                const auto draw = [&]() {
                    Clear();
                    for (const GLfloat width : {1.0f, 2.5f}) {
                        Gl<void(GLfloat)>("glLineWidth", width);
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_LINES}, 0, 6);
                    }
                    return BlitAndRead();
                };
                const std::vector<Rgba> plain = draw();
                int lit = 0;
                for (const Rgba& p : plain) lit += p[0] > 0;
                EXPECT_GT(lit, 2 * kSize);
                if (beforeBind) {
                    Gl<void(GLenum)>("glEnable", GLenum{GL_LINE_SMOOTH});
                    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER},
                                             framebuffer_);
                } else {
                    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER},
                                             framebuffer_);
                    Gl<void(GLenum)>("glEnable", GLenum{GL_LINE_SMOOTH});
                }
                const std::vector<Rgba> smooth = draw();
                Gl<void(GLenum)>("glDisable", GLenum{GL_LINE_SMOOTH});
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                ExpectBatchesEnded();
                int wrong = 0;
                for (size_t i = 0; i < plain.size(); ++i) {
                    if (smooth[i] != plain[i] && ++wrong <= 5) {
                        ADD_FAILURE() << "pixel " << i % kSize << ", row " << i / kSize << ": "
                                      << smooth[i][0] << " " << smooth[i][3] << ", want "
                                      << plain[i][0] << " " << plain[i][3];
                    }
                }
                EXPECT_EQ(wrong, 0);
                CloseScreen();
            }
        }
    }
}

// With an integer draw buffer 0 GL skips alpha to coverage and alpha to
// one: a float buffer 1 written with alpha 0 keeps all its 4 samples and
// its alpha, (1, 0.5, 0.25, 0).
TEST_F(GpuMultisampleBlitTest, AnIntegerDrawBufferZeroSkipsAlphaToCoverageAndAlphaToOne) {
    const std::vector<std::array<float, 2>> window = {{-1, -1}, {1, -1}, {-1, 1},
                                                      {-1, 1},  {1, -1}, {1, 1}};
    for (uint16_t family : kFamilies)
        for (const GLenum alpha :
             {GLenum{GL_SAMPLE_ALPHA_TO_COVERAGE}, GLenum{GL_SAMPLE_ALPHA_TO_ONE}}) {
            SCOPED_TRACE(
                "device " + std::to_string(family) +
                (alpha == GL_SAMPLE_ALPHA_TO_ONE ? ", alpha to one" : ", alpha to coverage"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            GLuint framebuffer = 0, renderbuffers[2] = {};
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, framebuffer);
            Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 2, renderbuffers);
            AttachMultisampled(renderbuffers[0], 4, GL_RGBA8UI, GL_COLOR_ATTACHMENT0);
            AttachMultisampled(renderbuffers[1], 4, GL_RGBA8, GL_COLOR_ATTACHMENT1);
            const GLenum buffers[2] = {GL_COLOR_ATTACHMENT0, GL_COLOR_ATTACHMENT1};
            Gl<void(GLsizei, const GLenum*)>("glDrawBuffers", 2, buffers);
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_DRAW_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            ASSERT_NO_FATAL_FAILURE(Positions(window));
            Program("#version 130\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    "#version 130\nout uvec4 c0;\nout vec4 c1;\n"
                    "void main() { c0 = uvec4(0u); c1 = vec4(1.0, 0.5, 0.25, 0.0); }\n",
                    [](GLuint program) {
                        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u,
                                                                "position");
                        Gl<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", program,
                                                                0u, "c0");
                        Gl<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", program,
                                                                1u, "c1");
                    });
            const GLfloat clear[4] = {0, 0, 0, 1};
            Gl<void(GLenum, GLint, const GLfloat*)>("glClearBufferfv", GLenum{GL_COLOR}, 1, clear);
            Gl<void(GLenum)>("glEnable", alpha);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
            Gl<void(GLenum)>("glDisable", alpha);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum)>("glReadBuffer", GLenum{GL_COLOR_ATTACHMENT1});
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, 0u);
            Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
                "glBlitFramebuffer", 0, 0, kSize, kSize, 0, 0, kSize, kSize,
                GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
            const std::vector<Rgba> got = ReadWindowRows();
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            ExpectEveryPixel(got, Rgba{255, 128, 64, 0});
            CloseScreen();
        }
}

// Storage made without samples (glRenderbufferStorage, its EXT form, or a
// multisample request of 0) answers GL_RENDERBUFFER_SAMPLES 0, as GL
// defines it, for colour, depth and depth-stencil formats; a multisample
// request answers its count, and a framebuffer of the single-sampled
// storage is complete with no sample buffers.
TEST_F(GpuMultisampleBlitTest, StorageWithoutSamplesAnswersZeroSamples) {
    enum Form { kPlain, kExt, kZeroSamples, kFourSamples };
    for (const uint16_t family : kFamilies) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        for (const GLenum format : {GLenum{GL_RGBA8}, GLenum{GL_DEPTH_COMPONENT24},
                                    GLenum{GL_DEPTH24_STENCIL8}}) {
            for (const Form form : {kPlain, kExt, kZeroSamples, kFourSamples}) {
                SCOPED_TRACE("device " + std::to_string(family) + ", format " +
                             std::to_string(format) + ", form " + std::to_string(form));
                GLuint renderbuffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
                Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER},
                                         renderbuffer);
                if (form == kPlain || form == kExt) {
                    Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                        form == kPlain ? "glRenderbufferStorage" : "glRenderbufferStorageEXT",
                        GLenum{GL_RENDERBUFFER}, format, kSize, kSize);
                } else {
                    Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei)>(
                        "glRenderbufferStorageMultisample", GLenum{GL_RENDERBUFFER},
                        form == kFourSamples ? 4 : 0, format, kSize, kSize);
                }
                GLint answered = -1;
                Gl<void(GLenum, GLenum, GLint*)>("glGetRenderbufferParameteriv",
                                                 GLenum{GL_RENDERBUFFER},
                                                 GLenum{GL_RENDERBUFFER_SAMPLES}, &answered);
                EXPECT_EQ(answered, form == kFourSamples ? 4 : 0);
                if (format == GL_RGBA8) {
                    GLuint framebuffer = 0;
                    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
                    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER},
                                             framebuffer);
                    Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                        "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER},
                        GLenum{GL_COLOR_ATTACHMENT0}, GLenum{GL_RENDERBUFFER}, renderbuffer);
                    ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus",
                                                 GLenum{GL_FRAMEBUFFER}),
                              static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                    GLint buffers = -1;
                    Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_SAMPLE_BUFFERS},
                                             &buffers);
                    EXPECT_EQ(buffers, form == kFourSamples ? 1 : 0);
                    Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
                    Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
                }
                Gl<void(GLsizei, const GLuint*)>("glDeleteRenderbuffers", 1, &renderbuffer);
                EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            }
        }
        CloseScreen();
    }
}

// GL_SAMPLE_POSITION gives each sample's place in its pixel, in GL window
// coordinates from the pixel's lower left corner: a square 1/16 pixel wide
// around the queried place, drawn with the sample mask of that sample
// alone, covers the sample (the resolve holds one sample's share there) in
// two pixels, and nothing else is drawn. In a multisampled framebuffer
// object, whose rows run upwards as GL's, and in a multisampled window,
// whose rows run downwards, at 2, 4 and 8 samples on every family (two
// requested samples are stored as four, the first two drawn at the 2-sample
// places and the other two with them). Two samples lie half a pixel apart
// in both x and y, so that they smooth edges of every direction.
TEST_F(GpuMultisampleBlitTest, EachQueriedSamplePositionIsWhereItsSampleIsCovered) {
    struct At {
        int x, y;  // GL column and row
    };
    const At lit[] = {{3, 5}, {26, 19}};
    for (const uint16_t family : kFamilies)
        for (const bool window : {false, true})
            for (const GLint requested : {2, 4, 8}) {
                if (!window && requested > FramebufferSampleLimit(family)) continue;
                SCOPED_TRACE("device " + std::to_string(family) + (window ? ", window" : "") +
                             ", " + std::to_string(requested) + " samples");
                if (window) {
                    bool found = false;
                    ASSERT_NO_FATAL_FAILURE(
                        OpenMultisampled(family, static_cast<unsigned>(requested), &found));
                    if (!found) {
                        CloseScreen();
                        continue;
                    }
                } else {
                    ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, requested));
                }
                GLint samples = 0;
                Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_SAMPLES}, &samples);
                ASSERT_EQ(samples, requested);
                Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0); }\n");
                if (samples == 2) {
                    GLfloat first[2] = {-1, -1}, second[2] = {-1, -1};
                    Gl<void(GLenum, GLuint, GLfloat*)>("glGetMultisamplefv",
                                                       GLenum{GL_SAMPLE_POSITION}, 0u, first);
                    Gl<void(GLenum, GLuint, GLfloat*)>("glGetMultisamplefv",
                                                       GLenum{GL_SAMPLE_POSITION}, 1u, second);
                    EXPECT_FLOAT_EQ(std::fabs(first[0] - second[0]), 0.5f);
                    EXPECT_FLOAT_EQ(std::fabs(first[1] - second[1]), 0.5f);
                }
                for (GLint i = 0; i < samples; ++i) {
                    SCOPED_TRACE("sample " + std::to_string(i));
                    GLfloat at[2] = {-1, -1};
                    Gl<void(GLenum, GLuint, GLfloat*)>("glGetMultisamplefv",
                                                       GLenum{GL_SAMPLE_POSITION},
                                                       static_cast<GLuint>(i), at);
                    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                    ASSERT_TRUE(at[0] > 0 && at[0] < 1 && at[1] > 0 && at[1] < 1)
                        << at[0] << ", " << at[1];
                    std::vector<std::array<float, 2>> squares;
                    for (const At& p : lit) {
                        const auto clip = [](double w) {
                            return static_cast<float>(2 * w / kSize - 1);
                        };
                        const float x0 = clip(p.x + at[0] - 1.0 / 32),
                                    x1 = clip(p.x + at[0] + 1.0 / 32),
                                    y0 = clip(p.y + at[1] - 1.0 / 32),
                                    y1 = clip(p.y + at[1] + 1.0 / 32);
                        squares.insert(
                            squares.end(),
                            {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y0}, {x1, y1}, {x0, y1}});
                    }
                    ASSERT_NO_FATAL_FAILURE(Positions(squares));
                    Gl<void(GLenum)>("glDisable", GLenum{GL_SAMPLE_MASK});
                    Clear();
                    Gl<void(GLenum)>("glEnable", GLenum{GL_SAMPLE_MASK});
                    Gl<void(GLuint, GLbitfield)>("glSampleMaski", 0u,
                                                 static_cast<GLbitfield>(1u << i));
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0,
                                                     static_cast<GLsizei>(squares.size()));
                    Gl<void(GLenum)>("glDisable", GLenum{GL_SAMPLE_MASK});
                    const std::vector<Rgba> got = window ? ReadWindowRows() : BlitAndRead();
                    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                    ExpectBatchesEnded();
                    // Both kinds read back into memory rows from the top.
                    const int share = Average(1, static_cast<unsigned>(samples));
                    ExpectPicture(got, [&](int col, int row) {
                        for (const At& p : lit)
                            if (p.x == col && p.y == kSize - 1 - row)
                                return std::array<int, 3>{share, share, share};
                        return std::array<int, 3>{0, 0, 0};
                    });
                    if (!window) {
                        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER},
                                                 framebuffer_);
                    }
                }
                CloseScreen();
            }
}

// Compares a renderbuffer blitted into the window (read back in memory
// rows from the top; renderbuffer row r, GL row r, is memory row
// kSize - 1 - r) with `want` (GL column, GL row and the pixel's covered
// samples) in the first `channels` channels, within one code, reporting
// the first five misses.
void ExpectBlittedPixels(
    const std::vector<Rgba>& got, const std::map<Pixel, uint32_t>& coverage, int channels,
    const std::function<std::array<int, 3>(int col, int row, uint32_t covered)>& want) {
    int wrong = 0;
    for (int row = 0; row < kSize; ++row) {
        for (int col = 0; col < kSize; ++col) {
            const auto it = coverage.find({col, row});
            const uint32_t covered = it == coverage.end() ? 0 : it->second;
            const std::array<int, 3> w = want(col, row, covered);
            const Rgba& g = got[size_t(kSize - 1 - row) * kSize + col];
            for (int i = 0; i < channels; ++i) {
                if (std::abs(g[i] - w[i]) > 1 && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << col << ", GL row " << row << " channel " << i
                                  << ": " << g[i] << ", want " << w[i] << " (mask " << covered
                                  << ")";
                }
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A fragment shader reading gl_SampleID or a sample-qualified input runs
// once per covered sample: each sample of the renderbuffer holds its own
// invocation's colour, and the blit averages them. gl_SampleID gives red
// (id + 1) / 8; the sample input, and a centroid one in a program that runs
// per sample, is the position interpolated at the sample's own place (GL
// window x / 32 in red, y / 32 in green). Two requested samples are drawn
// as four, of which the resolve averages the first two; a renderbuffer of
// one sample shades each pixel once, as sample 0 at the centre (gl_SampleID
// 0 in every pixel). A program reading gl_FrontFacing beside gl_SampleID
// draws the triangle facing front and, wound the other way, facing back
// (blue 1 or 0.5): the back face's header bit must not reach the sample
// number.
TEST_F(GpuMultisampleBlitTest, PerSampleShadingRunsEachCoveredSample) {
    struct Shading {
        const char* what;
        const char* vertex;
        const char* fragment;
        // The colour of sample s at GL window (x, y).
        std::array<double, 3> (*colour)(unsigned s, double x, double y);
        // Blue of a front and of a back-facing triangle.
        double front, back;
    };
    const Shading programs[] = {
        {"gl_SampleID",
         "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
         "#version 400\nout vec4 c;\n"
         "void main() { c = vec4(float(gl_SampleID + 1) / 8.0, 0.25, 0.0, 1.0); }\n",
         [](unsigned s, double, double) {
             return std::array<double, 3>{(s + 1) / 8.0, 0.25, 0};
         },
         0, 0},
        {"gl_SampleID beside gl_FrontFacing",
         "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
         "#version 400\nout vec4 c;\n"
         "void main() {\n"
         "  c = vec4(float(gl_SampleID + 1) / 8.0, 0.25, gl_FrontFacing ? 1.0 : 0.5, 1.0);\n"
         "}\n",
         [](unsigned s, double, double) {
             return std::array<double, 3>{(s + 1) / 8.0, 0.25, 0};
         },
         1, 0.5},

        {"a sample input",
         "#version 400\nin vec4 position;\nsample out vec2 at;\n"
         "void main() { gl_Position = position; at = position.xy * 0.5 + 0.5; }\n",
         "#version 400\nsample in vec2 at;\nout vec4 c;\nvoid main() { c = vec4(at, 0.0, 1.0); }\n",
         [](unsigned, double x, double y) {
             return std::array<double, 3>{x / kSize, y / kSize, 0};
         },
         0, 0},
        // Shading per sample, a centroid input is interpolated at the
        // sample too.
        {"a centroid input beside gl_SampleID",
         "#version 400\nin vec4 position;\ncentroid out vec2 at;\n"
         "void main() { gl_Position = position; at = position.xy * 0.5 + 0.5; }\n",
         "#version 400\ncentroid in vec2 at;\nout vec4 c;\n"
         "void main() { c = vec4(at, float(gl_SampleID) * 0.0, 1.0); }\n",
         [](unsigned, double x, double y) {
             return std::array<double, 3>{x / kSize, y / kSize, 0};
         },
         0, 0},
        // Shading per sample, gl_SampleMaskIn holds the shaded sample's bit
        // alone: red 1 where it equals 1 << gl_SampleID. At 16 channels the
        // mask spans two registers (channels 8-15 in the second).
        {"gl_SampleMaskIn beside gl_SampleID",
         "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
         "#version 400\nout vec4 c;\n"
         "void main() {\n"
         "  c = vec4(gl_SampleMaskIn[0] == 1 << gl_SampleID ? 1.0 : 0.0,\n"
         "           float(gl_SampleID + 1) / 8.0, 0.0, 1.0);\n"
         "}\n",
         [](unsigned s, double, double) {
             return std::array<double, 3>{1, (s + 1) / 8.0, 0};
         },
         0, 0},
        // The position of the sample in its pixel, where the sample input
        // above is interpolated: scaled by the sample number, so that the
        // resolve's average tells a pattern from its mirror or its swap.
        {"gl_SamplePosition",
         "#version 400\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
         "#version 400\nout vec4 c;\n"
         "void main() { c = vec4(gl_SamplePosition * float(gl_SampleID + 1) / 8.0, 0.0, 1.0); }\n",
         [](unsigned s, double x, double y) {
             return std::array<double, 3>{(x - std::floor(x)) * (s + 1) / 8.0,
                                          (y - std::floor(y)) * (s + 1) / 8.0, 0};
         },
         0, 0},
    };
    const std::vector<std::array<float, 2>> reversed = {kTriangle[0], kTriangle[2], kTriangle[1]};
    for (uint16_t family : kEveryFamily) {
        for (const GLsizei requested : {0, 2, 4, 8}) {
            if (requested > FramebufferSampleLimit(family)) continue;  // GL_MAX_SAMPLES
            for (const Shading& program : programs) {
                for (const bool back : {false, true}) {
                    if (back && program.front == program.back) continue;
                    SCOPED_TRACE("device " + std::to_string(family) + ", " +
                                 std::to_string(requested) + " samples, " + program.what +
                                 (back ? ", facing back" : ""));
                    ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, requested));
                    const unsigned samples = std::max(static_cast<unsigned>(requested), 1u);
                    const unsigned drawn = samples;
                    Program(program.vertex, program.fragment);
                    const std::vector<Rgba> got = DrawTriangleAndBlit(back ? reversed : kTriangle);
                    // Renderbuffer row r is GL row r (memory row kSize - 1 - r
                    // of the window); a sample's offsets count from the
                    // pixel's corner in the renderbuffer's rows.
                    const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, drawn, false);
                    const std::vector<SamplePosition> at = SamplePositions(drawn);
                    ExpectBlittedPixels(got, coverage, 3, [&](int col, int row, uint32_t covered) {
                        // The resolve's float sum of each stored code / 255
                        // over the samples, re-encoded.
                        double sum[3] = {};
                        for (unsigned k = 0; k < samples; ++k) {
                            if (((covered >> k) & 1) == 0) continue;
                            std::array<double, 3> c = program.colour(
                                k, col + at[k].first / 256.0, row + at[k].second / 256.0);
                            c[2] += back ? program.back : program.front;
                            for (int i = 0; i < 3; ++i) sum[i] += Unorm8(c[i]) / 255.0;
                        }
                        std::array<int, 3> want{};
                        for (int i = 0; i < 3; ++i) want[i] = Unorm8(sum[i] / samples);
                        return want;
                    });
                    CloseScreen();
                }
            }
        }
    }
}

// Image stores into a multisampled array image put sample s of layer l
// where the sampler finds it: one draw over the window stores, in every
// pixel, each sample of each layer its layer, its sample number and its
// pixel; a draw per layer and sample then fetches that sample into the
// window. Two requested samples are stored as four, of which the first two
// are written and read. The sample-count query that places the layer must
// ask the image's own binding (the texture binding of the same unit number
// is a null surface answering 0, which lands every layer in layer 0's
// slices); the stores reach slices past the layer count, and a multisampled
// image without layers keeps each sample apart; and the fetch of a
// 16-channel program, sent as two 8-channel messages, puts each reply in
// its own channels.
TEST_F(GpuMultisampleBlitTest, ImageStoresIntoAMultisampledArrayReachEachLayersSamples) {
    // The array form, and the form without layers, whose sample is the
    // whole slice number.
    struct Form {
        const char* what;
        GLenum target;
        GLint layers;
        const char* image;    // the image type
        const char* sampler;  // the sampler type
        const char* at;       // the coordinates of layer l, pixel p
    };
    const Form forms[] = {
        {"array", GL_TEXTURE_2D_MULTISAMPLE_ARRAY, 3, "image2DMSArray", "sampler2DMSArray",
         "ivec3(p, l)"},
        {"no layers", GL_TEXTURE_2D_MULTISAMPLE, 1, "image2DMS", "sampler2DMS", "p"},
    };
    const char* const vertex =
        "#version 420\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const std::vector<std::array<float, 2>> window = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const Form& form : forms) {
        const std::string writer =
            std::string("#version 420\nlayout(rgba8, binding = 0) writeonly uniform ") +
            form.image +
            " image;\n"
            "uniform int layers;\nuniform int samples;\nout vec4 c;\n"
            "void main() {\n"
            "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
            "  for (int l = 0; l < layers; ++l)\n"
            "    for (int s = 0; s < samples; ++s)\n"
            "      imageStore(image, " +
            form.at +
            ", s, vec4(float(l * 16 + s), vec2(p), 255.0) / 255.0);\n"
            "  c = vec4(0.0);\n"
            "}\n";
        const std::string reader =
            std::string("#version 420\nuniform ") + form.sampler +
            " t;\nuniform int l;\nuniform int s;\nout vec4 c;\n"
            "void main() {\n"
            "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
            "  c = texelFetch(t, " +
            form.at + ", s) + vec4(float(l) * 0.0);\n}\n";
        for (const uint16_t family : kEveryFamily) {
            for (const GLint samples : {2, 4}) {
                SCOPED_TRACE(std::string(form.what) + ", device " + std::to_string(family) +
                             ", " + std::to_string(samples) + " samples");
                ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                GLuint texture = 0;
                Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
                Gl<void(GLenum, GLuint)>("glBindTexture", form.target, texture);
                if (form.target == GL_TEXTURE_2D_MULTISAMPLE_ARRAY) {
                    Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei, GLboolean)>(
                        "glTexImage3DMultisample", form.target, samples, GLenum{GL_RGBA8}, kSize,
                        kSize, form.layers, GLboolean{GL_TRUE});
                } else {
                    Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean)>(
                        "glTexImage2DMultisample", form.target, samples, GLenum{GL_RGBA8}, kSize,
                        kSize, GLboolean{GL_TRUE});
                }
                Gl<void(GLuint, GLuint, GLint, GLboolean, GLint, GLenum, GLenum)>(
                    "glBindImageTexture", 0u, texture, GLint{0}, GLboolean{GL_TRUE}, GLint{0},
                    GLenum{GL_WRITE_ONLY}, GLenum{GL_RGBA8});
                Positions(window);
                const GLuint writes = Program(vertex, writer.c_str());
                ASSERT_NO_FATAL_FAILURE(SetInt(writes, "layers", form.layers));
                ASSERT_NO_FATAL_FAILURE(SetInt(writes, "samples", samples));
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
                Gl<void(GLbitfield)>("glMemoryBarrier", GLbitfield{GL_ALL_BARRIER_BITS});
                const GLuint reads = Program(vertex, reader.c_str());
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                EXPECT_EQ(WrongStoredSamples(reads, form.layers, samples), 0);
                EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

// Each layer of a multisampled array attached by glFramebufferTextureLayer
// keeps its own samples: every layer is cleared to its own colour and
// drawn with its own triangle, layers above 0 first, and a texel fetch of
// each sample then reads the layer's triangle colour where the sample is
// covered and its clear colour elsewhere. A blit of the last layer into
// the window resolves it, each pixel the average of its samples.
TEST_F(GpuMultisampleBlitTest, EachLayerOfAMultisampledArrayKeepsItsOwnSamples) {
    constexpr GLint kLayers = 3;
    const std::vector<std::array<float, 2>> triangles[kLayers] = {
        kTriangle,
        {{0.83f, -0.71f}, {-0.77f, -0.52f}, {-0.06f, 0.88f}},
        {{-0.83f, 0.71f}, {0.77f, 0.52f}, {0.06f, -0.88f}}};
    // Clear colours the driver may clear fast (channels 0 or 1) and drawn
    // ones it cannot be mistaken for.
    const std::array<float, 3> cleared[kLayers] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 1}};
    const std::array<float, 3> drawn[kLayers] = {
        {0.2f, 0.4f, 0.6f}, {0.8f, 0.6f, 0.2f}, {0.4f, 1.0f, 0.0f}};
    const char* const vertex =
        "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const std::vector<std::array<float, 2>> window = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const uint16_t family : kEveryFamily) {
        for (const GLint samples : {2, 4, 8}) {
            if (samples > FramebufferSampleLimit(family)) continue;  // GL_MAX_SAMPLES
            SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(samples) +
                         " samples");
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            GLuint texture = 0, framebuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE_ARRAY},
                                     texture);
            Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei, GLboolean)>(
                "glTexImage3DMultisample", GLenum{GL_TEXTURE_2D_MULTISAMPLE_ARRAY}, samples,
                GLenum{GL_RGBA8}, kSize, kSize, kLayers, GLboolean{GL_TRUE});
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            const GLuint draws = Program(
                vertex, "#version 150\nuniform vec3 colour;\nout vec4 c;\n"
                        "void main() { c = vec4(colour, 1.0); }\n");
            const GLint at =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", draws, "colour");
            for (const GLint layer : {2, 1, 0}) {
                Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                    "glFramebufferTextureLayer", GLenum{GL_FRAMEBUFFER},
                    GLenum{GL_COLOR_ATTACHMENT0}, texture, 0, layer);
                ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                          static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
                const std::array<float, 3>& k = cleared[layer];
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", k[0], k[1], k[2], 1);
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
                const std::array<float, 3>& d = drawn[layer];
                Gl<void(GLint, GLfloat, GLfloat, GLfloat)>("glUniform3f", at, d[0], d[1], d[2]);
                ASSERT_NO_FATAL_FAILURE(Positions(triangles[layer]));
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
            }
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            // Each sample of each layer through texelFetch into the window.
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
            const GLuint reads = Program(
                vertex,
                "#version 150\nuniform sampler2DMSArray t;\nuniform int l;\nuniform int s;\n"
                "out vec4 c;\n"
                "void main() { c = texelFetch(t, ivec3(ivec2(gl_FragCoord.xy), l), s); }\n");
            ASSERT_NO_FATAL_FAILURE(Positions(window));
            int wrong = 0;
            for (GLint layer = 0; layer < kLayers; ++layer) {
                // The framebuffer's rows run upwards, as the window's read.
                const std::map<Pixel, uint32_t> coverage =
                    Coverage(triangles[layer], samples, false);
                for (GLint s = 0; s < samples; ++s) {
                    SetInt(reads, "l", layer);
                    SetInt(reads, "s", s);
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                     4);
                    const std::vector<Rgba> got = ReadWindow();
                    for (int y = 0; y < kSize; ++y) {
                        for (int x = 0; x < kSize; ++x) {
                            const auto it = coverage.find({x, y});
                            const bool in = it != coverage.end() && ((it->second >> s) & 1);
                            const std::array<float, 3>& c = in ? drawn[layer] : cleared[layer];
                            const Rgba want = {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), 255};
                            const Rgba& g = got[size_t(y) * kSize + x];
                            if (g != want && ++wrong <= 5) {
                                ADD_FAILURE() << "layer " << layer << " sample " << s << " pixel "
                                              << x << ", " << y << ": " << g[0] << " " << g[1]
                                              << " " << g[2] << " " << g[3] << ", want "
                                              << want[0] << " " << want[1] << " " << want[2];
                            }
                        }
                    }
                }
            }
            EXPECT_EQ(wrong, 0);
            // The last layer resolved into the window: each channel the
            // average of its samples' codes, within one code.
            const GLint last = kLayers - 1;
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum, GLenum, GLuint, GLint, GLint)>(
                "glFramebufferTextureLayer", GLenum{GL_READ_FRAMEBUFFER},
                GLenum{GL_COLOR_ATTACHMENT0}, texture, 0, last);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, 0u);
            Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
                "glBlitFramebuffer", 0, 0, kSize, kSize, 0, 0, kSize, kSize,
                GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
            const std::vector<Rgba> resolved = ReadWindow();
            const std::map<Pixel, uint32_t> coverage = Coverage(triangles[last], samples, false);
            int off = 0;
            for (int y = 0; y < kSize; ++y) {
                for (int x = 0; x < kSize; ++x) {
                    const auto it = coverage.find({x, y});
                    // Two samples are drawn as four: the first two count.
                    const uint32_t kept = (1u << samples) - 1;
                    const int covered =
                        it == coverage.end() ? 0 : std::popcount(it->second & kept);
                    const Rgba& g = resolved[size_t(y) * kSize + x];
                    for (int k = 0; k < 3; ++k) {
                        const double mean = (covered * Unorm8(drawn[last][k]) +
                                             (samples - covered) * Unorm8(cleared[last][k])) /
                                            (255.0 * samples);
                        if (std::abs(g[k] - Unorm8(mean)) > 1 && ++off <= 5)
                            ADD_FAILURE() << "resolved pixel " << x << ", " << y << " channel "
                                          << k << ": " << g[k] << ", want " << Unorm8(mean);
                    }
                }
            }
            EXPECT_EQ(off, 0);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// An image chosen by the shader (a uniform index into an array of
// multisampled array images of two and four samples) is addressed in the
// image range: the sample-count query that places sample s of layer l at
// slice l x count + s asks the image the index names, so each image's
// samples land in their own slices.
TEST_F(GpuMultisampleBlitTest, AShaderChosenImageIsAskedItsOwnSampleCount) {
    constexpr GLint kLayers = 2;
    const GLint counts[2] = {2, 4};
    const char* const vertex =
        "#version 420\nin vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char* const writer =
        "#version 420\n#extension GL_ARB_gpu_shader5 : require\n"
        "layout(rgba8, binding = 0) writeonly uniform image2DMSArray images[2];\n"
        "uniform int which;\nuniform int samples;\nout vec4 c;\n"
        "void main() {\n"
        "  ivec2 p = ivec2(gl_FragCoord.xy);\n"
        "  for (int l = 0; l < 2; ++l)\n"
        "    for (int s = 0; s < samples; ++s)\n"
        "      imageStore(images[which], ivec3(p, l), s,\n"
        "                 vec4(float(l * 16 + s), vec2(p), 255.0) / 255.0);\n"
        "  c = vec4(0.0);\n"
        "}\n";
    const char* const reader =
        "#version 420\nuniform sampler2DMSArray t;\nuniform int l;\nuniform int s;\n"
        "out vec4 c;\n"
        "void main() { c = texelFetch(t, ivec3(ivec2(gl_FragCoord.xy), l), s); }\n";
    const std::vector<std::array<float, 2>> window = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (const uint16_t family : kEveryFamily) {
        for (const GLint image : {0, 1}) {
            SCOPED_TRACE("device " + std::to_string(family) + ", image " + std::to_string(image));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            GLuint textures[2] = {};
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
            for (GLuint unit = 0; unit < 2; ++unit) {
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE_ARRAY},
                                         textures[unit]);
                Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLsizei, GLboolean)>(
                    "glTexImage3DMultisample", GLenum{GL_TEXTURE_2D_MULTISAMPLE_ARRAY},
                    counts[unit], GLenum{GL_RGBA8}, kSize, kSize, kLayers, GLboolean{GL_TRUE});
                Gl<void(GLuint, GLuint, GLint, GLboolean, GLint, GLenum, GLenum)>(
                    "glBindImageTexture", unit, textures[unit], GLint{0}, GLboolean{GL_TRUE},
                    GLint{0}, GLenum{GL_WRITE_ONLY}, GLenum{GL_RGBA8});
            }
            Positions(window);
            const GLuint writes = Program(vertex, writer);
            ASSERT_NO_FATAL_FAILURE(SetInt(writes, "which", image));
            ASSERT_NO_FATAL_FAILURE(SetInt(writes, "samples", counts[image]));
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
            Gl<void(GLbitfield)>("glMemoryBarrier", GLbitfield{GL_ALL_BARRIER_BITS});
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE_ARRAY},
                                     textures[image]);
            const GLuint reads = Program(vertex, reader);
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(WrongStoredSamples(reads, kLayers, counts[image]), 0);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// Depth is tested per sample at the sample's position: a plane leaning
// through the depth of a full-window rectangle leaves each sample the
// colour of the nearer surface there.
TEST_F(GpuMultisampleBlitTest, EachSampleTakesItsOwnDepthTest) {
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, true));
        const GLint colour = UniformColourUnderDepthTest();
        // Red at depth 0.5 over the window, then green on a plane whose
        // window depth is 0.5 + 0.37 (x / 32 - 0.484375): nearer left of
        // x = 15.5, which splits the samples of column 15.
        const float k = 0.37f;
        std::vector<float> v = {-1, -1, 0, 1, 1, -1, 0, 1, -1, 1, 0, 1,
                                -1, 1,  0, 1, 1, -1, 0, 1, 1,  1, 0, 1};
        const auto z = [&](float ndcX) { return 2 * k * ((ndcX + 1) / 2 - 0.484375f); };
        for (const auto& corner : kTriangle)
            v.insert(v.end(), {corner[0], corner[1], z(corner[0]), 1});
        FourComponentPositions(v);
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", colour, 1, 0, 0, 1);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 6);
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", colour, 0, 1, 0, 1);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 6, 3);
        const std::vector<Rgba> got = BlitAndRead();
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, 4, false);
        const std::vector<SamplePosition> positions = SamplePositions(4);
        int split = 0;  // pixels whose covered samples the depth test divides
        std::map<Pixel, int> green;
        for (const auto& [pixel, mask] : coverage) {
            int n = 0;
            for (unsigned s = 0; s < 4; ++s) {
                // The plane's window depth at the sample (x in pixels).
                const double x = pixel.first + positions[s].first / 256.0;
                if (((mask >> s) & 1) && 0.5 + k * (x / kSize - 0.484375) < 0.5) ++n;
            }
            if (n != 0 && n != std::popcount(mask)) ++split;
            green[pixel] = n;
        }
        ASSERT_GT(split, 0);
        ExpectPicture(got, [&](int col, int row) {
            const auto it = green.find({col, kSize - 1 - row});
            const int n = it == green.end() ? 0 : it->second;
            return std::array<int, 3>{Average(4 - n, 4), Average(n, 4), 0};
        });
        CloseScreen();
    }
}

// A depth blit between two framebuffers of four samples copies each sample
// to its own place. The leaning plane of the test above is drawn
// into the first framebuffer's depth over kTriangle and blitted into the
// second (cleared to depth 0); a green triangle crossing it at window depth
// 0.5 under GL_LESS then passes at the samples it covers whose copied
// depth is above 0.5 (outside kTriangle the cleared 1.0), and the resolved
// window shows each pixel's share of them. A sample copied to another
// sample's place changes the share wherever the two triangles' samples
// differ.
TEST_F(GpuMultisampleBlitTest, ADepthBlitBetweenMultisampledFramebuffersKeepsEachSample) {
    const std::vector<std::array<float, 2>> crossing = {
        {-0.6f, 0.93f}, {-0.9f, -0.8f}, {0.95f, 0.1f}};
    const float k = 0.37f;
    const auto z = [&](float ndcX) { return 2 * k * ((ndcX + 1) / 2 - 0.484375f); };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, true));
        const GLuint source = framebuffer_;
        const GLint colour = UniformColourUnderDepthTest();
        std::vector<float> v;
        for (const auto& corner : kTriangle)
            v.insert(v.end(), {corner[0], corner[1], z(corner[0]), 1});
        for (const auto& corner : crossing) v.insert(v.end(), {corner[0], corner[1], 0, 1});
        FourComponentPositions(v);
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", colour, 1, 0, 0, 1);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
        // The second framebuffer: colour and depth of four samples.
        GLuint target = 0, renderbuffers[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &target);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, target);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 2, renderbuffers);
        AttachMultisampled(renderbuffers[0], 4, GL_RGBA8, GL_COLOR_ATTACHMENT0);
        AttachMultisampled(renderbuffers[1], 4, GL_DEPTH_COMPONENT24, GL_DEPTH_ATTACHMENT);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_DRAW_FRAMEBUFFER}),
                  static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        Gl<void(GLclampd)>("glClearDepth", 0.0);
        Clear();
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, source);
        Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
            "glBlitFramebuffer", 0, 0, kSize, kSize, 0, 0, kSize, kSize,
            GLbitfield{GL_DEPTH_BUFFER_BIT}, GLenum{GL_NEAREST});
        Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", colour, 0, 1, 0, 1);
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 3, 3);
        framebuffer_ = target;
        const std::vector<Rgba> got = BlitAndRead();
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        const std::map<Pixel, uint32_t> plane = Coverage(kTriangle, 4, false);
        const std::map<Pixel, uint32_t> drawn = Coverage(crossing, 4, false);
        const std::vector<SamplePosition> positions = SamplePositions(4);
        int uneven = 0;  // pixels whose share a permutation of their samples changes
        std::map<Pixel, int> green;
        for (const auto& [pixel, mask] : drawn) {
            const auto it = plane.find(pixel);
            const uint32_t under = it == plane.end() ? 0 : it->second;
            int n = 0;
            uint32_t near = 0;
            for (unsigned s = 0; s < 4; ++s) {
                const double x = pixel.first + positions[s].first / 256.0;
                const bool nearer = ((under >> s) & 1) && 0.5 + k * (x / kSize - 0.484375) < 0.5;
                near |= uint32_t{nearer} << s;
                if (((mask >> s) & 1) && !nearer) ++n;
            }
            if (near != 0 && near != 15 && mask != 15) ++uneven;
            green[pixel] = n;
        }
        ASSERT_GT(uneven, 0);
        ExpectPicture(got, [&](int col, int row) {
            const auto it = green.find({col, kSize - 1 - row});
            return std::array<int, 3>{0, Average(it == green.end() ? 0 : it->second, 4), 0};
        });
        CloseScreen();
    }
}

// The stencil test runs per sample in a renderbuffer, whether the stencil
// shares the depth surface or has its own (DEPTH32F_STENCIL8).
TEST_F(GpuMultisampleBlitTest, EachSampleTakesItsOwnStencilTest) {
    for (uint16_t family : kFamilies) {
        for (GLenum format : {GLenum{GL_DEPTH24_STENCIL8}, GLenum{GL_DEPTH32F_STENCIL8}}) {
            SCOPED_TRACE("device " + std::to_string(family) + ", format " + std::to_string(format));
            ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, 4, format));
            ASSERT_NO_FATAL_FAILURE(StencilMaskedDraws());
            const std::vector<Rgba> got = BlitAndRead();
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, 4, false);
            ExpectPicture(got, [&](int col, int row) {
                const auto it = coverage.find({col, kSize - 1 - row});
                const int v = Average(it == coverage.end() ? 0 : std::popcount(it->second), 4);
                return std::array<int, 3>{v, v, v};
            });
            CloseScreen();
        }
    }
}

}  // namespace

// A multisample texture given new storage of a wider integer format keeps
// no single-sample copy of its old storage: the blit that resolves it into
// its copy first writes a copy of the new size and format, so every batch
// runs to its end and the blit lands the value cleared into every sample.
// Cleared values in each format's range, read back as integers.
TEST_F(GpuMultisampleBlitTest, ARespecifiedMultisampleTextureResolvesThroughACopyOfItsNewFormat) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
    GLuint framebuffers[2] = {}, textures[2] = {};
    Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 2, framebuffers);
    Gl<void(GLsizei, GLuint*)>("glGenTextures", 2, textures);
    struct Case {
        GLenum format;
        GLuint value[4];
    };
    for (const Case& c : {Case{GL_RGBA8UI, {200, 7, 0, 255}},
                          Case{GL_RGBA16UI, {60000, 1, 513, 65535}},
                          Case{GL_RGBA32UI, {4000000000u, 2, 70000, 9}}}) {
        SCOPED_TRACE("format " + std::to_string(c.format));
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE}, textures[0]);
        Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean)>(
            "glTexImage2DMultisample", GLenum{GL_TEXTURE_2D_MULTISAMPLE}, 4, c.format, kSize, kSize,
            GLboolean{GL_TRUE});
        Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D}, textures[1]);
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum{GL_TEXTURE_2D}, 0, static_cast<GLint>(c.format), kSize, kSize, 0,
            GLenum{GL_RGBA_INTEGER}, GLenum{GL_UNSIGNED_INT}, nullptr);
        for (int side = 0; side < 2; ++side) {
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER},
                                     framebuffers[side]);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                side == 0 ? GLenum{GL_TEXTURE_2D_MULTISAMPLE} : GLenum{GL_TEXTURE_2D},
                textures[side], 0);
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
        }
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, framebuffers[0]);
        Gl<void(GLenum, GLint, const GLuint*)>("glClearBufferuiv", GLenum{GL_COLOR}, 0, c.value);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, framebuffers[0]);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_DRAW_FRAMEBUFFER}, framebuffers[1]);
        Gl<void(GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLint, GLbitfield, GLenum)>(
            "glBlitFramebuffer", 0, 0, kSize, kSize, 0, 0, kSize, kSize,
            GLbitfield{GL_COLOR_BUFFER_BIT}, GLenum{GL_NEAREST});
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, framebuffers[1]);
        std::vector<GLuint> got(size_t{kSize} * kSize * 4);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, kSize, kSize, GLenum{GL_RGBA_INTEGER}, GLenum{GL_UNSIGNED_INT},
            got.data());
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        int wrong = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            if (got[i] != c.value[i % 4] && ++wrong <= 5) {
                ADD_FAILURE() << "pixel " << i / 4 << " channel " << i % 4 << ": " << got[i];
            }
        }
        EXPECT_EQ(wrong, 0);
    }
    CloseScreen();
}

namespace {

// Where an input is evaluated in a pixel, in GL window coordinates from
// the pixel's lower left corner (the renderbuffer's rows run upwards as
// GL's), for a pixel covering `covered` of the pattern `at`.
struct InterpolateAtCase {
    const char* what;
    const char* qualifier;  // of the input `at`
    const char* call;       // the fragment shader's expression of `at`
    // The place in the pixel, from the pixel's covered samples.
    std::array<double, 2> (*place)(uint32_t covered, const std::vector<SamplePosition>& at);
};

std::array<double, 2> Centre(uint32_t, const std::vector<SamplePosition>&) { return {0.5, 0.5}; }

// The centroid: the centre of a pixel the triangle covers fully, else the
// average of its covered samples' places.
std::array<double, 2> CoveredCentroid(uint32_t covered, const std::vector<SamplePosition>& at) {
    const uint32_t all = (1u << at.size()) - 1;
    if ((covered & all) == all) return {0.5, 0.5};
    double x = 0, y = 0;
    for (unsigned k = 0; k < at.size(); ++k) {
        if (((covered >> k) & 1) == 0) continue;
        x += at[k].first / 256.0;
        y += at[k].second / 256.0;
    }
    const int n = std::popcount(covered & all);
    return {x / n, y / n};
}

}  // namespace

// interpolateAtCentroid evaluates the input where GL names: with the
// sub-pixel window position as colour (fract of the interpolated window x
// and y), each pixel of a single-sampled and of a 4-sample renderbuffer
// holds the centroid of its covered samples (the centre of a pixel covered
// fully), as a centroid-qualified input does, against the plain input at
// the centre. The program shades once
// per pixel, so the resolve averages that one colour over the covered
// samples.
TEST_F(GpuMultisampleBlitTest, CentroidInputsAreEvaluatedAtTheCoveredSamplesCentroid) {
    const InterpolateAtCase cases[] = {
        {"interpolateAtCentroid", "", "interpolateAtCentroid(at)", CoveredCentroid},
        {"a centroid input", "centroid ", "at", CoveredCentroid},
        {"interpolateAtCentroid of a centroid input", "centroid ", "interpolateAtCentroid(at)",
         CoveredCentroid},
        {"a plain input", "", "at", Centre},
    };
    for (uint16_t family : kEveryFamily) {
        for (const GLsizei requested : {0, 4}) {
            for (const InterpolateAtCase& c : cases) {
                SCOPED_TRACE("device " + std::to_string(family) + ", " +
                             std::to_string(requested) + " samples, " + c.what);
                ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, requested));
                const unsigned samples = std::max(static_cast<unsigned>(requested), 1u);
                const std::string vertex =
                    std::string("#version 400\nin vec4 position;\n") + c.qualifier +
                    "out vec2 at;\n"
                    "void main() { gl_Position = position; at = (position.xy * 0.5 + 0.5) * "
                    "32.0; }\n";
                const std::string fragment = std::string("#version 400\n") + c.qualifier +
                                             "in vec2 at;\nout vec4 c;\n"
                                             "void main() { c = vec4(fract(" +
                                             c.call + "), 0.0, 1.0); }\n";
                Program(vertex.c_str(), fragment.c_str());
                const std::vector<Rgba> got = DrawTriangleAndBlit();
                const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, samples, false);
                const std::vector<SamplePosition> at = SamplePositions(samples);
                ExpectBlittedPixels(got, coverage, 2, [&](int, int, uint32_t covered) {
                    const int n = std::popcount(covered);
                    const std::array<double, 2> place = c.place(covered, at);
                    std::array<int, 3> want{};
                    for (int i = 0; i < 2; ++i)
                        want[i] = Unorm8(n * (Unorm8(place[i]) / 255.0) / samples);
                    return want;
                });
                CloseScreen();
            }
        }
    }
}

namespace {

// The vertices' clip w of the interpolation test: 1 + (x + 1) / 2 for the
// position x, so that perspective-correct and screen-linear weights part.
double ClipW(float x) { return 1.0 + 0.5 * (x + 1.0); }

// A two-component input that holds the GL window position at the vertices,
// interpolated at (x, y) of the window with perspective-correct weights or
// screen-linear ones.
std::array<double, 2> InterpolatedWindowPosition(double x, double y, bool perspective) {
    std::array<double, 2> at[3];
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k) at[i][k] = (kTriangle[i][k] * 0.5 + 0.5) * kSize;
    const double area = (at[1][0] - at[0][0]) * (at[2][1] - at[0][1]) -
                        (at[2][0] - at[0][0]) * (at[1][1] - at[0][1]);
    const double b1 = ((x - at[0][0]) * (at[2][1] - at[0][1]) -
                       (at[2][0] - at[0][0]) * (y - at[0][1])) / area;
    const double b2 = ((at[1][0] - at[0][0]) * (y - at[0][1]) -
                       (x - at[0][0]) * (at[1][1] - at[0][1])) / area;
    double weight[3] = {1.0 - b1 - b2, b1, b2};
    if (perspective) {
        double sum = 0;
        for (int i = 0; i < 3; ++i) sum += weight[i] /= ClipW(kTriangle[i][0]);
        for (double& w : weight) w /= sum;
    }
    std::array<double, 2> out{};
    for (int i = 0; i < 3; ++i)
        for (int k = 0; k < 2; ++k) out[k] += weight[i] * at[i][k];
    return out;
}

// The run-time operands of the interpolation test's programs.
constexpr int kRuntimeSample = 3;
constexpr float kRuntimeOffset[2] = {0.21f, -0.34f};

// A place in the pixel (from its lower left corner) for the covered
// samples and the sample positions.
using PlaceInPixel = std::array<double, 2> (*)(uint32_t, const std::vector<SamplePosition>&);

template <unsigned k>
std::array<double, 2> SampleOf(uint32_t, const std::vector<SamplePosition>& at) {
    return {at[k].first / 256.0, at[k].second / 256.0};
}

// The pixel centre moved by (x, y) sixteenths of a pixel.
template <int x, int y>
std::array<double, 2> Sixteenths(uint32_t, const std::vector<SamplePosition>&) {
    return {0.5 + x / 16.0, 0.5 + y / 16.0};
}

}  // namespace

// interpolateAtSample, interpolateAtOffset and interpolateAtCentroid, and
// a centroid member of an input block, evaluate the input where GL names:
// at the sample's position (a constant sample or one chosen at run time),
// at the pixel centre moved by the offset (in sixteenths of a pixel,
// rounded), at the covered samples' centroid. Each program writes
// 0.5 + (value - ref) / 2 for ref a plain input of the same interpolation
// holding the same window position, which the pixel centre evaluates; the
// vertices' clip w differ, so a noperspective input given perspective
// weights (or the reverse) is far from the host's value. Plain inputs,
// block members and array elements, perspective and noperspective, on a
// 4- and an 8-sample renderbuffer shaded once a pixel.
TEST_F(GpuMultisampleBlitTest, InterpolateAtFunctionsEvaluateTheInputAtTheirPlace) {
    struct Case {
        const char* what;
        bool perspective;
        const char* output;  // the vertex shader's declaration of the input
        const char* write;   // its statement writing p, the window position
        const char* input;   // the fragment shader's declaration
        const char* value;   // the expression the fragment shader evaluates
        PlaceInPixel place;
    };
    const Case cases[] = {
        {"interpolateAtSample of a constant sample", true, "out vec2 at;", "at = p;",
         "in vec2 at;", "interpolateAtSample(at, 1)", SampleOf<1>},
        {"interpolateAtSample of a run-time sample, noperspective", false,
         "noperspective out vec2 at;", "at = p;", "noperspective in vec2 at;",
         "interpolateAtSample(at, sampleNumber)", SampleOf<kRuntimeSample>},
        {"interpolateAtOffset of a constant offset", true, "out vec2 at;", "at = p;",
         "in vec2 at;", "interpolateAtOffset(at, vec2(0.25, -0.375))", Sixteenths<4, -6>},
        // 0.21 and -0.34 pixels round to 3 and -5 sixteenths.
        {"interpolateAtOffset of a run-time offset, noperspective", false,
         "noperspective out vec2 at;", "at = p;", "noperspective in vec2 at;",
         "interpolateAtOffset(at, offset)", Sixteenths<3, -5>},
        {"interpolateAtCentroid, noperspective", false, "noperspective out vec2 at;", "at = p;",
         "noperspective in vec2 at;", "interpolateAtCentroid(at)", CoveredCentroid},
        {"interpolateAtSample of a block member, noperspective", false,
         "out B { noperspective vec2 at; } b;", "b.at = p;",
         "in B { noperspective vec2 at; } b;", "interpolateAtSample(b.at, 2)", SampleOf<2>},
        {"interpolateAtOffset of a block member", true, "out B { vec2 at; } b;", "b.at = p;",
         "in B { vec2 at; } b;", "interpolateAtOffset(b.at, offset)", Sixteenths<3, -5>},
        {"a centroid block member", true, "out B { centroid vec2 at; } b;", "b.at = p;",
         "in B { centroid vec2 at; } b;", "b.at", CoveredCentroid},
        {"a centroid block member, noperspective", false,
         "out B { noperspective centroid vec2 at; } b;", "b.at = p;",
         "in B { noperspective centroid vec2 at; } b;", "b.at", CoveredCentroid},
        {"interpolateAtSample of an array element", true, "out vec2 at[2];",
         "at[0] = vec2(0.0); at[1] = p;", "in vec2 at[2];", "interpolateAtSample(at[1], 3)",
         SampleOf<3>},
        {"interpolateAtOffset of an array element, noperspective", false,
         "noperspective out vec2 at[2];", "at[0] = vec2(0.0); at[1] = p;",
         "noperspective in vec2 at[2];", "interpolateAtOffset(at[1], vec2(-0.125, 0.4375))",
         Sixteenths<-2, 7>},
        // The element a uniform chooses, the middle one of three.
        {"interpolateAtSample of an element chosen at run time", true, "out vec2 at[3];",
         "at[0] = vec2(0.0); at[1] = p; at[2] = vec2(64.0);", "in vec2 at[3];",
         "interpolateAtSample(at[element], sampleNumber)", SampleOf<kRuntimeSample>},
        {"interpolateAtCentroid of a block member's element chosen at run time, noperspective",
         false, "out B { noperspective vec2 a[3]; } b;",
         "b.a[0] = vec2(0.0); b.a[1] = p; b.a[2] = vec2(64.0);",
         "in B { noperspective vec2 a[3]; } b;", "interpolateAtCentroid(b.a[element])",
         CoveredCentroid},
        {"interpolateAtOffset of an element chosen at run time, noperspective", false,
         "noperspective out vec2 at[3];", "at[0] = vec2(0.0); at[1] = p; at[2] = vec2(64.0);",
         "noperspective in vec2 at[3];", "interpolateAtOffset(at[element], offset)",
         Sixteenths<3, -5>},
    };
    for (uint16_t family : kEveryFamily) {
        for (const GLsizei samples : {4, 8}) {
            if (samples > FramebufferSampleLimit(family)) continue;  // GL_MAX_SAMPLES
            for (const Case& c : cases) {
                SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(samples) +
                             " samples, " + c.what);
                ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, samples));
                const std::string qualifier = c.perspective ? "" : "noperspective ";
                const std::string vertex =
                    std::string("#version 400\nin vec4 position;\n") + qualifier +
                    "out vec2 ref;\n" + c.output +
                    "\nvoid main() {\n"
                    "    float w = 1.0 + 0.5 * (position.x + 1.0);\n"
                    "    gl_Position = vec4(position.xy * w, 0.0, w);\n"
                    "    vec2 p = (position.xy * 0.5 + 0.5) * 32.0;\n"
                    "    ref = p;\n    " +
                    c.write + "\n}\n";
                const std::string fragment =
                    std::string("#version 400\n") + qualifier + "in vec2 ref;\n" + c.input +
                    "\nuniform int sampleNumber;\nuniform int element;\nuniform vec2 offset;\n"
                    "out vec4 c;\n"
                    "void main() { c = vec4(0.5 + 0.5 * (" +
                    c.value + " - ref), 0.0, 1.0); }\n";
                const GLuint program = Program(vertex.c_str(), fragment.c_str());
                Gl<void(GLint, GLint)>(
                    "glUniform1i",
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program,
                                                     "sampleNumber"),
                    kRuntimeSample);
                Gl<void(GLint, GLint)>(
                    "glUniform1i",
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "element"),
                    1);
                Gl<void(GLint, GLfloat, GLfloat)>(
                    "glUniform2f",
                    Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "offset"),
                    kRuntimeOffset[0], kRuntimeOffset[1]);
                const std::vector<Rgba> got = DrawTriangleAndBlit();
                const std::map<Pixel, uint32_t> coverage =
                    Coverage(kTriangle, static_cast<unsigned>(samples), false);
                const std::vector<SamplePosition> at =
                    SamplePositions(static_cast<unsigned>(samples));
                ExpectBlittedPixels(got, coverage, 2, [&](int col, int row, uint32_t covered) {
                    const int n = std::popcount(covered);
                    const std::array<double, 2> place = c.place(covered, at);
                    const std::array<double, 2> value = InterpolatedWindowPosition(
                        col + place[0], row + place[1], c.perspective);
                    const std::array<double, 2> centre =
                        InterpolatedWindowPosition(col + 0.5, row + 0.5, c.perspective);
                    std::array<int, 3> want{};
                    for (int i = 0; i < 2; ++i) {
                        const double colour =
                            std::clamp(0.5 + 0.5 * (value[i] - centre[i]), 0.0, 1.0);
                        want[i] = Unorm8(n * (Unorm8(colour) / 255.0) / samples);
                    }
                    return want;
                });
                CloseScreen();
            }
        }
    }
}

// Sample shading asking for more than one invocation a pixel runs the
// program once per covered sample with every input evaluated at that
// sample, the centroid qualifier included; asking for one (the fraction 0,
// half of two samples, or the enable off) shades each pixel once, a plain input at the centre
// and a centroid one at the covered samples' centroid. The program writes
// the sub-pixel place (fract of the interpolated window position) of a
// plain input in red and green, of a centroid input in blue and of a
// noperspective one in alpha; each stored sample is fetched into the
// window. Two requested samples are stored as two of the 4-sample
// pattern, six as eight.
TEST_F(GpuMultisampleBlitTest, SampleShadingInterpolatesEveryInputAtEachSample) {
    struct Shading {
        const char* what;
        bool enabled;
        float fraction;
    };
    const Shading shadings[] = {
        {"sample shading of every sample", true, 1.0f},
        {"sample shading of half the samples", true, 0.5f},
        {"sample shading of fraction 0", true, 0.0f},
        {"no sample shading", false, 1.0f},
    };
    const char* const vertex =
        "#version 400\nin vec4 position;\nout vec2 at;\ncentroid out vec2 inside;\n"
        "noperspective out vec2 flat_at;\n"
        "void main() {\n"
        "  gl_Position = position;\n"
        "  at = inside = flat_at = (position.xy * 0.5 + 0.5) * 32.0;\n"
        "}\n";
    const char* const fragment =
        "#version 400\nin vec2 at;\ncentroid in vec2 inside;\nnoperspective in vec2 flat_at;\n"
        "out vec4 c;\n"
        "void main() { c = vec4(fract(at), fract(inside.x), fract(flat_at.y)); }\n";
    for (const uint16_t family : kEveryFamily) {
        for (const GLsizei requested : {2, 4, 6, 8}) {
            if (requested > FramebufferSampleLimit(family)) continue;  // GL_MAX_SAMPLES
            for (const Shading& shading : shadings) {
                SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(requested) +
                             " samples, " + shading.what);
                ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, requested, 0, true));
                const unsigned stored = requested == 2 ? 2u : requested <= 4 ? 4u : 8u;
                const unsigned drawn = stored;
                // GL's ceil(fraction x samples) invocations a pixel: more
                // than one shades each sample.
                const bool perSample =
                    shading.enabled && std::ceil(shading.fraction * static_cast<float>(stored)) > 1;
                Program(vertex, fragment);
                if (shading.enabled) Gl<void(GLenum)>("glEnable", GLenum{GL_SAMPLE_SHADING});
                Gl<void(GLfloat)>("glMinSampleShading", shading.fraction);
                ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
                Clear();
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
                Gl<void(GLenum)>("glDisable", GLenum{GL_SAMPLE_SHADING});
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                // The framebuffer's rows run upwards, as the window's read.
                const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, drawn, false);
                const std::vector<SamplePosition> at = SamplePositions(drawn);
                const int wrong = WrongTextureSamples(stored, [&](unsigned s, int x, int y) {
                    const auto it = coverage.find({x, y});
                    const uint32_t covered = it == coverage.end() ? 0 : it->second;
                    if (((covered >> s) & 1) == 0) return Rgba{0, 0, 0, 255};
                    const std::array<double, 2> sample = {at[s].first / 256.0,
                                                          at[s].second / 256.0};
                    const std::array<double, 2> pixel = perSample ? sample : Centre(covered, at);
                    const std::array<double, 2> centroid =
                        perSample ? sample : CoveredCentroid(covered, at);
                    return Rgba{Unorm8(pixel[0]), Unorm8(pixel[1]), Unorm8(centroid[0]),
                                Unorm8(pixel[1])};
                });
                EXPECT_EQ(wrong, 0);
                CloseScreen();
            }
        }
    }
}

// Sample shading evaluates the inputs whose interpolation the shade model
// chooses (the colour, texture coordinates without a qualifier) at each
// sample too: the fractions of a texture coordinate holding the GL window
// position (red, green) are the sample's place, and the colour, the window
// position / 32, is evaluated there (blue, alpha). Without sample shading
// they are the pixel centre's; a flat colour stays the last vertex's under
// sample shading.
TEST_F(GpuMultisampleBlitTest, SampleShadingEvaluatesColoursAndTextureCoordinatesAtEachSample) {
    struct Shading {
        const char* what;
        bool enabled;
        bool flat;
    };
    const Shading shadings[] = {
        {"sample shading", true, false},
        {"no sample shading", false, false},
        {"sample shading of a flat colour", true, true},
    };
    const char* const vertex =
        "#version 130\nin vec4 position;\n"
        "void main() {\n"
        "  gl_Position = position;\n"
        "  vec2 at = (position.xy * 0.5 + 0.5) * 32.0;\n"
        "  gl_TexCoord[0] = vec4(at, 0.0, 1.0);\n"
        "  gl_FrontColor = vec4(at / 32.0, 0.0, 1.0);\n"
        "}\n";
    const char* const fragment =
        "#version 130\n"
        "void main() {\n"
        "  gl_FragColor = vec4(fract(gl_TexCoord[0].xy), gl_Color.rg);\n"
        "}\n";
    // The last vertex's GL window position / 32, the flat colour.
    const double last[2] = {kTriangle[2][0] * 0.5 + 0.5, kTriangle[2][1] * 0.5 + 0.5};
    for (const uint16_t family : kEveryFamily) {
        for (const GLsizei requested : {2, 4, 8}) {
            if (requested > FramebufferSampleLimit(family)) continue;  // GL_MAX_SAMPLES
            for (const Shading& shading : shadings) {
                SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(requested) +
                             " samples, " + shading.what);
                ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, requested, 0, true));
                const unsigned stored = requested == 2 ? 2u : static_cast<unsigned>(requested);
                const unsigned drawn = stored;
                Program(vertex, fragment);
                if (shading.flat) Gl<void(GLenum)>("glShadeModel", GLenum{GL_FLAT});
                if (shading.enabled) Gl<void(GLenum)>("glEnable", GLenum{GL_SAMPLE_SHADING});
                Gl<void(GLfloat)>("glMinSampleShading", 1.0f);
                ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
                Clear();
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
                Gl<void(GLenum)>("glDisable", GLenum{GL_SAMPLE_SHADING});
                Gl<void(GLenum)>("glShadeModel", GLenum{GL_SMOOTH});
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                const std::map<Pixel, uint32_t> coverage = Coverage(kTriangle, drawn, false);
                const std::vector<SamplePosition> at = SamplePositions(drawn);
                const int wrong = WrongTextureSamples(stored, [&](unsigned s, int x, int y) {
                    const auto it = coverage.find({x, y});
                    const uint32_t covered = it == coverage.end() ? 0 : it->second;
                    if (((covered >> s) & 1) == 0) return Rgba{0, 0, 0, 255};
                    const double px = shading.enabled ? at[s].first / 256.0 : 0.5;
                    const double py = shading.enabled ? at[s].second / 256.0 : 0.5;
                    const double red = shading.flat ? last[0] : (x + px) / 32.0;
                    const double green = shading.flat ? last[1] : (y + py) / 32.0;
                    return Rgba{Unorm8(px), Unorm8(py), Unorm8(red), Unorm8(green)};
                });
                EXPECT_EQ(wrong, 0);
                CloseScreen();
            }
        }
    }
}

// A centroid input is evaluated inside the triangle: a varying holding the
// barycentric coordinates (one at each vertex) stays within [0, 1] in every
// pixel the triangle covers, also where the covered samples' centroid lies
// within the snapped triangle the samples are tested against but just
// outside the one the unsnapped vertices span (this triangle has such a
// pixel at four and at eight samples). The program writes red 1 for a value
// outside [0, 1] and green 1, so the resolve gives red 0 and the covered
// share in green.
TEST_F(GpuMultisampleBlitTest, CentroidInputsStayInsideTheTriangleAtItsEdges) {
    const std::vector<std::array<float, 2>> triangle = {
        {-0.345f, 0.674f}, {0.739f, 0.903f}, {-0.263f, -0.091f}};
    for (const uint16_t family : kEveryFamily) {
        for (const GLsizei requested : {2, 4, 6, 8}) {
            if (requested > FramebufferSampleLimit(family)) continue;  // GL_MAX_SAMPLES
            SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(requested) +
                         " samples");
            ASSERT_NO_FATAL_FAILURE(MultisampledFramebuffer(family, false, requested));
            const unsigned stored = requested == 2 ? 2u : requested <= 4 ? 4u : 8u;
            const unsigned drawn = stored;
            Program("#version 400\nin vec4 position;\ncentroid out vec3 weights;\n"
                    "void main() {\n"
                    "  gl_Position = position;\n"
                    "  weights = vec3(gl_VertexID == 0, gl_VertexID == 1, gl_VertexID == 2);\n"
                    "}\n",
                    "#version 400\ncentroid in vec3 weights;\nout vec4 c;\n"
                    "void main() {\n"
                    "  bool outside = any(lessThan(weights, vec3(0.0))) ||\n"
                    "                 any(greaterThan(weights, vec3(1.0)));\n"
                    "  c = vec4(outside ? 1.0 : 0.0, 1.0, 0.0, 1.0);\n"
                    "}\n");
            const std::vector<Rgba> got = DrawTriangleAndBlit(triangle);
            const std::map<Pixel, uint32_t> coverage = Coverage(triangle, drawn, false);
            ExpectBlittedPixels(got, coverage, 3, [&](int, int, uint32_t covered) {
                const int n = std::popcount(covered & ((1u << stored) - 1));
                return std::array<int, 3>{0, Average(n, stored), 0};
            });
            CloseScreen();
        }
    }
}

// A 1 x 1 multisample texture drawn into, cleared before each draw, and
// read back between draws by a vertex program alone: its output array
// holds texelFetch of each sample's green, captured by transform feedback
// of one point into the next 128 bytes of one buffer, the point drawn into
// the window at w 0. Each step's triangle covers the samples whose queried
// place lies right of its left edge: all of them, those right of the middle,
// none; the uncovered ones keep the clear's green 0.5. The draw's vertex
// program has a smaller binding table than the readback's, so each
// readback after the first binds a table larger than the one in place
// with no texture slot changed.
TEST_F(GpuMultisampleBlitTest, VertexFetchesOfATextureRedrawnBetweenCapturesReadEachDraw) {
    const float edges[] = {-1.5f, 0.0f, 1.5f};
    constexpr GLsizei kSteps = 3;
    for (const uint16_t family : kFamilies)
        for (const GLsizei requested : {2, 4, 8}) {
            if (requested > FramebufferSampleLimit(family)) continue;  // GL_MAX_SAMPLES
            SCOPED_TRACE("device " + std::to_string(family) + ", " + std::to_string(requested) +
                         " samples");
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            GLuint texture = 0, framebuffer = 0, feedback = 0;
            Gl<void(GLsizei, GLuint*)>("glGenTextures", 1, &texture);
            Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE}, texture);
            Gl<void(GLenum, GLsizei, GLenum, GLsizei, GLsizei, GLboolean)>(
                "glTexImage2DMultisample", GLenum{GL_TEXTURE_2D_MULTISAMPLE}, requested,
                GLenum{GL_RGBA8}, 1, 1, GLboolean{GL_TRUE});
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
                "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_TEXTURE_2D_MULTISAMPLE}, texture, 0);
            ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                      static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
            std::vector<float> placesX(size_t(requested), 0);
            for (GLsizei s = 0; s < requested; ++s) {
                GLfloat at[2] = {-1, -1};
                Gl<void(GLenum, GLuint, GLfloat*)>("glGetMultisamplefv", GLenum{GL_SAMPLE_POSITION},
                                                   static_cast<GLuint>(s), at);
                placesX[size_t(s)] = at[0];
            }
            Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &feedback);
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
                                     feedback);
            const std::vector<float> sentinels(32 * kSteps, -7.25f);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
                GLsizeiptr(4 * sentinels.size()), sentinels.data(), GLenum{GL_STREAM_READ});
            const GLuint draw = Program(
                "#version 130\nin vec2 position;\n"
                "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n",
                "#version 130\nvoid main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
            const char* varyings[] = {"sample"};
            const GLuint reads = Program(
                {{GL_VERTEX_SHADER,
                  "#version 130\n#extension GL_ARB_texture_multisample : require\n"
                  "uniform sampler2DMS tex;\nout float sample[32];\n"
                  "void main() {\n"
                  "  for (int i = 0; i < 32; ++i) sample[i] = texelFetch(tex, ivec2(0), i).g;\n"
                  "  gl_Position = vec4(0.0);\n}\n"}},
                [&](GLuint p) {
                    Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                        "glTransformFeedbackVaryings", p, GLsizei{1}, varyings,
                        GLenum{GL_INTERLEAVED_ATTRIBS});
                });
            SetInt(reads, "tex", 0);
            Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 1, 1);
            Gl<void(GLenum)>("glEnable", GLenum{GL_MULTISAMPLE});
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.5f, 0.0f, 0.0f);
            for (GLsizei step = 0; step < kSteps; ++step) {
                const float x = edges[step];
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
                Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
                Gl<void(GLuint)>("glUseProgram", draw);
                Positions({{x, -1}, {x + 4, -1}, {x, 3}});
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
                Gl<void(GLuint)>("glDisableVertexAttribArray", 0u);
                Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
                Gl<void(GLuint)>("glUseProgram", reads);
                Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
                Gl<void(GLenum, GLuint)>("glBindTexture", GLenum{GL_TEXTURE_2D_MULTISAMPLE},
                                         texture);
                Gl<void(GLenum, GLuint, GLuint, GLintptr, GLsizeiptr)>(
                    "glBindBufferRange", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, 0u, feedback,
                    GLintptr{128} * step, GLsizeiptr{128});
                Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1);
                Gl<void()>("glEndTransformFeedback");
            }
            std::vector<float> got(sentinels.size(), 0);
            Gl<void(GLenum, GLintptr, GLsizeiptr, void*)>(
                "glGetBufferSubData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, GLintptr{0},
                GLsizeiptr(4 * got.size()), got.data());
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            for (GLsizei step = 0; step < kSteps; ++step)
                for (GLsizei s = 0; s < requested; ++s) {
                    // The window x of the edge in the 1 x 1 viewport.
                    const float edge = (edges[step] + 1) / 2;
                    const float want = placesX[size_t(s)] > edge ? 1.0f : 128.0f / 255;
                    EXPECT_EQ(got[size_t(32 * step + s)], want)
                        << "step " << step << " sample " << s << " at " << placesX[size_t(s)];
                }
            CloseScreen();
        }
}
