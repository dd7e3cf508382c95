// ARB vertex and fragment program text through the parsers and the compile
// entry: the accepted languages, every message with its line and position,
// the records the actions build, and what a failed compile leaves in the
// program.
#include "gl/arb/arb_program_parser.h"

#include <string>

#include "gl/arb/arb_compile.h"
#include "gl/arb/arb_instructions.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/arb/arb_symbols.h"
#include "gl/core/driver_lock.h"
#include "gl/core/object_kinds.h"
#include "tests/hw/hw_fixture.h"

namespace {

const std::string kHeader = "!!ARBfp1.0\n";

class ArbFragmentParserTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    ArbCompileState& Compile() { return context_->arbProgramState.compile; }
    ArbSymbolTable& Table() { return *Compile().symbolTable; }

    // Parses a body without committing; the caller inspects the table and
    // then calls Finish.
    int Parse(const std::string& body) {
        const bool vertex = kind_ == kArbVertexProgramKind;
        text_ = (vertex ? "!!ARBvp1.0\n" : kHeader) + body;
        ClearArbProgramError(&Compile());
        EXPECT_EQ(Compile().lexer.Begin(text_.data(), static_cast<int32_t>(text_.size()),
                                        vertex ? "!!ARBvp1.0" : "!!ARBfp1.0"),
                  1);
        return vertex ? ParseArbVertexProgram(context_) : ParseArbFragmentProgram(context_);
    }
    void Finish() {
        Compile().lexer.End();
        Table().Reset();
    }
    // The error string of a whole compile of a body ("" when it compiled).
    std::string Error(const std::string& body) {
        Parse(body);
        Finish();
        return Compile().errorString;
    }
    std::vector<const ArbInstruction*> Records() {
        std::vector<const ArbInstruction*> out;
        for (const auto& i : Table().Instructions()) out.push_back(i.get());
        return out;
    }
    std::string text_;
    int kind_ = kArbFragmentProgramKind;
};

class ArbVertexParserTest : public ArbFragmentParserTest {
  protected:
    void SetUp() override {
        ArbFragmentParserTest::SetUp();
        kind_ = kArbVertexProgramKind;
    }
};

std::string Message(int line, const std::string& message) {
    return "Error, line " + std::to_string(line) + ": " + message + ".\n";
}
std::string Near(int line, const std::string& message, const std::string& token) {
    return "Error, line " + std::to_string(line) + ": " + message + " near '" + token + "'.\n";
}

TEST_F(ArbFragmentParserTest, AcceptedProgramsReportNothing) {
    const char* const bodies[] = {
        "END",
        "OPTION ARB_fog_exp; OPTION ARB_fog_exp; END",
        "OPTION ARB_precision_hint_fastest; OPTION ARB_draw_buffers; OPTION ATI_draw_buffers; END",
        "TEMP r0; MOV r0.xz, 1; MOV r0.rb, 1; MOV r0.xyzw, 1; MOV r0.xgba, 1; MOV r0.w, 2; END",
        "TEMP r0, r1; MOV r1, 2; RCP r0, r1.y; RSQ r0.x, -r1.a; POW r0, r1.x, r1.g; END",
        "TEMP r0; MOV r0, 1; MOV r0, r0.wzyx; MOV r0, r0.rgba; MOV r0, r0.xgba; END",
        "PARAM a[] = { 1, -2.5, {1, 2} }; PARAM b[0] = { 3 }; PARAM c[2] = { a[0..1] }; END",
        "PARAM p = -3; PARAM q = {1, 2, 3, 4}; PARAM r = 0.5; ALIAS s = q; END",
        "TEMP r0; TEX r0, {0}, texture[2], 2D; TXP r0, r0, texture[2], 2D; TXB_SAT r0, r0,"
        " texture, CUBE; TEX r0, r0, texture[15], 1D; TEX r0, r0, texture[3], 3D; END",
        "TEMP r0; MOV r0, 1; KIL r0; KIL -r0.x; END",
        "TEMP r0; MOV r0, 1; CMP r0, r0, r0, r0; LRP_SAT r0, -r0, r0, {0.5}; MAD r0, r0, 2, 1;"
        " END",
        "END # comment\n# more",
        "END @ MOV r0, r1;",
    };
    for (const char* body : bodies) {
        EXPECT_EQ(Error(body), "") << body;
        EXPECT_EQ(Compile().errorPosition, -1) << body;
    }
}

