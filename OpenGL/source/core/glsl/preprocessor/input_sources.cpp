#include <cstdlib>
#include <cstring>
#include <string>

#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"

namespace {

int32_t EndScan(InputSource*, PpTokenRecord*) {
    return -1;
}
int32_t EndGetch(InputSource*, PpTokenRecord*) {
    return -1;
}
void EndUnget(InputSource*, int32_t, PpTokenRecord*) {}

constinit InputSource g_endOfInput{nullptr, EndScan, EndGetch, EndUnget, nullptr};

void Push(InputSource* source) {
    PreprocessorState* state = CurrentPreprocessor();
    source->below = state->input;
    state->input = source;
    ++state->sourceDepth;
}

// Pops the top source (which must be `source`) and releases it.
void PopSource(InputSource* source) {
    PreprocessorState* state = CurrentPreprocessor();
    if (state->input == source) {
        state->input = source->below;
        --state->sourceDepth;
    }
    if (source->release != nullptr) source->release(source);
}

struct StringSource {
    InputSource base;
    const char* text;
    const char* position;
    bool shaderStrings;  // false for the re-scan of a pasted text
    char* owned;         // copy of a pasted text
};

void ReleaseString(InputSource* source) {
    auto* s = reinterpret_cast<StringSource*>(source);
    std::free(s->owned);
    std::free(s);
}

int32_t StringGetch(InputSource* source, PpTokenRecord*) {
    auto* s = reinterpret_cast<StringSource*>(source);
    PreprocessorState* state = CurrentPreprocessor();
    for (;;) {
        const unsigned char c = static_cast<unsigned char>(*s->position);
        if (c == '\0') {
            if (!s->shaderStrings) return -1;
            if (state->stringIndex >= state->stringCount) return -1;
            ++state->stringIndex;
            if (state->stringIndex >= state->stringCount) return -1;
            SetPpStringNumber(state->stringIndex);
            SetPpLine(1);
            s->text = s->position = state->strings[state->stringIndex];
            if (s->position == nullptr) {
                state->stringIndex = state->stringCount;
                return -1;
            }
            continue;
        }
        if (c == '\\') {
            if (s->position[1] == '\n') {
                s->position += 2;
                IncrementPpLine();
                continue;
            }
            if (s->position[1] == '\r' && s->position[2] == '\n') {
                s->position += 3;
                IncrementPpLine();
                continue;
            }
        }
        ++s->position;
        if (c == '\n') IncrementPpLine();
        return c;
    }
}

void StringUnget(InputSource* source, int32_t c, PpTokenRecord*) {
    auto* s = reinterpret_cast<StringSource*>(source);
    if (c < 0) return;
    for (;;) {
        if (s->position == s->text) return;
        const unsigned char before = static_cast<unsigned char>(s->position[-1]);
        if (before == static_cast<unsigned char>(c)) {
            --s->position;
            if (c == '\n') {
                // A newline that ended a line continuation was skipped, not read.
                const bool continuation = (s->position - s->text >= 1 && s->position[-1] == '\\') ||
                                          (s->position - s->text >= 2 && s->position[-1] == '\r' &&
                                           s->position[-2] == '\\');
                if (continuation) {
                    ++s->position;
                    return;
                }
                DecrementPpLine();
            }
            return;
        }
        // Step back over a line continuation between, then try again.
        if (before == '\n' && s->position - s->text >= 2 && s->position[-2] == '\\') {
            s->position -= 2;
            DecrementPpLine();
            continue;
        }
        if (before == '\n' && s->position - s->text >= 3 && s->position[-2] == '\r' &&
            s->position[-3] == '\\') {
            s->position -= 3;
            DecrementPpLine();
            continue;
        }
        return;
    }
}

bool PushString(const char* text, bool shaderStrings, char* owned) {
    PreprocessorState* state = CurrentPreprocessor();
    if (state->sourceDepth >= kMaxInputSources) {
        std::free(owned);
        return false;
    }
    auto* s = static_cast<StringSource*>(std::calloc(1, sizeof(StringSource)));
    if (s == nullptr) {
        std::free(owned);
        return false;
    }
    s->base.scan = ScanPpToken;
    s->base.getch = StringGetch;
    s->base.unget = StringUnget;
    s->base.release = ReleaseString;
    s->text = s->position = text;
    s->shaderStrings = shaderStrings;
    s->owned = owned;
    Push(&s->base);
    return true;
}

struct StreamSource {
    InputSource base;
    TokenStream* stream;
};

void ReleaseStream(InputSource* source) {
    std::free(source);
}

int32_t StreamScan(InputSource* source, PpTokenRecord* token) {
    auto* s = reinterpret_cast<StreamSource*>(source);
    const int32_t code = TokenStream::Get(s->stream, token);
    if (code < 1) {
        PopSource(source);
        return kSourcePopped;
    }
    return code;
}

int32_t NoGetch(InputSource*, PpTokenRecord*) {
    return -1;
}
void NoUnget(InputSource*, int32_t, PpTokenRecord*) {}

struct BackSource {
    InputSource base;
    int32_t code;
    PpTokenRecord token;
};

int32_t BackScan(InputSource* source, PpTokenRecord* token) {
    auto* s = reinterpret_cast<BackSource*>(source);
    int32_t* location = token->location;
    *token = s->token;
    token->location = location;
    const int32_t code = s->code;
    PopSource(source);
    return code;
}

}  // namespace

