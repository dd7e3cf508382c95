// Packed 2_10_10_10 vertex arrays read by a GLSL vertex shader, through the
// test loader and pelo7_dri.so on the simulated GPU of every family: each
// field reaches the shader as GL converts it, the integer value itself
// without normalisation, c / (2^b - 1) or max(c / (2^(b-1) - 1), -1) with it.
#include <cmath>
#include <string>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

const std::vector<std::array<float, 2>> kQuad = {{-1, -1}, {1, -1}, {1, 1}, {-1, 1}};

const char* const kVertex =
    "#version 130\nin vec4 position;\nin vec4 fields;\nuniform vec4 scale, bias;\n"
    "out vec4 c;\nvoid main() { c = fields * scale + bias; gl_Position = position; }\n";
const char* const kFragment = "#version 130\nin vec4 c;\nvoid main() { gl_FragColor = c; }\n";

// The fields x, y, z (10 bits) and w (2 bits) in one word, low bits first.
uint32_t Pack(const std::array<int, 4>& f) {
    return (uint32_t(f[0]) & 0x3FF) | (uint32_t(f[1]) & 0x3FF) << 10 |
           (uint32_t(f[2]) & 0x3FF) << 20 | (uint32_t(f[3]) & 3) << 30;
}

// The attribute value GL gives field c of `bits` bits.
double Converted(int c, int bits, bool isSigned, bool normalized) {
    if (!normalized) return c;
    if (!isSigned) return c / double((1 << bits) - 1);
    return std::max(c / double((1 << (bits - 1)) - 1), -1.0);
}

class PackedAttributeTest : public GpuPictureTest {
  protected:
    // `words` in a new buffer as the enabled four-component array `index`.
    static void PackedArray(GLuint index, const std::vector<uint32_t>& words, GLenum type,
                            GLboolean normalized) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr(4 * words.size()),
            static_cast<const void*>(words.data()), GLenum{GL_STATIC_DRAW});
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", index, 4, type, normalized, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", index);
    }
};

TEST_F(PackedAttributeTest, PackedFieldsReachTheShaderAsGlConvertsThem) {
    struct Case {
        const char* name;
        GLenum type;
        GLboolean normalized;
        std::array<int, 4> fields;
        std::array<float, 4> scale, bias;
    };
    const float k = 1.0f / 1024.0f;
    const Case cases[] = {
        {"unsigned",
         GL_UNSIGNED_INT_2_10_10_10_REV,
         GL_FALSE,
         {100, 512, 1023, 3},
         {1 / 1023.0f, 1 / 1023.0f, 1 / 1023.0f, 1 / 3.0f},
         {0, 0, 0, 0}},
        {"signed",
         GL_INT_2_10_10_10_REV,
         GL_FALSE,
         {-100, 200, -511, -1},
         {k, k, k, 0.25f},
         {0.5f, 0.5f, 0.5f, 0.5f}},
        {"unsigned, normalised",
         GL_UNSIGNED_INT_2_10_10_10_REV,
         GL_TRUE,
         {100, 512, 1023, 3},
         {1, 1, 1, 1},
         {0, 0, 0, 0}},
        {"signed, normalised",
         GL_INT_2_10_10_10_REV,
         GL_TRUE,
         {-100, 200, -512, -1},
         {0.5f, 0.5f, 0.5f, 0.5f},
         {0.5f, 0.5f, 0.5f, 0.5f}},
    };
    for (uint16_t family : kEveryFamily) {
        for (const Case& c : cases) {
            for (bool packedPositions : {false, true}) {
                SCOPED_TRACE(std::string("device ") + std::to_string(family) + ", " + c.name +
                             (packedPositions ? ", signed packed positions" : ""));
                ASSERT_NO_FATAL_FAILURE(Start(family, 16));
                const GLuint program = Program(kVertex, kFragment);
                if (packedPositions) {
                    // The corners as signed fields, w 1.
                    std::vector<uint32_t> corners;
                    for (const auto& v : kQuad)
                        corners.push_back(Pack({int(v[0]), int(v[1]), 0, 1}));
                    PackedArray(0u, corners, GL_INT_2_10_10_10_REV, GL_FALSE);
                } else {
                    ASSERT_NO_FATAL_FAILURE(Positions(kQuad));
                }
                const bool isSigned = c.type == GL_INT_2_10_10_10_REV;
                const std::vector<uint32_t> words(kQuad.size(), Pack(c.fields));
                const GLint packed =
                    Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "fields");
                ASSERT_GE(packed, 1);
                PackedArray(GLuint(packed), words, c.type, c.normalized);
                for (const auto& [name, v] :
                     {std::pair{"scale", c.scale}, std::pair{"bias", c.bias}})
                    Gl<void(GLint, GLsizei, const GLfloat*)>(
                        "glUniform4fv",
                        Gl<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name), 1,
                        v.data());
                Rgba want{};
                for (int i = 0; i < 4; ++i) {
                    const double value =
                        Converted(c.fields[i], i < 3 ? 10 : 2, isSigned, c.normalized != GL_FALSE);
                    want[i] = Unorm8(value * c.scale[i] + c.bias[i]);
                }
                Picture picture;
                ASSERT_NO_FATAL_FAILURE(Drawn(
                    [] {
                        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0,
                                                         4);
                    },
                    &picture));
                int wrong = 0;
                for (int row = 0; row < kSize; ++row)
                    for (int col = 0; col < kSize; ++col) {
                        const Rgba got = picture.At(col, row);
                        bool near = true;
                        for (int i = 0; i < 4; ++i) near = near && std::abs(got[i] - want[i]) <= 1;
                        if (!near && ++wrong <= 2)
                            ADD_FAILURE()
                                << "pixel " << col << ", " << row << ": " << got[0] << " " << got[1]
                                << " " << got[2] << " " << got[3] << ", want " << want[0] << " "
                                << want[1] << " " << want[2] << " " << want[3];
                    }
                EXPECT_EQ(wrong, 0);
                ExpectBatchesEnded();
                CloseScreen();
            }
        }
    }
}

}  // namespace