// A name is a keyword only when it is exactly an entry of its kind's table:
// the first and last entries in byte order, words of the other kind only,
// other cases and prefixes are names.
TEST_F(ArbFragmentParserTest, KeywordsOfEachKind) {
    struct Case {
        int kind;
        const char* name;
        bool keyword;
    };
    const Case cases[] = {
        {kArbFragmentProgramKind, "ABS", true},     {kArbFragmentProgramKind, "XPD_SAT", true},
        {kArbFragmentProgramKind, "ALIAS", true},   {kArbFragmentProgramKind, "TXP", true},
        {kArbFragmentProgramKind, "ADDRESS", false}, {kArbFragmentProgramKind, "ARL", false},
        {kArbFragmentProgramKind, "KIL_SAT", false}, {kArbFragmentProgramKind, "abs", false},
        {kArbFragmentProgramKind, "AB", false},     {kArbFragmentProgramKind, "XPD_SATX", false},
        {kArbFragmentProgramKind, "A", false},      {kArbFragmentProgramKind, "ZZZ", false},
        {kArbVertexProgramKind, "ABS", true},       {kArbVertexProgramKind, "XPD", true},
        {kArbVertexProgramKind, "ADDRESS", true},   {kArbVertexProgramKind, "ARL", true},
        {kArbVertexProgramKind, "XPD_SAT", false},  {kArbVertexProgramKind, "TEX", false},
        {kArbVertexProgramKind, "ABS_SAT", false},  {kArbVertexProgramKind, "Temp", false},
    };
    for (const Case& c : cases) {
        kind_ = c.kind;
        // A keyword cannot name a temporary.
        const std::string body = std::string("TEMP ") + c.name + "; END";
        EXPECT_EQ(Error(body) == "", !c.keyword) << c.kind << " " << c.name << ": "
                                                 << Compile().errorString;
    }
}

