// Shader and program objects in a context's namespace: sources, compile,
// queries, the attachment checks and the link driver end to end into the
// stages' shader containers.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/kernel_record.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_store.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/program_entry_points.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/uniform_setters.h"
#include "compiler/backend/shader_container.h"
#include "dri/settings.h"
#include "gl/core/state_validation.h"
#include "gl/draw/transform_feedback_varyings.h"
#include "gl/state/context_gl_state.h"
#include "gl/texture/texture_bindings.h"
#include "gl/texture/texture_object.h"
#include "hw/command_encoders.h"
#include "hw/hw_state_shadow.h"
#include "tests/glsl/glsl_test_support.h"
#include "tests/glsl/program/program_objects_fixture.h"

namespace {

::testing::Environment* const kKinds =
    ::testing::AddGlobalTestEnvironment(new ObjectKindsEnvironment);

using program_test::kFragment;
using program_test::kVertex;
using program_test::ProgramObjectsTest;

TEST_F(ProgramObjectsTest, ShaderSourcesAndQueries) {
    const uint32_t shader = ProgramNamespace::CreateShader(C(), GL_VERTEX_SHADER);
    EXPECT_EQ(Param(shader, GL_INFO_LOG_LENGTH), 1);
    EXPECT_EQ(Param(shader, GL_COMPILE_STATUS), GL_FALSE);
    EXPECT_EQ(Param(shader, GL_SHADER_SOURCE_LENGTH), 0);
    EXPECT_EQ(Param(shader, GL_SHADER_TYPE), GL_VERTEX_SHADER);
    // -1 reads to the terminator, a count takes exactly that many.
    const char* strings[] = {"ab", "cdef", ""};
    const GLint lengths[] = {-1, 2, 0};
    ShaderSourceWithContext(C(), shader, 3, strings, lengths);
    EXPECT_EQ(Shader(shader)->sources, (std::vector<std::string>{"ab", "cd", ""}));
    EXPECT_EQ(Param(shader, GL_SHADER_SOURCE_LENGTH), 5);
    const struct {
        GLsizei size;
        std::string text;
    } reads[] = {{64, "abcd"}, {3, "ab"}, {1, ""}};
    for (const auto& r : reads) {
        char buffer[64];
        GLsizei length = -1;
        GetShaderSourceWithContext(C(), shader, r.size, &length, buffer);
        EXPECT_EQ(std::string(buffer), r.text) << r.size;
        EXPECT_EQ(length, static_cast<GLsizei>(r.text.size()));
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    GLint untouched = -7;
    Shader(shader)->GetParameteriv(C(), GL_LINK_STATUS, &untouched);
    EXPECT_EQ(untouched, -7);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(ProgramObjectsTest, ShaderOperationErrors) {
    const uint32_t shader = ProgramNamespace::CreateShader(C(), GL_VERTEX_SHADER);
    const uint32_t program = NewProgram({});
    const char* text = "x";
    char buffer[8];
    GLsizei length = -1;
    const struct {
        const char* what;
        std::function<void()> call;
        GLenum error;
    } cases[] = {
        {"source of an unknown name", [&] { ShaderSourceWithContext(C(), 99, 1, &text, nullptr); },
         GL_INVALID_VALUE},
        {"negative count", [&] { ShaderSourceWithContext(C(), shader, -1, &text, nullptr); },
         GL_INVALID_VALUE},
        {"source of a program", [&] { ShaderSourceWithContext(C(), program, 1, &text, nullptr); },
         GL_INVALID_OPERATION},
        {"read with size 0", [&] { GetShaderSourceWithContext(C(), shader, 0, &length, buffer); },
         GL_INVALID_VALUE},
        {"read a program", [&] { GetShaderSourceWithContext(C(), program, 8, &length, buffer); },
         GL_INVALID_VALUE},
        {"compile an unknown name", [&] { CompileShaderWithContext(C(), &session_->host, 99); },
         GL_INVALID_VALUE},
        {"compile a program", [&] { CompileShaderWithContext(C(), &session_->host, program); },
         GL_INVALID_OPERATION},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(length, -1);
    }
}

TEST_F(ProgramObjectsTest, AttachedShaderTypes) {
    const uint32_t vs = NewShader(GL_VERTEX_SHADER, kVertex);
    const uint32_t program = NewProgram({vs});
    ProgramObject* p = Program(program);
    EXPECT_EQ(p->HasAttachedShaderOfType(GL_VERTEX_SHADER), 1);
    EXPECT_EQ(p->HasAttachedShaderOfType(GL_FRAGMENT_SHADER), 0);
    ProgramNamespace::AttachShader(C(), program, NewShader(GL_FRAGMENT_SHADER, kFragment));
    EXPECT_EQ(p->HasAttachedShaderOfType(GL_FRAGMENT_SHADER), 1);
    ProgramNamespace::DetachShader(C(), program, vs);
    EXPECT_EQ(p->HasAttachedShaderOfType(GL_VERTEX_SHADER), 0);
}

TEST_F(ProgramObjectsTest, CompileStatusLogAndDebugMessages) {
    const uint32_t good = CompiledShader(GL_VERTEX_SHADER, kVertex);
    EXPECT_EQ(Param(good, GL_COMPILE_STATUS), GL_TRUE);
    EXPECT_TRUE(ctx_->DrainMessages().empty());
    const uint32_t bad = CompiledShader(GL_FRAGMENT_SHADER, "#version 330\nvoid main() { x; }\n");
    EXPECT_EQ(Param(bad, GL_COMPILE_STATUS), GL_FALSE);
    const std::string log = Shader(bad)->infoLog.text;
    EXPECT_NE(log.find("ERROR: 0:2"), std::string::npos) << log;
    EXPECT_EQ(Param(bad, GL_INFO_LOG_LENGTH), static_cast<GLint>(log.size() + 1));
    const std::vector<std::string> messages = ctx_->DrainMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "GLSL compile failed for shader " + std::to_string(bad) + ", \"\": " +
                               log.substr(0, std::min<size_t>(log.size(), messages[0].size())));
}

// A program without shaders links in a compatibility context (its draws
// are fixed-function) and fails in core and ES contexts.
TEST_F(ProgramObjectsTest, AProgramWithoutShadersLinksOnlyWithCompatibility) {
    const struct {
        const char* what;
        ContextApiInfo api;
        uint8_t linked;
        std::string log;
    } cases[] = {
        {"compatibility", CompatApi(), 1, ""},
        {"core", CoreApi(), 0, "Link called without any attached shader objects.\n"},
        {"ES", EsApi(), 0, "Link called without any attached shader objects.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        session_->host.api = c.api;
        const uint32_t program = NewProgram({});
        Link(program);
        EXPECT_EQ(Program(program)->linkStatus, c.linked);
        EXPECT_EQ(Program(program)->infoLog.text, c.log);
        for (ShaderSetObject* set : Program(program)->stageSets) EXPECT_EQ(set, nullptr);
    }
    session_->host.api = CompatApi();
}

TEST_F(ProgramObjectsTest, EveryAttachmentAndStageFailure) {
    const struct {
        const char* what;
        std::vector<std::pair<GLenum, const char*>> shaders;
        bool compile;
        std::string log;
    } cases[] = {
        {"nothing attached in a core context", {}, true,
         "Link called without any attached shader objects.\n"},
        {"a shader never compiled",
         {{GL_FRAGMENT_SHADER, kFragment}, {GL_VERTEX_SHADER, kVertex}},
         false,
         "Attached fragment shader is not compiled.\n"},
        {"geometry without vertex",
         {{GL_GEOMETRY_SHADER,
           "#version 330\nlayout(points) in;\nlayout(points, max_vertices = 1) out;\n"
           "void main() {}\n"}},
         true,
         "Geometry shader object: no attached vertex shader object.\n"},
        {"compute with vertex",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_COMPUTE_SHADER, "#version 430\nlayout(local_size_x = 1) in;\nvoid main() {}\n"}},
         true,
         "Program contains combination of compute and non-compute shaders.\n"},
        {"tessellation control without an output vertex count",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_TESS_CONTROL_SHADER, "#version 400\nvoid main() {}\n"},
          {GL_TESS_EVALUATION_SHADER,
           "#version 400\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(0.0); }\n"}},
         true,
         "Tessellation control shader - output patch vertex count is not specified.\n"},
        {"tessellation evaluation without a primitive mode",
         {{GL_VERTEX_SHADER, kVertex},
          {GL_TESS_CONTROL_SHADER, "#version 400\nlayout(vertices = 3) out;\nvoid main() {}\n"},
          {GL_TESS_EVALUATION_SHADER, "#version 400\nvoid main() { gl_Position = vec4(0.0); }\n"}},
         true,
         "Tessellation evaluation shader - primitive mode is not specified.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint32_t> names;
        for (const auto& [type, source] : c.shaders) {
            names.push_back(c.compile ? CompiledShader(type, source) : NewShader(type, source));
        }
        const uint32_t program = ProgramNamespace::CreateProgram(C(), GL_PROGRAM_OBJECT_ARB);
        for (uint32_t s : names) ProgramNamespace::AttachShader(C(), program, s);
        ctx_->DrainMessages();
        if (c.shaders.empty()) session_->host.api = CoreApi();
        Link(program);
        session_->host.api = CompatApi();
        EXPECT_EQ(Program(program)->linkStatus, 0);
        EXPECT_EQ(Program(program)->infoLog.text, c.log);
        const std::vector<std::string> messages = ctx_->DrainMessages();
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[0],
                  "GLSL link failed for program " + std::to_string(program) + ", \"\": " + c.log);
        EXPECT_EQ(messages[1], "GLSL link failed: " + c.log);
    }
}

TEST_F(ProgramObjectsTest, EsContextsNeedVertexAndFragment) {
    const struct {
        bool es31;
        uint32_t mask;
        const char* log;
    } cases[] = {
        {false, 1u << 4, "Vertex shader object not attached.\n"},
        {false, 1u, "Fragment shader object not attached.\n"},
        {false, 1u << 5, "Compute shader not allowed in current version of ES context.\n"},
        {true, 1u << 5, ""},
    };
    for (const auto& c : cases) {
        ContextApiInfo api = EsApi();
        api.es31 = c.es31;
        ProgramObject program(1, nullptr);
        EXPECT_EQ(CheckAttachments(&program, false, c.mask, api), c.log[0] == '\0');
        EXPECT_EQ(program.infoLog.text, c.log);
        // A separable program passes whatever its stages.
        EXPECT_TRUE(CheckAttachments(&program, true, c.mask, api));
    }
}

