// Dominator-tree redundancy elimination: same-block and dominated repeats,
// siblings, restricted mode, copy folding, and random programs against a
// brute-force finder of dominated equivalents.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "compiler/passes/redundancy_elimination_pass.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

// An instruction without kind-specific data: the equivalence test of the
// IR core (opcode term, operands, destinations) decides alone.
class ValueOp : public KitInstruction {
  public:
    using KitInstruction::KitInstruction;
    bool IsSameOperation(IRInstruction*) override { return true; }
};

ValueOp* Compute(Kit& kit, IRBlock* b, uint32_t opcode, uint32_t d, std::vector<uint32_t> sources) {
    ValueOp* i = kit.Make<ValueOp>(16, opcode, 1, static_cast<uint8_t>(sources.size()));
    i->Destination(0).value = d;
    for (uint32_t s = 0; s < sources.size(); ++s) {
        Kit::SetSource(i, s, Reg{sources[s]});
        i->Source(s).flags = 0;
    }
    kit.Append(b, i);
    return i;
}

CompilerStatus Eliminate(Kit& kit, uint8_t keepMoveTypes, uint32_t restricted,
                         uint32_t* changes = nullptr,
                         std::vector<std::vector<uint32_t>>* candidates = nullptr) {
    RedundancyEliminationPass* pass = nullptr;
    EXPECT_EQ(CreateRedundancyEliminationPass(kit.program, &pass), kStatusOk);
    const CompilerStatus status = pass->Run(keepMoveTypes, restricted);
    if (changes != nullptr) *changes = pass->changeCount;
    if (candidates != nullptr) *candidates = pass->candidateLists;
    ReleaseRedundancyEliminationPass(&pass);
    return status;
}

// Blocks 0-3 of a diamond whose branch is appended by Close.
struct Diamond {
    explicit Diamond(Kit& kit) : kit(kit), b(kit.Blocks(4)) {
        Kit::Edge(b[0], b[1]);
        Kit::Edge(b[0], b[2]);
        Kit::Edge(b[1], b[3]);
        Kit::Edge(b[2], b[3]);
    }
    void Close() {
        kit.Branch(b[0], 9);
        kit.Finish();
    }
    Kit& kit;
    std::vector<IRBlock*> b;
};

TEST(RedundancyElimination, RepeatsInTheBlockAndInDominatedBlocks) {
    for (uint32_t restricted : {0u, 1u}) {
        Kit kit;
        Diamond d(kit);
        Compute(kit, d.b[0], 341, 10, {1, 2});
        Compute(kit, d.b[0], 341, 11, {2, 1});  // same block, sources swapped
        Compute(kit, d.b[1], 341, 12, {1, 2});  // dominated
        KitInstruction* s1 = kit.Store(d.b[1], Reg{11}, Reg{12});
        d.Close();
        const auto before = ir_kit::OutputsForSeeds(kit.program, 8);
        uint32_t changes = 0;
        EXPECT_EQ(Eliminate(kit, 0, restricted, &changes), kStatusOk);
        if (restricted != 0) {
            // Only typed moves are considered there.
            EXPECT_EQ(changes, 0u);
            continue;
        }
        EXPECT_EQ(changes, 2u);
        EXPECT_EQ(s1->Source(0).value, 10u);
        EXPECT_EQ(s1->Source(1).value, 10u);
        EXPECT_EQ(Kit::Opcodes(d.b[1]), (V{ir_kit::kStore}));
        EXPECT_TRUE(kit.UseDefConsistent());
        EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 8), before);
    }
}

TEST(RedundancyElimination, SiblingsStayAndBecomeCandidates) {
    Kit kit;
    Diamond d(kit);
    Compute(kit, d.b[1], 341, 11, {1, 2});
    Compute(kit, d.b[2], 341, 12, {1, 2});
    kit.Store(d.b[1], Reg{11});
    kit.Store(d.b[2], Reg{12});
    d.Close();
    uint32_t changes = 0;
    std::vector<std::vector<uint32_t>> candidates;
    EXPECT_EQ(Eliminate(kit, 0, 0, &changes, &candidates), kStatusOk);
    EXPECT_EQ(changes, 0u);
    // The dominator-tree walk visits the last child first: block 2's sum is
    // recorded first and block 1's becomes its candidate (or the reverse).
    const uint32_t first = candidates.size() > 12 && !candidates[12].empty() ? 12 : 11;
    ASSERT_GT(candidates.size(), first);
    EXPECT_EQ(candidates[first], (V{first == 12 ? 11u : 12u}));
}

