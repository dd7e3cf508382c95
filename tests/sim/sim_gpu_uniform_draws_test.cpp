// Uniform values reach every draw: a change between two draws of one
// batch, a change in another program before switching back, and arrays
// indexed by a uniform.
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using Colour = std::array<float, 4>;

const std::vector<std::array<float, 2>> kLeftAndRight = {{-1, -1}, {0, -1}, {0, 1}, {-1, 1},
                                                         {0, -1},  {1, -1}, {1, 1}, {0, 1}};

const char* const kColourShader = "uniform vec4 colour;\nvoid main() { gl_FragColor = colour; }\n";

Rgba Encoded(const Colour& c) {
    return {Unorm8(c[0]), Unorm8(c[1]), Unorm8(c[2]), Unorm8(c[3])};
}

void SetColour(GLuint program, const char* name, const Colour& c) {
    const GLint at = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
    ASSERT_GE(at, 0) << name;
    Gl<void(GLint, GLfloat, GLfloat, GLfloat, GLfloat)>("glUniform4f", at, c[0], c[1], c[2], c[3]);
}

void DrawQuad(GLint first) {
    Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, first, 4);
}

std::set<Pixel> Half(bool right) {
    const auto begin = kLeftAndRight.begin() + (right ? 4 : 0);
    return Cover(GL_TRIANGLE_FAN, std::vector<std::array<float, 2>>(begin, begin + 4));
}

class GpuUniformDrawTest : public GpuPictureTest {
  protected:
    // Draws a quad with `vertex` and `fragment`, whose array "a" and
    // index "i" are set: each index, in its own batch, selects its element.
    void ExpectEachIndexSelectsItsElement(const char* vertex, const char* fragment) {
        const std::vector<std::array<float, 2>> corners(kLeftAndRight.begin(),
                                                        kLeftAndRight.begin() + 4);
        const std::set<Pixel> covered = Half(false);
        const Colour elements[4] = {
            {1, 0, 0, 1}, {0, 0.5f, 0, 1}, {0, 0, 0.75f, 1}, {0.25f, 0.5f, 0.75f, 1}};
        for (uint16_t family : kEveryFamily) {
            SCOPED_TRACE("device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            const GLuint program = Program(vertex, fragment);
            const GLint at = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "a");
            const GLint index =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "i");
            ASSERT_GE(at, 0);
            ASSERT_GE(index, 0);
            Gl<void(GLint, GLsizei, const GLfloat*)>("glUniform4fv", at, 4, &elements[0][0]);
            ASSERT_NO_FATAL_FAILURE(Positions(corners));
            for (GLint i : {2, 0, 3, 1}) {
                SCOPED_TRACE("index " + std::to_string(i));
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [&] {
                        Gl<void(GLint, GLint)>("glUniform1i", index, i);
                        DrawQuad(0);
                    },
                    &before, &after));
                const Rgba want = Encoded(elements[i]);
                ExpectPixels(
                    before, after, covered, [&](int, int) { return want; }, 1);
            }
            CloseScreen();
        }
    }
};

// Two draws in one batch with a glUniform between them: the left half
// takes the first value, the right half the second.
TEST_F(GpuUniformDrawTest, AUniformSetBetweenTwoDrawsOfOneBatchReachesTheSecond) {
    const std::set<Pixel> left = Half(false), right = Half(true);
    std::set<Pixel> both = left;
    both.insert(right.begin(), right.end());
    const Colour first{1, 0.5f, 0, 1}, second{0, 0.25f, 1, 1};
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            const GLuint program = Program(kPositionShader, kColourShader);
            ASSERT_NO_FATAL_FAILURE(Positions(kLeftAndRight));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    SetColour(program, "colour", first);
                    DrawQuad(0);
                    SetColour(program, "colour", second);
                    DrawQuad(4);
                },
                &before, &after));
            ExpectPixels(
                before, after, both,
                [&](int col, int row) {
                    return Encoded(right.count({col, row}) != 0 ? second : first);
                },
                0);
            CloseScreen();
        }
    }
}

