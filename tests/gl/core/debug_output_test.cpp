#include "gl/core/debug_output.h"

#include <GL/glext.h>

#include <cstring>

#include "gl/core/gl_error.h"
#include "tests/gl/core/debug_context_fixture.h"

namespace {

using DebugOutputTest = DebugContextTest;

void InsertApp(GLenum severity, GLuint id, const char* text, GLenum type = GL_DEBUG_TYPE_OTHER) {
    gl::glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, type, id, severity, -1, text);
}

TEST_F(DebugOutputTest, DefaultFilterDropsLowSeverity) {
    InsertApp(GL_DEBUG_SEVERITY_LOW, 1, "low");
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 2, "high");
    InsertApp(GL_DEBUG_SEVERITY_MEDIUM, 3, "medium");
    InsertApp(GL_DEBUG_SEVERITY_NOTIFICATION, 4, "note");
    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].text, "high");
    EXPECT_EQ(messages[0].source, static_cast<GLenum>(GL_DEBUG_SOURCE_APPLICATION));
    EXPECT_EQ(messages[0].type, static_cast<GLenum>(GL_DEBUG_TYPE_OTHER));
    EXPECT_EQ(messages[0].id, 2u);
    EXPECT_EQ(messages[2].severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_NOTIFICATION));
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(DebugOutputTest, LaterControlCallDecidesBetweenSeverityAndId) {
    auto enableLow = [] {
        gl::glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DEBUG_SEVERITY_LOW, 0, nullptr,
                                  GL_TRUE);
    };
    const GLuint seven = 7;
    enableLow();
    gl::glDebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1,
                              &seven, GL_FALSE);
    InsertApp(GL_DEBUG_SEVERITY_LOW, 7, "dropped");
    InsertApp(GL_DEBUG_SEVERITY_LOW, 8, "other id passes");
    enableLow();
    InsertApp(GL_DEBUG_SEVERITY_LOW, 7, "passes again");
    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "other id passes");
    EXPECT_EQ(messages[1].text, "passes again");
    EXPECT_EQ(Debug().controlStamp, 3);
}

TEST_F(DebugOutputTest, IdSettingsFollowTheGroupStack) {
    const GLuint id = 5;
    gl::glDebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1,
                              &id, GL_FALSE);
    gl::glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 100, -1, "outer");
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 5, "still disabled");
    gl::glDebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1,
                              &id, GL_TRUE);
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 5, "enabled in the group");
    gl::glPopDebugGroup();
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 5, "disabled again");

    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(messages[0].type, static_cast<GLenum>(GL_DEBUG_TYPE_PUSH_GROUP));
    EXPECT_EQ(messages[0].text, "outer");
    EXPECT_EQ(messages[0].id, 100u);
    EXPECT_EQ(messages[0].severity, static_cast<GLenum>(GL_DEBUG_SEVERITY_NOTIFICATION));
    EXPECT_EQ(messages[1].text, "enabled in the group");
    EXPECT_EQ(messages[2].type, static_cast<GLenum>(GL_DEBUG_TYPE_POP_GROUP));
    EXPECT_EQ(messages[2].text, "outer");
}

TEST_F(DebugOutputTest, PushGroupIdsAlsoSilenceThePop) {
    const GLuint id = 9;
    gl::glDebugMessageControl(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_PUSH_GROUP, GL_DONT_CARE,
                              1, &id, GL_FALSE);
    gl::glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 9, -1, "quiet");
    gl::glPopDebugGroup();
    gl::glPushDebugGroup(GL_DEBUG_SOURCE_THIRD_PARTY, 9, 4, "loud and cut");
    gl::glPopDebugGroup();
    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].text, "loud");
    EXPECT_EQ(messages[0].source, static_cast<GLenum>(GL_DEBUG_SOURCE_THIRD_PARTY));
    EXPECT_EQ(messages[1].type, static_cast<GLenum>(GL_DEBUG_TYPE_POP_GROUP));
}

// A group's push and pop messages are both filtered by the group below it:
// the push by the copy the new group starts with, the pop by the group it
// returns to.
TEST_F(DebugOutputTest, PushAndPopMessagesTakeTheOuterGroupsFilter) {
    auto all = [](GLboolean enabled) {
        gl::glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr, enabled);
    };
    all(GL_FALSE);
    gl::glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, "one");
    all(GL_TRUE);
    gl::glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 2, -1, "two");
    all(GL_FALSE);
    gl::glPopDebugGroup();
    gl::glPopDebugGroup();
    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].type, static_cast<GLenum>(GL_DEBUG_TYPE_PUSH_GROUP));
    EXPECT_EQ(messages[0].text, "two");
    EXPECT_EQ(messages[1].type, static_cast<GLenum>(GL_DEBUG_TYPE_POP_GROUP));
    EXPECT_EQ(messages[1].text, "two");
    EXPECT_EQ(messages[1].id, 2u);
}

