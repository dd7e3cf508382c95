// The shared shader and program namespace: creation, attach and detach,
// listing, info logs, deferred deletion and the current-program map.
#include "gl/core/program_namespace.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "OpenGL/source/core/glsl/current_program_manager.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "gl/core/driver_lock.h"
#include "gl/core/object_labels.h"
#include "tests/gl/core/program_context_fixture.h"

namespace {

::testing::Environment* const kKinds =
    ::testing::AddGlobalTestEnvironment(new ObjectKindsEnvironment);

// Every case runs with names in the direct array and with names hashed.
class ProgramNamespaceTest : public ::testing::TestWithParam<uint32_t> {
  protected:
    void SetUp() override { ctx_ = std::make_unique<ProgramContext>(GetParam()); }
    void TearDown() override { ctx_.reset(); }

    GLContext* C() { return ctx_->get(); }
    GLenum Error() { return ctx_->TakeError(); }
    ShaderProgramObject* Object(uint32_t name) { return ProgramNamespace::Lookup(C(), name); }
    uint32_t Shader(GLenum type = GL_VERTEX_SHADER) {
        return ProgramNamespace::CreateShader(C(), type);
    }
    uint32_t Program() { return ProgramNamespace::CreateProgram(C(), GL_PROGRAM_OBJECT_ARB); }
    GLint Param(uint32_t name, GLenum pname) {
        GLint value = -1;
        Object(name)->GetParameteriv(C(), pname, &value);
        return value;
    }
    bool Generated(uint32_t name) {
        return ObjectNamespace::IsGenerated(ProgramNamespaceOf(C()), name);
    }
    void Use(uint32_t name) {
        ASSERT_TRUE(CurrentProgramManager::UseProgram(ctx_->CurrentState(), C(),
                                                      name == 0 ? nullptr : Object(name)));
    }
    std::vector<GLuint> Attached(uint32_t program, GLsizei max = 8) {
        std::vector<GLuint> names(8, 0);
        GLsizei count = -1;
        ProgramNamespace::GetAttachedShaders(C(), program, max, &count, names.data());
        names.resize(count < 0 ? 0 : count);
        return names;
    }

    std::unique_ptr<ProgramContext> ctx_;
};

TEST_P(ProgramNamespaceTest, ShadersAndProgramsShareOneNameSequence) {
    const struct {
        GLenum type;
        uint32_t typeWord;
        bool program;
    } kinds[] = {
        {GL_VERTEX_SHADER, kShaderObjectType, false},
        {GL_PROGRAM_OBJECT_ARB, kProgramObjectType, true},
        {GL_FRAGMENT_SHADER, kShaderObjectType, false},
        {GL_GEOMETRY_SHADER, kShaderObjectType, false},
        {GL_TESS_CONTROL_SHADER, kShaderObjectType, false},
        {GL_TESS_EVALUATION_SHADER, kShaderObjectType, false},
        {GL_COMPUTE_SHADER, kShaderObjectType, false},
    };
    uint32_t expected = 1;
    for (const auto& kind : kinds) {
        const uint32_t name = ProgramNamespace::CreateProgram(C(), kind.type);
        ASSERT_EQ(name, expected++) << std::hex << kind.type;
        ShaderProgramObject* object = Object(name);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->IsProgram(), kind.program);
        EXPECT_EQ(Param(name, GL_OBJECT_TYPE_ARB), static_cast<GLint>(kind.typeWord));
        if (!kind.program) {
            EXPECT_EQ(Param(name, GL_SHADER_TYPE), static_cast<GLint>(kind.type));
        }
        EXPECT_EQ(object->nameSpace, ProgramNamespaceOf(C()));
    }
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ProgramNamespace::DeleteObject(C(), 1);
    EXPECT_EQ(Object(1), nullptr);
    EXPECT_FALSE(Generated(1));
    EXPECT_EQ(Program(), 1u);  // the freed name comes back for either kind
}

