// glRasterPos under an ARB vertex program and under a GLSL vertex shader,
// through the test loader and pelo7_dri.so on the simulated GPU: the raster
// position, colours and texture coordinates are the program's outputs for
// the point, a position the program moves outside the view volume leaves
// the raster position invalid, and glBitmap draws at the program's position
// in its colour. Also the clip test of the program's raster point and
// primitives in the feedback and selection modes.
#include <string>
#include <vector>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using Vec4 = std::vector<GLfloat>;

// Both programs move the point by (0.25, -0.5), halve the current colour,
// give the secondary colour (0.5, 0.25, 0.75, 1), texture coordinate 0 the
// position doubled and texture coordinate 3 the current one of unit 3 plus
// (0.125, 0.25, 0.375, 0.5).
const char* const kArbProgram =
    "!!ARBvp1.0\n"
    "PARAM move = {0.25, -0.5, 0, 0};\n"
    "PARAM second = {0.5, 0.25, 0.75, 1};\n"
    "PARAM add = {0.125, 0.25, 0.375, 0.5};\n"
    "ADD result.position, vertex.position, move;\n"
    "MUL result.color, vertex.color, 0.5;\n"
    "MOV result.color.secondary, second;\n"
    "ADD result.texcoord[0], vertex.position, vertex.position;\n"
    "ADD result.texcoord[3], vertex.texcoord[3], add;\n"
    "END\n";

const char* const kShader =
    "#version 110\n"
    "void main() {\n"
    "  gl_Position = gl_Vertex + vec4(0.25, -0.5, 0.0, 0.0);\n"
    "  gl_FrontColor = gl_Color * 0.5;\n"
    "  gl_FrontSecondaryColor = vec4(0.5, 0.25, 0.75, 1.0);\n"
    "  gl_TexCoord[0] = gl_Vertex * 2.0;\n"
    "  gl_TexCoord[3] = gl_MultiTexCoord3 + vec4(0.125, 0.25, 0.375, 0.5);\n"
    "}\n";

const Vec4 kColour = {102 / 255.0f, 204 / 255.0f, 50 / 255.0f, 152 / 255.0f};

Vec4 Halved() {
    Vec4 v = kColour;
    for (GLfloat& c : v) c *= 0.5f;
    return v;
}

class RasterProgramTest : public GpuPictureTest {
  protected:
    static Vec4 Floats(GLenum pname) {
        Vec4 v(4, -7.0f);
        Gl<void(GLenum, GLfloat*)>("glGetFloatv", pname, v.data());
        return v;
    }
    static GLint Valid() {
        GLint valid = -1;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_CURRENT_RASTER_POSITION_VALID}, &valid);
        return valid;
    }
    static Vec4 TexCoords(GLenum unit) {
        Gl<void(GLenum)>("glActiveTexture", unit);
        Vec4 v = Floats(GL_CURRENT_RASTER_TEXTURE_COORDS);
        Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
        return v;
    }
    // Twice: glRasterPos takes the vertex stage's position and colour, then
    // the later stages apply again (points refused, a window-wide primitive
    // of drawMode drawn through them).
    static void RasterPointFromTheVertexStageThenTheLaterStages(GLenum drawMode) {
        for (int twice = 0; twice < 2; ++twice) {
            Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.5f, 0.25f);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            EXPECT_EQ(Valid(), GL_TRUE);
            EXPECT_EQ(Floats(GL_CURRENT_RASTER_POSITION), (Vec4{28.0f, 12.0f, 0.5f, 1.0f}));
            EXPECT_EQ(Floats(GL_CURRENT_RASTER_COLOR), Halved());

            Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_INVALID_OPERATION));
            Gl<void(GLenum)>("glBegin", drawMode);
            Gl<void(GLfloat, GLfloat)>("glVertex2f", -1.0f, -1.0f);
            Gl<void(GLfloat, GLfloat)>("glVertex2f", 3.0f, -1.0f);
            Gl<void(GLfloat, GLfloat)>("glVertex2f", -1.0f, 3.0f);
            Gl<void()>("glEnd");
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        }
    }
    // No pixel of the window was drawn.
    void ExpectWindowUndrawn() {
        const std::vector<Rgba> window = ReadWindow();
        int lit = 0;
        for (size_t i = 0; i < window.size() && lit < 4; ++i) {
            if (window[i] != Rgba{0, 0, 0, 0}) {
                ADD_FAILURE() << "pixel " << i % kSize << ", " << i / kSize << " drawn";
                ++lit;
            }
        }
    }
    // The vertex shader alone as the current program.
    void UseShader() {
        GLint linked = 0;
        const GLuint program = LinkedProgram({{GL_VERTEX_SHADER, kShader}}, {}, &linked);
        ASSERT_EQ(linked, GL_TRUE);
        Gl<void(GLuint)>("glUseProgram", program);
    }
};

