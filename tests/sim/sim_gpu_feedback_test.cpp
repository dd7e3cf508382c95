// The feedback render mode under a GLSL program, on the simulated GPU
// through the test loader: the vertices it returns are the program's
// gl_Position in window coordinates (the clip-space position divided by w,
// then the viewport and depth-range transforms), not the fixed-function
// transform of the vertex.
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

class GpuFeedbackTest : public GpuPictureTest {};

// Window x and y of a normalised device coordinate on the 32 x 32 window;
// window z of one in the default depth range.
float WindowXY(float ndc) {
    return (ndc + 1.0f) * 0.5f * kSize;
}
float WindowZ(float ndc) {
    return (ndc + 1.0f) * 0.5f;
}

// The program moves, scales and projects each vertex with a w of 2 and
// passes a varying besides; the modelview matrix (a translation) must not
// apply. GL_3D returns each
// point's token and x, y, z; a line returns its two vertices.
TEST_F(GpuFeedbackTest, VerticesAreTheProgramsPositionsInWindowCoordinates) {
    const char* const vertex =
        "varying vec4 v;\n"
        "void main() {\n"
        "  v = gl_Vertex * 3.0 + 1.0;\n"
        "  gl_Position = vec4(gl_Vertex.x * 0.5 + 0.25, gl_Vertex.y - 0.5,\n"
        "                     gl_Vertex.z * 0.25 + 0.5, 1.0) * 2.0;\n"
        "}\n";
    const char* const fragment = "varying vec4 v;\nvoid main() { gl_FragColor = v; }\n";
    // The program's normalised device coordinates of an object vertex.
    auto ndc = [](float x, float y, float z) {
        return std::array<float, 3>{x * 0.5f + 0.25f, y - 0.5f, z * 0.25f + 0.5f};
    };
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        Program(vertex, fragment);
        Gl<void(GLfloat, GLfloat, GLfloat)>("glTranslatef", 0.5f, 0.25f, 0.0f);
        std::vector<GLfloat> feedback(32, -1.0f);
        Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", GLsizei(feedback.size()),
                                            GLenum{GL_3D}, feedback.data());
        Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
        Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", 0.5f, 0.25f, -1.0f);
        Gl<void()>("glEnd");
        Gl<void(GLenum)>("glBegin", GLenum{GL_LINES});
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", -1.0f, 0.0f, 0.0f);
        Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", 0.75f, 1.0f, 1.0f);
        Gl<void()>("glEnd");
        const GLint written = Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER});
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        std::vector<GLfloat> want = {GL_POINT_TOKEN};
        for (const auto& v : {ndc(0.5f, 0.25f, -1.0f)})
            want.insert(want.end(), {WindowXY(v[0]), WindowXY(v[1]), WindowZ(v[2])});
        want.push_back(GL_LINE_RESET_TOKEN);
        for (const auto& v : {ndc(-1.0f, 0.0f, 0.0f), ndc(0.75f, 1.0f, 1.0f)})
            want.insert(want.end(), {WindowXY(v[0]), WindowXY(v[1]), WindowZ(v[2])});
        ASSERT_EQ(written, GLint(want.size()));
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(feedback[i], want[i], 1e-4) << "value " << i;
        ExpectBatchesEnded();
        CloseScreen();
    }
}

// GL_3D_COLOR_TEXTURE under a program returns its gl_Position, its
// gl_FrontColor and its gl_TexCoord[0] for each vertex, whatever registers
// the program gives them among its other outputs; the current colour and
// texture coordinates do not apply.
TEST_F(GpuFeedbackTest, ColourAndTextureSetAreTheProgramsOutputs) {
    const char* const vertex =
        "varying vec4 v;\n"
        "void main() {\n"
        "  v = vec4(0.5);\n"
        "  gl_TexCoord[0] = vec4(0.125, gl_Vertex.x, 0.375, 0.5);\n"
        "  gl_FrontColor = vec4(0.25, 0.5, gl_Vertex.y, 1.0);\n"
        "  gl_Position = vec4(gl_Vertex.xy, 0.0, 1.0);\n"
        "}\n";
    const char* const fragment =
        "varying vec4 v;\nvoid main() { gl_FragColor = v + gl_Color + gl_TexCoord[0]; }\n";
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 8));
        Program(vertex, fragment);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 0.0f, 0.0f, 0.0f);
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glTexCoord4f", 0.0f, 1.0f, 0.0f, 1.0f);
        std::vector<GLfloat> feedback(32, -1.0f);
        Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", GLsizei(feedback.size()),
                                            GLenum{GL_3D_COLOR_TEXTURE}, feedback.data());
        Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
        Gl<void(GLenum)>("glBegin", GLenum{GL_POINTS});
        Gl<void(GLfloat, GLfloat)>("glVertex2f", 0.5f, 0.75f);
        Gl<void()>("glEnd");
        const GLint written = Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER});
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<GLfloat> want = {GL_POINT_TOKEN, WindowXY(0.5f), WindowXY(0.75f),
                                           WindowZ(0.0f),  0.25f,          0.5f,
                                           0.75f,          1.0f,           0.125f,
                                           0.5f,           0.375f,         0.5f};
        ASSERT_EQ(written, GLint(want.size()));
        for (size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(feedback[i], want[i], 1e-4) << "value " << i;
        CloseScreen();
    }
}

}  // namespace
