// Program pipeline objects below their entry points: names and objects,
// stages taken from separable programs, the refusals with their messages,
// the queries, and the stages taken again after a relink.
#include "OpenGL/source/core/glsl/pipeline_objects.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/uniform_setters.h"
#include "hw/command_encoders.h"
#include "hw/hw_state_shadow.h"
#include "tests/glsl/program/program_objects_fixture.h"

namespace {

// The object kinds are set up by the environment of the program object tests
// in the same executable.
using program_test::kFragment;
using program_test::kVertex;

constexpr uint32_t kArbSeparateShaderObjects = 148;
constexpr uint32_t kExtSeparateShaderObjects = 223;

class PipelineTest : public program_test::ProgramObjectsTest {
  protected:
    void SetUp() override {
        ProgramObjectsTest::SetUp();
        C()->extensionEnables[kArbSeparateShaderObjects] = 1;
    }
    uint32_t SeparableProgram(GLenum type, const char* source) {
        const uint32_t program = NewProgram({CompiledShader(type, source)});
        Program(program)->separable = 1;
        Link(program);
        EXPECT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
        return program;
    }
    uint32_t GenPipeline() {
        GLuint name = 0;
        GenProgramPipelinesWithContext(C(), 1, &name);
        return name;
    }
    PipelineObject* Pipeline(uint32_t name) { return LookupOrCreatePipeline(C(), name); }
    GLint PipelineParam(uint32_t name, GLenum pname) {
        GLint value = -7;
        GetProgramPipelineivWithContext(C(), name, pname, &value);
        return value;
    }
};

TEST_F(PipelineTest, StagesFromSeparablePrograms) {
    const uint32_t vs = SeparableProgram(GL_VERTEX_SHADER, kVertex);
    const uint32_t fs = SeparableProgram(GL_FRAGMENT_SHADER, kFragment);
    const uint32_t name = GenPipeline();
    ASSERT_NE(name, 0u);
    // A generated name is no pipeline until it is first used; the query
    // creates its object, as binding would.
    EXPECT_EQ(IsProgramPipelineWithContext(C(), name), GL_FALSE);
    EXPECT_EQ(IsProgramPipelineWithContext(C(), name + 5), GL_FALSE);
    EXPECT_EQ(PipelineParam(name, GL_VERTEX_SHADER), 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(IsProgramPipelineWithContext(C(), name), GL_TRUE);
    const uint32_t other = GenPipeline();
    ActiveShaderProgramWithContext(C(), other, 0);
    EXPECT_EQ(IsProgramPipelineWithContext(C(), other), GL_TRUE);
    PipelineParam(name + 5, GL_VERTEX_SHADER);  // never generated
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));

    UseProgramStagesWithContext(C(), name, GL_VERTEX_SHADER_BIT, vs);
    UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, fs);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    PipelineObject* pipeline = Pipeline(name);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(pipeline->linkStatus, 1);
    EXPECT_EQ(pipeline->stageSets[0], Program(vs)->stageSets[0]);
    EXPECT_EQ(pipeline->stageSets[4], Program(fs)->stageSets[4]);
    EXPECT_EQ(PipelineParam(name, GL_VERTEX_SHADER), static_cast<GLint>(vs));
    EXPECT_EQ(PipelineParam(name, GL_FRAGMENT_SHADER), static_cast<GLint>(fs));
    EXPECT_EQ(PipelineParam(name, GL_INFO_LOG_LENGTH), 0);
    EXPECT_EQ(PipelineParam(name, GL_LINK_STATUS), -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(pipeline->GetLastVertexStageProgramName(), vs);
    EXPECT_EQ(Program(vs)->references, 2);  // the namespace and the stage

    // Bound with no program current, it becomes the current program object;
    // its programs join the context's used programs (whose instances the
    // context's destruction drops).
    EXPECT_FALSE(CurrentProgramManager::HasName(ctx_->CurrentState(), vs));
    BindProgramPipelineWithContext(C(), name);
    EXPECT_EQ(CurrentProgramManager::Current(ctx_->CurrentState()), pipeline);
    EXPECT_TRUE(CurrentProgramManager::HasName(ctx_->CurrentState(), vs));
    EXPECT_TRUE(CurrentProgramManager::HasName(ctx_->CurrentState(), fs));
    EXPECT_EQ(CurrentProgramManager::SelectStageInstances(ctx_->CurrentState(), C(), StageCompile(),
                                                          tables_),
              2);

    // Removing every stage unlinks it.
    UseProgramStagesWithContext(C(), name, 0xFFFFFFFFu, 0);
    EXPECT_EQ(pipeline->linkStatus, 0);
    EXPECT_EQ(Program(vs)->references, 1);
    EXPECT_TRUE(Program(vs)->pipelines.empty());
    DeleteProgramPipelinesWithContext(C(), 1, &name);
    EXPECT_EQ(IsProgramPipelineWithContext(C(), name), GL_FALSE);
}