TEST_F(ProgramObjectsTest, LinkFillsEveryStageContainerAndReleasesTheShaders) {
    const uint32_t vs = CompiledShader(GL_VERTEX_SHADER, kVertex);
    const uint32_t fs = CompiledShader(GL_FRAGMENT_SHADER, kFragment);
    const uint32_t program = NewProgram({vs, fs});
    Link(program);
    ProgramObject* p = Program(program);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
    EXPECT_EQ(p->infoLog.text, "");
    EXPECT_EQ(p->linkGeneration, 1u);
    EXPECT_EQ(p->pipelineConfiguration, 0u);
    EXPECT_EQ(p->allowedDrawModes, 0x7fffu);
    for (int s : {0, 4}) {
        ShaderSetObject* set = p->stageSets[s];
        ASSERT_NE(set, nullptr) << s;
        ASSERT_EQ(set->instances.size(), 1u);
        EXPECT_EQ(set->instances[0]->ownerContext, C());
        ASSERT_NE(set->instances[0]->kernel, nullptr);
        EXPECT_NE(set->instances[0]->kernel->container, nullptr);
    }
    for (int s : {1, 2, 3, 5}) EXPECT_EQ(p->stageSets[s], nullptr);
    // The shaders keep their status but not their trees.
    for (uint32_t s : {vs, fs}) {
        EXPECT_EQ(Param(s, GL_COMPILE_STATUS), GL_TRUE);
        EXPECT_EQ(Shader(s)->ir, nullptr);
        EXPECT_EQ(Shader(s)->compilePending, 1);
    }
    // A relink recompiles from the current sources: a broken source now
    // fails the link although it was never compiled on its own.
    const char* broken = "#version 330\nvoid main() { x; }\n";
    ShaderSourceWithContext(C(), vs, 1, &broken, nullptr);
    Link(program);
    EXPECT_EQ(p->linkStatus, 0);
    EXPECT_EQ(p->infoLog.text, "Attached vertex shader is not compiled.\n");
    const char* fixed = kVertex;
    ShaderSourceWithContext(C(), vs, 1, &fixed, nullptr);
    Compile(vs);
    Link(program);
    EXPECT_EQ(p->linkStatus, 1) << p->infoLog.text;
    EXPECT_EQ(p->linkGeneration, 2u);
}

TEST_F(ProgramObjectsTest, AFailureInTheStageLoopDropsTheOldExecutable) {
    const uint32_t program =
        NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex),
                    CompiledShader(GL_FRAGMENT_SHADER,
                                   "#version 400\nuniform vec4 k;\nin vec4 v;\nout vec4 c;\n"
                                   "void main() { c = v + k; }\n")});
    Link(program);
    ProgramObject* p = Program(program);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text;
    ASSERT_GE(p->uniformManager->GetUniformLocation("k"), 0);
    // A control stage without an output vertex count passes the IR linker
    // and fails in the stage loop, before the fragment stage is made.
    ProgramNamespace::AttachShader(
        C(), program, CompiledShader(GL_TESS_CONTROL_SHADER, "#version 400\nvoid main() {}\n"));
    ProgramNamespace::AttachShader(
        C(), program,
        CompiledShader(GL_TESS_EVALUATION_SHADER,
                       "#version 400\nlayout(triangles) in;\nvoid main() { gl_Position = "
                       "vec4(0.0); }\n"));
    Link(program);
    EXPECT_EQ(p->linkStatus, 0);
    EXPECT_EQ(p->infoLog.text,
              "Tessellation control shader - output patch vertex count is not specified.\n");
    ASSERT_NE(p->uniformManager, nullptr);
    EXPECT_EQ(p->uniformManager->GetUniformLocation("k"), -1);
    EXPECT_EQ(p->stageSets[4], nullptr);
}

TEST_F(ProgramObjectsTest, ABackEndFailureEndsTheStageLoopWithoutAnEntryOfTheLink) {
    // A vertex tree deeper than the back end walks links in the IR linker
    // and fails in the back end: the fragment stage is not made.
    std::string sum = "p";
    for (int i = 0; i < 6000; ++i) sum += " + p";
    const uint32_t program =
        NewProgram({CompiledShader(GL_VERTEX_SHADER,
                                   "#version 330\nin vec4 p;\nout vec4 v;\nvoid main() { v = p; "
                                   "gl_Position = " +
                                       sum + "; }\n"),
                    CompiledShader(GL_FRAGMENT_SHADER, kFragment)});
    Link(program);
    ProgramObject* p = Program(program);
    EXPECT_EQ(p->linkStatus, 0);
    EXPECT_NE(p->stageSets[0], nullptr);
    EXPECT_EQ(p->stageSets[4], nullptr);
    EXPECT_EQ(p->verboseLog.text.find("PO Link"), std::string::npos) << p->verboseLog.text;
    EXPECT_EQ(p->infoLog.text.find("Out of resource error."), std::string::npos) << p->infoLog.text;
}

TEST_F(ProgramObjectsTest, CapturedVaryingsResolveAgainstTheLastVertexStage) {
    const char* vertex =
        "#version 330\nin vec4 p;\nout vec4 v;\nout vec4 extra;\n"
        "void main() { v = p; extra = p * 2.0; gl_Position = p; }\n";
    struct Case {
        const char* captured;  // null: nothing captured
        bool linked;
        bool extraKept;
    } cases[] = {
        {nullptr, true, false},    // an output nothing reads is demoted
        {"extra", true, true},     // a captured one is kept and resolved
        {"missing", false, true},  // nothing is demoted while varyings are captured
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.captured != nullptr ? c.captured : "none");
        const uint32_t program = NewProgram({CompiledShader(GL_VERTEX_SHADER, vertex),
                                             CompiledShader(GL_FRAGMENT_SHADER, kFragment)});
        ProgramObject* p = Program(program);
        if (c.captured != nullptr) {
            ASSERT_EQ(ProgramXfb::SetVaryings(p->programXfb, 1, &c.captured, GL_INTERLEAVED_ATTRIBS,
                                              true),
                      static_cast<GLenum>(GL_NO_ERROR));
        }
        Link(program);
        EXPECT_EQ(p->linkStatus, c.linked ? 1 : 0) << p->infoLog.text << p->verboseLog.text;
        EXPECT_EQ(p->varyingTables[0].FindIndexByName("extra") >= 0, c.extraKept);
        if (c.captured == nullptr) continue;
        EXPECT_EQ(p->programXfb->resolvedCount, c.linked ? 1u : 0u);
        if (c.linked) {
            EXPECT_EQ(p->programXfb->needsResolve, 0);
            EXPECT_EQ(p->programXfb->strides[0], 16u);
        } else {
            // No instance is made for the stage whose varyings do not resolve.
            ASSERT_NE(p->stageSets[0], nullptr);
            EXPECT_TRUE(p->stageSets[0]->instances.empty());
            EXPECT_EQ(p->stageSets[4], nullptr);
        }
    }
}

TEST_F(ProgramObjectsTest, TheUniformManagerKnowsAComputeProgram) {
    const uint32_t compute = NewProgram({CompiledShader(
        GL_COMPUTE_SHADER, "#version 430\nlayout(local_size_x = 1) in;\nvoid main() {}\n")});
    Link(compute);
    ASSERT_EQ(Program(compute)->linkStatus, 1) << Program(compute)->infoLog.text;
    EXPECT_EQ(Program(compute)->uniformManager->hasComputeStage, 1);
    const uint32_t graphics = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex), CompiledShader(GL_FRAGMENT_SHADER, kFragment)});
    Link(graphics);
    ASSERT_EQ(Program(graphics)->linkStatus, 1);
    EXPECT_EQ(Program(graphics)->uniformManager->hasComputeStage, 0);
}

// A dispatch that takes a new compute instance brings the program up to
// date first; one that keeps its instance does not.
TEST_F(ProgramObjectsTest, ANewComputeInstanceRevalidatesTheProgram) {
    const uint32_t compute = NewProgram({CompiledShader(
        GL_COMPUTE_SHADER, "#version 430\nlayout(local_size_x = 1) in;\nvoid main() {}\n")});
    Link(compute);
    ProgramObject* p = Program(compute);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text;
    CurrentProgramState* state = ctx_->CurrentState();
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, C(), p));
    for (uint8_t prepared : {1, 0}) {
        p->blockBindingsPrepared = 0;
        StageInstance* instance =
            CurrentProgramManager::SelectComputeInstance(state, C(), StageCompile(), tables_);
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(CurrentProgramManager::StageSlot(state, 5), instance);
        EXPECT_EQ(p->blockBindingsPrepared, prepared);
    }
}

TEST_F(ProgramObjectsTest, AMissingControlStageGetsTheHiddenPassThroughShader) {
    const uint32_t vs = CompiledShader(GL_VERTEX_SHADER, kVertex);
    const uint32_t tes = CompiledShader(
        GL_TESS_EVALUATION_SHADER,
        "#version 400\nlayout(triangles) in;\nvoid main() { gl_Position = vec4(gl_TessCoord, "
        "1.0); }\n");
    const uint32_t fs = CompiledShader(GL_FRAGMENT_SHADER,
                                       "#version 400\nout vec4 c;\n"
                                       "void main() { c = vec4(1.0); }\n");
    const uint32_t program = NewProgram({vs, tes, fs});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        Link(program);
        ProgramObject* p = Program(program);
        EXPECT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
        ASSERT_NE(p->passThroughControlName, 0u);
        EXPECT_EQ(p->passThroughControlName, C()->passThroughShaders.tessControl);
        ShaderObject* hidden = Shader(p->passThroughControlName);
        EXPECT_EQ(hidden->internal, 1);
        EXPECT_EQ(hidden->sources,
                  (std::vector<std::string>{
                      "#version 400\nlayout(vertices = 3) out;\nvoid main()\n{\n}\n"}));
        EXPECT_EQ(p->attached.size(), 4u);
        EXPECT_EQ(Param(program, GL_ATTACHED_SHADERS), 3);
        EXPECT_NE(p->stageSets[1], nullptr);
        EXPECT_EQ(p->pipelineConfiguration, 2u);
        // The evaluation stage takes the control stage's linked vertex count.
        EXPECT_EQ(p->stageSets[2]->ir->tcsOutputVertices, 3);
    }
    // The hidden control stage copies the vertex outputs in a pass-through
    // program; a compile for another context, which brings no tessellation
    // state, makes the same program from the state kept at link.
    ShaderSetObject* control = Program(program)->stageSets[1];
    for (int compile = 0; compile < 2; ++compile) {
        std::unique_ptr<KernelRecord> record(control->CompileBackEnd(StageCompile(), tables_));
        ASSERT_NE(record, nullptr) << compile;
        const ShaderContainer* c = record->containerHandle->container;
        EXPECT_EQ(c->parameters[container_parameter::kTessControlCountA], 32u) << compile;
        EXPECT_EQ(c->parameters[container_parameter::kTessControlCountB], 32u) << compile;
        EXPECT_GT(c->instructionCount, 1) << compile;
    }
    // The hidden shader is not readable through the GL.
    char buffer[8];
    GetShaderSourceWithContext(C(), Program(program)->passThroughControlName, 8, nullptr, buffer);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(ProgramObjectsTest, ASeparableEvaluationStageGetsTheHiddenControlStage) {
    const uint32_t vs =
        CompiledShader(GL_VERTEX_SHADER,
                       "#version 410\nin vec4 p;\nlayout(location = 3) out vec4 a;\n"
                       "void main() { a = p; gl_Position = p; }\n");
    const uint32_t tes =
        CompiledShader(GL_TESS_EVALUATION_SHADER,
                       "#version 410\nlayout(triangles) in;\nlayout(location = 3) in vec4 a[];\n"
                       "void main() { gl_Position = a[0] * gl_TessCoord.x; }\n");
    const uint32_t program = NewProgram({vs, tes});
    ProgramObject* p = Program(program);
    p->separable = 1;
    Link(program);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
    EXPECT_NE(p->passThroughControlName, 0u);
    ASSERT_NE(p->stageSets[1], nullptr);
    EXPECT_EQ(p->stageSets[1]->instances.size(), 1u);
    EXPECT_EQ(p->pipelineConfiguration, 2u);
}