// For each program: a point at (0.5, 0.25) lands at clip (0.75, -0.25, 0,
// 1), window (28, 12, 0.5) on the 32 x 32 viewport, with the program's
// colours and coordinates; a one-pixel bitmap there takes the raster colour,
// half the current (102, 204, 50, 152) / 255: the bytes (51, 102, 25, 76). A point at (0.9, 0)
// moves to x = 1.15 > w: the raster position is invalid and a bitmap draws nothing.
TEST_F(RasterProgramTest, TheProgramTransformsTheRasterPosition) {
    for (int run = 0; run < 8; ++run) {
        const bool arb = (run & 1) == 0;
        const uint16_t family = kEveryFamily[run / 2];
        SCOPED_TRACE(std::string(arb ? "ARB vertex program" : "GLSL vertex shader") + ", device " +
                     std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
        Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
        Gl<void(const GLfloat*)>("glColor4fv", kColour.data());
        Gl<void(GLenum, GLfloat, GLfloat, GLfloat, GLfloat)>(
            "glMultiTexCoord4f", GLenum{GL_TEXTURE3}, 0.5f, 0.25f, 0.125f, 1.0f);
        if (arb) {
            UseArbProgram(GL_VERTEX_PROGRAM_ARB, kArbProgram);
        } else {
            ASSERT_NO_FATAL_FAILURE(UseShader());
        }
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));

        Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.5f, 0.25f);
        EXPECT_EQ(Valid(), GL_TRUE);
        EXPECT_EQ(Floats(GL_CURRENT_RASTER_POSITION), (Vec4{28.0f, 12.0f, 0.5f, 1.0f}));
        EXPECT_EQ(Floats(GL_CURRENT_RASTER_COLOR), Halved());
        EXPECT_EQ(Floats(GL_CURRENT_RASTER_SECONDARY_COLOR), (Vec4{0.5f, 0.25f, 0.75f, 1.0f}));
        EXPECT_EQ(TexCoords(GL_TEXTURE0), (Vec4{1.0f, 0.5f, 0.0f, 2.0f}));
        EXPECT_EQ(TexCoords(GL_TEXTURE3), (Vec4{0.625f, 0.5f, 0.5f, 1.5f}));
        static const GLubyte kBit = 0x80;
        Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
            "glBitmap", 1, 1, 0.0f, 0.0f, 0.0f, 0.0f, &kBit);

        Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.9f, 0.0f);
        EXPECT_EQ(Valid(), GL_FALSE);
        // Would land at (30.4 -> 30, 16) if the position were taken.
        Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
            "glBitmap", 1, 1, 0.0f, 0.0f, 0.0f, 0.0f, &kBit);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));

        const std::vector<Rgba> window = ReadWindow();
        int lit = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const Rgba& got = window[size_t(row) * kSize + col];
                const bool at = col == 28 && row == 12;
                const Rgba want = at ? Rgba{51, 102, 25, 76} : Rgba{0, 0, 0, 0};
                if (got != want) {
                    ADD_FAILURE() << "pixel " << col << ", " << row << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3];
                    if (++lit > 8) return;
                }
            }
        }
        CloseScreen();
    }
}

}  // namespace

namespace {

// Under a GLSL vertex shader the raster distance is the shader's
// gl_FogFragCoord: 0.25 x 8 + 0.5 = 2.5 for the point (0.5, 0.25), where
// the fixed-function rule would give the eye distance 3 of the translated
// modelview.
// Under an ARB vertex program it is result.fogcoord's x, the same 2.5.
TEST_F(RasterProgramTest, TheRasterDistanceIsTheShadersFogCoordinate) {
    const char* const shader =
        "#version 110\n"
        "void main() {\n"
        "  gl_Position = gl_Vertex + vec4(0.25, -0.5, 0.0, 0.0);\n"
        "  gl_FrontColor = gl_Color;\n"
        "  gl_FogFragCoord = gl_Vertex.y * 8.0 + 0.5;\n"
        "}\n";
    const char* const arb =
        "!!ARBvp1.0\n"
        "PARAM move = {0.25, -0.5, 0, 0};\n"
        "ADD result.position, vertex.position, move;\n"
        "MOV result.color, vertex.color;\n"
        "MAD result.fogcoord, vertex.position.yxzw, 8, 0.5;\n"
        "END\n";
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        for (const bool useArb : {false, true}) {
            SCOPED_TRACE(useArb ? "ARB vertex program" : "GLSL vertex shader");
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            Gl<void(GLfloat, GLfloat, GLfloat)>("glTranslatef", 0.0f, 0.0f, -3.0f);
            if (useArb) {
                UseArbProgram(GL_VERTEX_PROGRAM_ARB, arb);
            } else {
                Program({{GL_VERTEX_SHADER, shader}});
            }
            Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.5f, 0.25f);
            EXPECT_EQ(Valid(), GL_TRUE);
            EXPECT_EQ(Floats(GL_CURRENT_RASTER_POSITION), (Vec4{28.0f, 12.0f, 0.5f, 1.0f}));
            GLfloat distance = -1.0f;
            Gl<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_CURRENT_RASTER_DISTANCE},
                                       &distance);
            EXPECT_EQ(distance, 2.5f);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

