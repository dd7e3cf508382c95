#include "gl/arb/arb_fragment_parser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "dri/settings.h"
#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_lexer.h"
#include "gl/arb/arb_operand_actions.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/arb/arb_symbols.h"
#include "gl/core/gl_context.h"
#include "gl/state/extension_index.h"

namespace {

enum Terminal { kEndOfInput, kPunctuation, kKeyword, kIdent, kInteger, kFloat };

// Keyword values: instruction names carry their opcode, statement words
// follow them.
enum Statement : int32_t {
    kAlias = 100,
    kAttrib,
    kEndWord,
    kOption,
    kOutput,
    kParam,
    kTemp,
};

struct Keyword {
    const char* text;
    int32_t value;
};

constexpr Keyword kKeywords[] = {
    {"ALIAS", kAlias},
    {"ATTRIB", kAttrib},
    {"END", kEndWord},
    {"OPTION", kOption},
    {"OUTPUT", kOutput},
    {"PARAM", kParam},
    {"TEMP", kTemp},
    {"ABS", kArbFpAbs},
    {"ADD", kArbFpAdd},
    {"CMP", kArbFpCmp},
    {"COS", kArbFpCos},
    {"DP3", kArbFpDp3},
    {"DP4", kArbFpDp4},
    {"DPH", kArbFpDph},
    {"DST", kArbFpDst},
    {"EX2", kArbFpEx2},
    {"FLR", kArbFpFlr},
    {"FRC", kArbFpFrc},
    {"KIL", kArbFpKil},
    {"LG2", kArbFpLg2},
    {"LIT", kArbFpLit},
    {"LRP", kArbFpLrp},
    {"MAD", kArbFpMad},
    {"MAX", kArbFpMax},
    {"MIN", kArbFpMin},
    {"MOV", kArbFpMov},
    {"MUL", kArbFpMul},
    {"POW", kArbFpPow},
    {"RCP", kArbFpRcp},
    {"RSQ", kArbFpRsq},
    {"SCS", kArbFpScs},
    {"SGE", kArbFpSge},
    {"SIN", kArbFpSin},
    {"SLT", kArbFpSlt},
    {"SUB", kArbFpSub},
    {"SWZ", kArbFpSwz},
    {"TEX", kArbFpTex},
    {"TXB", kArbFpTxb},
    {"TXP", kArbFpTxp},
    {"XPD", kArbFpXpd},
    {"ABS_SAT", kArbFpAbs + 1},
    {"ADD_SAT", kArbFpAdd + 1},
    {"CMP_SAT", kArbFpCmp + 1},
    {"COS_SAT", kArbFpCos + 1},
    {"DP3_SAT", kArbFpDp3 + 1},
    {"DP4_SAT", kArbFpDp4 + 1},
    {"DPH_SAT", kArbFpDph + 1},
    {"DST_SAT", kArbFpDst + 1},
    {"EX2_SAT", kArbFpEx2 + 1},
    {"FLR_SAT", kArbFpFlr + 1},
    {"FRC_SAT", kArbFpFrc + 1},
    {"LG2_SAT", kArbFpLg2 + 1},
    {"LIT_SAT", kArbFpLit + 1},
    {"LRP_SAT", kArbFpLrp + 1},
    {"MAD_SAT", kArbFpMad + 1},
    {"MAX_SAT", kArbFpMax + 1},
    {"MIN_SAT", kArbFpMin + 1},
    {"MOV_SAT", kArbFpMov + 1},
    {"MUL_SAT", kArbFpMul + 1},
    {"POW_SAT", kArbFpPow + 1},
    {"RCP_SAT", kArbFpRcp + 1},
    {"RSQ_SAT", kArbFpRsq + 1},
    {"SCS_SAT", kArbFpScs + 1},
    {"SGE_SAT", kArbFpSge + 1},
    {"SIN_SAT", kArbFpSin + 1},
    {"SLT_SAT", kArbFpSlt + 1},
    {"SUB_SAT", kArbFpSub + 1},
    {"SWZ_SAT", kArbFpSwz + 1},
    {"TEX_SAT", kArbFpTex + 1},
    {"TXB_SAT", kArbFpTxb + 1},
    {"TXP_SAT", kArbFpTxp + 1},
    {"XPD_SAT", kArbFpXpd + 1},
};
static_assert(std::size(kKeywords) == 72);

struct Token {
    Terminal terminal = kEndOfInput;
    int32_t value = 0;  // punctuation class, keyword value or integer
    float real = 0.0f;
};

struct FreeName {
    void operator()(char* p) const { std::free(p); }
};
using Name = std::unique_ptr<char, FreeName>;

// Frees a parameter list that never reached the table: its elements are
// declarations already, so it lets go of them first.
struct ReleaseList {
    void operator()(ArbSymbolArray* array) const {
        array->Clear();
        delete array;
    }
};
using ListPtr = std::unique_ptr<ArbSymbolArray, ReleaseList>;

enum Result { kAccepted = 0, kSyntaxError = 1, kExhausted = 2 };

class FragmentParser {
  public:
    explicit FragmentParser(GLContext* context)
        : context_(context),
          state_(&context->arbProgramState.compile),
          lexer_(&state_->lexer),
          table_(state_->symbolTable),
          actions_(state_, table_, kArbFragmentProgramKind, kArbFpMov) {}

