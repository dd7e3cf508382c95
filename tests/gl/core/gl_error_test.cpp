#include "gl/core/gl_error.h"

#include <GL/glext.h>

#include "tests/gl/core/debug_context_fixture.h"

namespace {

using GLErrorTest = DebugContextTest;

TEST_F(GLErrorTest, FirstErrorWinsAndEveryErrorPostsAMessage) {
    RecordGLError(context_.get(), GL_INVALID_VALUE);
    RecordGLError(context_.get(), GL_INVALID_ENUM);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));

    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "GL error GL_INVALID_VALUE");
    EXPECT_EQ(messages[1].text, "GL error GL_INVALID_ENUM");
    for (const LoggedMessage& m : messages) {
        EXPECT_EQ(m.source, static_cast<GLenum>(GL_DEBUG_SOURCE_API));
        EXPECT_EQ(m.type, static_cast<GLenum>(GL_DEBUG_TYPE_ERROR));
        EXPECT_EQ(m.severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_HIGH));
    }
    EXPECT_EQ(messages[1].id, static_cast<GLuint>(GL_INVALID_ENUM));
}

TEST_F(GLErrorTest, CodesAndTheirTexts) {
    struct Case {
        GLenum code;
        GLenum stored;
        const char* text;
    };
    const Case cases[] = {
        {GL_INVALID_ENUM, GL_INVALID_ENUM, "GL error GL_INVALID_ENUM"},
        {GL_INVALID_VALUE, GL_INVALID_VALUE, "GL error GL_INVALID_VALUE"},
        {GL_INVALID_OPERATION, GL_INVALID_OPERATION, "GL error GL_INVALID_OPERATION"},
        {GL_STACK_OVERFLOW, GL_STACK_OVERFLOW, "GL error GL_STACK_OVERFLOW"},
        {GL_STACK_UNDERFLOW, GL_STACK_UNDERFLOW, "GL error GL_STACK_UNDERFLOW"},
        {GL_OUT_OF_MEMORY, GL_OUT_OF_MEMORY, "GL error GL_OUT_OF_MEMORY"},
        {GL_INVALID_FRAMEBUFFER_OPERATION, GL_INVALID_FRAMEBUFFER_OPERATION,
         "GL error GL_INVALID_FRAMEBUFFER_OPERATION"},
        {0x507, GL_NO_ERROR, "GL error"},  // not an error code: never stored
        {GL_NO_ERROR, GL_NO_ERROR, "GL error"},
        {0x4FF, GL_NO_ERROR, "GL error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        RecordGLError(context_.get(), c.code);
        EXPECT_EQ(gl::glGetError(), c.stored);
        const auto messages = Drain();
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_EQ(messages[0].text, c.text);
        EXPECT_EQ(messages[0].id, c.code);  // the code as passed
    }
}

TEST_F(GLErrorTest, CustomAndFormattedTexts) {
    RecordGLErrorWithMessage(context_.get(), GL_INVALID_OPERATION, "Failed to create renderbuffer");
    RecordGLErrorWithMessage(context_.get(), GL_OUT_OF_MEMORY, nullptr);
    RecordGLErrorFormatted(context_.get(), GL_INVALID_FRAMEBUFFER_OPERATION,
                           "framebuffer %d, \"%s\" is not complete", 7, "shadow");
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));

    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "Failed to create renderbuffer");
    EXPECT_EQ(messages[1].text, "GL error GL_OUT_OF_MEMORY");
    EXPECT_EQ(messages[2].text,
              "GL error GL_INVALID_FRAMEBUFFER_OPERATION: framebuffer 7, \"shadow\" is not "
              "complete");
    EXPECT_EQ(messages[2].id, 0x506u);

    // A detail longer than the message limit is cut, not overrun.
    const std::string longDetail(3000, 'x');
    RecordGLErrorFormatted(context_.get(), GL_INVALID_VALUE, "%s", longDetail.c_str());
    const auto cut = Drain();
    ASSERT_EQ(cut.size(), 1u);
    EXPECT_EQ(cut[0].text.size(), static_cast<size_t>(kMaxDebugMessageLength - 1));
    EXPECT_EQ(cut[0].text.rfind("GL error GL_INVALID_VALUE: xxx", 0), 0u);
}

TEST_F(GLErrorTest, DisabledDebugOutputPostsNothing) {
    Debug().enabled = 0;
    RecordGLError(context_.get(), GL_INVALID_ENUM);
    RecordGLErrorWithMessage(context_.get(), GL_INVALID_VALUE, "text");
    RecordGLErrorFormatted(context_.get(), GL_INVALID_VALUE, "%d", 1);
    EXPECT_EQ(Debug().count, 0u);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_ENUM));
}

TEST_F(GLErrorTest, GetErrorInsideBeginEndIsAnError) {
    RecordGLError(context_.get(), GL_INVALID_VALUE);
    context_->stateWord |= kStateInsideBeginEnd;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    context_->stateWord &= ~kStateInsideBeginEnd;
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    // The refused call posted its own GL_INVALID_OPERATION message.
    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "GL error GL_INVALID_OPERATION");
}

}  // namespace