// An ARB vertex program used, disabled and deleted, then a GLSL vertex
// shader: the next point, drawn or taken as the raster position, reads no
// storage of the deleted program (the sanitiser build catches a stale read)
// and runs the shader.
TEST_F(RasterProgramTest, AShaderAfterADeletedVertexProgramRuns) {
    // Either command may draw with the program and with the shader.
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        for (int mix = 0; mix < 4; ++mix) {
            const bool rasterFirst = (mix & 1) != 0, raster = (mix & 2) != 0;
            SCOPED_TRACE(std::string(rasterFirst ? "glRasterPos" : "a point") +
                         " with the program, " + (raster ? "glRasterPos" : "a point") +
                         " with the shader");
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            GLuint name = 0;
            Gl<void(GLsizei, GLuint*)>("glGenProgramsARB", 1, &name);
            Gl<void(GLenum, GLuint)>("glBindProgramARB", GLenum{GL_VERTEX_PROGRAM_ARB}, name);
            const std::string text = kArbProgram;
            Gl<void(GLenum, GLenum, GLsizei, const void*)>(
                "glProgramStringARB", GLenum{GL_VERTEX_PROGRAM_ARB},
                GLenum{GL_PROGRAM_FORMAT_ASCII_ARB}, GLsizei(text.size()),
                static_cast<const void*>(text.data()));
            Gl<void(GLenum)>("glEnable", GLenum{GL_VERTEX_PROGRAM_ARB});
            if (rasterFirst) {
                Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.5f, 0.25f);
                EXPECT_EQ(Valid(), GL_TRUE);
            } else {
                Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
                Gl<void(GLfloat, GLfloat)>("glVertex2f", 0.5f, 0.25f);
                Gl<void()>("glEnd");
            }
            Gl<void(GLenum)>("glDisable", GLenum{GL_VERTEX_PROGRAM_ARB});
            Gl<void(GLsizei, const GLuint*)>("glDeleteProgramsARB", 1, &name);
            ASSERT_NO_FATAL_FAILURE(UseShader());
            Gl<void(const GLfloat*)>("glColor4fv", kColour.data());
            if (raster) {
                Gl<void(GLfloat, GLfloat)>("glRasterPos2f", -0.5f, 0.75f);
                EXPECT_EQ(Valid(), GL_TRUE);
                EXPECT_EQ(Floats(GL_CURRENT_RASTER_POSITION), (Vec4{12.0f, 20.0f, 0.5f, 1.0f}));
                EXPECT_EQ(Floats(GL_CURRENT_RASTER_COLOR), Halved());
            } else {
                Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
                Gl<void(GLfloat, GLfloat)>("glVertex2f", -0.5f, 0.75f);
                Gl<void()>("glEnd");
                Gl<void()>("glFinish");
            }
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

// In GL_FEEDBACK mode the raster draw leaves the mode's own capture as it
// was: glRasterPos under the program is valid and writes no token, and the
// next point is fed back with the program's window position and colour.
TEST_F(RasterProgramTest, FeedbackModeKeepsItsCaptureAroundTheRasterPoint) {
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Gl<void(const GLfloat*)>("glColor4fv", kColour.data());
        UseArbProgram(GL_VERTEX_PROGRAM_ARB, kArbProgram);
        std::vector<GLfloat> buffer(16, -1.0f);
        Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", GLsizei(buffer.size()),
                                            GLenum{GL_3D_COLOR}, buffer.data());
        Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
        Gl<void(GLfloat, GLfloat)>("glRasterPos2f", -0.5f, 0.75f);
        EXPECT_EQ(Valid(), GL_TRUE);
        EXPECT_EQ(Floats(GL_CURRENT_RASTER_POSITION), (Vec4{12.0f, 20.0f, 0.5f, 1.0f}));
        Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
        Gl<void(GLfloat, GLfloat)>("glVertex2f", 0.5f, 0.25f);
        Gl<void()>("glEnd");
        EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 8);
        const Vec4 halved = Halved();
        const std::vector<GLfloat> want = {GLfloat(GL_POINT_TOKEN),
                                           28.0f,
                                           12.0f,
                                           0.5f,
                                           halved[0],
                                           halved[1],
                                           halved[2],
                                           halved[3]};
        EXPECT_EQ(std::vector<GLfloat>(buffer.begin(), buffer.begin() + 8), want);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        CloseScreen();
    }
}

}  // namespace

namespace {

// The vertex stage of kShader, for programs that also have later stages.
std::string MovingVertexShader(const char* version) {
    return std::string(version) +
           "void main() {\n"
           "  gl_Position = gl_Vertex + vec4(0.25, -0.5, 0.0, 0.0);\n"
           "  gl_FrontColor = gl_Color * 0.5;\n"
           "}\n";
}

// Both later stages put everything outside the view volume or emit
// nothing: were they run for the raster point, it would be invalid.
const char* const kEmptyGeometry =
    "#version 400 compatibility\n"
    "layout(triangles) in;\n"
    "layout(triangle_strip, max_vertices = 0) out;\n"
    "void main() {}\n";
const char* const kOutsideEvaluation =
    "#version 400 compatibility\n"
    "layout(triangles) in;\n"
    "void main() { gl_Position = vec4(-2.0, -2.0, -2.0, 1.0); }\n";
const char* const kControl =
    "#version 400 compatibility\n"
    "layout(vertices = 3) out;\n"
    "void main() {\n"
    "  gl_out[gl_InvocationID].gl_Position = gl_in[gl_InvocationID].gl_Position;\n"
    "  gl_TessLevelOuter[0] = gl_TessLevelOuter[1] = gl_TessLevelOuter[2] = 1.0;\n"
    "  gl_TessLevelInner[0] = 1.0;\n"
    "}\n";

// The families the back end compiles geometry and tessellation-evaluation
// stages for (on 11 and 12 such a program does not link).
constexpr uint16_t kLaterStageFamilies[] = {SIMK_ID_GEN9, SIMK_ID_GEN10};

struct LaterStages {
    const char* name;
    std::vector<std::pair<GLenum, const char*>> stages;
    GLenum drawMode;  // what the program draws (GL_POINTS it refuses)
};

// glRasterPos runs the point through the vertex stage alone: the geometry
// and tessellation stages take no part. After it, the program draws with
// all its stages again: points stay refused and a window-wide triangle
// leaves the window black.
TEST_F(RasterProgramTest, LaterStagesTakeNoPartInTheRasterPosition) {
    const std::vector<LaterStages> cases = {
        {"geometry", {{GL_GEOMETRY_SHADER, kEmptyGeometry}}, GL_TRIANGLES},
        {"evaluation", {{GL_TESS_EVALUATION_SHADER, kOutsideEvaluation}}, GL_PATCHES},
        {"control and evaluation",
         {{GL_TESS_CONTROL_SHADER, kControl}, {GL_TESS_EVALUATION_SHADER, kOutsideEvaluation}},
         GL_PATCHES},
        {"tessellation and geometry",
         {{GL_TESS_EVALUATION_SHADER, kOutsideEvaluation}, {GL_GEOMETRY_SHADER, kEmptyGeometry}},
         GL_PATCHES},
    };
    const std::string vertex = MovingVertexShader("#version 400 compatibility\n");
    for (const uint16_t family : kLaterStageFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        for (const LaterStages& c : cases) {
            SCOPED_TRACE(c.name);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glClearColor", 0.0f, 0.0f, 0.0f, 0.0f);
            Gl<void(GLbitfield)>("glClear", GLbitfield{GL_COLOR_BUFFER_BIT});
            Gl<void(const GLfloat*)>("glColor4fv", kColour.data());
            std::vector<std::pair<GLenum, const char*>> stages = c.stages;
            stages.emplace_back(GL_VERTEX_SHADER, vertex.c_str());
            GLint linked = 0;
            const GLuint program = LinkedProgram(stages, {}, &linked);
            ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
            Gl<void(GLuint)>("glUseProgram", program);
            RasterPointFromTheVertexStageThenTheLaterStages(c.drawMode);
            ExpectWindowUndrawn();
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

// The same through a program pipeline object of two separable programs, a
// vertex stage and a geometry stage that emits nothing: the raster position
// is the vertex stage's, then the pipeline draws with its geometry stage
// again (points refused, a window-wide triangle leaves the window black).
TEST_F(RasterProgramTest, APipelinesGeometryStageTakesNoPartInTheRasterPosition) {
    for (const uint16_t family : kLaterStageFamilies) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        ClearToBlack();
        Gl<void(const GLfloat*)>("glColor4fv", kColour.data());
        const std::string vertex = MovingVertexShader("#version 400 compatibility\n");
        const char* vertexSource = vertex.c_str();
        using CreateProgram = GLuint(GLenum, GLsizei, const GLchar* const*);
        const GLuint vs = Gl<CreateProgram>("glCreateShaderProgramv", GLenum{GL_VERTEX_SHADER},
                                            GLsizei{1}, &vertexSource);
        const GLuint gs = Gl<CreateProgram>("glCreateShaderProgramv", GLenum{GL_GEOMETRY_SHADER},
                                            GLsizei{1}, &kEmptyGeometry);
        for (const GLuint program : {vs, gs}) {
            GLint linked = 0;
            Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                             &linked);
            ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
        }
        GLuint pipeline = 0;
        Gl<void(GLsizei, GLuint*)>("glGenProgramPipelines", 1, &pipeline);
        Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline,
                                             GLbitfield{GL_VERTEX_SHADER_BIT}, vs);
        Gl<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline,
                                             GLbitfield{GL_GEOMETRY_SHADER_BIT}, gs);
        Gl<void(GLuint)>("glBindProgramPipeline", pipeline);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        RasterPointFromTheVertexStageThenTheLaterStages(GL_TRIANGLES);
        ExpectWindowUndrawn();
        CloseScreen();
    }
}

}  // namespace

