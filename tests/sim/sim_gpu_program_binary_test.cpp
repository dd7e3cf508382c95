// Programs loaded with glProgramBinary draw as the program they were saved
// from, on the simulated GPU through the test loader.
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

class GpuProgramBinaryTest : public GpuPictureTest {};

// Point sprites of size 8 drawn by loaded programs that read the point
// coordinates: gl_PointCoord, and gl_TexCoord[1] of a unit with
// GL_COORD_REPLACE (set 0 keeps the vertex's value). Each covered pixel
// holds its point coordinates by GL's rule for either origin, within one
// unit of the encoding. A loaded kernel that lost its inputs' texture sets
// would read other values.
TEST_F(GpuProgramBinaryTest, LoadedProgramsReadTheirPointCoordinates) {
    constexpr double kX = 12, kY = 17, kSide = 8;  // GL window coordinates
    struct Case {
        const char* vertex;
        const char* fragment;
        bool replace;
    };
    const Case cases[] = {
        {"#version 120\nattribute vec4 position;\nvoid main() { gl_Position = position; }\n",
         "#version 120\nvoid main() { gl_FragColor = vec4(gl_PointCoord, 0.0, 1.0); }\n", false},
        {"#version 120\nattribute vec4 position;\nvoid main() {\n  gl_Position = position;\n"
         "  gl_TexCoord[0] = vec4(0.6, 0.1, 0.0, 1.0);\n"
         "  gl_TexCoord[1] = vec4(0.3, 0.9, 0.0, 1.0);\n}\n",
         "#version 120\n"
         "void main() { gl_FragColor = vec4(gl_TexCoord[1].xy, gl_TexCoord[0].xy); }\n",
         true},
    };
    for (const Case& c : cases) {
        for (uint16_t family : kEveryFamily) {
            for (GLint origin : {GL_UPPER_LEFT, GL_LOWER_LEFT}) {
                SCOPED_TRACE(std::string(c.replace ? "texture set" : "point coordinate") +
                             ", origin " + std::to_string(origin) + " on device " +
                             std::to_string(family));
                ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                const GLuint program = Program(c.vertex, c.fragment);
                ASSERT_NO_FATAL_FAILURE(UseLoadedCopy(program));
                Gl<void(GLenum)>("glEnable", GLenum{GL_POINT_SPRITE});
                if (c.replace) {
                    Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE1});
                    Gl<void(GLenum, GLenum, GLint)>("glTexEnvi", GLenum{GL_POINT_SPRITE},
                                                    GLenum{GL_COORD_REPLACE}, GLint{GL_TRUE});
                    Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
                }
                Gl<void(GLenum, GLint)>("glPointParameteri",
                                        GLenum{GL_POINT_SPRITE_COORD_ORIGIN}, origin);
                Gl<void(GLfloat)>("glPointSize", float(kSide));
                ASSERT_NO_FATAL_FAILURE(Positions({{Ndc(kX), Ndc(kY)}}));
                Picture before, after;
                ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
                    [] {
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_POINTS}, 0, 1);
                    },
                    &before, &after));
                const std::set<Pixel> covered = reference_raster::CoverPoint(
                    {Ndc(kX), Ndc(kY), 0, 1}, kSide, kWindow, kSize, kSize, true);
                ASSERT_EQ(covered.size(), 64u);
                ExpectPixels(
                    before, after, covered,
                    [&](int col, int row) {
                        const auto [s, t] =
                            PointSpriteCoordinates(col, row, kX, kY, kSide, origin);
                        if (c.replace) return Rgba{Unorm8(s), Unorm8(t), Unorm8(0.6), Unorm8(0.1)};
                        return Rgba{Unorm8(s), Unorm8(t), 0, 255};
                    },
                    1);
                CloseScreen();
            }
        }
    }
}

