// The current program on a context record, through the entry points the
// dispatch installs: what glUseProgram, glLinkProgram and glProgramBinary
// change in the context, and the checks that depend on context state.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "gl/draw/tessellation_state.h"
#include "gl/draw/transform_feedback_object.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "tests/glsl/program/program_objects_fixture.h"

namespace {

::testing::Environment* const kKinds =
    ::testing::AddGlobalTestEnvironment(new ObjectKindsEnvironment);

using program_test::kFragment;
using program_test::kVertex;

const char kTessEval[] =
    "#version 400\nlayout(triangles) in;\n"
    "void main() { gl_Position = vec4(gl_TessCoord, 1.0); }\n";
const char kPlainFragment[] = "#version 400\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n";

template <typename Fn, typename... Args>
auto Call(const char* name, Args... args) {
    auto entry = FindProgramEntryPoint(name);
    EXPECT_NE(entry, nullptr) << name;
    return reinterpret_cast<Fn*>(entry)(args...);
}

class CurrentProgramTest : public program_test::ProgramObjectsTest {
  protected:
    void SetUp() override {
        ProgramObjectsTest::SetUp();
        ASSERT_TRUE(
            CurrentProgramManager::InstallCompileHost(State(), &session_->host, [](GlslHost*) {}));
        InitTessellationState(&tess_);
        C()->tessellationState = &tess_;
        std::memset(&xfb_, 0, sizeof(xfb_));
        xfb_.allowedModeMask = kXfbAllModes;
        C()->boundTransformFeedback = &xfb_;
    }
    void TearDown() override {
        WithCompiler([&] { CurrentProgramManager::UseProgram(State(), C(), nullptr); });
        C()->boundTransformFeedback = nullptr;
        C()->tessellationState = nullptr;
        ProgramObjectsTest::TearDown();
    }

    CurrentProgramState* State() { return ctx_->CurrentState(); }
    // Runs `f` with the fixture's compiler in the context (it is torn down
    // with the session's host).
    template <typename F>
    void WithCompiler(F f) {
        std::swap(C()->glslCompiler, compiler_);
        f();
        std::swap(C()->glslCompiler, compiler_);
    }
    void Use(GLuint program) {
        WithCompiler([&] { Call<void(GLuint)>("glUseProgram", program); });
    }
    void LinkThroughEntry(GLuint program) {
        WithCompiler([&] { Call<void(GLuint)>("glLinkProgram", program); });
    }
    GLuint Handle() {
        return Call<GLuint(GLenum)>("glGetHandleARB", GLenum{GL_PROGRAM_OBJECT_ARB});
    }
    GLuint TessellationProgram() {
        // The link adds the pass-through control stage.
        const uint32_t program = NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex),
                                             CompiledShader(GL_TESS_EVALUATION_SHADER, kTessEval),
                                             CompiledShader(GL_FRAGMENT_SHADER, kPlainFragment)});
        Link(program);
        EXPECT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
        return program;
    }

    TessellationState tess_;
    TransformFeedbackObject xfb_;
};

TEST_F(CurrentProgramTest, UseProgramBindsAndMarksTheContext) {
    const GLuint program = LinkedProgram();
    C()->stateWord = 0;
    Use(program);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Handle(), program);
    EXPECT_TRUE(CurrentProgramManager::Changed(State()));
    EXPECT_EQ(CurrentProgramManager::BoundGeneration(State()), Program(program)->linkGeneration);
    EXPECT_TRUE(CurrentProgramManager::HasName(State(), program));
    // The first program after none, and the tail of every change.
    EXPECT_EQ(C()->stateWord & kProgramFirstUseBits, kProgramFirstUseBits);
    EXPECT_EQ(C()->stateWord & kProgramTailBits, kProgramTailBits);
    // The context's instances of the linked stages were taken.
    EXPECT_NE(CurrentProgramManager::StageSlot(State(), 0), nullptr);
    EXPECT_NE(CurrentProgramManager::StageSlot(State(), 4), nullptr);
    EXPECT_EQ(C()->allowedPrimitiveMask, 0x3fffu);  // no patches without tessellation

    // The same program at the same link generation changes nothing.
    C()->stateWord = 0;
    Use(program);
    EXPECT_EQ(C()->stateWord, 0u);

    // Name 0 drops it: no stage instances, no current program.
    Use(0);
    EXPECT_EQ(Handle(), 0u);
    EXPECT_EQ(C()->stateWord & kProgramDroppedBits, kProgramDroppedBits);
    EXPECT_EQ(CurrentProgramManager::StageSlot(State(), 0), nullptr);
    // With nothing current, name 0 does nothing.
    C()->stateWord = 0;
    Use(0);
    EXPECT_EQ(C()->stateWord, 0u);
}

