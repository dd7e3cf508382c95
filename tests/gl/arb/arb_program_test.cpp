// ARB program objects on a real context: default programs, creation, the
// commit of a parse into a program and its instruction words.
#include "gl/arb/arb_program.h"

#include <cmath>
#include <string>
#include <vector>

#include "gl/arb/arb_compile.h"
#include "gl/arb/arb_parameters.h"
#include "gl/arb/arb_state_vectors.h"
#include "gl/arb/arb_symbol_table.h"
#include "gl/core/object_kinds.h"
#include "gl/state/matrix_entry_points.h"
#include "gl/state/raster_state.h"
#include "gl/state/state_entry.h"
#include "tests/hw/hw_fixture.h"

namespace {

class ArbProgramTest : public HwTest {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Open(kFamilies[0])); }
    ArbProgramState& State() { return context_->arbProgramState; }
    ArbSymbolTable& Table() { return *State().compile.symbolTable; }
};

TEST_F(ArbProgramTest, DefaultProgramsFillTheirSlots) {
    for (uint32_t kind = 0; kind < 2; ++kind) {
        ArbProgram* program = State().programs[kArbDefaultSlot + kind];
        ASSERT_NE(program, nullptr);
        EXPECT_EQ(State().programs[kArbCurrentSlot + kind], program);
        EXPECT_EQ(State().programs[kArbBoundSlot + kind], program);
        EXPECT_EQ(program->kind, kind);
        EXPECT_EQ(program->name, 0u);
        EXPECT_EQ(program->references, 1u);
        EXPECT_EQ(program->format, 0x8875u);
        EXPECT_EQ(program->descriptor, GetArbProgramKind());
        EXPECT_NE(program->translator, nullptr);
        EXPECT_EQ(program->valid, 0);
        EXPECT_EQ(program->instructionWords, nullptr);
        ASSERT_EQ(program->localParameterCount, 256u);
        for (uint32_t i = 0; i < 256; ++i) {
            for (int c = 0; c < 4; ++c) ASSERT_EQ(program->localParameters[i][c], 0.0f);
        }
    }
    EXPECT_EQ(static_cast<ArbFragmentProgram*>(State().programs[1])->fogMode, 1);
    EXPECT_EQ(State().compile.errorPosition, -1);
    EXPECT_STREQ(State().compile.errorString, "");
    EXPECT_EQ(State().creationKind, 0u);
}

TEST_F(ArbProgramTest, TwoContextsHaveTheirOwnDefaultPrograms) {
    GLContext* other = nullptr;
    {
        DriverLockGuard lock;
        other = CreateGLContext({nullptr, screen_->helper}, &format_, nullptr);
    }
    ASSERT_NE(other, nullptr);
    EXPECT_NE(other->arbProgramState.programs[0], State().programs[0]);
    EXPECT_NE(other->arbProgramState.programs[1], State().programs[1]);
    EXPECT_NE(other->arbProgramState.compile.symbolTable, State().compile.symbolTable);
    DriverLockGuard lock;
    DestroyGLContext(other);
}

TEST_F(ArbProgramTest, CreationThroughTheKindAndUnknownKinds) {
    EXPECT_EQ(CreateArbProgram(context_, 2, 5, GetArbProgramKind()), nullptr);
    EXPECT_EQ(context_->pendingError, static_cast<GLenum>(GL_NO_ERROR));
    State().creationKind = 1;
    auto* program = static_cast<ArbProgram*>(GetArbProgramKind()->Create(context_, 7));
    State().creationKind = 0;
    ASSERT_NE(program, nullptr);
    EXPECT_EQ(program->kind, 1u);
    EXPECT_EQ(program->name, 7u);
    // A program never compiled: resetting changes nothing but the counts.
    program->ResetCompiledState();
    EXPECT_EQ(program->instructionCount, 0u);
    EXPECT_EQ(program->localParameterCount, 256u);
    GetArbProgramKind()->Destroy(context_, program);
}

ArbOperandPtr Operand(ArbSymbol* binding) {
    auto op = std::make_unique<ArbOperand>();
    op->binding = binding;
    return op;
}

