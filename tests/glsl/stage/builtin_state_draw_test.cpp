// GLSL programs read the fixed-function state through the built-in
// uniforms and varyings: each case sets GL state, draws a full-window quad
// and every pixel holds the colour GL's rules give for that state.
#include <cmath>
#include <functional>
#include <string>

#include "tests/glsl/stage/full_window_draw.h"

namespace builtin_state_draw_test {

namespace {

using namespace gpu_picture;

class BuiltinStateDrawTest : public full_window_draw::FullWindowDrawTest {};

const char kPassVertex[] =
    "#version 120\nattribute vec4 position;\nvoid main() { gl_Position = position; }\n";

TEST_F(BuiltinStateDrawTest, FixedFunctionStateReachesThePrograms) {
    const struct Case {
        const char* what;
        std::function<void()> state;
        const char* vertex;
        const char* fragment;
        double value;  // every channel
    } cases[] = {
        // 1 / (end - start).
        {"fog scale",
         [] {
             Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_START}, 1.0f);
             Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_END}, 5.0f);
         },
         kPassVertex, "void main() { gl_FragColor = vec4(gl_Fog.scale); }\n", 0.25},
        // Infinite when start equals end.
        {"fog scale of an empty range",
         [] {
             Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_START}, 0.0f);
             Gl<void(GLenum, GLfloat)>("glFogf", GLenum{GL_FOG_END}, 0.0f);
         },
         kPassVertex,
         "void main() { gl_FragColor = vec4(gl_Fog.scale > 3.0e38 ? 1.0 : 0.5,\n"
         "  -gl_Fog.scale < -3.0e38 ? 1.0 : 0.5, 1.0, 1.0); }\n",
         1.0},
        // The scale of normals under the modelview, 1 / |third row of its
        // inverse|, whether or not fixed-function rescaling is enabled.
        {"normal scale without rescaling",
         [] {
             Gl<void(GLfloat, GLfloat, GLfloat)>("glScalef", 1.0f, 1.0f, 0.5f);
         },
         kPassVertex, "void main() { gl_FragColor = vec4(gl_NormalScale); }\n", 0.5},
        {"normal scale with rescaling",
         [] {
             Gl<void(GLenum)>("glEnable", GLenum{GL_RESCALE_NORMAL});
             Gl<void(GLfloat, GLfloat, GLfloat)>("glScalef", 4.0f, 4.0f, 4.0f);
         },
         kPassVertex, "void main() { gl_FragColor = vec4(gl_NormalScale * 0.125); }\n", 0.5},
        {"normal scale of the identity", [] {}, kPassVertex,
         "void main() { gl_FragColor = vec4(gl_NormalScale * 0.5); }\n", 0.5},
        {"fog coordinate varying", [] {},
         "#version 120\nattribute vec4 position;\n"
         "void main() { gl_Position = position; gl_FogFragCoord = 0.75; }\n",
         "void main() { gl_FragColor = vec4(gl_FogFragCoord); }\n", 0.75},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        c.state();
        GLint linked = 0;
        const GLuint program = LinkedProgram(
            {{GL_VERTEX_SHADER, c.vertex}, {GL_FRAGMENT_SHADER, c.fragment}}, {}, &linked);
        ASSERT_EQ(linked, GL_TRUE) << ProgramLog(program);
        const int v = Unorm8(c.value);
        DrawAndExpect(program, [&](int, int) { return Rgba{v, v, v, v}; });
        ExpectBatchesEnded();
        CloseScreen();
    }
}

}  // namespace

}  // namespace builtin_state_draw_test