TEST_F(ProgramObjectsTest, BuiltinInputsAndOutputsFollowTheRecords) {
    const uint32_t vs = CompiledShader(
        GL_VERTEX_SHADER,
        "#version 330\nin vec4 p;\nvoid main() { gl_Position = p * float(gl_VertexID + "
        "gl_InstanceID); }\n");
    const uint32_t fs = CompiledShader(GL_FRAGMENT_SHADER,
                                       "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n");
    const uint32_t program = NewProgram({vs, fs});
    Link(program);
    ProgramObject* p = Program(program);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
    const VertexInputNameList& inputs = p->stageSets[0]->builtinInputs;
    const int32_t attributes =
        static_cast<int32_t>(p->stageSets[0]->activeAttributes.records.size());
    ASSERT_EQ(inputs.records.size(), 2u);
    EXPECT_EQ(inputs.records[0].name, "gl_VertexID");
    EXPECT_EQ(inputs.records[0].index, attributes);
    EXPECT_EQ(inputs.records[1].name, "gl_InstanceID");
    EXPECT_EQ(inputs.FindIndex("gl_InstanceID"), attributes + 1);
    EXPECT_EQ(p->usesInstanceID, 1);
    const FragOutputNameList& outputs = p->stageSets[4]->fragmentBuiltinOutputs;
    ASSERT_EQ(outputs.records.size(), 1u);
    EXPECT_EQ(outputs.records[0].name, "gl_FragColor");
    EXPECT_EQ(outputs.records[0].type, static_cast<uint32_t>(GL_FLOAT_VEC4));
    EXPECT_EQ(outputs.records[0].arraySize, 1);
}

TEST_F(ProgramObjectsTest, CreateShaderProgram) {
    const char* good = kFragment;
    const char* bad = "#version 330\nvoid main() { x; }\n";
    std::swap(C()->glslCompiler, compiler_);
    const uint32_t invalid = CreateShaderProgramWithContext(C(), &session_->host, tables_,
                                                            GL_PROGRAM_OBJECT_ARB, 1, &good);
    const GLenum invalidError = Error();
    const uint32_t linked =
        CreateShaderProgramWithContext(C(), &session_->host, tables_, GL_FRAGMENT_SHADER, 1, &good);
    const uint32_t failed =
        CreateShaderProgramWithContext(C(), &session_->host, tables_, GL_FRAGMENT_SHADER, 1, &bad);
    std::swap(C()->glslCompiler, compiler_);
    EXPECT_EQ(invalid, 0u);
    EXPECT_EQ(invalidError, static_cast<GLenum>(GL_INVALID_ENUM));
    ASSERT_NE(Program(linked), nullptr);
    EXPECT_EQ(Program(linked)->linkStatus, 1) << Program(linked)->infoLog.text;
    EXPECT_EQ(Program(linked)->separable, 1);
    EXPECT_TRUE(Program(linked)->attached.empty());
    ASSERT_NE(Program(failed), nullptr);
    EXPECT_EQ(Program(failed)->linkStatus, 0);
    EXPECT_NE(Program(failed)->infoLog.text.find("ERROR: 0:2"), std::string::npos)
        << Program(failed)->infoLog.text;
}

TEST(ShaderSourceHash, WholeWordsOfEveryString) {
    EXPECT_EQ(ShaderSourceHash({}), 0u);
    EXPECT_EQ(ShaderSourceHash({"abc"}), 0xb5c0fbcfu);  // no whole word: the seed
    EXPECT_EQ(ShaderSourceHash({"void main() {}"}), 0xfc524dd1u);
    EXPECT_EQ(ShaderSourceHash({"void main() {}", "abcd1"}), 0x7592367au);
    const std::pair<GLenum, const char*> tags[] = {
        {GL_VERTEX_SHADER, "VS"},          {GL_TESS_CONTROL_SHADER, "HS"},
        {GL_TESS_EVALUATION_SHADER, "DS"}, {GL_GEOMETRY_SHADER, "GS"},
        {GL_COMPUTE_SHADER, "CS"},         {GL_FRAGMENT_SHADER, "PS"}};
    for (const auto& [type, tag] : tags) EXPECT_STREQ(ShaderStageTag(type), tag);
}

TEST_F(ProgramObjectsTest, GeometryInputTypesChooseTheDrawModes) {
    const struct {
        GLenum input;
        uint32_t modes;
    } cases[] = {{GL_POINTS, 0x4001},
                 {GL_LINES, 0x400e},
                 {GL_TRIANGLES, 0x4070},
                 {GL_LINES_ADJACENCY, 0x4c00},
                 {GL_TRIANGLES_ADJACENCY, 0x7000},
                 {GL_QUADS, 0x7fff}};
    for (const auto& c : cases) EXPECT_EQ(AllowedDrawModesOfGeometryInput(c.input), c.modes);
    ProgramObject program(1, nullptr);
    program.geometryInputType = GL_LINES;
    EXPECT_EQ(program.GetAllowedDrawModes(), 0x7fffu);  // no geometry stage
}

TEST_F(ProgramObjectsTest, ProgramPartLayoutWordsMatchTheConfiguration) {
    ProgramObject p(1, nullptr);
    EXPECT_TRUE(p.CheckProgramPart());
    p.geometryVerticesOut = 3;
    EXPECT_FALSE(p.CheckProgramPart());  // configuration 0 with a geometry word
    p.pipelineConfiguration = 1;
    EXPECT_TRUE(p.CheckProgramPart());
    p.tessEvalPointMode = 1;
    EXPECT_FALSE(p.CheckProgramPart());
    p.pipelineConfiguration = 2;
    EXPECT_FALSE(p.CheckProgramPart());  // geometry words not at their defaults
    p.pipelineConfiguration = 3;
    EXPECT_TRUE(p.CheckProgramPart());
}

TEST(ProgramBinaryFormats, TheOneFormatIsOne) {
    EXPECT_EQ(CurrentProgramManager::GetNumBinaryFormats(), 1);
    EXPECT_EQ(CurrentProgramManager::GetBinaryFormat(0), 1u);
    EXPECT_EQ(CurrentProgramManager::GetBinaryFormat(1), 0xFFFFFFFFu);
    EXPECT_EQ(CurrentProgramManager::GetBinaryFormat(-1), 0xFFFFFFFFu);
    EXPECT_TRUE(CurrentProgramManager::IsBinaryFormatSupported(1));
    EXPECT_FALSE(CurrentProgramManager::IsBinaryFormatSupported(0));
}

TEST_F(ProgramObjectsTest, NewProgramDefaults) {
    const uint32_t name = NewProgram({});
    ProgramObject* p = Program(name);
    EXPECT_EQ(p->linkStatus, 0);
    EXPECT_EQ(p->validateStatus, 0);
    EXPECT_EQ(p->binaryFormat, 1u);
    EXPECT_NE(p->uniformManager, nullptr);
    EXPECT_EQ(Param(name, GL_INFO_LOG_LENGTH), 1);
    EXPECT_EQ(Param(name, GL_ATTACHED_SHADERS), 0);
    // Attaching twice and attaching a program fail.
    const uint32_t vs = NewShader(GL_VERTEX_SHADER, kVertex);
    ProgramNamespace::AttachShader(C(), name, vs);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ProgramNamespace::AttachShader(C(), name, vs);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    ProgramNamespace::AttachShader(C(), name, NewProgram({}));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
}

TEST_F(ProgramObjectsTest, ResetLinkedStateDropsTheLinkProducts) {
    const uint32_t program = LinkedProgram();
    ProgramObject* p = Program(program);
    ASSERT_EQ(p->linkStatus, 1);
    // Program type 2 is the fragment stage, 1 the absent geometry stage.
    EXPECT_EQ(p->GetStageBufferBlockTable(2), &p->bufferBlockTable);
    EXPECT_EQ(p->GetStageBufferBlockTable(1), nullptr);
    EXPECT_EQ(p->GetStageBufferBlockTable(6), nullptr);
    const UniformManager* oldManager = p->uniformManager;
    const ProgramXfb* oldXfb = p->programXfb;
    p->samplerRowFlagsA[47] = p->samplerRowFlagsB[0] = 1;
    p->ResetLinkedState(C());
    for (ShaderSetObject* set : p->stageSets) EXPECT_EQ(set, nullptr);
    EXPECT_NE(p->uniformManager, nullptr);
    EXPECT_NE(p->uniformManager, oldManager);
    EXPECT_NE(p->programXfb, nullptr);
    EXPECT_NE(p->programXfb, oldXfb);
    EXPECT_EQ(p->samplerRowFlagsA[47] + p->samplerRowFlagsB[0], 0);
    EXPECT_EQ(p->GetStageBufferBlockTable(2), nullptr);
}

TEST_F(ProgramObjectsTest, AppendShaderInfoLogTakesOnlyShaders) {
    const uint32_t shader = CompiledShader(GL_VERTEX_SHADER, "#version 330\nvoid main() { x; }\n");
    const uint32_t program = NewProgram({});
    ProgramObject* p = Program(program);
    p->AppendShaderInfoLog(C(), program);  // a program name: nothing
    p->AppendShaderInfoLog(C(), 999);      // no object
    EXPECT_EQ(p->infoLog.text, "");
    p->AppendShaderInfoLog(C(), shader);
    EXPECT_EQ(p->infoLog.text, Shader(shader)->infoLog.text + "\n");
    EXPECT_NE(p->infoLog.text.find("ERROR: 0:2"), std::string::npos) << p->infoLog.text;
}

