// The link driver when an object it allocates without throwing cannot be
// had: this executable replaces the non-throwing operator new so that a
// test can refuse the next allocation of one object's size.
#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <new>
#include <string>

#include "OpenGL/source/core/glsl/p_glsl_shader_set_object.h"
#include "OpenGL/source/core/glsl/p_program_objects.h"
#include "OpenGL/source/core/glsl/program/uniform_manager.h"
#include "tests/glsl/program/program_objects_fixture.h"

namespace {

// The size whose next non-throwing allocation fails; 0 fails none.
std::size_t g_refusedSize = 0;

}  // namespace

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (size == g_refusedSize) {
        g_refusedSize = 0;
        return nullptr;
    }
    try {
        return ::operator new(size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

::testing::Environment* const kKinds =
    ::testing::AddGlobalTestEnvironment(new ObjectKindsEnvironment);

using program_test::kVertex;
using program_test::ProgramObjectsTest;

const char kUniformFragment[] =
    "#version 400\nuniform vec4 k;\nin vec4 v;\nout vec4 c;\nvoid main() { c = v + k; }\n";

class LinkAllocationFailureTest : public ProgramObjectsTest {
  protected:
    uint32_t LinkedUniformProgram() {
        const uint32_t program = NewProgram({CompiledShader(GL_VERTEX_SHADER, kVertex),
                                             CompiledShader(GL_FRAGMENT_SHADER, kUniformFragment)});
        Link(program);
        EXPECT_EQ(Program(program)->linkStatus, 1) << Program(program)->infoLog.text;
        return program;
    }
    void LinkRefusing(uint32_t program, std::size_t size) {
        // The shaders were released by the first link: compile them now so
        // that their trees are not what the refusal hits.
        for (ShaderProgramObject* s : Program(program)->attached) Compile(s->name);
        ctx_->DrainMessages();
        g_refusedSize = size;
        Link(program);
        g_refusedSize = 0;
    }
};

TEST_F(LinkAllocationFailureTest, NoUniformManagerKeepsTheOldOne) {
    const uint32_t program = LinkedUniformProgram();
    ProgramObject* p = Program(program);
    UniformManager* old = p->uniformManager;
    ShaderSetObject* oldFragment = p->stageSets[4];
    const GLint location = old->GetUniformLocation("k");
    ASSERT_GE(location, 0);
    LinkRefusing(program, sizeof(UniformManager));
    EXPECT_EQ(p->linkStatus, 0);
    EXPECT_EQ(p->infoLog.text, "Out of resource error.\n");
    EXPECT_NE(p->verboseLog.text.find("[PO Link] (OpenGL/source/core/glsl/p_program_objects: "
                                      "691) Failed to create uniform manager.\n"),
              std::string::npos)
        << p->verboseLog.text;
    // The old manager and stage objects stay and still answer.
    EXPECT_EQ(p->uniformManager, old);
    EXPECT_EQ(p->stageSets[4], oldFragment);
    EXPECT_EQ(p->uniformManager->GetUniformLocation("k"), location);
    // Only the wrapper's message: this path posts no per-program one.
    const std::vector<std::string> messages = ctx_->DrainMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "GLSL link failed: Out of resource error.\n");
    // The next link takes a new manager.
    for (ShaderProgramObject* s : p->attached) Compile(s->name);
    Link(program);
    EXPECT_EQ(p->linkStatus, 1) << p->infoLog.text;
    EXPECT_NE(p->uniformManager, nullptr);
    EXPECT_GE(p->uniformManager->GetUniformLocation("k"), 0);
}

TEST_F(LinkAllocationFailureTest, NoStageObjectFailsTheLinkAndTheLaterStagesAreStillMade) {
    const uint32_t program = LinkedUniformProgram();
    ProgramObject* p = Program(program);
    LinkRefusing(program, sizeof(ShaderSetObject));
    EXPECT_EQ(p->linkStatus, 0);
    EXPECT_EQ(p->infoLog.text, "Out of resource error.\n");
    EXPECT_NE(p->verboseLog.text.find("[PO Link] (OpenGL/source/core/glsl/p_program_objects: "
                                      "1017) Failed to create SSO.\n"),
              std::string::npos)
        << p->verboseLog.text;
    // The vertex stage has no object; the fragment stage still gets its own.
    EXPECT_EQ(p->stageSets[0], nullptr);
    ASSERT_NE(p->stageSets[4], nullptr);
    EXPECT_EQ(p->stageSets[4]->instances.size(), 1u);
    // A late failure: the per-program message, then the wrapper's.
    const std::vector<std::string> messages = ctx_->DrainMessages();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0], "GLSL link failed for program " + std::to_string(program) +
                               ", \"\": Out of resource error.\n");
    EXPECT_EQ(messages[1], "GLSL link failed: Out of resource error.\n");
}

}  // namespace
