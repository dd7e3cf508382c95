// Indirect draws on a simulated device: argument and bounds checks, the GPU
// path for buffer-object arrays and the CPU path that reads the commands.
#include "gl/draw/indirect_draw.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gl/core/buffer_entry_points.h"
#include "gl/core/gl_error.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/vertex_array_entries.h"
#include "tests/gl/core/draw_context_fixture.h"

namespace {

class IndirectDrawTest : public DrawContextTest {
  protected:
    GLuint Buffer(GLenum target, const void* data, GLsizeiptr size) {
        GLuint name = 0;
        gl::glGenBuffers(1, &name);
        gl::glBindBuffer(target, name);
        gl::glBufferData(target, size, data, GL_STATIC_DRAW);
        return name;
    }
    // Primitives drawn through the indirect-parameter registers.
    size_t IndirectPrimitives() {
        size_t n = 0;
        for (const BatchCommand& c : DecodeBatch(Words()).commands) {
            if (std::string(c.name) == "primitive" && c.Field(0, 10, 1) != 0) ++n;
        }
        return n;
    }
    GLenum Error() { return gl::glGetError(); }
};

TEST_F(IndirectDrawTest, ArgumentAndBoundsChecks) {
    const uint32_t commands[8] = {3, 1, 0, 0, 3, 1, 0, 0};
    Buffer(GL_DRAW_INDIRECT_BUFFER, commands, sizeof(commands));
    gl::glMultiDrawArraysIndirect(GL_TRIANGLES, nullptr, -1, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glMultiDrawArraysIndirect(GL_TRIANGLES, nullptr, 1, 6);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // An offset that is not a multiple of 4 is an invalid value.
    gl::glDrawArraysIndirect(GL_TRIANGLES, reinterpret_cast<const void*>(2));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glMultiDrawArraysIndirect(GL_TRIANGLES, reinterpret_cast<const void*>(1), 1, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    MarkBatch();
    gl::glMultiDrawArraysIndirect(GL_TRIANGLES, nullptr, 3, 16);  // third passes the end
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(IndirectPrimitives(), 0u);
    gl::glMultiDrawArraysIndirect(GL_TRIANGLES, nullptr, 2, 16);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(IndirectPrimitives(), 2u);  // read by the GPU
    // A huge offset cannot wrap the bound check.
    gl::glDrawArraysIndirect(GL_TRIANGLES, reinterpret_cast<const void*>(~uintptr_t{15}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(IndirectDrawTest, ClientArraysReadTheCommandsOnTheCpu) {
    float positions[16][2] = {};
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    const uint32_t commands[4] = {6, 1, 5, 0};
    Buffer(GL_DRAW_INDIRECT_BUFFER, commands, sizeof(commands));
    MarkBatch();
    gl::glDrawArraysIndirect(GL_TRIANGLES, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<DecodedPrimitive> drawn = Primitives();
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(drawn[0].count, 6u);
    EXPECT_EQ(context_->draw.record.minIndex, 5u);
    EXPECT_EQ(context_->draw.record.skipStateEmission, 0);
    EXPECT_EQ(context_->draw.record.baseInstance, 0u);
}

TEST_F(IndirectDrawTest, ClientMemoryWithoutABuffer) {
    float positions[16][2] = {};
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    const uint32_t commands[4] = {3, 1, 2, 0};
    MarkBatch();
    gl::glDrawArraysIndirect(GL_TRIANGLES, nullptr);  // nothing to read
    EXPECT_TRUE(Primitives().empty());
    gl::glDrawArraysIndirect(GL_TRIANGLES, commands);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(Primitives().size(), 1u);
    // A core context has no client commands.
    context_->request.deprecatedRemoved = 1;
    gl::glDrawArraysIndirect(GL_TRIANGLES, commands);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    context_->request.deprecatedRemoved = 0;
}

TEST_F(IndirectDrawTest, ElementsNeedAnElementBuffer) {
    const uint32_t commands[5] = {3, 1, 3, 0, 0};
    Buffer(GL_DRAW_INDIRECT_BUFFER, commands, sizeof(commands));
    gl::glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    const uint32_t indices[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    Buffer(GL_ELEMENT_ARRAY_BUFFER, indices, sizeof(indices));
    gl::glDrawElementsIndirect(GL_TRIANGLES, GL_FLOAT, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, reinterpret_cast<const void*>(2));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // Client arrays: the command is read on the CPU; firstIndex 3 of 32-bit
    // indices starts at byte 12.
    float positions[16][2] = {};
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    MarkBatch();
    gl::glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(context_->draw.record.indexOffset, 12u);
    EXPECT_EQ(Primitives().size(), 1u);
    // Buffer-object arrays: the GPU reads the command.
    gl::glDisableClientState(GL_VERTEX_ARRAY);
    MarkBatch();
    gl::glDrawElementsIndirect(GL_TRIANGLES, GL_UNSIGNED_INT, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(IndirectPrimitives(), 1u);
}

}  // namespace
