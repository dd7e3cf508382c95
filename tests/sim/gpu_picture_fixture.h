// A fixture for pixel checks of draws through the test loader and
// pelo7_dri.so on the simulated GPU: a screen on a 32 x 32 drawable of a
// single-sample 32-bit configuration, GLSL programs, one-batch draws read
// back from the render target the batch names, and comparisons with the
// host reference rasteriser's coverage.
#pragma once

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

namespace gpu_picture {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

constexpr uint16_t kEveryFamily[] = {SIMK_ID_GEN9, SIMK_ID_GEN10, SIMK_ID_GEN11, SIMK_ID_GEN12};
constexpr int kSize = 32;  // the fixture's drawable
constexpr uint32_t kFourUnorm8 = 0xC7;
constexpr uint32_t kR5G6B5 = 0x100;

using Pixel = reference_raster::Pixel;
using Rgba = std::array<int, 4>;

// The drawable's pixels in memory order, four bytes each (R first) unless
// the screen was opened with another pixel size.
struct Picture {
    std::vector<uint8_t> bytes;
    uint32_t pixelBytes = 4;
    Rgba At(int col, int row) const {
        const uint8_t* p = &bytes[4 * (size_t(row) * kSize + col)];
        return {p[0], p[1], p[2], p[3]};
    }
    // The pixel's bytes as one little-endian number.
    uint32_t Raw(int col, int row) const {
        uint32_t v = 0;
        std::memcpy(&v, &bytes[pixelBytes * (size_t(row) * kSize + col)], pixelBytes);
        return v;
    }
};

inline int Unorm8(double c) {
    return static_cast<int>(std::lround(std::clamp(c, 0.0, 1.0) * 255));
}

// The covered pixels of the triangles of a list, strip or fan (below).
inline std::set<Pixel> Cover(GLenum mode, const std::vector<std::array<float, 2>>& v);

class GpuPictureTest : public LoaderScreenTest {
  protected:
    // The fixture's screen and drawable (kSize x kSize unless given), of the
    // first single-sample configuration of `bits` a pixel: 32 (RGBA8 in
    // memory, surface format 0xC7) or 16 (R5 G6 B5, surface format 0x100).
    void OpenScreen(uint16_t family, unsigned bits = 32, int width = kSize, int height = kSize) {
        bits_ = bits;
        fd_ = pci_->OpenDevice(family);
        ASSERT_GE(fd_, 0);
        screen_ = loader_.CreateScreen(0, fd_, &configs_);
        ASSERT_NE(screen_, nullptr);
        for (const ScreenConfig** it = configs_; *it != nullptr; ++it) {
            unsigned size = 0, samples = 0;
            loader_.Core()->getConfigAttrib(*it, kBufferSize, &size);
            loader_.Core()->getConfigAttrib(*it, kSampleBuffers, &samples);
            if (size == bits && samples == 0) {
                std::swap(*it, configs_[0]);
                break;
            }
        }
        TestLoader::SetDrawableSize(width, height);
        drawable_ = loader_.Dri2()->createNewDrawable(screen_, configs_[0], nullptr);
        ASSERT_NE(drawable_, nullptr);
    }

    // A screen and a bound OpenGL context on a device of `family` whose
    // GPU runs fragment kernels `width` channels wide.
    void Start(uint16_t family, uint32_t width, unsigned bits = 32) {
        ASSERT_NO_FATAL_FAILURE(OpenScreen(family, bits));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        simk_gpu_force_fragment_width(fd_, width);
    }

    // An ARB program of `target` (GL_VERTEX_PROGRAM_ARB or
    // GL_FRAGMENT_PROGRAM_ARB) from `text`, bound and enabled; the caller
    // checks glGetError.
    static void UseArbProgram(GLenum target, const std::string& text) {
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenProgramsARB", 1, &name);
        Gl<void(GLenum, GLuint)>("glBindProgramARB", target, name);
        Gl<void(GLenum, GLenum, GLsizei, const void*)>(
            "glProgramStringARB", target, GLenum{GL_PROGRAM_FORMAT_ASCII_ARB}, GLsizei(text.size()),
            static_cast<const void*>(text.data()));
        Gl<void(GLenum)>("glEnable", target);
    }

