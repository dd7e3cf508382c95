// Transform feedback from the vertex stage on the simulated GPU, through
// the test loader and pelo7_dri.so: GLSL varyings captured interleaved and
// into separate buffers, for points and triangles, with the rasteriser
// discarding; the buffers are read back with glGetBufferSubData and the
// primitive count with a GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN query.
// Expected contents follow GL's rules: each assembled primitive's vertices
// in order, each vertex's varyings in the order named, buffers filled from
// their bound offset, and a primitive that does not fit wholly is neither
// written nor counted.
#include <bit>
#include <functional>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

constexpr float kSentinel = -7.25f;

// The vertex shader's outputs, computed on the host for one input position.
struct Outputs {
    std::array<float, 4> a;
    float b;
    std::array<float, 3> c;
    std::array<float, 4> position;
};

Outputs Shade(const std::array<float, 2>& p) {
    const float x = p[0], y = p[1];
    return {{2 * x + 1, 2 * y + 2, 3, 5}, x - y, {3 * x, 3 * y, 0}, {x, y, 0, 1}};
}

// The outputs every capture shader writes.
#define CAPTURE_SHADER_OUTPUTS                           \
    "#version 130\n"                                     \
    "in vec4 position;\n"                                \
    "out vec4 a;\nout float b;\nout vec3 c;\n"           \
    "void main() {\n"                                    \
    "  a = position * 2.0 + vec4(1.0, 2.0, 3.0, 3.0);\n" \
    "  b = position.x - position.y;\n"                   \
    "  c = position.xyz * 3.0;\n"                        \
    "  gl_Position = position;\n"

const char* const kCaptureShader = CAPTURE_SHADER_OUTPUTS "}\n";
// The same outputs and a clip distance that clips nothing.
const char* const kClippingCaptureShader =
    CAPTURE_SHADER_OUTPUTS "  gl_ClipDistance[0] = 4.0;\n}\n";
const char* const kFragmentShader =
    "#version 130\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";

// The components one varying contributes per vertex.
std::vector<float> Varying(const Outputs& o, const std::string& name) {
    if (name == "a") return {o.a.begin(), o.a.end()};
    if (name == "b") return {o.b};
    if (name == "gl_Position") return {o.position.begin(), o.position.end()};
    return {o.c.begin(), o.c.end()};
}

class GpuStreamOutputTest : public GpuPictureTest {
  protected:
    GLuint CaptureProgram(const std::vector<const char*>& varyings, GLenum bufferMode,
                          bool clipping = false) {
        return Program(clipping ? kClippingCaptureShader : kCaptureShader, kFragmentShader,
                       [&](GLuint program) {
                           Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                               "glTransformFeedbackVaryings", program, GLsizei(varyings.size()),
                               varyings.data(), bufferMode);
                       });
    }

    // A buffer of `floats` sentinels bound to feedback binding `index` from
    // byte `offset` on.
    GLuint FeedbackBuffer(GLuint index, size_t floats, GLintptr offset) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, buffer);
        const std::vector<float> fill(floats, kSentinel);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, GLsizeiptr(4 * floats),
            fill.data(), GLenum{GL_STREAM_READ});
        Gl<void(GLenum, GLuint, GLuint, GLintptr, GLsizeiptr)>(
            "glBindBufferRange", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, index, buffer, offset,
            GLsizeiptr(4 * floats) - offset);
        return buffer;
    }

    // A program of `vertex` capturing its output "next", current, with an
    // empty vertex array bound.
    void NextValueProgram(const char* vertex) {
        const char* fragment =
            "#version 140\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
        const char* varyings[] = {"next"};
        Program(vertex, fragment, [&](GLuint p) {
            Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                "glTransformFeedbackVaryings", p, GLsizei{1}, varyings,
                GLenum{GL_INTERLEAVED_ATTRIBS});
        });
        GLuint vao = 0;
        Gl<void(GLsizei, GLuint*)>("glGenVertexArrays", 1, &vao);
        Gl<void(GLuint)>("glBindVertexArray", vao);
    }

    // `count` points drawn into the bound feedback buffers, none rasterised.
    void CapturePoints(GLsizei count) {
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, count);
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
    }

    std::vector<float> Contents(GLuint buffer, size_t floats) {
        std::vector<float> out(floats, 0);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_COPY_READ_BUFFER}, buffer);
        Gl<void(GLenum, GLintptr, GLsizeiptr, void*)>("glGetBufferSubData",
                                                      GLenum{GL_COPY_READ_BUFFER}, GLintptr{0},
                                                      GLsizeiptr(4 * floats), out.data());
        return out;
    }
};

struct CaptureCase {
    const char* name;
    GLenum mode;  // of the draws and of glBeginTransformFeedback
    GLenum bufferMode;
    std::vector<const char*> varyings;
    // Vertices of each draw between Begin and End.
    std::vector<uint32_t> draws;
    size_t floats;  // of each buffer, from its bound offset on
    GLintptr offset;
    bool fromBinary = false;  // captured by a program loaded from the program's binary
    // The shader writes a clip distance, enabled for the first
    // `clippedDraws` draws.
    bool clipping = false;
    uint32_t clippedDraws = 0;
    // Paused, flushed (the next draw is in a new batch) and resumed
    // between draws: the capture goes on where it stopped.
    bool pausedBetweenDraws = false;
};