// Two programs of the same shaders, each batch drawing with one of them:
// a value set while the other program was current stays with its own
// program, and a program switched back to draws with its latest value.
TEST_F(GpuUniformDrawTest, EachProgramDrawsWithItsOwnLatestValueAcrossSwitches) {
    const std::vector<std::array<float, 2>> corners(kLeftAndRight.begin(),
                                                    kLeftAndRight.begin() + 4);
    const std::set<Pixel> covered = Half(false);
    const Colour red{1, 0, 0, 1}, green{0, 1, 0, 1}, blue{0, 0, 1, 1}, grey{0.5f, 0.5f, 0.5f, 1};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 16));
        const GLuint a = Program(kPositionShader, kColourShader);
        const GLuint b = Program(kPositionShader, kColourShader);
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        // Each step: the program drawn, the values set before its draw
        // (program, colour; set through glUseProgram of that program), the
        // colour expected.
        struct Step {
            GLuint drawn;
            std::vector<std::pair<GLuint, Colour>> set;
            Colour want;
        };
        const Step steps[] = {
            {a, {{a, red}}, red}, {b, {{b, green}}, green},
            {a, {}, red},         {a, {{b, grey}, {a, blue}}, blue},
            {b, {}, grey},        {a, {}, blue},
        };
        int n = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE("step " + std::to_string(n++));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    for (const auto& [program, colour] : step.set) {
                        Gl<void(GLuint)>("glUseProgram", program);
                        SetColour(program, "colour", colour);
                    }
                    Gl<void(GLuint)>("glUseProgram", step.drawn);
                    DrawQuad(0);
                },
                &before, &after));
            const Rgba want = Encoded(step.want);
            ExpectPixels(
                before, after, covered, [&](int, int) { return want; }, 0);
        }
        CloseScreen();
    }
}

// A fragment-stage array indexed by a uniform integer reads the uniform
// storage through the binding table.
TEST_F(GpuUniformDrawTest, AFragmentArrayIndexedByAUniformSelectsTheElement) {
    ExpectEachIndexSelectsItsElement(
        kPositionShader,
        "uniform vec4 a[4];\nuniform int i;\nvoid main() { gl_FragColor = a[i]; }\n");
}

// The same with a vertex stage that has uniforms of its own: its block
// comes first in the upload ring, and the fragment stage's buffer surface
// starts at its own block's offset.
TEST_F(GpuUniformDrawTest, AFragmentArrayIndexedAfterTheVertexStagesBlockSelectsTheElement) {
    ExpectEachIndexSelectsItsElement(
        "attribute vec4 position;\nuniform vec4 shift[2];\n"
        "void main() { gl_Position = position + shift[0] + shift[1]; }\n",
        "uniform vec4 a[4];\nuniform int i;\nvoid main() { gl_FragColor = a[i]; }\n");
}

// Elements of a uniform mat2, mat3 and mat4 array chosen by a constant
// array index and a column and row set as uniforms: the linked stage reads
// the chosen matrix into a temporary, which stays a temporary, and each
// column and row selects its element. Element (a, c, r) holds
// (16a + 4c + r + 1) / 64.
TEST_F(GpuUniformDrawTest, UniformMatrixArrayElementsChosenByColumnAndRow) {
    const std::vector<std::array<float, 2>> corners(kLeftAndRight.begin(),
                                                    kLeftAndRight.begin() + 4);
    const std::set<Pixel> covered = Half(false);
    const auto element = [](int a, int c, int r) { return (16.0f * a + 4 * c + r + 1) / 64; };
    for (int n : {2, 3, 4}) {
        const std::string type = "mat" + std::to_string(n);
        const std::string fragment = "uniform " + type +
                                     " m[3];\nuniform int c;\nuniform int r;\n"
                                     "void main() { gl_FragColor = vec4(m[1][c][r], m[2][c][r], "
                                     "m[0][c][r], 1.0); }\n";
        std::vector<float> values;
        for (int a = 0; a < 3; ++a)
            for (int c = 0; c < n; ++c)
                for (int r = 0; r < n; ++r) values.push_back(element(a, c, r));
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
        const GLuint program = Program(kPositionShader, fragment.c_str());
        const auto location = [&](const char* name) {
            return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
        };
        const GLint m = location("m"), column = location("c"), row = location("r");
        ASSERT_GE(m, 0);
        ASSERT_GE(column, 0);
        ASSERT_GE(row, 0);
        const char* const setter = n == 2   ? "glUniformMatrix2fv"
                                   : n == 3 ? "glUniformMatrix3fv"
                                            : "glUniformMatrix4fv";
        Gl<void(GLint, GLsizei, GLboolean, const GLfloat*)>(setter, m, 3, GLboolean{GL_FALSE},
                                                            values.data());
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) {
                SCOPED_TRACE("column " + std::to_string(c) + ", row " + std::to_string(r));
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [&] {
                        Gl<void(GLint, GLint)>("glUniform1i", column, c);
                        Gl<void(GLint, GLint)>("glUniform1i", row, r);
                        DrawQuad(0);
                    },
                    &before, &after));
                const Rgba want =
                    Encoded({element(1, c, r), element(2, c, r), element(0, c, r), 1});
                ExpectPixels(
                    before, after, covered, [&](int, int) { return want; }, 1);
            }
        CloseScreen();
    }
}

