// The ways an application feeds a draw reach the pixels: uniforms of the
// fragment stage, gl_Vertex from a vertex array or from glBegin/glEnd under
// a GLSL program, fixed-function glBegin/glEnd with a colour per vertex,
// flat inputs, and gl_FragCoord in the window (its origin bottom-left).
#include <cstring>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using GpuDrawPathTest = GpuPictureTest;

const std::vector<std::array<float, 2>> kTriangle = {{-0.8f, -0.7f}, {0.75f, -0.4f}, {-0.1f, 0.9f}};

// Draws the triangle with a program of `fragment` whose uniforms are set
// to `uniforms` (name and value): at each width on both families it fills
// the covered pixels with `colour`.
class GpuUniformTest : public GpuPictureTest {
  public:
    void Run(const char* fragment,
             const std::vector<std::pair<const char*, std::array<float, 4>>>& uniforms,
             const std::array<double, 4>& colour) {
        const Rgba encoded{Unorm8(colour[0]), Unorm8(colour[1]), Unorm8(colour[2]),
                           Unorm8(colour[3])};
        const std::set<Pixel> covered = Cover(GL_TRIANGLES, kTriangle);
        ASSERT_GT(covered.size(), 100u);
        for (uint16_t family : kEveryFamily) {
            for (uint32_t width : {8u, 16u}) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                const GLuint program = Program(kPositionShader, fragment);
                for (const auto& [name, v] : uniforms) {
                    const GLint at =
                        Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
                    ASSERT_GE(at, 0) << name;
                    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", at, v[0],
                                                                        v[1], v[2], v[3]);
                }
                ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [] {
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0,
                                                         3);
                    },
                    &before, &after));
                ExpectPixels(
                    before, after, covered, [&](int, int) { return encoded; }, 0);
                CloseScreen();
            }
        }
    }
};

// Two uniforms of the fragment stage reach the kernel through the draw's
// push constants: their product fills the triangle.
TEST_F(GpuUniformTest, TheProductOfTwoFragmentUniformsFillsTheTriangle) {
    Run("uniform vec4 colour;\nuniform vec4 tint;\nvoid main() { gl_FragColor = colour * tint; }\n",
        {{"colour", {0.4f, 0.75f, 0.8f, 1.0f}}, {"tint", {0.5f, 0.8f, 1.0f, 0.25f}}},
        {0.4 * 0.5, 0.75 * 0.8, 0.8, 0.25});
}

// A uniform colour written as it stands: each channel takes its own
// component of the uniform.
TEST_F(GpuUniformTest, AFragmentUniformColourFillsTheTriangle) {
    Run("uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n",
        {{"colour", {0.2f, 0.6f, 0.8f, 1.0f}}}, {0.2, 0.6, 0.8, 1.0});
}

// A uniform moved into the colour negated, reordered or with one component
// replicated.
TEST_F(GpuUniformTest, AUniformsComponentsMovedIntoTheColourFillTheTriangle) {
    const struct {
        const char* body;
        std::array<double, 4> colour;
    } cases[] = {
        {"gl_FragColor = -colour;", {0.2, 0.6, 0.4, 1.0}},
        {"gl_FragColor = colour.wzyx * -1.0;", {1.0, 0.4, 0.6, 0.2}},
        {"gl_FragColor = vec4(-colour.y);", {0.6, 0.6, 0.6, 0.6}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        const std::string fragment =
            std::string("uniform vec4 colour;\nvoid main() { ") + c.body + " }\n";
        Run(fragment.c_str(), {{"colour", {-0.2f, -0.6f, -0.4f, -1.0f}}}, c.colour);
    }
}

// gl_Vertex under a GLSL program takes each vertex's own position, whether
// it comes from glVertexPointer (a buffer object or client memory) or from
// glBegin/glEnd.
TEST_F(GpuDrawPathTest, GlVertexTakesEachVertexsPosition) {
    const std::set<Pixel> covered = Cover(GL_TRIANGLES, kTriangle);
    const Rgba encoded{Unorm8(0.4), 255, 0, 255};
    const float xyz[3][3] = {{kTriangle[0][0], kTriangle[0][1], 0},
                             {kTriangle[1][0], kTriangle[1][1], 0},
                             {kTriangle[2][0], kTriangle[2][1], 0}};
    enum Feed { kBufferObject, kClientMemory, kBeginEnd };
    for (uint16_t family : kEveryFamily) {
        for (Feed feed : {kBufferObject, kClientMemory, kBeginEnd}) {
            SCOPED_TRACE("device " + std::to_string(family) + " feed " + std::to_string(feed));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            Program("void main() { gl_Position = gl_Vertex; }\n",
                    "void main() { gl_FragColor = vec4(0.4, 1.0, 0.0, 1.0); }\n");
            if (feed == kBufferObject) {
                GLuint buffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
                Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
                Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                    "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr(sizeof(xyz)), xyz,
                    GLenum{GL_STATIC_DRAW});
            }
            if (feed != kBeginEnd) {
                Gl<void(GLint, GLenum, GLsizei, const void*)>(
                    "glVertexPointer", 3, GLenum{GL_FLOAT}, 0,
                    feed == kBufferObject ? nullptr : static_cast<const void*>(xyz));
                Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
            }
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    if (feed != kBeginEnd) {
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0,
                                                         3);
                        return;
                    }
                    Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                    for (const auto& v : xyz) {
                        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", v[0], v[1], v[2]);
                    }
                    Gl<void()>("glEnd");
                },
                &before, &after));
            ExpectPixels(
                before, after, covered, [&](int, int) { return encoded; }, 0);
            CloseScreen();
        }
    }
}