TEST_F(GpuStreamOutputTest, CapturedVaryingsFollowGlRules) {
    // Vertices with distinct coordinates, so that a swapped or repeated
    // vertex shows.
    std::vector<std::array<float, 2>> positions;
    for (int i = 0; i < 9; ++i) positions.push_back({0.125f * i - 0.5f, 0.75f - 0.0625f * i * i});
    const std::vector<CaptureCase> cases = {
        {"interleaved points", GL_POINTS, GL_INTERLEAVED_ATTRIBS, {"a", "b", "c"}, {4}, 64, 0},
        {"separate points", GL_POINTS, GL_SEPARATE_ATTRIBS, {"a", "b", "c"}, {5}, 24, 8},
        {"interleaved triangles over two draws",
         GL_TRIANGLES,
         GL_INTERLEAVED_ATTRIBS,
         {"c", "a"},
         {3, 6},
         100,
         4},
        {"separate triangles", GL_TRIANGLES, GL_SEPARATE_ATTRIBS, {"c", "b"}, {7}, 28, 0},
        // Room for one triangle and a part of the next: the second is
        // neither written nor counted.
        {"interleaved triangles overflowing",
         GL_TRIANGLES,
         GL_INTERLEAVED_ATTRIBS,
         {"a", "b"},
         {9},
         20,
         0},
        {"separate points overflowing", GL_POINTS, GL_SEPARATE_ATTRIBS, {"a", "c"}, {6}, 10, 0},
        // The position: the vertex shader's gl_Position, with the other
        // varyings where they would be without it.
        {"interleaved points with the position",
         GL_POINTS,
         GL_INTERLEAVED_ATTRIBS,
         {"gl_Position", "b", "a"},
         {4},
         40,
         0},
        {"separate triangles with the position",
         GL_TRIANGLES,
         GL_SEPARATE_ATTRIBS,
         {"c", "gl_Position"},
         {6},
         24,
         0},
        {"the position alone", GL_TRIANGLES, GL_INTERLEAVED_ATTRIBS, {"gl_Position"}, {3}, 12, 0},
        {"interleaved points through a program binary",
         GL_POINTS,
         GL_INTERLEAVED_ATTRIBS,
         {"c", "gl_Position", "b"},
         {4},
         32,
         0,
         true},
        {"separate triangles through a program binary",
         GL_TRIANGLES,
         GL_SEPARATE_ATTRIBS,
         {"a", "c"},
         {3},
         12,
         0,
         true},
        {"interleaved triangles with a clip distance",
         GL_TRIANGLES,
         GL_INTERLEAVED_ATTRIBS,
         {"b", "gl_Position", "c"},
         {6},
         48,
         0,
         false,
         true,
         1},
        // The distance is switched off between two draws of one capture.
        {"interleaved triangles with a clip distance for one draw",
         GL_TRIANGLES,
         GL_INTERLEAVED_ATTRIBS,
         {"a", "b"},
         {3, 3},
         30,
         0,
         false,
         true,
         1},
        {"separate points with a clip distance",
         GL_POINTS,
         GL_SEPARATE_ATTRIBS,
         {"a", "c"},
         {3},
         12,
         0,
         false,
         true,
         1},
        {"separate triangles paused over a flush",
         GL_TRIANGLES,
         GL_SEPARATE_ATTRIBS,
         {"a", "b"},
         {3, 3, 3},
         40,
         4,
         false,
         false,
         0,
         true},
        {"interleaved points paused over a flush",
         GL_POINTS,
         GL_INTERLEAVED_ATTRIBS,
         {"c", "b"},
         {2, 3},
         64,
         0,
         false,
         false,
         0,
         true},
    };
    for (const CaptureCase& k : cases) {
        SCOPED_TRACE(k.name);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        const GLuint program = CaptureProgram(k.varyings, k.bufferMode, k.clipping);
        if (k.fromBinary) {
            ASSERT_NO_FATAL_FAILURE(UseLoadedCopy(program));
        }
        ASSERT_NO_FATAL_FAILURE(Positions(positions));
        const bool separate = k.bufferMode == GL_SEPARATE_ATTRIBS;
        const size_t bufferCount = separate ? k.varyings.size() : 1;
        const size_t total = k.floats + size_t(k.offset) / 4;
        std::vector<GLuint> buffers;
        for (size_t i = 0; i < bufferCount; ++i)
            buffers.push_back(FeedbackBuffer(GLuint(i), total, k.offset));
        GLuint query = 0;
        Gl<void(GLsizei, GLuint*)>("glGenQueries", 1, &query);
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLenum, GLuint)>("glBeginQuery", GLenum{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN},
                                 query);
        Gl<void(GLenum)>("glBeginTransformFeedback", k.mode);
        uint32_t first = 0;
        for (size_t n = 0; n < k.draws.size(); ++n) {
            if (n != 0 && k.pausedBetweenDraws) {
                Gl<void()>("glPauseTransformFeedback");
                Gl<void()>("glFlush");
                Gl<void()>("glResumeTransformFeedback");
            }
            Gl<void(GLenum)>(n < k.clippedDraws ? "glEnable" : "glDisable",
                             GLenum{GL_CLIP_DISTANCE0});
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", k.mode, GLint(first),
                                             GLsizei(k.draws[n]));
            first += k.draws[n];
        }
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glEndQuery", GLenum{GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN});
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
        GLuint written = 0;
        Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", query, GLenum{GL_QUERY_RESULT},
                                          &written);
        // The host's capture: per buffer, the components of each vertex of
        // each whole primitive that fits in every buffer.
        const uint32_t corners = k.mode == GL_POINTS ? 1 : 3;
        std::vector<std::vector<float>> want(bufferCount, std::vector<float>(total, kSentinel));
        std::vector<size_t> at(bufferCount, size_t(k.offset) / 4);
        uint32_t primitives = 0;
        first = 0;
        for (uint32_t count : k.draws) {
            for (uint32_t p = 0; p + corners <= count; p += corners) {
                std::vector<std::vector<float>> add(bufferCount);
                for (uint32_t v = 0; v < corners; ++v) {
                    const Outputs o = Shade(positions[first + p + v]);
                    for (size_t n = 0; n < k.varyings.size(); ++n) {
                        const std::vector<float> c = Varying(o, k.varyings[n]);
                        std::vector<float>& into = add[separate ? n : 0];
                        into.insert(into.end(), c.begin(), c.end());
                    }
                }
                bool fits = true;
                for (size_t b = 0; b < bufferCount; ++b)
                    fits = fits && at[b] + add[b].size() <= total;
                if (!fits) continue;
                for (size_t b = 0; b < bufferCount; ++b) {
                    std::copy(add[b].begin(), add[b].end(), want[b].begin() + at[b]);
                    at[b] += add[b].size();
                }
                ++primitives;
            }
            first += count;
        }
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        EXPECT_EQ(written, primitives);
        for (size_t b = 0; b < bufferCount; ++b) {
            EXPECT_EQ(Contents(buffers[b], total), want[b]) << "buffer " << b;
        }
        CloseScreen();
    }
}

// A matrix varying is captured column by column, each column's components
// in order (GL's order), between and beside the other varyings;
// glGetTransformFeedbackVarying names and types each entry.
TEST_F(GpuStreamOutputTest, MatricesAreCapturedColumnByColumn) {
    const char* const vertex =
        "#version 150\n"
        "in vec4 position;\n"
        "out mat2 m;\nout mat3x2 n;\nout float f;\nout vec3 v;\n"
        "void main() {\n"
        "  float x = position.x, y = position.y;\n"
        "  f = 2.0 * y;\n"
        "  m = mat2(x, y, x + y, x - y);\n"
        "  v = vec3(7.0, 8.0, 9.0);\n"
        "  n = mat3x2(vec2(x, 1.0), vec2(2.0, y), vec2(x * y, 3.0));\n"
        "  gl_Position = position;\n"
        "}\n";
    const char* const fragment =
        "#version 150\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    const std::vector<const char*> varyings = {"m", "n", "f", "v"};
    const std::vector<std::array<float, 2>> positions = {
        {0.25f, -0.5f}, {-0.75f, 0.125f}, {0.5f, 0.375f}, {-0.25f, -0.625f}};
    // The host's capture of one vertex: the columns of m, the columns of n,
    // f, v.
    const auto captured = [](const std::array<float, 2>& p) {
        const float x = p[0], y = p[1];
        return std::vector<float>{x, y, x + y, x - y, x, 1, 2, y, x * y, 3, 2 * y, 7, 8, 9};
    };
    struct Named {
        const char* name;
        GLenum type;
    };
    const Named named[] = {
        {"m", GL_FLOAT_MAT2}, {"n", GL_FLOAT_MAT3x2}, {"f", GL_FLOAT}, {"v", GL_FLOAT_VEC3}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        const GLuint program = Program(vertex, fragment, [&](GLuint p) {
            Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                "glTransformFeedbackVaryings", p, GLsizei(varyings.size()), varyings.data(),
                GLenum{GL_INTERLEAVED_ATTRIBS});
        });
        for (GLuint i = 0; i < 4; ++i) {
            char name[16] = {};
            GLsizei length = 0, size = 0;
            GLenum type = 0;
            Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
                "glGetTransformFeedbackVarying", program, i, GLsizei(sizeof name), &length, &size,
                &type, name);
            EXPECT_STREQ(name, named[i].name);
            EXPECT_EQ(length, GLsizei(std::strlen(named[i].name)));
            EXPECT_EQ(size, 1);
            EXPECT_EQ(type, named[i].type) << named[i].name;
        }
        ASSERT_NO_FATAL_FAILURE(Positions(positions));
        const size_t floats = 14 * positions.size() + 2;
        const GLuint buffer = FeedbackBuffer(0, floats, 0);
        CapturePoints(GLsizei(positions.size()));
        std::vector<float> want;
        for (const auto& p : positions) {
            const std::vector<float> v = captured(p);
            want.insert(want.end(), v.begin(), v.end());
        }
        want.resize(floats, kSentinel);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        EXPECT_EQ(Contents(buffer, floats), want);
        CloseScreen();
    }
}

