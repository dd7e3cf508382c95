#include "gl/arb/arb_compile_state.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

void ReportArbProgramError(ArbCompileState* state, bool nearToken, const char* format, ...) {
    if (state->errorPosition < 0) state->errorPosition = state->lexer.Position();
    char line[kArbErrorStringBytes];
    char message[kArbErrorStringBytes];
    char tail[kArbErrorStringBytes];
    std::snprintf(line, sizeof(line), "Error, line %d: ", static_cast<int>(state->lexer.Line()));
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (nearToken) {
        std::snprintf(tail, sizeof(tail), " near '%s'.\n", state->lexer.TokenText());
    } else {
        std::snprintf(tail, sizeof(tail), ".\n");
    }
    const size_t a = std::strlen(line), b = std::strlen(message), c = std::strlen(tail);
    if (a == 0 || b == 0 || c == 0 || a + b + c > kArbErrorStringBytes - 1) return;
    if (state->errorString[0] != 0) return;
    std::memcpy(state->errorString, line, a);
    std::memcpy(state->errorString + a, message, b);
    std::memcpy(state->errorString + a + b, tail, c);
    state->errorString[a + b + c] = 0;
}

void ClearArbProgramError(ArbCompileState* state) {
    state->errorPosition = -1;
    state->errorString[0] = 0;
}
