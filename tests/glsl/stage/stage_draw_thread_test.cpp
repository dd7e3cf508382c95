// Two contexts on two threads drawing with one shared program on a
// simulated device: each draws with its own stage instances, whose uniform
// records follow the drawing context, while the other draws too.
#include <GL/gl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <utility>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "OpenGL/source/core/glsl/program_context_records.h"
#include "OpenGL/source/core/glsl/stage/stage_instance.h"
#include "OpenGL/source/core/glsl/uniform_setters.h"
#include "dri/gl_context.h"
#include "gl/core/driver_lock.h"
#include "gl/core/gl_error.h"
#include "gl/core/program_namespace.h"
#include "gl/core/sync_objects.h"
#include "gl/draw/draw_entry.h"
#include "tests/glsl/glsl_test_support.h"
#include "tests/hw/hw_fixture.h"

namespace {

const char kTintVertex[] =
    "#version 330\nin vec4 p;\nuniform vec4 tint;\nout vec4 v;\n"
    "void main() { v = p * tint; gl_Position = p; }\n";
const char kFragment[] = "#version 330\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n";

class StageDrawThreadTest : public HwTest {
  protected:
    void TearDown() override {
        if (compiler_.isSetUp) GlslCompiler::TearDown(&compiler_, &session_->host);
        GlslCompiler::DestroyMembers(&compiler_);
        session_.reset();
        HwTest::TearDown();
    }
    static CurrentProgramState* State(GLContext* context) {
        return static_cast<CurrentProgramState*>(context->currentProgramState);
    }
    uint32_t Shader(GLenum type, const char* source) {
        const uint32_t name = ProgramNamespace::CreateShader(context_, type);
        ShaderSourceWithContext(context_, name, 1, &source, nullptr);
        std::swap(context_->glslCompiler, compiler_);
        CompileShaderWithContext(context_, &session_->host, name);
        std::swap(context_->glslCompiler, compiler_);
        return name;
    }
    ProgramObject* LinkedProgram() {
        const uint32_t name = ProgramNamespace::CreateProgram(context_, GL_PROGRAM_OBJECT_ARB);
        ProgramNamespace::AttachShader(context_, name, Shader(GL_VERTEX_SHADER, kTintVertex));
        ProgramNamespace::AttachShader(context_, name, Shader(GL_FRAGMENT_SHADER, kFragment));
        auto* program = static_cast<ProgramObject*>(ProgramNamespace::Lookup(context_, name));
        std::swap(context_->glslCompiler, compiler_);
        LinkProgramWithContext(context_, &session_->host, tables_, program);
        std::swap(context_->glslCompiler, compiler_);
        return program;
    }

    std::unique_ptr<GlslSession> session_;
    GlslCompiler compiler_;
    BuiltinVariableMaps maps_ = BuiltinVariableMaps::Standard();
    UniformManager contextUniforms_;
    VaryingPacker packer_;
    StageCompileTables tables_{&maps_, &contextUniforms_, &packer_};
};

TEST_F(StageDrawThreadTest, TwoContextsDrawWithOneSharedProgram) {
    ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0]));
    session_ = std::make_unique<GlslSession>(CompatApi(), DesktopExtensions());
    ProgramObject* program = LinkedProgram();
    ASSERT_EQ(program->linkStatus, 1) << program->infoLog.text;
    const int32_t location = program->uniformManager->GetUniformLocation("tint");
    ASSERT_GE(location, 0);
    GLContext* other = nullptr;
    {
        DriverLockGuard lock;
        other = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
        ASSERT_NE(other, nullptr);
        ASSERT_TRUE(ShareContextObjects(context_, other));
    }
    const float tint[4] = {0.5f, 1.5f, 1.0f, 1.0f};
    SetUniform4f(program, context_, location, tint, 1);
    const CompileContext compile{&session_->host, &compiler_, nullptr};
    constexpr int kDraws = 40;
    std::atomic<int> errors{0};
    auto draw = [&](GLContext* context) {
        SetCurrentContext(context);
        CurrentProgramState* state = State(context);
        if (!CurrentProgramManager::UseProgram(state, context, program)) ++errors;
        CurrentProgramManager::SelectStageInstances(state, context, compile, tables_);
        for (int i = 0; i < kDraws; ++i) {
            gl::glDrawArrays(GL_TRIANGLES, 0, 3);
            if (gl::glGetError() != GL_NO_ERROR) ++errors;
        }
        if (CurrentProgramManager::StageSlot(state, 0) == nullptr ||
            CurrentProgramManager::StageSlot(state, 0)->ownerContext != context) {
            ++errors;
        }
        CurrentProgramManager::UseProgram(state, context, nullptr);
        gl::glFinish();
        SetCurrentContext(nullptr);
    };
    std::thread first(draw, context_);
    std::thread second(draw, other);
    first.join();
    second.join();
    EXPECT_EQ(errors.load(), 0);
    EXPECT_EQ(program->stageSets[0]->instances.size(), 2u);
    {
        DriverLockGuard lock;
        DestroyGLContext(other);
    }
    SetCurrentContext(context_);
    EXPECT_EQ(program->stageSets[0]->instances.size(), 1u);
}

}  // namespace