// Loaded programs that read built-in vertex attributes, whose locations
// are their kinds and may lie past the 16 generic ones (gl_Color's is 18):
// the binary loads, and the triangle drawn from the attribute's array holds
// its value. A load that refused such a slot location failed the link of
// the copy.
TEST_F(GpuProgramBinaryTest, LoadedProgramsReadBuiltinVertexAttributes) {
    struct Case {
        const char* name;
        const char* vertex;
        const char* fragment;
        GLenum array;
    };
    const Case cases[] = {
        {"gl_Color",
         "#version 120\nattribute vec4 position;\n"
         "void main() { gl_Position = position; gl_FrontColor = gl_Color; }\n",
         "#version 120\nvoid main() { gl_FragColor = gl_Color; }\n", GL_COLOR_ARRAY},
        {"gl_MultiTexCoord0",
         "#version 120\nattribute vec4 position;\n"
         "void main() { gl_Position = position; gl_TexCoord[0] = gl_MultiTexCoord0; }\n",
         "#version 120\nvoid main() { gl_FragColor = gl_TexCoord[0]; }\n", GL_TEXTURE_COORD_ARRAY},
    };
    const std::vector<std::array<float, 2>> triangle = {
        {-0.8f, -0.7f}, {0.9f, -0.4f}, {0.1f, 0.8f}};
    // The same value at every vertex: the fragments hold it exactly.
    const float value[4] = {0.2f, 0.4f, 0.6f, 0.8f};
    const std::vector<float> values = {value[0], value[1], value[2], value[3], value[0], value[1],
                                       value[2], value[3], value[0], value[1], value[2], value[3]};
    const Rgba want = {Unorm8(value[0]), Unorm8(value[1]), Unorm8(value[2]), Unorm8(value[3])};
    for (const Case& c : cases) {
        for (uint16_t family : kEveryFamily) {
            SCOPED_TRACE(std::string(c.name) + " on device " + std::to_string(family));
            ASSERT_NO_FATAL_FAILURE(Start(family, 0));
            const GLuint program = Program(c.vertex, c.fragment);
            ASSERT_NO_FATAL_FAILURE(UseLoadedCopy(program));
            ASSERT_NO_FATAL_FAILURE(Positions(triangle));
            Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, 0u);
            if (c.array == GL_COLOR_ARRAY) {
                Gl<void(GLint, GLenum, GLsizei, const void*)>("glColorPointer", 4, GLenum{GL_FLOAT},
                                                              0, values.data());
            } else {
                Gl<void(GLint, GLenum, GLsizei, const void*)>("glTexCoordPointer", 4,
                                                              GLenum{GL_FLOAT}, 0, values.data());
            }
            Gl<void(GLenum)>("glEnableClientState", c.array);
            ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(triangle, want, 1));
            CloseScreen();
        }
    }
}

// A fragment stage that reads more texture-coordinate sets than the vertex
// stage writes moves its later inputs up past the added sets: the loaded
// copy keeps that move and reads the inputs after them from the vertex
// stage's registers (the colour's and the user varying's), not from a set the
// vertex stage does not write (which reads 0).
TEST_F(GpuProgramBinaryTest, LoadedProgramsKeepTheirTextureCoordinateMove) {
    const char* vertex =
        "#version 120\nattribute vec4 position;\nvarying vec4 v;\n"
        "void main() { gl_Position = position; gl_TexCoord[0] = vec4(0.25, 0.0, 0.0, 0.0);\n"
        "  gl_FrontColor = vec4(0.0, 0.5, 0.0, 0.0); v = vec4(0.0, 0.0, 0.75, 1.0); }\n";
    const char* fragment =
        "#version 120\nvarying vec4 v;\n"
        "void main() { gl_FragColor = vec4(gl_TexCoord[0].x + gl_TexCoord[2].x, gl_Color.y,\n"
        "  v.zw); }\n";
    const std::vector<std::array<float, 2>> triangle = {
        {-0.8f, -0.7f}, {0.9f, -0.4f}, {0.1f, 0.8f}};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        const GLuint program = Program(vertex, fragment);
        ASSERT_NO_FATAL_FAILURE(UseLoadedCopy(program));
        ASSERT_NO_FATAL_FAILURE(Positions(triangle));
        ASSERT_NO_FATAL_FAILURE(
            ExpectTriangleDrawn(triangle, {Unorm8(0.25), Unorm8(0.5), Unorm8(0.75), 255}, 1));
        CloseScreen();
    }
}

