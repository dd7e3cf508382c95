#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "compiler/ir/ir_use_def_table.h"
#include "tests/compiler/ir/ir_test_support.h"

namespace {

class IRUseDefTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(CreateIRUseDefTable(8, &table), kStatusOk);
        table->SetEnabled(true);
    }
    void TearDown() override {
        for (TestInstruction* i : made) Release(i);
        ReleaseUseDefTableReference(&table);
        EXPECT_EQ(table, nullptr);
    }
    TestInstruction* Make(uint8_t destinations, uint8_t sources) {
        TestInstruction* i = MakeInstruction(&a.arena, 16, 334, 8, destinations, sources);
        made.push_back(i);
        return i;
    }

    DefaultArena a;
    IRUseDefTable* table = nullptr;
    std::vector<TestInstruction*> made;
};

TEST_F(IRUseDefTest, ChainsHoldEachReaderOnce) {
    TestInstruction* p = Make(1, 2);
    TestInstruction* q = Make(1, 1);
    EXPECT_EQ(table->AddUse(3, p), kStatusOk);
    EXPECT_EQ(table->AddUse(3, p), kStatusOk);
    EXPECT_EQ(table->CountUses(3), 1u);
    table->AddUse(3, q);
    EXPECT_EQ(table->GetUse(3, 0), q) << "new uses go to the head";
    EXPECT_EQ(table->GetUse(3, 1), p);
    EXPECT_EQ(table->GetUse(3, 2), nullptr);
    EXPECT_EQ(table->RemoveUse(3, Make(1, 1)), kStatusOk);  // not in the chain
    EXPECT_EQ(table->CountUses(3), 2u);
    table->RemoveUse(3, q);
    EXPECT_FALSE(table->ContainsUse(3, q));
    EXPECT_TRUE(table->ContainsUse(3, p));
    int walked = 0;
    for (IRUseIterator it = table->BeginUses(3); it.NotEqual(table->EndUses()); it.Next()) {
        EXPECT_EQ(it.Get(), p);
        ++walked;
    }
    EXPECT_EQ(walked, 1);
}

// Positional reads stepping up, down and at random between additions and
// removals on three registers answer what a list per register holds (new
// readers at the front).
TEST_F(IRUseDefTest, PositionalReadsFollowEveryChange) {
    std::vector<TestInstruction*> pool;
    for (int i = 0; i < 24; ++i) pool.push_back(Make(1, 1));
    std::vector<TestInstruction*> model[3];
    std::mt19937 random(7);
    for (int step = 0; step < 3000; ++step) {
        const uint32_t r = random() % 3;
        std::vector<TestInstruction*>& list = model[r];
        TestInstruction* who = pool[random() % pool.size()];
        const auto at = std::find(list.begin(), list.end(), who);
        switch (random() % 4) {
            case 0:
                ASSERT_EQ(table->AddUse(r, who), kStatusOk);
                if (at == list.end()) list.insert(list.begin(), who);
                break;
            case 1:
                ASSERT_EQ(table->RemoveUse(r, who), kStatusOk);
                if (at != list.end()) list.erase(at);
                break;
            default: {
                ASSERT_EQ(table->CountUses(r), list.size());
                const uint32_t n = static_cast<uint32_t>(list.size());
                const uint32_t form = random() % 3;
                for (uint32_t k = 0; k <= n; ++k) {
                    const uint32_t position = form == 0   ? k
                                              : form == 1 ? n - k
                                                          : random() % (n + 1);
                    IRInstruction* expected = position < n ? list[position] : nullptr;
                    ASSERT_EQ(table->GetUse(r, position), expected) << step << " " << position;
                }
                // A read of another register between two steps of one walk.
                if (n >= 2) {
                    EXPECT_EQ(table->GetUse(r, 1), list[1]);
                    EXPECT_EQ(table->GetUse((r + 1) % 3, 0),
                              model[(r + 1) % 3].empty() ? nullptr : model[(r + 1) % 3][0]);
                    EXPECT_EQ(table->GetUse(r, 0), list[0]);
                }
            }
        }
    }
}

TEST_F(IRUseDefTest, RegistersBeyondTheInitialSize) {
    TestInstruction* p = Make(1, 1);
    EXPECT_EQ(table->GetDefiningInstruction(100), nullptr);
    EXPECT_EQ(table->CountUses(100), 0u);
    EXPECT_FALSE(table->ContainsUse(100, p));
    EXPECT_EQ(table->AddUse(100, p), kStatusOk);
    EXPECT_EQ(table->firstUse.size, 101u);
    EXPECT_EQ(table->firstUse.data[99], -1);
    EXPECT_EQ(table->CountUses(100), 1u);
    EXPECT_EQ(table->SetDefiningInstruction(200, p), kStatusOk);
    EXPECT_EQ(table->GetDefiningInstruction(200), p);
}

TEST_F(IRUseDefTest, FreeEntriesRunOutThenEntriesAppendAtTwiceTheSize) {
    TestInstruction* p = Make(1, 1);
    for (uint32_t r = 0; r < 8; ++r) table->AddUse(r, p);
    EXPECT_EQ(table->freeHead, -1);
    table->AddUse(9, p);
    EXPECT_EQ(table->firstUse.data[9], 16);
}