TEST_F(ArbFragmentParserTest, MessagesOfTheParser) {
    struct Case {
        const char* body;
        std::string error;
    };
    const Case cases[] = {
        {"OPTION ARB_fog_exp; OPTION ARB_fog_linear; END",
         Message(2, "mutually exclusive options specified")},
        {"OPTION ARB_fog_exp2; OPTION ARB_fog_exp; END",
         Message(2, "mutually exclusive options specified")},
        {"OPTION ARB_precision_hint_nicest; OPTION ARB_precision_hint_nicest; END",
         Message(2, "same option specified twice")},
        {"OPTION ARB_precision_hint_nicest; OPTION ARB_precision_hint_fastest; END",
         Message(2, "mutually exclusive options specified")},
        {"OPTION ARB_whatever; END", Message(2, "invalid option specified")},
        {"OPTION ARB_fog_exp END", Near(2, "missing semicolon", "END")},
        {"TEMP r0; MOV r0, 1 END", Near(2, "missing semicolon", "END")},
        {"TEMP r0 MOV r0, 1; END", Near(2, "missing semicolon", "MOV")},
        {"TEMP r0; TEX r0, {0}, texture[16], 2D; END",
         Message(2, "invalid texture unit number '16'")},
        {"TEMP r0; TEX r0, {0}, texture[2], 2D; TEX r0, {0}, texture[2], 3D; END",
         Message(2, "image Bound to different texture targets")},
        {"TEMP r0; TEX r0, {0}, image[1], 2D; END", Message(2, "invalid texture image unit")},
        {"TEMP r0; TEX r0, {0}, texture[1], SHADOW2D; END", Message(2, "invalid texture target")},
        {"TEMP r0; TEX r0, {0}, texture[1], CUBEMAP; END", Message(2, "invalid texture target")},
        {"PARAM a[3] = { 1, 2 }; END", Message(2, "incorrect array length, 3 != 2")},
        {"PARAM c = {1, 2, 3, 4, 5}; END", Message(2, "too many components in constant vector")},
        {"TEMP r0, r1; MOV r1, 1; RCP r0, r1; END", Message(2, "operand is not a scalar")},
        {"TEMP r0, r1; MOV r1, 1; POW r0, r1, r1.x; END",
         Message(2, "first operand is not a scalar")},
        {"TEMP r0, r1; MOV r1, 1; POW r0, r1.x, r1; END",
         Message(2, "second operand is not a scalar")},
        {"TEMP r0; MOV r0.zx, 1; END", Message(2, "invalid destination register")},
        {"TEMP r0; MOV r0.xyzwx, 1; END", Message(2, "invalid destination register")},
        {"TEMP r0; MOV r0.xx, 1; END", Message(2, "invalid destination register")},
        {"TEMP r0; MOV r0.x.y, 1; END", Message(2, "invalid destination register")},
        {"TEMP r0; MOV r0, 1; MOV r0, r0.xyz; END", Message(2, "invalid source register")},
        {"TEMP r0; MOV r0, 1; MOV r0, r0.x.y; END", Message(2, "invalid source register")},
        {"TEMP r0; MOV r0, r9; END", Message(2, "unknown identifier 'r9'")},
        {"TEMP r0; TEMP r1, r0; END", Message(2, "redeclared identifier 'r0'")},
        {"TEMP r0; END MOV", Near(2, "syntax error", "MOV")},
        {"TEMP r0; MOV r0, 1", Near(2, "missing semicolon", "")},
        {"TEMP r0; MOV r0, 1;", Near(2, "syntax error", "")},
        {"MOV_SAT r0, 1; END", Message(2, "unknown identifier 'r0'")},
        {"TEMP r0; SWZ r0, {1}, 2, 0, 0, 0; END", Message(2, "invalid swizzle component '2'")},
        {"TEMP r0; SWZ r0, {1}, 0, 0, q, 0; END", Message(2, "invalid swizzle component 'q'")},
        {"TEMP r0; SWZ r0, {1}.x, 0, 0, 0, 0; END", Message(2, "cannot swizzle source register")},
        {"PARAM p = {1}; MOV p, 1; END", Message(2, "invalid destination register")},
        {"TEMP r0; MOV r0.color[3], 1; END", Message(2, "invalid destination register")},
        {"OPTION ARB_draw_buffers; TEMP r0; MOV r0.color[8], 1; END",
         Message(2, "invalid index used")},
        {"PARAM a[] = {1, 2, 3}; TEMP r0; MOV r0, a[2..1]; END",
         Message(2, "invalid indices, 2 > 1")},
        {"PARAM a[] = {1, 2, 3}; TEMP r0; MOV r0, a[0..1][0]; END",
         Message(2, "cannot take a subrange of a subrange")},
        {"PARAM a[] = {1, 2, 3}; TEMP r0; MOV r0, a[3]; END",
         Message(2, "invalid source register")},
        {"ALIAS b = zz; END", Message(2, "unknown identifier 'zz'")},
        {"TEMP r0; ALIAS r0 = r0; END", Message(2, "redeclared identifier 'r0'")},
        {"ATTRIB x = 1; END", Message(2, "invalid attrib binding")},
        {"TEMP r0; OUTPUT o = r0; END", Message(2, "invalid output binding")},
        {"TEMP r0; OUTPUT o = r0.x; END", Message(2, "cannot write mask result binding")},
        {"TEMP r0; PARAM p = r0; END", Message(2, "invalid param binding")},
        {"PARAM p = {1}.x; END", Message(2, "cannot swizzle param binding")},
        {"ATTRIB a = {1}.x; END", Message(2, "cannot swizzle attrib binding")},
        {"TEMP r0; PARAM p[] = {1, r0}; END", Message(2, "invalid param binding")},
        {"PARAM p = 1; PARAM p = 2; END", Message(2, "redeclared identifier 'p'")},
        {"PARAM p[] = {1}; PARAM p[] = {2}; END", Message(2, "redeclared identifier 'p'")},
        {"TEMP r0; MOV r0, 1,; END", Near(2, "missing semicolon", ",")},
        {"TEMP r0; MOV r0, 1; ,; END", Near(2, "syntax error", ",")},
        {"OPTION ARB_fog_exp; TEMP r0; OPTION ARB_fog_exp; END", Near(2, "syntax error", "OPTION")},
        {"", Near(2, "syntax error", "")},
    };
    for (const Case& c : cases) EXPECT_EQ(Error(c.body), c.error) << c.body;
}