InputSource* EndOfInputSource() {
    return &g_endOfInput;
}

bool PushStringSource(const char* text) {
    return PushString(text, true, nullptr);
}

bool PushPasteTextSource(const char* text, size_t length) {
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) return false;
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return PushString(copy, false, copy);
}

bool PushStreamSource(TokenStream* stream) {
    PreprocessorState* state = CurrentPreprocessor();
    if (state->sourceDepth >= kMaxInputSources) return false;
    auto* s = static_cast<StreamSource*>(std::calloc(1, sizeof(StreamSource)));
    if (s == nullptr) return false;
    TokenStream::Rewind(stream);
    s->base = {nullptr, StreamScan, NoGetch, NoUnget, ReleaseStream};
    s->stream = stream;
    Push(&s->base);
    return true;
}

void PushBackToken(int32_t code, const PpTokenRecord* token) {
    auto* s = static_cast<BackSource*>(std::calloc(1, sizeof(BackSource)));
    if (s == nullptr) return;
    s->base = {nullptr, BackScan, NoGetch, NoUnget, ReleaseStream};
    s->code = code;
    s->token = *token;
    Push(&s->base);
}

namespace {
struct MarkerSource {
    InputSource base;
};
}  // namespace

void PushEndMarker() {
    auto* s = static_cast<MarkerSource*>(std::calloc(1, sizeof(MarkerSource)));
    if (s == nullptr) return;
    s->base = {nullptr, EndScan, EndGetch, EndUnget, ReleaseStream};
    Push(&s->base);
}

void PopEndMarker() {
    PreprocessorState* state = CurrentPreprocessor();
    InputSource* top = state->input;
    if (top != nullptr && top->scan == EndScan && top != &g_endOfInput) PopSource(top);
}

void PopInputSource(InputSource* source) {
    PopSource(source);
}

int32_t ReadPpToken(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    for (;;) {
        InputSource* top = state->input;
        const int32_t code = top->scan(top, token);
        if (code != kSourcePopped) return code;
    }
}

// Token streams.

TokenStream* TokenStream::Create(const char* label, PpArena* arena) {
    const size_t bytes = sizeof(TokenStream) + sizeof(TokenBlock);
    auto* memory = static_cast<uint8_t*>(arena != nullptr ? PpArenaAllocate(arena, bytes)
                                                          : std::malloc(bytes));
    if (memory == nullptr) return nullptr;
    auto* stream = reinterpret_cast<TokenStream*>(memory);
    size_t n = 0;
    for (const char* p = label; *p != '\0' && n + 1 < sizeof(stream->label); ++p) {
        const char c = *p;
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
            stream->label[n++] = c;
        } else if (c == '.' || c == '/') {
            stream->label[n++] = '_';
        }
    }
    stream->label[n] = '\0';
    auto* block = reinterpret_cast<TokenBlock*>(memory + sizeof(TokenStream));
    block->next = nullptr;
    block->used = 0;
    block->readPosition = 0;
    stream->first = stream->current = block;
    stream->inArena = arena != nullptr;
    stream->arena = arena;
    return stream;
}

void TokenStream::Free(TokenStream* stream) {
    if (stream == nullptr || stream->inArena) return;
    TokenBlock* block = stream->first->next;
    while (block != nullptr) {
        TokenBlock* next = block->next;
        std::free(block);
        block = next;
    }
    std::free(stream);
}

namespace {

void PutByte(TokenStream* stream, uint8_t byte) {
    TokenBlock* block = stream->current;
    while (block->next != nullptr) block = block->next;
    if (block->used >= static_cast<int32_t>(sizeof(block->data))) {
        auto* fresh = static_cast<TokenBlock*>(
            stream->arena != nullptr ? PpArenaAllocate(stream->arena, sizeof(TokenBlock))
                                     : std::malloc(sizeof(TokenBlock)));
        if (fresh == nullptr) return;
        fresh->next = nullptr;
        fresh->used = 0;
        fresh->readPosition = 0;
        block->next = fresh;
        block = fresh;
    }
    stream->current = block;
    block->data[block->used++] = byte;
}

void PutString(TokenStream* stream, const char* text) {
    for (const char* p = text; *p != '\0'; ++p) PutByte(stream, static_cast<uint8_t>(*p));
    PutByte(stream, 0);
}

int GetByte(TokenStream* stream) {
    TokenBlock* block = stream->current;
    while (block->readPosition >= block->used) {
        if (block->next == nullptr) return -1;
        block = block->next;
        block->readPosition = 0;
        stream->current = block;
    }
    return block->data[block->readPosition++];
}

}  // namespace

