// Immediate mode, vertex arrays and draw validation: the stored elements,
// current values and primitive records of glBegin/glEnd sequences, the
// splits of a full store, the vertex array names and the draw errors.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <limits>
#include <string>

#include "gl/core/gl_error.h"
#include "gl/core/object_namespace.h"
#include "gl/draw/attribute_conversion.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/draw/material_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/texture_env.h"
#include "hw/hw_draw.h"
#include "tests/hw/hw_fixture.h"

namespace {

class ImmediateModeTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }

    std::vector<float> Element(uint32_t index, uint32_t vertex, int floats) {
        const uint8_t* at = ImmediateElement(context_, index, vertex);
        std::vector<float> out(floats);
        if (at != nullptr) std::memcpy(out.data(), at, 4 * floats);
        return out;
    }
    std::vector<float> Current(uint32_t index, int floats) {
        std::vector<float> out(floats);
        std::memcpy(out.data(), context_->bufferState.currentValues[index], 4 * floats);
        return out;
    }
    uint32_t Vertices() const { return context_->bufferState.immediateVertexCount; }
    size_t Records() const {
        return static_cast<size_t>(context_->immediate.listWrite - context_->immediate.listBase);
    }
    GLenum Error() { return gl::glGetError(); }
    const PrimitiveRecord& Record(size_t i) const { return context_->immediate.listBase[i]; }
    // {topology, start, count} of each primitive written since the mark.
    std::vector<std::array<uint32_t, 3>> Primitives() const {
        std::vector<std::array<uint32_t, 3>> out;
        for (const BatchCommand& c : Written().commands) {
            if (std::string(c.name) == "primitive") out.push_back({c.Field(1, 0, 6), c[3], c[2]});
        }
        return out;
    }
    void Vertices(GLenum mode, int n) {
        gl::glBegin(mode);
        for (int i = 0; i < n; ++i) gl::glVertex2f(static_cast<float>(i), 0);
    }
};

using Primitive = std::array<uint32_t, 3>;
constexpr uint32_t kLineStrip = 3;
constexpr uint32_t kTriangleList = 4;

TEST_F(ImmediateModeTest, DefaultSizesOfTheStore) {
    const ImmediateVertexStore& im = context_->immediate;
    EXPECT_EQ(im.capacity, 1200);
    EXPECT_EQ(im.slotCount, 1237);
    EXPECT_EQ(im.storeLimit, 1200);
    EXPECT_EQ(im.flushThreshold, 1188);
    EXPECT_EQ(Current(kSlotColor, 4), (std::vector<float>{1, 1, 1, 1}));
    EXPECT_EQ(Current(kSlotNormal, 3), (std::vector<float>{0, 0, 1}));
}