TEST_F(DebugOutputTest, GroupStackHoldsSixtyFourGroups) {
    for (int i = 0; i < 63; ++i) gl::glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, i, -1, "g");
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 64, -1, "g");
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_STACK_OVERFLOW));
    gl::glPushGroupMarkerEXT(0, nullptr);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_STACK_OVERFLOW));
    EXPECT_EQ(Debug().top, 63u);
    for (int i = 0; i < 63; ++i) gl::glPopGroupMarkerEXT();
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glPopDebugGroup();
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_STACK_UNDERFLOW));
    // Groups left pushed at destruction are released (checked by the sanitizer).
    gl::glPushGroupMarkerEXT(-1, "left open");
}

TEST_F(DebugOutputTest, LogKeeps128MessagesAndFetchMakesRoom) {
    for (int i = 0; i < 130; ++i) InsertApp(GL_DEBUG_SEVERITY_HIGH, i, "m");
    EXPECT_EQ(Debug().count, 128u);
    GLuint id = 0;
    EXPECT_EQ(gl::glGetDebugMessageLog(1, 0, nullptr, nullptr, &id, nullptr, nullptr, nullptr), 1u);
    EXPECT_EQ(id, 0u);
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 500, "m");
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 501, "m");
    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 128u);
    EXPECT_EQ(messages[0].id, 1u);
    EXPECT_EQ(messages[126].id, 127u);
    EXPECT_EQ(messages[127].id, 500u);
    // A full log is released with the state (checked by the sanitizer).
    for (int i = 0; i < 128; ++i) InsertApp(GL_DEBUG_SEVERITY_HIGH, i, "kept");
}

TEST_F(DebugOutputTest, FetchStopsAtASmallBuffer) {
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 1, "abcdef");
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 2, "xy");
    char buffer[16];
    GLsizei lengths[2] = {};
    EXPECT_EQ(gl::glGetDebugMessageLog(2, 6, nullptr, nullptr, nullptr, nullptr, lengths, buffer),
              0u);
    EXPECT_EQ(Debug().count, 2u);
    // 7 bytes hold the first text and its terminator, not the second.
    EXPECT_EQ(gl::glGetDebugMessageLog(2, 9, nullptr, nullptr, nullptr, nullptr, lengths, buffer),
              1u);
    EXPECT_STREQ(buffer, "abcdef");
    EXPECT_EQ(lengths[0], 7);
    gl::glGetDebugMessageLog(1, -1, nullptr, nullptr, nullptr, nullptr, nullptr, buffer);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
}

struct CallbackLog {
    int calls = 0;
    GLenum source = 0, type = 0, severity = 0;
    GLuint id = 0;
    std::string text;
};

void GLAPIENTRY RecordCallback(GLenum source, GLenum type, GLuint id, GLenum severity,
                               GLsizei length, const GLchar* message, const void* user) {
    auto* log = static_cast<CallbackLog*>(const_cast<void*>(user));
    ++log->calls;
    log->source = source;
    log->type = type;
    log->id = id;
    log->severity = severity;
    log->text.assign(message, static_cast<size_t>(length));
}

TEST_F(DebugOutputTest, CallbackTakesMessagesInsteadOfTheLog) {
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 1, "logged before");
    CallbackLog log;
    gl::glDebugMessageCallback(RecordCallback, &log);
    InsertApp(GL_DEBUG_SEVERITY_MEDIUM, 2, "to the callback");
    RecordGLError(context_.get(), GL_INVALID_ENUM);
    gl::glInsertEventMarkerEXT(-1, "marker");
    EXPECT_EQ(log.calls, 3);
    EXPECT_EQ(log.type, static_cast<GLenum>(GL_DEBUG_TYPE_MARKER));
    EXPECT_EQ(log.text, "marker");
    EXPECT_EQ(Debug().count, 1u);
    gl::glDebugMessageCallback(nullptr, nullptr);
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 3, "logged after");
    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[1].text, "logged after");
}

