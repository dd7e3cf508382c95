// The predefined names of ARB programs: which names resolve in which kind,
// the slots, indices and group bits their bindings carry, where the state
// paths lead, and programs that use them through the parsers.
#include "gl/arb/arb_predefined_bindings.h"

#include <cstring>
#include <string>
#include <vector>

#include "gl/arb/arb_compile.h"
#include "gl/arb/arb_program.h"
#include "gl/arb/arb_program_parser.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/arb/arb_symbols.h"
#include "tests/hw/hw_fixture.h"

namespace {

class ArbPredefinedTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    ArbCompileState& Compile() { return context_->arbProgramState.compile; }
    ArbSymbolTable& Table() { return *Compile().symbolTable; }

    // Walks a name the way program text selects it: a member by name, else
    // the default member; "[n]" the element n, else the default element.
    ArbSymbol* Resolve(const std::string& path, int kind) {
        size_t at = path.find_first_of(".[");
        ArbSymbol* s = Table().Find(path.substr(0, at).c_str(), kind);
        while (s != nullptr && at != std::string::npos) {
            if (path[at] == '.') {
                const size_t end = path.find_first_of(".[", at + 1);
                const std::string name = path.substr(at + 1, end - at - 1);
                at = end;
                ArbSymbol* found = nullptr;
                for (ArbSymbol* t = s; t != nullptr && found == nullptr;) {
                    if (t->Is(kArbGroupKind)) {
                        auto* g = static_cast<ArbSymbolGroup*>(t);
                        found = g->FindMember(name.c_str());
                        t = g->DefaultMember();
                    } else if (t->Is(kArbArrayKind)) {
                        t = static_cast<ArbSymbolArray*>(t)->DefaultElement();
                    } else {
                        break;
                    }
                }
                s = found;
            } else {
                const size_t end = path.find(']', at);
                const int64_t n = std::stoll(path.substr(at + 1, end - at - 1));
                at = end + 1 < path.size() ? end + 1 : std::string::npos;
                if (!s->Is(kArbArrayKind)) return nullptr;
                s = static_cast<ArbSymbolArray*>(s)->Element(n);
            }
        }
        return s;
    }
    // The leaf that a use of the name binds (default members and elements).
    static ArbSymbol* Leaf(ArbSymbol* s) {
        while (s != nullptr && (s->Is(kArbGroupKind) || s->Is(kArbArrayKind))) {
            s = s->Is(kArbGroupKind) ? static_cast<ArbSymbolGroup*>(s)->DefaultMember()
                                     : static_cast<ArbSymbolArray*>(s)->DefaultElement();
        }
        return s;
    }
    std::string Error(int kind, const std::string& body) {
        const bool vertex = kind == kArbVertexProgramKind;
        text_ = (vertex ? "!!ARBvp1.0\n" : "!!ARBfp1.0\n") + body;
        ClearArbProgramError(&Compile());
        EXPECT_EQ(Compile().lexer.Begin(text_.data(), static_cast<int32_t>(text_.size()),
                                        vertex ? "!!ARBvp1.0" : "!!ARBfp1.0"),
                  1);
        vertex ? ParseArbVertexProgram(context_) : ParseArbFragmentProgram(context_);
        Compile().lexer.End();
        Table().Reset();
        return Compile().errorString;
    }
    const void* Address(ArbSymbol* s) { return s->ValueAddress(context_); }
    std::string text_;
};