// All stages from a program with a vertex stage only: the stages it has no
// executable for lose the program they had and take none.
TEST_F(PipelineTest, AStageTheProgramLacksIsLeftWithoutAProgram) {
    const uint32_t vs = SeparableProgram(GL_VERTEX_SHADER, kVertex);
    const uint32_t fs = SeparableProgram(GL_FRAGMENT_SHADER, kFragment);
    const uint32_t name = GenPipeline();
    UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, fs);
    UseProgramStagesWithContext(C(), name, GL_ALL_SHADER_BITS, vs);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(PipelineParam(name, GL_VERTEX_SHADER), static_cast<GLint>(vs));
    for (GLenum stage : {GL_TESS_CONTROL_SHADER, GL_TESS_EVALUATION_SHADER, GL_GEOMETRY_SHADER,
                         GL_FRAGMENT_SHADER, GL_COMPUTE_SHADER}) {
        EXPECT_EQ(PipelineParam(name, stage), 0) << stage;
    }
    EXPECT_EQ(Pipeline(name)->linkStatus, 1);
    EXPECT_EQ(Program(vs)->references, 2);  // the namespace and the vertex stage
    EXPECT_EQ(Program(fs)->references, 1);
    EXPECT_TRUE(Program(fs)->pipelines.empty());
}

