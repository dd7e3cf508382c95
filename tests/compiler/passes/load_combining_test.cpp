// The load combining pass on hand-built programs: loads within a window
// become one wide load and its split, dominated blocks read a dominating
// block's wide load, traced addresses key alike, and class-B neighbours
// read the upper half.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/ir/ir_kind0.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/load_combining_pass.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;

class LoadCombining : public ::testing::Test {
  protected:
    void SetUp() override {
        kit.layout->registersAfterPayload = 100;
        Window(4, 4);
    }
    void Window(uint32_t a, uint32_t b) {
        limits[44] = 1;
        limits[45] = a;
        limits[48] = 1;
        limits[49] = b;
    }
    // A class-C load (opcode 6) of one register at an address and offset.
    Kind0Instruction* LoadC(IRBlock* b, uint32_t destination, uint32_t address, uint32_t offset,
                            uint32_t surface = 2) {
        return Make(b, 6, destination, offset, surface, address);
    }
    // A class-B load (opcode 7) at an offset.
    Kind0Instruction* LoadB(IRBlock* b, uint32_t destination, uint32_t offset) {
        return Make(b, 7, destination, offset, 2, UINT32_MAX);
    }
    Kind0Instruction* Make(IRBlock* b, uint32_t opcode, uint32_t destination, uint32_t offset,
                           uint32_t surface, uint32_t address) {
        IRInstruction* i = nullptr;
        EXPECT_EQ(CreateKind0InstructionWithParam(&kit.program->arena, opcode, 8, 1, 0, 0, 0, &i,
                                                  kit.platform),
                  kStatusOk);
        auto* load = static_cast<Kind0Instruction*>(i);
        load->SetWordA(surface);
        load->Destination(0).value = destination;
        load->Destination(0).registerCount = 1;
        // The payload destinations get registers of their own, as the
        // translators number them.
        for (uint32_t d = 1; d < load->AllDestinationCount(); ++d)
            load->Destination(d).value = nextPayload++;
        const uint32_t m = load->GetLeadingRegisterCount();
        if (m != 0) load->Source(0).value = 9;  // the message header
        if (address != UINT32_MAX) {
            load->Source(m).value = address;
            load->Source(m).channel = kIdentitySwizzle;
            Kit::SetSource(load, m + 1, Imm{offset});
        } else {
            Kit::SetSource(load, 1, Imm{offset});
        }
        kit.Append(b, load);
        return load;
    }
    CompilerStatus Run(uint8_t b, uint8_t c, uint32_t* changes = nullptr) {
        LoadCombiningPass* pass = nullptr;
        EXPECT_EQ(CreateLoadCombiningPass(kit.program, &pass), kStatusOk);
        const CompilerStatus status = pass->Run(8, limits, b, c, 0);
        if (changes != nullptr) *changes = pass->changeCount;
        ReleaseLoadCombiningPass(&pass);
        return status;
    }
    static std::vector<IRInstruction*> Of(IRBlock* b, uint32_t kind, uint32_t opcode) {
        return ir_kit::InstructionsOf(b, kind, opcode);
    }
    static IRInstruction* Last(IRBlock* b) { return b->End()->previous->instruction; }
    Kit kit;
    uint32_t limits[52] = {};
    uint32_t nextPayload = 60;
};

TEST_F(LoadCombining, NeighbouringOffsetsShareOneWideLoad) {
    IRBlock* b = kit.Blocks(1)[0];
    LoadC(b, 20, 5, 0);
    LoadC(b, 21, 5, 1);
    kit.Store(b, Reg{20}, Reg{21});
    kit.Finish();
    uint32_t changes = 0;
    ASSERT_EQ(Run(0, 1, &changes), kStatusOk);
    const std::vector<IRInstruction*> loads = Of(b, 0, 6);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]->Destination(0).registerCount, 2);
    EXPECT_EQ(loads[0]->Source(0).value, 5u);
    EXPECT_EQ(loads[0]->Source(1).value, 0u);
    const std::vector<IRInstruction*> splits = Of(b, 2, 49);
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(splits[0]->Source(0).value, loads[0]->Destination(0).value);
    IRInstruction* store = Last(b);
    EXPECT_EQ(store->Source(0).value, splits[0]->Destination(0).value);
    EXPECT_EQ(store->Source(1).value, splits[0]->Destination(1).value);
    EXPECT_EQ(changes, 1u);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST_F(LoadCombining, DominatedBlocksReadTheDominatingLoadAndSiblingsDoNot) {
    Window(1, 1);
    std::vector<IRBlock*> b = kit.Diamond(9);
    LoadC(b[0], 20, 5, 0);
    LoadC(b[1], 21, 5, 0);
    LoadC(b[1], 23, 5, 4);
    LoadC(b[2], 22, 5, 4);
    kit.Store(b[1], Reg{21}, Reg{23});
    kit.Store(b[2], Reg{22});
    kit.Store(b[3], Reg{20});
    kit.Finish();
    ASSERT_EQ(Run(0, 1), kStatusOk);
    ASSERT_EQ(Of(b[0], 0, 6).size(), 1u);
    const uint32_t entryWide = Of(b[0], 0, 6)[0]->Destination(0).value;
    EXPECT_EQ(Last(b[1])->Source(0).value, entryWide);
    EXPECT_EQ(Last(b[3])->Source(0).value, entryWide);
    ASSERT_EQ(Of(b[1], 0, 6).size(), 1u);
    ASSERT_EQ(Of(b[2], 0, 6).size(), 1u);
    EXPECT_EQ(Last(b[1])->Source(1).value, Of(b[1], 0, 6)[0]->Destination(0).value);
    EXPECT_EQ(Last(b[2])->Source(0).value, Of(b[2], 0, 6)[0]->Destination(0).value);
    EXPECT_TRUE(kit.UseDefConsistent());
    // Each wide load writes its whole destination, so the liveness across
    // the blocks keeps the loads that the later blocks read.
    ASSERT_EQ(RunDataFlowAnalysisPass(kit.program, 64, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0), kStatusOk);
    EXPECT_EQ(Of(b[0], 0, 6).size(), 1u);
    EXPECT_EQ(Of(b[1], 0, 6).size(), 1u);
    EXPECT_EQ(Of(b[2], 0, 6).size(), 1u);
}