// With GL_RASTERIZER_DISCARD enabled a draw's primitives reach transform
// feedback and go no further: nothing is drawn and glClear is ignored, with
// and without a capture running; once disabled, the same draw covers the
// drawable again.
TEST_F(GpuStreamOutputTest, RasterizerDiscardDrawsNothingAndStillCaptures) {
    const std::vector<std::array<float, 2>> triangles = {{-1, -1}, {1, -1}, {1, 1},
                                                         {-1, -1}, {1, 1},  {-1, 1}};
    const Rgba clear = {51, 102, 153, 255}, white = {255, 255, 255, 255};
    auto expectEverywhere = [](const Picture& picture, const Rgba& want) {
        int wrong = 0;
        for (int row = 0; row < kSize; ++row)
            for (int col = 0; col < kSize; ++col)
                if (picture.At(col, row) != want && ++wrong <= 2)
                    ADD_FAILURE() << "pixel " << col << ", " << row << ": "
                                  << picture.At(col, row)[0] << " " << picture.At(col, row)[1]
                                  << " " << picture.At(col, row)[2];
        EXPECT_EQ(wrong, 0);
    };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        CaptureProgram({"b"}, GL_INTERLEAVED_ATTRIBS);
        ASSERT_NO_FATAL_FAILURE(Positions(triangles));
        const size_t floats = triangles.size() + 2;
        const GLuint buffer = FeedbackBuffer(0, floats, 0);
        auto clearTo = [](const Rgba& c) {
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", c[0] / 255.0f,
                                                         c[1] / 255.0f, c[2] / 255.0f,
                                                         c[3] / 255.0f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        };
        auto draw = [&] {
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0,
                                             GLsizei(triangles.size()));
        };
        for (bool capture : {true, false}) {
            SCOPED_TRACE(capture ? "capturing" : "not capturing");
            Picture picture;
            ASSERT_NO_FATAL_FAILURE(Drawn(
                [&] {
                    clearTo(clear);
                    Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
                    clearTo(white);
                    if (capture) Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_TRIANGLES});
                    draw();
                    if (capture) Gl<void()>("glEndTransformFeedback");
                    Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
                },
                &picture));
            expectEverywhere(picture, clear);
        }
        std::vector<float> want;
        for (const auto& p : triangles) want.push_back(Shade(p).b);
        want.resize(floats, kSentinel);
        EXPECT_EQ(Contents(buffer, floats), want);
        Picture picture;
        ASSERT_NO_FATAL_FAILURE(Drawn(
            [&] {
                clearTo(clear);
                draw();
            },
            &picture));
        expectEverywhere(picture, white);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// The colour pairs are captured by their names, back colours included,
// though the last stage keeps each pair in one entry: each named colour's
// values in the order named, and glGetTransformFeedbackVarying reports each
// name as given, a vec4 of size 1.
TEST_F(GpuStreamOutputTest, FrontAndBackColoursAreCapturedByTheirNames) {
    const char* const vertex =
        "#version 120\nattribute vec4 position;\n"
        "void main() {\n"
        "  gl_Position = position;\n"
        "  gl_FrontColor = vec4(0.125, 0.25, position.x, 1.0);\n"
        "  gl_BackColor = vec4(0.5, position.y, 0.75, 0.0);\n"
        "  gl_FrontSecondaryColor = vec4(position.xy, 0.375, 0.625);\n"
        "  gl_BackSecondaryColor = vec4(0.875, 1.0, position.y, position.x);\n"
        "}\n";
    const char* const fragment =
        "#version 120\nvoid main() { gl_FragColor = gl_Color + gl_SecondaryColor; }\n";
    // Each colour's value at a position, computed on the host.
    auto colour = [](const std::string& name, const std::array<float, 2>& p) {
        const float x = p[0], y = p[1];
        if (name == "gl_FrontColor") return std::array<float, 4>{0.125f, 0.25f, x, 1};
        if (name == "gl_BackColor") return std::array<float, 4>{0.5f, y, 0.75f, 0};
        if (name == "gl_FrontSecondaryColor") return std::array<float, 4>{x, y, 0.375f, 0.625f};
        return std::array<float, 4>{0.875f, 1, y, x};
    };
    // Inside [0, 1], which colours keep whether clamped or not.
    const std::vector<std::array<float, 2>> positions = {{0.25f, 0.5f}, {0.75f, 0.125f}};
    const std::vector<std::vector<const char*>> lists = {
        {"gl_FrontColor", "gl_BackColor", "gl_FrontSecondaryColor", "gl_BackSecondaryColor"},
        {"gl_BackSecondaryColor", "gl_BackColor"},
        {"gl_BackColor"}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        for (bool withFragment : {true, false})
        for (const auto& varyings : lists) {
            SCOPED_TRACE(std::string("first ") + varyings[0] + ", " +
                         std::to_string(varyings.size()) + " named" + (withFragment ? "" : ", vertex stage alone"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            std::vector<std::pair<GLenum, const char*>> stages = {{GL_VERTEX_SHADER, vertex}};
            if (withFragment) stages.push_back({GL_FRAGMENT_SHADER, fragment});
            const GLuint program = Program(stages, [&](GLuint p) {
                Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                    "glTransformFeedbackVaryings", p, GLsizei(varyings.size()), varyings.data(),
                    GLenum{GL_INTERLEAVED_ATTRIBS});
            });
            for (GLuint i = 0; i < varyings.size(); ++i) {
                char name[32] = {};
                GLsizei length = 0, size = 0;
                GLenum type = 0;
                Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
                    "glGetTransformFeedbackVarying", program, i, GLsizei(sizeof name), &length,
                    &size, &type, name);
                EXPECT_STREQ(name, varyings[i]);
                EXPECT_EQ(size, 1);
                EXPECT_EQ(type, GLenum{GL_FLOAT_VEC4});
            }
            ASSERT_NO_FATAL_FAILURE(Positions(positions));
            const size_t floats = 4 * varyings.size() * positions.size() + 2;
            const GLuint buffer = FeedbackBuffer(0, floats, 0);
            CapturePoints(GLsizei(positions.size()));
            std::vector<float> want;
            for (const auto& p : positions)
                for (const char* name : varyings)
                    for (float v : colour(name, p)) want.push_back(v);
            want.resize(floats, kSentinel);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            EXPECT_EQ(Contents(buffer, floats), want);
            CloseScreen();
        }
    }
}

// The texture coordinates are one array: each element is captured by its
// subscripted name, the whole array by its own name, with or without a
// fragment stage (without one they sit in the fixed-function registers).
TEST_F(GpuStreamOutputTest, TextureCoordinatesAreCapturedByElementAndWhole) {
    const char* const vertex =
        "#version 120\nattribute vec4 position;\nvarying vec4 gl_TexCoord[3];\n"
        "void main() {\n"
        "  gl_Position = position;\n"
        "  gl_TexCoord[0] = vec4(position.x, 0.25, 0.5, 0.75);\n"
        "  gl_TexCoord[1] = vec4(1.5, position.y, 2.5, 3.5);\n"
        "  gl_TexCoord[2] = vec4(position.yx, -1.0, 4.0);\n"
        "}\n";
    const char* const fragment =
        "#version 120\nvoid main() { gl_FragColor = gl_TexCoord[0] + gl_TexCoord[2]; }\n";
    // Element i's value at a position, computed on the host.
    auto element = [](int i, const std::array<float, 2>& p) {
        const float x = p[0], y = p[1];
        if (i == 0) return std::array<float, 4>{x, 0.25f, 0.5f, 0.75f};
        if (i == 1) return std::array<float, 4>{1.5f, y, 2.5f, 3.5f};
        return std::array<float, 4>{y, x, -1, 4};
    };
    const std::vector<std::array<float, 2>> positions = {{0.25f, 0.5f}, {0.75f, -0.125f}};
    struct Named {
        const char* name;
        std::vector<int> elements;  // captured, in order
    };
    const std::vector<std::vector<Named>> lists = {
        {{"gl_TexCoord[1]", {1}}},
        {{"gl_TexCoord[2]", {2}}, {"gl_TexCoord[0]", {0}}},
        {{"gl_TexCoord", {0, 1, 2}}}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        for (bool withFragment : {true, false})
        for (const auto& list : lists) {
            SCOPED_TRACE(std::string("first ") + list[0].name + ", " + std::to_string(list.size()) +
                         " named" + (withFragment ? "" : ", vertex stage alone"));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            std::vector<const char*> varyings;
            for (const Named& n : list) varyings.push_back(n.name);
            std::vector<std::pair<GLenum, const char*>> stages = {{GL_VERTEX_SHADER, vertex}};
            if (withFragment) stages.push_back({GL_FRAGMENT_SHADER, fragment});
            const GLuint program = Program(stages, [&](GLuint p) {
                Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                    "glTransformFeedbackVaryings", p, GLsizei(varyings.size()), varyings.data(),
                    GLenum{GL_INTERLEAVED_ATTRIBS});
            });
            size_t perVertex = 0;
            for (GLuint i = 0; i < list.size(); ++i) {
                char name[32] = {};
                GLsizei length = 0, size = 0;
                GLenum type = 0;
                Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
                    "glGetTransformFeedbackVarying", program, i, GLsizei(sizeof name), &length,
                    &size, &type, name);
                EXPECT_STREQ(name, list[i].name);
                EXPECT_EQ(size, GLsizei(list[i].elements.size()));
                EXPECT_EQ(type, GLenum{GL_FLOAT_VEC4});
                perVertex += 4 * list[i].elements.size();
            }
            ASSERT_NO_FATAL_FAILURE(Positions(positions));
            const size_t floats = perVertex * positions.size() + 2;
            const GLuint buffer = FeedbackBuffer(0, floats, 0);
            CapturePoints(GLsizei(positions.size()));
            std::vector<float> want;
            for (const auto& p : positions)
                for (const Named& n : list)
                    for (int e : n.elements)
                        for (float v : element(e, p)) want.push_back(v);
            want.resize(floats, kSentinel);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            EXPECT_EQ(Contents(buffer, floats), want);
            CloseScreen();
        }
    }
}

