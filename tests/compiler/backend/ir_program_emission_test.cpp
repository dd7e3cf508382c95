// Native emission of an IR program: functions in array order, block by
// block, with the jump over the other functions (tessellation control) or the
// end of the main function.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "compiler/backend/back_end_program.h"
#include "compiler/backend/ir_program.h"
#include "compiler/ilopt/backend_context.h"
#include "tests/compiler/ir/ir_test_support.h"

namespace {

// Logs every emitter call the program makes.
class LoggingEmitter : public RecordingEmitter {
  public:
    void ResetCodeBuffer() override { log.push_back("reset"); }
    uint32_t NewLabel() override { return nextLabel++; }
    CompilerStatus PlaceLabel(uint32_t label) override {
        log.push_back("place " + std::to_string(label));
        return kStatusOk;
    }
    CompilerStatus EmitJumpToLabel(uint32_t label) override {
        log.push_back("jump " + std::to_string(label));
        return kStatusOk;
    }
    CompilerStatus EmitEndOfMain() override {
        log.push_back("end-of-main");
        return kStatusOk;
    }
    CompilerStatus RecordBlockEnd() override {
        log.push_back("block-end");
        return kStatusOk;
    }
    bool HasOutputSections() override { return sections; }
    void BeforeInstructionEncode() override { log.push_back("before"); }
    void AfterInstructionEncode(const IRInstruction& i) override {
        log.push_back("after " + std::to_string(i.opcode));
    }

    std::vector<std::string> log;
    uint32_t nextLabel = 0x10001;
    bool sections = false;
};

// Encodes into the log as "enc <opcode>"; opcode 999 fails.
class LoggedInstruction : public IRInstruction {
  public:
    LoggedInstruction(IRArena* arena, uint32_t opcode) : IRInstruction(arena, 0, 8, opcode) {}
    CompilerStatus Encode(IREmitter* emitter) override {
        static_cast<LoggingEmitter*>(emitter)->log.push_back("enc " + std::to_string(opcode));
        return opcode == 999 ? kStatusFailed : kStatusOk;
    }
};

class Emission : public ::testing::Test {
  protected:
    void Make(int32_t programType, bool endOfMainBit) {
        program = new BackEndProgram(nullptr, 2, programType);
        program->referenceCount = 1;
        if (endOfMainBit) context.capabilities[33] |= 4;
        ir = new IRProgram(nullptr, nullptr, MakeCompilerPlatformRecord(12));
        ir->referenceCount = 1;
        ir->program = program;
        ir->backendContext = &context;
        ASSERT_TRUE(ir->arena.Initialize());
    }
    void TearDown() override {
        ReleaseIRProgram(&ir);
        BackEndProgram::Release(&program);
    }
    // A function of one block per list, each instruction given by opcode.
    void AddFunction(const std::vector<std::vector<uint32_t>>& blocks) {
        auto* f = new IRFunction(ir, nullptr, &ir->arena, ir->platform);
        f->referenceCount = 1;
        ASSERT_EQ(CreateControlFlowGraph(&ir->arena, nullptr, f, &f->graph, ir->platform),
                  kStatusOk);
        IRBlock* previous = nullptr;
        for (const auto& opcodes : blocks) {
            IRBlock* block = nullptr;
            ASSERT_EQ(f->graph->OpenBlockAfter(previous, nullptr, 0, 0, 0, &block), kStatusOk);
            for (uint32_t op : opcodes)
                block->AppendInstruction(NewArenaInstruction<LoggedInstruction>(&ir->arena, op));
            previous = block;
        }
        ASSERT_TRUE(ir->StoreFunction(ir->FunctionCount(), f));
    }

    BackendContext context;
    BackEndProgram* program = nullptr;
    IRProgram* ir = nullptr;
    LoggingEmitter emitter;
};

using Log = std::vector<std::string>;

TEST_F(Emission, SingleFunctionHasNoJoin) {
    for (int32_t type : {0, 3}) {
        TearDown();
        Make(type, true);
        AddFunction({{1, 2}, {3}});
        emitter.log.clear();
        ASSERT_EQ(ir->EmitNativeCode(&emitter), kStatusOk);
        EXPECT_EQ(emitter.log, (Log{"reset", "enc 1", "enc 2", "block-end", "enc 3", "block-end"}))
            << type;
    }
}

TEST_F(Emission, TessellationControlJumpsOverTheOtherFunctions) {
    Make(kProgramTessControl, true);
    AddFunction({{1}});
    AddFunction({{2}});
    AddFunction({{3}});
    ASSERT_EQ(ir->EmitNativeCode(&emitter), kStatusOk);
    EXPECT_EQ(emitter.log, (Log{"reset", "enc 1", "block-end", "jump 65537", "enc 2", "block-end",
                                "enc 3", "block-end", "place 65537"}));
}

TEST_F(Emission, EndOfMainFollowsTheFirstFunctionWhenAsked) {
    for (bool bit : {false, true}) {
        TearDown();
        Make(kProgramFragment, bit);
        AddFunction({{1}});
        AddFunction({{2}});
        emitter.log.clear();
        ASSERT_EQ(ir->EmitNativeCode(&emitter), kStatusOk);
        Log expected{"reset", "enc 1", "block-end"};
        if (bit) expected.push_back("end-of-main");
        for (const char* s : {"enc 2", "block-end"}) expected.push_back(s);
        EXPECT_EQ(emitter.log, expected) << bit;
    }
}

TEST_F(Emission, FailingFunctionStopsEmission) {
    Make(kProgramTessControl, false);
    AddFunction({{1}});
    AddFunction({{999, 5}});
    AddFunction({{3}});
    EXPECT_EQ(ir->EmitNativeCode(&emitter), kStatusFailed);
    EXPECT_EQ(emitter.log, (Log{"reset", "enc 1", "block-end", "jump 65537", "enc 999"}));
}

TEST_F(Emission, OutputSectionsSeeEveryInstruction) {
    Make(kProgramVertex, false);
    AddFunction({{1, 2}});
    emitter.sections = true;
    ASSERT_EQ(ir->EmitNativeCode(&emitter), kStatusOk);
    EXPECT_EQ(emitter.log, (Log{"reset", "before", "enc 1", "after 1", "before", "enc 2",
                                "after 2", "block-end"}));
}

TEST_F(Emission, NoFunctionsIsSuccess) {
    Make(kProgramVertex, false);
    EXPECT_EQ(ir->EmitNativeCode(&emitter), kStatusOk);
    EXPECT_EQ(emitter.log, (Log{"reset"}));
}

TEST_F(Emission, LastKind6SecondDestinationWalksFunctionsBackwards) {
    Make(kProgramCompute, false);
    for (uint32_t reg : {11u, 22u}) {
        AddFunction({{1}, {2}});
        ControlFlowGraph* g = ir->Function(ir->FunctionCount() - 1)->graph;
        TestInstruction* six = MakeInstruction(&ir->arena, 6, 40, 8, 2, 0);
        six->Destination(1).value = reg;
        six->Destination(1).registerCount = 1;
        g->Block(0)->AppendInstruction(six);
        BitSet visited;
        visited.Resize(g->BlockCount());
        ASSERT_EQ(g->ComputeForwardOrder(&visited), kStatusOk);
    }
    EXPECT_EQ(ir->FindLastKind6SecondDestination(0), 22u) << "the last function first";
    EXPECT_EQ(ir->FindLastKind6SecondDestination(22), 11u) << "an equal answer walks on";
    EXPECT_EQ(ir->FindLastKind6SecondDestination(0), 22u);
}

}  // namespace
