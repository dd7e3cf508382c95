// Register pressure, the feature scan, linked-block sets and the sinking of
// entry-block loads.
#include <gtest/gtest.h>

#include <random>

#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/dataflow/dataflow_sets.h"
#include "compiler/passes/entry_block_sinking.h"
#include "compiler/passes/linked_block_set_pass.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/passes/program_feature_scan.h"
#include "compiler/passes/register_pressure_pass.h"
#include "compiler/passes/sparse_set.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"
#include "tests/support/structured_program.h"

namespace {

using ir_kit::Imm;
using ir_kit::Kit;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

void Liveness(Kit& kit, uint32_t registers) {
    DataFlowAnalysisPass* pass = nullptr;
    ASSERT_EQ(CreateDataFlowAnalysisPass(kit.program, 0, &pass), kStatusOk);
    DataFlowRunArguments a;
    a.registerCount = registers;
    a.liveness = 1;
    ASSERT_EQ(pass->Run(a), kStatusOk);
    ReleaseDataFlowAnalysisPass(&pass);
}

std::pair<uint32_t, uint32_t> Pressure(Kit& kit) {
    RegisterPressurePass* pass = nullptr;
    EXPECT_EQ(CreateRegisterPressurePass(kit.program, &pass), kStatusOk);
    uint32_t live = 99, operands = 99;
    EXPECT_EQ(pass->Run(&live, &operands), kStatusOk);
    ReleaseRegisterPressurePass(&pass);
    return {live, operands};
}

TEST(SparseSet, GrowingKeepsMembersAndShrinkingEmpties) {
    SparseSet s;
    s.Resize(4);
    EXPECT_TRUE(s.Add(1));
    EXPECT_TRUE(s.Add(3));
    EXPECT_FALSE(s.Add(4));
    s.Remove(9);  // grows to hold it
    EXPECT_EQ(s.Universe(), 10u);
    EXPECT_TRUE(s.Contains(1));
    EXPECT_TRUE(s.Contains(3));
    s.Remove(1);
    EXPECT_FALSE(s.Contains(1));
    EXPECT_TRUE(s.Contains(3));
    s.Resize(2);
    EXPECT_EQ(s.Count(), 0u);
    s.Resize(0);
    EXPECT_EQ(s.dense, nullptr);
}

TEST(RegisterPressure, CountsUnitsAndOperandTotals) {
    Kit kit(0);
    kit.layout->registersAfterPayload = 32;
    std::vector<IRBlock*> b = kit.Blocks(2);
    Kit::Edge(b[0], b[1]);
    kit.Op(b[0], ir_kit::kIntegerAdd, Reg{10, 2}, Reg{20}, Imm{0});
    kit.Op(b[0], ir_kit::kIntegerAdd, Reg{12, 2}, Reg{20}, Imm{0});
    kit.Op(b[0], ir_kit::kIntegerAdd, Reg{14, 2}, Reg{10, 2}, Reg{12, 2});
    kit.Op(b[0], ir_kit::kIntegerAdd, Reg{16}, Reg{20}, Reg{20});
    kit.Move(b[0], 17, 17);  // a redundant copy changes neither count
    kit.Store(b[0], Reg{14, 2}, Reg{16});
    kit.Finish();
    Liveness(kit, 32);
    const auto [live, operands] = Pressure(kit);
    EXPECT_EQ(operands, 6u);  // 2 + 2 + 2; r20 read twice counts twice: 1 + 1 + 1
    EXPECT_GE(live, 4u);
    EXPECT_EQ(Pressure(b[0]), live);
    EXPECT_EQ(Pressure(b[1]), 0u);
}

// Brute force: the most register units live after any instruction of a
// straight-line block.
uint32_t BruteForcePressure(IRBlock* block, const BitSet& liveOut) {
    std::map<uint32_t, uint32_t> live;
    for (uint32_t r : Kit::Bits(liveOut)) live[r] = 1;
    const auto total = [&] {
        uint32_t t = 0;
        for (auto& [r, units] : live) t += units;
        return t;
    };
    uint32_t best = total();
    for (IRPosition n = block->instructions.sentinel.previous; n != block->End(); n = n->previous) {
        IRInstruction* i = n->instruction;
        for (uint32_t d = 0; d < i->destinationCount; ++d) live.erase(i->Destination(d).value);
        for (uint32_t s = 0; s < i->sourceCount; ++s)
            if (i->Source(s).registerCount != 0)
                live[i->Source(s).value] = i->Source(s).registerCount;
        best = std::max(best, total());
    }
    return best;
}

TEST(RegisterPressure, AgreesWithABruteForceCountOnRandomBlocks) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        Kit kit;
        kit.layout->registersAfterPayload = 24;
        IRBlock* b = kit.Blocks(1)[0];
        std::mt19937 random(seed);
        for (uint32_t k = 0; k < 30; ++k) {
            const uint32_t d = random() % 16, x = random() % 16, y = random() % 16;
            kit.Op(b, ir_kit::kIntegerAdd, Reg{d}, Reg{x}, Reg{y});
        }
        kit.Store(b, Reg{1}, Reg{2}, Reg{3});
        kit.Finish();
        Liveness(kit, 24);
        const auto [live, operands] = Pressure(kit);
        EXPECT_EQ(live, BruteForcePressure(b, LiveOutRegular(b))) << seed;
        EXPECT_EQ(operands, 3u);
    }
}