// Elements of an array of arrays are captured by their two subscripts,
// "v[i][j]" being element i * 2 + j of the flattened array; a subscript
// past either size fails the link. The words are the shader's values
// computed on the host.
TEST_F(GpuStreamOutputTest, ElementsOfAnArrayOfArraysAreCapturedByBothSubscripts) {
    const char* const vertex =
        "#version 430\nin vec4 position;\nout vec4 v[3][2];\n"
        "void main() { gl_Position = position;\n"
        "  for (int i = 0; i < 3; ++i) for (int j = 0; j < 2; ++j)\n"
        "    v[i][j] = vec4(float(i), float(j), position.x, 0.5); }\n";
    const std::array<float, 2> at = {0.25f, 0.5f};
    struct Named {
        std::vector<const char*> names;
        std::vector<std::array<int, 2>> elements;  // captured (i, j), in order; empty: refused
    };
    const Named lists[] = {
        {{"v[1][0]", "v[0][1]"}, {{1, 0}, {0, 1}}},
        {{"v[2][1]"}, {{2, 1}}},
        {{"v[3][0]"}, {}},
        {{"v[0][2]"}, {}},
    };
    for (const Named& list : lists) {
        SCOPED_TRACE(list.names[0]);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        GLint linked = -1;
        const GLuint program =
            LinkedProgram({{GL_VERTEX_SHADER, vertex}}, [&](GLuint p) {
                Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                    "glTransformFeedbackVaryings", p, GLsizei(list.names.size()),
                    list.names.data(), GLenum{GL_INTERLEAVED_ATTRIBS});
            }, &linked);
        ASSERT_EQ(linked, list.elements.empty() ? GL_FALSE : GL_TRUE) << ProgramLog(program);
        if (list.elements.empty()) {
            CloseScreen();
            continue;
        }
        Gl<void(GLuint)>("glUseProgram", program);
        ASSERT_NO_FATAL_FAILURE(Positions({at}));
        const size_t floats = 4 * list.elements.size() + 2;
        const GLuint buffer = FeedbackBuffer(0, floats, 0);
        CapturePoints(1);
        std::vector<float> want;
        for (const auto& [i, j] : list.elements)
            for (float w : {float(i), float(j), at[0], 0.5f}) want.push_back(w);
        want.resize(floats, kSentinel);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        EXPECT_EQ(Contents(buffer, floats), want);
        CloseScreen();
    }
}

}  // namespace