class ProgramBinaryTest : public ProgramObjectsTest {
  protected:
    std::vector<uint8_t> Save(uint32_t program) {
        ProgramObject* p = Program(program);
        std::vector<uint8_t> bytes(p->GetBinaryLength(C()));
        GLenum format = 0;
        EXPECT_TRUE(p->GetBinary(C(), bytes.size(), &format, bytes.data()));
        EXPECT_EQ(format, 1u);
        return bytes;
    }
    bool Load(uint32_t program, const std::vector<uint8_t>& bytes) {
        return Program(program)->LoadBinary(C(), 1, bytes.data(), bytes.size());
    }
};

TEST_F(ProgramBinaryTest, SaveLoadSaveGivesTheSameBytes) {
    const uint32_t program = LinkedProgram();
    const std::vector<uint8_t> first = Save(program);
    // The sections (1,0), (4,1) and (4,5) in this order.
    ASSERT_GE(first.size(), 44u + 3 * 24);
    EXPECT_EQ(first[28], 3);
    const int kinds[][2] = {{1, 0}, {4, 1}, {4, 5}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(first[44 + 24 * i + 2], kinds[i][0]) << i;
        EXPECT_EQ(first[44 + 24 * i + 4], kinds[i][1]) << i;
    }
    const uint32_t generation = Program(program)->linkGeneration;
    ASSERT_TRUE(Load(program, first)) << Program(program)->infoLog.text;
    EXPECT_EQ(Program(program)->linkStatus, 1);
    EXPECT_EQ(Program(program)->linkGeneration, generation + 1);
    EXPECT_EQ(Save(program), first);
    // Into a fresh program: the same state and the vertex attributes.
    const uint32_t fresh = NewProgram({});
    ASSERT_TRUE(Load(fresh, first));
    ProgramObject* f = Program(fresh);
    EXPECT_EQ(f->linkStatus, 1);
    ASSERT_NE(f->stageSets[0], nullptr);
    ASSERT_NE(f->stageSets[4], nullptr);
    EXPECT_EQ(f->stageSets[0]->activeAttributes.GetLocation("p"),
              Program(program)->stageSets[0]->activeAttributes.GetLocation("p"));
    EXPECT_EQ(f->vertexAttribMask, Program(program)->vertexAttribMask);
    EXPECT_EQ(Save(fresh), first);
}

TEST_F(ProgramBinaryTest, UniformsSurviveSaveAndLoadAndStartFromTheirInitialValues) {
    const uint32_t vs = CompiledShader(GL_VERTEX_SHADER, kVertex);
    const uint32_t fs = CompiledShader(
        GL_FRAGMENT_SHADER,
        "#version 330\nin vec4 v;\nuniform float a[4];\nuniform mat2x3 m;\nout vec4 c;\n"
        "void main() { c = v * (a[0] + a[3]) + vec4(m * v.xy, 1.0); }\n");
    const uint32_t program = NewProgram({vs, fs});
    Link(program);
    ProgramObject* p = Program(program);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text;
    const int32_t a = p->uniformManager->GetUniformLocation("a");
    ASSERT_GE(a, 0);
    const GLfloat values[4] = {1.5f, 2.5f, 3.5f, 4.5f};
    SetUniform1f(p, C(), a, values, 4);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> first = Save(program);
    // The program's uniform part stands between the program part and the stages.
    ASSERT_EQ(first[28], 4);
    EXPECT_EQ(first[44 + 24 + 2], 2);
    EXPECT_EQ(first[44 + 24 + 4], 7);

    const uint32_t fresh = NewProgram({});
    ASSERT_TRUE(Load(fresh, first)) << Program(fresh)->infoLog.text;
    const UniformManager& loaded = *Program(fresh)->uniformManager;
    const UniformManager& linked = *p->uniformManager;
    ASSERT_EQ(loaded.uniforms.size(), linked.uniforms.size());
    EXPECT_EQ(loaded.GetUniformLocation("a"), a);
    EXPECT_EQ(loaded.GetUniformLocation("m"), linked.GetUniformLocation("m"));
    // The array comes back as four elements on consecutive locations.
    for (int32_t e = 0; e < 4; ++e) {
        const UniformRecord* r = Program(fresh)->uniformManager->Record(a + e);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->elementIndex, e);
        EXPECT_EQ(r->key, "a");
        EXPECT_EQ(r->firstSlot, linked.uniforms[a - linked.firstIndex + e].firstSlot);
        // A loaded program starts from the initial values (no
        // initializer: 0), not from those the saved one was given.
        float stored = -1;
        std::memcpy(&stored, &loaded.slots[r->firstSlot].current[0], 4);
        EXPECT_EQ(stored, 0.0f) << e;
    }
    EXPECT_EQ(loaded.stateIds, linked.stateIds);
    // Given the same values again, it saves the same bytes.
    SetUniform1f(Program(fresh), C(), a, values, 4);
    EXPECT_EQ(Save(fresh), first);
    ASSERT_TRUE(Load(program, first));
    SetUniform1f(Program(program), C(), a, values, 4);
    EXPECT_EQ(Save(program), first);
}

// The context's built-in records a program reads travel in section (2,8):
// checked against the loading context, added where missing, never replaced.
TEST_F(ProgramBinaryTest, BuiltinRecordsAreCheckedAgainstTheContext) {
    std::unique_ptr<UniformManager, void (*)(UniformManager*)> saving(
        CreateContextUniformManager(C()), DestroyContextUniformManager);
    ASSERT_NE(saving, nullptr);
    // The context's own manager comes back however the test ends.
    struct Restore {
        GLContext* context;
        void* manager;
        ~Restore() { context->uniformManager = manager; }
    } restore{C(), C()->uniformManager};
    C()->uniformManager = saving.get();
    tables_.contextUniforms = saving.get();
    maps_.stateUniforms["gl_ModelViewProjectionMatrix"] = 2;
    const uint32_t program = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER,
                        "#version 120\nattribute vec4 p;\n"
                        "void main() { gl_Position = gl_ModelViewProjectionMatrix * p; }\n"),
         CompiledShader(GL_FRAGMENT_SHADER,
                        "#version 120\nvoid main() { gl_FragColor = vec4(1.0); }\n")});
    Link(program);
    ASSERT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
    ASSERT_NE(saving->Record(2), nullptr);
    // One value slot per matrix row, and the vertex stage's default block.
    EXPECT_EQ(saving->Record(2)->rows, 4);
    EXPECT_EQ(saving->Record(2)->valueSlots, 4u);
    EXPECT_EQ(saving->Record(2)->stageUse[0], 1);
    EXPECT_EQ(saving->GetStageBlockSlot(0, -1), 0);
    EXPECT_EQ(saving->GetStageBlockSlot(4, -1), -1);
    EXPECT_EQ(Program(program)->uniformManager->stateIds, (std::set<int32_t>{2}));
    const std::vector<uint8_t> bytes = Save(program);
    bool hasBuiltins = false;
    for (int i = 0; i < bytes[28]; ++i) {
        hasBuiltins = hasBuiltins || (bytes[44 + 24 * i + 2] == 2 && bytes[44 + 24 * i + 4] == 8);
    }
    EXPECT_TRUE(hasBuiltins);
    const uint32_t same = NewProgram({});
    ASSERT_TRUE(Load(same, bytes)) << Program(same)->infoLog.text;
    EXPECT_EQ(Save(same), bytes);

    // A context that never compiled the built-in gets its record.
    std::unique_ptr<UniformManager, void (*)(UniformManager*)> fresh(
        CreateContextUniformManager(C()), DestroyContextUniformManager);
    C()->uniformManager = fresh.get();
    ASSERT_TRUE(Load(NewProgram({}), bytes));
    ASSERT_NE(fresh->Record(2), nullptr);
    EXPECT_EQ(fresh->Record(2)->key, "gl_ModelViewProjectionMatrix");
    EXPECT_NE(fresh->stateGroups & BuiltinUniformGroup(2), 0u);

    // A context whose number 2 is another record refuses the binary and
    // keeps its record.
    std::unique_ptr<UniformManager, void (*)(UniformManager*)> other(
        CreateContextUniformManager(C()), DestroyContextUniformManager);
    VariableDescriptor v4;
    v4.componentType = kTypeFloat;
    v4.vectorSize = 4;
    ASSERT_TRUE(other->AddUniform(0, "gl_Other", 2, v4, GL_FLOAT_VEC4));
    C()->uniformManager = other.get();
    const uint32_t refused = NewProgram({});
    EXPECT_FALSE(Load(refused, bytes));
    EXPECT_EQ(Program(refused)->infoLog.text.find("Invalid shader binary."), 0u)
        << Program(refused)->infoLog.text;
    EXPECT_EQ(other->Record(2)->key, "gl_Other");
    EXPECT_EQ(other->slots.size(), 1u);
}

TEST_F(ProgramBinaryTest, ABadBinaryIsRefusedWithItsMessage) {
    const uint32_t program = LinkedProgram();
    const std::vector<uint8_t> good = Save(program);
    ProgramObject* p = Program(program);
    // The buffer must have the exact length.
    std::vector<uint8_t> shortBuffer(good.size() - 1);
    EXPECT_FALSE(p->GetBinary(C(), shortBuffer.size(), nullptr, shortBuffer.data()));
    const struct {
        const char* what;
        size_t offset;  // byte flipped; SIZE_MAX: the length one short
        const char* message;
    } cases[] = {
        {"payload bit", 44 + 3 * 24 + 7, "Invalid shader binary.\n"},
        {"format word", 0, "Invalid shader binary.\n"},
        {"length one short", SIZE_MAX, "Truncated shader binary.\n"},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Load(program, good));
        std::vector<uint8_t> bytes = good;
        size_t length = bytes.size();
        if (c.offset == SIZE_MAX) {
            --length;
        } else {
            bytes[c.offset] ^= 1;
        }
        p->infoLog.text.clear();
        EXPECT_FALSE(p->LoadBinary(C(), 1, bytes.data(), length)) << c.what;
        EXPECT_EQ(p->linkStatus, 0) << c.what;
        EXPECT_EQ(p->infoLog.text, c.message) << c.what;
        for (ShaderSetObject* set : p->stageSets) EXPECT_EQ(set, nullptr) << c.what;
    }
    // Another format than 1 is refused as well.
    EXPECT_FALSE(p->LoadBinary(C(), 2, good.data(), good.size()));
}

TEST_F(ProgramBinaryTest, LiveFlagsStayAndTheReloadTestRelinks) {
    const uint32_t program = LinkedProgram();
    ProgramObject* p = Program(program);
    p->deleteStatus = 1;
    p->infoLog.withCategory = true;
    const std::vector<uint8_t> flagged = Save(program);
    const uint32_t fresh = NewProgram({});
    ASSERT_TRUE(Load(fresh, flagged));
    // Loading never marks a live program for deletion or changes its log's form.
    EXPECT_EQ(Program(fresh)->deleteStatus, 0);
    EXPECT_FALSE(Program(fresh)->infoLog.withCategory);
    p->deleteStatus = 0;

    const uint32_t generation = p->linkGeneration;
    SetBoolSetting(Setting::ZIV_testProgramBinary, true);
    Link(program);
    SetBoolSetting(Setting::ZIV_testProgramBinary, false);
    EXPECT_EQ(p->linkStatus, 1) << p->infoLog.text;
    EXPECT_EQ(p->linkGeneration, generation + 2);
}