TEST_F(ArbPredefinedTest, ParameterBindingsReadTheirStateWithTheirGroupBit) {
    ArbStateVectors& v = Compile().vectors;
    struct Case {
        const char* name;
        const void* vector;
        uint32_t bit;
    };
    const TexGenCoord* texGen = context_->glState.textures.texGen[0];
    const Case cases[] = {
        {"state.material.ambient", v.material[0][0], 0x4},
        {"state.material.front.shininess", v.material[0][4], 0x4},
        {"state.material.back.emission", v.material[1][3], 0x4},
        {"state.lightmodel.ambient", v.lightModelAmbient, 0x10},
        {"state.lightmodel.scenecolor", v.sceneColor[0], 0x10},
        {"state.lightmodel.back.scenecolor", v.sceneColor[1], 0x10},
        {"state.fog.color", v.fogColor, 0x80},
        {"state.fog.params", v.fogParams, 0x100},
        {"state.point.size", v.pointSize, 0x100000},
        {"state.point.attenuation", v.pointAttenuation, 0x200000},
        {"state.depth.range", v.depthRange, 0x200},
        {"state.light[0].ambient", v.lights[0].ambient, 0x8},
        {"state.light[7].half", v.lights[7].half, 0x8},
        {"state.light[3].spot.direction", v.lights[3].spotDirection, 0x8},
        {"state.lightprod[2].diffuse", v.lightProducts[2][0][1], 0x20},
        {"state.lightprod[7].back.specular", v.lightProducts[7][1][2], 0x20},
        {"state.texgen.eye.s", texGen[0].eyePlane, 0x20000},
        {"state.texgen[0].object.q", texGen[3].objectPlane, 0x40000},
        {"state.texgen[5].eye.r", context_->glState.textures.texGen[5][2].eyePlane, 0x20000},
        {"state.texenv.color", v.texEnvColor[0], 0x40},
        {"state.clip[6].plane", v.clipPlanes[6], 0x80000},
        {"program.env[0]", v.vertexEnv[0], 0x1},
        {"program.env[95]", v.vertexEnv[95], 0x1},
    };
    for (const Case& c : cases) {
        ArbSymbol* s = Resolve(c.name, kArbVertexProgramKind);
        ASSERT_NE(s, nullptr) << c.name;
        ASSERT_TRUE(s->Is(kArbParamKind)) << c.name;
        EXPECT_EQ(static_cast<ArbParamBinding*>(s)->GroupBit(), c.bit) << c.name;
        EXPECT_EQ(Address(s), c.vector) << c.name;
    }
    ArbSymbol* fragmentEnv = Resolve("program.env[3]", kArbFragmentProgramKind);
    ASSERT_NE(fragmentEnv, nullptr);
    EXPECT_EQ(Address(fragmentEnv), v.fragmentEnv[3]);
}

TEST_F(ArbPredefinedTest, MatrixRowsFollowTheRecordPointer) {
    ArbStateVectors& v = Compile().vectors;
    struct Case {
        const char* name;
        ArbMatrixRecord* const* matrix;
        int form, row;
        uint32_t bit;
    };
    const Case cases[] = {
        {"state.matrix.modelview.row[0]", &v.modelview, 0, 0, 0x800},
        {"state.matrix.modelview.row[1]", &v.modelview, 0, 1, 0x800},
        {"state.matrix.modelview[0].inverse.row[3]", &v.modelview, 1, 3, 0x800},
        {"state.matrix.projection.transpose.row[2]", &v.projection, 2, 2, 0x1000},
        {"state.matrix.mvp.invtrans.row[0]", &v.mvp, 3, 0, 0x2000},
        {"state.matrix.texture.row[3]", &v.texture[0], 0, 3, 0x4000},
        {"state.matrix.texture[7].inverse.row[1]", &v.texture[7], 1, 1, 0x4000},
        {"state.matrix.program[4].transpose.row[0]", &v.program[4], 2, 0, 0x10000},
    };
    for (const Case& c : cases) {
        ArbSymbol* s = Leaf(Resolve(c.name, kArbFragmentProgramKind));
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->PathLength(), 2) << c.name;
        EXPECT_EQ(static_cast<ArbParamBinding*>(s)->GroupBit(), c.bit) << c.name;
        EXPECT_EQ(Address(s), &(*c.matrix)->forms[c.form].m[4 * c.row]) << c.name;
    }
    // A push moves the pointer; the same binding reads the new top.
    ArbSymbol* row2 = Resolve("state.matrix.projection.row[2]", kArbVertexProgramKind);
    ArbMatrixRecord pushed = {};
    ArbMatrixRecord* saved = v.projection;
    v.projection = &pushed;
    EXPECT_EQ(Address(row2), &pushed.forms[0].m[8]);
    v.projection = saved;
    // A matrix or one of its forms names four rows and no single one: the
    // rows have no default element.
    for (const char* whole : {"state.matrix.modelview", "state.matrix.mvp.invtrans",
                              "state.matrix.texture", "state.matrix.projection.transpose"}) {
        ArbSymbol* rows = Resolve(whole, kArbFragmentProgramKind);
        ASSERT_NE(rows, nullptr) << whole;
        EXPECT_EQ(Leaf(rows), nullptr) << whole;
    }
    // No modelview[1], and neither program nor light has a default element.
    EXPECT_EQ(Resolve("state.matrix.modelview[1]", 0), nullptr);
    EXPECT_EQ(Leaf(Resolve("state.matrix.program", 0)), nullptr);
    EXPECT_EQ(Leaf(Resolve("state.light", 0)), nullptr);
    EXPECT_EQ(Leaf(Resolve("state.clip", 0)), nullptr);
}