// Structure members are captured by GL's names for them: "s.m", "s.m[j]",
// and for an array of structures "s[i].m" and "s[i].m[j]"; each reports its
// own size and type; names of no member, out of range, or naming an array
// of structures without its subscript (or a single one with one) fail the link.
// The expected words are the vertex shader's values computed on the host.
TEST_F(GpuStreamOutputTest, StructureMembersAreCapturedByTheirNames) {
    struct Named {
        const char* name;
        GLsizei size;
        GLenum type;
    };
    const auto word = [](float f) { return std::bit_cast<uint32_t>(f); };
    const struct {
        const char* declarations;  // of the vertex shader, v among them
        const char* writes;        // from x and y
        std::vector<Named> captured;
        std::function<std::vector<uint32_t>(float, float)> words;
        std::vector<const char*> refused;  // names that fail the link
    } cases[] = {
        {"struct S { float a; vec4 b; mat2 c; ivec2 d; };\nout S v;\n",
         "  v.a = x;\n  v.b = vec4(x, y, 1.0, 2.0);\n  v.c = mat2(x, y, 3.0, 4.0);\n"
         "  v.d = ivec2(5, -6);\n",
         {{"v.d", 1, GL_INT_VEC2}, {"v.a", 1, GL_FLOAT}, {"v.c", 1, GL_FLOAT_MAT2},
          {"v.b", 1, GL_FLOAT_VEC4}},
         [&](float x, float y) {
             return std::vector<uint32_t>{5u,       uint32_t(-6), word(x),    word(x),   word(y),
                                          word(3),  word(4),      word(x),    word(y),   word(1),
                                          word(2)};
         },
         {"v.e", "v[0].a", "v.a[0]", "v"}},
        {"struct S { vec2 a[3]; float b; };\nout S v;\n",
         "  for (int k = 0; k < 3; ++k) v.a[k] = vec2(x + float(k), y - float(k));\n"
         "  v.b = 7.0;\n",
         {{"v.a[2]", 1, GL_FLOAT_VEC2}, {"v.b", 1, GL_FLOAT}, {"v.a", 3, GL_FLOAT_VEC2}},
         [&](float x, float y) {
             return std::vector<uint32_t>{word(x + 2), word(y - 2), word(7),     word(x),
                                          word(y),     word(x + 1), word(y - 1), word(x + 2),
                                          word(y - 2)};
         },
         {"v.a[3]", "v.b[0]"}},
        {"struct S { vec3 a; float b[2]; };\nout S v[3];\n",
         "  for (int i = 0; i < 3; ++i) {\n    v[i].a = vec3(x, y, float(i));\n"
         "    for (int j = 0; j < 2; ++j) v[i].b[j] = x + float(10 * i + j);\n  }\n",
         {{"v[2].a", 1, GL_FLOAT_VEC3}, {"v[0].b", 2, GL_FLOAT}, {"v[1].b[1]", 1, GL_FLOAT},
          {"v[0].a", 1, GL_FLOAT_VEC3}},
         [&](float x, float y) {
             return std::vector<uint32_t>{word(x),      word(y),      word(2),
                                          word(x),      word(x + 1),  word(x + 11),
                                          word(x),      word(y),      word(0)};
         },
         {"v[3].a", "v.a", "v.b", "v[1].b[2]", "v[0].c"}},
        // Members of inner structures, the same member name in two of them.
        {"struct S { int a; float b; };\nstruct T { float a; int d; };\n"
         "struct U { S e; T f; };\nout U v;\n",
         "  v.e.a = 3;\n  v.e.b = x;\n  v.f.a = y;\n  v.f.d = -4;\n",
         {{"v.f.a", 1, GL_FLOAT}, {"v.e.a", 1, GL_INT}, {"v.e.b", 1, GL_FLOAT},
          {"v.f.d", 1, GL_INT}},
         [&](float x, float y) {
             return std::vector<uint32_t>{word(y), 3u, word(x), uint32_t(-4)};
         },
         {"v.e", "v.e.c", "v.g.a", "v.a"}},
        // A structure in an output block, named through the block.
        {"struct S { vec2 a; float b; };\nout Blk { S s; } blk;\n",
         "  blk.s.a = vec2(x, y);\n  blk.s.b = 3.0;\n",
         {{"Blk.s.b", 1, GL_FLOAT}, {"Blk.s.a", 1, GL_FLOAT_VEC2}},
         [&](float x, float y) { return std::vector<uint32_t>{word(3), word(x), word(y)}; },
         {"Blk.s", "Blk.s.c", "Blk.t.a"}},
        // An array of structures in an output block: every element and member.
        {"struct S { float a; vec2 b[2]; };\nout Blk { S v[3]; } blk;\n",
         "  for (int i = 0; i < 3; ++i) {\n    blk.v[i].a = x + float(i);\n"
         "    for (int j = 0; j < 2; ++j) blk.v[i].b[j] = vec2(y, float(10 * i + j));\n  }\n",
         {{"Blk.v[2].a", 1, GL_FLOAT}, {"Blk.v[0].b", 2, GL_FLOAT_VEC2},
          {"Blk.v[1].b[1]", 1, GL_FLOAT_VEC2}, {"Blk.v[0].a", 1, GL_FLOAT},
          {"Blk.v[1].a", 1, GL_FLOAT}, {"Blk.v[2].b", 2, GL_FLOAT_VEC2},
          {"Blk.v[1].b[0]", 1, GL_FLOAT_VEC2}},
         [&](float x, float y) {
             return std::vector<uint32_t>{word(x + 2), word(y), word(0),  word(y),  word(1),
                                          word(y),     word(11), word(x), word(x + 1),
                                          word(y),     word(20), word(y), word(21), word(y),
                                          word(10)};
         },
         {"Blk.v[3].a", "Blk.v.a", "Blk.v[0].b[2]", "Blk.v[0]", "Blk.v[0].c"}},
        // An output block without an instance name: its members are named
        // alone, never through the block.
        {"out Blk { float a; vec2 b[2]; int k; };\n",
         "  a = x;\n  b[0] = vec2(x, y);\n  b[1] = vec2(y, 3.0);\n  k = 7;\n",
         {{"b[1]", 1, GL_FLOAT_VEC2}, {"a", 1, GL_FLOAT}, {"k", 1, GL_INT},
          {"b", 2, GL_FLOAT_VEC2}},
         [&](float x, float y) {
             return std::vector<uint32_t>{word(y), word(3), word(x), 7u,
                                          word(x), word(y), word(y), word(3)};
         },
         {"Blk.a", "Blk.b[1]", "b[2]", "a[0]", "Blk"}},
        // A structure array inside a structure array: a subscript on each.
        {"struct S { float a; vec2 b[2]; };\nstruct T { S s[2]; int k; };\nout T t[2];\n",
         "  for (int i = 0; i < 2; ++i) {\n    t[i].k = 10 * i - 1;\n"
         "    for (int j = 0; j < 2; ++j) {\n      t[i].s[j].a = x + float(10 * i + j);\n"
         "      for (int m = 0; m < 2; ++m)\n"
         "        t[i].s[j].b[m] = vec2(y, float(100 * i + 10 * j + m));\n    }\n  }\n",
         {{"t[1].s[0].a", 1, GL_FLOAT}, {"t[0].s[1].b", 2, GL_FLOAT_VEC2},
          {"t[1].s[1].b[1]", 1, GL_FLOAT_VEC2}, {"t[0].k", 1, GL_INT},
          {"t[0].s[0].a", 1, GL_FLOAT}},
         [&](float x, float y) {
             return std::vector<uint32_t>{word(x + 10), word(y), word(10), word(y), word(11),
                                          word(y),      word(111), uint32_t(-1), word(x)};
         },
         {"t[0].s.a", "t.s[0].a", "t[2].s[0].a", "t[0].s[2].a", "t[0].s[0]", "t[0].s[0].b[2]",
          "t[0].s[0].c"}},
        // The same two deep inside an output block.
        {"struct S { int a; float b[2]; };\nstruct U { S e[2]; float c; };\n"
         "out Blk { U v[2]; } blk;\n",
         "  for (int i = 0; i < 2; ++i) {\n    blk.v[i].c = y + float(i);\n"
         "    for (int j = 0; j < 2; ++j) {\n      blk.v[i].e[j].a = 10 * i + j;\n"
         "      for (int m = 0; m < 2; ++m)\n"
         "        blk.v[i].e[j].b[m] = x + float(100 * i + 10 * j + m);\n    }\n  }\n",
         {{"Blk.v[1].e[1].a", 1, GL_INT}, {"Blk.v[0].e[1].b", 2, GL_FLOAT},
          {"Blk.v[1].e[0].b[1]", 1, GL_FLOAT}, {"Blk.v[1].c", 1, GL_FLOAT},
          {"Blk.v[0].e[0].a", 1, GL_INT}},
         [&](float x, float y) {
             return std::vector<uint32_t>{11u, word(x + 10), word(x + 11), word(x + 101),
                                          word(y + 1), 0u};
         },
         {"Blk.v[1].e.a", "Blk.v.e[0].a", "Blk.v[0].e[2].a", "Blk.v[2].e[0].a", "Blk.v[0].e[0]",
          "Blk.v[0].e[0].b[2]"}},
    };
    const char* const fragment =
        "#version 150\nout vec4 colour;\nvoid main() { colour = vec4(1.0); }\n";
    const std::vector<std::array<float, 2>> positions = {
        {0.25f, -0.5f}, {-0.75f, 0.125f}, {0.5f, 0.375f}};
    for (const auto& c : cases) {
        const std::string vertex = std::string("#version 150\nin vec4 position;\n") +
                                   c.declarations +
                                   "void main() {\n  float x = position.x, y = position.y;\n" +
                                   c.writes + "  gl_Position = position;\n}\n";
        SCOPED_TRACE(c.declarations);
        for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
            SCOPED_TRACE("device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            std::vector<const char*> names;
            for (const Named& n : c.captured) names.push_back(n.name);
            const GLuint program = Program(vertex.c_str(), fragment, [&](GLuint p) {
                Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                    "glTransformFeedbackVaryings", p, GLsizei(names.size()), names.data(),
                    GLenum{GL_INTERLEAVED_ATTRIBS});
            });
            for (GLuint i = 0; i < c.captured.size(); ++i) {
                char name[32] = {};
                GLsizei length = 0, size = 0;
                GLenum type = 0;
                Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
                    "glGetTransformFeedbackVarying", program, i, GLsizei(sizeof name), &length,
                    &size, &type, name);
                EXPECT_STREQ(name, c.captured[i].name);
                EXPECT_EQ(length, GLsizei(std::strlen(c.captured[i].name)));
                EXPECT_EQ(size, c.captured[i].size) << c.captured[i].name;
                EXPECT_EQ(type, c.captured[i].type) << c.captured[i].name;
            }
            ASSERT_NO_FATAL_FAILURE(Positions(positions));
            const size_t perVertex = c.words(0, 0).size(), floats = perVertex * 3 + 2;
            const GLuint buffer = FeedbackBuffer(0, floats, 0);
            CapturePoints(GLsizei(positions.size()));
            std::vector<uint32_t> want;
            for (const auto& p : positions) {
                const std::vector<uint32_t> w = c.words(p[0], p[1]);
                want.insert(want.end(), w.begin(), w.end());
            }
            want.resize(floats, word(kSentinel));
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            ExpectBatchesEnded();
            std::vector<uint32_t> got;
            for (float f : Contents(buffer, floats)) got.push_back(word(f));
            EXPECT_EQ(got, want);
            for (const char* refused : c.refused) {
                SCOPED_TRACE(refused);
                GLint linked = 1;
                LinkedProgram({{GL_VERTEX_SHADER, vertex.c_str()}, {GL_FRAGMENT_SHADER, fragment}},
                              [&](GLuint p) {
                                  Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                                      "glTransformFeedbackVaryings", p, GLsizei{1}, &refused,
                                      GLenum{GL_INTERLEAVED_ATTRIBS});
                              },
                              &linked);
                EXPECT_EQ(linked, GL_FALSE);
            }
            CloseScreen();
        }
    }
}

