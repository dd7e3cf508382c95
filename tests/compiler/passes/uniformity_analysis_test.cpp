// The uniformity analysis: seeding from the interface registers, regions of
// divergent branches, the combination along dominator chains, giving up, and
// soundness on random programs run lane by lane.
#include <gtest/gtest.h>

#include <map>
#include <stdexcept>

#include "compiler/ir/ir_kind24.h"
#include "compiler/passes/dataflow/data_flow_analysis_pass.h"
#include "compiler/passes/linked_block_set_pass.h"
#include "compiler/passes/load_merging_pass.h"
#include "compiler/passes/pass_fields.h"
#include "compiler/passes/ssa_construction_pass.h"
#include "compiler/passes/uniformity_analysis_pass.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/structured_program.h"

namespace {

using namespace ir_kit;

// Interface registers 0..7; register 2 a fixed entry.
struct UniformKit : Kit {
    UniformKit() : Kit(8) {
        layout->inputValid.Resize(kLayoutInputCount);
        layout->inputValid.SetBit(0);
        layout->inputLocations[0] = 2;
    }
    void Analyse(uint8_t includeZero = 0, uint32_t type = 2) {
        Finish();
        for (uint32_t f = 0; f < program->FunctionCount(); ++f)
            ASSERT_EQ(Graph(f)->ComputePostDominators(), kStatusOk);
        ASSERT_EQ(RunUniformityAnalysis(program, includeZero, type), kStatusOk);
    }
};

TEST(UniformityAnalysis, InterfaceReadsVaryExceptFixedEntries) {
    for (uint8_t includeZero : {0, 1}) {
        UniformKit kit;
        IRBlock* b = kit.NewBlock();
        KitInstruction* fromInput = kit.Op(b, kIntegerAdd, Reg{20}, Reg{1}, Imm{1});
        KitInstruction* fromFixed = kit.Op(b, kIntegerAdd, Reg{21}, Reg{2}, Imm{1});
        KitInstruction* fromZero = kit.Op(b, kIntegerAdd, Reg{22}, Reg{0}, Imm{1});
        KitInstruction* mixed = kit.Op(b, kXor, Reg{23}, Reg{21}, Reg{20});
        KitInstruction* constant = kit.Constant(b, 24, 5);
        kit.Analyse(includeZero);
        EXPECT_EQ(fromInput->uniformityValue, -1);
        EXPECT_EQ(fromFixed->uniformityValue, 0);
        EXPECT_EQ(fromZero->uniformityValue, includeZero ? -1 : 0);
        EXPECT_EQ(mixed->uniformityValue, -1);
        EXPECT_EQ(constant->uniformityValue, 0);
    }
}

TEST(UniformityAnalysis, ComputeReadsOfOtherDimensionsStayUniform) {
    for (uint32_t dimension : {1u, 4u}) {
        UniformKit kit;
        for (uint32_t d = 0; d < 3; ++d) kit.layout->invocationIndexRegisters[1][d] = 4 + d;
        kit.program->workGroupDimension = dimension;
        IRBlock* b = kit.NewBlock();
        KitInstruction* x = kit.Op(b, kIntegerAdd, Reg{20}, Reg{4}, Imm{1});
        KitInstruction* y = kit.Op(b, kIntegerAdd, Reg{21}, Reg{5}, Imm{1});
        KitInstruction* z = kit.Op(b, kIntegerAdd, Reg{22}, Reg{6}, Imm{1});
        kit.Analyse(0, 5);
        EXPECT_EQ(x->uniformityValue, dimension == 1 ? 0 : -1);
        EXPECT_EQ(y->uniformityValue, -1);
        EXPECT_EQ(z->uniformityValue, dimension == 1 ? 0 : -1);
    }
}

TEST(UniformityAnalysis, DivergentBranchGivesTheArmsTheirOwnRegions) {
    UniformKit kit;
    auto b = kit.Diamond(1);  // branches on an interface register
    KitInstruction* inArm = kit.Op(b[1], kIntegerAdd, Reg{20}, Reg{2}, Imm{1});
    KitInstruction* atJoin = kit.Op(b[3], kIntegerAdd, Reg{21}, Reg{2}, Imm{2});
    kit.Analyse();
    EXPECT_EQ(b[0]->divergenceRegion, 0u);
    EXPECT_EQ(b[1]->divergenceRegion, 1u);
    EXPECT_EQ(b[2]->divergenceRegion, 2u);
    EXPECT_EQ(b[3]->divergenceRegion, 0u);  // where the arms join again
    EXPECT_EQ(inArm->uniformityValue, 1);
    EXPECT_EQ(atJoin->uniformityValue, 0);
    // A uniform branch keeps every region 0.
    UniformKit uniform;
    auto u = uniform.Diamond(2);
    uniform.Analyse();
    for (IRBlock* block : u) EXPECT_EQ(block->divergenceRegion, 0u);
}

// The arms of a divergent branch both run, one after the other: each arm is
// linked to the other, so that what the second reads stays live across the
// first. The arms of a uniform branch never both run and stay unlinked.
TEST(UniformityAnalysis, ArmsOfADivergentBranchAreLinkedToEachOther) {
    for (const bool divergent : {true, false}) {
        UniformKit kit;
        auto b = kit.Diamond(divergent ? 1 : 2);
        kit.Analyse();
        LinkedBlockSetPass* pass = nullptr;
        ASSERT_EQ(CreateLinkedBlockSetPass(kit.program, &pass), kStatusOk);
        ASSERT_EQ(pass->Run(), kStatusOk);
        ReleaseLinkedBlockSetPass(&pass);
        const auto linked = [](IRBlock* from, IRBlock* to) {
            for (uint32_t k = 0; k < LinkedBlocks(from).count; ++k)
                if (LinkedBlocks(from).data[k] == to) return true;
            return false;
        };
        EXPECT_EQ(linked(b[1], b[2]), divergent);
        EXPECT_EQ(linked(b[2], b[1]), divergent);
        EXPECT_EQ(LinkedBlocks(b[0]).count, 0u);
        if (!divergent) {
            for (IRBlock* block : b) EXPECT_EQ(LinkedBlocks(block).count, 0u);
        }
    }
}

// A do-while loop: 0 enters the body 1, 2 tests register r (the loop's
// exit), 3 jumps back to 1 (IR 55), 4 follows the loop.
std::vector<IRBlock*> DoWhileLoop(UniformKit& kit, uint32_t r) {
    std::vector<IRBlock*> b = kit.Blocks(5);
    Kit::Edge(b[0], b[1]);
    Kit::Edge(b[1], b[2]);
    Kit::Edge(b[2], b[3]);
    Kit::Edge(b[2], b[4]);
    Kit::Edge(b[3], b[1]);
    for (uint32_t k = 1; k <= 3; ++k) b[k]->loopDepth = 1;
    kit.Branch(b[2], r);
    kit.Flow(b[3], 55);
    return b;
}

// Channels leave a loop whose exit diverges one by one, so its body runs
// with some of them off: the body is a divergent region, and what it
// computes from uniform values is no longer uniform everywhere. The jump
// back marks the loop's head; the body blocks it dominates follow. A loop
// that every channel leaves together stays uniform.
TEST(UniformityAnalysis, TheBodyOfALoopWithADivergentExitIsDivergent) {
    for (const bool divergent : {true, false}) {
        UniformKit kit;
        auto b = DoWhileLoop(kit, divergent ? 1 : 2);
        KitInstruction* inBody = kit.Op(b[1], kIntegerAdd, Reg{20}, Reg{2}, Imm{1});
        KitInstruction* atTest = kit.Op(b[2], kIntegerAdd, Reg{21}, Reg{2}, Imm{2});
        KitInstruction* after = kit.Op(b[4], kIntegerAdd, Reg{22}, Reg{2}, Imm{3});
        kit.Analyse();
        for (uint32_t k = 1; k <= 3; ++k)
            EXPECT_EQ(b[k]->divergenceRegion != 0, divergent) << "block " << k;
        EXPECT_EQ(b[0]->divergenceRegion, 0u);
        EXPECT_EQ(b[4]->divergenceRegion, 0u);  // every channel is back after the loop
        EXPECT_EQ(inBody->uniformityValue != 0, divergent);
        EXPECT_EQ(atTest->uniformityValue != 0, divergent);
        EXPECT_EQ(after->uniformityValue, 0);
    }
}

// A uniform load in such a body is not merged into a load of the whole
// location, whose message writes its register in every channel (also in
// the channels that have left the loop and keep their values there).
TEST(UniformityAnalysis, LoadsInTheBodyOfALoopWithADivergentExitAreNotMerged) {
    for (const bool divergent : {true, false}) {
        UniformKit kit;
        kit.layout->registersAfterPayload = 100;
        auto b = DoWhileLoop(kit, divergent ? 1 : 2);
        kit.Op(b[1], kShiftLeft, Reg{10}, Reg{2}, Imm{2});
        OffsetLoad(kit, b[1], 20, 10, 4, 0);
        kit.Store(b[1], Reg{20});
        kit.Analyse();
        uint32_t replaced = 0;
        ASSERT_EQ(RunLoadMerging(kit.program, 0, &replaced), kStatusOk);
        EXPECT_EQ(replaced, divergent ? 0u : 1u);
        EXPECT_EQ(InstructionsOf(b[1], 0, 9).size(), divergent ? 0u : 1u);
        EXPECT_EQ(InstructionsOf(b[1], 0, 4).size(), divergent ? 1u : 0u);
    }
}

// A phi that varies makes the definitions it joins vary once the values
// have settled; what was computed from those definitions then varies too.
TEST(UniformityAnalysis, ReadersOfADefinitionAVaryingPhiJoinsVary) {
    UniformKit kit;
    auto b = kit.Diamond(1);
    kit.Constant(b[1], 20, 1);
    KitInstruction* reader = kit.Op(b[1], kIntegerAdd, Reg{21}, Reg{20}, Imm{1});
    kit.Constant(b[2], 22, 2);
    kit.Phi(b[3], 23, {20, 22});
    kit.Store(b[3], Reg{23}, Reg{21});
    kit.Analyse();
    EXPECT_EQ(kit.program->useDefTable->GetDefiningInstruction(20)->uniformityValue, -1);
    EXPECT_EQ(reader->uniformityValue, -1);
}

TEST(UniformityAnalysis, CombineAlongTheDominatorChain) {
    const UniformityAnalysisPass::Chain chain{5, 3, 0};
    EXPECT_EQ(UniformityAnalysisPass::Combine(3, 3, {}), 3);
    EXPECT_EQ(UniformityAnalysisPass::Combine(3, 5, {}), -1);
    EXPECT_EQ(UniformityAnalysisPass::Combine(3, 5, chain), 5);  // the nearer one
    EXPECT_EQ(UniformityAnalysisPass::Combine(0, 3, chain), 3);
    EXPECT_EQ(UniformityAnalysisPass::Combine(3, 7, chain), -1);  // 7 is not on the chain
}

// Surface messages of uniform operands: a read of a uniform address is
// uniform, an atomic's old values differ per channel, and so does what is
// computed from them.
TEST(UniformityAnalysis, AtomicResultsAlwaysVary) {
    for (uint32_t opcode : {442u, 450u, 452u, 456u, 513u}) {
        UniformKit kit;
        IRBlock* b = kit.NewBlock();
        IRInstruction* i = nullptr;
        ASSERT_EQ(
            CreateKind24Instruction(&kit.program->arena, opcode, 8, 1, 0, 5, kit.platform, &i),
            kStatusOk);
        for (uint32_t s = 0; s < i->sourceCount; ++s) Kit::SetSource(i, s, Imm{s});
        i->Destination(0).value = 30;
        if (i->destinationCount > 1) i->Destination(1).value = 40;
        kit.Append(b, i);
        KitInstruction* use = kit.Op(b, kIntegerAdd, Reg{31}, Reg{30}, Imm{1});
        kit.Analyse(0, 5);
        const bool atomic = opcode != 442;
        EXPECT_EQ(static_cast<Kind24Instruction*>(i)->IsVaryingResult(), atomic) << opcode;
        EXPECT_EQ(i->uniformityValue, atomic ? -1 : 0) << opcode;
        EXPECT_EQ(use->uniformityValue, atomic ? -1 : 0) << opcode;
    }
}

TEST(UniformityAnalysis, GivingUpLeavesTheFunctionVarying) {
    UniformKit kit;
    auto b = kit.Diamond(2);
    KitInstruction* constant = kit.Constant(b[1], 20, 1);
    // A use-chain entry without an instruction.
    ASSERT_EQ(kit.program->useDefTable->AddUse(3, nullptr), kStatusOk);
    kit.Analyse();
    EXPECT_EQ(constant->uniformityValue, -1);
    for (IRBlock* block : b) EXPECT_EQ(block->divergenceRegion, block->id);
}

// Random structured programs in SSA form, run lane by lane with per-lane
// interface inputs (the fixed entries shared): every value marked uniform
// everywhere is the same sequence in every lane.
TEST(UniformityAnalysis, UniformValuesAgreeAcrossLanes) {
    uint32_t checked = 0;
    for (uint32_t seed = 1; seed <= 60; ++seed) {
        Kit kit(12);
        kit.program->useDefTable->SetEnabled(false);
        kit.layout->inputValid.Resize(kLayoutInputCount);
        for (uint32_t i = 0; i < 4; ++i) {
            kit.layout->inputValid.SetBit(i);
            kit.layout->inputLocations[i] = i;  // registers 0..3 shared by all lanes
        }
        StructuredProgram shape(kit, seed, 12);
        shape.Build(3, 3);
        kit.Finish();
        for (uint32_t b = 0; b < kit.Graph()->BlockCount(); ++b)
            ASSERT_EQ(kit.Graph()->ComputePostDominators(), kStatusOk);
        ASSERT_EQ(RunDataFlowAnalysisPass(kit.program, 12, 0, 1, 0, 1, 0, 0, 0, 1, 0, 0, 0),
                  kStatusOk);
        ASSERT_EQ(RunSsaConstruction(kit.program, 8, 12, 0), kStatusOk);
        for (uint32_t b = 0; b < kit.Graph()->BlockCount(); ++b)
            kit.Graph()->Block(b)->RemoveMarkedInstructions();
        kit.program->useDefTable->SetEnabled(true);
        ASSERT_EQ(RunUniformityAnalysis(kit.program, 1, 2), kStatusOk);

        std::vector<std::map<IRInstruction*, std::vector<uint32_t>>> lanes;
        bool ended = true;
        for (uint32_t lane = 0; lane < 4 && ended; ++lane) {
            Evaluator run(kit.program, 100 + lane);
            for (uint32_t r = 0; r < 4; ++r) run.sharedInputs[r] = 1000 + r * 7 + seed;
            std::map<IRInstruction*, std::vector<uint32_t>> values;
            run.onValue = [&](IRInstruction* i, uint32_t v) {
                if (i->uniformityValue == 0) values[i].push_back(v);
            };
            try {
                run.Run(3000);
            } catch (const std::runtime_error&) {
                ended = false;
            }
            lanes.push_back(values);
        }
        if (!ended) continue;
        for (uint32_t lane = 1; lane < lanes.size(); ++lane) {
            for (const auto& [i, values] : lanes[0]) {
                const auto other = lanes[lane].find(i);
                ASSERT_NE(other, lanes[lane].end()) << seed;
                EXPECT_EQ(other->second, values) << "seed " << seed << " opcode " << i->opcode;
            }
        }
        ++checked;
    }
    EXPECT_GT(checked, 20u);
}

}  // namespace
