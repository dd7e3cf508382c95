// The fixed-function raster position through the test loader and
// pelo7_dri.so on the simulated GPU: integer positions under an
// orthographic window of the viewport's size land on the integers GL's
// transformations give, and glBitmap draws there.
#include <string>
#include <vector>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

class RasterPositionTest : public GpuPictureTest {};

struct WindowCase {
    int width, height;  // glOrtho(0, width, 0, height, -1, 1) and the viewport
    int x, y;           // glRasterPos2f(x, y)
};

// Each position is GL's (x, y) exactly: with the float elements 2 / width
// and -1 of the matrix, the exact window coordinate lies within 1e-5 of the
// integer (241.9999946 for 242 in 400), whose float it rounds to. Rounded
// to float at every step, 242 in 400 came out at 241.99998, 236 at
// 235.99998, 20, 30, 40, 60 and 80 in 200 at 19.999998 ... 79.999992 and 20
// and 38 in 340 at 19.999998 and 37.999996, and a bitmap's floor(x) then
// fell a pixel short. A one-pixel bitmap at each lights that pixel alone.
TEST_F(RasterPositionTest, IntegerPositionsOfAnOrthographicWindowStayIntegers) {
    const std::vector<WindowCase> cases = {
        {400, 400, 242, 173}, {400, 400, 94, 236}, {400, 400, 168, 110}, {340, 200, 20, 30},
        {340, 200, 20, 40},   {340, 200, 38, 60},  {340, 200, 56, 80},   {340, 200, 200, 70},
    };
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
    ASSERT_NO_FATAL_FAILURE(BindColourRenderbuffer(GL_RGBA8, 400, 400));
    Gl<void(GLenum)>("glMatrixMode", GLenum{GL_PROJECTION});
    Gl<void(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub", GLubyte{255}, GLubyte{128},
                                                 GLubyte{64}, GLubyte{255});
    for (const WindowCase& c : cases) {
        SCOPED_TRACE("(" + std::to_string(c.x) + ", " + std::to_string(c.y) + ") in " +
                     std::to_string(c.width) + " x " + std::to_string(c.height));
        ClearToBlack();
        Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 0, 0, c.width, c.height);
        Gl<void()>("glLoadIdentity");
        Gl<void(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>(
            "glOrtho", 0.0, double(c.width), 0.0, double(c.height), -1.0, 1.0);
        Gl<void(GLfloat, GLfloat)>("glRasterPos2f", GLfloat(c.x), GLfloat(c.y));
        std::vector<GLfloat> position(4, -7.0f);
        Gl<void(GLenum, GLfloat*)>("glGetFloatv", GLenum{GL_CURRENT_RASTER_POSITION},
                                   position.data());
        EXPECT_EQ(position, (std::vector<GLfloat>{GLfloat(c.x), GLfloat(c.y), 0.5f, 1.0f}));
        static const GLubyte kBit = 0x80;
        Gl<void(GLsizei, GLsizei, GLfloat, GLfloat, GLfloat, GLfloat, const GLubyte*)>(
            "glBitmap", 1, 1, 0.0f, 0.0f, 0.0f, 0.0f, &kBit);
        std::vector<GLubyte> block(4 * 9, 0x33);
        Gl<void(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*)>(
            "glReadPixels", c.x - 1, c.y - 1, 3, 3, GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE},
            static_cast<void*>(block.data()));
        for (int i = 0; i < 9; ++i) {
            const Rgba got{block[4 * i], block[4 * i + 1], block[4 * i + 2], block[4 * i + 3]};
            const Rgba want = i == 4 ? Rgba{255, 128, 64, 255} : Rgba{0, 0, 0, 0};
            EXPECT_EQ(got, want) << "pixel " << c.x - 1 + i % 3 << ", " << c.y - 1 + i / 3;
        }
    }
    EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    CloseScreen();
}

}  // namespace