// A program of vertex and geometry stages alone (no fragment stage) whose
// geometry stage writes gl_Layer, gl_PrimitiveID and gl_ViewportIndex: the
// fixed-function outputs have no register for them, so they are packed
// around the fixed ones and captured by their names. Vertex i of the
// primitive numbered p writes layer 2i + 1, primitive id p + i and
// viewport i + 1, captured as the GL's int type. (Families 11 and 12 do
// not compile this geometry stage yet, with or without a fragment stage.)
TEST_F(GpuStreamOutputTest, GeometryBuiltinsWithoutAFragmentStageAreCaptured) {
    const char* vertex = "#version 150\nvoid main() { gl_Position = vec4(0.0); }\n";
    const char* geometry =
        "#version 150\n#extension GL_ARB_viewport_array : require\n"
        "layout(triangles) in;\nlayout(triangle_strip, max_vertices = 3) out;\n"
        "void main() {\n  for (int i = 0; i < 3; i++) {\n    gl_Position = vec4(0.0);\n"
        "    gl_Layer = 2 * i + 1;\n    gl_PrimitiveID = gl_PrimitiveIDIn + i;\n"
        "    gl_ViewportIndex = i + 1;\n    EmitVertex();\n  }\n  EndPrimitive();\n}\n";
    const std::vector<const char*> names = {"gl_Layer", "gl_PrimitiveID", "gl_ViewportIndex"};
    constexpr int kPrimitives = 2;
    std::vector<int32_t> want;
    for (int p = 0; p < kPrimitives; ++p)
        for (int i = 0; i < 3; ++i) want.insert(want.end(), {2 * i + 1, p + i, i + 1});
    const size_t words = want.size() + 2;
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN10}}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        GLint linked = 0;
        const GLuint program = LinkedProgram(
            {{GL_VERTEX_SHADER, vertex}, {GL_GEOMETRY_SHADER, geometry}},
            [&](GLuint p) {
                Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                    "glTransformFeedbackVaryings", p, GLsizei(names.size()), names.data(),
                    GLenum{GL_INTERLEAVED_ATTRIBS});
            },
            &linked);
        ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
        Gl<void(GLuint)>("glUseProgram", program);
        for (GLuint k = 0; k < names.size(); ++k) {
            char name[32] = {};
            GLsizei size = 0;
            GLenum type = 0;
            Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
                "glGetTransformFeedbackVarying", program, k, GLsizei{sizeof name},
                static_cast<GLsizei*>(nullptr), &size, &type, name);
            EXPECT_EQ(std::string(name), names[k]);
            EXPECT_EQ(size, 1);
            EXPECT_EQ(type, GLenum{GL_INT});
        }
        GLuint vao = 0;
        Gl<void(GLsizei, GLuint*)>("glGenVertexArrays", 1, &vao);
        Gl<void(GLuint)>("glBindVertexArray", vao);
        const GLuint buffer = FeedbackBuffer(0, words, 0);
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_TRIANGLES});
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0,
                                         GLsizei{3 * kPrimitives});
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
        const std::vector<float> floats = Contents(buffer, words);
        std::vector<int32_t> got(words);
        std::memcpy(got.data(), floats.data(), 4 * words);
        std::vector<int32_t> expected = want;
        int32_t sentinel = 0;
        std::memcpy(&sentinel, &kSentinel, 4);
        expected.resize(words, sentinel);
        EXPECT_EQ(got, expected);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A bound pipeline captures the outputs of its last vertex-processing stage;
// while it captures, neither its stages nor the bound pipeline may change
// (GL_INVALID_OPERATION, the capture goes on), another pipeline's stages may,
// and a paused capture lets the binding change.
TEST_F(GpuStreamOutputTest, APipelineCapturesItsVertexStageAndKeepsItWhileCapturing) {
    const std::vector<std::array<float, 2>> points = {{-0.5f, 0.25f}, {0.75f, -0.5f}};
    const size_t floats = 2 * points.size() + 2;
    const GLenum none = GL_NO_ERROR, refused = GL_INVALID_OPERATION;
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        const char* varyings[] = {"b"};
        auto separable = [&](GLenum kind, const char* source, bool capture) {
            GLint linked = 0;
            const GLuint program = LinkedProgram(
                {{kind, source}},
                [&](GLuint p) {
                    Gl<void(GLuint, GLenum, GLint)>("glProgramParameteri", p,
                                                    GLenum{GL_PROGRAM_SEPARABLE}, GL_TRUE);
                    if (capture) {
                        Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                            "glTransformFeedbackVaryings", p, GLsizei{1}, varyings,
                            GLenum{GL_INTERLEAVED_ATTRIBS});
                    }
                },
                &linked);
            EXPECT_EQ(linked, GL_TRUE) << ProgramLog(program);
            return program;
        };
        const GLuint vertex = separable(GL_VERTEX_SHADER, kCaptureShader, true);
        const GLuint other = separable(GL_VERTEX_SHADER, kCaptureShader, true);
        const GLuint fragment = separable(GL_FRAGMENT_SHADER, kFragmentShader, false);
        GLuint pipelines[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenProgramPipelines", 2, pipelines);
        for (GLuint pipeline : pipelines) {
            Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline,
                                                 GLbitfield{GL_VERTEX_SHADER_BIT}, vertex);
            Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline,
                                                 GLbitfield{GL_FRAGMENT_SHADER_BIT}, fragment);
        }
        Gl<void(GLuint)>("glBindProgramPipeline", pipelines[0]);
        ASSERT_NO_FATAL_FAILURE(Positions(points));
        const GLuint buffer = FeedbackBuffer(0, floats, 0);
        auto error = [] { return Gl<GLenum()>("glGetError"); };
        ASSERT_EQ(error(), none);
        auto draw = [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 2); };
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
        EXPECT_EQ(error(), none);
        draw();
        Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipelines[0],
                                             GLbitfield{GL_VERTEX_SHADER_BIT}, other);
        EXPECT_EQ(error(), refused) << "stages of the capturing pipeline";
        Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipelines[1],
                                             GLbitfield{GL_VERTEX_SHADER_BIT}, other);
        EXPECT_EQ(error(), none) << "stages of another pipeline";
        Gl<void(GLuint)>("glBindProgramPipeline", pipelines[1]);
        EXPECT_EQ(error(), refused) << "binding while capturing";
        draw();
        Gl<void()>("glPauseTransformFeedback");
        Gl<void(GLuint)>("glBindProgramPipeline", pipelines[1]);
        EXPECT_EQ(error(), none) << "binding while paused";
        Gl<void(GLuint)>("glBindProgramPipeline", pipelines[0]);
        Gl<void()>("glResumeTransformFeedback");
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
        EXPECT_EQ(error(), none);
        // Both draws ran with the first vertex program: b = x - y per point.
        std::vector<float> want;
        for (int d = 0; d < 2; ++d)
            for (const auto& p : points) want.push_back(Shade(p).b);
        want.resize(floats, kSentinel);
        EXPECT_EQ(Contents(buffer, floats), want);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// glBindBufferOffsetEXT binds from the offset to the end of the buffer as it