namespace {

// glRasterPos while a transform feedback is in progress: the raster
// position is the program's as ever, and the feedback records the drawn
// points only, one after the other (its write offset unmoved by the raster
// point), counting two primitives written and two generated. Paused by
// the application, it stays paused until resumed.
TEST_F(RasterProgramTest, TransformFeedbackRecordsNoRasterPoint) {
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        for (const bool paused : {false, true}) {
            SCOPED_TRACE(paused ? "paused" : "active");
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            Gl<void(const GLfloat*)>("glColor4fv", kColour.data());
            Program({{GL_VERTEX_SHADER, kShader}}, [](GLuint program) {
                const GLchar* varying = "gl_Position";
                Gl<void(GLuint, GLsizei, const GLchar* const*, GLenum)>(
                    "glTransformFeedbackVaryings", program, GLsizei{1}, &varying,
                    GLenum{GL_INTERLEAVED_ATTRIBS});
            });
            std::vector<GLfloat> store(16, -1.0f);
            GLuint buffer = 0, queries[2] = {};
            const GLenum targets[2] = {GL_TRANSFORM_FEEDBACK_PRIMITIVES_WRITTEN,
                                       GL_PRIMITIVES_GENERATED};
            Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
            Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase",
                                             GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, 0u, buffer);
            Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                "glBufferData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER},
                GLsizeiptr(store.size() * sizeof(GLfloat)), static_cast<const void*>(store.data()),
                GLenum{GL_STREAM_READ});
            Gl<void(GLsizei, GLuint*)>("glGenQueries", 2, queries);
            for (int q = 0; q < 2; ++q) {
                Gl<void(GLenum, GLuint)>("glBeginQuery", targets[q], queries[q]);
            }
            Gl<void(GLenum)>("glBeginTransformFeedback", GLenum{GL_POINTS});
            Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
            Gl<void(GLfloat, GLfloat)>("glVertex2f", 0.0f, 0.0f);
            Gl<void()>("glEnd");
            if (paused) Gl<void()>("glPauseTransformFeedback");

            Gl<void(GLfloat, GLfloat)>("glRasterPos2f", 0.5f, 0.25f);
            EXPECT_EQ(Valid(), GL_TRUE);
            EXPECT_EQ(Floats(GL_CURRENT_RASTER_POSITION), (Vec4{28.0f, 12.0f, 0.5f, 1.0f}));
            EXPECT_EQ(Floats(GL_CURRENT_RASTER_COLOR), Halved());
            if (paused) {
                GLint state = -1;
                Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_TRANSFORM_FEEDBACK_PAUSED},
                                         &state);
                EXPECT_EQ(state, GL_TRUE);
                Gl<void()>("glResumeTransformFeedback");
            }

            Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
            Gl<void(GLfloat, GLfloat)>("glVertex2f", -0.5f, 0.75f);
            Gl<void()>("glEnd");
            Gl<void()>("glEndTransformFeedback");
            for (int q = 0; q < 2; ++q) {
                Gl<void(GLenum)>("glEndQuery", targets[q]);
                GLuint count = 0;
                Gl<void(GLuint, GLenum, GLuint*)>("glGetQueryObjectuiv", queries[q],
                                                  GLenum{GL_QUERY_RESULT}, &count);
                EXPECT_EQ(count, 2u) << "query " << q;
            }
            Gl<void(GLenum, GLintptr, GLsizeiptr, void*)>(
                "glGetBufferSubData", GLenum{GL_TRANSFORM_FEEDBACK_BUFFER}, GLintptr{0},
                GLsizeiptr(store.size() * sizeof(GLfloat)), static_cast<void*>(store.data()));
            // The two points moved by (0.25, -0.5), then the untouched rest.
            std::vector<GLfloat> want = {0.25f, -0.5f, 0.0f, 1.0f, -0.25f, 0.25f, 0.0f, 1.0f};
            want.resize(16, -1.0f);
            EXPECT_EQ(store, want);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