TEST_F(ProgramObjectsTest, EachContextDrawsWithItsOwnInstances) {
    const uint32_t name = LinkedProgram();
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1);
    const CompileContext compile = StageCompile();
    CurrentProgramState* a = ctx_->CurrentState();
    ASSERT_TRUE(CurrentProgramManager::UseProgram(a, C(), p));
    EXPECT_EQ(CurrentProgramManager::SelectStageInstances(a, C(), compile, tables_), 2);
    // The linking context draws with the instance the link made.
    EXPECT_EQ(CurrentProgramManager::StageSlot(a, 0), p->stageSets[0]->instances[0]);
    EXPECT_EQ(CurrentProgramManager::StageSlot(a, 3), nullptr);
    EXPECT_EQ(CurrentProgramManager::SelectStageInstances(a, C(), compile, tables_), 0);

    // A second context sharing the programs compiles its own instances.
    auto second = SharingContext();
    GLContext* b = second->get();
    ASSERT_TRUE(CurrentProgramManager::UseProgram(second->CurrentState(), b, p));
    EXPECT_EQ(
        CurrentProgramManager::SelectStageInstances(second->CurrentState(), b, compile, tables_),
        2);
    for (int s : {0, 4}) {
        ASSERT_EQ(p->stageSets[s]->instances.size(), 2u) << p->infoLog.text;
        StageInstance* mine = CurrentProgramManager::StageSlot(second->CurrentState(), s);
        ASSERT_NE(mine, nullptr);
        EXPECT_EQ(mine->ownerContext, b);
        EXPECT_NE(mine, CurrentProgramManager::StageSlot(a, s));
        ASSERT_NE(mine->kernel, nullptr);
        EXPECT_NE(mine->kernel->container, nullptr);
    }
    EXPECT_EQ(p->references, 3);  // the namespace and two current-program slots

    // Its destruction drops its instances; the first context keeps drawing.
    second.reset();
    SetCurrentContext(C());
    for (int s : {0, 4}) {
        ASSERT_EQ(p->stageSets[s]->instances.size(), 1u);
        EXPECT_EQ(p->stageSets[s]->instances[0]->ownerContext, C());
        EXPECT_NE(p->stageSets[s]->lastInstanceContext, b);
    }
    EXPECT_EQ(p->references, 2);
    EXPECT_EQ(CurrentProgramManager::SelectStageInstances(a, C(), compile, tables_), 0);
}

TEST_F(ProgramObjectsTest, DeclaredBindingsGiveTheStartingUnits) {
    const uint32_t fs =
        CompiledShader(GL_FRAGMENT_SHADER,
                       "#version 420\nin vec4 v;\nlayout(binding = 3) uniform sampler2D s[2];\n"
                       "uniform sampler2D plain;\n"
                       "out vec4 c;\nvoid main() { c = texture(s[0], v.xy) + texture(s[1], v.xy) + "
                       "texture(plain, v.xy); }\n");
    const uint32_t name = NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex), fs});
    Link(name);
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
    UniformManager* m = p->uniformManager;
    auto unit = [&](const char* uniform) -> int64_t {
        const UniformRecord* r = m->Record(m->GetUniformLocation(uniform));
        return r != nullptr ? int64_t{m->slots[static_cast<size_t>(r->firstSlot)].current[0]} : -1;
    };
    // A uniform command after the link wins over the declared binding.
    const GLint five = 5;
    SetUniform1i(p, C(), m->GetUniformLocation("s[1]"), &five, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    p->Revalidate(C());
    EXPECT_EQ(p->blockBindingsPrepared, 1);
    struct Case {
        const char* uniform;
        int64_t unit;
    } cases[] = {{"s[0]", 3}, {"s[1]", 5}, {"plain", 0}};
    for (const Case& c : cases) EXPECT_EQ(unit(c.uniform), c.unit) << c.uniform;
}

// A sampler array of arrays is a uniform per innermost array ("s[1][0]"):
// a declared binding gives the elements consecutive units in the flattened
// order, and each element's sampler entry binds the texture unit the stage
// samples that element through.
TEST_F(ProgramObjectsTest, SamplerArraysOfArraysTakeConsecutiveUnits) {
    const uint32_t name = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex),
         CompiledShader(GL_FRAGMENT_SHADER,
                        "#version 430\nin vec4 v;\nlayout(binding = 3) uniform sampler2D s[2][2];\n"
                        "uniform int i;\nout vec4 o;\n"
                        "void main() { o = texture(s[i][i], v.xy) + texture(s[1][0], v.yx); }\n")});
    Link(name);
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
    p->Revalidate(C());
    UniformManager* m = p->uniformManager;
    StageInstance* fragment = p->stageSets[4]->instances.at(0);
    for (uint32_t a = 0; a < 2; ++a) {
        const std::string outer = "s[" + std::to_string(a) + "]";
        const GLint location = m->GetUniformLocation(outer + "[0]");
        ASSERT_GE(location, 0) << outer;
        for (uint32_t b = 0; b < 2; ++b) {
            const std::string element = outer + "[" + std::to_string(b) + "]";
            SCOPED_TRACE(element);
            EXPECT_EQ(m->GetUniformLocation(element), location + static_cast<GLint>(b));
            UniformRecord* r = m->Record(location + static_cast<int32_t>(b));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(m->slots[static_cast<size_t>(r->firstSlot)].current[0], 3 + 2 * a + b);
            r->boundStages[0] = {4, fragment};
            const SamplerEntry* entry =
                fragment->samplerEntries.At(static_cast<uint32_t>(r->baseIndex + r->elementIndex));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->bindingSlot, 2 * a + b);
        }
    }
    EXPECT_EQ(m->GetUniformLocation("s[0]"), m->GetUniformLocation("s[0][0]"));
    EXPECT_EQ(m->GetUniformLocation("s[2][0]"), -1);
}

// Sampler members of uniform structures are uniforms of their own ("s.t",
// "sa[1].t", "ma[1].t[0]"), each with its location and unit; each
// element's sampler entry binds the texture unit the stage samples that
// flattened instance through (s.t, sa[0..1].t, then ma's member arrays).
TEST_F(ProgramObjectsTest, SamplerMembersOfStructuresAreUniformsOfTheirOwn) {
    const uint32_t name = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex),
         CompiledShader(GL_FRAGMENT_SHADER,
                        "#version 400\nin vec4 v;\nstruct S { sampler2D t; vec2 o; };\n"
                        "struct M { sampler2D t[2]; };\nuniform S s;\nuniform S sa[2];\n"
                        "uniform M ma[2];\nout vec4 o;\n"
                        "void main() { o = texture(s.t, s.o) + texture(sa[1].t, sa[0].o) +"
                        " texture(sa[0].t, v.xy) + texture(ma[1].t[1], v.xy) +"
                        " texture(ma[0].t[0], v.yx); }\n")});
    Link(name);
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
    UniformManager* m = p->uniformManager;
    const char* names[] = {"s.t",        "sa[0].t",    "sa[1].t",   "ma[0].t[0]",
                           "ma[0].t[1]", "ma[1].t[0]", "ma[1].t[1]"};
    // glUniform1i on each sampler member picks its texture unit.
    for (GLint k = 0; k < 7; ++k) {
        const GLint unit = 10 + k;
        SetUniform1i(p, C(), m->GetUniformLocation(names[k]), &unit, 1);
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << names[k];
    }
    p->Revalidate(C());
    StageInstance* fragment = p->stageSets[4]->instances.at(0);
    std::set<GLint> locations;
    for (uint32_t k = 0; k < 7; ++k) {
        SCOPED_TRACE(names[k]);
        const GLint location = m->GetUniformLocation(names[k]);
        ASSERT_GE(location, 0);
        locations.insert(location);
        UniformRecord* r = m->Record(location);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(m->slots[static_cast<size_t>(r->firstSlot)].current[0], 10 + k);
        r->boundStages[0] = {4, fragment};
        const SamplerEntry* entry =
            fragment->samplerEntries.At(static_cast<uint32_t>(r->baseIndex + r->elementIndex));
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->bindingSlot, k);
    }
    EXPECT_EQ(locations.size(), 7u);
    EXPECT_EQ(m->GetUniformLocation("ma[1].t[1]"), m->GetUniformLocation("ma[1].t[0]") + 1);
    EXPECT_GE(m->GetUniformLocation("s.o"), 0);
    EXPECT_EQ(m->GetUniformLocation("sa[2].t"), -1);
}

// The elements of a uniform structure array of arrays are named by each
// dimension ("s[1][0].tex", not "s[2].tex"), also where the member is an
// array or an array of arrays itself and where the array of arrays is a
// member of a structure; every name has a location of its own.
TEST_F(ProgramObjectsTest, StructureArraysOfArraysNameEachDimension) {
    struct Case {
        const char* declarations;
        const char* body;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {"struct S { float a; sampler2D tex; };\nuniform S s[2][2];\n",
         "o = texture(s[n][m].tex, v.xy) + s[n][m].a;",
         {"s[0][0].tex", "s[0][1].tex", "s[1][0].tex", "s[1][1].tex", "s[1][0].a", "s[0][1].a"}},
        {"struct S { sampler2D tex[2]; };\nuniform S s[2][2];\n",
         "o = texture(s[n][1].tex[m], v.xy);",
         {"s[0][0].tex[0]", "s[0][1].tex[0]", "s[0][1].tex[1]", "s[1][1].tex[1]"}},
        {"struct S { sampler2D tex[2][2]; };\nuniform S i[2][2];\n",
         "o = texture(i[1][1].tex[1][1], v.xy) + texture(i[n][0].tex[m][1], v.xy);",
         {"i[0][0].tex[0][0]", "i[1][1].tex[1][1]", "i[1][0].tex[0][1]", "i[0][1].tex[1]"}},
        {"struct I { sampler2D tex; sampler2D tex2; };\n"
         "struct S { I si[2][2]; sampler2D tex[2][3]; };\nuniform S s;\n",
         "o = texture(s.si[n][m].tex, v.xy) + texture(s.si[m][n].tex2, v.xy) + "
         "texture(s.tex[n][m], v.xy);",
         {"s.si[0][0].tex", "s.si[1][0].tex", "s.si[1][1].tex2", "s.tex[1][2]", "s.tex[0][1]"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declarations);
        const std::string source = std::string("#version 430\nin vec4 v;\n") + c.declarations +
                                   "uniform int n, m;\nout vec4 o;\nvoid main() { " + c.body +
                                   " }\n";
        const uint32_t name = NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex),
                                          CompiledShader(GL_FRAGMENT_SHADER, source.c_str())});
        Link(name);
        ProgramObject* p = Program(name);
        ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
        std::set<GLint> locations;
        for (const char* uniform : c.names) {
            const GLint location = UniformLocationOf(*p->uniformManager, uniform);
            EXPECT_GE(location, 0) << uniform;
            locations.insert(location);
        }
        EXPECT_EQ(locations.size(), c.names.size());
    }
}

