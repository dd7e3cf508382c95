// The draw entry points: the GL errors of a table of draw calls in the order
// the entries check them, and the exact draw description that reaches the
// draw core (instances, base vertex and instance, indices at odd offsets,
// fixed-index restart). The draw cores are wrapped at link time: the wrapper
// records what it is given and then runs the real one.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "dri/settings.h"
#include "gl/arb/arb_entry_points.h"
#include "gl/core/buffer_entry_points.h"
#include "gl/core/buffer_object.h"
#include "gl/core/debug_output.h"
#include "gl/core/gl_error.h"
#include "gl/core/object_labels.h"
#include "gl/draw/draw_entry.h"
#include "gl/draw/immediate_attribute_entries.h"
#include "gl/draw/immediate_vertex_store.h"
#include "gl/draw/vertex_array_entries.h"
#include "gl/draw/vertex_array_object.h"
#include "gl/state/enables.h"
#include "gl/state/state_queries.h"
#include "gl/state/vertex_buffer_queries.h"
#include "tests/hw/hw_fixture.h"

namespace {

struct RecordedDraw {
    GLenum mode;
    int32_t count;
    uint8_t arraysSourced;
    uint8_t indexed;
    uint8_t rangeKnown;
    uint8_t indicesInBuffer;
    uint32_t first;
    uint32_t rangeEnd;
    int32_t baseVertex;
    int32_t instanceCount;
    uint32_t baseInstance;
    uint32_t indexOffset;
    GLenum indexType;
    uint32_t indexTypeCode;
    uint32_t indexBytes;
    std::vector<uint8_t> indices;  // the bytes the index store holds for the draw
    uint32_t restartIndex;
};

std::vector<RecordedDraw> g_draws;

void Record(GLContext* context, GLenum mode, int32_t count) {
    const DrawCallRecord& r = context->draw.record;
    RecordedDraw d{mode,
                   count,
                   r.arraysSourced,
                   r.indexed,
                   r.indexRangeKnown,
                   r.indicesInBuffer,
                   r.minIndex,
                   r.maxIndex,
                   r.baseVertex,
                   r.instanceCount,
                   r.baseInstance,
                   r.indexOffset,
                   r.indexType,
                   r.indexTypeCode,
                   r.indexDataSize,
                   {},
                   context->draw.restart.splitIndex};
    if (r.indexed != 0 && r.elementStore != nullptr) {
        const BufferStore* store = r.elementStore;
        const auto* base = static_cast<const uint8_t*>(store->gpuResident != 0 ? store->mappedPointer
                                                                               : store->cpuPointer);
        if (base != nullptr && r.indexOffset + uint64_t{r.indexDataSize} <= store->size) {
            base += store->offset + r.indexOffset;
            d.indices.assign(base, base + r.indexDataSize);
        }
    }
    g_draws.push_back(std::move(d));
}

}  // namespace

extern "C" {
void __real__Z14DrawArraysCoreP9GLContextji(GLContext* context, GLenum mode, int32_t count);
void __wrap__Z14DrawArraysCoreP9GLContextji(GLContext* context, GLenum mode, int32_t count) {
    Record(context, mode, count);
    __real__Z14DrawArraysCoreP9GLContextji(context, mode, count);
}
void __real__Z16DrawArraysCoreESP9GLContextji(GLContext* context, GLenum mode, int32_t count);
void __wrap__Z16DrawArraysCoreESP9GLContextji(GLContext* context, GLenum mode, int32_t count) {
    Record(context, mode, count);
    __real__Z16DrawArraysCoreESP9GLContextji(context, mode, count);
}
// glDrawArrays runs the core inline: its draw is the primitive it hands the
// batch (or drops), beyond those of the cores called on the way (a flush of
// concatenated or immediate vertices), and is recorded from the record the
// entry point filled.
void __real__ZN2gl12glDrawArraysEjii(GLenum mode, GLint first, GLsizei count);
void __wrap__ZN2gl12glDrawArraysEjii(GLenum mode, GLint first, GLsizei count) {
    GLContext* context = GetCurrentContext();
    if (context == nullptr) return __real__ZN2gl12glDrawArraysEjii(mode, first, count);
    const HwContext& hw = context->device.hw;
    const uint64_t primitives = uint64_t{hw.draws} + hw.droppedDraws;
    const size_t recorded = g_draws.size();
    __real__ZN2gl12glDrawArraysEjii(mode, first, count);
    const uint64_t handed = uint64_t{hw.draws} + hw.droppedDraws - primitives;
    if (handed > g_draws.size() - recorded) Record(context, mode, context->draw.record.count);
}
}

