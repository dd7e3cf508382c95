// The macro table, #define and the expansion of macro calls.
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"

namespace {

constexpr int kMaxParams = 64;

void UnlinkScope(void* argument) {
    auto* scope = static_cast<MacroScope*>(argument);
    scope->root = nullptr;
}

void ReportWithName(const char* text, int32_t atom) {
    PreprocessorState* state = CurrentPreprocessor();
    AppendPpMessage(text);
    AppendPpMessage(GetAtomString(&state->atoms, atom));
    ReportPpMessage();
}

struct MacroSource {
    InputSource base;
    MacroSymbol* symbol;
    std::vector<TokenStream*> args;      // unexpanded
    std::vector<TokenStream*> expanded;  // pre-expanded (may equal args)
};

int32_t ReadBodyToken(MacroSource* m, PpTokenRecord* token, bool expandedArgs);

void ReleaseMacroSource(InputSource* source) {
    auto* m = reinterpret_cast<MacroSource*>(source);
    for (size_t i = 0; i < m->args.size(); ++i) {
        if (m->expanded[i] != m->args[i]) TokenStream::Free(m->expanded[i]);
        TokenStream::Free(m->args[i]);
    }
    m->~MacroSource();
    std::free(m);
}

int32_t NoGetch(InputSource*, PpTokenRecord*) {
    return -1;
}
void NoUnget(InputSource*, int32_t, PpTokenRecord*) {}

struct BodyPosition {
    TokenBlock* block;
    int32_t offset;
};

}  // namespace

namespace {

BodyPosition Save(TokenStream* stream) {
    return {stream->current, stream->current->readPosition};
}

void Restore(TokenStream* stream, BodyPosition p) {
    stream->current = p.block;
    p.block->readPosition = p.offset;
    for (TokenBlock* b = p.block->next; b != nullptr; b = b->next) b->readPosition = 0;
}

int ParamIndex(const MacroDefinition& macro, int32_t atom) {
    for (int i = 0; i < macro.paramCount; ++i) {
        if (macro.params[i] == atom) return i;
    }
    return -1;
}

// The paste rule: joins the operands around each "##" into one text,
// re-scans it on its own and pushes the tokens as a stream.
int32_t Paste(MacroSource* m, int32_t firstCode, PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    TokenStream* body = m->symbol->macro.body;
    TokenStream* text = TokenStream::Create("macro concatenation string", nullptr);
    if (text == nullptr) return -1;
    int32_t code = firstCode;
    bool operand = true;
    for (;;) {
        if (operand) {
            if (code == kPpPaste) {
                PpError("concatenation syntax error, missing parameter between ## and ##");
                state->compileFailed = 1;
                break;
            }
            const int param =
                code == kPpIdentifier ? ParamIndex(m->symbol->macro, token->atom) : -1;
            if (param >= 0) {
                TokenStream* arg = m->args[param];
                TokenStream::Rewind(arg);
                PpTokenRecord piece = *token;
                for (int32_t c; (c = TokenStream::Get(arg, &piece)) > 0;) {
                    TokenStream::PutText(text, c, &piece);
                }
            } else {
                TokenStream::PutText(text, code, token);
            }
        }
        const BodyPosition p = Save(body);
        PpTokenRecord next = *token;
        const int32_t after = TokenStream::Get(body, &next);
        if (after == kPpPaste) {
            code = TokenStream::Get(body, token);
            if (code < 0) break;
            operand = true;
            continue;
        }
        Restore(body, p);
        break;
    }
    // The joined text is the only content of the stream (one zero at its end).
    std::string joined;
    TokenStream::Rewind(text);
    for (TokenBlock* b = text->first; b != nullptr; b = b->next) {
        joined.append(reinterpret_cast<const char*>(b->data), static_cast<size_t>(b->used));
    }
    TokenStream::Free(text);
    while (!joined.empty() && joined.back() == '\0') joined.pop_back();
    TokenStream* tokens = TokenStream::Create("macro concatenation string", nullptr);
    if (tokens == nullptr) return -1;
    if (!joined.empty() && PushPasteTextSource(joined.data(), joined.size())) {
        InputSource* own = state->input;
        const uint8_t atEnd = state->atEnd;
        PpTokenRecord piece = *token;
        for (;;) {
            const int32_t c = own->scan(own, &piece);
            if (c < 0) break;
            TokenStream::Put(tokens, c, &piece);
        }
        state->atEnd = atEnd;
        PopInputSource(own);
    }
    m->expanded.push_back(tokens);
    m->args.push_back(tokens);
    if (!PushStreamSource(tokens)) return -1;
    return kSourcePopped;
}

int32_t ReadBodyToken(MacroSource* m, PpTokenRecord* token, bool) {
    TokenStream* body = m->symbol->macro.body;
    const BodyPosition start = Save(body);
    int32_t code = TokenStream::Get(body, token);
    if (code < 0) return code;
    const BodyPosition afterFirst = Save(body);
    PpTokenRecord probe = *token;
    const int32_t next = TokenStream::Get(body, &probe);
    if (next == kPpPaste) {
        Restore(body, start);
        code = TokenStream::Get(body, token);
        return Paste(m, code, token);
    }
    Restore(body, afterFirst);
    if (code == kPpIdentifier) {
        const int param = ParamIndex(m->symbol->macro, token->atom);
        if (param >= 0) {
            if (!PushStreamSource(m->expanded[static_cast<size_t>(param)])) return -1;
            return kSourcePopped;
        }
    }
    return code;
}

int32_t MacroScan(InputSource* source, PpTokenRecord* token) {
    auto* m = reinterpret_cast<MacroSource*>(source);
    const int32_t code = ReadBodyToken(m, token, true);
    if (code == -1) {
        m->symbol->macro.busy = 0;
        PopInputSource(source);
        return kSourcePopped;
    }
    return code;
}

MacroSource* NewMacroSource(MacroSymbol* symbol) {
    void* memory = std::calloc(1, sizeof(MacroSource));
    if (memory == nullptr) return nullptr;
    auto* m = new (memory) MacroSource();
    m->base = {nullptr, MacroScan, NoGetch, NoUnget, ReleaseMacroSource};
    m->symbol = symbol;
    return m;
}

bool PushMacroSource(MacroSource* m) {
    PreprocessorState* state = CurrentPreprocessor();
    if (state->sourceDepth >= kMaxInputSources) {
        PpError("macro expansion too deep");
        ReleaseMacroSource(&m->base);
        return false;
    }
    m->base.below = state->input;
    state->input = &m->base;
    ++state->sourceDepth;
    m->symbol->macro.busy = 1;
    TokenStream::Rewind(m->symbol->macro.body);
    return true;
}

bool BodiesEqual(TokenStream* a, TokenStream* b) {
    TokenStream::Rewind(a);
    TokenStream::Rewind(b);
    PpTokenRecord ta{}, tb{};
    for (;;) {
        const int32_t ca = TokenStream::Get(a, &ta);
        const int32_t cb = TokenStream::Get(b, &tb);
        if (ca != cb) return false;
        if (ca < 0) return true;
        if (ta.intValue != tb.intValue) return false;
    }
}

}  // namespace

