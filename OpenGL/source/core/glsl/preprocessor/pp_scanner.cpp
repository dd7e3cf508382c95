// The character scanner of source strings: characters to preprocessor
// tokens, with the literal rules and their messages.
#include <cmath>
#include <string>

#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"

namespace {

bool IsLetter(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_';
}
bool IsDigit(int c) {
    return c >= '0' && c <= '9';
}
bool IsFloatLetter(int c) {
    return c == '.' || c == 'e' || c == 'E' || c == 'f' || c == 'F' || c == 'l' || c == 'L' ||
           c == 'h' || c == 'x';
}

struct Reader {
    InputSource* source;
    PpTokenRecord* token;
    int get() { return source->getch(source, token); }
    void unget(int c) { source->unget(source, c, token); }
};

int32_t ScanFloat(Reader& r, char* text, int n, int c) {
    if (n > 251) {
        PpError("ERROR___FP_CONST_TOO_LONG");
        n = 1;
    }
    if (c == '.') {
        text[n++] = '.';
        c = r.get();
        while (IsDigit(c)) {
            if (n >= 253) {
                PpError("ERROR___FP_CONST_TOO_LONG");
                n = 1;
            }
            text[n++] = static_cast<char>(c);
            c = r.get();
        }
    }
    if (c == 'e' || c == 'E') {
        text[n++] = static_cast<char>(c);
        c = r.get();
        if (c == '+' || c == '-') {
            text[n++] = static_cast<char>(c);
            c = r.get();
        }
        if (!IsDigit(c)) {
            PpError("ERROR___ERROR_IN_EXPONENT");
        }
        while (IsDigit(c)) {
            if (n >= 254) {
                PpError("ERROR___FP_CONST_TOO_LONG");
                n = 1;
            }
            text[n++] = static_cast<char>(c);
            c = r.get();
        }
    }
    int suffixLength = 0;
    char suffix[2] = {0, 0};
    if (c == 'f' || c == 'F') {
        suffix[0] = static_cast<char>(c);
        suffixLength = 1;
        c = r.get();
    } else if (c == 'l' || c == 'L') {
        const int next = r.get();
        if (next == 'f' || next == 'F') {
            suffix[0] = static_cast<char>(c);
            suffix[1] = static_cast<char>(next);
            suffixLength = 2;
            c = r.get();
        } else {
            r.unget(next);
        }
    }
    text[n] = '\0';
    r.token->floatValue = ParseDecimalDouble(text);
    if (!std::isfinite(r.token->floatValue)) PpError(" ERROR___FP_CONST_OVERFLOW");
    if (suffixLength != 0) {
        PreprocessorState* state = CurrentPreprocessor();
        int verdict = 0;
        if (suffixLength == 1) {
            verdict = state->context->CheckMinimumVersion(1, 10, 0);
            if (verdict != 0) {
                PpWarning("Only GLSL version > 110 allows postfix \"F\" or \"f\" for float");
            }
        } else {
            verdict = state->context->CheckMinimumVersion(6, 13, MakeExtensionMask(1, kExtBit_1));
            if (verdict != 0) {
                PpWarning(
                    "Only GLSL version >= 400 allows postfix \"LF\" or \"lf\" for double float");
            }
        }
        if (verdict == 2) {
            // The constant ends before the refused suffix.
            r.unget(c);
            for (int i = suffixLength - 1; i >= 1; --i) r.unget(suffix[i]);
            c = suffix[0];
        } else {
            for (int i = 0; i < suffixLength; ++i) text[n++] = suffix[i];
            text[n] = '\0';
        }
    }
    r.unget(c);
    return kPpFloatConst;
}

// From GLSL 1.30 and ES 3.00 an integer literal is valid whenever its bit
// pattern fits in 32 bits (2147483648 is the int of that pattern); a longer
// one is refused. Earlier levels refuse decimal ints above 2147483647.
bool WholeWordIntegers() {
    PreprocessorState* state = CurrentPreprocessor();
    return state != nullptr && state->context != nullptr &&
           state->context->CheckMinimumVersion(2, 11, 0) == 0;
}

int32_t ScanDecimal(Reader& r, char* text, int n, int c) {
    while (IsDigit(c)) {
        if (n < 255) text[n++] = static_cast<char>(c);
        c = r.get();
    }
    if (IsFloatLetter(c)) return ScanFloat(r, text, n, c);
    if (c == 'u' || c == 'U') {
        uint32_t value = 0;
        for (int i = 0; i < n; ++i) {
            const int digit = text[i] - '0';
            if (value == 429496729u && digit > 5) {
                PpError("ERROR___UNSIGNED_INTEGER_CONST_OVERFLOW");
            }
            value = value * 10u + static_cast<uint32_t>(digit);
        }
        text[n++] = static_cast<char>(c);
        text[n] = '\0';
        r.token->uintValue = value;
        return kPpUintConst;
    }
    r.unget(c);
    text[n] = '\0';
    const bool wholeWord = WholeWordIntegers();
    bool overflow = false;
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
        const int digit = text[i] - '0';
        if (wholeWord) {
            if (!overflow && (value > 429496729u || (value == 429496729u && digit > 5))) {
                PpError("ERROR___INTEGER_CONST_OVERFLOW");
                overflow = true;
            }
        } else if (value > 214748364u || (value == 214748364u && digit > 7)) {
            PpError("ERROR___INTEGER_CONST_OVERFLOW");
        }
        value = value * 10u + static_cast<uint32_t>(digit);
    }
    r.token->intValue = static_cast<int32_t>(value);
    return kPpIntConst;
}