// Neighbours combined in the entry block and read only in a later one: the
// split writes every destination whole, so the liveness across the blocks
// keeps it and the wide load it reads.
TEST_F(LoadCombining, ASplitReadInALaterBlockSurvivesTheLiveness) {
    std::vector<IRBlock*> b = kit.Diamond(9);
    LoadC(b[0], 20, 5, 0);
    LoadC(b[0], 21, 5, 1);
    kit.Store(b[3], Reg{20}, Reg{21});
    kit.Finish();
    ASSERT_EQ(Run(0, 1), kStatusOk);
    ASSERT_EQ(Of(b[0], 2, 49).size(), 1u);
    ASSERT_EQ(RunDataFlowAnalysisPass(kit.program, 64, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 0), kStatusOk);
    EXPECT_EQ(Of(b[0], 0, 6).size(), 1u);
    const std::vector<IRInstruction*> splits = Of(b[0], 2, 49);
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(Last(b[3])->Source(0).value, splits[0]->Destination(0).value);
    EXPECT_EQ(Last(b[3])->Source(1).value, splits[0]->Destination(1).value);
}

TEST_F(LoadCombining, AnAddedOffsetKeysLikeTheRegisterItself) {
    Window(1, 1);
    IRBlock* b = kit.Blocks(1)[0];
    ir_kit::KitInstruction* add = kit.Make(8, 168, 1, 2);
    add->Destination(0).value = 6;
    add->Destination(0).registerCount = 1;
    Kit::SetSource(add, 0, Reg{5});
    add->Source(0).channel = kIdentitySwizzle;
    Kit::SetSource(add, 1, Imm{16});
    kit.Append(b, add);
    LoadC(b, 20, 6, 0);
    LoadC(b, 21, 5, 16);
    kit.Store(b, Reg{20}, Reg{21});
    kit.Finish();
    ASSERT_EQ(Run(0, 1), kStatusOk);
    const std::vector<IRInstruction*> loads = Of(b, 0, 6);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]->Source(0).value, 5u);
    EXPECT_EQ(loads[0]->Source(1).value, 16u);
    EXPECT_EQ(Last(b)->Source(0).value, loads[0]->Destination(0).value);
    EXPECT_EQ(Last(b)->Source(1).value, loads[0]->Destination(0).value);
}

TEST_F(LoadCombining, ClassBNeighboursReadTheUpperHalf) {
    Window(2, 2);
    IRBlock* b = kit.Blocks(1)[0];
    LoadB(b, 20, 0);
    LoadB(b, 21, 1);
    kit.Store(b, Reg{20}, Reg{21});
    kit.Finish();
    ASSERT_EQ(Run(1, 0), kStatusOk);
    const std::vector<IRInstruction*> loads = Of(b, 0, 7);
    ASSERT_EQ(loads.size(), 1u);
    EXPECT_EQ(loads[0]->Destination(0).registerCount, 1);
    EXPECT_EQ(loads[0]->Source(1).value, 0u);
    const uint32_t wide = loads[0]->Destination(0).value;
    EXPECT_EQ(Last(b)->Source(0).value, wide);
    EXPECT_EQ(Last(b)->Source(0).subRegister, 0);
    EXPECT_EQ(Last(b)->Source(1).value, wide);
    EXPECT_EQ(Last(b)->Source(1).subRegister, 4);
}

TEST_F(LoadCombining, NothingToReplaceLeavesTheCounterAtZero) {
    IRBlock* b = kit.Blocks(1)[0];
    LoadC(b, 20, 5, 0)->combiningExcluded = 1;
    kit.Store(b, Reg{20});
    kit.Finish();
    uint32_t changes = 7;
    ASSERT_EQ(Run(0, 1, &changes), kStatusOk);
    EXPECT_EQ(changes, 0u);
    EXPECT_EQ(Last(b)->Source(0).value, 20u);
}

}  // namespace
