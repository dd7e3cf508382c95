// Vertex, index, uniform and atomic counter buffers written again between draws of one
// batch, through the test loader and pelo7_dri.so on the simulated GPU:
// every draw reads the data the buffer held when the draw was made.
#include <cstring>
#include <functional>

#include "tests/sim/gpu_picture_fixture.h"

namespace {

using namespace gpu_picture;

// x from -1 to 0 and from 0 to 1: the left and the right half of the window.
constexpr float kLeftHalf[] = {-1, -1, 0, -1, 0, 1, -1, 1};
constexpr float kRightHalf[] = {0, -1, 1, -1, 1, 1, 0, 1};

// The ways of writing `size` bytes of `data` over the start of the buffer
// bound to `target` that GL orders after the draws made before them.
struct Update {
    const char* what;
    std::function<void(GLenum target, const void* data, size_t size)> write;
};

void MapAndCopy(void* at, const void* data, size_t size) {
    ASSERT_NE(at, nullptr);
    std::memcpy(at, data, size);
}

const Update kUpdates[] = {
    {"glBufferSubData",
     [](GLenum target, const void* data, size_t size) {
         Gl<void(GLenum, GLintptr, GLsizeiptr, const void*)>("glBufferSubData", target, GLintptr{0},
                                                             GLsizeiptr(size), data);
     }},
    {"glMapBuffer(GL_WRITE_ONLY)",
     [](GLenum target, const void* data, size_t size) {
         MapAndCopy(Gl<void*(GLenum, GLenum)>("glMapBuffer", target, GLenum{GL_WRITE_ONLY}), data,
                    size);
         Gl<GLboolean(GLenum)>("glUnmapBuffer", target);
     }},
    {"glMapBuffer(GL_READ_WRITE)",
     [](GLenum target, const void* data, size_t size) {
         MapAndCopy(Gl<void*(GLenum, GLenum)>("glMapBuffer", target, GLenum{GL_READ_WRITE}), data,
                    size);
         Gl<GLboolean(GLenum)>("glUnmapBuffer", target);
     }},
    {"glMapBufferRange(GL_MAP_WRITE_BIT)",
     [](GLenum target, const void* data, size_t size) {
         MapAndCopy(Gl<void*(GLenum, GLintptr, GLsizeiptr, GLbitfield)>(
                        "glMapBufferRange", target, GLintptr{0}, GLsizeiptr(size),
                        GLbitfield{GL_MAP_WRITE_BIT}),
                    data, size);
         Gl<GLboolean(GLenum)>("glUnmapBuffer", target);
     }},
    {"glMapBufferRange(GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT)",
     [](GLenum target, const void* data, size_t size) {
         MapAndCopy(Gl<void*(GLenum, GLintptr, GLsizeiptr, GLbitfield)>(
                        "glMapBufferRange", target, GLintptr{0}, GLsizeiptr(size),
                        GLbitfield{GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_RANGE_BIT}),
                    data, size);
         Gl<GLboolean(GLenum)>("glUnmapBuffer", target);
     }},
};

class BufferUpdateTest : public GpuPictureTest {
  protected:
    static GLuint NewBuffer(GLenum target, const void* data, size_t size) {
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", target, buffer);
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>("glBufferData", target, GLsizeiptr(size),
                                                          data, GLenum{GL_DYNAMIC_DRAW});
        return buffer;
    }
    // The quad's corners in a new vertex buffer, as attribute 0.
    static GLuint QuadAttribute(const float* corners, size_t size) {
        const GLuint buffer = NewBuffer(GL_ARRAY_BUFFER, corners, size);
        Gl<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
            "glVertexAttribPointer", 0u, 2, GLenum{GL_FLOAT}, GLboolean{GL_FALSE}, 0, nullptr);
        Gl<void(GLuint)>("glEnableVertexAttribArray", 0u);
        return buffer;
    }
    // A current program whose fragments take the colour of the uniform
    // block "Colour" at binding 1.
    void UseColourBlockProgram() {
        const GLuint program =
            Program("#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
                    "#version 140\nuniform Colour { vec4 colour; };\nout vec4 result;\n"
                    "void main() { result = colour; }\n");
        const GLuint block =
            Gl<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "Colour");
        Gl<void(GLuint, GLuint, GLuint)>("glUniformBlockBinding", program, block, 1u);
    }
    static void DrawQuad() {
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLE_FAN}, 0, 4);
    }
    // The window after everything drawn so far: the pixels of columns
    // [0, 16) hold `left`, those of [16, 32) hold `right`.
    void ExpectHalves(const Rgba& left, const Rgba& right) {
        Gl<void()>("glFinish");
        const std::vector<Rgba> window = ReadWindow();
        int wrong = 0;
        for (int row = 0; row < kSize; ++row) {
            for (int col = 0; col < kSize; ++col) {
                const Rgba want = col < kSize / 2 ? left : right;
                const Rgba got = window[size_t(row) * kSize + col];
                if (got != want && ++wrong <= 3) {
                    ADD_FAILURE() << "pixel " << col << ", " << row << ": " << got[0] << " "
                                  << got[1] << " " << got[2] << " " << got[3] << ", want "
                                  << want[0] << " " << want[1] << " " << want[2] << " " << want[3];
                }
            }
        }
        EXPECT_EQ(wrong, 0);
        ExpectBatchesEnded();
    }
};

