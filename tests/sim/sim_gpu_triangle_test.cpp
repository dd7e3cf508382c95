// The simulated GPU draws the driver's triangles into the drawable, through
// the test loader and pelo7_dri.so: the pixels a draw writes are those the
// host reference rasteriser covers, in the colours GL's rules give them,
// and every other pixel keeps what it held.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/batch_decoder.h"
#include "tests/support/loader_screen_fixture.h"
#include "tests/support/reference_raster.h"
#include "tests/support/submitted_render_targets.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr int kSize = 32;  // the fixture's drawable
constexpr uint32_t kFourUnorm8 = 0xC7;

using Pixel = reference_raster::Pixel;
using Rgba = std::array<int, 4>;

// The drawable's pixels in memory order, four bytes each (R first).
struct Picture {
    std::vector<uint8_t> bytes;
    Rgba At(int col, int row) const {
        const uint8_t* p = &bytes[4 * (size_t(row) * kSize + col)];
        return {p[0], p[1], p[2], p[3]};
    }
};

int Unorm8(double c) {
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

class GpuTriangleTest : public LoaderScreenTest {
  protected:
    // The fixture's screen and drawable, of the first single-sample
    // configuration of 32 bits a pixel (RGBA8 in memory).
    void OpenScreen(uint16_t family) {
        constexpr unsigned kBufferSize = 1, kSampleBuffers = 15;
        fd_ = pci_->OpenDevice(family);
        ASSERT_GE(fd_, 0);
        screen_ = loader_.CreateScreen(0, fd_, &configs_);
        ASSERT_NE(screen_, nullptr);
        for (const ScreenConfig** it = configs_; *it != nullptr; ++it) {
            unsigned bits = 0, samples = 0;
            loader_.Core()->getConfigAttrib(*it, kBufferSize, &bits);
            loader_.Core()->getConfigAttrib(*it, kSampleBuffers, &samples);
            if (bits == 32 && samples == 0) {
                std::swap(*it, configs_[0]);
                break;
            }
        }
        TestLoader::SetDrawableSize(kSize, kSize);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, configs_[0], nullptr);
        ASSERT_NE(drawable_, nullptr);
    }

    // A screen and a bound OpenGL context on a device of `family` whose
    // GPU runs fragment kernels `width` channels wide.
    void Start(uint16_t family, uint32_t width) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        simk_gpu_force_fragment_width(fd_, width);
    }

    GLuint Program(const char* vertex, const char* fragment) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        for (const auto& [kind, source] : {std::pair{GLenum{GL_VERTEX_SHADER}, vertex},
                                           std::pair{GLenum{GL_FRAGMENT_SHADER}, fragment}}) {
            const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
            Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
                "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
            Gl<void(GLuint)>("glCompileShader", shader);
            Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        }
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                         &linked);
        EXPECT_EQ(linked, GL_TRUE);
        Gl<void(GLuint)>("glUseProgram", program);
        return program;
    }

    // Two-component positions in a vertex buffer, as attribute 0.
    void Positions(const std::vector<std::array<float, 2>>& corners) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr(8 * corners.size()),
                                                          corners.data(), GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 2, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
    }

    // Runs `draw` and flushes it as one batch that the GPU runs to its end;
    // returns the drawable as that batch left it.
    void Drawn(const std::function<void()>& draw, Picture* picture) {
        Gl<void()>("glFlush");
        const size_t first = simk_batch_count(fd_);
        draw();
        Gl<void()>("glFlush");
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ASSERT_EQ(simk_batch_count(fd_), first + 1);
        const simk_batch* b = simk_get_batch(fd_, first);
        ASSERT_TRUE(b->gpu_ended) << b->gpu_fault;
        std::vector<SubmittedSurface> targets;
        std::string error;
        ASSERT_TRUE(ReadSubmittedRenderTargets(fd_, b, &targets, &error)) << error;
        ASSERT_FALSE(targets.empty());
        const SubmittedSurface& s = targets[0];
        ASSERT_NE(s.target, 0u);
        ASSERT_EQ((s.state[0] >> 18) & 0x1FF, kFourUnorm8);
        ASSERT_EQ(s.state[2] & 0x3FFF, uint32_t{kSize - 1});
        ASSERT_EQ((s.state[2] >> 16) & 0x3FFF, uint32_t{kSize - 1});
        const uint64_t pitch = (s.state[3] & 0x3FFFF) + 1;
        const uint64_t offset = s.state[1] - simk_bo_gpu_address(fd_, s.target);
        picture->bytes.assign(4 * kSize * kSize, 0);
        for (int row = 0; row < kSize; ++row) {
            ASSERT_EQ(simk_bo_read(fd_, s.target, offset + row * pitch,
                                   &picture->bytes[4 * kSize * row], 4 * kSize),
                      0);
        }
    }

    // The drawable before and after `draw`: the first draw, a triangle left
    // of the window, shows the target without touching it.
    void BeforeAndAfter(const std::function<void()>& draw, Picture* before, Picture* after) {
        ASSERT_NO_FATAL_FAILURE(Drawn(
            [] {
                Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                Gl<void(GLfloat, GLfloat)>("glVertex2f", -3.0f, -0.5f);
                Gl<void(GLfloat, GLfloat)>("glVertex2f", -2.0f, -0.5f);
                Gl<void(GLfloat, GLfloat)>("glVertex2f", -2.5f, 0.5f);
                Gl<void()>("glEnd");
            },
            before));
        ASSERT_NO_FATAL_FAILURE(Drawn(draw, after));
    }

    // Every covered pixel holds colour(col, row) within `tolerance` in each
    // channel; every other one its value before.
    static void ExpectPixels(const Picture& before, const Picture& after,
                             const std::set<Pixel>& covered,
                             const std::function<Rgba(int, int)>& colour, int tolerance) {
        int wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const bool in = covered.count({col, row}) != 0;
                const Rgba want = in ? colour(col, row) : before.At(col, row);
                const Rgba got = after.At(col, row);
                bool same = true;
                for (int c = 0; c < 4; ++c) same = same && std::abs(got[c] - want[c]) <= tolerance;
                if (!same && ++wrong <= 5) {
                    ADD_FAILURE() << "pixel " << col << ", row " << row
                                  << (in ? " (covered)" : " (not covered)") << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3] << ", want "
                                  << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

const char* const kPositionShader =
    "attribute vec4 position;\nvoid main() { gl_Position = position; }\n";

const reference_raster::Viewport kWindow{0, 0, kSize, kSize};

reference_raster::Clip ClipOf(const std::array<float, 2>& v) {
    return {v[0], v[1], 0, 1};
}

// The covered pixels of the triangles of a list, strip or fan.
std::set<Pixel> Cover(GLenum mode, const std::vector<std::array<float, 2>>& v) {
    std::set<Pixel> out;
    auto add = [&](size_t a, size_t b, size_t c) {
        const std::set<Pixel> t = reference_raster::Cover(ClipOf(v[a]), ClipOf(v[b]), ClipOf(v[c]),
                                                          kWindow, kSize, kSize, true);
        out.insert(t.begin(), t.end());
    };
    // Quads and polygons are convex here: any split into triangles covers
    // the same pixels.
    for (size_t i = 0; i + 2 < v.size(); i += mode == GL_TRIANGLES ? 3 : 1) {
        if (mode == GL_TRIANGLE_FAN || mode == GL_POLYGON) add(0, i + 1, i + 2);
        if (mode == GL_TRIANGLE_STRIP) add(i, i + 1, i + 2);
        if (mode == GL_TRIANGLES) add(i, i + 1, i + 2);
    }
    for (size_t i = 0; mode == GL_QUADS && i + 3 < v.size(); i += 4) {
        add(i, i + 1, i + 2);
        add(i, i + 2, i + 3);
    }
    for (size_t i = 0; mode == GL_QUAD_STRIP && i + 3 < v.size(); i += 2) {
        add(i, i + 1, i + 3);
        add(i, i + 3, i + 2);
    }
    return out;
}

// Window pixel centres in normalised coordinates.
float Ndc(double pixel) {
    return static_cast<float>(pixel / (kSize / 2.0) - 1.0);
}

// A GLSL triangle of one colour: the covered pixels, at either fragment
// width, are those of the reference and hold the colour's UNORM encoding. The fan's edges run
// through pixel centres, where the fill rule decides.
TEST_F(GpuTriangleTest, AConstantColourFillsTheCoveredPixelsAtEachWidth) {
    struct Shape {
        GLenum mode;
        std::vector<std::array<float, 2>> corners;
    };
    const Shape shapes[] = {
        {GL_TRIANGLES, {{-0.9f, -0.8f}, {0.7f, -0.6f}, {0.1f, 0.85f}}},
        {GL_TRIANGLE_FAN,
         {{Ndc(4.5), Ndc(3.5)},
          {Ndc(20.5), Ndc(3.5)},
          {Ndc(20.5), Ndc(25.5)},
          {Ndc(4.5), Ndc(25.5)}}},
        {GL_TRIANGLE_STRIP,
         {{Ndc(2), Ndc(30)}, {Ndc(2.5), Ndc(10.5)}, {Ndc(29.5), Ndc(30)}, {Ndc(16), Ndc(1.5)}}},
        {GL_QUADS,
         {{Ndc(1.5), Ndc(2.5)},
          {Ndc(14.5), Ndc(2.5)},
          {Ndc(14.5), Ndc(13)},
          {Ndc(1.5), Ndc(13)},
          {Ndc(17), Ndc(18.5)},
          {Ndc(30.5), Ndc(20)},
          {Ndc(28), Ndc(31)},
          {Ndc(18.5), Ndc(29.5)}}},
        {GL_QUAD_STRIP,
         {{Ndc(3.5), Ndc(3.5)},
          {Ndc(3.5), Ndc(28.5)},
          {Ndc(15.5), Ndc(5.5)},
          {Ndc(15.5), Ndc(26.5)},
          {Ndc(28.5), Ndc(3.5)},
          {Ndc(28.5), Ndc(28.5)}}},
        {GL_POLYGON,
         {{Ndc(16), Ndc(1.5)},
          {Ndc(29.5), Ndc(10)},
          {Ndc(25), Ndc(29.5)},
          {Ndc(7), Ndc(29.5)},
          {Ndc(2.5), Ndc(10)}}},
    };
    const double colour[4] = {0.2, 0.6, 0.8, 1.0};  // as the shader writes it
    const Rgba encoded{Unorm8(colour[0]), Unorm8(colour[1]), Unorm8(colour[2]), Unorm8(colour[3])};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10}) {
        for (uint32_t width : {8u, 16u}) {
            for (const Shape& shape : shapes) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width) +
                             " mode " + std::to_string(shape.mode));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                Program(kPositionShader,
                        "void main() { gl_FragColor = vec4(0.2, 0.6, 0.8, 1.0); }\n");
                ASSERT_NO_FATAL_FAILURE(Positions(shape.corners));
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [&] {
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", shape.mode, 0,
                                                         GLsizei(shape.corners.size()));
                    },
                    &before, &after));
                const std::set<Pixel> covered = Cover(shape.mode, shape.corners);
                ASSERT_FALSE(covered.empty());
                ExpectPixels(
                    before, after, covered, [&](int, int) { return encoded; }, 0);
                CloseScreen();
            }
        }
    }
}

