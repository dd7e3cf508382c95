// The varying table: entries by name or kind, the per-register summaries,
// names with subscripts and block qualifiers, reported names and the
// entry's program-binary record.
#include "OpenGL/source/core/glsl/program/varying_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "OpenGL/source/core/glsl/program/binary_stream.h"

namespace varying_table_test {

namespace {

uint32_t Word(uint32_t reg, uint32_t component) {
    return reg << 2 | component;
}

VariableDescriptor Vec(int32_t size, int32_t elements = 1, int32_t outer = 1) {
    VariableDescriptor d;
    d.componentType = kTypeFloat;
    d.vectorSize = size;
    d.elementCount = elements;
    d.outerCount = outer;
    return d;
}

TEST(VaryingTable, EntriesAndRegisterSummaries) {
    VaryingTable t;
    VariableDescriptor flat = Vec(2, 4);
    flat.interpolation = 2;
    flat.auxiliary = 1;
    t.AddOrUpdate("v", flat, 0, Word(1, 1), 1, 7, true, 0, false);
    t.AddOrUpdate("v", flat, 3, Word(4, 0), 1, 7, true, 0, false);
    ASSERT_EQ(t.entries.size(), 1u);
    EXPECT_EQ(t.entries[0].words, (std::vector<uint32_t>{Word(1, 1), 0, 0, Word(4, 0)}));
    EXPECT_EQ(t.entries[0].modeB, 2);
    EXPECT_EQ(t.entries[0].modeA, 1);
    EXPECT_EQ(t.FindIndexByName("v"), 0);
    EXPECT_EQ(t.maxNameLength, 2u);
    EXPECT_EQ(t.componentExtent[1], 3);
    EXPECT_EQ(t.usageOfRegister[1], 2);
    EXPECT_EQ(t.modeBOfRegister[4], 2);
    EXPECT_EQ(t.registerTag[4], 7);
    EXPECT_EQ(t.usageOfRegister[0], 1);
    // The colour pairs merge into kinds 5 and 6.
    t.AddOrUpdate("gl_FrontColor", Vec(4), 0, Word(2, 0), 10, 0, true, 0, true);
    t.AddOrUpdate("gl_BackColor", Vec(4), 0, Word(3, 0), 11, 0, true, 0, true);
    ASSERT_EQ(t.entries.size(), 2u);
    EXPECT_EQ(t.entries[1].kind, 5);
    EXPECT_EQ(t.entries[1].words.size(), 1u);
    EXPECT_EQ(t.entries[1].words[0], Word(3, 0));
    EXPECT_EQ(t.FindBuiltin(10, nullptr, true), &t.entries[1]);
    EXPECT_EQ(t.FindBuiltin(10, nullptr, false), nullptr);
    EXPECT_EQ(t.usageOfRegister[2], 6);
    EXPECT_EQ(t.usageOfRegister[3], 8);
    // Usages by kind; registers past the 32 summaries are skipped.
    t.AddOrUpdate("tc", Vec(4, 8), 2, Word(5, 0), 3, 0, true, 0, false);
    EXPECT_EQ(t.usageOfRegister[5], 14);
    t.AddOrUpdate("k30", Vec(4), 0, Word(40, 0), 30, 0, true, 0, false);
    EXPECT_EQ(t.entries.back().words[0], Word(40, 0));
    EXPECT_EQ(VaryingUsageOfKind(30, 0), 36);
    EXPECT_EQ(VaryingUsageOfKind(17, 0), 23);
    EXPECT_EQ(VaryingUsageOfKind(31, 0), 0);
    EXPECT_EQ(VaryingUsageOfKind(-1, 0), 0);

    t.highestRegister = 9;
    t.highestComponent = 2;
    t.Reset();
    EXPECT_TRUE(t.entries.empty());
    EXPECT_EQ(t.highestRegister, 0u);
    EXPECT_EQ(t.highestComponent, 0u);
    EXPECT_EQ(t.FindIndexByName("v"), -1);
    EXPECT_EQ(t.usageOfRegister[1], 1);
    EXPECT_EQ(t.componentExtent[1], 0);
    EXPECT_EQ(t.maxNameLength, 14u);  // "gl_FrontColor", kept across resets
}

TEST(VaryingTable, NamesWithSubscripts) {
    VaryingTable t;
    t.AddOrUpdate("arr", Vec(4, 4), 0, Word(0, 0), 1, 0, true, 0, false);
    t.AddOrUpdate("three", Vec(4, 3), 0, Word(4, 0), 1, 0, true, 0, false);
    VariableDescriptor dbl = Vec(2, 4);
    dbl.componentType = kTypeDouble;
    t.AddOrUpdate("d", dbl, 0, Word(8, 0), 1, 0, true, 0, false);
    t.AddOrUpdate("_O;Blk;m", Vec(4, 2, 3), 0, Word(9, 0), 1, 0, true, 3, false);
    t.AddOrUpdate("_I;In;m", Vec(4), 0, Word(10, 0), 1, 0, false, 3, false);
    t.AddOrUpdate("_I;In;only", Vec(4), 0, Word(11, 0), 1, 0, false, 3, false);
    t.AddOrUpdate("_O;Last;m", Vec(4), 0, Word(12, 0), 1, 0, true, 3, false);
    struct Case {
        const char* name;
        bool found;
        const char* entry;
        int32_t first, second;
    };
    const Case cases[] = {
        {"arr", true, "arr", -1, -1},
        {"arr[3]", true, "arr", -1, 3},
        {"three[3]", false, "three", -1, 3},
        {"three[-1]", false, nullptr, -1, -1},
        {"arr[1][2]", false, "arr", 1, 2},  // found directly: no two subscripts
        {"d[1]", true, "d", -1, 1},
        {"d[2]", false, "d", -1, 2},
        {"Blk.m", true, "_O;Blk;m", -1, -1},
        {"Blk.m[2]", true, "_O;Blk;m", 2, -1},  // the outer subscript
        {"Blk.m[2][1]", true, "_O;Blk;m", 2, 1},
        {"Blk.m[3][1]", false, "_O;Blk;m", 3, 1},
        {"Blk.m[1][2]", false, "_O;Blk;m", 1, 2},
        {"In.m", true, "_I;In;m", -1, -1},
        {"In.only", true, "_I;In;only", -1, -1},
        {"m", true, "_O;Last;m", -1, -1},  // the last output block member
        {"only", false, nullptr, -1, -1},
        {"nothing", false, nullptr, -1, -1},
    };
    for (const Case& c : cases) {
        VaryingEntry* entry = nullptr;
        int32_t first = -1, second = -1, length = -1;
        EXPECT_EQ(t.FindByNameWithSubscripts(c.name, &entry, &first, &second, &length), c.found)
            << c.name;
        if (c.entry != nullptr) {
            ASSERT_NE(entry, nullptr) << c.name;
            EXPECT_EQ(entry->name, c.entry) << c.name;
        }
        EXPECT_EQ(first, c.first) << c.name;
        EXPECT_EQ(second, c.second) << c.name;
    }
    VaryingEntry* entry = nullptr;
    int32_t first = -1, second = -1, length = -1;
    ASSERT_TRUE(t.FindByNameWithSubscripts("d", &entry, &first, &second, &length));
    EXPECT_EQ(length, 2);
    EXPECT_TRUE(t.FindByQualifiedName("Blk.m", &entry));
}

TEST(VaryingTable, ReportedNames) {
    VaryingTable t;
    t.AddOrUpdate("_O;gl_PerVertex;gl_Position", Vec(4), 0, Word(0, 0), 1, 0, true, 0, false);
    t.AddOrUpdate("_O;Blk;member", Vec(4), 0, Word(1, 0), 1, 0, true, 0, false);
    t.AddOrUpdate("abcdefghij", Vec(4), 0, Word(2, 0), 1, 0, true, 0, false);
    struct Case {
        int32_t index;
        bool output;
        int32_t stage;
        const char* shown;
    };
    const Case cases[] = {
        {0, true, 0, "gl_Position"},
        {0, true, 1, "gl_PerVertex.gl_Position"},
        {0, false, 2, "gl_PerVertex.gl_Position"},
        {0, false, 3, "gl_PerVertex.gl_Position"},
        {0, true, 3, "gl_Position"},
        {1, true, 0, "Blk.member"},
        {2, true, 0, "abcdefghij"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        int32_t length = -1;
        t.GetName(c.index, sizeof(buffer), &length, buffer, c.output, c.stage);
        EXPECT_STREQ(buffer, c.shown);
        EXPECT_EQ(length, static_cast<int32_t>(std::strlen(c.shown)));
        EXPECT_EQ(t.entries[c.index].GetNameLength(c.output, c.stage),
                  static_cast<uint32_t>(std::strlen(c.shown) + 1));
    }
    EXPECT_EQ(t.maxNameLength, 12u);  // "gl_Position" as a vertex output
    char small[4] = {'x', 'x', 'x', 'x'};
    int32_t length = -1;
    t.GetName(2, 4, &length, small, true, 0);
    EXPECT_EQ(length, 3);
    EXPECT_STREQ(small, "abc");
    length = -1;
    t.GetName(3, 4, &length, small, true, 0);
    t.GetName(0, 0, &length, small, true, 0);
    EXPECT_EQ(length, -1);
}

std::vector<uint8_t> Save(VaryingEntry* e) {
    std::vector<uint8_t> bytes(e->BinarySize());
    BinaryStream w = BinaryStream::Writer(bytes.data(), bytes.size());
    e->WriteBinary(&w);
    EXPECT_TRUE(w.ok);
    EXPECT_EQ(w.remaining, 0u);
    return bytes;
}

bool Load(const std::vector<uint8_t>& bytes, VaryingEntry* e) {
    BinaryStream r = BinaryStream::Reader(bytes.data(), bytes.size());
    e->ReadBinary(&r);
    return r.ok && r.remaining == 0;
}

TEST(VaryingTable, BinaryRecordRoundTrip) {
    VaryingTable t;
    VariableDescriptor d = Vec(3, 2);
    d.location = 5;
    d.interpolation = 3;
    d.auxiliary = 2;
    d.structArrays = 0x00020300u;  // arrays of 3 and 2 structures at levels 1 and 2
    t.AddOrUpdate("_O;Blk;v", d, 0, Word(3, 1), 1, 9, true, 0, false);
    t.AddOrUpdate("_O;Blk;v", d, 1, Word(4, 1), 1, 9, true, 0, false);
    VaryingEntry& e = t.entries[0];
    // 22 descriptor words, the name's count and text, the flag, the word
    // count and words, the kind, the two modes and the tag.
    EXPECT_EQ(e.BinarySize(), 88u + (8u + 8u) + 1u + (8u + 8u) + 4u + 12u);
    const std::vector<uint8_t> bytes = Save(&e);
    VaryingEntry loaded{"", VariableDescriptor{}, {}, 0, 0};
    ASSERT_TRUE(Load(bytes, &loaded));
    EXPECT_EQ(loaded.name, e.name);
    EXPECT_EQ(loaded.words, e.words);
    EXPECT_EQ(loaded.kind, 1);
    EXPECT_EQ(loaded.tag, 9);
    EXPECT_EQ(loaded.modeB, 3);
    EXPECT_EQ(loaded.modeA, 2);
    EXPECT_EQ(loaded.flags, 1);
    EXPECT_EQ(loaded.descriptor.location, 5);
    EXPECT_EQ(loaded.descriptor.vectorSize, 3);
    EXPECT_EQ(loaded.descriptor.structArrays, 0x00020300u);
    EXPECT_EQ(Save(&loaded), bytes);

    // Damaged records: the kinds the driver makes (0-30) load, others and
    // modes out of range do not; nor does a short record. The flags load
    // with the unread mark, and not with a bit beyond it.
    struct Case {
        const char* what;
        int32_t kind, modeB, modeA;
        uint8_t flags;
        bool loads;
    };
    const Case cases[] = {{"kind 26", 26, 0, 0, 1, true},     {"kind 30", 30, 3, 2, 1, true},
                          {"kind 31", 31, 0, 0, 1, false},    {"kind -1", -1, 0, 0, 1, false},
                          {"modeB 4", 1, 4, 0, 1, false},     {"modeA 3", 1, 0, 3, 1, false},
                          {"unread mark", 1, 0, 0, 7, true},  {"flag bit 3", 1, 0, 0, 8, false}};
    for (const Case& c : cases) {
        VaryingEntry changed = e;
        changed.kind = c.kind;
        changed.modeB = c.modeB;
        changed.modeA = c.modeA;
        changed.flags = c.flags;
        VaryingEntry out{"", VariableDescriptor{}, {}, 0, 0};
        EXPECT_EQ(Load(Save(&changed), &out), c.loads) << c.what;
    }
    std::vector<uint8_t> shortened(bytes.begin(), bytes.end() - 1);
    VaryingEntry out{"", VariableDescriptor{}, {}, 0, 0};
    EXPECT_FALSE(Load(shortened, &out));
    // A register count the bytes cannot back.
    std::vector<uint8_t> counted = bytes;
    const size_t countAt = 88 + 8 + e.name.size() + 1;
    const uint64_t huge = uint64_t{1} << 40;
    std::memcpy(&counted[countAt], &huge, 8);
    EXPECT_FALSE(Load(counted, &out));
}

}  // namespace

}  // namespace varying_table_test