constexpr Rgba kBlack = {0, 0, 0, 0};
constexpr Rgba kWhite = {255, 255, 255, 255};

// The first draw reads the left-half quad; the update that follows it in
// the same batch moves the vertices to the right half for the second draw.
TEST_F(BufferUpdateTest, VertexDataWrittenAfterADrawReachesOnlyLaterDraws) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
    for (const Update& update : kUpdates) {
        SCOPED_TRACE(update.what);
        ClearToBlack();
        // The vertex pointer is set while the buffer is still empty.
        GLuint buffer = 0;
        Gl<void(GLsizei, GLuint*)>("glGenBuffers", 1, &buffer);
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_ARRAY_BUFFER}, buffer);
        Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 2, GLenum{GL_FLOAT}, 0,
                                                      nullptr);
        Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
        Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
            "glBufferData", GLenum{GL_ARRAY_BUFFER}, GLsizeiptr(sizeof kLeftHalf),
            static_cast<const void*>(kLeftHalf), GLenum{GL_DYNAMIC_DRAW});
        DrawQuad();
        update.write(GL_ARRAY_BUFFER, kRightHalf, sizeof kRightHalf);
        DrawQuad();
        ExpectHalves(kWhite, kWhite);
        Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &buffer);
    }
}

// The same with the indices: the vertices hold both halves, the first draw
// indexes the left one and the rewritten indices the right one.
TEST_F(BufferUpdateTest, IndicesWrittenAfterADrawReachOnlyLaterDraws) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
    float both[16];
    std::memcpy(both, kLeftHalf, sizeof kLeftHalf);
    std::memcpy(both + 8, kRightHalf, sizeof kRightHalf);
    const GLuint vertices = NewBuffer(GL_ARRAY_BUFFER, both, sizeof both);
    Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 2, GLenum{GL_FLOAT}, 0,
                                                  nullptr);
    Gl<void(GLenum)>("glEnableClientState", GLenum{GL_VERTEX_ARRAY});
    const GLushort left[] = {0, 1, 2, 3};
    const GLushort right[] = {4, 5, 6, 7};
    for (const Update& update : kUpdates) {
        SCOPED_TRACE(update.what);
        ClearToBlack();
        const GLuint indices = NewBuffer(GL_ELEMENT_ARRAY_BUFFER, left, sizeof left);
        auto draw = [] {
            Gl<void(GLenum, GLsizei, GLenum, const void*)>(
                "glDrawElements", GLenum{GL_TRIANGLE_FAN}, 4, GLenum{GL_UNSIGNED_SHORT}, nullptr);
        };
        draw();
        update.write(GL_ELEMENT_ARRAY_BUFFER, right, sizeof right);
        draw();
        ExpectHalves(kWhite, kWhite);
        Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &indices);
    }
    Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &vertices);
}

