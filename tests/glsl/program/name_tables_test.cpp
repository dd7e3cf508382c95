// The name tables: subscript parsing, the attribute table's lookups,
// bindings and reduction, and the fragment output table's binds, placement
// and lookups.
#include "OpenGL/source/core/glsl/program/name_tables.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

namespace {

TEST(ArraySubscript, Table) {
    const struct {
        const char* name;
        int32_t result;
        std::string base;
        int32_t index;
    } cases[] = {
        {"a[3]", kSubscriptOk, "a", 3},        {"a[3][1]", kSubscriptOk, "a[3]", 1},
        {"a[0x10]", kSubscriptOk, "a", 16},    {"a[010]", kSubscriptOk, "a", 8},
        {"a[3x]", kSubscriptOk, "a", 3},       {"a[]", kSubscriptOk, "a", 0},
        {"a[ 2 ]", kSubscriptOk, "a", 2},      {"a", kSubscriptNone, "", -5},
        {"a[", kSubscriptMalformed, "", -5},   {"a[2]b", kSubscriptMalformed, "", -5},
        {"a[x]", kSubscriptMalformed, "", -5}, {"a[1-2]", kSubscriptMalformed, "", -5},
        {"[2]", kSubscriptMalformed, "", -5},  {"a[99999999999]", kSubscriptMalformed, "", -5},
    };
    for (const auto& c : cases) {
        std::vector<char> text(c.name, c.name + std::strlen(c.name) + 1);
        int32_t index = -5;
        EXPECT_EQ(ParseArraySubscript(text.data(), &index), c.result) << c.name;
        EXPECT_EQ(index, c.index) << c.name;
        if (c.result == kSubscriptOk) {
            EXPECT_EQ(std::string(text.data()), c.base) << c.name;
        }
    }
}

AttribLocationTable Linked() {
    AttribLocationTable t;
    t.AddAttribute("pos", 1, false, -1, 1, GL_FLOAT_VEC4, 0, 0, 30, 0);
    t.AddAttribute("m", 2, true, -1, 8, GL_FLOAT_MAT4, 3, 1, 30, 0);
    t.AddAttribute("d", 6, true, -1, 3, GL_DOUBLE_VEC4, 12, 9, 30, 1);
    return t;
}

TEST(AttribLocationTable, LookupsByElement) {
    const AttribLocationTable t = Linked();
    const struct {
        const char* name;
        int32_t location;
    } cases[] = {
        {"pos", 0},   {"pos[0]", 0}, {"pos[1]", -1}, {"m", 3},   {"m[0]", 3},  {"m[1]", 7},
        {"m[2]", -1}, {"d[2]", 14},  {"d[3]", -1},   {"a[", -1}, {"m[x]", -1}, {"q", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(t.GetLocation(c.name), c.location) << c.name;
    EXPECT_EQ(t.records[1].name, "m[0]");
    EXPECT_EQ(t.maxNameLength, 5u);
    EXPECT_EQ(t.hasDouble, 1);
    // dvec4 takes two slots per location: slots 9 to 14 feed locations 12 to 14.
    EXPECT_EQ(t.slotLocation[10], 12u);
    EXPECT_EQ(t.slotLocation[14], 14u);
    EXPECT_EQ(t.slotTwoSlots[11], 1u);
}

TEST(AttribLocationTable, ActiveAttributeQuery) {
    const AttribLocationTable t = Linked();
    int32_t size = -1, length = -1;
    uint32_t type = 0;
    char name[8] = "#######";
    EXPECT_EQ(t.GetActiveAttribute(2, 0, &length, &size, &type, name), 0u);
    EXPECT_EQ(size, 3);  // the double array's elements
    EXPECT_EQ(type, static_cast<uint32_t>(GL_DOUBLE_VEC4));
    EXPECT_EQ(length, -1);  // bufSize 0 writes no length
    EXPECT_EQ(t.GetActiveAttribute(1, 3, &length, nullptr, nullptr, name), 0u);
    EXPECT_EQ(std::string(name), "m[");
    EXPECT_EQ(length, 2);
    EXPECT_EQ(t.GetActiveAttribute(3, 8, &length, &size, &type, name), kNameTableInvalidValue);
    EXPECT_EQ(t.GetActiveAttribute(0, -1, &length, &size, &type, name), kNameTableInvalidValue);
}

TEST(AttribLocationTable, BindingsAndReduction) {
    AttribLocationTable bindings;
    bindings.Bind(5, "v");
    bindings.Bind(5, "v");
    EXPECT_EQ(bindings.records.size(), 1u);
    EXPECT_EQ(bindings.GetLocation("v"), 5);
    EXPECT_EQ(bindings.GetLocation("v[0]"), 5);
    EXPECT_EQ(bindings.GetLocation("v[1]"), -1);
    EXPECT_EQ(bindings.maxNameLength, 2u);
    bindings.Bind(2, "v");
    EXPECT_EQ(bindings.GetLocation("v"), 2);

    AttribLocationTable t;
    t.AddAttribute("a", 1, false, -1, 1, GL_FLOAT_VEC4, 0, 0, 30, 0);
    t.AddAttribute("bb", 1, false, -1, 1, GL_FLOAT_VEC4, 1, 1, 30, 0);
    t.AddAttribute("c", 1, false, -1, 1, GL_FLOAT_VEC4, 2, 2, 30, 0);
    const uint32_t used = 0b101;  // slot 1 ("bb") is never read
    t.KeepActiveAttributes(&used);
    EXPECT_EQ(t.GetLocation("bb"), -1);
    EXPECT_EQ(t.indexByName.at("c"), 1);
    EXPECT_EQ(t.maxNameLength, 2u);
    t.KeepActiveAttributes(nullptr);
    EXPECT_TRUE(t.records.empty());
}

TEST(FragDataLocationTable, BindRules) {
    FragDataLocationTable t;
    EXPECT_EQ(t.Bind(8, "c"), 6);
    EXPECT_EQ(t.Bind(0, "gl_Color"), 3);
    EXPECT_EQ(t.Bind(0, nullptr), 3);
    EXPECT_EQ(t.Bind(1, "c"), 0);
    EXPECT_EQ(t.Bind(4, "c"), 0);
    EXPECT_EQ(t.records.size(), 1u);
    EXPECT_EQ(t.GetLocation("c"), 4);
    EXPECT_EQ(t.BindIndexed(1, 1, "d"), 6);
    EXPECT_EQ(t.BindIndexed(0, 2, "d"), 6);
    EXPECT_EQ(t.BindIndexed(0, 1, "d"), 0);
    EXPECT_EQ(t.GetIndex("d"), 1);
}

TEST(FragDataLocationTable, Placement) {
    FragDataLocationTable t;
    EXPECT_EQ(t.AssignOutput("a", 1, false, 1, -1, GL_FLOAT_VEC4), 0);
    EXPECT_EQ(t.AssignOutput("b", 1, false, -1, -1, GL_FLOAT_VEC4), 0);
    EXPECT_EQ(t.AssignOutput("c", 2, true, -1, -1, GL_FLOAT_VEC4), 0);
    EXPECT_EQ(t.AssignPending(), 0);
    EXPECT_EQ(t.GetLocation("b"), 0);
    EXPECT_EQ(t.GetLocation("c"), 2);
    EXPECT_EQ(t.GetLocation("c[0]"), 2);
    EXPECT_EQ(t.GetLocation("c[1]"), 3);
    EXPECT_EQ(t.GetLocation("c[2]"), -1);
    EXPECT_EQ(t.GetMaxNameLength(), 5);
    EXPECT_EQ(t.GetArraySize(2), 2);
    EXPECT_EQ(t.GetType(2), static_cast<uint32_t>(GL_FLOAT_VEC4));
    EXPECT_EQ(t.GetArraySize(3), -1);
    uint32_t error = 0;
    EXPECT_EQ(t.GetNameLength(3, &error), -1);
    EXPECT_EQ(error, kNameTableInvalidValue);
    // 'color[0]' does not find a plain output.
    EXPECT_EQ(t.GetLocation("a[0]"), -1);

    const struct {
        const char* what;
        std::vector<std::tuple<const char*, int32_t, int32_t, int32_t>> outputs;  // name, count,
                                                                                  // location, index
        int32_t result;
    } failures[] = {
        {"two outputs at 0", {{"x", 1, 0, 0}, {"y", 1, 0, 0}}, 2},
        {"eight from location 1", {{"x", 8, 1, 0}}, 6},
        {"a bad colour index", {{"x", 1, 0, 2}}, 6},
        // A new automatic output waits; placed in column 1 it finds no room.
        {"column 1 full", {{"x", 1, 0, 1}, {"y", 1, -1, 1}, {"y", 1, -1, 1}}, 6},
    };
    for (const auto& f : failures) {
        FragDataLocationTable u;
        int32_t result = 0;
        for (const auto& [name, count, location, index] : f.outputs) {
            result = u.AssignOutput(name, count, false, location, index, GL_FLOAT_VEC4);
            if (result != 0) break;
        }
        if (result == 0) result = u.AssignPending();
        EXPECT_EQ(result, f.result) << f.what;
    }
    FragDataLocationTable empty;
    EXPECT_EQ(empty.AssignOutput("z", 0, false, 2, 0, GL_FLOAT_VEC4), 0);
    EXPECT_EQ(empty.records[0].location, -1);
    EXPECT_EQ(empty.records[0].index, -1);
    EXPECT_EQ(empty.GetLocation("z"), -1);
}

TEST(NameLists, FindAndCopy) {
    VertexInputNameList inputs;
    inputs.records.push_back({"gl_VertexID", 3});
    EXPECT_EQ(inputs.FindIndex("gl_VertexID"), 3);
    EXPECT_EQ(inputs.FindIndex("gl_Vertex"), -1);
    char buffer[6] = "#####";
    int32_t length = -1;
    inputs.CopyName(0, 6, &length, buffer);
    EXPECT_EQ(std::string(buffer), "gl_Ve");
    EXPECT_EQ(length, 5);
    length = -1;
    inputs.CopyName(1, 6, &length, buffer);  // past the end: nothing
    inputs.CopyName(0, 0, &length, buffer);
    EXPECT_EQ(length, -1);
}

}  // namespace