// A temporary array of mat2, mat3 and mat4 written at a column and row set
// as uniforms, and at a constant column and such a row: the writes reach
// the array itself, not a copy of the chosen matrix. Source element (c, r)
// holds (4c + r + 1) / 32.
TEST_F(GpuUniformDrawTest, TemporaryMatrixArrayElementsWrittenAtAColumnAndRow) {
    const std::vector<std::array<float, 2>> corners(kLeftAndRight.begin(),
                                                    kLeftAndRight.begin() + 4);
    const std::set<Pixel> covered = Half(false);
    const auto element = [](int c, int r) { return (4.0f * c + r + 1) / 32; };
    const float value = 0.75f, other = 0.875f;
    for (int n : {2, 3, 4}) {
        const std::string type = "mat" + std::to_string(n);
        const std::string fragment =
            "uniform " + type + " src;\nuniform int i;\nuniform int c;\nuniform int r;\n" +
            "uniform float value;\nuniform float other;\nvoid main() {\n  " + type + " d[3];\n" +
            "  d[0] = " + type + "(0.0); d[1] = " + type + "(0.0); d[2] = " + type + "(0.0);\n" +
            "  d[1] = src; d[2] = src;\n  d[1][c][r] = value;\n  d[2][1][r] = other;\n" +
            "  gl_FragColor = vec4(d[i][c][r], d[1][c == 0 ? 1 : 0][r], d[2][1][r], "
            "d[2][0][r]);\n}\n";
        std::vector<float> values;
        for (int c = 0; c < n; ++c)
            for (int r = 0; r < n; ++r) values.push_back(element(c, r));
        SCOPED_TRACE(type);
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
        const GLuint program = Program(kPositionShader, fragment.c_str());
        const auto location = [&](const char* name) {
            const GLint at =
                Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
            EXPECT_GE(at, 0) << name;
            return at;
        };
        const char* const setter = n == 2   ? "glUniformMatrix2fv"
                                   : n == 3 ? "glUniformMatrix3fv"
                                            : "glUniformMatrix4fv";
        Gl<void(GLint, GLsizei, GLboolean, const GLfloat*)>(setter, location("src"), 1,
                                                            GLboolean{GL_FALSE}, values.data());
        Gl<void(GLint, GLint)>("glUniform1i", location("i"), 1);
        Gl<void(GLint, GLfloat)>("glUniform1f", location("value"), value);
        Gl<void(GLint, GLfloat)>("glUniform1f", location("other"), other);
        const GLint column = location("c"), row = location("r");
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        // Every column, each with another row.
        for (int c = 0; c < n; ++c) {
            const int r = (c + 1) % n;
            SCOPED_TRACE("column " + std::to_string(c) + ", row " + std::to_string(r));
            Picture before, after;
            ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                [&] {
                    Gl<void(GLint, GLint)>("glUniform1i", column, c);
                    Gl<void(GLint, GLint)>("glUniform1i", row, r);
                    DrawQuad(0);
                },
                &before, &after));
            const Rgba want = Encoded({value, element(c == 0 ? 1 : 0, r), other, element(0, r)});
            ExpectPixels(
                before, after, covered, [&](int, int) { return want; }, 1);
        }
        CloseScreen();
    }
}

