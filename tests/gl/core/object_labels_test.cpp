// Object labels: the identifier table, the length limit, removal, the copy
// rules of the queries, and labelled objects in error messages.
#include "gl/core/object_labels.h"

#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "OpenGL/source/core/glsl/program_context_records.h"
#include "tests/gl/core/program_context_fixture.h"

namespace {

::testing::Environment* const kKinds =
    ::testing::AddGlobalTestEnvironment(new ObjectKindsEnvironment);

class ObjectLabelsTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx_ = std::make_unique<ProgramContext>(8); }
    void TearDown() override { ctx_.reset(); }

    GLContext* C() { return ctx_->get(); }
    GLenum Error() { return ctx_->TakeError(); }
    // The label read back through glGetObjectLabel, or "<error N>".
    std::string Label(GLenum identifier, GLuint name) {
        char buffer[kMaxLabelLength + 8];
        GLsizei length = -1;
        gl::glGetObjectLabel(identifier, name, sizeof(buffer), &length, buffer);
        if (const GLenum error = Error()) return "<error " + std::to_string(error) + ">";
        EXPECT_EQ(static_cast<size_t>(length), std::strlen(buffer));
        return buffer;
    }
    uint32_t Gen(ObjectNamespace* ns) { return ObjectNamespace::GenNames(ns, 1); }

    std::unique_ptr<ProgramContext> ctx_;
};

TEST_F(ObjectLabelsTest, EveryIdentifierRoundTripsInItsOwnNamespace) {
    auto* pipelines = static_cast<PipelineNamespaceHolder*>(C()->pipelineNamespaceHolder);
    const struct {
        GLenum identifier;
        ObjectNamespace* ns;
    } rows[] = {
        {GL_TEXTURE, C()->textures},
        {GL_VERTEX_ARRAY, C()->vertexArrays},
        {GL_BUFFER, C()->buffers},
        {GL_QUERY, C()->queries},
        {GL_PROGRAM_PIPELINE, pipelines->pipelines},
        {GL_SAMPLER, C()->samplers},
        {GL_DISPLAY_LIST, C()->displayLists},
        {GL_FRAMEBUFFER, C()->framebuffers},
        {GL_RENDERBUFFER, C()->renderbuffers},
        {GL_TRANSFORM_FEEDBACK, C()->transformFeedbacks},
    };
    // Each namespace gets a different number of names so that a wrong
    // selection finds a name that was never generated there.
    int rowIndex = 0;
    for (const auto& row : rows) {
        SCOPED_TRACE(std::to_string(row.identifier));
        uint32_t name = 0;
        for (int i = 0; i <= rowIndex; ++i) name = Gen(row.ns);
        const std::string text = "label of " + std::to_string(row.identifier);
        gl::glObjectLabel(row.identifier, name, -1, text.c_str());
        EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
        EXPECT_EQ(Label(row.identifier, name), text);
        EXPECT_STREQ(ObjectNamespace::GetLabel(row.ns, name), text.c_str());
        ++rowIndex;
    }
    // Shader and program identifiers reach the same objects.
    const uint32_t shader = ProgramNamespace::CreateShader(C(), GL_VERTEX_SHADER);
    gl::glObjectLabel(GL_PROGRAM, shader, 6, "shader and more");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_EQ(Label(GL_SHADER, shader), "shader");
    EXPECT_STREQ(ProgramNamespace::Lookup(C(), shader)->label, "shader");
}

