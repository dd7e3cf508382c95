#include <cstdlib>
#include <cstring>
#include <new>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"

namespace {

constinit PreprocessorState* g_current = nullptr;
constinit int32_t g_noScannerLocation = 0;

struct PpCleanup {
    void (*function)(void*);
    void* argument;
    PpCleanup* next;
};

struct PpBlock {
    PpBlock* next;
};

}  // namespace

struct PpArena {
    PpBlock* blocks;
    uint8_t* cursor;
    uint8_t* end;
    size_t blockSize;
    size_t mask;
    PpCleanup* cleanups;
};

namespace {
size_t AlignArena(size_t value, size_t mask) {
    return (value + mask) & ~mask;
}
}  // namespace

PpArena* CreatePpArena(size_t blockSize, size_t alignment) {
    if (blockSize == 0) blockSize = 65536;
    if (alignment == 0) alignment = 8;
    if ((alignment & (alignment - 1)) != 0 || blockSize < 48 || blockSize % alignment != 0) {
        return nullptr;
    }
    auto* first = static_cast<uint8_t*>(std::malloc(blockSize));
    if (first == nullptr) return nullptr;
    auto* arena = reinterpret_cast<PpArena*>(first + AlignArena(sizeof(PpBlock), alignment - 1));
    arena->blocks = reinterpret_cast<PpBlock*>(first);
    arena->blocks->next = nullptr;
    arena->mask = alignment - 1;
    arena->blockSize = blockSize;
    arena->cursor = reinterpret_cast<uint8_t*>(arena) + AlignArena(sizeof(PpArena), arena->mask);
    arena->end = first + blockSize;
    arena->cleanups = nullptr;
    return arena;
}

void* PpArenaAllocate(PpArena* arena, size_t bytes) {
    bytes = AlignArena(bytes, arena->mask);
    if (static_cast<size_t>(arena->end - arena->cursor) >= bytes) {
        void* result = arena->cursor;
        arena->cursor += bytes;
        return result;
    }
    const size_t head = AlignArena(sizeof(PpBlock), arena->mask);
    if (bytes > SIZE_MAX - head) return nullptr;
    const size_t needed = head + bytes;
    const bool ownBlock = needed > arena->blockSize;
    auto* block = static_cast<uint8_t*>(std::malloc(ownBlock ? needed : arena->blockSize));
    if (block == nullptr) return nullptr;
    auto* link = reinterpret_cast<PpBlock*>(block);
    link->next = arena->blocks;
    arena->blocks = link;
    void* result = block + head;
    if (!ownBlock) {
        arena->cursor = block + needed;
        arena->end = block + arena->blockSize;
    }
    return result;
}

bool PpArenaAddCleanup(PpArena* arena, void (*function)(void*), void* argument) {
    auto* cleanup = static_cast<PpCleanup*>(PpArenaAllocate(arena, sizeof(PpCleanup)));
    if (cleanup == nullptr) return false;
    *cleanup = {function, argument, arena->cleanups};
    arena->cleanups = cleanup;
    return true;
}

void DestroyPpArena(PpArena* arena) {
    if (arena == nullptr) return;
    for (PpCleanup* c = arena->cleanups; c != nullptr; c = c->next) c->function(c->argument);
    PpBlock* block = arena->blocks;
    while (block != nullptr) {
        PpBlock* next = block->next;
        std::free(block);
        block = next;
    }
}

PreprocessorState* CurrentPreprocessor() {
    return g_current;
}

void SetCurrentPreprocessor(PreprocessorState* state) {
    g_current = state;
}

void ClearCurrentPreprocessor() {
    g_current = nullptr;
}

namespace {

void ReleaseSources(PreprocessorState* state) {
    while (state->input != nullptr) {
        InputSource* source = state->input;
        state->input = source->below;
        if (source->release != nullptr) source->release(source);
    }
}

}  // namespace

void DestroyPreprocessor(PreprocessorState* state) {
    if (state == nullptr) return;
    // The whole stack of sources is freed, not only its top.
    ReleaseSources(state);
    AtomTable::Free(&state->atoms);
    DestroyPpArena(state->arena);
    if (g_current == state) g_current = nullptr;
    std::free(state);
}

