#include "OpenGL/source/core/glsl/frontend/scanner_state.h"

#include <locale.h>
#include <stdlib.h>

#include <cstring>

#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"

namespace {

int32_t WithLine(int32_t location, int64_t line) {
    if (line < 0) line = 0;
    if (line > 0xFFFF) line = 0xFFFF;
    return static_cast<int32_t>((static_cast<uint32_t>(location) & 0xFFFF0000u) |
                                static_cast<uint32_t>(line));
}

int32_t WithString(int32_t location, int64_t number) {
    if (number < 0) number = 0;
    if (number > 0x7FFF) number = 0x7FFF;
    return static_cast<int32_t>((static_cast<uint32_t>(number) << 16) |
                                (static_cast<uint32_t>(location) & 0xFFFFu));
}

}  // namespace

int32_t ScannerLocation(const ScannerState* state) {
    return state != nullptr && state->hasBuffer ? state->location : 0;
}

int32_t ScannerLine(const ScannerState* state) {
    return ScannerLocation(state) & 0xFFFF;
}

int32_t ScannerStringNumber(const ScannerState* state) {
    return ScannerLocation(state) >> 16;
}

void SetScannerLine(ScannerState* state, int64_t line) {
    state->location = WithLine(state->location, line);
}

void SetScannerStringNumber(ScannerState* state, int64_t number) {
    state->location = WithString(state->location, number);
}

void IncrementScannerLine(ScannerState* state) {
    if ((state->location & 0xFFFF) != 0xFFFF) ++state->location;
}

void DecrementScannerLine(ScannerState* state) {
    if ((state->location & 0xFFFF) != 0) --state->location;
}

void SetPpLine(int64_t line) {
    int32_t* record = PpLocationRecord();
    *record = WithLine(*record, line);
}

void SetPpStringNumber(int64_t number) {
    int32_t* record = PpLocationRecord();
    *record = WithString(*record, number);
}

void IncrementPpLine() {
    int32_t* record = PpLocationRecord();
    if ((*record & 0xFFFF) != 0xFFFF) ++*record;
}

void DecrementPpLine() {
    int32_t* record = PpLocationRecord();
    if ((*record & 0xFFFF) != 0) --*record;
}

double ParseDecimalDouble(const char* text) {
    // The C locale, whatever locale the application has set.
    static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    if (cLocale == static_cast<locale_t>(0)) return strtod(text, nullptr);
    return strtod_l(text, nullptr, cLocale);
}
