// Feedback and selection of draws through the test loader and pelo7_dri.so:
// what the simulated GPU's stream output writes into the capture buffer gives
// the tokens and the hit records.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

class FeedbackLoaderTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        LoaderScreenTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen());
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, 100, 100);
    }
    static void Points(std::initializer_list<float> xyz, GLenum mode = GL_POINTS) {
        Gl<void(GLenum)>("glBegin", mode);
        for (auto it = xyz.begin(); it != xyz.end(); it += 3) {
            Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", it[0], it[1], it[2]);
        }
        Gl<void()>("glEnd");
    }
};

float W(float ndc) {
    return ((ndc + 1.0f) * 0.5f) * 100.0f;
}

TEST_F(FeedbackLoaderTest, TokensAndHitsComeFromTheCapturedVertices) {
    GLfloat feedback[32] = {};
    Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 32, GLenum{GL_3D_COLOR}, feedback);
    Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 0.25f, 0.5f, 0.75f, 1.0f);
    Points({0.5f, -0.5f, 0});
    EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 8);
    EXPECT_EQ(std::vector<GLfloat>(feedback, feedback + 8),
              (std::vector<GLfloat>{1793, W(0.5f), W(-0.5f), 0.5f, 0.25f, 0.5f, 0.75f, 1.0f}));
    // With texture coordinates: position, colour and set 0 each from
    // their own entry register.
    Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 32, GLenum{GL_4D_COLOR_TEXTURE},
                                        feedback);
    Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glTexCoord4f", 0.125f, 0.25f, 0.375f, 0.5f);
    Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", 1.0f, 0.75f, 0.5f, 0.25f);
    Points({-0.5f, 0.5f, 0.5f});
    EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 13);
    EXPECT_EQ(std::vector<GLfloat>(feedback, feedback + 13),
              (std::vector<GLfloat>{1793, W(-0.5f), W(0.5f), 0.75f, 1.0f, 1.0f, 0.75f, 0.5f, 0.25f,
                                    0.125f, 0.25f, 0.375f, 0.5f}));

    // Two points at the near and the far plane in one record under name 5.
    GLuint hits[16] = {};
    Gl<void(GLsizei, GLuint*)>("glSelectBuffer", 16, hits);
    Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_SELECT});
    Gl<void(GLuint)>("glPushName", 5u);
    Points({0, 0, -1, 0.5f, 0.5f, 1});
    // A glLoadName ends the record: the next draw's hit opens another.
    Gl<void(GLuint)>("glLoadName", 6u);
    Points({0, 0, 1});
    EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 2);
    EXPECT_EQ(std::vector<GLuint>(hits, hits + 8),
              (std::vector<GLuint>{1, 0, 4294965000u, 5, 1, 4294965000u, 4294965000u, 6}));
    EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
}

// A user clip plane given under a translated modelview clips the captured
// (clip-space) line where it clips rendered ones: object x <= 0 is eye
// x <= 0.5.
TEST_F(FeedbackLoaderTest, UserClipPlanesClipWhereTheyWereGiven) {
    Gl<void(GLenum)>("glMatrixMode", GLenum{GL_MODELVIEW});
    Gl<void(GLfloat, GLfloat, GLfloat)>("glTranslatef", 0.5f, 0.0f, 0.0f);
    const GLdouble plane[4] = {-1, 0, 0, 0};
    Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum{GL_CLIP_PLANE0}, plane);
    Gl<void(GLenum)>("glEnable", GLenum{GL_CLIP_PLANE0});
    Gl<void()>("glLoadIdentity");
    GLfloat feedback[16] = {};
    Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", 16, GLenum{GL_2D}, feedback);
    Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_FEEDBACK});
    Points({0, 0, 0, 1, 0, 0}, GL_LINES);
    EXPECT_EQ(Gl<GLint(GLenum)>("glRenderMode", GLenum{GL_RENDER}), 5);
    EXPECT_EQ(std::vector<GLfloat>(feedback, feedback + 5),
              (std::vector<GLfloat>{1799, W(0), W(0), W(0.5f), W(0)}));
}

}  // namespace
