// Every pointer entry's type table in desktop, ES 1 and ES 2/3 contexts,
// called through the test loader and pelo7_dri.so: the types each entry
// takes in each context (with the context's extension support), the error
// of the others, and the check order of the ES 1 entries.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/loader_screen_fixture.h"

namespace {

constexpr GLenum kHalfFloatOes = 0x8D61;
constexpr GLenum kFixed = 0x140C;
constexpr GLenum kPointSizeArrayOes = 0x8B9C;
constexpr GLenum kNoType = 0x1234;

// The createContextAttribs API numbers and the version attribute keys.
constexpr int kGl = 0, kEs1 = 1, kEs2 = 2, kEs3 = 4;
constexpr uint32_t kMajorKey = 0, kMinorKey = 1;

const GLenum kAllTypes[] = {GL_BYTE,
                            GL_UNSIGNED_BYTE,
                            GL_SHORT,
                            GL_UNSIGNED_SHORT,
                            GL_INT,
                            GL_UNSIGNED_INT,
                            GL_FLOAT,
                            GL_DOUBLE,
                            GL_HALF_FLOAT,
                            kHalfFloatOes,
                            kFixed,
                            GL_UNSIGNED_INT_2_10_10_10_REV,
                            GL_INT_2_10_10_10_REV,
                            kNoType};

std::string TypeName(GLenum type) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04X", type);
    return text;
}

using Types = std::vector<GLenum>;

// The GL rules for each entry: the types it takes, with the context's
// support bytes (desktop: none of the byte-coordinate, half-float-OES and
// point-size-array extensions; ES 1: byte coordinates and point-size
// arrays; ES 2/3: half-float-OES) and the ES 1 type restriction. GL_FIXED
// is an ES type: desktop GL takes it only in the generic attribute entry.
const Types kPacked = {GL_UNSIGNED_INT_2_10_10_10_REV, GL_INT_2_10_10_10_REV};
Types Join(Types a, const Types& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
const Types kDesktopPosition =
    Join({GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE, GL_HALF_FLOAT}, kPacked);
const Types kNormal =
    Join({GL_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE, GL_HALF_FLOAT}, kPacked);
const Types kColor = Join({GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT,
                           GL_UNSIGNED_INT, GL_FLOAT, GL_DOUBLE, GL_HALF_FLOAT},
                          kPacked);
const Types kSecondaryColor = Join({GL_BYTE, GL_UNSIGNED_BYTE, GL_SHORT, GL_UNSIGNED_SHORT, GL_INT,
                                    GL_UNSIGNED_INT, GL_FLOAT, GL_DOUBLE, GL_HALF_FLOAT},
                                   kPacked);
const Types kEs1Coordinates = {GL_BYTE, GL_SHORT, GL_FLOAT, kFixed};
const Types kIntegerGeneric = {GL_BYTE,           GL_UNSIGNED_BYTE, GL_SHORT,
                               GL_UNSIGNED_SHORT, GL_INT,           GL_UNSIGNED_INT};
const Types kGeneric =
    Join(Join(kIntegerGeneric, {GL_FLOAT, GL_DOUBLE, GL_HALF_FLOAT, kFixed}), kPacked);

// One entry called with each type: size 4 (packed types need it) where
// the entry takes a size, stride 0, a client pointer.
struct Entry {
    const char* name;
    void (*call)(GLenum type, GLsizei stride);
    Types accepted;
};

const float kData[64] = {};

void Vertex(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 4, t, s, kData);
}
void Normal(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLenum, GLsizei, const void*)>("glNormalPointer", t, s, kData);
}
void Color(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLint, GLenum, GLsizei, const void*)>("glColorPointer", 4, t, s, kData);
}
void SecondaryColor(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLint, GLenum, GLsizei, const void*)>("glSecondaryColorPointer", 4, t, s,
                                                                kData);
}
void FogCoord(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLenum, GLsizei, const void*)>("glFogCoordPointer", t, s, kData);
}
void TexCoord(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLint, GLenum, GLsizei, const void*)>("glTexCoordPointer", 4, t, s,
                                                                kData);
}
void Index(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLenum, GLsizei, const void*)>("glIndexPointer", t, s, kData);
}
void PointSize(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLenum, GLsizei, const void*)>("glPointSizePointerOES", t, s, kData);
}
void Attrib(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLuint, GLint, GLenum, GLboolean, GLsizei, const void*)>(
        "glVertexAttribPointer", 1, 4, t, GL_FALSE, s, kData);
}
void AttribI(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLuint, GLint, GLenum, GLsizei, const void*)>("glVertexAttribIPointer", 1,
                                                                        4, t, s, kData);
}
void AttribL(GLenum t, GLsizei s) {
    TestLoader::Call<void(GLuint, GLint, GLenum, GLsizei, const void*)>("glVertexAttribLPointer", 1,
                                                                        4, t, s, kData);
}

