// What one context's ARB program compiles share: the first error's position
// and message, the lexer and the symbol table.
#pragma once

#include <cstdint>

#include "gl/arb/arb_lexer.h"

class ArbSymbolTable;

inline constexpr int kArbErrorStringBytes = 512;
inline constexpr int kArbVertexEnvParameters = 300;
inline constexpr int kArbFragmentEnvParameters = 256;
inline constexpr int kArbStateUnits = 8;

// One matrix in the four forms programs read: the matrix, its inverse, its
// transpose and its inverse transpose, each row by row.
struct ArbMatrixForm {
    float m[16];
    uint32_t word;
};
struct ArbMatrixRecord {
    ArbMatrixForm forms[4];
};

struct ArbLightVectors {
    float ambient[4], diffuse[4], specular[4], position[4], attenuation[4], half[4];
    float spotDirection[4];
};

// The GL state that predefined program parameters read, in the form the
// programs see it. Matrices are reached through a pointer so that a binding
// follows the current stack top.
struct ArbStateVectors {
    float material[2][5][4] = {};  // front, back: ambient, diffuse, specular, emission, shininess
    float lightModelAmbient[4] = {};
    float sceneColor[2][4] = {};
    float fogColor[4] = {};
    float fogParams[4] = {};
    float pointSize[4] = {};
    float pointAttenuation[4] = {};
    float depthRange[4] = {};
    ArbLightVectors lights[kArbStateUnits] = {};
    float lightProducts[kArbStateUnits][2][3][4] = {};  // front, back: ambient, diffuse, specular
    float texEnvColor[kArbStateUnits][4] = {};
    float clipPlanes[kArbStateUnits][4] = {};
    ArbMatrixRecord* modelview = &ownMatrices[0];
    ArbMatrixRecord* texture[kArbStateUnits];
    ArbMatrixRecord* program[kArbStateUnits];
    ArbMatrixRecord* projection = &ownMatrices[1];
    ArbMatrixRecord* mvp = &ownMatrices[2];
    ArbMatrixRecord ownMatrices[3 + 2 * kArbStateUnits] = {};
    float vertexEnv[kArbVertexEnvParameters][4] = {};
    float fragmentEnv[kArbFragmentEnvParameters][4] = {};

    ArbStateVectors() {
        for (int i = 0; i < kArbStateUnits; ++i) {
            texture[i] = &ownMatrices[3 + i];
            program[i] = &ownMatrices[3 + kArbStateUnits + i];
        }
    }
};

struct ArbCompileState {
    int32_t errorPosition = -1;  // -1 while the compile has no error
    char errorString[kArbErrorStringBytes] = {};
    ArbLexer lexer;
    ArbSymbolTable* symbolTable = nullptr;
    ArbStateVectors vectors = {};
    // Set while the driver compiles a text it generated: its declarations
    // are not held to the temporaries an application may declare (the
    // translator still holds the program to the registers it has).
    uint8_t generatedText = 0;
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
