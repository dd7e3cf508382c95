#include "OpenGL/source/core/glsl/frontend/compile_log.h"

#include <gtest/gtest.h>

namespace {

TEST(MessageSink, FlagsKeepEchoOrDrop) {
    for (int32_t flags : {6, 2, 0, 4}) {
        MessageSink sink;
        sink.outputFlags = flags;
        testing::internal::CaptureStdout();
        MessageSink::Append(&sink, "abc");
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(sink.text, (flags & 4) ? "abc" : "") << flags;
        EXPECT_EQ(printed, (flags & 2) ? "abc" : "") << flags;
    }
}

TEST(MessageSink, PrefixesAndLocations) {
    const char* expected[] = {
        "",       "WARNING: ",     "ERROR: ", "INTERNAL ERROR: ", "UNIMPLEMENTED: ",
        "NOTE: ", "UNKOWN ERROR: "};
    for (int kind = 0; kind <= 6; ++kind) {
        MessageSink sink;
        MessageSink::AppendKindPrefix(&sink, kind == 6 ? 7 : kind);
        EXPECT_EQ(sink.text, expected[kind]);
    }
    MessageSink sink;
    MessageSink::AppendLocation(&sink, 2, "x", 12);
    MessageSink::AppendLocation(&sink, 2, "y", 0);
    MessageSink::AppendLocation(&sink, 1, "z", (2 << 16) | 5);
    EXPECT_EQ(sink.text, "ERROR: 0:12: x\nERROR: 0:? : y\nWARNING: 2:5: z\n");
    MessageSink::AppendNumber(&sink, -42);
    EXPECT_EQ(sink.text.substr(sink.text.size() - 3), "-42");
}

TEST(InfoLog, EntryParts) {
    InfoLog both;
    both.withCategory = both.withLocation = true;
    InfoLog::AppendEntry(&both, "Compiler", "a.frag", 7, "msg");
    EXPECT_EQ(both.text, "[Compiler] (a.frag: 7) msg\n");
    InfoLog empty;
    empty.withCategory = true;
    InfoLog::AppendEntry(&empty, "", "", 0, "m");
    EXPECT_EQ(empty.text, "[] m\n");
    InfoLog plain;
    InfoLog::AppendEntry(&plain, "Compiler", "p", 1, "only");
    EXPECT_EQ(plain.text, "only\n");
}

TEST(FormatBounded, TruncatesAndAnswersFullLength) {
    char buffer[4];
    EXPECT_EQ(FormatMessageBounded(buffer, sizeof(buffer), "%d", 123456), 6);
    EXPECT_STREQ(buffer, "123");
    // Size 0 writes nothing, not even the terminator.
    buffer[0] = 'x';
    EXPECT_EQ(FormatMessageBounded(buffer, 0, "%d", 42), 2);
    EXPECT_EQ(buffer[0], 'x');
}

TEST(CompileLog, CreateGivesItsSinkAndCasts) {
    CompileLog* log = CreateCompileLog(3, 0);
    ASSERT_NE(log, nullptr);
    EXPECT_EQ(log->GetSink(), &log->messages);
    EXPECT_EQ(log->AsCompileLog(), log);
    EXPECT_FALSE(log->GetMark());
    EXPECT_TRUE(log->SetMark());
    EXPECT_TRUE(log->GetMark());
    EXPECT_EQ(log->stage, 3);
    DestroyCompileLog(log);
}

}  // namespace