// Image members likewise: each flattened instance is a uniform with its
// own image slot of the stage, in the order the stage addresses them.
TEST_F(ProgramObjectsTest, ImageMembersOfStructuresTakeTheirOwnSlots) {
    const uint32_t name = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex),
         CompiledShader(GL_FRAGMENT_SHADER,
                        "#version 430\nstruct S { layout(rgba8) readonly image2D im; vec2 o; };\n"
                        "uniform S s;\nuniform S sa[2];\n"
                        "layout(rgba8) readonly uniform image2D other;\nout vec4 o;\n"
                        "void main() { o = imageLoad(s.im, ivec2(0)) + imageLoad(sa[1].im,"
                        " ivec2(0)) + imageLoad(sa[0].im, ivec2(1)) + imageLoad(other,"
                        " ivec2(0)); }\n")});
    Link(name);
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
    UniformManager* m = p->uniformManager;
    const char* names[] = {"s.im", "sa[0].im", "sa[1].im", "other"};
    for (int32_t k = 0; k < 4; ++k) {
        SCOPED_TRACE(names[k]);
        const GLint location = m->GetUniformLocation(names[k]);
        ASSERT_GE(location, 0);
        int32_t slot = -2;
        for (const SamplerBindingEntry& e : m->imageSlots)
            if (e.record == location) slot = e.stages[4].slot;
        EXPECT_EQ(slot, k);
    }
}

TEST_F(ProgramObjectsTest, ValidationFindsSamplersOfDifferentTypesOnOneUnit) {
    const uint32_t name = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex),
         CompiledShader(GL_FRAGMENT_SHADER,
                        "#version 330\nin vec4 v;\nuniform sampler2D a;\nuniform sampler3D b;\n"
                        "uniform sampler2DShadow c;\nuniform sampler2D d;\nout vec4 o;\n"
                        "void main() { o = texture(a, v.xy) + texture(b, v.xyz) + "
                        "vec4(texture(c, v.xyz)) + texture(d, v.xy); }\n")});
    ProgramObject* p = Program(name);
    // Unlinked: the log is cleared and the status false.
    p->infoLog.text = "old";
    EXPECT_FALSE(p->ValidateForGL(C()));
    EXPECT_EQ(p->validateStatus, 0);
    EXPECT_EQ(p->infoLog.text, "");
    Link(name);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
    UniformManager* m = p->uniformManager;
    auto setUnit = [&](const char* uniform, GLint unit) {
        SetUniform1i(p, C(), m->GetUniformLocation(uniform), &unit, 1);
        ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR)) << uniform;
    };
    const std::string error =
        "Validation Error: Samplers of different types point to the same texture unit\n";
    struct Case {
        GLint a, b, c, d;
        std::string log;
    } cases[] = {
        {0, 1, 2, 0, ""},     // two sampler2D on one unit are fine
        {0, 0, 2, 3, error},  // 2D and 3D
        {0, 1, 0, 3, error},  // same kind, different types
        {0, 0, 0, 3, error + error},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.log);
        setUnit("a", c.a);
        setUnit("b", c.b);
        setUnit("c", c.c);
        setUnit("d", c.d);
        p->ValidateForGL(C());
        EXPECT_EQ(p->validateStatus, c.log.empty() ? 1 : 0);
        EXPECT_EQ(p->infoLog.text, c.log);
    }
    EXPECT_EQ(p->unitTargetKind[0], 1);
    EXPECT_EQ(p->unitSamplerType[0], GL_SAMPLER_2D_SHADOW);
    EXPECT_EQ(p->unitTargetKind[3], 1);
    EXPECT_EQ(p->unitTargetKind[1], -1);

    SetIntSetting(Setting::ZIV_glslProgramValidationLevel, 1);
    p->ValidateForGL(C());
    SetIntSetting(Setting::ZIV_glslProgramValidationLevel, 0);
    EXPECT_EQ(p->validateStatus, 1);
    EXPECT_EQ(p->infoLog.text,
              "Validation Warning: Samplers of different types point to the same texture unit\n"
              "Validation Warning: Samplers of different types point to the same texture unit\n");

    // Before a draw the conflict fails with GL_INVALID_OPERATION.
    EXPECT_FALSE(p->ValidateProgram(C(), false));
    EXPECT_EQ(p->samplerError, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    setUnit("b", 1);
    setUnit("c", 2);
    EXPECT_TRUE(p->ValidateProgram(C(), false));
    EXPECT_EQ(p->samplerError, 0);

    // Current, the program is checked before each draw while its uniforms
    // changed or the last check failed; a conflict skips the draw.
    CurrentProgramState* state = ctx_->CurrentState();
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, C(), p));
    setUnit("b", 0);
    for (int draw = 0; draw < 2; ++draw) {
        EXPECT_FALSE(ValidateProgramStagesForDraw(C())) << draw;
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION)) << draw;
    }
    SetBoolSetting(Setting::ZIV_noErrOnSamplersErr, true);
    EXPECT_FALSE(ValidateProgramStagesForDraw(C()));
    SetBoolSetting(Setting::ZIV_noErrOnSamplersErr, false);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    setUnit("b", 1);
    EXPECT_TRUE(ValidateProgramStagesForDraw(C()));
    EXPECT_EQ(p->uniformsChanged, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    CurrentProgramManager::UseProgram(state, C(), nullptr);
}

TEST_F(ProgramObjectsTest, FixedFunctionTexturingMustAgreeWithTheSamplers) {
    // No fragment stage: fixed-function texturing samples the units too.
    const uint32_t name =
        NewProgram({CompiledShader(GL_VERTEX_SHADER,
                                   "#version 330\nin vec4 p;\nuniform sampler2D s;\n"
                                   "void main() { gl_Position = textureLod(s, p.xy, 0.0); }\n")});
    Link(name);
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text << p->verboseLog.text;
    EnableState& enables = C()->glState.enables;
    const std::string conflict =
        "Validation Error: A sampler points to a texture unit used by fixed function with an "
        "incompatible target.\n";
    struct Case {
        const char* what;
        uint8_t any;
        int32_t targets[2];  // selected target kinds of units 0 and 1
        int32_t status;
        int32_t kinds[2];  // unitTargetKind of units 0 and 1 afterwards
    } cases[] = {
        {"no fixed-function texturing", 0, {-1, -1}, 1, {1, -1}},
        {"2D on the sampler's unit", 1, {1, -1}, 1, {1, -1}},
        {"3D on the sampler's unit", 1, {3, -1}, 0, {3, -1}},
        {"texturing on another unit only", 1, {-1, 4}, 1, {1, 4}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        enables.anyTextureEnabled = c.any;
        enables.unitSelectedTarget[0] = c.targets[0];
        enables.unitSelectedTarget[1] = c.targets[1];
        p->ValidateForGL(C());
        EXPECT_EQ(p->validateStatus, c.status);
        EXPECT_EQ(p->infoLog.text, c.status != 0 ? "" : conflict);
        EXPECT_EQ(p->unitTargetKind[0], c.kinds[0]);
        EXPECT_EQ(p->unitTargetKind[1], c.kinds[1]);
        // Before a draw a conflict fails it.
        EXPECT_EQ(p->ValidateProgram(C(), false), c.status != 0);
        EXPECT_EQ(Error(), static_cast<GLenum>(c.status != 0 ? GL_NO_ERROR : GL_INVALID_OPERATION));
    }
    enables.anyTextureEnabled = 0;
    enables.unitSelectedTarget[0] = enables.unitSelectedTarget[1] = -1;
}

TEST_F(ProgramObjectsTest, SamplerUnitsReachTheBindingEntries) {
    const uint32_t name = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex),
         CompiledShader(GL_FRAGMENT_SHADER,
                        "#version 330\nin vec4 v;\nuniform sampler2D s[2];\nout vec4 o;\n"
                        "void main() { o = texture(s[0], v.xy) + texture(s[1], v.yx); }\n")});
    Link(name);
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text;
    UniformManager* m = p->uniformManager;
    const GLint location = m->GetUniformLocation("s[0]");
    ASSERT_GE(location, 0);
    // The link gave the fragment instance a sampler entry of the 2D target
    // for each element.
    StageInstance* fragment = p->stageSets[4]->instances.at(0);
    std::vector<SamplerEntry*> entries;
    for (int32_t e = 0; e < 2; ++e) {
        UniformRecord* r = m->Record(location + e);
        ASSERT_NE(r, nullptr);
        r->boundStages[0] = {4, fragment};
        SamplerEntry* entry =
            fragment->samplerEntries.At(static_cast<uint32_t>(r->baseIndex + r->elementIndex));
        ASSERT_NE(entry, nullptr) << e;
        EXPECT_EQ(entry->target, 1u);
        entries.push_back(entry);
    }
    // Unit 3 holds a 2D texture with a swizzle.
    std::vector<TextureBindingSlot> slots(kTextureBindingUnits * kTextureTargetCount);
    TextureObject swizzled{};
    const int32_t swizzle[4] = {GL_GREEN, GL_RED, GL_BLUE, GL_ALPHA};
    std::copy(std::begin(swizzle), std::end(swizzle), swizzled.swizzle);
    slots[3 * kTextureTargetCount + 1].texture = &swizzled;
    C()->textureBindings.slots = slots.data();

    CurrentProgramState* state = ctx_->CurrentState();
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, C(), p));
    struct Case {
        const char* what;
        GLint units[2];
        bool active;
        uint64_t bits;
    } cases[] = {
        {"two units, active", {2, 5}, true, kUniformSamplerUnitBits},
        {"the same again", {2, 5}, true, 0},
        {"to a swizzled texture",
         {3, 5},
         true,
         kUniformSamplerUnitBits | kUniformSamplerSwizzleBits},
        {"not the active program", {6, 7}, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.active) CurrentProgramManager::UseProgram(state, C(), nullptr);
        C()->stateWord = 0;
        if (c.active) {
            SetUniform1i(p, C(), location, c.units, 2);
        } else {
            SetProgramUniform1i(p, C(), location, c.units, 2);
        }
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(C()->stateWord & (kUniformSamplerUnitBits | kUniformSamplerSwizzleBits), c.bits);
        EXPECT_EQ(entries[0]->unit, static_cast<uint32_t>(c.units[0]));
        EXPECT_EQ(entries[1]->unit, static_cast<uint32_t>(c.units[1]));
    }
    // Setting element 1 alone still refreshes the entries to the array's end.
    entries[1]->unit = 40;
    const GLint seven = 7;
    SetProgramUniform1i(p, C(), location + 1, &seven, 1);
    EXPECT_EQ(entries[1]->unit, 7u);
    EXPECT_EQ(p->uniformsChanged, 1);

    C()->textureBindings.slots = nullptr;
}

