// A state setter called again with the values in force changes no hardware
// state: through the test loader and pelo7_dri.so, a draw after the setter,
// the same call again and a second draw, whose only command in the submitted
// batch is its primitive. One row per setter.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <vector>

#include "sim/kernel/sim_kernel.h"
#include "tests/support/batch_decoder.h"
#include "tests/support/loader_screen_fixture.h"

namespace {

template <typename Fn, typename... Args>
auto Gl(const char* name, Args... args) {
    return TestLoader::Call<Fn>(name, args...);
}

void Enable(GLenum cap) {
    Gl<void(GLenum)>("glEnable", cap);
}
void Disable(GLenum cap) {
    Gl<void(GLenum)>("glDisable", cap);
}

struct Setter {
    const char* name;
    std::function<void()> call;  // sets a value other than the default
    // The enable under which GL applies the value to a draw (0: always).
    GLenum appliedUnder = 0;
};

const std::vector<Setter>& Setters() {
    using E = GLenum;
    static const std::vector<Setter> setters = {
        {"glViewport",
         [] { Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", 1, 2, 20, 24); }},
        {"glViewportIndexedf",
         [] {
             Gl<void(GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>("glViewportIndexedf", 0u, 2.0f,
                                                                  3.0f, 16.0f, 20.0f);
         }},
        {"glViewportArrayv",
         [] {
             const GLfloat boxes[8] = {1, 1, 24, 24, 2, 2, 8, 8};
             Gl<void(GLuint, GLsizei, const GLfloat*)>("glViewportArrayv", 0u, 2, boxes);
         }},
        {"glScissor", [] { Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", 1, 1, 10, 12); },
         GL_SCISSOR_TEST},
        {"glDepthRange", [] { Gl<void(GLdouble, GLdouble)>("glDepthRange", 0.25, 0.75); }},
        {"glDepthFunc", [] { Gl<void(GLenum)>("glDepthFunc", E{GL_GREATER}); }, GL_DEPTH_TEST},
        {"glDepthMask", [] { Gl<void(GLboolean)>("glDepthMask", GLboolean{GL_FALSE}); },
         GL_DEPTH_TEST},
        {"glBlendFunc",
         [] { Gl<void(GLenum, GLenum)>("glBlendFunc", E{GL_SRC_ALPHA}, E{GL_ONE}); }},
        {"glBlendEquation", [] { Gl<void(GLenum)>("glBlendEquation", E{GL_FUNC_SUBTRACT}); }},
        {"glBlendColor",
         [] {
             Gl<void(GLfloat, GLfloat, GLfloat, GLfloat)>("glBlendColor", 0.25f, 0.5f, 0.75f, 1.0f);
         }},
        {"glColorMask",
         [] {
             Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>(
                 "glColorMask", GLboolean{GL_TRUE}, GLboolean{GL_FALSE}, GLboolean{GL_TRUE},
                 GLboolean{GL_FALSE});
         }},
        {"glBlendEquationSeparate",
         [] { Gl<void(GLenum, GLenum)>("glBlendEquationSeparate", E{GL_MIN}, E{GL_MAX}); }},
        {"glCullFace", [] { Gl<void(GLenum)>("glCullFace", E{GL_FRONT}); }, GL_CULL_FACE},
        {"glFrontFace", [] { Gl<void(GLenum)>("glFrontFace", E{GL_CW}); }},
        {"glPolygonOffset", [] { Gl<void(GLfloat, GLfloat)>("glPolygonOffset", 1.0f, 2.0f); }},
        {"glLineWidth", [] { Gl<void(GLfloat)>("glLineWidth", 2.0f); }},
        {"glPointSize", [] { Gl<void(GLfloat)>("glPointSize", 3.0f); }},
        {"glPolygonMode",
         [] { Gl<void(GLenum, GLenum)>("glPolygonMode", E{GL_FRONT_AND_BACK}, E{GL_LINE}); }},
        {"glPolygonMode(GL_FRONT)",
         [] { Gl<void(GLenum, GLenum)>("glPolygonMode", E{GL_FRONT}, E{GL_POINT}); }},
        {"glStencilFunc",
         [] { Gl<void(GLenum, GLint, GLuint)>("glStencilFunc", E{GL_LESS}, 1, 0xFFu); }},
        {"glStencilOp",
         [] {
             Gl<void(GLenum, GLenum, GLenum)>("glStencilOp", E{GL_INCR}, E{GL_DECR}, E{GL_INVERT});
         }},
        {"glStencilMask", [] { Gl<void(GLuint)>("glStencilMask", 0x0Fu); }},
        {"glLogicOp", [] { Gl<void(GLenum)>("glLogicOp", E{GL_XOR}); }},
        {"glAlphaFunc", [] { Gl<void(GLenum, GLfloat)>("glAlphaFunc", E{GL_GREATER}, 0.5f); },
         GL_ALPHA_TEST},
        {"glShadeModel", [] { Gl<void(GLenum)>("glShadeModel", E{GL_FLAT}); }},
        {"glLineStipple", [] { Gl<void(GLint, GLushort)>("glLineStipple", 2, GLushort{0xF0F0}); }},
        {"glSampleCoverage",
         [] { Gl<void(GLfloat, GLboolean)>("glSampleCoverage", 0.5f, GLboolean{GL_TRUE}); },
         GL_SAMPLE_COVERAGE},
        {"glEnable(GL_BLEND)", [] { Enable(GL_BLEND); }},
        {"glEnable(GL_DEPTH_TEST)", [] { Enable(GL_DEPTH_TEST); }},
        {"glEnable(GL_CULL_FACE)", [] { Enable(GL_CULL_FACE); }},
        {"glEnable(GL_SCISSOR_TEST)", [] { Enable(GL_SCISSOR_TEST); }},
        {"glEnable(GL_STENCIL_TEST)", [] { Enable(GL_STENCIL_TEST); }},
        {"glEnable(GL_POLYGON_OFFSET_FILL)", [] { Enable(GL_POLYGON_OFFSET_FILL); }},
        {"glEnable(GL_ALPHA_TEST)", [] { Enable(GL_ALPHA_TEST); }},
        {"glEnable(GL_COLOR_LOGIC_OP)", [] { Enable(GL_COLOR_LOGIC_OP); }},
        {"glEnable(GL_LINE_STIPPLE)", [] { Enable(GL_LINE_STIPPLE); }},
        {"glDisable(GL_DITHER)", [] { Disable(GL_DITHER); }},
    };
    return setters;
}

class RedundantSettersTest : public LoaderScreenTest {
  protected:
    void SetUp() override {
        LoaderScreenTest::SetUp();
        ASSERT_NO_FATAL_FAILURE(OpenScreen(SIMK_ID_GEN9));
        ASSERT_NO_FATAL_FAILURE(Bind(0, {}));
    }
    static void Draw() {
        Gl<void(GLenum, GLint, GLsizei)>("glDrawArrays", GLenum{GL_TRIANGLES}, 0, 3);
    }
    static void Flush() { Gl<void()>("glFlush"); }
    // The commands of the last submitted batch after its last but one
    // primitive, up to its last, without the no-ops.
    std::vector<std::string> AfterTheFirstPrimitive() const {
        const size_t count = simk_batch_count(fd_);
        EXPECT_NE(count, 0u);
        if (count == 0) return {};
        const simk_batch* batch = simk_get_batch(fd_, count - 1);
        const DecodedBatch decoded = DecodeBatch(batch->bytes, batch->batch_len);
        const std::vector<std::string> names = decoded.Names();
        std::vector<size_t> primitives;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == "primitive") primitives.push_back(i);
        std::vector<std::string> between;
        EXPECT_GE(primitives.size(), 2u) << decoded.Summary();
        if (primitives.size() < 2) return {};
        for (size_t i = primitives[primitives.size() - 2] + 1; i <= primitives.back(); ++i)
            if (names[i] != "noop") between.push_back(names[i]);
        return between;
    }
};

TEST_F(RedundantSettersTest, ARepeatedCallLeavesTheNextDrawOnlyItsPrimitive) {
    // The draws' own state first, so that each row's first draw emits only
    // what its setter changed.
    Draw();
    Flush();
    for (const Setter& setter : Setters()) {
        SCOPED_TRACE(setter.name);
        setter.call();
        Draw();
        setter.call();
        Draw();
        Flush();
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(AfterTheFirstPrimitive(), std::vector<std::string>{"primitive"});
    }
}

// A batch holds nothing of the one before it: the draw that fills a batch
// and starts the next one writes every state command the context's first
// draw wrote, after every setter changed its value, and the draws after it
// in that batch write their primitives only.
TEST_F(RedundantSettersTest, TheDrawThatStartsANewBatchCarriesEveryStateGroup) {
    Draw();
    Flush();
    ASSERT_EQ(simk_batch_count(fd_), 1u);
    // The commands before a batch's first or last primitive, back to the
    // primitive before it or the batch's start, without the no-ops.
    const auto stateBefore = [this](size_t index, bool last) {
        const simk_batch* batch = simk_get_batch(fd_, index);
        const std::vector<std::string> names = DecodeBatch(batch->bytes, batch->batch_len).Names();
        std::vector<size_t> primitives;
        for (size_t i = 0; i < names.size(); ++i)
            if (names[i] == "primitive") primitives.push_back(i);
        std::vector<std::string> state;
        EXPECT_FALSE(primitives.empty()) << "batch " << index;
        if (primitives.empty()) return state;
        const size_t at = last ? primitives.back() : primitives.front();
        const size_t from = last && primitives.size() > 1 ? primitives[primitives.size() - 2] + 1
                                                          : 0;
        for (size_t i = from; i < at; ++i)
            if (names[i] != "noop") state.push_back(names[i]);
        return state;
    };
    // The context's first draw: its batch's last primitive.
    const std::vector<std::string> first = stateBefore(0, true);
    ASSERT_GT(first.size(), 30u);
    for (const Setter& setter : Setters()) setter.call();
    ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    Draw();
    // Draws that change nothing until one of them finds the batch full.
    const size_t before = simk_batch_count(fd_);
    for (int i = 0; i < 100000 && simk_batch_count(fd_) == before; ++i) Draw();
    ASSERT_EQ(simk_batch_count(fd_), before + 1);
    Draw();
    Flush();
    ASSERT_EQ(simk_batch_count(fd_), before + 2);
    const std::vector<std::string> fresh = stateBefore(before + 1, false);
    // Register writes are left out: some are made once for the context.
    for (const std::string& name : first) {
        if (name == "register-immediate") continue;
        EXPECT_NE(std::find(fresh.begin(), fresh.end(), name), fresh.end()) << name;
    }
    EXPECT_EQ(AfterTheFirstPrimitive(), std::vector<std::string>{"primitive"});
}

// The other side of the table: each setter changing its value for real
// between two draws of one batch, after draws that changed nothing (the
// draw path's "nothing changed" answer established), makes the second draw
// send state before its primitive. A value GL applies only under an enable
// is changed with that enable on (and the enable put back after).
TEST_F(RedundantSettersTest, ARealChangeReachesTheNextDrawInTheSameBatch) {
    Draw();
    Flush();
    for (const Setter& setter : Setters()) {
        SCOPED_TRACE(setter.name);
        if (setter.appliedUnder != 0) Enable(setter.appliedUnder);
        Draw();
        Draw();
        setter.call();
        Draw();
        Flush();
        if (setter.appliedUnder != 0) Disable(setter.appliedUnder);
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        const std::vector<std::string> sent = AfterTheFirstPrimitive();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), "primitive");
        // The depth test acts only with a depth buffer and sample coverage
        // only with sample buffers: without them the value draws nothing
        // different, and whether it is sent is the driver's choice.
        const GLenum needs = setter.appliedUnder == GL_DEPTH_TEST        ? GL_DEPTH_BITS
                             : setter.appliedUnder == GL_SAMPLE_COVERAGE ? GL_SAMPLE_BUFFERS
                                                                         : 0;
        GLint held = 1;
        if (needs != 0) Gl<void(GLenum, GLint*)>("glGetIntegerv", needs, &held);
        if (held != 0) EXPECT_GT(sent.size(), 1u) << "the change sent no state";
    }
}

// The calls that change what a draw's own checks read (mapped buffers, the
// draw framebuffer's completeness, program validity, transform feedback,
// feedback mode, primitive restart), each made between draws of one batch
// after draws that changed nothing: the next glDrawArrays answers as GL has
// it (the error, whether a primitive is drawn) and as glMultiDrawArrays of
// the same one draw does in the same state, which takes the draw's checks
// in full.
struct DrawInputChange {
    const char* name;
    std::function<void()> setUp;   // before the draws that change nothing
    std::function<void()> change;  // the call under test
    GLenum error;  // the next draw's error
    // Whether that draw puts a primitive in the batch (-1: the driver's
    // choice, as in feedback mode).
    int draws;
    std::function<void()> tearDown;
};

GLuint Generated(const char* gen) {
    GLuint name = 0;
    Gl<void(GLsizei, GLuint*)>(gen, 1, &name);
    return name;
}

// A vertex shader whose one output transform feedback captures.
GLuint CaptureProgram() {
    const char* source =
        "#version 130\nout float v;\nvoid main() { v = 1.0; gl_Position = vec4(0.0); }\n";
    const GLuint shader = Gl<GLuint(GLenum)>("glCreateShader", GLenum{GL_VERTEX_SHADER});
    Gl<void(GLuint, GLsizei, const char* const*, const GLint*)>(
        "glShaderSource", shader, GLsizei{1}, &source, static_cast<const GLint*>(nullptr));
    Gl<void(GLuint)>("glCompileShader", shader);
    const GLuint program = Gl<GLuint()>("glCreateProgram");
    Gl<void(GLuint, GLuint)>("glAttachShader", program, shader);
    const char* varying = "v";
    Gl<void(GLuint, GLsizei, const char* const*, GLenum)>("glTransformFeedbackVaryings", program,
                                                          GLsizei{1}, &varying,
                                                          GLenum{GL_INTERLEAVED_ATTRIBS});
    Gl<void(GLuint)>("glLinkProgram", program);
    Gl<void(GLuint)>("glDeleteShader", shader);
    GLint linked = 0;
    Gl<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_LINK_STATUS}, &linked);
    EXPECT_EQ(linked, GL_TRUE);
    return program;
}

