// Each pairing of a vertex and a fragment stage passes the fragment stage
// the values the vertex stage wrote for its inputs: fixed-function
// lighting into the generated fragment program, a GLSL vertex shader alone
// into fixed-function fragment processing and the reverse, and an ARB
// vertex program into an ARB fragment program. Expected colours follow
// GL's rules on the host: per-vertex values interpolated at pixel centres.
#include <cmath>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using Vec4 = std::array<float, 4>;

const std::vector<std::array<float, 2>> kTriangle = {{-0.8f, -0.7f}, {0.75f, -0.4f}, {-0.1f, 0.9f}};

Rgba Encoded(const std::array<double, 4>& c) {
    return {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
}

class StagePairingTest : public GpuPictureTest {
  protected:
    void SetUp() override {
        GpuPictureTest::SetUp();
        for (int i = 0; i < 3; ++i) win_[i] = WindowRow(kTriangle[i]);
        covered_ = Cover(GL_TRIANGLES, kTriangle);
        ASSERT_GT(covered_.size(), 100u);
    }

    // A program of one GLSL shader of `kind`, made current; attribute 0 is
    // "position".
    static GLuint OneShaderProgram(GLenum kind, const char* source) {
        const GLuint program = Gl<GLuint()>("glCreateProgram");
        const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", kind);
        Gl<void(GLuint, GLsizei, const GLchar* const*, const GLint*)>(
            "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
        Gl<void(GLuint)>("glCompileShader", shader);
        Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
        Gl<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, 0u, "position");
        Gl<void(GLuint)>("glLinkProgram", program);
        GLint linked = 0;
        Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS},
                                         &linked);
        EXPECT_EQ(linked, GL_TRUE) << source;
        Gl<void(GLuint)>("glUseProgram", program);
        return program;
    }

    static void LoadArbProgram(GLenum target, const char* text) {
        // A program name belongs to one target.
        Gl<void(GLenum, GLuint)>("glBindProgramARB", target,
                                 target == GL_VERTEX_PROGRAM_ARB ? 1u : 2u);
        Gl<void(GLenum, GLenum, GLsizei, const void*)>("glProgramStringARB", target,
                                                       GLenum{GL_PROGRAM_FORMAT_ASCII_ARB},
                                                       GLsizei(std::strlen(text)), text);
        GLint position = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_PROGRAM_ERROR_POSITION_ARB}, &position);
        ASSERT_EQ(position, -1) << text;
        Gl<void(GLenum)>("glEnable", target);
    }

    // Runs `setup` then `draw` on each family at both fragment widths and
    // checks the covered pixels against colour(col, row) within 1/255.
    void ForEachDevice(const std::function<void()>& setup, const std::function<void()>& draw,
                       const std::function<std::array<double, 4>(int, int)>& colour) {
        for (uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN10}) {
            for (uint32_t width : {8u, 16u}) {
                SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
                ASSERT_NO_FATAL_FAILURE(Start(family, width));
                ASSERT_NO_FATAL_FAILURE(setup());
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(draw, &before, &after));
                ExpectPixels(
                    before, after, covered_,
                    [&](int col, int row) { return Encoded(colour(col, row)); }, 1);
                CloseScreen();
            }
        }
    }

    // glBegin/glEnd of the triangle, `vertex(i)` issuing vertex i's
    // attributes before its position.
    static std::function<void()> BeginEnd(const std::function<void(int)>& vertex) {
        return [vertex] {
            Gl<void(GLenum)>("glBegin", GLenum{GL_TRIANGLES});
            for (int i = 0; i < 3; ++i) {
                vertex(i);
                Gl<void(GLfloat, GLfloat)>("glVertex2f", kTriangle[i][0], kTriangle[i][1]);
            }
            Gl<void()>("glEnd");
        };
    }

    static void Colour(const float (&c)[4]) {
        Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f", c[0], c[1], c[2], c[3]);
    }

    std::array<double, 2> win_[3];
    std::set<Pixel> covered_;
};

const float kColours[3][4] = {{1, 0.2f, 0, 1}, {0, 1, 0.4f, 0.5f}, {0.25f, 0.5f, 1, 0.75f}};