TEST_P(ProgramNamespaceTest, CreationTypesFollowTheApi) {
    const struct {
        const char* what;
        uint8_t es, es31;
        GLenum type;
        GLenum error;
    } cases[] = {
        {"desktop geometry", 0, 0, GL_GEOMETRY_SHADER, GL_NO_ERROR},
        {"desktop compute", 0, 0, GL_COMPUTE_SHADER, GL_NO_ERROR},
        {"desktop unknown type", 0, 0, GL_TEXTURE_2D, GL_INVALID_OPERATION},
        {"ES 3.0 vertex", 1, 0, GL_VERTEX_SHADER, GL_NO_ERROR},
        {"ES 3.0 program", 1, 0, GL_PROGRAM_OBJECT_ARB, GL_NO_ERROR},
        {"ES 3.0 geometry", 1, 0, GL_GEOMETRY_SHADER, GL_INVALID_ENUM},
        {"ES 3.0 tessellation", 1, 0, GL_TESS_CONTROL_SHADER, GL_INVALID_ENUM},
        {"ES 3.0 compute", 1, 0, GL_COMPUTE_SHADER, GL_INVALID_ENUM},
        {"ES 3.1 compute", 1, 1, GL_COMPUTE_SHADER, GL_NO_ERROR},
        {"ES unknown type", 1, 1, GL_TEXTURE_2D, GL_INVALID_ENUM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        C()->request.es = c.es;
        C()->request.es31 = c.es31;
        const uint32_t name = ProgramNamespace::CreateProgram(C(), c.type);
        EXPECT_EQ(Error(), c.error);
        if (c.error == GL_NO_ERROR) {
            EXPECT_NE(Object(name), nullptr);
            ProgramNamespace::DeleteObject(C(), name);
        } else {
            EXPECT_EQ(name, 0u);
        }
        // A refused creation leaves no name behind.
        EXPECT_FALSE(Generated(1));
    }
}

TEST_P(ProgramNamespaceTest, ShaderDeletedWhileAttachedGoesWithItsLastProgram) {
    const uint32_t vs = Shader(), fs = Shader(GL_FRAGMENT_SHADER);
    const uint32_t first = Program(), second = Program();
    for (uint32_t program : {first, second}) {
        ProgramNamespace::AttachShader(C(), program, vs);
        ProgramNamespace::AttachShader(C(), program, fs);
    }
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Object(vs)->references, 3);

    ProgramNamespace::DeleteObject(C(), vs);
    ASSERT_NE(Object(vs), nullptr);
    EXPECT_EQ(Param(vs, GL_DELETE_STATUS), GL_TRUE);
    EXPECT_EQ(Param(fs, GL_DELETE_STATUS), GL_FALSE);
    EXPECT_EQ(Attached(first), (std::vector<GLuint>{vs, fs}));

    ProgramNamespace::DetachShader(C(), first, vs);
    ASSERT_NE(Object(vs), nullptr);  // the second program still holds it
    ProgramNamespace::DetachShader(C(), second, vs);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Object(vs), nullptr);
    EXPECT_FALSE(Generated(vs));
    char label[8];
    gl::glGetObjectLabel(GL_SHADER, vs, sizeof(label), nullptr, label);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_VALUE));

    // Deleting a program releases its attached shaders; a flagged one goes.
    ProgramNamespace::DeleteObject(C(), fs);
    ProgramNamespace::DeleteObject(C(), first);
    ASSERT_NE(Object(fs), nullptr);
    ProgramNamespace::DeleteObject(C(), second);
    EXPECT_EQ(Object(fs), nullptr);
    EXPECT_EQ(Object(first), nullptr);
    EXPECT_EQ(Object(second), nullptr);
    EXPECT_EQ(ProgramNamespaceOf(C())->ranges, nullptr);
}

