// The directives and the feed that hands preprocessed tokens to the scanner.
#include <cstring>
#include <string>
#include <vector>

#include "OpenGL/source/core/glsl/frontend/compile_log.h"
#include "OpenGL/source/core/glsl/frontend/parse_context.h"
#include "OpenGL/source/core/glsl/frontend/scanner_state.h"
#include "OpenGL/source/core/glsl/preprocessor/preprocessor.h"

namespace {

// Reports made after the directive's newline was read step the line back.
template <typename Report>
void OnDirectiveLine(Report report) {
    DecrementPpLine();
    report();
    IncrementPpLine();
}

// The token's text, or the atom text of its code.
const char* CodeText(int32_t code, const PpTokenRecord* token) {
    const char* text = PpTokenText(code, token);
    return text != nullptr ? text : GetAtomString(&CurrentPreprocessor()->atoms, code);
}

void ApplyVersionFirstRule() {
    PreprocessorState* state = CurrentPreprocessor();
    if (state->noTokenYet && state->versionMandatory) {
        PpError("#version is mandatory and should be set before any other token");
    } else {
        state->noTokenYet = 0;
    }
}

// Reads a token, expanding macros.
int32_t ReadExpanded(PpTokenRecord* token) {
    for (;;) {
        const int32_t code = ReadPpToken(token);
        if (code == kPpIdentifier && ExpandMacro(token->atom, token)) continue;
        return code;
    }
}

int64_t DecimalOf(const char* text) {
    int64_t value = 0;
    for (const char* p = text; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + (*p - '0');
        if (value > 0xFFFFFF) value = 0xFFFFFF;
    }
    return value;
}

int32_t LineDirective(PpTokenRecord* token) {
    int32_t code = ReadExpanded(token);
    if (code == '\n') {
        OnDirectiveLine([] { PpError("#line"); });
        return code;
    }
    if (code != kPpIntConst) {
        PpError("#line");
        return code;
    }
    // The newline that ends the directive moves to the next line.
    SetPpLine(DecimalOf(token->text));
    code = ReadExpanded(token);
    if (code == '\n' || code < 0) return code;
    if (code == kPpIntConst) {
        SetPpStringNumber(DecimalOf(token->text));
        code = ReadExpanded(token);
        if (code != '\n' && code >= 0) PpError("#line");
        return code;
    }
    PpError("#line");
    return code;
}

int32_t UndefDirective(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    int32_t code = ReadPpToken(token);
    if (code != kPpIdentifier) {
        PpError("#undef");
        return code;
    }
    MacroSymbol* symbol = MacroScope::Lookup(state->macros, token->atom);
    if (symbol != nullptr) symbol->macro.undefined = 1;
    code = ReadPpToken(token);
    if (code != '\n' && code >= 0) PpError("#undef");
    return code;
}

int32_t ErrorDirective(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    int32_t code = ReadPpToken(token);
    while (code != '\n' && code >= 0) {
        AppendPpMessage(CodeText(code, token));
        code = ReadPpToken(token);
    }
    OnDirectiveLine([] { ReportPpMessage(); });
    state->compileFailed = 1;
    return state->atEnd ? -1 : '\n';
}

int32_t InvalidDirective(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    AppendPpMessage("Invalid Directive");
    AppendPpMessage(GetAtomString(&state->atoms, token->atom));
    ReportPpMessage();
    return FinishDirective(token, true);
}

int32_t PragmaDirective(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    GlslParseContext* context = state->context;
    int32_t code = ReadPpToken(token);
    if (code == '\n') {
        OnDirectiveLine([] { PpError("#pragma"); });
        return code;
    }
    std::vector<std::string> texts;
    while (code != '\n') {
        if (code < 0) {
            PpErrorPlain("#pragma directive must end with a newline");
            return code;
        }
        switch (code) {
            case kPpFloatConst:
            case kPpIntConst:
                texts.emplace_back(token->text);
                break;
            case kPpIdentifier:
                texts.emplace_back(GetAtomString(&state->atoms, token->atom));
                break;
            default:
                texts.emplace_back(1, static_cast<char>(code & 0xFF));
                break;
        }
        code = ReadPpToken(token);
    }
    PushBackToken(code, token);
    const size_t n = texts.size();
    auto t = [&](size_t i) -> const std::string& { return texts[i]; };
    auto onOff = [&](bool* flag, const char* syntax, const char* open, const char* word,
                     const char* close) {
        if (n != 4) {
            PpErrorPlain(syntax);
            return;
        }
        if (t(1) != "(") {
            PpErrorPlain(open);
            return;
        }
        if (t(2) == "on") {
            *flag = true;
        } else if (t(2) == "off") {
            *flag = false;
        } else {
            PpErrorPlain(word);
            return;
        }
        if (t(3) != ")") PpErrorPlain(close);
    };
    if (n > 0 && t(0) == "optimize") {
        onOff(&context->pragmaOptimize, "optimize pragma syntax is incorrect",
              "\"(\" expected after 'optimize' keyword",
              "\"on\" or \"off\" expected after '(' for 'optimize' pragma",
              "\")\" expected to end 'optimize' pragma");
    } else if (n > 0 && t(0) == "debug") {
        onOff(&context->pragmaDebug, "debug pragma syntax is incorrect",
              "\"(\" expected after 'debug' keyword",
              "\"on\" or \"off\" expected after '(' for 'debug' pragma",
              "\")\" expected to end 'debug' pragma");
    } else if (n >= 2) {
        std::string key = t(0);
        std::string value = t(1);
        bool invariantAll = false;
        if (n == 5 && t(0) == "STDGL" && t(2) == "(" && t(4) == ")") {
            key = t(1);
            value = t(3);
            if (t(1) == "invariant") invariantAll = t(3) == "all";
        } else if (n == 4 && t(1) == "(") {
            value = t(3) == ")" ? t(2) : t(1);
        }
        if (context->pragmas != nullptr) {
            (*context->pragmas)[PoolString(key.c_str())] = PoolString(value.c_str());
        }
        context->invariantAll = invariantAll;
    }
    return ReadPpToken(token);
}

int32_t VersionDirective(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    GlslParseContext* context = state->context;
    InputSource* source = state->input;
    int c = source->getch(source, token);
    while (c == ' ' || c == '\t') c = source->getch(source, token);
    bool haveNumber = false;
    int32_t number = 0;
    int32_t code = 0;
    if (c >= '1' && c <= '9') {
        uint32_t value = 0;
        bool overflow = false;
        while (c >= '0' && c <= '9') {
            if (value == 429496729u || value > 429496729u) {
                if (!overflow) PpError("ERROR___UNSIGNED_INTEGER_CONST_OVERFLOW");
                overflow = true;
            }
            if (!overflow) value = value * 10u + static_cast<uint32_t>(c - '0');
            c = source->getch(source, token);
        }
        source->unget(source, c, token);
        number = overflow ? 100 : static_cast<int32_t>(value);
        token->uintValue = static_cast<uint32_t>(number);
        haveNumber = true;
    } else {
        source->unget(source, c, token);
        code = ReadPpToken(token);
    }
    if (!state->noTokenYet) {
        PpError("after #version always only other token are allowed");
        return haveNumber ? ReadPpToken(token) : code;
    }
    state->noTokenYet = 0;
    if (!haveNumber) {
        if (code == '\n') {
            OnDirectiveLine([&] { context->ReportSyntaxError("#version"); });
        } else {
            context->ReportSyntaxError("#version");
        }
        return code;
    }
    const int after = source->getch(source, token);
    source->unget(source, after, token);
    const bool blankAfter = after == ' ' || after == '\t';
    code = ReadPpToken(token);
    int32_t profileWord = 3;
    bool profileGiven = false;
    if (code == kPpIdentifier) {
        profileGiven = true;
        const int32_t atom = token->atom;
        if (atom == state->keywords[kKwCore] && blankAfter) {
            profileWord = 1;
        } else if (atom == state->keywords[kKwCompatibility] && blankAfter) {
            profileWord = 2;
        } else if (atom == state->keywords[kKwEs]) {
            profileWord = 0;
        } else {
            context->ReportSyntaxError("#version");
        }
        context->SetVersion(number, profileWord);
    } else if (code == '\n') {
        OnDirectiveLine([&] { context->SetVersion(number, 3); });
    } else {
        context->SetVersion(number, 3);
    }
    if (profileGiven) {
        code = ReadPpToken(token);
        if (code != '\n' && code >= 0) context->ReportSyntaxError("#version");
    }
    return code;
}

int32_t ExtensionDirective(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    GlslParseContext* context = state->context;
    int32_t code = ReadPpToken(token);
    if (code == '\n') {
        OnDirectiveLine([] { PpErrorPlain("extension name not specified"); });
        return code;
    }
    if (code != kPpIdentifier) PpError("#extension");
    char name[80];
    const char* text = GetAtomString(&state->atoms, token->atom);
    std::strncpy(name, text, 79);
    name[79] = '\0';
    code = ReadPpToken(token);
    if (code != ':') {
        PpErrorPlain("':' missing after extension name");
        return code;
    }
    code = ReadPpToken(token);
    if (code != kPpIdentifier) {
        PpErrorPlain("behavior for extension not specified");
        return code;
    }
    const std::string word = GetAtomString(&state->atoms, token->atom);
    int32_t behavior = kExtDisable;
    if (word == "require") {
        behavior = kExtRequire;
    } else if (word == "enable") {
        behavior = kExtEnable;
    } else if (word == "warn") {
        behavior = kExtWarn;
    } else if (word == "disable") {
        behavior = kExtDisable;
    } else {
        const std::string message = "behavior '" + word + "' is not supported";
        PpErrorPlain(message.c_str());
    }
    if (std::strcmp(name, "all") == 0) {
        context->SetAllExtensionsBehavior(behavior);
    } else {
        context->SetExtensionBehavior(name, behavior);
    }
    code = ReadPpToken(token);
    if (code != '\n' && code >= 0) PpError("#extension");
    return code;
}

int32_t ElseInNormalReading(PpTokenRecord* token, bool* versionRuleDone) {
    PreprocessorState* state = CurrentPreprocessor();
    int32_t* flag = state->elseLevel >= 0 && state->elseLevel <= 64
                        ? &state->elseSeen[state->elseLevel]
                        : nullptr;
    if (flag != nullptr && *flag != 0) {
        PpError("#else after a #else");
        state->ifDepth = 0;
        ApplyVersionFirstRule();
        *versionRuleDone = true;
        return 0;
    }
    if (flag != nullptr) *flag = 1;
    if (state->ifDepth == 0) {
        PpError("#else mismatch");
        state->compileFailed = 1;
    }
    FinishDirective(token, true);
    return SkipBlock(token, false);
}

}  // namespace

