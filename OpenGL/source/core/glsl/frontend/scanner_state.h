// The state of the GLSL scanner for one parse, with the packed location word
// every message uses: source-string number in the high 16 bits, line in the
// low 16 bits. Line and string numbers saturate instead of carrying.
#pragma once

#include <cstdint>

struct GlslParseContext;
struct ParserValue;

struct ScannerState {
    GlslParseContext* owner;
    void* flex;        // the generated scanner's own state
    int32_t location;  // location word of the current buffer
    bool hasBuffer;
    ParserValue* value;  // value of the token being scanned
};

int32_t ScannerLocation(const ScannerState* state);
int32_t ScannerLine(const ScannerState* state);
int32_t ScannerStringNumber(const ScannerState* state);
void SetScannerLine(ScannerState* state, int64_t line);
void SetScannerStringNumber(ScannerState* state, int64_t number);
void IncrementScannerLine(ScannerState* state);
void DecrementScannerLine(ScannerState* state);

// The same operations on the location record the preprocessor reports at.
void SetPpLine(int64_t line);
void SetPpStringNumber(int64_t number);
void IncrementPpLine();
void DecrementPpLine();

// Decimal floating-point conversion independent of the process's locale.
double ParseDecimalDouble(const char* text);