MacroScope* MacroScope::Create(PpArena* arena) {
    auto* scope = static_cast<MacroScope*>(PpArenaAllocate(arena, sizeof(MacroScope)));
    if (scope == nullptr) return nullptr;
    scope->arena = arena;
    scope->parent = nullptr;
    scope->root = nullptr;
    if (!PpArenaAddCleanup(arena, UnlinkScope, scope)) return nullptr;
    return scope;
}

MacroSymbol* MacroScope::Lookup(MacroScope* scope, int32_t atom) {
    PreprocessorState* state = CurrentPreprocessor();
    const int32_t order = AtomTable::Order(&state->atoms, atom);
    for (; scope != nullptr; scope = scope->parent) {
        MacroSymbol* node = scope->root;
        while (node != nullptr) {
            if (node->atom == atom) return node;
            node = order < node->order ? node->left : node->right;
        }
    }
    return nullptr;
}

MacroSymbol* MacroScope::AddSymbol(MacroScope* scope, int32_t atom) {
    PreprocessorState* state = CurrentPreprocessor();
    auto* symbol = static_cast<MacroSymbol*>(PpArenaAllocate(scope->arena, sizeof(MacroSymbol)));
    if (symbol == nullptr) return nullptr;
    std::memset(symbol, 0, sizeof(*symbol));
    symbol->atom = atom;
    symbol->order = AtomTable::Order(&state->atoms, atom);
    MacroSymbol** link = &scope->root;
    while (*link != nullptr)
        link = symbol->order < (*link)->order ? &(*link)->left : &(*link)->right;
    *link = symbol;
    return symbol;
}