TEST_F(IRUseDefTest, InstructionRegistrationAndSourceRewrites) {
    TestInstruction* def = Make(1, 0);
    def->Destination(0).value = 4;
    TestInstruction* reader = Make(1, 2);
    reader->Destination(0).value = 5;
    reader->SetSourceRegister(0, 4, 0);
    reader->SetSourceRegister(1, 4, 0);
    EXPECT_EQ(def->RegisterInUseDefTable(table), kStatusOk);
    EXPECT_EQ(reader->RegisterInUseDefTable(table), kStatusOk);
    EXPECT_EQ(table->GetDefiningInstruction(4), def);
    EXPECT_EQ(table->CountUses(4), 1u);
    // Two sources read r4: rewriting one keeps the use.
    reader->UnregisterSourceUse(0, table);
    EXPECT_TRUE(table->ContainsUse(4, reader));
    reader->SetSourceImmediate(0, 7, table);
    reader->UnregisterSourceUse(1, table);
    EXPECT_FALSE(table->ContainsUse(4, reader));
    EXPECT_EQ(reader->ClearDestinationDefinition(0, table), kStatusOk);
    EXPECT_EQ(table->GetDefiningInstruction(5), nullptr);
    def->UnregisterFromUseDefTable(table);
    EXPECT_EQ(table->GetDefiningInstruction(4), nullptr);
}

TEST_F(IRUseDefTest, ReplaceAllUsesMovesEveryReader) {
    std::vector<TestInstruction*> readers;
    for (int k = 0; k < 5; ++k) {
        TestInstruction* i = Make(1, 2);
        i->SetSourceRegister(0, 2, 0);
        i->SetSourceRegister(1, k % 2 == 0 ? 2 : 1, 0);
        i->RegisterInUseDefTable(table);
        readers.push_back(i);
    }
    EXPECT_EQ(table->ReplaceAllUses(2, 6), kStatusOk);
    EXPECT_EQ(table->CountUses(2), 0u);
    EXPECT_EQ(table->CountUses(6), 5u);
    for (int k = 0; k < 5; ++k) {
        EXPECT_TRUE(table->ContainsUse(6, readers[k]));
        EXPECT_EQ(readers[k]->Source(0).value, 6u);
        EXPECT_EQ(readers[k]->Source(1).value, k % 2 == 0 ? 6u : 1u);
    }
    EXPECT_EQ(table->CountUses(1), 2u);
}

TEST_F(IRUseDefTest, DisabledTableIsLeftAlone) {
    table->SetEnabled(false);
    TestInstruction* i = Make(1, 1);
    i->Destination(0).value = 3;
    i->SetSourceRegister(0, 2, 0);
    EXPECT_EQ(i->RegisterInUseDefTable(table), kStatusOk);
    EXPECT_EQ(table->GetDefiningInstruction(3), nullptr);
    EXPECT_EQ(table->CountUses(2), 0u);
}

TEST(IRUseDefTableCreation, EmptyTable) {
    IRUseDefTable* table = nullptr;
    ASSERT_EQ(CreateIRUseDefTable(0, &table), kStatusOk);
    EXPECT_EQ(table->freeHead, -1);
    EXPECT_EQ(table->CountUses(0), 0u);
    EXPECT_EQ(table->GetUse(0, 0), nullptr);
    ReleaseUseDefTableReference(&table);
}

// Random edits against a plain model: registration, source rewrites,
// unregistration and whole-register replacement.
TEST_F(IRUseDefTest, AgreesWithASimpleModelUnderRandomEdits) {
    std::mt19937 random(1234);
    constexpr uint32_t kRegisters = 24;
    std::vector<TestInstruction*> live;
    std::vector<bool> registered;
    for (int k = 0; k < 40; ++k) {
        TestInstruction* i = Make(1, 3);
        i->Destination(0).value = random() % kRegisters;
        for (uint32_t s = 0; s < 3; ++s) i->SetSourceRegister(s, random() % kRegisters, 0);
        live.push_back(i);
        registered.push_back(false);
    }
    auto check = [&] {
        std::map<uint32_t, std::set<IRInstruction*>> uses;
        for (size_t k = 0; k < live.size(); ++k) {
            if (!registered[k]) continue;
            for (uint32_t s = 0; s < 3; ++s) {
                if (live[k]->Source(s).IsPresent()) uses[live[k]->Source(s).value].insert(live[k]);
            }
        }
        for (uint32_t r = 0; r < kRegisters; ++r) {
            ASSERT_EQ(table->CountUses(r), uses[r].size()) << "register " << r;
            // Readers removed from a register are gone from its index too.
            for (TestInstruction* i : live)
                ASSERT_EQ(table->ContainsUse(r, i), uses[r].count(i) != 0) << "register " << r;
        }
    };
    for (int step = 0; step < 2000; ++step) {
        const size_t k = random() % live.size();
        TestInstruction* i = live[k];
        switch (random() % 4) {
            case 0:
                if (!registered[k]) {
                    i->RegisterInUseDefTable(table);
                    registered[k] = true;
                }
                break;
            case 1:
                if (registered[k]) {
                    i->UnregisterFromUseDefTable(table);
                    registered[k] = false;
                }
                break;
            case 2: {
                if (!registered[k]) break;
                const uint32_t s = random() % 3;
                i->UnregisterSourceUse(s, table);
                i->Source(s).value = random() % kRegisters;
                table->AddUse(i->Source(s).value, i);
                break;
            }
            default: {
                const uint32_t from = random() % kRegisters;
                const uint32_t to = random() % kRegisters;
                // Only registered readers are in the chains and get rewritten.
                table->ReplaceAllUses(from, to);
                break;
            }
        }
        check();
        if (HasFatalFailure()) return;
    }
}

}  // namespace
