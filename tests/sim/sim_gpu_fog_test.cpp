// Fixed-function fog on the simulated GPU: a glBegin/glEnd triangle with a
// colour and an eye-space depth per vertex is blended into the fog colour
// by GL's linear, exponential and squared-exponential factors of the
// interpolated fog coordinate (|z_eye|), alpha untouched.
#include <cmath>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using GpuFogTest = GpuPictureTest;

const std::vector<std::array<float, 2>> kTriangle = {{-0.8f, -0.7f}, {0.75f, -0.4f}, {-0.1f, 0.9f}};

// Eye-space z of each vertex (the modelview and projection are identity, so
// the clip-space depth is the same and w is 1 everywhere).
constexpr float kDepth[3] = {-0.1f, -0.5f, -0.9f};

// The fog factor of GL for fog coordinate `c`, clamped to [0, 1].
double FogFactor(GLenum mode, double c, double start, double end, double density) {
    double f = 0;
    if (mode == GL_LINEAR)
        f = (end - c) / (end - start);
    else if (mode == GL_EXP)
        f = std::exp(-density * c);
    else
        f = std::exp(-(density * c) * (density * c));
    return std::clamp(f, 0.0, 1.0);
}

// The fog key selects a variant compiled with fog: it reads the fog
// coordinate the vertex stage writes and the fog constants ahead of the
// drawable's height.
TEST_F(GpuFogTest, AFoggedFixedFunctionTriangleFollowsTheFogFactor) {
    const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 0.5f}, {0.25f, 0.5f, 1, 0.75f}};
    const float fogColour[4] = {0.125f, 0.75f, 0.5f, 0.25f};
    constexpr float kStart = 0.2f, kEnd = 1.0f, kDensity = 1.5f;
    std::array<double, 2> win[3];
    float fogCoords[3][4] = {};
    for (int i = 0; i < 3; ++i) {
        win[i] = WindowRow(kTriangle[i]);
        fogCoords[i][0] = std::fabs(kDepth[i]);
    }
    const std::set<Pixel> covered = Cover(GL_TRIANGLES, kTriangle);
    ASSERT_GT(covered.size(), 100u);
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            for (GLenum mode : {GLenum{GL_LINEAR}, GLenum{GL_EXP}, GLenum{GL_EXP2}}) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width) +
                             " mode " + std::to_string(mode));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                Gl<void(GLenum)>("glEnable", GLenum{GL_FOG});
                Gl<void(GLenum, GLint)>("glFogi", GLenum{GL_FOG_MODE}, GLint(mode));
                Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_START}, kStart);
                Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_END}, kEnd);
                Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_DENSITY}, kDensity);
                Gl<void(GLenum, const GLfloat*)>("glFogfv", GLenum{GL_FOG_COLOR}, fogColour);
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [&] {
                        Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
                        for (int i = 0; i < 3; ++i) {
                            Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>(
                                "glColor4f", colours[i][0], colours[i][1], colours[i][2],
                                colours[i][3]);
                            Gl<void(GLfloat, GLfloat, GLfloat)>("glVertex3f", kTriangle[i][0],
                                                                kTriangle[i][1], kDepth[i]);
                        }
                        Gl<void()>("glEnd");
                    },
                    &before, &after));
                ExpectPixels(
                    before, after, covered,
                    [&](int col, int row) {
                        const std::array<double, 4> c = Interpolated(win, colours, col, row);
                        const double f = FogFactor(mode, Interpolated(win, fogCoords, col, row)[0],
                                                   kStart, kEnd, kDensity);
                        Rgba out{};
                        for (int k = 0; k < 3; ++k)
                            out[k] = Unorm8(f * c[k] + (1 - f) * fogColour[k]);
                        out[3] = Unorm8(c[3]);
                        return out;
                    },
                    2);
                CloseScreen();
            }
        }
    }
}

}  // namespace