TEST_F(ArbPredefinedTest, LocalParametersFollowTheCurrentProgram) {
    ArbProgram** current = &context_->arbProgramState.programs[kArbCurrentSlot + 1];
    ArbSymbol* local = Resolve("program.local[5]", kArbFragmentProgramKind);
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(local->PathLength(), 3);
    EXPECT_EQ(static_cast<ArbParamBinding*>(local)->GroupBit(), 0x2u);
    EXPECT_EQ(Address(local), (*current)->localParameters[5]);
    ArbProgram* other = context_->arbProgramState.programs[kArbDefaultSlot + 0];
    ArbProgram* saved = *current;
    *current = other;
    EXPECT_EQ(Address(local), other->localParameters[5]);
    *current = saved;
    // Both arrays run to the kind's limits.
    for (int kind = 0; kind < 2; ++kind) {
        const uint32_t* limits = &context_->limits.arbProgramLimits[kind * kArbLimitWordsPerKind];
        auto* env = static_cast<ArbSymbolArray*>(Resolve("program.env", kind));
        auto* locals = static_cast<ArbSymbolArray*>(Resolve("program.local", kind));
        ASSERT_NE(env, nullptr);
        ASSERT_NE(locals, nullptr);
        EXPECT_EQ(env->Size(), limits[kArbEnvParameterLimitWord]);
        EXPECT_EQ(locals->Size(), limits[kArbLocalParameterLimitWord]);
        EXPECT_EQ(env->DefaultElement(), nullptr);
        EXPECT_EQ(locals->DefaultElement(), nullptr);
    }
}

TEST_F(ArbPredefinedTest, AttributeAndOutputIndices) {
    struct Case {
        int kind;
        const char* name;
        uint32_t symbolKind;
        int32_t index;
        int32_t slot;  // vertex-array slot of vertex inputs
    };
    const Case cases[] = {
        {0, "vertex.position", kArbAttribKind, 0, 16},
        {0, "vertex.normal", kArbAttribKind, 2, 17},
        {0, "vertex.color", kArbAttribKind, 3, 18},
        {0, "vertex.color.secondary", kArbAttribKind, 4, 19},
        {0, "vertex.fogcoord", kArbAttribKind, 5, 20},
        {0, "vertex.texcoord", kArbAttribKind, 8, 21},
        {0, "vertex.texcoord[7]", kArbAttribKind, 15, 28},
        {0, "vertex.attrib[0]", kArbAttribKind, 0, 0},
        {0, "vertex.attrib[15]", kArbAttribKind, 15, 15},
        {0, "vertex.material.ambient", kArbAttribKind, 17, 0},
        {0, "vertex.material.front.shininess", kArbAttribKind, 21, 4},
        {0, "vertex.material.back.ambient", kArbAttribKind, 22, 5},
        {0, "vertex.material.back.shininess", kArbAttribKind, 26, 9},
        {0, "result.position", kArbOutputKind, 19, -1},
        {0, "result.fogcoord", kArbOutputKind, 1, -1},
        {0, "result.pointsize", kArbOutputKind, 2, -1},
        {0, "result.color", kArbOutputKind, 3, -1},
        {0, "result.color.secondary", kArbOutputKind, 4, -1},
        {0, "result.color.back", kArbOutputKind, 5, -1},
        {0, "result.color.back.secondary", kArbOutputKind, 6, -1},
        {0, "result.texcoord", kArbOutputKind, 7, -1},
        {0, "result.texcoord[7]", kArbOutputKind, 14, -1},
        {1, "fragment.texcoord", kArbAttribKind, 0, -1},
        {1, "fragment.texcoord[7]", kArbAttribKind, 7, -1},
        {1, "fragment.fogcoord", kArbAttribKind, 8, -1},
        {1, "fragment.color", kArbAttribKind, 9, -1},
        {1, "fragment.color.secondary", kArbAttribKind, 10, -1},
        {1, "fragment.position", kArbAttribKind, 11, -1},
        {1, "result.color[0]", kArbOutputKind, 0, -1},
        {1, "result.color[7]", kArbOutputKind, 7, -1},
        {1, "result.depth", kArbOutputKind, 8, -1},
        {1, "result.sampleMask", kArbOutputKind, 9, -1},
        {1, "result.color", kArbOutputKind, 10, -1},
    };
    for (const Case& c : cases) {
        // "result.color[n]" of fragment programs is a member of its own.
        std::string name = c.name;
        ArbSymbol* s = nullptr;
        if (c.kind == 1 && name.rfind("result.color[", 0) == 0) {
            s = static_cast<ArbSymbolGroup*>(Table().Find("result", 1))
                    ->FindMember(name.substr(7).c_str());
        } else {
            s = Leaf(Resolve(name, c.kind));
        }
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_TRUE(s->Is(c.symbolKind)) << c.name;
        EXPECT_EQ(s->GetRegisterIndex(), c.index) << c.name;
        if (c.slot >= 0) {
            EXPECT_EQ(static_cast<ArbAttribBinding*>(s)->GetArraySlot(), c.slot) << c.name;
        }
    }
    // Each kind sees only its own roots; vertex.pointsize needs an OpenGL ES 1
    // context; texenv follows the fixed-function unit count.
    EXPECT_EQ(Table().Find("fragment", 0), nullptr);
    EXPECT_EQ(Table().Find("vertex", 1), nullptr);
    EXPECT_NE(Table().Find("state", 0), nullptr);
    EXPECT_NE(Table().Find("state", 1), nullptr);
    EXPECT_EQ(Resolve("vertex.pointsize", 0), nullptr);
    EXPECT_EQ(static_cast<ArbSymbolArray*>(Resolve("state.texenv", 0))->Size(),
              static_cast<size_t>(context_->glState.textures.fixedUnitCount));
    auto* generic = static_cast<ArbAttribBinding*>(Resolve("vertex.attrib[3]", 0));
    auto* material = static_cast<ArbAttribBinding*>(Resolve("vertex.material.diffuse", 0));
    auto* conventional = static_cast<ArbAttribBinding*>(Resolve("vertex.normal", 0));
    EXPECT_FALSE(generic->IsConventional());
    EXPECT_TRUE(material->IsMaterial());
    EXPECT_TRUE(conventional->IsConventional());
}