TEST_F(ProgramObjectsTest, UniformSettersStoreAndNameTheMismatch) {
    const uint32_t vs = CompiledShader(GL_VERTEX_SHADER, kVertex);
    const uint32_t fs = CompiledShader(
        GL_FRAGMENT_SHADER,
        "#version 330\nin vec4 v;\nuniform float u;\nuniform mat2x3 m;\nout vec4 c;\n"
        "void main() { c = v * u + vec4(m * v.xy, 1.0); }\n");
    const uint32_t name = NewProgram({vs, fs});
    Link(name);
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text;
    int32_t location = -1;
    for (size_t i = 0; i < p->uniformManager->uniforms.size(); ++i) {
        if (p->uniformManager->uniforms[i].key == "u") {
            location = p->uniformManager->firstIndex + static_cast<int32_t>(i);
        }
    }
    ASSERT_GE(location, 0);
    const GLfloat half = 0.5f;
    SetUniform1f(p, C(), location, &half, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    const UniformRecord* record = p->uniformManager->Record(location);
    EXPECT_EQ(record->locked, 1);
    float stored = 0;
    std::memcpy(&stored, &p->uniformManager->slots[record->firstSlot].current[0], 4);
    EXPECT_EQ(stored, 0.5f);

    ctx_->DrainMessages();
    const GLint one = 1;
    SetProgramUniform1i(p, C(), location, &one, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    const std::string expected =
        "GL error GL_INVALID_OPERATION: mismatched type setting uniform \"u\" "
        "in program " +
        std::to_string(name) + ", \"\" using shaders, " + std::to_string(vs) + ", \"\", " +
        std::to_string(fs) + ", \"\"";
    EXPECT_EQ(ctx_->DrainMessages(), std::vector<std::string>{expected});
    // Without debug output the error alone.
    C()->debugOutput.enabled = 0;
    SetUniform1i(p, C(), location, &one, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));

    // A matrix setter of another shape is refused.
    int32_t matrix = -1;
    for (size_t i = 0; i < p->uniformManager->uniforms.size(); ++i) {
        if (p->uniformManager->uniforms[i].key == "m") {
            matrix = p->uniformManager->firstIndex + static_cast<int32_t>(i);
        }
    }
    ASSERT_GE(matrix, 0);
    const GLfloat values[6] = {1, 2, 3, 4, 5, 6};
    SetUniformMatrix3f(p, C(), matrix, 2, 1, GL_FALSE, values);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(p->uniformManager->Record(matrix)->rows, 3);
    EXPECT_EQ(p->uniformManager->Record(matrix)->columns, 2);
}

TEST_F(ProgramObjectsTest, ProgramParameterQueries) {
    const uint32_t unlinked = NewProgram({});
    EXPECT_EQ(Param(unlinked, GL_PROGRAM_BINARY_LENGTH), 0);
    const uint32_t name = LinkedProgram();
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1);
    const struct {
        GLenum pname;
        GLint value;  // -7: nothing written
        GLenum error;
    } cases[] = {
        {GL_LINK_STATUS, GL_TRUE, GL_NO_ERROR},
        {GL_VALIDATE_STATUS, GL_FALSE, GL_NO_ERROR},
        {GL_DELETE_STATUS, GL_FALSE, GL_NO_ERROR},
        {GL_INFO_LOG_LENGTH, 1, GL_NO_ERROR},
        {GL_ATTACHED_SHADERS, 2, GL_NO_ERROR},
        {GL_OBJECT_TYPE_ARB, GL_PROGRAM_OBJECT_ARB, GL_NO_ERROR},
        {GL_PROGRAM_BINARY_LENGTH, static_cast<GLint>(p->GetBinaryLength(C())), GL_NO_ERROR},
        {GL_ACTIVE_ATTRIBUTES, 1, GL_NO_ERROR},
        {GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, 2, GL_NO_ERROR},  // "p" and its terminator
        {GL_ACTIVE_UNIFORMS, 0, GL_NO_ERROR},
        {GL_GEOMETRY_VERTICES_OUT, -7, GL_INVALID_OPERATION},
        {0x8DDA, -7, GL_INVALID_OPERATION},
        {GL_TESS_GEN_VERTEX_ORDER, GL_CCW, GL_INVALID_OPERATION},
        {GL_TESS_GEN_MODE, GL_QUADS, GL_INVALID_OPERATION},
        {GL_TESS_CONTROL_OUTPUT_VERTICES, 0, GL_INVALID_OPERATION},
        {GL_COMPILE_STATUS, -7, GL_INVALID_ENUM},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Param(name, c.pname), c.value) << std::hex << c.pname;
        EXPECT_EQ(Error(), c.error) << std::hex << c.pname;
        GLfloat f = -7.0f;
        p->GetParameterfv(C(), c.pname, &f);
        EXPECT_EQ(f, static_cast<GLfloat>(c.value)) << std::hex << c.pname;
        EXPECT_EQ(Error(), c.error) << std::hex << c.pname;
    }
    GLint size[3] = {5, 5, 5};
    p->GetParameteriv(C(), GL_COMPUTE_WORK_GROUP_SIZE, size);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(size[0] + size[1] + size[2], 0);
}

TEST_F(ProgramObjectsTest, RevalidationResolvesThePositionPairOnce) {
    const int32_t bbox = GetIntSetting(Setting::ZIV_bboxOptEnable);
    SetIntSetting(Setting::ZIV_bboxOptEnable, 1);
    const uint32_t name =
        NewProgram({CompiledShader(GL_VERTEX_SHADER,
                                   "#version 330\nin vec3 pos;\nuniform mat4 mvp;\nvoid main() {\n"
                                   "  vec3 p = pos;\n  gl_Position = mvp * vec4(p, 1.0);\n}\n"),
                    CompiledShader(GL_FRAGMENT_SHADER,
                                   "#version 330\nout vec4 c;\nvoid main() { c = vec4(1.0); }\n")});
    Link(name);
    SetIntSetting(Setting::ZIV_bboxOptEnable, bbox);
    ProgramObject* p = Program(name);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text;
    ASSERT_EQ(p->stageSets[0]->ir->positionTransformFound, 1);
    EXPECT_EQ(p->blockBindingsPrepared, 0);
    p->Revalidate(C());
    EXPECT_EQ(p->blockBindingsPrepared, 1);
    const int32_t matrix = p->uniformManager->GetUniformLocation("mvp");
    ASSERT_GE(matrix, 0);
    EXPECT_EQ(p->uniformManager->positionMatrixSlot, p->uniformManager->Record(matrix)->firstSlot);
    EXPECT_EQ(p->stageSets[0]->positionAttributeLocation,
              p->stageSets[0]->activeAttributes.GetLocation("pos"));
    EXPECT_GE(p->stageSets[0]->positionAttributeLocation, 0);
    // Prepared: a second call changes nothing, a save prepares again.
    p->uniformManager->positionMatrixSlot = 77;
    p->Revalidate(C());
    EXPECT_EQ(p->uniformManager->positionMatrixSlot, 77);
    std::vector<uint8_t> bytes(p->GetBinaryLength(C()));
    ASSERT_TRUE(p->GetBinary(C(), bytes.size(), nullptr, bytes.data()));
    EXPECT_EQ(p->blockBindingsPrepared, 0);
}

TEST_F(ProgramObjectsTest, ReselectedStagesTakeEveryUniformAgain) {
    ProgramObject* p = Program(LinkedProgram());
    StageInstance* vertex = p->stageSets[0]->instances.at(0);
    StageInstance* fragment = p->stageSets[4]->instances.at(0);
    EXPECT_EQ(vertex->recordsBound, 0);  // a new link binds at the first draw
    // As after a draw: nothing flagged keeps the bindings.
    vertex->recordsBound = fragment->recordsBound = 1;
    p->Revalidate(C());
    EXPECT_EQ(vertex->recordsBound, 1);
    // A stage flagged for reselection: every instance binds and pushes again.
    p->stageSets[4]->reselectPending = 1;
    p->stageReselectPending = 1;
    p->Revalidate(C());
    EXPECT_EQ(vertex->recordsBound, 0);
    EXPECT_EQ(fragment->recordsBound, 0);
    EXPECT_EQ(p->stageSets[4]->reselectPending, 0);
    EXPECT_EQ(p->stageReselectPending, 0);
}

TEST_F(ProgramObjectsTest, UsingAProgramChoosesItsL3Layout) {
    ProgramObject* p = Program(LinkedProgram());
    const uint32_t imaging = NewProgram(
        {CompiledShader(GL_VERTEX_SHADER, kVertex),
         CompiledShader(GL_FRAGMENT_SHADER,
                        "#version 420\nin vec4 v;\nlayout(rgba8) uniform readonly image2D img;\n"
                        "out vec4 o;\nvoid main() { o = imageLoad(img, ivec2(v.xy)); }\n")});
    Link(imaging);
    ProgramObject* images = Program(imaging);
    ASSERT_EQ(images->linkStatus, 1) << images->infoLog.text;
    ASSERT_FALSE(images->uniformManager->imageSlots.empty());
    HwStateShadow shadow{};
    shadow.l3ConfigIndex = -5;
    C()->device.hw.shadow = &shadow;
    const L3ConfigChoice chosen = ChosenL3Configs();
    ChosenL3Configs() = {3, 7, 9};
    CurrentProgramState* state = ctx_->CurrentState();
    // The first program with graphics stages makes their groups active,
    // which marks them; after that only a program's bindings mark them.
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, C(), Program(LinkedProgram())));
    C()->stateWord = 0;
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, C(), p));
    CurrentProgramManager::UpdateL3Config(state, C());
    EXPECT_EQ(shadow.l3ConfigIndex, 3);
    EXPECT_EQ(C()->stateWord & kProgramSamplerBindingBits, 0u);
    // Storage blocks, atomic counters and image uniforms go through the
    // data port.
    struct Case {
        uint8_t blocks;
        bool counters, images;
        int32_t index;
    } cases[] = {
        {0, false, false, 3}, {1, false, false, 7}, {0, true, false, 7}, {0, false, true, 7}};
    UniformManager* m = p->uniformManager;
    for (const Case& c : cases) {
        p->bufferBlockTable.inUse = c.blocks;
        m->atomicCounterBuffers.clear();
        if (c.counters) m->atomicCounterBuffers[0] = 0;
        m->imageSlots.clear();
        if (c.images) m->imageSlots.emplace_back();
        CurrentProgramManager::UpdateL3Config(state, C());
        EXPECT_EQ(shadow.l3ConfigIndex, c.index) << int(c.blocks) << c.counters << c.images;
    }
    m->atomicCounterBuffers.clear();
    m->imageSlots.clear();
    p->bufferBlockTable.inUse = 0;
    // So do the images of a program, whose slots the next draw binds.
    C()->stateWord = 0;
    shadow.l3ConfigIndex = -5;
    ASSERT_TRUE(CurrentProgramManager::UseProgram(state, C(), images));
    EXPECT_EQ(shadow.l3ConfigIndex, 7);
    EXPECT_EQ(C()->stateWord & kProgramSamplerBindingBits, kProgramSamplerBindingBits);
    C()->device.hw.shadow = nullptr;
    ChosenL3Configs() = chosen;
}