TEST_F(CurrentProgramTest, TransformFeedbackStates) {
    const GLuint program = LinkedProgram();
    xfb_.state = kXfbActive;
    Use(program);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Handle(), 0u);
    xfb_.state = kXfbPaused;
    Use(program);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Handle(), program);

    // A link while the program captures is refused and changes nothing.
    ProgramXfb* capture = Program(program)->programXfb;
    ASSERT_NE(capture, nullptr);
    const uint32_t generation = Program(program)->linkGeneration;
    capture->activeUseCount = 1;
    LinkThroughEntry(program);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(Program(program)->linkGeneration, generation);
    capture->activeUseCount = 0;
    xfb_.state = kXfbInactive;
}

TEST_F(CurrentProgramTest, TessellationFollowsTheProgram) {
    const GLuint tessellated = TessellationProgram();
    const GLuint plain = LinkedProgram();
    Use(tessellated);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(tess_.tessellationActive, 1);
    EXPECT_EQ(C()->allowedPrimitiveMask, 1u << GL_PATCHES);
    EXPECT_EQ(C()->device.hw.pipelineConfiguration, 2);
    Use(plain);
    EXPECT_EQ(tess_.tessellationActive, 0);
    EXPECT_EQ(C()->allowedPrimitiveMask & (1u << GL_PATCHES), 0u);
    EXPECT_EQ(C()->device.hw.pipelineConfiguration, 0);
}

TEST_F(CurrentProgramTest, RelinkInUseRebindsOnSuccessOnly) {
    const GLuint program = LinkedProgram();
    Use(program);
    const uint32_t before = CurrentProgramManager::BoundGeneration(State());
    LinkThroughEntry(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    EXPECT_EQ(Program(program)->relinkedWhileBound, 1);
    EXPECT_EQ(CurrentProgramManager::BoundGeneration(State()), Program(program)->linkGeneration);
    EXPECT_NE(CurrentProgramManager::BoundGeneration(State()), before);

    // A failing relink keeps the program current at its old generation.
    const uint32_t bound = CurrentProgramManager::BoundGeneration(State());
    ProgramObject* object = Program(program);
    for (ShaderProgramObject* shader : std::vector<ShaderProgramObject*>(object->attached)) {
        ProgramNamespace::DetachShader(C(), program, shader->name);
    }
    LinkThroughEntry(program);
    EXPECT_EQ(object->linkStatus, 0);
    EXPECT_EQ(Handle(), program);
    EXPECT_EQ(CurrentProgramManager::BoundGeneration(State()), bound);
    Use(program);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(CurrentProgramTest, NameZeroFallsBackToTheBoundPipeline) {
    const GLuint separable = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex), CompiledShader(GL_FRAGMENT_SHADER, kFragment)});
    Program(separable)->separable = 1;
    Link(separable);
    ASSERT_EQ(Program(separable)->linkStatus, 1);
    const GLuint program = LinkedProgram();
    GLuint pipeline = 0;
    GenProgramPipelinesWithContext(C(), 1, &pipeline);
    UseProgramStagesWithContext(C(), pipeline, GL_ALL_SHADER_BITS, separable);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    Use(program);
    BindProgramPipelineWithContext(C(), pipeline);
    EXPECT_EQ(Handle(), program);  // a current program takes precedence
    Use(0);
    EXPECT_EQ(Handle(), pipeline);
    // glUniform* address the pipeline's active program.
    ActiveShaderProgramWithContext(C(), pipeline, separable);
    EXPECT_EQ(CurrentProgramManager::ActiveProgram(State()), Program(separable));
    // Name 0 with a pipeline current leaves it in place.
    Use(0);
    EXPECT_EQ(Handle(), pipeline);
    BindProgramPipelineWithContext(C(), 0);
    EXPECT_EQ(Handle(), 0u);
}