TEST_F(ArbFragmentParserTest, PositionsAndLinesOfTheFirstError) {
    // The position is the offset just past the token the parser stood on.
    std::string body = "TEMP r0\nMOV r0, 1;\nEND";
    EXPECT_EQ(Error(body), Near(3, "missing semicolon", "MOV"));
    EXPECT_EQ(Compile().errorPosition, static_cast<int32_t>(text_.find("MOV") + 3));
    // Two errors: the first one's position and string stay.
    body = "TEMP r0;\nMOV r0, r8;\nMOV r0, r9;\nEND";
    EXPECT_EQ(Error(body), Message(3, "unknown identifier 'r8'"));
    EXPECT_EQ(Compile().errorPosition, static_cast<int32_t>(text_.find("r8") + 2));
    // A message too long for the string is not stored; the next one (the
    // unresolved source of the same instruction) is, while the position
    // stays that of the first.
    const std::string longName(600, 'n');
    body = "TEMP r0;\nMOV r0, " + longName + ";\nEND";
    EXPECT_EQ(Error(body), Message(3, "invalid source register"));
    EXPECT_EQ(Compile().errorPosition, static_cast<int32_t>(text_.find(longName) + 600));
    // Names are cut to 63 characters: the full name is then unknown.
    const std::string name64(64, 't');
    body = "TEMP " + name64 + ";\nMOV " + name64 + ", 1;\nEND";
    EXPECT_EQ(Error(body), Message(3, "unknown identifier '" + name64 + "'"));
    EXPECT_EQ(Error("TEMP " + name64 + ";\nMOV " + name64.substr(0, 63) + ", 1;\nEND"), "");
}

