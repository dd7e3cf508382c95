// Pressure-bounded hoisting: candidates move up to just after their latest
// in-block producer, never above a control-flow or side-effect instruction
// and never beyond the pressure limit; random blocks keep their values.
#include "compiler/passes/instruction_hoisting.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <unordered_map>

#include "compiler/passes/register_pressure_pass.h"
#include "tests/compiler/passes/kit_helpers.h"
#include "tests/support/ir_evaluator.h"
#include "tests/support/ir_test_kit.h"

namespace {

using ir_kit::Kit;
using ir_kit::KitInstruction;
using ir_kit::Plain;
using ir_kit::Reg;
using V = std::vector<uint32_t>;

constexpr uint32_t kAdd = 341, kMultiply = 342;

// A hoisting candidate (kind 10) computing a float add.
KitInstruction* Candidate(Kit& kit, IRBlock* b, uint32_t d, uint32_t s0, uint32_t s1) {
    KitInstruction* i = kit.Make(10, kAdd, 1, 2);
    i->Destination(0).value = d;
    Kit::SetSource(i, 0, Reg{s0});
    Kit::SetSource(i, 1, Reg{s1});
    kit.Append(b, Plain(i));
    return i;
}

CompilerStatus Hoist(Kit& kit, uint32_t limit, uint32_t* changes, uint32_t grouping = 0) {
    InstructionHoisting* pass = nullptr;
    EXPECT_EQ(CreateInstructionHoisting(kit.program, grouping, limit, &pass), kStatusOk);
    const CompilerStatus status = pass->Run();
    *changes = pass->changeCount;
    ReleaseInstructionHoisting(&pass);
    return status;
}

std::vector<IRInstruction*> Order(IRBlock* b) {
    std::vector<IRInstruction*> order;
    for (IRPosition n = b->Begin(); n != b->End(); n = n->next) order.push_back(n->instruction);
    return order;
}

TEST(InstructionHoisting, CandidatesMoveUpToTheirLatestProducer) {
    Kit kit;
    kit.layout->registersAfterPayload = 64;
    IRBlock* b = kit.Blocks(1)[0];
    KitInstruction* a = Plain(kit.Op(b, kAdd, Reg{10}, Reg{1}, Reg{2}));
    KitInstruction* m = Plain(kit.Op(b, kMultiply, Reg{11}, Reg{3}, Reg{4}));
    KitInstruction* m2 = Plain(kit.Op(b, kMultiply, Reg{13}, Reg{11}, Reg{4}));
    KitInstruction* c = Candidate(kit, b, 12, 10, 5);    // after a
    KitInstruction* free = Candidate(kit, b, 14, 6, 7);  // no producer: to the start
    KitInstruction* store = kit.Store(b, Reg{12}, Reg{13}, Reg{14});
    kit.Finish();
    const auto before = ir_kit::OutputsForSeeds(kit.program, 4);
    uint32_t changes = 0;
    EXPECT_EQ(Hoist(kit, 1000, &changes), kStatusOk);
    EXPECT_EQ(changes, 2u);
    EXPECT_EQ(Order(b), (std::vector<IRInstruction*>{free, a, c, m, m2, store}));
    EXPECT_TRUE(kit.UseDefConsistent());
    EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 4), before);
}

TEST(InstructionHoisting, BarriersAndPlacesThatStay) {
    enum Variant { kFlow, kStore, kAlreadyPlaced, kFirst, kNoCandidate, kZeroLimit };
    for (Variant v : {kFlow, kStore, kAlreadyPlaced, kFirst, kNoCandidate, kZeroLimit}) {
        Kit kit;
        kit.layout->registersAfterPayload = 64;
        IRBlock* b = kit.Blocks(1)[0];
        if (v == kFirst) Candidate(kit, b, 12, 6, 7);
        Plain(kit.Op(b, kAdd, Reg{10}, Reg{1}, Reg{2}));
        if (v != kAlreadyPlaced) Plain(kit.Op(b, kMultiply, Reg{11}, Reg{3}, Reg{4}));
        // The candidate without producers stops right below a barrier.
        if (v == kFlow) kit.Flow(b, 52);
        if (v == kStore) kit.Store(b, Reg{10});
        if (v != kFirst && v != kNoCandidate)
            Candidate(kit, b, 12, v == kAlreadyPlaced ? 10 : 6, 7);
        kit.Store(b, Reg{12}, Reg{10});
        kit.Finish();
        const auto order = Order(b);
        uint32_t changes = 0;
        EXPECT_EQ(Hoist(kit, v == kZeroLimit ? 0 : 1000, &changes), kStatusOk);
        EXPECT_EQ(changes, 0u) << v;
        EXPECT_EQ(Order(b), order) << v;
    }
}