TEST_F(CurrentProgramTest, ProgramCommandsRefuseBeginEnd) {
    const GLuint program = LinkedProgram();
    const GLuint shader = NewShader(GL_VERTEX_SHADER, kVertex);
    C()->stateWord |= kStateInsideBeginEnd;
    struct Case {
        const char* what;
        void (*call)(GLuint program, GLuint shader);
    };
    const Case refused[] = {
        {"glCreateProgram",
         [](GLuint, GLuint) { EXPECT_EQ(Call<GLuint()>("glCreateProgram"), 0u); }},
        {"glAttachShader",
         [](GLuint p, GLuint s) { Call<void(GLuint, GLuint)>("glAttachShader", p, s); }},
        {"glDeleteProgram", [](GLuint p, GLuint) { Call<void(GLuint)>("glDeleteProgram", p); }},
        {"glIsProgram",
         [](GLuint p, GLuint) { EXPECT_EQ(Call<GLboolean(GLuint)>("glIsProgram", p), GL_FALSE); }},
        {"glUseProgram", [](GLuint p, GLuint) { Call<void(GLuint)>("glUseProgram", p); }},
        {"glLinkProgram", [](GLuint p, GLuint) { Call<void(GLuint)>("glLinkProgram", p); }},
        {"glGetProgramiv",
         [](GLuint p, GLuint) {
             GLint v = 0;
             Call<void(GLuint, GLenum, GLint*)>("glGetProgramiv", p, GLenum{GL_LINK_STATUS}, &v);
         }},
        {"glCreateShaderProgramv",
         [](GLuint, GLuint) {
             const char* text = kFragment;
             EXPECT_EQ(
                 (Call<GLuint(GLenum, GLsizei, const GLchar* const*)>(
                     "glCreateShaderProgramv", GLenum{GL_FRAGMENT_SHADER}, GLsizei{1}, &text)),
                 0u);
         }},
    };
    for (const Case& c : refused) {
        c.call(program, shader);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << c.what;
    }
    EXPECT_EQ(Handle(), 0u);
    EXPECT_EQ(Program(program)->deleteStatus, 0);
    // The shader commands and glGetShaderiv do not test the flag.
    EXPECT_NE(Call<GLuint(GLenum)>("glCreateShader", GLenum{GL_FRAGMENT_SHADER}), 0u);
    GLint type = 0;
    Call<void(GLuint, GLenum, GLint*)>("glGetShaderiv", shader, GLenum{GL_SHADER_TYPE}, &type);
    EXPECT_EQ(type, GL_VERTEX_SHADER);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    C()->stateWord &= ~kStateInsideBeginEnd;
}

TEST_F(CurrentProgramTest, DeleteWithoutContextDoesNothing) {
    const GLuint program = LinkedProgram();
    DeleteObjectWithoutContext(program);
    EXPECT_EQ(Program(program)->deleteStatus, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CurrentProgramTest, NameSyntaxCheck) {
    struct Case {
        const char* name;
        bool accepted;
    };
    const Case cases[] = {{"a", true},      {"a[0]", true},  {"a[12]", true}, {"a[1", true},
                          {"a[05]", false}, {"a[x]", false}, {"a b", false},  {"a\tb", false},
                          {"a\n", false},   {"a[]", false},  {"a[0", false}};
    for (const Case& c : cases) EXPECT_EQ(UniformNameSyntaxAccepted(c.name), c.accepted) << c.name;
}

}  // namespace
