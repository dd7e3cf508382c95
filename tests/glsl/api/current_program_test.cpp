// The current program on a context record, through the entry points the
// dispatch installs: what glUseProgram, glLinkProgram and glProgramBinary
// change in the context, and the checks that depend on context state.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/pipeline_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program_entry_checks.h"
#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "gl/core/state_validation.h"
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
    std::fill(std::begin(C()->programStateDirty), std::end(C()->programStateDirty), 0u);
    Use(program);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Handle(), program);
    EXPECT_TRUE(CurrentProgramManager::Changed(State()));
    // Program-state dirty words A to C of the change; B is set whole.
    EXPECT_EQ(C()->programStateDirty[0], kProgramTailDirtyA);
    EXPECT_EQ(C()->programStateDirty[1], 0x7FFFFFFFu);
    EXPECT_EQ(C()->programStateDirty[2], kProgramTailDirtyC);
    EXPECT_EQ(C()->programStateDirty[3], 0u);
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
    EXPECT_EQ(C()->programStateDirty[3], kProgramDroppedDirtyD);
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
    EXPECT_EQ(tess_.pipelineControlFlag, 1);  // the hidden control stage
    EXPECT_EQ(tess_.pipelineEvaluationFlag, 0);
    EXPECT_EQ(C()->allowedPrimitiveMask, 1u << GL_PATCHES);
    EXPECT_EQ(C()->device.hw.pipelineConfiguration, 2);

    // A control stage alone gets the hidden evaluation stage; linking it
    // leaves the current program's state alone, binding it applies its own.
    const uint32_t controlOnly =
        NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex),
                    CompiledShader(GL_TESS_CONTROL_SHADER,
                                   "#version 400\nlayout(vertices = 3) out;\nvoid main() {}\n"),
                    CompiledShader(GL_FRAGMENT_SHADER, kPlainFragment)});
    LinkThroughEntry(controlOnly);
    ASSERT_EQ(Program(controlOnly)->linkStatus, 1) << Program(controlOnly)->infoLog.text;
    EXPECT_EQ(tess_.pipelineControlFlag, 1);
    EXPECT_EQ(tess_.pipelineEvaluationFlag, 0);
    EXPECT_EQ(tess_.allowedModeMask, 0x4000u);
    Use(controlOnly);
    EXPECT_EQ(tess_.pipelineControlFlag, 0);
    EXPECT_EQ(tess_.pipelineEvaluationFlag, 1);
    EXPECT_EQ(tess_.allowedModeMask, 0x3FFFu);

    Use(plain);
    EXPECT_EQ(tess_.tessellationActive, 0);
    EXPECT_EQ(tess_.pipelineEvaluationFlag, 0);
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

    // A failing relink (an attached shader never compiled) keeps the
    // program current at its old generation.
    const uint32_t bound = CurrentProgramManager::BoundGeneration(State());
    ProgramObject* object = Program(program);
    for (ShaderProgramObject* shader : std::vector<ShaderProgramObject*>(object->attached)) {
        ProgramNamespace::DetachShader(C(), program, shader->name);
    }
    ProgramNamespace::AttachShader(C(), program, NewShader(GL_VERTEX_SHADER, kVertex));
    LinkThroughEntry(program);
    EXPECT_EQ(object->linkStatus, 0);
    EXPECT_EQ(Handle(), program);
    EXPECT_EQ(CurrentProgramManager::BoundGeneration(State()), bound);
    Use(program);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

// The stages of what glUseProgram, a relink and glBindProgramPipeline make
// current select the pipeline mode: GLSL with a vertex and a fragment stage,
// mixed with only one of them, fixed function with none.
TEST_F(CurrentProgramTest, TheCurrentObjectsStagesSelectThePipelineMode) {
    InitValidationState(&C()->validation);
    const PipelineInputs& in = C()->validation.inputs;
    const auto expect = [&](uint8_t vertex, uint8_t fragment, int32_t mode, const char* step) {
        EXPECT_EQ(in.programHasVertexStage, vertex) << step;
        EXPECT_EQ(in.programHasFragmentStage, fragment) << step;
        EXPECT_EQ(in.programHasGraphicsStage, vertex | fragment) << step;
        EXPECT_EQ(C()->validation.pipelineMode, mode) << step;
    };
    const GLuint both = LinkedProgram();
    const GLuint fragmentOnly = NewProgram({CompiledShader(GL_FRAGMENT_SHADER, kPlainFragment)});
    Link(fragmentOnly);
    ASSERT_EQ(Program(fragmentOnly)->linkStatus, 1) << Program(fragmentOnly)->infoLog.text;
    const GLuint vertexShader = CompiledShader(GL_VERTEX_SHADER, kVertex);
    const GLuint separable = NewProgram({vertexShader});
    Program(separable)->separable = 1;
    Link(separable);
    ASSERT_EQ(Program(separable)->linkStatus, 1) << Program(separable)->infoLog.text;

    expect(0, 0, kPipelineFixedFunction, "no program");
    Use(both);
    expect(1, 1, kPipelineGlsl, "vertex and fragment");
    Use(fragmentOnly);
    expect(0, 1, kPipelineMixed, "fragment only");
    Use(0);
    expect(0, 0, kPipelineFixedFunction, "dropped");

    // A relink of the current program brings its new stages; a failing one
    // keeps the old.
    Use(both);
    ProgramObject* object = Program(both);
    for (ShaderProgramObject* shader : std::vector<ShaderProgramObject*>(object->attached)) {
        ProgramNamespace::DetachShader(C(), both, shader->name);
    }
    ProgramNamespace::AttachShader(C(), both, vertexShader);
    LinkThroughEntry(both);
    ASSERT_EQ(object->linkStatus, 1) << object->infoLog.text;
    expect(1, 0, kPipelineMixed, "relinked with a vertex stage only");
    ProgramNamespace::DetachShader(C(), both, vertexShader);
    ProgramNamespace::AttachShader(C(), both, NewShader(GL_VERTEX_SHADER, kVertex));
    LinkThroughEntry(both);
    EXPECT_EQ(object->linkStatus, 0);
    expect(1, 0, kPipelineMixed, "failed relink");
    Use(0);

    GLuint pipeline = 0;
    Call<void(GLsizei, GLuint*)>("glGenProgramPipelines", 1, &pipeline);
    Call<void(GLuint, GLbitfield, GLuint)>("glUseProgramStages", pipeline,
                                           GLbitfield{GL_ALL_SHADER_BITS}, separable);
    Call<void(GLuint)>("glValidateProgramPipeline", pipeline);
    Call<void(GLuint)>("glBindProgramPipeline", pipeline);
    ASSERT_EQ(Handle(), pipeline);
    expect(1, 0, kPipelineMixed, "pipeline");
    Call<void(GLuint)>("glBindProgramPipeline", GLuint{0});
    expect(0, 0, kPipelineFixedFunction, "pipeline unbound");
    Call<void(GLsizei, const GLuint*)>("glDeleteProgramPipelines", 1, &pipeline);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CurrentProgramTest, NameZeroFallsBackToTheBoundPipeline) {
    const GLuint separable = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex), CompiledShader(GL_FRAGMENT_SHADER, kFragment)});
    Program(separable)->separable = 1;
    Link(separable);
    ASSERT_EQ(Program(separable)->linkStatus, 1);
    const GLuint program = LinkedProgram();
    // The pipeline commands through their entry points, by both names.
    GLuint pipeline = 0;
    Call<void(GLsizei, GLuint*)>("glGenProgramPipelines", 1, &pipeline);
    EXPECT_EQ(Call<GLboolean(GLuint)>("glIsProgramPipelineEXT", pipeline), GL_FALSE);
    Call<void(GLuint, GLbitfield, GLuint)>("glUseProgramStagesEXT", pipeline, GL_ALL_SHADER_BITS,
                                           separable);
    EXPECT_EQ(Call<GLboolean(GLuint)>("glIsProgramPipelineEXT", pipeline), GL_TRUE);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    GLint value = -1;
    Call<void(GLuint, GLenum, GLint*)>("glGetProgramPipelineiv", pipeline, GLenum{GL_VERTEX_SHADER},
                                       &value);
    EXPECT_EQ(value, static_cast<GLint>(separable));
    Call<void(GLuint)>("glValidateProgramPipeline", pipeline);
    Call<void(GLuint, GLenum, GLint*)>("glGetProgramPipelineivEXT", pipeline,
                                       GLenum{GL_VALIDATE_STATUS}, &value);
    EXPECT_EQ(value, 1);
    char log[8] = "x";
    GLsizei length = -1;
    Call<void(GLuint, GLsizei, GLsizei*, GLchar*)>("glGetProgramPipelineInfoLog", pipeline,
                                                   GLsizei{8}, &length, log);
    EXPECT_EQ(length, 0);
    EXPECT_STREQ(log, "");

    Use(program);
    Call<void(GLuint)>("glBindProgramPipeline", pipeline);
    EXPECT_EQ(Handle(), program);  // a current program takes precedence
    Use(0);
    EXPECT_EQ(Handle(), pipeline);
    // glUniform* address the pipeline's active program.
    Call<void(GLuint, GLuint)>("glActiveShaderProgram", pipeline, separable);
    EXPECT_EQ(CurrentProgramManager::ActiveProgram(State()), Program(separable));
    // Name 0 with a pipeline current leaves it in place.
    Use(0);
    EXPECT_EQ(Handle(), pipeline);
    Call<void(GLuint)>("glBindProgramPipelineEXT", GLuint{0});
    EXPECT_EQ(Handle(), 0u);
    Call<void(GLsizei, const GLuint*)>("glDeleteProgramPipelines", 1, &pipeline);
    EXPECT_EQ(Call<GLboolean(GLuint)>("glIsProgramPipeline", pipeline), GL_FALSE);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CurrentProgramTest, ValidateProgramReportsSamplerConflicts) {
    const GLuint program = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex),
         CompiledShader(
             GL_FRAGMENT_SHADER,
             "#version 330\nin vec4 v;\nuniform sampler2D a;\nuniform sampler3D b;\n"
             "out vec4 c;\nvoid main() { c = texture(a, v.xy) + texture(b, v.xyz); }\n")});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    GLint status = -1;
    Call<void(GLuint)>("glValidateProgram", program);
    Call<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_VALIDATE_STATUS},
                                       &status);
    EXPECT_EQ(status, 0);  // both samplers on unit 0
    EXPECT_EQ(Program(program)->infoLog.text,
              "Validation Error: Samplers of different types point to the same texture unit\n");
    const GLuint fine = LinkedProgram();
    Call<void(GLuint)>("glValidateProgramARB", fine);
    Call<void(GLuint, GLenum, GLint*)>("glGetProgramiv", fine, GLenum{GL_VALIDATE_STATUS}, &status);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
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