// Of a sampler array of arrays read at one element, only that element
// counts in the draw's unit check: the loaded copy's unread elements, left
// on unit 0 beside a 3D sampler there, do not conflict with it, and the
// draw samples both textures. A copy that counted every element refused
// the draw with GL_INVALID_OPERATION.
TEST_F(GpuProgramBinaryTest, LoadedProgramsCountOnlyTheSamplerElementsTheyRead) {
    const char* vertex =
        "#version 120\nattribute vec4 position;\nvoid main() { gl_Position = position; }\n";
    const char* fragment =
        "#version 120\n#extension GL_ARB_arrays_of_arrays : require\n"
        "uniform sampler2D a[2][2];\nuniform sampler3D b;\n"
        "void main() { gl_FragColor = texture2D(a[1][1], vec2(0.5)) +\n"
        "  texture3D(b, vec3(0.5)); }\n";
    const std::vector<std::array<float, 2>> triangle = {
        {-0.8f, -0.7f}, {0.9f, -0.4f}, {0.1f, 0.8f}};
    const std::vector<uint8_t> red = {200, 0, 0, 0}, green = {0, 100, 0, 255};
    for (uint16_t family : kEveryFamily) {
        SCOPED_TRACE("device " + std::to_string(family));
        ASSERT_NO_FATAL_FAILURE(Start(family, 0));
        const GLuint program = Program(vertex, fragment);
        ASSERT_NO_FATAL_FAILURE(UseLoadedCopy(program));
        GLuint textures[2] = {};
        Gl<void(GLsizei, GLuint*)>("glGenTextures", GLsizei{2}, textures);
        for (GLuint unit : {0u, 1u}) {
            const GLenum target = unit == 0 ? GL_TEXTURE_3D : GL_TEXTURE_2D;
            Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0 + unit});
            Gl<void(GLenum, GLuint)>("glBindTexture", target, textures[unit]);
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target,
                                            GLenum{GL_TEXTURE_MIN_FILTER}, GLint{GL_NEAREST});
            Gl<void(GLenum, GLenum, GLint)>("glTexParameteri", target,
                                            GLenum{GL_TEXTURE_MAG_FILTER}, GLint{GL_NEAREST});
            if (unit == 0) {
                UploadLayers(target, 1, 1, green);
            } else {
                Gl<void(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum,
                        const void*)>("glTexImage2D", target, 0, GLint{GL_RGBA8}, 1, 1, 0,
                                      GLenum{GL_RGBA}, GLenum{GL_UNSIGNED_BYTE}, red.data());
            }
        }
        Gl<void(GLenum)>("glActiveTexture", GLenum{GL_TEXTURE0});
        GLint copy = 0;
        Gl<void(GLenum, GLint*)>("glGetIntegerv", GLenum{GL_CURRENT_PROGRAM}, &copy);
        const GLint at = Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", GLuint(copy),
                                                         "a[1][1]");
        ASSERT_GE(at, 0);
        Gl<void(GLint, GLint)>("glUniform1i", at, 1);
        ASSERT_NO_FATAL_FAILURE(Positions(triangle));
        ASSERT_NO_FATAL_FAILURE(ExpectTriangleDrawn(triangle, {200, 100, 0, 255}, 1));
        EXPECT_EQ(Gl<GLenum()>("glGetError"), GLenum{GL_NO_ERROR});
        CloseScreen();
    }
}

}  // namespace