    // `beforeLink` runs on the program with its shaders attached.
    GLuint Program(const char* vertex, const char* fragment,
                   const std::function<void(GLuint)>& beforeLink = {}) {
        return Program({{GL_VERTEX_SHADER, vertex}, {GL_FRAGMENT_SHADER, fragment}}, beforeLink);
    }
    // A program of the shaders of `stages` (kind, source), linked and
    // current.
    GLuint Program(const std::vector<std::pair<GLenum, const char*>>& stages,
                   const std::function<void(GLuint)>& beforeLink = {}) {
        GLint linked = 0;
        const GLuint program = LinkedProgram(stages, beforeLink, &linked);
        EXPECT_EQ(linked, GL_TRUE);
        Gl<void(GLuint)>("glUseProgram", program);
        return program;
    }
    // A program of the shaders of `stages`, linked; its link status in
    // `linked`.
    GLuint LinkedProgram(const std::vector<std::pair<GLenum, const char*>>& stages,
                         const std::function<void(GLuint)>& beforeLink, GLint* linked) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        for (const auto& [kind, source] : stages) {
            const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
            Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
                "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
            Gl<void(GLuint)>("glCompileShader", shader);
            Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        }
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
        if (beforeLink) beforeLink(program);
        Gl<void(GLuint)>("glLinkProgram", program);
        *linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                         linked);
        return program;
    }

    // The program's info log (its first 1023 bytes).
    std::string ProgramLog(GLuint program) {
        char log[1024] = {};
        Gl<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramInfoLog", program,
                                                    GLsizei{sizeof log},
                                                    static_cast<GLsizei*>(nullptr), log);
        return log;
    }

    // A new program loaded from the binary of `program`; separable when
    // `separable` (the flag is set before the load).
    static GLuint LoadedCopy(GLuint program, bool separable = false) {
        GLint length = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program,
                                         GLenum{GL_PROGRAM_BINARY_LENGTH}, &length);
        EXPECT_GT(length, 0);
        std::vector<uint8_t> bytes(static_cast<size_t>(std::max(length, 1)));
        GLenum format = 0;
        Gl<void(GLuint, GLsizei, GLsizei*, GLenum*, void*)>(
            "glGetProgramBinary", program, GLsizei(length), static_cast<GLsizei*>(nullptr), &format,
            static_cast<void*>(bytes.data()));
        const GLuint copy = Gl<GLuint()>("glCreateProgram");
        if (separable) {
            Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", copy,
                                            GLenum{GL_PROGRAM_SEPARABLE}, GLint{GL_TRUE});
        }
        Gl<void(GLuint, GLenum, const void*, GLsizei)>("glProgramBinary", copy, format,
                                                       static_cast<const void*>(bytes.data()),
                                                       GLsizei(length));
        return copy;
    }

    // A new program loaded from the binary of `program`, made current.
    void UseLoadedCopy(GLuint program) {
        const GLuint copy = LoadedCopy(program);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", copy, GLenum{GL_LINK_STATUS}, &linked);
        ASSERT_EQ(linked, GL_TRUE);
        Gl<void(GLuint)>("glUseProgram", copy);
    }

    // A bound, complete framebuffer object of one `width` x `height` colour
    // renderbuffer of `format`.
    static void BindColourRenderbuffer(GLenum format, int width = kSize, int height = kSize) {
        GLuint framebuffer = 0, renderbuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage",
                                                   GLenum{GL_RENDERBUFFER}, format, width, height);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_RENDERBUFFER}, renderbuffer);
        ASSERT_EQ(Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER}),
                  GLenum{GL_FRAMEBUFFER_COMPLETE});
    }
    // A new framebuffer object, bound, with level 0 of the 2D texture
    // `texture` as colour attachment 0 (its name in `framebuffer`); returns
    // its status.
    static GLenum BindColourTexture(GLuint texture, GLuint* framebuffer = nullptr) {
        GLuint name = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &name);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, name);
        Gl<void(GLenum, GLenum, GLenum, GLuint, GLint)>(
            "glFramebufferTexture2D", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_TEXTURE_2D}, texture, 0);
        if (framebuffer != nullptr) *framebuffer = name;
        return Gl<GLenum(GLenum)>("glCheckFramebufferStatus", GLenum{GL_FRAMEBUFFER});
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

    // Interleaved vertices of a four-component position and a
    // four-component colour in a vertex buffer, as attribute 0 and the
    // program's attribute "colour".
    void PositionsAndColours(GLuint program, const std::vector<float>& vertices) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr(4 * vertices.size()),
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
        const uint32_t pixelBytes = bits_ / 8;
        ASSERT_EQ((s.state[0] >> 18) & 0x1FF, bits_ == 16 ? kR5G6B5 : kFourUnorm8);
        ASSERT_EQ(s.state[2] & 0x3FFF, uint32_t{kSize - 1});
        ASSERT_EQ((s.state[2] >> 16) & 0x3FFF, uint32_t{kSize - 1});
        const uint64_t pitch = (s.state[3] & 0x3FFFF) + 1;
        const uint64_t offset = s.state[1] - simk_bo_gpu_address(fd_, s.target);
        picture->pixelBytes = pixelBytes;
        picture->bytes.assign(4 * kSize * kSize, 0);
        for (int row = 0; row < kSize; ++row) {
            ASSERT_EQ(simk_bo_read(fd_, s.target, offset + row * pitch,
                                   &picture->bytes[pixelBytes * kSize * row], pixelBytes * kSize),
                      0);
        }
    }

    // The drawable before and after `draw`: the first draw, a triangle left
    // of the window, shows the target without touching it.
    void BeforeAndAfter(const std::function<void()>& draw, Picture* before, Picture* after) {
        ASSERT_NO_FATAL_FAILURE(Drawn(DrawLeftOfTheWindow, before));
        ASSERT_NO_FATAL_FAILURE(Drawn(draw, after));
    }

    // A triangle left of the window, through glBegin/glEnd: a batch that
    // writes no pixel.
    static void DrawLeftOfTheWindow() {
        Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
        Gl<void(GLfloat, GLfloat)>("glVertex2f", -3.0f, -0.5f);
        Gl<void(GLfloat, GLfloat)>("glVertex2f", -2.0f, -0.5f);
        Gl<void(GLfloat, GLfloat)>("glVertex2f", -2.5f, 0.5f);
        Gl<void()>("glEnd");
    }

    // The drawable cleared to black, so that a draw after earlier ones shows
    // only its own pixels.
    static void ClearToBlack() {
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
    }

    // BeforeAndAfter of glDrawArrays(mode, 0, count).
    void DrawArraysBeforeAndAfter(GLenum mode, size_t count, Picture* before, Picture* after) {
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", mode, 0, GLsizei(count)); },
            before, after));
    }

    // glDrawArrays of the first three vertices as a triangle: the pixels of
    // `covered` (the corners the draw ends up at) hold `colour` within
    // `tolerance`, the others what they held.
    void ExpectTriangleDrawn(const std::vector<std::array<float, 2>>& covered, const Rgba& colour,
                             int tolerance) {
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3); },
            &before, &after));
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, covered), [&](int, int) { return colour; },
            tolerance);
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

    // The window's pixels through glReadPixels, row 0 at the bottom.
    std::vector<Rgba> ReadWindow() {
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_READ_FRAMEBUFFER}, 0u);
        std::vector<uint8_t> bytes(4 * kSize * kSize, 0x33);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", 0, 0, GLsizei{kSize}, GLsizei{kSize}, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(bytes.data()));
        std::vector<Rgba> out;
        for (size_t i = 0; i < bytes.size(); i += 4) {
            out.push_back({bytes[i], bytes[i + 1], bytes[i + 2], bytes[i + 3]});
        }
        return out;
    }

    // Every batch of the device so far ran to its end on the GPU.
    void ExpectBatchesEnded() {
        for (size_t b = 0; b < simk_batch_count(fd_); ++b) {
            const simk_batch* batch = simk_get_batch(fd_, b);
            EXPECT_TRUE(batch->gpu_ended) << "batch " << b << ": " << batch->gpu_fault;
        }
    }

    unsigned bits_ = 32;  // of a pixel of the drawable's configuration
};