// A fixed-function glBegin/glEnd triangle with a colour per vertex: each
// covered pixel holds the colours interpolated at its centre, within 1/255,
// drawn by the generated vertex and texture-environment programs.
TEST_F(GpuDrawPathTest, FixedFunctionVertexColoursAreInterpolated) {
    const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0.25f, 0.5f, 1, 1}};
    std::array<double, 2> win[3];
    for (int i = 0; i < 3; ++i) win[i] = WindowRow(kTriangle[i]);
    const std::set<Pixel> covered = Cover(GL_TRIANGLES, kTriangle);
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                    for (int i = 0; i < 3; ++i) {
                        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", colours[i][0],
                                                                     colours[i][1], colours[i][2],
                                                                     colours[i][3]);
                        Gl<void(GLfloat, GLfloat)>("glVertex2f", kTriangle[i][0], kTriangle[i][1]);
                    }
                    Gl<void()>("glEnd");
                },
                &before, &after));
            ExpectPixels(
                before, after, covered,
                [&](int col, int row) {
                    const std::array<double, 4> c = Interpolated(win, colours, col, row);
                    return Rgba{Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
                },
                1);
            CloseScreen();
        }
    }
}

// A GLSL 1.30 flat input takes the provoking vertex's value (the last
// vertex of each triangle by default) over the whole triangle: the
// kernel moves each plane's constant term, not its x gradient.
TEST_F(GpuDrawPathTest, AFlatInputHoldsTheProvokingVertexsValue) {
    // Two triangles of a strip: the first's last vertex is 2, the second's 3.
    const std::vector<std::array<float, 2>> corners = {
        {Ndc(2.5), Ndc(3.5)}, {Ndc(29.5), Ndc(3.5)}, {Ndc(2.5), Ndc(28.5)}, {Ndc(29.5), Ndc(28.5)}};
    const float colours[4][4] = {
        {1, 0, 0, 1}, {0, 1, 0, 1}, {0.2f, 0.4f, 0.6f, 0.8f}, {0.6f, 1, 0.2f, 0.4f}};
    std::vector<float> vertices;
    for (int i = 0; i < 4; ++i) {
        vertices.insert(vertices.end(), {corners[i][0], corners[i][1], 0, 1});
        vertices.insert(vertices.end(), std::begin(colours[i]), std::end(colours[i]));
    }
    const std::set<Pixel> first = Cover(GL_TRIANGLES, {corners[0], corners[1], corners[2]});
    const std::set<Pixel> second = Cover(GL_TRIANGLES, {corners[1], corners[2], corners[3]});
    std::set<Pixel> covered = first;
    covered.insert(second.begin(), second.end());
    auto encode = [](const float(&c)[4]) {
        return Rgba{Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
    };
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            const GLuint program = Program(
                "#version 130\nin vec4 position;\nin vec4 colour;\nflat out vec4 c;\n"
                "void main() { c = colour; gl_Position = position; }\n",
                "#version 130\nflat in vec4 c;\nvoid main() { gl_FragColor = c; }\n");
            ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, vertices));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [] {
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_STRIP}, 0,
                                                     4);
                },
                &before, &after));
            ExpectPixels(
                before, after, covered,
                [&](int col, int row) {
                    return encode(second.count({col, row}) != 0 ? colours[3] : colours[2]);
                },
                0);
            CloseScreen();
        }
    }
}