int32_t FinishDirective(PpTokenRecord* token, bool report) {
    PreprocessorState* state = CurrentPreprocessor();
    int32_t code = ReadPpToken(token);
    if (code >= 0 && code != '\n' && !state->atEnd) {
        if (report)
            PpError("unexpected tokens following preprocessor directive - expected a newline");
        while (code >= 0 && code != '\n') code = ReadPpToken(token);
    }
    if (code < 0) state->atEnd = 1;
    return code;
}

int32_t DispatchDirective(PpTokenRecord* token) {
    PreprocessorState* state = CurrentPreprocessor();
    int32_t code = ReadPpToken(token);
    bool ordinary = true;
    bool isVersion = false;
    if (code == kPpIdentifier) {
        const int32_t name = token->atom;
        const int32_t* k = state->keywords;
        if (name == k[kKwDefine]) {
            code = DefineDirective(token);
            ordinary = false;
        } else if (name == k[kKwIf]) {
            code = IfDirective(token);
            ordinary = false;
        } else if (name == k[kKwIfdef] || name == k[kKwIfndef]) {
            code = IfdefDirective(token, name == k[kKwIfdef] ? 1 : 0);
            ordinary = false;
        } else if (name == k[kKwElse]) {
            bool done = false;
            code = ElseInNormalReading(token, &done);
            if (done) return code;
            ordinary = false;
        } else if (name == k[kKwElif]) {
            if (state->ifDepth == 0) {
                PpError("#elif mismatch");
                state->compileFailed = 1;
            }
            FinishDirective(token, false);
            code = SkipBlock(token, false);
            ordinary = false;
        } else if (name == k[kKwEndif]) {
            if (state->elseLevel >= 0 && state->elseLevel <= 64)
                state->elseSeen[state->elseLevel] = 0;
            if (state->elseLevel > 0) --state->elseLevel;
            if (state->ifDepth > 0) {
                --state->ifDepth;
            } else {
                PpError("#endif mismatch");
                state->compileFailed = 1;
            }
            code = FinishDirective(token, true);
            ordinary = false;
        } else if (name == k[kKwLine]) {
            code = LineDirective(token);
        } else if (name == k[kKwPragma]) {
            code = PragmaDirective(token);
        } else if (name == k[kKwUndef]) {
            code = UndefDirective(token);
        } else if (name == k[kKwError]) {
            code = ErrorDirective(token);
        } else if (name == k[kKwExtension]) {
            code = ExtensionDirective(token);
        } else if (name == k[kKwVersion]) {
            code = VersionDirective(token);
            isVersion = true;
        } else {
            code = InvalidDirective(token);
        }
    }
    int32_t result;
    if (code == -1 || state->atEnd) {
        result = -1;
    } else if (code == '\n') {
        result = code;
    } else {
        result = FinishDirective(token, true);
    }
    if (ordinary && !isVersion) ApplyVersionFirstRule();
    return result;
}