TEST_F(ArbPredefinedTest, ProgramsUsingPredefinedNamesCompile) {
    const struct {
        int kind;
        const char* body;
    } accepted[] = {
        {0, "ATTRIB p = vertex.attrib[0];\nOUTPUT o = result.position;\nMOV o, p;\nEND\n"},
        {0,
         "PARAM m[4] = { state.matrix.mvp };\nTEMP t;\nDP4 t.x, m[0], vertex.position;\n"
         "DP4 t.y, state.matrix.modelview.row[1], vertex.position;\n"
         "MOV result.position, t;\nMOV result.color, vertex.color;\n"
         "MOV result.texcoord[1], program.local[3];\nEND\n"},
        {0,
         "PARAM l = state.light[2].position;\nMOV result.color.back, l;\n"
         "MOV result.fogcoord.x, state.fog.params.x;\nEND\n"},
        {1,
         "TEMP t;\nMUL t, fragment.color, state.texenv[0].color;\n"
         "ADD result.color, t, program.env[7];\nMOV result.depth.z, fragment.position.z;\n"
         "END\n"},
    };
    for (const auto& a : accepted) EXPECT_EQ(Error(a.kind, a.body), "") << a.body;
    EXPECT_EQ(Error(1, "MOV result.color, state.matrix.program.row[0];\nEND\n") != "", true);
    EXPECT_NE(Error(0, "MOV result.position, fragment.position;\nEND\n"), "");
    EXPECT_NE(Error(1, "MOV result.color, vertex.position;\nEND\n"), "");
}

TEST(ArbFormatBoundedName, AlwaysEndsInNul) {
    char buffer[8];
    std::memset(buffer, 'x', sizeof(buffer));
    FormatBoundedName(buffer, sizeof(buffer), "texcoord[%d]", 12);
    EXPECT_STREQ(buffer, "texcoor");
    FormatBoundedName(buffer, sizeof(buffer), "row[%d]", 3);
    EXPECT_STREQ(buffer, "row[3]");
}

}  // namespace