namespace {

class DrawEntryTest : public HwTest {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
        static const float vertices[12][3] = {};
        gl::glVertexPointer(3, GL_FLOAT, 0, vertices);
        gl::glEnableClientState(GL_VERTEX_ARRAY);
        g_draws.clear();
    }
    void TearDown() override {
        SetIntSetting(Setting::ZIV_instanceCountOverrideRender, 1);
        HwTest::TearDown();
    }
    // A core-profile context: no quads, no default vertex array object.
    void Core() { context_->request.deprecatedRemoved = 1; }
    GLuint Buffer(GLenum target, const void* data, GLsizeiptr bytes) {
        GLuint name = 0;
        gl::glGenBuffers(1, &name);
        gl::glBindBuffer(target, name);
        gl::glBufferData(target, bytes, data, GL_STATIC_DRAW);
        return name;
    }
};

struct ErrorCase {
    const char* what;
    bool core;
    std::function<void()> call;
    GLenum error;
    size_t draws;
};

TEST_F(DrawEntryTest, ErrorsOfDrawCallsInCheckOrder) {
    static const GLushort indices[3] = {0, 1, 2};
    static const void* const lists[3] = {indices, indices, indices};
    const ErrorCase cases[] = {
        {"zero count returns before the mode check", true,
         [] { gl::glDrawArrays(GL_QUADS, 0, 0); }, GL_NO_ERROR, 0},
        {"quads in a core context", true, [] { gl::glDrawArrays(GL_QUADS, 0, 4); },
         GL_INVALID_ENUM, 0},
        {"default vertex array object in a core context", true,
         [] { gl::glDrawArrays(GL_TRIANGLES, 0, 3); }, GL_INVALID_OPERATION, 0},
        {"negative first", false, [] { gl::glDrawArrays(GL_TRIANGLES, -1, 3); },
         GL_INVALID_VALUE, 0},
        {"negative count before the core mode check", true,
         [] { gl::glDrawArrays(GL_QUADS, 0, -3); }, GL_INVALID_VALUE, 0},
        {"mode above GL_PATCHES", false, [] { gl::glDrawArrays(15, 0, 3); }, GL_INVALID_ENUM,
         0},
        {"plain array draw", false, [] { gl::glDrawArrays(GL_TRIANGLES, 0, 3); }, GL_NO_ERROR,
         1},
        {"element type before the count", false,
         [] { gl::glDrawElements(GL_TRIANGLES, -1, GL_FLOAT, indices); }, GL_INVALID_ENUM, 0},
        {"element count after validation", false,
         [] { gl::glDrawElements(GL_TRIANGLES, -1, GL_UNSIGNED_SHORT, indices); },
         GL_INVALID_VALUE, 0},
        {"validation before the element count", true,
         [] { gl::glDrawElements(GL_TRIANGLES, -1, GL_UNSIGNED_SHORT, indices); },
         GL_INVALID_OPERATION, 0},
        {"range end below start before the type", false,
         [] { gl::glDrawRangeElements(GL_TRIANGLES, 10, 5, 3, GL_FLOAT, indices); },
         GL_INVALID_VALUE, 0},
        {"range type", false,
         [] { gl::glDrawRangeElements(GL_TRIANGLES, 0, 5, 3, GL_FLOAT, indices); },
         GL_INVALID_ENUM, 0},
        {"negative instances before the type", false,
         [] { gl::glDrawElementsInstanced(GL_TRIANGLES, 3, GL_FLOAT, indices, -1); },
         GL_INVALID_VALUE, 0},
        {"instanced arrays draw a zero count", false,
         [] { gl::glDrawArraysInstanced(GL_TRIANGLES, 0, 0, 2); }, GL_NO_ERROR, 1},
        {"instanced arrays with a negative count", false,
         [] { gl::glDrawArraysInstanced(GL_TRIANGLES, 0, -1, 2); }, GL_INVALID_VALUE, 0},
        {"a bad multi draw entry draws nothing", false,
         [] {
             const GLint first[3] = {0, 0, 0};
             const GLsizei count[3] = {3, -1, 3};
             gl::glMultiDrawArrays(GL_TRIANGLES, first, count, 3);
         },
         GL_INVALID_VALUE, 0},
        {"a negative first of a multi draw entry draws nothing", false,
         [] {
             const GLint first[3] = {0, 0, -1};
             const GLsizei count[3] = {3, 3, 3};
             gl::glMultiDrawArrays(GL_TRIANGLES, first, count, 3);
         },
         GL_INVALID_VALUE, 0},
        {"multi draw skips empty entries", false,
         [] {
             const GLint first[3] = {-1, 0, 0};
             const GLsizei count[3] = {0, 3, 0};
             gl::glMultiDrawArrays(GL_TRIANGLES, first, count, 3);
         },
         GL_NO_ERROR, 1},
        {"negative draw count", false,
         [] { gl::glMultiDrawArrays(GL_TRIANGLES, nullptr, nullptr, -1); }, GL_INVALID_VALUE,
         0},
        {"multi elements validate before an empty list returns", true,
         [] { gl::glMultiDrawElements(GL_TRIANGLES, nullptr, GL_UNSIGNED_SHORT, lists, 0); },
         GL_INVALID_OPERATION, 0},
        {"a bad multi elements entry draws nothing", false,
         [] {
             const GLsizei count[3] = {3, 3, -2};
             gl::glMultiDrawElements(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, lists, 3);
         },
         GL_INVALID_VALUE, 0},
        {"multi elements without base vertices", false,
         [] {
             const GLsizei count[3] = {3, 3, 3};
             gl::glMultiDrawElementsBaseVertex(GL_TRIANGLES, count, GL_UNSIGNED_SHORT, lists, 3,
                                               nullptr);
         },
         GL_INVALID_VALUE, 0},
        {"provoking vertex convention", false, [] { gl::glProvokingVertex(GL_TRIANGLES); },
         GL_INVALID_ENUM, 0},
        {"a draw inside glBegin/glEnd", false,
         [] {
             gl::glBegin(GL_POINTS);
             gl::glDrawArrays(GL_TRIANGLES, 0, 3);
             gl::glEnd();
         },
         GL_INVALID_OPERATION, 0},
    };
    for (const ErrorCase& c : cases) {
        SCOPED_TRACE(c.what);
        context_->request.deprecatedRemoved = c.core ? 1 : 0;
        g_draws.clear();
        c.call();
        EXPECT_EQ(gl::glGetError(), c.error);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(g_draws.size(), c.draws);
    }
}