// User clip planes clip the raster point of a program: planes 0 and 5 keep
// x <= 0.5 and y <= 0.5, written as gl_ClipDistance[0] and [5], derived
// from gl_ClipVertex and the planes (0.5 - x, 0.5 - y) in eye space
// (identity modelview), or, for a position-invariant ARB program, the
// fixed-function planes. A point outside an enabled plane leaves the raster
// position invalid; a plane disabled clips nothing. A valid point (x, y)
// lands at window ((x + 1) x 16, (y + 1) x 16, 0.5).
TEST_F(RasterProgramTest, EnabledUserClipPlanesClipTheRasterPoint) {
    const char* const distances =
        "#version 130\n"
        "void main() {\n"
        "  gl_Position = gl_Vertex;\n"
        "  gl_FrontColor = gl_Color;\n"
        "  gl_ClipDistance[0] = 0.5 - gl_Vertex.x;\n"
        "  gl_ClipDistance[5] = 0.5 - gl_Vertex.y;\n"
        "}\n";
    const char* const clipVertex =
        "#version 110\n"
        "void main() {\n"
        "  gl_Position = gl_Vertex;\n"
        "  gl_FrontColor = gl_Color;\n"
        "  gl_ClipVertex = gl_Vertex;\n"
        "}\n";
    const char* const invariant =
        "!!ARBvp1.0\n"
        "OPTION ARB_position_invariant;\n"
        "MOV result.color, vertex.color;\n"
        "END\n";
    const struct {
        unsigned planes;  // bit 0: plane 0, bit 1: plane 5
        GLfloat x, y;
        bool valid;
    } kCases[] = {
        {1, 0.25f, 0.75f, true},  {1, 0.75f, 0.25f, false}, {3, 0.25f, 0.75f, false},
        {3, 0.75f, 0.25f, false}, {3, 0.25f, 0.25f, true},  {2, 0.75f, 0.25f, true},
        {0, 0.75f, 0.75f, true},
    };
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        for (int kind = 0; kind < 3; ++kind) {
            SCOPED_TRACE(kind == 0   ? "gl_ClipDistance"
                         : kind == 1 ? "gl_ClipVertex"
                                     : "ARB program");
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLdouble plane0[4] = {-1, 0, 0, 0.5}, plane5[4] = {0, -1, 0, 0.5};
            Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum{GL_CLIP_PLANE0}, plane0);
            Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum{GL_CLIP_PLANE5}, plane5);
            if (kind == 2) {
                UseArbProgram(GL_VERTEX_PROGRAM_ARB, invariant);
            } else {
                Program({{GL_VERTEX_SHADER, kind == 0 ? distances : clipVertex}});
            }
            ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            for (const auto& c : kCases) {
                SCOPED_TRACE("planes " + std::to_string(c.planes) + " at " + std::to_string(c.x) +
                             ", " + std::to_string(c.y));
                Gl<void(GLenum)>((c.planes & 1) != 0 ? "glEnable" : "glDisable",
                                 GLenum{GL_CLIP_DISTANCE0});
                Gl<void(GLenum)>((c.planes & 2) != 0 ? "glEnable" : "glDisable",
                                 GLenum{GL_CLIP_DISTANCE5});
                Gl<void(GLfloat, GLfloat)>("glRasterPos2f", c.x, c.y);
                EXPECT_EQ(Valid(), c.valid ? GL_TRUE : GL_FALSE);
                if (c.valid) {
                    EXPECT_EQ(Floats(GL_CURRENT_RASTER_POSITION),
                              (Vec4{(c.x + 1) * 16, (c.y + 1) * 16, 0.5f, 1.0f}));
                }
            }
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            CloseScreen();
        }
    }
}

}  // namespace