// is when captured: data stored after the binding that grows or shrinks the
// buffer moves the end, and a point that does not fit is not written.
TEST_F(GpuStreamOutputTest, AnOffsetBindingEndsWhereTheBufferEndsWhenCaptured) {
    std::vector<std::array<float, 2>> points;
    for (int i = 0; i < 6; ++i) points.push_back({0.125f * i - 0.5f, 0.5f - 0.25f * i});
    const struct {
        const char* name;
        size_t boundFloats, storedFloats;  // the buffer when bound and when captured
    } cases[] = {{"grown", 4, 12}, {"shrunk", 12, 6}};
    constexpr GLintptr kOffset = 8;  // two floats
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            CaptureProgram({"b"}, GL_INTERLEAVED_ATTRIBS);
            ASSERT_NO_FATAL_FAILURE(Positions(points));
            GLuint buffer = 0;
            Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
            auto store = [&](size_t floats) {
                const std::vector<float> fill(floats, kSentinel);
                Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
                                         buffer);
                Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                    "glBufferData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, GLsizeiptr(4 * floats),
                    fill.data(), GLenum{GL_STREAM_READ});
            };
            store(c.boundFloats);
            Gl<void(GLenum, GLuint, GLuint, GLintptr)>(
                "glBindBufferOffsetEXT", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, 0u, buffer, kOffset);
            store(c.storedFloats);
            CapturePoints(GLsizei(points.size()));
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            std::vector<float> want(kOffset / 4, kSentinel);
            for (size_t i = 0; i < points.size() && want.size() < c.storedFloats; ++i)
                want.push_back(Shade(points[i]).b);
            want.resize(c.storedFloats, kSentinel);
            EXPECT_EQ(Contents(buffer, c.storedFloats), want);
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

// The capture entry points given a name that is no program: a name without
// an object is GL_INVALID_VALUE, a shader object's name GL_INVALID_OPERATION;
// neither changes the program's list.
TEST_F(GpuStreamOutputTest, AShaderNameIsNoCaptureProgram) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
    const GLuint program = CaptureProgram({"b"}, GL_INTERLEAVED_ATTRIBS);
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_VERTEX_SHADER});
    ASSERT_NE(shader, 0u);
    const GLuint unused = shader + program + 100;
    const char* names[] = {"a"};
    const struct {
        GLuint name;
        GLenum error;
    } cases[] = {{unused, GL_INVALID_VALUE}, {shader, GL_INVALID_OPERATION}};
    for (const auto& c : cases) {
        SCOPED_TRACE("name " + std::to_string(c.name));
        Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
            "glTransformFeedbackVaryings", c.name, GLsizei{1}, names,
            GLenum{GL_INTERLEAVED_ATTRIBS});
        EXPECT_EQ(Gl<GLenum()>("glGetError"), c.error);
        char name[8] = {};
        GLsizei size = 0;
        GLenum type = 0;
        Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
            "glGetTransformFeedbackVarying", c.name, 0u, GLsizei{sizeof name},
            static_cast<GLsizei*>(nullptr), &size, &type, name);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), c.error);
    }
    // The program still captures "b", a float.
    char name[8] = {};
    GLsizei size = 0;
    GLenum type = 0;
    Gl<void(GLuint, GLuint, GLsizei, GLsizei*, GLsizei*, GLenum*, GLchar*)>(
        "glGetTransformFeedbackVarying", program, 0u, GLsizei{sizeof name},
        static_cast<GLsizei*>(nullptr), &size, &type, name);
    EXPECT_EQ(std::string(name), "b");
    EXPECT_EQ(type, GLenum{GL_FLOAT});
    EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    CloseScreen();
}

// A draw while the capture is paused writes nothing and is not counted as
// written; GL_PRIMITIVES_GENERATED counts it all the same.
TEST_F(GpuStreamOutputTest, DrawsWhilePausedAreGeneratedButNotWritten) {
    const std::vector<std::array<float, 2>> points = {{-0.5f, 0.5f}, {0.25f, -0.75f},
                                                      {0.5f, 0.125f}};
    const size_t floats = points.size() + 2;
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        CaptureProgram({"b"}, GL_INTERLEAVED_ATTRIBS);
        ASSERT_NO_FATAL_FAILURE(Positions(points));
        const GLuint buffer = FeedbackBuffer(0, floats, 0);
        GLuint queries[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenQueries", 2, queries);
        const GLenum targets[2] = {GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN,
                                   GL_PRIMITIVES_GENERATED};
        auto draw = [](GLint first) {
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, first, 1);
        };
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        for (int q = 0; q < 2; ++q)
            Gl<void(GLenum, GLuint)>("glBeginQuery", targets[q], queries[q]);
        Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
        draw(0);
        Gl<void()>("glPauseTransformFeedback");
        draw(1);
        Gl<void()>("glResumeTransformFeedback");
        draw(2);
        Gl<void()>("glEndTransformFeedback");
        for (int q = 0; q < 2; ++q) Gl<void(GLenum)>("glEndQuery", targets[q]);
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
        GLuint counts[2] = {};
        for (int q = 0; q < 2; ++q)
            Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", queries[q],
                                              GLenum{GL_QUERY_RESULT}, &counts[q]);
        EXPECT_EQ(counts[0], 2u) << "written";
        EXPECT_EQ(counts[1], 3u) << "generated";
        std::vector<float> want = {Shade(points[0]).b, Shade(points[2]).b};
        want.resize(floats, kSentinel);
        EXPECT_EQ(Contents(buffer, floats), want);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A glBegin/glEnd point is held back until a later command sends it; the
