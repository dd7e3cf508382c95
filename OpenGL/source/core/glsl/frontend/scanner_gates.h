// The scanner's actions: keyword and operator gates, identifiers, literals
// and the characters it does not know.
#pragma once

#include <cstdint>

struct ScannerState;

int ScanKeywordRow(ScannerState* state, int row);
// "varying in" is one word, the geometry input "varying", in a geometry
// shader with GL_ARB_geometry_shader4 or GL_EXT_geometry_shader4 enabled.
bool VaryingInIsOneWord(ScannerState* state);
int ScanGatedOperator(ScannerState* state, int token, const char* text);
int ScanIdentifierToken(ScannerState* state, const char* text, int length);
int ScanFieldSelection(ScannerState* state, const char* text, int length);
int ScanPunctuation(ScannerState* state, int token);
int ScanIntLiteral(ScannerState* state, const char* text, bool isUnsigned);
int ScanHexUintLiteral(ScannerState* state, const char* text, int length);
int ScanFloatLiteral(ScannerState* state, const char* text, bool isDouble);
int ReportInvalidOctal(ScannerState* state, const char* text);
void ReportUnknownChar(ScannerState* state, const char* text);
int ReportCommentAtEnd(ScannerState* state);
int ScannerReachedEnd(ScannerState* state);
int FeedScannerInput(ScannerState* state, char* buffer, int room);
[[noreturn]] void ScannerFatal(const char* message);
// The number of keyword rows (for tests).
int KeywordRowCount();