int32_t ScanZero(Reader& r, char* text) {
    int n = 0;
    text[n++] = '0';
    int c = r.get();
    if (c >= '0' && c <= '7') {
        while (c >= '0' && c <= '7') {
            if (n >= 255) {
                PpError("ERROR___OCT_CONST_TOO_LONG");
                while (c >= '0' && c <= '7') c = r.get();
                r.unget(c);
                text[n] = '\0';
                return kPpError;
            }
            text[n++] = static_cast<char>(c);
            c = r.get();
        }
        if (IsDigit(c) || IsFloatLetter(c)) {
            // 8 and 9 continue the digits of a decimal (or float) text.
            return ScanDecimal(r, text, n, c);
        }
        uint32_t value = 0;
        bool overflow = false;
        for (int i = 1; i < n; ++i) {
            overflow = overflow || value > 0x1FFFFFFFu;
            value = (value << 3) | static_cast<uint32_t>(text[i] - '0');
        }
        if (c == 'u' || c == 'U') {
            if (overflow && WholeWordIntegers()) PpError("ERROR___OCT_CONST_OVERFLOW");
            text[n++] = static_cast<char>(c);
            text[n] = '\0';
            r.token->uintValue = value;
            return kPpUintConst;
        }
        r.unget(c);
        text[n] = '\0';
        value = 0;
        for (int i = 1; i < n; ++i) {
            if (value > 0x1FFFFFFFu) {
                PpError("ERROR___OCT_CONST_OVERFLOW");
                return kPpError;
            }
            value = (value << 3) | static_cast<uint32_t>(text[i] - '0');
        }
        r.token->intValue = static_cast<int32_t>(value);
        return kPpIntConst;
    }
    if (c == 'u' || c == 'U') {
        text[n++] = static_cast<char>(c);
        text[n] = '\0';
        r.token->uintValue = 0;
        return kPpUintConst;
    }
    if (c == 'x' || c == 'X') {
        text[n++] = static_cast<char>(c);
        c = r.get();
        uint32_t value = 0;
        int digits = 0;
        bool overflow = false;
        for (;;) {
            int digit = -1;
            if (IsDigit(c))
                digit = c - '0';
            else if (c >= 'a' && c <= 'f')
                digit = c - 'a' + 10;
            else if (c >= 'A' && c <= 'F')
                digit = c - 'A' + 10;
            if (digit < 0) break;
            if (digits >= 254) {
                PpError("ERROR___HEX_CONST_TOO_LONG");
                while (digit >= 0) {
                    c = r.get();
                    digit = IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ? 0 : -1;
                }
                r.unget(c);
                text[n] = '\0';
                return kPpError;
            }
            text[n++] = static_cast<char>(c);
            ++digits;
            overflow = overflow || (value >> 28) != 0;
            value = (value << 4) | static_cast<uint32_t>(digit);
            c = r.get();
        }
        if (overflow && WholeWordIntegers()) PpError("ERROR___HEX_CONST_OVERFLOW");
        if (c == 'u' || c == 'U') {
            text[n++] = static_cast<char>(c);
            text[n] = '\0';
            r.token->uintValue = value;
            return kPpUintConst;
        }
        r.unget(c);
        text[n] = '\0';
        r.token->intValue = static_cast<int32_t>(value);
        return kPpIntConst;
    }
    // "0" followed by something else: a decimal text starting with the zero
    // (one zero, so that a pasted 0 stays one digit).
    r.unget(c);
    return ScanDecimal(r, text, n, r.get());
}

}  // namespace