// A uniform block's colour written between a draw of the left half and one
// of the right half: each half shows the colour of its own draw.
TEST_F(BufferUpdateTest, UniformsWrittenAfterADrawReachOnlyLaterDraws) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
    UseColourBlockProgram();
    const float red[] = {1, 0, 0, 1};
    const float blue[] = {0, 0, 1, 1};
    for (const Update& update : kUpdates) {
        SCOPED_TRACE(update.what);
        ClearToBlack();
        const GLuint colour = NewBuffer(GL_UNIFORM_BUFFER, red, sizeof red);
        Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_UNIFORM_BUFFER}, 1u, colour);
        const GLuint left = QuadAttribute(kLeftHalf, sizeof kLeftHalf);
        DrawQuad();
        Gl<void(GLenum, GLuint)>("glBindBuffer", GLenum{GL_UNIFORM_BUFFER}, colour);
        update.write(GL_UNIFORM_BUFFER, blue, sizeof blue);
        const GLuint right = QuadAttribute(kRightHalf, sizeof kRightHalf);
        DrawQuad();
        ExpectHalves({255, 0, 0, 255}, {0, 0, 255, 255});
        const GLuint buffers[] = {colour, left, right};
        Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 3, buffers);
    }
}

// Another buffer bound to the block's binding point between two draws:
// the second draw reads it, the first the buffer bound before.
TEST_F(BufferUpdateTest, ABufferBoundAfterADrawReachesOnlyLaterDraws) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
    UseColourBlockProgram();
    const float red[] = {1, 0, 0, 1};
    const float green[] = {0, 1, 0, 1};
    const struct {
        const char* what;
        bool range;
    } ways[] = {{"glBindBufferBase", false}, {"glBindBufferRange", true}};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.what);
        ClearToBlack();
        const GLuint first = NewBuffer(GL_UNIFORM_BUFFER, red, sizeof red);
        const GLuint second = NewBuffer(GL_UNIFORM_BUFFER, green, sizeof green);
        auto bind = [&](GLuint buffer) {
            if (way.range) {
                Gl<void(GLenum, GLuint, GLuint, GLintptr, GLsizeiptr)>(
                    "glBindBufferRange", GLenum{GL_UNIFORM_BUFFER}, 1u, buffer, GLintptr{0},
                    GLsizeiptr{sizeof red});
            } else {
                Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_UNIFORM_BUFFER}, 1u,
                                                 buffer);
            }
        };
        bind(first);
        const GLuint left = QuadAttribute(kLeftHalf, sizeof kLeftHalf);
        DrawQuad();
        bind(second);
        const GLuint right = QuadAttribute(kRightHalf, sizeof kRightHalf);
        DrawQuad();
        ExpectHalves({255, 0, 0, 255}, {0, 255, 0, 255});
        const GLuint buffers[] = {first, second, left, right};
        Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 4, buffers);
    }
}

// An atomic counter buffer given new data by glBufferData between two
// draws that read the counter: each draw reads the value it was made with
// (the new data may take new storage).
TEST_F(BufferUpdateTest, CounterDataRespecifiedAfterADrawReachesOnlyLaterDraws) {
    ASSERT_NO_FATAL_FAILURE(Start(SIMK_ID_GEN9, 16));
    Program("#version 140\nin vec4 position;\nvoid main() { gl_Position = position; }\n",
            "#version 140\n#extension GL_ARB_shader_atomic_counters : require\n"
            "layout(binding = 0) uniform atomic_uint counter;\nout vec4 result;\n"
            "void main() { result = vec4(float(atomicCounter(counter)) / 255.0, 0, 0, 1); }\n");
    const GLuint first = 51, second = 204;
    const GLuint counter = NewBuffer(GL_ATOMIC_COUNTER_BUFFER, &first, sizeof first);
    Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", GLenum{GL_ATOMIC_COUNTER_BUFFER}, 0u,
                                     counter);
    ClearToBlack();
    const GLuint left = QuadAttribute(kLeftHalf, sizeof kLeftHalf);
    DrawQuad();
    Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
        "glBufferData", GLenum{GL_ATOMIC_COUNTER_BUFFER}, GLsizeiptr{sizeof second},
        static_cast<const void*>(&second), GLenum{GL_DYNAMIC_DRAW});
    const GLuint right = QuadAttribute(kRightHalf, sizeof kRightHalf);
    DrawQuad();
    ExpectHalves({51, 0, 0, 255}, {204, 0, 0, 255});
    const GLuint buffers[] = {counter, left, right};
    Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 3, buffers);
}

}  // namespace