TEST_F(ArbProgramTest, CommitNumbersBindingsAndWritesTheWords) {
    ArbSymbolTable& table = Table();
    // Predefined bindings, owned by the test.
    ArbAttribBinding attrib0("attrib", ArbAttribBinding::kGeneric, 0);
    attrib0.SetRegisterIndex(0);
    ArbOutputBinding position("position");
    position.SetRegisterIndex(0);
    ArbParamBinding scales("scales", 0x10);
    const size_t offset = reinterpret_cast<const char*>(context_->limits.colorScales) -
                          reinterpret_cast<const char*>(context_);
    scales.AppendStateOffset(0, offset);
    ArbParamBinding local0("local0", 0x20), local1("local1", 0x40);

    // Declarations as a parser leaves them: a relatively addressed array of
    // two parameters, a PARAM alias, an alias of it, a temporary, the
    // attribute and the output.
    auto* array = new ArbSymbolArray("arr");
    array->MarkRelativelyAddressed();
    auto* e0 = new ArbAlias("", &local0);
    auto* e1 = new ArbAlias("", &local1);
    array->Append(e0);
    array->Append(e1);
    table.AddSymbol(e0);
    table.AddSymbol(e1);
    table.AddSymbol(array);
    auto* p = static_cast<ArbAlias*>(table.AddSymbol(new ArbAlias("p", &scales)));
    auto* q = table.AddSymbol(new ArbAlias("q", p));
    auto* t0 = table.AddSymbol(new ArbTemporary("t0"));
    auto* t1 = table.AddSymbol(new ArbTemporary("t1"));
    auto* in = table.AddSymbol(new ArbAlias("in", &attrib0));
    auto* out = table.AddSymbol(new ArbAlias("out", &position));
    table.AppendInstruction(new ArbBinaryInstruction(2, Operand(t1), Operand(q), Operand(in)));
    table.AppendInstruction(new ArbVectorInstruction(1, Operand(out), Operand(t1)));
    table.NoteAttribRead(*Operand(in));
    const uint32_t words = table.tokenWordCount;
    EXPECT_EQ(words, 2u + 4 + 3);

    State().creationKind = 0;
    ArbProgram* program = CreateArbProgram(context_, 0, 3, GetArbProgramKind());
    ASSERT_NE(program, nullptr);
    const uint64_t references = table.references;
    table.CommitToProgram(context_, program);
    table.Reset();
    EXPECT_EQ(table.references, references + 1);
    EXPECT_EQ(program->table, &table);
    EXPECT_EQ(e0->GetRegisterIndex(), 0);
    EXPECT_EQ(e1->GetRegisterIndex(), 1);
    EXPECT_EQ(p->GetRegisterIndex(), 2);
    EXPECT_EQ(program->parameterCount, 3u);
    EXPECT_EQ(program->parameters.size(), 3u);
    EXPECT_EQ(t0->GetRegisterIndex(), 0);
    EXPECT_EQ(t1->GetRegisterIndex(), 1);
    EXPECT_EQ(program->temporaryCount, 2u);
    EXPECT_EQ(program->attributeCount, 1u);
    EXPECT_EQ(program->outputCount, 1u);
    EXPECT_EQ(program->instructionCount, 2u);
    // Only vertex.attrib[0] is read: slot 0 brings the position slot.
    auto* vp = static_cast<ArbVertexProgram*>(program);
    EXPECT_EQ(vp->attributeMask, 1u | 1u << 16);
    EXPECT_EQ(table.parameterCount + table.temporaryCount + table.instructionCount, 0u);

    ASSERT_EQ(FinishVertexProgram(context_, words, program), 0);
    ASSERT_EQ(program->instructionWordCount, words);
    const uint32_t* w = program->instructionWords;
    EXPECT_EQ(w[0], 0xFFFF0000u);
    EXPECT_EQ(w[1], 4u | 2u << 8 | 2u << 16);
    EXPECT_EQ(w[2], 0xFu << 16 | 2u << 10 | 1u);  // t1
    EXPECT_EQ(w[3] & 0xFFFF, 3u << 10 | 2u);      // q: the parameter of p
    EXPECT_EQ(w[4] & 0xFFFF, 4u << 10 | 0u);      // the attribute
    EXPECT_EQ(w[6], 0xFu << 16 | 1u << 10 | 0u);  // the output
    EXPECT_EQ(w[words - 1], 0x0000FFFFu);
    // The parameters' values, read through their bindings, and their masks.
    ASSERT_NE(program->stateValues, nullptr);
    for (int c = 0; c < 4; ++c) {
        EXPECT_EQ(program->stateValues[2].value[c], context_->limits.colorScales[c]);
    }
    EXPECT_EQ(program->stateValues[2].groupMask, 0x10u);
    EXPECT_EQ(program->stateValues[0].groupMask, 0x20u);
    EXPECT_EQ(program->stateValues[1].changed, 1);
    EXPECT_EQ(program->stateGroupMask, 0x70u);
    DestroyArbProgram(context_, program);
    EXPECT_EQ(table.references, references);
}

