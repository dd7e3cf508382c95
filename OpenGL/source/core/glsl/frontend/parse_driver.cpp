// One parse: the preprocessor state, the scanner and the parser over the
// source strings of a shader (or one built-in declaration text).
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "OpenGL/source/core/glsl/frontend/compile_entry.h"
#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parser_value.h"
#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"

extern int glsllex_init_extra(ScannerState* extra, void** scanner);
extern int glsllex_destroy(void* scanner);
extern char* glslget_text(void* scanner);
extern int glslparse_parse(GlslParseContext* c);
extern int glsllex(void* scanner);

namespace {

// The fatal paths of the scanner and the parser end the parse, not the
// process.
struct ParseAborted {
    const char* message;
    bool outOfMemory;
};

thread_local void* t_parserStack = nullptr;

}  // namespace

void* GlslParserStackAllocate(size_t size) {
    void* block = std::malloc(size);
    if (block != nullptr) t_parserStack = block;
    return block;
}

void GlslParserStackFree(void* block) {
    if (block == t_parserStack) t_parserStack = nullptr;
    std::free(block);
}

const char* CurrentTokenText(void* scanner) {
    const char* text = scanner != nullptr ? glslget_text(scanner) : nullptr;
    return text != nullptr ? text : "";
}

void AbortParse(const char* message, bool outOfMemory) {
    throw ParseAborted{message, outOfMemory};
}

namespace {

void ReportAbort(GlslParseContext* context, const char* message) {
    MessageSink::AppendLocation(context->sink, kMessageInternalError, message,
                                context->CurrentLocation());
    context->MarkFailed();
}

// Deletes the scanner's buffers and state.
void DestroyScanner(GlslParseContext* context) {
    ScannerState* state = context->scanner;
    if (state == nullptr) return;
    if (state->flex != nullptr) glsllex_destroy(state->flex);
    std::free(state);
    context->scanner = nullptr;
}

}  // namespace

int GlslParse(GlslParseContext* context) {
    return glslparse_parse(context);
}

namespace {

// Scan-only runs hand every token to `sink` instead of the parser.
struct TokenSinkRun {
    void (*sink)(void* user, int token, const char* text, int32_t location);
    void* user;
};

void ScanAll(GlslParseContext* context, const TokenSinkRun& run) {
    ParserValue value;
    for (;;) {
        std::memset(&value, 0, sizeof(value));
        context->scanner->value = &value;
        const int token = glsllex(context->scanner->flex);
        if (token <= 0) break;
        run.sink(run.user, token, CurrentTokenText(context->scanner->flex), value.line);
    }
}

int RunParse(const char* const* strings, const int32_t* lengths, int count,
             GlslParseContext* context, int32_t versionLevelCheck, const TokenSinkRun* scanOnly) {
    try {
        if (context->preprocessorState != nullptr) {
            SetCurrentPreprocessor(context->preprocessorState);
        } else {
            if (!CreatePreprocessor(context)) return 1;
            context->SetDefaultVersion(versionLevelCheck);
        }
    } catch (const PoolExhausted&) {
        context->outOfMemory = true;
        return 1;
    } catch (const std::bad_alloc&) {
        context->outOfMemory = true;
        return 1;
    }
    if (count == 0 || strings == nullptr) return 1;
    PreprocessorState* pp = CurrentPreprocessor();
    for (int i = 0; i < count; ++i) {
        if (strings[i] == nullptr) {
            context->Error(0, "Null shader source string", "", "%s", "");
            context->MarkFailed();
            return 1;
        }
    }
    if (!PushStringSource(strings[0])) {
        context->outOfMemory = true;
        return 1;
    }
    int32_t firstLength =
        lengths != nullptr ? lengths[0] : static_cast<int32_t>(std::strlen(strings[0]));
    auto* state = static_cast<ScannerState*>(std::calloc(1, sizeof(ScannerState)));
    if (state == nullptr) {
        errno = ENOMEM;
        std::perror("Scanner initialization failed in PaParseStrings");
        context->EndParse();
        return 1;
    }
    context->scanner = state;
    state->owner = context;
    if (glsllex_init_extra(state, &state->flex) != 0) {
        context->outOfMemory = true;
        DestroyScanner(context);
        context->EndParse();
        return 1;
    }
    state->hasBuffer = true;
    context->scannerAtEnd = false;
    pp->atEnd = 0;
    pp->tokenHandedOver = 0;
    pp->strings = strings;
    pp->stringIndex = 0;
    pp->stringCount = count;
    pp->lengths = lengths;
    pp->noTokenYet = 1;
    state->location = 1;
    int outcome = 0;
    if (firstLength >= 0) {
        if (!context->builtinMode && !context->symbolTable->levels.empty()) {
            for (auto& entry : context->symbolTable->levels[0]->symbols) {
                if (GlslVariable* v = entry.second->AsVariable()) v->type.isInvariant = 0;
            }
        }
        // A built-in declaration parses inside a running parse: the outer
        // parser's grown stack is kept apart from the nested one's.
        void* outerStack = t_parserStack;
        t_parserStack = nullptr;
        try {
            if (scanOnly != nullptr) {
                ScanAll(context, *scanOnly);
            } else {
                GlslParse(context);
            }
        } catch (const ParseAborted& aborted) {
            ReportAbort(context, aborted.message);
            if (aborted.outOfMemory) context->outOfMemory = true;
        } catch (const PoolExhausted&) {
            context->outOfMemory = true;
            ReportAbort(context, "out of memory while parsing");
        } catch (const std::bad_alloc&) {
            context->outOfMemory = true;
            ReportAbort(context, "out of memory while parsing");
        }
        if (t_parserStack != nullptr) std::free(t_parserStack);
        t_parserStack = outerStack;
        // The parser leaves the preprocessor state current for the caller.
        pp = CurrentPreprocessor();
        if ((pp != nullptr && pp->compileFailed == 1) || context->failed ||
            context->errorCount > 0) {
            outcome = 1;
        }
        context->invariantAll = false;
        if (context->pragmas != nullptr) {
            // The map's nodes are pool memory; only its header is reset.
            new (context->pragmas) PragmaTable();
        }
    }
    DestroyScanner(context);
    context->EndParse();
    if (context->preprocessorState != nullptr) ClearCurrentPreprocessor();
    return outcome;
}

}  // namespace

int PaParseStrings(const char* const* strings, const int32_t* lengths, int count,
                   GlslParseContext* context, int32_t versionLevelCheck) {
    return RunParse(strings, lengths, count, context, versionLevelCheck, nullptr);
}

int GlslScanStrings(const char* const* strings, const int32_t* lengths, int count,
                    GlslParseContext* context, int32_t versionLevelCheck,
                    void (*sink)(void* user, int token, const char* text, int32_t location),
                    void* user) {
    const TokenSinkRun run{sink, user};
    return RunParse(strings, lengths, count, context, versionLevelCheck, &run);
}