// The same array in the vertex stage, passed on through a varying: the
// kernel loads the element with a texel fetch on the constants' buffer
// surface.
TEST_F(GpuUniformDrawTest, AVertexArrayIndexedByAUniformSelectsTheElement) {
    ExpectEachIndexSelectsItsElement(
        "attribute vec4 position;\nuniform vec4 a[4];\nuniform int i;\nvarying vec4 c;\n"
        "void main() { gl_Position = position; c = a[i]; }\n",
        "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n");
}

// A column of a uniform mat2 array chosen by a uniform index, compared
// with the column the host expects, at both fragment widths: the column's
// two components are read by one block read whose header offset is the
// scaled index plus the column, so each index selects its own matrix.
// Matrix k holds columns (k/4, 1/8) and ((k+1)/4, (k+2)/8).
TEST_F(GpuUniformDrawTest, AColumnOfAMatrixArrayIndexedByAUniformSelectsTheMatrix) {
    const char* fragment =
        "uniform mat2 m[3];\nuniform int i;\nuniform vec2 e;\n"
        "void main() { gl_FragColor = m[i][1] == e ? vec4(0.0, 1.0, 0.0, 1.0) "
        ": vec4(1.0, 0.0, 0.0, 1.0); }\n";
    const std::vector<std::array<float, 2>> corners(kLeftAndRight.begin(),
                                                    kLeftAndRight.begin() + 4);
    const std::set<Pixel> covered = Half(false);
    std::vector<float> values;
    for (int k = 0; k < 3; ++k)
        for (float v : {k / 4.0f, 1 / 8.0f, (k + 1) / 4.0f, (k + 2) / 8.0f}) values.push_back(v);
    const Rgba green = Encoded({0, 1, 0, 1});
    for (uint16_t family : kEveryFamily) {
        for (uint32_t width : {8u, 16u}) {
            SCOPED_TRACE("device " + std::to_string(family) + " SIMD" + std::to_string(width));
            ASSERT_NO_FATAL_FAILURE(Start(family, width));
            const GLuint program = Program(kPositionShader, fragment);
            auto location = [&](const char* name) {
                return Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name);
            };
            const GLint at = location("m"), index = location("i"), expected = location("e");
            ASSERT_GE(at, 0);
            ASSERT_GE(index, 0);
            ASSERT_GE(expected, 0);
            Gl<void(GLint, GLsizei, GLboolean, const GLfloat*)>("glUniformMatrix2fv", at, 3,
                                                                GLboolean{GL_FALSE}, values.data());
            ASSERT_NO_FATAL_FAILURE(Positions(corners));
            for (GLint k : {1, 2, 0}) {
                SCOPED_TRACE("index " + std::to_string(k));
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [&] {
                        Gl<void(GLint, GLint)>("glUniform1i", index, k);
                        Gl<void(GLint, GLfloat, GLfloat)>("glUniform2f", expected,
                                                          values[4 * k + 2], values[4 * k + 3]);
                        DrawQuad(0);
                    },
                    &before, &after));
                ExpectPixels(
                    before, after, covered, [&](int, int) { return green; }, 0);
            }
            CloseScreen();
        }
    }
}