TEST_F(ArbProgramTest, FragmentCommitGivesRectangleSlotsInUnitOrder) {
    ArbSymbolTable& table = Table();
    table.RecordTextureTarget(5, kArbTargetRect, false);
    table.RecordTextureTarget(1, kArbTargetRect, true);
    table.RecordTextureTarget(3, kArbTarget2D, false);
    table.SetOptions(0x2);  // exp fog
    ArbProgram* program = CreateArbProgram(context_, 1, 4, GetArbProgramKind());
    ASSERT_NE(program, nullptr);
    table.CommitToProgram(context_, program);
    const uint32_t words = table.tokenWordCount;
    table.Reset();
    auto* fp = static_cast<ArbFragmentProgram*>(program);
    EXPECT_EQ(fp->textureUnits[1].rectangleSlot, 0);
    EXPECT_EQ(fp->textureUnits[5].rectangleSlot, 1);
    EXPECT_EQ(fp->textureUnits[3].rectangleSlot, -1);
    EXPECT_EQ(fp->textureUnits[1].shadow, 1);
    EXPECT_EQ(fp->rectangleSlotCount, 2u);
    ASSERT_EQ(DeviceCompileArbFragmentProgram(context_, words, program), 0);
    // An empty program: the header and the terminator.
    ASSERT_EQ(program->instructionWordCount, 2u);
    EXPECT_EQ(program->instructionWords[0], 0xFFFF0000u);
    EXPECT_EQ(program->instructionWords[1], 0x0000FFFFu);
    EXPECT_NE(program->stateValues, nullptr);  // two rectangle parameters
    EXPECT_EQ(fp->fogEnabled, 1);
    EXPECT_EQ(fp->fogMode, 1);
    DestroyArbProgram(context_, program);
    EXPECT_EQ(DeviceCompileArbFragmentProgram(context_, 2, nullptr), 8);
}

}  // namespace

