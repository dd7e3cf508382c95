// Instanced draws with a base instance on the simulated GPU, through the
// test loader and pelo7_dri.so: a per-instance colour attribute is read
// from element base instance + instance / divisor, as GL defines it.
#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

using GpuInstancesTest = GpuPictureTest;

TEST_F(GpuInstancesTest, PerInstanceAttributesStartAtTheBaseInstance) {
    const std::vector<std::array<float, 2>> corners = {
        {Ndc(3.5), Ndc(2.5)}, {Ndc(28.5), Ndc(4.5)}, {Ndc(14.5), Ndc(29.5)}};
    const float colours[4][4] = {
        {1, 0, 0, 1}, {0, 1, 0, 1}, {0.2f, 0.4f, 0.8f, 1}, {1, 1, 0.2f, 1}};
    for (GLuint base : {0u, 2u, 3u}) {
        SCOPED_TRACE("base instance " + std::to_string(base));
        ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 8));
        const GLuint program = Program(
            "attribute vec4 position;\nattribute vec4 colour;\nvarying vec4 c;\n"
            "void main() { c = colour; gl_Position = position; }\n",
            "varying vec4 c;\nvoid main() { gl_FragColor = c; }\n");
        ASSERT_NO_FATAL_FAILURE(Positions(corners));
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", GLenum{GL_ARRAY_BUFFER},
                                                          GLsizeiptr(sizeof colours), colours,
                                                          GLenum{GL_STATIC_DRAW});
        const GLint colour =
            Gl<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "colour");
        ASSERT_GE(colour, 1);
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", GLuint(colour), 4, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0,
            nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", GLuint(colour));
        Gl<void(GLuint, GLuint)>("glVertexAttribDivisor", GLuint(colour), 1u);
        Picture before, after;
        ASSERT_NO_FATAL_FAILURE(BeforeAndAfter(
            [&] {
                Gl<void(GLenum, GLint, GLsizei, GLsizei, GLuint)>(
                    "glDrawArraysInstancedBaseInstance", GLenum{GL_TRIANGLES}, 0, 3, 1, base);
            },
            &before, &after));
        // The base instance reaches the primitive command as its start
        // instance (dword 5).
        const simk_batch* b = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        const DecodedBatch batch = DecodeBatch(b->bytes, b->batch_len);
        const BatchCommand* primitive = batch.Find("primitive");
        ASSERT_NE(primitive, nullptr);
        EXPECT_EQ(primitive->Field(5, 0, 32), base);
        const Rgba want{Unorm8(colours[base][0]), Unorm8(colours[base][1]),
                        Unorm8(colours[base][2]), Unorm8(colours[base][3])};
        ExpectPixels(
            before, after, Cover(GL_TRIANGLES, corners), [&](int, int) { return want; }, 0);
        CloseScreen();
    }
}

}  // namespace