TEST_F(ArbFragmentParserTest, RecordsOfInstructions) {
    // Temporaries read before any write get an implicit MOV of (0, 0, 0, 1)
    // each, ahead of the instruction that reads them.
    ASSERT_EQ(Parse("TEMP r0, r1, r2; ADD_SAT r0, r1, -r2; END"), 0);
    std::vector<const ArbInstruction*> records = Records();
    ASSERT_EQ(records.size(), 3u);
    const char* const written[] = {"r1", "r2", "r0"};
    const uint32_t opcodes[] = {kArbFpMov, kArbFpMov, kArbFpAdd + 1};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i]->Opcode(), opcodes[i]);
        ASSERT_NE(records[i]->Destination(), nullptr);
        EXPECT_STREQ(records[i]->Destination()->binding->Name(), written[i]);
    }
    // The constant is read through its implicit binding, as every parameter
    // source is.
    for (int i = 0; i < 2; ++i) {
        const ArbSymbol* binding = records[i]->Source(0)->binding;
        ASSERT_TRUE(binding->Is(kArbAliasKind));
        const auto* zero = static_cast<const ArbConstant*>(
            static_cast<const ArbAlias*>(binding)->Last()->Target());
        ASSERT_TRUE(zero->Is(kArbConstantKind));
        EXPECT_EQ(zero->Value()[0], 0.0f);
        EXPECT_EQ(zero->Value()[3], 1.0f);
    }
    EXPECT_EQ(records[2]->SourceCount(), 2);
    EXPECT_FALSE(records[2]->Source(0)->negate);
    EXPECT_TRUE(records[2]->Source(1)->negate);
    Finish();

    // Every instruction class builds its record with its opcode.
    ASSERT_EQ(Parse("TEMP r0; MOV r0, 1; SWZ r0, r0, 0, 1, -x, w; TEX r0, r0, texture[3], "
                    "RECT; KIL -r0; DP4 r0.w, r0, {1, 2}; SCS r0.xy, r0.x; END"),
              0);
    records = Records();
    ASSERT_EQ(records.size(), 6u);
    const uint32_t classes[] = {kArbFpMov, kArbFpSwz, kArbFpTex, kArbFpKil, kArbFpDp4, kArbFpScs};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(records[i]->Opcode(), classes[i]) << i;
    const auto* swz = static_cast<const ArbSwizzleInstruction*>(records[1]);
    const int32_t codes[] = {0, 1, -2, 5};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(swz->Selectors()[i], codes[i]);
    const auto* tex = static_cast<const ArbTextureInstruction*>(records[2]);
    EXPECT_EQ(tex->Unit(), 3u);
    EXPECT_EQ(tex->Target(), kArbTargetRect);
    EXPECT_FALSE(tex->Shadow());
    EXPECT_EQ(records[3]->Destination(), nullptr);
    EXPECT_TRUE(records[3]->Source(0)->negate);
    const int32_t mask[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records[4]->Destination()->writeMask[i], mask[i]);
    EXPECT_TRUE(records[5]->Source(0)->scalar);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(records[5]->Source(0)->swizzle[i], 0);
    Finish();

    // Constants: a braced list fills (a, b, 0, 1); a bare number all four.
    ASSERT_EQ(Parse("TEMP r0; MOV r0, {2}; MOV r0, 2; MOV r0, {-1, 3}; END"), 0);
    records = Records();
    ASSERT_EQ(records.size(), 3u);
    const float expected[3][4] = {{2, 0, 0, 1}, {2, 2, 2, 2}, {-1, 3, 0, 1}};
    for (int i = 0; i < 3; ++i) {
        const ArbSymbol* s = ArbAliasTarget(records[i]->Source(0)->binding);
        ASSERT_TRUE(s->Is(kArbConstantKind));
        for (int c = 0; c < 4; ++c) {
            EXPECT_EQ(static_cast<const ArbConstant*>(s)->Value()[c], expected[i][c]);
        }
    }
    Finish();
}

TEST_F(ArbFragmentParserTest, ShadowTargetsNeedTheOption) {
    const bool shadowOffered = Error("OPTION ARB_fragment_program_shadow; END").empty();
    if (!shadowOffered) GTEST_SKIP() << "context without shadow fragment programs";
    ASSERT_EQ(Parse("OPTION ARB_fragment_program_shadow; TEMP r0; TEX r0, {0}, texture[1], "
                    "SHADOW2D; TEX r0, r0, texture[2], SHADOW1D; END"),
              0);
    EXPECT_EQ(Table().GetOptions(), kArbFragmentShadowOption);
    std::vector<const ArbInstruction*> records = Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(static_cast<const ArbTextureInstruction*>(records[0])->Target(), kArbTarget2D);
    EXPECT_TRUE(static_cast<const ArbTextureInstruction*>(records[0])->Shadow());
    EXPECT_EQ(static_cast<const ArbTextureInstruction*>(records[1])->Target(), kArbTarget1D);
    Finish();
    // The same unit with and without shadow comparison disagrees.
    EXPECT_EQ(Error("OPTION ARB_fragment_program_shadow; TEMP r0; TEX r0, {0}, texture[1], "
                    "SHADOW2D; TEX r0, r0, texture[1], 2D; END"),
              Message(2, "image Bound to different texture targets"));
}