// Indexed draws of every index size fetch the vertices the indices name
// (here a quad as two triangles, its corners in a scrambled order): the
// same pixels as the quad drawn as a fan.
TEST_F(GpuTriangleTest, IndexedDrawsFetchTheVerticesTheirIndicesName) {
    const std::vector<std::array<float, 2>> corners = {
        {Ndc(25.5), Ndc(27.5)}, {Ndc(3.5), Ndc(4.5)}, {Ndc(25.5), Ndc(4.5)}, {Ndc(3.5), Ndc(27.5)}};
    const uint32_t indices[6] = {1, 2, 0, 1, 0, 3};
    const std::set<Pixel> covered =
        Cover(GL_TRIANGLE_FAN, {corners[1], corners[2], corners[0], corners[3]});
    const Rgba encoded{255, Unorm8(0.4), 0, 255};
    for (GLenum type : {GL_UNSIGNED_BYTE, GL_UNSIGNED_SHORT, GL_UNSIGNED_INT}) {
        SCOPED_TRACE("index type " + std::to_string(type));
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        Program(kPositionShader, "void main() { gl_FragColor = vec4(1.0, 0.4, 0.0, 1.0); }\n");
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        const size_t size = type == GL_UNSIGNED_BYTE ? 1 : type == GL_UNSIGNED_SHORT ? 2 : 4;
        std::vector<uint8_t> bytes(6 * size);
        for (size_t i = 0; i < 6; ++i) std::memcpy(&bytes[i * size], &indices[i], size);
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLsizeiptr(bytes.size()), bytes.data(),
            GLenum{GL_STATIC_DRAW});
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [type] {
                Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                    "glDrawElements", GLenum{GL_TRIANGLES}, 6, type, nullptr);
            },
            &before, &after));
        const simk_batch* b = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        const DecodedBatch batch = DecodeBatch(b->bytes, b->batch_len);
        const BatchCommand* primitive = nullptr;
        for (size_t n = 0; const BatchCommand* c = batch.Find("primitive", n); ++n) primitive = c;
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(primitive->Field(1, 8, 1), 1u) << "not drawn indexed";
        ExpectPixels(
            before, after, covered, [&](int, int) { return encoded; }, 0);
        CloseScreen();
    }
}