TEST(RedundancyElimination, TypedMovesInRestrictedModeAndCopiesInFullMode) {
    for (uint8_t keep : {0, 1}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Compute(kit, b, 300, 10, {1});
        Compute(kit, b, 306, 11, {1});
        KitInstruction* store = kit.Store(b, Reg{10}, Reg{11});
        kit.Finish();
        uint32_t changes = 0;
        EXPECT_EQ(Eliminate(kit, keep, 1, &changes), kStatusOk);
        EXPECT_EQ(store->Source(1).value, keep == 0 ? 10u : 11u) << int{keep};
    }
    {  // full mode: typed moves and register moves are folded into readers
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Compute(kit, b, 306, 10, {1});
        kit.Move(b, 11, 2);
        KitInstruction* store = kit.Store(b, Reg{10}, Reg{11});
        kit.Finish();
        EXPECT_EQ(Eliminate(kit, 0, 0), kStatusOk);
        EXPECT_EQ(store->Source(0).value, 1u);
        EXPECT_EQ(store->Source(1).value, 2u);
        EXPECT_EQ(Kit::Opcodes(b), (V{ir_kit::kStore}));
    }
    {  // restricted mode leaves a register move alone
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Move(b, 11, 2);
        kit.Store(b, Reg{11});
        kit.Finish();
        EXPECT_EQ(Eliminate(kit, 0, 1), kStatusOk);
        EXPECT_EQ(b->InstructionCount(), 2u);
    }
}

// A partial write keeps the other channels of its tied source in the
// register it writes. When the tied source is a copy of a value read again
// later, folding the copy would tie the write to that value's register, so
// the copy stays; without the later read it folds.
TEST(RedundancyElimination, CopyKeptByAPartialWriteStaysWhileItsSourceIsRead) {
    for (bool readAgain : {true, false}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        kit.Move(b, 10, 2);
        KitInstruction* partial = ir_kit::Vector(
            kit, b, 165, 11, 0x3, {{1, kIdentitySwizzle}, {1, kIdentitySwizzle}}, 10, 0xC);
        KitInstruction* store = readAgain ? kit.Store(b, Reg{11}, Reg{2}) : kit.Store(b, Reg{11});
        kit.Finish();
        EXPECT_EQ(Eliminate(kit, 0, 0), kStatusOk);
        const IROperand& tied = partial->Source(partial->FirstTiedSource());
        EXPECT_EQ(tied.value, readAgain ? 10u : 2u) << readAgain;
        EXPECT_EQ(b->InstructionCount(), readAgain ? 3u : 2u) << readAgain;
        EXPECT_EQ(store->Source(0).value, 11u);
    }
}

// Two equal values that partial writes build on stay apart: merged, both
// writes would keep the other channels in the one register and the second
// would overwrite what the first wrote. One such write alone lets the
// values merge.
TEST(RedundancyElimination, EqualValuesEachKeptByAPartialWriteStayApart) {
    for (bool both : {true, false}) {
        Kit kit;
        IRBlock* b = kit.Blocks(1)[0];
        Compute(kit, b, 341, 10, {1, 2});
        Compute(kit, b, 341, 20, {1, 2});
        ir_kit::Vector(kit, b, 165, 11, 0x1, {{3, kIdentitySwizzle}, {4, kIdentitySwizzle}}, 10,
                       0xE);
        KitInstruction* second =
            both ? ir_kit::Vector(kit, b, 165, 21, 0x1,
                                  {{5, kIdentitySwizzle}, {6, kIdentitySwizzle}}, 20, 0xE)
                 : nullptr;
        KitInstruction* store = kit.Store(b, Reg{11}, Reg{both ? 21u : 20u});
        kit.Finish();
        EXPECT_EQ(Eliminate(kit, 0, 0), kStatusOk);
        if (both) {
            EXPECT_EQ(second->Source(second->FirstTiedSource()).value, 20u);
            EXPECT_EQ(b->InstructionCount(), 5u);
        } else {
            EXPECT_EQ(store->Source(1).value, 10u);
            EXPECT_EQ(b->InstructionCount(), 3u);
        }
        EXPECT_TRUE(kit.UseDefConsistent());
    }
}

