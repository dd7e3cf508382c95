// glArrayElement: every enabled array's element through the dispatch
// table's entries, BGRA colours reordered, instanced arrays at their first
// element, the widened generic forms, the packed forms (with their type and
// a generic slot's normalisation) and the restart index.
#include "gl/draw/array_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#include "gl/core/gl_error.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/state_queries.h"
#include "gl/state/texture_env.h"
#include "gl/state/vertex_buffer_queries.h"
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

// A pointer call of size 4 after one of GL_BGRA (same type and stride) reads
// the components in order again, and GL_BGRA after 4 swaps them again: the
// colour array and a generic one alike.
TEST_F(ArrayElementTest, BgraAndFourComponentPointersReplaceEachOther) {
    const uint8_t colour[4] = {255, 0, 0, 255};
    const std::vector<float> inOrder = {1, 0, 0, 1}, swapped = {0, 0, 1, 1};
    struct Step {
        GLint size;
        const std::vector<float>* want;
    };
    const Step steps[] = {{GL_BGRA, &swapped}, {4, &inOrder}, {GL_BGRA, &swapped}, {4, &inOrder}};
    gl::glEnableClientState(GL_COLOR_ARRAY);
    gl::glEnableVertexAttribArray(5);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.size == GL_BGRA ? "GL_BGRA" : "4");
        gl::glColorPointer(step.size, GL_UNSIGNED_BYTE, 0, colour);
        gl::glVertexAttribPointer(5, step.size, GL_UNSIGNED_BYTE, GL_TRUE, 0, colour);
        gl::glBegin(GL_POINTS);
        gl::glArrayElement(0);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Element(kSlotColor, 0, 4), *step.want);
        EXPECT_EQ(Current(5, 4), *step.want);
        gl::glEnd();
    }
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