namespace {

class ArbLimitsTest : public ArbProgramTest {
  protected:
    // Checks the table's counters against the kind's limits; the message.
    std::string Check(int kind) {
        ArbCompileState& errors = State().compile;
        ClearArbProgramError(&errors);
        Table().CheckLimits(context_, kind);
        const std::string message = errors.errorString;
        Table().Reset();
        return message;
    }
    void Instructions(uint32_t n) {
        ArbTemporary* t = static_cast<ArbTemporary*>(Table().AddSymbol(new ArbTemporary("t")));
        for (uint32_t i = 0; i < n; ++i) {
            Table().AppendInstruction(new ArbVectorInstruction(1, Operand(t), Operand(t)));
        }
    }
};

TEST_F(ArbLimitsTest, EachLimitWithItsMessage) {
    Instructions(1024);
    EXPECT_EQ(Check(kArbVertexProgramKind), "");
    Instructions(1025);
    EXPECT_EQ(Check(kArbVertexProgramKind),
              "Error, line 1: instruction limit exceeded (max = 1024, used = 1025).\n");
    Instructions(1447);
    EXPECT_EQ(Check(kArbFragmentProgramKind), "");

    Instructions(1020);
    Table().SetOptions(kArbPositionInvariantOption);
    EXPECT_EQ(Check(kArbVertexProgramKind), "");
    Instructions(1021);
    Table().SetOptions(kArbPositionInvariantOption);
    EXPECT_EQ(Check(kArbVertexProgramKind),
              "Error, line 1: instruction limit exceeded with position invariant option.\n");
    Table().SetOptions(kArbPositionInvariantOption);
    Table().outputWidths[kArbPositionOutput] = 4;
    EXPECT_EQ(Check(kArbVertexProgramKind),
              "Error, line 1: position invariant specified and result position written to.\n");

    ArbAttribBinding attrib("a", ArbAttribBinding::kGeneric, 0);
    for (int i = 0; i < 14; ++i) Table().AddSymbol(new ArbAlias("", &attrib));
    EXPECT_EQ(Check(kArbFragmentProgramKind),
              "Error, line 1: attrib binding limit exceeded (max = 13, used = 14).\n");
    for (int i = 0; i < 16; ++i) Table().AddSymbol(new ArbAlias("", &attrib));
    EXPECT_EQ(Check(kArbVertexProgramKind), "");

    Table().AddSymbol(new ArbAddressRegister("a0"));
    Table().AddSymbol(new ArbAddressRegister("a1"));
    EXPECT_EQ(Check(kArbVertexProgramKind),
              "Error, line 1: address register binding limit exceeded (max = 1, used = 2).\n");
    Table().AddSymbol(new ArbAddressRegister("a0"));
    Table().AddSymbol(new ArbAddressRegister("a1"));
    EXPECT_EQ(Check(kArbFragmentProgramKind), "");  // vertex programs only

    for (int i = 0; i < 32; ++i) Table().AddSymbol(new ArbTemporary("t"));
    EXPECT_EQ(Check(kArbVertexProgramKind),
              "Error, line 1: temporaries binding limit exceeded (max = 31, used = 32).\n");
    for (int i = 0; i < 256; ++i) Table().AddSymbol(new ArbTemporary("t"));
    EXPECT_EQ(Check(kArbFragmentProgramKind), "");
    EXPECT_EQ(Check(2), "");
}

TEST_F(ArbLimitsTest, InlineConstantsDoNotCountAsParameters) {
    for (int i = 0; i < 600; ++i) Table().FindOrAddConstant(float(i), 0, 0, 0);
    EXPECT_EQ(Check(kArbVertexProgramKind), "");
    for (int i = 0; i < 513; ++i) Table().AddConstant(float(i), 0, 0, 0);
    EXPECT_EQ(Check(kArbVertexProgramKind),
              "Error, line 1: parameter binding limit exceeded (max = 512, used = 513).\n");
    // A binding used twice and found again takes one parameter.
    ArbParamBinding state("s");
    state.AppendStateOffset(0, 16);
    for (int i = 0; i < 513; ++i) {
        if (Table().FindEqualBinding(&state) == nullptr)
            Table().AddSymbol(new ArbAlias("", &state));
    }
    EXPECT_EQ(Table().parameterCount, 1u);
    Table().Reset();
    // With several limits exceeded the earliest test's message is kept.
    ArbAttribBinding attrib("a", ArbAttribBinding::kGeneric, 0);
    for (int i = 0; i < 17; ++i) Table().AddSymbol(new ArbAlias("", &attrib));
    Instructions(1025);
    EXPECT_EQ(Check(kArbVertexProgramKind),
              "Error, line 1: attrib binding limit exceeded (max = 16, used = 17).\n");
}

}  // namespace

namespace {

TEST_F(ArbProgramTest, ParameterStoresRaiseTheirKindsGroupBitOnChange) {
    ContextGLState& gl = context_->glState;
    const float nan = std::nanf("");
    struct Step {
        uint32_t kind;
        bool local;
        float x;
        bool marks;
    } steps[] = {
        {0, false, 1.0f, true}, {0, false, 1.0f, false}, {0, false, -0.0f, true},
        {0, false, 0.0f, true}, {0, false, nan, true},   {0, false, nan, true},
        {1, true, 2.0f, true},  {1, true, 2.0f, false},  {1, false, 0.0f, false},
    };
    for (const Step& s : steps) {
        gl.fixedVertexParamDirty = gl.fixedFragmentParamDirty = 0;
        context_->stateWord = 0;
        if (s.local) {
            SetProgramLocalParameter(context_, State().programs[kArbBoundSlot + s.kind], s.kind, 4,
                                     s.x, 0, 0, 0);
        } else {
            SetProgramEnvParameter(context_, s.kind, 4, s.x, 0, 0, 0);
        }
        const uint32_t bit = s.local ? kArbLocalParameterGroup : kArbEnvParameterGroup;
        const uint32_t own = s.kind == 0 ? gl.fixedVertexParamDirty : gl.fixedFragmentParamDirty;
        const uint32_t other = s.kind == 0 ? gl.fixedFragmentParamDirty : gl.fixedVertexParamDirty;
        EXPECT_EQ(own, s.marks ? bit : 0u) << s.kind << " " << s.x;
        EXPECT_EQ(other, 0u);
        const uint64_t flag = s.kind == 0 ? kVertexParamsChanged : kFragmentParamsChanged;
        EXPECT_EQ((context_->stateWord & flag) != 0, s.marks);
    }
    EXPECT_TRUE(std::isnan(ArbEnvParameters(context_, 0)[4][0]));
}

}  // namespace