void DestroyCurrentPreprocessor() {
    PreprocessorState* state = g_current;
    g_current = nullptr;
    DestroyPreprocessor(state);
}

extern InputSource* EndOfInputSource();

bool CreatePreprocessor(GlslParseContext* context) {
    DestroyCurrentPreprocessor();
    auto* state = static_cast<PreprocessorState*>(std::calloc(1, sizeof(PreprocessorState)));
    if (state == nullptr) return false;
    g_current = state;
    state->context = context;
    if (!AtomTable::Init(&state->atoms, 0)) {
        DestroyCurrentPreprocessor();
        return false;
    }
    static const char* const kKeywords[kPpKeywordCount] = {
        "bind",     "const",   "default", "define",        "defined", "elif",
        "else",     "endif",   "if",      "ifdef",         "ifndef",  "include",
        "line",     "pragma",  "texunit", "undef",         "error",   "__LINE__",
        "__FILE__", "version", "core",    "compatibility", "es",      "extension"};
    for (int i = 0; i < kPpKeywordCount; ++i) {
        state->keywords[i] = AtomTable::Intern(&state->atoms, kKeywords[i]);
    }
    state->arena = CreatePpArena(65536, 8);
    state->macros = state->arena != nullptr ? MacroScope::Create(state->arena) : nullptr;
    if (state->macros == nullptr) {
        DestroyCurrentPreprocessor();
        return false;
    }
    state->input = EndOfInputSource();
    state->lastToken = '\n';
    state->noTokenYet = 1;
    state->atEnd = 0;
    try {
        context->DefineInitialMacros();
    } catch (const PoolExhausted&) {
        DestroyCurrentPreprocessor();
        return false;
    }
    state->versionMandatory = context->builtinMode ? 0 : context->contextApi.forwardCompatible;
    return true;
}

PreprocessorState* CreateBuiltInPreprocessor(GlslParseContext* context) {
    if (!CreatePreprocessor(context)) return nullptr;
    context->SetDefaultVersion(0);
    PreprocessorState* state = g_current;
    g_current = nullptr;
    return state;
}

int32_t* PpLocationRecord() {
    PreprocessorState* state = g_current;
    if (state != nullptr && state->context != nullptr && state->context->scanner != nullptr) {
        return &state->context->scanner->location;
    }
    return &g_noScannerLocation;
}

int32_t PpCurrentLine() {
    return *PpLocationRecord() & 0xFFFF;
}

void PpError(const char* text) {
    PreprocessorState* state = g_current;
    if (state == nullptr || state->context == nullptr) return;
    state->context->Error(PpCurrentLine(), "syntax error:", "", "%s", text);
    state->context->MarkFailed();
}

void PpErrorPlain(const char* text) {
    PreprocessorState* state = g_current;
    if (state == nullptr || state->context == nullptr) return;
    state->context->Error(PpCurrentLine(), "", "", "%s", text);
    state->context->MarkFailed();
}

void PpWarning(const char* text) {
    PreprocessorState* state = g_current;
    if (state == nullptr || state->context == nullptr) return;
    char location[64];
    FormatLocation(location, sizeof(location), PpCurrentLine());
    MessageSink* sink = state->context->sink;
    MessageSink::Append(sink, "WARNING: ");
    MessageSink::Append(sink, location);
    MessageSink::Append(sink, ": ");
    MessageSink::Append(sink, text);
    MessageSink::Append(sink, "\n");
}

void AppendPpMessage(const char* text) {
    PreprocessorState* state = g_current;
    if (state == nullptr || state->context == nullptr || state->context->ppMessage == nullptr) {
        return;
    }
    *state->context->ppMessage += " ";
    *state->context->ppMessage += text;
}

void ClearPpMessage() {
    PreprocessorState* state = g_current;
    if (state != nullptr && state->context != nullptr && state->context->ppMessage != nullptr) {
        state->context->ppMessage->clear();
    }
}

void ReportPpMessage() {
    PreprocessorState* state = g_current;
    if (state == nullptr || state->context == nullptr) return;
    const char* text =
        state->context->ppMessage != nullptr ? state->context->ppMessage->c_str() : "";
    PpErrorPlain(text);
    ClearPpMessage();
}
