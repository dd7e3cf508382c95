// A context with the program namespace and a GLSL session: shaders made,
// compiled and linked through the operations below the GL entry points.
#pragma once

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>

#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "dri/glsl_builtin_names.h"
#include "tests/gl/core/program_context_fixture.h"
#include "tests/glsl/glsl_test_support.h"

namespace program_test {

inline const char kVertex[] =
    "#version 330\nin vec4 p;\nout vec4 v;\nvoid main() { v = p * 0.5; gl_Position = p; }\n";
inline const char kFragment[] = "#version 330\nin vec4 v;\nout vec4 c;\nvoid main() { c = v; }\n";

class ProgramObjectsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ctx_ = std::make_unique<ProgramContext>(8);
        session_ = std::make_unique<GlslSession>(CompatApi(), DesktopExtensions());
        ctx_->get()->debugOutput.enabled = 1;
        // The context's built-in name maps and, for links, its own built-in
        // manager, as the entry points use them.
        ASSERT_TRUE(InitBuiltinNameMaps(&C()->builtinNames));
        tables_.contextUniforms = static_cast<UniformManager*>(C()->uniformManager);
    }
    void TearDown() override {
        ctx_.reset();
        if (compiler_.isSetUp) GlslCompiler::TearDown(&compiler_, &session_->host);
        GlslCompiler::DestroyMembers(&compiler_);
    }

    GLContext* C() { return ctx_->get(); }
    GLenum Error() { return ctx_->TakeError(); }
    ShaderObject* Shader(uint32_t name) {
        return static_cast<ShaderObject*>(ProgramNamespace::Lookup(C(), name));
    }
    ProgramObject* Program(uint32_t name) {
        return static_cast<ProgramObject*>(ProgramNamespace::Lookup(C(), name));
    }
    uint32_t NewShader(GLenum type, const std::string& source) {
        const uint32_t name = ProgramNamespace::CreateShader(C(), type);
        const char* text = source.c_str();
        ShaderSourceWithContext(C(), name, 1, &text, nullptr);
        return name;
    }
    void Compile(uint32_t name) {
        // The context's compiler record stays the fixture's, so that it is
        // torn down with the session's host.
        std::swap(C()->glslCompiler, compiler_);
        CompileShaderWithContext(C(), &session_->host, name);
        std::swap(C()->glslCompiler, compiler_);
    }
    uint32_t CompiledShader(GLenum type, const std::string& source) {
        const uint32_t name = NewShader(type, source);
        Compile(name);
        return name;
    }
    uint32_t NewProgram(std::initializer_list<uint32_t> shaders) {
        const uint32_t program = ProgramNamespace::CreateProgram(C(), GL_PROGRAM_OBJECT_ARB);
        for (uint32_t s : shaders) ProgramNamespace::AttachShader(C(), program, s);
        return program;
    }
    void Link(uint32_t program) {
        std::swap(C()->glslCompiler, compiler_);
        LinkProgramWithContext(C(), &session_->host, tables_, Program(program));
        std::swap(C()->glslCompiler, compiler_);
    }
    // A program of the vertex and fragment shaders above, linked (the name).
    uint32_t LinkedProgram() {
        const uint32_t program = NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex),
                                             CompiledShader(GL_FRAGMENT_SHADER, kFragment)});
        Link(program);
        EXPECT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
        return program;
    }
    // A second context sharing this one's programs (this one stays current).
    std::unique_ptr<ProgramContext> SharingContext() {
        auto second = std::make_unique<ProgramContext>(8);
        GLContext* b = second->get();
        auto* shared = static_cast<ObjectNamespace*>(C()->programNamespaceHolder);
        ObjectNamespace::Share(shared);
        ObjectNamespace::Release(static_cast<ObjectNamespace*>(b->programNamespaceHolder), b);
        b->programNamespaceHolder = shared;
        SetCurrentContext(C());
        return second;
    }
    CompileContext StageCompile() { return {&session_->host, &compiler_, nullptr}; }
    GLint Param(uint32_t name, GLenum pname) {
        GLint value = -7;
        ProgramNamespace::Lookup(C(), name)->GetParameteriv(C(), pname, &value);
        return value;
    }

    std::unique_ptr<ProgramContext> ctx_;
    std::unique_ptr<GlslSession> session_;
    GlslCompiler compiler_;
    BuiltinVariableMaps maps_ = BuiltinVariableMaps::Standard();
    VaryingPacker packer_;
    StageCompileTables tables_{&maps_, nullptr, &packer_};
};

}  // namespace program_test
