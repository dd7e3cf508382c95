// What one context's ARB program compiles share: the first error's position
// and message, the lexer and the symbol table.
#pragma once

#include <cstdint>

#include "gl/arb/arb_lexer.h"

class ArbSymbolTable;

inline constexpr int kArbErrorStringBytes = 512;

struct ArbCompileState {
    int32_t errorPosition = -1;  // -1 while the compile has no error
    char errorString[kArbErrorStringBytes] = {};
    ArbLexer lexer;
    ArbSymbolTable* symbolTable = nullptr;
};

// Records the first error of a compile: its position (the lexer's offset in
// the program string) and "Error, line N: " + message + " near 'token'.\n"
// (or ".\n"). Program text reaches the message only through "%s" arguments.
// A message longer than 511 characters is not stored, so a later one may
// fill the string while the position stays that of the first.
void ReportArbProgramError(ArbCompileState* state, bool nearToken, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// Clears the position and the string before a compile.
void ClearArbProgramError(ArbCompileState* state);
