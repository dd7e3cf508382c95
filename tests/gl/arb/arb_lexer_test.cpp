#include "gl/arb/arb_lexer.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kVp = "!!ARBvp1.0";

struct Token {
    int32_t cls;
    std::string text;
    bool operator==(const Token&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Token& t) {
    return os << t.cls << ":'" << t.text << "'";
}

std::vector<Token> Lex(ArbLexer& lexer, const std::string& body) {
    const std::string text = kVp + body;
    EXPECT_EQ(lexer.Begin(text.data(), static_cast<int32_t>(text.size()), kVp), 1);
    std::vector<Token> tokens;
    int32_t cls = -1;
    while (lexer.NextToken(&cls) == 1) tokens.push_back({cls, lexer.TokenText()});
    return tokens;
}

constexpr int32_t I = kArbIdentifier, N = kArbInteger, F = kArbFloat;

TEST(ArbLexer, TokenSequences) {
    struct Case {
        const char* body;
        std::vector<Token> tokens;
    };
    const Case cases[] = {
        {" MOV r0,r1;", {{I, "MOV"}, {I, "r0"}, {kArbComma, ","}, {I, "r1"}, {kArbSemicolon, ";"}}},
        {" a.xyzw", {{I, "a"}, {kArbPeriod, "."}, {I, "xyzw"}}},
        {" c[1..4]",
         {{I, "c"},
          {kArbLeftBracket, "["},
          {N, "1"},
          {kArbRange, ".."},
          {N, "4"},
          {kArbRightBracket, "]"}}},
        {" {.5, 1.}",
         {{kArbLeftBrace, "{"}, {F, ".5"}, {kArbComma, ","}, {F, "1."}, {kArbRightBrace, "}"}}},
        {" texture[1], 2D;",
         {{I, "texture"},
          {kArbLeftBracket, "["},
          {N, "1"},
          {kArbRightBracket, "]"},
          {kArbComma, ","},
          {I, "2D"},
          {kArbSemicolon, ";"}}},
        {" 2d 1D 3D 12D", {{N, "2"}, {I, "d"}, {I, "1D"}, {I, "3D"}, {N, "12"}, {I, "D"}}},
        {" 1e x", {{N, "1"}, {I, "e"}, {I, "x"}}},
        {" 1e+x", {{N, "1"}, {I, "e"}, {kArbPlus, "+"}, {I, "x"}}},
        {" 1.5e", {{F, "1.5"}, {I, "e"}}},
        {" 3 3.5 5. 1e3 2.5E-2 7e+1",
         {{N, "3"}, {F, "3.5"}, {F, "5."}, {F, "1e3"}, {F, "2.5E-2"}, {F, "7e+1"}}},
        {" -1=+", {{kArbMinus, "-"}, {N, "1"}, {kArbEquals, "="}, {kArbPlus, "+"}}},
        {" _a$1 $b", {{I, "_a$1"}, {I, "$b"}}},
        {" a # comment ; x\n b", {{I, "a"}, {I, "b"}}},
        {" a # last line without a newline", {{I, "a"}}},
        {"", {}},
        {" a (b", {{I, "a"}}},
        {" x..y", {{I, "x"}, {kArbRange, ".."}, {I, "y"}}},
    };
    ArbLexer lexer;
    for (const Case& c : cases) {
        EXPECT_EQ(Lex(lexer, c.body), c.tokens) << "'" << c.body << "'";
    }
}

TEST(ArbLexer, StreamEndsAtAnOutsideCharacterWithItAsText) {
    ArbLexer lexer;
    Lex(lexer, " a (b");
    EXPECT_STREQ(lexer.TokenText(), "(");
    Lex(lexer, " a");
    EXPECT_STREQ(lexer.TokenText(), "");
    int32_t cls = 0;
    EXPECT_EQ(lexer.NextToken(&cls), 0);  // stays at the end
}

TEST(ArbLexer, HeaderMustOpenTheText) {
    ArbLexer lexer;
    int32_t cls = 0;
    for (const char* text : {" !!ARBvp1.0 MOV", "!!arbvp1.0 MOV", "!!ARBfp1.0 MOV", "!!ARBvp1"}) {
        EXPECT_EQ(lexer.Begin(text, static_cast<int32_t>(std::strlen(text)), kVp), 0) << text;
        EXPECT_FALSE(lexer.HeaderValid());
        EXPECT_EQ(lexer.NextToken(&cls), 0);
    }
    // The header is compared only within the given length.
    EXPECT_EQ(lexer.Begin("!!ARBvp1.0", 9, kVp), 0);
    EXPECT_EQ(lexer.Begin(nullptr, 4, kVp), 0);
    EXPECT_EQ(lexer.Begin("!!ARBvp1.0", -1, kVp), 0);
    // Exactly the header: no token.
    EXPECT_EQ(lexer.Begin("!!ARBvp1.0", 10, kVp), 1);
    EXPECT_EQ(lexer.NextToken(&cls), 0);
    EXPECT_EQ(lexer.End(), 0);
    EXPECT_FALSE(lexer.HeaderValid());
    EXPECT_EQ(lexer.Line(), 1);
}

TEST(ArbLexer, NulInsideTheLengthEndsTheText) {
    ArbLexer lexer;
    const char text[] = "!!ARBvp1.0 a 1.\0b c";
    ASSERT_EQ(lexer.Begin(text, sizeof(text) - 1, kVp), 1);
    int32_t cls = 0;
    ASSERT_EQ(lexer.NextToken(&cls), 1);
    ASSERT_EQ(lexer.NextToken(&cls), 1);
    EXPECT_EQ(cls, kArbFloat);
    EXPECT_STREQ(lexer.TokenText(), "1.");
    EXPECT_EQ(lexer.NextToken(&cls), 0);
}

TEST(ArbLexer, LinesAndPositions) {
    ArbLexer lexer;
    const std::string text = std::string(kVp) + "\n# note\nMOV 1e\nx";
    ASSERT_EQ(lexer.Begin(text.data(), static_cast<int32_t>(text.size()), kVp), 1);
    int32_t cls = 0;
    ASSERT_EQ(lexer.NextToken(&cls), 1);
    EXPECT_STREQ(lexer.TokenText(), "MOV");
    EXPECT_EQ(lexer.Line(), 3);
    EXPECT_EQ(lexer.Position(), static_cast<int32_t>(text.find("MOV") + 3));
    // "1e" followed by a newline: the newline given back is not counted.
    ASSERT_EQ(lexer.NextToken(&cls), 1);
    EXPECT_EQ(cls, kArbInteger);
    EXPECT_EQ(lexer.Line(), 3);
    ASSERT_EQ(lexer.NextToken(&cls), 1);
    EXPECT_STREQ(lexer.TokenText(), "e");
    ASSERT_EQ(lexer.NextToken(&cls), 1);
    EXPECT_STREQ(lexer.TokenText(), "x");
    EXPECT_EQ(lexer.Line(), 4);
    // The caller's text is untouched.
    EXPECT_EQ(text, std::string(kVp) + "\n# note\nMOV 1e\nx");
}

TEST(ArbLexer, TokenValues) {
    EXPECT_EQ(ArbIntegerValue("0"), 0);
    EXPECT_EQ(ArbIntegerValue("2147483647"), 2147483647);
    EXPECT_EQ(ArbIntegerValue("2147483648"), 2147483647);
    EXPECT_EQ(ArbIntegerValue("99999999999999999999999"), 2147483647);
    // C-locale conversion whatever the application's locale.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous != nullptr ? previous : "C";
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    EXPECT_EQ(ArbFloatValue("2.5E-2"), 0.025f);
    EXPECT_EQ(ArbFloatValue(".5"), 0.5f);
    EXPECT_EQ(ArbFloatValue("5."), 5.0f);
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(ArbFloatValue("1e39"), __builtin_inff());
}

}  // namespace