// Built-in uniforms of the fixed-function state read by a fragment stage
// of a program drawn with lighting and every clip plane disabled, and no
// fixed-function program ever made: the light products (with the
// material's alpha) and the scene colour follow the light, material and
// light-model state (also after a change), and each clip plane reads its
// equation, enabled or not.
TEST_F(GpuUniformDrawTest, LightProductsAndClipPlanesFollowTheStateUnlit) {
    const Colour lightDiffuse = {0.5f, 0.75f, 1.0f, 0.5f}, lightSpecular = {1.0f, 0.5f, 0.25f, 1.0f};
    const Colour frontDiffuse = {0.75f, 0.5f, 0.25f, 1.0f}, backSpecular = {0.5f, 1.0f, 0.75f, 0.5f};
    const Colour emission = {0.125f, 0.25f, 0.0f, 1.0f}, ambient = {0.5f, 0.25f, 1.0f, 1.0f};
    const Colour modelAmbient = {0.25f, 0.5f, 0.75f, 1.0f};
    const Colour laterDiffuse = {0.25f, 1.0f, 0.5f, 0.75f};
    const GLdouble plane[4] = {0.25, 0.5, 0.75, 1.0};
    // A light's colour times a material's, with the material's alpha.
    const auto product = [](const Colour& light, const Colour& material) {
        return Colour{light[0] * material[0], light[1] * material[1], light[2] * material[2],
                      material[3]};
    };
    Colour scene = {0, 0, 0, 1.0f};
    for (int c = 0; c < 3; ++c) scene[c] = emission[c] + ambient[c] * modelAmbient[c];
    struct Case {
        const char* value;
        Colour expected, afterTheChange;
    };
    const Case cases[] = {
        {"gl_FrontLightProduct[3].diffuse", product(lightDiffuse, frontDiffuse),
         product(laterDiffuse, frontDiffuse)},
        {"gl_BackLightProduct[7].specular", product(lightSpecular, backSpecular),
         product(lightSpecular, backSpecular)},
        {"vec4(gl_FrontLightModelProduct.sceneColor.rgb, 1.0)", scene, scene},
        {"gl_ClipPlane[2]", {0.25f, 0.5f, 0.75f, 1.0f}, {0.25f, 0.5f, 0.75f, 1.0f}},
    };
    const char* vertex =
        "#version 120\nattribute vec2 position;\n"
        "void main() { gl_Position = vec4(position, 0.0, 1.0); }\n";
    for (const uint16_t family : {SIMK_ID_GEN9, SIMK_ID_GEN12}) {
        for (const Case& c : cases) {
            SCOPED_TRACE("device " + std::to_string(family) + ", " + c.value);
            ASSERT_NO_FATAL_FAILURE(Start(family, 16));
            using Lightfv = void(GLenum, GLenum, const GLfloat*);
            Gl<Lightfv>("glLightfv", GLenum{GL_LIGHT3}, GLenum{GL_DIFFUSE}, lightDiffuse.data());
            Gl<Lightfv>("glLightfv", GLenum{GL_LIGHT7}, GLenum{GL_SPECULAR}, lightSpecular.data());
            Gl<Lightfv>("glMaterialfv", GLenum{GL_FRONT}, GLenum{GL_DIFFUSE}, frontDiffuse.data());
            Gl<Lightfv>("glMaterialfv", GLenum{GL_BACK}, GLenum{GL_SPECULAR}, backSpecular.data());
            Gl<Lightfv>("glMaterialfv", GLenum{GL_FRONT}, GLenum{GL_EMISSION}, emission.data());
            Gl<Lightfv>("glMaterialfv", GLenum{GL_FRONT}, GLenum{GL_AMBIENT}, ambient.data());
            Gl<void(GLenum, const GLfloat*)>("glLightModelfv", GLenum{GL_LIGHT_MODEL_AMBIENT},
                                             modelAmbient.data());
            // The modelview is the identity: the eye-space plane is the one given.
            Gl<void(GLenum, const GLdouble*)>("glClipPlane", GLenum{GL_CLIP_PLANE2}, plane);
            const std::string fragment =
                std::string("#version 120\nvoid main() { gl_FragColor = ") + c.value + "; }\n";
            Program(vertex, fragment.c_str());
            ASSERT_NO_FATAL_FAILURE(Positions({{-1, -1}, {1, -1}, {1, 1}, {-1, 1}}));
            for (const bool changed : {false, true}) {
                if (changed)
                    Gl<Lightfv>("glLightfv", GLenum{GL_LIGHT3}, GLenum{GL_DIFFUSE},
                                laterDiffuse.data());
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter([] { DrawQuad(0); }, &before, &after));
                EXPECT_EQ(after.At(16, 16), Encoded(changed ? c.afterTheChange : c.expected))
                    << (changed ? "after the light changed" : "first draw");
            }
            ExpectBatchesEnded();
            CloseScreen();
        }
    }
}

}  // namespace