// The depth test GL_LESS (with depth writes) and the stencil test of
// `function`, `reference` and `mask` with the operations `fail`,
// `depthFail` and `pass`, both enabled; DisableDepthAndStencilTests ends
// them.
inline void DepthAndStencilTests(GLenum function, GLint reference, GLuint mask, GLenum fail,
                                 GLenum depthFail, GLenum pass) {
    Gl<void(GLenum)>("glEnable", GLenum{GL_DEPTH_TEST});
    Gl<void(GLenum)>("glDepthFunc", GLenum{GL_LESS});
    Gl<void(GLenum)>("glEnable", GLenum{GL_STENCIL_TEST});
    Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", function, reference, mask);
    Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", fail, depthFail, pass);
}
inline void DisableDepthAndStencilTests() {
    Gl<void(GLenum)>("glDisable", GLenum{GL_DEPTH_TEST});
    Gl<void(GLenum)>("glDisable", GLenum{GL_STENCIL_TEST});
}

// Level 0 of the layered RGBA8 texture bound to `target`: a cube map's six
// faces (as glTexImage2D of each face) or the `layers` layers of an array
// (glTexImage3D), `side` x `side` texels each, from `bytes`, the layers one
// after another.
inline void UploadLayers(GLenum target, int side, int layers, const std::vector<uint8_t>& bytes) {
    const size_t layerBytes = 4 * size_t(side) * side;
    if (target != GL_TEXTURE_CUBE_MAP) {
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                const void*)>("glTexImage3D", target, 0, GLint{GL_RGBA8}, side, side, layers, 0,
                              GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                              static_cast<const void*>(bytes.data()));
        return;
    }
    for (int face = 0; face < 6; ++face) {
        Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*)>(
            "glTexImage2D", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GLint{GL_RGBA8},
            side, side, 0, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            static_cast<const void*>(&bytes[layerBytes * face]));
    }
}

