// The IR program of one compile: functions built from the code units (callee
// bodies first), the function map and array, the option set-up and the
// failures of the build.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_vertex_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/backend/ir_program.h"
#include "compiler/il/il_code_unit.h"
#include "compiler/ir/ir_use_def_table.h"
#include "compiler/translate/il_translator.h"
#include "tests/compiler/backend/backend_test_support.h"
#include "tests/compiler/ir/ir_test_support.h"

namespace {

using backend_test::Device;

// Translates each unit into two ordinary instructions and records the ids in
// translation order (-1 for a function without a unit).
class RecordingTranslator : public ILTranslator {
  public:
    CompilerStatus TranslateProgram(ILCodeUnit* unit, IRInstructionStream* stream) override {
        translated.push_back(unit->id);
        if (unit->id == failId) return kStatusFailed;
        for (uint32_t k = 0; k < 2; ++k) {
            TestInstruction* i = MakeInstruction(stream->arena, 16, 334, 8, 1, 1);
            i->Destination(0).value = 10 + k;
            if (!StatusSucceeded(stream->Append(i))) return kStatusOutOfMemory;
        }
        return kStatusOk;
    }
    CompilerStatus EmitVertexEndInstruction(IRInstructionStream* stream) override {
        translated.push_back(-1);
        return stream->Append(MakeInstruction(stream->arena, 16, 334, 8, 1, 1));
    }
    void HookGeometryA() override { ++hooks; }