TEST_F(DebugOutputTest, MessageLengthLimits) {
    const std::string longest(1023, 'a');
    const std::string tooLong(1024, 'a');
    gl::glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 1,
                             GL_DEBUG_SEVERITY_HIGH, 1024, tooLong.c_str());
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 1,
                             GL_DEBUG_SEVERITY_HIGH, -1, tooLong.c_str());
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));
    gl::glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 1,
                             GL_DEBUG_SEVERITY_HIGH, -1, longest.c_str());
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    gl::glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, tooLong.c_str());
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_INVALID_VALUE));

    // Driver diagnostics are cut to the limit with their length.
    InsertDebugMessageV(&Debug(), context_.get(), kDebugSourceShaderCompiler, kDebugTypePerformance,
                        3, kDebugSeverityMedium, "%s %d", tooLong.c_str(), 42);
    // Between them, the three refused calls posted their errors.
    const auto messages = Drain();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].text, "GL error GL_INVALID_VALUE");
    EXPECT_EQ(messages[2].text, longest);
    EXPECT_EQ(messages[4].text.size(), 1023u);
    EXPECT_EQ(messages[4].source, static_cast<GLenum>(GL_DEBUG_SOURCE_SHADER_COMPILER));
    EXPECT_EQ(messages[4].type, static_cast<GLenum>(GL_DEBUG_TYPE_PERFORMANCE));
}

TEST_F(DebugOutputTest, EntryPointChecks) {
    const GLuint id = 1;
    struct Case {
        const char* what;
        void (*call)(const GLuint*);
        GLenum error;
    };
    const Case cases[] = {
        {"negative count",
         [](const GLuint* ids) {
             gl::glDebugMessageControl(GL_DONT_CARE, GL_DONT_CARE, GL_DONT_CARE, -1, ids, GL_TRUE);
         },
         GL_INVALID_VALUE},
        {"ids with any source",
         [](const GLuint* ids) {
             gl::glDebugMessageControl(GL_DONT_CARE, GL_DEBUG_TYPE_OTHER, GL_DONT_CARE, 1, ids,
                                       GL_TRUE);
         },
         GL_INVALID_OPERATION},
        {"ids with a severity",
         [](const GLuint* ids) {
             gl::glDebugMessageControl(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER,
                                       GL_DEBUG_SEVERITY_LOW, 1, ids, GL_TRUE);
         },
         GL_INVALID_OPERATION},
        {"bad source enum",
         [](const GLuint*) {
             gl::glDebugMessageControl(GL_DEBUG_TYPE_ERROR, GL_DONT_CARE, GL_DONT_CARE, 0, nullptr,
                                       GL_TRUE);
         },
         GL_INVALID_ENUM},
        {"insert from the API source",
         [](const GLuint*) {
             gl::glDebugMessageInsert(GL_DEBUG_SOURCE_API, GL_DEBUG_TYPE_OTHER, 1,
                                      GL_DEBUG_SEVERITY_HIGH, -1, "x");
         },
         GL_INVALID_ENUM},
        {"insert with any type",
         [](const GLuint*) {
             gl::glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DONT_CARE, 1,
                                      GL_DEBUG_SEVERITY_HIGH, -1, "x");
         },
         GL_INVALID_ENUM},
        {"insert with any severity",
         [](const GLuint*) {
             gl::glDebugMessageInsert(GL_DEBUG_SOURCE_APPLICATION, GL_DEBUG_TYPE_OTHER, 1,
                                      GL_DONT_CARE, -1, "x");
         },
         GL_INVALID_ENUM},
        {"push from another source",
         [](const GLuint*) { gl::glPushDebugGroup(GL_DEBUG_SOURCE_API, 1, -1, "x"); },
         GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.call(&id);
        EXPECT_EQ(gl::glGetError(), c.error);
    }
    EXPECT_EQ(Debug().controlStamp, 0);  // refused control calls take no stamp
    EXPECT_EQ(Debug().top, 0u);
    EXPECT_EQ(Drain().size(), std::size(cases));  // each error was posted
}

TEST_F(DebugOutputTest, DisabledOutputDropsInsertsButKeepsGroups) {
    Debug().enabled = 0;
    InsertApp(GL_DEBUG_SEVERITY_HIGH, 1, "nothing");
    gl::glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 1, -1, "silent group");
    EXPECT_EQ(Debug().top, 1u);
    gl::glPopDebugGroup();
    EXPECT_EQ(Debug().count, 0u);
    EXPECT_EQ(gl::glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