// Level 0 of the layers of the texture bound to `target` read back as
// UploadLayers lays them out (bytes nothing wrote stay 0x33).
inline std::vector<uint8_t> ReadLayers(GLenum target, int side, int layers) {
    const size_t layerBytes = 4 * size_t(side) * side;
    std::vector<uint8_t> got(layerBytes * layers, 0x33);
    if (target != GL_TEXTURE_CUBE_MAP) {
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>("glGetTexImage", target, 0,
                                                       GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
                                                       static_cast<void*>(got.data()));
        return got;
    }
    for (int face = 0; face < 6; ++face) {
        Gl<void(GLenum, GLint, GLenum, GLenum, void*)>(
            "glGetTexImage", GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), 0, GLenum{GL_RGBA},
            GLenum{GL_UNSIGNED_BYTE}, static_cast<void*>(&got[layerBytes * face]));
    }
    return got;
}

inline const char* const kPositionShader =
    "attribute vec4 position;\nvoid main() { gl_Position = position; }\n";

inline const reference_raster::Viewport kWindow{0, 0, kSize, kSize};

inline reference_raster::Clip ClipOf(const std::array<float, 2>& v) {
    return {v[0], v[1], 0, 1};
}

// Six half-planes a x + b y + c >= 0 in normalised device coordinates, none
// of whose edges passes through a pixel centre of the fixture's drawable.
inline constexpr std::array<std::array<double, 3>, 6> kClipTestPlanes = {
    {{1, 0, 0.55}, {-1, 0, 0.7}, {0, 1, 0.6}, {0, -1, 0.45}, {-1, -1, 0.9}, {1, -1, 1.1}}};

// The corners of a convex polygon of NDC points kept by the half-plane
// a x + b y + c >= 0 (Sutherland-Hodgman), as GL clips at a distance
// that is linear in the position.
inline std::vector<std::array<float, 2>> ClipPolygon(const std::vector<std::array<float, 2>>& in,
                                                     const std::array<double, 3>& plane) {
    std::vector<std::array<float, 2>> out;
    auto distance = [&](const std::array<float, 2>& v) {
        return plane[0] * v[0] + plane[1] * v[1] + plane[2];
    };
    for (size_t i = 0; i < in.size(); ++i) {
        const auto& a = in[i];
        const auto& b = in[(i + 1) % in.size()];
        const double da = distance(a), db = distance(b);
        if (da >= 0) out.push_back(a);
        if ((da >= 0) != (db >= 0)) {
            const double t = da / (da - db);
            out.push_back({static_cast<float>(a[0] + t * (b[0] - a[0])),
                           static_cast<float>(a[1] + t * (b[1] - a[1]))});
        }
    }
    return out;
}