TEST_F(DrawEntryTest, EsArrayDrawsCheckTheModeFirst) {
    context_->request.es = 1;
    gl::glDrawArrays(GL_QUADS, 0, 0);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
    gl::glDrawArrays(GL_TRIANGLES, -1, 0);  // a zero count returns before the values
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glDrawArrays(GL_TRIANGLES, 0, -1);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDrawArrays(GL_TRIANGLE_FAN, 0, 3);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(g_draws.size(), 1u);
    context_->request.es = 0;
}

TEST_F(DrawEntryTest, MappedAndEmptyBuffers) {
    const float vertices[9] = {};
    const GLuint array = Buffer(GL_ARRAY_BUFFER, vertices, sizeof(vertices));
    gl::glVertexPointer(3, GL_FLOAT, 0, nullptr);
    gl::glObjectLabel(GL_BUFFER, array, -1, "positions");
    gl::glEnable(GL_DEBUG_OUTPUT);
    ASSERT_NE(gl::glMapBuffer(GL_ARRAY_BUFFER, GL_WRITE_ONLY), nullptr);
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_TRUE(g_draws.empty());
    char text[256] = {};
    GLsizei length = 0;
    ASSERT_EQ(gl::glGetDebugMessageLog(1, sizeof(text), nullptr, nullptr, nullptr, nullptr,
                                       &length, text),
              1u);
    EXPECT_NE(std::string(text).find("vertex array 0, \"\", buffer " + std::to_string(array) +
                                     ", \"positions\", is mapped and bound"),
              std::string::npos)
        << text;
    gl::glUnmapBuffer(GL_ARRAY_BUFFER);
    gl::glDrawArrays(GL_TRIANGLES, 0, 3);
    EXPECT_EQ(g_draws.size(), 1u);

    // A mapped element buffer refuses indexed draws; an empty one draws
    // nothing and records nothing.
    const GLushort indices[3] = {0, 1, 2};
    Buffer(GL_ELEMENT_ARRAY_BUFFER, indices, sizeof(indices));
    ASSERT_NE(gl::glMapBuffer(GL_ELEMENT_ARRAY_BUFFER, GL_READ_ONLY), nullptr);
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
    gl::glUnmapBuffer(GL_ELEMENT_ARRAY_BUFFER);
    gl::glBufferData(GL_ELEMENT_ARRAY_BUFFER, 0, nullptr, GL_STATIC_DRAW);
    g_draws.clear();
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_TRUE(g_draws.empty());
}