int FeedScannerBuffer(char* destination, int room, int32_t* location) {
    PreprocessorState* state = CurrentPreprocessor();
    PpTokenRecord token{};
    token.location = location;
    const char* text = nullptr;
    for (;;) {
        // An identifier that ends the input sets the end flag as it is read;
        // it (or its expansion) is still handed over: the sources answer -1
        // once everything is read.
        int32_t code = ReadPpToken(&token);
        if (code == -1) break;
        if (code == '#') {
            if (state->lastToken != 0 && state->lastToken != '\n') {
                PpError(
                    "preprocessor command must not be precededby any other statement in that line");
                return 0;
            }
            const int32_t end = DispatchDirective(&token);
            if (end == -1 || state->atEnd) break;
            continue;
        }
        state->lastToken = code;
        if (code == '\n') continue;
        bool firstToken = true;
        if (code == kPpFloatConst || code == kPpIntConst || code == kPpUintConst) {
            text = token.text;
        } else if (code == kPpIdentifier) {
            if (ExpandMacro(token.atom, &token)) continue;
            text = GetAtomString(&state->atoms, token.atom);
            firstToken = false;
        } else {
            text = GetAtomString(&state->atoms, code);
        }
        if (firstToken) {
            if (state->noTokenYet && state->versionMandatory) {
                PpError("#version is mandatory and should be set before any other token");
                return 0;
            }
            state->noTokenYet = 0;
        }
        const size_t length = std::strlen(text);
        state->tokenHandedOver = 1;
        if (length + 1 >= static_cast<size_t>(room)) {
            // A token this long cannot reach the scanner: a counted error.
            state->context->Error(-1, "token too long", "", "%s", "");
            state->context->MarkFailed();
            return 0;
        }
        if (length == 0) return 0;
        std::memcpy(destination, text, length + 1);
        return static_cast<int>(length);
    }
    if (state->ifDepth > 0) {
        PpError("#endif missing!! Compilation stopped");
        state->compileFailed = 1;
    }
    return 0;
}