// The covered pixels of the triangles of a list, strip or fan.
inline std::set<Pixel> Cover(GLenum mode, const std::vector<std::array<float, 2>>& v) {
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
inline float Ndc(double pixel) {
    return static_cast<float>(pixel / (kSize / 2.0) - 1.0);
}

// The point coordinates (s, t) at the centre of pixel (col, memory row) of a
// point sprite of side `side` centred at GL window (x, y): s = 1/2 +
// (x_p + 1/2 - x) / side, t = 1/2 -+ (y_p + 1/2 - y) / side by the origin,
// y_p the pixel's GL row (the drawable is y-inverted).
inline std::array<double, 2> PointSpriteCoordinates(int col, int row, double x, double y,
                                                    double side, GLint origin) {
    const double yc = (kSize - 1 - row) + 0.5;
    const double s = 0.5 + (col + 0.5 - x) / side;
    const double t = origin == GL_LOWER_LEFT ? 0.5 + (yc - y) / side : 0.5 - (yc - y) / side;
    return {s, t};
}

// Window coordinates of a normalised position, in memory rows of the
// window-system buffer (y inverted).
inline std::array<double, 2> WindowRow(const std::array<float, 2>& ndc) {
    return {(ndc[0] + 1.0) * kSize / 2, kSize - (ndc[1] + 1.0) * kSize / 2};
}

// The barycentric weights of the centre of memory pixel (col, row) in the
// window triangle `win`.
inline std::array<double, 3> Barycentric(const std::array<double, 2> (&win)[3], int col, int row) {
    auto area = [](const std::array<double, 2>& a, const std::array<double, 2>& b, double x,
                   double y) { return (b[0] - a[0]) * (y - a[1]) - (b[1] - a[1]) * (x - a[0]); };
    const double x = col + 0.5, y = row + 0.5;
    const double total = area(win[0], win[1], win[2][0], win[2][1]);
    return {area(win[1], win[2], x, y) / total, area(win[2], win[0], x, y) / total,
            area(win[0], win[1], x, y) / total};
}

// The four-component vertex values `v` interpolated at the centre of
// memory pixel (col, row) of the window triangle `win` (all w equal 1).
template <typename T>
std::array<double, 4> Interpolated(const std::array<double, 2> (&win)[3], const T (&v)[3][4],
                                   int col, int row) {
    const std::array<double, 3> b = Barycentric(win, col, row);
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) out[c] = b[0] * v[0][c] + b[1] * v[1][c] + b[2] * v[2][c];
    return out;
}

// GLSL parts of the draws whose last stage before rasterisation writes two
// arrays of 16 `type` (vec4 or vec3) outputs, a and b: value(k, index),
// element k's value (k, k + 0.25, k + 0.5, k + 0.75), 100 more for the
// element written again at the run-time index; and a fragment stage of
// `version` that shades `pass` when all 32 elements hold their values (the
// same at every vertex, so interpolation keeps them), red otherwise.
inline std::string ElementValueFunction(const std::string& type) {
    return "  " + type + " value(int k, int index) {\n"
           "    float v = float(k) + (k == index ? 100.0 : 0.0);\n"
           "    return " + type + "(vec4(v, v + 0.25, v + 0.5, v + 0.75));\n  }\n";
}

inline std::string ThirtyTwoElementsFragment(const std::string& version, const std::string& type,
                                             const std::string& pass) {
    return "#version " + version + "\nuniform int index;\nin " + type + " a[16];\nin " + type +
           " b[16];\nout vec4 c;\n" + ElementValueFunction(type) +
           "void main() {\n  bool ok = true;\n"
           "  for (int k = 0; k < 16; ++k) {\n"
           "    ok = ok && all(lessThan(abs(a[k] - value(k, index)), " + type + "(0.01)));\n"
           "    ok = ok && all(lessThan(abs(b[k] - value(k + 16, index)), " + type + "(0.01)));\n"
           "  }\n  c = ok ? " + pass + " : vec4(1.0, 0.0, 0.0, 1.0);\n}\n";
}

}  // namespace gpu_picture