// A stride above 2048 posts the stride message from each kind of pointer
// entry and is still taken; 2048 itself posts nothing.
TEST_F(DrawEntryTest, StridesAboveTheLimitPostAMessage) {
    gl::glEnable(GL_DEBUG_OUTPUT);
    const struct {
        const char* what;
        void (*call)(GLsizei stride);
    } entries[] = {
        {"glVertexPointer",
         [](GLsizei stride) { gl::glVertexPointer(3, GL_FLOAT, stride, nullptr); }},
        {"glVertexAttribPointer",
         [](GLsizei stride) {
             gl::glVertexAttribPointer(1, 4, GL_FLOAT, GL_FALSE, stride, nullptr);
         }},
    };
    for (const auto& entry : entries) {
        SCOPED_TRACE(entry.what);
        entry.call(2048);
        EXPECT_EQ(DebugLoggedMessageCount(context_->debugOutput), 0u);
        entry.call(2052);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        GLenum source = 0, type = 0, severity = 0;
        GLuint id = 1;
        char text[256] = {};
        ASSERT_EQ(gl::glGetDebugMessageLog(1, sizeof(text), &source, &type, &id, &severity, nullptr,
                                           text),
                  1u);
        EXPECT_EQ(source, static_cast<GLenum>(GL_DEBUG_SOURCE_OTHER));
        EXPECT_EQ(type, static_cast<GLenum>(GL_DEBUG_TYPE_OTHER));
        EXPECT_EQ(id, 0u);
        EXPECT_EQ(severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_HIGH));
        EXPECT_EQ(std::string(text),
                  "The implementation does not support vertex attribute stride greater than 2048");
    }
    GLint strides[2] = {};
    gl::glGetIntegerv(GL_VERTEX_ARRAY_STRIDE, &strides[0]);
    gl::glGetVertexAttribiv(1, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &strides[1]);
    EXPECT_EQ(strides[0], 2052);
    EXPECT_EQ(strides[1], 2052);
}

