// The back-end pass pipeline with recording stand-in passes: the phase
// sequence and arguments for several option sets, the retry and recompile
// requests and the choice of register allocator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "compiler/backend/back_end_compute_program.h"
#include "compiler/backend/back_end_fragment_program.h"
#include "compiler/backend/back_end_program.h"
#include "compiler/backend/compile_options.h"
#include "compiler/backend/ir_program.h"
#include "compiler/backend/pass_table.h"
#include "compiler/ilopt/backend_context.h"
#include "compiler/ir/register_layout.h"
#include "compiler/translate/il_translator.h"
#include "tests/compiler/backend/ir_script.h"

namespace {

class Recorder : public PassRecorder {
  public:
    void Record(const char* pass, const uint32_t* arguments, uint32_t count) override {
        std::string line = pass;
        if (count != 0) {
            line += "(";
            for (uint32_t i = 0; i < count; ++i) {
                if (i != 0) line += ",";
                line += std::to_string(arguments[i]);
            }
            line += ")";
        }
        log.push_back(line);
    }
    CompilerStatus Status(const char* pass) override {
        auto it = statuses.find(pass);
        return it == statuses.end() ? kStatusOk : it->second;
    }
    uint32_t Result(const char* pass, uint32_t i) override {
        auto it = results.find(std::string(pass) + "#" + std::to_string(i));
        return it == results.end() ? 0 : it->second;
    }
    void Set(const std::string& pass, uint32_t i, uint32_t value) {
        results[pass + "#" + std::to_string(i)] = value;
    }
    // The lines that are not dead-code runs, for the longer sequences.
    std::vector<std::string> Passes() const {
        std::vector<std::string> out;
        for (const auto& l : log)
            if (l != "DeadCodeEliminationPass") out.push_back(l);
        return out;
    }

    std::vector<std::string> log;
    std::map<std::string, CompilerStatus> statuses;
    std::map<std::string, uint32_t> results;
};

class Translator : public ILTranslator {
  public:
    bool IsVec4Program(uint8_t, uint8_t, uint8_t) override { return vec4; }
    uint32_t QueryHook84(uint8_t, uint8_t*) override { return hook84; }
    bool vec4 = false;
    uint32_t hook84 = 0;
};

using Log = std::vector<std::string>;

class Pipeline : public ::testing::Test {
  protected:
    void Make(int32_t type = kProgramFragment) {
        if (type == kProgramCompute) {
            BackEndComputeProgram* compute = nullptr;
            ASSERT_EQ(CreateBackEndComputeProgram(nullptr, 2, &compute), kStatusOk);
            program = compute;
        } else if (type == kProgramFragment) {
            BackEndFragmentProgram* fragment = nullptr;
            ASSERT_EQ(CreateBackEndFragmentProgram(nullptr, 2, &fragment), kStatusOk);
            program = fragment;
        } else {
            program = new BackEndProgram(nullptr, 2, type);
            program->referenceCount = 1;
        }
        programType = static_cast<uint32_t>(type);
        ir = new IRProgram(&translator, nullptr, MakeCompilerPlatformRecord(12));
        ir->referenceCount = 1;
        ir->program = program;
        ir->backendContext = &context;
        ir->passRecorder = &recorder;
        ASSERT_TRUE(ir->arena.Initialize());
        ASSERT_EQ(CreateIRUseDefTable(0, &ir->useDefTable), kStatusOk);
    }
    void TearDown() override {
        ReleaseIRProgram(&ir);
        BackEndProgram::Release(&program);
    }
    void Option(uint32_t flag, uint8_t value = 1) { program->GetCompileOptions()[flag] = value; }
    void Tier(uint32_t tier) {
        memcpy(program->GetCompileOptions() + kCompileOptionRewriteTierOffset, &tier, 4);
    }
    // A function from a script.
    void AddFunction(Script& s) {
        auto* f = new IRFunction(ir, nullptr, &ir->arena, ir->platform);
        f->referenceCount = 1;
        ASSERT_EQ(CreateControlFlowGraph(&ir->arena, nullptr, f, &f->graph, ir->platform),
                  kStatusOk);
        ASSERT_EQ(f->graph->Build(s.stream, ir->useDefTable, true, false, 0, true), kStatusOk);
        ASSERT_TRUE(ir->StoreFunction(ir->FunctionCount(), f));
    }
    void StraightFunction() {
        Script s(&ir->arena);
        s.Op().Op(2);
        AddFunction(s);
    }
    void TwoBlockFunction() {
        Script s(&ir->arena);
        s.Op().Label(1).Op(2);
        AddFunction(s);
    }
    void LoopFunction() {
        Script s(&ir->arena);
        s.Op().Label(1).Flow(54).Op(2).Flow(60, 1).Label(2).Op(3);
        AddFunction(s);
    }
    CompilerStatus Run(uint8_t finalAttempt = 1, uint32_t retryIn = 0, uint32_t budget = 128) {
        return ir->RunPassPipeline(nullptr, finalAttempt, retryIn, nullptr, budget, 100, 50,
                                   &recompile, retry, &out[0], &out[1], &out[2], programType, 40);
    }
    std::vector<uint8_t> Retry() const { return {retry[0], retry[1], retry[2], retry[3]}; }
    // The allocator's register count, flag register count and pressure.
    std::vector<uint32_t> Out() const { return {out[0], out[1], out[2]}; }

