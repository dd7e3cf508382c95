#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/frontend/parser_value.h"
#include "OpenGL/source/core/glsl/frontend/scanner_gates.h"
#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/frontend/token_codes.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"

namespace {

enum GateKind { Always, Gated, GatedOrReserved, Reserved, Since };

struct KeywordRow {
    const char* word;
    int token;
    GateKind kind;
    int32_t desktopFrom;
    int32_t esFrom;
    int32_t reservedDesktop;
    int32_t reservedEs;
    ExtensionMask extensions;
    bool setsAfterType;
};

const KeywordRow kKeywordRows[] = {
#define GLSL_KEYWORD(word, token, kind, d, e, rd, re, mask, at) \
    {word, token, kind, d, e, rd, re, mask, at != 0},
#include "OpenGL/source/core/glsl/frontend/keyword_table.def"
#undef GLSL_KEYWORD
};

GlslParseContext* Owner(ScannerState* state) {
    return state->owner;
}

void SetLine(ScannerState* state) {
    state->value->line = state->location;
}

// The gated kind: the token, the profile-3 warning and the token, or 0 for
// "not a keyword here".
bool GateAllows(ScannerState* state, const char* word, int32_t desktopFrom, int32_t esFrom,
                ExtensionMask mask) {
    GlslParseContext* c = Owner(state);
    if (c->builtinMode) return true;
    if (c->profile != 0 && c->versionIndex >= desktopFrom) return true;
    if (c->profile == 0 && c->versionIndex >= esFrom) return true;
    if (c->AnyExtensionEnabled(mask)) return true;
    if (c->profile == 3) {
        c->Warning(-1, "symbol not available in current GLSL version", word, "%s", "");
        return true;
    }
    return false;
}

int ReservedWord(ScannerState* state, const char* word) {
    GlslParseContext* c = Owner(state);
    c->Error(-1, "Reserved word.", word, "%s", "");
    c->MarkFailed();
    return 0;
}

int IdentifierFromText(ScannerState* state, const char* text) {
    return ScanIdentifierToken(state, text, static_cast<int>(std::strlen(text)));
}

}  // namespace

int KeywordRowCount() {
    return static_cast<int>(sizeof(kKeywordRows) / sizeof(kKeywordRows[0]));
}

bool VaryingInIsOneWord(ScannerState* state) {
    GlslParseContext* c = Owner(state);
    return c->language == 3 && (c->IsExtensionEnabled("GL_ARB_geometry_shader4") ||
                                c->IsExtensionEnabled("GL_EXT_geometry_shader4"));
}

int ScanKeywordRow(ScannerState* state, int row) {
    SetLine(state);
    const KeywordRow& k = kKeywordRows[row];
    GlslParseContext* c = Owner(state);
    if (k.setsAfterType) c->afterType = true;
    switch (k.kind) {
        case Always:
            break;
        case Reserved:
            return ReservedWord(state, k.word);
        case Since: {
            const bool desktop = c->profile != 0 && c->versionIndex >= k.desktopFrom;
            if (!(desktop || c->builtinMode || c->AnyExtensionEnabled(k.extensions))) {
                return IdentifierFromText(state, k.word);
            }
            break;
        }
        case Gated:
        case GatedOrReserved: {
            // Profile 3 may not give the warning for words that have no token.
            if (k.token == 0 && c->profile == 3 && k.kind == GatedOrReserved) {
                // "superp" in the lenient profile: a warning, then an identifier.
                c->Warning(-1, "symbol not available in current GLSL version", k.word, "%s", "");
                return IdentifierFromText(state, k.word);
            }
            if (GateAllows(state, k.word, k.desktopFrom, k.esFrom, k.extensions)) break;
            if (k.kind == GatedOrReserved) {
                const int32_t threshold = c->profile == 0 ? k.reservedEs : k.reservedDesktop;
                if (threshold < 0 || c->versionIndex >= threshold) {
                    return ReservedWord(state, k.word);
                }
            }
            return IdentifierFromText(state, k.word);
        }
    }
    if (k.token == T_BOOL_CONSTANT) {
        state->value->intValue = 0;
        state->value->boolValue = std::strcmp(k.word, "true") == 0 ? 1 : 0;
    }
    if (k.token == 0) return ReservedWord(state, k.word);
    return k.token;
}

int ScanGatedOperator(ScannerState* state, int token, const char* text) {
    SetLine(state);
    // The integer operators exist from desktop 130 and ES 300.
    if (GateAllows(state, text, 2, 11, ExtensionMask{1} << kExtBit_19)) return token;
    return IdentifierFromText(state, text);
}