// capture's begin, pause and resume send it first, so that it is captured
// by the state it was drawn in: drawn before glBeginTransformFeedback or
// while paused it is not recorded, drawn before glPauseTransformFeedback it
// is. Each case draws point 0 just before its command and point 1 after it;
// before, the held points reached the GPU after the command (both recorded).
TEST_F(GpuStreamOutputTest, HeldImmediatePointsAreCapturedByTheStateTheyWereDrawnIn) {
    const std::vector<std::array<float, 2>> points = {{-0.5f, 0.5f}, {0.25f, -0.75f}};
    struct Case {
        const char* command;
        int recorded;  // the point recorded
    };
    for (const Case& c : {Case{"glBeginTransformFeedback", 1}, Case{"glPauseTransformFeedback", 0},
                          Case{"glResumeTransformFeedback", 1}}) {
        SCOPED_TRACE(c.command);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        CaptureProgram({"b"}, GL_INTERLEAVED_ATTRIBS);
        const size_t floats = 4;
        const GLuint buffer = FeedbackBuffer(0, floats, 0);
        auto point = [&](int i) {
            Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
            Gl<void(GLuint, GLfloat, GLfloat)>("glVertexAttrib2f", 0u, points[i][0], points[i][1]);
            Gl<void()>("glEnd");
        };
        const std::string command = c.command;
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        if (command != "glBeginTransformFeedback") {
            Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
        }
        if (command == "glResumeTransformFeedback") Gl<void()>("glPauseTransformFeedback");
        point(0);
        if (command == "glBeginTransformFeedback") {
            Gl<void(GLenum)>(c.command, GLenum{GL_POINTS});
        } else {
            Gl<void()>(c.command);
        }
        point(1);
        if (command == "glPauseTransformFeedback") Gl<void()>("glResumeTransformFeedback");
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
        std::vector<float> want = {Shade(points[c.recorded]).b};
        want.resize(floats, kSentinel);
        EXPECT_EQ(Contents(buffer, floats), want);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// Each draw reads the uniform block from the buffer bound at its binding
// point when it draws: the same program, the binding point moved between
// two buffers, the value read captured.
TEST_F(GpuStreamOutputTest, EachDrawReadsTheBlockBoundWhenItDraws) {
    const char* vertex =
        "#version 140\nuniform u { int value; };\nflat out int next;\n"
        "void main() {\n  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n  next = value + 1;\n}\n";
    const std::vector<int> order = {0, 1, 1, 0, 1};  // the buffer each draw reads
    const int32_t values[2] = {10, 20};
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        NextValueProgram(vertex);
        GLuint blocks[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 2, blocks);
        for (int b = 0; b < 2; ++b) {
            const int32_t words[4] = {values[b], 0, 0, 0};
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_UNIFORM_BUFFER}, blocks[b]);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_UNIFORM_BUFFER}, GLsizeiptr{16}, words,
                GLenum{GL_STATIC_DRAW});
        }
        const size_t floats = order.size() + 2;
        const GLuint capture = FeedbackBuffer(0, floats, 0);
        Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
        Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
        for (int b : order) {
            Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_UNIFORM_BUFFER}, 0u,
                                             blocks[b]);
            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1);
        }
        Gl<void()>("glEndTransformFeedback");
        Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<float> words = Contents(capture, floats);
        std::vector<int32_t> got(order.size()), want;
        std::memcpy(got.data(), words.data(), 4 * got.size());
        for (int b : order) want.push_back(values[b] + 1);
        EXPECT_EQ(got, want);
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// Fans, quad strips and polygons captured as triangles: each triangle is
// written as one of the primitive's triangles, its winding kept (a turn of
// the vertex order the primitive is drawn in), with the vertex whose values
// the primitive's flat inputs take (GL's provoking vertex: a fan's
// triangle i takes vertex i + 1 under the first-vertex convention and
// i + 2 under the last; a quad's last vertex, 4j + 3 of a list's quad j and
// 2j + 3 of a strip's, since quads do not follow the convention here; a
// polygon vertex 0) where a triangle list
// takes it (first or last), so that the captured triangles drawn as a list
// shade flat as the primitive did.
TEST_F(GpuStreamOutputTest, DecomposedTrianglesKeepTheirProvokingVertexWhereAListTakesIt) {
    using Triple = std::array<uint32_t, 3>;
    struct Case {
        const char* name;
        GLenum mode;
        std::vector<std::array<float, 2>> points;  // b = x - y differs between them
        std::vector<Triple> triangles;              // drawn, in the primitive's winding
        std::function<uint32_t(uint32_t triangle, bool first)> provoking;
    };
    const Case cases[] = {
        {"fan", GL_TRIANGLE_FAN,
         {{0, 0}, {0.75f, 0}, {0.5f, 0.25f}, {-0.25f, 0.75f}, {-0.75f, 0.125f}},
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}},
         [](uint32_t i, bool first) { return first ? i + 1 : i + 2; }},
        {"quads", GL_QUADS,
         {{-0.875f, -0.75f}, {-0.25f, -0.625f}, {-0.125f, 0.125f}, {-0.75f, 0.25f},
          {0.125f, -0.5f}, {0.75f, -0.75f}, {0.875f, 0.375f}, {0.25f, 0.75f}},
         {{0, 1, 3}, {1, 2, 3}, {4, 5, 7}, {5, 6, 7}},
         [](uint32_t i, bool) { return 4 * (i / 2) + 3; }},
        {"quad strip", GL_QUAD_STRIP,
         {{-0.75f, -0.5f}, {-0.75f, 0.5f}, {0, -0.5f}, {0, 0.5f}, {0.75f, -0.25f}, {0.75f, 0.75f}},
         {{0, 1, 3}, {0, 3, 2}, {2, 3, 5}, {2, 5, 4}},
         [](uint32_t i, bool) { return 2 * (i / 2) + 3; }},
        {"polygon", GL_POLYGON,
         {{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.75f, 0.25f}, {0, 0.75f}, {-0.75f, 0.125f}},
         {{0, 1, 2}, {0, 2, 3}, {0, 3, 4}},
         [](uint32_t, bool) { return 0u; }},
    };
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        CaptureProgram({"b"}, GL_INTERLEAVED_ATTRIBS);
        for (const Case& c : cases) {
            for (const bool first : {true, false}) {
                SCOPED_TRACE("device " + std::to_string(family) + ", " + c.name +
                             (first ? ", first vertex" : ", last vertex"));
                ASSERT_NO_FATAL_FAILURE(Positions(c.points));
                const size_t floats = 3 * c.triangles.size();
                const GLuint buffer = FeedbackBuffer(0, floats, 0);
                Gl<void(GLenum)>("glProvokingVertex", first ? GLenum{GL_FIRST_VERTEX_CONVENTION}
                                                            : GLenum{GL_LAST_VERTEX_CONVENTION});
                Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
                Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_TRIANGLES});
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", c.mode, 0,
                                                 GLsizei(c.points.size()));
                Gl<void()>("glEndTransformFeedback");
                Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
                const std::vector<float> got = Contents(buffer, floats);
                ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                for (size_t t = 0; t < c.triangles.size(); ++t) {
                    Triple captured = {~0u, ~0u, ~0u};
                    for (uint32_t k = 0; k < 3; ++k) {
                        for (uint32_t v = 0; v < c.points.size(); ++v)
                            if (got[3 * t + k] == Shade(c.points[v]).b) captured[k] = v;
                    }
                    const Triple& drawn = c.triangles[t];
                    bool turned = false;
                    for (uint32_t r = 0; r < 3; ++r) {
                        turned = turned || (captured[0] == drawn[r] &&
                                            captured[1] == drawn[(r + 1) % 3] &&
                                            captured[2] == drawn[(r + 2) % 3]);
                    }
                    EXPECT_TRUE(turned) << "triangle " << t << ": " << captured[0] << " "
                                        << captured[1] << " " << captured[2];
                    EXPECT_EQ(captured[first ? 0 : 2], c.provoking(uint32_t(t), first))
                        << "triangle " << t;
                }
                Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &buffer);
            }
        }
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// A buffer captured into is the next draw's uniform block: each draw reads
// what the draw before it wrote, in one batch and across a flush.
TEST_F(GpuStreamOutputTest, ACapturedBufferIsTheNextDrawsBlock) {
    const char* vertex =
        "#version 140\nuniform u { vec4 value; };\nout vec4 next;\n"
        "void main() {\n  gl_Position = vec4(0.0, 0.0, 0.0, 1.0);\n"
        "  next = value + vec4(1.0, -1.0, 2.0, 0.5);\n}\n";
    constexpr int kDraws = 6;
    for (uint16_t family : {uint16_t{SIMK_ID_GEN9}, uint16_t{SIMK_ID_GEN12}}) {
        for (bool flushEach : {false, true}) {
            SCOPED_TRACE("device " + std::to_string(family) + (flushEach ? " flushed" : ""));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            NextValueProgram(vertex);
            // Buffer 0 holds the first value; buffer i + 1 takes draw i's capture.
            std::vector<GLuint> buffers(kDraws + 1);
            Gl<void(GLsizei, GLuint*)>("glGenBuffers", GLsizei(buffers.size()), buffers.data());
            const float first[4] = {3.0f, 40.0f, -8.0f, 0.25f};
            for (size_t b = 0; b < buffers.size(); ++b) {
                Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_UNIFORM_BUFFER}, buffers[b]);
                Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                    "glBufferData", GLenum{GL_UNIFORM_BUFFER}, GLsizeiptr{16},
                    b == 0 ? first : nullptr, GLenum{GL_STREAM_COPY});
            }
            Gl<void(GLenum)>("glEnable", GLenum{GL_RASTERIZER_DISCARD});
            for (int i = 0; i < kDraws; ++i) {
                Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_UNIFORM_BUFFER}, 0u,
                                                 buffers[i]);
                Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase",
                                                 GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, 0u,
                                                 buffers[i + 1]);
                Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
                Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1);
                Gl<void()>("glEndTransformFeedback");
                if (flushEach) Gl<void()>("glFinish");
            }
            Gl<void(GLenum)>("glDisable", GLenum{GL_RASTERIZER_DISCARD});
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            for (int i = 1; i <= kDraws; ++i) {
                const float n = float(i);
                const std::vector<float> want = {first[0] + n, first[1] - n, first[2] + 2 * n,
                                                 first[3] + 0.5f * n};
                EXPECT_EQ(Contents(buffers[i], 4), want) << "buffer " << i;
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}