// gl_FragCoord as colour, GL's pixel (x, y) holding ((x + 0.5) / 32,
// (y + 0.5) / 32): in the window y counts from the bottom, so pixel y is
// found at memory row 31 - y; in a framebuffer object at row y.
class GpuFragmentPositionTest : public GpuPictureTest {
  protected:
    static constexpr const char* kPositionColour =
        "void main() { gl_FragColor = vec4(gl_FragCoord.xy / 32.0, 0.0, 1.0); }\n";

    // Draws the full-window square and checks every pixel, rows counted
    // from the bottom when `flipped`.
    void DrawAndCheck(bool flipped) {
        const std::vector<std::array<float, 2>> corners = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
        const std::set<Pixel> covered = Cover(GL_TRIANGLE_FAN, corners);
        ASSERT_EQ(covered.size(), size_t{kSize * kSize});
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4); },
            &before, &after));
        ExpectPixels(
            before, after, covered,
            [flipped](int col, int row) {
                const int y = flipped ? kSize - 1 - row : row;
                return Rgba{Unorm8((col + 0.5) / kSize), Unorm8((y + 0.5) / kSize), 0, 255};
            },
            0);
    }

    // An RGBA8 framebuffer object of the drawable's size, bound for drawing.
    static GLuint BindFramebufferObject() {
        GLuint framebuffer = 0, renderbuffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenFramebuffers", 1, &framebuffer);
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, framebuffer);
        Gl<void(GLsizei, GLuint*)>("glGenRenderbuffers", 1, &renderbuffer);
        Gl<void(GLenum, GLuint)>("glBindRenderbuffer", GLenum{GL_RENDERBUFFER}, renderbuffer);
        Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", GLenum{GL_RENDERBUFFER},
                                                   GLenum{GL_RGBA8}, kSize, kSize);
        Gl<void(GLenum, GLenum, GLenum, GLuint)>(
            "glFramebufferRenderbuffer", GLenum{GL_FRAMEBUFFER}, GLenum{GL_COLOR_ATTACHMENT0},
            GLenum{GL_RENDERBUFFER}, renderbuffer);
        return framebuffer;
    }
};

TEST_F(GpuFragmentPositionTest, TheWindowsFragmentPositionCountsRowsFromTheBottom) {
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            Program(kPositionShader, kPositionColour);
            ASSERT_NO_FATAL_FAILURE(DrawAndCheck(true));
            CloseScreen();
        }
    }
}

// One program drawn into the window, then into a framebuffer object, then
// into the window again: each drawable gets its own variant, flipped only
// for the window's top-down rows.
TEST_F(GpuFragmentPositionTest, OneProgramFlipsYOnlyInTheWindow) {
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Program(kPositionShader, kPositionColour);
        {
            SCOPED_TRACE("window");
            ASSERT_NO_FATAL_FAILURE(DrawAndCheck(true));
        }
        BindFramebufferObject();
        {
            SCOPED_TRACE("framebuffer object");
            ASSERT_NO_FATAL_FAILURE(DrawAndCheck(false));
        }
        Gl<void(GLenum, GLuint)>("glBindFramebuffer", GLenum{GL_FRAMEBUFFER}, 0u);
        {
            SCOPED_TRACE("window again");
            ASSERT_NO_FATAL_FAILURE(DrawAndCheck(true));
        }
        CloseScreen();
    }
}