    int Run();

  private:
    const Token& Peek();
    void Take() { held_ = false; }
    bool IsPunct(int32_t c) { return Peek().terminal == kPunctuation && look_.value == c; }
    bool IsKeyword(int32_t k) { return Peek().terminal == kKeyword && look_.value == k; }
    bool Expect(int32_t c);
    int Fail(int result);
    bool TakeName(Name* out);
    int32_t ParseSign();

    bool ParseInstruction();
    bool ParseNaming();
    bool ParseOperandBase(ArbOperandPtr* out);
    bool ParseSource(ArbOperandPtr* out);
    bool ParseDestination(ArbOperandPtr* out);
    bool ParseOperand(ArbOperandPtr* out, bool destination);
    bool ParseIndexRange(int32_t* first, int32_t* last);
    bool ParseSwizzleComponent(int32_t* code);
    bool ParseTextureUnit(uint32_t* unit);
    bool ParseTextureTarget(int32_t* target);
    bool ParseSignedConstant(ArbOperandPtr* out);
    bool ParseParamArray(const char* name);
    void ApplyOption(const char* name);
    void BuildTexture(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src, uint32_t unit,
                      int32_t target);

    GLContext* context_;
    ArbCompileState* state_;
    ArbLexer* lexer_;
    ArbSymbolTable* table_;
    ArbOperandActions actions_;
    Token look_;
    bool held_ = false;
    int result_ = kAccepted;
};

const Token& FragmentParser::Peek() {
    if (held_) return look_;
    held_ = true;
    look_ = Token{};
    int32_t tokenClass = 0;
    if (lexer_->NextToken(&tokenClass) == 0) return look_;
    const char* text = lexer_->TokenText();
    if (tokenClass <= kArbSemicolon) {
        look_.terminal = kPunctuation;
        look_.value = tokenClass;
    } else if (tokenClass == kArbIdentifier) {
        look_.terminal = kIdent;
        for (const Keyword& k : kKeywords) {
            if (std::strcmp(k.text, text) == 0) {
                look_.terminal = kKeyword;
                look_.value = k.value;
                break;
            }
        }
    } else if (tokenClass == kArbInteger) {
        look_.terminal = kInteger;
        look_.value = ArbIntegerValue(text);
    } else {
        look_.terminal = kFloat;
        look_.real = ArbFloatValue(text);
    }
    return look_;
}

int FragmentParser::Fail(int result) {
    if (result == kSyntaxError) ReportArbProgramError(state_, true, "syntax error");
    result_ = result;
    return result;
}

bool FragmentParser::Expect(int32_t c) {
    if (!IsPunct(c)) {
        Fail(kSyntaxError);
        return false;
    }
    Take();
    return true;
}

// Takes the identifier ahead, keeping a copy of its text.
bool FragmentParser::TakeName(Name* out) {
    if (Peek().terminal != kIdent) {
        Fail(kSyntaxError);
        return false;
    }
    out->reset(strdup(lexer_->TokenText()));
    if (*out == nullptr) {
        ReportArbProgramError(state_, false, "out of memory");
        Fail(kExhausted);
        return false;
    }
    Take();
    return true;
}

int32_t FragmentParser::ParseSign() {
    if (IsPunct(kArbPlus)) {
        Take();
        return 1;
    }
    if (IsPunct(kArbMinus)) {
        Take();
        return -1;
    }
    return 1;
}

int FragmentParser::Run() {
    while (IsKeyword(kOption)) {
        Take();
        Name name;
        if (!TakeName(&name)) return result_;
        if (IsPunct(kArbSemicolon)) {
            Take();
            ApplyOption(name.get());
        } else {
            ReportArbProgramError(state_, true, "missing semicolon");
        }
    }
    for (;;) {
        const Token& t = Peek();
        if (t.terminal == kKeyword && t.value == kEndWord) {
            Take();
            table_->CheckLimits(context_, kArbFragmentProgramKind);
            if (Peek().terminal != kEndOfInput) return Fail(kSyntaxError);
            return kAccepted;
        }
        bool ok = false;
        if (t.terminal == kKeyword && t.value < kAlias) {
            ok = ParseInstruction();
        } else if (t.terminal == kKeyword && t.value != kOption) {
            ok = ParseNaming();
        } else {
            return Fail(kSyntaxError);
        }
        if (!ok) return result_;
        if (IsPunct(kArbSemicolon)) {
            Take();
        } else {
            ReportArbProgramError(state_, true, "missing semicolon");
        }
    }
}

void FragmentParser::ApplyOption(const char* name) {
    const uint32_t before = table_->GetOptions();
    const auto precision = [&](uint32_t bit, uint32_t other) {
        if ((before & bit) != 0)
            ReportArbProgramError(state_, false, "same option specified twice");
        table_->SetOptions(bit);
        if ((table_->GetOptions() & other) != 0) {
            ReportArbProgramError(state_, false, "mutually exclusive options specified");
        }
    };
    const auto fog = [&](uint32_t bit) {
        table_->SetOptions(bit);
        const uint32_t fogBits = kArbFogLinearOption | kArbFogExpOption | kArbFogExp2Option;
        if ((before & fogBits & ~bit) != 0) {
            ReportArbProgramError(state_, false, "mutually exclusive options specified");
        }
    };
    if (std::strcmp(name, "ARB_precision_hint_nicest") == 0) {
        precision(kArbPrecisionNicestOption, kArbPrecisionFastestOption);
    } else if (std::strcmp(name, "ARB_precision_hint_fastest") == 0) {
        precision(kArbPrecisionFastestOption, kArbPrecisionNicestOption);
    } else if (std::strcmp(name, "ARB_fog_linear") == 0) {
        fog(kArbFogLinearOption);
    } else if (std::strcmp(name, "ARB_fog_exp") == 0) {
        fog(kArbFogExpOption);
    } else if (std::strcmp(name, "ARB_fog_exp2") == 0) {
        fog(kArbFogExp2Option);
    } else if (std::strcmp(name, "ARB_draw_buffers") == 0 ||
               std::strcmp(name, "ATI_draw_buffers") == 0) {
        table_->SetOptions(kArbDrawBuffersOption);
    } else if (std::strcmp(name, "ARB_fragment_program_shadow") == 0 &&
               context_->extensionEnables[Ext("GL_ARB_fragment_program_shadow")] != 0) {
        table_->SetOptions(kArbFragmentShadowOption);
    } else {
        ReportArbProgramError(state_, false, "invalid option specified");
    }
}

bool FragmentParser::ParseInstruction() {
    const int32_t opcode = look_.value;
    const int32_t base = opcode & ~1;
    Take();
    ArbOperandPtr dst, src[3];
    int32_t sign[3] = {1, 1, 1};
    if (base == kArbFpKil) {
        sign[0] = ParseSign();
        if (!ParseSource(&src[0])) return false;
        if (src[0] != nullptr && sign[0] < 0) src[0]->negate = true;
        if (actions_.ResolveSource(src[0].get())) {
            auto* record = new (std::nothrow) ArbKillInstruction(kArbFpKil, std::move(src[0]));
            if (record == nullptr) {
                ReportArbProgramError(state_, false, "out of memory");
            } else {
                table_->AppendInstruction(record);
            }
        }
        return true;
    }
    if (!ParseDestination(&dst) || !Expect(kArbComma)) return false;
    if (base == kArbFpSwz) {
        if (!ParseSource(&src[0])) return false;
        int32_t selectors[4] = {};
        for (int32_t& s : selectors) {
            if (!Expect(kArbComma) || !ParseSwizzleComponent(&s)) return false;
        }
        actions_.BuildSwizzle(opcode, std::move(dst), std::move(src[0]), selectors);
        return true;
    }
    const int sources = base <= kArbFpSin ? 1 : base <= kArbFpPow ? 2 : base <= kArbFpMad ? 3 : 1;
    for (int i = 0; i < sources; ++i) {
        if (i > 0 && !Expect(kArbComma)) return false;
        sign[i] = ParseSign();
        if (!ParseSource(&src[i])) return false;
        if (src[i] != nullptr && sign[i] < 0) src[i]->negate = true;
    }
    if (base >= kArbFpTex) {
        uint32_t unit = 0;
        int32_t target = -1;
        if (!Expect(kArbComma) || !ParseTextureUnit(&unit) || !Expect(kArbComma) ||
            !ParseTextureTarget(&target)) {
            return false;
        }
        BuildTexture(opcode, std::move(dst), std::move(src[0]), unit, target);
        return true;
    }
    if (base >= kArbFpCos && base <= kArbFpSin && src[0] != nullptr && !src[0]->scalar) {
        ReportArbProgramError(state_, false, "operand is not a scalar");
    }
    if (base == kArbFpPow) {
        if (src[0] != nullptr && !src[0]->scalar) {
            ReportArbProgramError(state_, false, "first operand is not a scalar");
        }
        if (src[1] != nullptr && !src[1]->scalar) {
            ReportArbProgramError(state_, false, "second operand is not a scalar");
        }
    }
    if (sources == 1) {
        actions_.BuildVector(opcode, std::move(dst), std::move(src[0]));
    } else if (dst != nullptr && src[0] != nullptr && src[1] != nullptr &&
               (sources == 2 || src[2] != nullptr)) {
        if (sources == 2) {
            actions_.BuildBinary(opcode, std::move(dst), std::move(src[0]), std::move(src[1]));
        } else {
            actions_.BuildTernary(opcode, std::move(dst), std::move(src[0]), std::move(src[1]),
                                  std::move(src[2]));
        }
    }
    return true;
}

bool FragmentParser::ParseSwizzleComponent(int32_t* code) {
    const int32_t sign = ParseSign();
    const Token& t = Peek();
    *code = 0;
    if (t.terminal == kInteger) {
        Take();
        if (t.value == 1) {
            *code = sign;
        } else if (t.value != 0) {
            ReportArbProgramError(state_, false, "invalid swizzle component '%d'", t.value);
        }
        return true;
    }
    if (t.terminal != kIdent) {
        Fail(kSyntaxError);
        return false;
    }
    Take();
    const int32_t component = ArbComponentLetter(lexer_->TokenText());
    if (component < 0) {
        ReportArbProgramError(state_, false, "invalid swizzle component '%s'", lexer_->TokenText());
    } else {
        *code = sign * (kArbSelectX + component);
    }
    return true;
}

bool FragmentParser::ParseTextureUnit(uint32_t* unit) {
    Name name;
    if (!TakeName(&name)) return false;
    bool indexed = false;
    int32_t index = 0;
    if (IsPunct(kArbLeftBracket)) {
        Take();
        if (Peek().terminal != kInteger) {
            Fail(kSyntaxError);
            return false;
        }
        index = look_.value;
        Take();
        if (!Expect(kArbRightBracket)) return false;
        indexed = true;
    }
    *unit = 0;
    if (std::strcmp(name.get(), "texture") != 0) {
        ReportArbProgramError(state_, false, "invalid texture image unit");
    } else if (indexed && static_cast<uint32_t>(index) > 15) {
        ReportArbProgramError(state_, false, "invalid texture unit number '%d'", index);
    } else {
        *unit = static_cast<uint32_t>(index);
    }
    return true;
}

bool FragmentParser::ParseTextureTarget(int32_t* target) {
    if (Peek().terminal != kIdent) {
        Fail(kSyntaxError);
        return false;
    }
    Take();
    const char* text = lexer_->TokenText();
    const bool rectangle = context_->extensionEnables[Ext("GL_ARB_texture_rectangle")] != 0 ||
                           context_->extensionEnables[Ext("GL_EXT_texture_rectangle")] != 0;
    const bool shadow = (table_->GetOptions() & kArbFragmentShadowOption) != 0;
    struct TargetName {
        const char* text;
        int32_t code;
        bool available;
    };
    const TargetName names[] = {
        {"1D", kArbTarget1D, true},
        {"2D", kArbTarget2D, true},
        {"RECT", kArbTargetRect, rectangle},
        {"3D", kArbTarget3D, true},
        {"CUBE", kArbTargetCube, true},
        {"SHADOW1D", kArbTargetShadow1D, shadow},
        {"SHADOW2D", kArbTargetShadow2D, shadow},
        {"SHADOWRECT", kArbTargetShadowRect, shadow && rectangle},
    };
    *target = -1;
    for (const TargetName& n : names) {
        if (n.available && std::strcmp(n.text, text) == 0) *target = n.code;
    }
    if (*target < 0) ReportArbProgramError(state_, false, "invalid texture target");
    return true;
}

void FragmentParser::BuildTexture(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src,
                                  uint32_t unit, int32_t target) {
    bool shadow = false;
    if (target >= kArbTargetShadow1D) {
        target -= kArbTargetShadow1D;
        shadow = !GetBoolSetting(Setting::ZIV_disableShadowCompare);
    }
    bool resolved = actions_.ResolveDestination(dst.get());
    resolved = actions_.ResolveSource(src.get()) && resolved;
    if (!resolved) return;
    ArbOperand* destination = dst.get();
    auto* record = new (std::nothrow) ArbTextureInstruction(
        opcode, std::move(dst), std::move(src), unit, static_cast<uint32_t>(target), shadow);
    if (record == nullptr) {
        ReportArbProgramError(state_, false, "out of memory");
        return;
    }
    if (!table_->TextureTargetAgrees(unit, target, shadow)) {
        ReportArbProgramError(state_, false, "image Bound to different texture targets");
        delete record;
        return;
    }
    table_->RecordTextureTarget(unit, target, shadow);
    actions_.MarkWritten(destination);
    table_->AppendInstruction(record);
}

bool FragmentParser::ParseOperandBase(ArbOperandPtr* out) {
    const Token& t = Peek();
    if (t.terminal == kIdent) {
        Take();
        *out = actions_.NameOperand(lexer_->TokenText());
        return true;
    }
    if (t.terminal == kInteger || t.terminal == kFloat) {
        Take();
        const float v = t.terminal == kInteger ? static_cast<float>(t.value) : t.real;
        *out = actions_.ConstantOperand(v, v, v, v);
        return true;
    }
    if (!IsPunct(kArbLeftBrace)) {
        Fail(kSyntaxError);
        return false;
    }
    Take();
    float values[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    int count = 0;
    for (;;) {
        const int32_t sign = ParseSign();
        const Token& item = Peek();
        if (item.terminal != kInteger && item.terminal != kFloat) {
            Fail(kSyntaxError);
            return false;
        }
        Take();
        const float v = item.terminal == kInteger ? static_cast<float>(item.value) : item.real;
        if (count == 4) {
            ReportArbProgramError(state_, false, "too many components in constant vector");
        } else {
            values[count++] = static_cast<float>(sign) * v;
        }
        if (!IsPunct(kArbComma)) break;
        Take();
    }
    if (!Expect(kArbRightBrace)) return false;
    *out = actions_.ConstantOperand(values[0], values[1], values[2], values[3]);
    return true;
}

bool FragmentParser::ParseIndexRange(int32_t* first, int32_t* last) {
    if (Peek().terminal != kInteger) {
        Fail(kSyntaxError);
        return false;
    }
    *first = *last = look_.value;
    Take();
    if (IsPunct(kArbRange)) {
        Take();
        if (Peek().terminal != kInteger) {
            Fail(kSyntaxError);
            return false;
        }
        *last = look_.value;
        Take();
        if (*last < *first) {
            ReportArbProgramError(state_, false, "invalid indices, %d > %d", *first, *last);
        }
    }
    return Expect(kArbRightBracket);
}

bool FragmentParser::ParseSource(ArbOperandPtr* out) {
    return ParseOperand(out, false);
}

bool FragmentParser::ParseDestination(ArbOperandPtr* out) {
    return ParseOperand(out, true);
}

// An operand base followed by index and member parts. A destination's
// "." name "[" index "]" is one indexed member.
bool FragmentParser::ParseOperand(ArbOperandPtr* out, bool destination) {
    if (!ParseOperandBase(out)) return false;
    for (;;) {
        if (IsPunct(kArbLeftBracket)) {
            Take();
            int32_t first = 0, last = 0;
            if (!ParseIndexRange(&first, &last)) return false;
            actions_.SelectArrayElements(out->get(), first, last);
            continue;
        }
        if (!IsPunct(kArbPeriod)) return true;
        Take();
        if (!destination) {
            if (Peek().terminal != kIdent) return Fail(kSyntaxError) == kAccepted;
            Take();
            actions_.SelectMember(out->get(), lexer_->TokenText(), false);
            continue;
        }
        Name name;
        if (!TakeName(&name)) return false;
        if (IsPunct(kArbLeftBracket)) {
            Take();
            if (Peek().terminal != kInteger) return Fail(kSyntaxError) == kAccepted;
            const int32_t index = look_.value;
            Take();
            if (!Expect(kArbRightBracket)) return false;
            actions_.SelectIndexedResultMember(out, name.get(), index);
        } else if (std::strcmp(name.get(), "color") == 0 &&
                   (table_->GetOptions() & kArbDrawBuffersOption) != 0) {
            actions_.SelectIndexedResultMember(out, name.get(), 0);
        } else {
            actions_.SelectMember(out->get(), name.get(), true);
        }
    }
}

bool FragmentParser::ParseSignedConstant(ArbOperandPtr* out) {
    const int32_t sign = ParseSign();
    const Token& t = Peek();
    if (t.terminal != kInteger && t.terminal != kFloat) {
        Fail(kSyntaxError);
        return false;
    }
    Take();
    const float v =
        static_cast<float>(sign) * (t.terminal == kInteger ? static_cast<float>(t.value) : t.real);
    *out = actions_.ConstantOperand(v, v, v, v);
    return true;
}

bool FragmentParser::ParseNaming() {
    const int32_t word = look_.value;
    Take();
    if (word == kTemp) {
        std::vector<Name> names;
        for (;;) {
            Name name;
            if (!TakeName(&name)) return false;
            names.push_back(std::move(name));
            if (!IsPunct(kArbComma)) break;
            Take();
        }
        for (const Name& name : names) actions_.DeclareTemporary(name.get());
        return true;
    }
    Name name;
    if (!TakeName(&name)) return false;
    if (word == kParam && IsPunct(kArbLeftBracket)) return ParseParamArray(name.get());
    if (!Expect(kArbEquals)) return false;
    ArbOperandPtr operand;
    switch (word) {
        case kAttrib:
            if (!ParseSource(&operand)) return false;
            actions_.DeclareBinding(name.get(), std::move(operand), kArbAttribKind);
            return true;
        case kOutput:
            if (!ParseDestination(&operand)) return false;
            actions_.DeclareBinding(name.get(), std::move(operand), kArbOutputKind);
            return true;
        case kParam:
            if (IsPunct(kArbPlus) || IsPunct(kArbMinus)) {
                if (!ParseSignedConstant(&operand)) return false;
            } else if (!ParseSource(&operand)) {
                return false;
            }
            actions_.DeclareBinding(name.get(), std::move(operand), kArbParamKind);
            return true;
        default:  // ALIAS
            if (Peek().terminal != kIdent) {
                Fail(kSyntaxError);
                return false;
            }
            Take();
            actions_.DeclareAlias(name.get(), lexer_->TokenText());
            return true;
    }
}

bool FragmentParser::ParseParamArray(const char* name) {
    Take();  // [
    int32_t size = -1;
    if (Peek().terminal == kInteger) {
        size = look_.value;
        Take();
    }
    if (!Expect(kArbRightBracket) || !Expect(kArbEquals) || !Expect(kArbLeftBrace)) return false;
    ListPtr list;
    bool started = false;
    for (;;) {
        ArbOperandPtr operand;
        if (IsPunct(kArbPlus) || IsPunct(kArbMinus)) {
            if (!ParseSignedConstant(&operand)) return false;
        } else if (!ParseSource(&operand)) {
            return false;
        }
        if (!started) {
            started = true;
            list.reset(actions_.StartParamList());
        }
        actions_.ExtendParamList(list.get(), std::move(operand));
        if (!IsPunct(kArbComma)) break;
        Take();
    }
    if (!Expect(kArbRightBrace)) return false;
    actions_.DeclareParamArray(name, size, list.release());
    return true;
}

}  // namespace

int ParseArbFragmentProgram(GLContext* context) {
    FragmentParser parser(context);
    return parser.Run();
}
