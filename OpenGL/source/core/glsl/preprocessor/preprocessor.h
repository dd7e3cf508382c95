// The GLSL preprocessor: its state, arena, token record, input sources,
// token streams, macro table and directives. All of it runs under the
// compiler lock on one process-wide current state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "OpenGL/source/core/glsl/preprocessor/atom_table.h"

struct GlslParseContext;

// Limits that keep a shader from exhausting the stack or the heap.
inline constexpr int kMaxMacroNesting = 64;    // argument pre-expansion depth
inline constexpr int kMaxInputSources = 4096;  // sources stacked at once
inline constexpr int kMaxIfExpressionDepth = 128;
inline constexpr int kMaxIfNesting = 64;

// The token of the preprocessor.
struct PpTokenRecord {
    int32_t* location;  // the scanner's location word
    int32_t intValue;   // int constant, or 1 when blanks came before the token
    uint32_t uintValue;
    double floatValue;
    int32_t atom;
    const char* pasteText;
    uint8_t pasteAllocated;
    int32_t pasteLength;
    char text[256];
};

// An arena of blocks with a list of clean-ups run when it is destroyed.
struct PpArena;
PpArena* CreatePpArena(size_t blockSize, size_t alignment);
void* PpArenaAllocate(PpArena* arena, size_t bytes);
bool PpArenaAddCleanup(PpArena* arena, void (*function)(void*), void* argument);
void DestroyPpArena(PpArena* arena);

struct TokenBlock {
    TokenBlock* next;
    int32_t used;
    int32_t readPosition;
    uint8_t data[256];
};

struct TokenStream {
    char label[64];
    TokenBlock* first;
    TokenBlock* current;  // block being read or written
    bool inArena;
    PpArena* arena;  // later blocks come from here too, when set

    static TokenStream* Create(const char* label, PpArena* arena);
    static void Free(TokenStream* stream);
    static void Put(TokenStream* stream, int32_t code, const PpTokenRecord* token);
    static void PutText(TokenStream* stream, int32_t code, const PpTokenRecord* token);
    static int32_t Get(TokenStream* stream, PpTokenRecord* token);
    static void Rewind(TokenStream* stream);
    static bool Empty(const TokenStream* stream);
};

struct InputSource;
// Scan result of a source that popped itself: read again from the one below.
inline constexpr int32_t kSourcePopped = -2;

struct InputSource {
    InputSource* below;
    int32_t (*scan)(InputSource* source, PpTokenRecord* token);
    int32_t (*getch)(InputSource* source, PpTokenRecord* token);
    void (*unget)(InputSource* source, int32_t c, PpTokenRecord* token);
    void (*release)(InputSource* source);
};

struct MacroDefinition {
    int32_t paramCount;
    int32_t* params;
    TokenStream* body;
    uint8_t busy;
    uint8_t undefined;
};

struct MacroSymbol {
    MacroSymbol* left;
    MacroSymbol* right;
    int32_t atom;
    int32_t order;
    MacroDefinition macro;
};

struct MacroScope {
    PpArena* arena;
    MacroScope* parent;
    MacroSymbol* root;

    static MacroScope* Create(PpArena* arena);
    static MacroSymbol* Lookup(MacroScope* scope, int32_t atom);
    static MacroSymbol* AddSymbol(MacroScope* scope, int32_t atom);
};

// Atoms of the directive and profile keywords, interned in this order.
enum PpKeyword : int {
    kKwBind,
    kKwConst,
    kKwDefault,
    kKwDefine,
    kKwDefined,
    kKwElif,
    kKwElse,
    kKwEndif,
    kKwIf,
    kKwIfdef,
    kKwIfndef,
    kKwInclude,
    kKwLine,
    kKwPragma,
    kKwTexunit,
    kKwUndef,
    kKwError,
    kKwLineMacro,
    kKwFileMacro,
    kKwVersion,
    kKwCore,
    kKwCompatibility,
    kKwEs,
    kKwExtension,
    kPpKeywordCount
};

struct PreprocessorState {
    AtomTable atoms;
    int32_t keywords[kPpKeywordCount];
    PpArena* arena;
    MacroScope* macros;
    InputSource* input;
    int32_t sourceDepth;
    int32_t lastToken;
    uint8_t versionMandatory;
    uint8_t noTokenYet;
    GlslParseContext* context;
    int32_t ifDepth;
    int32_t elseSeen[65];
    int32_t elseLevel;
    int32_t compileFailed;
    int32_t stringIndex;
    int32_t stringCount;
    const char* const* strings;
    const int32_t* lengths;
    uint8_t tokenHandedOver;
    uint8_t atEnd;
    int32_t macroNesting;
    int32_t ifExpressionDepth;
};

PreprocessorState* CurrentPreprocessor();
void SetCurrentPreprocessor(PreprocessorState* state);
void ClearCurrentPreprocessor();
// Creates a fresh current state for the context; false when it cannot.
bool CreatePreprocessor(GlslParseContext* context);
PreprocessorState* CreateBuiltInPreprocessor(GlslParseContext* context);
void DestroyPreprocessor(PreprocessorState* state);
void DestroyCurrentPreprocessor();

// Messages; the text is passed verbatim, never as a format.
void PpError(const char* text);
void PpErrorPlain(const char* text);
void PpWarning(const char* text);
void AppendPpMessage(const char* text);
void ClearPpMessage();
// Reports the collected message buffer with an empty reason and empties it.
void ReportPpMessage();

// The text of a constant, identifier or string token; null for others.
const char* PpTokenText(int32_t code, const PpTokenRecord* token);

// Input.
bool PushStringSource(const char* text);
// A pasted text re-scanned on its own: it ends at its zero byte.
bool PushPasteTextSource(const char* text, size_t length);
void PopEndMarker();
void PopInputSource(InputSource* source);
bool PushStreamSource(TokenStream* stream);
void PushBackToken(int32_t code, const PpTokenRecord* token);
void PushEndMarker();
// Reads the next token from the top source, popping exhausted sources.
int32_t ReadPpToken(PpTokenRecord* token);
int32_t ScanPpToken(InputSource* source, PpTokenRecord* token);

// Macros.
int32_t DefineIntMacro(const char* name, int32_t value);
int32_t DefineDirective(PpTokenRecord* token);
int ExpandMacro(int32_t atom, PpTokenRecord* token);

// Conditionals and directives.
int32_t IfDirective(PpTokenRecord* token);
int32_t IfdefDirective(PpTokenRecord* token, int wantDefined);
int32_t SkipBlock(PpTokenRecord* token, bool stopAtElse);
int32_t DispatchDirective(PpTokenRecord* token);
int32_t FinishDirective(PpTokenRecord* token, bool report);

// The scanner feed: one token's text at `destination`; 0 at the end.
int FeedScannerBuffer(char* destination, int room, int32_t* location);

// The scanner's location word, through the current parse context.
int32_t PpCurrentLine();
int32_t* PpLocationRecord();