TEST_F(DrawEntryTest, InstancesAndBasesReachTheDrawCore) {
    const GLushort indices[4] = {3, 1, 2, 0};
    gl::glDrawArraysInstancedBaseInstance(GL_TRIANGLES, 2, 3, 5, 7);
    gl::glDrawElementsInstancedBaseVertexBaseInstance(GL_TRIANGLES, 4, GL_UNSIGNED_SHORT,
                                                      indices, 6, -2, 9);
    gl::glDrawRangeElementsBaseVertex(GL_POINTS, 1, 3, 4, GL_UNSIGNED_SHORT, indices, 4);
    gl::glDrawArrays(GL_TRIANGLES, 1, 3);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(g_draws.size(), 4u);

    const RecordedDraw& arrays = g_draws[0];
    EXPECT_EQ(arrays.mode, static_cast<GLenum>(GL_TRIANGLES));
    EXPECT_EQ(arrays.count, 3);
    EXPECT_EQ(arrays.first, 2u);
    EXPECT_EQ(arrays.indexed, 0);
    EXPECT_EQ(arrays.rangeKnown, 1);
    EXPECT_EQ(arrays.arraysSourced, 1);
    EXPECT_EQ(arrays.instanceCount, 5);
    EXPECT_EQ(arrays.baseInstance, 7u);
    EXPECT_EQ(arrays.baseVertex, 0);

    const RecordedDraw& elements = g_draws[1];
    EXPECT_EQ(elements.count, 4);
    EXPECT_EQ(elements.indexed, 1);
    EXPECT_EQ(elements.rangeKnown, 0);
    EXPECT_EQ(elements.first, 0u);
    EXPECT_EQ(elements.rangeEnd, 4u);
    EXPECT_EQ(elements.baseVertex, -2);
    EXPECT_EQ(elements.instanceCount, 6);
    EXPECT_EQ(elements.baseInstance, 9u);
    EXPECT_EQ(elements.indicesInBuffer, 0);
    EXPECT_EQ(elements.indexType, static_cast<GLenum>(GL_UNSIGNED_SHORT));
    EXPECT_EQ(elements.indexTypeCode, 1u);
    EXPECT_EQ(elements.indexBytes, 8u);
    EXPECT_EQ(elements.indices, std::vector<uint8_t>({3, 0, 1, 0, 2, 0, 0, 0}));

    const RecordedDraw& ranged = g_draws[2];
    EXPECT_EQ(ranged.rangeKnown, 1);
    EXPECT_EQ(ranged.first, 1u);
    EXPECT_EQ(ranged.rangeEnd, 3u);
    EXPECT_EQ(ranged.baseVertex, 4);
    // Instanced draws put the resting values back.
    EXPECT_EQ(ranged.instanceCount, 1);
    EXPECT_EQ(ranged.baseInstance, 0u);
    EXPECT_EQ(g_draws[3].baseVertex, 0);
    EXPECT_EQ(g_draws[3].indexed, 0);

    // The setting overrides the instance counts: 0 draws none for an
    // instanced draw, and a non-instanced draw draws its value.
    SetIntSetting(Setting::ZIV_instanceCountOverrideRender, 0);
    gl::glDrawArraysInstanced(GL_TRIANGLES, 0, 3, 8);
    EXPECT_EQ(g_draws.back().instanceCount, 0);
    SetIntSetting(Setting::ZIV_instanceCountOverrideRender, 4);
    gl::glDrawElementsInstanced(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, indices, 2);
    EXPECT_EQ(g_draws.back().instanceCount, 2);
    EXPECT_EQ(context_->draw.record.instanceCount, 4);
}