    Recorder recorder;
    Translator translator;
    BackendContext context;
    BackEndProgram* program = nullptr;
    IRProgram* ir = nullptr;
    uint32_t programType = 0;
    uint8_t recompile = 9;
    uint8_t retry[4] = {9, 9, 9, 9};
    uint32_t out[3] = {};
};

TEST_F(Pipeline, NoOptionsOneBlock) {
    Make();
    StraightFunction();
    ASSERT_EQ(Run(), kStatusOk);
    EXPECT_EQ(recorder.log,
              (Log{"SingleAssignmentPass(8,0,1)", "DeadCodeEliminationPass", "FeatureScanPass",
                   "PhasedRewritePass", "DeadCodeEliminationPass", "DeadCodeEliminationPass",
                   "DeadCodeEliminationPass", "DeadCodeEliminationPass",
                   "DataFlowAnalysisPass(1,0,0,1,1,1,0,0,0,1,0,1,0)", "DeadCodeEliminationPass",
                   "RegisterPressurePass", "GeneralRegisterAllocator(1,1,2,128,100,50,1,0)"}));
    EXPECT_EQ(recompile, 0);
    EXPECT_EQ(Retry(), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(ir->useDefTable->IsEnabled() == false) << "disabled before allocation";
}

// A failed one-block single assignment and a failed phi register-count step
// end the compile.
TEST_F(Pipeline, FailedOneBlockSingleAssignmentEndsTheCompile) {
    Make();
    StraightFunction();
    recorder.statuses["SingleAssignmentPass"] = kStatusOutOfMemory;
    EXPECT_EQ(Run(), kStatusOutOfMemory);
    EXPECT_EQ(recorder.log, (Log{"SingleAssignmentPass(8,0,1)"}));
    EXPECT_FALSE(ir->useDefTable->IsEnabled());
}

TEST_F(Pipeline, FailedPhiCountsEndTheCompile) {
    Make();
    TwoBlockFunction();
    recorder.statuses["RewriteBlocksUntilStable"] = kStatusOutOfMemory;
    EXPECT_EQ(Run(), kStatusOutOfMemory);
    EXPECT_EQ(recorder.log.back(), "RewriteBlocksUntilStable");
}

TEST_F(Pipeline, FullOptionSetOnTwoBlocks) {
    Make();
    TwoBlockFunction();
    for (uint32_t f : {kEnableCopyPropagation, kEnableMemoryAccessVariant1,
                       kEnableMemoryAccessVariant2, kEnableMoveForwarding,
                       kEnablePressureBoundedPass, kEnableDefinitionSinking, kMessageRunMarking,
                       kEnableInstructionLowering, kEnableInstructionSimplification,
                       kEnableUsageMasks, kEnableSimdWidthPass, kEnableMessageGrouping,
                       kEnableInstructionCombining, kEnableBlockLocalPass,
                       kEnableConversionRewrite, kEnableOperandFolding, kEnablePressureCheck,
                       kEnableConstantOperandRewrite, kEnableOpcodeChainFusion,
                       kEnableSurfaceMessagePass, kEnableMultiBlockFlagPass,
                       kEnablePayloadSizeCheck, kAllowRecompileRequests, kEnableCodeMotion}) {
        Option(f);
    }
    Option(kInstructionCombiningMode, 3);
    Tier(1);
    recorder.Set("InstructionCombiningPass", 0, 1);
    recorder.Set("InstructionSimplificationPass", 0, 1);
    recorder.Set("InstructionSimplificationPass", 1, 1);
    recorder.Set("RegisterPressurePass", 0, 20);
    recorder.Set("RegisterPressurePass", 1, 30);
    ASSERT_EQ(Run(), kStatusOk);
    EXPECT_EQ(recorder.Passes(), (Log{"DataFlowAnalysisPass(0,0,0,1,1,1,1,0,0,1,0,0,0)",
                                      "SingleAssignmentPass(8,0,0)",
                                      "DefinitionWideningPass(8,1)",
                                      "RewriteBlocksUntilStable",
                                      "DataFlowAnalysisPass(0,0,0,1,0,0,0,0,0,0,0,0,0)",
                                      "FeatureScanPass",
                                      "SurfaceMessagePass(0)",
                                      "UsageMaskPass",
                                      "PhasedRewritePass",
                                      "ConversionRewritePass(0)",
                                      "OperandFoldingPass(0)",
                                      "InstructionCombiningPass(0,3,1,0,0,0)",
                                      "OperandFoldingPass(0)",
                                      "MemoryAccessPass(0,8,1,0,0)",
                                      "ConstantOperandRewritePass",
                                      "InstructionSimplificationPass",
                                      "OperandFoldingPass(0)",
                                      "OpcodeChainFusionPass",
                                      "MoveForwardingPass(0)",
                                      "CopyPropagationPass(0,0)",
                                      "DefinitionSinkingPass(0)",
                                      "MultiBlockPass",
                                      "ProgramTypePass(0,2)",
                                      "SimdWidthPass",
                                      "TieredRewritePass(1)",
                                      "InstructionCombiningPass(1,3,1,1,0,1)",
                                      "OperandFoldingPass(0)",
                                      "MultiBlockFlagPass",
                                      "InstructionLoweringPass",
                                      "MemoryAccessPass(1,8,0,1,0)",
                                      "MoveForwardingPass(1)",
                                      "MessageGroupingPass",
                                      "SurfaceMessagePass(1)",
                                      "RegisterPressurePass",
                                      "SpareRegisterPass(0)",
                                      "DataFlowAnalysisPass(1,0,0,1,1,1,0,0,0,1,0,1,0)",
                                      "RegisterPressurePass",
                                      "CodeMotionPass",
                                      "PressureBoundedPass(1,75)",
                                      "DefinitionSinkingPass(1)",
                                      "ConversionRewritePass(1)",
                                      "CopyPropagationPass(0,1)",
                                      "BlockLocalPass",
                                      "SurfaceMessagePass(2)",
                                      "PayloadSizeCheckPass",
                                      "GeneralRegisterAllocator(1,1,2,128,100,50,1,0)"}));
    EXPECT_EQ(recompile, 0);
}

TEST_F(Pipeline, LoopOptimizationOnlyWithLoopsAndItsRetryByte) {
    for (bool loop : {false, true}) {
        TearDown();
        Make();
        recorder.log.clear();
        if (loop) {
            LoopFunction();
        } else {
            TwoBlockFunction();
        }
        Option(kEnableLoopOptimization);
        Option(kAllowRecompileRequests);
        recorder.Set("LoopOptimizationPass", 0, 1);
        recorder.Set("RegisterPressurePass", 0, 40);
        ASSERT_EQ(Run(), kStatusOk);
        const Log passes = recorder.Passes();
        const bool ran =
            std::find(passes.begin(), passes.end(), "LoopOptimizationPass(128)") != passes.end();
        EXPECT_EQ(ran, loop);
        // The reprocessing pressure measure is not below the first one, so
        // the retry byte stays.
        EXPECT_EQ(Retry(), (std::vector<uint8_t>{0, uint8_t{loop}, 0, 0}));
        EXPECT_EQ(std::count(passes.begin(), passes.end(),
                             "DataFlowAnalysisPass(2,0,0,1,1,1,0,0,0,1,0,1,0)"),
                  loop ? 1 : 0);
        // A retried attempt spills nothing only when it may ask again.
        EXPECT_EQ(passes.back().substr(0, 27), loop ? "GeneralRegisterAllocator(0," :
                                                      "GeneralRegisterAllocator(1,");
    }
}

TEST_F(Pipeline, RetriedAttemptRunsWithoutThePassAndAsksNothing) {
    Make();
    TwoBlockFunction();
    Option(kEnablePressureBoundedPass);
    Option(kEnableCodeMotion);
    Option(kAllowRecompileRequests);
    recorder.Set("PressureBoundedPass", 0, 3);
    recorder.Set("CodeMotionPass", 1, 5);
    ASSERT_EQ(Run(1, 0x00010000), kStatusOk);
    const Log passes = recorder.Passes();
    EXPECT_EQ(std::count(passes.begin(), passes.end(), "PressureBoundedPass(0,75)"), 0);
    EXPECT_EQ(std::count(passes.begin(), passes.end(), "CodeMotionPass"), 1);
    EXPECT_EQ(Retry(), (std::vector<uint8_t>{0, 0, 0, 0}));
}

TEST_F(Pipeline, OptionalAttemptOverBudgetGivesUp) {
    Make();
    StraightFunction();
    recorder.Set("RegisterPressurePass", 0, 200);
    ASSERT_EQ(Run(0), kStatusOk);
    EXPECT_EQ(recompile, 1);
    EXPECT_EQ(recorder.log.back(), "RegisterPressurePass");
    // A final attempt over budget still allocates.
    recorder.log.clear();
    ASSERT_EQ(Run(1), kStatusOk);
    EXPECT_EQ(recompile, 1);
    EXPECT_EQ(recorder.log.back().substr(0, 24), "GeneralRegisterAllocator");
}

TEST_F(Pipeline, AllocatorChoice) {
    struct Case {
        bool loop;
        uint32_t p2;
        const char* allocator;
    };
    for (const Case& c : {Case{false, 63, "IntervalRegisterAllocator"},
                          Case{false, 64, "GeneralRegisterAllocator"},
                          Case{true, 10, "GeneralRegisterAllocator"}}) {
        TearDown();
        Make();
        recorder.log.clear();
        if (c.loop) {
            LoopFunction();
        } else {
            StraightFunction();
        }
        Option(kEnableRegionAnalysis);
        recorder.Set("RegisterPressurePass", 1, c.p2);
        // Whichever allocator runs, its outputs reach the caller's slots.
        out[0] = out[1] = out[2] = 99;
        for (uint32_t i = 1; i <= 3; ++i) recorder.Set(c.allocator, i, 10 * i + c.p2);
        ASSERT_EQ(Run(), kStatusOk);
        EXPECT_EQ(Out(), (std::vector<uint32_t>{10 + c.p2, 20 + c.p2, 30 + c.p2}));
        EXPECT_EQ(ir->singleRegion, 1);
        EXPECT_EQ(recorder.log.back().substr(0, strlen(c.allocator)), c.allocator)
            << c.loop << " " << c.p2;
        EXPECT_EQ(recorder.log.front(), "BuildRegions");
    }
}

TEST_F(Pipeline, ComputeWorkGroupDimension) {
    struct Case {
        uint32_t x, y, z, dimension;
    };
    for (const Case& c : {Case{16, 3, 3, 0}, Case{3, 8, 8, 2}, Case{3, 8, 3, 1}, Case{3, 3, 8, 0},
                          Case{3, 3, 3, 4}}) {
        TearDown();
        Make(kProgramCompute);
        StraightFunction();
        Option(kEnableGlobalPropagation);
        Option(kEnableGlobalPropagationVariant1);
        ComputeStageProperties* stage =
            static_cast<BackEndComputeProgram*>(program)->GetStageProperties();
        ASSERT_NE(stage, nullptr);
        stage->sizeDeclared = 1;
        stage->sizeX = c.x;
        stage->sizeY = c.y;
        stage->sizeZ = c.z;
        recorder.log.clear();
        ASSERT_EQ(Run(), kStatusOk);
        EXPECT_EQ(ir->GetWorkGroupDimension(), c.dimension);
        const Log passes = recorder.Passes();
        const std::string call = "GlobalPropagationPass(1," + std::to_string(c.dimension) + ",1,5)";
        EXPECT_EQ(std::count(passes.begin(), passes.end(), call), c.dimension != 4 ? 1 : 0);
    }
}

TEST_F(Pipeline, FailingPassStopsTheRest) {
    Make();
    TwoBlockFunction();
    Option(kEnableCopyPropagation);
    recorder.statuses["CopyPropagationPass"] = kStatusOutOfMemory;
    EXPECT_EQ(Run(), kStatusOutOfMemory);
    EXPECT_EQ(recorder.log.back(), "CopyPropagationPass(0,0)");
    // Tiers above 5 fail.
    TearDown();
    Make();
    StraightFunction();
    Tier(6);
    recorder.log.clear();
    EXPECT_EQ(Run(), kStatusFailed);
    EXPECT_EQ(recorder.log.back(), "ProgramTypePass(0,2)");
}

TEST_F(Pipeline, LoweringThatSplitsBlocksRebuildsTheGraphs) {
    Make();
    TwoBlockFunction();
    Option(kEnableKind42Lowering);
    Option(kEnableRegionAnalysis);
    recorder.Set("Kind42LoweringPass", 0, 1);
    // Two blocks: the region analysis still reports a single region.
    ASSERT_EQ(Run(), kStatusOk);
    const Log passes = recorder.Passes();
    auto at = std::find(passes.begin(), passes.end(), "Kind42LoweringPass");
    ASSERT_NE(at, passes.end());
    EXPECT_EQ(*(at + 1), "RebuildRegions");
    EXPECT_NE(ir->GetMainFunction()->graph->Block(0)->immediateDominator, nullptr);
}

// The single assignment and both liveness runs cover the register bound:
// the fixed registers and every register placed or created after them,
// whatever the IL table sizes.
TEST_F(Pipeline, LivenessAndRenamingCoverTheRegisterBound) {
    Make();
    TwoBlockFunction();
    RegisterLayout layout(1, 4, 3, 5, 0);
    layout.fixedRegisterCount = 6;
    layout.registersAfterPayload = 20;
    ir->registerLayout = &layout;
    EXPECT_EQ(layout.FirstRegisterCount() + layout.SecondRegisterCount(),
              layout.PayloadRegisterLimit());
    ASSERT_EQ(Run(), kStatusOk);
    ir->registerLayout = nullptr;
    const Log& log = recorder.log;
    for (const char* line : {"DataFlowAnalysisPass(0,26,", "SingleAssignmentPass(8,26,",
                             "DataFlowAnalysisPass(1,26,"}) {
        EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                                [line](const std::string& l) { return l.rfind(line, 0) == 0; }))
            << line;
    }
}

TEST(PassTable, StandInsSucceedWithoutRecorder) {
    const BackEndPassTable& t = StandInPassTable();
    uint32_t changes = 7;
    EXPECT_EQ(t.deadCodeElimination(nullptr), kStatusOk);
    EXPECT_EQ(t.instructionLowering(nullptr, &changes), kStatusOk);
    EXPECT_EQ(changes, 0u);
    EXPECT_EQ(t.tieredRewrite(nullptr, 6, &changes), kStatusFailed);
}

}  // namespace