    std::vector<int32_t> translated;
    int32_t failId = -100;
    int hooks = 0;
};

struct Program {
    Program() { CreateBackEndVertexProgram(&device.optimizer, 2, &p); }
    ~Program() {
        for (ILCodeUnit*& u : units) ILCodeUnit::Release(&u);
        ReleaseBackEndVertexProgram(&p);
    }
    ILCodeUnit* Add(int32_t kind, int32_t id, bool visited = true) {
        ILCodeUnit* unit = nullptr;
        EXPECT_EQ(ILCodeUnit::Create(kind, id, &unit), kStatusOk);
        unit->visited = visited ? 1 : 0;
        EXPECT_EQ(p->AddCodeUnit(unit), kStatusOk);
        units.push_back(unit);
        return unit;
    }
    ILCodeUnit* Body(int32_t id, bool visited = true) {
        return Add(ILCodeUnit::kFunctionBody, id, visited);
    }
    Device device{12};
    BackEndVertexProgram* p = nullptr;
    std::vector<ILCodeUnit*> units;
};

CompilerStatus Create(BackEndProgram* program, ILTranslator* translator, IRProgram** out) {
    return CreateIRProgram(program, translator, nullptr, out, MakeCompilerPlatformRecord(12));
}

TEST(IRProgram, BuildsCalleeBodiesFirstAndMapsThem) {
    Program program;
    ILCodeUnit* main = program.Add(ILCodeUnit::kMainBody, 0);
    ILCodeUnit* b3 = program.Body(3);
    ILCodeUnit* b2 = program.Body(2);
    ILCodeUnit* b1 = program.Body(1);
    ILCodeUnit* unvisited = program.Body(4, false);
    ILCodeUnit* flagged = program.Body(5);
    flagged->flagB = 1;
    b3->callees.AddUnique(b2);
    b2->callees.AddUnique(b1);
    main->callees.AddUnique(b3);
    (void)unvisited;

    RecordingTranslator translator;
    IRProgram* ir = nullptr;
    ASSERT_EQ(Create(program.p, &translator, &ir), kStatusOk);
    ASSERT_NE(ir, nullptr);
    EXPECT_EQ(translator.hooks, 1);
    // Callees before callers whatever the table order; the main body last.
    EXPECT_EQ(translator.translated, (std::vector<int32_t>{1, 2, 3, 0}));
    for (uint32_t id : {1u, 2u, 3u}) {
        IRFunction* f = ir->FindSubroutineFunction(id);
        ASSERT_NE(f, nullptr) << id;
        EXPECT_EQ(f->codeUnit->id, static_cast<int32_t>(id));
        EXPECT_EQ(f->GetInstructionCount(), 2u);
        EXPECT_FALSE(f->IsMainFunction());
        EXPECT_EQ(f->referenceCount, 1) << "the map holds the only reference";
    }
    EXPECT_EQ(ir->FindSubroutineFunction(4), nullptr);
    EXPECT_EQ(ir->FindSubroutineFunction(5), nullptr);
    EXPECT_EQ(ir->functionMap.entryCount, 3u);
    ASSERT_EQ(ir->FunctionCount(), 1u);
    IRFunction* mainFunction = ir->GetMainFunction();
    ASSERT_NE(mainFunction, nullptr);
    EXPECT_TRUE(mainFunction->IsMainFunction());
    ASSERT_NE(mainFunction->graph, nullptr);
    EXPECT_EQ(mainFunction->graph->BlockCount(), 1u);
    // The main function is never matched by id.
    EXPECT_EQ(ir->FindFunctionById(0), nullptr);
    EXPECT_NE(ir->useDefTable, nullptr);
    EXPECT_EQ(ir->GetWorkGroupDimension(), 4u);
    // The option set-up filled the record.
    EXPECT_EQ(program.p->GetCompileOptions()[kValid], 1);
    ReleaseIRProgram(&ir);
    EXPECT_EQ(ir, nullptr);
}

TEST(IRProgram, UnvisitedTableZeroUnitLeavesItsSlotEmpty) {
    Program program;
    program.Add(ILCodeUnit::kMainBody, 0);
    program.Add(ILCodeUnit::kSubroutine, 7, false);
    program.Add(ILCodeUnit::kSubroutine, 8);
    RecordingTranslator translator;
    IRProgram* ir = nullptr;
    ASSERT_EQ(Create(program.p, &translator, &ir), kStatusOk);
    ASSERT_EQ(ir->FunctionCount(), 3u);
    EXPECT_EQ(ir->functionHighWater, 3u);
    EXPECT_EQ(ir->Function(1), nullptr);
    ASSERT_NE(ir->Function(2), nullptr);
    EXPECT_EQ(ir->FindFunctionById(8), ir->Function(2));
    EXPECT_EQ(ir->FindFunctionById(7), nullptr);
    ir->Function(2)->mark = 1;
    ir->GetMainFunction()->mark = 1;
    ir->ClearFunctionMarks();
    EXPECT_EQ(ir->Function(2)->mark, 0);
    EXPECT_EQ(ir->GetMainFunction()->mark, 0);
    ReleaseIRProgram(&ir);
}

TEST(IRProgram, MalformedCallGraphsFail) {
    struct Case {
        const char* name;
        bool cycle;
    };
    for (const Case& c : {Case{"cycle", true}, Case{"null callee", false}}) {
        Program program;
        program.Add(ILCodeUnit::kMainBody, 0);
        ILCodeUnit* a = program.Body(1);
        ILCodeUnit* b = program.Body(2);
        if (c.cycle) {
            a->callees.AddUnique(b);
            b->callees.AddUnique(a);
        } else {
            a->callees.Resize(1);  // one callee slot, left null
        }
        RecordingTranslator translator;
        IRProgram* ir = nullptr;
        EXPECT_EQ(Create(program.p, &translator, &ir), kStatusFailed) << c.name;
        EXPECT_EQ(ir, nullptr) << c.name;
        if (c.cycle) {
            EXPECT_TRUE(translator.translated.empty());
        }
    }
}

TEST(IRProgram, FailedTranslationReleasesWhatWasBuilt) {
    Program program;
    ILCodeUnit* main = program.Add(ILCodeUnit::kMainBody, 0);
    ILCodeUnit* body = program.Body(1);
    main->callees.AddUnique(body);
    RecordingTranslator translator;
    translator.failId = 0;
    IRProgram* ir = nullptr;
    const CompilerStatus status = Create(program.p, &translator, &ir);
    EXPECT_FALSE(StatusSucceeded(status));
    EXPECT_EQ(ir, nullptr);
    // The body was built before the main body failed; the leak check covers
    // its release.
    EXPECT_EQ(translator.translated, (std::vector<int32_t>{1, 0}));
}

TEST(IRProgram, WithoutProgramBuildsOneFunctionWithoutUnit) {
    RecordingTranslator translator;
    IRProgram* ir = nullptr;
    ASSERT_EQ(Create(nullptr, &translator, &ir), kStatusOk);
    ASSERT_EQ(ir->FunctionCount(), 1u);
    EXPECT_EQ(ir->GetMainFunction()->codeUnit, nullptr);
    EXPECT_TRUE(ir->GetMainFunction()->IsMainFunction());
    EXPECT_EQ(ir->GetMainFunction()->GetInstructionCount(), 1u);
    EXPECT_EQ(translator.translated, (std::vector<int32_t>{-1}));
    EXPECT_EQ(ir->FindLastKind6SecondDestination(77), 77u);
    ReleaseIRProgram(&ir);
    ReleaseIRProgram(&ir);  // a null holder only clears
}

TEST(IRProgram, GroupSamplingFragmentProgramLosesInputPacking) {
    Device device{12, 2};
    for (bool grouped : {false, true}) {
        BackEndFragmentProgram* fragment = nullptr;
        ASSERT_EQ(CreateBackEndFragmentProgram(&device.optimizer, 2, &fragment), kStatusOk);
        if (grouped) fragment->GetStageProperties()->groupOpcode = 268;
        RecordingTranslator translator;
        IRProgram* ir = nullptr;
        ASSERT_EQ(Create(fragment, &translator, &ir), kStatusOk);
        // Client mode 2 enables input packing for fragment programs.
        EXPECT_EQ(fragment->GetCompileOptions()[kEnableShaderInputPacking], grouped ? 0 : 1);
        // Without code units the main function is the one without IL.
        EXPECT_EQ(ir->FunctionCount(), 1u);
        ReleaseIRProgram(&ir);
        ReleaseBackEndFragmentProgram(&fragment);
    }
}

TEST(CompileOptions, FlagNumbers) {
    EXPECT_EQ(kNamedCompileOptionFlags, 42u);
    EXPECT_EQ(kEnableCopyPropagation, 1u);
    EXPECT_EQ(kMessageRunMarking, 8u);
    EXPECT_EQ(kEnableShaderInputPacking, 49u);
    EXPECT_EQ(kElseWithoutFallThrough, 51u);
    EXPECT_EQ(kEnableRegionAnalysis, 55u);
}

}  // namespace