TEST_F(DrawEntryTest, IndicesAtAnOddOffsetAreReadFromTheBuffersCopy) {
    const uint8_t bytes[9] = {0xEE, 2, 0, 1, 0, 0, 0, 1, 0};
    const GLuint odd = Buffer(GL_ELEMENT_ARRAY_BUFFER, bytes, sizeof(bytes));
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(1));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].indicesInBuffer, 0);
    EXPECT_EQ(g_draws[0].indexOffset, 0u);
    EXPECT_EQ(g_draws[0].indices, std::vector<uint8_t>({2, 0, 1, 0, 0, 0}));

    // After the buffer was drawn from (its data now on the GPU) and then
    // written, the odd offset reads the written data.
    const uint8_t rewrite[4] = {5, 0, 6, 0};
    gl::glBufferSubData(GL_ELEMENT_ARRAY_BUFFER, 3, sizeof(rewrite), rewrite);
    g_draws.clear();
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(1));
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].indices, std::vector<uint8_t>({2, 0, 5, 0, 6, 0}));

    // Indices that run past the buffer's end are cut to its bytes: only
    // {6, 1} are read.
    g_draws.clear();
    gl::glDrawElements(GL_TRIANGLES, 30, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(5));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(g_draws.size(), 1u);

    // An aligned offset is read from the buffer itself.
    const GLushort shorts[4] = {9, 2, 1, 0};
    Buffer(GL_ELEMENT_ARRAY_BUFFER, shorts, sizeof(shorts));
    g_draws.clear();
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(2));
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].indicesInBuffer, 1);
    EXPECT_EQ(g_draws[0].indexOffset, 2u);
    EXPECT_EQ(g_draws[0].indices, std::vector<uint8_t>({2, 0, 1, 0, 0, 0}));
    gl::glDeleteBuffers(1, &odd);
}

TEST_F(DrawEntryTest, FixedIndexRestartUsesTheTypesAllOnesIndex) {
    const uint8_t bytes[3] = {0, 1, 2};
    const GLushort shorts[3] = {0, 1, 2};
    gl::glPrimitiveRestartIndex(7);
    gl::glEnable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, bytes);
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, shorts);
    gl::glDisable(GL_PRIMITIVE_RESTART_FIXED_INDEX);
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, bytes);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_GE(g_draws.size(), 3u);
    EXPECT_EQ(g_draws[0].restartIndex, 0xFFu);
    EXPECT_EQ(g_draws[0].indexTypeCode, 0u);
    EXPECT_EQ(g_draws[1].restartIndex, 0xFFFFu);
    EXPECT_EQ(g_draws.back().restartIndex, 7u);
}