TEST_F(ImmediateModeTest, ColourGapsAreFilledWithTheCurrentValue) {
    gl::glBegin(GL_TRIANGLES);
    gl::glColor3f(1, 0, 0);
    gl::glVertex2f(1, 2);
    gl::glVertex2f(3, 4);
    gl::glVertex2f(5, 6);
    gl::glColor3ub(0, 255, 0);
    EXPECT_EQ(Element(kSlotColor, 1, 4), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(Element(kSlotColor, 2, 4), (std::vector<float>{1, 0, 0, 1}));
    EXPECT_EQ(Element(kSlotColor, 3, 4), (std::vector<float>{0, 1, 0, 1}));
    EXPECT_EQ(Element(kSlotPosition, 1, 4), (std::vector<float>{3, 4, 0, 1}));
    gl::glColor3f(0, 0, 1);  // a second value for the same vertex
    EXPECT_EQ(Element(kSlotColor, 3, 4), (std::vector<float>{0, 0, 1, 1}));
    gl::glEnd();
    ASSERT_EQ(Records(), 1u);
    EXPECT_EQ(context_->immediate.listBase[0].first, 0u);
    EXPECT_EQ(context_->immediate.listBase[0].count, 3u);
    EXPECT_NE(context_->stateWord & kStatePrimitivesPending, 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImmediateModeTest, ConversionsOfTheAttributeFamilies) {
    gl::glColor3b(-128, 127, 0);
    EXPECT_EQ(Current(kSlotColor, 4), (std::vector<float>{-1, 1, 0, 1}));
    gl::glColor4ui(0xFFFFFFFF, 0, 0x80000000u, 0xFFFFFFFF);
    EXPECT_EQ(Current(kSlotColor, 4), (std::vector<float>{1, 0, 0.5f, 1}));
    const GLshort shorts[3] = {-32768, 0, 32767};
    gl::glNormal3sv(shorts);
    EXPECT_EQ(Current(kSlotNormal, 3), (std::vector<float>{-1, 0, 1}));
    gl::glMultiTexCoord4x(GL_TEXTURE1, 0x10000, 0x8000, -0x10000, 0);
    EXPECT_EQ(Current(kSlotTexCoord0 + 1, 4), (std::vector<float>{1, 0.5f, -1, 0}));
    gl::glMultiTexCoord2f(GL_TEXTURE8, 1, 2);  // no unit, no error
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glVertexAttribP4ui(3, GL_INT_2_10_10_10_REV, GL_TRUE, 0);
    EXPECT_EQ(Current(3, 4), (std::vector<float>{1.0f / 1023, 1.0f / 1023, 1.0f / 1023, 1.0f / 3}));
    gl::glVertexAttrib4f(16, 1, 2, 3, 4);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glColorP3ui(GL_FLOAT, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    const GLhalfNV halves[2] = {0x3C00, 0xFC00};
    gl::glVertex2hv(halves);
    EXPECT_EQ(Element(kSlotPosition, 0, 4),
              (std::vector<float>{1, -std::numeric_limits<float>::infinity(), 0, 1}));
    EXPECT_EQ(attribute_conversion::FromHalf(0x0001), 1.0f / 16777216.0f);
    gl::glVertexP3ui(GL_INT_2_10_10_10_REV, 0x3FF);
    EXPECT_EQ(Element(kSlotPosition, 1, 4), (std::vector<float>{-1, 0, 0, 1}));
    gl::glVertexAttribI4i(0, 1, 2, 3, 4);  // always a vertex
    EXPECT_EQ(Vertices(), 3u);
    const GLdouble doubles[3] = {1.5, 2.5, 3.5};
    gl::glVertexAttribL3dv(5, doubles);
    EXPECT_EQ(context_->bufferState.attributeStores[5].stride, 24u);
}

uint32_t Bits(float f) {
    uint32_t u = 0;
    std::memcpy(&u, &f, 4);
    return u;
}

TEST_F(ImmediateModeTest, ExactValuesOfTheAttributeEntries) {
    const float inf = std::numeric_limits<float>::infinity();
    const float tiny = 1.0f / 16777216.0f;
    const float third = -1.0f / 3;
    const float unit = 1.0f / 1023;
    struct Row {
        const char* what;
        std::function<void()> call;
        uint32_t index;  // kSlotPosition: the last stored vertex
        std::vector<float> expected;
    };
    const GLhalfNV colourHalves[3] = {0x3C00, 0x7C00, 0x0001};
    const GLhalfNV fogHalf = 0xFC00;
    const GLint materialInts[4] = {2147483647, 0, -2147483647 - 1, 2147483647};
    const Row rows[] = {
        {"int positions are not normalised",
         [] { gl::glVertex3i(2147483647, -2147483647 - 1, 7); }, kSlotPosition,
         {2147483648.0f, -2147483648.0f, 7, 1}},
        {"short positions", [] { gl::glVertex4s(-32768, 32767, 0, 1); }, kSlotPosition,
         {-32768, 32767, 0, 1}},
        {"unsigned packed position", [] { gl::glVertexP3ui(GL_UNSIGNED_INT_2_10_10_10_REV, 0x3FF); },
         kSlotPosition, {1023, 0, 0, 1}},
        {"signed packed w", [] { gl::glVertexP4ui(GL_INT_2_10_10_10_REV, 0x80000000u); },
         kSlotPosition, {0, 0, 0, -2}},
        {"unsigned byte colour", [] { gl::glColor3ub(255, 0, 128); }, kSlotColor,
         {1, 0, static_cast<float>(128.0 / 255.0), 1}},
        {"short colour", [] { gl::glColor3s(-32768, 32767, 0); }, kSlotColor, {-1, 1, 0, 1}},
        {"int colour", [] { gl::glColor3i(-2147483647 - 1, 2147483647, 0); }, kSlotColor,
         {-1, 1, 0, 1}},
        {"unsigned short colour", [] { gl::glColor3us(65535, 0, 0); }, kSlotColor, {1, 0, 0, 1}},
        {"fixed colours are not clamped", [] { gl::glColor4x(131072, 32768, 0, -65536); },
         kSlotColor, {2, 0.5f, 0, -1}},
        {"unsigned packed colour", [] {
             const GLuint all = 0xFFFFFFFFu;
             gl::glColorP4uiv(GL_UNSIGNED_INT_2_10_10_10_REV, &all);
         },
         kSlotColor, {1, 1, 1, 1}},
        {"signed packed colour of -1 fields", [] {
             gl::glColorP4ui(GL_INT_2_10_10_10_REV, 0xFFFFFFFFu);
         },
         kSlotColor, {-unit, -unit, -unit, third}},
        {"half colour", [&] { gl::glColor3hv(colourHalves); }, kSlotColor, {1, inf, tiny, 1}},
        {"byte normal", [] { gl::glNormal3b(-128, 127, 0); }, kSlotNormal, {-1, 1, 0}},
        {"signed packed normal", [] { gl::glNormalP3ui(GL_INT_2_10_10_10_REV, 0); }, kSlotNormal,
         {unit, unit, unit}},
        {"double fog coordinate", [] { gl::glFogCoordd(0.1); }, kSlotFogCoord,
         {static_cast<float>(0.1)}},
        {"half fog coordinate", [&] { gl::glFogCoordhv(&fogHalf); }, kSlotFogCoord, {-inf}},
        {"texture coordinates go to unit 0", [] {
             gl::glActiveTexture(GL_TEXTURE3);
             gl::glTexCoord2f(0.5f, 0.25f);
             gl::glActiveTexture(GL_TEXTURE0);
         },
         kSlotTexCoord0, {0.5f, 0.25f, 0, 1}},
        {"short texture coordinate", [] { gl::glMultiTexCoord1s(GL_TEXTURE1, -32768); },
         kSlotTexCoord0 + 1, {-32768, 0, 0, 1}},
        {"signed packed texture coordinates", [] {
             gl::glTexCoordP4ui(GL_INT_2_10_10_10_REV, 0xFFFFFFFFu);
         },
         kSlotTexCoord0, {-1, -1, -1, -1}},
        {"unsigned packed texture coordinates", [] {
             gl::glTexCoordP4ui(GL_UNSIGNED_INT_2_10_10_10_REV, 0xFFFFFFFFu);
         },
         kSlotTexCoord0, {1023, 1023, 1023, 3}},
        {"one signed packed texture coordinate", [] {
             gl::glTexCoordP1ui(GL_INT_2_10_10_10_REV, 0x200);
         },
         kSlotTexCoord0, {-512, 0, 0, 1}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        row.call();
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        const int n = static_cast<int>(row.expected.size());
        if (row.index == kSlotPosition) {
            EXPECT_EQ(Element(kSlotPosition, Vertices() - 1, n), row.expected);
        } else {
            EXPECT_EQ(Current(row.index, n), row.expected);
        }
    }
    // A half NaN keeps its sign and mantissa.
    const GLhalfNV nan = 0xFE00;
    gl::glMultiTexCoord1hv(GL_TEXTURE2, &nan);
    EXPECT_EQ(Bits(Current(kSlotTexCoord0 + 2, 1)[0]), 0xFFC00000u);
    // The secondary colour writes three components; the fourth keeps its value.
    gl::glSecondaryColor3f(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(Current(kSlotSecondaryColor, 4), (std::vector<float>{0.1f, 0.2f, 0.3f, 1}));
    gl::glEdgeFlag(2);
    EXPECT_EQ(context_->bufferState.currentValues[kSlotEdgeFlag][0], 2u);
    // Wrong packed types change nothing.
    gl::glTexCoordP2ui(GL_FLOAT, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(Current(kSlotTexCoord0, 4), (std::vector<float>{-512, 0, 0, 1}));
    // Materials: shininess above 128 is refused; integer colours normalise.
    gl::glMateriali(GL_FRONT, GL_SHININESS, 129);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glMateriali(GL_FRONT, GL_SHININESS, 128);
    gl::glMaterialiv(GL_FRONT, GL_DIFFUSE, materialInts);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    float diffuse[4] = {};
    std::memcpy(diffuse, context_->bufferState.secondCurrentValues[1], sizeof(diffuse));
    EXPECT_EQ(std::vector<float>(diffuse, diffuse + 4), (std::vector<float>{1, 0, -1, 1}));
}

TEST_F(ImmediateModeTest, TrianglesSplitWhenTheStoreFills) {
    Draw3();
    Mark();
    Vertices(GL_TRIANGLES, 1201);
    EXPECT_EQ(Primitives(), (std::vector<Primitive>{{kTriangleList, 0, 1200}}));
    // The first 1200 vertices were drawn; the last one starts a new piece.
    EXPECT_EQ(Vertices(), 1u);
    EXPECT_EQ(Element(kSlotPosition, 0, 1)[0], 1200.0f);
    gl::glEnd();
    ASSERT_EQ(Records(), 1u);
    EXPECT_EQ(context_->immediate.listBase[0].count, 1u);
    EXPECT_NE(context_->immediate.listBase[0].flags & kPrimitiveContinued, 0u);
}

TEST_F(ImmediateModeTest, StripsCarryTheirLastTwoVertices) {
    Vertices(GL_TRIANGLE_STRIP, 1201);
    EXPECT_EQ(Vertices(), 3u);
    EXPECT_EQ(Element(kSlotPosition, 0, 1)[0], 1198.0f);
    EXPECT_EQ(Element(kSlotPosition, 1, 1)[0], 1199.0f);
    EXPECT_EQ(Element(kSlotPosition, 2, 1)[0], 1200.0f);
    gl::glEnd();
    EXPECT_EQ(context_->immediate.listBase[0].count, 3u);
}

TEST_F(ImmediateModeTest, FansCarryTheirCentreAndLastVertex) {
    gl::glColor3f(0.5f, 0, 0);
    gl::glBegin(GL_TRIANGLE_FAN);
    for (int i = 0; i < 1201; ++i) {
        if (i == 1199) gl::glColor3f(0, 1, 0);
        gl::glVertex2f(static_cast<float>(i), 0);
    }
    EXPECT_EQ(Vertices(), 3u);
    EXPECT_EQ(Element(kSlotPosition, 0, 1)[0], 0.0f);
    EXPECT_EQ(Element(kSlotPosition, 1, 1)[0], 1199.0f);
    EXPECT_EQ(Element(kSlotPosition, 2, 1)[0], 1200.0f);
    // Each carried vertex keeps its own colour.
    EXPECT_EQ(Element(kSlotColor, 0, 4), (std::vector<float>{0.5f, 0, 0, 1}));
    EXPECT_EQ(Element(kSlotColor, 1, 4), (std::vector<float>{0, 1, 0, 1}));
    gl::glEnd();
    ASSERT_EQ(Records(), 1u);
    EXPECT_EQ(Record(0).first, 0u);
    EXPECT_EQ(Record(0).count, 3u);
    EXPECT_NE(Record(0).flags & kPrimitiveContinued, 0u);
}

TEST_F(ImmediateModeTest, ASplitLineLoopDrawsEveryEdgeOnce) {
    Draw3();
    Mark();
    Vertices(GL_LINE_LOOP, 2000);
    gl::glEnd();
    // The carried first and last vertices, the 800 new ones and a copy of
    // the loop's first vertex closing it.
    EXPECT_EQ(Vertices(), 803u);
    EXPECT_EQ(Element(kSlotPosition, 802, 1)[0], 0.0f);
    EXPECT_EQ(Element(kSlotPosition, 1, 1)[0], 1199.0f);
    FlushImmediatePrimitives(context_);
    // 1,199 edges, then 801 from the last drawn vertex back to the first.
    EXPECT_EQ(Primitives(), (std::vector<Primitive>{{kLineStrip, 0, 1200}, {kLineStrip, 1, 802}}));
}

TEST_F(ImmediateModeTest, GlBeginDrawsAFullStoreFirst) {
    Vertices(GL_POINTS, 1190);
    gl::glEnd();
    Mark();
    gl::glBegin(GL_QUADS);
    EXPECT_EQ(Primitives(), (std::vector<Primitive>{{1, 0, 1190}}));
    EXPECT_EQ(Vertices(), 0u);
    EXPECT_EQ(context_->bufferState.primitiveStart, 0u);
    EXPECT_EQ(context_->immediate.splitLimit, 1200);
    gl::glEnd();
    // A primitive without vertices leaves no record; the pending bit stays.
    EXPECT_EQ(Records(), 0u);
    EXPECT_NE(context_->stateWord & kStatePrimitivesPending, 0u);
    // A restart inside a strip ends it and begins another of the same mode.
    Vertices(GL_LINE_STRIP, 2);
    gl::glPrimitiveRestartNV();
    gl::glVertex2f(5, 5);
    gl::glVertex2f(6, 6);
    gl::glEnd();
    ASSERT_EQ(Records(), 2u);
    EXPECT_EQ(Record(1).flags & 0xFF, static_cast<uint32_t>(GL_LINE_STRIP));
    EXPECT_EQ(Record(1).first, 2u);
    EXPECT_EQ(Record(1).count, 2u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImmediateModeTest, DoubleAttributesFitTheirArraysAndALayoutChangeDrawsFirst) {
    // 32-byte elements for a whole store of vertices: the array is sized
    // for its largest element.
    gl::glBegin(GL_POINTS);
    for (int i = 0; i < 1100; ++i) {
        gl::glVertexAttribL4d(5, i, i + 0.5, -i, 2.0);
        gl::glVertex2f(static_cast<float>(i), 0);
    }
    double last[4] = {};
    std::memcpy(last, ImmediateElement(context_, 5, 1099), sizeof(last));
    EXPECT_EQ(last[0], 1099.0);
    EXPECT_EQ(last[3], 2.0);
    // Switching the attribute back to floats draws what was stored in the
    // double layout first: the store holds only the new vertex's value.
    Mark();
    gl::glVertexAttrib4f(5, 1, 2, 3, 4);
    EXPECT_EQ(Primitives(), (std::vector<Primitive>{{1, 0, 1100}}));
    EXPECT_EQ(context_->bufferState.attributeStores[5].stride, 16u);
    gl::glVertex2f(0, 0);
    gl::glEnd();
    EXPECT_EQ(Element(5, 0, 4), (std::vector<float>{1, 2, 3, 4}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImmediateModeTest, BeginAndEndErrors) {
    gl::glBegin(15);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glVertex2f(0, 0);
    gl::glEnd();  // no record, no error
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Records(), 0u);
    gl::glEnd();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));  // still the refused glBegin
    gl::glBegin(GL_TRIANGLES);
    gl::glBegin(GL_POINTS);
    // glGetError is itself refused inside glBegin/glEnd: read the pending error.
    EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(context_->stateWord & kStatePrimitiveModeMask, static_cast<uint64_t>(GL_TRIANGLES));
    gl::glEnd();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glEnd();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glPrimitiveRestartNV();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(ImmediateModeTest, FixedFunctionGlBeginRefusesIntegerDrawBuffers) {
    ASSERT_NO_FATAL_FAILURE(Bind(0, 0, GL_RGBA8I));
    gl::glBegin(GL_TRIANGLES);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(context_->stateWord & kStateBeginEnd, 0u);
    // A normalized attachment passes.
    Attach(GL_RGBA8, GL_COLOR_ATTACHMENT0);
    gl::glBegin(GL_TRIANGLES);
    EXPECT_NE(context_->stateWord & kStateBeginEnd, 0u);
    gl::glEnd();
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(ImmediateModeTest, StrayVerticesAreNotPartOfTheNextPrimitive) {
    gl::glVertex2f(7, 7);
    gl::glBegin(GL_POINTS);
    gl::glVertex2f(1, 1);
    gl::glEnd();
    ASSERT_EQ(Records(), 1u);
    EXPECT_EQ(context_->immediate.listBase[0].first, 1u);
    EXPECT_EQ(context_->immediate.listBase[0].count, 1u);
}

TEST_F(ImmediateModeTest, IndexEntriesSetTheCurrentIndex) {
    gl::glIndexub(200);
    EXPECT_EQ(context_->immediate.currentIndex, 200.0f);
    gl::glIndexs(-3);
    EXPECT_EQ(context_->immediate.currentIndex, -3.0f);
}

TEST_F(ImmediateModeTest, VertexArrayNamesAndBinding) {
    GLuint names[3] = {};
    gl::glGenVertexArrays(3, names);
    EXPECT_EQ(names[0], 1u);
    EXPECT_EQ(names[2], 3u);
    EXPECT_EQ(gl::glIsVertexArray(2), GL_FALSE);
    gl::glBindVertexArray(2);
    EXPECT_EQ(gl::glIsVertexArray(2), GL_TRUE);
    gl::glBindVertexArray(5);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glEnableVertexAttribArray(4);
    const GLuint two = 2;
    gl::glDeleteVertexArrays(1, &two);
    EXPECT_EQ(context_->bufferState.currentVertexArray->name, 0u);
    GLuint again = 0;
    gl::glGenVertexArrays(1, &again);
    EXPECT_EQ(again, 2u);
    gl::glGenVertexArrays(-1, &again);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    // With every name taken, generating records GL_OUT_OF_MEMORY and writes
    // no name.
    for (uint32_t run = 0x80000000u; run != 0; run >>= 1) {
        while (ObjectNamespace::GenNames(context_->vertexArrays, run) != 0) {
        }
    }
    GLuint untouched[2] = {77, 77};
    gl::glGenVertexArrays(2, untouched);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));
    EXPECT_EQ(untouched[0], 77u);
    EXPECT_EQ(untouched[1], 77u);
}

TEST_F(ImmediateModeTest, PointerEntryChecks) {
    const float data[8] = {};
    gl::glColorPointer(GL_BGRA, GL_FLOAT, 0, data);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glColorPointer(GL_BGRA, GL_UNSIGNED_BYTE, 0, data);
    const VertexAttributeArray& colour =
        context_->bufferState.currentVertexArray->arrays[kSlotColor];
    EXPECT_EQ(colour.size, 4);
    EXPECT_EQ(colour.format, static_cast<uint32_t>(GL_BGRA));
    EXPECT_EQ(colour.effectiveStride, 4);
    gl::glVertexAttribIPointer(0, GL_BGRA, GL_UNSIGNED_BYTE, 0, data);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glVertexAttribPointer(16, 4, GL_FLOAT, GL_FALSE, 0, data);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glVertexAttribPointer(0, 4, GL_INT_2_10_10_10_REV, GL_TRUE, 0, data);
    const VertexAttributeArray& generic = context_->bufferState.currentVertexArray->arrays[0];
    EXPECT_EQ(generic.effectiveStride, 4);
    EXPECT_EQ(generic.elementSize, 16);
    gl::glInterleavedArrays(GL_T2F_C4UB_V3F, 0, data);
    const VertexArrayObject* object = context_->bufferState.currentVertexArray;
    EXPECT_EQ(object->arrays[kSlotPosition].stride, 24);
    EXPECT_EQ(object->arrays[kSlotColor].pointer, reinterpret_cast<uint64_t>(data) + 8);
    EXPECT_EQ(object->arrays[kSlotPosition].pointer, reinterpret_cast<uint64_t>(data) + 12);
    EXPECT_EQ(object->enabledMask & (1u << kSlotNormal), 0u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // Only a texture-coordinate array that was stored marks the
    // texture-coordinate arrays changed.
    context_->stateWord &= ~uint64_t{0x40000000};
    gl::glTexCoordPointer(2, GL_UNSIGNED_BYTE, 0, data);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glTexCoordPointer(2, GL_FLOAT, -4, data);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(context_->stateWord & 0x40000000, 0u);
    gl::glTexCoordPointer(2, GL_SHORT, 0, data);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_NE(context_->stateWord & 0x40000000, 0u);
}

TEST_F(ImmediateModeTest, DrawErrorsInOrder) {
    gl::glDrawArrays(GL_TRIANGLES, -1, 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDrawArrays(GL_QUADS, 0, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glDrawElements(GL_TRIANGLES, -1, GL_FLOAT, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glDrawElements(GL_TRIANGLES, -1, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDrawArrays(20, 0, 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(context_->draw.beginError, static_cast<int32_t>(GL_INVALID_ENUM));
}

}  // namespace