// The fragment stage's subroutine tables as a link leaves them: type Shade
// (keep 0, invert 1, dim 2) and type Tint (invert 1, red 3); the array
// shade[3] of Shade at locations 0 to 2 and tint of Tint at location 3. A
// subroutine's slot table holds its function-table id per location.
void FillSubroutines(UniformManager* manager) {
    constexpr uint32_t kNone = 0xFFFFFFFFu;
    StageSubroutineArea& area = manager->subroutineAreas[4];
    const char* names[] = {"keep", "invert", "dim", "red"};
    const std::vector<uint32_t> slots[] = {
        {0, 0, 0, kNone}, {1, 1, 1, 3}, {2, 2, 2, kNone}, {kNone, kNone, kNone, 4}};
    for (int32_t f = 0; f < 4; ++f) {
        auto function = std::make_unique<SubroutineFunctionEntry>();
        function->name = names[f];
        function->functionIndex = f;
        function->slotTable = slots[f];
        area.functionNames.Add(function->name, f, false);
        area.functions.push_back(std::move(function));
    }
    auto shade = std::make_unique<SubroutineTypeEntry>();
    shade->name = "Shade";
    for (int32_t f : {0, 1, 2}) shade->AddFunction(f);
    auto tint = std::make_unique<SubroutineTypeEntry>();
    tint->name = "Tint";
    tint->typeIndex = 1;
    tint->firstSlot = 3;
    for (int32_t f : {1, 3}) tint->AddFunction(f);
    auto array = std::make_unique<SubroutineUniformEntry>();
    array->name = "shade";
    array->elementCount = 3;
    array->isArray = 1;
    array->type = shade.get();
    auto single = std::make_unique<SubroutineUniformEntry>();
    single->name = "tint";
    single->firstSlot = 3;
    single->type = tint.get();
    area.types.push_back(std::move(shade));
    area.types.push_back(std::move(tint));
    manager->AddSubroutineUniform(4, std::move(array));
    manager->AddSubroutineUniform(4, std::move(single));
    UniformManager::SetDefaultSubroutineSelections(&area);
}