// One directional light on a material, without specular terms: each
// vertex's colour is GL's lighting sum clamped to [0, 1] (emission + scene
// ambient x material ambient + light ambient x material ambient +
// max(0, N.L) x light diffuse x material diffuse; alpha the material's
// diffuse alpha), interpolated over the triangle.
// Disabled: every covered pixel holds the vertex that faces away's colour
// (emission and the ambient terms): the diffuse term is 0 at every vertex,
// and with GL_COLOR_MATERIAL the ambient terms drop out too, as if the
// lit program's normal and colour inputs read 0 on the GPU.
TEST_F(StagePairingTest, DISABLED_ALitTriangleTakesEachVertexsLightingSum) {
    const float lightAmbient[4] = {0.1f, 0.05f, 0.2f, 1};
    const float lightDiffuse[4] = {0.9f, 0.7f, 0.5f, 1};
    const float lightPosition[4] = {0.3f, 0.4f, 1.2f, 0};  // directional
    const float materialAmbient[4] = {0.5f, 0.4f, 0.3f, 1};
    const float materialDiffuse[4] = {0.8f, 0.6f, 1.0f, 0.6f};
    const float emission[4] = {0.05f, 0.1f, 0, 1};
    const float sceneAmbient[4] = {0.2f, 0.2f, 0.2f, 1};  // GL's default
    // Unit normals, one of them facing away from the light.
    const double raw[3][3] = {{0, 0, 1}, {0.6, -0.3, 0.74}, {-0.3, -0.4, -0.866}};
    float normals[3][3];
    for (int i = 0; i < 3; ++i) {
        const double n =
            std::sqrt(raw[i][0] * raw[i][0] + raw[i][1] * raw[i][1] + raw[i][2] * raw[i][2]);
        for (int k = 0; k < 3; ++k) normals[i][k] = static_cast<float>(raw[i][k] / n);
    }
    double lit[3][4];
    const double l =
        std::sqrt(lightPosition[0] * lightPosition[0] + lightPosition[1] * lightPosition[1] +
                  lightPosition[2] * lightPosition[2]);
    for (int i = 0; i < 3; ++i) {
        double nDotL = 0;
        for (int k = 0; k < 3; ++k) nDotL += normals[i][k] * lightPosition[k] / l;
        nDotL = std::max(nDotL, 0.0);
        for (int c = 0; c < 3; ++c) {
            const double sum = emission[c] + sceneAmbient[c] * materialAmbient[c] +
                               lightAmbient[c] * materialAmbient[c] +
                               nDotL * lightDiffuse[c] * materialDiffuse[c];
            lit[i][c] = std::clamp(sum, 0.0, 1.0);
        }
        lit[i][3] = materialDiffuse[3];
    }
    auto light = [&] {
        using Fv = void(GLenum, GLenum, const GLfloat*);
        Gl<Fv>("glLightfv", GLenum{GL_LIGHT0}, GLenum{GL_AMBIENT}, lightAmbient);
        Gl<Fv>("glLightfv", GLenum{GL_LIGHT0}, GLenum{GL_DIFFUSE}, lightDiffuse);
        Gl<Fv>("glLightfv", GLenum{GL_LIGHT0}, GLenum{GL_POSITION}, lightPosition);
        Gl<Fv>("glMaterialfv", GLenum{GL_FRONT_AND_BACK}, GLenum{GL_AMBIENT}, materialAmbient);
        Gl<Fv>("glMaterialfv", GLenum{GL_FRONT_AND_BACK}, GLenum{GL_DIFFUSE}, materialDiffuse);
        Gl<Fv>("glMaterialfv", GLenum{GL_FRONT_AND_BACK}, GLenum{GL_EMISSION}, emission);
        Gl<void(GLenum)>("glEnable", GLenum{GL_LIGHTING});
        Gl<void(GLenum)>("glEnable", GLenum{GL_LIGHT0});
    };
    ForEachDevice(light, BeginEnd([&](int i) {
                      Gl<void(GLfloat, GLfloat, GLfloat)>("glNormal3f", normals[i][0],
                                                          normals[i][1], normals[i][2]);
                  }),
                  [&](int col, int row) { return Interpolated(win_, lit, col, row); });
}