TEST_F(RedundantSettersTest, ADrawInputChangeReachesTheNextDrawInTheSameBatch) {
    using E = GLenum;
    static GLuint buffer = 0, framebuffer = 0, renderbuffer = 0, program = 0, feedback = 0;
    static GLfloat values[64];
    const std::vector<DrawInputChange> changes = {
        {"glMapBuffer of the vertex array's buffer",
         [] {
             buffer = Generated("glGenBuffers");
             Gl<void(GLenum, GLuint)>("glBindBuffer", E{GL_ARRAY_BUFFER}, buffer);
             Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                 "glBufferData", E{GL_ARRAY_BUFFER}, GLsizeiptr{64}, nullptr, E{GL_STATIC_DRAW});
             Gl<void(GLint, GLenum, GLsizei, const void*)>("glVertexPointer", 2, E{GL_FLOAT}, 0,
                                                           nullptr);
             Gl<void(GLenum)>("glEnableClientState", E{GL_VERTEX_ARRAY});
         },
         [] {
             EXPECT_NE(Gl<void*(GLenum, GLenum)>("glMapBuffer", E{GL_ARRAY_BUFFER}, E{GL_READ_ONLY}),
                       nullptr);
         },
         GL_INVALID_OPERATION, 0,
         [] {
             Gl<GLboolean(GLenum)>("glUnmapBuffer", E{GL_ARRAY_BUFFER});
             Gl<void(GLenum)>("glDisableClientState", E{GL_VERTEX_ARRAY});
             Gl<void(GLenum, GLuint)>("glBindBuffer", E{GL_ARRAY_BUFFER}, 0u);
             Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &buffer);
         }},
        {"glFramebufferRenderbuffer detaching the only attachment",
         [] {
             framebuffer = Generated("glGenFramebuffers");
             renderbuffer = Generated("glGenRenderbuffers");
             Gl<void(GLenum, GLuint)>("glBindRenderbuffer", E{GL_RENDERBUFFER}, renderbuffer);
             Gl<void(GLenum, GLenum, GLsizei, GLsizei)>("glRenderbufferStorage", E{GL_RENDERBUFFER},
                                                        E{GL_RGBA8}, 32, 32);
             Gl<void(GLenum, GLuint)>("glBindFramebuffer", E{GL_FRAMEBUFFER}, framebuffer);
             Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                      E{GL_FRAMEBUFFER}, E{GL_COLOR_ATTACHMENT0},
                                                      E{GL_RENDERBUFFER}, renderbuffer);
         },
         [] {
             Gl<void(GLenum, GLenum, GLenum, GLuint)>("glFramebufferRenderbuffer",
                                                      E{GL_FRAMEBUFFER}, E{GL_COLOR_ATTACHMENT0},
                                                      E{GL_RENDERBUFFER}, 0u);
         },
         GL_INVALID_FRAMEBUFFER_OPERATION, 0,
         [] {
             Gl<void(GLenum, GLuint)>("glBindFramebuffer", E{GL_FRAMEBUFFER}, 0u);
             Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
             Gl<void(GLsizei, const GLuint*)>("glDeleteRenderbuffers", 1, &renderbuffer);
         }},
        {"glBindFramebuffer of a framebuffer without attachments",
         [] { framebuffer = Generated("glGenFramebuffers"); },
         [] { Gl<void(GLenum, GLuint)>("glBindFramebuffer", E{GL_FRAMEBUFFER}, framebuffer); },
         GL_INVALID_FRAMEBUFFER_OPERATION, 0,
         [] {
             Gl<void(GLenum, GLuint)>("glBindFramebuffer", E{GL_FRAMEBUFFER}, 0u);
             Gl<void(GLsizei, const GLuint*)>("glDeleteFramebuffers", 1, &framebuffer);
         }},
        // The default vertex program object holds no program.
        {"glEnable(GL_VERTEX_PROGRAM_ARB) without a valid program", [] {},
         [] { Enable(GL_VERTEX_PROGRAM_ARB); }, GL_INVALID_OPERATION, 0,
         [] { Disable(GL_VERTEX_PROGRAM_ARB); }},
        {"glRenderMode(GL_FEEDBACK)", [] {},
         [] {
             Gl<void(GLsizei, GLenum, GLfloat*)>("glFeedbackBuffer", GLsizei{64}, E{GL_2D}, values);
             Gl<GLint(GLenum)>("glRenderMode", E{GL_FEEDBACK});
         },
         GL_NO_ERROR, -1, [] { Gl<GLint(GLenum)>("glRenderMode", E{GL_RENDER}); }},
        // An array draw has no indices to restart at: drawn whole.
        {"glEnable(GL_PRIMITIVE_RESTART) with an index numbering one of the draw's vertices",
         [] { Gl<void(GLuint)>("glPrimitiveRestartIndex", 1u); },
         [] { Enable(GL_PRIMITIVE_RESTART); }, GL_NO_ERROR, 1,
         [] {
             Disable(GL_PRIMITIVE_RESTART);
             Gl<void(GLuint)>("glPrimitiveRestartIndex", 0u);
         }},
        // Transform feedback of points: a triangle draw is refused.
        {"glBeginTransformFeedback(GL_POINTS)",
         [] {
             program = CaptureProgram();
             Gl<void(GLuint)>("glUseProgram", program);
             buffer = Generated("glGenBuffers");
             Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", E{GL_TRANSFORM_FEEDBACK_BUFFER},
                                              0u, buffer);
             Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                 "glBufferData", E{GL_TRANSFORM_FEEDBACK_BUFFER}, GLsizeiptr{256}, nullptr,
                 E{GL_STREAM_COPY});
         },
         [] { Gl<void(GLenum)>("glBeginTransformFeedback", E{GL_POINTS}); },
         GL_INVALID_OPERATION, 0,
         [] {
             Gl<void()>("glEndTransformFeedback");
             Gl<void(GLuint)>("glUseProgram", 0u);
             Gl<void(GLuint)>("glDeleteProgram", program);
             Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &buffer);
         }},
        {"glBindTransformFeedback of an object capturing points",
         [] {
             program = CaptureProgram();
             Gl<void(GLuint)>("glUseProgram", program);
             buffer = Generated("glGenBuffers");
             feedback = Generated("glGenTransformFeedbacks");
             Gl<void(GLenum, GLuint)>("glBindTransformFeedback", E{GL_TRANSFORM_FEEDBACK},
                                      feedback);
             Gl<void(GLenum, GLuint, GLuint)>("glBindBufferBase", E{GL_TRANSFORM_FEEDBACK_BUFFER},
                                              0u, buffer);
             Gl<void(GLenum, GLsizeiptr, const void*, GLenum)>(
                 "glBufferData", E{GL_TRANSFORM_FEEDBACK_BUFFER}, GLsizeiptr{256}, nullptr,
                 E{GL_STREAM_COPY});
             Gl<void(GLenum)>("glBeginTransformFeedback", E{GL_POINTS});
             Gl<void()>("glPauseTransformFeedback");
             Gl<void(GLenum, GLuint)>("glBindTransformFeedback", E{GL_TRANSFORM_FEEDBACK}, 0u);
         },
         [] {
             Gl<void(GLenum, GLuint)>("glBindTransformFeedback", E{GL_TRANSFORM_FEEDBACK},
                                      feedback);
             Gl<void()>("glResumeTransformFeedback");
         },
         GL_INVALID_OPERATION, 0,
         [] {
             Gl<void()>("glEndTransformFeedback");
             Gl<void(GLenum, GLuint)>("glBindTransformFeedback", E{GL_TRANSFORM_FEEDBACK}, 0u);
             Gl<void(GLsizei, const GLuint*)>("glDeleteTransformFeedbacks", 1, &feedback);
             Gl<void(GLuint)>("glUseProgram", 0u);
             Gl<void(GLuint)>("glDeleteProgram", program);
             Gl<void(GLsizei, const GLuint*)>("glDeleteBuffers", 1, &buffer);
         }},
    };
    // The primitives (their dwords) that `draw` puts in a batch of their own.
    const auto primitivesOf = [this](const std::function<void()>& draw) {
        Flush();
        const size_t before = simk_batch_count(fd_);
        draw();
        Flush();
        std::vector<std::vector<uint32_t>> primitives;
        if (simk_batch_count(fd_) == before) return primitives;
        const simk_batch* batch = simk_get_batch(fd_, simk_batch_count(fd_) - 1);
        for (const BatchCommand& c : DecodeBatch(batch->bytes, batch->batch_len).commands)
            if (CommandName(c[0]) == std::string("primitive")) primitives.push_back(c.dwords);
        return primitives;
    };
    const auto multiDraw = [] {
        const GLint first = 0;
        const GLsizei count = 3;
        Gl<void(GLenum, const GLint*, const GLsizei*, GLsizei)>("glMultiDrawArrays",
                                                                E{GL_TRIANGLES}, &first, &count, 1);
    };
    Draw();
    Flush();
    for (const DrawInputChange& c : changes) {
        SCOPED_TRACE(c.name);
        c.setUp();
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        Draw();
        Draw();
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        c.change();
        ASSERT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        const auto drawn = primitivesOf([] { Draw(); });
        EXPECT_EQ(Gl<GLenum()>("glGetError"), c.error);
        if (c.draws >= 0) EXPECT_EQ(!drawn.empty(), c.draws != 0);
        const auto reference = primitivesOf(multiDraw);
        EXPECT_EQ(Gl<GLenum()>("glGetError"), c.error);
        EXPECT_EQ(drawn, reference);
        c.tearDown();
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
        // Put back, the draw is drawn again.
        EXPECT_EQ(primitivesOf([] { Draw(); }).size(), 1u);
    }
}