int32_t ScanPpToken(InputSource* source, PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    Reader r{source, token};
    char* text = token->text;
    for (;;) {
        token->intValue = 0;
        int c = r.get();
        while (c == ' ' || c == '\t' || c == '\r') {
            token->intValue = 1;
            c = r.get();
        }
        if (IsLetter(c)) {
            std::string name;
            while (IsLetter(c) || IsDigit(c)) {
                name.push_back(static_cast<char>(c));
                c = r.get();
            }
            if (c < 0) {
                state->atEnd = 1;
            } else {
                r.unget(c);
            }
            token->atom = AtomTable::Intern(&state->atoms, name.c_str());
            const size_t keep = name.size() < 255 ? name.size() : 255;
            name.copy(text, keep);
            text[keep] = '\0';
            return kPpIdentifier;
        }
        if (c >= '1' && c <= '9') return ScanDecimal(r, text, 0, c);
        if (c == '0') return ScanZero(r, text);
        switch (c) {
            case '.': {
                const int next = r.get();
                if (IsDigit(next)) {
                    r.unget(next);
                    return ScanFloat(r, text, 0, '.');
                }
                if (next == '.') return kPpError;  // two dots form no token
                r.unget(next);
                return '.';
            }
            case '"': {
                std::string value;
                for (;;) {
                    c = r.get();
                    if (c == '\\') {
                        c = r.get();
                        if (c < 0) break;
                        value.push_back(static_cast<char>(c));
                        continue;
                    }
                    if (c == '"' || c == '\n' || c < 0 || value.size() >= 512) break;
                    value.push_back(static_cast<char>(c));
                }
                if (c != '"') {
                    PpError("ERROR___CPP_EOL_IN_STRING");
                    if (c == '\n') r.unget(c);
                    return kPpError;
                }
                token->atom = AtomTable::Intern(&state->atoms, value.c_str());
                return kPpStringConst;
            }
            case '/': {
                const int next = r.get();
                if (next == '/') {
                    do {
                        c = r.get();
                    } while (c != '\n' && c >= 0);
                    return c < 0 ? -1 : '\n';
                }
                if (next == '*') {
                    int previous = 0;
                    for (;;) {
                        c = r.get();
                        if (c < 0) {
                            PpError("ERROR___EOF_IN_COMMENT");
                            return -1;
                        }
                        if (previous == '*' && c == '/') break;
                        previous = c;
                    }
                    continue;  // the comment is not a blank
                }
                if (next == '=') return kPpDivAssign;
                r.unget(next);
                return '/';
            }
            case '#': {
                const int next = r.get();
                if (next == '#') {
                    const int after = r.get();
                    r.unget(after);
                    if (((after < 32 || after > 127) && after != '\t') || after == '#') {
                        PpError("ERROR___CPP_CONCATENATION_SYNTAX");
                        return kPpError;
                    }
                    return kPpPaste;
                }
                r.unget(next);
                return '#';
            }
            default:
                break;
        }
        struct Pair {
            int second;
            int32_t code;
        };
        auto twoChar = [&](std::initializer_list<Pair> pairs, int32_t single) -> int32_t {
            const int next = r.get();
            for (const Pair& p : pairs) {
                if (next == p.second) return p.code;
            }
            r.unget(next);
            return single;
        };
        switch (c) {
            case '!':
                return twoChar({{'=', kPpNotEqual}}, '!');
            case '%':
                return twoChar({{'=', kPpModAssign}, {'>', kPpPercentGreater}}, '%');
            case '&':
                return twoChar({{'&', kPpAndAnd}, {'=', kPpAndAssign}}, '&');
            case '*':
                return twoChar({{'=', kPpMulAssign}}, '*');
            case '+':
                return twoChar({{'+', kPpIncrement}, {'=', kPpAddAssign}}, '+');
            case '-':
                return twoChar({{'-', kPpDecrement}, {'=', kPpSubAssign}}, '-');
            case ':':
                return twoChar({{'>', kPpColonGreater}}, ':');
            case '=':
                return twoChar({{'=', kPpEqual}}, '=');
            case '^':
                return twoChar({{'^', kPpXorXor}, {'=', kPpXorAssign}}, '^');
            case '|':
                return twoChar({{'|', kPpOrOr}, {'=', kPpOrAssign}}, '|');
            case '<': {
                const int next = r.get();
                if (next == '<') return twoChar({{'=', kPpShiftLeftAssign}}, kPpShiftLeft);
                if (next == '=') return kPpLessEqual;
                if (next == '%') return kPpLessPercent;
                if (next == ':') return kPpLessColon;
                r.unget(next);
                return '<';
            }
            case '>': {
                const int next = r.get();
                if (next == '>') return twoChar({{'=', kPpShiftRightAssign}}, kPpShiftRight);
                if (next == '=') return kPpGreaterEqual;
                r.unget(next);
                return '>';
            }
            default:
                return c < 0 ? -1 : c;
        }
    }
}