TEST_F(ProgramObjectsTest, ProgramParameterSetting) {
    ProgramObject* p = Program(NewProgram({}));
    struct Case {
        GLenum pname;
        int32_t value;
        GLenum error;
    };
    const Case cases[] = {
        // 0 is taken (a link of it fails), as the geometry extension has it.
        {GL_GEOMETRY_VERTICES_OUT_ARB, 0, GL_NO_ERROR},
        {GL_GEOMETRY_VERTICES_OUT_ARB, -1, GL_INVALID_VALUE},
        {GL_GEOMETRY_VERTICES_OUT, 257, GL_INVALID_VALUE},
        {GL_GEOMETRY_VERTICES_OUT, 256, GL_NO_ERROR},
        {GL_GEOMETRY_SHADER_INVOCATIONS, 32, GL_NO_ERROR},
        {GL_GEOMETRY_SHADER_INVOCATIONS, 33, GL_INVALID_VALUE},
        {GL_GEOMETRY_INPUT_TYPE, GL_TRIANGLE_STRIP, GL_INVALID_VALUE},
        {GL_GEOMETRY_INPUT_TYPE_ARB, GL_LINES_ADJACENCY, GL_NO_ERROR},
        {GL_GEOMETRY_OUTPUT_TYPE, GL_LINES, GL_INVALID_VALUE},
        {GL_GEOMETRY_OUTPUT_TYPE, GL_LINE_STRIP, GL_NO_ERROR},
        {GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 2, GL_INVALID_VALUE},
        {GL_PROGRAM_BINARY_RETRIEVABLE_HINT, 1, GL_NO_ERROR},
        {GL_PROGRAM_SEPARABLE, -1, GL_INVALID_VALUE},
        {GL_PROGRAM_SEPARABLE, 1, GL_NO_ERROR},
        {GL_LINK_STATUS, 1, GL_INVALID_ENUM},
    };
    C()->extensionEnables[148] = 1;  // GL_ARB_separate_shader_objects
    for (const Case& c : cases) {
        p->SetParameter(C(), c.pname, c.value);
        EXPECT_EQ(Error(), c.error) << std::hex << c.pname << " " << std::dec << c.value;
    }
    EXPECT_EQ(p->geometryVerticesOut, 256);
    EXPECT_EQ(p->geometryInvocations, 32);
    EXPECT_EQ(p->geometryInputType, GL_LINES_ADJACENCY);
    EXPECT_EQ(p->geometryOutputType, GL_LINE_STRIP);
    EXPECT_EQ(p->binaryRetrievableHint, 1);
    EXPECT_EQ(p->separable, 1);
    // Without either separate-shader-objects extension the flag is no
    // parameter at all.
    C()->extensionEnables[148] = 0;
    C()->extensionEnables[223] = 0;
    p->SetParameter(C(), GL_PROGRAM_SEPARABLE, 0);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_ENUM));
    EXPECT_EQ(p->separable, 1);
}

TEST_F(ProgramObjectsTest, AttributeAnswersNeedAVertexStage) {
    ProgramObject* linked = Program(LinkedProgram());
    EXPECT_EQ(linked->GetAttribLocation(C(), "p"),
              linked->stageSets[0]->activeAttributes.GetLocation("p"));
    EXPECT_GE(linked->GetAttribLocation(C(), "p"), 0);
    EXPECT_EQ(linked->GetAttribLocation(C(), "nothing"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    char name[8] = {};
    int32_t length = 0, size = 0;
    uint32_t type = 0;
    linked->GetActiveAttribute(C(), 0, sizeof name, &length, &size, &type, name);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_STREQ(name, "p");
    EXPECT_EQ(type, static_cast<uint32_t>(GL_FLOAT_VEC4));
    linked->GetActiveAttribute(C(), 5, sizeof name, &length, &size, &type, name);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    ProgramObject* unlinked = Program(NewProgram({}));
    EXPECT_EQ(unlinked->GetAttribLocation(C(), "p"), -1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    unlinked->GetActiveAttribute(C(), 0, sizeof name, &length, &size, &type, name);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));
}

TEST_F(ProgramObjectsTest, BuiltinStateSettersStoreOnlyWhatTheCurrentProgramReads) {
    ProgramObject* p = Program(LinkedProgram());
    // The context-level records of the size uniforms of units 3 and 4.
    UniformManager builtins;
    builtins.owner = C();
    builtins.firstIndex = 399;
    for (const char* name : {":TI_SF3", ":TI_SF4"}) {
        UniformRecord r;
        r.key = name;
        r.componentType = kTypeFloat;
        r.columns = 3;
        r.firstSlot = static_cast<int32_t>(builtins.slots.size());
        UniformStorageSlot slot;
        slot.kind = 0;
        slot.current[3] = 0xABCD;
        builtins.slots.push_back(slot);
        builtins.uniforms.push_back(r);
    }
    const GLfloat size[4] = {64, 32, 1, 9};
    auto stored = [&](int32_t slot, int32_t component) {
        float value = 0;
        std::memcpy(&value, &builtins.slots[slot].current[component], 4);
        return value;
    };
    // No current program: nothing is stored and nothing recorded.
    SetBuiltinUniform3f(&builtins, 399, 0, size, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(stored(0, 0), 0.0f);

    ASSERT_TRUE(CurrentProgramManager::UseProgram(ctx_->CurrentState(), C(), p));
    p->uniformManager->stateIds = {399};
    SetBuiltinUniform3f(&builtins, 399, 0, size, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(stored(0, 0), 64.0f);
    EXPECT_EQ(stored(0, 2), 1.0f);
    EXPECT_EQ(builtins.slots[0].current[3], 0xABCDu);
    // Unit 4's uniform is not read by the program: left alone, no error.
    SetBuiltinUniform3f(&builtins, 400, 0, size, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(stored(1, 0), 0.0f);

    ctx_->DrainMessages();
    SetBuiltinUniform4f(&builtins, 399, 0, size, 1);  // three components declared
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    for (const std::string& message : ctx_->DrainMessages()) {
        EXPECT_EQ(message.find("mismatched"), std::string::npos) << message;
    }
    const GLint ints[4] = {1, 2, 3, 4};
    SetBuiltinUniform3i(&builtins, 399, 0, ints, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    const std::vector<std::string> messages = ctx_->DrainMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("mismatched type setting uniform \":TI_SF3\" in program " +
                               std::to_string(p->name)),
              std::string::npos)
        << messages[0];
    // Past the context-level location table.
    SetBuiltinUniform3f(&builtins, 399, 2, size, 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    EXPECT_EQ(stored(0, 0), 64.0f);
}

}  // namespace

// A uniform block array's members are resources named after the block
// without the element, in the first element's block; each element's block
// names them as its active variables.
TEST_F(ProgramObjectsTest, BlockArrayMembersAreOneResourceEach) {
    const uint32_t program =
        NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex),
                    CompiledShader(GL_FRAGMENT_SHADER,
                                   "#version 430\n"
                                   "layout(std140) uniform U { vec4 f; vec4 g; vec4 h[2]; } w[2];\n"
                                   "in vec4 v;\nout vec4 c;\n"
                                   "void main() { c = v + w[1].f + w[0].g + w[1].h[1]; }\n")});
    Link(program);
    ProgramObject* p = Program(program);
    ASSERT_EQ(p->linkStatus, 1) << p->infoLog.text;
    const struct {
        const char* query;
        const char* name;  // the resource's name; null: none
    } cases[] = {
        {"U.f", "U.f"},       {"U.g", "U.g"},      {"U.h", "U.h[0]"},
        {"U.h[0]", "U.h[0]"}, {"U.x", nullptr},    {"w.g", nullptr},
        {"U[0].g", nullptr},  {"U[1].g", nullptr}, {"U[1].h[0]", nullptr},
    };
    std::set<int32_t> members;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        const int32_t index = p->GetResourceIndex(C(), GL_UNIFORM, c.query);
        if (c.name == nullptr) {
            EXPECT_EQ(index, -1);
            continue;
        }
        ASSERT_GE(index, 0);
        char name[32] = {};
        int32_t length = 0;
        ASSERT_EQ(p->GetResourceName(C(), GL_UNIFORM, static_cast<uint32_t>(index), sizeof(name),
                                     &length, name),
                  0u);
        EXPECT_STREQ(name, c.name);
        const GLenum blockIndex = GL_BLOCK_INDEX;
        int32_t block = -2;
        ASSERT_EQ(p->GetResourceProperties(C(), GL_UNIFORM, static_cast<uint32_t>(index), 1,
                                           &blockIndex, 1, nullptr, &block),
                  0u);
        EXPECT_EQ(block, p->GetResourceIndex(C(), GL_UNIFORM_BLOCK, "U[0]"));
        members.insert(index);
    }
    EXPECT_EQ(members.size(), 3u);
    for (const char* element : {"U[0]", "U[1]"}) {
        SCOPED_TRACE(element);
        const int32_t block = p->GetResourceIndex(C(), GL_UNIFORM_BLOCK, element);
        ASSERT_GE(block, 0);
        const GLenum props[] = {GL_NUM_ACTIVE_VARIABLES, GL_ACTIVE_VARIABLES};
        int32_t count = -1;
        ASSERT_EQ(p->GetResourceProperties(C(), GL_UNIFORM_BLOCK, static_cast<uint32_t>(block), 1,
                                           &props[0], 1, nullptr, &count),
                  0u);
        ASSERT_EQ(count, 3);
        int32_t variables[3] = {-1, -1, -1};
        int32_t length = 0;
        ASSERT_EQ(p->GetResourceProperties(C(), GL_UNIFORM_BLOCK, static_cast<uint32_t>(block), 1,
                                           &props[1], 3, &length, variables),
                  0u);
        EXPECT_EQ(length, 3);
        EXPECT_EQ(std::set<int32_t>(variables, variables + 3), members);
    }
    EXPECT_EQ(Error(), 0u);
}
