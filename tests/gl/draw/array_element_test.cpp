// glArrayElement: every enabled array's element through the dispatch
// table's entries, BGRA colours reordered, instanced arrays at their first
// element, the widened generic forms and the restart index.
#include "gl/draw/array_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <vector>

#include "gl/core/gl_error.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "tests/hw/hw_fixture.h"

namespace {

class ArrayElementTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    std::vector<float> Element(uint32_t slot, uint32_t vertex, int floats) {
        const uint8_t* at = ImmediateElement(context_, slot, vertex);
        std::vector<float> out(floats);
        if (at != nullptr) std::memcpy(out.data(), at, 4 * floats);
        return out;
    }
    std::vector<float> Current(uint32_t slot, int floats) {
        std::vector<float> out(floats);
        std::memcpy(out.data(), context_->bufferState.currentValues[slot], 4 * floats);
        return out;
    }
    uint32_t Vertices() const { return context_->bufferState.immediateVertexCount; }
};

TEST_F(ArrayElementTest, EveryEnabledArrayThenThePosition) {
    const float positions[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    const uint8_t bgra[3][4] = {{0, 0, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}};
    const float texcoords[3][2] = {{0.5f, 0.25f}, {0.75f, 1}, {0, 0}};
    const uint32_t generic[3][2] = {{0, 0}, {4294967295u, 0}, {0, 0}};
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, bgra);
    gl::glEnableClientState(GL_COLOR_ARRAY);
    gl::glClientActiveTexture(GL_TEXTURE3);
    gl::glTexCoordPointer(2, GL_FLOAT, 0, texcoords);
    gl::glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    gl::glVertexAttribPointer(5, 2, GL_UNSIGNED_INT, GL_TRUE, 0, generic);
    gl::glEnableVertexAttribArray(5);
    gl::glBegin(GL_POINTS);
    gl::glArrayElement(1);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Vertices(), 1u);
    EXPECT_EQ(Element(kSlotPosition, 0, 2), (std::vector<float>{3, 4}));
    // B, G, R, A in memory: the colour is red.
    EXPECT_EQ(Element(kSlotColor, 0, 4), (std::vector<float>{0, 0, 1, 1}));
    EXPECT_EQ(Element(kSlotTexCoord0 + 3, 0, 2), (std::vector<float>{0.75f, 1}));
    // Normalised (x, y, 0, max) through the four-component entry.
    EXPECT_EQ(Current(5, 4), (std::vector<float>{1, 0, 0, 1}));
    gl::glEnd();
}

TEST_F(ArrayElementTest, InstancedArraysGiveTheirFirstElement) {
    const float positions[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    const float colours[3][4] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glColorPointer(4, GL_FLOAT, 0, colours);
    gl::glEnableClientState(GL_COLOR_ARRAY);
    context_->bufferState.currentVertexArray->arrays[kSlotColor].divisor = 1;
    gl::glBegin(GL_POINTS);
    gl::glArrayElement(2);
    EXPECT_EQ(Element(kSlotPosition, 0, 2), (std::vector<float>{5, 6}));
    EXPECT_EQ(Element(kSlotColor, 0, 4), (std::vector<float>{1, 0, 0, 1}));
    gl::glEnd();
}

TEST_F(ArrayElementTest, PositionWinsOverGenericZero) {
    const float positions[2][2] = {{1, 2}, {3, 4}};
    const float generic[2][2] = {{7, 8}, {9, 10}};
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, generic);
    gl::glEnableVertexAttribArray(0);
    gl::glBegin(GL_POINTS);
    gl::glArrayElement(1);
    EXPECT_EQ(Vertices(), 1u);
    EXPECT_EQ(Element(kSlotPosition, 0, 2), (std::vector<float>{3, 4}));
    gl::glEnd();
}

TEST_F(ArrayElementTest, TheRestartIndexRestartsThePrimitive) {
    const float positions[8][2] = {};
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    context_->draw.restart.enables = kRestartEnabled;
    context_->draw.restart.hardwareIndex = 5;
    gl::glBegin(GL_LINE_STRIP);
    gl::glArrayElement(0);
    gl::glArrayElement(1);
    gl::glArrayElement(5);  // no vertex: a new strip starts
    EXPECT_EQ(Vertices(), 2u);
    gl::glArrayElement(2);
    gl::glArrayElement(3);
    gl::glEnd();
    EXPECT_EQ(context_->immediate.listWrite - context_->immediate.listBase, 2);
    context_->draw.restart.enables = 0;
}

}  // namespace
