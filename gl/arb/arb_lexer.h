// Splits ARB vertex and fragment program text into tokens for both parsers.
// The lexer works in a private copy of the text and ends each token in place
// there, so reading a token allocates nothing.
#pragma once

#include <cstddef>
#include <cstdint>

enum ArbTokenClass : int32_t {
    kArbComma = 0,
    kArbPeriod = 1,
    kArbRange = 2,
    kArbEquals = 3,
    kArbLeftBracket = 4,
    kArbRightBracket = 5,
    kArbLeftBrace = 6,
    kArbRightBrace = 7,
    kArbMinus = 8,
    kArbPlus = 9,
    kArbSemicolon = 10,
    kArbIdentifier = 11,
    kArbInteger = 12,
    kArbFloat = 13,
};

class ArbLexer {
  public:
    ArbLexer() = default;
    ~ArbLexer();
    ArbLexer(const ArbLexer&) = delete;
    ArbLexer& operator=(const ArbLexer&) = delete;

    // Loads `length` bytes of `text` (a NUL byte among them ends the text)
    // and checks that it starts with `header`. Returns 1 when it does.
    int Begin(const char* text, int32_t length, const char* header);
    // Releases the copy; token texts are no longer valid. Returns 0.
    int End();
    // Returns 1 and stores the class of the next token, or 0 at the end of
    // the text, at a character outside the token table or without a header.
    int NextToken(int32_t* tokenClass);
    // The current token's text ("" once the end was reached).
    const char* TokenText() const { return tokenStart_ != nullptr ? tokenStart_ : ""; }
    // Byte offset of the position in the program string, header included.
    int32_t Position() const;
    int32_t Line() const { return line_; }
    bool HeaderValid() const { return headerValid_; }

  private:
    char Consume();
    void GiveBack();
    int ScanIdentifier();
    int ScanNumber();
    int ScanPunctuation(int32_t* tokenClass);
    void Reset();

    char* copy_ = nullptr;
    char* tokenStart_ = nullptr;
    char* position_ = nullptr;
    char held_ = 0;
    bool headerValid_ = false;
    int32_t line_ = 1;
};

// Token values as the token functions pass them: an integer saturates at
// INT32_MAX; a float converts as in the C locale and narrows to 32 bits.
int32_t ArbIntegerValue(const char* text);
float ArbFloatValue(const char* text);

// Character classes of the program language (ASCII, whatever the locale).
inline bool ArbIsDigit(char c) {
    return c >= '0' && c <= '9';
}
inline bool ArbIsAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool ArbIsSpace(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}