namespace {

// The clip test of a program's raster point in the two other render modes.
// Planes 0 and 6 keep x <= 0.5 and y <= 0.5: written as gl_ClipDistance[0]
// and [6], derived from gl_ClipVertex and the eye-space planes
// (-1, 0, 0, 0.5) and (0, -1, 0, 0.5) (identity modelview), or, for a
// position-invariant ARB program, those fixed-function planes. Each program halves the colour and
// gives texture coordinate 0 the position doubled.
const char* const kClipDistanceShader =
    "#version 130\n"
    "void main() {\n"
    "  gl_Position = gl_Vertex;\n"
    "  gl_FrontColor = gl_Color * 0.5;\n"
    "  gl_TexCoord[0] = gl_Vertex * 2.0;\n"
    "  gl_ClipDistance[0] = 0.5 - gl_Vertex.x;\n"
    "  gl_ClipDistance[6] = 0.5 - gl_Vertex.y;\n"
    "}\n";
const char* const kClipVertexShader =
    "#version 110\n"
    "void main() {\n"
    "  gl_Position = gl_Vertex;\n"
    "  gl_FrontColor = gl_Color * 0.5;\n"
    "  gl_TexCoord[0] = gl_Vertex * 2.0;\n"
    "  gl_ClipVertex = gl_Vertex;\n"
    "}\n";
const char* const kInvariantProgram =
    "!!ARBvp1.0\n"
    "OPTION ARB_position_invariant;\n"
    "MUL result.color, vertex.color, 0.5;\n"
    "ADD result.texcoord[0], vertex.position, vertex.position;\n"
    "END\n";

struct ClipProgram {
    const char* name;
    const char* text;
    bool arb;
};

// gl_ClipDistance replaces the planes: they are given the other way round
// (keeping x >= 0.5 and y >= 0.5) so that a clip by them shows.
const ClipProgram kClipPrograms[] = {
    {"gl_ClipDistance", kClipDistanceShader, false},
    {"gl_ClipVertex", kClipVertexShader, false},
    {"position-invariant ARB program", kInvariantProgram, true},
};

// A point (x, y, z) with planes 0 and 6 enabled or not: valid when inside
// the enabled planes and the view volume, at window ((x + 1) x 16, (y + 1) x 16,
// 0.25 + (z + 1) / 4) under the depth range (0.25, 0.75).
struct ClipPoint {
    const char* name;
    unsigned planes;  // bit 0: plane 0, bit 1: plane 6
    GLfloat x, y, z;
    bool valid;
};

const ClipPoint kClipPoints[] = {
    {"inside the planes", 3, 0.25f, -0.25f, -0.5f, true},
    {"outside plane 0", 3, 0.75f, 0.25f, 0.0f, false},
    {"outside plane 6", 3, 0.25f, 0.75f, 0.0f, false},
    {"outside both planes", 3, 0.75f, 0.75f, 0.0f, false},
    {"outside the view volume's top", 1, 0.25f, 1.5f, 0.0f, false},
    {"outside the view volume's near side", 0, 0.0f, 0.0f, -1.25f, false},
    {"outside the disabled planes", 0, 0.75f, 0.75f, 0.5f, true},
};

const GLenum kFeedbackTypes[] = {GL_2D, GL_3D, GL_3D_COLOR, GL_3D_COLOR_TEXTURE,
                                 GL_4D_COLOR_TEXTURE};

class RasterClipTest : public RasterProgramTest {
  protected:
    void UseClipProgram(const ClipProgram& p) {
        const GLdouble s = p.text == kClipDistanceShader ? -1 : 1;
        const GLdouble plane0[4] = {-s, 0, 0, s / 2}, plane6[4] = {0, -s, 0, s / 2};
        Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum{GL_CLIP_PLANE0}, plane0);
        Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum{GL_CLIP_PLANE0 + 6}, plane6);
        Gl<void(GLdouble, GLdouble)>("glDepthRange", 0.25, 0.75);
        if (p.arb) {
            UseArbProgram(GL_VERTEX_PROGRAM_ARB, p.text);
        } else {
            Program({{GL_VERTEX_SHADER, p.text}});
        }
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    }
    static void RasterPoint(const ClipPoint& c) {
        Gl<void(GLenum)>((c.planes & 1) != 0 ? "glEnable" : "glDisable", GLenum{GL_CLIP_DISTANCE0});
        Gl<void(GLenum)>((c.planes & 2) != 0 ? "glEnable" : "glDisable", GLenum{GL_CLIP_DISTANCE6});
        Gl<void(GLfloat, GLfloat, GLfloat)>("glRasterPos3f", c.x, c.y, c.z);
        EXPECT_EQ(Valid(), c.valid ? GL_TRUE : GL_FALSE);
    }
    static Vec4 Window(const ClipPoint& c) {
        return {(c.x + 1) * 16, (c.y + 1) * 16, 0.25f + (c.z + 1) / 4, 1.0f};
    }
    // The bitmap, draw-pixel and copy-pixel commands at the raster position.
    static void PixelCommands() {
        static const GLubyte kPixel[4] = {1, 2, 3, 4};
        Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
            "glBitmap", 0, 0, 0.0f, 0.0f, 0.0f, 0.0f, static_cast<const GLubyte*>(nullptr));
        Gl<void(GLsizei, GLsizei, GLenum, GLenum, const void*)>(
            "glDrawPixels", 1, 1, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            static_cast<const void*>(kPixel));
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum)>("glCopyPixels", 0, 0, 1, 1,
                                                         GLenum{GL_COLOR});
    }
    // The feedback vertex of a valid point c by type: the window position
    // (with clip w 1 for GL_4D_COLOR_TEXTURE), the program's colour, half
    // the current one, and texture coordinate 0, (2x, 2y, 2z, 2).
    static void AppendFeedbackVertex(GLenum type, const ClipPoint& c, std::vector<GLfloat>* v) {
        const Vec4 window = Window(c), colour = Halved();
        v->insert(v->end(), window.begin(), window.begin() + (type == GL_2D ? 2 : 3));
        if (type == GL_4D_COLOR_TEXTURE) v->push_back(1.0f);
        if (type == GL_2D || type == GL_3D) return;
        v->insert(v->end(), colour.begin(), colour.end());
        if (type == GL_3D_COLOR) return;
        v->insert(v->end(), {2 * c.x, 2 * c.y, 2 * c.z, 2.0f});
    }
    // A point drawn at the raster point.
    static void Point(const ClipPoint& c) {
        Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", c.x, c.y, c.z);
        Gl<void()>("glEnd");
    }
};

// GL_FEEDBACK of each type: a valid raster position gives the three
// commands their tokens with its feedback vertex, and a point drawn there
// its point token of the same values; a point clipped away leaves the
// position invalid and the buffer empty.
TEST_F(RasterClipTest, FeedbackTokensFollowTheProgramsClipTest) {
    for (const uint16_t family : kEveryFamily) {
        for (const ClipProgram& p : kClipPrograms) {
            SCOPED_TRACE(std::string(p.name) + ", device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            Gl<void(const GLfloat*)>("glColor4fv", kColour.data());
            ASSERT_NO_FATAL_FAILURE(UseClipProgram(p));
            for (const GLenum type : kFeedbackTypes) {
                for (const ClipPoint& c : kClipPoints) {
                    SCOPED_TRACE(std::string(c.name) + ", type " + std::to_string(type));
                    std::vector<GLfloat> buffer(64, -1.0f);
                    Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", GLsizei(buffer.size()),
                                                        type, buffer.data());
                    Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
                    RasterPoint(c);
                    PixelCommands();
                    Point(c);
                    std::vector<GLfloat> want;
                    if (c.valid) {
                        for (const GLenum token : {GL_BITMAP_TOKEN, GL_DRAW_PIXEL_TOKEN,
                                                   GL_COPY_PIXEL_TOKEN, GL_POINT_TOKEN}) {
                            want.push_back(GLfloat(token));
                            AppendFeedbackVertex(type, c, &want);
                        }
                    }
                    EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}),
                              GLint(want.size()));
                    want.resize(buffer.size(), -1.0f);
                    EXPECT_EQ(buffer, want);
                    EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
                }
            }
            CloseScreen();
        }
    }
}

