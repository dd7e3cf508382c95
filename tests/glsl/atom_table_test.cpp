#include "OpenGL/source/core/glsl/preprocessor/atom_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct AtomFixture : ::testing::Test {
    AtomTable table;
    void SetUp() override {
        ASSERT_EQ(AtomTable::Init(&table, 0), 1);
        static const char* const kKeywords[] = {
            "bind",     "const",   "default", "define",        "defined", "elif",
            "else",     "endif",   "if",      "ifdef",         "ifndef",  "include",
            "line",     "pragma",  "texunit", "undef",         "error",   "__LINE__",
            "__FILE__", "version", "core",    "compatibility", "es",      "extension"};
        for (const char* k : kKeywords) AtomTable::Intern(&table, k);
    }
    void TearDown() override { AtomTable::Free(&table); }
};

TEST_F(AtomFixture, FixedAndKeywordAtoms) {
    EXPECT_EQ(AtomTable::Intern(&table, "bind"), 292);
    EXPECT_EQ(AtomTable::Intern(&table, "define"), 295);
    EXPECT_EQ(AtomTable::Intern(&table, "extension"), 315);
    EXPECT_EQ(AtomTable::Intern(&table, "fresh"), 316);
    EXPECT_EQ(AtomTable::Intern(&table, "fresh"), 316);
    EXPECT_EQ(AtomTable::Intern(&table, "##"), 290);
    EXPECT_STREQ(GetAtomString(&table, 126), "~");
    EXPECT_STREQ(GetAtomString(&table, 270), "<ident>");
    EXPECT_STREQ(GetAtomString(&table, 290), "##");
    EXPECT_STREQ(GetAtomString(&table, 291), "<*** end fixed atoms ***>");
}

TEST_F(AtomFixture, StringsOfInvalidAtoms) {
    EXPECT_STREQ(GetAtomString(&table, 0), "<null atom>");
    EXPECT_STREQ(GetAtomString(&table, -1), "<EOF>");
    EXPECT_STREQ(GetAtomString(&table, -5), "<invalid atom>");
    EXPECT_STREQ(GetAtomString(&table, table.nextAtom), "<invalid atom>");
    EXPECT_STREQ(GetAtomString(&table, 258), "<undefined>");
}

TEST_F(AtomFixture, MirroredOrders) {
    EXPECT_EQ(AtomTable::Order(&table, 1), 524288);
    EXPECT_EQ(AtomTable::Order(&table, 2), 262144);
    EXPECT_EQ(AtomTable::Order(&table, 3), 786432);
    EXPECT_EQ(AtomTable::Order(&table, 4), 131072);
    EXPECT_EQ(AtomTable::Order(&table, 0), 0);
}

TEST_F(AtomFixture, GrowthKeepsEveryAtom) {
    std::vector<std::pair<int32_t, std::string>> made;
    for (int i = 0; i < 9000; ++i) {
        const std::string name = "name_" + std::to_string(i);
        made.emplace_back(AtomTable::Intern(&table, name.c_str()), name);
    }
    EXPECT_GT(table.slotCount, 2047);
    for (const auto& [atom, name] : made) {
        EXPECT_EQ(AtomTable::Intern(&table, name.c_str()), atom);
        EXPECT_EQ(GetAtomString(&table, atom), name);
    }
    const int32_t empty = AtomTable::Intern(&table, "");
    EXPECT_EQ(AtomTable::Intern(&table, ""), empty);
}

}  // namespace