int32_t DefineIntMacro(const char* name, int32_t value) {
    PreprocessorState* state = CurrentPreprocessor();
    const int32_t atom = AtomTable::Intern(&state->atoms, name);
    MacroSymbol* symbol = MacroScope::Lookup(state->macros, atom);
    if (symbol == nullptr) symbol = MacroScope::AddSymbol(state->macros, atom);
    if (symbol == nullptr) throw PoolExhausted{};
    TokenStream* body = TokenStream::Create(name, state->arena);
    if (body == nullptr) throw PoolExhausted{};
    PpTokenRecord token{};
    FormatMessageBounded(token.text, sizeof(token.text), "%d", value);
    token.intValue = value;
    TokenStream::Put(body, kPpIntConst, &token);
    symbol->macro = {0, nullptr, body, 0, 0};
    return atom;
}

int32_t DefineDirective(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    int32_t code = ReadPpToken(token);
    if (code != kPpIdentifier) {
        PpError("#define");
        return code;
    }
    const int32_t name = token->atom;
    const char* nameText = GetAtomString(&state->atoms, name);
    if (state->context->profile == 0 && std::strncmp(nameText, "GL_", 3) == 0) {
        PpError("Defining macros starting with GL is forbidden.");
        return code;
    }
    code = ReadPpToken(token);
    int32_t params[kMaxParams];
    int32_t paramCount = 0;
    bool functionLike = false;
    if (code == '(' && token->intValue == 0) {
        functionLike = true;
        code = ReadPpToken(token);
        if (code != ')') {
            for (;;) {
                if (code != kPpIdentifier) {
                    PpError("#define");
                    return code;
                }
                if (paramCount < kMaxParams) params[paramCount++] = token->atom;
                code = ReadPpToken(token);
                if (code == ')') break;
                if (code != ',') {
                    PpError("#define");
                    return code;
                }
                code = ReadPpToken(token);
            }
        }
        code = ReadPpToken(token);
    }
    int32_t* paramCopy = nullptr;
    if (functionLike && paramCount > 0) {
        paramCopy = static_cast<int32_t*>(
            PpArenaAllocate(state->arena, sizeof(int32_t) * static_cast<size_t>(paramCount)));
        if (paramCopy == nullptr) {
            PpErrorPlain("#define: malloc failed");
            return ')';
        }
        std::memcpy(paramCopy, params, sizeof(int32_t) * static_cast<size_t>(paramCount));
    } else if (functionLike) {
        paramCopy = static_cast<int32_t*>(PpArenaAllocate(state->arena, sizeof(int32_t)));
    }
    TokenStream* body = TokenStream::Create(nameText, state->arena);
    if (body == nullptr) {
        PpErrorPlain("#define: malloc failed");
        return code;
    }
    while (code != '\n' && code >= 0) {
        if (code == '\\') {
            PpTokenRecord next = *token;
            const int32_t after = ReadPpToken(&next);
            if (after == '\n') {
                code = ReadPpToken(token);
                continue;
            }
            TokenStream::Put(body, code, token);
            *token = next;
            code = after;
            continue;
        }
        TokenStream::Put(body, code, token);
        code = ReadPpToken(token);
    }
    MacroSymbol* symbol = MacroScope::Lookup(state->macros, name);
    if (symbol == nullptr) {
        symbol = MacroScope::AddSymbol(state->macros, name);
        if (symbol == nullptr) {
            PpErrorPlain("#define: malloc failed");
            return code;
        }
    } else if (!symbol->macro.undefined) {
        const MacroDefinition& old = symbol->macro;
        bool same = old.paramCount == paramCount && (old.params != nullptr) == functionLike;
        for (int i = 0; same && i < paramCount; ++i) same = old.params[i] == paramCopy[i];
        if (same) same = BodiesEqual(old.body, body);
        if (!same) {
            DecrementPpLine();
            ReportWithName("Macro Redefined", name);
            IncrementPpLine();
        }
    }
    symbol->macro = {paramCount, paramCopy, body, 0, 0};
    return '\n';
}

