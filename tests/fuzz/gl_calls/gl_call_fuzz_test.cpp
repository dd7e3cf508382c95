// The GL call fuzz corpus replayed through the driver, and each oracle shown
// to catch a fault planted in place of a driver entry.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/fuzz/gl_calls/gl_call_session.h"
#include "tests/support/fuzz_corpus.h"

namespace {

using gl_calls::EncodeCalls;
using gl_calls::PlantEntry;
using gl_calls::RunInput;

std::string RunText(const std::string& text) {
    std::vector<uint8_t> bytes;
    const std::string error = EncodeCalls(text, &bytes);
    if (!error.empty()) return "encoding: " + error;
    return RunInput(bytes.data(), bytes.size());
}

// The replay with list optimisation (CTest's gl_call_fuzz_list_batching_replay)
// gives the driver copy that takes settings keys from the environment and
// the key: the driver echoes each key it applies, so the replay shows it ran
// with the display lists' vertex batching on. First in the file, so that
// this input makes the shared screen, whose creation reads the settings.
TEST(GlCallFuzzCorpus, ListOptimisationReachesTheDriverWhenGiven) {
    if (std::getenv("PELO7_GL_CALL_DRI") == nullptr ||
        std::getenv("ZIV_enableDlistOpt") == nullptr) {
        GTEST_SKIP() << "not the replay with list optimisation";
    }
    testing::internal::CaptureStderr();
    const std::string result = RunText("glFlush\n");
    const std::string echoed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, "");
    EXPECT_NE(echoed.find("ENV ZIV_enableDlistOpt = 1"), std::string::npos) << echoed;
}

TEST(GlCallFuzzCorpus, EveryInputRunsCleanly) {
    const size_t inputs =
        ReplayFuzzCorpus(PELO7_GL_CALL_FUZZ_CORPUS, [](const uint8_t* data, size_t size) {
            // Seeds are kept readable and encoded here; found inputs are kept as found.
            const std::string head(reinterpret_cast<const char*>(data), std::min<size_t>(size, 9));
            if (head.rfind("# calls", 0) == 0) {
                EXPECT_EQ(RunText(std::string(reinterpret_cast<const char*>(data), size)), "");
            } else {
                EXPECT_EQ(RunInput(data, size), "");
            }
        });
    EXPECT_GT(inputs, 0u);
}

// The encoder refuses what it cannot write rather than writing something else.
TEST(GlCallFuzzCorpus, EncoderRefusesUnknownCallsAndArguments) {
    std::vector<uint8_t> bytes;
    EXPECT_NE(EncodeCalls("glNoSuchCall 1", &bytes), "");
    EXPECT_NE(EncodeCalls("glEnable GL_NO_SUCH_ENUM", &bytes), "");
    EXPECT_NE(EncodeCalls("glEnable", &bytes), "");
    EXPECT_NE(EncodeCalls("glGenTextures 1 maybe", &bytes), "");
    EXPECT_EQ(EncodeCalls("context core\nglEnable GL_BLEND", &bytes), "");
}

// Planted entries: each stands in for a driver entry and breaks one rule.
void WriteOnePast(GLsizei n, GLuint* textures) {
    std::memset(textures, 0, static_cast<size_t>(n) * sizeof(GLuint) + 1);
}
void WriteOneBefore(GLsizei n, GLuint* textures) {
    std::memset(textures - 1, 0, static_cast<size_t>(n + 1) * sizeof(GLuint));
}
void WriteIntoInput(GLsizei, const GLuint* textures) {
    const_cast<GLuint*>(textures)[0] = 7;
}
void WriteWithin(GLsizei n, GLuint* textures) {
    for (GLsizei i = 0; i < n; ++i) textures[i] = 1000 + static_cast<GLuint>(i);
}