TEST_F(ObjectLabelsTest, LengthLimitRemovalAndFailuresKeepTheOldLabel) {
    const uint32_t name = Gen(C()->textures);
    gl::glObjectLabel(GL_TEXTURE, name, -1, "old");
    const std::string longest(kMaxLabelLength - 1, 'a');
    const std::string tooLong(kMaxLabelLength, 'b');
    const std::string unterminated(400, 'c');
    const struct {
        const char* what;
        GLenum identifier;
        GLuint name;
        GLsizei length;
        const char* text;
        GLenum error;
        std::string after;
    } cases[] = {
        {"256 characters", GL_TEXTURE, name, -1, tooLong.c_str(), GL_INVALID_VALUE, "old"},
        {"explicit length 256", GL_TEXTURE, name, 256, tooLong.c_str(), GL_INVALID_VALUE, "old"},
        {"measured past the limit", GL_TEXTURE, name, -1, unterminated.c_str(), GL_INVALID_VALUE,
         "old"},
        {"name 0 before the identifier", 0x1234, 0, -1, "x", GL_INVALID_VALUE, "old"},
        {"identifier outside the table", GL_SYNC_FENCE, name, -1, "x", GL_INVALID_ENUM, "old"},
        {"name never generated", GL_TEXTURE, name + 40, -1, "x", GL_INVALID_VALUE, "old"},
        {"255 characters", GL_TEXTURE, name, -1, longest.c_str(), GL_NO_ERROR, longest},
        {"length cuts the text", GL_TEXTURE, name, 3, "abcdef", GL_NO_ERROR, "abc"},
        {"length 0 removes", GL_TEXTURE, name, 0, "ignored", GL_NO_ERROR, ""},
        {"set again", GL_TEXTURE, name, -1, "again", GL_NO_ERROR, "again"},
        {"null text with a length removes", GL_TEXTURE, name, 5, nullptr, GL_NO_ERROR, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        gl::glObjectLabel(c.identifier, c.name, c.length, c.text);
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(Label(GL_TEXTURE, name), c.after);
    }
    // A removed label leaves no entry behind.
    EXPECT_EQ(C()->textures->labels.count(name), 0u);
}

TEST_F(ObjectLabelsTest, DisplayListsAreLabelledOnlyInCompatibilityContexts) {
    const uint32_t name = Gen(C()->displayLists);
    const struct {
        int32_t profile;
        uint8_t es;
        GLenum error;
    } cases[] = {
        {kProfileCompatibility, 0, GL_NO_ERROR},
        {kProfileCore, 0, GL_INVALID_ENUM},
        {kProfileEs2, 1, GL_INVALID_ENUM},
    };
    for (const auto& c : cases) {
        C()->request.profile = c.profile;
        C()->request.es = c.es;
        gl::glObjectLabel(GL_DISPLAY_LIST, name, -1, "list");
        EXPECT_EQ(Error(), c.error) << c.profile;
        char buffer[8];
        gl::glGetObjectLabel(GL_DISPLAY_LIST, name, sizeof(buffer), nullptr, buffer);
        EXPECT_EQ(Error(), c.error) << c.profile;
    }
}

TEST_F(ObjectLabelsTest, QueriesCopyWhatFitsAndReportTheLength) {
    const uint32_t name = Gen(C()->buffers);
    gl::glObjectLabel(GL_BUFFER, name, -1, "sixchr");
    const struct {
        const char* what;
        GLuint name;
        GLsizei size;
        bool buffer;
        GLenum error;
        GLsizei length;
        std::string text;
    } cases[] = {
        {"four bytes", name, 4, true, GL_NO_ERROR, 3, "six"},
        {"exact fit", name, 7, true, GL_NO_ERROR, 6, "sixchr"},
        {"no buffer", name, 0, false, GL_NO_ERROR, 6, "####"},
        {"size 0", name, 0, true, GL_NO_ERROR, 0, "####"},
        {"negative size with buffer", name, -1, true, GL_INVALID_VALUE, -1, "####"},
        {"negative size without buffer", name, -1, false, GL_NO_ERROR, 6, "####"},
        {"name 0", 0, 8, true, GL_INVALID_VALUE, -1, "####"},
        {"never generated", name + 9, 8, true, GL_INVALID_VALUE, -1, "####"},
        {"generated without label", Gen(C()->buffers), 8, true, GL_NO_ERROR, 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        char buffer[16];
        std::memset(buffer, 0, sizeof(buffer));
        std::memset(buffer, '#', 4);
        GLsizei length = -1;
        gl::glGetObjectLabel(GL_BUFFER, c.name, c.size, &length, c.buffer ? buffer : nullptr);
        EXPECT_EQ(Error(), c.error);
        EXPECT_EQ(length, c.length);
        EXPECT_EQ(std::string(buffer), c.text);
    }
}

TEST_F(ObjectLabelsTest, SyncHandlesAreLabelledByTheirLowBits) {
    const uint32_t name = Gen(C()->syncs);
    const auto* handle = reinterpret_cast<const void*>(uintptr_t{0x7f0000000000} | name);
    gl::glObjectPtrLabel(handle, -1, "fence");
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    EXPECT_STREQ(ObjectNamespace::GetLabel(C()->syncs, name), "fence");

    char buffer[8] = "#";
    GLsizei length = -1;
    gl::glGetObjectPtrLabel(handle, 0, &length, buffer);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(buffer[0], '#');
    gl::glGetObjectPtrLabel(handle, sizeof(buffer), &length, buffer);
    EXPECT_EQ(std::string(buffer), "fence");
    EXPECT_EQ(length, 5);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));

    const struct {
        const char* what;
        std::function<void()> call;
        GLenum error;
    } cases[] = {
        {"label null", [] { gl::glObjectPtrLabel(nullptr, -1, "x"); }, GL_INVALID_VALUE},
        {"read null", [&] { gl::glGetObjectPtrLabel(nullptr, sizeof(buffer), &length, buffer); },
         GL_INVALID_VALUE},
        {"label unknown handle",
         [&] { gl::glObjectPtrLabel(reinterpret_cast<const void*>(uintptr_t{name + 5}), -1, "x"); },
         GL_INVALID_VALUE},
        {"too long", [&] { gl::glObjectPtrLabel(handle, 256, std::string(300, 'z').c_str()); },
         GL_INVALID_VALUE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.call();
        EXPECT_EQ(Error(), c.error);
    }
    EXPECT_STREQ(ObjectNamespace::GetLabel(C()->syncs, name), "fence");
}

TEST_F(ObjectLabelsTest, MessagesPrintObjectsAsNameAndQuotedLabelTakenAsData) {
    const uint32_t program = ProgramNamespace::CreateProgram(C(), GL_PROGRAM_OBJECT_ARB);
    auto* pipelines = static_cast<PipelineNamespaceHolder*>(C()->pipelineNamespaceHolder);
    const uint32_t pipeline = Gen(pipelines->pipelines);
    gl::glObjectLabel(GL_PROGRAM, program, -1, "tone %s%n %d");
    ASSERT_EQ(Error(), static_cast<GLenum>(GL_NO_ERROR));
    ctx_->DrainMessages();

    RecordGLErrorFormatted(C(), GL_INVALID_OPERATION,
                        "program %d, \"%s\" for pipeline %d, \"%s\" is not linked", program,
                        LabelForMessage(GetProgramObjectLabel(C(), program)), pipeline,
                        LabelForMessage(ObjectNamespace::GetLabel(pipelines->pipelines, pipeline)));
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_INVALID_OPERATION));
    auto messages = ctx_->DrainMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "GL error GL_INVALID_OPERATION: program " + std::to_string(program) +
                               ", \"tone %s%n %d\" for pipeline " + std::to_string(pipeline) +
                               ", \"\" is not linked");

    // A detail longer than a message is cut and stays terminated.
    const std::string huge(3000, 'q');
    RecordGLErrorFormatted(C(), GL_OUT_OF_MEMORY, "%s", huge.c_str());
    messages = ctx_->DrainMessages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_LT(messages[0].size(), static_cast<size_t>(kMaxDebugMessageLength));
    EXPECT_EQ(messages[0].rfind("GL error GL_OUT_OF_MEMORY: qqq", 0), 0u);

    // Without debug output only the error is kept.
    C()->debugOutput.enabled = 0;
    RecordGLErrorFormatted(C(), GL_INVALID_VALUE, "program %d", 1);
    EXPECT_EQ(Error(), static_cast<GLenum>(GL_OUT_OF_MEMORY));  // first error wins
    C()->debugOutput.enabled = 1;
    EXPECT_TRUE(ctx_->DrainMessages().empty());
}

}  // namespace