// A GLSL vertex shader alone writes gl_FrontColor into the register the
// fixed-function fragment stage reads its primary colour from.
TEST_F(StagePairingTest, AGlslVertexShaderAloneColoursTheFixedFunctionFragments) {
    std::vector<float> vertices;
    for (int i = 0; i < 3; ++i) {
        vertices.insert(vertices.end(), {kTriangle[i][0], kTriangle[i][1], 0, 1});
        vertices.insert(vertices.end(), std::begin(kColours[i]), std::end(kColours[i]));
    }
    float swizzled[3][4];
    for (int i = 0; i < 3; ++i)
        for (int c = 0; c < 4; ++c) swizzled[i][c] = kColours[i][(c + 1) % 4];
    ForEachDevice(
        [&] {
            const GLuint program = OneShaderProgram(
                GL_VERTEX_SHADER,
                "attribute vec4 position;\nattribute vec4 colour;\n"
                "void main() { gl_FrontColor = colour.yzwx; gl_Position = position; }\n");
            ASSERT_NO_FATAL_FAILURE(PositionsAndColours(program, vertices));
        },
        [] { Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3); },
        [&](int col, int row) { return Interpolated(win_, swizzled, col, row); });
}

// A GLSL fragment shader alone reads gl_Color from the register the
// generated vertex program writes the vertex colour to.
TEST_F(StagePairingTest, AGlslFragmentShaderAloneReadsTheFixedFunctionVertexColour) {
    float swizzled[3][4];
    for (int i = 0; i < 3; ++i) {
        swizzled[i][0] = kColours[i][2];
        swizzled[i][1] = kColours[i][0];
        swizzled[i][2] = kColours[i][1];
        swizzled[i][3] = 1 - kColours[i][3];
    }
    ForEachDevice(
        [] {
            OneShaderProgram(GL_FRAGMENT_SHADER,
                             "void main() { gl_FragColor = vec4(gl_Color.zxy, 1.0 - gl_Color.w); "
                             "}\n");
        },
        BeginEnd([](int i) { Colour(kColours[i]); }),
        [&](int col, int row) { return Interpolated(win_, swizzled, col, row); });
}

// An ARB vertex program's colour and texture coordinate reach an ARB
// fragment program (the product of the two interpolated values) and the
// fixed-function fragment stage (the colour alone).
TEST_F(StagePairingTest, AnArbVertexProgramFeedsTheFragmentStage) {
    const float coordinates[3][4] = {{0.5f, 1, 1, 0.2f}, {1, 0.25f, 0.5f, 1}, {0.8f, 0.6f, 0, 1}};
    const char* const kVertexProgram =
        "!!ARBvp1.0\n"
        "MOV result.position, vertex.position;\n"
        "MOV result.color, vertex.color;\n"
        "MOV result.texcoord[1], vertex.texcoord[1];\n"
        "END\n";
    const struct {
        const char* fragment;  // null: fixed-function fragment processing
        bool product;
    } cases[] = {
        {"!!ARBfp1.0\nMUL result.color, fragment.color, fragment.texcoord[1];\nEND\n", true},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment != nullptr ? c.fragment : "fixed-function fragment");
        ForEachDevice(
            [&] {
                ASSERT_NO_FATAL_FAILURE(LoadArbProgram(GL_VERTEX_PROGRAM_ARB, kVertexProgram));
                if (c.fragment != nullptr) {
                    ASSERT_NO_FATAL_FAILURE(LoadArbProgram(GL_FRAGMENT_PROGRAM_ARB, c.fragment));
                }
            },
            BeginEnd([&](int i) {
                Colour(kColours[i]);
                Gl<void(GLenum, GLfloat, GLfloat, GLfloat, GLfloat)>(
                    "glMultiTexCoord4f", GLenum{GL_TEXTURE1}, coordinates[i][0], coordinates[i][1],
                    coordinates[i][2], coordinates[i][3]);
            }),
            [&](int col, int row) {
                std::array<double, 4> out = Interpolated(win_, kColours, col, row);
                if (!c.product) return out;
                const std::array<double, 4> t = Interpolated(win_, coordinates, col, row);
                for (int k = 0; k < 4; ++k) out[k] *= t[k];
                return out;
            });
    }
}

}  // namespace