TEST_F(ArbFragmentParserTest, CompileKeepsTheOldProgramOnFailure) {
    ArbProgram* program = CreateArbProgram(context_, 1, 7, GetArbProgramKind());
    ASSERT_NE(program, nullptr);
    const std::string good = kHeader + "TEMP r0; MOV r0, 1; END";
    ASSERT_TRUE(CompileArbProgram(context_, 1, 0x8875, static_cast<int32_t>(good.size()),
                                  good.c_str(), program));
    EXPECT_EQ(Compile().errorPosition, -1);
    EXPECT_EQ(program->valid, 1);
    ASSERT_NE(program->source, nullptr);
    EXPECT_EQ(std::string(program->source), good);
    EXPECT_EQ(program->sourceLength, good.size());
    EXPECT_EQ(program->instructions.size(), 1u);
    EXPECT_EQ(context_->arbProgramState.programs[kArbCurrentSlot + 1],
              context_->arbProgramState.programs[kArbDefaultSlot + 1]);

    const std::string bad = kHeader + "TEMP r0; MOV r0, r1; END";
    EXPECT_FALSE(CompileArbProgram(context_, 1, 0x8875, static_cast<int32_t>(bad.size()),
                                   bad.c_str(), program));
    EXPECT_STREQ(Compile().errorString, Message(2, "unknown identifier 'r1'").c_str());
    EXPECT_EQ(std::string(program->source), good);
    EXPECT_EQ(program->valid, 1);
    EXPECT_EQ(program->instructions.size(), 1u);

    // The header is checked within the length: the fragment header given
    // for a shorter length, or another header, is refused at position 0.
    EXPECT_FALSE(CompileArbProgram(context_, 1, 0x8875, 5, good.c_str(), program));
    EXPECT_STREQ(Compile().errorString, Message(1, "invalid program header").c_str());
    EXPECT_EQ(Compile().errorPosition, 0);
    const std::string vertex = "!!ARBvp1.0\nEND";
    EXPECT_FALSE(CompileArbProgram(context_, 1, 0x8875, static_cast<int32_t>(vertex.size()),
                                   vertex.c_str(), program));
    EXPECT_STREQ(Compile().errorString, Message(1, "invalid program header").c_str());

    // No text or no length compiles nothing and changes nothing.
    EXPECT_TRUE(CompileArbProgram(context_, 1, 0x8875, 0, good.c_str(), program));
    EXPECT_TRUE(CompileArbProgram(context_, 1, 0x8875, -4, good.c_str(), program));
    EXPECT_TRUE(CompileArbProgram(context_, 1, 0x8875, 12, nullptr, program));
    EXPECT_STREQ(Compile().errorString, Message(1, "invalid program header").c_str());
    EXPECT_EQ(std::string(program->source), good);
    // Only the first `length` characters are the source.
    const std::string padded = good + "garbage";
    ASSERT_TRUE(CompileArbProgram(context_, 1, 0x8875, static_cast<int32_t>(good.size()),
                                  padded.c_str(), program));
    EXPECT_EQ(std::string(program->source), good);
    DriverLockGuard lock;
    FreeArbProgram(context_, program);
}

TEST_F(ArbVertexParserTest, AcceptedPrograms) {
    const char* const bodies[] = {
        "END",
        "OPTION ARB_unknown_thing; OPTION QUELT_vertex_material; END",
        "TEMP r0, r1; MOV r1, 1; EXP r0, r1.x; LOG r0.xw, -r1.w; POW r0, r1.x, r1.y;"
        " MAD r0, r1, r1, {1, 2}; DST r0, r1, r1; SWZ r0, r1, 0, -1, x, -w; END",
        "ADDRESS a0; PARAM p[] = {1, 2, 3}; TEMP r0; ARL a0.x, p[1].x; MOV r0, p[a0.x];"
        " MOV r0, p[a0.x + 63]; MOV r0, p[a0.x - 64]; MOV r0.xyw, p[a0.x+1].wzyx; END",
        "TEMP r0; MOV r0.xz, 1; MOV r0.w, 2; END @ MOV",
    };
    for (const char* body : bodies) {
        EXPECT_EQ(Error(body), "") << body;
        EXPECT_EQ(Compile().errorPosition, -1) << body;
    }
}