// GL_SELECT: a valid raster position records one hit of the name on the
// stack at its window depth times 4294965000 for both the minimum and the
// maximum (the bitmap and pixel commands add nothing, the point drawn there
// widens nothing); a point clipped away records none.
TEST_F(RasterClipTest, SelectionHitsFollowTheProgramsClipTest) {
    for (const uint16_t family : kEveryFamily) {
        for (const ClipProgram& p : kClipPrograms) {
            SCOPED_TRACE(std::string(p.name) + ", device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            ASSERT_NO_FATAL_FAILURE(UseClipProgram(p));
            for (const ClipPoint& c : kClipPoints) {
                SCOPED_TRACE(c.name);
                std::vector<GLuint> buffer(8, 0xDEADu);
                Gl<void(GLsizei, GLuint*)>("glSelectBuffer", GLsizei(buffer.size()), buffer.data());
                Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_SELECT});
                Gl<void()>("glInitNames");
                Gl<void(GLuint)>("glPushName", 7u);
                RasterPoint(c);
                if (c.valid) {
                    EXPECT_EQ(Floats(GL_CURRENT_RASTER_POSITION), Window(c));
                }
                PixelCommands();
                Point(c);
                std::vector<GLuint> want(buffer.size(), 0xDEADu);
                if (c.valid) {
                    const auto depth = GLuint(Window(c)[2] * 4294965000.0);
                    want[0] = 1;
                    want[1] = want[2] = depth;
                    want[3] = 7;
                }
                EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), c.valid ? 1 : 0);
                EXPECT_EQ(buffer, want);
                EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            }
            CloseScreen();
        }
    }
}

// Primitives under a program in the two modes are clipped by the
// program's clip distances: a line from (0, 0, -0.5) to (1, 0, 0.5) (drawn
// between glBegin and glEnd, and from a client array) and a triangle
// (0, -0.5), (1, -0.5), (0, 0.5) with plane 0 enabled, which cuts at x = c. gl_ClipDistance gives
// 0.5 - x, a gl_ClipVertex of the position moved by 0.25 in x gives 0.25 - x under the plane (-1,
// 0, 0, 0.5), a position-invariant program that plane on the position.
const char* const kMovedClipVertexShader =
    "#version 110\n"
    "void main() {\n"
    "  gl_Position = gl_Vertex;\n"
    "  gl_FrontColor = gl_Color;\n"
    "  gl_ClipVertex = gl_Vertex + vec4(0.25, 0.0, 0.0, 0.0);\n"
    "}\n";

// GL_2D feedback: the line from window (16, 16) to ((c + 1) x 16, 16) (a
// reset token: the first of its draw), the triangle as the polygon
// (16, 8), ((c + 1) x 16, 8), ((c + 1) x 16, (1.5 - c) x 16), (16, 24):
// the first vertex, the crossings of the edges leaving and entering the
// plane, the last vertex. GL_SELECT: the line's hit from window depth
// 0.25 (z = -0.5) to that of the crossing's z = c - 0.5.
TEST_F(RasterClipTest, ProgramPrimitivesAreClippedByTheProgramsDistances) {
    const struct {
        ClipProgram program;
        GLfloat c;
    } kCases[] = {
        {kClipPrograms[0], 0.5f},
        {{"moved gl_ClipVertex", kMovedClipVertexShader, false}, 0.25f},
        {kClipPrograms[2], 0.5f},
    };
    for (const uint16_t family : kEveryFamily) {
        for (const auto& k : kCases) {
            SCOPED_TRACE(std::string(k.program.name) + ", device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            ASSERT_NO_FATAL_FAILURE(UseClipProgram(k.program));
            Gl<void(GLdouble, GLdouble)>("glDepthRange", 0.0, 1.0);
            Gl<void(GLenum)>("glEnable", GLenum{GL_CLIP_DISTANCE0});
            // The line from glBegin and from a client array.
            static const GLfloat kLine[6] = {0.0f, 0.0f, -0.5f, 1.0f, 0.0f, 0.5f};
            Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 3, GLenum{GL_FLOAT}, 0,
                                                          static_cast<const void*>(kLine));
            const auto line = [](bool array) {
                if (array) {
                    Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
                    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_LINES}, 0, 2);
                    Gl<void(GLenum)>("glDisableClientState", GLenum{GL_VERTEX_ARRAY});
                    return;
                }
                Gl<void(GLenum)>("glBegin", GLenum{GL_LINES});
                Gl<void(const GLfloat*)>("glVertex3fv", kLine);
                Gl<void(const GLfloat*)>("glVertex3fv", kLine + 3);
                Gl<void()>("glEnd");
            };
            const GLfloat x = (k.c + 1) * 16;
            const std::vector<GLfloat> lineTokens = {GLfloat(GL_LINE_RESET_TOKEN), 16, 16, x, 16};
            const std::vector<GLfloat> triangleTokens = {
                GLfloat(GL_POLYGON_TOKEN), 4, 16, 8, x, 8, x, (1.5f - k.c) * 16, 16, 24};
            const GLuint far = GLuint((k.c - 0.5 + 1) / 2 * 4294965000.0);
            for (const bool array : {false, true}) {
                SCOPED_TRACE(array ? "glDrawArrays" : "glBegin");
                std::vector<GLfloat> feedback(24, -1.0f);
                Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", GLsizei(feedback.size()),
                                                    GLenum{GL_2D}, feedback.data());
                Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
                line(array);
                Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                Gl<void(GLfloat, GLfloat)>("glVertex2f", 0.0f, -0.5f);
                Gl<void(GLfloat, GLfloat)>("glVertex2f", 1.0f, -0.5f);
                Gl<void(GLfloat, GLfloat)>("glVertex2f", 0.0f, 0.5f);
                Gl<void()>("glEnd");
                std::vector<GLfloat> want = lineTokens;
                want.insert(want.end(), triangleTokens.begin(), triangleTokens.end());
                EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), GLint(want.size()));
                want.resize(feedback.size(), -1.0f);
                EXPECT_EQ(feedback, want);

                std::vector<GLuint> hits(8, 0xDEADu);
                Gl<void(GLsizei, GLuint*)>("glSelectBuffer", GLsizei(hits.size()), hits.data());
                Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_SELECT});
                Gl<void()>("glInitNames");
                Gl<void(GLuint)>("glPushName", 3u);
                line(array);
                EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 1);
                EXPECT_EQ(hits, (std::vector<GLuint>{1, 1073741250u, far, 3, 0xDEADu, 0xDEADu,
                                                     0xDEADu, 0xDEADu}));
            }
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
            CloseScreen();
        }
    }
}