TEST_P(ProgramNamespaceTest, CurrentProgramDeletedWhenItStopsBeingCurrent) {
    const uint32_t program = Program(), other = Program(), shader = Shader();
    ProgramNamespace::AttachShader(C(), program, shader);
    ProgramNamespace::DeleteObject(C(), shader);
    Use(program);
    ProgramNamespace::DeleteObject(C(), program);
    ASSERT_NE(Object(program), nullptr);
    EXPECT_EQ(CurrentProgramManager::Current(ctx_->CurrentState()), Object(program));
    EXPECT_EQ(Param(program, GL_DELETE_STATUS), GL_TRUE);
    EXPECT_TRUE(CurrentProgramManager::HasName(ctx_->CurrentState(), program));

    Use(other);
    EXPECT_EQ(Object(program), nullptr);
    EXPECT_EQ(Object(shader), nullptr);
    EXPECT_FALSE(Generated(program));
    // The deferred deletion also dropped the program's current-program entry.
    EXPECT_FALSE(CurrentProgramManager::HasName(ctx_->CurrentState(), program));
    EXPECT_TRUE(CurrentProgramManager::HasName(ctx_->CurrentState(), other));

    // A program no longer current goes at once and also leaves the map.
    Use(0);
    ProgramNamespace::DeleteObject(C(), other);
    EXPECT_EQ(Object(other), nullptr);
    EXPECT_FALSE(CurrentProgramManager::HasName(ctx_->CurrentState(), other));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(ProgramNamespaceTest, RefusedCallsRecordTheirErrorAndChangeNothing) {
    const uint32_t program = Program(), shader = Shader(), other = Shader();
    ProgramNamespace::AttachShader(C(), program, shader);
    const uint32_t generatedOnly = ObjectNamespace::GenNames(ProgramNamespaceOf(C()), 1);
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    GLsizei count = -1;
    GLuint names[2] = {0, 0};
    char log[4];
    GLint value = -1;
    const struct {
        const char* what;
        std::function<void()> call;
        GLenum error;
    } cases[] = {
        {"delete name 0", [&] { ProgramNamespace::DeleteObject(C(), 0); }, GL_NO_ERROR},
        {"delete never created", [&] { ProgramNamespace::DeleteObject(C(), 99); },
         GL_INVALID_VALUE},
        {"delete generated without object",
         [&] { ProgramNamespace::DeleteObject(C(), generatedOnly); }, GL_INVALID_VALUE},
        {"attach to missing program", [&] { ProgramNamespace::AttachShader(C(), 99, other); },
         GL_INVALID_OPERATION},
        {"attach missing shader", [&] { ProgramNamespace::AttachShader(C(), program, 99); },
         GL_INVALID_OPERATION},
        {"attach to a shader", [&] { ProgramNamespace::AttachShader(C(), shader, other); },
         GL_INVALID_OPERATION},
        {"attach a program", [&] { ProgramNamespace::AttachShader(C(), program, program); },
         GL_INVALID_OPERATION},
        {"attach twice", [&] { ProgramNamespace::AttachShader(C(), program, shader); },
         GL_INVALID_OPERATION},
        {"detach not attached", [&] { ProgramNamespace::DetachShader(C(), program, other); },
         GL_INVALID_OPERATION},
        {"detach from a shader", [&] { ProgramNamespace::DetachShader(C(), shader, other); },
         GL_INVALID_OPERATION},
        {"list a shader",
         [&] { ProgramNamespace::GetAttachedShaders(C(), shader, 2, &count, names); },
         GL_INVALID_OPERATION},
        {"list with negative count",
         [&] { ProgramNamespace::GetAttachedShaders(C(), program, -1, &count, names); },
         GL_INVALID_VALUE},
        {"log of missing object",
         [&] { ProgramNamespace::GetInfoLog(C(), 99, sizeof(log), &count, log); },
         GL_INVALID_OPERATION},
        {"log with negative size",
         [&] { ProgramNamespace::GetInfoLog(C(), shader, -1, &count, log); }, GL_INVALID_VALUE},
        // A program answers an unknown parameter name with GL_INVALID_ENUM.
        {"unknown query", [&] { Object(program)->GetParameteriv(C(), GL_COMPILE_STATUS, &value); },
         GL_INVALID_ENUM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(count, -1);
        EXPECT_EQ(value, -1);
        EXPECT_EQ(Attached(program), (std::vector<GLuint>{shader}));
        EXPECT_EQ(Object(shader)->references, 2);
        EXPECT_EQ(Object(other)->references, 1);
        EXPECT_EQ(Object(program)->deleteStatus, 0);
    }
}

TEST_P(ProgramNamespaceTest, ListingSkipsLinkerShadersAndStopsAtTheMaximum) {
    const uint32_t program = Program();
    const uint32_t a = Shader(), b = Shader(GL_FRAGMENT_SHADER);
    const uint32_t linker = Shader(GL_TESS_CONTROL_SHADER);
    Object(linker)->internal = 1;
    for (uint32_t shader : {a, linker, b}) ProgramNamespace::AttachShader(C(), program, shader);
    EXPECT_EQ(Attached(program), (std::vector<GLuint>{a, b}));
    EXPECT_EQ(Attached(program, 1), (std::vector<GLuint>{a}));
    EXPECT_EQ(Attached(program, 0), (std::vector<GLuint>{}));
    EXPECT_EQ(Param(program, GL_ATTACHED_SHADERS), 2);
    GLsizei count = -1;
    ProgramNamespace::GetAttachedShaders(C(), program, 4, &count, nullptr);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_P(ProgramNamespaceTest, InfoLogCopiesAreCutAndTerminated) {
    const uint32_t shader = Shader();
    EXPECT_EQ(Param(shader, GL_INFO_LOG_LENGTH), 1);
    Object(shader)->infoLog.text = std::string(30, 'x');
    EXPECT_EQ(Param(shader, GL_INFO_LOG_LENGTH), 31);
    const struct {
        GLsizei size;
        GLsizei length;
    } cases[] = {{10, 9}, {1, 0}, {0, 0}, {64, 30}};
    for (const auto& c : cases) {
        char buffer[64];
        std::memset(buffer, '#', sizeof(buffer));
        GLsizei length = -1;
        ProgramNamespace::GetInfoLog(C(), shader, c.size, &length, buffer);
        EXPECT_EQ(length, c.length) << c.size;
        if (c.size > 0) {
            EXPECT_EQ(std::string(buffer), std::string(c.length, 'x'));
        } else {
            EXPECT_EQ(buffer[0], '#');  // nothing written
        }
    }
    EXPECT_STREQ(ShaderProgramObject::GetInfoLogText(Object(shader)), std::string(30, 'x').c_str());
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
}

INSTANTIATE_TEST_SUITE_P(DirectAndHashed, ProgramNamespaceTest, ::testing::Values(16u, 0u));

TEST(ProgramNamespaceSharingTest, SharedObjectsOutliveTheFirstContext) {
    auto first = std::make_unique<ProgramContext>(16);
    ProgramContext second(16);
    ProgramNamespace::Share(first->get(), second.get());
    ASSERT_EQ(ProgramNamespaceOf(second.get()), ProgramNamespaceOf(first->get()));
    const uint32_t program = ProgramNamespace::CreateProgram(first->get(), GL_PROGRAM_OBJECT_ARB);
    const uint32_t shader = ProgramNamespace::CreateShader(second.get(), GL_VERTEX_SHADER);
    EXPECT_NE(program, shader);
    ProgramNamespace::AttachShader(second.get(), program, shader);
    // The first context keeps a flagged program current until it goes away.
    ASSERT_TRUE(CurrentProgramManager::UseProgram(first->CurrentState(), first->get(),
                                                  ProgramNamespace::Lookup(first->get(), program)));
    ProgramNamespace::DeleteObject(second.get(), shader);
    ProgramNamespace::DeleteObject(second.get(), program);
    ASSERT_NE(ProgramNamespace::Lookup(second.get(), program), nullptr);
    const uint32_t kept = ProgramNamespace::CreateProgram(first->get(), GL_PROGRAM_OBJECT_ARB);
    first.reset();
    EXPECT_EQ(ProgramNamespace::Lookup(second.get(), program), nullptr);
    EXPECT_EQ(ProgramNamespace::Lookup(second.get(), shader), nullptr);
    ASSERT_NE(ProgramNamespace::Lookup(second.get(), kept), nullptr);
    EXPECT_EQ(ProgramNamespace::Lookup(second.get(), kept)->references, 1);
    EXPECT_EQ(second.TakeError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST(ProgramNamespaceSharingTest, ThreadsOfAShareGroupNeverGetTheSameName) {
    ASSERT_TRUE(InitDriverGlobals());
    {
        ProgramContext first(16);
        ProgramContext second(16);
        ProgramNamespace::Share(first.get(), second.get());
        constexpr int kPerThread = 300;
        std::vector<uint32_t> names[2];
        auto worker = [&](GLContext* context, std::vector<uint32_t>* out) {
            SetCurrentContext(context);
            for (int i = 0; i < kPerThread; ++i) {
                const uint32_t a = ProgramNamespace::CreateShader(context, GL_VERTEX_SHADER);
                const uint32_t b = ProgramNamespace::CreateProgram(context, GL_PROGRAM_OBJECT_ARB);
                ProgramNamespace::AttachShader(context, b, a);
                ProgramNamespace::DeleteObject(context, a);
                out->push_back(b);
            }
        };
        std::thread t1(worker, first.get(), &names[0]);
        std::thread t2(worker, second.get(), &names[1]);
        t1.join();
        t2.join();
        std::set<uint32_t> all(names[0].begin(), names[0].end());
        all.insert(names[1].begin(), names[1].end());
        EXPECT_EQ(all.size(), 2u * kPerThread);
        for (uint32_t name : all) {
            ShaderProgramObject* program = ProgramNamespace::Lookup(first.get(), name);
            ASSERT_NE(program, nullptr);
            EXPECT_EQ(program->VisibleAttachedCount(), 1);
        }
        EXPECT_EQ(first.TakeError(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(second.TakeError(), static_cast<GLenum>(GL_NO_ERROR));
    }
    ShutdownDriverGlobals();
}

}  // namespace