TEST(GlCallFuzzOracles, ClientMemoryOutsideTheCallsRangeIsCaught) {
    struct Case {
        const char* entry;
        void (*planted)();
        const char* calls;
        const char* fault;  // "" for none
    } cases[] = {
        {"glGenTextures", reinterpret_cast<void (*)()>(&WriteOnePast), "glGenTextures 2 zeros:0",
         "wrote past the end of a client buffer of 8 bytes"},
        {"glGenTextures", reinterpret_cast<void (*)()>(&WriteOnePast), "glGenTextures 3 zeros:0",
         "wrote past the end of a client buffer of 12 bytes"},
        {"glGenTextures", reinterpret_cast<void (*)()>(&WriteOneBefore), "glGenTextures 1 zeros:0",
         "wrote 4 bytes before a client buffer"},
        {"glDeleteTextures", reinterpret_cast<void (*)()>(&WriteIntoInput),
         "glDeleteTextures 1 u32:5", "wrote into a client buffer the call only reads"},
        {"glGenTextures", reinterpret_cast<void (*)()>(&WriteWithin), "glGenTextures 4 zeros:0",
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        PlantEntry(c.entry, c.planted);
        const std::string fault = RunText(c.calls);
        PlantEntry(c.entry, nullptr);
        if (*c.fault == 0)
            EXPECT_EQ(fault, "");
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
}

// Records an error; with `change`, enables blending first.
template <bool change>
void ErrorBesideChange(GLfloat) {
    auto enable = reinterpret_cast<void (*)(GLenum)>(gl_calls::CurrentEntry("glEnable"));
    if (change) enable(GL_BLEND);
    enable(0x1234);  // not a capability: GL_INVALID_ENUM
}
// Records an error and rewrites the array buffer's first word.
void ErrorBesideBufferWrite(GLfloat) {
    auto subData = reinterpret_cast<void (*)(GLenum, GLintptr, GLsizeiptr, const void*)>(
        gl_calls::CurrentEntry("glBufferSubData"));
    const uint32_t word = 0xdeadbeef;
    subData(GL_ARRAY_BUFFER, 0, 4, &word);
    subData(GL_ARRAY_BUFFER, -1, 4, &word);  // GL_INVALID_VALUE
}

// Records an error after changing state the snapshot reads by index, per
// texture unit, through the bound sampler or the active query: `what` picks
// the change.
template <int what>
void ErrorBesideIndexedChange(GLfloat) {
    const auto entry = [](const char* name) { return gl_calls::CurrentEntry(name); };
    switch (what) {
        case 0:  // a uniform buffer at binding 2
            reinterpret_cast<void (*)(GLenum, GLuint, GLuint)>(entry("glBindBufferBase"))(
                GL_UNIFORM_BUFFER, 2, 1);
            break;
        case 1:  // a texture bound on unit 3, unit 0 active again after
            reinterpret_cast<void (*)(GLenum)>(entry("glActiveTexture"))(GL_TEXTURE3);
            reinterpret_cast<void (*)(GLenum, GLuint)>(entry("glBindTexture"))(GL_TEXTURE_2D, 1);
            reinterpret_cast<void (*)(GLenum)>(entry("glActiveTexture"))(GL_TEXTURE0);
            break;
        case 2:  // the sampler bound on unit 1 filters otherwise
            reinterpret_cast<void (*)(GLuint, GLenum, GLint)>(entry("glSamplerParameteri"))(
                1, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            break;
        case 3:  // a query begun
            reinterpret_cast<void (*)(GLenum, GLuint)>(entry("glBeginQuery"))(GL_SAMPLES_PASSED, 1);
            break;
        case 4:  // the second viewport moved
            reinterpret_cast<void (*)(GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>(
                entry("glViewportIndexedf"))(1, 3, 4, 5, 6);
            break;
    }
    reinterpret_cast<void (*)(GLenum)>(entry("glEnable"))(0x1234);  // GL_INVALID_ENUM
}

// Records an error after changing one row of the whole-state getters:
// `what` picks the row, among them short rows read right after longer ones
// through the same getter, so a value left from the row before would show.
template <int what>
void ErrorBesideStateRowChange(GLfloat) {
    const auto entry = [](const char* name) { return gl_calls::CurrentEntry(name); };
    switch (what) {
        case 0:  // only the clear colour's alpha
            reinterpret_cast<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>(entry("glClearColor"))(
                0, 0, 0, 0.5f);
            break;
        case 1:  // only the colour mask's alpha
            reinterpret_cast<void (*)(GLboolean, GLboolean, GLboolean, GLboolean)>(
                entry("glColorMask"))(1, 1, 1, 0);
            break;
        case 2:  // the clear index, a float row after the four of the viewport
            reinterpret_cast<void (*)(GLfloat)>(entry("glClearIndex"))(2.0f);
            break;
        case 3:  // the depth mask, an integer row after the two of the depth range
            reinterpret_cast<void (*)(GLboolean)>(entry("glDepthMask"))(0);
            break;
    }
    reinterpret_cast<void (*)(GLenum)>(entry("glEnable"))(0x1234);  // GL_INVALID_ENUM
}

TEST(GlCallFuzzOracles, IndexedUnitSamplerAndQueryChangesBesideAnErrorAreCaught) {
    const std::string made =
        "context core\nglGenBuffers 1 zeros:0\nglBindBuffer GL_UNIFORM_BUFFER name:0\n"
        "glBufferData GL_UNIFORM_BUFFER 16 u32:1,2,3,4 GL_STATIC_DRAW\n"
        "glGenTextures 1 zeros:0\nglGenSamplers 1 zeros:0\nglBindSampler 1 1\n"
        "glGenQueries 1 zeros:0\n";
    struct Case {
        void (*planted)();
        const char* fault;
    } cases[] = {
        {reinterpret_cast<void (*)()>(&ErrorBesideIndexedChange<0>),
         "indexed state GL_UNIFORM_BUFFER_BINDING at index 2 changed from {0} to {1}"},
        {reinterpret_cast<void (*)()>(&ErrorBesideIndexedChange<1>),
         "texture unit binding GL_TEXTURE_BINDING_2D of unit 3 changed from {0} to {1}"},
        {reinterpret_cast<void (*)()>(&ErrorBesideIndexedChange<2>),
         "bound sampler parameter GL_TEXTURE_MAG_FILTER of unit 1 changed"},
        {reinterpret_cast<void (*)()>(&ErrorBesideIndexedChange<3>),
         "current query GL_SAMPLES_PASSED of stream 0 changed from {0} to {1}"},
        {reinterpret_cast<void (*)()>(&ErrorBesideIndexedChange<4>),
         "indexed state GL_VIEWPORT at index 1 changed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault);
        PlantEntry("glLineWidth", c.planted);
        const std::string fault = RunText(made + "glLineWidth 2.0\n");
        PlantEntry("glLineWidth", nullptr);
        EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
    // The same objects with the driver's own erroring calls: nothing changes.
    EXPECT_EQ(RunText(made + "glBindBufferBase GL_UNIFORM_BUFFER 100000 name:0\n"
                             "glSamplerParameteri 1 GL_TEXTURE_MAG_FILTER 0x1234\n"
                             "glBeginQuery 0x1234 1\nglViewportIndexedf 100000 1 1 1 1\n"),
              "");
}

TEST(GlCallFuzzOracles, StateChangedBesideAnErrorIsCaught) {
    const std::string buffer =
        "glGenBuffers 1 zeros:0\nglBindBuffer GL_ARRAY_BUFFER name:0\n"
        "glBufferData GL_ARRAY_BUFFER 16 u32:1,2,3,4 GL_STATIC_DRAW\n";
    struct Case {
        void (*planted)();
        std::string calls;
        const char* fault;
    } cases[] = {
        {reinterpret_cast<void (*)()>(&ErrorBesideChange<true>), "glLineWidth 2.0",
         "recorded GL_INVALID_ENUM and capability GL_BLEND changed from {0} to {1}"},
        {reinterpret_cast<void (*)()>(&ErrorBesideChange<false>), "glLineWidth 2.0", ""},
        {reinterpret_cast<void (*)()>(&ErrorBesideBufferWrite), buffer + "glLineWidth 2.0",
         "recorded GL_INVALID_VALUE and buffer content of GL_ARRAY_BUFFER changed"},
        // Each value of a whole-state row is compared, and a row holds only
        // what its getter wrote (floats by their bits: 0.5 is 0x3f000000,
        // 2.0 is 0x40000000).
        {reinterpret_cast<void (*)()>(&ErrorBesideStateRowChange<0>), "glLineWidth 2.0",
         "state GL_COLOR_CLEAR_VALUE changed from {0,0,0,0} to {0,0,0,1056964608}"},
        {reinterpret_cast<void (*)()>(&ErrorBesideStateRowChange<1>), "glLineWidth 2.0",
         "state GL_COLOR_WRITEMASK changed from {1,1,1,1} to {1,1,1,0}"},
        {reinterpret_cast<void (*)()>(&ErrorBesideStateRowChange<2>), "glLineWidth 2.0",
         "state GL_INDEX_CLEAR_VALUE changed from {0} to {1073741824}"},
        {reinterpret_cast<void (*)()>(&ErrorBesideStateRowChange<3>), "glLineWidth 2.0",
         "state GL_DEPTH_WRITEMASK changed from {1} to {0}"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.calls);
        PlantEntry("glLineWidth", c.planted);
        const std::string fault = RunText(c.calls);
        PlantEntry("glLineWidth", nullptr);
        if (*c.fault == 0)
            EXPECT_EQ(fault, "");
        else
            EXPECT_NE(fault.find(c.fault), std::string::npos) << fault;
    }
    // The driver's own calls that record errors change nothing.
    EXPECT_EQ(RunText(buffer + "glEnable 0x1234\nglBufferSubData GL_ARRAY_BUFFER 12 8 u32:9,9\n"
                               "glLineWidth -1.0\nglBindTexture GL_TEXTURE_2D never:0\n"),
              "");
}

std::vector<size_t> g_made;
void NoteCall(size_t call, uint32_t) {
    g_made.push_back(call);
}

// A call list and whether the harness makes the call of that index in it
// (once) or leaves it out.
struct MadeCase {
    std::string calls;
    size_t call;
    bool made;
};

void ExpectMade(const std::vector<MadeCase>& cases) {
    gl_calls::SetCallObserver(&NoteCall);
    for (const MadeCase& c : cases) {
        SCOPED_TRACE(c.calls);
        g_made.clear();
        EXPECT_EQ(RunText(c.calls), "");
        EXPECT_EQ(std::count(g_made.begin(), g_made.end(), c.call), c.made ? 1 : 0);
    }
    gl_calls::SetCallObserver(nullptr);
}

// A multi-draw whose counts sum past the harness's unit bound is left out,
// as a single draw of that count is; within the bound it is made. One of
// elements is made only with an element array buffer bound (its index
// pointers are then offsets).
TEST(GlCallFuzzHarness, MultiDrawsPastTheUnitBoundAreLeftOut) {
    const size_t arrays = static_cast<size_t>(gl_calls::CallIndex("glMultiDrawArrays"));
    const size_t elements = static_cast<size_t>(gl_calls::CallIndex("glMultiDrawElements"));
    ExpectMade({
        {"glMultiDrawArrays GL_TRIANGLES u32:0,0 u32:3,6 2", arrays, true},
        // The bound is 131,072 vertices, summed over the draws.
        {"glMultiDrawArrays GL_POINTS u32:0,0 u32:3,131069 2", arrays, true},
        {"glMultiDrawArrays GL_POINTS u32:0,0 u32:3,131070 2", arrays, false},
        {"glMultiDrawArrays GL_TRIANGLES u32:0,0 u32:3,4194302 2", arrays, false},
        // Only drawcount entries are read: the large second count is not.
        {"glMultiDrawArrays GL_TRIANGLES u32:0,0 u32:3,4194302 1", arrays, true},
        {"glMultiDrawArrays GL_TRIANGLES u32:0 u32:2147483647 1", arrays, false},
        {"glMultiDrawElements GL_TRIANGLES u32:3 GL_UNSIGNED_BYTE zeros:0 1", elements, false},
        {"glGenBuffers 1 zeros:0\nglBindBuffer GL_ELEMENT_ARRAY_BUFFER name:0\n"
         "glBufferData GL_ELEMENT_ARRAY_BUFFER 4 u32:0 GL_STATIC_DRAW\n"
         "glMultiDrawElements GL_TRIANGLES u32:3 GL_UNSIGNED_BYTE zeros:0 1",
         elements, true},
        {"glGenBuffers 1 zeros:0\nglBindBuffer GL_ELEMENT_ARRAY_BUFFER name:0\n"
         "glBufferData GL_ELEMENT_ARRAY_BUFFER 4 u32:0 GL_STATIC_DRAW\n"
         "glMultiDrawElements GL_TRIANGLES u32:4194305 GL_UNSIGNED_BYTE zeros:0 1",
         elements, false},
    });
}

// An indirect draw from client memory whose commands ask for more than the
// unit bound (count times instances, summed) is left out; the commands are
// read where the driver reads them, at the stride, and past the buffer's
// contents its canary words (0xa5a5a5a5) are counts too. With an indirect
// buffer bound the call is made (its client address is an offset that
// fails it).
TEST(GlCallFuzzHarness, IndirectDrawsPastTheUnitBoundAreLeftOut) {
    const size_t arrays = static_cast<size_t>(gl_calls::CallIndex("glDrawArraysIndirect"));
    const size_t multi = static_cast<size_t>(gl_calls::CallIndex("glMultiDrawArraysIndirect"));
    const size_t elements =
        static_cast<size_t>(gl_calls::CallIndex("glMultiDrawElementsIndirect"));
    const std::string elementBuffer =
        "glGenBuffers 1 zeros:0\nglBindBuffer GL_ELEMENT_ARRAY_BUFFER name:0\n"
        "glBufferData GL_ELEMENT_ARRAY_BUFFER 4 u32:0 GL_STATIC_DRAW\n";
    ExpectMade({
        {"glDrawArraysIndirect GL_TRIANGLES u32:3,1,0,0", arrays, true},
        {"glDrawArraysIndirect GL_POINTS u32:65536,2,0,0", arrays, true},
        {"glDrawArraysIndirect GL_POINTS u32:65537,2,0,0", arrays, false},
        {"glDrawArraysIndirect GL_TRIANGLES u32:2097153,2,0,0", arrays, false},
        // The canary after an empty buffer: 0xa5a5a5a5 vertices and instances.
        {"glDrawArraysIndirect GL_TRIANGLES zeros:0", arrays, false},
        {"glMultiDrawArraysIndirect GL_TRIANGLES u32:3,1,0,0,3,0,0,0 2 0", multi, true},
        {"glMultiDrawArraysIndirect GL_TRIANGLES u32:3,1,0,0,4194302,1,0,0 2 0", multi, false},
        // At a stride of 32 bytes the large second command is stepped over.
        {"glMultiDrawArraysIndirect GL_TRIANGLES u32:3,1,0,0,4194302,1,0,0,3,1,0,0 2 32", multi,
         true},
        // Commands far past the open region the harness reads from.
        {"glMultiDrawArraysIndirect GL_TRIANGLES u32:0,0,0,0 2 2147483647", multi, false},
        {elementBuffer + "glMultiDrawElementsIndirect GL_TRIANGLES GL_UNSIGNED_BYTE "
                         "u32:3,1,0,0,0 1 0",
         elements, true},
        {elementBuffer + "glMultiDrawElementsIndirect GL_TRIANGLES GL_UNSIGNED_BYTE "
                         "u32:3,1398102,0,0,0 1 0",
         elements, false},
        {"glGenBuffers 1 zeros:0\nglBindBuffer GL_DRAW_INDIRECT_BUFFER name:0\n"
         "glBufferData GL_DRAW_INDIRECT_BUFFER 16 u32:3,1,0,0 GL_STATIC_DRAW\n"
         "glDrawArraysIndirect GL_TRIANGLES zeros:0",
         arrays, true},
        // Between glBegin and glEnd the binding is not asked; the bound holds.
        {"glBegin GL_POINTS\nglDrawArraysIndirect GL_TRIANGLES zeros:0\nglEnd", arrays, false},
        {"glBegin GL_POINTS\nglDrawArraysIndirect GL_TRIANGLES u32:3,1,0,0\nglEnd", arrays,
         true},
        {"context es\nglDrawArraysIndirect GL_TRIANGLES zeros:0", arrays, false},
        {"context es\nglDrawArraysIndirect GL_TRIANGLES u32:3,1,0,0", arrays, true},
    });
}

// A single draw or dispatch whose sizes multiply past the unit bound is
// left out; an indirect dispatch's group counts are read from the bound
// dispatch-indirect buffer at its offset. Where GL cannot give them (no
// buffer, an offset past the end or not a multiple of four, between glBegin
// and glEnd) the call is made, and GL fails it.
TEST(GlCallFuzzHarness, DrawsAndDispatchesPastTheUnitBoundAreLeftOut) {
    const size_t draw = static_cast<size_t>(gl_calls::CallIndex("glDrawArraysInstanced"));
    const size_t direct = static_cast<size_t>(gl_calls::CallIndex("glDispatchCompute"));
    const size_t indirect = static_cast<size_t>(gl_calls::CallIndex("glDispatchComputeIndirect"));
    const auto groups = [](const char* words) {
        return std::string("glGenBuffers 1 zeros:0\nglBindBuffer GL_DISPATCH_INDIRECT_BUFFER "
                           "name:0\nglBufferData GL_DISPATCH_INDIRECT_BUFFER 24 ") +
               words + " GL_STATIC_DRAW\n";
    };
    ExpectMade({
        {"glDrawArraysInstanced GL_POINTS 0 65536 2", draw, true},
        {"glDrawArraysInstanced GL_POINTS 0 65537 2", draw, false},
        {"glDispatchCompute 512 256 1", direct, true},
        {"glDispatchCompute 512 257 1", direct, false},
        {groups("u32:2,3,4,0,0,0") + "glDispatchComputeIndirect 0", indirect, true},
        {groups("u32:512,256,1,0,0,0") + "glDispatchComputeIndirect 0", indirect, true},
        {groups("u32:512,257,1,0,0,0") + "glDispatchComputeIndirect 0", indirect, false},
        // A zero count is counted as one, as glDispatchCompute's are.
        {groups("u32:131073,0,0,0,0,0") + "glDispatchComputeIndirect 0", indirect, false},
        // The counts are read at the offset: 1,1,1 at 0, 1,1,65536 at 4,
        // 1,65536,4 at 8.
        {groups("u32:1,1,1,65536,4,0") + "glDispatchComputeIndirect 0", indirect, true},
        {groups("u32:1,1,1,65536,4,0") + "glDispatchComputeIndirect 4", indirect, true},
        {groups("u32:1,1,1,65536,4,0") + "glDispatchComputeIndirect 8", indirect, false},
        {groups("u32:1,1,131073,1,1,1") + "glDispatchComputeIndirect 6", indirect, true},
        {groups("u32:1,1,131073,1,1,1") + "glDispatchComputeIndirect 16", indirect, true},
        {"glDispatchComputeIndirect 0", indirect, true},
        {groups("u32:131073,1,1,0,0,0") + "glBegin GL_POINTS\nglDispatchComputeIndirect 0\nglEnd",
         indirect, true},
        // GL ES 3.0 has no dispatch-indirect buffer and no dispatch: GL fails it.
        {"context es\n" + groups("u32:131073,1,1,0,0,0") + "glDispatchComputeIndirect 0",
         indirect, true},
    });
}

#if defined(__SANITIZE_ADDRESS__)
#define PELO7_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PELO7_ASAN 1
#endif
#endif

int g_freedWord;
void ReadFreed(GLfloat) {
    int* word = new int(3);
    delete word;
    g_freedWord = *static_cast<volatile int*>(word);
}

TEST(GlCallFuzzOraclesDeathTest, ReadOfFreedMemoryIsReported) {
#ifndef PELO7_ASAN
    GTEST_SKIP() << "needs AddressSanitizer";
#else
    EXPECT_DEATH(
        {
            PlantEntry("glLineWidth", reinterpret_cast<void (*)()>(&ReadFreed));
            RunText("glLineWidth 1.0");
        },
        "heap-use-after-free");
#endif
}

}  // namespace