int ScanPunctuation(ScannerState* state, int token) {
    SetLine(state);
    GlslParseContext* c = Owner(state);
    switch (token) {
        case T_SEMICOLON:
        case T_LEFT_BRACE:
        case T_ASSIGN:
            c->afterType = false;
            break;
        case T_LEFT_PAREN:
            c->afterType = false;
            c->inParentheses = true;
            break;
        case T_RIGHT_PAREN:
            c->inParentheses = false;
            break;
        case T_COMMA:
            if (c->inParentheses) c->afterType = false;
            break;
        default:
            break;
    }
    return token;
}

int ScanIdentifierToken(ScannerState* state, const char* text, int length) {
    SetLine(state);
    GlslParseContext* c = Owner(state);
    ParserValue* value = state->value;
    value->string = NewPoolString(text, static_cast<size_t>(length));
    value->symbol = c->FindSymbol(value->string->c_str(), nullptr, nullptr);
    GlslVariable* variable = value->symbol != nullptr ? value->symbol->AsVariable() : nullptr;
    if (!c->afterType && variable != nullptr && variable->isBlockDeclaration &&
        variable->type.basicType != kBasicBlock) {
        c->afterType = true;
        return T_TYPE_NAME;
    }
    if (variable != nullptr && variable->isBuiltIn &&
        !c->IsSymbolAvailable(0, value->string->c_str(), variable)) {
        c->MarkFailed();
    }
    return T_IDENTIFIER;
}

int ScanFieldSelection(ScannerState* state, const char* text, int length) {
    SetLine(state);
    state->value->string = NewPoolString(text, static_cast<size_t>(length));
    state->value->symbol = nullptr;
    return T_FIELD_SELECTION;
}

int ScanIntLiteral(ScannerState* state, const char* text, bool isUnsigned) {
    SetLine(state);
    // Base 0: a leading 0x selects hexadecimal and a leading 0 octal; the
    // value is truncated to 32 bits.
    const unsigned long long value = std::strtoull(text, nullptr, 0);
    state->value->intValue = static_cast<int32_t>(static_cast<uint32_t>(value));
    return isUnsigned ? T_UINT_CONSTANT : T_INT_CONSTANT;
}

int ScanHexUintLiteral(ScannerState* state, const char* text, int length) {
    SetLine(state);
    const unsigned long long value = std::strtoull(text, nullptr, 16);
    // As the integer operators: GL_EXT_gpu_shader4 brings unsigned
    // literals to the versions before 130.
    if (!GateAllows(state, text, 2, 11, ExtensionMask{1} << kExtBit_19)) {
        return ScanIdentifierToken(state, text, length);
    }
    state->value->intValue = static_cast<int32_t>(static_cast<uint32_t>(value));
    return T_UINT_CONSTANT;
}

int ScanFloatLiteral(ScannerState* state, const char* text, bool isDouble) {
    SetLine(state);
    state->value->doubleValue = ParseDecimalDouble(text);
    return isDouble ? T_DOUBLE_CONSTANT : T_FLOAT_CONSTANT;
}

int ReportInvalidOctal(ScannerState* state, const char* text) {
    SetLine(state);
    GlslParseContext* c = Owner(state);
    c->Error(-1, "Invalid Octal number.", text, "%s", "");
    c->MarkFailed();
    return 0;
}

void ReportUnknownChar(ScannerState* state, const char* text) {
    // An unknown character fails the compile; scanning goes on after it.
    GlslParseContext* c = Owner(state);
    char shown[8];
    const unsigned char byte = static_cast<unsigned char>(text[0]);
    if (byte >= 32 && byte < 127) {
        shown[0] = static_cast<char>(byte);
        shown[1] = '\0';
    } else {
        FormatMessageBounded(shown, sizeof(shown), "\\x%02x", byte);
    }
    c->Error(-1, "FLEX: Unknown char", shown, "%s", "");
    c->MarkFailed();
}

int ReportCommentAtEnd(ScannerState* state) {
    GlslParseContext* c = Owner(state);
    c->Error(-1, "End of shader found before end of comment.", "", "%s", "");
    c->MarkFailed();
    return 0;
}

int ScannerReachedEnd(ScannerState* state) {
    Owner(state)->scannerAtEnd = true;
    return 0;
}

int FeedScannerInput(ScannerState* state, char* buffer, int room) {
    const int offered = room > 8192 ? 8192 : room;
    if (offered < 3) return 0;
    const int n = FeedScannerBuffer(buffer, offered - 1, &state->location);
    if (n <= 0) return 0;
    buffer[n] = ' ';
    return n + 1;
}

void ScannerFatal(const char* message) {
    const bool outOfMemory = std::strstr(message, "out of dynamic memory") != nullptr;
    AbortParse(message, outOfMemory);
}