// gl_FragCoord as colour, drawn into a 32 x 32 RGBA8 renderbuffer: GL
// pixel (x, y) holds ((x + 0.5) / 32, (y + 0.5) / 32) at memory row y
// (an application framebuffer is not Y-inverted). Catches a wrong subspan
// order and a wrong row order.
TEST_F(GpuTriangleTest, TheFragmentPositionIsThePixelCentre) {
    const std::vector<std::array<float, 2>> corners = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10}) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            Program(kPositionShader,
                    "void main() { gl_FragColor = vec4(gl_FragCoord.xy / 32.0, 0.0, 1.0); }\n");
            GLuint framebuffer = 0, renderbuffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
            Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
            Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
            Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
            Gl<void(GLenum, GLenum, GLsizei, GLsizei)>(
                "glRenderbufferStorage", GLenum{GL_RENDERBUFFER}, GLenum{GL_RGBA8}, kSize, kSize);
            Gl<void(GLenum, GLenum, GLenum, GLuint)>(
                "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
                GLenum{GL_RENDERBUFFER}, renderbuffer);
            ASSERT_NO_FATAL_FAILURE(Positions(corners));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [] {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
                },
                &before, &after));
            const std::set<Pixel> covered = Cover(GL_TRIANGLE_FAN, corners);
            ASSERT_EQ(covered.size(), size_t{kSize * kSize});
            ExpectPixels(
                before, after, covered,
                [](int col, int row) {
                    return Rgba{Unorm8((col + 0.5) / kSize), Unorm8((row + 0.5) / kSize), 0, 255};
                },
                0);
            CloseScreen();
        }
    }
}

