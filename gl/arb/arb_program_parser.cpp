#include "gl/arb/arb_program_parser.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>
#include <string_view>
#include <vector>

#include "dri/settings.h"
#include "gl/arb/arb_compile_state.h"
#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_lexer.h"
#include "gl/arb/arb_operand_actions.h"
#include "gl/arb/arb_program.h"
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
    kAddress,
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

constexpr Keyword kVertexKeywords[] = {
    {"ABS", kArbVpAbs},  {"ADD", kArbVpAdd},  {"ADDRESS", kAddress}, {"ALIAS", kAlias},
    {"ARL", kArbVpArl},  {"ATTRIB", kAttrib}, {"DP3", kArbVpDp3},    {"DP4", kArbVpDp4},
    {"DPH", kArbVpDph},  {"DST", kArbVpDst},  {"END", kEndWord},     {"EX2", kArbVpEx2},
    {"EXP", kArbVpExp},  {"FLR", kArbVpFlr},  {"FRC", kArbVpFrc},    {"LG2", kArbVpLg2},
    {"LIT", kArbVpLit},  {"LOG", kArbVpLog},  {"MAD", kArbVpMad},    {"MAX", kArbVpMax},
    {"MIN", kArbVpMin},  {"MOV", kArbVpMov},  {"MUL", kArbVpMul},    {"OPTION", kOption},
    {"OUTPUT", kOutput}, {"PARAM", kParam},   {"POW", kArbVpPow},    {"RCP", kArbVpRcp},
    {"RSQ", kArbVpRsq},  {"SGE", kArbVpSge},  {"SLT", kArbVpSlt},    {"SUB", kArbVpSub},
    {"SWZ", kArbVpSwz},  {"TEMP", kTemp},     {"XPD", kArbVpXpd},
};
static_assert(std::size(kVertexKeywords) == 35);

// A keyword table hashed at compile time into a power of two of slots, at
// least twice its size, with linear probing: no text appears twice, so the
// entry found is the one a scan of the table finds.
struct KeywordSlot {
    std::string_view text;  // empty: a free slot
    int32_t value;
};
constexpr uint32_t KeywordHash(std::string_view text) {
    uint32_t h = 2166136261u;
    for (const char c : text) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
    return h;
}
template <size_t Slots>
struct KeywordIndex {
    std::array<KeywordSlot, Slots> slots{};
    bool duplicate = false;
};
template <size_t Slots, size_t N>
constexpr KeywordIndex<Slots> BuildKeywordIndex(const Keyword (&table)[N]) {
    static_assert(Slots >= 2 * N && (Slots & (Slots - 1)) == 0);
    KeywordIndex<Slots> index{};
    for (const Keyword& k : table) {
        const std::string_view text(k.text);
        uint32_t at = KeywordHash(text) & (Slots - 1);
        while (!index.slots[at].text.empty()) {
            index.duplicate |= index.slots[at].text == text;
            at = (at + 1) & (Slots - 1);
        }
        index.slots[at] = {text, k.value};
    }
    return index;
}
constexpr auto kKeywordIndex = BuildKeywordIndex<256>(kKeywords);
constexpr auto kVertexKeywordIndex = BuildKeywordIndex<128>(kVertexKeywords);
static_assert(!kKeywordIndex.duplicate && !kVertexKeywordIndex.duplicate);

// The keyword slot of `text`, or null.
template <size_t Slots>
const KeywordSlot* FindKeyword(const KeywordIndex<Slots>& index, const char* text) {
    const std::string_view name(text);
    for (uint32_t at = KeywordHash(name) & (Slots - 1);; at = (at + 1) & (Slots - 1)) {
        const KeywordSlot& k = index.slots[at];
        if (k.text.empty()) return nullptr;
        if (k.text == name) return &k;
    }
}

enum InstructionClass {
    kVectorOp,
    kScalarOp,
    kBinaryOp,
    kPowOp,
    kTernaryOp,
    kSwizzleOp,
    kSampleOp,
    kKillOp,
    kAddressLoadOp
};

InstructionClass ClassOf(int kind, int32_t opcode) {
    if (kind == kArbVertexProgramKind) {
        if (opcode <= kArbVpRsq) return kScalarOp;
        if (opcode <= kArbVpMov) return kVectorOp;
        if (opcode == kArbVpPow) return kPowOp;
        if (opcode <= kArbVpXpd) return kBinaryOp;
        if (opcode == kArbVpMad) return kTernaryOp;
        return opcode == kArbVpArl ? kAddressLoadOp : kSwizzleOp;
    }
    const int32_t base = opcode & ~1;
    if (base <= kArbFpMov) return kVectorOp;
    if (base <= kArbFpSin) return kScalarOp;
    if (base < kArbFpPow) return kBinaryOp;
    if (base == kArbFpPow) return kPowOp;
    if (base <= kArbFpMad) return kTernaryOp;
    if (base == kArbFpSwz) return kSwizzleOp;
    return base == kArbFpKil ? kKillOp : kSampleOp;
}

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