struct Flags {
    uint8_t f[11];
    explicit Flags(uint8_t value) { std::fill(std::begin(f), std::end(f), value); }
};

CompilerStatus Scan(Kit& kit, Flags* flags) {
    ProgramFeatureScan* scan = nullptr;
    EXPECT_EQ(CreateProgramFeatureScan(kit.program, &scan), kStatusOk);
    uint8_t* f = flags->f;
    const CompilerStatus status =
        scan->Run(f, f + 1, f + 2, f + 3, f + 4, f + 5, f + 6, f + 7, f + 8, f + 9, f + 10);
    ReleaseProgramFeatureScan(&scan);
    return status;
}

TEST(ProgramFeatureScan, ClearsFlagsOfMissingFeatures) {
    {
        Kit kit;
        kit.Blocks(1);
        kit.Finish();
        Flags flags(1);
        EXPECT_EQ(Scan(kit, &flags), kStatusOk);
        for (uint8_t f : flags.f) EXPECT_EQ(f, 0);
    }
    {
        Kit kit;
        std::vector<IRBlock*> b = kit.Diamond();
        kit.Append(b[1], kit.Make(24, 450, 0, 0));
        kit.Append(b[1], kit.Make(16, 28, 0, 0));
        kit.Append(b[2], kit.Make(16, 341, 1, 1, 0, 0, /*width=*/16));
        kit.Append(b[2], kit.Make(18, 600, 0, 0));
        kit.Finish();
        Flags flags(1);
        flags.f[5] = 0;  // a flag passed in false stays false
        EXPECT_EQ(Scan(kit, &flags), kStatusOk);
        const uint8_t expected[11] = {1, 0, 1, 1, 0, 0, 0, 1, 1, 1, 1};
        for (int k = 0; k < 11; ++k) EXPECT_EQ(flags.f[k], expected[k]) << "argument " << k + 1;
    }
    {  // SIMD-16 kind-16 with an extra source does not count for argument 8
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Append(b, kit.Make(16, 341, 1, 1, 0, 1, 16));
        kit.Append(b, kit.Make(16, 341, 1, 1));
        kit.Finish();
        Flags flags(1);
        EXPECT_EQ(Scan(kit, &flags), kStatusOk);
        EXPECT_EQ(flags.f[7], 0);
        EXPECT_EQ(flags.f[8], 0);
        EXPECT_EQ(flags.f[10], 0);
    }
}

TEST(LinkedBlockSets, LoopBodiesLinkTheExitTargetAndSiblingsOnTheWayUp) {
    // 0 -> 1 (header, tests) -> 2 (body) -> 3 -> 1; 1 -> 4 (after the loop).
    Kit kit;
    std::vector<IRBlock*> b = kit.Blocks(5);
    for (auto [from, to] : {std::pair{0, 1}, {1, 2}, {2, 3}, {3, 1}, {1, 4}})
        Kit::Edge(b[from], b[to]);
    kit.Finish();
    for (uint32_t i : {1u, 2u, 3u}) b[i]->loopDepth = 1;
    RegionWord(b[1]) = 1;
    RegionWord(b[3]) = 1;
    LinkedBlockSetPass* pass = nullptr;
    ASSERT_EQ(CreateLinkedBlockSetPass(kit.program, &pass), kStatusOk);
    for (int run = 0; run < 2; ++run) ASSERT_EQ(pass->Run(), kStatusOk);
    ReleaseLinkedBlockSetPass(&pass);
    const auto ids = [](IRBlock* block) {
        V v;
        for (uint32_t k = 0; k < LinkedBlocks(block).count; ++k)
            v.push_back(LinkedBlocks(block).data[k]->id);
        return v;
    };
    EXPECT_EQ(ids(b[0]), V{});  // the entry
    EXPECT_EQ(ids(b[1]), V{4});
    // The sibling 4 under block 1: both region words are 0, so no link.
    EXPECT_EQ(ids(b[2]), V{});
    EXPECT_EQ(ids(b[3]), V{4});
}