TEST_F(CurrentProgramTest, SubroutineQueriesAndSelections) {
    const GLuint program = LinkedProgram();
    const GLuint unlinked = NewProgram({});
    UniformManager* uniforms = Program(program)->uniformManager;
    ASSERT_NE(uniforms, nullptr);
    FillSubroutines(uniforms);
    const StageSubroutineArea& area = uniforms->subroutineAreas[4];
    const GLenum kFragmentStage = GL_FRAGMENT_SHADER;

    auto index = [&](GLuint p, const char* name) {
        return Call<GLuint(GLuint, GLenum, const GLchar*)>("glGetSubroutineIndex", p,
                                                           kFragmentStage, name);
    };
    auto location = [&](GLuint p, GLenum type, const char* name) {
        return Call<GLint(GLuint, GLenum, const GLchar*)>("glGetSubroutineUniformLocation", p, type,
                                                          name);
    };
    auto stage = [&](GLuint p, GLenum type, GLenum pname) {
        GLint value = -7;
        Call<void(GLuint, GLenum, GLenum, GLint*)>("glGetProgramStageiv", p, type, pname, &value);
        return value;
    };
    EXPECT_EQ(index(program, "dim"), 2u);
    EXPECT_EQ(index(program, "missing"), GL_INVALID_INDEX);
    EXPECT_EQ(index(program, "dim[0]"), GL_INVALID_INDEX);  // the name unchanged
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    struct LocationCase {
        const char* name;
        GLint expected;
    } locations[] = {
        {"shade", 0}, {"shade[0]", 0}, {"shade[2]", 2}, {"shade[3]", -1}, {"shade[", -1},
        {"tint", 3},  {"tint[0]", -1}, {"", -1},        {"missing", -1},
    };
    for (const LocationCase& c : locations) {
        EXPECT_EQ(location(program, kFragmentStage, c.name), c.expected) << c.name;
    }
    // An unknown shader type is the vertex stage, which has no subroutines.
    EXPECT_EQ(location(program, 0x1234, "shade"), -1);
    EXPECT_EQ(stage(program, 0x1234, GL_ACTIVE_SUBROUTINES), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    struct StageCase {
        GLenum pname;
        GLint expected;
    } stages[] = {
        {GL_ACTIVE_SUBROUTINES, 4},
        {GL_ACTIVE_SUBROUTINE_UNIFORMS, 2},
        {GL_ACTIVE_SUBROUTINE_UNIFORM_LOCATIONS, 4},
        {GL_ACTIVE_SUBROUTINE_MAX_LENGTH, 7},          // "invert"
        {GL_ACTIVE_SUBROUTINE_UNIFORM_MAX_LENGTH, 6},  // "shade", no "[i]"
    };
    for (const StageCase& c : stages) {
        EXPECT_EQ(stage(program, kFragmentStage, c.pname), c.expected) << std::hex << c.pname;
    }
    EXPECT_EQ(stage(program, kFragmentStage, GL_LINK_STATUS), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    // A program that is not linked has no subroutines: every count is 0,
    // as glGetProgramInterfaceiv answers for it; a bad pname is still
    // refused. No program object: nothing written, no error.
    for (const StageCase& c : stages) {
        EXPECT_EQ(stage(unlinked, kFragmentStage, c.pname), 0) << std::hex << c.pname;
        GLint resources = -7;
        Call<void(GLuint, GLenum, GLenum, GLint*)>("glGetProgramInterfaceiv", unlinked,
                                                   GLenum{GL_FRAGMENT_SUBROUTINE_UNIFORM},
                                                   GLenum{GL_ACTIVE_RESOURCES}, &resources);
        EXPECT_EQ(resources, 0);
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(stage(unlinked, kFragmentStage, GL_LINK_STATUS), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(stage(12345, kFragmentStage, GL_ACTIVE_SUBROUTINES), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // Names of locations and subroutines.
    auto uniformName = [&](GLuint at, GLsizei bufSize, GLsizei* length) {
        char text[32] = "untouched";
        Call<void(GLuint, GLenum, GLuint, GLsizei, GLsizei*, GLchar*)>(
            "glGetActiveSubroutineUniformName", program, kFragmentStage, at, bufSize, length, text);
        return std::string(text);
    };
    GLsizei length = -1;
    EXPECT_EQ(uniformName(2, 32, &length), "shade[2]");
    EXPECT_EQ(length, 8);
    EXPECT_EQ(uniformName(3, 32, &length), "tint");
    EXPECT_EQ(uniformName(0, 4, &length), "sha");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(uniformName(0, 0, &length), "untouched");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(uniformName(4, 32, &length), "untouched");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    auto subroutineName = [&](GLuint p, GLuint at) {
        char text[16] = "untouched";
        Call<void(GLuint, GLenum, GLuint, GLsizei, GLsizei*, GLchar*)>(
            "glGetActiveSubroutineName", p, kFragmentStage, at, GLsizei{16},
            static_cast<GLsizei*>(nullptr), text);
        return std::string(text);
    };
    EXPECT_EQ(subroutineName(program, 2), "dim");
    EXPECT_EQ(subroutineName(program, 4), "untouched");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(subroutineName(unlinked, 0), "untouched");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // Parameters of a location.
    auto parameter = [&](GLuint at, GLenum pname, GLint* values) {
        Call<void(GLuint, GLenum, GLuint, GLenum, GLint*)>(
            "glGetActiveSubroutineUniformiv", program, kFragmentStage, at, pname, values);
        return Error();
    };
    GLint value = -7;
    EXPECT_EQ(parameter(1, GL_UNIFORM_SIZE, &value), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(value, 3);
    EXPECT_EQ(parameter(0, GL_UNIFORM_NAME_LENGTH, &value), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(value, 6);
    EXPECT_EQ(parameter(3, GL_NUM_COMPATIBLE_SUBROUTINES, &value),
              static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(value, 2);
    GLint compatible[4] = {-1, -1, -1, -1};
    EXPECT_EQ(parameter(0, GL_COMPATIBLE_SUBROUTINES, compatible),
              static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(std::vector<GLint>(compatible, compatible + 4), (std::vector<GLint>{0, 1, 2, -1}));
    EXPECT_EQ(parameter(0, GL_UNIFORM_SIZE, nullptr), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(parameter(0, GL_LINK_STATUS, &value), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(parameter(4, GL_UNIFORM_SIZE, &value), static_cast<GLenum>(GL_INVALID_VALUE));

    // Selections are made on the program in use.
    auto select = [&](GLsizei count, const GLuint* indices) {
        Call<void(GLenum, GLsizei, const GLuint*)>("glUniformSubroutinesuiv", kFragmentStage, count,
                                                   indices);
        return Error();
    };
    auto selections = [&] {
        std::vector<GLuint> out;
        for (GLint at = 0; at < 4; ++at) {
            GLuint chosen = 77;
            Call<void(GLenum, GLint, GLuint*)>("glGetUniformSubroutineuiv", kFragmentStage, at,
                                               &chosen);
            out.push_back(chosen);
        }
        return out;
    };
    const GLuint wanted[4] = {2, 1, 0, 3};
    EXPECT_EQ(select(4, wanted), static_cast<GLenum>(GL_INVALID_OPERATION));  // nothing in use
    Use(program);
    // After link each location selects the first subroutine of its type.
    EXPECT_EQ(selections(), (std::vector<GLuint>{0, 0, 0, 1}));
    const GLuint incompatible[4] = {2, 3, 0, 3};  // red is no Shade
    const GLuint unknown[4] = {2, 1, 0, 4};
    const struct {
        GLsizei count;
        const GLuint* indices;
        GLenum error;
    } refused[] = {
        {3, wanted, GL_INVALID_VALUE},
        {4, nullptr, GL_INVALID_VALUE},
        {4, incompatible, GL_INVALID_OPERATION},
        {4, unknown, GL_INVALID_VALUE},
    };
    C()->stateWord = 0;
    for (const auto& c : refused) EXPECT_EQ(select(c.count, c.indices), c.error) << c.count;
    EXPECT_EQ(selections(), (std::vector<GLuint>{0, 0, 0, 1}));
    EXPECT_EQ(C()->stateWord & 0x80200000000000ull, 0u);
    EXPECT_EQ(select(4, wanted), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(selections(), (std::vector<GLuint>{2, 1, 0, 3}));
    EXPECT_EQ(C()->stateWord & 0x80200000000000ull, 0x80200000000000ull);
    // Each location takes its subroutine's function-table id for that location.
    std::vector<int32_t> tables;
    for (const auto& slot : area.uniforms) tables.push_back(slot->selectedTable);
    EXPECT_EQ(tables, (std::vector<int32_t>{2, 1, 0, 4}));
    GLuint chosen = 77;
    Call<void(GLenum, GLint, GLuint*)>("glGetUniformSubroutineuiv", kFragmentStage, GLint{4},
                                       &chosen);
    EXPECT_EQ(chosen, 77u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // The object checks of the lookups.
    EXPECT_EQ(index(999, "keep"), GL_INVALID_INDEX);
    EXPECT_EQ(index(unlinked, "keep"), GL_INVALID_INDEX);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(location(999, kFragmentStage, "shade"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(location(unlinked, kFragmentStage, "shade"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(CurrentProgramTest, AttributeAndFragmentOutputBindings) {
    const GLuint program = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex), CompiledShader(GL_FRAGMENT_SHADER, kFragment)});
    const GLuint shader = CompiledShader(GL_VERTEX_SHADER, kVertex);
    auto bindAttrib = [&](GLuint p, GLuint index, const char* name) {
        Call<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", p, index, name);
        return Error();
    };
    auto bindIndexed = [&](GLuint color, GLuint index, const char* name) {
        Call<void(GLuint, GLuint, GLuint, const GLchar*)>("glBindFragDataLocationIndexed", program,
                                                          color, index, name);
        return Error();
    };
    const struct {
        const char* what;
        GLenum error;
        GLenum expected;
    } binds[] = {
        {"attribute 15", bindAttrib(program, 15, "q"), GL_NO_ERROR},
        {"attribute 16", bindAttrib(program, 16, "q"), GL_INVALID_VALUE},
        {"gl_ name before index", bindAttrib(program, 16, "gl_Vertex"), GL_INVALID_OPERATION},
        {"no object", bindAttrib(999, 1, "q"), GL_INVALID_VALUE},
        {"a shader", bindAttrib(shader, 1, "q"), GL_INVALID_OPERATION},
        {"color 1 index 1", bindIndexed(1, 1, "d"), GL_INVALID_VALUE},
        {"color 0 index 1", bindIndexed(0, 1, "d"), GL_NO_ERROR},
        {"color 7 index 0", bindIndexed(7, 0, "d"), GL_NO_ERROR},
        {"color 8 index 0", bindIndexed(8, 0, "d"), GL_INVALID_VALUE},
        {"index 2", bindIndexed(0, 2, "d"), GL_INVALID_VALUE},
        {"gl_ output", bindIndexed(0, 0, "gl_FragColor"), GL_INVALID_OPERATION},
    };
    for (const auto& c : binds) EXPECT_EQ(c.error, c.expected) << c.what;

    // Bindings take effect at the link.
    EXPECT_EQ(bindAttrib(program, 5, "p"), static_cast<GLenum>(GL_NO_ERROR));
    Call<void(GLuint, GLuint, const GLchar*)>("glBindFragDataLocation", program, GLuint{3}, "c");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    auto attribLocation = [&](GLuint p, const char* name) {
        return Call<GLint(GLuint, const GLchar*)>("glGetAttribLocation", p, name);
    };
    auto fragLocation = [&](GLuint p, const char* name) {
        return Call<GLint(GLuint, const GLchar*)>("glGetFragDataLocation", p, name);
    };
    auto fragIndex = [&](GLuint p, const char* name) {
        return Call<GLint(GLuint, const GLchar*)>("glGetFragDataIndex", p, name);
    };
    EXPECT_EQ(attribLocation(program, "p"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));  // not linked
    // Outside the compatibility profile the name syntax check comes first.
    EXPECT_EQ(attribLocation(program, "p q"), -1);
    EXPECT_EQ(Error(),
              static_cast<GLenum>(program_entry::IsCompatibilityProfile(C()) ? GL_INVALID_OPERATION
                                                                             : GL_NO_ERROR));
    EXPECT_EQ(fragLocation(program, "c"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    EXPECT_EQ(attribLocation(program, "p"), 5);
    EXPECT_EQ(attribLocation(program, "missing"), -1);
    // A linked program without a vertex stage has no active attributes: -1,
    // and no error (only an unlinked program is refused).
    const GLuint fragmentOnly = NewProgram({CompiledShader(
        GL_FRAGMENT_SHADER, "void main() { gl_FragColor = vec4(0.25, 0.5, 0.75, 1.0); }\n")});
    Link(fragmentOnly);
    ASSERT_EQ(Program(fragmentOnly)->linkStatus, 1) << Program(fragmentOnly)->infoLog.text;
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(attribLocation(fragmentOnly, "p"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(fragLocation(program, "c"), 3);
    EXPECT_EQ(fragIndex(program, "c"), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    char name[8] = {};
    GLsizei length = -1;
    GLint size = -1;
    GLenum type = 0;
    Call<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
        "glGetActiveAttrib", program, GLuint{0}, GLsizei{8}, &length, &size, &type, name);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_STREQ(name, "p");
    EXPECT_EQ(size, 1);
    EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT_VEC4));
    Call<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
        "glGetActiveAttrib", program, GLuint{1}, GLsizei{8}, &length, &size, &type, name);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // The object checks of the attribute lookup, desktop and OpenGL ES.
    const struct {
        uint8_t es;
        GLuint program;
        GLenum error;
    } lookups[] = {
        {0, 0, GL_INVALID_VALUE},       {0, 999, GL_INVALID_VALUE},        {1, 0, GL_INVALID_VALUE},
        {1, 999, GL_INVALID_OPERATION}, {0, shader, GL_INVALID_OPERATION},
    };
    const uint8_t es = C()->request.es;
    for (const auto& c : lookups) {
        C()->request.es = c.es;
        EXPECT_EQ(attribLocation(c.program, "p"), -1);
        EXPECT_EQ(Error(), c.error) << int(c.es) << " " << c.program;
    }
    C()->request.es = es;

    // A linked program without a fragment stage has no outputs to ask about.
    const GLuint vertexOnly = NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex)});
    Link(vertexOnly);
    ASSERT_EQ(Program(vertexOnly)->linkStatus, 1) << Program(vertexOnly)->infoLog.text;
    EXPECT_EQ(fragLocation(vertexOnly, "c"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    // glGetFragDataIndex does not test for glBegin/glEnd.
    C()->stateWord |= kStateInsideBeginEnd;
    EXPECT_EQ(fragIndex(program, "c"), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(fragLocation(program, "c"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    C()->stateWord &= ~kStateInsideBeginEnd;
}

// The program interface lists of a linked program: names in index order
// (name requests with a large buffer) and the interface parameters.
std::vector<std::string> ResourceNameList(GLuint program, GLenum programInterface, GLuint count) {
    std::vector<std::string> names;
    for (GLuint i = 0; i < count; ++i) {
        char text[64] = {};
        Call<void(GLuint, GLenum, GLuint, GLsizei, GLsizei*, GLchar*)>(
            "glGetProgramResourceName", program, programInterface, i, GLsizei{64},
            static_cast<GLsizei*>(nullptr), text);
        names.push_back(text);
    }
    return names;
}

GLint InterfaceParameter(GLuint program, GLenum programInterface, GLenum pname) {
    GLint value = -7;
    Call<void(GLuint, GLenum, GLenum, GLint*)>("glGetProgramInterfaceiv", program, programInterface,
                                               pname, &value);
    return value;
}

const char kInterfaceVertex[] =
    "#version 330\nin vec4 p;\nin vec2 uv;\nout vec4 v;\nuniform float colors[2];\n"
    "uniform vec4 tint;\n"
    "void main() { v = p * float(gl_VertexID) * colors[1] + tint + uv.x; gl_Position = p; }\n";
const char kInterfaceFragment[] =
    "#version 330\nin vec4 v;\nuniform Light { vec4 glow; };\n"
    "layout(location = 1) out vec4 extra;\nout vec4 color;\n"
    "void main() { color = v + glow; extra = v * 2.0; gl_FragDepth = v.z; }\n";

TEST_F(CurrentProgramTest, ProgramInterfaceParametersAndNames) {
    const GLuint program = NewProgram({CompiledShader(GL_VERTEX_SHADER, kInterfaceVertex),
                                       CompiledShader(GL_FRAGMENT_SHADER, kInterfaceFragment)});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    constexpr GLint kOp = -1000 - GL_INVALID_OPERATION;
    constexpr GLint kEnum = -1000 - GL_INVALID_ENUM;
    // Per interface: GL_ACTIVE_RESOURCES, GL_MAX_NAME_LENGTH,
    // GL_MAX_NUM_ACTIVE_VARIABLES, GL_MAX_NUM_COMPATIBLE_SUBROUTINES.
    const struct {
        GLenum programInterface;
        GLint values[4];
    } golden[] = {
        {GL_ATOMIC_COUNTER_BUFFER, {0, kOp, 0, kOp}},
        {GL_UNIFORM, {3, 10, kOp, kOp}},  // "colors[0]" and its terminator
        {GL_UNIFORM_BLOCK, {1, 6, 1, kOp}},
        {GL_PROGRAM_INPUT, {3, 12, kOp, kOp}},   // "gl_VertexID"
        {GL_PROGRAM_OUTPUT, {3, 13, kOp, kOp}},  // "gl_FragDepth"
        {GL_BUFFER_VARIABLE, {0, 0, kOp, kOp}},
        {GL_SHADER_STORAGE_BLOCK, {0, 0, 0, kOp}},
        {GL_VERTEX_SUBROUTINE, {0, 0, kOp, kOp}},
        {GL_FRAGMENT_SUBROUTINE_UNIFORM, {0, 0, kOp, 0}},
        {GL_TRANSFORM_FEEDBACK_VARYING, {0, 0, kOp, kOp}},
        {GL_IS_PER_PATCH, {kEnum, kEnum, kEnum, kEnum}},
    };
    for (const auto& row : golden) {
        for (GLenum k = 0; k < 4; ++k) {
            const GLint value =
                InterfaceParameter(program, row.programInterface, GL_ACTIVE_RESOURCES + k);
            const GLenum error = Error();
            const GLint answer = error != GL_NO_ERROR ? -1000 - static_cast<GLint>(error) : value;
            EXPECT_EQ(answer, row.values[k]) << std::hex << row.programInterface << " " << k;
            if (error != GL_NO_ERROR) {
                EXPECT_EQ(value, -7);  // nothing written
            }
        }
    }
    EXPECT_EQ(InterfaceParameter(program, GL_UNIFORM, GL_LINK_STATUS), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));

    using Names = std::vector<std::string>;
    EXPECT_EQ(ResourceNameList(program, GL_UNIFORM, 3), (Names{"colors[0]", "tint", "glow"}));
    EXPECT_EQ(ResourceNameList(program, GL_UNIFORM_BLOCK, 1), (Names{"Light"}));
    EXPECT_EQ(ResourceNameList(program, GL_PROGRAM_INPUT, 3), (Names{"p", "uv", "gl_VertexID"}));
    EXPECT_EQ(ResourceNameList(program, GL_PROGRAM_OUTPUT, 3),
              (Names{"color", "extra", "gl_FragDepth"}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    auto name = [&](GLenum programInterface, GLuint index, GLsizei bufSize, GLsizei* length) {
        char text[16] = "untouched";
        Call<void(GLuint, GLenum, GLuint, GLsizei, GLsizei*, GLchar*)>(
            "glGetProgramResourceName", program, programInterface, index, bufSize, length, text);
        return std::string(text);
    };
    GLsizei length = -1;
    EXPECT_EQ(name(GL_PROGRAM_OUTPUT, 0, 4, &length), "col");
    EXPECT_EQ(length, 3);
    EXPECT_EQ(name(GL_UNIFORM, 1, 1, &length), "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(name(0x1234, 99, 0, &length), "untouched");  // bufSize 0: nothing at all
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const struct {
        GLenum programInterface;
        GLuint index;
        GLsizei bufSize;
        GLenum error;
    } refused[] = {
        {GL_UNIFORM_BLOCK, 0, 1, GL_INVALID_VALUE},  // a copy of no character
        {GL_UNIFORM_BLOCK, 1, 16, GL_INVALID_VALUE},
        {GL_UNIFORM, 3, 16, GL_INVALID_VALUE},
        {GL_PROGRAM_INPUT, 3, 16, GL_INVALID_VALUE},
        {GL_ATOMIC_COUNTER_BUFFER, 0, 16, GL_INVALID_ENUM},
        {GL_IS_PER_PATCH, 0, 16, GL_INVALID_ENUM},
        {GL_UNIFORM, 0, -1, GL_INVALID_VALUE},
    };
    for (const auto& c : refused) {
        length = -1;
        EXPECT_EQ(name(c.programInterface, c.index, c.bufSize, &length), "untouched");
        EXPECT_EQ(length, -1);
        EXPECT_EQ(Error(), c.error) << std::hex << c.programInterface << " " << c.index;
    }
    // Past the transform-feedback list an empty name is written.
    EXPECT_EQ(name(GL_TRANSFORM_FEEDBACK_VARYING, 0, 16, &length), "");
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(CurrentProgramTest, ProgramInterfaceOfAnUnlinkedProgram) {
    const GLuint program = NewProgram({CompiledShader(GL_VERTEX_SHADER, kInterfaceVertex)});
    ASSERT_NE(Program(program)->programXfb, nullptr);
    const char* varyings[] = {"v", "gl_NextBuffer"};
    ASSERT_EQ(ProgramXfb::SetVaryings(Program(program)->programXfb, 2, varyings,
                                      GL_INTERLEAVED_ATTRIBS, true),
              static_cast<GLenum>(GL_NO_ERROR));
    for (GLenum programInterface :
         {GL_UNIFORM, GL_UNIFORM_BLOCK, GL_PROGRAM_INPUT, GL_PROGRAM_OUTPUT, GL_BUFFER_VARIABLE,
          GL_SHADER_STORAGE_BLOCK, GL_VERTEX_SUBROUTINE, GL_VERTEX_SUBROUTINE_UNIFORM}) {
        EXPECT_EQ(InterfaceParameter(program, programInterface, GL_ACTIVE_RESOURCES), 0);
        ResourceNameList(program, programInterface, 1);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE)) << std::hex << programInterface;
    }
    EXPECT_EQ(InterfaceParameter(program, GL_TRANSFORM_FEEDBACK_VARYING, GL_ACTIVE_RESOURCES), 2);
    EXPECT_EQ(InterfaceParameter(program, GL_TRANSFORM_FEEDBACK_VARYING, GL_MAX_NAME_LENGTH), 14);
    EXPECT_EQ(ResourceNameList(program, GL_TRANSFORM_FEEDBACK_VARYING, 2),
              (std::vector<std::string>{"v", "gl_NextBuffer"}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The first and last stage come from the program's own link: a
// tessellation stage the linker made for it is passed over.
TEST_F(CurrentProgramTest, ProgramInterfaceStagesAndTheNameCheck) {
    const char* tessControl =
        "#version 400\nlayout(vertices = 3) out;\nout vec4 cv[];\npatch out vec4 side;\n"
        "void main() { cv[gl_InvocationID] = vec4(1.0); side = vec4(2.0);\n"
        " gl_TessLevelOuter[0] = 1.0; }\n";
    const char* vertex = "#version 400\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
    const GLuint controlLast = NewProgram({CompiledShader(GL_VERTEX_SHADER, vertex),
                                           CompiledShader(GL_TESS_CONTROL_SHADER, tessControl)});
    Link(controlLast);
    EXPECT_EQ(Program(controlLast)->LastStage(), 1);
    // The per-vertex outputs, then the per-patch ones; an array (a
    // per-vertex output, the level array) by its first element.
    EXPECT_EQ(InterfaceParameter(controlLast, GL_PROGRAM_OUTPUT, GL_ACTIVE_RESOURCES), 3);
    EXPECT_EQ(ResourceNameList(controlLast, GL_PROGRAM_OUTPUT, 3),
              (std::vector<std::string>{"cv[0]", "side", "gl_TessLevelOuter[0]"}));

    const GLuint evalFirst = TessellationProgram();
    ProgramObject* p = Program(evalFirst);
    ASSERT_NE(p->passThroughControlName, 0u);
    ASSERT_EQ(p->hiddenStages, 1u);
    EXPECT_EQ(p->FirstStage(), 0);
    EXPECT_EQ(p->LastStage(), 4);
    // Without the vertex stage the linker's control stage is passed over;
    // without the fragment stage a linker-made evaluation stage would be.
    std::swap(p->stageSets[0], p->stageSets[5]);
    EXPECT_EQ(p->FirstStage(), 2);
    std::swap(p->stageSets[0], p->stageSets[5]);
    ShaderSetObject* fragmentStage = nullptr;
    std::swap(p->stageSets[4], fragmentStage);
    EXPECT_EQ(p->LastStage(), 2);
    p->hiddenStages = 2;
    EXPECT_EQ(p->LastStage(), 1);
    p->hiddenStages = 1;
    std::swap(p->stageSets[4], fragmentStage);

    // The program name check.
    const GLuint shader = CompiledShader(GL_VERTEX_SHADER, vertex);
    const struct {
        GLuint name;
        GLenum error;
    } names[] = {
        {999, GL_INVALID_VALUE},
        {shader, GL_INVALID_OPERATION},
        {p->passThroughControlName, GL_INVALID_VALUE},  // made by the linker
    };
    for (const auto& c : names) {
        EXPECT_EQ(InterfaceParameter(c.name, GL_UNIFORM, GL_ACTIVE_RESOURCES), -7);
        EXPECT_EQ(Error(), c.error) << c.name;
    }
    C()->stateWord |= kStateInsideBeginEnd;
    EXPECT_EQ(InterfaceParameter(evalFirst, GL_UNIFORM, GL_ACTIVE_RESOURCES), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    C()->stateWord &= ~kStateInsideBeginEnd;
}

TEST_F(CurrentProgramTest, SubroutineInterfaces) {
    const GLuint program = LinkedProgram();
    FillSubroutines(Program(program)->uniformManager);
    // Per interface: GL_ACTIVE_RESOURCES, GL_MAX_NAME_LENGTH and, for the
    // uniforms, GL_MAX_NUM_COMPATIBLE_SUBROUTINES. The uniform interface
    // counts names (one per uniform) and names every location.
    EXPECT_EQ(InterfaceParameter(program, GL_FRAGMENT_SUBROUTINE, GL_ACTIVE_RESOURCES), 4);
    EXPECT_EQ(InterfaceParameter(program, GL_FRAGMENT_SUBROUTINE, GL_MAX_NAME_LENGTH), 7);
    EXPECT_EQ(InterfaceParameter(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_ACTIVE_RESOURCES), 2);
    EXPECT_EQ(InterfaceParameter(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, GL_MAX_NAME_LENGTH), 9);
    EXPECT_EQ(InterfaceParameter(program, GL_FRAGMENT_SUBROUTINE_UNIFORM,
                                 GL_MAX_NUM_COMPATIBLE_SUBROUTINES),
              3);
    EXPECT_EQ(InterfaceParameter(program, GL_VERTEX_SUBROUTINE_UNIFORM, GL_ACTIVE_RESOURCES), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(ResourceNameList(program, GL_FRAGMENT_SUBROUTINE, 4),
              (std::vector<std::string>{"keep", "invert", "dim", "red"}));
    EXPECT_EQ(ResourceNameList(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, 4),
              (std::vector<std::string>{"shade[0]", "shade[0]", "shade[0]", "tint"}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ResourceNameList(program, GL_FRAGMENT_SUBROUTINE_UNIFORM, 5);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // Indices by the exact name; locations with the element subscript.
    const struct {
        GLenum programInterface;
        const char* name;
        GLint index, location;
    } lookups[] = {
        {GL_FRAGMENT_SUBROUTINE, "dim", 2, -1},
        {GL_FRAGMENT_SUBROUTINE_UNIFORM, "shade[0]", 0, 0},
        {GL_FRAGMENT_SUBROUTINE_UNIFORM, "shade", -1, 0},
        {GL_FRAGMENT_SUBROUTINE_UNIFORM, "shade[2]", -1, 2},
        {GL_FRAGMENT_SUBROUTINE_UNIFORM, "shade[3]", -1, -1},
        {GL_FRAGMENT_SUBROUTINE_UNIFORM, "tint", 3, 3},
    };
    for (const auto& c : lookups) {
        EXPECT_EQ(static_cast<GLint>(Call<GLuint(GLuint, GLenum, const GLchar*)>(
                      "glGetProgramResourceIndex", program, c.programInterface, c.name)),
                  c.index)
            << c.name;
        if (c.programInterface == GL_FRAGMENT_SUBROUTINE) continue;
        EXPECT_EQ(Call<GLint(GLuint, GLenum, const GLchar*)>("glGetProgramResourceLocation",
                                                             program, c.programInterface, c.name),
                  c.location)
            << c.name;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CurrentProgramTest, ProgramResourceIndicesAndLocations) {
    const GLuint program = NewProgram({CompiledShader(GL_VERTEX_SHADER, kInterfaceVertex),
                                       CompiledShader(GL_FRAGMENT_SHADER, kInterfaceFragment)});
    const GLuint unlinked = NewProgram({});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    auto index = [&](GLenum programInterface, const char* name) {
        return static_cast<GLint>(Call<GLuint(GLuint, GLenum, const GLchar*)>(
            "glGetProgramResourceIndex", program, programInterface, name));
    };
    auto location = [&](GLuint p, GLenum programInterface, const char* name) {
        return Call<GLint(GLuint, GLenum, const GLchar*)>("glGetProgramResourceLocation", p,
                                                          programInterface, name);
    };
    auto colourIndex = [&](GLuint p, GLenum programInterface, const char* name) {
        return Call<GLint(GLuint, GLenum, const GLchar*)>("glGetProgramResourceLocationIndex", p,
                                                          programInterface, name);
    };
    const GLint colors =
        Call<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "colors");
    const GLint p = Call<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "p");
    ASSERT_GE(colors, 0);
    ASSERT_GE(p, 0);
    // Index and location of each name, in the order of the interface lists.
    const struct {
        GLenum programInterface;
        const char* name;
        GLint index, location;
    } lookups[] = {
        {GL_UNIFORM, "colors", 0, colors},
        {GL_UNIFORM, "colors[0]", 0, colors},
        {GL_UNIFORM, "colors[1]", -1, colors + 1},
        {GL_UNIFORM, "tint", 1, colors + 2},
        {GL_UNIFORM, "co lors", -1, -1},  // refused, no error
        {GL_UNIFORM, "colors[00]", -1, -1},
        {GL_PROGRAM_INPUT, "p", 0, p},
        {GL_PROGRAM_INPUT, "gl_VertexID", 2, -1},
        {GL_PROGRAM_OUTPUT, "extra", 1, 1},
        {GL_PROGRAM_OUTPUT, "gl_FragDepth", 2, -1},
        {GL_PROGRAM_OUTPUT, "missing", -1, -1},
    };
    for (const auto& c : lookups) {
        EXPECT_EQ(index(c.programInterface, c.name), c.index) << c.name;
        if (std::strcmp(c.name, "tint") != 0) {
            EXPECT_EQ(location(program, c.programInterface, c.name), c.location) << c.name;
        }
    }
    EXPECT_EQ(index(GL_UNIFORM_BLOCK, "Light"), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // The interface is tested before the name.
    const struct {
        GLenum programInterface;
        const char* name;
    } badIndex[] = {{GL_ATOMIC_COUNTER_BUFFER, "colors"}, {GL_IS_PER_PATCH, "co lors"}};
    for (const auto& c : badIndex) {
        EXPECT_EQ(index(c.programInterface, c.name), -1);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM)) << std::hex << c.programInterface;
    }
    EXPECT_EQ(location(program, GL_UNIFORM_BLOCK, "Light"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(location(unlinked, GL_UNIFORM, "colors"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));

    // The colour index: the name before the interface.
    EXPECT_EQ(colourIndex(program, GL_PROGRAM_OUTPUT, "color"), 0);
    EXPECT_EQ(colourIndex(program, GL_UNIFORM, "co lors"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(colourIndex(program, GL_UNIFORM, "color"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(colourIndex(unlinked, GL_PROGRAM_OUTPUT, "color"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    const GLuint vertexOnly = NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex)});
    Link(vertexOnly);
    EXPECT_EQ(colourIndex(vertexOnly, GL_PROGRAM_OUTPUT, "color"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// glGetProgramResourceiv: up to 8 values of `props` for one resource, the
// error and the length (-7: not written).
struct Properties {
    std::vector<GLint> values;
    GLsizei length = -7;
    GLenum error = GL_NO_ERROR;
};

Properties ResourceProperties(ProgramContext* context, GLuint program, GLenum programInterface,
                              GLuint index, std::vector<GLenum> props, GLsizei bufSize = 8,
                              bool withParams = true, GLsizei propCount = -1) {
    Properties out;
    out.values.assign(8, -7);
    Call<void(GLuint, GLenum, GLuint, GLsizei, const GLenum*, GLsizei, GLsizei*, GLint*)>(
        "glGetProgramResourceiv", program, programInterface, index,
        propCount >= 0 ? propCount : static_cast<GLsizei>(props.size()), props.data(), bufSize,
        &out.length, withParams ? out.values.data() : nullptr);
    out.error = context->TakeError();
    while (!out.values.empty() && out.values.back() == -7) out.values.pop_back();
    return out;
}

TEST_F(CurrentProgramTest, BuiltInFragmentOutputsAreFourFloats) {
    const struct {
        const char* write;
        const char* name;
        GLint nameLength;
        GLint arraySize;
    } cases[] = {
        {"gl_FragColor = vec4(1.0);", "gl_FragColor", 13, 1},
        {"gl_FragData[0] = vec4(1.0);", "gl_FragData[0]", 15, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const GLuint program = NewProgram(
            {CompiledShader(GL_VERTEX_SHADER,
                            "#version 120\nvoid main() { gl_Position = vec4(0.0); }\n"),
             CompiledShader(GL_FRAGMENT_SHADER,
                            std::string("#version 120\nvoid main() { ") + c.write + " }\n")});
        Link(program);
        ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
        EXPECT_EQ(ResourceNameList(program, GL_PROGRAM_OUTPUT, 1),
                  (std::vector<std::string>{c.name}));
        const Properties got = ResourceProperties(ctx_.get(), program, GL_PROGRAM_OUTPUT, 0,
                                                  {GL_NAME_LENGTH, GL_TYPE, GL_ARRAY_SIZE});
        EXPECT_EQ(got.values, (std::vector<GLint>{c.nameLength, GL_FLOAT_VEC4, c.arraySize}));
        EXPECT_EQ(got.error, static_cast<GLenum>(GL_NO_ERROR));
    }
}

// The offsets, top-level array sizes and strides and matrix layouts that
// glGetProgramResourceiv reports for buffer variables follow each block's
// layout: std430 packs arrays of structures and of scalars tighter than
// std140; a row-major dmat2x3 takes rows of 16 bytes, a dmat3 columns of 32.
TEST_F(CurrentProgramTest, BufferVariablePropertiesFollowTheirBlocksLayouts) {
    const GLuint program = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER,
                        "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n"),
         CompiledShader(
             GL_FRAGMENT_SHADER,
             "#version 430\nstruct P { float x; float z; };\n"
             "layout(std430, binding = 0) buffer A { float f; P p[2]; vec3 v[3]; float s[4];\n"
             "  layout(row_major) dmat2x3 m; dmat3 n; };\n"
             "layout(std140, binding = 1) buffer B { float g; P q[2]; vec3 w[3]; float t[4]; };\n"
             "out vec4 c;\n"
             "void main() {\n"
             "  c = vec4(p[1].x + p[0].z + v[2].x + s[3] + f, q[1].x + q[0].z + w[2].y + t[3] + "
             "g,\n"
             "           float(m[1][2] + n[2][1]), 0.0);\n"
             "}\n")});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    const struct {
        const char* name;
        std::vector<GLenum> props;
        std::vector<GLint> values;
    } rows[] = {
        {"p[0].x", {GL_OFFSET, GL_TOP_LEVEL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_STRIDE}, {4, 2, 8}},
        {"p[0].z", {GL_OFFSET, GL_TOP_LEVEL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_STRIDE}, {8, 2, 8}},
        {"v[0]", {GL_OFFSET, GL_ARRAY_STRIDE, GL_TOP_LEVEL_ARRAY_STRIDE}, {32, 16, 16}},
        {"s[0]", {GL_OFFSET, GL_ARRAY_STRIDE, GL_TOP_LEVEL_ARRAY_STRIDE}, {80, 4, 4}},
        {"m", {GL_OFFSET, GL_MATRIX_STRIDE, GL_IS_ROW_MAJOR}, {96, 16, 1}},
        {"n", {GL_OFFSET, GL_MATRIX_STRIDE, GL_IS_ROW_MAJOR}, {160, 32, 0}},
        {"q[0].x", {GL_OFFSET, GL_TOP_LEVEL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_STRIDE}, {16, 2, 16}},
        {"q[0].z", {GL_OFFSET, GL_TOP_LEVEL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_STRIDE}, {20, 2, 16}},
        {"w[0]", {GL_OFFSET, GL_ARRAY_STRIDE, GL_TOP_LEVEL_ARRAY_STRIDE}, {48, 16, 16}},
        {"t[0]", {GL_OFFSET, GL_ARRAY_STRIDE, GL_TOP_LEVEL_ARRAY_STRIDE}, {96, 16, 16}},
    };
    // Each variable by its position in the interface's name list: the
    // arrays of structures list their first elements only.
    const GLint count = InterfaceParameter(program, GL_BUFFER_VARIABLE, GL_ACTIVE_RESOURCES);
    ASSERT_EQ(count, 12);
    const std::vector<std::string> names =
        ResourceNameList(program, GL_BUFFER_VARIABLE, static_cast<GLuint>(count));
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto at = std::find(names.begin(), names.end(), row.name);
        ASSERT_NE(at, names.end());
        const GLuint index = static_cast<GLuint>(at - names.begin());
        const Properties got =
            ResourceProperties(ctx_.get(), program, GL_BUFFER_VARIABLE, index, row.props);
        EXPECT_EQ(got.values, row.values);
        EXPECT_EQ(got.error, static_cast<GLenum>(GL_NO_ERROR));
    }
}

// glGetProgramResourceIndex finds every name the program reports for its
// buffer variables and uniforms at the position it reports it, members of
// structures in blocks without an instance name ("p[0].x") and arrays of
// arrays ("g[0][0]") included, and the shorter forms GL accepts for them.
TEST_F(CurrentProgramTest, ReportedResourceNamesAreFoundAtTheirIndices) {
    const GLuint program = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER,
                        "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n"),
         CompiledShader(
             GL_FRAGMENT_SHADER,
             "#version 430\nstruct Q { float y; vec2 w[2]; };\nstruct P { float x; Q q[2]; };\n"
             "layout(std430, binding = 0) buffer A { float f; P p[2]; float g[2][3]; vec4 t[]; };\n"
             "layout(std430, binding = 1) buffer B { P r[2]; float h[3]; } b;\n"
             "layout(std140, binding = 0) uniform U { P u[2]; float k; };\n"
             "layout(std140, binding = 1) uniform V { P v[2]; } n;\n"
             "out vec4 c;\n"
             "void main() {\n"
             "  c = vec4(f + p[1].x + p[0].q[1].w[1].y + g[1][2] + t[0].x,\n"
             "           b.r[1].q[0].y + b.h[2], u[1].x + k, n.v[1].x);\n"
             "}\n")});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    auto index = [&](GLenum programInterface, const std::string& name) {
        return static_cast<GLint>(Call<GLuint(GLuint, GLenum, const GLchar*)>(
            "glGetProgramResourceIndex", program, programInterface, name.c_str()));
    };
    for (const GLenum programInterface : {GL_BUFFER_VARIABLE, GL_UNIFORM}) {
        const GLint count = InterfaceParameter(program, programInterface, GL_ACTIVE_RESOURCES);
        ASSERT_GT(count, 0);
        const std::vector<std::string> names =
            ResourceNameList(program, programInterface, static_cast<GLuint>(count));
        for (GLint i = 0; i < count; ++i)
            EXPECT_EQ(index(programInterface, names[i]), i) << names[i];
    }
    // The other accepted forms give the index of the reported name; the
    // rest are not names of the program's variables.
    const struct {
        GLenum programInterface;
        const char* name;
        const char* reported;  // null: not found
    } forms[] = {
        {GL_BUFFER_VARIABLE, "p[0].x", "p[0].x"},
        {GL_BUFFER_VARIABLE, "p[0].q[1].w", "p[0].q[1].w[0]"},
        {GL_BUFFER_VARIABLE, "p[0].q[0].w", "p[0].q[0].w[0]"},
        {GL_BUFFER_VARIABLE, "g[0]", "g[0][0]"},
        {GL_BUFFER_VARIABLE, "g", nullptr},
        {GL_BUFFER_VARIABLE, "t", "t[0]"},
        {GL_BUFFER_VARIABLE, "B.r[0].q[1].y", "B.r[0].q[1].y"},
        {GL_BUFFER_VARIABLE, "B.h", "B.h[0]"},
        {GL_BUFFER_VARIABLE, "p.x", nullptr},
        {GL_BUFFER_VARIABLE, "A.f", nullptr},
        {GL_BUFFER_VARIABLE, "b.h[0]", nullptr},
        {GL_BUFFER_VARIABLE, "r[0].x", nullptr},
        {GL_BUFFER_VARIABLE, "p[0].z", nullptr},
        {GL_UNIFORM, "u[1].q[0].w", "u[1].q[0].w[0]"},
        {GL_UNIFORM, "V.v[1].x", "V.v[1].x"},
        {GL_UNIFORM, "u[2].x", nullptr},
        {GL_UNIFORM, "U.k", nullptr},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.name);
        const GLint expected =
            form.reported != nullptr ? index(form.programInterface, form.reported) : -1;
        if (form.reported != nullptr) {
            EXPECT_GE(expected, 0) << form.reported;
        }
        EXPECT_EQ(index(form.programInterface, form.name), expected);
    }
    // The listed elements' properties: an array of arrays reports its
    // innermost array, the top-level arrays their sizes and strides.
    const struct {
        const char* name;
        std::vector<GLint> values;  // offset, array size, top-level size and stride
    } rows[] = {
        {"g[0][0]", {120, 3, 2, 12}},
        {"p[0].q[1].w[0]", {48, 2, 2, 56}},
        {"B.r[0].q[1].y", {32, 1, 2, 56}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const GLint at = index(GL_BUFFER_VARIABLE, row.name);
        ASSERT_GE(at, 0);
        const Properties got = ResourceProperties(
            ctx_.get(), program, GL_BUFFER_VARIABLE, static_cast<GLuint>(at),
            {GL_OFFSET, GL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_SIZE, GL_TOP_LEVEL_ARRAY_STRIDE});
        EXPECT_EQ(got.values, row.values);
        EXPECT_EQ(got.error, static_cast<GLenum>(GL_NO_ERROR));
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Through the program interface: a uniform block member that is an array
// of arrays lists each innermost array with its size, offset and stride
// ("V.z[1][0]"), once for the stages that share the block, and an array
// of arrays of storage blocks lists each element's block by both indexes,
// bound at its flattened place.
TEST_F(CurrentProgramTest, BlockArraysOfArraysByTheirElementNames) {
    const GLuint program = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER,
                        "#version 430\n"
                        "layout(std140, binding = 0) uniform V { vec4 f; float z[2][3]; } n;\n"
                        "void main() { gl_Position = vec4(n.z[1][2]); }\n"),
         CompiledShader(GL_FRAGMENT_SHADER,
                        "#version 430\n"
                        "layout(std140, binding = 0) uniform V { vec4 f; float z[2][3]; } n;\n"
                        "layout(std430, binding = 2) buffer B { float x; } b[2][3];\n"
                        "uniform int i;\nout vec4 c;\n"
                        "void main() { c = vec4(n.z[i][i] + n.f.x, b[i][i].x, 0.0, 0.0); }\n")});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    auto index = [&](GLenum programInterface, const char* name) {
        return static_cast<GLint>(Call<GLuint(GLuint, GLenum, const GLchar*)>(
            "glGetProgramResourceIndex", program, programInterface, name));
    };
    const struct {
        const char* name;
        std::vector<GLint> values;  // array size, offset, array stride
    } rows[] = {{"V.z[0][0]", {3, 16, 16}}, {"V.z[1][0]", {3, 64, 16}}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const GLint at = index(GL_UNIFORM, row.name);
        ASSERT_GE(at, 0);
        const Properties got =
            ResourceProperties(ctx_.get(), program, GL_UNIFORM, static_cast<GLuint>(at),
                               {GL_ARRAY_SIZE, GL_OFFSET, GL_ARRAY_STRIDE});
        EXPECT_EQ(got.values, row.values);
        EXPECT_EQ(ResourceNameList(program, GL_UNIFORM,
                                   static_cast<GLuint>(at) + 1)[static_cast<size_t>(at)],
                  row.name);
    }
    const GLint block = index(GL_UNIFORM_BLOCK, "V");
    ASSERT_GE(block, 0);
    EXPECT_EQ(ResourceProperties(ctx_.get(), program, GL_UNIFORM_BLOCK, static_cast<GLuint>(block),
                                 {GL_NUM_ACTIVE_VARIABLES})
                  .values,
              std::vector<GLint>{3});
    EXPECT_EQ(index(GL_UNIFORM, "V.z[1]"), index(GL_UNIFORM, "V.z[1][0]"));
    EXPECT_EQ(index(GL_UNIFORM, "V.z"), -1);
    EXPECT_EQ(index(GL_UNIFORM, "V.z[2][0]"), -1);
    const GLint count = InterfaceParameter(program, GL_SHADER_STORAGE_BLOCK, GL_ACTIVE_RESOURCES);
    ASSERT_EQ(count, 6);
    const std::vector<std::string> names =
        ResourceNameList(program, GL_SHADER_STORAGE_BLOCK, static_cast<GLuint>(count));
    for (GLint k = 0; k < count; ++k) {
        const std::string name = "B[" + std::to_string(k / 3) + "][" + std::to_string(k % 3) + "]";
        SCOPED_TRACE(name);
        EXPECT_EQ(names[static_cast<size_t>(k)], name);
        EXPECT_EQ(index(GL_SHADER_STORAGE_BLOCK, name.c_str()), k);
        const Properties got = ResourceProperties(ctx_.get(), program, GL_SHADER_STORAGE_BLOCK,
                                                  static_cast<GLuint>(k), {GL_BUFFER_BINDING});
        EXPECT_EQ(got.values, std::vector<GLint>{2 + k});
    }
    EXPECT_EQ(index(GL_SHADER_STORAGE_BLOCK, "B[4]"), -1);
    EXPECT_EQ(index(GL_BUFFER_VARIABLE, "B.x"), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// Arrays of arrays in the default block, alone and as members of a
// structure array, are one uniform per element of their outer levels: GL's
// element names find their locations, values set through them land on
// their own elements, and the active list names each innermost array.
TEST_F(CurrentProgramTest, DefaultBlockArraysOfArraysByTheirElementNames) {
    const GLuint program = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER,
                        "#version 430\nvoid main() { gl_Position = vec4(0.0); }\n"),
         CompiledShader(
             GL_FRAGMENT_SHADER,
             "#version 430\nstruct S { float a; float h[2][3]; };\nuniform S s[2];\n"
             "uniform float u[2][3];\nuniform int i;\nout vec4 c;\n"
             "uniform float v[2][2] = float[2][2](float[2](1.0, 2.0), float[2](3.0, 4.0));\n"
             "void main() { c = vec4(s[i].h[i][i] + s[1].a, u[i][2], v[i][1], 0.0); }\n")});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    auto location = [&](const std::string& name) {
        return Call<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, name.c_str());
    };
    // name of element (a, b, c) of s's member or of u (a = -1).
    auto element = [](int a, int b, int c) {
        const std::string inner = "[" + std::to_string(b) + "][" + std::to_string(c) + "]";
        return a < 0 ? "u" + inner : "s[" + std::to_string(a) + "].h" + inner;
    };
    Use(program);
    std::set<GLint> locations;
    for (int a = -1; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            const std::string array = element(a, b, 0).substr(0, element(a, b, 0).size() - 3);
            const GLint base = location(array);
            ASSERT_GE(base, 0) << array;
            for (int c = 0; c < 3; ++c) {
                const std::string name = element(a, b, c);
                EXPECT_EQ(location(name), base + c) << name;
                locations.insert(location(name));
                const GLfloat value = static_cast<GLfloat>(1000 + 100 * a + 10 * b + c);
                Call<void(GLint, GLsizei, const GLfloat*)>("glUniform1fv", location(name), 1,
                                                           &value);
            }
        }
    }
    EXPECT_EQ(locations.size(), 18u);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    for (int a = -1; a < 2; ++a) {
        for (int b = 0; b < 2; ++b) {
            for (int c = 0; c < 3; ++c) {
                GLfloat value = -1;
                Call<void(GLuint, GLint, GLfloat*)>("glGetUniformfv", program,
                                                    location(element(a, b, c)), &value);
                EXPECT_EQ(value, static_cast<GLfloat>(1000 + 100 * a + 10 * b + c))
                    << element(a, b, c);
            }
        }
    }
    // An initialiser fills the elements of every outer element in turn.
    for (int e = 0; e < 4; ++e) {
        const std::string name = "v[" + std::to_string(e / 2) + "][" + std::to_string(e % 2) + "]";
        GLfloat value = -1;
        Call<void(GLuint, GLint, GLfloat*)>("glGetUniformfv", program, location(name), &value);
        EXPECT_EQ(value, static_cast<GLfloat>(e + 1)) << name;
    }
    for (const char* missing : {"s[1].h[1][3]", "s[1].h[2][0]", "s[1].h", "u[2][0]", "u"})
        EXPECT_EQ(location(missing), -1) << missing;
    // The active list: each innermost array once, with its size.
    GLint count = 0;
    Call<void(GLuint, GLenum, GLint*)>("glGetProgramiv", program, GLenum{GL_ACTIVE_UNIFORMS},
                                       &count);
    std::map<std::string, GLint> listed;
    for (GLint k = 0; k < count; ++k) {
        char name[64] = {};
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        Call<void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*)>(
            "glGetActiveUniform", program, static_cast<GLuint>(k), GLsizei{sizeof name}, &length,
            &size, &type, name);
        if (std::strchr(name, '[') != nullptr && std::strstr(name, ".a") == nullptr)
            listed[name] = size;
    }
    EXPECT_EQ(listed, (std::map<std::string, GLint>{{"s[0].h[0][0]", 3},
                                                    {"s[0].h[1][0]", 3},
                                                    {"s[1].h[0][0]", 3},
                                                    {"s[1].h[1][0]", 3},
                                                    {"u[0][0]", 3},
                                                    {"u[1][0]", 3},
                                                    {"v[0][0]", 2},
                                                    {"v[1][0]", 2}}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CurrentProgramTest, ProgramResourceProperties) {
    const GLuint program = NewProgram({CompiledShader(GL_VERTEX_SHADER, kInterfaceVertex),
                                       CompiledShader(GL_FRAGMENT_SHADER, kInterfaceFragment)});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    FillSubroutines(Program(program)->uniformManager);
    const GLint tint = Call<GLint(GLuint, const GLchar*)>("glGetUniformLocation", program, "tint");
    const GLint p = Call<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, "p");
    auto get = [&](GLenum programInterface, GLuint index, std::vector<GLenum> props,
                   GLsizei bufSize = 8, bool withParams = true, GLsizei propCount = -1) {
        return ResourceProperties(ctx_.get(), program, programInterface, index, std::move(props),
                                  bufSize, withParams, propCount);
    };
    using Values = std::vector<GLint>;
    const struct {
        const char* what;
        Properties got;
        Values values;
        GLsizei length;
        GLenum error;
    } cases[] = {
        {"uniform",
         get(GL_UNIFORM, 1, {GL_NAME_LENGTH, GL_TYPE, GL_ARRAY_SIZE, GL_LOCATION}),
         {5, GL_FLOAT_VEC4, 1, tint},
         4,
         GL_NO_ERROR},
        {"uniform, bufSize 2",
         get(GL_UNIFORM, 0, {GL_NAME_LENGTH, GL_TYPE, GL_ARRAY_SIZE}, 2),
         {10, GL_FLOAT},
         2,
         GL_NO_ERROR},
        {"block",
         get(GL_UNIFORM_BLOCK, 0, {GL_NAME_LENGTH, GL_NUM_ACTIVE_VARIABLES}),
         {6, 1},
         2,
         GL_NO_ERROR},
        {"input",
         get(GL_PROGRAM_INPUT, 0,
             {GL_NAME_LENGTH, GL_TYPE, GL_IS_PER_PATCH, GL_LOCATION, GL_REFERENCED_BY_VERTEX_SHADER,
              GL_REFERENCED_BY_FRAGMENT_SHADER}),
         {2, GL_FLOAT_VEC4, 0, p, 1, 0},
         6,
         GL_NO_ERROR},
        {"built-in input",
         get(GL_PROGRAM_INPUT, 2, {GL_NAME_LENGTH, GL_TYPE, GL_ARRAY_SIZE}),
         {12, GL_INT, 1},
         3,
         GL_NO_ERROR},
        {"past the inputs",
         get(GL_PROGRAM_INPUT, 3, {GL_NAME_LENGTH, GL_TYPE, GL_LOCATION}),
         {0, -1, -1},
         3,
         GL_NO_ERROR},
        {"output",
         get(GL_PROGRAM_OUTPUT, 1, {GL_NAME_LENGTH, GL_LOCATION, GL_LOCATION_INDEX}),
         {6, 1, 0},
         3,
         GL_NO_ERROR},
        {"built-in output",
         get(GL_PROGRAM_OUTPUT, 2, {GL_TYPE, GL_ARRAY_SIZE}),
         {GL_FLOAT, 1},
         2,
         GL_NO_ERROR},
        {"past the outputs",
         get(GL_PROGRAM_OUTPUT, 3, {GL_NAME_LENGTH, GL_TYPE, GL_ARRAY_SIZE}),
         {-1, -1, 0},
         3,
         GL_NO_ERROR},
        {"subroutine", get(GL_FRAGMENT_SUBROUTINE, 1, {GL_NAME_LENGTH}), {7}, 1, GL_NO_ERROR},
        {"subroutine uniform",
         get(GL_FRAGMENT_SUBROUTINE_UNIFORM, 1,
             {GL_NAME_LENGTH, GL_ARRAY_SIZE, GL_LOCATION, GL_NUM_COMPATIBLE_SUBROUTINES,
              GL_COMPATIBLE_SUBROUTINES}),
         {9, 3, 0, 3, 0, 1, 2},
         7,
         GL_NO_ERROR},
        {"a run cut at bufSize",
         get(GL_FRAGMENT_SUBROUTINE_UNIFORM, 3, {GL_COMPATIBLE_SUBROUTINES, GL_NAME_LENGTH}, 1),
         {1},
         1,
         GL_NO_ERROR},
        // A refused property ends the call: what came before stays, length
        // is left alone.
        {"refused third",
         get(GL_PROGRAM_INPUT, 0, {GL_NAME_LENGTH, GL_TYPE, GL_OFFSET}),
         {2, GL_FLOAT_VEC4},
         -7,
         GL_INVALID_OPERATION},
        {"refused, no params",
         get(GL_PROGRAM_INPUT, 0, {GL_NAME_LENGTH, GL_TYPE, GL_OFFSET}, 8, false),
         {},
         -7,
         GL_INVALID_OPERATION},
        {"no params",
         get(GL_PROGRAM_INPUT, 0, {GL_NAME_LENGTH, GL_TYPE}, 8, false),
         {},
         0,
         GL_NO_ERROR},
        {"compatible of an input",
         get(GL_PROGRAM_INPUT, 0, {GL_NUM_COMPATIBLE_SUBROUTINES}),
         {},
         -7,
         GL_INVALID_ENUM},
        {"compatible of an output",
         get(GL_PROGRAM_OUTPUT, 0, {GL_NUM_COMPATIBLE_SUBROUTINES}),
         {},
         -7,
         GL_INVALID_OPERATION},
        {"an interface value as property",
         get(GL_UNIFORM, 0, {GL_UNIFORM_BLOCK}),
         {},
         -7,
         GL_INVALID_ENUM},
        {"input, no property",
         get(GL_PROGRAM_INPUT, 0, {GL_NAME_LENGTH}, 8, true, 0),
         {},
         -7,
         GL_INVALID_VALUE},
        {"uniform, no property",
         get(GL_UNIFORM, 0, {GL_NAME_LENGTH}, 8, true, 0),
         {},
         -7,
         GL_INVALID_VALUE},
        {"buffer variable past the end",
         get(GL_BUFFER_VARIABLE, 0, {GL_NAME_LENGTH}, 0),
         {},
         0,
         GL_INVALID_VALUE},
        {"uniform past the end", get(GL_UNIFORM, 3, {GL_NAME_LENGTH}), {}, -7, GL_INVALID_VALUE},
        {"negative bufSize", get(GL_UNIFORM, 0, {GL_NAME_LENGTH}, -1), {}, -7, GL_INVALID_VALUE},
        {"no interface", get(GL_IS_PER_PATCH, 0, {GL_NAME_LENGTH}), {}, -7, GL_INVALID_ENUM},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.got.values, c.values) << c.what;
        EXPECT_EQ(c.got.length, c.length) << c.what;
        EXPECT_EQ(c.got.error, c.error) << c.what;
    }

    // Separator entries of the transform-feedback list.
    const GLuint capture = NewProgram({});
    const char* varyings[] = {"v", "gl_SkipComponents3"};
    ASSERT_EQ(ProgramXfb::SetVaryings(Program(capture)->programXfb, 2, varyings,
                                      GL_INTERLEAVED_ATTRIBS, true),
              static_cast<GLenum>(GL_NO_ERROR));
    const Properties skip = ResourceProperties(ctx_.get(), capture, GL_TRANSFORM_FEEDBACK_VARYING,
                                               1, {GL_NAME_LENGTH, GL_TYPE, GL_ARRAY_SIZE});
    EXPECT_EQ(skip.values, (Values{19, 0, 3}));
    EXPECT_EQ(skip.error, static_cast<GLenum>(GL_NO_ERROR));
}

// Built-in state uniforms live in the context's built-in manager at their
// fixed numbers: every program of the context that reads one shares its
// record, and the uniform queries report it past the program's own.
TEST_F(CurrentProgramTest, VaryingLocationsOfTheFirstAndLastStages) {
    const char* vertex = "#version 410\nin vec4 p;\nvoid main() { gl_Position = p; }\n";
    const char* tessControl =
        "#version 410\nlayout(vertices = 3) out;\nlayout(location = 2) out vec4 cv[];\n"
        "layout(location = 5) patch out vec4 side;\n"
        "void main() { cv[gl_InvocationID] = vec4(1.0); side = vec4(2.0);\n"
        " gl_TessLevelOuter[0] = 1.0; }\n";
    const char* fragment =
        "#version 410\nlayout(location = 3) in vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n";
    const GLuint controlLast = NewProgram({CompiledShader(GL_VERTEX_SHADER, vertex),
                                           CompiledShader(GL_TESS_CONTROL_SHADER, tessControl)});
    Link(controlLast);
    ASSERT_EQ(Program(controlLast)->linkStatus, 1) << Program(controlLast)->infoLog.text;
    const GLuint fragmentFirst = NewProgram({CompiledShader(GL_FRAGMENT_SHADER, fragment)});
    Program(fragmentFirst)->separable = 1;
    Link(fragmentFirst);
    ASSERT_EQ(Program(fragmentFirst)->linkStatus, 1) << Program(fragmentFirst)->infoLog.text;
    ASSERT_EQ(Program(fragmentFirst)->FirstStage(), 4);
    auto location = [&](GLuint p, GLenum programInterface, const char* name) {
        return Call<GLint(GLuint, GLenum, const GLchar*)>("glGetProgramResourceLocation", p,
                                                          programInterface, name);
    };
    // Per-vertex entries, then the per-patch ones of a control stage.
    const struct {
        GLuint program;
        GLenum programInterface;
        const char* name;
        GLint location;
    } lookups[] = {
        {controlLast, GL_PROGRAM_OUTPUT, "cv", 2},
        {controlLast, GL_PROGRAM_OUTPUT, "side", 5},
        {controlLast, GL_PROGRAM_OUTPUT, "missing", -1},
        {controlLast, GL_PROGRAM_INPUT, "p", 0},
        {fragmentFirst, GL_PROGRAM_INPUT, "v", 3},
        {fragmentFirst, GL_PROGRAM_INPUT, "w", -1},
    };
    for (const auto& c : lookups) {
        EXPECT_EQ(location(c.program, c.programInterface, c.name), c.location) << c.name;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    // The property answers the same locations, by index.
    EXPECT_EQ(
        ResourceProperties(ctx_.get(), controlLast, GL_PROGRAM_OUTPUT, 1, {GL_LOCATION}).values,
        std::vector<GLint>{5});
    EXPECT_EQ(
        ResourceProperties(ctx_.get(), fragmentFirst, GL_PROGRAM_INPUT, 0, {GL_LOCATION}).values,
        std::vector<GLint>{3});

    // The name is checked before the interface.
    EXPECT_EQ(location(controlLast, GL_UNIFORM_BLOCK, "c v"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(location(controlLast, GL_UNIFORM_BLOCK, "cv"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

// The stage instances bind their uniform and storage blocks again at their
// next draw after a binding command on the program in use, and after
// another program's draws may have bound other buffers.
TEST_F(CurrentProgramTest, BlockBindingChangesFlagTheInstancesForRebinding) {
    const char* fragment =
        "#version 430\nlayout(std140, binding = 1) uniform Params { vec4 tint; };\n"
        "layout(std430, binding = 2) buffer Out { vec4 colour; };\n"
        "out vec4 c;\nvoid main() { colour = tint; c = tint; }\n";
    const GLuint program = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex), CompiledShader(GL_FRAGMENT_SHADER, fragment)});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    const GLuint other = LinkedProgram();
    ShaderSetObject* set = Program(program)->stageSets[4];
    ASSERT_FALSE(set->instances.empty());
    StageInstance* instance = set->instances[0];
    auto flags = [&] {
        const std::vector<int> now = {instance->blocksNeedBinding,
                                      instance->storageBuffersNeedBinding};
        instance->blocksNeedBinding = instance->storageBuffersNeedBinding = 0;
        return now;
    };
    const GLuint block =
        Call<GLuint(GLuint, const GLchar*)>("glGetUniformBlockIndex", program, "Params");
    ASSERT_NE(block, GL_INVALID_INDEX);
    auto uniformBinding = [&](GLuint binding) {
        Call<void(GLuint, GLuint, GLuint)>("glUniformBlockBinding", program, block, binding);
    };
    auto storageBinding = [&](GLuint binding) {
        Call<void(GLuint, GLuint, GLuint)>("glShaderStorageBlockBinding", program, 0u, binding);
    };

    // Not in use: the bindings change, the instances are not flagged.
    flags();
    uniformBinding(3);
    storageBinding(4);
    EXPECT_EQ(flags(), (std::vector<int>{0, 0}));
    Use(program);
    flags();
    uniformBinding(3);  // the same binding still rebinds
    EXPECT_EQ(flags(), (std::vector<int>{1, 0}));
    storageBinding(4);  // an unchanged storage binding does not
    EXPECT_EQ(flags(), (std::vector<int>{0, 0}));
    storageBinding(5);
    EXPECT_EQ(flags(), (std::vector<int>{0, 1}));
    // Leaving the program and coming back.
    Use(other);
    EXPECT_EQ(flags(), (std::vector<int>{1, 1}));
    Use(program);
    EXPECT_EQ(flags(), (std::vector<int>{1, 0}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(CurrentProgramTest, ProgramsShareTheContextsBuiltInUniformRecords) {
    const char* vertex =
        "#version 120\nuniform vec4 offset;\nattribute vec4 p;\n"
        "void main() { gl_Position = gl_ModelViewProjectionMatrix * p + offset; }\n";
    const char* plain =
        "#version 120\nattribute vec4 p;\n"
        "void main() { gl_Position = gl_ModelViewProjectionMatrix * p; }\n";
    const char* fragment = "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n";
    GLuint programs[2];
    for (int i = 0; i < 2; ++i) {
        programs[i] = NewProgram({CompiledShader(GL_VERTEX_SHADER, i == 0 ? vertex : plain),
                                  CompiledShader(GL_FRAGMENT_SHADER, fragment)});
        LinkThroughEntry(programs[i]);
        ASSERT_EQ(Program(programs[i])->linkStatus, 1) << Program(programs[i])->infoLog.text;
    }
    auto* builtins = static_cast<UniformManager*>(C()->uniformManager);
    ASSERT_NE(builtins, nullptr);
    // One record at the matrix's fixed number, one value slot per row.
    const UniformRecord* record = builtins->Record(2);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->key, "gl_ModelViewProjectionMatrix");
    EXPECT_EQ(builtins->slots.size(), 4u);
    EXPECT_EQ(builtins->CountActiveUniforms(), 1u);
    for (GLuint program : programs) {
        const UniformManager* own = Program(program)->uniformManager;
        ASSERT_NE(own, nullptr);
        EXPECT_EQ(own->stateIds, (std::set<int32_t>{2}));
        EXPECT_EQ(own->RecordNumberOf("gl_ModelViewProjectionMatrix"), -1);
    }

    using GetProgramiv = void(GLuint, GLenum, GLint*);
    using GetActiveUniform = void(GLuint, GLuint, GLsizei, GLsizei*, GLint*, GLenum*, GLchar*);
    // The first program: its own uniform, then the built-in.
    GLint count = -1;
    Call<GetProgramiv>("glGetProgramiv", programs[0], GLenum{GL_ACTIVE_UNIFORMS}, &count);
    EXPECT_EQ(count, 2);
    Call<GetProgramiv>("glGetProgramiv", programs[1], GLenum{GL_ACTIVE_UNIFORMS}, &count);
    EXPECT_EQ(count, 1);
    // The longest name with its terminator is the built-in's.
    Call<GetProgramiv>("glGetProgramiv", programs[1], GLenum{GL_ACTIVE_UNIFORM_MAX_LENGTH}, &count);
    EXPECT_EQ(count, 29);
    const struct {
        GLuint program;
        GLuint index;
    } builtinIndices[] = {{programs[0], 1}, {programs[1], 0}};
    for (const auto& c : builtinIndices) {
        char name[64] = {};
        GLsizei length = -1;
        GLint size = -1;
        GLenum type = 0;
        Call<GetActiveUniform>("glGetActiveUniform", c.program, c.index, GLsizei{sizeof name},
                               &length, &size, &type, name);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_STREQ(name, "gl_ModelViewProjectionMatrix");
        EXPECT_EQ(length, 28);
        EXPECT_EQ(size, 1);
        EXPECT_EQ(type, static_cast<GLenum>(GL_FLOAT_MAT4));
        // Past the built-ins nothing is left.
        Call<GetActiveUniform>("glGetActiveUniform", c.program, c.index + 1, GLsizei{sizeof name},
                               &length, &size, &type, name);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    }
}

// GL gives no location for a name with the reserved prefix "gl_": the
// built-in attributes a program reads answer -1 through glGetAttribLocation
// and the program-input location query, beside a generic attribute's own.
TEST_F(CurrentProgramTest, BuiltInAttributesHaveNoLocation) {
    const GLuint program = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER,
                        "attribute vec4 p;\n"
                        "void main() { gl_Position = gl_Vertex + p;\n"
                        "  gl_FrontColor = gl_Color + gl_MultiTexCoord0 + vec4(gl_Normal, 1.0); }\n"),
         CompiledShader(GL_FRAGMENT_SHADER, "void main() { gl_FragColor = gl_Color; }\n")});
    Call<void(GLuint, GLuint, const GLchar*)>("glBindAttribLocation", program, GLuint{3}, "p");
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    const struct {
        const char* name;
        GLint location;
    } cases[] = {
        {"p", 3},           {"gl_Vertex", -1}, {"gl_Color", -1},
        {"gl_Normal", -1},  {"gl_MultiTexCoord0", -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Call<GLint(GLuint, const GLchar*)>("glGetAttribLocation", program, c.name),
                  c.location)
            << c.name;
        EXPECT_EQ(Call<GLint(GLuint, GLenum, const GLchar*)>("glGetProgramResourceLocation",
                                                             program, GLenum{GL_PROGRAM_INPUT},
                                                             c.name),
                  c.location)
            << c.name;
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << c.name;
    }
}

}  // namespace