TEST_F(PipelineTest, ValidationOfAPipeline) {
    const uint32_t vs = SeparableProgram(GL_VERTEX_SHADER, kVertex);
    const uint32_t fs = SeparableProgram(GL_FRAGMENT_SHADER, kFragment);
    const uint32_t name = GenPipeline();
    ValidateProgramPipelineWithContext(C(), name + 9);  // never generated
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    ValidateProgramPipelineWithContext(C(), name);  // generated, no object yet
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    UseProgramStagesWithContext(C(), name, GL_VERTEX_SHADER_BIT, vs);
    UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, fs);
    PipelineObject* pipeline = Pipeline(name);
    ASSERT_NE(pipeline, nullptr);
    ValidateProgramPipelineWithContext(C(), name);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(pipeline->validateStatus, 1);
    EXPECT_EQ(pipeline->infoLog.text, "");

    // A stage program that stopped being separable fails, and the log grows.
    Program(fs)->separable = 0;
    pipeline->infoLog.text = "kept\n";
    ValidateProgramPipelineWithContext(C(), name);
    EXPECT_EQ(pipeline->validateStatus, 0);
    EXPECT_EQ(pipeline->infoLog.text, "kept\nPipeline contains a program which is not separable\n");
    // A failed validation does not stop the next one (a failed stage check
    // does, EveryStageChangeChecksTheStages).
    Program(fs)->separable = 1;
    ValidateProgramPipelineWithContext(C(), name);
    EXPECT_EQ(pipeline->validateStatus, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // A stage program whose samplers of different types share a unit fails
    // the pipeline; the pipeline's log names the conflict, the program's own
    // status and log stay as they were.
    const uint32_t conflicting = SeparableProgram(
        GL_FRAGMENT_SHADER,
        "#version 330\nin vec4 v;\nuniform sampler2D a;\nuniform sampler3D b;\nout vec4 c;\n"
        "void main() { c = texture(a, v.xy) + texture(b, v.xyz); }\n");
    UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, conflicting);
    EXPECT_EQ(pipeline->validateStatus, 1);
    const std::string programLog = Program(conflicting)->infoLog.text;
    const uint8_t programStatus = Program(conflicting)->validateStatus;
    pipeline->infoLog.text.clear();
    ValidateProgramPipelineWithContext(C(), name);
    EXPECT_EQ(pipeline->validateStatus, 0);
    EXPECT_EQ(pipeline->infoLog.text,
              "Validation Error: Samplers of different types point to the same texture unit\n");
    EXPECT_EQ(Program(conflicting)->infoLog.text, programLog);
    EXPECT_EQ(Program(conflicting)->validateStatus, programStatus);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PipelineTest, RefusedStagesAndPrograms) {
    const uint32_t linked = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex), CompiledShader(GL_FRAGMENT_SHADER, kFragment)});
    Link(linked);  // not separable
    const uint32_t shader = CompiledShader(GL_VERTEX_SHADER, kVertex);
    const uint32_t unlinked = NewProgram({});
    const uint32_t name = GenPipeline();
    ctx_->DrainMessages();
    const std::string pipelineText =
        ", \"\" for pipeline " + std::to_string(name) + ", \"\" is not ";
    const struct {
        uint32_t program;
        GLenum error;
        std::string message;
    } cases[] = {
        {linked, GL_INVALID_OPERATION,
         "program " + std::to_string(linked) + pipelineText + "separable"},
        {unlinked, GL_INVALID_OPERATION,
         "program " + std::to_string(unlinked) + pipelineText + "linked"},
        // A shader name is no program; an unknown name is no object at all.
        {shader, GL_INVALID_OPERATION,
         "program " + std::to_string(shader) + pipelineText + "valid"},
        {999, GL_INVALID_VALUE, "program 999" + pipelineText + "valid"},
    };
    for (const auto& c : cases) {
        UseProgramStagesWithContext(C(), name, GL_VERTEX_SHADER_BIT, c.program);
        EXPECT_EQ(Error(), c.error) << c.message;
        const std::vector<std::string> messages = ctx_->DrainMessages();
        ASSERT_EQ(messages.size(), 1u) << c.message;
        EXPECT_NE(messages[0].find(c.message), std::string::npos) << messages[0];
    }
    EXPECT_EQ(Pipeline(name)->stagePrograms[0], nullptr);
    const struct {
        uint32_t pipeline, program;
        GLenum error;
    } active[] = {
        {name, shader, GL_INVALID_OPERATION},
        {name, unlinked, GL_INVALID_OPERATION},
        {name, 999, GL_INVALID_VALUE},
        {name + 9, linked, GL_INVALID_OPERATION},  // never generated
    };
    for (const auto& c : active) {
        ActiveShaderProgramWithContext(C(), c.pipeline, c.program);
        EXPECT_EQ(Error(), c.error) << c.program;
    }
    ActiveShaderProgramWithContext(C(), name, linked);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(PipelineParam(name, GL_ACTIVE_PROGRAM), static_cast<GLint>(linked));
    ActiveShaderProgramWithContext(C(), name, 0);  // no active program
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(PipelineParam(name, GL_ACTIVE_PROGRAM), 0);

    // Stage masks by what the context offers.
    C()->extensionEnables[kArbSeparateShaderObjects] = 0;
    C()->extensionEnables[kExtSeparateShaderObjects] = 1;
    UseProgramStagesWithContext(C(), name, 0x40, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
    UseProgramStagesWithContext(C(), name, 0x3, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    UseProgramStagesWithContext(C(), name, 0xFFFFFFFFu, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PipelineTest, EveryStageChangeChecksTheStages) {
    const uint32_t both = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex), CompiledShader(GL_FRAGMENT_SHADER, kFragment)});
    Program(both)->separable = 1;
    Link(both);
    ASSERT_EQ(Program(both)->linkStatus, 1) << Program(both)->infoLog.text;
    const uint32_t fs = SeparableProgram(GL_FRAGMENT_SHADER, kFragment);
    const uint32_t name = GenPipeline();
    UseProgramStagesWithContext(C(), name, GL_ALL_SHADER_BITS, both);
    PipelineObject* pipeline = Pipeline(name);
    ASSERT_NE(pipeline, nullptr);
    EXPECT_EQ(PipelineParam(name, GL_VALIDATE_STATUS), 1);
    EXPECT_EQ(pipeline->infoLog.text, "");
    // The program's fragment stage, or its vertex stage (its first stage in
    // the pipeline is then its fragment stage), replaced by another
    // program's; its own again is valid.
    const uint32_t vs = SeparableProgram(GL_VERTEX_SHADER, kVertex);
    for (const auto& [bit, other] : {std::pair<GLbitfield, uint32_t>{GL_FRAGMENT_SHADER_BIT, fs},
                                     {GL_VERTEX_SHADER_BIT, vs}}) {
        pipeline->infoLog.text.clear();
        UseProgramStagesWithContext(C(), name, bit, other);
        EXPECT_EQ(PipelineParam(name, GL_VALIDATE_STATUS), 0) << bit;
        EXPECT_EQ(pipeline->infoLog.text,
                  "Pipeline contains a program which is not active for all its stages.\n");
        UseProgramStagesWithContext(C(), name, bit, both);
        EXPECT_EQ(PipelineParam(name, GL_VALIDATE_STATUS), 1) << bit;
    }
    // A program that is no longer separable is not valid.
    pipeline->infoLog.text.clear();
    Program(both)->separable = 0;
    EXPECT_FALSE(pipeline->CheckStages(C()));
    EXPECT_EQ(pipeline->infoLog.text, "Pipeline contains a program which is not separable.\n");
    Program(both)->separable = 1;
    // A lone fragment program is a valid desktop pipeline; no stage at all is not.
    UseProgramStagesWithContext(C(), name, GL_ALL_SHADER_BITS, 0);
    UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, fs);
    EXPECT_EQ(PipelineParam(name, GL_VALIDATE_STATUS), 1);
    pipeline->infoLog.text.clear();
    UseProgramStagesWithContext(C(), name, GL_ALL_SHADER_BITS, 0);
    EXPECT_EQ(pipeline->infoLog.text, "Link called without any attached shader objects.\n");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    // The log through its query: cut to the buffer and terminated.
    GLchar text[8];
    GLsizei length = -1;
    GetProgramPipelineInfoLogWithContext(C(), name, sizeof(text), &length, text);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(length, 7);
    EXPECT_STREQ(text, "Link ca");
    const uint32_t objectless = GenPipeline();
    GetProgramPipelineInfoLogWithContext(C(), objectless, sizeof(text), &length, text);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(PipelineTest, TheUseProgramFallbackRebindsOverAProgram) {
    const uint32_t vs = SeparableProgram(GL_VERTEX_SHADER, kVertex);
    const uint32_t name = GenPipeline();
    UseProgramStagesWithContext(C(), name, GL_VERTEX_SHADER_BIT, vs);
    PipelineObject* pipeline = Pipeline(name);
    CurrentProgramState* state = ctx_->CurrentState();
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, C(), Program(vs)));
    // A program object is current: the bind only records the name.
    BindProgramPipelineWithContext(C(), name);
    EXPECT_EQ(CurrentProgramManager::Current(state), Program(vs));
    const uint32_t generation = pipeline->linkGeneration;
    RebindPipeline(C(), name);
    EXPECT_EQ(CurrentProgramManager::Current(state), pipeline);
    EXPECT_EQ(pipeline->linkGeneration, generation + 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PipelineTest, ARelinkRefreshesTheStagesOfItsPipelines) {
    const uint32_t vs = SeparableProgram(GL_VERTEX_SHADER, kVertex);
    const uint32_t name = GenPipeline();
    UseProgramStagesWithContext(C(), name, GL_VERTEX_SHADER_BIT, vs);
    PipelineObject* pipeline = Pipeline(name);
    ASSERT_EQ(pipeline->stageSets[0], Program(vs)->stageSets[0]);
    Link(vs);
    ASSERT_EQ(Program(vs)->linkStatus, 1);
    // The old stage set is gone; the pipeline holds the new one.
    EXPECT_EQ(pipeline->stageSets[0], Program(vs)->stageSets[0]);
    EXPECT_EQ(pipeline->stagePrograms[0], Program(vs));
    EXPECT_EQ(Program(vs)->references, 2);
    // After a failed relink the pipeline holds what the program holds.
    const char* broken = "#version 330\nvoid main() { x; }\n";
    ShaderSourceWithContext(C(), Program(vs)->attached[0]->name, 1, &broken, nullptr);
    Link(vs);
    EXPECT_EQ(Program(vs)->linkStatus, 0);
    EXPECT_EQ(pipeline->stageSets[0], Program(vs)->stageSets[0]);
    // A binary load replaces the stage sets as well.
    const char* fixed = kVertex;
    ShaderSourceWithContext(C(), Program(vs)->attached[0]->name, 1, &fixed, nullptr);
    Compile(Program(vs)->attached[0]->name);
    Link(vs);
    std::vector<uint8_t> bytes(Program(vs)->GetBinaryLength(C()));
    ASSERT_TRUE(Program(vs)->GetBinary(C(), bytes.size(), nullptr, bytes.data()));
    ASSERT_TRUE(Program(vs)->LoadBinary(C(), 1, bytes.data(), bytes.size()));
    EXPECT_EQ(pipeline->stageSets[0], Program(vs)->stageSets[0]);
}