const char* PpTokenText(int32_t code, const PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    switch (code) {
        case kPpFloatConst:
        case kPpIntConst:
        case kPpUintConst:
            return token->text;
        case kPpIdentifier:
        case kPpStringConst:
        case kPpTypeIdentifier:
            return GetAtomString(&state->atoms, token->atom);
        default:
            return nullptr;
    }
}

void TokenStream::Put(TokenStream* stream, int32_t code, const PpTokenRecord* token) {
    const uint8_t byte =
        code < 257 ? static_cast<uint8_t>(code & 0x7F) : static_cast<uint8_t>((code & 0x7F) | 0x80);
    PutByte(stream, byte);
    if (code == '(') {
        PutByte(stream, token->intValue != 0 ? 1 : 0);
        return;
    }
    const char* text = PpTokenText(code, token);
    if (text != nullptr) PutString(stream, text);
}

void TokenStream::PutText(TokenStream* stream, int32_t code, const PpTokenRecord* token) {
    TokenBlock* block = stream->current;
    while (block->next != nullptr) block = block->next;
    stream->current = block;
    if (block->used > 0 && block->data[block->used - 1] == 0) {
        --block->used;
    }
    const char* text = PpTokenText(code, token);
    if (text != nullptr) {
        for (size_t i = 0; text[i] != '\0' && i < 256; ++i)
            PutByte(stream, static_cast<uint8_t>(text[i]));
    } else if (code >= 32 && code <= 127) {
        PutByte(stream, static_cast<uint8_t>(code));
    }
    PutByte(stream, 0);
}

void TokenStream::Rewind(TokenStream* stream) {
    stream->current = stream->first;
    for (TokenBlock* b = stream->first; b != nullptr; b = b->next) b->readPosition = 0;
}

bool TokenStream::Empty(const TokenStream* stream) {
    return stream->first->used == 0 && stream->first->next == nullptr;
}

namespace {

// Reads the zero-terminated text that follows a code into `out` (at most
// `limit` characters kept, the rest consumed).
size_t ReadText(TokenStream* stream, char* out, size_t limit, std::string* whole) {
    size_t n = 0;
    for (;;) {
        const int b = GetByte(stream);
        if (b <= 0) break;
        if (whole != nullptr) whole->push_back(static_cast<char>(b));
        if (n < limit) out[n++] = static_cast<char>(b);
    }
    out[n] = '\0';
    return n;
}

}  // namespace

int32_t TokenStream::Get(TokenStream* stream, PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    const int b = GetByte(stream);
    if (b < 0) return -1;
    const int32_t code = b < 128 ? b : b + 128;
    switch (code) {
        case '(': {
            const int blank = GetByte(stream);
            token->intValue = blank > 0 ? blank : 0;
            return code;
        }
        case kPpFloatConst: {
            ReadText(stream, token->text, 255, nullptr);
            token->floatValue = ParseDecimalDouble(token->text);
            return code;
        }
        case kPpIntConst:
        case kPpUintConst: {
            char text[256];
            const size_t n = ReadText(stream, text, 255, nullptr);
            int base = 10;
            size_t i = 0;
            if (n >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
                base = 16;
                i = 2;
            } else if (n >= 1 && text[0] == '0') {
                base = 8;
            }
            uint32_t value = 0;
            for (; i < n; ++i) {
                const char c = text[i];
                int digit = -1;
                if (c >= '0' && c <= '9')
                    digit = c - '0';
                else if (c >= 'a' && c <= 'f')
                    digit = c - 'a' + 10;
                else if (c >= 'A' && c <= 'F')
                    digit = c - 'A' + 10;
                if (digit < 0 || digit >= base) break;
                value = value * static_cast<uint32_t>(base) + static_cast<uint32_t>(digit);
            }
            std::memcpy(token->text, text, n + 1);
            if (code == kPpIntConst) {
                token->intValue = static_cast<int32_t>(value);
            } else {
                token->uintValue = value;
            }
            return code;
        }
        case kPpIdentifier:
        case kPpTypeIdentifier: {
            std::string whole;
            ReadText(stream, token->text, 255, &whole);
            token->atom = AtomTable::Intern(&state->atoms, whole.c_str());
            return kPpIdentifier;
        }
        case kPpStringConst: {
            char text[513];
            ReadText(stream, text, 512, nullptr);
            token->atom = AtomTable::Intern(&state->atoms, text);
            return code;
        }
        case kPpPasteMarker: {
            std::string rest;
            for (int c; (c = GetByte(stream)) >= 0;) rest.push_back(static_cast<char>(c));
            while (!rest.empty() && rest.back() == '\0') rest.pop_back();
            if (rest.empty()) return -1;
            auto* copy = static_cast<char*>(std::malloc(rest.size() + 1));
            if (copy == nullptr) return -1;
            std::memcpy(copy, rest.c_str(), rest.size() + 1);
            token->pasteText = copy;
            token->pasteAllocated = 1;
            token->pasteLength = static_cast<int32_t>(rest.size());
            return code;
        }
        default:
            return code;
    }
}