namespace {

// State bindings read the GL state at compile and again at refresh when
// their group was raised by the state setters.
TEST_F(ArbProgramTest, StateBindingsFollowTheGlState) {
    const GLfloat fog[4] = {0.25f, 0.5f, 0.75f, 1.0f};
    gl::glFogfv(GL_FOG_COLOR, fog);
    gl::glMatrixMode(GL_MODELVIEW);
    gl::glTranslatef(2, 3, 4);
    gl::glMatrixMode(GL_PROJECTION);
    gl::glScalef(5, 6, 7);
    const std::string text =
        "!!ARBvp1.0\nPARAM f = state.fog.color;\nPARAM r0 = state.matrix.mvp.row[0];\n"
        "PARAM t3 = state.matrix.modelview.transpose.row[3];\n"
        "PARAM i0 = state.matrix.modelview.inverse.row[0];\n"
        "PARAM d = state.light[0].diffuse;\nTEMP t;\n"
        "ADD t, f, r0;\nADD t, t, t3;\nADD t, t, i0;\nMOV result.color, d;\nEND\n";
    ArbProgram* program = CreateArbProgram(context_, 0, 9, GetArbProgramKind());
    ASSERT_NE(program, nullptr);
    ASSERT_TRUE(CompileArbProgram(context_, 0, 0x8875, static_cast<int32_t>(text.size()),
                                  text.data(), program))
        << State().compile.errorString;
    auto value = [&](uint32_t i) {
        const float* v = program->stateValues[i].value;
        return std::vector<float>(v, v + 4);
    };
    ASSERT_GE(program->parameterCount, 5u);
    EXPECT_EQ(value(0), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
    // mvp = scale(5, 6, 7) x translate(2, 3, 4): row 0 is (5, 0, 0, 10).
    EXPECT_EQ(value(1), (std::vector<float>{5, 0, 0, 10}));
    // The transpose's row 3 is the matrix's column 3; the inverse's row 0
    // is (1, 0, 0, -2).
    EXPECT_EQ(value(2), (std::vector<float>{2, 3, 4, 1}));
    EXPECT_EQ(value(3), (std::vector<float>{1, 0, 0, -2}));
    EXPECT_EQ(value(4), (std::vector<float>{1, 1, 1, 1}));  // light 0's default diffuse

    // A fog change raises the fog colour group only: the refresh copies f
    // and leaves the others unmarked.
    for (uint32_t i = 0; i < program->parameterCount; ++i) program->stateValues[i].changed = 0;
    context_->glState.fixedVertexParamDirty = 0;
    const GLfloat fog2[4] = {1, 0, 0, 0.5f};
    gl::glFogfv(GL_FOG_COLOR, fog2);
    const GLfloat diffuse[4] = {0.5f, 0.5f, 0.5f, 1};
    context_->glState.lighting.lights[0].diffuse[0] = diffuse[0];  // no group raised
    EXPECT_TRUE(RefreshArbProgramParameters(context_, program));
    EXPECT_EQ(value(0), (std::vector<float>{1, 0, 0, 0.5f}));
    EXPECT_EQ(program->stateValues[0].changed, 1);
    EXPECT_EQ(program->stateValues[4].changed, 0);
    EXPECT_EQ(value(4)[0], 1.0f);
    EXPECT_EQ(context_->glState.fixedVertexParamDirty & 0x1FFF9BFu, 0u);
    EXPECT_FALSE(RefreshArbProgramParameters(context_, program));
    DestroyArbProgram(context_, program);
}

}  // namespace