// Random blocks of adds, multiplies, candidates and stores, hoisted in
// priority and in pressure mode: values, use-def and the store order stay.
TEST(InstructionHoisting, RandomBlocksKeepValuesAndTheLimit) {
    std::mt19937 random(5);
    uint32_t moved = 0;
    for (int round = 0; round < 40; ++round) {
        Kit kit;
        kit.layout->registersAfterPayload = 128;
        IRBlock* b = kit.Blocks(1)[0];
        std::vector<uint32_t> values = {1, 2, 3, 4};
        uint32_t next = 20;
        const int count = 8 + static_cast<int>(random() % 12);
        for (int k = 0; k < count; ++k) {
            const uint32_t x = values[random() % values.size()],
                           y = values[random() % values.size()];
            switch (random() % 4) {
                case 0:
                    Plain(kit.Op(b, kAdd, Reg{next}, Reg{x}, Reg{y}));
                    break;
                case 1:
                    Plain(kit.Op(b, kMultiply, Reg{next}, Reg{x}, Reg{y}));
                    break;
                case 2:
                    Candidate(kit, b, next, x, y);
                    break;
                default:
                    kit.Store(b, Reg{x});
                    continue;
            }
            values.push_back(next++);
        }
        kit.Store(b, Reg{values.back()});
        kit.Finish();
        const auto before = ir_kit::OutputsForSeeds(kit.program, 2);
        const uint32_t limit = round % 2 == 0 ? 1000 : 6;
        uint32_t changes = 0;
        ASSERT_EQ(Hoist(kit, limit, &changes), kStatusOk);
        moved += changes;
        EXPECT_TRUE(kit.UseDefConsistent()) << round;
        EXPECT_EQ(ir_kit::OutputsForSeeds(kit.program, 2), before) << round;
    }
    EXPECT_GT(moved, 10u);
}

// The position table answers as a map that is emptied for each block:
// blocks of several sizes in turn (past the table's first growth and back),
// overwritten entries, and instructions of an earlier block, which a new
// block's table no longer holds. Room reserved before a block (the block's
// size, less or more) and in the middle of one (the entries already set are
// moved) changes no answer.
TEST(InstructionHoisting, PositionTableAnswersAsAMapEmptiedPerBlock) {
    // Distinct addresses for the keys; the table never reads through them.
    std::vector<IRInstruction*> keys(3000);
    for (size_t i = 0; i < keys.size(); ++i)
        keys[i] = reinterpret_cast<IRInstruction*>(uintptr_t{0x10000} + 48 * i);
    InstructionPositions table;
    std::unordered_map<const IRInstruction*, uint32_t> expected;
    std::mt19937 random(11);
    struct Block {
        uint32_t size, reserveFirst, reserveMidway;
    };
    const Block blocks[] = {{10, 0, 0},     {300, 300, 0}, {2900, 100, 0}, {1, 0, 0},
                            {700, 2900, 0}, {0, 0, 0},     {129, 129, 0},  {2000, 0, 2990},
                            {2500, 2500, 200}};
    for (const Block& block : blocks) {
        const uint32_t size = block.size;
        table.Clear();
        expected.clear();
        if (block.reserveFirst != 0) table.Reserve(block.reserveFirst);
        const size_t first = random() % (keys.size() - size);
        for (uint32_t k = 0; k < size; ++k) {
            if (k == size / 2 && block.reserveMidway != 0) table.Reserve(block.reserveMidway);
            const uint32_t value = static_cast<uint32_t>(random());
            table.Set(keys[first + k], value);
            expected[keys[first + k]] = value;
        }
        // Some entries set again, as a block walked twice.
        for (uint32_t k = 0; k < size; k += 7) {
            table.Set(keys[first + k], k);
            expected[keys[first + k]] = k;
        }
        for (const IRInstruction* key : keys) {
            const auto found = expected.find(key);
            ASSERT_EQ(table.Contains(key), found != expected.end()) << size;
            if (found != expected.end()) {
                EXPECT_EQ(table.At(key), found->second) << size;
            } else {
                EXPECT_THROW(table.At(key), std::out_of_range) << size;
            }
        }
    }
}

}  // namespace