// The GLSL program's stage bytes are set as the program state holds them;
// the ARB programs are real: one of each target compiled, one never given
// a text, each enabled or not. The draw derives the ARB
// records' validity from the bound programs, so every row is the state GL
// sees, and nothing of a row is left for the next (no open glBegin, no
// error unread, both targets disabled again).
TEST_F(DrawEntryTest, InvalidProgramStagesRefuseDrawsAndGlBegin) {
    enum Arb : uint8_t { kOff, kValid, kNoText };
    struct Case {
        const char* what;
        uint8_t programVertex, programVertexValid;
        uint8_t programFragment, programFragmentValid;
        Arb arbVertex, arbFragment;
        bool draws;
    };
    const Case cases[] = {
        {"fixed function", 0, 1, 0, 1, kOff, kOff, true},
        {"ARB vertex program without a text", 0, 1, 0, 1, kNoText, kOff, false},
        {"ARB vertex program", 0, 1, 0, 1, kValid, kOff, true},
        {"program vertex stage invalid", 1, 0, 0, 1, kOff, kOff, false},
        {"program vertex stage valid over an ARB vertex program without a text", 1, 1, 0, 1,
         kNoText, kOff, true},
        {"program fragment stage invalid", 0, 1, 1, 0, kOff, kOff, false},
        {"program fragment stage invalid over a valid ARB fragment program", 0, 1, 1, 0, kOff,
         kValid, false},
        {"program fragment stage wins over an ARB fragment program without a text", 0, 1, 1, 1,
         kOff, kNoText, true},
        {"ARB fragment program without a text", 0, 1, 0, 1, kOff, kNoText, false},
        {"ARB fragment program", 0, 1, 0, 1, kOff, kValid, true},
        {"ARB vertex and fragment programs", 0, 1, 0, 1, kValid, kValid, true},
        {"ARB vertex program without a text, valid fragment program", 0, 1, 0, 1, kNoText, kValid,
         false},
        {"fixed function again", 0, 1, 0, 1, kOff, kOff, true},
    };
    const char* vertexText =
        "!!ARBvp1.0\nMOV result.position, vertex.position;\nMOV result.color, 1;\nEND\n";
    const char* fragmentText = "!!ARBfp1.0\nMOV result.color, 1;\nEND\n";
    // Names are shared by both targets: the vertex programs are 1 and 2,
    // the fragment programs 3 and 4.
    const auto name = [](GLenum target, Arb state) {
        return (target == GL_VERTEX_PROGRAM_ARB ? 1u : 3u) + (state == kValid ? 0u : 1u);
    };
    for (const auto& [target, text] : {std::pair{GLenum{GL_VERTEX_PROGRAM_ARB}, vertexText},
                                       std::pair{GLenum{GL_FRAGMENT_PROGRAM_ARB}, fragmentText}}) {
        gl::glBindProgramARB(target, name(target, kValid));
        gl::glProgramStringARB(target, GL_PROGRAM_FORMAT_ASCII_ARB,
                               static_cast<GLsizei>(std::strlen(text)), text);
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << text;
        gl::glBindProgramARB(target, name(target, kNoText));
    }
    ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    PipelineInputs& in = context_->validation.inputs;
    const PipelineInputs saved = in;
    const auto arb = [&name](GLenum target, Arb state) {
        if (state == kOff) {
            gl::glDisable(target);
            return;
        }
        gl::glBindProgramARB(target, name(target, state));
        gl::glEnable(target);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        arb(GL_VERTEX_PROGRAM_ARB, c.arbVertex);
        arb(GL_FRAGMENT_PROGRAM_ARB, c.arbFragment);
        in.programHasVertexStage = c.programVertex;
        in.programVertexValid = c.programVertexValid;
        in.programHasFragmentStage = c.programFragment;
        in.programFragmentValid = c.programFragmentValid;
        ASSERT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        g_draws.clear();
        // Twice: the first draw brings the derived state up to date, the
        // second finds it unchanged.
        for (int n = 0; n < 2; ++n) {
            gl::glDrawArrays(GL_TRIANGLES, 0, 3);
            EXPECT_EQ(gl::glGetError(),
                      c.draws ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION))
                << "draw " << n;
        }
        EXPECT_EQ(g_draws.size(), c.draws ? 2u : 0u);
        // glGetError between glBegin and glEnd records GL_INVALID_OPERATION
        // itself: the error is read once glEnd closed an accepted glBegin.
        gl::glBegin(GL_TRIANGLES);
        const bool begun = (context_->stateWord & kStateBeginEnd) != 0;
        EXPECT_EQ(begun, c.draws);
        if (begun) gl::glEnd();
        EXPECT_EQ(gl::glGetError(), c.draws ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
        EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        in.programHasVertexStage = saved.programHasVertexStage;
        in.programVertexValid = saved.programVertexValid;
        in.programHasFragmentStage = saved.programHasFragmentStage;
        in.programFragmentValid = saved.programFragmentValid;
        arb(GL_VERTEX_PROGRAM_ARB, kOff);
        arb(GL_FRAGMENT_PROGRAM_ARB, kOff);
    }
    // A bind while the target stays enabled, and a disable with a program
    // without a text bound, are checked at the next draw.
    struct Step {
        GLenum target;
        Arb state;
        bool draws;
    };
    const Step steps[] = {
        {GL_VERTEX_PROGRAM_ARB, kValid, true},     {GL_VERTEX_PROGRAM_ARB, kNoText, false},
        {GL_VERTEX_PROGRAM_ARB, kValid, true},     {GL_VERTEX_PROGRAM_ARB, kNoText, false},
        {GL_VERTEX_PROGRAM_ARB, kOff, true},       {GL_FRAGMENT_PROGRAM_ARB, kValid, true},
        {GL_FRAGMENT_PROGRAM_ARB, kNoText, false}, {GL_FRAGMENT_PROGRAM_ARB, kValid, true},
        {GL_FRAGMENT_PROGRAM_ARB, kNoText, false}, {GL_FRAGMENT_PROGRAM_ARB, kOff, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE((step.target == GL_VERTEX_PROGRAM_ARB ? "vertex " : "fragment ") +
                     std::to_string(int(step.state)));
        arb(step.target, step.state);
        g_draws.clear();
        gl::glDrawArrays(GL_TRIANGLES, 0, 3);
        EXPECT_EQ(gl::glGetError(),
                  step.draws ? GLenum(GL_NO_ERROR) : GLenum(GL_INVALID_OPERATION));
        EXPECT_EQ(g_draws.size(), step.draws ? 1u : 0u);
    }
}

TEST_F(DrawEntryTest, ListIndicesAndPointersUseTheExecutingListsStore) {
    const GLushort shorts[5] = {9, 2, 1, 0, 7};
    // A buffer object's store stands in for the list's vertex store.
    Buffer(GL_ARRAY_BUFFER, shorts, sizeof(shorts));
    BufferStore* listStore = &BoundBuffer(context_, kArrayBufferIndex)->store;
    gl::glBindBuffer(GL_ARRAY_BUFFER, 0);
    context_->dlistHooks.executing = 1;
    context_->dlistHooks.vertexStore = listStore;
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, reinterpret_cast<const void*>(2));
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].indicesInBuffer, 1);
    EXPECT_EQ(g_draws[0].indexOffset, 2u);
    EXPECT_EQ(context_->draw.record.indexStore, listStore);
    // A pointer given while the list runs belongs to the list's store.
    gl::glColorPointer(4, GL_UNSIGNED_BYTE, 0, reinterpret_cast<const void*>(4));
    const VertexAttributeArray& colour =
        context_->bufferState.currentVertexArray->arrays[kSlotColor];
    EXPECT_EQ(colour.listOwned, 1);
    EXPECT_EQ(colour.listStore, listStore);
    context_->dlistHooks.executing = 0;
    gl::glColorPointer(4, GL_UNSIGNED_BYTE, 0, shorts);
    EXPECT_EQ(colour.listOwned, 0);
    EXPECT_EQ(colour.listStore, nullptr);
    // Without an executing list the indices are the client's.
    g_draws.clear();
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_SHORT, shorts);
    ASSERT_EQ(g_draws.size(), 1u);
    EXPECT_EQ(g_draws[0].indicesInBuffer, 0);
    context_->dlistHooks.vertexStore = nullptr;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DrawEntryTest, StartValueFollowsDrawsOfAKernelThatReadsIt) {
    Draw3();  // binds the vertex kernel
    StageKernel* kernel = Hw()->vertexKernel;
    ASSERT_NE(kernel, nullptr);
    kernel->drawStartFlag = 1;
    Hw()->startStateDirty = 0;
    gl::glDrawArrays(GL_TRIANGLES, 5, 3);
    EXPECT_EQ(Hw()->drawStartValue, 5u);
    EXPECT_EQ(Hw()->startStateDirty & 4, 4);
    Hw()->startStateDirty = 0;
    gl::glDrawArrays(GL_TRIANGLES, 5, 3);
    EXPECT_EQ(Hw()->startStateDirty, 0);  // unchanged value
    const GLubyte indices[3] = {0, 1, 2};
    gl::glDrawElements(GL_TRIANGLES, 3, GL_UNSIGNED_BYTE, indices);
    EXPECT_EQ(Hw()->drawStartValue, 0u);  // indexed draws start at 0
    EXPECT_EQ(Hw()->startStateDirty & 4, 4);
    kernel->drawStartFlag = 0;
    Hw()->startStateDirty = 0;
    gl::glDrawArrays(GL_TRIANGLES, 7, 3);
    EXPECT_EQ(Hw()->drawStartValue, 0u);
    EXPECT_EQ(Hw()->startStateDirty, 0);
}

}  // namespace