#include "gl/arb/arb_compile_state.h"

namespace {

TEST(ArbProgramError, FirstErrorKeepsPositionAndString) {
    ArbCompileState state;
    const std::string text = std::string(kVp) + "\nMOV r0, (;";
    ASSERT_EQ(state.lexer.Begin(text.data(), static_cast<int32_t>(text.size()), kVp), 1);
    int32_t cls = 0;
    while (state.lexer.NextToken(&cls) == 1) {
    }
    ReportArbProgramError(&state, true, "unknown identifier '%s'", "r0");
    EXPECT_EQ(state.errorPosition, static_cast<int32_t>(text.find('(') + 1));
    EXPECT_STREQ(state.errorString, "Error, line 2: unknown identifier 'r0' near '('.\n");
    ReportArbProgramError(&state, false, "second");
    EXPECT_STREQ(state.errorString, "Error, line 2: unknown identifier 'r0' near '('.\n");
    ClearArbProgramError(&state);
    EXPECT_EQ(state.errorPosition, -1);
    EXPECT_STREQ(state.errorString, "");
}

TEST(ArbProgramError, OverlongMessageIsNotStoredButKeepsThePosition) {
    ArbCompileState state;
    ASSERT_EQ(state.lexer.Begin("!!ARBvp1.0", 10, kVp), 1);
    int32_t cls = 0;
    EXPECT_EQ(state.lexer.NextToken(&cls), 0);
    // "Error, line 1: " (15) + message + ".\n" (2): 494 characters fit, 495 do not.
    const std::string fits(494, 'm'), over(495, 'm');
    ReportArbProgramError(&state, false, "%s", over.c_str());
    // The appended blank was consumed.
    EXPECT_EQ(state.errorPosition, 11);
    EXPECT_STREQ(state.errorString, "");
    ReportArbProgramError(&state, true, "syntax error");
    EXPECT_STREQ(state.errorString, "Error, line 1: syntax error near ''.\n");
    ClearArbProgramError(&state);
    ReportArbProgramError(&state, false, "%s", fits.c_str());
    EXPECT_EQ(std::strlen(state.errorString), 511u);
}

}  // namespace