// A colour per vertex: each covered pixel holds the colours interpolated at
// its centre, perspective-correct (the vertices' w differ), within 1/255,
// at either fragment width.
TEST_F(GpuTriangleTest, VertexColoursAreInterpolatedPerspectiveCorrectly) {
    // Normalised positions, each vertex's clip w, and its colour.
    const std::array<double, 2> ndc[3] = {{-0.85, -0.9}, {0.9, -0.35}, {-0.2, 0.95}};
    const double w[3] = {1.0, 2.0, 0.5};
    const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0.25f, 0.5f, 1, 1}};
    std::vector<float> vertices;
    reference_raster::Clip clip[3];
    for (int i = 0; i < 3; ++i) {
        clip[i] = {ndc[i][0] * w[i], ndc[i][1] * w[i], 0, w[i]};
        for (double c : clip[i]) vertices.push_back(static_cast<float>(c));
        for (float c : colours[i]) vertices.push_back(c);
    }
    // Window coordinates in memory rows (y inverted).
    std::array<double, 2> win[3];
    for (int i = 0; i < 3; ++i)
        win[i] = {(ndc[i][0] + 1) * kSize / 2, kSize - (ndc[i][1] + 1) * kSize / 2};
    auto area = [](const std::array<double, 2>& a, const std::array<double, 2>& b, double x,
                   double y) { return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]); };
    const double total = area(win[0], win[1], win[2][0], win[2][1]);
    const std::set<Pixel> covered =
        reference_raster::Cover(clip[0], clip[1], clip[2], kWindow, kSize, kSize, true);
    ASSERT_GT(covered.size(), 100u);
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10}) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            const GLuint program = Program(
                "attribute vec4 position;\nattribute vec4 colour;\nvarying vec4 c;\n"
                "void main() { c = colour; gl_Position = position; }\n",
                "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n");
            GLuint buffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr(4 * vertices.size()),
                vertices.data(), GLenum{GL_STATIC_DRAW});
            const GLint colour =
                Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "colour");
            ASSERT_GE(colour, 1);
            for (const auto& [index, offset] :
                 {std::pair{0u, uintptr_t{0}}, std::pair{GLuint(colour), uintptr_t{16}}}) {
                Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
                    "glVertexAttribPointer", index, 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 32,
                    reinterpret_cast<const void*>(offset));
                Gl<void(GLuint)>("glEnableVertexAttribArray", index);
            }
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [] {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
                },
                &before, &after));
            ExpectPixels(
                before, after, covered,
                [&](int col, int row) {
                    const double x = col + 0.5, y = row + 0.5;
                    const double b[3] = {area(win[1], win[2], x, y) / total,
                                         area(win[2], win[0], x, y) / total,
                                         area(win[0], win[1], x, y) / total};
                    const double q = b[0] / w[0] + b[1] / w[1] + b[2] / w[2];
                    Rgba out{};
                    for (int c = 0; c < 4; ++c) {
                        double sum = 0;
                        for (int i = 0; i < 3; ++i) sum += b[i] / w[i] * colours[i][c];
                        out[c] = Unorm8(sum / q);
                    }
                    return out;
                },
                1);
            CloseScreen();
        }
    }
}

}  // namespace