// A uniform set after the first batch reaches the next draw: the window
// filled with one colour, then, in each next batch, with another.
TEST_F(GpuDrawPathTest, AUniformChangedAfterAFlushReachesTheNextDraw) {
    const std::vector<std::array<float, 2>> corners = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};
    const std::set<Pixel> covered = Cover(GL_TRIANGLE_FAN, corners);
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint program = Program(
            kPositionShader, "uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n");
        const GLint at =
            Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "colour");
        ASSERT_GE(at, 0);
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        for (const std::array<float, 4>& c :
             {std::array<float, 4>{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}}) {
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", at, c[0],
                                                                        c[1], c[2], c[3]);
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
                },
                &before, &after));
            const Rgba want{Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
            ExpectPixels(
                before, after, covered, [&](int, int) { return want; }, 0);
        }
        CloseScreen();
    }
}

// Client indices reach the GPU through the context's index upload buffer,
// each draw's behind the previous draw's. Batch one: two indexed draws of
// their own triangles; batch two: a draw without indices, then an indexed
// one. Every triangle is drawn once and both batches run to their end (the
// second names the index buffer although its first draw needed none).
TEST_F(GpuDrawPathTest, EachDrawOfClientIndicesDrawsItsOwnVertices) {
    const std::vector<std::array<float, 2>> corners = {
        {-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.5f, -0.1f}, {0.1f, -0.9f}, {0.9f, -0.9f}, {0.5f, -0.1f},
        {-0.9f, 0.1f},  {-0.1f, 0.1f},  {-0.5f, 0.9f},  {0.1f, 0.1f},  {0.9f, 0.1f},  {0.5f, 0.9f}};
    auto cover = [&](std::initializer_list<int> triangles) {
        std::set<Pixel> out;
        for (int t : triangles) {
            const std::set<Pixel> one = Cover(
                GL_TRIANGLES, {corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]});
            out.insert(one.begin(), one.end());
        }
        return out;
    };
    const Rgba colour{Unorm8(0.2), Unorm8(0.4), Unorm8(0.6), 255};
    const auto drawIndexed = [](const std::vector<GLushort>& indices) {
        Gl<void(GLenum, GLsizei, GLenum, const void*)>(
            "glDrawElements", GLenum{GL_TRIANGLES}, GLsizei(indices.size()),
            GLenum{GL_UNSIGNED_SHORT}, static_cast<const void*>(indices.data()));
    };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        Program(kPositionShader, "void main() { gl_FragColor = vec4(0.2, 0.4, 0.6, 1.0); }\n");
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        Picture before, first, second;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                drawIndexed({0, 1, 2});
                drawIndexed({3, 4, 5});
            },
            &before, &first));
        ExpectPixels(
            before, first, cover({0, 1}), [&](int, int) { return colour; }, 0);
        ASSERT_NO_FATAL_FAILURE(Drawn(
            [&] {
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 6, 3);
                drawIndexed({9, 10, 11});
            },
            &second));
        ExpectPixels(
            before, second, cover({0, 1, 2, 3}), [&](int, int) { return colour; }, 0);
        CloseScreen();
    }
}