TEST_F(ArbVertexParserTest, MessagesOfTheParser) {
    struct Case {
        const char* body;
        std::string error;
    };
    const Case cases[] = {
        {"OPTION ARB_position_invariant END", Near(2, "missing semicolon", "END")},
        {"TEMP r0, r1; MOV r1, 1; RCP r0, r1; END", Message(2, "operand is not a scalar")},
        {"TEMP r0, r1; MOV r1, 1; POW r0, r1, r1.x; END",
         Message(2, "first operand is not a scalar")},
        {"TEMP r0, r1; MOV r1, 1; POW r0, r1.x, r1; END",
         Message(2, "second operand is not a scalar")},
        {"ADDRESS a0; ARL a0, 1; END", Message(2, "invalid address register writemask")},
        {"ADDRESS a0; ARL a0.xy, 1; END", Message(2, "invalid address register writemask")},
        {"TEMP r0; ARL r0.x, 1; END", Message(2, "invalid address register")},
        {"ADDRESS a0; PARAM p[] = {1, 2}; TEMP r0; MOV r0, p[a0.y]; END",
         Message(2, "invalid address component 'y'")},
        {"ADDRESS a0; PARAM p[] = {1, 2}; TEMP r0; MOV r0, p[a0.x + 64]; END",
         Message(2, "offset '64' is out of range")},
        {"ADDRESS a0; PARAM p[] = {1, 2}; TEMP r0; MOV r0, p[a0.x - 65]; END",
         Message(2, "offset '-65' is out of range")},
        {"PARAM p[] = {1, 2}; TEMP r0; MOV r0, p[r0.x]; END",
         Message(2, "'r0' is not a valid address register")},
        {"PARAM p[] = {1, 2}; TEMP r0; MOV r0, p[b.x]; END", Message(2, "unknown identifier 'b'")},
        {"ADDRESS a0; TEMP r0; MOV r0, r0[a0.x]; END", Message(2, "invalid source register")},
        // An index past a predefined array does not fall back to its default
        // element.
        {"TEMP r0; MOV r0, state.matrix.modelview[1]; END", Message(2, "invalid source register")},
        {"TEMP r0; MOV r0, state.matrix.modelview[1].row[0]; END",
         Message(2, "invalid source register")},
        {"TEMP r0; MOV r0, vertex.texcoord[8]; END", Message(2, "invalid source register")},
        {"ADDRESS a0; ADDRESS a0; END", Message(2, "redeclared identifier 'a0'")},
        {"PARAM a[3] = { 1, 2 }; END", Message(2, "incorrect array length, 3 != 2")},
        {"PARAM c = {1, 2, 3, 4, 5}; END", Message(2, "too many components in constant vector")},
        {"TEMP r0; SWZ r0, {1}, 0, 1, 2, x; END", Message(2, "invalid swizzle component '2'")},
        {"TEMP r0; SWZ r0, {1}, r, 0, 0, 0; END", Message(2, "invalid swizzle component 'r'")},
        {"TEMP r0; SWZ r0, {1}.x, 0, 0, 0, 0; END", Message(2, "cannot swizzle source register")},
        {"TEMP r0; MOV r0, 1; MOV r0, r0.rgba; END", Message(2, "invalid source register")},
        {"TEMP r0; MOV r0, 1; MOV r0, r0.xyz; END", Message(2, "invalid source register")},
        {"TEMP r0; MOV r0.r, 1; END", Message(2, "invalid destination register")},
        {"TEMP r0; MOV r0.zx, 1; END", Message(2, "invalid destination register")},
        {"TEMP r0; MOV r0, 1", Near(2, "missing semicolon", "")},
        {"TEMP r0; END MOV", Near(2, "syntax error", "MOV")},
        {"TEMP r0; MOV_SAT r0, 1; END", Near(2, "syntax error", "MOV_SAT")},
        {"TEMP r0; TEX r0, r0, texture[0], 2D; END", Near(2, "syntax error", "TEX")},
        {"PARAM a[] = {1, 2, 3}; TEMP r0; MOV r0, a[3]; END",
         Message(2, "invalid source register")},
        {"PARAM a[] = {1, 2, 3}; TEMP r0; MOV r0, a[2..1]; END",
         Message(2, "invalid indices, 2 > 1")},
        {"TEMP r0; TEMP r0; END", Message(2, "redeclared identifier 'r0'")},
    };
    for (const Case& c : cases) EXPECT_EQ(Error(c.body), c.error) << c.body;
}