// A client array that never got a pointer (the default, or after a
// pointer call with a bad type) has no elements: its slot submits nothing,
// where its element would be read from the zero page.
TEST_F(ArrayElementTest, AClientArrayWithoutAPointerSubmitsNothing) {
    const float positions[5][2] = {{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}};
    const float colour[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    std::memcpy(context_->bufferState.currentValues[kSlotColor], colour, sizeof colour);
    gl::glColorPointer(4, GL_NEAREST, 0, positions);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glEnableClientState(GL_COLOR_ARRAY);
    gl::glVertexPointer(2, GL_FLOAT, 0, positions);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glBegin(GL_POINTS);
    gl::glArrayElement(4);
    EXPECT_EQ(Vertices(), 1u);
    EXPECT_EQ(Element(kSlotPosition, 0, 2), (std::vector<float>{9, 10}));
    EXPECT_EQ(Current(kSlotColor, 4), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    gl::glEnd();
    // The position array pointing nowhere, and generic array 0 of a null
    // client pointer: no vertex.
    gl::glVertexPointer(2, GL_NEAREST, 0, positions);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glVertexPointer(2, GL_FLOAT, 0, nullptr);
    gl::glNormalPointer(GL_FLOAT, 0, nullptr);
    gl::glEnableClientState(GL_NORMAL_ARRAY);
    gl::glBegin(GL_POINTS);
    gl::glArrayElement(4);
    EXPECT_EQ(Vertices(), 0u);
    gl::glEnd();
    gl::glDisableClientState(GL_VERTEX_ARRAY);
    gl::glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    gl::glEnableVertexAttribArray(0);
    gl::glBegin(GL_POINTS);
    gl::glArrayElement(4);
    EXPECT_EQ(Vertices(), 0u);
    gl::glEnd();
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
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

// 2_10_10_10 words, x in the low bits.
constexpr uint32_t Pack(uint32_t x, uint32_t y, uint32_t z, uint32_t w) {
    return (x & 0x3FF) | (y & 0x3FF) << 10 | (z & 0x3FF) << 20 | (w & 3) << 30;
}

std::vector<float> GetFloats(GLenum pname, int count) {
    std::vector<float> out(16, -99.0f);
    gl::glGetFloatv(pname, out.data());
    out.resize(count);
    return out;
}

std::vector<float> GenericCurrent(GLuint index) {
    std::vector<float> out(4, -99.0f);
    gl::glGetVertexAttribfv(index, GL_CURRENT_VERTEX_ATTRIB, out.data());
    return out;
}

// Element 1 of one array through glArrayElement outside glBegin/glEnd sets
// the current value GL reports: each component type reaches its own entry,
// the texture coordinate entries on the client-active unit, the packed ones
// with their type (unnormalised for texture coordinates and unnormalised
// generic arrays, normalised for colours, normals and normalised generic
// arrays: 2_10_10_10 words unpacked on the host).
TEST_F(ArrayElementTest, EachTypeReachesItsEntryAsTheCurrentValue) {
    static const GLushort ushorts[2][3] = {{0, 0, 0}, {65535, 0, 65535}};
    static const GLshort shorts[2][2] = {{0, 0}, {-3, 5}};
    static const GLdouble normals[2][3] = {{0, 0, 0}, {0.5, -2, 3}};
    static const GLdouble doubles[2] = {0, 2.5};
    static const GLubyte indices[2] = {0, 7};
    static const GLushort halves[2][3] = {{0, 0, 0}, {0x3C00, 0x4000, 0xC200}};  // 1, 2, -3
    static const GLint ints[2][2] = {{0, 0}, {-6, 9}};
    static const GLuint packedUnsigned[2] = {0, Pack(1, 2, 3, 1)};
    static const GLuint packedSigned[2] = {0, Pack(0x3FF, 5, 0x200, 3)};  // -1, 5, -512, -1
    static const GLuint packedFull[2] = {0, Pack(1023, 0, 1023, 3)};
    struct Case {
        const char* what;
        std::function<void()> point;
        std::function<std::vector<float>()> read;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"colour, 3 unsigned shorts, normalised",
         [] {
             gl::glColorPointer(3, GL_UNSIGNED_SHORT, 0, ushorts);
             gl::glEnableClientState(GL_COLOR_ARRAY);
         },
         [] { return GetFloats(GL_CURRENT_COLOR, 4); }, {1, 0, 1, 1}},
        {"normal, doubles",
         [] {
             gl::glNormalPointer(GL_DOUBLE, 0, normals);
             gl::glEnableClientState(GL_NORMAL_ARRAY);
         },
         [] { return GetFloats(GL_CURRENT_NORMAL, 3); }, {0.5f, -2, 3}},
        {"texture coordinates of unit 3, 2 shorts",
         [] {
             gl::glClientActiveTexture(GL_TEXTURE3);
             gl::glTexCoordPointer(2, GL_SHORT, 0, shorts);
             gl::glEnableClientState(GL_TEXTURE_COORD_ARRAY);
             gl::glActiveTexture(GL_TEXTURE3);
         },
         [] { return GetFloats(GL_CURRENT_TEXTURE_COORDS, 4); }, {-3, 5, 0, 1}},
        {"fog coordinate, double",
         [] {
             gl::glFogCoordPointer(GL_DOUBLE, 0, doubles);
             gl::glEnableClientState(GL_FOG_COORD_ARRAY);
         },
         [] { return GetFloats(GL_CURRENT_FOG_COORD, 1); }, {2.5f}},
        {"colour index, unsigned byte",
         [] {
             gl::glIndexPointer(GL_UNSIGNED_BYTE, 0, indices);
             gl::glEnableClientState(GL_INDEX_ARRAY);
         },
         [] { return GetFloats(GL_CURRENT_INDEX, 1); }, {7}},
        {"texture coordinates of unit 2, 3 half floats",
         [] {
             gl::glClientActiveTexture(GL_TEXTURE2);
             gl::glTexCoordPointer(3, GL_HALF_FLOAT, 0, halves);
             gl::glEnableClientState(GL_TEXTURE_COORD_ARRAY);
             gl::glActiveTexture(GL_TEXTURE2);
         },
         [] { return GetFloats(GL_CURRENT_TEXTURE_COORDS, 4); }, {1, 2, -3, 1}},
        {"texture coordinates of unit 1, packed unsigned",
         [] {
             gl::glClientActiveTexture(GL_TEXTURE1);
             gl::glTexCoordPointer(4, GL_UNSIGNED_INT_2_10_10_10_REV, 0, packedUnsigned);
             gl::glEnableClientState(GL_TEXTURE_COORD_ARRAY);
             gl::glActiveTexture(GL_TEXTURE1);
         },
         [] { return GetFloats(GL_CURRENT_TEXTURE_COORDS, 4); }, {1, 2, 3, 1}},
        {"texture coordinates of unit 0, packed signed",
         [] {
             gl::glTexCoordPointer(4, GL_INT_2_10_10_10_REV, 0, packedSigned);
             gl::glEnableClientState(GL_TEXTURE_COORD_ARRAY);
         },
         [] { return GetFloats(GL_CURRENT_TEXTURE_COORDS, 4); }, {-1, 5, -512, -1}},
        {"colour, packed unsigned, normalised",
         [] {
             gl::glColorPointer(4, GL_UNSIGNED_INT_2_10_10_10_REV, 0, packedFull);
             gl::glEnableClientState(GL_COLOR_ARRAY);
         },
         [] { return GetFloats(GL_CURRENT_COLOR, 4); }, {1, 0, 1, 1}},
        {"normal, packed unsigned, normalised",
         [] {
             gl::glNormalPointer(GL_UNSIGNED_INT_2_10_10_10_REV, 0, packedFull);
             gl::glEnableClientState(GL_NORMAL_ARRAY);
         },
         [] { return GetFloats(GL_CURRENT_NORMAL, 3); }, {1, 0, 1}},
        {"generic 6, packed unsigned, normalised",
         [] {
             gl::glVertexAttribPointer(6, 4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_TRUE, 0,
                                       packedFull);
             gl::glEnableVertexAttribArray(6);
         },
         [] { return GenericCurrent(6); }, {1, 0, 1, 1}},
        {"generic 6, packed unsigned, unnormalised",
         [] {
             gl::glVertexAttribPointer(6, 4, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 0,
                                       packedFull);
             gl::glEnableVertexAttribArray(6);
         },
         [] { return GenericCurrent(6); }, {1023, 0, 1023, 3}},
        {"generic 3, 2 pure ints",
         [] {
             gl::glVertexAttribIPointer(3, 2, GL_INT, 0, ints);
             gl::glEnableVertexAttribArray(3);
         },
         [] {
             std::vector<GLint> values(4, -99);
             gl::glGetVertexAttribIiv(3, GL_CURRENT_VERTEX_ATTRIB, values.data());
             return std::vector<float>(values.begin(), values.end());
         },
         {-6, 9, 0, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Close();  // a fresh context per case
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        c.point();
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        gl::glArrayElement(1);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(c.read(), c.expected);
    }
}

// A packed position array emits its vertex with the type the entry needs.
TEST_F(ArrayElementTest, PackedPositionsEmitTheirVertex) {
    static const GLuint packed[2] = {0, Pack(0x3FF, 5, 0x200, 1)};  // -1, 5, -512, 1
    gl::glVertexPointer(4, GL_INT_2_10_10_10_REV, 0, packed);
    gl::glEnableClientState(GL_VERTEX_ARRAY);
    gl::glBegin(GL_POINTS);
    gl::glArrayElement(1);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Vertices(), 1u);
    EXPECT_EQ(Element(kSlotPosition, 0, 4), (std::vector<float>{-1, 5, -512, 1}));
    gl::glEnd();
}

}  // namespace