// Indices in an element buffer, with and without a base vertex, over
// positions in a vertex buffer: GL fetches vertex index + base vertex. Each
// case draws two of the four triangles; the others stay as they were.
TEST_F(GpuDrawPathTest, IndicesOfAnElementBufferDrawTheirBaseVertexsTriangles) {
    const std::vector<std::array<float, 2>> corners = {
        {-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.5f, -0.1f}, {0.1f, -0.9f}, {0.9f, -0.9f}, {0.5f, -0.1f},
        {-0.9f, 0.1f},  {-0.1f, 0.1f},  {-0.5f, 0.9f},  {0.1f, 0.1f},  {0.9f, 0.1f},  {0.5f, 0.9f}};
    struct Case {
        const char* name;
        GLenum type;
        std::vector<uint32_t> indices;
        GLint baseVertex;
        uint32_t offset;  // bytes into the element buffer
        bool elementBuffer;
        bool fixedFunction;
        std::initializer_list<int> triangles;
    };
    const Case cases[] = {
        {"element buffer, shorts", GL_UNSIGNED_SHORT, {0, 1, 2, 9, 10, 11}, 0, 0, true, false,
         {0, 3}},
        {"element buffer, ints from byte 8", GL_UNSIGNED_INT, {3, 4, 5, 6, 7, 8}, 0, 8, true,
         false, {1, 2}},
        {"element buffer, bytes, base vertex 3", GL_UNSIGNED_BYTE, {0, 1, 2, 6, 7, 8}, 3, 0,
         true, false, {1, 3}},
        {"element buffer, shorts, base vertex 6", GL_UNSIGNED_SHORT, {0, 1, 2, 3, 4, 5}, 6, 4,
         true, false, {2, 3}},
        {"client shorts, base vertex 3", GL_UNSIGNED_SHORT, {0, 1, 2, 3, 4, 5}, 3, 0, false,
         false, {1, 2}},
        {"fixed-function arrays, element buffer, base vertex 3", GL_UNSIGNED_INT,
         {0, 1, 2, 6, 7, 8}, 3, 0, true, true, {1, 3}},
        {"fixed-function arrays, element buffer of shorts", GL_UNSIGNED_SHORT, {3, 4, 5, 6, 7, 8},
         0, 2, true, true, {1, 2}},
    };
    const Rgba colour{Unorm8(0.2), Unorm8(0.4), Unorm8(0.6), 255};
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ", " + c.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            if (c.fixedFunction) {
                GLuint buffer = 0;
                Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
                Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
                Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                    "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr(8 * corners.size()),
                    corners.data(), GLenum{GL_STATIC_DRAW});
                Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 2,
                                                              GLenum{GL_FLOAT}, 0, nullptr);
                Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.2f, 0.4f, 0.6f, 1.0f);
            } else {
                Program(kPositionShader,
                        "void main() { gl_FragColor = vec4(0.2, 0.4, 0.6, 1.0); }\n");
                ASSERT_NO_FATAL_FAILURE(Positions(corners));
            }
            const size_t size = c.type == GL_UNSIGNED_BYTE ? 1 : c.type == GL_UNSIGNED_SHORT ? 2 : 4;
            std::vector<uint8_t> bytes(c.offset + size * c.indices.size(), 0xEE);
            for (size_t i = 0; i < c.indices.size(); ++i)
                std::memcpy(&bytes[c.offset + size * i], &c.indices[i], size);  // little endian
            const void* at = bytes.data() + c.offset;
            if (c.elementBuffer) {
                GLuint elements = 0;
                Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &elements);
                Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ELEMENT_ARRAY_BUFFER},
                                         elements);
                Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                    "glBufferData", GLenum{GL_ELEMENT_ARRAY_BUFFER}, GLsizeiptr(bytes.size()),
                    bytes.data(), GLenum{GL_STATIC_DRAW});
                at = reinterpret_cast<const void*>(uintptr_t{c.offset});
            }
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLenum, GLsizei, GLenum, const void*, GLint)>(
                        "glDrawElementsBaseVertex", GLenum{GL_TRIANGLES},
                        GLsizei(c.indices.size()), c.type, at, c.baseVertex);
                },
                &before, &after));
            std::set<Pixel> covered;
            for (int t : c.triangles) {
                const std::set<Pixel> one = Cover(
                    GL_TRIANGLES, {corners[3 * t], corners[3 * t + 1], corners[3 * t + 2]});
                covered.insert(one.begin(), one.end());
            }
            ExpectPixels(
                before, after, covered, [&](int, int) { return colour; }, 0);
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

// A compatibility context links a program without shaders, and a draw with
// it current runs the fixed-function stages: the triangle takes the current
// colour.
TEST_F(GpuDrawPathTest, AProgramWithoutShadersDrawsWithTheFixedFunctionStages) {
    const std::set<Pixel> covered = Cover(GL_TRIANGLES, kTriangle);
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        GLint linked = 0;
        const GLuint program = LinkedProgram({}, {}, &linked);
        EXPECT_EQ(linked, GL_TRUE) << ProgramLog(program);
        Gl<void(GLuint)>("glUseProgram", program);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [] {
                Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.0f, 1.0f, 0.0f, 1.0f);
                Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                for (const auto& v : kTriangle) Gl<void(GLfloat, GLfloat)>("glVertex2f", v[0], v[1]);
                Gl<void()>("glEnd");
            },
            &before, &after));
        ExpectPixels(
            before, after, covered, [](int, int) { return Rgba{0, 255, 0, 255}; }, 0);
        CloseScreen();
    }
}