// The merged sampler rows are those of the distinct stage programs in
// stage order (a program supplying two stages counts once); a stage change
// drops them until the merged state is rebuilt.
TEST_F(PipelineTest, TheMergedSamplerRowsComeFromTheDistinctStagePrograms) {
    const char* twoSamplers =
        "#version 330\nin vec4 v;\nuniform sampler2D a;\nuniform sampler2D b;\nout vec4 c;\n"
        "void main() { c = texture(a, v.xy) + texture(b, v.zw); }\n";
    const char* oneSampler =
        "#version 330\nin vec4 v;\nuniform sampler2D s;\nout vec4 c;\n"
        "void main() { c = texture(s, v.xy); }\n";
    const uint32_t both = NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex),
                                      CompiledShader(GL_FRAGMENT_SHADER, twoSamplers)});
    Program(both)->separable = 1;
    Link(both);
    ASSERT_EQ(Program(both)->linkStatus, 1) << Program(both)->infoLog.text;
    const uint32_t fs = SeparableProgram(GL_FRAGMENT_SHADER, oneSampler);
    const uint32_t name = GenPipeline();
    UseProgramStagesWithContext(C(), name, GL_VERTEX_SHADER_BIT | GL_FRAGMENT_SHADER_BIT, both);
    PipelineObject* pipeline = Pipeline(name);
    ASSERT_NE(pipeline, nullptr);
    struct Case {
        uint32_t fragmentProgram;
        std::vector<std::pair<uint32_t, uint32_t>> rows;  // program, its row
    } cases[] = {
        {both, {{both, 0}, {both, 1}}},
        {fs, {{both, 0}, {both, 1}, {fs, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fragmentProgram);
        UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, c.fragmentProgram);
        EXPECT_EQ(pipeline->mergedStateValid, 0);
        EXPECT_EQ(pipeline->samplerRowCount, 0u);
        pipeline->RebuildMergedState(C());
        EXPECT_EQ(pipeline->mergedStateValid, 1);
        ASSERT_EQ(pipeline->samplerRowCount, c.rows.size());
        for (size_t r = 0; r < c.rows.size(); ++r) {
            const SamplerRow& row = pipeline->samplerRows[r];
            ProgramObject* owner = Program(c.rows[r].first);
            EXPECT_EQ(row.program, owner) << r;
            EXPECT_EQ(row.ownRow, c.rows[r].second) << r;
            EXPECT_EQ(row.record, owner->samplerRows[c.rows[r].second].record) << r;
        }
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// The merged opaque bindings: a program's bindings that a stage it supplies
// uses, with the stages it does not supply cleared, programs in address
// order.
TEST_F(PipelineTest, TheMergedOpaqueBindingsKeepTheSuppliedStages) {
    const uint32_t vs = SeparableProgram(GL_VERTEX_SHADER, kVertex);
    const uint32_t fs = SeparableProgram(GL_FRAGMENT_SHADER, kFragment);
    auto binding = [](int32_t record, std::vector<std::pair<int32_t, int32_t>> slots) {
        SamplerBindingEntry e;
        e.record = record;
        for (const auto& [stage, slot] : slots) e.stages[stage].slot = slot;
        return e;
    };
    // The vertex program's second binding is used by the fragment stage
    // only, which the vertex program does not supply.
    Program(vs)->uniformManager->imageSlots = {binding(1, {{0, 0}, {4, 2}}), binding(2, {{4, 0}})};
    Program(fs)->uniformManager->imageSlots = {binding(3, {{4, 1}})};
    const uint32_t name = GenPipeline();
    UseProgramStagesWithContext(C(), name, GL_VERTEX_SHADER_BIT, vs);
    UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, fs);
    PipelineObject* pipeline = Pipeline(name);
    ASSERT_NE(pipeline, nullptr);
    pipeline->RebuildMergedState(C());
    const bool vsFirst = Program(vs) < Program(fs);
    struct Expected {
        int32_t record, vertexSlot, fragmentSlot;
    };
    std::vector<Expected> expected = {{1, 0, -1}, {3, -1, 1}};
    if (!vsFirst) std::swap(expected[0], expected[1]);
    const std::vector<SamplerBindingEntry>& merged = pipeline->uniformManager->imageSlots;
    ASSERT_EQ(merged.size(), expected.size());
    for (size_t i = 0; i < merged.size(); ++i) {
        EXPECT_EQ(merged[i].record, expected[i].record) << i;
        EXPECT_EQ(merged[i].stages[0].slot, expected[i].vertexSlot) << i;
        EXPECT_EQ(merged[i].stages[4].slot, expected[i].fragmentSlot) << i;
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

// With a pipeline current, the built-in state setters store what any of
// its stage programs reads, whichever program glActiveShaderProgram chose.
TEST_F(PipelineTest, BuiltinStateSettersFollowTheStageProgramsOfTheCurrentPipeline) {
    const uint32_t vs = SeparableProgram(GL_VERTEX_SHADER, kVertex);
    const uint32_t fs = SeparableProgram(GL_FRAGMENT_SHADER, kFragment);
    Program(vs)->uniformManager->stateIds = {399};
    const uint32_t name = GenPipeline();
    UseProgramStagesWithContext(C(), name, GL_VERTEX_SHADER_BIT, vs);
    UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, fs);
    BindProgramPipelineWithContext(C(), name);
    ActiveShaderProgramWithContext(C(), name, fs);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ASSERT_EQ(CurrentProgramManager::Current(ctx_->CurrentState()), Pipeline(name));

    // The context-level records of the size uniforms of units 3 and 4.
    UniformManager builtins;
    builtins.owner = C();
    builtins.firstIndex = 399;
    for (const char* key : {":TI_SF3", ":TI_SF4"}) {
        UniformRecord r;
        r.key = key;
        r.componentType = kTypeFloat;
        r.columns = 3;
        r.firstSlot = static_cast<int32_t>(builtins.slots.size());
        builtins.slots.emplace_back().kind = 0;
        builtins.uniforms.push_back(r);
    }
    const GLfloat size[4] = {64, 32, 1, 9};
    SetBuiltinUniform3f(&builtins, 399, 0, size, 1);
    SetBuiltinUniform3f(&builtins, 400, 0, size, 1);  // read by no stage program
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    float stored[2] = {};
    std::memcpy(&stored[0], &builtins.slots[0].current[0], 4);
    std::memcpy(&stored[1], &builtins.slots[1].current[0], 4);
    EXPECT_EQ(stored[0], 64.0f);
    EXPECT_EQ(stored[1], 0.0f);
    BindProgramPipelineWithContext(C(), 0);
}

// A pipeline takes each stage's atomic counter bindings from the program
// that supplies the stage, and with them the data-port L3 layout; without
// that program again it keeps none.
TEST_F(PipelineTest, APipelineTakesItsStageProgramsCounterBindings) {
    const uint32_t vs = SeparableProgram(GL_VERTEX_SHADER, kVertex);
    const uint32_t fs =
        SeparableProgram(GL_FRAGMENT_SHADER,
                         "#version 430\nin vec4 v;\nlayout(binding = 2) uniform atomic_uint hits;\n"
                         "out vec4 c;\nvoid main() { c = v * float(atomicCounter(hits)); }\n");
    const UniformManager* counters = Program(fs)->uniformManager;
    ASSERT_FALSE(counters->atomicStageBindings[4].empty());
    HwStateShadow shadow{};
    C()->device.hw.shadow = &shadow;
    const L3ConfigChoice chosen = ChosenL3Configs();
    ChosenL3Configs() = {3, 7, 9};

    const uint32_t name = GenPipeline();
    UseProgramStagesWithContext(C(), name, GL_VERTEX_SHADER_BIT, vs);
    UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, fs);
    shadow.l3ConfigIndex = -5;
    BindProgramPipelineWithContext(C(), name);
    const UniformManager* merged = Pipeline(name)->uniformManager;
    ASSERT_NE(merged, nullptr);
    EXPECT_EQ(merged->atomicStageBindings[4], counters->atomicStageBindings[4]);
    EXPECT_EQ(merged->atomicStageBuffers[4], counters->atomicStageBuffers[4]);
    EXPECT_TRUE(merged->atomicStageBindings[0].empty());
    EXPECT_EQ(shadow.l3ConfigIndex, 7);

    UseProgramStagesWithContext(C(), name, GL_FRAGMENT_SHADER_BIT, 0);
    shadow.l3ConfigIndex = -5;
    BindProgramPipelineWithContext(C(), name);
    EXPECT_TRUE(merged->atomicStageBindings[4].empty());
    EXPECT_EQ(shadow.l3ConfigIndex, 3);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    BindProgramPipelineWithContext(C(), 0);
    C()->device.hw.shadow = nullptr;
    ChosenL3Configs() = chosen;
}

}  // namespace