// The clip distances interpolate in clip coordinates: under gl_ClipDistance
// 0.5 - x, the line from (0, 0, 0, 1) to (2, 0, 0, 2) (distances 0.5 and
// -1.5) is cut a quarter of the way along in clip space, at clip
// (0.5, 0, 0, 1.25): x = 0.4, window x = 1.4 x 16 = 22.4.
TEST_F(RasterClipTest, ClipDistanceCrossingsFollowTheClipCoordinates) {
    for (const uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        ASSERT_NO_FATAL_FAILURE(UseClipProgram(kClipPrograms[0]));
        Gl<void(GLenum)>("glEnable", GLenum{GL_CLIP_DISTANCE0});
        std::vector<GLfloat> feedback(8, -1.0f);
        Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", GLsizei(feedback.size()),
                                            GLenum{GL_2D}, feedback.data());
        Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
        Gl<void(GLenum)>("glBegin", GLenum{GL_LINES});
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glVertex4f", 0.0f, 0.0f, 0.0f, 1.0f);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glVertex4f", 2.0f, 0.0f, 0.0f, 2.0f);
        Gl<void()>("glEnd");
        ASSERT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 5);
        EXPECT_EQ(feedback[0], GLfloat(GL_LINE_RESET_TOKEN));
        EXPECT_EQ(feedback[1], 16.0f);
        EXPECT_EQ(feedback[2], 16.0f);
        EXPECT_NEAR(feedback[3], 22.4f, 1e-4f);
        EXPECT_EQ(feedback[4], 16.0f);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        CloseScreen();
    }
}

}  // namespace

namespace {

// Under a program with a geometry stage, feedback and selection take the
// geometry stage's vertices: it moves each point by 0.25 in x, gives it the
// colour (0.5, 0.25, 0.75, 1), texture coordinate 0 (0.125, 0.25, 0.375,
// 0.5) and the clip distance 0.5 - x of its input. The points (0, 0) and
// (0.75, 0) give GL_3D_COLOR_TEXTURE points at window (20, 16) and
// (32, 16), depth 0.5, with those values; with plane 0 enabled the second
// is clipped away, and selection records the first alone (depth 0.5 for
// both the minimum and the maximum).
TEST_F(RasterClipTest, FeedbackUnderAGeometryStageTakesItsVertices) {
    const char* const vertex =
        "#version 150 compatibility\n"
        "void main() { gl_Position = gl_Vertex; gl_FrontColor = gl_Color; }\n";
    const char* const geometry =
        "#version 150 compatibility\n"
        "layout(points) in;\n"
        "layout(points, max_vertices = 1) out;\n"
        "void main() {\n"
        "  gl_Position = gl_in[0].gl_Position + vec4(0.25, 0.0, 0.0, 0.0);\n"
        "  gl_FrontColor = vec4(0.5, 0.25, 0.75, 1.0);\n"
        "  gl_TexCoord[0] = vec4(0.125, 0.25, 0.375, 0.5);\n"
        "  gl_ClipDistance[0] = 0.5 - gl_in[0].gl_Position.x;\n"
        "  EmitVertex();\n"
        "}\n";
    const auto points = [] {
        Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
        Gl<void(GLfloat, GLfloat)>("glVertex2f", 0.0f, 0.0f);
        Gl<void(GLfloat, GLfloat)>("glVertex2f", 0.75f, 0.0f);
        Gl<void()>("glEnd");
    };
    for (const uint16_t family : kLaterStageFamilies) {
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        Program({{GL_VERTEX_SHADER, vertex}, {GL_GEOMETRY_SHADER, geometry}});
        for (const bool clip : {false, true}) {
            SCOPED_TRACE(std::string(clip ? "plane 0 enabled" : "no plane") + ", device " +
                         std::to_string(family));
            Gl<void(GLenum)>(clip ? "glEnable" : "glDisable", GLenum{GL_CLIP_DISTANCE0});
            std::vector<GLfloat> feedback(28, -1.0f);
            Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", GLsizei(feedback.size()),
                                                GLenum{GL_3D_COLOR_TEXTURE}, feedback.data());
            Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
            points();
            std::vector<GLfloat> want;
            for (const GLfloat x : {20.0f, 32.0f}) {
                if (clip && x == 32.0f) continue;
                want.insert(want.end(), {GLfloat(GL_POINT_TOKEN), x, 16, 0.5f, 0.5f, 0.25f, 0.75f,
                                         1.0f, 0.125f, 0.25f, 0.375f, 0.5f});
            }
            EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), GLint(want.size()));
            want.resize(feedback.size(), -1.0f);
            EXPECT_EQ(feedback, want);

            std::vector<GLuint> hits(6, 0xDEADu);
            Gl<void(GLsizei, GLuint*)>("glSelectBuffer", GLsizei(hits.size()), hits.data());
            Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_SELECT});
            Gl<void()>("glInitNames");
            Gl<void(GLuint)>("glPushName", 9u);
            Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
            Gl<void(GLfloat, GLfloat)>("glVertex2f", clip ? 0.75f : 0.0f, 0.0f);
            Gl<void()>("glEnd");
            EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), clip ? 0 : 1);
            std::vector<GLuint> wantHits(6, 0xDEADu);
            if (!clip) wantHits = {1, 2147482500u, 2147482500u, 9, 0xDEADu, 0xDEADu};
            EXPECT_EQ(hits, wantHits);
            EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        }
        CloseScreen();
    }
}

}  // namespace