// The brute-force finder: in the pass's walk order, an instruction is
// redundant when a kept instruction of its block, earlier, or of a
// dominating block computes the same opcode over the same (renamed)
// sources, in either order for the commutative opcodes.
std::vector<uint32_t> BruteForceRedundant(const std::vector<IRBlock*>& order) {
    struct Kept {
        uint32_t opcode;
        std::vector<uint32_t> sources;
        IRBlock* block;
        uint32_t result;
    };
    std::vector<Kept> kept;
    std::map<uint32_t, uint32_t> renamed;
    std::vector<uint32_t> redundant;
    const auto name = [&](uint32_t r) {
        auto it = renamed.find(r);
        return it == renamed.end() ? r : it->second;
    };
    const auto dominates = [](IRBlock* a, IRBlock* b) {
        for (IRBlock* x = b; x != nullptr; x = x->immediateDominator) {
            if (x == a) return true;
            if (x->immediateDominator == x) break;
        }
        return false;
    };
    for (IRBlock* block : order) {
        for (IRPosition n = block->Begin(); n != block->End(); n = n->next) {
            IRInstruction* i = n->instruction;
            if (i->opcode == ir_kit::kStore || i->kindId == 3 || i->destinationCount == 0) continue;
            std::vector<uint32_t> sources;
            for (uint32_t s = 0; s < i->sourceCount; ++s)
                sources.push_back(name(i->Source(s).value));
            if (i->opcode == 341 || i->opcode == 342) std::sort(sources.begin(), sources.end());
            bool found = false;
            for (const Kept& k : kept) {
                if (k.opcode == i->opcode && k.sources == sources && dominates(k.block, block)) {
                    renamed[i->Destination(0).value] = k.result;
                    redundant.push_back(i->Destination(0).value);
                    found = true;
                    break;
                }
            }
            if (!found) kept.push_back({i->opcode, sources, block, i->Destination(0).value});
        }
    }
    std::sort(redundant.begin(), redundant.end());
    return redundant;
}

TEST(RedundancyElimination, AgreesWithABruteForceFinder) {
    std::mt19937 random(11);
    size_t totalRemoved = 0;
    for (int round = 0; round < 40; ++round) {
        Kit kit;
        Diamond d(kit);
        uint32_t next = 20;
        std::vector<uint32_t> results;
        std::vector<uint32_t> all;
        for (IRBlock* block : d.b) {
            const int count = 2 + static_cast<int>(random() % 5);
            for (int k = 0; k < count; ++k) {
                // Operands from a few inputs and results of the entry block,
                // which dominates every block.
                std::vector<uint32_t> pool = {1, 2, 3};
                if (block != d.b[0]) pool.insert(pool.end(), results.begin(), results.end());
                const uint32_t opcode = std::vector<uint32_t>{341, 342, 338}[random() % 3];
                Compute(kit, block, opcode, next,
                        {pool[random() % pool.size()], pool[random() % pool.size()]});
                if (block == d.b[0]) results.push_back(next);
                all.push_back(next++);
            }
        }
        for (IRBlock* block : d.b) {
            KitInstruction* store = kit.Make(16, ir_kit::kStore, 0, 0);
            kit.Append(block, store);
        }
        // Every result is stored where it is visible: the exit stores the
        // entry's, each block its own.
        for (uint32_t r : all) {
            IRInstruction* def = kit.program->useDefTable->GetDefiningInstruction(r);
            kit.Store(def->block, Reg{r});
        }
        d.Close();
        // The walk of the pass: entry, then its children last to first.
        std::vector<IRBlock*> order = {d.b[0]};
        for (uint32_t c = d.b[0]->dominatorChildren.count; c-- > 0;)
            order.push_back(d.b[0]->dominatorChildren.data[c]);
        const std::vector<uint32_t> expected = BruteForceRedundant(order);
        const auto before = ir_kit::OutputsForSeeds(kit.program, 4);
        ASSERT_EQ(Eliminate(kit, 0, 0), kStatusOk);
        std::vector<uint32_t> removed;
        for (uint32_t r : all)
            if (kit.program->useDefTable->GetDefiningInstruction(r) == nullptr)
                removed.push_back(r);
        EXPECT_EQ(removed, expected) << round;
        totalRemoved += removed.size();
        EXPECT_TRUE(kit.UseDefConsistent()) << round;
        EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 4), before) << round;
    }
    EXPECT_GT(totalRemoved, 20u) << "the programs repeat work";
}

}  // namespace