// glMultiDrawArrays and glMultiDrawElements with one bad entry (a negative
// count, or a negative first of a drawn entry) record GL_INVALID_VALUE and
// draw none of the entries, the good ones before it included.
TEST_F(GpuDrawPathTest, AMultiDrawWithABadEntryDrawsNothing) {
    static const GLushort indices[3] = {0, 1, 2};
    static const void* const lists[2] = {indices, indices};
    struct Case {
        const char* what;
        std::function<void()> draw;
    };
    const Case cases[] = {
        {"arrays, negative count after a good entry",
         [] {
             const GLint first[2] = {0, 0};
             const GLsizei count[2] = {3, -1};
             Gl<void(GLenum, const GLint*, const GLsizei*, GLsizei)>(
                 "glMultiDrawArrays", GLenum{GL_TRIANGLES}, first, count, GLsizei{2});
         }},
        {"arrays, negative first after a good entry",
         [] {
             const GLint first[2] = {0, -1};
             const GLsizei count[2] = {3, 3};
             Gl<void(GLenum, const GLint*, const GLsizei*, GLsizei)>(
                 "glMultiDrawArrays", GLenum{GL_TRIANGLES}, first, count, GLsizei{2});
         }},
        {"elements, negative count after a good entry",
         [] {
             const GLsizei count[2] = {3, -2};
             Gl<void(GLenum, const GLsizei*, GLenum, const void* const*, GLsizei)>(
                 "glMultiDrawElements", GLenum{GL_TRIANGLES}, count, GLenum{GL_UNSIGNED_SHORT},
                 lists, GLsizei{2});
         }},
    };
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
    Program(kPositionShader, "void main() { gl_FragColor = vec4(0.0, 1.0, 0.0, 1.0); }\n");
    ASSERT_NO_FATAL_FAILURE(Positions(kTriangle));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ClearToBlack();
        c.draw();
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_INVALID_VALUE));
        const std::vector<Rgba> window = ReadWindow();
        EXPECT_EQ(std::count(window.begin(), window.end(), Rgba{0, 0, 0, 0}),
                  std::ptrdiff_t{kSize * kSize});
    }
    CloseScreen();
}

}  // namespace

namespace {

// A program attribute with no array enabled reads the current value that
// glVertexAttrib set last before each draw, also when only that value
// changed between draws of one batch.
TEST_F(GpuDrawPathTest, AConstantAttributeTakesEachDrawsCurrentValue) {
    const std::vector<std::array<float, 2>> left = {{-0.9f, -0.9f}, {-0.1f, -0.9f}, {-0.5f, 0.9f}};
    const std::vector<std::array<float, 2>> right = {{0.1f, -0.9f}, {0.9f, -0.9f}, {0.5f, 0.9f}};
    std::vector<std::array<float, 2>> both = left;
    both.insert(both.end(), right.begin(), right.end());
    const std::set<Pixel> leftCovered = Cover(GL_TRIANGLES, left);
    const std::set<Pixel> rightCovered = Cover(GL_TRIANGLES, right);
    std::set<Pixel> covered = leftCovered;
    covered.insert(rightCovered.begin(), rightCovered.end());
    const char* vertex =
        "attribute vec2 position;\nattribute vec4 attr;\nvarying vec4 colour;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); colour = attr; }\n";
    const char* fragment = "varying vec4 colour;\nvoid main() { gl_FragColor = colour; }\n";
    for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint program = Program(vertex, fragment);
        const GLint attr = Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "attr");
        ASSERT_GE(attr, 1);
        ASSERT_NO_FATAL_FAILURE(Positions(both));
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                ClearToBlack();
                Gl<void(GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>("glVertexAttrib4f", GLuint(attr),
                                                                     1.0f, 0.0f, 0.0f, 1.0f);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
                Gl<void(GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>("glVertexAttrib4f", GLuint(attr),
                                                                     0.0f, 0.0f, 1.0f, 1.0f);
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 3, 3);
            },
            &before, &after));
        Picture black;
        black.bytes.assign(4 * kSize * kSize, 0);
        ExpectPixels(
            black, after, covered,
            [&](int col, int row) {
                return leftCovered.count({col, row}) != 0 ? Rgba{255, 0, 0, 255}
                                                           : Rgba{0, 0, 255, 255};
            },
            0);
        CloseScreen();
    }
}

}  // namespace
