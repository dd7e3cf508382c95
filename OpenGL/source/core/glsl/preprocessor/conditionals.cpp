// #if, #ifdef, #ifndef and the skipping of branches not taken.
#include <climits>

#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"

namespace {

int Strength(int32_t code) {
    switch (code) {
        case kPpOrOr:
            return 2;
        case kPpAndAnd:
            return 3;
        case '|':
            return 4;
        case '^':
            return 5;
        case '&':
            return 6;
        case kPpEqual:
        case kPpNotEqual:
            return 7;
        case '<':
        case '>':
        case kPpLessEqual:
        case kPpGreaterEqual:
            return 8;
        case kPpShiftLeft:
        case kPpShiftRight:
            return 9;
        case '+':
        case '-':
            return 10;
        case '*':
        case '/':
        case '%':
            return 11;
        default:
            return 0;
    }
}

int32_t Combine(int32_t code, int32_t a, int32_t b, bool* error) {
    const uint32_t ua = static_cast<uint32_t>(a);
    const uint32_t ub = static_cast<uint32_t>(b);
    switch (code) {
        case kPpOrOr:
            return (a != 0 || b != 0) ? 1 : 0;
        case kPpAndAnd:
            return (a != 0 && b != 0) ? 1 : 0;
        case '|':
            return a | b;
        case '^':
            return a ^ b;
        case '&':
            return a & b;
        case kPpEqual:
            return a == b;
        case kPpNotEqual:
            return a != b;
        case '<':
            return a < b;
        case '>':
            return a > b;
        case kPpLessEqual:
            return a <= b;
        case kPpGreaterEqual:
            return a >= b;
        case kPpShiftLeft:
            return static_cast<int32_t>(ua << (ub & 31));
        case kPpShiftRight:
            return a >> (ub & 31);
        case '+':
            return static_cast<int32_t>(ua + ub);
        case '-':
            return static_cast<int32_t>(ua - ub);
        case '*':
            return static_cast<int32_t>(ua * ub);
        case '/':
        case '%':
            // No quotient exists for these: an error and the value 0.
            if (b == 0 || (a == INT32_MIN && b == -1)) {
                PpError(code == '/' ? "division by zero in preprocessor expression"
                                    : "modulo by zero in preprocessor expression");
                *error = true;
                return 0;
            }
            return code == '/' ? a / b : a % b;
        default:
            return 0;
    }
}

bool IsDefined(int32_t atom) {
    MacroSymbol* symbol = MacroScope::Lookup(CurrentPreprocessor()->macros, atom);
    return symbol != nullptr && !symbol->macro.undefined;
}

int32_t EvalFail(int32_t code, int32_t* value, bool* error) {
    PpError("incorrect preprocessor directive");
    *error = true;
    *value = 0;
    return code;
}

}  // namespace

int32_t EvalIfExpression(int32_t code, int minimum, int32_t* value, bool* error,
                         PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    if (state->ifExpressionDepth >= kMaxIfExpressionDepth) {
        PpError("#if expression nesting too deep");
        *error = true;
        *value = 0;
        return code;
    }
    ++state->ifExpressionDepth;
    struct DepthGuard {
        PreprocessorState* s;
        ~DepthGuard() { --s->ifExpressionDepth; }
    } guard{state};
    // Primary.
    for (;;) {
        if (code == kPpIdentifier) {
            if (token->atom == state->keywords[kKwDefined]) {
                code = ReadPpToken(token);
                const bool paren = code == '(';
                if (paren) code = ReadPpToken(token);
                if (code != kPpIdentifier) return EvalFail(code, value, error);
                *value = IsDefined(token->atom) ? 1 : 0;
                code = ReadPpToken(token);
                if (paren) {
                    if (code != ')') return EvalFail(code, value, error);
                    code = ReadPpToken(token);
                }
                break;
            }
            if (ExpandMacro(token->atom, token)) {
                code = ReadPpToken(token);
                continue;
            }
            return EvalFail(code, value, error);
        }
        if (code == kPpIntConst) {
            *value = token->intValue;
            code = ReadPpToken(token);
            break;
        }
        if (code == '(') {
            code = EvalIfExpression(ReadPpToken(token), 0, value, error, token);
            if (*error) return code;
            if (code != ')') return EvalFail(code, value, error);
            code = ReadPpToken(token);
            break;
        }
        if (code == '+' || code == '-' || code == '~' || code == '!') {
            const int32_t op = code;
            code = EvalIfExpression(ReadPpToken(token), 12, value, error, token);
            if (op == '-') *value = static_cast<int32_t>(0u - static_cast<uint32_t>(*value));
            if (op == '~') *value = ~*value;
            if (op == '!') *value = *value == 0 ? 1 : 0;
            if (*error) return code;
            break;
        }
        return EvalFail(code, value, error);
    }
    // Operators.
    while (!*error && code != '\n' && code != ')') {
        const int strength = Strength(code);
        if (strength == 0 || strength <= minimum) return code;
        const int32_t op = code;
        int32_t right = 0;
        code = EvalIfExpression(ReadPpToken(token), strength, &right, error, token);
        *value = Combine(op, *value, right, error);
    }
    return code;
}

