// gl_FragCoord redeclared in several fragment shaders of one program draws
// with the origin and pixel centre of the redeclarations, also when main
// sits in a shader that neither redeclares nor reads it: every pixel of the
// window holds the coordinates GL's conventions give on the host.
#include <cmath>
#include <string>

#include "tests/glsl/stage/full_window_draw.h"

namespace frag_coord_draw_test {

namespace {

using namespace gpu_picture;

class FragCoordDrawTest : public full_window_draw::FullWindowDrawTest {};

// Red and green: the coordinate over the window size; blue: the mean of the
// fractions of x and y (0.5 at pixel centres, 0 at integer centres).
const char kReads[] =
    "vec4 f() { return vec4(gl_FragCoord.xy / 32.0,\n"
    "  (fract(gl_FragCoord.x) + fract(gl_FragCoord.y)) * 0.5, 1.0); }\n";

TEST_F(FragCoordDrawTest, RedeclarationsInOtherShadersOfTheStageSetTheConventions) {
    const struct {
        const char* layout;
        bool upperLeft, integerCentre;
        bool mainRedeclares;  // main's shader redeclares and reads it too
    } cases[] = {
        {"origin_upper_left, pixel_center_integer", true, true, false},
        {"origin_upper_left", true, false, false},
        {"pixel_center_integer", false, true, false},
        {"origin_upper_left, pixel_center_integer", true, true, true},
        {"pixel_center_integer", false, true, true},
    };
    for (const auto& c : cases) {
        const std::string redeclare =
            std::string("#version 150\nlayout(") + c.layout + ") in vec4 gl_FragCoord;\n";
        const std::string main =
            c.mainRedeclares
                ? redeclare +
                      "out vec4 o;\nvec4 f();\nvoid main() { o = f() * "
                      "step(0.0, gl_FragCoord.w); }\n"
                : std::string("#version 150\nout vec4 o;\nvec4 f();\nvoid main() { o = f(); }\n");
        const std::string reads = redeclare + kReads;
        const std::string unused = redeclare + "float g() { return 1.0; }\n";
        for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
            SCOPED_TRACE(std::string(c.layout) + (c.mainRedeclares ? ", main reads" : "") +
                         ", device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 8));
            GLint linked = 0;
            const GLuint program = LinkedProgram(
                {{GL_VERTEX_SHADER,
                  "#version 150\nin vec4 position;\nvoid main() { gl_Position = position; }\n"},
                 {GL_FRAGMENT_SHADER, main.c_str()},
                 {GL_FRAGMENT_SHADER, unused.c_str()},
                 {GL_FRAGMENT_SHADER, reads.c_str()}},
                {}, &linked);
            ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
            const double centre = c.integerCentre ? 0.0 : 0.5;
            DrawAndExpect(
                program,
                [&](int col, int row) {
                    const double x = col + centre;
                    const double y = (c.upperLeft ? kSize - 1 - row : row) + centre;
                    return Rgba{Unorm8(x / kSize), Unorm8(y / kSize),
                                Unorm8((x - std::floor(x) + y - std::floor(y)) * 0.5), 255};
                });
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

}  // namespace

}  // namespace frag_coord_draw_test