struct ContextCase {
    const char* what;
    int api;
    uint32_t major, minor;
    std::vector<Entry> entries;
    // The client states and whether the context takes them.
    std::vector<std::pair<GLenum, bool>> clientStates;
};

std::vector<ContextCase> Contexts() {
    const Types es2Generic = Join(kGeneric, {kHalfFloatOes});
    return {
        {"desktop 4.0",
         kGl,
         4,
         0,
         {{"glVertexPointer", Vertex, kDesktopPosition},
          {"glNormalPointer", Normal, kNormal},
          {"glColorPointer", Color, kColor},
          {"glSecondaryColorPointer", SecondaryColor, kSecondaryColor},
          {"glFogCoordPointer", FogCoord, {GL_FLOAT, GL_DOUBLE, GL_HALF_FLOAT}},
          {"glTexCoordPointer", TexCoord, kDesktopPosition},
          {"glIndexPointer", Index, {GL_UNSIGNED_BYTE, GL_SHORT, GL_INT, GL_FLOAT, GL_DOUBLE}},
          {"glVertexAttribPointer", Attrib, kGeneric},
          {"glVertexAttribIPointer", AttribI, kIntegerGeneric},
          {"glVertexAttribLPointer", AttribL, {GL_DOUBLE}}},
         {{GL_PRIMITIVE_RESTART_NV, true}, {kPointSizeArrayOes, false}}},
        {"ES 1.1",
         kEs1,
         1,
         1,
         {{"glVertexPointer", Vertex, kEs1Coordinates},
          {"glNormalPointer", Normal, kEs1Coordinates},
          {"glColorPointer", Color, Join(kColor, {kFixed})},
          {"glTexCoordPointer", TexCoord, kEs1Coordinates},
          {"glPointSizePointerOES", PointSize, {GL_FLOAT, kFixed}}},
         {{GL_PRIMITIVE_RESTART_NV, false}, {kPointSizeArrayOes, true}}},
        {"ES 2.0", kEs2, 2, 0, {{"glVertexAttribPointer", Attrib, es2Generic}}, {}},
        {"ES 3.0",
         kEs3,
         3,
         0,
         {{"glVertexAttribPointer", Attrib, es2Generic},
          {"glVertexAttribIPointer", AttribI, kIntegerGeneric}},
         {}},
    };
}

class PointerTypeTablesTest : public LoaderScreenTest {
  protected:
    static GLenum Error() { return TestLoader::Call<GLenum()>("glGetError"); }
};

TEST_F(PointerTypeTablesTest, EachEntryTakesItsContextsTypes) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    for (const ContextCase& context : Contexts()) {
        SCOPED_TRACE(context.what);
        ASSERT_NO_FATAL_FAILURE(
            Bind(context.api, {kMajorKey, context.major, kMinorKey, context.minor}));
        Error();
        for (const Entry& entry : context.entries) {
            for (GLenum type : kAllTypes) {
                const bool taken = std::find(entry.accepted.begin(), entry.accepted.end(), type) !=
                                   entry.accepted.end();
                entry.call(type, 0);
                EXPECT_EQ(Error(), static_cast<GLenum>(taken ? GL_NO_ERROR : GL_INVALID_ENUM))
                    << entry.name << " " << TypeName(type);
            }
        }
        for (const auto& [array, taken] : context.clientStates) {
            for (auto name : {"glEnableClientState", "glDisableClientState"}) {
                TestLoader::Call<void(GLenum)>(name, array);
                EXPECT_EQ(Error(), static_cast<GLenum>(taken ? GL_NO_ERROR : GL_INVALID_ENUM))
                    << name << " " << TypeName(array);
            }
        }
    }
}

// ES 1: the position and texture-coordinate entries check the type before
// the stride, the normal entry the stride first.
TEST_F(PointerTypeTablesTest, Es1ChecksInTheirOrder) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen());
    ASSERT_NO_FATAL_FAILURE(Bind(kEs1, {kMajorKey, 1, kMinorKey, 1}));
    Error();
    const struct {
        void (*call)(GLenum, GLsizei);
        const char* name;
        GLenum error;
    } cases[] = {{Vertex, "glVertexPointer", GL_INVALID_ENUM},
                 {TexCoord, "glTexCoordPointer", GL_INVALID_ENUM},
                 {Normal, "glNormalPointer", GL_INVALID_VALUE}};
    for (const auto& c : cases) {
        c.call(GL_INT, -1);
        EXPECT_EQ(Error(), c.error) << c.name;
        c.call(GL_SHORT, -1);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << c.name;
    }
}

}  // namespace