int32_t IfDirective(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    int32_t code = ReadPpToken(token);
    ++state->ifDepth;
    ++state->elseLevel;
    if (state->ifDepth > kMaxIfNesting) {
        PpError("max #if nesting depth exceeded");
        return 0;
    }
    int32_t value = 0;
    bool error = false;
    code = EvalIfExpression(code, 0, &value, &error, token);
    if (code != '\n' && code >= 0) {
        code = FinishDirective(token, false);
        if (state->atEnd) code = -1;
    }
    if (value == 0 && !error) code = SkipBlock(token, true);
    return code;
}

int32_t IfdefDirective(PpTokenRecord* token, int wantDefined) {
    PreprocessorState* state = CurrentPreprocessor();
    int32_t code = ReadPpToken(token);
    ++state->ifDepth;
    if (state->ifDepth > kMaxIfNesting) {
        PpError("max #if nesting depth exceeded");
        return 0;
    }
    ++state->elseLevel;
    if (code != kPpIdentifier) {
        PpError(wantDefined ? "ifdef" : "ifndef");
        return code;
    }
    const bool defined = IsDefined(token->atom);
    code = FinishDirective(token, true);
    if (defined != (wantDefined != 0)) code = SkipBlock(token, true);
    return code;
}

namespace {
int32_t* ElseFlag(PreprocessorState* state) {
    static int32_t scratch;
    if (state->elseLevel < 0 || state->elseLevel > 64) {
        scratch = 0;
        return &scratch;
    }
    return &state->elseSeen[state->elseLevel];
}
}  // namespace

int32_t SkipBlock(PpTokenRecord* token, bool stopAtElse) {
    PreprocessorState* state = CurrentPreprocessor();
    int nesting = 0;
    for (;;) {
        int32_t code = ReadPpToken(token);
        if (code <= 0) return code;
        if (code == '#') {
            code = ReadPpToken(token);
            if (code == kPpIdentifier) {
                const int32_t name = token->atom;
                if (name == state->keywords[kKwIf] || name == state->keywords[kKwIfdef] ||
                    name == state->keywords[kKwIfndef]) {
                    ++state->ifDepth;
                    ++state->elseLevel;
                    ++nesting;
                } else if (name == state->keywords[kKwEndif]) {
                    code = FinishDirective(token, true);
                    *ElseFlag(state) = 0;
                    if (state->elseLevel > 0) --state->elseLevel;
                    if (nesting > 0) {
                        --state->ifDepth;
                        --nesting;
                        continue;
                    }
                    if (state->ifDepth > 0) --state->ifDepth;
                    return code;
                } else if (name == state->keywords[kKwElse] && nesting == 0 && stopAtElse) {
                    // The else branch is taken; a second #else on this level is
                    // then reported.
                    *ElseFlag(state) = 1;
                    return FinishDirective(token, true);
                } else if (name == state->keywords[kKwElif] && nesting == 0 && stopAtElse) {
                    if (state->elseLevel > 0) --state->elseLevel;
                    if (state->ifDepth > 0) --state->ifDepth;
                    return IfDirective(token);
                } else if (name == state->keywords[kKwElse]) {
                    int32_t* flag = ElseFlag(state);
                    if (*flag != 0) {
                        PpError("#else after a #else");
                        state->compileFailed = 1;
                    } else {
                        *flag = 1;
                    }
                }
                code = ReadPpToken(token);
            }
        }
        while (code != '\n') {
            if (code < 0) {
                state->atEnd = 1;
                return code;
            }
            code = ReadPpToken(token);
        }
    }
}
