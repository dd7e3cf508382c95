// The load merging pass on hand-built programs: masked loads of one
// location, paired loads of two, the scope rules of the modes along the
// dominator tree, and the loads it leaves alone.
#include <gtest/gtest.h>

#include <vector>

#include "compiler/ir/ir_kind0.h"
#include "compiler/passes/load_merging_pass.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;

class LoadMerging : public ::testing::Test {
  protected:
    void SetUp() override { kit.layout->registersAfterPayload = 100; }
    // index << 2 into the address register.
    ir_kit::KitInstruction* Address(IRBlock* b, uint32_t address, uint32_t index,
                                    uint32_t opcode = 338, uint32_t immediate = 2) {
        return kit.Op(b, opcode, Reg{address}, Reg{index}, Imm{immediate});
    }
    // An opcode-4 load of one component at an immediate offset.
    Kind0Instruction* Load(IRBlock* b, uint32_t destination, uint32_t address, uint32_t offset,
                           uint32_t component, uint32_t surface = 3) {
        return ir_kit::OffsetLoad(kit, b, destination, address, offset, component, surface);
    }
    uint32_t Run(uint32_t mode, uint32_t* replaced = nullptr) {
        uint32_t r = 0;
        const CompilerStatus status = RunLoadMerging(kit.program, mode, &r);
        if (replaced != nullptr) *replaced = r;
        return status;
    }
    static std::vector<IRInstruction*> Of(IRBlock* b, uint32_t kind, uint32_t opcode) {
        return ir_kit::InstructionsOf(b, kind, opcode);
    }
    Kit kit;
};

TEST_F(LoadMerging, ComponentsOfOneLocationBecomeOneMaskedLoad) {
    IRBlock* b = kit.Blocks(1)[0];
    Address(b, 10, 1);
    Load(b, 20, 10, 4, 0);
    Load(b, 21, 10, 4, 2);
    kit.Store(b, Reg{20}, Reg{21});
    kit.Finish();
    uint32_t replaced = 0;
    ASSERT_EQ(Run(0, &replaced), kStatusOk);
    EXPECT_EQ(replaced, 2u);
    ASSERT_EQ(Of(b, 0, 4).size(), 0u);
    const std::vector<IRInstruction*> merged = Of(b, 0, 9);
    ASSERT_EQ(merged.size(), 1u);
    auto* load = static_cast<Kind0Instruction*>(merged[0]);
    EXPECT_EQ(load->componentMask, 5);
    EXPECT_EQ(load->combiningExcluded, 1);
    EXPECT_EQ(load->GetWordA(), 3u);
    // The address is the index the shift scaled; the offset an immediate.
    const uint32_t k = load->GetLeadingRegisterCount();
    EXPECT_EQ(load->Source(k).value, 1u);
    EXPECT_TRUE(load->Source(k + 1).IsImmediate());
    EXPECT_EQ(load->Source(k + 1).value, 4u);
    const std::vector<IRInstruction*> moves = Of(b, 0, 28);
    ASSERT_EQ(moves.size(), 2u);
    for (uint32_t m = 0; m < 2; ++m) {
        EXPECT_EQ(moves[m]->Destination(0).value, 20u + m);
        EXPECT_EQ(moves[m]->Source(0).value, load->Destination(0).value);
        EXPECT_EQ(moves[m]->Source(0).subRegister, 2 * m);
        EXPECT_EQ(moves[m]->block, b);
    }
    EXPECT_TRUE(kit.UseDefConsistent());
}

// A two-register address: the merged load reads the first of the registers
// a split of the base register gives.
TEST_F(LoadMerging, AWideAddressIsSplitBeforeTheFirstLoad) {
    IRBlock* b = kit.Blocks(1)[0];
    Address(b, 10, 1)->Source(0).flags = 0;  // the index has no sub-register
    Kind0Instruction* first = Load(b, 20, 10, 4, 0);
    Kind0Instruction* second = Load(b, 21, 10, 4, 1);
    first->Source(0).registerCount = 2;
    second->Source(0).registerCount = 2;
    kit.Store(b, Reg{20}, Reg{21});
    kit.Finish();
    ASSERT_EQ(Run(0), kStatusOk);
    const std::vector<IRInstruction*> splits = Of(b, 2, 50);
    ASSERT_EQ(splits.size(), 1u);
    EXPECT_EQ(splits[0]->Source(0).value, 1u);
    ASSERT_EQ(splits[0]->destinationCount, 2);
    ASSERT_EQ(Of(b, 0, 9).size(), 1u);
    IRInstruction* merged = Of(b, 0, 9)[0];
    EXPECT_EQ(merged->Source(merged->GetLeadingRegisterCount()).value,
              splits[0]->Destination(0).value);
    EXPECT_TRUE(kit.UseDefConsistent());
}

