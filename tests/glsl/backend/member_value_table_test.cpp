// Member tables keep one contiguous run per key, the first reservation of a
// key winning; argument bindings stack per parameter number.
#include "OpenGL/source/core/glsl/backend/member_value_table.h"

#include <gtest/gtest.h>

namespace {

TEST(MemberValueTable, RunsPerKeyAndTheFirstReservationWins) {
    MemberValueTable table;
    table.Reserve(17, 3);
    table.Reserve(40, 2);
    EXPECT_EQ(table.Total(), 5u);
    EXPECT_EQ(table.GetMemberCount(17), 3);
    EXPECT_EQ(table.GetMemberCount(40), 2);
    for (size_t i = 0; i < 3; ++i)
        table.SetEntry(17, i, 100 + static_cast<uint32_t>(i), nullptr, "a");
    table.SetEntry(40, 1, 201, nullptr, "y");
    ASSERT_NE(table.GetEntry(17, 2), nullptr);
    EXPECT_EQ(table.GetEntry(17, 2)->registerNumber, 102u);
    EXPECT_EQ(table.GetEntry(40, 0)->registerNumber, 0u);  // reserved, not filled
    EXPECT_EQ(table.GetEntry(40, 1)->name, "y");
    // Past the run, or a key never reserved.
    EXPECT_EQ(table.GetEntry(17, 3), nullptr);
    EXPECT_EQ(table.GetEntry(5, 0), nullptr);
    EXPECT_EQ(table.GetMemberCount(5), 0);
    table.SetEntry(5, 0, 9, nullptr, "lost");
    EXPECT_EQ(table.Total(), 5u);

    // A second reservation of a key grows the total but keeps its run.
    table.Reserve(17, 4);
    EXPECT_EQ(table.Total(), 9u);
    EXPECT_EQ(table.GetMemberCount(17), 3);
    EXPECT_EQ(table.GetEntry(17, 0)->registerNumber, 100u);
    table.Reserve(41, 1);
    table.SetEntry(41, 0, 301, nullptr, "z");
    EXPECT_EQ(table.GetEntry(41, 0)->registerNumber, 301u);
    EXPECT_EQ(table.GetEntry(40, 1)->registerNumber, 201u);

    table.Clear();
    EXPECT_EQ(table.Total(), 0u);
    EXPECT_EQ(table.GetEntry(17, 0), nullptr);
    table.Reserve(40, 1);
    table.SetEntry(40, 0, 7, nullptr, "again");
    EXPECT_EQ(table.GetEntry(40, 0)->registerNumber, 7u);
    EXPECT_EQ(table.Total(), 1u);
}

TEST(ArgumentBindings, TheLatestBindingWinsAndGoesFirst) {
    ArgumentBindings bindings;
    auto* a = reinterpret_cast<ExpressionValue*>(0x10);
    auto* b = reinterpret_cast<ExpressionValue*>(0x20);
    auto* c = reinterpret_cast<ExpressionValue*>(0x30);
    bindings.Unbind(9);  // nothing bound: no change
    EXPECT_TRUE(bindings.Empty());
    bindings.Bind(9, a);
    bindings.Bind(3, c);
    bindings.Bind(9, b);
    EXPECT_EQ(bindings.Find(9), b);
    bindings.Unbind(9);
    EXPECT_EQ(bindings.Find(9), a);
    bindings.Unbind(9);
    EXPECT_EQ(bindings.Find(9), nullptr);
    EXPECT_EQ(bindings.Find(3), c);
    bindings.Clear();
    EXPECT_TRUE(bindings.Empty());
}

}  // namespace