// A call that repeats what draw buffer or viewport 0 holds but not what
// another one holds is no redundant call: it sets every buffer or viewport
// (GL's non-indexed setters), which the indexed queries read back.
struct PartlyHeld {
    const char* name;
    std::function<void()> indexed;                      // sets index 3 apart from index 0
    std::function<void()> whole;                        // index 0's value again, for every index
    std::function<std::array<double, 4>(GLuint)> read;  // index i's value
};

std::array<double, 4> Integers(GLenum pname, GLuint index) {
    GLint v[4] = {};
    Gl<void(GLenum, GLuint, GLint*)>("glGetIntegeri_v", pname, index, v);
    return {double(v[0]), double(v[1]), double(v[2]), double(v[3])};
}
std::array<double, 4> Enabled(GLenum cap, GLuint index) {
    return {double(Gl<GLboolean(GLenum, GLuint)>("glIsEnabledi", cap, index)), 0, 0, 0};
}

TEST_F(RedundantSettersTest, ACallHeldByIndexZeroOnlyStillSetsEveryIndex) {
    using E = GLenum;
    const std::vector<PartlyHeld> cases = {
        {"glScissor",
         [] {
             Gl<void(GLuint, GLint, GLint, GLsizei, GLsizei)>("glScissorIndexed", 3u, 5, 6, 7, 8);
         },
         [] {
             const std::array<double, 4> box = Integers(GL_SCISSOR_BOX, 0);
             Gl<void(GLint, GLint, GLsizei, GLsizei)>("glScissor", GLint(box[0]), GLint(box[1]),
                                                      GLsizei(box[2]), GLsizei(box[3]));
         },
         [](GLuint i) { return Integers(GL_SCISSOR_BOX, i); }},
        {"glViewport",
         [] {
             Gl<void(GLuint, GLfloat, GLfloat, GLfloat, GLfloat)>("glViewportIndexedf", 3u, 1.0f,
                                                                  2.0f, 3.0f, 4.0f);
         },
         [] {
             GLfloat v[4] = {};
             Gl<void(GLenum, GLuint, GLfloat*)>("glGetFloati_v", E{GL_VIEWPORT}, 0u, v);
             Gl<void(GLint, GLint, GLsizei, GLsizei)>("glViewport", GLint(v[0]), GLint(v[1]),
                                                      GLsizei(v[2]), GLsizei(v[3]));
         },
         [](GLuint i) {
             GLfloat v[4] = {};
             Gl<void(GLenum, GLuint, GLfloat*)>("glGetFloati_v", E{GL_VIEWPORT}, i, v);
             return std::array<double, 4>{v[0], v[1], v[2], v[3]};
         }},
        {"glDepthRange",
         [] { Gl<void(GLuint, GLdouble, GLdouble)>("glDepthRangeIndexed", 3u, 0.25, 0.5); },
         [] { Gl<void(GLdouble, GLdouble)>("glDepthRange", 0.0, 1.0); },
         [](GLuint i) {
             GLdouble v[2] = {};
             Gl<void(GLenum, GLuint, GLdouble*)>("glGetDoublei_v", E{GL_DEPTH_RANGE}, i, v);
             return std::array<double, 4>{v[0], v[1], 0, 0};
         }},
        {"glEnable(GL_SCISSOR_TEST)",
         [] {
             Gl<void(GLenum, GLuint)>("glEnablei", E{GL_SCISSOR_TEST}, 0u);
             Gl<void(GLenum, GLuint)>("glDisablei", E{GL_SCISSOR_TEST}, 3u);
         },
         [] { Enable(GL_SCISSOR_TEST); }, [](GLuint i) { return Enabled(GL_SCISSOR_TEST, i); }},
        {"glEnable(GL_BLEND)",
         [] {
             Gl<void(GLenum, GLuint)>("glEnablei", E{GL_BLEND}, 0u);
             Gl<void(GLenum, GLuint)>("glDisablei", E{GL_BLEND}, 3u);
         },
         [] { Enable(GL_BLEND); }, [](GLuint i) { return Enabled(GL_BLEND, i); }},
        {"glBlendFunc",
         [] { Gl<void(GLuint, GLenum, GLenum)>("glBlendFunci", 3u, E{GL_DST_COLOR}, E{GL_ZERO}); },
         [] { Gl<void(GLenum, GLenum)>("glBlendFunc", E{GL_ONE}, E{GL_ZERO}); },
         [](GLuint i) {
             return std::array<double, 4>{
                 Integers(GL_BLEND_SRC_RGB, i)[0], Integers(GL_BLEND_DST_RGB, i)[0],
                 Integers(GL_BLEND_SRC_ALPHA, i)[0], Integers(GL_BLEND_DST_ALPHA, i)[0]};
         }},
        {"glBlendEquation", [] { Gl<void(GLuint, GLenum)>("glBlendEquationi", 3u, E{GL_MAX}); },
         [] { Gl<void(GLenum)>("glBlendEquation", E{GL_FUNC_ADD}); },
         [](GLuint i) {
             return std::array<double, 4>{Integers(GL_BLEND_EQUATION_RGB, i)[0],
                                          Integers(GL_BLEND_EQUATION_ALPHA, i)[0], 0, 0};
         }},
        {"glColorMask",
         [] {
             Gl<void(GLuint, GLboolean, GLboolean, GLboolean, GLboolean)>(
                 "glColorMaski", 3u, GLboolean{GL_FALSE}, GLboolean{GL_TRUE}, GLboolean{GL_FALSE},
                 GLboolean{GL_TRUE});
         },
         [] {
             Gl<void(GLboolean, GLboolean, GLboolean, GLboolean)>(
                 "glColorMask", GLboolean{GL_TRUE}, GLboolean{GL_TRUE}, GLboolean{GL_TRUE},
                 GLboolean{GL_TRUE});
         },
         [](GLuint i) {
             GLboolean v[4] = {};
             Gl<void(GLenum, GLuint, GLboolean*)>("glGetBooleani_v", E{GL_COLOR_WRITEMASK}, i, v);
             return std::array<double, 4>{double(v[0]), double(v[1]), double(v[2]), double(v[3])};
         }},
    };
    for (const PartlyHeld& c : cases) {
        SCOPED_TRACE(c.name);
        c.indexed();
        ASSERT_NE(c.read(3), c.read(0)) << "index 3 set apart";
        c.whole();
        EXPECT_EQ(c.read(3), c.read(0));
        EXPECT_EQ(Gl<GLenum()>("glGetError"), static_cast<GLenum>(GL_NO_ERROR));
    }
}

}  // namespace