class ArbTextParser {
  public:
    ArbTextParser(GLContext* context, int kind)
        : context_(context),
          state_(&context->arbProgramState.compile),
          lexer_(&state_->lexer),
          table_(state_->symbolTable),
          actions_(state_, table_, kind,
                   kind == kArbVertexProgramKind ? int32_t{kArbVpMov} : int32_t{kArbFpMov}),
          kind_(kind) {}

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
    void ApplyVertexOption(const char* name);
    bool ParseRelativeIndex(ArbOperandPtr* out);
    void BuildTexture(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src, uint32_t unit,
                      int32_t target);

    GLContext* context_;
    ArbCompileState* state_;
    ArbLexer* lexer_;
    ArbSymbolTable* table_;
    ArbOperandActions actions_;
    int kind_;
    Token look_;
    bool held_ = false;
    int result_ = kAccepted;
};

const Token& ArbTextParser::Peek() {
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
        const KeywordSlot* k = kind_ == kArbVertexProgramKind
                                   ? FindKeyword(kVertexKeywordIndex, text)
                                   : FindKeyword(kKeywordIndex, text);
        if (k != nullptr) {
            look_.terminal = kKeyword;
            look_.value = k->value;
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

int ArbTextParser::Fail(int result) {
    if (result == kSyntaxError) ReportArbProgramError(state_, true, "syntax error");
    result_ = result;
    return result;
}

bool ArbTextParser::Expect(int32_t c) {
    if (!IsPunct(c)) {
        Fail(kSyntaxError);
        return false;
    }
    Take();
    return true;
}

// Takes the identifier ahead, keeping a copy of its text.
bool ArbTextParser::TakeName(Name* out) {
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

int32_t ArbTextParser::ParseSign() {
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

int ArbTextParser::Run() {
    while (IsKeyword(kOption)) {
        Take();
        Name name;
        if (!TakeName(&name)) return result_;
        if (IsPunct(kArbSemicolon)) {
            Take();
            if (kind_ == kArbVertexProgramKind) {
                ApplyVertexOption(name.get());
            } else {
                ApplyOption(name.get());
            }
        } else {
            ReportArbProgramError(state_, true, "missing semicolon");
        }
    }
    for (;;) {
        const Token& t = Peek();
        if (t.terminal == kKeyword && t.value == kEndWord) {
            Take();
            table_->CheckLimits(context_, kind_);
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

// Vertex programs know two options and ignore every other name.
void ArbTextParser::ApplyVertexOption(const char* name) {
    if (std::strcmp(name, "ARB_position_invariant") == 0) {
        table_->SetOptions(kArbPositionInvariantOption);
    } else if (std::strcmp(name, "QUELT_vertex_material") == 0) {
        table_->SetOptions(kArbVertexMaterialOption);
    }
}

void ArbTextParser::ApplyOption(const char* name) {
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
    } else if (std::strcmp(name, "ARB_fragment_coord_origin_upper_left") == 0 &&
               context_->extensionEnables[Ext("GL_ARB_fragment_coord_conventions")] != 0) {
        table_->SetOptions(kArbOriginUpperLeftOption);
    } else if (std::strcmp(name, "ARB_fragment_coord_pixel_center_integer") == 0 &&
               context_->extensionEnables[Ext("GL_ARB_fragment_coord_conventions")] != 0) {
        table_->SetOptions(kArbPixelCenterIntegerOption);
    } else {
        ReportArbProgramError(state_, false, "invalid option specified");
    }
}

bool ArbTextParser::ParseInstruction() {
    const int32_t opcode = look_.value;
    const InstructionClass cls = ClassOf(kind_, opcode);
    Take();
    ArbOperandPtr dst, src[3];
    if (cls == kKillOp) {
        const int32_t sign = ParseSign();
        if (!ParseSource(&src[0])) return false;
        if (src[0] != nullptr && sign < 0) src[0]->negate = true;
        actions_.BuildKill(opcode, std::move(src[0]));
        return true;
    }
    if (!ParseDestination(&dst) || !Expect(kArbComma)) return false;
    if (cls == kSwizzleOp) {
        if (!ParseSource(&src[0])) return false;
        int32_t selectors[4] = {};
        for (int32_t& s : selectors) {
            if (!Expect(kArbComma) || !ParseSwizzleComponent(&s)) return false;
        }
        actions_.BuildSwizzle(opcode, std::move(dst), std::move(src[0]), selectors);
        return true;
    }
    const int sources = cls == kBinaryOp || cls == kPowOp ? 2 : cls == kTernaryOp ? 3 : 1;
    for (int i = 0; i < sources; ++i) {
        if (i > 0 && !Expect(kArbComma)) return false;
        const int32_t sign = ParseSign();
        if (!ParseSource(&src[i])) return false;
        if (src[i] != nullptr && sign < 0) src[i]->negate = true;
    }
    if (cls == kSampleOp) {
        uint32_t unit = 0;
        int32_t target = -1;
        if (!Expect(kArbComma) || !ParseTextureUnit(&unit) || !Expect(kArbComma) ||
            !ParseTextureTarget(&target)) {
            return false;
        }
        BuildTexture(opcode, std::move(dst), std::move(src[0]), unit, target);
        return true;
    }
    if (cls == kAddressLoadOp) {
        actions_.BuildAddressLoad(opcode, std::move(dst), std::move(src[0]));
        return true;
    }
    if (cls == kScalarOp && src[0] != nullptr && !src[0]->scalar) {
        ReportArbProgramError(state_, false, "operand is not a scalar");
    }
    if (cls == kPowOp) {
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

bool ArbTextParser::ParseSwizzleComponent(int32_t* code) {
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
    const int32_t component = actions_.ComponentLetter(lexer_->TokenText());
    if (component < 0) {
        ReportArbProgramError(state_, false, "invalid swizzle component '%s'", lexer_->TokenText());
    } else {
        *code = sign * (kArbSelectX + component);
    }
    return true;
}

bool ArbTextParser::ParseTextureUnit(uint32_t* unit) {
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

bool ArbTextParser::ParseTextureTarget(int32_t* target) {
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

void ArbTextParser::BuildTexture(int32_t opcode, ArbOperandPtr dst, ArbOperandPtr src,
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

bool ArbTextParser::ParseOperandBase(ArbOperandPtr* out) {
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

bool ArbTextParser::ParseIndexRange(int32_t* first, int32_t* last) {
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

bool ArbTextParser::ParseSource(ArbOperandPtr* out) {
    return ParseOperand(out, false);
}

bool ArbTextParser::ParseDestination(ArbOperandPtr* out) {
    return ParseOperand(out, true);
}

// An operand base followed by index and member parts. A destination's
// "." name "[" index "]" is one indexed member.
bool ArbTextParser::ParseOperand(ArbOperandPtr* out, bool destination) {
    if (!ParseOperandBase(out)) return false;
    for (;;) {
        if (IsPunct(kArbLeftBracket)) {
            Take();
            if (!destination && kind_ == kArbVertexProgramKind && Peek().terminal == kIdent) {
                if (!ParseRelativeIndex(out)) return false;
                continue;
            }
            int32_t first = 0, last = 0;
            if (!ParseIndexRange(&first, &last)) return false;
            actions_.SelectArrayElements(out->get(), first, last);
            continue;
        }
        if (!IsPunct(kArbPeriod)) return true;
        Take();
        if (!destination || kind_ == kArbVertexProgramKind) {
            if (Peek().terminal != kIdent) return Fail(kSyntaxError) == kAccepted;
            Take();
            actions_.SelectMember(out->get(), lexer_->TokenText(), destination);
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

// register "." component, then an optional "+" or "-" offset, then "]".
bool ArbTextParser::ParseRelativeIndex(ArbOperandPtr* out) {
    Name address, component;
    if (!TakeName(&address) || !Expect(kArbPeriod) || !TakeName(&component)) return false;
    int32_t offset = 0;
    if (IsPunct(kArbPlus) || IsPunct(kArbMinus)) {
        const int32_t sign = IsPunct(kArbMinus) ? -1 : 1;
        Take();
        if (Peek().terminal != kInteger) return Fail(kSyntaxError) == kAccepted;
        offset = sign * look_.value;
        Take();
    }
    if (!IsPunct(kArbRightBracket)) return Fail(kSyntaxError) == kAccepted;
    const bool indexed = actions_.CheckRelativeIndex(address.get(), component.get(), offset);
    Take();
    actions_.SelectRelative(out, indexed ? address.get() : nullptr, offset);
    return true;
}

bool ArbTextParser::ParseSignedConstant(ArbOperandPtr* out) {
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

bool ArbTextParser::ParseNaming() {
    const int32_t word = look_.value;
    Take();
    if (word == kTemp || word == kAddress) {
        std::vector<Name> names;
        for (;;) {
            Name name;
            if (!TakeName(&name)) return false;
            names.push_back(std::move(name));
            if (!IsPunct(kArbComma)) break;
            Take();
        }
        for (const Name& name : names) actions_.DeclareRegister(name.get(), word == kAddress);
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

bool ArbTextParser::ParseParamArray(const char* name) {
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
    ArbTextParser parser(context, kArbFragmentProgramKind);
    return parser.Run();
}

int ParseArbVertexProgram(GLContext* context) {
    ArbTextParser parser(context, kArbVertexProgramKind);
    return parser.Run();
}
