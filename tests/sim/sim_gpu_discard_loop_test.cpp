// Discarded channels of a fragment thread stop running its loops: each
// loop below steps by 0 in a discarded channel, so it would never end there
// if those channels kept running. Every pixel is checked against GL's
// rules computed here: a discarded pixel keeps what the drawable held, the
// others take the loop's sum.
#include "dri/dri_interface.h"
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

constexpr char kVertex[] =
    "#version 130\nin vec2 position;\n"
    "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";

// `dead` by the uniform mode: 0 every pixel, 1 the columns x % 3 == 0, 2 none.
// After the discard, `step` is 0 only in channels that were discarded.
std::string Fragment(const char* loop) {
    return std::string(
               "#version 130\nuniform int mode;\n"
               "void main() {\n"
               "  int x = int(gl_FragCoord.x);\n"
               "  bool dead = mode == 0 || (mode == 1 && x % 3 == 0);\n"
               "  if (dead) discard;\n"
               "  int step = dead ? 0 : 1;\n"
               "  vec4 c = vec4(0.25, 0.0, 0.5, 1.0);\n") +
           loop + "  gl_FragColor = c;\n}\n";
}

class GpuDiscardLoopTest : public GpuPictureTest {};

TEST_F(GpuDiscardLoopTest, DiscardedChannelsLeaveLoopsThatWouldNeverEnd) {
    struct Loop {
        const char* name;
        const char* code;  // adds 0.25 to c.g three times in a live channel
    };
    const Loop loops[] = {
        {"for", "  for (int i = 0; i < 3; i += step) c.g += 0.25;\n"},
        {"while", "  int i = 0;\n  while (i < 3) { c.g += 0.25; i += step; }\n"},
        {"do-while", "  int i = 0;\n  do { c.g += 0.25; i += step; } while (i < 3);\n"},
        {"nested",
         "  for (int j = 0; j < 1; j += step)\n"
         "    for (int i = 0; i < 3; i += step) c.g += 0.25;\n"},
    };
    const Rgba live = {Unorm8(0.25), Unorm8(0.75), Unorm8(0.5), 255};
    for (const uint16_t family : kEveryFamily) {
        for (const uint32_t width : {8u, 16u}) {
            for (const Loop& loop : loops) {
                SCOPED_TRACE("family " + std::to_string(family) + ", SIMD" +
                             std::to_string(width) + ", " + loop.name);
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                const std::string fragment = Fragment(loop.code);
                const GLuint program = Program(kVertex, fragment.c_str());
                Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}});
                const GLint mode = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation",
                                                                    program, "mode");
                ASSERT_GE(mode, 0);
                for (const int m : {0, 1, 2}) {
                    SCOPED_TRACE("mode " + std::to_string(m));
                    Picture before, after;
                    ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                        [&] {
                            Gl<void(GLint, GLint)>("glUniform1i", mode, m);
                            Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays",
                                                             GLenum{GL_TRIANGLE_FAN}, 0, 4);
                        },
                        &before, &after));
                    int wrong = 0;
                    for (int row = 0; row < kSize; ++row) {
                        for (int col = 0; col < kSize; ++col) {
                            const bool dead = m == 0 || (m == 1 && col % 3 == 0);
                            const Rgba expected = dead ? before.At(col, row) : live;
                            if (after.At(col, row) != expected && ++wrong <= 5)
                                ADD_FAILURE() << "pixel (" << col << ", " << row << ")";
                        }
                    }
                    ASSERT_EQ(wrong, 0);
                }
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

}  // namespace
