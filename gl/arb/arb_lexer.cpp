#include "gl/arb/arb_lexer.h"

#include <locale.h>

#include <cstdlib>
#include <cstring>

#include "dri/copy_memory.h"

namespace {

bool IsIdentifierChar(char c) {
    return ArbIsAlpha(c) || ArbIsDigit(c) || c == '_' || c == '$';
}

}  // namespace

ArbLexer::~ArbLexer() {
    End();
}

void ArbLexer::Reset() {
    std::free(copy_);
    copy_ = tokenStart_ = position_ = nullptr;
    held_ = 0;
    headerValid_ = false;
    line_ = 1;
}

int ArbLexer::Begin(const char* text, int32_t length, const char* header) {
    Reset();
    if (text == nullptr || length < 0) return 0;
    // A NUL byte ends the text: copying only what precedes it keeps the
    // appended space between every token and the terminating NUL.
    size_t size = static_cast<size_t>(length);
    if (const void* nul = std::memchr(text, 0, size)) {
        size = static_cast<size_t>(static_cast<const char*>(nul) - text);
    }
    copy_ = static_cast<char*>(std::malloc(size + 2));
    if (copy_ == nullptr) return 0;
    if (size != 0) CopyMemory(copy_, text, size);
    copy_[size] = ' ';
    copy_[size + 1] = 0;
    tokenStart_ = position_ = copy_;
    const size_t headerLength = std::strlen(header);
    if (headerLength > size || std::memcmp(copy_, header, headerLength) != 0) return 0;
    headerValid_ = true;
    tokenStart_ = position_ = copy_ + headerLength;
    held_ = *position_;
    *position_ = 0;
    return 1;
}

int ArbLexer::End() {
    Reset();
    return 0;
}

int32_t ArbLexer::Position() const {
    return position_ != nullptr ? static_cast<int32_t>(position_ - copy_) : 0;
}

char ArbLexer::Consume() {
    const char c = held_;
    if (c == '\n') ++line_;
    *position_++ = c;
    held_ = *position_;
    *position_ = 0;
    return c;
}

void ArbLexer::GiveBack() {
    *position_-- = held_;
    held_ = *position_;
    *position_ = 0;
    if (held_ == '\n') --line_;
}

int ArbLexer::NextToken(int32_t* tokenClass) {
    if (!headerValid_) return 0;
    for (;;) {
        tokenStart_ = position_;
        if (held_ == 0) return 0;
        const char c = Consume();
        if (ArbIsSpace(c)) continue;
        if (c == '#') {
            while (held_ != 0 && Consume() != '\n') {
            }
            continue;
        }
        GiveBack();
        if (ArbIsDigit(c)) {
            *tokenClass = ScanNumber();
            return 1;
        }
        if (ArbIsAlpha(c) || c == '_' || c == '$') {
            *tokenClass = ScanIdentifier();
            return 1;
        }
        return ScanPunctuation(tokenClass);
    }
}

int ArbLexer::ScanIdentifier() {
    char c = Consume();
    while (IsIdentifierChar(c)) c = Consume();
    GiveBack();
    return kArbIdentifier;
}

int ArbLexer::ScanNumber() {
    char c = Consume();
    while (ArbIsDigit(c)) c = Consume();
    bool fraction = false;
    if (c == '.') {
        const char d = Consume();
        if (d == '.') {
            // "1..4": the integer before a range.
            GiveBack();
            GiveBack();
            return kArbInteger;
        }
        c = d;
        while (ArbIsDigit(c)) c = Consume();
        fraction = true;
    }
    if ((c == 'D' || c == 'd') &&
        (std::strcmp(tokenStart_, "1D") == 0 || std::strcmp(tokenStart_, "2D") == 0 ||
         std::strcmp(tokenStart_, "3D") == 0)) {
        return kArbIdentifier;
    }
    if (c == 'E' || c == 'e') {
        int fromExponent = 1;
        char e = Consume();
        ++fromExponent;
        if (e == '+' || e == '-') {
            e = Consume();
            ++fromExponent;
        }
        if (ArbIsDigit(e)) {
            while (ArbIsDigit(e)) e = Consume();
            GiveBack();
            return kArbFloat;
        }
        // No exponent digits: the number ends before the "E".
        while (fromExponent-- > 0) GiveBack();
        return fraction ? kArbFloat : kArbInteger;
    }
    GiveBack();
    return fraction ? kArbFloat : kArbInteger;
}

int ArbLexer::ScanPunctuation(int32_t* tokenClass) {
    if (held_ == 0) return 0;
    const char c = Consume();
    switch (c) {
        case ',':
            *tokenClass = kArbComma;
            return 1;
        case '=':
            *tokenClass = kArbEquals;
            return 1;
        case '[':
            *tokenClass = kArbLeftBracket;
            return 1;
        case ']':
            *tokenClass = kArbRightBracket;
            return 1;
        case '{':
            *tokenClass = kArbLeftBrace;
            return 1;
        case '}':
            *tokenClass = kArbRightBrace;
            return 1;
        case '-':
            *tokenClass = kArbMinus;
            return 1;
        case '+':
            *tokenClass = kArbPlus;
            return 1;
        case ';':
            *tokenClass = kArbSemicolon;
            return 1;
        case '.': {
            const char d = Consume();
            if (ArbIsDigit(d)) {
                GiveBack();
                GiveBack();
                *tokenClass = ScanNumber();
                return 1;
            }
            if (d == '.') {
                *tokenClass = kArbRange;
                return 1;
            }
            GiveBack();
            *tokenClass = kArbPeriod;
            return 1;
        }
        default:
            return 0;
    }
}

int32_t ArbIntegerValue(const char* text) {
    int64_t value = 0;
    for (; ArbIsDigit(*text); ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX) return INT32_MAX;
    }
    return static_cast<int32_t>(value);
}

float ArbFloatValue(const char* text) {
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
    return static_cast<float>(strtod_l(text, nullptr, cLocale));
}