TEST_F(ArbVertexParserTest, OptionsRecordsAndRelativeAccess) {
    ASSERT_EQ(Parse("OPTION ARB_position_invariant; OPTION QUELT_vertex_material; END"), 0);
    EXPECT_EQ(Table().GetOptions(), kArbPositionInvariantOption | kArbVertexMaterialOption);
    Finish();
    Parse("OPTION ARB_position_invariant END");
    EXPECT_EQ(Table().GetOptions(), 0u);
    Finish();
    // An instruction without ";" before END is still added.
    Parse("TEMP r0; MOV r0, 1 END");
    EXPECT_EQ(Records().size(), 1u);
    Finish();

    ASSERT_EQ(Parse("ADDRESS a0; PARAM p[] = {1, 2}; TEMP r0; ARL a0.x, {1}.x;"
                    " MAD r0, p[a0.x - 2], r0, 3; END"),
              0);
    const std::vector<const ArbInstruction*> records = Records();
    ASSERT_EQ(records.size(), 3u);  // ARL, the implicit MOV of r0, MAD
    EXPECT_EQ(records[0]->Opcode(), static_cast<uint32_t>(kArbVpArl));
    EXPECT_TRUE(records[0]->Destination()->binding->Is(kArbAddressKind));
    EXPECT_EQ(records[1]->Opcode(), static_cast<uint32_t>(kArbVpMov));
    EXPECT_EQ(records[2]->Opcode(), static_cast<uint32_t>(kArbVpMad));
    const ArbSymbol* relative = records[2]->Source(0)->binding;
    ASSERT_TRUE(relative->Is(kArbRelativeKind));
    EXPECT_EQ(static_cast<const ArbRelativeParam*>(relative)->Offset(), -2);
    EXPECT_STREQ(static_cast<const ArbRelativeParam*>(relative)->AddressRegister()->Name(), "a0");
    Finish();
}

TEST_F(ArbVertexParserTest, CompileOfVertexText) {
    ArbProgram* program = CreateArbProgram(context_, 0, 9, GetArbProgramKind());
    ASSERT_NE(program, nullptr);
    // The header alone: a syntax error at the end of the text, on line 1.
    const std::string header = "!!ARBvp1.0";
    EXPECT_FALSE(CompileArbProgram(context_, 0, 0x8875, static_cast<int32_t>(header.size()),
                                   header.c_str(), program));
    EXPECT_STREQ(Compile().errorString, Near(1, "syntax error", "").c_str());
    const std::string fragment = "!!ARBfp1.0\nEND";
    EXPECT_FALSE(CompileArbProgram(context_, 0, 0x8875, static_cast<int32_t>(fragment.size()),
                                   fragment.c_str(), program));
    EXPECT_STREQ(Compile().errorString, Message(1, "invalid program header").c_str());
    EXPECT_EQ(Compile().errorPosition, 0);
    const std::string good =
        "!!ARBvp1.0\nADDRESS a0;\nTEMP r0;\nPARAM p[] = {1, {2, 3}, -4};\nPARAM q[] = {p[0..1]};\n"
        "ARL a0.x, p[2].x;\nMOV r0, p[a0.x + 1];\nADD r0, q[1], r0;\nSWZ r0, r0, 1, 0, -x, "
        "w;\nEND\n";
    EXPECT_TRUE(CompileArbProgram(context_, 0, 0x8875, static_cast<int32_t>(good.size()),
                                  good.c_str(), program));
    EXPECT_EQ(program->valid, 1);
    EXPECT_EQ(std::string(program->source), good);
    EXPECT_EQ(program->instructions.size(), 4u);
    DriverLockGuard lock;
    FreeArbProgram(context_, program);
}

}  // namespace