TEST_F(LoadMerging, TwoOffsetsOfOneKeyPair) {
    IRBlock* b = kit.Blocks(1)[0];
    Address(b, 10, 1);
    Load(b, 20, 10, 4, 0);
    Load(b, 21, 10, 8, 1);
    Load(b, 22, 10, 12, 0);  // a third offset starts a group of its own
    kit.Store(b, Reg{20}, Reg{21}, Reg{22});
    kit.Finish();
    ASSERT_EQ(Run(0), kStatusOk);
    const std::vector<IRInstruction*> pairs = Of(b, 0, 6);
    ASSERT_EQ(pairs.size(), 1u);
    auto* pair = static_cast<Kind0Instruction*>(pairs[0]);
    EXPECT_EQ(pair->dualOffset, 1);
    EXPECT_EQ(pair->componentMask, 0x21);
    EXPECT_EQ(pair->Source(1).value, 4u);
    EXPECT_EQ(pair->Source(2).value, 8u);
    EXPECT_EQ(Of(b, 0, 9).size(), 1u);
    const std::vector<IRInstruction*> moves = Of(b, 0, 28);
    ASSERT_EQ(moves.size(), 3u);
    EXPECT_EQ(moves[1]->Source(0).subRegister, 5);
}

// A dominating block's group is joined at the same offset except in modes 1
// and 2, which never leave the block; across blocks only mode 5 pairs.
TEST_F(LoadMerging, ModesDecideHowFarAGroupReaches) {
    struct Case {
        uint32_t mode;
        uint32_t entryOpcode;
        uint32_t masked, paired;  // merged loads of the dominated block
        uint32_t servedByEntry;   // moves of the dominated block reading the entry's load
    };
    for (const Case c : {Case{0, 9, 1, 0, 1}, Case{1, 9, 2, 0, 0}, Case{2, 9, 0, 1, 0},
                         Case{3, 9, 1, 0, 1}, Case{4, 9, 1, 0, 1}, Case{5, 6, 0, 0, 2}}) {
        Kit local;
        local.layout->registersAfterPayload = 100;
        std::vector<IRBlock*> blocks = local.Blocks(2);
        Kit::Edge(blocks[0], blocks[1]);
        const auto load = [&](IRBlock* at, uint32_t d, uint32_t offset, uint32_t component) {
            ir_kit::OffsetLoad(local, at, d, 10, offset, component);
        };
        local.Op(blocks[0], 338, Reg{10}, Reg{1}, Imm{2});
        load(blocks[0], 20, 4, 0);
        load(blocks[1], 21, 4, 1);
        load(blocks[1], 22, 16, 0);
        local.Store(blocks[1], Reg{20}, Reg{21}, Reg{22});
        local.Finish();
        uint32_t replaced = 0;
        ASSERT_EQ(RunLoadMerging(local.program, c.mode, &replaced), kStatusOk) << c.mode;
        const std::vector<IRInstruction*> entry = Of(blocks[0], 0, c.entryOpcode);
        ASSERT_EQ(entry.size(), 1u) << c.mode;
        EXPECT_EQ(Of(blocks[1], 0, 9).size(), c.masked) << c.mode;
        EXPECT_EQ(Of(blocks[1], 0, 6).size(), c.paired) << c.mode;
        uint32_t served = 0;
        for (IRInstruction* m : Of(blocks[1], 0, 28))
            served += m->Source(0).value == entry[0]->Destination(0).value;
        EXPECT_EQ(served, c.servedByEntry) << c.mode;
        EXPECT_EQ(replaced, 3u) << c.mode;
        EXPECT_TRUE(local.UseDefConsistent()) << c.mode;
    }
}

TEST_F(LoadMerging, LoadsItLeavesAlone) {
    std::vector<IRBlock*> b = kit.Blocks(1);
    Address(b[0], 10, 1, 334, 6);  // a mask whose low bits are not clear
    Load(b[0], 20, 10, 4, 0);
    Load(b[0], 21, 10, 4, 1);
    Load(b[0], 22, 30, 4, 0);  // an address without a definition
    kit.Store(b[0], Reg{20}, Reg{21}, Reg{22});
    kit.Finish();
    ASSERT_EQ(Run(0), kStatusOk);
    EXPECT_EQ(Of(b[0], 0, 4).size(), 3u);
    EXPECT_EQ(Run(6), kStatusFailed);
}

TEST_F(LoadMerging, ADivergentLoadJoinsButNeverStarts) {
    IRBlock* b = kit.Blocks(1)[0];
    Address(b, 10, 1);
    Load(b, 20, 10, 4, 0)->uniformityValue = -1;
    Load(b, 21, 10, 4, 1);
    Load(b, 22, 10, 4, 2)->uniformityValue = -1;
    kit.Store(b, Reg{20}, Reg{21}, Reg{22});
    kit.Finish();
    ASSERT_EQ(Run(0), kStatusOk);
    EXPECT_EQ(Of(b, 0, 4).size(), 1u);
    ASSERT_EQ(Of(b, 0, 9).size(), 1u);
    EXPECT_EQ(static_cast<Kind0Instruction*>(Of(b, 0, 9)[0])->componentMask, 6);
}

}  // namespace