int ExpandMacro(int32_t atom, PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    if (atom == state->keywords[kKwLineMacro] || atom == state->keywords[kKwFileMacro]) {
        const int32_t location = *PpLocationRecord();
        const int32_t value =
            atom == state->keywords[kKwLineMacro] ? (location & 0xFFFF) : (location >> 16);
        token->intValue = value;
        FormatMessageBounded(token->text, sizeof(token->text), "%d", value);
        PushBackToken(kPpIntConst, token);
        return 1;
    }
    MacroSymbol* symbol = MacroScope::Lookup(state->macros, atom);
    if (symbol == nullptr || symbol->macro.busy || symbol->macro.undefined) return 0;
    MacroDefinition& macro = symbol->macro;
    if (macro.params == nullptr) {
        MacroSource* m = NewMacroSource(symbol);
        if (m == nullptr) return 1;
        PushMacroSource(m);
        return 1;
    }
    PpTokenRecord saved = *token;
    int32_t code = ReadPpToken(token);
    if (code != '(') {
        PushBackToken(code, token);
        *token = saved;
        token->atom = atom;
        return 0;
    }
    MacroSource* m = NewMacroSource(symbol);
    if (m == nullptr) return 1;
    const int params = macro.paramCount;
    for (int i = 0; i < params; ++i) {
        TokenStream* arg = TokenStream::Create("macro orginal arg", nullptr);
        if (arg == nullptr) {
            ReleaseMacroSource(&m->base);
            return 1;
        }
        m->args.push_back(arg);
        m->expanded.push_back(arg);
    }
    int depth = 0;
    int current = 0;
    bool anyToken = false;
    bool tooMany = false;
    for (;;) {
        code = ReadPpToken(token);
        if (code <= 0) {
            ReportWithName("EOF in Macro ", atom);
            ReleaseMacroSource(&m->base);
            return 1;
        }
        if (depth == 0 && code == ')') break;
        if (depth == 0 && code == ',') {
            ++current;
            if (current >= params) {
                tooMany = true;
                break;
            }
            continue;
        }
        if (params == 0) {
            tooMany = true;
            break;
        }
        if (code == '(') ++depth;
        if (code == ')') --depth;
        anyToken = true;
        TokenStream::Put(m->args[static_cast<size_t>(current)], code, token);
    }
    if (tooMany) {
        int skipDepth = code == '(' ? 1 : 0;
        while (!(code == ')' && skipDepth == 0)) {
            code = ReadPpToken(token);
            if (code <= 0) {
                ReportWithName("EOF in Macro ", atom);
                ReleaseMacroSource(&m->base);
                return 1;
            }
            if (code == '(') ++skipDepth;
            if (code == ')' && skipDepth > 0) {
                --skipDepth;
                code = 0;
            }
        }
        ReportWithName("Too many args in Macro ", atom);
    } else {
        const int found = (anyToken || params != 1) ? current + 1 : current;
        if (params > 0 && found < params) ReportWithName("Too few args in Macro", atom);
    }
    // Pre-expansion of the arguments that name macros.
    if (state->macroNesting >= kMaxMacroNesting) {
        PpError("macro expansion too deep");
        ReleaseMacroSource(&m->base);
        return 1;
    }
    ++state->macroNesting;
    for (int i = 0; i < params; ++i) {
        TokenStream* arg = m->args[static_cast<size_t>(i)];
        bool namesMacro = false;
        TokenStream::Rewind(arg);
        PpTokenRecord probe = *token;
        for (int32_t c; (c = TokenStream::Get(arg, &probe)) > 0;) {
            if (c == kPpIdentifier && MacroScope::Lookup(state->macros, probe.atom) != nullptr) {
                namesMacro = true;
                break;
            }
        }
        if (!namesMacro) continue;
        TokenStream* expanded = TokenStream::Create("macro arg", nullptr);
        if (expanded == nullptr) continue;
        PushEndMarker();
        InputSource* marker = state->input;
        if (PushStreamSource(arg)) {
            PpTokenRecord piece = *token;
            for (;;) {
                const int32_t c = ReadPpToken(&piece);
                if (c < 0) break;
                if (c == kPpIdentifier && ExpandMacro(piece.atom, &piece)) continue;
                TokenStream::Put(expanded, c, &piece);
            }
        }
        // Drop whatever is left above the marker, then the marker.
        while (state->input != marker && state->input->below != nullptr) {
            PopInputSource(state->input);
        }
        PopEndMarker();
        m->expanded[static_cast<size_t>(i)] = expanded;
    }
    --state->macroNesting;
    PushMacroSource(m);
    return 1;
}