// The entry's branch was appended first: moves it to the end, finishes the
// kit and runs the sinking (mode 0).
void FinishAndSink(Kit& kit, IRBlock* entry) {
    IRPosition branch = entry->Begin();
    IRInstruction* branchInstruction = entry->instructions.Unlink(branch);
    kit.Append(entry, branchInstruction);
    kit.Finish();
    EntryBlockSinking* pass = nullptr;
    ASSERT_EQ(CreateEntryBlockSinking(kit.program, &pass), kStatusOk);
    EXPECT_EQ(pass->Run(0), kStatusOk);
    ReleaseEntryBlockSinking(&pass);
}

TEST(EntryBlockSinking, LoadsMoveNextToTheirOnlyReadingBlock) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Diamond();
    ir_kit::KitInstruction* sunk = kit.Op(b[0], 703, Reg{1}, Imm{5});
    ir_kit::KitInstruction* split = kit.Op(b[0], 704, Reg{2}, Imm{6});
    ir_kit::KitInstruction* local = kit.Op(b[0], 703, Reg{3}, Imm{7});
    ir_kit::KitInstruction* unread = kit.Op(b[0], 704, Reg{4}, Imm{8});
    kit.Store(b[0], Reg{3});
    kit.Op(b[2], ir_kit::kIntegerAdd, Reg{6}, Reg{1}, Reg{1});
    kit.Store(b[1], Reg{2});
    kit.Store(b[2], Reg{2}, Reg{6});
    ASSERT_NO_FATAL_FAILURE(FinishAndSink(kit, b[0]));
    EXPECT_EQ(sunk->block, b[2]);
    EXPECT_EQ(b[2]->Begin()->instruction, sunk);
    EXPECT_EQ(split->block, b[0]);
    EXPECT_EQ(local->block, b[0]);
    EXPECT_EQ(unread->block, b[0]);
    // r3 is read only in the entry block: it moves down to its reader.
    EXPECT_EQ(Kit::Opcodes(b[0]), (V{704, 704, 703, ir_kit::kStore, ir_kit::kBranch}));
    EXPECT_TRUE(kit.UseDefConsistent());
}

// Forty readers in one block: the load moves once, to the first; a load
// that a merge also reads stays.
TEST(EntryBlockSinking, ManyReadersInOneBlockTakeTheLoadOnce) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Diamond();
    ir_kit::KitInstruction* wide = kit.Op(b[0], 703, Reg{1}, Imm{5});
    ir_kit::KitInstruction* merged = kit.Op(b[0], 704, Reg{2}, Imm{6});
    for (uint32_t k = 0; k < 40; ++k)
        kit.Op(b[2], ir_kit::kIntegerAdd, Reg{20 + k}, Reg{1}, Reg{2});
    kit.Op(b[2], kIROpcodeMergeA, Reg{3}, Reg{2});
    kit.Store(b[2], Reg{3}, Reg{1});
    ASSERT_NO_FATAL_FAILURE(FinishAndSink(kit, b[0]));
    EXPECT_EQ(wide->block, b[2]);
    EXPECT_EQ(b[2]->Begin()->instruction, wide);
    EXPECT_EQ(b[2]->InstructionCount(), 43u);
    EXPECT_EQ(merged->block, b[0]);
    EXPECT_EQ(Kit::Opcodes(b[0]), (V{704, ir_kit::kBranch}));
    EXPECT_TRUE(kit.UseDefConsistent());
}

// The first reader in the target block reads the load only through an
// extra source: the load goes before that reader, not before the later one
// that reads it through a source.
TEST(EntryBlockSinking, LoadGoesBeforeAReaderThroughAnExtraSource) {
    Kit kit;
    std::vector<IRBlock*> b = kit.Diamond();
    ir_kit::KitInstruction* load = kit.Op(b[0], 703, Reg{3}, Imm{5});
    kit.Constant(b[0], 7, 9);
    ir_kit::KitInstruction* extra = kit.Make(16, ir_kit::kIntegerAdd, 1, 1, 0, 1);
    extra->Destination(0).value = 8;
    Kit::SetSource(extra, 0, Reg{7});
    Kit::SetSource(extra, 1, Reg{3});
    kit.Append(b[2], extra);
    kit.Store(b[2], Reg{3}, Reg{8});
    ASSERT_NO_FATAL_FAILURE(FinishAndSink(kit, b[0]));
    EXPECT_EQ(load->block, b[2]);
    EXPECT_EQ(Kit::Opcodes(b[2]), (V{703, ir_kit::kIntegerAdd, ir_kit::kStore}));
    EXPECT_TRUE(kit.UseDefConsistent());
}

}  // namespace
